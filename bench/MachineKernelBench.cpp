// What this machine's cores give when more of them work at once, apart from
// the engine: loads that each wait for the one before (the way the step walks
// a cell's objects) over an array far larger than the caches, and arithmetic
// that touches no memory. Compare items_per_second of threads:1 and
// threads:2: their ratio is the speed-up that work of each kind can reach on
// two threads here, the bound for the workloads' speed-up column.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

/// One cycle through `n` slots in random order: next[i] is the slot after i.
std::vector<std::uint32_t> randomCycle(std::size_t n, std::uint64_t seed) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
    std::vector<std::uint32_t> next(n);
    for (std::size_t i = 0; i + 1 < n; ++i) next[order[i]] = order[i + 1];
    next[order[n - 1]] = order[0];
    return next;
}

// Every thread walks a cycle of its own (128 MB), four walks interleaved, as
// a step has several cells' objects in flight.
void BM_DependentLoads(benchmark::State& state) {
    constexpr std::size_t SLOTS = std::size_t{1} << 25;
    constexpr std::size_t WALKS = 4;
    constexpr std::size_t STEPS = 1 << 16;
    // Made once (benchmark calls this function several times per thread count).
    static const std::vector<std::uint32_t> cycles[2] = {randomCycle(SLOTS, 1000),
                                                         randomCycle(SLOTS, 1001)};
    const std::vector<std::uint32_t>& next = cycles[state.thread_index() % 2];
    std::uint32_t at[WALKS];
    for (std::size_t w = 0; w < WALKS; ++w) at[w] = static_cast<std::uint32_t>(w * (SLOTS / WALKS));
    for (auto _ : state) {
        for (std::size_t step = 0; step < STEPS; ++step)
            for (std::size_t w = 0; w < WALKS; ++w) at[w] = next[at[w]];
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * STEPS * WALKS));
}
BENCHMARK(BM_DependentLoads)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// A chain of square roots: no memory traffic at all.
void BM_Arithmetic(benchmark::State& state) {
    constexpr std::size_t STEPS = 1 << 20;
    double x = 1.0 + state.thread_index();
    for (auto _ : state) {
        for (std::size_t step = 0; step < STEPS; ++step) x = std::sqrt(x + 1.0) * 1.0000001;
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * STEPS));
}
BENCHMARK(BM_Arithmetic)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
