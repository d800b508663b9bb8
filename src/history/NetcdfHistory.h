#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "history/CellHistory.h"

struct SwapContext;

/// The history of a run as one NetCDF-4 dataset ("history.nc"): the same
/// values the text tables hold, written one time row per recorded
/// generation, so that no write-out period is held in memory for it.
///
/// Gridded variables (population sizes, concentrations and allele counts
/// per cell) are chunked one time row at a time and deflated; the alleles
/// themselves are a ragged array in the order of the counts. The layout is
/// described for readers in docs/outputs.md.
///
/// Life cycle: the constructor creates (truncates) the file and defines the
/// dataset; the history marks the cells it records, `writeRow` writes one
/// row from the cells' last buffered rows, `sync` makes everything written so
/// far durable (every write-out point), `close` (or the destructor) ends the
/// file. After the first failure nothing more is written and `failure` names
/// it.
///
/// The state needed to go on appending is a few counters (time rows,
/// alleles, lattice-wide records and alleles, events, subpopulations), the
/// population axis as grown and the table of genes; a checkpoint saves them
/// after a `sync`, and a resumed run reopens the dataset (`Open::Continue`),
/// puts them back and goes on writing at the saved indices.
class NetcdfHistory {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    static constexpr const char* FILE_NAME = "history.nc";

    /// `Create` makes a new dataset (truncating a file of the same name);
    /// `Continue` reopens the dataset of an earlier run for writing, whose
    /// counters a checkpoint then puts back (see `continueAtCounters`).
    enum class Open { Create, Continue };

    struct Layout {
        std::uint64_t nx = 1;
        std::uint64_t ny = 1;
        std::uint64_t nz = 1;
        std::vector<std::string> nonspecificNames;
        std::vector<std::string> specificNames;
        /// 1: model-1 allele records hold organisms; 2: spectra hold shares.
        int model = 1;
        /// Global attributes (provenance), written as text.
        std::vector<std::pair<std::string, std::string>> attributes;
    };

    /// With `Open::Continue`, the layout's attributes are not used: the
    /// dataset keeps those of the run that made it.
    NetcdfHistory(const std::string& path, const Layout& layout, Open open = Open::Create);
    ~NetcdfHistory();
    NetcdfHistory(const NetcdfHistory&) = delete;
    NetcdfHistory& operator=(const NetcdfHistory&) = delete;

    /// Cell `cell` (index (i * ny + j) * nz + k) got a row in this
    /// generation: its last buffered row belongs to the next `writeRow`.
    /// Distinct cells may be marked from distinct threads.
    void markRecorded(std::size_t cell) {
        recorded[cell] = 1;
        pending.store(true, std::memory_order_relaxed);
    }
    /// True once a cell was marked since the last row written.
    bool hasPendingRow() const { return pending.load(std::memory_order_relaxed); }

    /// Keeps an event for the next row written (or the next sync).
    void addEvent(const std::string& text, int generation);

    /// Writes one time row standing for `generation` from the last buffered
    /// row of every marked cell, with the registry and columns of `context`;
    /// `names[c]` names registry entry c. Cells not marked hold the fill
    /// value. Lattice-wide sums follow the text tables' arithmetic: cells in
    /// lattice order, concentrations as `cellVolume` x value summed in single
    /// precision and divided by `declaredVolume`. With `emptied` (the cells
    /// of `context`), every cell's rows are emptied once read, or at once
    /// when nothing can be written.
    void writeRow(const SwapContext& context, const std::vector<std::string>& names, int generation,
                  float cellVolume, float declaredVolume,
                  std::vector<CellHistory>* emptied = nullptr);

    /// Writes the waiting events and the row count and flushes the file to
    /// disk.
    void sync();
    /// Syncs and closes; later calls do nothing. With `rewriteAtClose`, the
    /// closed dataset is then written anew (see `rewriteInOrder`).
    void close();
    /// Makes `close` rewrite the dataset: for runs that checkpoint or resume,
    /// whose file would otherwise differ in its bytes (not its values) with
    /// where the run was stopped and reopened.
    void setRewriteAtClose(bool rewrite) { rewriteAtClose = rewrite; }

    std::uint64_t rows() const { return timeRows; }
    /// Why the dataset at `path` cannot be continued from a checkpoint that
    /// counted `rows` time rows (missing, unreadable, too short), or empty
    /// when it can. Opens the file for reading only and changes nothing.
    static std::string resumeProblem(const std::string& path, std::uint64_t rows);
    bool failed() const { return !failureText.empty(); }
    const std::string& failure() const { return failureText; }
    /// Seconds spent writing and syncing so far.
    double seconds() const { return spentSeconds; }
    /// Size of the file on disk (after the last sync).
    std::uint64_t fileBytes() const;

private:
    /// The length of every growing axis as this run counted it, by name.
    std::map<std::string, std::uint64_t> countedLengths() const;
    /// Writes the closed dataset into a new file, axis by axis, attribute by
    /// attribute and variable by variable in their order, holding along each
    /// growing axis exactly what the run counted, and renames it over the
    /// dataset: the same values give the same bytes however the run got
    /// there. On failure the dataset stays as it was and the reason is kept.
    void rewriteInOrder();
    /// (registry index, chromosome position, gene number)
    using GeneKey = std::tuple<int, int, unsigned>;
    struct Gene {
        GeneKey key;
        std::string label;
    };
    /// Lattice-wide allele sums of one gene in one row.
    struct GlobalSum {
        bool touched = false;
        double total = 0.0;
        float resolution = 0.01f;
        std::vector<float> values;
        std::vector<double> organisms;
    };
    /// Alleles (and, lattice-wide, their records) on their way to the file.
    struct Records {
        std::vector<int> time;
        std::vector<int> gene;
        std::vector<long long> start;
        std::vector<int> count;
        std::vector<double> size;
        std::vector<float> values;
        std::vector<double> amounts;
        std::vector<float> shares;
        void clear();
    };

    bool check(int status, const char* what);
    void define(const Layout& layout);
    /// Finds the dimensions and variables of a reopened dataset by name and
    /// checks its fixed axes against `layout`.
    void find(const Layout& layout);
    /// Called once the counters of a checkpoint are back: every entry a
    /// stopped run wrote past them (along time, populations, genes, alleles,
    /// records, events and subpopulations) is set to its fill value, so that
    /// nothing of that run is left where the resumed run writes less.
    /// Refuses (failure) a dataset shorter than the counters.
    void continueAtCounters();
    int defineVariable(const char* name, int type, std::vector<int> dims, const char* longName,
                       const char* units, bool gridded);
    void putText(int variable, const char* name, const std::string& value);
    /// Sizes the chunk cache of a chunked variable of numbers to a few of
    /// its chunks.
    void limitChunkCache(int id);
    void growPopulations(const SwapContext& context, const std::vector<std::string>& names);
    int geneIndex(const GeneKey& key, const std::string& label);
    void flushGenes();
    void flushAlleles(Records& block, const int alleleVar[2], std::uint64_t& alleles);
    void flushGlobalRecords();
    /// Gives the row's allele counts room for `width` genes.
    void widenCounts(std::size_t width);
    void flushEvents();
    /// Model 1: appends the subpopulation records of one cell's population
    /// (registry index `column`, list position `q`).
    void addSubpopulations(std::size_t cell, int column, std::size_t q,
                           std::span<const GeneSeries> genes, const SwapContext& context);
    void flushSubpopulations();

    int ncid = -1;
    std::string path;
    bool rewriteAtClose = false;
    std::string failureText;
    int model = 1;
    std::uint64_t nx, ny, nz;
    std::size_t cellCount;
    std::size_t substrateCount = 0;
    std::size_t nonspecificCount = 0;
    std::size_t populationCount = 0;
    std::vector<unsigned char> recorded;
    std::atomic<bool> pending{false};

    std::uint64_t timeRows = 0;
    std::uint64_t alleleCount = 0;
    std::uint64_t globalRecordCount = 0;
    std::uint64_t globalAlleleCount = 0;
    std::uint64_t eventCount = 0;
    std::map<GeneKey, int> geneIndexes;
    std::vector<Gene> genes;
    std::size_t genesWritten = 0;
    std::vector<std::pair<int, std::string>> events;

    std::vector<double> sizeSlice;
    std::vector<float> concentrationSlice;
    std::vector<double> totals;
    std::vector<float> sums;
    std::vector<int> countSlice;
    std::size_t countWidth = 0;
    /// Model 1: the subpopulation records of the row.
    struct Subpopulations {
        std::vector<int> counts;
        std::vector<double> sizes;
        std::vector<int> valueCounts;
        std::vector<float> values;
        std::vector<int> genes;
    };
    Subpopulations subpopulations;
    std::uint64_t subpopulationCount = 0;
    std::uint64_t subpopulationValueCount = 0;
    Records cellBlock;
    Records globalBlock;
    std::vector<GlobalSum> globalSums;
    std::vector<std::size_t> order;
    double spentSeconds = 0.0;

    // Variable ids.
    int timeVar = -1, timeRowsVar = -1, populationVar = -1;
    int sizeVar = -1, concentrationVar = -1, totalVar = -1, meanVar = -1;
    int geneVars[4] = {-1, -1, -1, -1};
    int countVar = -1, alleleStartVar = -1;
    int alleleVars[2] = {-1, -1};
    /// time, gene, start, count, size
    int globalRecordVars[5] = {-1, -1, -1, -1, -1};
    int globalAlleleVars[2] = {-1, -1};
    int eventVars[2] = {-1, -1};
    /// count grid, start, value start, size, value count, value, value gene
    int subpopulationVars[7] = {-1, -1, -1, -1, -1, -1, -1};
};
