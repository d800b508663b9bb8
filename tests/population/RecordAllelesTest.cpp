/*
 * Tests RecordAlleles, which keeps one list of float values for each chromosome kind, indexed 0 to
 * KINDS - 1. Appending to one kind's list or replacing it leaves the other kinds' lists as they
 * were. Values past what the object holds inside stay in place and survive copying. Two objects
 * are equal only when every kind holds the same values in the same order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "population/RecordAlleles.h"

using testsupport::listOf;

namespace {

using Lists = std::vector<std::vector<float>>;

// Flattens every kind's list, in kind order, so that one comparison checks all lists at once.
Lists listsOf(const RecordAlleles& alleles) {
    Lists lists;
    for (std::size_t kind = 0; kind < RecordAlleles::KINDS; ++kind)
        lists.push_back(listOf(alleles[kind]));
    return lists;
}

}  // namespace

TEST(RecordAllelesTest, ValuesAddedOrReplacedInAnyChromosomeKeepTheOthers) {
    RecordAlleles alleles;
    alleles.append(2, 5.0f);
    alleles.append(0, 1.0f);
    alleles.append(0, 2.0f);
    alleles.append(4, 9.0f);
    // Five expected lists: the empty kinds 1 and 3 still appear, and the two appends to kind 0
    // keep their order.
    EXPECT_EQ(listsOf(alleles), (Lists{{1.0f, 2.0f}, {}, {5.0f}, {}, {9.0f}}));

    alleles.assign(1, std::vector<float>{3.0f, 4.0f, 4.5f});
    EXPECT_EQ(listsOf(alleles), (Lists{{1.0f, 2.0f}, {3.0f, 4.0f, 4.5f}, {5.0f}, {}, {9.0f}}));
    alleles.assign(0, std::vector<float>{});
    EXPECT_EQ(listsOf(alleles), (Lists{{}, {3.0f, 4.0f, 4.5f}, {5.0f}, {}, {9.0f}}));
    // Counts the values over every kind: 0 + 3 + 1 + 0 + 1 = 5.
    EXPECT_EQ(alleles.total(), 5u);

    alleles[1][2] = 7.0f;
    EXPECT_EQ(listOf(alleles[1]), (std::vector<float>{3.0f, 4.0f, 7.0f}));
}

TEST(RecordAllelesTest, MoreValuesThanHeldInsideSpillAndStayInPlace) {
    RecordAlleles alleles;
    std::vector<float> many;
    for (int n = 0; n < 40; ++n) many.push_back(float(n));
    alleles.append(4, -1.0f);
    alleles.assign(1, many);
    alleles.append(0, 0.5f);
    EXPECT_EQ(listOf(alleles[0]), (std::vector<float>{0.5f}));
    EXPECT_EQ(listOf(alleles[1]), many);
    EXPECT_EQ(listOf(alleles[4]), (std::vector<float>{-1.0f}));

    const RecordAlleles copy = alleles;
    EXPECT_EQ(listsOf(copy), listsOf(alleles));
}

TEST(RecordAllelesTest, EqualWhenEveryChromosomeHoldsTheSameValues) {
    RecordAlleles left;
    left.append(0, 1.0f);
    left.append(1, 2.0f);
    RecordAlleles sameValuesOtherSplit;
    sameValuesOtherSplit.append(0, 1.0f);
    sameValuesOtherSplit.append(0, 2.0f);
    RecordAlleles same = left;
    RecordAlleles signedZero;
    signedZero.append(0, 0.0f);
    RecordAlleles negativeZero;
    negativeZero.append(0, -0.0f);

    EXPECT_TRUE(left == same);
    EXPECT_FALSE(left == sameValuesOtherSplit);
    EXPECT_FALSE(left == RecordAlleles());
    EXPECT_TRUE(signedZero == negativeZero);  // compared as numbers
    same[1][0] = 2.5f;
    EXPECT_FALSE(left == same);
}
