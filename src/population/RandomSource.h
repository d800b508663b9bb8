#pragma once

/// The simulation's pseudo-random numbers: the standard library generator
/// (std::rand). Every reseeding from the calendar time goes through
/// `reseedFromClock`, so that a fixed seed can later replace the clock in one
/// place; draws go through `next`.
class RandomSource {
public:
    /// Seeds the generator with the calendar time in seconds plus `offset`
    /// (unsigned arithmetic, wrapping).
    static void reseedFromClock(unsigned offset);
    /// The next random integer in [0, RAND_MAX].
    static int next();
};
