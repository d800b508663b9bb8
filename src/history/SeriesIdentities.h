#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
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

/// A series' identity with the allele values of its last row: every series
/// of a gene whose values stay as they are (the usual case) shares one.
struct SeriesShape {
    /// Values kept in the shape; a row of more goes to the series' own block.
    static constexpr std::uint32_t VALUES = 4;
    const SeriesIdentity* identity = nullptr;
    /// The last row's allele count.
    std::uint32_t count = 0;
    /// Its values (the first `count`; the others are 0).
    float values[VALUES] = {};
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

    /// The kept shape of `identity` with a last row of `count` values (at
    /// most SeriesShape::VALUES of them are read), kept now if there was
    /// none. Shapes never move once kept. Safe to call on several threads.
    const SeriesShape& keepShape(const SeriesIdentity* identity, std::uint32_t count,
                                 const float* values) {
        SeriesShape shape;
        shape.identity = identity;
        shape.count = count;
        for (std::uint32_t n = 0; n < count && n < SeriesShape::VALUES; ++n)
            shape.values[n] = values[n];
        std::lock_guard<std::mutex> lock(shapesMutex);
        return *shapes.insert(shape).first;
    }
    /// The shapes kept so far (not while other threads keep shapes).
    std::size_t shapeCount() const { return shapes.size(); }

private:
    /// Values are told apart by their bits, NaN and signed zeros included.
    struct ShapeBefore {
        static auto key(const SeriesShape& s) {
            return std::tuple(reinterpret_cast<std::uintptr_t>(s.identity), s.count,
                              std::bit_cast<std::uint32_t>(s.values[0]),
                              std::bit_cast<std::uint32_t>(s.values[1]),
                              std::bit_cast<std::uint32_t>(s.values[2]),
                              std::bit_cast<std::uint32_t>(s.values[3]));
        }
        bool operator()(const SeriesShape& a, const SeriesShape& b) const {
            return key(a) < key(b);
        }
    };
    static_assert(SeriesShape::VALUES == 4, "the shapes' order reads four values");
    std::mutex shapesMutex;
    std::set<SeriesShape, ShapeBefore> shapes;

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
