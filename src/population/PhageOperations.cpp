#include "population/PhageOperations.h"

#include <iostream>

#include "driver/Processor3D.h"

void PhageOperations::addPhageCommand(Processor3D&, const std::string&) {
    std::cerr << "Warning! ADD_PHAGE is not available in this version of microevo (command skipped)"
              << std::endl;
}
