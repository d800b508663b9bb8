#pragma once

#include "strategies/Increaser.h"

/// Liebig-type growth with the fixed constants K = 5 and KC = 4, minus the
/// genome-size penalty.
class LiebigIncreaserPenalty : public Increaser {
public:
    double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float flowRate, double totalSize) override;
};
