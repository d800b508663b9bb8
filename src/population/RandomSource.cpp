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

#if defined(__GLIBC__)

/// The C library's generator after srand(seed), built here without its 310
/// discarding calls and handed to it with setstate. The library keeps its
/// state as one header word (the position of the rear pointer times 5 plus
/// the generator type, 3) and 31 words; seeding fills the words with a
/// Lehmer sequence and then draws 310 numbers, each adding the rear word to
/// the front word three places ahead. After 310 = 10 * 31 draws both
/// pointers are back at their start (rear 0, front 3).
class FastSeeding {
public:
    static constexpr int DEGREE = 31;
    static constexpr int SEPARATION = 3;
    static constexpr int TYPE = 3;

    /// True when seeding here gives the library's numbers; decided once, by
    /// comparing both ways on a few seeds (else std::srand is used).
    bool usable() {
        if (checked == 0) checked = agrees() ? 1 : -1;
        return checked > 0;
    }

    /// The equivalent of std::srand(seed).
    void seed(unsigned value) {
        // setstate writes the rear position into the header of the state in
        // use, so the new state goes into the other buffer.
        current = 1 - current;
        std::int32_t* buffer = buffers[current];
        std::int32_t* state = buffer + 1;
        if (value == 0) value = 1;
        std::int32_t word = static_cast<std::int32_t>(value);
        state[0] = word;
        for (int i = 1; i < DEGREE; ++i) {
            long int hi = word / 127773;
            long int lo = word % 127773;
            word = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
            if (word < 0) word += 2147483647;
            state[i] = word;
        }
        // The 310 discarded draws: ten rounds of 31.
        std::uint32_t words[DEGREE];
        for (int i = 0; i < DEGREE; ++i) words[i] = static_cast<std::uint32_t>(state[i]);
        for (int round = 0; round < 10; ++round) tenthOfTheDiscards(words);
        for (int i = 0; i < DEGREE; ++i) state[i] = static_cast<std::int32_t>(words[i]);
        buffer[0] = TYPE;  // rear 0
        setstate(reinterpret_cast<char*>(buffer));
    }

private:
    /// One round of 31 discarded draws: draw k adds word k to word (k + 3)
    /// mod 31. Kept scalar: each add depends on one three places back, and
    /// vector code stalls on reloading what it just stored.
    __attribute__((optimize("no-tree-vectorize"))) static void tenthOfTheDiscards(
        std::uint32_t* words) {
        for (int k = 0; k + SEPARATION < DEGREE; ++k) words[k + SEPARATION] += words[k];
        for (int k = DEGREE - SEPARATION; k < DEGREE; ++k) words[k + SEPARATION - DEGREE] += words[k];
    }

    bool agrees() {
        const unsigned seeds[] = {0u, 1u, 2u, 12345u, 127773u, 2147483646u, 2147483647u,
                                  2147483648u, 3000000000u, 4294967295u};
        for (unsigned value : seeds) {
            std::srand(value);
            int expected[70];
            for (int& number : expected) number = std::rand();
            seed(value);
            for (int number : expected)
                if (std::rand() != number) return false;
        }
        return true;
    }

    int checked = 0;
    int current = 0;
    /// Header word plus 31 state words each (128 bytes, the library's type 3).
    alignas(8) std::int32_t buffers[2][DEGREE + 1] = {};
};

FastSeeding fastSeeding;

void seedGenerator(unsigned value) {
    if (fastSeeding.usable())
        fastSeeding.seed(value);
    else
        std::srand(value);
}

#else

void seedGenerator(unsigned value) { std::srand(value); }

#endif

}  // namespace

void RandomSource::reseedFromClock(unsigned offset) {
    unsigned base = fixedSeed ? static_cast<unsigned>(mix(seedValue + reseedings++))
                              : static_cast<unsigned>(std::time(nullptr));
    seedGenerator(base + offset);
}

void RandomSource::seed(unsigned value) { seedGenerator(value); }

int RandomSource::next() { return std::rand(); }

void RandomSource::useFixedSeed(std::uint64_t seed) {
    fixedSeed = true;
    seedValue = seed;
    reseedings = 0;
    std::srand(static_cast<unsigned>(mix(seed)));
}

bool RandomSource::hasFixedSeed() { return fixedSeed; }
