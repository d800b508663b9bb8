#include "strategies/SynthesisStrategySimple.h"

#include <gtest/gtest.h>

#include <iostream>

#include "FakePopulation.h"
#include "TestSupport.h"
#include "driver/Settings.h"

using testsupport::FakePopulation;
using testsupport::FakeRecordPopulation;

TEST(SynthesisStrategySimpleTest, ModelTwoWeighsEachSpectrum) {
    testsupport::SettingsGuard guard;
    Settings::POP_MODEL_TYPE = 2;
    SynthesisStrategySimple strategy;

    // One P gene on substrate 3: values 0.5, 1.0 at shares 0.2, 0.8. The sum is
    // accumulated in single precision: 0.1f + 0.8f = 0.900000013 rounds up to
    // 0.9000000357627869f. Amount = 1000 * s * 1e7.
    FakePopulation one(1000, 1e7);
    one.addProductionGene(3, {0.5f, 1.0f}, {0.2f, 0.8f});
    strategy.synthesize(&one);
    EXPECT_EQ(one.production, (std::map<unsigned, double>{{3, 1000 * 0.9000000357627869 * 1e7}}));

    // Two P genes: substrate 0 with one allele 2.0 -> 10 * 2 * 100 = 2000;
    // substrate 1 with 0.5 and 1.5 at equal shares -> s = 1 -> 1000.
    FakePopulation two(10, 100);
    two.addProductionGene(0, {2.0f}, {1.0f});
    two.addProductionGene(1, {0.5f, 1.5f}, {0.5f, 0.5f});
    strategy.synthesize(&two);
    EXPECT_EQ(two.production, (std::map<unsigned, double>{{0, 2000.0}, {1, 1000.0}}));

    FakePopulation none(1000, 1e7);
    strategy.synthesize(&none);
    EXPECT_TRUE(none.production.empty());
}

TEST(SynthesisStrategySimpleTest, ModelOneSumsSubpopulationRecords) {
    testsupport::SettingsGuard guard;
    Settings::POP_MODEL_TYPE = 1;
    SynthesisStrategySimple strategy;

    // Records of 100 and 300 organisms with values 0.5 and 0.25 for the only P
    // gene (substrate 2): (50 + 75) * 1e7. The spectrum (value 8) is not read.
    FakeRecordPopulation one(400, 1e7);
    one.addProductionGene(2, {8.0f}, {1.0f});
    one.addRecord(100, {0.5f});
    one.addRecord(300, {0.25f});
    strategy.synthesize(&one);
    EXPECT_EQ(one.production, (std::map<unsigned, double>{{2, 1.25e9}}));

    // P genes on substrates 4 and 1, records (10: 1, 2) and (20: 0.5, 0.25):
    // gene 0: 10*1 + 20*0.5 = 20 -> 60; gene 1: 10*2 + 20*0.25 = 25 -> 75 (CPROD 3).
    FakeRecordPopulation two(30, 3);
    two.addProductionGene(4, {1.0f}, {1.0f});
    two.addProductionGene(1, {1.0f}, {1.0f});
    two.addRecord(10, {1.0f, 2.0f});
    two.addRecord(20, {0.5f, 0.25f});
    strategy.synthesize(&two);
    EXPECT_EQ(two.production, (std::map<unsigned, double>{{4, 60.0}, {1, 75.0}}));

    // No records, records without P genes, and a population that keeps no
    // records at all: nothing is set.
    FakeRecordPopulation noRecords(30, 3);
    noRecords.addProductionGene(0, {1.0f}, {1.0f});
    FakeRecordPopulation noGenes(30, 3);
    noGenes.addRecord(30, {});
    FakePopulation noSource(30, 3);
    noSource.addProductionGene(0, {1.0f}, {1.0f});
    const std::vector<std::pair<std::string, FakePopulation*>> empty = {
        {"no records", &noRecords}, {"no P genes", &noGenes}, {"no records kept", &noSource}};
    for (const auto& [name, population] : empty) {
        strategy.synthesize(population);
        EXPECT_TRUE(population->production.empty()) << name;
    }
}

TEST(SynthesisStrategySimpleTest, OtherModelIsReportedAndSetsNothing) {
    testsupport::SettingsGuard guard;
    SynthesisStrategySimple strategy;
    for (int model : {0, 3}) {
        Settings::POP_MODEL_TYPE = model;
        FakeRecordPopulation population(100, 1e7);
        population.addProductionGene(0, {1.0f}, {1.0f});
        population.addRecord(100, {1.0f});
        testsupport::CaptureStream err(std::cerr);
        strategy.synthesize(&population);
        EXPECT_EQ(err.text(), "Oops! Settings::POP_MODEL_TYPE == " + std::to_string(model) + "\n");
        EXPECT_TRUE(population.production.empty()) << "model " << model;
    }
}
