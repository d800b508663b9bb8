#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "history/GeneSeries.h"

struct SubpopulationRecord;
class PopulationGenome;
class SafeFileNames;

/// What one lattice cell left in each generation since the last swap: its
/// population sizes (entry q = the cell's q-th population) and its
/// nonspecific and specific concentrations, stored row after row in flat
/// arrays, plus the gene series of each of its populations.
class CellHistory {
public:
    /// The gene series of the cell's q-th population.
    struct Population {
        bool known = false;
        std::vector<GeneSeries> genes;
        /// The population's size in each row its genes hold.
        std::vector<double> sizes;
    };

    /// Two allele values closer than this share one entry of the model-1
    /// allele tables.
    static constexpr double SAME_ALLELE = 0.001;

    void appendRow(const std::vector<double>& sizes, const std::vector<float>& nsConcentrations,
                   const std::vector<float>& ssConcentrations);
    std::size_t rows() const { return sizeEnds.size(); }
    std::span<const double> sizes(std::size_t row) const {
        return rowOf(sizeData, sizeEnds, row);
    }
    std::span<const float> nonspecific(std::size_t row) const { return rowOf(nsData, nsEnds, row); }
    std::span<const float> specific(std::size_t row) const { return rowOf(ssData, ssEnds, row); }

    /// The series of population q (created empty on first use).
    Population& population(std::size_t q);
    std::vector<Population>& populations() { return tracks; }
    const std::vector<Population>& populations() const { return tracks; }

    /// Gives `track` one series per gene: model 2 (`spectra`) every gene of
    /// the genome; model 1 every gene of each kind for which the first
    /// subpopulation record (`first`, may be null) holds values. Labels are
    /// the genes' labels made safe and distinct.
    static void setUp(Population& track, const PopulationGenome& genome,
                      const SubpopulationRecord* first, bool spectra, SafeFileNames& names);

    /// Model 1: appends to every series of `track` the current row of (value,
    /// organisms) pairs built from the records; values within SAME_ALLELE of
    /// an earlier pair join it.
    static void recordShares(Population& track, const std::vector<SubpopulationRecord>& records,
                             double size, std::size_t row);
    /// Model 2: appends to every series of `track` its gene's spectrum in
    /// `genome` (the shares; the values when they changed).
    static void recordSpectra(Population& track, const PopulationGenome& genome, double size,
                              std::size_t row);

    /// Bytes of the values held in the rows (sizes, concentrations, series).
    std::uint64_t bufferedBytes() const;

    /// Empties every row (the series keep their identity and table columns).
    void clear();

private:
    template <typename T>
    static std::span<const T> rowOf(const std::vector<T>& data,
                                    const std::vector<std::uint32_t>& ends, std::size_t row) {
        std::size_t begin = row == 0 ? 0 : ends[row - 1];
        return std::span<const T>(data.data() + begin, ends[row] - begin);
    }

    std::vector<double> sizeData;
    std::vector<std::uint32_t> sizeEnds;
    std::vector<float> nsData;
    std::vector<std::uint32_t> nsEnds;
    std::vector<float> ssData;
    std::vector<std::uint32_t> ssEnds;
    std::vector<Population> tracks;
};
