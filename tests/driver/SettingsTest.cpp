#include <gtest/gtest.h>

#include "TestSupport.h"
#include "driver/Settings.h"

TEST(SettingsTest, ResetRestoresDefaults) {
    testsupport::SettingsGuard guard;
    Settings::LIEBIG_K = 1.0f;
    Settings::POP_MODEL_TYPE = 2;
    Settings::reset();
    EXPECT_EQ(Settings::POP_MODEL_TYPE, 1);
    EXPECT_FLOAT_EQ(Settings::LIEBIG_K, 5.0f);
    EXPECT_FLOAT_EQ(Settings::BETA_MEAN_NS, 0.0f);
    EXPECT_DOUBLE_EQ(Settings::MUT_DENSITY, 100000.0);
    EXPECT_EQ(Settings::PENALTY_MAX_GENES, 30);
}
