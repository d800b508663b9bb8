#pragma once

#include "strategies/Increaser.h"

/// N genes promote growth and S genes inhibit it, both linearly in supply
/// times allele value; death is proportional to the population's total size.
class InhibitoryIncreaser : public Increaser {
public:
    double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float flowRate, double totalSize) override;
};
