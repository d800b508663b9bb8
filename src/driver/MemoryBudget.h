#pragma once

#include <cstdint>
#include <string>

/// What a lattice is expected to need and what the machine can give, so that
/// a run too large for the machine is refused before it allocates anything.
class MemoryBudget {
public:
    /// What the estimate is made from: the lattice and what was declared.
    struct Lattice {
        std::uint64_t cells = 0;
        /// Declared populations and phages, and the genes and alleles of all
        /// of them together.
        std::uint64_t populations = 0;
        std::uint64_t genes = 0;
        std::uint64_t alleles = 0;
        /// Model 1: the subpopulation records of all populations together
        /// (one per combination of alleles); 0 in model 2.
        std::uint64_t records = 0;
        /// Nonspecific and specific substrates.
        std::uint64_t substrates = 0;
        /// Generations the text history holds between two write-outs; 0 when
        /// the history is not written as text.
        std::uint64_t textRows = 0;
        /// Model 1 keeps an amount beside every allele value of the text
        /// history's rows.
        bool subpopulations = false;
        /// The history is also written to history.nc.
        bool netcdf = false;
    };

    /// Bytes a run is expected to hold at its peak, if every cell holds every
    /// declared population: one and a half times the live state (the cells,
    /// their populations and genes, their history entries; measured at about
    /// 1.9 KB a cell for three populations of four genes of two alleles in
    /// model 2), plus the text history's rows of one write-out period
    /// (about 16 KB a cell for the same lattice), which is what a
    /// text-form run holds most of, and the program's own. Populations that
    /// arise during the run are not foreseen.
    static std::uint64_t estimate(const Lattice& lattice);
    /// Bytes the process may use: the physical memory, lowered to the limit
    /// of the memory control group it runs in (version 1 or 2, its own group
    /// and every group above it). 0 when nothing can be read.
    static std::uint64_t available();
    /// "1.5 GB" and the like, in units of 10^9 bytes.
    static std::string gigabytes(std::uint64_t bytes);
};
