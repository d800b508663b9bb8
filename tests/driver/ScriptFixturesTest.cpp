// Runs every script fixture under tests/scripts: a folder holding script.txt
// (plus any input files it reads), an optional file "args" with the
// arguments after the script name (for example the population model), an
// optional file "exit" with the expected exit status, and a folder "expected"
// whose files must equal the run's files of the same relative path exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

std::vector<fs::path> fixtures() {
    std::vector<fs::path> found;
    fs::path root = fs::path(MICROEVO_SOURCE_DIR) / "tests" / "scripts";
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename() == "script.txt")
            found.push_back(entry.path().parent_path());
    std::sort(found.begin(), found.end());
    return found;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

class ScriptFixturesTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(ScriptFixturesTest, OutputsMatch) {
    const fs::path fixture = GetParam();
    testsupport::ScopedWorkDir dir;
    for (const auto& entry : fs::directory_iterator(fixture)) {
        std::string name = entry.path().filename().string();
        if (name == "expected" || name == "args" || name == "exit" || name == "README.md")
            continue;
        fs::copy(entry.path(), dir.path() / name, fs::copy_options::recursive);
    }
    std::string args = fs::exists(fixture / "args") ? trimmed(readFile(fixture / "args")) : "";
    int expectedExit =
        fs::exists(fixture / "exit") ? std::stoi(trimmed(readFile(fixture / "exit"))) : 0;

    auto run = testsupport::runMicroevo(dir.path(), "script.txt " + args);
    EXPECT_EQ(run.exitCode, expectedExit) << run.err;

    const fs::path expected = fixture / "expected";
    ASSERT_TRUE(fs::exists(expected)) << fixture;
    for (const auto& entry : fs::recursive_directory_iterator(expected)) {
        if (!entry.is_regular_file()) continue;
        fs::path relative = fs::relative(entry.path(), expected);
        ASSERT_TRUE(fs::exists(dir.path() / relative)) << relative;
        EXPECT_EQ(readFile(dir.path() / relative), readFile(entry.path())) << relative;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScriptFixturesTest, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                             std::string name =
                                 fs::relative(info.param, fs::path(MICROEVO_SOURCE_DIR) / "tests" /
                                                              "scripts")
                                     .string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
