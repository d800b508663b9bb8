#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "driver/MemoryBudget.h"
#include "driver/RunLimits.h"
#include "driver/ScriptReader.h"
#include "history/History3D.h"

class Lattice3D;
class Environment;
class SubstratesSet;
class PolymorphPopulation;
class DeclarationBlock;
class ProgressLine;
class CommandLoop;
class StopRequest;
class InvariantChecker;
class Checkpoint;

/// The spine of a run: owns the script's lines, the declared parameters, the
/// lattice, the history writer, the template substrate set and the registry of
/// population genotypes. One instance per process, reached through
/// `getInstance`; it is never destroyed before the process ends.
class CellExecutor;
class PolymorphPopulation;

class Processor3D {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// The single processor; created on first use.
    static Processor3D* getInstance();
    /// Replaces the single processor by a fresh one (tests only).
    static void resetInstanceForTests();

    virtual void processScript();
    /// Called once at "end declare": builds the lattice, the cells with their
    /// populations, the history writer and the statistics files.
    virtual void prepareRun();
    /// `count` deterministic generations.
    virtual void iterate(std::uint64_t count);
    /// `count` generations with random mutation, gene transfer and gene loss.
    virtual void stochasticIterate(std::uint64_t count);
    virtual ~Processor3D();

    /// Reads the script file (lines of more than two characters) and runs it.
    /// Returns false when the file could not be read (it is missing, is not a
    /// regular file or is too large); the run then finds no lines.
    bool runScript(const std::string& path);
    /// Runs a script given as its bytes, split into lines as a file is.
    void runScriptText(const std::string& bytes);
    /// The bytes of the script file read by `runScript` (empty if none).
    const std::string& scriptBytes() const { return scriptContent; }

    /// Index in the cell's population list of the first population whose code
    /// equals that of registry population n; -1 if none or n is no index.
    int findPopulationInCell(std::uint64_t i, std::uint64_t j, std::uint64_t k, int n) const;
    /// Index in the registry of the first population whose code equals that of
    /// the cell's population n; -1 if none or n is no index.
    int findRegistryIndex(std::uint64_t i, std::uint64_t j, std::uint64_t k, int n) const;
    /// Generations between two history write-outs: 10000 / cells, clamped to
    /// 100..1000.
    std::uint64_t historyInterval() const;
    /// What the memory estimate is made from: the lattice and the declared
    /// populations, model and history forms.
    MemoryBudget::Lattice declaredLattice() const;
    /// Offers every non-empty entry with its current size to the registry.
    void registerCellPopulations(const std::vector<PolymorphPopulation*>& populations);

    /// Handles one declaration line; block handlers advance `lineIndex`.
    void parseDeclareLine(std::size_t& lineIndex);
    /// Handles one command line.
    void parseCommandLine(std::size_t& lineIndex);
    /// Builds the template substrate set from the declared counts,
    /// concentrations and volume; `named` uses the SUBSTRATES block's names.
    void buildSubstrateSet(bool named);
    /// Number of populations in the registry, phages included: the number the
    /// next POPULATION or PHAGE instruction must give, minus one.
    int declaredPopulationCount() const;
    /// Writes a refusal of the line at `lineIndex` to the error stream; the
    /// run goes on without the refused instruction.
    void reportLine(std::size_t lineIndex, const std::string& message);

    /// True once the run met an error that makes its exit status non-zero.
    bool failed() const { return runFailed; }
    /// Records a failure of the run (exit status non-zero) with a message for
    /// log.txt and the console's error stream.
    void reportFatal(const std::string& message);
    /// The console's own error stream, also while std::cerr goes to log.txt.
    std::ostream& consoleError();
    /// Why the run did not simulate what its script asks (no declare line, a
    /// declaration that never ends); empty when it did.
    const std::string& unfinishedReason() const { return unfinished; }
    /// True once this run wrote log.txt.
    bool logWritten() const { return logOpened; }
    /// Progress display for the generations of a command (none when null).
    ProgressLine* progress = nullptr;
    /// Threads the generations run on (0: every core); set before the run.
    unsigned threads = 1;
    /// The forms the history is written in; read when the run is prepared.
    HistoryForms historyForms;
    /// Above this many text files the run warns at its start that
    /// `--output netcdf` writes one file.
    std::uint64_t manyTextFiles = 100000;
    /// The driver's stop request, read between generations and between
    /// commands (none when null: a failure found by the run then stops it
    /// through a request of the processor's own).
    StopRequest* stopRequest = nullptr;
    /// True once the run was asked to stop.
    bool stopRequested() const;
    /// Checks the conservation of every generation's exchange (off when
    /// null); set by the driver before the script runs.
    std::unique_ptr<InvariantChecker> invariantChecker;
    /// Checkpoints: written to `checkpointPath` (none when empty) every
    /// `checkpointEvery` generations (0: only on request by a signal), naming
    /// `scriptPath` as the run's script.
    std::string checkpointPath;
    std::uint64_t checkpointEvery = 0;
    std::string scriptPath;
    /// When set, the script resumes from this checkpoint: the declarations
    /// rebuild the lattice, the saved state replaces its contents and the
    /// commands go on from the saved line and generation.
    const Checkpoint* resumeFrom = nullptr;
    /// True when the run stopped on request after its checkpoint.
    bool stoppedForCheckpoint() const { return checkpointStop; }

    Lattice3D& getLattice() { return *lattice; }
    History3D& getHistory() { return *history; }
    bool hasLattice() const { return lattice != nullptr; }
    bool hasHistory() const { return history != nullptr; }
    Environment& getPopulationRegistry() { return *populationRegistry; }
    SubstratesSet& getSubstrates() { return *substrates; }
    std::uint64_t cellCount() const;

    /// Bounds of the run (lattice size, generations, memory check).
    RunLimits limits;

    // Run parameters, written by the declaration block and the commands.
    std::unique_ptr<Lattice3D> lattice;
    std::unique_ptr<History3D> history;
    std::array<float, 3> flowVector{0.0f, 0.0f, 0.0f};
    /// From i, j, k; to i, j, k (exclusive).
    std::array<std::uint64_t, 6> observedBox{0, 0, 0, 0, 0, 0};
    std::unique_ptr<Environment> populationRegistry;
    std::unique_ptr<SubstratesSet> substrates;
    int dimensionality = 3;
    int sizeX = 1;
    int sizeY = 1;
    int sizeZ = 1;
    bool substratesBlockUsed = false;
    std::vector<std::string> populationDistributions;
    std::vector<std::string> nsDistributions;
    std::vector<std::string> ssDistributions;
    std::vector<GradientRecord> populationGradients;
    std::vector<GradientRecord> nsGradients;
    std::vector<GradientRecord> ssGradients;
    std::vector<std::string> populationNames;
    /// Names of the substrates given in a SUBSTRATES block (empty: generated).
    std::vector<std::string> nsNames;
    std::vector<std::string> ssNames;
    /// Declared phages: distribution text, gradient records, names and the
    /// registry phage index of each, in declaration order.
    std::vector<std::string> phageDistributions;
    std::vector<GradientRecord> phageGradients;
    std::vector<std::string> phageNames;
    double diffusionRate = 0.0;
    unsigned antiviscosity = 1;
    float mutationProbability = 0.0f;
    float hgtProbability = 0.0f;
    float hgtNsProbability = 0.0f;
    float hgtSsProbability = 0.0f;
    float hgtSpProbability = 0.0f;
    float geneLossProbability = 0.0f;
    float glNsProbability = 0.0f;
    float glSsProbability = 0.0f;
    float glSpProbability = 0.0f;
    int generation = 0;
    int nsCount = 0;
    int ssCount = 0;
    float volume = 0.0f;
    std::vector<float> nsInflow;
    std::vector<float> nsConcentrations;
    std::vector<float> ssConcentrations;
    std::vector<std::string> lines;
    int declarationFlags = 0;

protected:
    Processor3D();

private:
    /// The per-cell values of a substance in cell (i, j, k) by its distribution text.
    double distributedValue(const std::string& distribution,
                            const std::vector<UserDefinedEntry>& entries,
                            const GradientRecord* gradient, double homogeneous, double gradientBase,
                            double otherwise, unsigned i, unsigned j, unsigned k) const;
    void runGenerations(std::uint64_t count, bool stochastic);
    /// The biology of every observed cell in one generation, in parallel;
    /// populations made by infection are registered afterwards, cell by cell
    /// in lattice order, each followed by the cell's random genetic events
    /// when `stochastic`.
    void runCellBiology(bool stochastic, unsigned long long mutationDivisor,
                        unsigned long long transferDivisor, unsigned long long lossDivisor);
    CellExecutor& cellExecutor();
    /// At the end of generation `step` of the running command: writes a due or
    /// requested checkpoint; a requested one then stops the run.
    void checkpointAfter(std::uint64_t step);
    /// Puts the checkpoint's state in place; returns the line to go on from.
    std::size_t resumeRun();

    std::unique_ptr<CellExecutor> executor;
    /// Populations made by infection in a generation, per thread: the
    /// observed cell's box index and the populations, for the cells that
    /// made any. Most generations make none, and then nothing is held per cell.
    struct Infected {
        std::size_t cell;
        std::vector<PolymorphPopulation*> populations;
    };
    std::vector<std::vector<Infected>> infectedByThread;
    StopRequest& stop();
    /// Asks for a stop when a write-out failed or a size, stock or
    /// concentration stopped being finite; true when the run must stop.
    bool stopAtBoundary();

    std::unique_ptr<StopRequest> ownStop;
    /// The allocating part of prepareRun.
    void buildLattice();

    std::unique_ptr<DeclarationBlock> declarationBlock;
    std::unique_ptr<CommandLoop> commandLoop;
    bool runFailed = false;
    std::string unfinished;
    std::string scriptContent;
    /// Generations run by all commands so far, held to limits.maxGenerations.
    std::uint64_t generationsRun = 0;
    bool logOpened = false;
    /// Index of the command line being carried out (for the progress line).
    std::size_t commandLine = 0;
    std::streambuf* consoleErrorBuffer = nullptr;
    /// Memory kept back while the script runs: when memory runs out it is
    /// given back first, so that the failure is reported and what was
    /// computed is written out (only its address space is taken).
    std::unique_ptr<char[]> spareMemory;
    static constexpr std::size_t SPARE_BYTES = std::size_t{32} << 20;
    /// Set by a resume: the next command's generations start at this step.
    bool resumePending = false;
    std::uint64_t resumeStep = 0;
    bool checkpointStop = false;
};
