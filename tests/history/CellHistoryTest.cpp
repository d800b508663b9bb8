#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "history/CellHistory.h"
#include "history/SafeFileNames.h"
#include "history/SeriesIdentities.h"
#include "population/GeneType.h"
#include "population/PopulationGenome.h"

namespace {

/// A genome with N genes of the given labels (numbers 0, 1, ...), each of
/// two alleles with the given first share.
PopulationGenome genome(const std::vector<std::string>& labels, float share) {
    PopulationGenome::Chromosome ns;
    for (unsigned n = 0; n < labels.size(); ++n)
        ns.emplace_back(n, std::vector<float>{1.0f, 2.0f}, std::vector<float>{share, 1.0f - share},
                        GeneType::N, labels[n]);
    return PopulationGenome("", "", ns, {}, {}, {}, {});
}

}  // namespace

// Every cell holding a population of one kind shares the identities of its
// series (gene, place, label), while each keeps rows of its own; another
// gene list gets identities of its own.
TEST(CellHistory, TracksOfOneKindShareIdentitiesAndKeepTheirOwnRows) {
    SafeFileNames names;
    SeriesIdentities identities;
    CellHistory first, second, third;
    CellHistory::Population& a = first.population(0);
    CellHistory::Population& b = second.population(0);
    CellHistory::Population& c = third.population(0);
    CellHistory::setUp(a, genome({"g/1", "g2"}, 0.25f), nullptr, true, names, identities);
    CellHistory::setUp(b, genome({"g/1", "g2"}, 0.75f), nullptr, true, names, identities);
    CellHistory::setUp(c, genome({"g/1"}, 0.5f), nullptr, true, names, identities);

    ASSERT_EQ(a.genes.size(), 2u);
    ASSERT_EQ(b.genes.size(), 2u);
    ASSERT_EQ(c.genes.size(), 1u);
    EXPECT_EQ(identities.size(), 2u);
    for (std::size_t g = 0; g < 2; ++g) EXPECT_EQ(a.genes[g].identity(), b.genes[g].identity());
    EXPECT_NE(c.genes[0].identity(), a.genes[0].identity());
    EXPECT_EQ(a.genes[0].label(), "g_1");
    EXPECT_EQ(a.genes[1].label(), "g2");
    EXPECT_EQ(a.genes[1].number(), 1u);
    EXPECT_EQ(a.genes[1].position(), 1u);
    EXPECT_EQ(c.genes[0].label(), "g_1");

    CellHistory::recordSpectra(a, genome({"g/1", "g2"}, 0.25f), 10.0, 0, identities);
    CellHistory::recordSpectra(b, genome({"g/1", "g2"}, 0.75f), 20.0, 0, identities);
    EXPECT_EQ(std::vector<float>(a.genes[0].shares.begin(), a.genes[0].shares.end()),
              (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(std::vector<float>(b.genes[0].shares.begin(), b.genes[0].shares.end()),
              (std::vector<float>{0.75f, 0.25f}));
    EXPECT_EQ(std::vector<double>(a.sizes.begin(), a.sizes.end()), std::vector<double>{10.0});
    EXPECT_EQ(std::vector<double>(b.sizes.begin(), b.sizes.end()), std::vector<double>{20.0});
}

// A cell's history read from a file is used only when every row it lists
// lies within what it holds: rows appended as a run appends them pass, a
// series with more rows than its population has sizes does not.
TEST(CellHistory, ReadRowsMustLieWithinWhatIsHeld) {
    SafeFileNames names;
    SeriesIdentities identities;
    CellHistory cell;
    EXPECT_TRUE(cell.consistent());
    CellHistory::Population& track = cell.population(0);
    CellHistory::setUp(track, genome({"a", "b"}, 0.25f), nullptr, true, names, identities);
    const std::vector<double> sizes{10.0};
    const std::vector<float> ns{1.0f, 2.0f}, ss{3.0f}, wider{1.0f, 2.0f, 3.0f};
    for (std::size_t row = 0; row < 3; ++row) {
        // The last row's concentrations are wider: its rows stop being uniform.
        cell.appendRow(sizes, row < 2 ? std::span<const float>(ns) : std::span<const float>(wider),
                       ss);
        CellHistory::recordSpectra(track, genome({"a", "b"}, 0.25f + 0.1f * float(row)), 10.0, row,
                                   identities);
        EXPECT_TRUE(cell.consistent()) << "row " << row;
    }
    // Rows of both widths read back as appended.
    for (std::size_t row = 0; row < 3; ++row) {
        const std::span<const float> read = cell.nonspecific(row);
        EXPECT_EQ(std::vector<float>(read.begin(), read.end()), row < 2 ? ns : wider)
            << "row " << row;
    }
    track.sizes.pop_back();
    EXPECT_FALSE(cell.consistent());
    cell.clear();
    EXPECT_TRUE(cell.consistent());
    // A new period starts with rows of one width again.
    cell.appendRow(sizes, ss, ss);
    cell.appendRow(sizes, ss, ss);
    EXPECT_TRUE(cell.consistent());
    EXPECT_EQ(cell.bufferedBytes(), 2 * (sizeof(double) + 2 * sizeof(float)));
}
