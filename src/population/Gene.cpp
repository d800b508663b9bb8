#include "population/Gene.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "population/AlleleArithmetic.h"
#include "population/GeneType.h"
#include "population/GeneticSpectrumVector.h"

boost::intrusive_ptr<const GeneTraits> Gene::traitsLabelled(std::string label) {
    auto made = boost::intrusive_ptr<GeneTraits>(new GeneTraits);
    made->label = std::move(label);
    return made;
}

GeneTraits& Gene::ownTraits() {
    // Copy on write: the copies of this gene keep the traits they share.
    if (traits->use_count() == 1) return const_cast<GeneTraits&>(*traits);
    auto own = boost::intrusive_ptr<GeneTraits>(new GeneTraits(*traits));
    traits = own;
    return *own;
}

Gene::Gene(unsigned number, float value, unsigned type, const std::string& label)
    : traits(traitsLabelled(GeneType::labelOf(type, label))),
      spectrum{value, 1.0f},
      number(narrow(number)),
      type(narrow(type)) {}

Gene::Gene(unsigned number, std::vector<float>& givenValues,
           std::vector<float>& givenConcentrations, unsigned type, const std::string& label)
    : traits(traitsLabelled(GeneType::labelOf(type, label))),
      number(narrow(number)),
      type(narrow(type)) {
    alleles::normalise(givenValues, givenConcentrations, traits->label);
    assignAlleles(givenValues, givenConcentrations);
    givenValues.clear();
    givenConcentrations.clear();
}

Gene::Gene(unsigned number, std::vector<float>&& givenValues,
           std::vector<float>&& givenConcentrations, unsigned type, const std::string& label)
    : Gene(number, givenValues, givenConcentrations, type, label) {}

Gene::Gene(const GeneticSpectrumVector& view)
    : number(narrow(view.getNumber())), type(narrow(view.getType())) {
    auto made = boost::intrusive_ptr<GeneTraits>(new GeneTraits);
    made->label = view.getLabel();
    made->minValue = view.getMinValue();
    made->maxValue = view.getMaxValue();
    made->resolution = view.getResolution();
    traits = std::move(made);
    assignAlleles(view.alleleValues(), view.alleleConcentrations());
}

GeneticSpectrumVector Gene::spectrumVector() const {
    // Made with the type of an N gene so that the label, already prefixed for a
    // production gene, is taken as it is; the type is set after.
    GeneticSpectrumVector view(number, 0.0f, GeneType::N, traits->label);
    view.setType(type);
    view.setMinValue(traits->minValue);
    view.setMaxValue(traits->maxValue);
    view.setResolution(traits->resolution);
    view.assignAlleles(getAlleleValues(), getAlleleConcentrations());
    return view;
}

void Gene::addAllele(float value, float concentration, bool /*flag*/) {
    // The arithmetic works on separate value and share lists.
    thread_local std::vector<float> values;
    thread_local std::vector<float> shares;
    const std::span<const float> v = alleleValues();
    const std::span<const float> c = alleleConcentrations();
    values.assign(v.begin(), v.end());
    shares.assign(c.begin(), c.end());
    alleles::add(values, shares, value, concentration, traits->resolution, traits->label);
    assignAlleles(values, shares);
}

void Gene::merge(const Gene& other, float ratio) {
    if (!(ratio >= 0.0f)) {
        std::cerr << "Warning! Gene " << traits->label << ": merge ratio " << ratio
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
                   other.alleleConcentrations(), ratio, traits->resolution, mergedValues,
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
    const float* begin = spectrum.data();
    const float* end = begin + spectrum.size();
    const auto inside = [begin, end](std::span<const float> part) {
        return !part.empty() && part.data() < end && part.data() + part.size() > begin;
    };
    if (inside(newValues) || inside(newConcentrations)) {
        // The new alleles are read from this gene's own storage: go through a copy.
        const std::vector<float> values(newValues.begin(), newValues.end());
        const std::vector<float> shares(newConcentrations.begin(), newConcentrations.end());
        assignAlleles(values, shares);
        return;
    }
    const std::size_t n = newValues.size();
    const std::size_t shares = std::min(n, newConcentrations.size());
    spectrum.resize(2 * n);
    std::copy(newValues.begin(), newValues.end(), spectrum.begin());
    std::copy_n(newConcentrations.begin(), shares, spectrum.begin() + static_cast<std::ptrdiff_t>(n));
    std::fill(spectrum.begin() + static_cast<std::ptrdiff_t>(n + shares), spectrum.end(), 0.0f);
}
