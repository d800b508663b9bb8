#include "population/RandomSource.h"

#include <cstdlib>
#include <ctime>

void RandomSource::reseedFromClock(unsigned offset) {
    std::srand(static_cast<unsigned>(std::time(nullptr)) + offset);
}

int RandomSource::next() { return std::rand(); }
