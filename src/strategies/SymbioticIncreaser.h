#pragma once

#include "strategies/Increaser.h"

/// Growth needs both kinds of substrate: the rate is the geometric mean of
/// the nonspecific and specific supplies weighted by the allele values; death
/// is proportional to the population's total size.
class SymbioticIncreaser : public Increaser {
public:
    double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float flowRate, double totalSize) override;
};
