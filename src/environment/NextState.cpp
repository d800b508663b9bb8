#include "environment/NextState.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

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
    currentModel = model;
    nsCount = nonspecificCount;
    ssCount = specificCount;
    cells = cellCount;
    threads = std::max(threads, 1u);
    if (working.size() < threads) working.resize(threads);
    for (std::unique_ptr<CellBuffer>& buffer : working)
        if (buffer == nullptr || buffer->model() != model) buffer = makeBuffer(model);
    if (arenas.size() < threads) arenas.resize(threads);
    for (Arena& arena : arenas) {
        arena.batches.clear();
        arena.sums.clear();
        arena.moves.clear();
        arena.incoming.clear();
        arena.outgoing.clear();
    }
    // A cell never exchanged (none there) changes nothing.
    nsChange.assign(cells * nsCount, 0.0f);
    ssChange.assign(cells * ssCount, 0.0f);
    slotStarts.resize(cells + 1);
}

void NextState::setSlots(const std::vector<std::size_t>& populations) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        slotStarts[c] = total;
        total += c < populations.size() ? populations[c] : 0;
    }
    slotStarts[cells] = total;
    // Every slot belongs to a cell that stores all of its entries, so what
    // the last step left in them is never read: nothing is cleared.
    nsStocks.resize(total * nsCount);
    ssStocks.resize(total * ssCount);
    leavingCounts.resize(total);
    lists.resize(total);
}

template <typename T>
void NextState::append(std::vector<T>& target, const std::vector<T>& items, Lists& of, List list) {
    if (target.size() + items.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("the exchange of one step holds too many arriving organisms");
    of.begin[list] = static_cast<std::uint32_t>(target.size());
    target.insert(target.end(), items.begin(), items.end());
    of.end[list] = static_cast<std::uint32_t>(target.size());
}

void NextState::store(std::size_t cell, const CellBuffer& buffer, unsigned thread) {
    std::copy_n(buffer.nonspecificChange().begin(), std::min(buffer.nonspecificChange().size(), nsCount),
                nsChange.begin() + static_cast<std::ptrdiff_t>(cell * nsCount));
    std::copy_n(buffer.specificChange().begin(), std::min(buffer.specificChange().size(), ssCount),
                ssChange.begin() + static_cast<std::ptrdiff_t>(cell * ssCount));
    const std::size_t first = slotStarts[cell];
    const std::size_t count = std::min(populationCount(cell), buffer.populationCount());
    if (count == 0) return;
    if (buffer.nonspecificCount() == nsCount)
        std::copy_n(buffer.nonspecificStock(0), count * nsCount,
                    nsStocks.begin() + static_cast<std::ptrdiff_t>(first * nsCount));
    if (buffer.specificCount() == ssCount)
        std::copy_n(buffer.specificStock(0), count * ssCount,
                    ssStocks.begin() + static_cast<std::ptrdiff_t>(first * ssCount));
    Arena& arena = arenas[thread];
    if (buffer.model() == Model::Spectra && currentModel == Model::Spectra) {
        const auto& spectra = static_cast<const SpectraBuffer&>(buffer);
        for (std::size_t p = 0; p < count; ++p) {
            Lists& of = lists[first + p];
            of.arena = thread;
            append(arena.batches, spectra.incomingSizes(p), of, BATCHES);
            append(arena.sums, spectra.sums(p), of, SUMS);
            append(arena.moves, spectra.chemotaxisMoves(p), of, MOVES);
            leavingCounts[first + p] = spectra.leaving(p);
        }
    } else if (buffer.model() == Model::Subpopulations && currentModel == Model::Subpopulations) {
        const auto& moves = static_cast<const MonoPopBuffer&>(buffer);
        for (std::size_t p = 0; p < count; ++p) {
            Lists& of = lists[first + p];
            of.arena = thread;
            append(arena.incoming, moves.incomingMoves(p), of, INCOMING);
            append(arena.outgoing, moves.outgoingMoves(p), of, OUTGOING);
        }
    }
}
