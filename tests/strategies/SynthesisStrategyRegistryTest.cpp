#include "strategies/SynthesisStrategyRegistry.h"

#include <gtest/gtest.h>

#include <iostream>
#include <typeinfo>

#include "FakePopulation.h"
#include "PluginFolder.h"
#include "TestSupport.h"
#include "driver/Settings.h"
#include "strategies/SynthesisStrategySimple.h"

using testsupport::CaptureStream;
using testsupport::FakePopulation;

namespace {

// Expected stderr prefixes for an unknown name and for an unknown index; each is followed by the
// requested name or index and then by USE_DEFAULT.
const std::string BY_NAME_WARNING =
    "Warning! (SynthesisStrategies:103)\tCan't find the synthesis strategy:\t";
const std::string BY_ID_WARNING =
    "Warning! (SynthesisStrategies:103)\tCan't find the synthesis strategy by ssID:\t";
const std::string USE_DEFAULT = "\n\t(use default)\n";

// What the registry printed while it scanned for plug-ins, with stdout and stderr kept apart.
struct Scan {
    std::string out;
    std::string err;
};

// Both texts are read before the two captures are destroyed at the end of the call, so nothing
// printed during initialisation reaches the console.
Scan initialise() {
    CaptureStream out(std::cout);
    CaptureStream err(std::cerr);
    SynthesisStrategyRegistry::initSynthesisStrategyRegistry();
    return {out.text(), err.text()};
}

// Matches the exact dynamic type, so a class derived from SynthesisStrategySimple would not count.
// The null test comes first, so a factory that made nothing is never dereferenced.
bool isSimple(const SynthesisStrategyPtr& strategy) {
    return strategy != nullptr && typeid(*strategy) == typeid(SynthesisStrategySimple);
}

// dir is built with the fixture, before SetUp runs, so every test works in its own empty folder.
// The reset on both sides keeps libraries installed by one test from reaching another.
class SynthesisStrategyRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { SynthesisStrategyRegistry::reset(); }
    void TearDown() override { SynthesisStrategyRegistry::reset(); }

    testsupport::ScopedWorkDir dir;
};

}  // namespace

TEST_F(SynthesisStrategyRegistryTest, SimpleIsBuiltInAndTheDefault) {
    {
        // Index lookup does not initialise.
        CaptureStream err(std::cerr);
        EXPECT_EQ(SynthesisStrategyRegistry::getSynthesisStrategyIndex("SIMPLE"), -1);
        EXPECT_EQ(err.text(), "Bad synthesis strategy index!\n");
    }
    struct Row {
        std::string name;
        std::function<SynthesisStrategyPtr()> create;
        std::string warning;
    };
    // The first creation initialises the registry.
    const std::vector<Row> rows = {
        {"by name", [] { return SynthesisStrategyRegistry::createSynthesisStrategy("SIMPLE"); }, ""},
        {"by index 0", [] { return SynthesisStrategyRegistry::createSynthesisStrategyById(0); }, ""},
        {"lower-case name",
         [] { return SynthesisStrategyRegistry::createSynthesisStrategy("simple"); },
         BY_NAME_WARNING + "simple" + USE_DEFAULT},
        {"index 1", [] { return SynthesisStrategyRegistry::createSynthesisStrategyById(1); },
         BY_ID_WARNING + "1" + USE_DEFAULT},
        {"index -1", [] { return SynthesisStrategyRegistry::createSynthesisStrategyById(-1); },
         BY_ID_WARNING + "-1" + USE_DEFAULT},
    };
    // Each row gets its own capture, so a warning is charged to the row that caused it. Rows
    // without a warning expect an empty text.
    for (const Row& row : rows) {
        CaptureStream err(std::cerr);
        EXPECT_TRUE(isSimple(row.create())) << row.name;
        EXPECT_EQ(err.text(), row.warning) << row.name;
    }
    // After the first creation the built-in strategy is the only entry, at index 0. An unknown
    // name still gives -1 and the same message.
    EXPECT_EQ(SynthesisStrategyRegistry::getSynthesisStrategyIndex("SIMPLE"), 0);
    CaptureStream err(std::cerr);
    EXPECT_EQ(SynthesisStrategyRegistry::getSynthesisStrategyIndex("DOMINANT"), -1);
    EXPECT_EQ(err.text(), "Bad synthesis strategy index!\n");
}

TEST_F(SynthesisStrategyRegistryTest, LoadsSynthesisPlugins) {
    using testsupport::examplePlugin;
    using testsupport::install;
    using testsupport::testPlugin;
    // Four libraries are scanned whatever their extension. They are an example dominance strategy,
    // a test library named AAA, one that repeats the built-in name SIMPLE, and one that holds only
    // a trophic factory.
    install(examplePlugin("DominantAlleleSynthesis"), "synthesis", "dominant.so");
    install(testPlugin("synthesis_aaa"), "synthesis", "aaa.dll");
    install(testPlugin("synthesis_simple"), "synthesis", "simple.so");
    install(testPlugin("trophic_aaa"), "synthesis", "trophic.so");

    const Scan scan = initialise();
    // Sorted, because the order in which the folder is scanned is not fixed.
    EXPECT_EQ(testsupport::sortedLines(scan.out),
              (std::vector<std::string>{"Processing file:\t\"plugin/synthesis/aaa.dll\"",
                                        "Processing file:\t\"plugin/synthesis/dominant.so\"",
                                        "Processing file:\t\"plugin/synthesis/simple.so\"",
                                        "Processing file:\t\"plugin/synthesis/trophic.so\""}));
    const std::string duplicate =
        "The plugin is already added to the list of synthesis strategies:\tSIMPLE\n";
    const std::string noFactory =
        "Dynamic library (plugin/synthesis/trophic.so)\n"
        "doesn't contain synthesis strategy factory method (SynthesisStrategyFactory)\n";
    EXPECT_NE(scan.err.find(duplicate), std::string::npos);
    EXPECT_NE(scan.err.find(noFactory), std::string::npos);
    // The size check leaves room for the two expected messages and nothing else, so the example
    // library and aaa.dll must load without a word.
    EXPECT_EQ(scan.err.size(), duplicate.size() + noFactory.size()) << scan.err;

    // "AAA" < "DOMINANT" < "SIMPLE".
    EXPECT_EQ(SynthesisStrategyRegistry::getSynthesisStrategyIndex("AAA"), 0);
    EXPECT_EQ(SynthesisStrategyRegistry::getSynthesisStrategyIndex("DOMINANT"), 1);
    EXPECT_EQ(SynthesisStrategyRegistry::getSynthesisStrategyIndex("SIMPLE"), 2);
    // The duplicate library did not replace the built-in strategy: index 2 still yields
    // SynthesisStrategySimple.
    EXPECT_TRUE(isSimple(SynthesisStrategyRegistry::createSynthesisStrategyById(2)));
    // The simple strategy holds no state and is shared; a plug-in's is not.
    {
        // After the only outside pointer is dropped, asking again gives the same address, so the
        // registry itself keeps the shared simple object alive.
        SynthesisStrategyPtr simple = SynthesisStrategyRegistry::createSynthesisStrategyById(2);
        SynthesisStrategy* shared = simple.get();
        simple.reset();
        EXPECT_EQ(SynthesisStrategyRegistry::createSynthesisStrategy("SIMPLE").get(), shared);
        // Two creations from a plug-in give two distinct objects.
        EXPECT_NE(SynthesisStrategyRegistry::createSynthesisStrategy("DOMINANT"),
                  SynthesisStrategyRegistry::createSynthesisStrategy("DOMINANT"));
    }

    // The test library sets 42 molecules of substrate 0.
    FakePopulation first(1000, 1e7);
    // After sorting, index 0 belongs to AAA, so this call checks that a plug-in can be created by
    // index.
    SynthesisStrategyRegistry::createSynthesisStrategyById(0)->synthesize(&first);
    EXPECT_EQ(first.production, (std::map<unsigned, double>{{0, 42.0}}));

    // Dominant allele example: on substrate 1 the allele 0.5 has share 0.75:
    // 1000 * 0.5 * 1e7 = 5e9, in either population model.
    testsupport::SettingsGuard guard;
    // The guard undoes the changes to POP_MODEL_TYPE. With a single gene, both models must give
    // the same amount.
    for (int model : {1, 2}) {
        Settings::POP_MODEL_TYPE = model;
        FakePopulation population(1000, 1e7);
        population.addProductionGene(1, {0.5f, 1.0f}, {0.75f, 0.25f});
        SynthesisStrategyRegistry::createSynthesisStrategy("DOMINANT")->synthesize(&population);
        EXPECT_EQ(population.production, (std::map<unsigned, double>{{1, 5e9}})) << model;
    }
}

// A library whose factory returns null still registers, under the name NOTHING at index 0. Every
// creation from it falls back to the simple strategy and warns once per call, which is why the two
// warning lines are identical.
TEST_F(SynthesisStrategyRegistryTest, AFactoryThatMakesNothingGivesTheSimpleStrategy) {
    testsupport::install(testsupport::testPlugin("synthesis_null"), "synthesis", "null.so");
    initialise();
    testsupport::CaptureStream err(std::cerr);
    EXPECT_TRUE(isSimple(SynthesisStrategyRegistry::createSynthesisStrategy("NOTHING")));
    EXPECT_TRUE(isSimple(SynthesisStrategyRegistry::createSynthesisStrategyById(0)));
    EXPECT_EQ(err.text(),
              "Warning! The synthesis strategy NOTHING made no object (use default)\n"
              "Warning! The synthesis strategy NOTHING made no object (use default)\n");
}
