#include "population/RandomSource.h"

#include <cstdlib>
#include <ctime>

namespace {

bool fixedSeed = false;
std::uint64_t seedValue = 0;
std::uint64_t reseedings = 0;

/// SplitMix64: spreads consecutive inputs over the whole range.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

void RandomSource::reseedFromClock(unsigned offset) {
    unsigned base = fixedSeed ? static_cast<unsigned>(mix(seedValue + reseedings++))
                              : static_cast<unsigned>(std::time(nullptr));
    std::srand(base + offset);
}

int RandomSource::next() { return std::rand(); }

void RandomSource::useFixedSeed(std::uint64_t seed) {
    fixedSeed = true;
    seedValue = seed;
    reseedings = 0;
    std::srand(static_cast<unsigned>(mix(seed)));
}

bool RandomSource::hasFixedSeed() { return fixedSeed; }
