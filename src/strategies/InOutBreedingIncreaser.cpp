#include "strategies/InOutBreedingIncreaser.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <boost/filesystem.hpp>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <set>

#include "history/SafeFileNames.h"
#include "strategies/GrowthContext.h"
#include "strategies/TrophicFrame.h"

namespace fs = boost::filesystem;

namespace {

constexpr double TOLERANCE = 0.0001;

std::atomic<std::uint64_t> unwritten{0};

/// Reports a landscape file that could not be written; the run's status
/// shows it (see unwrittenFiles).
void reportUnwritten(const std::string& file) {
    ++unwritten;
    std::cerr << "Error: the landscape file " << file
              << " could not be written: " << std::strerror(errno) << std::endl;
}

std::string populationNumber() { return std::to_string(GrowthContext::currentPopulation); }

void skipLine(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

/// Output folder from the first line of dirName.txt, created if missing, as a
/// prefix for output file names; empty when there is no dirName.txt or its
/// first line is blank. Read afresh for every output file. The folder always
/// lies inside the working folder: separators, "..", drive colons and other
/// unsafe characters become "_" (reported once in log.txt).
std::string outputPrefix() {
    std::ifstream in("dirName.txt");
    if (!in) return {};
    std::string dir;
    std::getline(in, dir);
    while (!dir.empty() && (dir.back() == '\r' || dir.back() == ' ' || dir.back() == '\t'))
        dir.pop_back();
    if (dir.empty()) return {};
    std::string safe = SafeFileNames::sanitize(dir);
    static std::mutex reportedMutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(reportedMutex);
    if (safe != dir && reported.insert(dir).second)
        std::cerr << "Warning! The folder name \"" << dir << "\" in dirName.txt is used as \""
                  << safe << "\" so that it stays inside the working folder" << std::endl;
    boost::system::error_code ec;
    fs::create_directories(safe, ec);
    return safe + "//";
}

/// k-th coordinate of the map grid, 1.0 + 0.2 k. Counting grid points instead
/// of adding 0.2 to a float keeps the grid advancing over any range.
float gridPoint(std::int64_t k) { return static_cast<float>(1.0 + 0.2 * static_cast<double>(k)); }

/// A map has at most this many points per axis (a range up to 401); a larger
/// range would fill the disk with one map per phase.
constexpr std::int64_t MAX_MAP_POINTS = 2001;

/// Number of grid points 1.0 + 0.2 k that do not exceed `last`, or
/// MAX_MAP_POINTS + 1 when there are more than MAX_MAP_POINTS.
std::int64_t mapPoints(double last) {
    std::int64_t count = 0;
    while (count <= MAX_MAP_POINTS && gridPoint(count) <= last) ++count;
    return count;
}

}  // namespace

InOutBreedingIncreaser::~InOutBreedingIncreaser() = default;

double InOutBreedingIncreaser::increase(double size, int nsGeneCount, int /*ssGeneCount*/,
                                        int /*prodGeneCount*/, const std::vector<float>& geneValues,
                                        const std::vector<int>& geneSubstrates,
                                        const std::vector<double>& nsAvailable,
                                        const std::vector<double>& /*ssAvailable*/,
                                        float deathRate, float flowRate, double totalSize) {
    if (loaded.empty()) load();
    if (size < TrophicFrame::MIN_SIZE) return 0.0;

    // Without two S-gene values, or without any phase, the allele has no
    // place in the landscape and its fitness is 0.
    double fitness = 0.0;
    const long sValues = static_cast<long>(geneValues.size()) - nsGeneCount;
    if (sValues > 1 && !landscape.empty()) {
        const float x = geneValues[nsGeneCount];
        const float y = geneValues[nsGeneCount + 1];
        const LandscapePhase& phase = activePhase();
        const Evaluation point = evaluate(phase, x, y);
        fitness = point.fitness;
        if (point.centreDistance2 <= TOLERANCE) writeMark("peak");
        if (fitness > phase.outsideFitness + TOLERANCE &&
            point.centreDistance2 + TOLERANCE < point.zoneRadius2) {
            writeMark("zone");
        }
        if (GrowthContext::growthRounds == phase.phaseStart) writeMap(phase);
    }

    // The nonspecific supply is divided once more by CCONS_NSP.
    double weighted = 0.0;
    for (int i = 0; i < nsGeneCount; ++i) {
        weighted += TrophicFrame::supply(geneSubstrates, nsAvailable, i, totalSize) /
                    GrowthContext::currentCconsNsp * fitness;
    }
    return TrophicFrame::survivors(weighted * size + size - flowRate * size -
                                   size * totalSize * deathRate);
}

void InOutBreedingIncreaser::load() {
    const std::string number = populationNumber();
    readPhases("fitnessConstructor" + number + ".txt");
    readRange("distrParameters" + number + ".txt");
    loaded.push_back(0);
    if (!landscape.empty()) writeMap(landscape.front());
}

void InOutBreedingIncreaser::readPhases(const std::string& file) {
    std::ifstream in(file);
    if (!in) return;
    for (int line = 0; line < 10; ++line) skipLine(in);
    LandscapePhase phase;
    // Phases follow each other as whitespace-separated tokens; the first
    // incomplete or unreadable one ends the list.
    while (in >> phase.phaseStart >> phase.peakHeight >> phase.peakSlope >> phase.peakX >>
           phase.peakY >> phase.valleySlope >> phase.valleyX >> phase.valleyY >>
           phase.outsideFitness >> phase.zoneMargin) {
        landscape.push_back(phase);
    }
}

void InOutBreedingIncreaser::readRange(const std::string& file) {
    std::ifstream in(file);
    if (!in) return;
    skipLine(in);
    // Five lines of one number each; the first three do not concern the
    // landscape. A value that cannot be read leaves the rest as they are.
    for (int line = 0; line < 3; ++line) {
        double ignored = 0.0;
        if (!(in >> ignored)) return;
        skipLine(in);
    }
    float value = 0.0f;
    if (!(in >> value)) return;
    rangeLow = value;
    skipLine(in);
    if (!(in >> value)) return;
    rangeHigh = value;
}

InOutBreedingIncreaser::Evaluation InOutBreedingIncreaser::evaluate(const LandscapePhase& phase,
                                                                    float x, float y) const {
    const float peakDx = x - phase.peakX;
    const float peakDy = y - phase.peakY;
    const float peak = phase.peakHeight - std::sqrt(peakDx * peakDx + peakDy * peakDy) * phase.peakSlope;
    const float valleyDx = x - phase.valleyX;
    const float valleyDy = y - phase.valleyY;
    const float valley = std::sqrt(valleyDx * valleyDx + valleyDy * valleyDy) * phase.valleySlope;

    Evaluation point{};
    point.fitness = std::max(peak, valley);
    const float centre = (rangeLow + rangeHigh) * 0.5f;
    const float radius = (rangeHigh - rangeLow) * 0.5f - phase.zoneMargin;
    const double dx = static_cast<double>(x) - centre;
    const double dy = static_cast<double>(y) - centre;
    point.centreDistance2 = dx * dx + dy * dy;
    point.zoneRadius2 = radius * radius;
    if (point.zoneRadius2 <= point.centreDistance2 + TOLERANCE) point.fitness = phase.outsideFitness;
    return point;
}

const LandscapePhase& InOutBreedingIncreaser::activePhase() const {
    for (std::size_t i = 0; i + 1 < landscape.size(); ++i) {
        if (GrowthContext::growthRounds < landscape[i + 1].phaseStart) return landscape[i];
    }
    return landscape.back();
}

void InOutBreedingIncreaser::writeMap(const LandscapePhase& phase) const {
    const double last = rangeHigh + TOLERANCE;
    const std::int64_t points = mapPoints(last);
    if (points > MAX_MAP_POINTS) {
        static std::mutex reportedMutex;
        static std::set<unsigned> reported;
        std::lock_guard<std::mutex> lock(reportedMutex);
        if (reported.insert(GrowthContext::currentPopulation).second)
            std::cerr << "Warning! The landscape of population " << populationNumber()
                      << " reaches " << rangeHigh << "; maps of more than " << MAX_MAP_POINTS
                      << " x " << MAX_MAP_POINTS << " points are not written" << std::endl;
        return;
    }
    const std::string file = outputPrefix() + "fitnessView_" + populationNumber() + "_on_" +
                             std::to_string(GrowthContext::growthRounds) + "_generation.txt";
    errno = 0;
    std::ofstream out(file);
    if (!out) {
        reportUnwritten(file);
        return;
    }
    // Rows are the first coordinate, columns the second; the grid starts at
    // 1.0 whatever the lower end of the range. A write that fails (a full
    // disk) ends the map.
    for (std::int64_t row = 0; row < points && out; ++row) {
        for (std::int64_t column = 0; column < points; ++column) {
            out << evaluate(phase, gridPoint(row), gridPoint(column)).fitness << "\t";
        }
        out << "\n";
    }
    out.close();
    if (!out) reportUnwritten(file);
}

std::uint64_t InOutBreedingIncreaser::unwrittenFiles() { return unwritten.load(); }

void InOutBreedingIncreaser::writeMark(const std::string& kind) {
    const std::string file = outputPrefix() + kind + "_detected_" + populationNumber() + ".txt";
    boost::system::error_code ec;
    // Only the first detection is recorded.
    if (fs::exists(file, ec)) return;
    errno = 0;
    std::ofstream out(file);
    if (out) out << kind << " detected on generation " << GrowthContext::growthRounds;
    out.close();
    if (!out) reportUnwritten(file);
}
