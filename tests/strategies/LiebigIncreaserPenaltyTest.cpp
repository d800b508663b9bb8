#include "strategies/LiebigIncreaserPenalty.h"

#include <gtest/gtest.h>

#include "IncreaserCases.h"
#include "driver/Settings.h"
#include "TestSupport.h"

using testsupport::IncreaserCase;

// deathRate 2^-10 keeps the arithmetic exact: 100 * 100 * 2^-10 = 9.765625.
constexpr float DEATH = 0.0009765625f;

TEST(LiebigIncreaserPenaltyTest, FixedConstantsAndGenomePenalty) {
    testsupport::SettingsGuard guard;
    // Changed Liebig settings must not matter: K = 5 and KC = 4 are fixed.
    Settings::LIEBIG_K = 2.0f;
    Settings::LIEBIG_C = 0.5f;
    LiebigIncreaserPenalty strategy;
    const std::vector<IncreaserCase> cases = {
        // P = (5/5)/(1 + 5/5) * (1 + (4*0.25)^2)/(1 + (4/6)^2) = 9/13; 130*9/13 + 130 = 220.
        // Two genes of thirty: the penalty is 0.3 * (x/0.37)^10 / (1 + ...) with
        // x = 1/15, about 1.1e-8 per organism, so within 1e-5 of 220.
        {"one N and one S gene", 130, 1, 1, 0, {1.0f, 1.0f}, {0, 0}, {650}, {520}, 0.0f, 130, 220.0,
         1e-5},
        // No genes: P = 1 and the penalty of 0 genes is exactly 0: 200 - 9.765625.
        {"no genes", 100, 0, 0, 0, {}, {}, {}, {}, DEATH, 100, 190.234375},
        // 30 P genes reach the maximum level 0.3: 200 - 9.765625 - 30.
        {"thirty genes", 100, 0, 0, 30, {}, {}, {}, {}, DEATH, 100, 160.234375, 1e-4},
    };
    testsupport::expectCases(strategy, cases);
}
