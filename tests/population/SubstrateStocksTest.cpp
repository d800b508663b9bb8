#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "population/SubstrateStocks.h"

namespace {

struct Parts {
    std::vector<double> nonspecific;
    std::vector<double> specific;
    std::vector<double> production;
    bool operator==(const Parts&) const = default;
};

Parts partsOf(const SubstrateStocks& stocks) {
    return {{stocks.nonspecific().begin(), stocks.nonspecific().end()},
            {stocks.specific().begin(), stocks.specific().end()},
            {stocks.production().begin(), stocks.production().end()}};
}

/// Parts of the given lengths (production as long as the specific stocks)
/// holding 1, 2, 3, ... one part after the other.
Parts counting(std::size_t nonspecific, std::size_t specific) {
    Parts parts;
    double next = 1.0;
    for (std::size_t k = 0; k < nonspecific; ++k) parts.nonspecific.push_back(next++);
    for (std::size_t k = 0; k < specific; ++k) parts.specific.push_back(next++);
    for (std::size_t k = 0; k < specific; ++k) parts.production.push_back(next++);
    return parts;
}

SubstrateStocks filled(const Parts& parts) {
    SubstrateStocks stocks(parts.nonspecific.size(), parts.specific.size());
    stocks.setNonspecific(parts.nonspecific);
    stocks.setSpecific(parts.specific);
    stocks.setProduction(parts.production);
    return stocks;
}

}  // namespace

// Runs that fit inside the object and runs that spill to the heap keep their
// parts apart, start at 0, and survive copies, moves and their assignments.
TEST(SubstrateStocksTest, PartsSurviveCopiesAndMovesInsideAndSpilled) {
    struct Row {
        std::size_t nonspecific, specific;
    };
    // 3 + 2 + 2 values fill the object; 4 + 2 + 2 spill.
    const std::vector<Row> rows = {{0, 0}, {1, 0}, {3, 2}, {7, 0}, {8, 0}, {4, 2}, {0, 5}, {40, 9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.nonspecific << " " << row.specific);
        const SubstrateStocks zero(row.nonspecific, row.specific);
        Parts zeros{std::vector<double>(row.nonspecific, 0.0),
                    std::vector<double>(row.specific, 0.0), std::vector<double>(row.specific, 0.0)};
        EXPECT_EQ(partsOf(zero), zeros);

        const Parts expected = counting(row.nonspecific, row.specific);
        SubstrateStocks original = filled(expected);
        EXPECT_EQ(partsOf(original), expected);

        SubstrateStocks copy(original);
        if (!copy.nonspecific().empty()) copy.nonspecific()[0] = -1.0;
        EXPECT_EQ(partsOf(original), expected) << "a copy holds values of its own";

        SubstrateStocks assigned(2, 2);
        assigned = original;
        EXPECT_EQ(partsOf(assigned), expected);

        SubstrateStocks moved(std::move(original));
        EXPECT_EQ(partsOf(moved), expected);
        SubstrateStocks moveAssigned(9, 0);
        moveAssigned = std::move(moved);
        EXPECT_EQ(partsOf(moveAssigned), expected);
    }
}

// A part given with another length takes that length; the other parts keep
// their values, also when the run moves between inside and the heap. The
// production follows the specific stocks' length, keeping the values of the
// substrates both lengths hold, and is never given another.
TEST(SubstrateStocksTest, PartOfAnotherLengthKeepsTheOthers) {
    SubstrateStocks stocks = filled(counting(3, 2));
    stocks.setNonspecific(std::vector<double>{10, 11, 12, 13, 14, 15});
    EXPECT_EQ(partsOf(stocks), (Parts{{10, 11, 12, 13, 14, 15}, {4, 5}, {6, 7}}));
    stocks.setSpecific(std::vector<double>{8});
    EXPECT_EQ(partsOf(stocks), (Parts{{10, 11, 12, 13, 14, 15}, {8}, {6}}));
    stocks.setNonspecific(std::vector<double>{1});
    EXPECT_EQ(partsOf(stocks), (Parts{{1}, {8}, {6}}));
    stocks.setSpecific(std::vector<double>{8, 9, 10});
    EXPECT_EQ(partsOf(stocks), (Parts{{1}, {8, 9, 10}, {6, 0, 0}}));
    stocks.setProduction(std::vector<double>{3, 2, 1});
    EXPECT_EQ(partsOf(stocks), (Parts{{1}, {8, 9, 10}, {3, 2, 1}}));
    EXPECT_THROW(stocks.setProduction(std::vector<double>{3, 2}), std::length_error);
    EXPECT_EQ(partsOf(stocks), (Parts{{1}, {8, 9, 10}, {3, 2, 1}})) << "refused: nothing changes";
}

TEST(SubstrateStocksTest, PartLongerThanTheLimitIsRefused) {
    EXPECT_THROW(SubstrateStocks(SubstrateStocks::MAX_PART + 1, 0), std::length_error);
    EXPECT_THROW(SubstrateStocks(0, SubstrateStocks::MAX_PART + 1), std::length_error);
    SubstrateStocks stocks(2, 1);
    EXPECT_THROW(stocks.setSpecific(std::vector<double>(SubstrateStocks::MAX_PART + 1)),
                 std::length_error);
    EXPECT_EQ(partsOf(stocks), (Parts{{0, 0}, {0}, {0}})) << "a refused part changes nothing";
}
