#pragma once

#include <cstdint>

/// Values of the growth step that the in/out-breeding strategy and the
/// mutation schedules read. The cell's growth step sets them: `currentPopulation`
/// and `currentCconsNsp` before each population grows, `growthRounds` after all
/// populations of a cell have grown. Each thread has its own: a thread growing
/// a cell sees the values of that cell, which the driver sets as a
/// single-threaded run would have them.
class GrowthContext {
public:
    /// Counts finished cell growth steps; starts at 1. With one cell it is the
    /// number of the generation being grown. Landscape phases and output file
    /// names use it as "generation".
    static thread_local std::int64_t growthRounds;
    /// Number within its cell of the population being grown; names the
    /// per-population input and output files.
    static thread_local unsigned currentPopulation;
    /// CCONS_NSP of the population being grown (molecules per organism).
    static thread_local double currentCconsNsp;
    /// The generation being grown; -1 outside a cell's growth step.
    static thread_local std::int64_t currentGeneration;

    /// Restores the start values (tests).
    static void reset();
};
