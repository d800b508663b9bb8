#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

class Processor3D;

namespace testsupport {

/// The values of a span as a list, for comparisons that print both sides.
template <typename T>
std::vector<std::remove_const_t<T>> listOf(std::span<T> values) {
    return {values.begin(), values.end()};
}

/// Creates a fresh temporary folder, makes it the working directory for the
/// object's lifetime and restores the old working directory afterwards.
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

/// Saves every Settings member and restores it on destruction.
class SettingsGuard {
public:
    SettingsGuard();
    ~SettingsGuard();
};

/// Captures what is written to std::cerr (or std::cout) while alive.
class CaptureStream {
public:
    explicit CaptureStream(std::ostream& stream);
    ~CaptureStream();
    std::string text() const;

private:
    std::ostream& stream_;
    std::streambuf* old_;
    struct Buffer;
    Buffer* buffer_;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs the microevo executable with the given argument string in `dir`.
RunResult runMicroevo(const std::filesystem::path& dir, const std::string& args);

/// Runs a script text (lines of more than two characters are kept) through a
/// fresh processor in the current folder and returns it.
/// Runs a script text through a fresh processor on `threads` threads.
Processor3D& runScriptText(const std::string& script, unsigned threads = 1);

std::string readFile(const std::filesystem::path& file);
/// The values of a cell's per-substrate list, to compare with a vector.
template <typename Values>
std::vector<float> floats(const Values& values) {
    return std::vector<float>(values.begin(), values.end());
}
/// Every regular file below `root` with its contents, by relative path.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root);
void writeFile(const std::filesystem::path& file, const std::string& text);

}  // namespace testsupport
