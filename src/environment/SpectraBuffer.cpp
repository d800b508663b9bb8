#include "environment/SpectraBuffer.h"

#include "population/PopulationGenome.h"

void SpectraBuffer::clear(Entry& entry) {
    entry.incomingCount = 0;
    entry.leaving = 0.0;
    entry.moves.clear();
}

void SpectraBuffer::resetEntries(std::size_t count) {
    if (entries.size() < count) entries.resize(count);
    for (std::size_t p = 0; p < count; ++p) clear(entries[p]);
}

void SpectraBuffer::appendEntry() {
    std::size_t p = populationCount();
    if (entries.size() <= p) entries.resize(p + 1);
    clear(entries[p]);
}

void SpectraBuffer::addIncoming(std::size_t p, const PopulationGenome& source, double size) {
    Entry& entry = entries[p];
    if (entry.incomingCount == entry.incoming.size()) entry.incoming.emplace_back();
    IncomingSpectrum& spectrum = entry.incoming[entry.incomingCount++];
    spectrum.size = size;
    for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
        const PopulationGenome::Chromosome& genes = source.chromosome(position);
        std::vector<GeneSnapshot>& copies = spectrum.chromosomes[position];
        copies.resize(genes.size());
        for (std::size_t g = 0; g < genes.size(); ++g) {
            copies[g].number = genes[g].getNumber();
            copies[g].values.assign(genes[g].alleleValues().begin(),
                                    genes[g].alleleValues().end());
            copies[g].concentrations.assign(genes[g].alleleConcentrations().begin(),
                                            genes[g].alleleConcentrations().end());
        }
    }
}
