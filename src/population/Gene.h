#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

class GeneticSpectrumVector;

/// One gene of a genome: its number, type, label and allele spectrum (values
/// in ascending order, the population share of each). The few alleles a gene
/// usually has are held inside the object, so that a chromosome is one
/// contiguous run of genes and their spectra. Its arithmetic is that of the
/// plug-in view's `GeneticSpectrumVector`, which `spectrumVector` makes.
class Gene {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// Allele values or shares; two fit inside the gene.
    using Alleles = boost::container::small_vector<float, 2>;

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
    unsigned allelesNumber() const { return static_cast<unsigned>(values.size()); }
    /// Mode 1: the index-th greatest value (1 = greatest) for 1 <= index <
    /// count, else the smallest; any other mode: the value at 0-based position
    /// index, clamped to the last position.
    float alleleValueAt(int mode, int index) const;
    /// First value at which the running sum of shares reaches r.
    float sampleAllele(float r) const;

    std::span<const float> alleleValues() const { return {values.data(), values.size()}; }
    std::span<const float> alleleConcentrations() const {
        return {concentrations.data(), concentrations.size()};
    }
    std::vector<float> getAlleleValues() const { return {values.begin(), values.end()}; }
    std::vector<float> getAlleleConcentrations() const {
        return {concentrations.begin(), concentrations.end()};
    }
    /// Overwrites one allele's share; the caller keeps the shares' sum.
    void setAlleleConcentration(std::size_t allele, float concentration) {
        concentrations[allele] = concentration;
    }
    /// Replaces the alleles as given (ascending values, one share each), without
    /// renormalising.
    void assignAlleles(std::span<const float> newValues, std::span<const float> newConcentrations);

    unsigned getNumber() const { return number; }
    unsigned getType() const { return type; }
    const std::string& getLabel() const { return label; }
    float getMinValue() const { return minValue; }
    float getMaxValue() const { return maxValue; }
    float getResolution() const { return resolution; }
    void setLabel(const std::string& value) { label = value; }
    void setType(unsigned value) { type = value; }
    void setMinValue(float value) { minValue = value; }
    void setMaxValue(float value) { maxValue = value; }
    void setResolution(float value) { resolution = value; }

private:
    Alleles values;
    Alleles concentrations;
    std::string label;
    unsigned number;
    unsigned type;
    float minValue = 0.05f;
    float maxValue = 100.0f;
    /// Two allele values closer than this are the same allele.
    float resolution = 0.01f;
};
