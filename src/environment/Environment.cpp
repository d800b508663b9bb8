/*
 * Implements one lattice cell. It builds the cell, keeps buffered concentrations and writes them
 * back, checks that values are finite, and issues prefetch hints. It also adds populations. Each
 * `addNewPopulation` overload and the phage and infected adders look up the code in the container
 * first. When the code is present, the organisms join that population; otherwise a new one is
 * added, with genomes from outside checked by `admissible`. The container owns all populations and
 * is reached through `populations`.
 */
#include "environment/Environment.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <ostream>
#include <span>

#include "environment/Prefetch.h"
#include "population/InfectedPolymorphPopulation.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"
#include "population/PopulationDescription.h"
#include "population/PopulationGenome.h"

Environment::Environment() = default;

Environment::Environment(std::unique_ptr<PopulationContainer> container,
                         const SubstratesSet& substrateSet, unsigned i, unsigned j, unsigned k,
                         const std::vector<float>& inflow, float volume)
    : cellVolume(volume),
      substrates(substrateSet),
      coordinates{i, j, k},
      nonspecificInflow(inflow.begin(), inflow.end()) {
    // The container's contents move into the member. The emptied container is destroyed when
    // `container` goes out of scope, and a null pointer leaves the default empty container.
    if (container) populations = std::move(*container);
}

Environment::~Environment() = default;

// The index is checked against the current substrate counts, so later substrate changes are not
// seen by buffers that were already set.
void Environment::setBuffer(const std::string& type, int index, float value) {
    const bool nonspecific = type == "N";
    const int count =
        nonspecific ? substrates.getNonspecificCount() : substrates.getSpecificCount();
    if (index < 0 || index >= count) {
        std::cerr << "Environment::setBuffer : non correct number of substrate: "
                  << (nonspecific ? "N" : "S") << index << std::endl;
        return;
    }
    // A buffered value is a concentration every generation starts from: a
    // negative one would make the cell's organisms hand substrate back.
    if (!std::isfinite(value) || value < 0.0f) {
        std::cerr << "Environment::setBuffer : non correct concentration: " << value << std::endl;
        return;
    }
    // The map is made by the first valid call. Setting the same index again overwrites the earlier
    // value.
    if (!buffers) buffers = std::make_unique<Buffers>();
    (nonspecific ? buffers->nonspecific : buffers->specific)[index] = value;
}

// A shared empty map lets the getters return a reference when the cell has no buffers.
const std::map<int, float>& Environment::noBuffers() {
    static const std::map<int, float> none;
    return none;
}

void Environment::deleteBuffer(const std::string& type, int index) {
    const bool nonspecific = type == "N";
    const int count =
        nonspecific ? substrates.getNonspecificCount() : substrates.getSpecificCount();
    if (index < 0 || index >= count) {
        std::cerr << "Environment::deleteBuffer : non correct number of substrate: "
                  << (nonspecific ? "N" : "S") << index << std::endl;
        return;
    }
    // Deleting an index that is absent, or calling this with no buffers, does nothing. The
    // `Buffers` object stays even after its maps become empty.
    if (buffers) (nonspecific ? buffers->nonspecific : buffers->specific).erase(index);
}

namespace {

bool finiteValues(std::span<const double> values) {
    for (double value : values)
        if (!std::isfinite(value)) return false;
    return true;
}

bool finitePopulation(const PolymorphPopulation& population) {
    return std::isfinite(population.currentSize()) &&
           finiteValues(population.stocks().nonspecific()) &&
           finiteValues(population.stocks().specific());
}

}  // namespace

void Environment::prefetch(int distance) const {
    const PopulationContainer::PopulationList list = populations.getPopulations();
    // Any distance below 2, including 0 and negative ones, takes the last branch and fetches
    // genes.
    if (distance >= 4) {
        prefetchBytes(this, sizeof *this);
    } else if (distance == 3) {
        // The pointers and the codes share one block.
        prefetchBytes(list.data(), list.size() * (sizeof list[0] + sizeof(PopulationCode)));
    } else if (distance == 2) {
        for (const std::unique_ptr<PolymorphPopulation>& population : list)
            prefetchBytes(population.get(), sizeof(PolymorphPopulation));
    } else {
        for (const std::unique_ptr<PolymorphPopulation>& population : list) {
            const PopulationGenome::ChromosomeView genes = population->ownGenome().allGenes();
            prefetchBytes(genes.data(), genes.size() * sizeof(Gene));
        }
    }
}

// The checks stop at the first non-finite value: concentrations first, then ordinary populations,
// then phages.
bool Environment::allFinite() const {
    for (float value : substrates.getNonspecificConcentrations())
        if (!std::isfinite(value)) return false;
    for (float value : substrates.getSpecificConcentrations())
        if (!std::isfinite(value)) return false;
    for (const std::unique_ptr<PolymorphPopulation>& population : populations.getPopulations())
        if (!finitePopulation(*population)) return false;
    for (const std::unique_ptr<PhagePolymorphPopulation>& phage : populations.getPhages())
        if (!finitePopulation(*phage)) return false;
    return true;
}

void Environment::applyBuffers() {
    if (!buffers) return;
    // Each map is walked in ascending index order. Specific buffers are written before nonspecific
    // ones.
    for (const auto& [index, value] : buffers->specific)
        substrates.specificConcentration(index) = value;
    for (const auto& [index, value] : buffers->nonspecific) {
        substrates.nonspecificConcentration(index) = value;
    }
}

double Environment::totalPopulationSize() const {
    double total = 0.0;
    for (const auto& population : populations.getPopulations()) total += population->currentSize();
    // Phages are subtracted, so the result can be negative when phages outnumber organisms.
    for (const auto& phage : populations.getPhages()) total -= phage->currentSize();
    return total;
}

bool Environment::addNewPopulation(int nonspecificCount, int specificCount,
                                   const PopulationGenome& genome, double size,
                                   const PopulationDescription& description) {
    const PopulationCode code = genome.getCode();
    const int found = populations.findPopulation(code);
    // A present code is refused before admissibility is checked, so a duplicate is reported even
    // for a genome that `admissible` would reject.
    if (found >= 0) {
        const PopulationCode present = populations.getPopulationIndex()[std::size_t(found)].code();
        std::cerr << "Can't add a population, use another addNewPopulation method" << std::endl
                  << "it->first = " << present << "\tit->second = " << found << std::endl
                  << code << " == " << present << " ? " << (code == present) << std::endl;
        return false;
    }
    if (!PolymorphPopulation::admissible(genome, nonspecificCount, specificCount)) return false;
    populations.addPopulation(std::make_unique<PolymorphPopulation>(nonspecificCount, specificCount,
                                                                    size, genome, description));
    return true;
}

bool Environment::addNewPopulation(const PopulationGenome& genome, double size,
                                   const PolymorphPopulation& source) {
    const int existing = populations.findPopulation(genome.getCode());
    // Here a present code absorbs the organisms without an admissibility check. The false result
    // then means the organisms were joined, not that the genome was refused.
    if (existing >= 0) {
        population(std::size_t(existing)).absorbGenome(genome, size);
        return false;
    }
    if (!PolymorphPopulation::admissible(genome, source.nonspecificCount(),
                                         source.specificCount())) {
        return false;
    }
    populations.addPopulation(std::make_unique<PolymorphPopulation>(genome, size, source));
    return true;
}

bool Environment::addNewPopulation(const PopulationGenome& genome, double size,
                                   unsigned sourceIndex) {
    return addNewPopulation(genome, size, population(sourceIndex));
}

bool Environment::addNewPopulation(const PolymorphPopulation& source, double size) {
    // Infected populations go into the ordinary list through `copyFromTemplate`, as ordinary ones
    // do. Phages are searched for and added in their own list.
    switch (source.typeId()) {
        case PolymorphPopulation::ORDINARY:
        case PolymorphPopulation::INFECTED: {
            const int existing = populations.findPopulation(source.getCode());
            if (existing >= 0) {
                population(std::size_t(existing)).absorb(source, size);
                return false;
            }
            populations.addPopulation(source.copyFromTemplate(size));
            return true;
        }
        case PolymorphPopulation::PHAGE: {
            // The cast depends on the type ID PHAGE naming a `PhagePolymorphPopulation`.
            const auto& phage = static_cast<const PhagePolymorphPopulation&>(source);
            const int existing = populations.findPhage(source.getCode());
            if (existing >= 0) {
                getPhages()[std::size_t(existing)]->absorb(phage, size);
                return false;
            }
            populations.addPhage(std::make_unique<PhagePolymorphPopulation>(phage, size));
            return true;
        }
        default:
            std::cerr << "Bad type ID! Population was not added\n";
            return false;
    }
}

PhagePolymorphPopulation* Environment::addPhagePopulation(
    const std::vector<Gene>& genes, double size) {
    // The phage code is derived from the genes alone. A match gets the genes appended as a
    // subpopulation, and a pointer to the existing phage is returned.
    const int existing = populations.findPhage(PhagePolymorphPopulation::phageCode(genes));
    if (existing >= 0) {
        PhagePolymorphPopulation* phage = getPhages()[std::size_t(existing)].get();
        phage->appendSubpopulation(genes, size);
        return phage;
    }
    return populations.addPhage(std::make_unique<PhagePolymorphPopulation>(genes, size));
}

PolymorphPopulation* Environment::addInfectedPopulation(
    const PopulationGenome& hostGenome, double infectedCount, const PolymorphPopulation& host,
    const std::vector<Gene>& phageGenes, double phageCount) {
    PopulationCode code = hostGenome.getCode();
    // The infected code is the host's code with its `v` part replaced by the phage code's `v`. The
    // same host with different phages therefore gives separate infected populations.
    code.v = PhagePolymorphPopulation::phageCode(phageGenes).v;
    const int existing = populations.findPopulation(code);
    if (existing >= 0) {
        PolymorphPopulation& infected = population(std::size_t(existing));
        infected.appendSubpopulation(hostGenome, infectedCount, phageGenes, phageCount, 1.0f);
        return &infected;
    }
    return populations.addPopulation(
        std::make_unique<InfectedPolymorphPopulation>(hostGenome, infectedCount, host, phageGenes));
}

void Environment::printPopulationCodes(std::ostream& out) const {
    out << "Polymorph populations codes\n";
    for (const auto& population : populations.getPopulations()) {
        // Population indices are printed one-based, after a "P".
        out << "P" << population->getIndex() + 1 << ":\t" << population->genotypeText() << "\n";
    }
}
