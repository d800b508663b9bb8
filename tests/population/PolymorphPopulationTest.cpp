/*
 * Checks PolymorphPopulation inside a cell of three nonspecific and two specific substrates.
 * Growth goes through the population's own growth processor, whose increaser is replaced by
 * RecordingIncreaser, so each call's arguments land in the fixture's `calls`. Model 1 keeps one
 * subpopulation record per allele combination and grows each record, while model 2 grows every
 * combination and then rewrites the allele concentrations from the results. Further tests cover
 * demand and stock limits, production and the end-of-generation update, synthesis strategies
 * working on the stocks, mutation, immunity, text output, copies sharing their traits, and the
 * refusal of populations that are too large or point at missing substrates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "population/PolymorphPopulation.h"
#include "strategies/Increaser.h"
#include "strategies/SynthesisStrategy.h"

namespace {

using Chromosome = PopulationGenome::Chromosome;
using Rule = std::function<double(double share, const std::vector<float>& values)>;

// One recorded increase() call; `share` holds the size argument, that is, the record's or
// combination's part of the population.
struct Call {
    double share;
    std::vector<float> values;
    std::vector<int> substrates;
    std::vector<double> nsAvailable, ssAvailable;
    int nsCount, ssCount, prodCount;
    float deathRate, flowRate;
    double totalSize;
};

/// Records every call and answers by a rule.
class RecordingIncreaser : public Increaser {
public:
    // Keeps a reference to the fixture's vector, so the fixture must outlive every population that
    // uses this increaser.
    RecordingIncreaser(std::vector<Call>& calls, Rule rule) : calls(calls), rule(std::move(rule)) {}
    double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float flowRate, double totalSize) override {
        // The brace order follows Call's field order, not the parameter order: the three gene
        // counts come after the stock vectors.
        calls.push_back({size, geneValues, geneSubstrates, nsAvailable, ssAvailable, nsGeneCount,
                         ssGeneCount, prodGeneCount, deathRate, flowRate, totalSize});
        // The rule sees only the size and the allele values; whatever it returns becomes the new
        // size of that record or combination.
        return rule(size, geneValues);
    }

private:
    std::vector<Call>& calls;
    Rule rule;
};

// The label is "G<type>.<number>", so toString output in the tests can be matched exactly.
Gene gene(unsigned number, unsigned type, std::vector<float> values,
                           std::vector<float> concentrations) {
    std::string label = "G";  // appended, not "G" + ...: avoids a false -Wrestrict of GCC 12
    label += std::to_string(type);
    label += ".";
    label += std::to_string(number);
    return Gene(number, std::move(values), std::move(concentrations), type, label);
}

/// N gene 1 {1: 0.25, 2: 0.75}, S gene 0 {5: 0.2, 6: 0.3, 7: 0.5}, I gene 2 {3: 1}.
PopulationGenome twoGeneGenome() {
    return PopulationGenome(14u, 0u, {gene(1, 0, {1.0f, 2.0f}, {0.25f, 0.75f})},
                            {gene(0, 1, {5.0f, 6.0f, 7.0f}, {0.2f, 0.3f, 0.5f})}, {},
                            {gene(2, 3, {3.0f}, {1.0f})}, {});
}

// The SettingsGuard member covers tests that change Settings::POP_MODEL_TYPE; `calls` collects
// what every RecordingIncreaser installed by record() sees.
class PolymorphPopulationTest : public ::testing::Test {
protected:
    testsupport::SettingsGuard settings;
    testsupport::ScopedWorkDir dir;  // no plug-in folders
    // A cell of volume 1 with 3 nonspecific and 2 specific substrates.
    Environment cell{nullptr, SubstratesSet(3, {1.0f, 1.0f, 1.0f}, 2, {1.0f, 1.0f}, 1.0f),
                     0, 0, 0, {}, 1.0f};
    std::vector<Call> calls;

    // Passes 3 and 2 substrate counts to match the fixture's cell and returns the population just
    // appended at the end.
    PolymorphPopulation& add(const PopulationGenome& genome, double size,
                             PopulationDescription description = {}) {
        EXPECT_TRUE(cell.addNewPopulation(3, 2, genome, size, description));
        return cell.population(cell.populationCount() - 1);
    }
    // Replaces the increaser of the population's own growth processor, so every later grow() call
    // is recorded and answered by `rule`.
    void record(PolymorphPopulation& population, Rule rule) {
        population.ownGrowthProcessor()->setIncreaser(
            std::make_unique<RecordingIncreaser>(calls, std::move(rule)));
    }
};

}  // namespace

TEST_F(PolymorphPopulationTest, Model1RecordsEnumerateAlleleCombinationsFirstGeneSlowest) {
    Settings::POP_MODEL_TYPE = 1;
    const PolymorphPopulation& population = add(twoGeneGenome(), 1000.0);
    struct Row {
        float n, s;
        double size;
    };
    // size = 1000 * share(N) * share(S): 0.25 * 0.2 = 0.05, 0.25 * 0.3, ...
    // (within the rounding of the single-precision shares)
    const std::vector<Row> rows = {{1, 5, 50.0},  {1, 6, 75.0},  {1, 7, 125.0},
                                   {2, 5, 150.0}, {2, 6, 225.0}, {2, 7, 375.0}};
    const SubpopulationRecords& records = population.getSubpopulations();
    ASSERT_EQ(records.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // values is indexed by gene type, and each slot lists the record's allele value for every
        // gene of that type.
        EXPECT_EQ(testsupport::listOf(records[r].values[0]), std::vector<float>{rows[r].n}) << "record " << r;
        EXPECT_EQ(testsupport::listOf(records[r].values[1]), std::vector<float>{rows[r].s}) << "record " << r;
        EXPECT_TRUE(records[r].values[2].empty()) << "record " << r;
        EXPECT_EQ(testsupport::listOf(records[r].values[3]), std::vector<float>{3.0f}) << "record " << r;
        EXPECT_NEAR(records[r].size, rows[r].size, 1e-4) << "record " << r;
    }

    // Model 2 keeps no subpopulation records at all.
    Settings::POP_MODEL_TYPE = 2;
    EXPECT_TRUE(add(PopulationGenome(0u, 0u, {gene(0, 0, {1.0f}, {1.0f})}, {}, {}, {}, {}), 50.0)
                    .getSubpopulations()
                    .empty());
}

TEST_F(PolymorphPopulationTest, Model1GrowthCallsTheStrategyOncePerRecord) {
    Settings::POP_MODEL_TYPE = 1;
    PopulationDescription description;
    description.deathRate = 0.5f;
    description.flowRate = 0.25f;
    PolymorphPopulation& population = add(twoGeneGenome(), 1000.0, description);
    // Nonspecific stock 1e8 over 5e7 gives 2 available on substrate 1; the rest stay 0.
    population.stocks().setNonspecific(std::vector<double>{0.0, 1e8, 0.0});  // / CCONS_NSP 5e7 -> 2
    population.stocks().setSpecific(std::vector<double>{1e6, 0.0});          // / CCONS_SP 5e5 -> 2
    // Each record grows to its size times its N allele value.
    record(population, [](double share, const std::vector<float>& values) {
        return share * values[0];
    });
    // The recorded totalSize is 1000, the size before growth, and not this 123.0 argument.
    population.grow(cell, 0, 123.0);

    const std::vector<double> shares = {50, 75, 125, 150, 225, 375};
    ASSERT_EQ(calls.size(), shares.size());
    for (std::size_t c = 0; c < calls.size(); ++c) {
        EXPECT_NEAR(calls[c].share, shares[c], 1e-4) << "call " << c;
        EXPECT_EQ(calls[c].values.size(), 2u) << "call " << c;
        // Gene numbers pick the substrates: N gene 1 uses nonspecific substrate 1, and S gene 0
        // uses specific substrate 0.
        EXPECT_EQ(calls[c].substrates, (std::vector<int>{1, 0})) << "call " << c;
        EXPECT_EQ(calls[c].nsAvailable, (std::vector<double>{0.0, 2.0, 0.0})) << "call " << c;
        EXPECT_EQ(calls[c].ssAvailable, (std::vector<double>{2.0, 0.0})) << "call " << c;
        EXPECT_EQ(calls[c].nsCount, 1) << "call " << c;
        EXPECT_EQ(calls[c].ssCount, 1) << "call " << c;
        EXPECT_EQ(calls[c].prodCount, 0) << "call " << c;
        EXPECT_EQ(calls[c].deathRate, 0.5f) << "call " << c;
        EXPECT_EQ(calls[c].flowRate, 0.25f) << "call " << c;
        EXPECT_EQ(calls[c].totalSize, 1000.0) << "call " << c;
    }
    // Record 4 is the (N 2, S 6) combination, which the first-gene-slowest order places there.
    EXPECT_EQ(calls[4].values, (std::vector<float>{2.0f, 6.0f}));
    // 50 + 75 + 125 + 2 * (150 + 225 + 375) = 1750.
    EXPECT_NEAR(population.currentSize(), 1750.0, 1e-4);
    // The last record (2, 7) starts at 375 and doubles by its N value of 2.
    EXPECT_NEAR(population.getSubpopulations()[5].size, 750.0, 1e-4);
    EXPECT_TRUE(population.isGrown());
    // Relative growth is (1750 - 1000) / 1000 = 0.75.
    EXPECT_FLOAT_EQ(population.getRelativeGrowth(), 0.75f);
}

// Model 2 has no records, yet it still calls the increaser once per allele combination, with share
// = size times the product of the allele concentrations.
TEST_F(PolymorphPopulationTest, Model2GrowthRedistributesAlleleShares) {
    Settings::POP_MODEL_TYPE = 2;
    PolymorphPopulation& population = add(twoGeneGenome(), 1000.0);
    // Growth by the N allele's value, doubled for S allele 7.
    record(population, [](double share, const std::vector<float>& values) {
        // Only the combinations with S allele 7 get the extra factor 2, so the S shares shift as
        // well as the N shares.
        return share * values[0] * (values[1] == 7.0f ? 2.0 : 1.0);
    });
    population.grow(cell, 0, 0.0);
    // Odometer order, last gene fastest: (1,5) (1,6) (1,7) (2,5) (2,6) (2,7).
    const std::vector<std::vector<float>> order = {{1, 5}, {1, 6}, {1, 7},
                                                   {2, 5}, {2, 6}, {2, 7}};
    const std::vector<double> shares = {50, 75, 125, 150, 225, 375};
    ASSERT_EQ(calls.size(), order.size());
    for (std::size_t c = 0; c < calls.size(); ++c) {
        EXPECT_EQ(calls[c].values, order[c]) << "call " << c;
        EXPECT_NEAR(calls[c].share, shares[c], 1e-4) << "call " << c;
    }
    // Results 50, 75, 250, 300, 450, 1500: size 2625.
    // N: 1 -> 375 / 2625 = 1/7, 2 -> 2250 / 2625 = 6/7.
    // S: 5 -> 350 / 2625 = 2/15, 6 -> 525 / 2625 = 1/5, 7 -> 1750 / 2625 = 2/3.
    EXPECT_NEAR(population.currentSize(), 2625.0, 1e-4);
    const PopulationGenome& genome = population.getGenomeConst();
    // geneAt(type, index) takes the gene type first: type 0 is the N gene here and type 1 the S
    // gene.
    EXPECT_FLOAT_EQ(genome.geneAt(0, 0).alleleConcentrations()[0], 1.0f / 7);
    EXPECT_FLOAT_EQ(genome.geneAt(0, 0).alleleConcentrations()[1], 6.0f / 7);
    EXPECT_FLOAT_EQ(genome.geneAt(1, 0).alleleConcentrations()[0], 2.0f / 15);
    EXPECT_FLOAT_EQ(genome.geneAt(1, 0).alleleConcentrations()[1], 0.2f);
    EXPECT_FLOAT_EQ(genome.geneAt(1, 0).alleleConcentrations()[2], 2.0f / 3);
    EXPECT_EQ(genome.geneAt(3, 0).getAlleleConcentrations(), std::vector<float>{1.0f});
}

// With one N gene the two calls are 250 * 1 = 250 and 750 * 2 = 1500, so the total is 1750 and
// allele 1 gets 250 / 1750 = 1/7.
TEST_F(PolymorphPopulationTest, Model2GrowthWithOneOrNoUtilisationGene) {
    Settings::POP_MODEL_TYPE = 2;
    // One gene: each allele is grown alone; 250 and 1500 -> shares 1/7 and 6/7.
    PolymorphPopulation& one =
        add(PopulationGenome(0u, 0u, {gene(0, 0, {1.0f, 2.0f}, {0.25f, 0.75f})}, {}, {}, {}, {}),
            1000.0);
    record(one, [](double share, const std::vector<float>& values) { return share * values[0]; });
    one.grow(cell, 0, 0.0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].values, std::vector<float>{2.0f});
    EXPECT_NEAR(calls[1].share, 750.0, 1e-4);
    EXPECT_NEAR(one.currentSize(), 1750.0, 1e-4);
    EXPECT_FLOAT_EQ(one.getGenomeConst().geneAt(0, 0).alleleConcentrations()[0], 1.0f / 7);

    // No gene: one call with the whole size.
    calls.clear();
    PolymorphPopulation& none =
        add(PopulationGenome(0u, 0u, {}, {}, {}, {gene(0, 3, {1.0f}, {1.0f})}, {}), 400.0);
    record(none, [](double share, const std::vector<float>&) { return share + 1.0; });
    none.grow(cell, 0, 0.0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].share, 400.0);
    EXPECT_TRUE(calls[0].values.empty());
    EXPECT_EQ(none.currentSize(), 401.0);

    // A result below 10 leaves the spectra as they were.
    PolymorphPopulation& dying = add(twoGeneGenome(), 1000.0);
    // Six combinations each return 1, so the size becomes 6, below 10, and the concentrations are
    // not rewritten.
    record(dying, [](double, const std::vector<float>&) { return 1.0; });
    dying.grow(cell, 0, 0.0);
    EXPECT_EQ(dying.currentSize(), 6.0);
    EXPECT_EQ(dying.getGenomeConst().geneAt(0, 0).getAlleleConcentrations(),
              (std::vector<float>{0.25f, 0.75f}));
}

// Sizes 6 and 7 are small enough that grow() makes no increaser call, keeps the size, still marks
// the population grown and reports relative growth 0, in both models.
TEST_F(PolymorphPopulationTest, SmallPopulationsAndMissingStrategiesKeepTheirSize) {
    for (int model : {1, 2}) {
        Settings::POP_MODEL_TYPE = model;
        calls.clear();
        PolymorphPopulation& small = add(
            PopulationGenome(unsigned(model), 0u, {gene(0, 0, {1.0f}, {1.0f})}, {}, {}, {}, {}),
            5.0 + model);
        record(small, [](double share, const std::vector<float>&) { return share * 2; });
        small.grow(cell, 0, 0.0);
        EXPECT_TRUE(calls.empty()) << "model " << model;
        EXPECT_EQ(small.currentSize(), 5.0 + model) << "model " << model;
        EXPECT_TRUE(small.isGrown()) << "model " << model;
        EXPECT_EQ(small.getRelativeGrowth(), 0.0f) << "model " << model;
    }

    // An unknown increaser name prints an error and leaves no growth processor; grow() and
    // growQuiet() then keep the size and still set the grown flag.
    PopulationDescription unknown;
    unknown.increaserName = "NO_SUCH";
    testsupport::CaptureStream err(std::cerr);
    PolymorphPopulation& lost =
        add(PopulationGenome(7u, 0u, {gene(0, 0, {1.0f}, {1.0f})}, {}, {}, {}, {}), 500.0, unknown);
    EXPECT_EQ(err.text(), "No such increaser: NO_SUCH\tno Processor has been created\n");
    EXPECT_FALSE(lost.hasGrowthStrategy());
    lost.grow(cell, 0, 0.0);
    lost.growQuiet();
    EXPECT_EQ(lost.currentSize(), 500.0);
    EXPECT_TRUE(lost.isGrown());
    EXPECT_EQ(lost.getRelativeGrowth(), 0.0f);
}

TEST_F(PolymorphPopulationTest, EmptyIncreaserNameGrowsBySymbioticStrategy) {
    // One N gene (value 2, substrate 0) and one S gene (value 0.5, substrate 1).
    // nsAvailable = 5e9 / 5e7 = 100, c = 100 / 1000 = 0.1, A = 0.2;
    // ssAvailable = 5e7 / 5e5 = 100, c = 0.1, B = 0.05; g = sqrt(0.01) = 0.1.
    // r = 1000 * 0.1 + 1000 - 1000 * 1000 * 5e-5f = 1050 (with K_DEATH 5e-5).
    const PopulationGenome genome(14u, 0u, {gene(0, 0, {2.0f}, {1.0f})},
                                  {gene(1, 1, {0.5f}, {1.0f})}, {}, {}, {});
    PopulationDescription description;
    description.deathRate = 5e-5f;
    for (int model : {1, 2}) {
        Settings::POP_MODEL_TYPE = model;
        Environment fresh{nullptr, SubstratesSet(1, {1.0f}, 2, {1.0f, 1.0f}, 1.0f), 0, 0, 0, {},
                          1.0f};
        ASSERT_TRUE(fresh.addNewPopulation(1, 2, genome, 1000.0, description));
        PolymorphPopulation& population = fresh.population(0);
        // 5e9 over the nonspecific capacity of 5e7 per molecule unit gives 100 available; 5e7 over
        // 5e5 gives 100 on specific substrate 1.
        population.stocks().nonspecific()[0] = 5e9;
        population.stocks().specific()[1] = 5e7;
        population.grow(cell, 0, 0.0);
        // The death rate is widened from float so that the expected value carries the same
        // rounding as the code.
        const double expected = 1000.0 * 0.1 + 1000.0 - 1000.0 * 1000.0 * double(5e-5f);
        EXPECT_NEAR(population.currentSize(), expected, 1e-4) << "model " << model;
        // 1050 from 1000 gives relative growth 0.05.
        EXPECT_NEAR(population.getRelativeGrowth(), 0.05f, 1e-6f) << "model " << model;
    }
}

// A built-in without state is one object for every population; IN_OUT,
// which keeps state, is an object of each population's own, copies included.
TEST_F(PolymorphPopulationTest, PopulationsGrowByASharedStrategyOrOneOfTheirOwn) {
    Settings::POP_MODEL_TYPE = 2;
    // LIEBIG keeps no state and is shared, so the processor does not own it; IN_OUT is owned, and
    // the copy gets one of its own too.
    for (const std::string name : {"LIEBIG", "IN_OUT"}) {
        PopulationDescription description;
        description.increaserName = name;
        Environment fresh{
            nullptr, SubstratesSet(3, {1.0f, 1.0f, 1.0f}, 2, {1.0f, 1.0f}, 1.0f), 0, 0, 0, {},
            1.0f};
        ASSERT_TRUE(fresh.addNewPopulation(3, 2, twoGeneGenome(), 1000.0, description));
        PolymorphPopulation& population = fresh.population(0);
        const std::unique_ptr<PolymorphPopulation> copy = population.copyWithSize(500.0);
        for (PolymorphPopulation* grower : {&population, copy.get()}) {
            EXPECT_TRUE(grower->hasGrowthStrategy()) << name;
            EXPECT_EQ(grower->ownGrowthProcessor()->ownsStrategy(), name == "IN_OUT") << name;
        }
    }
}

// Demand adds each population's requests to the shared demand vectors; it does not overwrite them.
TEST_F(PolymorphPopulationTest, DemandAndConsumption) {
    const PopulationGenome genome(0u, 0u, {gene(0, 0, {1.0f}, {1.0f})},
                                  {gene(1, 1, {1.0f}, {1.0f})}, {}, {}, {});
    PolymorphPopulation& first = add(genome, 1e10);
    PolymorphPopulation& second =
        add(PopulationGenome(0u, 0u, {gene(0, 0, {1.0f}, {1.0f})}, {}, {}, {}, {}), 1e10);
    std::vector<float> nonspecificDemand(3, 0.0f);
    std::vector<float> specificDemand(2, 0.0f);
    first.demand(nonspecificDemand, specificDemand);
    second.demand(nonspecificDemand, specificDemand);
    // Each requests 1e10 * 5.4e-12f = 0.054 on N0; only the first on S1.
    const float request = static_cast<float>(1e10 * double(5.4e-12f));
    const std::vector<float> requests = {first.nonspecificRequest(0), first.nonspecificRequest(1),
                                         first.nonspecificRequest(2), first.specificRequest(0),
                                         first.specificRequest(1), second.specificRequest(1)};
    EXPECT_EQ(requests, (std::vector<float>{request, 0.0f, 0.0f, 0.0f, request, 0.0f}));
    EXPECT_EQ(nonspecificDemand, (std::vector<float>{request + request, 0.0f, 0.0f}));
    EXPECT_EQ(specificDemand, (std::vector<float>{0.0f, request}));

    // Capacity 5e5 * 1e10 = 5e15 specific molecules, 5e7 * 1e10 = 5e17 nonspecific.
    first.stocks().specific()[1] = 4e15;
    // Capacity 5e15 minus the stock of 4e15 leaves room for 1e15, so only 1e15 of the offered 3e15
    // is taken and returned.
    EXPECT_EQ(first.consumeSpecific(1, 3e15), 1e15);
    EXPECT_EQ(first.stocks().specific()[1], 5e15);
    EXPECT_EQ(first.consumeSpecific(1, 1e10), 0.0);  // full stock
    // The whole 2e17 fits below the nonspecific capacity of 5e17, so all of it is taken.
    EXPECT_EQ(first.consumeNonspecific(2, 2e17), 2e17);
    EXPECT_EQ(first.stocks().nonspecific()[2], 2e17);
}

// The first produce() call only computes this generation's production into the stocks and sets the
// produced flag; the second releases it into the cell's substrates.
TEST_F(PolymorphPopulationTest, ProduceReleasesSynthesisesAndUpdatesAfterGrowth) {
    Settings::POP_MODEL_TYPE = 2;
    // P gene on specific substrate 1: 1000 * (0.5 * 0.2 + 1.0 * 0.8) * 1e7 = 9e9 per generation.
    PolymorphPopulation& population =
        add(PopulationGenome(0u, 0u, {}, {}, {gene(1, 2, {0.5f, 1.0f}, {0.2f, 0.8f})}, {}, {}),
            1000.0);
    population.produce(cell.getSubstrates());
    EXPECT_EQ(cell.getSubstrates().specificConcentration(1), 1.0f);  // nothing produced yet
    // The expected 9e9 comes from 1000 * (0.1 + 0.8) * 1e7.
    EXPECT_NEAR(population.stocks().production()[1], 9e9, 9e3);  // single-precision share sum
    EXPECT_TRUE(population.isProduced());

    population.produce(cell.getSubstrates());
    const double perUnit = cell.getSubstrates().moleculesPerUnit();
    // The release raises the concentration by the produced molecules divided by molecules per
    // unit.
    EXPECT_FLOAT_EQ(cell.getSubstrates().specificConcentration(1),
                    static_cast<float>(1.0 + 9e9 / perUnit));

    // Once grown, producing also runs the end-of-generation update.
    population.grow(cell, 0, 0.0);
    population.stocks().specific()[0] = 2e8;
    population.produce(cell.getSubstrates());
    EXPECT_FALSE(population.isProduced());
    EXPECT_EQ(population.stocks().specific()[0], 2e8 * 0.001);
}

namespace {

/// A strategy that works on the stocks as a plug-in can: it notes the first
/// nonspecific stock, moves 5 molecules from specific substrate 1 into
/// nonspecific substrate 1, asks for the vectors again in the same call and
/// notes whether its changes are still there.
class StockMovingSynthesis : public SynthesisStrategy {
public:
    // Each synthesize() call appends two values to `seen`: the first nonspecific stock as it
    // arrived, and then the second one after its own change.
    explicit StockMovingSynthesis(std::vector<double>* seen) : seen(seen) {}
    void synthesize(_PolymorphPopulation* population) override {
        std::vector<double>& nonspecific = population->getNonspecificStock();
        seen->push_back(nonspecific[0]);
        nonspecific[1] += 5.0;
        population->getSpecificStock()[1] -= 5.0;
        // Reading the vector again within the same call must show the +5 just written, so both
        // getters hand out the same live stock.
        seen->push_back(population->getNonspecificStock()[1]);
    }

private:
    std::vector<double>* seen;
};

/// A population whose synthesis strategy a test chooses.
class StrategyTestPopulation : public PolymorphPopulation {
public:
    using PolymorphPopulation::PolymorphPopulation;
    // Exposes the protected useSynthesisStrategy so the test can install its own strategy.
    void use(SynthesisStrategy* strategy) { useSynthesisStrategy(SynthesisStrategyPtr(strategy)); }
};

}  // namespace

TEST_F(PolymorphPopulationTest, SynthesisStrategiesReadAndChangeTheStocksThroughTheView) {
    Settings::POP_MODEL_TYPE = 2;
    // Built directly rather than through add(); the third argument is a population already placed
    // in the fixture's cell.
    StrategyTestPopulation population(twoGeneGenome(), 1000.0, add(twoGeneGenome(), 1000.0));
    std::vector<double> seen;
    population.use(new StockMovingSynthesis(&seen));
    population.stocks().setNonspecific(std::vector<double>{1.0, 2.0, 3.0});
    population.stocks().setSpecific(std::vector<double>{4.0, 50.0});

    population.synthesize();
    // 1.0 was the first stock seen, and 2 + 5 = 7 is the second after the change.
    EXPECT_EQ(seen, (std::vector<double>{1.0, 7.0}));
    EXPECT_EQ(population.stocks().nonspecific()[1], 7.0);
    EXPECT_EQ(population.stocks().specific()[1], 45.0);

    // Stocks changed by the program between two calls are what the next call
    // sees; the vectors handed out before are refilled, not stale.
    population.stocks().nonspecific()[0] = 10.0;
    population.stocks().specific()[1] = 20.0;
    population.synthesize();
    // The second call sees the program's 10 and reads 7 + 5 = 12 after its change; specific stock
    // 1 is now 20 - 5 = 15.
    EXPECT_EQ(seen, (std::vector<double>{1.0, 7.0, 10.0, 12.0}));
    EXPECT_EQ(population.stocks().nonspecific()[1], 12.0);
    EXPECT_EQ(population.stocks().specific()[1], 15.0);
    // Entries the strategy never touched keep their values.
    EXPECT_EQ(population.stocks().nonspecific()[2], 3.0);
    EXPECT_EQ(population.stocks().specific()[0], 4.0);
}

// afterGrowth divides every stock by 1000; for a substrate that an S gene uses, the stock is then
// topped up from production as far as the capacity of 5e5 per member allows.
TEST_F(PolymorphPopulationTest, AfterGrowthShrinksStocksAndStoresProductionOfUsedSubstrates) {
    // An S gene on specific substrate 0 only.
    PolymorphPopulation& population =
        add(PopulationGenome(0u, 0u, {}, {gene(0, 1, {1.0f}, {1.0f})}, {}, {}, {}), 1000.0);
    population.stocks().setNonspecific(std::vector<double>{4e6, 0.0, 0.0});
    population.stocks().setSpecific(std::vector<double>{2e8, 2e8});
    population.stocks().setProduction(std::vector<double>{1e9, 1e9});
    population.afterGrowth();
    EXPECT_EQ(population.stocks().nonspecific()[0], 4e6 * 0.001);
    // Substrate 0: stock 2e5, room 5e5 * 1000 - 2e5 = 4.998e8 taken from 1e9.
    EXPECT_NEAR(population.stocks().specific()[0], 5e8, 1e-6);
    EXPECT_NEAR(population.stocks().production()[0], 1e9 - 4.998e8, 1e-6);
    // Substrate 1 has no S gene: nothing moves.
    EXPECT_EQ(population.stocks().specific()[1], 2e8 * 0.001);
    // Without an S gene on substrate 1 the stock only shrinks, and its production stays in place.
    EXPECT_EQ(population.stocks().production()[1], 1e9);
}

// mutation() moves `part` of allele `from` to allele `to`; a value within 0.01 of an existing
// allele joins that allele, and any other value is added as a new one. A missing gene prints an
// error with the 1-based gene number.
TEST_F(PolymorphPopulationTest, MutationAddsTheNewAlleleAndDescribesItself) {
    // S gene 0 {5: 0.2, 6: 0.3, 7: 0.5} and N gene 1 {1: 0.25, 2: 0.75}.
    struct Row {
        const char* name;
        unsigned type, number;
        float from, to, part;
        std::string text, message;
        std::vector<float> values, concentrations;  // of the mutated gene, if any
    };
    const std::vector<Row> rows = {
        // 8.0 joins with 0.25 / 1.25 = 0.2; the others shrink by 1 / 1.25.
        {"new allele", 1, 0, 6.0f, 8.0f, 0.25f,
         "Mutation: gene 0 (type 1) from 6 to 8 position were transfered 25%", "",
         {5.0f, 6.0f, 7.0f, 8.0f}, {0.16f, 0.24f, 0.4f, 0.2f}},
        // 2.005 lies within 0.01 of 2: (0.75 + 1) / 2 and 0.25 / 2.
        {"same allele", 0, 1, 1.0f, 2.005f, 1.0f,
         "Mutation: gene 1 (type 0) from 1 to 2.005 position were transfered 100%", "",
         {1.0f, 2.0f}, {0.125f, 0.875f}},
        // The text keeps the 0-based number even when the gene is missing.
        {"missing gene", 2, 4, 1.0f, 2.0f, 0.5f,
         "Mutation: gene 4 (type 2) from 1 to 2 position were transfered 50%",
         "No such gene: type = 2, num = 5\n", {}, {}},
    };
    for (const Row& row : rows) {
        Environment fresh{nullptr, SubstratesSet(3, {1, 1, 1}, 2, {1, 1}, 1.0f), 0, 0, 0, {}, 1.0f};
        ASSERT_TRUE(fresh.addNewPopulation(3, 2, twoGeneGenome(), 1000.0, {})) << row.name;
        PolymorphPopulation& population = fresh.population(0);
        testsupport::CaptureStream err(std::cerr);
        EXPECT_EQ(population.mutation(row.type, row.number, row.from, row.to, row.part), row.text)
            << row.name;
        EXPECT_EQ(err.text(), row.message) << row.name;
        // The missing-gene row has no gene to inspect.
        if (row.values.empty()) continue;
        // In twoGeneGenome each mutated gene is the first one of its type.
        const Gene& mutated = population.getGenomeConst().geneAt(row.type, 0);
        ASSERT_EQ(mutated.alleleValues().size(), row.values.size()) << row.name;
        for (std::size_t k = 0; k < row.values.size(); ++k) {
            EXPECT_FLOAT_EQ(mutated.alleleValues()[k], row.values[k]) << row.name << " " << k;
            EXPECT_FLOAT_EQ(mutated.alleleConcentrations()[k], row.concentrations[k])
                << row.name << " " << k;
        }
    }
}

TEST_F(PolymorphPopulationTest, ImmuneGeneBlocksPhagesOfItsNumber) {
    PolymorphPopulation& population =
        add(PopulationGenome(0u, 0u, {}, {}, {}, {gene(2, 3, {1.0f}, {1.0f})}, {}), 100.0);
    struct Row {
        std::vector<unsigned> phageNumbers;
        bool infectable;
    };
    const std::vector<Row> rows = {{{2}, false}, {{3}, true}, {{3, 2}, true}, {{}, false}};
    for (const Row& row : rows) {
        std::vector<Gene> phage;
        for (unsigned number : row.phageNumbers) phage.push_back(gene(number, 4, {1.0f}, {1.0f}));
        EXPECT_EQ(population.canBeInfected(phage), row.infectable)
            << "phage genes " << row.phageNumbers.size();
    }
}

// The genotype text marks N genes 0 and 2 as "1 0 1" and the type 5 gene of number 1 as
// "chemotaxis: 2". toString normalises the concentrations {1, 3} to 0.25 and 0.75.
TEST_F(PolymorphPopulationTest, GenotypeTextAndGeneListing) {
    Environment small{nullptr, SubstratesSet(3, {1, 1, 1}, 1, {1}, 1.0f), 0, 0, 0, {}, 1.0f};
    ASSERT_TRUE(small.addNewPopulation(
        3, 1,
        PopulationGenome(0u, 0u, {gene(0, 0, {1.0f}, {1.0f}), gene(2, 0, {0.5f, 1.5f}, {1, 3})},
                         {gene(0, 1, {2.0f}, {1.0f})}, {}, {}, {gene(1, 5, {1.0f}, {1.0f})}),
        100.0, {}));
    const PolymorphPopulation& population = small.population(0);
    EXPECT_EQ(population.genotypeText(),
              "| 1 0 1 | 1 | 0 | immune: 0 | phages: 0 | chemotaxis: 2 |");
    EXPECT_EQ(population.toString(),
              "Polymorph:\t# G0.0\t(1, 1)\t# G0.2\t(0.5, 0.25)\t(1.5, 0.75)\t# G1.0\t(2, 1)"
              "\t# G5.1\t(1, 1)");
    std::ostringstream codes;
    // The listing numbers the populations from P1.
    small.printPopulationCodes(codes);
    EXPECT_EQ(codes.str(),
              "Polymorph populations codes\n"
              "P1:\t| 1 0 1 | 1 | 0 | immune: 0 | phages: 0 | chemotaxis: 2 |\n");
}

// copyWithSize keeps the stocks and the grown flag and rescales the model 1 records to the new
// size; copyFromTemplate starts with empty stocks and size 0.
TEST_F(PolymorphPopulationTest, CopiesKeepCodeAndCoefficients) {
    Settings::POP_MODEL_TYPE = 1;
    PopulationDescription description;
    description.deathRate = 0.5f;
    description.flowRate = 0.25f;
    description.motility = 0.125f;
    description.increaserName = "LIEBIG";
    description.productionCoefficient = 3.0f;
    description.nonspecificCapacity = 7.0f;
    description.specificCapacity = 9.0f;
    // Synthesis index 1 stands for a synthesizer other than SIMPLE.
    const PopulationGenome genome(6u, 1u, {gene(0, 0, {1.0f, 2.0f}, {0.5f, 0.5f})}, {}, {}, {},
                                  {});
    // Keeps whatever the creation of this population writes to the error stream out of the test
    // log.
    testsupport::CaptureStream err(std::cerr);
    PolymorphPopulation& original = add(genome, 100.0, description);
    original.stocks().nonspecific()[0] = 42.0;
    original.grow(cell, 0, 0.0);

    const std::unique_ptr<PolymorphPopulation> sized = original.copyWithSize(300.0);
    const std::unique_ptr<PolymorphPopulation> fresh = original.copyFromTemplate(0.0);
    for (const PolymorphPopulation* copy : {sized.get(), fresh.get()}) {
        EXPECT_EQ(copy->getCode(), original.getCode());
        EXPECT_EQ(copy->getCode().ss, 1u);
        EXPECT_EQ(copy->getDeathRate(), 0.5f);
        EXPECT_EQ(copy->getFlowRate(), 0.25f);
        EXPECT_EQ(copy->getMotility(), 0.125);
        EXPECT_EQ(copy->getIncreaserName(), "LIEBIG");
        EXPECT_EQ(copy->getNonspecificCapacity(), 7.0);
        EXPECT_EQ(copy->getSpecificCapacity(), 9.0);
        EXPECT_EQ(copy->nonspecificCount(), 3);
        EXPECT_EQ(copy->specificCount(), 2);
    }
    // The sized copy keeps stocks and flags; its records follow the new size.
    EXPECT_EQ(sized->stocks().nonspecific()[0], 42.0);
    EXPECT_TRUE(sized->isGrown());
    ASSERT_EQ(sized->getSubpopulations().size(), 2u);
    // Each of the two equal records holds 0.5 of 300, which is 150.
    EXPECT_EQ(sized->getSubpopulations()[1].size, 150.0);
    // The template copy starts empty.
    EXPECT_EQ(fresh->stocks().nonspecific()[0], 0.0);
    EXPECT_FALSE(fresh->isGrown());
    EXPECT_EQ(fresh->currentSize(), 0.0);

    // The copies share the coefficients until one of them changes its own.
    EXPECT_EQ(&sized->getTraits(), &original.getTraits());
    EXPECT_EQ(&fresh->getTraits(), &original.getTraits());
    sized->setDeathRate(2.0f);
    EXPECT_EQ(sized->getDeathRate(), 2.0f);
    EXPECT_EQ(original.getDeathRate(), 0.5f);
    EXPECT_EQ(fresh->getDeathRate(), 0.5f);
    EXPECT_EQ(sized->getIncreaserName(), "LIEBIG");
    EXPECT_NE(&sized->getTraits(), &original.getTraits());
}

// A record whose values match an existing record adds its size to that record; any differing value
// makes a new record. Neither path changes currentSize.
TEST_F(PolymorphPopulationTest, AddSubpopulationRecordJoinsEqualAlleles) {
    Settings::POP_MODEL_TYPE = 1;
    PolymorphPopulation& population = add(twoGeneGenome(), 1000.0);
    SubpopulationRecord arriving;
    arriving.size = 10.0;
    arriving.values.append(0, 2.0f);
    arriving.values.append(1, 6.0f);
    arriving.values.append(3, 3.0f);
    population.addSubpopulationRecord(arriving);
    ASSERT_EQ(population.getSubpopulations().size(), 6u);
    // The arriving (2, 6, I 3) matches record 4 exactly: 225 + 10 = 235.
    EXPECT_NEAR(population.getSubpopulations()[4].size, 235.0, 1e-4);  // 225 + 10
    arriving.values.assign(1, std::vector<float>{6.5f});
    population.addSubpopulationRecord(arriving);
    ASSERT_EQ(population.getSubpopulations().size(), 7u);
    EXPECT_EQ(testsupport::listOf(population.getSubpopulations()[6].values[1]), std::vector<float>{6.5f});
    EXPECT_EQ(population.currentSize(), 1000.0);
}

// A population is refused when its allele combinations exceed 1000000, or when a gene's number
// points past the declared substrates of its kind; the message gives that gene's number 1-based.
TEST_F(PolymorphPopulationTest, PopulationsBeyondTheCombinationLimitOrSubstratesAreRefused) {
    // Four genes of 32 alleles: 32^4 = 1048576 combinations > 1000000.
    std::vector<float> values, shares(32, 1.0f);
    for (int k = 0; k < 32; ++k) values.push_back(float(k + 1));
    Chromosome ns;
    for (unsigned number = 0; number < 3; ++number) ns.push_back(gene(number, 0, values, shares));
    const PopulationGenome wide(0u, 0u, ns, {gene(0, 1, values, shares)}, {}, {}, {});
    struct Row {
        int model;
        PopulationGenome genome;
        std::string message;
    };
    const std::vector<Row> rows = {
        {1, wide, "Population refused: its allele combinations exceed the limit of 1000000\n"},
        {2, wide, "Population refused: its allele combinations exceed the limit of 1000000\n"},
        {1, PopulationGenome(0u, 0u, {gene(3, 0, {1.0f}, {1.0f})}, {}, {}, {}, {}),
         "Population refused: gene type = 0, num = 4 has no substrate (3 nonspecific substrates "
         "declared)\n"},
        {1, PopulationGenome(0u, 0u, {}, {}, {gene(2, 2, {1.0f}, {1.0f})}, {}, {}),
         "Population refused: gene type = 2, num = 3 has no substrate (2 specific substrates "
         "declared)\n"},
    };
    for (const Row& row : rows) {
        Settings::POP_MODEL_TYPE = row.model;
        testsupport::CaptureStream err(std::cerr);
        // A refused population is not added, so the cell stays empty for every row.
        EXPECT_FALSE(cell.addNewPopulation(3, 2, row.genome, 100.0, {})) << row.message;
        EXPECT_EQ(err.text(), row.message);
        EXPECT_EQ(cell.populationCount(), 0u);
    }
    // Within the limit in model 2 (only N and S genes count): 32 * 32 combinations.
    Settings::POP_MODEL_TYPE = 2;
    // The three 32-allele genes sit in the last chromosome, which model 2 does not count, so only
    // 32 * 32 = 1024 combinations remain.
    const PopulationGenome narrow(0u, 0u, {gene(0, 0, values, shares)}, {gene(0, 1, values, shares)},
                                  {}, {}, ns);
    EXPECT_EQ(PolymorphPopulation::alleleCombinations(narrow), 1024u);
}

TEST_F(PolymorphPopulationTest, APlaceBeyondTheLargestACellHoldsIsRefused) {
    PolymorphPopulation& population = add(twoGeneGenome(), 1000.0);
    // MAX_POPULATIONS - 1 is the largest index accepted; one more throws std::length_error and
    // leaves the index as it was.
    population.setIndex(PolymorphPopulation::MAX_POPULATIONS - 1);
    EXPECT_EQ(population.getIndex(), PolymorphPopulation::MAX_POPULATIONS - 1);
    EXPECT_THROW(population.setIndex(PolymorphPopulation::MAX_POPULATIONS), std::length_error);
    EXPECT_EQ(population.getIndex(), PolymorphPopulation::MAX_POPULATIONS - 1);
}
