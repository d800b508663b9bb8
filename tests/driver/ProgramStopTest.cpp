// End-to-end runs of the microevo executable that do not end as planned:
// signals, a second run in the same folder, a full disk, values that stop
// being finite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::runMicroevo;
using testsupport::ScopedWorkDir;
using testsupport::writeFile;

namespace {

/// A 3 x 3 lattice (write-out every 1000 generations) or a 10 x 10 x 10 one
/// (every 100) that would run for ever.
std::string endlessScript(const std::string& lattice) {
    return "declare\nDIMENSION = " + lattice +
           "\nVOLUME = 1\nNONSPECIFIC = 1\nSPECIFIC = 1\n"
           "SUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\nINFLOW_NS = 0.5\n"
           "FLOW = (0.05, 0, 0)\nDIFFUSION_RATE = 0.01\n"
           "POPULATION = 1\nSIZE = 1e9\nK_FLOW = 0.5\n"
           "GENE_N = 1; allele_values = 1.0, 1.2; allele_concentrations = 0.7, 0.3\n"
           "end pop\nend declare\nITERATE = 100000000\n";
}

/// The executable started in `dir` without a shell, its output in the files
/// ".stdout.capture" and ".stderr.capture" of `captures` (default: `dir`).
class RunningProgram {
public:
    RunningProgram(const fs::path& dir, const std::vector<std::string>& args,
                   const fs::path& captures = {}) {
        const fs::path folder = captures.empty() ? dir : captures;
        const std::string outPath = (folder / ".stdout.capture").string();
        const std::string errPath = (folder / ".stderr.capture").string();
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(MICROEVO_EXE)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(MICROEVO_EXE, argv.data());
            ::_exit(127);
        }
    }
    ~RunningProgram() {
        if (pid > 0 && !waited) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
    void signal(int number) const { ::kill(pid, number); }
    /// The exit status, -signal when a signal ended the process.
    int wait() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    pid_t id() const { return pid; }

private:
    pid_t pid = -1;
    bool waited = false;
};

std::size_t lineCount(const fs::path& file) {
    const std::string text = readFile(file);
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

/// Waits (at most a minute) until a file holds at least `lines` lines.
bool waitForLines(const fs::path& file, std::size_t lines) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(file) && lineCount(file) >= lines) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

/// Every table below `root` that does not end with a line end, as a list of
/// names. The monomorph snapshots are no tables: each is written whole and
/// its last line has no line end.
std::string filesWithHalfRows(const fs::path& root) {
    std::string half;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.' ||
            entry.path().parent_path().filename() == "monomorph_population")
            continue;
        const std::string text = readFile(entry.path());
        if (!text.empty() && text.back() != '\n') half += entry.path().string() + " ";
    }
    return half;
}

}  // namespace

// A signal ends the run after the generation in progress: every generation
// computed since the last write-out is on disk, every table ends at the same
// generation, and run-info.json tells which signal and where.
TEST(ProgramStopTest, SignalsEndTheRunWithEveryComputedGenerationWritten) {
    const struct {
        int signal;
        const char* name;
        int status;
    } cases[] = {{SIGINT, "SIGINT", 130},
                 {SIGTERM, "SIGTERM", 143},
                 {SIGHUP, "SIGHUP", 129},
                 {SIGUSR1, "SIGUSR1", 138}};
    for (const auto& c : cases) {
        ScopedWorkDir dir;
        writeFile("s.txt", endlessScript("2D: 3x3"));
        RunningProgram run(dir.path(), {"--no-progress", "s.txt"});
        // Past the first regular write-out of 1000 generations.
        ASSERT_TRUE(waitForLines("popSize.txt", 1000)) << c.name;
        const std::size_t seen = lineCount("popSize.txt");
        run.signal(c.signal);
        EXPECT_EQ(run.wait(), c.status) << c.name;

        const auto info = nlohmann::json::parse(readFile("run-info.json"));
        EXPECT_EQ(info["exit_status"], c.status) << c.name;
        EXPECT_EQ(info["interrupted"]["signal"], c.name);
        const std::size_t reached = info["interrupted"]["generation"].get<std::size_t>();
        EXPECT_GE(reached, seen) << c.name;
        EXPECT_EQ(lineCount("popSize.txt"), reached) << c.name;
        EXPECT_EQ(lineCount("dump.substr.txt"), reached) << c.name;
        std::size_t tables = 0;
        for (const auto& entry : fs::directory_iterator("statistics")) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(lineCount(entry.path()), reached) << c.name << " " << entry.path();
            ++tables;
        }
        EXPECT_EQ(tables, 18u) << c.name;  // sizes and substrates of 9 cells
        EXPECT_EQ(filesWithHalfRows(dir.path()), "") << c.name;
        EXPECT_NE(readFile("popCodes.txt").find("P1:"), std::string::npos) << c.name;
        EXPECT_NE(readFile(".stderr.capture").find(std::string("interrupted by ") + c.name),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(".microevo.lock")) << c.name;
    }
}

// A second signal does not wait for the write-out: the process ends at once
// with the status of the second signal and writes no provenance.
TEST(ProgramStopTest, ASecondSignalEndsTheRunAtOnce) {
    ScopedWorkDir dir;
    writeFile("s.txt", endlessScript("3D: 10x10x10"));
    RunningProgram run(dir.path(), {"--no-progress", "s.txt"});
    ASSERT_TRUE(waitForLines("popSize.txt", 150));
    run.signal(SIGINT);
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 143);
    EXPECT_TRUE(fs::exists(".microevo.lock"));
    EXPECT_FALSE(fs::exists("run-info.json"));
}

// One run at a time in a folder: the second is refused before it writes
// anything, and names the first.
TEST(ProgramStopTest, ASecondRunInTheSameFolderIsRefused) {
    ScopedWorkDir dir;
    writeFile("s.txt", endlessScript("2D: 3x3"));
    fs::create_directory("captures");
    RunningProgram first(dir.path(), {"--no-progress", "s.txt"}, dir.path() / "captures");
    ASSERT_TRUE(waitForLines("popSize.txt", 1000));
    writeFile("other.txt",
              "declare\nDIMENSION = 1D: 2\nVOLUME = 1\nNONSPECIFIC = 1\n"
              "SPECIFIC = 1\nSUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\n"
              "POPULATION = 1\nSIZE = 1e9\nend pop\nend declare\nITERATE = 5\n");
    const auto stamp = fs::last_write_time("log.txt");
    auto second = runMicroevo(dir.path(), "--no-progress other.txt");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(
        second.err.find("in use by another run (pid " + std::to_string(first.id()) + ", started "),
        std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("command: " + std::string(MICROEVO_EXE) + " --no-progress s.txt"),
              std::string::npos)
        << second.err;
    EXPECT_FALSE(fs::exists("run-info.json"));
    EXPECT_EQ(fs::last_write_time("log.txt"), stamp);
    EXPECT_EQ(second.out, "");
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 143);
    // Released at the end: the folder takes a new run.
    auto third = runMicroevo(dir.path(), "--no-progress other.txt");
    EXPECT_EQ(third.exitCode, 0) << third.err;
}

// A size, stock or concentration that stops being finite stops the run with
// the generation, the cell and the quantity; the tables end at that
// generation.
TEST(ProgramStopTest, AValueThatStopsBeingFiniteStopsTheRun) {
    ScopedWorkDir dir;
    // 1e30 organisms making 1e38 molecules each of specific substrate 1: its
    // single-precision concentration overflows in the second generation.
    writeFile("s.txt",
              "declare\nDIMENSION = 1D: 2\nVOLUME = 1\nNONSPECIFIC = 1\n"
              "SPECIFIC = 1\nSUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\n"
              "POPULATION = 1\nSIZE = 1e30\nCPROD = 1e38\nGENE_P = 1; allele_values = 1.0\n"
              "end pop\nend declare\nITERATE = 30\nITERATE = 5\n");
    auto run = runMicroevo(dir.path(), "--no-progress s.txt");
    EXPECT_EQ(run.exitCode, 1);
    const std::string message =
        "Error: the run stopped: generation 2, cell (1, 1, 1): the concentration of specific "
        "substrate 1 is inf";
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_NE(readFile("log.txt").find(message), std::string::npos);
    EXPECT_EQ(lineCount("popSize.txt"), 2u);
    EXPECT_EQ(lineCount("statistics/2.1.1_dump.substr.txt"), 2u);
    const auto info = nlohmann::json::parse(readFile("run-info.json"));
    EXPECT_EQ(info["stopped"]["reason"], "not finite");
    EXPECT_EQ(info["stopped"]["generation"], 2);
    EXPECT_EQ(info["exit_status"], 1);
}

namespace {

/// A small tmpfs mounted on a folder for as long as the object lives; the
/// reason in `why` when it cannot be mounted (mounting needs root).
class SmallDisk {
public:
    SmallDisk(const fs::path& where, const char* size) : path(where) {
        fs::create_directories(path);
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted = true;
        else
            why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    fs::path path;
    bool mounted = false;
    std::string why;
};

}  // namespace

// A full disk: the failed file is named with the reason, the run stops at the
// next generation boundary with status 1, and no file is left with half a
// row (nor a half provenance file).
TEST(ProgramStopTest, AFullDiskStopsTheRunAndLeavesOnlyWholeRows) {
    ScopedWorkDir dir;
    SmallDisk disk(dir.path() / "disk", "160k");
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    std::string script = endlessScript("2D: 3x3");
    script.replace(script.find("ITERATE = 100000000"), 19, "ITERATE = 3000");
    writeFile(disk.path / "s.txt", script);
    RunningProgram program(disk.path, {"--no-progress", "s.txt"}, dir.path());
    EXPECT_EQ(program.wait(), 1);
    const std::string err = readFile(dir.path() / ".stderr.capture");
    EXPECT_NE(err.find("could not be written; the first was \""), std::string::npos) << err;
    EXPECT_NE(err.find("(No space left on device)"), std::string::npos) << err;
    // Stopped at a boundary soon after the failed write-out of generation
    // 1000 (the writer thread reports the failure while the run goes on), well
    // before the next write-out.
    std::smatch stopped;
    ASSERT_TRUE(std::regex_search(err, stopped,
                                  std::regex("Error: the run stopped at generation ([0-9]+) "
                                             "because an output file could not be written")))
        << err;
    const int generation = std::stoi(stopped[1].str());
    EXPECT_GT(generation, 1000);
    EXPECT_LT(generation, 2000);
    EXPECT_EQ(filesWithHalfRows(disk.path), "");
    EXPECT_FALSE(fs::exists(disk.path / "run-info.json.tmp"));
    if (fs::exists(disk.path / "run-info.json")) {
        const auto info = nlohmann::json::parse(readFile(disk.path / "run-info.json"));
        EXPECT_EQ(info["exit_status"], 1);
        EXPECT_EQ(info["stopped"]["reason"], "write failure");
        EXPECT_EQ(info["stopped"]["generation"], generation);
    } else {
        EXPECT_NE(err.find("run-info.json could not be written: No space left on device"),
                  std::string::npos)
            << err;
    }
}
