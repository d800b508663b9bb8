#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "population/RandomSource.h"

namespace {

std::vector<int> draws(int count) {
    std::vector<int> numbers;
    for (int k = 0; k < count; ++k) numbers.push_back(std::rand());
    return numbers;
}

}  // namespace

// Seeding through RandomSource gives the numbers std::srand gives, for the
// edge seeds (0 behaves as 1; 2^31 and above turn negative as 32-bit words)
// and a spread of others, and std::srand still reseeds afterwards.
TEST(RandomSourceTest, SeedGivesTheNumbersOfSrand) {
    std::vector<unsigned> seeds = {0u,          1u,          2u,          127772u,    127773u,
                                   127774u,     2147483646u, 2147483647u, 2147483648u,
                                   2147483649u, 4294967294u, 4294967295u};
    for (unsigned k = 0; k < 20000; ++k) seeds.push_back(k * 2654435761u + 12345u);
    for (unsigned value : seeds) {
        std::srand(value);
        const std::vector<int> expected = draws(40);
        RandomSource::seed(value);
        ASSERT_EQ(draws(40), expected) << "seed " << value;
    }
    // Interleaved with the library's own seeding.
    RandomSource::seed(7u);
    std::srand(99u);
    const std::vector<int> afterSrand = draws(10);
    std::srand(99u);
    EXPECT_EQ(draws(10), afterSrand);
}
