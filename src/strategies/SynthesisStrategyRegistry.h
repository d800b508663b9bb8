#pragma once

#include <memory>
#include <string>

#include "strategies/SynthesisStrategy.h"

/// Releases a synthesis strategy by plain deallocation: the interface has no
/// virtual destructor, and strategies carry no resources.
struct SynthesisStrategyDeleter {
    void operator()(SynthesisStrategy* strategy) const;
};
using SynthesisStrategyPtr = std::unique_ptr<SynthesisStrategy, SynthesisStrategyDeleter>;

/// Process-wide registry of synthesis strategies: "SIMPLE" plus plug-ins from
/// plugin/synthesis below the working directory, ordered bytewise by name.
class SynthesisStrategyRegistry {
public:
    using Factory = SynthesisStrategy* (*)();

    static void initSynthesisStrategyRegistry();
    /// Never null: an unknown name warns and gives the simple strategy.
    static SynthesisStrategyPtr createSynthesisStrategy(const std::string& name);
    /// Never null: an index out of range warns and gives the simple strategy.
    static SynthesisStrategyPtr createSynthesisStrategyById(int ssID);
    /// Position of the name in the registry order, or -1 after "Bad synthesis
    /// strategy index!". Does not initialise.
    static int getSynthesisStrategyIndex(const std::string& name);
    /// Whether `strategy` is the simple strategy's one shared instance.
    static bool isShared(const SynthesisStrategy* strategy);
    /// The simple strategy's shared instance.
    static SynthesisStrategy& shared();

    /// Empties the registry and clears the initialised mark, so that the next
    /// use starts afresh (tests that rescan plug-in folders).
    static void reset();
};
