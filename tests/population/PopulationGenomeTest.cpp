/*
 * Exercises PopulationGenome, which holds five chromosomes of Gene objects and adds one bit per
 * gene number to the matching mask of its PopulationCode, so gene k sets bit 2^k. Small helpers
 * build genes labelled G plus their number, and CaptureStream records std::cerr so each test
 * checks both the result and the exact text written. The tests cover building masks and refusing
 * genes, the negative codes of queries, adding, deleting and mutating genes, weighted merging of
 * two populations, monomorphic copies, and turning strategy names or indices into ts and ss.
 * Messages print gene numbers one higher than the numbers passed in.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "population/PopulationGenome.h"
#include "strategies/IncreaserRegistry.h"
#include "strategies/SynthesisStrategyRegistry.h"

namespace {

using Chromosome = PopulationGenome::Chromosome;

// Defaults to one allele with full concentration, so a gene built without spectra holds exactly
// one value, 1.
Gene gene(unsigned number, unsigned type, std::vector<float> values = {1.0f},
                           std::vector<float> concentrations = {1.0f}) {
    std::string label = "G";  // appended, not "G" + ...: avoids a false -Wrestrict of GCC 12
    label += std::to_string(number);
    return Gene(number, std::move(values), std::move(concentrations), type, label);
}

// Keeps the order of the given numbers, which later tests rely on when they read genes by index.
Chromosome genes(unsigned type, const std::vector<unsigned>& numbers) {
    Chromosome result;
    for (unsigned number : numbers) result.push_back(gene(number, type));
    return result;
}

// N genes 0 and 2, S gene 1, CH gene 0.
PopulationGenome sampleGenome() {
    // The three chromosomes between S and CH are empty, so their masks stay 0.
    return PopulationGenome(14u, 0u, genes(0, {0, 2}), genes(1, {1}), {}, {}, genes(5, {0}));
}

// The six masks are compared in the order n, c, d, i, v, ch, and a failure names the type by that
// index.
void expectMasks(const PopulationCode& code, const std::vector<unsigned>& masks) {
    const unsigned actual[] = {code.n, code.c, code.d, code.i, code.v, code.ch};
    for (unsigned t = 0; t < 6; ++t) EXPECT_EQ(actual[t], masks[t]) << "mask of type " << t;
}

}  // namespace

TEST(PopulationGenomeTest, MasksHoldOneBitPerGeneNumber) {
    const PopulationGenome genome = sampleGenome();
    // n = 2^0 + 2^2, c = 2^1, ch = 2^0.
    expectMasks(genome.getCode(), {5, 2, 0, 0, 0, 1});
    EXPECT_EQ(genome.getCode().ts, 14u);
    EXPECT_EQ(genome.geneCount(0), 2u);
    EXPECT_EQ(genome.geneCount(4), 1u);  // any other type selects the CH genes
    // Genes stay in declaration order, so index 1 of the N chromosome is gene 2, not gene 1.
    EXPECT_EQ(genome.geneAt(0, 1).getNumber(), 2u);

    // Gene 31 is the highest bit.
    EXPECT_EQ(PopulationGenome(0u, 0u, {}, {}, {}, genes(3, {31}), {}).getCode().i, 0x80000000u);
}

// A number of 32 or more, or a repeat, is refused with a message rather than shifted or summed
// into the wrong bit, and the other genes are still kept.
TEST(PopulationGenomeTest, DeclaredGenesThatWouldAliasMaskBitsAreRefused) {
    testsupport::CaptureStream err(std::cerr);
    // Gene 32 would need a 33rd bit; a repeated gene 1 would add its bit twice (= bit 2).
    const PopulationGenome genome(0u, 0u, genes(0, {32, 0}), genes(1, {1, 1}), {}, {}, {});
    // Only N gene 0 (bit 1) and the first S gene 1 (bit 2) remain.
    expectMasks(genome.getCode(), {1, 2, 0, 0, 0, 0});
    EXPECT_EQ(genome.geneCount(0), 1u);
    EXPECT_EQ(genome.geneCount(1), 1u);
    // Messages show numbers plus one, so gene 32 is reported as 33 and gene 1 as 2.
    EXPECT_EQ(err.text(),
              "Gene number too large: type = 0, num = 33 (G32); numbers above 32 do not fit a "
              "population code, gene refused\n"
              "Already has such gene: type = 1, num = 2\n");
}

TEST(PopulationGenomeTest, QueriesReturnNegativeCodesWithMessages) {
    PopulationGenome genome(0u, 0u, {gene(0, 0, {1.0f, 2.0f, 3.0f}, {0.3f, 0.4f, 0.3f})}, {}, {},
                            genes(3, {0}), {});
    // Each query with its result and the message it writes.
    auto run = [](const std::string& name, auto query, float expected, const std::string& message) {
        testsupport::CaptureStream err(std::cerr);
        EXPECT_FLOAT_EQ(static_cast<float>(query()), expected) << name;
        EXPECT_EQ(err.text(), message) << name;
    };
    run("alleles", [&] { return genome.getAllelesNumber(0, 0); }, 3.0f, "");
    // A bad type returns -2 and a missing gene of a valid type returns -1, each with its own
    // message.
    run("alleles type 4", [&] { return genome.getAllelesNumber(4, 0); }, -2.0f,
        "PopulationGenome::getAllelesNumber: No such type of gene: type = 4\n");
    run("alleles missing", [&] { return genome.getAllelesNumber(1, 2); }, -1.0f,
        "PopulationGenome::getAllelesNumber: No such gene: type = 1, num = 3\n");
    // With a third argument of 1 the result is 3, the largest allele value; with 0 the fourth
    // argument is a position, giving 2 at index 1.
    run("value greatest", [&] { return genome.getAlleleValue(0, 0, 1, 1); }, 3.0f, "");
    run("value position", [&] { return genome.getAlleleValue(0, 0, 0, 1); }, 2.0f, "");
    run("value type 6", [&] { return genome.getAlleleValue(6, 0, 1, 1); }, -2.0f,
        "No such type of gene: type = 6\n");
    run("value missing", [&] { return genome.getAlleleValue(5, 1, 1, 1); }, -1.0f,
        "No such gene: type = 5, num = 2\n");
    // The most concentrated allele (0.4) is value 2, not the largest value 3.
    run("greatest", [&] { return genome.getGreatestAllele(0, 0); }, 2.0f, "");
    run("greatest type 3", [&] { return genome.getGreatestAllele(3, 0); }, -2.0f,
        "No such type of gene: type = 3\n");
    run("greatest missing", [&] { return genome.getGreatestAllele(2, 0); }, -1.0f,
        "No such gene: type = 2, num = 1\n");
}

TEST(PopulationGenomeTest, GenesNumbersSelectAPartOfAChromosome) {
    const PopulationGenome genome(0u, 0u, genes(0, {4, 1, 6}), {}, {}, {}, {});
    struct Row {
        unsigned type, start, partSize;
        std::vector<unsigned> expected;
        std::string message;
    };
    // A start equal to the gene count gets the start message, which is checked before the length,
    // while start 2 with size 2 overruns 3 genes and gets the length message; size 0 and type 4
    // give an empty list with no message.
    const std::vector<Row> rows = {
        {0, 1, 2, {1, 6}, ""},
        {0, 0, 3, {4, 1, 6}, ""},
        {0, 0, 0, {}, ""},
        {4, 0, 1, {}, ""},
        {0, 2, 2, {},
         "PopulationGenome::getGenesNumbers: exceeding chromosome length: part size 2 + start "
         "position 2 greater than total number of genes 3\n"},
        {0, 3, 1, {},
         "PopulationGenome::getGenesNumbers: start position 3 greater than total number of "
         "genes 3\n"},
    };
    for (const Row& row : rows) {
        testsupport::CaptureStream err(std::cerr);
        EXPECT_EQ(genome.getGenesNumbers(row.type, row.start, row.partSize), row.expected)
            << row.type << "," << row.start << "," << row.partSize;
        EXPECT_EQ(err.text(), row.message) << row.type << "," << row.start << "," << row.partSize;
    }
}

TEST(PopulationGenomeTest, AddGeneAppendsATransferredSpectrumOrRefuses) {
    PopulationGenome genome = sampleGenome();
    {
        testsupport::CaptureStream err(std::cerr);
        // Gene 1 is already S gene 1, type 4 is not accepted, and 32 has no mask bit, so all three
        // are refused.
        genome.addGene(1, 1, {5.0f}, {1.0f});
        genome.addGene(4, 0, {5.0f}, {1.0f});
        genome.addGene(2, 32, {5.0f}, {1.0f});
        EXPECT_EQ(err.text(),
                  "Already has such gene: type = 1, num = 2\n"
                  "No such type of gene: type = 4\n"
                  "Gene number too large: type = 2, num = 33; numbers above 32 do not fit a "
                  "population code, gene refused\n");
        // Refused additions leave the masks as they were built.
        expectMasks(genome.getCode(), {5, 2, 0, 0, 0, 1});
    }
    // Adds D gene 3 (bit 8) and normalizes concentrations {1, 3} by their sum 4 to {0.25, 0.75}.
    genome.addGene(2, 3, {1.0f, 2.0f}, {1.0f, 3.0f});
    expectMasks(genome.getCode(), {5, 2, 8, 0, 0, 1});
    ASSERT_EQ(genome.geneCount(2), 1u);
    const Gene& added = genome.geneAt(2, 0);
    // The generated label shows the number plus one, and in this chromosome it starts with P.
    EXPECT_EQ(added.getLabel(), "PType 2, sub 4 (TRANSFERRED)");
    EXPECT_EQ(added.getAlleleConcentrations(), (std::vector<float>{0.25f, 0.75f}));
}

TEST(PopulationGenomeTest, AddGenesKeepsOnlyTheAddedNumbersInTheLists) {
    PopulationGenome genome = sampleGenome();
    // One list per chromosome, the last being CH genes of type 5, and each number has one value at
    // the same place in the parallel list.
    std::vector<std::vector<unsigned>> numbers = {{0, 1, 1}, {}, {4}, {}, {40}};
    std::vector<std::vector<float>> values = {{9.0f, 1.5f, 2.5f}, {}, {0.5f}, {}, {1.0f}};
    testsupport::CaptureStream err(std::cerr);
    genome.addGenes(numbers, values);
    // N gene 0 is present; the second N 1 is present once the first is added.
    EXPECT_EQ(err.text(),
              "Already has such gene: type = 0, num = 1\n"
              "Already has such gene: type = 0, num = 2\n"
              "Gene number too large: type = 5, num = 41; numbers above 32 do not fit a "
              "population code, gene refused\n");
    // Refused entries are erased from both lists in place, so afterwards they name only the genes
    // that were added, with their values.
    EXPECT_EQ(numbers, (std::vector<std::vector<unsigned>>{{1}, {}, {4}, {}, {}}));
    EXPECT_EQ(values, (std::vector<std::vector<float>>{{1.5f}, {}, {0.5f}, {}, {}}));
    // n = 5 + 2, d = 16.
    expectMasks(genome.getCode(), {7, 2, 16, 0, 0, 1});
    // New genes go at the end of their chromosome, so N gene 1 sits at index 2 after genes 0 and
    // 2.
    EXPECT_EQ(genome.geneAt(0, 2).getLabel(), "Type 0, sub 2 mult_transf");
    EXPECT_EQ(genome.geneAt(0, 2).getAlleleValues(), (std::vector<float>{1.5f}));
    EXPECT_EQ(genome.geneAt(2, 0).getLabel(), "PType 2, sub 5 mult_transf");
}

TEST(PopulationGenomeTest, DeleteGenesKeepsOnlyTheDeletedNumbersInTheLists) {
    PopulationGenome genome(0u, 0u, genes(0, {0, 3, 5}), genes(1, {1}), {}, {}, {});
    std::vector<unsigned> ns{3, 7}, ss{1}, prod{0}, immune, chemotaxis;
    testsupport::CaptureStream err(std::cerr);
    // Each list names genes to delete from one chromosome; numbers not found are reported and
    // erased, so each list ends up holding only what was deleted.
    genome.deleteGenes(ns, ss, prod, immune, chemotaxis);
    EXPECT_EQ(err.text(),
              "Deleting gene: type = 0, num = 4\n"
              "Can't delete gene: type = 0, num = 8 (not in genome)\n"
              "Deleting gene: type = 1, num = 2\n"
              "Can't delete gene: type = 2, num = 1 (not in genome)\n");
    EXPECT_EQ(ns, (std::vector<unsigned>{3}));
    EXPECT_EQ(ss, (std::vector<unsigned>{1}));
    // Production gene 0 did not exist, so its list ends empty.
    EXPECT_TRUE(prod.empty());
    // n = 1 + 32; the order of the remaining genes is kept.
    expectMasks(genome.getCode(), {33, 0, 0, 0, 0, 0});
    EXPECT_EQ(genome.geneAt(0, 1).getNumber(), 5u);
}

TEST(PopulationGenomeTest, EveryChromosomeKeepsItsGenesWhenAnotherGrowsOrShrinks) {
    PopulationGenome genome(0u, 0u, genes(0, {0, 2}), genes(1, {1, 4}), genes(2, {3}),
                            genes(3, {6}), genes(5, {0, 1}));
    // Reads gene numbers by chromosome position, 0 to CHROMOSOMES - 1, so the whole genome can be
    // compared at once.
    const auto numbersOf = [&genome](int position) {
        std::vector<unsigned> numbers;
        for (const Gene& gene : genome.chromosome(position)) numbers.push_back(gene.getNumber());
        return numbers;
    };
    using Numbers = std::vector<std::vector<unsigned>>;
    const auto all = [&numbersOf] {
        Numbers numbers;
        for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position)
            numbers.push_back(numbersOf(position));
        return numbers;
    };
    EXPECT_EQ(all(), (Numbers{{0, 2}, {1, 4}, {3}, {6}, {0, 1}}));

    testsupport::CaptureStream err(std::cerr);
    genome.addGene(0, 7, {2.0f}, {1.0f});
    genome.addGene(3, 2, {1.0f}, {1.0f});
    EXPECT_EQ(all(), (Numbers{{0, 2, 7}, {1, 4}, {3}, {6, 2}, {0, 1}}));

    std::vector<unsigned> ns{0}, ss{1, 4}, prod, immune{6}, chemotaxis{1};
    genome.deleteGenes(ns, ss, prod, immune, chemotaxis);
    // Each deletion shortens or empties only its own chromosome; the others keep their genes and
    // order.
    EXPECT_EQ(all(), (Numbers{{2, 7}, {}, {3}, {2}, {0}}));
    // Genes keep their spectra and labels where they moved to.
    EXPECT_EQ(genome.geneAt(0, 1).getAlleleValues(), (std::vector<float>{2.0f}));
    // The production gene shows its label with the P prefix, while the CH gene keeps G0.
    EXPECT_EQ(genome.geneAt(2, 0).getLabel(), "PG3");
    EXPECT_EQ(genome.geneAt(5, 0).getLabel(), "G0");
    // n = 4 + 128 for N genes 2 and 7, d = 8 for gene 3, i = 4 for gene 2 and ch = 1 for gene 0.
    expectMasks(genome.getCode(), {4 + 128, 0, 8, 4, 0, 1});
}

TEST(PopulationGenomeTest, MutationAddsAnAlleleShare) {
    PopulationGenome genome = sampleGenome();
    genome.mutation(1, 1, 1.0f, 2.0f, 0.25f);
    // {1.0: 1} + 0.25 of 2.0 -> {1.0: 0.8, 2.0: 0.2}.
    EXPECT_EQ(genome.geneAt(1, 0).getAlleleConcentrations(), (std::vector<float>{0.8f, 0.2f}));
    testsupport::CaptureStream err(std::cerr);
    genome.mutation(1, 5, 1.0f, 2.0f, 0.25f);
    genome.mutation(4, 0, 1.0f, 2.0f, 0.25f);
    // A missing gene and a type that is not accepted each only write a message.
    EXPECT_EQ(err.text(), "No such gene: type = 1, num = 6\nNo such type of gene: type = 4\n");
}

TEST(PopulationGenomeTest, AppendWeighsEachGenomeByItsOwnSizeAndPairsGenesByNumber) {
    // This genome's N genes in the order 0, 2; the added one's in the order 2, 0.
    PopulationGenome genome(0u, 0u, {gene(0, 0, {1.0f}), gene(2, 0, {5.0f})}, {}, {}, {}, {});
    const PopulationGenome added(0u, 0u, {gene(2, 0, {6.0f}), gene(0, 0, {2.0f})}, {}, {}, {},
                                 {});
    // 1000 organisms join 1 000 000: r = 0.001, shares 1 / 1.001 and 0.001 / 1.001.
    genome.append(added, 1000.0, 1000000.0);
    // Genes pair by number, not position, so gene 0 takes allele 2 from the second gene of the
    // added genome.
    EXPECT_EQ(genome.geneAt(0, 0).getAlleleValues(), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_FLOAT_EQ(genome.geneAt(0, 0).getAlleleConcentrations()[0], 1.0f / 1.001f);
    EXPECT_FLOAT_EQ(genome.geneAt(0, 0).getAlleleConcentrations()[1], 0.001f / 1.001f);
    EXPECT_EQ(genome.geneAt(0, 1).getAlleleValues(), (std::vector<float>{5.0f, 6.0f}));
    EXPECT_FLOAT_EQ(genome.geneAt(0, 1).getAlleleConcentrations()[1], 0.001f / 1.001f);

    // Joining into an empty population takes the added spectra; adding nobody changes nothing.
    PopulationGenome empty(0u, 0u, {gene(0, 0, {1.0f}), gene(2, 0, {5.0f})}, {}, {}, {}, {});
    empty.append(added, 50.0, 0.0);
    EXPECT_EQ(empty.geneAt(0, 0).getAlleleValues(), (std::vector<float>{2.0f}));
    EXPECT_EQ(empty.geneAt(0, 1).getAlleleValues(), (std::vector<float>{6.0f}));
    empty.append(genome, 0.0, 50.0);
    EXPECT_EQ(empty.geneAt(0, 0).getAlleleValues(), (std::vector<float>{2.0f}));

    PopulationGenome other(1u, 0u, {gene(0, 0)}, {}, {}, {}, {});
    testsupport::CaptureStream err(std::cerr);
    // The trophic index 1 differs from 0, so the genomes count as different IDs and other keeps
    // its single allele.
    other.append(genome, 10.0, 10.0);
    EXPECT_EQ(err.text(), "Can't append: genomes have different IDs (nothing is done)\n");
    EXPECT_EQ(other.geneAt(0, 0).getAlleleValues(), (std::vector<float>{1.0f}));
}

TEST(PopulationGenomeTest, MonomorphCopyKeepsTheMostConcentratedAllele) {
    // An N gene with three alleles, and in the production chromosome a type 2 gene whose
    // concentrations are all zero.
    PopulationGenome genome(3u, 0u, {gene(0, 0, {1.0f, 2.0f, 3.0f}, {0.3f, 0.4f, 0.3f})}, {},
                            {Gene(1, std::vector<float>{0.5f, 0.7f},
                                                   std::vector<float>{0.0f, 0.0f}, 2, "S1")},
                            {}, {});
    // The copy does not keep this resolution; it reads 0.01 afterwards.
    genome.geneAt(0, 0).setResolution(0.5f);
    const PopulationGenome copy = genome.monomorphCopy();
    // The code, masks and strategy indices included, is copied unchanged.
    EXPECT_EQ(copy.getCode(), genome.getCode());
    EXPECT_EQ(copy.geneAt(0, 0).getAlleleValues(), (std::vector<float>{2.0f}));
    EXPECT_EQ(copy.geneAt(0, 0).getAlleleConcentrations(), (std::vector<float>{1.0f}));
    EXPECT_FLOAT_EQ(copy.geneAt(0, 0).getResolution(), 0.01f);
    // No share above 0: the first allele; the label keeps its single "P".
    EXPECT_EQ(copy.geneAt(2, 0).getAlleleValues(), (std::vector<float>{0.5f}));
    EXPECT_EQ(copy.geneAt(2, 0).getLabel(), "PS1");
    EXPECT_EQ(copy.geneAt(2, 0).getType(), 2u);
}

TEST(PopulationGenomeTest, StrategyNamesBecomeRegistryIndices) {
    testsupport::ScopedWorkDir dir;  // no plug-in folders: built-in names only
    IncreaserRegistry::initIncreaserRegistry();
    SynthesisStrategyRegistry::initSynthesisStrategyRegistry();
    struct Row {
        std::string trophic, synthesis;
        unsigned ts, ss;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"", "", 14u, 0u, ""},  // SYMBIOTIC, SIMPLE
        {"LIEBIG", "SIMPLE", 6u, 0u, ""},
        {"NORVA", "", 9u, 0u, ""},
        {"liebig", "FANCY", static_cast<unsigned>(-1), static_cast<unsigned>(-1),
         "Bad increaser index!\nBad synthesis strategy index!\n"},
    };
    // Names are case sensitive: liebig is not found, and an unknown name gives the all-bits-set
    // index plus a message, checked once for each registry.
    for (const Row& row : rows) {
        testsupport::CaptureStream err(std::cerr);
        const PopulationGenome genome(row.trophic, row.synthesis, genes(0, {1}), {}, {}, {}, {});
        EXPECT_EQ(genome.getCode().ts, row.ts) << row.trophic;
        EXPECT_EQ(genome.getCode().ss, row.ss) << row.synthesis;
        // The masks are built the same whatever the names resolve to.
        EXPECT_EQ(genome.getCode().n, 2u) << row.trophic;
        EXPECT_EQ(err.text(), row.message) << row.trophic;
    }
}

TEST(PopulationGenomeTest, StrategyIndicesAreKeptUpToTheLargestAGenomeNames) {
    // MAX_INDEX and NO_INDEX are both accepted as stored values, and setSynthesisIndex can change
    // the index and set it back.
    for (const unsigned index : {0u, 1u, PopulationGenome::MAX_INDEX, PopulationGenome::NO_INDEX}) {
        PopulationGenome genome(index, index, genes(0, {1}), {}, {}, {}, {});
        EXPECT_EQ(genome.getCode().ts, index);
        EXPECT_EQ(genome.getCode().ss, index);
        genome.setSynthesisIndex(3u);
        EXPECT_EQ(genome.getSynthesisIndex(), 3u);
        genome.setSynthesisIndex(index);
        EXPECT_EQ(genome.getSynthesisIndex(), index);
    }
    for (const unsigned index : {PopulationGenome::MAX_INDEX + 1, PopulationGenome::NO_INDEX - 1}) {
        // MAX_INDEX + 1 and NO_INDEX - 1 fall outside the accepted values, so both the constructor
        // and setSynthesisIndex throw std::length_error.
        EXPECT_THROW(PopulationGenome(index, 0u, {}, {}, {}, {}, {}), std::length_error) << index;
        EXPECT_THROW(PopulationGenome(0u, index, {}, {}, {}, {}, {}), std::length_error) << index;
        PopulationGenome genome;
        EXPECT_THROW(genome.setSynthesisIndex(index), std::length_error) << index;
    }
}
