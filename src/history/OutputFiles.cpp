#include "history/OutputFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

/// Texts handed to the writer thread at once, and waiting for it at most:
/// the formatting runs ahead of the disk by this much.
constexpr std::size_t BATCH_BYTES = 256u << 10;
constexpr std::size_t BATCH_FILES = 512;
constexpr std::size_t QUEUE_LIMIT = 8u << 20;

}  // namespace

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
    if (background) return;
    try {
        writer = std::thread([this] { work(); });
        background = true;
    } catch (const std::system_error&) {
        // Without a thread the files are written at once, as before.
    }
}

bool OutputFiles::write(const std::string& path, std::string_view text, bool append) {
    if (!background) return writeNow(path, text, append);
    if (append && text.empty()) return true;
    batch.push_back(Job{path, std::string(text), append});
    batchBytes += text.size();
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
    std::vector<std::vector<Job>> taken;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        workArrived.wait(guard, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) return;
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
    workDone.wait(guard, [&] { return queue.empty() && !busy; });
}

bool OutputFiles::writeNow(const std::string& path, std::string_view text, bool append) {
    if (append && text.empty()) return true;
    const int file = ::open(path.c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (file < 0) {
        recordFailure(path);
        return false;
    }
    bool written = true;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t count = ::write(file, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    written = (::close(file) == 0) && written;
    if (!written) {
        recordFailure(path);
    } else {
        bytes += text.size();
        ++fileCount;
    }
    return written;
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
    if (error || !std::filesystem::is_directory(path, error)) {
        recordFailure(path);
        return false;
    }
    return true;
}

bool OutputFiles::removeFolder(const std::string& path) {
    flush();
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        recordFailure(path);
        return false;
    }
    return true;
}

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

void OutputFiles::recordFailure(const std::string& path) {
    if (failures == 0) first = path;
    ++failures;
}
