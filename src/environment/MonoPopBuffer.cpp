#include "environment/MonoPopBuffer.h"

void MonoPopBuffer::resetEntries(std::size_t count) {
    if (entries.size() < count) entries.resize(count);
    for (std::size_t p = 0; p < count; ++p) {
        entries[p].incomingCount = 0;
        entries[p].outgoingCount = 0;
    }
}

void MonoPopBuffer::appendEntry() {
    std::size_t p = populationCount();
    if (entries.size() <= p) entries.resize(p + 1);
    entries[p].incomingCount = 0;
    entries[p].outgoingCount = 0;
}

void MonoPopBuffer::add(std::vector<SubpopulationRecord>& records, std::size_t& count,
                        const SubpopulationRecord& source, double size) {
    if (count == records.size()) records.emplace_back();
    SubpopulationRecord& record = records[count++];
    // Element-wise assignment keeps the vectors' storage.
    for (int kind = 0; kind < SubpopulationRecord::KINDS; ++kind)
        record.values[kind].assign(source.values[kind].begin(), source.values[kind].end());
    record.size = size;
}
