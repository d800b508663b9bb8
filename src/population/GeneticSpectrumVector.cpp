#include "population/GeneticSpectrumVector.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "population/GeneType.h"

namespace {

std::string geneLabel(unsigned type, const std::string& label) {
    return type == GeneType::P ? "P" + label : label;
}

}  // namespace

GeneticSpectrumVector::GeneticSpectrumVector(unsigned number, float value, unsigned type,
                                             const std::string& label)
    : GeneticSpectrum(number, type, geneLabel(type, label)), values{value}, concentrations{1.0f} {}

GeneticSpectrumVector::GeneticSpectrumVector(unsigned number, std::vector<float>& givenValues,
                                             std::vector<float>& givenConcentrations,
                                             unsigned type, const std::string& label)
    : GeneticSpectrum(number, type, geneLabel(type, label)) {
    values.swap(givenValues);
    concentrations.swap(givenConcentrations);
    givenValues.clear();
    givenConcentrations.clear();
    if (values.empty()) {
        std::cerr << "Warning! Gene " << this->label << " has no allele values\n";
        concentrations.clear();
        return;
    }
    if (concentrations.empty()) {
        std::cerr << "Warning! Gene " << this->label
                  << ": no allele concentrations given, the alleles get equal shares\n";
        concentrations.assign(values.size(), 1.0f);
    } else if (concentrations.size() != values.size()) {
        std::cerr << "Warning! Gene " << this->label << ": " << values.size()
                  << " allele values but " << concentrations.size()
                  << " concentrations; missing shares are 0, extra ones are dropped\n";
        concentrations.resize(values.size(), 0.0f);
    }
    float sum = 0.0f;
    for (float c : concentrations) sum += c;
    if (sum != 0.0f) {
        for (float& c : concentrations) c /= sum;
    }
}

GeneticSpectrumVector::GeneticSpectrumVector(unsigned number, std::vector<float>&& givenValues,
                                             std::vector<float>&& givenConcentrations,
                                             unsigned type, const std::string& label)
    : GeneticSpectrumVector(number, givenValues, givenConcentrations, type, label) {}

void GeneticSpectrumVector::addAllele(float value, float concentration, bool /*flag*/) {
    // A negative or non-finite share would turn the renormalisation below into a
    // division by zero or give negative shares.
    if (!(concentration >= 0.0f) || std::isinf(concentration)) {
        std::cerr << "Warning! Allele share " << concentration << " for value " << value
                  << " of gene " << label
                  << " refused: a share must be a finite number not below 0 (nothing done)\n";
        return;
    }
    const float eps = resolution;
    if (values.empty() || value > values.back() + eps) {
        values.push_back(value);
        concentrations.push_back(concentration);
    } else if (values.front() - eps > value) {
        values.insert(values.begin(), value);
        concentrations.insert(concentrations.begin(), concentration);
    } else {
        for (std::size_t k = 0; k < values.size(); ++k) {
            const float a = values[k];
            if (a - eps <= value && value <= a + eps) {
                concentrations[k] += concentration;
                break;
            }
            if (a - eps > value) {
                values.insert(values.begin() + static_cast<std::ptrdiff_t>(k), value);
                concentrations.insert(concentrations.begin() + static_cast<std::ptrdiff_t>(k),
                                      concentration);
                break;
            }
        }
    }
    const float divisor = concentration + 1;
    for (float& c : concentrations) c /= divisor;
}

void GeneticSpectrumVector::merge(const GeneticSpectrum& otherSpectrum, float ratio) {
    const auto* other = dynamic_cast<const GeneticSpectrumVector*>(&otherSpectrum);
    if (other == nullptr) {
        std::cerr << "GeneticSpectrumVector::merge: gene " << label
                  << " can only merge an allele vector (nothing done)\n";
        return;
    }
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
    mergedValues.clear();
    mergedConcentrations.clear();
    const float eps = resolution;
    const float divisor = ratio + 1;
    const std::vector<float>& otherValues = other->values;
    const std::vector<float>& otherConcentrations = other->concentrations;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < values.size() && b < otherValues.size()) {
        if (std::fabs(values[a] - otherValues[b]) <= eps) {
            mergedValues.push_back(values[a]);
            mergedConcentrations.push_back((concentrations[a] + ratio * otherConcentrations[b]) /
                                           divisor);
            ++a;
            ++b;
        } else if (values[a] < otherValues[b]) {
            mergedValues.push_back(values[a]);
            mergedConcentrations.push_back(concentrations[a] / divisor);
            ++a;
        } else {
            mergedValues.push_back(otherValues[b]);
            mergedConcentrations.push_back(ratio * otherConcentrations[b] / divisor);
            ++b;
        }
    }
    for (; a < values.size(); ++a) {
        mergedValues.push_back(values[a]);
        mergedConcentrations.push_back(concentrations[a] / divisor);
    }
    for (; b < otherValues.size(); ++b) {
        mergedValues.push_back(otherValues[b]);
        mergedConcentrations.push_back(ratio * otherConcentrations[b] / divisor);
    }
    values.swap(mergedValues);
    concentrations.swap(mergedConcentrations);
}

void GeneticSpectrumVector::mutation(float /*from*/, float to, float part) {
    addAllele(to, part, true);
}

float GeneticSpectrumVector::greatestAllele() const {
    if (values.empty()) return 0.0f;
    float greatest = 0.0f;
    std::size_t position = 0;
    for (std::size_t k = 0; k < concentrations.size(); ++k) {
        if (concentrations[k] > greatest) {
            greatest = concentrations[k];
            position = k;
        }
    }
    return values[position];
}

unsigned GeneticSpectrumVector::allelesNumber() const {
    return static_cast<unsigned>(values.size());
}

float GeneticSpectrumVector::alleleValueAt(int mode, int index) const {
    if (values.empty()) return 0.0f;
    const int count = static_cast<int>(values.size());
    if (mode == 1) {
        if (index >= 1 && index < count) return values[static_cast<std::size_t>(count - index)];
        return values.front();
    }
    if (index < 0 || index >= count) return values.back();
    return values[static_cast<std::size_t>(index)];
}

float GeneticSpectrumVector::sampleAllele(float r) const {
    if (values.empty()) return 0.0f;
    float sum = 0.0f;
    for (std::size_t k = 0; k < values.size(); ++k) {
        sum += concentrations[k];
        if (sum >= r) return values[k];
    }
    return values.back();
}

void GeneticSpectrumVector::assignAlleles(const std::vector<float>& newValues,
                                          const std::vector<float>& newConcentrations) {
    values.assign(newValues.begin(), newValues.end());
    concentrations.assign(newConcentrations.begin(), newConcentrations.end());
}
