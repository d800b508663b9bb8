#include "strategies/SemiInhibitoryIncreaser.h"

#include <gtest/gtest.h>

#include "IncreaserCases.h"
#include "driver/Settings.h"
#include "TestSupport.h"

using testsupport::IncreaserCase;

// deathRate 2^-10 keeps the arithmetic exact.
constexpr float DEATH = 0.0009765625f;

TEST(SemiInhibitoryIncreaserTest, LeadingActivatorsThenInhibitors) {
    testsupport::SettingsGuard guard;  // activators: substrates below 1
    SemiInhibitoryIncreaser strategy;
    const std::vector<IncreaserCase> cases = {
        // N: A = 0.5 * 400/100 = 2. S genes on substrates 0, 2, 0 with supplies 8, 0.25, 8:
        // only the first activates: Bact = 0.25 * 8 = 2; the later gene on substrate 0
        // inhibits too: Binh = 0.25 * 0.25 + 2^-7 * 8 = 0.125.
        // M = 100 * sqrt(4) + 100 = 300; R = 300 - 0.125*300 = 262.5;
        // 262.5 - 262.5^2 * 2^-10 = 262.5 - 67.291259765625.
        {"activator then two inhibitors", 100, 1, 3, 0, {0.5f, 0.25f, 0.25f, 0.0078125f},
         {0, 0, 2, 0}, {400}, {800, 0, 25}, DEATH, 100, 195.208740234375},
        // No S genes: M = R = 100; 100 - 100^2 * 2^-10.
        {"no S genes", 100, 1, 0, 0, {0.5f}, {0}, {400}, {}, DEATH, 100, 90.234375},
        // The first S gene (substrate 1) already inhibits, and so does the later one on
        // substrate 0: Bact = 0 so M = 100; Binh = 0.25*8 + 0.25*8 = 4; R = -300 < 10.
        {"inhibitor first", 100, 1, 2, 0, {0.5f, 0.25f, 0.25f}, {0, 1, 0}, {400}, {800, 800}, 0.0f,
         100, 0.0},
    };
    testsupport::expectCases(strategy, cases);
}

TEST(SemiInhibitoryIncreaserTest, ActivatorCountFromSettings) {
    testsupport::SettingsGuard guard;
    Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM = 2;
    Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM = 0;  // not read by the growth function
    SemiInhibitoryIncreaser strategy;
    // S genes on substrates 1, 0, 3 with supplies 4, 4, 2: the first two activate,
    // Bact = 0.25*4 + 0.25*4 = 2; Binh = 0.0625 * 2 = 0.125. Same M, R and result as
    // the first row above.
    testsupport::expectCases(
        strategy, {{"two activators", 100, 1, 3, 0, {0.5f, 0.25f, 0.25f, 0.0625f}, {0, 1, 0, 3},
                    {400}, {400, 400, 0, 200}, DEATH, 100, 195.208740234375}});
}
