#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "population/Gene.h"
#include "population/GeneticSpectrumVector.h"
#include "population/PopulationCode.h"
#include "population/ThinVector.h"

/// The genotype of a population: five chromosomes of genes (N, S, P, I and CH
/// genes, type codes 0, 1, 2, 3 and 5), each gene an allele spectrum, plus the
/// trophic and synthesis strategy indices. The chromosomes are held one after
/// the other in one list, so that a genome is one contiguous run of genes. Its `PopulationCode` identifies the
/// kind: populations of equal codes are joined, never held twice in a cell.
///
/// Gene numbers are 0-based here; every message prints the number plus one.
/// A gene type's mask has one bit per gene number, so numbers from 32 on are
/// refused (with a message naming the gene) wherever a gene enters a genome.
class PopulationGenome {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// The genes of one chromosome, as given to a constructor.
    using Chromosome = std::vector<Gene>;
    /// The genes of one chromosome, read in place.
    using ChromosomeView = std::span<const Gene>;
    /// Chromosome positions 0 to 4 hold the genes of types N, S, P, I and CH.
    static constexpr int CHROMOSOMES = 5;
    /// Largest gene number that fits a mask.
    static constexpr unsigned MAX_GENE_NUMBER = 31;

    /// An empty genome with strategy indices 0 (phages carry no genes).
    PopulationGenome();
    /// Strategy names are turned into indices by the registries; an empty
    /// trophic name stands for "SYMBIOTIC", an empty synthesis name for
    /// "SIMPLE".
    PopulationGenome(const std::string& trophicName, const std::string& synthesisName,
                     Chromosome nsGenes, Chromosome ssGenes, Chromosome prodGenes,
                     Chromosome immuneGenes, Chromosome chemotaxisGenes);
    PopulationGenome(unsigned trophicIndex, unsigned synthesisIndex, Chromosome nsGenes,
                     Chromosome ssGenes, Chromosome prodGenes, Chromosome immuneGenes,
                     Chromosome chemotaxisGenes);

    /// Type code of the genes at a chromosome position (0 to 4).
    static unsigned typeOfChromosome(int position) { return position == 4 ? 5u : unsigned(position); }

    /// The strategies' indices, and the masks of the genes' numbers.
    PopulationCode getCode() const;
    /// The bits of the numbers of the genes of one chromosome's type (0 to 3
    /// or 5), as in the code; 0 for any other type.
    unsigned mask(unsigned type) const {
        const int position = positionOfType(type);
        unsigned bits = 0;
        if (position < 0) return bits;
        for (const Gene& gene : chromosome(position)) bits |= 1u << gene.getNumber();
        return bits;
    }
    /// A registry's index of a strategy; NO_INDEX for a name it did not know.
    unsigned getTrophicIndex() const { return wideIndex(trophicIndex); }
    unsigned getSynthesisIndex() const { return wideIndex(synthesisIndex); }
    /// Stores the synthesis strategy's index into the code.
    void setSynthesisIndex(unsigned index) { synthesisIndex = narrowIndex(index); }
    static constexpr unsigned NO_INDEX = ~0u;
    /// Largest strategy index a genome holds; larger ones (other than
    /// NO_INDEX) are refused with std::length_error.
    static constexpr unsigned MAX_INDEX = 0xFFFEu;

    /// Genes of a type: codes 0 to 3 select their chromosome, any other the CH genes.
    unsigned geneCount(unsigned type) const {
        return static_cast<unsigned>(chromosome(positionOfType(type <= 3 ? type : 5u)).size());
    }
    /// The gene at a position of a chromosome (same type rule); the position
    /// must be below `geneCount`.
    const Gene& geneAt(unsigned type, unsigned position) const;
    Gene& geneAt(unsigned type, unsigned position);
    /// Every gene, chromosome after chromosome.
    ChromosomeView allGenes() const { return ChromosomeView(genes.data(), genes.size()); }
    /// The chromosome at a position 0 to 4 (N, S, P, I, CH).
    ChromosomeView chromosome(int position) const {
        return ChromosomeView(genes.data() + start(position), genes.data() + start(position + 1));
    }
    /// The production genes as the plug-in view hands them out.
    std::vector<GeneticSpectrumVector> getProductionGenes() const;
    ChromosomeView productionGenes() const { return chromosome(2); }

    /// Number of alleles of a gene; -2 for an unknown type, -1 for a missing
    /// gene, after a message.
    int getAllelesNumber(unsigned type, unsigned number) const;
    /// `alleleValueAt` of the gene; -2.0 / -1.0 after a message.
    float getAlleleValue(unsigned type, unsigned number, int mode, int index) const;
    /// Most concentrated allele of an N, S or P gene; -2.0 / -1.0 after a message.
    float getGreatestAllele(unsigned type, unsigned number) const;
    /// Numbers of the genes at chromosome positions start .. start + partSize - 1.
    std::vector<unsigned> getGenesNumbers(unsigned type, unsigned start, unsigned partSize) const;

    /// Spectrum mutation of a gene (see `GeneticSpectrum::mutation`).
    void mutation(unsigned type, unsigned number, float from, float to, float part);
    /// Adds one transferred gene with a whole spectrum at the end of its chromosome.
    void addGene(unsigned type, unsigned number, const std::vector<float>& values,
                 const std::vector<float>& concentrations);
    /// Adds single-allele genes; both arguments hold five lists indexed by
    /// chromosome position. Genes refused (already present, number too
    /// large) are removed from both lists, so afterwards they hold exactly the
    /// genes added.
    void addGenes(std::vector<std::vector<unsigned>>& numberLists,
                  std::vector<std::vector<float>>& valueLists);
    /// Removes genes; numbers not in the genome are removed from the lists, so
    /// afterwards they hold exactly the genes deleted.
    void deleteGenes(std::vector<unsigned>& nsList, std::vector<unsigned>& ssList,
                     std::vector<unsigned>& prodList, std::vector<unsigned>& immuneList,
                     std::vector<unsigned>& chemotaxisList);
    /// Joins the spectra of a genome of the same code, `addedSize` organisms
    /// of `other` into `existingSize` of this one: each side is weighted by its
    /// own size. Genes are paired by number. Adding no organisms changes
    /// nothing; joining into no organisms takes the other's spectra.
    void append(const PopulationGenome& other, double addedSize, double existingSize);
    /// Same kind, every gene reduced to its most concentrated allele with share 1.
    PopulationGenome monomorphCopy() const;

private:
    /// The chromosome position of a type code 0, 1, 2, 3 or 5, else -1.
    static int positionOfType(unsigned type) {
        switch (type) {
            case 0: return 0;
            case 1: return 1;
            case 2: return 2;
            case 3: return 3;
            case 5: return 4;
            default: return -1;
        }
    }
    const Gene* findGene(unsigned type, unsigned number) const;
    Gene* findGene(unsigned type, unsigned number);
    /// Index in `genes` of the gene at `index` of chromosome `position`.
    std::size_t at(int position, std::size_t index) const { return start(position) + index; }
    /// Index in `genes` of the first gene of chromosome `position` (0 to
    /// CHROMOSOMES, the last giving the end of the genes).
    std::size_t start(int position) const {
        if (position <= 0) return 0;
        if (position >= CHROMOSOMES) return genes.size();
        return bounds[position - 1];
    }
    /// Marks the genes held so far as those of the chromosomes before
    /// `position` (1 to CHROMOSOMES - 1; the others have fixed starts).
    void beginChromosome(int position) {
        if (position > 0 && position < CHROMOSOMES)
            bounds[position - 1] = static_cast<std::uint8_t>(genes.size());
    }
    /// Moves the starts of the chromosomes after `position` by `change` genes.
    void shiftStartsAfter(int position, int change) {
        for (int later = position + 1; later < CHROMOSOMES; ++later)
            bounds[later - 1] = static_cast<std::uint8_t>(bounds[later - 1] + change);
    }
    static std::uint16_t narrowIndex(unsigned index);
    static unsigned wideIndex(std::uint16_t held) {
        return held == std::uint16_t(MAX_INDEX + 1) ? NO_INDEX : held;
    }
    /// Adds a gene at the end of chromosome `position`.
    void appendGene(int position, Gene gene);
    /// Takes the given chromosomes, refusing genes whose number does not fit
    /// a mask and repeated numbers, and computes the masks.
    void admitGenes(std::array<Chromosome*, CHROMOSOMES> chromosomes);

    /// The N, S, P, I and CH genes, one chromosome after the other. One
    /// pointer wide, so that a genome takes 24 bytes.
    ThinVector<Gene> genes;
    /// Chromosome p holds genes[start(p)] up to genes[start(p + 1)]; the
    /// first starts at 0 and the last ends with the genes, so only the starts
    /// of chromosomes 1 to 4 are held. A chromosome holds each gene number at
    /// most once, so a genome has at most 160 genes.
    std::array<std::uint8_t, CHROMOSOMES - 1> bounds{};
    static_assert((MAX_GENE_NUMBER + 1) * CHROMOSOMES <= 255, "gene positions fit 8 bits");
    // The code is not held: its masks follow from the genes' numbers. The
    // indices are held in 16 bits, MAX_INDEX + 1 standing for NO_INDEX.
    std::uint16_t trophicIndex = 0;
    std::uint16_t synthesisIndex = 0;
};

// Every population of a lattice holds a genome: it is kept small.
static_assert(sizeof(PopulationGenome) == 16);
