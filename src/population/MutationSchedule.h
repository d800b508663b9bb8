#pragma once

#include <vector>

#include "population/SubpopulationRecord.h"

/// A population's schedule of mutations of its model-1 subpopulation records,
/// held by its growth processor. Entries are read from the population's
/// schedule file when it grows in the run's first generation; until a
/// schedule is loaded it holds no entry and changes nothing.
class MutationSchedule {
public:
    /// Called in every model-1 growth step of a population that is large
    /// enough to grow, before its strategy runs. Applies the entries due in the
    /// current generation to `records` (the generation and the population's
    /// number come from the processor and GrowthContext).
    void apply(std::vector<SubpopulationRecord>& records);
};
