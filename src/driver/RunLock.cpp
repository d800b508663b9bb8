/*
 * Implements the folder lock. `acquire` opens or creates the lock file, takes a non-blocking
 * exclusive flock, checks that the locked file is still the one named in the folder, and then
 * replaces its content with this run's holder line. When the lock is busy, `readAll` reads the
 * other run's line for the refusal. The destructor removes the file and then closes it, so the
 * lock is held until the name is gone.
 */
#include "driver/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// pread from offset 0 reads the whole file whatever the descriptor's position. Read errors end the
// loop quietly with what was read, and trailing newlines and NULs are stripped.
std::string readAll(int descriptor) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, at);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return text;
}

}  // namespace

RunLock::~RunLock() {
    // Only a successful `acquire` sets the descriptor, so a failed or never-tried lock removes
    // nothing.
    if (descriptor < 0) return;
    // Removed while still held, so that no other run can lock the old file
    // after it is gone from the folder.
    ::unlink(path.c_str());
    ::close(descriptor);
}

bool RunLock::acquire(const std::string& folder, const std::string& start,
                      const std::string& command, std::string& refusal) {
    // An empty folder means the current directory.
    path = (folder.empty() ? std::string(".") : folder) + "/" + FILE_NAME;
    // A file removed between open and lock forces a retry; 100 attempts bound the loop if the file
    // keeps being replaced.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0) {
            refusal = "the lock file " + path + " cannot be opened: " + std::strerror(errno);
            return false;
        }
        // LOCK_NB refuses a busy folder at once instead of waiting for the other run to end.
        if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                std::string holder = readAll(file);
                // The holder truncates and writes only after locking, so its file can briefly be
                // empty.
                if (holder.empty()) holder = "whose lock file is still empty";
                refusal = "this folder is in use by another run (" + holder + ")";
            } else {
                refusal = "the lock file " + path + " cannot be locked: " + std::strerror(error);
            }
            ::close(file);
            return false;
        }
        // The file locked must still be the one in the folder: a run that
        // ended in between removed it, and the lock is taken again.
        struct stat held {};
        struct stat named {};
        // Compares inode and device of the locked descriptor with the current name.
        if (::fstat(file, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            ::close(file);
            continue;
        }
        const std::string text = "pid " + std::to_string(::getpid()) + ", started " + start +
                                 ", command: " + command + "\n";
        // Truncates first, because the file may still hold a longer line left by an earlier run.
        // The lock is kept even when the line cannot be written.
        bool written = ::ftruncate(file, 0) == 0;
        for (std::size_t done = 0; written && done < text.size();) {
            const ssize_t count = ::write(file, text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0)
                written = false;
            else
                done += static_cast<std::size_t>(count);
        }
        descriptor = file;
        return true;
    }
    refusal = "the lock file " + path + " keeps being replaced";
    return false;
}
