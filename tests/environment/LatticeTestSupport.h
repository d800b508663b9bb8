/*
 * Builds small lattices and populations for the environment tests. Run keeps a scoped working
 * folder and guarded settings, sets the population model and initialises the increaser and
 * synthesis registries. makeLattice puts a copy of one substrate set into every cell. Gene entries
 * become chromosomes, genome combines them into a PopulationGenome, and addPopulation adds one to
 * a cell and returns it. Each test that steps populations creates a Run first, so the model and
 * registries are set before anything is built.
 */
#pragma once

// Small lattices with populations for the environment tests.

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/PopulationContainer.h"
#include "environment/SubstratesSet.h"
#include "population/GeneType.h"
#include "population/Gene.h"
#include "population/PolymorphPopulation.h"
#include "population/PopulationDescription.h"
#include "population/PopulationGenome.h"
#include "strategies/IncreaserRegistry.h"
#include "strategies/SynthesisStrategyRegistry.h"

namespace latticetest {

/// A working folder without plug-ins, the strategy registries and saved
/// settings, for the lifetime of a test.
struct Run {
    testsupport::ScopedWorkDir dir;
    testsupport::SettingsGuard settings;
    // The members are constructed in declaration order before this body runs, so the folder and
    // the settings guard are in place before POP_MODEL_TYPE is changed.
    explicit Run(int model) {
        Settings::POP_MODEL_TYPE = model;
        IncreaserRegistry::initIncreaserRegistry();
        SynthesisStrategyRegistry::initSynthesisStrategyRegistry();
    }
};

/// A lattice whose every cell holds a copy of `substrates` with the given cell
/// volume (also the set's volume).
inline std::unique_ptr<Lattice3D> makeLattice(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz,
                                              int dimension, const std::vector<float>& ns,
                                              const std::vector<float>& ss, float volume = 1.0f) {
    auto lattice = std::make_unique<Lattice3D>(nx, ny, nz, dimension);
    // One set is built and handed to every makeCell call. Each cell also gets its coordinates
    // narrowed to unsigned and a vector of zeros, one per nonspecific substrate.
    SubstratesSet set(static_cast<int>(ns.size()), ns, static_cast<int>(ss.size()), ss, volume);
    for (std::uint64_t i = 0; i < nx; ++i)
        for (std::uint64_t j = 0; j < ny; ++j)
            for (std::uint64_t k = 0; k < nz; ++k)
                lattice->makeCell(i, j, k, std::make_unique<PopulationContainer>(), set,
                                  unsigned(i), unsigned(j), unsigned(k),
                                  std::vector<float>(ns.size(), 0.0f), volume);
    return lattice;
}

/// One gene per entry: {number, values, shares}.
struct Gene {
    unsigned number = 0;
    std::vector<float> values{1.0f};
    std::vector<float> shares{1.0f};
};

// Genes keep their input order, and each one is labelled "G" followed by its number; for example,
// number 3 becomes "G3".
inline PopulationGenome::Chromosome chromosome(const std::vector<Gene>& genes, unsigned type) {
    PopulationGenome::Chromosome result;
    for (const Gene& gene : genes) {
        std::vector<float> values = gene.values;
        std::vector<float> shares = gene.shares;
        std::string label = "G";
        label += std::to_string(gene.number);
        result.emplace_back(gene.number, values, shares, type, label);
    }
    return result;
}

inline PopulationGenome genome(const std::vector<Gene>& ns, const std::vector<Gene>& ss = {},
                               const std::vector<Gene>& chemotaxis = {},
                               const std::string& increaser = "SYMBIOTIC") {
    // Nonspecific, specific and chemotaxis genes get types N, S and CH, and the two slots between
    // them are left empty.
    return PopulationGenome(increaser, "", chromosome(ns, GeneType::N),
                            chromosome(ss, GeneType::S), {}, {},
                            chromosome(chemotaxis, GeneType::CH));
}

/// Adds a population to a cell and returns it.
inline PolymorphPopulation& addPopulation(Environment& cell, const PopulationGenome& genome,
                                          double size, float flowRate = 1.0f,
                                          float motility = 0.0f,
                                          const std::string& increaser = "SYMBIOTIC") {
    PopulationDescription description;
    description.flowRate = flowRate;
    description.motility = motility;
    description.increaserName = increaser;
    const SubstratesSet& set = cell.getSubstrates();
    cell.addNewPopulation(set.getNonspecificCount(), set.getSpecificCount(), genome, size,
                          description);
    // After adding, the population is looked up again by its genome's code rather than assumed to
    // be the last in the cell.
    return cell.population(static_cast<std::size_t>(cell.findPopulation(genome.getCode())));
}

}  // namespace latticetest
