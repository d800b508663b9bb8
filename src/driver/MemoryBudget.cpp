#include "driver/MemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

constexpr std::uint64_t CELL_BYTES = 8704;
constexpr std::uint64_t POPULATION_BYTES = 1024;
constexpr std::uint64_t SUBSTRATE_BYTES = 64;

/// A limit file's number; "max" or anything unreadable gives no limit.
std::uint64_t readLimit(const std::string& file) {
    std::ifstream in(file);
    unsigned long long value = 0;
    if (!(in >> value)) return UINT64_MAX;
    return value;
}

/// The smallest limit of `file` in the group `path` under `mount` and in
/// every group above it. Inside a container the group's path may not exist
/// under the mount (the mount shows the group itself as its root), so the
/// mount's root is always read as well.
std::uint64_t groupLimit(const std::string& mount, std::string path, const std::string& file) {
    std::uint64_t limit = readLimit(mount + "/" + file);
    while (!path.empty() && path != "/") {
        limit = std::min(limit, readLimit(mount + path + "/" + file));
        path.erase(path.find_last_of('/'));
    }
    return limit;
}

}  // namespace

std::uint64_t MemoryBudget::estimate(std::uint64_t cells, std::uint64_t populations,
                                     std::uint64_t substrates) {
    return cells * (CELL_BYTES + POPULATION_BYTES * populations + SUBSTRATE_BYTES * substrates);
}

std::uint64_t MemoryBudget::available() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t limit = pages > 0 && pageSize > 0
                              ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                              : UINT64_MAX;
    // Lines of /proc/self/cgroup: "id:controllers:path"; version 2 has id 0
    // and no controllers.
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            limit = std::min(limit, groupLimit("/sys/fs/cgroup", path, "memory.max"));
            limit = std::min(limit, groupLimit("/sys/fs/cgroup/unified", path, "memory.max"));
        } else if ((',' + controllers + ',').find(",memory,") != std::string::npos) {
            limit = std::min(limit,
                             groupLimit("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes"));
        }
    }
    return limit == UINT64_MAX ? 0 : limit;
}

std::string MemoryBudget::gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}
