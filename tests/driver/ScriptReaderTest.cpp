#include <gtest/gtest.h>

#include "TestSupport.h"
#include "driver/ScriptError.h"
#include "driver/ScriptReader.h"

using testsupport::CaptureStream;

TEST(ScriptReaderTest, KeysAreUpperCasedTrimmedAndSplitAtEveryEquals) {
    struct Row {
        std::string line, key, value;
    };
    const std::vector<Row> rows = {
        {"volume = 5", "VOLUME", "5"},
        {"VOLUME=5", "VOLUME", "5"},
        {"Volume = 5 = 7", "VOLUME", "5"},
        {"  dIfR\t=\t0.1  ", "DIFR", "0.1"},
        {"// VOLUME = 5", "// VOLUME", "5"},
    };
    for (const Row& row : rows) {
        auto fields = ScriptReader::splitKeyValue(row.line);
        ASSERT_GE(fields.size(), 2u) << row.line;
        EXPECT_EQ(ScriptReader::normaliseKey(fields[0]), row.key) << row.line;
        EXPECT_EQ(ScriptReader::trimValue(fields[1]), row.value) << row.line;
    }
    EXPECT_TRUE(ScriptReader::isComment("// VOLUME"));
    EXPECT_FALSE(ScriptReader::isComment("VOLUME // 5"));
    EXPECT_THROW(ScriptReader::valueOf(ScriptReader::splitKeyValue("VOLUME"), "VOLUME"),
                 ScriptError);
}

TEST(ScriptReaderTest, DelimitersAreCaseInsensitiveButNotTrimmed) {
    EXPECT_TRUE(ScriptReader::lineStartsWith("End Pop", "end pop"));
    EXPECT_TRUE(ScriptReader::lineStartsWith("END POPULATION here", "end pop"));
    EXPECT_FALSE(ScriptReader::lineStartsWith(" end pop", "end pop"));
    EXPECT_TRUE(ScriptReader::lineEquals("DeClArE", "declare"));
    EXPECT_FALSE(ScriptReader::lineEquals("declare ", "declare"));
    EXPECT_FALSE(ScriptReader::lineEquals("end declare ", "end declare"));
}

TEST(ScriptReaderTest, NumbersMustBeTheWholeText) {
    EXPECT_FLOAT_EQ(ScriptReader::toFloat("-1.5e2"), -150.0f);
    EXPECT_DOUBLE_EQ(ScriptReader::toDouble("+.25"), 0.25);
    EXPECT_EQ(ScriptReader::toInt("+42"), 42);
    EXPECT_EQ(ScriptReader::toInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(ScriptReader::toUnsigned("4294967295"), UINT32_MAX);
    const std::vector<std::string> badFloats = {"", "abc", "1.5x", "1,5", "nan", "inf", "1e999"};
    for (const auto& text : badFloats) EXPECT_THROW(ScriptReader::toFloat(text), ScriptError) << text;
    const std::vector<std::string> badInts = {"", "1.0", "12a", "2147483648", "--1", " 1", "+"};
    for (const auto& text : badInts) EXPECT_THROW(ScriptReader::toInt(text), ScriptError) << text;
    const std::vector<std::string> badUnsigned = {"-1", "+1", "4294967296", "1e3"};
    for (const auto& text : badUnsigned)
        EXPECT_THROW(ScriptReader::toUnsigned(text), ScriptError) << text;
    EXPECT_EQ(ScriptReader::toFloatList(" 1, 2.5 ,3"), (std::vector<float>{1.0f, 2.5f, 3.0f}));
    EXPECT_TRUE(ScriptReader::toFloatList("  ").empty());
    EXPECT_THROW(ScriptReader::toFloatList("1,,2"), ScriptError);
}

TEST(ScriptReaderTest, CellCoordinatesCountFromOne) {
    std::array<int, 3> cell{7, 7, 7};
    EXPECT_TRUE(ScriptReader::parseCell("(2, 3, 1)", 3, cell));
    EXPECT_EQ(cell, (std::array<int, 3>{1, 2, 0}));

    cell = {7, 7, 7};
    EXPECT_TRUE(ScriptReader::parseCell("4", 1, cell));
    EXPECT_EQ(cell[0], 3);

    CaptureStream err(std::cerr);
    cell = {7, 7, 7};
    EXPECT_FALSE(ScriptReader::parseCell("(2,3)", 3, cell));
    EXPECT_FALSE(ScriptReader::parseCell("4", 2, cell));
    EXPECT_EQ(cell, (std::array<int, 3>{7, 7, 7}));
    EXPECT_EQ(err.text(), "Wrong dimension of cell!\nWrong dimension of cell!\n");
    EXPECT_THROW(ScriptReader::parseCell("(a,1,1)", 3, cell), ScriptError);
}

TEST(ScriptReaderTest, FlowVectors) {
    std::array<float, 3> flow{9, 9, 9};
    EXPECT_TRUE(ScriptReader::parseFlow("0.2", flow));
    EXPECT_EQ(flow, (std::array<float, 3>{0.2f, 0.0f, 0.0f}));
    EXPECT_TRUE(ScriptReader::parseFlow("(0.2, 0.3)", flow));
    EXPECT_EQ(flow, (std::array<float, 3>{0.2f, 0.3f, 0.0f}));
    EXPECT_TRUE(ScriptReader::parseFlow("( 0.1,0 , 0.5 )", flow));
    EXPECT_EQ(flow, (std::array<float, 3>{0.1f, 0.0f, 0.5f}));

    CaptureStream err(std::cerr);
    EXPECT_FALSE(ScriptReader::parseFlow("(1, 2, 3, 4)", flow));
    EXPECT_EQ(flow, (std::array<float, 3>{0.1f, 0.0f, 0.5f}));
    EXPECT_EQ(err.text(), "Bad flow instruction!\n");
}

TEST(ScriptReaderTest, GradientsFollowTheDimensionality) {
    GradientRecord record;
    EXPECT_TRUE(ScriptReader::parseGradient("(1,0,0)", 3, record));
    // (i*gx + 1 + j*gy + k*gz) * base: 10, 20, 30 along x for a base of 10.
    EXPECT_DOUBLE_EQ(ScriptReader::gradientValue(record, 0, 0, 0, 10.0), 10.0);
    EXPECT_DOUBLE_EQ(ScriptReader::gradientValue(record, 1, 0, 0, 10.0), 20.0);
    EXPECT_DOUBLE_EQ(ScriptReader::gradientValue(record, 2, 0, 0, 10.0), 30.0);

    EXPECT_TRUE(ScriptReader::parseGradient(" 0.5", 1, record));
    EXPECT_DOUBLE_EQ(record.gx, 0.5);

    CaptureStream err(std::cerr);
    EXPECT_FALSE(ScriptReader::parseGradient("(1,0)", 3, record));
    EXPECT_FALSE(ScriptReader::parseGradient("0.5", 2, record));
    EXPECT_EQ(err.text(), "Wrong dimension of gradient!\nWrong dimension of gradient!\n");
}

TEST(ScriptReaderTest, UserDefinedDistributions) {
    auto entries =
        ScriptReader::parseUserDefined("USER_DEFINED:(1,1,1) = 100;(*, 2 ,1) = 50", 3);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].coordinates, (std::array<std::string, 3>{"1", "1", "1"}));
    EXPECT_DOUBLE_EQ(entries[0].value, 100.0);
    EXPECT_EQ(entries[1].coordinates, (std::array<std::string, 3>{"*", "2", "1"}));
    EXPECT_TRUE(entries[1].matches(4, 1, 0));
    EXPECT_FALSE(entries[1].matches(4, 0, 0));

    // In one dimension only x is kept; the other axes read "1".
    auto line = ScriptReader::parseUserDefined("user_defined:(3,5) = 2", 1);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].coordinates, (std::array<std::string, 3>{"3", "1", "1"}));

    CaptureStream err(std::cerr);
    auto bad = ScriptReader::parseUserDefined("USER_DEFINED:(1,1,1);(2,1,1)=4", 3);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_DOUBLE_EQ(bad[0].value, 4.0);
    EXPECT_EQ(err.text(),
              "Bad syntax! Cell coordinates should be written in this way: (i,j,k)\n");
}
