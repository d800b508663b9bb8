#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "population/SmallFloats.h"

namespace {

std::vector<float> listOf(const SmallFloats& numbers) {
    return {numbers.begin(), numbers.end()};
}

/// 1, 2, ..., n.
SmallFloats counting(std::size_t n) {
    SmallFloats numbers;
    numbers.resize(n);
    for (std::size_t i = 0; i < n; ++i) numbers[i] = float(i + 1);
    return numbers;
}

std::vector<float> countingList(std::size_t n) {
    std::vector<float> list;
    for (std::size_t i = 0; i < n; ++i) list.push_back(float(i + 1));
    return list;
}

}  // namespace

// Sizes on both sides of the four numbers held inside: growing keeps the
// numbers and adds zeros, shrinking keeps the first ones, and a copy, a move
// and their assignments give the same numbers with storage of their own.
TEST(SmallFloatsTest, NumbersSurviveGrowingShrinkingCopiesAndMoves) {
    struct Row {
        std::size_t from;
        std::size_t to;
    };
    // Outside, the block grows in powers of two and is given back when the
    // numbers fit inside again.
    const std::vector<Row> rows = {{0, 2},  {2, 4},  {4, 5},  {3, 12}, {12, 3},
                                   {9, 0},  {5, 4},  {6, 7},  {7, 8},  {8, 9},
                                   {9, 16}, {5, 17}, {20, 9}, {9, 33}, {33, 5}};
    for (const Row& row : rows) {
        const std::string name = std::to_string(row.from) + " -> " + std::to_string(row.to);
        SmallFloats numbers = counting(row.from);
        numbers.resize(row.to);
        std::vector<float> expected = countingList(std::min(row.from, row.to));
        expected.resize(row.to, 0.0f);
        EXPECT_EQ(listOf(numbers), expected) << name;
        EXPECT_EQ(numbers.size(), row.to) << name;

        SmallFloats copy(numbers);
        EXPECT_EQ(listOf(copy), expected) << name;
        if (!expected.empty()) {
            EXPECT_NE(copy.data(), numbers.data()) << name;
            copy[0] = -1.0f;
            EXPECT_EQ(numbers[0], expected[0]) << name;
            copy[0] = expected[0];
        }
        SmallFloats assigned = counting(7);
        assigned = numbers;
        EXPECT_EQ(listOf(assigned), expected) << name;
        SmallFloats smaller = counting(1);
        smaller = assigned;
        EXPECT_EQ(listOf(smaller), expected) << name;

        SmallFloats moved(std::move(copy));
        EXPECT_EQ(listOf(moved), expected) << name;
        EXPECT_TRUE(copy.empty()) << name;
        SmallFloats target = counting(6);
        target = std::move(moved);
        EXPECT_EQ(listOf(target), expected) << name;
        EXPECT_TRUE(moved.empty()) << name;
        // An emptied object is usable again.
        moved.resize(3);
        EXPECT_EQ(listOf(moved), (std::vector<float>{0.0f, 0.0f, 0.0f})) << name;
    }
}

TEST(SmallFloatsTest, MadeFromListsCountsAndRanges) {
    SmallFloats pair{2.5f, 1.0f};
    EXPECT_EQ(listOf(pair), (std::vector<float>{2.5f, 1.0f}));
    EXPECT_EQ(listOf(SmallFloats(5, 0.5f)), (std::vector<float>(5, 0.5f)));
    EXPECT_EQ(listOf(SmallFloats(3, 0.5f)), (std::vector<float>(3, 0.5f)));
    const std::vector<float> given{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    for (std::size_t n = 0; n <= given.size(); ++n)
        EXPECT_EQ(listOf(SmallFloats(given.begin(), given.begin() + std::ptrdiff_t(n))),
                  (std::vector<float>(given.begin(), given.begin() + std::ptrdiff_t(n))))
            << n;
    SmallFloats many{1.0f, 2.0f, 3.0f, 0.25f, 0.25f, 0.5f};
    EXPECT_EQ(listOf(many), (std::vector<float>{1.0f, 2.0f, 3.0f, 0.25f, 0.25f, 0.5f}));
    SmallFloats& same = many;
    many = same;
    EXPECT_EQ(many.size(), 6u);
    EXPECT_EQ(many[5], 0.5f);
    many = std::move(same);
    EXPECT_EQ(many.size(), 6u);
    EXPECT_EQ(many[2], 3.0f);
    // A length beyond the count's range is refused and leaves the numbers.
    EXPECT_THROW(many.resize(SmallFloats::max_size() + 1), std::length_error);
    EXPECT_EQ(listOf(many), (std::vector<float>{1.0f, 2.0f, 3.0f, 0.25f, 0.25f, 0.5f}));
}
