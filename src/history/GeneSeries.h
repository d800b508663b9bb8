#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "history/PeriodBuffer.h"
#include "history/SeriesIdentities.h"
#include "population/CompactVector.h"

/// The buffered values of one gene of one population, one row per generation
/// since the population was first recorded after the last swap. How many rows
/// there are, from which row of the buffer on, and the population's size in
/// each, are kept once for all its genes (`CellHistory::Population`): every
/// operation that depends on the number of rows is given it (`rowTotal`), and
/// the operations that add a row are given the number before it.
///
/// Model 1: a row lists (allele value, organisms carrying it) pairs built
/// from the population's subpopulation records (`amounts`). Model 2: a row is
/// the gene's spectrum, its allele values and their shares (`shares`).
/// A row whose allele values equal those of the row before shares them, so
/// that an unchanged gene costs only its amounts per generation.
///
/// A series is 24 bytes. In the usual case of model 2 (every row of the
/// same width, allele values that never change, at most RECENT of them) the
/// gene's identity and the values are those of a shape kept once for every
/// series alike (`SeriesIdentities::keepShape`), and nothing else is stored
/// beside the shares. Anything else (values that change, rows of other
/// widths, model 1's amounts and table) moves the series' values and
/// bookkeeping into a block of their own, made on first use.
struct GeneSeries {
    /// A buffer of one series: its size and capacity in 32 bits (rows are
    /// indexed in 32 bits as well), 16 bytes beside the series.
    using Floats = CompactVector<float>;

    /// Allele values a shape holds.
    static constexpr std::uint32_t RECENT = SeriesShape::VALUES;

    /// Model 2: share per allele; model 1: stays empty.
    PeriodBuffer<float> shares;

    /// Per row: end of the row in `amounts` or `shares`, and start of its
    /// allele values in `values()`; kept only once the rows are no longer
    /// uniform.
    struct RowIndex {
        std::uint32_t end;
        std::uint32_t valueStart;
    };

    GeneSeries() = default;
    GeneSeries(const GeneSeries&) = delete;
    GeneSeries& operator=(const GeneSeries&) = delete;
    GeneSeries(GeneSeries&& other) noexcept
        : shares(std::move(other.shares)), held(std::exchange(other.held, 0)) {}
    GeneSeries& operator=(GeneSeries&& other) noexcept {
        if (this != &other) {
            dropBlock();
            shares = std::move(other.shares);
            held = std::exchange(other.held, 0);
        }
        return *this;
    }
    ~GeneSeries() { dropBlock(); }

    /// Gives a new series (or one read from a checkpoint, before `restore`)
    /// the identity `kept`.
    void follow(const SeriesIdentity* kept, SeriesIdentities& shapes) {
        setShape(&shapes.keepShape(kept, 0, nullptr));
    }
    /// The gene followed and the files' label, kept once for every cell's
    /// series of the same kind (`SeriesIdentities`); null before `follow`.
    const SeriesIdentity* identity() const {
        const SeriesShape* kept = currentShape();
        return kept != nullptr ? kept->identity : nullptr;
    }

    /// While every row has the same width and values (the usual case) nothing
    /// is stored per row.
    bool uniform() const { return !rareOnes() || rareOnes()->uniform; }
    /// The width of every row while the rows are uniform.
    std::uint32_t uniformWidth(std::uint32_t rowTotal) const {
        if (rareOnes()) return rareOnes()->uniformWidth;
        return rowTotal == 0 ? 0 : lastCount();
    }
    /// Where the values of every row start while the rows are uniform.
    std::uint32_t uniformStart() const { return rareOnes() ? rareOnes()->uniformStart : 0; }
    /// Where the last row's values start in `values()`.
    std::uint32_t lastValueStart() const { return rareOnes() ? rareOnes()->lastValueStart : 0; }
    /// The last row's allele count.
    std::uint32_t lastCount() const {
        return rareOnes() ? rareOnes()->lastCount : lastShape().count;
    }
    /// The first RECENT values of the last row (0 beyond its count, and for a
    /// series with a block of its own but no row in this period).
    void lastValues(std::uint32_t rowTotal, float (&out)[RECENT]) const {
        for (float& value : out) value = 0.0f;
        if (!rareOnes()) {
            for (std::uint32_t n = 0; n < RECENT; ++n) out[n] = lastShape().values[n];
            return;
        }
        if (rowTotal == 0) return;
        const std::span<const float> held = values(rowTotal);
        const std::size_t start = lastValueStart();
        const std::size_t available = held.size() > start ? held.size() - start : 0;
        const std::size_t count = std::min<std::size_t>({lastCount(), RECENT, available});
        for (std::size_t n = 0; n < count; ++n) out[n] = held[start + n];
    }
    /// Allele values of the rows, a row's values stored only when they differ
    /// from the row before.
    std::span<const float> values(std::uint32_t rowTotal) const {
        if (rareOnes()) return {rareOnes()->values.data(), rareOnes()->values.size()};
        return {lastShape().values, rowTotal == 0 ? 0 : lastShape().count};
    }
    /// The values as a buffer that rows may be appended to (model 1 builds
    /// each row in place); moves the series to its own block.
    Floats& valueBuffer(std::uint32_t rowTotal) { return rare(rowTotal).values; }
    /// The values' buffer of the series' own block (null while the values are
    /// those of the shape).
    const Floats* valueBlock() const { return rareOnes() ? &rareOnes()->values : nullptr; }

    /// Restores the bookkeeping a checkpoint saved (`values` and the starts
    /// as `values()`, `uniformStart()` and `lastValueStart()` gave them, the
    /// width and the last row as `uniformWidth()`, `lastCount()` and
    /// `lastValues` gave them) after `follow`, for a series of `rowTotal`
    /// rows; keeps the series in its shape where its state allows.
    void restore(SeriesIdentities& shapes, std::uint32_t rowTotal, bool isUniform,
                 std::uint32_t width, std::uint32_t startOfUniform, Floats&& allValues,
                 std::uint32_t count, const float (&lastRow)[RECENT], std::uint32_t startOfLast,
                 std::vector<RowIndex>&& rowIndex, std::vector<double>&& rowAmounts) {
        dropBlock();
        const SeriesIdentity* kept = identity();
        bool inLine = isUniform && startOfUniform == 0 && startOfLast == 0 && rowIndex.empty() &&
                      rowAmounts.empty() && count <= RECENT &&
                      width == (rowTotal == 0 ? 0 : count) &&
                      allValues.size() == (rowTotal == 0 ? 0 : count);
        for (std::size_t n = 0; inLine && n < allValues.size(); ++n)
            inLine = equalBits(allValues[n], lastRow[n]);
        if (inLine) {
            setShape(&shapes.keepShape(kept, count, lastRow));
            return;
        }
        setShape(&shapes.keepShape(kept, 0, nullptr));
        Rare& parts = makeBlock();
        parts.uniform = isUniform;
        parts.uniformWidth = width;
        parts.uniformStart = startOfUniform;
        parts.values = std::move(allValues);
        parts.lastCount = count;
        parts.lastValueStart = startOfLast;
        parts.rows = std::move(rowIndex);
        parts.amounts = std::move(rowAmounts);
    }

    /// Whether every row's range lies within the amounts or shares and its
    /// values within the values, as rows added one by one leave them (a
    /// check of a series read from a file).
    bool consistent(std::uint32_t rowTotal) const {
        const std::size_t entries = std::max(shares.size(), amounts().size());
        const std::size_t held = values(rowTotal).size();
        if (rowTotal > 0 && std::size_t{lastValueStart()} + lastCount() > held) return false;
        if (uniform()) {
            return rowTotal == 0 || (std::size_t{rowTotal} * uniformWidth(rowTotal) <= entries &&
                                     std::size_t{uniformStart()} + uniformWidth(rowTotal) <= held);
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
    std::vector<float>* table() {
        return rareOnes() && rareOnes()->tableSetUp ? &rareOnes()->table : nullptr;
    }
    const std::vector<float>* table() const {
        return rareOnes() && rareOnes()->tableSetUp ? &rareOnes()->table : nullptr;
    }
    /// Marks the table as set up (with no columns yet) and returns it.
    std::vector<float>& setUpTable(std::uint32_t rowTotal) {
        Rare& parts = rare(rowTotal);
        parts.table.clear();
        parts.tableSetUp = true;
        return parts.table;
    }

    /// Model 1: organisms per pair (made on first use); model 2: empty.
    std::vector<double>& amounts(std::uint32_t rowTotal) { return rare(rowTotal).amounts; }
    const std::vector<double>& amounts() const {
        return rareOnes() ? rareOnes()->amounts : none<double>();
    }
    /// The row index; empty while the rows are uniform.
    const std::vector<RowIndex>& rows() const {
        return rareOnes() ? rareOnes()->rows : none<RowIndex>();
    }

    int chromosome() const { return identity()->chromosome; }
    std::size_t position() const { return identity()->position; }
    unsigned number() const { return identity()->number; }
    float resolution() const { return identity()->resolution; }
    const std::string& label() const { return identity()->label; }

    /// Range of row `row` (of those the series holds) in `amounts` or
    /// `shares`.
    std::size_t rowBegin(std::size_t row) const {
        if (uniform()) return row * widthOfRows();
        return row == 0 ? 0 : rareOnes()->rows[row - 1].end;
    }
    std::size_t rowEnd(std::size_t row) const {
        return uniform() ? (row + 1) * widthOfRows() : rareOnes()->rows[row].end;
    }
    /// Allele values of row `row`, one per entry of its range.
    std::span<const float> rowValues(std::size_t row) const {
        const std::size_t start = uniform() ? uniformStart() : rareOnes()->rows[row].valueStart;
        return std::span<const float>(valueData() + start, rowEnd(row) - rowBegin(row));
    }

    /// Ends a row whose allele values were appended to `valueBuffer()` from
    /// `valuesBegin` on and whose amounts or shares end at `end`: when the
    /// values equal those of the row before, they are dropped and shared.
    /// `rowTotal`: the rows before this one.
    void closeRow(std::uint32_t rowTotal, std::size_t valuesBegin, std::size_t end) {
        Floats& values = rare(rowTotal).values;
        const std::size_t count = values.size() - valuesBegin;
        if (sameAsLast(rowTotal, values.data() + valuesBegin, count)) {
            values.resize(valuesBegin);
            pushRow(rowTotal, end, rareOnes()->lastValueStart);
            return;
        }
        rememberInBlock(rowTotal, count, valuesBegin);
        pushRow(rowTotal, end, valuesBegin);
    }
    /// Adds a row of `count` allele values whose amounts or shares end at
    /// `end`, storing the values only when they differ from the row before.
    /// A first row of new values takes its shape from `shapes`. `rowTotal`:
    /// the rows before this one.
    void addRow(std::uint32_t rowTotal, const float* rowValues, std::size_t count, std::size_t end,
                SeriesIdentities& shapes) {
        if (sameAsLast(rowTotal, rowValues, count)) {
            pushRow(rowTotal, end, lastValueStart());
            return;
        }
        if (!rareOnes() && rowTotal == 0 && count <= RECENT && end == count) {
            // The first row's values are those of a shape.
            if (!sameValues(lastShape(), rowValues, count))
                setShape(
                    &shapes.keepShape(identity(), static_cast<std::uint32_t>(count), rowValues));
            return;
        }
        Floats& values = rare(rowTotal).values;
        const std::size_t start = values.size();
        values.insert(values.end(), rowValues, rowValues + count);
        rememberInBlock(rowTotal, count, start);
        pushRow(rowTotal, end, start);
    }

    /// Empties the rows (the series' population starts again from none).
    void clearRows() {
        if (Rare* parts = rareOnes()) {
            parts->values.clear();
            parts->rows.clear();
            parts->amounts.clear();
            parts->uniform = true;
            parts->uniformStart = 0;
            parts->uniformWidth = 0;
        }
        shares.clear();
    }

private:
    /// What a series of model 2 whose rows keep one width and values never
    /// needs: the values apart from the shape's, the row index and model 1's
    /// amounts and table, made on first use. The last row's values are
    /// always among the values, at `lastValueStart`.
    struct Rare {
        const SeriesShape* shape = nullptr;
        Floats values;
        std::uint32_t uniformWidth = 0;
        std::uint32_t uniformStart = 0;
        std::uint32_t lastValueStart = 0;
        std::uint32_t lastCount = 0;
        bool uniform = true;
        bool tableSetUp = false;
        std::vector<RowIndex> rows;
        std::vector<double> amounts;
        std::vector<float> table;
    };
    /// The shape (the identity and, while there is no block, the last row's
    /// values), or the series' own block with the low bit set; the block
    /// then holds the shape.
    std::uintptr_t held = 0;
    static constexpr std::uintptr_t BLOCK = 1;

    /// The block, or null while the series has none.
    Rare* rareOnes() const {
        if ((held & BLOCK) == 0) return nullptr;
        Rare* parts = reinterpret_cast<Rare*>(held & ~BLOCK);
        // A tagged value always holds a block: telling the compiler so keeps
        // it from following a path that reads a shape at address 1.
        if (parts == nullptr) __builtin_unreachable();
        return parts;
    }
    const SeriesShape* currentShape() const {
        if (const Rare* parts = rareOnes()) return parts->shape;
        return reinterpret_cast<const SeriesShape*>(held);
    }
    void setShape(const SeriesShape* kept) {
        if (Rare* parts = rareOnes())
            parts->shape = kept;
        else
            held = reinterpret_cast<std::uintptr_t>(kept);
    }
    /// A new, empty block that takes over the shape.
    Rare& makeBlock() {
        dropBlock();
        Rare* parts = new Rare;
        parts->shape = currentShape();
        held = reinterpret_cast<std::uintptr_t>(parts) | BLOCK;
        return *parts;
    }
    /// Deletes the block, keeping its shape.
    void dropBlock() noexcept {
        if (Rare* parts = rareOnes()) {
            held = reinterpret_cast<std::uintptr_t>(parts->shape);
            delete parts;
        }
    }

    const SeriesShape& lastShape() const {
        const SeriesShape* kept = currentShape();
        return kept != nullptr ? *kept : noShape();
    }
    static const SeriesShape& noShape() {
        static const SeriesShape empty;
        return empty;
    }
    /// The width of the rows the series holds while they are uniform.
    std::uint32_t widthOfRows() const {
        return rareOnes() ? rareOnes()->uniformWidth : lastShape().count;
    }
    const float* valueData() const {
        return rareOnes() ? rareOnes()->values.data() : lastShape().values;
    }
    /// The series' own block, made holding the values and last row of the
    /// shape (for a series of `rowTotal` rows).
    Rare& rare(std::uint32_t rowTotal) {
        if (Rare* parts = rareOnes()) return *parts;
        // The values stay in the shape, which outlives the series.
        const std::span<const float> inLine = values(rowTotal);
        const std::uint32_t width = uniformWidth(rowTotal);
        const std::uint32_t count = lastShape().count;
        Rare& parts = makeBlock();
        parts.values.assign(inLine.begin(), inLine.end());
        parts.uniformWidth = width;
        parts.lastCount = count;
        return parts;
    }
    template <typename T>
    static const std::vector<T>& none() {
        static const std::vector<T> empty;
        return empty;
    }

    /// Counts a row whose amounts or shares end at `end` and whose values
    /// start at `valueStart`, after `rowTotal` rows; a row unlike the shape's
    /// moves the series to its block.
    void pushRow(std::uint32_t rowTotal, std::size_t end, std::size_t valueStart) {
        if (!rareOnes()) {
            // A row of the shape's values and width keeps the series in it.
            if (valueStart == 0 && end == (std::size_t{rowTotal} + 1) * lastShape().count) return;
            rare(rowTotal);
        }
        Rare& parts = *rareOnes();
        if (parts.uniform) {
            if (rowTotal == 0) {
                parts.uniformWidth = static_cast<std::uint32_t>(end);
                parts.uniformStart = static_cast<std::uint32_t>(valueStart);
                return;
            }
            if (end == (std::size_t{rowTotal} + 1) * parts.uniformWidth &&
                valueStart == parts.uniformStart)
                return;
            parts.rows.reserve(rowTotal + 1);
            for (std::size_t row = 0; row < rowTotal; ++row)
                parts.rows.push_back({static_cast<std::uint32_t>((row + 1) * parts.uniformWidth),
                                      parts.uniformStart});
            parts.uniform = false;
        }
        parts.rows.push_back(
            {static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(valueStart)});
    }

    bool sameAsLast(std::uint32_t rowTotal, const float* rowValues, std::size_t count) const {
        if (rowTotal == 0 || lastCount() != count) return false;
        const float* previous = rareOnes() ? rareOnes()->values.data() + rareOnes()->lastValueStart
                                           : lastShape().values;
        for (std::size_t n = 0; n < count; ++n)
            if (!equalBits(previous[n], rowValues[n])) return false;
        return true;
    }
    static bool sameValues(const SeriesShape& kept, const float* rowValues, std::size_t count) {
        if (kept.count != count) return false;
        for (std::size_t n = 0; n < count; ++n)
            if (!equalBits(kept.values[n], rowValues[n])) return false;
        return true;
    }
    /// The last row: `count` values from `start` on in the block.
    void rememberInBlock(std::uint32_t rowTotal, std::size_t count, std::size_t start) {
        Rare& parts = rare(rowTotal);
        parts.lastCount = static_cast<std::uint32_t>(count);
        parts.lastValueStart = static_cast<std::uint32_t>(start);
    }
    static bool equalBits(float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }
};

static_assert(sizeof(GeneSeries) == 24, "a series stays within 24 bytes");
