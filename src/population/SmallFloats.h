#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>

/// A short list of floats: up to four inside the object, more in one heap
/// block. 24 bytes, where a general small vector of the same room takes 40.
/// Every gene of every population holds its spectrum in one (allele values,
/// then their shares), and every cell its concentrations and demands.
class SmallFloats {
public:
    SmallFloats() noexcept : inside{} {}
    SmallFloats(std::initializer_list<float> numbers) : SmallFloats() {
        resize(numbers.size());
        std::copy(numbers.begin(), numbers.end(), data());
    }
    SmallFloats(std::size_t n, float value) : SmallFloats() {
        resize(n);
        std::fill(begin(), end(), value);
    }
    template <typename Iterator>
    SmallFloats(Iterator first, Iterator last) : SmallFloats() {
        resize(static_cast<std::size_t>(std::distance(first, last)));
        std::copy(first, last, data());
    }
    SmallFloats(const SmallFloats& other) : SmallFloats() { *this = other; }
    SmallFloats(SmallFloats&& other) noexcept : SmallFloats() { take(other); }
    SmallFloats& operator=(const SmallFloats& other) {
        if (&other == this) return *this;
        resize(other.count);
        std::copy_n(other.data(), other.count, data());
        return *this;
    }
    SmallFloats& operator=(SmallFloats&& other) noexcept {
        if (&other == this) return *this;
        release();
        take(other);
        return *this;
    }
    ~SmallFloats() { release(); }

    std::size_t size() const { return count; }
    static constexpr std::size_t max_size() { return std::numeric_limits<std::uint32_t>::max(); }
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
        if (n > max_size()) throw std::length_error("a list of too many numbers");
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
    void take(SmallFloats& other) noexcept {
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

static_assert(sizeof(SmallFloats) == 24);
