#pragma once

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "population/SmallFloats.h"

/// Per-substrate values of one cell (concentrations, demands, inflows). The
/// few substrates a run declares are held inside the object that owns them,
/// so that reading a neighbour's concentrations follows no further pointer.
using SubstrateValues = SmallFloats;

/// The chemical medium of one lattice cell: nonspecific (N) and specific (S)
/// substrates with their names and concentrations, and the cell volume. A
/// plain value: the processor keeps a template and every cell owns a copy.
///
/// A concentration c in volume V holds c * V * 0.001 * 6.02e23 molecules; the
/// factor 0.001 is a single-precision constant and the products are formed in
/// double precision.
class SubstratesSet {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    SubstratesSet() = default;
    /// Names are generated: N0, N1, ... and S0, S1, ...
    SubstratesSet(int nonspecificCount, const std::vector<float>& nonspecificConcentrations,
                  int specificCount, const std::vector<float>& specificConcentrations,
                  float volume);
    /// Given names; an empty or missing name becomes "N" / "S" followed by the
    /// substrate's index plus one. Of two equal names the later index is found
    /// by name.
    SubstratesSet(int nonspecificCount, const std::vector<float>& nonspecificConcentrations,
                  int specificCount, const std::vector<float>& specificConcentrations,
                  float volume, const std::vector<std::string>& nonspecificNames,
                  const std::vector<std::string>& specificNames);

    /// Adds synthesised molecules of a specific substrate; a negative (or NaN)
    /// amount or an index out of range is refused with a warning.
    void addSpecificMolecules(int index, double molecules);
    /// Remove consumed molecules; taking more than is present leaves exactly 0.
    /// The index must be below the count.
    void removeSpecificMolecules(int index, double molecules);
    void removeNonspecificMolecules(int index, double molecules);

    int getNonspecificCount() const { return static_cast<int>(nonspecificConcentrations.size()); }
    int getSpecificCount() const { return static_cast<int>(specificConcentrations.size()); }
    float& nonspecificConcentration(int index) { return nonspecificConcentrations[index]; }
    float nonspecificConcentration(int index) const { return nonspecificConcentrations[index]; }
    float& specificConcentration(int index) { return specificConcentrations[index]; }
    float specificConcentration(int index) const { return specificConcentrations[index]; }
    /// The concentration vectors, one entry per substrate in index order.
    SubstrateValues& getNonspecificConcentrations() { return nonspecificConcentrations; }
    const SubstrateValues& getNonspecificConcentrations() const {
        return nonspecificConcentrations;
    }
    SubstrateValues& getSpecificConcentrations() { return specificConcentrations; }
    const SubstrateValues& getSpecificConcentrations() const { return specificConcentrations; }
    const std::string& getNonspecificName(int index) const { return names->nonspecific[index]; }
    const std::string& getSpecificName(int index) const { return names->specific[index]; }
    const std::vector<std::string>& getNonspecificNames() const { return names->nonspecific; }
    const std::vector<std::string>& getSpecificNames() const { return names->specific; }
    /// Index of a substrate by name, or -1 (the caller reports the absence).
    int findNonspecificIndex(const std::string& name) const;
    int findSpecificIndex(const std::string& name) const;
    float getVolume() const { return volume; }
    void setVolume(float value) { volume = value; }
    /// Molecules per unit of concentration: V * 6.02e23 * 0.001.
    double moleculesPerUnit() const;

private:
    void fill(int nsCount, const std::vector<float>& nsConcentrations, int ssCount,
              const std::vector<float>& ssConcentrations, const std::vector<std::string>* nsNames,
              const std::vector<std::string>* ssNames);

public:
    /// The substrates' names and their index: the same for every cell of a
    /// run, so sets with equal names share one table.
    /// Shared by the sets made with the same names (one pointer in each).
    struct Names : boost::intrusive_ref_counter<Names, boost::thread_safe_counter> {
        std::vector<std::string> nonspecific;
        std::vector<std::string> specific;
        std::map<std::string, int> nonspecificIndex;
        std::map<std::string, int> specificIndex;
    };

    /// Gives the set these names (and their index), as a set made with them.
    void setNames(const std::vector<std::string>& nonspecific,
                  const std::vector<std::string>& specific);

private:
    using NamesPtr = boost::intrusive_ptr<const Names>;
    static NamesPtr noNames();
    static NamesPtr intern(boost::intrusive_ptr<Names> table);
    NamesPtr names = noNames();
    SubstrateValues nonspecificConcentrations;
    SubstrateValues specificConcentrations;
    float volume = 0.0f;
};
