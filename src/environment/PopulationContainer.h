#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "environment/PopulationSlots.h"
#include "population/CompactVector.h"
#include "population/PopulationCode.h"

class Environment;
class PolymorphPopulation;
class InfectedPolymorphPopulation;
class PhagePolymorphPopulation;

/// The populations of one cell, owned: the ordinary list (whose positions are
/// the populations' numbers in the cell; infected populations live here too),
/// a list of infected populations and the list of phages, each with the codes
/// of its populations in list order, searched in place. A cell never holds two
/// populations of one code in a list.
class PopulationContainer {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// The ordinary populations, read in place.
    using PopulationList = std::span<const std::unique_ptr<PolymorphPopulation>>;
    /// Entry k: the code of the phage or infected population at position k.
    using Codes = std::span<const PopulationCode>;
    /// Entry k: the code of the ordinary population at position k, packed.
    using PackedCodes = std::span<const PackedCode>;
    /// The codes of a viral list, with 32-bit sizes.
    using CodeIndex = CompactVector<PopulationCode>;

    PopulationContainer();
    ~PopulationContainer();
    PopulationContainer(const PopulationContainer&) = delete;
    PopulationContainer& operator=(const PopulationContainer&) = delete;
    /// Moves the lists as they are.
    PopulationContainer(PopulationContainer&&) noexcept;
    PopulationContainer& operator=(PopulationContainer&&) noexcept;

    /// A new container with a copy of every ordinary population at the size
    /// found at its position in `sizes` (0 where `sizes` is short), of every
    /// infected one at its own size and, when `phageSizes` is given, of every
    /// phage population at its size there (else no phages). The copies keep
    /// their positions, so the indices are copied as they are.
    std::unique_ptr<PopulationContainer> copyWithSizes(
        const std::vector<double>& sizes, const std::vector<double>* phageSizes = nullptr) const;

    /// Appends to the ordinary list (the population's position is set) and
    /// enters the population's code; the caller has checked that the code is
    /// new. Returns the population.
    PolymorphPopulation* addPopulation(std::unique_ptr<PolymorphPopulation> population);
    PhagePolymorphPopulation* addPhage(std::unique_ptr<PhagePolymorphPopulation> phage);
    InfectedPolymorphPopulation* addInfected(std::unique_ptr<InfectedPolymorphPopulation> infected);

    /// Position of the ordinary population of a code, or -1 (the last one
    /// entered when a caller entered a code twice).
    int findPopulation(const PopulationCode& code) const;
    int findPhage(const PopulationCode& code) const;
    int findInfected(const PopulationCode& code) const;

    PopulationList getPopulations() const { return populations.populations(); }
    const std::vector<std::unique_ptr<PhagePolymorphPopulation>>& getPhages() const {
        return viralOrNone().phages;
    }
    const std::vector<std::unique_ptr<InfectedPolymorphPopulation>>& getInfected() const {
        return viralOrNone().infected;
    }
    PackedCodes getPopulationIndex() const { return populations.codes(); }
    Codes getPhageIndex() const { return inPlace(viralOrNone().phageIndex); }

    /// Whether a list of codes changed (a population was added, or the
    /// container was made, filled or replaced) since the last call; clears
    /// the mark.
    bool takeCodesChanged() { return std::exchange(codesChanged, false); }
    /// Marks the codes as changed (for a container put in a new place).
    void markCodesChanged() { codesChanged = true; }

private:
    /// The infected and phage populations, with their codes. Most cells
    /// never hold any: the lists are made when the first one arrives.
    struct Viral {
        std::vector<std::unique_ptr<InfectedPolymorphPopulation>> infected;
        CodeIndex infectedIndex;
        std::vector<std::unique_ptr<PhagePolymorphPopulation>> phages;
        CodeIndex phageIndex;
        Viral();
        Viral(Viral&&) noexcept;
        Viral& operator=(Viral&&) noexcept;
        ~Viral();
    };
    Viral& viral();
    const Viral& viralOrNone() const { return viralParts ? *viralParts : noViral(); }
    static const Viral& noViral();
    /// A viral list's codes, read in place.
    static Codes inPlace(const CodeIndex& codes) { return {codes.data(), codes.size()}; }

    PopulationSlots populations;
    std::unique_ptr<Viral> viralParts;
    bool codesChanged = true;
};
