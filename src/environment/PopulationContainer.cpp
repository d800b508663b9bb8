/*
 * Holds a cell's populations: ordinary ones in slots paired with packed codes, and phage and
 * infected populations in a separate viral part that is created only when first needed. Every add
 * gives the population its list position as index, records its code beside it and marks the codes
 * changed. Lookups by code scan from the end of a code list. A copy with new sizes keeps the codes
 * and positions, and takes each new size by position.
 */
#include "environment/PopulationContainer.h"

#include "population/InfectedPolymorphPopulation.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"

namespace {

// Scans from the last position down, so the highest matching position wins; an empty index gives
// -1.
int find(PopulationContainer::Codes index, const PopulationCode& code) {
    for (std::size_t k = index.size(); k-- > 0;)
        if (index[k] == code) return static_cast<int>(k);
    return -1;
}

// Same backward scan over packed codes, compared through `is`.
int find(PopulationContainer::PackedCodes index, const PopulationCode& code) {
    for (std::size_t k = index.size(); k-- > 0;)
        if (index[k].is(code)) return static_cast<int>(k);
    return -1;
}

/// Gives a population entering a list its position; returns its code.
PopulationCode place(PolymorphPopulation& population, std::size_t position) {
    // The index is set before the code is read and before the push, so it equals the position the
    // population is about to take; in a list of 3 it gets 3.
    population.setIndex(static_cast<unsigned>(position));
    return population.getCode();
}

template <class List, class Population>
Population* append(List& list, PopulationContainer::CodeIndex& index,
                   std::unique_ptr<Population> population) {
    // The code and the population go in at the same position, so index[k] stays the code of
    // list[k].
    index.push_back(place(*population, list.size()));
    list.push_back(std::move(population));
    return list.back().get();
}

PolymorphPopulation* append(PopulationSlots& slots,
                            std::unique_ptr<PolymorphPopulation> population) {
    // The position is the slot count before the push.
    PackedCode code(place(*population, slots.size()));
    // The pointer is taken before the unique_ptr is moved into the slots.
    PolymorphPopulation* added = population.get();
    slots.push_back(std::move(population), std::move(code));
    return added;
}

// Positions beyond the given sizes get 0; sizes {5} for three populations give 5, 0, 0.
double sizeAt(const std::vector<double>& sizes, std::size_t position) {
    return position < sizes.size() ? sizes[position] : 0.0;
}

}  // namespace

PopulationContainer::Viral::Viral() = default;

PopulationContainer::Viral::Viral(Viral&&) noexcept = default;

PopulationContainer::Viral& PopulationContainer::Viral::operator=(Viral&&) noexcept = default;

PopulationContainer::Viral::~Viral() = default;

PopulationContainer::PopulationContainer() = default;

PopulationContainer::~PopulationContainer() = default;

// Both sides of a move hold other codes than before.
PopulationContainer::PopulationContainer(PopulationContainer&& other) noexcept
    : populations(std::move(other.populations)), viralParts(std::move(other.viralParts)) {
    // Only the moved-from side is flagged here.
    other.codesChanged = true;
}

PopulationContainer& PopulationContainer::operator=(PopulationContainer&& other) noexcept {
    populations = std::move(other.populations);
    viralParts = std::move(other.viralParts);
    codesChanged = true;
    other.codesChanged = true;
    return *this;
}

PopulationContainer::Viral& PopulationContainer::viral() {
    // Created on first write; read-only paths use `viralOrNone` and allocate nothing.
    if (!viralParts) viralParts = std::make_unique<Viral>();
    return *viralParts;
}

const PopulationContainer::Viral& PopulationContainer::noViral() {
    // One shared empty part stands in for every container without viral populations.
    static const Viral none;
    return none;
}

std::unique_ptr<PopulationContainer> PopulationContainer::copyWithSizes(
    const std::vector<double>& sizes, const std::vector<double>* phageSizes) const {
    auto copy = std::make_unique<PopulationContainer>();
    const PopulationList own = populations.populations();
    const PackedCodes codes = populations.codes();
    copy->populations.reserve(own.size());
    for (std::size_t p = 0; p < own.size(); ++p) {
        std::unique_ptr<PolymorphPopulation> copied = own[p]->copyWithSize(sizeAt(sizes, p));
        copied->setIndex(static_cast<unsigned>(p));
        copy->populations.push_back(std::move(copied), codes[p]);
    }
    const Viral& ownViral = viralOrNone();
    // Infected populations keep their current size and original index; phages are copied only when
    // phage sizes are given, otherwise the copy has none.
    if (!ownViral.infected.empty() || (phageSizes != nullptr && !ownViral.phages.empty())) {
        Viral& copied = copy->viral();
        for (const auto& population : ownViral.infected) {
            copied.infected.emplace_back(std::make_unique<InfectedPolymorphPopulation>(
                *population, population->currentSize()));
            copied.infected.back()->setIndex(population->getIndex());
        }
        copied.infectedIndex = ownViral.infectedIndex;
        if (phageSizes != nullptr) {
            for (std::size_t p = 0; p < ownViral.phages.size(); ++p) {
                copied.phages.emplace_back(std::make_unique<PhagePolymorphPopulation>(
                    *ownViral.phages[p], sizeAt(*phageSizes, p)));
                copied.phages.back()->setIndex(static_cast<unsigned>(p));
            }
            copied.phageIndex = ownViral.phageIndex;
        }
    }
    return copy;
}

PolymorphPopulation* PopulationContainer::addPopulation(
    std::unique_ptr<PolymorphPopulation> population) {
    // The flag is set before the append.
    codesChanged = true;
    return append(populations, std::move(population));
}

PhagePolymorphPopulation* PopulationContainer::addPhage(
    std::unique_ptr<PhagePolymorphPopulation> phage) {
    codesChanged = true;
    Viral& parts = viral();
    return append(parts.phages, parts.phageIndex, std::move(phage));
}

InfectedPolymorphPopulation* PopulationContainer::addInfected(
    std::unique_ptr<InfectedPolymorphPopulation> population) {
    codesChanged = true;
    Viral& parts = viral();
    return append(parts.infected, parts.infectedIndex, std::move(population));
}

int PopulationContainer::findPopulation(const PopulationCode& code) const {
    return find(populations.codes(), code);
}

int PopulationContainer::findPhage(const PopulationCode& code) const {
    return find(getPhageIndex(), code);
}

int PopulationContainer::findInfected(const PopulationCode& code) const {
    return find(inPlace(viralOrNone().infectedIndex), code);
}
