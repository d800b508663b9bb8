#include "environment/PopulationContainer.h"

#include "population/InfectedPolymorphPopulation.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"

namespace {

int find(const PopulationContainer::CodeIndex& index, const PopulationCode& code) {
    for (std::size_t k = index.size(); k-- > 0;)
        if (index[k] == code) return static_cast<int>(k);
    return -1;
}

template <class List, class Population>
Population* append(List& list, PopulationContainer::CodeIndex& index,
                   std::unique_ptr<Population> population, Environment* environment) {
    const auto position = static_cast<unsigned>(list.size());
    population->setIndex(position);
    population->setEnvironment(environment);
    index.push_back(population->getCode());
    list.push_back(std::move(population));
    return list.back().get();
}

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
    : populations(std::move(other.populations)),
      populationIndex(std::move(other.populationIndex)),
      viralParts(std::move(other.viralParts)),
      environment(other.environment) {
    other.codesChanged = true;
}

PopulationContainer& PopulationContainer::operator=(PopulationContainer&& other) noexcept {
    populations = std::move(other.populations);
    populationIndex = std::move(other.populationIndex);
    viralParts = std::move(other.viralParts);
    environment = other.environment;
    codesChanged = true;
    other.codesChanged = true;
    return *this;
}

PopulationContainer::Viral& PopulationContainer::viral() {
    if (!viralParts) viralParts = std::make_unique<Viral>();
    return *viralParts;
}

const PopulationContainer::Viral& PopulationContainer::noViral() {
    static const Viral none;
    return none;
}

std::unique_ptr<PopulationContainer> PopulationContainer::copyWithSizes(
    const std::vector<double>& sizes, const std::vector<double>* phageSizes) const {
    auto copy = std::make_unique<PopulationContainer>();
    copy->populations.reserve(populations.size());
    for (std::size_t p = 0; p < populations.size(); ++p) {
        copy->populations.push_back(populations[p]->copyWithSize(sizeAt(sizes, p)));
        copy->populations.back()->setIndex(static_cast<unsigned>(p));
    }
    copy->populationIndex = populationIndex;
    const Viral& own = viralOrNone();
    if (!own.infected.empty() || (phageSizes != nullptr && !own.phages.empty())) {
        Viral& copied = copy->viral();
        for (const auto& population : own.infected) {
            copied.infected.emplace_back(std::make_unique<InfectedPolymorphPopulation>(
                *population, population->currentSize()));
            copied.infected.back()->setIndex(population->getIndex());
        }
        copied.infectedIndex = own.infectedIndex;
        if (phageSizes != nullptr) {
            for (std::size_t p = 0; p < own.phages.size(); ++p) {
                copied.phages.emplace_back(std::make_unique<PhagePolymorphPopulation>(
                    *own.phages[p], sizeAt(*phageSizes, p)));
                copied.phages.back()->setIndex(static_cast<unsigned>(p));
            }
            copied.phageIndex = own.phageIndex;
        }
    }
    copy->setEnvironment(environment);
    return copy;
}

PolymorphPopulation* PopulationContainer::addPopulation(
    std::unique_ptr<PolymorphPopulation> population) {
    codesChanged = true;
    return append(populations, populationIndex, std::move(population), environment);
}

PhagePolymorphPopulation* PopulationContainer::addPhage(
    std::unique_ptr<PhagePolymorphPopulation> phage) {
    codesChanged = true;
    Viral& parts = viral();
    return append(parts.phages, parts.phageIndex, std::move(phage), environment);
}

InfectedPolymorphPopulation* PopulationContainer::addInfected(
    std::unique_ptr<InfectedPolymorphPopulation> population) {
    codesChanged = true;
    Viral& parts = viral();
    return append(parts.infected, parts.infectedIndex, std::move(population), environment);
}

int PopulationContainer::findPopulation(const PopulationCode& code) const {
    return find(populationIndex, code);
}

int PopulationContainer::findPhage(const PopulationCode& code) const {
    return find(viralOrNone().phageIndex, code);
}

int PopulationContainer::findInfected(const PopulationCode& code) const {
    return find(viralOrNone().infectedIndex, code);
}

void PopulationContainer::setEnvironment(Environment* owner) {
    environment = owner;
    for (const auto& population : populations) population->setEnvironment(owner);
    if (!viralParts) return;
    for (const auto& population : viralParts->infected) population->setEnvironment(owner);
    for (const auto& population : viralParts->phages) population->setEnvironment(owner);
}
