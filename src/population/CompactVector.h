#pragma once

#include <boost/container/vector.hpp>
#include <cstdint>

/// A vector whose size and capacity are held in 32 bits: 16 bytes beside its
/// elements instead of 24, for the many small lists every cell keeps (a
/// genome's genes, the history's buffers). It holds at most 2^32 - 1 elements.
template <typename T>
using CompactVector = boost::container::vector<
    T, void,
    typename boost::container::vector_options<boost::container::stored_size<std::uint32_t>>::type>;
