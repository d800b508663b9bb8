#pragma once

#include <cstdint>

#include "population/PopulationCode.h"

/// A population's code as the lists of a cell keep it, in 8 bytes instead of
/// 32. A code whose strategy indices are below 128 and whose gene masks hold
/// only gene numbers below 8 (every code of the usual scripts) is packed into
/// the 8 bytes; any other is held whole in a block of its own. Two packed
/// codes are equal exactly when their 8 bytes are: the form is canonical, so
/// a code that fits is never held in a block, and comparing the codes of a
/// cell's neighbours reads no memory but their lists.
class PackedCode {
public:
    /// The code whose fields are all 0.
    PackedCode() noexcept : bits(inside(PopulationCode{})) {}
    explicit PackedCode(const PopulationCode& code);
    PackedCode(const PackedCode& other);
    PackedCode(PackedCode&& other) noexcept : bits(other.bits) { other.bits = EMPTY; }
    PackedCode& operator=(const PackedCode& other);
    PackedCode& operator=(PackedCode&& other) noexcept;
    ~PackedCode() { release(); }

    /// The code itself.
    PopulationCode code() const;
    /// Whether this is the given code (without packing it).
    bool is(const PopulationCode& code) const;

    bool operator==(const PackedCode& other) const {
        if (bits == other.bits) return true;
        return !packed() && !other.packed() && *held() == *other.held();
    }
    bool operator!=(const PackedCode& other) const { return !(*this == other); }

private:
    /// Packed codes have the lowest bit set; a block's address never has.
    static constexpr std::uint64_t PACKED = 1;
    /// The zero code packed: what a moved-from code holds.
    static constexpr std::uint64_t EMPTY = PACKED;
    static constexpr unsigned INDEX_LIMIT = 128;
    static constexpr unsigned MASK_LIMIT = 256;

    /// Whether the code fits 8 bytes.
    static bool fits(const PopulationCode& code) {
        return code.ts < INDEX_LIMIT && code.ss < INDEX_LIMIT && code.n < MASK_LIMIT &&
               code.c < MASK_LIMIT && code.d < MASK_LIMIT && code.i < MASK_LIMIT &&
               code.v < MASK_LIMIT && code.ch < MASK_LIMIT;
    }
    /// The 8 bytes of a code that fits: the packed bit, the two indices in 7
    /// bits each, then the six masks in 8 bits each.
    static std::uint64_t inside(const PopulationCode& code) {
        return PACKED | std::uint64_t{code.ts} << 1 | std::uint64_t{code.ss} << 8 |
               std::uint64_t{code.n} << 16 | std::uint64_t{code.c} << 24 |
               std::uint64_t{code.d} << 32 | std::uint64_t{code.i} << 40 |
               std::uint64_t{code.v} << 48 | std::uint64_t{code.ch} << 56;
    }
    bool packed() const { return (bits & PACKED) != 0; }
    const PopulationCode* held() const { return reinterpret_cast<const PopulationCode*>(bits); }
    void release() noexcept {
        if (!packed()) delete held();
    }

    std::uint64_t bits;
};

// A cell's list keeps a code beside each population's pointer.
static_assert(sizeof(PackedCode) == 8);
