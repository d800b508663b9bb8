#pragma once

#include <iosfwd>

/// Identity of a kind of population: the trophic and synthesis strategy
/// indices and one gene mask per gene type (bit n set when a gene of number n
/// is present). Two codes are equal when their eight integers are equal.
struct PopulationCode {
    /// Trophic strategy index (printed signed; -1 for an unknown strategy).
    unsigned ts = 0;
    /// Synthesis strategy index (printed signed).
    unsigned ss = 0;
    /// Masks of the N, S, P, I, V and CH genes (type codes 0 to 5).
    unsigned n = 0;
    unsigned c = 0;
    unsigned d = 0;
    unsigned i = 0;
    unsigned v = 0;
    unsigned ch = 0;

    /// The mask of a gene type code 0 to 5; any other code selects ch.
    unsigned& mask(unsigned type);
    unsigned mask(unsigned type) const;

    /// Compared in the match loops of every cell, so kept inline.
    bool operator==(const PopulationCode& other) const = default;
    bool operator!=(const PopulationCode& other) const { return !(*this == other); }
    /// Strict order on the eight integers, for ordered indices of codes.
    bool operator<(const PopulationCode& other) const;
};

/// Writes "[ts ts]\t[ss ss]\t[n n]\t[c c]\t[d d]\t[i i]\t[v v]\t[ch ch]".
std::ostream& operator<<(std::ostream& out, const PopulationCode& code);
