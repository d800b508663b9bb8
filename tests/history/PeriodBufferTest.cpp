#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "history/PeriodArena.h"
#include "history/PeriodBuffer.h"

namespace {

template <typename T>
std::vector<T> listOf(const PeriodBuffer<T>& buffer) {
    return {buffer.begin(), buffer.end()};
}

/// 1, 2, ..., n pushed one by one.
template <typename T>
void fill(PeriodBuffer<T>& buffer, int n) {
    for (int i = 1; i <= n; ++i) buffer.push_back(static_cast<T>(i));
}

template <typename T>
std::vector<T> counting(int n) {
    std::vector<T> list;
    for (int i = 1; i <= n; ++i) list.push_back(static_cast<T>(i));
    return list;
}

}  // namespace

// Buffers take their room from the block in turn, each slice 8-byte aligned,
// until the block is full; then they take room of their own. A buffer that
// outgrows its slice moves to room of its own with its values.
TEST(PeriodBufferTest, BuffersTakeSlicesOfTheBlockUntilItIsFull) {
    PeriodArena arena;
    const std::size_t bytes =
        PeriodArena::slice<double>(3) + PeriodArena::slice<float>(3) + PeriodArena::slice<float>(2);
    EXPECT_EQ(bytes, 24u + 16u + 8u);
    arena.start(bytes);
    EXPECT_EQ(arena.size(), bytes);

    PeriodBuffer<double> sizes;
    PeriodBuffer<float> shares;
    PeriodBuffer<float> small;
    PeriodBuffer<float> late;
    sizes.reserve(3, &arena);
    shares.reserve(3, &arena);
    small.reserve(2, &arena);
    late.reserve(2, &arena);
    EXPECT_TRUE(sizes.borrowed());
    EXPECT_TRUE(shares.borrowed());
    EXPECT_TRUE(small.borrowed());
    EXPECT_FALSE(late.borrowed()) << "the block is full";
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sizes.data()) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small.data()) % 8, 0u);

    fill(sizes, 3);
    fill(shares, 3);
    fill(small, 2);
    fill(late, 2);
    // Slices next to each other keep their own values.
    EXPECT_EQ(listOf(sizes), counting<double>(3));
    EXPECT_EQ(listOf(shares), counting<float>(3));
    EXPECT_EQ(listOf(small), counting<float>(2));

    shares.push_back(4.0f);
    EXPECT_FALSE(shares.borrowed());
    EXPECT_EQ(listOf(shares), counting<float>(4));
    EXPECT_EQ(listOf(small), counting<float>(2));
    small.append(counting<float>(5).data() + 2, 3);
    EXPECT_FALSE(small.borrowed());
    EXPECT_EQ(listOf(small), counting<float>(5));
}

// Clearing lets go of all room, borrowed or its own, so that the next
// period takes the block again, kept when it is large enough and made anew
// when it is not.
TEST(PeriodBufferTest, ANewPeriodTakesTheBlockAgain) {
    PeriodArena arena;
    PeriodBuffer<float> borrowedOne;
    PeriodBuffer<float> second;
    for (const std::size_t rows : {4u, 2u, 16u}) {
        SCOPED_TRACE(rows);
        arena.start(PeriodArena::slice<float>(rows));
        EXPECT_GE(arena.size(), PeriodArena::slice<float>(rows));
        borrowedOne.reserve(rows, &arena);
        second.reserve(rows, &arena);
        ASSERT_TRUE(borrowedOne.borrowed());
        // The second list finds room only in a block kept from a larger period.
        EXPECT_EQ(second.borrowed(), arena.size() >= 2 * PeriodArena::slice<float>(rows));
        fill(borrowedOne, static_cast<int>(rows));
        fill(second, static_cast<int>(rows));
        EXPECT_EQ(listOf(borrowedOne), counting<float>(static_cast<int>(rows)));

        borrowedOne.clear();
        second.clear();
        for (const PeriodBuffer<float>* cleared : {&borrowedOne, &second}) {
            EXPECT_TRUE(cleared->empty());
            EXPECT_EQ(cleared->capacity(), 0u);
            EXPECT_EQ(cleared->data(), nullptr);
        }
    }
    // A period too large for 32-bit offsets keeps the buffers' own room.
    arena.start(std::size_t{1} << 33);
    EXPECT_EQ(arena.size(), 0u);
    borrowedOne.reserve(4, &arena);
    EXPECT_FALSE(borrowedOne.borrowed());
}

// Moves carry borrowed or own room along; copies, assignments and resizing
// give values in room of their own; emptied buffers are usable again.
TEST(PeriodBufferTest, MovesCopiesAndResizingKeepTheValues) {
    PeriodArena arena;
    arena.start(PeriodArena::slice<double>(4));
    for (const bool fromBlock : {true, false}) {
        SCOPED_TRACE(fromBlock);
        PeriodBuffer<double> original;
        original.reserve(4, fromBlock ? &arena : nullptr);
        EXPECT_EQ(original.borrowed(), fromBlock);
        fill(original, 3);

        PeriodBuffer<double> moved(std::move(original));
        EXPECT_TRUE(original.empty());
        EXPECT_EQ(original.capacity(), 0u);
        EXPECT_EQ(moved.borrowed(), fromBlock);
        EXPECT_EQ(listOf(moved), counting<double>(3));

        PeriodBuffer<double> copy(moved);
        EXPECT_FALSE(copy.borrowed());
        EXPECT_EQ(listOf(copy), counting<double>(3));
        PeriodBuffer<double> assigned;
        fill(assigned, 9);
        assigned = moved;
        EXPECT_EQ(listOf(assigned), counting<double>(3));

        PeriodBuffer<double> target;
        fill(target, 5);
        target = std::move(moved);
        EXPECT_EQ(listOf(target), counting<double>(3));
        EXPECT_EQ(target.borrowed(), fromBlock);

        target.resize(6);
        EXPECT_EQ(listOf(target), (std::vector<double>{1, 2, 3, 0, 0, 0}));
        target.resize(2);
        target.pop_back();
        EXPECT_EQ(listOf(target), std::vector<double>{1});
        target.assign({7.0, 8.0});
        EXPECT_EQ(listOf(target), (std::vector<double>{7.0, 8.0}));

        original.push_back(5.0);
        EXPECT_EQ(listOf(original), std::vector<double>{5.0});
        arena.start(PeriodArena::slice<double>(4));
    }
    PeriodBuffer<float> refused;
    EXPECT_THROW(refused.resize(PeriodBuffer<float>::max_size() + 1), std::length_error);
    EXPECT_TRUE(refused.empty());
}
