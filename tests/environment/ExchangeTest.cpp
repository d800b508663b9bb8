#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "LatticeTestSupport.h"
#include "environment/CellBiology.h"
#include "environment/NextState.h"

using latticetest::addPopulation;
using latticetest::genome;
using latticetest::makeLattice;

/// Flow and dispersal rates are single-precision numbers (0.1f is not 0.1),
/// so organism counts agree with the hand values to float precision.
#define EXPECT_ORGANISMS(actual, expected) \
    EXPECT_NEAR((actual), (expected), 1e-6 * std::max(1.0, std::fabs(double(expected))))

namespace {

void step(Lattice3D& lattice, const std::array<float, 3>& flow, double diffusion) {
    lattice.stepPhase1(flow, diffusion, 1);
    lattice.stepPhase2({0, 0, 0, lattice.sizeX(), lattice.sizeY(), lattice.sizeZ()}, nullptr);
}

double sizeAt(Lattice3D& lattice, std::uint64_t i, std::size_t p) {
    return lattice.getCell(i, 0, 0).population(p).currentSize();
}

/// Alleles of the first N gene of a population as (value, share) pairs.
std::vector<std::pair<float, float>> nAlleles(PolymorphPopulation& population) {
    const Gene& gene = population.getGenomeConst().chromosome(0)[0];
    std::vector<std::pair<float, float>> alleles;
    for (std::size_t a = 0; a < gene.alleleValues().size(); ++a)
        alleles.emplace_back(gene.alleleValues()[a], gene.alleleConcentrations()[a]);
    return alleles;
}

}  // namespace

// Three cells, flow fx = 0.1, equal volumes; 1000 mobile organisms in each,
// each organism holding 1 molecule of N0. Cell 0 carries allele 2.0 of its N
// gene, cells 1 and 2 allele 1.0:
//
//   [N0 = 4, 1000 x 2.0] --> [N0 = 2, 1000 x 1.0] --> [N0 = 1, 1000 x 1.0] -->
//
// Every cell loses 100 organisms; cells 1 and 2 receive 100 from upstream,
// the 100 leaving cell 2 leave the lattice. Substrates: cell 1 gains
// 0.1 * (4 - 2), cell 2 gains 0.1 * (2 - 1).
TEST(ExchangeTest, FlowCarriesSubstratesOrganismsStocksAndAlleles) {
    for (int model : {1, 2}) {
        latticetest::Run run(model);
        const std::string name = "model " + std::to_string(model);
        auto lattice = makeLattice(3, 1, 1, 1, {0.0f}, {});
        const float concentrations[3] = {4.0f, 2.0f, 1.0f};
        for (std::uint64_t i = 0; i < 3; ++i) {
            Environment& cell = lattice->getCell(i, 0, 0);
            cell.getSubstrates().nonspecificConcentration(0) = concentrations[i];
            PolymorphPopulation& population =
                addPopulation(cell, genome({{0, {i == 0 ? 2.0f : 1.0f}, {1.0f}}}), 1000.0);
            population.stocks().nonspecific()[0] = 1000.0;
        }
        step(*lattice, {0.1f, 0.0f, 0.0f}, 0.0);

        EXPECT_FLOAT_EQ(lattice->getCell(0, 0, 0).getSubstrates().nonspecificConcentration(0), 4.0f)
            << name;
        EXPECT_FLOAT_EQ(lattice->getCell(1, 0, 0).getSubstrates().nonspecificConcentration(0), 2.2f)
            << name;
        EXPECT_FLOAT_EQ(lattice->getCell(2, 0, 0).getSubstrates().nonspecificConcentration(0), 1.1f)
            << name;
        EXPECT_ORGANISMS(sizeAt(*lattice, 0, 0), 900.0) << name;
        EXPECT_ORGANISMS(sizeAt(*lattice, 1, 0), 1000.0) << name;
        EXPECT_ORGANISMS(sizeAt(*lattice, 2, 0), 1000.0) << name;
        // 100 organisms leave with 100 molecules; 100 arrive with 100.
        EXPECT_ORGANISMS(lattice->getCell(0, 0, 0).population(0).stocks().nonspecific()[0], 900.0)
            << name;
        EXPECT_ORGANISMS(lattice->getCell(1, 0, 0).population(0).stocks().nonspecific()[0], 1000.0)
            << name;

        PolymorphPopulation& middle = lattice->getCell(1, 0, 0).population(0);
        if (model == 2) {
            // A single-allele gene takes the arriving allele: 900 of 1.0 stay,
            // 100 of 2.0 arrive.
            ASSERT_EQ(nAlleles(middle).size(), 2u) << name;
            EXPECT_FLOAT_EQ(nAlleles(middle)[0].first, 1.0f);
            EXPECT_FLOAT_EQ(nAlleles(middle)[0].second, 0.9f);
            EXPECT_FLOAT_EQ(nAlleles(middle)[1].first, 2.0f);
            EXPECT_FLOAT_EQ(nAlleles(middle)[1].second, 0.1f);
        } else {
            const SubpopulationRecords& records = middle.getSubpopulations();
            ASSERT_EQ(records.size(), 2u) << name;
            EXPECT_FLOAT_EQ(records[0].values[0][0], 1.0f);
            EXPECT_ORGANISMS(records[0].size, 900.0);
            EXPECT_FLOAT_EQ(records[1].values[0][0], 2.0f);
            EXPECT_ORGANISMS(records[1].size, 100.0);
        }
    }
}

TEST(ExchangeTest, TransfersBelowOneOrganismAreNotMade) {
    latticetest::Run run(2);
    // 5 organisms and |fx| = 0.1: 0.5 < 1 does not flow.
    auto lattice = makeLattice(2, 1, 1, 1, {1.0f}, {});
    addPopulation(lattice->getCell(0, 0, 0), genome({{0}}), 5.0);
    lattice->stepPhase1({0.1f, 0.0f, 0.0f}, 0.0, 1);
    const NextState& next = *lattice->nextState();
    EXPECT_EQ(next.leaving(0, 0), 0.0);
    ASSERT_EQ(next.populationCount(1), 1u);
    EXPECT_TRUE(next.incomingSizes(1, 0).empty());
    lattice->stepPhase2({0, 0, 0, 2, 1, 1}, nullptr);
}

// Dispersal D = 0.1 between two cells in one dimension, K_FLOW 0.25:
// 20 organisms give 20 * 0.25 * 0.1 = 0.5 < 1 and nothing moves; 40 give
// exactly 1: 2 * 0.1 * 40 * 0.25 = 2 leave (to the two nominal neighbours)
// and 40 * 0.1 * 0.25 = 1 arrives in the neighbour. In model 1 the same 40
// as two subpopulations of 20 move nothing (each gives 0.5).
TEST(ExchangeTest, DispersalThresholds) {
    struct Row {
        int model;
        double size;
        double leftBehind;
        double arrived;
    };
    const std::vector<Row> rows = {
        {2, 20.0, 20.0, 0.0}, {2, 40.0, 38.0, 0.0}, {1, 40.0, 40.0, 0.0}};
    for (const Row& row : rows) {
        latticetest::Run run(row.model);
        const std::string name =
            "model " + std::to_string(row.model) + " size " + std::to_string(row.size);
        auto lattice = makeLattice(2, 1, 1, 1, {1.0f}, {});
        addPopulation(lattice->getCell(0, 0, 0), genome({{0, {1.0f, 2.0f}, {0.5f, 0.5f}}}),
                      row.size, 0.25f);
        lattice->stepPhase1({0.0f, 0.0f, 0.0f}, 0.1, 1);
        if (row.model == 2) {
            const NextState& next = *lattice->nextState();
            double arriving = 0.0;
            for (double batch : next.incomingSizes(1, 0)) arriving += batch;
            EXPECT_ORGANISMS(arriving, row.size == 40.0 ? 1.0 : 0.0) << name;
        }
        lattice->stepPhase2({0, 0, 0, 2, 1, 1}, nullptr);
        EXPECT_ORGANISMS(sizeAt(*lattice, 0, 0), row.leftBehind) << name;
        // One organism is below the extinction size.
        EXPECT_ORGANISMS(sizeAt(*lattice, 1, 0), row.arrived) << name;
    }
}

// K_FLOW 2 with fx = 0.8 would send 1600 of 1000 organisms; it counts as 1,
// so 800 leave and arrive downstream.
TEST(ExchangeTest, MobileShareAboveOneIsBounded) {
    for (int model : {1, 2}) {
        latticetest::Run run(model);
        auto lattice = makeLattice(2, 1, 1, 1, {1.0f}, {});
        addPopulation(lattice->getCell(0, 0, 0), genome({{0}}), 1000.0, 2.0f);
        step(*lattice, {0.8f, 0.0f, 0.0f}, 0.0);
        EXPECT_ORGANISMS(sizeAt(*lattice, 0, 0), 200.0) << "model " << model;
        EXPECT_ORGANISMS(sizeAt(*lattice, 1, 0), 800.0) << "model " << model;
    }
}

// Counterparts are found by code, not by position, and stay right over
// generations:
//
//   cell 0: [A 1000, B 500]  --0.1-->  cell 1: [B 2000]
//
// Generation 1: A's empty copy joins cell 1 (position 1) and receives 100;
// B in cell 1: 2000 - 200 + 50 = 1850. Generation 2: A: 900 -> 810 and
// 100 - 10 + 90 = 180; B: 450 -> 405 and 1850 - 185 + 45 = 1710.
TEST(ExchangeTest, CounterpartsAreMatchedByCodeAcrossGenerations) {
    latticetest::Run run(2);
    auto lattice = makeLattice(2, 1, 1, 1, {1.0f, 1.0f}, {});
    addPopulation(lattice->getCell(0, 0, 0), genome({{0}}), 1000.0);
    addPopulation(lattice->getCell(0, 0, 0), genome({{1}}), 500.0);
    addPopulation(lattice->getCell(1, 0, 0), genome({{1}}), 2000.0);

    step(*lattice, {0.1f, 0.0f, 0.0f}, 0.0);
    Environment& downstream = lattice->getCell(1, 0, 0);
    ASSERT_EQ(downstream.populationCount(), 2u);
    EXPECT_EQ(downstream.population(1).getCode(), lattice->getCell(0, 0, 0).population(0).getCode());
    EXPECT_ORGANISMS(downstream.population(0).currentSize(), 1850.0);
    EXPECT_ORGANISMS(downstream.population(1).currentSize(), 100.0);

    step(*lattice, {0.1f, 0.0f, 0.0f}, 0.0);
    EXPECT_ORGANISMS(sizeAt(*lattice, 0, 0), 810.0);
    EXPECT_ORGANISMS(sizeAt(*lattice, 0, 1), 405.0);
    EXPECT_ORGANISMS(downstream.population(0).currentSize(), 1710.0);
    EXPECT_ORGANISMS(downstream.population(1).currentSize(), 180.0);
}

// A population that appears in a cell after the lattice has stepped, as a
// command or an event adds it, finds its counterpart in the neighbour at the
// next step, where steps in between found every counterpart in place.
TEST(ExchangeTest, APopulationAddedBetweenStepsIsMatchedAtTheNext) {
    for (int model : {1, 2}) {
        latticetest::Run run(model);
        auto lattice = makeLattice(2, 1, 1, 1, {1.0f, 1.0f}, {});
        addPopulation(lattice->getCell(0, 0, 0), genome({{0}}), 1000.0);
        step(*lattice, {0.1f, 0.0f, 0.0f}, 0.0);
        step(*lattice, {0.1f, 0.0f, 0.0f}, 0.0);
        Environment& downstream = lattice->getCell(1, 0, 0);
        ASSERT_EQ(downstream.populationCount(), 1u) << "model " << model;

        const PolymorphPopulation& added =
            addPopulation(lattice->getCell(0, 0, 0), genome({{1}}), 1000.0);
        step(*lattice, {0.1f, 0.0f, 0.0f}, 0.0);
        ASSERT_EQ(downstream.populationCount(), 2u) << "model " << model;
        EXPECT_EQ(downstream.population(1).getCode(), added.getCode());
        EXPECT_ORGANISMS(downstream.population(1).currentSize(), 100.0);
        EXPECT_ORGANISMS(added.currentSize(), 900.0);
    }
}

// An empty copy made in a neighbour gets zero stocks of the cell's substrate
// counts, so the next feeding there reads proper vectors.
TEST(ExchangeTest, EmptyCopiesInNeighboursGetZeroStocks) {
    for (int model : {1, 2}) {
        latticetest::Run run(model);
        auto lattice = makeLattice(2, 1, 1, 1, {1.0f, 1.0f}, {0.5f});
        PolymorphPopulation& source =
            addPopulation(lattice->getCell(0, 0, 0), genome({{0}}, {{0}}), 1000.0);
        source.stocks().setNonspecific(std::vector<double>{7.0, 7.0});
        step(*lattice, {0.0f, 0.0f, 0.0f}, 0.0);
        Environment& neighbour = lattice->getCell(1, 0, 0);
        ASSERT_EQ(neighbour.populationCount(), 1u) << "model " << model;
        PolymorphPopulation& copy = neighbour.population(0);
        EXPECT_EQ(copy.currentSize(), 0.0);
        const std::span<const double> nonspecific = copy.stocks().nonspecific();
        const std::span<const double> specific = copy.stocks().specific();
        EXPECT_EQ(std::vector<double>(nonspecific.begin(), nonspecific.end()),
                  (std::vector<double>{0.0, 0.0}));
        EXPECT_EQ(std::vector<double>(specific.begin(), specific.end()), (std::vector<double>{0.0}));
        CellBiology::iterateCell(neighbour, 2, 1);
        EXPECT_EQ(copy.currentSize(), 0.0);
    }
}

// Organisms leave by flow and dispersal even where no neighbour receives
// them, and each flow axis moves organisms on its own component:
//
//   single cell, 3-D, fx = 0.1, D = 0.1: 1000 - 100 - 6 * 0.1 * 1000 = 300;
//   two cells along z, fz = 0.1 alone: 100 move from (0,0,0) to (0,0,1).
TEST(ExchangeTest, OrganismsLeaveAtTheSurfaceAndFlowAlongZAlone) {
    for (int model : {1, 2}) {
        latticetest::Run run(model);
        const std::string name = "model " + std::to_string(model);
        auto single = makeLattice(1, 1, 1, 3, {1.0f}, {});
        addPopulation(single->getCell(0, 0, 0), genome({{0}}), 1000.0);
        step(*single, {0.1f, 0.0f, 0.0f}, 0.1);
        EXPECT_ORGANISMS(single->getCell(0, 0, 0).population(0).currentSize(), 300.0);

        auto column = makeLattice(1, 1, 2, 3, {1.0f}, {});
        addPopulation(column->getCell(0, 0, 0), genome({{0}}), 1000.0);
        column->stepPhase1({0.0f, 0.0f, 0.1f}, 0.0, 1);
        column->stepPhase2({0, 0, 0, 1, 1, 2}, nullptr);
        EXPECT_ORGANISMS(column->getCell(0, 0, 0).population(0).currentSize(), 900.0);
        EXPECT_ORGANISMS(column->getCell(0, 0, 1).population(0).currentSize(), 100.0);
    }
}
