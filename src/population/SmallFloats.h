#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>

/// A short list of floats: up to four inside the object, more in one heap
/// block. 20 bytes with 4-byte alignment, where a general small vector of the
/// same room takes 40: a gene packs its number and type and its traits'
/// pointer beside it in 32. Every gene of every population holds its spectrum
/// in one (allele values, then their shares), and every cell its
/// concentrations and demands.
///
/// The numbers are outside exactly when there are more than four; the block
/// then holds the smallest power of two not below the count, so that its
/// length need not be stored.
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
    static constexpr std::size_t max_size() { return std::size_t{1} << 31; }
    bool empty() const { return count == 0; }
    float* data() { return count > INSIDE ? block() : inside; }
    const float* data() const { return count > INSIDE ? block() : inside; }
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
        if (wanted <= INSIDE) {
            if (count > INSIDE) {
                // Back inside: the block's first numbers are kept.
                float* held = block();
                std::copy_n(held, wanted, inside);
                delete[] held;
                count = wanted;
                return;
            }
        } else if (count <= INSIDE || roomFor(wanted) > roomFor(count)) {
            float* grown = new float[roomFor(wanted)];
            std::copy_n(data(), count, grown);
            if (count > INSIDE) delete[] block();
            setBlock(grown);
        }
        const std::uint32_t kept = count;
        count = wanted;
        if (wanted > kept) std::fill(data() + kept, data() + wanted, 0.0f);
    }

private:
    static constexpr std::uint32_t INSIDE = 4;

    /// The length of the block that holds `n` numbers (n above INSIDE).
    static std::size_t roomFor(std::uint32_t n) { return std::bit_ceil(std::size_t{n}); }
    /// The heap block, stored in the bytes of the inside numbers.
    float* block() const {
        float* held;
        std::memcpy(&held, inside, sizeof held);
        return held;
    }
    void setBlock(float* held) { std::memcpy(inside, &held, sizeof held); }

    /// Frees the heap block, if any: the object is empty afterwards.
    void release() noexcept {
        if (count > INSIDE) delete[] block();
        count = 0;
    }
    /// Takes the numbers of `other`, an empty object being this one; `other`
    /// is left empty.
    void take(SmallFloats& other) noexcept {
        std::memcpy(inside, other.inside, sizeof inside);
        count = other.count;
        other.count = 0;
    }

    /// The numbers, or the heap block's address in their first bytes.
    float inside[INSIDE];
    std::uint32_t count = 0;
};

static_assert(sizeof(SmallFloats) == 20 && alignof(SmallFloats) == 4);
static_assert(sizeof(float*) <= sizeof(float) * 4, "a block's address fits the inside numbers");
