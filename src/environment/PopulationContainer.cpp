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

template <class Population>
Population* append(std::vector<std::unique_ptr<Population>>& list,
                   PopulationContainer::CodeIndex& index, std::unique_ptr<Population> population,
                   Environment* environment) {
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

PopulationContainer::PopulationContainer() = default;

PopulationContainer::~PopulationContainer() = default;

std::unique_ptr<PopulationContainer> PopulationContainer::copyWithSizes(
    const std::vector<double>& sizes, const std::vector<double>* phageSizes) const {
    auto copy = std::make_unique<PopulationContainer>();
    copy->populations.reserve(populations.size());
    for (std::size_t p = 0; p < populations.size(); ++p) {
        copy->populations.push_back(populations[p]->copyWithSize(sizeAt(sizes, p)));
        copy->populations.back()->setIndex(static_cast<unsigned>(p));
    }
    copy->populationIndex = populationIndex;
    for (const auto& population : infected) {
        copy->infected.emplace_back(
            std::make_unique<InfectedPolymorphPopulation>(*population, population->currentSize()));
        copy->infected.back()->setIndex(population->getIndex());
    }
    copy->infectedIndex = infectedIndex;
    if (phageSizes != nullptr) {
        for (std::size_t p = 0; p < phages.size(); ++p) {
            copy->phages.emplace_back(
                std::make_unique<PhagePolymorphPopulation>(*phages[p], sizeAt(*phageSizes, p)));
            copy->phages.back()->setIndex(static_cast<unsigned>(p));
        }
        copy->phageIndex = phageIndex;
    }
    copy->setEnvironment(environment);
    return copy;
}

PolymorphPopulation* PopulationContainer::addPopulation(
    std::unique_ptr<PolymorphPopulation> population) {
    return append(populations, populationIndex, std::move(population), environment);
}

PhagePolymorphPopulation* PopulationContainer::addPhage(
    std::unique_ptr<PhagePolymorphPopulation> phage) {
    return append(phages, phageIndex, std::move(phage), environment);
}

InfectedPolymorphPopulation* PopulationContainer::addInfected(
    std::unique_ptr<InfectedPolymorphPopulation> population) {
    return append(infected, infectedIndex, std::move(population), environment);
}

int PopulationContainer::findPopulation(const PopulationCode& code) const {
    return find(populationIndex, code);
}

int PopulationContainer::findPhage(const PopulationCode& code) const {
    return find(phageIndex, code);
}

int PopulationContainer::findInfected(const PopulationCode& code) const {
    return find(infectedIndex, code);
}

void PopulationContainer::setEnvironment(Environment* owner) {
    environment = owner;
    for (const auto& population : populations) population->setEnvironment(owner);
    for (const auto& population : infected) population->setEnvironment(owner);
    for (const auto& population : phages) population->setEnvironment(owner);
}
