#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "environment/CellArray.h"
#include "environment/PeriodicSubstratePattern.h"
#include "environment/SubstrateWave.h"
#include "population/SubpopulationRecord.h"

class CellBuffer;
class CellExecutor;
class Environment;
class History3D;
class NextState;
class OrganismExchange;

/// The grid of cells on which a run takes place and the engine of one
/// generation's exchange between cells.
///
/// Cells are stored contiguously, cell (i, j, k) at index (i * ny + j) * nz + k
/// (i along x outermost, k along z innermost). Neighbours are addressed by
/// direction codes 0..5 = -x, +x, -y, +y, -z, +z; codes 2 and 3 exist only
/// for dimension >= 2, codes 4 and 5 only for dimension 3, and there is no
/// wrap-around. A missing neighbour is a boundary test, never an error.
///
/// One generation is `stepPhase1` (exchange: every cell's gains and losses by
/// buffers, sources, flow, diffusion and movement are computed from the state
/// at the start of the phase into the lattice's next state) followed by
/// `stepPhase2` (apply: the observed cells commit their next state,
/// populations of at most 10.0 organisms become extinct, and each cell is
/// handed to the history). The next state lives as long as the lattice and is
/// refilled, not reallocated, at every step.
class Lattice3D {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// No cell at an index, or no neighbour in a direction.
    static constexpr int NO_SUCH_CELL = 0;
    /// Population size at or below which a population becomes extinct.
    static constexpr double EXTINCTION_SIZE = 10.0;

    /// The dimension (1, 2 or 3) decides which neighbours exist; the sizes of
    /// the axes beyond it are expected to be 1.
    Lattice3D(std::uint64_t sizeX, std::uint64_t sizeY, std::uint64_t sizeZ, int dimension);
    virtual ~Lattice3D();
    Lattice3D(const Lattice3D&) = delete;
    Lattice3D& operator=(const Lattice3D&) = delete;

    std::uint64_t sizeX() const { return nx; }
    std::uint64_t sizeY() const { return ny; }
    std::uint64_t sizeZ() const { return nz; }
    std::uint64_t cellCount() const { return nx * ny * nz; }
    int dimension() const { return dim; }
    /// 2 for dimension 1, 4 for dimension 2, 6 otherwise: the nominal number
    /// of neighbours that diffusion and dispersal lose to.
    int neighbourCount() const { return neighbours; }

    bool contains(std::uint64_t i, std::uint64_t j, std::uint64_t k) const {
        return i < nx && j < ny && k < nz;
    }
    std::size_t indexOf(std::uint64_t i, std::uint64_t j, std::uint64_t k) const {
        return static_cast<std::size_t>((i * ny + j) * nz + k);
    }
    /// Coordinates of a cell index.
    std::array<std::uint64_t, 3> coordinatesOf(std::size_t index) const;

    /// The cell at (i, j, k); throws the integer NO_SUCH_CELL when the index is
    /// outside the lattice or the cell was not set.
    Environment& getCell(std::uint64_t i, std::uint64_t j, std::uint64_t k);
    const Environment& getCell(std::uint64_t i, std::uint64_t j, std::uint64_t k) const;
    /// Makes the cell at (i, j, k) from the arguments of a cell's
    /// constructor, replacing (and destroying) any earlier one; throws
    /// NO_SUCH_CELL outside the lattice.
    template <typename... Args>
    Environment& makeCell(std::uint64_t i, std::uint64_t j, std::uint64_t k, Args&&... args) {
        if (!contains(i, j, k)) throw NO_SUCH_CELL;
        Environment& made = cells.make(indexOf(i, j, k), std::forward<Args>(args)...);
        // Its neighbours' counterparts are looked for in it at the next step.
        made.getContainer().markCodesChanged();
        return made;
    }
    /// The cell at an index, null when not set.
    Environment* cellAt(std::size_t index) const { return cells[index]; }

    /// Index of the neighbour of a cell in a direction, -1 when there is none.
    std::int64_t neighbourIndex(std::size_t index, int direction) const {
        return (neighbourBits[index] >> direction & 1u) != 0
                   ? static_cast<std::int64_t>(index) + neighbourStep[direction]
                   : -1;
    }
    /// The neighbour of (i, j, k) in a direction, null when there is none.
    Environment* neighbour(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                           int direction) const;
    /// The same, throwing NO_SUCH_CELL when there is none.
    Environment& getNeighbour(std::uint64_t i, std::uint64_t j, std::uint64_t k, int direction);
    /// True when any index of the cell is 0 or the last of its axis.
    bool isOnBoundary(std::uint64_t i, std::uint64_t j, std::uint64_t k) const;

    /// Whether a step is under way (between the phases).
    bool inStep() const { return stepping; }
    /// The next state of every cell during a step (between the phases), null
    /// outside a step.
    NextState* nextState() { return stepping ? next.get() : nullptr; }
    const NextState* nextState() const { return stepping ? next.get() : nullptr; }

    /// Installs a periodic source; `type` "N" or "S" selects the substrate
    /// kind, anything else is refused with a message. `number` is 1-based.
    void addPeriodicSubstrate(std::uint64_t x, std::uint64_t y, std::uint64_t z,
                              const std::string& type, int startGeneration, int number,
                              float concentration, int duration, int period);
    /// Starts a wave at a cell; `direction` SubstrateWave::FORWARD for a
    /// reflected, SubstrateWave::PERIODIC for a periodic wave.
    void addSubstrateWave(std::uint64_t x, std::uint64_t y, std::uint64_t z,
                          const std::string& type, int number, float concentration,
                          int duration, int direction);
    const std::vector<PeriodicSubstratePattern>& nonspecificPatterns() const { return nsPatterns; }
    const std::vector<PeriodicSubstratePattern>& specificPatterns() const { return ssPatterns; }
    const std::vector<SubstrateWave>& nonspecificWaves() const { return nsWaves; }
    const std::vector<SubstrateWave>& specificWaves() const { return ssWaves; }

    /// The share s of the exchange rates that keeps what leaves a cell in one
    /// generation at most its whole content: 1 / total when total > 1, else 1.
    static double exchangeScale(double total) { return total > 1.0 ? 1.0 / total : 1.0; }
    /// What the flow and diffusion take from a cell per generation before
    /// scaling: |fx| + |fy| + |fz| + neighbourCount * diffusionRate (a
    /// negative rate counts as 0).
    double exchangeTotal(const std::array<float, 3>& flow, double diffusionRate) const;

    /// Where the cells of a step are applied: the box of cells updated (from
    /// i, j, k; to i, j, k, exclusive; clamped to the lattice) and the history
    /// they are recorded in (none when null).
    struct ApplyTarget {
        std::array<std::uint64_t, 6> observedBox{0, 0, 0, 0, 0, 0};
        History3D* history = nullptr;
    };

    /// Exchange phase of one generation, over every cell of the lattice: waves
    /// advance, every cell applies its buffered substrates, gets its reset
    /// next-state buffer and its periodic sources, then every cell computes
    /// substrate flow and diffusion and every population its flow, dispersal
    /// and chemotaxis into the buffers. `flow` and `diffusionRate` are the
    /// processor's; `generation` its generation counter.
    ///
    /// With `applyEarly`, a cell of its box is also applied in this phase as
    /// soon as every cell whose exchange may read it (its neighbours and
    /// theirs) has been exchanged, so that only a few rows of next-state
    /// buffers exist at a time; the cells left (those near where another
    /// thread's share of the lattice begins or ends) are applied by
    /// `stepPhase2`, which must be given the same box and history. Without it
    /// every cell's next state is kept until `stepPhase2`, for checks that
    /// read the whole of it. Either way every cell ends the step as it would
    /// with the phases run one after the other.
    void stepPhase1(const std::array<float, 3>& flow, double diffusionRate, int generation,
                    const ApplyTarget* applyEarly = nullptr);
    /// Apply phase, over the cells of `observedBox` that still hold a next
    /// state: substrate changes, stocks, sizes with extinction,
    /// end-of-generation updates, and the record in `history` (none when
    /// null). Cells outside the box keep their state.
    void stepPhase2(const std::array<std::uint64_t, 6>& observedBox, History3D* history);

    /// What the last step's apply saw of values that are not finite: each cell
    /// it applied was checked (`Environment::allFinite`) right after its
    /// update, while its state was at hand, instead of in another pass over
    /// the lattice. Valid until the lattice's cells change again.
    struct AppliedCheck {
        /// The cells applied: from i, j, k to i, j, k, exclusive (none when
        /// any range is empty).
        std::array<std::uint64_t, 6> box{0, 0, 0, 0, 0, 0};
        /// The first of them in lattice order holding a value that is not
        /// finite; the lattice's cell count when none does.
        std::size_t firstNonFinite = 0;
        bool contains(const std::array<std::uint64_t, 3>& at) const {
            return at[0] >= box[0] && at[0] < box[3] && at[1] >= box[1] && at[1] < box[4] &&
                   at[2] >= box[2] && at[2] < box[5];
        }
        /// The number of cells applied (the box is clamped to the lattice).
        std::uint64_t cellCount() const {
            if (box[3] <= box[0] || box[4] <= box[1] || box[5] <= box[2]) return 0;
            return (box[3] - box[0]) * (box[4] - box[1]) * (box[5] - box[2]);
        }
    };
    const AppliedCheck& lastApplied() const { return applied; }

    /// Runs the per-cell work of the phases on `executor`'s threads (one
    /// thread when null). The executor must outlive its use here.
    void setExecutor(CellExecutor* cellExecutor) { executor = cellExecutor; }

private:
    /// Calls `work(begin, end)` over ranges of [0, count) on the executor.
    template <typename Work>
    void forEachCell(std::size_t count, Work&& work);

    void applyWaves(std::vector<SubstrateWave>& waves, bool nonspecific);
    void applyPatterns(const std::vector<PeriodicSubstratePattern>& patterns, bool nonspecific,
                       int generation);
    /// Parts of the lattice, in index order, that the early apply of
    /// `stepPhase1` hands to the threads: one on one thread, a few per thread
    /// when the lattice is long enough for them to hold more than their
    /// borders.
    std::size_t slabCount(unsigned threads) const;
    /// Calls `visit` for every cell whose exchange may read cell `index`:
    /// the cell, its neighbours and theirs (some more than once).
    template <typename Visit>
    void forEachReader(std::size_t index, Visit&& visit) const;
    /// The first and the last cell, in index order, whose exchange may read
    /// cell `index`.
    std::pair<std::size_t, std::size_t> readerRange(std::size_t index) const;
    /// Substrate flow and diffusion of one cell into its working buffer.
    void exchangeSubstrates(std::size_t index, Environment& cell, CellBuffer& buffer,
                            const std::array<float, 3>& flow, float diffusion);
    /// Model 1: records that arriving organisms added to a population, kept
    /// by the thread that applied its cell. A population's records may be
    /// read by its neighbours' apply on other threads, so they grow only
    /// after every cell is applied; the cell is recorded then.
    struct NewRecords {
        struct Group {
            std::size_t cell;
            std::size_t population;
            std::size_t begin;
            std::size_t end;
        };
        SubpopulationRecords records;
        std::vector<Group> groups;
    };
    /// Applies the next state to cell `index` and records it, unless
    /// populations of the cell have new records (kept in `kept`): then the
    /// recording waits for `appendNewRecords` and false is returned.
    bool applyCell(std::size_t index, History3D* history, NewRecords& kept);
    /// Appends the records kept by every thread, then records their cells
    /// and checks them for values that are not finite.
    void appendNewRecords(History3D* history, std::atomic<std::size_t>& firstNonFinite);
    void recordCell(std::size_t index, Environment& cell, History3D* history);

    std::vector<PeriodicSubstratePattern> nsPatterns;
    std::vector<PeriodicSubstratePattern> ssPatterns;
    std::vector<SubstrateWave> nsWaves;
    std::vector<SubstrateWave> ssWaves;

    std::uint64_t nx;
    std::uint64_t ny;
    std::uint64_t nz;
    int dim;
    int neighbours;
    CellArray cells;
    /// Per cell, bit d set when the cell has a neighbour in direction d; the
    /// neighbour's index is the cell's plus `neighbourStep[d]`.
    std::vector<std::uint8_t> neighbourBits;
    std::array<std::int64_t, 6> neighbourStep{};

    /// Kept across steps; valid between the phases only.
    std::unique_ptr<NextState> next;
    /// A cell exchanged and waiting to be applied early, once cell `after`
    /// (its last reader) has been exchanged.
    struct Waiting {
        std::size_t cell;
        std::size_t after;
    };
    /// Per thread, the cells of its part waiting, in index order; kept across
    /// steps.
    std::vector<std::vector<Waiting>> waitingByThread;
    /// The first cell applied early that holds a value that is not finite.
    std::atomic<std::size_t> earlyNonFinite{0};
    bool stepping = false;
    std::unique_ptr<OrganismExchange> exchange;

    CellExecutor* executor = nullptr;
    /// Per cell, the populations it exchanges in the current step. A cell's
    /// populations are counted in 32 bits (`PopulationSlots`), as here.
    std::vector<std::uint32_t> exchangeCounts;
    /// One per thread, kept across steps (model 1).
    std::vector<NewRecords> newRecords;
    /// Cells whose recording waits for their new records.
    std::vector<std::size_t> waitingCells;
    /// Per cell, the populations it held when the step began: those a
    /// neighbour adds later start with empty stocks.
    std::vector<std::uint32_t> resetCounts;
    /// Per cell, its populations once every counterpart is found.
    std::vector<std::uint32_t> slotCounts;
    AppliedCheck applied;
};
