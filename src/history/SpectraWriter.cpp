#include "history/SpectraWriter.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "history/CellHistory.h"
#include "history/OutputFiles.h"
#include "history/SwapContext.h"
#include "history/TextFormat.h"

namespace {

/// Lattice-wide (allele value, organisms) entries of one code and gene, by
/// buffer row.
struct GlobalSpectrum {
    std::size_t firstRow = 0;
    std::string label;
    float resolution = 0.01f;
    std::vector<std::vector<std::pair<float, double>>> entries;
    std::vector<double> totals;
};

}  // namespace

void SpectraWriter::write(const SwapContext& context) {
    std::vector<CellHistory>& cells = *context.cells;
    const std::size_t rows = context.rows;
    std::map<std::tuple<int, int, unsigned>, GlobalSpectrum> global;
    std::string text;

    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        const std::vector<CellHistory::Population>& tracks = cells[cell].populations();
        for (std::size_t q = 0; q < tracks.size(); ++q) {
            int code = q < context.columns[cell].size() ? context.columns[cell][q] : -1;
            if (code < 0) continue;
            const std::string prefix = std::string(CELL_FOLDER) + context.cellName(cell) + "_Pop" +
                                       std::to_string(code + 1) + "_";
            for (const GeneSeries& gene : tracks[q].genes) {
                const std::size_t m = gene.rowCount();
                if (m == 0) continue;
                text.clear();
                for (std::size_t u = 0; u < m; ++u) {
                    TextFormat::appendInt(text, context.generation - static_cast<int>(m - u));
                    for (std::size_t at = gene.rowBegin(u); at < gene.rowEnd(u); ++at) {
                        text += '\t';
                        TextFormat::appendFloat(text, static_cast<float>(gene.amounts[at]));
                    }
                    text += '\n';
                }
                context.files->write(prefix + gene.label + ".txt", text, true);

                GlobalSpectrum& sum = global[{code, gene.chromosome, gene.number}];
                if (sum.totals.empty()) {
                    sum.firstRow = rows;
                    sum.label = gene.label;
                    sum.resolution = gene.resolution;
                    sum.entries.resize(rows);
                    sum.totals.assign(rows, 0.0);
                }
                for (std::size_t u = 0; u < m; ++u) {
                    std::size_t r = gene.firstRow + u;
                    if (r >= rows) break;
                    sum.firstRow = std::min(sum.firstRow, r);
                    const double size = gene.sizes[u];
                    sum.totals[r] += size;
                    for (std::size_t at = gene.rowBegin(u); at < gene.rowEnd(u); ++at)
                        sum.entries[r].emplace_back(gene.values[at], size * gene.amounts[at]);
                }
            }
        }
    }

    for (auto& [key, sum] : global) {
        const int code = std::get<0>(key);
        text.clear();
        const std::size_t m = rows - sum.firstRow;
        for (std::size_t r = sum.firstRow; r < rows; ++r) {
            std::vector<std::pair<float, double>>& entries = sum.entries[r];
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            TextFormat::appendInt(text, context.generation - static_cast<int>(m - (r - sum.firstRow)));
            const double total = sum.totals[r];
            std::size_t at = 0;
            while (at < entries.size()) {
                const float allele = entries[at].first;
                double organisms = 0.0;
                while (at < entries.size() && entries[at].first - allele <= sum.resolution)
                    organisms += entries[at++].second;
                text += '\t';
                TextFormat::appendFloat(text,
                                        total == 0.0 ? 0.0f : static_cast<float>(organisms / total));
            }
            text += '\n';
        }
        context.files->write(std::string(GLOBAL_FOLDER) + "Pop" + std::to_string(code + 1) + "_" +
                                 sum.label + ".txt",
                             text, true);
    }
}
