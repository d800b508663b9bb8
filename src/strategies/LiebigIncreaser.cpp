/*
 * Scales size by a Liebig factor computed from both gene groups with k = LIEBIG_K and kc =
 * LIEBIG_K * LIEBIG_C from the settings. It then adds the original size and subtracts death
 * proportional to the whole population's size; flowRate is ignored.
 */
#include "strategies/LiebigIncreaser.h"

#include "driver/Settings.h"
#include "strategies/TrophicFrame.h"

double LiebigIncreaser::increase(double size, int nsGeneCount, int ssGeneCount,
                                 int /*prodGeneCount*/, const std::vector<float>& geneValues,
                                 const std::vector<int>& geneSubstrates,
                                 const std::vector<double>& nsAvailable,
                                 const std::vector<double>& ssAvailable, float deathRate,
                                 float /*flowRate*/, double totalSize) {
    if (size < TrophicFrame::MIN_SIZE) return 0.0;
    const double k = Settings::LIEBIG_K;
    // The product is formed in single precision before it is widened.
    const float kc = Settings::LIEBIG_K * Settings::LIEBIG_C;
    const double factor =
        TrophicFrame::liebigFactor(k, kc, nsGeneCount, ssGeneCount, geneValues, geneSubstrates,
                                   nsAvailable, ssAvailable, totalSize);
    // Example: size 100, factor 0.2, totalSize 500, deathRate 0.0002 gives 20 + 100 - 10 = 110
    // before survivors.
    return TrophicFrame::survivors(size * factor + size - size * totalSize * deathRate);
}
