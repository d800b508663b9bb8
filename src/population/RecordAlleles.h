#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/container/small_vector.hpp>

/// The allele values of a model-1 record: one value per gene, chromosome
/// after chromosome (N, S, P, I, CH), in one run. For the usual few genes the
/// run lies inside the record, so that a population's records are one
/// contiguous list and the growth step reads them without a load per
/// chromosome; more values than INLINE spill to one block on the heap.
class RecordAlleles {
public:
    /// Chromosomes (value lists) of a record.
    static constexpr std::size_t KINDS = 5;
    /// Values held inside the object.
    static constexpr std::size_t INLINE = 6;

    /// The values of chromosome `kind` (below KINDS).
    std::span<const float> operator[](std::size_t kind) const {
        return {values.data() + starts[kind], std::size_t(starts[kind + 1] - starts[kind])};
    }
    std::span<float> operator[](std::size_t kind) {
        return {values.data() + starts[kind], std::size_t(starts[kind + 1] - starts[kind])};
    }

    /// Adds a value at the end of chromosome `kind`.
    void append(std::size_t kind, float value) {
        values.insert(values.begin() + starts[kind + 1], value);
        for (std::size_t k = kind + 1; k <= KINDS; ++k) ++starts[k];
    }
    /// Replaces the values of chromosome `kind`; it takes the length of `given`.
    void assign(std::size_t kind, std::span<const float> given) {
        const std::size_t begin = starts[kind];
        const std::size_t end = starts[kind + 1];
        values.erase(values.begin() + begin, values.begin() + end);
        values.insert(values.begin() + begin, given.begin(), given.end());
        const std::ptrdiff_t change = std::ptrdiff_t(given.size()) - std::ptrdiff_t(end - begin);
        for (std::size_t k = kind + 1; k <= KINDS; ++k)
            starts[k] = static_cast<std::uint16_t>(std::ptrdiff_t(starts[k]) + change);
    }
    /// Values of all chromosomes together.
    std::size_t total() const { return values.size(); }
    /// Largest number of values a record holds (the starts are 16-bit).
    static constexpr std::size_t MAX_TOTAL = UINT16_MAX;

    /// Chromosome by chromosome, value by value equal (floats compared as
    /// numbers).
    bool operator==(const RecordAlleles& other) const {
        return starts == other.starts && std::equal(values.begin(), values.end(), other.values.begin());
    }

private:
    boost::container::small_vector<float, INLINE> values;
    /// Chromosome k holds values[starts[k]] up to values[starts[k + 1]].
    std::array<std::uint16_t, KINDS + 1> starts{};
};
