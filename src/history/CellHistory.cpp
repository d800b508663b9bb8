/*
 * Records what one lattice cell holds in each generation. `appendRow` stores its population sizes
 * and its nonspecific and specific concentrations. `setUp` gives a population its gene series, and
 * `recordShares` (model 1) or `recordSpectra` (model 2) then adds one row to each of that
 * population's series together with its size. Buffers take their room from the cell's arena, and
 * the first row of a period reserves room for all `rowsLeft` rows. Population tracks and series
 * share one `TracksAndSeries` block, with each population owning a contiguous range of series.
 * `clear` empties the rows but keeps the series identities.
 */
#include "history/CellHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "environment/Prefetch.h"
#include "history/SafeFileNames.h"
#include "population/PopulationGenome.h"
#include "population/SubpopulationRecord.h"

void CellHistory::appendRow(std::span<const double> sizes,
                            std::span<const float> nsConcentrations,
                            std::span<const float> ssConcentrations, std::size_t rowsLeft) {
    // All three kinds receive the same `rowsLeft`, so each reserves its whole period at its first
    // row.
    sizeRows.append(sizes, rowsLeft, &arena, endsOf(SIZE_ROWS));
    nsRows.append(nsConcentrations, rowsLeft, &arena, endsOf(NONSPECIFIC_ROWS));
    ssRows.append(ssConcentrations, rowsLeft, &arena, endsOf(SPECIFIC_ROWS));
}

CellHistory::Population& CellHistory::population(std::size_t q) {
    // The list grows to q + 1 entries, so asking for population 5 in a cell with 2 tracks also
    // creates tracks 2 to 4, without series. Growing the list can move the tracks, which
    // invalidates references held to them.
    if (q >= runs.tracks().size()) runs.resizeTracks(q + 1);
    return runs.tracks()[q];
}

void CellHistory::setUp(std::size_t q, const PopulationGenome& genome,
                        const SubpopulationRecord* first, bool spectra, SafeFileNames& names,
                        SeriesIdentities& identities) {
    Population& track = population(q);
    track.sizes.clear();
    SeriesIdentities::List list;
    std::vector<std::string> labels;
    for (int kind = 0; kind < PopulationGenome::CHROMOSOMES; ++kind) {
        const PopulationGenome::ChromosomeView chromosome = genome.chromosome(kind);
        std::size_t count = chromosome.size();
        // Model 1 only covers positions for which the first record has values. A chromosome of 6
        // genes whose first record holds 4 values gives 4 series, and a null `first` gives none.
        if (!spectra) count = first == nullptr ? 0 : std::min(count, first->values[kind].size());
        for (std::size_t position = 0; position < count; ++position) {
            SeriesIdentity gene;
            gene.chromosome = kind;
            gene.position = position;
            gene.number = chromosome[position].getNumber();
            gene.resolution = chromosome[position].getResolution();
            labels.push_back(chromosome[position].getLabel());
            list.push_back(std::move(gene));
        }
    }
    std::vector<std::string> safe = names.distinct(labels);
    // `safe` is in the same order as `labels`, so each label goes back to the gene it came from.
    for (std::size_t n = 0; n < safe.size(); ++n) list[n].label = std::move(safe[n]);
    const SeriesIdentities::List& kept = identities.keep(std::move(list));
    // This population's old series are replaced, so they leave the total. A cell with 40 series,
    // 10 of them this population's, that sets up 12 new ones needs 42.
    const std::size_t total = runs.series().size() - track.seriesCount + kept.size();
    // The limits are the widths of the bit fields `seriesCount` (8 bits) and `firstSeries` (23
    // bits).
    if (kept.size() > MAX_SERIES || total > MAX_CELL_SERIES)
        throw std::length_error("more gene series than a cell keeps");
    // Room for the new series first: making it may move the tracks, so the
    // population's track is found again after.
    runs.reserveSeries(total);
    setUpSeries(runs.tracks()[q], kept, identities);
}

void CellHistory::setUpSeries(Population& track, const SeriesIdentities::List& kept,
                              SeriesIdentities& identities) {
    // The population's earlier series leave the list, and the new ones
    // follow the other populations' series. Populations placed after the
    // earlier ones (with series or without) move down.
    if (track.seriesCount > 0) {
        // Example: removing 4 series that start at 3 moves a population that started at 7 down to
        // 3.
        runs.eraseSeries(track.firstSeries, track.seriesCount);
        for (Population& other : runs.tracks())
            if (other.firstSeries > track.firstSeries) other.firstSeries -= track.seriesCount;
    }
    // The new series go at the end of the list, after every other population's series.
    track.firstSeries = static_cast<std::uint32_t>(runs.series().size());
    track.seriesCount = static_cast<std::uint32_t>(kept.size());
    track.firstRow = 0;
    for (std::size_t n = 0; n < kept.size(); ++n) runs.appendSeries().follow(&kept[n], identities);
    track.known = true;
}

CellHistory::Population& CellHistory::startRow(std::size_t q, std::size_t row,
                                               std::size_t rowsLeft) {
    Population& track = population(q);
    if (track.rowTotal() == 0) {
        track.sizes.reserve(rowsLeft, &arena);
        track.firstRow = static_cast<std::uint32_t>(row);
    }
    return track;
}

void CellHistory::recordShares(std::size_t q, const SubpopulationRecords& records, double size,
                               std::size_t row, std::size_t rowsLeft) {
    Population& track = startRow(q, row, rowsLeft);
    // `before` is the number of rows this population already holds, so it picks the row each
    // series is about to close.
    const std::uint32_t before = track.rowTotal();
    for (GeneSeries& gene : genesOf(track)) {
        GeneSeries::Floats& values = gene.valueBuffer(before);
        const std::size_t valuesBegin = values.size();
        std::vector<double>& amounts = gene.amounts(before);
        const std::size_t begin = amounts.size();
        for (const SubpopulationRecord& record : records) {
            const std::span<const float> kind = record.values[std::size_t(gene.chromosome())];
            // A record with no value at this position adds nothing to this gene's row.
            if (gene.position() >= kind.size()) continue;
            float value = kind[gene.position()];
            std::size_t at = 0;
            const std::size_t count = amounts.size() - begin;
            // The search looks only at this row's values. For example, 0.5 and 0.5004 differ by
            // 0.0004, so their organisms are summed into one entry, while 0.502 starts a new
            // entry.
            while (at < count && !(std::fabs(values[valuesBegin + at] - value) < SAME_ALLELE))
                ++at;
            if (at < count) {
                amounts[begin + at] += record.size;
            } else {
                values.push_back(value);
                amounts.push_back(record.size);
            }
        }
        // The row is closed with its start in the values and its end in the amounts, which both
        // grew by the same pairs.
        gene.closeRow(before, valuesBegin, amounts.size());
    }
    track.sizes.push_back(size);
}

void CellHistory::recordSpectra(std::size_t q, const PopulationGenome& genome, double size,
                                std::size_t row, SeriesIdentities& shapes, std::size_t rowsLeft) {
    Population& track = startRow(q, row, rowsLeft);
    const std::uint32_t before = track.rowTotal();
    for (GeneSeries& gene : genesOf(track)) {
        const PopulationGenome::ChromosomeView chromosome = genome.chromosome(gene.chromosome());
        if (gene.position() < chromosome.size()) {
            const Gene& spectrum = chromosome[gene.position()];
            const std::span<const float> values = spectrum.alleleValues();
            const std::span<const float> shares = spectrum.alleleConcentrations();
            // The first recorded row reserves shares for the whole period, sized by this row's
            // number of shares.
            if (gene.shares.empty()) gene.shares.reserve(shares.size() * rowsLeft, &arena);
            for (float share : shares) gene.shares.push_back(share);
            gene.addRow(before, values.data(), values.size(), gene.shares.size(), shapes);
        } else {
            // A gene that is missing from `genome` still gets a row, with no values and no new
            // shares, so the series keeps pace with the sizes.
            gene.addRow(before, nullptr, 0, gene.shares.size(), shapes);
        }
    }
    // The size is pushed last, because `rowTotal`, which counts sizes, served as `before` for
    // every series above.
    track.sizes.push_back(size);
}

void CellHistory::prefetch(int distance) const {
    // `prefetchAhead` calls this with distance 3 for the cell three ahead, and with 2 for the same
    // cell one step later. So the lists are requested before the buffer ends that are read from
    // them.
    if (distance >= 3) {
        prefetchBytes(runs.tracks().data(), runs.tracks().size_bytes());
        prefetchBytes(runs.series().data(), runs.series().size_bytes());
        return;
    }
    if (distance != 2) return;
    for (const Population& track : runs.tracks())
        __builtin_prefetch(track.sizes.data() + track.sizes.size(), 1);
    for (const GeneSeries& gene : runs.series())
        __builtin_prefetch(gene.shares.data() + gene.shares.size(), 1);
}

bool CellHistory::consistent() const {
    if (!sizeRows.consistent(endsOf(SIZE_ROWS)) || !nsRows.consistent(endsOf(NONSPECIFIC_ROWS)) ||
        !ssRows.consistent(endsOf(SPECIFIC_ROWS)))
        return false;
    // Each row appends to all three kinds, so their row counts must match.
    if (nsRows.rows() != sizeRows.rows() || ssRows.rows() != sizeRows.rows()) return false;
    for (const Population& track : runs.tracks()) {
        // A population's series range must lie inside the cell's list before `genesOf` takes a
        // subspan of it.
        if (std::size_t{track.firstSeries} + track.seriesCount > runs.series().size()) return false;
        for (const GeneSeries& gene : genesOf(track))
            if (!gene.consistent(track.rowTotal())) return false;
    }
    return true;
}

std::uint64_t CellHistory::bufferedBytes(bool reserved) const {
    auto bytesOf = [reserved](const auto& values) {
        // `sizeof(values[0])` is not evaluated, so it is valid even for an empty buffer.
        return static_cast<std::uint64_t>((reserved ? values.capacity() : values.size()) *
                                          sizeof(values[0]));
    };
    std::uint64_t bytes = sizeRows.bytes(reserved, endsOf(SIZE_ROWS)) +
                          nsRows.bytes(reserved, endsOf(NONSPECIFIC_ROWS)) +
                          ssRows.bytes(reserved, endsOf(SPECIFIC_ROWS));
    for (const Population& track : runs.tracks()) bytes += bytesOf(track.sizes);
    for (const GeneSeries& gene : runs.series())
        bytes += (gene.valueBlock() != nullptr ? bytesOf(*gene.valueBlock()) : 0) +
                 bytesOf(gene.rows()) + bytesOf(gene.amounts()) + bytesOf(gene.shares);
    return bytes;
}

void CellHistory::clear() {
    sizeRows.clear(endsOf(SIZE_ROWS));
    nsRows.clear(endsOf(NONSPECIFIC_ROWS));
    ssRows.clear(endsOf(SPECIFIC_ROWS));
    for (Population& track : runs.tracks()) {
        track.sizes.clear();
        // `firstRow` goes back to 0 so that the next period's first row sets it again in
        // `startRow`.
        track.firstRow = 0;
    }
    for (GeneSeries& gene : runs.series()) gene.clearRows();
}
