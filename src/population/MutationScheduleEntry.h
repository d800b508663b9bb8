#pragma once

#include <cstdint>

/// One entry of a mutation schedule, fields in file order. -1 in a field
/// means "unspecified": the item is drawn when the entry is applied.
struct MutationScheduleEntry {
    /// Generation in which the entry may fire, or -1 for every generation.
    std::int64_t generation = -1;
    /// Index of the subpopulation record to mutate.
    std::int64_t allele = -1;
    /// Value vector of the record: 0 N, 1 S, 2 P, 3 I, 4 CH genes.
    std::int32_t kind = -1;
    /// Index within that vector.
    std::int32_t position = -1;
    /// The new value, or -1 for a random step from the current one.
    float value = -1.0f;
    /// Lower limit of a downward random step (negative: 0).
    float lowerBound = 0.0f;
    /// Grid step of the random step (positive).
    float step = 0.0f;
    /// Upper limit of an upward random step (at most twice the current value).
    float upperBound = 0.0f;
    /// Chance that the entry fires when due, or -1 for one drawn each time.
    double probability = -1.0;
    /// Share of the record that becomes the mutant, or -1.
    double fraction = -1.0;
};
