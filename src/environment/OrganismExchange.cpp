/*
 * Computes the organism side of a cell's exchange: flow, random dispersal and chemotaxis of each
 * population into next-state buffers. Each call writes only the buffer of one cell. It records
 * that cell's own losses and, by reading its neighbours' populations, its gains from them.
 * Chemotaxis arrivals in a neighbour are written by a separate `receiveChemotaxis` call on that
 * neighbour's buffer. Neighbour populations are found by packed code; `match` must first add
 * missing counterparts, with size 0, for arrivals to have an entry. For model 2, chemotaxis can be
 * planned per population slot into per-thread arenas after `beginPlans`, so both sides read the
 * same moves instead of recomputing them. Arriving organisms bring their share of the source's
 * stocks, and leaving ones take it away.
 */
#include "environment/OrganismExchange.h"

#include <span>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "driver/Settings.h"
#include "environment/CellBuffer.h"
#include "environment/Chemotaxis.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/PopulationContainer.h"
#include "environment/MonoPopBuffer.h"
#include "environment/NextState.h"
#include "environment/SpectraBuffer.h"
#include "population/GeneType.h"
#include "population/PolymorphPopulation.h"

namespace {

/// K_FLOW above 1 would let more organisms leave than the population holds.
double mobileShare(const PolymorphPopulation& population) {
    return std::min(population.getFlowRate(), 1.0f);
}

/// Position of the gene of a number in the chemotaxis chromosome, or -1.
int chemotaxisPosition(const PopulationGenome& genome, unsigned number) {
    // Returns the first gene in the chromosome at index 4 whose number matches.
    const PopulationGenome::ChromosomeView genes = genome.chromosome(4);
    for (std::size_t g = 0; g < genes.size(); ++g)
        if (genes[g].getNumber() == number) return static_cast<int>(g);
    return -1;
}

}  // namespace

OrganismExchange::OrganismExchange(Lattice3D& lattice) : lattice(lattice) {}

// Null when there is no neighbour in that direction, when no step is under way, or when the
// neighbour cell was never set.
Environment* OrganismExchange::stepNeighbour(std::size_t cell, int direction) const {
    const std::int64_t n = lattice.neighbourIndex(cell, direction);
    if (n < 0 || !lattice.inStep()) return nullptr;
    return lattice.cellAt(static_cast<std::size_t>(n));
}

// Tries position `p` first, then scans every code in order. It returns the first match, or -1 when
// the code is absent.
int OrganismExchange::counterpartIn(const Environment& neighbourCell, std::size_t p,
                                    const PackedCode& code) {
    const PopulationContainer::PackedCodes codes =
        neighbourCell.getContainer().getPopulationIndex();
    if (p < codes.size() && codes[p] == code) return static_cast<int>(p);
    for (std::size_t q = 0; q < codes.size(); ++q)
        if (codes[q] == code) return static_cast<int>(q);
    return -1;
}

// Adds moved/size of each source stock to the target entry. For example, with a source size of
// 100, a stock of 50 and 10 moved, the entry gains 5. A source below size 1 carries nothing, and
// only the shorter of the two stock lengths is copied.
void OrganismExchange::carryStocks(const PolymorphPopulation& source, CellBuffer& buffer,
                                   std::size_t entry, double moved) {
    double size = source.currentSize();
    if (size < 1.0) return;
    const std::span<const double> ns = source.stocks().nonspecific();
    const std::span<const double> ss = source.stocks().specific();
    double* nsTarget = buffer.nonspecificStock(entry);
    double* ssTarget = buffer.specificStock(entry);
    std::size_t nsCount = std::min(ns.size(), buffer.nonspecificCount());
    std::size_t ssCount = std::min(ss.size(), buffer.specificCount());
    for (std::size_t k = 0; k < nsCount; ++k) nsTarget[k] += ns[k] / size * moved;
    for (std::size_t k = 0; k < ssCount; ++k) ssTarget[k] += ss[k] / size * moved;
}

// The energy budget is nonspecific stock 0 of the entry. A buffer without nonspecific stocks is
// not charged; an overdraft is clamped to zero with a message.
void OrganismExchange::chargeBudget(CellBuffer& buffer, std::size_t entry, double penalty) {
    if (buffer.nonspecificCount() == 0) return;
    double& budget = buffer.nonspecificStock(entry)[0];
    if (budget < penalty) {
        std::cerr << "Somehow chemotaxis penalty for moving cell is greater than its energy "
                     "budget! The budget is set to zero\n";
        budget = 0.0;
    } else {
        budget -= penalty;
    }
}

// For model 2, one batch carries the whole population's genome. For model 1, there is one move per
// record, each pointing into the source's own records. An amount below 1, NaN or infinite is
// dropped; `!(m >= 1.0)` also rejects NaN. Stocks are carried once, for the summed amount.
template <typename Amount>
double OrganismExchange::moveIn(const PolymorphPopulation& source, CellBuffer& buffer,
                                std::size_t entry, Amount amount) {
    double moved = 0.0;
    if (buffer.model() == CellBuffer::Model::Spectra) {
        double m = amount(source.currentSize());
        if (!(m >= 1.0) || !std::isfinite(m)) return 0.0;
        static_cast<SpectraBuffer&>(buffer).addIncoming(entry, source.getGenomeConst(), m);
        moved = m;
    } else {
        MonoPopBuffer& moves = static_cast<MonoPopBuffer&>(buffer);
        const SubpopulationRecords& records = source.getSubpopulations();
        for (std::size_t r = 0; r < records.size(); ++r) {
            double m = amount(records[r].size);
            if (!(m >= 1.0) || !std::isfinite(m)) continue;
            moves.addIncoming(entry, records, r, m);
            moved += m;
        }
    }
    if (moved > 0.0) carryStocks(source, buffer, entry, moved);
    return moved;
}

// `moves` decides from a size whether organisms leave at all, and `amount` gives how many. Model 2
// only returns the amount, which the caller sums into `setLeaving`. Model 1 adds an outgoing move
// per record. A non-finite amount counts as 0.
template <typename Moves, typename Amount>
double OrganismExchange::moveOut(const PolymorphPopulation& population, CellBuffer& buffer,
                                 std::size_t p, Moves moves, Amount amount) {
    if (buffer.model() == CellBuffer::Model::Spectra) {
        double size = population.currentSize();
        if (!moves(size)) return 0.0;
        double m = amount(size);
        return std::isfinite(m) ? m : 0.0;
    }
    MonoPopBuffer& outgoing = static_cast<MonoPopBuffer&>(buffer);
    const SubpopulationRecords& records = population.getSubpopulations();
    double leaving = 0.0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (!moves(records[r].size)) continue;
        double m = amount(records[r].size);
        if (!std::isfinite(m)) continue;
        outgoing.addOutgoing(p, records, r, m);
        leaving += m;
    }
    return leaving;
}

// Every existing neighbour that lacks this population's code gets a copy of it with size 0. This
// must run before `exchange`, so `matchedSites` finds a counterpart in each neighbour to receive
// arrivals.
void OrganismExchange::match(std::size_t cellIndex, std::size_t p) {
    Environment& cell = *lattice.cellAt(cellIndex);
    const PolymorphPopulation& population = cell.population(p);
    // The cell's list of codes, read instead of every population's own: a
    // population keeps the code it was entered with.
    const PackedCode& code = cell.getContainer().getPopulationIndex()[p];
    for (int d = 0; d < 6; ++d) {
        Environment* neighbourCell = stepNeighbour(cellIndex, d);
        if (neighbourCell == nullptr || counterpartIn(*neighbourCell, p, code) >= 0) continue;
        neighbourCell->addNewPopulation(population, 0.0);
    }
}

// True when `match` would add nothing, that is, when every existing neighbour already has a
// counterpart.
bool OrganismExchange::matchKnown(std::size_t cellIndex, std::size_t p) const {
    const Environment& cell = *lattice.cellAt(cellIndex);
    const PackedCode& code = cell.getContainer().getPopulationIndex()[p];
    for (int d = 0; d < 6; ++d) {
        const Environment* neighbourCell = stepNeighbour(cellIndex, d);
        if (neighbourCell != nullptr && counterpartIn(*neighbourCell, p, code) < 0) return false;
    }
    return true;
}

// Indexed by direction code. An entry is left default, with a null cell, where there is no
// neighbour or no counterpart.
std::array<OrganismExchange::Site, 6> OrganismExchange::matchedSites(std::size_t cellIndex,
                                                                      std::size_t p) const {
    std::array<Site, 6> sites;
    const Environment& cell = *lattice.cellAt(cellIndex);
    const PackedCode& code = cell.getContainer().getPopulationIndex()[p];
    for (int d = 0; d < 6; ++d) {
        Environment* neighbourCell = stepNeighbour(cellIndex, d);
        if (neighbourCell == nullptr) continue;
        const int position = counterpartIn(*neighbourCell, p, code);
        if (position >= 0) sites[d] = {neighbourCell, position};
    }
    return sites;
}

void OrganismExchange::exchange(std::size_t cellIndex, std::size_t p, const Rates& rates,
                                CellBuffer& buffer) {
    Environment& cell = *lattice.cellAt(cellIndex);
    // A buffer without a model is reported and nothing is written.
    if (buffer.model() == CellBuffer::Model::None) {
        Settings::reportBadModel();
        return;
    }
    PolymorphPopulation& population = cell.population(p);
    // Found once, and shared by flow, dispersal and chemotaxis.
    const std::array<Site, 6> sites = matchedSites(cellIndex, p);
    const double size = population.currentSize();
    const double share = mobileShare(population);
    double leaving = 0.0;

    // Flow: organisms arrive from the upstream neighbour and leave downstream
    // (out of the lattice at the outlet face).
    for (int axis = 0; axis < 3; ++axis) {
        float component = rates.flow[axis];
        if (component == 0.0f) continue;
        double magnitude = std::fabs(component);
        // A positive component brings organisms from the lower side (code 2·axis) and sends them
        // out the upper one. For example, with fx = +0.2, arrivals come from -x, and this cell
        // loses share·n·0.2 whether or not a +x neighbour exists.
        const Site& upstream = sites[2 * axis + (component >= 0.0f ? 0 : 1)];
        if (upstream.cell != nullptr) {
            const PolymorphPopulation& source =
                upstream.cell->population(static_cast<std::size_t>(upstream.counterpart));
            double sourceShare = mobileShare(source);
            // Gains use the source population's own mobile share and size.
            moveIn(source, buffer, p, [&](double n) { return sourceShare * n * magnitude; });
        }
        leaving += moveOut(
            population, buffer, p, [&](double n) { return share * n * magnitude >= 1.0; },
            [&](double n) { return share * n * magnitude; });
    }

    // Random dispersal: loss to every nominal neighbour, gain from every
    // existing one.
    const double dispersal = rates.dispersal;
    // Losses go to the nominal neighbour count, gains come only from existing neighbours, so a
    // boundary cell loses organisms out of the lattice. For example, in dimension 2 with dispersal
    // 0.05, n = 200 and share 1, 40 organisms leave, and each neighbour sends 0.05 of its own
    // mobile organisms. The leave test uses one neighbour's share, not the total.
    if (dispersal > 0.0) {
        const double nominal = lattice.neighbourCount();
        leaving += moveOut(
            population, buffer, p, [&](double n) { return n * share * dispersal >= 1.0; },
            [&](double n) { return nominal * dispersal * n * share; });
        for (const Site& site : sites) {
            if (site.cell == nullptr) continue;
            const PolymorphPopulation& source =
                site.cell->population(static_cast<std::size_t>(site.counterpart));
            double sourceShare = mobileShare(source);
            moveIn(source, buffer, p, [&](double n) { return n * dispersal * sourceShare; });
        }
    }

    // Chemotaxis needs positive motility and exactly two CH genes. The flag is read by
    // `beginPlans`; loading first skips the store once it is set.
    if (rates.motility > 0.0 && population.getGenomeConst().geneCount(GeneType::CH) == 2) {
        if (!chemotaxisSeen.load(std::memory_order_relaxed))
            chemotaxisSeen.store(true, std::memory_order_relaxed);
        leaving += chemotaxis(cellIndex, cell, buffer, p, population, sites, rates.motility,
                              OWN_SIDE);
    }

    // Leaving organisms take their share of the stocks.
    if (size >= 1.0) {
        const std::span<const double> ns = population.stocks().nonspecific();
        const std::span<const double> ss = population.stocks().specific();
        double* nsEntry = buffer.nonspecificStock(p);
        double* ssEntry = buffer.specificStock(p);
        std::size_t nsCount = std::min(ns.size(), buffer.nonspecificCount());
        std::size_t ssCount = std::min(ss.size(), buffer.specificCount());
        for (std::size_t k = 0; k < nsCount; ++k) nsEntry[k] -= ns[k] / size * leaving;
        for (std::size_t k = 0; k < ssCount; ++k) ssEntry[k] -= ss[k] / size * leaving;
    }
    // Model 1 keeps what leaves in its outgoing moves, so only model 2 stores the total.
    if (buffer.model() == CellBuffer::Model::Spectra)
        static_cast<SpectraBuffer&>(buffer).setLeaving(p, leaving);
}

// This is the neighbour side of chemotaxis. `target` is the buffer of the cell in `direction` from
// `source`, and it receives the source population's arrivals. It returns under the same conditions
// that stop the source's own side.
void OrganismExchange::receiveChemotaxis(std::size_t source, std::size_t p, int direction,
                                         double motility, CellBuffer& target) {
    if (target.model() == CellBuffer::Model::None) return;
    Environment& cell = *lattice.cellAt(source);
    PolymorphPopulation& population = cell.population(p);
    if (!(motility > 0.0) || population.getGenomeConst().geneCount(GeneType::CH) != 2) return;
    std::span<const PlannedMove> planned;
    if (target.model() == CellBuffer::Model::Spectra && planOf(source, p, planned)) {
        // A plan holds only moves to neighbours with a counterpart.
        if (planned.empty()) return;
        // Arrivals go to the entry of the target cell holding the source population's code. None
        // are written when that cell or counterpart is missing.
        const Environment* targetCell = stepNeighbour(source, direction);
        const int entry =
            targetCell == nullptr
                ? -1
                : counterpartIn(*targetCell, p, cell.getContainer().getPopulationIndex()[p]);
        if (entry < 0) return;
        receivePlanned(population, planned, direction, static_cast<std::size_t>(entry),
                       static_cast<SpectraBuffer&>(target));
        return;
    }
    // Without a plan, the moves are recomputed from the same numbers, keeping only this direction.
    chemotaxis(source, cell, target, p, population, matchedSites(source, p), motility,
               direction);
}

// Keeps the moves toward `direction`. Each adds a batch with its share of stocks and charges its
// penalty to the target entry's budget.
void OrganismExchange::receivePlanned(const PolymorphPopulation& population,
                                      std::span<const PlannedMove> planned, int direction,
                                      std::size_t entry, SpectraBuffer& target) {
    for (const PlannedMove& move : planned) {
        if (move.direction != direction) continue;
        target.addIncoming(entry, population.getGenomeConst(), move.moved);
        carryStocks(population, target, entry, move.moved);
        chargeBudget(target, entry, move.penalty);
    }
}

bool OrganismExchange::beginPlans(const NextState& next, unsigned threads) {
    planSlots = nullptr;
    // Plans are only made for model 2, and only once some earlier `exchange` has seen chemotaxis.
    // Otherwise `planSlots` stays null, and `planOf` reports no plan.
    if (next.model() != CellBuffer::Model::Spectra || !chemotaxisSeen.load()) return false;
    // One range per population slot of the lattice, so `setSlots` must have run. Arenas are
    // cleared but keep their storage.
    plans.assign(next.firstSlot(next.cellCount()), PlanRange{});
    if (planArenas.size() < threads) planArenas.resize(threads);
    for (std::vector<PlannedMove>& arena : planArenas) arena.clear();
    planSlots = &next;
    return true;
}

// The arena of `thread` must only be written by that thread. The slot's range is marked made even
// when no move qualifies, so readers use the empty plan instead of recomputing.
void OrganismExchange::planChemotaxis(std::size_t cellIndex, std::size_t p, double motility,
                                      unsigned thread) {
    if (planSlots == nullptr || thread >= planArenas.size()) return;
    const Environment& cell = *lattice.cellAt(cellIndex);
    const PolymorphPopulation& population = cell.population(p);
    if (!(motility > 0.0) || population.getGenomeConst().geneCount(GeneType::CH) != 2) return;
    const std::size_t slot = planSlots->firstSlot(cellIndex) + p;
    if (slot >= plans.size()) return;
    std::vector<PlannedMove>& arena = planArenas[thread];
    PlanRange& range = plans[slot];
    range.arena = thread;
    range.begin = static_cast<std::uint32_t>(arena.size());
    planSpectra(cell, population, matchedSites(cellIndex, p), motility, arena);
    range.end = static_cast<std::uint32_t>(arena.size());
    range.made = true;
}

bool OrganismExchange::planOf(std::size_t cellIndex, std::size_t p,
                              std::span<const PlannedMove>& moves) const {
    if (planSlots == nullptr) return false;
    const std::size_t slot = planSlots->firstSlot(cellIndex) + p;
    if (slot >= plans.size() || !plans[slot].made) return false;
    const PlanRange& range = plans[slot];
    // The span points into an arena; it stays valid only until that arena grows or is cleared.
    moves = {planArenas[range.arena].data() + range.begin, range.end - range.begin};
    return true;
}

std::span<const OrganismExchange::PlannedMove> OrganismExchange::plannedMoves(
    std::size_t cellIndex, const Environment& cell, std::size_t p,
    const PolymorphPopulation& population, const std::array<Site, 6>& sites, double motility) {
    // Uses the slot's plan when one was made. Otherwise the moves are recomputed into a per-thread
    // list, which stays valid only until this thread's next recomputation.
    if (std::span<const PlannedMove> planned; planOf(cellIndex, p, planned)) return planned;
    thread_local std::vector<PlannedMove> moves;
    moves.clear();
    planSpectra(cell, population, sites, motility, moves);
    return moves;
}

// Signals are per direction, with NO_NEIGHBOUR where there is no counterpart site. `fill` is
// nonspecific stock 0 over size times capacity. For example, a stock of 30, a size of 10 and a
// capacity of 6 give a fill of 0.5.
OrganismExchange::Outlook OrganismExchange::outlookOf(const Environment& cell,
                                                      const PolymorphPopulation& population,
                                                      const std::array<Site, 6>& sites,
                                                      double size) {
    Outlook outlook;
    const Chemotaxis::Attraction attraction(population);
    outlook.ownSignal = attraction.of(cell.getSubstrates());
    for (int d = 0; d < 6; ++d)
        outlook.signals[d] = sites[d].cell != nullptr
                                 ? attraction.of(sites[d].cell->getSubstrates())
                                 : Chemotaxis::NO_NEIGHBOUR;
    const double capacity = population.getNonspecificCapacity();
    const std::span<const double> stock = population.stocks().nonspecific();
    outlook.fill = (stock.empty() ? 0.0 : stock[0]) / (size * capacity);
    return outlook;
}

void OrganismExchange::planSpectra(const Environment& cell, const PolymorphPopulation& population,
                                   const std::array<Site, 6>& sites, double motility,
                                   std::vector<PlannedMove>& moves) {
    const double size = population.currentSize();
    const double mobile = size * mobileShare(population);
    // Fewer than one mobile organism, or a missing or allele-less chemotaxis gene, plans no moves.
    if (mobile < 1.0) return;
    const PopulationGenome& genome = population.getGenomeConst();
    const int thresholdAt = chemotaxisPosition(genome, Chemotaxis::THRESHOLD_GENE);
    const int responseAt = chemotaxisPosition(genome, Chemotaxis::RESPONSE_GENE);
    if (thresholdAt < 0 || responseAt < 0) return;
    const Gene& thresholdGene = genome.chromosome(4)[static_cast<std::size_t>(thresholdAt)];
    const Gene& responseGene = genome.chromosome(4)[static_cast<std::size_t>(responseAt)];
    if (thresholdGene.allelesNumber() < 1 || responseGene.allelesNumber() < 1) return;

    const Outlook outlook = outlookOf(cell, population, sites, size);
    const double capacity = population.getNonspecificCapacity();
    const std::span<const float> thresholds = thresholdGene.alleleValues();
    const std::span<const float> thresholdShares = thresholdGene.alleleConcentrations();
    const std::span<const float> responses = responseGene.alleleValues();
    const std::span<const float> responseShares = responseGene.alleleConcentrations();

    // Share of the organisms held back by an immobile pair, over every
    // pair of a threshold and a response allele.
    double immobile = 0.0;
    // For each threshold allele, adds the shares of the response alleles whose factor is at least
    // the fill.
    for (float t : thresholds)
        for (std::size_t b = 0; b < responses.size(); ++b)
            if (outlook.fill <= Chemotaxis::responseFactor(t, responses[b]))
                immobile += responseShares[b];

    std::array<double, 6> shares;
    // A threshold allele that `directionShares` refuses moves nothing. Otherwise, moved =
    // thresholdShare · (1 − immobile) · share[d] · mobile. For example, 0.5 · 0.8 · 0.3 · 100
    // gives 12. The penalty uses the response factors averaged by their shares.
    for (std::size_t a = 0; a < thresholds.size(); ++a) {
        float t = thresholds[a];
        if (!Chemotaxis::directionShares(t, outlook.ownSignal, outlook.signals, motility, shares))
            continue;
        double factor = 0.0;
        for (std::size_t b = 0; b < responses.size(); ++b)
            factor += responseShares[b] * Chemotaxis::responseFactor(t, responses[b]);
        for (int d = 0; d < 6; ++d) {
            if (shares[d] == 0.0 || sites[d].cell == nullptr) continue;
            double moved = thresholdShares[a] * (1.0 - immobile) * shares[d] * mobile;
            double penalty = capacity * shares[d] * mobile * thresholdShares[a] * factor;
            if (!(moved >= 1.0) || !std::isfinite(moved) || !std::isfinite(penalty)) continue;
            // Moves are pushed by allele, then by direction. The own side of `chemotaxis` groups
            // consecutive moves of one allele on that order.
            moves.push_back({static_cast<std::uint32_t>(a), d, moved, penalty});
        }
    }
}


double OrganismExchange::chemotaxis(std::size_t cellIndex, Environment& cell, CellBuffer& buffer,
                                    std::size_t p, PolymorphPopulation& population,
                                    const std::array<Site, 6>& sites, double motility, int side) {
    // The source's own side (what leaves, OWN_SIDE) and each neighbour's side
    // (what arrives there, `side` = its direction) are made by separate calls
    // on the same numbers, so that every cell writes only its own buffer.
    const bool own = side == OWN_SIDE;
    // Both sides start from the same size, share and genome, so the arrivals written by one match
    // the losses written by the other.
    const double size = population.currentSize();
    const double share = mobileShare(population);
    const double mobile = size * share;
    if (mobile < 1.0) return 0.0;

    const PopulationGenome& genome = population.getGenomeConst();
    // A missing gene is reported once, by the source's own side.
    auto allelesOf = [&](unsigned number) {
        // The own side asks the genome, which reports a missing gene. A neighbour side searches
        // the chromosome without reporting.
        if (own) return genome.getAllelesNumber(GeneType::CH, number);
        const int position = chemotaxisPosition(genome, number);
        return position < 0 ? -1
                            : static_cast<int>(
                                  genome.chromosome(4)[static_cast<std::size_t>(position)]
                                      .allelesNumber());
    };
    int thresholdAlleles = allelesOf(Chemotaxis::THRESHOLD_GENE);
    int responseAlleles = allelesOf(Chemotaxis::RESPONSE_GENE);
    if (thresholdAlleles < 1 || responseAlleles < 1) return 0.0;

    if (buffer.model() == CellBuffer::Model::Spectra) {
        SpectraBuffer& spectra = static_cast<SpectraBuffer&>(buffer);
        const std::span<const PlannedMove> planned =
            plannedMoves(cellIndex, cell, p, population, sites, motility);
        // A neighbour side writes arrivals into the counterpart entry and returns 0, since only
        // the own side counts what leaves.
        if (!own) {
            receivePlanned(population, planned, side,
                           static_cast<std::size_t>(sites[side].counterpart), spectra);
            return 0.0;
        }
        const std::span<const float> thresholds =
            genome.chromosome(4)[static_cast<std::size_t>(
                                     chemotaxisPosition(genome, Chemotaxis::THRESHOLD_GENE))]
                .alleleValues();
        // What leaves, summed per threshold allele in the order of the moves.
        double leaving = 0.0;
        // Sums consecutive moves of one allele. Each group adds one chemotaxis move at that
        // allele's threshold value, and `leaving` collects all of them.
        for (std::size_t i = 0; i < planned.size();) {
            const std::uint32_t allele = planned[i].allele;
            double movedForAllele = 0.0;
            for (; i < planned.size() && planned[i].allele == allele; ++i) {
                leaving += planned[i].moved;
                movedForAllele += planned[i].moved;
            }
            if (movedForAllele >= 1.0)
                spectra.addChemotaxisMove(p, thresholds[allele], movedForAllele);
        }
        return leaving;
    }

    // For model 1, each record moves on its own threshold and response values, read from its
    // chromosome 4 values at the gene positions.
    const Outlook outlook = outlookOf(cell, population, sites, size);
    const double capacity = population.getNonspecificCapacity();
    const double ownSignal = outlook.ownSignal;
    const std::array<double, 6>& signals = outlook.signals;
    const double fill = outlook.fill;
    std::array<double, 6> shares;
    double leaving = 0.0;

    MonoPopBuffer& moves = static_cast<MonoPopBuffer&>(buffer);
    const std::size_t thresholdAt =
        static_cast<std::size_t>(chemotaxisPosition(genome, Chemotaxis::THRESHOLD_GENE));
    const std::size_t responseAt =
        static_cast<std::size_t>(chemotaxisPosition(genome, Chemotaxis::RESPONSE_GENE));
    const SubpopulationRecords& records = population.getSubpopulations();
    for (std::size_t r = 0; r < records.size(); ++r) {
        const SubpopulationRecord& record = records[r];
        const std::span<const float> pair = record.values[4];
        if (thresholdAt >= pair.size() || responseAt >= pair.size()) continue;
        float t = pair[thresholdAt];
        float h = Chemotaxis::responseFactor(t, pair[responseAt]);
        // A record whose fill is at most its response factor stays put.
        if (fill <= h) continue;
        if (!Chemotaxis::directionShares(t, ownSignal, signals, motility, shares)) continue;
        for (int d = 0; d < 6; ++d) {
            if (shares[d] == 0.0 || sites[d].cell == nullptr) continue;
            if (!own && d != side) continue;
            // For example, with share 1, share[d] 0.25 and a record size of 40, 10 organisms move,
            // at a penalty of 10 · h · capacity.
            double moved = share * shares[d] * record.size;
            double penalty = moved * h * capacity;
            if (!(moved >= 1.0) || !std::isfinite(moved) || !std::isfinite(penalty)) continue;
            // The own side records every direction as outgoing. The neighbour side keeps only
            // `side`, adding it as incoming with its stocks and its charge to the budget.
            if (own) {
                moves.addOutgoing(p, records, r, moved);
                leaving += moved;
                continue;
            }
            std::size_t entry = static_cast<std::size_t>(sites[d].counterpart);
            moves.addIncoming(entry, records, r, moved);
            carryStocks(population, moves, entry, moved);
            chargeBudget(moves, entry, penalty);
        }
    }
    return leaving;
}
