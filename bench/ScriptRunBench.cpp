// Whole runs of a script through the processor: the cells' biology, the
// lattice step and the history with its write-outs, for a lattice of
// side x side cells with flow, diffusion and two populations of several
// alleles, in both population models. Reported per generation.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "driver/Processor3D.h"
#include "driver/Settings.h"

namespace {

// Used both in the script's ITERATE line and in the generations/s counter, so the rate stays
// correct only while both read this one value.
constexpr int GENERATIONS = 50;

// Volume and population sizes scale with the cell count: for side 10 the volume is 0.1 and the two
// sizes are 1e11 and 1e10.
std::string script(int side) {
    std::ostringstream text;
    text << "declare\nDIMENSION = 2D: " << side << "x" << side << "\n"
         << "VOLUME = " << 0.001 * side * side << "\n"
         << "NONSPECIFIC = 2\nSPECIFIC = 1\nSUBSTRATES_NS = 0.5, 0.3\nSUBSTRATES_SS = 0.01\n"
         << "FLOW = (0.05, 0.02)\nDIFFUSION_RATE = 0.01\n"
         << "POPULATION = 1\nSIZE = " << 1e9 * side * side << "\nK_FLOW = 0.5\n"
         << "GENE_N = 1; allele_values = 1, 1.5, 2; allele_concentrations = 0.5, 0.3, 0.2\n"
         << "GENE_S = 1; allele_values = 1, 2\nGENE_P = 1; allele_values = 0.5\nend pop\n"
         << "POPULATION = 2\nSIZE = " << 1e8 * side * side << "\nINCREASER = LIEBIG\n"
         << "GENE_N = 2; allele_values = 0.8, 1.2\nend pop\nend declare\n"
         << "ITERATE = " << GENERATIONS << "\n";
    return text.str();
}

// Each timed iteration resets the processor and runs the whole script, so parsing and the
// declaration block are timed along with the generations.
void runScript(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    Settings::POP_MODEL_TYPE = static_cast<int>(state.range(1));
    std::string folder = (std::filesystem::temp_directory_path() / "microevo-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const auto previous = std::filesystem::current_path();
    // Files the run writes into the working directory land in the temporary folder, which is
    // removed at the end.
    std::filesystem::current_path(folder);
    std::ostringstream progress;
    // Only standard output is captured; standard error still reaches the console.
    std::streambuf* out = std::cout.rdbuf(progress.rdbuf());
    const std::string text = script(side);
    for (auto _ : state) {
        // The reset is needed because script lines are appended to processor.lines, which would
        // otherwise collect every iteration's copy.
        Processor3D::resetInstanceForTests();
        Processor3D& processor = *Processor3D::getInstance();
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.size() > 2) processor.lines.push_back(line);
        processor.processScript();
    }
    std::cout.rdbuf(out);
    // kIsRate divides by the elapsed time, giving generations per second.
    state.counters["generations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * GENERATIONS),
                           benchmark::Counter::kIsRate);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    Settings::POP_MODEL_TYPE = 1;
}

}  // namespace

BENCHMARK(runScript)
    ->ArgNames({"side", "model"})
    ->Args({10, 1})
    ->Args({10, 2})
    ->Args({40, 1})
    ->Args({40, 2})
    ->Unit(benchmark::kMillisecond);
