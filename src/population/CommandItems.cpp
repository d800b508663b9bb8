/*
 * Parses the arguments of the script's genetic and phage commands into trimmed key/value items. It
 * reads and checks the LOCATION cell against the processor's lattice, and formats cells and skip
 * warnings for messages and history events. split runs first, and readLocation expects its result
 * with LOCATION as the first item.
 */
#include "population/CommandItems.h"

#include <iostream>

#include "driver/Processor3D.h"
#include "driver/ScriptReader.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"

std::vector<CommandItems::Item> CommandItems::split(const std::string& argument) {
    std::vector<Item> items;
    std::size_t start = 0;
    // The test is <= so that the text after the last ';', or a whole argument without one, is
    // still read; start = size + 1 ends the loop. Example: "LOCATION:(1,2,1); POP:2;" gives two
    // items.
    while (start <= argument.size()) {
        std::size_t end = argument.find(';', start);
        if (end == std::string::npos) end = argument.size();
        const std::string text = argument.substr(start, end - start);
        start = end + 1;
        if (ScriptReader::trimValue(text).empty()) continue;
        const std::size_t colon = text.find(':');
        Item item;
        // Without a colon, substr(0, npos) makes the whole text the key, and the value stays
        // empty.
        item.key = ScriptReader::normaliseKey(text.substr(0, colon));
        if (colon != std::string::npos)
            item.value = ScriptReader::trimValue(text.substr(colon + 1));
        items.push_back(std::move(item));
    }
    return items;
}

bool CommandItems::readLocation(Processor3D& processor, const std::vector<Item>& items,
                                const char* missingMessage, const char* command,
                                std::array<int, 3>& cell) {
    if (items.empty() || items.front().key != "LOCATION") {
        std::cerr << missingMessage << std::endl;
        return false;
    }
    std::array<int, 3> parsed{0, 0, 0};
    if (!ScriptReader::parseCell(items.front().value, processor.dimensionality, parsed)) {
        skip(command, "the cell \"" + items.front().value + "\" was not understood");
        return false;
    }
    // Negative indices are refused before the cast to uint64_t, where they would turn into huge
    // values; hasLattice is tested before getLattice is called.
    const bool inside =
        processor.hasLattice() && parsed[0] >= 0 && parsed[1] >= 0 && parsed[2] >= 0 &&
        processor.getLattice().contains(std::uint64_t(parsed[0]), std::uint64_t(parsed[1]),
                                        std::uint64_t(parsed[2]));
    if (!inside) {
        skip(command, "the cell " + items.front().value + " lies outside the lattice");
        return false;
    }
    cell = parsed;
    return true;
}

std::string CommandItems::cellText(const std::array<int, 3>& cell) {
    std::string text = "(";
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (axis > 0) text += ',';
        // Widened before adding 1, so that the largest int does not overflow; 0-based (0,4,2) is
        // written "(1,5,3)".
        text += std::to_string(static_cast<long long>(cell[axis]) + 1);
    }
    text += ')';
    return text;
}

std::string CommandItems::cellPrefix(const std::array<int, 3>& cell) {
    return "Cell: " + cellText(cell) + "; ";
}

std::string CommandItems::cellPrefix(const Environment& cell) {
    const std::array<unsigned, 3>& at = cell.getCoordinates();
    // The lattice's unsigned coordinates are narrowed back to int for the shared formatter.
    return cellPrefix(std::array<int, 3>{int(at[0]), int(at[1]), int(at[2])});
}

void CommandItems::skip(const char* command, const std::string& reason) {
    std::cerr << "Warning! " << command << ": " << reason << " (command skipped)" << std::endl;
}
