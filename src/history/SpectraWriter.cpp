/*
 * Writes the allele spectra of a history period. For every cell, coded population and gene, it
 * appends each row's allele shares to a per-cell file. Meanwhile it sums organisms per allele
 * value over the lattice, keyed by population code, chromosome and gene number. A second pass
 * turns those sums into one lattice-wide file per key, joining alleles that lie within the gene's
 * resolution. The per-value sums are used when no two values in a row are that close; otherwise,
 * and for rows holding a NaN, the row is rebuilt from every contributing series.
 */
#include "history/SpectraWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "history/CellHistory.h"
#include "history/OutputFiles.h"
#include "history/SwapContext.h"
#include "history/TextFormat.h"

namespace {

/// One allele value of a lattice-wide row and the organisms carrying it,
/// summed over the cells in lattice order.
struct AlleleSum {
    float value = 0.0f;
    double organisms = 0.0;
};

/// Lattice-wide sums of one code and gene, by buffer row.
struct GlobalSpectrum {
    // The smallest buffer row any series fills; it starts at the row count and is lowered as rows
    // are added.
    std::size_t firstRow = 0;
    std::string label;
    float resolution = 0.01f;
    /// The series that contribute, in lattice order, with their populations.
    std::vector<std::pair<const GeneSeries*, const CellHistory::Population*>> series;
    // For each buffer row: the distinct values (by exact equality) with their summed organisms.
    std::vector<std::vector<AlleleSum>> alleles;
    std::vector<double> totals;
    /// Rows holding an allele value that is not a number.
    std::vector<bool> unordered;
};

/// The organisms of every allele in the row, joined as the write-out defines
/// it: all pairs (value, size x share) of every contributing series ordered by
/// value (stably, so equal values keep lattice order), then summed in that
/// order from the smallest value of each group.
void joinExactly(const GlobalSpectrum& sum, std::size_t r, std::vector<double>& groups) {
    std::vector<std::pair<float, double>> entries;
    for (const auto& [gene, track] : sum.series) {
        // A series covers buffer rows firstRow up to firstRow + rowTotal - 1; rows outside that
        // range add nothing.
        if (r < track->firstRow) continue;
        const std::size_t u = r - track->firstRow;
        if (u >= track->rowTotal()) continue;
        const double size = track->sizes[u];
        const std::span<const float> values = gene->rowValues(u);
        const std::size_t begin = gene->rowBegin(u);
        for (std::size_t at = begin; at < gene->rowEnd(u); ++at)
            entries.emplace_back(values[at - begin], size * gene->shares[at]);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    groups.clear();
    std::size_t at = 0;
    while (at < entries.size()) {
        const float allele = entries[at].first;
        double organisms = 0.0;
        // A group is anchored at its smallest value: with resolution 0.01, the values 0.10, 0.108
        // and 0.115 give {0.10, 0.108} and {0.115}, because 0.115 - 0.10 > 0.01 even though 0.115
        // - 0.108 is not.
        while (at < entries.size() && entries[at].first - allele <= sum.resolution)
            organisms += entries[at++].second;
        groups.push_back(organisms);
    }
}

/// The same join from the per-value sums, when every group holds a single
/// value (its sum is then the lattice-order sum of that value alone); false
/// when some group joins several values.
bool joinByValue(std::vector<AlleleSum>& alleles, float resolution, std::vector<double>& groups) {
    // A NaN or negative resolution falls back to the exact join.
    if (!(resolution >= 0.0f)) return false;
    std::sort(alleles.begin(), alleles.end(),
              [](const AlleleSum& a, const AlleleSum& b) { return a.value < b.value; });
    groups.clear();
    for (std::size_t at = 0; at < alleles.size(); ++at) {
        // A neighbouring pair within resolution means some group would join several values, and
        // its sum must then follow the exact order instead.
        if (at + 1 < alleles.size() && alleles[at + 1].value - alleles[at].value <= resolution)
            return false;
        groups.push_back(alleles[at].organisms);
    }
    return true;
}

}  // namespace

void SpectraWriter::write(const SwapContext& context) {
    std::vector<CellHistory>& cells = *context.cells;
    const std::size_t rows = context.rows;
    std::map<std::tuple<int, int, unsigned>, GlobalSpectrum> global;
    std::string text;
    std::string path;

    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        const auto tracks = cells[cell].populations();
        const std::span<const int> columns = context.columnsOf(cell);
        for (std::size_t q = 0; q < tracks.size(); ++q) {
            // Populations without a column code (negative, or past the cell's column list) are not
            // written.
            const int code = q < columns.size() ? columns[q] : -1;
            if (code < 0) continue;
            std::string prefix = CELL_FOLDER;
            prefix += context.cellName(cell);
            prefix += "_Pop";
            TextFormat::appendInt(prefix, code + 1);
            prefix += '_';
            const CellHistory::Population& track = tracks[q];
            const std::size_t m = track.rowTotal();
            if (m == 0) continue;
            for (const GeneSeries& gene : cells[cell].genesOf(track)) {
                text.clear();
                for (std::size_t u = 0; u < m; ++u) {
                    // Rows are labelled counting back from the current generation: with m = 3 and
                    // generation 10 they read 7, 8, 9.
                    TextFormat::appendInt(text, context.generation - static_cast<int>(m - u));
                    for (std::size_t at = gene.rowBegin(u); at < gene.rowEnd(u); ++at) {
                        text += '\t';
                        TextFormat::appendFloat(text, gene.shares[at]);
                    }
                    text += '\n';
                }
                path = prefix;
                path += gene.label();
                path += ".txt";
                context.files->write(path, text, true);

                GlobalSpectrum& sum = global[{code, gene.chromosome(), gene.number()}];
                // Empty totals mark an entry met for the first time; its per-row lists are sized
                // to the period's row count.
                if (sum.totals.empty()) {
                    sum.firstRow = rows;
                    sum.label = gene.label();
                    sum.resolution = gene.resolution();
                    sum.alleles.resize(rows);
                    sum.totals.assign(rows, 0.0);
                    sum.unordered.assign(rows, false);
                }
                sum.series.emplace_back(&gene, &track);
                for (std::size_t u = 0; u < m; ++u) {
                    std::size_t r = track.firstRow + u;
                    // Rows past the period's count are left out of the lattice sums, though they
                    // are still in the cell file.
                    if (r >= rows) break;
                    sum.firstRow = std::min(sum.firstRow, r);
                    const double size = track.sizes[u];
                    sum.totals[r] += size;
                    std::vector<AlleleSum>& alleles = sum.alleles[r];
                    const std::span<const float> values = gene.rowValues(u);
                    const std::size_t begin = gene.rowBegin(u);
                    for (std::size_t at = begin; at < gene.rowEnd(u); ++at) {
                        const float value = values[at - begin];
                        if (std::isnan(value)) sum.unordered[r] = true;
                        std::size_t found = 0;
                        while (found < alleles.size() && !(alleles[found].value == value)) ++found;
                        if (found == alleles.size()) alleles.push_back({value, 0.0});
                        alleles[found].organisms += size * static_cast<double>(gene.shares[at]);
                    }
                }
            }
        }
    }

    std::vector<double> groups;
    for (auto& [key, sum] : global) {
        const int code = std::get<0>(key);
        text.clear();
        // Rows run from the earliest contributing row to the end, labelled like the cell files:
        // with rows = 5, firstRow = 2 and generation 10, they read 7, 8, 9.
        const std::size_t m = rows - sum.firstRow;
        for (std::size_t r = sum.firstRow; r < rows; ++r) {
            if (sum.unordered[r] || !joinByValue(sum.alleles[r], sum.resolution, groups))
                joinExactly(sum, r, groups);
            TextFormat::appendInt(text, context.generation - static_cast<int>(m - (r - sum.firstRow)));
            const double total = sum.totals[r];
            for (double organisms : groups) {
                text += '\t';
                // Each group is printed as its share of the row's total size; a row whose total is
                // 0 prints 0 for every group.
                TextFormat::appendFloat(text,
                                        total == 0.0 ? 0.0f : static_cast<float>(organisms / total));
            }
            text += '\n';
        }
        path = GLOBAL_FOLDER;
        path += "Pop";
        TextFormat::appendInt(path, code + 1);
        path += '_';
        path += sum.label;
        path += ".txt";
        // Appends, like the cell files, so each period adds its rows to the lattice file.
        context.files->write(path, text, true);
    }
}
