#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/container/vector.hpp>

#include "history/SeriesIdentities.h"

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
    /// A buffer of one series: its size and capacity in 32 bits (rows are
    /// indexed in 32 bits as well), 16 bytes beside the series.
    using Floats = boost::container::vector<
        float, void,
        boost::container::vector_options<boost::container::stored_size<std::uint32_t>>::type>;

    // The fields a generation's record touches come first, so that they
    // share the first cache lines of the series.

    /// The gene followed and the files' label, kept once for every cell's
    /// series of the same kind (`SeriesIdentities`).
    const SeriesIdentity* identity = nullptr;
    std::uint32_t firstRow = 0;
    std::uint32_t rowTotal = 0;
    /// While every row has the same width and values (the usual case) nothing
    /// is stored per row: `uniform` holds.
    std::uint32_t uniformWidth = 0;
    std::uint32_t uniformStart = 0;
    /// The last row's allele count and values (when there are at most
    /// RECENT), kept beside the vectors' headers so that a record reads
    /// nothing from the vectors' ends.
    static constexpr std::uint32_t RECENT = 4;
    std::uint32_t lastCount = 0;
    std::uint32_t lastValueStart = 0;
    float recent[RECENT] = {};
    bool uniform = true;
    /// Per row: end of the row in `amounts` or `shares`, and start of its
    /// allele values in `values`; kept only once `uniform` no longer holds.
    struct RowIndex {
        std::uint32_t end;
        std::uint32_t valueStart;
    };
    /// Model 2: share per allele; model 1: stays empty.
    Floats shares;
    /// Allele values of the rows, a row's values stored only when they differ
    /// from the row before.
    Floats values;

    /// Model 1 allele-concentration table of the cell: its columns, once its
    /// file was set up in this run (null before).
    std::vector<float>* table() { return rareOnes && rareOnes->tableSetUp ? &rareOnes->table : nullptr; }
    const std::vector<float>* table() const {
        return rareOnes && rareOnes->tableSetUp ? &rareOnes->table : nullptr;
    }
    /// Marks the table as set up (with no columns yet) and returns it.
    std::vector<float>& setUpTable() {
        Rare& parts = rare();
        parts.table.clear();
        parts.tableSetUp = true;
        return parts.table;
    }

    /// Model 1: organisms per pair (made on first use); model 2: empty.
    std::vector<double>& amounts() { return rare().amounts; }
    const std::vector<double>& amounts() const {
        return rareOnes ? rareOnes->amounts : none<double>();
    }
    /// The row index; empty while `uniform` holds.
    const std::vector<RowIndex>& rows() const {
        return rareOnes ? rareOnes->rows : none<RowIndex>();
    }
    std::vector<RowIndex>& rows() { return rare().rows; }

    int chromosome() const { return identity->chromosome; }
    std::size_t position() const { return identity->position; }
    unsigned number() const { return identity->number; }
    float resolution() const { return identity->resolution; }
    const std::string& label() const { return identity->label; }

    std::size_t rowCount() const { return rowTotal; }
    /// Range of row `row` in `amounts` or `shares`.
    std::size_t rowBegin(std::size_t row) const {
        if (uniform) return row * uniformWidth;
        return row == 0 ? 0 : rareOnes->rows[row - 1].end;
    }
    std::size_t rowEnd(std::size_t row) const {
        return uniform ? (row + 1) * uniformWidth : rareOnes->rows[row].end;
    }
    /// Allele values of row `row`, one per entry of its range.
    std::span<const float> rowValues(std::size_t row) const {
        const std::size_t start = uniform ? uniformStart : rareOnes->rows[row].valueStart;
        return std::span<const float>(values.data() + start, rowEnd(row) - rowBegin(row));
    }

    /// Ends a row whose allele values were appended to `values` from
    /// `valuesBegin` on and whose amounts or shares end at `end`: when the
    /// values equal those of the row before, they are dropped and shared.
    void closeRow(std::size_t valuesBegin, std::size_t end) {
        const std::size_t count = values.size() - valuesBegin;
        if (sameAsLast(values.data() + valuesBegin, count)) {
            values.resize(valuesBegin);
            pushRow(end, lastValueStart);
            return;
        }
        remember(values.data() + valuesBegin, count, valuesBegin);
        pushRow(end, valuesBegin);
    }
    /// Adds a row of `count` allele values whose amounts or shares end at
    /// `end`, storing the values only when they differ from the row before.
    void addRow(const float* rowValues, std::size_t count, std::size_t end) {
        if (!sameAsLast(rowValues, count)) {
            const std::size_t start = values.size();
            values.insert(values.end(), rowValues, rowValues + count);
            remember(rowValues, count, start);
        }
        pushRow(end, lastValueStart);
    }

    void clearRows() {
        values.clear();
        if (rareOnes) {
            rareOnes->rows.clear();
            rareOnes->amounts.clear();
        }
        rowTotal = 0;
        uniform = true;
        uniformWidth = 0;
        uniformStart = 0;
        shares.clear();
        firstRow = 0;
    }

private:
    /// What a series of model 2 whose rows keep one width never needs: the
    /// row index and model 1's amounts and table, made on first use.
    struct Rare {
        std::vector<RowIndex> rows;
        std::vector<double> amounts;
        std::vector<float> table;
        bool tableSetUp = false;
    };
    std::unique_ptr<Rare> rareOnes;
    Rare& rare() {
        if (!rareOnes) rareOnes = std::make_unique<Rare>();
        return *rareOnes;
    }
    template <typename T>
    static const std::vector<T>& none() {
        static const std::vector<T> empty;
        return empty;
    }

    void pushRow(std::size_t end, std::size_t valueStart) {
        if (uniform) {
            if (rowTotal == 0) {
                uniformWidth = static_cast<std::uint32_t>(end);
                uniformStart = static_cast<std::uint32_t>(valueStart);
                ++rowTotal;
                return;
            }
            if (end == (std::size_t{rowTotal} + 1) * uniformWidth && valueStart == uniformStart) {
                ++rowTotal;
                return;
            }
            std::vector<RowIndex>& rows = rare().rows;
            rows.reserve(rowTotal + 1);
            for (std::size_t row = 0; row < rowTotal; ++row)
                rows.push_back({static_cast<std::uint32_t>((row + 1) * uniformWidth),
                                uniformStart});
            uniform = false;
        }
        rare().rows.push_back(
            {static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(valueStart)});
        ++rowTotal;
    }

    bool sameAsLast(const float* rowValues, std::size_t count) const {
        if (rowTotal == 0 || lastCount != count) return false;
        // Few values are compared with the copy beside the row index; more
        // with the stored row.
        const float* previous = count <= RECENT ? recent : values.data() + lastValueStart;
        for (std::size_t n = 0; n < count; ++n)
            if (!equalBits(previous[n], rowValues[n])) return false;
        return true;
    }
    void remember(const float* rowValues, std::size_t count, std::size_t start) {
        if (count <= RECENT)
            for (std::size_t n = 0; n < count; ++n) recent[n] = rowValues[n];
        lastCount = static_cast<std::uint32_t>(count);
        lastValueStart = static_cast<std::uint32_t>(start);
    }
    static bool equalBits(float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }
};
