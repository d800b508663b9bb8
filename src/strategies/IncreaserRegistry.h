#pragma once

#include <memory>
#include <string>

class Increaser;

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
    /// Position of the name in the registry order, or -1 after "Bad increaser
    /// index!". Does not initialise.
    static int getIncreaserIndex(const std::string& name);

    /// Empties the registry and clears the initialised mark, so that the next
    /// use starts afresh (tests that rescan plug-in folders).
    static void reset();
};
