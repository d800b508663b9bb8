#pragma once

#include <memory>
#include <string>
#include <vector>

#include "population/PolymorphPopulation.h"

/// Host organisms carrying a phage: they keep the host's genome, coefficients
/// and strategy, grow like their host and, from time to time, burst and
/// release new phages into their cell. Held in the cell's ordinary list; their
/// code is the host's with the phage's v mask.
class InfectedPolymorphPopulation : public PolymorphPopulation {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// A new infected population of `size` organisms split off `host`: a copy
    /// of the host genome, the host's coefficients and relative growth, no
    /// previous size and a lysis fraction of 1.0 (0 when the host did not grow).
    InfectedPolymorphPopulation(const PopulationGenome& hostGenome, double size,
                                const PolymorphPopulation& host,
                                const std::vector<Gene>& phageGenes);
    /// Copy with a new size (the container copy).
    InfectedPolymorphPopulation(const InfectedPolymorphPopulation& original, double size);
    /// Copy of `original` with `size` organisms and fresh per-substrate vectors
    /// (the copy into another cell).
    InfectedPolymorphPopulation(const InfectedPolymorphPopulation& original, double size,
                                const PopulationGenome& genome);

    /// Grows as its host kind, then lets `lysisFraction` of the hosts burst
    /// (releasing phages into the cell) and draws whether the next generation
    /// starts a lysis.
    void grow(Environment& cell, unsigned index, double totalSize) override;
    /// Deprecated for infected populations: only writes a message.
    void appendSubpopulation(const std::vector<Gene>& phageGenes,
                             double size) override;
    /// Joins `size` newly infected hosts with their phages (`previousSize`
    /// phages used, lysis fraction given): genome and phage genes weighted by
    /// their own amounts, sizes and previous sizes added, lysis fractions
    /// averaged by previous size.
    void appendSubpopulation(const PopulationGenome& genome, double size,
                             const std::vector<Gene>& phageGenes,
                             double previousSize, float lysisFraction) override;
    /// "Infected:" with the N, S, P and I genes, the phage genes, then the CH genes.
    std::string toString() const override;
    bool canBeInfected(const std::vector<Gene>& phageGenes) const override;
    int typeId() const override { return INFECTED; }
    PopulationCode getCode() const override;
    std::unique_ptr<PolymorphPopulation> copyWithSize(double newSize) const override;
    std::unique_ptr<PolymorphPopulation> copyFromTemplate(double newSize) const override;
    void absorb(const PolymorphPopulation& other, double addedSize) override;

    const std::vector<Gene>& getPhageGenes() const { return phageGenes; }
    double getPreviousSize() const { return previousSize; }
    void setPreviousSize(double value) { previousSize = value; }
    float getLysisFraction() const { return lysisFraction; }
    void setLysisFraction(float value) { lysisFraction = value; }

private:
    std::vector<Gene> phageGenes;
    double previousSize = 0.0;
    float lysisFraction = 1.0f;
};
