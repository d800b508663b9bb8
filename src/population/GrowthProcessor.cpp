#include "population/GrowthProcessor.h"

#include <iostream>

#include "driver/Settings.h"
#include "population/PolymorphPopulation.h"
#include "population/RandomSource.h"
#include "strategies/GrowthContext.h"
#include "strategies/Increaser.h"
#include "strategies/IncreaserRegistry.h"

std::atomic<std::uint64_t> GrowthProcessor::evaluations{0};

GrowthProcessor::GrowthProcessor(const std::string& increaserName) {
    const std::string name = increaserName.empty() ? "SYMBIOTIC" : increaserName;
    increaser = IncreaserRegistry::createIncreaser(name);
    if (increaser == nullptr) {
        std::cerr << "No such increaser: " << name << "\tno Processor has been created\n";
    }
}

GrowthProcessor::~GrowthProcessor() = default;

void GrowthProcessor::setIncreaser(std::unique_ptr<Increaser> strategy) {
    increaser = std::move(strategy);
}

void GrowthProcessor::step(PolymorphPopulation& population) {
    if (increaser == nullptr) return;
    if (population.currentSize() < PolymorphPopulation::MIN_SIZE) return;

    RandomSource::reseedChained();
    GrowthContext::currentCconsNsp = population.getNonspecificCapacity();

    const PopulationGenome& genome = population.getGenomeConst();
    nsGeneCount = static_cast<int>(genome.geneCount(0));
    ssGeneCount = static_cast<int>(genome.geneCount(1));
    prodGeneCount = static_cast<int>(genome.geneCount(2));

    geneSubstrates.clear();
    for (unsigned number : population.getNsGeneNumbers()) geneSubstrates.push_back(int(number));
    for (unsigned number : population.getSsGeneNumbers()) geneSubstrates.push_back(int(number));
    const std::vector<double>& nsStock = population.nonspecificStockRef();
    const std::vector<double>& ssStock = population.specificStockRef();
    nsAvailable.resize(nsStock.size());
    for (std::size_t i = 0; i < nsStock.size(); ++i) {
        nsAvailable[i] = nsStock[i] / population.getNonspecificCapacity();
    }
    ssAvailable.resize(ssStock.size());
    for (std::size_t i = 0; i < ssStock.size(); ++i) {
        ssAvailable[i] = ssStock[i] / population.getSpecificCapacity();
    }

    calls = 0;
    if (Settings::POP_MODEL_TYPE == 2) {
        stepModel2(population);
    } else {
        stepModel1(population);
    }
    evaluations.fetch_add(calls, std::memory_order_relaxed);
}

double GrowthProcessor::call(const PolymorphPopulation& population, double share,
                             double totalSize) {
    ++calls;
    return increaser->increase(share, nsGeneCount, ssGeneCount, prodGeneCount, geneValues,
                               geneSubstrates, nsAvailable, ssAvailable,
                               population.getDeathRate(), population.getFlowRate(), totalSize);
}

void GrowthProcessor::stepModel1(PolymorphPopulation& population) {
    std::vector<SubpopulationRecord>& records = population.subpopulationRecords();
    schedule.apply(records);
    const double totalSize = population.currentSize();
    double newSize = 0.0;
    for (SubpopulationRecord& record : records) {
        const std::vector<float>& nsValues = record.values[0];
        const std::vector<float>& ssValues = record.values[1];
        geneValues.assign(nsValues.begin(), nsValues.end());
        geneValues.insert(geneValues.end(), ssValues.begin(), ssValues.end());
        record.size = call(population, record.size, totalSize);
        newSize += record.size;
    }
    population.setSize(newSize);
}

void GrowthProcessor::stepModel2(PolymorphPopulation& population) {
    PopulationGenome& genome = population.getGenome();
    genes.clear();
    for (int position = 0; position < 2; ++position) {
        const unsigned type = PopulationGenome::typeOfChromosome(position);
        for (unsigned g = 0; g < genome.geneCount(type); ++g) genes.push_back(&genome.geneAt(type, g));
    }
    const std::size_t geneTotal = genes.size();
    resultOffsets.resize(geneTotal + 1);
    resultOffsets[0] = 0;
    bool anyEmpty = false;
    for (std::size_t g = 0; g < geneTotal; ++g) {
        const std::size_t alleles = genes[g]->allelesNumber();
        anyEmpty = anyEmpty || alleles == 0;
        resultOffsets[g + 1] = resultOffsets[g] + alleles;
    }
    alleleResults.assign(resultOffsets[geneTotal], 0.0);

    const double size = population.currentSize();
    double newSize = 0.0;
    if (geneTotal == 1) {
        const std::vector<float>& values = genes[0]->alleleValues();
        const std::vector<float>& concentrations = genes[0]->alleleConcentrations();
        geneValues.resize(1);
        for (std::size_t k = 0; k < values.size(); ++k) {
            geneValues[0] = values[k];
            alleleResults[k] = call(population, size * concentrations[k], size);
            newSize += alleleResults[k];
        }
    } else if (!anyEmpty) {
        // Every combination of one allele per gene, the last gene fastest. The
        // running products of the chosen shares are recomputed only from the
        // gene that changed; they equal the product taken from the first gene.
        odometer.assign(geneTotal, 0);
        geneValues.resize(geneTotal);
        shareProducts.resize(geneTotal);
        std::size_t changed = 0;
        while (true) {
            for (std::size_t g = changed; g < geneTotal; ++g) {
                const unsigned k = odometer[g];
                geneValues[g] = genes[g]->alleleValues()[k];
                shareProducts[g] =
                    (g == 0 ? 1.0 : shareProducts[g - 1]) * genes[g]->alleleConcentrations()[k];
            }
            const double share = geneTotal == 0 ? size : size * shareProducts[geneTotal - 1];
            const double result = call(population, share, size);
            newSize += result;
            for (std::size_t g = 0; g < geneTotal; ++g) {
                alleleResults[resultOffsets[g] + odometer[g]] += result;
            }
            std::size_t g = geneTotal;
            bool finished = true;
            while (g > 0) {
                --g;
                if (++odometer[g] < resultOffsets[g + 1] - resultOffsets[g]) {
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
            const std::size_t alleles = resultOffsets[g + 1] - resultOffsets[g];
            for (std::size_t k = 0; k < alleles; ++k) {
                genes[g]->setAlleleConcentration(
                    k, static_cast<float>(alleleResults[resultOffsets[g] + k] / newSize));
            }
        }
    }
}
