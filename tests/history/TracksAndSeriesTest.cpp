#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "history/TracksAndSeries.h"

namespace {

/// An entry that owns a block, so that the sanitizer build sees every entry
/// destroyed exactly once, and counts the entries alive.
template <int Kind>
struct Entry {
    static inline int alive = 0;
    std::unique_ptr<int> value = std::make_unique<int>(-1);
    std::byte padding[16]{};

    Entry() noexcept { ++alive; }
    Entry(Entry&& other) noexcept : value(std::move(other.value)) { ++alive; }
    Entry& operator=(Entry&& other) noexcept {
        value = std::move(other.value);
        return *this;
    }
    ~Entry() { --alive; }
};
using Track = Entry<0>;
using Series = Entry<1>;
using Runs = TracksAndSeries<Track, Series>;

std::vector<int> valuesOf(auto entries) {
    std::vector<int> values;
    for (const auto& entry : entries) values.push_back(entry.value ? *entry.value : -2);
    return values;
}

/// Numbers the entries 0, 1, 2, ... from `first`.
void number(auto entries, int first) {
    for (auto& entry : entries) *entry.value = first++;
}

}  // namespace

// Each list grows past its room, with and without reserving, and keeps its
// values while the other grows or shrinks and the block is made anew.
TEST(TracksAndSeriesTest, EachListKeepsItsEntriesWhileTheOtherChanges) {
    {
        Runs runs;
        runs.reserveTracks(3);
        runs.resizeTracks(1);
        for (int n = 0; n < 4; ++n) runs.appendSeries();
        number(runs.tracks(), 100);
        number(runs.series(), 0);

        runs.resizeTracks(5);  // beyond the room reserved: the series move
        number(runs.tracks().subspan(1), 101);
        EXPECT_EQ(valuesOf(runs.series()), (std::vector<int>{0, 1, 2, 3}));

        runs.reserveSeries(9);
        for (int n = 4; n < 9; ++n) *runs.appendSeries().value = n;
        EXPECT_EQ(valuesOf(runs.tracks()), (std::vector<int>{100, 101, 102, 103, 104}));

        runs.eraseSeries(2, 3);
        EXPECT_EQ(valuesOf(runs.series()), (std::vector<int>{0, 1, 5, 6, 7, 8}));
        runs.eraseSeries(4, 2);
        EXPECT_EQ(valuesOf(runs.series()), (std::vector<int>{0, 1, 5, 6}));

        runs.resizeTracks(2);
        EXPECT_EQ(valuesOf(runs.tracks()), (std::vector<int>{100, 101}));
        EXPECT_EQ(valuesOf(runs.series()), (std::vector<int>{0, 1, 5, 6}));
        runs.resizeSeries(6);
        EXPECT_EQ(valuesOf(runs.series()), (std::vector<int>{0, 1, 5, 6, -1, -1}));
        EXPECT_EQ(Track::alive, 2);
        EXPECT_EQ(Series::alive, 6);

        Runs moved(std::move(runs));
        EXPECT_TRUE(runs.tracks().empty() && runs.series().empty());
        EXPECT_EQ(valuesOf(moved.tracks()), (std::vector<int>{100, 101}));
        Runs assigned;
        assigned.resizeTracks(1);
        assigned = std::move(moved);
        EXPECT_EQ(valuesOf(assigned.series()), (std::vector<int>{0, 1, 5, 6, -1, -1}));
        EXPECT_EQ(Track::alive, 2);

        assigned.clear();
        EXPECT_TRUE(assigned.tracks().empty() && assigned.series().empty());
        EXPECT_EQ(Track::alive + Series::alive, 0);
        assigned.resizeSeries(2);
        assigned.resizeTracks(1);
        EXPECT_EQ(valuesOf(assigned.series()), (std::vector<int>{-1, -1}));
    }
    EXPECT_EQ(Track::alive, 0);
    EXPECT_EQ(Series::alive, 0);
}
