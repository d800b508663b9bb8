#include "strategies/LiebigIncreaser.h"

#include <gtest/gtest.h>

#include "IncreaserCases.h"
#include "driver/Settings.h"
#include "TestSupport.h"

using testsupport::IncreaserCase;

// deathRate 2^-10 keeps the arithmetic exact: 100 * 100 * 2^-10 = 9.765625.
constexpr float DEATH = 0.0009765625f;

TEST(LiebigIncreaserTest, DefaultConstants) {
    testsupport::SettingsGuard guard;
    LiebigIncreaser strategy;
    // K = 5, KC = 5 * 0.8f = 4.0000000596 in double, 4.0f after single-precision rounding.
    const std::vector<IncreaserCase> cases = {
        // N: a 1, c = 500/100 = 5: (5/5) / (1 + 5/(1+4)) = 1/2.
        // S: a 1, c = 400/100 = 4: (1 + (4/4)^2) / (1 + (4/(1+5))^2) = 2 / (13/9) = 18/13.
        // P = 9/13; 130 * 9/13 + 130 = 220.
        {"one N and one S gene", 130, 1, 1, 0, {1.0f, 1.0f}, {0, 0}, {650}, {520}, 0.0f, 130,
         220.0},
        // No genes: P = 1, the population doubles before death: 200 - 9.765625.
        {"no genes", 100, 0, 0, 2, {}, {}, {}, {}, DEATH, 100, 190.234375},
    };
    testsupport::expectCases(strategy, cases);
}

TEST(LiebigIncreaserTest, FollowsLiebigSettings) {
    testsupport::SettingsGuard guard;
    LiebigIncreaser strategy;
    Settings::LIEBIG_K = 2.0f;
    Settings::LIEBIG_C = 0.5f;
    // K = 2, KC = 1. N: a 1, c 2: (2/2) / (1 + 2/(1+1)) = 1/2.
    // S: a 2, c 2: (1 + (2/1)^2) / (1 + (2/(2+2))^2) = 5 / 1.25 = 4. P = 2: 200 + 100.
    testsupport::expectCases(strategy, {{"K 2, C 0.5", 100, 1, 1, 0, {1.0f, 2.0f}, {0, 0}, {200},
                                         {200}, 0.0f, 100, 300.0}});

    // The product K*C is rounded to single precision: 3 * 0.1f = 0.30000000447 in
    // double becomes 0.30000001192092896f. N: a 1, c 3: (3/3) / (1 + 3/(1 + KC)).
    Settings::LIEBIG_K = 3.0f;
    Settings::LIEBIG_C = 0.1f;
    const double factor = 1.0 / (1.0 + 3.0 / (1.0 + 0.30000001192092896));
    testsupport::expectCases(strategy, {{"K 3, C 0.1", 100, 1, 0, 0, {1.0f}, {0}, {300}, {}, 0.0f,
                                         100, 100 * factor + 100}});
}
