// Reading one gene line with n alleles: the alleles are ordered by value, so
// the cost grows as n log n (it once grew as n squared).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "driver/PopulationBlocks.h"
#include "driver/Processor3D.h"
#include "population/GeneType.h"

namespace {

void BM_ReadGeneLine(benchmark::State& state) {
    Processor3D::resetInstanceForTests();
    Processor3D& processor = *Processor3D::getInstance();
    processor.nsCount = 1;
    processor.ssCount = 1;
    processor.nsConcentrations = {0.5f};
    processor.ssConcentrations = {0.1f};
    processor.volume = 1.0f;
    processor.buildSubstrateSet(false);

    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(0.5f, 2.0f);
    std::string line = "GENE_N = 1; allele_values = ";
    for (std::int64_t n = 0; n < state.range(0); ++n)
        line += (n > 0 ? ", " : "") + std::to_string(value(random));
    processor.lines = {line};

    for (auto _ : state) {
        auto gene = PopulationBlocks(processor).parseGeneLine(0, GeneType::N);
        benchmark::DoNotOptimize(gene);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadGeneLine)
    ->RangeMultiplier(4)
    ->Range(1 << 8, 1 << 14)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
