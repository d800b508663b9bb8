#include "driver/RunInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/uuid/detail/sha1.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "microevo/Version.h"

namespace {

std::string isoTime(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::ostringstream text;
    text << std::put_time(&utc, "%Y-%m-%dT%H:%M:%SZ");
    return text.str();
}

/// Writes `text` to a temporary file beside `path`, syncs it and renames it
/// over `path`: a reader finds the old file or the new one, never a part.
bool writeAtomically(const std::string& path, const std::string& text, std::string* reason) {
    const std::string temporary = path + ".tmp";
    auto fail = [&](int error, bool remove) {
        if (remove) ::unlink(temporary.c_str());
        if (reason != nullptr) *reason = std::strerror(error);
        return false;
    };
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) return fail(errno, false);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t count = ::write(file, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : ENOSPC;
            ::close(file);
            return fail(error, true);
        }
        done += static_cast<std::size_t>(count);
    }
    if (::fsync(file) != 0) {
        const int error = errno;
        ::close(file);
        return fail(error, true);
    }
    if (::close(file) != 0) return fail(errno, true);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno, true);
    return true;
}

}  // namespace

RunInfo::RunInfo(int argc, char** argv)
    : arguments(argv, argv + argc), start(std::chrono::system_clock::now()) {}

std::string RunInfo::fileHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytesHash(bytes);
}

void RunInfo::setScriptBytes(const std::string& bytes) {
    scriptHash = bytesHash(bytes);
}

std::string RunInfo::bytesHash(const std::string& bytes) {
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(bytes.data(), bytes.size());
    unsigned int digest[5];
    sha.get_digest(digest);
    std::ostringstream text;
    for (unsigned int word : digest) text << std::hex << std::setw(8) << std::setfill('0') << word;
    return text.str();
}

bool RunInfo::write(int exitStatus, std::string* reason) const {
    nlohmann::json info;
    info["program"] = "microevo";
    info["version"] = MICROEVO_VERSION;
    info["arguments"] = arguments;
    info["script"] = scriptPath;
    info["script_sha1"] = scriptHash;
    info["model"] = model;
    if (seed)
        info["seed"] = *seed;
    else
        info["seed"] = "clock";
    info["start"] = isoTime(start);
    info["end"] = isoTime(std::chrono::system_clock::now());
    info["exit_status"] = exitStatus;
    if (interruption)
        info["interrupted"] = {{"signal", interruption->first},
                               {"generation", interruption->second}};
    if (stop)
        info["stopped"] = {{"reason", stop->reason},
                           {"message", stop->message},
                           {"generation", stop->generation}};
    if (invariantsChecked) info["invariants_checked"] = true;
    // Arguments are bytes, not always UTF-8: a byte sequence that is not
    // UTF-8 is written as U+FFFD (the replacement character), valid text as
    // it is, so the file is always valid JSON.
    return writeAtomically(
        "run-info.json",
        info.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", reason);
}

void RunInfo::setInterruption(const std::string& signal, int generation) {
    interruption = std::make_pair(signal, generation);
}

void RunInfo::setStop(const std::string& reason, const std::string& message, int generation) {
    stop = Stop{reason, message, generation};
}

std::string RunInfo::startTime() const { return isoTime(start); }

std::string RunInfo::commandLine() const {
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}
