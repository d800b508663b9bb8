// Scheduled mutations of model-1 subpopulation records: when entries fire,
// what they move where, the random step, the schedule file and the entries
// that cannot be applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "TestSupport.h"
#include "driver/Processor3D.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "population/MutationSchedule.h"
#include "population/PolymorphPopulation.h"
#include "population/RandomSource.h"
#include "strategies/GrowthContext.h"

using testsupport::CaptureStream;

namespace {

SubpopulationRecord record(double size, std::vector<float> nValues) {
    SubpopulationRecord result;
    result.size = size;
    result.values.assign(0, nValues);
    return result;
}

/// A: 100 organisms with N value 1, B: 50 with N value 2.
SubpopulationRecords twoRecords() {
    return {record(100.0, {1.0f}), record(50.0, {2.0f})};
}

/// Every item given: record 0, N vector, position 0.
MutationScheduleEntry fixedEntry(std::int64_t generation, float value, double probability,
                                 double fraction) {
    MutationScheduleEntry entry;
    entry.generation = generation;
    entry.allele = 0;
    entry.kind = 0;
    entry.position = 0;
    entry.value = value;
    entry.lowerBound = 0.0f;
    entry.step = 0.25f;
    entry.upperBound = 10.0f;
    entry.probability = probability;
    entry.fraction = fraction;
    return entry;
}

std::vector<double> sizes(const SubpopulationRecords& records) {
    std::vector<double> result;
    for (const SubpopulationRecord& r : records) result.push_back(r.size);
    return result;
}

/// The next six draws of the generator as a six-digit number (lowest digit first).
double sixDigits() {
    double digits = 0.0, power = 1.0;
    for (int k = 0; k < 6; ++k, power *= 10.0) digits += (RandomSource::next() % 10) * power;
    return digits * 0.000001 + 0.000001;
}

}  // namespace

TEST(MutationScheduleTest, OneTimeEntryFiresOnlyInItsGeneration) {
    // Generation 5, probability 1, half of A to value 2: A joins B.
    MutationSchedule schedule;
    schedule.addEntry(fixedEntry(5, 2.0f, 1.0, 0.5));
    auto records = twoRecords();
    schedule.apply(records, 4, 0);
    EXPECT_EQ(sizes(records), (std::vector<double>{100.0, 50.0}));
    schedule.apply(records, 5, 0);
    EXPECT_EQ(sizes(records), (std::vector<double>{50.0, 100.0}));
    schedule.apply(records, 6, 0);
    EXPECT_EQ(sizes(records), (std::vector<double>{50.0, 100.0}));
}

// The form the growth step calls reads the generation from the growth
// context: a one-time entry fires in its generation only, and outside a
// growth step (generation -1) only entries of every generation fire.
TEST(MutationScheduleTest, TheGrowthStepsFormReadsTheGenerationFromItsContext) {
    GrowthContext::reset();
    MutationSchedule schedule;
    schedule.addEntry(fixedEntry(5, 2.0f, 1.0, 0.5));
    auto records = twoRecords();
    schedule.apply(records);
    EXPECT_EQ(sizes(records), (std::vector<double>{100.0, 50.0}));
    GrowthContext::currentGeneration = 5;
    schedule.apply(records);
    EXPECT_EQ(sizes(records), (std::vector<double>{50.0, 100.0}));

    MutationSchedule everyGeneration;
    everyGeneration.addEntry(fixedEntry(-1, 3.0f, 1.0, 0.5));
    GrowthContext::currentGeneration = -1;
    auto others = twoRecords();
    everyGeneration.apply(others);
    EXPECT_EQ(sizes(others), (std::vector<double>{50.0, 50.0, 50.0}));
    GrowthContext::reset();
}

TEST(MutationScheduleTest, EveryGenerationEntriesAndWhereTheMutantGoes) {
    struct Row {
        const char* name;
        MutationScheduleEntry entry;
        std::vector<double> expected;  // sizes after two generations
        float newValue;                // value of an appended record
    };
    const std::vector<Row> rows = {
        // Half of A each time: 100 -> 50 -> 25 into a new record 50 -> 75.
        {"new value", fixedEntry(-1, 3.0f, 1.0, 0.5), {25.0, 50.0, 75.0}, 3.0f},
        // Values closer than 0.001 are the same allele: A's halves join B.
        {"within 0.001", fixedEntry(-1, 2.0005f, 1.0, 0.5), {25.0, 125.0}, 0.0f},
        // The mutant equals its record: taken and added back.
        {"same value", fixedEntry(-1, 1.0f, 1.0, 0.5), {100.0, 50.0}, 0.0f},
        // u is at least 0.000001, so probability 0 never fires.
        {"probability 0", fixedEntry(-1, 3.0f, 0.0, 0.5), {100.0, 50.0}, 0.0f},
        // A fraction of 0 moves nothing.
        {"fraction 0", fixedEntry(-1, 3.0f, 1.0, 0.0), {100.0, 50.0, 0.0}, 3.0f},
    };
    for (const Row& row : rows) {
        MutationSchedule schedule;
        schedule.addEntry(row.entry);
        auto records = twoRecords();
        schedule.apply(records, 1, 0);
        schedule.apply(records, 2, 0);
        EXPECT_EQ(sizes(records), row.expected) << row.name;
        if (records.size() == 3) {
            EXPECT_EQ(testsupport::listOf(records[2].values[0]), (std::vector<float>{row.newValue})) << row.name;
        }
    }
}

TEST(MutationScheduleTest, RandomStepCandidates) {
    struct Row {
        const char* name;
        float current, lowerBound, step, upperBound;
        int direction;
        bool usable;
        std::vector<float> candidates;
    };
    const std::vector<Row> rows = {
        // Up from 1 by 0.25 to min(10, 2 * 1) = 2: x = 1.25, 1.5, 1.75 (2 is not
        // below 2), then the limit itself.
        {"up", 1.0f, 0.0f, 0.25f, 10.0f, 1, true, {0.25f, 0.5f, 0.75f, 1.0f}},
        // Down from 1 by 0.5 with lower bound -3: the bound is 0, x = 0.5, then 0.
        {"down to 0", 1.0f, -3.0f, 0.5f, 10.0f, -1, true, {0.5f, 1.0f}},
        // Down from 1 by 0.25 to 0.5: x = 0.75 (0.5 is not above 0.5), then 0.5.
        {"down to 0.5", 1.0f, 0.5f, 0.25f, 10.0f, -1, true, {0.25f, 0.5f}},
        // An upper bound below 2 * current: 4 -> 5 by 0.75: 4.75, then 5.
        {"up to the bound", 4.0f, 0.0f, 0.75f, 5.0f, 1, true, {0.1875f, 0.25f}},
        {"no step", 1.0f, 0.0f, 0.0f, 10.0f, 1, false, {}},
        {"current 0", 0.0f, 0.0f, 0.25f, 10.0f, 1, false, {}},
        {"upper bound below current", 1.0f, 0.0f, 0.25f, 0.5f, 1, false, {}},
        {"lower bound at current", 1.0f, 1.0f, 0.25f, 10.0f, -1, false, {}},
        // A step too small to move 1000 in single precision.
        {"grid does not advance", 1000.0f, 0.0f, 1e-6f, 2000.0f, 1, false, {}},
    };
    std::vector<float> candidates{9.0f};
    for (const Row& row : rows) {
        EXPECT_EQ(MutationSchedule::stepCandidates(row.current, row.lowerBound, row.step,
                                                   row.upperBound, row.direction, candidates),
                  row.usable)
            << row.name;
        EXPECT_EQ(candidates, row.candidates) << row.name;
    }

    // Weights 30 d (1 - d)^4 of {0.25, 0.5, 0.75, 1}: 2.373046875, 0.9375,
    // 0.087890625, 0; sum 3.3984375, shares 0.69828, 0.27586, 0.02586, 0.
    const std::vector<float> up{0.25f, 0.5f, 0.75f, 1.0f};
    struct Pick {
        double t;
        int chosen;
    };
    for (const Pick& pick :
         std::vector<Pick>{{0.000001, 0}, {0.69, 0}, {0.70, 1}, {0.97, 1}, {0.98, 2}, {0.999, 2}})
        EXPECT_EQ(MutationSchedule::pickCandidate(up, pick.t), pick.chosen) << pick.t;
    // Only d = 1: every weight is 0, nothing is taken.
    EXPECT_EQ(MutationSchedule::pickCandidate({1.0f}, 0.5), -1);
}

TEST(MutationScheduleTest, RandomStepDrawsDirectionAndCandidate) {
    // Record A (N value 1), every generation, probability 1, half of A, random
    // value with step 0.25, lower bound 0.5, upper bound 10. Draws: six for u,
    // one for the direction (odd: up), six for the choice.
    //   up:   {0.25, 0.5, 0.75, 1}, shares 0.698276, 0.275862, 0.025862, 0
    //   down: {0.25, 0.5}, weights 2.373046875 and 0.9375, shares 0.716814, 0.283186
    MutationScheduleEntry entry = fixedEntry(-1, -1.0f, 1.0, 0.5);
    entry.lowerBound = 0.5f;
    const double upFirst = 2.373046875 / 3.3984375;
    const double upSecond = (2.373046875 + 0.9375) / 3.3984375;
    const double downFirst = 2.373046875 / (2.373046875 + 0.9375);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        RandomSource::seed(seed);
        sixDigits();
        const bool up = RandomSource::next() % 2 != 0;
        const double t = sixDigits();
        float expected = 0.0f;
        if (up) {
            expected = t <= upFirst ? 1.25f : t <= upSecond ? 1.5f : 1.75f;
        } else {
            expected = t <= downFirst ? 0.75f : 0.5f;
        }

        RandomSource::seed(seed);
        MutationSchedule schedule;
        schedule.addEntry(entry);
        SubpopulationRecords records{record(100.0, {1.0f})};
        schedule.apply(records, 3, 0);
        ASSERT_EQ(records.size(), 2u) << seed;
        EXPECT_EQ(testsupport::listOf(records[1].values[0]), (std::vector<float>{expected})) << seed;
        EXPECT_EQ(sizes(records), (std::vector<double>{50.0, 50.0})) << seed;
    }
}

TEST(MutationScheduleTest, EntriesThatCannotBeAppliedAreSkipped) {
    auto withAllele = [](std::int64_t allele) {
        MutationScheduleEntry entry = fixedEntry(-1, 3.0f, 1.0, 0.5);
        entry.allele = allele;
        return entry;
    };
    auto withPosition = [](std::int32_t position) {
        MutationScheduleEntry entry = fixedEntry(-1, 3.0f, 1.0, 0.5);
        entry.position = position;
        return entry;
    };
    MutationScheduleEntry noRoom = fixedEntry(-1, -1.0f, 1.0, 0.5);
    noRoom.lowerBound = 1.0f;  // downward: no room above the bound
    noRoom.upperBound = 0.5f;  // upward: no room below the bound
    struct Row {
        const char* name;
        MutationScheduleEntry entry;
        SubpopulationRecords records;
        std::string message;
    };
    const std::string prefix = "Warning! mutations4.txt, entry 1: ";
    const std::vector<Row> rows = {
        {"empty records",
         fixedEntry(-1, 3.0f, 1.0, 0.5),
         {record(0.0, {1.0f}), record(0.0, {2.0f})},
         prefix + "no subpopulation record holds organisms (skipped)\n"},
        {"record beyond", withAllele(2), twoRecords(),
         prefix + "there is no subpopulation record 2 (2 records) (skipped)\n"},
        {"no genes",
         withPosition(-1),
         {record(10.0, {}), record(5.0, {})},
         prefix + "the subpopulation records hold no gene (skipped)\n"},
        {"position beyond", withPosition(3), twoRecords(),
         prefix + "position 3 lies beyond the 1 values of vector 0 (skipped)\n"},
        {"no room", noRoom, twoRecords(),
         prefix + "no random step from 1 lies within the limits (skipped)\n"},
    };
    for (const Row& row : rows) {
        MutationSchedule schedule;
        schedule.addEntry(row.entry);
        auto records = row.records;
        CaptureStream err(std::cerr);
        schedule.apply(records, 2, 4);
        EXPECT_EQ(err.text(), row.message) << row.name;
        EXPECT_EQ(sizes(records), sizes(row.records)) << row.name;
    }

    // A vector beyond the five: the mutant equals its record and joins the
    // first record of its alleles. The random step from cur = -1 still draws
    // its direction and its six-digit choice: u (6 draws), direction (1),
    // t (6) -- 13 draws in all. A given value needs no cur: no message.
    struct KindRow {
        const char* name;
        float value;
        std::int64_t allele;
        SubpopulationRecords records;
        const char* message;
        int draws;
        std::vector<double> expected;
    };
    const std::vector<KindRow> kindRows = {
        {"random value", -1.0f, 0, twoRecords(), "You found new gene type\n", 13, {100.0, 50.0}},
        {"given value", 3.0f, 0, twoRecords(), "", 6, {100.0, 50.0}},
        // Half of B (1.0005) goes to A (1.0), the first record of the same alleles.
        {"earlier equal record", 3.0f, 1, {record(100.0, {1.0f}), record(50.0, {1.0005f})}, "",
         6, {125.0, 25.0}},
    };
    for (const KindRow& row : kindRows) {
        MutationScheduleEntry newKind = fixedEntry(-1, row.value, 1.0, 0.5);
        newKind.kind = 7;
        newKind.allele = row.allele;
        MutationSchedule schedule;
        schedule.addEntry(newKind);
        auto records = row.records;
        CaptureStream out(std::cout);
        RandomSource::seed(3);
        schedule.apply(records, 2, 0);
        const int next = RandomSource::next();
        RandomSource::seed(3);
        for (int n = 0; n < row.draws; ++n) RandomSource::next();
        EXPECT_EQ(next, RandomSource::next()) << row.name;
        EXPECT_EQ(out.text(), row.message) << row.name;
        EXPECT_EQ(sizes(records), row.expected) << row.name;
    }
}

TEST(MutationScheduleTest, ScheduleFileIsReadInGenerationOne) {
    testsupport::ScopedWorkDir dir;
    std::string heading;
    for (int n = 1; n <= 10; ++n) heading += "heading line " + std::to_string(n) + "\n";
    // Entry 1 fires in generation 2; entry 2 has a random value without a
    // step and is ignored; entry 3 stops at "x", so it is not read.
    testsupport::writeFile("mutations2.txt", heading +
                                                 "2 0 0 0 3.0 0 0.25 10 1 0.5\n"
                                                 "-1 -1 -1 -1 -1 0 0 10 -1 -1\n"
                                                 "3 0 0 0 x 0 0.25 10 1 0.5\n");
    MutationSchedule schedule;
    auto records = twoRecords();
    {
        CaptureStream err(std::cerr);
        schedule.apply(records, 1, 2);
        EXPECT_EQ(err.text(),
                  "Warning! mutations2.txt, entry 2: the step of a random value "
                  "must be positive (entry ignored)\n");
    }
    ASSERT_EQ(schedule.getEntries().size(), 1u);
    EXPECT_EQ(schedule.getEntries()[0].generation, 2);
    EXPECT_EQ(schedule.getEntries()[0].fraction, 0.5);
    EXPECT_EQ(sizes(records), (std::vector<double>{100.0, 50.0}));
    schedule.apply(records, 2, 2);
    EXPECT_EQ(sizes(records), (std::vector<double>{50.0, 50.0, 50.0}));
    // Read once: a later first generation does not read it again.
    schedule.apply(records, 1, 2);
    EXPECT_EQ(schedule.getEntries().size(), 1u);

    // Without a file the schedule stays empty.
    MutationSchedule none;
    none.apply(records, 1, 5);
    EXPECT_TRUE(none.getEntries().empty());
}

// Entry tokens are numbers as a text stream reads them: a leading "+" is a
// sign; "nan", "inf" and hexadecimal floats end the list like any bad token.
TEST(MutationScheduleTest, EntryTokensAreDecimalNumbers) {
    std::string heading;
    for (int n = 0; n < 10; ++n) heading += "-\n";
    struct Row {
        std::string name;
        std::string entries;
        std::size_t read;
    };
    const std::vector<Row> rows = {
        {"signed", "+2 +0 0 0 +3.5 0 0.25 10 +1 0.5\n-1 0 0 0 3 -1 0.5 1e1 1 .5\n", 2},
        {"nan value", "2 0 0 0 nan 0 0.25 10 1 0.5\n", 0},
        {"inf probability", "2 0 0 0 3 0 0.25 10 inf 0.5\n", 0},
        {"hexadecimal step", "2 0 0 0 -1 0 0x1p-2 10 1 0.5\n", 0},
        {"overflowing bound", "2 0 0 0 -1 0 0.25 1e99 1 0.5\n", 0},
        {"second entry stops", "2 0 0 0 3 0 0.25 10 1 0.5\n3 0 0 0 3 0 0.25 10 NaN 0.5\n", 1},
    };
    for (const Row& row : rows) {
        MutationSchedule schedule;
        std::istringstream in(heading + row.entries);
        schedule.read(in, "mutations0.txt");
        ASSERT_EQ(schedule.getEntries().size(), row.read) << row.name;
        if (row.read > 0) {
            EXPECT_EQ(schedule.getEntries()[0].generation, 2) << row.name;
            EXPECT_EQ(schedule.getEntries()[0].probability, 1.0) << row.name;
        }
    }
}

TEST(MutationScheduleTest, RandomHelpers) {
    RandomSource::seed(11);
    std::vector<int> draws;
    for (int n = 0; n < 9; ++n) draws.push_back(RandomSource::next());
    RandomSource::seed(11);
    const double six = MutationSchedule::sixDigitNumber();
    const double fraction = MutationSchedule::randomFraction();
    double expectedSix = 0.000001;
    for (int k = 0, power = 1; k < 6; ++k, power *= 10)
        expectedSix += (draws[std::size_t(k)] % 10) * power * 0.000001;
    EXPECT_NEAR(six, expectedSix, 1e-12);
    EXPECT_NEAR(fraction,
                (draws[6] % 10) / 10.0 + (draws[7] % 10) / 100.0 + (draws[8] % 10) / 1000.0 + 0.001,
                1e-12);
}

// In a run, the first population of a cell reads mutations0.txt when it grows
// in generation 1 and applies it before its strategy: half of the record of N
// value 1 becomes a record of value 3.
TEST(MutationScheduleTest, PopulationsFollowTheirScheduleInARun) {
    testsupport::ScopedWorkDir dir;
    testsupport::SettingsGuard settings;
    std::string heading(10, '\n');
    testsupport::writeFile("mutations0.txt", heading + "1 0 0 0 3.0 0 0.25 10 1 0.5\n");
    testsupport::writeFile("s.txt",
                           "declare\nDIMENSION = 1D: 1\nNONSPECIFIC = 1\nSPECIFIC = 1\nVOLUME = 1\n"
                           "SUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\n"
                           "POPULATION = 1\nSIZE = 1e6\nGENE_N = 1; allele_values = 1, 2\nend pop\n"
                           "end declare\nITERATE = 1\n");
    Processor3D::resetInstanceForTests();
    Processor3D& processor = *Processor3D::getInstance();
    ASSERT_TRUE(processor.runScript("s.txt"));
    const auto& records = processor.getLattice().getCell(0, 0, 0).population(0).getSubpopulations();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(testsupport::listOf(records[0].values[0]), (std::vector<float>{1.0f}));
    EXPECT_EQ(testsupport::listOf(records[1].values[0]), (std::vector<float>{2.0f}));
    EXPECT_EQ(testsupport::listOf(records[2].values[0]), (std::vector<float>{3.0f}));
    EXPECT_EQ(testsupport::readFile("log.txt"), "");
}
