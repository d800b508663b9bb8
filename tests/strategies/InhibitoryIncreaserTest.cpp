/*
 * Checks InhibitoryIncreaser against hand-computed rows. Each gene's term is value times stock
 * over totalSize. N genes add size times their sum, S genes subtract size times theirs, and size²
 * times deathRate is taken off. A result below 10, as in the last row, comes back as 0.
 */
#include "strategies/InhibitoryIncreaser.h"

#include <gtest/gtest.h>

#include "IncreaserCases.h"

using testsupport::IncreaserCase;

// deathRate 2^-10 keeps the arithmetic exact: 100 * 100 * 2^-10 = 9.765625.
constexpr float DEATH = 0.0009765625f;

TEST(InhibitoryIncreaserTest, NGenesPromoteAndSGenesInhibitLinearly) {
    InhibitoryIncreaser strategy;
    const std::vector<IncreaserCase> cases = {
        // A = 0.5 * 400/100 = 2, B = 0.25 * 400/100 = 1: 200 + 100 - 100 - 9.765625.
        {"promoted and inhibited", 100, 1, 1, 0, {0.5f, 0.25f}, {0, 0}, {400}, {400}, DEATH, 100,
         190.234375},
        // B = 0.5*200/100 + 0.25*400/100 = 2: 200 + 100 - 200 - 9.765625.
        {"two inhibitors", 100, 1, 2, 0, {0.5f, 0.5f, 0.25f}, {0, 1, 0}, {400}, {400, 200}, DEATH,
         100, 90.234375},
        // A = 0, B = 0.5 * 16/20 = 0.4: 20 - 8 = 12.
        {"inhibition only", 20, 0, 1, 0, {0.5f}, {0}, {}, {16}, 0.0f, 20, 12.0},
        // B = 1 * 20/20 = 1: 20 - 20 = 0 < 10.
        {"inhibited to extinction", 20, 0, 1, 0, {1.0f}, {0}, {}, {20}, 0.0f, 20, 0.0},
    };
    testsupport::expectCases(strategy, cases);
}
