#include "population/MutationSchedule.h"

void MutationSchedule::apply(std::vector<SubpopulationRecord>& /*records*/) {}
