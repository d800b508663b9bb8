#pragma once

#include <memory>
#include <string>
#include <vector>

#include "population/PolymorphPopulation.h"

/// Free phages of one kind in a cell: an empty genome and the virulence (V)
/// genes. They neither feed nor grow and vanish at 10 or fewer. Held in the
/// cell's phage list; their code has only the v mask set.
class PhagePolymorphPopulation : public PolymorphPopulation {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// Trophic strategy name of phages; no strategy of that name is made.
    static const char* const INCREASER_NAME;

    /// Phages hold no substrate: their per-substrate vectors are empty.
    PhagePolymorphPopulation(const std::vector<Gene>& phageGenes, double size);
    PhagePolymorphPopulation(const PhagePolymorphPopulation& original, double size);

    /// The code of phages with these genes: v = the sum of 2^number.
    static PopulationCode phageCode(const std::vector<Gene>& phageGenes);

    void demand(std::span<float>, std::span<float>) override {}
    double consumeSpecific(int, double) override { return 0.0; }
    double consumeNonspecific(int, double) override { return 0.0; }
    void produce(SubstratesSet&) override {}
    /// Keeps the size above 10 phages, else 0.
    void grow(Environment& cell, unsigned index, double totalSize) override;
    /// Joins `size` phages: genes weighted by the two amounts, sizes added.
    void appendSubpopulation(const std::vector<Gene>& phageGenes,
                             double size) override;
    void appendSubpopulation(const PopulationGenome& genome, double size,
                             const std::vector<Gene>& phageGenes,
                             double previousSize, float lysisFraction) override;
    /// "Phage:" followed by the phage genes.
    std::string toString() const override;
    bool canBeInfected(const std::vector<Gene>&) const override { return false; }
    void synthesize() override {}
    void afterGrowth() override {}
    int typeId() const override { return PHAGE; }
    PopulationCode getCode() const override { return phageCode(phageGenes); }
    std::unique_ptr<PolymorphPopulation> copyWithSize(double newSize) const override;
    std::unique_ptr<PolymorphPopulation> copyFromTemplate(double newSize) const override;
    void absorb(const PolymorphPopulation& other, double addedSize) override;

    const std::vector<Gene>& getPhageGenes() const { return phageGenes; }

private:
    std::vector<Gene> phageGenes;
};
