#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "LatticeTestSupport.h"
#include "environment/PopulationSlots.h"

namespace {

/// A population with one N gene of number `number`, so that each has a code
/// of its own.
std::unique_ptr<PolymorphPopulation> populationWithGene(unsigned number) {
    return std::make_unique<PolymorphPopulation>(1, 1, 100.0 + number,
                                                 latticetest::genome({{number, {1.0f}, {1.0f}}}),
                                                 PopulationDescription{});
}

}  // namespace

// Appended one by one, the populations keep their order, their codes stay
// beside them through every new block (packed ones and, from gene number 8
// on, ones held whole), and the room grows by one while a cell holds few
// populations, then by half.
TEST(PopulationSlotsTest, AppendedPopulationsKeepOrderAndCodesThroughGrowth) {
    latticetest::Run run(2);
    PopulationSlots slots;
    EXPECT_TRUE(slots.empty());
    EXPECT_TRUE(slots.populations().empty());
    std::vector<const PolymorphPopulation*> added;
    std::vector<PopulationCode> codes;
    const std::vector<std::size_t> room = {1, 2, 3, 4, 6, 6, 9};
    for (unsigned k = 0; k < room.size(); ++k) {
        std::unique_ptr<PolymorphPopulation> population = populationWithGene(5 * k);
        added.push_back(population.get());
        codes.push_back(population->getCode());
        slots.push_back(std::move(population), PackedCode(codes.back()));
        ASSERT_EQ(slots.size(), k + 1);
        EXPECT_EQ(slots.capacity(), room[k]) << "after " << k + 1 << " populations";
        for (std::size_t q = 0; q <= k; ++q) {
            EXPECT_EQ(slots.populations()[q].get(), added[q]);
            EXPECT_EQ(slots.codes()[q].code(), codes[q]);
        }
    }
    EXPECT_NE(codes[0], codes[1]);
}

// A move hands over the block; the emptied side can be filled again.
// `resize` makes empty entries that a reader fills in place.
TEST(PopulationSlotsTest, MovesHandOverAndResizedEntriesAreFilledInPlace) {
    latticetest::Run run(2);
    PopulationSlots slots;
    std::unique_ptr<PolymorphPopulation> first = populationWithGene(0);
    const PolymorphPopulation* held = first.get();
    const PopulationCode code = first->getCode();
    slots.push_back(std::move(first), PackedCode(code));

    PopulationSlots moved(std::move(slots));
    EXPECT_TRUE(slots.empty());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved.populations()[0].get(), held);
    EXPECT_EQ(moved.codes()[0].code(), code);

    slots.push_back(populationWithGene(3), PackedCode{});
    slots = std::move(moved);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots.populations()[0].get(), held);

    slots.resize(3);
    ASSERT_EQ(slots.size(), 3u);
    for (std::size_t q = 0; q < 3; ++q) {
        EXPECT_EQ(slots.populations()[q], nullptr);
        EXPECT_EQ(slots.codes()[q].code(), PopulationCode{});
    }
    slots.ownedSlots()[2] = populationWithGene(20);
    slots.codeSlots()[2] = PackedCode(slots.populations()[2]->getCode());
    EXPECT_EQ(slots.codes()[2].code(), slots.populations()[2]->getCode());
    EXPECT_NE(slots.codes()[2].code(), PopulationCode{});

    slots.clear();
    EXPECT_TRUE(slots.empty());
    EXPECT_GE(slots.capacity(), 3u);
}
