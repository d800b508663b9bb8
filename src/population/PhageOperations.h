#pragma once

#include <string>

class Processor3D;

/// Phages: the ADD_PHAGE command.
class PhageOperations {
public:
    /// ADD_PHAGE command; `argument` is the text after "=".
    static void addPhageCommand(Processor3D& processor, const std::string& argument);
};
