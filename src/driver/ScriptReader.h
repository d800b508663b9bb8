#pragma once

#include <array>
#include <string>
#include <vector>

/// A gradient declared for one substrate or population: the value in cell
/// (i, j, k), counted from 0, is (i*gx + 1 + j*gy + k*gz) times the base value.
struct GradientRecord {
    int index = 0;
    double gx = 0.0;
    double gy = 0.0;
    double gz = 0.0;
};

/// One entry of a user-defined distribution: coordinate texts as written
/// (a whole number counted from 1, or "*" for every index of the axis).
struct UserDefinedEntry {
    std::array<std::string, 3> coordinates{"1", "1", "1"};
    double value = 0.0;

    /// True when every coordinate is "*" or equals the 1-based index.
    bool matches(unsigned i, unsigned j, unsigned k) const;
};

/// The lexical layer of the script language: lines, keys and values, numbers,
/// cell coordinates, vectors and distribution texts. Conversions that fail
/// throw ScriptError; the documented messages go to std::cerr.
class ScriptReader {
public:
    /// The line split at every "=".
    static std::vector<std::string> splitKeyValue(const std::string& line);
    /// Upper-cased by the classic locale, then trimmed.
    static std::string normaliseKey(const std::string& field);
    static std::string trimValue(const std::string& field);
    static bool isComment(const std::string& key) { return !key.empty() && key[0] == '/'; }
    /// Case-insensitive equality of the whole, untrimmed line with a word.
    static bool lineEquals(const std::string& line, const std::string& word);
    /// Case-insensitive test that the untrimmed line begins with a word.
    static bool lineStartsWith(const std::string& line, const std::string& word);

    /// The common steps of every instruction line: a line of fewer than three
    /// characters, a blank key or a comment gives false; otherwise `fields`
    /// holds the line split at "=" and `key` its normalised field 0.
    static bool readInstruction(const std::string& line, std::vector<std::string>& fields,
                                std::string& key);
    /// Field 1 of a key/value line, trimmed; ScriptError when the line has no "=".
    static std::string valueOf(const std::vector<std::string>& fields, const std::string& key);

    /// The largest concentration or population size a script may give: far
    /// above any real one, and far enough below the range of a float that
    /// the sums and products of a run stay finite.
    static constexpr double MAX_AMOUNT = 1e30;

    /// Domain checks of a key's value: ScriptError "<key> must be above
    /// <bound>" (at least, at most) when the value is outside.
    static void requireAbove(const std::string& key, double value, double bound);
    static void requireAtLeast(const std::string& key, double value, double bound);
    static void requireAtMost(const std::string& key, double value, double bound);
    /// A concentration or size: from 0 to MAX_AMOUNT.
    static void requireAmount(const std::string& key, double value);

    static float toFloat(const std::string& text);
    static double toDouble(const std::string& text);
    static int toInt(const std::string& text);
    static unsigned toUnsigned(const std::string& text);
    /// Comma-separated floats, each trimmed; a blank text is an empty list.
    static std::vector<float> toFloatList(const std::string& text);

    /// Cell coordinates "(i,j,k)" (1-based) into 0-based indices. On a count
    /// that differs from the dimensionality writes "Wrong dimension of cell!"
    /// and returns false, leaving `cell` unchanged; the same for a coordinate
    /// out of range (see toCellIndex).
    static bool parseCell(const std::string& text, int dimensionality, std::array<int, 3>& cell);
    /// A 1-based cell coordinate into a 0-based index; false, after "Cell
    /// coordinate <n> is out of range!", for one that has no 0-based int.
    static bool toCellIndex(const std::string& text, int& index);
    /// A flow vector: one number (x) or "(x, y)" / "(x, y, z)"; missing
    /// components are 0. Otherwise "Bad flow instruction!" and false.
    static bool parseFlow(const std::string& text, std::array<float, 3>& flow);
    /// A gradient vector with as many components as the dimensionality.
    /// Otherwise "Wrong dimension of gradient!" and false.
    static bool parseGradient(const std::string& text, int dimensionality, GradientRecord& record);
    /// The entries of a "user_defined:" text; an entry without "=" writes the
    /// syntax message and is skipped.
    static std::vector<UserDefinedEntry> parseUserDefined(const std::string& text,
                                                          int dimensionality);
    /// Value at cell (i, j, k) of a gradient on a base value.
    static double gradientValue(const GradientRecord& record, unsigned i, unsigned j, unsigned k,
                                double base);
};
