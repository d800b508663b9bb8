#pragma once

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>
#include <string>

#include "strategies/IncreaserRegistry.h"

/// What a population shares with every copy made of it: the coefficients and
/// strategy names of its POPULATION block. A population copied into every
/// cell of a lattice keeps one of these for all the copies; a change to one
/// copy (`PolymorphPopulation::ownTraits`) leaves the others theirs.
struct PopulationTraits
    : boost::intrusive_ref_counter<PopulationTraits, boost::thread_safe_counter> {
    /// K_DEATH as stored (already multiplied by the number of cells).
    float deathRate = 0.0f;
    /// K_FLOW: share of the organisms that flow and disperse.
    float flowRate = 1.0f;
    double motility = 0.0;
    double productionCoefficient = 0.0;
    double nonspecificCapacity = 0.0;
    double specificCapacity = 0.0;
    /// Trophic strategy name; empty stands for "SYMBIOTIC".
    std::string increaserName;
    /// Synthesis strategy name as declared.
    std::string synthesisName;
    /// The shared built-in strategy `increaserName` names, which the
    /// populations grow by unless one has an object of its own; null for a
    /// strategy that each population makes for itself, and for an unknown
    /// name. Set by `findSharedIncreaser`.
    Increaser* sharedIncreaser = nullptr;

    /// Sets `sharedIncreaser` from `increaserName`.
    void findSharedIncreaser() {
        sharedIncreaser =
            IncreaserRegistry::sharedFor(increaserName.empty() ? "SYMBIOTIC" : increaserName);
    }
};
