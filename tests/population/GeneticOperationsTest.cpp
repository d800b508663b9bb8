// Mutation, gene transfer and gene loss: the commands' effects on the cells
// and the registry, and the random events of stochastic generations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "driver/Processor3D.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "history/History3D.h"
#include "population/GeneticOperations.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"

namespace fs = std::filesystem;
using testsupport::CaptureStream;
using testsupport::readFile;
using testsupport::ScopedWorkDir;
using testsupport::SettingsGuard;
using testsupport::writeFile;

namespace {

Processor3D& runLines(const std::string& script) { return testsupport::runScriptText(script); }

/// One cell of volume 1 with two nonspecific and two specific substrates, the
/// given population blocks, then the commands.
Processor3D& oneCell(const std::string& populations, const std::string& commands = "") {
    return runLines(
        "declare\nDIMENSION = 1D: 1\nNONSPECIFIC = 2\nSPECIFIC = 2\nVOLUME = 1\n"
        "SUBSTRATES_NS = 0.5, 0.5\nSUBSTRATES_SS = 0.1, 0.1\n" +
        populations + "end declare\n" + commands);
}

double recordTotal(const PolymorphPopulation& population) {
    double total = 0.0;
    for (const SubpopulationRecord& record : population.getSubpopulations()) total += record.size;
    return total;
}

const Gene& gene(const PolymorphPopulation& population, unsigned type,
                                  unsigned position) {
    return population.getGenomeConst().geneAt(type, position);
}

}  // namespace

class GeneticOperationsTest : public ::testing::Test {
protected:
    ScopedWorkDir dir;
    SettingsGuard settings;
};

// The fixture tests/scripts/genetics/commands checks the commands' texts
// (events.txt, log.txt, popCodes.txt); here the same run's sizes and spectra.
// Its README works the numbers out.
TEST_F(GeneticOperationsTest, CommandsChangeSizesAndSpectraAsWorkedOut) {
    const fs::path script = fs::path(MICROEVO_SOURCE_DIR) / "tests" / "scripts" / "genetics" /
                            "commands" / "script.txt";
    Processor3D::resetInstanceForTests();
    Processor3D& p = *Processor3D::getInstance();
    ASSERT_TRUE(p.runScript(script.string()));
    ASSERT_EQ(p.getPopulationRegistry().populationCount(), 6u);

    struct Row {
        unsigned cell;
        int kind;  // registry index
        double size;
    };
    const std::vector<Row> rows = {
        {0, 0, 99850.0}, {0, 1, 0.0},   {0, 2, 5.0}, {0, 3, 1100.0},   {0, 4, 50.0}, {0, 5, -1.0},
        {1, 0, 0.0},     {1, 1, 500.0}, {1, 2, 0.0}, {1, 3, 100000.0}, {1, 4, 0.0},  {1, 5, 500.0},
    };
    for (const Row& row : rows) {
        const std::string name =
            "cell " + std::to_string(row.cell + 1) + ", P" + std::to_string(row.kind + 1);
        const int found = p.findPopulationInCell(row.cell, 0, 0, row.kind);
        if (row.size < 0.0) {
            EXPECT_EQ(found, -1) << name;
            continue;
        }
        ASSERT_GE(found, 0) << name;
        const PolymorphPopulation& population =
            p.getLattice().getCell(row.cell, 0, 0).population(std::size_t(found));
        EXPECT_DOUBLE_EQ(population.currentSize(), row.size) << name;
        // Model 1: the records follow every size change.
        EXPECT_NEAR(recordTotal(population), row.size, 1e-9 * (1.0 + row.size)) << name;
    }

    Environment& first = p.getLattice().getCell(0, 0, 0);
    Environment& second = p.getLattice().getCell(1, 0, 0);
    // Allele 1.5 at 0.1 joins {1: 0.25, 2: 0.75}; every share is divided by 1.1.
    for (const PolymorphPopulation* mutated :
         {&first.population(0), &p.getPopulationRegistry().population(0)}) {
        const Gene& n1 = gene(*mutated, 0, 0);
        EXPECT_EQ(n1.getAlleleValues(), (std::vector<float>{1.0f, 1.5f, 2.0f}));
        EXPECT_NEAR(n1.alleleConcentrations()[0], 0.25 / 1.1, 1e-6);
        EXPECT_NEAR(n1.alleleConcentrations()[1], 0.1 / 1.1, 1e-6);
        EXPECT_NEAR(n1.alleleConcentrations()[2], 0.75 / 1.1, 1e-6);
    }
    EXPECT_EQ(gene(second.population(0), 0, 0).getAlleleValues(), (std::vector<float>{1.0f, 2.0f}));
    // S2 of P2 in (2): 7 at share 1, each share halved.
    const Gene& s2 = gene(second.population(1), 1, 1);
    EXPECT_EQ(s2.getAlleleValues(), (std::vector<float>{6.0f, 7.0f}));
    EXPECT_EQ(s2.getAlleleConcentrations(), (std::vector<float>{0.5f, 0.5f}));
    // The transferred kinds carry the acceptor's most concentrated allele and the
    // donor's chosen one.
    const auto& p4 = second.population(std::size_t(p.findPopulationInCell(1, 0, 0, 3)));
    EXPECT_EQ(gene(p4, 0, 0).getAlleleValues(), (std::vector<float>{2.0f}));
    EXPECT_EQ(gene(p4, 0, 1).getAlleleValues(), (std::vector<float>{3.5f}));
    const auto& p5 = first.population(std::size_t(p.findPopulationInCell(0, 0, 0, 4)));
    EXPECT_EQ(gene(p5, 1, 0).getAlleleValues(), (std::vector<float>{4.0f}));

    // ADD_PHAGE: 1000 phages of type 2 in (2) and in the registry, none of 5 in (1).
    EXPECT_TRUE(first.getPhages().empty());
    ASSERT_EQ(second.getPhages().size(), 1u);
    ASSERT_EQ(p.getPopulationRegistry().getPhages().size(), 1u);
    const PhagePolymorphPopulation& phage = *second.getPhages()[0];
    EXPECT_DOUBLE_EQ(phage.currentSize(), 1000.0);
    ASSERT_EQ(phage.getPhageGenes().size(), 1u);
    EXPECT_EQ(phage.getPhageGenes()[0].getNumber(), 1u);
    EXPECT_EQ(phage.getPhageGenes()[0].getAlleleValues(), (std::vector<float>{1.5f}));
    EXPECT_EQ(phage.getPhageGenes()[0].getLabel(), "Cell: (2,1,1); Virus 2");
}

TEST_F(GeneticOperationsTest, TransferAlleleChoiceAndRefusedNumbers) {
    // Donor P2's S1 is {4, 5}: GREATEST:k is the k-th greatest, a plain index
    // the 0-based position (clamped to the last), no ALLELE the greatest.
    struct Row {
        std::string allele;
        float value;
    };
    const std::vector<Row> rows = {
        {"", 5.0f},
        {"; ALLELE: GREATEST:1", 5.0f},
        {"; ALLELE: greatest : 2", 4.0f},
        {"; ALLELE: 0", 4.0f},
        {"; ALLELE: 1", 5.0f},
        {"; ALLELE: 7", 5.0f},
    };
    const std::string populations =
        "POPULATION = 1\nSIZE = 1000\nGENE_N = 1; allele_values = 1\nend pop\n"
        "POPULATION = 2\nSIZE = 1000\nGENE_S = 1; allele_values = 4, 5\nend pop\n";
    for (const Row& row : rows) {
        Processor3D& p = oneCell(populations,
                                 "HGT = LOCATION: (1); ACCEPTOR: 1; DONOR: 2; "
                                 "GENE_TYPE: S; SUB_NUM: 1; P_SIZE: 100" +
                                     row.allele + "\n");
        Environment& cell = p.getLattice().getCell(0, 0, 0);
        ASSERT_EQ(cell.populationCount(), 3u) << row.allele;
        EXPECT_EQ(gene(cell.population(2), 1, 0).getAlleleValues(), (std::vector<float>{row.value}))
            << row.allele;
        EXPECT_DOUBLE_EQ(cell.population(0).currentSize(), 900.0) << row.allele;
    }

    // Refused commands change nothing and write no event.
    struct Refusal {
        std::string command, message;
    };
    const std::vector<Refusal> refusals = {
        {"HGT = LOCATION: (1); ACCEPTOR: 3; DONOR: 1", "No population with such number: 3\n"},
        {"HGT = LOCATION: (1); ACCEPTOR: 1; DONOR: -1", "No population with such number: -1\n"},
        {"GENE_LOSS = LOCATION: (1); POP: 0", "No population with such number: 0\n"},
        {"HGT = LOCATION: (1); ACCEPTOR: 1; DONOR: 2; P_SIZE: -5",
         "Warning! HORIZONTAL_TRANSFER: P_SIZE must not be negative (-5 was given) (command "
         "skipped)\n"},
        {"HGT = LOCATION: (1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: S; SUB_NUM: 0",
         "Warning! HORIZONTAL_TRANSFER: gene numbers count from 1, 0 was given (command "
         "skipped)\n"},
        {"MUTATION = LOCATION: (1); POP: 1; GENE_TYPE: N; TO: 2; COUNT: 0.1",
         "Warning! MUTATION: SUB_NUM must name a gene, counted from 1 (command skipped)\n"},
        {"MUTATION = LOCATION: (1,1); POP: 1",
         "Wrong dimension of cell!\n"
         "Warning! MUTATION: the cell \"(1,1)\" was not "
         "understood (command skipped)\n"},
        {"ADD_PHAGE = LOCATION: (1); P_SIZE: 100; TYPE: 0; VIRULENCE: 1",
         "Warning! ADD_PHAGE: TYPE must give the virulence type, from 1 to 32 (command "
         "skipped)\n"},
    };
    for (const Refusal& refusal : refusals) {
        Processor3D& p = oneCell(populations, refusal.command + "\n");
        EXPECT_EQ(readFile("log.txt"), refusal.message) << refusal.command;
        EXPECT_EQ(readFile("events.txt"), "") << refusal.command;
        EXPECT_EQ(p.getLattice().getCell(0, 0, 0).populationCount(), 2u) << refusal.command;
    }
}

TEST_F(GeneticOperationsTest, TransferBelowTenAndOutsideTheObservedBox) {
    const std::string populations =
        "POPULATION = 1\nSIZE = 1000\nGENE_N = 1; allele_values = 1\nend pop\n"
        "POPULATION = 2\nSIZE = 1000\nGENE_S = 1; allele_values = 4\nend pop\n";
    // Fewer than 10 organisms found nothing, and the acceptor keeps them.
    Processor3D& low = oneCell(populations,
                               "HGT = LOCATION: (1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: S; "
                               "SUB_NUM: 1; P_SIZE: 9.5\n");
    EXPECT_EQ(low.getLattice().getCell(0, 0, 0).populationCount(), 2u);
    EXPECT_DOUBLE_EQ(low.getLattice().getCell(0, 0, 0).population(0).currentSize(), 1000.0);
    EXPECT_EQ(readFile("events.txt"),
              "Iter 1:\tCell: (1,1,1); HGT: Population was not added (appended as a "
              "subpopulation)\n");

    // Outside the observed box the registry populations take part; the new kind
    // is registered and every observed cell gets an empty population of it.
    Processor3D& p = oneCell(populations);
    p.observedBox = {0, 0, 0, 0, 1, 1};
    GeneticOperations::horizontalTransferCommand(
        p, " LOCATION: (1); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: S; SUB_NUM: 1; P_SIZE: 50");
    EXPECT_EQ(p.getPopulationRegistry().populationCount(), 3u);
    EXPECT_DOUBLE_EQ(p.getPopulationRegistry().population(2).currentSize(), 50.0);
    EXPECT_EQ(p.getLattice().getCell(0, 0, 0).populationCount(), 2u);
    ASSERT_EQ(p.getHistory().events().size(), 1u);
    EXPECT_EQ(p.getHistory().events()[0],
              "Iter 1:\tCell: (1,1,1); HGT: Population with transfered genes (NS utilization - 0 "
              "genes, SS utilization - 1 genes, SS synthesis - 0 genes) was added.");
}

TEST_F(GeneticOperationsTest, RandomTransferAndLossSplitOffAThousandth) {
    // A (N1, S1) and B (N2), 900000 organisms each: whichever is the acceptor,
    // the donor's single N gene (part size 1, start 0) makes a new kind of
    // 900000 * 0.001 = 900 organisms, taken from the acceptor.
    Processor3D& p = oneCell(
        "POPULATION = 1\nSIZE = 900000\nGENE_N = 1; allele_values = 1\n"
        "GENE_S = 1; allele_values = 4\nend pop\n"
        "POPULATION = 2\nSIZE = 900000\nGENE_N = 2; allele_values = 2\nend pop\n");
    p.hgtNsProbability = 1.0f;
    Environment& cell = p.getLattice().getCell(0, 0, 0);
    GeneticOperations::stochasticTransfer(p, cell);
    ASSERT_EQ(cell.populationCount(), 3u);
    EXPECT_DOUBLE_EQ(cell.population(2).currentSize(), 900.0);
    EXPECT_DOUBLE_EQ(cell.population(0).currentSize() + cell.population(1).currentSize(),
                     1800000.0 - 900.0);
    EXPECT_EQ(cell.population(2).getGenomeConst().getCode().n, 3u);
    ASSERT_EQ(p.getHistory().events().size(), 1u);
    EXPECT_EQ(p.getHistory().events()[0],
              "Iter 1:\tCell: (1,1,1); SHGT: Population with transfered genes (NS utilization - "
              "1 genes, SS utilization - 0 genes, SS synthesis - 0 genes) was added.");

    // Loss with the default beta settings (mean 0 for N genes, which once made
    // the draw loop forever): population 1 of (N1, N2, S1) loses the first N gene.
    Processor3D& q = oneCell(
        "POPULATION = 1\nSIZE = 900000\nGENE_N = 1; allele_values = 1\n"
        "GENE_N = 2; allele_values = 2\nGENE_S = 1; allele_values = 4\nend pop\n");
    q.glNsProbability = 1.0f;
    Environment& lossCell = q.getLattice().getCell(0, 0, 0);
    {
        CaptureStream err(std::cerr);
        GeneticOperations::stochasticGeneLoss(q, lossCell);
        EXPECT_EQ(err.text(),
                  "Deleting gene: type = 0, num = 1\n"
                  "Iter 1:\tCell: (1,1,1); SGL: Population with deleted genes (NS utilization - 1 "
                  "genes, SS utilization - 0 genes, SS synthesis - 0 genes) was added.\n");
    }
    ASSERT_EQ(lossCell.populationCount(), 2u);
    EXPECT_DOUBLE_EQ(lossCell.population(0).currentSize(), 899100.0);
    EXPECT_DOUBLE_EQ(recordTotal(lossCell.population(0)), 899100.0);
    EXPECT_DOUBLE_EQ(lossCell.population(1).currentSize(), 900.0);
    EXPECT_EQ(lossCell.population(1).getGenomeConst().getCode().n, 2u);
}

TEST_F(GeneticOperationsTest, RandomEventsThatAddNothing) {
    const std::string prefix = "Iter 1:\tCell: (1,1,1); ";
    // One population is acceptor and donor: its own genes add nothing, so only
    // the "not added" event is written and the size stays.
    Processor3D& p = oneCell(
        "POPULATION = 1\nSIZE = 900000\nGENE_N = 1; allele_values = 1\n"
        "GENE_N = 2; allele_values = 2\nend pop\n");
    p.hgtNsProbability = 1.0f;
    Environment& cell = p.getLattice().getCell(0, 0, 0);
    GeneticOperations::stochasticTransfer(p, cell);
    EXPECT_EQ(cell.populationCount(), 1u);
    EXPECT_DOUBLE_EQ(cell.population(0).currentSize(), 900000.0);
    // No class drawn: the loss deletes nothing.
    GeneticOperations::stochasticGeneLoss(p, cell);
    EXPECT_EQ(cell.populationCount(), 1u);
    EXPECT_DOUBLE_EQ(cell.population(0).currentSize(), 900000.0);
    EXPECT_EQ(p.getHistory().events(),
              (std::vector<std::string>{
                  prefix + "SHGT: Population was not added (appended as a subpopulation)",
                  prefix + "SGL: Population was not added"}));

    // 9000 organisms: a thousandth is below 10.
    Processor3D& small = oneCell(
        "POPULATION = 1\nSIZE = 9000\nGENE_N = 1; allele_values = 1\n"
        "end pop\n");
    small.hgtNsProbability = small.glNsProbability = 1.0f;
    Environment& smallCell = small.getLattice().getCell(0, 0, 0);
    GeneticOperations::stochasticTransfer(small, smallCell);
    GeneticOperations::stochasticGeneLoss(small, smallCell);
    EXPECT_EQ(small.getHistory().events(),
              (std::vector<std::string>{prefix + "SHGT: Low size (nothing appended)",
                                        prefix + "SGL: Population was not added"}));
    EXPECT_DOUBLE_EQ(smallCell.population(0).currentSize(), 9000.0);

    // A class probability far below the generator's resolution: 1 / q does
    // not fit an integer; no class is drawn, so nothing is transferred.
    Processor3D& tiny = oneCell(
        "POPULATION = 1\nSIZE = 900000\nGENE_N = 1; allele_values = 1\n"
        "end pop\n");
    tiny.hgtNsProbability = 1e-30f;
    GeneticOperations::stochasticTransfer(tiny, tiny.getLattice().getCell(0, 0, 0));
    EXPECT_TRUE(tiny.getHistory().events().empty());
}

TEST_F(GeneticOperationsTest, RandomMutation) {
    // One gene of each class with one allele: whatever class is drawn, gene 0
    // of it mutates from its only allele; the share is 100000 * 10 / 1e8 = 1%.
    Processor3D& p = oneCell(
        "POPULATION = 1\nSIZE = 1e8\nGENE_N = 1; allele_values = 3\n"
        "GENE_S = 1; allele_values = 3\nGENE_P = 1; allele_values = 3\nend pop\n");
    Environment& cell = p.getLattice().getCell(0, 0, 0);
    GeneticOperations::stochasticMutation(p, cell);
    ASSERT_EQ(p.getHistory().events().size(), 1u);
    const std::string event = p.getHistory().events()[0];
    const std::string start = "Iter 1:\tCell: (1,1,1); Mutation: gene 0 (type ";
    ASSERT_EQ(event.compare(0, start.size(), start), 0) << event;
    const std::string end = " position were transfered 1%";
    ASSERT_GT(event.size(), end.size());
    EXPECT_EQ(event.substr(event.size() - end.size()), end) << event;
    const unsigned type = unsigned(event[start.size()] - '0');
    std::istringstream rest(event.substr(event.find(") from ") + 7));
    float from = 0.0f, to = 0.0f;
    std::string word;
    rest >> from >> word >> to;
    EXPECT_EQ(from, 3.0f);
    EXPECT_GE(to, 0.05f);
    EXPECT_LE(to, 100.0f);
    const Gene& mutated = gene(cell.population(0), type, 0);
    float share = 0.0f;
    for (std::size_t k = 0; k < mutated.allelesNumber(); ++k)
        if (std::fabs(mutated.alleleValues()[k] - to) <= 0.01f)
            share += mutated.alleleConcentrations()[k];
    // The new allele holds 0.01 / 1.01 (all of it when it joined the old one).
    EXPECT_NEAR(share, mutated.allelesNumber() == 2 ? 0.01 / 1.01 : 1.0, 1e-4) << event;

    // A population below 10 organisms mutates nothing and writes no event; a
    // cell without populations, or a population without genes of the drawn
    // class, is reported.
    Processor3D& small = oneCell(
        "POPULATION = 1\nSIZE = 5\nGENE_N = 1; allele_values = 3\n"
        "GENE_S = 1; allele_values = 3\nGENE_P = 1; allele_values = 3\n"
        "end pop\n");
    GeneticOperations::stochasticMutation(small, small.getLattice().getCell(0, 0, 0));
    EXPECT_TRUE(small.getHistory().events().empty());
    EXPECT_EQ(gene(small.getLattice().getCell(0, 0, 0).population(0), 0, 0).allelesNumber(), 1u);

    Processor3D& empty = oneCell("");
    {
        CaptureStream err(std::cerr);
        GeneticOperations::stochasticMutation(empty, empty.getLattice().getCell(0, 0, 0));
        GeneticOperations::stochasticTransfer(empty, empty.getLattice().getCell(0, 0, 0));
        GeneticOperations::stochasticGeneLoss(empty, empty.getLattice().getCell(0, 0, 0));
        EXPECT_EQ(err.text(),
                  "Warning! Cell: (1,1,1); random mutation skipped: the cell holds no "
                  "population\n"
                  "Warning! Cell: (1,1,1); random gene transfer skipped: the cell holds no "
                  "population\n"
                  "Warning! Cell: (1,1,1); random gene loss skipped: the cell holds no "
                  "population\n");
    }
    Processor3D& geneless = oneCell("POPULATION = 1\nSIZE = 1e8\nend pop\n");
    CaptureStream err(std::cerr);
    GeneticOperations::stochasticMutation(geneless, geneless.getLattice().getCell(0, 0, 0));
    const std::string expected =
        "Warning! Cell: (1,1,1); random mutation skipped: population 1 has no gene of type ";
    EXPECT_EQ(err.text().substr(0, expected.size()), expected);
    EXPECT_TRUE(geneless.getHistory().events().empty());
}

// Default beta settings: the runs finish in both population models, with every
// probability 1 (the random events are logged) and with no transfer and
// probabilities far below the generator's resolution (nothing happens, and
// nothing divides by zero or overflows).
TEST_F(GeneticOperationsTest, StochasticRunsFinish) {
    struct Row {
        const char* name;
        std::string probabilities;
        bool events;
    };
    const std::vector<Row> rows = {
        {"every probability 1",
         "MUT_PROBABILITY = 1\nHGT_PROBABILITY = 1\nGENE_LOSS_PROBABILITY = 1\n"
         "HGT_NS_PROB = 1\nHGT_SS_PROB = 1\nHGT_SP_PROB = 1\n"
         "GL_NS_PROB = 1\nGL_SS_PROB = 1\nGL_SP_PROB = 1\n",
         true},
        {"no transfer, tiny probabilities",
         "MUT_PROBABILITY = 1e-30\nGENE_LOSS_PROBABILITY = 1e-30\n", false},
    };
    for (const Row& row : rows) {
        writeFile("s.txt",
                  "declare\nDIMENSION = 2D: 2x2\nNONSPECIFIC = 2\nSPECIFIC = 2\nVOLUME = 4\n"
                  "SUBSTRATES_NS = 0.5, 0.5\nSUBSTRATES_SS = 0.1, 0.1\n" +
                      row.probabilities +
                      "POPULATION = 1\nSIZE = 4e8\nGENE_N = 1; allele_values = 1, 2\n"
                      "GENE_S = 2; allele_values = 6\nGENE_P = 1; allele_values = 6\nend pop\n"
                      "POPULATION = 2\nSIZE = 4e8\nGENE_N = 1; allele_values = 3\n"
                      "GENE_N = 2; allele_values = 3\nGENE_S = 1; allele_values = 4, 5\n"
                      "GENE_P = 2; allele_values = 6\nend pop\n"
                      "PHAGE = 3\nSIZE = 4e10\nGENE_V = 1; allele_values = 2\nend phage\n"
                      "end declare\nS_ITERATE = 10\n");
        for (const char* model : {"1", "2"}) {
            const std::string name = std::string(row.name) + ", model " + model;
            auto run = testsupport::runMicroevo(dir.path(), std::string("s.txt ") + model);
            EXPECT_EQ(run.exitCode, 0) << name << run.err;
            EXPECT_NE(run.out.find("Time elapsed: "), std::string::npos) << name;
            const std::string log = readFile("log.txt");
            EXPECT_EQ(log.find("SGL: ") != std::string::npos, row.events) << name;
            EXPECT_EQ(log.find("SHGT: ") != std::string::npos, row.events) << name;
        }
    }
}
