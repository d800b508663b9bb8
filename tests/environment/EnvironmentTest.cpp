/*
 * Tests one environment cell: construction copies its inputs, buffers pin substrate
 * concentrations, and each form of adding a population either appends a new one or merges into the
 * one with the same code. The fixture gives every test a cell at (2,0,1) of volume 0.5 with two
 * nonspecific and one specific substrate. Each test runs under a SettingsGuard in a ScopedWorkDir.
 * Several tests build a second, substrate-less Environment as a registry whose populations are
 * copied into cells. Messages on the error stream are part of the checked behaviour, so they are
 * captured and compared exactly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "population/InfectedPolymorphPopulation.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"

namespace {

// The type argument selects the kind of gene: 0 is used for N genes, 1 for the specific gene in
// the registry test, and 4 for phage genes.
Gene gene(unsigned number, unsigned type, std::vector<float> values,
                           std::vector<float> concentrations) {
    std::string label = "G";  // appended, not "G" + ...: avoids a false -Wrestrict of GCC 12
    label += std::to_string(number);
    return Gene(number, std::move(values), std::move(concentrations), type, label);
}

/// Genome with one N gene of the given number and alleles.
PopulationGenome nGenome(unsigned number, std::vector<float> values = {1.0f},
                         std::vector<float> shares = {1.0f}) {
    // The single gene goes into the first chromosome list of the genome, which nAlleles-style
    // readers treat as the N chromosome.
    return PopulationGenome(0u, 0u, {gene(number, 0, std::move(values), std::move(shares))}, {},
                            {}, {}, {});
}

// One gene of type 4 with a single allele at full share, used for phage populations and as the
// infecting genes of infected ones.
std::vector<Gene> phageGenes(unsigned number, float value) {
    return {gene(number, 4, {value}, {1.0f})};
}

/// A population class the cell does not know.
class UnknownPopulation : public PolymorphPopulation {
public:
    using PolymorphPopulation::PolymorphPopulation;
    // The copy form of addNewPopulation dispatches only on the type ids it handles, so a
    // population reporting 3 is refused with "Bad type ID!".
    int typeId() const override { return 3; }
};

class EnvironmentTest : public ::testing::Test {
protected:
    testsupport::SettingsGuard settings;
    testsupport::ScopedWorkDir dir;  // no plug-in folders
    // Cell (2,0,1) of volume 0.5 with 2 nonspecific and 1 specific substrates.
    SubstratesSet substrates{2, {1.0f, 2.0f}, 1, {3.0f}, 0.5f};
    // Arguments are container (none), substrate set, coordinates x, y, z, nonspecific inflow per
    // substrate, and cell volume.
    Environment cell{nullptr, substrates, 2, 0, 1, {0.25f, 0.75f}, 0.5f};
};

}  // namespace

// Changing the inflow vector and the fixture's substrate set after construction must not reach the
// new cell, so both are held as copies.
TEST_F(EnvironmentTest, ConstructionCopiesSetCoordinatesAndInflows) {
    std::vector<float> inflow{0.25f, 0.75f};
    Environment own{nullptr, substrates, 1, 2, 3, inflow, 0.125f};
    inflow[0] = 9.0f;
    substrates.nonspecificConcentration(0) = 9.0f;
    EXPECT_EQ(testsupport::floats(own.getNonspecificInflow()), (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(own.getSubstrates().nonspecificConcentration(0), 1.0f);
    EXPECT_EQ(own.getCoordinates(), (std::array<unsigned, 3>{1, 2, 3}));
    EXPECT_EQ(own.getCellVolume(), 0.125f);
    EXPECT_EQ(own.getSubstrates().getNonspecificCount(), 2);
    EXPECT_EQ(own.getSubstrates().getSpecificCount(), 1);
    EXPECT_EQ(own.populationCount(), 0u);
}

// applyBuffers overwrites each buffered concentration with its stored value and leaves unbuffered
// substrates alone.
TEST_F(EnvironmentTest, BuffersHoldSubstratesAtTheirValue) {
    cell.setBuffer("S", 0, 2.5f);
    cell.setBuffer("N", 1, 0.5f);
    // This replaces the 2.5 set for specific substrate 0 a line earlier, so applying gives 4.0,
    // not 2.5.
    cell.setBuffer("X", 0, 4.0f);  // any type other than "N" is specific
    // Draining specific substrate 0 completely shows that applying the buffer restores it from
    // nothing.
    cell.getSubstrates().removeSpecificMolecules(0, 1e30);
    cell.getSubstrates().nonspecificConcentration(1) = 7.0f;
    cell.applyBuffers();
    EXPECT_EQ(cell.getSubstrates().specificConcentration(0), 4.0f);
    EXPECT_EQ(cell.getSubstrates().nonspecificConcentration(1), 0.5f);
    EXPECT_EQ(cell.getSubstrates().nonspecificConcentration(0), 1.0f);

    // Deleting the specific buffer stops it from acting, so the later value 1.5 survives, while
    // the nonspecific buffer on substrate 1 stays.
    cell.deleteBuffer("S", 0);
    cell.deleteBuffer("N", 0);  // not buffered: no effect
    cell.getSubstrates().specificConcentration(0) = 1.5f;
    cell.applyBuffers();
    EXPECT_EQ(cell.getSubstrates().specificConcentration(0), 1.5f);
    EXPECT_EQ(cell.getNonspecificBuffers().size(), 1u);
    EXPECT_TRUE(cell.getSpecificBuffers().empty());
}

// Each bad call prints one message and stores nothing, so both buffer lists are still empty at the
// end. A type "X" is reported as "S" because every type other than "N" counts as specific.
TEST_F(EnvironmentTest, BufferIndicesOutsideTheSubstratesAreReported) {
    struct Row {
        bool set;
        std::string type;
        int index;
        float value;
        std::string message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Row> rows = {
        {true, "N", 2, 1.0f, "Environment::setBuffer : non correct number of substrate: N2\n"},
        {true, "S", 1, 1.0f, "Environment::setBuffer : non correct number of substrate: S1\n"},
        {true, "X", -1, 1.0f, "Environment::setBuffer : non correct number of substrate: S-1\n"},
        // A concentration below zero (or not a number) is no concentration.
        {true, "S", 0, -5.0f, "Environment::setBuffer : non correct concentration: -5\n"},
        {true, "N", 0, nan, "Environment::setBuffer : non correct concentration: nan\n"},
        {false, "N", -1, 0.0f, "Environment::deleteBuffer : non correct number of substrate: N-1\n"},
        {false, "S", 1, 0.0f, "Environment::deleteBuffer : non correct number of substrate: S1\n"},
    };
    for (const Row& row : rows) {
        // A fresh capture for each row makes every message be checked on its own.
        testsupport::CaptureStream err(std::cerr);
        if (row.set) {
            cell.setBuffer(row.type, row.index, row.value);
        } else {
            cell.deleteBuffer(row.type, row.index);
        }
        EXPECT_EQ(err.text(), row.message);
    }
    EXPECT_TRUE(cell.getSpecificBuffers().empty());
    EXPECT_TRUE(cell.getNonspecificBuffers().empty());
}

// The description form adds only a population whose code is not yet present, and a refusal prints
// a diagnostic. New populations take the next position as their index.
TEST_F(EnvironmentTest, DescriptionFormRefusesAPresentCode) {
    ASSERT_TRUE(cell.addNewPopulation(2, 1, nGenome(1), 100.0, {}));
    ASSERT_TRUE(cell.addNewPopulation(2, 1, nGenome(0), 100.0, {}));
    EXPECT_EQ(cell.population(1).getIndex(), 1u);
    EXPECT_EQ(cell.findPopulation(nGenome(0).getCode()), 1);

    testsupport::CaptureStream err(std::cerr);
    // An allele value of 5.0 instead of 1.0 leaves the code equal to that of population 0, so the
    // call is refused and population 0 keeps its size of 100.
    EXPECT_FALSE(cell.addNewPopulation(2, 1, nGenome(1, {5.0f}), 7.0, {}));
    EXPECT_EQ(err.text(),
              "Can't add a population, use another addNewPopulation method\n"
              "it->first = [ts 0]\t[ss 0]\t[n 2]\t[c 0]\t[d 0]\t[i 0]\t[v 0]\t[ch 0]"
              "\tit->second = 0\n"
              "[ts 0]\t[ss 0]\t[n 2]\t[c 0]\t[d 0]\t[i 0]\t[v 0]\t[ch 0] == "
              "[ts 0]\t[ss 0]\t[n 2]\t[c 0]\t[d 0]\t[i 0]\t[v 0]\t[ch 0] ? 1\n");
    EXPECT_EQ(cell.populationCount(), 2u);
    EXPECT_EQ(cell.population(0).currentSize(), 100.0);
}

// The genome form with a source population creates a new one that inherits the source's
// description (death rate 0.5). With a position it merges into that population, summing sizes and
// weighting allele shares by size.
TEST_F(EnvironmentTest, GenomeFormAddsANewKindOrJoinsThePresentOne) {
    for (int model : {1, 2}) {
        Settings::POP_MODEL_TYPE = model;
        Environment own{nullptr, substrates, 0, 0, 0, {}, 1.0f};
        PopulationDescription description;
        description.deathRate = 0.5f;
        ASSERT_TRUE(own.addNewPopulation(2, 1, nGenome(0, {1.0f}), 1000000.0, description));
        PolymorphPopulation& source = own.population(0);

        EXPECT_TRUE(own.addNewPopulation(nGenome(1), 50.0, source)) << "model " << model;
        ASSERT_EQ(own.populationCount(), 2u);
        EXPECT_EQ(own.population(1).getDeathRate(), 0.5f);
        EXPECT_EQ(own.population(1).currentSize(), 50.0);

        // 1000 organisms with allele 2.0 join 1000000 with allele 1.0: weights
        // 1000000 / 1001000 and 1000 / 1001000.
        EXPECT_FALSE(own.addNewPopulation(nGenome(0, {2.0f}), 1000.0, 0u)) << "model " << model;
        EXPECT_EQ(own.populationCount(), 2u);
        EXPECT_EQ(source.currentSize(), 1001000.0);
        const std::span<const float> shares =
            source.getGenomeConst().geneAt(0, 0).alleleConcentrations();
        ASSERT_EQ(shares.size(), 2u);
        // The newcomer allele's share is 1000 / 1001000, written as 0.001 / 1.001.
        EXPECT_FLOAT_EQ(shares[1], 0.001f / 1.001f);
        // Only model 1 keeps subpopulation records, which gain one record per joining group.
        if (model == 1) {
            // The newcomers join the records, which keep summing to the size.
            ASSERT_EQ(source.getSubpopulations().size(), 2u);
            EXPECT_EQ(testsupport::listOf(source.getSubpopulations()[1].values[0]), std::vector<float>{2.0f});
            EXPECT_EQ(source.getSubpopulations()[1].size, 1000.0);
        }
    }
}

// The copy form puts ordinary populations in as type 0, infected ones as type 1, and phages into
// the separate phage list. The size argument sets the size of the copy.
TEST_F(EnvironmentTest, CopyFormDispatchesOnTypeAndJoinsAPresentCode) {
    Environment registry;
    ASSERT_TRUE(registry.addNewPopulation(2, 1, nGenome(0), 500.0, {}));
    PolymorphPopulation& ordinary = registry.population(0);
    const InfectedPolymorphPopulation infected(nGenome(0), 40.0, ordinary, phageGenes(1, 2.0f));
    const PhagePolymorphPopulation phage(phageGenes(1, 2.0f), 80.0);
    const UnknownPopulation odd(2, 1, 10.0, nGenome(5), PopulationDescription{});

    // A size of 0 still adds the population; the later join of 25 therefore leaves it at exactly
    // 25.
    EXPECT_TRUE(cell.addNewPopulation(ordinary, 0.0));
    EXPECT_TRUE(cell.addNewPopulation(infected, 30.0));
    EXPECT_TRUE(cell.addNewPopulation(phage, 20.0));
    ASSERT_EQ(cell.populationCount(), 2u);
    EXPECT_EQ(cell.population(0).typeId(), 0);
    EXPECT_EQ(cell.population(1).typeId(), 1);
    EXPECT_EQ(cell.population(1).getCode().v, 2u);
    ASSERT_EQ(cell.getPhages().size(), 1u);
    EXPECT_EQ(cell.getPhages()[0]->currentSize(), 20.0);

    // The same kinds again join the populations already there.
    EXPECT_FALSE(cell.addNewPopulation(ordinary, 25.0));
    // The phage joins the present one: 20 + 20 = 40, while the population count stays 2.
    EXPECT_FALSE(cell.addNewPopulation(phage, 20.0));
    EXPECT_EQ(cell.populationCount(), 2u);
    EXPECT_EQ(cell.population(0).currentSize(), 25.0);
    EXPECT_EQ(cell.getPhages()[0]->currentSize(), 40.0);

    testsupport::CaptureStream err(std::cerr);
    EXPECT_FALSE(cell.addNewPopulation(odd, 10.0));
    EXPECT_EQ(err.text(), "Bad type ID! Population was not added\n");
    EXPECT_EQ(cell.populationCount(), 2u);
}

// copyWithSizes assigns sizes by position, and a population without a given size gets 0. Phages
// are copied only when phage sizes are passed.
TEST_F(EnvironmentTest, ContainerCopyWithSizesGivesACellItsPopulations) {
    Environment registry;
    ASSERT_TRUE(registry.addNewPopulation(2, 1, nGenome(0), 500.0, {}));
    ASSERT_TRUE(registry.addNewPopulation(2, 1, nGenome(1), 600.0, {}));
    registry.addPhagePopulation(phageGenes(0, 1.0f), 700.0);
    // Ordinary + phage sizes: 500 + 600 - 700.
    EXPECT_EQ(registry.totalPopulationSize(), 400.0);

    Environment first{registry.getContainer().copyWithSizes({10.0}), substrates, 0, 0, 0, {},
                      0.5f};
    ASSERT_EQ(first.populationCount(), 2u);
    EXPECT_EQ(first.population(0).currentSize(), 10.0);
    EXPECT_EQ(first.population(1).currentSize(), 0.0);  // no size given
    EXPECT_EQ(first.population(1).getIndex(), 1u);
    EXPECT_EQ(first.findPopulation(nGenome(1).getCode()), 1);
    EXPECT_TRUE(first.getPhages().empty());

    const std::vector<double> phageSizes{30.0};
    Environment second{registry.getContainer().copyWithSizes({1.0, 2.0}, &phageSizes), substrates,
                       1, 0, 0, {}, 0.5f};
    ASSERT_EQ(second.getPhages().size(), 1u);
    // totalPopulationSize subtracts phages, so 1 + 2 - 30 = -27. The registry's own population
    // keeps its 500.
    EXPECT_EQ(second.totalPopulationSize(), 1.0 + 2.0 - 30.0);
    EXPECT_EQ(registry.population(0).currentSize(), 500.0);
}

// With no substrates of its own, the registry sizes population stocks from the declared counts: 3
// nonspecific, and 2 specific and production entries.
TEST_F(EnvironmentTest, RegistryPopulationsFollowTheDeclaredSubstrateCounts) {
    Environment registry;  // holds no substrates itself
    ASSERT_TRUE(registry.addNewPopulation(
        3, 2,
        PopulationGenome(0u, 0u, {gene(2, 0, {1.0f}, {1.0f})}, {gene(1, 1, {1.0f}, {1.0f})}, {},
                         {}, {}),
        1e10, {}));
    PolymorphPopulation& population = registry.population(0);
    EXPECT_EQ(population.stocks().nonspecific().size(), 3u);
    EXPECT_EQ(population.stocks().specific().size(), 2u);
    EXPECT_EQ(population.stocks().production().size(), 2u);
    // After demand with empty inputs, each request is size times 5.4e-12f, computed in double and
    // cast: 1e10 * 5.4e-12 is about 0.054.
    population.demand({}, {});  // no demand is kept outside the lattice
    EXPECT_EQ(population.nonspecificRequest(2), static_cast<float>(1e10 * double(5.4e-12f)));
    EXPECT_EQ(population.specificRequest(1), static_cast<float>(1e10 * double(5.4e-12f)));

    // A copy keeps the stock vector lengths of its source.
    const std::unique_ptr<PolymorphPopulation> copy = population.copyWithSize(5.0);
    EXPECT_EQ(copy->stocks().nonspecific().size(), 3u);
}

// A phage with the same gene number but a new allele value joins the present phage and gets the
// same pointer back. Shares are weighted by size as in the genome form.
TEST_F(EnvironmentTest, PhagesAndInfectedPopulationsJoinTheirKind) {
    // 1000 phages of allele 2.0 join 1000000 of allele 1.0.
    PhagePolymorphPopulation* phage = cell.addPhagePopulation(phageGenes(3, 1.0f), 1000000.0);
    EXPECT_EQ(cell.addPhagePopulation(phageGenes(3, 2.0f), 1000.0), phage);
    EXPECT_EQ(cell.getPhages().size(), 1u);
    EXPECT_EQ(phage->currentSize(), 1001000.0);
    EXPECT_FLOAT_EQ(phage->getPhageGenes()[0].alleleConcentrations()[1], 0.001f / 1.001f);
    EXPECT_EQ(phage->getCode().v, 8u);

    ASSERT_TRUE(cell.addNewPopulation(2, 1, nGenome(0), 1000.0, {}));
    PolymorphPopulation& host = cell.population(0);
    // The infected population is placed after its host in the ordinary list, with type id 1.
    PolymorphPopulation* infected =
        cell.addInfectedPopulation(host.getGenomeConst(), 200.0, host, phageGenes(3, 1.0f), 200.0);
    ASSERT_EQ(cell.populationCount(), 2u);
    EXPECT_EQ(infected, &cell.population(1));
    EXPECT_EQ(infected->typeId(), 1);
    // A second infected population of the same kind joins the first, summing size 200 + 50 = 250.
    // The previous size then holds the value passed last, 50, not a sum.
    EXPECT_EQ(cell.addInfectedPopulation(host.getGenomeConst(), 50.0, host, phageGenes(3, 1.0f),
                                         50.0),
              infected);
    EXPECT_EQ(infected->currentSize(), 250.0);
    EXPECT_EQ(static_cast<InfectedPolymorphPopulation*>(infected)->getPreviousSize(), 50.0);
}
