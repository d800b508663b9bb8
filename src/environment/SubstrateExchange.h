#pragma once

#include <array>
#include <cstddef>

/// Flow and diffusion of the substrates of one kind (nonspecific or specific)
/// into one cell, computed from the concentrations at the start of the step.
///
/// Material enters a cell from its upstream neighbour along each axis: the
/// neighbour at index -1 when the axis component of the flow is >= 0, at +1
/// when it is negative. A cell without an upstream neighbour along an axis
/// (the inlet face) is not changed by the flow along that axis. Diffusion
/// loses to every nominal neighbour, existing or not (what crosses the lattice
/// surface leaves the lattice), and gains from every existing one.
class SubstrateExchange {
public:
    /// Concentrations and volume of one neighbour; `concentrations` is null
    /// when the neighbour does not exist.
    struct Neighbour {
        const float* concentrations = nullptr;
        float volume = 0.0f;
    };

    /// Writes into `change[k]` the change of substrate k of the cell (0 <= k <
    /// count) caused by the flow `flow` and the diffusion rate `diffusion`
    /// (both already scaled to the cell level). Each flow axis acts whenever
    /// its own component is non-zero. `neighbours` is indexed by direction
    /// code 0..5 (-x, +x, -y, +y, -z, +z).
    static void computeChanges(const float* own, float volume,
                               const std::array<Neighbour, 6>& neighbours, std::size_t count,
                               const std::array<float, 3>& flow, float diffusion,
                               int neighbourCount, float* change);

    /// Direction code of the upstream neighbour along an axis (0, 1, 2).
    static int upstreamDirection(int axis, float component) {
        return 2 * axis + (component >= 0.0f ? 0 : 1);
    }
};
