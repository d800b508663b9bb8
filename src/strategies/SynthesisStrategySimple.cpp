#include "strategies/SynthesisStrategySimple.h"

#include <vector>

#include "driver/Settings.h"
#include "population/GeneticSpectrumVector.h"
#include "population/SubpopulationRecord.h"
#include "population/SubpopulationSource.h"
#include "population/_PolymorphPopulation.h"

namespace {
// Position of the P chromosome among a record's value vectors (N, S, P, I, CH).
constexpr int PRODUCTION_CHROMOSOME = 2;
}  // namespace

void SynthesisStrategySimple::synthesize(_PolymorphPopulation* population) {
    switch (Settings::POP_MODEL_TYPE) {
        case 1:
            synthesizeFromSubpopulations(*population);
            break;
        case 2:
            synthesizeFromSpectra(*population);
            break;
        default:
            Settings::reportBadModel();
            break;
    }
}

namespace {

/// The production genes of a population: read in place where the program's
/// own population class is behind the view, else copied through the view.
template <typename Work>
void withProductionGenes(_PolymorphPopulation& population, Work&& work) {
    if (const auto* source = dynamic_cast<const SubpopulationSource*>(&population)) {
        work(source->productionGenes());
        return;
    }
    const std::vector<GeneticSpectrumVector> genes = population.getProductionGenes();
    work(genes);
}

}  // namespace

void SynthesisStrategySimple::synthesizeFromSpectra(_PolymorphPopulation& population) {
    withProductionGenes(population, [&](const std::vector<GeneticSpectrumVector>& genes) {
        synthesizeFromSpectra(population, genes);
    });
}

void SynthesisStrategySimple::synthesizeFromSpectra(_PolymorphPopulation& population,
                                                    const std::vector<GeneticSpectrumVector>& genes) {
    for (const GeneticSpectrumVector& gene : genes) {
        const std::vector<float>& values = gene.alleleValues();
        const std::vector<float>& concentrations = gene.alleleConcentrations();
        // Accumulated in single precision.
        float weighted = 0.0f;
        for (std::size_t k = 0; k < values.size(); ++k) {
            weighted += values[k] * concentrations.at(k);
        }
        const double amount =
            population.getSize() * weighted * population.getProductionCoefficient();
        population.setProduction(gene.getNumber(), amount);
    }
}

void SynthesisStrategySimple::synthesizeFromSubpopulations(_PolymorphPopulation& population) {
    const auto* source = dynamic_cast<const SubpopulationSource*>(&population);
    if (source == nullptr) return;
    const std::vector<GeneticSpectrumVector>& genes = source->productionGenes();
    const std::vector<SubpopulationRecord>& records = source->getSubpopulations();
    if (records.empty()) return;
    const std::size_t geneCount = records.front().values[PRODUCTION_CHROMOSOME].size();
    for (std::size_t k = 0; k < geneCount; ++k) {
        double sum = 0.0;
        for (const SubpopulationRecord& record : records) {
            sum += static_cast<double>(record.values[PRODUCTION_CHROMOSOME].at(k)) * record.size;
        }
        population.setProduction(genes.at(k).getNumber(),
                                 sum * population.getProductionCoefficient());
    }
}
