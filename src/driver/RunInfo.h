#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// The provenance of a run, written as "run-info.json" into the working
/// folder when the run ends: program version, arguments, the seed used (or
/// that the clock was used), start and end time, exit status and a hash of
/// the script, so that every result can be traced and repeated.
class RunInfo {
public:
    RunInfo(int argc, char** argv);

    void setScript(const std::string& path) { scriptPath = path; }
    void setModel(int value) { model = value; }
    void setSeed(std::uint64_t value) { seed = value; }
    /// The script's bytes as the run read them; their SHA-1 is recorded
    /// (without this call, none).
    void setScriptBytes(const std::string& bytes);
    /// Records that a signal interrupted the run after generation `generation`.
    void setInterruption(const std::string& signal, int generation);
    /// Records that the run stopped early on its own, with why.
    void setStop(const std::string& reason, const std::string& message, int generation);
    /// Records that the run checked its conservation laws every generation.
    void setInvariantsChecked() { invariantsChecked = true; }
    /// Writes the file whole or not at all (a temporary file, synced, then
    /// renamed); false with the reason in `reason` when it could not be.
    bool write(int exitStatus, std::string* reason = nullptr) const;

    /// The start time as "YYYY-MM-DDTHH:MM:SSZ".
    std::string startTime() const;
    /// The arguments joined by spaces.
    std::string commandLine() const;

    /// SHA-1 of a file's bytes in hexadecimal, empty when it cannot be read.
    static std::string fileHash(const std::string& path);
    /// Reads the whole of a file into `bytes` in a few large reads. False,
    /// with errno set and `bytes` empty, when it cannot be opened or read.
    static bool fileBytes(const std::string& path, std::string& bytes);
    /// SHA-1 of bytes in hexadecimal.
    static std::string bytesHash(const std::string& bytes);
    /// `bytes` as UTF-8 text: valid sequences as they are, every byte that
    /// is not part of one as "\xNN" (two lower-case hexadecimal digits), so
    /// that a name in another encoding can still be told from the text.
    static std::string escapedText(const std::string& bytes);

private:
    std::vector<std::string> arguments;
    std::string scriptPath;
    std::string scriptHash;
    int model = 1;
    std::optional<std::uint64_t> seed;
    std::chrono::system_clock::time_point start;
    std::optional<std::pair<std::string, int>> interruption;
    struct Stop {
        std::string reason;
        std::string message;
        int generation = 0;
    };
    std::optional<Stop> stop;
    bool invariantsChecked = false;
};
