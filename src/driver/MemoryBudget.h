#pragma once

#include <cstdint>
#include <string>

/// What a lattice is expected to need and what the machine can give, so that
/// a run too large for the machine is refused before it allocates anything.
class MemoryBudget {
public:
    /// Bytes a run of `cells` cells with `populations` declared populations
    /// and phages and `substrates` substrates is expected to hold at its
    /// peak. Measured: about 8.5 KiB a cell with a few populations (the
    /// cell, its populations and substrates, its history rows and the
    /// buffers of its statistics files); each further population adds its
    /// records and history columns.
    static std::uint64_t estimate(std::uint64_t cells, std::uint64_t populations,
                                  std::uint64_t substrates);
    /// Bytes the process may use: the physical memory, lowered to the limit
    /// of the memory control group it runs in (version 1 or 2, its own group
    /// and every group above it). 0 when nothing can be read.
    static std::uint64_t available();
    /// "1.5 GB" and the like, in units of 10^9 bytes.
    static std::string gigabytes(std::uint64_t bytes);
};
