#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "population/GeneticSpectrum.h"

/// Allele spectrum held as two parallel vectors: values in ascending order and
/// the concentration (population share) of each.
class GeneticSpectrumVector : public GeneticSpectrum {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// One allele with concentration 1.
    GeneticSpectrumVector(unsigned number, float value, unsigned type, const std::string& label);
    /// A whole spectrum; takes the vectors over (they are left empty) and
    /// divides the concentrations by their sum when it is not 0. Values are
    /// expected in ascending order. A concentration list of another length
    /// than the values' is mended with a warning: an empty one gives equal
    /// shares, a short one is filled with 0, a long one is cut.
    GeneticSpectrumVector(unsigned number, std::vector<float>& values,
                          std::vector<float>& concentrations, unsigned type,
                          const std::string& label);
    /// The same from temporaries.
    GeneticSpectrumVector(unsigned number, std::vector<float>&& values,
                          std::vector<float>&& concentrations, unsigned type,
                          const std::string& label);

    void addAllele(float value, float concentration, bool flag) override;
    void merge(const GeneticSpectrum& other, float ratio) override;
    void mutation(float from, float to, float part) override;
    float greatestAllele() const override;
    virtual unsigned allelesNumber() const;

    std::vector<float> getAlleleValues() const { return values; }
    std::vector<float> getAlleleConcentrations() const { return concentrations; }
    const std::vector<float>& alleleValues() const { return values; }
    const std::vector<float>& alleleConcentrations() const { return concentrations; }
    unsigned getNumber() const { return number; }
    /// Mode 1: the index-th greatest value (1 = greatest) for 1 <= index <
    /// count, else the smallest; any other mode: the value at 0-based
    /// position index, clamped to the last position.
    float alleleValueAt(int mode, int index) const;
    /// First value at which the running sum of concentrations reaches r.
    float sampleAllele(float r) const;

    /// Overwrites one allele's share; the caller keeps the shares' sum.
    void setAlleleConcentration(std::size_t allele, float concentration) {
        concentrations[allele] = concentration;
    }
    /// Replaces the alleles as given (ascending values, one share each), without
    /// renormalising; reuses the vectors' storage.
    void assignAlleles(const std::vector<float>& newValues,
                       const std::vector<float>& newConcentrations);

protected:
    std::vector<float> values;
    std::vector<float> concentrations;
};
