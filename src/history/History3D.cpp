/*
 * Buffers what a lattice of cells records each generation (population sizes, substrate
 * concentrations, gene series) and writes it out as text files at each swap, as a NetCDF dataset
 * row by row, or both. `registerCell` binds each cell's environment and `prepareFiles` sets up the
 * outputs; after that, `recordCell` appends one row per cell and generation. `endGeneration`
 * writes the pending dataset row, and `swapToDisk` writes the text files and then empties every
 * cell's buffer. Both rebuild the shared `SwapContext` through `context`, which maps each cell's
 * populations to registry columns. The writers kept in `Statistics` carry their state from one
 * swap to the next.
 */
#include "history/History3D.h"

#include <mutex>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/SubstratesSet.h"
#include "history/BiographyWriter.h"
#include "history/CellHistory.h"
#include "history/MonomorphWriter.h"
#include "history/NetcdfHistory.h"
#include "history/OutputFiles.h"
#include "history/SafeFileNames.h"
#include "history/SeriesIdentities.h"
#include "history/SpectraWriter.h"
#include "history/SwapContext.h"
#include "history/TextFormat.h"
#include "population/PolymorphPopulation.h"
#include "population/PopulationGenome.h"

// Owned through a pointer so that the writers' state outlives each swap. Once
// `missingCodeReported` is set, `context` prints no further missing-code warning.
struct History3D::Statistics {
    BiographyWriter biography;
    MonomorphWriter monomorph;
    SpectraWriter spectra;
    bool missingCodeReported = false;
};

namespace {

// Paths relative to the output root; `prepareTextFiles` removes these folders and creates them
// again.
const char* const SPECTRA_FOLDER = "statistics/spectra";
const char* const BIOGRAPHY_FOLDER = "statistics/biography";
const char* const GLOBAL_SPECTRA_FOLDER = "statistics/global_spectra";

// For example, the suffix "_popSize.txt" gives "statistics/" followed by the cell's name and
// "_popSize.txt".
std::string cellFile(const SwapContext& context, std::size_t cell, const char* suffix) {
    return "statistics/" + context.cellName(cell) + suffix;
}

/// The dataset's fixed axes and model for a lattice of nx x ny x nz cells.
NetcdfHistory::Layout datasetLayout(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz,
                                    const SubstratesSet& substrates,
                                    std::vector<std::pair<std::string, std::string>> attributes) {
    // Any model setting other than 2 is written as model 1.
    NetcdfHistory::Layout layout;
    layout.nx = nx;
    layout.ny = ny;
    layout.nz = nz;
    layout.nonspecificNames = substrates.getNonspecificNames();
    layout.specificNames = substrates.getSpecificNames();
    layout.model = Settings::POP_MODEL_TYPE == 2 ? 2 : 1;
    layout.attributes = std::move(attributes);
    return layout;
}

}  // namespace

// Cells are kept flat, x*y*z of them, and every environment stays null until `registerCell`.
// Without the text form no folder is created and files are not set to write in the background.
History3D::History3D(std::uint64_t x, std::uint64_t y, std::uint64_t z, HistoryForms outputForms)
    : nx(x), ny(y), nz(z), cells(x * y * z), cellEnvironments(x * y * z, nullptr),
      forms(std::move(outputForms)), files(std::make_unique<OutputFiles>()),
      names(std::make_unique<SafeFileNames>()),
      identities(std::make_unique<SeriesIdentities>()), statistics(std::make_unique<Statistics>()) {
    if (!forms.text) return;
    files->writeInBackground();
    files->createFolder(SPECTRA_FOLDER);
    files->createFolder(BIOGRAPHY_FOLDER);
    files->createFolder(GLOBAL_SPECTRA_FOLDER);
}

History3D::~History3D() = default;

BiographyWriter& History3D::biographyState() { return statistics->biography; }
MonomorphWriter& History3D::monomorphState() { return statistics->monomorph; }
bool& History3D::missingCodeState() { return statistics->missingCodeReported; }

// Row-major with k varying fastest. With ny=3 and nz=4, cell (1,2,3) maps to (1*3+2)*4+3 = 23. An
// index out of range throws the int 0.
std::uint64_t History3D::cellIndex(std::uint64_t i, std::uint64_t j, std::uint64_t k) const {
    if (i >= nx || j >= ny || k >= nz) throw 0;
    return (i * ny + j) * nz + k;
}

void History3D::registerCell(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                             Environment& cell) {
    cellEnvironments[cellIndex(i, j, k)] = &cell;
}

// Each call refills the same member and returns it, so a reference from an earlier call sees the
// new generation's contents. `rows` is the row count of the first cell.
SwapContext& History3D::context(int generation) {
    // Rebuilt in place: a run with the NetCDF form asks for it every
    // generation, and its lists keep their room.
    SwapContext& context = swapContext;
    context.generation = generation;
    context.rows = static_cast<std::size_t>(bufferedGenerations());
    context.nx = nx;
    context.ny = ny;
    context.nz = nz;
    context.cells = &cells;
    context.environments = &cellEnvironments;
    context.files = files.get();
    context.names = names.get();
    context.identities = identities.get();
    context.registry.clear();
    if (registry != nullptr) SwapContext::registryEntries(*registry, context.registry);
    // The registry holds a few codes: the first entry of each is found by a
    // scan.
    registryCodes.clear();
    // Null registry entries are skipped, so a code's column is its position in the full registry.
    // The lambda returns the first match, or -1 if the code is unknown.
    for (std::size_t c = 0; c < context.registry.size(); ++c)
        if (context.registry[c] != nullptr)
            registryCodes.emplace_back(PackedCode(SwapContext::codeOf(*context.registry[c])),
                                       static_cast<int>(c));
    auto registryIndex = [&](const PackedCode& code) {
        for (const auto& [known, index] : registryCodes)
            if (known == code) return index;
        return -1;
    };

    // Compressed layout: the columns of cell c are `columnData[columnStarts[c]]` up to
    // `columnStarts[c+1]`, so there are cells+1 starts. A cell with no environment adds an empty
    // range.
    context.columnData.clear();
    context.columnStarts.assign(1, 0);
    context.columnStarts.reserve(cells.size() + 1);
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        if (cellEnvironments[cell] == nullptr) {
            context.columnStarts.push_back(context.columnData.size());
            continue;
        }
        const SwapContext::PopulationList populations =
            SwapContext::populationsOf(*cellEnvironments[cell]);
        // The cell's list of codes, kept beside its populations, spares
        // working each code out of its genome.
        const std::span<const PackedCode> codes = SwapContext::codesOf(*cellEnvironments[cell]);
        const std::size_t start = context.columnData.size();
        // Every population starts at column -1; a null population or one whose code is not
        // registered keeps it, and its size is left out of the tables.
        context.columnData.resize(start + populations.size(), -1);
        context.columnStarts.push_back(context.columnData.size());
        int* columns = context.columnData.data() + start;
        for (std::size_t q = 0; q < populations.size(); ++q) {
            if (populations[q] == nullptr) continue;
            // The cell's code list may be shorter than its populations; past its end, the code is
            // worked out from the population itself.
            const int found = q < codes.size()
                                  ? registryIndex(codes[q])
                                  : registryIndex(PackedCode(SwapContext::codeOf(*populations[q])));
            if (found >= 0) {
                columns[q] = found;
            } else if (!statistics->missingCodeReported) {
                statistics->missingCodeReported = true;
                std::string where = context.cellName(cell);
                std::replace(where.begin(), where.end(), '.', ',');
                std::cerr << "Warning! Population " << q + 1 << " of cell (" << where
                          << ") has no registered code; its sizes are left out of the population "
                             "tables"
                          << std::endl;
            }
        }
    }
    return context;
}

// Must precede recording and swaps: it sets the registry that `context` reads, the volume used
// when no cell is registered, and the names used for codes.
void History3D::prepareFiles(Environment& populationRegistry, const std::vector<std::string>& declaredNames,
                             const SubstratesSet& substrates, float volume) {
    registry = &populationRegistry;
    declaredVolume = volume;
    populationNames = declaredNames;
    if (forms.netcdf) {
        netcdf = std::make_unique<NetcdfHistory>(
            NetcdfHistory::FILE_NAME, datasetLayout(nx, ny, nz, substrates, forms.attributes));
        netcdf->setRewriteAtClose(forms.rewriteAtClose);
    }
    if (forms.text) prepareTextFiles(substrates);
}

// Opens the existing dataset to continue it, without the attributes the first opening was given.
void History3D::reopenDataset(const SubstratesSet& substrates) {
    netcdf = std::make_unique<NetcdfHistory>(NetcdfHistory::FILE_NAME,
                                             datasetLayout(nx, ny, nz, substrates, {}),
                                             NetcdfHistory::Open::Continue);
    netcdf->setRewriteAtClose(forms.rewriteAtClose);
}

void History3D::prepareTextFiles(const SubstratesSet& substrates) {
    // Context for generation 0, used here only for the cells' names and the registry.
    SwapContext& layout = context(0);
    // Each file is created with no text before the first swap writes to it.
    files->write("popSize.txt", "", false);
    files->write("dump.substr.txt", "", false);
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        files->write(cellFile(layout, cell, "_dump.substr.txt"), "", false);
        files->write(cellFile(layout, cell, "_popSize.txt"), "", false);
    }

    // Files of an earlier run in the same place must not mix with this run's.
    for (const char* folder : {BIOGRAPHY_FOLDER, SPECTRA_FOLDER, GLOBAL_SPECTRA_FOLDER,
                               MonomorphWriter::SNAPSHOT_FOLDER, MonomorphWriter::CELL_FOLDER,
                               MonomorphWriter::GLOBAL_FOLDER})
        files->removeFolder(folder);
    files->createFolder(SPECTRA_FOLDER);
    files->createFolder(BIOGRAPHY_FOLDER);
    files->createFolder(GLOBAL_SPECTRA_FOLDER);

    // The biography writer is set up for both models; the monomorph folders and writer only for
    // model 1.
    statistics->biography.prepare(substrates, populationNames, layout.registry, layout, *files,
                                  *names);
    if (Settings::POP_MODEL_TYPE != 2) {
        files->createFolder(MonomorphWriter::CELL_FOLDER);
        files->createFolder(MonomorphWriter::GLOBAL_FOLDER);
        statistics->monomorph.prepare(layout);
    }
    files->flush();
}

// Forwards to the const overload, then empties the caller's string so it can be reused for the
// next event.
void History3D::addEvent(std::string& text, int generation) {
    addEvent(static_cast<const std::string&>(text), generation);
    text.clear();
}

void History3D::addEvent(const std::string& text, int generation) {
    // Builds, for example, "Iter 12:\t" followed by the text. The line always goes to the error
    // stream, the dataset gets the bare text, and the text form keeps the line until the next
    // swap.
    std::string line = "Iter ";
    TextFormat::appendInt(line, generation);
    line += ":\t";
    line += text;
    std::cerr << line << '\n';
    if (netcdf) netcdf->addEvent(text, generation);
    if (forms.text) eventLines.push_back(std::move(line));
}

void History3D::prefetchCell(std::uint64_t index, int distance) const {
    if (index < cells.size()) cells[index].prefetch(distance);
}

// Throws for indices outside the lattice. Several cells may be recorded at once, so only the
// shared names are locked.
void History3D::recordCell(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                           const std::vector<double>& sizes,
                           std::span<const float> nsConcentrations,
                           std::span<const float> ssConcentrations, Environment& cell) {
    const std::uint64_t index = cellIndex(i, j, k);
    CellHistory& history = cells[index];
    // Without the text form a row lives only until its generation ends.
    const std::uint64_t period = forms.text ? periodRows : 1;
    // Rows still to come in this period, this one included. With periodRows 10 and 3 rows already
    // held this gives 7; at or past the period it falls back to 1.
    const std::size_t rowsLeft =
        period > history.rows() ? static_cast<std::size_t>(period - history.rows()) : 1;
    if (netcdf) netcdf->markRecorded(static_cast<std::size_t>(index));
    const bool spectra = Settings::POP_MODEL_TYPE == 2;
    const SwapContext::PopulationList populations = SwapContext::populationsOf(cell);
    // One block sized for the rest of the period: sizes and both concentration lists per row, one
    // double per population per row, and in model 2 each gene's allele count in floats per row.
    if (history.rows() == 0) {
        // The period's buffers take their room from one block, sized from
        // this first row; a buffer that needs more later takes its own.
        std::size_t bytes = PeriodArena::slice<double>(sizes.size() * rowsLeft) +
                            PeriodArena::slice<float>(nsConcentrations.size() * rowsLeft) +
                            PeriodArena::slice<float>(ssConcentrations.size() * rowsLeft);
        for (const auto& population : populations) {
            if (population == nullptr) continue;
            bytes += PeriodArena::slice<double>(rowsLeft);
            if (!spectra) continue;
            for (const Gene& gene : SwapContext::genomeOf(*population).allGenes())
                bytes += PeriodArena::slice<float>(gene.allelesNumber() * rowsLeft);
        }
        history.startPeriod(bytes);
    }
    history.appendRow(sizes, nsConcentrations, ssConcentrations, rowsLeft);
    const std::size_t row = history.rows() - 1;

    history.expectPopulations(populations.size());
    for (std::size_t q = 0; q < populations.size(); ++q) {
        PolymorphPopulation* population = populations[q].get();
        if (population == nullptr) continue;
        const SubpopulationRecords& records = SwapContext::recordsOf(*population);
        const PopulationGenome& genome = SwapContext::genomeOf(*population);
        // A population is set up only the first time it is seen in this cell.
        if (!history.population(q).known) {
            // Cells may be recorded on several threads; they share the names.
            std::lock_guard<std::mutex> lock(namesMutex);
            history.setUp(q, genome, records.empty() ? nullptr : &records.front(), spectra, *names,
                          *identities);
        }
        // The size passed in for the population is preferred; past the end of `sizes`, the
        // population reports its own.
        const double size = q < sizes.size() ? sizes[q] : SwapContext::sizeOf(*population);
        if (spectra)
            history.recordSpectra(q, genome, size, row, *identities, rowsLeft);
        else
            history.recordShares(q, records, size, row, rowsLeft);
    }
}

// The first cell's row count is taken for the whole lattice; an empty lattice has none.
std::uint64_t History3D::bufferedGenerations() const {
    return cells.empty() ? 0 : cells.front().rows();
}


void History3D::swapToDisk(int generation) {
    if (netcdf) {
        // A row still pending belongs to the generation before this one, so it is written before
        // the dataset is synced.
        if (netcdf->hasPendingRow()) endGeneration(generation - 1);
        netcdf->sync();
    }
    const auto started = std::chrono::steady_clock::now();
    std::cout << "Iter #" << generation - 1 << " swapping history to disk" << std::endl;
    // Without the text form nothing is written, and the events buffered since the last swap are
    // dropped.
    if (!forms.text) {
        eventLines.clear();
        return;
    }
    writeEvents();
    SwapContext& swap = context(generation);
    writePopulationSizes(swap);
    writeGlobalSubstrates(swap);
    statistics->biography.write(swap);
    writeCellSubstrates(swap);
    if (Settings::POP_MODEL_TYPE != 2) {
        statistics->monomorph.writeSnapshots(swap);
        statistics->monomorph.writeTables(swap);
    } else {
        statistics->spectra.write(swap);
    }
    eventLines.clear();
    // The writers above read the buffered rows, so the cells can be emptied only after every
    // writer has run.
    for (CellHistory& cell : cells) cell.clear();
    files->flush();
    ++swapCount;
    swapSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void History3D::endGeneration(int generation) {
    if (!netcdf || !netcdf->hasPendingRow()) return;
    // The cell volume comes from the first cell's substrates, or else the declared volume is
    // divided evenly; the max with 1 avoids dividing by zero for an empty lattice.
    const float cellVolume = !cellEnvironments.empty() && cellEnvironments.front() != nullptr
                                 ? SwapContext::substratesOf(*cellEnvironments.front()).getVolume()
                                 : declaredVolume / static_cast<float>(std::max<std::size_t>(cells.size(), 1));
    // The context is asked for the next generation, matching the number `swapToDisk` passes after
    // a generation ends.
    SwapContext& swap = context(generation + 1);
    // Without the text form a row lives only until it is written.
    netcdf->writeRow(swap, netcdfNames(swap.registry), generation, cellVolume, declaredVolume,
                     forms.text ? nullptr : &cells);
}

const std::vector<std::string>& History3D::netcdfNames(
    const std::vector<PolymorphPopulation*>& entries) {
    // Names are added only when the registry has grown; names already made are kept as they are,
    // even if the registry's entries change.
    while (codeNames.size() < entries.size())
        codeNames.push_back(
            BiographyWriter::codeName(populationNames, codeNames.size(), entries[codeNames.size()]));
    return codeNames;
}

std::string History3D::syncDataset(int generation) {
    if (!netcdf) return {};
    if (netcdf->hasPendingRow()) endGeneration(generation - 1);
    netcdf->sync();
    return netcdf->failure();
}

// A run that is to be resumed closes the dataset without the rewrite at close.
void History3D::finish(int generation, bool toBeResumed) {
    if (!netcdf) return;
    if (netcdf->hasPendingRow()) endGeneration(generation - 1);
    if (toBeResumed) netcdf->setRewriteAtClose(false);
    netcdf->close();
}

std::uint64_t History3D::netcdfRows() const { return netcdf ? netcdf->rows() : 0; }

std::uint64_t History3D::textFileEstimate() const {
    if (!forms.text) return 0;
    // Three files for the whole lattice and two per cell. Each population then adds one per gene
    // across its chromosomes, plus one more in model 1. For example, 2 cells with one model-1
    // population of 5 genes give 3+4+5+1 = 13.
    std::uint64_t count = 3 + 2 * cells.size();
    for (const Environment* cell : cellEnvironments) {
        if (cell == nullptr) continue;
        for (const auto& population : cell->getPopulations()) {
            if (population == nullptr) continue;
            const PopulationGenome& genome = SwapContext::genomeOf(*population);
            for (int kind = 0; kind < PopulationGenome::CHROMOSOMES; ++kind)
                count += genome.chromosome(kind).size();
            if (Settings::POP_MODEL_TYPE != 2) ++count;
        }
    }
    return count;
}

History3D::SwapTotals History3D::swapTotals() const {
    SwapTotals totals{swapCount, swapSeconds, files->bytesWritten(), files->filesWritten()};
    if (netcdf) {
        totals.netcdfSeconds = netcdf->seconds();
        totals.netcdfBytes = netcdf->fileBytes();
    }
    return totals;
}

std::uint64_t History3D::bufferedBytes(bool reserved) const {
    std::uint64_t bytes = 0;
    for (const CellHistory& cell : cells) bytes += cell.bufferedBytes(reserved);
    return bytes;
}

void History3D::writeEvents() {
    std::string text;
    for (const std::string& line : eventLines) {
        text += line;
        text += '\n';
    }
    files->write("events.txt", text, false);
}

// Each cell's row has one column per registry code. The global table sums the cells row by row,
// but only for the first cell's row count: rows a cell holds beyond it are written to the cell's
// file only.
void History3D::writePopulationSizes(const SwapContext& swap) {
    const std::size_t codes = swap.registry.size();
    const std::size_t rows = swap.rows;
    std::vector<double> global(rows * codes, 0.0);
    std::vector<double> row(codes);
    std::string text;
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        const CellHistory& history = cells[cell];
        const std::span<const int> columns = swap.columnsOf(cell);
        text.clear();
        for (std::size_t r = 0; r < history.rows(); ++r) {
            std::fill(row.begin(), row.end(), 0.0);
            auto sizes = history.sizes(r);
            for (std::size_t q = 0; q < sizes.size(); ++q) {
                // Populations past the cell's column list, or without a column, are left out.
                int column = q < columns.size() ? columns[q] : -1;
                if (column >= 0) row[column] = sizes[q];
            }
            for (std::size_t c = 0; c < codes; ++c) {
                if (r < rows) global[r * codes + c] += row[c];
                TextFormat::appendDouble(text, row[c]);
                text += '\t';
            }
            text += '\n';
        }
        // Each value is followed by a tab, trailing tab included.
        files->write(cellFile(swap, cell, "_popSize.txt"), text, true);
    }
    text.clear();
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < codes; ++c) {
            TextFormat::appendDouble(text, global[r * codes + c]);
            text += '\t';
        }
        text += '\n';
    }
    files->write("popSize.txt", text, true);
}

// Each global value is the volume-weighted sum over the cells divided by the declared volume. For
// example, two cells of volume 0.5 at concentrations 2 and 4, with a declared volume of 1, give
// (1+2)/1 = 3.
void History3D::writeGlobalSubstrates(const SwapContext& swap) {
    if (cells.empty()) return;
    // Every cell holds the volume of cell (0, 0, 0); the sums are formed in
    // single precision, cell by cell in lattice order.
    const float cellVolume = cellEnvironments.front() != nullptr
                                 ? SwapContext::substratesOf(*cellEnvironments.front()).getVolume()
                                 : declaredVolume / static_cast<float>(cells.size());
    std::string text;
    std::vector<float> sums;
    for (std::size_t r = 0; r < swap.rows; ++r) {
        for (int kind = 0; kind < 2; ++kind) {
            text += kind == 0 ? "NS\t" : "SS\t";
            // The number of substrates comes from the first cell. A cell with fewer rows is
            // skipped for the missing rows, and values past that count are ignored.
            const std::size_t count =
                kind == 0 ? cells.front().nonspecific(r).size() : cells.front().specific(r).size();
            sums.assign(count, 0.0f);
            for (const CellHistory& history : cells) {
                if (r >= history.rows()) continue;
                auto values = kind == 0 ? history.nonspecific(r) : history.specific(r);
                for (std::size_t s = 0; s < count && s < values.size(); ++s)
                    sums[s] += cellVolume * values[s];
            }
            for (float sum : sums) {
                TextFormat::appendFloat(text, sum / declaredVolume);
                text += '\t';
            }
        }
        text += '\n';
    }
    files->write("dump.substr.txt", text, true);
}

// Each row reads "NS", a tab, the nonspecific values, "SS", a tab and the specific values, every
// value followed by a tab.
void History3D::writeCellSubstrates(const SwapContext& swap) {
    std::string text;
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
        const CellHistory& history = cells[cell];
        text.clear();
        for (std::size_t r = 0; r < history.rows(); ++r) {
            text += "NS\t";
            for (float value : history.nonspecific(r)) {
                TextFormat::appendFloat(text, value);
                text += '\t';
            }
            text += "SS\t";
            for (float value : history.specific(r)) {
                TextFormat::appendFloat(text, value);
                text += '\t';
            }
            text += '\n';
        }
        files->write(cellFile(swap, cell, "_dump.substr.txt"), text, true);
    }
}

// True once either the text files or the dataset have failed to write.
bool History3D::writeFailed() const { return files->failed() || (netcdf && netcdf->failed()); }

bool History3D::writeFailureSeen() const { return files->failureSeen(); }

std::string History3D::writeFailureMessage() const {
    std::string message;
    // Names only the first failed file and its reason, beside the count of failures.
    if (files->failed())
        message = "Error! " + std::to_string(files->failureCount()) +
                  " output file(s) could not be written; the first was \"" +
                  files->firstFailure() + "\" (" + files->firstFailureReason() + ")";
    if (netcdf && netcdf->failed()) {
        // When both have failed, their messages are separated by a newline.
        if (!message.empty()) message += '\n';
        message += "Error! " + netcdf->failure();
    }
    return message;
}
