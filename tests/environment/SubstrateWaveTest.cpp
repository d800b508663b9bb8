#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "environment/PeriodicSubstratePattern.h"
#include "environment/SubstrateWave.h"

namespace {

/// The x positions a wave occupies in `generations` successive generations
/// (the cell it adds to, before it advances).
std::vector<std::uint64_t> path(SubstrateWave wave, std::uint64_t sizeX, int generations) {
    std::vector<std::uint64_t> visited;
    for (int g = 0; g < generations; ++g) {
        visited.push_back(wave.x);
        wave.advance(sizeX);
    }
    return visited;
}

}  // namespace

TEST(SubstrateWaveTest, ReflectedAndPeriodicWavesWalkAlongX) {
    struct Row {
        std::string name;
        std::uint64_t startX;
        std::int32_t duration;
        std::int32_t direction;
        std::uint64_t sizeX;
        std::vector<std::uint64_t> expected;
    };
    const std::vector<Row> rows = {
        // x size 3: 0 -> 1 -> 2, turn, 1 -> 0, turn, 1 ...
        {"reflected", 0, 1, SubstrateWave::FORWARD, 3, {0, 1, 2, 1, 0, 1, 2}},
        // back to the start cell after the last one.
        {"periodic", 0, 1, SubstrateWave::PERIODIC, 3, {0, 1, 2, 0, 1, 2, 0}},
        {"periodic from the middle", 1, 1, SubstrateWave::PERIODIC, 3, {1, 2, 1, 2, 1}},
        // two generations in every cell.
        {"duration 2", 0, 2, SubstrateWave::FORWARD, 3, {0, 0, 1, 1, 2, 2, 1, 1, 0, 0}},
        // nowhere to go on a lattice one cell long: the wave stays.
        {"reflected on one cell", 0, 1, SubstrateWave::FORWARD, 1, {0, 0, 0, 0}},
        {"periodic on one cell", 0, 1, SubstrateWave::PERIODIC, 1, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SubstrateWave wave(row.startX, 0, 0, 0, 1.0f, row.duration, row.direction);
        EXPECT_EQ(path(wave, row.sizeX, static_cast<int>(row.expected.size())), row.expected)
            << row.name;
    }
}

TEST(SubstrateWaveTest, PeriodicWaveReturnsToItsWholeStartCell) {
    SubstrateWave wave(1, 2, 3, 0, 1.0f, 1, SubstrateWave::PERIODIC);
    wave.advance(3);  // x = 2
    wave.x = 2;
    wave.y = 5;  // y and z are not moved by the wave; the jump restores them
    wave.advance(3);
    EXPECT_EQ(wave.x, 1u);
    EXPECT_EQ(wave.y, 2u);
    EXPECT_EQ(wave.z, 3u);
    EXPECT_EQ(wave.counter, 0);
}

TEST(SubstrateWaveTest, PeriodicPatternIsOnForDurationOfEveryCycle) {
    // Started in generation 10, on for 3, off for 7: 10, 11, 12, 20, 21, 22, ...
    PeriodicSubstratePattern pattern;
    pattern.startGeneration = 10;
    pattern.duration = 3;
    pattern.period = 7;
    std::vector<int> active;
    for (int g = 10; g < 33; ++g)
        if (pattern.isActive(g)) active.push_back(g);
    EXPECT_EQ(active, (std::vector<int>{10, 11, 12, 20, 21, 22, 30, 31, 32}));

    // A pattern with duration 0 never adds.
    pattern.duration = 0;
    for (int g = 10; g < 40; ++g) EXPECT_FALSE(pattern.isActive(g)) << g;

    // On and off for 2e9 generations each: the cycle of 4e9 does not fit in
    // 32 bits, and the source stays on from its start generation on.
    pattern.duration = 2000000000;
    pattern.period = 2000000000;
    for (int g : {10, 11, 1000000, 2000000009}) EXPECT_TRUE(pattern.isActive(g)) << g;
    EXPECT_FALSE(pattern.isActive(2000000010));
}
