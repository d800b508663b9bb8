/*
 * Builds the provenance record of a run and writes it as JSON. The constructor captures the
 * arguments and the start time, the setters fill in the script, seed, model, interruption and
 * stop, and `write` assembles the object and passes its text to `writeAtomically`. Byte strings
 * that may not be UTF-8 go through `escapedText`, which relies on `utf8Length`. The static helpers
 * read a file whole and hash bytes with SHA-1, which is how the script hash is made.
 */
#include "driver/RunInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/detail/sha1.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "microevo/Version.h"

namespace {

// Whole seconds only, formatted in UTC with the reentrant gmtime_r, so the result never depends on
// the local time zone.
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
    // The temporary sits in the same folder as `path`, so the rename below replaces the file
    // within one file system.
    const std::string temporary = path + ".tmp";
    // Shared exit: removes the temporary only when it may already exist, stores the error text
    // when the caller asked for it, and always yields false so each failure can `return
    // fail(...)`.
    auto fail = [&](int error, bool remove) {
        if (remove) ::unlink(temporary.c_str());
        if (reason != nullptr) *reason = std::strerror(error);
        return false;
    };
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) return fail(errno, false);
    // A write may take fewer bytes than offered, so the loop goes on from `done` until every byte
    // is out; EINTR simply retries.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t count = ::write(file, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // A write that returns 0 sets no errno, so it is reported as ENOSPC. errno is saved
            // before `close`, which may change it.
            const int error = count < 0 ? errno : ENOSPC;
            ::close(file);
            return fail(error, true);
        }
        done += static_cast<std::size_t>(count);
    }
    // The data must be on disk before the new name points at it; otherwise a crash after the
    // rename could leave an empty or partial file under `path`.
    if (::fsync(file) != 0) {
        const int error = errno;
        ::close(file);
        return fail(error, true);
    }
    if (::close(file) != 0) return fail(errno, true);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno, true);
    return true;
}

/// Length of the valid UTF-8 sequence at `at` (1 to 4), 0 when the bytes
/// there are not one: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    // Past the end this yields 0, which fails the continuation test, so a sequence cut off at the
    // end is rejected and never read beyond.
    const auto byte = [&](std::size_t n) {
        return at + n < text.size() ? static_cast<unsigned char>(text[at + n]) : 0u;
    };
    const unsigned first = byte(0);
    const auto continuation = [&](std::size_t n) { return (byte(n) & 0xC0u) == 0x80u; };
    if (first < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes. Example: C3 A9
    // gives 2.
    if (first >= 0xC2 && first <= 0xDF) return continuation(1) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        const unsigned second = byte(1);
        // E0 followed by less than A0 would encode a code point below U+0800 that fits in two
        // bytes.
        if (first == 0xE0 && second < 0xA0) return 0;  // overlong
        // ED followed by A0 to BF would encode U+D800 to U+DFFF.
        if (first == 0xED && second > 0x9F) return 0;  // surrogate
        return continuation(1) && continuation(2) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        const unsigned second = byte(1);
        // F0 followed by less than 90 would encode a code point below U+10000.
        if (first == 0xF0 && second < 0x90) return 0;  // overlong
        if (first == 0xF4 && second > 0x8F) return 0;  // above U+10FFFF
        return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    }
    // Lone continuation bytes (0x80 to 0xBF) and F5 to FF land here.
    return 0;
}

}  // namespace

// Valid sequences are copied whole. An invalid byte is consumed alone, so the next byte is tried
// as a fresh start. Example: "a", 0xFF, "b" gives `a\xffb`.
std::string RunInfo::escapedText(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8Length(bytes, at);
        if (length > 0) {
            text.append(bytes, at, length);
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        text += "\\x";
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// argv[0] is kept as the first argument.
RunInfo::RunInfo(int argc, char** argv)
    : arguments(argv, argv + argc), start(std::chrono::system_clock::now()) {}

// An empty result cannot be taken for a hash, which is always 40 hexadecimal digits.
std::string RunInfo::fileHash(const std::string& path) {
    std::string bytes;
    if (!fileBytes(path, bytes)) return std::string();
    return bytesHash(bytes);
}

bool RunInfo::fileBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Room for the size the file has now and one byte more, so that a file
    // that did not grow meanwhile is read without growing the buffer.
    struct stat status {};
    std::size_t room = 4096;
    // st_size means nothing for pipes and devices, so those start at 4096. Example: a 10000-byte
    // file gets room 10001; the final read returns 0 into the spare byte with no resize.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        room = static_cast<std::size_t>(status.st_size) + 1;
    bytes.resize(room);
    std::size_t have = 0;
    for (;;) {
        // When the buffer is full it doubles, so a growing file or a pipe costs few reallocations.
        if (have == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            bytes.clear();
            // errno is restored after `close`, so the caller sees the read's error.
            errno = error;
            return false;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the spare room, leaving exactly the bytes read.
    bytes.resize(have);
    return true;
}

void RunInfo::setScriptBytes(const std::string& bytes) {
    // Only the hash is kept; the bytes are not stored.
    scriptHash = bytesHash(bytes);
}

std::string RunInfo::bytesHash(const std::string& bytes) {
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(bytes.data(), bytes.size());
    unsigned int digest[5];
    sha.get_digest(digest);
    std::ostringstream text;
    // setw applies only to the next output, so it is repeated for each word. Five 32-bit words,
    // each zero-padded to 8 digits, give 40 characters.
    for (unsigned int word : digest) text << std::hex << std::setw(8) << std::setfill('0') << word;
    return text.str();
}

// The end time is taken at the moment of writing. Optional keys appear only when their setter was
// called. The seed is a number, or the text "clock" when setSeed never ran. The file goes to the
// current working directory.
bool RunInfo::write(int exitStatus, std::string* reason) const {
    nlohmann::json info;
    info["program"] = "microevo";
    info["version"] = MICROEVO_VERSION;
    // Arguments are bytes, not always UTF-8: they are written escaped, so
    // the file is always valid JSON and no byte is lost.
    nlohmann::json escapedArguments = nlohmann::json::array();
    for (const std::string& argument : arguments) escapedArguments.push_back(escapedText(argument));
    info["arguments"] = escapedArguments;
    info["script"] = escapedText(scriptPath);
    // Empty when setScriptBytes was never called.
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
                           {"message", escapedText(stop->message)},
                           {"generation", stop->generation}};
    if (invariantsChecked) info["invariants_checked"] = true;
    // Every text above is valid UTF-8; replacing is only a last guard.
    return writeAtomically(
        "run-info.json",
        info.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", reason);
}

void RunInfo::setInterruption(const std::string& signal, int generation) {
    // A later call replaces the earlier record; the same holds for setStop.
    interruption = std::make_pair(signal, generation);
}

void RunInfo::setStop(const std::string& reason, const std::string& message, int generation) {
    stop = Stop{reason, message, generation};
}

std::string RunInfo::startTime() const { return isoTime(start); }

std::string RunInfo::commandLine() const {
    std::string text;
    // Arguments are joined as they are, without quoting, so an argument that contains a space
    // cannot be told apart from two.
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}
