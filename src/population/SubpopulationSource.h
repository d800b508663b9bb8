#pragma once

#include <span>
#include <vector>

#include "population/SubpopulationRecord.h"

class Gene;

/// Gives access to a population's model-1 subpopulation records and, without
/// a copy, to its production genes. Kept apart from the plug-in view so that
/// the view's layout stays fixed; built-in strategies reach it with a
/// cross-cast from the view.
class SubpopulationSource {
public:
    virtual const SubpopulationRecords& getSubpopulations() const = 0;
    virtual std::span<const Gene> productionGenes() const = 0;

protected:
    ~SubpopulationSource() = default;
};
