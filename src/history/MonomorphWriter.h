#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class OutputFiles;
class PolymorphPopulation;
class SafeFileNames;
struct GeneSeries;
struct SwapContext;

/// Model-1 statistics: the snapshot of every population's subpopulation
/// records ("statistics/monomorph_population/") and the allele-concentration
/// tables of every population and gene, per cell
/// ("statistics/monomorph_concentration/") and across the lattice
/// ("statistics/global_monomorph_concentration/").
///
/// A table has one column per allele value ever seen (values closer than
/// 0.001 share a column) and one row per generation. Its columns are kept in
/// memory at their exact values, so that a value is matched the same way at
/// every swap. Per-cell tables are named by the population's number within
/// its cell, lattice-wide tables by the registry index of the population's
/// code.
class MonomorphWriter {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    static constexpr const char* SNAPSHOT_FOLDER = "statistics/monomorph_population";
    static constexpr const char* CELL_FOLDER = "statistics/monomorph_concentration/";
    static constexpr const char* GLOBAL_FOLDER = "statistics/global_monomorph_concentration/";

    /// Sets up (truncates, writes the header of) every per-cell table of the
    /// cells' current populations and every lattice-wide table of the
    /// registered codes.
    void prepare(SwapContext& context);
    /// The snapshot files of every population of every cell.
    void writeSnapshots(const SwapContext& context);
    /// Extends and appends every per-cell table, then every lattice-wide one.
    void writeTables(SwapContext& context);

    /// The part of a snapshot file name that follows "monomorphPop" and the
    /// population number: "_on_" with zeros chosen by G, then G - 1.
    static std::string generationPart(int generation);
    /// The text of one snapshot file.
    static std::string snapshotText(PolymorphPopulation& population, int generation);

private:
    /// Registry index, chromosome position and gene number.
    using GlobalKey = std::tuple<int, int, unsigned>;
    struct GlobalTable {
        std::string path;
        std::vector<float> columns;
        bool setUp = false;
    };

    void setUpGlobalTables(SwapContext& context, std::size_t code);
    std::string cellTablePath(const SwapContext& context, std::size_t cell, std::size_t q,
                              const GeneSeries& gene) const;

    std::map<GlobalKey, GlobalTable> globalTables;
    std::vector<bool> globalKnown;
};
