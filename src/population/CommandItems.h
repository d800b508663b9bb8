#pragma once

#include <array>
#include <string>
#include <vector>

class Processor3D;
class Environment;

/// The arguments of the genetic and phage commands: the text after "=" split
/// at ";" into items, each split at its first ":" into an upper-cased,
/// trimmed key and a trimmed value (everything after that ":"). Empty items
/// (a trailing ";") are dropped. The first item must be LOCATION.
class CommandItems {
public:
    struct Item {
        std::string key;
        std::string value;
    };

    static std::vector<Item> split(const std::string& argument);

    /// Reads the LOCATION item: the cell "(i,j,k)", 1-based, into 0-based
    /// indices. False, after a message, when the first item is not LOCATION
    /// (`missingMessage` is written), when the coordinates do not match the
    /// lattice's dimensionality, or when the cell lies outside the lattice or
    /// no lattice exists (`command` names the command in that message).
    static bool readLocation(Processor3D& processor, const std::vector<Item>& items,
                             const char* missingMessage, const char* command,
                             std::array<int, 3>& cell);

    /// "(i,j,k)" with 1-based coordinates.
    static std::string cellText(const std::array<int, 3>& cell);
    /// "Cell: (i,j,k); " with 1-based coordinates.
    static std::string cellPrefix(const std::array<int, 3>& cell);
    /// The same for a cell of the lattice.
    static std::string cellPrefix(const Environment& cell);

    /// Writes "Warning! <command>: <reason> (command skipped)" to the error
    /// stream.
    static void skip(const char* command, const std::string& reason);
};
