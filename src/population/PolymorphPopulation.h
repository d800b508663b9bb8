#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "population/GeneType.h"
#include "population/GrowthProcessor.h"
#include "population/MutationSchedule.h"
#include "population/PopulationCode.h"
#include "population/PopulationDescription.h"
#include "population/PopulationGenome.h"
#include "population/PopulationTraits.h"
#include "population/SubpopulationRecord.h"
#include "population/SubstrateStocks.h"
#include "population/_PolymorphPopulation.h"
#include "strategies/SynthesisStrategyRegistry.h"

class Environment;
class SubstratesSet;

/// An ordinary population: the organisms of one genotype kind living in one
/// cell, with their allele spectra, feeding state, coefficients, trophic
/// strategy (through the growth processor) and synthesis strategy.
///
/// The plug-in view `_PolymorphPopulation` is the only base, so its slots come
/// first; the order of the virtual operations declared here is part of the
/// interface and is never changed (new ones go after the last).
///
/// The stocks and the production have one entry per declared substrate of the
/// run, given at construction, and are held inside the object
/// (`SubstrateStocks`). The plug-in view's stock vectors are copies made for
/// the strategy's call: filled before it, written back after it.
class PolymorphPopulation : public _PolymorphPopulation {
    /// Saves and restores the state of a run for checkpoints.
    friend class CheckpointState;
public:
    /// Type identifiers returned by `typeId`.
    static constexpr int ORDINARY = 0;
    static constexpr int INFECTED = 1;
    static constexpr int PHAGE = 2;
    /// Organisms below this size neither grow nor found a population; at or
    /// below it after a generation a population dies out.
    static constexpr double MIN_SIZE = 10.0;
    /// Upper limit of a population's allele combinations (subpopulation
    /// records in model 1, combinations of N and S alleles grown in model 2).
    static constexpr std::uint64_t MAX_ALLELE_COMBINATIONS = 1000000;
    /// Populations a cell holds of each kind (ordinary, infected, phages), at
    /// most.
    static constexpr unsigned MAX_POPULATIONS = 1u << 16;

    /// From a POPULATION block's description.
    PolymorphPopulation(int nonspecificCount, int specificCount, double size,
                        const PopulationGenome& genome, const PopulationDescription& description);
    /// Copy of a template with a new size: genome, coefficients, per-substrate
    /// vectors and flags; new strategy objects.
    PolymorphPopulation(const PolymorphPopulation& original, double size);
    /// A new genome with the template's coefficients, names and synthesis
    /// strategy; per-substrate vectors start at 0. Used for transfer, loss and
    /// copies into other cells. The genome's code is kept as given.
    PolymorphPopulation(const PopulationGenome& genome, double size,
                        const PolymorphPopulation& original);
    PolymorphPopulation& operator=(const PolymorphPopulation&) = delete;

    ~PolymorphPopulation() override;

    // The plug-in view.
    std::vector<GeneticSpectrumVector> getProductionGenes() override;
    /// The view's copies of the stocks (see `synthesize`); the program itself
    /// reads and writes the stocks through `stocks`.
    std::vector<double>& getSpecificStock() override { return viewStocks().specific; }
    std::vector<double>& getNonspecificStock() override { return viewStocks().nonspecific; }
    double getProductionCoefficient() override { return traits->productionCoefficient; }
    double getSize() override { return size; }
    /// A substrate beyond the declared ones is ignored.
    void setProduction(unsigned substrate, double amount) override;

    /// Requests N * 5.4e-12 (single precision) of every substrate the N and S
    /// genes use and adds the requests to the cell's demand of this
    /// generation (one entry per substrate; substrates beyond it are left out).
    virtual void demand(std::span<float> nonspecificDemand, std::span<float> specificDemand);
    /// Takes min(offered, capacity * size - stock) into the stock; returns it.
    virtual double consumeSpecific(int substrate, double offered);
    virtual double consumeNonspecific(int substrate, double offered);
    /// Releases this generation's production into the cell's substrates,
    /// synthesises the next, sets `produced` and, if the population has grown,
    /// runs `afterGrowth`.
    virtual void produce(SubstratesSet& substrates);
    /// Grows by the trophic strategy, in `cell` (where an infected population
    /// releases its phages); sets `grown` and the relative growth. The cell's
    /// total size is not used.
    virtual void grow(Environment& cell, unsigned index, double totalSize);
    /// The growth processor's step without touching the relative growth and
    /// the grown flag (nothing for phages).
    virtual void growQuiet();
    /// Joins phages (phage populations only).
    virtual void appendSubpopulation(const std::vector<Gene>& phageGenes,
                                     double size);
    /// Joins infected hosts (infected populations only).
    virtual void appendSubpopulation(const PopulationGenome& genome, double size,
                                     const std::vector<Gene>& phageGenes,
                                     double previousSize, float lysisFraction);
    /// "Polymorph:" followed by the gene listing.
    virtual std::string toString() const;
    virtual PopulationGenome& getGenome() { return genome; }
    virtual const PopulationGenome& getGenomeConst() const { return genome; }
    virtual PopulationGenome copyGenome() const { return genome; }
    /// False when an immune gene has the number of the phage's first gene (or
    /// the phage carries no gene).
    virtual bool canBeInfected(const std::vector<Gene>& phageGenes) const;
    /// Runs the synthesis strategy on this population. Stock vectors the
    /// strategy has asked the view for are filled from the stocks before the
    /// call and written back after it.
    virtual void synthesize();
    /// End of generation: stocks shrink to a thousandth, production is moved
    /// into the stock of substrates the population uses, `produced` is cleared.
    virtual void afterGrowth();
    virtual int typeId() const { return ORDINARY; }

    /// The population's kind: the genome's code (infected: with the phage's v
    /// mask; phages: only the v mask).
    virtual PopulationCode getCode() const { return genome.getCode(); }
    /// A copy of the same class with a new size (the container copy).
    virtual std::unique_ptr<PolymorphPopulation> copyWithSize(double newSize) const;
    /// A copy of the same class from this template with `newSize` organisms
    /// (the copy into another cell).
    virtual std::unique_ptr<PolymorphPopulation> copyFromTemplate(double newSize) const;
    /// Joins `addedSize` organisms of a population of the same code: spectra
    /// weighted by the two sizes, sizes added.
    virtual void absorb(const PolymorphPopulation& other, double addedSize);

    /// Mutation of gene (type, number) towards allele value `to` with share
    /// `part` (`from` does not change the spectrum). Returns the event text
    /// "Mutation: gene <number> (type <type>) from <from> to <to> position were
    /// transfered <part * 100>%", the gene number being the 0-based one.
    std::string mutation(unsigned type, unsigned number, float from, float to, float part);

    /// The production genes without a copy, and the model-1 records: what
    /// the built-in synthesis strategy reads.
    std::span<const Gene> productionGenes() const { return genome.chromosome(2); }
    const SubpopulationRecords& getSubpopulations() const {
        return extras ? extras->records : noRecords();
    }

    // Non-virtual accessors.
    /// The population's own genome (an infected population's host genome).
    const PopulationGenome& ownGenome() const { return genome; }
    double currentSize() const { return size; }
    void setSize(double value) { size = value; }
    unsigned getIndex() const { return index; }
    /// Throws std::length_error for a place at or beyond MAX_POPULATIONS.
    void setIndex(unsigned value);
    float getRelativeGrowth() const { return relativeGrowth; }
    void setRelativeGrowth(float value) { relativeGrowth = value; }
    unsigned getGeneCount() const { return geneCount; }
    float getDeathRate() const { return traits->deathRate; }
    void setDeathRate(float value) { ownTraits().deathRate = value; }
    float getFlowRate() const { return traits->flowRate; }
    double getMotility() const { return traits->motility; }
    double getNonspecificCapacity() const { return traits->nonspecificCapacity; }
    double getSpecificCapacity() const { return traits->specificCapacity; }
    /// The coefficients and names this population shares with its copies.
    const PopulationTraits& getTraits() const { return *traits; }
    /// Molecules held and to be released, per declared substrate.
    SubstrateStocks& stocks() { return substrateStocks; }
    const SubstrateStocks& stocks() const { return substrateStocks; }
    /// The substrates of the population's N (S) genes, as bits: bit i for
    /// substrate i.
    unsigned nonspecificRequested() const { return genome.mask(GeneType::N); }
    unsigned specificRequested() const { return genome.mask(GeneType::S); }
    /// The volume searched for substrate i this generation, given the bits
    /// of its kind: the request of the last `demand` for a substrate of a
    /// gene, else 0.
    float requestFor(unsigned requested, std::size_t i) const {
        return i < 32 && ((requested >> i) & 1u) != 0 ? request : 0.0f;
    }
    float nonspecificRequest(std::size_t i) const { return requestFor(nonspecificRequested(), i); }
    float specificRequest(std::size_t i) const { return requestFor(specificRequested(), i); }
    const std::string& getIncreaserName() const { return traits->increaserName; }
    const std::string& getSynthesisName() const { return traits->synthesisName; }
    bool isProduced() const { return produced; }
    bool isGrown() const { return grown; }
    /// Whether the population grows by a trophic strategy (not phages, nor
    /// a population whose strategy's name was unknown).
    bool hasGrowthStrategy() const;
    /// The processor of a strategy object of the population's own (made
    /// empty on first use): a strategy set there is run instead of the shared
    /// built-in the traits name. Null for phages.
    GrowthProcessor* ownGrowthProcessor();
    int nonspecificCount() const { return static_cast<int>(substrateStocks.nonspecific().size()); }
    int specificCount() const { return static_cast<int>(substrateStocks.specific().size()); }
    /// Model-1 records, for the lattice and the growth step.
    SubpopulationRecords& subpopulationRecords() { return ownExtras().records; }
    /// Model 1: the population's mutation schedule (made on first use).
    MutationSchedule& mutationSchedule();
    /// Joins `addedSize` organisms of `addedGenome` (same code): the spectra are
    /// weighted by the two sizes, the size grows and, in model 1, the added
    /// organisms' records join the records.
    void absorbGenome(const PopulationGenome& addedGenome, double addedSize);
    /// Model 1: adds the record's size to the record of equal alleles, or
    /// appends a copy. The population's size is not changed.
    void addSubpopulationRecord(const SubpopulationRecord& record);
    /// Rebuilds the model-1 records from the genome and the size: one record
    /// per combination of one allele of every gene, the first N gene varying
    /// slowest, sized by the product of the chosen shares. None when the
    /// combinations exceed MAX_ALLELE_COMBINATIONS.
    void buildSubpopulations();
    /// Appends the records of `genome` at `recordSize` organisms to `records`.
    static void makeSubpopulations(const PopulationGenome& genome, double recordSize,
                                   SubpopulationRecords& records);
    /// The popCodes.txt entry: the n, c and d bits per substrate, then the i,
    /// v and ch masks.
    std::string genotypeText() const;

    /// Allele combinations of a genome in the current population model,
    /// counted up to MAX_ALLELE_COMBINATIONS + 1.
    static std::uint64_t alleleCombinations(const PopulationGenome& genome);
    /// Whether a population of this genome may be created in a run with these
    /// substrate counts; reports why not. Refused: more allele combinations
    /// than MAX_ALLELE_COMBINATIONS, or an N, S or P gene whose substrate is
    /// not declared.
    static bool admissible(const PopulationGenome& genome, int nonspecificCount,
                           int specificCount);

protected:
    /// For phages: an empty genome, the given strategy name and vectors.
    PolymorphPopulation(int nonspecificCount, int specificCount, double size,
                        const std::string& increaserName);
    /// The gene listing of `toString`: "\t# label" and "\t(value, share)" per allele.
    static void listGenes(std::string& text, std::span<const Gene> genes);
    /// Merges `added` into `genes` (paired by number) weighting each side by its
    /// amount, as genomes are joined.
    static void mergeByAmount(std::vector<Gene>& genes,
                              const std::vector<Gene>& added,
                              double addedAmount, double existingAmount);
    void growBase();

    // Every cell holds its populations: the fields are laid out so that a
    // population takes 120 bytes (see the assertion after the class).
    double size = 0.0;
    PopulationGenome genome;
    float relativeGrowth = 0.0f;
    /// The population's place in its cell's list, below MAX_POPULATIONS.
    std::uint16_t index = 0;
    /// N, S and P genes: at most 96, as each chromosome holds a number once.
    std::uint8_t geneCount = 0;
    bool produced : 1 = false;
    bool grown : 1 = false;
    /// Whether the population grows by a trophic strategy (phages do not).
    bool hasGrowthProcessor : 1 = false;
    /// Shared with the copies; changed through `ownTraits`.
    boost::intrusive_ptr<const PopulationTraits> traits;
    /// The request follows in the stocks' last bytes.
    [[no_unique_address]] SubstrateStocks substrateStocks;
    /// N * 5.4e-12 at the last `demand` (0 before the first).
    float request = 0.0f;

    /// The traits of this population alone, copied first when shared.
    PopulationTraits& ownTraits();
    /// Runs `strategy` from now on. The shared simple strategy, which almost
    /// every population runs, takes no room in the population.
    void useSynthesisStrategy(SynthesisStrategyPtr strategy);
    /// Sets whether the population grows and, if it grows by a strategy
    /// object of its own, makes that object.
    void makeGrowthStrategy(bool grows);

private:
    /// The stock vectors handed to a synthesis strategy through the view.
    struct ViewStocks {
        std::vector<double> nonspecific;
        std::vector<double> specific;
    };
    /// What a model-2 population seldom needs, in one block made on first
    /// use: the model-1 records and mutation schedule, strategy objects of
    /// its own (none: the shared built-ins the traits name) and, once a
    /// synthesis strategy has asked for them, the view's stock vectors.
    struct Extras {
        SubpopulationRecords records;
        std::unique_ptr<ViewStocks> view;
        SynthesisStrategyPtr synthesis;
        GrowthProcessor growth;
        MutationSchedule schedule;
    };
    std::unique_ptr<Extras> extras;
    Extras& ownExtras();
    static const SubpopulationRecords& noRecords();
    /// The view's vectors, made and filled from the stocks the first time a
    /// strategy asks; kept for the population's later calls so that no call
    /// allocates. Null before.
    ViewStocks* madeView() const;
    SynthesisStrategy& synthesisStrategy() const;
    ViewStocks& viewStocks();
    /// Copies the stocks into the view's vectors.
    void fillView(ViewStocks& view);
    void initialiseDerived(bool withGrowthProcessor);
    /// One growth step by the population's own strategy, else the shared one.
    void runGrowthStrategy();
};

// A lattice holds a population per cell and kind: it is kept small.
static_assert(sizeof(PolymorphPopulation) == 120);
