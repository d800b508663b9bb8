/*
 * Sizes a pooled buffer for one cell and copies population stocks into it. `reset` must come
 * first, because the stock pointers are computed from the counts it stores.
 */
#include "environment/CellBuffer.h"

#include <algorithm>

void CellBuffer::reset(std::size_t nonspecificCount, std::size_t specificCount,
                       std::size_t populationCount) {
    nsCount = nonspecificCount;
    ssCount = specificCount;
    populations = populationCount;
    nsChange.assign(nsCount, 0.0f);
    ssChange.assign(ssCount, 0.0f);
    nsStocks.assign(populations * nsCount, 0.0);
    ssStocks.assign(populations * ssCount, 0.0);
    resetEntries(populations);
}

void CellBuffer::copyStocks(std::size_t p, std::span<const double> nonspecific,
                            std::span<const double> specific) {
    // A longer source is cut at the buffer's count. A shorter one leaves the rest at the zeros
    // that `reset` wrote.
    std::copy_n(nonspecific.begin(), std::min(nonspecific.size(), nsCount), nonspecificStock(p));
    std::copy_n(specific.begin(), std::min(specific.size(), ssCount), specificStock(p));
}
