/*
 * Computes one cell's per-substrate concentration change from upstream flow along each axis and
 * from diffusion with its six neighbours. Only start-of-step values are read, and the result goes
 * to `change`.
 */
#include "environment/SubstrateExchange.h"

#include <cmath>

void SubstrateExchange::computeChanges(const float* own, float volume,
                                       const std::array<Neighbour, 6>& neighbours,
                                       std::size_t count, const std::array<float, 3>& flow,
                                       float diffusion, int neighbourCount, float* change) {
    // Both terms below add into `change`, so it must start at zero.
    for (std::size_t k = 0; k < count; ++k) change[k] = 0.0f;

    for (int axis = 0; axis < 3; ++axis) {
        float component = flow[axis];
        if (component == 0.0f) continue;
        const Neighbour& upstream = neighbours[upstreamDirection(axis, component)];
        if (upstream.concentrations == nullptr) continue;
        float magnitude = std::fabs(component);
        // Example: own 2, volume 1, upstream concentration 4 and volume 1, component -0.5
        // (upstream is +x) gives (4 - 2) * 0.5 / 1 = +1.
        for (std::size_t k = 0; k < count; ++k)
            change[k] += (upstream.concentrations[k] * upstream.volume - volume * own[k]) *
                         magnitude / volume;
    }

    if (diffusion > 0.0f) {
        // The loss uses `neighbourCount` as given by the caller, not the number of non-null
        // neighbours.
        float loss = static_cast<float>(neighbourCount) * diffusion;
        for (std::size_t k = 0; k < count; ++k) change[k] -= loss * own[k];
        for (const Neighbour& neighbour : neighbours) {
            if (neighbour.concentrations == nullptr) continue;
            for (std::size_t k = 0; k < count; ++k)
                change[k] += neighbour.concentrations[k] * diffusion * neighbour.volume / volume;
        }
    }
}
