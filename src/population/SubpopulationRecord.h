#pragma once

#include <array>
#include <vector>

/// Population model 1: one combination of alleles with its own size. The five
/// value vectors follow the genome's chromosomes N, S, P, I, CH and hold one
/// allele value per gene in chromosome order.
struct SubpopulationRecord {
    static constexpr int KINDS = 5;
    double size = 0.0;
    std::array<std::vector<float>, KINDS> values;

    /// Element-wise equal allele vectors (sizes are not compared).
    bool sameAlleles(const SubpopulationRecord& other) const { return values == other.values; }
};
