#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "LatticeTestSupport.h"
#include "environment/NextState.h"
#include "population/SubpopulationRecord.h"

using latticetest::genome;

namespace {

std::vector<double> sizesOf(const NextState& next, std::size_t cell, std::size_t p) {
    const std::span<const double> sizes = next.incomingSizes(cell, p);
    return {sizes.begin(), sizes.end()};
}

}  // namespace

// Three cells with 2, 0 and 1 populations (slots 0-1, none, 2), in model 2.
// Cells 0 and 2 are filled by thread 1 and cell 1 by thread 0; every cell
// reads back what its own buffer held:
//   cell 0: NS change -0.5; population 0 stock 7, 40 leave, 100 arrive with
//           N1 = 2; population 1 receives batches of 3 and 4
//   cell 2: NS change 0.25; population 0 moves 6 by chemotaxis at 0.5
// A released cell holds nothing, and the next step forgets the first one.
TEST(NextStateTest, EachCellReadsBackWhatItsBufferHeld) {
    latticetest::Run run(2);
    NextState next;
    next.beginStep(NextState::Model::Spectra, 1, 0, 3, 2);
    next.setSlots({2, 0, 1});
    ASSERT_EQ(next.firstSlot(2), 2u);
    ASSERT_EQ(next.populationCount(1), 0u);

    auto& first = static_cast<SpectraBuffer&>(next.take(1));
    first.reset(1, 0, 2);
    first.nonspecificChange()[0] = -0.5f;
    first.nonspecificStock(0)[0] = 7.0;
    first.setLeaving(0, 40.0);
    first.addIncoming(0, genome({{1, {2.0f}, {1.0f}}}), 100.0);
    first.addIncoming(1, genome({{0}}), 3.0);
    first.addIncoming(1, genome({{0}}), 4.0);
    next.keep(0, first);

    auto& third = static_cast<SpectraBuffer&>(next.take(1));
    ASSERT_NE(&third, &first);
    third.reset(1, 0, 1);
    third.nonspecificChange()[0] = 0.25f;
    third.addChemotaxisMove(0, 0.5f, 6.0);
    next.keep(2, third);

    auto& second = static_cast<SpectraBuffer&>(next.take(0));
    second.reset(1, 0, 0);
    second.nonspecificChange()[0] = 9.0f;
    next.keep(1, second);

    EXPECT_FLOAT_EQ(next.nonspecificChange(0)[0], -0.5f);
    EXPECT_FLOAT_EQ(next.nonspecificChange(1)[0], 9.0f);
    EXPECT_FLOAT_EQ(next.nonspecificChange(2)[0], 0.25f);
    EXPECT_EQ(next.nonspecificStock(0, 0)[0], 7.0);
    EXPECT_EQ(next.nonspecificStock(2, 0)[0], 0.0);
    EXPECT_EQ(next.leaving(0, 0), 40.0);
    EXPECT_EQ(next.leaving(0, 1), 0.0);
    EXPECT_EQ(sizesOf(next, 0, 0), (std::vector<double>{100.0}));
    EXPECT_EQ(sizesOf(next, 0, 1), (std::vector<double>{3.0, 4.0}));
    EXPECT_TRUE(sizesOf(next, 2, 0).empty());
    EXPECT_EQ(next.arrivingGene(0, 0, 0, 1).organismsWith(2.0f), 100.0);
    EXPECT_EQ(next.arrivingGene(0, 1, 0, 1).organismsWith(2.0f), 0.0);
    ASSERT_EQ(next.chemotaxisMoves(2, 0).size(), 1u);
    EXPECT_EQ(next.chemotaxisMoves(2, 0)[0].threshold, 0.5f);
    EXPECT_EQ(next.chemotaxisMoves(2, 0)[0].count, 6.0);
    EXPECT_TRUE(next.chemotaxisMoves(0, 0).empty());
    // A population beyond the cell's buffer has nothing arriving or leaving.
    EXPECT_EQ(next.leaving(2, 1), 0.0);
    EXPECT_TRUE(next.nonspecificStock(1, 0).empty());

    // Released: the cell holds nothing, and the buffer serves the next cell
    // its thread takes.
    next.release(0, 1);
    EXPECT_FALSE(next.holds(0));
    EXPECT_TRUE(next.nonspecificChange(0).empty());
    EXPECT_EQ(next.leaving(0, 0), 0.0);
    EXPECT_TRUE(sizesOf(next, 0, 1).empty());
    EXPECT_EQ(next.arrivingGene(0, 0, 0, 1).organismsWith(2.0f), 0.0);
    EXPECT_EQ(&next.take(1), &first);
    EXPECT_EQ(next.bufferCount(), 3u);

    // A new step: nothing is held, and every buffer made is free again.
    next.beginStep(NextState::Model::Spectra, 1, 0, 3, 2);
    next.setSlots({1, 1, 1});
    for (std::size_t cell = 0; cell < 3; ++cell) EXPECT_FALSE(next.holds(cell)) << cell;
    auto& again = static_cast<SpectraBuffer&>(next.take(1));
    again.reset(1, 0, 1);
    next.keep(0, again);
    EXPECT_TRUE(sizesOf(next, 0, 0).empty());
    EXPECT_EQ(next.leaving(0, 0), 0.0);
    EXPECT_TRUE(next.nonspecificChange(1).empty());  // not exchanged this step
    next.take(1);
    next.take(0);
    EXPECT_EQ(next.bufferCount(), 3u);
    // Another model's buffers are made anew.
    next.beginStep(NextState::Model::Subpopulations, 1, 0, 3, 2);
    EXPECT_EQ(next.bufferCount(), 0u);
    EXPECT_EQ(next.take(0).model(), NextState::Model::Subpopulations);
}

// Model 1: a cell's moves name records, kept in arrival order per population.
TEST(NextStateTest, SubpopulationMovesKeepTheirRecordsAndOrder) {
    latticetest::Run run(1);
    SubpopulationRecords records(2);
    NextState next;
    next.beginStep(NextState::Model::Subpopulations, 0, 1, 2, 1);
    next.setSlots({1, 1});
    for (std::size_t cell = 0; cell < 2; ++cell) {
        auto& buffer = static_cast<MonoPopBuffer&>(next.take(0));
        buffer.reset(0, 1, 1);
        buffer.specificStock(0)[0] = 1.5 + double(cell);
        buffer.addIncoming(0, records, 1, 10.0 + double(cell));
        buffer.addIncoming(0, records, 0, 20.0);
        if (cell == 1) buffer.addOutgoing(0, records, 0, 5.0);
        next.keep(cell, buffer);
    }
    for (std::size_t cell = 0; cell < 2; ++cell) {
        const std::span<const MonoPopBuffer::Move> in = next.incoming(cell, 0);
        ASSERT_EQ(in.size(), 2u) << "cell " << cell;
        EXPECT_EQ(in[0].records, &records);
        EXPECT_EQ(in[0].index, 1u);
        EXPECT_EQ(in[0].size, 10.0 + double(cell));
        EXPECT_EQ(in[1].index, 0u);
        EXPECT_EQ(next.specificStock(cell, 0)[0], 1.5 + double(cell));
    }
    EXPECT_TRUE(next.outgoing(0, 0).empty());
    ASSERT_EQ(next.outgoing(1, 0).size(), 1u);
    EXPECT_EQ(next.outgoing(1, 0)[0].size, 5.0);
    next.incomingMoves(1, 0)[0].size = 12.5;
    EXPECT_EQ(next.incoming(1, 0)[0].size, 12.5);
}
