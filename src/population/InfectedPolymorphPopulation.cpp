/*
 * Infected host populations that grow like their base population and, in some generations, burst
 * part of their hosts into a new phage population in the cell. Each population keeps three fields
 * of its own: its phage genes, the size it had at the end of its last step (`previousSize`), and
 * the fraction of hosts that will burst next (`lysisFraction`). `grow` uses and then resets that
 * fraction. `appendSubpopulation` and `absorb` merge phage genes and these fields when two
 * infected groups join.
 */
#include "population/InfectedPolymorphPopulation.h"

#include <iostream>

#include "environment/Environment.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PopulationSizeChange.h"
#include "population/RandomSource.h"

namespace {

/// Phages released per unit of virulence and burst host.
constexpr double PHAGES_PER_BURST = 1000.0;
/// Lysis fraction started when a generation's draw says so (one in ten).
constexpr float LYSIS_START = 0.1f;

}  // namespace

InfectedPolymorphPopulation::InfectedPolymorphPopulation(
    const PopulationGenome& hostGenome, double size, const PolymorphPopulation& host,
    const std::vector<Gene>& phageGenes)
    : PolymorphPopulation(hostGenome, size, host),
      phageGenes(phageGenes),
      previousSize(0.0),
      lysisFraction(host.getRelativeGrowth() > 0.0f ? 1.0f : 0.0f) {
    // `relativeGrowth` is a base-class member, so it cannot go in this constructor's initializer
    // list and is set in the body.
    relativeGrowth = host.getRelativeGrowth();
}

InfectedPolymorphPopulation::InfectedPolymorphPopulation(
    const InfectedPolymorphPopulation& original, double size)
    : PolymorphPopulation(original, size),
      phageGenes(original.phageGenes),
      previousSize(original.previousSize),
      lysisFraction(original.lysisFraction) {}

InfectedPolymorphPopulation::InfectedPolymorphPopulation(
    const InfectedPolymorphPopulation& original, double size, const PopulationGenome& genome)
    : PolymorphPopulation(genome, size, original),
      phageGenes(original.phageGenes),
      previousSize(original.previousSize),
      lysisFraction(original.lysisFraction) {}

void InfectedPolymorphPopulation::grow(Environment& cell, unsigned /*index*/,
                                       double /*totalSize*/) {
    growBase();
    // With a fraction of 1.0 and 500 hosts, all 500 burst; a fraction of 0 lets none burst.
    const double burst = lysisFraction * size;
    if (burst >= MIN_SIZE && !phageGenes.empty()) {
        // Released phages carry the virulence alleles weighted by their values.
        const Gene& first = phageGenes.front();
        std::vector<float> values = first.getAlleleValues();
        std::vector<float> concentrations = first.getAlleleConcentrations();
        // Virulence is the concentration-weighted mean of the first gene's values, and each
        // concentration is scaled by its value. For values {0.2, 0.6} with concentrations {0.5,
        // 0.5}, virulence is 0.4 and the concentrations become {0.1, 0.3}.
        float virulence = 0.0f;
        for (std::size_t k = 0; k < values.size(); ++k) {
            virulence += values[k] * concentrations[k];
            concentrations[k] *= values[k];
        }
        std::vector<Gene> released(phageGenes);
        Gene weighted(first.getNumber(), values, concentrations, first.getType(),
                                       "");
        weighted.shareTraits(first);
        released.front() = std::move(weighted);
        // Continuing that example, 500 burst hosts give 0.4 * 500 * 1000 = 200000 phages.
        const double phages = virulence * burst * PHAGES_PER_BURST;
        if (phages >= MIN_SIZE) cell.addPhagePopulation(released, phages);
        // Model-1 records shrink with the size, so the burst hosts do not
        // grow back at the next step.
        PopulationSizeChange::setSize(*this, size - burst);
        // The fraction goes back to 0 only after a burst. When the burst is below MIN_SIZE, the
        // fraction stays and applies again to the next step's size.
        lysisFraction = 0.0f;
    }
    RandomSource::reseedFromClock(0);
    // One draw in ten starts a lysis at LYSIS_START. Otherwise the fraction keeps whatever value
    // it has.
    if (RandomSource::next() % 10 == 0) lysisFraction = LYSIS_START;
    previousSize = size;
}

void InfectedPolymorphPopulation::appendSubpopulation(const std::vector<Gene>&,
                                                      double) {
    std::cerr << "InfectedPolymorphPopulation::appendSubpopulation (line 119): deprecated method\n";
}

void InfectedPolymorphPopulation::appendSubpopulation(
    const PopulationGenome& addedGenome, double addedSize,
    const std::vector<Gene>& addedPhageGenes, double addedPreviousSize,
    float addedLysisFraction) {
    absorbGenome(addedGenome, addedSize);
    // The phage genes must be merged before `previousSize` is updated below, because the merge
    // weighs them by the old previous size.
    mergeByAmount(phageGenes, addedPhageGenes, addedPreviousSize, previousSize);
    const double previousTotal = previousSize + addedPreviousSize;
    if (previousTotal > 0.0) {
        // Worked example: 0.1 over 200 and 0.5 over 50 give (20 + 25) / 250 = 0.18. When both
        // previous sizes are 0, the fraction is left unchanged.
        lysisFraction = static_cast<float>(
            (lysisFraction * previousSize + addedLysisFraction * addedPreviousSize) /
            previousTotal);
    }
    previousSize = previousTotal;
}

std::string InfectedPolymorphPopulation::toString() const {
    std::string text = "Infected:";
    // Chromosome positions 0 to 3 come first, then the phage genes, then position 4.
    for (int position = 0; position < 4; ++position) listGenes(text, genome.chromosome(position));
    listGenes(text, phageGenes);
    listGenes(text, genome.chromosome(4));
    return text;
}

bool InfectedPolymorphPopulation::canBeInfected(const std::vector<Gene>&) const {
    return false;
}

PopulationCode InfectedPolymorphPopulation::getCode() const {
    PopulationCode code = genome.getCode();
    code.v = PhagePolymorphPopulation::phageCode(phageGenes).v;
    return code;
}

std::unique_ptr<PolymorphPopulation> InfectedPolymorphPopulation::copyWithSize(
    double newSize) const {
    return std::make_unique<InfectedPolymorphPopulation>(*this, newSize);
}

std::unique_ptr<PolymorphPopulation> InfectedPolymorphPopulation::copyFromTemplate(
    double newSize) const {
    return std::make_unique<InfectedPolymorphPopulation>(*this, newSize, genome);
}

void InfectedPolymorphPopulation::absorb(const PolymorphPopulation& other, double addedSize) {
    // Only an infected donor brings phage genes, weighted by `addedSize` against this population's
    // current size.
    if (const auto* infected = dynamic_cast<const InfectedPolymorphPopulation*>(&other)) {
        mergeByAmount(phageGenes, infected->phageGenes, addedSize, size);
    }
    absorbGenome(other.getGenomeConst(), addedSize);
}
