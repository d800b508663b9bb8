// Every output byte of the benchmark workloads, run briefly on small
// lattices, against reviewed files, on one thread and on several. Speed work must leave these unchanged;
// regenerate them (MICROEVO_UPDATE_EXPECTED=1) only for a change of output
// that the commit explains.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WorkloadScript.h"
#include "driver/Settings.h"

namespace fs = std::filesystem;

namespace {

struct WorkloadCase {
    const char* name;    // expected file: tests/workloads/expected/<name>.txt
    const char* script;  // in bench/workloads
    int model;
    std::array<std::uint64_t, 3> cells;
    std::uint64_t generations;
    bool digestOnly;  // large outputs: one line per file with its size and hash
};

const WorkloadCase CASES[] = {
    {"W1-4x4-model2", "W1.txt", 2, {4, 4, 1}, 6, false},
    {"W2-3x3-model1", "W1.txt", 1, {3, 3, 1}, 5, false},
    {"W3-3x3x3-model2", "W3.txt", 2, {3, 3, 3}, 4, false},
    {"W4-model2", "W4.txt", 2, {1, 1, 1}, 30, false},
    {"W5-4x4-model2", "W5.txt", 2, {4, 4, 1}, 6, false},
    // More than 100 cells: written out every 100 generations, three times here.
    {"W5-11x11-model2-digest", "W5.txt", 2, {11, 11, 1}, 205, true},
    // Flat lattices with rows of dozens of cells, cut into several parts on
    // more than one thread: flow and diffusion in both models, dispersal and
    // chemotaxis.
    {"W1-3x40-model2-digest", "W1.txt", 2, {3, 40, 1}, 5, true},
    {"W2-3x40-model1-digest", "W1.txt", 1, {3, 40, 1}, 4, true},
    {"W3-4x36x1-model2-digest", "W3.txt", 2, {4, 36, 1}, 4, true},
};

void PrintTo(const WorkloadCase& c, std::ostream* out) { *out << c.name; }

std::vector<fs::path> filesUnder(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root));
    std::sort(files.begin(), files.end());
    return files;
}

/// FNV-1a, 64 bits.
std::uint64_t hashOf(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
}

std::string dumpOf(const fs::path& root, bool digestOnly) {
    std::ostringstream dump;
    for (const fs::path& file : filesUnder(root)) {
        const std::string text = testsupport::readFile(root / file);
        if (digestOnly) {
            dump << file.generic_string() << "\t" << text.size() << "\t" << std::hex
                 << hashOf(text) << std::dec << "\n";
        } else {
            dump << "==> " << file.generic_string() << " <==\n" << text;
        }
    }
    return dump.str();
}

class WorkloadOutput : public ::testing::TestWithParam<WorkloadCase> {};

TEST_P(WorkloadOutput, EveryFileMatchesTheReviewedOutput) {
    const WorkloadCase& c = GetParam();
    testsupport::SettingsGuard settings;
    Settings::POP_MODEL_TYPE = c.model;
    const fs::path source = fs::path(MICROEVO_SOURCE_DIR);
    const std::string script = workload::variantOf(
        workload::readText((source / "bench/workloads" / c.script).string()),
        {c.cells, c.generations});

    // One thread gives the reviewed output; more threads must give the same.
    auto run = [&](unsigned threads) {
        testsupport::ScopedWorkDir dir;
        testsupport::CaptureStream out(std::cout);
        testsupport::runScriptText(script, threads);
        return dumpOf(dir.path(), c.digestOnly);
    };
    const std::string dump = run(1);
    ASSERT_FALSE(dump.empty());
    for (unsigned threads : {2u, 3u})
        EXPECT_TRUE(run(threads) == dump) << c.name << ": the output on " << threads
                                          << " threads differs from the output on one";

    const fs::path expected = source / "tests/workloads/expected" / (std::string(c.name) + ".txt");
    if (std::getenv("MICROEVO_UPDATE_EXPECTED") != nullptr) {
        testsupport::writeFile(expected, dump);
        GTEST_SKIP() << "rewrote " << expected;
    }
    ASSERT_TRUE(fs::exists(expected)) << expected;
    const std::string reviewed = testsupport::readFile(expected);
    if (dump == reviewed) return;
    // Name the first file and line that differ rather than printing megabytes.
    std::istringstream got(dump), want(reviewed);
    std::string gotLine, wantLine, file;
    for (std::size_t line = 1;; ++line) {
        const bool moreGot = static_cast<bool>(std::getline(got, gotLine));
        const bool moreWant = static_cast<bool>(std::getline(want, wantLine));
        if (moreWant && wantLine.rfind("==> ", 0) == 0) file = wantLine;
        if (!moreGot && !moreWant) break;
        if (!moreGot || !moreWant || gotLine != wantLine) {
            FAIL() << c.name << ": output differs at dump line " << line << " (in " << file
                   << ")\n  expected: " << (moreWant ? wantLine : "<end>")
                   << "\n  actual:   " << (moreGot ? gotLine : "<end>");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, WorkloadOutput, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<WorkloadCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
