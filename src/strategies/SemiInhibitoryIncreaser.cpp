/*
 * Computes a population's next size from the N genes' supply, split S-gene supplies (one part
 * activating, one inhibiting) and a quadratic death term. A result below MIN_SIZE is cut to zero.
 */
#include "strategies/SemiInhibitoryIncreaser.h"

#include <cmath>

#include "driver/Settings.h"
#include "strategies/TrophicFrame.h"

double SemiInhibitoryIncreaser::increase(double size, int nsGeneCount, int ssGeneCount,
                                         int /*prodGeneCount*/, const std::vector<float>& geneValues,
                                         const std::vector<int>& geneSubstrates,
                                         const std::vector<double>& nsAvailable,
                                         const std::vector<double>& ssAvailable, float deathRate,
                                         float /*flowRate*/, double totalSize) {
    // Returns before any gene is read, so a tiny population needs no valid gene data.
    if (size < TrophicFrame::MIN_SIZE) return 0.0;
    const int activators = Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM;
    const double a = TrophicFrame::weightedSupply(0, nsGeneCount, geneValues, geneSubstrates,
                                                  nsAvailable, totalSize);
    // Activators are the leading run of S genes on substrates below the
    // activator count; from the first S gene outside it on, every gene inhibits.
    const int end = nsGeneCount + ssGeneCount;
    int j = nsGeneCount;
    while (j < end && geneSubstrates.at(j) < activators) ++j;
    const double bActivating = TrophicFrame::weightedSupply(
        nsGeneCount, j - nsGeneCount, geneValues, geneSubstrates, ssAvailable, totalSize);
    const double bInhibiting =
        TrophicFrame::weightedSupply(j, end - j, geneValues, geneSubstrates, ssAvailable, totalSize);
    // The growth term is a geometric mean: if either supply is 0, it vanishes and the size is
    // carried over unchanged.
    const double grown = size * std::sqrt(a * bActivating) + size;
    // This scales `grown` by (1 - bInhibiting), so a bInhibiting of 1 or more gives 0 or less,
    // which `survivors` turns into 0.
    const double inhibited = grown - bInhibiting * grown;
    // Example: inhibited 100 with deathRate 0.001 gives 100 - 10 = 90.
    return TrophicFrame::survivors(inhibited - inhibited * inhibited * deathRate);
}
