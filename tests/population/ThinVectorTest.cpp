/*
 * Tests ThinVector, a vector one pointer wide that owns a heap block, against std::vector. Each
 * mix of inserts, erases, clears and reserves must leave the same elements. Capacity grows 1, 2,
 * 3, 4 and then by half. Copies own their elements, and moves hand the block over. The Tracked
 * element counts live objects, so each test can check that every element is destroyed exactly
 * once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "population/ThinVector.h"

namespace {

/// An element that counts the live objects of its type and owns storage of
/// its own, so that a missed or repeated destruction shows.
struct Tracked {
    // The count is shared by all tests, and each test must bring it back to zero, so a missed or
    // repeated destruction shows as a count off zero.
    static int live;
    std::string text;
    explicit Tracked(int value) : text("element " + std::to_string(value)) { ++live; }
    Tracked(const Tracked& other) : text(other.text) { ++live; }
    Tracked(Tracked&& other) noexcept : text(std::move(other.text)) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) noexcept = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

std::vector<std::string> textsOf(const ThinVector<Tracked>& list) {
    std::vector<std::string> texts;
    for (const Tracked& item : list) texts.push_back(item.text);
    return texts;
}

std::vector<std::string> textsOf(const std::vector<Tracked>& list) {
    std::vector<std::string> texts;
    for (const Tracked& item : list) texts.push_back(item.text);
    return texts;
}

}  // namespace

TEST(ThinVectorTest, IsOnePointerWideAndEmptyWithoutABlock) {
    // The whole list is a single pointer, so the object itself has no room for a separate size or
    // capacity.
    EXPECT_EQ(sizeof(ThinVector<Tracked>), sizeof(void*));
    const ThinVector<Tracked> empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.begin(), empty.end());
}

// Every sequence of insertions and removals leaves the elements a standard
// vector holds after the same operations, and destroys each element once.
TEST(ThinVectorTest, InsertionsAndRemovalsMatchAStandardVector) {
    struct Operation {
        char kind;  // 'i' insert value at position, 'e' erase position, 'c' clear, 'r' reserve
        std::size_t position;
        int value;
    };
    // The last case reserves 2 while four elements are held, and the checks after it require that
    // none of them are lost.
    const std::vector<std::vector<Operation>> cases = {
        {{'i', 0, 1}, {'i', 1, 2}, {'i', 2, 3}},
        {{'i', 0, 1}, {'i', 0, 2}, {'i', 0, 3}, {'i', 0, 4}, {'i', 0, 5}, {'i', 0, 6}},
        {{'i', 0, 1}, {'i', 1, 2}, {'i', 1, 3}, {'i', 2, 4}, {'i', 4, 5}, {'i', 3, 6}, {'i', 6, 7}},
        {{'i', 0, 1}, {'i', 1, 2}, {'i', 2, 3}, {'e', 1, 0}, {'e', 0, 0}, {'e', 0, 0}, {'i', 0, 4}},
        {{'r', 5, 0}, {'i', 0, 1}, {'i', 0, 2}, {'e', 1, 0}, {'c', 0, 0}, {'i', 0, 3}, {'i', 1, 4}},
        {{'i', 0, 1},
         {'i', 1, 2},
         {'i', 2, 3},
         {'i', 3, 4},
         {'i', 4, 5},
         {'e', 4, 0},
         {'e', 2, 0},
         {'i', 3, 6},
         {'r', 2, 0}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        {
            ThinVector<Tracked> thin;
            std::vector<Tracked> standard;
            for (const Operation& step : cases[c]) {
                switch (step.kind) {
                    case 'i': {
                        Tracked* placed =
                            thin.insert(thin.begin() + step.position, Tracked(step.value));
                        // insert returns a pointer to the element it placed. That pointer must sit
                        // at the requested position, even when the insert needed a new block.
                        EXPECT_EQ(placed, thin.begin() + step.position) << "case " << c;
                        standard.insert(standard.begin() + std::ptrdiff_t(step.position),
                                        Tracked(step.value));
                        break;
                    }
                    case 'e':
                        thin.erase(thin.begin() + step.position);
                        standard.erase(standard.begin() + std::ptrdiff_t(step.position));
                        break;
                    case 'c':
                        thin.clear();
                        standard.clear();
                        break;
                    case 'r':
                        thin.reserve(step.position);
                        EXPECT_GE(thin.capacity(), step.position) << "case " << c;
                        break;
                }
                // ASSERT ends the case at the first mismatch, so later steps never index a list
                // that already differs.
                ASSERT_EQ(textsOf(thin), textsOf(standard)) << "case " << c;
                ASSERT_LE(thin.size(), thin.capacity()) << "case " << c;
            }
            // Both containers hold a copy of each element, so while both are alive the count is
            // twice the size.
            EXPECT_EQ(Tracked::live, int(2 * standard.size())) << "case " << c;
        }
        EXPECT_EQ(Tracked::live, 0) << "case " << c;
    }
}

TEST(ThinVectorTest, RoomGrowsByOneThenByHalf) {
    ThinVector<int> list;
    std::vector<std::size_t> capacities;
    for (int n = 0; n < 12; ++n) {
        list.push_back(n);
        capacities.push_back(list.capacity());
    }
    // After 4, growth adds half the capacity, rounded down: 4 + 2 = 6, 6 + 3 = 9, 9 + 4 = 13.
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 3, 4, 6, 6, 9, 9, 9, 13, 13, 13}));
    for (int n = 0; n < 12; ++n) EXPECT_EQ(list[std::size_t(n)], n);

    ThinVector<int> exact;
    exact.reserve(5);
    for (int n = 0; n < 5; ++n) exact.push_back(n);
    // Reserving exactly the final size leaves no growth step, so the capacity stays 5.
    EXPECT_EQ(exact.capacity(), 5u);
}

TEST(ThinVectorTest, CopiesAreIndependentAndMovesHandTheBlockOver) {
    {
        ThinVector<Tracked> original;
        for (int n = 0; n < 3; ++n) original.push_back(Tracked(n));

        ThinVector<Tracked> copy(original);
        copy.erase(copy.begin());
        EXPECT_EQ(textsOf(original),
                  (std::vector<std::string>{"element 0", "element 1", "element 2"}));
        EXPECT_EQ(textsOf(copy), (std::vector<std::string>{"element 1", "element 2"}));

        ThinVector<Tracked> assigned;
        assigned.push_back(Tracked(9));
        assigned = original;
        EXPECT_EQ(textsOf(assigned), textsOf(original));

        const Tracked* block = original.data();
        ThinVector<Tracked> moved(std::move(original));
        // The moved list takes over the same block pointer, so no new block is made.
        EXPECT_EQ(moved.data(), block);
        EXPECT_TRUE(original.empty());  // NOLINT: a moved-from list is empty
        original.push_back(Tracked(7));
        EXPECT_EQ(textsOf(original), (std::vector<std::string>{"element 7"}));

        copy = std::move(moved);
        EXPECT_EQ(copy.data(), block);
        // copy now holds the three moved elements, its own two having been destroyed on
        // assignment. assigned holds three and original holds one, giving 7.
        EXPECT_EQ(Tracked::live, 3 + 3 + 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}
