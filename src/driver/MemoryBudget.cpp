#include "driver/MemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

// Live bytes of a cell: the cell with its substrates and history entry,
// and per population, gene, allele and model-1 record what it keeps. Each
// is about a quarter above what a cell of the benchmark's workloads holds.
constexpr double CELL_BYTES = 512;
constexpr double POPULATION_BYTES = 256;
constexpr double GENE_BYTES = 64;
constexpr double ALLELE_BYTES = 8;
constexpr double RECORD_BYTES = 192;
constexpr double SUBSTRATE_BYTES = 32;
// A peak holds up to half as much again as the live state: buffers of the
// exchange and of the write-outs, and memory freed but not given back.
constexpr double PEAK_OVER_LIVE = 1.5;
// A text history row of a cell: a size per population, a concentration per
// substrate and a share per allele (model 1: a value and an amount), a
// quarter above what the workloads' rows take, and the rows' own ends.
constexpr double ROW_MARGIN = 1.25;
constexpr double ROW_BYTES = 16;
// The dataset's writer, per cell, at a write-out.
constexpr double NETCDF_BYTES = 256;
// The program itself, and the texts queued for the text form's writer.
constexpr double PROGRAM_BYTES = 64e6;
constexpr double TEXT_WRITER_BYTES = 32e6;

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

std::uint64_t MemoryBudget::estimate(const Lattice& lattice) {
    const auto n = [](std::uint64_t value) { return static_cast<double>(value); };
    const double live = CELL_BYTES + POPULATION_BYTES * n(lattice.populations) +
                        GENE_BYTES * n(lattice.genes) + ALLELE_BYTES * n(lattice.alleles) +
                        RECORD_BYTES * n(lattice.records) + SUBSTRATE_BYTES * n(lattice.substrates);
    const double row =
        ROW_BYTES + ROW_MARGIN * (8.0 * n(lattice.populations) + 4.0 * n(lattice.substrates) +
                                  (lattice.subpopulations ? 12.0 : 4.0) * n(lattice.alleles));
    const double perCell =
        PEAK_OVER_LIVE * live + n(lattice.textRows) * row + (lattice.netcdf ? NETCDF_BYTES : 0.0);
    const double bytes = PROGRAM_BYTES + (lattice.textRows > 0 ? TEXT_WRITER_BYTES : 0.0) +
                         n(lattice.cells) * perCell;
    // Beyond 2^64 the estimate is refused anyway.
    return bytes >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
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
