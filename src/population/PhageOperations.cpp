/*
 * Parses the ADD_PHAGE script command and runs the infection step of one cell. The command reads
 * the cell's location and then keyed items, rejects a bad type or size, and adds a phage
 * population to both the registry and the lattice cell before writing the event. Infection makes
 * three passes over buffers kept per thread: it sums the contacts of each pair, each host and each
 * phage; it applies infections scaled by those sums, shrinking hosts and phages and creating
 * infected populations; then it lets each phage population grow, which clears those at or below
 * the minimum size.
 */
#include "population/PhageOperations.h"

#include <array>
#include <cmath>
#include <iostream>
#include <sstream>

#include "driver/Processor3D.h"
#include "driver/ScriptReader.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "history/History3D.h"
#include "population/CommandItems.h"
#include "population/GeneType.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"
#include "population/PopulationGenome.h"
#include "population/PopulationSizeChange.h"

namespace {

const char* const ADD_PHAGE = "ADD_PHAGE";

/// Working storage of the infection step, reused from cell to cell.
struct InfectionScratch {
    /// Contacts of every (host, phage) pair, host-major; negative where the
    /// host cannot be infected by the phage.
    std::vector<double> contacts;
    std::vector<double> hostContacts;
    std::vector<double> phageContacts;
};

InfectionScratch& scratch() {
    // thread_local gives each thread its own buffers, and the vectors keep their capacity from one
    // cell to the next.
    thread_local InfectionScratch instance;
    return instance;
}

/// `amount` limited so that `total` contacts do not exceed `available`.
double limited(double amount, double total, double available) {
    // A zero, negative or NaN amount gives 0. For example, amount 3, total 30 and available 10
    // give a ratio of 3 and a result of 1, so the limited amounts of all pairs add up to exactly
    // `available`. With nothing available the ratio is infinite and the result is 0.
    if (!(amount > 0.0)) return 0.0;
    const double ratio = total / available;
    return ratio > 1.0 ? amount / ratio : amount;
}

}  // namespace

void PhageOperations::addPhageCommand(Processor3D& processor, const std::string& argument) {
    const auto items = CommandItems::split(argument);
    std::array<int, 3> at{0, 0, 0};
    if (!CommandItems::readLocation(processor, items,
                                    "You should declare the cell coordinates in the ADD_PHAGE "
                                    "instruction!",
                                    ADD_PHAGE, at))
        return;

    double size = 0.0;
    int type = 0;
    float virulence = 0.0f;
    // Item 0 holds the location. Unknown keys are ignored, and a key given twice keeps its last
    // value.
    for (std::size_t n = 1; n < items.size(); ++n) {
        const auto& [key, value] = items[n];
        if (key == "P_SIZE" || key == "POP_SIZE") {
            size = ScriptReader::toDouble(value);
        } else if (key == "TYPE") {
            type = ScriptReader::toInt(value);
        } else if (key == "VIRULENCE") {
            virulence = ScriptReader::toFloat(value);
        }
    }
    // The type counts from 1, so type - 1 is the gene number; it is cast to unsigned only after
    // type >= 1 has been checked.
    if (type < 1 || static_cast<unsigned>(type - 1) > PopulationGenome::MAX_GENE_NUMBER) {
        CommandItems::skip(ADD_PHAGE, "TYPE must give the virulence type, from 1 to " +
                                          std::to_string(PopulationGenome::MAX_GENE_NUMBER + 1));
        return;
    }
    // Written as a negation so that a NaN size is rejected as well.
    if (!(size >= 0.0)) {
        CommandItems::skip(ADD_PHAGE, "P_SIZE must not be negative");
        return;
    }

    std::ostringstream text;
    text << CommandItems::cellPrefix(at) << "Virus " << type;
    const std::vector<Gene> genes{
        Gene(static_cast<unsigned>(type - 1), virulence, GeneType::V, text.str())};
    // A smaller phage population is not added anywhere, but its event is still written below.
    if (size >= PolymorphPopulation::MIN_SIZE) {
        processor.getPopulationRegistry().addPhagePopulation(genes, size);
        processor.getLattice()
            .getCell(std::uint64_t(at[0]), std::uint64_t(at[1]), std::uint64_t(at[2]))
            .addPhagePopulation(genes, size);
    }
    text << " of size " << size << " added\n";
    if (processor.hasHistory()) processor.getHistory().addEvent(text.str(), processor.generation);
}

std::vector<PolymorphPopulation*> PhageOperations::infect(Environment& cell) {
    std::vector<PolymorphPopulation*> result;
    const std::size_t phages = cell.getPhages().size();
    if (phages == 0) return result;
    // Infected populations that this step creates are appended to the list;
    // only the hosts present at its start take part.
    const std::size_t hosts = cell.populationCount();
    const double volume = static_cast<double>(cell.getCellVolume());

    InfectionScratch& work = scratch();
    // The layout is host-major, index i * phages + j; -1 marks pairs that cannot infect, and the
    // second pass skips them.
    work.contacts.assign(hosts * phages, -1.0);
    work.hostContacts.assign(hosts, 0.0);
    work.phageContacts.assign(phages, 0.0);
    for (std::size_t j = 0; j < phages; ++j) {
        const PhagePolymorphPopulation& phage = *cell.getPhages()[j];
        for (std::size_t i = 0; i < hosts; ++i) {
            const PolymorphPopulation& host = cell.population(i);
            if (!host.canBeInfected(phage.getPhageGenes())) continue;
            // For example, a host of 1e10 and a phage of 1e9 in a volume of 1 give 1e19 * 2e-16 =
            // 2000 contacts.
            double contacts = (host.currentSize() * phage.currentSize() / volume) * CONTACT_RATE;
            // A cell without volume has no defined contact rate: no contact.
            if (!(contacts >= 0.0) || std::isinf(contacts)) contacts = 0.0;
            work.contacts[i * phages + j] = contacts;
            work.hostContacts[i] += contacts;
            work.phageContacts[j] += contacts;
        }
    }

    // The loop is phage-major. The sums come from the first pass, but the host size read here
    // already includes what earlier phages took from that host in this pass.
    for (std::size_t j = 0; j < phages; ++j) {
        for (std::size_t i = 0; i < hosts; ++i) {
            const double contacts = work.contacts[i * phages + j];
            if (contacts < 0.0) continue;
            PolymorphPopulation& host = cell.population(i);
            PhagePolymorphPopulation& phage = *cell.getPhages()[j];
            const double infected = limited(contacts, work.hostContacts[i], host.currentSize());
            const double phagesUsed = limited(contacts, work.phageContacts[j], phage.currentSize());
            PolymorphPopulation* created = nullptr;
            // Infected hosts below MIN_SIZE still leave the host below; they simply form no
            // population.
            if (infected >= PolymorphPopulation::MIN_SIZE) {
                created = cell.addInfectedPopulation(host.getGenomeConst(), infected, host,
                                                     phage.getPhageGenes(), phagesUsed);
            }
            // Each pair that passed `canBeInfected` adds one entry, in this loop's order.
            result.push_back(created);
            double remaining = host.currentSize() - infected;
            // A host left at MIN_SIZE or fewer dies out.
            if (remaining <= PolymorphPopulation::MIN_SIZE) remaining = 0.0;
            PopulationSizeChange::setSize(host, remaining);
            phage.setSize(phage.currentSize() - phagesUsed);
        }
    }

    // Index j and total size 0 are passed on, but the phage's grow only zeroes sizes of MIN_SIZE
    // or fewer.
    for (std::size_t j = 0; j < phages; ++j)
        cell.getPhages()[j]->grow(cell, static_cast<unsigned>(j), 0.0);
    return result;
}
