#pragma once

#include <vector>

class Environment;
class PolymorphPopulation;

/// The biology of one cell in one generation, run for every observed cell
/// before the lattice exchanges anything: demand, shared feeding, removal of
/// what was consumed, production, growth and death, and phage infection.
class CellBiology {
public:
    /// The cell's generation, in this order: every population states its
    /// demand and the cell shares its substrates among them (`feed`); every
    /// population releases its production; in growth generations (see
    /// `isGrowthGeneration`) every population grows by its trophic strategy
    /// and the global count of growth rounds increases; then phages infect.
    /// Returns the populations that the infection created or changed, for
    /// the processor's registry.
    static std::vector<PolymorphPopulation*> iterateCell(Environment& cell, int generation,
                                                         unsigned antiviscosity);

    /// Shared feeding. Every population first states its demand
    /// (`PolymorphPopulation::demand`), which lasts only for this feeding.
    /// With s = cellVolume / demand on nonspecific substrate 0
    /// when that demand reaches the cell volume (else, and without
    /// nonspecific substrates, s = 1), every population is offered
    /// (s * 0.001 * request, in single precision) * 6.02e23 * concentration
    /// molecules of every substrate it requests (request >= 1e-10), specific
    /// substrates first, all offers computed from the concentrations before
    /// feeding. Where the populations together take more of a substrate than
    /// the cell holds, each take is scaled down in proportion to what is
    /// there (the substrate then ends at exactly 0); elsewhere takes stand as
    /// made. The consumed molecules are removed.
    static void feed(Environment& cell);

    /// Growth runs in generations g with (g - 1) divisible by
    /// `antiviscosity`, on unsigned 64-bit values: 1, 1 + a, 1 + 2a, ...
    /// An antiviscosity of 0 is taken as 1.
    static bool isGrowthGeneration(int generation, unsigned antiviscosity);

    /// Phage infection of the cell (see PhageOperations::infect); returns one
    /// entry per infecting pair (the created or changed population, or null).
    static std::vector<PolymorphPopulation*> infect(Environment& cell);
};
