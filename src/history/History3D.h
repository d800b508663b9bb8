#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "history/SwapContext.h"
#include "population/PackedCode.h"

class Environment;
class SubstratesSet;
class CellHistory;
class NetcdfHistory;
class OutputFiles;
class SafeFileNames;
class SeriesIdentities;
class BiographyWriter;
class MonomorphWriter;
struct SwapContext;

/// The forms in which a run's history is written: the text tables (one file
/// per cell and series, the default) and the single NetCDF-4 dataset
/// "history.nc"; either or both.
struct HistoryForms {
    bool text = true;
    bool netcdf = false;
    /// Runs that checkpoint or resume write the dataset anew when they close
    /// it, so that its bytes depend on its values alone.
    bool rewriteAtClose = false;
    /// Global attributes of the dataset (provenance), name and text.
    std::vector<std::pair<std::string, std::string>> attributes;
};

/// The history of a run: for every lattice cell it buffers what each
/// generation leaves behind (population sizes, substrate concentrations, and
/// the allele shares of model 1 or the spectra of model 2), keeps the event
/// log, and writes everything out and clears it at every swap.
///
/// Set-up, in this order: construct with the lattice sizes (creates the
/// statistics folders), `registerCell` for every cell, then `prepareFiles`.
/// During the run the lattice calls `recordCell` once per observed cell and
/// generation, commands call `addEvent`, and the processor calls `swapToDisk`
/// every history interval and once at the end.
///
/// Buffered rows stand for generations G - L .. G - 1, where G is the
/// generation counter at the swap and L the number of generations recorded
/// since the previous swap; memory is bounded by the swap period.
///
/// With the NetCDF form, the processor also calls `endGeneration` after
/// every generation's records: the row goes to the dataset at once, and
/// without the text form no row is kept beyond it.
class History3D {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// With the text form, creates "statistics/spectra",
    /// "statistics/biography" and "statistics/global_spectra" (with missing
    /// parents).
    History3D(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz, HistoryForms forms = {});
    ~History3D();
    History3D(const History3D&) = delete;
    History3D& operator=(const History3D&) = delete;

    /// Makes cell (i, j, k) known to the history; the cell must outlive it.
    /// Called once per cell when the run is prepared, before `prepareFiles`.
    void registerCell(std::uint64_t i, std::uint64_t j, std::uint64_t k, Environment& cell);

    /// Everything the run's preparation needs from the history, called once
    /// after every cell is registered: truncates popSize.txt, dump.substr.txt
    /// and the per-cell size and substrate files, empties the statistics
    /// folders of an earlier run in the same place, settles safe and distinct
    /// file names, writes the biography headers and (model 1) the
    /// allele-concentration table headers.
    ///
    /// `populationNames[c]` names the registry's population c (its ordinary
    /// list, the order popCodes.txt prints and the size columns follow;
    /// phages have no index there), as far as names were declared; codes
    /// registered later are named by their type.
    /// `volume` is the declared volume of the whole lattice. The registry must
    /// outlive the history.
    void prepareFiles(Environment& registry, const std::vector<std::string>& populationNames,
                      const SubstratesSet& substrates, float volume);

    /// Appends "Iter " generation ":\t" text to the event log and writes the
    /// same line to the error stream at once. The text is consumed (emptied).
    void addEvent(std::string& text, int generation);
    void addEvent(const std::string& text, int generation);

    /// Called by the lattice's apply phase once per observed cell and
    /// generation: `sizes` holds one entry per population of the cell's list
    /// (in index order), the two vectors the cell's concentrations. The
    /// allele shares (model 1) or spectra (model 2) are taken from `cell`'s
    /// populations. An index outside the lattice throws the integer 0.
    void recordCell(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                    const std::vector<double>& sizes, std::span<const float> nsConcentrations,
                    std::span<const float> ssConcentrations, Environment& cell);
    /// A pass recording cells in order calls this for the cell `distance`
    /// (1 to 3) cells ahead, at lattice index `index`: the series it will
    /// touch are fetched ahead (`CellHistory::prefetch`). Only for cells the
    /// caller's thread records itself.
    void prefetchCell(std::uint64_t index, int distance) const;

    /// Generations between two write-outs at most (the processor's history
    /// interval): the first row of a period makes room for the whole period,
    /// so the buffers do not grow by copying. 0 makes no room in advance.
    void setWriteOutPeriod(std::uint64_t generations) { periodRows = generations; }

    /// Writes the buffered history and clears it, at generation counter G:
    /// the text tables get their rows, the dataset a row still waiting (as generation G - 1) and
    /// a sync to disk.
    void swapToDisk(int generation);

    /// The records of generation `generation` are complete: the NetCDF form
    /// writes them as one time row. Does nothing without that form.
    void endGeneration(int generation);
    /// A checkpoint at generation counter G: the dataset gets a row still
    /// waiting (as generation G - 1) and a sync, so that the file holds on
    /// disk everything its saved counters count. Returns the dataset's
    /// failure, empty when it has none (or there is no dataset).
    std::string syncDataset(int generation);
    /// Closes the dataset at the end of the run, at generation counter G
    /// (a row still waiting is written as generation G - 1; the destructor
    /// closes it too); later write-outs write the text form only. A run
    /// stopped to be resumed (`toBeResumed`) leaves the dataset as written:
    /// the run that resumes it writes it anew when it ends.
    void finish(int generation, bool toBeResumed = false);

    const HistoryForms& outputForms() const { return forms; }
    /// Files the text form creates when the run is prepared, at least: the
    /// per-cell tables, the biography tables and the allele tables of the
    /// populations present; model 1 adds a snapshot per population and cell
    /// at every write-out. Known once every cell is registered.
    std::uint64_t textFileEstimate() const;
    /// Time rows written to the dataset so far (0 without it).
    std::uint64_t netcdfRows() const;

    /// Generations buffered since the last swap (those of cell (0, 0, 0)).
    std::uint64_t bufferedGenerations() const;
    /// Events recorded since the last swap.
    const std::vector<std::string>& events() const { return eventLines; }

    /// True once some output file could not be opened or written.
    bool writeFailed() const;
    /// `writeFailed` without waiting for the writer thread: the failures met
    /// so far. Cheap enough to ask between any two generations.
    bool writeFailureSeen() const;
    /// One line naming the first file that failed, why, and how many failed,
    /// for the end-of-run report; empty when nothing failed.
    std::string writeFailureMessage() const;

    /// What the write-outs have cost so far: their number, wall-clock time,
    /// and the bytes and files written.
    struct SwapTotals {
        std::uint64_t swaps = 0;
        double seconds = 0.0;
        std::uint64_t bytes = 0;
        std::uint64_t files = 0;
        /// The NetCDF form: seconds spent writing and syncing it, and the
        /// size of its file.
        double netcdfSeconds = 0.0;
        std::uint64_t netcdfBytes = 0;
    };
    SwapTotals swapTotals() const;
    /// Bytes of values held in memory for the next write-out; with
    /// `reserved`, the room their buffers take (a whole period once the first
    /// row of the period is in).
    std::uint64_t bufferedBytes(bool reserved = false) const;

    std::uint64_t sizeX() const { return nx; }
    std::uint64_t sizeY() const { return ny; }
    std::uint64_t sizeZ() const { return nz; }

private:
    struct Statistics;
    /// The statistics writers' state, for checkpoints.
    BiographyWriter& biographyState();
    MonomorphWriter& monomorphState();
    bool& missingCodeState();

    /// A resumed run: reopens the dataset of the checkpoint's run for
    /// writing instead of creating it; `substrates` are the run's template
    /// substrates.
    void reopenDataset(const SubstratesSet& substrates);

    std::uint64_t cellIndex(std::uint64_t i, std::uint64_t j, std::uint64_t k) const;
    /// The shared view of a swap at generation counter G, with every cell
    /// population's registry column.
    SwapContext& context(int generation);
    void prepareTextFiles(const SubstratesSet& substrates);
    /// Names of the registry entries for the dataset's population axis.
    const std::vector<std::string>& netcdfNames(const std::vector<PolymorphPopulation*>& entries);
    void writeEvents();
    void writePopulationSizes(const SwapContext& swap);
    void writeGlobalSubstrates(const SwapContext& swap);
    void writeCellSubstrates(const SwapContext& swap);

    std::uint64_t nx;
    std::uint64_t ny;
    std::uint64_t nz;
    /// One per cell, index (i * ny + j) * nz + k.
    std::vector<CellHistory> cells;
    std::vector<Environment*> cellEnvironments;
    std::vector<std::string> eventLines;
    HistoryForms forms;
    std::unique_ptr<NetcdfHistory> netcdf;
    std::vector<std::string> populationNames;
    std::vector<std::string> codeNames;
    std::unique_ptr<OutputFiles> files;
    std::unique_ptr<SafeFileNames> names;
    /// The identities of every cell's gene series (under `namesMutex`).
    std::unique_ptr<SeriesIdentities> identities;
    std::mutex namesMutex;
    std::unique_ptr<Statistics> statistics;
    Environment* registry = nullptr;
    float declaredVolume = 0.0f;
    std::uint64_t periodRows = 0;
    std::uint64_t swapCount = 0;
    /// The layout handed to the writers, rebuilt in place by `context`.
    SwapContext swapContext;
    std::vector<std::pair<PackedCode, int>> registryCodes;
    double swapSeconds = 0.0;
};
