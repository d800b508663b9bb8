#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "history/SafeFileNames.h"

class OutputFiles;
class PolymorphPopulation;
class SubstratesSet;
struct SwapContext;

/// The biography tables under "statistics/biography/": one file per
/// substrate (nonspecific, then specific) and one per registered population
/// code, each with a header of cell coordinates and one row per generation
/// holding one value per cell.
///
/// A population's file is named after its entry in the name list, which is
/// indexed like the registry's population list (a phage declared in between
/// takes no entry, so no name shifts to another population); a code without
/// an entry, such as one registered during the run, after its type: "Pop",
/// "Inf" or "Phage" followed by its index plus one. A code registered during the run gets its
/// file, with its header, at the first swap that knows it.
class BiographyWriter {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    static constexpr const char* FOLDER = "statistics/biography/";

    /// Truncates every file and writes its header.
    void prepare(const SubstratesSet& substrates, const std::vector<std::string>& populationNames,
                 const std::vector<PolymorphPopulation*>& registry, const SwapContext& layout,
                 OutputFiles& files, SafeFileNames& names);
    /// Appends one row per buffered generation to every file.
    void write(const SwapContext& context);

    bool prepared() const { return isPrepared; }

    /// The name of registry entry `code`: its entry in `declaredNames`, else
    /// its type and number ("Pop3").
    static std::string codeName(const std::vector<std::string>& declaredNames, std::size_t code,
                                PolymorphPopulation* entry);

private:
    struct Series {
        std::string path;
        std::string label;
    };

    void addSeries(std::vector<Series>& list, const std::string& label, const std::string& fileName,
                   OutputFiles& files, SafeFileNames& names);
    void addCodeSeries(std::size_t code, PolymorphPopulation* entry, OutputFiles& files,
                       SafeFileNames& names);

    bool isPrepared = false;
    std::vector<Series> substrateSeries;
    std::size_t nonspecificCount = 0;
    std::vector<Series> codeSeries;
    std::vector<std::string> populationNames;
    SafeFileNames::Scope scope;
    /// "(i, j, k)\t" for every cell, in cell order.
    std::string headerCells;
    std::string text;
    std::vector<double> block;
};
