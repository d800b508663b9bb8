// The infection step of a cell: contacts, their limits, immunity, infected
// populations, host and phage losses, phage extinction, burst and release.
#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "population/GeneType.h"
#include "population/InfectedPolymorphPopulation.h"
#include "population/PhageOperations.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"
#include "strategies/Increaser.h"

namespace {

/// Keeps every (sub)population at its size.
class KeepSize : public Increaser {
public:
    double increase(double size, int, int, int, const std::vector<float>&, const std::vector<int>&,
                    const std::vector<double>&, const std::vector<double>&, float, float,
                    double) override {
        return size;
    }
};

std::vector<Gene> phageGenes(unsigned number, float virulence) {
    return {Gene(number, virulence, GeneType::V, "Virus")};
}

double recordTotal(const PolymorphPopulation& population) {
    double total = 0.0;
    for (const SubpopulationRecord& record : population.getSubpopulations()) total += record.size;
    return total;
}

}  // namespace

class PhageOperationsTest : public ::testing::Test {
protected:
    testsupport::SettingsGuard settings;
    testsupport::ScopedWorkDir dir;

    std::unique_ptr<Environment> cell = makeCell(1.0f);

    static std::unique_ptr<Environment> makeCell(float volume) {
        return std::make_unique<Environment>(nullptr, SubstratesSet(1, {1.0f}, 1, {1.0f}, volume),
                                             0, 0, 0, std::vector<float>{}, volume);
    }
    /// A host with N gene 1 (two alleles) and, when `immunity` >= 0, an I gene
    /// of that number.
    PolymorphPopulation& host(double size, int immunity = -1) {
        PopulationGenome::Chromosome immune;
        if (immunity >= 0) immune.emplace_back(unsigned(immunity), 1.0f, GeneType::I, "IM");
        PopulationGenome genome(
            0u, 0u, {Gene(0, {1.0f, 2.0f}, {0.5f, 0.5f}, GeneType::N, "N1")}, {},
            {}, immune, {});
        EXPECT_TRUE(cell->addNewPopulation(1, 1, genome, size, PopulationDescription{}));
        return cell->population(cell->populationCount() - 1);
    }
    PhagePolymorphPopulation& phage(unsigned number, double size, float virulence = 2.0f) {
        return *cell->addPhagePopulation(phageGenes(number, virulence), size);
    }
};

TEST_F(PhageOperationsTest, ContactsOfOneHostAndOnePhage) {
    // 1e9 hosts and 1e9 phages in volume 1: 1e18 * 2e-16 = 200 contacts, far
    // below both sizes, so 200 hosts are infected and 200 phages used.
    PolymorphPopulation& hosts = host(1e9);
    hosts.setRelativeGrowth(0.5f);
    PhagePolymorphPopulation& phages = phage(0, 1e9);
    auto result = PhageOperations::infect(*cell);

    ASSERT_EQ(result.size(), 1u);
    ASSERT_NE(result[0], nullptr);
    ASSERT_EQ(cell->populationCount(), 2u);
    EXPECT_EQ(result[0], &cell->population(1));
    auto& infected = dynamic_cast<InfectedPolymorphPopulation&>(*result[0]);
    EXPECT_NEAR(infected.currentSize(), 200.0, 1e-9);
    EXPECT_EQ(infected.getCode().v, 1u);
    EXPECT_EQ(infected.getCode().n, 1u);
    // The host grew, so the new infected hosts burst at their next growth.
    EXPECT_EQ(infected.getLysisFraction(), 1.0f);
    EXPECT_NEAR(hosts.currentSize(), 1e9 - 200.0, 1e-6);
    EXPECT_NEAR(recordTotal(hosts), hosts.currentSize(), 1e-3);
    EXPECT_NEAR(phages.currentSize(), 1e9 - 200.0, 1e-6);

    // Burst: 200 hosts * lysis 1.0 burst and release virulence 2.0 * 200 *
    // 1000 = 400000 phages into the phage population of their kind.
    infected.ownGrowthProcessor()->setIncreaser(std::make_unique<KeepSize>());
    infected.grow(*cell, 1, 0.0);
    EXPECT_NEAR(infected.currentSize(), 0.0, 1e-9);
    ASSERT_EQ(cell->getPhages().size(), 1u);
    EXPECT_NEAR(phages.currentSize(), 1e9 - 200.0 + 400000.0, 1e-3);
}

TEST_F(PhageOperationsTest, ImmuneHostsAreNotInfected) {
    // Host A is immune to virulence type 0 (I gene 0), host B is not.
    PolymorphPopulation& a = host(1e9, 0);
    PolymorphPopulation& b = host(1e9);
    PhagePolymorphPopulation& type0 = phage(0, 1e9);
    auto result = PhageOperations::infect(*cell);
    ASSERT_EQ(result.size(), 1u);
    ASSERT_NE(result[0], nullptr);
    EXPECT_EQ(a.currentSize(), 1e9);
    EXPECT_NEAR(b.currentSize(), 1e9 - 200.0, 1e-6);
    EXPECT_NEAR(type0.currentSize(), 1e9 - 200.0, 1e-6);

    // Phages of type 1 infect A as well; infected populations are never hosts.
    phage(1, 1e9);
    result = PhageOperations::infect(*cell);
    // Pairs in phage order: (type 0, B), (type 1, A), (type 1, B).
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0]->getCode().v, 1u);
    EXPECT_EQ(result[1]->getCode().i, 1u);
    EXPECT_EQ(result[1]->getCode().v, 2u);
    EXPECT_EQ(result[2]->getCode().v, 2u);
    EXPECT_LT(a.currentSize(), 1e9);
}

TEST_F(PhageOperationsTest, ContactsAreLimitedByTheCurrentSizes) {
    //   cell of volume 1/1024: host 1000, phages of types 0 and 1, 1e13 each
    //   contacts per pair: 1000 * 1e13 * 1024 * 2e-16 = 2048; host total 4096
    //   (type 0, host): 2048 / (4096 / 1000) = 500 infected, host -> 500
    //   (type 1, host): 2048 / (4096 / 500)  = 250 infected, host -> 250
    //   each phage uses its 2048 contacts (far below 1e13)
    cell = makeCell(1.0f / 1024.0f);
    PolymorphPopulation& hosts = host(1000.0);
    PhagePolymorphPopulation& type0 = phage(0, 1e13);
    PhagePolymorphPopulation& type1 = phage(1, 1e13);
    auto result = PhageOperations::infect(*cell);
    ASSERT_EQ(result.size(), 2u);
    ASSERT_NE(result[0], nullptr);
    ASSERT_NE(result[1], nullptr);
    EXPECT_NEAR(result[0]->currentSize(), 500.0, 1e-9);
    EXPECT_NEAR(result[1]->currentSize(), 250.0, 1e-9);
    EXPECT_NEAR(hosts.currentSize(), 250.0, 1e-9);
    EXPECT_NEAR(recordTotal(hosts), 250.0, 1e-9);
    EXPECT_NEAR(type0.currentSize(), 1e13 - 2048.0, 1e-2);
    EXPECT_NEAR(type1.currentSize(), 1e13 - 2048.0, 1e-2);
}

TEST_F(PhageOperationsTest, FewInfectionsAndPhageExtinction) {
    struct Row {
        const char* name;
        double hostSize, phageSize;
        double hostAfter, phageAfter;
    };
    const std::vector<Row> rows = {
        // 1e7 * 1e9 * 2e-16 = 2 infected: no infected population, both lose 2.
        {"two contacts", 1e7, 1e9, 1e7 - 2.0, 1e9 - 2.0},
        // 15 * 2e15 * 2e-16 = 6 infected: the 9 hosts left die out.
        {"host dies out", 15.0, 2e15, 0.0, 2e15 - 6.0},
        // No contact with an empty host; 10 phages vanish, 11 stay.
        {"ten phages vanish", 0.0, 10.0, 0.0, 0.0},
        {"eleven phages stay", 0.0, 11.0, 0.0, 11.0},
    };
    for (const Row& row : rows) {
        cell = makeCell(1.0f);
        PolymorphPopulation& hosts = host(row.hostSize);
        PhagePolymorphPopulation& phages = phage(0, row.phageSize);
        auto result = PhageOperations::infect(*cell);
        ASSERT_EQ(result.size(), 1u) << row.name;
        EXPECT_EQ(result[0], nullptr) << row.name;
        EXPECT_EQ(cell->populationCount(), 1u) << row.name;
        auto tolerance = [](double value) { return 1e-6 + 1e-15 * value; };
        EXPECT_NEAR(hosts.currentSize(), row.hostAfter, tolerance(row.hostAfter)) << row.name;
        EXPECT_NEAR(recordTotal(hosts), row.hostAfter, tolerance(row.hostAfter)) << row.name;
        EXPECT_NEAR(phages.currentSize(), row.phageAfter, tolerance(row.phageAfter)) << row.name;
    }
}
