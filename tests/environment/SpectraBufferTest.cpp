#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LatticeTestSupport.h"
#include "environment/SpectraBuffer.h"

using latticetest::genome;

namespace {

/// (value, organisms) pairs of an arriving gene, or none when it is absent.
std::vector<std::pair<float, double>> sums(const SpectraBuffer& buffer, int position,
                                           unsigned number) {
    std::vector<std::pair<float, double>> result;
    buffer.arrivingGene(0, position, number).forEach([&](float value, double organisms) {
        result.emplace_back(value, organisms);
    });
    return result;
}

}  // namespace

// Two batches enter population 0:
//   100 organisms, N gene 1: 1.0 (0.25), 2.0 (0.75); S gene 1: 1.0 (1)
//    40 organisms, N gene 1: 2.0 (0.5),  3.0 (0.5)
// N gene 1 carries 1.0 in 0.25 * 100 = 25, 2.0 in 0.75 * 100 + 0.5 * 40 = 95
// and 3.0 in 0.5 * 40 = 20 organisms; S gene 1 carries 1.0 in 100. A new
// step starts with nothing arriving.
TEST(SpectraBufferTest, ArrivingAllelesAreSummedPerGene) {
    latticetest::Run run(2);
    SpectraBuffer buffer;
    buffer.reset(1, 1, 1);
    buffer.addIncoming(0, genome({{0, {1.0f, 2.0f}, {0.25f, 0.75f}}}, {{0}}), 100.0);
    buffer.addIncoming(0, genome({{0, {2.0f, 3.0f}, {0.5f, 0.5f}}}), 40.0);

    EXPECT_EQ(buffer.incomingSizes(0), (std::vector<double>{100.0, 40.0}));
    const std::vector<std::pair<float, double>> nGene = {{1.0f, 25.0}, {2.0f, 95.0}, {3.0f, 20.0}};
    EXPECT_EQ(sums(buffer, 0, 0), nGene);
    const std::vector<std::pair<float, double>> sGene = {{1.0f, 100.0}};
    EXPECT_EQ(sums(buffer, 1, 0), sGene);
    EXPECT_TRUE(sums(buffer, 0, 1).empty());
    EXPECT_TRUE(sums(buffer, 4, 0).empty());

    buffer.reset(1, 1, 1);
    EXPECT_TRUE(buffer.incomingSizes(0).empty());
    EXPECT_TRUE(sums(buffer, 0, 0).empty());
}
