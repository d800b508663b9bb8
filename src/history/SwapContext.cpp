/*
 * Implements the SwapContext helpers. One names a cell by its lattice coordinates and one finds a
 * cell's population through the column table. The static accessors are the only calls here that go
 * into Environment and PolymorphPopulation.
 */
#include "history/SwapContext.h"

#include <type_traits>

#include "environment/Environment.h"
#include "environment/SubstratesSet.h"
#include "history/TextFormat.h"
#include "population/PolymorphPopulation.h"

// populationsOf hands back the cell's own list unchanged, so a change to the container's list type
// fails to compile here.
static_assert(std::is_same_v<SwapContext::PopulationList, PopulationContainer::PopulationList>,
              "the history reads the cells' own population lists");

std::string SwapContext::cellName(std::size_t cell) const {
    // The index runs with k fastest and i slowest. For nz = 3 and ny = 2, cell 7 gives k = 1, j =
    // 0 and i = 1, named "2.1.2".
    const std::uint64_t k = cell % nz;
    const std::uint64_t j = (cell / nz) % ny;
    const std::uint64_t i = cell / (nz * ny);
    std::string name;
    TextFormat::appendUnsigned(name, i + 1);
    name += '.';
    TextFormat::appendUnsigned(name, j + 1);
    name += '.';
    TextFormat::appendUnsigned(name, k + 1);
    return name;
}

int SwapContext::populationOfCode(std::size_t cell, int code) const {
    const std::span<const int> list = columnsOf(cell);
    // A linear scan, so the earliest match wins when a registry index appears twice.
    for (std::size_t q = 0; q < list.size(); ++q)
        if (list[q] == code) return static_cast<int>(q);
    return -1;
}

SwapContext::PopulationList SwapContext::populationsOf(Environment& cell) {
    return cell.getPopulations();
}

std::span<const PackedCode> SwapContext::codesOf(Environment& cell) {
    return cell.getContainer().getPopulationIndex();
}

void SwapContext::registryEntries(Environment& registry,
                                  std::vector<PolymorphPopulation*>& entries) {
    // Clearing keeps the vector's capacity while dropping any earlier call's entries.
    entries.clear();
    for (const auto& population : registry.getPopulations()) entries.push_back(population.get());
}

const SubstratesSet& SwapContext::substratesOf(Environment& cell) { return cell.getSubstrates(); }

const PopulationGenome& SwapContext::genomeOf(PolymorphPopulation& population) {
    return population.getGenomeConst();
}

PopulationCode SwapContext::codeOf(PolymorphPopulation& population) { return population.getCode(); }

const SubpopulationRecords& SwapContext::recordsOf(PolymorphPopulation& population) {
    return population.getSubpopulations();
}

double SwapContext::sizeOf(PolymorphPopulation& population) { return population.getSize(); }

int SwapContext::typeOf(PolymorphPopulation& population) { return population.typeId(); }
