#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "LatticeTestSupport.h"
#include "environment/CellArray.h"

namespace {

Environment& makeAt(CellArray& cells, std::size_t n, const SubstratesSet& set) {
    return cells.make(n, std::make_unique<PopulationContainer>(), set, unsigned(n), 0u, 0u,
                      std::vector<float>(2, 0.0f), 1.0f);
}

}  // namespace

TEST(CellArrayTest, CellsSitInIndexOrderAndPlacesWithoutOneAreNull) {
    const latticetest::Run run(2);
    const SubstratesSet set(2, {0.5f, 0.5f}, 0, {}, 1.0f);
    CellArray cells(4);
    ASSERT_EQ(cells.size(), 4u);
    for (std::size_t n = 0; n < cells.size(); ++n) EXPECT_EQ(cells[n], nullptr);

    Environment& third = makeAt(cells, 2, set);
    Environment& first = makeAt(cells, 0, set);
    EXPECT_EQ(cells[0], &first);
    EXPECT_EQ(cells[2], &third);
    EXPECT_EQ(&third, &first + 2);
    EXPECT_EQ(cells[1], nullptr);
    EXPECT_EQ(cells[3], nullptr);
    EXPECT_EQ(third.getCoordinates()[0], 2u);

    // A cell made again in the same place replaces the one there, whose
    // populations are released (the sanitizer build checks that nothing leaks
    // and nothing is freed twice).
    latticetest::addPopulation(
        third, latticetest::genome({{0, {1.0f, 2.0f, 3.0f}, {0.2f, 0.3f, 0.5f}}, {1}}), 1e6);
    ASSERT_EQ(third.populationCount(), 1u);
    Environment& again = makeAt(cells, 2, set);
    EXPECT_EQ(&again, &third);
    EXPECT_EQ(again.populationCount(), 0u);

    cells.clear(0);
    EXPECT_EQ(cells[0], nullptr);
    cells.clear(1);
    EXPECT_EQ(cells[1], nullptr);
}

TEST(CellArrayTest, ALatticeFindsEveryCellAndNeighbourByItsIndex) {
    const std::unique_ptr<Lattice3D> lattice =
        latticetest::makeLattice(3, 2, 2, 3, {0.5f}, {}, 1.0f);
    const Environment* first = lattice->cellAt(0);
    for (std::size_t n = 0; n < 12; ++n) {
        const auto [i, j, k] = lattice->coordinatesOf(n);
        EXPECT_EQ(&lattice->getCell(i, j, k), first + n);
        EXPECT_EQ(lattice->cellAt(n)->getCoordinates(),
                  (std::array<unsigned, 3>{unsigned(i), unsigned(j), unsigned(k)}));
    }
}
