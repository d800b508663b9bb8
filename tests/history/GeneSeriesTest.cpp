#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "history/GeneSeries.h"
#include "history/SeriesIdentities.h"

namespace {

using Row = std::vector<float>;

/// The shapes of this file's series, and the gene they follow.
SeriesIdentities shapes;
const SeriesIdentity gene{0, 0, 1, 0.01f, "g"};

/// A series with its count of rows, which a cell keeps for its population.
struct Counted {
    GeneSeries series;
    std::uint32_t rows = 0;
};

Counted following() {
    Counted counted;
    counted.series.follow(&gene, shapes);
    return counted;
}

/// Appends a model-2 row (every allele a share of 0.5 times its place + 1)
/// as the history does: the shares first, then the values.
void add(Counted& counted, const Row& values) {
    GeneSeries& series = counted.series;
    for (std::size_t n = 0; n < values.size(); ++n) series.shares.push_back(0.5f * float(n + 1));
    series.addRow(counted.rows, values.data(), values.size(), series.shares.size(), shapes);
    ++counted.rows;
}

/// Every row's values and shares, as the writers read them.
std::vector<std::pair<Row, Row>> rowsOf(const Counted& counted) {
    const GeneSeries& series = counted.series;
    std::vector<std::pair<Row, Row>> rows;
    for (std::size_t r = 0; r < counted.rows; ++r) {
        const auto values = series.rowValues(r);
        Row shares(series.shares.begin() + static_cast<std::ptrdiff_t>(series.rowBegin(r)),
                   series.shares.begin() + static_cast<std::ptrdiff_t>(series.rowEnd(r)));
        rows.emplace_back(Row(values.begin(), values.end()), std::move(shares));
    }
    return rows;
}

std::vector<std::pair<Row, Row>> expected(const std::vector<Row>& added) {
    std::vector<std::pair<Row, Row>> rows;
    for (const Row& values : added) {
        Row shares;
        for (std::size_t n = 0; n < values.size(); ++n) shares.push_back(0.5f * float(n + 1));
        rows.emplace_back(values, shares);
    }
    return rows;
}

/// A copy made the way a checkpoint saves and restores a series.
Counted restored(const Counted& counted) {
    const GeneSeries& series = counted.series;
    Counted copy = following();
    copy.rows = counted.rows;
    copy.series.shares = series.shares;
    float recent[GeneSeries::RECENT];
    series.lastValues(counted.rows, recent);
    const auto values = series.values(counted.rows);
    copy.series.restore(shapes, counted.rows, series.uniform(), series.uniformWidth(counted.rows),
                        series.uniformStart(), GeneSeries::Floats(values.begin(), values.end()),
                        series.lastCount(), recent, series.lastValueStart(),
                        std::vector<GeneSeries::RowIndex>(series.rows()),
                        std::vector<double>(series.amounts()));
    return copy;
}

struct Case {
    const char* name;
    std::vector<Row> firstPeriod;
    std::vector<Row> secondPeriod;
    /// Whether the values stay within the series after both periods.
    bool heldInSeries;
};

}  // namespace

// Rows read back as they were added, whether the series keeps its values
// beside its shares (unchanged values of at most four alleles) or moves them
// to a block of its own (changed values, other widths, more alleles); a
// series restored from its saved fields reads back and goes on the same.
TEST(GeneSeries, RowsReadBackAsAddedInEveryLayout) {
    const std::vector<Case> cases = {
        {"unchanged values", {{1.0f, 2.0f}, {1.0f, 2.0f}, {1.0f, 2.0f}}, {{1.0f, 2.0f}}, true},
        {"a value changes and changes back",
         {{1.0f, 2.0f}, {1.0f, 2.5f}, {1.0f, 2.0f}},
         {{3.0f, 4.0f}},
         false},
        {"an allele is gained", {{1.0f, 2.0f}, {1.0f, 2.0f, 3.0f}}, {{1.0f}}, false},
        {"more alleles than the series holds",
         {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}},
         {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}},
         false},
        {"a gene absent, then present", {{}, {}, {1.0f, 2.0f}}, {{}}, false},
        {"a new period with other values", {{1.0f, 2.0f}}, {{7.0f, 8.0f}, {7.0f, 8.0f}}, true},
        {"negative zero is another value", {{0.0f}, {-0.0f}}, {{0.0f}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counted series = following();
        for (const Row& row : c.firstPeriod) add(series, row);
        EXPECT_EQ(rowsOf(series), expected(c.firstPeriod));
        EXPECT_EQ(rowsOf(restored(series)), expected(c.firstPeriod));
        EXPECT_TRUE(series.series.consistent(series.rows));

        // Moved (as a list of series grows) or assigned over a series with a
        // block of its own, a series keeps its rows and its identity.
        Counted moved{GeneSeries(std::move(series.series)), series.rows};
        EXPECT_EQ(rowsOf(moved), expected(c.firstPeriod));
        Counted target = following();
        add(target, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
        ASSERT_NE(target.series.valueBlock(), nullptr);
        target.series = std::move(moved.series);
        target.rows = moved.rows;
        EXPECT_EQ(rowsOf(target), expected(c.firstPeriod));
        EXPECT_EQ(target.series.identity(), &gene);
        series.series = std::move(target.series);

        series.series.clearRows();
        series.rows = 0;
        EXPECT_TRUE(series.series.consistent(0));
        EXPECT_TRUE(series.series.values(0).empty());
        Counted copy = restored(series);
        for (const Row& row : c.secondPeriod) {
            add(series, row);
            add(copy, row);
        }
        EXPECT_EQ(rowsOf(series), expected(c.secondPeriod));
        EXPECT_EQ(rowsOf(copy), expected(c.secondPeriod));
        EXPECT_EQ(series.series.valueBlock() == nullptr, c.heldInSeries);

        // One more row after a restore continues the rows as before it.
        Counted again = restored(series);
        add(series, {9.0f});
        add(again, {9.0f});
        EXPECT_EQ(rowsOf(again), rowsOf(series));
        EXPECT_TRUE(again.series.consistent(again.rows));
        const auto values = series.series.values(series.rows);
        const auto againValues = again.series.values(again.rows);
        EXPECT_EQ(Row(againValues.begin(), againValues.end()), Row(values.begin(), values.end()));
    }
}

// Model 1 builds each row's values in place and closes the row; a row like
// the one before shares its values.
TEST(GeneSeries, RowsBuiltInPlaceShareUnchangedValues) {
    GeneSeries series = following().series;
    std::uint32_t rows = 0;
    for (const Row& row : {Row{1.0f, 2.0f}, Row{1.0f, 2.0f}, Row{1.0f}}) {
        GeneSeries::Floats& values = series.valueBuffer(rows);
        const std::size_t begin = values.size();
        values.insert(values.end(), row.begin(), row.end());
        for (float value : row) series.amounts(rows).push_back(double(value) * 10.0);
        series.closeRow(rows, begin, series.amounts(rows).size());
        ++rows;
    }
    EXPECT_TRUE(series.consistent(rows));
    EXPECT_FALSE(series.consistent(rows + 1));
    const auto values = series.values(rows);
    EXPECT_EQ(Row(values.begin(), values.end()), (Row{1.0f, 2.0f, 1.0f}));
    EXPECT_EQ(series.rows()[1].valueStart, 0u);
    const auto last = series.rowValues(2);
    EXPECT_EQ(Row(last.begin(), last.end()), Row{1.0f});
    EXPECT_EQ(series.rowBegin(2), 4u);
    EXPECT_EQ(series.rowEnd(2), 5u);
}

// A series read from a file whose rows reach past what it holds is refused
// before any row is read.
TEST(GeneSeries, RowsOutsideTheirBuffersAreInconsistent) {
    struct Forged {
        const char* name;
        bool uniform;
        std::uint32_t rowTotal, uniformWidth, uniformStart, lastCount, lastValueStart;
        std::vector<float> shares, values;
        std::vector<GeneSeries::RowIndex> rows;
        bool consistent;
    };
    const std::vector<Forged> cases = {
        {"uniform rows within", true, 2, 2, 0, 2, 0, {1, 2, 3, 4}, {5, 6}, {}, true},
        {"uniform rows past the shares", true, 3, 2, 0, 2, 0, {1, 2, 3, 4}, {5, 6}, {}, false},
        {"uniform values past the values", true, 2, 2, 1, 2, 0, {1, 2, 3, 4}, {5, 6}, {}, false},
        {"indexed rows within", false, 2, 0, 0, 1, 2, {1, 2, 3}, {5, 6, 7}, {{2, 0}, {3, 2}}, true},
        {"fewer row ends than rows", false, 3, 0, 0, 1, 2, {1, 2, 3}, {5, 6, 7}, {{2, 0}, {3, 2}},
         false},
        {"a row end past the shares", false, 2, 0, 0, 1, 2, {1, 2, 3}, {5, 6, 7}, {{2, 0}, {9, 2}},
         false},
        {"row ends going back", false, 2, 0, 0, 1, 2, {1, 2, 3}, {5, 6, 7}, {{2, 0}, {1, 2}},
         false},
        {"a row's values past the values", false, 2, 0, 0, 1, 2, {1, 2, 3}, {5, 6, 7},
         {{2, 0}, {3, 3}}, false},
        {"the last of many values past the values", true, 1, 6, 0, 6, 4, {1, 2, 3, 4, 5, 6},
         {1, 2, 3, 4, 5, 6}, {}, false},
    };
    for (const Forged& c : cases) {
        SCOPED_TRACE(c.name);
        GeneSeries series = following().series;
        series.shares.assign(c.shares.begin(), c.shares.end());
        const float recent[GeneSeries::RECENT] = {};
        series.restore(shapes, c.rowTotal, c.uniform, c.uniformWidth, c.uniformStart,
                       GeneSeries::Floats(c.values.begin(), c.values.end()), c.lastCount, recent,
                       c.lastValueStart, std::vector<GeneSeries::RowIndex>(c.rows), {});
        EXPECT_EQ(series.consistent(c.rowTotal), c.consistent);
    }
}

// The series of one gene in many cells whose values stay as they are share
// one shape; a series whose values change in a new period takes another,
// and one whose values change within a period moves to its own block.
TEST(GeneSeries, SeriesOfUnchangedValuesShareTheirShape) {
    SeriesIdentities own;
    const SeriesIdentity other{1, 0, 2, 0.01f, "h"};
    std::vector<GeneSeries> cells(50);
    for (GeneSeries& series : cells) {
        series.follow(&other, own);
        for (std::uint32_t row = 0; row < 3; ++row) {
            const Row values{1.0f, 2.0f};
            for (float share : {0.25f, 0.75f}) series.shares.push_back(share);
            series.addRow(row, values.data(), values.size(), series.shares.size(), own);
        }
        EXPECT_EQ(series.valueBlock(), nullptr);
        EXPECT_EQ(series.identity(), &other);
        EXPECT_EQ(series.uniformWidth(3), 2u);
    }
    // The identity alone, and the identity with the values 1 and 2.
    EXPECT_EQ(own.shapeCount(), 2u);

    const Row changed{1.0f, 3.0f};
    cells[0].clearRows();
    cells[0].shares.assign({0.5f, 0.5f});
    cells[0].addRow(0, changed.data(), changed.size(), cells[0].shares.size(), own);
    EXPECT_EQ(cells[0].valueBlock(), nullptr);
    EXPECT_EQ(own.shapeCount(), 3u);
    const auto kept = cells[0].rowValues(0);
    EXPECT_EQ(Row(kept.begin(), kept.end()), changed);
    // Other cells keep theirs.
    const auto unchanged = cells[1].rowValues(2);
    EXPECT_EQ(Row(unchanged.begin(), unchanged.end()), (Row{1.0f, 2.0f}));

    for (float share : {0.5f, 0.5f}) cells[1].shares.push_back(share);
    cells[1].addRow(3, changed.data(), changed.size(), cells[1].shares.size(), own);
    EXPECT_NE(cells[1].valueBlock(), nullptr);
    EXPECT_EQ(own.shapeCount(), 3u);
    const auto moved = cells[1].rowValues(3);
    EXPECT_EQ(Row(moved.begin(), moved.end()), changed);
}
