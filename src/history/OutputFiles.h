#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Opens, writes and closes the output files of the history, one whole text
/// per call, and remembers every failure. A file that cannot be opened or
/// written is skipped and the write-out goes on with the next one; the run
/// reports the failures once at its end.
class OutputFiles {
public:
    /// Writes `text` to `path`, truncating the file or appending to it
    /// (appending nothing leaves the file alone). Returns false (and records
    /// the failure) when it cannot be done.
    bool write(const std::string& path, std::string_view text, bool append);
    /// Reads the whole file; false (nothing recorded) when it does not exist
    /// or cannot be read.
    static bool read(const std::string& path, std::string& text);
    /// Creates a folder with its missing parents; records a failure.
    bool createFolder(const std::string& path);
    /// Removes a folder with its contents; a missing folder is no failure.
    bool removeFolder(const std::string& path);

    /// Bytes and files written successfully so far.
    std::uint64_t bytesWritten() const { return bytes; }
    std::uint64_t filesWritten() const { return fileCount; }

    bool failed() const { return failures != 0; }
    std::uint64_t failureCount() const { return failures; }
    const std::string& firstFailure() const { return first; }

private:
    void recordFailure(const std::string& path);

    std::uint64_t failures = 0;
    std::uint64_t bytes = 0;
    std::uint64_t fileCount = 0;
    std::string first;
};
