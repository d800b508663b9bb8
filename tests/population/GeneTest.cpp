#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "population/Gene.h"
#include "population/GeneType.h"

namespace {

std::vector<float> values(const Gene& g) { return g.getAlleleValues(); }
std::vector<float> shares(const Gene& g) { return g.getAlleleConcentrations(); }

}  // namespace

TEST(GeneTest, CopiesShareTraitsUntilOneOfThemChangesThem) {
    Gene original(3, std::vector<float>{1.0f, 2.0f}, std::vector<float>{0.25f, 0.75f}, GeneType::N,
                  "speed");
    original.setResolution(0.5f);
    const Gene copy = original;
    Gene changed = original;
    EXPECT_EQ(copy.sharedTraits(), original.sharedTraits());

    // Each setter changes the gene it is called on and no other copy.
    changed.setLabel("other");
    changed.setMinValue(1.0f);
    changed.setMaxValue(9.0f);
    changed.setResolution(0.1f);
    EXPECT_NE(changed.sharedTraits(), original.sharedTraits());
    for (const Gene* kept : {static_cast<const Gene*>(&original), &copy}) {
        EXPECT_EQ(kept->getLabel(), "speed");
        EXPECT_FLOAT_EQ(kept->getMinValue(), 0.05f);
        EXPECT_FLOAT_EQ(kept->getMaxValue(), 100.0f);
        EXPECT_FLOAT_EQ(kept->getResolution(), 0.5f);
    }
    EXPECT_EQ(changed.getLabel(), "other");
    EXPECT_FLOAT_EQ(changed.getMinValue(), 1.0f);
    EXPECT_FLOAT_EQ(changed.getMaxValue(), 9.0f);
    EXPECT_FLOAT_EQ(changed.getResolution(), 0.1f);

    Gene adopting(4, 7.0f, GeneType::N, "");
    adopting.shareTraits(changed);
    EXPECT_EQ(adopting.getLabel(), "other");
    EXPECT_EQ(adopting.getNumber(), 4u);
    EXPECT_EQ(values(adopting), std::vector<float>{7.0f});
}

TEST(GeneTest, AllelesGrowPastTheInlineRoomAndShrinkBackIntact) {
    Gene g(1, 1.0f, GeneType::N, "g");
    g.addAllele(2.0f, 0.5f, true);
    g.addAllele(3.0f, 0.5f, true);
    ASSERT_EQ(g.allelesNumber(), 3u);
    EXPECT_EQ(values(g), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    float sum = 0.0f;
    for (float s : shares(g)) sum += s;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);

    // Reading the new alleles from the gene's own storage is safe.
    const std::vector<float> lastShares = {shares(g)[2]};
    g.assignAlleles(g.alleleValues().subspan(2, 1), g.alleleConcentrations().subspan(2, 1));
    EXPECT_EQ(values(g), std::vector<float>{3.0f});
    EXPECT_EQ(shares(g), lastShares);

    g.setAlleleConcentration(0, 1.0f);
    EXPECT_EQ(shares(g), std::vector<float>{1.0f});
}

TEST(GeneTest, UnequalAlleleListsKeepOneSharePerValue) {
    Gene g(1, 1.0f, GeneType::N, "g");
    const std::vector<float> v = {1.0f, 2.0f, 3.0f};
    const std::vector<float> few = {0.5f};
    g.assignAlleles(v, few);
    EXPECT_EQ(shares(g), (std::vector<float>{0.5f, 0.0f, 0.0f}));
    const std::vector<float> many = {0.1f, 0.2f, 0.3f, 0.4f};
    g.assignAlleles(std::span<const float>(v).first(2), many);
    EXPECT_EQ(values(g), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(shares(g), (std::vector<float>{0.1f, 0.2f}));
}
