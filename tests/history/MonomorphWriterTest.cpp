/*
 * Checks two pieces of MonomorphWriter's output: the generation part of a snapshot's file name,
 * and the full text of one population's snapshot. The first test runs a table of generations
 * against the exact strings expected. The second builds a one-cell Environment holding a single
 * population and compares snapshotText with a hand-built string. The settings guard, working
 * directory and stderr capture are set up first, so the snapshot run does not change what the
 * other tests see.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "environment/Environment.h"
#include "history/MonomorphWriter.h"
#include "population/PolymorphPopulation.h"

namespace {

std::string spaces(std::size_t count) { return std::string(count, ' '); }

Gene gene(unsigned number, unsigned type, std::vector<float> values,
                           std::vector<float> shares, const std::string& label) {
    return Gene(number, std::move(values), std::move(shares), type, label);
}

}  // namespace

// The number written is one less than the generation. The width depends on the generation: it is
// six digits for 1, 9, 101, 99999 and 100001, and five digits for 10, 100 and 100000.
TEST(MonomorphWriter, GenerationPartPadsByGAndWritesGMinusOne) {
    struct Row {
        int generation;
        const char* part;
    };
    const std::vector<Row> rows = {{1, "_on_000000"},     {9, "_on_000008"},   {10, "_on_00009"},
                                   {100, "_on_00099"},    {101, "_on_000100"}, {99999, "_on_099998"},
                                   {100000, "_on_99999"}, {100001, "_on_100000"}};
    for (const Row& row : rows)
        EXPECT_EQ(MonomorphWriter::generationPart(row.generation), row.part) << row.generation;
}

// The first record's gene values use six significant digits, every later
// number seven: 0.1234567f -> "0.123457", 2.7182818f -> "2.718282", the size
// 1234.5678 -> "1234.568" and each record 617.2839.
TEST(MonomorphWriter, SnapshotSwitchesToSevenDigitsAfterTheFirstGeneValues) {
    testsupport::SettingsGuard settings;
    testsupport::ScopedWorkDir dir;
    testsupport::CaptureStream err(std::cerr);
    Environment cell{nullptr, SubstratesSet(1, {1.0f}, 1, {1.0f}, 1.0f), 0, 0, 0, {}, 1.0f};
    // The five gene blocks map in order to the five columns: nSS utilisation, SS utilisation, SS
    // production, immune and chemotaxis. Only the first block (two alleles, shares 0.5 each) and
    // the fourth block (one value, 4.0) are filled.
    PopulationGenome genome(0u, 0u, {gene(0, 0, {0.1234567f, 2.7182818f}, {0.5f, 0.5f}, "N0")}, {},
                            {}, {gene(1, 3, {4.0f}, {1.0f}, "IM2")}, {});
    // The size is 1234.5678. It is split over the two alleles by their 0.5 shares, so each record
    // shows 617.2839.
    ASSERT_TRUE(cell.addNewPopulation(1, 1, genome, 1234.5678, {}));
    // Every column is 20 characters wide: "No such genes" (13) plus 7 spaces, "0.123457" plus 12,
    // and "4" plus 19.
    const std::string noGenes = "No such genes" + spaces(7);
    // Columns 1 + 1 + 1 + 1 + 1: the immune block holds one value.
    const std::string expected =
        "Gene allelic values " + spaces(5) + spaces(87) + "Concentration" + spaces(5) +
        "PartOfPopulationSize\n" + "nSS util. genes" + spaces(5) + "SS util. genes" + spaces(6) +
        "SS prod. genes" + spaces(6) + "Immune genes" + spaces(8) + "Chemotaxis genes" + spaces(4) +
        "\n" + "0.123457" + spaces(12) + noGenes + noGenes + "4" + spaces(19) + noGenes + "\t0.5" +
        spaces(17) + "617.2839\n" + "2.718282" + spaces(12) + noGenes + noGenes + "4" + spaces(19) +
        noGenes + "\t0.5" + spaces(17) + "617.2839\n" +
        "\nPopulationSize on 12 generation is equal to 1234.568";
    // The 12 passed here is the generation in the closing "PopulationSize on 12 generation" line.
    EXPECT_EQ(MonomorphWriter::snapshotText(cell.population(0), 12), expected);
}
