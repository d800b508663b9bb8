#pragma once

#include <cstdint>
#include <limits>

/// Bounds a run is held to, set by whoever starts the run (the program uses
/// the defaults; the fuzzer uses small ones so that any script runs in
/// milliseconds). A script that asks for more is refused with its line.
struct RunLimits {
    /// Cells of the lattice.
    std::uint64_t maxCells = 1'000'000;
    /// Generations of all ITERATE and S_ITERATE commands of the run together.
    std::uint64_t maxGenerations = std::numeric_limits<std::uint64_t>::max();
    /// Refuse a lattice whose estimated memory exceeds what the machine (or
    /// the control group the process runs in) has.
    bool checkMemory = true;
};
