// The command loop: generations, inflow, flow, buffers and the optimum.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "driver/Processor3D.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"

using testsupport::readFile;
using testsupport::ScopedWorkDir;
using testsupport::SettingsGuard;

namespace {

Processor3D& run(const std::string& commands) {
    Processor3D::resetInstanceForTests();
    Processor3D& processor = *Processor3D::getInstance();
    std::istringstream in(
        "declare\nDIMENSION = 2D: 2x1\nNONSPECIFIC = 1\nSPECIFIC = 1\nVOLUME = 1\n"
        "SUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\nINFLOW_NS = 0.7\nFLOW = (0.2, 0)\n"
        "end declare\n" +
        commands);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2) processor.lines.push_back(line);
    processor.processScript();
    return processor;
}

/// log.txt without the history write-out notices (those go to standard output).
std::string log() { return readFile("log.txt"); }

}  // namespace

class CommandLoopTest : public ::testing::Test {
protected:
    ScopedWorkDir dir;
    SettingsGuard settings;
};

// The helper starts each script at generation 1, so "iterate = 10" (lower case is accepted) ends
// at 11.
TEST_F(CommandLoopTest, IterateRunsGenerations) {
    EXPECT_EQ(run("iterate = 10\n").generation, 11);
    EXPECT_EQ(run("STOCHASTIC = 5\nS_ITERATE = 2\nITERATE = 0\n").generation, 8);
    // The negative count and the bare ITERATE are both logged and skipped, so only ITERATE = 1
    // runs and the generation moves from 1 to 2.
    Processor3D& skipped = run("ITERATE = -3\nITERATE\nITERATE = 1\n");
    EXPECT_EQ(skipped.generation, 2);
    EXPECT_EQ(log(),
              "Error at line 10: ITERATE needs a number of generations of 0 or more (command "
              "skipped): \"ITERATE = -3\"\n"
              "Error at line 11: ITERATE needs a number of generations (command skipped): "
              "\"ITERATE\"\n");
    // A fractional count marks the run as failed, and the following ITERATE = 1 is not carried
    // out, so the generation stays at 1.
    Processor3D& bad = run("ITERATE = 2.5\nITERATE = 1\n");
    EXPECT_TRUE(bad.failed());
    EXPECT_EQ(bad.generation, 1);
}

TEST_F(CommandLoopTest, SetNonspecificInflow) {
    // Substrate 2 and substrate 0 are outside the single declared nonspecific substrate, and the
    // three-part argument is rejected. Only the first and last commands change the inflow: 0.7 to
    // 0.5, then to 0.25.
    Processor3D& p = run("SET_NSSC =1:0.5\nSET_NS = 2:0.5\nSET_NSSC =1:0.5:3\nSET_NSSC = 0:1\n"
                         "SET_NSPEC_CONCENTRATION = 1 : 0.25\n");
    EXPECT_EQ(p.nsInflow, (std::vector<float>{0.25f}));
    // The second cell of the 2x1 lattice carries the same inflow as the processor.
    EXPECT_EQ(testsupport::floats(p.getLattice().getCell(1, 0, 0).getNonspecificInflow()),
              (std::vector<float>{0.25f}));
    // Each warning ends without a newline, so the next message runs on from it.
    EXPECT_EQ(log(),
              "Iter 1:\tNON SPECIFIC SUBSTRATE concentration became 0.5 (was 0.7)\n"
              "Warning! No such nonspecific substrate: 2"
              "Wrong number of arguments in command SET_NSSC: 3\n"
              "Warning! No such nonspecific substrate: 0"
              "Iter 1:\tNON SPECIFIC SUBSTRATE concentration became 0.25 (was 0.5)\n");
    // events.txt receives only the two accepted changes, not the warnings.
    EXPECT_EQ(readFile("events.txt"),
              "Iter 1:\tNON SPECIFIC SUBSTRATE concentration became 0.5 (was 0.7)\n"
              "Iter 1:\tNON SPECIFIC SUBSTRATE concentration became 0.25 (was 0.5)\n");
}

TEST_F(CommandLoopTest, SetFlowReportsTheNewAndTheOldFlow) {
    // ITERATE = 1 moves the reports to Iter 2. The four-component SET_F is rejected, yet a report
    // still follows with the flow unchanged.
    Processor3D& p = run("ITERATE = 1\nSET_FLOW = (0.1, 0, 0)\nSET_F = (1, 2, 3, 4)\n");
    EXPECT_EQ(p.flowVector, (std::array<float, 3>{0.1f, 0.0f, 0.0f}));
    // The declared 2D flow (0.2, 0) is reported with a zero third component.
    EXPECT_EQ(log(),
              "Iter 2:\tFlow became (0.1, 0, 0) (was (0.2, 0, 0))\n"
              "Bad flow instruction!\n"
              "Iter 2:\tFlow became (0.1, 0, 0) (was (0.1, 0, 0))\n");
}

TEST_F(CommandLoopTest, Buffers) {
    Processor3D& p = run(
        "BUFFER_ON = LOCATION: (1,1);N:1:5\n"
        "BUFFER_ON = LOCATION: (2,1); N:1:3\n"
        "BUFFER_OFF = LOCATION: (1,1);N:1:5\n"
        "BUFFER_ON = LOCATION: (1,1)\n"
        "BUFFER_ON = LOCATION: (3,1);N:1:5\n"
        "BUFFER_ON = LOCATION: (1,1,1);N:1:5\n"
        "BUFFER_ON = LOCATION: (1,1);N:2:5\n");
    // Location (1,1) maps to cell (0,0,0). Its buffer of 5 survives because the three-part
    // BUFFER_OFF argument is rejected.
    const Environment& first = p.getLattice().getCell(0, 0, 0);
    ASSERT_EQ(first.getNonspecificBuffers().size(), 1u);
    EXPECT_FLOAT_EQ(first.getNonspecificBuffers().at(0), 5.0f);
    // With a blank before N the type counts as specific.
    const Environment& second = p.getLattice().getCell(1, 0, 0);
    EXPECT_TRUE(second.getNonspecificBuffers().empty());
    EXPECT_FLOAT_EQ(second.getSpecificBuffers().at(0), 3.0f);
    // Rejected in turn: (1,1) with no substrate, (3,1) beyond the 2x1 lattice, three coordinates
    // in 2D, and substrate N2 when only one is declared.
    EXPECT_EQ(log(),
              "Wrong number of arguments in command BUFFER_OFF: 3\n"
              "You must specify location in command BUFFER_ON!\n"
              "Error at line 14: BUFFER_ON: the cell lies outside the lattice (command skipped): "
              "\"BUFFER_ON = LOCATION: (3,1);N:1:5\"\n"
              "Wrong dimension of cell!\n"
              "Environment::setBuffer : non correct number of substrate: N1\n");

    // BUFFER_OFF takes the substrate without a value and empties the buffer list.
    Processor3D& off = run("BUFFER_ON = LOCATION: (1,1);N:1:5\nBUFFER_OFF = LOCATION: (1,1);N:1\n");
    EXPECT_TRUE(off.getLattice().getCell(0, 0, 0).getNonspecificBuffers().empty());
}

TEST_F(CommandLoopTest, SetTheOptimum) {
    // The line starting with // does not apply 60, and UNKNOWN adds nothing to the log.
    run("SET_TARVO_VELD_XOPT = 50\n// SET_TARVO_VELD_XOPT = 60\nUNKNOWN = 1\n");
    EXPECT_DOUBLE_EQ(Settings::TARVO_VELDIS_X0, 50.0);
    EXPECT_EQ(log(), "SET_TARVO_VELD_XOPT = 50\n");
}
