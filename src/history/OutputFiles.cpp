/*
 * Writes text files either at once or through one background writer thread. When the thread runs,
 * `write` collects jobs into a batch and `submit` moves whole batches onto a shared queue; `work`
 * drains that queue outside the lock, calling `writeNow` for each job. Byte, file and failure
 * counters change only in `writeNow` and `recordFailure`, so every getter and every folder or
 * read-back call first runs `flush`, waiting until the queue is empty and the writer is idle.
 * `writeRows` writes one file and never leaves a partial line after a failed write.
 */
#include "history/OutputFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "environment/RunSignals.h"

namespace {

/// Texts handed to the writer thread at once, and waiting for it at most:
/// the formatting runs ahead of the disk by this much.
constexpr std::size_t BATCH_BYTES = 256u << 10;
constexpr std::size_t BATCH_FILES = 512;
// `submit` waits while this much is queued; it checks before adding, so the queue can go past the
// limit by one batch.
constexpr std::size_t QUEUE_LIMIT = 8u << 20;

}  // namespace

// Any waiting batch is queued before stopping, and `work` returns only once the queue is empty, so
// every job is written before `join` returns.
OutputFiles::~OutputFiles() {
    if (!writer.joinable()) return;
    submit();
    {
        std::unique_lock<std::mutex> guard(lock);
        stopping = true;
    }
    workArrived.notify_one();
    writer.join();
}

void OutputFiles::writeInBackground() {
    // A second call keeps the running thread.
    if (background) return;
    try {
        // Born with the run's signals blocked: they are the main thread's,
        // looked at between generations.
        const runsignals::ScopedBlock blocked;
        writer = std::thread([this] { work(); });
        background = true;
    } catch (const std::system_error&) {
        // Without a thread the files are written at once, as before.
    }
}

bool OutputFiles::write(const std::string& path, std::string_view text, bool append) {
    if (!background) return writeNow(path, text, append);
    // An empty append changes nothing, as in `writeNow`, so it never becomes a job.
    if (append && text.empty()) return true;
    batch.push_back(Job{path, std::string(text), append});
    batchBytes += text.size();
    // A batch is handed over at 256 KiB of text or 512 jobs, whichever comes first; smaller
    // batches wait for `submit` from `flush` or the destructor.
    if (batchBytes >= BATCH_BYTES || batch.size() >= BATCH_FILES) submit();
    return true;
}

void OutputFiles::submit() const {
    if (batch.empty()) return;
    {
        std::unique_lock<std::mutex> guard(lock);
        workDone.wait(guard, [&] { return queuedBytes < QUEUE_LIMIT; });
        queuedBytes += batchBytes;
        queue.push_back(std::move(batch));
    }
    workArrived.notify_one();
    batch.clear();
    batchBytes = 0;
}

void OutputFiles::work() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        workArrived.wait(guard, [&] { return stopping || !queue.empty(); });
        // Only reached with `stopping` set, after the queue has drained.
        if (queue.empty()) return;
        // Swapping takes every queued batch in one step, so files are written without the lock
        // while `submit` keeps queueing.
        taken.swap(queue);
        busy = true;
        guard.unlock();
        for (std::vector<Job>& jobs : taken) {
            // Counters and failures are only touched here while `busy`;
            // readers wait for it to drop first.
            std::size_t written = 0;
            for (const Job& job : jobs) {
                writeNow(job.path, job.text, job.append);
                written += job.text.size();
            }
            guard.lock();
            // Subtracting after each batch wakes a `submit` blocked on the limit as soon as room
            // frees up, not only after all taken batches.
            queuedBytes -= written;
            guard.unlock();
            workDone.notify_all();
        }
        taken.clear();
        guard.lock();
        busy = false;
        workDone.notify_all();
    }
}

void OutputFiles::flush() const {
    if (!background) return;
    submit();
    std::unique_lock<std::mutex> guard(lock);
    // `busy` covers batches already taken off the queue but not yet written.
    workDone.wait(guard, [&] { return queue.empty() && !busy; });
}

bool OutputFiles::writeRows(const std::string& path, std::string_view text, bool append,
                            std::string* reason) {
    if (append && text.empty()) return true;
    auto fail = [reason](int error) {
        if (reason != nullptr) *reason = std::strerror(error);
        return false;
    };
    const int file = ::open(path.c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (file < 0) return fail(errno);
    int error = 0;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(file, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // A write that makes no progress without a reason is a full device.
            error = count < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    if (error != 0) {
        // Keep the file's lines whole: cut after the last complete line
        // written. What this call wrote ends the file, so the file held
        // `end - done` bytes before it (asked only now: most writes succeed).
        const off_t end = ::lseek(file, 0, SEEK_END);
        // Example: the file held 100 bytes and "ab\ncd" failed after all 5 bytes, so end is 105;
        // the last newline is at 2, kept is 3 and the file is cut to 103.
        const std::size_t lastEnd = text.substr(0, done).rfind('\n');
        const off_t kept = lastEnd == std::string_view::npos ? 0 : static_cast<off_t>(lastEnd + 1);
        // Skips the cut when the file is shorter than this call's bytes, which would make `keep`
        // negative.
        if (end >= static_cast<off_t>(done)) {
            const off_t keep = end - static_cast<off_t>(done) + kept;
            while (::ftruncate(file, keep) != 0 && errno == EINTR) {
            }
        }
    }
    // A close error is reported only when every write succeeded.
    if (::close(file) != 0 && error == 0) error = errno;
    return error == 0 ? true : fail(error);
}

bool OutputFiles::writeNow(const std::string& path, std::string_view text, bool append) {
    if (append && text.empty()) return true;
    std::string reason;
    if (!writeRows(path, text, append, &reason)) {
        recordFailure(path, reason);
        return false;
    }
    bytes += text.size();
    ++fileCount;
    return true;
}

bool OutputFiles::read(const std::string& path, std::string& text) {
    text.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool OutputFiles::readBack(const std::string& path, std::string& text) const {
    flush();
    return read(path, text);
}

bool OutputFiles::createFolder(const std::string& path) {
    flush();
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // A path that exists but is not a directory also fails, with "not a folder" when no error code
    // is set.
    if (error || !std::filesystem::is_directory(path, error)) {
        recordFailure(path, error ? error.message() : "not a folder");
        return false;
    }
    return true;
}

bool OutputFiles::removeFolder(const std::string& path) {
    flush();
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        recordFailure(path, error.message());
        return false;
    }
    return true;
}

// This getter and those below flush first, so their values include every job written so far.
std::uint64_t OutputFiles::bytesWritten() const {
    flush();
    return bytes;
}

std::uint64_t OutputFiles::filesWritten() const {
    flush();
    return fileCount;
}

bool OutputFiles::failed() const {
    flush();
    return failures != 0;
}

std::uint64_t OutputFiles::failureCount() const {
    flush();
    return failures;
}

const std::string& OutputFiles::firstFailure() const {
    flush();
    return first;
}

const std::string& OutputFiles::firstFailureReason() const {
    flush();
    return firstReason;
}

void OutputFiles::recordFailure(const std::string& path, const std::string& reason) {
    // Every failure is counted, but only the first one's path and reason are kept.
    if (failures == 0) {
        first = path;
        firstReason = reason;
    }
    ++failures;
    failedFlag.store(true);
}
