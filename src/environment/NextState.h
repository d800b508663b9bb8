#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "environment/CellBuffer.h"
#include "environment/MonoPopBuffer.h"
#include "environment/SpectraBuffer.h"

/// The next state of the lattice's cells during a step: for every cell that
/// has been exchanged and not yet applied, the buffer its exchange filled
/// (substrate changes, and per population its working stocks, the organisms
/// leaving it and its arriving batches, allele sums and moves). Population p
/// of cell c is also known by its slot `firstSlot(c) + p`, which numbers the
/// populations of the whole lattice for the step.
///
/// Buffers come from a pool per thread (`take`), are kept for their cell
/// (`keep`) and go back to the pool once the cell is applied (`release`). A
/// step that applies each cell soon after its exchange therefore holds only
/// a few rows of buffers, whatever the size of the lattice; their storage is
/// reused from cell to cell and from step to step.
class NextState {
public:
    using Model = CellBuffer::Model;

    NextState() = default;
    NextState(const NextState&) = delete;
    NextState& operator=(const NextState&) = delete;

    /// Starts a step of `cells` cells in `model` with a pool per thread:
    /// forgets what the last step kept (every buffer returns to its pool).
    void beginStep(Model model, std::size_t nonspecificCount, std::size_t specificCount,
                   std::size_t cells, unsigned threads);
    /// Sets the slots: cell c has `populations[c]` of them. Called once per
    /// step, after the counterparts are found and before any `keep`.
    void setSlots(const std::vector<std::uint32_t>& populations);

    Model model() const { return currentModel; }
    std::size_t cellCount() const { return cells; }
    std::size_t nonspecificCount() const { return nsCount; }
    std::size_t specificCount() const { return ssCount; }
    std::size_t firstSlot(std::size_t cell) const { return slotStarts[cell]; }
    std::size_t populationCount(std::size_t cell) const {
        return slotStarts[cell + 1] - slotStarts[cell];
    }

    /// A buffer of the step's model from the pool of thread `thread`, to be
    /// reset and filled by the caller and then kept or given back.
    CellBuffer& take(unsigned thread);
    /// Keeps `buffer` (taken from a pool this step) as the next state of
    /// `cell`, whose slot count it must match.
    void keep(std::size_t cell, CellBuffer& buffer) { stored[cell] = &buffer; }
    /// Gives the buffer of `cell` back to the pool of thread `thread`, which
    /// must be the thread running the call; the cell then holds no next state.
    void release(std::size_t cell, unsigned thread);
    /// Whether a next state is kept for `cell`.
    bool holds(std::size_t cell) const { return stored[cell] != nullptr; }
    /// The buffer kept for `cell`, null when none is.
    const CellBuffer* buffer(std::size_t cell) const { return stored[cell]; }
    /// Buffers made so far, in every pool.
    std::size_t bufferCount() const;

    // Every accessor below reads a cell that holds a next state; one that
    // holds none changes nothing (empty lists, no organisms).
    std::span<float> nonspecificChange(std::size_t cell);
    std::span<float> specificChange(std::size_t cell);
    std::span<const float> nonspecificChange(std::size_t cell) const;
    std::span<const float> specificChange(std::size_t cell) const;
    /// The working stocks of population p of the cell.
    std::span<const double> nonspecificStock(std::size_t cell, std::size_t p) const;
    std::span<const double> specificStock(std::size_t cell, std::size_t p) const;

    // Model 2.
    double leaving(std::size_t cell, std::size_t p) const;
    /// Sizes of the batches arriving in population p, in arrival order.
    std::span<const double> incomingSizes(std::size_t cell, std::size_t p) const;
    std::span<const SpectraBuffer::ChemotaxisMove> chemotaxisMoves(std::size_t cell,
                                                                   std::size_t p) const;
    /// The organisms arriving in population p: their gene of a number at a
    /// chromosome position.
    SpectraBuffer::ArrivingGene arrivingGene(std::size_t cell, std::size_t p, int position,
                                             unsigned number) const;

    // Model 1.
    std::span<const MonoPopBuffer::Move> incoming(std::size_t cell, std::size_t p) const;
    std::span<const MonoPopBuffer::Move> outgoing(std::size_t cell, std::size_t p) const;
    /// The same, writable: for checks that alter a stored step on purpose.
    std::span<MonoPopBuffer::Move> incomingMoves(std::size_t cell, std::size_t p);

private:
    /// The buffers of one thread: every one it made, and those free now.
    struct Pool {
        std::vector<std::unique_ptr<CellBuffer>> owned;
        std::vector<CellBuffer*> free;
    };
    /// The model's buffer kept for `cell` with an entry p, or null.
    const SpectraBuffer* spectra(std::size_t cell, std::size_t p) const;
    const MonoPopBuffer* moves(std::size_t cell, std::size_t p) const;

    Model currentModel = Model::None;
    std::size_t nsCount = 0;
    std::size_t ssCount = 0;
    std::size_t cells = 0;
    std::vector<std::size_t> slotStarts;
    /// Per cell, its kept buffer (null: none).
    std::vector<CellBuffer*> stored;
    std::vector<Pool> pools;
};
