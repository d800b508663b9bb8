#pragma once

#include <string>

class Processor3D;
class Environment;

/// Mutation, horizontal gene transfer and gene loss: the script commands
/// (applied once at a named cell) and the random events of stochastic
/// generations (applied per cell, after the cell's own generation).
class GeneticOperations {
public:
    /// MUTATION command; `argument` is the text after "=".
    static void mutationCommand(Processor3D& processor, const std::string& argument);
    /// HORIZONTAL_TRANSFER command.
    static void horizontalTransferCommand(Processor3D& processor, const std::string& argument);
    /// GENE_LOSS command.
    static void geneLossCommand(Processor3D& processor, const std::string& argument);

    /// The random mutation of a cell whose mutation draw succeeded.
    static void stochasticMutation(Processor3D& processor, Environment& cell);
    /// The random gene transfer of a cell whose transfer draw succeeded.
    static void stochasticTransfer(Processor3D& processor, Environment& cell);
    /// The random gene loss of a cell whose gene-loss draw succeeded.
    static void stochasticGeneLoss(Processor3D& processor, Environment& cell);
};
