/*
 * Runs every allele-spectrum case on both GeneticSpectrumVector and Gene through a typed suite,
 * then converts a Gene to its spectrum view and back. The cases check that construction takes the
 * given vectors and normalises shares to sum 1, and that concentration lists of another length are
 * mended with warnings. They check that addAllele and mutation insert or join alleles by value and
 * renormalise, that merge weighs the other spectrum by its ratio, and that bad shares or ratios
 * are refused. Helpers build spectra labelled "N0" and compare allele lists element by element,
 * naming the failing row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "population/Gene.h"
#include "population/GeneticSpectrumVector.h"

namespace {

// The engine's genes and the plug-in view's spectra share one arithmetic:
// every case runs on both.
template <typename Spectrum>
class AlleleSpectrumTest : public ::testing::Test {};
using SpectrumKinds = ::testing::Types<GeneticSpectrumVector, Gene>;
// Every TYPED_TEST below runs once per listed type, with TypeParam set to GeneticSpectrumVector
// and then to Gene.
TYPED_TEST_SUITE(AlleleSpectrumTest, SpectrumKinds);

// Builds a spectrum with number 0, type 0 and label "N0"; the mending warnings below name "Gene
// N0" from this label.
template <typename Spectrum>
Spectrum spectrum(std::vector<float> values, std::vector<float> concentrations) {
    return Spectrum(0, std::move(values), std::move(concentrations), 0, "N0");
}

// Sizes are asserted first so the loop never reads past either list; row names the failing case in
// every message.
template <typename Spectrum>
void expectAlleles(const Spectrum& gene, const std::vector<float>& values,
                   const std::vector<float>& concentrations, const std::string& row) {
    ASSERT_EQ(gene.alleleValues().size(), values.size()) << row;
    ASSERT_EQ(gene.alleleConcentrations().size(), concentrations.size()) << row;
    for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_FLOAT_EQ(gene.alleleValues()[k], values[k]) << row << " allele " << k;
        EXPECT_FLOAT_EQ(gene.alleleConcentrations()[k], concentrations[k]) << row << " allele " << k;
    }
}

}  // namespace

TYPED_TEST(AlleleSpectrumTest, ConstructorsNormaliseTakeVectorsAndPrefixProductionLabels) {
    std::vector<float> values{1.0f, 2.0f};
    std::vector<float> concentrations{1.0f, 3.0f};
    // Both input vectors are expected to be empty afterwards, so the constructor takes their
    // contents instead of copying them.
    TypeParam gene(4, values, concentrations, 2, "S1");
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(concentrations.empty());
    // 1 / 4 and 3 / 4.
    expectAlleles(gene, {1.0f, 2.0f}, {0.25f, 0.75f}, "whole spectrum");
    // Type 2 prefixes "P" to the label, while the type-3 gene below keeps "IM2" as given.
    EXPECT_EQ(gene.getLabel(), "PS1");
    EXPECT_EQ(gene.getNumber(), 4u);
    EXPECT_EQ(gene.getType(), 2u);
    // Without setters the limits default to 0.05 and 100, with resolution 0.01.
    EXPECT_FLOAT_EQ(gene.getMinValue(), 0.05f);
    EXPECT_FLOAT_EQ(gene.getMaxValue(), 100.0f);
    EXPECT_FLOAT_EQ(gene.getResolution(), 0.01f);

    // The single-value constructor gives its one allele the whole share, 1.
    TypeParam single(1, 0.7f, 3, "IM2");
    expectAlleles(single, {0.7f}, {1.0f}, "single allele");
    EXPECT_EQ(single.getLabel(), "IM2");
    EXPECT_EQ(TypeParam(0, 1.0f, 2, "S0").getLabel(), "PS0");

    // Shares summing to 0 are kept as given.
    expectAlleles(spectrum<TypeParam>({1.0f, 2.0f}, {0.0f, 0.0f}), {1.0f, 2.0f}, {0.0f, 0.0f}, "zero sum");
}

TYPED_TEST(AlleleSpectrumTest, ConcentrationListOfAnotherLengthIsMendedWithWarning) {
    // The capture collects everything the three constructions write to std::cerr, so the expected
    // text lists their warnings in order.
    testsupport::CaptureStream err(std::cerr);
    // No shares: each of two alleles gets 1 / 2. Short: {4} is padded to {4, 0}, which normalises
    // to {1, 0}. Long: 3 is dropped and {1} stays 1.
    expectAlleles(spectrum<TypeParam>({1.0f, 2.0f}, {}), {1.0f, 2.0f}, {0.5f, 0.5f}, "none given");
    expectAlleles(spectrum<TypeParam>({1.0f, 2.0f}, {4.0f}), {1.0f, 2.0f}, {1.0f, 0.0f}, "short");
    expectAlleles(spectrum<TypeParam>({1.0f}, {1.0f, 3.0f}), {1.0f}, {1.0f}, "long");
    EXPECT_EQ(err.text(),
              "Warning! Gene N0: no allele concentrations given, the alleles get equal shares\n"
              "Warning! Gene N0: 2 allele values but 1 concentrations; missing shares are 0, "
              "extra ones are dropped\n"
              "Warning! Gene N0: 1 allele values but 2 concentrations; missing shares are 0, "
              "extra ones are dropped\n");
}

TYPED_TEST(AlleleSpectrumTest, AddAlleleAppendsInsertsOrJoinsAndRenormalises) {
    struct Row {
        std::string name;
        std::vector<float> values, concentrations;
        float value, share;
        std::vector<float> expectedValues, expectedConcentrations;
    };
    // New share c becomes c / (1 + c); old shares shrink by 1 / (1 + c).
    const std::vector<Row> rows = {
        {"append", {1.0f}, {1.0f}, 2.0f, 0.25f, {1.0f, 2.0f}, {0.8f, 0.2f}},
        {"front", {1.0f}, {1.0f}, 0.5f, 1.0f, {0.5f, 1.0f}, {0.5f, 0.5f}},
        // 1.005 lies within 0.01 of 1.0: (0.5 + 0.5) / 1.5 and 0.5 / 1.5.
        {"join", {1.0f, 3.0f}, {0.5f, 0.5f}, 1.005f, 0.5f, {1.0f, 3.0f}, {2.0f / 3, 1.0f / 3}},
        {"between", {1.0f, 3.0f}, {0.5f, 0.5f}, 2.0f, 1.0f, {1.0f, 2.0f, 3.0f},
         {0.25f, 0.5f, 0.25f}},
        {"zero share", {1.0f, 3.0f}, {0.5f, 0.5f}, 2.0f, 0.0f, {1.0f, 2.0f, 3.0f},
         {0.5f, 0.0f, 0.5f}},
    };
    // Each row runs twice: addAllele and mutation must give the same alleles, so in these rows
    // mutation's first argument, 123, does not change the outcome.
    for (const Row& row : rows) {
        TypeParam gene = spectrum<TypeParam>(row.values, row.concentrations);
        gene.addAllele(row.value, row.share, true);
        expectAlleles(gene, row.expectedValues, row.expectedConcentrations, row.name);
        TypeParam mutated = spectrum<TypeParam>(row.values, row.concentrations);
        mutated.mutation(123.0f, row.value, row.share);
        expectAlleles(mutated, row.expectedValues, row.expectedConcentrations,
                      row.name + " by mutation");
    }
}

// Each share here is negative or not finite; the spectrum must stay as built and the warning must
// end in "(nothing done)". For -0.5, 1 + c is still 0.5, yet the share is refused all the same.
TYPED_TEST(AlleleSpectrumTest, AddAlleleRefusesSharesThatBreakTheRenormalisation) {
    const float shares[] = {-1.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (float share : shares) {
        TypeParam gene = spectrum<TypeParam>({1.0f, 3.0f}, {0.5f, 0.5f});
        // A fresh capture per share checks each refusal's warning on its own.
        testsupport::CaptureStream err(std::cerr);
        gene.addAllele(2.0f, share, true);
        expectAlleles(gene, {1.0f, 3.0f}, {0.5f, 0.5f}, "share " + std::to_string(share));
        EXPECT_NE(err.text().find("Warning! Allele share "), std::string::npos) << share;
        EXPECT_NE(err.text().find("(nothing done)\n"), std::string::npos) << share;
    }
}

TYPED_TEST(AlleleSpectrumTest, MergeWeighsTheOtherSpectrumByTheRatio) {
    struct Row {
        std::string name;
        std::vector<float> values, concentrations, otherValues, otherConcentrations;
        float ratio;
        std::vector<float> expectedValues, expectedConcentrations;
    };
    // Rows follow (own + ratio * other) / (1 + ratio) per allele, with values within 0.01 joined
    // as in addAllele; for example, other allele 2.0 with ratio 3 gets 3 * 1 / 4 = 0.75.
    const std::vector<Row> rows = {
        // (1 + 3 * 1) / 4.
        {"same allele", {1.0f}, {1.0f}, {1.0f}, {1.0f}, 3.0f, {1.0f}, {1.0f}},
        // 1 / 4 and 3 * 1 / 4.
        {"other allele", {1.0f}, {1.0f}, {2.0f}, {1.0f}, 3.0f, {1.0f, 2.0f}, {0.25f, 0.75f}},
        // 1.0: 0.5 / 2; 2.0 ~ 2.005: (0.5 + 0.5) / 2; 3.0: 0.5 / 2.
        {"interleaved", {1.0f, 2.0f}, {0.5f, 0.5f}, {2.005f, 3.0f}, {0.5f, 0.5f}, 1.0f,
         {1.0f, 2.0f, 3.0f}, {0.25f, 0.5f, 0.25f}},
        // Ratio 0: the other spectrum's alleles enter with share 0.
        {"ratio 0", {1.0f}, {1.0f}, {2.0f}, {1.0f}, 0.0f, {1.0f, 2.0f}, {1.0f, 0.0f}},
        // An infinite ratio (this side weighs nothing) takes the other spectrum.
        {"infinite ratio", {1.0f}, {1.0f}, {2.0f, 3.0f}, {0.5f, 0.5f},
         std::numeric_limits<float>::infinity(), {2.0f, 3.0f}, {0.5f, 0.5f}},
    };
    for (const Row& row : rows) {
        TypeParam gene = spectrum<TypeParam>(row.values, row.concentrations);
        gene.merge(spectrum<TypeParam>(row.otherValues, row.otherConcentrations), row.ratio);
        expectAlleles(gene, row.expectedValues, row.expectedConcentrations, row.name);
    }
    // A NaN ratio leaves the spectrum as it was and prints one warning naming the gene and the
    // ratio.
    TypeParam gene = spectrum<TypeParam>({1.0f}, {1.0f});
    testsupport::CaptureStream err(std::cerr);
    gene.merge(spectrum<TypeParam>({2.0f}, {1.0f}), std::numeric_limits<float>::quiet_NaN());
    expectAlleles(gene, {1.0f}, {1.0f}, "NaN ratio");
    EXPECT_EQ(err.text(), "Warning! Gene N0: merge ratio nan refused (nothing done)\n");
}

TYPED_TEST(AlleleSpectrumTest, QueriesSelectAlleles) {
    const TypeParam three = spectrum<TypeParam>({0.5f, 1.5f, 2.5f}, {0.2f, 0.3f, 0.5f});
    struct Row {
        int mode, index;
        float expected;
    };
    // Mode 1 counts from the highest value (1 is 2.5, 3 is 0.5) and sends 0 and -1 to the lowest;
    // mode 0 counts from the lowest, with 7 and -1 giving the highest; mode 5 with index 1 gives
    // 1.5, as mode 0 would.
    const std::vector<Row> rows = {
        {1, 1, 2.5f}, {1, 2, 1.5f}, {1, 3, 0.5f}, {1, 0, 0.5f}, {1, -1, 0.5f},
        {0, 0, 0.5f}, {0, 2, 2.5f}, {0, 7, 2.5f}, {0, -1, 2.5f}, {5, 1, 1.5f},
    };
    for (const Row& row : rows) {
        EXPECT_FLOAT_EQ(three.alleleValueAt(row.mode, row.index), row.expected)
            << "mode " << row.mode << " index " << row.index;
    }
    EXPECT_EQ(three.allelesNumber(), 3u);

    const TypeParam halves = spectrum<TypeParam>({1.0f, 2.0f}, {0.5f, 0.5f});
    // Shares are accumulated in order: 0.6 passes the first half and picks 2.0, while 0.5 and 0.0
    // stay within it and pick 1.0.
    EXPECT_FLOAT_EQ(halves.sampleAllele(0.6f), 2.0f);
    EXPECT_FLOAT_EQ(halves.sampleAllele(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(halves.sampleAllele(0.0f), 1.0f);
    // With all shares 0, the draw 0.5 returns the last allele, 2.0.
    EXPECT_FLOAT_EQ(spectrum<TypeParam>({1.0f, 2.0f}, {0.0f, 0.0f}).sampleAllele(0.5f), 2.0f);

    // First strictly greatest share wins; without any share above 0 the first allele.
    EXPECT_FLOAT_EQ(spectrum<TypeParam>({1.0f, 2.0f, 3.0f}, {0.4f, 0.4f, 0.2f}).greatestAllele(), 1.0f);
    // 0.4 is the only greatest share here, so its allele 2.0 is chosen.
    EXPECT_FLOAT_EQ(spectrum<TypeParam>({1.0f, 2.0f, 3.0f}, {0.3f, 0.4f, 0.3f}).greatestAllele(), 2.0f);
    EXPECT_FLOAT_EQ(spectrum<TypeParam>({1.0f, 2.0f}, {0.0f, 0.0f}).greatestAllele(), 1.0f);
}

TEST(GeneTest, TheViewsSpectrumAndTheGeneConvertBitForBit) {
    struct Row {
        std::string name;
        unsigned type;
        std::vector<float> values, concentrations;
    };
    // Two alleles are held inside the gene, three spill to the heap; a
    // production gene's label is prefixed once, never twice.
    const std::vector<Row> rows = {
        {"two N alleles", 0, {0.5f, 1.5f}, {1.0f, 2.0f}},
        {"three P alleles", 2, {0.1f, 0.2f, 0.7f}, {3.0f, 1.0f, 7.0f}},
    };
    for (const Row& row : rows) {
        Gene gene(3, std::vector<float>(row.values), std::vector<float>(row.concentrations),
                  row.type, "X");
        // A non-default resolution and minimum check that the view carries the gene's settings
        // rather than the defaults; the maximum stays at its default of 100.
        gene.setResolution(0.5f);
        gene.setMinValue(0.25f);
        const GeneticSpectrumVector view = gene.spectrumVector();
        // Built from the same inputs, this spectrum gives the expected label and normalised
        // shares; for type 2 the view must match its single "PX" prefix.
        const GeneticSpectrumVector direct(3, std::vector<float>(row.values),
                                           std::vector<float>(row.concentrations), row.type,
                                           "X");
        EXPECT_EQ(view.getLabel(), direct.getLabel()) << row.name;
        EXPECT_EQ(view.getType(), row.type) << row.name;
        EXPECT_EQ(view.getNumber(), 3u) << row.name;
        EXPECT_EQ(view.getResolution(), 0.5f) << row.name;
        EXPECT_EQ(view.getMinValue(), 0.25f) << row.name;
        EXPECT_EQ(view.getMaxValue(), 100.0f) << row.name;
        ASSERT_EQ(view.alleleConcentrations().size(), row.values.size()) << row.name;
        // memcmp demands identical bit patterns, which is stricter than the float comparisons used
        // elsewhere.
        EXPECT_EQ(0, std::memcmp(view.alleleValues().data(), direct.alleleValues().data(),
                                 row.values.size() * sizeof(float)))
            << row.name;
        EXPECT_EQ(0, std::memcmp(view.alleleConcentrations().data(),
                                 direct.alleleConcentrations().data(),
                                 row.values.size() * sizeof(float)))
            << row.name;

        // Converting the view back must restore the gene's label, type, resolution and allele
        // lists exactly.
        const Gene back(view);
        EXPECT_EQ(back.getLabel(), gene.getLabel()) << row.name;
        EXPECT_EQ(back.getType(), gene.getType()) << row.name;
        EXPECT_EQ(back.getResolution(), 0.5f) << row.name;
        EXPECT_EQ(back.getAlleleValues(), gene.getAlleleValues()) << row.name;
        EXPECT_EQ(back.getAlleleConcentrations(), gene.getAlleleConcentrations()) << row.name;
    }
}
