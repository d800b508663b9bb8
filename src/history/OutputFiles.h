#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

/// Opens, writes and closes the output files of the history, one whole text
/// per call, and remembers every failure with its reason. A file that cannot
/// be opened or written is skipped (never left with a partial line) and the
/// write-out goes on with the next one; the run sees the failure between two
/// generations (`failureSeen`), stops, and reports the failures at its end.
///
/// With `writeInBackground`, `write` hands the text to a writer thread and
/// returns at once, so that the next files' texts are formatted while these
/// go to disk. Texts are handed over in batches of a few hundred kilobytes
/// (one wake-up of the writer per batch, not per file) and at most a few
/// megabytes wait at a time. Files are written in call order; every other
/// operation (and every query of the counters) first waits until the queued
/// texts are written, and so does `flush`.
class OutputFiles {
public:
    OutputFiles() = default;
    ~OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    /// Makes later writes go through the writer thread.
    void writeInBackground();

    /// Writes `text` to `path`, truncating the file or appending to it
    /// (appending nothing leaves the file alone). Returns false (and records
    /// the failure) when it cannot be done; a write in the background
    /// returns true and records a failure when it happens.
    bool write(const std::string& path, std::string_view text, bool append);
    /// Writes `text` to `path` at once, truncating or appending, and never
    /// leaves a partial line: when the text cannot be written whole (a full
    /// disk, a short write), the file is cut back after its last whole line.
    /// False with the reason in `reason` (when given) on failure.
    static bool writeRows(const std::string& path, std::string_view text, bool append,
                          std::string* reason = nullptr);
    /// Waits until every queued text is written.
    void flush() const;
    /// Reads the whole file; false (nothing recorded) when it does not exist
    /// or cannot be read. Does not wait for queued texts: see `readBack`.
    static bool read(const std::string& path, std::string& text);
    /// `read` after the queued texts are written.
    bool readBack(const std::string& path, std::string& text) const;
    /// Creates a folder with its missing parents; records a failure.
    bool createFolder(const std::string& path);
    /// Removes a folder with its contents; a missing folder is no failure.
    bool removeFolder(const std::string& path);

    /// Bytes and files written successfully so far.
    std::uint64_t bytesWritten() const;
    std::uint64_t filesWritten() const;

    bool failed() const;
    /// `failed` without waiting for the queued texts: what the writer met so
    /// far. Safe to call at any time, e.g. between two generations.
    bool failureSeen() const noexcept { return failedFlag.load(); }
    std::uint64_t failureCount() const;
    const std::string& firstFailure() const;
    /// Why the first failure happened (the system's message).
    const std::string& firstFailureReason() const;

private:
    struct Job {
        std::string path;
        std::string text;
        bool append = false;
    };

    bool writeNow(const std::string& path, std::string_view text, bool append);
    void recordFailure(const std::string& path, const std::string& reason);
    /// Moves the batch being filled to the writer's queue.
    void submit() const;
    void work();

    std::uint64_t failures = 0;
    std::uint64_t bytes = 0;
    std::uint64_t fileCount = 0;
    std::string first;
    std::string firstReason;
    std::atomic<bool> failedFlag{false};

    bool background = false;
    std::thread writer;
    /// The batch being filled, touched by the calling thread only.
    mutable std::vector<Job> batch;
    mutable std::size_t batchBytes = 0;
    /// Shared with the writer thread under `lock`.
    mutable std::mutex lock;
    mutable std::condition_variable workArrived;
    mutable std::condition_variable workDone;
    mutable std::vector<std::vector<Job>> queue;
    mutable std::size_t queuedBytes = 0;
    bool busy = false;
    bool stopping = false;
    /// The batches the writer thread is writing, touched by it alone. Kept
    /// here rather than on its stack, so that what it holds stays reachable
    /// from this object for as long as the object lives (leak checkers look
    /// there while the thread waits).
    std::vector<std::vector<Job>> taken;
};
