// End-to-end runs of the microevo executable on small scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

using testsupport::readFile;
using testsupport::runMicroevo;
using testsupport::ScopedWorkDir;
using testsupport::writeFile;

namespace {

const char* kSubstrates =
    "NONSPECIFIC = 1\n"
    "SPECIFIC = 1\n"
    "VOLUME = 1\n"
    "SUBSTRATES_NS = 0.5\n"
    "SUBSTRATES_SS = 0.1\n";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TEST(ProgramTest, DefaultScriptNameAndElapsedTime) {
    ScopedWorkDir dir;
    writeFile("test3D.txt", std::string("declare\nDIMENSION = 1D: 2\n") + kSubstrates +
                                "POPULATION = 1\nSIZE = 1000\nend pop\nend declare\n");
    auto run = runMicroevo(dir.path(), "");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("1D version is loading..."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Time elapsed: 0 sec\n"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::exists("log.txt"));
    std::string codes = readFile("popCodes.txt");
    EXPECT_EQ(codes, "Polymorph populations codes\nP1:\t| 0 | 0 | 0 | immune: 0 | phages: 0 "
                     "| chemotaxis: 0 |\n");
}

TEST(ProgramTest, ScriptWithoutDeclareSimulatesNothingAndFails) {
    ScopedWorkDir dir;
    writeFile("s.txt", "no declaration here\nITERATE = 1\n");
    auto run = runMicroevo(dir.path(), "s.txt");
    // The run simulated nothing of what the script asks: it says so last and
    // fails (it once ended with status 0).
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Script error: no DECLARE line in the script\n"
                       "microevo: nothing was simulated: the script has no DECLARE line\n");
    EXPECT_FALSE(std::filesystem::exists("log.txt"));
    EXPECT_TRUE(startsWith(run.out, "Time elapsed: "));
}

TEST(ProgramTest, MissingScriptIsReportedAndFails) {
    ScopedWorkDir dir;
    auto run = runMicroevo(dir.path(), "absent.txt");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("can't open the script file \"absent.txt\""), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Time elapsed: "), std::string::npos);
}

TEST(ProgramTest, ShortLinesTakeNoIndexAndCarriageReturnsBelongToTheLineEnd) {
    ScopedWorkDir dir;
    // Lines of two characters or fewer are dropped, so the second POPULATION
    // instruction is line 8 of the kept lines (counted from 0).
    writeFile("s.txt", std::string("DECLARE\r\n//\r\n") +
                           "NONSPECIFIC = 1\r\nSPECIFIC = 1\r\nVOLUME = 1\r\n"
                           "SUBSTRATES_NS = 0.5\r\nSUBSTRATES_SS = 0.1\r\n"
                           "POPULATION = 1\r\nend pop\r\nPOPULATION = 3\r\nab\r\n"
                           "END DECLARE\r\n");
    auto run = runMicroevo(dir.path(), "s.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile("log.txt"), "Wrong number of a population at line: 8\n");
}

TEST(ProgramTest, ScriptWithoutEndDeclareListsTheDeclaredPopulations) {
    ScopedWorkDir dir;
    writeFile("s.txt", std::string("declare\n") + kSubstrates +
                           "POPULATION = 1\nGENE_N = 1; allele_values = 1\nend pop\n"
                           "ITERATE = 5\n");
    auto run = runMicroevo(dir.path(), "s.txt");
    // Nothing is simulated: status 1 and a last line saying why (it once
    // ended with status 0).
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(run.err.ends_with("microevo: nothing was simulated: the declaration that begins "
                                  "at line 0 has no \"end declare\" line\n"))
        << run.err;
    EXPECT_EQ(readFile("popCodes.txt"),
              "Polymorph populations codes\nP1:\t| 1 | 0 | 0 | immune: 0 | phages: 0 | "
              "chemotaxis: 0 |\n");
    EXPECT_FALSE(std::filesystem::exists("popSize.txt"));
}

TEST(ProgramTest, BadNumbersStopTheRunWithTheLine) {
    struct Row {
        std::string line, quoted;
    };
    const std::vector<Row> rows = {
        {"VOLUME = five", "VOLUME = five"},
        {"ANTIVISCOSITY = -2", "ANTIVISCOSITY = -2"},
        {"DIFFUSION_RATE", "DIFFUSION_RATE"},
        {"DIMENSION = 3D: 2x0x1", "DIMENSION = 3D: 2x0x1"},
        {"DIMENSION = 3D: 100000x100000x1000", "DIMENSION = 3D: 100000x100000x1000"},
    };
    for (const Row& row : rows) {
        ScopedWorkDir dir;
        writeFile("s.txt", "declare\n" + row.line + "\nend declare\nITERATE = 1\n");
        auto run = runMicroevo(dir.path(), "s.txt");
        EXPECT_NE(run.exitCode, 0) << row.line;
        std::string expected = "Script error at line 1: ";
        std::string log = readFile("log.txt");
        EXPECT_TRUE(startsWith(log, expected)) << row.line << "\n" << log;
        EXPECT_NE(log.find("\"" + row.quoted + "\""), std::string::npos) << log;
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        // What was set up before the error is still written out.
        EXPECT_TRUE(std::filesystem::exists("popCodes.txt")) << row.line;
        EXPECT_NE(run.out.find("Time elapsed: "), std::string::npos);
    }
}

TEST(ProgramTest, AnUnknownModelIsReportedAndNothingBreaks) {
    ScopedWorkDir dir;
    writeFile("s.txt", std::string("declare\nDIMENSION = 1D: 2\n") + kSubstrates +
                           "POPULATION = 1\nSIZE = 1000\nGENE_N = 1; allele_values = 1\nend pop\n"
                           "end declare\nITERATE = 2\n");
    auto run = runMicroevo(dir.path(), "s.txt 3");
    // Every message of the model is kept; the run fails with a last line
    // saying why (it once ended with status 0).
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(run.err.ends_with("microevo: model 3 is not a population model (1 or 2): nothing "
                                  "meaningful was simulated\n"))
        << run.err;
    std::string log = readFile("log.txt");
    EXPECT_TRUE(startsWith(log, "Oops! Settings::POP_MODEL_TYPE == 3\n")) << log;
    EXPECT_NE(run.err.find("the first: Oops! Settings::POP_MODEL_TYPE == 3"), std::string::npos);
    // A model argument that is not a number reads as 0.
    auto zero = runMicroevo(dir.path(), "s.txt x");
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_TRUE(startsWith(readFile("log.txt"), "Oops! Settings::POP_MODEL_TYPE == 0\n"));
}

TEST(ProgramTest, ADistributionNumberThatIsNoNumberStopsAtItsOwnLine) {
    struct Row {
        std::string block;
        int line;
        std::string message, quoted;
    };
    // kSubstrates fills lines 1 to 5; the block opens at line 6.
    const std::vector<Row> rows = {
        {"POPULATION = 1\n(1,1,1) = 5; (2,1,1) = lots\nend pop\n", 7,
         "\"lots\" is not a decimal number", "(1,1,1) = 5; (2,1,1) = lots"},
        {"POPULATION = 1\nSIZE = 10\nDISTRIBUTION = GRAD: (abc)\nend pop\n", 8,
         "\"ABC\" is not a decimal number", "DISTRIBUTION = GRAD: (abc)"},
        {"POPULATION = 1\nDISTRIBUTION = user_defined: (1,1,1) = x\nend pop\n", 7,
         "\"X\" is not a decimal number", "DISTRIBUTION = user_defined: (1,1,1) = x"},
        {"PHAGE = 1\nDISTRIBUTION = GRAD:\nend phage\n", 7, "\"\" is not a decimal number",
         "DISTRIBUTION = GRAD:"},
        {"SUBSTRATES\nNSUB\nDISTRIBUTION = GRAD: (1, zz)\nEND NSUB\nend substrates\n", 8,
         "\"ZZ\" is not a decimal number", "DISTRIBUTION = GRAD: (1, zz)"},
    };
    for (const Row& row : rows) {
        ScopedWorkDir dir;
        writeFile("s.txt", std::string("declare\n") + kSubstrates + row.block +
                               "end declare\nITERATE = 1\n");
        auto run = runMicroevo(dir.path(), "s.txt");
        EXPECT_NE(run.exitCode, 0) << row.block;
        EXPECT_EQ(readFile("log.txt"), "Script error at line " + std::to_string(row.line) + ": " +
                                           row.message + ": \"" + row.quoted + "\"\n")
            << row.block;
    }
}

TEST(ProgramTest, LatticesBeyondAMillionCellsAreRefused) {
    ScopedWorkDir dir;
    writeFile("s.txt", "declare\nDIMENSION = 3D: 100x100x101\nend declare\n");
    auto run = runMicroevo(dir.path(), "s.txt");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(readFile("log.txt"),
              "Script error at line 1: a lattice of 1010000 cells does not fit in memory (at most "
              "1000000 cells): \"DIMENSION = 3D: 100x100x101\"\n");
}
