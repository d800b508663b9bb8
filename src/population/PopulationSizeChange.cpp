/*
 * Sets a population's size and, unless the population model setting is 2, scales its subpopulation
 * records so they sum to that size, rebuilding them when they sum to 0 and the size is positive.
 */
#include "population/PopulationSizeChange.h"

#include <cmath>

#include "driver/Settings.h"
#include "population/PolymorphPopulation.h"

void PopulationSizeChange::setSize(PolymorphPopulation& population, double newSize) {
    if (!(newSize > 0.0) || !std::isfinite(newSize)) newSize = 0.0;
    population.setSize(newSize);
    if (Settings::POP_MODEL_TYPE == 2) return;
    SubpopulationRecords& records = population.subpopulationRecords();
    double recordTotal = 0.0;
    for (const SubpopulationRecord& record : records) recordTotal += record.size;
    if (recordTotal > 0.0) {
        // Records of 2 and 6 with a new size of 4 give a factor of 0.5, leaving records of 1 and
        // 3.
        const double factor = newSize / recordTotal;
        for (SubpopulationRecord& record : records) record.size *= factor;
    } else if (newSize > 0.0) {
        population.buildSubpopulations();
    }
}
