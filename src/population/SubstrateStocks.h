#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/container/small_vector.hpp>

/// A population's molecules per declared substrate: its nonspecific stocks,
/// its specific stocks and the specific substrates it will release
/// (production), one part after the other in one run. For the usual few
/// substrates the run lies inside the population itself, in the cache lines
/// that feeding, growth and the exchange read anyway; more substrates than
/// INLINE spill to one block on the heap.
class SubstrateStocks {
public:
    /// Values held inside the object.
    static constexpr std::size_t INLINE = 8;

    SubstrateStocks() = default;
    /// Every part of the given length, every value 0.
    SubstrateStocks(std::size_t nonspecific, std::size_t specific, std::size_t production)
        : values(nonspecific + specific + production, 0.0),
          nsCount(static_cast<std::uint32_t>(nonspecific)),
          ssCount(static_cast<std::uint32_t>(specific)) {}

    std::span<double> nonspecific() { return {values.data(), nsCount}; }
    std::span<const double> nonspecific() const { return {values.data(), nsCount}; }
    std::span<double> specific() { return {values.data() + nsCount, ssCount}; }
    std::span<const double> specific() const { return {values.data() + nsCount, ssCount}; }
    std::span<double> production() {
        return {values.data() + nsCount + ssCount, values.size() - nsCount - ssCount};
    }
    std::span<const double> production() const {
        return {values.data() + nsCount + ssCount, values.size() - nsCount - ssCount};
    }

    /// Replaces a part's values; the part takes the length of `given`.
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
    void setProduction(std::span<const double> given) {
        if (given.size() == production().size())
            std::copy(given.begin(), given.end(), production().begin());
        else
            *this = joined(nonspecific(), specific(), given);
    }

private:
    static SubstrateStocks joined(std::span<const double> nonspecific,
                                  std::span<const double> specific,
                                  std::span<const double> production) {
        SubstrateStocks made(nonspecific.size(), specific.size(), production.size());
        std::copy(nonspecific.begin(), nonspecific.end(), made.nonspecific().begin());
        std::copy(specific.begin(), specific.end(), made.specific().begin());
        std::copy(production.begin(), production.end(), made.production().begin());
        return made;
    }

    boost::container::small_vector<double, INLINE> values;
    std::uint32_t nsCount = 0;
    std::uint32_t ssCount = 0;
};
