// Runs the benchmark workloads (scripts in bench/workloads) and prints one
// table: speed of the generation step against the floor no implementation of
// the model can beat on this machine, speed of the write-outs against a plain
// write of the same bytes, and peak memory against the state a run holds.
//
//   microevo-bench [--repeat N] [--only W1,W3,...] [--workloads DIR] [--keep]
//
// Every run of a workload happens in a child process of its own, in a fresh
// temporary folder, so that peak memory and the program's global state belong
// to that run alone. Figures are medians over the repeats.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "WorkloadScript.h"
#include "driver/HugePages.h"
#include "driver/Processor3D.h"
#include "driver/ScriptReader.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/SubstratesSet.h"
#include "history/History3D.h"
#include "population/Gene.h"
#include "population/GrowthProcessor.h"
#include "population/PolymorphPopulation.h"
#include "population/PopulationGenome.h"
#include "population/SubpopulationRecord.h"
#include "strategies/Increaser.h"
#include "strategies/IncreaserRegistry.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One row of the tables. cells and generations, when set, are handed to variantOf to override the
// script's own lattice size and length; when empty the script's values stand. model is written to
// Settings::POP_MODEL_TYPE in the child.
struct Workload {
    const char* name;
    const char* script;
    int model;
    std::optional<std::array<std::uint64_t, 3>> cells;
    std::optional<std::uint64_t> generations;
    const char* what;
    /// The history forms written (the text tables by default).
    bool text = true;
    // Copied into processor.historyForms together with text, so a row can write the text tables,
    // history.nc, or both.
    bool netcdf = false;
    /// Run only when named in --only: it needs more memory than a
    /// developer's machine may have.
    bool onRequest = false;
};

// Entries are initialised by position: after the description come text, netcdf and onRequest.
// "W3-nc-only" therefore writes history.nc only and runs only when named in --only. Several rows
// reuse W1.txt, differing only in model or in the size and length overrides.
const Workload WORKLOADS[] = {
    {"W1", "W1.txt", 2, {}, {}, "50x50, 3 populations x 4 genes, flow + diffusion, model 2"},
    {"W2", "W1.txt", 1, {}, {}, "W1 in model 1"},
    {"W3", "W3.txt", 2, {}, {}, "20x20x20, dispersal + chemotaxis, model 2"},
    {"W4", "W4.txt", 2, {}, {}, "1 cell, 729 allele combinations per growth"},
    {"W5", "W5.txt", 2, {}, {}, "100x100, written out every 100 generations"},
    {"W6-10", "W1.txt", 2, std::array<std::uint64_t, 3>{10, 10, 1}, 30, "W1 at 10x10"},
    {"W6-50", "W1.txt", 2, std::array<std::uint64_t, 3>{50, 50, 1}, 30, "W1 at 50x50"},
    {"W6-150", "W1.txt", 2, std::array<std::uint64_t, 3>{150, 150, 1}, 30, "W1 at 150x150"},
    {"W1-nc", "W1.txt", 2, {}, {}, "W1 writing both forms: text tables and history.nc", true, true},
    {"W3-nc", "W3.txt", 2, {}, {}, "W3 writing both forms", true, true},
    {"W5-nc", "W5.txt", 2, {}, {}, "W5 writing both forms", true, true},
    {"W3-nc-only", "W3.txt", 2, {}, {}, "W3 writing history.nc only", false, true, true},
    {"W1-nc-only", "W1.txt", 2, {}, {}, "W1 writing history.nc only", false, true, true},
    {"W1-400-nc", "W1.txt", 2, std::array<std::uint64_t, 3>{400, 400, 1}, 3,
     "W1's populations at 400x400, history.nc only", false, true},
    {"W1-1000-nc", "W1.txt", 2, std::array<std::uint64_t, 3>{1000, 1000, 1}, 3,
     "W1's populations at 1000x1000, history.nc only (about 13.5 GB at its peak)", false, true,
     true},
};

/// What one run of a workload measured; sent from the child as raw bytes.
struct Figures {
    // Stays false until runOnce reaches its end; every reader in the parent checks it before
    // trusting the other fields.
    bool ok = false;
    // A fixed array, not a string, so the whole struct holds no pointers and can cross the pipe as
    // raw bytes.
    char error[200] = {};
    std::uint64_t cells = 0;
    std::uint64_t generations = 0;
    // The mean of the populations present at the start and at the end, times the generations run.
    double cellPopulationGenerations = 0;  // populations present, summed over cells and generations
    // The time of all commands minus the text and NetCDF write-out time measured inside them.
    double stepSeconds = 0;                // generation steps (write-outs excluded)
    double swapSeconds = 0;                // every write-out, the final one included
    std::uint64_t swapBytes = 0;
    std::uint64_t swapFiles = 0;
    // Time of one file holding swapBytes bytes, the best of three writes.
    double plainWriteSeconds = 0;  // the same bytes written to one file
    double plainFilesSeconds = 0;  // the same bytes spread over as many files
    // The best of seven passes over stateBytes of floats; it is not divided by generations again
    // when printed.
    double streamFloor = 0;        // seconds per generation
    double growthFloor = 0;        // seconds per generation: growth-function calls
    double exchangeFloor = 0;      // seconds per generation: flow and diffusion
    double evaluationsPerGeneration = 0;
    double stateBytes = 0;         // per-cell state a generation touches
    // Both live figures have the history's reserved room for a period subtracted.
    double liveBytes = 0;          // resident memory added by the declaration and a first step
    double liveHeapBytes = 0;      // the anonymous part of it (the state, not code pages)
    double historyPeriodBytes = 0; // values held for one full write-out period
    // ru_maxrss is the process's high-water mark, so the resident size before the run is
    // subtracted.
    double peakBytes = 0;          // resident memory at its highest, above the start
    double netcdfSeconds = 0;      // writing and syncing history.nc, the final sync included
    std::uint64_t netcdfBytes = 0; // size of history.nc
    double plainNetcdfSeconds = 0; // history.nc's bytes written to one file
};

// The second field of /proc/self/statm is the resident page count, multiplied by the page size. If
// the file cannot be read, resident stays 0 and so does the result.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

/// Resident bytes of the process's anonymous memory (heap, stacks): the
/// state. The program's code and its libraries' pages, which the first step
/// reads in from their files, are not counted.
double anonymousResidentBytes() {
    // Reads the file a word at a time: on "RssAnon:" the next number is taken as kilobytes; any
    // other key has the rest of its line skipped. No such line gives 0.
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        if (key == "RssAnon:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024.0;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// ru_maxrss is given in kilobytes on Linux, hence the factor 1024.
double peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

// Wall-clock seconds by the steady clock, so a change of system time during the work does not
// affect it.
template <typename F>
double secondsOf(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Best of a few timings of `work` (the floors: the least the machine needs).
template <typename F>
double bestOf(int times, F&& work) {
    // Keeps the smallest timing; with times at 0 or below the loop never runs and 1e300 comes
    // back.
    double best = 1e300;
    for (int t = 0; t < times; ++t) best = std::min(best, secondsOf(work));
    return best;
}

/// Per-cell state a generation must read and write: concentrations, and for
/// every population its size, stocks and allele spectra (model 1: its
/// subpopulation records, one value per gene and a size).
double stateBytesOf(Lattice3D& lattice, std::uint64_t nx, std::uint64_t ny, std::uint64_t nz) {
    // Per cell: one float per substrate kind. Per population: a double for its size and one per
    // kind for its stocks, then model 2 adds two floats per allele and model 1 a double plus the
    // value floats of each record. With 3 kinds and one gene of 3 alleles in model 2 that is 12 +
    // 8 + 24 + 24 = 68 bytes.
    double bytes = 0;
    for (std::uint64_t i = 0; i < nx; ++i)
        for (std::uint64_t j = 0; j < ny; ++j)
            for (std::uint64_t k = 0; k < nz; ++k) {
                Environment& cell = lattice.getCell(i, j, k);
                const SubstratesSet& substrates = cell.getSubstrates();
                const double kinds =
                    double(substrates.getNonspecificCount() + substrates.getSpecificCount());
                bytes += kinds * sizeof(float);
                for (std::size_t q = 0; q < cell.populationCount(); ++q) {
                    PolymorphPopulation& population = cell.population(q);
                    bytes += sizeof(double) + kinds * sizeof(double);
                    const PopulationGenome& genome = population.getGenomeConst();
                    if (Settings::POP_MODEL_TYPE == 2) {
                        // The five chromosome positions are mapped to gene types by
                        // typeOfChromosome before counting genes.
                        for (int position = 0; position < 5; ++position) {
                            const unsigned type = PopulationGenome::typeOfChromosome(position);
                            for (unsigned g = 0; g < genome.geneCount(type); ++g)
                                bytes += 2.0 * sizeof(float) * genome.geneAt(type, g).allelesNumber();
                        }
                    } else {
                        for (const SubpopulationRecord& record : population.subpopulationRecords()) {
                            bytes += sizeof(double) + double(record.values.total()) * sizeof(float);
                        }
                    }
                }
            }
    return bytes;
}

// Counts only populations at or above MIN_SIZE; runOnce calls it before and after the commands to
// average the two counts.
std::uint64_t populationsPresent(Lattice3D& lattice, std::uint64_t nx, std::uint64_t ny,
                                 std::uint64_t nz) {
    std::uint64_t present = 0;
    for (std::uint64_t i = 0; i < nx; ++i)
        for (std::uint64_t j = 0; j < ny; ++j)
            for (std::uint64_t k = 0; k < nz; ++k) {
                Environment& cell = lattice.getCell(i, j, k);
                for (std::size_t q = 0; q < cell.populationCount(); ++q)
                    if (cell.population(q).currentSize() >= PolymorphPopulation::MIN_SIZE) ++present;
            }
    return present;
}

/// Allele shares (model 2) or subpopulation records (model 1) a population
/// carries along when organisms move.
std::size_t spectrumEntries(PolymorphPopulation& population) {
    // Any model other than 2 counts records; model 2 sums the allele counts of every gene on the
    // five chromosome positions.
    if (Settings::POP_MODEL_TYPE != 2) return population.subpopulationRecords().size();
    const PopulationGenome& genome = population.getGenomeConst();
    std::size_t entries = 0;
    for (int position = 0; position < 5; ++position) {
        const unsigned type = PopulationGenome::typeOfChromosome(position);
        for (unsigned g = 0; g < genome.geneCount(type); ++g)
            entries += genome.geneAt(type, g).allelesNumber();
    }
    return entries;
}

/// Floor (a): one pass that reads and writes every byte of the state once.
double streamFloor(double stateBytes) {
    // At least one float, so a lattice whose state rounds to zero floats still gets a timing. Each
    // pass reads and writes every element once.
    const std::size_t count = std::max<std::size_t>(1, std::size_t(stateBytes / sizeof(float)));
    std::vector<float> state(count, 1.0f);
    const double seconds = bestOf(7, [&] {
        for (float& value : state) value = value * 0.999f + 1e-7f;
    });
    // The volatile read keeps the compiler from dropping the passes whose result would otherwise
    // go unused.
    volatile float sink = state[count / 2];
    (void)sink;
    return seconds;
}

/// The inputs of one growth-function call, copied out of a live population.
struct GrowthInputs {
    // Not owned: the increaser lives in arithmeticFloor's owned vector, which must outlive the
    // timed calls.
    Increaser* increaser;
    double size;
    double totalSize;
    int ns, ss, prod;
    std::vector<float> values;
    std::vector<int> substrates;
    std::vector<double> nsAvailable;
    std::vector<double> ssAvailable;
    float death, flow;
};

/// Floor (b): the growth-function calls a generation makes, on inputs taken
/// from the run's own populations, plus the flow and diffusion arithmetic of
/// every cell, in tight loops over flat arrays.
struct ArithmeticFloor {
    // Both fields are in seconds for one generation's worth of work; printTable adds them to form
    // the arithmetic floor.
    double growth = 0.0;
    double exchange = 0.0;
};

// Copies the growth inputs of up to 256 live populations, times the measured number of growth
// calls per generation replayed over them in turn, then times a flat-array model of flow and
// diffusion over the whole lattice.
ArithmeticFloor arithmeticFloor(Lattice3D& lattice, std::uint64_t nx, std::uint64_t ny,
                                std::uint64_t nz, int dimensions,
                                double evaluationsPerGeneration) {
    std::vector<std::unique_ptr<Increaser>> owned;
    std::vector<GrowthInputs> inputs;
    std::size_t substrateKinds = 0;
    // The cap is tested only between cells and populations' cells, so the cell that reaches 256
    // still contributes all of its populations.
    for (std::uint64_t i = 0; i < nx && inputs.size() < 256; ++i)
        for (std::uint64_t j = 0; j < ny && inputs.size() < 256; ++j)
            for (std::uint64_t k = 0; k < nz && inputs.size() < 256; ++k) {
                Environment& cell = lattice.getCell(i, j, k);
                // Overwritten at every cell scanned; the value from the last one feeds the
                // exchange width below.
                substrateKinds = std::size_t(cell.getSubstrates().getNonspecificCount()) +
                                 std::size_t(cell.getSubstrates().getSpecificCount());
                for (std::size_t q = 0; q < cell.populationCount(); ++q) {
                    PolymorphPopulation& population = cell.population(q);
                    if (population.currentSize() < PolymorphPopulation::MIN_SIZE) continue;
                    // A population without an increaser name is timed with "SYMBIOTIC".
                    std::unique_ptr<Increaser> increaser =
                        IncreaserRegistry::createIncreaser(population.getIncreaserName().empty()
                                                               ? "SYMBIOTIC"
                                                               : population.getIncreaserName());
                    // A name the registry cannot build is skipped rather than failing the run.
                    if (!increaser) continue;
                    const PopulationGenome& genome = population.getGenomeConst();
                    // The call is made at half the population's current size, with the full size
                    // as the total; ns, ss and prod are the gene counts of types 0, 1 and 2.
                    GrowthInputs in{increaser.get(), population.currentSize() * 0.5,
                                    population.currentSize(), int(genome.geneCount(0)),
                                    int(genome.geneCount(1)), int(genome.geneCount(2)), {}, {}, {},
                                    {}, population.getDeathRate(), population.getFlowRate()};
                    // One value per gene of types 0 and 1: its first allele, or 0 for a gene with
                    // no alleles.
                    for (unsigned type = 0; type < 2; ++type)
                        for (unsigned g = 0; g < genome.geneCount(type); ++g) {
                            const auto& values = genome.geneAt(type, g).alleleValues();
                            in.values.push_back(values.empty() ? 0.0f : values[0]);
                        }
                    for (int position = 0; position < 2; ++position)
                        for (const Gene& gene : genome.chromosome(position))
                            in.substrates.push_back(int(gene.getNumber()));
                    // Availability is each stock divided by the population's capacity for that
                    // kind of substrate.
                    for (double stock : population.stocks().nonspecific())
                        in.nsAvailable.push_back(stock / population.getNonspecificCapacity());
                    for (double stock : population.stocks().specific())
                        in.ssAvailable.push_back(stock / population.getSpecificCapacity());
                    owned.push_back(std::move(increaser));
                    inputs.push_back(std::move(in));
                }
            }

    // The average measured in the run, rounded: 729.4 calls per generation become 729.
    const std::uint64_t calls = std::uint64_t(std::llround(evaluationsPerGeneration));
    double growth = 0.0;
    // With no usable population or no calls the growth floor stays 0.
    if (!inputs.empty() && calls > 0) {
        double sum = 0.0;
        growth = bestOf(5, [&] {
            std::size_t next = 0;
            for (std::uint64_t c = 0; c < calls; ++c) {
                GrowthInputs& in = inputs[next];
                sum += in.increaser->increase(in.size, in.ns, in.ss, in.prod, in.values,
                                              in.substrates, in.nsAvailable, in.ssAvailable,
                                              in.death, in.flow, in.totalSize);
                // Round robin over the sampled inputs, wrapping to the first after the last.
                if (++next == inputs.size()) next = 0;
            }
        });
        volatile double sink = sum;
        (void)sink;
    }

    // Flow and diffusion: every cell gives a share of each substrate and of
    // each population (its size and every allele share or subpopulation
    // record, merged into the receiver) to each neighbour that exists, and
    // receives in turn. Width: the average number of such values per cell.
    const std::size_t cells = std::size_t(nx * ny * nz);
    double carried = 0.0;
    for (std::uint64_t i = 0; i < nx; ++i)
        for (std::uint64_t j = 0; j < ny; ++j)
            for (std::uint64_t k = 0; k < nz; ++k) {
                Environment& cell = lattice.getCell(i, j, k);
                for (std::size_t q = 0; q < cell.populationCount(); ++q)
                    carried += 1.0 + double(spectrumEntries(cell.population(q)));
            }
    // Substrate kinds plus the average carried values per cell, rounded up: 3 kinds and 250
    // carried values over 100 cells give 3 + 3 = 6.
    const std::size_t width =
        substrateKinds + std::size_t(std::ceil(carried / double(std::max<std::size_t>(cells, 1))));
    // Row-major layout: cell c's values occupy [c * width, (c + 1) * width).
    std::vector<double> amount(cells * width, 1.0);
    std::vector<double> next(cells * width, 0.0);
    // Strides of that layout, for index (i * ny + j) * nz + k; at 50 x 50 x 1 they are {50, 1, 1}.
    const std::array<std::int64_t, 3> stride{std::int64_t(ny * nz), std::int64_t(nz), 1};
    const std::array<std::uint64_t, 3> extent{nx, ny, nz};
    const double exchange = bestOf(5, [&] {
        // next starts as a copy; every transfer then adds 1% to the neighbour and takes the same
        // from the giver, so the total is kept.
        std::copy(amount.begin(), amount.end(), next.begin());
        for (std::uint64_t i = 0; i < nx; ++i)
            for (std::uint64_t j = 0; j < ny; ++j)
                for (std::uint64_t k = 0; k < nz; ++k) {
                    const std::size_t c = std::size_t((i * ny + j) * nz + k);
                    const std::array<std::uint64_t, 3> at{i, j, k};
                    // Only the first `dimensions` axes exchange, so a 2D run never touches the k
                    // axis.
                    for (int d = 0; d < dimensions; ++d)
                        for (int side = -1; side <= 1; side += 2) {
                            // A cell at a lattice face has no neighbour beyond it and skips that
                            // side.
                            if ((side < 0 && at[d] == 0) || (side > 0 && at[d] + 1 == extent[d]))
                                continue;
                            const std::size_t n = std::size_t(std::int64_t(c) + side * stride[d]);
                            const double* from = &amount[c * width];
                            double* to = &next[n * width];
                            double* self = &next[c * width];
                            for (std::size_t s = 0; s < width; ++s) {
                                const double moved = 0.01 * from[s];
                                to[s] += moved;
                                self[s] -= moved;
                            }
                        }
                }
        // Each of the five timed passes starts from the previous pass's result.
        amount.swap(next);
    });
    return {growth, exchange};
}

/// A plain write of `bytes` bytes of text to one file, in large blocks.
double plainWrite(const fs::path& file, std::uint64_t bytes) {
    // No bytes means no file is created and the time is 0.
    if (bytes == 0) return 0.0;
    const std::string block(1 << 20, '7');
    return bestOf(3, [&] {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        // If the file cannot be opened, that timing covers only the failed open.
        if (out == nullptr) return;
        for (std::uint64_t left = bytes; left > 0;) {
            const std::size_t now = std::size_t(std::min<std::uint64_t>(left, block.size()));
            std::fwrite(block.data(), 1, now, out);
            left -= now;
        }
        std::fclose(out);
    });
}

/// The same bytes spread evenly over `files` files, each opened, written and
/// closed once: what the file system alone charges for a write-out.
double plainWriteFiles(const fs::path& folder, std::uint64_t bytes, std::uint64_t files) {
    if (files == 0) return 0.0;
    fs::create_directories(folder);
    // Each file gets bytes / files + 1 bytes, so the total can pass bytes slightly: 1000 bytes
    // over 3 files write 334 each, 1002 in all.
    const std::string text(std::size_t(bytes / files) + 1, '7');
    std::vector<std::string> names;
    names.reserve(std::size_t(files));
    for (std::uint64_t f = 0; f < files; ++f) names.push_back((folder / std::to_string(f)).string());
    const double seconds = bestOf(2, [&] {
        for (const std::string& name : names) {
            // Opened for appending, so the second timing adds to the files the first one wrote.
            std::FILE* out = std::fopen(name.c_str(), "ab");
            if (out == nullptr) continue;
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
    });
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return seconds;
}

// snprintf truncates a long message to fit the 200-byte array, terminator included.
void fail(Figures& figures, const std::string& why) {
    std::snprintf(figures.error, sizeof figures.error, "%s", why.c_str());
    figures.ok = false;
}

/// One run, in the child process, inside `folder`.
Figures runOnce(const Workload& workload, const fs::path& workloadDir, const fs::path& folder,
                unsigned threads) {
    Figures figures;
    // Both baselines are taken before anything of the run exists, so the live and peak figures
    // count only what the run adds.
    const double startResident = residentBytes();
    const double startState = anonymousResidentBytes();
    std::string script;
    try {
        // A script that cannot be read fails the run here, before the working directory or the
        // streams are touched.
        script = workload::variantOf(
            workload::readText((workloadDir / workload.script).string()),
            {workload.cells, workload.generations});
    } catch (const std::exception& error) {
        fail(figures, error.what());
        return figures;
    }
    // The run's output files and log.txt land in the child's own folder.
    fs::current_path(folder);
    std::ofstream discard("/dev/null");
    std::ofstream log("log.txt");
    // Standard output is thrown away; errors go to log.txt, kept when --keep is given.
    std::cout.rdbuf(discard.rdbuf());
    std::cerr.rdbuf(log.rdbuf());

    // These globals are set in the child only, so the parent's settings never change between runs.
    Settings::POP_MODEL_TYPE = workload.model;
    Processor3D& processor = *Processor3D::getInstance();
    processor.threads = threads;
    processor.historyForms.text = workload.text;
    processor.historyForms.netcdf = workload.netcdf;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2) processor.lines.push_back(line);

    // Finds the "declare" line, then parses declarations until "end declare", where generation is
    // set to 1, prepareRun is called and index moves past that line to the first command.
    std::size_t index = 0;
    while (index < processor.lines.size() &&
           !ScriptReader::lineEquals(processor.lines[index], "declare"))
        ++index;
    ++index;
    try {
        for (; index < processor.lines.size(); ++index) {
            if (ScriptReader::lineEquals(processor.lines[index], "end declare")) {
                processor.generation = 1;
                processor.prepareRun();
                ++index;
                break;
            }
            processor.parseDeclareLine(index);
        }
        // Without a lattice or history the run fails before any command.
        if (!processor.hasLattice() || !processor.hasHistory()) {
            fail(figures, "the declaration block built no lattice");
            return figures;
        }
        const std::uint64_t nx = std::uint64_t(processor.sizeX);
        const std::uint64_t ny = std::uint64_t(processor.sizeY);
        const std::uint64_t nz = std::uint64_t(processor.sizeZ);
        Lattice3D& lattice = processor.getLattice();
        History3D& history = processor.getHistory();
        figures.cells = nx * ny * nz;
        // One generation before the measured commands: the cells' exchange
        // buffers are made by the first step and belong to the live state.
        processor.iterate(1);
        const int firstGeneration = processor.generation;
        // The history's room for a whole period, taken out of the live figures because it is
        // reported on its own.
        const double reserved = double(processor.getHistory().bufferedBytes(true));
        figures.liveBytes = residentBytes() - startResident - reserved;
        figures.liveHeapBytes = anonymousResidentBytes() - startState - reserved;
        const std::uint64_t presentAtStart = populationsPresent(lattice, nx, ny, nz);

        // A process-wide counter; its increase over the commands divided by the generations gives
        // the calls per generation.
        const std::uint64_t evaluationsBefore = GrowthProcessor::evaluations();
        const History3D::SwapTotals before = history.swapTotals();
        // Every remaining line runs here, ITERATE included, so write-outs inside it are timed too
        // and subtracted below.
        const double commands = secondsOf([&] {
            for (; index < processor.lines.size(); ++index) processor.parseCommandLine(index);
        });
        const History3D::SwapTotals during = history.swapTotals();
        figures.generations = std::uint64_t(processor.generation - firstGeneration);
        if (figures.generations == 0) {
            fail(figures, "the script ran no generation");
            return figures;
        }
        const double evaluationsPerGeneration =
            double(GrowthProcessor::evaluations() - evaluationsBefore) / double(figures.generations);
        // With 10 s of commands, 2 s of text write-outs and 1 s of NetCDF, the step time is 7 s.
        figures.stepSeconds = commands - (during.seconds - before.seconds) -
                              (during.netcdfSeconds - before.netcdfSeconds);

        // Forty held generations of 4 MB with a period of 100 give 10 MB, unless the reserved room
        // is larger.
        const std::uint64_t buffered = history.bufferedGenerations();
        const double heldBytes = double(history.bufferedBytes());
        const double period = double(processor.historyInterval());
        // The history makes room for a whole period at its first row; in a run
        // shorter than a period the values held are scaled up to one.
        figures.historyPeriodBytes =
            std::max(double(history.bufferedBytes(true)),
                     buffered == 0 ? 0.0 : heldBytes / double(buffered) * period);
        const std::uint64_t presentAtEnd = populationsPresent(lattice, nx, ny, nz);
        // 2500 populations at the start and 2400 at the end over 100 generations give 245,000.
        figures.cellPopulationGenerations =
            0.5 * double(presentAtStart + presentAtEnd) * double(figures.generations);

        // The last write-out and the finish run before the totals are read, so the write-out
        // figures include the final one.
        history.swapToDisk(processor.generation);
        history.finish(processor.generation);
        const History3D::SwapTotals after = history.swapTotals();
        figures.netcdfSeconds = after.netcdfSeconds - before.netcdfSeconds;
        // The file's total size, not a difference across the run.
        figures.netcdfBytes = after.netcdfBytes;
        figures.swapSeconds = after.seconds - before.seconds;
        figures.swapBytes = after.bytes - before.bytes;
        figures.swapFiles = after.files - before.files;
        // Taken before the floors allocate their own arrays, which therefore never raise this
        // figure.
        figures.peakBytes = peakResidentBytes() - startResident;

        // The floors are measured on the lattice as the run left it.
        figures.stateBytes = stateBytesOf(lattice, nx, ny, nz);
        figures.streamFloor = streamFloor(figures.stateBytes);
        const ArithmeticFloor arithmetic = arithmeticFloor(
            lattice, nx, ny, nz, processor.dimensionality, evaluationsPerGeneration);
        figures.growthFloor = arithmetic.growth;
        figures.exchangeFloor = arithmetic.exchange;
        figures.evaluationsPerGeneration = evaluationsPerGeneration;
        // The plain write uses the same folder and file system as the run's write-outs.
        figures.plainWriteSeconds = plainWrite(folder / "plain-write.bin", figures.swapBytes);
        fs::remove(folder / "plain-write.bin");
        if (workload.netcdf) {
            figures.plainNetcdfSeconds = plainWrite(folder / "plain-write.bin", figures.netcdfBytes);
            fs::remove(folder / "plain-write.bin");
        }
        // The same byte count spread over as many files as the write-outs produced.
        figures.plainFilesSeconds =
            plainWriteFiles(folder / "plain-files", figures.swapBytes, figures.swapFiles);
        figures.ok = true;
    } catch (const std::exception& error) {
        fail(figures, error.what());
    } catch (...) {
        fail(figures, "the run stopped with an error");
    }
    return figures;
}

/// Runs `workload` in a child process and collects its figures.
Figures runInChild(const Workload& workload, const fs::path& workloadDir, bool keep,
                   unsigned threads) {
    // Makes a temporary folder and a pipe, forks, and reads exactly one Figures struct from the
    // child; anything short of that becomes a failed run.
    Figures figures;
    std::string pattern = (fs::temp_directory_path() / "microevo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        fail(figures, "no temporary folder");
        return figures;
    }
    const fs::path folder = pattern;
    int channel[2];
    if (pipe(channel) != 0) {
        fail(figures, "no pipe");
        return figures;
    }
    // Flushed before the fork so that output still buffered is not copied into the child.
    std::cout.flush();
    const pid_t child = fork();
    // If fork fails the parent branch runs on with no writer on the pipe, reads nothing, and
    // reports the run as ended without figures.
    if (child == 0) {
        close(channel[0]);
        Figures result = runOnce(workload, workloadDir, folder, threads);
        const char* data = reinterpret_cast<const char*>(&result);
        for (std::size_t sent = 0; sent < sizeof result;) {
            const ssize_t n = write(channel[1], data + sent, sizeof result - sent);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        close(channel[1]);
        // _exit ends the child without running destructors or exit handlers.
        _exit(0);
    }
    // With its write end closed, the parent's read sees end-of-file as soon as the child exits,
    // even after a crash.
    close(channel[1]);
    std::size_t received = 0;
    char* data = reinterpret_cast<char*>(&figures);
    while (received < sizeof figures) {
        const ssize_t n = read(channel[0], data + received, sizeof figures - received);
        if (n <= 0) break;
        received += std::size_t(n);
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A partial struct is discarded as a whole, as when the child is killed for lack of memory.
    if (received != sizeof figures) {
        figures = Figures{};
        fail(figures, "the run ended without figures (crashed or out of memory)");
    }
    if (keep) {
        std::cerr << workload.name << ": outputs kept in " << folder << "\n";
    } else {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return figures;
}

// Takes a copy so that sorting leaves the caller's vector alone. An even count averages the two
// middle values: {1, 3, 4, 9} gives 3.5; an empty vector gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// runs holds the single-thread runs, threaded the runs on more threads made alongside them; med
// reads runs only.
struct Row {
    const Workload* workload;
    std::vector<Figures> runs;
    /// The same runs on more threads (none with --threads 1).
    std::vector<Figures> threaded;
    // The median of one figure, picked out by `of`, over the single-thread runs.
    template <typename F>
    double med(F&& of) const {
        std::vector<double> values;
        for (const Figures& f : runs) values.push_back(of(f));
        return median(values);
    }
};

std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

/// Live state per cell. On a lattice of one cell the state is a few
/// kilobytes, below what resident pages can measure (the history's room for
/// its period, left out, need not be resident yet): "-".
std::string perCell(double liveHeap, std::uint64_t cells) {
    // A single cell prints "-" instead of a number.
    return cells > 1 ? fixed(liveHeap / double(cells), 0) : std::string("-");
}

/// Step time on one thread over step time on more: the median of the ratios
/// of runs made back to back, so that a machine whose speed drifts between
/// calls (a shared host) changes both sides of each ratio alike.
std::string speedUp(const Row& row) {
    // A single failed threaded run blanks the whole column for the row.
    for (const Figures& more : row.threaded)
        if (!more.ok) return "-";
    std::vector<double> ratios;
    for (std::size_t r = 0; r < row.runs.size() && r < row.threaded.size(); ++r) {
        const Figures& one = row.runs[r];
        const Figures& more = row.threaded[r];
        // A pair of 2 s on one thread and 1.25 s on more, both over 100 generations, gives a ratio
        // of 1.6.
        if (!one.ok || !more.ok || !(more.stepSeconds > 0)) continue;
        ratios.push_back((one.stepSeconds / double(one.generations)) /
                         (more.stepSeconds / double(more.generations)));
    }
    return ratios.empty() ? "-" : fixed(median(ratios), 2);
}

// Prints the main table, the table of floors, a NetCDF table when any NetCDF row succeeded, and
// closing notes.
void printTable(const std::vector<Row>& rows, int repeats, unsigned threads) {
    std::cout << "\nmicroevo workloads: medians of " << repeats << " run(s) each\n\n";
    std::cout << "| workload | cells | generations | gen/s | ns per cell-population-generation "
                 "| step / floor | floor bound by | swap MB/s | swap / plain write | swap / plain write, same files "
                 "| peak MB | live MB | history period MB | peak / (1.5 live + period) "
                 "| live bytes per cell | speed-up on " << threads << " threads |\n";
    std::cout << "|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& row : rows) {
        // Counts come from the first run; a row whose first run failed prints its error and leaves
        // the other columns empty.
        const Figures& first = row.runs.front();
        if (!first.ok) {
            std::cout << "| " << row.workload->name << " | failed: " << first.error
                      << " ||||||||||||| \n";
            continue;
        }
        const double generations = double(first.generations);
        const double stepPerGeneration = row.med([](const Figures& f) {
            return f.stepSeconds / double(f.generations);
        });
        const double stream = row.med([](const Figures& f) { return f.streamFloor; });
        const double arithmetic =
            row.med([](const Figures& f) { return f.growthFloor + f.exchangeFloor; });
        // The floor is the larger of the memory pass and the arithmetic: a 300 us pass against 500
        // us of arithmetic gives 500 us, bound by "arithmetic".
        const double floor = std::max(stream, arithmetic);
        const double perCellPopulation = row.med([](const Figures& f) {
            // Step seconds per cell-population-generation, scaled to nanoseconds; 0 when none were
            // present.
            return f.cellPopulationGenerations > 0 ? f.stepSeconds / f.cellPopulationGenerations * 1e9
                                                   : 0.0;
        });
        const double swapSeconds = row.med([](const Figures& f) { return f.swapSeconds; });
        const double plain = row.med([](const Figures& f) { return f.plainWriteSeconds; });
        const double plainFiles = row.med([](const Figures& f) { return f.plainFilesSeconds; });
        // Byte and file counts are taken from the first run, not as medians.
        const double swapBytes = double(first.swapBytes);
        const double peak = row.med([](const Figures& f) { return f.peakBytes; });
        const double live = row.med([](const Figures& f) { return f.liveBytes; });
        const double liveHeap = row.med([](const Figures& f) { return f.liveHeapBytes; });
        const double period = row.med([](const Figures& f) { return f.historyPeriodBytes; });
        const double mb = 1024.0 * 1024.0;
        // Megabytes here are 1024 x 1024 bytes. For the peak ratio, 160 MB peak with 60 MB live
        // and a 40 MB period gives 160 / 130 = 1.23.
        std::cout << "| " << row.workload->name << " | " << first.cells << " | "
                  << std::uint64_t(generations) << " | " << fixed(1.0 / stepPerGeneration, 1)
                  << " | " << fixed(perCellPopulation, 0) << " | "
                  << fixed(floor > 0 ? stepPerGeneration / floor : 0.0, 2) << " | "
                  << (stream >= arithmetic ? "memory" : "arithmetic") << " | "
                  << fixed(swapSeconds > 0 ? swapBytes / swapSeconds / mb : 0.0, 1) << " | "
                  << fixed(plain > 0 ? swapSeconds / plain : 0.0, 2) << " | "
                  << fixed(plainFiles > 0 ? swapSeconds / plainFiles : 0.0, 2) << " | "
                  << fixed(peak / mb, 1)
                  << " | " << fixed(live / mb, 1) << " | " << fixed(period / mb, 1) << " | "
                  << fixed(peak / (1.5 * live + period), 2) << " | "
                  << perCell(liveHeap, first.cells) << " | " << speedUp(row) << " |\n";
    }
    std::cout << "\nThe floors, in microseconds per generation:\n\n"
                 "| workload | step | memory pass | growth calls | exchange | growth calls per "
                 "generation | state MB |\n|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& row : rows) {
        if (!row.runs.front().ok) continue;
        // Pointer to a Figures field; only the step time is divided by generations, since the
        // floors are already per generation.
        auto micro = [&row](double Figures::*field, bool perGeneration) {
            return fixed(row.med([&](const Figures& f) {
                return f.*field / (perGeneration ? double(f.generations) : 1.0) * 1e6;
            }), 1);
        };
        std::cout << "| " << row.workload->name << " | " << micro(&Figures::stepSeconds, true)
                  << " | " << micro(&Figures::streamFloor, false) << " | "
                  << micro(&Figures::growthFloor, false) << " | "
                  << micro(&Figures::exchangeFloor, false) << " | "
                  << fixed(row.runs.front().evaluationsPerGeneration, 0) << " | "
                  << fixed(row.runs.front().stateBytes / 1024.0 / 1024.0, 1) << " |\n";
    }
    // The NetCDF table appears only if some NetCDF row has a successful first run.
    bool anyNetcdf = false;
    for (const Row& row : rows) anyNetcdf = anyNetcdf || (row.workload->netcdf && row.runs.front().ok);
    if (anyNetcdf) {
        std::cout << "\nThe NetCDF form (history.nc), beside the text form of the same run:\n\n"
                     "| workload | text write-outs s | text MB | text files | history.nc s | "
                     "history.nc MB | history.nc / plain write of the text bytes | "
                     "history.nc / plain write of its bytes | peak MB |\n"
                     "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
        for (const Row& row : rows) {
            const Figures& first = row.runs.front();
            if (!row.workload->netcdf || !first.ok) continue;
            const double mb = 1024.0 * 1024.0;
            const double netcdf = row.med([](const Figures& f) { return f.netcdfSeconds; });
            const double plain = row.med([](const Figures& f) { return f.plainWriteSeconds; });
            const double plainOwn = row.med([](const Figures& f) { return f.plainNetcdfSeconds; });
            // Rows writing only history.nc print "-" in the text columns.
            const bool text = row.workload->text;
            std::cout << "| " << row.workload->name << " | "
                      << (text ? fixed(row.med([](const Figures& f) { return f.swapSeconds; }), 3)
                               : std::string("-"))
                      << " | " << (text ? fixed(double(first.swapBytes) / mb, 1) : std::string("-"))
                      << " | " << (text ? std::to_string(first.swapFiles) : std::string("-"))
                      << " | " << fixed(netcdf, 3) << " | " << fixed(double(first.netcdfBytes) / mb, 1)
                      << " | " << (text && plain > 0 ? fixed(netcdf / plain, 2) : std::string("-"))
                      << " | " << fixed(plainOwn > 0 ? netcdf / plainOwn : 0.0, 2) << " | "
                      << fixed(row.med([](const Figures& f) { return f.peakBytes; }) / mb, 1)
                      << " |\n";
        }
    }
    std::cout << "\nstep / floor: time of one generation step (write-outs excluded) divided by the\n"
                 "larger of a memory pass over the state it touches and the bare arithmetic of\n"
                 "its growth-function calls and exchanges. swap / plain write: time of every\n"
                 "write-out divided by writing the same bytes to one file; \"same files\": to as\n"
                 "many files as the write-outs wrote, each opened and closed once.\n";
    // Megabytes in this summary are decimal (1e6 bytes), unlike the tables.
    for (const Row& row : rows)
        if (row.runs.front().ok)
            std::cout << row.workload->name << ": " << row.workload->what << "; "
                      << row.runs.front().swapFiles << " files written, "
                      << fixed(double(row.runs.front().swapBytes) / 1e6, 1) << " MB\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The workloads run with the heap the program itself runs with.
    hugepages::restartOnHugePages(argv);
    // Defaults: three repeats, each also run on two threads, folders removed, every workload not
    // marked onRequest.
    int repeats = 3;
    bool keep = false;
    unsigned threads = 2;
    std::vector<std::string> only;
    fs::path workloadDir = MICROEVO_WORKLOAD_DIR;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--repeat" && a + 1 < argc) {
            // At least one repeat; text that is not a number reads as 0 and becomes 1.
            repeats = std::max(1, std::atoi(argv[++a]));
        } else if (arg == "--only" && a + 1 < argc) {
            std::stringstream list(argv[++a]);
            // The list is split on commas; names must match a workload exactly.
            for (std::string name; std::getline(list, name, ',');) only.push_back(name);
        } else if (arg == "--workloads" && a + 1 < argc) {
            workloadDir = argv[++a];
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--threads" && a + 1 < argc) {
            // At least one thread; with 1 the threaded runs are skipped and the speed-up column
            // shows "-".
            threads = unsigned(std::max(1, std::atoi(argv[++a])));
        } else {
            // Any unknown argument, or an option missing its value, prints the usage line and
            // exits with 2.
            std::cerr << "usage: microevo-bench [--repeat N] [--only W1,W3,...] "
                         "[--workloads DIR] [--keep] [--threads N]\n";
            return 2;
        }
    }

    std::vector<Row> rows;
    for (const Workload& workload : WORKLOADS) {
        // Without --only every workload but the onRequest ones runs; with it, exactly the named
        // ones run, onRequest or not.
        if (only.empty() ? workload.onRequest
                         : std::find(only.begin(), only.end(), workload.name) == only.end())
            continue;
        Row row{&workload, {}, {}};
        // One thread and more in turn: each pair is measured back to back.
        for (int r = 0; r < repeats; ++r) {
            std::cerr << "running " << workload.name << " (" << r + 1 << "/" << repeats << ")\n";
            row.runs.push_back(runInChild(workload, workloadDir, keep, 1));
            // The first failure ends the repeats for this workload.
            if (!row.runs.back().ok) break;
            if (threads <= 1) continue;
            std::cerr << "running " << workload.name << " on " << threads << " threads (" << r + 1
                      << "/" << repeats << ")\n";
            // Each threaded run follows its single-thread partner directly, so speedUp can pair
            // them by index.
            row.threaded.push_back(runInChild(workload, workloadDir, keep, threads));
            if (!row.threaded.back().ok) break;
        }
        // A failed run reports its error in the first place of the row.
        if (!row.runs.back().ok) row.runs = {row.runs.back()};
        rows.push_back(std::move(row));
    }
    printTable(rows, repeats, threads);
    // The exit status is 1 when a row's first single-thread run failed; a failed threaded run does
    // not change it.
    const bool allOk = std::all_of(rows.begin(), rows.end(),
                                   [](const Row& row) { return row.runs.front().ok; });
    return allOk ? 0 : 1;
}
