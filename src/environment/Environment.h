#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "environment/PopulationContainer.h"
#include "environment/SubstratesSet.h"

class Gene;
class PopulationGenome;
class PolymorphPopulation;
class PhagePolymorphPopulation;
struct PopulationDescription;

/// One well-mixed cell of the lattice: its substrates, its populations and the
/// substrates held at a fixed concentration (buffers). The population
/// registry of the run is an Environment outside the lattice (empty substrate
/// set, coordinates 0).
///
/// A cell never holds two populations of one code: every way of adding a
/// population whose code is present joins the existing one instead.
class Environment {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// A cell outside the lattice with an empty container and substrate set.
    Environment();
    /// Copies the substrate set, keeps the container (an empty one when null),
    /// the coordinates, its own copy of the nonspecific inflows and the cell
    /// volume, and links the container and its populations to this cell.
    Environment(std::unique_ptr<PopulationContainer> populations, const SubstratesSet& substrates,
                unsigned i, unsigned j, unsigned k, const std::vector<float>& nonspecificInflow,
                float cellVolume);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    /// Holds substrate `index` at `value`: type "N" is nonspecific, any other
    /// text specific. An index outside the substrates, or a negative or
    /// non-finite value, is reported and ignored.
    void setBuffer(const std::string& type, int index, float value);
    void deleteBuffer(const std::string& type, int index);
    /// Sets every buffered concentration (specific ones first) to its value.
    void applyBuffers();

    /// Organisms of the ordinary populations minus phages.
    double totalPopulationSize() const;

    /// From a POPULATION block's description, with the run's substrate counts.
    /// A code already present is reported (nothing added, false).
    bool addNewPopulation(int nonspecificCount, int specificCount,
                          const PopulationGenome& genome, double size,
                          const PopulationDescription& description);
    /// From a genome and a source population whose coefficients and synthesis
    /// strategy the new one takes. True when a new population was added; false
    /// when the code was present and the existing population absorbed the
    /// organisms (or the genome was refused).
    bool addNewPopulation(const PopulationGenome& genome, double size,
                          const PolymorphPopulation& source);
    /// The same with the source given by its number in this cell.
    bool addNewPopulation(const PopulationGenome& genome, double size, unsigned sourceIndex);
    /// A copy of an existing population of any class with `size` organisms:
    /// ordinary and infected ones into the ordinary list, phages into the
    /// phage list. True when added; false when the code was present (the
    /// existing population joins the organisms) or the type is unknown.
    bool addNewPopulation(const PolymorphPopulation& population, double size);

    /// Adds phages to the phage list, joining those of the same code.
    PhagePolymorphPopulation* addPhagePopulation(const std::vector<Gene>& genes,
                                                 double size);
    /// Adds `infectedCount` hosts infected by phages of `phageGenes` (with
    /// `phageCount` phages used) to the ordinary list, joining the infected
    /// population of the same code. Returns the created or changed population.
    PolymorphPopulation* addInfectedPopulation(const PopulationGenome& hostGenome,
                                               double infectedCount,
                                               const PolymorphPopulation& host,
                                               const std::vector<Gene>& phageGenes,
                                               double phageCount);

    /// "Polymorph populations codes" and one line per ordinary population.
    void printPopulationCodes(std::ostream& out) const;

    // Populations.
    PopulationContainer& getContainer() { return populations; }
    const PopulationContainer& getContainer() const { return populations; }
    PopulationContainer::PopulationList getPopulations() const {
        return populations.getPopulations();
    }
    std::size_t populationCount() const { return populations.getPopulations().size(); }
    PolymorphPopulation& population(std::size_t position) const {
        return *populations.getPopulations()[position];
    }
    const std::vector<std::unique_ptr<PhagePolymorphPopulation>>& getPhages() const {
        return populations.getPhages();
    }
    /// True when every concentration of the cell and every size and stock of
    /// its populations and phages is finite.
    bool allFinite() const;

    /// Asks the processor to fetch what an exchange reading this cell will
    /// touch: with `distance` 4 the cell itself, 3 its lists of populations
    /// and codes, 2 the populations, 1 their genes (each level reads what the
    /// one before fetched).
    void prefetch(int distance) const;
    /// Number of the ordinary population of a code, or -1.
    int findPopulation(const PopulationCode& code) const {
        return populations.findPopulation(code);
    }

    // Substrates and cell data.
    SubstratesSet& getSubstrates() { return substrates; }
    const SubstratesSet& getSubstrates() const { return substrates; }
    const std::map<int, float>& getSpecificBuffers() const {
        return buffers ? buffers->specific : noBuffers();
    }
    const std::map<int, float>& getNonspecificBuffers() const {
        return buffers ? buffers->nonspecific : noBuffers();
    }
    const std::array<unsigned, 3>& getCoordinates() const { return coordinates; }
    /// The cell's nonspecific inflow concentrations (SET_NSSC overwrites them).
    SubstrateValues& getNonspecificInflow() { return nonspecificInflow; }
    const SubstrateValues& getNonspecificInflow() const { return nonspecificInflow; }
    float getCellVolume() const { return cellVolume; }

private:
    // A lattice holds its cells in one block: the fields are laid out so
    // that a cell takes 128 bytes (see the assertion after the class).
    /// Held inside the cell: a population is reached without one more hop.
    /// The cell's volume follows in the container's last bytes.
    [[no_unique_address]] PopulationContainer populations;
    float cellVolume = 0.0f;
    SubstratesSet substrates;
    /// Buffered concentrations by substrate index: made by the first buffer
    /// set in the cell, since most cells never have one.
    struct Buffers {
        std::map<int, float> specific;
        std::map<int, float> nonspecific;
    };
    std::unique_ptr<Buffers> buffers;
    static const std::map<int, float>& noBuffers();
    std::array<unsigned, 3> coordinates{0, 0, 0};
    SubstrateValues nonspecificInflow;
};

static_assert(sizeof(Environment) == 128);
