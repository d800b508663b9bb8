#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Appends numbers to a text buffer exactly as a default-formatted C++ output
/// stream writes them ("%g" with the given number of significant digits; a
/// float is widened to double first), without the stream machinery: the
/// write-outs produce millions of numbers per swap.
class TextFormat {
public:
    /// Default significant digits of an output stream.
    static constexpr int DEFAULT_PRECISION = 6;

    static void appendDouble(std::string& out, double value, int precision = DEFAULT_PRECISION);
    static void appendFloat(std::string& out, float value, int precision = DEFAULT_PRECISION) {
        appendDouble(out, static_cast<double>(value), precision);
    }
    static void appendInt(std::string& out, std::int64_t value);
    static void appendUnsigned(std::string& out, std::uint64_t value);

    /// Appends `text` padded with blanks to `width` characters: on the left
    /// when `padLeft` (right-adjusted), else on the right. Text at least as
    /// long as `width` is appended unchanged.
    static void appendPadded(std::string& out, std::string_view text, std::size_t width,
                             bool padLeft);
};
