#include "strategies/SymbioticIncreaser.h"

#include <gtest/gtest.h>

#include "IncreaserCases.h"

using testsupport::IncreaserCase;

// deathRate 2^-10 keeps the arithmetic exact: 100 * 100 * 2^-10 = 9.765625.
constexpr float DEATH = 0.0009765625f;

TEST(SymbioticIncreaserTest, GrowsByGeometricMeanOfSupplies) {
    SymbioticIncreaser strategy;
    const std::vector<IncreaserCase> cases = {
        // N: a 0.5, c = 400/100 = 4 -> A = 2; S: a 0.25, c = 800/100 = 8 -> B = 2;
        // sqrt(4) = 2: 100*2 + 100 - 9.765625.
        {"one N and one S gene", 100, 1, 1, 0, {0.5f, 0.25f}, {0, 1}, {400}, {0, 800}, DEATH,
         100, 290.234375},
        // A = 4*0.25 + 2*0.5 = 2 from two N genes; B = 0.5*4 = 2; the P gene count
        // does not enter.
        {"two N genes", 100, 2, 1, 3, {0.25f, 0.5f, 0.5f}, {0, 1, 0}, {400, 200}, {400}, DEATH, 100,
         290.234375},
        // B = 0: no growth, only death: 100 - 9.765625.
        {"no S genes", 100, 1, 0, 0, {0.5f}, {0}, {400}, {}, DEATH, 100, 90.234375},
        // A = 0 from an empty N supply.
        {"no nonspecific supply", 100, 1, 1, 0, {0.5f, 0.25f}, {0, 0}, {0}, {800}, DEATH, 100,
         90.234375},
    };
    testsupport::expectCases(strategy, cases);
}
