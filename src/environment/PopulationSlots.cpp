/*
 * Manages the single raw block behind PopulationSlots: the first `room` entries are owning
 * pointers and the next `room` are codes, so the address of every code depends on `room`. Entries
 * are built with placement new and destroyed by explicit destructor calls, and `count` says how
 * many are live.
 */
#include "environment/PopulationSlots.h"

#include <stdexcept>
#include <utility>

#include "population/PolymorphPopulation.h"

PopulationSlots::PopulationSlots(PopulationSlots&& other) noexcept
    : block(std::exchange(other.block, nullptr)),
      count(std::exchange(other.count, 0)),
      room(std::exchange(other.room, 0)) {}

PopulationSlots& PopulationSlots::operator=(PopulationSlots&& other) noexcept {
    if (&other != this) {
        // Frees this object's populations and block before taking the other's; the other is left
        // empty.
        release();
        block = std::exchange(other.block, nullptr);
        count = std::exchange(other.count, 0);
        room = std::exchange(other.room, 0);
    }
    return *this;
}

PopulationSlots::~PopulationSlots() {
    release();
}

void PopulationSlots::release() noexcept {
    // The live entries are destroyed first, because operator delete runs no destructors.
    clear();
    ::operator delete(block);
    block = nullptr;
    room = 0;
}

void PopulationSlots::clear() {
    Owned* entries = owned();
    PackedCode* codes = codeData();
    for (std::size_t k = 0; k < count; ++k) {
        entries[k].~Owned();
        codes[k].~PackedCode();
    }
    count = 0;
}

void PopulationSlots::regrow(std::size_t newRoom) {
    if (newRoom > MAX_SIZE) throw std::length_error("more populations than a cell can hold");
    auto* made = static_cast<std::byte*>(::operator new(newRoom* ENTRY_BYTES));
    auto* madeOwned = reinterpret_cast<Owned*>(made);
    // The codes start after `newRoom` pointers, not `room`: `room` changes only after the loop has
    // read the old layout through `owned()` and `codeData()`.
    auto* madeCodes = reinterpret_cast<PackedCode*>(made + newRoom * sizeof(Owned));
    Owned* entries = owned();
    PackedCode* codes = codeData();
    for (std::size_t k = 0; k < count; ++k) {
        new (madeOwned + k) Owned(std::move(entries[k]));
        entries[k].~Owned();
        new (madeCodes + k) PackedCode(std::move(codes[k]));
        codes[k].~PackedCode();
    }
    ::operator delete(block);
    block = made;
    room = static_cast<std::uint32_t>(newRoom);
}

void PopulationSlots::reserve(std::size_t n) {
    if (n > room) regrow(n);
}

void PopulationSlots::push_back(Owned population, PackedCode code) {
    if (count == room) {
        // Cells hold a few populations: exact room while they are few.
        const std::size_t wanted = count < 4 ? count + 1 : count + count / 2;
        // Growth is capped at MAX_SIZE; once count has reached MAX_SIZE, wanted exceeds it and
        // regrow throws length_error.
        regrow(wanted > MAX_SIZE && count < MAX_SIZE ? MAX_SIZE : wanted);
    }
    new (owned() + count) Owned(std::move(population));
    new (codeData() + count) PackedCode(std::move(code));
    ++count;
}

void PopulationSlots::resize(std::size_t n) {
    clear();
    reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        new (owned() + k) Owned();
        new (codeData() + k) PackedCode();
    }
    // count is set only after every entry is built; if reserve throws, the slots are left empty by
    // the earlier clear.
    count = static_cast<std::uint32_t>(n);
}
