/*
 * Drives a whole run: splits a script into lines, reads its declaration, builds the lattice of
 * cells and its history, then carries out the commands, running generations of cell biology and
 * exchange between cells. The constructor records each new object as the instance getInstance
 * returns. processScript is the entry for a script: it sends the error stream to log.txt, calls
 * the declaration and command parsers, turns each failure into one reported message, and at the
 * end restores the stream and finishes the history files. prepareRun runs between declaration and
 * commands, checking memory and cell volume and building the lattice from each substance's
 * distribution text; runGenerations then advances the lattice, with history write-outs,
 * checkpoints and stop requests between generations.
 */
#include "driver/Processor3D.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>

#include "driver/Checkpoint.h"
#include "driver/CheckpointRequest.h"
#include "driver/CommandLoop.h"
#include "driver/DeclarationBlock.h"
#include "driver/InvariantChecker.h"
#include "driver/MemoryBudget.h"
#include "driver/ProgressLine.h"
#include "driver/ScriptError.h"
#include "driver/ScriptFile.h"
#include "driver/Settings.h"
#include "driver/StopRequest.h"
#include "environment/CellBiology.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/SubstratesSet.h"
#include "history/History3D.h"
#include "history/OutputFiles.h"
#include "population/GeneticOperations.h"
#include "population/PhagePolymorphPopulation.h"
#include "population/PolymorphPopulation.h"
#include "population/RandomSource.h"
#include "environment/CellExecutor.h"
#include "strategies/GrowthContext.h"
#include "strategies/InOutBreedingIncreaser.h"
#include "strategies/IncreaserRegistry.h"
#include "strategies/SynthesisStrategyRegistry.h"

namespace {

// Set by the constructor and cleared by the destructor of the same object; getInstance creates an
// object when it is null.
Processor3D* instance = nullptr;

/// Unwinds a run stopped on request once its checkpoint is written.
struct CheckpointStop {};

bool startsWith(const std::string& text, const char* word) {
    return ScriptReader::lineStartsWith(text, word);
}

/// Parses the "GRAD" texts of a list of distributions into gradient records.
std::vector<GradientRecord> gradientsOf(const std::vector<std::string>& distributions,
                                        int dimensionality) {
    // Only "GRAD" texts that parse become records, each keeping the index of its substance;
    // gradientFor later finds them by that index.
    std::vector<GradientRecord> gradients;
    for (std::size_t n = 0; n < distributions.size(); ++n) {
        const std::string& text = distributions[n];
        if (!startsWith(text, "GRAD")) continue;
        std::size_t colon = text.find(':');
        GradientRecord record;
        record.index = static_cast<int>(n);
        if (colon != std::string::npos &&
            ScriptReader::parseGradient(text.substr(colon + 1), dimensionality, record))
            gradients.push_back(record);
    }
    return gradients;
}

std::vector<std::vector<UserDefinedEntry>> entriesOf(const std::vector<std::string>& distributions,
                                                     int dimensionality) {
    // The result has one list per distribution, empty for any that is not user-defined, so it can
    // be indexed by substance number.
    std::vector<std::vector<UserDefinedEntry>> entries(distributions.size());
    for (std::size_t n = 0; n < distributions.size(); ++n)
        if (startsWith(distributions[n], "user_defined"))
            entries[n] = ScriptReader::parseUserDefined(distributions[n], dimensionality);
    return entries;
}

const GradientRecord* gradientFor(const std::vector<GradientRecord>& gradients, std::size_t n) {
    for (const GradientRecord& record : gradients)
        if (record.index == static_cast<int>(n)) return &record;
    return nullptr;
}

/// A number as a message shows it ("2e-38", "1e+34").
std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

/// A cell's concentration or population size from a distribution, refused
/// when it is negative, infinite or beyond the largest amount.
/// `kind` and `number` name the substance ("N" 1, "population " 2).
double checkedAmount(const char* kind, std::size_t number, int i, int j, int k, double value) {
    // The negated test also refuses NaN; a cell's position is shown 1-based, so cell (0,0,0)
    // appears as (1,1,1).
    if (!(value >= 0.0 && value <= ScriptReader::MAX_AMOUNT))
        throw ScriptError("the distribution of " + std::string(kind) + std::to_string(number) +
                          " gives cell (" + std::to_string(i + 1) +
                          "," + std::to_string(j + 1) + "," + std::to_string(k + 1) + ") " +
                          numberText(value) + ", outside 0 to 1e+30");
    return value;
}

const std::string& distributionFor(const std::vector<std::string>& distributions, std::size_t n) {
    static const std::string homogeneous = "HOMOGENEOUS";
    // A substance with no distribution entry is treated as homogeneous.
    return n < distributions.size() ? distributions[n] : homogeneous;
}

}  // namespace

Processor3D* Processor3D::getInstance() {
    // The constructor stores itself in instance, so the result of new need not be kept.
    if (instance == nullptr) new Processor3D();
    return instance;
}

void Processor3D::resetInstanceForTests() {
    delete instance;
    instance = nullptr;
    new Processor3D();
}

Processor3D::Processor3D()
    : populationRegistry(std::make_unique<Environment>()),
      substrates(std::make_unique<SubstratesSet>()),
      ownStop(std::make_unique<StopRequest>()) {
    // The constructor registers itself as the instance, so the most recently constructed object is
    // the one getInstance returns.
    lines.clear();
    instance = this;
    IncreaserRegistry::initIncreaserRegistry();
    SynthesisStrategyRegistry::initSynthesisStrategyRegistry();
    sizeX = sizeY = sizeZ = 1;
}

// The cells are released after the history, and the instance pointer is cleared only if it still
// names this object.
Processor3D::~Processor3D() {
    // The history refers to the cells and the registry: it goes first.
    history.reset();
    lattice.reset();
    if (instance == this) instance = nullptr;
}

bool Processor3D::runScript(const std::string& path) {
    ScriptFile file;
    // A file that cannot be opened is reported, but its bytes, whatever they are, still go through
    // the script processor, so the outcome of that run is what the script's own messages say.
    const bool opened = file.read(path);
    if (!opened)
        consoleError() << "Script error: can't open the script file \"" << path << "\": "
                       << file.error() << std::endl;
    scriptContent = file.bytes();
    runScriptText(scriptContent);
    return opened;
}

void Processor3D::runScriptText(const std::string& bytes) {
    lines = ScriptFile::splitLines(bytes);
    processScript();
}

std::ostream& Processor3D::consoleError() {
    // While the run has redirected the error stream to the log, consoleErrorBuffer holds the
    // console's own buffer, so this stream keeps reaching the console; otherwise it writes where
    // the error stream does.
    static std::ostream console(nullptr);
    console.rdbuf(consoleErrorBuffer != nullptr ? consoleErrorBuffer : std::cerr.rdbuf());
    return console;
}

void Processor3D::reportFatal(const std::string& message) {
    // A fatal message goes to the error stream, which is the log during a run, and also to the
    // console when the log has taken the error stream.
    runFailed = true;
    std::cerr << message << std::endl;
    if (consoleErrorBuffer != nullptr) consoleError() << message << std::endl;
}

void Processor3D::reportLine(std::size_t lineIndex, const std::string& message) {
    // Non-fatal line messages go only to the error stream, which is log.txt while a script runs.
    std::cerr << "Error at line " << lineIndex << ": " << message << ": \""
              << (lineIndex < lines.size() ? lines[lineIndex] : std::string()) << "\""
              << std::endl;
}

void Processor3D::parseDeclareLine(std::size_t& lineIndex) {
    if (!declarationBlock) declarationBlock = std::make_unique<DeclarationBlock>(*this);
    declarationBlock->parseDeclareLine(lineIndex);
}

void Processor3D::parseCommandLine(std::size_t& lineIndex) {
    // The line is remembered so that progress updates and checkpoints can name the command being
    // carried out.
    commandLine = lineIndex;
    if (!commandLoop) commandLoop = std::make_unique<CommandLoop>(*this);
    commandLoop->parseCommandLine(lineIndex);
}

void Processor3D::processScript() {
    // The first DECLARE line starts the declaration; a script without one simulates nothing and is
    // not marked as failed.
    auto declare = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return ScriptReader::lineEquals(line, "declare");
    });
    if (declare == lines.end()) {
        std::cerr << "Script error: no DECLARE line in the script" << std::endl;
        unfinished = "nothing was simulated: the script has no DECLARE line";
        return;
    }

    declarationFlags = 0;
    // A reserve allocated up front and released when memory runs out, so there is room left to
    // build and write the failure message.
    spareMemory.reset(new (std::nothrow) char[SPARE_BYTES]);
    const std::uint64_t unwrittenLandscapesBefore = InOutBreedingIncreaser::unwrittenFiles();
    // A resumed run goes on with the log cut back to the checkpoint.
    std::ofstream log("log.txt", resumeFrom != nullptr ? std::ios::app : std::ios::trunc);
    if (log) {
        consoleErrorBuffer = std::cerr.rdbuf(log.rdbuf());
        logOpened = true;
    }
    // Whatever way this function is left (memory may run out again while a
    // failure is reported), the error stream gets its own buffer back before
    // the log's is destroyed.
    struct ErrorStreamBack {
        // A reference to the member, so restoring the buffer elsewhere, which sets the member to
        // null, stops this guard from restoring it a second time.
        std::streambuf*& saved;
        ~ErrorStreamBack() {
            if (saved != nullptr) std::cerr.rdbuf(saved);
            saved = nullptr;
        }
    } errorStreamBack{consoleErrorBuffer};
    // The declarations' messages are in the log already.
    std::streambuf* afterDeclarations = nullptr;
    // A null buffer makes writes to the error stream fail silently; setting a buffer again with
    // rdbuf clears that error state.
    if (resumeFrom != nullptr) afterDeclarations = std::cerr.rdbuf(nullptr);

    std::size_t index = static_cast<std::size_t>(declare - lines.begin()) + 1;
    // The message names the line the declaration or command parser stopped at, since the parsers
    // advance this same index.
    auto failAt = [this, &index](const std::string& what) {
        reportFatal("Script error at line " + std::to_string(index) + ": " + what + ": \"" +
                    (index < lines.size() ? lines[index] : std::string()) + "\"");
    };
    try {
        bool declared = false;
        for (; index < lines.size() && !declared; ++index) {
            if (ScriptReader::lineEquals(lines[index], "end declare")) {
                // The declaration ends here: the lattice is built, and a resumed run jumps to the
                // checkpoint's command line, minus one because the loop's increment runs once more
                // before the loop ends.
                generation = 1;
                declared = true;
                prepareRun();
                if (resumeFrom != nullptr) {
                    std::cerr.rdbuf(afterDeclarations);
                    index = resumeRun() - 1;
                }
            } else {
                parseDeclareLine(index);
            }
        }
        // Commands run until the script ends or a stop is requested; the command parser may move
        // the index past several lines.
        if (declared)
            for (; index < lines.size() && !stopRequested(); ++index) parseCommandLine(index);
        else
            unfinished = "nothing was simulated: the declaration that begins at line " +
                         std::to_string(declare - lines.begin()) +
                         " has no \"end declare\" line";
    } catch (const CheckpointStop&) {
        // The checkpoint holds the rest; nothing more is written.
        if (consoleErrorBuffer != nullptr) std::cerr.rdbuf(consoleErrorBuffer);
        consoleErrorBuffer = nullptr;
        return;
    } catch (const CheckpointError& error) {
        // A checkpoint that cannot be put back leaves the files as they are.
        if (consoleErrorBuffer != nullptr) std::cerr.rdbuf(consoleErrorBuffer);
        consoleErrorBuffer = nullptr;
        reportFatal(std::string("microevo: cannot resume: ") + error.what());
        return;
    } catch (const ScriptError& error) {
        failAt(error.what());
    } catch (const std::bad_alloc&) {
        // The reserve is freed first so the message can be built.
        spareMemory.reset();
        failAt("not enough memory to carry this out (" +
               (lattice ? "running the lattice of " + std::to_string(cellCount()) + " cells"
                        : std::string("reading the declaration")) +
               ")");
    } catch (const std::exception& error) {
        failAt(error.what());
    } catch (int) {
        failAt("a cell outside the lattice was addressed");
    }

    // A stop caused by a signal is not reported as a failure; every other stop reason is.
    if (stopRequested() && stop().reason() == StopRequest::Reason::WriteFailure)
        reportFatal("Error: the run stopped at generation " + std::to_string(generation - 1) +
                    " because an output file could not be written");
    else if (stopRequested() && stop().reason() != StopRequest::Reason::Signal)
        reportFatal("Error: the run stopped: " + stop().message());

    // Only the failed landscape writes of this run count, as the increaser's counter is taken
    // before and after.
    const std::uint64_t unwrittenLandscapes =
        InOutBreedingIncreaser::unwrittenFiles() - unwrittenLandscapesBefore;
    if (unwrittenLandscapes > 0)
        reportFatal("Error: " + std::to_string(unwrittenLandscapes) +
                    " landscape file(s) could not be written");

    std::ostringstream codes;
    populationRegistry->printPopulationCodes(codes);
    // Population codes are written for every run that got this far, including ones that ended in
    // an error.
    if (std::string reason; !OutputFiles::writeRows("popCodes.txt", codes.str(), false, &reason))
        reportFatal("Error: popCodes.txt could not be written: " + reason);

    // The error stream gets its console buffer back before the log is closed, so the history's
    // messages below reach the console.
    if (consoleErrorBuffer != nullptr) {
        std::cerr.rdbuf(consoleErrorBuffer);
        consoleErrorBuffer = nullptr;
    }
    log.close();
    // A log that opened but fails on close means some messages may be lost, which counts as a
    // failed run.
    if (logOpened && !log) {
        runFailed = true;
        std::cerr << "Error: log.txt could not be written whole: " << std::strerror(errno)
                  << std::endl;
    }
    if (history) {
        // The history's pending rows are written out and its files closed, with the
        // checkpoint-stop flag passed to the finishing step.
        history->swapToDisk(generation);
        history->finish(generation, checkpointStop);
        if (history->writeFailed()) {
            runFailed = true;
            std::cerr << history->writeFailureMessage() << std::endl;
        }
    }
    spareMemory.reset();
}

void Processor3D::buildSubstrateSet(bool named) {
    // Without a SUBSTRATES block every substrate is spread homogeneously.
    if (!substratesBlockUsed) {
        nsDistributions.assign(nsConcentrations.size(), "HOMOGENEOUS");
        ssDistributions.assign(ssConcentrations.size(), "HOMOGENEOUS");
    }
    if (named)
        *substrates = SubstratesSet(nsCount, nsConcentrations, ssCount, ssConcentrations, volume,
                                    nsNames, ssNames);
    else
        *substrates = SubstratesSet(nsCount, nsConcentrations, ssCount, ssConcentrations, volume);
}

int Processor3D::declaredPopulationCount() const {
    return static_cast<int>(populationRegistry->populationCount() +
                            populationRegistry->getPhages().size());
}

std::uint64_t Processor3D::cellCount() const {
    return static_cast<std::uint64_t>(sizeX) * static_cast<std::uint64_t>(sizeY) *
           static_cast<std::uint64_t>(sizeZ);
}

std::uint64_t Processor3D::historyInterval() const {
    std::uint64_t cells = std::max<std::uint64_t>(cellCount(), 1);
    // About 10000 cell-generations per write-out, kept between 100 and 1000 generations: 1 cell
    // gives 1000, 50 cells give 200, 1000 cells give 100.
    return std::clamp<std::uint64_t>(10000 / cells, 100, 1000);
}

double Processor3D::distributedValue(const std::string& distribution,
                                     const std::vector<UserDefinedEntry>& entries,
                                     const GradientRecord* gradient, double homogeneous,
                                     double gradientBase, double otherwise, unsigned i, unsigned j,
                                     unsigned k) const {
    // homogeneous, gradientBase and otherwise let each caller choose its values: populations pass
    // their size split over the cells, their full size and 0, and substrates pass their declared
    // concentration three times.
    if (distribution == "HOMOGENEOUS") return homogeneous;
    if (startsWith(distribution, "GRAD")) {
        // A gradient that could not be read acts as a homogeneous
        // distribution; far cells of a descending gradient hold nothing.
        if (gradient == nullptr) return homogeneous;
        return std::max(0.0, ScriptReader::gradientValue(*gradient, i, j, k, gradientBase));
    }
    if (startsWith(distribution, "user_defined")) {
        // A cell listed in no user-defined entry gets otherwise; where several entries match, the
        // last one wins.
        double value = otherwise;
        for (const UserDefinedEntry& entry : entries)
            if (entry.matches(i, j, k)) value = entry.value;
        return value;
    }
    return otherwise;
}

MemoryBudget::Lattice Processor3D::declaredLattice() const {
    MemoryBudget::Lattice lattice;
    lattice.cells = cellCount();
    // Negative substrate counts are treated as 0.
    lattice.substrates = static_cast<std::uint64_t>(std::max(nsCount, 0) + std::max(ssCount, 0));
    lattice.subpopulations = Settings::POP_MODEL_TYPE != 2;
    // Phages count as populations, but genes, alleles and records are summed over the registry's
    // populations only.
    lattice.populations =
        populationRegistry->populationCount() + populationRegistry->getPhages().size();
    for (std::size_t n = 0; n < populationRegistry->populationCount(); ++n) {
        const PopulationGenome& genome = populationRegistry->population(n).getGenomeConst();
        for (const Gene& gene : genome.allGenes()) {
            ++lattice.genes;
            lattice.alleles += gene.allelesNumber();
        }
        if (lattice.subpopulations)
            lattice.records += PolymorphPopulation::alleleCombinations(genome);
    }
    lattice.textRows = historyForms.text ? historyInterval() : 0;
    lattice.netcdf = historyForms.netcdf;
    return lattice;
}

void Processor3D::prepareRun() {
    if (limits.checkMemory) {
        const std::uint64_t needed = MemoryBudget::estimate(declaredLattice());
        const std::uint64_t available = MemoryBudget::available();
        // An available value of 0 means no limit could be read, and the run is then not refused.
        if (available != 0 && needed > available)
            throw ScriptError("a lattice of " + std::to_string(cellCount()) +
                              " cells with these populations needs about " +
                              MemoryBudget::gigabytes(needed) + " of memory, more than the " +
                              MemoryBudget::gigabytes(available) + " this machine has");
    }
    // A cell's volume below the smallest normal float makes every
    // concentration in it infinite.
    // (No volume at all leaves the substrates undeclared, and no population
    // can be declared: that run is allowed.)
    if (volume > 0.0f && !(volume / static_cast<float>(cellCount()) >= FLT_MIN))
        throw ScriptError("the volume of a cell (VOLUME " + numberText(volume) + " over " +
                          std::to_string(cellCount()) +
                          " cells) is below the smallest normal float");
    // A half-built lattice is neither run nor written out.
    try {
        buildLattice();
    } catch (const std::bad_alloc&) {
        // On a failed build both the lattice and the history are dropped, so later commands find
        // no lattice and do nothing.
        lattice.reset();
        history.reset();
        throw ScriptError("not enough memory to build the lattice of " +
                          std::to_string(cellCount()) + " cells");
    } catch (const ScriptError&) {
        lattice.reset();
        history.reset();
        throw;
    }
}

void Processor3D::buildLattice() {
    // A new text run empties or removes the files and directories that the text history adds to; a
    // resumed run keeps them.
    if (historyForms.text && resumeFrom == nullptr) {
        { std::ofstream dump("dump.substr.txt", std::ios::trunc); }
        { std::ofstream sizes("popSize.txt", std::ios::trunc); }
        boost::system::error_code ignored;
        boost::filesystem::remove_all("statistics/spectra/", ignored);
        boost::filesystem::remove_all("statistics/global_spectra/", ignored);
    }

    lattice = std::make_unique<Lattice3D>(sizeX, sizeY, sizeZ, dimensionality);
    history = std::make_unique<History3D>(sizeX, sizeY, sizeZ, historyForms);
    history->setWriteOutPeriod(historyInterval());

    auto nsEntries = entriesOf(nsDistributions, dimensionality);
    auto ssEntries = entriesOf(ssDistributions, dimensionality);
    auto popEntries = entriesOf(populationDistributions, dimensionality);
    auto phageEntries = entriesOf(phageDistributions, dimensionality);
    nsGradients = gradientsOf(nsDistributions, dimensionality);
    ssGradients = gradientsOf(ssDistributions, dimensionality);
    populationGradients = gradientsOf(populationDistributions, dimensionality);
    phageGradients = gradientsOf(phageDistributions, dimensionality);

    // The observed box starts as the whole lattice, given as its low corner followed by its high,
    // exclusive corner.
    observedBox = {0, 0, 0, static_cast<std::uint64_t>(sizeX), static_cast<std::uint64_t>(sizeY),
                   static_cast<std::uint64_t>(sizeZ)};

    const std::uint64_t cells = cellCount();
    // Death rates are declared per lattice; a cell's population dies at the
    // declared rate times the number of cells.
    for (const auto& population : populationRegistry->getPopulations())
        population->setDeathRate(population->getDeathRate() * static_cast<float>(cells));

    const float cellVolume = volume / static_cast<float>(cells);
    // One copy of the declared set, set to a cell's volume, is reused for every cell, and only its
    // concentrations are overwritten per cell.
    SubstratesSet cellSubstrates = *substrates;
    cellSubstrates.setVolume(cellVolume);
    const std::size_t populations = populationRegistry->populationCount();
    const std::size_t phages = populationRegistry->getPhages().size();
    std::vector<double> sizes(populations, 0.0);
    std::vector<double> phageSizes(phages, 0.0);

    for (int i = 0; i < sizeX; ++i)
        for (int j = 0; j < sizeY; ++j)
            for (int k = 0; k < sizeZ; ++k) {
                for (int s = 0; s < cellSubstrates.getNonspecificCount(); ++s) {
                    double declared = substrates->nonspecificConcentration(s);
                    cellSubstrates.nonspecificConcentration(s) = static_cast<float>(
                        checkedAmount("N", s + 1, i, j, k,
                        distributedValue(distributionFor(nsDistributions, s),
                                         s < static_cast<int>(nsEntries.size()) ? nsEntries[s]
                                                                                : std::vector<UserDefinedEntry>{},
                                         gradientFor(nsGradients, s), declared, declared, declared,
                                         i, j, k)));
                }
                for (int s = 0; s < cellSubstrates.getSpecificCount(); ++s) {
                    double declared = substrates->specificConcentration(s);
                    cellSubstrates.specificConcentration(s) = static_cast<float>(
                        checkedAmount("S", s + 1, i, j, k,
                        distributedValue(distributionFor(ssDistributions, s),
                                         s < static_cast<int>(ssEntries.size()) ? ssEntries[s]
                                                                                : std::vector<UserDefinedEntry>{},
                                         gradientFor(ssGradients, s), declared, declared, declared,
                                         i, j, k)));
                }
                for (std::size_t n = 0; n < populations; ++n) {
                    double declared = populationRegistry->population(n).getSize();
                    // A homogeneous population of size 1000 over 100 cells starts with 10 in each
                    // cell; a gradient starts from the full declared size.
                    sizes[n] = checkedAmount(
                        "population ", n + 1, i, j, k,
                        distributedValue(
                        distributionFor(populationDistributions, n),
                        n < popEntries.size() ? popEntries[n] : std::vector<UserDefinedEntry>{},
                        gradientFor(populationGradients, n), declared / cells, declared, 0.0, i, j,
                        k));
                }
                for (std::size_t n = 0; n < phages; ++n) {
                    double declared = populationRegistry->getPhages()[n]->getSize();
                    phageSizes[n] = distributedValue(
                        distributionFor(phageDistributions, n),
                        n < phageEntries.size() ? phageEntries[n] : std::vector<UserDefinedEntry>{},
                        gradientFor(phageGradients, n), declared / cells, declared, 0.0, i, j, k);
                }
                // The registry's populations and phages are copied with this cell's sizes into the
                // cell's own container.
                auto container = populationRegistry->getContainer().copyWithSizes(sizes, &phageSizes);
                Environment& placed = lattice->makeCell(
                    i, j, k, std::move(container), cellSubstrates, i, j, k, nsInflow, cellVolume);
                history->registerCell(i, j, k, placed);
            }
    // Said before the files are made: making them is what takes the time.
    const std::uint64_t textFiles = history->textFileEstimate();
    if (resumeFrom == nullptr && textFiles > manyTextFiles)
        consoleError() << "Warning! The text history of this run will create at least "
                       << textFiles
                       << " files; --output netcdf writes the same history to one file "
                          "(history.nc)"
                       << std::endl;
    // A resumed run's files and writers come back from its checkpoint.
    if (resumeFrom == nullptr)
        history->prepareFiles(*populationRegistry, populationNames, *substrates, volume);
}

std::size_t Processor3D::resumeRun() {
    // The checkpoint restores the processor's state; the next generation command then starts from
    // the saved step.
    resumeFrom->restoreState(*this);
    resumePending = true;
    resumeStep = resumeFrom->position().nextStep;
    return static_cast<std::size_t>(resumeFrom->position().line);
}

void Processor3D::checkpointAfter(std::uint64_t step) {
    if (checkpointPath.empty()) return;
    const bool requested = CheckpointRequest::pending();
    // The generation counter has already moved past the one just finished, so with every 100 the
    // checkpoint follows generations 100, 200 and so on.
    const bool due = checkpointEvery != 0 &&
                     static_cast<std::uint64_t>(generation - 1) % checkpointEvery == 0;
    if (!requested && !due) return;
    // The progress line is closed first so that checkpoint messages start on a line of their own.
    if (progress != nullptr) progress->finish();
    bool written = true;
    try {
        Checkpoint::write(*this, checkpointPath, {commandLine, step}, scriptPath, checkpointEvery);
    } catch (const CheckpointError& error) {
        written = false;
        reportFatal(std::string("Error: ") + error.what());
    }
    // A due checkpoint continues the run whether or not it was written; a requested one always
    // stops it, and announces the stop only when the checkpoint was written.
    if (!requested) return;
    if (written) {
        checkpointStop = true;
        consoleError() << "microevo: stopped by signal " << CheckpointRequest::signal()
                       << " after generation " << generation - 1 << "; checkpoint \""
                       << checkpointPath << "\" written" << std::endl;
    }
    throw CheckpointStop{};
}

void Processor3D::iterate(std::uint64_t count) { runGenerations(count, false); }

void Processor3D::stochasticIterate(std::uint64_t count) { runGenerations(count, true); }

void Processor3D::runGenerations(std::uint64_t count, bool stochastic) {
    if (!lattice || !history || count == 0) return;
    // Compared by subtraction, so a huge count cannot overflow the sum before the test.
    if (count > limits.maxGenerations - generationsRun)
        throw ScriptError("the run may not go beyond " + std::to_string(limits.maxGenerations) +
                          " generations");
    generationsRun += count;
    // A resumed command goes on with the random state of its checkpoint.
    const std::uint64_t first = resumePending ? resumeStep : 0;
    if (stochastic && !resumePending) RandomSource::reseedFromClock(0);
    resumePending = false;
    const std::uint64_t interval = historyInterval();

    // A probability q is applied as: a random integer modulo the whole part
    // of 1 / q equals 0 (the transfer's divisor is rounded up instead). A
    // divisor beyond any integer the generator gives is clamped.
    auto divisorOf = [](float q, bool roundUp) -> unsigned long long {
        // A probability of 0 gives divisor 0, which turns the event off. For 0.3, 1/0.3 is 3.33,
        // giving divisor 3 (a one-in-three chance), or 4 when rounded up; probabilities above 1
        // give divisor 1, which fires every time.
        if (q == 0.0f) return 0;
        double inverse = roundUp ? std::ceil(1.0f / q) : std::floor(1.0f / q);
        if (!(inverse >= 1.0)) return 1;
        return inverse > 1e18 ? 1000000000000000000ULL : static_cast<unsigned long long>(inverse);
    };
    const unsigned long long mutationDivisor = divisorOf(mutationProbability, false);
    const unsigned long long transferDivisor = divisorOf(hgtProbability, true);
    const unsigned long long lossDivisor = divisorOf(geneLossProbability, false);

    for (std::uint64_t t = first; t < count; ++t) {
        if (stopAtBoundary()) break;
        // Steps are counted from the command's start, so the first step of each command writes out
        // as well.
        if (t % interval == 0) {
            // The write-out notice goes to standard output on a line of its own.
            if (progress != nullptr) progress->finish();
            history->swapToDisk(generation);
        }
        runCellBiology(stochastic, mutationDivisor, transferDivisor, lossDivisor);
        // Cells are applied during the exchange unless the checker reads the
        // whole next state between the phases.
        const Lattice3D::ApplyTarget target{observedBox, history.get()};
        // The observed box and history are passed only when no invariant checker runs; with one,
        // the cells are applied in phase 2 after the checker has read the exchange.
        lattice->stepPhase1(flowVector, diffusionRate, generation,
                            invariantChecker ? nullptr : &target);
        if (invariantChecker) invariantChecker->afterExchange(*lattice, flowVector, diffusionRate);
        lattice->stepPhase2(observedBox, history.get());
        history->endGeneration(generation);
        if (invariantChecker) invariantChecker->afterApply(*lattice, generation);
        // A non-finite value or a broken invariant requests a stop, which the loop sees at the
        // next stopAtBoundary.
        if (std::string what = InvariantChecker::findNonFinite(*lattice, generation,
                                                               executor.get(),
                                                               &lattice->lastApplied());
            !what.empty())
            stop().request(StopRequest::Reason::NonFinite, what);
        else if (invariantChecker && !invariantChecker->violation().empty())
            stop().request(StopRequest::Reason::InvariantViolation,
                           invariantChecker->violation());
        ++generation;
        if (progress != nullptr)
            progress->update(commandLine < lines.size() ? lines[commandLine] : std::string(),
                             t + 1, count);
        // The step passed is the number of steps done, which a resumed command starts from.
        checkpointAfter(t + 1);
    }
    if (progress != nullptr) progress->finish();
}

CellExecutor& Processor3D::cellExecutor() {
    // A thread count of 0 keeps whatever executor exists; any other count that differs from the
    // current one replaces it.
    if (executor == nullptr || (threads != 0 && executor->threads() != threads))
        executor = std::make_unique<CellExecutor>(threads);
    if (lattice) lattice->setExecutor(executor.get());
    return *executor;
}

void Processor3D::runCellBiology(bool stochastic, unsigned long long mutationDivisor,
                                 unsigned long long transferDivisor,
                                 unsigned long long lossDivisor) {
    // The box holds the low corner followed by the high corner; taking the max keeps an inverted
    // box from giving a negative span, so it has no cells.
    const std::uint64_t fromI = observedBox[0], toI = std::max(observedBox[3], fromI);
    const std::uint64_t fromJ = observedBox[1], toJ = std::max(observedBox[4], fromJ);
    const std::uint64_t fromK = observedBox[2], toK = std::max(observedBox[5], fromK);
    const std::uint64_t spanJ = toJ - fromJ, spanK = toK - fromK;
    const std::size_t boxCells = static_cast<std::size_t>((toI - fromI) * spanJ * spanK);
    if (boxCells == 0) return;
    CellExecutor& cellsOnThreads = cellExecutor();
    // One list of infected populations per executor thread slot, so threads never share a list.
    if (infectedByThread.size() < cellsOnThreads.threads())
        infectedByThread.resize(cellsOnThreads.threads());
    // A pass that ended in an error leaves its lists behind.
    for (std::vector<Infected>& ofThread : infectedByThread) ofThread.clear();

    // Cells of the box in lattice order; a growing cell sees the count of
    // growth steps a single thread would have reached at it.
    const bool growth = CellBiology::isGrowthGeneration(generation, antiviscosity);
    const std::int64_t firstRound = GrowthContext::growthRounds;
    const int thisGeneration = generation;
    const unsigned rhythm = antiviscosity;
    Lattice3D& grid = *lattice;
    auto cellOf = [&](std::size_t r) -> std::array<std::uint64_t, 3> {
        // Row-major over the box: with spans 3 in j and 4 in k, r = 17 gives offsets (1, 1, 1)
        // from the low corner.
        return {fromI + r / (spanJ * spanK), fromJ + (r / spanK) % spanJ, fromK + r % spanK};
    };
    cellsOnThreads.forEach(boxCells, [&](std::size_t begin, std::size_t end) {
        std::vector<Infected>& infected = infectedByThread[CellExecutor::threadSlot()];
        for (std::size_t r = begin; r < end; ++r) {
            CellExecutor::setMessageIndex(r);
            const std::array<std::uint64_t, 3> at = cellOf(r);
            Environment& cell = grid.getCell(at[0], at[1], at[2]);
            // A random stream named by the generation, the cell's lattice index and the biology
            // kind is held for the cell's work, so the draws do not depend on which thread handles
            // the cell.
            RandomSource::Stream stream(thisGeneration, grid.indexOf(at[0], at[1], at[2]),
                                        RandomSource::BIOLOGY);
            // Each cell sees the growth count it would have reached in lattice order; after the
            // pass the count moves on by the box's cell count, but only in a growth generation.
            GrowthContext::growthRounds = firstRound + static_cast<std::int64_t>(r);
            std::vector<PolymorphPopulation*> made =
                CellBiology::iterateCell(cell, thisGeneration, rhythm);
            if (!made.empty()) infected.push_back({r, std::move(made)});
        }
    });
    GrowthContext::growthRounds = firstRound + (growth ? static_cast<std::int64_t>(boxCells) : 0);

    // The infected populations join the registry in the order of their cells,
    // each cell's before its own events, as a single thread would add them.
    std::vector<Infected> infected;
    for (std::vector<Infected>& ofThread : infectedByThread) {
        for (Infected& made : ofThread) infected.push_back(std::move(made));
        ofThread.clear();
    }
    // Sorting by position in the box restores lattice order whatever order the threads finished
    // in.
    std::sort(infected.begin(), infected.end(),
              [](const Infected& a, const Infected& b) { return a.cell < b.cell; });
    if (!stochastic) {
        for (const Infected& made : infected) registerCellPopulations(made.populations);
        return;
    }
    auto nextInfected = infected.cbegin();
    // Each cell's new populations join the registry just before that cell's own random events.
    for (std::size_t r = 0; r < boxCells; ++r) {
        if (nextInfected != infected.cend() && nextInfected->cell == r)
            registerCellPopulations((nextInfected++)->populations);
        const std::array<std::uint64_t, 3> at = cellOf(r);
        Environment& cell = grid.getCell(at[0], at[1], at[2]);
        RandomSource::Stream stream(thisGeneration, grid.indexOf(at[0], at[1], at[2]),
                                    RandomSource::EVENTS);
        // Every decision is drawn before any event runs; the transfer's number
        // is drawn in every cell.
        bool mutate = mutationDivisor != 0 && RandomSource::next() % mutationDivisor == 0;
        // The transfer draw is taken in every cell, even with transfer off, while the mutation and
        // loss draws are skipped when their divisor is 0.
        int transferDraw = RandomSource::next();
        bool transfer = transferDivisor != 0 && transferDraw % transferDivisor == 0;
        bool lose = lossDivisor != 0 && RandomSource::next() % lossDivisor == 0;
        if (mutate) GeneticOperations::stochasticMutation(*this, cell);
        if (transfer) GeneticOperations::stochasticTransfer(*this, cell);
        if (lose) GeneticOperations::stochasticGeneLoss(*this, cell);
    }
}

// An externally set stop request takes the place of the object's own one.
StopRequest& Processor3D::stop() { return stopRequest != nullptr ? *stopRequest : *ownStop; }

bool Processor3D::stopRequested() const {
    return (stopRequest != nullptr ? stopRequest : ownStop.get())->requested();
}

bool Processor3D::stopAtBoundary() {
    // A write failure seen by the history becomes a stop request, checked between generations.
    if (history && history->writeFailureSeen())
        stop().request(StopRequest::Reason::WriteFailure, history->writeFailureMessage());
    return stopRequested();
}

void Processor3D::registerCellPopulations(const std::vector<PolymorphPopulation*>& populations) {
    for (PolymorphPopulation* population : populations)
        if (population != nullptr)
            populationRegistry->addNewPopulation(*population, population->getSize());
}

int Processor3D::findPopulationInCell(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                                      int n) const {
    // n is an index into the registry; the result is the index of that genotype in the cell, or -1
    // when there is no lattice, the cell lies outside it or n is out of range.
    if (!lattice || !lattice->contains(i, j, k) || n < 0 ||
        static_cast<std::size_t>(n) >= populationRegistry->populationCount())
        return -1;
    return lattice->getCell(i, j, k).findPopulation(
        populationRegistry->population(n).getGenomeConst().getCode());
}

int Processor3D::findRegistryIndex(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                                   int n) const {
    // The reverse lookup: n indexes the cell's populations, and the result is the index of that
    // genotype in the registry.
    if (!lattice || !lattice->contains(i, j, k) || n < 0) return -1;
    const Environment& cell = lattice->getCell(i, j, k);
    if (static_cast<std::size_t>(n) >= cell.populationCount()) return -1;
    return populationRegistry->findPopulation(cell.population(n).getGenomeConst().getCode());
}
