// Checkpoints and resume: runs stopped at a random generation (SIGKILL,
// SIGUSR1, SIGTERM) and resumed from their last checkpoint end with every
// text output file equal, byte for byte, and history.nc equal in every axis,
// value and attribute, to those of a run never stopped; damaged and foreign
// checkpoints, and a damaged or missing history.nc, are refused.
#include "driver/Checkpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <netcdf.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/crc.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Three cells in a row with flow and diffusion; two populations (one immune
// to the phage), a phage that infects, a mutation schedule for the first
// population, a transfer command, a periodic source, a wave, a buffer, and
// random mutation, transfer and gene loss in the S_ITERATE commands. The
// write-out at the start of each command makes periods of varied lengths; the
// events of the last one end in events.txt. 333 generations.
const char* const SCRIPT = R"(// checkpoint fixture
declare
DIMENSION = 1D: 3
VOLUME = 0.03
FLOW = 0.05
DIFFUSION_RATE = 0.01
NONSPECIFIC = 2
SPECIFIC = 1
SUBSTRATES_NS = 0.5, 0.5
SUBSTRATES_SS = 0.1
INFLOW_NS = 0.5, 0.2
MUT_PROBABILITY = 0.1
MUTATION_DENSITY = 1000
HGT_PROBABILITY = 0.1
HGT_NS_PROB = 0.5
HGT_SS_PROB = 0.5
HGT_SP_PROB = 0.5
GENE_LOSS_PROBABILITY = 0.05
GL_NS_PROB = 0.5
GL_SS_PROB = 0.5
GL_SP_PROB = 0.5
POPULATION = 1
POP_NAME = host
SIZE = 3e9
INCREASER = LIEBIG
GENE_N = 1; allele_values = 0.5, 1.0, 1.5; allele_concentrations = 0.2, 0.5, 0.3
GENE_N = 2; allele_values = 1.0
GENE_S = 1; allele_values = 1.0
GENE_P = 1; allele_values = 0.5
end pop
POPULATION = 2
POP_NAME = partner
SIZE = 1e9
INCREASER = NORVA
GENE_N = 2; allele_values = 0.8, 1.2
GENE_S = 1; allele_values = 1.0, 2.0
GENE_I = 1; allele_values = 1
end pop
PHAGE = 3
POP_NAME = lambda
SIZE = 1e9
GENE_V = 1; allele_values = 1.0, 2.0
end phage
end declare
BUFFER_ON = LOCATION: 1;N:1:1.0
ITERATE = 37
SUB_CYCLE = LOCATION: 2; S:1; CONCENTRATION: 0.01; DURATION: 5; PERIOD: 11
SUB_WAVE = START_LOCATION: 1; N:2; CONCENTRATION: 0.05; DURATION: 3; TYPE: REFLECTED
S_ITERATE = 45
HGT = LOCATION: 2; ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: 2; P_SIZE: 1000
SET_FLOW = 0.08
ITERATE = 41
ADD_PHAGE = LOCATION: 3; P_SIZE: 1e9; TYPE: 3; VIRULENCE: 1.5
S_ITERATE = 60
ITERATE = 30
S_ITERATE = 120
)";

/// Ten heading lines, then an entry drawn anew every generation (record,
/// value and step at random, fires with probability 0.2; random numbers come
/// from the seed, or the clock without one) and one fixed entry in generation 5.
const char* const SCHEDULE =
    "\n\n\n\n\n\n\n\n\n\n-1 -1 0 0 -1 0 0.25 10 0.2 0.1\n5 0 0 0 3.0 0 0.25 10 1 0.5\n";
/// Entries without random items, for runs without a seed.
const char* const FIXED_SCHEDULE =
    "\n\n\n\n\n\n\n\n\n\n5 0 0 0 3.0 0 0.25 10 1 0.5\n40 1 0 0 2.0 0 0.25 10 1 0.25\n";

/// The script without random events: every S_ITERATE becomes an ITERATE.
std::string deterministicScript() {
    std::string text = SCRIPT;
    for (std::size_t at; (at = text.find("S_ITERATE")) != std::string::npos;)
        text.replace(at, 9, "ITERATE");
    return text;
}

void prepareRunFolder(const fs::path& dir, const std::string& script, bool seeded) {
    fs::create_directories(dir);
    testsupport::writeFile(dir / "s.txt", script);
    testsupport::writeFile(dir / "mutations0.txt", seeded ? SCHEDULE : FIXED_SCHEDULE);
}

/// Every file of a run folder but the provenance file and the checkpoint; the
/// dataset by name only (its bytes depend on the order of HDF5's writes, its
/// contents are compared by `datasetOf`).
std::map<std::string, std::string> outputsOf(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = fs::relative(entry.path(), dir).generic_string();
        if (name == "run-info.json" || name.rfind("checkpoint.bin", 0) == 0 ||
            name.rfind(".std", 0) == 0)
            continue;
        files[name] = name == "history.nc" ? std::string() : testsupport::readFile(entry.path());
    }
    return files;
}

/// The global attribute that holds the command line: a resumed dataset keeps
/// that of the run that made it, which differs from the reference run's by
/// the checkpoint options.
const char* const COMMAND_LINE = "command_line";

/// Everything history.nc holds, read with the NetCDF library, by name: the
/// length of every axis ("axis time"), every attribute ("attribute
/// population_size/units", global ones "attribute /title") and every
/// variable's type, shape and values ("variable allele_count"; numbers as
/// their bytes, so that NaN fill values compare equal; texts one after the
/// other). The command-line attribute is returned on its own.
std::map<std::string, std::string> datasetOf(const fs::path& file, std::string& commandLine) {
    std::map<std::string, std::string> contents;
    int ncid = -1;
    const int status = nc_open(file.c_str(), NC_NOWRITE, &ncid);
    EXPECT_EQ(status, NC_NOERR) << file << ": " << nc_strerror(status);
    if (status != NC_NOERR) return contents;
    auto expectOk = [&file](int code, const std::string& what) {
        EXPECT_EQ(code, NC_NOERR) << file << ", " << what << ": " << nc_strerror(code);
    };
    auto texts = [](std::vector<char*>& raw) {
        std::string joined;
        for (const char* text : raw) joined += (text == nullptr ? std::string("(null)") : text) + '\0';
        return joined;
    };
    int dimCount = 0, varCount = 0, globalCount = 0;
    expectOk(nc_inq(ncid, &dimCount, &varCount, &globalCount, nullptr), "inquiry");
    for (int dim = 0; dim < dimCount; ++dim) {
        char name[NC_MAX_NAME + 1] = {};
        size_t length = 0;
        expectOk(nc_inq_dim(ncid, dim, name, &length), "axis");
        contents[std::string("axis ") + name] = std::to_string(length);
    }
    auto readAttributes = [&](int var, const std::string& owner, int count) {
        for (int n = 0; n < count; ++n) {
            char name[NC_MAX_NAME + 1] = {};
            nc_type type = NC_NAT;
            size_t length = 0, width = 0;
            expectOk(nc_inq_attname(ncid, var, n, name), owner);
            expectOk(nc_inq_att(ncid, var, name, &type, &length), owner + name);
            std::string value = std::to_string(type) + ":";
            if (type == NC_STRING) {
                std::vector<char*> raw(length);
                expectOk(nc_get_att_string(ncid, var, name, raw.data()), owner + name);
                value += texts(raw);
                nc_free_string(raw.size(), raw.data());
            } else {
                expectOk(nc_inq_type(ncid, type, nullptr, &width), owner + name);
                std::string bytes(length * width, '\0');
                expectOk(nc_get_att(ncid, var, name, bytes.data()), owner + name);
                value += bytes;
            }
            if (var == NC_GLOBAL && std::string(name) == COMMAND_LINE)
                commandLine = value;
            else
                contents["attribute " + owner + "/" + name] = value;
        }
    };
    readAttributes(NC_GLOBAL, "", globalCount);
    for (int var = 0; var < varCount; ++var) {
        char name[NC_MAX_NAME + 1] = {};
        nc_type type = NC_NAT;
        int dims[NC_MAX_VAR_DIMS];
        int rank = 0, attributes = 0;
        expectOk(nc_inq_var(ncid, var, name, &type, &rank, dims, &attributes), "variable");
        std::string value = std::to_string(type) + ":";
        std::size_t total = 1;
        for (int d = 0; d < rank; ++d) {
            size_t length = 0;
            expectOk(nc_inq_dimlen(ncid, dims[d], &length), name);
            value += std::to_string(dims[d]) + "=" + std::to_string(length) + ",";
            total *= length;
        }
        if (total > 0 && type == NC_STRING) {
            std::vector<char*> raw(total);
            expectOk(nc_get_var_string(ncid, var, raw.data()), name);
            value += texts(raw);
            nc_free_string(raw.size(), raw.data());
        } else if (total > 0) {
            size_t width = 0;
            expectOk(nc_inq_type(ncid, type, nullptr, &width), name);
            std::string bytes(total * width, '\0');
            expectOk(nc_get_var(ncid, var, bytes.data()), name);
            value += bytes;
        }
        contents[std::string("variable ") + name] = value;
        readAttributes(var, name, attributes);
    }
    nc_close(ncid);
    return contents;
}

/// The dataset of `actual` holds what that of `expected` holds; its command
/// line is that of the run that made it, not the resume's.
void expectSameDataset(const fs::path& expected, const fs::path& actual) {
    std::string wantCommand, gotCommand;
    const auto want = datasetOf(expected / "history.nc", wantCommand);
    const auto got = datasetOf(actual / "history.nc", gotCommand);
    std::vector<std::string> wantNames, gotNames;
    for (const auto& [name, value] : want) wantNames.push_back(name);
    for (const auto& [name, value] : got) gotNames.push_back(name);
    ASSERT_EQ(wantNames, gotNames);
    // Axes, variables and attributes of a run with substrates, populations,
    // genes and events: far more than the handful of an empty dataset.
    ASSERT_GT(want.size(), 60u);
    EXPECT_GT(std::stoul(want.at("axis time")), 300u);
    EXPECT_GT(std::stoul(want.at("axis allele")), 1000u);
    EXPECT_GT(std::stoul(want.at("axis event")), 0u);
    for (const auto& [name, value] : want) EXPECT_TRUE(got.at(name) == value) << name << " differs";
    EXPECT_NE(gotCommand.find("--checkpoint-every"), std::string::npos) << gotCommand;
    EXPECT_EQ(gotCommand.find("--resume"), std::string::npos) << gotCommand;
}

/// `minimum` output files at least; history.nc, when the reference run wrote
/// one, compared by its contents.
void expectSameOutputs(const fs::path& expected, const fs::path& actual,
                       std::size_t minimum = 10) {
    const auto want = outputsOf(expected);
    const auto got = outputsOf(actual);
    std::vector<std::string> wantNames, gotNames;
    for (const auto& [name, text] : want) wantNames.push_back(name);
    for (const auto& [name, text] : got) gotNames.push_back(name);
    ASSERT_EQ(wantNames, gotNames);
    ASSERT_GT(want.size(), minimum);
    for (const auto& [name, text] : want) EXPECT_TRUE(got.at(name) == text) << name << " differs";
    if (want.count("history.nc") > 0) expectSameDataset(expected, actual);
}

/// Starts microevo in `dir` with `args`; its console output goes to files
/// in the folder (which no checkpoint tracks).
pid_t startRun(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{MICROEVO_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string folder = dir.string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int out = open(".stdout", O_WRONLY | O_CREAT | O_APPEND, 0644);
        int err = open(".stderr", O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int waitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int generationOfCheckpoint(const fs::path& file) {
    try {
        return Checkpoint::read(file.string()).generation();
    } catch (const CheckpointError&) {
        return -1;
    }
}

/// The generation of a checkpoint from its first bytes only (magic, layout,
/// version, body length, script path, script SHA-1, model, line, next step,
/// period, generation), -1 when they cannot be read. Checking the whole file
/// takes long next to a generation of the fixture; a checkpoint is renamed
/// into place whole, so its first bytes are those of a whole file.
int generationFromHeader(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char head[4096];
    in.read(head, sizeof head);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    std::size_t at = 8 + 4;
    auto skipText = [&] {
        std::uint64_t length = 0;
        if (at + sizeof length > got) return false;
        std::memcpy(&length, head + at, sizeof length);
        at += sizeof length + length;
        return at <= got;
    };
    if (!skipText()) return -1;                        // version
    at += 8;                                           // body length
    if (!skipText() || !skipText()) return -1;         // script path and SHA-1
    at += 4 + 8 + 8 + 8;                               // model, line, next step, period
    int generation = -1;
    if (at + sizeof generation > got) return -1;
    std::memcpy(&generation, head + at, sizeof generation);
    return generation;
}

/// Runs in `dir` until its checkpoint has reached generation `after`, then
/// sends `signal`. Returns the wait status.
///
/// Each new checkpoint is looked at with the run held still (SIGSTOP, then
/// SIGCONT): a run left going while the test is slowed down could reach its
/// last generation, and end, before the signal that should stop it.
int interruptRun(const fs::path& dir, const std::vector<std::string>& args, int after,
                 int signal) {
    const pid_t pid = startRun(dir, args);
    const std::string checkpoint = (dir / "checkpoint.bin").string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    struct stat seen {};
    auto isNew = [&seen](const struct stat& now) {
        return now.st_ino != seen.st_ino || now.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
               now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec || now.st_size != seen.st_size;
    };
    const std::string early =
        "the run ended before its checkpoint reached generation " + std::to_string(after);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << early;
            return status;
        }
        struct stat now {};
        if (::stat(checkpoint.c_str(), &now) == 0 && isNew(now)) {
            kill(pid, SIGSTOP);
            if (waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status)) {
                ADD_FAILURE() << early;
                return status;
            }
            // Renamed once more before the run stopped: the newest is read.
            ::stat(checkpoint.c_str(), &seen);
            const bool reached = generationFromHeader(checkpoint) >= after;
            if (reached) kill(pid, signal);
            kill(pid, SIGCONT);
            if (reached) return waitStatus(pid);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ADD_FAILURE() << "the checkpoint did not reach generation " << after << " in two minutes";
    kill(pid, SIGKILL);
    return waitStatus(pid);
}

int resume(const fs::path& dir, const std::string& threads) {
    const int status = waitStatus(startRun(dir, {"--no-progress", "--threads", threads, "--resume",
                                                 "checkpoint.bin"}));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Case {
    const char* name;
    bool seeded;
    int model;
    const char* threads;        // of the interrupted run; the resume uses the other count
    std::vector<int> signals;   // one interruption after another, each then resumed
    const char* output = nullptr;  // the --output forms; none: the text form alone
};

}  // namespace

// The generations at which runs stop are drawn anew each time (the draw is
// printed on failure); whatever they are, the files must come out the same.
TEST(CheckpointTest, RunsStoppedAtRandomGenerationsResumeToIdenticalFiles) {
    testsupport::ScopedWorkDir work;
    const std::vector<Case> cases = {
        {"model 1, seeded, SIGKILL", true, 1, "2", {SIGKILL}},
        {"model 1, deterministic, SIGUSR1 then SIGKILL", false, 1, "1", {SIGUSR1, SIGKILL}},
        {"model 2, seeded, SIGUSR1", true, 2, "1", {SIGUSR1}},
        {"model 2, deterministic, SIGTERM", false, 2, "2", {SIGTERM}},
        {"model 1, seeded, text and netcdf, SIGKILL", true, 1, "2", {SIGKILL}, "text,netcdf"},
        {"model 1, deterministic, text and netcdf, SIGUSR1 then SIGKILL", false, 1, "1",
         {SIGUSR1, SIGKILL}, "text,netcdf"},
        {"model 2, seeded, text and netcdf, SIGUSR1", true, 2, "1", {SIGUSR1}, "text,netcdf"},
        {"model 2, deterministic, text and netcdf, SIGKILL", false, 2, "2", {SIGKILL},
         "text,netcdf"},
        {"model 1, seeded, netcdf, SIGKILL then SIGUSR1", true, 1, "1", {SIGKILL, SIGUSR1},
         "netcdf"},
    };
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 draw(seed);
    for (const Case& row : cases) {
        const std::string script = row.seeded ? std::string(SCRIPT) : deterministicScript();
        const std::string model = std::to_string(row.model);
        std::vector<std::string> common{"--no-progress"};
        // A seed whose run stays finite to its end: with some seeds the random
        // mutations raise production until a substrate is infinite, which
        // stops the run.
        if (row.seeded) common.insert(common.end(), {"--seed", "5"});
        if (row.output != nullptr) common.insert(common.end(), {"--output", row.output});
        const fs::path reference = work.path() / (std::string(row.name) + " reference");
        prepareRunFolder(reference, script, row.seeded);
        std::vector<std::string> plain = common;
        plain.insert(plain.end(), {"--threads", "1", "s.txt", model});
        int status = waitStatus(startRun(reference, plain));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.name;

        const fs::path run = work.path() / row.name;
        prepareRunFolder(run, script, row.seeded);
        const int every = std::uniform_int_distribution<int>(2, 9)(draw);
        SCOPED_TRACE(std::string(row.name) + ": random seed " + std::to_string(seed) +
                     ", checkpoint every " + std::to_string(every));
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--threads", row.threads, "--checkpoint-every",
                                 std::to_string(every), "s.txt", model});
        const std::string other = std::string(row.threads) == "1" ? "2" : "1";
        int after = 0;
        for (std::size_t n = 0; n < row.signals.size(); ++n) {
            const int signal = row.signals[n];
            // Anywhere up to 60 generations before the end, the last stop in
            // the last period.
            const int last = n + 1 == row.signals.size() ? 270 : 150;
            after = std::uniform_int_distribution<int>(after + every, last)(draw);
            SCOPED_TRACE("signal " + std::to_string(signal) + " after generation " +
                         std::to_string(after));
            if (n == 0) {
                status = interruptRun(run, args, after, signal);
            } else {
                status = interruptRun(run, {"--no-progress", "--threads", row.threads, "--resume",
                                            "checkpoint.bin"},
                                      after, signal);
            }
            if (signal == SIGKILL) {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            } else {
                // The run wrote a checkpoint at the end of the generation and
                // stopped with the status that asks for a requeue.
                ASSERT_TRUE(WIFEXITED(status));
                ASSERT_EQ(WEXITSTATUS(status), Checkpoint::STOPPED_STATUS);
                EXPECT_NE(testsupport::readFile(run / ".stderr").find("checkpoint"),
                          std::string::npos);
            }
            EXPECT_GE(generationOfCheckpoint(run / "checkpoint.bin"), after);
            EXPECT_EQ(generationFromHeader((run / "checkpoint.bin").string()),
                      generationOfCheckpoint(run / "checkpoint.bin"));
        }
        ASSERT_EQ(resume(run, other), 0) << row.name << ": " << testsupport::readFile(run / ".stderr");
        // Without the text form: history.nc, log.txt, popCodes.txt.
        const bool text = row.output == nullptr || std::string(row.output).find("text") == 0;
        expectSameOutputs(reference, run, text ? 10 : 2);
        if (!fs::exists(run / "history.nc")) continue;
        // history.nc is the very file, byte for byte, of the same command
        // never stopped.
        const fs::path unstopped = work.path() / (std::string(row.name) + " unstopped");
        prepareRunFolder(unstopped, script, row.seeded);
        status = waitStatus(startRun(unstopped, args));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.name;
        EXPECT_TRUE(testsupport::readFile(unstopped / "history.nc") ==
                    testsupport::readFile(run / "history.nc"))
            << "history.nc differs from the unstopped run's";
        EXPECT_FALSE(fs::exists(run / "history.nc.tmp"));
    }
}

namespace {

/// A finished run with both history forms and its last checkpoint (after
/// generation 300).
fs::path checkpointedRun(const fs::path& dir) {
    prepareRunFolder(dir, deterministicScript(), false);
    const int status = waitStatus(startRun(dir, {"--no-progress", "--threads", "1", "--output",
                                                 "text,netcdf", "--checkpoint-every", "50",
                                                 "s.txt"}));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return dir / "checkpoint.bin";
}

/// `body` followed by its checksum, as a checkpoint ends.
std::string sealed(std::string body) {
    boost::crc_32_type crc;
    crc.process_bytes(body.data(), body.size());
    const std::uint32_t sum = crc.checksum();
    body.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return body;
}

/// The checkpoint with its program version replaced and a fresh checksum.
std::string withVersion(const std::string& bytes, const std::string& version) {
    const std::size_t at = 8 + 4;
    std::uint64_t length = 0;
    std::memcpy(&length, bytes.data() + at, sizeof length);
    std::string changed = bytes.substr(0, at);
    std::uint64_t newLength = version.size();
    changed.append(reinterpret_cast<const char*>(&newLength), sizeof newLength);
    changed += version;
    changed += bytes.substr(at + 8 + length, bytes.size() - 4 - (at + 8 + length));
    return sealed(changed);
}

/// The checkpoint with every code of the partner population's genome (genes
/// N2, S1 and I1) changed by `edit`, given the code's text and the offset of
/// its masks, and a fresh checksum. A code holds its two strategy indices,
/// then its masks.
template <typename Edit>
std::string withPartnerCode(const std::string& bytes, Edit edit) {
    // The code's masks from n to ch, then the empty name it keeps a place for.
    const std::uint32_t masks[6] = {2, 1, 0, 1, 0, 0};
    std::string pattern(reinterpret_cast<const char*>(masks), sizeof masks);
    pattern.append(8, '\0');
    std::string changed = bytes.substr(0, bytes.size() - 4);
    std::size_t found = 0;
    for (std::size_t at = 0; (at = changed.find(pattern, at)) != std::string::npos; ++at) {
        edit(changed, at);
        ++found;
    }
    EXPECT_GT(found, 0u);
    return sealed(changed);
}

/// The partner's code claiming an I2 gene as well.
std::string withForeignGeneInCode(const std::string& bytes) {
    return withPartnerCode(bytes, [](std::string& changed, std::size_t masks) {
        changed[masks + 3 * sizeof(std::uint32_t)] = 3;
    });
}

/// The partner's code naming a trophic strategy beyond any registry.
std::string withStrategyIndexBeyondAnyRegistry(const std::string& bytes) {
    return withPartnerCode(bytes, [](std::string& changed, std::size_t masks) {
        const std::uint32_t index = 70000;
        std::memcpy(changed.data() + masks - 2 * sizeof index, &index, sizeof index);
    });
}

/// The checkpoint with every cell's count of nonspecific substrates raised
/// from 2 to 3 while its two concentrations stay, and a fresh checksum.
std::string withSubstrateCountRaised(const std::string& bytes) {
    // The two counts, then the names N0 and N1 as the set keeps them.
    const std::int32_t counts[2] = {2, 1};
    std::string pattern(reinterpret_cast<const char*>(counts), sizeof counts);
    for (std::uint64_t value : {std::uint64_t{2}, std::uint64_t{2}})
        pattern.append(reinterpret_cast<const char*>(&value), sizeof value);
    pattern += "N0";
    std::string changed = bytes.substr(0, bytes.size() - 4);
    std::size_t found = 0;
    for (std::size_t at = 0; (at = changed.find(pattern, at)) != std::string::npos; ++at) {
        changed[at] = 3;
        ++found;
    }
    EXPECT_GE(found, 3u);  // every cell's set, and the run's own
    return sealed(changed);
}

}  // namespace

TEST(CheckpointTest, DamagedAndForeignCheckpointsAreRefused) {
    testsupport::ScopedWorkDir work;
    const fs::path original = checkpointedRun(work.path() / "original");
    const std::string bytes = testsupport::readFile(original);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(generationOfCheckpoint(original), 301);

    struct Refusal {
        const char* name;
        std::function<void(const fs::path& dir)> spoil;
        const char* message;
    };
    const std::vector<Refusal> refusals = {
        {"a flipped byte",
         [&](const fs::path& dir) {
             std::string damaged = bytes;
             damaged[damaged.size() / 2] ^= 0x10;
             testsupport::writeFile(dir / "checkpoint.bin", damaged);
         },
         "is damaged"},
        {"a cut file",
         [&](const fs::path& dir) {
             testsupport::writeFile(dir / "checkpoint.bin", bytes.substr(0, bytes.size() / 3));
         },
         "is damaged"},
        {"no checkpoint at all",
         [&](const fs::path& dir) { testsupport::writeFile(dir / "checkpoint.bin", "hello\n"); },
         "is not a microevo checkpoint"},
        {"a folder in its place",
         [&](const fs::path& dir) {
             fs::remove(dir / "checkpoint.bin");
             fs::create_directory(dir / "checkpoint.bin");
         },
         "(not a regular file)"},
        {"a FIFO in its place, which would wait for a writer",
         [&](const fs::path& dir) {
             fs::remove(dir / "checkpoint.bin");
             ASSERT_EQ(::mkfifo((dir / "checkpoint.bin").c_str(), 0600), 0);
         },
         "(not a regular file)"},
        {"another script",
         [&](const fs::path& dir) {
             testsupport::writeFile(dir / "s.txt", deterministicScript() + "ITERATE = 5\n");
         },
         "has changed since the checkpoint"},
        {"the script replaced by a FIFO, which would wait for a writer",
         [&](const fs::path& dir) {
             fs::remove(dir / "s.txt");
             ASSERT_EQ(::mkfifo((dir / "s.txt").c_str(), 0600), 0);
         },
         "the checkpoint's script \"s.txt\" is not a regular file"},
        {"an input file changed",
         [&](const fs::path& dir) {
             testsupport::writeFile(dir / "mutations0.txt",
                                    testsupport::readFile(dir / "mutations0.txt") + "\n");
         },
         "the input file \"mutations0.txt\" has changed since the checkpoint"},
        {"an input file gone",
         [&](const fs::path& dir) { fs::remove(dir / "mutations0.txt"); },
         "the input file \"mutations0.txt\" of the checkpoint is missing"},
        {"an input file new, which a population would read when it first grows",
         [&](const fs::path& dir) {
             testsupport::writeFile(dir / "fitnessConstructor1.txt", "1\n");
         },
         "the input file \"fitnessConstructor1.txt\" was not in the run folder at the checkpoint"},
        {"another program version",
         [&](const fs::path& dir) {
             testsupport::writeFile(dir / "checkpoint.bin", withVersion(bytes, "0.0.1-other"));
         },
         "was written by microevo 0.0.1-other"},
        {"an output file cut short",
         [&](const fs::path& dir) { fs::resize_file(dir / "popSize.txt", 10); },
         "is shorter"},
        {"no copy of history.nc",
         [&](const fs::path& dir) { fs::remove(dir / "checkpoint.bin.history.nc"); },
         "checkpoint.bin.history.nc is missing from the run folder"},
        {"the copy of history.nc cut short",
         [&](const fs::path& dir) {
             const fs::path copy = dir / "checkpoint.bin.history.nc";
             fs::resize_file(copy, fs::file_size(copy) / 2);
         },
         "checkpoint.bin.history.nc cannot be opened"},
        {"the copy of history.nc overwritten",
         [&](const fs::path& dir) {
             testsupport::writeFile(dir / "checkpoint.bin.history.nc", "hello\n");
         },
         "checkpoint.bin.history.nc cannot be opened"},
    };
    for (const Refusal& row : refusals) {
        const fs::path dir = work.path() / row.name;
        fs::copy(work.path() / "original", dir, fs::copy_options::recursive);
        row.spoil(dir);
        const std::string logBefore = testsupport::readFile(dir / "log.txt");
        const std::string sizesBefore = testsupport::readFile(dir / "popSize.txt");
        const std::string datasetBefore = testsupport::readFile(dir / "history.nc");
        testsupport::RunResult result =
            testsupport::runMicroevo(dir, "--no-progress --resume checkpoint.bin");
        EXPECT_EQ(result.exitCode, 1) << row.name;
        EXPECT_NE(result.err.find("cannot resume"), std::string::npos) << row.name << ": " << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << row.name << ": " << result.err;
        // A refused resume leaves the run's files as they were.
        EXPECT_EQ(testsupport::readFile(dir / "log.txt"), logBefore) << row.name;
        EXPECT_EQ(testsupport::readFile(dir / "popSize.txt"), sizesBefore) << row.name;
        EXPECT_TRUE(testsupport::readFile(dir / "history.nc") == datasetBefore) << row.name;
    }

    // A checkpoint whose checksum holds yet whose state cannot be is refused
    // too: its state is read once the script has built the lattice, after the
    // output files were cut back to the checkpoint.
    const std::vector<std::pair<std::string, std::string>> impossible = {
        {withForeignGeneInCode(bytes), "impossible genome"},
        {withStrategyIndexBeyondAnyRegistry(bytes), "impossible genome"},
        {withSubstrateCountRaised(bytes), "impossible count"},
    };
    for (std::size_t n = 0; n < impossible.size(); ++n) {
        const auto& [spoiled, what] = impossible[n];
        const fs::path dir = work.path() / ("impossible-" + std::to_string(n));
        fs::copy(work.path() / "original", dir, fs::copy_options::recursive);
        testsupport::writeFile(dir / "checkpoint.bin", spoiled);
        testsupport::RunResult result =
            testsupport::runMicroevo(dir, "--no-progress --resume checkpoint.bin");
        EXPECT_EQ(result.exitCode, 1) << what;
        EXPECT_NE(result.err.find("cannot resume: the checkpoint holds an " + what + " (damaged?)"),
                  std::string::npos)
            << result.err;
    }

    // The untouched checkpoint resumes, from another folder too, to the same
    // files as the run that wrote it.
    const fs::path copy = work.path() / "copy";
    fs::copy(work.path() / "original", copy, fs::copy_options::recursive);
    testsupport::RunResult resumed = testsupport::runMicroevo(
        work.path(), "--no-progress --resume '" + (copy / "checkpoint.bin").string() + "'");
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    expectSameOutputs(work.path() / "original", copy);

    // A history.nc that a kill left damaged, or none at all, comes back from
    // the checkpoint's copy.
    const struct {
        const char* name;
        std::function<void(const fs::path& file)> spoil;
    } datasets[] = {
        {"history.nc damaged", [](const fs::path& file) { fs::resize_file(file, 4096); }},
        {"history.nc removed", [](const fs::path& file) { fs::remove(file); }},
    };
    for (const auto& row : datasets) {
        const fs::path dir = work.path() / row.name;
        fs::copy(work.path() / "original", dir, fs::copy_options::recursive);
        row.spoil(dir / "history.nc");
        testsupport::RunResult result =
            testsupport::runMicroevo(dir, "--no-progress --resume checkpoint.bin");
        ASSERT_EQ(result.exitCode, 0) << row.name << ": " << result.err;
        SCOPED_TRACE(row.name);
        expectSameOutputs(work.path() / "original", dir);
    }
}

namespace {

/// A variable of history.nc that grows along its first axis: its shape, its
/// values (numbers as bytes, texts one by one).
struct Growing {
    std::vector<std::size_t> shape;
    std::size_t width = 0;
    std::string bytes;
    std::vector<std::string> texts;
};

std::map<std::string, Growing> growingVariables(const fs::path& file) {
    std::map<std::string, Growing> found;
    int ncid = -1;
    EXPECT_EQ(nc_open(file.c_str(), NC_NOWRITE, &ncid), NC_NOERR) << file;
    int unlimited[NC_MAX_DIMS];
    int unlimitedCount = 0, varCount = 0;
    nc_inq_unlimdims(ncid, &unlimitedCount, unlimited);
    nc_inq_nvars(ncid, &varCount);
    for (int var = 0; var < varCount; ++var) {
        char name[NC_MAX_NAME + 1] = {};
        nc_type type = NC_NAT;
        int dims[NC_MAX_VAR_DIMS];
        int rank = 0;
        nc_inq_var(ncid, var, name, &type, &rank, dims, nullptr);
        if (rank == 0 || std::find(unlimited, unlimited + unlimitedCount, dims[0]) ==
                             unlimited + unlimitedCount)
            continue;
        Growing& v = found[name];
        std::size_t total = 1;
        for (int d = 0; d < rank; ++d) {
            size_t length = 0;
            nc_inq_dimlen(ncid, dims[d], &length);
            v.shape.push_back(length);
            total *= length;
        }
        if (type == NC_STRING) {
            std::vector<char*> raw(total);
            if (total > 0) {
                EXPECT_EQ(nc_get_var_string(ncid, var, raw.data()), NC_NOERR) << name;
            }
            for (const char* text : raw) v.texts.emplace_back(text == nullptr ? "" : text);
            if (total > 0) nc_free_string(raw.size(), raw.data());
            continue;
        }
        nc_inq_type(ncid, type, nullptr, &v.width);
        v.bytes.assign(total * v.width, '\0');
        if (total > 0) {
            EXPECT_EQ(nc_get_var(ncid, var, v.bytes.data()), NC_NOERR) << name;
        }
    }
    nc_close(ncid);
    return found;
}

/// Writes three entries of made-up values past `lengths[variable]` along the
/// first axis of every growing variable of `file`.
void writePast(const fs::path& file, const std::map<std::string, Growing>& lengths) {
    int ncid = -1;
    ASSERT_EQ(nc_open(file.c_str(), NC_WRITE, &ncid), NC_NOERR) << file;
    for (const auto& [name, variable] : lengths) {
        int var = -1, rank = 0;
        int dims[NC_MAX_VAR_DIMS];
        nc_type type = NC_NAT;
        ASSERT_EQ(nc_inq_varid(ncid, name.c_str(), &var), NC_NOERR) << name;
        nc_inq_var(ncid, var, nullptr, &type, &rank, dims, nullptr);
        std::vector<size_t> start(rank, 0), count(rank, 0);
        start[0] = variable.shape[0];
        count[0] = 3;
        std::size_t total = 3;
        for (int d = 1; d < rank; ++d) {
            nc_inq_dimlen(ncid, dims[d], &count[d]);
            total *= count[d];
        }
        if (type == NC_STRING) {
            std::vector<const char*> texts(total, "left by the stopped run");
            EXPECT_EQ(nc_put_vara_string(ncid, var, start.data(), count.data(), texts.data()),
                      NC_NOERR)
                << name;
        } else {
            std::string bytes(total * variable.width, '\x11');
            EXPECT_EQ(nc_put_vara(ncid, var, start.data(), count.data(), bytes.data()), NC_NOERR)
                << name;
        }
    }
    nc_close(ncid);
}

}  // namespace

// A copy of history.nc may hold more than its checkpoint counts (a kill
// between the copy and the checkpoint), and a run without a seed may write
// less after a resume than before: nothing of the stopped run's is left past
// the entries the resumed run writes. The dataset the resumed run leaves is
// the original's, value for value and byte for byte.
TEST(CheckpointTest, EntriesPastTheResumedRunAreDropped) {
    testsupport::ScopedWorkDir work;
    checkpointedRun(work.path() / "original");
    const auto original = growingVariables(work.path() / "original" / "history.nc");
    ASSERT_GT(original.size(), 20u);
    const fs::path dir = work.path() / "resumed";
    fs::copy(work.path() / "original", dir, fs::copy_options::recursive);
    writePast(dir / "checkpoint.bin.history.nc", original);
    ASSERT_EQ(growingVariables(dir / "checkpoint.bin.history.nc").at("allele_count").shape[0],
              original.at("allele_count").shape[0] + 3);
    testsupport::RunResult result =
        testsupport::runMicroevo(dir, "--no-progress --resume checkpoint.bin");
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto resumed = growingVariables(dir / "history.nc");
    ASSERT_EQ(resumed.size(), original.size());
    for (const auto& [name, want] : original) {
        const Growing& got = resumed.at(name);
        EXPECT_EQ(got.shape, want.shape) << name;
        EXPECT_TRUE(got.bytes == want.bytes && got.texts == want.texts) << name << " differs";
    }
    EXPECT_TRUE(testsupport::readFile(dir / "history.nc") ==
                testsupport::readFile(work.path() / "original" / "history.nc"));
}

// The checkpoint names the script, model, seed and history forms of a
// resume, and lives in the run folder: other uses are usage errors.
TEST(CheckpointTest, UsageErrors) {
    testsupport::ScopedWorkDir work;
    testsupport::writeFile(work.path() / "s.txt", deterministicScript());
    const struct {
        const char* args;
        const char* message;
    } rows[] = {
        {"--resume checkpoint.bin s.txt", "--resume takes its script, model and seed"},
        {"--resume checkpoint.bin --seed 3", "--resume takes its script, model and seed"},
        {"--checkpoint state/c.bin s.txt", "--checkpoint takes a file name in the run folder"},
        {"--checkpoint-every 0 s.txt", "--checkpoint-every 0 is not a whole number from 1 to"},
        {"--output text,netcdf --resume checkpoint.bin", "--output cannot be given with it"},
    };
    for (const auto& row : rows) {
        testsupport::RunResult result = testsupport::runMicroevo(work.path(), row.args);
        EXPECT_EQ(result.exitCode, 2) << row.args;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << row.args << ": " << result.err;
        EXPECT_FALSE(fs::exists(work.path() / "log.txt")) << row.args;
    }
}
