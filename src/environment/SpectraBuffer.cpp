#include "environment/SpectraBuffer.h"

#include "population/PopulationGenome.h"

void SpectraBuffer::clear(Entry& entry) {
    entry.incoming.clear();
    entry.sums.clear();
    entry.leaving = 0.0;
    entry.moves.clear();
}

void SpectraBuffer::resetEntries(std::size_t count) {
    if (entries.size() < count) entries.resize(count);
    for (std::size_t p = 0; p < count; ++p) clear(entries[p]);
}

void SpectraBuffer::addIncoming(std::size_t p, const PopulationGenome& source, double size) {
    Entry& entry = entries[p];
    entry.incoming.push_back(size);
    std::vector<AlleleSum>& sums = entry.sums;
    // Batches of one code list their genes and alleles alike: the sum after
    // the one last added to is tried first, then every sum. (gene, value)
    // pairs are unique among the sums.
    std::size_t next = 0;
    for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
        const PopulationGenome::ChromosomeView genes = source.chromosome(position);
        for (std::size_t g = 0; g < genes.size(); ++g) {
            const unsigned number = genes[g].getNumber();
            // A repeated number is represented by its first gene only.
            bool repeated = false;
            for (std::size_t h = 0; h < g && !repeated; ++h)
                repeated = genes[h].getNumber() == number;
            if (repeated) continue;

            const std::uint32_t key = geneKey(position, number);
            const std::span<const float> values = genes[g].alleleValues();
            const std::span<const float> concentrations = genes[g].alleleConcentrations();
            for (std::size_t a = 0; a < values.size(); ++a) {
                const float value = values[a];
                std::size_t found = sums.size();
                if (next < sums.size() && sums[next].gene == key && sums[next].value == value) {
                    found = next;
                } else {
                    for (std::size_t s = 0; s < sums.size(); ++s)
                        if (sums[s].gene == key && sums[s].value == value) {
                            found = s;
                            break;
                        }
                }
                if (found == sums.size()) sums.push_back({key, value, 0.0});
                sums[found].organisms += concentrations[a] * size;
                next = found + 1;
            }
        }
    }
}
