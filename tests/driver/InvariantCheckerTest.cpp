// The conservation checks: every bundled example and workload runs clean
// under them, and each kind of violation is caught and described.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WorkloadScript.h"
#include "driver/InvariantChecker.h"
#include "driver/Processor3D.h"
#include "driver/Settings.h"
#include "environment/CellExecutor.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/NextState.h"
#include "environment/SubstratesSet.h"
#include "population/PolymorphPopulation.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::runMicroevo;
using testsupport::ScopedWorkDir;
using testsupport::writeFile;

// The real executable with --check-invariants: each example in both models,
// each workload on a small lattice for a few generations.
TEST(InvariantCheckerTest, ExamplesAndWorkloadsRunClean) {
    // Examples and workloads are read from the source tree, not from the build folder.
    const fs::path source(MICROEVO_SOURCE_DIR);
    struct Run {
        std::string name;
        std::string script;
        int model;
    };
    std::vector<Run> runs;
    // Each .txt file in examples runs once under model 1 and once under model 2; the order of the
    // directory listing does not matter.
    for (const auto& entry : fs::directory_iterator(source / "examples"))
        if (entry.path().extension() == ".txt")
            for (int model : {1, 2})
                runs.push_back({entry.path().filename().string(), readFile(entry.path()), model});
    // variantOf rewrites each workload to the given cells per axis and generation count; W4, for
    // instance, runs on a single cell for 30 generations.
    const struct {
        const char* script;
        std::array<std::uint64_t, 3> cells;
        std::uint64_t generations;
    } workloads[] = {{"W1.txt", {4, 4, 1}, 6},
                     {"W3.txt", {3, 3, 3}, 4},
                     {"W4.txt", {1, 1, 1}, 30},
                     {"W5.txt", {4, 4, 1}, 6}};
    for (const auto& w : workloads)
        for (int model : {1, 2})
            runs.push_back(
                {w.script,
                 workload::variantOf(
                     workload::readText((source / "bench/workloads" / w.script).string()),
                     {w.cells, w.generations}),
                 model});
    for (const Run& run : runs) {
        // A fresh folder for each run keeps one run's outputs from being read as another's.
        ScopedWorkDir dir;
        writeFile("s.txt", run.script);
        // The fixed seed makes every run repeatable, and the model number is the last argument.
        auto result = runMicroevo(dir.path(), "--no-progress --seed 11 --check-invariants s.txt " +
                                                  std::to_string(run.model));
        const std::string what = run.name + " model " + std::to_string(run.model);
        EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.err;
        // A zero exit code alone is not enough: the message "the run stopped" on stderr also
        // counts as a failure.
        EXPECT_EQ(result.err.find("the run stopped"), std::string::npos) << what;
        const std::string info = readFile("run-info.json");
        // run-info.json must record that the checks were on, so a run that ignored the flag fails
        // here, and a non-empty popSize.txt shows generations were actually written.
        EXPECT_NE(info.find("\"invariants_checked\": true"), std::string::npos) << what;
        EXPECT_GT(readFile("popSize.txt").size(), 0u) << what;
    }
}

namespace {

//   cell:    (1)      (2)      (3)
//   NS1:     0.5      0.5      0.5     flow 0.1 along x, diffusion 0.02
//   P1:      1e9      1e9      1e9     two alleles of gene N1, K_FLOW 0.5
const char* kThreeCells =
    "declare\nDIMENSION = 1D: 3\nVOLUME = 3\nNONSPECIFIC = 1\nSPECIFIC = 1\n"
    "SUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\nFLOW = (0.1, 0, 0)\nDIFFUSION_RATE = 0.02\n"
    "POPULATION = 1\nSIZE = 3e9\nK_FLOW = 0.5\n"
    "GENE_N = 1; allele_values = 1.0, 1.2; allele_concentrations = 0.7, 0.3\n"
    "end pop\nend declare\n";

// Each case hooks into one hand-driven generation at two points; an empty expected string means
// the checker must report nothing.
struct Violation {
    const char* name;
    /// Changes the lattice between the exchange and the apply phase.
    std::function<void(Lattice3D&)> afterExchange;
    /// Changes the lattice after the apply phase.
    std::function<void(Lattice3D&)> afterApply;
    /// Expected in the violation; empty: none.
    std::string expected;
};

// Cell indices start at 0 while messages print them from 1, so index 2 appears as cell (3, 1, 1).
PolymorphPopulation& populationOf(Lattice3D& lattice, std::size_t cell) {
    return lattice.cellAt(cell)->population(0);
}

}  // namespace

// Each case builds a fresh processor and steps one generation by hand, calling the checker right
// after the matching phase; messages are compared by prefix because their tails carry computed
// amounts.
TEST(InvariantCheckerTest, EachViolationIsCaughtWithItsPlaceAndBothSides) {
    testsupport::SettingsGuard settings;
    const auto nothing = [](Lattice3D&) {};
    const Violation cases[] = {
        {"an untouched generation", nothing, nothing, ""},
        {"substrate made by the exchange",
         [](Lattice3D& lattice) { lattice.nextState()->nonspecificChange(1)[0] += 0.25f; },
         nothing,
         "generation 1, the whole lattice: nonspecific substrate 1 moved by flow and diffusion "
         "changes the cells' total amount by "},
        {"substrate lost by the apply phase", nothing,
         [](Lattice3D& lattice) {
             // Halves cell 3's specific substrate after the apply phase, so the total no longer
             // matches the one after the exchange.
             lattice.cellAt(2)->getSubstrates().getSpecificConcentrations()[0] *= 0.5f;
         },
         "generation 1, the whole lattice: specific substrate 1 amount after the exchange is "},
        {"organisms made by the exchange",
         [](Lattice3D& lattice) {
             // Cell 1 gains by dispersal from cell 2: 5000 more arrive.
             NextState& next = *lattice.nextState();
             // With POP_MODEL_TYPE 1 the exchange is expected in the subpopulation model; a failed
             // ASSERT here returns only from the lambda.
             ASSERT_EQ(next.model(), NextState::Model::Subpopulations);
             ASSERT_FALSE(next.incomingMoves(0, 0).empty());
             // Enlarges the first move into cell 1 without taking it from anywhere, so organisms
             // leaving and arriving no longer match.
             next.incomingMoves(0, 0)[0].size += 5000.0;
         },
         nothing, "generation 1, the whole lattice: organisms leaving their cells: "},
        {"a size changed beside the exchange", nothing,
         [](Lattice3D& lattice) {
             PolymorphPopulation& population = populationOf(lattice, 1);
             population.setSize(population.currentSize() + 1e6);
         },
         "generation 1, cell (2, 1, 1): population 1 of the cell has "},
        {"allele shares that do not sum to 1", nothing,
         [](Lattice3D& lattice) {
             // Allele 1 drops from 0.7 to 0.6 while allele 2 stays at 0.3, so the shares sum to
             // 0.9, as the expected message states.
             populationOf(lattice, 0).getGenome().geneAt(0, 0).setAlleleConcentration(0, 0.6f);
         },
         "generation 1, cell (1, 1, 1): population 1 of the cell, gene 1 of chromosome 1: the "
         "allele shares sum to 0.9"},
        {"a code changed in place", nothing,
         [](Lattice3D& lattice) {
             // Adding a gene changes the genome in place, so it no longer matches the code the
             // population is listed under.
             populationOf(lattice, 0).getGenome().addGene(1, 0, {1.0f}, {1.0f});
         },
         "generation 1, cell (1, 1, 1): population 1 of the cell is listed under another code "
         "than its own"},
        {"a negative stock", nothing,
         [](Lattice3D& lattice) { populationOf(lattice, 2).stocks().nonspecific()[0] = -2.0; },
         "generation 1, cell (3, 1, 1): population 1 of the cell holds a negative stock of "
         "nonspecific substrate 1: -2"},
    };
    for (const Violation& c : cases) {
        ScopedWorkDir dir;
        // The model is set before the script runs, because runScriptText builds the lattice for
        // it.
        Settings::POP_MODEL_TYPE = 1;
        Processor3D& processor = testsupport::runScriptText(kThreeCells);
        ASSERT_FALSE(processor.failed()) << c.name;
        Lattice3D& lattice = processor.getLattice();
        InvariantChecker checker;
        lattice.stepPhase1(processor.flowVector, processor.diffusionRate, processor.generation);
        c.afterExchange(lattice);
        checker.afterExchange(lattice, processor.flowVector, processor.diffusionRate);
        lattice.stepPhase2(processor.observedBox, nullptr);
        c.afterApply(lattice);
        checker.afterApply(lattice, processor.generation);
        // An empty violation string means the checker found nothing.
        if (c.expected.empty()) {
            EXPECT_EQ(checker.violation(), "") << c.name;
        } else {
            // A prefix match is found at 0; on failure the whole violation text is printed.
            EXPECT_EQ(checker.violation().rfind(c.expected, 0), 0u) << c.name << "\n"
                                                                    << checker.violation();
        }
    }
}

// The check every run makes: the first quantity that is not finite, with
// its generation and cell.
TEST(InvariantCheckerTest, TheFirstValueThatIsNotFiniteIsNamed) {
    testsupport::SettingsGuard settings;
    ScopedWorkDir dir;
    Settings::POP_MODEL_TYPE = 2;
    Lattice3D& lattice = testsupport::runScriptText(kThreeCells).getLattice();
    // Each expectation is checked both by a single-thread scan and by one split over three
    // workers, which must name the same cell.
    CellExecutor threads(3);
    // The same answer scanned on one thread and on three.
    auto expectFirst = [&](const std::string& expected) {
        EXPECT_EQ(InvariantChecker::findNonFinite(lattice, 4), expected);
        EXPECT_EQ(InvariantChecker::findNonFinite(lattice, 4, &threads), expected);
    };
    // The values are set in the order cell 3, 2, 1, yet each scan names the earliest cell in
    // lattice order. So the nan in cell 2 replaces cell 3's inf, and the -inf in cell 1 then
    // replaces both.
    expectFirst("");
    populationOf(lattice, 2).stocks().nonspecific()[0] = std::numeric_limits<double>::infinity();
    expectFirst(
        "generation 4, cell (3, 1, 1): the stock of nonspecific substrate 1 of population 1 "
        "is inf");
    lattice.cellAt(1)->getSubstrates().getNonspecificConcentrations()[0] = std::nanf("");
    expectFirst("generation 4, cell (2, 1, 1): the concentration of nonspecific substrate 1 is nan");
    populationOf(lattice, 0).setSize(-std::numeric_limits<double>::infinity());
    expectFirst("generation 4, cell (1, 1, 1): the size of population 1 is -inf");
}

// Right after the apply phase the cells it applied were checked as each was
// updated: only the others are scanned, and the cell named is still the
// first in lattice order. The box holds cells 2 and 3; cell 3's
// concentration is made infinite before the apply (which keeps it so), then
// cell 1's, outside the box, not a number.
TEST(InvariantCheckerTest, CellsCheckedByTheApplyPhaseAreNotScannedAgain) {
    testsupport::SettingsGuard settings;
    ScopedWorkDir dir;
    Settings::POP_MODEL_TYPE = 2;
    Processor3D& processor = testsupport::runScriptText(kThreeCells);
    Lattice3D& lattice = processor.getLattice();
    CellExecutor threads(3);
    auto expectFirst = [&](const std::string& expected) {
        // The applied record is fetched again for each check, because every stepPhase2 replaces
        // it.
        const Lattice3D::AppliedCheck& applied = lattice.lastApplied();
        EXPECT_EQ(InvariantChecker::findNonFinite(lattice, 4, nullptr, &applied), expected);
        EXPECT_EQ(InvariantChecker::findNonFinite(lattice, 4, &threads, &applied), expected);
    };

    lattice.stepPhase1(processor.flowVector, processor.diffusionRate, processor.generation);
    // This box covers all three cells, and a firstNonFinite equal to cellCount means the apply
    // phase found no value that is not finite.
    lattice.stepPhase2({0, 0, 0, 3, 1, 1}, nullptr);
    EXPECT_EQ(lattice.lastApplied().firstNonFinite, lattice.cellCount());
    expectFirst("");

    lattice.stepPhase1(processor.flowVector, processor.diffusionRate, processor.generation);
    lattice.cellAt(2)->getSubstrates().getNonspecificConcentrations()[0] =
        std::numeric_limits<float>::infinity();
    lattice.stepPhase2({1, 0, 0, 3, 1, 1}, nullptr);
    // The apply phase records cell index 2, cell 3, as the first value that is not finite, and the
    // scan reports it from that record without reading the cell again.
    EXPECT_EQ(lattice.lastApplied().firstNonFinite, 2u);
    expectFirst("generation 4, cell (3, 1, 1): the concentration of nonspecific substrate 1 is inf");

    lattice.cellAt(0)->getSubstrates().getNonspecificConcentrations()[0] = std::nanf("");
    // Cell 1 lies outside the box and is scanned, so its nan comes ahead of cell 3's recorded inf.
    expectFirst("generation 4, cell (1, 1, 1): the concentration of nonspecific substrate 1 is nan");
}

// Concentrations too small for a normal float round to whole multiples of
// the smallest float: a lattice of them still balances.
TEST(InvariantCheckerTest, ConcentrationsBelowTheNormalFloatsBalance) {
    testsupport::SettingsGuard settings;
    ScopedWorkDir dir;
    Settings::POP_MODEL_TYPE = 2;
    // A fresh processor gets a checker before processScript, so every generation of the script is
    // checked.
    Processor3D::resetInstanceForTests();
    Processor3D& processor = *Processor3D::getInstance();
    processor.invariantChecker = std::make_unique<InvariantChecker>();
    std::string script = kThreeCells;
    // Each count is the exact length of the text it replaces, e.g. 17 for "DIMENSION = 1D: 3".
    script.replace(script.find("DIMENSION = 1D: 3"), 17, "DIMENSION = 2D: 30x30");
    // Both values lie below the smallest normal float, about 1.18e-38, so they are stored as
    // subnormals.
    script.replace(script.find("SUBSTRATES_NS = 0.5"), 19, "SUBSTRATES_NS = 3.3e-42");
    script.replace(script.find("SUBSTRATES_SS = 0.1"), 19, "SUBSTRATES_SS = 7.1e-43");
    script.replace(script.find("FLOW = (0.1, 0, 0)"), 18, "FLOW = (0.13, 0.07)");
    script += "ITERATE = 5\n";
    std::istringstream in(script);
    // Lines of two characters or fewer, such as empty ones, are not passed to the processor.
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2) processor.lines.push_back(line);
    processor.processScript();
    EXPECT_EQ(processor.invariantChecker->violation(), "");
    EXPECT_FALSE(processor.failed());
    // After ITERATE = 5 the counter reads 6, which shows that all five generations ran with no
    // violation.
    EXPECT_EQ(processor.generation, 6);
}
