#pragma once

#include <string>

/// The coefficients of a POPULATION block as they reach a new population. They
/// arrive in single precision; the population widens the three substrate
/// coefficients and the motility to double.
struct PopulationDescription {
    /// Rate of active (chemotactic) movement, in [0, 1].
    float motility = 0.0f;
    /// K_DEATH as stored (already multiplied by the number of cells).
    float deathRate = 0.0f;
    /// K_FLOW: share of the organisms that flow and disperse, in [0, 1].
    float flowRate = 1.0f;
    /// Trophic strategy name; empty stands for "SYMBIOTIC".
    std::string increaserName;
    /// Synthesis strategy name as declared (empty for "SIMPLE"); the strategy
    /// itself is made from the genome's synthesis index.
    std::string synthesisName;
    /// CPROD: production per organism and unit of allele value.
    float productionCoefficient = 1.0e7f;
    /// CCONS_NSP: molecules of each nonspecific substrate an organism can hold.
    float nonspecificCapacity = 5.0e7f;
    /// CCONS_SP: molecules of each specific substrate an organism can hold.
    float specificCapacity = 5.0e5f;
};
