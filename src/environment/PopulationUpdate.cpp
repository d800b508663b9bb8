#include "environment/PopulationUpdate.h"

#include <algorithm>

#include "environment/Chemotaxis.h"
#include "environment/MonoPopBuffer.h"
#include "environment/SpectraBuffer.h"
#include "population/PolymorphPopulation.h"

namespace {

/// Organisms arriving with allele `value` of gene `number` at chromosome
/// position `position`: the sum of q_in(value) * n_in.
double arrivingWith(const SpectraBuffer& buffer, std::size_t p, int position, unsigned number,
                    float value) {
    double total = 0.0;
    for (std::size_t r = 0; r < buffer.incomingCount(p); ++r) {
        const SpectraBuffer::IncomingSpectrum& spectrum = buffer.incoming(p, r);
        for (const SpectraBuffer::GeneSnapshot& gene : spectrum.chromosomes[position]) {
            if (gene.number != number) continue;
            for (std::size_t a = 0; a < gene.values.size(); ++a)
                if (gene.values[a] == value) total += gene.concentrations[a] * spectrum.size;
            break;
        }
    }
    return total;
}

}  // namespace

double PopulationUpdate::applySpectra(PolymorphPopulation& population, const SpectraBuffer& buffer,
                                      std::size_t p) {
    const double size = population.currentSize();
    const double leaving = buffer.leaving(p);
    double newSize = size - leaving;
    for (std::size_t r = 0; r < buffer.incomingCount(p); ++r) newSize += buffer.incoming(p, r).size;
    if (!(newSize > PolymorphPopulation::MIN_SIZE)) return newSize;

    const std::vector<SpectraBuffer::ChemotaxisMove>& moves = buffer.chemotaxisMoves(p);
    double movedByChemotaxis = 0.0;
    for (const SpectraBuffer::ChemotaxisMove& move : moves) movedByChemotaxis += move.count;

    PopulationGenome& genome = population.getGenome();
    for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
        unsigned type = PopulationGenome::typeOfChromosome(position);
        for (unsigned g = 0; g < genome.geneCount(type); ++g) {
            GeneticSpectrumVector& gene = genome.geneAt(type, g);
            const unsigned number = gene.getNumber();
            const bool threshold =
                position == 4 && number == Chemotaxis::THRESHOLD_GENE && !moves.empty();
            const double gone = threshold ? leaving - movedByChemotaxis : leaving;

            // Allele values that only arriving organisms carry, ascending.
            arriving.clear();
            for (std::size_t r = 0; r < buffer.incomingCount(p); ++r) {
                for (const SpectraBuffer::GeneSnapshot& in :
                     buffer.incoming(p, r).chromosomes[position]) {
                    if (in.number != number) continue;
                    for (float value : in.values)
                        if (std::find(gene.alleleValues().begin(), gene.alleleValues().end(),
                                      value) == gene.alleleValues().end())
                            arriving.push_back(value);
                    break;
                }
            }
            std::sort(arriving.begin(), arriving.end());
            arriving.erase(std::unique(arriving.begin(), arriving.end()), arriving.end());

            values.clear();
            counts.clear();
            const std::vector<float>& own = gene.alleleValues();
            const std::vector<float>& ownShares = gene.alleleConcentrations();
            std::size_t a = 0;
            std::size_t b = 0;
            while (a < own.size() || b < arriving.size()) {
                if (b == arriving.size() || (a < own.size() && own[a] < arriving[b])) {
                    double q = ownShares[a];
                    double count = q * size - q * gone;
                    if (threshold)
                        for (const SpectraBuffer::ChemotaxisMove& move : moves)
                            if (move.threshold == own[a]) count -= move.count;
                    count += arrivingWith(buffer, p, position, number, own[a]);
                    values.push_back(own[a]);
                    counts.push_back(count);
                    ++a;
                } else {
                    values.push_back(arriving[b]);
                    counts.push_back(arrivingWith(buffer, p, position, number, arriving[b]));
                    ++b;
                }
            }
            shares.clear();
            for (double count : counts)
                shares.push_back(static_cast<float>(std::max(count, 0.0) / newSize));
            gene.assignAlleles(values, shares);
        }
    }
    return newSize;
}

double PopulationUpdate::applySubpopulations(PolymorphPopulation& population,
                                             const MonoPopBuffer& buffer, std::size_t p) {
    double total = population.currentSize();
    std::vector<SubpopulationRecord>& records = population.subpopulationRecords();
    for (std::size_t r = 0; r < buffer.outgoingCount(p); ++r) {
        const SubpopulationRecord& outgoing = buffer.outgoing(p, r);
        for (SubpopulationRecord& record : records) {
            if (record.sameAlleles(outgoing)) {
                record.size -= outgoing.size;
                break;
            }
        }
        total -= outgoing.size;
    }
    for (std::size_t r = 0; r < buffer.incomingCount(p); ++r) {
        const SubpopulationRecord& incoming = buffer.incoming(p, r);
        population.addSubpopulationRecord(incoming);
        total += incoming.size;
    }
    return total;
}
