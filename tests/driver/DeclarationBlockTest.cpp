// The declaration block and its population, phage and substrate blocks, run
// through the processor on small scripts.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "driver/Processor3D.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/SubstratesSet.h"
#include "driver/Settings.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"

using testsupport::CaptureStream;
using testsupport::readFile;
using testsupport::ScopedWorkDir;
using testsupport::SettingsGuard;

namespace {

// Passes the script text to the shared test helper and returns the processor it ran by reference.
// Every test below reads parser state, lattice cells and registries through that reference once
// the script has been read.
Processor3D& run(const std::string& script) { return testsupport::runScriptText(script); }

const std::string kSubstrates =
    "NONSPECIFIC = 2\nSPECIFIC = 1\nVOLUME = 1\nSUBSTRATES_NS = 0.5, 0.25\nSUBSTRATES_SS = 0.1\n";

// Collects the size of one population, by zero-based index, from every cell, with x outermost,
// then y, then z. On the 1D lattices used below, positions 0, 1 and 2 of the vector are script
// cells (1,1,1), (2,1,1) and (3,1,1).
std::vector<double> cellSizes(Processor3D& processor, std::size_t population) {
    std::vector<double> sizes;
    Lattice3D& lattice = processor.getLattice();
    for (std::uint64_t i = 0; i < lattice.sizeX(); ++i)
        for (std::uint64_t j = 0; j < lattice.sizeY(); ++j)
            for (std::uint64_t k = 0; k < lattice.sizeZ(); ++k)
                sizes.push_back(lattice.getCell(i, j, k).population(population).getSize());
    return sizes;
}

}  // namespace

class DeclarationBlockTest : public ::testing::Test {
protected:
    ScopedWorkDir dir;
    SettingsGuard settings;
};

// Seven lines set the five keys in an unusual order, and SUBSTRATES_NS appears twice. The
// concentrations checked are those of the later list, read against the count of three.
TEST_F(DeclarationBlockTest, SubstrateSetIsBuiltWhenTheLastOfFiveArrives) {
    // Any order: the set exists once all five are there, with generated names.
    Processor3D& p = run(
        "declare\nSUBSTRATES_NS = 1\nVOLUME = 2\nNONSPECIFIC = 3\nSUBSTRATES_NS = 1, 2\n"
        "SPECIFIC = 1\nSUBSTRATES_SS = 4\nend declare\n");
    // 31 is binary 11111: one flag for each of the five keys, so the set is complete.
    EXPECT_EQ(p.declarationFlags, 31);
    const SubstratesSet& set = p.getSubstrates();
    ASSERT_EQ(set.getNonspecificCount(), 3);
    EXPECT_EQ(set.getNonspecificNames(), (std::vector<std::string>{"N0", "N1", "N2"}));
    // Two concentrations were given for three substrates, so the third is filled with zero.
    EXPECT_EQ(testsupport::floats(set.getNonspecificConcentrations()),
              (std::vector<float>{1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(set.getSpecificNames(), (std::vector<std::string>{"S0"}));
    EXPECT_FLOAT_EQ(set.getVolume(), 2.0f);
    EXPECT_EQ(p.nsDistributions, (std::vector<std::string>(3, "HOMOGENEOUS")));
    // A list longer than its count is refused and changes nothing.
    Processor3D& q = run("declare\nNONSPECIFIC = 1\nSUBSTRATES_NS = 1, 2\nend declare\n");
    // Only one flag, 1, is set, by NONSPECIFIC. The refused list leaves the concentrations as a
    // single zero, sized by the count.
    EXPECT_EQ(q.declarationFlags, 1);
    EXPECT_EQ(q.nsConcentrations, (std::vector<float>{0.0f}));
    EXPECT_EQ(readFile("log.txt"),
              "Error at line 2: SUBSTRATES_NS lists 2 values for 1 substrates (instruction "
              "ignored): \"SUBSTRATES_NS = 1, 2\"\n");
}

// The SUBSTRATES block sets the counts through its NSUB and SSUB entries, two and one, and sets
// each substrate's own keys. The set also needs VOLUME, so the same block is run once with VOLUME
// before it and once after it.
TEST_F(DeclarationBlockTest, SubstratesBlockNamesAndTheVolumeThatCompletesTheSet) {
    const std::string block =
        "SUBSTRATES\nNSUB\nSUB_NAME = glucose\nCONCENTRATION = 5\nINFLOW_NS = 2\nEND NSUB\n"
        "NSUB\nCONCENTRATION = 1\nDISTRIBUTION = grad: (1, 0, 0)\nEND NSUB\n"
        "SSUB\nSUB_NAME = signal\nEND SSUB\nend substrates\n";
    // VOLUME comes first, so the end of the block completes the set. Named substrates keep their
    // SUB_NAME, and the unnamed second NSUB gets N2.
    Processor3D& before = run("declare\nVOLUME = 1\n" + block + "end declare\n");
    EXPECT_EQ(before.getSubstrates().getNonspecificNames(),
              (std::vector<std::string>{"glucose", "N2"}));
    EXPECT_EQ(before.getSubstrates().getSpecificNames(), (std::vector<std::string>{"signal"}));
    EXPECT_EQ(before.nsConcentrations, (std::vector<float>{5.0f, 1.0f}));
    EXPECT_EQ(before.nsInflow, (std::vector<float>{2.0f, 0.0f}));
    // The DISTRIBUTION text is stored upper-cased. The NSUB without one is HOMOGENEOUS, and its
    // missing INFLOW_NS reads 0.
    EXPECT_EQ(before.nsDistributions, (std::vector<std::string>{"HOMOGENEOUS", "GRAD: (1, 0, 0)"}));

    // With VOLUME last, the set is completed only at VOLUME and takes the generated names N0 and
    // N1. The block's glucose and its N2 are not kept.
    Processor3D& after = run("declare\n" + block + "VOLUME = 1\nend declare\n");
    EXPECT_EQ(after.getSubstrates().getNonspecificNames(), (std::vector<std::string>{"N0", "N1"}));
}

// Each row gives the text after "DIMENSION = " and the dimensionality, sizes, standard output and
// log it should leave. A refused value ("10", or four sizes) keeps the default of 3 dimensions at
// 1x1x1 and logs one line. A bare "4x2" sets the sizes 4, 2, 1 but keeps dimensionality 3 and
// prints and logs nothing. "3D:2x3x4" shows the prefix needs no space after it.
TEST_F(DeclarationBlockTest, Dimensions) {
    struct Row {
        std::string value;
        int dimensionality, x, y, z;
        std::string out, log;
    };
    const std::vector<Row> rows = {
        {"2D: 10x5", 2, 10, 5, 1, "2D version is loading...\n", ""},
        {"1D: 50", 1, 50, 1, 1, "1D version is loading...\n", ""},
        {"3D:2x3x4", 3, 2, 3, 4, "3D version is loading...\n", ""},
        {"10", 3, 1, 1, 1, "", "Bad dimension instruction!\n"},
        {"2x2x2x2", 3, 1, 1, 1, "", "Bad dimension instruction!\n"},
        {"4x2", 3, 4, 2, 1, "", ""},
    };
    for (const Row& row : rows) {
        // A new capture for each row, so the loading text is compared row by row.
        CaptureStream out(std::cout);
        // The script ends after the DIMENSION line with no end declare, so the state read is what
        // that one line set.
        Processor3D& p = run("declare\nDIMENSION = " + row.value + "\n");
        EXPECT_EQ(p.dimensionality, row.dimensionality) << row.value;
        EXPECT_EQ(std::vector<int>({p.sizeX, p.sizeY, p.sizeZ}),
                  std::vector<int>({row.x, row.y, row.z}))
            << row.value;
        EXPECT_EQ(out.text(), row.out) << row.value;
        EXPECT_EQ(readFile("log.txt"), row.log) << row.value;
    }
}

TEST_F(DeclarationBlockTest, ParametersSynonymsAndRefusedValues) {
    Processor3D& p = run(
        "declare\nINFLOW_NS = 1, 2\nSIS_ACT = 3\nHGT_PROBABILITY = 0.5\nHOR_PROBABILITY = 0.1\n"
        "DIFR = 0.25\nANTIVISCOSITY = 0\nMUT_PROBABILITY = 1.5\nFLOW = (0.1, 0.2)\n"
        "GL_SS_PROB = 0.3\nMUTATION_DENSITY = 7\n// VOLUME = 5\nend declare\n");
    // INFLOW_NS given before any NONSPECIFIC count is dropped and, unlike the refusals below,
    // writes nothing to the log.
    EXPECT_TRUE(p.nsInflow.empty());
    EXPECT_EQ(Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM, 3);
    // HGT_PROBABILITY and HOR_PROBABILITY set the same value, so the later line, 0.1, wins.
    EXPECT_FLOAT_EQ(p.hgtProbability, 0.1f);
    EXPECT_DOUBLE_EQ(p.diffusionRate, 0.25);
    // ANTIVISCOSITY = 0 is refused and the value stays 1; MUT_PROBABILITY = 1.5 is refused in the
    // same way and leaves 0.
    EXPECT_EQ(p.antiviscosity, 1u);
    EXPECT_FLOAT_EQ(p.mutationProbability, 0.0f);
    // FLOW with two components leaves the third one at 0.
    EXPECT_EQ(p.flowVector, (std::array<float, 3>{0.1f, 0.2f, 0.0f}));
    EXPECT_FLOAT_EQ(p.glSsProbability, 0.3f);
    EXPECT_DOUBLE_EQ(Settings::MUT_DENSITY, 7.0);
    // The commented-out VOLUME = 5 line is skipped, so the volume is still 0.
    EXPECT_FLOAT_EQ(p.volume, 0.0f);
    EXPECT_EQ(readFile("log.txt"),
              "Error at line 6: ANTIVISCOSITY must be at least 1 (instruction ignored): "
              "\"ANTIVISCOSITY = 0\"\n"
              "Error at line 7: MUT_PROBABILITY must lie in [0, 1] (instruction ignored): "
              "\"MUT_PROBABILITY = 1.5\"\n");
}

TEST_F(DeclarationBlockTest, PopulationNumbersAndTheSubstrateSetCheck) {
    Processor3D& p = run("declare\nPOPULATION = 1\nSIZE = 100\nend pop\n" + kSubstrates +
                         "POPULATION = 2\nend pop\nPOPULATION = 1\nend pop\nend declare\n");
    EXPECT_EQ(p.getPopulationRegistry().populationCount(), 1u);
    EXPECT_EQ(readFile("log.txt"),
              "Can't initialize population while Substrates Set is undefined.\n"
              "Wrong number of a population at line: 9\n");
}

// One population of SIZE 1000 is declared before a 10x10 lattice. SIZE is divided among the cells,
// 1000 over 100 giving 10 each. K_FLOW = 1.5 is outside its range; it is logged but still set. The
// capture takes the "2D version is loading..." line.
TEST_F(DeclarationBlockTest, PopulationBlockDefaultsAndKeys) {
    CaptureStream out(std::cout);
    // K_DEATH is declared for the lattice: each cell's population dies at the
    // declared rate times the number of cells, whether DIMENSION comes first or not.
    Processor3D& p = run("declare\n" + kSubstrates +
                         "POPULATION = 1\nSIZE = 1000\nK_DEATH = 0.1\nK_FLOW = 1.5\n"
                         "MOTILITY = 0.25\nINCREASER = liebig\nCPROD = 2e6\nend pop\n"
                         "DIMENSION = 2D: 10x10\nend declare\n");
    ASSERT_EQ(p.getPopulationRegistry().populationCount(), 1u);
    EXPECT_EQ(p.populationNames, (std::vector<std::string>{"P1"}));
    EXPECT_EQ(p.populationDistributions, (std::vector<std::string>{"HOMOGENEOUS"}));
    // Cell (3,4,0) is one of 100 cells alike under a homogeneous distribution.
    PolymorphPopulation& cell = p.getLattice().getCell(3, 4, 0).population(0);
    EXPECT_DOUBLE_EQ(cell.getSize(), 10.0);  // 1000 over 100 cells
    EXPECT_FLOAT_EQ(cell.getDeathRate(), 0.1f * 100);
    EXPECT_FLOAT_EQ(cell.getFlowRate(), 1.5f);
    EXPECT_DOUBLE_EQ(cell.getMotility(), 0.25);
    // The INCREASER value is stored upper-cased.
    EXPECT_EQ(cell.getIncreaserName(), "LIEBIG");
    EXPECT_DOUBLE_EQ(cell.getProductionCoefficient(), 2e6);
    // No key sets this capacity, so it holds its default, 5e7.
    EXPECT_DOUBLE_EQ(cell.getNonspecificCapacity(), 5e7);
    EXPECT_EQ(readFile("log.txt"), "K_FLOW should lie in [0.0, 1.0]\n");
}

// A lattice of three cells in x. Each population has its own gene line, or none, so no two share a
// gene set; the refused-genotype test below shows a repeated one is not added. Population 1 places
// its sizes cell by cell, and its SIZE of 300 plays no part.
TEST_F(DeclarationBlockTest, DistributionsPerCell) {
    Processor3D& p = run("declare\nDIMENSION = 1D: 3\n" + kSubstrates +
                         "POPULATION = 1\nSIZE = 300\n(*,1,1) = 5\n(2,1,1) = 7\nend pop\n"
                         "POPULATION = 2\nSIZE = 90\nGENE_N = 1; allele_values = 1\n"
                         "DISTRIBUTION = GRAD: 0.5\nend pop\n"
                         "POPULATION = 3\nSIZE = 60\nGENE_N = 2; allele_values = 1\nend pop\n"
                         "POPULATION = 4\nSIZE = 60\nGENE_S = 1; allele_values = 1\n"
                         "DISTRIBUTION = GRAD: (1, 0)\nend pop\n"
                         "POPULATION = 5\nSIZE = 80\nGENE_P = 1; allele_values = 1\n"
                         "DISTRIBUTION = GRAD: -0.75\nend pop\n"
                         "end declare\n");
    // User-defined entries are kept as text after "user_defined:", joined by ";".
    EXPECT_EQ(p.populationDistributions[0], "user_defined:(*,1,1) = 5;(2,1,1) = 7");
    // Coordinates are one-based and are applied in order: (*,1,1) = 5 sets every cell, then
    // (2,1,1) = 7 overwrites the second.
    EXPECT_EQ(cellSizes(p, 0), (std::vector<double>{5, 7, 5}));
    // (i * 0.5 + 1) * 90 for i = 0, 1, 2.
    EXPECT_EQ(cellSizes(p, 1), (std::vector<double>{90, 135, 180}));
    // With no DISTRIBUTION, SIZE 60 is shared out, 60 over 3 cells giving 20 each. The gradients
    // instead start from the whole SIZE in the first cell, 90 and 80.
    EXPECT_EQ(cellSizes(p, 2), (std::vector<double>{20, 20, 20}));
    // A gradient that cannot be read acts as a homogeneous distribution.
    EXPECT_EQ(cellSizes(p, 3), (std::vector<double>{20, 20, 20}));
    // The log holds one line, for population 4's two-component gradient on a 1D lattice; the other
    // distributions log nothing.
    EXPECT_EQ(readFile("log.txt"), "Wrong dimension of gradient!\n");
    // A descending gradient holds nothing where it would fall below zero:
    // (i * -0.75 + 1) * 80 = 80, 20, -40.
    EXPECT_EQ(cellSizes(p, 4), (std::vector<double>{80, 20, 0}));
}

TEST_F(DeclarationBlockTest, GeneLines) {
    Processor3D& p = run(
        "declare\n" + kSubstrates +
        "POPULATION = 1\n"
        "GENE_N = 1; allele_values = 0.5, 0.1; allele_concentrations = 0.3, 0.7\n"
        "GENE_S = 1; allele_values = 2, 1; colour = red; allele_concentrations = 1, 0\n"
        "GENE_N = 2; allele_values = 3, 1, 2\n"
        "GENE_P = 2; allele_values = 1\n"
        "GENE_I = 0; allele_values = 1\n"
        "GENE_CH = 1; allele_values = 1, 2; allele_concentrations = 1\n"
        "end pop\nend declare\n");
    // geneCount and geneAt take a zero-based gene kind first. Here kind 0 holds the two GENE_N
    // lines and kind 1 the GENE_S line.
    const PopulationGenome& genome = p.getPopulationRegistry().population(0).getGenomeConst();
    ASSERT_EQ(genome.geneCount(0), 2u);
    const Gene& n1 = genome.geneAt(0, 0);
    EXPECT_EQ(n1.getLabel(), "N0");
    // Alleles are sorted by value and their concentrations move with them: 0.5/0.3 and 0.1/0.7
    // become 0.1/0.7 and 0.5/0.3. Gene number 1 of kind N takes the first substrate's generated
    // name, N0.
    EXPECT_EQ(n1.getAlleleValues(), (std::vector<float>{0.1f, 0.5f}));
    EXPECT_EQ(n1.getAlleleConcentrations(), (std::vector<float>{0.7f, 0.3f}));
    // Values without concentrations share equally.
    EXPECT_EQ(genome.geneAt(0, 1).getAlleleValues(), (std::vector<float>{1, 2, 3}));
    EXPECT_FLOAT_EQ(genome.geneAt(0, 1).getAlleleConcentrations()[0], 1.0f / 3);
    ASSERT_EQ(genome.geneCount(1), 1u);
    EXPECT_EQ(genome.geneAt(1, 0).getAlleleValues(), (std::vector<float>{1, 2}));
    // Kinds 2, 3 and 5 hold no gene, because each of the remaining gene lines was refused.
    EXPECT_EQ(genome.geneCount(2), 0u);
    EXPECT_EQ(genome.geneCount(3), 0u);
    EXPECT_EQ(genome.geneCount(5), 0u);
    // Gene numbers count substrates from 1, so GENE_I = 0 names none; GENE_P = 2 names none with
    // only one specific substrate declared.
    EXPECT_EQ(readFile("log.txt"),
              "Wrong alleles distribution description. Break.\n"
              "Error at line 10: gene number 2 names no substrate (gene not added): \"GENE_P = 2; "
              "allele_values = 1\"\n"
              "Error at line 11: gene number 0 names no substrate (gene not added): \"GENE_I = 0; "
              "allele_values = 1\"\n"
              "Error at line 12: the gene has 2 allele values but 1 concentrations (gene not "
              "added): \"GENE_CH = 1; allele_values = 1, 2; allele_concentrations = 1\"\n");
}

TEST_F(DeclarationBlockTest, PhagesCountInTheNumbersAndKeepTheLineAfterTheirBlock) {
    Processor3D& p = run("declare\n" + kSubstrates +
                         "PHAGE = 1\nSIZE = 5\nGENE_V = 1; allele_values = 2\nend phage\n"
                         "PHAGE = 1\nSIZE = 10\nGENE_V = 1; allele_values = 2\nend phage\n"
                         "POPULATION = 2\nPOP_NAME = host\nSIZE = 50\nend pop\n"
                         "PHAGE = 3\nSIZE = 40\nend phage\n"
                         "PHAGE = 3\nSIZE = 5\nend phage\nend declare\n");
    // Of four phage blocks, one is registered, and its generated name carries the (PHAGE) suffix.
    EXPECT_EQ(p.getPopulationRegistry().getPhages().size(), 1u);
    EXPECT_EQ(p.phageNames, (std::vector<std::string>{"P1(PHAGE)"}));
    EXPECT_EQ(p.populationNames, (std::vector<std::string>{"host"}));
    // The phage is placed in the cell by its distribution.
    ASSERT_EQ(p.getLattice().getCell(0, 0, 0).getPhages().size(), 1u);
    // No DIMENSION is given, so the lattice is the 1x1x1 default and its one cell holds the whole
    // SIZE of 10.
    EXPECT_DOUBLE_EQ(p.getLattice().getCell(0, 0, 0).getPhages()[0]->getSize(), 10.0);
    // A phage below 10 is left out silently, also when it lacks its gene.
    EXPECT_EQ(readFile("log.txt"),
              "Error at line 20: a phage needs a GENE_V line (phage not added): \"end phage\"\n");
}

// The second block repeats the first's gene with another allele value and is refused, and its
// POP_NAME goes with it. The third block has a different gene and the same number 2; it is
// registered under the default name P2.
TEST_F(DeclarationBlockTest, ARefusedGenotypeTakesNoNameOrDistribution) {
    Processor3D& p = run("declare\n" + kSubstrates +
                         "POPULATION = 1\nPOP_NAME = first\nGENE_N = 1; allele_values = 1\nend pop\n"
                         "POPULATION = 2\nPOP_NAME = twin\nGENE_N = 1; allele_values = 2\nend pop\n"
                         "POPULATION = 2\nGENE_N = 2; allele_values = 1\nend pop\nend declare\n");
    EXPECT_EQ(p.getPopulationRegistry().populationCount(), 2u);
    EXPECT_EQ(p.populationNames, (std::vector<std::string>{"first", "P2"}));
}

// Each row runs a script of one or two lines and reads one value through a plain function pointer;
// captureless lambdas convert to it. Lower-case rows show keys match regardless of case. Inflow
// and concentration rows set a count first, since a list given before its count is dropped. The
// DIM row packs two numbers into one: 2 * 10 + sizeY 2 = 22.
TEST_F(DeclarationBlockTest, EveryKeyAndSynonymSetsItsParameter) {
    using Get = double (*)(Processor3D&);
    struct Row {
        std::string lines;
        Get get;
        double expected;
    };
    // Values exact in single precision, different in every row.
    const std::vector<Row> rows = {
        {"VOLUME = 2", [](Processor3D& p) { return double(p.volume); }, 2},
        {"ENV_VOLUME = 3", [](Processor3D& p) { return double(p.volume); }, 3},
        {"environment_volume = 4", [](Processor3D& p) { return double(p.volume); }, 4},
        {"DIM = 2D: 3x2", [](Processor3D& p) { return double(p.dimensionality * 10 + p.sizeY); }, 22},
        {"DIFFUSION_RATE = 0.5", [](Processor3D& p) { return p.diffusionRate; }, 0.5},
        {"DIFR = 0.25", [](Processor3D& p) { return p.diffusionRate; }, 0.25},
        {"ANTIVISCOSITY = 4", [](Processor3D& p) { return double(p.antiviscosity); }, 4},
        {"FLOW = 0.75", [](Processor3D& p) { return double(p.flowVector[0]); }, 0.75},
        {"NONSPECIFIC = 2", [](Processor3D& p) { return double(p.nsCount); }, 2},
        {"NONSPEC = 3", [](Processor3D& p) { return double(p.nsCount); }, 3},
        {"NONSPECIFIC SUBSTRATES = 4", [](Processor3D& p) { return double(p.nsCount); }, 4},
        {"SPECIFIC = 2", [](Processor3D& p) { return double(p.ssCount); }, 2},
        {"SPEC = 3", [](Processor3D& p) { return double(p.ssCount); }, 3},
        {"SPECIFIC SUBSTRATES = 4", [](Processor3D& p) { return double(p.ssCount); }, 4},
        {"NONSPEC = 1\nINFLOW_NS = 0.5", [](Processor3D& p) { return double(p.nsInflow[0]); }, 0.5},
        {"NONSPEC = 1\nCOMSUBCONCENTRATION = 1.5",
         [](Processor3D& p) { return double(p.nsInflow[0]); }, 1.5},
        {"NONSPEC = 1\nCOMMON SUBSTRATE CONCENTRATION = 2.5",
         [](Processor3D& p) { return double(p.nsInflow[0]); }, 2.5},
        {"NONSPEC = 1\nCOMSUB = 3.5", [](Processor3D& p) { return double(p.nsInflow[0]); }, 3.5},
        {"NONSPEC = 1\nSUBSTRATES_NS = 4.5",
         [](Processor3D& p) { return double(p.nsConcentrations[0]); }, 4.5},
        {"SPEC = 1\nSUBSTRATES_SS = 5.5",
         [](Processor3D& p) { return double(p.ssConcentrations[0]); }, 5.5},
        {"MUT_PROBABILITY = 0.5", [](Processor3D& p) { return double(p.mutationProbability); }, 0.5},
        {"HOR_PROBABILITY = 0.25", [](Processor3D& p) { return double(p.hgtProbability); }, 0.25},
        {"HGT_PROBABILITY = 0.125", [](Processor3D& p) { return double(p.hgtProbability); }, 0.125},
        {"GENE_LOSS_PROBABILITY = 0.75",
         [](Processor3D& p) { return double(p.geneLossProbability); }, 0.75},
        {"HOR_NS_PROBABILITY = 0.5", [](Processor3D& p) { return double(p.hgtNsProbability); }, 0.5},
        {"HGT_NS_PROBABILITY = 0.25", [](Processor3D& p) { return double(p.hgtNsProbability); }, 0.25},
        {"HGT_NS_PROB = 0.125", [](Processor3D& p) { return double(p.hgtNsProbability); }, 0.125},
        {"HOR_SS_PROBABILITY = 0.5", [](Processor3D& p) { return double(p.hgtSsProbability); }, 0.5},
        {"HGT_SS_PROBABILITY = 0.25", [](Processor3D& p) { return double(p.hgtSsProbability); }, 0.25},
        {"HGT_SS_PROB = 0.125", [](Processor3D& p) { return double(p.hgtSsProbability); }, 0.125},
        {"HOR_SP_PROBABILITY = 0.5", [](Processor3D& p) { return double(p.hgtSpProbability); }, 0.5},
        {"HGT_SP_PROBABILITY = 0.25", [](Processor3D& p) { return double(p.hgtSpProbability); }, 0.25},
        {"HGT_SP_PROB = 0.125", [](Processor3D& p) { return double(p.hgtSpProbability); }, 0.125},
        {"GENE_LOSS_NS_PROBABILITY = 0.5",
         [](Processor3D& p) { return double(p.glNsProbability); }, 0.5},
        {"GL_NS_PROB = 0.25", [](Processor3D& p) { return double(p.glNsProbability); }, 0.25},
        {"GENE_LOSS_SS_PROBABILITY = 0.5",
         [](Processor3D& p) { return double(p.glSsProbability); }, 0.5},
        {"GL_SS_PROB = 0.25", [](Processor3D& p) { return double(p.glSsProbability); }, 0.25},
        {"GENE_LOSS_SP_PROBABILITY = 0.5",
         [](Processor3D& p) { return double(p.glSpProbability); }, 0.5},
        {"gl_sp_prob = 0.25", [](Processor3D& p) { return double(p.glSpProbability); }, 0.25},
        {"MIN_P_SIZE = 11", [](Processor3D&) { return Settings::MIN_P_SIZE; }, 11},
        {"MIN_POP_SIZE = 12", [](Processor3D&) { return Settings::MIN_P_SIZE; }, 12},
        {"MIN_POPULATION_SIZE = 13", [](Processor3D&) { return Settings::MIN_P_SIZE; }, 13},
        {"MUT_DENSITY = 14", [](Processor3D&) { return Settings::MUT_DENSITY; }, 14},
        {"MUTATION_DENSITY = 15", [](Processor3D&) { return Settings::MUT_DENSITY; }, 15},
        {"PENALTY_K = 0.5", [](Processor3D&) { return double(Settings::PENALTY_K); }, 0.5},
        {"PENALTY_N = 3", [](Processor3D&) { return double(Settings::PENALTY_N); }, 3},
        {"PENALTY_MAX_LEVEL = 0.25", [](Processor3D&) { return double(Settings::PENALTY_MAX_LEVEL); }, 0.25},
        {"PENALTY_MAX_GENES = 7", [](Processor3D&) { return double(Settings::PENALTY_MAX_GENES); }, 7},
        {"BETA_MEAN_NS = 0.5", [](Processor3D&) { return double(Settings::BETA_MEAN_NS); }, 0.5},
        {"BETA_DISP_NS = 0.25", [](Processor3D&) { return double(Settings::BETA_DISP_NS); }, 0.25},
        {"BETA_MEAN_SS = 0.75", [](Processor3D&) { return double(Settings::BETA_MEAN_SS); }, 0.75},
        {"BETA_DISP_SS = 0.125", [](Processor3D&) { return double(Settings::BETA_DISP_SS); }, 0.125},
        {"BETA_MEAN_SP = 0.375", [](Processor3D&) { return double(Settings::BETA_MEAN_SP); }, 0.375},
        {"BETA_DISP_SP = 0.625", [](Processor3D&) { return double(Settings::BETA_DISP_SP); }, 0.625},
        {"SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM = 3",
         [](Processor3D&) { return double(Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM); }, 3},
        {"SIS_ACT = 4",
         [](Processor3D&) { return double(Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM); }, 4},
        {"SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM = 5",
         [](Processor3D&) { return double(Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM); }, 5},
        {"sis_inh = 6",
         [](Processor3D&) { return double(Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM); }, 6},
        {"LIEBIG_K = 2.5", [](Processor3D&) { return double(Settings::LIEBIG_K); }, 2.5},
        {"LIEBIG_C = 0.5", [](Processor3D&) { return double(Settings::LIEBIG_C); }, 0.5},
        {"TARVO_VELDIS_C1 = 1.5", [](Processor3D&) { return Settings::TARVO_VELDIS_C1; }, 1.5},
        {"TARVO_VELDIS_C2 = 2.5", [](Processor3D&) { return Settings::TARVO_VELDIS_C2; }, 2.5},
        {"TARVO_VELDIS_C3 = 3.5", [](Processor3D&) { return Settings::TARVO_VELDIS_C3; }, 3.5},
        {"TARVO_VELDIS_C4 = 4.5", [](Processor3D&) { return Settings::TARVO_VELDIS_C4; }, 4.5},
        {"TARVO_VELDIS_C5 = 5.5", [](Processor3D&) { return Settings::TARVO_VELDIS_C5; }, 5.5},
        {"TARVO_VELDIS_X0 = 6.5", [](Processor3D&) { return Settings::TARVO_VELDIS_X0; }, 6.5},
        {"TARVO_VELDIS_SIGMA_X = 7.5", [](Processor3D&) { return Settings::TARVO_VELDIS_SIGMA_X; }, 7.5},
    };
    // All rows share one test and one settings guard. Because every expected value differs, a row
    // whose key failed to set its static Settings field could not pass on a value left by an
    // earlier row. The log must be empty for each row, since no key here is refused.
    for (const Row& row : rows) {
        CaptureStream out(std::cout);
        Processor3D& p = run("declare\n" + row.lines + "\n");
        EXPECT_EQ(row.get(p), row.expected) << row.lines;
        EXPECT_EQ(readFile("log.txt"), "") << row.lines;
    }
}

// Population 1 gives only SIZE, and population 2 gives no SIZE at all. Neither has a DISTRIBUTION,
// and with no DIMENSION the single cell holds the whole size.
TEST_F(DeclarationBlockTest, APopulationWithOnlyItsSizeTakesTheDefaults) {
    Processor3D& p = run("declare\n" + kSubstrates +
                         "POPULATION = 1\nSIZE = 1000\nend pop\n"
                         "POPULATION = 2\nMOTILITY = 1.25\nK_FLOW = -0.5\nGENE_N = 1; allele_values = 1\n"
                         "end pop\nend declare\n");
    ASSERT_EQ(p.getPopulationRegistry().populationCount(), 2u);
    EXPECT_EQ(p.populationNames, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(p.populationDistributions, (std::vector<std::string>(2, "HOMOGENEOUS")));
    PolymorphPopulation& first = p.getLattice().getCell(0, 0, 0).population(0);
    EXPECT_EQ(first.getSize(), 1000.0);
    // With no key given, death and motility are 0, flow is 1, and the increaser and synthesis
    // names are empty. The production and capacity defaults are single-precision values, compared
    // after widening to double.
    EXPECT_EQ(first.getDeathRate(), 0.0f);
    EXPECT_EQ(first.getFlowRate(), 1.0f);
    EXPECT_EQ(first.getMotility(), 0.0);
    EXPECT_EQ(first.getIncreaserName(), "");
    EXPECT_EQ(first.getSynthesisName(), "");
    EXPECT_EQ(first.getProductionCoefficient(), double(1.0e7f));
    EXPECT_EQ(first.getNonspecificCapacity(), double(5.0e7f));
    EXPECT_EQ(first.getSpecificCapacity(), double(5.0e5f));
    // The second block has no SIZE: 15 organisms; out-of-range values are kept.
    PolymorphPopulation& second = p.getLattice().getCell(0, 0, 0).population(1);
    EXPECT_EQ(second.getSize(), 15.0);
    EXPECT_EQ(second.getMotility(), 1.25);
    EXPECT_EQ(second.getFlowRate(), -0.5f);
    // The log lists MOTILITY before K_FLOW, the order of their lines in the script.
    EXPECT_EQ(readFile("log.txt"),
              "MOTILITY should lie in [0.0, 1.0]\nK_FLOW should lie in [0.0, 1.0]\n");
}

// DIMENSION and VOLUME come before the SUBSTRATES block, so the end of the block builds the set
// and spreads it over the cells; nothing is logged.
TEST_F(DeclarationBlockTest, SubstrateDistributionsPerCell) {
    // Cells (1,1,1) (2,1,1) (3,1,1) of a 3-D lattice, i = 0, 1, 2.
    //   N1: 10, GRAD (1,0,0)       -> (i*1 + 1) * 10 = 10, 20, 30
    //   N2: 5, no DISTRIBUTION      -> 5, 5, 5
    //   S1: 4, (2,1,1) = 9          -> 4, 9, 4 (unmatched cells keep 4)
    CaptureStream out(std::cout);
    Processor3D& p = run(
        "declare\nDIMENSION = 3D: 3x1x1\nVOLUME = 3\nSUBSTRATES\n"
        "NSUB\nCONCENTRATION = 10\nDISTRIBUTION = GRAD: (1,0,0)\nEND NSUB\n"
        "NSUB\nCONCENTRATION = 5\nEND NSUB\n"
        "SSUB\nCONCENTRATION = 4\n(2,1,1) = 9\nEND SSUB\nend substrates\nend declare\n");
    const std::vector<std::vector<float>> expected = {{10, 5, 4}, {20, 5, 9}, {30, 5, 4}};
    for (unsigned i = 0; i < 3; ++i) {
        // Script coordinates are one-based and lattice indices zero-based, so cell i here is
        // script cell (i+1,1,1).
        const SubstratesSet& set = p.getLattice().getCell(i, 0, 0).getSubstrates();
        std::vector<float> values = testsupport::floats(set.getNonspecificConcentrations());
        // The specific concentration is appended so that each row reads N1, N2, S1.
        values.push_back(set.specificConcentration(0));
        EXPECT_EQ(values, expected[i]) << "cell i = " << i;
        EXPECT_EQ(set.getVolume(), 1.0f) << "cell i = " << i;  // 3 over 3 cells
    }
    EXPECT_EQ(p.nsDistributions[1], "HOMOGENEOUS");
    // The SSUB cell entry is kept in user_defined text form, as for populations.
    EXPECT_EQ(p.ssDistributions[0], "user_defined:(2,1,1) = 9");
    EXPECT_EQ(readFile("log.txt"), "");
}
