/*
 * Keeps one process-wide map from strategy names to factory pointers and fills it on first use:
 * first the built-in SIMPLE, then plug-ins from the loader. A plug-in cannot replace an existing
 * name, because its callback uses emplace. Strategies are created by name or by position in the
 * map's order. Every SIMPLE request returns one static instance, which the deleter recognises by
 * address and skips; other objects are freed with operator delete and their destructor is not run.
 * `reset` empties the map so the next use scans again.
 */
#include "strategies/SynthesisStrategyRegistry.h"

#include <iostream>
#include <iterator>
#include <map>
#include <new>

#include "strategies/PluginLoader.h"
#include "strategies/SynthesisStrategySimple.h"

namespace {

struct Registry {
    // std::string orders bytewise (as unsigned bytes, shorter first on a tie).
    std::map<std::string, SynthesisStrategyRegistry::Factory> factories;
    bool initialised = false;
};

// The function-local static is built on first call, so its construction does not depend on the
// initialisation order of globals across files.
Registry& registry() {
    static Registry instance;
    return instance;
}

template <class Strategy>
SynthesisStrategy* make() {
    return new Strategy;
}

template <class Strategy>
void add(const char* name) {
    // operator[] overwrites an existing entry. A direct second call to init re-adds SIMPLE
    // harmlessly, and every plug-in is then reported as already added.
    registry().factories[name] = &make<Strategy>;
}

// The built-in synthesis strategies.
void addBuiltins() { add<SynthesisStrategySimple>("SIMPLE"); }

const PluginLoader::Kind SYNTHESIS_PLUGINS{
    "synthesis", "SynthesisStrategyFactory",
    "doesn't contain synthesis strategy factory method (SynthesisStrategyFactory)",
    "The plugin is already added to the list of synthesis strategies:"};

/// The simple strategy holds no state: every population using it shares one
/// instance, which the deleter leaves alone.
SynthesisStrategySimple& simple() {
    static SynthesisStrategySimple instance;
    return instance;
}

// Wraps the shared instance. The deleter recognises it by address, so freeing the pointer is a
// no-op.
SynthesisStrategyPtr fallback() { return SynthesisStrategyPtr(&simple()); }

}  // namespace

void SynthesisStrategyDeleter::operator()(SynthesisStrategy* strategy) const {
    // The static instance was never allocated with new, so it must not reach operator delete.
    if (strategy == &simple()) return;
    ::operator delete(static_cast<void*>(strategy));
}

void SynthesisStrategyRegistry::initSynthesisStrategyRegistry() {
    addBuiltins();
    // emplace leaves an existing name untouched and returns false in `.second`, which makes the
    // loader print its duplicate message.
    PluginLoader::scan(SYNTHESIS_PLUGINS, [](const std::string& name, void* factory) {
        return registry().factories.emplace(name, reinterpret_cast<Factory>(factory)).second;
    });
    registry().initialised = true;
}

namespace {

/// The product of a factory; a plug-in factory that makes nothing gives the
/// simple strategy, so a population never runs without one.
SynthesisStrategyPtr made(SynthesisStrategyRegistry::Factory factory, const std::string& name) {
    // The SIMPLE factory is recognised by its address, so the shared instance is returned instead
    // of a new object.
    if (factory == &make<SynthesisStrategySimple>) return fallback();
    // A plug-in factory runs on every call, so each population gets its own object.
    SynthesisStrategyPtr strategy(factory());
    if (strategy) return strategy;
    std::cerr << "Warning! The synthesis strategy " << name
              << " made no object (use default)\n";
    return fallback();
}

}  // namespace

SynthesisStrategyPtr SynthesisStrategyRegistry::createSynthesisStrategy(const std::string& name) {
    if (!registry().initialised) initSynthesisStrategyRegistry();
    const auto found = registry().factories.find(name);
    if (found != registry().factories.end()) return made(found->second, found->first);
    std::cerr << "Warning! (SynthesisStrategies:103)\t"
              << "Can't find the synthesis strategy:\t" << name << "\n\t(use default)\n";
    return fallback();
}

SynthesisStrategyPtr SynthesisStrategyRegistry::createSynthesisStrategyById(int ssID) {
    if (!registry().initialised) initSynthesisStrategyRegistry();
    const auto& factories = registry().factories;
    // Rejects negatives and indices at or past the size. Indices follow bytewise name order, so
    // installed plug-ins shift them. Example: with plug-ins "ALPHA" and "ZETA", SIMPLE has index
    // 1.
    if (ssID >= 0 && static_cast<std::size_t>(ssID) < factories.size()) {
        // std::next on a map iterator walks the entries one by one.
        const auto entry = std::next(factories.begin(), ssID);
        return made(entry->second, entry->first);
    }
    std::cerr << "Warning! (SynthesisStrategies:103)\t"
              << "Can't find the synthesis strategy by ssID:\t" << ssID << "\n\t(use default)\n";
    return fallback();
}

bool SynthesisStrategyRegistry::isShared(const SynthesisStrategy* strategy) {
    return strategy == &simple();
}

SynthesisStrategy& SynthesisStrategyRegistry::shared() {
    return simple();
}

int SynthesisStrategyRegistry::getSynthesisStrategyIndex(const std::string& name) {
    int index = 0;
    // The same order as createSynthesisStrategyById. Before the first initialisation the map is
    // empty, so every name gives -1.
    for (const auto& entry : registry().factories) {
        if (entry.first == name) return index;
        ++index;
    }
    std::cerr << "Bad synthesis strategy index!\n";
    return -1;
}

void SynthesisStrategyRegistry::reset() {
    // Loaded plug-in libraries stay loaded, and the shared SIMPLE instance lives on.
    registry().factories.clear();
    registry().initialised = false;
}
