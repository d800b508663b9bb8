/*
 * Maintains a tab-separated file of allele shares per generation. `create` writes the header of
 * allele values. `extend` adds columns for new alleles by rewriting the whole file: the header
 * gets the new values and every earlier row gets "\t0" for each one. `append` writes one row per
 * generation, holding each column's amount divided by the row size. Values closer than SAME_ALLELE
 * share a column. Because `append` writes existing columns only, values must first get a column
 * through `extend`.
 */
#include "history/AlleleTable.h"

#include <cmath>
#include <string_view>

#include "history/OutputFiles.h"
#include "history/TextFormat.h"

namespace {

bool matchesAny(const std::vector<float>& list, float value) {
    for (float entry : list)
        if (AlleleTable::sameAllele(entry, value)) return true;
    return false;
}

}  // namespace

// The test is strict, so values exactly SAME_ALLELE apart are different alleles.
bool AlleleTable::sameAllele(float a, float b) { return std::fabs(a - b) < SAME_ALLELE; }

std::string AlleleTable::header(const std::vector<float>& columns) {
    std::string text = "Al.values:";
    for (float value : columns) {
        text += '\t';
        TextFormat::appendFloat(text, value);
    }
    text += '\n';
    return text;
}

void AlleleTable::create(const std::string& path, const std::vector<float>& columns,
                         OutputFiles& files) {
    files.write(path, header(columns), false);
}

void AlleleTable::extend(const std::string& path, std::vector<float>& columns,
                         const std::vector<Row>& rows, OutputFiles& files) {
    std::vector<float> added;
    for (const Row& row : rows)
        for (float value : row.values)
            if (!matchesAny(columns, value) && !matchesAny(added, value)) added.push_back(value);
    if (added.empty()) return;

    std::string old;
    // A file that cannot be read back, or is empty, is rebuilt from the header of the current
    // columns.
    if (!files.readBack(path, old) || old.empty()) old = header(columns);
    std::string suffix;
    for (std::size_t n = 0; n < added.size(); ++n) suffix += "\t0";

    std::string text;
    text.reserve(old.size() + suffix.size() * 64);
    std::string_view rest(old);
    bool first = true;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        text.append(line);
        // The first line is the header and receives the new allele values; every other line
        // receives zeros.
        if (first) {
            for (float value : added) {
                text += '\t';
                TextFormat::appendFloat(text, value);
            }
            first = false;
        } else {
            text += suffix;
        }
        text += '\n';
    }
    // The columns are extended in the same order as the header values just written.
    columns.insert(columns.end(), added.begin(), added.end());
    files.write(path, text, false);
}

void AlleleTable::append(const std::string& path, const std::vector<float>& columns,
                         const std::vector<Row>& rows, int firstGeneration, OutputFiles& files) {
    if (rows.empty()) return;
    std::string text;
    for (std::size_t u = 0; u < rows.size(); ++u) {
        const Row& row = rows[u];
        // Row u belongs to generation firstGeneration + u.
        TextFormat::appendInt(text, firstGeneration + static_cast<int>(u));
        for (float column : columns) {
            text += '\t';
            std::size_t at = 0;
            while (at < row.values.size() && !sameAllele(row.values[at], column)) ++at;
            if (at < row.values.size()) {
                // Example: an amount of 3 in a row of size 12 gives 0.25, and a row of size 0
                // gives 0.
                double share = row.size == 0.0 ? 0.0 : row.amounts[at] / row.size;
                TextFormat::appendDouble(text, share, 4);
            } else {
                text += '0';
            }
        }
        text += '\n';
    }
    files.write(path, text, true);
}
