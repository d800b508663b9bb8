#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver/KeywordTable.h"

class Processor3D;

/// The commands after "end declare": generations, inflow, flow, buffers,
/// substrate sources, genetic operations and phages.
class CommandLoop {
public:
    explicit CommandLoop(Processor3D& processor);

    /// Handles the command line at `lineIndex`.
    void parseCommandLine(std::size_t& lineIndex);

private:
    using Fields = std::vector<std::string>;
    using Table = KeywordTable<const std::string&, const Fields&, std::size_t>;

    void buildTable();
    /// The generation count of ITERATE / S_ITERATE; false (after a message)
    /// when it is missing or negative.
    bool readCount(const Fields& fields, const std::string& key, std::size_t lineIndex,
                   unsigned long long& count);
    void setNonspecificInflow(const std::string& value);
    void setFlow(const std::string& value);
    void buffer(const std::string& value, bool on, std::size_t lineIndex);
    void addEvent(std::string text);

    Processor3D& processor;
    Table table;
};
