#include "history/TextFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

/// Powers of ten that a double holds exactly.
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint32_t INTEGER_POWERS[] = {1,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int FAST_PRECISION = 9;
constexpr int EXACT_POWER_LIMIT = 22;

/// Writes `value` as "%.<precision>g" would when one correctly rounded
/// multiplication or division by an exact power of ten leaves its scaled
/// digits clear of a rounding boundary; returns false (nothing written) when
/// the exact conversion must decide. The scaled value is below 10^9, so the
/// operation's error stays under 1.2e-7 of a unit in the last digit, well
/// inside the margin kept from a half.
bool appendFast(std::string& out, double value, int precision) {
    if (precision < 1 || precision > FAST_PRECISION) return false;
    if (value == 0.0) {
        out += std::signbit(value) ? "-0" : "0";
        return true;
    }
    double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-300) || !(magnitude < 1e300)) return false;  // tiny, inf, nan

    // floor(log10(magnitude)) or one less, from the binary exponent.
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binaryExponent = static_cast<int>(bits >> 52) - 1023;
    int exponent = (binaryExponent * 78913) >> 18;
    const double low = INTEGER_POWERS[precision - 1];
    const double high = INTEGER_POWERS[precision];
    double scaled = 0.0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int shift = precision - 1 - exponent;
        if (shift > EXACT_POWER_LIMIT || shift < -EXACT_POWER_LIMIT) return false;
        scaled = shift >= 0 ? magnitude * EXACT_POWERS[shift] : magnitude / EXACT_POWERS[-shift];
        if (scaled < low) {
            --exponent;
        } else if (scaled >= high) {
            ++exponent;
        } else {
            break;
        }
        scaled = 0.0;
    }
    if (scaled == 0.0) return false;
    const double whole = static_cast<double>(static_cast<std::uint32_t>(scaled));
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-6) return false;
    std::uint32_t digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u);
    if (digits == INTEGER_POWERS[precision]) {
        digits = INTEGER_POWERS[precision - 1];
        ++exponent;
    }

    char text[32];
    char* at = text;
    if (value < 0) *at++ = '-';
    char figures[FAST_PRECISION];
    for (int n = precision - 1; n >= 0; --n) {
        figures[n] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int used = precision;
    while (used > 1 && figures[used - 1] == '0') --used;

    if (exponent < -4 || exponent >= precision) {
        *at++ = figures[0];
        if (used > 1) {
            *at++ = '.';
            for (int n = 1; n < used; ++n) *at++ = figures[n];
        }
        *at++ = 'e';
        *at++ = exponent < 0 ? '-' : '+';
        int power = exponent < 0 ? -exponent : exponent;
        if (power >= 100) *at++ = static_cast<char>('0' + power / 100);
        *at++ = static_cast<char>('0' + power / 10 % 10);
        *at++ = static_cast<char>('0' + power % 10);
    } else if (exponent >= 0) {
        for (int n = 0; n <= exponent; ++n) *at++ = figures[n];
        if (used > exponent + 1) {
            *at++ = '.';
            for (int n = exponent + 1; n < used; ++n) *at++ = figures[n];
        }
    } else {
        *at++ = '0';
        *at++ = '.';
        for (int n = -1; n > exponent; --n) *at++ = '0';
        for (int n = 0; n < used; ++n) *at++ = figures[n];
    }
    out.append(text, at);
    return true;
}

}  // namespace

void TextFormat::appendDouble(std::string& out, double value, int precision) {
    if (appendFast(out, value, precision)) return;
    // "%g" output never exceeds sign + 17 digits + point + exponent, or "-nan".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                precision);
    out.append(buffer, result.ptr);
}

void TextFormat::appendInt(std::string& out, std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void TextFormat::appendUnsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void TextFormat::appendPadded(std::string& out, std::string_view text, std::size_t width,
                              bool padLeft) {
    std::size_t fill = text.size() < width ? width - text.size() : 0;
    if (padLeft) out.append(fill, ' ');
    out.append(text);
    if (!padLeft) out.append(fill, ' ');
}
