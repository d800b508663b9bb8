#pragma once

#include <vector>

#include "population/GeneticSpectrumVector.h"

/// The view of a population that synthesis strategies (also plug-ins) use.
/// The order of the virtual operations is a contract with compiled plug-ins:
/// never reorder them and never add one before the last.
class _PolymorphPopulation {
public:
    virtual ~_PolymorphPopulation() = default;
    /// Copy of the genome's production (P) genes.
    virtual std::vector<GeneticSpectrumVector> getProductionGenes() = 0;
    /// Molecules of each specific substrate held by the population.
    virtual std::vector<double>& getSpecificStock() = 0;
    /// Molecules of each nonspecific substrate held; entry 0 is the energy budget.
    virtual std::vector<double>& getNonspecificStock() = 0;
    virtual double getProductionCoefficient() = 0;
    /// Number of organisms.
    virtual double getSize() = 0;
    /// Sets (overwrites) the molecules of a specific substrate to release.
    virtual void setProduction(unsigned substrate, double amount) = 0;
};
