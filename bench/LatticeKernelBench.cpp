// Time of one generation on a 20 x 20 x 1 lattice with flow, diffusion and
// two populations in every cell, in both population models.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "driver/Settings.h"
#include "environment/CellBiology.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/PopulationContainer.h"
#include "environment/SubstratesSet.h"
#include "population/GeneType.h"
#include "population/GeneticSpectrumVector.h"
#include "population/PolymorphPopulation.h"
#include "population/PopulationDescription.h"
#include "population/PopulationGenome.h"
#include "strategies/IncreaserRegistry.h"
#include "strategies/SynthesisStrategyRegistry.h"

namespace {

// The lattice is SIDE x SIDE x 1, so each iteration of either benchmark covers 400 cells, the
// figure both benchmarks report as items.
constexpr std::uint64_t SIDE = 20;
// Passed unchanged to every stepPhase1 call in both benchmarks, together with DIFFUSION, so their
// timings stay comparable.
const std::array<float, 3> FLOW{0.1f, 0.05f, 0.0f};
constexpr double DIFFUSION = 0.01;

// One N gene on the given substrate with two alleles, values 1 and 2, each at share 0.5; the other
// chromosome arguments are left empty.
PopulationGenome genomeOn(unsigned substrate) {
    PopulationGenome::Chromosome ns;
    std::vector<float> values{1.0f, 2.0f};
    std::vector<float> shares{0.5f, 0.5f};
    ns.emplace_back(substrate, values, shares, GeneType::N, "N");
    return PopulationGenome("SYMBIOTIC", "", ns, {}, {}, {}, {});
}

// Both registries are initialised before any cell is built. Every cell gets two populations, one
// on each substrate, whose sizes grow along i and j, so neighbouring cells differ and the exchange
// phases move non-zero amounts.
std::unique_ptr<Lattice3D> makeLattice() {
    IncreaserRegistry::initIncreaserRegistry();
    SynthesisStrategyRegistry::initSynthesisStrategyRegistry();
    auto lattice = std::make_unique<Lattice3D>(SIDE, SIDE, 1, 2);
    SubstratesSet set(2, {1.0f, 0.5f}, 0, {}, 1e-3f);
    PopulationDescription description;
    description.flowRate = 0.5f;
    for (std::uint64_t i = 0; i < SIDE; ++i) {
        for (std::uint64_t j = 0; j < SIDE; ++j) {
            auto cell = std::make_unique<Environment>(std::make_unique<PopulationContainer>(), set,
                                                      unsigned(i), unsigned(j), 0u,
                                                      std::vector<float>{0.0f, 0.0f}, 1e-3f);
            // The inlet column is held at its concentrations, as a source.
            if (i == 0) {
                cell->setBuffer("N", 0, 1.0f);
                cell->setBuffer("N", 1, 0.5f);
            }
            // For cell (3, 7) the sizes are 1,003,000 here and 507,000 on the next line.
            cell->addNewPopulation(2, 0, genomeOn(0), 1e6 + 1e3 * double(i), description);
            cell->addNewPopulation(2, 0, genomeOn(1), 5e5 + 1e3 * double(j), description);
            // The cell is moved into the lattice, which owns it from here on.
            lattice->setCell(i, j, 0, std::move(cell));
        }
    }
    return lattice;
}

/// Exchange and apply phases only.
void BM_LatticeStep(benchmark::State& state) {
    // The model is a global setting read while the populations are built, so it is set before
    // makeLattice; it is left at this value afterwards.
    Settings::POP_MODEL_TYPE = static_cast<int>(state.range(0));
    auto lattice = makeLattice();
    const std::array<std::uint64_t, 6> box{0, 0, 0, SIDE, SIDE, 1};
    // Increased after each step, so no two steps see the same generation number.
    int generation = 1;
    for (auto _ : state) {
        lattice->stepPhase1(FLOW, DIFFUSION, generation);
        lattice->stepPhase2(box, nullptr);
        ++generation;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(SIDE * SIDE));
}
BENCHMARK(BM_LatticeStep)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

/// A whole generation: the biology of every cell, then the two phases.
void BM_Generation(benchmark::State& state) {
    Settings::POP_MODEL_TYPE = static_cast<int>(state.range(0));
    auto lattice = makeLattice();
    const std::array<std::uint64_t, 6> box{0, 0, 0, SIDE, SIDE, 1};
    int generation = 1;
    // The biology of all 400 cells comes first, then the two lattice phases, in the order of one
    // full generation.
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < SIDE; ++i)
            for (std::uint64_t j = 0; j < SIDE; ++j)
                benchmark::DoNotOptimize(
                    CellBiology::iterateCell(lattice->getCell(i, j, 0), generation, 1));
        lattice->stepPhase1(FLOW, DIFFUSION, generation);
        lattice->stepPhase2(box, nullptr);
        ++generation;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(SIDE * SIDE));
}
BENCHMARK(BM_Generation)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
