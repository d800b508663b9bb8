/*
 * Applies one population's entry of a cell's next-state buffer. applySpectra recomputes the
 * population's size and each gene's allele shares from what left and what arrived.
 * applySubpopulations moves organisms between subpopulation records, looking them up in an
 * open-addressing table built on each call (indexRecords, then findRecord and insertRecord) that
 * holds only the first record of each set of equal alleles. Records created by arrivals go to
 * `added` and are indexed at positions past the existing records; recordAt maps those positions
 * back. The working vectors are kept between calls so their storage is reused.
 */
#include "environment/PopulationUpdate.h"

#include <algorithm>
#include <bit>
#include <span>

#include "environment/Chemotaxis.h"
#include "environment/MonoPopBuffer.h"
#include "environment/SpectraBuffer.h"
#include "population/PolymorphPopulation.h"

double PopulationUpdate::applySpectra(PolymorphPopulation& population, const SpectraBuffer& next,
                                      std::size_t p) {
    const double size = population.currentSize();
    const double leaving = next.leaving(p);
    double newSize = size - leaving;
    for (double arriving : next.incomingSizes(p)) newSize += arriving;
    // A result not above MIN_SIZE, NaN included, is returned at once and the genome is left
    // unchanged.
    if (!(newSize > PolymorphPopulation::MIN_SIZE)) return newSize;

    const std::span<const SpectraBuffer::ChemotaxisMove> moves = next.chemotaxisMoves(p);
    double movedByChemotaxis = 0.0;
    for (const SpectraBuffer::ChemotaxisMove& move : moves) movedByChemotaxis += move.count;

    PopulationGenome& genome = population.getGenome();
    for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
        unsigned type = PopulationGenome::typeOfChromosome(position);
        for (unsigned g = 0; g < genome.geneCount(type); ++g) {
            Gene& gene = genome.geneAt(type, g);
            const unsigned number = gene.getNumber();
            // Only the gene of that number at chromosome position 4, and only when chemotaxis
            // moved organisms, loses leavers by allele; the proportional loss then covers only the
            // other leavers.
            const bool threshold =
                position == 4 && number == Chemotaxis::THRESHOLD_GENE && !moves.empty();
            const double gone = threshold ? leaving - movedByChemotaxis : leaving;

            // Allele values that only arriving organisms carry, ascending.
            const SpectraBuffer::ArrivingGene in = next.arrivingGene(p, position, number);
            arriving.clear();
            in.forEach([&](float value, double) {
                if (std::find(gene.alleleValues().begin(), gene.alleleValues().end(), value) ==
                    gene.alleleValues().end())
                    arriving.push_back(value);
            });
            std::sort(arriving.begin(), arriving.end());
            arriving.erase(std::unique(arriving.begin(), arriving.end()), arriving.end());

            const std::span<const float> own = gene.alleleValues();
            const std::span<const float> ownShares = gene.alleleConcentrations();
            auto ownCount = [&](std::size_t a) {
                double q = ownShares[a];
                // Example: size 100 and leaving 20, of which 5 moved by chemotaxis with threshold
                // 0.3, and q(0.3) = 0.5 give count = 50 - 0.5 * 15 - 5 = 37.5, plus the arrivals
                // carrying 0.3.
                double count = q * size - q * gone;
                if (threshold)
                    for (const SpectraBuffer::ChemotaxisMove& move : moves)
                        if (move.threshold == own[a]) count -= move.count;
                return count + in.organismsWith(own[a]);
            };
            // A negative count, which arises when more organisms left than an allele held, gives
            // share 0.
            auto share = [newSize](double count) {
                return static_cast<float>(std::max(count, 0.0) / newSize);
            };
            if (arriving.empty()) {
                // The gene keeps its values; each share is read before it is
                // overwritten.
                for (std::size_t a = 0; a < own.size(); ++a)
                    gene.setAlleleConcentration(a, share(ownCount(a)));
                continue;
            }

            values.clear();
            counts.clear();
            std::size_t a = 0;
            std::size_t b = 0;
            // Merges the gene's values with the new ones, taking the gene's own value while it is
            // the smaller one; the two never tie, because arriving holds only values the gene
            // lacks. Example: own {0.1, 0.5} and arriving {0.3} give {0.1, 0.3, 0.5}.
            while (a < own.size() || b < arriving.size()) {
                if (b == arriving.size() || (a < own.size() && own[a] < arriving[b])) {
                    values.push_back(own[a]);
                    counts.push_back(ownCount(a));
                    ++a;
                } else {
                    values.push_back(arriving[b]);
                    counts.push_back(in.organismsWith(arriving[b]));
                    ++b;
                }
            }
            shares.clear();
            for (double count : counts) shares.push_back(share(count));
            // own and ownShares are read only before this call, which replaces the gene's values
            // and shares together.
            gene.assignAlleles(values, shares);
        }
    }
    return newSize;
}

double PopulationUpdate::applySubpopulations(PolymorphPopulation& population,
                                             const MonoPopBuffer& next, std::size_t p) {
    double total = population.currentSize();
    added.clear();
    const std::span<const MonoPopBuffer::Move> leavingMoves = next.outgoingMoves(p);
    const std::span<const MonoPopBuffer::Move> arrivingMoves = next.incomingMoves(p);
    // With no moves the size is unchanged, no table is built and `added` stays empty.
    if (leavingMoves.empty() && arrivingMoves.empty()) return total;

    SubpopulationRecords& records = population.subpopulationRecords();
    // The table has room for every existing record plus one new record for each arrival.
    indexRecords(records, records.size() + arrivingMoves.size());
    for (const MonoPopBuffer::Move& outgoing : leavingMoves) {
        std::size_t found;
        if (outgoing.records == &records && outgoing.index < records.size()) {
            // A move out of these same records names its record by position, and firstOf sends it
            // to the first record of equal alleles without hashing.
            found = firstOf[outgoing.index];
        } else {
            const SubpopulationRecord& alleles = outgoing.record();
            found = findRecord(records, alleles, allelesHash(alleles));
        }
        // Alleles with no matching record lower only the total.
        if (found != NOT_FOUND) records[found].size -= outgoing.size;
        total -= outgoing.size;
    }
    for (const MonoPopBuffer::Move& incoming : arrivingMoves) {
        const SubpopulationRecord& alleles = incoming.record();
        // Counterparts usually hold the same combinations in the same order:
        // the record at the same place, when it is the first of its alleles,
        // is tried before the table.
        const std::size_t place = incoming.index;
        std::size_t found = NOT_FOUND;
        std::uint64_t hash = 0;
        if (place < records.size() && firstOf[place] == place &&
            records[place].sameAlleles(alleles)) {
            found = place;
        } else {
            hash = allelesHash(alleles);
            found = findRecord(records, alleles, hash);
        }
        if (found != NOT_FOUND) {
            // found may point past the existing records, to a record that an earlier arrival in
            // this call added.
            recordAt(records, found).size += incoming.size;
        } else {
            SubpopulationRecord fresh;
            fresh.size = incoming.size;
            fresh.values = alleles.values;
            added.push_back(std::move(fresh));
            // hash is always computed on this path, because the fast path skips hashing only when
            // it finds a record.
            insertRecord(records.size() + added.size() - 1, hash);
        }
        total += incoming.size;
    }
    return total;
}

std::uint64_t PopulationUpdate::allelesHash(const SubpopulationRecord& record) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
    auto add = [&hash](std::uint64_t word) {
        hash ^= word + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
    };
    for (std::size_t kind = 0; kind < RecordAlleles::KINDS; ++kind) {
        const std::span<const float> values = record.values[kind];
        add(values.size());
        for (float value : values) {
            // Equal values must hash alike: 0 and -0 compare equal.
            const float normal = value == 0.0f ? 0.0f : value;
            add(std::bit_cast<std::uint32_t>(normal));
        }
    }
    // The final shifts and multiply mix the high bits into the low bits that the table mask keeps.
    hash ^= hash >> 31;
    hash *= 0xBF58476D1CE4E5B9ULL;
    hash ^= hash >> 29;
    return hash;
}

void PopulationUpdate::indexRecords(const SubpopulationRecords& records, std::size_t capacity) {
    // The slot count is a power of two, at least 16 and at least twice the capacity, so the mask
    // works and the table is never more than half full; for example, capacity 10 gives 32.
    std::size_t slotCount = 16;
    while (slotCount < 2 * capacity) slotCount *= 2;
    slots.assign(slotCount, 0);
    hashes.clear();
    firstOf.clear();
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::uint64_t hash = allelesHash(records[k]);
        // Only the first record of equal alleles is ever found.
        const std::size_t first = findRecord(records, records[k], hash);
        if (first == NOT_FOUND) {
            insertRecord(k, hash);
        } else {
            hashes.push_back(hash);
            firstOf.push_back(first);
        }
    }
}

std::size_t PopulationUpdate::findRecord(const SubpopulationRecords& records,
                                         const SubpopulationRecord& alleles,
                                         std::uint64_t hash) const {
    const std::size_t mask = slots.size() - 1;
    // Linear probing ends at the first empty slot, which always exists because at most half the
    // slots are filled.
    for (std::size_t slot = hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t k = slots[slot] - 1;
        if (hashes[k] == hash && recordAt(records, k).sameAlleles(alleles)) return k;
    }
    return NOT_FOUND;
}

void PopulationUpdate::insertRecord(std::size_t k, std::uint64_t hash) {
    // Positions are entered in increasing order, so each resize adds only entry k.
    if (hashes.size() <= k) hashes.resize(k + 1);
    hashes[k] = hash;
    if (firstOf.size() <= k) firstOf.resize(k + 1);
    firstOf[k] = k;
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = k + 1;
}
