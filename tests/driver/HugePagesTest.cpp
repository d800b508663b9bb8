// The program's heap on huge pages: the setting it adds to the C library's,
// and a real run that starts itself again with it, or leaves the user's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "driver/HugePages.h"

namespace fs = std::filesystem;

namespace {

// Traces the rule case by case: no value or an empty one gives just the hugetlb setting, another
// tunable gets it appended after a colon, and any value that already names glibc.malloc.hugetlb,
// whether 0 or 1, gives nullopt, meaning the environment is left as it is.
TEST(HugePagesTest, AddsTheSettingUnlessOneIsChosen) {
    struct Case {
        const char* current;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", std::nullopt},
    };
    // A failing case is labelled by its input, with "(unset)" for the null entry because streaming
    // a null char pointer is not allowed.
    for (const Case& c : cases)
        EXPECT_EQ(hugepages::withHugePages(c.current), c.expected)
            << (c.current == nullptr ? "(unset)" : c.current);
}

/// Why the program would not start again on this machine, or empty.
std::string whyNoHugePages() {
    // When the library allocator is not in use the program never restarts, so there is nothing for
    // the run tests to observe.
    if (!hugepages::LIBRARY_ALLOCATOR)
        return "a sanitizer brings its own allocator, so the program does not start again";
#if !defined(__GLIBC__) || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 35)
    return "the C library has no huge-page setting for its heap";
#endif
    if (!hugepages::kernelOffersHugePages())
        return "the kernel offers no transparent huge pages (missing or turned off)";
    return "";
}

/// The environment of process `pid` as "NAME=value" entries.
std::vector<std::string> environmentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::vector<std::string> entries;
    // /proc/<pid>/environ separates entries with NUL bytes and shows the environment of the image
    // the process last exec'd, so after a restart it holds the new value; if the file cannot be
    // opened the loop ends at once and the list is empty.
    for (std::string entry; std::getline(file, entry, '\0');) entries.push_back(entry);
    return entries;
}

std::optional<std::string> tunablesOf(pid_t pid) {
    // The prefix match with rfind at position 0 finds the entry for the variable; nullopt means it
    // is absent, which differs from an empty value.
    const std::string prefix = std::string(hugepages::TUNABLES) + "=";
    for (const std::string& entry : environmentOf(pid))
        if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
    return std::nullopt;
}

/// Starts the executable on `script` in the current folder with
/// GLIBC_TUNABLES set to `tunables` (unset when null) and no preloads.
pid_t start(const char* tunables) {
    const pid_t pid = ::fork();
    // The child drops preloads and sends its output to /dev/null, exiting with 127 if that or
    // execv fails; the parent gets -1 if fork failed, which the callers' ASSERT_GT catches.
    if (pid == 0) {
        ::unsetenv("LD_PRELOAD");
        if (tunables == nullptr)
            ::unsetenv(hugepages::TUNABLES);
        else
            ::setenv(hugepages::TUNABLES, tunables, 1);
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            ::_exit(127);
        // The script name is relative, so it must be in the current folder when the child starts.
        char* argv[] = {const_cast<char*>(MICROEVO_EXE), const_cast<char*>("endless.txt"), nullptr};
        ::execv(MICROEVO_EXE, argv);
        ::_exit(127);
    }
    return pid;
}

// Returns the exit code for a normal exit and the negated signal otherwise; a run that catches
// SIGTERM and exits with 143 gives 143, one killed by it gives -15.
int stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    // Only EINTR is retried; on any other failure status stays 0, which reads as exit code 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

/// Waits (at most 30 s) until `done` holds.
template <typename Condition>
bool waitFor(Condition done) {
    // Polls every 20 ms and returns true as soon as the condition holds, or false once 30 s have
    // passed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class HugePagesRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips before writing anything when the restart cannot happen on this machine.
        if (const std::string why = whyNoHugePages(); !why.empty()) GTEST_SKIP() << why;
        // ITERATE is large enough that the run goes on until the test stops it.
        testsupport::writeFile(
            work.path() / "endless.txt",
            "declare\nDIMENSION = 2D: 3x3\nVOLUME = 1\nNONSPECIFIC = 1\nSPECIFIC = 1\n"
            "SUBSTRATES_NS = 0.5\nSUBSTRATES_SS = 0.1\nINFLOW_NS = 0.5\n"
            "FLOW = (0.05, 0)\nDIFFUSION_RATE = 0.01\n"
            "POPULATION = 1\nSIZE = 1e9\nK_FLOW = 0.5\n"
            "GENE_N = 1; allele_values = 1.0, 1.2; allele_concentrations = 0.7, 0.3\n"
            "end pop\nend declare\nITERATE = 100000000\n");
    }
    testsupport::ScopedWorkDir work;
};

TEST_F(HugePagesRunTest, ARunStartsItselfAgainOnHugePagesAndStopsAsAlways) {
    const pid_t pid = start(nullptr);
    ASSERT_GT(pid, 0);
    // The restart comes before anything runs: once the run writes, it is done.
    const bool running = waitFor([&] { return fs::exists(work.path() / "log.txt"); });
    // Both the environment and the name are read while the process is still alive, before stop
    // reaps it.
    const std::optional<std::string> tunables = tunablesOf(pid);
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    // The same process runs the script and answers its signals.
    const int status = stop(pid);
    EXPECT_TRUE(running);
    EXPECT_EQ(tunables, std::optional<std::string>("glibc.malloc.hugetlb=1"));
    EXPECT_EQ(name, fs::path(MICROEVO_EXE).filename().string()) << "the process keeps its name";
    // The program answers SIGTERM with exit status 128 + SIGTERM instead of dying from the signal.
    EXPECT_EQ(status, 128 + SIGTERM) << "the run answers a stop request with its usual status";
}

TEST_F(HugePagesRunTest, TheUsersOwnSettingIsLeftAlone) {
    // The user's value already names the hugetlb tunable, so the run keeps it unchanged.
    const pid_t pid = start("glibc.malloc.hugetlb=0");
    ASSERT_GT(pid, 0);
    const bool running = waitFor([&] { return fs::exists(work.path() / "log.txt"); });
    const std::optional<std::string> tunables = tunablesOf(pid);
    stop(pid);
    EXPECT_TRUE(running);
    EXPECT_EQ(tunables, std::optional<std::string>("glibc.malloc.hugetlb=0"));
}

}  // namespace
