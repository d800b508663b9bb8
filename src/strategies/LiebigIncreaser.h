#pragma once

#include "strategies/Increaser.h"

/// Liebig-type growth with Hill-like factors per gene, tuned by LIEBIG_K and
/// LIEBIG_C; death is proportional to the population's total size.
class LiebigIncreaser : public Increaser {
public:
    double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float flowRate, double totalSize) override;
};
