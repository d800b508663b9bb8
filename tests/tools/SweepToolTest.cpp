// tools/microevo-sweep on the example sweep (the model-2 example at two
// probabilities of gene loss x three replicates): the folders and seeds it plans, the runs
// made by GNU parallel and by a real single-node Slurm, a killed run resumed
// without running the finished ones again, the collected table checked
// against every run's own files, and replicate bands drawn from it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Exit code of run and status when some run failed or was not done. The tests expect it after a
// run was killed.
constexpr int NOT_ALL_DONE = 1;
// Exit code of a refused plan, of an engine given wrong options, and of the plot tool asked for an
// unknown series.
constexpr int USAGE_ERROR = 2;
// What tests/tools/slurm-single-node.sh and sshd-localhost.sh return where
// their daemons cannot run.
constexpr int CANNOT_RUN_HERE = 77;

// Ends with a slash, so a tool's file name can be appended directly.
const std::string TOOLS = MICROEVO_SOURCE_DIR "/tools/";

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// A path in single quotes for the shell.
std::string inQuotes(const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

// stdout and stderr go to files in scratch, and stdin comes from /dev/null, so a tool never waits
// for terminal input. The files are overwritten by the next call with the same scratch. A process
// ended by a signal gives -1.
ToolResult runShell(const fs::path& scratch, const std::string& command) {
    ToolResult result;
    const fs::path out = scratch / "tool.stdout";
    const fs::path err = scratch / "tool.stderr";
    const std::string line =
        command + " >" + inQuotes(out) + " 2>" + inQuotes(err) + " </dev/null";
    int status = std::system(line.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testsupport::readFile(out);
    result.err = testsupport::readFile(err);
    return result;
}

ToolResult sweepTool(const fs::path& scratch, const std::string& args) {
    return runShell(scratch, inQuotes(TOOLS + "microevo-sweep") + " " + args);
}

// Points the sweep tool at the freshly built executable.
std::string withMicroevo() { return " --microevo " + inQuotes(MICROEVO_EXE); }

/// A command started in its own process group; the group is killed when the
/// object goes before the command ended (a failed assertion, say).
class Background {
public:
    // Parent and child both call setpgid. Whichever runs first, the group exists before the parent
    // can signal -pid_. If exec fails, the child leaves with 127 through _exit, so the forked copy
    // runs none of the test framework's exit handlers. If fork fails, pid_ stays -1 and started()
    // is false.
    explicit Background(const std::string& command) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
    }
    // Signalling -pid_ reaches the whole group: the shell, the tool and any microevo it started.
    // wait() then reaps the shell.
    ~Background() {
        if (running()) {
            kill(-pid_, SIGKILL);
            wait();
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Polls without blocking. Once the child is reaped, its decoded status is cached, because a
    // second waitpid on the same pid would fail.
    bool running() {
        if (status_ == NOT_ENDED && pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = decode(status);
        }
        return pid_ > 0 && status_ == NOT_ENDED;
    }
    // Blocks until the child ends, then returns the cached status on every later call.
    int wait() {
        if (running()) {
            int status = 0;
            waitpid(pid_, &status, 0);
            status_ = decode(status);
        }
        return status_;
    }

private:
    // Lies outside decode's results, which are 0 to 255 for an exit or 128 plus the signal number.
    static constexpr int NOT_ENDED = -2;
    // Follows the shell's rule, so SIGKILL gives 137 and SIGTERM gives 143.
    static int decode(int status) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid_ = -1;
    int status_ = NOT_ENDED;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// getline drops a trailing empty field, so it is added back: "a\tb\t" gives {"a", "b", ""}. An
// empty line gives no fields.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

// Compares the first eight bytes with the signature. A missing or shorter file reads as a shorter
// string, so the comparison fails and the result is false.
bool isPng(const fs::path& file) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    return testsupport::readFile(file).compare(0, signature.size(), signature) == 0;
}

/// The example sweep: the model-2 example at two probabilities of gene loss
/// (0.02 and 0.5), three replicates each, base seed 2024.
const std::string EXAMPLE = MICROEVO_SOURCE_DIR "/examples/sweep/";

// Read again on each call, so callers can edit their own copy.
std::string exampleSweep() { return testsupport::readFile(EXAMPLE + "gene-loss.toml"); }

/// `text` with one piece changed.
std::string replacedIn(const std::string& text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced. A piece that is not found records a failure and
    // returns the text unchanged, so the test goes on with the unedited sweep.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

std::string sweepWith(const std::string& from, const std::string& to) {
    return replacedIn(exampleSweep(), from, to);
}

/// Writes the example's template and a sweep file into `dir` and plans the sweep;
/// returns the sweep folder.
fs::path planSweep(const fs::path& dir, const std::string& sweepText = exampleSweep()) {
    // The sweep folder takes the stem of the sweep file's name (gene-loss.toml gives gene-loss),
    // as the r.toml and s.toml cases below also rely on. The default sweep text is evaluated anew
    // on each call.
    fs::copy_file(EXAMPLE + "alleles.txt", dir / "alleles.txt");
    testsupport::writeFile(dir / "gene-loss.toml", sweepText);
    ToolResult planned = sweepTool(dir, "plan " + inQuotes(dir / "gene-loss.toml"));
    EXPECT_EQ(planned.exitCode, 0) << planned.err;
    return dir / "gene-loss";
}

// Fields in the column order of manifest.tsv.
struct ManifestRow {
    std::string run, replicate, seed, geneLoss, generations, folder;
};

// The header is checked. Each row without exactly six tab-separated fields records a failure and
// is left out, so callers see only complete rows.
std::vector<ManifestRow> readManifest(const fs::path& sweep) {
    std::vector<ManifestRow> rows;
    const std::vector<std::string> lines = linesOf(testsupport::readFile(sweep / "manifest.tsv"));
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return rows;
    EXPECT_EQ(lines[0], "run\treplicate\tseed\tGENE_LOSS_PROBABILITY\tGENERATIONS\tfolder");
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::vector<std::string> f = split(lines[n], '\t');
        EXPECT_EQ(f.size(), 6u) << lines[n];
        if (f.size() == 6) rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    return rows;
}

// Holds the status followed by a newline, or is empty while the run has not written one yet.
std::string exitStatusOf(const fs::path& sweep, const std::string& run) {
    return testsupport::readFile(sweep / "runs" / run / "exit-status");
}

/// Kills (SIGKILL) the microevo process of one run while `engine` works
/// through the sweep and returns that run's id, or "" when no run could be
/// caught before the engine ended. A run that ended just before the signal
/// came (its exit status is 0) does not count; the next one is tried.
std::string killOneRun(const fs::path& sweep, Background& engine) {
    // Each pass first checks a run already signalled. A status other than "0\n" means the kill
    // took effect. "0\n" means the run ended just before the signal, so another run is tried. An
    // empty status while the engine has ended means giving up. Otherwise the loop looks for an
    // untried run whose running marker names a child pid. It polls every 2 ms for up to five
    // minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::set<std::string> tried;
    std::string pending;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!pending.empty()) {
            const std::string status = exitStatusOf(sweep, pending);
            if (!status.empty() && status != "0\n") return pending;
            if (!status.empty()) pending.clear();
            if (!pending.empty() && !engine.running()) return "";
        }
        if (pending.empty()) {
            if (!engine.running()) return "";
            for (const auto& entry : fs::directory_iterator(sweep / "runs")) {
                const std::string run = entry.path().filename().string();
                if (tried.count(run)) continue;
                const std::string marker = testsupport::readFile(entry.path() / "running");
                const std::size_t at = marker.find("child=");
                if (at == std::string::npos) continue;
                // The offset 6 is the length of "child=". atol stops at the first non-digit, so
                // text after the number does no harm.
                const pid_t child = static_cast<pid_t>(std::atol(marker.c_str() + at + 6));
                // A run is marked as tried before the kill, so no run is ever signalled twice,
                // even when the kill fails because the process has already gone.
                tried.insert(run);
                if (child > 0 && kill(child, SIGKILL) == 0) {
                    pending = run;
                    break;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "";
}

/// Last-write times of every done run's run-info.json, by run.
std::map<std::string, fs::file_time_type> finishedRuns(const fs::path& sweep) {
    std::map<std::string, fs::file_time_type> times;
    for (const auto& entry : fs::directory_iterator(sweep / "runs"))
        if (testsupport::readFile(entry.path() / "exit-status") == "0\n")
            times[entry.path().filename().string()] =
                fs::last_write_time(entry.path() / "run-info.json");
    return times;
}

/// The numbers of a tab-separated output row (every value is followed by a tab).
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    for (const std::string& f : split(line, '\t'))
        if (!f.empty()) fields.push_back(f);
    return fields;
}

// The tolerance is relative to the larger magnitude, so 100 and 100.00005 match. Two zeros match,
// since 0 <= 0. Text that is not a number reads as 0.
bool sameNumber(const std::string& a, const std::string& b) {
    const double x = std::strtod(a.c_str(), nullptr);
    const double y = std::strtod(b.c_str(), nullptr);
    return std::fabs(x - y) <= 1e-6 * std::max(std::fabs(x), std::fabs(y));
}

/// Checks collected.csv against every run's popSize.txt and dump.substr.txt:
/// each value of the files is one row of the table, and the table has no other.
void checkCollectedTable(const fs::path& sweep, const std::vector<ManifestRow>& manifest) {
    // Every row is indexed by run, generation and code (fields 0, 5 and 7). A duplicate key fails
    // at once.
    const std::vector<std::string> lines = linesOf(testsupport::readFile(sweep / "collected.csv"));
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0],
              "run,replicate,seed,GENE_LOSS_PROBABILITY,GENERATIONS,generation,quantity,code,name,value");
    // run, generation, code -> row
    std::map<std::string, std::vector<std::string>> table;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::vector<std::string> f = split(lines[n], ',');
        ASSERT_EQ(f.size(), 10u) << lines[n];
        const std::string key = f[0] + "/" + f[5] + "/" + f[7];
        ASSERT_TRUE(table.emplace(key, f).second) << "two rows for " << key;
    }
    // Counts only the rows that were found, because the ASSERT inside the lambda returns before
    // the increment. Equality with the table's size at the end therefore shows the table has no
    // extra rows.
    std::size_t expected = 0;
    for (const ManifestRow& row : manifest) {
        SCOPED_TRACE("run " + row.run);
        auto check = [&](const std::string& key, const std::string& quantity,
                         const std::string& value) {
            auto found = table.find(key);
            ASSERT_NE(found, table.end()) << "no row " << key;
            const std::vector<std::string>& f = found->second;
            EXPECT_EQ(f[1], row.replicate);
            EXPECT_EQ(f[2], row.seed);
            EXPECT_EQ(f[3], row.geneLoss);
            EXPECT_EQ(f[4], row.generations);
            EXPECT_EQ(f[6], quantity);
            EXPECT_TRUE(sameNumber(f[9], value)) << key << ": " << f[9] << " against " << value;
            ++expected;
        };
        const fs::path folder = sweep / row.folder;
        const std::vector<std::string> sizes = linesOf(testsupport::readFile(folder / "popSize.txt"));
        ASSERT_FALSE(sizes.empty());
        // A kind of population that appears during the run adds a column from
        // then on; before, it had no organisms and the table says 0.
        std::size_t kinds = 0;
        for (const std::string& line : linesOf(testsupport::readFile(folder / "popCodes.txt")))
            if (line.rfind("P", 0) == 0 && line.find(':') != std::string::npos) ++kinds;
        for (const std::string& line : sizes) kinds = std::max(kinds, fieldsOf(line).size());
        // Generations count from 1 and population codes from P1, matching the table's keys.
        for (std::size_t g = 0; g < sizes.size(); ++g) {
            const std::vector<std::string> values = fieldsOf(sizes[g]);
            for (std::size_t c = 0; c < kinds; ++c)
                check(row.run + "/" + std::to_string(g + 1) + "/P" + std::to_string(c + 1),
                      "population_size", c < values.size() ? values[c] : "0");
        }
        const std::vector<std::string> means =
            linesOf(testsupport::readFile(folder / "dump.substr.txt"));
        // One line of substrate means per generation, to pair with popSize.txt.
        ASSERT_EQ(means.size(), sizes.size());
        for (std::size_t g = 0; g < means.size(); ++g) {
            // The markers NS and SS switch the prefix and restart the count. A line
            // "NS\t0.5\tSS\t0.01\t" gives the keys NS1 and SS1.
            std::string prefix;
            int index = 0;
            for (const std::string& field : fieldsOf(means[g])) {
                if (field == "NS" || field == "SS") {
                    prefix = field;
                    index = 0;
                    continue;
                }
                check(row.run + "/" + std::to_string(g + 1) + "/" + prefix + std::to_string(++index),
                      "substrate_mean", field);
            }
        }
        // The populations of the declaration keep their names.
        const auto first = table.find(row.run + "/1/P1");
        ASSERT_NE(first, table.end());
        EXPECT_EQ(first->second[8], "host");
    }
    EXPECT_EQ(table.size(), expected) << "the table holds rows that no run file has";
}

/// A single-node Slurm cluster in `dir`, stopped when the object goes.
class SlurmCluster {
public:
    // SLURM_CONF is set only when the start succeeded. The tool and the scancel, squeue and
    // scontrol calls in the tests then reach this cluster.
    explicit SlurmCluster(const fs::path& dir) : dir_(dir) {
        const ToolResult started = runShell(
            dir.parent_path(), inQuotes(script()) + " start " + inQuotes(dir) + " 2");
        status_ = started.exitCode;
        message_ = started.err;
        if (status_ == 0) setenv("SLURM_CONF", (dir / "slurm.conf").c_str(), 1);
    }
    // Stops the cluster even when the start failed, and clears the variable, so later tests see no
    // cluster.
    ~SlurmCluster() {
        runShell(dir_.parent_path(), inQuotes(script()) + " stop " + inQuotes(dir_));
        unsetenv("SLURM_CONF");
    }
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;
    int status() const { return status_; }
    const std::string& message() const { return message_; }

private:
    static std::string script() { return MICROEVO_SOURCE_DIR "/tests/tools/slurm-single-node.sh"; }
    fs::path dir_;
    int status_ = -1;
    std::string message_;
};

}  // namespace

// Six runs are planned, three replicates of 0.02 first and then 0.5. Each run gets a 12-digit
// lower-case hex id, its own folder runs/<id> and a seed below 2^31. Each has a rendered copy of
// the template with no placeholder left.
TEST(SweepToolTest, PlansOneFolderPerRunWhoseNameAndSeedSurviveAGrowingGrid) {
    testsupport::ScopedWorkDir dir;
    const fs::path sweep = planSweep(dir.path());
    const std::vector<ManifestRow> rows = readManifest(sweep);
    ASSERT_EQ(rows.size(), 6u);

    std::set<std::string> ids, seeds;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const ManifestRow& row = rows[n];
        EXPECT_EQ(row.geneLoss, n < 3 ? "0.02" : "0.5");
        EXPECT_EQ(row.replicate, std::to_string(n % 3 + 1));
        EXPECT_EQ(row.folder, "runs/" + row.run);
        EXPECT_EQ(row.run.size(), 12u);
        EXPECT_EQ(row.run.find_first_not_of("0123456789abcdef"), std::string::npos) << row.run;
        const long long seed = std::atoll(row.seed.c_str());
        EXPECT_TRUE(seed >= 0 && seed < (1LL << 31)) << row.seed;
        ids.insert(row.run);
        seeds.insert(row.seed);
        const std::string script = testsupport::readFile(sweep / row.folder / "alleles.txt");
        EXPECT_NE(script.find("GENE_LOSS_PROBABILITY = " + row.geneLoss + "\n"), std::string::npos);
        EXPECT_NE(script.find("S_ITERATE = 40\n"), std::string::npos);
        EXPECT_EQ(script.find("{{"), std::string::npos);
    }
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(seeds.size(), 6u);

    // Planned again from the file alone: the same manifest.
    const std::string manifest = testsupport::readFile(sweep / "manifest.tsv");
    // Planning again from the unchanged file must give a byte-identical manifest.
    ASSERT_EQ(sweepTool(dir.path(), "plan " + inQuotes(dir.path() / "gene-loss.toml")).exitCode, 0);
    EXPECT_EQ(testsupport::readFile(sweep / "manifest.tsv"), manifest);

    // A third value and a fourth replicate: every run planned before keeps its
    // id and seed.
    testsupport::writeFile(dir.path() / "gene-loss.toml",
                           replacedIn(sweepWith("replicates = 3", "replicates = 4"),
                                      "[0.02, 0.5]", "[0.02, 0.1, 0.5]"));
    // Three values times four replicates gives twelve runs. The old six must keep their id, seed,
    // replicate and value.
    ToolResult planned = sweepTool(dir.path(), "plan " + inQuotes(dir.path() / "gene-loss.toml"));
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_EQ(planned.out, "gene-loss.toml: 12 runs (3 GENE_LOSS_PROBABILITY x 1 GENERATIONS x 4 "
                           "replicates) in " + sweep.string() + "\n");
    const std::vector<ManifestRow> after = readManifest(sweep);
    ASSERT_EQ(after.size(), 12u);
    for (const ManifestRow& row : rows) {
        auto same = std::find_if(after.begin(), after.end(), [&](const ManifestRow& a) {
            return a.run == row.run && a.seed == row.seed && a.replicate == row.replicate &&
                   a.geneLoss == row.geneLoss;
        });
        EXPECT_NE(same, after.end()) << "run " << row.run << " lost its place";
    }
}

// A linear range of count n gives a value for each index. A log range spaces its values evenly in
// the exponent: 1e-6 to 1 over 4 values gives 1e-06, 1e-4, 1e-2 and 1. A plain list is kept as
// given, strings included.
TEST(SweepToolTest, RangesAreComputedByIndex) {
    struct Case {
        const char* given;
        std::vector<std::string> values;
    };
    // Repeated addition of 0.1 would give 0.30000000000000004 as the last value.
    const std::vector<Case> cases = {
        {"{ linear = [0.1, 0.3], count = 3 }", {"0.1", "0.2", "0.3"}},
        {"{ linear = [0, 1], count = 5 }", {"0", "0.25", "0.5", "0.75", "1"}},
        {"{ log = [1e-4, 1e-2], count = 3 }", {"0.0001", "0.001", "0.01"}},
        {"{ log = [1e-6, 1], count = 4 }", {"1e-06", "0.0001", "0.01", "1"}},
        {"[\"LIEBIG\", 2, 0.5]", {"LIEBIG", "2", "0.5"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.given);
        testsupport::ScopedWorkDir dir;
        testsupport::writeFile(dir.path() / "t.txt", "X = {{X}}\n");
        testsupport::writeFile(dir.path() / "r.toml",
                               std::string("template = \"t.txt\"\nbase_seed = 1\n[parameters]\nX = ") +
                                   row.given + "\n");
        ToolResult planned = sweepTool(dir.path(), "plan " + inQuotes(dir.path() / "r.toml"));
        ASSERT_EQ(planned.exitCode, 0) << planned.err;
        const std::vector<std::string> lines =
            linesOf(testsupport::readFile(dir.path() / "r" / "manifest.tsv"));
        ASSERT_EQ(lines.size(), row.values.size() + 1);
        for (std::size_t n = 0; n < row.values.size(); ++n) {
            // With one parameter the manifest has five columns: run, replicate, seed, the value in
            // field 3 and the folder in field 4.
            const std::vector<std::string> f = split(lines[n + 1], '\t');
            ASSERT_EQ(f.size(), 5u);
            EXPECT_EQ(f[3], row.values[n]);
            EXPECT_EQ(testsupport::readFile(dir.path() / "r" / f[4] / "t.txt"),
                      "X = " + row.values[n] + "\n");
        }
    }
}

// Each refusal must exit with USAGE_ERROR, name its cause on stderr and leave no manifest behind.
TEST(SweepToolTest, RefusesSweepsItCannotPlanOrChangeSafely) {
    struct Case {
        const char* name;
        std::string sweep;
        std::string message;
    };
    const std::string base = "template = \"t.txt\"\nbase_seed = 1\n";
    const std::vector<Case> cases = {
        {"unknown key", base + "replicate = 3\n[parameters]\nX = [1]\n",
         "unknown key replicate"},
        {"placeholder without values", base + "[parameters]\n",
         "the template uses {{X}} but the sweep file gives no values for it"},
        {"parameter the template lacks", base + "[parameters]\nX = [1]\nY = [2]\n",
         "parameter Y never appears in the template"},
        {"no base seed", "template = \"t.txt\"\n[parameters]\nX = [1]\n", "base_seed = N is missing"},
        {"log range through zero", base + "[parameters]\nX = { log = [0, 1], count = 3 }\n",
         "a logarithmic range needs positive end points"},
        {"repeated value", base + "[parameters]\nX = [0.5, 0.50]\n", "parameter X repeats a value"},
        {"missing template", "template = \"none.txt\"\nbase_seed = 1\n", "cannot read the template"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        testsupport::ScopedWorkDir dir;
        testsupport::writeFile(dir.path() / "t.txt", "X = {{X}}\n");
        testsupport::writeFile(dir.path() / "s.toml", row.sweep);
        ToolResult planned = sweepTool(dir.path(), "plan " + inQuotes(dir.path() / "s.toml"));
        EXPECT_EQ(planned.exitCode, USAGE_ERROR);
        EXPECT_NE(planned.err.find(row.message), std::string::npos) << planned.err;
        EXPECT_FALSE(fs::exists(dir.path() / "s" / "manifest.tsv"));
    }

    // A folder planned with one base seed refuses a plan with another: its
    // runs would no longer match their seeds.
    testsupport::ScopedWorkDir dir;
    // The same folder, planned again with a different base seed, is refused with USAGE_ERROR.
    const fs::path sweep = planSweep(dir.path());
    testsupport::writeFile(dir.path() / "gene-loss.toml", sweepWith("base_seed = 2024", "base_seed = 7"));
    ToolResult planned = sweepTool(dir.path(), "plan " + inQuotes(dir.path() / "gene-loss.toml"));
    EXPECT_EQ(planned.exitCode, USAGE_ERROR);
    EXPECT_NE(planned.err.find("was planned with another base_seed"), std::string::npos)
        << planned.err;
}

TEST(SweepToolTest, LocalEngineResumesAfterAKilledRunAndItsTableDrawsAsBands) {
    testsupport::ScopedWorkDir dir;
    const fs::path sweep = planSweep(dir.path());
    const std::vector<ManifestRow> manifest = readManifest(sweep);
    ASSERT_EQ(manifest.size(), 6u);

    // Two jobs at once, so another run may be under way while one is killed. Output is redirected
    // to a file, because the engine runs in the background.
    Background engine(inQuotes(TOOLS + "microevo-sweep") + " run " + inQuotes(sweep) +
                      " --engine local --jobs 2" + withMicroevo() + " >" +
                      inQuotes(dir.path() / "first.out") + " 2>&1");
    ASSERT_TRUE(engine.started());
    const std::string killed = killOneRun(sweep, engine);
    ASSERT_FALSE(killed.empty()) << "no run was caught running";
    // One killed run makes the whole engine end with NOT_ALL_DONE. The run's status, 137, is 128
    // plus SIGKILL.
    EXPECT_EQ(engine.wait(), NOT_ALL_DONE) << testsupport::readFile(dir.path() / "first.out");
    EXPECT_EQ(exitStatusOf(sweep, killed), "137\n");

    ToolResult shown = sweepTool(dir.path(), "status " + inQuotes(sweep));
    EXPECT_EQ(shown.exitCode, NOT_ALL_DONE);
    std::vector<std::string> lines = linesOf(shown.out);
    ASSERT_EQ(lines.size(), 3u) << shown.out;
    // Five done, one failed. The failed line names the run and the signal that stopped it.
    EXPECT_EQ(lines[0], "6 runs: 5 done, 1 failed, 0 running, 0 missing");
    EXPECT_EQ(lines[1], "failed:");
    EXPECT_EQ(lines[2].rfind("  " + killed + "  replicate ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("exit 137 (stopped by SIGKILL)"), std::string::npos) << lines[2];

    // Resumed: only the killed run runs again.
    const auto finished = finishedRuns(sweep);
    ASSERT_EQ(finished.size(), 5u);
    ToolResult resumed = sweepTool(dir.path(), "run " + inQuotes(sweep) + withMicroevo());
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_NE(resumed.out.find("6 runs: 6 done, 0 failed, 0 running, 0 missing"),
              std::string::npos)
        << resumed.out;
    // Each engine run leaves one joblog. They are sorted by name, and the second is taken as the
    // log of the resumed sweep.
    std::vector<fs::path> joblogs;
    for (const auto& entry : fs::directory_iterator(sweep / "logs"))
        if (entry.path().extension() == ".joblog") joblogs.push_back(entry.path());
    std::sort(joblogs.begin(), joblogs.end());
    ASSERT_EQ(joblogs.size(), 2u);
    const std::vector<std::string> jobs = linesOf(testsupport::readFile(joblogs[1]));
    // A header line plus exactly one job: only the killed run was started again.
    ASSERT_EQ(jobs.size(), 2u) << "GNU parallel's log of the resumed sweep:\n"
                               << testsupport::readFile(joblogs[1]);
    EXPECT_EQ(jobs[1].substr(jobs[1].size() - killed.size()), killed);
    // Unchanged write times of run-info.json show that no finished run ran again.
    for (const auto& [run, written] : finished)
        EXPECT_EQ(fs::last_write_time(sweep / "runs" / run / "run-info.json"), written)
            << "finished run " << run << " ran again";
    // A third run with nothing left to do only reports that all runs are done, and exits with 0.
    ToolResult again = sweepTool(dir.path(), "run " + inQuotes(sweep) + withMicroevo());
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "all 6 runs of " + sweep.string() + " are done\n");

    // Every run ran with its own seed, and the seeds make the replicates differ.
    std::set<std::string> outcomes;
    // Each run-info.json carries its manifest seed and model 2. The three replicates at 0.5 must
    // not all give the same popSize.txt, so the seeds take effect.
    for (const ManifestRow& row : manifest) {
        const auto info =
            nlohmann::json::parse(testsupport::readFile(sweep / row.folder / "run-info.json"));
        EXPECT_EQ(std::to_string(info.at("seed").get<long long>()), row.seed);
        EXPECT_EQ(info.at("model").get<int>(), 2);
        if (row.geneLoss == "0.5")
            outcomes.insert(testsupport::readFile(sweep / row.folder / "popSize.txt"));
    }
    EXPECT_GT(outcomes.size(), 1u) << "the three replicates of one value ran identically";

    // --no-parquet limits collect to the CSV table, whose path it prints.
    ToolResult collected = sweepTool(dir.path(), "collect " + inQuotes(sweep) + " --no-parquet");
    ASSERT_EQ(collected.exitCode, 0) << collected.err;
    EXPECT_EQ(collected.out, (sweep / "collected.csv").string() + "\n");
    ASSERT_NO_FATAL_FAILURE(checkCollectedTable(sweep, manifest));

    // Given a sweep folder, the plot tool draws replicate bands. Every printed path must be a PNG
    // file, and an unknown series is refused with USAGE_ERROR.
    ToolResult drawn = runShell(dir.path(), inQuotes(TOOLS + "microevo-plot") + " " + inQuotes(sweep));
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    const std::vector<std::string> figures = linesOf(drawn.out);
    for (const char* name : {"bands_P1_host.png", "bands_P2_partner.png", "bands_NS1_N0.png",
                             "bands_all_all_populations.png"})
        EXPECT_NE(std::find(figures.begin(), figures.end(), (sweep / name).string()), figures.end())
            << name << " not in\n" << drawn.out;
    for (const std::string& figure : figures)
        EXPECT_TRUE(isPng(figure)) << figure << " is not a PNG file";
    ToolResult unknown = runShell(dir.path(), inQuotes(TOOLS + "microevo-plot") + " " +
                                                  inQuotes(sweep) + " --series omega");
    EXPECT_EQ(unknown.exitCode, USAGE_ERROR);
    EXPECT_NE(unknown.err.find("no series named \"omega\""), std::string::npos) << unknown.err;
}

// Runs that wrote history.nc alone are collected from it: the table is the
// one their text tables give, row for row.
TEST(SweepToolTest, CollectsRunsThatWroteOnlyHistoryNc) {
    std::map<std::string, std::string> tables;
    for (const std::string form : {"text", "netcdf"}) {
        SCOPED_TRACE(form);
        testsupport::ScopedWorkDir dir;
        // One replicate gives two runs, and the output form is the only other change.
        std::string sweepText = replacedIn(exampleSweep(), "replicates = 3", "replicates = 1");
        sweepText = replacedIn(sweepText, "output = \"text\"", "output = \"" + form + "\"");
        const fs::path sweep = planSweep(dir.path(), sweepText);
        ToolResult ran = sweepTool(dir.path(), "run " + inQuotes(sweep) + " --engine local" +
                                                   withMicroevo());
        ASSERT_EQ(ran.exitCode, 0) << ran.err;
        const std::vector<ManifestRow> manifest = readManifest(sweep);
        ASSERT_EQ(manifest.size(), 2u);
        // A netcdf run writes no text tables, so its table can only come from history.nc.
        EXPECT_EQ(fs::exists(sweep / manifest[0].folder / "popSize.txt"), form == "text");
        ToolResult collected = sweepTool(dir.path(), "collect --no-parquet " + inQuotes(sweep));
        ASSERT_EQ(collected.exitCode, 0) << collected.err;
        if (form == "text") {
            ASSERT_NO_FATAL_FAILURE(checkCollectedTable(sweep, manifest));
        }
        tables[form] = testsupport::readFile(sweep / "collected.csv");
    }
    // The check that the two tables are equal must compare more than a header.
    EXPECT_GT(linesOf(tables["text"]).size(), 100u);
    EXPECT_EQ(tables["netcdf"], tables["text"]);
}

TEST(SweepToolTest, AnAttemptStartsFromTheScriptAndInputsAloneAndADoneRunIsNotRunAgain) {
    testsupport::ScopedWorkDir dir;
    // notes.txt is listed as an input, so planning copies it into every run folder.
    testsupport::writeFile(dir.path() / "notes.txt", "read by the script\n");
    const fs::path sweep = planSweep(
        dir.path(), replacedIn(exampleSweep(), "replicates = 3", "replicates = 1\ninputs = [\"notes.txt\"]"));
    const std::vector<ManifestRow> manifest = readManifest(sweep);
    ASSERT_EQ(manifest.size(), 2u);
    const fs::path run = sweep / manifest[0].folder;
    EXPECT_EQ(testsupport::readFile(run / "notes.txt"), "read by the script\n");
    // What a broken-off attempt left behind.
    testsupport::writeFile(run / "popSize.txt", "1\t\n");
    fs::create_directories(run / "statistics" / "old");

    // exec runs only the listed run. manifest[1] must be left with no exit status.
    const std::string worker = "exec" + withMicroevo() + " " + inQuotes(sweep) + " " + manifest[0].run;
    ToolResult ran = sweepTool(dir.path(), worker);
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(exitStatusOf(sweep, manifest[0].run), "0\n");
    EXPECT_FALSE(fs::exists(run / "statistics" / "old"));
    EXPECT_NE(testsupport::readFile(run / "popSize.txt"), "1\t\n");
    EXPECT_EQ(testsupport::readFile(run / "notes.txt"), "read by the script\n");
    EXPECT_TRUE(fs::exists(run / "alleles.txt"));
    EXPECT_FALSE(fs::exists(run / "running"));

    // A second exec on a run whose status is 0 must leave run-info.json untouched.
    const auto written = fs::last_write_time(run / "run-info.json");
    ASSERT_EQ(sweepTool(dir.path(), worker).exitCode, 0);
    EXPECT_EQ(fs::last_write_time(run / "run-info.json"), written) << "a done run ran again";
    EXPECT_FALSE(fs::exists(sweep / manifest[1].folder / "exit-status"));
}

TEST(SweepToolTest, AWorkerStoppedByATerminationSignalStartsNoFurtherRun) {
    testsupport::ScopedWorkDir dir;
    const fs::path sweep = planSweep(dir.path());
    const std::vector<ManifestRow> manifest = readManifest(sweep);
    ASSERT_EQ(manifest.size(), 6u);

    // The worker a Slurm array task runs, on two runs; SIGTERM, as Slurm sends
    // it before the time limit, while the first one runs.
    Background worker("exec " + inQuotes(TOOLS + "microevo-sweep") + " exec" + withMicroevo() + " " +
                      inQuotes(sweep) + " " + manifest[0].run + " " + manifest[1].run);
    // The run is signalled only once its marker names a child. Then SIGTERM is sure to come while
    // the first run is under way.
    const fs::path marker = sweep / manifest[0].folder / "running";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (testsupport::readFile(marker).find("child=") == std::string::npos && worker.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(worker.running()) << "the first run ended before it could be stopped";
    // The command began with exec, so the shell became the tool, and worker.pid() is the tool
    // itself.
    ASSERT_EQ(kill(worker.pid(), SIGTERM), 0);
    // The worker ends as if killed by SIGTERM. The first run records 143. The second run never
    // started, so it has neither a status nor a running marker.
    EXPECT_EQ(worker.wait(), 128 + SIGTERM);
    const std::string status = exitStatusOf(sweep, manifest[0].run);
    // A run that handles the signal ends with 143 itself; one that does not is
    // ended by it (128 + 15 as well).
    EXPECT_EQ(status, "143\n");
    EXPECT_FALSE(fs::exists(sweep / manifest[1].folder / "exit-status"));
    EXPECT_FALSE(fs::exists(sweep / manifest[1].folder / "running"));
    ToolResult shown = sweepTool(dir.path(), "status " + inQuotes(sweep));
    EXPECT_NE(shown.out.find("6 runs: 0 done, 1 failed, 0 running, 5 missing"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("exit 143 (stopped by SIGTERM)"), std::string::npos) << shown.out;
}

// With checkpoints, as an array task runs its worker: SIGTERM before the time
// limit makes the run under way write its checkpoint and stop with 75, which
// the worker passes on (the job script requeues on it); the next start of the
// worker resumes the run, whose files end as those of a run never stopped.
TEST(SweepToolTest, AWorkerStoppedWithCheckpointsResumesItsRun) {
    // Two identical plans give the same run ids. Folder b runs without a stop and serves as the
    // reference for folder a.
    testsupport::ScopedWorkDir dir;
    // Long enough that the run is still going when the signal comes: 400
    // generations took some 50 ms after the log opened, a window that a busy
    // or fast machine can miss.
    const std::string longer = sweepWith("GENERATIONS = [40]", "GENERATIONS = [2000]");
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    const fs::path stopped = planSweep(dir.path() / "a", longer);
    const fs::path reference = planSweep(dir.path() / "b", longer);
    const std::string run = readManifest(stopped).at(0).run;
    const fs::path folder = stopped / "runs" / run;
    const std::string exec =
        inQuotes(TOOLS + "microevo-sweep") + " exec --checkpoints 0" + withMicroevo() + " ";

    // exec again makes the pid the tool, so SIGTERM reaches it and not the shell.
    Background worker("exec " + exec + inQuotes(stopped) + " " + run);
    // The run listens for the signal once it has opened its log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(folder / "log.txt") && worker.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(worker.running()) << "the run ended before it could be stopped";
    ASSERT_EQ(kill(worker.pid(), SIGTERM), 0);
    // 75 is the stop status after a checkpoint, passed on by the worker. checkpoint.bin must be
    // there for the resume.
    EXPECT_EQ(worker.wait(), 75);
    EXPECT_EQ(exitStatusOf(stopped, run), "75\n");
    ASSERT_TRUE(fs::exists(folder / "checkpoint.bin"));

    // The same exec, started again, must resume from the checkpoint and end with 0.
    ToolResult resumed = runShell(dir.path(), exec + inQuotes(stopped) + " " + run);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(exitStatusOf(stopped, run), "0\n");
    EXPECT_NE(testsupport::readFile(folder / "stdout.txt").find("Iter #"), std::string::npos);
    ToolResult whole = runShell(dir.path(), inQuotes(TOOLS + "microevo-sweep") + " exec" +
                                                withMicroevo() + " " + inQuotes(reference) + " " + run);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::size_t compared = 0;
    // Only files of the reference are compared, so files that exist only in the stopped run are
    // not checked. run-info.json and names beginning with std may differ between attempts.
    for (const auto& entry : fs::recursive_directory_iterator(reference / "runs" / run)) {
        const std::string name = fs::relative(entry.path(), reference / "runs" / run).generic_string();
        if (!entry.is_regular_file() || name == "run-info.json" || name.find("std") == 0) continue;
        EXPECT_EQ(testsupport::readFile(folder / name), testsupport::readFile(entry.path())) << name;
        ++compared;
    }
    EXPECT_GT(compared, 10u);
}

TEST(SweepToolTest, SshEngineHandsTheSharedFolderToGnuParallel) {
    testsupport::ScopedWorkDir dir;
    const fs::path sweep = planSweep(dir.path());
    // --dry-run prints the GNU parallel command without running it. The shared sweep folder is
    // both the working folder and the argument to each job.
    ToolResult shown = sweepTool(dir.path(), "run " + inQuotes(sweep) +
                                                 " --engine ssh --hosts 2/hostA,hostB --dry-run" +
                                                 withMicroevo());
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    for (const std::string& part :
         {std::string("parallel --will-cite --quote --term-seq TERM,60000,KILL,25 --joblog "), std::string(" --sshlogin 2/hostA,hostB "),
          " --workdir " + sweep.string() + " python3 " + TOOLS + "microevo-sweep exec --microevo " +
              MICROEVO_EXE + " " + sweep.string() + " '{}'"})
        EXPECT_NE(shown.out.find(part), std::string::npos) << "\"" << part << "\" not in\n"
                                                           << shown.out;
    // Without --hosts the ssh engine refuses, and before it creates the logs folder.
    ToolResult refused = sweepTool(dir.path(), "run " + inQuotes(sweep) + " --engine ssh" + withMicroevo());
    EXPECT_EQ(refused.exitCode, USAGE_ERROR);
    EXPECT_NE(refused.err.find("--engine ssh needs --hosts"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(sweep / "logs"));
}

TEST(SweepToolTest, SshEngineRunsTheSweepThroughAnSshLogin) {
    // "Another host" is this one, reached through a private ssh server on
    // 127.0.0.1; the sweep folder is shared because it is the same disk.
    testsupport::ScopedWorkDir dir;
    const std::string script = MICROEVO_SOURCE_DIR "/tests/tools/sshd-localhost.sh";
    const fs::path server = dir.path() / "sshd";
    // The destructor stops the server on every way out, including a failed ASSERT or a skip after
    // a partial start.
    struct Stop {
        std::string command;
        ~Stop() { std::system(command.c_str()); }
    } stop{inQuotes(script) + " stop " + inQuotes(server) + " >/dev/null 2>&1"};
    ToolResult started = runShell(dir.path(), inQuotes(script) + " start " + inQuotes(server));
    // 77 marks a machine where the server cannot run, so the test is skipped, not failed.
    if (started.exitCode == CANNOT_RUN_HERE) GTEST_SKIP() << started.err;
    ASSERT_EQ(started.exitCode, 0) << started.err;
    std::string login = testsupport::readFile(server / "ssh-command");
    ASSERT_FALSE(login.empty());
    login.pop_back();  // the line end

    const fs::path sweep = planSweep(dir.path());
    ToolResult ran = sweepTool(dir.path(), "run " + inQuotes(sweep) + " --engine ssh --hosts '2/" +
                                               login + "'" + withMicroevo());
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("6 runs: 6 done, 0 failed, 0 running, 0 missing"), std::string::npos)
        << ran.out;
    // GNU parallel's job log names the host of every run: the ssh login.
    std::vector<fs::path> joblogs;
    for (const auto& entry : fs::directory_iterator(sweep / "logs"))
        if (entry.path().extension() == ".joblog") joblogs.push_back(entry.path());
    ASSERT_EQ(joblogs.size(), 1u);
    const std::vector<std::string> jobs = linesOf(testsupport::readFile(joblogs[0]));
    // A header plus one line per run. Field 1 is the host and field 6 the exit value in GNU
    // parallel's joblog.
    ASSERT_EQ(jobs.size(), 7u);
    for (std::size_t n = 1; n < jobs.size(); ++n) {
        const std::vector<std::string> f = split(jobs[n], '\t');
        ASSERT_GT(f.size(), 6u) << jobs[n];
        EXPECT_EQ(f[1], login);
        EXPECT_EQ(f[6], "0") << jobs[n];
    }
}

TEST(SweepToolTest, CollectsAParquetTableWhereAParquetWriterExists) {
    testsupport::ScopedWorkDir dir;
    const fs::path sweep = planSweep(dir.path(), sweepWith("replicates = 3", "replicates = 1"));
    ASSERT_EQ(sweepTool(dir.path(), "run " + inQuotes(sweep) + withMicroevo()).exitCode, 0);
    ToolResult collected = sweepTool(dir.path(), "collect " + inQuotes(sweep));
    ASSERT_EQ(collected.exitCode, 0) << collected.err;
    EXPECT_TRUE(fs::is_regular_file(sweep / "collected.csv"));
    // collect reports a missing Parquet writer on stderr. It then writes no Parquet file, and the
    // test is skipped.
    if (collected.err.find("Parquet not written") != std::string::npos) {
        EXPECT_FALSE(fs::exists(sweep / "collected.parquet"));
        GTEST_SKIP() << collected.err;
    }
    const std::string parquet = testsupport::readFile(sweep / "collected.parquet");
    ASSERT_GT(parquet.size(), 8u);
    // The file must start and end with the PAR1 marker of the Parquet format.
    EXPECT_EQ(parquet.substr(0, 4), "PAR1");
    EXPECT_EQ(parquet.substr(parquet.size() - 4), "PAR1");
}

TEST(SweepToolTest, SlurmEngineRunsAndResumesTheSweepAsJobArrays) {
    testsupport::ScopedWorkDir dir;
    // The cluster allows arrays of two tasks: three tasks of two runs each
    // need two submissions.
    SlurmCluster cluster(dir.path() / "slurm");
    if (cluster.status() == CANNOT_RUN_HERE) GTEST_SKIP() << cluster.message();
    ASSERT_EQ(cluster.status(), 0) << cluster.message();

    const fs::path sweep = planSweep(dir.path());
    ASSERT_EQ(readManifest(sweep).size(), 6u);
    // --pack 2 puts two runs in each array task, so six runs make three tasks. --throttle 1 lets
    // one task run at a time. As the comment above says, arrays of at most two tasks need two
    // submissions.
    Background engine(inQuotes(TOOLS + "microevo-sweep") + " run " + inQuotes(sweep) +
                      " --engine slurm --pack 2 --throttle 1 --time 10 --signal-lead 30 --wait "
                      "--poll 0.2" +
                      withMicroevo() + " >" + inQuotes(dir.path() / "first.out") + " 2>&1");
    const std::string killed = killOneRun(sweep, engine);
    ASSERT_FALSE(killed.empty()) << "no run was caught running\n"
                                 << testsupport::readFile(dir.path() / "first.out");
    EXPECT_EQ(engine.wait(), NOT_ALL_DONE) << testsupport::readFile(dir.path() / "first.out");
    const std::vector<std::string> said = linesOf(testsupport::readFile(dir.path() / "first.out"));
    ASSERT_FALSE(said.empty());
    // The first line reports the plan: six runs in three array tasks.
    EXPECT_EQ(said[0].rfind("6 runs in 3 array tasks submitted as Slurm jobs ", 0), 0u) << said[0];
    EXPECT_EQ(exitStatusOf(sweep, killed), "137\n");

    std::vector<fs::path> submissions;
    for (const auto& entry : fs::directory_iterator(sweep / "slurm")) submissions.push_back(entry);
    ASSERT_EQ(submissions.size(), 1u);
    const std::string job = testsupport::readFile(submissions[0] / "job.sh");
    // The job script carries the time limit and asks Slurm to send TERM to the batch shell 30
    // seconds before it.
    for (const char* line : {"#SBATCH --signal=B:TERM@30\n", "#SBATCH --time=10\n"})
        EXPECT_NE(job.find(line), std::string::npos) << line << " not in\n" << job;
    EXPECT_EQ(linesOf(testsupport::readFile(submissions[0] / "tasks.txt")).size(), 3u);
    // One jobs.txt line per submission: three tasks in arrays of at most two give two.
    EXPECT_EQ(linesOf(testsupport::readFile(submissions[0] / "jobs.txt")).size(), 2u);

    const auto finished = finishedRuns(sweep);
    ASSERT_EQ(finished.size(), 5u);
    ToolResult resumed = sweepTool(dir.path(), "run " + inQuotes(sweep) +
                                                   " --engine slurm --wait --poll 0.2" + withMicroevo());
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    // The resume submits only the killed run, as one task in a second submission folder.
    EXPECT_NE(resumed.out.find("1 run in 1 array task submitted as Slurm job "), std::string::npos)
        << resumed.out;
    EXPECT_NE(resumed.out.find("6 runs: 6 done, 0 failed, 0 running, 0 missing"), std::string::npos)
        << resumed.out;
    submissions.clear();
    for (const auto& entry : fs::directory_iterator(sweep / "slurm")) submissions.push_back(entry);
    std::sort(submissions.begin(), submissions.end());
    ASSERT_EQ(submissions.size(), 2u);
    // The second submission, by sorted name, holds only the killed run.
    EXPECT_EQ(testsupport::readFile(submissions[1] / "tasks.txt"), killed + "\n");
    for (const auto& [run, written] : finished)
        EXPECT_EQ(fs::last_write_time(sweep / "runs" / run / "run-info.json"), written)
            << "finished run " << run << " ran again";
}

// SIGTERM to an array task's batch shell, as Slurm's --signal=B:TERM sends it
// before the time limit: the run writes its checkpoint and stops with 75, the
// task requeues itself, and its second start resumes the run to the files of a
// run never stopped.
TEST(SweepToolTest, SlurmTaskStoppedBeforeItsTimeLimitRequeuesAndResumes) {
    testsupport::ScopedWorkDir dir;
    SlurmCluster cluster(dir.path() / "slurm");
    if (cluster.status() == CANNOT_RUN_HERE) GTEST_SKIP() << cluster.message();
    ASSERT_EQ(cluster.status(), 0) << cluster.message();

    // One run of 1500 generations is long enough to still be going when the signal comes.
    const std::string one = replacedIn(
        sweepWith("GENERATIONS = [40]", "GENERATIONS = [1500]"), "replicates = 3", "replicates = 1");
    const std::string single = replacedIn(one, "[0.02, 0.5]", "[0.02]");
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    const fs::path sweep = planSweep(dir.path() / "a", single);
    const fs::path reference = planSweep(dir.path() / "b", single);
    const std::vector<ManifestRow> manifest = readManifest(sweep);
    ASSERT_EQ(manifest.size(), 1u);
    const std::string run = manifest[0].run;
    const fs::path folder = sweep / "runs" / run;

    Background engine(inQuotes(TOOLS + "microevo-sweep") + " run " + inQuotes(sweep) +
                      " --engine slurm --time 10 --wait --poll 0.2" + withMicroevo() + " >" +
                      inQuotes(dir.path() / "engine.out") + " 2>&1");
    // One deadline covers both waiting loops.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::vector<fs::path> submissions;
    while (std::chrono::steady_clock::now() < deadline && engine.running() &&
           !fs::exists(folder / "log.txt"))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const auto& entry : fs::directory_iterator(sweep / "slurm")) submissions.push_back(entry);
    ASSERT_EQ(submissions.size(), 1u);
    const std::string job = linesOf(testsupport::readFile(submissions[0] / "jobs.txt")).at(0);
    ASSERT_TRUE(engine.running()) << testsupport::readFile(dir.path() / "engine.out");
    // --batch sends the signal to the batch shell only, as --signal=B:TERM would before the time
    // limit.
    ToolResult signalled = runShell(dir.path(), "scancel --batch --signal=TERM " + job);
    ASSERT_EQ(signalled.exitCode, 0) << signalled.err;
    // Slurm holds a requeued job back for two minutes; the test lets it start
    // at once.
    while (engine.running() && std::chrono::steady_clock::now() < deadline) {
        // A requeued job waiting on BeginTime has its start time moved to now, so the test need
        // not wait for Slurm's delay.
        const ToolResult waiting = runShell(dir.path(), "squeue -h -j " + job + " -o %r");
        if (waiting.out.find("BeginTime") != std::string::npos)
            runShell(dir.path(), "scontrol update JobId=" + job + " StartTime=now");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(engine.wait(), 0) << testsupport::readFile(dir.path() / "engine.out");
    EXPECT_EQ(exitStatusOf(sweep, run), "0\n");
    // The first attempt stopped with the checkpoint's status; the second went on from it.
    const std::string said = testsupport::readFile(folder / "stderr.txt");
    // stderr.txt shows that the first attempt wrote a checkpoint. The final status is 0, so the
    // second attempt resumed from it.
    EXPECT_NE(said.find("checkpoint \"checkpoint.bin\" written"), std::string::npos) << said;

    ToolResult whole = runShell(dir.path(), inQuotes(TOOLS + "microevo-sweep") + " exec" +
                                                withMicroevo() + " " + inQuotes(reference) + " " + run);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(reference / "runs" / run)) {
        const std::string name = fs::relative(entry.path(), reference / "runs" / run).generic_string();
        // As in the checkpoint test with the local worker: every file of the reference except
        // run-info.json and the std files must match byte for byte.
        if (!entry.is_regular_file() || name == "run-info.json" || name.find("std") == 0) continue;
        EXPECT_EQ(testsupport::readFile(folder / name), testsupport::readFile(entry.path())) << name;
        ++compared;
    }
    EXPECT_GT(compared, 10u);
}
