#include "strategies/GrowthContext.h"

namespace {
// The POPULATION block's default CCONS_NSP; used only until a growth step
// records the coefficient of the population it grows.
constexpr double DEFAULT_CCONS_NSP = 5e7;
}  // namespace

thread_local std::int64_t GrowthContext::growthRounds = 1;
thread_local unsigned GrowthContext::currentPopulation = 0;
thread_local double GrowthContext::currentCconsNsp = DEFAULT_CCONS_NSP;
thread_local std::int64_t GrowthContext::currentGeneration = -1;

void GrowthContext::reset() {
    growthRounds = 1;
    currentPopulation = 0;
    currentCconsNsp = DEFAULT_CCONS_NSP;
    currentGeneration = -1;
}
