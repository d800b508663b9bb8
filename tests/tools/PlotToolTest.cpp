// tools/microevo-plot on a run of a tiny fixture script: the figures it
// writes, the names it gives the populations and substrates, and its refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int NOT_A_RUN = 2;
constexpr int NO_MATPLOTLIB = 3;

// A 3 x 2 plate. The names are chosen so that their alphabetical order (acid,
// alpha, sugar, zeta) differs from the order of the columns of popSize.txt
// (zeta, alpha) and of dump.substr.txt (sugar; acid).
const char* const FIXTURE = R"(declare
DIMENSION = 2D: 3x2
VOLUME = 1
SUBSTRATES
NSUB
SUB_NAME = sugar
CONCENTRATION = 1.0
INFLOW_NS = 1.0
END NSUB
SSUB
SUB_NAME = acid
CONCENTRATION = 0.01
END SSUB
end substrates
POPULATION = 1
POP_NAME = zeta
SIZE = 6e9
INCREASER = LIEBIG
GENE_N = 1; allele_values = 1.0, 1.5; allele_concentrations = 0.6, 0.4
GENE_P = 1; allele_values = 0.5
end pop
POPULATION = 2
POP_NAME = alpha
SIZE = 1e8
GENE_N = 1; allele_values = 0.8
GENE_S = 1; allele_values = 1.0
DISTRIBUTION = GRAD: (0.5, 0)
end pop
end declare
ITERATE = 5
)";

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

ToolResult runPlotTool(const fs::path& scratch, const std::string& args) {
    ToolResult result;
    const fs::path out = scratch / "plot.stdout";
    const fs::path err = scratch / "plot.stderr";
    const std::string command = "'" MICROEVO_SOURCE_DIR "/tools/microevo-plot' " + args + " >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testsupport::readFile(out);
    result.err = testsupport::readFile(err);
    return result;
}

/// A path in single quotes for the shell, with a blank after it.
std::string quoted(const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += "' ";
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool isPng(const fs::path& file) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    return testsupport::readFile(file).compare(0, signature.size(), signature) == 0;
}

/// Runs the fixture in `model` inside `dir`/run and returns the run folder;
/// `options` go before the script (an output form).
fs::path makeRun(const fs::path& dir, int model, const std::string& options = "") {
    const fs::path run = dir / "run";
    fs::create_directories(run);
    testsupport::writeFile(run / "fixture.txt", FIXTURE);
    auto result =
        testsupport::runMicroevo(run, options + " fixture.txt " + std::to_string(model));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return run;
}

void requireMatplotlib(const ToolResult& result) {
    ASSERT_NE(result.exitCode, NO_MATPLOTLIB)
        << "no python3 on PATH can import matplotlib; install it with `make deps` "
           "(Debian package python3-matplotlib):\n"
        << result.err;
}

}  // namespace

TEST(PlotToolTest, WritesEveryFigureOfARunInBothModels) {
    struct Case {
        int model;
        std::string options;
        std::vector<std::string> figures;
    };
    // zeta's gene on "sugar" has the allele table monomorphConcentrationPop1_sugar.txt
    // (model 1) or Pop1_sugar.txt (model 2); a heatmap without --generation
    // shows the last generation (5).
    const std::vector<Case> cases = {
        {1, "--heatmap alpha --generation 3 --heatmap acid --alleles zeta sugar",
         {"popSize.png", "substrates.png", "heatmap_alpha_gen3.png", "heatmap_acid_gen3.png",
          "alleles_P1_sugar.png"}},
        {2, "--heatmap alpha --alleles 1 sugar --alleles P2 acid",
         {"popSize.png", "substrates.png", "heatmap_alpha_gen5.png", "alleles_P1_sugar.png",
          "alleles_P2_acid.png"}},
    };
    // The same figures from the text tables and from history.nc alone.
    for (const std::string form : {"text", "netcdf"})
    for (const Case& row : cases) {
        SCOPED_TRACE("model " + std::to_string(row.model) + ", " + form + " form");
        testsupport::ScopedWorkDir dir;
        const fs::path run = makeRun(dir.path(), row.model, "--output " + form);
        EXPECT_EQ(fs::exists(run / "history.nc"), form == "netcdf");

        ToolResult result = runPlotTool(dir.path(), quoted(run) + row.options);
        ASSERT_NO_FATAL_FAILURE(requireMatplotlib(result));
        ASSERT_EQ(result.exitCode, 0) << result.err;

        const std::vector<std::string> printed = linesOf(result.out);
        ASSERT_EQ(printed.size(), row.figures.size()) << result.out;
        for (std::size_t n = 0; n < row.figures.size(); ++n) {
            const fs::path figure = run / row.figures[n];
            EXPECT_EQ(fs::path(printed[n]), figure);
            EXPECT_TRUE(fs::is_regular_file(figure)) << figure;
            EXPECT_TRUE(isPng(figure)) << figure << " is not a PNG file";
        }
    }
}

TEST(PlotToolTest, NamesPopulationsAndSubstratesAfterTheirBiographyTables) {
    for (const std::string form : {"text", "netcdf"}) {
    SCOPED_TRACE(form + " form");
    testsupport::ScopedWorkDir dir;
    const fs::path run = makeRun(dir.path(), 1, "--output " + form);
    ToolResult result = runPlotTool(dir.path(), quoted(run) + "--list");
    if (form == "netcdf") {
        ASSERT_NE(result.exitCode, NO_MATPLOTLIB)
            << "no python3 on PATH can import netCDF4 (Debian package python3-netcdf4):\n"
            << result.err;
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // Population P1 is the first POPULATION block (zeta), P2 the second
    // (alpha); the nonspecific substrate is sugar, the specific one acid.
    const std::vector<std::string> lines = linesOf(result.out);
    auto lineStartingWith = [&lines](const std::string& start) {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0) return line;
        return std::string();
    };
    EXPECT_EQ(lineStartingWith("Generations:"), "Generations: 5") << result.out;
    for (const std::string& start : {std::string("  P1\tzeta\t"), std::string("  P2\talpha\t"),
                                     std::string("  nonspecific 1\tsugar"),
                                     std::string("  specific 1\tacid")})
        EXPECT_FALSE(lineStartingWith(start).empty()) << "no line \"" << start << "\" in\n"
                                                      << result.out;
    // Gene tables are named after the substrate; a synthesis gene gets a "P" before it.
    for (const std::string& genes : {std::string("  P1\tPacid sugar"), std::string("  P2\tacid sugar")})
        EXPECT_NE(std::find(lines.begin(), lines.end(), genes), lines.end())
            << "no line \"" << genes << "\" in\n" << result.out;
    }
}

TEST(PlotToolTest, RefusesWhatTheRunDoesNotHold) {
    testsupport::ScopedWorkDir dir;
    const fs::path run = makeRun(dir.path(), 1);
    fs::create_directories(dir.path() / "empty");

    struct Case {
        const char* name;
        std::string args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"folder without run files", quoted(dir.path() / "empty"),
         "microevo-plot: " + (dir.path() / "empty").string() +
             " is not a microevo run folder (no popSize.txt and no popCodes.txt)"},
        {"missing folder", quoted(dir.path() / "absent"),
         "microevo-plot: " + (dir.path() / "absent").string() + " is not a folder"},
        {"unknown heatmap name", quoted(run) + "--heatmap omega",
         "microevo-plot: no population or substrate named \"omega\""},
        {"generation not recorded", quoted(run) + "--heatmap zeta --generation 9",
         "(it holds generations 1 to 5)"},
        {"unknown gene", quoted(run) + "--alleles alpha CH1",
         "microevo-plot: no allele table of gene \"CH1\" for alpha (P2)"},
    };
    for (const Case& row : cases) {
        ToolResult result = runPlotTool(dir.path(), row.args);
        if (row.args.find("--") != std::string::npos) {
            ASSERT_NO_FATAL_FAILURE(requireMatplotlib(result));
        }
        EXPECT_EQ(result.exitCode, NOT_A_RUN) << row.name << "\n" << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos)
            << row.name << ": expected \"" << row.message << "\" in\n" << result.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "empty" / "popSize.png"));
}
