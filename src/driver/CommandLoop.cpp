/*
 * Interprets the command lines that follow the declaration. The constructor fills a keyword table
 * once, and parseCommandLine splits each line with ScriptReader and dispatches its key to a
 * handler. Handlers pass the value on to genetic, phage and substrate-source operations, or change
 * the Processor3D's generations, nonspecific inflow, flow vector and cell buffers directly. Bad
 * input throws ScriptError, goes to reportLine with the command skipped, or is printed to standard
 * error. Changes of inflow and flow are logged as history events when a history exists.
 */
#include "driver/CommandLoop.h"

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>
#include <iostream>
#include <limits>
#include <sstream>

#include "driver/Processor3D.h"
#include "driver/ScriptError.h"
#include "driver/ScriptReader.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "environment/SubstrateSourceCommands.h"
#include "history/History3D.h"
#include "population/GeneticOperations.h"
#include "population/PhageOperations.h"

namespace {

// boost::split cuts at each character of `separators` and keeps empty pieces, so "a::b" split at
// ":" gives three parts.
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    boost::split(parts, text, boost::is_any_of(separators));
    return parts;
}

// Formats a flow vector as "(x, y, z)" with the stream's default precision, for the SET_FLOW event
// text.
std::string flowText(const std::array<float, 3>& flow) {
    std::ostringstream text;
    text << "(" << flow[0] << ", " << flow[1] << ", " << flow[2] << ")";
    return text.str();
}

}  // namespace

// The table's handlers capture `this` and the processor by reference, so the loop must stay at the
// address it was built at and must not outlive the processor.
CommandLoop::CommandLoop(Processor3D& processor) : processor(processor) { buildTable(); }

// The key is passed twice, once to find the handler and once as its first argument, so messages
// name the alias the script used.
void CommandLoop::parseCommandLine(std::size_t& lineIndex) {
    Fields fields;
    std::string key;
    if (ScriptReader::readInstruction(processor.lines[lineIndex], fields, key))
        table.dispatch(key, key, fields, lineIndex);
}

void CommandLoop::addEvent(std::string text) {
    // Events are recorded only in runs with a history, stamped with the processor's current
    // generation.
    if (processor.hasHistory()) processor.getHistory().addEvent(text, processor.generation);
}

bool CommandLoop::readCount(const Fields& fields, const std::string& key, std::size_t lineIndex,
                            unsigned long long& count) {
    // A missing or blank count skips the command with a message rather than stopping the script.
    if (fields.size() < 2 || ScriptReader::trimValue(fields[1]).empty()) {
        processor.reportLine(lineIndex, key + " needs a number of generations (command skipped)");
        return false;
    }
    std::string text = ScriptReader::trimValue(fields[1]);
    std::size_t digits = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // One leading sign plus at most 18 digits keeps the value below 10^18, so lexical_cast into
    // long long cannot overflow; "+25" passes, while "12a" or 19 digits throw ScriptError.
    bool valid = text.size() > digits && text.size() - digits <= 18 &&
                 text.find_first_not_of("0123456789", digits) == std::string::npos;
    if (!valid) throw ScriptError("\"" + text + "\" is not a number of generations");
    long long value = boost::lexical_cast<long long>(text);
    // A well-formed negative such as "-3" is a skipped command, not a script error.
    if (value < 0) {
        processor.reportLine(lineIndex, key + " needs a number of generations of 0 or more "
                                              "(command skipped)");
        return false;
    }
    count = static_cast<unsigned long long>(value);
    return true;
}

void CommandLoop::setNonspecificInflow(const std::string& value) {
    // The value has the form "number: concentration"; "2: 0.5" sets substrate 2, stored at index
    // 1.
    std::vector<std::string> parts = splitAt(value, ":");
    if (parts.size() != 2) {
        std::cerr << "Wrong number of arguments in command SET_NSSC: " << parts.size()
                  << std::endl;
        return;
    }
    int number = ScriptReader::toInt(ScriptReader::trimValue(parts[0]));
    // Numbers count from 1 up to nsCount; anything else is warned about and nothing changes.
    if (number < 1 || number > processor.nsCount) {
        std::cerr << "Warning! No such nonspecific substrate: " << number;
        return;
    }
    float concentration = ScriptReader::toFloat(ScriptReader::trimValue(parts[1]));
    ScriptReader::requireAmount("SET_NSSC", concentration);
    float old = processor.nsInflow[number - 1];
    processor.nsInflow[number - 1] = concentration;

    // Cells from the lower corner box[0..2] up to, but not including, box[3..5] get the new
    // inflow; cells outside the box keep theirs.
    const auto& box = processor.observedBox;
    for (std::uint64_t i = box[0]; i < box[3]; ++i)
        for (std::uint64_t j = box[1]; j < box[4]; ++j)
            for (std::uint64_t k = box[2]; k < box[5]; ++k) {
                SubstrateValues& inflow = processor.getLattice().getCell(i, j, k).getNonspecificInflow();
                // A cell with fewer nonspecific substrates than `number` ends the loop there with
                // a warning, and no event is logged.
                if (static_cast<int>(inflow.size()) < number) {
                    std::cerr << "Warning! No such nonspecific substrate: " << number;
                    return;
                }
                inflow[number - 1] = concentration;
            }

    std::ostringstream event;
    event << "NON SPECIFIC SUBSTRATE concentration became " << concentration << " (was " << old
          << ")";
    addEvent(event.str());
}

void CommandLoop::setFlow(const std::string& value) {
    // The old vector is copied first because parseFlow overwrites processor.flowVector in place.
    std::array<float, 3> old = processor.flowVector;
    ScriptReader::parseFlow(ScriptReader::trimValue(value), processor.flowVector);
    addEvent("Flow became " + flowText(processor.flowVector) + " (was " + flowText(old) + ")");
}

void CommandLoop::buffer(const std::string& value, bool on, std::size_t lineIndex) {
    const std::string command = on ? "BUFFER_ON" : "BUFFER_OFF";
    // The value holds a location part and an argument part separated by ";"; with fewer than two
    // parts nothing is done.
    std::vector<std::string> parts = splitAt(value, ";");
    if (parts.size() != 2) {
        std::cerr << "You must specify location in command " << command << "!" << std::endl;
        if (parts.size() < 2) return;
    }

    // Without a LOCATION part the cell stays at (0, 0, 0).
    std::array<int, 3> cell{0, 0, 0};
    std::size_t colon = parts[0].find(':');
    std::string name = ScriptReader::normaliseKey(parts[0].substr(0, colon));
    if (name == "LOCATION") {
        std::string location =
            colon == std::string::npos ? std::string() : ScriptReader::trimValue(parts[0].substr(colon + 1));
        if (!ScriptReader::parseCell(location, processor.dimensionality, cell)) return;
    }

    std::vector<std::string> arguments = splitAt(parts[1], ":");
    // BUFFER_ON needs three ":" fields (a first field, the substrate number and the amount),
    // BUFFER_OFF the first two.
    std::size_t expected = on ? 3 : 2;
    if (arguments.size() != expected) {
        std::cerr << "Wrong number of arguments in command " << command << ": "
                  << arguments.size() << std::endl;
        return;
    }
    Lattice3D& lattice = processor.getLattice();
    // Negative coordinates are tested first, so the casts to unsigned for the upper bounds cannot
    // wrap.
    if (cell[0] < 0 || cell[1] < 0 || cell[2] < 0 ||
        static_cast<std::uint64_t>(cell[0]) >= lattice.sizeX() ||
        static_cast<std::uint64_t>(cell[1]) >= lattice.sizeY() ||
        static_cast<std::uint64_t>(cell[2]) >= lattice.sizeZ()) {
        processor.reportLine(lineIndex, command + ": the cell lies outside the lattice (command skipped)");
        return;
    }
    Environment& environment = lattice.getCell(cell[0], cell[1], cell[2]);
    // Substrates count from 1; the smallest int is kept (it names no
    // substrate either) instead of overflowing.
    const int number = ScriptReader::toInt(arguments[1]);
    // For example, "3" gives index 2 and "0" gives -1.
    const int index = number == std::numeric_limits<int>::min() ? number : number - 1;
    if (on) {
        const float value = ScriptReader::toFloat(arguments[2]);
        ScriptReader::requireAtMost(command, value, ScriptReader::MAX_AMOUNT);
        environment.setBuffer(arguments[0], index, value);
    } else {
        environment.deleteBuffer(arguments[0], index);
    }
}

// Aliases listed in one add share a handler; `argument` yields the value field, or an empty string
// when a line has none, which the called operations receive as is.
void CommandLoop::buildTable() {
    Processor3D& p = processor;
    auto argument = [](const Fields& fields) {
        return fields.size() > 1 ? fields[1] : std::string();
    };
    table
        .add({"ITERATE"},
             [this, &p](const std::string& key, const Fields& fields, std::size_t line) {
                 unsigned long long count = 0;
                 // The generations run only when readCount accepted the count; a count of 0 is
                 // passed on to iterate.
                 if (readCount(fields, key, line, count)) p.iterate(count);
             })
        .add({"S_ITERATE", "STOCHASTIC"},
             [this, &p](const std::string& key, const Fields& fields, std::size_t line) {
                 unsigned long long count = 0;
                 if (readCount(fields, key, line, count)) p.stochasticIterate(count);
             })
        .add({"MUTATION", "MUT"},
             [&p, argument](const std::string&, const Fields& fields, std::size_t) {
                 GeneticOperations::mutationCommand(p, argument(fields));
             })
        .add({"HT", "HGT", "HOR_PER", "HORIZONTAL_TRANSFER"},
             [&p, argument](const std::string&, const Fields& fields, std::size_t) {
                 GeneticOperations::horizontalTransferCommand(p, argument(fields));
             })
        .add({"GENE_LOSS"},
             [&p, argument](const std::string&, const Fields& fields, std::size_t) {
                 GeneticOperations::geneLossCommand(p, argument(fields));
             })
        .add({"SET_NSPEC_CONCENTRATION", "SET_NSSC", "SET_NS"},
             [this](const std::string& key, const Fields& fields, std::size_t) {
                 // SET_NSSC and SET_FLOW stop the script on a missing value, unlike BUFFER_ON,
                 // BUFFER_OFF and the operations, which get an empty string.
                 if (fields.size() < 2) throw ScriptError(key + " needs a value after \"=\"");
                 setNonspecificInflow(fields[1]);
             })
        .add({"SET_FLOW", "SET_F"},
             [this](const std::string& key, const Fields& fields, std::size_t) {
                 if (fields.size() < 2) throw ScriptError(key + " needs a value after \"=\"");
                 setFlow(fields[1]);
             })
        .add({"BUFFER_ON"},
             [this, argument](const std::string&, const Fields& fields, std::size_t line) {
                 buffer(argument(fields), true, line);
             })
        .add({"BUFFER_OFF"},
             [this, argument](const std::string&, const Fields& fields, std::size_t line) {
                 buffer(argument(fields), false, line);
             })
        .add({"SUB_CYCLE"},
             [&p, argument](const std::string&, const Fields& fields, std::size_t) {
                 SubstrateSourceCommands::subCycle(p, argument(fields));
             })
        .add({"SUB_WAVE"},
             [&p, argument](const std::string&, const Fields& fields, std::size_t) {
                 SubstrateSourceCommands::subWave(p, argument(fields));
             })
        .add({"ADD_PHAGE"},
             [&p, argument](const std::string&, const Fields& fields, std::size_t) {
                 PhageOperations::addPhageCommand(p, argument(fields));
             })
        .add({"SET_TARVO_VELD_XOPT"},
             [](const std::string& key, const Fields& fields, std::size_t) {
                 // Changes, mid-run, the same setting that the declaration's TARVO_VELDIS_X0 sets,
                 // and echoes the new value to standard error.
                 Settings::TARVO_VELDIS_X0 =
                     ScriptReader::toDouble(ScriptReader::valueOf(fields, key));
                 std::cerr << "SET_TARVO_VELD_XOPT = " << Settings::TARVO_VELDIS_X0 << std::endl;
             });
}
