#pragma once

class PolymorphPopulation;

/// Changes of a population's size made outside its growth step (gene transfer,
/// gene loss, infection). In population model 1 the growth step sets the size
/// to the sum of the subpopulation records, so the records must follow every
/// such change, or the next growth would undo it.
class PopulationSizeChange {
public:
    /// Sets the size and, in model 1, scales the records in proportion so that
    /// they sum to the new size. Records that sum to 0 are rebuilt from the
    /// genome when the new size is positive. A negative or non-finite size
    /// is taken as 0.
    static void setSize(PolymorphPopulation& population, double newSize);
};
