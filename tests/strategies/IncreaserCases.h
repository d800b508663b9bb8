#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strategies/Increaser.h"

namespace testsupport {

/// One row of a growth-function table: the eleven arguments and the expected
/// result. Gene positions: N genes first, then S genes.
struct IncreaserCase {
    std::string name;
    double size;
    int nsGeneCount;
    int ssGeneCount;
    int prodGeneCount;
    std::vector<float> geneValues;
    std::vector<int> geneSubstrates;
    std::vector<double> nsAvailable;
    std::vector<double> ssAvailable;
    float deathRate;
    double totalSize;
    double expected;
    /// 0 compares to a few units in the last place.
    double tolerance = 0.0;
};

/// Runs every row twice, with flow rates 0 and 0.75: no built-in strategy
/// of this kind reads the flow rate.
inline void expectCases(Increaser& strategy, const std::vector<IncreaserCase>& cases) {
    for (const IncreaserCase& row : cases) {
        for (float flowRate : {0.0f, 0.75f}) {
            const double result = strategy.increase(
                row.size, row.nsGeneCount, row.ssGeneCount, row.prodGeneCount, row.geneValues,
                row.geneSubstrates, row.nsAvailable, row.ssAvailable, row.deathRate, flowRate,
                row.totalSize);
            if (row.tolerance == 0.0) {
                EXPECT_DOUBLE_EQ(result, row.expected) << row.name << ", flow " << flowRate;
            } else {
                EXPECT_NEAR(result, row.expected, row.tolerance) << row.name << ", flow " << flowRate;
            }
        }
    }
}

}  // namespace testsupport
