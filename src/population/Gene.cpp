#include "population/Gene.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "population/AlleleArithmetic.h"
#include "population/GeneType.h"
#include "population/GeneticSpectrumVector.h"

namespace {

std::string geneLabel(unsigned type, const std::string& label) {
    return type == GeneType::P ? "P" + label : label;
}

}  // namespace

Gene::Gene(unsigned number, float value, unsigned type, const std::string& label)
    : values{value}, concentrations{1.0f}, label(geneLabel(type, label)), number(number),
      type(type) {}

Gene::Gene(unsigned number, std::vector<float>& givenValues,
           std::vector<float>& givenConcentrations, unsigned type, const std::string& label)
    : label(geneLabel(type, label)), number(number), type(type) {
    alleles::normalise(givenValues, givenConcentrations, this->label);
    values.assign(givenValues.begin(), givenValues.end());
    concentrations.assign(givenConcentrations.begin(), givenConcentrations.end());
    givenValues.clear();
    givenConcentrations.clear();
}

Gene::Gene(unsigned number, std::vector<float>&& givenValues,
           std::vector<float>&& givenConcentrations, unsigned type, const std::string& label)
    : Gene(number, givenValues, givenConcentrations, type, label) {}

Gene::Gene(const GeneticSpectrumVector& spectrum)
    : values(spectrum.alleleValues().begin(), spectrum.alleleValues().end()),
      concentrations(spectrum.alleleConcentrations().begin(),
                     spectrum.alleleConcentrations().end()),
      label(spectrum.getLabel()),
      number(spectrum.getNumber()),
      type(spectrum.getType()),
      minValue(spectrum.getMinValue()),
      maxValue(spectrum.getMaxValue()),
      resolution(spectrum.getResolution()) {}

GeneticSpectrumVector Gene::spectrumVector() const {
    // Made with the type of an N gene so that the label, already prefixed for a
    // production gene, is taken as it is; the type is set after.
    GeneticSpectrumVector spectrum(number, 0.0f, GeneType::N, label);
    spectrum.setType(type);
    spectrum.setMinValue(minValue);
    spectrum.setMaxValue(maxValue);
    spectrum.setResolution(resolution);
    spectrum.assignAlleles(getAlleleValues(), getAlleleConcentrations());
    return spectrum;
}

void Gene::addAllele(float value, float concentration, bool /*flag*/) {
    alleles::add(values, concentrations, value, concentration, resolution, label);
}

void Gene::merge(const Gene& other, float ratio) {
    if (!(ratio >= 0.0f)) {
        std::cerr << "Warning! Gene " << label << ": merge ratio " << ratio
                  << " refused (nothing done)\n";
        return;
    }
    if (std::isinf(ratio)) {
        // This spectrum carries no weight: the other one is taken as it is.
        if (&other != this) assignAlleles(other.alleleValues(), other.alleleConcentrations());
        return;
    }
    // Scratch storage reused from merge to merge, so that merging allocates
    // nothing once it has grown.
    thread_local std::vector<float> mergedValues;
    thread_local std::vector<float> mergedConcentrations;
    alleles::merge(alleleValues(), alleleConcentrations(), other.alleleValues(),
                   other.alleleConcentrations(), ratio, resolution, mergedValues,
                   mergedConcentrations);
    assignAlleles(mergedValues, mergedConcentrations);
}

void Gene::mutation(float /*from*/, float to, float part) { addAllele(to, part, true); }

float Gene::greatestAllele() const {
    return alleles::greatest(alleleValues(), alleleConcentrations());
}

float Gene::alleleValueAt(int mode, int index) const {
    return alleles::valueAt(alleleValues(), mode, index);
}

float Gene::sampleAllele(float r) const {
    return alleles::sample(alleleValues(), alleleConcentrations(), r);
}

void Gene::assignAlleles(std::span<const float> newValues,
                         std::span<const float> newConcentrations) {
    values.assign(newValues.begin(), newValues.end());
    concentrations.assign(newConcentrations.begin(), newConcentrations.end());
}
