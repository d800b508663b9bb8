#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// The bytes of a script file, read once. A script must be a regular file of
/// at most `MAX_BYTES` bytes: a folder, a device that never ends (/dev/zero)
/// or a FIFO is refused before anything is read, and the bytes read are the
/// ones the run's provenance hashes, so the file is never opened twice.
class ScriptFile {
public:
    /// 16 MiB: some thousand times the largest script written by hand, small
    /// enough that reading it can never exhaust memory.
    static constexpr std::size_t MAX_BYTES = std::size_t{16} << 20;

    /// Reads the file at `path`. False, with `error` saying why in words
    /// (without the path), when it cannot be opened, is not a regular file or
    /// is larger than MAX_BYTES.
    bool read(const std::string& path);

    const std::string& bytes() const { return content; }
    const std::string& error() const { return reason; }

    /// The script's lines: a line ends at a line feed, a carriage return and
    /// line feed, or a lone carriage return (the old Macintosh line end), so
    /// that a file of any of the three conventions reads the same. Lines of
    /// two characters or fewer are dropped and take no index.
    static std::vector<std::string> splitLines(const std::string& bytes);

private:
    std::string content;
    std::string reason;
};
