/*
 * Checks that PopulationCode compares and orders by its eight integer fields, so a copy finds the
 * same std::map entry, and that streaming prints ts and ss signed but the masks unsigned.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "population/PopulationCode.h"

TEST(PopulationCodeTest, EqualityAndOrderUseTheEightIntegers) {
    PopulationCode a;
    a.ts = 14;
    a.n = 5;
    PopulationCode b = a;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    PopulationCode c = a;
    c.ch = 1;
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a < c);

    std::map<PopulationCode, int> index{{a, 0}, {c, 1}};
    EXPECT_EQ(index.at(b), 0);
    EXPECT_EQ(index.size(), 2u);
}

TEST(PopulationCodeTest, PrintsStrategyIndicesSignedAndMasksUnsigned) {
    PopulationCode code;
    // All bits set prints as -1 here, while the same top bit in the mask d prints as 2147483648.
    code.ts = static_cast<unsigned>(-1);
    code.ss = 0;
    code.n = 5;
    code.c = 2;
    code.d = 0x80000000u;
    code.ch = 1;
    std::ostringstream out;
    out << code;
    EXPECT_EQ(out.str(), "[ts -1]\t[ss 0]\t[n 5]\t[c 2]\t[d 2147483648]\t[i 0]\t[v 0]\t[ch 1]");
}
