#pragma once

#include "strategies/Increaser.h"

/// The S genes on substrates below SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM
/// (a leading run of them) activate growth together with the N genes; every
/// later S gene inhibits it. Death is quadratic in the size after inhibition.
class SemiInhibitoryIncreaser : public Increaser {
public:
    double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float flowRate, double totalSize) override;
};
