/*
 * Grows like LiebigIncreaser but with the fixed K and KC below, then subtracts a genome-size
 * penalty per organism. The penalty comes from the three gene counts. This is the only strategy
 * shown here whose result depends on prodGeneCount; flowRate is ignored.
 */
#include "strategies/LiebigIncreaserPenalty.h"

#include "strategies/TrophicFrame.h"

namespace {
// Fixed constants: this strategy ignores LIEBIG_K and LIEBIG_C.
constexpr double K = 5.0;
constexpr double KC = 4.0;
}  // namespace

double LiebigIncreaserPenalty::increase(double size, int nsGeneCount, int ssGeneCount,
                                        int prodGeneCount, const std::vector<float>& geneValues,
                                        const std::vector<int>& geneSubstrates,
                                        const std::vector<double>& nsAvailable,
                                        const std::vector<double>& ssAvailable, float deathRate,
                                        float /*flowRate*/, double totalSize) {
    if (size < TrophicFrame::MIN_SIZE) return 0.0;
    const double factor =
        TrophicFrame::liebigFactor(K, KC, nsGeneCount, ssGeneCount, geneValues, geneSubstrates,
                                   nsAvailable, ssAvailable, totalSize);
    const float penalty = TrophicFrame::genomePenalty(nsGeneCount, ssGeneCount, prodGeneCount);
    // Example: size 100, factor 0.2, totalSize 500, deathRate 0.0002, penalty 0.05 gives 20 + 100
    // - 10 - 5 = 105 before survivors.
    return TrophicFrame::survivors(size * factor + size - size * totalSize * deathRate -
                                   size * penalty);
}
