/*
 * Checks how Gene shares state between copies and how it stores alleles. Copies hold one traits
 * object (label, bounds, resolution) and one form (allele values and type) until a setter, new
 * values or a new type gives the changed copy its own. Shares stay per copy, and allele lists grow
 * past the room inside the gene and shrink back with values and shares intact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "population/Gene.h"
#include "population/GeneType.h"

namespace {

// Both helpers copy the alleles into vectors so whole lists can be compared with EXPECT_EQ.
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
    // The original and the untouched copy must both keep the old traits, so one setter call may
    // not leak into any gene that shared them.
    for (const Gene* kept : {static_cast<const Gene*>(&original), &copy}) {
        EXPECT_EQ(kept->getLabel(), "speed");
        // No bounds were ever set on the original, so these are the bounds the N gene got at
        // construction.
        EXPECT_FLOAT_EQ(kept->getMinValue(), 0.05f);
        EXPECT_FLOAT_EQ(kept->getMaxValue(), 100.0f);
        EXPECT_FLOAT_EQ(kept->getResolution(), 0.5f);
    }
    EXPECT_EQ(changed.getLabel(), "other");
    EXPECT_FLOAT_EQ(changed.getMinValue(), 1.0f);
    EXPECT_FLOAT_EQ(changed.getMaxValue(), 9.0f);
    EXPECT_FLOAT_EQ(changed.getResolution(), 0.1f);

    Gene adopting(4, 7.0f, GeneType::N, "");
    // Adopting traits takes the label only; the gene's own number 4 and its single allele 7 stay.
    adopting.shareTraits(changed);
    EXPECT_EQ(adopting.getLabel(), "other");
    EXPECT_EQ(adopting.getNumber(), 4u);
    EXPECT_EQ(values(adopting), std::vector<float>{7.0f});
}

TEST(GeneTest, AllelesGrowPastTheInlineRoomAndShrinkBackIntact) {
    Gene g(1, 1.0f, GeneType::N, "g");
    // The third allele takes the gene past its inline room; the test expects the shares, given 0.5
    // each here, to still sum to 1.
    g.addAllele(2.0f, 0.5f, true);
    g.addAllele(3.0f, 0.5f, true);
    ASSERT_EQ(g.allelesNumber(), 3u);
    EXPECT_EQ(values(g), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    float sum = 0.0f;
    for (float s : shares(g)) sum += s;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);

    // Reading the new alleles from the gene's own storage is safe.
    const std::vector<float> lastShares = {shares(g)[2]};
    // The spans point into the storage being replaced, so the expected share is copied into a
    // vector beforehand.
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
    // Three values and one share: the missing shares are filled with 0, one per value.
    EXPECT_EQ(shares(g), (std::vector<float>{0.5f, 0.0f, 0.0f}));
    const std::vector<float> many = {0.1f, 0.2f, 0.3f, 0.4f};
    // Two values and four shares: the extra shares 0.3 and 0.4 are dropped.
    g.assignAlleles(std::span<const float>(v).first(2), many);
    EXPECT_EQ(values(g), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(shares(g), (std::vector<float>{0.1f, 0.2f}));
}

TEST(GeneTest, CopiesShareTheirAllelesUntilOneOfThemChangesTheValues) {
    // Three alleles: the shares lie in a block of their own.
    const Gene original(2, std::vector<float>{1.0f, 2.0f, 3.0f},
                        std::vector<float>{0.2f, 0.3f, 0.5f}, GeneType::N, "rate");
    Gene copy = original;
    EXPECT_EQ(copy.sharedForm(), original.sharedForm());

    // New shares of the same values keep the form; the original keeps its shares.
    copy.setAlleleConcentration(0, 0.6f);
    const std::vector<float> sameValues = {1.0f, 2.0f, 3.0f};
    const std::vector<float> newShares = {0.1f, 0.1f, 0.8f};
    copy.assignAlleles(sameValues, newShares);
    EXPECT_EQ(copy.sharedForm(), original.sharedForm());
    EXPECT_EQ(shares(copy), newShares);
    EXPECT_EQ(shares(original), (std::vector<float>{0.2f, 0.3f, 0.5f}));

    // Other values, or another type, give the gene a form of its own.
    Gene mutant = original;
    // A new value gives the mutant its own form while the original still reads {1, 2, 3}.
    mutant.addAllele(4.0f, 0.5f, true);
    EXPECT_NE(mutant.sharedForm(), original.sharedForm());
    EXPECT_EQ(values(mutant), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    Gene retyped = original;
    // A new type alone also splits the form; number and label follow the gene.
    retyped.setType(GeneType::S);
    EXPECT_NE(retyped.sharedForm(), original.sharedForm());
    for (const Gene* kept : {&original, static_cast<const Gene*>(&copy)}) {
        EXPECT_EQ(values(*kept), sameValues);
        EXPECT_EQ(kept->getType(), GeneType::N);
        EXPECT_EQ(kept->getNumber(), 2u);
        EXPECT_EQ(kept->getLabel(), "rate");
    }
    EXPECT_EQ(retyped.getType(), GeneType::S);
    EXPECT_EQ(retyped.getNumber(), 2u);

    // Values are compared bit for bit: -0 is not the value 0 a copy shares.
    const Gene zero(5, 0.0f, GeneType::N, "z");
    Gene signedZero = zero;
    // -0 equals 0 as a float, but the bit-for-bit comparison treats it as a new value, so the copy
    // splits off and the source keeps +0.
    signedZero.assignAlleles(std::vector<float>{-0.0f}, std::vector<float>{1.0f});
    EXPECT_TRUE(std::signbit(signedZero.alleleValues()[0]));
    EXPECT_FALSE(std::signbit(zero.alleleValues()[0]));
}

TEST(GeneTest, AssignmentsAndMovesBetweenGenesOfEveryAlleleCountKeepTheirAlleles) {
    // Counts on both sides of the room inside the gene; the sanitizer build
    // checks that every block of shares is released once.
    const std::vector<std::vector<float>> counts = {
        {1.0f}, {1.0f, 2.0f}, {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}};
    auto made = [](const std::vector<float>& v) {
        std::vector<float> s(v.size(), 1.0f / static_cast<float>(v.size()));
        return Gene(1, std::vector<float>(v), std::move(s), GeneType::N, "g");
    };
    for (const std::vector<float>& from : counts) {
        for (const std::vector<float>& to : counts) {
            const Gene source = made(from);
            Gene target = made(to);
            target = source;
            EXPECT_EQ(values(target), from);
            EXPECT_EQ(shares(target), shares(source));

            Gene moved = made(to);
            // Gene(target) is a temporary, so this is a move assignment, and the next line a move
            // construction.
            moved = Gene(target);
            EXPECT_EQ(values(moved), from);
            const Gene taken(std::move(moved));
            EXPECT_EQ(shares(taken), shares(source));

            // Values of another count replace those the gene shares with its source.
            target.assignAlleles(to, std::vector<float>(to.size(), 0.25f));
            EXPECT_EQ(values(target), to);
            EXPECT_EQ(shares(target), std::vector<float>(to.size(), 0.25f));
            EXPECT_EQ(values(source), from);
        }
    }
}
