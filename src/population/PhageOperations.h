#pragma once

#include <string>
#include <vector>

class Processor3D;
class Environment;
class PolymorphPopulation;

/// Phages: the ADD_PHAGE command and the infection step of a cell.
class PhageOperations {
public:
    /// ADD_PHAGE command; `argument` is the text after "=". Keys LOCATION
    /// (first), P_SIZE or POP_SIZE, TYPE (virulence type from 1) and
    /// VIRULENCE. From 10 phages on, a phage population of one single-allele
    /// V gene is added to the registry and to the cell; the event
    /// "Cell: (i,j,k); Virus <type> of size <size> added" is written in any
    /// case, except for a cell outside the lattice.
    static void addPhageCommand(Processor3D& processor, const std::string& argument);

    /// The infection step of a cell, run after growth. Every phage population
    /// j meets every ordinary population i that `canBeInfected` by it (both in
    /// list order): contacts c(i, j) = size(i) * size(j) / cellVolume * 2e-16.
    /// With H[i] and F[j] the contacts summed per host and per phage, each
    /// pair infects c / (H[i] / size(i)) hosts and uses c / (F[j] / size(j))
    /// phages where those ratios exceed 1 (current sizes), so that no host
    /// loses more organisms and no phage more particles than it has. From 10
    /// infected hosts on they form or join the infected population of their
    /// kind. The host loses the infected hosts (and dies out at 10 or fewer),
    /// the phage the phages used. Then phage populations of 10 or fewer
    /// vanish.
    ///
    /// Returns one entry per infecting pair: the infected population created
    /// or joined, or null when fewer than 10 hosts were infected.
    static std::vector<PolymorphPopulation*> infect(Environment& cell);

    /// Contacts per host organism, phage and unit of volume per generation.
    static constexpr double CONTACT_RATE = 2e-16;
};
