#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "LatticeTestSupport.h"
#include "environment/Chemotaxis.h"

using latticetest::addPopulation;
using latticetest::genome;
using latticetest::makeLattice;

namespace {

constexpr double NONE = Chemotaxis::NO_NEIGHBOUR;
/// The POPULATION block's default CCONS_NSP.
constexpr double CAPACITY = 5e7;

}  // namespace

TEST(ChemotaxisTest, SignalAddsOrSubtractsSpecificSubstratesByStrategy) {
    testsupport::SettingsGuard settings;
    Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM = 1;
    Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM = 2;
    // N gene on N0 = 1; S genes on S0, S1, S2 = 0.5, 0.25, 0.125.
    SubstratesSet set(1, {1.0f}, 3, {0.5f, 0.25f, 0.125f}, 1.0f);
    struct Row {
        std::string strategy;
        double expected;
    };
    const std::vector<Row> rows = {
        {"SYMBIOTIC", 1.875},       // 1 + 0.5 + 0.25 + 0.125
        {"INHIBITORY", 0.125},      // 1 - 0.875
        {"INH", 0.125},
        {"SEMI_INHIBITORY", 1.25},  // 1 + 0.5 - 0.25; position 2 not counted
        {"SEMI_INH", 1.25},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(Chemotaxis::signal(row.strategy, {0}, {0, 1, 2}, set), row.expected)
            << row.strategy;
}

TEST(ChemotaxisTest, ResponseFactor) {
    EXPECT_FLOAT_EQ(Chemotaxis::responseFactor(2.0f, 3.0f), 0.9f);  // 9 / 10
    EXPECT_FLOAT_EQ(Chemotaxis::responseFactor(0.0f, 7.0f), 0.5f);  // 1 / 2
}

TEST(ChemotaxisTest, DirectionSharesAboveTheBar) {
    struct Row {
        std::string name;
        float threshold;
        double own;
        std::array<double, 6> signals;
        bool moves;
        std::array<double, 6> shares;
    };
    const std::vector<Row> rows = {
        // B = 1 * 1; only direction 0 exceeds it; Z = 1 + 2; 2 / 3 * 0.5.
        {"richer neighbour", 0.0f, 1.0, {2.0, 0.5, NONE, NONE, NONE, NONE}, true,
         {1.0 / 3.0, 0, 0, 0, 0, 0}},
        // Neighbours at or below (t + 1) * S(c) = 2 are not selected.
        {"nothing above the bar", 1.0f, 1.0, {2.0, 1.5, NONE, NONE, NONE, NONE}, false, {}},
        // Inhibitors: B = -4, both selected, Z = -4 - 1 - 1.5 < 0: nothing moves.
        {"normaliser not positive", 1.0f, -2.0, {-1.0, -1.5, NONE, NONE, NONE, NONE}, false, {}},
        // B = -1, Z = -1 + 2 + 2 = 3: shares 2/3 * 0.5 each would add up to
        // more than 0.5 and are scaled to 0.25 each.
        {"shares capped", 0.0f, -1.0, {2.0, 2.0, NONE, NONE, NONE, NONE}, true,
         {0.25, 0.25, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        std::array<double, 6> shares;
        EXPECT_EQ(Chemotaxis::directionShares(row.threshold, row.own, row.signals, 0.5, shares),
                  row.moves)
            << row.name;
        for (int d = 0; d < 6; ++d) EXPECT_NEAR(shares[d], row.shares[d], 1e-12) << row.name << d;
    }
}

// Two cells in one dimension, no flow or diffusion, motility 0.5:
//
//   [N0 = 1, 1000 organisms] --chemotaxis--> [N0 = 3]
//
// S(c) = 1, S(n) = 3. The budget holds `fill` * 1000 * CCONS_NSP molecules.
// Response allele v = 1: h(t, 1) = 1 / 2 for every t.
namespace {

struct ChemotaxisCase {
    std::unique_ptr<Lattice3D> lattice;
    PolymorphPopulation* population = nullptr;
};

ChemotaxisCase chemotaxisCase(const latticetest::Gene& threshold,
                              const latticetest::Gene& response, double fill) {
    ChemotaxisCase result;
    result.lattice = makeLattice(2, 1, 1, 1, {1.0f}, {});
    result.lattice->getCell(1, 0, 0).getSubstrates().nonspecificConcentration(0) = 3.0f;
    result.population = &addPopulation(result.lattice->getCell(0, 0, 0),
                                       genome({{0}}, {}, {threshold, response}), 1000.0, 1.0f,
                                       0.5f);
    result.population->stocks().nonspecific()[0] = fill * 1000.0 * CAPACITY;
    result.lattice->stepPhase1({0.0f, 0.0f, 0.0f}, 0.0, 1);
    result.lattice->stepPhase2({0, 0, 0, 2, 1, 1}, nullptr);
    return result;
}

PolymorphPopulation& arrived(ChemotaxisCase& run) {
    return run.lattice->getCell(1, 0, 0).population(0);
}

}  // namespace

// One threshold allele t = 0: B = 1, Z = 4, share = 3 / 4 * 0.5 = 0.375,
// 375 organisms move in both models. They carry 4e7 * 375 = 1.5e10
// molecules of the budget (fill 0.8: 4e10 held); the move costs
// 375 * h * CCONS_NSP = 375 * 0.5 * 5e7 = 9.375e9, charged at arrival.
TEST(ChemotaxisTest, MovesTowardRicherNeighbourAndPaysFromBudget) {
    for (int model : {1, 2}) {
        latticetest::Run run(model);
        ChemotaxisCase moved = chemotaxisCase({0, {0.0f}, {1.0f}}, {1, {1.0f}, {1.0f}}, 0.8);
        const std::string name = "model " + std::to_string(model);
        EXPECT_NEAR(moved.population->currentSize(), 625.0, 1e-9) << name;
        EXPECT_NEAR(arrived(moved).currentSize(), 375.0, 1e-9) << name;
        EXPECT_NEAR(moved.population->stocks().nonspecific()[0], 2.5e10, 1e-3) << name;
        EXPECT_NEAR(arrived(moved).stocks().nonspecific()[0], 1.5e10 - 9.375e9, 1e-3) << name;
    }
}

// Fill 0.4 <= h = 0.5: the pair (0, 1) cannot afford to move.
TEST(ChemotaxisTest, ImmobilePairDoesNotMove) {
    for (int model : {1, 2}) {
        latticetest::Run run(model);
        ChemotaxisCase stayed = chemotaxisCase({0, {0.0f}, {1.0f}}, {1, {1.0f}, {1.0f}}, 0.4);
        EXPECT_EQ(stayed.population->currentSize(), 1000.0) << "model " << model;
        EXPECT_EQ(arrived(stayed).currentSize(), 0.0) << "model " << model;
    }
}

// Model 2, threshold alleles t = 0 and 1 at 0.5 each:
//   t = 0: B = 1, Z = 4, share 0.375: moved 0.5 * 0.375 * 1000 = 187.5,
//          penalty 5e7 * 0.375 * 1000 * 0.5 * 0.5 = 4.6875e9;
//   t = 1: B = 2, Z = 5, share 0.3: moved 150, penalty 3.75e9.
// The leaving 337.5 are taken from their own threshold alleles: 500 - 187.5
// = 312.5 and 500 - 150 = 350 of 662.5 remain. The arriving budget is
// 4e7 * 187.5 - 4.6875e9 + 4e7 * 150 - 3.75e9 = 5.0625e9.
TEST(ChemotaxisTest, ThresholdAllelesMoveByTheirOwnBar) {
    latticetest::Run run(2);
    ChemotaxisCase moved =
        chemotaxisCase({0, {0.0f, 1.0f}, {0.5f, 0.5f}}, {1, {1.0f}, {1.0f}}, 0.8);
    EXPECT_NEAR(moved.population->currentSize(), 662.5, 1e-9);
    EXPECT_NEAR(arrived(moved).currentSize(), 337.5, 1e-9);
    EXPECT_NEAR(arrived(moved).stocks().nonspecific()[0], 5.0625e9, 1e-3);

    const Gene& threshold = moved.population->getGenomeConst().chromosome(4)[0];
    ASSERT_EQ(threshold.alleleConcentrations().size(), 2u);
    EXPECT_FLOAT_EQ(threshold.alleleConcentrations()[0], 312.5f / 662.5f);
    EXPECT_FLOAT_EQ(threshold.alleleConcentrations()[1], 350.0f / 662.5f);
}

// Model 2, t = 1 and response alleles v = 1 and 3 at 0.5 each, fill 0.6:
// h(1, 1) = 0.5 < 0.6 is mobile, h(1, 3) = 0.75 is not, so half the
// organisms are held back: moved = 0.5 * 0.3 * 1000 = 150 carrying
// 0.6 * 5e7 * 150 = 4.5e9, while the penalty is
// 5e7 * 0.3 * 1000 * (0.5 * 0.5 + 0.5 * 0.75) = 9.375e9: the budget ends at 0.
TEST(ChemotaxisTest, PenaltyAboveBudgetEmptiesItWithMessage) {
    latticetest::Run run(2);
    testsupport::CaptureStream err(std::cerr);
    ChemotaxisCase moved =
        chemotaxisCase({0, {1.0f}, {1.0f}}, {1, {1.0f, 3.0f}, {0.5f, 0.5f}}, 0.6);
    EXPECT_NEAR(arrived(moved).currentSize(), 150.0, 1e-9);
    EXPECT_EQ(arrived(moved).stocks().nonspecific()[0], 0.0);
    EXPECT_EQ(err.text(),
              "Somehow chemotaxis penalty for moving cell is greater than its energy budget! "
              "The budget is set to zero\n");
}

TEST(ChemotaxisTest, MissingResponseGeneIsReportedAndNothingMoves) {
    latticetest::Run run(2);
    testsupport::CaptureStream err(std::cerr);
    // Two CH genes numbered 0 and 2: there is no response gene (number 1).
    ChemotaxisCase stayed = chemotaxisCase({0, {0.0f}, {1.0f}}, {2, {1.0f}, {1.0f}}, 0.8);
    EXPECT_EQ(stayed.population->currentSize(), 1000.0);
    EXPECT_EQ(err.text(), "PopulationGenome::getAllelesNumber: No such gene: type = 5, num = 2\n");
}
