/*
 * Holds the arithmetic shared by the growth functions. `supply` gives the amount per organism of
 * one gene's substrate; `weightedSupply` sums it over a run of gene positions; `liebigFactor`
 * multiplies one term per N or S gene; `genomePenalty` gives a sigmoid in the genome size.
 */
#include "strategies/TrophicFrame.h"

#include <cmath>

#include "driver/Settings.h"

double TrophicFrame::supply(const std::vector<int>& geneSubstrates,
                            const std::vector<double>& available, int position, double totalSize) {
    // Both lookups use at(), so a bad position or substrate throws std::out_of_range. A totalSize
    // of 0 gives an infinite or NaN supply.
    return available.at(geneSubstrates.at(position)) / totalSize;
}

double TrophicFrame::weightedSupply(int first, int count, const std::vector<float>& geneValues,
                                    const std::vector<int>& geneSubstrates,
                                    const std::vector<double>& available, double totalSize) {
    double sum = 0.0;
    // A count of 0 or less gives 0.
    for (int i = first; i < first + count; ++i) {
        sum += supply(geneSubstrates, available, i, totalSize) * geneValues.at(i);
    }
    return sum;
}

double TrophicFrame::liebigFactor(double k, double kc, int nsGeneCount, int ssGeneCount,
                                  const std::vector<float>& geneValues,
                                  const std::vector<int>& geneSubstrates,
                                  const std::vector<double>& nsAvailable,
                                  const std::vector<double>& ssAvailable, double totalSize) {
    double factor = 1.0;
    for (int i = 0; i < nsGeneCount; ++i) {
        const double c = supply(geneSubstrates, nsAvailable, i, totalSize);
        const double a = geneValues.at(i);
        // Example: with c = k = kc = a = 1, the term is 1 / (1 + 0.5) ≈ 0.667.
        factor *= (c / k) / (1.0 + c / (a + kc));
    }
    for (int j = nsGeneCount; j < nsGeneCount + ssGeneCount; ++j) {
        const double c = supply(geneSubstrates, ssAvailable, j, totalSize);
        const double a = geneValues.at(j);
        const double activation = c / kc;
        const double saturation = c / (a + k);
        // With c = kc and a + k = kc, the numerator and denominator are both 2, so this S gene
        // leaves the factor unchanged.
        factor *= (1.0 + activation * activation) / (1.0 + saturation * saturation);
    }
    return factor;
}

float TrophicFrame::genomePenalty(int nsGeneCount, int ssGeneCount, int prodGeneCount) {
    const float n = Settings::PENALTY_N;
    const float k = Settings::PENALTY_K;
    const float x = static_cast<float>(nsGeneCount + ssGeneCount + prodGeneCount) /
                    static_cast<float>(Settings::PENALTY_MAX_GENES);
    // The scale s is chosen so that at x = 1, p1 = p2 and p3 = q^n = p2 - 1, so p1/(p3 + 1) = 1
    // and the result is PENALTY_MAX_LEVEL.
    const float p1 = std::pow(x / k, n);
    const float p2 = std::pow(static_cast<float>(1.0 / k), n);
    // q is real only when p2 > 1. For a positive n, that means 0 < k < 1.
    const float q = std::pow(p2 - 1.0f, static_cast<float>(1.0 / n));
    const float s = static_cast<float>(1.0 / q);
    const float p3 = std::pow(x / s, n);
    return Settings::PENALTY_MAX_LEVEL * p1 / (p3 + 1.0f);
}
