#pragma once

#include "population/CompactVector.h"
#include "population/RecordAlleles.h"

/// Population model 1: one combination of alleles with its own size. The five
/// value lists follow the genome's chromosomes N, S, P, I, CH and hold one
/// allele value per gene in chromosome order.
struct SubpopulationRecord {
    static constexpr int KINDS = static_cast<int>(RecordAlleles::KINDS);
    double size = 0.0;
    RecordAlleles values;

    /// Element-wise equal allele lists (sizes are not compared).
    bool sameAlleles(const SubpopulationRecord& other) const { return values == other.values; }
};

/// A list of records, with its size in 32 bits (16 bytes in a population).
using SubpopulationRecords = CompactVector<SubpopulationRecord>;
