#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "population/CompactVector.h"
#include "population/MutationScheduleEntry.h"
#include "population/SubpopulationRecord.h"

/// A population's schedule of mutations of its model-1 subpopulation records,
/// held by its growth processor. Entries are read from the file "mutations"
/// <number of the population in its cell> ".txt" in the working directory
/// when the population grows in the run's first generation (first 10 lines
/// skipped, then ten whitespace-separated tokens per entry in field order,
/// up to the first token that cannot be read); without a file the schedule
/// is empty and changes nothing. The entries never change afterwards.
///
/// In each growth step every entry is processed in order: p = its
/// probability (a six-digit number when -1) and u = a six-digit number; an
/// entry of generation -1 fires when p >= u, one of a given generation when
/// that is the current generation and p >= u. Firing takes a share of one
/// record (drawn where unspecified) into a mutant with one value changed
/// (given, or a random step from the current value weighted by
/// 30 d (1 - d)^4 over the relative changes d), which joins the first record
/// of the same alleles or becomes a new record. Sizes are conserved.
///
/// Entries that cannot be applied are reported on the error stream and
/// skipped: at load, a random step with a step of 0 or less, a fraction
/// outside [0, 1], negative indices other than -1; when firing, records that
/// all have size 0, a record index or a position beyond the records or the
/// chosen vector, records without genes when the position is drawn, and a
/// random step whose limit does not lie beyond the current value.
///
/// Every draw comes from RandomSource, in this order: p (when unspecified),
/// u, then on firing the record (again while the chosen one is empty), the
/// kind, the position, the fraction of a one-time entry, the direction and
/// the six-digit choice of a random step, the fraction of an every-generation
/// entry.
class MutationSchedule {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// Called in every model-1 growth step of a population that is large
    /// enough to grow, before its strategy runs. Loads the schedule in
    /// generation 1, then applies the entries due. The generation and the
    /// population's number come from GrowthContext, which the cell's growth
    /// step sets; outside it (generation -1) only the entries of every
    /// generation can fire.
    void apply(SubpopulationRecords& records);
    /// The same with the generation and the population's number given.
    void apply(SubpopulationRecords& records, std::int64_t generation, unsigned populationNumber);

    /// Appends the entries of a schedule text (the 10 heading lines
    /// included); `source` names it in messages.
    void read(std::istream& in, const std::string& source);
    void addEntry(const MutationScheduleEntry& entry);
    std::span<const MutationScheduleEntry> getEntries() const {
        return {entries.data(), entries.size()};
    }

    /// Sum of (rand() mod 10) * 10^k for k = 0..5 (first draw lowest), times
    /// 0.000001, plus 0.000001: from 0.000001 to 1.
    static double sixDigitNumber();
    /// (r1 mod 10) / 10 + (r2 mod 10) / 100 + (r3 mod 10) / 1000 + 0.001.
    static double randomFraction();
    /// The relative changes d of a random step from `current` in single
    /// precision: upward (direction > 0) to min(upperBound, 2 * current),
    /// downward to max(lowerBound, 0), one per grid step strictly inside
    /// the range and one for the limit itself. False (list empty) when the
    /// step is not positive, the limit does not lie beyond `current`, the
    /// grid does not advance in single precision, or the list would exceed
    /// MAX_CANDIDATES.
    static bool stepCandidates(float current, float lowerBound, float step, float upperBound,
                               int direction, std::vector<float>& candidates);
    /// The candidate chosen by a six-digit number t: weights 30 d (1 - d)^4
    /// normalised to sum 1; the first whose weight is at least t, t being
    /// reduced by each weight passed. -1 when none is taken.
    static int pickCandidate(const std::vector<float>& candidates, double t);
    /// Equal vector lengths and every pair of values closer than 0.001.
    static bool sameAllele(const SubpopulationRecord& a, const SubpopulationRecord& b);

    static constexpr std::size_t MAX_CANDIDATES = 1000000;

private:
    void load(unsigned populationNumber);
    /// Reports that entry `entry` of the list was not applied.
    void skip(std::size_t entry, const std::string& reason) const;
    /// Applies one entry to the records; `everyGeneration` selects when the
    /// fraction is drawn.
    void fire(const MutationScheduleEntry& entry, std::size_t number, SubpopulationRecords& records,
              bool everyGeneration);

    // Every model-1 population holds a schedule, mostly empty: the lists
    // keep 32-bit sizes.
    CompactVector<MutationScheduleEntry> entries;
    /// Number of each entry in its file (counted from 1), for messages.
    CompactVector<std::size_t> entryNumbers;
    bool loaded = false;
    /// Number of the population in its cell, which names its file.
    unsigned owner = 0;
    std::vector<float> candidates;
};
