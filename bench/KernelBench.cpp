// Micro-benchmarks of the inner kernels, on state built by the benchmark
// workload scripts: the growth of one population (every allele combination
// of W4's six genes), the exchange and apply phases of the lattice (per
// cell, W1 on 20 x 20) and one write-out of the history (W1 on 10 x 10 after
// 100 buffered generations).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "WorkloadScript.h"
#include "driver/Processor3D.h"
#include "driver/ScriptReader.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "history/History3D.h"
#include "population/PolymorphPopulation.h"

namespace fs = std::filesystem;

namespace {

/// A fresh processor with a workload's declaration block run, in a temporary
/// folder (on a memory file system where there is one), console quiet.
class DeclaredWorkload {
public:
    DeclaredWorkload(const char* script, int model, const workload::Variant& variant) {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "microevo-kernel-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        folder = pattern;
        previous = fs::current_path();
        fs::current_path(folder);
        out = std::cout.rdbuf(quiet.rdbuf());
        err = std::cerr.rdbuf(quiet.rdbuf());
        Settings::POP_MODEL_TYPE = model;
        Processor3D::resetInstanceForTests();
        processor = Processor3D::getInstance();
        const std::string text = workload::variantOf(
            workload::readText(std::string(MICROEVO_WORKLOAD_DIR) + "/" + script), variant);
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.size() > 2) processor->lines.push_back(line);
        std::size_t index = 0;
        while (index < processor->lines.size() &&
               !ScriptReader::lineEquals(processor->lines[index], "declare"))
            ++index;
        for (++index; index < processor->lines.size(); ++index) {
            if (ScriptReader::lineEquals(processor->lines[index], "end declare")) {
                processor->generation = 1;
                processor->prepareRun();
                commands = index + 1;
                break;
            }
            processor->parseDeclareLine(index);
        }
    }
    ~DeclaredWorkload() {
        Processor3D::resetInstanceForTests();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        Settings::POP_MODEL_TYPE = 1;
    }
    /// Runs the script's commands before the first ITERATE (buffers, ...).
    void runSetupCommands() {
        for (std::size_t index = commands; index < processor->lines.size(); ++index) {
            if (processor->lines[index].find("ITERATE") != std::string::npos) break;
            processor->parseCommandLine(index);
        }
    }

    Processor3D* processor = nullptr;

private:
    fs::path folder;
    fs::path previous;
    std::ostringstream quiet;
    std::streambuf* out = nullptr;
    std::streambuf* err = nullptr;
    std::size_t commands = 0;
};

/// Growth of W4's population: 729 growth-function calls and the new spectra.
void BM_GrowPopulation(benchmark::State& state) {
    DeclaredWorkload run("W4.txt", 2, {});
    run.runSetupCommands();
    run.processor->iterate(1);  // fills the population's stocks
    PolymorphPopulation& population = run.processor->getLattice().getCell(0, 0, 0).population(0);
    const double size = population.currentSize();
    for (auto _ : state) {
        population.growQuiet();
        population.setSize(size);
    }
    state.SetItemsProcessed(state.iterations() * 729);
}
BENCHMARK(BM_GrowPopulation)->Unit(benchmark::kMicrosecond);

/// The exchange and apply phases of W1 on 20 x 20; items are cells.
void BM_ExchangeCells(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    DeclaredWorkload run("W1.txt", model, {std::array<std::uint64_t, 3>{20, 20, 1}, {}});
    Processor3D& processor = *run.processor;
    processor.iterate(2);
    Lattice3D& lattice = processor.getLattice();
    for (auto _ : state) {
        lattice.stepPhase1(processor.flowVector, processor.diffusionRate, processor.generation);
        lattice.stepPhase2(processor.observedBox, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_ExchangeCells)->ArgName("model")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

/// One write-out of W1 on 10 x 10 holding 100 generations; items are bytes.
void BM_WriteOut(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    DeclaredWorkload run("W1.txt", model, {std::array<std::uint64_t, 3>{10, 10, 1}, {}});
    Processor3D& processor = *run.processor;
    History3D& history = processor.getHistory();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        processor.iterate(101);  // a write-out at its start, then 100 generations buffered
        const std::uint64_t before = history.swapTotals().bytes;
        state.ResumeTiming();
        history.swapToDisk(processor.generation);
        bytes += history.swapTotals().bytes - before;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteOut)->ArgName("model")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
