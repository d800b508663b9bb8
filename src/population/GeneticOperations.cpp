#include "population/GeneticOperations.h"

#include <iostream>

#include "driver/Processor3D.h"

namespace {
void unavailable(const char* operation) {
    static bool reported[6] = {};
    static const char* names[6] = {"MUTATION", "HORIZONTAL_TRANSFER", "GENE_LOSS",
                                   "random mutation", "random gene transfer", "random gene loss"};
    for (int n = 0; n < 6; ++n)
        if (std::string(names[n]) == operation && !reported[n]) {
            reported[n] = true;
            std::cerr << "Warning! " << operation
                      << " is not available in this version of microevo (skipped)" << std::endl;
        }
}
}  // namespace

void GeneticOperations::mutationCommand(Processor3D&, const std::string&) {
    unavailable("MUTATION");
}

void GeneticOperations::horizontalTransferCommand(Processor3D&, const std::string&) {
    unavailable("HORIZONTAL_TRANSFER");
}

void GeneticOperations::geneLossCommand(Processor3D&, const std::string&) {
    unavailable("GENE_LOSS");
}

void GeneticOperations::stochasticMutation(Processor3D&, Environment&) {
    unavailable("random mutation");
}

void GeneticOperations::stochasticTransfer(Processor3D&, Environment&) {
    unavailable("random gene transfer");
}

void GeneticOperations::stochasticGeneLoss(Processor3D&, Environment&) {
    unavailable("random gene loss");
}
