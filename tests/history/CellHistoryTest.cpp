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
    first.setUp(0, genome({"g/1", "g2"}, 0.25f), nullptr, true, names, identities);
    second.setUp(0, genome({"g/1", "g2"}, 0.75f), nullptr, true, names, identities);
    third.setUp(0, genome({"g/1"}, 0.5f), nullptr, true, names, identities);
    const std::span<GeneSeries> a = first.genesOf(first.population(0));
    const std::span<GeneSeries> b = second.genesOf(second.population(0));
    const std::span<GeneSeries> c = third.genesOf(third.population(0));

    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(identities.size(), 2u);
    for (std::size_t g = 0; g < 2; ++g) EXPECT_EQ(a[g].identity(), b[g].identity());
    EXPECT_NE(c[0].identity(), a[0].identity());
    EXPECT_EQ(a[0].label(), "g_1");
    EXPECT_EQ(a[1].label(), "g2");
    EXPECT_EQ(a[1].number(), 1u);
    EXPECT_EQ(a[1].position(), 1u);
    EXPECT_EQ(c[0].label(), "g_1");

    first.recordSpectra(0, genome({"g/1", "g2"}, 0.25f), 10.0, 0, identities);
    second.recordSpectra(0, genome({"g/1", "g2"}, 0.75f), 20.0, 0, identities);
    EXPECT_EQ(std::vector<float>(a[0].shares.begin(), a[0].shares.end()),
              (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(std::vector<float>(b[0].shares.begin(), b[0].shares.end()),
              (std::vector<float>{0.75f, 0.25f}));
    const PeriodBuffer<double>& aSizes = first.population(0).sizes;
    const PeriodBuffer<double>& bSizes = second.population(0).sizes;
    EXPECT_EQ(std::vector<double>(aSizes.begin(), aSizes.end()), std::vector<double>{10.0});
    EXPECT_EQ(std::vector<double>(bSizes.begin(), bSizes.end()), std::vector<double>{20.0});
}

// The populations of a cell keep their series side by side in one list. A
// population set up again with other genes gets new series; the others keep
// theirs, rows included, a population without genes as well.
TEST(CellHistory, APopulationSetUpAgainLeavesTheOthersSeries) {
    SafeFileNames names;
    SeriesIdentities identities;
    CellHistory cell;
    const std::vector<std::vector<std::string>> labels = {{"a", "b"}, {"c"}, {"d", "e"}, {}};
    for (std::size_t q = 0; q < labels.size(); ++q) {
        cell.setUp(q, genome(labels[q], 0.25f), nullptr, true, names, identities);
        cell.recordSpectra(q, genome(labels[q], 0.25f), 10.0 * double(q + 1), 0, identities);
    }
    auto labelsOf = [&](std::size_t q) {
        std::vector<std::string> held;
        for (const GeneSeries& gene : cell.genesOf(cell.population(q))) {
            held.push_back(gene.label());
            EXPECT_EQ(std::vector<float>(gene.shares.begin(), gene.shares.end()),
                      (std::vector<float>{0.25f, 0.75f}))
                << gene.label();
        }
        return held;
    };
    EXPECT_EQ(labelsOf(0), labels[0]);

    cell.setUp(0, genome({"x"}, 0.25f), nullptr, true, names, identities);
    cell.recordSpectra(0, genome({"x"}, 0.25f), 5.0, 0, identities);
    EXPECT_EQ(labelsOf(0), std::vector<std::string>{"x"});
    EXPECT_EQ(labelsOf(1), labels[1]);
    EXPECT_EQ(labelsOf(2), labels[2]);
    EXPECT_EQ(labelsOf(3), labels[3]);
    EXPECT_EQ(cell.population(2).sizes[0], 30.0);
    EXPECT_EQ(cell.population(3).sizes[0], 40.0);
    EXPECT_TRUE(cell.consistent());
}

// A cell's history read from a file is used only when every row it lists
// lies within what it holds: rows appended as a run appends them pass, a
// population with more sizes than its series hold rows does not.
TEST(CellHistory, ReadRowsMustLieWithinWhatIsHeld) {
    SafeFileNames names;
    SeriesIdentities identities;
    CellHistory cell;
    EXPECT_TRUE(cell.consistent());
    cell.setUp(0, genome({"a", "b"}, 0.25f), nullptr, true, names, identities);
    const std::vector<double> sizes{10.0};
    const std::vector<float> ns{1.0f, 2.0f}, ss{3.0f}, wider{1.0f, 2.0f, 3.0f};
    for (std::size_t row = 0; row < 3; ++row) {
        // The last row's concentrations are wider: its rows stop being uniform.
        cell.appendRow(sizes, row < 2 ? std::span<const float>(ns) : std::span<const float>(wider),
                       ss);
        cell.recordSpectra(0, genome({"a", "b"}, 0.25f + 0.1f * float(row)), 10.0, row, identities);
        EXPECT_TRUE(cell.consistent()) << "row " << row;
    }
    // Rows of both widths read back as appended.
    for (std::size_t row = 0; row < 3; ++row) {
        const std::span<const float> read = cell.nonspecific(row);
        EXPECT_EQ(std::vector<float>(read.begin(), read.end()), row < 2 ? ns : wider)
            << "row " << row;
    }
    cell.population(0).sizes.push_back(10.0);
    EXPECT_FALSE(cell.consistent());
    cell.clear();
    EXPECT_TRUE(cell.consistent());
    // A new period starts with rows of one width again.
    cell.appendRow(sizes, ss, ss);
    cell.appendRow(sizes, ss, ss);
    EXPECT_TRUE(cell.consistent());
    EXPECT_EQ(cell.bufferedBytes(), 2 * (sizeof(double) + 2 * sizeof(float)));
}
