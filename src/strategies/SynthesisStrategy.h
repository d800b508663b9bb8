#pragma once

class _PolymorphPopulation;

/// A synthesis strategy: sets how much of each specific substrate a population
/// produces in one generation. One virtual operation and no virtual
/// destructor: a strategy holds nothing to clean up, and its owner releases it
/// by plain deallocation (see SynthesisStrategyDeleter).
class SynthesisStrategy {
public:
    virtual void synthesize(_PolymorphPopulation* population) = 0;
};
