// Every bundled example script runs cleanly in both population models.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// One run: an example script, and the population model 1 or 2 passed as its second argument.
struct Case {
    fs::path script;
    int model;
};

// Pairs every .txt file of the examples folder with models 1 and 2, sorted by path and then model.
// directory_iterator gives no fixed order, so the sort keeps the test list the same on every
// machine.
std::vector<Case> cases() {
    std::vector<Case> found;
    for (const auto& entry : fs::directory_iterator(fs::path(MICROEVO_SOURCE_DIR) / "examples"))
        if (entry.path().extension() == ".txt")
            for (int model : {1, 2}) found.push_back({entry.path(), model});
    std::sort(found.begin(), found.end(), [](const Case& a, const Case& b) {
        return std::tie(a.script, a.model) < std::tie(b.script, b.model);
    });
    return found;
}

}  // namespace

class ExamplesTest : public ::testing::TestWithParam<Case> {};

// The script is copied into a fresh working directory, so the run's files land there and are read
// by relative paths.
TEST_P(ExamplesTest, RunsCleanly) {
    const Case& example = GetParam();
    testsupport::ScopedWorkDir dir;
    fs::copy(example.script, dir.path() / example.script.filename());
    auto run = testsupport::runMicroevo(
        dir.path(), example.script.filename().string() + " " + std::to_string(example.model));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string log = testsupport::readFile("log.txt");
    for (const char* bad : {"Oops!", "Script error", "Error at line", "not available",
                            "Wrong", "Bad ", "Can't", "No such"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << " in\n" << log;
    EXPECT_TRUE(fs::exists("popSize.txt"));
    EXPECT_FALSE(testsupport::readFile("popSize.txt").empty());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplesTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names allow only letters, digits and underscores, so any other
                             // character becomes "_": "a-b.txt" with model 2 gives a_b_model2.
                             std::string name = info.param.script.stem().string() + "_model" +
                                                std::to_string(info.param.model);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
