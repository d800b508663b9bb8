#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LatticeTestSupport.h"
#include "environment/CellBiology.h"
#include "strategies/GrowthContext.h"

using latticetest::addPopulation;
using latticetest::genome;
using latticetest::makeLattice;

namespace {

/// Molecules of concentration 0.001 in a cell of volume 0.1:
/// 0.1 * 0.001 * 0.001 * 6.02e23.
constexpr double HELD = 6.02e16;

void expectRelative(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-5 * expected) << what;
}

/// A cell of volume 0.1 with the given nonspecific concentrations.
std::unique_ptr<Lattice3D> smallCell(const std::vector<float>& ns, const std::vector<float>& ss = {}) {
    return makeLattice(1, 1, 1, 3, ns, ss, 0.1f);
}

}  // namespace

// Requests are N * 5.4e-12: 1e10 organisms search 0.054, 5e9 search 0.027
// of the cell's volume 0.1. Offers are request * 0.001 * 6.02e23 * 0.001.
TEST(CellBiologyTest, FeedingSharesAndScale) {
    latticetest::Run run(2);
    struct Row {
        std::string name;
        double first;
        double second;
        double firstTakes;
        double secondTakes;
    };
    const std::vector<Row> rows = {
        // 0.081 < 0.1: no scale; 3.2508e16 and 1.6254e16 of 6.02e16.
        {"below the volume", 1e10, 5e9, 3.2508e16, 1.6254e16},
        // 0.108 >= 0.1: s = 0.1 / 0.108, each offered 0.05 * 1e-3 * 6.02e20.
        {"scaled", 1e10, 1e10, 3.01e16, 3.01e16},
    };
    for (const Row& row : rows) {
        auto lattice = smallCell({0.001f});
        Environment& cell = lattice->getCell(0, 0, 0);
        PolymorphPopulation& first = addPopulation(cell, genome({{0}}), row.first);
        PolymorphPopulation& second = addPopulation(cell, genome({{0}}, {}, {{0}}), row.second);
        CellBiology::feed(cell);
        expectRelative(first.stocks().nonspecific()[0], row.firstTakes, row.name + " first");
        expectRelative(second.stocks().nonspecific()[0], row.secondTakes, row.name + " second");
        const double left = 0.001 * (1.0 - (row.firstTakes + row.secondTakes) / HELD);
        EXPECT_NEAR(cell.getSubstrates().nonspecificConcentration(0), left, 1e-8) << row.name;
    }
}

TEST(CellBiologyTest, FullStockTakesNothing) {
    latticetest::Run run(2);
    auto lattice = smallCell({0.001f});
    Environment& cell = lattice->getCell(0, 0, 0);
    PolymorphPopulation& full = addPopulation(cell, genome({{0}}), 1e10);
    PolymorphPopulation& hungry = addPopulation(cell, genome({{0}}, {}, {{0}}), 5e9);
    full.stocks().nonspecific()[0] = 5e7 * 1e10;  // CCONS_NSP * N
    CellBiology::feed(cell);
    EXPECT_EQ(full.stocks().nonspecific()[0], 5e17);
    expectRelative(hungry.stocks().nonspecific()[0], 1.6254e16, "hungry");
}

// Only nonspecific substrate 0 decides the feeding scale. Here N0 is little
// sought (0.054 of 0.1), but N1 is sought by both populations (0.108): their
// offers 2 * 3.2508e16 exceed the 6.02e16 molecules of N1, so each take is
// scaled down to half of what is there and N1 ends at exactly 0.
TEST(CellBiologyTest, TakesBeyondTheCellsContentAreScaledDown) {
    latticetest::Run run(2);
    auto lattice = smallCell({0.001f, 0.001f});
    Environment& cell = lattice->getCell(0, 0, 0);
    PolymorphPopulation& first = addPopulation(cell, genome({{1}}), 1e10);
    PolymorphPopulation& second = addPopulation(cell, genome({{0}, {1}}), 1e10);
    CellBiology::feed(cell);
    EXPECT_EQ(cell.getSubstrates().nonspecificConcentration(1), 0.0f);
    expectRelative(first.stocks().nonspecific()[1], HELD / 2.0, "first");
    expectRelative(second.stocks().nonspecific()[1], HELD / 2.0, "second");
    // Together exactly what the cell held (in its single-precision count),
    // not the 6.5016e16 offered.
    EXPECT_NEAR(first.stocks().nonspecific()[1] + second.stocks().nonspecific()[1], HELD,
                1e-6 * HELD);
    // N0 is unaffected: 3.2508e16 of 6.02e16.
    expectRelative(second.stocks().nonspecific()[0], 3.2508e16, "second on N0");
}

TEST(CellBiologyTest, GrowthFollowsTheAntiviscosityRhythm) {
    struct Row {
        unsigned antiviscosity;
        std::vector<int> growing;
    };
    const std::vector<Row> rows = {
        {1, {1, 2, 3, 4, 5, 6, 7}}, {3, {1, 4, 7}}, {2, {1, 3, 5, 7}}, {0, {1, 2, 3, 4, 5, 6, 7}}};
    for (const Row& row : rows) {
        std::vector<int> growing;
        for (int g = 1; g <= 7; ++g)
            if (CellBiology::isGrowthGeneration(g, row.antiviscosity)) growing.push_back(g);
        EXPECT_EQ(growing, row.growing) << "ANTIVISCOSITY " << row.antiviscosity;
    }

    latticetest::Run run(2);
    GrowthContext::reset();
    auto lattice = smallCell({0.001f});
    Environment& cell = lattice->getCell(0, 0, 0);
    PolymorphPopulation& first = addPopulation(cell, genome({{0}}), 1e6);
    PolymorphPopulation& second = addPopulation(cell, genome({{0}}, {}, {{0}}), 1e6);
    for (int g = 1; g <= 3; ++g) {
        CellBiology::iterateCell(cell, g + 1, 3);  // generations 2, 3, 4
        EXPECT_EQ(first.isGrown(), g == 3) << "generation " << g + 1;
        EXPECT_EQ(second.isGrown(), g == 3) << "generation " << g + 1;
    }
    // One growth round (generation 4) after the start value 1; the last
    // population grown is number 1.
    EXPECT_EQ(GrowthContext::growthRounds, 2);
    EXPECT_EQ(GrowthContext::currentPopulation, 1u);
    EXPECT_EQ(GrowthContext::currentCconsNsp, 5e7);
    GrowthContext::reset();
}

// A buffered substrate starts every generation at its buffered value,
// whatever was consumed.
TEST(CellBiologyTest, BufferedSubstrateIsRestoredAfterConsumption) {
    latticetest::Run run(2);
    auto lattice = smallCell({0.001f}, {2.5f});
    Environment& cell = lattice->getCell(0, 0, 0);
    cell.setBuffer("S", 0, 2.5f);
    addPopulation(cell, genome({{0}}, {{0}}), 1e10);
    CellBiology::iterateCell(cell, 1, 1);
    EXPECT_LT(cell.getSubstrates().specificConcentration(0), 2.5f);
    lattice->stepPhase1({0.0f, 0.0f, 0.0f}, 0.0, 1);
    EXPECT_EQ(cell.getSubstrates().specificConcentration(0), 2.5f);
    lattice->stepPhase2({0, 0, 0, 1, 1, 1}, nullptr);
    EXPECT_EQ(cell.getSubstrates().specificConcentration(0), 2.5f);
}
