#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LatticeTestSupport.h"
#include "TestSupport.h"
#include "environment/CellExecutor.h"
#include "environment/NextState.h"
#include "history/History3D.h"

using latticetest::addPopulation;
using latticetest::genome;
using latticetest::makeLattice;

namespace {

const std::array<std::uint64_t, 6> wholeBox(const Lattice3D& lattice) {
    return {0, 0, 0, lattice.sizeX(), lattice.sizeY(), lattice.sizeZ()};
}

void step(Lattice3D& lattice, const std::array<float, 3>& flow, double diffusion, int generation,
          History3D* history = nullptr) {
    lattice.stepPhase1(flow, diffusion, generation);
    lattice.stepPhase2(wholeBox(lattice), history);
}

float ns0(Lattice3D& lattice, std::uint64_t i, std::uint64_t j = 0, std::uint64_t k = 0) {
    return lattice.getCell(i, j, k).getSubstrates().nonspecificConcentration(0);
}

}  // namespace

TEST(Lattice3DTest, CellsAndNeighboursByDirection) {
    latticetest::Run run(2);
    // A 3 x 2 x 1 lattice in two dimensions:
    //
    //   j=1  (0,1) (1,1) (2,1)
    //   j=0  (0,0) (1,0) (2,0)
    //         i=0   i=1   i=2
    auto lattice = makeLattice(3, 2, 1, 2, {1.0f}, {});
    EXPECT_EQ(lattice->cellCount(), 6u);
    EXPECT_EQ(lattice->indexOf(2, 1, 0), 5u);
    EXPECT_EQ(lattice->coordinatesOf(3), (std::array<std::uint64_t, 3>{1, 1, 0}));

    Environment& centre = lattice->getCell(1, 0, 0);
    EXPECT_EQ(lattice->neighbour(1, 0, 0, 0), &lattice->getCell(0, 0, 0));
    EXPECT_EQ(lattice->neighbour(1, 0, 0, 1), &lattice->getCell(2, 0, 0));
    EXPECT_EQ(lattice->neighbour(1, 0, 0, 2), nullptr);  // j = -1
    EXPECT_EQ(lattice->neighbour(1, 0, 0, 3), &lattice->getCell(1, 1, 0));
    EXPECT_EQ(lattice->neighbour(1, 0, 0, 4), nullptr);  // no z in 2-D
    EXPECT_EQ(lattice->neighbour(1, 0, 0, 5), nullptr);
    EXPECT_EQ(&lattice->getNeighbour(1, 1, 0, 2), &centre);

    // Missing cells and neighbours are signalled by the integer 0.
    try {
        lattice->getCell(3, 0, 0);
        ADD_FAILURE() << "cell outside the lattice";
    } catch (int failure) {
        EXPECT_EQ(failure, 0);
    }
    try {
        lattice->getNeighbour(0, 0, 0, 0);
        ADD_FAILURE() << "neighbour beyond the first index";
    } catch (int failure) {
        EXPECT_EQ(failure, 0);
    }

    EXPECT_TRUE(lattice->isOnBoundary(0, 1, 0));
    EXPECT_TRUE(lattice->isOnBoundary(2, 0, 0));
    auto big = makeLattice(3, 3, 3, 3, {1.0f}, {});
    EXPECT_FALSE(big->isOnBoundary(1, 1, 1));
    EXPECT_TRUE(big->isOnBoundary(1, 1, 2));
    EXPECT_NE(big->neighbour(1, 1, 1, 4), nullptr);

    // Neighbour counts by dimension: 2, 4, 6, and 6 for any other value.
    const std::vector<std::pair<int, int>> counts = {{1, 2}, {2, 4}, {3, 6}, {0, 6}};
    for (const auto& [dimension, count] : counts)
        EXPECT_EQ(Lattice3D(1, 1, 1, dimension).neighbourCount(), count) << dimension;
}

// Every cell's neighbour in every direction is the cell one step away along
// that direction's axis, when the lattice extends along it in its dimension
// and the step stays inside; otherwise there is none.
TEST(Lattice3DTest, NeighbourIndicesFollowTheCoordinates) {
    struct Shape {
        std::uint64_t x, y, z;
        int dimension;
    };
    const std::vector<Shape> shapes = {{5, 1, 1, 1}, {4, 3, 1, 2}, {3, 4, 5, 3}, {1, 1, 1, 3},
                                       {2, 3, 4, 2}, {1, 6, 1, 2}, {1, 1, 7, 3}};
    for (const Shape& shape : shapes) {
        const Lattice3D lattice(shape.x, shape.y, shape.z, shape.dimension);
        const std::array<std::uint64_t, 3> extent{shape.x, shape.y, shape.z};
        for (std::size_t c = 0; c < lattice.cellCount(); ++c) {
            const std::array<std::uint64_t, 3> at = lattice.coordinatesOf(c);
            for (int d = 0; d < 6; ++d) {
                const int axis = d / 2;
                const bool along = axis < shape.dimension;
                std::int64_t expected = -1;
                if (along && d % 2 == 0 && at[axis] > 0) {
                    std::array<std::uint64_t, 3> there = at;
                    --there[axis];
                    expected = std::int64_t(lattice.indexOf(there[0], there[1], there[2]));
                } else if (along && d % 2 == 1 && at[axis] + 1 < extent[axis]) {
                    std::array<std::uint64_t, 3> there = at;
                    ++there[axis];
                    expected = std::int64_t(lattice.indexOf(there[0], there[1], there[2]));
                }
                EXPECT_EQ(lattice.neighbourIndex(c, d), expected)
                    << shape.x << "x" << shape.y << "x" << shape.z << " in " << shape.dimension
                    << "-D, cell " << c << ", direction " << d;
            }
        }
    }
}

// A lattice of 2^31 cells or more is refused before anything is allocated,
// also where the sizes' product overflows.
TEST(Lattice3DTest, LatticesBeyondThirtyTwoBitIndicesAreRefused) {
    EXPECT_THROW(Lattice3D(std::uint64_t{1} << 16, std::uint64_t{1} << 15, 1, 2),
                 std::length_error);
    EXPECT_THROW(Lattice3D(std::uint64_t{1} << 40, std::uint64_t{1} << 40, std::uint64_t{1} << 40, 3),
                 std::length_error);
    EXPECT_NO_THROW(Lattice3D(46, 46, 1, 2));
}

TEST(Lattice3DTest, ExchangeScaleUsesFlowMagnitudes) {
    struct Row {
        std::string name;
        int dimension;
        std::array<float, 3> flow;
        double diffusion;
        double total;
        double scale;
    };
    const std::vector<Row> rows = {
        // 0.5 + 0.5 + 4 * 0.1 = 1.4 > 1: everything is scaled by 1 / 1.4.
        {"2-D flow and diffusion", 2, {0.5f, 0.5f, 0.0f}, 0.1, 1.4, 1.0 / 1.4},
        // 6 * 0.1 = 0.6: nothing is scaled.
        {"3-D diffusion only", 3, {0.0f, 0.0f, 0.0f}, 0.1, 0.6, 1.0},
        // A flow against x takes as much as one along it: 0.8 + 2 * 0.3 = 1.4.
        {"negative flow", 1, {-0.8f, 0.0f, 0.0f}, 0.3, 1.4, 1.0 / 1.4},
        // A negative diffusion rate moves nothing and makes no room: 2 + 0.
        {"negative diffusion", 1, {2.0f, 0.0f, 0.0f}, -1.0, 2.0, 0.5},
    };
    for (const Row& row : rows) {
        Lattice3D lattice(1, 1, 1, row.dimension);
        double total = lattice.exchangeTotal(row.flow, row.diffusion);
        EXPECT_NEAR(total, row.total, 1e-7) << row.name;
        EXPECT_NEAR(Lattice3D::exchangeScale(total), row.scale, 1e-7) << row.name;
    }
}

// Three cells against a flow of -2 along x (the +x neighbour is upstream):
//
//   [N = 4, 1000 organisms] <--2-- [N = 0] <--2-- [N = 0]
//
// The flow is scaled to 1, so cell 0 loses all its substrate and all its
// organisms, but nothing goes below zero.
TEST(Lattice3DTest, NegativeFlowNeverEmptiesACellBelowZero) {
    for (int model : {1, 2}) {
        latticetest::Run run(model);
        auto lattice = makeLattice(3, 1, 1, 1, {0.0f}, {});
        lattice->getCell(0, 0, 0).getSubstrates().nonspecificConcentration(0) = 4.0f;
        addPopulation(lattice->getCell(0, 0, 0), genome({{0}}), 1000.0);
        step(*lattice, {-2.0f, 0.0f, 0.0f}, 0.0, 1);
        EXPECT_EQ(ns0(*lattice, 0), 0.0f) << "model " << model;
        EXPECT_EQ(lattice->getCell(0, 0, 0).population(0).currentSize(), 0.0) << "model " << model;
    }
}

// One cell with a buffered substrate, a wave and a periodic source on it:
// the wave adds 1 (2.0), the buffer resets to 2.5, the source adds 0.5 on top.
TEST(Lattice3DTest, WavesActBeforeBuffersAndPatternsAfterThem) {
    latticetest::Run run(2);
    auto lattice = makeLattice(1, 1, 1, 3, {1.0f}, {});
    lattice->getCell(0, 0, 0).setBuffer("N", 0, 2.5f);
    lattice->addSubstrateWave(0, 0, 0, "N", 1, 1.0f, 5, SubstrateWave::FORWARD);
    lattice->addPeriodicSubstrate(0, 0, 0, "N", 1, 1, 0.5f, 1, 1);
    step(*lattice, {0.0f, 0.0f, 0.0f}, 0.0, 1);
    EXPECT_FLOAT_EQ(ns0(*lattice, 0), 3.0f);
    // Generation 2: the source is off (cycle of 2), the buffer holds 2.5.
    step(*lattice, {0.0f, 0.0f, 0.0f}, 0.0, 2);
    EXPECT_FLOAT_EQ(ns0(*lattice, 0), 2.5f);
}

TEST(Lattice3DTest, WrongSourceTypeIsRefused) {
    Lattice3D lattice(1, 1, 1, 1);
    testsupport::CaptureStream err(std::cerr);
    lattice.addPeriodicSubstrate(0, 0, 0, "X", 1, 1, 1.0f, 1, 1);
    lattice.addSubstrateWave(0, 0, 0, "", 1, 1.0f, 1, 1);
    EXPECT_EQ(err.text(),
              "Error in addPeriodicSubstrate method! Wrong sub_type: X\n"
              "Error in addSubstrateWave method! Wrong sub_type: \n");
    EXPECT_TRUE(lattice.nonspecificPatterns().empty());
    EXPECT_TRUE(lattice.specificPatterns().empty());
    EXPECT_TRUE(lattice.nonspecificWaves().empty());
    EXPECT_TRUE(lattice.specificWaves().empty());
}

// Two cells, diffusion D = 0.1 in one dimension, only cell 1 observed:
//
//   [N = 1] <-> [N = 0]     observed: cell 1
//
// Cell 1 gains 0.1 * 1 from cell 0 and loses 2 * 0.1 * 0; cell 0 would lose
// 0.2 but its buffer is discarded, so it keeps 1. Only cell 1 is reported.
TEST(Lattice3DTest, CellsOutsideTheObservedBoxGiveButAreNotApplied) {
    latticetest::Run run(2);
    auto lattice = makeLattice(2, 1, 1, 1, {0.0f}, {});
    lattice->getCell(0, 0, 0).getSubstrates().nonspecificConcentration(0) = 1.0f;
    History3D history(2, 1, 1);
    history.registerCell(0, 0, 0, lattice->getCell(0, 0, 0));
    history.registerCell(1, 0, 0, lattice->getCell(1, 0, 0));

    lattice->stepPhase1({0.0f, 0.0f, 0.0f}, 0.1, 1);
    ASSERT_NE(lattice->nextState(), nullptr);
    EXPECT_FLOAT_EQ(lattice->nextState()->nonspecificChange(0)[0], -0.2f);
    lattice->stepPhase2({1, 0, 0, 2, 1, 1}, &history);
    EXPECT_EQ(lattice->nextState(), nullptr);
    EXPECT_FLOAT_EQ(ns0(*lattice, 0), 1.0f);
    EXPECT_FLOAT_EQ(ns0(*lattice, 1), 0.1f);
    EXPECT_EQ(history.bufferedGenerations(), 0u);  // cell (0,0,0) not reported

    step(*lattice, {0.0f, 0.0f, 0.0f}, 0.1, 2, &history);
    EXPECT_EQ(history.bufferedGenerations(), 1u);
}

namespace {

/// Every number of a lattice's state, exactly: concentrations, and per
/// population its size, stocks, spectra and model-1 records.
std::string stateOf(const Lattice3D& lattice) {
    std::string text;
    auto add = [&text](double value) {
        char number[32];
        std::snprintf(number, sizeof number, "%a ", value);
        text += number;
    };
    for (std::size_t c = 0; c < lattice.cellCount(); ++c) {
        const Environment& cell = *lattice.cellAt(c);
        text += "\ncell " + std::to_string(c) + ": ";
        for (float value : cell.getSubstrates().getNonspecificConcentrations()) add(value);
        for (float value : cell.getSubstrates().getSpecificConcentrations()) add(value);
        for (std::size_t p = 0; p < cell.populationCount(); ++p) {
            const PolymorphPopulation& population = cell.population(p);
            text += "| ";
            add(population.currentSize());
            for (double value : population.stocks().nonspecific()) add(value);
            for (double value : population.stocks().specific()) add(value);
            for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position)
                for (const Gene& gene : population.getGenomeConst().chromosome(position)) {
                    for (float value : gene.alleleValues()) add(value);
                    for (float share : gene.alleleConcentrations()) add(share);
                }
            for (const SubpopulationRecord& record : population.getSubpopulations()) {
                add(record.size);
                for (std::size_t kind = 0; kind < RecordAlleles::KINDS; ++kind)
                    for (float value : record.values[kind]) add(value);
            }
        }
    }
    return text;
}

/// A lattice whose cells differ: concentrations varying along the index, a
/// mobile chemotactic population with energy to swim everywhere, its alleles
/// differing from cell to cell, and a second population in every third cell.
std::unique_ptr<Lattice3D> unevenLattice(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz,
                                         int dimension) {
    auto lattice = makeLattice(nx, ny, nz, dimension, {1.0f, 0.5f}, {0.25f});
    for (std::size_t c = 0; c < lattice->cellCount(); ++c) {
        Environment& cell = *lattice->cellAt(c);
        cell.getSubstrates().nonspecificConcentration(0) = 1.0f + 0.37f * float(c % 7);
        const float allele = 1.0f + 0.5f * float(c % 3);
        PolymorphPopulation& swimmer =
            addPopulation(cell,
                          genome({{0, {allele, allele + 1.0f}, {0.25f, 0.75f}}}, {{0}},
                                 {{0, {0.05f, 0.1f}, {0.5f, 0.5f}}, {1, {2.0f}, {1.0f}}}),
                          4000.0 + 100.0 * double(c % 5), 0.4f, 0.3f);
        // Enough energy to swim: chemotaxis moves organisms every generation.
        swimmer.stocks().nonspecific()[0] =
            0.9 * swimmer.currentSize() * swimmer.getNonspecificCapacity();
        if (c % 3 == 0)
            addPopulation(cell, genome({{1, {0.8f, 1.2f}, {0.5f, 0.5f}}}), 2500.0, 0.3f, 0.1f);
    }
    return lattice;
}

}  // namespace

// Applying each cell during the exchange, as soon as no other cell reads it,
// leaves every number as the two phases run one after the other do, in both
// models, for lattices of one, two and three dimensions, on 1 to 3 threads,
// and with an observed box that leaves cells out. Organisms swim by
// chemotaxis, which a receiving cell may work out from its neighbour's
// neighbours. On one thread only about two rows of next states are held at
// a time.
TEST(Lattice3DTest, ApplyingDuringTheExchangeChangesNoNumber) {
    struct Row {
        std::uint64_t nx, ny, nz;
        int dimension;
        std::array<std::uint64_t, 6> box;
        std::size_t reach;
    };
    const std::vector<Row> rows = {
        {23, 1, 1, 1, {0, 0, 0, 23, 1, 1}, 1}, {9, 7, 1, 2, {0, 0, 0, 9, 7, 1}, 7},
        {9, 7, 1, 2, {2, 1, 0, 7, 5, 1}, 7},   {5, 4, 3, 3, {0, 0, 0, 5, 4, 3}, 12},
        {1, 6, 5, 3, {0, 0, 0, 1, 6, 5}, 5},
    };
    for (int model : {1, 2}) {
        for (const Row& row : rows) {
            for (unsigned threads : {1u, 2u, 3u}) {
                latticetest::Run run(model);
                const std::string name =
                    "model " + std::to_string(model) + ", " + std::to_string(row.nx) + "x" +
                    std::to_string(row.ny) + "x" + std::to_string(row.nz) + ", box from " +
                    std::to_string(row.box[0]) + ", " + std::to_string(threads) + " threads";
                auto apart = unevenLattice(row.nx, row.ny, row.nz, row.dimension);
                auto early = unevenLattice(row.nx, row.ny, row.nz, row.dimension);
                std::unique_ptr<CellExecutor> executor;
                if (threads > 1) {
                    executor = std::make_unique<CellExecutor>(threads);
                    early->setExecutor(executor.get());
                }
                const Lattice3D::ApplyTarget target{row.box, nullptr};
                for (int generation = 1; generation <= 4; ++generation) {
                    const std::array<float, 3> flow{0.05f, -0.02f, 0.01f};
                    apart->stepPhase1(flow, 0.03, generation);
                    apart->stepPhase2(row.box, nullptr);
                    early->stepPhase1(flow, 0.03, generation, &target);
                    if (threads == 1) {
                        EXPECT_LE(early->nextState()->bufferCount(), 2 * row.reach + 2) << name;
                    }
                    early->stepPhase2(row.box, nullptr);
                    ASSERT_EQ(stateOf(*early), stateOf(*apart))
                        << name << ", generation " << generation;
                }
                EXPECT_EQ(early->lastApplied().box, apart->lastApplied().box) << name;
            }
        }
    }
}

TEST(Lattice3DTest, PopulationsAtOrBelowTenBecomeExtinct) {
    struct Row {
        int model;
        double size;
        double expected;
    };
    const std::vector<Row> rows = {
        {1, 10.0, 0.0}, {1, 10.000001, 10.000001}, {2, 10.0, 0.0}, {2, 10.000001, 10.000001}};
    for (const Row& row : rows) {
        latticetest::Run run(row.model);
        auto lattice = makeLattice(1, 1, 1, 3, {1.0f}, {});
        PolymorphPopulation& population =
            addPopulation(lattice->getCell(0, 0, 0), genome({{0, {1.0f, 2.0f}, {0.5f, 0.5f}}}),
                          row.size);
        step(*lattice, {0.0f, 0.0f, 0.0f}, 0.0, 1);
        const std::string name =
            "model " + std::to_string(row.model) + " size " + std::to_string(row.size);
        EXPECT_EQ(population.currentSize(), row.expected) << name;
        for (const SubpopulationRecord& record : population.getSubpopulations())
            EXPECT_EQ(record.size, row.expected / 2.0) << name;
    }
}

TEST(Lattice3DTest, ProducedPopulationsRunTheirEndOfGenerationUpdate) {
    latticetest::Run run(2);
    auto lattice = makeLattice(1, 1, 1, 3, {1.0f, 1.0f}, {});
    PolymorphPopulation& population = addPopulation(lattice->getCell(0, 0, 0), genome({{0}}), 100.0);
    PolymorphPopulation& idle = addPopulation(lattice->getCell(0, 0, 0), genome({{1}}), 100.0);
    population.stocks().nonspecific()[0] = 2000.0;
    idle.stocks().nonspecific()[0] = 2000.0;
    population.produce(lattice->getCell(0, 0, 0).getSubstrates());
    step(*lattice, {0.0f, 0.0f, 0.0f}, 0.0, 1);
    // The stocks shrink to a thousandth and the flag is cleared.
    EXPECT_DOUBLE_EQ(population.stocks().nonspecific()[0], 2.0);
    EXPECT_FALSE(population.isProduced());
    EXPECT_DOUBLE_EQ(idle.stocks().nonspecific()[0], 2000.0);
}

// The history is written out at generations 0, I, 2I, ... of a command and
// once at the end, with I = 10000 / cells clamped to [100, 1000]. 250
// generations on 1-D lattices of 50 and 101 cells: I = 200 (between the
// bounds) and 10000 / 101 = 99, raised to 100.
TEST(Lattice3DTest, HistoryIntervalFollowsTheCellCount) {
    struct Row {
        int cells;
        std::string swaps;
    };
    const std::vector<Row> rows = {
        {50, "0 200 250 "},
        {101, "0 100 200 250 "},
    };
    for (const Row& row : rows) {
        testsupport::ScopedWorkDir dir;
        testsupport::writeFile(dir.path() / "s.txt",
                               "declare\nDIMENSION = 1D: " + std::to_string(row.cells) +
                                   "\nVOLUME = 1\nSUBSTRATES\nNSUB\nCONCENTRATION = 1\n"
                                   "END NSUB\nend substrates\nend declare\n"
                                   "ITERATE = 250\n");
        testsupport::RunResult run = testsupport::runMicroevo(dir.path(), "s.txt");
        ASSERT_EQ(run.exitCode, 0) << row.cells << run.err;
        std::string swaps;
        const std::string mark = "Iter #";
        for (std::size_t at = run.out.find(mark); at != std::string::npos;
             at = run.out.find(mark, at + 1)) {
            std::size_t from = at + mark.size();
            swaps += run.out.substr(from, run.out.find(' ', from) - from) + " ";
        }
        EXPECT_EQ(swaps, row.swaps) << row.cells << " cells";
    }
}
