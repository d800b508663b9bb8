// Hostile input: scripts, paths and arguments that a careless or hostile user
// may give, each run by the real executable under a time limit. Every run
// must end with its status and message, and leave no file half-written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "driver/MemoryBudget.h"
#include "driver/ScriptFile.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScopedWorkDir;
using testsupport::writeFile;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs the executable in `dir` with `args` (shell words), killed after 120 s
/// (status 124 then), after the shell commands of `before` (ulimit ...).
Outcome runLimited(const fs::path& dir, const std::string& args,
                   const std::string& before = std::string()) {
    const fs::path out = dir / ".stdout.capture";
    const fs::path err = dir / ".stderr.capture";
    const std::string command = "cd '" + dir.string() + "' && " + before + " timeout -k 5 120 '" +
                                MICROEVO_EXE + "' --no-progress " + args + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = readFile(out);
    outcome.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return outcome;
}

std::string fixture(const std::string& name) {
    return std::string(MICROEVO_SOURCE_DIR) + "/tests/driver/hostile/" + name;
}

std::string lastLine(const std::string& text) {
    std::string body = text;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    const std::size_t newline = body.rfind('\n');
    return newline == std::string::npos ? body : body.substr(newline + 1);
}

/// Nothing half-written: every table ends with its line end (monomorph
/// snapshots have no final line end by their format), and run-info.json is
/// whole and records the status.
void expectWholeFiles(const fs::path& dir, int exitCode, const std::string& row) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".txt" || path.find("monomorph") != std::string::npos ||
            entry.path().filename() == "s.txt")
            continue;
        const std::string text = readFile(entry.path());
        EXPECT_TRUE(text.empty() || text.back() == '\n') << row << ": " << path << " is cut";
    }
    if (!fs::exists(dir / "run-info.json")) return;
    const auto info = nlohmann::json::parse(readFile(dir / "run-info.json"), nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << row << ": run-info.json is not whole";
    EXPECT_EQ(info["exit_status"], exitCode) << row;
}

bool underAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

}  // namespace

// Every fixture of tests/driver/hostile is a small script; it is also a seed of
// the script fuzzer. Status 0 rows are commands the run refuses and goes on
// (the smallest int as a cell coordinate or substrate number once overflowed a
// subtraction); status 1 rows stop the run at the line named.
TEST(HostileInputTest, ScriptsEndWithTheirStatusAndMessage) {
    struct Row {
        std::string file;
        int exitCode;
        std::string logHas;   // in log.txt (empty: log.txt holds nothing, if it exists)
        std::string lastErr;  // the last line of the error stream (empty: not checked)
    };
    const std::string skipped = "Cell coordinate -2147483648 is out of range!\n";
    const std::vector<Row> rows = {
        {"int-min-buffer-on-cell.txt", 0, skipped, ""},
        {"int-min-buffer-on-substrate.txt", 0,
         "Environment::setBuffer : non correct number of substrate: N-2147483648\n", ""},
        {"int-min-buffer-off-substrate.txt", 0,
         "Environment::deleteBuffer : non correct number of substrate: N-2147483648\n", ""},
        {"int-min-mutation.txt", 0,
         skipped + "Warning! MUTATION: the cell \"(-2147483648)\" was not understood (command "
                   "skipped)\n",
         ""},
        {"int-min-transfer.txt", 0, skipped, ""},
        {"int-min-gene-loss.txt", 0, skipped, ""},
        {"int-min-add-phage.txt", 0, skipped, ""},
        {"int-min-sub-cycle.txt", 0, skipped, ""},
        {"int-min-sub-wave.txt", 0, skipped, ""},
        {"liebig-k-zero.txt", 1,
         "Script error at line 5: LIEBIG_K must be above 0: \"LIEBIG_K = 0\"\n", ""},
        {"penalty-k-one.txt", 1,
         "Script error at line 5: PENALTY_K must be below 1: \"PENALTY_K = 1\"\n", ""},
        {"death-negative.txt", 1,
         "Script error at line 9: K_DEATH must be at least 0: \"K_DEATH = -0.5\"\n", ""},
        {"capacity-zero.txt", 1,
         "Script error at line 9: CCONS_NSP must be above 0: \"CCONS_NSP = 0\"\n", ""},
        {"size-enormous.txt", 1,
         "Script error at line 8: SIZE must be at most 1e+30: \"SIZE = 1e300\"\n", ""},
        {"volume-subnormal.txt", 1,
         "Script error at line 4: VOLUME must be at least 1.17549e-38: \"VOLUME = 1e-44\"\n", ""},
        {"cell-volume-subnormal.txt", 1,
         "Script error at line 12: the volume of a cell (VOLUME 2e-38 over 4 cells) is below the "
         "smallest normal float: \"end declare\"\n",
         ""},
        {"concentration-enormous.txt", 1,
         "Script error at line 5: SUBSTRATES_NS must be at most 1e+30: \"SUBSTRATES_NS = "
         "3e38\"\n",
         ""},
        {"gradient-enormous.txt", 1,
         "Script error at line 13: the distribution of population 1 gives cell (2,1,1) "
         "1.00001e+34, outside 0 to 1e+30: \"end declare\"\n",
         ""},
        {"wave-enormous.txt", 1,
         "Script error at line 14: SUB_WAVE CONCENTRATION must be at most 1e+30: ", ""},
        {"buffer-enormous.txt", 1, "Script error at line 14: BUFFER_ON must be at most 1e+30: ",
         ""},
        {"inflow-negative.txt", 1,
         "Script error at line 14: SET_NSSC must be at least 0: \"SET_NSSC = 1: -5\"\n", ""},
        {"substrates-below-gene.txt", 1,
         "Script error at line 12: NONSPECIFIC = 0 leaves no substrate for gene 1 of population "
         "1, declared before: \"NONSPECIFIC = 0\"\n",
         ""},
        // Found by the fuzzer: substrates added after a population overran
        // its stocks (a heap overflow).
        {"fuzz-crash-21ebdc5e.txt", 1,
         "Script error at line 37: a SUBSTRATES block would change the substrates of the 1 "
         "population(s) declared before; declare the substrates first: \"SUBSTRATES\"\n",
         ""},
        // Found by the fuzzer: a count of 2^31 - 1 substrates allocated 8 GB.
        {"fuzz-oom-substrate-count.txt", 1,
         "Script error at line 2: SPECIFIC must be at most 1000: \"SPECIFIC = 2147483647\"\n",
         ""},
        {"fuzz-oom-ea91d6e2.txt", 1,
         "Script error at line 8: SPECIFIC must be at most 1000: \"SPECIFIC =2147483647= 2\"\n",
         ""},
        {"fuzz-substrates-block-after-population.txt", 1,
         "Script error at line 14: a SUBSTRATES block would change the substrates of the 1 "
         "population(s) declared before; declare the substrates first: \"SUBSTRATES\"\n",
         ""},
        {"specific-raised-after-population.txt", 1,
         "Script error at line 11: SPECIFIC = 2 would change the substrates of the 1 "
         "population(s) declared before; declare the substrates first: \"SPECIFIC = 2\"\n",
         ""},
        {"population-without-end.txt", 1,
         "Script error at line 7: the POPULATION block that begins here has no \"end pop\" line: "
         "\"POPULATION = 1\"\n",
         ""},
        {"population-end-indented.txt", 1,
         "Script error at line 7: the POPULATION block that begins here has no \"end pop\" line; "
         "line 11 is indented, and an end line must begin at the start of its line: "
         "\"POPULATION = 1\"\n",
         ""},
        {"nsub-without-end.txt", 1,
         "Script error at line 2: the NSUB block that begins here has no \"END NSUB\" line: "
         "\"NSUB\"\n",
         ""},
        {"declaration-without-end.txt", 1, "",
         "microevo: nothing was simulated: the declaration that begins at line 0 has no \"end "
         "declare\" line"},
        {"no-declare.txt", 1, "",
         "microevo: nothing was simulated: the script has no DECLARE line"},
        {"empty.txt", 1, "", "microevo: nothing was simulated: the script has no DECLARE line"},
    };
    for (const Row& row : rows) {
        ScopedWorkDir dir;
        fs::copy_file(fixture(row.file), dir.path() / "s.txt");
        const Outcome run = runLimited(dir.path(), "s.txt");
        EXPECT_EQ(run.exitCode, row.exitCode) << row.file << "\n" << run.err;
        if (row.logHas.empty()) {
            EXPECT_EQ(readFile("log.txt"), "") << row.file;
        } else {
            EXPECT_NE(readFile("log.txt").find(row.logHas), std::string::npos)
                << row.file << "\n" << readFile("log.txt");
        }
        if (!row.lastErr.empty()) {
            EXPECT_EQ(lastLine(run.err), row.lastErr) << row.file;
        }
        // What was declared before the error is still written out.
        if (row.exitCode == 0 || !row.logHas.empty()) {
            EXPECT_TRUE(fs::exists("popCodes.txt")) << row.file;
        }
        EXPECT_NE(run.out.find("Time elapsed: "), std::string::npos) << row.file;
        expectWholeFiles(dir.path(), row.exitCode, row.file);
    }
}

// Lines that end with lone carriage returns read as lines.
TEST(HostileInputTest, LoneCarriageReturnsEndLines) {
    ScopedWorkDir dir;
    fs::copy_file(fixture("lone-carriage-returns.txt"), dir.path() / "s.txt");
    const Outcome run = runLimited(dir.path(), "s.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // One row for each of the two generations.
    const std::string sizes = readFile("popSize.txt");
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), '\n'), 2) << sizes;
    expectWholeFiles(dir.path(), 0, "lone carriage returns");
}

// A script path that is no regular file, or one too large, is refused before
// anything is read: the run never blocks or reads without end.
TEST(HostileInputTest, ScriptsThatAreNoRegularFileOrTooLargeAreRefused) {
    ScopedWorkDir dir;
    fs::create_directory("folder");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    {
        std::ofstream large("large.txt");
        large << "declare\n";
    }
    fs::resize_file("large.txt", ScriptFile::MAX_BYTES + 1);
    struct Row {
        std::string path, reason;
    };
    const std::vector<Row> rows = {
        {"folder", "it is a folder, not a regular file"},
        {"/dev/zero", "it is a character device, not a regular file"},
        {"fifo", "it is a FIFO, not a regular file"},
        {"large.txt", "it is larger than 16777216 bytes, the largest script read"},
    };
    for (const Row& row : rows) {
        const Outcome run = runLimited(dir.path(), "'" + row.path + "'");
        EXPECT_EQ(run.exitCode, 1) << row.path << "\n" << run.err;
        EXPECT_NE(run.err.find("Script error: can't open the script file \"" + row.path +
                               "\": " + row.reason + "\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(lastLine(run.err), "microevo: nothing was simulated: the script has no DECLARE "
                                     "line");
        const auto info = nlohmann::json::parse(readFile("run-info.json"));
        EXPECT_EQ(info["script_sha1"], "") << row.path;
    }
}

// Arguments are bytes: what is not UTF-8 is written to run-info.json and
// history.nc escaped byte by byte, valid text as it is, and the run is an
// ordinary one.
TEST(HostileInputTest, ArgumentsThatAreNotUtf8AreEscapedInTheProvenance) {
    ScopedWorkDir dir;
    const std::string name = "s\xff\xfe-\xc3\xa9.txt";  // two bad bytes, then "-é"
    fs::copy_file(fixture("lone-carriage-returns.txt"), dir.path() / name);
    const Outcome run = runLimited(dir.path(), "--output text,netcdf '" + name + "' 1");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto info = nlohmann::json::parse(readFile("run-info.json"));
    const std::string escaped = "s\\xff\\xfe-\xc3\xa9.txt";
    EXPECT_EQ(info["script"], escaped);
    EXPECT_EQ(info["arguments"][info["arguments"].size() - 2], escaped);
    EXPECT_EQ(info["arguments"].back(), "1");
    EXPECT_EQ(info["script_sha1"].get<std::string>().size(), 40u);
}

// A model other than 1 or 2 keeps every message the model writes and ends the
// run with status 1 and a last line saying why.
TEST(HostileInputTest, ModelsOtherThanOneOrTwoFail) {
    for (const std::string model : {"0", "3", "x", "99999999999", "-2147483648"}) {
        ScopedWorkDir dir;
        fs::copy_file(fixture("lone-carriage-returns.txt"), dir.path() / "s.txt");
        const Outcome run = runLimited(dir.path(), "s.txt " + model);
        EXPECT_EQ(run.exitCode, 1) << model;
        const std::string read = model == "x" || model == "99999999999" ? "0" : model;
        EXPECT_EQ(lastLine(run.err), "microevo: model " + read +
                                         " is not a population model (1 or 2): nothing "
                                         "meaningful was simulated")
            << run.err;
        EXPECT_NE(readFile("log.txt").find("Oops! Settings::POP_MODEL_TYPE == " + read),
                  std::string::npos);
        expectWholeFiles(dir.path(), 1, "model " + model);
    }
}

// The largest seed is accepted; beyond it, --seed is refused (see the options
// test for the refusals).
TEST(HostileInputTest, TheLargestSeedIsAccepted) {
    ScopedWorkDir dir;
    fs::copy_file(fixture("lone-carriage-returns.txt"), dir.path() / "s.txt");
    const Outcome run = runLimited(dir.path(), "--seed 18446744073709551615 s.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto info = nlohmann::json::parse(readFile("run-info.json"));
    EXPECT_EQ(info["seed"].get<std::uint64_t>(), 18446744073709551615ULL);
}

// A lattice whose estimate exceeds the machine's memory (or its control
// group's limit) is refused before anything is allocated, with the estimate.
// The text form holds a period of rows that history.nc alone does not.
TEST(HostileInputTest, ALatticeBeyondTheMachinesMemoryIsRefused) {
    // A million cells with 120 populations, each with its own set of genes
    // (a genotype declared twice is not added) of one allele each, so one
    // subpopulation record each in model 1; the text history holds 100
    // generations.
    MemoryBudget::Lattice lattice;
    lattice.cells = 1'000'000;
    lattice.populations = 120;
    for (unsigned n = 1; n <= 120; ++n) lattice.genes += unsigned(std::popcount(n));
    lattice.alleles = lattice.genes;
    lattice.records = 120;
    lattice.substrates = 8;
    lattice.subpopulations = true;
    MemoryBudget::Lattice asText = lattice;
    asText.textRows = 100;
    MemoryBudget::Lattice asDataset = lattice;
    asDataset.netcdf = true;
    const std::uint64_t available = MemoryBudget::available();
    const std::uint64_t smaller = MemoryBudget::estimate(asDataset);
    ASSERT_LT(smaller, MemoryBudget::estimate(asText));
    if (available == 0 || available >= smaller)
        GTEST_SKIP() << "this machine has " << available << " bytes, more than the " << smaller
                     << " the lattice is estimated to need";
    std::string script = "declare\nDIMENSION = 3D: 100x100x100\nNONSPECIFIC = 7\nSPECIFIC = 1\n"
                         "VOLUME = 1\nSUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\n";
    for (int n = 1; n <= 120; ++n) {
        script += "POPULATION = " + std::to_string(n) + "\n";
        for (int gene = 1; gene <= 7; ++gene)
            if ((n >> (gene - 1)) & 1)
                script += "GENE_N = " + std::to_string(gene) + "; allele_values = 1\n";
        script += "end pop\n";
    }
    const struct {
        const char* options;
        MemoryBudget::Lattice lattice;
    } forms[] = {{"", asText}, {"--output netcdf ", asDataset}};
    for (const auto& form : forms) {
        ScopedWorkDir dir;
        writeFile("s.txt", script + "end declare\nITERATE = 1\n");
        const Outcome run = runLimited(dir.path(), std::string(form.options) + "s.txt");
        EXPECT_EQ(run.exitCode, 1) << form.options;
        const std::string expected =
            "a lattice of 1000000 cells with these populations needs about " +
            MemoryBudget::gigabytes(MemoryBudget::estimate(form.lattice)) +
            " of memory, more than the " + MemoryBudget::gigabytes(available) + " this machine has";
        EXPECT_NE(readFile("log.txt").find(expected), std::string::npos)
            << form.options << readFile("log.txt");
        EXPECT_NE(readFile("popCodes.txt").find("P120:"), std::string::npos) << form.options;
        expectWholeFiles(dir.path(), 1, "memory estimate");
    }
}

// Running out of memory while the lattice is built names what was being
// built; what was declared is still written out. The address space is held to
// 1 GB for a lattice whose cells alone take about 1 GB.
TEST(HostileInputTest, RunningOutOfMemoryNamesWhatWasBeingBuilt) {
    if (underAddressSanitizer())
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: a limit on it "
                        "cannot be set for the sanitizer build";
    MemoryBudget::Lattice lattice;
    lattice.cells = 480'000;
    lattice.populations = lattice.genes = lattice.alleles = lattice.records = 1;
    lattice.substrates = 2;
    lattice.textRows = 100;
    lattice.subpopulations = true;
    const std::uint64_t estimate = MemoryBudget::estimate(lattice);
    if (MemoryBudget::available() != 0 && MemoryBudget::available() < estimate)
        GTEST_SKIP() << "this machine has less memory than the lattice's estimate: it is "
                        "refused before it is built";
    ScopedWorkDir dir;
    writeFile("s.txt", "declare\nDIMENSION = 3D: 100x100x48\nNONSPECIFIC = 1\nSPECIFIC = 1\n"
                       "VOLUME = 1\nSUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\nPOPULATION = 1\n"
                       "GENE_N = 1; allele_values = 1\nend pop\nend declare\nITERATE = 1\n");
    // Well above the program's own start-up (under 100 MB) and well below the
    // lattice's need: the build fails before the cells' text files are made.
    // Closer to the need, the run first makes 960 000 empty cell files, which
    // takes minutes to write and remove.
    const Outcome run = runLimited(dir.path(), "s.txt", "ulimit -v 600000 &&");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(readFile("log.txt").find("Script error at line 10: not enough memory to build the "
                                       "lattice of 480000 cells: \"end declare\""),
              std::string::npos)
        << readFile("log.txt");
    EXPECT_NE(readFile("popCodes.txt").find("P1:"), std::string::npos);
    expectWholeFiles(dir.path(), 1, "out of memory");
}

// Landscape maps of the in/out-breeding strategy go to the folder named in
// dirName.txt; here a file holds that name, so no map can be written: each is
// reported with its file, and the run ends with status 1.
TEST(HostileInputTest, LandscapeFilesThatCannotBeWrittenFailTheRun) {
    ScopedWorkDir dir;
    fs::copy_file(fixture("landscape-folder-is-a-file.txt"), dir.path() / "s.txt");
    writeFile("fitnessConstructor0.txt",
              "h1\nh2\nh3\nh4\nh5\nh6\nh7\nh8\nh9\nh10\n1   2 0.5 3 3  0 0 0  0.25 0.5\n");
    writeFile("distrParameters0.txt", "first line\n10\n20\n30\n1\n5\n");
    writeFile("results", "a file, not a folder\n");
    writeFile("dirName.txt", "results\n");
    const Outcome run = runLimited(dir.path(), "s.txt");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string log = readFile("log.txt");
    EXPECT_NE(log.find("Error: the landscape file results//fitnessView_0_on_1_generation.txt "
                       "could not be written: Not a directory\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("Error: 6 landscape file(s) could not be written\n")) << log;
    EXPECT_NE(run.err.find("Error: 6 landscape file(s) could not be written\n"), std::string::npos);
    expectWholeFiles(dir.path(), 1, "landscape");
}
