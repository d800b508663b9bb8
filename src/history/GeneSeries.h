#pragma once

#include <algorithm>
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
///
/// A series is 64 bytes. In the usual case of model 2 (every row of the
/// same width, allele values that never change, at most RECENT of them) the
/// values are those held in `recent`, and nothing else is stored beside the
/// shares. Anything else (values that change, rows of other widths, model 1's
/// amounts and table) moves the series' values and bookkeeping into a block
/// of their own, made on first use.
struct GeneSeries {
    /// A buffer of one series: its size and capacity in 32 bits (rows are
    /// indexed in 32 bits as well), 16 bytes beside the series.
    using Floats = boost::container::vector<
        float, void,
        boost::container::vector_options<boost::container::stored_size<std::uint32_t>>::type>;

    /// The gene followed and the files' label, kept once for every cell's
    /// series of the same kind (`SeriesIdentities`).
    const SeriesIdentity* identity = nullptr;
    std::uint32_t firstRow = 0;
    std::uint32_t rowTotal = 0;
    /// The width of every row while the rows are uniform (`uniform()`).
    std::uint32_t uniformWidth = 0;
    /// The last row's allele count and values (when there are at most
    /// RECENT), so that a record compares a row with the one before without
    /// reading anything else.
    static constexpr std::uint32_t RECENT = 4;
    std::uint32_t lastCount = 0;
    float recent[RECENT] = {};
    /// Model 2: share per allele; model 1: stays empty.
    Floats shares;

    /// Per row: end of the row in `amounts` or `shares`, and start of its
    /// allele values in `values()`; kept only once the rows are no longer
    /// uniform.
    struct RowIndex {
        std::uint32_t end;
        std::uint32_t valueStart;
    };

    /// While every row has the same width and values (the usual case) nothing
    /// is stored per row.
    bool uniform() const { return !rareOnes || rareOnes->uniform; }
    /// Where the values of every row start while the rows are uniform.
    std::uint32_t uniformStart() const { return rareOnes ? rareOnes->uniformStart : 0; }
    /// Where the last row's values start in `values()`.
    std::uint32_t lastValueStart() const { return rareOnes ? rareOnes->lastValueStart : 0; }
    /// Allele values of the rows, a row's values stored only when they differ
    /// from the row before.
    std::span<const float> values() const {
        if (rareOnes) return {rareOnes->values.data(), rareOnes->values.size()};
        return {recent, rowTotal == 0 ? 0 : lastCount};
    }
    /// The values as a buffer that rows may be appended to (model 1 builds
    /// each row in place); moves the series to its own block.
    Floats& valueBuffer() { return rare().values; }
    /// The values' buffer of the series' own block (null while the values are
    /// those held in `recent`).
    const Floats* valueBlock() const { return rareOnes ? &rareOnes->values : nullptr; }

    /// Restores the bookkeeping a checkpoint saved (`values` and the starts
    /// as `values()`, `uniformStart()` and `lastValueStart()` gave them);
    /// keeps the values in `recent` where the series' state allows.
    void restore(bool isUniform, std::uint32_t startOfUniform, Floats&& allValues,
                 std::uint32_t startOfLast, std::vector<RowIndex>&& rowIndex,
                 std::vector<double>&& rowAmounts) {
        rareOnes.reset();
        bool inLine = isUniform && startOfUniform == 0 && startOfLast == 0 && rowIndex.empty() &&
                      rowAmounts.empty() && lastCount <= RECENT &&
                      allValues.size() == (rowTotal == 0 ? 0 : lastCount);
        for (std::size_t n = 0; inLine && n < allValues.size(); ++n)
            inLine = equalBits(allValues[n], recent[n]);
        if (inLine) return;
        Rare& parts = rare();
        parts.uniform = isUniform;
        parts.uniformStart = startOfUniform;
        parts.values = std::move(allValues);
        parts.lastValueStart = startOfLast;
        parts.rows = std::move(rowIndex);
        parts.amounts = std::move(rowAmounts);
    }

    /// Whether every row's range lies within the amounts or shares and its
    /// values within the values, as rows added one by one leave them (a
    /// check of a series read from a file).
    bool consistent() const {
        const std::size_t entries = std::max(shares.size(), amounts().size());
        const std::size_t held = values().size();
        if (rowTotal > 0 && lastCount > RECENT &&
            std::size_t{lastValueStart()} + lastCount > held)
            return false;
        if (uniform()) {
            return rowTotal == 0 || (std::size_t{rowTotal} * uniformWidth <= entries &&
                                     std::size_t{uniformStart()} + uniformWidth <= held);
        }
        if (rows().size() != rowTotal) return false;
        std::size_t begin = 0;
        for (const RowIndex& row : rows()) {
            if (row.end < begin || row.end > entries ||
                std::size_t{row.valueStart} + (row.end - begin) > held)
                return false;
            begin = row.end;
        }
        return true;
    }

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
    /// The row index; empty while the rows are uniform.
    const std::vector<RowIndex>& rows() const {
        return rareOnes ? rareOnes->rows : none<RowIndex>();
    }

    int chromosome() const { return identity->chromosome; }
    std::size_t position() const { return identity->position; }
    unsigned number() const { return identity->number; }
    float resolution() const { return identity->resolution; }
    const std::string& label() const { return identity->label; }

    std::size_t rowCount() const { return rowTotal; }
    /// Range of row `row` in `amounts` or `shares`.
    std::size_t rowBegin(std::size_t row) const {
        if (uniform()) return row * uniformWidth;
        return row == 0 ? 0 : rareOnes->rows[row - 1].end;
    }
    std::size_t rowEnd(std::size_t row) const {
        return uniform() ? (row + 1) * uniformWidth : rareOnes->rows[row].end;
    }
    /// Allele values of row `row`, one per entry of its range.
    std::span<const float> rowValues(std::size_t row) const {
        const std::size_t start = uniform() ? uniformStart() : rareOnes->rows[row].valueStart;
        return std::span<const float>(values().data() + start, rowEnd(row) - rowBegin(row));
    }

    /// Ends a row whose allele values were appended to `valueBuffer()` from
    /// `valuesBegin` on and whose amounts or shares end at `end`: when the
    /// values equal those of the row before, they are dropped and shared.
    void closeRow(std::size_t valuesBegin, std::size_t end) {
        Floats& values = rare().values;
        const std::size_t count = values.size() - valuesBegin;
        if (sameAsLast(values.data() + valuesBegin, count)) {
            values.resize(valuesBegin);
            pushRow(end, rareOnes->lastValueStart);
            return;
        }
        remember(values.data() + valuesBegin, count, valuesBegin);
        pushRow(end, valuesBegin);
    }
    /// Adds a row of `count` allele values whose amounts or shares end at
    /// `end`, storing the values only when they differ from the row before.
    void addRow(const float* rowValues, std::size_t count, std::size_t end) {
        if (sameAsLast(rowValues, count)) {
            pushRow(end, lastValueStart());
            return;
        }
        if (!rareOnes && rowTotal == 0 && count <= RECENT) {
            // The first row's values are those kept in `recent`.
            remember(rowValues, count, 0);
            pushRow(end, 0);
            return;
        }
        Floats& values = rare().values;
        const std::size_t start = values.size();
        values.insert(values.end(), rowValues, rowValues + count);
        remember(rowValues, count, start);
        pushRow(end, start);
    }

    void clearRows() {
        if (rareOnes) {
            rareOnes->values.clear();
            rareOnes->rows.clear();
            rareOnes->amounts.clear();
            rareOnes->uniform = true;
            rareOnes->uniformStart = 0;
        }
        rowTotal = 0;
        uniformWidth = 0;
        shares.clear();
        firstRow = 0;
    }

private:
    /// What a series of model 2 whose rows keep one width and values never
    /// needs: the values apart from `recent`, the row index and model 1's
    /// amounts and table, made on first use.
    struct Rare {
        Floats values;
        std::uint32_t uniformStart = 0;
        std::uint32_t lastValueStart = 0;
        bool uniform = true;
        bool tableSetUp = false;
        std::vector<RowIndex> rows;
        std::vector<double> amounts;
        std::vector<float> table;
    };
    std::unique_ptr<Rare> rareOnes;
    /// The series' own block, made holding the values kept in `recent`.
    Rare& rare() {
        if (!rareOnes) {
            const std::span<const float> inLine = values();
            rareOnes = std::make_unique<Rare>();
            rareOnes->values.assign(inLine.begin(), inLine.end());
        }
        return *rareOnes;
    }
    template <typename T>
    static const std::vector<T>& none() {
        static const std::vector<T> empty;
        return empty;
    }

    void pushRow(std::size_t end, std::size_t valueStart) {
        if (uniform()) {
            if (rowTotal == 0) {
                uniformWidth = static_cast<std::uint32_t>(end);
                if (rareOnes) rareOnes->uniformStart = static_cast<std::uint32_t>(valueStart);
                ++rowTotal;
                return;
            }
            if (end == (std::size_t{rowTotal} + 1) * uniformWidth && valueStart == uniformStart()) {
                ++rowTotal;
                return;
            }
            Rare& parts = rare();
            parts.rows.reserve(rowTotal + 1);
            for (std::size_t row = 0; row < rowTotal; ++row)
                parts.rows.push_back({static_cast<std::uint32_t>((row + 1) * uniformWidth),
                                      parts.uniformStart});
            parts.uniform = false;
        }
        rareOnes->rows.push_back(
            {static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(valueStart)});
        ++rowTotal;
    }

    bool sameAsLast(const float* rowValues, std::size_t count) const {
        if (rowTotal == 0 || lastCount != count) return false;
        // Few values are compared with the copy in the series; more with the
        // stored row.
        const float* previous =
            count <= RECENT ? recent : rareOnes->values.data() + rareOnes->lastValueStart;
        for (std::size_t n = 0; n < count; ++n)
            if (!equalBits(previous[n], rowValues[n])) return false;
        return true;
    }
    void remember(const float* rowValues, std::size_t count, std::size_t start) {
        if (count <= RECENT)
            for (std::size_t n = 0; n < count; ++n) recent[n] = rowValues[n];
        lastCount = static_cast<std::uint32_t>(count);
        if (rareOnes) rareOnes->lastValueStart = static_cast<std::uint32_t>(start);
    }
    static bool equalBits(float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }
};

static_assert(sizeof(GeneSeries) == 64, "a series stays within 64 bytes");
