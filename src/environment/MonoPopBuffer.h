#pragma once

#include <cstddef>
#include <vector>

#include "environment/CellBuffer.h"
#include "population/SubpopulationRecord.h"

/// Next-state buffer of population model 1: for every population the
/// subpopulations (allele combinations with sizes) that enter it and those
/// that leave it during the step. A move names the record whose alleles it
/// carries instead of copying them: the records of every population keep
/// their alleles (and their places) from the exchange phase to the apply
/// phase, which only changes sizes and appends records. Pooled and reused cell
/// after cell (see CellBuffer).
class MonoPopBuffer : public CellBuffer {
public:
    /// `size` organisms with the alleles of record `index` of `records`.
    struct Move {
        const SubpopulationRecords* records = nullptr;
        std::size_t index = 0;
        double size = 0.0;

        const SubpopulationRecord& record() const { return (*records)[index]; }
    };

    Model model() const override { return Model::Subpopulations; }

    /// `size` organisms with the alleles of `records[index]` enter population p.
    void addIncoming(std::size_t p, const SubpopulationRecords& records, std::size_t index,
                     double size) {
        entries[p].incoming.push_back({&records, index, size});
    }
    /// `size` organisms with the alleles of `records[index]` leave population p.
    void addOutgoing(std::size_t p, const SubpopulationRecords& records, std::size_t index,
                     double size) {
        entries[p].outgoing.push_back({&records, index, size});
    }

    const std::vector<Move>& incomingMoves(std::size_t p) const { return entries[p].incoming; }
    std::vector<Move>& incomingMoves(std::size_t p) { return entries[p].incoming; }
    const std::vector<Move>& outgoingMoves(std::size_t p) const { return entries[p].outgoing; }

protected:
    void resetEntries(std::size_t count) override;

private:
    struct Entry {
        std::vector<Move> incoming;
        std::vector<Move> outgoing;
    };

    /// At least populationCount() entries; those beyond keep their storage.
    std::vector<Entry> entries;
};
