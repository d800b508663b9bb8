/*
 * Clears both move lists of the first `count` populations, growing `entries` only when short.
 */
#include "environment/MonoPopBuffer.h"

void MonoPopBuffer::resetEntries(std::size_t count) {
    if (entries.size() < count) entries.resize(count);
    for (std::size_t p = 0; p < count; ++p) {
        entries[p].incoming.clear();
        entries[p].outgoing.clear();
    }
}

