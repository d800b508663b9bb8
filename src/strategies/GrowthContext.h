#pragma once

#include <cstdint>

/// Process-wide values of the growth step that the in/out-breeding strategy
/// reads. The cell's growth step sets them: `currentPopulation` and
/// `currentCconsNsp` before each population grows, `growthRounds` after all
/// populations of a cell have grown.
class GrowthContext {
public:
    /// Counts finished cell growth steps; starts at 1. With one cell it is the
    /// number of the generation being grown. Landscape phases and output file
    /// names use it as "generation".
    static std::int64_t growthRounds;
    /// Number within its cell of the population being grown; names the
    /// per-population input and output files.
    static unsigned currentPopulation;
    /// CCONS_NSP of the population being grown (molecules per organism).
    static double currentCconsNsp;

    /// Restores the start values (tests).
    static void reset();
};
