/*
 * Reads a script once through a single descriptor. The file's type and size are checked on that
 * descriptor before any byte is read, and the read loop enforces MAX_BYTES again as bytes arrive.
 * `splitLines` then cuts the bytes into lines, treating LF, CR LF and CR alike and dropping very
 * short lines.
 */
#include "driver/ScriptFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Closes a descriptor when the read ends, whichever way.
struct Descriptor {
    // Owns the descriptor; a negative value means nothing to close.
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

// Both fields are cleared first, so a failed read leaves `bytes()` empty and `error()` set.
bool ScriptFile::read(const std::string& path) {
    content.clear();
    reason.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer before the check below could refuse it.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat status {};
    // fstat on the opened descriptor checks the very file being read, not whatever the path names
    // later. For regular files, O_NONBLOCK does not change how reads behave.
    if (::fstat(file.fd, &status) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = "it is " + kindOf(status.st_mode) + ", not a regular file";
        return false;
    }
    const std::string tooLarge = "it is larger than " + std::to_string(MAX_BYTES) +
                                 " bytes, the largest script read";
    // An early refusal by the size shown now; the loop below catches a file that grows after this
    // check.
    if (static_cast<unsigned long long>(status.st_size) > MAX_BYTES) {
        reason = tooLarge;
        return false;
    }
    // A file that grows while it is read is still read only up to the bound.
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            content.clear();
            return false;
        }
        if (got == 0) break;
        // Example: with MAX_BYTES minus 10 bytes already held, a chunk of 65536 is refused whole,
        // and nothing partial is kept.
        if (content.size() + static_cast<std::size_t>(got) > MAX_BYTES) {
            reason = tooLarge;
            content.clear();
            return false;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// A piece is kept only when it has three bytes or more. Example: "ab\r\ncdef\rxyz" gives "cdef"
// and "xyz". A last line without an ending is kept too.
std::vector<std::string> ScriptFile::splitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    auto keep = [&lines, &bytes](std::size_t from, std::size_t to) {
        if (to - from > 2) lines.push_back(bytes.substr(from, to - from));
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            keep(start, i);
            start = i + 1;
        } else if (bytes[i] == '\r') {
            keep(start, i);
            // CR LF counts as one line end, so no empty piece falls between the two bytes.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < bytes.size()) keep(start, bytes.size());
    return lines;
}
