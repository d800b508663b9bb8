/*
 * Implements the per-thread buffer pools and the per-cell lookups of the step's next state.
 * `beginStep` returns every buffer to its thread's free list and forgets what cells kept.
 * `setSlots` numbers the populations across the lattice. `take`, `keep` and `release` then move a
 * buffer from a free list to a cell and back. The read accessors go through a cell's stored
 * pointer and return an empty span, zero or null when the cell holds no buffer, when `p` is out of
 * range, or when the buffer is of another model, so callers need not test `holds` first.
 */
#include "environment/NextState.h"

#include <algorithm>

namespace {

// Model::None, and any value the switch does not name, gets a plain CellBuffer.
std::unique_ptr<CellBuffer> makeBuffer(CellBuffer::Model model) {
    switch (model) {
        case CellBuffer::Model::Subpopulations:
            return std::make_unique<MonoPopBuffer>();
        case CellBuffer::Model::Spectra:
            return std::make_unique<SpectraBuffer>();
        case CellBuffer::Model::None:
            break;
    }
    return std::make_unique<CellBuffer>();
}

}  // namespace

void NextState::beginStep(Model model, std::size_t nonspecificCount, std::size_t specificCount,
                          std::size_t cellCount, unsigned threads) {
    nsCount = nonspecificCount;
    ssCount = specificCount;
    cells = cellCount;
    // Clamped to at least 1, so thread 0 always has a pool even when the caller passes 0.
    threads = std::max(threads, 1u);
    // Pools only grow; pools beyond `threads` are kept and are still reset by the loop below.
    if (pools.size() < threads) pools.resize(threads);
    for (Pool& pool : pools) {
        // Buffers of another model are of no use any more.
        if (model != currentModel) pool.owned.clear();
        // Every owned buffer goes back on the free list, including those cells kept last step;
        // `stored` is cleared below, so no cell still points at one.
        pool.free.clear();
        for (const std::unique_ptr<CellBuffer>& buffer : pool.owned)
            pool.free.push_back(buffer.get());
    }
    currentModel = model;
    stored.assign(cells, nullptr);
    // One extra entry, so `populationCount` of the last cell can read `slotStarts[cell + 1]`; the
    // values themselves come from `setSlots`.
    slotStarts.resize(cells + 1);
}

// Prefix sum of the counts. For example, populations {2, 0, 3} give slotStarts {0, 2, 2, 5}. Cells
// past the end of `populations` get no slots.
void NextState::setSlots(const std::vector<std::uint32_t>& populations) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        slotStarts[c] = total;
        total += c < populations.size() ? populations[c] : 0;
    }
    slotStarts[cells] = total;
}

CellBuffer& NextState::take(unsigned thread) {
    Pool& pool = pools[thread];
    // An empty free list makes a new buffer owned by this thread's pool. A buffer is never handed
    // back reset; the caller resets it.
    if (pool.free.empty()) {
        pool.owned.push_back(makeBuffer(currentModel));
        return *pool.owned.back();
    }
    // Last released, first reused.
    CellBuffer* buffer = pool.free.back();
    pool.free.pop_back();
    return *buffer;
}

// Releasing a cell that holds nothing is a no-op, so a second release is harmless. The pointer
// joins the calling thread's free list even if another pool owns it; `beginStep` rebuilds every
// free list from `owned`.
void NextState::release(std::size_t cell, unsigned thread) {
    if (stored[cell] == nullptr) return;
    pools[thread].free.push_back(stored[cell]);
    stored[cell] = nullptr;
}

// Counts buffers made, whether in use or free, not those kept by cells.
std::size_t NextState::bufferCount() const {
    std::size_t count = 0;
    for (const Pool& pool : pools) count += pool.owned.size();
    return count;
}

std::span<float> NextState::nonspecificChange(std::size_t cell) {
    if (stored[cell] == nullptr) return {};
    return stored[cell]->nonspecificChange();
}

std::span<float> NextState::specificChange(std::size_t cell) {
    if (stored[cell] == nullptr) return {};
    return stored[cell]->specificChange();
}

std::span<const float> NextState::nonspecificChange(std::size_t cell) const {
    if (stored[cell] == nullptr) return {};
    return stored[cell]->nonspecificChange();
}

std::span<const float> NextState::specificChange(std::size_t cell) const {
    if (stored[cell] == nullptr) return {};
    return stored[cell]->specificChange();
}

// The span's length is the buffer's stock count, not the population's.
std::span<const double> NextState::nonspecificStock(std::size_t cell, std::size_t p) const {
    const CellBuffer* buffer = stored[cell];
    if (buffer == nullptr || p >= buffer->populationCount()) return {};
    return {buffer->nonspecificStock(p), buffer->nonspecificCount()};
}

std::span<const double> NextState::specificStock(std::size_t cell, std::size_t p) const {
    const CellBuffer* buffer = stored[cell];
    if (buffer == nullptr || p >= buffer->populationCount()) return {};
    return {buffer->specificStock(p), buffer->specificCount()};
}

// The model is checked before the downcast; the cast relies on `model()` matching the class
// `makeBuffer` built.
const SpectraBuffer* NextState::spectra(std::size_t cell, std::size_t p) const {
    const CellBuffer* buffer = stored[cell];
    if (buffer == nullptr || buffer->model() != Model::Spectra || p >= buffer->populationCount())
        return nullptr;
    return static_cast<const SpectraBuffer*>(buffer);
}

const MonoPopBuffer* NextState::moves(std::size_t cell, std::size_t p) const {
    const CellBuffer* buffer = stored[cell];
    if (buffer == nullptr || buffer->model() != Model::Subpopulations ||
        p >= buffer->populationCount())
        return nullptr;
    return static_cast<const MonoPopBuffer*>(buffer);
}

double NextState::leaving(std::size_t cell, std::size_t p) const {
    const SpectraBuffer* buffer = spectra(cell, p);
    return buffer == nullptr ? 0.0 : buffer->leaving(p);
}

std::span<const double> NextState::incomingSizes(std::size_t cell, std::size_t p) const {
    const SpectraBuffer* buffer = spectra(cell, p);
    if (buffer == nullptr) return {};
    return buffer->incomingSizes(p);
}

std::span<const SpectraBuffer::ChemotaxisMove> NextState::chemotaxisMoves(std::size_t cell,
                                                                          std::size_t p) const {
    const SpectraBuffer* buffer = spectra(cell, p);
    if (buffer == nullptr) return {};
    return buffer->chemotaxisMoves(p);
}

// With no buffer, the result carries the gene key but null data, standing for no arriving
// organisms.
SpectraBuffer::ArrivingGene NextState::arrivingGene(std::size_t cell, std::size_t p, int position,
                                                    unsigned number) const {
    const SpectraBuffer* buffer = spectra(cell, p);
    if (buffer == nullptr)
        return SpectraBuffer::ArrivingGene(nullptr, nullptr,
                                           SpectraBuffer::geneKey(position, number));
    return buffer->arrivingGene(p, position, number);
}

std::span<const MonoPopBuffer::Move> NextState::incoming(std::size_t cell, std::size_t p) const {
    const MonoPopBuffer* buffer = moves(cell, p);
    if (buffer == nullptr) return {};
    return buffer->incomingMoves(p);
}

std::span<const MonoPopBuffer::Move> NextState::outgoing(std::size_t cell, std::size_t p) const {
    const MonoPopBuffer* buffer = moves(cell, p);
    if (buffer == nullptr) return {};
    return buffer->outgoingMoves(p);
}

// Checked through the const lookup, then cast from the non-const stored pointer so the caller can
// edit the moves.
std::span<MonoPopBuffer::Move> NextState::incomingMoves(std::size_t cell, std::size_t p) {
    if (moves(cell, p) == nullptr) return {};
    return static_cast<MonoPopBuffer*>(stored[cell])->incomingMoves(p);
}
