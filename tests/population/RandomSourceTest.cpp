#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "population/RandomSource.h"

namespace {

std::vector<int> libraryDraws(int count) {
    std::vector<int> numbers;
    for (int k = 0; k < count; ++k) numbers.push_back(std::rand());
    return numbers;
}

std::vector<int> draws(int count) {
    std::vector<int> numbers;
    for (int k = 0; k < count; ++k) numbers.push_back(RandomSource::next());
    return numbers;
}

}  // namespace

// Seeding through RandomSource gives the numbers std::srand gives, for the
// edge seeds (0 behaves as 1; 2^31 and above turn negative as 32-bit words)
// and a spread of others, and std::srand still reseeds afterwards.
TEST(RandomSourceTest, SeedGivesTheNumbersOfSrand) {
    std::vector<unsigned> seeds = {0u,          1u,          2u,          127772u,    127773u,
                                   127774u,     2147483646u, 2147483647u, 2147483648u,
                                   2147483649u, 4294967294u, 4294967295u};
    for (unsigned k = 0; k < 20000; ++k) seeds.push_back(k * 2654435761u + 12345u);
    for (unsigned value : seeds) {
        std::srand(value);
        const std::vector<int> expected = libraryDraws(40);
        RandomSource::seed(value);
        ASSERT_EQ(draws(40), expected) << "seed " << value;
    }
    // The library's own generator is not touched.
    std::srand(99u);
    const std::vector<int> library = libraryDraws(10);
    std::srand(99u);
    RandomSource::seed(7u);
    draws(5);
    EXPECT_EQ(libraryDraws(10), library);
}

namespace {

/// What a cell's stream draws in one generation: two chained reseedings of
/// the growth step, five draws after each.
std::vector<int> cellDraws(int generation, std::uint64_t cell) {
    RandomSource::Stream stream(generation, cell, RandomSource::BIOLOGY);
    std::vector<int> numbers = draws(3);
    for (int round = 0; round < 2; ++round) {
        RandomSource::reseedChained();
        for (int number : draws(5)) numbers.push_back(number);
    }
    return numbers;
}

}  // namespace

// With a fixed seed, a cell's stream depends on the seed, the generation and
// the cell only: not on the thread drawing it nor on what was drawn before.
TEST(RandomSourceTest, CellStreamsDependOnSeedGenerationAndCellOnly) {
    RandomSource::useFixedSeed(42);
    const std::vector<int> first = cellDraws(5, 17);
    draws(100);
    RandomSource::reseedFromClock(3);
    EXPECT_EQ(cellDraws(5, 17), first);
    std::vector<int> onThread;
    std::thread([&] { onThread = cellDraws(5, 17); }).join();
    EXPECT_EQ(onThread, first);
    EXPECT_NE(cellDraws(6, 17), first);
    EXPECT_NE(cellDraws(5, 18), first);
    RandomSource::useFixedSeed(43);
    EXPECT_NE(cellDraws(5, 17), first);
    RandomSource::useClock();
}

// A chained reseeding put off until a draw gives what it gives made at
// once: the generator seeded with the base plus the previous link's first
// draw, that first draw taken.
TEST(RandomSourceTest, ChainedReseedingsGiveWhatTheyGiveMadeAtOnce) {
    RandomSource::useFixedSeed(5);
    std::vector<int> lazy;
    {
        RandomSource::Stream stream(3, 8, RandomSource::BIOLOGY);
        for (int link = 0; link < 3; ++link) RandomSource::reseedChained();
        lazy = draws(6);
    }
    // The same links made one by one with the generator's own seeding: the
    // bases come from a fresh stream of the same key through reseedFromClock
    // with the chained offsets.
    std::vector<int> eager;
    {
        RandomSource::Stream stream(3, 8, RandomSource::BIOLOGY);
        unsigned chained = 0;
        for (int link = 0; link < 3; ++link) {
            RandomSource::reseedFromClock(chained);
            chained = static_cast<unsigned>(RandomSource::next());
        }
        eager = draws(6);
    }
    EXPECT_EQ(lazy, eager);
    RandomSource::useClock();
}

// A stream leaves the thread's own generator as it found it.
TEST(RandomSourceTest, DrawsOutsideStreamsDoNotDependOnTheCellsRun) {
    RandomSource::seed(77u);
    const std::vector<int> plain = draws(8);
    RandomSource::seed(77u);
    const std::vector<int> firstHalf = draws(4);
    cellDraws(2, 5);
    cellDraws(2, 6);
    std::vector<int> interrupted = firstHalf;
    for (int number : draws(4)) interrupted.push_back(number);
    EXPECT_EQ(interrupted, plain);
}

// Outside a stream, a fixed seed makes the sequence of reseedings repeat.
TEST(RandomSourceTest, FixedSeedRepeatsOutsideStreams) {
    std::vector<int> runs[2];
    for (std::vector<int>& run : runs) {
        RandomSource::useFixedSeed(9);
        for (int round = 0; round < 3; ++round) {
            RandomSource::reseedFromClock(0);
            for (int number : draws(4)) run.push_back(number);
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
    RandomSource::useClock();
}
