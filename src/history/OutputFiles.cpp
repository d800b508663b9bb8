#include "history/OutputFiles.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

/// Texts waiting for the writer thread, at most: the formatting runs ahead of
/// the disk by this much.
constexpr std::size_t QUEUE_LIMIT = 8u << 20;

}  // namespace

OutputFiles::~OutputFiles() {
    if (!writer.joinable()) return;
    {
        std::unique_lock<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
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
    Job job{path, std::string(text), append};
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return queuedBytes < QUEUE_LIMIT; });
        queuedBytes += job.text.size();
        queue.push_back(std::move(job));
    }
    changed.notify_all();
    return true;
}

void OutputFiles::work() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) return;
        Job job = std::move(queue.front());
        queue.pop_front();
        busy = true;
        guard.unlock();
        // Counters and failures are only touched here while a job is out of
        // the queue; readers wait for `busy` to drop first.
        writeNow(job.path, job.text, job.append);
        guard.lock();
        busy = false;
        queuedBytes -= job.text.size();
        changed.notify_all();
    }
}

void OutputFiles::flush() const {
    if (!background) return;
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return queue.empty() && !busy; });
}

bool OutputFiles::writeNow(const std::string& path, std::string_view text, bool append) {
    if (append && text.empty()) return true;
    std::FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (file == nullptr) {
        recordFailure(path);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = (std::fclose(file) == 0) && written;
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
