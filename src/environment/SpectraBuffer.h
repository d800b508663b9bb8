#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "environment/CellBuffer.h"

class PopulationGenome;

/// Next-state buffer of population model 2: for every population the
/// organisms that enter it (one size per arriving batch, in arrival order)
/// with their alleles summed per gene, the number of organisms that leave it,
/// and the organisms moved by chemotaxis per threshold allele. Storage is
/// reused across steps.
class SpectraBuffer : public CellBuffer {
public:
    /// One arriving batch of organisms.
    struct IncomingSpectrum {
        double size = 0.0;
    };
    /// An allele value met in arriving organisms and the organisms that carry
    /// it: the sum, in arrival order, of q_in(value) * n_in over the batches.
    struct AlleleSum {
        float value = 0.0f;
        double organisms = 0.0;
    };
    /// One gene of the arriving organisms, by number: every value met, in the
    /// order first met. Each batch contributes through the first gene of the
    /// number in its chromosome.
    struct GeneSums {
        unsigned number = 0;
        std::vector<AlleleSum> alleles;
    };
    /// Organisms of one threshold allele moved by chemotaxis.
    struct ChemotaxisMove {
        float threshold = 0.0f;
        double count = 0.0;
    };

    Model model() const override { return Model::Spectra; }

    /// `size` organisms with the spectra of `source` enter population p.
    void addIncoming(std::size_t p, const PopulationGenome& source, double size);
    std::size_t incomingCount(std::size_t p) const { return entries[p].incoming.size(); }
    const IncomingSpectrum& incoming(std::size_t p, std::size_t r) const {
        return entries[p].incoming[r];
    }
    /// The arriving organisms' gene of a number at a chromosome position (0 to
    /// 4) for population p; null when no batch carried it.
    const GeneSums* arrivingGene(std::size_t p, int position, unsigned number) const;

    /// Organisms that leave population p during the step.
    double leaving(std::size_t p) const { return entries[p].leaving; }
    void setLeaving(std::size_t p, double count) { entries[p].leaving = count; }

    void addChemotaxisMove(std::size_t p, float threshold, double count) {
        entries[p].moves.push_back({threshold, count});
    }
    const std::vector<ChemotaxisMove>& chemotaxisMoves(std::size_t p) const {
        return entries[p].moves;
    }

protected:
    void resetEntries(std::size_t count) override;
    void appendEntry() override;

private:
    struct Chromosome {
        /// The first `used` are this step's; those beyond keep their storage.
        std::vector<GeneSums> genes;
        std::size_t used = 0;
    };
    struct Entry {
        std::vector<IncomingSpectrum> incoming;
        std::array<Chromosome, 5> chromosomes;
        double leaving = 0.0;
        std::vector<ChemotaxisMove> moves;
    };

    static void clear(Entry& entry);

    /// At least populationCount() entries; those beyond keep their storage.
    std::vector<Entry> entries;
};
