#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "LatticeTestSupport.h"
#include "environment/NextState.h"
#include "population/SubpopulationRecord.h"

using latticetest::genome;

namespace {

std::vector<double> sizesOf(const NextState& next, std::size_t slot) {
    const std::span<const double> sizes = next.incomingSizes(slot);
    return {sizes.begin(), sizes.end()};
}

}  // namespace

// Three cells with 2, 0 and 1 populations (slots 0-1, none, 2), in model 2.
// Cells 0 and 2 are stored by thread 1 and cell 1 by thread 0, in that
// order; every cell reads back what its own working buffer held:
//   cell 0: NS change -0.5; slot 0 stock 7, 40 leave, 100 arrive with N1 = 2;
//           slot 1 receives batches of 3 and 4
//   cell 2: NS change 0.25; slot 2 moves 6 by chemotaxis at threshold 0.5
// A second step forgets the first one's lists.
TEST(NextStateTest, EachCellReadsBackWhatItsThreadStored) {
    latticetest::Run run(2);
    NextState next;
    next.beginStep(NextState::Model::Spectra, 1, 0, 3, 2);
    next.setSlots({2, 0, 1});
    ASSERT_EQ(next.firstSlot(2), 2u);
    ASSERT_EQ(next.populationCount(1), 0u);

    auto& first = static_cast<SpectraBuffer&>(next.workingBuffer(1));
    first.reset(1, 0, 2);
    first.nonspecificChange()[0] = -0.5f;
    first.nonspecificStock(0)[0] = 7.0;
    first.setLeaving(0, 40.0);
    first.addIncoming(0, genome({{1, {2.0f}, {1.0f}}}), 100.0);
    first.addIncoming(1, genome({{0}}), 3.0);
    first.addIncoming(1, genome({{0}}), 4.0);
    next.store(0, first, 1);

    first.reset(1, 0, 1);
    first.nonspecificChange()[0] = 0.25f;
    first.addChemotaxisMove(0, 0.5f, 6.0);
    next.store(2, first, 1);

    auto& second = static_cast<SpectraBuffer&>(next.workingBuffer(0));
    second.reset(1, 0, 0);
    second.nonspecificChange()[0] = 9.0f;
    next.store(1, second, 0);

    EXPECT_FLOAT_EQ(next.nonspecificChange(0)[0], -0.5f);
    EXPECT_FLOAT_EQ(next.nonspecificChange(1)[0], 9.0f);
    EXPECT_FLOAT_EQ(next.nonspecificChange(2)[0], 0.25f);
    EXPECT_EQ(next.nonspecificStock(0)[0], 7.0);
    EXPECT_EQ(next.nonspecificStock(2)[0], 0.0);
    EXPECT_EQ(next.leaving(0), 40.0);
    EXPECT_EQ(next.leaving(1), 0.0);
    EXPECT_EQ(sizesOf(next, 0), (std::vector<double>{100.0}));
    EXPECT_EQ(sizesOf(next, 1), (std::vector<double>{3.0, 4.0}));
    EXPECT_TRUE(sizesOf(next, 2).empty());
    EXPECT_EQ(next.arrivingGene(0, 0, 1).organismsWith(2.0f), 100.0);
    EXPECT_EQ(next.arrivingGene(1, 0, 1).organismsWith(2.0f), 0.0);
    ASSERT_EQ(next.chemotaxisMoves(2).size(), 1u);
    EXPECT_EQ(next.chemotaxisMoves(2)[0].threshold, 0.5f);
    EXPECT_EQ(next.chemotaxisMoves(2)[0].count, 6.0);
    EXPECT_TRUE(next.chemotaxisMoves(0).empty());

    next.beginStep(NextState::Model::Spectra, 1, 0, 3, 2);
    next.setSlots({1, 1, 1});
    auto& again = static_cast<SpectraBuffer&>(next.workingBuffer(0));
    again.reset(1, 0, 1);
    next.store(0, again, 0);
    EXPECT_TRUE(sizesOf(next, 0).empty());
    EXPECT_EQ(next.leaving(0), 0.0);
    EXPECT_FLOAT_EQ(next.nonspecificChange(1)[0], 0.0f);  // not stored this step
}

// Model 1: a cell's moves name records, kept in arrival order per slot.
TEST(NextStateTest, SubpopulationMovesKeepTheirRecordsAndOrder) {
    latticetest::Run run(1);
    std::vector<SubpopulationRecord> records(2);
    NextState next;
    next.beginStep(NextState::Model::Subpopulations, 0, 1, 2, 1);
    next.setSlots({1, 1});
    auto& buffer = static_cast<MonoPopBuffer&>(next.workingBuffer(0));
    for (std::size_t cell = 0; cell < 2; ++cell) {
        buffer.reset(0, 1, 1);
        buffer.specificStock(0)[0] = 1.5 + double(cell);
        buffer.addIncoming(0, records, 1, 10.0 + double(cell));
        buffer.addIncoming(0, records, 0, 20.0);
        if (cell == 1) buffer.addOutgoing(0, records, 0, 5.0);
        next.store(cell, buffer, 0);
    }
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const std::span<const MonoPopBuffer::Move> in = next.incoming(slot);
        ASSERT_EQ(in.size(), 2u) << "slot " << slot;
        EXPECT_EQ(in[0].records, &records);
        EXPECT_EQ(in[0].index, 1u);
        EXPECT_EQ(in[0].size, 10.0 + double(slot));
        EXPECT_EQ(in[1].index, 0u);
        EXPECT_EQ(next.specificStock(slot)[0], 1.5 + double(slot));
    }
    EXPECT_TRUE(next.outgoing(0).empty());
    ASSERT_EQ(next.outgoing(1).size(), 1u);
    EXPECT_EQ(next.outgoing(1)[0].size, 5.0);
}
