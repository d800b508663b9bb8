#pragma once

#include <map>
#include <string>
#include <vector>

#include "population/Gene.h"
#include "population/GeneType.h"
#include "population/GeneticSpectrumVector.h"
#include "population/SubpopulationSource.h"
#include "population/_PolymorphPopulation.h"

namespace testsupport {

/// A population as synthesis strategies see it: P genes, size, CPROD, and the
/// production amounts set on it.
class FakePopulation : public _PolymorphPopulation {
public:
    FakePopulation(double size, double productionCoefficient)
        : size_(size), coefficient_(productionCoefficient) {}

    /// Adds a P gene for `substrate` with the given allele spectrum.
    void addProductionGene(unsigned substrate, std::vector<float> values,
                           std::vector<float> concentrations) {
        genes_.emplace_back(substrate, values, concentrations, GeneType::P, std::string("S"));
    }

    std::vector<GeneticSpectrumVector> getProductionGenes() override { return genes_; }
    std::vector<double>& getSpecificStock() override { return specificStock_; }
    std::vector<double>& getNonspecificStock() override { return nonspecificStock_; }
    double getProductionCoefficient() override { return coefficient_; }
    double getSize() override { return size_; }
    void setProduction(unsigned substrate, double amount) override {
        production[substrate] = amount;
    }

    /// Amount set per substrate; substrates never set are absent.
    std::map<unsigned, double> production;

protected:
    double size_;
    double coefficient_;
    std::vector<GeneticSpectrumVector> genes_;
    std::vector<double> specificStock_;
    std::vector<double> nonspecificStock_;
};

/// A population that also keeps model-1 subpopulation records.
class FakeRecordPopulation : public FakePopulation, public SubpopulationSource {
public:
    using FakePopulation::FakePopulation;

    /// Adds a record with the given size and P-gene values (other chromosomes empty).
    void addRecord(double size, std::vector<float> productionValues) {
        SubpopulationRecord record;
        record.size = size;
        record.values.assign(GeneType::P, productionValues);
        records_.push_back(record);
    }

    const SubpopulationRecords& getSubpopulations() const override { return records_; }
    std::span<const Gene> productionGenes() const override {
        ownGenes_.clear();
        for (const GeneticSpectrumVector& gene : genes_) ownGenes_.emplace_back(gene);
        return ownGenes_;
    }

private:
    SubpopulationRecords records_;
    /// The P genes in the program's own form.
    mutable std::vector<Gene> ownGenes_;
};

}  // namespace testsupport
