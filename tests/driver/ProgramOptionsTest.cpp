// Command-line options, provenance, the end-of-run summary and seeded runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "microevo/Version.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::runMicroevo;
using testsupport::ScopedWorkDir;
using testsupport::writeFile;

using testsupport::filesBelow;

TEST(ProgramOptionsTest, HelpVersionAndUnknownOptions) {
    ScopedWorkDir dir;
    auto version = runMicroevo(dir.path(), "--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("microevo ") + MICROEVO_VERSION + "\n");

    auto help = runMicroevo(dir.path(), "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: microevo [options] [script [model]]"), std::string::npos);
    EXPECT_NE(help.out.find("docs/script-language.md"), std::string::npos);
    EXPECT_NE(help.out.find("--output FORMS"), std::string::npos);
    EXPECT_NE(help.out.find("from 0 to\n                   18446744073709551615"), std::string::npos);

    for (const char* bad : {"--bogus", "--seed", "--seed x", "-x script.txt", "--output",
                            "--output text,csv", "--seed -1", "--seed 18446744073709551616",
                            "--seed 1e3"}) {
        auto run = runMicroevo(dir.path(), bad);
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_NE(run.err.find("Try 'microevo --help'."), std::string::npos) << bad;
        EXPECT_TRUE(run.out.empty()) << bad;
    }
    EXPECT_FALSE(fs::exists("log.txt"));
}

TEST(ProgramOptionsTest, OptionsAfterTheScriptKeepTheirOldMeaning) {
    ScopedWorkDir dir;
    writeFile("s.txt", "declare\nPOPULATION = 1\nend declare\n");
    // "--seed" in the model's place is read as a model number: 0, which is
    // no model, so the run fails (it once ended with status 0).
    auto run = runMicroevo(dir.path(), "s.txt --seed 5");
    EXPECT_EQ(run.exitCode, 1);
    auto info = nlohmann::json::parse(readFile("run-info.json"));
    EXPECT_EQ(info["model"], 0);
    EXPECT_EQ(info["seed"], "clock");
}

TEST(ProgramOptionsTest, ProvenanceAndSummary) {
    ScopedWorkDir dir;
    writeFile("s.txt", "declare\nPOPULATION = 1\nVOLUME = 0\nend declare\nITERATE = 1\n");
    auto run = runMicroevo(dir.path(), "--seed 7 --progress s.txt 2");
    EXPECT_EQ(run.exitCode, 0);
    // Not a terminal: no progress line anywhere.
    EXPECT_EQ(run.out.find("generation 1 of"), std::string::npos);
    EXPECT_EQ(run.err,
              "microevo: log.txt holds 2 warnings or errors; the first: Can't initialize "
              "population while Substrates Set is undefined.\n");
    auto info = nlohmann::json::parse(readFile("run-info.json"));
    EXPECT_EQ(info["version"], MICROEVO_VERSION);
    EXPECT_EQ(info["seed"], 7);
    EXPECT_EQ(info["model"], 2);
    EXPECT_EQ(info["script"], "s.txt");
    EXPECT_EQ(info["exit_status"], 0);
    // SHA-1 of the script's bytes, worked out with sha1sum.
    EXPECT_EQ(info["script_sha1"], "191e2c6ad0548ad99648349474481ab0f9a6eeaf");
    EXPECT_EQ(info["arguments"].size(), 6u);
}

// The same seed gives the same files, run after run and on any number of
// threads, in both population models.
TEST(ProgramOptionsTest, TheSameSeedGivesIdenticalFilesOnAnyNumberOfThreads) {
    ScopedWorkDir dir;
    fs::path example = fs::path(MICROEVO_SOURCE_DIR) / "examples" / "alleles-model2.txt";
    for (const char* model : {"1", "2"}) {
        std::map<std::string, std::string> outputs[3];
        const char* threads[3] = {"1", "1", "2"};
        for (int runIndex = 0; runIndex < 3; ++runIndex) {
            fs::path folder =
                dir.path() / (std::string("model") + model + "-run" + std::to_string(runIndex));
            fs::create_directories(folder);
            fs::copy(example, folder / "script.txt");
            auto run = runMicroevo(folder, std::string("--seed 12345 --threads ") +
                                               threads[runIndex] + " script.txt " + model);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            outputs[runIndex] = filesBelow(folder);
            outputs[runIndex].erase("run-info.json");
        }
        for (int runIndex = 1; runIndex < 3; ++runIndex) {
            ASSERT_EQ(outputs[0].size(), outputs[runIndex].size()) << "model " << model;
            for (const auto& [name, text] : outputs[0])
                EXPECT_EQ(text, outputs[runIndex][name])
                    << name << ", model " << model << ", threads " << threads[runIndex];
        }
        // The runs did draw random events.
        EXPECT_NE(outputs[0]["events.txt"].find("Mutation"), std::string::npos) << model;
    }
}
