/*
 * Holds a substrate wave's position and motion state and steps it one generation per call to
 * `advance`. When `counter` reaches `peakDuration`, x moves by one cell, bounces at the ends of
 * the axis, or returns to the start cell.
 */
#include "environment/SubstrateWave.h"

SubstrateWave::SubstrateWave(std::uint64_t x, std::uint64_t y, std::uint64_t z,
                             std::int32_t substrateIndex, float concentration,
                             std::int32_t peakDuration, std::int32_t direction)
    : x(x),
      y(y),
      z(z),
      startX(x),
      startY(y),
      startZ(z),
      substrateIndex(substrateIndex),
      concentration(concentration),
      peakDuration(peakDuration),
      counter(0),
      direction(direction) {}

void SubstrateWave::advance(std::uint64_t sizeX) {
    ++counter;
    // With `peakDuration` 3, the wave moves on every third call.
    if (counter != peakDuration) return;
    counter = 0;

    // This branch takes both FORWARD (1) and PERIODIC (2).
    if (direction >= 1) {
        if (x + 1 < sizeX) {
            ++x;
        } else if (direction == PERIODIC) {
            x = startX;
            y = startY;
            z = startZ;
        } else if (x >= 1) {
            direction = BACKWARD;
            --x;
        }
    } else {
        if (x >= 1) {
            --x;
        } else if (x + 1 < sizeX) {
            direction = FORWARD;
            ++x;
        }
    }
}
