#include "population/GrowthProcessor.h"

#include <atomic>
#include <deque>
#include <iostream>
#include <mutex>
#include <span>

#include "driver/Settings.h"
#include "population/MutationSchedule.h"
#include "population/PolymorphPopulation.h"
#include "population/RandomSource.h"
#include "strategies/GrowthContext.h"
#include "strategies/Increaser.h"
#include "strategies/IncreaserRegistry.h"

namespace {

/// One thread's count of growth-function calls, alone on its cache line: the
/// threads of a step count without touching a line another core writes.
struct alignas(64) EvaluationCount {
    std::atomic<std::uint64_t> value{0};
};

std::mutex evaluationCountsMutex;
/// Every thread's count, kept after the thread ends so that the total stays.
std::deque<EvaluationCount>& evaluationCounts() {
    static std::deque<EvaluationCount> counts;
    return counts;
}

EvaluationCount& ownEvaluationCount() {
    thread_local EvaluationCount* own = [] {
        const std::lock_guard<std::mutex> lock(evaluationCountsMutex);
        return &evaluationCounts().emplace_back();
    }();
    return *own;
}

}  // namespace

std::uint64_t GrowthProcessor::evaluations() {
    const std::lock_guard<std::mutex> lock(evaluationCountsMutex);
    std::uint64_t total = 0;
    for (const EvaluationCount& count : evaluationCounts())
        total += count.value.load(std::memory_order_relaxed);
    return total;
}

namespace {

/// One gene's spectrum as the model-2 loop reads it.
struct Spectrum {
    const float* values;
    const float* shares;
    std::size_t offset;
    std::size_t alleles;
};

/// Working data of a growth step, handed to the strategy: one set per thread
/// rather than one per population.
struct Working {
    std::vector<float> geneValues;
    std::vector<int> geneSubstrates;
    std::vector<double> nsAvailable;
    std::vector<double> ssAvailable;
    // Model 2: the N and S genes, the odometer over their alleles, the running
    // products of the chosen shares and the results accumulated per allele.
    std::vector<Gene*> genes;
    std::vector<unsigned> odometer;
    std::vector<double> shareProducts;
    std::vector<std::size_t> resultOffsets;
    std::vector<double> alleleResults;
    /// Per N and S gene: its values and shares in place, where its results
    /// start in `alleleResults` and how many alleles it has.
    std::vector<Spectrum> spectra;
};

thread_local Working work;

}  // namespace

GrowthProcessor::GrowthProcessor(const std::string& increaserName) {
    const std::string name = increaserName.empty() ? "SYMBIOTIC" : increaserName;
    increaser = IncreaserRegistry::strategyFor(name);
    if (increaser == nullptr) {
        std::cerr << "No such increaser: " << name << "\tno Processor has been created\n";
    }
}

GrowthProcessor::~GrowthProcessor() = default;

void GrowthProcessor::setIncreaser(std::unique_ptr<Increaser> strategy) {
    increaser = IncreaserPtr(strategy.release());
}

bool GrowthProcessor::ownsStrategy() const {
    return increaser != nullptr && !IncreaserRegistry::isShared(increaser.get());
}

void GrowthProcessor::grow(Increaser& strategy, PolymorphPopulation& population) {
    if (population.currentSize() < PolymorphPopulation::MIN_SIZE) return;

    RandomSource::reseedChained();
    GrowthContext::currentCconsNsp = population.getNonspecificCapacity();

    const PopulationGenome& genome = population.getGenomeConst();
    StepCounts counts;
    counts.strategy = &strategy;
    counts.nsGenes = static_cast<int>(genome.geneCount(0));
    counts.ssGenes = static_cast<int>(genome.geneCount(1));
    counts.prodGenes = static_cast<int>(genome.geneCount(2));

    work.geneSubstrates.clear();
    for (int position = 0; position < 2; ++position)
        for (const Gene& gene : genome.chromosome(position))
            work.geneSubstrates.push_back(int(gene.getNumber()));
    const std::span<const double> nsStock = population.stocks().nonspecific();
    const std::span<const double> ssStock = population.stocks().specific();
    work.nsAvailable.resize(nsStock.size());
    for (std::size_t i = 0; i < nsStock.size(); ++i) {
        work.nsAvailable[i] = nsStock[i] / population.getNonspecificCapacity();
    }
    work.ssAvailable.resize(ssStock.size());
    for (std::size_t i = 0; i < ssStock.size(); ++i) {
        work.ssAvailable[i] = ssStock[i] / population.getSpecificCapacity();
    }

    if (Settings::POP_MODEL_TYPE == 2) {
        stepModel2(population, counts);
    } else {
        stepModel1(population, counts);
    }
    // Only this thread writes its count: no locked add is needed.
    std::atomic<std::uint64_t>& count = ownEvaluationCount().value;
    count.store(count.load(std::memory_order_relaxed) + counts.calls, std::memory_order_relaxed);
}

double GrowthProcessor::call(const PolymorphPopulation& population, double share, double totalSize,
                             StepCounts& counts) {
    ++counts.calls;
    return counts.strategy->increase(share, counts.nsGenes, counts.ssGenes, counts.prodGenes,
                                     work.geneValues, work.geneSubstrates, work.nsAvailable,
                                     work.ssAvailable, population.getDeathRate(),
                                     population.getFlowRate(), totalSize);
}

void GrowthProcessor::stepModel1(PolymorphPopulation& population, StepCounts& counts) {
    SubpopulationRecords& records = population.subpopulationRecords();
    population.mutationSchedule().apply(records);
    const double totalSize = population.currentSize();
    double newSize = 0.0;
    for (SubpopulationRecord& record : records) {
        const std::span<const float> nsValues = record.values[0];
        const std::span<const float> ssValues = record.values[1];
        work.geneValues.assign(nsValues.begin(), nsValues.end());
        work.geneValues.insert(work.geneValues.end(), ssValues.begin(), ssValues.end());
        record.size = call(population, record.size, totalSize, counts);
        newSize += record.size;
    }
    population.setSize(newSize);
}

void GrowthProcessor::stepModel2(PolymorphPopulation& population, StepCounts& counts) {
    PopulationGenome& genome = population.getGenome();
    work.genes.clear();
    for (int position = 0; position < 2; ++position) {
        const unsigned type = PopulationGenome::typeOfChromosome(position);
        for (unsigned g = 0; g < genome.geneCount(type); ++g) work.genes.push_back(&genome.geneAt(type, g));
    }
    const std::size_t geneTotal = work.genes.size();
    work.resultOffsets.resize(geneTotal + 1);
    work.resultOffsets[0] = 0;
    bool anyEmpty = false;
    for (std::size_t g = 0; g < geneTotal; ++g) {
        const std::size_t alleles = work.genes[g]->allelesNumber();
        anyEmpty = anyEmpty || alleles == 0;
        work.resultOffsets[g + 1] = work.resultOffsets[g] + alleles;
    }
    work.alleleResults.assign(work.resultOffsets[geneTotal], 0.0);

    const double size = population.currentSize();
    double newSize = 0.0;
    if (geneTotal == 1) {
        const std::span<const float> values = work.genes[0]->alleleValues();
        const std::span<const float> concentrations = work.genes[0]->alleleConcentrations();
        work.geneValues.resize(1);
        for (std::size_t k = 0; k < values.size(); ++k) {
            work.geneValues[0] = values[k];
            work.alleleResults[k] = call(population, size * concentrations[k], size, counts);
            newSize += work.alleleResults[k];
        }
    } else if (!anyEmpty) {
        // Every combination of one allele per gene, the last gene fastest. The
        // running products of the chosen shares are recomputed only from the
        // gene that changed; they equal the product taken from the first gene.
        // The strategy is called through a pointer and gets the working lists
        // by reference, so whatever the loop keeps in them is read again after
        // every call; the genes' spectra are taken into a list of their own
        // once, and the loop holds plain pointers.
        work.odometer.assign(geneTotal, 0);
        work.geneValues.resize(geneTotal);
        work.shareProducts.resize(geneTotal);
        work.spectra.resize(geneTotal);
        for (std::size_t g = 0; g < geneTotal; ++g)
            work.spectra[g] = {work.genes[g]->alleleValues().data(),
                               work.genes[g]->alleleConcentrations().data(), work.resultOffsets[g],
                               work.resultOffsets[g + 1] - work.resultOffsets[g]};
        const Spectrum* spectra = work.spectra.data();
        unsigned* odometer = work.odometer.data();
        float* geneValues = work.geneValues.data();
        double* shareProducts = work.shareProducts.data();
        double* alleleResults = work.alleleResults.data();
        std::size_t changed = 0;
        while (true) {
            for (std::size_t g = changed; g < geneTotal; ++g) {
                const unsigned k = odometer[g];
                geneValues[g] = spectra[g].values[k];
                shareProducts[g] = (g == 0 ? 1.0 : shareProducts[g - 1]) * spectra[g].shares[k];
            }
            const double share = geneTotal == 0 ? size : size * shareProducts[geneTotal - 1];
            const double result = call(population, share, size, counts);
            newSize += result;
            for (std::size_t g = 0; g < geneTotal; ++g)
                alleleResults[spectra[g].offset + odometer[g]] += result;
            std::size_t g = geneTotal;
            bool finished = true;
            while (g > 0) {
                --g;
                if (++odometer[g] < spectra[g].alleles) {
                    finished = false;
                    break;
                }
                odometer[g] = 0;
            }
            if (finished) break;
            changed = g;
        }
    }
    population.setSize(newSize);
    if (newSize >= PolymorphPopulation::MIN_SIZE) {
        for (std::size_t g = 0; g < geneTotal; ++g) {
            const std::size_t alleles = work.resultOffsets[g + 1] - work.resultOffsets[g];
            for (std::size_t k = 0; k < alleles; ++k) {
                work.genes[g]->setAlleleConcentration(
                    k, static_cast<float>(work.alleleResults[work.resultOffsets[g] + k] / newSize));
            }
        }
    }
}
