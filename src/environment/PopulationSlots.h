#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "population/PackedCode.h"

class PolymorphPopulation;

/// The ordinary populations of a cell with their codes, in one block: the
/// owning pointers first, then the codes, entry k of each for the population
/// at position k. The cell holds 16 bytes, and its populations take one block
/// instead of a list of pointers and a list of codes. Entries are only ever
/// appended.
class PopulationSlots {
public:
    using Owned = std::unique_ptr<PolymorphPopulation>;
    /// At most this many populations.
    static constexpr std::size_t MAX_SIZE = UINT32_MAX;

    PopulationSlots() noexcept = default;
    PopulationSlots(const PopulationSlots&) = delete;
    PopulationSlots& operator=(const PopulationSlots&) = delete;
    PopulationSlots(PopulationSlots&& other) noexcept;
    PopulationSlots& operator=(PopulationSlots&& other) noexcept;
    ~PopulationSlots();

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    std::size_t capacity() const { return room; }
    std::span<const Owned> populations() const { return {owned(), count}; }
    std::span<const PackedCode> codes() const { return {codeData(), count}; }

    /// Room for `n` entries without another block.
    void reserve(std::size_t n);
    /// Appends a population and its code.
    void push_back(Owned population, PackedCode code);
    /// Deletes every population; the block is kept.
    void clear();
    /// Empties the slots and makes `n` entries of no population and the
    /// default code, to be filled in place (`ownedSlots`, `codeSlots`).
    void resize(std::size_t n);
    std::span<Owned> ownedSlots() { return {owned(), count}; }
    std::span<PackedCode> codeSlots() { return {codeData(), count}; }

private:
    static constexpr std::size_t ENTRY_BYTES = sizeof(Owned) + sizeof(PackedCode);
    static_assert(alignof(PackedCode) <= alignof(Owned));

    Owned* owned() const { return reinterpret_cast<Owned*>(block); }
    PackedCode* codeData() const {
        return reinterpret_cast<PackedCode*>(block + room * sizeof(Owned));
    }
    /// Moves the entries into a block of `newRoom` entries.
    void regrow(std::size_t newRoom);
    void release() noexcept;

    std::byte* block = nullptr;
    std::uint32_t count = 0;
    std::uint32_t room = 0;
};
