#pragma once

// Reads a benchmark workload script and makes variants of it: the same
// experiment on another lattice (cell volume and organisms per cell kept, so
// VOLUME and every SIZE scale with the number of cells) or for another number
// of generations (every ITERATE count replaced).

#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

namespace workload {

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("can't read the workload script " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Shortest text that reads back as exactly this double.
inline std::string shortest(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

struct Variant {
    /// New cells along x, y, z (the script's dimensionality is kept); none
    /// keeps the script's lattice.
    std::optional<std::array<std::uint64_t, 3>> cells;
    /// New count for every ITERATE line; none keeps the script's counts.
    std::optional<std::uint64_t> generations;
};

inline std::string variantOf(const std::string& script, const Variant& variant) {
    static const std::regex dimensionLine(
        R"(^(\s*DIMENSION\s*=\s*)([123])D\s*:\s*(\d+)(?:x(\d+))?(?:x(\d+))?\s*$)",
        std::regex::icase);
    static const std::regex scaledLine(R"(^(\s*(?:VOLUME|SIZE)\s*=\s*)(\S+)\s*$)",
                                       std::regex::icase);
    static const std::regex iterateLine(R"(^(\s*ITERATE\s*=\s*)\d+\s*$)", std::regex::icase);

    double factor = 1.0;
    std::ostringstream out;
    std::istringstream in(script);
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (variant.cells && std::regex_match(line, match, dimensionLine)) {
            const int dimensions = std::stoi(match[2].str());
            double before = 1.0;
            double after = 1.0;
            std::string shape;
            for (int d = 0; d < dimensions; ++d) {
                const std::string given = match[3 + d].str();
                before *= given.empty() ? 1.0 : std::stod(given);
                after *= double((*variant.cells)[d]);
                if (d > 0) shape += 'x';
                shape += std::to_string((*variant.cells)[d]);
            }
            factor = after / before;
            out << match[1].str() << dimensions << "D: " << shape << "\n";
        } else if (variant.cells && std::regex_match(line, match, scaledLine)) {
            out << match[1].str() << shortest(std::stod(match[2].str()) * factor) << "\n";
        } else if (variant.generations && std::regex_match(line, match, iterateLine)) {
            out << match[1].str() << *variant.generations << "\n";
        } else {
            out << line << "\n";
        }
    }
    return out.str();
}

}  // namespace workload
