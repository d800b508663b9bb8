#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "strategies/IncreaserRegistry.h"

class Increaser;
class Gene;
class PolymorphPopulation;

/// Grows a population by its trophic strategy. A processor holds a strategy
/// object of one population's own; the shared built-ins need none, as
/// `grow` takes the strategy to run. The working buffers handed to the strategy are
/// reused from step to step, so that a growth step allocates nothing once the
/// buffers have their size.
class GrowthProcessor {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// No strategy, no schedule: stands for a population that does not grow.
    GrowthProcessor() noexcept = default;
    /// An empty name stands for "SYMBIOTIC". An unknown name is reported with
    /// "No such increaser: <name>\tno Processor has been created"; the
    /// processor then has no strategy and its steps change nothing.
    explicit GrowthProcessor(const std::string& increaserName);
    ~GrowthProcessor();
    GrowthProcessor(const GrowthProcessor&) = delete;
    GrowthProcessor& operator=(const GrowthProcessor&) = delete;
    GrowthProcessor(GrowthProcessor&&) noexcept = default;
    GrowthProcessor& operator=(GrowthProcessor&&) noexcept = default;

    bool hasStrategy() const { return increaser != nullptr; }
    /// Whether the strategy is an object of this processor's own, rather
    /// than a shared built-in (or none).
    bool ownsStrategy() const;
    /// Replaces the trophic strategy (a strategy made elsewhere, e.g. in tests).
    void setIncreaser(std::unique_ptr<Increaser> strategy);

    /// One generation of growth and death of the population: nothing below
    /// 10 organisms; otherwise reseeds the generator, records the population's
    /// CCONS_NSP in GrowthContext and applies the strategy to every
    /// subpopulation record (model 1) or every combination of alleles of the
    /// N and S genes (model 2), setting the new size.
    void step(PolymorphPopulation& population) {
        if (increaser != nullptr) grow(*increaser, population);
    }
    /// The same step by `strategy`.
    static void grow(Increaser& strategy, PolymorphPopulation& population);

    /// Calls of growth functions made so far by every processor (one per
    /// subpopulation record or allele combination grown), on every thread.
    /// Read between generations: counts of a step still running may be
    /// missing.
    static std::uint64_t evaluations();

private:
    /// What the calls of one step share: the strategy, the genome's gene
    /// counts and the number of calls made.
    struct StepCounts {
        Increaser* strategy = nullptr;
        int nsGenes = 0;
        int ssGenes = 0;
        int prodGenes = 0;
        std::uint64_t calls = 0;
    };
    static void stepModel1(PolymorphPopulation& population, StepCounts& counts);
    static void stepModel2(PolymorphPopulation& population, StepCounts& counts);
    static double call(const PolymorphPopulation& population, double share, double totalSize,
                       StepCounts& counts);

    IncreaserPtr increaser;
};
