// The processor: its starting values, the history interval and what
// preparing a run does to the working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "driver/Processor3D.h"
#include "driver/Settings.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScopedWorkDir;
using testsupport::SettingsGuard;
using testsupport::writeFile;

namespace {

// Shortcut that hands the script text to testsupport::runScriptText and returns the Processor3D it
// gives back, so each test reads its results straight off that reference.
Processor3D& run(const std::string& script) { return testsupport::runScriptText(script); }

}  // namespace

class Processor3DTest : public ::testing::Test {
protected:
    // The fixture members live for the whole test body; the tests read and write files by relative
    // paths such as log.txt, so the working folder matters to every check.
    ScopedWorkDir dir;
    SettingsGuard settings;
};

// The expected interval is 10000 divided by the number of cells, in integer division, then held
// between 100 and 1000; for example 5x5 is 25 cells, and 10000 / 25 = 400 lies inside the range.
TEST_F(Processor3DTest, HistoryIntervalIsTenThousandOverTheCellsWithinOneHundredToOneThousand) {
    struct Row {
        std::string dimension;
        std::uint64_t interval;
    };
    const std::vector<Row> rows = {
        {"3D: 10x10x10", 100},  // 10000 / 1000 = 10, raised to 100
        {"3D: 1x1x1", 1000},    // 10000, lowered to 1000
        {"2D: 5x5", 400},       // 10000 / 25
        {"1D: 3", 1000},        // 3333, lowered to 1000
        {"2D: 20x20", 100},     // 25, raised to 100
        {"3D: 3x3x3", 370},     // 10000 / 27 = 370 in integer division
    };
    for (const Row& row : rows) {
        // No "end declare": the lattice is never built, only its sizes count.
        Processor3D& p = run("declare\nDIMENSION = " + row.dimension + "\n");
        // Streaming the dimension text into the failure message names the row that failed.
        EXPECT_EQ(p.historyInterval(), row.interval) << row.dimension;
    }
}

TEST_F(Processor3DTest, AScriptThatSetsNothingRunsWithTheDefaults) {
    Processor3D& p = run("declare\nend declare\nITERATE = 2\n");
    EXPECT_EQ(p.dimensionality, 3);
    EXPECT_EQ(std::vector<int>({p.sizeX, p.sizeY, p.sizeZ}), std::vector<int>({1, 1, 1}));
    EXPECT_EQ(p.flowVector, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    // The last three entries of observedBox follow the lattice sizes, so a 1x1x1 lattice gives 1,
    // 1, 1.
    EXPECT_EQ(p.observedBox, (std::array<std::uint64_t, 6>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(p.diffusionRate, 0.0);
    EXPECT_EQ(p.antiviscosity, 1u);
    const std::vector<float> probabilities = {
        p.mutationProbability, p.hgtProbability,      p.hgtNsProbability, p.hgtSsProbability,
        p.hgtSpProbability,    p.geneLossProbability, p.glNsProbability,  p.glSsProbability,
        p.glSpProbability};
    // Comparing the nine probabilities as one vector shows all of them when any one of them
    // differs.
    EXPECT_EQ(probabilities, std::vector<float>(9, 0.0f));
    EXPECT_EQ(p.nsCount, 0);
    EXPECT_EQ(p.ssCount, 0);
    EXPECT_EQ(p.volume, 0.0f);
    EXPECT_EQ(p.declarationFlags, 0);
    EXPECT_TRUE(p.nsInflow.empty() && p.nsConcentrations.empty() && p.ssConcentrations.empty());
    // 1 at "end declare", plus two generations.
    EXPECT_EQ(p.generation, 3);

    // These Settings values are static, so they are checked after the run: a script that sets
    // nothing must leave each one at its default.
    EXPECT_EQ(Settings::POP_MODEL_TYPE, 1);
    const std::vector<std::pair<const char*, double>> floats = {
        {"LIEBIG_K", Settings::LIEBIG_K},
        {"LIEBIG_C", Settings::LIEBIG_C},
        {"PENALTY_K", Settings::PENALTY_K},
        {"PENALTY_N", Settings::PENALTY_N},
        {"PENALTY_MAX_LEVEL", Settings::PENALTY_MAX_LEVEL},
        {"BETA_MEAN_NS", Settings::BETA_MEAN_NS},
        {"BETA_DISP_NS", Settings::BETA_DISP_NS},
        {"BETA_MEAN_SS", Settings::BETA_MEAN_SS},
        {"BETA_DISP_SS", Settings::BETA_DISP_SS},
        {"BETA_MEAN_SP", Settings::BETA_MEAN_SP},
        {"BETA_DISP_SP", Settings::BETA_DISP_SP},
    };
    // floatDefaults matches floats by index, so both lists must keep the same order; each default
    // is widened from float, so a setting such as 0.8 compares equal only when it holds the
    // float-rounded value.
    const std::vector<float> floatDefaults = {5.0f, 0.8f, 0.37f, 10.0f, 0.3f, 0.0f,
                                              0.1f, 0.5f, 0.2f,  0.5f,  0.2f};
    for (std::size_t n = 0; n < floats.size(); ++n)
        EXPECT_EQ(floats[n].second, static_cast<double>(floatDefaults[n])) << floats[n].first;
    EXPECT_EQ(Settings::PENALTY_MAX_GENES, 30);
    EXPECT_EQ(Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM, 1);
    EXPECT_EQ(Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM, 1);
    const std::vector<double> doubles = {
        Settings::MUT_DENSITY,     Settings::MIN_P_SIZE,      Settings::TARVO_VELDIS_C1,
        Settings::TARVO_VELDIS_C2, Settings::TARVO_VELDIS_C3, Settings::TARVO_VELDIS_C4,
        Settings::TARVO_VELDIS_C5, Settings::TARVO_VELDIS_X0, Settings::TARVO_VELDIS_SIGMA_X};
    EXPECT_EQ(doubles, (std::vector<double>{100000.0, 10.0, 10.0, 100.0, 1.0, 1.0, 21.0, 100.0,
                                            1.0}));
    // An empty log means the run wrote no warning and no error.
    EXPECT_EQ(readFile("log.txt"), "");
}

// Stale files are planted first, so the checks below prove that preparing the run empties or
// removes them.
TEST_F(Processor3DTest, PreparingTheRunStartsTheOutputFilesAfresh) {
    fs::create_directories("statistics/spectra");
    fs::create_directories("statistics/global_spectra");
    writeFile("statistics/spectra/old.txt", "old");
    writeFile("statistics/global_spectra/old.txt", "old");
    writeFile("statistics/1.1.1_popSize.txt", "old");
    writeFile("popSize.txt", "old");
    writeFile("dump.substr.txt", "old");

    // A 2 x 1 x 1 lattice and no generation: every file exists and is empty.
    Processor3D& p = run("declare\nDIMENSION = 3D: 2x1x1\nend declare\n");
    EXPECT_EQ(p.observedBox, (std::array<std::uint64_t, 6>{0, 0, 0, 2, 1, 1}));
    EXPECT_FALSE(fs::exists("statistics/spectra/old.txt"));
    EXPECT_FALSE(fs::exists("statistics/global_spectra/old.txt"));
    // The per-cell tables are named by 1-based X.Y.Z coordinates, so two cells along x give 1.1.1
    // and 2.1.1.
    for (const char* file : {"popSize.txt", "dump.substr.txt", "statistics/1.1.1_popSize.txt",
                             "statistics/1.1.1_dump.substr.txt", "statistics/2.1.1_popSize.txt",
                             "statistics/2.1.1_dump.substr.txt"}) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(readFile(file), "") << file;
    }
}

// The limits a run is held to come from whoever starts it: a script beyond
// them is stopped at the line that asks for more.
TEST_F(Processor3DTest, LimitsStopTheLineThatAsksForMore) {
    const std::string script =
        "declare\nDIMENSION = 1D: 3\nNONSPECIFIC = 1\nSPECIFIC = 1\nVOLUME = 1\n"
        "SUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\nend declare\nITERATE = 4\nITERATE = 2\n";
    struct Row {
        std::uint64_t maxCells, maxGenerations;
        std::string log;
        int generation;
    };
    // Generations count 1 at "end declare", so ITERATE 4 then 2 reaches 7; with a limit of 5 the
    // second ITERATE is refused at 5, and a 3-cell lattice against a limit of 2 stops at 0.
    const std::vector<Row> rows = {
        {3, 6, "", 7},
        {3, 5,
         "Script error at line 9: the run may not go beyond 5 generations: \"ITERATE = 2\"\n", 5},
        {2, 100,
         "Script error at line 1: a lattice of 3 cells does not fit in memory (at most 2 cells): "
         "\"DIMENSION = 1D: 3\"\n",
         0},
    };
    for (const Row& row : rows) {
        // A fresh instance for each row, with the limits set before runScriptText, because the
        // script is checked against them while it runs.
        Processor3D::resetInstanceForTests();
        Processor3D& processor = *Processor3D::getInstance();
        processor.limits.maxCells = row.maxCells;
        processor.limits.maxGenerations = row.maxGenerations;
        processor.runScriptText(script);
        EXPECT_EQ(readFile("log.txt"), row.log) << row.maxCells << " " << row.maxGenerations;
        EXPECT_EQ(processor.generation, row.generation);
        // failed() must agree with whether anything was logged.
        EXPECT_EQ(processor.failed(), !row.log.empty());
    }
}
