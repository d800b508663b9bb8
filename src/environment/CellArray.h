#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "environment/Environment.h"

/// The cells of a lattice in one block, in index order: cell n sits at n
/// times the size of a cell from the first, so that finding a cell or its
/// neighbour reads no pointer, and cells near in the lattice are near in
/// memory. A place holds no cell until one is made there.
class CellArray {
public:
    explicit CellArray(std::size_t count)
        : places(count == 0 ? nullptr : std::allocator<Environment>().allocate(count)),
          present(count, 0) {}
    ~CellArray() {
        for (std::size_t n = 0; n < present.size(); ++n) clear(n);
        if (places != nullptr) std::allocator<Environment>().deallocate(places, present.size());
    }
    CellArray(const CellArray&) = delete;
    CellArray& operator=(const CellArray&) = delete;

    std::size_t size() const { return present.size(); }
    /// The cell at index n, null when none was made there.
    Environment* operator[](std::size_t n) const { return present[n] != 0 ? places + n : nullptr; }

    /// Makes the cell at index n from `args`, in place of (after destroying)
    /// any cell made there before.
    template <typename... Args>
    Environment& make(std::size_t n, Args&&... args) {
        clear(n);
        Environment* made =
            ::new (static_cast<void*>(places + n)) Environment(std::forward<Args>(args)...);
        present[n] = 1;
        return *made;
    }
    /// Destroys the cell at index n, if any.
    void clear(std::size_t n) noexcept {
        if (present[n] == 0) return;
        present[n] = 0;
        std::destroy_at(places + n);
    }

private:
    Environment* places;
    /// One byte per place: whether it holds a cell.
    std::vector<std::uint8_t> present;
};
