#pragma once

#include <algorithm>
#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "population/SmallFloats.h"

class GeneticSpectrumVector;

/// What a gene is apart from its alleles: its label and the range and
/// resolution of its allele values. A population copied into every cell of a
/// lattice keeps one of these per gene for all the copies.
struct GeneTraits : boost::intrusive_ref_counter<GeneTraits, boost::thread_safe_counter> {
    std::string label;
    float minValue = 0.05f;
    float maxValue = 100.0f;
    /// Two allele values closer than this are the same allele.
    float resolution = 0.01f;
};

/// What the copies of a gene have in common until one of them changes it:
/// its traits, number and type, and its allele values. Never changed once
/// shared: a gene that changes any of them takes a form of its own.
struct GeneForm : boost::intrusive_ref_counter<GeneForm, boost::thread_safe_counter> {
    boost::intrusive_ptr<const GeneTraits> traits;
    /// Ascending.
    SmallFloats values;
    std::uint16_t number = 0;
    std::uint16_t type = 0;
};

/// One gene of a genome: its number, type, traits (label, value range,
/// resolution) and allele spectrum (values in ascending order, the population
/// share of each). The number, type, traits and values sit in a form that the
/// copies of a gene share (a population copied into every cell of a lattice
/// keeps one per gene for all its copies); the gene itself holds its form and
/// its shares, those of up to two alleles inside the object, so that a
/// chromosome is one contiguous run of 16-byte genes. Its arithmetic is that
/// of the plug-in view's `GeneticSpectrumVector`, which `spectrumVector`
/// makes.
class Gene {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// One allele with share 1. A production gene's label gets the prefix "P".
    Gene(unsigned number, float value, unsigned type, const std::string& label);
    /// A whole spectrum; takes the vectors' contents (they are left empty) and
    /// divides the shares by their sum when it is not 0. Values are expected
    /// in ascending order. A share list of another length than the values' is
    /// mended with a warning: an empty one gives equal shares, a short one is
    /// filled with 0, a long one is cut.
    Gene(unsigned number, std::vector<float>& values, std::vector<float>& concentrations,
         unsigned type, const std::string& label);
    Gene(unsigned number, std::vector<float>&& values, std::vector<float>&& concentrations,
         unsigned type, const std::string& label);
    /// The same gene as a plug-in view's spectrum, bit for bit.
    explicit Gene(const GeneticSpectrumVector& spectrum);
    Gene(const Gene& other);
    Gene(Gene&& other) noexcept : form(std::move(other.form)), shares(other.shares) {
        other.shares.block = nullptr;
    }
    Gene& operator=(const Gene& other);
    Gene& operator=(Gene&& other) noexcept;
    ~Gene() { releaseShares(); }

    /// This gene as the plug-in view hands it out.
    GeneticSpectrumVector spectrumVector() const;

    /// Adds a share of an allele and renormalises (see `alleles::add`).
    void addAllele(float value, float concentration, bool flag);
    /// Merges another spectrum of the same gene; `ratio` is the weight of
    /// `other` relative to this spectrum (infinite: `other` is taken as it is).
    void merge(const Gene& other, float ratio);
    /// Mutation towards allele value `to` with share `part`.
    void mutation(float from, float to, float part);
    /// Value of the most concentrated allele.
    float greatestAllele() const;
    unsigned allelesNumber() const { return static_cast<unsigned>(form->values.size()); }
    /// Mode 1: the index-th greatest value (1 = greatest) for 1 <= index <
    /// count, else the smallest; any other mode: the value at 0-based position
    /// index, clamped to the last position.
    float alleleValueAt(int mode, int index) const;
    /// First value at which the running sum of shares reaches r.
    float sampleAllele(float r) const;

    std::span<const float> alleleValues() const {
        return {form->values.data(), form->values.size()};
    }
    std::span<const float> alleleConcentrations() const {
        return {shareData(), form->values.size()};
    }
    std::vector<float> getAlleleValues() const {
        const std::span<const float> v = alleleValues();
        return {v.begin(), v.end()};
    }
    std::vector<float> getAlleleConcentrations() const {
        const std::span<const float> c = alleleConcentrations();
        return {c.begin(), c.end()};
    }
    /// Overwrites one allele's share; the caller keeps the shares' sum.
    void setAlleleConcentration(std::size_t allele, float concentration) {
        shareData()[allele] = concentration;
    }
    /// Replaces the alleles as given (ascending values, one share each), without
    /// renormalising. Shares beyond the values' count are dropped, missing ones
    /// are 0. Values equal to the gene's own keep its form.
    void assignAlleles(std::span<const float> newValues, std::span<const float> newConcentrations);

    unsigned getNumber() const { return form->number; }
    unsigned getType() const { return form->type; }
    const std::string& getLabel() const { return form->traits->label; }
    float getMinValue() const { return form->traits->minValue; }
    float getMaxValue() const { return form->traits->maxValue; }
    float getResolution() const { return form->traits->resolution; }
    /// The traits, shared with the gene's copies.
    const boost::intrusive_ptr<const GeneTraits>& sharedTraits() const { return form->traits; }
    /// The form, shared with the gene's copies.
    const GeneForm* sharedForm() const { return form.get(); }
    /// Takes the other gene's label, range and resolution, sharing them.
    void shareTraits(const Gene& other);
    /// A setter gives this gene traits of its own; its copies keep theirs.
    void setLabel(const std::string& value) { ownTraits().label = value; }
    void setType(unsigned value);
    void setMinValue(float value) { ownTraits().minValue = value; }
    void setMaxValue(float value) { ownTraits().maxValue = value; }
    void setResolution(float value) { ownTraits().resolution = value; }

private:
    /// Shares of up to this many alleles are held inside the gene.
    static constexpr std::size_t INSIDE = 2;

    /// A gene of one allele of value 0 and share 1, with the given form's
    /// number, type and traits.
    Gene(unsigned number, unsigned type, boost::intrusive_ptr<const GeneTraits> traits);

    /// New traits with the given label and the default range and resolution.
    static boost::intrusive_ptr<const GeneTraits> traitsLabelled(std::string label);
    /// This gene's form, made its own first if its copies share it.
    GeneForm& ownForm();
    GeneTraits& ownTraits();

    float* shareData() { return allelesNumber() > INSIDE ? shares.block : shares.inside; }
    const float* shareData() const {
        return allelesNumber() > INSIDE ? shares.block : shares.inside;
    }
    void releaseShares() noexcept {
        if (form && allelesNumber() > INSIDE) delete[] shares.block;
    }

    /// Numbers and types beyond 16 bits are out of every range a genome
    /// admits; they are held as the largest 16-bit value, out of range too.
    static std::uint16_t narrow(unsigned value) {
        return static_cast<std::uint16_t>(std::min(value, 0xFFFFu));
    }

    boost::intrusive_ptr<const GeneForm> form;
    /// The shares, as many as the form has values.
    union Shares {
        float inside[INSIDE];
        float* block;
    } shares{};
};

// Every population of a lattice holds its genes: they are kept small.
static_assert(sizeof(Gene) == 16);
