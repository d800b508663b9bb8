#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "environment/Lattice3D.h"

class CellExecutor;

/// Conservation checks of a run (`--check-invariants`), read from the
/// lattice's public state around each generation's exchange:
///
/// - substrate moved by flow and diffusion leaves one cell and arrives in
///   another: the change of each substrate's amount (concentration times cell
///   volume) over the lattice equals what crosses the lattice surface, within
///   the rounding of the single-precision concentrations;
/// - organisms moved between cells likewise, within double rounding, and each
///   population's size becomes what it held plus what arrived minus what left
///   (or 0 when that is an extinct population's size);
/// - the allele shares of each gene of a living population sum to 1 within
///   single-precision rounding of the shares;
/// - no concentration, size or stock is negative or not finite.
///
/// The first violation is kept (generation, cell, quantity and both sides of
/// the balance); later generations are not checked.
///
/// `findNonFinite` is the cheap part that every run makes.
class InvariantChecker {
public:
    /// Between the exchange and the apply phase of a generation: records the
    /// amounts before the exchange and checks that the exchange's moves
    /// balance. `flow` and `diffusionRate` are those given to the exchange.
    void afterExchange(const Lattice3D& lattice, const std::array<float, 3>& flow,
                       double diffusionRate);
    /// After the apply phase of generation `generation`.
    void afterApply(const Lattice3D& lattice, int generation);

    /// The first violation, empty while there is none.
    const std::string& violation() const { return first; }

    /// The first size, stock or concentration of the lattice that is not
    /// finite, as "generation G, cell (i, j, k): <quantity> is <value>";
    /// empty when every one is finite.
    /// With an executor, the cells are scanned on its threads; the cell
    /// named is the first in lattice order either way. `applied`, given right
    /// after the lattice's apply phase, spares the scan of the cells that
    /// phase checked already.
    static std::string findNonFinite(const Lattice3D& lattice, int generation,
                                     CellExecutor* executor = nullptr,
                                     const Lattice3D::AppliedCheck* applied = nullptr);

private:
    /// True when every size, stock and concentration of cell `c` is finite.
    static bool findNonFiniteIn(const Lattice3D& lattice, std::size_t c);
    /// One substrate of one kind over the whole lattice.
    struct SubstrateBalance {
        double before = 0.0;
        double moved = 0.0;
        double acrossSurface = 0.0;
        /// Sum of the magnitudes involved: the scale of the rounding.
        double gross = 0.0;
        /// The rounding of values too small for a normal float, whose error
        /// is absolute: a few dozen of the smallest floats per cell.
        double subnormal = 0.0;
    };
    /// One population of one cell.
    struct PopulationBalance {
        double before = 0.0;
        double arriving = 0.0;
        double leaving = 0.0;
        /// Moves summed into `arriving` and `leaving`.
        double moves = 0.0;
    };

    void fail(int generation, const std::string& where, const std::string& what);
    void checkSubstrates(const Lattice3D& lattice, int generation);
    void checkPopulations(const Lattice3D& lattice, int generation);

    bool exchangeSeen = false;
    std::array<std::vector<SubstrateBalance>, 2> substrates;
    /// Per cell, per population of the cell during the exchange.
    std::vector<std::vector<PopulationBalance>> populations;
    double organismsLeaving = 0.0;
    double organismsArriving = 0.0;
    double organismsAcrossSurface = 0.0;
    /// Moves and populations summed into the three: the summation's
    /// rounding grows with their number.
    double organismTerms = 0.0;
    std::string first;
};
