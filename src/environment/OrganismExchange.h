#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CellBuffer;
class Environment;
class Lattice3D;
class NextState;
class SpectraBuffer;
class PolymorphPopulation;
class PackedCode;
struct SubpopulationRecord;

/// Movement of organisms between neighbouring cells during the exchange phase
/// of a lattice step: flow, random dispersal and chemotaxis, written into the
/// working buffer of the cell being exchanged.
///
/// Every population has a counterpart (the population of the same code) in
/// each existing neighbour; where a neighbour lacks one, an empty copy is
/// added to it. A counterpart is looked up in the neighbour's list of codes,
/// first at the population's own position (where cells of one history hold
/// their populations in one order), then along the list.
///
/// Transfers of less than one organism are not made. The mobile share K_FLOW
/// is taken as at most 1, so that at most the whole population leaves.
class OrganismExchange {
public:
    /// Rates of one population, already scaled so that at most the whole
    /// population leaves its cell.
    struct Rates {
        std::array<float, 3> flow{0.0f, 0.0f, 0.0f};
        double dispersal = 0.0;
        double motility = 0.0;
    };

    explicit OrganismExchange(Lattice3D& lattice);

    /// Finds (or makes) the counterparts of population `p` of the cell at
    /// index `cell` in its neighbours. Called for every population of every
    /// cell, in lattice order, before any `exchange` of the step: it may add
    /// populations to the neighbours.
    void match(std::size_t cell, std::size_t p);
    /// Whether every counterpart is already there, changing nothing; where
    /// one must be made, `match` every population of every cell in lattice
    /// order. Cells may be checked in parallel.
    bool matchKnown(std::size_t cell, std::size_t p) const;

    /// Flow, dispersal and chemotaxis of population `p` of the cell at index
    /// `cell`, as seen from that cell: what arrives in its entry of `buffer`
    /// (the cell's working buffer), and what leaves (with its share of the
    /// stocks). Writes only that buffer, so cells may be exchanged in parallel.
    void exchange(std::size_t cell, std::size_t p, const Rates& rates, CellBuffer& buffer);

    /// What population `p` of cell `source` sends by chemotaxis (at the
    /// scaled motility `motility`) to its neighbour in `direction`, written
    /// into `target`, the working buffer of that neighbour, only.
    void receiveChemotaxis(std::size_t source, std::size_t p, int direction, double motility,
                           CellBuffer& target);

    /// Before the exchanges of a step whose slots `next` holds: whether the
    /// moves by chemotaxis are worth working out ahead (model 2, and
    /// chemotaxis was seen in an earlier step). If so, `planChemotaxis` is
    /// called for every motile population before any exchange, and
    /// `endPlans` after the last.
    bool beginPlans(const NextState& next, unsigned threads);
    /// Works out once what population `p` of cell `cell` moves by chemotaxis
    /// at the scaled motility `motility`: its own exchange and those of up to
    /// six neighbours read it instead of each working it out again. Called
    /// on thread slot `thread`; cells may be planned in parallel.
    void planChemotaxis(std::size_t cell, std::size_t p, double motility, unsigned thread);
    /// The step's plans are no longer valid.
    void endPlans() { planSlots = nullptr; }

private:
    struct Site {
        Environment* cell = nullptr;
        /// Position of the counterpart in the neighbour, -1 without neighbour.
        int counterpart = -1;
    };
    static constexpr int OWN_SIDE = -1;

    /// One move by chemotaxis (model 2): the organisms of threshold allele
    /// `allele` going to the neighbour in `direction`, and the energy
    /// charged for them.
    struct PlannedMove {
        std::uint32_t allele;
        std::int32_t direction;
        double moved;
        double penalty;
    };
    /// Where a population's planned moves lie: in the arena of thread slot
    /// `arena`, from `begin` to `end`.
    struct PlanRange {
        std::uint32_t arena = 0;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        bool made = false;
    };
    /// What a motile population sees: the attraction of its own cell and of
    /// each neighbour, and how full its energy budget is.
    struct Outlook {
        double ownSignal = 0.0;
        std::array<double, 6> signals{};
        double fill = 0.0;
    };

    /// The neighbours of (cell, p) within the step and its counterparts there.
    std::array<Site, 6> matchedSites(std::size_t cell, std::size_t p) const;
    /// The neighbour of `cell` in `direction` when it takes part in the step,
    /// else null.
    Environment* stepNeighbour(std::size_t cell, int direction) const;

    /// Position of the population of code `code` in `neighbourCell`, -1 for
    /// none: a cell holds one population of a code, so its list of codes
    /// decides; position `p` is tried first.
    static int counterpartIn(const Environment& neighbourCell, std::size_t p,
                             const PackedCode& code);

    /// `amount(n)` organisms of every n-sized part of `source` (the whole
    /// population in model 2, each subpopulation in model 1) arrive in entry
    /// `entry` of `buffer`, with their share of the source's stocks. Returns
    /// the number moved.
    template <typename Amount>
    double moveIn(const PolymorphPopulation& source, CellBuffer& buffer, std::size_t entry,
                  Amount amount);
    /// Organisms of `population` that leave by an outflow: every n-sized
    /// part (the whole population in model 2, each subpopulation in model 1)
    /// for which `moves(n)` holds sends `amount(n)` organisms. Model 1 records
    /// the outgoing subpopulations. Returns the number leaving.
    template <typename Moves, typename Amount>
    double moveOut(const PolymorphPopulation& population, CellBuffer& buffer, std::size_t p,
                   Moves moves, Amount amount);

    /// Active movement of population `p` of the cell at `cellIndex`. With
    /// `side` OWN_SIDE, records what leaves in `buffer` (the cell's own) and
    /// returns the organisms that left; with a direction, writes what arrives
    /// in the neighbour there into `buffer` (the neighbour's) and returns 0.
    double chemotaxis(std::size_t cellIndex, Environment& cell, CellBuffer& buffer,
                      std::size_t p, PolymorphPopulation& population,
                      const std::array<Site, 6>& sites, double motility, int side);
    static Outlook outlookOf(const Environment& cell, const PolymorphPopulation& population,
                             const std::array<Site, 6>& sites, double size);
    /// Appends to `moves` every move by chemotaxis of `population` in model
    /// 2, by threshold allele and then by direction: none where fewer than
    /// one organism is mobile or a chemotaxis gene is missing.
    static void planSpectra(const Environment& cell, const PolymorphPopulation& population,
                            const std::array<Site, 6>& sites, double motility,
                            std::vector<PlannedMove>& moves);
    /// The neighbour side of planned moves: what arrives in entry `entry` of
    /// `target`, the buffer of the neighbour in `direction`.
    static void receivePlanned(const PolymorphPopulation& population,
                               std::span<const PlannedMove> planned, int direction,
                               std::size_t entry, SpectraBuffer& target);
    /// Whether the step planned population `p` of the cell at `cellIndex`;
    /// if so, `moves` are its planned moves.
    bool planOf(std::size_t cellIndex, std::size_t p, std::span<const PlannedMove>& moves) const;
    /// The population's planned moves: the step's plan where one was made,
    /// else worked out now (valid until the thread's next call).
    std::span<const PlannedMove> plannedMoves(std::size_t cellIndex, const Environment& cell,
                                              std::size_t p, const PolymorphPopulation& population,
                                              const std::array<Site, 6>& sites, double motility);
    /// Adds `moved` organisms' share of `source`'s stocks to entry `entry`.
    static void carryStocks(const PolymorphPopulation& source, CellBuffer& buffer,
                            std::size_t entry, double moved);
    /// Charges the energy budget (entry 0 of the nonspecific stock) of entry
    /// `entry`; a budget smaller than the penalty becomes 0 with a message.
    static void chargeBudget(CellBuffer& buffer, std::size_t entry, double penalty);

    Lattice3D& lattice;
    /// Whether any exchange has moved organisms by chemotaxis so far.
    std::atomic<bool> chemotaxisSeen{false};
    /// The step's slots while its plans are valid, else null.
    const NextState* planSlots = nullptr;
    /// Per slot of the step.
    std::vector<PlanRange> plans;
    /// Per thread slot: the moves it planned, kept from step to step.
    std::vector<std::vector<PlannedMove>> planArenas;
};
