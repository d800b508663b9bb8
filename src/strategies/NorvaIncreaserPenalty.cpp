/*
 * Symbiotic growth uses the geometric mean of the N-gene and S-gene weighted supplies, so growth
 * vanishes when either supply is zero. It subtracts a death term on the grown size and a
 * genome-size penalty on the original size. flowRate is ignored.
 */
#include "strategies/NorvaIncreaserPenalty.h"

#include <cmath>

#include "strategies/TrophicFrame.h"

double NorvaIncreaserPenalty::increase(double size, int nsGeneCount, int ssGeneCount,
                                       int prodGeneCount, const std::vector<float>& geneValues,
                                       const std::vector<int>& geneSubstrates,
                                       const std::vector<double>& nsAvailable,
                                       const std::vector<double>& ssAvailable, float deathRate,
                                       float /*flowRate*/, double totalSize) {
    if (size < TrophicFrame::MIN_SIZE) return 0.0;
    const double a = TrophicFrame::weightedSupply(0, nsGeneCount, geneValues, geneSubstrates,
                                                  nsAvailable, totalSize);
    const double b = TrophicFrame::weightedSupply(nsGeneCount, ssGeneCount, geneValues,
                                                  geneSubstrates, ssAvailable, totalSize);
    // Example: a 0.04 and b 0.25 give a square root of 0.1, so size 100 grows to 110; with
    // deathRate 0.001 death takes 110 * 110 * 0.001 = 12.1.
    const double grown = size * std::sqrt(a * b) + size;
    const float penalty = TrophicFrame::genomePenalty(nsGeneCount, ssGeneCount, prodGeneCount);
    // Death is quadratic in the grown size; totalSize enters only the supply.
    return TrophicFrame::survivors(grown - grown * grown * deathRate - size * penalty);
}
