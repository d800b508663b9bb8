#include "driver/HugePages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace hugepages {

namespace {

constexpr const char* SETTING = "glibc.malloc.hugetlb=";

}  // namespace

bool kernelOffersHugePages() {
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    if (!std::getline(file, modes)) return false;
    return modes.find("[always]") != std::string::npos ||
           modes.find("[madvise]") != std::string::npos;
}

std::optional<std::string> withHugePages(const char* current) {
    const std::string value = current == nullptr ? std::string() : std::string(current);
    if (value.find(SETTING) != std::string::npos) return std::nullopt;
    return (value.empty() ? value : value + ":") + SETTING + "1";
}

void restartOnHugePages(char** argv) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
    if (!LIBRARY_ALLOCATOR) return;
    // A preloaded library (a memory checker, a heap profiler) owns the
    // allocator and may not follow the program into a new image.
    if (const char* preload = std::getenv("LD_PRELOAD"); preload != nullptr && *preload != '\0')
        return;
    const char* current = std::getenv(TUNABLES);
    const std::optional<std::string> tunables = withHugePages(current);
    if (!tunables || !kernelOffersHugePages()) return;
    const std::string previous = current == nullptr ? std::string() : std::string(current);
    if (::setenv(TUNABLES, tunables->c_str(), 1) != 0) return;
    // The binary's own path rather than /proc/self/exe, so that the process
    // keeps its name (what ps, pgrep and pkill look for).
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length > 0 && static_cast<std::size_t>(length) < self.size() - 1) {
        self.resize(static_cast<std::size_t>(length));
        if (!self.ends_with(" (deleted)")) ::execv(self.c_str(), argv);
    }
    // Not started again: go on as before, with the environment as it was.
    if (current == nullptr)
        ::unsetenv(TUNABLES);
    else
        ::setenv(TUNABLES, previous.c_str(), 1);
#else
    (void)argv;
#endif
}

}  // namespace hugepages
