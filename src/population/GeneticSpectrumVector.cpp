/*
 * Keeps a gene's alleles as two parallel vectors of ascending values and their shares, and leaves
 * the arithmetic to the alleles helpers. Construction normalises the shares. Adding and mutation
 * go through alleles::add with the spectrum's resolution. Merging accepts only another vector
 * spectrum and builds its result in scratch buffers that are then swapped in.
 */
#include "population/GeneticSpectrumVector.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "population/AlleleArithmetic.h"
#include "population/GeneType.h"

GeneticSpectrumVector::GeneticSpectrumVector(unsigned number, float value, unsigned type,
                                             const std::string& label)
    : GeneticSpectrum(number, type, GeneType::labelOf(type, label)),
      values{value},
      concentrations{1.0f} {}

GeneticSpectrumVector::GeneticSpectrumVector(unsigned number, std::vector<float>& givenValues,
                                             std::vector<float>& givenConcentrations,
                                             unsigned type, const std::string& label)
    : GeneticSpectrum(number, type, GeneType::labelOf(type, label)) {
    // Swapping takes the caller's buffers over without copying, and the clears leave the caller's
    // vectors empty either way.
    values.swap(givenValues);
    concentrations.swap(givenConcentrations);
    givenValues.clear();
    givenConcentrations.clear();
    // Uses this->label because the parameter shadows the member, and only the member holds the
    // label chosen by GeneType::labelOf.
    alleles::normalise(values, concentrations, this->label);
}

GeneticSpectrumVector::GeneticSpectrumVector(unsigned number, std::vector<float>&& givenValues,
                                             std::vector<float>&& givenConcentrations,
                                             unsigned type, const std::string& label)
    : GeneticSpectrumVector(number, givenValues, givenConcentrations, type, label) {}

void GeneticSpectrumVector::addAllele(float value, float concentration, bool /*flag*/) {
    alleles::add(values, concentrations, value, concentration, resolution, label);
}

void GeneticSpectrumVector::merge(const GeneticSpectrum& otherSpectrum, float ratio) {
    const auto* other = dynamic_cast<const GeneticSpectrumVector*>(&otherSpectrum);
    if (other == nullptr) {
        std::cerr << "GeneticSpectrumVector::merge: gene " << label
                  << " can only merge an allele vector (nothing done)\n";
        return;
    }
    // The negated comparison refuses NaN, for which every comparison is false, along with negative
    // ratios; a ratio of 0 passes.
    if (!(ratio >= 0.0f)) {
        std::cerr << "Warning! Gene " << label << ": merge ratio " << ratio
                  << " refused (nothing done)\n";
        return;
    }
    if (std::isinf(ratio)) {
        // This spectrum carries no weight: the other one is taken as it is.
        if (other != this) assignAlleles(other->values, other->concentrations);
        return;
    }
    // Scratch storage swapped with the members, so that repeated merges reuse
    // the same buffers instead of allocating.
    thread_local std::vector<float> mergedValues;
    thread_local std::vector<float> mergedConcentrations;
    alleles::merge(values, concentrations, other->values, other->concentrations, ratio,
                   resolution, mergedValues, mergedConcentrations);
    // After the swap the scratch vectors hold this spectrum's previous alleles and their capacity,
    // ready for the next merge on the same thread.
    values.swap(mergedValues);
    concentrations.swap(mergedConcentrations);
}

// The origin allele is ignored: a mutation only adds the target value with share part through
// addAllele, which renormalises the other shares.
void GeneticSpectrumVector::mutation(float /*from*/, float to, float part) {
    addAllele(to, part, true);
}

float GeneticSpectrumVector::greatestAllele() const {
    return alleles::greatest(values, concentrations);
}

unsigned GeneticSpectrumVector::allelesNumber() const {
    return static_cast<unsigned>(values.size());
}

float GeneticSpectrumVector::alleleValueAt(int mode, int index) const {
    return alleles::valueAt(values, mode, index);
}

float GeneticSpectrumVector::sampleAllele(float r) const {
    return alleles::sample(values, concentrations, r);
}

// assign reuses the existing capacity; nothing here checks that the lengths match or that the
// values are sorted.
void GeneticSpectrumVector::assignAlleles(const std::vector<float>& newValues,
                                          const std::vector<float>& newConcentrations) {
    values.assign(newValues.begin(), newValues.end());
    concentrations.assign(newConcentrations.begin(), newConcentrations.end());
}
