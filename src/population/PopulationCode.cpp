/*
 * Maps gene type codes 0 to 5 to the code's masks, orders codes by their eight integers, and
 * prints them with the strategy indices cast to int.
 */
#include "population/PopulationCode.h"

#include <ostream>
#include <tuple>

namespace {

// Ties references in a fixed order, so a comparison decides on ts first, then ss, then the masks
// from n to ch.
auto key(const PopulationCode& code) {
    return std::tie(code.ts, code.ss, code.n, code.c, code.d, code.i, code.v, code.ch);
}

}  // namespace

unsigned& PopulationCode::mask(unsigned type) {
    switch (type) {
        case 0: return n;
        case 1: return c;
        case 2: return d;
        case 3: return i;
        case 4: return v;
        default: return ch;
    }
}

unsigned PopulationCode::mask(unsigned type) const {
    return const_cast<PopulationCode*>(this)->mask(type);
}

bool PopulationCode::operator<(const PopulationCode& other) const {
    return key(*this) < key(other);
}

std::ostream& operator<<(std::ostream& out, const PopulationCode& code) {
    return out << "[ts " << static_cast<int>(code.ts) << "]\t[ss " << static_cast<int>(code.ss)
               << "]\t[n " << code.n << "]\t[c " << code.c << "]\t[d " << code.d << "]\t[i "
               << code.i << "]\t[v " << code.v << "]\t[ch " << code.ch << "]";
}
