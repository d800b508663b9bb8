#pragma once

#include <cstdint>

/// A substrate source that walks along the lattice's x axis, adding
/// `concentration` to its current cell once per generation and moving on after
/// `peakDuration` generations in a cell. A reflected wave turns at the ends of
/// the axis; a periodic wave returns to its start cell. y and z never change.
class SubstrateWave {
public:
    /// Current sense of motion of a reflected wave.
    static constexpr std::int32_t FORWARD = 1;
    static constexpr std::int32_t BACKWARD = -1;
    /// A wave that jumps back to its start cell at the end of the axis.
    static constexpr std::int32_t PERIODIC = 2;

    SubstrateWave() = default;
    SubstrateWave(std::uint64_t x, std::uint64_t y, std::uint64_t z, std::int32_t substrateIndex,
                  float concentration, std::int32_t peakDuration, std::int32_t direction);

    /// Counts one generation in the current cell and moves one cell along x
    /// when the wave has spent `peakDuration` generations there. A wave that
    /// has nowhere to go (x size 1) stays where it is.
    void advance(std::uint64_t sizeX);

    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;
    std::uint64_t startX = 0;
    std::uint64_t startY = 0;
    std::uint64_t startZ = 0;
    /// 0-based substrate index.
    std::int32_t substrateIndex = 0;
    /// Added per generation.
    float concentration = 0.0f;
    /// Generations spent in each cell.
    std::int32_t peakDuration = 0;
    /// Generations spent in the current cell.
    std::int32_t counter = 0;
    /// FORWARD or BACKWARD for a reflected wave, PERIODIC for a periodic one.
    std::int32_t direction = FORWARD;
};
