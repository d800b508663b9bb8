#include "environment/Lattice3D.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <iterator>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>

#include "driver/Settings.h"
#include "environment/CellBuffer.h"
#include "environment/CellExecutor.h"
#include "environment/Environment.h"
#include "environment/NextState.h"
#include "environment/OrganismExchange.h"
#include "environment/PopulationUpdate.h"
#include "environment/SubstrateExchange.h"
#include "history/History3D.h"
#include "population/PolymorphPopulation.h"

namespace {

/// A cell's populations, which its slots count in 32 bits.
std::uint32_t populationsOf(const Environment& cell) {
    return static_cast<std::uint32_t>(cell.populationCount());
}

int nominalNeighbours(int dimension) {
    if (dimension == 1) return 2;
    if (dimension == 2) return 4;
    return 6;
}

CellBuffer::Model currentModel() {
    if (Settings::POP_MODEL_TYPE == 1) return CellBuffer::Model::Subpopulations;
    if (Settings::POP_MODEL_TYPE == 2) return CellBuffer::Model::Spectra;
    return CellBuffer::Model::None;
}

/// Cells of a lattice of these sizes: fewer than 2^31. A larger lattice is
/// refused before anything is allocated: it could not be held in memory.
std::size_t checkedCellCount(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    if (x == 0 || y == 0 || z == 0) return 0;
    const std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
    if (x > limit || y > limit / x || z > limit / (x * y))
        throw std::length_error("a lattice holds at most 2147483647 cells");
    return static_cast<std::size_t>(x * y * z);
}

}  // namespace

Lattice3D::Lattice3D(std::uint64_t sizeX, std::uint64_t sizeY, std::uint64_t sizeZ, int dimension)
    : nx(sizeX),
      ny(sizeY),
      nz(sizeZ),
      dim(dimension),
      neighbours(nominalNeighbours(dimension)),
      cells(checkedCellCount(sizeX, sizeY, sizeZ)),
      neighbourBits(cells.size()),
      next(std::make_unique<NextState>()),
      exchange(std::make_unique<OrganismExchange>(*this)) {
    const bool alongY = dimension >= 2;
    const bool alongZ = dimension == 3;
    const std::int64_t rowStep = static_cast<std::int64_t>(nz);
    const std::int64_t planeStep = static_cast<std::int64_t>(ny * nz);
    neighbourStep = {-planeStep, planeStep, -rowStep, rowStep, -1, 1};
    for (std::uint64_t i = 0; i < nx; ++i) {
        for (std::uint64_t j = 0; j < ny; ++j) {
            for (std::uint64_t k = 0; k < nz; ++k) {
                unsigned bits = 0;
                if (i > 0) bits |= 1u << 0;
                if (i + 1 < nx) bits |= 1u << 1;
                if (alongY && j > 0) bits |= 1u << 2;
                if (alongY && j + 1 < ny) bits |= 1u << 3;
                if (alongZ && k > 0) bits |= 1u << 4;
                if (alongZ && k + 1 < nz) bits |= 1u << 5;
                neighbourBits[indexOf(i, j, k)] = static_cast<std::uint8_t>(bits);
            }
        }
    }
}

Lattice3D::~Lattice3D() = default;

std::array<std::uint64_t, 3> Lattice3D::coordinatesOf(std::size_t index) const {
    std::uint64_t k = index % nz;
    std::uint64_t j = (index / nz) % ny;
    std::uint64_t i = index / (nz * ny);
    return {i, j, k};
}

Environment& Lattice3D::getCell(std::uint64_t i, std::uint64_t j, std::uint64_t k) {
    if (!contains(i, j, k) || cells[indexOf(i, j, k)] == nullptr) throw NO_SUCH_CELL;
    return *cells[indexOf(i, j, k)];
}

const Environment& Lattice3D::getCell(std::uint64_t i, std::uint64_t j, std::uint64_t k) const {
    if (!contains(i, j, k) || cells[indexOf(i, j, k)] == nullptr) throw NO_SUCH_CELL;
    return *cells[indexOf(i, j, k)];
}

Environment* Lattice3D::neighbour(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                                  int direction) const {
    if (!contains(i, j, k) || direction < 0 || direction > 5) return nullptr;
    std::int64_t n = neighbourIndex(indexOf(i, j, k), direction);
    return n < 0 ? nullptr : cells[static_cast<std::size_t>(n)];
}

Environment& Lattice3D::getNeighbour(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                                     int direction) {
    Environment* cell = neighbour(i, j, k, direction);
    if (cell == nullptr) throw NO_SUCH_CELL;
    return *cell;
}

bool Lattice3D::isOnBoundary(std::uint64_t i, std::uint64_t j, std::uint64_t k) const {
    return i == 0 || j == 0 || k == 0 || i + 1 == nx || j + 1 == ny || k + 1 == nz;
}

void Lattice3D::addPeriodicSubstrate(std::uint64_t x, std::uint64_t y, std::uint64_t z,
                                     const std::string& type, int startGeneration, int number,
                                     float concentration, int duration, int period) {
    std::vector<PeriodicSubstratePattern>* list = nullptr;
    if (type == "N") list = &nsPatterns;
    if (type == "S") list = &ssPatterns;
    if (list == nullptr) {
        std::cerr << "Error in addPeriodicSubstrate method! Wrong sub_type: " << type << std::endl;
        return;
    }
    PeriodicSubstratePattern pattern;
    pattern.x = x;
    pattern.y = y;
    pattern.z = z;
    pattern.startGeneration = startGeneration;
    pattern.substrateIndex = number - 1;
    pattern.concentration = concentration;
    pattern.duration = duration;
    pattern.period = period;
    list->push_back(pattern);
}

void Lattice3D::addSubstrateWave(std::uint64_t x, std::uint64_t y, std::uint64_t z,
                                 const std::string& type, int number, float concentration,
                                 int duration, int direction) {
    std::vector<SubstrateWave>* list = nullptr;
    if (type == "N") list = &nsWaves;
    if (type == "S") list = &ssWaves;
    if (list == nullptr) {
        std::cerr << "Error in addSubstrateWave method! Wrong sub_type: " << type << std::endl;
        return;
    }
    list->emplace_back(x, y, z, number - 1, concentration, duration, direction);
}

double Lattice3D::exchangeTotal(const std::array<float, 3>& flow, double diffusionRate) const {
    // Magnitudes: a flow against an axis takes from a cell as much as one
    // along it. A rate that is not positive moves nothing and must not make
    // room for the others.
    float flowTotal = std::fabs(flow[0]) + std::fabs(flow[1]) + std::fabs(flow[2]);
    return flowTotal + neighbours * std::max(diffusionRate, 0.0);
}

namespace {

/// Adds to substrate `index` of a cell's kind, if the cell and substrate exist.
void addConcentration(Environment* cell, bool nonspecific, std::int32_t index, float amount) {
    if (cell == nullptr || index < 0) return;
    SubstratesSet& substrates = cell->getSubstrates();
    if (nonspecific) {
        if (index < substrates.getNonspecificCount())
            substrates.nonspecificConcentration(index) += amount;
    } else if (index < substrates.getSpecificCount()) {
        substrates.specificConcentration(index) += amount;
    }
}

}  // namespace

void Lattice3D::applyWaves(std::vector<SubstrateWave>& waves, bool nonspecific) {
    for (SubstrateWave& wave : waves) {
        if (contains(wave.x, wave.y, wave.z))
            addConcentration(cells[indexOf(wave.x, wave.y, wave.z)], nonspecific,
                             wave.substrateIndex, wave.concentration);
        wave.advance(nx);
    }
}

void Lattice3D::applyPatterns(const std::vector<PeriodicSubstratePattern>& patterns,
                              bool nonspecific, int generation) {
    for (const PeriodicSubstratePattern& pattern : patterns) {
        if (!contains(pattern.x, pattern.y, pattern.z) || !pattern.isActive(generation)) continue;
        addConcentration(cells[indexOf(pattern.x, pattern.y, pattern.z)], nonspecific,
                         pattern.substrateIndex, pattern.concentration);
    }
}

template <typename Work>
void Lattice3D::forEachCell(std::size_t count, Work&& work) {
    if (executor == nullptr)
        work(std::size_t{0}, count);
    else
        executor->forEach(count, work);
}

void Lattice3D::stepPhase1(const std::array<float, 3>& flow, double diffusionRate, int generation,
                           const ApplyTarget* applyEarly) {
    // Exchange coefficients: at most the whole content of a cell leaves it.
    const double total = exchangeTotal(flow, diffusionRate);
    const double scale = exchangeScale(total);
    const std::array<float, 3> cellFlow{static_cast<float>(flow[0] * scale),
                                        static_cast<float>(flow[1] * scale),
                                        static_cast<float>(flow[2] * scale)};
    const float cellDiffusion = static_cast<float>(diffusionRate * scale);

    // Waves act before the buffers, so a buffered substrate overrides them.
    applyWaves(nsWaves, true);
    applyWaves(ssWaves, false);

    const CellBuffer::Model model = currentModel();
    const bool knownModel = model != CellBuffer::Model::None;
    std::size_t nsCount = 0, ssCount = 0;
    for (std::size_t c = 0; c < cells.size(); ++c)
        if (const Environment* cell = cells[c]; cell != nullptr) {
            nsCount = static_cast<std::size_t>(cell->getSubstrates().getNonspecificCount());
            ssCount = static_cast<std::size_t>(cell->getSubstrates().getSpecificCount());
            break;
        }
    const unsigned threads = executor == nullptr ? 1u : executor->threads();
    next->beginStep(model, nsCount, ssCount, cells.size(), threads);
    stepping = true;
    // Model-1 records that applied cells add wait here until the step's end.
    if (newRecords.size() < threads) newRecords.resize(threads);
    for (NewRecords& kept : newRecords) {
        kept.records.clear();
        kept.groups.clear();
    }
    earlyNonFinite.store(cells.size());
    resetCounts.resize(cells.size());
    exchangeCounts.resize(cells.size());
    // A cell's list of populations changes only by additions or by being
    // made anew, and either marks it. Unless a cell is marked, every
    // counterpart is where the last check found it.
    std::atomic<bool> codesChanged{false};
    forEachCell(cells.size(), [&](std::size_t begin, std::size_t end) {
        bool changed = false;
        for (std::size_t c = begin; c < end; ++c) {
            Environment* cell = cells[c];
            resetCounts[c] = exchangeCounts[c] = cell == nullptr ? 0 : populationsOf(*cell);
            if (cell == nullptr) continue;
            if (cell->getContainer().takeCodesChanged()) changed = true;
            CellExecutor::setMessageIndex(c);
            cell->applyBuffers();
            if (!knownModel) Settings::reportBadModel();
        }
        if (changed) codesChanged.store(true, std::memory_order_relaxed);
    });
    // Periodic sources act after the buffers, on top of a buffered value.
    applyPatterns(nsPatterns, true, generation);
    applyPatterns(ssPatterns, false, generation);

    // Counterparts first, in lattice order: matching may add empty
    // populations to neighbours, and a cell exchanges the populations it had
    // when its turn came.
    // Most generations change no cell's list, and then nothing is checked.
    // Otherwise the counterparts are checked on the threads, and the pass in
    // lattice order is made only where one is missing.
    std::atomic<bool> allKnown{true};
    if (codesChanged.load())
        forEachCell(cells.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end && allKnown.load(std::memory_order_relaxed);
                 ++c)
                for (std::size_t p = 0; p < exchangeCounts[c]; ++p)
                    if (!exchange->matchKnown(c, p)) {
                        allKnown.store(false, std::memory_order_relaxed);
                        return;
                    }
        });
    if (!allKnown.load()) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            Environment* cell = cells[c];
            exchangeCounts[c] = cell == nullptr ? 0 : populationsOf(*cell);
            for (std::size_t p = 0; p < exchangeCounts[c]; ++p) exchange->match(c, p);
        }
    }

    auto ratesOf = [&](const PolymorphPopulation& population) {
        const double populationTotal = std::max(population.getMotility(), 0.0) + total;
        const double populationScale = exchangeScale(populationTotal);
        OrganismExchange::Rates rates;
        for (int axis = 0; axis < 3; ++axis)
            rates.flow[axis] = static_cast<float>(flow[axis] * populationScale);
        rates.dispersal = diffusionRate * populationScale;
        rates.motility = population.getMotility() * populationScale;
        return rates;
    };
    // What the populations of `source` send to `target` by chemotaxis.
    auto receiveFrom = [&](std::size_t source, int direction, CellBuffer& target) {
        Environment* sourceCell = cells[source];
        if (sourceCell == nullptr) return;
        for (std::size_t p = 0; p < exchangeCounts[source]; ++p) {
            const PolymorphPopulation& population = sourceCell->population(p);
            // Only motile populations move by chemotaxis.
            if (!(population.getMotility() > 0.0)) continue;
            exchange->receiveChemotaxis(source, p, direction, ratesOf(population).motility,
                                        target);
        }
    };

    // Matching is over: every cell's slots are known.
    // Unless matching added populations, they are the counts it began with.
    if (allKnown.load()) {
        slotCounts.assign(exchangeCounts.begin(), exchangeCounts.end());
    } else {
        slotCounts.resize(cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c)
            slotCounts[c] = cells[c] == nullptr ? 0 : populationsOf(*cells[c]);
    }
    next->setSlots(slotCounts);

    // What a motile population moves by chemotaxis is worked out once, before
    // the exchanges that read it: its own cell's and up to six neighbours'.
    struct PlansEnd {
        OrganismExchange& exchange;
        ~PlansEnd() { exchange.endPlans(); }
    } plansEnd{*exchange};
    if (exchange->beginPlans(*next, threads))
        forEachCell(cells.size(), [&](std::size_t begin, std::size_t end) {
            const unsigned thread = CellExecutor::threadSlot();
            for (std::size_t c = begin; c < end; ++c) {
                Environment* cell = cells[c];
                if (cell == nullptr) continue;
                for (std::size_t p = 0; p < exchangeCounts[c]; ++p) {
                    const PolymorphPopulation& population = cell->population(p);
                    if (population.getMotility() > 0.0)
                        exchange->planChemotaxis(c, p, ratesOf(population).motility, thread);
                }
            }
        });

    // Every cell writes only its own next state. What arrives by chemotaxis
    // is added in the order of the sending cells, before the cell's own
    // exchange for senders earlier in the lattice and after it for later
    // ones: the order a single pass over the cells adds it in.
    auto exchangeCell = [&](std::size_t c, unsigned thread) {
        Environment* cell = cells[c];
        CellExecutor::setMessageIndex(c);
        CellBuffer& buffer = next->take(thread);
        buffer.reset(nsCount, ssCount, slotCounts[c]);
        for (std::size_t p = 0; p < resetCounts[c]; ++p) {
            const PolymorphPopulation& population = cell->population(p);
            buffer.copyStocks(p, population.stocks().nonspecific(), population.stocks().specific());
        }
        exchangeSubstrates(c, *cell, buffer, cellFlow, cellDiffusion);
        // Neighbours in index order: -x, -y, -z come before the cell,
        // +z, +y, +x after it.
        static constexpr int before[3] = {0, 2, 4};
        static constexpr int after[3] = {5, 3, 1};
        for (int d : before) {
            const std::int64_t n = neighbourIndex(c, d);
            if (n >= 0) receiveFrom(static_cast<std::size_t>(n), d ^ 1, buffer);
        }
        for (std::size_t p = 0; p < exchangeCounts[c]; ++p)
            exchange->exchange(c, p, ratesOf(cell->population(p)), buffer);
        for (int d : after) {
            const std::int64_t n = neighbourIndex(c, d);
            if (n >= 0) receiveFrom(static_cast<std::size_t>(n), d ^ 1, buffer);
        }
        next->keep(c, buffer);
    };

    // A run of unknown model applies nothing early: its messages keep their
    // order.
    if (applyEarly == nullptr || !knownModel) {
        forEachCell(cells.size(), [&](std::size_t begin, std::size_t end) {
            const unsigned thread = CellExecutor::threadSlot();
            if (thread >= threads)
                throw std::logic_error("a cell was exchanged on an unknown thread");
            for (std::size_t c = begin; c < end; ++c)
                if (cells[c] != nullptr) exchangeCell(c, thread);
        });
        return;
    }

    // Each part of the lattice is exchanged cell after cell on one thread. A
    // cell is applied once the last cell that reads it has been exchanged,
    // if all its readers are in the same part; the others wait for the apply
    // phase. Its readers are its neighbours and theirs: where no plan was
    // made, a cell works out the chemotaxis of a neighbour's population from
    // that neighbour's neighbours. Cells outside the box are never applied:
    // their next state goes back at once.
    const std::array<std::uint64_t, 6>& box = applyEarly->observedBox;
    History3D* history = applyEarly->history;
    auto inBox = [&](std::size_t c) {
        const std::array<std::uint64_t, 3> at = coordinatesOf(c);
        return at[0] >= box[0] && at[0] < box[3] && at[1] >= box[1] && at[1] < box[4] &&
               at[2] >= box[2] && at[2] < box[5];
    };
    // The neighbour furthest ahead in index order.
    const std::size_t lead = static_cast<std::size_t>(nx > 1 ? ny * nz : ny > 1 ? nz : 1);
    if (waitingByThread.size() < threads) waitingByThread.resize(threads);
    const std::size_t slabs = slabCount(threads);
    // Every exchange message comes before every apply message, and the apply
    // messages in the order of their cells, whether a cell is applied here or
    // in the apply phase, on any number of threads: the messages are held
    // until the apply phase ends.
    if (executor != nullptr) executor->holdMessages();
    forEachCell(slabs, [&](std::size_t firstSlab, std::size_t lastSlab) {
        const unsigned thread = CellExecutor::threadSlot();
        if (thread >= threads) throw std::logic_error("a cell was exchanged on an unknown thread");
        std::vector<Waiting>& waiting = waitingByThread[thread];
        NewRecords& kept = newRecords[thread];
        // The first cell of `waiting` not applied yet.
        std::size_t head = 0;
        auto applyNext = [&]() {
            const std::size_t c = waiting[head].cell;
            // The history series of the cells applied next are scattered
            // over the heap.
            if (history != nullptr)
                for (std::size_t d = 1; d <= 3 && head + d < waiting.size(); ++d)
                    history->prefetchCell(waiting[head + d].cell, static_cast<int>(d));
            // After every exchange message, as with the phases one after the other.
            CellExecutor::setMessageIndex(cells.size() + c);
            if (applyCell(c, history, kept) && !cells[c]->allFinite())
                CellExecutor::keepFirst(earlyNonFinite, c);
            next->release(c, thread);
            ++head;
        };
        for (std::size_t s = firstSlab; s < lastSlab; ++s) {
            const std::size_t begin = s * cells.size() / slabs;
            const std::size_t end = (s + 1) * cells.size() / slabs;
            waiting.clear();
            head = 0;
            for (std::size_t c = begin; c < end; ++c) {
                if (cells[c] == nullptr) continue;
                // The cells just past the leading neighbour are read for the
                // first time soon: their parts are fetched level by level.
                // Only this part's cells: another thread may be applying its own.
                for (std::size_t k = 1; k <= 4; ++k)
                    if (const std::size_t n = c + lead + k; n < end && cells[n] != nullptr)
                        cells[n]->prefetch(static_cast<int>(k));
                exchangeCell(c, thread);
                if (!inBox(c))
                    next->release(c, thread);
                else if (const auto [first, last] = readerRange(c); first >= begin && last < end)
                    waiting.push_back({c, last});
                while (head < waiting.size() && waiting[head].after <= c) applyNext();
                // Only about two rows wait: the list keeps no more than that.
                if (head >= 1024 && 2 * head >= waiting.size()) {
                    waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(head));
                    head = 0;
                }
            }
            while (head < waiting.size()) applyNext();
        }
    });
}

std::size_t Lattice3D::slabCount(unsigned threads) const {
    if (threads <= 1 || cells.size() < 2) return 1;
    // Cells one step apart along the slowest axis that has more than one.
    const std::size_t reach = static_cast<std::size_t>(nx > 1 ? ny * nz : ny > 1 ? nz : 1);
    const std::size_t perThread =
        std::clamp<std::size_t>(cells.size() / (std::size_t{threads} * 8 * reach), 1, 4);
    return std::min(cells.size(), std::size_t{threads} * perThread);
}

template <typename Visit>
void Lattice3D::forEachReader(std::size_t index, Visit&& visit) const {
    visit(index);
    for (int d = 0; d < 6; ++d) {
        const std::int64_t n = neighbourIndex(index, d);
        if (n < 0) continue;
        visit(static_cast<std::size_t>(n));
        for (int e = 0; e < 6; ++e)
            if (const std::int64_t m = neighbourIndex(static_cast<std::size_t>(n), e); m >= 0)
                visit(static_cast<std::size_t>(m));
    }
}

std::pair<std::size_t, std::size_t> Lattice3D::readerRange(std::size_t index) const {
    std::pair<std::size_t, std::size_t> range{index, index};
    forEachReader(index, [&](std::size_t reader) {
        range.first = std::min(range.first, reader);
        range.second = std::max(range.second, reader);
    });
    return range;
}

void Lattice3D::exchangeSubstrates(std::size_t index, Environment& cell, CellBuffer& buffer,
                                   const std::array<float, 3>& flow, float diffusion) {
    std::array<SubstrateExchange::Neighbour, 6> nonspecific;
    std::array<SubstrateExchange::Neighbour, 6> specific;
    for (int d = 0; d < 6; ++d) {
        std::int64_t n = neighbourIndex(index, d);
        Environment* other = n < 0 ? nullptr : cells[static_cast<std::size_t>(n)];
        if (other == nullptr) continue;
        const SubstratesSet& substrates = other->getSubstrates();
        nonspecific[d] = {substrates.getNonspecificConcentrations().data(),
                          other->getCellVolume()};
        specific[d] = {substrates.getSpecificConcentrations().data(), other->getCellVolume()};
    }
    const SubstratesSet& own = cell.getSubstrates();
    SubstrateExchange::computeChanges(own.getNonspecificConcentrations().data(),
                                      cell.getCellVolume(), nonspecific,
                                      buffer.nonspecificChange().size(), flow, diffusion,
                                      neighbours, buffer.nonspecificChange().data());
    SubstrateExchange::computeChanges(own.getSpecificConcentrations().data(), cell.getCellVolume(),
                                      specific, buffer.specificChange().size(), flow, diffusion,
                                      neighbours, buffer.specificChange().data());
}

void Lattice3D::stepPhase2(const std::array<std::uint64_t, 6>& observedBox, History3D* history) {
    applied = AppliedCheck{};
    applied.firstNonFinite = cells.size();
    if (!stepping) {
        if (executor != nullptr) executor->writeHeld();
        return;
    }
    const std::uint64_t toI = std::min(observedBox[3], nx);
    const std::uint64_t toJ = std::min(observedBox[4], ny);
    const std::uint64_t toK = std::min(observedBox[5], nz);
    const std::uint64_t fromI = observedBox[0], fromJ = observedBox[1], fromK = observedBox[2];
    if (fromI < toI && fromJ < toJ && fromK < toK) {
        const unsigned threads = executor == nullptr ? 1u : executor->threads();
        if (newRecords.size() < threads) newRecords.resize(threads);
        const std::uint64_t spanJ = toJ - fromJ, spanK = toK - fromK;
        const std::size_t boxCells = static_cast<std::size_t>((toI - fromI) * spanJ * spanK);
        std::atomic<std::size_t> firstNonFinite{earlyNonFinite.load()};
        forEachCell(boxCells, [&](std::size_t begin, std::size_t end) {
            const unsigned thread = CellExecutor::threadSlot();
            if (thread >= newRecords.size())
                throw std::logic_error("a cell was applied on an unknown thread");
            NewRecords& kept = newRecords[thread];
            for (std::size_t r = begin; r < end; ++r) {
                const std::size_t index = indexOf(fromI + r / (spanJ * spanK),
                                                  fromJ + (r / spanK) % spanJ, fromK + r % spanK);
                // Under the index of the early apply (see stepPhase1).
                CellExecutor::setMessageIndex(cells.size() + index);
                // The cells this thread records next: their history series
                // are scattered over the heap.
                if (history != nullptr)
                    for (std::size_t d = 1; d <= 3 && r + d < end; ++d) {
                        const std::size_t s = r + d;
                        const std::size_t ahead =
                            indexOf(fromI + s / (spanJ * spanK), fromJ + (s / spanK) % spanJ,
                                    fromK + s % spanK);
                        if (next->holds(ahead)) history->prefetchCell(ahead, static_cast<int>(d));
                    }
                // Cells applied early hold no next state any more.
                if (cells[index] == nullptr || !next->holds(index)) continue;
                if (!applyCell(index, history, kept)) continue;
                if (!cells[index]->allFinite()) CellExecutor::keepFirst(firstNonFinite, index);
            }
        });
        appendNewRecords(history, firstNonFinite);
        applied.box = {fromI, fromJ, fromK, toI, toJ, toK};
        applied.firstNonFinite = firstNonFinite.load();
    }
    if (executor != nullptr) executor->writeHeld();
    stepping = false;
}

void Lattice3D::appendNewRecords(History3D* history, std::atomic<std::size_t>& firstNonFinite) {
    waitingCells.clear();
    for (NewRecords& kept : newRecords)
        for (const NewRecords::Group& group : kept.groups) {
            SubpopulationRecords& records =
                cells[group.cell]->population(group.population).subpopulationRecords();
            records.insert(records.end(),
                           std::make_move_iterator(kept.records.begin() + std::ptrdiff_t(group.begin)),
                           std::make_move_iterator(kept.records.begin() + std::ptrdiff_t(group.end)));
            if (waitingCells.empty() || waitingCells.back() != group.cell)
                waitingCells.push_back(group.cell);
        }
    std::sort(waitingCells.begin(), waitingCells.end());
    waitingCells.erase(std::unique(waitingCells.begin(), waitingCells.end()), waitingCells.end());
    for (const std::size_t index : waitingCells) {
        recordCell(index, *cells[index], history);
        if (!cells[index]->allFinite()) CellExecutor::keepFirst(firstNonFinite, index);
    }
}

bool Lattice3D::applyCell(std::size_t index, History3D* history, NewRecords& kept) {
    // Working vectors of the update, one set per thread.
    thread_local PopulationUpdate working;
    Environment& cell = *cells[index];
    const NextState& state = *next;
    SubstratesSet& substrates = cell.getSubstrates();

    SubstrateValues& ns = substrates.getNonspecificConcentrations();
    SubstrateValues& ss = substrates.getSpecificConcentrations();
    const std::span<const float> nsChange = state.nonspecificChange(index);
    const std::span<const float> ssChange = state.specificChange(index);
    for (std::size_t k = 0; k < ns.size() && k < nsChange.size(); ++k) ns[k] += nsChange[k];
    for (std::size_t k = 0; k < ss.size() && k < ssChange.size(); ++k) ss[k] += ssChange[k];

    const CellBuffer* buffer = state.buffer(index);
    const std::size_t slots = buffer == nullptr ? 0 : state.populationCount(index);
    for (std::size_t p = 0; p < cell.populationCount(); ++p) {
        PolymorphPopulation& population = cell.population(p);
        if (p >= slots) continue;
        population.stocks().setNonspecific(state.nonspecificStock(index, p));
        population.stocks().setSpecific(state.specificStock(index, p));

        double newSize = population.currentSize();
        switch (state.model()) {
            case CellBuffer::Model::Spectra:
                newSize =
                    working.applySpectra(population, static_cast<const SpectraBuffer&>(*buffer), p);
                break;
            case CellBuffer::Model::Subpopulations:
                newSize = working.applySubpopulations(
                    population, static_cast<const MonoPopBuffer&>(*buffer), p);
                break;
            case CellBuffer::Model::None:
                Settings::reportBadModel();
                break;
        }
        SubpopulationRecords& fresh = working.newRecords();
        if (!(newSize > EXTINCTION_SIZE)) {
            population.setSize(0.0);
            for (SubpopulationRecord& record : population.subpopulationRecords()) record.size = 0.0;
            for (SubpopulationRecord& record : fresh) record.size = 0.0;
        } else {
            population.setSize(newSize);
        }
        if (!fresh.empty()) {
            const std::size_t begin = kept.records.size();
            kept.records.insert(kept.records.end(), std::make_move_iterator(fresh.begin()),
                                std::make_move_iterator(fresh.end()));
            kept.groups.push_back({index, p, begin, kept.records.size()});
            fresh.clear();
        }
        if (population.isProduced()) population.afterGrowth();
    }

    if (!kept.groups.empty() && kept.groups.back().cell == index) return false;
    recordCell(index, cell, history);
    return true;
}

void Lattice3D::recordCell(std::size_t index, Environment& cell, History3D* history) {
    if (history == nullptr) return;
    thread_local std::vector<double> sizesScratch;
    sizesScratch.clear();
    for (std::size_t p = 0; p < cell.populationCount(); ++p)
        sizesScratch.push_back(cell.population(p).currentSize());
    std::array<std::uint64_t, 3> at = coordinatesOf(index);
    const SubstratesSet& substrates = cell.getSubstrates();
    const SubstrateValues& ns = substrates.getNonspecificConcentrations();
    const SubstrateValues& ss = substrates.getSpecificConcentrations();
    history->recordCell(at[0], at[1], at[2], sizesScratch, {ns.data(), ns.size()},
                        {ss.data(), ss.size()}, cell);
}
