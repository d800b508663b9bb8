#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class Processor3D;

/// A checkpoint or a resume that cannot go on; the message says why.
class CheckpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The complete state of a run at a generation boundary, with the sizes of the
/// output files at that moment, in one checked file (layout in
/// docs/checkpoints.md). A resumed run puts the state back, cuts every output
/// file back to its recorded size and carries on from the same script line and
/// generation, so that its files end byte for byte as those of a run that was
/// never stopped (for deterministic and fixed-seed runs). The NetCDF dataset
/// cannot be cut back by size, and the HDF5 library rewrites parts of it in
/// place, so that a run killed after a checkpoint may leave it neither whole
/// nor as it was: a copy made at the checkpoint stands beside the checkpoint
/// (`datasetCopy`), a resume puts it back and reopens it, and the resumed run
/// writes its rows again at the indices the checkpoint counted.
class Checkpoint {
public:
    /// Raised with each change to the payload's layout; other versions are refused.
    static constexpr std::uint32_t FORMAT_VERSION = 3;
    /// Exit status of a run stopped on request after writing its checkpoint
    /// (EX_TEMPFAIL: "try again", a job script requeues on it).
    static constexpr int STOPPED_STATUS = 75;
    /// Name of the checkpoint in the run folder when none is given.
    static constexpr const char* DEFAULT_NAME = "checkpoint.bin";

    /// Where the script stands: the line of the running command and, inside an
    /// ITERATE or S_ITERATE, the index of the next generation to run.
    struct Position {
        std::uint64_t line = 0;
        std::uint64_t nextStep = 0;
    };

    /// Writes the state of `processor` to `path`: a temporary file beside it,
    /// flushed to disk, then renamed over the previous checkpoint, which stays
    /// whole until then. Throws CheckpointError when it cannot be written.
    static void write(Processor3D& processor, const std::string& path, const Position& position,
                      const std::string& scriptPath, std::uint64_t every);

    /// The copy of the dataset that goes with the checkpoint `path`.
    static std::string datasetCopy(const std::string& path);

    /// Reads `path` and checks its layout, checksum and program version.
    /// Throws CheckpointError with a message for the user when any fails.
    static Checkpoint read(const std::string& path);

    /// Refuses (CheckpointError) when the script in the working folder is not
    /// the one the checkpoint was made from.
    void checkScript() const;
    /// Cuts every recorded output file back to its recorded size and removes
    /// the run's output files made after the checkpoint. Refuses when a file
    /// is missing or shorter than recorded. A run that writes a NetCDF
    /// dataset gets it back from the checkpoint's copy, which is refused when
    /// missing, unreadable or holding fewer rows than the checkpoint counted.
    void restoreOutputFiles() const;
    /// Puts the saved state into `processor`, whose lattice and history have
    /// just been built from the same script's declarations.
    void restoreState(Processor3D& processor) const;

    const std::string& scriptPath() const { return script; }
    int model() const { return populationModel; }
    const Position& position() const { return where; }
    std::uint64_t every() const { return period; }
    int generation() const { return savedGeneration; }
    /// The forms in which the run writes its history (text, netcdf); a
    /// resumed run keeps them.
    bool writesText() const { return textForm; }
    bool writesNetcdf() const { return netcdfForm; }
    /// An output file at the checkpoint: its path relative to the run folder,
    /// its size and, for a file the run rewrites whole, its contents.
    struct OutputFile {
        std::string path;
        std::uint64_t size = 0;
        bool whole = false;
        std::string contents;
    };
    const std::vector<OutputFile>& outputFiles() const { return files; }

private:
    /// The checkpoint's file, as given to `read`.
    std::string source;
    std::string script;
    std::string scriptSha1;
    int populationModel = 1;
    Position where;
    std::uint64_t period = 0;
    int savedGeneration = 0;
    bool textForm = true;
    bool netcdfForm = false;
    /// Time rows of the dataset at the checkpoint (0 without one).
    std::uint64_t netcdfRows = 0;
    std::vector<OutputFile> files;
    /// The input files a run may read after it started (landscapes, mutation
    /// schedules, the output folder's name) found in the run folder at the
    /// checkpoint, with the SHA-1 of each.
    std::vector<std::pair<std::string, std::string>> inputs;
    /// The serialised engine state.
    std::string state;
};
