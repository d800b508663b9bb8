#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>

/// The numbers of a gene's spectrum, its allele values followed by their
/// shares: up to four numbers (two alleles) inside the object, more in one
/// heap block. 24 bytes, where a general small vector of the same room takes
/// 40: every gene of every population of a lattice holds one.
class AlleleNumbers {
public:
    AlleleNumbers() noexcept : inside{} {}
    AlleleNumbers(std::initializer_list<float> numbers) : AlleleNumbers() {
        resize(numbers.size());
        std::copy(numbers.begin(), numbers.end(), data());
    }
    AlleleNumbers(const AlleleNumbers& other) : AlleleNumbers() { *this = other; }
    AlleleNumbers(AlleleNumbers&& other) noexcept : AlleleNumbers() { take(other); }
    AlleleNumbers& operator=(const AlleleNumbers& other) {
        if (&other == this) return *this;
        resize(other.count);
        std::copy_n(other.data(), other.count, data());
        return *this;
    }
    AlleleNumbers& operator=(AlleleNumbers&& other) noexcept {
        if (&other == this) return *this;
        release();
        take(other);
        return *this;
    }
    ~AlleleNumbers() { release(); }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    float* data() { return room > INSIDE ? outside : inside; }
    const float* data() const { return room > INSIDE ? outside : inside; }
    float* begin() { return data(); }
    float* end() { return data() + count; }
    const float* begin() const { return data(); }
    const float* end() const { return data() + count; }
    float& operator[](std::size_t i) { return data()[i]; }
    float operator[](std::size_t i) const { return data()[i]; }

    /// Keeps the first min(size, n) numbers; numbers added are 0.
    void resize(std::size_t n) {
        if (n > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("a gene spectrum of too many alleles");
        const auto wanted = static_cast<std::uint32_t>(n);
        if (wanted > room) {
            const std::uint32_t grown = std::max(wanted, room * 2);
            float* block = new float[grown];
            const std::uint32_t kept = count;
            std::copy_n(data(), kept, block);
            release();
            outside = block;
            room = grown;
            count = kept;
        }
        if (wanted > count) std::fill(data() + count, data() + wanted, 0.0f);
        count = wanted;
    }

private:
    static constexpr std::uint32_t INSIDE = 4;

    /// Frees the heap block, if any: the object is empty afterwards.
    void release() noexcept {
        if (room > INSIDE) delete[] outside;
        room = INSIDE;
        count = 0;
    }
    /// Takes the numbers of `other`, an empty object being this one; `other`
    /// is left empty.
    void take(AlleleNumbers& other) noexcept {
        if (other.room > INSIDE) {
            outside = other.outside;
            room = other.room;
        } else {
            std::memcpy(inside, other.inside, sizeof inside);
        }
        count = other.count;
        other.room = INSIDE;
        other.count = 0;
    }

    union {
        float inside[INSIDE];
        float* outside;
    };
    std::uint32_t count = 0;
    /// INSIDE while the numbers are held inside, else the block's length.
    std::uint32_t room = INSIDE;
};

static_assert(sizeof(AlleleNumbers) == 24);
