#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "population/SubpopulationRecord.h"

class MonoPopBuffer;
class SpectraBuffer;
class PolymorphPopulation;

/// The apply side of a lattice step for one population: its new size from
/// the organisms that left and arrived, with the arrivals' alleles joined to
/// the population, read from its entry of its cell's next-state buffer. Keeps its
/// working vectors across calls.
class PopulationUpdate {
public:
    /// Model 2. The new size is N - L + the sizes of the arriving spectra. If
    /// it exceeds 10.0, every gene's allele x gets the share
    /// (q(x) N - q(x) L + sum of q_in(x) n_in) / N', where alleles met only in
    /// arriving spectra join the gene. For the chemotaxis threshold gene the
    /// organisms moved by chemotaxis are taken from their own allele instead
    /// of from every allele in proportion. Returns the new size.
    double applySpectra(PolymorphPopulation& population, const SpectraBuffer& next, std::size_t p);
    /// Model 1. Every outgoing subpopulation leaves the first record of equal
    /// alleles and the total; every incoming one joins the first record of
    /// equal alleles and the total. Arrivals whose alleles the population
    /// lacks become new records, which are not appended here but left in
    /// `newRecords` in arrival order: the caller appends them once no other
    /// thread reads the population's records. Returns the new size.
    double applySubpopulations(PolymorphPopulation& population, const MonoPopBuffer& next,
                               std::size_t p);
    /// The records the last `applySubpopulations` made, to be appended in order.
    SubpopulationRecords& newRecords() { return added; }

private:
    static constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

    /// Hash of a record's alleles, equal for records of equal alleles.
    static std::uint64_t allelesHash(const SubpopulationRecord& record);
    /// Indexes the first record of every set of equal alleles, with room for
    /// `capacity` records.
    void indexRecords(const SubpopulationRecords& records, std::size_t capacity);
    /// Position of the first record with the alleles of `alleles`, or NOT_FOUND.
    std::size_t findRecord(const SubpopulationRecords& records, const SubpopulationRecord& alleles,
                           std::uint64_t hash) const;
    /// Enters record k, whose alleles are not indexed yet.
    void insertRecord(std::size_t k, std::uint64_t hash);
    /// Record k of the population's records followed by the new ones.
    SubpopulationRecord& recordAt(SubpopulationRecords& records, std::size_t k) {
        return k < records.size() ? records[k] : added[k - records.size()];
    }
    const SubpopulationRecord& recordAt(const SubpopulationRecords& records, std::size_t k) const {
        return k < records.size() ? records[k] : added[k - records.size()];
    }

    std::vector<float> values;
    std::vector<float> shares;
    std::vector<float> arriving;
    std::vector<double> counts;
    /// Open-addressing table of record positions plus one (0: empty slot)
    /// and the hash of every record.
    std::vector<std::size_t> slots;
    std::vector<std::uint64_t> hashes;
    /// Per record, the position of the first record of equal alleles.
    std::vector<std::size_t> firstOf;
    /// New records of the population last applied (model 1).
    SubpopulationRecords added;
};
