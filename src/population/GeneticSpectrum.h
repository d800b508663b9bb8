#pragma once

#include <string>

/// One gene's spectrum of alleles: allele values with the share of the
/// population carrying each. The order of the virtual operations is part of
/// the interface that compiled plug-ins see; never reorder it.
class GeneticSpectrum {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    GeneticSpectrum(unsigned number, unsigned type, std::string label);
    GeneticSpectrum(const GeneticSpectrum&) = default;
    GeneticSpectrum& operator=(const GeneticSpectrum&) = default;

    /// Adds a share of an allele and renormalises so that the shares keep
    /// their sum. The flag has no effect in the vector implementation.
    virtual void addAllele(float value, float concentration, bool flag) = 0;
    /// Merges another spectrum of the same gene; `ratio` is the weight of
    /// `other` relative to this spectrum.
    virtual void merge(const GeneticSpectrum& other, float ratio) = 0;
    /// Mutation towards allele value `to` with share `part`.
    virtual void mutation(float from, float to, float part) = 0;
    virtual ~GeneticSpectrum() = default;
    virtual void setMinValue(float value);
    virtual void setMaxValue(float value);
    virtual void setResolution(float value);
    virtual void setLabel(const std::string& value);
    virtual void setType(unsigned value);
    virtual float getMinValue() const;
    virtual float getMaxValue() const;
    /// Value of the most concentrated allele.
    virtual float greatestAllele() const = 0;
    virtual float getResolution() const;
    virtual std::string getLabel() const;
    virtual unsigned getType() const;

protected:
    std::string label;
    unsigned type;
    float minValue = 0.05f;
    float maxValue = 100.0f;
    /// Two allele values closer than this are the same allele.
    float resolution = 0.01f;
    /// 0-based gene number.
    unsigned number;
};
