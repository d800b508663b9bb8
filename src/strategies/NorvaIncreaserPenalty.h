#pragma once

#include "strategies/Increaser.h"

/// Symbiotic growth with death quadratic in the grown size, minus the
/// genome-size penalty.
class NorvaIncreaserPenalty : public Increaser {
public:
    double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float flowRate, double totalSize) override;
};
