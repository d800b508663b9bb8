/*
 * Writes the biography tables. `prepare` builds the cell-coordinate header text once, then
 * truncates each file and writes its header: one file per substrate (nonspecific before specific)
 * and one per registry code. `write` then appends one row per buffered generation to every file,
 * with one value per cell. Both kinds of table go through `appendTable`, which fills a block of
 * rows one cell column at a time from each cell's history and then formats that block row by row.
 * `write` does nothing until `prepare` has run, and it gives codes registered since then their
 * file first.
 */
#include "history/BiographyWriter.h"

#include <algorithm>
#include <iostream>

#include "environment/SubstratesSet.h"
#include "history/CellHistory.h"
#include "history/OutputFiles.h"
#include "history/SwapContext.h"
#include "history/TextFormat.h"

void BiographyWriter::prepare(const SubstratesSet& substrates,
                              const std::vector<std::string>& declaredNames,
                              const std::vector<PolymorphPopulation*>& registry,
                              const SwapContext& layout, OutputFiles& files,
                              SafeFileNames& names) {
    // The declared names are kept so that codes added later by `write` are named from the same
    // list as those added here.
    populationNames = declaredNames;
    headerCells.clear();
    // k varies fastest, which fixes the header's cell order. Coordinates are written from 1, so
    // the cell at i=0, j=2, k=1 gives "(1, 3, 2)\t".
    for (std::uint64_t i = 0; i < layout.nx; ++i)
        for (std::uint64_t j = 0; j < layout.ny; ++j)
            for (std::uint64_t k = 0; k < layout.nz; ++k) {
                headerCells += '(';
                TextFormat::appendUnsigned(headerCells, i + 1);
                headerCells += ", ";
                TextFormat::appendUnsigned(headerCells, j + 1);
                headerCells += ", ";
                TextFormat::appendUnsigned(headerCells, k + 1);
                headerCells += ")\t";
            }

    substrateSeries.clear();
    codeSeries.clear();
    scope.clear();
    // This count is where specific substrates begin in `substrateSeries`; `write` uses it to
    // choose the row kind and the index within that row.
    nonspecificCount = substrates.getNonspecificNames().size();
    for (const std::string& name : substrates.getNonspecificNames())
        addSeries(substrateSeries, name, name, files, names);
    for (const std::string& name : substrates.getSpecificNames())
        addSeries(substrateSeries, name, name, files, names);
    for (std::size_t code = 0; code < registry.size(); ++code)
        addCodeSeries(code, registry[code], files, names);
    isPrepared = true;
}

void BiographyWriter::addSeries(std::vector<Series>& list, const std::string& label,
                                const std::string& fileName, OutputFiles& files,
                                SafeFileNames& names) {
    Series series;
    series.label = label;
    // The name passes through `names.claim` in this writer's scope before the folder and ".txt"
    // are added. The label keeps the name as given, for the header.
    series.path = std::string(FOLDER) + names.claim(scope, fileName) + ".txt";
    std::string header = label + "\t" + headerCells + "\n";
    // The last argument is false here but true in `write`, so each file starts over with just its
    // header.
    files.write(series.path, header, false);
    list.push_back(std::move(series));
}

std::string BiographyWriter::codeName(const std::vector<std::string>& declaredNames,
                                      std::size_t code, PolymorphPopulation* entry) {
    // A declared name wins. Only a code past the end of the list falls back to its type.
    if (code < declaredNames.size()) return declaredNames[code];
    std::string name;
    // A null entry becomes -1 and takes the default case, so the name is only the number (code 4
    // gives "5"). A type-2 entry at code 2 gives "Phage3".
    int type = entry == nullptr ? -1 : SwapContext::typeOf(*entry);
    switch (type) {
    case 0: name = "Pop"; break;
    case 1: name = "Inf"; break;
    case 2: name = "Phage"; break;
    default:
        std::cerr << "Bad population type in printForEachSubstrateAndPopulationStatistics()\n";
        break;
    }
    name += std::to_string(code + 1);
    return name;
}

void BiographyWriter::addCodeSeries(std::size_t code, PolymorphPopulation* entry,
                                    OutputFiles& files, SafeFileNames& names) {
    const std::string name = codeName(populationNames, code, entry);
    addSeries(codeSeries, name, name, files, names);
}

namespace {

/// Values gathered per block of rows, at most this many at a time: a row
/// needs every cell, and reading the cells' buffers row by row would miss the
/// cache at every cell.
constexpr std::size_t BLOCK_VALUES = 1 << 20;

/// Writes one table: for every buffered row the generation number, then one
/// value per cell, each followed by "\t". `fill(cell, r0, r1, out)` stores the
/// cell's values of rows r0 .. r1 - 1 at out[(r - r0) * cells] (an absent
/// value stays 0, written "0").
template <typename Fill>
void appendTable(std::string& text, std::vector<double>& block, const SwapContext& context,
                 Fill fill) {
    const std::size_t cells = context.cells->size();
    const std::size_t rows = context.rows;
    // Example: 1000 cells and 50 rows give 1048576 / 1000 = 1048 rows per block, clamped to 50, so
    // there is a single block. With more than 2^20 cells the quotient is 0, which is clamped up to
    // one row per block.
    const std::size_t blockRows =
        std::clamp<std::size_t>(BLOCK_VALUES / std::max<std::size_t>(cells, 1), 1,
                                std::max<std::size_t>(rows, 1));
    // The buffered rows are numbered so that the last one is `generation - 1`. For example,
    // generation 100 with 10 rows gives rows 90 to 99.
    const int firstGeneration = context.generation - static_cast<int>(rows);
    for (std::size_t r0 = 0; r0 < rows; r0 += blockRows) {
        const std::size_t r1 = std::min(rows, r0 + blockRows);
        // The block is zeroed for each block, so a value a cell does not supply is written as "0".
        block.assign((r1 - r0) * cells, 0.0);
        // Each cell gets the start of its own column. `fill` steps by `cells` from there, which is
        // the row stride of the block.
        for (std::size_t cell = 0; cell < cells; ++cell) fill(cell, r0, r1, block.data() + cell);
        for (std::size_t r = r0; r < r1; ++r) {
            TextFormat::appendInt(text, firstGeneration + static_cast<int>(r));
            text += '\t';
            const double* values = block.data() + (r - r0) * cells;
            for (std::size_t cell = 0; cell < cells; ++cell) {
                TextFormat::appendDouble(text, values[cell]);
                text += '\t';
            }
            text += '\n';
        }
    }
}

}  // namespace

void BiographyWriter::write(const SwapContext& context) {
    if (!isPrepared) return;
    const std::vector<CellHistory>& cells = *context.cells;
    const std::size_t cellCount = cells.size();

    // Concentrations are floats; widened to double they are written alike.
    for (std::size_t s = 0; s < substrateSeries.size(); ++s) {
        // With 3 nonspecific substrates, s = 4 reads index 1 of each specific row.
        const bool specific = s >= nonspecificCount;
        const std::size_t index = specific ? s - nonspecificCount : s;
        text.clear();
        appendTable(text, block, context,
                    [&](std::size_t cell, std::size_t r0, std::size_t r1, double* out) {
                        const CellHistory& history = cells[cell];
                        // Rows past the cell's own row count stay 0.
                        for (std::size_t r = r0; r < r1 && r < history.rows(); ++r) {
                            auto row = specific ? history.specific(r) : history.nonspecific(r);
                            // A row narrower than `index` (a shorter concentration row) also
                            // leaves 0.
                            if (index < row.size()) out[(r - r0) * cellCount] = row[index];
                        }
                    });
        context.files->write(substrateSeries[s].path, text, true);
    }

    // Codes registered since `prepare` get their series, with a truncated file and header, before
    // any rows are appended.
    while (codeSeries.size() < context.registry.size()) {
        std::size_t code = codeSeries.size();
        addCodeSeries(code, context.registry[code], *context.files, *context.names);
    }
    for (std::size_t code = 0; code < codeSeries.size(); ++code) {
        text.clear();
        appendTable(text, block, context,
                    [&](std::size_t cell, std::size_t r0, std::size_t r1, double* out) {
                        // The population of this code in the cell's current list.
                        const int q = context.populationOfCode(cell, static_cast<int>(code));
                        // A cell without this code keeps 0 in its whole column.
                        if (q < 0) return;
                        const CellHistory& history = cells[cell];
                        for (std::size_t r = r0; r < r1 && r < history.rows(); ++r) {
                            auto sizes = history.sizes(r);
                            // `q` is the cell's own population index, so the size is read at that
                            // position of each row.
                            if (static_cast<std::size_t>(q) < sizes.size())
                                out[(r - r0) * cellCount] = sizes[q];
                        }
                    });
        context.files->write(codeSeries[code].path, text, true);
    }
}
