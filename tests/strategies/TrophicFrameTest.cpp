#include "strategies/TrophicFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestSupport.h"
#include "driver/Settings.h"
#include "strategies/InhibitoryIncreaser.h"
#include "strategies/LiebigIncreaser.h"
#include "strategies/LiebigIncreaserPenalty.h"
#include "strategies/NorvaIncreaserPenalty.h"
#include "strategies/SemiInhibitoryIncreaser.h"
#include "strategies/SymbioticIncreaser.h"

namespace {

struct FrameCase {
    std::string name;
    std::function<std::unique_ptr<Increaser>()> make;
    double size;
    double totalSize;
    float deathRate;
    double expected;
};

template <class Strategy>
std::unique_ptr<Increaser> make() {
    return std::make_unique<Strategy>();
}

}  // namespace

// Without genes the six growth functions reduce to
//   symbiotic, inhibitory:      r = s - s*T*d
//   Liebig, Liebig with penalty: r = 2s - s*T*d   (penalty of 0 genes is 0)
//   Norva, semi-inhibitory:      r = s - s^2*d
TEST(TrophicFrameTest, ThresholdsOfAllBuiltInStrategies) {
    testsupport::SettingsGuard guard;
    const std::vector<FrameCase> cases = {
        {"symbiotic at 10", make<SymbioticIncreaser>, 10, 10, 0.0f, 10.0},
        {"symbiotic 9.999", make<SymbioticIncreaser>, 10, 10, 1e-5f, 0.0},  // 10 - 0.001
        {"inhibitory at 10", make<InhibitoryIncreaser>, 10, 10, 0.0f, 10.0},
        {"inhibitory 9.999", make<InhibitoryIncreaser>, 10, 10, 1e-5f, 0.0},
        {"Liebig at 10", make<LiebigIncreaser>, 10, 16, 0.0625f, 10.0},        // 20 - 10
        {"Liebig 9.999", make<LiebigIncreaser>, 10, 16.0016, 0.0625f, 0.0},     // 20 - 10.001
        {"Liebig penalty at 10", make<LiebigIncreaserPenalty>, 10, 16, 0.0625f, 10.0},
        {"Liebig penalty 9.999", make<LiebigIncreaserPenalty>, 10, 16.0016, 0.0625f, 0.0},
        {"Norva at 10", make<NorvaIncreaserPenalty>, 10, 1, 0.0f, 10.0},
        {"Norva 9.999", make<NorvaIncreaserPenalty>, 10, 1, 1e-5f, 0.0},  // 10 - 100 * 1e-5
        {"semi-inhibitory at 10", make<SemiInhibitoryIncreaser>, 10, 1, 0.0f, 10.0},
        {"semi-inhibitory 9.999", make<SemiInhibitoryIncreaser>, 10, 1, 1e-5f, 0.0},
    };
    for (const FrameCase& row : cases) {
        const std::unique_ptr<Increaser> strategy = row.make();
        EXPECT_EQ(strategy->increase(row.size, 0, 0, 0, {}, {}, {}, {}, row.deathRate, 0.0f,
                                     row.totalSize),
                  row.expected)
            << row.name;
        // Below 10 organisms nothing is evaluated: the gene counts promise one
        // N gene that the empty vectors do not hold.
        EXPECT_EQ(strategy->increase(9.99, 1, 0, 0, {}, {}, {}, {}, 0.0f, 0.0f, 100), 0.0)
            << row.name;
    }
}

TEST(TrophicFrameTest, GenomePenalty) {
    testsupport::SettingsGuard guard;
    struct Row {
        std::string name;
        int maxGenes;
        float maxLevel;
        int ns, ss, prod;
        float expected;
    };
    // Pen = L * (x/K)^n / (1 + x^n * ((1/K)^n - 1)), x = genes / max genes,
    // K = 0.37, n = 10; at x = 1 it is L. For 11 of 30 genes:
    // x^n = 4.39253e-5, (x/K)^n = 0.913476, (1/K)^n - 1 = 20795.14: Pen = 0.143221.
    const std::vector<Row> rows = {
        {"no genes", 30, 0.3f, 0, 0, 0, 0.0f},
        {"thirty genes", 30, 0.3f, 10, 10, 10, 0.3f},
        {"eleven genes", 30, 0.3f, 5, 4, 2, 0.1432205f},
        {"twelve of twelve", 12, 0.3f, 12, 0, 0, 0.3f},
        {"maximum level 0.5", 30, 0.5f, 0, 0, 30, 0.5f},
    };
    for (const Row& row : rows) {
        Settings::PENALTY_MAX_GENES = row.maxGenes;
        Settings::PENALTY_MAX_LEVEL = row.maxLevel;
        EXPECT_NEAR(TrophicFrame::genomePenalty(row.ns, row.ss, row.prod), row.expected, 1e-6)
            << row.name;
    }
}
