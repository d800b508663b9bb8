#pragma once

#include <cstddef>
#include <vector>

class MonoPopBuffer;
class PolymorphPopulation;
class SpectraBuffer;

/// The apply side of a lattice step for one population: its new size from
/// the organisms that left and arrived, with the arrivals' alleles joined to
/// the population. Keeps its working vectors across calls.
class PopulationUpdate {
public:
    /// Model 2. The new size is N - L + the sizes of the arriving spectra. If
    /// it exceeds 10.0, every gene's allele x gets the share
    /// (q(x) N - q(x) L + sum of q_in(x) n_in) / N', where alleles met only in
    /// arriving spectra join the gene. For the chemotaxis threshold gene the
    /// organisms moved by chemotaxis are taken from their own allele instead
    /// of from every allele in proportion. Returns the new size.
    double applySpectra(PolymorphPopulation& population, const SpectraBuffer& buffer,
                        std::size_t p);
    /// Model 1. Every outgoing subpopulation leaves the first record of equal
    /// alleles and the total; every incoming one joins the records and the
    /// total. Returns the new size.
    double applySubpopulations(PolymorphPopulation& population, const MonoPopBuffer& buffer,
                               std::size_t p);

private:
    std::vector<float> values;
    std::vector<float> shares;
    std::vector<float> arriving;
    std::vector<double> counts;
};
