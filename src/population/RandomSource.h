#pragma once

#include <array>
#include <cstdint>

/// The simulation's pseudo-random numbers. The generator is the C library's
/// classic additive-feedback generator (the numbers std::srand / std::rand
/// give with the GNU C library), kept here so that every thread owns a
/// generator of its own: the process-wide std::rand would be shared between
/// threads and give numbers in the order threads happen to reach it.
///
/// Every reseeding from the calendar time goes through `reseedFromClock` and
/// every draw through `next`: this is the one place where a run's randomness
/// enters, so a fixed seed (`useFixedSeed`, the command line's --seed) makes a
/// run repeatable.
///
/// Streams: work that may run on any thread (one cell's biology in one
/// generation) opens a `Stream` naming the generation and the cell. Inside it,
/// a reseed with a fixed seed depends only on the seed, the stream's key and
/// the reseedings made inside the stream so far, never on what other cells or
/// threads did; the chained offsets of reseedings (`chainedDraw`) start again
/// too. Outside any stream (the script's commands, on the main thread) the
/// reseedings are counted from the start of the run.
class RandomSource {
public:
    /// Seeds the calling thread's generator with the calendar time in seconds
    /// plus `offset` (unsigned arithmetic, wrapping). With a fixed seed, the
    /// calendar time is replaced by a value derived from the seed, the current
    /// stream and the number of reseedings in it so far.
    static void reseedFromClock(unsigned offset);
    /// Seeds the calling thread's generator with `value`: the numbers that
    /// follow are those std::srand(value) gives with the GNU C library.
    static void seed(unsigned value);
    /// The next random integer in [0, RAND_MAX] of the calling thread's
    /// generator.
    static int next();
    /// From now on reseed from `seed` instead of the clock (set before a run
    /// starts, never while generations run).
    static void useFixedSeed(std::uint64_t seed);
    /// Back to the clock (tests).
    static void useClock();
    /// True when a fixed seed replaces the clock.
    static bool hasFixedSeed();

    /// The growth step's reseeding: seeds the generator with the clock (or
    /// the fixed-seed value) plus the chained offset, and takes the first
    /// draw as the offset of the next such reseeding (0 at the start of a
    /// stream). The work is put off until something draws from the generator
    /// or reseeds it otherwise: a chain nobody draws from costs nothing, and
    /// what is drawn is the same as if every link had been made at once.
    static void reseedChained();
    /// What persists of the random numbers between generations: the calling
    /// thread's generator outside streams, its chained offset, the fixed seed
    /// (if any) and the count of reseedings outside streams. Streams reseed
    /// from their key and keep nothing from one generation to the next.
    struct State {
        std::array<std::uint32_t, 31> words{};
        std::int32_t front = 0;
        std::int32_t rear = 0;
        bool fixedSeed = false;
        std::uint64_t seed = 0;
        std::uint64_t reseedings = 0;
        std::uint32_t chainedDraw = 0;
    };
    /// The state of the calling thread (outside any stream).
    static State saveState();
    /// Puts back a state taken by `saveState` (outside any stream).
    static void restoreState(const State& state);

    /// While alive, the calling thread draws from the stream of (`generation`,
    /// `cell`, `purpose`): the generator is reseeded from that key, and the
    /// stream's reseedings are counted from 0. When it ends, the thread's
    /// generator is as it was before, so draws outside streams do not depend
    /// on the cells a thread ran. Streams do not nest.
    class Stream {
    public:
        Stream(int generation, std::uint64_t cell, unsigned purpose);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
    };
    /// Purposes of cell streams: the cell's biology, and the random genetic
    /// events drawn for it afterwards.
    static constexpr unsigned BIOLOGY = 1;
    static constexpr unsigned EVENTS = 2;
};
