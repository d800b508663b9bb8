#include "strategies/InOutBreedingIncreaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "strategies/GrowthContext.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const std::string HEADER = "h1\nh2\nh3\nh4\nh5\nh6\nh7\nh8\nh9\nh10\n";
// Fields: phaseStart, peakHeight, peakSlope, peakX, peakY, valleySlope,
// valleyX, valleyY, outsideFitness, zoneMargin.
const std::string PHASE_0 = "1   2 0.5 3 3  0 0 0  0.25 0.5\n";
const std::string PHASE_1 = "100 4 0.5 3 3  0 0 0  0.5  0.5\n";
const std::string PHASE_2 = "200 1 0.5 3 3  0 0 0  0.25 0.5\n";
// Range 1 .. 5: centre (3, 3), zone radius (5 - 1)/2 - 0.5 = 1.5.
const std::string RANGE_1_5 = "first line\n10\n20\n30\n1\n5\n";

// deathRate 2^-10 keeps the arithmetic exact.
constexpr float DEATH = 0.0009765625f;

/// Writes the inputs of population `number`; an empty text writes no file.
void writeInputs(unsigned number, const std::string& phases, const std::string& range) {
    if (!phases.empty()) writeFile("fitnessConstructor" + std::to_string(number) + ".txt", phases);
    if (!range.empty()) writeFile("distrParameters" + std::to_string(number) + ".txt", range);
}

/// One allele at landscape point (x, y) of a population of 100 (also the total
/// size) with one N gene on substrate 0 holding 50, flow rate 0.25:
///   A = 50 / 100 / Cns * F,  r = 100 A + 100 - 25 - 100*100*2^-10
/// so with Cns = 1: r = 50 F + 65.234375.
double grow(InOutBreedingIncreaser& strategy, float x, float y, double size = 100) {
    return strategy.increase(size, 1, 2, 0, {0.7f, x, y}, {0, 0, 1}, {50}, {}, DEATH, 0.25f, 100);
}

double expectedGrowth(double fitness) { return 50 * fitness + 65.234375; }

std::vector<std::vector<std::string>> readMap(const fs::path& file) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream text(readFile(file));
    std::string line;
    while (std::getline(text, line)) {
        std::vector<std::string> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> filesStartingWith(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class InOutBreedingIncreaserTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrowthContext::reset();
        GrowthContext::currentCconsNsp = 1.0;
    }
    void TearDown() override { GrowthContext::reset(); }

    testsupport::ScopedWorkDir dir;
};

}  // namespace

TEST_F(InOutBreedingIncreaserTest, PhaseFollowsGrowthRoundsAndEachStartWritesAMap) {
    writeInputs(0, HEADER + PHASE_0 + PHASE_1 + PHASE_2, RANGE_1_5);
    InOutBreedingIncreaser strategy;
    // At the centre the cone gives the phase's peak height: 2, 4, 1.
    const std::vector<std::pair<std::int64_t, double>> rounds = {
        {1, 2}, {99, 2}, {100, 4}, {150, 4}, {199, 4}, {200, 1}, {1000, 1}};
    for (const auto& [round, fitness] : rounds) {
        GrowthContext::growthRounds = round;
        EXPECT_DOUBLE_EQ(grow(strategy, 3, 3), expectedGrowth(fitness)) << "round " << round;
    }
    // Phase 0 on loading (round 1), phases 1 and 2 on their first rounds.
    EXPECT_EQ(filesStartingWith(".", "fitnessView_"),
              (std::vector<std::string>{"fitnessView_0_on_100_generation.txt",
                                        "fitnessView_0_on_1_generation.txt",
                                        "fitnessView_0_on_200_generation.txt"}));
}

TEST_F(InOutBreedingIncreaserTest, MapIsTheLandscapeOnAGridFromOne) {
    writeInputs(0, HEADER + PHASE_0 + PHASE_1, RANGE_1_5);
    InOutBreedingIncreaser strategy;
    GrowthContext::growthRounds = 100;
    grow(strategy, 3, 3);
    // Grid 1.0, 1.2, ... 5.0: 21 points; row = first coordinate. Phase 1:
    //   (3, 3)   centre: 4
    //   (3, 3.4) 4 - 0.4*0.5 = 3.8
    //   (3, 1.6) 4 - 1.4*0.5 = 3.3 (D = 1.96 inside the zone radius^2 2.25)
    //   (3, 1.4) D = 2.56: outside, 0.5;  (1, 1) outside, 0.5
    const auto rows = readMap("fitnessView_0_on_100_generation.txt");
    ASSERT_EQ(rows.size(), 21u);
    for (const auto& row : rows) ASSERT_EQ(row.size(), 21u);
    EXPECT_EQ(rows[10][10], "4");
    EXPECT_EQ(rows[10][12], "3.8");
    EXPECT_EQ(rows[10][3], "3.3");
    EXPECT_EQ(rows[10][2], "0.5");
    EXPECT_EQ(rows[0][0], "0.5");
    // The map written on loading (round 100 here) was then overwritten by the
    // one for phase 1, which starts at 100; its first line ends in a tab.
    EXPECT_EQ(readFile("fitnessView_0_on_100_generation.txt").substr(0, 4), "0.5\t");
}

TEST_F(InOutBreedingIncreaserTest, MapGridSize) {
    // Points 1 + 0.2k up to rangeHigh + 0.0001. Adding 0.2 in single precision
    // would give 250 points for 51 (the sum drifts past 51.0001).
    struct Row {
        std::string name;
        std::string range;
        std::size_t points;
        bool refused = false;
    };
    const std::vector<Row> rows = {
        {"range to 2", "h\n0\n0\n0\n1\n2\n", 6},
        {"range to 51", "h\n0\n0\n0\n1\n51\n", 251},
        {"no range file", "", 0},
        // 2001 points reach 401; 401.2 would need one more: refused with a
        // warning, no file.
        {"range to 401.2", "h\n0\n0\n0\n1\n401.2\n", 0, true},
        {"range to 1e30", "h\n0\n0\n0\n1\n1e30\n", 0, true},
    };
    testsupport::CaptureStream err(std::cerr);
    unsigned number = 0;
    for (const Row& row : rows) {
        ++number;
        GrowthContext::currentPopulation = number;
        writeInputs(number, HEADER + PHASE_0, row.range);
        InOutBreedingIncreaser strategy;
        grow(strategy, 3, 3);
        const std::string file = "fitnessView_" + std::to_string(number) + "_on_1_generation.txt";
        EXPECT_EQ(fs::exists(file), !row.refused) << row.name;
        EXPECT_EQ(err.text().find("Warning! The landscape of population " +
                                  std::to_string(number) + " ") != std::string::npos,
                  row.refused)
            << row.name;
        if (row.refused) continue;
        const auto map = readMap(file);
        ASSERT_EQ(map.size(), row.points) << row.name;
        for (const auto& line : map) ASSERT_EQ(line.size(), row.points) << row.name;
    }
    EXPECT_TRUE(fs::exists("fitnessView_3_on_1_generation.txt"));
    EXPECT_NE(err.text().find("Warning! The landscape of population 4 reaches 401.2; maps of "
                              "more than 2001 x 2001 points are not written\n"),
              std::string::npos);
}

TEST_F(InOutBreedingIncreaserTest, PeakAndZoneMarksRecordTheFirstDetection) {
    writeInputs(0, HEADER + PHASE_0, RANGE_1_5);
    InOutBreedingIncreaser strategy;
    GrowthContext::growthRounds = 5;
    grow(strategy, 3, 3);  // the centre is both peak and high-fitness zone
    GrowthContext::growthRounds = 7;
    grow(strategy, 3, 3);
    EXPECT_EQ(readFile("peak_detected_0.txt"), "peak detected on generation 5");
    EXPECT_EQ(readFile("zone_detected_0.txt"), "zone detected on generation 5");

    // Population 1: (3, 4) is inside the zone (D = 1 < 2.25) with fitness
    // 2 - 0.5 = 1.5 > 0.25 but off the centre; (3, 4.6) is outside (D = 2.56).
    writeInputs(1, HEADER + PHASE_0, RANGE_1_5);
    GrowthContext::currentPopulation = 1;
    InOutBreedingIncreaser other;
    EXPECT_DOUBLE_EQ(grow(other, 3, 4.6f), expectedGrowth(0.25));
    EXPECT_FALSE(fs::exists("zone_detected_1.txt"));
    GrowthContext::growthRounds = 8;
    EXPECT_DOUBLE_EQ(grow(other, 3, 4), expectedGrowth(1.5));
    EXPECT_EQ(readFile("zone_detected_1.txt"), "zone detected on generation 8");
    EXPECT_FALSE(fs::exists("peak_detected_1.txt"));
}

TEST_F(InOutBreedingIncreaserTest, FitnessOfPointsAndGrowth) {
    // Cone of height 2, slope 0.5 at (3, 3); funnel of slope 2 at (2, 3).
    writeInputs(0, HEADER + "1 2 0.5 3 3  2 2 3  0.25 0.5\n", RANGE_1_5);
    InOutBreedingIncreaser strategy;
    struct Row {
        std::string name;
        float x, y;
        double cconsNsp;
        double expected;
    };
    const std::vector<Row> rows = {
        {"centre: cone 2, funnel 1*2", 3, 3, 1, expectedGrowth(2)},
        {"funnel higher: 2 - 0.25 vs 1.5*2", 3.5f, 3, 1, expectedGrowth(3)},
        {"funnel bottom: cone 2 - 0.5", 2, 3, 1, expectedGrowth(1.5)},
        {"outside the zone", 3, 4.6f, 1, expectedGrowth(0.25)},
        {"far outside", 1, 1, 1, expectedGrowth(0.25)},
        // CCONS_NSP 2 halves the supply: r = 25 F + 65.234375.
        {"supply divided by CCONS_NSP", 3, 3, 2, 25 * 2 + 65.234375},
    };
    for (const Row& row : rows) {
        GrowthContext::currentCconsNsp = row.cconsNsp;
        EXPECT_DOUBLE_EQ(grow(strategy, row.x, row.y), row.expected) << row.name;
    }
    GrowthContext::currentCconsNsp = 1;
    // Fewer than two S-gene values: fitness 0, r = 100 (1 - 0.25 - 100 * 2^-10).
    EXPECT_DOUBLE_EQ(strategy.increase(100, 1, 1, 0, {0.7f, 3}, {0, 0}, {50}, {}, DEATH, 0.25f, 100),
                     65.234375);
    EXPECT_EQ(grow(strategy, 3, 3, 9.99), 0.0);
    // 20 organisms at fitness 0 with no flow and no death stay 20; with a
    // flow loss of 0.55 they would be 9, which dies out.
    EXPECT_EQ(strategy.increase(20, 0, 1, 0, {3}, {0}, {}, {}, 0, 0, 20), 20.0);
    EXPECT_EQ(strategy.increase(20, 0, 1, 0, {3}, {0}, {}, {}, 0, 0.55f, 20), 0.0);
}

TEST_F(InOutBreedingIncreaserTest, MissingOrMalformedInputsNeverBreakGrowth) {
    struct Row {
        std::string name;
        std::string phases;
        std::string range;
        std::int64_t round;
        double expected;
    };
    // Point (3, 3). Without phases the fitness is 0 (r = 65.234375); without a
    // range the centre is (0, 0) and the zone radius -0.5, so (3, 3) lies
    // outside and gets the outside fitness.
    const std::vector<Row> rows = {
        {"no input files", "", "", 1, expectedGrowth(0)},
        {"no range file", HEADER + PHASE_0, "", 1, expectedGrowth(0.25)},
        {"header only", HEADER, RANGE_1_5, 1, expectedGrowth(0)},
        {"short header", "a\nb\n1 2 0.5 3 3 0 0 0 0.25 0.5\n", RANGE_1_5, 1, expectedGrowth(0)},
        {"empty files", "\n", "\n", 1, expectedGrowth(0)},
        {"bad token ends the phases", HEADER + PHASE_0 + "100 4 0.5 3 3 0 0 0 0.5 oops\n",
         RANGE_1_5, 150, expectedGrowth(2)},
        {"incomplete last phase", HEADER + PHASE_0 + "100 4 0.5\n", RANGE_1_5, 150,
         expectedGrowth(2)},
        {"overflowing number", HEADER + "1 1e50 0.5 3 3 0 0 0 0.25 0.5\n", RANGE_1_5, 1,
         expectedGrowth(0)},
        {"bad range value", HEADER + PHASE_0, "h\n0\n0\n0\nlow\n5\n", 1, expectedGrowth(0.25)},
        {"short range file", HEADER + PHASE_0, "h\n0\n0\n", 1, expectedGrowth(0.25)},
    };
    unsigned number = 0;
    for (const Row& row : rows) {
        GrowthContext::currentPopulation = ++number;
        GrowthContext::growthRounds = row.round;
        writeInputs(number, row.phases, row.range);
        InOutBreedingIncreaser strategy;
        EXPECT_DOUBLE_EQ(grow(strategy, 3, 3), row.expected) << row.name;
    }
    // No phase, no map: population 1 had no inputs at all.
    EXPECT_FALSE(fs::exists("fitnessView_1_on_1_generation.txt"));
    // The landscape is read once: a later file has no effect.
    GrowthContext::currentPopulation = 1;
    InOutBreedingIncreaser strategy;
    GrowthContext::growthRounds = 1;
    grow(strategy, 3, 3);
    writeInputs(1, HEADER + PHASE_0, RANGE_1_5);
    EXPECT_DOUBLE_EQ(grow(strategy, 3, 3), expectedGrowth(0));
}

TEST_F(InOutBreedingIncreaserTest, OutputsGoToTheFolderNamedInDirName) {
    writeInputs(0, HEADER + PHASE_0, RANGE_1_5);
    writeFile("dirName.txt", "results\r\nignored second line\n");
    InOutBreedingIncreaser strategy;
    grow(strategy, 3, 3);
    EXPECT_EQ(readFile("results/peak_detected_0.txt"), "peak detected on generation 1");
    EXPECT_EQ(readFile("results/zone_detected_0.txt"), "zone detected on generation 1");
    EXPECT_TRUE(fs::exists("results/fitnessView_0_on_1_generation.txt"));
    EXPECT_FALSE(fs::exists("peak_detected_0.txt"));
    EXPECT_FALSE(fs::exists("fitnessView_0_on_1_generation.txt"));
}

// The output folder cannot be made (a file of that name exists): the map and
// both marks are reported with their files and counted, not dropped.
TEST_F(InOutBreedingIncreaserTest, LandscapeFilesThatCannotBeWrittenAreReported) {
    writeInputs(0, HEADER + PHASE_0, RANGE_1_5);
    writeFile("results", "a file, not a folder\n");
    writeFile("dirName.txt", "results\n");
    const std::uint64_t before = InOutBreedingIncreaser::unwrittenFiles();
    InOutBreedingIncreaser strategy;
    testsupport::CaptureStream errors(std::cerr);
    grow(strategy, 3, 3);
    // The map of phase 0 is written on loading and again as its first round
    // begins: two failures, and one for each mark.
    EXPECT_EQ(InOutBreedingIncreaser::unwrittenFiles(), before + 4) << errors.text();
    for (const char* file : {"results//fitnessView_0_on_1_generation.txt",
                             "results//peak_detected_0.txt", "results//zone_detected_0.txt"})
        EXPECT_NE(errors.text().find(std::string("Error: the landscape file ") + file +
                                     " could not be written: Not a directory\n"),
                  std::string::npos)
            << errors.text();
}

TEST_F(InOutBreedingIncreaserTest, TheOutputFolderStaysInsideTheWorkingFolder) {
    struct Row {
        std::string firstLine, folder;
    };
    // Separators and ".." become "_"; a blank first line means the working folder.
    const std::vector<Row> rows = {{"../escape", "___escape"},
                                   {"/abs/out", "_abs_out"},
                                   {"a\\b", "a_b"},
                                   {"", "."}};
    for (const Row& row : rows) {
        testsupport::ScopedWorkDir inner;
        fs::create_directories("work");
        fs::current_path("work");
        writeInputs(0, HEADER + PHASE_0, RANGE_1_5);
        writeFile("dirName.txt", row.firstLine + "\n");
        InOutBreedingIncreaser strategy;
        testsupport::CaptureStream err(std::cerr);
        grow(strategy, 3, 3);
        EXPECT_EQ(readFile(row.folder + "/peak_detected_0.txt"), "peak detected on generation 1")
            << row.firstLine;
        EXPECT_FALSE(fs::exists("../escape")) << row.firstLine;
        if (row.folder != ".") {
            EXPECT_NE(err.text().find("is used as \"" + row.folder + "\""), std::string::npos)
                << err.text();
        }
    }
}
