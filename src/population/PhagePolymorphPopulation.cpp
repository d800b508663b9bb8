/*
 * Implements free phages as a population with an empty genome, no substrate vectors and no growth
 * processor, whose only genetic content is its list of V genes. Feeding, production and synthesis
 * do nothing. Growth only clears sizes of MIN_SIZE or fewer. Joining phages merges genes weighted
 * by amount, and the code is built from the gene numbers.
 */
#include "population/PhagePolymorphPopulation.h"

#include <iostream>

const char* const PhagePolymorphPopulation::INCREASER_NAME = "Virus increaser";

PhagePolymorphPopulation::PhagePolymorphPopulation(const std::vector<Gene>& phageGenes, double size)
    : PolymorphPopulation(0, 0, size, INCREASER_NAME), phageGenes(phageGenes) {}

PhagePolymorphPopulation::PhagePolymorphPopulation(const PhagePolymorphPopulation& original,
                                                   double size)
    : PolymorphPopulation(original, size), phageGenes(original.phageGenes) {}

PopulationCode PhagePolymorphPopulation::phageCode(
    const std::vector<Gene>& phageGenes) {
    PopulationCode code;
    for (const Gene& gene : phageGenes) {
        // Virulence types beyond the mask's 32 bits take no part in the code.
        if (gene.getNumber() <= PopulationGenome::MAX_GENE_NUMBER) {
            // For example, genes numbered 0 and 3 give v = 1 + 8 = 9.
            code.v |= 1u << gene.getNumber();
        }
    }
    return code;
}

void PhagePolymorphPopulation::grow(Environment& /*cell*/, unsigned /*index*/,
                                    double /*totalSize*/) {
    // Written as a negation so that a NaN size is also cleared.
    if (!(size > MIN_SIZE)) size = 0.0;
}

void PhagePolymorphPopulation::appendSubpopulation(
    const std::vector<Gene>& addedGenes, double addedSize) {
    // The genes are merged before the size is increased, so the weight is the added amount against
    // the old amount.
    mergeByAmount(phageGenes, addedGenes, addedSize, size);
    size += addedSize;
}

void PhagePolymorphPopulation::appendSubpopulation(const PopulationGenome&, double,
                                                   const std::vector<Gene>&,
                                                   double, float) {
    std::cerr << "Wrong append subpopulation, use inherited classes: Infected or Phage\n";
}

std::string PhagePolymorphPopulation::toString() const {
    std::string text = "Phage:";
    listGenes(text, phageGenes);
    return text;
}

std::unique_ptr<PolymorphPopulation> PhagePolymorphPopulation::copyWithSize(double newSize) const {
    return std::make_unique<PhagePolymorphPopulation>(*this, newSize);
}

std::unique_ptr<PolymorphPopulation> PhagePolymorphPopulation::copyFromTemplate(
    double newSize) const {
    return std::make_unique<PhagePolymorphPopulation>(*this, newSize);
}

void PhagePolymorphPopulation::absorb(const PolymorphPopulation& other, double addedSize) {
    if (const auto* phage = dynamic_cast<const PhagePolymorphPopulation*>(&other)) {
        appendSubpopulation(phage->phageGenes, addedSize);
    } else {
        // Any other kind contributes only its amount; a zero or negative amount adds nothing.
        size += addedSize > 0.0 ? addedSize : 0.0;
    }
}
