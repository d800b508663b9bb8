#include "driver/RunInfo.h"

#include <boost/uuid/detail/sha1.hpp>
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

bool RunInfo::write(int exitStatus) const {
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
    std::ofstream out("run-info.json", std::ios::trunc);
    // Arguments are bytes, not always UTF-8: a byte sequence that is not
    // UTF-8 is written as U+FFFD (the replacement character), valid text as
    // it is, so the file is always valid JSON.
    out << info.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return static_cast<bool>(out);
}
