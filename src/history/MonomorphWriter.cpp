/*
 * Writes model 1's allele history as text, in three forms: a snapshot of every population's
 * subpopulation records at each write-out, one allele-concentration table per cell, population and
 * gene, and one lattice-wide table per registry code and gene. `prepare` sets up every cell's gene
 * series and creates each table with the alleles its population holds at that moment as columns,
 * then does the same for every registry code through `setUpGlobalTables`. At each swap,
 * `writeTables` adds the buffered rows to every cell table. Along the way it sums equal alleles
 * over all cells into rows keyed by code, chromosome and gene number, and then writes those sums
 * to the lattice-wide tables. `writeSnapshots` reads only the cells' populations and does not
 * touch this state.
 */
#include "history/MonomorphWriter.h"

#include <algorithm>
#include <span>

#include "history/AlleleTable.h"
#include "history/CellHistory.h"
#include "history/OutputFiles.h"
#include "history/SafeFileNames.h"
#include "history/SwapContext.h"
#include "history/TextFormat.h"
#include "population/PopulationGenome.h"

namespace {

/// The allele values a gene of `population` holds now (empty when the gene
/// is no longer at its position).
std::vector<float> currentAlleles(PolymorphPopulation& population, const GeneSeries& gene) {
    // Looks up the series' chromosome in the population's current genome, then takes the first
    // gene there whose number matches the series' number.
    const PopulationGenome::ChromosomeView chromosome =
        SwapContext::genomeOf(population).chromosome(gene.chromosome());
    for (const Gene& spectrum : chromosome)
        if (spectrum.getNumber() == gene.number()) return spectrum.getAlleleValues();
    return {};
}

/// The rows of a series, one per size of its population.
std::vector<AlleleTable::Row> rowsOf(const GeneSeries& gene, std::span<const double> sizes) {
    // Row u covers positions rowBegin(u) to rowEnd(u) of the series' flat amounts, paired with
    // rowValues(u). The spans point into the series' own storage, so the rows stay usable only
    // while the series is left unchanged.
    std::vector<AlleleTable::Row> rows(sizes.size());
    for (std::size_t u = 0; u < rows.size(); ++u) {
        std::size_t begin = gene.rowBegin(u);
        std::size_t count = gene.rowEnd(u) - begin;
        rows[u].values = gene.rowValues(u);
        rows[u].amounts = std::span<const double>(gene.amounts().data() + begin, count);
        rows[u].size = sizes[u];
    }
    return rows;
}

/// Lattice-wide pairs of one registered code and gene, by buffer row.
struct GlobalRows {
    // Starts at the buffer row count, meaning no row filled yet. It is lowered to the earliest
    // buffer row that any cell contributes.
    std::size_t firstRow = 0;
    std::string label;
    std::vector<std::vector<float>> values;
    std::vector<std::vector<double>> amounts;
    // The summed population sizes of every contributing cell, one per buffer row.
    std::vector<double> totals;
};

}  // namespace

std::string MonomorphWriter::generationPart(int generation) {
    // The padding is chosen from the generation counter, but the number written is the counter
    // minus one, the generation the last buffered row stands for. For example, 57 gives "_on_0000"
    // followed by "56".
    const char* zeros = generation < 10       ? "_on_00000"
                        : generation < 100    ? "_on_0000"
                        : generation < 1000   ? "_on_000"
                        : generation < 10000  ? "_on_00"
                        : generation < 100000 ? "_on_0"
                                              : "_on_";
    std::string part = zeros;
    TextFormat::appendInt(part, static_cast<std::int64_t>(generation) - 1);
    return part;
}

std::string MonomorphWriter::snapshotText(PolymorphPopulation& population, int generation) {
    const double size = SwapContext::sizeOf(population);
    // A population of size zero gets only this line, with no header and no rows.
    if (size == 0.0) return "Population is dead, concentrations are equal to 0\n";

    const SubpopulationRecords& records = SwapContext::recordsOf(population);
    std::size_t columns[SubpopulationRecord::KINDS];
    std::size_t total = 0;
    for (int kind = 0; kind < SubpopulationRecord::KINDS; ++kind) {
        // Each kind's column count comes from the first record's values, with at least one column
        // so that an absent kind still takes a 20-character block. The "Concentration" header
        // spans the width of all these blocks.
        columns[kind] = records.empty() ? 1 : std::max<std::size_t>(records[0].values[kind].size(), 1);
        total += columns[kind];
    }
    static const char* const blocks[SubpopulationRecord::KINDS] = {
        "nSS util. genes", "SS util. genes", "SS prod. genes", "Immune genes", "Chemotaxis genes"};

    std::string text;
    TextFormat::appendPadded(text, "Gene allelic values ", 25, false);
    TextFormat::appendPadded(text, "Concentration", 20 * total, true);
    TextFormat::appendPadded(text, "PartOfPopulationSize", 25, true);
    text += '\n';
    for (int kind = 0; kind < SubpopulationRecord::KINDS; ++kind)
        TextFormat::appendPadded(text, blocks[kind], 20 * columns[kind], false);
    text += '\n';

    // The first record's gene values keep the default six digits; every later
    // number is written with seven.
    int precision = TextFormat::DEFAULT_PRECISION;
    std::string number;
    for (const SubpopulationRecord& record : records) {
        for (int kind = 0; kind < SubpopulationRecord::KINDS; ++kind) {
            if (record.values[kind].empty()) {
                TextFormat::appendPadded(text, "No such genes", 20, false);
                continue;
            }
            for (float value : record.values[kind]) {
                number.clear();
                TextFormat::appendFloat(number, value, precision);
                TextFormat::appendPadded(text, number, 20, false);
            }
        }
        precision = 7;
        text += '\t';
        // Each row ends with the record's share of the population size, then its absolute size
        // padded to 25 characters.
        TextFormat::appendDouble(text, record.size / size, precision);
        number.clear();
        TextFormat::appendDouble(number, record.size, precision);
        TextFormat::appendPadded(text, number, 25, true);
        text += '\n';
    }
    // The footer uses the generation counter itself, unlike the file name, which uses the counter
    // minus one.
    text += "\nPopulationSize on ";
    TextFormat::appendInt(text, generation);
    text += " generation is equal to ";
    TextFormat::appendDouble(text, size, precision);
    return text;
}

void MonomorphWriter::writeSnapshots(const SwapContext& context) {
    // Null cells and null populations are skipped, but the file number stays n + 1. Numbers
    // therefore follow the population's position in the cell's list, not a running count.
    context.files->createFolder(SNAPSHOT_FOLDER);
    const std::string part = generationPart(context.generation) + "_generation.txt";
    for (std::size_t cell = 0; cell < context.environments->size(); ++cell) {
        Environment* environment = (*context.environments)[cell];
        if (environment == nullptr) continue;
        const SwapContext::PopulationList populations = SwapContext::populationsOf(*environment);
        const std::string prefix =
            std::string(SNAPSHOT_FOLDER) + "/" + context.cellName(cell) + ".monomorphPop";
        for (std::size_t n = 0; n < populations.size(); ++n) {
            if (populations[n] == nullptr) continue;
            std::string path = prefix + std::to_string(n + 1) + part;
            context.files->write(path, snapshotText(*populations[n], context.generation), false);
        }
    }
}

std::string MonomorphWriter::cellTablePath(const SwapContext& context, std::size_t cell,
                                           std::size_t q, const GeneSeries& gene) const {
    // A cell table's name joins the cell's name, the population position q + 1 and the gene's
    // label. `writeTables` rebuilds the same name every swap, so the name must not change between
    // swaps.
    return std::string(CELL_FOLDER) + context.cellName(cell) + ".monomorphConcentrationPop" +
           std::to_string(q + 1) + "_" + gene.label() + ".txt";
}

void MonomorphWriter::prepare(SwapContext& context) {
    std::vector<CellHistory>& cells = *context.cells;
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        Environment* environment = (*context.environments)[cell];
        if (environment == nullptr) continue;
        const SwapContext::PopulationList populations = SwapContext::populationsOf(*environment);
        for (std::size_t q = 0; q < populations.size(); ++q) {
            if (populations[q] == nullptr) continue;
            CellHistory& history = cells[cell];
            const SubpopulationRecords& records = SwapContext::recordsOf(*populations[q]);
            history.setUp(q, SwapContext::genomeOf(*populations[q]),
                          records.empty() ? nullptr : &records.front(), false, *context.names,
                          *context.identities);
            for (GeneSeries& gene : history.genesOf(history.population(q))) {
                // The table columns are sized for the population's rows and then replaced by the
                // alleles present now. The header therefore lists the alleles the gene carries
                // when the run is prepared.
                std::vector<float>& columns = gene.setUpTable(history.population(q).rowTotal());
                columns = currentAlleles(*populations[q], gene);
                AlleleTable::create(cellTablePath(context, cell, q, gene), columns,
                                    *context.files);
            }
        }
    }
    globalTables.clear();
    // Every registry code starts as unknown, so `setUpGlobalTables` creates each code's tables
    // once per preparation.
    globalKnown.assign(context.registry.size(), false);
    for (std::size_t code = 0; code < context.registry.size(); ++code)
        setUpGlobalTables(context, code);
}

void MonomorphWriter::setUpGlobalTables(SwapContext& context, std::size_t code) {
    // Grows the marks for codes registered after `prepare`. The mark is set before the checks
    // below, so a code with no entry or no records is not retried; `writeTables` then creates its
    // tables with no initial columns.
    if (code >= globalKnown.size()) globalKnown.resize(code + 1, false);
    if (globalKnown[code]) return;
    globalKnown[code] = true;
    PolymorphPopulation* entry = code < context.registry.size() ? context.registry[code] : nullptr;
    if (entry == nullptr) return;
    const SubpopulationRecords& records = SwapContext::recordsOf(*entry);
    if (records.empty()) return;
    // The identities of the entry's series, as a cell would follow them.
    CellHistory series;
    series.setUp(0, SwapContext::genomeOf(*entry), &records.front(), false, *context.names,
                 *context.identities);
    for (const GeneSeries& gene : series.genesOf(series.population(0))) {
        GlobalTable& table = globalTables[GlobalKey(static_cast<int>(code), gene.chromosome(), gene.number())];
        table.path = std::string(GLOBAL_FOLDER) + "monomorphConcentrationPop" +
                     std::to_string(code + 1) + "_" + gene.label() + ".txt";
        table.columns = currentAlleles(*entry, gene);
        AlleleTable::create(table.path, table.columns, *context.files);
        table.setUp = true;
    }
}

void MonomorphWriter::writeTables(SwapContext& context) {
    std::vector<CellHistory>& cells = *context.cells;
    // Buffered rows in this swap; the last one is generation G - 1.
    const std::size_t rows = context.rows;
    std::map<GlobalKey, GlobalRows> global;

    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        Environment* environment = (*context.environments)[cell];
        const CellHistory::Tracks tracks = cells[cell].populations();
        // The registry column of each of the cell's populations. A negative or missing entry keeps
        // that population out of the lattice-wide sums.
        const std::span<const int> codes = context.columnsOf(cell);
        for (std::size_t q = 0; q < tracks.size(); ++q) {
            const std::uint32_t rowTotal = tracks[q].rowTotal();
            if (rowTotal == 0) continue;
            for (GeneSeries& gene : cells[cell].genesOf(tracks[q])) {
                std::string path = cellTablePath(context, cell, q, gene);
                // A series first seen after `prepare` gets its table here. Its columns are the
                // alleles present now if the cell still holds that population, and empty
                // otherwise.
                if (gene.table() == nullptr) {
                    std::vector<float>& columns = gene.setUpTable(rowTotal);
                    if (environment != nullptr) {
                        const auto populations = SwapContext::populationsOf(*environment);
                        if (q < populations.size() && populations[q] != nullptr)
                            columns = currentAlleles(*populations[q], gene);
                    }
                    AlleleTable::create(path, columns, *context.files);
                }
                std::vector<float>& columns = *gene.table();
                const PeriodBuffer<double>& sizes = tracks[q].sizes;
                std::vector<AlleleTable::Row> table =
                    rowsOf(gene, std::span<const double>(sizes.data(), sizes.size()));
                AlleleTable::extend(path, columns, table, *context.files);
                // The generation passed counts back from G by the number of rows. For example,
                // with G = 100 and 10 rows it is 90, so the last row stands for 99.
                AlleleTable::append(path, columns, table,
                                    context.generation - static_cast<int>(table.size()),
                                    *context.files);

                const int code = q < codes.size() ? codes[q] : -1;
                if (code < 0) continue;
                GlobalRows& sum = global[GlobalKey(code, gene.chromosome(), gene.number())];
                // The first contributor to a key sizes the per-row vectors to the whole buffer.
                // Rows that no cell fills stay with no alleles and a total of 0.
                if (sum.totals.empty()) {
                    sum.firstRow = rows;
                    sum.label = gene.label();
                    sum.values.resize(rows);
                    sum.amounts.resize(rows);
                    sum.totals.assign(rows, 0.0);
                }
                for (std::size_t u = 0; u < rowTotal; ++u) {
                    // Track row u is buffer row firstRow + u. Rows past the buffer end are
                    // dropped.
                    std::size_t r = tracks[q].firstRow + u;
                    if (r >= rows) break;
                    sum.firstRow = std::min(sum.firstRow, r);
                    sum.totals[r] += tracks[q].sizes[u];
                    std::vector<float>& values = sum.values[r];
                    std::vector<double>& amounts = sum.amounts[r];
                    const std::span<const float> rowValues = gene.rowValues(u);
                    const std::size_t begin = gene.rowBegin(u);
                    for (std::size_t at = begin; at < gene.rowEnd(u); ++at) {
                        const float value = rowValues[at - begin];
                        // Linear search for an allele equal under `sameAllele`. A match adds its
                        // amount; a new allele is appended, so alleles keep their first-seen
                        // order. For example, cells adding 0.5 with amounts 3 and 2 give one entry
                        // 0.5 with amount 5.
                        std::size_t match = 0;
                        while (match < values.size() &&
                               !AlleleTable::sameAllele(values[match], value))
                            ++match;
                        if (match < values.size()) {
                            amounts[match] += gene.amounts()[at];
                        } else {
                            values.push_back(value);
                            amounts.push_back(gene.amounts()[at]);
                        }
                    }
                }
            }
        }
    }

    for (auto& [key, sum] : global) {
        const int code = std::get<0>(key);
        // Makes sure the code's tables exist. A key left without a table, such as a gene that
        // appeared later, gets an empty-column table named from the label a cell gave it.
        setUpGlobalTables(context, static_cast<std::size_t>(code));
        GlobalTable& table = globalTables[key];
        if (!table.setUp) {
            table.path = std::string(GLOBAL_FOLDER) + "monomorphConcentrationPop" +
                         std::to_string(code + 1) + "_" + sum.label + ".txt";
            table.columns.clear();
            AlleleTable::create(table.path, table.columns, *context.files);
            table.setUp = true;
        }
        std::vector<AlleleTable::Row> tableRows;
        // Only rows from the earliest filled row onwards are written. For example, with 10 buffer
        // rows, first row 4 and G = 100, six rows go out with generation argument 94.
        for (std::size_t r = sum.firstRow; r < rows; ++r)
            tableRows.push_back({sum.values[r], sum.amounts[r], sum.totals[r]});
        AlleleTable::extend(table.path, table.columns, tableRows, *context.files);
        AlleleTable::append(table.path, table.columns, tableRows,
                            context.generation - static_cast<int>(tableRows.size()),
                            *context.files);
    }
}
