/*
 * Helpers shared by the tests: a temporary working folder, a Settings reset around a test, capture
 * of a standard stream, runs of the microevo executable through the shell, runs of a script text
 * through the Processor3D singleton, and small readers and writers of whole files.
 */
#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "driver/Processor3D.h"
#include "driver/Settings.h"

namespace fs = std::filesystem;

namespace testsupport {

// mkdtemp fills in the trailing XXXXXX in place and creates the folder, so the path is unique. The
// old working folder is recorded first so the destructor can return to it.
ScopedWorkDir::ScopedWorkDir() : previous_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "microevo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    fs::current_path(dir_);
}

ScopedWorkDir::~ScopedWorkDir() {
    // The error_code overloads keep the destructor from throwing. The working folder is left
    // before it is removed.
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(dir_, ec);
}


SettingsGuard::SettingsGuard() { Settings::reset(); }
SettingsGuard::~SettingsGuard() { Settings::reset(); }

struct CaptureStream::Buffer {
    std::stringstream text;
};

// The stream's buffer is swapped for a string buffer. The destructor puts the old buffer back
// before deleting the capture, so the stream never points at freed memory.
CaptureStream::CaptureStream(std::ostream& stream) : stream_(stream), buffer_(new Buffer) {
    old_ = stream_.rdbuf(buffer_->text.rdbuf());
}

CaptureStream::~CaptureStream() {
    stream_.rdbuf(old_);
    delete buffer_;
}

std::string CaptureStream::text() const { return buffer_->text.str(); }

RunResult runMicroevo(const fs::path& dir, const std::string& args) {
    RunResult result;
    fs::path out = dir / ".stdout.capture";
    fs::path err = dir / ".stderr.capture";
    std::string command = "cd '" + dir.string() + "' && '" + MICROEVO_EXE + "' " + args + " >'" +
                          out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    // A process ended by a signal gives -1 instead of a status.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

Processor3D& runScriptText(const std::string& script, unsigned threads) {
    // The singleton is replaced first, so no lines or state from an earlier script remain. The
    // returned reference is valid until the next reset.
    Processor3D::resetInstanceForTests();
    Processor3D& processor = *Processor3D::getInstance();
    processor.threads = threads;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2) processor.lines.push_back(line);
    processor.processScript();
    return processor;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> filesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
    return files;
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

}  // namespace testsupport
