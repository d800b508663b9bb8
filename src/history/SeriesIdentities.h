#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

/// What a gene series follows and how its files are named: the gene's place
/// in its population's genome and the safe label of its files.
struct SeriesIdentity {
    /// Chromosome position 0 to 4 (N, S, P, I, CH).
    int chromosome = 0;
    /// Position of the gene in its chromosome when the series was set up.
    std::size_t position = 0;
    /// 0-based gene number.
    unsigned number = 0;
    /// Two allele values closer than this are one allele (model 2 merging).
    float resolution = 0.01f;
    /// Safe file-name label, distinct within the population.
    std::string label;
};

/// The identities of the series of one population, kept once for every cell
/// that holds a population with the same list: a lattice repeats a few kinds
/// of population in every cell, and each series then carries a pointer
/// instead of its own copy. Lists never move once kept, so the pointers stay
/// valid for the life of the pool.
class SeriesIdentities {
public:
    using List = std::vector<SeriesIdentity>;

    /// The kept list equal to `list`, kept now if there was none.
    const List& keep(List list) { return *kept.insert(std::move(list)).first; }
    std::size_t size() const { return kept.size(); }

private:
    struct Before {
        static auto tie(const SeriesIdentity& s) {
            return std::tie(s.chromosome, s.position, s.number, s.label);
        }
        bool operator()(const List& a, const List& b) const {
            if (a.size() != b.size()) return a.size() < b.size();
            for (std::size_t n = 0; n < a.size(); ++n) {
                if (tie(a[n]) != tie(b[n])) return tie(a[n]) < tie(b[n]);
                // Resolutions are told apart by their bits, NaN included.
                const std::uint32_t x = std::bit_cast<std::uint32_t>(a[n].resolution);
                const std::uint32_t y = std::bit_cast<std::uint32_t>(b[n].resolution);
                if (x != y) return x < y;
            }
            return false;
        }
    };
    std::set<List, Before> kept;
};
