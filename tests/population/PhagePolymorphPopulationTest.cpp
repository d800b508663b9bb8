/*
 * Checks a phage population in isolation: it disappears when grown at ten or fewer, its code is a
 * bit mask of its virulence gene numbers, its text lists each gene, and it never takes part in
 * substrate demand, production or consumption. Appending a subpopulation to it only prints an
 * error and changes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "environment/Environment.h"
#include "population/PhagePolymorphPopulation.h"

namespace {

// Builds one virulence gene (type 4) per number, all with the same value; labels count from 1, so
// number 0 becomes "Virus 1".
std::vector<Gene> virus(std::vector<unsigned> numbers, float value) {
    std::vector<Gene> genes;
    for (unsigned number : numbers) {
        genes.emplace_back(number, value, 4, "Virus " + std::to_string(number + 1));
    }
    return genes;
}

}  // namespace

TEST(PhagePolymorphPopulationTest, VanishAtTenOrFewer) {
    testsupport::ScopedWorkDir dir;
    struct Row {
        double size, expected;
    };
    // Sizes 5 and 10 drop to zero after one growth, while 10.5 and 1e6 are kept unchanged.
    const std::vector<Row> rows = {{5.0, 0.0}, {10.0, 0.0}, {10.5, 10.5}, {1e6, 1e6}};
    Environment cell;
    for (const Row& row : rows) {
        PhagePolymorphPopulation phage(virus({0}, 1.0f), row.size);
        phage.grow(cell, 0, 0.0);
        EXPECT_EQ(phage.currentSize(), row.expected) << "size " << row.size;
    }
}

TEST(PhagePolymorphPopulationTest, CodeListingAndInertOperations) {
    testsupport::ScopedWorkDir dir;
    Environment cell{nullptr, SubstratesSet(1, {1.0f}, 1, {1.0f}, 1.0f), 0, 0, 0, {}, 1.0f};
    PhagePolymorphPopulation* phage = cell.addPhagePopulation(virus({0, 3}, 2.0f), 100.0);
    PopulationCode expected;
    expected.v = 9;  // 2^0 + 2^3
    EXPECT_EQ(phage->getCode(), expected);
    EXPECT_EQ(phage->typeId(), 2);
    // Each gene appears as its label followed by a (value, concentration) pair; a single-valued
    // gene holds concentration 1.
    EXPECT_EQ(phage->toString(), "Phage:\t# Virus 1\t(2, 1)\t# Virus 4\t(2, 1)");
    EXPECT_FALSE(phage->canBeInfected(virus({1}, 1.0f)));

    std::vector<float> nonspecificDemand(1, 0.0f);
    std::vector<float> specificDemand(1, 0.0f);
    // Demand, production and both consumptions must leave the vectors, the cell's substrates and
    // the phage untouched, and each consumption must return zero.
    phage->demand(nonspecificDemand, specificDemand);
    phage->produce(cell.getSubstrates());
    EXPECT_EQ(phage->consumeNonspecific(0, 1e9), 0.0);
    EXPECT_EQ(phage->consumeSpecific(0, 1e9), 0.0);
    EXPECT_EQ(nonspecificDemand, std::vector<float>{0.0f});
    EXPECT_EQ(specificDemand, std::vector<float>{0.0f});
    EXPECT_EQ(cell.getSubstrates().specificConcentration(0), 1.0f);

    testsupport::CaptureStream err(std::cerr);
    // The error text names the subclasses meant to override this; the size stays at its original
    // 100.
    phage->appendSubpopulation(PopulationGenome(), 10.0, virus({0}, 1.0f), 10.0, 1.0f);
    EXPECT_EQ(err.text(), "Wrong append subpopulation, use inherited classes: Infected or Phage\n");
    EXPECT_EQ(phage->currentSize(), 100.0);
}
