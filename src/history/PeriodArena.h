#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

/// One block per cell from which the buffers of a history period take their
/// room: the rows of sizes and concentrations, and each population's sizes
/// and gene shares. A cell then holds one heap block for its period instead
/// of one per buffer, each with the allocator's header and rounding.
///
/// The block is sized when a period starts, from the widths of the cell's
/// first row. A buffer that outgrows its slice, or finds the block full,
/// moves to storage of its own. Slices are given back all at once: a period
/// starts only once every buffer has let go of its slice (cleared).
class PeriodArena {
public:
    PeriodArena() = default;
    PeriodArena(const PeriodArena&) = delete;
    PeriodArena& operator=(const PeriodArena&) = delete;
    PeriodArena(PeriodArena&& other) noexcept : block(other.block) { other.block = nullptr; }
    PeriodArena& operator=(PeriodArena&& other) noexcept {
        if (this != &other) {
            release();
            block = other.block;
            other.block = nullptr;
        }
        return *this;
    }
    ~PeriodArena() { release(); }

    /// The bytes a slice of `n` items of T takes: slices keep 8-byte alignment.
    template <typename T>
    static std::size_t slice(std::size_t n) {
        return (n * sizeof(T) + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    }

    /// Starts a period of `bytes` in all: the block is kept when it is large
    /// enough and made anew otherwise. No slice of the last period may be in
    /// use.
    void start(std::size_t bytes) {
        if (bytes > UINT32_MAX) {
            // Such a period's buffers keep storage of their own.
            release();
            return;
        }
        if (block != nullptr && block->size >= bytes) {
            block->used = 0;
            return;
        }
        release();
        if (bytes == 0) return;
        void* made = ::operator new(sizeof(Header) + bytes, std::nothrow);
        if (made == nullptr) return;  // the buffers fall back to storage of their own
        block = new (made) Header{static_cast<std::uint32_t>(bytes), 0};
    }

    /// Room for `n` items of T from the block, or null when it has too little.
    template <typename T>
    T* take(std::size_t n) {
        static_assert(alignof(T) <= ALIGNMENT);
        const std::size_t bytes = slice<T>(n);
        if (block == nullptr || bytes == 0 || bytes > block->size - block->used) return nullptr;
        std::byte* at = reinterpret_cast<std::byte*>(block + 1) + block->used;
        block->used += static_cast<std::uint32_t>(bytes);
        return reinterpret_cast<T*>(at);
    }

    /// The block's length in bytes (0 without one).
    std::size_t size() const { return block == nullptr ? 0 : block->size; }

private:
    static constexpr std::size_t ALIGNMENT = 8;
    struct alignas(ALIGNMENT) Header {
        std::uint32_t size;
        std::uint32_t used;
    };

    void release() noexcept {
        if (block == nullptr) return;
        block->~Header();
        ::operator delete(block);
        block = nullptr;
    }

    Header* block = nullptr;
};
