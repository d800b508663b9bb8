#pragma once

#include "strategies/SynthesisStrategy.h"

/// Every P gene produces its substrate in proportion to the population size,
/// the allele values weighted by their shares, and the population's CPROD.
class SynthesisStrategySimple : public SynthesisStrategy {
public:
    /// Model 2 weighs the allele values of each P gene's spectrum; model 1
    /// sums the subpopulation records' values times their sizes (a population
    /// that keeps no records produces nothing). Any other model is reported
    /// and nothing is set.
    void synthesize(_PolymorphPopulation* population) override;

private:
    static void synthesizeFromSpectra(_PolymorphPopulation& population);
    static void synthesizeFromSubpopulations(_PolymorphPopulation& population);
};
