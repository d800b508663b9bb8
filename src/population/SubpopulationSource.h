#pragma once

#include <span>
#include <vector>

#include "population/SubpopulationRecord.h"

class Gene;

/// Gives access to a population's model-1 subpopulation records and, without
/// a copy, to its production genes, for a population view other than the
/// program's own populations (which offer both directly). Kept apart from the
/// plug-in view so that the view's layout stays fixed; the built-in strategy
/// reaches it with a cross-cast from the view.
class SubpopulationSource {
public:
    virtual const SubpopulationRecords& getSubpopulations() const = 0;
    virtual std::span<const Gene> productionGenes() const = 0;

protected:
    ~SubpopulationSource() = default;
};
