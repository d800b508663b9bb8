#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "environment/SubstrateExchange.h"

namespace {

using Neighbours = std::array<SubstrateExchange::Neighbour, 6>;

float changeOf(float own, float volume, const Neighbours& neighbours,
               const std::array<float, 3>& flow, float diffusion, int neighbourCount) {
    float change = -1.0f;
    SubstrateExchange::computeChanges(&own, volume, neighbours, 1, flow, diffusion,
                                      neighbourCount, &change);
    return change;
}

}  // namespace

// Three cells along x, equal volumes, flow fx = 0.1:
//
//   [c0 = 4] --0.1--> [c1 = 2] --0.1--> [c2 = 1] -->
//
// c0 has no upstream neighbour (inlet) and is unchanged; c1 gains
// 0.1 * (4 - 2) = 0.2; c2 gains 0.1 * (2 - 1) = 0.1.
TEST(SubstrateExchangeTest, FlowAlongXEntersFromUpstreamNeighbour) {
    const float c[3] = {4.0f, 2.0f, 1.0f};
    const std::array<float, 3> flow{0.1f, 0.0f, 0.0f};
    Neighbours first{};
    first[1] = {&c[1], 1.0f};
    Neighbours middle{};
    middle[0] = {&c[0], 1.0f};
    middle[1] = {&c[2], 1.0f};
    Neighbours last{};
    last[0] = {&c[1], 1.0f};
    EXPECT_FLOAT_EQ(changeOf(c[0], 1.0f, first, flow, 0.0f, 2), 0.0f);
    EXPECT_FLOAT_EQ(changeOf(c[1], 1.0f, middle, flow, 0.0f, 2), 0.2f);
    EXPECT_FLOAT_EQ(changeOf(c[2], 1.0f, last, flow, 0.0f, 2), 0.1f);

    // A negative component takes the +x neighbour as upstream:
    // c1 gains 0.1 * (1 - 2) = -0.1, c2 (inlet now) is unchanged.
    const std::array<float, 3> back{-0.1f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(changeOf(c[1], 1.0f, middle, back, 0.0f, 2), -0.1f);
    EXPECT_FLOAT_EQ(changeOf(c[2], 1.0f, last, back, 0.0f, 2), 0.0f);
}

TEST(SubstrateExchangeTest, VolumesWeighTheUpstreamContent) {
    // Upstream cell of volume 2 with 3, own cell of volume 1 with 1, fx 0.5:
    // (3 * 2 - 1 * 1) * 0.5 / 1 = 2.5.
    const float upstream = 3.0f;
    Neighbours neighbours{};
    neighbours[0] = {&upstream, 2.0f};
    EXPECT_FLOAT_EQ(changeOf(1.0f, 1.0f, neighbours, {0.5f, 0.0f, 0.0f}, 0.0f, 2), 2.5f);
}

TEST(SubstrateExchangeTest, EachFlowAxisActsOnItsOwnComponent) {
    // Upstream neighbours along y (code 2) and z (code 4) hold 5, the cell 1.
    const float upstream = 5.0f;
    Neighbours neighbours{};
    neighbours[2] = {&upstream, 1.0f};
    neighbours[4] = {&upstream, 1.0f};
    struct Row {
        std::string name;
        std::array<float, 3> flow;
        float expected;
    };
    const std::vector<Row> rows = {
        // A flow along z alone moves substrate: 0.2 * (5 - 1) = 0.8.
        {"z alone", {0.0f, 0.0f, 0.2f}, 0.8f},
        // 0.1 * 4 along y and 0.2 * 4 along z.
        {"y and z", {0.0f, 0.1f, 0.2f}, 1.2f},
        // No upstream neighbour along x: that axis changes nothing.
        {"x without neighbour", {0.3f, 0.0f, 0.0f}, 0.0f},
        {"no flow", {0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(changeOf(1.0f, 1.0f, neighbours, row.flow, 0.0f, 6), row.expected)
            << row.name;
}

TEST(SubstrateExchangeTest, DiffusionLosesToNominalAndGainsFromExistingNeighbours) {
    // One cell alone in 3-D, D = 0.1: loses 6 * 0.1 = 60 % and gains nothing.
    Neighbours none{};
    EXPECT_FLOAT_EQ(changeOf(10.0f, 1.0f, none, {0.0f, 0.0f, 0.0f}, 0.1f, 6), -6.0f);

    // With a neighbour of 4 at -x and one of 2 (volume 2) at +y, 2-D:
    // -4 * 0.1 * 10 + 4 * 0.1 * 1 / 1 + 2 * 0.1 * 2 / 1 = -4 + 0.4 + 0.4 = -3.2.
    const float left = 4.0f;
    const float up = 2.0f;
    Neighbours two{};
    two[0] = {&left, 1.0f};
    two[3] = {&up, 2.0f};
    EXPECT_FLOAT_EQ(changeOf(10.0f, 1.0f, two, {0.0f, 0.0f, 0.0f}, 0.1f, 4), -3.2f);
}
