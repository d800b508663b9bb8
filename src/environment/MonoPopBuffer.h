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
/// phase, which only changes sizes and appends records. Move storage is
/// reused across steps.
class MonoPopBuffer : public CellBuffer {
public:
    /// `size` organisms with the alleles of record `index` of `records`.
    struct Move {
        const std::vector<SubpopulationRecord>* records = nullptr;
        std::size_t index = 0;
        double size = 0.0;

        const SubpopulationRecord& record() const { return (*records)[index]; }
    };

    Model model() const override { return Model::Subpopulations; }

    /// `size` organisms with the alleles of `records[index]` enter population p.
    void addIncoming(std::size_t p, const std::vector<SubpopulationRecord>& records,
                     std::size_t index, double size) {
        entries[p].incoming.push_back({&records, index, size});
    }
    /// `size` organisms with the alleles of `records[index]` leave population p.
    void addOutgoing(std::size_t p, const std::vector<SubpopulationRecord>& records,
                     std::size_t index, double size) {
        entries[p].outgoing.push_back({&records, index, size});
    }

    std::size_t incomingCount(std::size_t p) const { return entries[p].incoming.size(); }
    std::size_t outgoingCount(std::size_t p) const { return entries[p].outgoing.size(); }
    const Move& incoming(std::size_t p, std::size_t r) const { return entries[p].incoming[r]; }
    const Move& outgoing(std::size_t p, std::size_t r) const { return entries[p].outgoing[r]; }

protected:
    void resetEntries(std::size_t count) override;
    void appendEntry() override;

private:
    struct Entry {
        std::vector<Move> incoming;
        std::vector<Move> outgoing;
    };

    /// At least populationCount() entries; those beyond keep their storage.
    std::vector<Entry> entries;
};
