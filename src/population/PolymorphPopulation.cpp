/*
 * Implements the base population. Each one holds a genome, traits shared copy-on-write between its
 * copies, substrate stocks, and an optional block of extras (own growth processor, private
 * synthesis strategy, view of the stocks, mutation schedule) that is made only when first needed.
 * Each generation calls demand, then the consume methods, then produce and grow; afterGrowth runs
 * from produce only once grow has set `grown`. Outside model 2, the subpopulation records list
 * every allele combination, with sizes whose sum is the population size, and absorbing another
 * genome adds its combinations.
 */
#include "population/PolymorphPopulation.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <span>
#include <sstream>
#include <stdexcept>

#include "driver/Settings.h"
#include "environment/SubstratesSet.h"
#include "population/GeneType.h"
#include "population/MutationSchedule.h"
#include "strategies/SynthesisStrategy.h"

namespace {

/// Volume searched for substrate per organism and generation, in the unit of
/// the cell volume.
constexpr float SEARCH_VOLUME = 5.4e-12f;
/// Share of the stocks kept from one generation to the next.
constexpr double STOCK_KEPT = 0.001;

// Positions of 32 or more give false instead of shifting by more than the mask's width.
bool hasBit(unsigned mask, std::size_t position) {
    return position < 32 && ((mask >> position) & 1u) != 0;
}

// A negative count gives empty vectors.
std::size_t count(int substrates) { return substrates > 0 ? std::size_t(substrates) : 0; }

/// Product of the allele counts of the genes of the first `chromosomes`
/// chromosomes, counted up to the limit plus one.
std::uint64_t combinationsOver(const PopulationGenome& genome, int chromosomes) {
    // For example, genes with 2, 3 and 2 alleles give 12. A gene with no alleles makes the product
    // 0. The loop stops as soon as the limit is passed, so the product cannot overflow, and it
    // returns limit + 1 to mean "too many".
    std::uint64_t combinations = 1;
    for (int position = 0; position < chromosomes; ++position) {
        for (const Gene& gene : genome.chromosome(position)) {
            combinations *= gene.allelesNumber();
            if (combinations > PolymorphPopulation::MAX_ALLELE_COMBINATIONS) {
                return PolymorphPopulation::MAX_ALLELE_COMBINATIONS + 1;
            }
        }
    }
    return combinations;
}

boost::intrusive_ptr<const PopulationTraits> traitsOf(const PopulationDescription& description) {
    auto made = boost::intrusive_ptr<PopulationTraits>(new PopulationTraits);
    made->deathRate = description.deathRate;
    made->flowRate = description.flowRate;
    made->motility = description.motility;
    made->productionCoefficient = description.productionCoefficient;
    made->nonspecificCapacity = description.nonspecificCapacity;
    made->specificCapacity = description.specificCapacity;
    made->increaserName = description.increaserName;
    made->synthesisName = description.synthesisName;
    made->findSharedIncreaser();
    return made;
}

// Only the name is set; the other traits keep their defaults.
boost::intrusive_ptr<const PopulationTraits> traitsNamed(const std::string& increaserName) {
    auto made = boost::intrusive_ptr<PopulationTraits>(new PopulationTraits);
    made->increaserName = increaserName;
    made->findSharedIncreaser();
    return made;
}

}  // namespace

PolymorphPopulation::PolymorphPopulation(int nonspecificCount, int specificCount, double size,
                                         const PopulationGenome& genome,
                                         const PopulationDescription& description)
    : size(size),
      genome(genome),
      traits(traitsOf(description)),
      substrateStocks(count(nonspecificCount), count(specificCount)) {
    // Every population built from a description gets a growth processor.
    initialiseDerived(true);
}

PolymorphPopulation::PolymorphPopulation(const PolymorphPopulation& original, double size)
    : _PolymorphPopulation(),
      size(size),
      genome(original.genome),
      traits(original.traits),
      substrateStocks(original.substrateStocks),
      request(original.request) {
    initialiseDerived(original.hasGrowthProcessor);
    // initialiseDerived clears both flags, so they are copied back afterwards; a copy made in the
    // middle of a generation keeps its place in the cycle.
    produced = original.produced;
    grown = original.grown;
}

// Builds a new genome with the original's shared traits; the stocks only take the original's
// lengths and are not copied.
PolymorphPopulation::PolymorphPopulation(const PopulationGenome& genome, double size,
                                         const PolymorphPopulation& original)
    : size(size),
      genome(genome),
      traits(original.traits),
      substrateStocks(original.substrateStocks.nonspecific().size(),
                      original.substrateStocks.specific().size()) {
    initialiseDerived(original.hasGrowthProcessor);
}

PolymorphPopulation::PolymorphPopulation(int nonspecificCount, int specificCount, double size,
                                         const std::string& increaserName)
    : size(size),
      traits(traitsNamed(increaserName)),
      substrateStocks(count(nonspecificCount), count(specificCount)) {
    // No growth processor: phages and other populations built from only a name never run a
    // strategy.
    initialiseDerived(false);
}

PolymorphPopulation::~PolymorphPopulation() = default;

PopulationTraits& PolymorphPopulation::ownTraits() {
    // Copy on write: the copies of this population keep the traits they share.
    if (traits->use_count() != 1) traits = new PopulationTraits(*traits);
    return const_cast<PopulationTraits&>(*traits);
}

void PolymorphPopulation::initialiseDerived(bool withGrowthProcessor) {
    geneCount =
        static_cast<std::uint8_t>(genome.geneCount(GeneType::N) + genome.geneCount(GeneType::S) +
                                  genome.geneCount(GeneType::P));
    makeGrowthStrategy(withGrowthProcessor);
    // The strategy follows the genome's index, so a copy keeps its template's
    // synthesizer and its code.
    useSynthesisStrategy(SynthesisStrategyRegistry::createSynthesisStrategyById(
        static_cast<int>(genome.getSynthesisIndex())));
    produced = false;
    grown = false;
    // Model 2 keeps no records.
    if (Settings::POP_MODEL_TYPE != 2) buildSubpopulations();
}

std::vector<GeneticSpectrumVector> PolymorphPopulation::getProductionGenes() {
    return genome.getProductionGenes();
}

void PolymorphPopulation::setProduction(unsigned substrate, double amount) {
    const std::span<double> production = substrateStocks.production();
    // A substrate index beyond the production vector is ignored.
    if (substrate < production.size()) production[substrate] = amount;
}

void PolymorphPopulation::demand(std::span<float> nonspecificDemand,
                                 std::span<float> specificDemand) {
    // For example, 1e9 organisms request 1e9 * 5.4e-12 = 5.4e-3. The request is added once for
    // each N gene (chromosome 0) and each S gene (chromosome 1), at the substrate that the gene's
    // number names.
    request = static_cast<float>(size * static_cast<double>(SEARCH_VOLUME));
    // Substrates no gene uses request nothing.
    for (const Gene& gene : genome.chromosome(1))
        if (gene.getNumber() < specificDemand.size()) specificDemand[gene.getNumber()] += request;
    for (const Gene& gene : genome.chromosome(0))
        if (gene.getNumber() < nonspecificDemand.size())
            nonspecificDemand[gene.getNumber()] += request;
}

double PolymorphPopulation::consumeSpecific(int substrate, double offered) {
    double& stock = substrateStocks.specific()[std::size_t(substrate)];
    // Takes the lesser of the offer and the room left under capacity * size. For example, capacity
    // 2, size 10, stock 15 and offer 8 give room 5, so 5 is taken and the stock reaches 20.
    const double taken = std::min(offered, traits->specificCapacity * size - stock);
    stock += taken;
    return taken;
}

double PolymorphPopulation::consumeNonspecific(int substrate, double offered) {
    double& stock = substrateStocks.nonspecific()[std::size_t(substrate)];
    const double taken = std::min(offered, traits->nonspecificCapacity * size - stock);
    stock += taken;
    return taken;
}

void PolymorphPopulation::produce(SubstratesSet& substrates) {
    const std::span<const double> production = substrateStocks.production();
    for (std::size_t i = 0; i < production.size(); ++i) {
        // Production slot i is released as specific substrate i.
        substrates.addSpecificMolecules(static_cast<int>(i), production[i]);
    }
    synthesize();
    produced = true;
    // This also clears `produced`; `grown` stays set.
    if (grown) afterGrowth();
}

void PolymorphPopulation::growBase() {
    const double before = size;
    // Without a growth processor the size is unchanged and the relative growth is 0.
    if (hasGrowthProcessor) runGrowthStrategy();
    grown = true;
    // An empty population has no relative growth (instead of 0 / 0).
    relativeGrowth = before > 0.0 ? static_cast<float>((size - before) / before) : 0.0f;
}

void PolymorphPopulation::grow(Environment& /*cell*/, unsigned /*index*/, double /*totalSize*/) {
    growBase();
}

void PolymorphPopulation::growQuiet() {
    // Unlike growBase, this runs the strategy without setting `grown` or the relative growth, and
    // it skips phages.
    if (typeId() != PHAGE && hasGrowthProcessor) runGrowthStrategy();
}

void PolymorphPopulation::appendSubpopulation(const std::vector<Gene>&, double) {
    std::cerr << "Wrong append subpopulation, use inherited classes: Infected or Phage\n";
}

void PolymorphPopulation::appendSubpopulation(const PopulationGenome&, double,
                                              const std::vector<Gene>&, double,
                                              float) {
    std::cerr << "Wrong append subpopulation, use inherited classes: Infected or Phage\n";
}

void PolymorphPopulation::listGenes(std::string& text, std::span<const Gene> genes) {
    std::ostringstream out;
    for (const Gene& gene : genes) {
        // Each gene is written as a tab, "# label", then a tab and "(value, concentration)" for
        // each allele.
        out << "\t# " << gene.getLabel();
        const std::span<const float> values = gene.alleleValues();
        const std::span<const float> concentrations = gene.alleleConcentrations();
        for (std::size_t k = 0; k < values.size(); ++k) {
            out << "\t(" << values[k] << ", " << concentrations[k] << ")";
        }
    }
    text += out.str();
}

std::string PolymorphPopulation::toString() const {
    std::string text = "Polymorph:";
    for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
        listGenes(text, genome.chromosome(position));
    }
    return text;
}

bool PolymorphPopulation::canBeInfected(const std::vector<Gene>& phageGenes) const {
    // Only the first phage gene is checked. A host that has a gene of that number in chromosome 3
    // cannot be infected, and a phage without genes infects nothing.
    if (phageGenes.empty()) return false;
    const unsigned virulence = phageGenes.front().getNumber();
    for (const Gene& gene : genome.chromosome(3)) {
        if (gene.getNumber() == virulence) return false;
    }
    return true;
}

std::string PolymorphPopulation::mutation(unsigned type, unsigned number, float from, float to,
                                          float part) {
    // The genome changes first; the returned text only describes the change.
    genome.mutation(type, number, from, to, part);
    std::ostringstream text;
    text << "Mutation: gene " << number << " (type " << type << ") from " << from << " to " << to
         << " position were transfered " << part * 100.0f << "%";
    return text.str();
}

void PolymorphPopulation::synthesize() {
    // An existing view is refreshed, so the strategy sees the current stocks rather than those
    // from an earlier call.
    if (ViewStocks* view = madeView()) fillView(*view);
    synthesisStrategy().synthesize(this);
    // A strategy may ask for the vectors first in this call.
    if (const ViewStocks* view = madeView()) {
        // A strategy that changed a vector's length changes only the entries
        // the population has.
        const std::span<double> nonspecific = substrateStocks.nonspecific();
        const std::span<double> specific = substrateStocks.specific();
        std::copy_n(view->nonspecific.begin(), std::min(nonspecific.size(), view->nonspecific.size()),
                    nonspecific.begin());
        std::copy_n(view->specific.begin(), std::min(specific.size(), view->specific.size()),
                    specific.begin());
    }
}

const SubpopulationRecords& PolymorphPopulation::noRecords() {
    // One shared empty list serves every population that has no records of its own.
    static const SubpopulationRecords none;
    return none;
}

PolymorphPopulation::Extras& PolymorphPopulation::ownExtras() {
    // Made on first use; populations that need none of these parts never allocate it.
    if (!extras) extras = std::make_unique<Extras>();
    return *extras;
}

MutationSchedule& PolymorphPopulation::mutationSchedule() {
    return ownExtras().schedule;
}

void PolymorphPopulation::setIndex(unsigned value) {
    // The index is kept in 16 bits. A value that is too large throws and leaves the old index in
    // place.
    if (value >= MAX_POPULATIONS) throw std::length_error("more populations than a cell can hold");
    index = static_cast<std::uint16_t>(value);
}

void PolymorphPopulation::makeGrowthStrategy(bool grows) {
    hasGrowthProcessor = grows;
    // When no processor is wanted, or the one made owns no strategy, nothing new is stored. Any
    // earlier processor in the extras is reset, and no extras are created for it.
    GrowthProcessor made;
    // Made as before for every population that grows: an unknown name is
    // reported for each.
    if (grows) made = GrowthProcessor(traits->increaserName);
    if (made.ownsStrategy())
        ownExtras().growth = std::move(made);
    else if (extras)
        extras->growth = GrowthProcessor();
}

void PolymorphPopulation::runGrowthStrategy() {
    // The population's own strategy comes first, then the increaser shared through the traits;
    // with neither, nothing happens.
    if (extras && extras->growth.hasStrategy())
        extras->growth.step(*this);
    else if (traits->sharedIncreaser != nullptr)
        GrowthProcessor::grow(*traits->sharedIncreaser, *this);
}

bool PolymorphPopulation::hasGrowthStrategy() const {
    return hasGrowthProcessor &&
           ((extras && extras->growth.hasStrategy()) || traits->sharedIncreaser != nullptr);
}

GrowthProcessor* PolymorphPopulation::ownGrowthProcessor() {
    // Asking for the processor creates the extras when the population grows.
    return hasGrowthProcessor ? &ownExtras().growth : nullptr;
}

void PolymorphPopulation::useSynthesisStrategy(SynthesisStrategyPtr strategy) {
    // A shared strategy is not stored, since synthesisStrategy() falls back to the registry's
    // shared one; a private strategy that was stored earlier is dropped.
    if (!SynthesisStrategyRegistry::isShared(strategy.get()))
        ownExtras().synthesis = std::move(strategy);
    else if (extras)
        extras->synthesis.reset();
}

SynthesisStrategy& PolymorphPopulation::synthesisStrategy() const {
    return extras && extras->synthesis ? *extras->synthesis : SynthesisStrategyRegistry::shared();
}

PolymorphPopulation::ViewStocks* PolymorphPopulation::madeView() const {
    return extras ? extras->view.get() : nullptr;
}

PolymorphPopulation::ViewStocks& PolymorphPopulation::viewStocks() {
    Extras& held = ownExtras();
    // The view is made on the first request and filled from the stocks; synthesize copies it back.
    if (!held.view) {
        held.view = std::make_unique<ViewStocks>();
        fillView(*held.view);
    }
    return *held.view;
}

void PolymorphPopulation::fillView(ViewStocks& view) {
    const SubstrateStocks& held = substrateStocks;
    view.nonspecific.assign(held.nonspecific().begin(), held.nonspecific().end());
    view.specific.assign(held.specific().begin(), held.specific().end());
}

void PolymorphPopulation::afterGrowth() {
    const std::span<double> nonspecificStock = substrateStocks.nonspecific();
    const std::span<double> specificStock = substrateStocks.specific();
    const std::span<double> production = substrateStocks.production();
    // Only a thousandth of each stock is kept; for example, 500 becomes 0.5.
    for (double& stock : nonspecificStock) stock *= STOCK_KEPT;
    for (double& stock : specificStock) stock *= STOCK_KEPT;
    const unsigned usedSpecific = genome.mask(GeneType::S);
    // Production moves into the stock only for substrates marked in the S mask, up to the room
    // under capacity. For example, capacity 2, size 10, stock 0.5 and production 30 give room
    // 19.5: the stock becomes 20 and 10.5 of production stays.
    for (std::size_t i = 0; i < std::min(specificStock.size(), production.size()); ++i) {
        const double room = traits->specificCapacity * size - specificStock[i];
        const double amount = std::min(production[i], room);
        if (hasBit(usedSpecific, i)) {
            specificStock[i] += amount;
            production[i] -= amount;
        }
    }
    produced = false;
}

std::unique_ptr<PolymorphPopulation> PolymorphPopulation::copyWithSize(double newSize) const {
    // The copy shares the traits and copies the stocks, the request and the cycle flags.
    return std::make_unique<PolymorphPopulation>(*this, newSize);
}

std::unique_ptr<PolymorphPopulation> PolymorphPopulation::copyFromTemplate(double newSize) const {
    // Starts from the genome alone: the stocks only take this population's lengths, and the flags
    // start cleared.
    return std::make_unique<PolymorphPopulation>(genome, newSize, *this);
}

void PolymorphPopulation::absorb(const PolymorphPopulation& other, double addedSize) {
    absorbGenome(other.genome, addedSize);
}

void PolymorphPopulation::absorbGenome(const PopulationGenome& addedGenome, double addedSize) {
    // A zero, negative or NaN amount changes nothing. The genome is weighted by the added amount
    // against the size before the addition, so the size is updated last.
    if (!(addedSize > 0.0)) return;
    genome.append(addedGenome, addedSize, size);
    if (Settings::POP_MODEL_TYPE != 2) {
        // The newcomers' combinations join the records, so that the records
        // keep summing to the size.
        SubpopulationRecords added;
        makeSubpopulations(addedGenome, addedSize, added);
        for (const SubpopulationRecord& record : added) addSubpopulationRecord(record);
    }
    size += addedSize;
}

void PolymorphPopulation::mergeByAmount(std::vector<Gene>& genes,
                                        const std::vector<Gene>& added,
                                        double addedAmount, double existingAmount) {
    if (!(addedAmount > 0.0)) return;
    // For example, 50 added to 200 gives a ratio of 0.25; with nothing existing the ratio is
    // infinite.
    const float ratio = existingAmount > 0.0 ? static_cast<float>(addedAmount / existingAmount)
                                             : std::numeric_limits<float>::infinity();
    for (std::size_t g = 0; g < genes.size(); ++g) {
        const unsigned number = genes[g].getNumber();
        // The fast path applies when the added gene at the same index has the same number;
        // otherwise the first added gene of that number is used. Genes found only in `added` are
        // not added.
        if (g < added.size() && added[g].getNumber() == number) {
            genes[g].merge(added[g], ratio);
            continue;
        }
        for (const Gene& gene : added) {
            if (gene.getNumber() == number) {
                genes[g].merge(gene, ratio);
                break;
            }
        }
    }
}

void PolymorphPopulation::addSubpopulationRecord(const SubpopulationRecord& record) {
    SubpopulationRecords& subpopulations = subpopulationRecords();
    for (SubpopulationRecord& existing : subpopulations) {
        // The first record with the same alleles absorbs the size; otherwise the record is
        // appended.
        if (existing.sameAlleles(record)) {
            existing.size += record.size;
            return;
        }
    }
    subpopulations.push_back(record);
}

void PolymorphPopulation::buildSubpopulations() {
    SubpopulationRecords& subpopulations = subpopulationRecords();
    subpopulations.clear();
    makeSubpopulations(genome, size, subpopulations);
}

void PolymorphPopulation::makeSubpopulations(const PopulationGenome& genome, double recordSize,
                                             SubpopulationRecords& records) {
    const std::uint64_t combinations = combinationsOver(genome, PopulationGenome::CHROMOSOMES);
    // A gene without alleles (0 combinations), or too many combinations, adds no records at all.
    if (combinations == 0 || combinations > MAX_ALLELE_COMBINATIONS) return;
    std::vector<const Gene*> genes;
    std::vector<int> positions;
    for (int position = 0; position < PopulationGenome::CHROMOSOMES; ++position) {
        for (const Gene& gene : genome.chromosome(position)) {
            genes.push_back(&gene);
            positions.push_back(position);
        }
    }
    // One counter per gene, naming the allele used in the current combination.
    std::vector<unsigned> odometer(genes.size(), 0);
    // Room for exactly the combinations, rather than what growing one record
    // at a time would leave.
    records.reserve(records.size() + static_cast<std::size_t>(combinations));
    while (true) {
        SubpopulationRecord record;
        double share = 1.0;
        for (std::size_t g = 0; g < genes.size(); ++g) {
            // Each value goes into the vector of its gene's chromosome.
            record.values.append(std::size_t(positions[g]), genes[g]->alleleValues()[odometer[g]]);
            share *= genes[g]->alleleConcentrations()[odometer[g]];
        }
        // For example, genes with concentrations {0.5, 0.5} and {0.2, 0.8} and a size of 100 give
        // records of 10, 40, 10 and 40, which together make up the whole size.
        record.size = recordSize * share;
        records.push_back(std::move(record));
        // The last gene varies fastest, the first N gene slowest.
        std::size_t g = genes.size();
        while (g > 0) {
            --g;
            if (++odometer[g] < genes[g]->allelesNumber()) break;
            odometer[g] = 0;
            // The first gene wrapping back to 0 means every combination has been made.
            if (g == 0) return;
        }
        // With no genes the loop makes a single record of the whole size and stops here.
        if (genes.empty()) return;
    }
}

std::uint64_t PolymorphPopulation::alleleCombinations(const PopulationGenome& genome) {
    // Model 2 grows the combinations of the N and S genes only.
    return combinationsOver(genome, Settings::POP_MODEL_TYPE == 2 ? 2 : PopulationGenome::CHROMOSOMES);
}

bool PolymorphPopulation::admissible(const PopulationGenome& genome, int nonspecificCount,
                                     int specificCount) {
    if (alleleCombinations(genome) > MAX_ALLELE_COMBINATIONS) {
        std::cerr << "Population refused: its allele combinations exceed the limit of "
                  << MAX_ALLELE_COMBINATIONS << std::endl;
        return false;
    }
    // Chromosome 0 is checked against the nonspecific count and chromosomes 1 and 2 against the
    // specific count; later chromosomes are not checked.
    const int limits[3] = {nonspecificCount, specificCount, specificCount};
    for (int position = 0; position < 3; ++position) {
        for (const Gene& gene : genome.chromosome(position)) {
            // Comparing as long long makes a negative count refuse every gene; for example, gene 0
            // against a count of -1 is refused.
            if (static_cast<long long>(gene.getNumber()) >= limits[position]) {
                std::cerr << "Population refused: gene type = " << position
                          << ", num = " << gene.getNumber() + 1 << " has no substrate ("
                          << std::max(limits[position], 0)
                          << (position == 0 ? " nonspecific" : " specific")
                          << " substrates declared)" << std::endl;
                return false;
            }
        }
    }
    return true;
}

std::string PolymorphPopulation::genotypeText() const {
    // Each N-mask bit up to the nonspecific count, and each C- and D-mask bit up to the specific
    // count, is printed as 1 or 0. For example, n = 5 with three substrates prints "1 0 1". The i,
    // v and ch masks are printed as integers.
    const PopulationCode code = getCode();
    std::ostringstream out;
    out << "| ";
    const std::size_t nsCount = substrateStocks.nonspecific().size();
    const std::size_t ssCount = substrateStocks.specific().size();
    for (std::size_t i = 0; i < nsCount; ++i) out << hasBit(code.n, i) << " ";
    out << "| ";
    for (std::size_t i = 0; i < ssCount; ++i) out << hasBit(code.c, i) << " ";
    out << "| ";
    for (std::size_t i = 0; i < ssCount; ++i) out << hasBit(code.d, i) << " ";
    out << "| immune: " << static_cast<int>(code.i) << " "
        << "| phages: " << static_cast<int>(code.v) << " "
        << "| chemotaxis: " << static_cast<int>(code.ch) << " |";
    return out.str();
}
