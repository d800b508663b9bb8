#pragma once

#include <cstddef>
#include <vector>

#include "environment/CellBuffer.h"
#include "population/SubpopulationRecord.h"

/// Next-state buffer of population model 1: for every population the
/// subpopulations (allele combinations with sizes) that enter it and those
/// that leave it during the step. Record storage is reused across steps.
class MonoPopBuffer : public CellBuffer {
public:
    Model model() const override { return Model::Subpopulations; }

    /// A record with the alleles of `source` and the given size enters population p.
    void addIncoming(std::size_t p, const SubpopulationRecord& source, double size) {
        add(entries[p].incoming, entries[p].incomingCount, source, size);
    }
    /// A record with the alleles of `source` and the given size leaves population p.
    void addOutgoing(std::size_t p, const SubpopulationRecord& source, double size) {
        add(entries[p].outgoing, entries[p].outgoingCount, source, size);
    }

    std::size_t incomingCount(std::size_t p) const { return entries[p].incomingCount; }
    std::size_t outgoingCount(std::size_t p) const { return entries[p].outgoingCount; }
    const SubpopulationRecord& incoming(std::size_t p, std::size_t r) const {
        return entries[p].incoming[r];
    }
    const SubpopulationRecord& outgoing(std::size_t p, std::size_t r) const {
        return entries[p].outgoing[r];
    }

protected:
    void resetEntries(std::size_t count) override;
    void appendEntry() override;

private:
    struct Entry {
        std::vector<SubpopulationRecord> incoming;
        std::size_t incomingCount = 0;
        std::vector<SubpopulationRecord> outgoing;
        std::size_t outgoingCount = 0;
    };

    static void add(std::vector<SubpopulationRecord>& records, std::size_t& count,
                    const SubpopulationRecord& source, double size);

    /// At least populationCount() entries; those beyond keep their storage.
    std::vector<Entry> entries;
};
