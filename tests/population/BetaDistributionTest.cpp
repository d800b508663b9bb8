// Beta draws of the random gene transfer and loss: degenerate parameters end
// at once without drawing, Johnk's loop accepts as documented and gives up on
// hopeless shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "population/RandomSource.h"
#include "population/BetaDistribution.h"

namespace {

/// The generator's next value after the draws made since srand(seed).
int nextAfterSeed(unsigned seed, int draws) {
    RandomSource::seed(seed);
    for (int n = 0; n < draws; ++n) RandomSource::next();
    return RandomSource::next();
}

}  // namespace

TEST(BetaDistributionTest, DegenerateParametersDrawNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        float m, d, lo, hi;
        float expected;
    };
    const std::vector<Row> rows = {
        {"lo equals hi", 7.0f, 0.2f, 3.0f, 3.0f, 3.0f},
        {"no dispersion", 2.5f, 0.0f, 1.0f, 4.0f, 2.5f},
        // The default N mean 0: m = 1 + (hi - 1) * 0 = lo, so mu = 0 and the
        // variance is 0; once this looped forever.
        {"mean at the lower bound", 1.0f, 0.2f, 1.0f, 3.0f, 1.0f},
        {"mean at the upper bound", 3.0f, 0.2f, 1.0f, 3.0f, 3.0f},
        {"mean beyond the upper bound", 5.0f, 0.2f, 1.0f, 3.0f, 3.0f},
        {"mean below the lower bound", 0.0f, 0.2f, 1.0f, 3.0f, 1.0f},
        {"mean not a number", nan, 0.2f, 1.0f, 3.0f, 1.0f},
        // A negative or undefined dispersion gives no usable variance: the mean.
        {"negative dispersion", 2.0f, -0.5f, 1.0f, 3.0f, 2.0f},
        {"dispersion not a number", 0.5f, nan, 1.0f, 0.0f, 0.5f},
        // mu = 0.5 and a tiny dispersion: k = 0.25 / 5e-7 - 1, a = b = 249999.5,
        // far beyond what Johnk's loop can accept: the mean, 1 + 2 * 0.5.
        {"hopeless shape", 2.0f, 1e-6f, 1.0f, 3.0f, 2.0f},
    };
    for (const Row& row : rows) {
        const int untouched = nextAfterSeed(3, 0);
        RandomSource::seed(3);
        EXPECT_EQ(BetaDistribution::betaDraw(row.m, row.d, row.lo, row.hi), row.expected)
            << row.name;
        EXPECT_EQ(RandomSource::next(), untouched) << row.name << ": drew from the generator";
    }
}

TEST(BetaDistributionTest, JohnkAcceptsTheFirstPairWithinTheUnitSum) {
    // a = b = 1: x = u1, y = u2; pairs with u1 + u2 > 1 are rejected.
    for (unsigned seed = 1; seed <= 5; ++seed) {
        RandomSource::seed(seed);
        double expected = -1.0;
        while (expected < 0.0) {
            const double x = (RandomSource::next() % 10000) / 10000.0;
            const double y = (RandomSource::next() % 10000) / 10000.0;
            if (x + y > 0.0 && x + y <= 1.0) expected = x / (x + y);
        }
        RandomSource::seed(seed);
        EXPECT_DOUBLE_EQ(BetaDistribution::betaSample(1.0f, 1.0f), expected) << seed;
    }

    // betaDraw maps the sample onto [lo, hi]: m = 2 on [1, 3] with d = 1 has
    // mu = 0.5, v = 0.25, variance 0.9 * 0.25 (0.5 >= v), k = 1 / 0.9 - 1.
    RandomSource::seed(9);
    const float k = 0.25f / (0.9f * 0.25f) - 1.0f;
    const double share = BetaDistribution::betaSample(k * 0.5f, k - k * 0.5f);
    RandomSource::seed(9);
    EXPECT_FLOAT_EQ(BetaDistribution::betaDraw(2.0f, 1.0f, 1.0f, 3.0f),
                    static_cast<float>(1.0f + 2.0f * share));
}

TEST(BetaDistributionTest, HopelessShapesEndAtTheMean) {
    // Acceptance a! b! / (a + b)!: 5! 5! / 10! = 1 / 252 is drawn for,
    // 8! 8! / 16! = 1 / 12870 is below 1e-4 and gives the mean at once.
    const int first = nextAfterSeed(4, 0);
    RandomSource::seed(4);
    BetaDistribution::betaSample(5.0f, 5.0f);
    EXPECT_NE(RandomSource::next(), first);
    RandomSource::seed(4);
    EXPECT_EQ(BetaDistribution::betaSample(8.0f, 24.0f), 0.25);
    EXPECT_EQ(RandomSource::next(), first);
    // Tiny shapes make x and y vanish in double precision: after the attempts,
    // the mean a / (a + b).
    const int afterAttempts = nextAfterSeed(1, 2 * BetaDistribution::MAX_ATTEMPTS);
    RandomSource::seed(1);
    EXPECT_DOUBLE_EQ(BetaDistribution::betaSample(1e-30f, 3e-30f),
                     static_cast<double>(1e-30f) / (static_cast<double>(1e-30f) + 3e-30f));
    EXPECT_EQ(RandomSource::next(), afterAttempts);
    // Shapes that are not positive give their mean or, undefined, 0.5.
    EXPECT_EQ(BetaDistribution::betaSample(0.0f, 2.0f), 0.0);
    EXPECT_EQ(BetaDistribution::betaSample(0.0f, 0.0f), 0.5);
    // A reversed interval (one N gene: from 1 down to 0) stays within it.
    for (unsigned seed = 1; seed <= 5; ++seed) {
        RandomSource::seed(seed);
        const float value = BetaDistribution::betaDraw(0.5f, 0.2f, 1.0f, 0.0f);
        EXPECT_GE(value, 0.0f) << seed;
        EXPECT_LE(value, 1.0f) << seed;
    }
}
