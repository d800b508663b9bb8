/*
 * Computes the next size from two weighted supplies: a over the N genes (positions 0 to
 * nsGeneCount-1, nonspecific stock) adds growth, and b over the S genes (specific stock) subtracts
 * it. Death scales with totalSize, and flowRate is ignored.
 */
#include "strategies/InhibitoryIncreaser.h"

#include "strategies/TrophicFrame.h"

double InhibitoryIncreaser::increase(double size, int nsGeneCount, int ssGeneCount,
                                     int /*prodGeneCount*/, const std::vector<float>& geneValues,
                                     const std::vector<int>& geneSubstrates,
                                     const std::vector<double>& nsAvailable,
                                     const std::vector<double>& ssAvailable, float deathRate,
                                     float /*flowRate*/, double totalSize) {
    if (size < TrophicFrame::MIN_SIZE) return 0.0;
    const double a = TrophicFrame::weightedSupply(0, nsGeneCount, geneValues, geneSubstrates,
                                                  nsAvailable, totalSize);
    const double b = TrophicFrame::weightedSupply(nsGeneCount, ssGeneCount, geneValues,
                                                  geneSubstrates, ssAvailable, totalSize);
    // Example: size 100, a 0.3, b 0.1, totalSize 200, deathRate 0.0005 gives 30 + 100 - 10 - 10 =
    // 110 before survivors.
    return TrophicFrame::survivors(size * a + size - size * b - size * totalSize * deathRate);
}
