#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "environment/CellBuffer.h"

class PopulationGenome;

/// Next-state buffer of population model 2: for every population the allele
/// spectra of the organisms that enter it (each a copy of the source
/// population's spectra with the number of organisms moved), the number of
/// organisms that leave it, and the organisms moved by chemotaxis per
/// threshold allele. Snapshot storage is reused across steps.
class SpectraBuffer : public CellBuffer {
public:
    /// One gene of an arriving spectrum: its number and its alleles.
    struct GeneSnapshot {
        unsigned number = 0;
        std::vector<float> values;
        std::vector<float> concentrations;
    };
    /// Organisms arriving from one source: their number and their spectra,
    /// one list of genes per chromosome (N, S, P, I, CH).
    struct IncomingSpectrum {
        double size = 0.0;
        std::array<std::vector<GeneSnapshot>, 5> chromosomes;
    };
    /// Organisms of one threshold allele moved by chemotaxis.
    struct ChemotaxisMove {
        float threshold = 0.0f;
        double count = 0.0;
    };

    Model model() const override { return Model::Spectra; }

    /// `size` organisms with the spectra of `source` enter population p.
    void addIncoming(std::size_t p, const PopulationGenome& source, double size);
    std::size_t incomingCount(std::size_t p) const { return entries[p].incomingCount; }
    const IncomingSpectrum& incoming(std::size_t p, std::size_t r) const {
        return entries[p].incoming[r];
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

protected:
    void resetEntries(std::size_t count) override;
    void appendEntry() override;

private:
    struct Entry {
        std::vector<IncomingSpectrum> incoming;
        std::size_t incomingCount = 0;
        double leaving = 0.0;
        std::vector<ChemotaxisMove> moves;
    };

    static void clear(Entry& entry);

    /// At least populationCount() entries; those beyond keep their storage.
    std::vector<Entry> entries;
};
