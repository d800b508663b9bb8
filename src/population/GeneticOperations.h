#pragma once

#include <string>

class Processor3D;
class Environment;
class PolymorphPopulation;

/// Mutation, horizontal gene transfer and gene loss: the script commands
/// (applied once at a named cell) and the random events of stochastic
/// generations (applied per cell, after the cell's own generation).
///
/// Every event is written to the history's event log, prefixed with the cell
/// "Cell: (i,j,k); " (1-based). Population numbers in commands are 1-based
/// positions in the processor's population registry; the population of that
/// kind in a cell is the cell's population of the same code.
///
/// A new population is made only from at least 10 organisms, and the
/// population it is split off loses exactly the organisms that went into the
/// cell (nothing when nothing was added); in population model 1 the records
/// of a population whose size changes here are scaled with it.
///
/// Random numbers come from RandomSource in the order documented for each
/// event, so that a run seeded alike draws alike.
class GeneticOperations {
public:
    /// MUTATION command; `argument` is the text after "=".
    static void mutationCommand(Processor3D& processor, const std::string& argument);
    /// HORIZONTAL_TRANSFER command.
    static void horizontalTransferCommand(Processor3D& processor, const std::string& argument);
    /// GENE_LOSS command.
    static void geneLossCommand(Processor3D& processor, const std::string& argument);

    /// The random mutation of a cell whose mutation draw succeeded. Draws, in
    /// this order: the population, the gene class (N, S, P), the gene, the new
    /// allele value in the gene's bounds, the allele that mutates. A cell
    /// without populations or a population without genes of the drawn class
    /// is reported and skipped; a population below 10 organisms is skipped
    /// after the draws.
    static void stochasticMutation(Processor3D& processor, Environment& cell);
    /// The random gene transfer of a cell whose transfer draw succeeded: a
    /// thousandth of the acceptor (at most 1 000 000) receives beta-drawn runs
    /// of the donor's N, S and P genes.
    static void stochasticTransfer(Processor3D& processor, Environment& cell);
    /// The random gene loss of a cell whose gene-loss draw succeeded: a
    /// thousandth of the source (at most 1 000 000) loses beta-drawn runs of
    /// its N, S and P genes.
    static void stochasticGeneLoss(Processor3D& processor, Environment& cell);

    /// The population's `mutation` (see PolymorphPopulation::mutation).
    static std::string populationMutation(PolymorphPopulation& population, unsigned type,
                                          unsigned number, float from, float to, float part);
};
