/*
 * Builds and changes the substrate medium of one cell. The constructors go through fill, which
 * uses fillKind to size each concentration vector and build its names. intern lets consecutive
 * sets on one thread share a single name table. The molecule methods convert between molecule
 * counts and concentrations through the factor volume * Avogadro * 0.001.
 */
#include "environment/SubstratesSet.h"

#include <algorithm>
#include <iostream>
#include <string>

namespace {

constexpr double AVOGADRO = 6.02e23;
/// Litres per unit of volume; kept in single precision like the rest of the
/// concentration arithmetic.
constexpr float MILLI = 0.001f;
// A removal that exceeds the available molecules by no more than this amount still subtracts
// instead of zeroing.
constexpr float REMOVAL_TOLERANCE = 1e-10f;

// Copies up to `count` concentrations and pads the rest with 0. It names each substrate from
// `names` or generates a name, and maps each name to its index. Example: count 3, concentrations
// {1.5} and no names give {1.5, 0, 0} and "N0", "N1", "N2".
void fillKind(const char* letter, int count, const std::vector<float>& concentrations,
              const std::vector<std::string>* names, int firstGenerated,
              std::vector<std::string>& nameVector, std::map<std::string, int>& index,
              SubstrateValues& concentrationVector) {
    // A count beyond the given concentrations (or names) is filled with 0 (or
    // generated names), so every substrate has its entries.
    concentrationVector = SubstrateValues(
        concentrations.begin(),
        concentrations.begin() + std::min<std::size_t>(concentrations.size(), std::size_t(count)));
    concentrationVector.resize(std::size_t(count));  // added entries are 0
    nameVector.clear();
    index.clear();
    for (int k = 0; k < count; ++k) {
        std::string name;
        if (names != nullptr && std::size_t(k) < names->size()) name = (*names)[std::size_t(k)];
        if (name.empty()) name = letter + std::to_string(k + firstGenerated);
        nameVector.push_back(name);
        index[name] = k;
    }
}

}  // namespace

// Only the previous table on this thread is checked, so sets built alternately with different
// names do not share one. `previous` keeps the last table alive.
SubstratesSet::NamesPtr SubstratesSet::intern(boost::intrusive_ptr<Names> table) {
    // Every cell of a lattice is made with the same names: the table made for
    // the previous set on this thread is taken when it holds the same names.
    thread_local NamesPtr previous;
    // Only the name vectors are compared, because the index maps are built from them.
    if (previous != nullptr && previous->nonspecific == table->nonspecific &&
        previous->specific == table->specific)
        return previous;
    previous = NamesPtr(table.get());
    return previous;
}

void SubstratesSet::setNames(const std::vector<std::string>& nonspecific,
                             const std::vector<std::string>& specific) {
    // The indexes are built here directly. For a repeated name, the later index is the one kept.
    boost::intrusive_ptr<Names> table(new Names);
    table->nonspecific = nonspecific;
    table->specific = specific;
    for (std::size_t k = 0; k < nonspecific.size(); ++k)
        table->nonspecificIndex[nonspecific[k]] = static_cast<int>(k);
    for (std::size_t k = 0; k < specific.size(); ++k)
        table->specificIndex[specific[k]] = static_cast<int>(k);
    names = intern(std::move(table));
}

// A single empty table, built once, is shared by every default-built set. `names` is therefore
// never null and lookups return -1.
SubstratesSet::NamesPtr SubstratesSet::noNames() {
    static const NamesPtr none(new Names);
    return none;
}

SubstratesSet::SubstratesSet(int nsCount, const std::vector<float>& nsConcentrations,
                             int ssCount, const std::vector<float>& ssConcentrations,
                             float volume)
    : volume(volume) {
    fill(nsCount, nsConcentrations, ssCount, ssConcentrations, nullptr, nullptr);
}

SubstratesSet::SubstratesSet(int nsCount, const std::vector<float>& nsConcentrations,
                             int ssCount, const std::vector<float>& ssConcentrations,
                             float volume, const std::vector<std::string>& nsNames,
                             const std::vector<std::string>& ssNames)
    : volume(volume) {
    fill(nsCount, nsConcentrations, ssCount, ssConcentrations, &nsNames, &ssNames);
}

void SubstratesSet::fill(int nsCount, const std::vector<float>& nsConcentrations, int ssCount,
                         const std::vector<float>& ssConcentrations,
                         const std::vector<std::string>* nsNames,
                         const std::vector<std::string>* ssNames) {
    // Negative counts are clamped to 0, which gives empty vectors.
    const int nonspecificCount = nsCount > 0 ? nsCount : 0;
    const int specificCount = ssCount > 0 ? ssCount : 0;
    // Generated names count from 0 in the positional form and from 1 in the named one.
    const int firstGenerated = nsNames == nullptr ? 0 : 1;
    boost::intrusive_ptr<Names> table(new Names);
    fillKind("N", nonspecificCount, nsConcentrations, nsNames, firstGenerated, table->nonspecific,
             table->nonspecificIndex, nonspecificConcentrations);
    fillKind("S", specificCount, ssConcentrations, ssNames, firstGenerated, table->specific,
             table->specificIndex, specificConcentrations);
    names = intern(std::move(table));
}

// Example: volume 1 gives about 6.02e20 molecules per unit.
double SubstratesSet::moleculesPerUnit() const {
    return static_cast<double>(volume) * AVOGADRO * MILLI;
}

void SubstratesSet::addSpecificMolecules(int index, double molecules) {
    // A NaN fails the >= test and is refused like a negative amount.
    if (!(molecules >= 0)) {
        std::cerr << "Warning! Can not add nonpositive number of molecules (nothing done)\n";
        return;
    }
    if (index < 0 || index >= getSpecificCount()) {
        std::cerr << "Warning! Wrong substrate number: " << index << " (nothing done)" << std::endl;
        return;
    }
    // Example: 6.02e20 molecules in volume 1 raise the concentration by about 1.
    specificConcentrations[std::size_t(index)] += molecules / moleculesPerUnit();
}

namespace {

void removeMolecules(float& concentration, float volume, double molecules, double perUnit) {
    const double available = static_cast<float>(volume * concentration) * AVOGADRO * MILLI;
    if (molecules > available + REMOVAL_TOLERANCE) {
        concentration = 0.0f;
        return;
    }
    concentration -= molecules / perUnit;
    // Rounding of the two conversions must not leave a negative remainder.
    if (concentration < 0.0f) concentration = 0.0f;
}

}  // namespace

void SubstratesSet::removeSpecificMolecules(int index, double molecules) {
    removeMolecules(specificConcentrations[std::size_t(index)], volume, molecules,
                    moleculesPerUnit());
}

void SubstratesSet::removeNonspecificMolecules(int index, double molecules) {
    removeMolecules(nonspecificConcentrations[std::size_t(index)], volume, molecules,
                    moleculesPerUnit());
}

int SubstratesSet::findNonspecificIndex(const std::string& name) const {
    // The lookup goes through the shared name table.
    auto found = names->nonspecificIndex.find(name);
    return found == names->nonspecificIndex.end() ? -1 : found->second;
}

int SubstratesSet::findSpecificIndex(const std::string& name) const {
    auto found = names->specificIndex.find(name);
    return found == names->specificIndex.end() ? -1 : found->second;
}
