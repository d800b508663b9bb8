#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>

/// A population's molecules per declared substrate: its nonspecific stocks,
/// its specific stocks and the specific substrates it will release
/// (production, one entry per specific substrate), one part after the other
/// in one run. For the usual few substrates the run lies inside the population
/// itself, in the cache lines that feeding, growth and the exchange read
/// anyway; more substrates than INLINE spill to one block on the heap. The
/// object holds 60 bytes; its owner may place 4 bytes of its own after them
/// (`[[no_unique_address]]`).
class SubstrateStocks {
public:
    /// Values held inside the object.
    static constexpr std::size_t INLINE = 7;
    /// Longest part; a run declares far fewer substrates of a kind.
    static constexpr std::size_t MAX_PART = std::numeric_limits<std::uint16_t>::max();

    SubstrateStocks() noexcept : inside{} {}
    /// Every part of the given length (production as long as the specific
    /// stocks), every value 0. Throws std::length_error for a part longer
    /// than MAX_PART.
    SubstrateStocks(std::size_t nonspecific, std::size_t specific) : inside{} {
        if (nonspecific > MAX_PART || specific > MAX_PART)
            throw std::length_error("more stocks than a population can hold");
        nsCount = static_cast<std::uint16_t>(nonspecific);
        ssCount = static_cast<std::uint16_t>(specific);
        if (total() > INLINE) outside = new double[total()];
        std::fill_n(data(), total(), 0.0);
    }
    SubstrateStocks(const SubstrateStocks& other) : SubstrateStocks(other.nsCount, other.ssCount) {
        std::copy_n(other.data(), total(), data());
    }
    SubstrateStocks(SubstrateStocks&& other) noexcept : inside{} { take(other); }
    SubstrateStocks& operator=(const SubstrateStocks& other) {
        if (&other != this) *this = SubstrateStocks(other);
        return *this;
    }
    SubstrateStocks& operator=(SubstrateStocks&& other) noexcept {
        if (&other != this) {
            release();
            take(other);
        }
        return *this;
    }
    ~SubstrateStocks() { release(); }

    std::span<double> nonspecific() { return {data(), nsCount}; }
    std::span<const double> nonspecific() const { return {data(), nsCount}; }
    std::span<double> specific() { return {data() + nsCount, ssCount}; }
    std::span<const double> specific() const { return {data() + nsCount, ssCount}; }
    std::span<double> production() { return {data() + nsCount + ssCount, ssCount}; }
    std::span<const double> production() const { return {data() + nsCount + ssCount, ssCount}; }

    /// Replaces a part's values; the part takes the length of `given`. The
    /// production takes the specific stocks' new length, keeping the values
    /// of the substrates both lengths hold (0 for the others).
    void setNonspecific(std::span<const double> given) {
        if (given.size() == nsCount)
            std::copy(given.begin(), given.end(), nonspecific().begin());
        else
            *this = joined(given, specific(), production());
    }
    void setSpecific(std::span<const double> given) {
        if (given.size() == ssCount)
            std::copy(given.begin(), given.end(), specific().begin());
        else
            *this = joined(nonspecific(), given, production());
    }
    /// Throws std::length_error for a production of another length than the
    /// specific stocks.
    void setProduction(std::span<const double> given) {
        if (given.size() != ssCount)
            throw std::length_error("a production of another length than the specific stocks");
        std::copy(given.begin(), given.end(), production().begin());
    }

private:
    static SubstrateStocks joined(std::span<const double> nonspecific,
                                  std::span<const double> specific,
                                  std::span<const double> production) {
        SubstrateStocks made(nonspecific.size(), specific.size());
        std::copy(nonspecific.begin(), nonspecific.end(), made.nonspecific().begin());
        std::copy(specific.begin(), specific.end(), made.specific().begin());
        std::copy_n(production.begin(), std::min(production.size(), specific.size()),
                    made.production().begin());
        return made;
    }

    std::size_t total() const { return std::size_t(nsCount) + 2 * std::size_t(ssCount); }
    double* data() { return total() > INLINE ? outside : inside; }
    const double* data() const { return total() > INLINE ? outside : inside; }
    void release() noexcept {
        if (total() > INLINE) delete[] outside;
        nsCount = ssCount = 0;
    }
    /// Takes `other`'s values and leaves it empty; this object holds none.
    void take(SubstrateStocks& other) noexcept {
        nsCount = other.nsCount;
        ssCount = other.ssCount;
        if (total() > INLINE)
            outside = other.outside;
        else
            std::copy_n(other.inside, total(), inside);
        other.nsCount = other.ssCount = 0;
    }

    union {
        double inside[INLINE];
        double* outside;
    };
    std::uint16_t nsCount = 0;
    std::uint16_t ssCount = 0;
};
