#pragma once

#include <memory>
#include <string>

class Increaser;

/// Deletes a strategy unless it is one of the registry's shared built-ins.
struct IncreaserDeleter {
    void operator()(Increaser* strategy) const;
};
/// A population's trophic strategy: its own object, or a built-in without
/// state that every population using it shares.
using IncreaserPtr = std::unique_ptr<Increaser, IncreaserDeleter>;

/// Process-wide registry of trophic strategies: built-in names plus plug-ins
/// from plugin/trophic below the working directory. Names are ordered
/// bytewise; a name's index is its position in that order.
class IncreaserRegistry {
public:
    using Factory = Increaser* (*)();

    /// Enters the built-in names, loads the plug-ins and marks the registry
    /// initialised. Running it again rescans the plug-in folder.
    static void initIncreaserRegistry();
    /// A new strategy for an exact name match, or null (the caller reports).
    /// Initialises the registry on first use.
    static std::unique_ptr<Increaser> createIncreaser(const std::string& name);
    /// The strategy a population of that name runs: the one shared instance
    /// of a built-in that holds no state (its calls read only their
    /// arguments, so populations on any thread may share it), otherwise a
    /// new object as `createIncreaser` makes it (null for an unknown name).
    static IncreaserPtr strategyFor(const std::string& name);
    /// The shared instance of a built-in without state that `name` names,
    /// or null. Initialises the registry on first use.
    static Increaser* sharedFor(const std::string& name);
    /// Whether `strategy` is a shared built-in instance.
    static bool isShared(const Increaser* strategy);
    /// Position of the name in the registry order, or -1 after "Bad increaser
    /// index!". Does not initialise.
    static int getIncreaserIndex(const std::string& name);

    /// Empties the registry and clears the initialised mark, so that the next
    /// use starts afresh (tests that rescan plug-in folders).
    static void reset();
};
