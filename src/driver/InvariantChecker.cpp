/*
 * Checks a lattice run's conservation, sign and finiteness rules around each generation's
 * exchange. afterExchange records each substrate's lattice-wide amount (concentration times cell
 * volume), the changes the exchange computed in NextState, and what crosses the lattice surface,
 * along with each population's size, arrivals and departures. afterApply then compares the applied
 * state with these balances through checkSubstrates and checkPopulations, but only when
 * exchangeSeen says a recording exists, and checks signs, population codes and allele shares cell
 * by cell. fail keeps the first violation in `first`, and every check returns early once it is
 * set. findNonFinite is static and independent of that state: it finds the lowest-index cell
 * holding a non-finite value, optionally on executor threads, and describes only that cell.
 */
#include "driver/InvariantChecker.h"

#include <span>
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "environment/CellExecutor.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/NextState.h"
#include "environment/PopulationContainer.h"
#include "environment/SubstratesSet.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"

namespace {

/// Relative rounding allowed for single-precision terms: a few dozen
/// roundings of each.
constexpr double kFloatRounding = 64.0 * FLT_EPSILON;

// The flat index is turned into zero-based coordinates by the lattice; coordinates (0, 2, 4) print
// as "cell (1, 3, 5)".
std::string cellName(const Lattice3D& lattice, std::size_t index) {
    const std::array<std::uint64_t, 3> at = lattice.coordinatesOf(index);
    std::ostringstream text;
    // Numbered from 1, as scripts and the per-cell file names number cells.
    text << "cell (" << at[0] + 1 << ", " << at[1] + 1 << ", " << at[2] + 1 << ")";
    return text.str();
}

// Seventeen significant digits let two doubles that differ only in their last bits print
// differently, so both sides of a failed balance can be told apart.
std::string number(double value) {
    std::ostringstream text;
    text.precision(17);
    text << value;
    return text.str();
}

// A negative index means the lattice has no position in that direction; a position without a cell
// counts as missing as well. Directions are 2 * axis + side, so 0 to 5 cover both faces of the
// three axes.
bool existingNeighbour(const Lattice3D& lattice, std::size_t index, int direction) {
    const std::int64_t n = lattice.neighbourIndex(index, direction);
    return n >= 0 && lattice.cellAt(static_cast<std::size_t>(n)) != nullptr;
}

// Kind 0 selects the nonspecific values; any other kind selects the specific ones.
const SubstrateValues& concentrationsOf(const Environment& cell, int kind) {
    return kind == 0 ? cell.getSubstrates().getNonspecificConcentrations()
                     : cell.getSubstrates().getSpecificConcentrations();
}

const char* kindName(int kind) {
    return kind == 0 ? "nonspecific" : "specific";
}

/// Organisms of `population` that leave the lattice across its surface in
/// one exchange: flow towards a missing downstream neighbour and dispersal
/// towards the missing nominal neighbours. Each part moves on its own (the
/// whole population in model 2, each subpopulation in model 1), and a move
/// of less than one organism is not made.
double lostAcrossSurface(const Lattice3D& lattice, std::size_t index,
                         const PolymorphPopulation& population, bool wholePopulation,
                         const std::array<float, 3>& flow, double diffusionRate) {
    // The coefficients are scaled as the exchange scales an organism's move, with the population's
    // motility (negative values counted as 0) added to the flow and diffusion total; the flow
    // share is capped at 1.
    const double total = lattice.exchangeTotal(flow, diffusionRate);
    const double scale = Lattice3D::exchangeScale(std::max(population.getMotility(), 0.0) + total);
    const double share = std::min(population.getFlowRate(), 1.0f);
    const double dispersal = diffusionRate * scale;
    // Missing faces are the lattice's neighbour count less each of the six directions that holds a
    // cell.
    int missing = lattice.neighbourCount();
    for (int d = 0; d < 6; ++d)
        if (existingNeighbour(lattice, index, d)) --missing;

    // One part of size n: along each axis the component is rounded to float as the exchange does,
    // and its sign picks the downstream face (positive: 2 * axis + 1, otherwise 2 * axis). With n
    // = 50, share 1 and a component of 0.1, m = 5 leaves when that face has no cell.
    auto partLoss = [&](double n) {
        double lost = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            const float component = static_cast<float>(flow[axis] * scale);
            if (component == 0.0f) continue;
            const int downstream = 2 * axis + (component >= 0.0f ? 1 : 0);
            const double m = share * n * static_cast<double>(std::fabs(component));
            if (m >= 1.0 && std::isfinite(m) && !existingNeighbour(lattice, index, downstream))
                lost += m;
        }
        // Dispersal counts only when the move through one face reaches one organism; each missing
        // face then loses that much, and the finiteness test uses the full neighbour count, as for
        // a cell with every face present.
        if (dispersal > 0.0 && n * share * dispersal >= 1.0) {
            const double m = missing * dispersal * n * share;
            if (std::isfinite(lattice.neighbourCount() * dispersal * n * share)) lost += m;
        }
        return lost;
    };
    // The Spectra model moves the whole population at once; the other model moves each
    // subpopulation record by its own size.
    if (wholePopulation) return partLoss(population.currentSize());
    double lost = 0.0;
    for (const SubpopulationRecord& record : population.getSubpopulations())
        lost += partLoss(record.size);
    return lost;
}

}  // namespace

// Only the first violation is kept; later calls change nothing, so the message always names the
// earliest failure found.
void InvariantChecker::fail(int generation, const std::string& where, const std::string& what) {
    if (!first.empty()) return;
    first = "generation " + std::to_string(generation) + ", " + where + ": " + what;
}

// exchangeSeen is cleared first, so a return before the recording completes leaves afterApply
// skipping the balance checks.
void InvariantChecker::afterExchange(const Lattice3D& lattice, const std::array<float, 3>& flow,
                                     double diffusionRate) {
    exchangeSeen = false;
    if (!first.empty()) return;
    const std::size_t cells = static_cast<std::size_t>(lattice.cellCount());

    // What the exchange took from each cell, with the coefficients it used.
    const double scale = Lattice3D::exchangeScale(lattice.exchangeTotal(flow, diffusionRate));
    std::array<float, 3> cellFlow{};
    for (int axis = 0; axis < 3; ++axis) cellFlow[axis] = static_cast<float>(flow[axis] * scale);
    const float cellDiffusion = static_cast<float>(diffusionRate * scale);
    // outRate is the fraction of a cell's amount that leaves it in one exchange, through flow
    // along each axis and diffusion through every nominal neighbour; it sets the rounding scale
    // below.
    const double outRate = std::fabs(cellFlow[0]) + std::fabs(cellFlow[1]) +
                           std::fabs(cellFlow[2]) +
                           lattice.neighbourCount() * std::max(cellDiffusion, 0.0f);

    // Balances start from zero each generation; the substrate vectors grow to the largest
    // substrate count any cell has.
    for (int kind = 0; kind < 2; ++kind) substrates[kind].clear();
    populations.assign(cells, {});
    organismsLeaving = organismsArriving = organismsAcrossSurface = organismTerms = 0.0;

    const NextState* next = lattice.nextState();
    for (std::size_t c = 0; c < cells; ++c) {
        const Environment* cell = lattice.cellAt(c);
        if (cell == nullptr || next == nullptr) continue;
        const double volume = cell->getCellVolume();

        int missingNeighbours = lattice.neighbourCount();
        for (int d = 0; d < 6; ++d)
            if (existingNeighbour(lattice, c, d)) --missingNeighbours;
        for (int kind = 0; kind < 2; ++kind) {
            const SubstrateValues& own = concentrationsOf(*cell, kind);
            const std::span<const float> change =
                kind == 0 ? next->nonspecificChange(c) : next->specificChange(c);
            std::vector<SubstrateBalance>& balance = substrates[kind];
            if (balance.size() < own.size()) balance.resize(own.size());
            for (std::size_t k = 0; k < own.size(); ++k) {
                const double amount = static_cast<double>(own[k]) * volume;
                const double moved = k < change.size() ? change[k] * volume : 0.0;
                // What leaves the lattice across its surface (negative:
                // what enters). The flow carries out of a cell at the outlet
                // face (an upstream neighbour, none downstream); a cell at
                // the inlet face (the reverse) is not changed by the flow, so
                // what it passes downstream enters the lattice. Diffusion
                // loses from every face without a neighbour.
                double across = 0.0;
                // A positive component has its upstream face at 2 * axis and its downstream face
                // at 2 * axis + 1 (upstream ^ 1); a negative one the reverse. A cell with an
                // upstream neighbour and none downstream loses its outflow to the surface; one
                // with only a downstream neighbour adds inflow to the lattice.
                for (int axis = 0; axis < 3; ++axis) {
                    const float component = cellFlow[axis];
                    if (component == 0.0f) continue;
                    const int upstream = 2 * axis + (component >= 0.0f ? 0 : 1);
                    const bool fromUpstream = existingNeighbour(lattice, c, upstream);
                    const bool toDownstream = existingNeighbour(lattice, c, upstream ^ 1);
                    if (fromUpstream && !toDownstream) across += std::fabs(component) * amount;
                    if (!fromUpstream && toDownstream) across -= std::fabs(component) * amount;
                }
                if (cellDiffusion > 0.0f) across += missingNeighbours * cellDiffusion * amount;
                balance[k].before += amount;
                balance[k].moved += moved;
                balance[k].acrossSurface += across;
                // The gross sum bounds the rounding: the moved change plus both the outflow of
                // this cell and an equal inflow into its neighbours.
                balance[k].gross += std::fabs(moved) + 2.0 * outRate * std::fabs(amount);
                // Below the normal floats every product and quotient of the
                // exchange may be off by half the smallest float, in amounts
                // (products with a volume) or in concentrations: a few dozen
                // such operations per cell.
                balance[k].subnormal += 32.0 * FLT_TRUE_MIN * std::max(1.0, volume);
            }
        }

        // Only the Spectra and Subpopulations models record organism moves; cells under other
        // models keep an empty population list.
        const bool spectra = next->model() == NextState::Model::Spectra;
        if (!spectra && next->model() != NextState::Model::Subpopulations) continue;
        // Only populations present both in the cell and in the next state are balanced.
        const std::size_t count = std::min(cell->populationCount(), next->populationCount(c));
        populations[c].resize(count);
        for (std::size_t p = 0; p < count; ++p) {
            const PolymorphPopulation& population = cell->population(p);
            PopulationBalance& entry = populations[c][p];
            entry.before = population.currentSize();
            // Spectra keeps one leaving amount per population, so its moves are that one term plus
            // each incoming size.
            if (spectra) {
                entry.leaving = next->leaving(c, p);
                entry.moves = 1.0 + static_cast<double>(next->incomingSizes(c, p).size());
                for (double arriving : next->incomingSizes(c, p)) entry.arriving += arriving;
            } else {
                entry.moves =
                    static_cast<double>(next->outgoing(c, p).size() + next->incoming(c, p).size());
                for (const MonoPopBuffer::Move& move : next->outgoing(c, p))
                    entry.leaving += move.size;
                for (const MonoPopBuffer::Move& move : next->incoming(c, p))
                    entry.arriving += move.size;
            }
            // Two extra terms per population, for its size before and after, widen the summation's
            // rounding allowance.
            organismTerms += entry.moves + 2.0;
            organismsLeaving += entry.leaving;
            organismsArriving += entry.arriving;
            organismsAcrossSurface +=
                lostAcrossSurface(lattice, c, population, spectra, flow, diffusionRate);
        }
    }
    // Set only after every cell was recorded, so afterApply never compares against a partial
    // recording.
    exchangeSeen = true;
}

// The balances are checked only when an exchange was recorded this generation; clearing
// exchangeSeen keeps a later generation without an exchange from being compared against stale
// amounts.
void InvariantChecker::afterApply(const Lattice3D& lattice, int generation) {
    if (!first.empty()) return;
    if (exchangeSeen) {
        checkSubstrates(lattice, generation);
        checkPopulations(lattice, generation);
    }
    exchangeSeen = false;

    // Allele shares and signs, cell by cell.
    const std::size_t cells = static_cast<std::size_t>(lattice.cellCount());
    // The scan stops at the first failure, since fail ignores any later ones.
    for (std::size_t c = 0; c < cells && first.empty(); ++c) {
        const Environment* cell = lattice.cellAt(c);
        if (cell == nullptr) continue;
        for (int kind = 0; kind < 2; ++kind) {
            const SubstrateValues& own = concentrationsOf(*cell, kind);
            for (std::size_t k = 0; k < own.size(); ++k)
                if (own[k] < 0.0f)
                    return fail(generation, cellName(lattice, c),
                                std::string(kindName(kind)) + " substrate " +
                                    std::to_string(k + 1) +
                                    " concentration is negative: " + number(own[k]));
        }
        for (std::size_t p = 0; p < cell->populationCount(); ++p) {
            const PolymorphPopulation& population = cell->population(p);
            const std::string which = "population " + std::to_string(p + 1) + " of the cell";
            if (population.currentSize() < 0.0)
                return fail(generation, cellName(lattice, c),
                            which + " has a negative size: " + number(population.currentSize()));
            // The exchange finds counterparts by the cell's list of codes.
            const PopulationContainer::PackedCodes codes =
                cell->getContainer().getPopulationIndex();
            // The cell's code list must hold this population's code at the same position, or the
            // exchange would pair it with another population.
            if (p >= codes.size() || !codes[p].is(population.getCode()))
                return fail(generation, cellName(lattice, c),
                            which + " is listed under another code than its own");
            for (int kind = 0; kind < 2; ++kind) {
                const std::span<const double> stock =
                    kind == 0 ? population.stocks().nonspecific() : population.stocks().specific();
                for (std::size_t k = 0; k < stock.size(); ++k)
                    if (stock[k] < 0.0)
                        return fail(generation, cellName(lattice, c),
                                    which + " holds a negative stock of " + kindName(kind) +
                                        " substrate " + std::to_string(k + 1) + ": " +
                                        number(stock[k]));
            }
            // Allele shares are checked only for living populations; the negated comparison also
            // skips a size that is NaN.
            if (!(population.currentSize() > 0.0)) continue;
            const PopulationGenome& genome = population.getGenomeConst();
            for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
                const unsigned type = PopulationGenome::typeOfChromosome(position);
                for (unsigned g = 0; g < genome.geneCount(type); ++g) {
                    const std::span<const float> shares =
                        genome.geneAt(type, g).alleleConcentrations();
                    if (shares.empty()) continue;
                    double sum = 0.0;
                    for (float share : shares) sum += share;
                    // The allowance grows with the number of alleles: four shares allow 4 * 64 *
                    // FLT_EPSILON, about 3.1e-5. The negated test also fails a sum that is NaN.
                    const double allowed = kFloatRounding * static_cast<double>(shares.size());
                    if (!(std::fabs(sum - 1.0) <= allowed))
                        return fail(generation, cellName(lattice, c),
                                    which + ", gene " +
                                        std::to_string(genome.geneAt(type, g).getNumber() + 1) +
                                        " of chromosome " + std::to_string(position + 1) +
                                        ": the allele shares sum to " + number(sum) + ", not 1");
                }
            }
        }
    }
}

// Amounts after the apply phase are summed only for substrates that were recorded, so a substrate
// added since the exchange is ignored; the sum of magnitudes sets this side's rounding scale.
void InvariantChecker::checkSubstrates(const Lattice3D& lattice, int generation) {
    std::array<std::vector<double>, 2> after;
    std::array<std::vector<double>, 2> afterGross;
    const std::size_t cells = static_cast<std::size_t>(lattice.cellCount());
    for (int kind = 0; kind < 2; ++kind) {
        after[kind].assign(substrates[kind].size(), 0.0);
        afterGross[kind].assign(substrates[kind].size(), 0.0);
    }
    for (std::size_t c = 0; c < cells; ++c) {
        const Environment* cell = lattice.cellAt(c);
        if (cell == nullptr) continue;
        for (int kind = 0; kind < 2; ++kind) {
            const SubstrateValues& own = concentrationsOf(*cell, kind);
            for (std::size_t k = 0; k < own.size() && k < after[kind].size(); ++k) {
                after[kind][k] += static_cast<double>(own[k]) * cell->getCellVolume();
                afterGross[kind][k] +=
                    std::fabs(static_cast<double>(own[k]) * cell->getCellVolume());
            }
        }
    }
    for (int kind = 0; kind < 2; ++kind)
        for (std::size_t k = 0; k < substrates[kind].size(); ++k) {
            const SubstrateBalance& balance = substrates[kind][k];
            const std::string quantity =
                std::string(kindName(kind)) + " substrate " + std::to_string(k + 1);
            // The relative allowance scales with the gross magnitudes, and the absolute subnormal
            // allowance covers amounts near zero.
            const double allowed = kFloatRounding * balance.gross + balance.subnormal;
            // Flow and diffusion: what left the cells' total went out of the lattice.
            if (!(std::fabs(balance.moved + balance.acrossSurface) <= allowed))
                return fail(generation, "the whole lattice",
                            quantity +
                                " moved by flow and diffusion changes the cells' total "
                                "amount by " +
                                number(balance.moved) + "; the lattice surface accounts for " +
                                number(-balance.acrossSurface));
            // Apply: every cell takes exactly its computed change.
            const double expected = balance.before + balance.moved;
            // Comparing totals adds the rounding of summing the cells' amounts after the exchange
            // and before it.
            const double applyAllowed =
                allowed + kFloatRounding * (afterGross[kind][k] + std::fabs(balance.before));
            if (!(std::fabs(after[kind][k] - expected) <= applyAllowed))
                return fail(generation, "the whole lattice",
                            quantity + " amount after the exchange is " + number(after[kind][k]) +
                                "; before it " + number(balance.before) + " plus the moved " +
                                number(balance.moved) + " makes " + number(expected));
        }
}

// Globally, what left cells must equal what arrived in cells plus what left the lattice. The
// DBL_MIN floor lets a lattice with no moves at all pass; with 10 terms the bound is 74 *
// DBL_EPSILON times the gross.
void InvariantChecker::checkPopulations(const Lattice3D& lattice, int generation) {
    // Each move is a product of a few doubles, and a sum of n terms may be
    // off by n roundings of the gross.
    const double gross = organismsLeaving + organismsArriving;
    if (!(std::fabs(organismsLeaving - organismsArriving - organismsAcrossSurface) <=
          (organismTerms + 64.0) * DBL_EPSILON * gross + DBL_MIN))
        return fail(generation, "the whole lattice",
                    "organisms leaving their cells: " + number(organismsLeaving) +
                        "; arriving in a cell " + number(organismsArriving) +
                        " plus leaving across the lattice surface " +
                        number(organismsAcrossSurface) + " makes " +
                        number(organismsArriving + organismsAcrossSurface));
    // Cells past the recorded list, or past the lattice, are not checked.
    const std::size_t cells = std::min<std::size_t>(populations.size(), lattice.cellCount());
    for (std::size_t c = 0; c < cells; ++c) {
        const Environment* cell = lattice.cellAt(c);
        if (cell == nullptr) continue;
        for (std::size_t p = 0; p < populations[c].size() && p < cell->populationCount(); ++p) {
            const PopulationBalance& entry = populations[c][p];
            // Each population must hold what it held, plus what arrived, minus what left, within a
            // rounding that grows with its number of moves.
            const double expected = entry.before + entry.arriving - entry.leaving;
            const double size = cell->population(p).currentSize();
            const double allowed = (entry.moves + 64.0) * DBL_EPSILON *
                                       (entry.before + entry.arriving + entry.leaving) +
                                   DBL_MIN;
            // A population at or below the extinction size dies out: a sink.
            const bool extinct = size == 0.0 && expected <= Lattice3D::EXTINCTION_SIZE + allowed;
            if (!extinct && !(std::fabs(size - expected) <= allowed))
                return fail(generation, cellName(lattice, c),
                            "population " + std::to_string(p + 1) + " of the cell has " +
                                number(size) + " organisms; it held " + number(entry.before) +
                                ", " + number(entry.arriving) + " arrived and " +
                                number(entry.leaving) + " left, which makes " + number(expected));
        }
    }
}

namespace {

/// The quantity of a population that is not finite; empty when all are.
std::string nonFiniteOf(const PolymorphPopulation& population, const std::string& which) {
    // The size is checked before the stocks, so the first non-finite quantity in that order is
    // reported.
    if (!std::isfinite(population.currentSize()))
        return "the size of " + which + " is " + number(population.currentSize());
    for (int kind = 0; kind < 2; ++kind) {
        const std::span<const double> stock =
            kind == 0 ? population.stocks().nonspecific() : population.stocks().specific();
        for (std::size_t k = 0; k < stock.size(); ++k)
            if (!std::isfinite(stock[k]))
                return "the stock of " + std::string(kindName(kind)) + " substrate " +
                       std::to_string(k + 1) + " of " + which + " is " + number(stock[k]);
    }
    return {};
}

}  // namespace

// True also for a position without a cell, so the scan treats both as nothing to report.
bool InvariantChecker::findNonFiniteIn(const Lattice3D& lattice, std::size_t c) {
    const Environment* cell = lattice.cellAt(c);
    return cell == nullptr || cell->allFinite();
}

std::string InvariantChecker::findNonFinite(const Lattice3D& lattice, int generation,
                                            CellExecutor* executor,
                                            const Lattice3D::AppliedCheck* applied) {
    // Every run calls this once per generation: no allocation unless
    // something is found.
    const std::size_t cells = static_cast<std::size_t>(lattice.cellCount());
    auto where = [&](std::size_t c) {
        return "generation " + std::to_string(generation) + ", " + cellName(lattice, c) + ": ";
    };
    // The first cell in lattice order that holds a value not finite; only
    // that cell is described afterwards. Cells the apply phase checked are
    // not scanned again.
    std::atomic<std::size_t> first{applied != nullptr ? std::min(applied->firstNonFinite, cells)
                                                      : cells};
    // Each range stops once it reaches the shared index, since a cell found there or earlier comes
    // first in lattice order; a hit is passed to keepFirst and ends this range.
    auto scan = [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end && c < first.load(std::memory_order_relaxed); ++c) {
            // Cells the apply phase checked already are skipped.
            if (applied != nullptr && applied->contains(lattice.coordinatesOf(c))) continue;
            if (findNonFiniteIn(lattice, c)) continue;
            CellExecutor::keepFirst(first, c);
            return;
        }
    };
    // When the apply phase covered a lattice of the same cell count, its own result stands and no
    // scan runs.
    if (applied == nullptr || applied->cellCount() != cells) {
        if (executor != nullptr && executor->threads() > 1)
            executor->forEach(cells, scan);
        else
            scan(0, cells);
    }
    // An index equal to the cell count means every cell was finite.
    if (first.load() == cells) return {};
    // Only the cell found is described.
    const std::size_t c = first.load();
    // The cell is described in order: concentrations, then populations, then phages; the first
    // non-finite quantity found gives the message.
    if (const Environment* cell = lattice.cellAt(c); cell != nullptr) {
        for (int kind = 0; kind < 2; ++kind) {
            const SubstrateValues& own = concentrationsOf(*cell, kind);
            for (std::size_t k = 0; k < own.size(); ++k)
                if (!std::isfinite(own[k]))
                    return where(c) + "the concentration of " + kindName(kind) + " substrate " +
                           std::to_string(k + 1) + " is " + number(own[k]);
        }
        for (std::size_t p = 0; p < cell->populationCount(); ++p)
            if (std::string what =
                    nonFiniteOf(cell->population(p), "population " + std::to_string(p + 1));
                !what.empty())
                return where(c) + what;
        for (std::size_t p = 0; p < cell->getPhages().size(); ++p)
            if (std::string what =
                    nonFiniteOf(*cell->getPhages()[p], "phage " + std::to_string(p + 1));
                !what.empty())
                return where(c) + what;
    }
    return {};
}
