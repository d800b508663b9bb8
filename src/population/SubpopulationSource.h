#pragma once

#include <vector>

#include "population/SubpopulationRecord.h"

/// Gives access to a population's model-1 subpopulation records. Kept apart
/// from the plug-in view so that the view's layout stays fixed; strategies
/// reach it with a cross-cast from the view.
class SubpopulationSource {
public:
    virtual const std::vector<SubpopulationRecord>& getSubpopulations() const = 0;

protected:
    ~SubpopulationSource() = default;
};
