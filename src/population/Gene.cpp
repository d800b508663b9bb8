/*
 * Implements a gene as a shared, copy-on-write form plus its own allele shares. Setters reach the
 * form or traits through ownForm and ownTraits, which clone only what other genes still hold.
 * assignAlleles is the one path that replaces a spectrum: the constructors, addAllele and merge
 * feed it the value and share lists that the allele arithmetic produces. Up to INSIDE shares sit
 * inside the object and more go to a heap block, so the live member of the union follows from the
 * form's value count and must change in step with it.
 */
#include "population/Gene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "population/AlleleArithmetic.h"
#include "population/GeneType.h"
#include "population/GeneticSpectrumVector.h"

boost::intrusive_ptr<const GeneTraits> Gene::traitsLabelled(std::string label) {
    auto made = boost::intrusive_ptr<GeneTraits>(new GeneTraits);
    made->label = std::move(label);
    return made;
}

GeneForm& Gene::ownForm() {
    // Copy on write: the copies of this gene keep the form they share.
    if (form->use_count() != 1) form = new GeneForm(*form);
    // The form is now held by this gene alone, so writing through the cast touches no copy.
    return const_cast<GeneForm&>(*form);
}

GeneTraits& Gene::ownTraits() {
    GeneForm& own = ownForm();
    // The form is made private first because it holds the traits pointer; a private form can still
    // point to traits other genes share.
    if (own.traits->use_count() != 1) own.traits = new GeneTraits(*own.traits);
    return const_cast<GeneTraits&>(*own.traits);
}

void Gene::shareTraits(const Gene& other) {
    // Equal pointers return early, so that a shared form is not cloned for nothing.
    if (form->traits != other.form->traits) ownForm().traits = other.form->traits;
}

void Gene::setType(unsigned value) {
    if (form->type != narrow(value)) ownForm().type = narrow(value);
}

Gene::Gene(unsigned number, unsigned type, boost::intrusive_ptr<const GeneTraits> traits) {
    auto made = boost::intrusive_ptr<GeneForm>(new GeneForm);
    made->traits = std::move(traits);
    made->values = {0.0f};
    made->number = narrow(number);
    made->type = narrow(type);
    form = std::move(made);
    // One allele, so its share lives inside the object.
    shares.inside[0] = 1.0f;
}

Gene::Gene(unsigned number, float value, unsigned type, const std::string& label)
    : Gene(number, type, traitsLabelled(GeneType::labelOf(type, label))) {
    // The form was made just now and is held only here, so the value is written in place.
    const_cast<GeneForm&>(*form).values[0] = value;
}

Gene::Gene(unsigned number, std::vector<float>& givenValues,
           std::vector<float>& givenConcentrations, unsigned type, const std::string& label)
    : Gene(number, type, traitsLabelled(GeneType::labelOf(type, label))) {
    // normalise mends the lists first, because assignAlleles takes shares as they are.
    alleles::normalise(givenValues, givenConcentrations, getLabel());
    assignAlleles(givenValues, givenConcentrations);
    givenValues.clear();
    givenConcentrations.clear();
}

Gene::Gene(unsigned number, std::vector<float>&& givenValues,
           std::vector<float>&& givenConcentrations, unsigned type, const std::string& label)
    : Gene(number, givenValues, givenConcentrations, type, label) {}

// The delegated constructor leaves the traits null until they are set below; nothing reads the
// label in between.
Gene::Gene(const GeneticSpectrumVector& view) : Gene(view.getNumber(), view.getType(), nullptr) {
    auto made = boost::intrusive_ptr<GeneTraits>(new GeneTraits);
    made->label = view.getLabel();
    made->minValue = view.getMinValue();
    made->maxValue = view.getMaxValue();
    made->resolution = view.getResolution();
    const_cast<GeneForm&>(*form).traits = std::move(made);
    assignAlleles(view.alleleValues(), view.alleleConcentrations());
}

Gene::Gene(const Gene& other) : form(other.form) {
    // n comes from the form just shared, so it equals the other gene's count; the heap block is
    // duplicated because each gene frees its own.
    const std::size_t n = allelesNumber();
    if (n > INSIDE) {
        shares.block = new float[n];
        std::copy_n(other.shares.block, n, shares.block);
    } else {
        shares = other.shares;
    }
}

Gene& Gene::operator=(const Gene& other) {
    // The temporary is built in full first, so a failing allocation leaves this gene as it was.
    if (&other != this) *this = Gene(other);
    return *this;
}

Gene& Gene::operator=(Gene&& other) noexcept {
    if (&other == this) return *this;
    // Frees this gene's own block before taking the other's; the other's form is null afterwards,
    // so its destructor frees nothing.
    releaseShares();
    form = std::move(other.form);
    shares = other.shares;
    other.shares.block = nullptr;
    return *this;
}

GeneticSpectrumVector Gene::spectrumVector() const {
    // Made with the type of an N gene so that the label, already prefixed for a
    // production gene, is taken as it is; the type is set after.
    const GeneTraits& traits = *form->traits;
    GeneticSpectrumVector view(form->number, 0.0f, GeneType::N, traits.label);
    view.setType(form->type);
    view.setMinValue(traits.minValue);
    view.setMaxValue(traits.maxValue);
    view.setResolution(traits.resolution);
    view.assignAlleles(getAlleleValues(), getAlleleConcentrations());
    return view;
}

void Gene::addAllele(float value, float concentration, bool /*flag*/) {
    // The arithmetic works on separate value and share lists.
    thread_local std::vector<float> values;
    thread_local std::vector<float> shares;
    // Copied into scratch vectors because alleles::add works on vectors, and assignAlleles must
    // not read storage it is rewriting.
    const std::span<const float> v = alleleValues();
    const std::span<const float> c = alleleConcentrations();
    values.assign(v.begin(), v.end());
    shares.assign(c.begin(), c.end());
    alleles::add(values, shares, value, concentration, getResolution(), getLabel());
    assignAlleles(values, shares);
}

void Gene::merge(const Gene& other, float ratio) {
    // The negated test refuses NaN as well as negative ratios.
    if (!(ratio >= 0.0f)) {
        std::cerr << "Warning! Gene " << getLabel() << ": merge ratio " << ratio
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
                   other.alleleConcentrations(), ratio, getResolution(), mergedValues,
                   mergedConcentrations);
    assignAlleles(mergedValues, mergedConcentrations);
}

// The from value plays no part: the mutation adds `to` with share `part` and renormalises.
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
    const std::span<const float> ownValues = alleleValues();
    const std::span<const float> ownShares = alleleConcentrations();
    // Bit for bit: a value written as -0 or a NaN of other bits is another
    // value here.
    const bool sameValues = newValues.size() == ownValues.size() &&
                            (newValues.empty() || std::memcmp(newValues.data(), ownValues.data(),
                                                              newValues.size_bytes()) == 0);
    const auto overlaps = [](std::span<const float> part, std::span<const float> own) {
        return !part.empty() && !own.empty() && part.data() < own.data() + own.size() &&
               part.data() + part.size() > own.data();
    };
    // Shares read from the gene's own storage could be freed or overwritten while they are copied.
    // Overlapping values matter only when they will be replaced, because equal values keep the
    // form.
    if (overlaps(newConcentrations, ownShares) || (overlaps(newValues, ownValues) && !sameValues)) {
        // The new alleles are read from this gene's own storage: go through a copy.
        const std::vector<float> values(newValues.begin(), newValues.end());
        const std::vector<float> shareList(newConcentrations.begin(), newConcentrations.end());
        assignAlleles(values, shareList);
        return;
    }
    const std::size_t n = newValues.size();
    const std::size_t old = ownValues.size();
    // Everything that may throw is made first: the gene changes only once
    // nothing can fail.
    std::unique_ptr<float[]> block;
    // A new block is made only when more than INSIDE shares are needed and the count changes; the
    // same count above INSIDE reuses the old block.
    if (n > INSIDE && n != old) block.reset(new float[n]);
    SmallFloats values;
    boost::intrusive_ptr<GeneForm> made;
    if (!sameValues) {
        // Copying the values may throw, so it happens before anything is freed.
        values = SmallFloats(newValues.begin(), newValues.end());
        // A form the gene's copies share stays theirs.
        if (form->use_count() != 1) {
            made = new GeneForm;
            made->traits = form->traits;
            made->number = form->number;
            made->type = form->type;
        }
    }

    // The old block goes when a new one replaces it or when the shares move inside. Example: 3
    // alleles to 2 frees it, and 3 to 3 keeps it.
    if (old > INSIDE && (block != nullptr || n <= INSIDE)) delete[] shares.block;
    if (!sameValues) {
        // The form must hold the new values before shareData is called below, since shareData
        // picks the inside array or the block by the form's value count.
        GeneForm& changed = made != nullptr ? *made : const_cast<GeneForm&>(*form);
        changed.values = std::move(values);
        if (made != nullptr) form = std::move(made);
    }
    if (block != nullptr) shares.block = block.release();
    float* target = shareData();
    const std::size_t given = std::min(n, newConcentrations.size());
    std::copy_n(newConcentrations.begin(), given, target);
    // Missing shares become 0: three values with two shares give a third share of 0.
    std::fill(target + given, target + n, 0.0f);
}
