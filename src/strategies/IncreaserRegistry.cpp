/*
 * Keeps a process-wide table from strategy names to factory functions. It is filled with the
 * built-ins and then with plug-in factories found by PluginLoader::scan, and createIncreaser,
 * strategyFor and sharedFor initialise it on first use. Built-ins without state get one static
 * instance per class, reached through the shared map. Their addresses also go into
 * sharedInstances, which IncreaserDeleter checks so that these instances are never deleted. Every
 * other name yields a fresh object from its factory.
 */
#include "strategies/IncreaserRegistry.h"

#include <iostream>
#include <map>

#include "strategies/InOutBreedingIncreaser.h"
#include "strategies/InhibitoryIncreaser.h"
#include "strategies/LiebigIncreaser.h"
#include "strategies/LiebigIncreaserPenalty.h"
#include "strategies/NorvaIncreaserPenalty.h"
#include "strategies/PluginLoader.h"
#include "strategies/SemiInhibitoryIncreaser.h"
#include "strategies/SymbioticIncreaser.h"

namespace {

struct Registry {
    // std::string orders bytewise (as unsigned bytes, shorter first on a tie).
    std::map<std::string, IncreaserRegistry::Factory> factories;
    /// The built-ins without state, by name: one instance each.
    std::map<std::string, Increaser*> shared;
    // Cleared by reset, so the next lookup through createIncreaser, strategyFor or sharedFor runs
    // initIncreaserRegistry again.
    bool initialised = false;
};

/// The shared instances' addresses, in storage that stays readable while the
/// program's other objects are destroyed at exit.
struct SharedInstances {
    // Eight slots; addBuiltins shares six distinct classes, and each class is listed once however
    // many names it has.
    const Increaser* items[8];
    std::size_t count;
};
// constinit forces constant (zero) initialisation, so count is 0 and the array valid before any
// dynamic initialisation runs.
constinit SharedInstances sharedInstances{};

Registry& registry() {
    static Registry instance;
    return instance;
}

template <class Strategy>
Increaser* make() {
    return new Strategy;
}

template <class Strategy>
void add(const char* name) {
    registry().factories[name] = &make<Strategy>;
}

/// The one instance of a built-in that holds no state.
template <class Strategy>
Increaser* common() {
    static Strategy instance;
    // Runs once per class, so synonyms such as LIEBIG and HILL_1_3 add one entry, and registering
    // again after reset returns the same instance without listing it twice.
    static const bool listed = [] {
        sharedInstances.items[sharedInstances.count++] = &instance;
        return true;
    }();
    (void)listed;
    return &instance;
}

template <class Strategy>
void addShared(const char* name) {
    add<Strategy>(name);
    registry().shared[name] = common<Strategy>();
}

// The built-in trophic strategies; synonyms have their own entries and indices.
// All but IN_OUT hold no state and are shared.
void addBuiltins() {
    addShared<SymbioticIncreaser>("SYMBIOTIC");
    addShared<SymbioticIncreaser>("NORVA");
    addShared<LiebigIncreaser>("LIEBIG");
    addShared<LiebigIncreaser>("HILL_1_3");
    addShared<LiebigIncreaserPenalty>("LIEBIG_P");
    addShared<LiebigIncreaserPenalty>("LIEBIG_PENALTY");
    addShared<LiebigIncreaserPenalty>("HILL_1_3_P");
    addShared<NorvaIncreaserPenalty>("NORVA_P");
    addShared<NorvaIncreaserPenalty>("NORVA_PENALTY");
    addShared<InhibitoryIncreaser>("INHIBITORY");
    addShared<InhibitoryIncreaser>("INH");
    addShared<SemiInhibitoryIncreaser>("SEMI_INHIBITORY");
    addShared<SemiInhibitoryIncreaser>("SEMI_INH");
    add<InOutBreedingIncreaser>("IN_OUT");
    add<InOutBreedingIncreaser>("INOUT");
}

const PluginLoader::Kind TROPHIC_PLUGINS{
    "trophic", "IncreaserFactory",
    "doesn't contain trophic strategy factory method (IncreaserFactory)",
    "The plugin is already added to the list of increasers:"};

}  // namespace

void IncreaserRegistry::initIncreaserRegistry() {
    addBuiltins();
    PluginLoader::scan(TROPHIC_PLUGINS, [](const std::string& name, void* factory) {
        // emplace keeps an existing entry, so a plug-in cannot replace a built-in or an earlier
        // plug-in of the same name; the callback then returns false.
        return registry().factories.emplace(name, reinterpret_cast<Factory>(factory)).second;
    });
    registry().initialised = true;
}

std::unique_ptr<Increaser> IncreaserRegistry::createIncreaser(const std::string& name) {
    if (!registry().initialised) initIncreaserRegistry();
    const auto found = registry().factories.find(name);
    if (found == registry().factories.end()) return nullptr;
    return std::unique_ptr<Increaser>(found->second());
}

IncreaserPtr IncreaserRegistry::strategyFor(const std::string& name) {
    if (!registry().initialised) initIncreaserRegistry();
    const auto found = registry().shared.find(name);
    // The deleter recognises this instance through isShared and leaves it alive when the
    // IncreaserPtr is destroyed.
    if (found != registry().shared.end()) return IncreaserPtr(found->second);
    // Ownership moves from the unique_ptr into IncreaserPtr; an unknown name gives a null
    // IncreaserPtr.
    return IncreaserPtr(createIncreaser(name).release());
}

Increaser* IncreaserRegistry::sharedFor(const std::string& name) {
    if (!registry().initialised) initIncreaserRegistry();
    const auto found = registry().shared.find(name);
    return found != registry().shared.end() ? found->second : nullptr;
}

bool IncreaserRegistry::isShared(const Increaser* strategy) {
    for (std::size_t n = 0; n < sharedInstances.count; ++n)
        if (sharedInstances.items[n] == strategy) return true;
    return false;
}

void IncreaserDeleter::operator()(Increaser* strategy) const {
    if (!IncreaserRegistry::isShared(strategy)) delete strategy;
}

int IncreaserRegistry::getIncreaserIndex(const std::string& name) {
    int index = 0;
    // Counts entries in map order. With only the built-ins, HILL_1_3 is 0, HILL_1_3_P is 1 and INH
    // is 2, because bytewise 'H' < 'O' < '_'. A plug-in name that sorts earlier shifts every later
    // index. Before initialisation the map is empty and every name gives -1.
    for (const auto& entry : registry().factories) {
        if (entry.first == name) return index;
        ++index;
    }
    std::cerr << "Bad increaser index!\n";
    return -1;
}

void IncreaserRegistry::reset() {
    // sharedInstances is not cleared, so the static instances stay recognised as shared across a
    // reset.
    registry().factories.clear();
    registry().shared.clear();
    registry().initialised = false;
}
