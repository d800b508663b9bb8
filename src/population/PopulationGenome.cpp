/*
 * Builds and edits a population's genome, whose chromosomes lie end to end in one gene list, with
 * bounds marking where chromosomes 1 to 4 start. Constructors resolve strategy names or take
 * indices, narrow them to 16 bits and pass the chromosomes through admitGenes, which drops genes
 * numbered above 31 or repeated within a chromosome. Lookups go through positionOfType and
 * findGene, a linear scan of one chromosome. appendGene and each erase in deleteGenes are followed
 * by shiftStartsAfter, so later chromosomes keep their starts. The code is not stored; getCode
 * rebuilds it from the gene numbers, and append uses it to refuse a genome of another kind.
 */
#include "population/PopulationGenome.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

#include "strategies/IncreaserRegistry.h"
#include "strategies/SynthesisStrategyRegistry.h"

namespace {

/// The mask bit of a gene number (numbers above 31 never reach a mask).
unsigned bit(unsigned number) { return 1u << number; }

// Numbers are 0-based while messages print number + 1, so the limit 31 appears as 32 in the text;
// the caller skips a refused gene.
bool fitsMask(unsigned type, const Gene& gene) {
    if (gene.getNumber() <= PopulationGenome::MAX_GENE_NUMBER) return true;
    std::cerr << "Gene number too large: type = " << type << ", num = " << gene.getNumber() + 1
              << " (" << gene.getLabel()
              << "); numbers above 32 do not fit a population code, gene refused" << std::endl;
    return false;
}

// The same check for a bare number, used by addGene and addGenes before any Gene exists.
bool fitsMask(unsigned type, unsigned number) {
    if (number <= PopulationGenome::MAX_GENE_NUMBER) return true;
    std::cerr << "Gene number too large: type = " << type << ", num = " << number + 1
              << "; numbers above 32 do not fit a population code, gene refused" << std::endl;
    return false;
}

// The fallback arrives as a temporary string made from a literal, so the returned reference is
// used only inside the full expression that calls this.
const std::string& orDefault(const std::string& name, const std::string& fallback) {
    return name.empty() ? fallback : name;
}

}  // namespace

PopulationGenome::PopulationGenome() = default;

PopulationGenome::PopulationGenome(const std::string& trophicName,
                                   const std::string& synthesisName, Chromosome ns,
                                   Chromosome ss, Chromosome prod, Chromosome immune,
                                   Chromosome chemotaxis) {
    // The trophic name is looked up first, so its message comes first.
    trophicIndex = narrowIndex(static_cast<unsigned>(
        IncreaserRegistry::getIncreaserIndex(orDefault(trophicName, "SYMBIOTIC"))));
    // An empty name resolves to SIMPLE; narrowIndex keeps NO_INDEX as its 16-bit sentinel and
    // throws std::length_error above MAX_INDEX.
    synthesisIndex = narrowIndex(static_cast<unsigned>(
        SynthesisStrategyRegistry::getSynthesisStrategyIndex(orDefault(synthesisName, "SIMPLE"))));
    // Pointers to the by-value parameters let admitGenes move the genes out of them.
    admitGenes({&ns, &ss, &prod, &immune, &chemotaxis});
}

PopulationGenome::PopulationGenome(unsigned trophicIndex, unsigned synthesisIndex,
                                   Chromosome ns, Chromosome ss, Chromosome prod,
                                   Chromosome immune, Chromosome chemotaxis) {
    this->trophicIndex = narrowIndex(trophicIndex);
    this->synthesisIndex = narrowIndex(synthesisIndex);
    admitGenes({&ns, &ss, &prod, &immune, &chemotaxis});
}

void PopulationGenome::admitGenes(std::array<Chromosome*, CHROMOSOMES> chromosomes) {
    // Sizes are summed first so that one reserve covers every gene, kept or refused.
    std::size_t total = 0;
    for (const Chromosome* given : chromosomes) total += given->size();
    genes.clear();
    genes.reserve(total);
    for (int position = 0; position < CHROMOSOMES; ++position) {
        const unsigned type = typeOfChromosome(position);
        // Recorded before this chromosome's genes are pushed, so a bound holds the count of
        // earlier genes: N with 2 kept genes and S with 3 give bounds[0] = 2 and bounds[1] = 5.
        beginChromosome(position);
        unsigned seen = 0;
        for (Gene& gene : *chromosomes[position]) {
            const unsigned number = gene.getNumber();
            // Checked before bit(number), so the shift never exceeds 31; the first gene of a
            // number is kept and later repeats in the same chromosome are dropped.
            if (!fitsMask(type, gene)) continue;
            if ((seen & bit(number)) != 0) {
                std::cerr << "Already has such gene: type = " << type << ", num = " << number + 1
                          << std::endl;
                continue;
            }
            seen += bit(number);
            genes.push_back(std::move(gene));
        }
    }
}

std::uint16_t PopulationGenome::narrowIndex(unsigned index) {
    // NO_INDEX is stored as MAX_INDEX + 1, which wideIndex turns back into NO_INDEX.
    if (index == NO_INDEX) return std::uint16_t(MAX_INDEX + 1);
    if (index > MAX_INDEX) throw std::length_error("more strategies than a genome can name");
    return static_cast<std::uint16_t>(index);
}

PopulationCode PopulationGenome::getCode() const {
    PopulationCode code;
    code.ts = getTrophicIndex();
    code.ss = getSynthesisIndex();
    // typeOfChromosome yields only 0, 1, 2, 3 and 5, so the v mask (type 4) stays 0 in every code
    // built here.
    for (int position = 0; position < CHROMOSOMES; ++position)
        code.mask(typeOfChromosome(position)) = mask(typeOfChromosome(position));
    return code;
}

// Linear scan of the type's chromosome; null both for a type without a chromosome (4 or above 5)
// and for a number not held.
const Gene* PopulationGenome::findGene(unsigned type, unsigned number) const {
    const int position = positionOfType(type);
    if (position < 0) return nullptr;
    for (const Gene& gene : chromosome(position)) {
        if (gene.getNumber() == number) return &gene;
    }
    return nullptr;
}

Gene* PopulationGenome::findGene(unsigned type, unsigned number) {
    // Reuses the const search and removes const from the result, which points into this non-const
    // genome.
    return const_cast<Gene*>(std::as_const(*this).findGene(type, number));
}

void PopulationGenome::appendGene(int position, Gene gene) {
    // start(position + 1) is the end of this chromosome, or of all genes for the last one, and is
    // taken before the starts move; appending to position 1 with bounds {2, 5, 5, 7} inserts at
    // index 5 and leaves bounds {2, 6, 6, 8}.
    genes.insert(genes.begin() + std::ptrdiff_t(start(position + 1)), std::move(gene));
    shiftStartsAfter(position, 1);
}

std::vector<GeneticSpectrumVector> PopulationGenome::getProductionGenes() const {
    std::vector<GeneticSpectrumVector> spectra;
    spectra.reserve(productionGenes().size());
    for (const Gene& gene : productionGenes()) spectra.push_back(gene.spectrumVector());
    return spectra;
}

const Gene& PopulationGenome::geneAt(unsigned type, unsigned position) const {
    // Codes 4 and above 5 select the CH chromosome; the position is not checked against its
    // length.
    return genes[at(positionOfType(type <= 3 ? type : 5u), position)];
}

Gene& PopulationGenome::geneAt(unsigned type, unsigned position) {
    return genes[at(positionOfType(type <= 3 ? type : 5u), position)];
}

int PopulationGenome::getAllelesNumber(unsigned type, unsigned number) const {
    // Types 4 and above 5 have no chromosome here and give -2, whereas geneAt maps them to CH.
    if (positionOfType(type) < 0) {
        std::cerr << "PopulationGenome::getAllelesNumber: No such type of gene: type = " << type
                  << std::endl;
        return -2;
    }
    const Gene* gene = findGene(type, number);
    if (gene == nullptr) {
        std::cerr << "PopulationGenome::getAllelesNumber: No such gene: type = " << type
                  << ", num = " << number + 1 << std::endl;
        return -1;
    }
    return static_cast<int>(gene->allelesNumber());
}

float PopulationGenome::getAlleleValue(unsigned type, unsigned number, int mode, int index) const {
    if (positionOfType(type) < 0) {
        std::cerr << "No such type of gene: type = " << type << std::endl;
        return -2.0f;
    }
    const Gene* gene = findGene(type, number);
    if (gene == nullptr) {
        std::cerr << "No such gene: type = " << type << ", num = " << number + 1 << std::endl;
        return -1.0f;
    }
    return gene->alleleValueAt(mode, index);
}

float PopulationGenome::getGreatestAllele(unsigned type, unsigned number) const {
    if (type > 2) {
        std::cerr << "No such type of gene: type = " << type << std::endl;
        return -2.0f;
    }
    const Gene* gene = findGene(type, number);
    if (gene == nullptr) {
        std::cerr << "No such gene: type = " << type << ", num = " << number + 1 << std::endl;
        return -1.0f;
    }
    return gene->greatestAllele();
}

std::vector<unsigned> PopulationGenome::getGenesNumbers(unsigned type, unsigned start,
                                                        unsigned partSize) const {
    std::vector<unsigned> numbers;
    if (positionOfType(type) < 0) return numbers;
    const ChromosomeView genes = chromosome(positionOfType(type));
    const std::size_t count = genes.size();
    if (start >= count) {
        std::cerr << "PopulationGenome::getGenesNumbers: "
                  << "start position " << start << " greater than total number of genes "
                  << count << std::endl;
        return numbers;
    }
    // Widened to 64 bits so start + partSize cannot wrap; start 2 with partSize 3 on 5 genes
    // passes and yields positions 2, 3 and 4, while partSize 4 is refused.
    if (std::uint64_t(start) + partSize > count) {
        std::cerr << "PopulationGenome::getGenesNumbers: "
                  << "exceeding chromosome length: part size " << partSize << " + start position "
                  << start << " greater than total number of genes " << count << std::endl;
        return numbers;
    }
    numbers.reserve(partSize);
    for (std::size_t g = start; g < std::size_t(start) + partSize; ++g) {
        numbers.push_back(genes[g].getNumber());
    }
    return numbers;
}

void PopulationGenome::mutation(unsigned type, unsigned number, float from, float to, float part) {
    if (positionOfType(type) < 0) {
        std::cerr << "No such type of gene: type = " << type << std::endl;
        return;
    }
    Gene* gene = findGene(type, number);
    if (gene == nullptr) {
        std::cerr << "No such gene: type = " << type << ", num = " << number + 1 << std::endl;
        return;
    }
    gene->mutation(from, to, part);
}

void PopulationGenome::addGene(unsigned type, unsigned number, const std::vector<float>& values,
                               const std::vector<float>& concentrations) {
    const int position = positionOfType(type);
    if (position < 0) {
        std::cerr << "No such type of gene: type = " << type << std::endl;
        return;
    }
    // An absent number above 31 passes this test and is then refused by fitsMask.
    if (findGene(type, number) != nullptr) {
        std::cerr << "Already has such gene: type = " << type << ", num = " << number + 1
                  << std::endl;
        return;
    }
    if (!fitsMask(type, number)) return;
    std::vector<float> valueCopy(values);
    std::vector<float> concentrationCopy(concentrations);
    // The label uses the 1-based number: type 2 with number 3 gives "Type 2, sub 4 (TRANSFERRED)".
    appendGene(position, Gene(number, valueCopy, concentrationCopy, type,
                              "Type " + std::to_string(type) + ", sub " +
                                  std::to_string(number + 1) + " (TRANSFERRED)"));
}

void PopulationGenome::addGenes(std::vector<std::vector<unsigned>>& numberLists,
                                std::vector<std::vector<float>>& valueLists) {
    // The outer lists are grown or cut to one per chromosome, and each value list is padded with
    // 0.0 or cut to the length of its number list.
    numberLists.resize(CHROMOSOMES);
    valueLists.resize(CHROMOSOMES);
    for (int position = 0; position < CHROMOSOMES; ++position) {
        const unsigned type = typeOfChromosome(position);
        std::vector<unsigned>& numbers = numberLists[position];
        std::vector<float>& values = valueLists[position];
        values.resize(numbers.size(), 0.0f);
        std::size_t kept = 0;
        // A number listed twice is present by the time it comes again.
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            const unsigned number = numbers[k];
            if (findGene(type, number) != nullptr) {
                std::cerr << "Already has such gene: type = " << type << ", num = " << number + 1
                          << std::endl;
                continue;
            }
            if (!fitsMask(type, number)) continue;
            // Each gene has a single allele of the listed value; appendGene keeps the starts of
            // later chromosomes in step.
            appendGene(position, Gene(number, values[k], type,
                                      "Type " + std::to_string(type) + ", sub " +
                                          std::to_string(number + 1) + " mult_transf"));
            // Compacts in place: kept never passes k, so no entry is overwritten before it is
            // read. With numbers {3, 40, 3}, 40 fails fitsMask and the second 3 is already
            // present, leaving {3} and its value.
            numbers[kept] = number;
            values[kept] = values[k];
            ++kept;
        }
        numbers.resize(kept);
        values.resize(kept);
    }
}

void PopulationGenome::deleteGenes(std::vector<unsigned>& nsList, std::vector<unsigned>& ssList,
                                   std::vector<unsigned>& prodList,
                                   std::vector<unsigned>& immuneList,
                                   std::vector<unsigned>& chemotaxisList) {
    std::vector<unsigned>* lists[CHROMOSOMES] = {&nsList, &ssList, &prodList, &immuneList,
                                                 &chemotaxisList};
    for (int position = 0; position < CHROMOSOMES; ++position) {
        const unsigned type = typeOfChromosome(position);
        std::vector<unsigned>& numbers = *lists[position];
        std::size_t kept = 0;
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            const unsigned number = numbers[k];
            // The range is recomputed for each number, since an erase in the previous pass moved
            // this chromosome's end.
            const auto first = genes.begin() + std::ptrdiff_t(start(position));
            const auto last = genes.begin() + std::ptrdiff_t(start(position + 1));
            auto found = std::find_if(first, last, [number](const auto& gene) {
                return gene.getNumber() == number;
            });
            if (found == last) {
                std::cerr << "Can't delete gene: type = " << type << ", num = " << number + 1
                          << " (not in genome)" << std::endl;
                continue;
            }
            std::cerr << "Deleting gene: type = " << type << ", num = " << number + 1 << std::endl;
            genes.erase(found);
            // Every start after this chromosome moves back by one, matching the erased gene.
            shiftStartsAfter(position, -1);
            // A number listed twice is not found the second time, so it is reported and dropped
            // from the list.
            numbers[kept++] = number;
        }
        numbers.resize(kept);
    }
}

void PopulationGenome::append(const PopulationGenome& other, double addedSize,
                              double existingSize) {
    // Both codes are rebuilt from the genes; equal codes give each pair of chromosomes the same
    // set of gene numbers, though possibly in another order.
    if (getCode() != other.getCode()) {
        std::cerr << "Can't append: genomes have different IDs (nothing is done)" << std::endl;
        return;
    }
    // A NaN or non-positive addedSize fails this test and returns, as does merging a genome into
    // itself.
    if (!(addedSize > 0.0) || &other == this) return;
    // The added genome's weight relative to this one; with no organisms here
    // the ratio is infinite and the merge takes the added spectra.
    const float ratio = existingSize > 0.0 ? static_cast<float>(addedSize / existingSize)
                                           : std::numeric_limits<float>::infinity();
    // With addedSize 100 and existingSize 300, each merge gets a ratio of about 0.333.
    for (int position = 0; position < CHROMOSOMES; ++position) {
        const ChromosomeView otherGenes = other.chromosome(position);
        const std::size_t count = chromosome(position).size();
        for (std::size_t g = 0; g < count; ++g) {
            Gene& gene = genes[at(position, g)];
            const unsigned number = gene.getNumber();
            const Gene* partner = nullptr;
            // The gene at the same position is tried first; a scan of the whole other chromosome
            // is the fallback when the numbers sit in another order.
            if (g < otherGenes.size() && otherGenes[g].getNumber() == number) {
                partner = &otherGenes[g];
            } else {
                for (const Gene& candidate : otherGenes) {
                    if (candidate.getNumber() == number) {
                        partner = &candidate;
                        break;
                    }
                }
            }
            if (partner != nullptr) gene.merge(*partner, ratio);
        }
    }
}

PopulationGenome PopulationGenome::monomorphCopy() const {
    Chromosome copies[CHROMOSOMES];
    for (int position = 0; position < CHROMOSOMES; ++position) {
        const ChromosomeView genes = chromosome(position);
        copies[position].reserve(genes.size());
        for (const Gene& gene : genes) {
            // Built with an empty label and given the original one after, so a
            // production gene's label is not prefixed a second time.
            Gene single(gene.getNumber(), gene.greatestAllele(), gene.getType(),
                                         "");
            single.setLabel(gene.getLabel());
            copies[position].push_back(std::move(single));
        }
    }
    // The copy goes through the index constructor, so admitGenes rebuilds its bounds from the new
    // chromosomes.
    return PopulationGenome(trophicIndex, synthesisIndex, std::move(copies[0]),
                            std::move(copies[1]), std::move(copies[2]), std::move(copies[3]),
                            std::move(copies[4]));
}
