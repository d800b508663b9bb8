#include "history/TextFormat.h"

#include <charconv>

void TextFormat::appendDouble(std::string& out, double value, int precision) {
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
