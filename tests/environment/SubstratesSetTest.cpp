#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "environment/SubstratesSet.h"

namespace {
// V * 6.02e23 * 0.001 with 0.001 as a single-precision constant.
const double PER_UNIT = 6.02e23 * static_cast<double>(0.001f);
}  // namespace

TEST(SubstratesSetTest, PositionalFormGeneratesNamesFromZero) {
    const SubstratesSet set(3, {1.0f, 2.0f, 3.0f}, 1, {4.0f}, 2.0f);
    EXPECT_EQ(set.getNonspecificNames(), (std::vector<std::string>{"N0", "N1", "N2"}));
    EXPECT_EQ(set.getSpecificNames(), (std::vector<std::string>{"S0"}));
    EXPECT_EQ(set.findNonspecificIndex("N2"), 2);
    EXPECT_EQ(set.findSpecificIndex("S0"), 0);
    EXPECT_EQ(set.findSpecificIndex("N0"), -1);
    EXPECT_EQ(testsupport::floats(set.getNonspecificConcentrations()),
              (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(set.specificConcentration(0), 4.0f);
    EXPECT_FLOAT_EQ(set.getVolume(), 2.0f);
}

TEST(SubstratesSetTest, NamedFormNumbersUnnamedSubstratesFromOne) {
    testsupport::CaptureStream err(std::cerr);
    const SubstratesSet set(3, {1.0f, 2.0f, 3.0f}, 3, {0.5f}, 1.0f, {"glucose", "", "glucose"},
                            {""});
    EXPECT_EQ(set.getNonspecificNames(), (std::vector<std::string>{"glucose", "N2", "glucose"}));
    // The later of two equal names is found.
    EXPECT_EQ(set.findNonspecificIndex("glucose"), 2);
    // Names and concentrations missing for declared substrates are generated / 0.
    EXPECT_EQ(set.getSpecificNames(), (std::vector<std::string>{"S1", "S2", "S3"}));
    EXPECT_EQ(testsupport::floats(set.getSpecificConcentrations()), (std::vector<float>{0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(err.text(), "");
}

TEST(SubstratesSetTest, MoleculeConversionAndRemovalClampAtZero) {
    SubstratesSet set(2, {1.0f, 1.0f}, 1, {1.0f}, 1.0f);
    EXPECT_DOUBLE_EQ(set.moleculesPerUnit(), PER_UNIT);

    // Half of what a concentration of 1 holds: 1 - 0.5.
    set.removeNonspecificMolecules(0, 0.5 * PER_UNIT);
    EXPECT_FLOAT_EQ(set.nonspecificConcentration(0), 0.5f);
    // More than present (1 * 1 * 6.02e23 * 0.001 + 1e-10): exactly 0.
    set.removeNonspecificMolecules(1, 2.0 * PER_UNIT);
    EXPECT_EQ(set.nonspecificConcentration(1), 0.0f);
    set.removeSpecificMolecules(0, 1.0 * PER_UNIT);
    EXPECT_EQ(set.specificConcentration(0), 0.0f);

    // Volume 3, concentration 0.1f: the single-precision product 3 * 0.1f rounds
    // up to 0.30000001f, so taking all that is available subtracts 0.100000004
    // from 0.1f; the remainder is clamped at 0 instead of going negative.
    SubstratesSet rounding(1, {0.1f}, 0, {}, 3.0f);
    rounding.removeNonspecificMolecules(0, static_cast<double>(3.0f * 0.1f) * PER_UNIT);
    EXPECT_EQ(rounding.nonspecificConcentration(0), 0.0f);
}

TEST(SubstratesSetTest, AddSpecificMoleculesWarnsOnBadArguments) {
    struct Row {
        std::string name;
        int index;
        double molecules;
        float expected;
        std::string message;
    };
    const std::vector<Row> rows = {
        // 1 + 2 * PER_UNIT / PER_UNIT.
        {"adds", 0, 2.0 * PER_UNIT, 3.0f, ""},
        {"zero", 0, 0.0, 1.0f, ""},
        {"negative", 0, -1.0, 1.0f,
         "Warning! Can not add nonpositive number of molecules (nothing done)\n"},
        {"index count", 1, 10.0, 1.0f, "Warning! Wrong substrate number: 1 (nothing done)\n"},
        {"index -1", -1, 10.0, 1.0f, "Warning! Wrong substrate number: -1 (nothing done)\n"},
    };
    for (const Row& row : rows) {
        SubstratesSet set(1, {1.0f}, 1, {1.0f}, 1.0f);
        testsupport::CaptureStream err(std::cerr);
        set.addSpecificMolecules(row.index, row.molecules);
        EXPECT_FLOAT_EQ(set.specificConcentration(0), row.expected) << row.name;
        EXPECT_EQ(err.text(), row.message) << row.name;
    }
}
