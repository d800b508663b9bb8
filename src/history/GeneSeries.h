#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The buffered values of one gene of one population, one row per generation
/// since the row `firstRow` of the buffer (the generation in which the series
/// was first recorded after the last swap).
///
/// Model 1: a row lists (allele value, organisms carrying it) pairs built
/// from the population's subpopulation records. Model 2: a row is a copy of
/// the gene's spectrum (allele values and their shares). Either way `sizes`
/// holds the population's size in each row.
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
    std::vector<float> values;
    std::vector<double> amounts;
    std::vector<std::uint32_t> ends;
    std::vector<double> sizes;

    /// Model 1 allele-concentration table: its columns and whether its file
    /// was set up in this run.
    std::vector<float> columns;
    bool tableSetUp = false;

    std::size_t rowCount() const { return ends.size(); }
    std::size_t rowBegin(std::size_t row) const { return row == 0 ? 0 : ends[row - 1]; }
    std::size_t rowEnd(std::size_t row) const { return ends[row]; }
    void clearRows() {
        values.clear();
        amounts.clear();
        ends.clear();
        sizes.clear();
        firstRow = 0;
    }
};
