/*
 * Writes the run's history as one netCDF-4 dataset. Each generation becomes a time row holding
 * gridded population sizes, substrate concentrations and per-gene allele counts over the whole
 * lattice. The alleles, model 1's subpopulation records, lattice-wide allele records and events go
 * into ragged series along growing axes, and per-row start indexes point into them. The
 * constructor either creates the file and defines its schema, or reopens a file and looks up its
 * variables; writeRow then appends one row per call, gathering into reused slices and blocks, and
 * sync makes rows durable before recording how many are complete. Counters of entries written
 * along each growing axis give every append offset; continueAtCounters resets what lies past them
 * after a checkpoint, and close can rewrite the file cut to them.
 */
#include "history/NetcdfHistory.h"

#include <fcntl.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "history/AlleleTable.h"
#include "history/CellHistory.h"
#include "history/SwapContext.h"
#include "population/SubpopulationRecord.h"

namespace {

/// Allele records gathered before they are appended to the file: bounds the
/// memory a row of a large lattice takes.
constexpr std::size_t RECORD_BLOCK = 1 << 18;
/// Chunk length of the one-dimensional growing variables (records, alleles,
/// genes, events) and the time rows of the lattice-wide series.
constexpr std::size_t SERIES_CHUNK = 1 << 14;
// Time rows per chunk of the growing variables that have two axes and are not gridded: total_size
// holds 256 rows of one population per chunk, and mean_concentration 256 rows of all substrates.
constexpr std::size_t ROW_CHUNK = 256;
/// Fast deflate: the write-out cost matters more than the last percent of
/// file size.
constexpr int DEFLATE_LEVEL = 1;
/// Chunks kept in a variable's cache, within the library's default of
/// 16 MiB. Rows are written whole and series only appended, so no written
/// chunk is read back: a few suffice, where the default would keep every
/// chunk written since the last sync.
constexpr std::size_t CACHED_CHUNKS = 4;
// Upper bound, 16 MiB, on the cache limitChunkCache asks for, unless a single chunk is larger than
// that.
constexpr std::size_t CACHE_LIMIT = std::size_t{16} << 20;

// Flag names of gene_chromosome, separated by spaces and paired in order with its flag_values 0 to
// 4.
const char* const CHROMOSOMES = "N S P I CH";

}  // namespace

// Empties every array of the block, so the next records queued start at its first entry.
void NetcdfHistory::Records::clear() {
    time.clear();
    gene.clear();
    start.clear();
    count.clear();
    size.clear();
    values.clear();
    amounts.clear();
    shares.clear();
}

// Create replaces any file at the path (NC_CLOBBER) and defines the full schema; the other mode
// opens the existing file for writing, checks its fixed axes against the layout and only looks up
// its variables. cellCount is nx·ny·nz, so a 10×10×2 lattice has 200 cells, and recorded holds one
// zeroed flag per cell. If the library cannot create or open the file, ncid becomes -1 and the
// message stays in failureText; writeRow, sync, close and continueAtCounters then return early.
NetcdfHistory::NetcdfHistory(const std::string& file, const Layout& layout, Open open)
    : path(file),
      model(layout.model),
      nx(layout.nx),
      ny(layout.ny),
      nz(layout.nz),
      cellCount(layout.nx * layout.ny * layout.nz),
      recorded(cellCount, 0) {
    const int status = open == Open::Create
                           ? nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid)
                           : nc_open(path.c_str(), NC_WRITE, &ncid);
    if (!check(status, open == Open::Create ? "create" : "open")) {
        ncid = -1;
        return;
    }
    if (open == Open::Create) {
        define(layout);
    } else {
        find(layout);
        // Cache limits belong to the open handle, not to the file, so a reopened dataset sets them
        // again for every variable, as defineVariable does on creation.
        int variables = 0;
        if (check(nc_inq_nvars(ncid, &variables), "open"))
            for (int id = 0; id < variables; ++id) limitChunkCache(id);
    }
}

// Sizes one variable's chunk cache to a few of its own chunks; scalars, strings and variables that
// are not chunked keep the library's cache. The cache is four chunks capped at CACHE_LIMIT, but
// never less than one chunk. A double chunk of 1×100×100×10×1 is 800 000 bytes and gets a 3.2 MB
// cache; a 10 MB chunk gets min(40 MB, 16 MiB) = 16 MiB; a 20 MB chunk gets 20 MB.
void NetcdfHistory::limitChunkCache(int id) {
    int dimensions = 0;
    nc_type type = NC_NAT;
    if (nc_inq_varndims(ncid, id, &dimensions) != NC_NOERR || dimensions == 0 ||
        nc_inq_vartype(ncid, id, &type) != NC_NOERR || type == NC_STRING)
        return;
    std::vector<size_t> chunks(static_cast<std::size_t>(dimensions));
    int storage = 0;
    size_t bytes = 0;
    if (nc_inq_var_chunking(ncid, id, &storage, chunks.data()) != NC_NOERR ||
        storage != NC_CHUNKED || nc_inq_type(ncid, type, nullptr, &bytes) != NC_NOERR)
        return;
    // bytes starts as the size of one element and becomes the size of one whole chunk.
    for (size_t length : chunks) bytes *= length;
    // Fully written chunks leave the cache first.
    const size_t cache = std::max(bytes, std::min(CACHED_CHUNKS * bytes, CACHE_LIMIT));
    // A failure here is recorded through check like any write failure, so it becomes the file's
    // message if it comes first.
    check(nc_set_var_chunk_cache(ncid, id, cache, 101, 1.0f), "chunk cache");
}

// Closing here syncs the rows and time_rows, and may rewrite the file, when close was not called
// earlier; after an earlier close, ncid is -1 and close returns at once.
NetcdfHistory::~NetcdfHistory() {
    close();
}

// Returns whether status is success. Only the first failure builds a message from the path, the
// step name and the library's error text; later failures leave it as it is, so failureText names
// the earliest step that went wrong.
bool NetcdfHistory::check(int status, const char* what) {
    if (status == NC_NOERR) return true;
    if (failureText.empty())
        failureText = path + " could not be written (" + what + ": " + nc_strerror(status) + ")";
    return false;
}

// Defines one variable with its long_name and units and returns its id, or -1 if the library
// refuses it. Strings and scalars keep the library's storage. Variables on a fixed first axis,
// such as the coordinates, return before chunking and stay contiguous and uncompressed. Only
// variables that grow along their first axis are chunked, deflated, given a bounded cache and, for
// float and double, a NaN fill.
int NetcdfHistory::defineVariable(const char* name, int type, std::vector<int> dims,
                                  const char* longName, const char* units, bool gridded) {
    int id = -1;
    if (!check(nc_def_var(ncid, name, type, static_cast<int>(dims.size()), dims.data(), &id), name))
        return -1;
    if (longName != nullptr) putText(id, "long_name", longName);
    if (units != nullptr) putText(id, "units", units);
    if (type == NC_STRING || dims.empty()) return id;

    // Gridded variables: one chunk per time row, population or substrate and
    // the whole lattice; everything else grows along its first dimension in
    // fixed chunks. A growing dimension has length 0 while it is defined;
    // a variable of fixed dimensions only stays contiguous.
    std::vector<size_t> chunks(dims.size());
    for (std::size_t d = 0; d < dims.size(); ++d) {
        size_t length = 0;
        check(nc_inq_dimlen(ncid, dims[d], &length), name);
        // A nonzero length on the first axis means it is fixed. Growing axes read as length 0
        // while the file is defined, hence the floor of 1 for the other chunk lengths.
        if (d == 0 && length > 0) return id;
        chunks[d] = std::max<size_t>(length, 1);
    }
    // Gridded variables have the axes time, x, y, z and one of population, substrate or gene; a
    // chunk holds one time row of one trailing entry, e.g. {1, nx, ny, nz, 1}.
    if (gridded) chunks.back() = 1;
    if (gridded) {
        chunks[0] = 1;
    } else {
        // One-axis series (time, allele_start, the allele and record axes) get SERIES_CHUNK
        // entries per chunk; two-axis rows get ROW_CHUNK time rows.
        chunks[0] = dims.size() == 1 ? SERIES_CHUNK : ROW_CHUNK;
    }
    check(nc_def_var_chunking(ncid, id, NC_CHUNKED, chunks.data()), name);
    // Shuffle on and deflate at DEFLATE_LEVEL; rewriteInOrder copies these settings and the
    // chunking for every deflated variable.
    check(nc_def_var_deflate(ncid, id, 1, 1, DEFLATE_LEVEL), name);
    limitChunkCache(id);
    // A value never written (a cell outside the observed box, a population
    // registered after the row) reads as NaN.
    {
        // Integer variables keep the library's default fill; define sets -1 itself on allele_count
        // and subpopulation_count.
        if (type == NC_DOUBLE) {
            const double fill = std::numeric_limits<double>::quiet_NaN();
            check(nc_def_var_fill(ncid, id, NC_FILL, &fill), name);
        } else if (type == NC_FLOAT) {
            const float fill = std::numeric_limits<float>::quiet_NaN();
            check(nc_def_var_fill(ncid, id, NC_FILL, &fill), name);
        }
    }
    return id;
}

// Writes a text attribute of exactly value.size() characters, with no terminating zero; a failure
// is reported under the attribute's name.
void NetcdfHistory::putText(int variable, const char* name, const std::string& value) {
    check(nc_put_att_text(ncid, variable, name, value.size(), value.c_str()), name);
}

// Defines the whole schema in one pass, leaves define mode and writes the fixed coordinate values.
// Substrates are laid out nonspecific first, then specific, so index s below nonspecificCount is
// nonspecific; writeRow relies on the same split. Every axis but x, y, z and substrate is
// unlimited, so rows, registered populations, genes and the ragged series grow without redefining
// the file.
void NetcdfHistory::define(const Layout& layout) {
    nonspecificCount = layout.nonspecificNames.size();
    substrateCount = nonspecificCount + layout.specificNames.size();

    putText(NC_GLOBAL, "Conventions", "CF-1.8");
    putText(NC_GLOBAL, "title", "microevo run history");
    for (const auto& [name, value] : layout.attributes) putText(NC_GLOBAL, name.c_str(), value);

    int time = -1, x = -1, y = -1, z = -1, substrate = -1, population = -1;
    check(nc_def_dim(ncid, "time", NC_UNLIMITED, &time), "time");
    check(nc_def_dim(ncid, "x", nx, &x), "x");
    check(nc_def_dim(ncid, "y", ny, &y), "y");
    check(nc_def_dim(ncid, "z", nz, &z), "z");
    // A fixed dimension of length 0 cannot be defined: a run without
    // substrates has no substrate variables.
    if (substrateCount > 0)
        check(nc_def_dim(ncid, "substrate", substrateCount, &substrate), "substrate");
    // The population axis grows as populations are registered, through growPopulations.
    check(nc_def_dim(ncid, "population", NC_UNLIMITED, &population), "population");
    int gene = -1, allele = -1, globalRecord = -1, globalAllele = -1, event = -1;
    check(nc_def_dim(ncid, "gene", NC_UNLIMITED, &gene), "gene");
    check(nc_def_dim(ncid, "allele", NC_UNLIMITED, &allele), "allele");
    check(nc_def_dim(ncid, "global_record", NC_UNLIMITED, &globalRecord), "global_record");
    check(nc_def_dim(ncid, "global_allele", NC_UNLIMITED, &globalAllele), "global_allele");
    check(nc_def_dim(ncid, "event", NC_UNLIMITED, &event), "event");

    // One generation number per row, written by writeRow one entry at a time.
    timeVar = defineVariable("time", NC_INT, {time}, "generation", "1", false);
    putText(timeVar, "description", "a row holds the state at the end of this generation");
    const int xVar = defineVariable("x", NC_INT, {x}, "cell index along x (from 1)", "1", false);
    const int yVar = defineVariable("y", NC_INT, {y}, "cell index along y (from 1)", "1", false);
    const int zVar = defineVariable("z", NC_INT, {z}, "cell index along z (from 1)", "1", false);
    // A scalar that only sync writes, after the rows it counts have reached the disk;
    // resumeProblem checks the length of the time axis, not this value.
    timeRowsVar = defineVariable("time_rows", NC_INT64, {}, "time rows complete at the last sync",
                                 "1", false);
    populationVar = defineVariable("population", NC_STRING, {population},
                                   "population name (registry order)", nullptr, false);
    int substrateVar = -1, kindVar = -1;
    if (substrate >= 0) {
        substrateVar =
            defineVariable("substrate", NC_STRING, {substrate}, "substrate name", nullptr, false);
        kindVar = defineVariable("substrate_kind", NC_STRING, {substrate},
                                 "nonspecific or specific", nullptr, false);
    }

    // NaN-filled, so cells not read in a row stay NaN, while read cells write 0 for populations
    // they do not hold.
    sizeVar = defineVariable("population_size", NC_DOUBLE, {time, x, y, z, population},
                             "organisms of the population in the cell", "1", true);
    totalVar = defineVariable("total_size", NC_DOUBLE, {time, population},
                              "organisms of the population in the whole lattice", "1", false);
    if (substrate >= 0) {
        concentrationVar = defineVariable("concentration", NC_FLOAT, {time, x, y, z, substrate},
                                          "substrate concentration in the cell", "1", true);
        meanVar = defineVariable("mean_concentration", NC_FLOAT, {time, substrate},
                                 "substrate concentration over the whole lattice", "1", false);
    }

    // The gene table: one entry per key of population column, chromosome and gene number, in order
    // of first appearance, written by flushGenes from geneIndex's list.
    geneVars[0] =
        defineVariable("gene_population", NC_INT, {gene},
                       "population index of the gene (from 0, population axis)", "1", false);
    geneVars[1] =
        defineVariable("gene_chromosome", NC_INT, {gene}, "chromosome of the gene", "1", false);
    putText(geneVars[1], "flag_meanings", CHROMOSOMES);
    const int flags[5] = {0, 1, 2, 3, 4};
    // flag_values 0 to 4 pair with the five names of CHROMOSOMES.
    check(nc_put_att_int(ncid, geneVars[1], "flag_values", NC_INT, 5, flags), "flag_values");
    geneVars[2] = defineVariable("gene_number", NC_INT, {gene}, "gene number (from 0)", "1", false);
    geneVars[3] = defineVariable("gene_label", NC_STRING, {gene}, "gene label", nullptr, false);

    // Alleles: per row, cell and gene the number of alleles (-1: the cell
    // holds no population with the gene), and the alleles themselves one
    // after another in the order of those counts (row, x, y, z, gene).
    const char* amountName = model == 2 ? "allele_share" : "allele_organisms";
    // Model 2 stores each allele's share of its population as float, other models its organisms as
    // double; the lattice-wide amounts use the same name pattern and type.
    const char* amountLong =
        model == 2 ? "share of the population holding the allele" : "organisms holding the allele";
    const int amountType = model == 2 ? NC_FLOAT : NC_DOUBLE;
    countVar = defineVariable("allele_count", NC_INT, {time, x, y, z, gene},
                              "alleles of the gene in the cell", "1", true);
    // -1 instead of the default integer fill marks "no population with the gene in the cell", both
    // for cells not read in a row and for genes that appeared after that row.
    const int noRecord = -1;
    check(nc_def_var_fill(ncid, countVar, NC_FILL, &noRecord), "allele_count");
    // sample_dimension names the axis these counts index into, as for a CF contiguous ragged
    // array.
    putText(countVar, "sample_dimension", "allele");
    // Per row, the allele index where the row's values begin; with the counts in row order it
    // locates every cell's alleles.
    alleleStartVar =
        defineVariable("allele_start", NC_INT64, {time},
                       "first allele of the row (index along the allele axis)", "1", false);
    alleleVars[0] = defineVariable("allele_value", NC_FLOAT, {allele}, "allele value", "1", false);
    alleleVars[1] = defineVariable(amountName, amountType, {allele}, amountLong, "1", false);

    // Model 1: the subpopulation records themselves, per row, cell and
    // population (-1: no such population in the cell), each with its
    // organisms and its allele value of every gene it carries.
    if (model != 2) {
        int subpopulation = -1, subpopulationValue = -1;
        check(nc_def_dim(ncid, "subpopulation", NC_UNLIMITED, &subpopulation), "subpopulation");
        check(nc_def_dim(ncid, "subpopulation_value", NC_UNLIMITED, &subpopulationValue),
              "subpopulation_value");
        // Two levels of ragged arrays: subpopulation_count per cell and population indexes the
        // records along subpopulation, and each record's subpopulation_value_count indexes its
        // values along subpopulation_value, each value tagged with its gene.
        subpopulationVars[0] =
            defineVariable("subpopulation_count", NC_INT, {time, x, y, z, population},
                           "subpopulation records of the population in the cell", "1", true);
        check(nc_def_var_fill(ncid, subpopulationVars[0], NC_FILL, &noRecord),
              "subpopulation_count");
        putText(subpopulationVars[0], "sample_dimension", "subpopulation");
        subpopulationVars[1] = defineVariable(
            "subpopulation_start", NC_INT64, {time},
            "first record of the row (index along the subpopulation axis)", "1", false);
        subpopulationVars[2] = defineVariable(
            "subpopulation_value_start", NC_INT64, {time},
            "first value of the row (index along the subpopulation_value axis)", "1", false);
        subpopulationVars[3] = defineVariable("subpopulation_size", NC_DOUBLE, {subpopulation},
                                              "organisms of the subpopulation", "1", false);
        subpopulationVars[4] =
            defineVariable("subpopulation_value_count", NC_INT, {subpopulation},
                           "allele values of the subpopulation", "1", false);
        putText(subpopulationVars[4], "sample_dimension", "subpopulation_value");
        subpopulationVars[5] = defineVariable("subpopulation_value", NC_FLOAT,
                                              {subpopulationValue}, "allele value", "1", false);
        subpopulationVars[6] =
            defineVariable("subpopulation_value_gene", NC_INT, {subpopulationValue},
                           "gene of the value (index along the gene axis)", "1", false);
    }

    // Lattice-wide alleles: one record per row and gene.
    const char* const globalNames[5] = {"global_record_time", "global_record_gene",
                                        "global_record_start", "global_record_count",
                                        "global_record_size"};
    const char* const globalLong[5] = {
        "generation", "gene (index along the gene axis)",
        "first allele of the record (index along the global_allele axis)", "alleles of the record",
        "organisms of the populations holding the gene in the lattice"};
    // Five series along global_record: start is 64-bit like the other start indexes, size is
    // double, the rest int.
    for (int v = 0; v < 5; ++v) {
        const int type = v == 2 ? NC_INT64 : v == 4 ? NC_DOUBLE : NC_INT;
        globalRecordVars[v] =
            defineVariable(globalNames[v], type, {globalRecord}, globalLong[v], "1", false);
    }
    putText(globalRecordVars[3], "sample_dimension", "global_allele");
    globalAlleleVars[0] = defineVariable("global_allele_value", NC_FLOAT, {globalAllele},
                                         "allele value (the smallest of those joined)", "1", false);
    globalAlleleVars[1] =
        defineVariable(model == 2 ? "global_allele_share" : "global_allele_organisms", amountType,
                       {globalAllele}, amountLong, "1", false);

    eventVars[0] =
        defineVariable("event_generation", NC_INT, {event}, "generation of the event", "1", false);
    eventVars[1] = defineVariable("event_text", NC_STRING, {event}, "event", nullptr, false);

    // The values need data mode, which nc_enddef enters; nothing is written if any definition has
    // failed.
    if (failed() || !check(nc_enddef(ncid), "enddef")) return;

    // Coordinates count from 1: for nx = 3 the x values are 1, 2 and 3.
    auto putIndexes = [this](int var, std::uint64_t n) {
        std::vector<int> values(n);
        for (std::uint64_t v = 0; v < n; ++v) values[v] = static_cast<int>(v + 1);
        check(nc_put_var_int(ncid, var, values.data()), "coordinates");
    };
    putIndexes(xVar, nx);
    putIndexes(yVar, ny);
    putIndexes(zVar, nz);
    // Names and kinds follow the substrate axis, nonspecific first, so entry s of both arrays
    // describes substrate s.
    if (substrate >= 0) {
        std::vector<const char*> names, kinds;
        for (const std::string& name : layout.nonspecificNames) {
            names.push_back(name.c_str());
            kinds.push_back("nonspecific");
        }
        for (const std::string& name : layout.specificNames) {
            names.push_back(name.c_str());
            kinds.push_back("specific");
        }
        check(nc_put_var_string(ncid, substrateVar, names.data()), "substrate");
        check(nc_put_var_string(ncid, kindVar, kinds.data()), "substrate_kind");
    }
    // Writes time_rows from the current row count straight away, along with the coordinates.
    sync();
}

// Checks that a reopened file matches the run and finds the id of every variable this run writes
// to. A mismatch does not stop the checks, but only the first message is kept.
void NetcdfHistory::find(const Layout& layout) {
    nonspecificCount = layout.nonspecificNames.size();
    substrateCount = nonspecificCount + layout.specificNames.size();
    auto mismatch = [this](const std::string& what) {
        if (failureText.empty())
            failureText = path + " does not belong to this run (" + what + ")";
    };
    const std::pair<const char*, std::uint64_t> fixed[4] = {
        {"x", nx}, {"y", ny}, {"z", nz}, {"substrate", substrateCount}};
    for (const auto& [name, expected] : fixed) {
        int id = -1;
        size_t length = 0;
        // A missing axis leaves length 0, so a run without substrates matches a file with no
        // substrate axis, while a run with substrates reports it.
        if (nc_inq_dimid(ncid, name, &id) == NC_NOERR) nc_inq_dimlen(ncid, id, &length);
        if (length != expected)
            mismatch(std::string("its axis \"") + name + "\" has " + std::to_string(length) +
                     " entries, the run " + std::to_string(expected));
    }

    // The amount variables are named by model kind, so a file written under the other kind lacks
    // them and is reported.
    const char* amount = model == 2 ? "allele_share" : "allele_organisms";
    const char* globalAmount = model == 2 ? "global_allele_share" : "global_allele_organisms";
    std::vector<std::pair<const char*, int*>> variables = {
        {"time", &timeVar},
        {"time_rows", &timeRowsVar},
        {"population", &populationVar},
        {"population_size", &sizeVar},
        {"total_size", &totalVar},
        {"gene_population", &geneVars[0]},
        {"gene_chromosome", &geneVars[1]},
        {"gene_number", &geneVars[2]},
        {"gene_label", &geneVars[3]},
        {"allele_count", &countVar},
        {"allele_start", &alleleStartVar},
        {"allele_value", &alleleVars[0]},
        {amount, &alleleVars[1]},
        {"global_record_time", &globalRecordVars[0]},
        {"global_record_gene", &globalRecordVars[1]},
        {"global_record_start", &globalRecordVars[2]},
        {"global_record_count", &globalRecordVars[3]},
        {"global_record_size", &globalRecordVars[4]},
        {"global_allele_value", &globalAlleleVars[0]},
        {globalAmount, &globalAlleleVars[1]},
        {"event_generation", &eventVars[0]},
        {"event_text", &eventVars[1]}};
    // Substrate and model-1 variables are looked for only when this run would have defined them.
    if (substrateCount > 0)
        variables.insert(variables.end(), {{"concentration", &concentrationVar},
                                           {"mean_concentration", &meanVar}});
    if (model != 2)
        variables.insert(variables.end(), {{"subpopulation_count", &subpopulationVars[0]},
                                           {"subpopulation_start", &subpopulationVars[1]},
                                           {"subpopulation_value_start", &subpopulationVars[2]},
                                           {"subpopulation_size", &subpopulationVars[3]},
                                           {"subpopulation_value_count", &subpopulationVars[4]},
                                           {"subpopulation_value", &subpopulationVars[5]},
                                           {"subpopulation_value_gene", &subpopulationVars[6]}});
    for (const auto& [name, id] : variables)
        if (nc_inq_varid(ncid, name, id) != NC_NOERR)
            mismatch(std::string("it has no variable \"") + name + "\"");
}

// Pairs each growing axis's name with the number of entries this object has written along it;
// continueAtCounters and rewriteInOrder both go by these numbers.
std::map<std::string, std::uint64_t> NetcdfHistory::countedLengths() const {
    return {{"time", timeRows},
            {"population", populationCount},
            {"gene", genesWritten},
            {"allele", alleleCount},
            {"global_record", globalRecordCount},
            {"global_allele", globalAlleleCount},
            {"event", eventCount},
            {"subpopulation", subpopulationCount},
            {"subpopulation_value", subpopulationValueCount}};
}

// Prepares to resume from a checkpoint: the file may hold entries the stopped run wrote after it.
// Every growing axis must be one this program counts and at least as long as its counter. The axes
// keep their length, but each variable on a growing first axis gets its entries past the counter
// set back to its fill value (NaN, -1 or the library default), or to empty strings, and the next
// rows overwrite them from the counter on.
void NetcdfHistory::continueAtCounters() {
    if (ncid < 0 || failed()) return;
    // What the checkpoint counted along each growing axis; the dataset holds
    // at least that much, and what lies beyond is the stopped run's.
    const std::map<std::string, std::uint64_t> counted = countedLengths();
    int unlimitedCount = 0;
    // Called twice: first for the number of unlimited axes, then for their ids.
    check(nc_inq_unlimdims(ncid, &unlimitedCount, nullptr), "axes");
    std::vector<int> unlimited(static_cast<std::size_t>(std::max(unlimitedCount, 0)));
    check(nc_inq_unlimdims(ncid, &unlimitedCount, unlimited.data()), "axes");
    std::map<int, std::uint64_t> kept;
    for (const int dim : unlimited) {
        char name[NC_MAX_NAME + 1] = {};
        size_t length = 0;
        check(nc_inq_dim(ncid, dim, name, &length), "axes");
        const auto found = counted.find(name);
        if (found == counted.end()) {
            // Unlike check, these failures replace failureText and end the method at once.
            failureText = path + " has an axis \"" + name + "\" this program does not write";
            return;
        }
        if (length < found->second) {
            failureText = path + " holds " + std::to_string(length) + " entries along \"" + name +
                          "\", fewer than the " + std::to_string(found->second) +
                          " at the checkpoint";
            return;
        }
        kept[dim] = found->second;
    }
    if (failed()) return;

    int variableCount = 0;
    check(nc_inq_nvars(ncid, &variableCount), "variables");
    for (int var = 0; var < variableCount && !failed(); ++var) {
        int dimCount = 0;
        int dims[NC_MAX_VAR_DIMS];
        nc_type type = NC_NAT;
        check(nc_inq_var(ncid, var, nullptr, &type, &dimCount, dims, nullptr), "variables");
        // Only variables whose first axis grows are touched; scalars and the coordinates keep
        // their values.
        if (dimCount == 0 || kept.count(dims[0]) == 0) continue;
        std::vector<size_t> start(static_cast<std::size_t>(dimCount), 0);
        std::vector<size_t> count(static_cast<std::size_t>(dimCount), 0);
        std::size_t slice = 1;
        for (int d = 0; d < dimCount; ++d) {
            check(nc_inq_dimlen(ncid, dims[d], &count[d]), "variables");
            // slice is the number of values in one entry of the first axis, e.g.
            // nx·ny·nz·populations for population_size.
            if (d > 0) slice *= count[d];
        }
        const size_t end = count[0];
        // Nothing to clear when the variable is no longer than the counter, or when one of its
        // other axes is empty.
        if (end <= kept[dims[0]] || slice == 0) continue;
        // One entry of the first axis at a time: a gridded row is a whole
        // lattice, the tail of a record axis one value.
        if (dimCount > 1) {
            // With time counted at 40 and 43 rows in the file, rows 40, 41 and 42 are rewritten
            // one at a time; a one-axis series of 1000 entries counted at 900 gets its last 100 in
            // one call.
            count[0] = 1;
        } else {
            count[0] = end - kept[dims[0]];
            slice = count[0];
        }
        const size_t step = count[0];
        if (type == NC_STRING) {
            // String variables go back to empty strings rather than to a fill value.
            std::vector<const char*> empty(slice, "");
            for (start[0] = kept[dims[0]]; start[0] < end && !failed(); start[0] += step)
                check(nc_put_vara_string(ncid, var, start.data(), count.data(), empty.data()),
                      "clearing past the checkpoint");
            continue;
        }
        size_t width = 0;
        check(nc_inq_type(ncid, type, nullptr, &width), "variables");
        std::vector<unsigned char> fill(width), values(width * slice);
        int noFill = 0;
        // Reads the variable's fill value in its own type; the library reports its default when
        // none was set.
        check(nc_inq_var_fill(ncid, var, &noFill, fill.data()), "variables");
        // Repeats the fill value byte for byte over one step's worth of entries, so nc_put_vara
        // writes it in the variable's type.
        for (std::size_t v = 0; v < slice; ++v)
            std::copy(fill.begin(), fill.end(), values.begin() + v * width);
        for (start[0] = kept[dims[0]]; start[0] < end && !failed(); start[0] += step)
            check(nc_put_vara(ncid, var, start.data(), count.data(), values.data()),
                  "clearing past the checkpoint");
    }
}

// Checks before resuming that the history file exists, opens for reading and has at least rows
// time rows. Returns an empty string when all of this holds, otherwise the first problem found;
// the file is opened read-only and closed again.
std::string NetcdfHistory::resumeProblem(const std::string& path, std::uint64_t rows) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::string(path) + " is missing from the run folder";
    int id = -1;
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (status != NC_NOERR)
        return path + " cannot be opened (" + nc_strerror(status) + ")";
    int time = -1;
    size_t length = 0;
    std::string problem;
    if (nc_inq_dimid(id, "time", &time) != NC_NOERR || nc_inq_dimlen(id, time, &length) != NC_NOERR)
        problem = path + " is not a microevo history (it has no time axis)";
    else if (length < rows)
        problem = path + " holds " + std::to_string(length) + " time rows, fewer than the " +
                  std::to_string(rows) + " at the checkpoint";
    nc_close(id);
    return problem;
}

// Events wait in memory until the next flushEvents, which writeRow and sync both call.
void NetcdfHistory::addEvent(const std::string& text, int generation) {
    events.emplace_back(generation, text);
}

// Appends the names of populations registered since the last call to the population axis: with 3
// written and 5 registered, entries 3 and 4. A registry entry without a name gets an empty string.
// populationCount only grows, so it gives the width of the per-population slices.
void NetcdfHistory::growPopulations(const SwapContext& context,
                                    const std::vector<std::string>& names) {
    const std::size_t count = context.registry.size();
    if (count <= populationCount) return;
    std::vector<const char*> added;
    for (std::size_t c = populationCount; c < count; ++c)
        added.push_back(c < names.size() ? names[c].c_str() : "");
    const size_t start = populationCount, length = added.size();
    check(nc_put_vara_string(ncid, populationVar, &start, &length, added.data()), "population");
    populationCount = count;
}

// Returns the key's index along the gene axis, giving a new key the next index. The label stored
// is the one passed the first time. A new entry reaches the file at the next flushGenes.
int NetcdfHistory::geneIndex(const GeneKey& key, const std::string& label) {
    auto found = geneIndexes.find(key);
    if (found != geneIndexes.end()) return found->second;
    const int index = static_cast<int>(genes.size());
    geneIndexes.emplace(key, index);
    genes.push_back({key, label});
    return index;
}

// Writes the genes added since the last flush; the key's three parts become gene_population,
// gene_chromosome and gene_number.
void NetcdfHistory::flushGenes() {
    if (genesWritten == genes.size()) return;
    const size_t start = genesWritten, length = genes.size() - genesWritten;
    std::vector<int> population, chromosome, number;
    std::vector<const char*> labels;
    for (std::size_t g = genesWritten; g < genes.size(); ++g) {
        population.push_back(std::get<0>(genes[g].key));
        chromosome.push_back(std::get<1>(genes[g].key));
        number.push_back(static_cast<int>(std::get<2>(genes[g].key)));
        labels.push_back(genes[g].label.c_str());
    }
    check(nc_put_vara_int(ncid, geneVars[0], &start, &length, population.data()), "gene");
    check(nc_put_vara_int(ncid, geneVars[1], &start, &length, chromosome.data()), "gene");
    check(nc_put_vara_int(ncid, geneVars[2], &start, &length, number.data()), "gene");
    check(nc_put_vara_string(ncid, geneVars[3], &start, &length, labels.data()), "gene");
    genesWritten = genes.size();
}

// Appends the block's allele values and amounts at index alleles, then advances that counter by
// the number of values and empties the value arrays. The counter advances and the arrays empty
// even when nothing is written.
void NetcdfHistory::flushAlleles(Records& block, const int alleleVar[2], std::uint64_t& alleles) {
    const size_t first = alleles, values = block.values.size();
    if (values > 0 && !failed()) {
        check(nc_put_vara_float(ncid, alleleVar[0], &first, &values, block.values.data()),
              "alleles");
        // Model 2 writes the float shares and other models the double amounts; writeRow fills only
        // the array its model uses.
        if (model == 2)
            check(nc_put_vara_float(ncid, alleleVar[1], &first, &values, block.shares.data()),
                  "alleles");
        else
            check(nc_put_vara_double(ncid, alleleVar[1], &first, &values, block.amounts.data()),
                  "alleles");
    }
    alleles += values;
    block.values.clear();
    block.shares.clear();
    block.amounts.clear();
}

// Writes the queued lattice-wide records at globalRecordCount, then their alleles at
// globalAlleleCount, and empties the block. Each record's start was taken as globalAlleleCount
// plus the values queued ahead of it, so the records point at the alleles written here.
void NetcdfHistory::flushGlobalRecords() {
    const size_t start = globalRecordCount, length = globalBlock.time.size();
    if (length > 0 && !failed()) {
        check(nc_put_vara_int(ncid, globalRecordVars[0], &start, &length, globalBlock.time.data()),
              "records");
        check(nc_put_vara_int(ncid, globalRecordVars[1], &start, &length, globalBlock.gene.data()),
              "records");
        check(nc_put_vara_longlong(ncid, globalRecordVars[2], &start, &length,
                                   globalBlock.start.data()),
              "records");
        check(nc_put_vara_int(ncid, globalRecordVars[3], &start, &length, globalBlock.count.data()),
              "records");
        check(
            nc_put_vara_double(ncid, globalRecordVars[4], &start, &length, globalBlock.size.data()),
            "records");
    }
    globalRecordCount += length;
    flushAlleles(globalBlock, globalAlleleVars, globalAlleleCount);
    globalBlock.clear();
}

// Model 1: queues the records of the cell's q-th population under population column column. at is
// the slot in the row's count grid, cell × populationCount + column: cell 4 with 6 populations and
// column 2 gives slot 26. writeRow sets every slot to -1 beforehand; a slot already at 0 or above
// means a population of the same column was taken first in this cell, and the later one is left
// out. Each record queues its size and one value per gene it carries, tagged with the gene's
// index.
void NetcdfHistory::addSubpopulations(std::size_t cell, int column, std::size_t q,
                                      std::span<const GeneSeries> genes,
                                      const SwapContext& context) {
    const std::size_t at = cell * populationCount + static_cast<std::size_t>(column);
    Environment* environment = (*context.environments)[cell];
    if (environment == nullptr || subpopulations.counts[at] >= 0) return;
    const SwapContext::PopulationList list = SwapContext::populationsOf(*environment);
    if (q >= list.size() || list[q] == nullptr) return;
    const SubpopulationRecords& records = SwapContext::recordsOf(*list[q]);
    subpopulations.counts[at] = static_cast<int>(records.size());
    for (const SubpopulationRecord& record : records) {
        int values = 0;
        for (const GeneSeries& gene : genes) {
            // Values are indexed by chromosome, then by the gene's position; a position past that
            // chromosome's values adds nothing and is not counted.
            const std::span<const float> kind = record.values[std::size_t(gene.chromosome())];
            if (gene.position() >= kind.size()) continue;
            subpopulations.values.push_back(kind[gene.position()]);
            subpopulations.genes.push_back(
                geneIndex(GeneKey(column, gene.chromosome(), gene.number()), gene.label()));
            ++values;
        }
        subpopulations.sizes.push_back(record.size);
        subpopulations.valueCounts.push_back(values);
    }
}

// Writes the queued records at subpopulationCount and their values at subpopulationValueCount,
// advances both counters and empties those arrays; the per-cell counts stay in the block for the
// row's gridded write.
void NetcdfHistory::flushSubpopulations() {
    Subpopulations& block = subpopulations;
    const size_t start = subpopulationCount, length = block.sizes.size();
    const size_t first = subpopulationValueCount, values = block.values.size();
    if (!failed() && length > 0) {
        check(nc_put_vara_double(ncid, subpopulationVars[3], &start, &length, block.sizes.data()),
              "subpopulations");
        check(nc_put_vara_int(ncid, subpopulationVars[4], &start, &length,
                              block.valueCounts.data()),
              "subpopulations");
    }
    if (!failed() && values > 0) {
        check(nc_put_vara_float(ncid, subpopulationVars[5], &first, &values, block.values.data()),
              "subpopulations");
        check(nc_put_vara_int(ncid, subpopulationVars[6], &first, &values, block.genes.data()),
              "subpopulations");
    }
    subpopulationCount += length;
    subpopulationValueCount += values;
    block.sizes.clear();
    block.valueCounts.clear();
    block.values.clear();
    block.genes.clear();
}

// Widens the row's allele-count grid to width genes per cell, copying each cell's counts to the
// start of its new stride and filling the new columns with -1. With 2 cells and a width going from
// 2 to 3, [a b | c d] becomes [a b -1 | c d -1]. geneIndex can add genes in the middle of a row,
// after the grid was laid out.
void NetcdfHistory::widenCounts(std::size_t width) {
    if (width <= countWidth) return;
    std::vector<int> wider(cellCount * width, -1);
    for (std::size_t cell = 0; cell < cellCount; ++cell)
        std::copy(countSlice.begin() + cell * countWidth,
                  countSlice.begin() + (cell + 1) * countWidth, wider.begin() + cell * width);
    countSlice.swap(wider);
    countWidth = width;
}

// Appends the queued events along the event axis and advances eventCount; while failed, the events
// stay queued.
void NetcdfHistory::flushEvents() {
    if (events.empty() || failed()) return;
    const size_t start = eventCount, length = events.size();
    std::vector<int> generations;
    std::vector<const char*> texts;
    for (const auto& [generation, text] : events) {
        generations.push_back(generation);
        texts.push_back(text.c_str());
    }
    check(nc_put_vara_int(ncid, eventVars[0], &start, &length, generations.data()), "events");
    check(nc_put_vara_string(ncid, eventVars[1], &start, &length, texts.data()), "events");
    eventCount += length;
    events.clear();
}

// Writes one time row. It reads each recorded cell's last history row into the gridded slices and
// the ragged blocks, adds one lattice-wide allele record per gene seen and the totals, then writes
// the row's gridded values and start indexes. cellVolume weighs each cell's concentrations and
// declaredVolume divides their sum. Cells whose recorded flag is 0 are skipped and read as fill;
// when emptied is given, each cell read has its history cleared.
void NetcdfHistory::writeRow(const SwapContext& context, const std::vector<std::string>& names,
                             int generation, float cellVolume, float declaredVolume,
                             std::vector<CellHistory>* emptied) {
    const auto started = std::chrono::steady_clock::now();
    pending.store(false, std::memory_order_relaxed);
    // Without a usable file the row is dropped, but the flags and the cells' histories are still
    // reset, so nothing carries over into the next row.
    if (ncid < 0 || failed()) {
        std::fill(recorded.begin(), recorded.end(), 0);
        if (emptied != nullptr)
            for (CellHistory& history : *emptied)
                if (history.rows() > 0) history.clear();
        return;
    }
    // New populations are added first, so populationCount is the width of every per-population
    // slice below.
    growPopulations(context, names);
    const std::size_t populations = populationCount;
    const std::vector<CellHistory>& cells = *context.cells;

    // NaN stays in cells not read this row; each cell read overwrites its sizes with 0 first.
    sizeSlice.assign(cellCount * populations, std::numeric_limits<double>::quiet_NaN());
    concentrationSlice.assign(cellCount * substrateCount, std::numeric_limits<float>::quiet_NaN());
    totals.assign(populations, 0.0);
    sums.assign(substrateCount, 0.0f);
    // The count grid starts as wide as the genes known so far and widens as new genes turn up.
    countWidth = genes.size();
    countSlice.assign(cellCount * countWidth, -1);
    // The row's start indexes are the counters before any of its entries are appended.
    const long long rowStart = static_cast<long long>(alleleCount);
    const long long subpopulationStart = static_cast<long long>(subpopulationCount);
    const long long subpopulationValueStart = static_cast<long long>(subpopulationValueCount);
    if (model != 2) subpopulations.counts.assign(cellCount * populations, -1);
    // The lattice-wide sums are reused from row to row; touched marks the genes seen in this row,
    // and only those get a record.
    for (GlobalSum& sum : globalSums) {
        sum.total = 0.0;
        sum.values.clear();
        sum.organisms.clear();
        sum.touched = false;
    }

    struct Entry {
        int gene;
        const GeneSeries* series;
        /// The series' last row, and its population's size in it.
        std::size_t row;
        double size;
    };
    std::vector<Entry> entries;
    entries.reserve(64);

    for (std::size_t cell = 0; cell < cells.size() && cell < cellCount; ++cell) {
        if (recorded[cell] == 0) continue;
        CellHistory::prefetchAhead(cells, cell);
        const CellHistory& history = cells[cell];
        if (history.rows() == 0) continue;
        // The cell's last row is the state at the end of this generation.
        const std::size_t r = history.rows() - 1;
        // Maps the cell's q-th population to its index on the population axis; -1 or a missing
        // entry leaves that population out of the row.
        const std::span<const int> columns = context.columnsOf(cell);

        double* sizes = sizeSlice.data() + cell * populations;
        std::fill(sizes, sizes + populations, 0.0);
        const auto cellSizes = history.sizes(r);
        for (std::size_t q = 0; q < cellSizes.size(); ++q) {
            const int column = q < columns.size() ? columns[q] : -1;
            if (column >= 0 && static_cast<std::size_t>(column) < populations)
                sizes[column] = cellSizes[q];
        }
        for (std::size_t c = 0; c < populations; ++c) totals[c] += sizes[c];

        float* concentrations = concentrationSlice.data() + cell * substrateCount;
        const auto ns = history.nonspecific(r);
        const auto ss = history.specific(r);
        for (std::size_t s = 0; s < nonspecificCount && s < ns.size(); ++s) {
            concentrations[s] = ns[s];
            // Concentrations are summed weighted by cellVolume: two cells of volume 1 at 3 and 5,
            // with declaredVolume 2, give a mean of 4.
            sums[s] += cellVolume * ns[s];
        }
        for (std::size_t s = 0; s + nonspecificCount < substrateCount && s < ss.size(); ++s) {
            concentrations[nonspecificCount + s] = ss[s];
            sums[nonspecificCount + s] += cellVolume * ss[s];
        }

        // The cell's alleles, gene by gene in the order of the gene axis.
        entries.clear();
        const auto tracks = history.populations();
        for (std::size_t q = 0; q < tracks.size(); ++q) {
            const int column = q < columns.size() ? columns[q] : -1;
            if (column < 0) continue;
            const CellHistory::Population& track = tracks[q];
            const std::span<const GeneSeries> genes = history.genesOf(track);
            if (model != 2 && static_cast<std::size_t>(column) < populations)
                addSubpopulations(cell, column, q, genes, context);
            // Only series recorded in this generation end at the cell's
            // last row.
            const std::size_t m = track.rowTotal();
            // A cell with 10 rows and a track starting at row 7 with 3 rows ends at row 10 and is
            // taken; one with 2 rows is not. Each entry carries the size at the track's last row.
            if (m == 0 || track.firstRow + m != history.rows()) continue;
            for (const GeneSeries& gene : genes) {
                const int index =
                    geneIndex(GeneKey(column, gene.chromosome(), gene.number()), gene.label());
                entries.push_back({index, &gene, m - 1, track.sizes[m - 1]});
            }
        }
        // A cell holds a dozen series or so: an insertion sort (stable, and
        // without the buffer a library sort takes per call).
        for (std::size_t n = 1; n < entries.size(); ++n)
            for (std::size_t m = n; m > 0 && entries[m].gene < entries[m - 1].gene; --m)
                std::swap(entries[m], entries[m - 1]);
        // geneIndex may have added genes while reading this cell, including in addSubpopulations,
        // so the grid and the sums widen before they are indexed.
        if (genes.size() > countWidth) widenCounts(genes.size());
        if (globalSums.size() < genes.size()) globalSums.resize(genes.size());
        // Entries follow the gene order, so the cell's alleles enter cellBlock in the order of its
        // counts in the grid, which is what allele_start and the counts need to locate them.
        for (const Entry& entry : entries) {
            int& count = countSlice[cell * countWidth + static_cast<std::size_t>(entry.gene)];
            // A second population of the same code in one cell: the first
            // one's alleles stand for the code.
            if (count >= 0) continue;
            const GeneSeries& gene = *entry.series;
            const std::size_t u = entry.row;
            const std::span<const float> values = gene.rowValues(u);
            const std::size_t begin = gene.rowBegin(u);
            const std::size_t end = gene.rowEnd(u);
            // begin and end are positions in the series' whole arrays; values holds only this
            // row's, hence the offset by begin.
            count = static_cast<int>(end - begin);

            GlobalSum& sum = globalSums[static_cast<std::size_t>(entry.gene)];
            sum.touched = true;
            // A gene's lattice-wide grouping uses the resolution of the last series seen for it.
            sum.resolution = gene.resolution();
            sum.total += entry.size;
            for (std::size_t at = begin; at < end; ++at) {
                const float value = values[at - begin];
                cellBlock.values.push_back(value);
                std::size_t found = 0;
                if (model == 2) {
                    // Model 2 merges lattice-wide by exact value and weighs each share by the
                    // population's size, so the sums are in organisms: a share of 0.25 in a
                    // population of 400 adds 100. A NaN never compares equal, so each one gets its
                    // own entry.
                    const float share = gene.shares[at];
                    cellBlock.shares.push_back(share);
                    while (found < sum.values.size() && !(sum.values[found] == value)) ++found;
                    if (found == sum.values.size()) {
                        sum.values.push_back(value);
                        sum.organisms.push_back(0.0);
                    }
                    sum.organisms[found] += entry.size * static_cast<double>(share);
                } else {
                    // Other models already carry organisms per allele and merge the values
                    // AlleleTable::sameAllele takes as one; the first value seen stands for the
                    // group.
                    const double amount = gene.amounts()[at];
                    cellBlock.amounts.push_back(amount);
                    while (found < sum.values.size() &&
                           !AlleleTable::sameAllele(sum.values[found], value))
                        ++found;
                    if (found == sum.values.size()) {
                        sum.values.push_back(value);
                        sum.organisms.push_back(0.0);
                    }
                    sum.organisms[found] += amount;
                }
            }
        }
        // The cell's rows are read: they make room for the next generation's.
        if (emptied != nullptr) (*emptied)[cell].clear();
        // Blocks of RECORD_BLOCK (262 144) values or more are written in the middle of the row;
        // the row's start indexes were taken beforehand, so they still point at its first entries.
        if (cellBlock.values.size() >= RECORD_BLOCK || subpopulations.values.size() >= RECORD_BLOCK) {
            flushGenes();
            flushAlleles(cellBlock, alleleVars, alleleCount);
            flushSubpopulations();
        }
    }
    // Whatever remains of the row's blocks is written before the lattice-wide records and the
    // gridded row.
    flushGenes();
    flushAlleles(cellBlock, alleleVars, alleleCount);
    if (model != 2) flushSubpopulations();

    // Lattice-wide records, by gene. Model 2 joins the alleles as the
    // spectra tables do: by value, each group from its smallest value up to
    // the gene's resolution; model 1 keeps the values in order of appearance.
    for (std::size_t index = 0; index < globalSums.size(); ++index) {
        GlobalSum& sum = globalSums[index];
        if (!sum.touched) continue;
        globalBlock.time.push_back(generation);
        globalBlock.gene.push_back(static_cast<int>(index));
        // The index on global_allele of the record's first value: what is already written plus
        // what is queued ahead of it.
        globalBlock.start.push_back(
            static_cast<long long>(globalAlleleCount + globalBlock.values.size()));
        globalBlock.size.push_back(sum.total);
        std::size_t count = 0;
        // Model 2 groups from the smallest value up: 0.10, 0.12 and 0.30 at resolution 0.05 give
        // {0.10, 0.12} under 0.10 and {0.30}. Each share is the group's organisms over the
        // organisms of all populations holding the gene.
        if (model == 2) {
            order.resize(sum.values.size());
            for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
            // Sorts indexes instead of the values, keeping equal values in order of appearance and
            // leaving sum as it is.
            std::stable_sort(order.begin(), order.end(), [&sum](std::size_t a, std::size_t b) {
                return sum.values[a] < sum.values[b];
            });
            std::size_t at = 0;
            while (at < order.size()) {
                const float allele = sum.values[order[at]];
                double organisms = 0.0;
                // A group takes every following value within resolution of its first, smallest
                // one.
                while (at < order.size() && sum.values[order[at]] - allele <= sum.resolution)
                    organisms += sum.organisms[order[at++]];
                // A NaN value joins nothing and would never advance.
                if (std::isnan(allele)) organisms = sum.organisms[order[at++]];
                globalBlock.values.push_back(allele);
                // A gene whose populations total zero organisms gets shares of 0 instead of a
                // division by zero.
                globalBlock.shares.push_back(
                    sum.total == 0.0 ? 0.0f : static_cast<float>(organisms / sum.total));
                ++count;
            }
        } else {
            // Model 1 writes each distinct value once, in order of first appearance, with its
            // summed organisms.
            for (std::size_t n = 0; n < sum.values.size(); ++n) {
                globalBlock.values.push_back(sum.values[n]);
                globalBlock.amounts.push_back(sum.organisms[n]);
            }
            count = sum.values.size();
        }
        globalBlock.count.push_back(static_cast<int>(count));
    }
    flushGlobalRecords();

    // Each gridded write covers one time row, the whole lattice and the current width of the last
    // axis.
    const size_t row = timeRows;
    const size_t one = 1;
    check(nc_put_vara_int(ncid, timeVar, &row, &one, &generation), "time");
    check(nc_put_vara_longlong(ncid, alleleStartVar, &row, &one, &rowStart), "allele_start");
    const size_t start[5] = {row, 0, 0, 0, 0};
    // With no populations registered, there is no population slice to write.
    if (populations > 0) {
        const size_t count[5] = {1, nx, ny, nz, populations};
        check(nc_put_vara_double(ncid, sizeVar, start, count, sizeSlice.data()), "population_size");
        const size_t lineCount[2] = {1, populations};
        check(nc_put_vara_double(ncid, totalVar, start, lineCount, totals.data()), "total_size");
    }
    if (model != 2) {
        check(nc_put_vara_longlong(ncid, subpopulationVars[1], &row, &one, &subpopulationStart),
              "subpopulation_start");
        check(nc_put_vara_longlong(ncid, subpopulationVars[2], &row, &one,
                                   &subpopulationValueStart),
              "subpopulation_value_start");
        if (populations > 0) {
            const size_t count[5] = {1, nx, ny, nz, populations};
            check(nc_put_vara_int(ncid, subpopulationVars[0], start, count,
                                  subpopulations.counts.data()),
                  "subpopulation_count");
        }
    }
    // Before any gene exists, the grid has width 0 and no counts are written.
    if (countWidth > 0) {
        const size_t count[5] = {1, nx, ny, nz, countWidth};
        check(nc_put_vara_int(ncid, countVar, start, count, countSlice.data()), "allele_count");
    }
    if (substrateCount > 0) {
        const size_t count[5] = {1, nx, ny, nz, substrateCount};
        check(nc_put_vara_float(ncid, concentrationVar, start, count, concentrationSlice.data()),
              "concentration");
        std::vector<float> means(substrateCount);
        // The mean divides the volume-weighted sum by declaredVolume, not by the volume of the
        // cells read.
        for (std::size_t s = 0; s < substrateCount; ++s) means[s] = sums[s] / declaredVolume;
        const size_t lineCount[2] = {1, substrateCount};
        check(nc_put_vara_float(ncid, meanVar, start, lineCount, means.data()),
              "mean_concentration");
    }
    // Queued events are written with the row. The incremented timeRows places the next row after
    // this one, but time_rows in the file changes only at sync.
    flushEvents();
    ++timeRows;
    std::fill(recorded.begin(), recorded.end(), 0);
    // spentSeconds adds up the time spent in writeRow, sync and rewriteInOrder.
    spentSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Makes the written rows durable, then records their count; does nothing without an open, unfailed
// file.
void NetcdfHistory::sync() {
    if (ncid < 0 || failed()) return;
    const auto started = std::chrono::steady_clock::now();
    flushEvents();
    // The rows first, then the count that vouches for them: a run stopped
    // during the first flush leaves the old count, which its rows still meet.
    check(nc_sync(ncid), "sync");
    const long long rowsNow = static_cast<long long>(timeRows);
    check(nc_put_var_longlong(ncid, timeRowsVar, &rowsNow), "time_rows");
    check(nc_sync(ncid), "sync");
    spentSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Setting ncid to -1 makes a later call, such as the destructor's, return at once; the rewrite
// works on the closed file.
void NetcdfHistory::close() {
    if (ncid < 0) return;
    sync();
    check(nc_close(ncid), "close");
    ncid = -1;
    if (rewriteAtClose && !failed()) rewriteInOrder();
}

// Copies the closed dataset into path + ".tmp", with each growing axis cut to its counter, then
// puts the copy in place of the dataset. Axes and variables are defined in the input's order, and
// the input's ids are passed straight to the output, so each definition has to get the same id as
// in the input. On success the dataset holds no entries past the counters.
void NetcdfHistory::rewriteInOrder() {
    const auto started = std::chrono::steady_clock::now();
    const std::string temporary = path + ".tmp";
    int in = -1;
    int out = -1;
    std::string problem;
    // Works like check, but keeps the rewrite's first problem locally; failureText changes only at
    // the end.
    auto ok = [&problem](int status, const std::string& what) {
        if (status == NC_NOERR) return true;
        if (problem.empty()) problem = what + ": " + nc_strerror(status);
        return false;
    };
    const std::map<std::string, std::uint64_t> counted = countedLengths();

    if (ok(nc_open(path.c_str(), NC_NOWRITE, &in), "open") &&
        ok(nc_create(temporary.c_str(), NC_NETCDF4 | NC_CLOBBER, &out), "create")) {
        int dimCount = 0, variableCount = 0, attributeCount = 0, unlimitedCount = 0;
        ok(nc_inq(in, &dimCount, &variableCount, &attributeCount, nullptr), "inquire");
        ok(nc_inq_unlimdims(in, &unlimitedCount, nullptr), "axes");
        std::vector<int> unlimited(static_cast<std::size_t>(std::max(unlimitedCount, 0)));
        ok(nc_inq_unlimdims(in, &unlimitedCount, unlimited.data()), "axes");
        // The length each axis has in the new file.
        std::vector<size_t> lengths(static_cast<std::size_t>(std::max(dimCount, 0)), 0);
        for (int dim = 0; dim < dimCount && problem.empty(); ++dim) {
            char name[NC_MAX_NAME + 1] = {};
            size_t length = 0;
            ok(nc_inq_dim(in, dim, name, &length), "axes");
            const bool growing = std::find(unlimited.begin(), unlimited.end(), dim) != unlimited.end();
            if (growing) {
                const auto found = counted.find(name);
                // A counted axis is cut to the smaller of its length and its counter; an uncounted
                // axis keeps its length.
                if (found != counted.end()) length = std::min<size_t>(length, found->second);
            }
            lengths[static_cast<std::size_t>(dim)] = length;
            int defined = -1;
            // Growing axes stay unlimited in the copy; fixed ones keep their length.
            ok(nc_def_dim(out, name, growing ? NC_UNLIMITED : length, &defined), name);
        }
        auto copyAttributes = [&](int variable, int count) {
            for (int a = 0; a < count && problem.empty(); ++a) {
                char name[NC_MAX_NAME + 1] = {};
                ok(nc_inq_attname(in, variable, a, name), "attributes");
                ok(nc_copy_att(in, variable, name, out, variable), name);
            }
        };
        copyAttributes(NC_GLOBAL, attributeCount);
        for (int var = 0; var < variableCount && problem.empty(); ++var) {
            char name[NC_MAX_NAME + 1] = {};
            nc_type type = NC_NAT;
            int dims[NC_MAX_VAR_DIMS];
            int count = 0, attributes = 0, defined = -1;
            ok(nc_inq_var(in, var, name, &type, &count, dims, &attributes), "variables");
            ok(nc_def_var(out, name, type, count, dims, &defined), name);
            // Compressed variables were chunked by hand; the others keep the
            // library's layout, as when the run defined them.
            int shuffle = 0, deflate = 0, level = 0;
            ok(nc_inq_var_deflate(in, var, &shuffle, &deflate, &level), name);
            if (deflate != 0) {
                int storage = 0;
                std::vector<size_t> chunks(static_cast<std::size_t>(std::max(count, 1)));
                ok(nc_inq_var_chunking(in, var, &storage, chunks.data()), name);
                ok(nc_def_var_chunking(out, defined, storage, chunks.data()), name);
                ok(nc_def_var_deflate(out, defined, shuffle, deflate, level), name);
            }
            copyAttributes(var, attributes);
        }
        ok(nc_enddef(out), "define");

        // The values, variable after variable: one entry of the first axis
        // at a time (a gridded row is a whole lattice), or blocks of a series.
        constexpr size_t BLOCK = 1 << 20;
        std::vector<unsigned char> buffer;
        for (int var = 0; var < variableCount && problem.empty(); ++var) {
            nc_type type = NC_NAT;
            int dims[NC_MAX_VAR_DIMS];
            int count = 0;
            ok(nc_inq_var(in, var, nullptr, &type, &count, dims, nullptr), "variables");
            size_t width = 0;
            ok(nc_inq_type(in, type, nullptr, &width), "variables");
            std::vector<size_t> start(static_cast<std::size_t>(count), 0);
            std::vector<size_t> edge(static_cast<std::size_t>(count), 0);
            size_t first = 1, slice = 1;
            for (int d = 0; d < count; ++d) {
                edge[d] = lengths[static_cast<std::size_t>(dims[d])];
                if (d == 0)
                    first = edge[d];
                else
                    slice *= edge[d];
            }
            // A variable with an empty axis has nothing to copy.
            if (first == 0 || slice == 0) continue;
            size_t step = 1;
            // One-axis series are copied in blocks of up to BLOCK (1 048 576) entries, so 2 500
            // 000 entries go as 1 048 576, 1 048 576 and 402 848. Variables with more axes go one
            // first-axis entry at a time, and scalars in one read.
            if (count == 1) step = std::min(BLOCK, first);
            if (count > 0) edge[0] = step;
            // The buffer holds one step's values at width bytes each; for strings a value is a
            // pointer.
            const size_t values = count == 0 ? 1 : slice * step;
            buffer.resize(values * width);
            for (size_t at = 0; at < first && problem.empty(); at += step) {
                if (count > 0) {
                    start[0] = at;
                    edge[0] = std::min(step, first - at);
                }
                const size_t here = count == 0 ? 1 : slice * edge[0];
                if (!ok(nc_get_vara(in, var, start.data(), edge.data(), buffer.data()), "read"))
                    break;
                ok(nc_put_vara(out, var, start.data(), edge.data(), buffer.data()), "write");
                // nc_get_vara allocates each string it reads; they are freed once the copy holds
                // them.
                if (type == NC_STRING)
                    nc_free_string(here, reinterpret_cast<char**>(buffer.data()));
            }
        }
    }
    // Both files are closed before the copy is synced and renamed, whether the copy worked or not;
    // a failed close of the input is not recorded.
    if (out >= 0) ok(nc_close(out), "close");
    if (in >= 0) nc_close(in);
    // The new file reaches the disk before it replaces the dataset.
    if (problem.empty()) {
        // The copy is reopened read-only only to be synced; a failure to open or sync it stops the
        // rename.
        const int file = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0 || ::fsync(file) != 0) problem = std::string("sync: ") + std::strerror(errno);
        if (file >= 0) ::close(file);
    }
    // rename puts the copy, which sits next to the dataset, in its place in one step.
    if (problem.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
        problem = std::string("rename: ") + std::strerror(errno);
    // On any problem the copy is removed and the failure message is replaced by one saying that
    // the dataset keeps its values as written.
    if (!problem.empty()) {
        std::remove(temporary.c_str());
        failureText = path + " could not be rewritten in order (" + problem +
                      "); it holds every value as written";
    }
    spentSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The dataset's size on disk in bytes, or 0 when it cannot be read, e.g. when the file does not
// exist.
std::uint64_t NetcdfHistory::fileBytes() const {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(bytes);
}
