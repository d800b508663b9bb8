// The NetCDF form of the history: the same numbers as the text tables (at
// the precision the text writes), the files each form leaves, and a run
// killed between write-outs.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "driver/Processor3D.h"
#include "history/AlleleTable.h"
#include "history/TextFormat.h"

namespace fs = std::filesystem;

namespace {

/// Read access to a dataset, failing the test on any library error.
class Dataset {
public:
    // If the open fails, the test records a failure and ncid stays -1. Then the destructor skips
    // nc_close and open() reports false.
    explicit Dataset(const fs::path& file) {
        const int status = nc_open(file.c_str(), NC_NOWRITE, &ncid);
        EXPECT_EQ(status, NC_NOERR) << file << ": " << nc_strerror(status);
        if (status != NC_NOERR) ncid = -1;
    }
    ~Dataset() {
        if (ncid >= 0) nc_close(ncid);
    }
    bool open() const { return ncid >= 0; }
    // Returns 0 when the dimension does not exist, so a missing axis looks like an empty one.
    std::size_t dim(const char* name) const {
        int id = -1;
        size_t length = 0;
        if (nc_inq_dimid(ncid, name, &id) != NC_NOERR) return 0;
        nc_inq_dimlen(ncid, id, &length);
        return length;
    }
    // The vector is sized from the variable's full shape. A zero-length dimension gives an empty
    // vector, and the read is skipped.
    std::vector<double> doubles(const char* name) const {
        std::vector<double> values(size(name));
        if (!values.empty()) {
            EXPECT_EQ(nc_get_var_double(ncid, var(name), values.data()), NC_NOERR);
        }
        return values;
    }
    std::vector<long long> ints(const char* name) const {
        std::vector<long long> values(size(name));
        if (!values.empty()) {
            EXPECT_EQ(nc_get_var_longlong(ncid, var(name), values.data()), NC_NOERR);
        }
        return values;
    }
    // The library allocates each string it returns. They are copied into std::string (a null
    // becomes "") and then released with nc_free_string.
    std::vector<std::string> strings(const char* name) const {
        std::vector<char*> raw(size(name));
        std::vector<std::string> values;
        if (raw.empty()) return values;
        EXPECT_EQ(nc_get_var_string(ncid, var(name), raw.data()), NC_NOERR);
        for (char* text : raw) values.emplace_back(text == nullptr ? "" : text);
        nc_free_string(raw.size(), raw.data());
        return values;
    }
    // Reads a global text attribute and returns "" if it is absent. The length comes from
    // nc_inq_attlen, so no terminator is appended.
    std::string attribute(const char* name) const {
        size_t length = 0;
        if (nc_inq_attlen(ncid, NC_GLOBAL, name, &length) != NC_NOERR) return {};
        std::string text(length, '\0');
        nc_get_att_text(ncid, NC_GLOBAL, name, text.data());
        return text;
    }

private:
    // A missing variable is recorded as a test failure and -1 is returned. The calls that follow
    // then fail against that id.
    int var(const char* name) const {
        int id = -1;
        EXPECT_EQ(nc_inq_varid(ncid, name, &id), NC_NOERR) << name;
        return id;
    }
    // Multiplies the lengths of all the variable's dimensions, so a scalar gives 1. For example,
    // time 5, x 3, y 1, z 1 and population 1 give 15.
    std::size_t size(const char* name) const {
        int id = var(name), dims = 0;
        int ids[NC_MAX_VAR_DIMS];
        nc_inq_varndims(ncid, id, &dims);
        nc_inq_vardimid(ncid, id, ids);
        std::size_t total = 1;
        for (int d = 0; d < dims; ++d) {
            size_t length = 0;
            nc_inq_dimlen(ncid, ids[d], &length);
            total *= length;
        }
        return total;
    }
    int ncid = -1;
};

// Splits each line on tabs. A trailing tab yields one empty last field, which is dropped: "a\tb\t"
// becomes {"a","b"}. An empty line becomes an empty row.
std::vector<std::vector<std::string>> table(const fs::path& file) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(testsupport::readFile(file));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find('\t', start);
            if (end == std::string::npos) end = line.size();
            fields.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        if (!fields.empty() && fields.back().empty()) fields.pop_back();
        rows.push_back(fields);
    }
    return rows;
}

// Formats with the same routine the text writer uses, so values are compared as the exact strings
// written.
std::string text(double value, int precision = TextFormat::DEFAULT_PRECISION) {
    std::string out;
    TextFormat::appendDouble(out, value, precision);
    return out;
}

// Turns 0-based indices into the 1-based file prefix: (1,0,0) becomes "2.1.1".
std::string cellName(std::size_t i, std::size_t j, std::size_t k) {
    return std::to_string(i + 1) + "." + std::to_string(j + 1) + "." + std::to_string(k + 1);
}

/// A value of a gridded variable of shape (time, x, y, z, last).
struct Grid {
    std::vector<double> values;
    std::size_t nx, ny, nz, last;
    // Uses C order with the last axis fastest. For nx=3, ny=nz=1 and last=2, the value at (t=1,
    // i=2, j=0, k=0, c=1) is at ((1*3+2)*1+0)*1+0)*2+1 = 11.
    double at(std::size_t t, std::size_t i, std::size_t j, std::size_t k, std::size_t c) const {
        return values[(((t * nx + i) * ny + j) * nz + k) * last + c];
    }
};

/// Compares a text table of one value per column (population sizes) with
/// rows of the dataset; a population registered after a row has no value
/// there and the text writes 0.
void expectSizeRows(const std::vector<std::vector<std::string>>& rows, std::size_t timeRows,
                    std::size_t populations,
                    const std::function<double(std::size_t, std::size_t)>& value,
                    const std::string& where) {
    ASSERT_EQ(rows.size(), timeRows) << where;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        // A row may have fewer columns than there are populations, but never more.
        ASSERT_LE(rows[t].size(), populations) << where << " row " << t;
        for (std::size_t c = 0; c < populations; ++c) {
            const double v = value(t, c);
            // Columns past the row's end belong to populations not yet registered and are expected
            // as "0". A NaN in the dataset means the same thing.
            const std::string expected = c < rows[t].size() ? rows[t][c] : "0";
            EXPECT_EQ(text(std::isnan(v) ? 0.0 : v), expected)
                << where << " row " << t << " column " << c;
        }
    }
}

/// One gene's alleles in one row: where they start on their allele axis,
/// how many, and the organisms of the population(s) holding the gene.
struct Pick {
    // The generation that the row shows.
    long long time = 0;
    // Index of the gene's first allele in the allele arrays of the dataset.
    long long start = 0;
    long long count = 0;
    // Number of organisms in the population(s) holding the gene; it divides the amounts into
    // shares.
    double size = 0.0;
};

/// Model 2 spectra rows: "generation\tshare\t..." per pick.
void expectSpectra(const std::vector<Pick>& picks, const std::vector<double>& amounts,
                   const fs::path& file) {
    ASSERT_TRUE(fs::exists(file)) << file;
    const auto rows = table(file);
    ASSERT_EQ(rows.size(), picks.size()) << file;
    for (std::size_t n = 0; n < picks.size(); ++n) {
        const Pick& pick = picks[n];
        // The first column is the generation, followed by one column per allele.
        ASSERT_EQ(rows[n].size(), static_cast<std::size_t>(pick.count) + 1) << file << " row " << n;
        EXPECT_EQ(rows[n][0], std::to_string(pick.time)) << file;
        for (long long a = 0; a < pick.count; ++a)
            EXPECT_EQ(rows[n][a + 1], text(static_cast<float>(amounts[pick.start + a])))
                << file << " row " << n;
    }
}

/// Model 1 allele tables: the header's columns, then per row the share of
/// the first allele matching each column (four digits), else 0.
void expectAlleleTable(const std::vector<Pick>& picks, const std::vector<double>& values,
                       const std::vector<double>& amounts, const fs::path& file) {
    ASSERT_TRUE(fs::exists(file)) << file;
    const auto rows = table(file);
    ASSERT_EQ(rows.size(), picks.size() + 1) << file;
    std::vector<float> columns;
    // The header's first column is a label; the rest are allele values, parsed back to float for
    // matching.
    for (std::size_t c = 1; c < rows[0].size(); ++c) columns.push_back(std::stof(rows[0][c]));
    for (std::size_t n = 0; n < picks.size(); ++n) {
        const Pick& pick = picks[n];
        const auto& row = rows[n + 1];
        ASSERT_EQ(row.size(), columns.size() + 1) << file;
        EXPECT_EQ(row[0], std::to_string(pick.time)) << file;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::string expected = "0";
            // Only the first allele that sameAllele matches to the column counts; if none matches,
            // the cell stays "0".
            for (long long a = 0; a < pick.count; ++a) {
                const long long at = pick.start + a;
                if (AlleleTable::sameAllele(static_cast<float>(values[at]), columns[c])) {
                    // The share is organisms divided by population size, at four digits: 250 of
                    // 1000 gives text(0.25, 4). A size of 0 gives 0 instead of a division.
                    expected = text(pick.size == 0.0 ? 0.0 : amounts[at] / pick.size, 4);
                    break;
                }
            }
            EXPECT_EQ(row[c + 1], expected) << file << " row " << n << " column " << c;
        }
    }
}

/// Model 1: the snapshot files of every write-out against the subpopulation
/// records of the row they show. A snapshot is named by the population's
/// number within its cell, which equals its registry index when every
/// population was registered from the start (no population made during the
/// run): only then are they compared.
void expectSnapshots(const Dataset& data, const std::vector<long long>& generations,
                     const std::vector<double>& totals, std::size_t nx, std::size_t ny,
                     std::size_t nz, std::size_t populations) {
    // The first `populations` totals are row 0. A NaN there means some population did not exist
    // from the start, so file numbers may not match registry indices and nothing is compared.
    if (std::any_of(totals.begin(), totals.begin() + populations,
                    [](double v) { return std::isnan(v); }))
        return;
    const auto counts = data.ints("subpopulation_count");
    const auto starts = data.ints("subpopulation_start");
    const auto valueStarts = data.ints("subpopulation_value_start");
    const auto sizes = data.doubles("subpopulation_size");
    const auto valueCounts = data.ints("subpopulation_value_count");
    const auto values = data.doubles("subpopulation_value");
    // There is one count per (row, cell, population), in that nesting order.
    ASSERT_EQ(counts.size(), generations.size() * nx * ny * nz * populations);
    std::size_t compared = 0;
    for (const auto& entry : fs::directory_iterator("statistics/monomorph_population")) {
        const std::string name = entry.path().filename().string();
        unsigned i = 0, j = 0, k = 0, n = 0;
        long long shown = 0;
        // The file name gives the cell's 1-based indices, the population's number within the cell,
        // and the generation shown.
        ASSERT_EQ(std::sscanf(name.c_str(), "%u.%u.%u.monomorphPop%u_on_%lld_generation.txt", &i,
                              &j, &k, &n, &shown),
                  5)
            << name;
        const auto row = std::find(generations.begin(), generations.end(), shown);
        const std::string snapshot = testsupport::readFile(entry.path());
        // Snapshots of a generation the dataset has no row for, and snapshots of a dead
        // population, are skipped.
        if (row == generations.end() || snapshot.rfind("Population is dead", 0) == 0) continue;
        const std::size_t t = static_cast<std::size_t>(row - generations.begin());
        // The row's records up to this cell and population, in C order.
        const std::size_t at = (((t * nx + i - 1) * ny + j - 1) * nz + k - 1) * populations + n - 1;
        // starts[t] and valueStarts[t] point at the row's first record and first value. Walking
        // the row's earlier slots skips their records and sums those records' value counts. A
        // negative count is treated as no records.
        long long record = starts[t], value = valueStarts[t];
        for (std::size_t before = t * nx * ny * nz * populations; before < at; ++before)
            for (long long r = 0; r < std::max(counts[before], 0LL); ++r)
                value += valueCounts[record++];

        std::vector<std::string> lines;
        std::istringstream in(snapshot);
        // Reading stops at the first empty line, which leaves out the closing PopulationSize line.
        // Two header lines remain, plus one line per record.
        for (std::string line; std::getline(in, line) && !line.empty();) lines.push_back(line);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(counts[at]) + 2) << name;
        for (std::size_t l = 2; l < lines.size(); ++l, ++record) {
            // The first record's values have six digits, every later number seven.
            const int precision = l == 2 ? 6 : 7;
            // Only the part before the first tab holds gene values. The 13-character "No such
            // genes" placeholders are removed, so the remaining whitespace-separated fields are
            // exactly the record's values.
            std::string genes = lines[l].substr(0, lines[l].find('\t'));
            for (std::size_t none; (none = genes.find("No such genes")) != std::string::npos;)
                genes.erase(none, 13);
            std::istringstream fields(genes);
            std::vector<std::string> shownValues;
            for (std::string field; fields >> field;) shownValues.push_back(field);
            ASSERT_EQ(shownValues.size(), static_cast<std::size_t>(valueCounts[record])) << name;
            for (std::size_t v = 0; v < shownValues.size(); ++v)
                EXPECT_EQ(shownValues[v], text(static_cast<float>(values[value++]), precision))
                    << name << " record " << l - 2;
            // After the tab come the share and then the record's size. The size is always written
            // with seven digits.
            std::istringstream tail(lines[l].substr(lines[l].find('\t') + 1));
            std::string share, size;
            tail >> share >> size;
            EXPECT_EQ(size, text(sizes[record], 7)) << name << " record " << l - 2;
        }
        ++compared;
    }
    // Fails if no snapshot was comparable, so an empty folder or a skip on every file cannot pass
    // quietly.
    EXPECT_GT(compared, 0u);
}

/// Checks every value of history.nc in the current folder against the text
/// tables beside it. (The model-1 allele tables per cell are named by the
/// population's number within its cell, which the dataset does not keep;
/// their lattice-wide sums and the subpopulation records are checked.)
void expectSameAsText(int model) {
    Dataset data("history.nc");
    ASSERT_TRUE(data.open());
    const std::size_t timeRows = data.dim("time"), nx = data.dim("x"), ny = data.dim("y"),
                      nz = data.dim("z"), populations = data.dim("population"),
                      substrates = data.dim("substrate");
    ASSERT_GT(timeRows, 0u);
    // time_rows holds the number of rows written, and a complete run has written them all.
    EXPECT_EQ(data.ints("time_rows").at(0), static_cast<long long>(timeRows));
    EXPECT_EQ(data.attribute("model"), std::to_string(model));
    // 40 is the length of a SHA-1 digest in hexadecimal.
    EXPECT_EQ(data.attribute("script_sha1").size(), 40u);

    // Generations: the text's lattice-wide tables number their rows.
    const auto generations = data.ints("time");
    // The first population's biography has a header line and then one line per row, each starting
    // with its generation.
    const auto biography =
        table("statistics/biography/" + data.strings("population").at(0) + ".txt");
    ASSERT_EQ(biography.size(), timeRows + 1);
    for (std::size_t t = 0; t < timeRows; ++t)
        EXPECT_EQ(biography[t + 1][0], std::to_string(generations[t]));

    const Grid sizes{data.doubles("population_size"), nx, ny, nz, populations};
    const auto totals = data.doubles("total_size");
    expectSizeRows(
        table("popSize.txt"), timeRows, populations,
        [&](std::size_t t, std::size_t c) { return totals[t * populations + c]; }, "popSize.txt");
    for (std::size_t i = 0; i < nx; ++i)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t k = 0; k < nz; ++k)
                expectSizeRows(
                    table("statistics/" + cellName(i, j, k) + "_popSize.txt"), timeRows,
                    populations,
                    [&](std::size_t t, std::size_t c) { return sizes.at(t, i, j, k, c); },
                    cellName(i, j, k) + "_popSize.txt");

    // Concentrations: "NS\t" nonspecific values "SS\t" specific values.
    const auto kinds = data.strings("substrate_kind");
    // Builds "NS", then the values, with "SS" before the first specific substrate of each run of
    // specific ones. With no specific substrate, "SS" closes the row. For example, {nonspecific,
    // specific, specific} gives NS v0 SS v1 v2, and {nonspecific} gives NS v0 SS.
    auto expectSubstrateRow = [&](const std::vector<std::string>& row,
                                  const std::function<double(std::size_t)>& value,
                                  const std::string& where) {
        std::vector<std::string> expected{"NS"};
        for (std::size_t s = 0; s < substrates; ++s) {
            if (kinds[s] == "specific" && (s == 0 || kinds[s - 1] != "specific"))
                expected.push_back("SS");
            // The value is narrowed to float before formatting, like the text tables.
            expected.push_back(text(static_cast<float>(value(s))));
        }
        if (std::find(kinds.begin(), kinds.end(), "specific") == kinds.end())
            expected.push_back("SS");
        EXPECT_EQ(row, expected) << where;
    };
    const auto means = data.doubles("mean_concentration");
    const auto dump = table("dump.substr.txt");
    ASSERT_EQ(dump.size(), timeRows);
    for (std::size_t t = 0; t < timeRows; ++t)
        expectSubstrateRow(
            dump[t], [&](std::size_t s) { return means[t * substrates + s]; },
            "dump.substr.txt row " + std::to_string(t));
    const Grid concentrations{data.doubles("concentration"), nx, ny, nz, substrates};
    for (std::size_t i = 0; i < nx; ++i)
        for (std::size_t j = 0; j < ny; ++j)
            for (std::size_t k = 0; k < nz; ++k) {
                const auto rows = table("statistics/" + cellName(i, j, k) + "_dump.substr.txt");
                ASSERT_EQ(rows.size(), timeRows);
                for (std::size_t t = 0; t < timeRows; ++t)
                    expectSubstrateRow(
                        rows[t], [&](std::size_t s) { return concentrations.at(t, i, j, k, s); },
                        cellName(i, j, k) + " row " + std::to_string(t));
            }

    std::string events;
    const auto eventGenerations = data.ints("event_generation");
    const auto eventTexts = data.strings("event_text");
    // Rebuilds the event lines of the whole run in the same "Iter g:\t" form that events.txt uses.
    for (std::size_t e = 0; e < eventTexts.size(); ++e)
        events += "Iter " + std::to_string(eventGenerations[e]) + ":\t" + eventTexts[e] + "\n";
    // events.txt is rewritten at every write-out and holds that period's
    // events; the dataset keeps every event of the run.
    const std::string lastPeriod = testsupport::readFile("events.txt");
    ASSERT_GE(events.size(), lastPeriod.size());
    // The last period's events must end the run's full list.
    EXPECT_EQ(events.substr(events.size() - lastPeriod.size()), lastPeriod);

    // Alleles, lattice-wide and per cell, grouped by the file that holds them.
    const auto genePopulation = data.ints("gene_population");
    const auto geneLabel = data.strings("gene_label");
    const std::size_t geneCount = geneLabel.size();
    ASSERT_GT(geneCount, 0u);
    // The population index becomes 1-based: a gene of population 0 labelled "N0" gives
    // "Pop1_N0.txt".
    auto suffix = [&](std::size_t gene) {
        return "Pop" + std::to_string(genePopulation[gene] + 1) + "_" + geneLabel[gene] + ".txt";
    };
    // Model 2 stores allele shares, and model 1 stores organism counts per allele.
    const std::string amountName = model == 2 ? "allele_share" : "allele_organisms";
    {
        const auto time = data.ints("global_record_time");
        const auto gene = data.ints("global_record_gene");
        const auto start = data.ints("global_record_start");
        const auto count = data.ints("global_record_count");
        const auto size = data.doubles("global_record_size");
        const auto values = data.doubles("global_allele_value");
        const auto amounts = data.doubles(("global_" + amountName).c_str());
        ASSERT_GT(time.size(), 0u);
        std::map<std::string, std::vector<Pick>> byFile;
        // Each global record goes to the file of its gene. Model 2 uses spectra files and model 1
        // uses concentration tables, and records keep their dataset order within a file.
        for (std::size_t r = 0; r < time.size(); ++r)
            byFile[(model == 2 ? "statistics/global_spectra/"
                               : "statistics/global_monomorph_concentration/"
                                 "monomorphConcentration") +
                   suffix(gene[r])]
                .push_back({time[r], start[r], count[r], size[r]});
        for (const auto& [file, picks] : byFile) {
            if (model == 2)
                expectSpectra(picks, amounts, file);
            else
                expectAlleleTable(picks, values, amounts, file);
        }
    }
    // Per cell: the counts in the order (row, x, y, z, gene), each row's
    // alleles from allele_start on.
    const auto counts = data.ints("allele_count");
    const auto rowStarts = data.ints("allele_start");
    const auto amounts = data.doubles(amountName.c_str());
    // There is one count per (row, cell, gene).
    ASSERT_EQ(counts.size(), timeRows * nx * ny * nz * geneCount);
    std::map<std::string, std::vector<Pick>> byFile;
    std::size_t at = 0;
    long long alleles = 0;
    for (std::size_t t = 0; t < timeRows; ++t) {
        // Alleles are stored contiguously, row after row, so each row's allele_start must equal
        // the alleles counted in all earlier rows.
        EXPECT_EQ(rowStarts[t], alleles) << "row " << t;
        for (std::size_t i = 0; i < nx; ++i)
            for (std::size_t j = 0; j < ny; ++j)
                for (std::size_t k = 0; k < nz; ++k)
                    for (std::size_t g = 0; g < geneCount; ++g, ++at) {
                        // A negative count marks a gene that has no line in that cell and row. It
                        // uses no alleles.
                        if (counts[at] < 0) continue;
                        byFile["statistics/spectra/" + cellName(i, j, k) + "_" + suffix(g)]
                            .push_back({generations[t], alleles, counts[at],
                                        sizes.at(t, i, j, k, genePopulation[g])});
                        alleles += counts[at];
                    }
    }
    // Every stored allele must be used exactly once by the counts.
    EXPECT_EQ(static_cast<std::size_t>(alleles), amounts.size());
    if (model == 1) expectSnapshots(data, generations, totals, nx, ny, nz, populations);
    if (model == 2) {
        std::size_t files = 0;
        // Counting the spectra folder makes sure the run wrote no per-cell file that the dataset
        // does not account for.
        for (const auto& entry : fs::directory_iterator("statistics/spectra")) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(byFile.size(), files);
        for (const auto& [file, picks] : byFile) expectSpectra(picks, amounts, file);
    }
}

struct Case {
    std::string example;
    int model;
};

// Each .txt under examples is paired with both models. The pairs are sorted because directory
// order is unspecified, and sorting keeps the parameter list stable.
std::vector<Case> exampleCases() {
    std::vector<Case> found;
    for (const auto& entry : fs::directory_iterator(fs::path(MICROEVO_SOURCE_DIR) / "examples"))
        if (entry.path().extension() == ".txt")
            for (int model : {1, 2}) found.push_back({entry.path().filename().string(), model});
    std::sort(found.begin(), found.end(), [](const Case& a, const Case& b) {
        return std::tie(a.example, a.model) < std::tie(b.example, b.model);
    });
    return found;
}

}  // namespace

class NetcdfHistoryExamples : public ::testing::TestWithParam<Case> {};

TEST_P(NetcdfHistoryExamples, HoldsTheTextTablesValues) {
    const Case& example = GetParam();
    testsupport::ScopedWorkDir dir;
    fs::copy(fs::path(MICROEVO_SOURCE_DIR) / "examples" / example.example, dir.path());
    // A fixed seed and both output forms let the same run be compared with itself.
    auto run = testsupport::runMicroevo(dir.path(), "--no-progress --seed 7 --output text,netcdf " +
                                                        example.example + " " +
                                                        std::to_string(example.model));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectSameAsText(example.model);
}

// Test names become the file's stem plus the model, with every non-alphanumeric character replaced
// by '_', as parameter names must be identifiers.
INSTANTIATE_TEST_SUITE_P(Examples, NetcdfHistoryExamples, ::testing::ValuesIn(exampleCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = fs::path(info.param.example).stem().string() +
                                                "_model" + std::to_string(info.param.model);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

namespace {

// A one-substrate, one-population script on a 1D lattice. The %CELLS% and %GENERATIONS%
// placeholders are filled in by smallRun.
const char* const SMALL_RUN =
    "declare\n"
    "DIMENSION = 1D: %CELLS%\n"
    "VOLUME = 0.1\n"
    "FLOW = 0.05\n"
    "SUBSTRATES\n"
    "NSUB\n"
    "SUB_NAME = glucose\n"
    "CONCENTRATION = 1.0\n"
    "END NSUB\n"
    "end substrates\n"
    "POPULATION = 1\n"
    "SIZE = 1e9\n"
    "INCREASER = LIEBIG_PENALTY\n"
    "K_DEATH = 1e-11\n"
    "CCONS_NSP = 5e7\n"
    "GENE_N = 1; allele_values = 1.0, 2.0; allele_concentrations = 0.9, 0.1\n"
    "end pop\n"
    "end declare\n"
    "ITERATE = %GENERATIONS%\n";

std::string smallRun(int cells, int generations) {
    std::string script = SMALL_RUN;
    // 7 and 13 are the lengths of "%CELLS%" and "%GENERATIONS%". Each placeholder occurs once, so
    // only the first match is replaced.
    script.replace(script.find("%CELLS%"), 7, std::to_string(cells));
    script.replace(script.find("%GENERATIONS%"), 13, std::to_string(generations));
    return script;
}

}  // namespace

// With only the NetCDF form, the working folder holds just the dataset, the log, the population
// codes, the run information and the script. Without --seed, the seed attribute reads "clock".
TEST(NetcdfHistory, OnlyTheDatasetAndTheSmallFilesWithoutTheTextForm) {
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile(dir.path() / "run.txt", smallRun(3, 5));
    auto run = testsupport::runMicroevo(dir.path(), "--no-progress --output netcdf run.txt 2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"history.nc", "log.txt", "popCodes.txt",
                                               "run-info.json", "run.txt"}));
    Dataset data("history.nc");
    EXPECT_EQ(data.dim("time"), 5u);
    EXPECT_EQ(data.dim("x"), 3u);
    EXPECT_EQ(data.ints("time"), (std::vector<long long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(data.attribute("seed"), "clock");
}

namespace {

/// A python3 on PATH that can import xarray, or "" when none can.
std::string pythonWithXarray() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    // Walks PATH in order, treating an empty entry as the current folder. The first executable
    // python3 whose import of xarray exits with 0 is returned.
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path python = fs::path(folder.empty() ? "." : folder) / "python3";
        if (access(python.c_str(), X_OK) != 0) continue;
        // The path is single-quoted for the shell, and the probe's error output is discarded.
        std::string probe = "'";
        probe += python.string();
        probe += "' -c 'import xarray' 2>/dev/null";
        if (std::system(probe.c_str()) == 0) return python.string();
    }
    return "";
}

}  // namespace

// What a user does first: xarray opens the dataset, with its coordinates, a
// population's sizes as the text table has them, and the provenance; bytes of
// the command line that are not UTF-8 are kept escaped, so the attribute is
// text that every reader decodes.
TEST(NetcdfHistory, XarrayOpensTheDatasetWithItsProvenance) {
    const std::string python = pythonWithXarray();
    if (python.empty())
        GTEST_SKIP() << "no python3 on PATH can import xarray (Debian package python3-xarray)";
    testsupport::ScopedWorkDir dir;
    // The script's name contains the byte 0xff, which is not valid UTF-8. The attributes must hold
    // it escaped as "\xff" text.
    const std::string script = "run-\xff.txt";
    testsupport::writeFile(dir.path() / script, smallRun(3, 4));
    auto run = testsupport::runMicroevo(dir.path(),
                                        "--no-progress --output text,netcdf '" + script + "' 2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    testsupport::writeFile(dir.path() / "read.py",
                           "import xarray\n"
                           "ds = xarray.open_dataset('history.nc')\n"
                           "print(' '.join(str(int(t)) for t in ds['time'].values))\n"
                           "print(ds.sizes['x'], ds.sizes['population'])\n"
                           "print(' '.join('%g' % v for v in "
                           "ds['population_size'].isel(x=1, y=0, z=0, population=0).values))\n"
                           "print(ds.attrs['script'])\n"
                           "print(ds.attrs['command_line'].split(' ', 1)[1])\n");
    // The script's error output goes to read.err, which is shown if the script fails.
    const std::string command = "'" + python + "' read.py > read.out 2> read.err";
    ASSERT_EQ(std::system(command.c_str()), 0) << testsupport::readFile("read.err");
    std::istringstream out(testsupport::readFile("read.out"));
    std::string times, dims, sizes, scriptAttribute, commandLine;
    std::getline(out, times);
    std::getline(out, dims);
    std::getline(out, sizes);
    std::getline(out, scriptAttribute);
    std::getline(out, commandLine);
    EXPECT_EQ(times, "1 2 3 4");
    // Three cells along x and one population.
    EXPECT_EQ(dims, "3 1");
    // The second cell's size table: one row per generation, one column per
    // population.
    std::string expected;
    // The file 2.1.1 is the cell at x index 1, the same cell that isel(x=1) picks.
    std::istringstream table(testsupport::readFile(fs::path("statistics") / "2.1.1_popSize.txt"));
    for (std::string size; table >> size;) {
        if (!expected.empty()) expected += ' ';
        expected += size;
    }
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(scriptAttribute, "run-\\xff.txt");
    // The progress option changes nothing the run writes and is left out.
    EXPECT_EQ(commandLine, "--output text,netcdf run-\\xff.txt 2");
}

TEST(NetcdfHistory, AFileThatCannotBeMadeFailsTheRun) {
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile(dir.path() / "run.txt", smallRun(2, 3));
    // A directory in place of history.nc makes the dataset impossible to create. The run must exit
    // with 1 and leave the directory as it was.
    fs::create_directory(dir.path() / "history.nc");
    auto run = testsupport::runMicroevo(dir.path(), "--no-progress --output netcdf run.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Error! history.nc could not be written (create: "), std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_directory(dir.path() / "history.nc"));
}

TEST(NetcdfHistory, RefusesAnUnknownForm) {
    testsupport::ScopedWorkDir dir;
    // An unknown output form is refused with exit code 2 before any dataset is made.
    auto run = testsupport::runMicroevo(dir.path(), "--output hdf5 run.txt");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("hdf5"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "history.nc"));
}

TEST(NetcdfHistory, ManyTextFilesAreAnnouncedOnce) {
    testsupport::ScopedWorkDir dir;
    testsupport::SettingsGuard settings;
    // Processor3D is a shared singleton, so it is reset before and after this test to keep other
    // tests' state apart.
    Processor3D::resetInstanceForTests();
    Processor3D& processor = *Processor3D::getInstance();
    // 4 cells: 3 lattice-wide files, 2 per cell and, in model 1, one
    // snapshot and one table per gene of each population.
    processor.manyTextFiles = 10;
    std::stringstream console;
    // Standard error is redirected into `console` while the script is processed, and the old
    // buffer is restored right after.
    std::streambuf* old = std::cerr.rdbuf(console.rdbuf());
    std::istringstream in(smallRun(4, 1));
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2) processor.lines.push_back(line);
    processor.processScript();
    std::cerr.rdbuf(old);
    const std::string said = console.str();
    const std::string warning = "will create at least 19 files; --output netcdf";
    ASSERT_NE(said.find(warning), std::string::npos) << said;
    // If the first and last positions of the warning are the same, it appeared exactly once.
    EXPECT_EQ(said.find(warning), said.rfind(warning));
    Processor3D::resetInstanceForTests();
}

TEST(NetcdfHistory, AKilledRunLeavesEveryRowUpToItsLastWriteOut) {
    testsupport::ScopedWorkDir dir;
    // 1000 cells: a write-out every 100 generations, each period long
    // beside its sync; the run would take long.
    testsupport::writeFile(dir.path() / "run.txt", smallRun(1000, 1000000));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The child sends its standard output into the pipe, runs in the work folder, and exits with
    // 127 if chdir or exec fails.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execl(MICROEVO_EXE, MICROEVO_EXE, "--no-progress", "--seed", "3", "--output", "netcdf",
              "run.txt", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its copy of the write end, so fgets sees end of file once the child's
    // output ends.
    close(out[1]);
    // The notice of a write-out comes after the dataset is synced: kill the
    // run after the third, while it writes the rows of the next period.
    FILE* lines = fdopen(out[0], "r");
    int notices = 0;
    char buffer[512];
    // Reading stops at the third notice, or earlier if the output ends; the ASSERT on `notices`
    // after the kill tells these cases apart.
    while (notices < 3 && std::fgets(buffer, sizeof buffer, lines) != nullptr)
        if (std::string(buffer).find("swapping history to disk") != std::string::npos) ++notices;
    // SIGKILL cannot be caught, so the run gets no chance to close or flush the dataset.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::fclose(lines);
    ASSERT_EQ(notices, 3);
    // The run must have ended by the signal, not by finishing on its own.
    ASSERT_TRUE(WIFSIGNALED(status));

    Dataset data(dir.path() / "history.nc");
    ASSERT_TRUE(data.open());
    // Write-outs at generation counters 1, 101 and 201: rows 1 .. 200.
    const long long synced = data.ints("time_rows").at(0);
    EXPECT_GE(synced, 200);
    // The time axis may already have grown past the synced rows.
    ASSERT_GE(data.dim("time"), static_cast<std::size_t>(synced));
    const auto generations = data.ints("time");
    for (long long t = 0; t < synced; ++t) ASSERT_EQ(generations[t], t + 1);
    const auto sizes = data.doubles("population_size");
    // The lattice is 1D, so a row holds 1000 cells times the number of populations. Any NaN within
    // the synced rows would mean a value was lost.
    const std::size_t perRow = 1000 * data.dim("population");
    for (std::size_t v = 0; v < static_cast<std::size_t>(synced) * perRow; ++v)
        ASSERT_FALSE(std::isnan(sizes[v])) << "value " << v;
}
