/*
 * Draws beta-distributed values on an interval from RandomSource uniforms. betaDraw turns a mean
 * and dispersion into the two beta shapes, and betaSample draws with Johnk's rejection loop.
 * Degenerate parameters and vanishing acceptance end in fixed values, so neither method can loop
 * without end.
 */
#include "population/BetaDistribution.h"

#include <cmath>

#include "population/RandomSource.h"

namespace {

// A grid of 10000 steps from 0 to 0.9999: never 1, and exactly 0 once in 10000 draws.
double uniform10000() {
    return static_cast<double>(RandomSource::next() % 10000) / 10000.0;
}

}  // namespace

float BetaDistribution::betaDraw(float m, float d, float lo, float hi) {
    if (lo == hi) return lo;
    if (d == 0.0f) return m;
    // Example: m = 3, lo = 1, hi = 5 gives mu = 0.5; with d = 0.1 the variance is 0.05, v = 0.25,
    // k = 4, and the shapes are 2 and 2.
    const float mu = (m - lo) / (hi - lo);
    if (!(mu > 0.0f)) return lo;  // also a non-finite mu
    if (mu >= 1.0f) return hi;
    const float v = (1.0f - mu) * mu;
    float variance = mu * d;
    // A variance at or above mu(1 - mu) would make k zero or negative; the cap keeps k at least
    // 1/0.9 - 1, about 0.11.
    if (variance >= v) variance = 0.9f * v;
    if (!(variance > 0.0f) || !std::isfinite(variance)) return m;
    const float k = v / variance - 1.0f;
    const double share = betaSample(k * mu, k - k * mu);
    return static_cast<float>(lo + (hi - lo) * share);
}

double BetaDistribution::betaSample(float a, float b) {
    const bool usable = a > 0.0f && b > 0.0f && std::isfinite(a) && std::isfinite(b);
    if (!usable) {
        const double sum = static_cast<double>(a) + static_cast<double>(b);
        const bool meanDefined = a >= 0.0f && b >= 0.0f && sum > 0.0 && std::isfinite(sum);
        return meanDefined ? static_cast<double>(a) / sum : 0.5;
    }
    const double mean = static_cast<double>(a) / (static_cast<double>(a) + static_cast<double>(b));
    const double logAcceptance =
        std::lgamma(a + 1.0) + std::lgamma(b + 1.0) - std::lgamma(static_cast<double>(a) + b + 1.0);
    // The factorials are compared as logarithms so that large shapes do not overflow; a = b = 8
    // gives 1/12870, below 1e-4, so the mean 0.5 comes back.
    if (logAcceptance < std::log(MIN_ACCEPTANCE)) return mean;
    const double inverseA = 1.0 / static_cast<double>(a);
    const double inverseB = 1.0 / static_cast<double>(b);
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        const double x = std::pow(uniform10000(), inverseA);
        const double y = std::pow(uniform10000(), inverseB);
        const double sum = x + y;
        // sum > 0 refuses a pair where both powers are 0, whose quotient would be NaN.
        if (sum > 0.0 && sum <= 1.0) return x / sum;
    }
    return mean;
}
