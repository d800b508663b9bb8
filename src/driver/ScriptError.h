#pragma once

#include <stdexcept>
#include <string>

/// Input that a script line cannot sensibly go on with (a value that is not a
/// number of the needed type, a missing value). The processor stops the run
/// with the message, the line index and the line itself.
class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(const std::string& message) : std::runtime_error(message) {}
};
