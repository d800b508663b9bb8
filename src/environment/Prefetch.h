#pragma once

#include <cstddef>

/// Asks the processor to fetch every cache line of `bytes` bytes from `data`
/// (a hint only: nothing is read, and an unmapped address is ignored).
inline void prefetchBytes(const void* data, std::size_t bytes) {
    const char* at = static_cast<const char*>(data);
    for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(at + offset);
}
