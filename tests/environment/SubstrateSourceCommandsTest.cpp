/*
 * Tests the SUB_CYCLE and SUB_WAVE script commands, which parse a `KEY:value;...` argument, add a
 * periodic substrate pattern or a substrate wave to a small lattice and record one event in the
 * history. A refused command prints one message to standard error and adds nothing, while a value
 * that is not a number throws ScriptError instead. Each test builds its own SourceRun, so no
 * lattice, history or command state carries over between tests or table rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LatticeTestSupport.h"
#include "driver/ScriptError.h"
#include "environment/SubstrateSourceCommands.h"
#include "history/History3D.h"

using latticetest::makeLattice;

namespace {

/// A 2 x 1 x 1 lattice in three dimensions with one nonspecific and one
/// specific substrate (both 0), its history and the run at generation 10.
struct SourceRun {
    // Declared first, so it is constructed before the lattice and destroyed after it.
    latticetest::Run run{2};
    std::unique_ptr<Lattice3D> lattice = makeLattice(2, 1, 1, 3, {0.0f}, {0.0f});
    History3D history{2, 1, 1};
    // The state both command functions read; its fields are filled in by the constructor below.
    SubstrateSourceCommands::Run commands;

    // The counts match the lattice, so only N:1 and S:1 name substrates (S:0 and N:2 are refused).
    // Dimensionality 3 makes a two-number location such as (1,1) a wrong dimension.
    SourceRun() {
        commands.lattice = lattice.get();
        commands.history = &history;
        commands.generation = 10;
        commands.nsCount = 1;
        commands.ssCount = 1;
        commands.dimensionality = 3;
    }
    // Counts every kind of source the commands can add, so zero means a command added neither a
    // pattern nor a wave.
    std::size_t sources() const {
        return lattice->nonspecificPatterns().size() + lattice->specificPatterns().size() +
               lattice->nonspecificWaves().size() + lattice->specificWaves().size();
    }
};

}  // namespace

// Issued in generation 10, the source adds 2 to S0 of the first cell in
// generations 10, 11, 12, 20, 21, 22.
TEST(SubstrateSourceCommandsTest, SubCycleAddsPatternAndRecordsEvent) {
    SourceRun run;
    testsupport::CaptureStream err(std::cerr);
    // Items are 1-based: LOCATION (1,1,1) becomes cell (0, 0, 0) and S:1 becomes substrate index
    // 0, as the event text shows.
    SubstrateSourceCommands::subCycle(
        run.commands, "LOCATION:(1,1,1); S:1; CONCENTRATION:2; DURATION:3; PERIOD:7");
    ASSERT_EQ(run.lattice->specificPatterns().size(), 1u);
    const PeriodicSubstratePattern& pattern = run.lattice->specificPatterns()[0];
    EXPECT_EQ(pattern.substrateIndex, 0);
    EXPECT_EQ(pattern.startGeneration, 10);
    ASSERT_EQ(run.history.events().size(), 1u);
    EXPECT_EQ(run.history.events()[0],
              "Iter 10:\tPeriodic Substrate Pattern added: location: (0, 0, 0), substrate S1: "
              "concentration=2, duration=3, period=7");

    // Runs both phases for generations 10 to 22 and notes each generation in which the first
    // cell's S0 rose. With a start of 10, 3 generations on and 7 off, the cycle is 10 long, giving
    // 10, 11, 12 and then 20, 21, 22.
    std::vector<int> adding;
    for (int g = 10; g <= 22; ++g) {
        float before = run.lattice->getCell(0, 0, 0).getSubstrates().specificConcentration(0);
        run.lattice->stepPhase1({0.0f, 0.0f, 0.0f}, 0.0, g);
        run.lattice->stepPhase2({0, 0, 0, 2, 1, 1}, nullptr);
        float after = run.lattice->getCell(0, 0, 0).getSubstrates().specificConcentration(0);
        if (after > before) {
            EXPECT_FLOAT_EQ(after - before, 2.0f) << g;
            adding.push_back(g);
        }
    }
    EXPECT_EQ(adding, (std::vector<int>{10, 11, 12, 20, 21, 22}));
    // The neighbouring cell gains nothing, so the whole rise comes from the pattern in cell (0, 0,
    // 0).
    EXPECT_EQ(run.lattice->getCell(1, 0, 0).getSubstrates().specificConcentration(0), 0.0f);
}

TEST(SubstrateSourceCommandsTest, SubWaveStartsWaveAndRecordsEvent) {
    SourceRun run;
    testsupport::CaptureStream err(std::cerr);
    // START_LOCATION (2,1,1) becomes x = 1, and TYPE:PERIODIC selects the periodic direction.
    SubstrateSourceCommands::subWave(
        run.commands, "START_LOCATION:(2,1,1);N:1;CONCENTRATION:0.5;DURATION:2;TYPE:PERIODIC");
    // Without a TYPE item the wave runs FORWARD, which the event reports as REFLECTED.
    SubstrateSourceCommands::subWave(run.commands,
                                     "START_LOCATION:(1,1,1);S:1;CONCENTRATION:1;DURATION:1");
    ASSERT_EQ(run.lattice->nonspecificWaves().size(), 1u);
    ASSERT_EQ(run.lattice->specificWaves().size(), 1u);
    const SubstrateWave& periodic = run.lattice->nonspecificWaves()[0];
    EXPECT_EQ(periodic.x, 1u);
    EXPECT_EQ(periodic.direction, SubstrateWave::PERIODIC);
    EXPECT_EQ(periodic.peakDuration, 2);
    // A new wave starts with its counter at 0.
    EXPECT_EQ(periodic.counter, 0);
    EXPECT_EQ(run.lattice->specificWaves()[0].direction, SubstrateWave::FORWARD);
    ASSERT_EQ(run.history.events().size(), 2u);
    EXPECT_EQ(run.history.events()[0],
              "Iter 10:\tSubstrate wave initiated at: location: (1, 0, 0), substrate N1: "
              "concentration=0.5, peak duration=2, type=PERIODIC");
    EXPECT_EQ(run.history.events()[1],
              "Iter 10:\tSubstrate wave initiated at: location: (0, 0, 0), substrate S1: "
              "concentration=1, peak duration=1, type=REFLECTED");
}

TEST(SubstrateSourceCommandsTest, WrongItemsAbandonTheCommand) {
    struct Row {
        bool wave;
        std::string argument;
        std::string message;
    };
    const std::string cycle = "Error in SUB_CYCLE instruction:";
    const std::string wave = "Error in SUB_WAVE instruction:";
    // Each row carries one fault and the single message it must print.
    const std::vector<Row> rows = {
        {false, "S:1;LOCATION:(1,1,1)",
         "You should declare the cell coordinates in the SUB_CYCLE instruction!\n"},
        {false, "", "You should declare the cell coordinates in the SUB_CYCLE instruction!\n"},
        {false, "LOCATION:(1,1,1);S:0", cycle + " there is no such a substrate: S0\n"},
        {false, "LOCATION:(1,1,1);N:2", cycle + " there is no such a substrate: N2\n"},
        {false, "LOCATION:(1,1,1);S:1;CONCENTRATION:0", cycle + " concentration must be above zero!\n"},
        // Every item is checked as it is read, even if a later one would do.
        {false, "LOCATION:(1,1,1);CONCENTRATION:-1;CONCENTRATION:2;S:1",
         cycle + " concentration must be above zero!\n"},
        {false, "LOCATION:(1,1,1);S:1;DURATION:0", cycle + " duration must be above zero!\n"},
        {false, "LOCATION:(1,1,1);S:1;PERIOD:0", cycle + " period must be above zero!\n"},
        // A cell outside the lattice is refused when the command is read.
        {false, "LOCATION:(3,1,1);S:1", cycle + " there is no such a cell: (3,1,1)\n"},
        // Without a substrate nothing would ever be added.
        {false, "LOCATION:(1,1,1);CONCENTRATION:1;DURATION:1",
         cycle + " substrate must be given by an N or S item!\n"},
        {false, "LOCATION:(1,1)", "Wrong dimension of cell!\n"},
        {true, "N:1;START_LOCATION:(1,1,1)",
         "You should declare the cell coordinates in the SUB_WAVE instruction!\n"},
        {true, "START_LOCATION:(1,1,1);N:1;DURATION:1;TYPE:SIDEWAYS",
         wave + " type must be either reflected or periodic!\n"},
        // A wave without a duration would never move.
        {true, "START_LOCATION:(1,1,1);N:1;CONCENTRATION:1", wave + " duration must be above zero!\n"},
        {true, "START_LOCATION:(1,1,1);CONCENTRATION:1;DURATION:1",
         wave + " substrate must be given by an N or S item!\n"},
        {true, "START_LOCATION:(1,2,1);S:1;DURATION:1", wave + " there is no such a cell: (1,2,1)\n"},
    };
    for (const Row& row : rows) {
        // A fresh run per row, so a source or event left by one row cannot hide a failure in the
        // next.
        SourceRun run;
        testsupport::CaptureStream err(std::cerr);
        if (row.wave)
            SubstrateSourceCommands::subWave(run.commands, row.argument);
        else
            SubstrateSourceCommands::subCycle(run.commands, row.argument);
        EXPECT_EQ(err.text(), row.message) << row.argument;
        // A refused command adds no source and records no event.
        EXPECT_EQ(run.sources(), 0u) << row.argument;
        EXPECT_TRUE(run.history.events().empty()) << row.argument;
    }
}

TEST(SubstrateSourceCommandsTest, AbsentItemsKeepTheirDefaults) {
    SourceRun run;
    testsupport::CaptureStream err(std::cerr);
    // No DURATION: accepted with duration 0, so it never adds. Other keys are
    // ignored; keys are case-insensitive.
    SubstrateSourceCommands::subCycle(run.commands, "location:(1,1,1);n:1;COLOUR:red");
    ASSERT_EQ(run.lattice->nonspecificPatterns().size(), 1u);
    const PeriodicSubstratePattern& pattern = run.lattice->nonspecificPatterns()[0];
    EXPECT_EQ(pattern.duration, 0);
    // With no PERIOD item the period keeps this default, and with no CONCENTRATION item the
    // concentration stays 0.
    EXPECT_EQ(pattern.period, 1000000);
    EXPECT_EQ(pattern.concentration, 0.0f);
    EXPECT_EQ(run.history.events().size(), 1u);
}

// No stream is captured here: a value that cannot be read as a number throws rather than printing
// a message. Neither command adds a source before it throws.
TEST(SubstrateSourceCommandsTest, NumbersThatAreNotNumbersStopTheScript) {
    SourceRun run;
    EXPECT_THROW(SubstrateSourceCommands::subCycle(run.commands, "LOCATION:(1,1,1);S:one"),
                 ScriptError);
    EXPECT_THROW(SubstrateSourceCommands::subWave(run.commands,
                                                  "START_LOCATION:(1,1,1);N:1;CONCENTRATION:x"),
                 ScriptError);
    EXPECT_EQ(run.sources(), 0u);
}
