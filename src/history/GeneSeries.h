#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// The buffered values of one gene of one population, one row per generation
/// since the row `firstRow` of the buffer (the generation in which the series
/// was first recorded after the last swap). The population's size in each row
/// is kept once for all its genes (`CellHistory::Population::sizes`).
///
/// Model 1: a row lists (allele value, organisms carrying it) pairs built
/// from the population's subpopulation records (`amounts`). Model 2: a row is
/// the gene's spectrum, its allele values and their shares (`shares`).
/// A row whose allele values equal those of the row before shares them, so
/// that an unchanged gene costs only its amounts per generation.
struct GeneSeries {
    /// Chromosome position 0 to 4 (N, S, P, I, CH).
    int chromosome = 0;
    /// Position of the gene in its chromosome when the series was set up.
    std::size_t position = 0;
    /// 0-based gene number.
    unsigned number = 0;
    /// Safe file-name label, distinct within the population.
    std::string label;
    /// Two allele values closer than this are one allele (model 2 merging).
    float resolution = 0.01f;

    std::size_t firstRow = 0;
    /// Allele values of the rows, a row's values stored only when they differ
    /// from the row before; row u's start at valueStarts[u].
    std::vector<float> values;
    std::vector<std::uint32_t> valueStarts;
    /// Model 1: organisms per pair; model 2: stays empty.
    std::vector<double> amounts;
    /// Model 2: share per allele; model 1: stays empty.
    std::vector<float> shares;
    /// End of each row in `amounts` or `shares`.
    std::vector<std::uint32_t> ends;

    /// Model 1 allele-concentration table: its columns and whether its file
    /// was set up in this run.
    std::vector<float> columns;
    bool tableSetUp = false;

    std::size_t rowCount() const { return ends.size(); }
    /// Range of row `row` in `amounts` or `shares`.
    std::size_t rowBegin(std::size_t row) const { return row == 0 ? 0 : ends[row - 1]; }
    std::size_t rowEnd(std::size_t row) const { return ends[row]; }
    /// Allele values of row `row`, one per entry of its range.
    std::span<const float> rowValues(std::size_t row) const {
        return std::span<const float>(values.data() + valueStarts[row], rowEnd(row) - rowBegin(row));
    }

    /// Ends a row whose allele values were appended to `values` from
    /// `valuesBegin` on and whose amounts or shares end at `end`: when the
    /// values equal those of the row before, they are dropped and shared.
    void closeRow(std::size_t valuesBegin, std::size_t end) {
        const std::size_t count = values.size() - valuesBegin;
        if (!ends.empty() && rowEnd(ends.size() - 1) - rowBegin(ends.size() - 1) == count) {
            const float* previous = values.data() + valueStarts.back();
            const float* current = values.data() + valuesBegin;
            bool same = true;
            for (std::size_t n = 0; n < count && same; ++n)
                same = equalBits(previous[n], current[n]);
            if (same) {
                values.resize(valuesBegin);
                valueStarts.push_back(valueStarts.back());
                ends.push_back(static_cast<std::uint32_t>(end));
                return;
            }
        }
        valueStarts.push_back(static_cast<std::uint32_t>(valuesBegin));
        ends.push_back(static_cast<std::uint32_t>(end));
    }

    void clearRows() {
        values.clear();
        valueStarts.clear();
        amounts.clear();
        shares.clear();
        ends.clear();
        firstRow = 0;
    }

private:
    static bool equalBits(float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }
};
