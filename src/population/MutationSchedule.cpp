/*
 * Mutation schedules per population. Each schedule is read lazily from a text file, and each
 * model-1 growth step may fire its entries to split a mutant off a subpopulation record. `apply`
 * loads `mutations<N>.txt` at generation 1 and then draws, for every entry, whether it fires.
 * `fire` chooses a record, a value vector, a position, a fraction and a new value. The mutant
 * takes that fraction of the record's organisms and joins the first record with equal values, or
 * is appended. Every choice comes from `RandomSource::next`, so the number and order of draws
 * decide which mutations happen.
 */
#include "population/MutationSchedule.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "population/RandomSource.h"
#include "strategies/GrowthContext.h"

namespace {

/// Lines of the schedule file before its first entry.
constexpr int HEADING_LINES = 10;
/// Values closer than this are the same allele.
constexpr float SAME_ALLELE = 0.001f;

// Tokens are read as a text stream reads numbers: an optional sign, digits;
// "inf", "nan" and hexadecimal floats are not numbers here.
template <typename Integer>
bool readInteger(const std::string& token, Integer& result) {
    // `std::from_chars` accepts no leading '+', so a single '+' is skipped here; "+-5" keeps its
    // '+' and fails. The whole token must be consumed, so "12x" is refused.
    const char* begin = token.data();
    const char* end = begin + token.size();
    if (token.size() > 1 && token[0] == '+' && token[1] != '-') ++begin;
    auto [stop, error] = std::from_chars(begin, end, result);
    return error == std::errc() && stop == end;
}

// Only digits, signs, '.', 'e' and 'E' pass this filter, which keeps "inf", "nan" and "0x1p3" away
// from strtof and strtod. An empty token also fails.
bool plainDecimal(const std::string& token) {
    for (char c : token)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.' &&
            c != 'e' && c != 'E')
            return false;
    return !token.empty();
}

bool readFloat(const std::string& token, float& result) {
    if (!plainDecimal(token)) return false;
    char* stop = nullptr;
    result = std::strtof(token.c_str(), &stop);
    // A value outside float range comes back infinite and is refused, for example "1e50".
    return stop == token.c_str() + token.size() && std::isfinite(result);
}

bool readDouble(const std::string& token, double& result) {
    if (!plainDecimal(token)) return false;
    char* stop = nullptr;
    result = std::strtod(token.c_str(), &stop);
    return stop == token.c_str() + token.size() && std::isfinite(result);
}

/// Reads one entry's ten tokens; false at the first token that cannot be read.
bool readEntry(std::istream& in, MutationScheduleEntry& entry) {
    std::string token;
    auto next = [&]() { return static_cast<bool>(in >> token); };
    // The ten fields, in order, are generation, allele, kind, position, value, lower bound, step,
    // upper bound, probability and fraction. Short-circuiting stops at the first token that is
    // missing or unreadable.
    return next() && readInteger(token, entry.generation) && next() &&
           readInteger(token, entry.allele) && next() && readInteger(token, entry.kind) && next() &&
           readInteger(token, entry.position) && next() && readFloat(token, entry.value) &&
           next() && readFloat(token, entry.lowerBound) && next() && readFloat(token, entry.step) &&
           next() && readFloat(token, entry.upperBound) && next() &&
           readDouble(token, entry.probability) && next() && readDouble(token, entry.fraction);
}

/// Why an entry cannot be used, or null.
const char* refusal(const MutationScheduleEntry& entry) {
    // In the entry fields, -1 means "draw at random". A random value also needs a positive step,
    // and an explicit fraction must lie within [0, 1].
    if (entry.allele < -1 || entry.kind < -1 || entry.position < -1)
        return "indices must be -1 or from 0 on";
    if (entry.value == -1.0f && !(entry.step > 0.0f))
        return "the step of a random value must be positive";
    if (entry.fraction != -1.0 && !(entry.fraction >= 0.0 && entry.fraction <= 1.0))
        return "the fraction must lie in [0, 1]";
    return nullptr;
}

std::string fileName(unsigned population) {
    return "mutations" + std::to_string(population) + ".txt";
}

std::string text(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// `count` must be nonzero. `fire` calls this only after finding a record with organisms or a
// nonzero number of values, or with the constant 5.
unsigned drawBelow(std::size_t count) {
    return static_cast<unsigned>(static_cast<std::size_t>(RandomSource::next()) % count);
}

}  // namespace

// The six digits are drawn lowest first. For example, digits 3, 0, 0, 0, 0, 5 give 500003, and the
// result is 0.500003 + 0.000001 = 0.500004. The added millionth keeps an all-zero draw from giving
// 0.
double MutationSchedule::sixDigitNumber() {
    long digits = 0;
    long power = 1;
    for (int k = 0; k < 6; ++k) {
        digits += (RandomSource::next() % 10) * power;
        power *= 10;
    }
    return static_cast<double>(digits) * 0.000001 + 0.000001;
}

double MutationSchedule::randomFraction() {
    const int r1 = RandomSource::next();
    const int r2 = RandomSource::next();
    const int r3 = RandomSource::next();
    // For example, draws ending in 7, 2 and 9 give 0.7 + 0.02 + 0.009 + 0.001 = 0.730.
    return (r1 % 10) / 10.0 + (r2 % 10) / 100.0 + (r3 % 10) / 1000.0 + 0.001;
}

// Sizes are ignored here. Two records match only if every vector has the same length and every
// pair of values differs by less than SAME_ALLELE; a NaN matches nothing.
bool MutationSchedule::sameAllele(const SubpopulationRecord& a, const SubpopulationRecord& b) {
    for (int kind = 0; kind < SubpopulationRecord::KINDS; ++kind) {
        const std::span<const float> left = a.values[std::size_t(kind)];
        const std::span<const float> right = b.values[std::size_t(kind)];
        if (left.size() != right.size()) return false;
        for (std::size_t n = 0; n < left.size(); ++n)
            if (!(std::fabs(left[n] - right[n]) < SAME_ALLELE)) return false;
    }
    return true;
}

// Candidates are relative changes from `current`. Going up with current 1.0, step 0.3 and upper
// bound 1.8, they are about {0.3, 0.6, 0.8}: 1.9 passes the bound, so the last candidate is the
// bound itself.
bool MutationSchedule::stepCandidates(float current, float lowerBound, float step, float upperBound,
                                      int direction, std::vector<float>& candidates) {
    candidates.clear();
    if (!(step > 0.0f)) return false;
    if (direction > 0) {
        const float hi = upperBound <= 2.0f * current ? upperBound : 2.0f * current;
        // The ceiling is at most twice `current`, so an upward step needs a positive current.
        if (!(hi > current)) return false;
        for (float x = current + step; x < hi;) {
            candidates.push_back((x - current) / current);
            const float next = x + step;
            // A step too small to move `x` in float, or a list reaching MAX_CANDIDATES, abandons
            // the walk with an empty list.
            if (next == x || candidates.size() >= MAX_CANDIDATES) {
                candidates.clear();
                return false;
            }
            x = next;
        }
        candidates.push_back((hi - current) / current);
    } else {
        const float lo = lowerBound >= 0.0f ? lowerBound : 0.0f;
        // The floor is never below 0, so a downward step also needs a positive current. This keeps
        // the divisions by `current` away from zero.
        if (!(lo < current)) return false;
        for (float x = current - step; x > lo;) {
            candidates.push_back((current - x) / current);
            const float next = x - step;
            if (next == x || candidates.size() >= MAX_CANDIDATES) {
                candidates.clear();
                return false;
            }
            x = next;
        }
        candidates.push_back((current - lo) / current);
    }
    return true;
}

// The weight 30·d·(1−d)^4 peaks at d = 0.2 and is 0 at d = 0 and d = 1. For {0.3, 0.6, 0.8}, the
// shares are about 0.812, 0.173 and 0.014, so t = 0.9 passes the first share and picks index 1.
int MutationSchedule::pickCandidate(const std::vector<float>& candidates, double t) {
    auto weight = [](float d) {
        const float rest = 1.0f - d;
        return 30.0f * d * rest * rest * rest * rest;
    };
    float sum = 0.0f;
    for (float d : candidates) sum += weight(d);
    // The sum is 0, for example, when the only candidate is 1. That happens when a downward step
    // of at least `current` reaches a floor of 0 at once.
    if (!(sum > 0.0f) || !std::isfinite(sum)) return -1;
    for (std::size_t n = 0; n < candidates.size(); ++n) {
        const double w = static_cast<double>(weight(candidates[n]) / sum);
        if (t <= w) return static_cast<int>(n);
        t -= w;
    }
    // Rounding can leave `t` beyond the last share. The caller then keeps the current value.
    return -1;
}

void MutationSchedule::read(std::istream& in, const std::string& source) {
    std::string line;
    // The heading lines are skipped whatever they contain.
    for (int n = 0; n < HEADING_LINES && std::getline(in, line); ++n) {
    }
    MutationScheduleEntry entry;
    // Entries are numbered from 1 in file order, refused ones included, so warnings name the
    // entry's place in the file. Reading ends at the first unreadable token, and later entries are
    // not read.
    for (std::size_t number = 1; readEntry(in, entry); ++number) {
        if (const char* reason = refusal(entry)) {
            std::cerr << "Warning! " << source << ", entry " << number << ": " << reason
                      << " (entry ignored)" << std::endl;
        } else {
            entries.push_back(entry);
            entryNumbers.push_back(number);
        }
        entry = MutationScheduleEntry();
    }
}

// An added entry is not checked here; `fire` refuses it when it comes due.
void MutationSchedule::addEntry(const MutationScheduleEntry& entry) {
    entries.push_back(entry);
    entryNumbers.push_back(entries.size());
}

void MutationSchedule::load(unsigned populationNumber) {
    // The flag is set before the file is opened, so a missing file is not looked for again. It
    // leaves the schedule as it is.
    loaded = true;
    const std::string name = fileName(populationNumber);
    std::ifstream file(name);
    if (file) read(file, name);
}

void MutationSchedule::skip(std::size_t entry, const std::string& reason) const {
    std::cerr << "Warning! " << fileName(owner) << ", entry " << entryNumbers[entry] << ": "
              << reason << " (skipped)" << std::endl;
}

void MutationSchedule::apply(SubpopulationRecords& records) {
    apply(records, GrowthContext::currentGeneration, GrowthContext::currentPopulation);
}

void MutationSchedule::apply(SubpopulationRecords& records, std::int64_t generation,
                             unsigned populationNumber) {
    // The file is loaded only in generation 1. A schedule first applied in a later generation
    // never reads it.
    if (!loaded && generation == 1) load(populationNumber);
    owner = populationNumber;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const MutationScheduleEntry& entry = entries[n];
        // Each entry uses up one or two draws on every call, whether or not its generation
        // matches. The sequence of later draws therefore depends on how many entries there are.
        const double p = entry.probability == -1.0 ? sixDigitNumber() : entry.probability;
        const double u = sixDigitNumber();
        // The entry fires when u ≤ p. With p = 0.25, about a quarter of the draws fire it.
        if (!(p >= u)) continue;
        // A generation of -1 fires the entry in every generation its draw allows.
        if (entry.generation == -1) {
            fire(entry, n, records, true);
        } else if (entry.generation == generation) {
            fire(entry, n, records, false);
        }
    }
}

void MutationSchedule::fire(const MutationScheduleEntry& entry, std::size_t number,
                            SubpopulationRecords& records, bool everyGeneration) {
    if (const char* reason = refusal(entry)) {
        skip(number, reason);
        return;
    }
    const std::size_t count = records.size();
    bool anyOrganisms = false;
    for (const SubpopulationRecord& record : records) anyOrganisms |= record.size != 0.0;
    // At least one record with organisms is required, so that redrawing past empty records can
    // end.
    if (!anyOrganisms) {
        skip(number, "no subpopulation record holds organisms");
        return;
    }

    // 1. The record.
    std::size_t i = 0;
    if (entry.allele != -1) {
        if (static_cast<std::uint64_t>(entry.allele) >= count) {
            skip(number, "there is no subpopulation record " + std::to_string(entry.allele) + " (" +
                             std::to_string(count) + " records)");
            return;
        }
        i = static_cast<std::size_t>(entry.allele);
    } else {
        i = drawBelow(count);
    }
    while (records[i].size == 0.0) i = drawBelow(count);

    // 2. and 3. The value vector and the position in it.
    const int kind = entry.kind != -1 ? entry.kind : static_cast<int>(drawBelow(5));
    std::int64_t position = entry.position;
    if (position == -1) {
        // A random position is drawn below the first record's count of values over all its
        // vectors.
        const std::size_t values = records.front().values.total();
        if (values == 0) {
            skip(number, "the subpopulation records hold no gene");
            return;
        }
        position = drawBelow(values);
    }

    // 4. The fraction of a one-time entry.
    double fraction = entry.fraction;
    // A one-time entry draws its fraction before the value, and an every-generation entry after it
    // (step 6). This order fixes which draws each one takes.
    if (!everyGeneration && fraction == -1.0) fraction = randomFraction();

    // A kind beyond the five vectors names no vector: the mutant equals its
    // record in every vector, and a random step from cur = -1 takes nothing
    // (its direction and choice are drawn all the same).
    const bool knownKind = kind >= 0 && kind < SubpopulationRecord::KINDS;
    if (knownKind) {
        const std::span<const float> vector = records[i].values[std::size_t(kind)];
        if (static_cast<std::uint64_t>(position) >= vector.size()) {
            skip(number, "position " + std::to_string(position) + " lies beyond the " +
                             std::to_string(vector.size()) + " values of vector " +
                             std::to_string(kind));
            return;
        }
    }

    // 5. The new value.
    float value = entry.value;
    if (value == -1.0f && !knownKind) {
        std::cout << "You found new gene type" << std::endl;
        RandomSource::next();
        sixDigitNumber();
    } else if (value == -1.0f) {
        const float current = records[i].values[std::size_t(kind)][std::size_t(position)];
        // An odd draw steps up, an even draw steps down.
        const int direction = RandomSource::next() % 2 != 0 ? 1 : -1;
        if (!stepCandidates(current, entry.lowerBound, entry.step, entry.upperBound, direction,
                            candidates)) {
            skip(number, "no random step from " + text(current) + " lies within the limits");
            return;
        }
        const int chosen = pickCandidate(candidates, sixDigitNumber());
        // The value becomes current·(1 ± d). With current 1.0 and d = 0.6 downward, the new value
        // is 0.4.
        value = chosen < 0
                    ? current
                    : current * candidates[std::size_t(chosen)] * static_cast<float>(direction) +
                          current;
    }

    // 6. The fraction of an every-generation entry.
    if (everyGeneration && fraction == -1.0) fraction = randomFraction();

    // 7. and 8. The mutant joins the first record of its alleles.
    SubpopulationRecord mutant = records[i];
    // With 200 organisms and a fraction of 0.25, the mutant gets 50 and the record keeps 150.
    mutant.size = static_cast<float>(records[i].size * fraction);
    if (knownKind) mutant.values[std::size_t(kind)][std::size_t(position)] = value;
    records[i].size -= mutant.size;
    // The first match can be the source record itself when the value did not change, and then its
    // size is restored in full.
    for (SubpopulationRecord& record : records) {
        if (sameAllele(record, mutant)) {
            record.size += mutant.size;
            return;
        }
    }
    records.push_back(std::move(mutant));
}
