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
    bool initialised = false;
};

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

// The built-in trophic strategies; synonyms have their own entries and indices.
void addBuiltins() {
    add<SymbioticIncreaser>("SYMBIOTIC");
    add<SymbioticIncreaser>("NORVA");
    add<LiebigIncreaser>("LIEBIG");
    add<LiebigIncreaser>("HILL_1_3");
    add<LiebigIncreaserPenalty>("LIEBIG_P");
    add<LiebigIncreaserPenalty>("LIEBIG_PENALTY");
    add<LiebigIncreaserPenalty>("HILL_1_3_P");
    add<NorvaIncreaserPenalty>("NORVA_P");
    add<NorvaIncreaserPenalty>("NORVA_PENALTY");
    add<InhibitoryIncreaser>("INHIBITORY");
    add<InhibitoryIncreaser>("INH");
    add<SemiInhibitoryIncreaser>("SEMI_INHIBITORY");
    add<SemiInhibitoryIncreaser>("SEMI_INH");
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

int IncreaserRegistry::getIncreaserIndex(const std::string& name) {
    int index = 0;
    for (const auto& entry : registry().factories) {
        if (entry.first == name) return index;
        ++index;
    }
    std::cerr << "Bad increaser index!\n";
    return -1;
}

void IncreaserRegistry::reset() {
    registry().factories.clear();
    registry().initialised = false;
}
