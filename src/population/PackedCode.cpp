/*
 * Builds, copies and reads back packed codes: a code that fits goes into the word itself with its
 * low tag bit set, any other is copied into a block of its own whose address the word holds.
 * Copies duplicate the block, moves take the word over and leave EMPTY behind, and `is` compares
 * without packing.
 */
#include "population/PackedCode.h"

#include <utility>

PackedCode::PackedCode(const PopulationCode& code)
    : bits(fits(code) ? inside(code) : reinterpret_cast<std::uint64_t>(new PopulationCode(code))) {}

PackedCode::PackedCode(const PackedCode& other)
    : bits(other.packed() ? other.bits
                          : reinterpret_cast<std::uint64_t>(new PopulationCode(*other.held()))) {}

PackedCode& PackedCode::operator=(const PackedCode& other) {
    // Copy assignment builds the copy first and then moves it in, so the old block is released
    // only after the new one exists; if the allocation throws, this code stays as it was.
    if (&other != this) *this = PackedCode(other);
    return *this;
}

PackedCode& PackedCode::operator=(PackedCode&& other) noexcept {
    if (&other != this) {
        release();
        bits = std::exchange(other.bits, EMPTY);
    }
    return *this;
}

PopulationCode PackedCode::code() const {
    if (!packed()) return *held();
    PopulationCode code;
    // Bit 0 is the tag, bits 1 to 7 hold ts, bits 8 to 14 hold ss, and each mask takes a whole
    // byte from bit 16 upward.
    code.ts = static_cast<unsigned>(bits >> 1 & 0x7F);
    code.ss = static_cast<unsigned>(bits >> 8 & 0x7F);
    code.n = static_cast<unsigned>(bits >> 16 & 0xFF);
    code.c = static_cast<unsigned>(bits >> 24 & 0xFF);
    code.d = static_cast<unsigned>(bits >> 32 & 0xFF);
    code.i = static_cast<unsigned>(bits >> 40 & 0xFF);
    code.v = static_cast<unsigned>(bits >> 48 & 0xFF);
    code.ch = static_cast<unsigned>(bits >> 56 & 0xFF);
    return code;
}

bool PackedCode::is(const PopulationCode& code) const {
    // The form is canonical, so a packed word can only equal a code that fits; a held code is
    // compared field by field.
    if (packed()) return fits(code) && bits == inside(code);
    return *held() == code;
}
