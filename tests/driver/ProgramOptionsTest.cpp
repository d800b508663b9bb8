// Command-line options, provenance, the end-of-run summary and seeded runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "environment/CellExecutor.h"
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
    // Whole numbers are decimal digits within their range: a sign, an
    // exponent, a base prefix or a value beyond the range is refused, never
    // wrapped or saturated.
    const struct {
        const char* args;
        const char* message;
    } wholeNumbers[] = {
        {"--seed -1 s.txt", "--seed -1 is not a whole number from 0 to 18446744073709551615"},
        {"--threads 0 s.txt", "--threads 0 is not a whole number from 1 to 4096"},
        {"--threads 4097 s.txt", "--threads 4097 is not a whole number from 1 to 4096"},
        {"--threads abc s.txt", "--threads abc is not a whole number from 1 to 4096"},
        {"--checkpoint-every -1 s.txt",
         "--checkpoint-every -1 is not a whole number from 1 to 18446744073709551615"},
        {"--checkpoint-every 99999999999999999999 s.txt",
         "--checkpoint-every 99999999999999999999 is not a whole number"},
        {"--checkpoint-every 0x10 s.txt", "--checkpoint-every 0x10 is not a whole number"},
    };
    for (const auto& row : wholeNumbers) {
        auto run = runMicroevo(dir.path(), row.args);
        EXPECT_EQ(run.exitCode, 2) << row.args;
        EXPECT_EQ(run.err.rfind(std::string("microevo: ") + row.message, 0), 0u) << run.err;
        EXPECT_EQ(run.err.substr(run.err.find('\n')), "\nTry 'microevo --help'.\n") << run.err;
    }
    EXPECT_FALSE(fs::exists("log.txt"));
}

TEST(ProgramOptionsTest, OptionsAfterTheScriptAreNotOptions) {
    ScopedWorkDir dir;
    writeFile("s.txt", "declare\nPOPULATION = 1\nend declare\n");
    // "--seed" in the model's place is read as a model number: 0, which is
    // no model, so the run fails (it once ended with status 0).
    auto run = runMicroevo(dir.path(), "s.txt --seed");
    EXPECT_EQ(run.exitCode, 1);
    auto info = nlohmann::json::parse(readFile("run-info.json"));
    EXPECT_EQ(info["model"], 0);
    EXPECT_EQ(info["seed"], "clock");
    fs::remove("run-info.json");
    fs::remove("log.txt");

    // A word after the model would be dropped, a seed among them: refused
    // before anything is written.
    for (const char* args : {"s.txt --seed 5", "s.txt 2 --seed 5", "s.txt 1 extra"}) {
        auto refused = runMicroevo(dir.path(), args);
        EXPECT_EQ(refused.exitCode, 2) << args;
        EXPECT_NE(refused.err.find("unexpected argument"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("options go before the script name"), std::string::npos);
        EXPECT_FALSE(fs::exists("log.txt")) << args;
        EXPECT_FALSE(fs::exists("run-info.json")) << args;
    }
    EXPECT_NE(runMicroevo(dir.path(), "s.txt 2 --seed 5").err.find("\"--seed\""),
              std::string::npos);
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

namespace {

// Eight cells in a row exchanging two populations and an infecting phage,
// with random mutation, transfer and gene loss: in model 1 the cells keep
// receiving allele combinations their neighbours made, so records are
// appended while the neighbours read theirs.
const char* const EXCHANGING_CELLS = R"(declare
DIMENSION = 1D: 8
VOLUME = 0.08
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
SIZE = 3e9
INCREASER = LIEBIG
GENE_N = 1; allele_values = 0.5, 1.0, 1.5; allele_concentrations = 0.2, 0.5, 0.3
GENE_N = 2; allele_values = 1.0
GENE_S = 1; allele_values = 1.0
GENE_P = 1; allele_values = 0.5
end pop
POPULATION = 2
SIZE = 1e9
INCREASER = NORVA
GENE_N = 2; allele_values = 0.8, 1.2
GENE_S = 1; allele_values = 1.0, 2.0
GENE_I = 1; allele_values = 1
end pop
PHAGE = 3
SIZE = 1e9
GENE_V = 1; allele_values = 1.0, 2.0
end phage
end declare
S_ITERATE = 150
)";

}  // namespace

// The same seed gives the same files, run after run and on any number of
// threads (more than the machine has cores too), in both population models;
// the error stream says the same too.
TEST(ProgramOptionsTest, TheSameSeedGivesIdenticalFilesOnAnyNumberOfThreads) {
    ScopedWorkDir dir;
    const std::string example =
        readFile(fs::path(MICROEVO_SOURCE_DIR) / "examples" / "alleles-model2.txt");
    const struct {
        const char* name;
        std::string script;
        const char* seed;
        const char* model;
    } cases[] = {
        {"example", example, "12345", "1"},
        {"example", example, "12345", "2"},
        {"exchanging", EXCHANGING_CELLS, "1", "1"},
        {"exchanging", EXCHANGING_CELLS, "3", "1"},
        {"exchanging", EXCHANGING_CELLS, "1", "2"},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.name) + ", seed " + c.seed + ", model " + c.model;
        constexpr int RUNS = 4;
        std::map<std::string, std::string> outputs[RUNS];
        std::string errors[RUNS];
        const std::string threads[RUNS] = {"1", "1", "2",
                                           std::to_string(CellExecutor::availableCores() + 1)};
        for (int runIndex = 0; runIndex < RUNS; ++runIndex) {
            fs::path folder = dir.path() / (std::string(c.name) + "-" + c.seed + "-model" +
                                            c.model + "-run" + std::to_string(runIndex));
            fs::create_directories(folder);
            writeFile(folder / "script.txt", c.script);
            // Both history forms: history.nc too is the same file.
            auto run = runMicroevo(folder, std::string("--seed ") + c.seed + " --threads " +
                                               threads[runIndex] +
                                               " --output text,netcdf script.txt " + c.model);
            ASSERT_EQ(run.exitCode, 0) << label << "\n" << run.err;
            errors[runIndex] = run.err;
            outputs[runIndex] = filesBelow(folder);
            outputs[runIndex].erase("run-info.json");
        }
        for (int runIndex = 1; runIndex < RUNS; ++runIndex) {
            EXPECT_EQ(errors[0], errors[runIndex]) << label << ", threads " << threads[runIndex];
            ASSERT_EQ(outputs[0].size(), outputs[runIndex].size()) << label;
            for (const auto& [name, text] : outputs[0])
                EXPECT_EQ(text, outputs[runIndex][name])
                    << name << ", " << label << ", threads " << threads[runIndex];
        }
        // The runs did draw random events.
        EXPECT_NE(outputs[0]["events.txt"].find("Mutation"), std::string::npos) << label;
        EXPECT_GT(outputs[0]["history.nc"].size(), 1000u) << label;
    }
}
