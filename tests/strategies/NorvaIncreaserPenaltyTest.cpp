#include "strategies/NorvaIncreaserPenalty.h"

#include <gtest/gtest.h>

#include "IncreaserCases.h"
#include "driver/Settings.h"
#include "TestSupport.h"

using testsupport::IncreaserCase;

// deathRate 2^-10 keeps the arithmetic exact.
constexpr float DEATH = 0.0009765625f;

TEST(NorvaIncreaserPenaltyTest, QuadraticDeathInGrownSize) {
    testsupport::SettingsGuard guard;
    Settings::PENALTY_MAX_LEVEL = 0.0f;  // no penalty: exact results
    NorvaIncreaserPenalty strategy;
    const std::vector<IncreaserCase> cases = {
        // A = 0.5 * 400/100 = 2, B = 0.25 * 800/100 = 2: M = 100*2 + 100 = 300;
        // 300 - 300^2 * 2^-10 = 300 - 87.890625.
        {"one N and one S gene", 100, 1, 1, 0, {0.5f, 0.25f}, {0, 0}, {400}, {800}, DEATH, 100,
         212.109375},
        // Doubling totalSize and the stocks keeps the supplies; death does not read it.
        {"total size only in supply", 100, 1, 1, 0, {0.5f, 0.25f}, {0, 0}, {800}, {1600}, DEATH,
         200, 212.109375},
        // No S genes: M = 100; 100 - 10000 * 2^-10.
        {"no S genes", 100, 1, 0, 0, {0.5f}, {0}, {400}, {}, DEATH, 100, 90.234375},
    };
    testsupport::expectCases(strategy, cases);
}

TEST(NorvaIncreaserPenaltyTest, SubtractsGenomePenalty) {
    testsupport::SettingsGuard guard;
    NorvaIncreaserPenalty strategy;
    // 1 N + 1 S + 28 P genes = 30 = PENALTY_MAX_GENES: penalty 0.3 per organism.
    // 212.109375 as above minus 100 * 0.3.
    testsupport::expectCases(strategy, {{"thirty genes", 100, 1, 1, 28, {0.5f, 0.25f}, {0, 0},
                                         {400}, {800}, DEATH, 100, 182.109375, 1e-4}});
}
