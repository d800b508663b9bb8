#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "environment/CellBuffer.h"

class PopulationGenome;

/// Next-state buffer of population model 2: for every population the
/// organisms that enter it (one size per arriving batch, in arrival order)
/// with their alleles summed per gene, the number of organisms that leave it,
/// and the organisms moved by chemotaxis per threshold allele. Each
/// population's arriving alleles are one flat list of sums keyed by gene, so
/// a batch adds to a few contiguous entries instead of a list per gene.
/// Pooled and reused cell after cell (see CellBuffer).
class SpectraBuffer : public CellBuffer {
public:
    /// An allele value met in arriving organisms and the organisms that carry
    /// it: the sum, in arrival order, of q_in(value) * n_in over the batches.
    struct AlleleSum {
        /// Chromosome position (0 to 4) and gene number of the gene.
        std::uint32_t gene = 0;
        float value = 0.0f;
        double organisms = 0.0;
    };
    /// The sums of one gene of the arriving organisms (by chromosome position
    /// and number), every value in the order first met. Each batch
    /// contributes through the first gene of the number in its chromosome.
    class ArrivingGene {
    public:
        ArrivingGene(const AlleleSum* first, const AlleleSum* last, std::uint32_t gene)
            : first(first), last(last), gene(gene) {}
        /// Calls `visit(value, organisms)` for every value of the gene.
        template <typename Visit>
        void forEach(Visit&& visit) const {
            for (const AlleleSum* sum = first; sum != last; ++sum)
                if (sum->gene == gene) visit(sum->value, sum->organisms);
        }
        /// Organisms arriving with allele `value` (none: 0).
        double organismsWith(float value) const {
            for (const AlleleSum* sum = first; sum != last; ++sum)
                if (sum->gene == gene && sum->value == value) return sum->organisms;
            return 0.0;
        }

    private:
        const AlleleSum* first;
        const AlleleSum* last;
        std::uint32_t gene;
    };
    /// Organisms of one threshold allele moved by chemotaxis.
    struct ChemotaxisMove {
        float threshold = 0.0f;
        double count = 0.0;
    };

    Model model() const override { return Model::Spectra; }

    /// `size` organisms with the spectra of `source` enter population p.
    void addIncoming(std::size_t p, const PopulationGenome& source, double size);
    /// Sizes of the batches arriving in population p, in arrival order.
    const std::vector<double>& incomingSizes(std::size_t p) const { return entries[p].incoming; }
    /// The allele sums of every gene arriving in population p.
    const std::vector<AlleleSum>& sums(std::size_t p) const { return entries[p].sums; }
    /// The arriving organisms' gene of a number at a chromosome position (0 to
    /// 4) for population p; it holds no value when no batch carried it.
    ArrivingGene arrivingGene(std::size_t p, int position, unsigned number) const {
        const std::vector<AlleleSum>& sums = entries[p].sums;
        return ArrivingGene(sums.data(), sums.data() + sums.size(), geneKey(position, number));
    }

    /// Organisms that leave population p during the step.
    double leaving(std::size_t p) const { return entries[p].leaving; }
    void setLeaving(std::size_t p, double count) { entries[p].leaving = count; }

    void addChemotaxisMove(std::size_t p, float threshold, double count) {
        entries[p].moves.push_back({threshold, count});
    }
    const std::vector<ChemotaxisMove>& chemotaxisMoves(std::size_t p) const {
        return entries[p].moves;
    }

    static std::uint32_t geneKey(int position, unsigned number) {
        return static_cast<std::uint32_t>(position) << 16 | (number & 0xFFFFu);
    }

protected:
    void resetEntries(std::size_t count) override;

private:
    struct Entry {
        std::vector<double> incoming;
        std::vector<AlleleSum> sums;
        double leaving = 0.0;
        std::vector<ChemotaxisMove> moves;
    };

    static void clear(Entry& entry);

    /// At least populationCount() entries; those beyond keep their storage.
    std::vector<Entry> entries;
};
