#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "population/CompactVector.h"
#include "population/SubpopulationRecord.h"

class CellHistory;
class Environment;
class OutputFiles;
class PolymorphPopulation;
class PopulationGenome;
class SafeFileNames;
class SeriesIdentities;
class SubstratesSet;
class PackedCode;
struct PopulationCode;

/// What the writers of one swap share: the generation counter, the buffered
/// cells, the registry and, for every cell, the registry index (column) of
/// each population of its list. Also the one place where the history reaches
/// into cells and populations.
struct SwapContext {
    /// The processor's generation counter G at the swap.
    int generation = 0;
    /// Buffered generations L; the rows stand for G - L .. G - 1.
    std::size_t rows = 0;
    std::uint64_t nx = 0;
    std::uint64_t ny = 0;
    std::uint64_t nz = 0;
    std::vector<CellHistory>* cells = nullptr;
    const std::vector<Environment*>* environments = nullptr;
    /// Registered populations by registry index.
    std::vector<PolymorphPopulation*> registry;
    /// Per cell, the registry index of each population of its list; -1 when
    /// no registered code is equal (such a population is left out). The
    /// cells' lists one after the other: cell c's starts at columnStarts[c]
    /// and ends at columnStarts[c + 1] (see `columnsOf`).
    std::vector<int> columnData;
    std::vector<std::size_t> columnStarts;
    OutputFiles* files = nullptr;
    SafeFileNames* names = nullptr;
    SeriesIdentities* identities = nullptr;

    /// The registry indices of the populations of a cell's list.
    std::span<const int> columnsOf(std::size_t cell) const {
        return {columnData.data() + columnStarts[cell],
                columnStarts[cell + 1] - columnStarts[cell]};
    }
    /// "i.j.k" with coordinates counted from 1.
    std::string cellName(std::size_t cell) const;
    /// Index in the cell's list of the first population of registry index
    /// `code`, or -1.
    int populationOfCode(std::size_t cell, int code) const;

    /// The cell's own list type (checked where both are known).
    using PopulationList = std::span<const std::unique_ptr<PolymorphPopulation>>;

    /// The ordinary population list of a cell (ordinary and infected
    /// populations, in index order).
    static PopulationList populationsOf(Environment& cell);
    /// The codes of that list, in the same order.
    static std::span<const PackedCode> codesOf(Environment& cell);
    /// The registered populations by registry index: the registry's ordinary
    /// list, the one popCodes.txt prints (phages have no size columns).
    /// Filled into `entries`, whose room is kept from call to call.
    static void registryEntries(Environment& registry, std::vector<PolymorphPopulation*>& entries);
    static const SubstratesSet& substratesOf(Environment& cell);
    static const PopulationGenome& genomeOf(PolymorphPopulation& population);
    static PopulationCode codeOf(PolymorphPopulation& population);
    /// Model-1 records; empty for a population that keeps none.
    static const SubpopulationRecords& recordsOf(PolymorphPopulation& population);
    static double sizeOf(PolymorphPopulation& population);
    static int typeOf(PolymorphPopulation& population);
};
