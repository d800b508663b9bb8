#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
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
    /// Writes the file; false when it could not be written.
    bool write(int exitStatus) const;

    /// SHA-1 of a file's bytes in hexadecimal, empty when it cannot be read.
    static std::string fileHash(const std::string& path);
    /// SHA-1 of bytes in hexadecimal.
    static std::string bytesHash(const std::string& bytes);

private:
    std::vector<std::string> arguments;
    std::string scriptPath;
    std::string scriptHash;
    int model = 1;
    std::optional<std::uint64_t> seed;
    std::chrono::system_clock::time_point start;
};
