#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

/// A vector that is one pointer wide: its size and capacity (32 bits each)
/// are held at the head of its block, before the elements, and an empty
/// vector holds no block. For the lists every population keeps, where the 8
/// bytes a vector's sizes take beside the pointer decide how large the
/// population is. Elements must move without throwing.
template <typename T>
class ThinVector {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    ThinVector() = default;
    ThinVector(const ThinVector& other) {
        if (other.empty()) return;
        Block* made = allocate(other.size());
        try {
            std::uninitialized_copy(other.begin(), other.end(), elementsOf(made));
        } catch (...) {
            deallocate(made);
            throw;
        }
        made->size = other.head->size;
        head = made;
    }
    ThinVector(ThinVector&& other) noexcept : head(std::exchange(other.head, nullptr)) {}
    ThinVector& operator=(const ThinVector& other) {
        if (this != &other) {
            ThinVector copy(other);
            swap(copy);
        }
        return *this;
    }
    ThinVector& operator=(ThinVector&& other) noexcept {
        if (this != &other) {
            release();
            head = std::exchange(other.head, nullptr);
        }
        return *this;
    }
    ~ThinVector() { release(); }

    void swap(ThinVector& other) noexcept { std::swap(head, other.head); }

    std::size_t size() const { return head != nullptr ? head->size : 0; }
    std::size_t capacity() const { return head != nullptr ? head->capacity : 0; }
    bool empty() const { return size() == 0; }
    static constexpr std::size_t max_size() { return std::numeric_limits<std::uint32_t>::max(); }

    T* data() { return head != nullptr ? elementsOf(head) : nullptr; }
    const T* data() const { return head != nullptr ? elementsOf(head) : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    /// Destroys the elements; the block is kept for new ones.
    void clear() noexcept {
        if (head == nullptr) return;
        std::destroy_n(elementsOf(head), head->size);
        head->size = 0;
    }
    void reserve(std::size_t count) {
        if (count > capacity()) moveTo(count);
    }
    void push_back(T value) { insert(end(), std::move(value)); }
    /// Inserts `value` before `position`; returns where it now is.
    T* insert(const T* position, T value) {
        const std::size_t at = static_cast<std::size_t>(position - begin());
        const std::size_t count = size();
        if (count == max_size()) throw std::length_error("a list of too many elements");
        if (count == capacity()) moveTo(count < 4 ? count + 1 : count + count / 2);
        T* items = elementsOf(head);
        if (at == count) {
            ::new (static_cast<void*>(items + count)) T(std::move(value));
        } else {
            ::new (static_cast<void*>(items + count)) T(std::move(items[count - 1]));
            std::move_backward(items + at, items + count - 1, items + count);
            items[at] = std::move(value);
        }
        ++head->size;
        return items + at;
    }
    /// Removes the element at `position`; returns the position after it.
    T* erase(const T* position) {
        T* items = elementsOf(head);
        const std::size_t at = static_cast<std::size_t>(position - items);
        std::move(items + at + 1, items + head->size, items + at);
        std::destroy_at(items + head->size - 1);
        --head->size;
        return items + at;
    }

private:
    struct alignas(std::max(alignof(T), alignof(std::uint64_t))) Block {
        std::uint32_t size;
        std::uint32_t capacity;
    };

    static T* elementsOf(Block* block) {
        return std::launder(
            reinterpret_cast<T*>(reinterpret_cast<std::byte*>(block) + sizeof(Block)));
    }
    static const T* elementsOf(const Block* block) {
        return std::launder(
            reinterpret_cast<const T*>(reinterpret_cast<const std::byte*>(block) + sizeof(Block)));
    }
    static Block* allocate(std::size_t count) {
        if (count > max_size()) throw std::length_error("a list of too many elements");
        // The default alignment of `new` covers the block's head and every
        // element type admitted.
        void* memory = ::operator new(sizeof(Block) + count * sizeof(T));
        return ::new (memory) Block{0, static_cast<std::uint32_t>(count)};
    }
    static void deallocate(Block* block) noexcept { ::operator delete(static_cast<void*>(block)); }
    /// Moves the elements to a new block of room for `count`.
    void moveTo(std::size_t count) {
        Block* made = allocate(count);
        if (head != nullptr) {
            std::uninitialized_move(elementsOf(head), elementsOf(head) + head->size,
                                    elementsOf(made));
            made->size = head->size;
            release();
        }
        head = made;
    }
    void release() noexcept {
        if (head == nullptr) return;
        std::destroy_n(elementsOf(head), head->size);
        deallocate(head);
        head = nullptr;
    }

    Block* head = nullptr;
};
