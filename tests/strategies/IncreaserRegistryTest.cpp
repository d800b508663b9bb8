/*
 * Tests the registry that turns increaser names into strategy objects: index lookup in bytewise
 * name order, creation by name or alias, shared versus per-population instances, and loading
 * trophic plug-ins from plugin/trophic under the working directory. The registry is static state,
 * so the fixture resets it before and after every test. Each test also gets its own ScopedWorkDir,
 * which the relative "plugin" paths resolve against. initialise() runs one scan and hands back
 * everything it printed, so tests can demand silence or an exact set of reports.
 */
#include "strategies/IncreaserRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <typeinfo>

#include "PluginFolder.h"
#include "TestSupport.h"
#include "microevo/Version.h"
#include "strategies/InOutBreedingIncreaser.h"
#include "strategies/Increaser.h"
#include "strategies/InhibitoryIncreaser.h"
#include "strategies/LiebigIncreaser.h"
#include "strategies/LiebigIncreaserPenalty.h"
#include "strategies/NorvaIncreaserPenalty.h"
#include "strategies/SemiInhibitoryIncreaser.h"
#include "strategies/SymbioticIncreaser.h"

namespace fs = std::filesystem;
using testsupport::CaptureStream;

namespace {

// Built-in names in bytewise order: "INOUT" before "IN_OUT" ('O' < '_').
const std::vector<std::string> BUILT_INS = {
    "HILL_1_3", "HILL_1_3_P", "INH",           "INHIBITORY", "INOUT",
    "IN_OUT",   "LIEBIG",     "LIEBIG_P",      "LIEBIG_PENALTY", "NORVA",
    "NORVA_P",  "NORVA_PENALTY", "SEMI_INH",   "SEMI_INHIBITORY", "SYMBIOTIC"};

// stdout and stderr are kept apart so a test can require one to be empty while the other holds
// exact reports.
struct Scan {
    std::string out;
    std::string err;
};

/// Runs the registry's initialisation in the current working directory.
Scan initialise() {
    // The captures must exist before the call and still be alive when text() is read, or the
    // scan's messages escape to the real console.
    CaptureStream out(std::cout);
    CaptureStream err(std::cerr);
    IncreaserRegistry::initIncreaserRegistry();
    return {out.text(), err.text()};
}

class IncreaserRegistryTest : public ::testing::Test {
protected:
    // Without a reset here, names loaded from one test's plug-in folder would shift the indices
    // another test expects.
    void SetUp() override { IncreaserRegistry::reset(); }
    void TearDown() override { IncreaserRegistry::reset(); }

    // Holds the fresh working folder that install() and the scan's relative plugin path use for
    // this test.
    testsupport::ScopedWorkDir dir;
};

}  // namespace

// With no plugin folder the scan prints nothing, and the fifteen built-ins take indices 0 to 14 in
// BUILT_INS order.
TEST_F(IncreaserRegistryTest, BuiltInNamesAreIndexedInBytewiseOrder) {
    const Scan scan = initialise();
    EXPECT_EQ(scan.out, "");
    EXPECT_EQ(scan.err, "");
    for (std::size_t i = 0; i < BUILT_INS.size(); ++i) {
        EXPECT_EQ(IncreaserRegistry::getIncreaserIndex(BUILT_INS[i]), static_cast<int>(i))
            << BUILT_INS[i];
    }
    // Names match exactly.
    for (const std::string name : {"liebig", "LIEBIG ", ""}) {
        // Each failed lookup writes one line to stderr, so the capture is renewed per name to
        // check exactly that line.
        CaptureStream err(std::cerr);
        EXPECT_EQ(IncreaserRegistry::getIncreaserIndex(name), -1) << name;
        EXPECT_EQ(err.text(), "Bad increaser index!\n") << name;
        // An unknown name makes createIncreaser return null rather than throw.
        EXPECT_EQ(IncreaserRegistry::createIncreaser(name), nullptr) << name;
    }
}

TEST_F(IncreaserRegistryTest, EachNameMakesItsClass) {
    const std::vector<std::pair<std::string, const std::type_info*>> names = {
        {"SYMBIOTIC", &typeid(SymbioticIncreaser)},
        {"NORVA", &typeid(SymbioticIncreaser)},
        {"LIEBIG", &typeid(LiebigIncreaser)},
        {"HILL_1_3", &typeid(LiebigIncreaser)},
        {"LIEBIG_P", &typeid(LiebigIncreaserPenalty)},
        {"LIEBIG_PENALTY", &typeid(LiebigIncreaserPenalty)},
        {"HILL_1_3_P", &typeid(LiebigIncreaserPenalty)},
        {"NORVA_P", &typeid(NorvaIncreaserPenalty)},
        {"NORVA_PENALTY", &typeid(NorvaIncreaserPenalty)},
        {"INHIBITORY", &typeid(InhibitoryIncreaser)},
        {"INH", &typeid(InhibitoryIncreaser)},
        {"SEMI_INHIBITORY", &typeid(SemiInhibitoryIncreaser)},
        {"SEMI_INH", &typeid(SemiInhibitoryIncreaser)},
        {"IN_OUT", &typeid(InOutBreedingIncreaser)},
        {"INOUT", &typeid(InOutBreedingIncreaser)},
    };
    // Guards that the table lists every built-in, so the loops below cover every name and alias.
    ASSERT_EQ(names.size(), BUILT_INS.size());
    // The first creation initialises the registry.
    for (const auto& [name, type] : names) {
        const std::unique_ptr<Increaser> strategy = IncreaserRegistry::createIncreaser(name);
        ASSERT_NE(strategy, nullptr) << name;
        EXPECT_EQ(typeid(*strategy), *type) << name;
    }
    // Every creation is a new object.
    EXPECT_NE(IncreaserRegistry::createIncreaser("INOUT"),
              IncreaserRegistry::createIncreaser("INOUT"));

    // A population's strategy: the built-ins without state are one shared
    // instance of the right kind, which releasing leaves alive; IN_OUT, which
    // reads its landscape, is an object of each population's own.
    for (const auto& [name, type] : names) {
        // Only InOutBreedingIncreaser is expected to be a separate object per population.
        const bool own = *type == typeid(InOutBreedingIncreaser);
        IncreaserPtr first = IncreaserRegistry::strategyFor(name);
        IncreaserPtr second = IncreaserRegistry::strategyFor(name);
        ASSERT_NE(first, nullptr) << name;
        EXPECT_EQ(typeid(*first), *type) << name;
        // Stateless kinds give the same pointer twice; IN_OUT gives two distinct objects.
        EXPECT_EQ(first == second, !own) << name;
        EXPECT_EQ(IncreaserRegistry::isShared(first.get()), !own) << name;
        // sharedFor exposes the shared instance's raw pointer, and null for kinds that are made
        // per population.
        EXPECT_EQ(IncreaserRegistry::sharedFor(name), own ? nullptr : first.get()) << name;
        Increaser* kept = first.get();
        // Dropping the test's only handle must not destroy a shared instance: the next strategyFor
        // returns the same address. The check is skipped for own objects, whose freed address
        // could simply be reused.
        first.reset();
        if (!own) {
            EXPECT_EQ(IncreaserRegistry::strategyFor(name).get(), kept) << name;
        }
    }
    // An unknown name yields null from both the per-population and the shared lookup.
    EXPECT_EQ(IncreaserRegistry::strategyFor("NO_SUCH"), nullptr);
    EXPECT_EQ(IncreaserRegistry::sharedFor("NO_SUCH"), nullptr);
}

// Before any creation the registry is empty, so the lookup fails and reports. createIncreaser then
// initialises it, and LIEBIG sits at 6 as in BUILT_INS.
TEST_F(IncreaserRegistryTest, IndexLookupDoesNotInitialise) {
    CaptureStream err(std::cerr);
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("LIEBIG"), -1);
    EXPECT_EQ(err.text(), "Bad increaser index!\n");
    ASSERT_NE(IncreaserRegistry::createIncreaser("LIEBIG"), nullptr);
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("LIEBIG"), 6);
}

// Installs one valid example plug-in, one valid test plug-in, several broken libraries and some
// wrongly named files, then checks which files were processed and that stderr holds exactly one
// report per refusal.
TEST_F(IncreaserRegistryTest, LoadsTrophicPluginsAndReportsEveryRefusal) {
    using testsupport::examplePlugin;
    using testsupport::install;
    using testsupport::testPlugin;
    install(examplePlugin("MonodIncreaser"), "trophic", "monod.so");
    // A ".dll" name is accepted on any platform, because the filter looks only at the extension.
    install(testPlugin("trophic_aaa"), "trophic", "aaa.dll");
    // This library names itself LIEBIG, which clashes with the built-in and must be refused.
    install(testPlugin("trophic_liebig"), "trophic", "liebig.so");
    install(testPlugin("trophic_noname"), "trophic", "noname.so");
    install(testPlugin("trophic_nofactory"), "trophic", "nofactory.so");
    install(testPlugin("trophic_wrongabi"), "trophic", "wrongabi.so");
    testsupport::writeFile("plugin/trophic/notalib.so", "not a library");
    // The '&' in the file name exercises the escaping in the "Processing file" line.
    testsupport::writeFile("plugin/trophic/a&b.so", "not a library either");
    // Skipped without a word: the extension must be exactly ".dll" or ".so".
    install(testPlugin("trophic_wrongabi"), "trophic", "x.DLL");
    install(testPlugin("trophic_wrongabi"), "trophic", "x.dll.bak");
    install(testPlugin("trophic_wrongabi"), "trophic", "x.so.1");
    testsupport::writeFile("plugin/trophic/readme.txt", "text");

    const Scan scan = initialise();

    // Paths are quoted, with '&' and '"' escaped by '&'.
    EXPECT_EQ(testsupport::sortedLines(scan.out),
              (std::vector<std::string>{"Processing file:\t\"plugin/trophic/a&&b.so\"",
                                        "Processing file:\t\"plugin/trophic/aaa.dll\"",
                                        "Processing file:\t\"plugin/trophic/liebig.so\"",
                                        "Processing file:\t\"plugin/trophic/monod.so\"",
                                        "Processing file:\t\"plugin/trophic/nofactory.so\"",
                                        "Processing file:\t\"plugin/trophic/noname.so\"",
                                        "Processing file:\t\"plugin/trophic/notalib.so\"",
                                        "Processing file:\t\"plugin/trophic/wrongabi.so\""}));
    const std::vector<std::string> reports = {
        "Can't load library: plugin/trophic/notalib.so\n",
        "Can't load library: plugin/trophic/a&b.so\n",
        "The plugin is already added to the list of increasers:\tLIEBIG\n",
        "Dynamic library (plugin/trophic/noname.so)\n"
        "doesn't contain PluginName method (PluginName)\n",
        "Dynamic library (plugin/trophic/nofactory.so)\n"
        "doesn't contain trophic strategy factory method (IncreaserFactory)\n",
        "Dynamic library (plugin/trophic/wrongabi.so)\nwas built for plug-in interface version " +
            std::to_string(MICROEVO_PLUGIN_ABI_VERSION + 1) + ", but microevo " MICROEVO_VERSION
            " uses version " + std::to_string(MICROEVO_PLUGIN_ABI_VERSION) + "\n",
    };
    // Finding every report and matching their total length leaves no room for any other message,
    // so the skipped files made no sound.
    std::size_t reportedLength = 0;
    for (const std::string& report : reports) {
        EXPECT_NE(scan.err.find(report), std::string::npos) << report;
        reportedLength += report.size();
    }
    EXPECT_EQ(scan.err.size(), reportedLength) << scan.err;

    // "AAA" sorts first and shifts every built-in by one; "MONOD" falls between
    // "LIEBIG_PENALTY" and "NORVA".
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("AAA"), 0);
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("HILL_1_3"), 1);
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("LIEBIG_PENALTY"), 9);
    // 10 counts AAA plus the nine built-ins from HILL_1_3 to LIEBIG_PENALTY that sort before
    // MONOD.
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("MONOD"), 10);
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("NORVA"), 11);
    // 16 = the built-in's own 14, plus one for AAA and one for MONOD sorting before it.
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("SYMBIOTIC"), 16);
    {
        // Refused libraries never register a name. The capture holds the two lookup errors.
        CaptureStream err(std::cerr);
        EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("WRONGABI"), -1);
        EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("NOFACTORY"), -1);
    }

    // The test library triples the size; the built-in "LIEBIG" was not replaced.
    const std::unique_ptr<Increaser> aaa = IncreaserRegistry::createIncreaser("AAA");
    ASSERT_NE(aaa, nullptr);
    // With size 7 the test library's triple is 21; the other arguments are ignored.
    EXPECT_EQ(aaa->increase(7, 0, 0, 0, {}, {}, {}, {}, 0, 0, 7), 21.0);
    const std::unique_ptr<Increaser> liebig = IncreaserRegistry::createIncreaser("LIEBIG");
    ASSERT_NE(liebig, nullptr);
    EXPECT_EQ(typeid(*liebig), typeid(LiebigIncreaser));
    // A plug-in's strategy may hold state: every population gets its own.
    const IncreaserPtr ownAaa = IncreaserRegistry::strategyFor("AAA");
    ASSERT_NE(ownAaa, nullptr);
    EXPECT_NE(ownAaa, IncreaserRegistry::strategyFor("AAA"));
    EXPECT_FALSE(IncreaserRegistry::isShared(ownAaa.get()));
    // Monod example: N gene a 0.5 at c = 100/100 gives 0.5*1/2; S gene a 1 at
    // c = 300/100 gives 3/4; g = 1: 100*1 + 100 = 200.
    const std::unique_ptr<Increaser> monod = IncreaserRegistry::createIncreaser("MONOD");
    ASSERT_NE(monod, nullptr);
    EXPECT_DOUBLE_EQ(monod->increase(100, 1, 1, 0, {0.5f, 1.0f}, {0, 0}, {100}, {300}, 0, 0, 100),
                     200.0);

    // Running the initialisation again reports every plug-in as already added.
    const Scan again = initialise();
    // The second scan refuses the already-known plug-ins, including the built-in clash, again.
    for (const std::string name : {"AAA", "MONOD", "LIEBIG"}) {
        EXPECT_NE(again.err.find("The plugin is already added to the list of increasers:\t" +
                                 name + "\n"),
                  std::string::npos)
            << name;
    }
    // Duplicates are not added again, so MONOD keeps its index.
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("MONOD"), 10);
}

TEST_F(IncreaserRegistryTest, SamePathInAnotherWorkingFolderIsAnotherLibrary) {
    testsupport::install(testsupport::testPlugin("trophic_aaa"), "trophic", "x.so");
    initialise();
    ASSERT_EQ(IncreaserRegistry::getIncreaserIndex("AAA"), 0);

    // The reset drops AAA, and the new working folder holds a different library under the same
    // relative name x.so.
    IncreaserRegistry::reset();
    testsupport::ScopedWorkDir otherRun;
    testsupport::install(testsupport::testPlugin("trophic_liebig"), "trophic", "x.so");
    // The new x.so is opened and its name LIEBIG read and refused, rather than being matched to
    // the earlier load by path.
    const Scan scan = initialise();
    EXPECT_EQ(scan.err, "The plugin is already added to the list of increasers:\tLIEBIG\n");
    CaptureStream err(std::cerr);
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("AAA"), -1);
}

// A plain file at plugin/trophic counts as no plug-in folder: no messages, and the built-ins keep
// indices from 0.
TEST_F(IncreaserRegistryTest, PluginPathThatIsNotAFolderIsAbsent) {
    fs::create_directories("plugin");
    testsupport::writeFile("plugin/trophic", "a file, not a folder");
    const Scan scan = initialise();
    EXPECT_EQ(scan.out, "");
    EXPECT_EQ(scan.err, "");
    EXPECT_EQ(IncreaserRegistry::getIncreaserIndex("HILL_1_3"), 0);
}
