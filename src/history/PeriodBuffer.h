#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "history/PeriodArena.h"

/// A list of numbers a history period fills: room taken from the cell's
/// period block (borrowed, never freed by the list) or storage of its own.
/// 16 bytes, like a list with 32-bit sizes.
///
/// Clearing a list lets go of its room, borrowed or its own, so that the
/// next period takes its room from the block again: a list that outgrew its
/// slice in one period does not keep room of its own beside a slice sized
/// for it in the next.
template <typename T>
class PeriodBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using value_type = T;

    PeriodBuffer() = default;
    /// A copy holds its values in storage of its own.
    PeriodBuffer(const PeriodBuffer& other) { append(other.items, other.count); }
    PeriodBuffer& operator=(const PeriodBuffer& other) {
        if (this != &other) {
            count = 0;
            append(other.items, other.count);
        }
        return *this;
    }
    PeriodBuffer(PeriodBuffer&& other) noexcept
        : items(std::exchange(other.items, nullptr)),
          count(std::exchange(other.count, 0)),
          room(std::exchange(other.room, 0)) {}
    PeriodBuffer& operator=(PeriodBuffer&& other) noexcept {
        if (this != &other) {
            free();
            items = std::exchange(other.items, nullptr);
            count = std::exchange(other.count, 0);
            room = std::exchange(other.room, 0);
        }
        return *this;
    }
    ~PeriodBuffer() { free(); }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    std::size_t capacity() const { return room & ~BORROWED; }
    static constexpr std::size_t max_size() { return ~BORROWED; }
    /// Whether the room is borrowed from a period block.
    bool borrowed() const { return (room & BORROWED) != 0; }
    T* data() { return items; }
    const T* data() const { return items; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }
    T& back() { return items[count - 1]; }

    void push_back(T value) {
        if (count == capacity()) grow(std::size_t{count} + 1);
        items[count++] = value;
    }
    void append(const T* values, std::size_t n) {
        if (n == 0) return;
        if (n > max_size() - count) throw std::length_error("a history buffer of too many values");
        if (count + n > capacity()) grow(count + n);
        std::memcpy(items + count, values, n * sizeof(T));
        count += static_cast<std::uint32_t>(n);
    }
    void pop_back() { --count; }
    template <typename Iterator>
    void assign(Iterator first, Iterator last) {
        count = 0;
        for (; first != last; ++first) push_back(*first);
    }
    void assign(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    /// Keeps the first min(size, n) values; values added are 0.
    void resize(std::size_t n) {
        if (n > max_size()) throw std::length_error("a history buffer of too many values");
        if (n > capacity()) grow(n);
        if (n > count) std::fill(items + count, items + n, T{});
        count = static_cast<std::uint32_t>(n);
    }
    /// Room for `n` values of its own.
    void reserve(std::size_t n) {
        if (n > max_size()) throw std::length_error("a history buffer of too many values");
        if (n > capacity()) moveTo(new T[n], n, false);
    }
    /// Room for `n` values, from `arena` when it has the room.
    void reserve(std::size_t n, PeriodArena* arena) {
        if (n <= capacity()) return;
        T* slice = arena != nullptr && n <= max_size() ? arena->take<T>(n) : nullptr;
        if (slice == nullptr) {
            reserve(n);
            return;
        }
        moveTo(slice, n, true);
    }
    /// Empty, without room.
    void clear() {
        count = 0;
        free();
    }

private:
    static constexpr std::uint32_t BORROWED = 0x80000000u;

    void grow(std::size_t wanted) {
        if (wanted > max_size()) throw std::length_error("a history buffer of too many values");
        const std::size_t doubled = std::min<std::size_t>(2 * std::size_t{capacity()}, max_size());
        const std::size_t n = std::max({wanted, doubled, std::size_t{4}});
        moveTo(new T[n], n, false);
    }
    void moveTo(T* target, std::size_t n, bool fromArena) {
        if (count > 0) std::memcpy(target, items, std::size_t{count} * sizeof(T));
        free();
        items = target;
        room = static_cast<std::uint32_t>(n) | (fromArena ? BORROWED : 0u);
    }
    void free() noexcept {
        if (!borrowed()) delete[] items;
        items = nullptr;
        room = 0;
    }

    T* items = nullptr;
    std::uint32_t count = 0;
    /// The room's length, with the top bit set when it is borrowed.
    std::uint32_t room = 0;
};
