#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "strategies/Increaser.h"

/// One phase of the two-dimensional fitness landscape: a cone (the peak) and
/// a funnel (the valley), of which the higher counts, inside a circular zone;
/// every point outside the zone has `outsideFitness`. Fields in file order.
struct LandscapePhase {
    /// growthRounds value at which the phase begins.
    std::int64_t phaseStart = 0;
    float peakHeight = 0.0f;
    /// Fall of the cone per unit of distance from the peak.
    float peakSlope = 0.0f;
    float peakX = 0.0f;
    float peakY = 0.0f;
    /// Rise of the funnel per unit of distance from the valley (0 there).
    float valleySlope = 0.0f;
    float valleyX = 0.0f;
    float valleyY = 0.0f;
    float outsideFitness = 0.0f;
    /// How much smaller the zone's radius is than half the range.
    float zoneMargin = 0.0f;
};

/// Growth on a fitness landscape: an allele's first two S-gene values are its
/// position, and the landscape's fitness there weighs the nonspecific supply.
/// The landscape is read on the first call from the files
/// fitnessConstructor<n>.txt and distrParameters<n>.txt, n being the number
/// of the population being grown within its cell; the strategy writes a map
/// of the landscape at the start of every phase and marks the first
/// generation in which an allele reached the centre (peak) or a high-fitness
/// point inside the zone.
/// A range that would give a map of more than 2001 x 2001 points writes no
/// map; that is reported once per population number.
class InOutBreedingIncreaser : public Increaser {
public:
    /// Uses size, nsGeneCount, geneValues, geneSubstrates, nsAvailable,
    /// deathRate, flowRate (subtracted as a loss) and totalSize.
    double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float flowRate, double totalSize) override;
    ~InOutBreedingIncreaser() override;

    /// Landscape maps and detection marks that could not be written since the
    /// process started; each was reported on the error stream with its file.
    static std::uint64_t unwrittenFiles();

private:
    /// Fitness of a point with the zone terms it was judged by.
    struct Evaluation {
        double fitness;
        /// Squared distance from the centre of the range (both axes).
        double centreDistance2;
        /// Squared zone radius.
        float zoneRadius2;
    };

    void load();
    void readPhases(const std::string& file);
    void readRange(const std::string& file);
    Evaluation evaluate(const LandscapePhase& phase, float x, float y) const;
    const LandscapePhase& activePhase() const;
    void writeMap(const LandscapePhase& phase) const;
    static void writeMark(const std::string& kind);

    std::vector<LandscapePhase> landscape;
    /// Empty until the input files have been read.
    std::vector<std::int32_t> loaded;
    /// Range of the landscape's coordinates; 0 when distrParameters gives none.
    float rangeLow = 0.0f;
    float rangeHigh = 0.0f;
};
