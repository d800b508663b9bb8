/*
 * Checks TextFormat's number-to-text helpers against the C library: appendDouble must match "%.*g"
 * and a stream's default format, appendFloat a stream's float output, and the integer and padding
 * helpers fixed strings. The cases are hand-traced rows, random float bit patterns, exact binary
 * ties and random magnitudes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "history/TextFormat.h"

namespace {

// A stream in its default float field prints like "%g" with the precision set here.
std::string viaStream(double value, int precision) {
    std::ostringstream out;
    out.precision(precision);
    out << value;
    return out.str();
}

// The stream keeps its default precision of 6.
std::string viaStreamFloat(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The default of 6 matches the precision that "%g" and streams use.
std::string formatDouble(double value, int precision = 6) {
    std::string out;
    TextFormat::appendDouble(out, value, precision);
    return out;
}

}  // namespace

// Six significant digits, "%g" rules: fixed notation for exponents -5..5,
// trailing zeros removed, otherwise scientific with at least two exponent digits.
TEST(TextFormat, DefaultDoubleTextByHand) {
    struct Row {
        double value;
        const char* text;
    };
    const std::vector<Row> rows = {
        {0.0, "0"},          {-0.0, "-0"},          {1.0, "1"},
        {0.5, "0.5"},        {1234567.0, "1.23457e+06"}, {123456.0, "123456"},
        {999999.5, "1e+06"}, {0.0001, "0.0001"},    {0.00001, "1e-05"},
        {1.0 / 3.0, "0.333333"}, {-2.5e-300, "-2.5e-300"}, {100.0, "100"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {1e6, "1e+06"},      {-1e-5, "-1e-05"},     {1e100, "1e+100"},
        // Exact halves in binary: the tie goes to the even digit.
        {123456.5, "123456"}, {123457.5, "123458"}, {-2.5e-5, "-2.5e-05"},
        {0.000123456789, "0.000123457"}, {-123.456789, "-123.457"},
    };
    for (const Row& row : rows) EXPECT_EQ(formatDouble(row.value), row.text) << row.value;
    // 0.03125 and 0.09375 are exact: three digits leave a tie, 312|5 -> 312, 937|5 -> 938.
    EXPECT_EQ(formatDouble(0.03125, 3), "0.0312");
    EXPECT_EQ(formatDouble(0.09375, 3), "0.0938");
    // 2.5 is an exact tie at one digit, so it rounds to the even 2.
    EXPECT_EQ(formatDouble(2.5, 1), "2");
    // The exponent -4 is still in the fixed range, so four digits print as 0.0001234.
    EXPECT_EQ(formatDouble(0.0001234, 4), "0.0001234");
    EXPECT_EQ(formatDouble(99999.95, 6), "99999.9");  // 99999.949999999997 in binary
}

// Floats of every magnitude the tables hold, decimal-looking values and
// exact ties, against the C library's own "%.*g".
TEST(TextFormat, MatchesPrintfOnFloatsAndTies) {
    std::vector<double> values;
    // A fixed seed gives the same values on every run.
    std::srand(777);
    for (int n = 0; n < 200000; ++n) {
        // Two calls are combined so that the random bits spread over the whole 32-bit word.
        std::uint32_t bits = (static_cast<std::uint32_t>(std::rand()) << 16) ^
                             static_cast<std::uint32_t>(std::rand());
        float single;
        // memcpy turns the bit pattern into a float without breaking aliasing rules.
        std::memcpy(&single, &bits, sizeof single);
        if (std::isfinite(single)) values.push_back(single);
    }
    // Four values per k; for k = 1 they are 0.001, 0.05f, 100000.5 (a tie at six digits) and
    // 5e-07.
    for (int k = -3000; k <= 3000; ++k) {
        values.push_back(k / 1000.0);
        values.push_back(static_cast<float>(k * 0.05f));
        values.push_back(k * 0.5 + 1e5);   // halves at six digits
        values.push_back(k * 0.5e-6);
    }
    // 64 bytes hold any "%g" text at these precisions.
    char expected[64];
    for (double value : values) {
        for (int precision : {1, 4, 6, 7, 9}) {
            std::snprintf(expected, sizeof expected, "%.*g", precision, value);
            // ASSERT stops at the first mismatch instead of reporting each of the million or so
            // checks.
            ASSERT_EQ(formatDouble(value, precision), expected)
                << value << " at precision " << precision;
        }
    }
}

TEST(TextFormat, MatchesTheDefaultStreamFormat) {
    // The list includes a float-rounded 0.2, the largest float, subnormals and NaN of either sign.
    std::vector<double> values = {0.1, 0.2f, 3.4028235e38, 1e-320, 5e-324, 6.02e23, 123.4565,
                                  9.9999949999, 0.30000000000000004, -17.25, 1e15, 1e16,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    std::srand(12345);
    for (int n = 0; n < 20000; ++n) {
        // Mantissas fall in [-0.5, 0.5] and exponents in -20..19.
        double mantissa = static_cast<double>(std::rand()) / RAND_MAX - 0.5;
        int exponent = std::rand() % 40 - 20;
        values.push_back(mantissa * std::pow(10.0, exponent));
    }
    for (double value : values) {
        for (int precision : {4, 6, 7}) {
            ASSERT_EQ(formatDouble(value, precision), viaStream(value, precision))
                << value << " at precision " << precision;
        }
        // Each value is also narrowed to float and compared with the stream's default float text.
        float single = static_cast<float>(value);
        std::string text;
        TextFormat::appendFloat(text, single);
        ASSERT_EQ(text, viaStreamFloat(single)) << single;
    }
}

TEST(TextFormat, IntegersAndPadding) {
    std::string out;
    TextFormat::appendInt(out, -42);
    out += '|';
    TextFormat::appendUnsigned(out, 18446744073709551615ull);
    out += '|';
    // false pads on the right and true on the left; "abcdef" is longer than 3 and is kept whole.
    TextFormat::appendPadded(out, "ab", 5, false);
    out += '|';
    TextFormat::appendPadded(out, "ab", 5, true);
    out += '|';
    TextFormat::appendPadded(out, "abcdef", 3, true);
    EXPECT_EQ(out, "-42|18446744073709551615|ab   |   ab|abcdef");
}
