/*
 * Lexical helpers of the script language. Keys are upper-cased and trimmed in the classic locale,
 * and values are trimmed. Numbers are converted strictly, and a bad one throws ScriptError. Cells,
 * flows, gradients and user-defined distributions are parsed by splitting with `splitAt` after
 * `withoutParentheses`; for wrong dimensions these parsers write a message to std::cerr and return
 * false.
 */
#include "driver/ScriptReader.h"

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>
#include <cmath>
#include <limits>
#include <iostream>
#include <locale>
#include <sstream>

#include "driver/ScriptError.h"

namespace {

// boost::split keeps empty pieces: "a,,b" gives three parts, and an empty text gives one empty
// part.
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    boost::split(parts, text, boost::is_any_of(separators));
    return parts;
}

// Removes every parenthesis anywhere in the text, not only the outer pair.
std::string withoutParentheses(std::string text) {
    boost::erase_all(text, "(");
    boost::erase_all(text, ")");
    return text;
}

// ASCII digits only from `from` to the end; an empty rest is false, so a lone sign fails.
bool isDigits(const std::string& text, std::size_t from) {
    if (from >= text.size()) return false;
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

template <typename Real>
Real toReal(const std::string& text, const char* typeName) {
    Real value;
    // The conversion fails on trailing text, and isfinite refuses infinities and NaN.
    if (!boost::conversion::try_lexical_convert(text, value) || !std::isfinite(value))
        throw ScriptError("\"" + text + "\" is not a " + typeName + " number");
    return value;
}

/// A bound as a message shows it ("0", "1e+30", "1.17549e-38").
std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

bool UserDefinedEntry::matches(unsigned i, unsigned j, unsigned k) const {
    // The indices are 0-based and the coordinates 1-based. Example: {"2","*","1"} matches (1, 5,
    // 0).
    const unsigned index[3] = {i + 1, j + 1, k + 1};
    for (int axis = 0; axis < 3; ++axis) {
        const std::string& c = coordinates[axis];
        if (c == "*") continue;
        // Text with a sign or spaces fails here, so it never matches any cell.
        if (!isDigits(c, 0)) return false;
        unsigned long long value = 0;
        if (!boost::conversion::try_lexical_convert(c, value) || value != index[axis]) return false;
    }
    return true;
}

std::vector<std::string> ScriptReader::splitKeyValue(const std::string& line) {
    return splitAt(line, "=");
}

std::string ScriptReader::normaliseKey(const std::string& field) {
    // Upper-cases before trimming, both in the classic locale, so the user's locale cannot change
    // a key.
    return boost::trim_copy(boost::to_upper_copy(field, std::locale::classic()),
                            std::locale::classic());
}

std::string ScriptReader::trimValue(const std::string& field) {
    return boost::trim_copy(field, std::locale::classic());
}

bool ScriptReader::lineEquals(const std::string& line, const std::string& word) {
    return boost::iequals(line, word, std::locale::classic());
}

bool ScriptReader::lineStartsWith(const std::string& line, const std::string& word) {
    return boost::istarts_with(line, word, std::locale::classic());
}

bool ScriptReader::readInstruction(const std::string& line, std::vector<std::string>& fields,
                                   std::string& key) {
    // The same three-character threshold as splitLines uses for keeping a line.
    if (line.size() < 3) return false;
    fields = splitKeyValue(line);
    // fields[0] always exists, because splitting yields at least one part.
    key = normaliseKey(fields[0]);
    return !key.empty() && !isComment(key);
}

std::string ScriptReader::valueOf(const std::vector<std::string>& fields, const std::string& key) {
    // Fewer than two fields means the line has no "="; any parts after a second "=" are ignored.
    if (fields.size() < 2) throw ScriptError(key + " needs a value after \"=\"");
    return trimValue(fields[1]);
}

void ScriptReader::requireAbove(const std::string& key, double value, double bound) {
    // Written as a negation so that NaN fails too; the same holds for the two checks below.
    if (!(value > bound)) throw ScriptError(key + " must be above " + numberText(bound));
}

void ScriptReader::requireAtLeast(const std::string& key, double value, double bound) {
    if (!(value >= bound)) throw ScriptError(key + " must be at least " + numberText(bound));
}

void ScriptReader::requireAtMost(const std::string& key, double value, double bound) {
    if (!(value <= bound)) throw ScriptError(key + " must be at most " + numberText(bound));
}

void ScriptReader::requireAmount(const std::string& key, double value) {
    requireAtLeast(key, value, 0.0);
    // Allowed range from 0 to 1e30, both ends included.
    requireAtMost(key, value, MAX_AMOUNT);
}

float ScriptReader::toFloat(const std::string& text) { return toReal<float>(text, "decimal"); }

double ScriptReader::toDouble(const std::string& text) { return toReal<double>(text, "decimal"); }

int ScriptReader::toInt(const std::string& text) {
    std::size_t from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    long long value = 0;
    // At most 18 digits, which always fit a long long before the int range check. Example:
    // "2147483648" converts and then fails the check.
    if (!isDigits(text, from) || text.size() - from > 18 ||
        !boost::conversion::try_lexical_convert(text, value) || value < INT32_MIN ||
        value > INT32_MAX)
        throw ScriptError("\"" + text + "\" is not an integer");
    return static_cast<int>(value);
}

unsigned ScriptReader::toUnsigned(const std::string& text) {
    unsigned long long value = 0;
    // No sign is accepted, so "-1" is refused instead of wrapping to a large value.
    if (!isDigits(text, 0) || text.size() > 18 ||
        !boost::conversion::try_lexical_convert(text, value) || value > UINT32_MAX)
        throw ScriptError("\"" + text + "\" is not a non-negative integer");
    return static_cast<unsigned>(value);
}

std::vector<float> ScriptReader::toFloatList(const std::string& text) {
    std::vector<float> values;
    // An empty list declares no values (for example no specific substrates).
    if (trimValue(text).empty()) return values;
    // An empty element, as in "1,,2", makes toFloat throw.
    for (const std::string& part : splitAt(text, ",")) values.push_back(toFloat(trimValue(part)));
    return values;
}

bool ScriptReader::toCellIndex(const std::string& text, int& index) {
    const int coordinate = toInt(text);
    // The smallest int has no 0-based index; it lies outside every lattice.
    if (coordinate == std::numeric_limits<int>::min()) {
        std::cerr << "Cell coordinate " << coordinate << " is out of range!" << std::endl;
        return false;
    }
    index = coordinate - 1;
    return true;
}

bool ScriptReader::parseCell(const std::string& text, int dimensionality,
                             std::array<int, 3>& cell) {
    if (text.find(',') != std::string::npos) {
        std::vector<std::string> parts = splitAt(withoutParentheses(text), ",");
        if (static_cast<int>(parts.size()) != dimensionality) {
            std::cerr << "Wrong dimension of cell!" << std::endl;
            return false;
        }
        // Works on a copy, so `cell` stays unchanged when a coordinate fails or throws.
        std::array<int, 3> result = cell;
        for (std::size_t axis = 0; axis < parts.size(); ++axis)
            if (!toCellIndex(trimValue(parts[axis]), result[axis])) return false;
        cell = result;
        return true;
    }
    if (dimensionality != 1) {
        std::cerr << "Wrong dimension of cell!" << std::endl;
        return false;
    }
    // The single-number form is valid only in one dimension.
    return toCellIndex(trimValue(withoutParentheses(text)), cell[0]);
}

bool ScriptReader::parseFlow(const std::string& text, std::array<float, 3>& flow) {
    // Without "(", the whole text is x; "1,2" written without parentheses reaches toFloat and
    // throws.
    if (text.find('(') == std::string::npos) {
        flow = {toFloat(trimValue(text)), 0.0f, 0.0f};
        return true;
    }
    std::vector<std::string> parts = splitAt(withoutParentheses(text), ",");
    // "(x)" has one part and is refused; a single x must be written without parentheses.
    if (parts.size() != 2 && parts.size() != 3) {
        std::cerr << "Bad flow instruction!" << std::endl;
        return false;
    }
    std::array<float, 3> result{0.0f, 0.0f, 0.0f};
    for (std::size_t axis = 0; axis < parts.size(); ++axis)
        result[axis] = toFloat(trimValue(parts[axis]));
    flow = result;
    return true;
}

bool ScriptReader::parseGradient(const std::string& text, int dimensionality,
                                 GradientRecord& record) {
    std::vector<std::string> parts;
    if (text.find(',') != std::string::npos) {
        parts = splitAt(withoutParentheses(text), ",");
        if (static_cast<int>(parts.size()) != dimensionality) {
            std::cerr << "Wrong dimension of gradient!" << std::endl;
            return false;
        }
    } else {
        if (dimensionality != 1) {
            std::cerr << "Wrong dimension of gradient!" << std::endl;
            return false;
        }
        parts.push_back(withoutParentheses(text));
    }
    double g[3] = {0.0, 0.0, 0.0};
    for (std::size_t axis = 0; axis < parts.size() && axis < 3; ++axis)
        g[axis] = toDouble(trimValue(parts[axis]));
    record.gx = g[0];
    record.gy = g[1];
    record.gz = g[2];
    return true;
}

std::vector<UserDefinedEntry> ScriptReader::parseUserDefined(const std::string& text,
                                                             int dimensionality) {
    std::vector<UserDefinedEntry> entries;
    std::size_t colon = text.find(':');
    // The body is everything after the first colon; without a colon it is empty, giving one empty
    // entry that prints the syntax message.
    std::string body = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    // Example in 2-D: ": (1,2)=5; (*,1)=0.5" gives {1,2,1} with 5 and {*,1,1} with 0.5. A trailing
    // ";" adds an empty entry, which prints the message.
    for (std::string entry : splitAt(body, ";")) {
        boost::erase_all(entry, "(");
        std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            std::cerr << "Bad syntax! Cell coordinates should be written in this way: (i,j,k)"
                      << std::endl;
            continue;
        }
        std::string where = entry.substr(0, equals);
        boost::erase_all(where, ")");
        std::vector<std::string> coordinates = splitAt(where, ",");
        UserDefinedEntry result;
        // Axes beyond the dimensionality, and coordinates that are missing, keep the default "1".
        for (int axis = 0; axis < dimensionality && axis < 3; ++axis)
            if (axis < static_cast<int>(coordinates.size()))
                result.coordinates[axis] = trimValue(coordinates[axis]);
        std::string value = entry.substr(equals + 1);
        std::size_t nextEquals = value.find('=');
        // Only the text up to a second "=" is the value.
        if (nextEquals != std::string::npos) value = value.substr(0, nextEquals);
        result.value = toDouble(trimValue(value));
        entries.push_back(result);
    }
    return entries;
}

// The +1 makes cell (0,0,0) equal to `base`. Example: gx 0.5, cell (2,0,0), base 10 gives (1 + 1)
// × 10 = 20.
double ScriptReader::gradientValue(const GradientRecord& record, unsigned i, unsigned j,
                                   unsigned k, double base) {
    return (i * record.gx + 1 + j * record.gy + k * record.gz) * base;
}
