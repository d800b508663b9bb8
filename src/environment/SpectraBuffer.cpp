#include "environment/SpectraBuffer.h"

#include "population/PopulationGenome.h"

void SpectraBuffer::clear(Entry& entry) {
    entry.incoming.clear();
    for (Chromosome& chromosome : entry.chromosomes) chromosome.used = 0;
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
    entry.incoming.push_back({size});
    for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
        const PopulationGenome::Chromosome& genes = source.chromosome(position);
        Chromosome& sums = entry.chromosomes[position];
        for (std::size_t g = 0; g < genes.size(); ++g) {
            const unsigned number = genes[g].getNumber();
            // A repeated number is represented by its first gene only.
            bool repeated = false;
            for (std::size_t h = 0; h < g && !repeated; ++h)
                repeated = genes[h].getNumber() == number;
            if (repeated) continue;

            // Numbers are unique among the sums, and batches of one code list
            // their genes alike: the gene at the same place is tried first.
            GeneSums* gene = nullptr;
            if (g < sums.used && sums.genes[g].number == number) {
                gene = &sums.genes[g];
            } else {
                for (std::size_t s = 0; s < sums.used; ++s)
                    if (sums.genes[s].number == number) {
                        gene = &sums.genes[s];
                        break;
                    }
            }
            if (gene == nullptr) {
                if (sums.used == sums.genes.size()) sums.genes.emplace_back();
                gene = &sums.genes[sums.used++];
                gene->number = number;
                gene->alleles.clear();
            }

            const std::vector<float>& values = genes[g].alleleValues();
            const std::vector<float>& concentrations = genes[g].alleleConcentrations();
            std::vector<AlleleSum>& alleles = gene->alleles;
            for (std::size_t a = 0; a < values.size(); ++a) {
                // Values are unique among the sums: the same place first.
                AlleleSum* sum = nullptr;
                if (a < alleles.size() && alleles[a].value == values[a]) {
                    sum = &alleles[a];
                } else {
                    for (AlleleSum& known : alleles)
                        if (known.value == values[a]) {
                            sum = &known;
                            break;
                        }
                }
                if (sum == nullptr) {
                    alleles.push_back({values[a], 0.0});
                    sum = &alleles.back();
                }
                sum->organisms += concentrations[a] * size;
            }
        }
    }
}

const SpectraBuffer::GeneSums* SpectraBuffer::arrivingGene(std::size_t p, int position,
                                                           unsigned number) const {
    const Chromosome& sums = entries[p].chromosomes[position];
    for (std::size_t s = 0; s < sums.used; ++s)
        if (sums.genes[s].number == number) return &sums.genes[s];
    return nullptr;
}
