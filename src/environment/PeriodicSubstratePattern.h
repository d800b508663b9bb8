#pragma once

#include <cstdint>

/// A periodic substrate source in one cell: on for `duration` generations, off
/// for `period` generations, repeating from `startGeneration` on. In every
/// active generation `concentration` is added to the substrate (it accumulates;
/// it is not set).
struct PeriodicSubstratePattern {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;
    /// The processor's generation when the source was installed.
    std::int32_t startGeneration = 0;
    /// 0-based substrate index.
    std::int32_t substrateIndex = 0;
    float concentration = 0.0f;
    /// Generations on.
    std::int32_t duration = 0;
    /// Generations off.
    std::int32_t period = 0;

    /// True when the source adds its concentration in generation `generation`:
    /// (generation - start) mod (duration + period) < duration, with the signed
    /// 32-bit remainder. A cycle of no length is never active. The cycle is
    /// summed in 64 bits: a duration and a period near the 32-bit limit make a
    /// cycle beyond it.
    bool isActive(std::int32_t generation) const {
        const std::int64_t cycle = std::int64_t{duration} + period;
        if (cycle <= 0) return false;
        return (std::int64_t{generation} - startGeneration) % cycle < duration;
    }
};
