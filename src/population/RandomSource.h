#pragma once

#include <cstdint>

/// The simulation's pseudo-random numbers: the standard library generator
/// (std::rand). Every reseeding from the calendar time goes through
/// `reseedFromClock` and every draw through `next`: this is the one place
/// where a run's randomness enters, so a fixed seed (`useFixedSeed`, the
/// command line's --seed) makes a run repeatable.
class RandomSource {
public:
    /// Seeds the generator with the calendar time in seconds plus `offset`
    /// (unsigned arithmetic, wrapping). With a fixed seed, the calendar time is
    /// replaced by a value derived from the seed and the number of reseedings
    /// so far, so the same run reseeds with the same values.
    static void reseedFromClock(unsigned offset);
    /// Seeds the generator with `value`: the numbers that follow are those
    /// std::srand(value) gives (with the GNU C library this is done without
    /// its 310 discarded draws, after a check that both agree).
    static void seed(unsigned value);
    /// The next random integer in [0, RAND_MAX].
    static int next();
    /// From now on reseed from `seed` instead of the clock.
    static void useFixedSeed(std::uint64_t seed);
    /// True when a fixed seed replaces the clock.
    static bool hasFixedSeed();
};
