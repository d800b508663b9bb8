/*
 * Reads the SUB_CYCLE and SUB_WAVE arguments, checks them, adds a periodic source or a wave to the
 * lattice, and logs the event when a history exists. splitItems turns the argument text into
 * key/value items. SourceArguments walks those items in order. It handles the cell, substrate,
 * concentration and duration itself and passes every other key to a callback for that command. The
 * lattice is used only after reading succeeds, and reading needs a cell item, which is refused
 * when `run.lattice` is null.
 */
#include "environment/SubstrateSourceCommands.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <vector>

#include "driver/ScriptReader.h"
#include "environment/Lattice3D.h"
#include "environment/SubstrateWave.h"
#include "history/History3D.h"

namespace {

// One argument item: `key` is normalised by ScriptReader and `value` is trimmed.
struct Item {
    std::string key;
    std::string value;
};

/// Items of the argument text: split at ";", each split at ":" into a
/// normalised key and the trimmed field after the first ":".
std::vector<Item> splitItems(const std::string& argument) {
    std::vector<Item> items;
    std::size_t start = 0;
    while (true) {
        std::size_t end = argument.find(';', start);
        // The last item has no ";" after it, so it runs to the end of the text.
        std::string item =
            argument.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t colon = item.find(':');
        Item parsed;
        // An item without ":" becomes a key only, and its value stays empty.
        parsed.key = ScriptReader::normaliseKey(item.substr(0, colon));
        if (colon != std::string::npos) {
            // Only the text between the first and a second ":" is the value. For example,
            // "PERIOD:5:x" gives the value "5".
            std::size_t next = item.find(':', colon + 1);
            parsed.value = ScriptReader::trimValue(
                item.substr(colon + 1, next == std::string::npos ? std::string::npos
                                                                 : next - colon - 1));
        }
        // Every piece is kept. A trailing ";" therefore yields one more item, which goes through
        // the same checks as the others.
        items.push_back(parsed);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

/// What the two commands share: the cell, the substrate, the concentration
/// and the duration, with their checks and messages.
class SourceArguments {
public:
    // Holds a reference to `run` and the two text pointers. The callers pass string literals and a
    // `run` that outlives the object.
    SourceArguments(const SubstrateSourceCommands::Run& run, const char* command,
                    const char* cellKey)
        : run(run), command(command), cellKey(cellKey) {}

    /// Reads the items in order; `other` handles the command's own keys and
    /// returns false to abandon. False when the command is abandoned.
    template <typename OtherItem>
    bool read(const std::string& argument, OtherItem other) {
        // There is always at least one item, so a missing cell item is met.
        bool haveCell = false;
        for (const Item& item : splitItems(argument)) {
            // A repeated cell item is read again and replaces the stored cell.
            if (item.key == cellKey) {
                if (!readCell(item.value)) return false;
                haveCell = true;
                continue;
            }
            // Every item before the cell item is refused, so item order matters.
            if (!haveCell) {
                std::cerr << "You should declare the cell coordinates in the " << command
                          << " instruction!" << std::endl;
                return false;
            }
            // Numbers are 1-based and kept as read. With nsCount 3, "N:4" is refused and "N:3" is
            // kept. A later N or S item replaces both the type and the number.
            if (item.key == "N" || item.key == "S") {
                int value = ScriptReader::toInt(item.value);
                int count = item.key == "N" ? run.nsCount : run.ssCount;
                if (value < 1 || value > count) {
                    error() << " there is no such a substrate: " << item.key << value << std::endl;
                    return false;
                }
                type = item.key;
                number = value;
            } else if (item.key == "CONCENTRATION") {
                float value = ScriptReader::toFloat(item.value);
                if (value <= 0.0f) {
                    error() << " concentration must be above zero!" << std::endl;
                    return false;
                }
                ScriptReader::requireAtMost(std::string(command) + " CONCENTRATION", value,
                                            ScriptReader::MAX_AMOUNT);
                concentration = value;
            } else if (item.key == "DURATION") {
                int value = ScriptReader::toInt(item.value);
                if (value < 1) {
                    error() << " duration must be above zero!" << std::endl;
                    return false;
                }
                duration = value;
            } else if (!other(item)) {
                return false;
            }
        }
        // Without a substrate nothing would ever be added.
        if (type.empty()) {
            error() << " substrate must be given by an N or S item!" << std::endl;
            return false;
        }
        return true;
    }

    // Messages written after this prefix start with a space.
    std::ostream& error() const {
        return std::cerr << "Error in " << command << " instruction:";
    }

    // Shows the stored 0-based cell coordinates, while the cell error message shows each
    // coordinate plus 1.
    std::string locationText() const {
        std::ostringstream text;
        text << "location: (" << cell[0] << ", " << cell[1] << ", " << cell[2] << "), substrate "
             << type << number << ": concentration=" << concentration;
        return text.str();
    }

    const SubstrateSourceCommands::Run& run;
    const char* command;
    const char* cellKey;
    // The coordinates come from parseCell; readCell's message adds 1 to each.
    std::array<std::uint64_t, 3> cell{0, 0, 0};
    std::string type;
    // These defaults stay when no item sets them. For example, a SUB_CYCLE without DURATION passes
    // 0.
    int number = -1;
    float concentration = 0.0f;
    int duration = 0;

private:
    /// A cell outside the lattice would only fail when the source is applied:
    /// it is refused here.
    bool readCell(const std::string& value) {
        std::array<int, 3> parsed{0, 0, 0};
        // A false result from parseCell abandons the command without a message from this method.
        if (!ScriptReader::parseCell(value, run.dimensionality, parsed)) return false;
        const Lattice3D* lattice = run.lattice;
        // Negative values are refused before the cast, because a cast of -1 to uint64 would give
        // 2^64 - 1.
        bool inside = lattice != nullptr && parsed[0] >= 0 && parsed[1] >= 0 && parsed[2] >= 0 &&
                      lattice->contains(static_cast<std::uint64_t>(parsed[0]),
                                        static_cast<std::uint64_t>(parsed[1]),
                                        static_cast<std::uint64_t>(parsed[2]));
        if (!inside) {
            error() << " there is no such a cell: (" << parsed[0] + 1 << "," << parsed[1] + 1
                    << "," << parsed[2] + 1 << ")" << std::endl;
            return false;
        }
        for (int axis = 0; axis < 3; ++axis) cell[axis] = static_cast<std::uint64_t>(parsed[axis]);
        return true;
    }
};

}  // namespace

void SubstrateSourceCommands::subCycle(const Run& run, const std::string& argument) {
    SourceArguments arguments(run, "SUB_CYCLE", "LOCATION");
    // This period is used when no PERIOD item is given.
    int period = 1000000;
    bool accepted = arguments.read(argument, [&](const Item& item) {
        if (item.key != "PERIOD") return true;
        int value = ScriptReader::toInt(item.value);
        if (value < 1) {
            arguments.error() << " period must be above zero!" << std::endl;
            return false;
        }
        period = value;
        return true;
    });
    // Nothing is added or logged once any check fails.
    if (!accepted) return;

    // The substrate is passed as its "N"/"S" type and its 1-based number, with the current
    // generation.
    run.lattice->addPeriodicSubstrate(arguments.cell[0], arguments.cell[1],
                                            arguments.cell[2], arguments.type,
                                            run.generation, arguments.number,
                                            arguments.concentration, arguments.duration, period);
    std::ostringstream event;
    event << "Periodic Substrate Pattern added: " << arguments.locationText()
          << ", duration=" << arguments.duration << ", period=" << period;
    std::string text = event.str();
    // The history is optional, and without it the event is not recorded.
    if (run.history != nullptr) run.history->addEvent(text, run.generation);
}

void SubstrateSourceCommands::subWave(const Run& run, const std::string& argument) {
    SourceArguments arguments(run, "SUB_WAVE", "START_LOCATION");
    // A wave is reflected unless a TYPE item says otherwise.
    std::string type = "REFLECTED";
    bool accepted = arguments.read(argument, [&](const Item& item) {
        if (item.key != "TYPE") return true;
        // The value is normalised in the same way as keys before it is compared.
        std::string value = ScriptReader::normaliseKey(item.value);
        if (value != "REFLECTED" && value != "PERIODIC") {
            arguments.error() << " type must be either reflected or periodic!" << std::endl;
            return false;
        }
        type = value;
        return true;
    });
    if (!accepted) return;
    // A wave without a duration would never move.
    if (arguments.duration < 1) {
        arguments.error() << " duration must be above zero!" << std::endl;
        return;
    }

    // A reflected wave starts moving forward, and a periodic wave carries the PERIODIC code in
    // place of a direction.
    int direction = type == "REFLECTED" ? SubstrateWave::FORWARD : SubstrateWave::PERIODIC;
    // Unlike the periodic source, the wave receives no generation.
    run.lattice->addSubstrateWave(arguments.cell[0], arguments.cell[1], arguments.cell[2],
                                        arguments.type, arguments.number,
                                        arguments.concentration, arguments.duration, direction);
    std::ostringstream event;
    event << "Substrate wave initiated at: " << arguments.locationText()
          << ", peak duration=" << arguments.duration << ", type=" << type;
    std::string text = event.str();
    // Logs the event at the current generation when a history exists.
    if (run.history != nullptr) run.history->addEvent(text, run.generation);
}
