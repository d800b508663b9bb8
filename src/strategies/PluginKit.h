#pragma once

// The one header a strategy plug-in includes. It brings the interfaces a
// plug-in implements (Increaser, SynthesisStrategy and the population view
// _PolymorphPopulation) and the exports the program looks up by name.
//
// A trophic plug-in defines IncreaserFactory and PluginName, a synthesis
// plug-in SynthesisStrategyFactory and PluginName; every plug-in built with
// the kit also places MICROEVO_PLUGIN_ABI_EXPORT in one of its sources, so
// that the program refuses it cleanly when the interfaces have changed.

#include <string>

#include "microevo/Version.h"
#include "population/_PolymorphPopulation.h"
#include "strategies/Increaser.h"
#include "strategies/SynthesisStrategy.h"

#define MICROEVO_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

/// Returns a new trophic strategy; the program owns it and deletes it through
/// the virtual destructor.
MICROEVO_PLUGIN_EXPORT Increaser* IncreaserFactory();
/// Returns a new synthesis strategy. The program releases it by plain
/// deallocation without running a destructor, so a synthesis strategy must
/// hold nothing that needs cleaning up.
MICROEVO_PLUGIN_EXPORT SynthesisStrategy* SynthesisStrategyFactory();
/// The strategy's name as scripts write it (INCREASER or SYNTHESIZER key);
/// called once, when the library is loaded.
MICROEVO_PLUGIN_EXPORT std::string PluginName();
/// The plug-in interface version the library was compiled against.
MICROEVO_PLUGIN_EXPORT int PluginAbiVersion();

/// Defines PluginAbiVersion; place it in exactly one source of a plug-in.
#define MICROEVO_PLUGIN_ABI_EXPORT \
    MICROEVO_PLUGIN_EXPORT int PluginAbiVersion() { return MICROEVO_PLUGIN_ABI_VERSION; }
