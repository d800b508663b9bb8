#include <gtest/gtest.h>
#include <netcdf.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "history/History3D.h"
#include "population/PolymorphPopulation.h"

namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

using Chromosome = PopulationGenome::Chromosome;

Gene gene(unsigned number, unsigned type, std::vector<float> values,
                           std::vector<float> shares, const std::string& label) {
    return Gene(number, std::move(values), std::move(shares), type, label);
}

/// N gene 0 ("N0") with alleles 0.5 and 1.5 at shares 0.25 and 0.75.
PopulationGenome alphaGenome() {
    return PopulationGenome(0u, 0u, {gene(0, 0, {0.5f, 1.5f}, {0.25f, 0.75f}, "N0")}, {}, {}, {},
                            {});
}
/// S gene 0 ("S0"), one allele: another code.
PopulationGenome betaGenome() {
    return PopulationGenome(0u, 0u, {}, {gene(0, 1, {2.0f}, {1.0f}, "S0")}, {}, {}, {});
}
/// N gene 0 and S gene 0: a third code.
PopulationGenome gammaGenome() {
    return PopulationGenome(0u, 0u, {gene(0, 0, {1.0f}, {1.0f}, "N0")},
                            {gene(0, 1, {2.0f}, {1.0f}, "S0")}, {}, {}, {});
}

std::string spaces(std::size_t count) { return std::string(count, ' '); }

/// A 2 x 1 x 1 lattice with one nonspecific (N0) and one specific (S0)
/// substrate: the whole lattice has volume 2, each cell volume 1.
///
///   cell (1,1,1) | cell (2,1,1)
class History3DTest : public ::testing::Test {
protected:
    testsupport::SettingsGuard settings;
    testsupport::ScopedWorkDir dir;
    testsupport::CaptureStream err{std::cerr};
    testsupport::CaptureStream out{std::cout};
    SubstratesSet substrates{1, {1.0f}, 1, {1.0f}, 2.0f};
    Environment registry;
    std::unique_ptr<Environment> cells[2];
    std::unique_ptr<History3D> history;

    void makeCells(const SubstratesSet& set) {
        for (unsigned i = 0; i < 2; ++i) {
            SubstratesSet cellSet = set;
            cellSet.setVolume(1.0f);
            cells[i] = std::make_unique<Environment>(nullptr, cellSet, i, 0, 0,
                                                     std::vector<float>{0.0f}, 1.0f);
        }
    }
    void declare(const PopulationGenome& genome, double size) {
        ASSERT_TRUE(registry.addNewPopulation(1, 1, genome, size, {}));
        for (auto& cell : cells) ASSERT_TRUE(cell->addNewPopulation(1, 1, genome, size, {}));
    }
    void prepare(const std::vector<std::string>& names, const SubstratesSet& set) {
        history = std::make_unique<History3D>(2, 1, 1);
        for (unsigned i = 0; i < 2; ++i) history->registerCell(i, 0, 0, *cells[i]);
        history->prepareFiles(registry, names, set, 2.0f);
    }
    /// Sets cell i's first population to `size` (rebuilding its model-1
    /// records), its concentrations, and records the generation.
    void record(unsigned i, double size, float ns, float ss) {
        Environment& cell = *cells[i];
        PolymorphPopulation& population = cell.population(0);
        population.setSize(size);
        if (Settings::POP_MODEL_TYPE != 2) population.buildSubpopulations();
        cell.getSubstrates().nonspecificConcentration(0) = ns;
        cell.getSubstrates().specificConcentration(0) = ss;
        std::vector<double> sizes;
        for (std::size_t q = 0; q < cell.populationCount(); ++q)
            sizes.push_back(cell.population(q).currentSize());
        const SubstratesSet& substrates = cell.getSubstrates();
        const std::vector<float> nsValues =
            testsupport::floats(substrates.getNonspecificConcentrations());
        const std::vector<float> ssValues = testsupport::floats(substrates.getSpecificConcentrations());
        history->recordCell(i, 0, 0, sizes, nsValues, ssValues, cell);
    }
};

const std::string HEADER_CELLS = "\t(1, 1, 1)\t(2, 1, 1)\t\n";

}  // namespace

// Model 1 over three generations with a swap before the first (nothing
// buffered), one in the middle (G = 3, generations 1 and 2) and the final one
// (G = 4, generation 3). Cell (1,1,1) holds 100, 150, 200 organisms, cell
// (2,1,1) 50, then 0, 0. Before generation 3 the population of cell (1,1,1)
// gains allele 2.5 at share 0.25: shares 0.25, 0.75, 0.25 divided by 1.25
// give 0.2, 0.6, 0.2.
TEST_F(History3DTest, Model1WritesEveryFileWithASwapInTheMiddleAndAtTheEnd) {
    makeCells(substrates);
    declare(alphaGenome(), 100.0);
    prepare({"alpha"}, substrates);

    // Set up at preparation: headers, old contents gone.
    EXPECT_EQ(readFile("statistics/biography/N0.txt"), "N0" + HEADER_CELLS);
    EXPECT_EQ(readFile("statistics/biography/S0.txt"), "S0" + HEADER_CELLS);
    EXPECT_EQ(readFile("statistics/biography/alpha.txt"), "alpha" + HEADER_CELLS);
    EXPECT_EQ(readFile("statistics/monomorph_concentration/1.1.1.monomorphConcentrationPop1_N0.txt"),
              "Al.values:\t0.5\t1.5\n");
    EXPECT_TRUE(fs::exists("statistics/1.1.1_popSize.txt"));
    EXPECT_TRUE(fs::exists("statistics/2.1.1_dump.substr.txt"));

    history->swapToDisk(1);
    EXPECT_EQ(history->bufferedGenerations(), 0u);
    EXPECT_TRUE(fs::exists("statistics/monomorph_population/1.1.1.monomorphPop1_on_000000_generation.txt"));

    record(0, 100.0, 1.5f, 0.5f);
    record(1, 50.0, 2.0f, 0.0f);
    record(0, 150.0, 1.25f, 0.75f);
    record(1, 0.0, 2.5f, 0.25f);
    EXPECT_EQ(history->bufferedGenerations(), 2u);
    history->swapToDisk(3);

    // Snapshot at G = 3 of 150 organisms in two records, 37.5 (allele 0.5)
    // and 112.5 (allele 1.5). One N gene; the four other blocks are one
    // column wide: T = 5, so "Concentration" is right-adjusted in 100.
    const std::string noGenes = "No such genes" + spaces(7);
    const std::string snapshot =
        "Gene allelic values " + spaces(5) + spaces(87) + "Concentration" + spaces(5) +
        "PartOfPopulationSize\n" + "nSS util. genes" + spaces(5) + "SS util. genes" + spaces(6) +
        "SS prod. genes" + spaces(6) + "Immune genes" + spaces(8) + "Chemotaxis genes" + spaces(4) +
        "\n" + "0.5" + spaces(17) + noGenes + noGenes + noGenes + noGenes + "\t0.25" + spaces(21) +
        "37.5\n" + "1.5" + spaces(17) + noGenes + noGenes + noGenes + noGenes + "\t0.75" +
        spaces(20) + "112.5\n" + "\nPopulationSize on 3 generation is equal to 150";
    EXPECT_EQ(readFile("statistics/monomorph_population/1.1.1.monomorphPop1_on_000002_generation.txt"),
              snapshot);
    EXPECT_EQ(readFile("statistics/monomorph_population/2.1.1.monomorphPop1_on_000002_generation.txt"),
              "Population is dead, concentrations are equal to 0\n");

    cells[0]->population(0).getGenome().mutation(0, 0, 0.5f, 2.5f, 0.25f);
    record(0, 200.0, 1.0f, 1.0f);
    record(1, 0.0, 3.0f, 0.125f);
    history->swapToDisk(4);
    EXPECT_EQ(history->bufferedGenerations(), 0u);
    EXPECT_EQ(out.text(), "Iter #0 swapping history to disk\nIter #2 swapping history to disk\n"
                          "Iter #3 swapping history to disk\n");

    EXPECT_EQ(readFile("statistics/1.1.1_popSize.txt"), "100\t\n150\t\n200\t\n");
    EXPECT_EQ(readFile("statistics/2.1.1_popSize.txt"), "50\t\n0\t\n0\t\n");
    EXPECT_EQ(readFile("popSize.txt"), "150\t\n150\t\n200\t\n");
    EXPECT_EQ(readFile("statistics/1.1.1_dump.substr.txt"),
              "NS\t1.5\tSS\t0.5\t\nNS\t1.25\tSS\t0.75\t\nNS\t1\tSS\t1\t\n");
    EXPECT_EQ(readFile("statistics/2.1.1_dump.substr.txt"),
              "NS\t2\tSS\t0\t\nNS\t2.5\tSS\t0.25\t\nNS\t3\tSS\t0.125\t\n");
    // Mean over the cells: (1 * c1 + 1 * c2) / 2, e.g. (1.5 + 2) / 2 = 1.75.
    EXPECT_EQ(readFile("dump.substr.txt"),
              "NS\t1.75\tSS\t0.25\t\nNS\t1.875\tSS\t0.5\t\nNS\t2\tSS\t0.5625\t\n");
    EXPECT_EQ(readFile("statistics/biography/N0.txt"),
              "N0" + HEADER_CELLS + "1\t1.5\t2\t\n2\t1.25\t2.5\t\n3\t1\t3\t\n");
    EXPECT_EQ(readFile("statistics/biography/S0.txt"),
              "S0" + HEADER_CELLS + "1\t0.5\t0\t\n2\t0.75\t0.25\t\n3\t1\t0.125\t\n");
    EXPECT_EQ(readFile("statistics/biography/alpha.txt"),
              "alpha" + HEADER_CELLS + "1\t100\t50\t\n2\t150\t0\t\n3\t200\t0\t\n");

    // Allele 2.5 appears in generation 3: the column is added and earlier rows
    // get 0. Shares: 25/100, 75/100; generation 3: 40/200, 120/200, 40/200.
    EXPECT_EQ(readFile("statistics/monomorph_concentration/1.1.1.monomorphConcentrationPop1_N0.txt"),
              "Al.values:\t0.5\t1.5\t2.5\n1\t0.25\t0.75\t0\n2\t0.25\t0.75\t0\n3\t0.2\t0.6\t0.2\n");
    // A population of size 0 has shares 0.
    EXPECT_EQ(readFile("statistics/monomorph_concentration/2.1.1.monomorphConcentrationPop1_N0.txt"),
              "Al.values:\t0.5\t1.5\n1\t0.25\t0.75\n2\t0\t0\n3\t0\t0\n");
    // Across the lattice: generation 1 (25 + 12.5) / 150 and (75 + 37.5) / 150.
    EXPECT_EQ(readFile("statistics/global_monomorph_concentration/monomorphConcentrationPop1_N0.txt"),
              "Al.values:\t0.5\t1.5\t2.5\n1\t0.25\t0.75\t0\n2\t0.25\t0.75\t0\n3\t0.2\t0.6\t0.2\n");
    EXPECT_TRUE(fs::exists("statistics/monomorph_population/1.1.1.monomorphPop1_on_000003_generation.txt"));
    EXPECT_FALSE(fs::exists("statistics/spectra/1.1.1_Pop1_N0.txt"));
    EXPECT_FALSE(history->writeFailed());
    EXPECT_EQ(history->writeFailureMessage(), "");
}

// Model 2: cell (1,1,1) holds 100 organisms, cell (2,1,1) 300. Before
// generation 2 the spectrum of cell (2,1,1) gains allele 1.0 at share 1:
// {0.25, 1, 0.75} / 2 = {0.125, 0.5, 0.375}.
TEST_F(History3DTest, Model2WritesSpectraPerCellAndAcrossTheLattice) {
    Settings::POP_MODEL_TYPE = 2;
    makeCells(substrates);
    declare(alphaGenome(), 100.0);
    prepare({"alpha"}, substrates);
    EXPECT_FALSE(fs::exists("statistics/monomorph_concentration"));

    history->swapToDisk(1);
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 300.0, 1.0f, 1.0f);
    cells[1]->population(0).getGenome().mutation(0, 0, 0.5f, 1.0f, 1.0f);
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 300.0, 1.0f, 1.0f);
    history->swapToDisk(3);
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 300.0, 1.0f, 1.0f);
    history->swapToDisk(4);

    EXPECT_EQ(readFile("statistics/spectra/1.1.1_Pop1_N0.txt"),
              "1\t0.25\t0.75\n2\t0.25\t0.75\n3\t0.25\t0.75\n");
    EXPECT_EQ(readFile("statistics/spectra/2.1.1_Pop1_N0.txt"),
              "1\t0.25\t0.75\n2\t0.125\t0.5\t0.375\n3\t0.125\t0.5\t0.375\n");
    // Weighted by size: generation 2 allele 0.5: (100 * 0.25 + 300 * 0.125) / 400
    // = 0.15625; 1.0: 300 * 0.5 / 400 = 0.375; 1.5: (75 + 112.5) / 400 = 0.46875.
    EXPECT_EQ(readFile("statistics/global_spectra/Pop1_N0.txt"),
              "1\t0.25\t0.75\n2\t0.15625\t0.375\t0.46875\n3\t0.15625\t0.375\t0.46875\n");
    EXPECT_EQ(readFile("statistics/biography/alpha.txt"),
              "alpha" + HEADER_CELLS + "1\t100\t300\t\n2\t100\t300\t\n3\t100\t300\t\n");
    EXPECT_EQ(readFile("popSize.txt"), "400\t\n400\t\n400\t\n");
    EXPECT_EQ(readFile("statistics/1.1.1_dump.substr.txt"),
              "NS\t1\tSS\t1\t\nNS\t1\tSS\t1\t\nNS\t1\tSS\t1\t\n");
    EXPECT_FALSE(fs::exists("statistics/monomorph_population"));
}

// Lattice-wide spectra join allele values of different cells that lie within
// the gene's resolution (0.01), counting from the smallest value of a group.
// Cell (1,1,1): 100 organisms, alleles 0.5 and 1.5 at shares 0.25 and 0.75;
// cell (2,1,1): 300 organisms, alleles 0.505 and 1.52 at 0.5 each.
// 0.5 + 0.505: (25 + 150) / 400 = 0.4375; 1.5: 75 / 400 = 0.1875 (1.52 is
// 0.02 away); 1.52: 150 / 400 = 0.375.
TEST_F(History3DTest, Model2JoinsCloseAllelesOfDifferentCells) {
    Settings::POP_MODEL_TYPE = 2;
    makeCells(substrates);
    const PopulationGenome near(
        0u, 0u, {gene(0, 0, {0.505f, 1.52f}, {0.5f, 0.5f}, "N0")}, {}, {}, {}, {});
    ASSERT_TRUE(registry.addNewPopulation(1, 1, alphaGenome(), 100.0, {}));
    ASSERT_TRUE(cells[0]->addNewPopulation(1, 1, alphaGenome(), 100.0, {}));
    ASSERT_TRUE(cells[1]->addNewPopulation(1, 1, near, 300.0, {}));
    prepare({"alpha"}, substrates);

    record(0, 100.0, 1.0f, 1.0f);
    record(1, 300.0, 1.0f, 1.0f);
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 300.0, 1.0f, 1.0f);
    history->swapToDisk(3);

    EXPECT_EQ(readFile("statistics/spectra/2.1.1_Pop1_N0.txt"), "1\t0.5\t0.5\n2\t0.5\t0.5\n");
    EXPECT_EQ(readFile("statistics/global_spectra/Pop1_N0.txt"),
              "1\t0.4375\t0.1875\t0.375\n2\t0.4375\t0.1875\t0.375\n");
}

// Names are taken by registry index, so each file keeps its own population's
// sizes; a code registered during the run gets "Pop" and its number, with its
// header, at the next swap, and a new column in the size files.
TEST_F(History3DTest, NamesStayWithTheirPopulationsAndLaterCodesGetTypeNames) {
    makeCells(substrates);
    // A phage declared first takes no registry index of the size columns.
    registry.addPhagePopulation({gene(0, 4, {1.0f}, {1.0f}, "Virus 1")}, 1000.0);
    declare(alphaGenome(), 100.0);
    declare(betaGenome(), 30.0);
    prepare({"alpha", "beta"}, substrates);
    history->swapToDisk(1);

    // Generation 1: alpha 100 | 100, beta 30 | 30.
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 100.0, 1.0f, 1.0f);
    // A mutant kind appears in cell (1,1,1) and is registered.
    ASSERT_TRUE(registry.addNewPopulation(1, 1, gammaGenome(), 20.0, {}));
    ASSERT_TRUE(cells[0]->addNewPopulation(1, 1, gammaGenome(), 20.0, {}));
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 100.0, 1.0f, 1.0f);
    history->swapToDisk(3);

    EXPECT_EQ(readFile("statistics/biography/alpha.txt"),
              "alpha" + HEADER_CELLS + "1\t100\t100\t\n2\t100\t100\t\n");
    EXPECT_EQ(readFile("statistics/biography/beta.txt"),
              "beta" + HEADER_CELLS + "1\t30\t30\t\n2\t30\t30\t\n");
    // Absent from cell (2,1,1), and from cell (1,1,1) in generation 1 (the
    // size vector of that generation has no third entry).
    EXPECT_EQ(readFile("statistics/biography/Pop3.txt"),
              "Pop3" + HEADER_CELLS + "1\t0\t0\t\n2\t20\t0\t\n");
    EXPECT_EQ(readFile("statistics/1.1.1_popSize.txt"), "100\t30\t0\t\n100\t30\t20\t\n");
    EXPECT_EQ(readFile("popSize.txt"), "200\t60\t0\t\n200\t60\t20\t\n");
}

// Unsafe names cannot leave their folder, two series never share a file (also
// not on a case-insensitive file system), and each change is reported once.
TEST_F(History3DTest, FileNamesAreSafeAndDistinct) {
    SubstratesSet named(1, {1.0f}, 1, {1.0f}, 2.0f, {"../up"}, {"dup"});
    makeCells(named);
    declare(alphaGenome(), 100.0);
    declare(betaGenome(), 100.0);
    declare(gammaGenome(), 100.0);
    prepare({"a/b\\c", "DUP", "../up"}, named);

    EXPECT_EQ(readFile("statistics/biography/___up.txt"), "../up" + HEADER_CELLS);
    EXPECT_EQ(readFile("statistics/biography/dup.txt"), "dup" + HEADER_CELLS);
    EXPECT_EQ(readFile("statistics/biography/a_b_c.txt"), "a/b\\c" + HEADER_CELLS);
    EXPECT_EQ(readFile("statistics/biography/DUP_2.txt"), "DUP" + HEADER_CELLS);
    EXPECT_EQ(readFile("statistics/biography/___up_2.txt"), "../up" + HEADER_CELLS);
    EXPECT_EQ(std::distance(fs::directory_iterator("statistics/biography"), {}), 5);
    EXPECT_FALSE(fs::exists("statistics/up.txt"));

    history->swapToDisk(1);
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 100.0, 1.0f, 1.0f);
    history->swapToDisk(2);
    EXPECT_EQ(readFile("statistics/biography/DUP_2.txt"), "DUP" + HEADER_CELLS + "1\t100\t100\t\n");
    EXPECT_EQ(readFile("statistics/biography/___up_2.txt"),
              "../up" + HEADER_CELLS + "1\t100\t100\t\n");
    const std::string log = err.text();
    const std::string unsafe = "Warning! The name \"../up\" holds characters that are unsafe in a "
                               "file name; its files use \"___up\"\n";
    EXPECT_NE(log.find(unsafe), std::string::npos);
    EXPECT_EQ(log.find(unsafe), log.rfind(unsafe));
    EXPECT_NE(log.find("Warning! Two series would share the file name \"DUP\"; the later one is "
                       "written to \"DUP_2\"\n"),
              std::string::npos);
}

// A second run prepared in the same folder starts every file afresh.
TEST_F(History3DTest, ARerunInTheSameFolderNeverAppendsToTheOldFiles) {
    makeCells(substrates);
    declare(alphaGenome(), 100.0);
    prepare({"alpha"}, substrates);
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 100.0, 1.0f, 1.0f);
    history->swapToDisk(2);
    ASSERT_NE(readFile("statistics/biography/alpha.txt"), "alpha" + HEADER_CELLS);
    ASSERT_NE(readFile("popSize.txt"), "");

    prepare({"alpha"}, substrates);
    EXPECT_EQ(readFile("statistics/biography/alpha.txt"), "alpha" + HEADER_CELLS);
    EXPECT_EQ(readFile("statistics/1.1.1_popSize.txt"), "");
    EXPECT_EQ(readFile("popSize.txt"), "");
    EXPECT_EQ(readFile("dump.substr.txt"), "");
    EXPECT_EQ(readFile("statistics/monomorph_concentration/1.1.1.monomorphConcentrationPop1_N0.txt"),
              "Al.values:\t0.5\t1.5\n");
    EXPECT_FALSE(fs::exists("statistics/monomorph_population"));
}

// The event log: echoed at once, the text consumed, and events.txt holds the
// events recorded since the previous swap.
TEST_F(History3DTest, EventsAreEchoedAndWrittenPerSwap) {
    makeCells(substrates);
    declare(alphaGenome(), 100.0);
    prepare({"alpha"}, substrates);
    std::string text = "Flow became 0.1 0 0 (was 0.2 0 0)";
    history->addEvent(text, 5);
    EXPECT_EQ(text, "");
    history->addEvent("NON SPECIFIC SUBSTRATE concentration became 2 (was 1)", -1);
    EXPECT_NE(err.text().find("Iter 5:\tFlow became 0.1 0 0 (was 0.2 0 0)\n"
                              "Iter -1:\tNON SPECIFIC SUBSTRATE concentration became 2 (was 1)\n"),
              std::string::npos);
    history->swapToDisk(6);
    EXPECT_EQ(readFile("events.txt"), "Iter 5:\tFlow became 0.1 0 0 (was 0.2 0 0)\n"
                                      "Iter -1:\tNON SPECIFIC SUBSTRATE concentration became 2 (was 1)\n");
    history->addEvent("later", 7);
    history->swapToDisk(8);
    EXPECT_EQ(readFile("events.txt"), "Iter 7:\tlater\n");
    history->swapToDisk(9);
    EXPECT_EQ(readFile("events.txt"), "");
}

// A file that cannot be written is skipped, the others are written, and the
// failure is kept for the end-of-run report. A population whose code is not
// registered is left out of the size tables, with one warning.
TEST_F(History3DTest, FailuresAndUnregisteredCodesNeverCorruptOtherData) {
    makeCells(substrates);
    declare(alphaGenome(), 100.0);
    prepare({"alpha"}, substrates);
    ASSERT_TRUE(cells[1]->addNewPopulation(1, 1, betaGenome(), 40.0, {}));
    fs::remove("popSize.txt");
    fs::create_directory("popSize.txt");  // cannot be opened as a file
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 100.0, 1.0f, 1.0f);
    record(0, 100.0, 1.0f, 1.0f);
    record(1, 100.0, 1.0f, 1.0f);
    history->swapToDisk(3);

    EXPECT_TRUE(history->writeFailed());
    EXPECT_EQ(history->writeFailureMessage(),
              "Error! 1 output file(s) could not be written; the first was \"popSize.txt\" "
              "(Is a directory)");
    EXPECT_EQ(readFile("statistics/2.1.1_popSize.txt"), "100\t\n100\t\n");
    EXPECT_EQ(readFile("statistics/biography/alpha.txt"),
              "alpha" + HEADER_CELLS + "1\t100\t100\t\n2\t100\t100\t\n");
    const std::string warning =
        "Warning! Population 2 of cell (2,1,1) has no registered code; its sizes are left out "
        "of the population tables\n";
    EXPECT_NE(err.text().find(warning), std::string::npos);
    EXPECT_EQ(err.text().find(warning), err.text().rfind(warning));
    EXPECT_THROW(history->recordCell(2, 0, 0, {}, {}, {}, *cells[0]), int);
}

// No registered code: every size row is an empty line. A cell that holds no
// population writes C zeros. Two generations are buffered at G = 3.
TEST_F(History3DTest, EmptyRegistryAndEmptyCellsKeepTheRowShape) {
    makeCells(substrates);
    prepare({}, substrates);
    for (unsigned generation = 0; generation < 2; ++generation)
        for (unsigned i = 0; i < 2; ++i)
            history->recordCell(i, 0, 0, {}, std::vector<float>{1.0f}, std::vector<float>{1.0f}, *cells[i]);
    history->swapToDisk(3);
    EXPECT_EQ(readFile("popSize.txt"), "\n\n");
    EXPECT_EQ(readFile("statistics/1.1.1_popSize.txt"), "\n\n");
    EXPECT_EQ(readFile("statistics/2.1.1_popSize.txt"), "\n\n");
    EXPECT_EQ(std::distance(fs::directory_iterator("statistics/biography"), {}), 2);

    // alpha lives only in cell (1,1,1): cell (2,1,1) writes one 0 per row
    // and "0" in alpha's biography column.
    ASSERT_TRUE(registry.addNewPopulation(1, 1, alphaGenome(), 100.0, {}));
    ASSERT_TRUE(cells[0]->addNewPopulation(1, 1, alphaGenome(), 100.0, {}));
    prepare({"alpha"}, substrates);
    history->recordCell(0, 0, 0, {100.0}, std::vector<float>{1.0f}, std::vector<float>{1.0f}, *cells[0]);
    history->recordCell(1, 0, 0, {}, std::vector<float>{1.0f}, std::vector<float>{1.0f}, *cells[1]);
    history->swapToDisk(2);
    EXPECT_EQ(readFile("statistics/1.1.1_popSize.txt"), "100\t\n");
    EXPECT_EQ(readFile("statistics/2.1.1_popSize.txt"), "0\t\n");
    EXPECT_EQ(readFile("popSize.txt"), "100\t\n");
    EXPECT_EQ(readFile("statistics/biography/alpha.txt"), "alpha" + HEADER_CELLS + "1\t100\t0\t\n");
}

// Without the text form a row lives only until history.nc holds it: each
// generation's rows are emptied as they are written, in both models, and at
// once when the dataset cannot be written; the file holds every generation.
TEST_F(History3DTest, WithoutTheTextFormRowsAreEmptiedOnceWritten) {
    for (int model : {1, 2}) {
        for (bool writable : {true, false}) {
            SCOPED_TRACE("model " + std::to_string(model) + (writable ? "" : ", no dataset"));
            Settings::POP_MODEL_TYPE = model;
            makeCells(substrates);
            if (registry.populationCount() == 0) {
                ASSERT_TRUE(registry.addNewPopulation(1, 1, alphaGenome(), 100.0, {}));
            }
            for (auto& cell : cells)
                ASSERT_TRUE(cell->addNewPopulation(1, 1, alphaGenome(), 100.0, {}));
            fs::remove_all("history.nc");
            if (!writable) fs::create_directory("history.nc");
            history = std::make_unique<History3D>(2, 1, 1, HistoryForms{false, true, false, {}});
            for (unsigned i = 0; i < 2; ++i) history->registerCell(i, 0, 0, *cells[i]);
            history->prepareFiles(registry, {"alpha"}, substrates, 2.0f);
            for (int generation = 1; generation <= 3; ++generation) {
                record(0, 100.0 * generation, 1.0f, 1.0f);
                record(1, 50.0 * generation, 1.0f, 1.0f);
                EXPECT_GT(history->bufferedBytes(), 0u);
                history->endGeneration(generation);
                EXPECT_EQ(history->bufferedGenerations(), 0u);
                EXPECT_EQ(history->bufferedBytes(), 0u);
            }
            history.reset();
            if (!writable) continue;
            int ncid = -1, sizes = -1;
            ASSERT_EQ(nc_open("history.nc", NC_NOWRITE, &ncid), NC_NOERR);
            ASSERT_EQ(nc_inq_varid(ncid, "population_size", &sizes), NC_NOERR);
            std::vector<double> values(6);
            EXPECT_EQ(nc_get_var_double(ncid, sizes, values.data()), NC_NOERR);
            nc_close(ncid);
            EXPECT_EQ(values, (std::vector<double>{100, 50, 200, 100, 300, 150}));
        }
    }
}

// The history is written every p generations of a command, p = 10000 / cells
// clamped to 100 .. 1000, before the step (so at the first step of every
// command), and once at the end; the console line names G - 1.
TEST(History3DSwapPeriod, FollowsTheLatticeSize) {
    struct Row {
        std::string dimension;
        int generations;
        std::vector<int> swaps;
    };
    const std::vector<Row> rows = {
        {"1D: 1", 1001, {0, 1000, 1001, 1002}},               // 10000 -> 1000
        {"3D: 2x2x1", 1001, {0, 1000, 1001, 1002}},           // 2500 -> 1000
        {"3D: 5x5x4", 201, {0, 100, 200, 201, 202}},          // 100
        {"3D: 10x10x10", 101, {0, 100, 101, 102}},            // 10 -> 100
        {"2D: 2x1", 999, {0, 999, 1000}},                     // 5000 -> 1000
    };
    for (const Row& row : rows) {
        testsupport::ScopedWorkDir dir;
        // A second command of one generation swaps before its step.
        testsupport::writeFile("s.txt", "declare\nDIMENSION = " + row.dimension +
                                            "\nNONSPECIFIC = 1\nSPECIFIC = 1\nVOLUME = 1\n"
                                            "SUBSTRATES_NS = 0\nSUBSTRATES_SS = 0\nend declare\n"
                                            "ITERATE = " + std::to_string(row.generations) +
                                            "\nITERATE = 1\n");
        const testsupport::RunResult run = testsupport::runMicroevo(dir.path(), "s.txt");
        ASSERT_EQ(run.exitCode, 0) << row.dimension << run.err;
        std::string expected;
        for (int swap : row.swaps)
            expected += "Iter #" + std::to_string(swap) + " swapping history to disk\n";
        std::string swaps;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Iter #", 0) == 0) swaps += line + "\n";
        EXPECT_EQ(swaps, expected) << row.dimension;
        // Every generation is written once: the first command's rows and the
        // last step's row.
        std::size_t rowsWritten = 0;
        for (char c : testsupport::readFile("popSize.txt")) rowsWritten += c == '\n';
        EXPECT_EQ(rowsWritten, std::size_t(row.generations + 1)) << row.dimension;
    }
}

