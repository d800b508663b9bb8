#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "history/GeneSeries.h"
#include "history/PeriodArena.h"
#include "history/PeriodBuffer.h"
#include "history/TracksAndSeries.h"
#include "population/CompactVector.h"
#include "population/SubpopulationRecord.h"

class PopulationGenome;
class SafeFileNames;
class SeriesIdentities;

/// What one lattice cell left in each generation since the last swap: its
/// population sizes (entry q = the cell's q-th population) and its
/// nonspecific and specific concentrations, stored row after row in flat
/// arrays, plus the gene series of each of its populations. The series of
/// all its populations are kept in one list, each population's side by side.
class CellHistory {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// What the cell keeps of its q-th population.
    struct Population {
        /// The population's size in each row its genes hold: as many as
        /// they hold (`rowTotal`).
        PeriodBuffer<double> sizes;
        /// The cell's row of the first of them.
        std::uint32_t firstRow = 0;
        /// Its gene series: `seriesCount` of the cell's series from
        /// `firstSeries` on (`genesOf`).
        std::uint32_t firstSeries : 23 = 0;
        std::uint32_t seriesCount : 8 = 0;
        std::uint32_t known : 1 = 0;

        /// Rows of the population's series.
        std::uint32_t rowTotal() const { return static_cast<std::uint32_t>(sizes.size()); }
    };
    /// Series of a population, and of a cell, at most.
    static constexpr std::size_t MAX_SERIES = (1u << 8) - 1;
    static constexpr std::size_t MAX_CELL_SERIES = (1u << 23) - 1;
    using Tracks = std::span<Population>;
    using ConstTracks = std::span<const Population>;

    /// Two allele values closer than this share one entry of the model-1
    /// allele tables.
    static constexpr double SAME_ALLELE = 0.001;

    /// `rowsLeft`: rows still to come in this write-out period, this one
    /// included (the first row of a period makes room for them all).
    void appendRow(std::span<const double> sizes, std::span<const float> nsConcentrations,
                   std::span<const float> ssConcentrations, std::size_t rowsLeft = 1);
    /// Sizes the block that this period's buffers take their room from:
    /// `bytes` in all, counted in slices (`PeriodArena::slice`). Called
    /// before the first row of a period, when every buffer is empty.
    void startPeriod(std::size_t bytes) { arena.start(bytes); }
    std::size_t rows() const { return sizeRows.rows(); }
    std::span<const double> sizes(std::size_t row) const {
        return sizeRows.row(row, endsOf(SIZE_ROWS));
    }
    std::span<const float> nonspecific(std::size_t row) const {
        return nsRows.row(row, endsOf(NONSPECIFIC_ROWS));
    }
    std::span<const float> specific(std::size_t row) const {
        return ssRows.row(row, endsOf(SPECIFIC_ROWS));
    }

    /// Population q (created without series on first use).
    Population& population(std::size_t q);
    /// The gene series of a population of this cell.
    std::span<GeneSeries> genesOf(const Population& track) {
        return runs.series().subspan(track.firstSeries, track.seriesCount);
    }
    std::span<const GeneSeries> genesOf(const Population& track) const {
        return runs.series().subspan(track.firstSeries, track.seriesCount);
    }
    /// Makes room for the series of `count` populations at once, so that a
    /// cell's list of them is not grown (and left with spare room) one
    /// population at a time.
    void expectPopulations(std::size_t count) { runs.reserveTracks(count); }
    Tracks populations() { return runs.tracks(); }
    ConstTracks populations() const { return runs.tracks(); }

    /// Gives population q new series, one per gene: model 2 (`spectra`)
    /// every gene of the genome; model 1 every gene of each kind for which
    /// the first subpopulation record (`first`, may be null) holds values.
    /// Labels are the genes' labels made safe and distinct. The series'
    /// identities are kept in `identities`, shared with every population of
    /// the same list.
    void setUp(std::size_t q, const PopulationGenome& genome, const SubpopulationRecord* first,
               bool spectra, SafeFileNames& names, SeriesIdentities& identities);

    /// Model 1: appends to every series of population q the current row of
    /// (value, organisms) pairs built from the records; values within
    /// SAME_ALLELE of an earlier pair join it.
    void recordShares(std::size_t q, const SubpopulationRecords& records, double size,
                      std::size_t row, std::size_t rowsLeft = 1);
    /// Model 2: appends to every series of population q its gene's spectrum
    /// in `genome` (the shares; the values when they changed); a series whose
    /// values change takes its shape from `shapes`.
    void recordSpectra(std::size_t q, const PopulationGenome& genome, double size, std::size_t row,
                       SeriesIdentities& shapes, std::size_t rowsLeft = 1);

    /// Asks the processor to fetch what recording this cell will touch: with
    /// `distance` 3 its lists of populations and series, 2 the ends of their
    /// buffers (which need the lists in cache), 1 nothing more.
    void prefetch(int distance) const;
    /// For a pass over `cells` in order, at cell `index`: fetches ahead for
    /// the next three cells.
    static void prefetchAhead(const std::vector<CellHistory>& cells, std::size_t index) {
        for (std::size_t distance = 1; distance <= 3; ++distance)
            if (index + distance < cells.size())
                cells[index + distance].prefetch(static_cast<int>(distance));
    }

    /// Bytes of the values held in the rows (sizes, concentrations, series);
    /// with `reserved`, the room their buffers take.
    std::uint64_t bufferedBytes(bool reserved = false) const;

    /// Empties every row (the series keep their identity and table columns).
    void clear();

    /// Whether every row of the cell, and every row of its series, lies
    /// within what is held: the cell's three kinds of rows are as many, and
    /// no series has more rows than its population has sizes (a check of a
    /// history read from a file).
    bool consistent() const;

private:
    /// The row ends of a kind of rows, once its rows are no longer of one
    /// width. Rows and row ends are counted in 32 bits.
    using Ends = CompactVector<std::uint32_t>;
    /// The row ends of the cell's three kinds of rows (sizes, nonspecific
    /// and specific concentrations), in one block made when the rows of a
    /// kind first differ in width (a population joins the cell within a
    /// period); most cells never make it.
    struct RowEnds {
        std::array<Ends, 3> lists;
        std::array<bool, 3> held{};
    };
    /// One kind's place in the cell's row ends.
    class EndsSlot {
    public:
        EndsSlot(std::unique_ptr<RowEnds>& owner, int kind) : owner(owner), kind(kind) {}
        /// The kind's ends, or null while its rows are of one width.
        Ends* get() const { return owner && owner->held[kind] ? &owner->lists[kind] : nullptr; }
        /// The kind's ends, made empty when it had none.
        Ends& make() {
            if (!owner) owner = std::make_unique<RowEnds>();
            owner->held[kind] = true;
            return owner->lists[kind];
        }
        void reset() {
            if (!owner) return;
            owner->held[kind] = false;
            owner->lists[kind] = Ends();
            if (!owner->held[0] && !owner->held[1] && !owner->held[2]) owner.reset();
        }

    private:
        std::unique_ptr<RowEnds>& owner;
        int kind;
    };

    /// Rows of values stored one after another; while every row has the same
    /// width no row ends are stored (see `RowEnds`).
    template <typename T>
    class Rows {
        friend class CheckpointState;
    public:
        /// `rowsLeft`: rows still to come in this write-out period, this one
        /// included; the first row of a period makes room for all of them.
        void append(std::span<const T> row, std::size_t rowsLeft, PeriodArena* arena,
                    EndsSlot ends) {
            if (count == 0) data.reserve(row.size() * rowsLeft, arena);
            data.append(row.data(), row.size());
            Ends* held = ends.get();
            if (held == nullptr) {
                if (count == 0) width = static_cast<std::uint32_t>(row.size());
                if (row.size() == width) {
                    ++count;
                    return;
                }
                held = &ends.make();
                held->reserve(std::size_t{count} + 1);
                for (std::uint32_t r = 1; r <= count; ++r) held->push_back(r * width);
            }
            held->push_back(static_cast<std::uint32_t>(data.size()));
            ++count;
        }
        std::size_t rows() const { return count; }
        /// `ends`: the kind's row ends (null while its rows are of one width).
        std::span<const T> row(std::size_t r, const Ends* ends) const {
            if (ends == nullptr) return std::span<const T>(data.data() + r * width, width);
            const Ends& at = *ends;
            const std::size_t begin = r == 0 ? 0 : at[r - 1];
            return std::span<const T>(data.data() + begin, at[r] - begin);
        }
        std::uint64_t bytes(bool reserved, const Ends* ends) const {
            const std::size_t endCount =
                ends != nullptr ? (reserved ? ends->capacity() : ends->size()) : 0;
            return (reserved ? data.capacity() : data.size()) * sizeof(T) +
                   endCount * sizeof(std::uint32_t);
        }
        void clear(EndsSlot ends) {
            data.clear();
            ends.reset();
            count = 0;
            width = 0;
        }
        /// Whether every row lies within the values held, as rows appended
        /// one by one leave them (a check of rows read from a file).
        bool consistent(const Ends* ends) const {
            if (ends == nullptr) return std::uint64_t{count} * width <= data.size();
            if (ends->size() != count) return false;
            std::uint32_t begin = 0;
            for (std::uint32_t end : *ends) {
                if (end < begin) return false;
                begin = end;
            }
            return begin <= data.size();
        }

    private:
        PeriodBuffer<T> data;
        std::uint32_t count = 0;
        std::uint32_t width = 0;
    };

    /// Kinds of rows, as they are placed in `RowEnds`.
    static constexpr int SIZE_ROWS = 0;
    static constexpr int NONSPECIFIC_ROWS = 1;
    static constexpr int SPECIFIC_ROWS = 2;
    EndsSlot endsOf(int kind) { return EndsSlot(rowEnds, kind); }
    const Ends* endsOf(int kind) const {
        return rowEnds && rowEnds->held[kind] ? &rowEnds->lists[kind] : nullptr;
    }

    /// Population q before a row is recorded: the first row of a period
    /// makes room for all of the period's sizes and notes where they start.
    Population& startRow(std::size_t q, std::size_t row, std::size_t rowsLeft);
    /// The end of `setUp`, once the series have room: the track's earlier
    /// series leave and the ones `kept` names follow the others.
    void setUpSeries(Population& track, const SeriesIdentities::List& kept,
                     SeriesIdentities& identities);

    Rows<double> sizeRows;
    Rows<float> nsRows;
    Rows<float> ssRows;
    std::unique_ptr<RowEnds> rowEnds;
    /// The populations' tracks and their series, in one block.
    TracksAndSeries<Population, GeneSeries> runs;
    PeriodArena arena;
};
