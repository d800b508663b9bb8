#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "environment/CellBuffer.h"
#include "environment/MonoPopBuffer.h"
#include "environment/SpectraBuffer.h"

/// The next state of the whole lattice during a step, held as arrays: per
/// cell its substrate changes, per (cell, population) slot its working stocks,
/// the organisms leaving it and the ranges of its arriving batches, allele
/// sums and moves. Slot p of cell c is `firstSlot(c) + p`.
///
/// The exchange phase builds one cell at a time in a working buffer of the
/// thread doing it (`workingBuffer`), then `store`s it: fixed-size parts go
/// to their place in the arrays, the lists are appended to the thread's own
/// arena. Only the data itself is kept from step to step, in a few arrays per
/// thread, instead of a set of lists per cell and population.
class NextState {
public:
    using Model = CellBuffer::Model;

    NextState() = default;
    NextState(const NextState&) = delete;
    NextState& operator=(const NextState&) = delete;

    /// Starts a step of `cells` cells in `model` with one arena and working
    /// buffer per thread: drops what the last step stored (keeping storage).
    void beginStep(Model model, std::size_t nonspecificCount, std::size_t specificCount,
                   std::size_t cells, unsigned threads);
    /// Sets the slots: cell c has `populations[c]` of them. Called once per
    /// step, after the counterparts are found and before any `store`.
    void setSlots(const std::vector<std::size_t>& populations);

    Model model() const { return currentModel; }
    std::size_t cellCount() const { return cells; }
    std::size_t nonspecificCount() const { return nsCount; }
    std::size_t specificCount() const { return ssCount; }
    std::size_t firstSlot(std::size_t cell) const { return slotStarts[cell]; }
    std::size_t populationCount(std::size_t cell) const {
        return slotStarts[cell + 1] - slotStarts[cell];
    }

    /// The working buffer of thread `thread` (reset by the caller per cell).
    CellBuffer& workingBuffer(unsigned thread) { return *working[thread]; }
    /// Keeps what `buffer` holds as the next state of `cell`, whose slot count
    /// it must match; the lists go to the arena of thread `thread`.
    void store(std::size_t cell, const CellBuffer& buffer, unsigned thread);

    std::span<float> nonspecificChange(std::size_t cell) {
        return {nsChange.data() + cell * nsCount, nsCount};
    }
    std::span<float> specificChange(std::size_t cell) {
        return {ssChange.data() + cell * ssCount, ssCount};
    }
    std::span<const float> nonspecificChange(std::size_t cell) const {
        return {nsChange.data() + cell * nsCount, nsCount};
    }
    std::span<const float> specificChange(std::size_t cell) const {
        return {ssChange.data() + cell * ssCount, ssCount};
    }
    std::span<const double> nonspecificStock(std::size_t slot) const {
        return {nsStocks.data() + slot * nsCount, nsCount};
    }
    std::span<const double> specificStock(std::size_t slot) const {
        return {ssStocks.data() + slot * ssCount, ssCount};
    }

    // Model 2.
    double leaving(std::size_t slot) const { return leavingCounts[slot]; }
    /// Sizes of the arriving batches, in arrival order.
    std::span<const double> incomingSizes(std::size_t slot) const {
        return range(slot, BATCHES, &Arena::batches);
    }
    std::span<const SpectraBuffer::ChemotaxisMove> chemotaxisMoves(std::size_t slot) const {
        return range(slot, MOVES, &Arena::moves);
    }
    /// The arriving organisms' gene of a number at a chromosome position.
    SpectraBuffer::ArrivingGene arrivingGene(std::size_t slot, int position,
                                             unsigned number) const {
        const std::span<const SpectraBuffer::AlleleSum> sums = range(slot, SUMS, &Arena::sums);
        return SpectraBuffer::ArrivingGene(sums.data(), sums.data() + sums.size(),
                                           SpectraBuffer::geneKey(position, number));
    }

    // Model 1.
    std::span<const MonoPopBuffer::Move> incoming(std::size_t slot) const {
        return range(slot, INCOMING, &Arena::incoming);
    }
    std::span<const MonoPopBuffer::Move> outgoing(std::size_t slot) const {
        return range(slot, OUTGOING, &Arena::outgoing);
    }
    /// The same, writable: for checks that alter a stored step on purpose.
    std::span<MonoPopBuffer::Move> incomingMoves(std::size_t slot) {
        const Lists& of = lists[slot];
        return {arenas[of.arena].incoming.data() + of.begin[INCOMING],
                of.end[INCOMING] - of.begin[INCOMING]};
    }

private:
    /// The lists of one thread's stored cells.
    struct Arena {
        std::vector<double> batches;
        std::vector<SpectraBuffer::AlleleSum> sums;
        std::vector<SpectraBuffer::ChemotaxisMove> moves;
        std::vector<MonoPopBuffer::Move> incoming;
        std::vector<MonoPopBuffer::Move> outgoing;
    };
    /// List numbers within a slot's ranges: model 2 uses the first three,
    /// model 1 the first two under the other names.
    enum List { BATCHES = 0, SUMS = 1, MOVES = 2, INCOMING = 0, OUTGOING = 1 };
    /// Where a slot's lists lie in its arena.
    struct Lists {
        std::uint32_t arena = 0;
        std::uint32_t begin[3] = {0, 0, 0};
        std::uint32_t end[3] = {0, 0, 0};
    };

    template <typename T>
    std::span<const T> range(std::size_t slot, List list, std::vector<T> Arena::*member) const {
        const Lists& of = lists[slot];
        return {(arenas[of.arena].*member).data() + of.begin[list],
                of.end[list] - of.begin[list]};
    }
    /// Appends `items` to `target`, storing its range as list `list` of `of`.
    template <typename T>
    static void append(std::vector<T>& target, const std::vector<T>& items, Lists& of, List list);

    Model currentModel = Model::None;
    std::size_t nsCount = 0;
    std::size_t ssCount = 0;
    std::size_t cells = 0;
    std::vector<std::size_t> slotStarts;
    std::vector<float> nsChange;
    std::vector<float> ssChange;
    std::vector<double> nsStocks;
    std::vector<double> ssStocks;
    std::vector<double> leavingCounts;
    std::vector<Lists> lists;
    std::vector<Arena> arenas;
    std::vector<std::unique_ptr<CellBuffer>> working;
};
