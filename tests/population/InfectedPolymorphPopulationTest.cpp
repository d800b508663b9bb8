#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "population/InfectedPolymorphPopulation.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/RandomSource.h"
#include "strategies/Increaser.h"

namespace {

/// Keeps every (sub)population at its size.
class SteadyIncreaser : public Increaser {
public:
    // Returns the size it is given, so in these tests any change in size comes from bursting hosts
    // alone.
    double increase(double size, int, int, int, const std::vector<float>&, const std::vector<int>&,
                    const std::vector<double>&, const std::vector<double>&, float, float,
                    double) override {
        return size;
    }
};

// Takes the type before the values, unlike the Gene constructor it forwards to.
Gene gene(unsigned number, unsigned type, std::vector<float> values,
                           std::vector<float> concentrations, const std::string& label) {
    return Gene(number, std::move(values), std::move(concentrations), type, label);
}

class InfectedPolymorphPopulationTest : public ::testing::Test {
protected:
    testsupport::SettingsGuard settings;
    testsupport::ScopedWorkDir dir;
    Environment cell{nullptr, SubstratesSet(1, {1.0f}, 1, {1.0f}, 1.0f), 0, 0, 0, {}, 1.0f};
    // Host: N gene 0, I gene 1, CH gene 0.
    PolymorphPopulation& host() {
        // The host is added on the first call only, so every later call returns the same
        // population 0 of size 1000.
        if (cell.populationCount() == 0) {
            cell.addNewPopulation(
                1, 1,
                PopulationGenome(0u, 0u, {gene(0, 0, {1.0f}, {1.0f}, "N0")}, {}, {},
                                 {gene(1, 3, {1.0f}, {1.0f}, "IM2")},
                                 {gene(0, 5, {0.5f}, {1.0f}, "CH1")}),
                1000.0, {});
        }
        return cell.population(0);
    }
    std::vector<Gene> virus(std::vector<float> values,
                                             std::vector<float> concentrations) {
        // The virus is a single gene of number 2 and type 4, labelled "Virus 3".
        return {gene(2, 4, std::move(values), std::move(concentrations), "Virus 3")};
    }
};

}  // namespace

TEST_F(InfectedPolymorphPopulationTest, StartsFromItsHost) {
    host().setRelativeGrowth(0.2f);
    // A host with positive relative growth gives lysis fraction 1; the resting case below, with
    // growth 0, gives 0. The previous size starts at 0, and the relative growth is taken from the
    // host.
    const InfectedPolymorphPopulation growing(host().getGenomeConst(), 50.0, host(),
                                              virus({2.0f}, {1.0f}));
    EXPECT_EQ(growing.getLysisFraction(), 1.0f);
    EXPECT_EQ(growing.getPreviousSize(), 0.0);
    EXPECT_EQ(growing.getRelativeGrowth(), 0.2f);
    EXPECT_EQ(growing.typeId(), 1);
    // Host code with v = 2^2.
    PopulationCode expected = host().getCode();
    expected.v = 4;
    EXPECT_EQ(growing.getCode(), expected);
    // Once infected by this virus, the population refuses the same virus again.
    EXPECT_FALSE(growing.canBeInfected(virus({2.0f}, {1.0f})));
    EXPECT_EQ(growing.toString(),
              "Infected:\t# N0\t(1, 1)\t# IM2\t(1, 1)\t# Virus 3\t(2, 1)\t# CH1\t(0.5, 1)");

    host().setRelativeGrowth(0.0f);
    const InfectedPolymorphPopulation resting(host().getGenomeConst(), 50.0, host(),
                                              virus({2.0f}, {1.0f}));
    EXPECT_EQ(resting.getLysisFraction(), 0.0f);
}

TEST_F(InfectedPolymorphPopulationTest, BurstReleasesPhagesWeightedByVirulence) {
    host().setRelativeGrowth(0.2f);
    // Alleles 1.0 and 3.0 at 0.5 each: W = 2.0; released shares 0.5 and 1.5, i.e. 1/4 and 3/4.
    PolymorphPopulation* created = cell.addInfectedPopulation(
        host().getGenomeConst(), 1000.0, host(), virus({1.0f, 3.0f}, {0.5f, 0.5f}), 1000.0);
    auto& infected = static_cast<InfectedPolymorphPopulation&>(*created);
    // The steady increaser is set on this population's own growth processor, so the 100 burst
    // hosts are the only change.
    infected.ownGrowthProcessor()->setIncreaser(std::make_unique<SteadyIncreaser>());
    infected.setLysisFraction(0.1f);
    infected.grow(cell, 1, 0.0);
    // 0.1f * 1000 = 100 hosts burst (within the rounding of 0.1f), releasing
    // 2.0 * 100 * 1000 phages.
    EXPECT_NEAR(infected.currentSize(), 900.0, 1e-4);
    EXPECT_NEAR(infected.getPreviousSize(), 900.0, 1e-4);
    // The records shrink with the size, so the burst hosts do not grow back.
    ASSERT_EQ(infected.getSubpopulations().size(), 1u);
    EXPECT_NEAR(infected.getSubpopulations()[0].size, 900.0, 1e-4);
    // After a burst, the lysis fraction is either redrawn to 0 or left at 0.1; the test accepts
    // both.
    EXPECT_TRUE(infected.getLysisFraction() == 0.0f || infected.getLysisFraction() == 0.1f);
    ASSERT_EQ(cell.getPhages().size(), 1u);
    const PhagePolymorphPopulation& phages = *cell.getPhages()[0];
    EXPECT_NEAR(phages.currentSize(), 200000.0, 0.01);
    // The released phages carry the infected code's v of 4 and the virus gene with its
    // virulence-weighted shares.
    EXPECT_EQ(phages.getCode().v, 4u);
    EXPECT_EQ(phages.getPhageGenes()[0].getLabel(), "Virus 3");
    EXPECT_EQ(phages.getPhageGenes()[0].getAlleleConcentrations(),
              (std::vector<float>{0.25f, 0.75f}));

    // Below 10 bursting hosts (0.01 * 900) nothing is released.
    infected.setLysisFraction(0.01f);
    // 9 bursting hosts fall below the threshold of 10, so the size and the phage count stay where
    // they were.
    infected.grow(cell, 1, 0.0);
    EXPECT_NEAR(infected.currentSize(), 900.0, 1e-4);
    EXPECT_NEAR(cell.getPhages()[0]->currentSize(), 200000.0, 0.01);
}

TEST_F(InfectedPolymorphPopulationTest, HostsInfectedWithoutGrowthBurstOnlyAfterALysisDraw) {
    // The host did not grow: lysis fraction 0, so nothing bursts until a
    // generation's draw (one in ten) sets it to 0.1; the next growth then
    // bursts 0.1 * 1000 = 100 hosts and releases 2.0 * 100 * 1000 phages.
    RandomSource::useFixedSeed(7);  // reseeds differ from one growth to the next
    host().setRelativeGrowth(0.0f);
    PolymorphPopulation* created = cell.addInfectedPopulation(
        host().getGenomeConst(), 1000.0, host(), virus({2.0f}, {1.0f}), 1000.0);
    auto& infected = static_cast<InfectedPolymorphPopulation&>(*created);
    infected.ownGrowthProcessor()->setIncreaser(std::make_unique<SteadyIncreaser>());
    EXPECT_EQ(infected.getLysisFraction(), 0.0f);
    int generations = 0;
    // Grows until a draw sets the lysis fraction, at most 500 times; every generation before that
    // must keep 1000 hosts and release no phages.
    while (infected.getLysisFraction() == 0.0f && generations < 500) {
        infected.grow(cell, 1, 0.0);
        ++generations;
        ASSERT_EQ(infected.currentSize(), 1000.0) << "generation " << generations;
        ASSERT_TRUE(cell.getPhages().empty()) << "generation " << generations;
    }
    ASSERT_EQ(infected.getLysisFraction(), 0.1f) << "no lysis draw in 500 generations";
    // The growth after the draw bursts 100 hosts, leaving 900 and releasing 200000 phages.
    infected.grow(cell, 1, 0.0);
    EXPECT_NEAR(infected.currentSize(), 900.0, 1e-4);
    ASSERT_EQ(cell.getPhages().size(), 1u);
    EXPECT_NEAR(cell.getPhages()[0]->currentSize(), 200000.0, 0.01);
}

TEST_F(InfectedPolymorphPopulationTest, JoiningHostsAveragesTheLysisFraction) {
    host().setRelativeGrowth(0.2f);
    InfectedPolymorphPopulation infected(host().getGenomeConst(), 100.0, host(),
                                         virus({1.0f}, {1.0f}));
    // This previous size serves as the phage count that weighs the existing virus alleles and the
    // lysis fraction of 1.0.
    infected.setPreviousSize(100.0);
    // 300 phages of allele 2.0 join 100 of allele 1.0: weights 1/4 and 3/4.
    infected.appendSubpopulation(host().getGenomeConst(), 50.0, virus({2.0f}, {1.0f}), 300.0,
                                 0.5f);
    // The current size adds the hosts, 100 + 50, while the previous size adds the phages, 100 +
    // 300.
    EXPECT_EQ(infected.currentSize(), 150.0);
    EXPECT_EQ(infected.getPreviousSize(), 400.0);
    // (1.0 * 100 + 0.5 * 300) / 400.
    EXPECT_FLOAT_EQ(infected.getLysisFraction(), 0.625f);
    EXPECT_EQ(infected.getPhageGenes()[0].getAlleleConcentrations(),
              (std::vector<float>{0.25f, 0.75f}));

    // The two-argument append, on an infected population and on a plain host, only prints these
    // messages; the infected size stays 150.
    testsupport::CaptureStream err(std::cerr);
    infected.appendSubpopulation(virus({2.0f}, {1.0f}), 10.0);
    host().appendSubpopulation(virus({2.0f}, {1.0f}), 10.0);
    EXPECT_EQ(err.text(),
              "InfectedPolymorphPopulation::appendSubpopulation (line 119): deprecated method\n"
              "Wrong append subpopulation, use inherited classes: Infected or Phage\n");
    EXPECT_EQ(infected.currentSize(), 150.0);
}
