#include "strategies/SynthesisStrategySimple.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "driver/Settings.h"
#include "population/Gene.h"
#include "population/GeneticSpectrumVector.h"
#include "population/PolymorphPopulation.h"
#include "population/SubpopulationRecord.h"
#include "population/SubpopulationSource.h"
#include "population/_PolymorphPopulation.h"

namespace {
// Position of the P chromosome among a record's value vectors (N, S, P, I, CH).
constexpr int PRODUCTION_CHROMOSOME = 2;

/// The production genes, read in place, and the model-1 records of a
/// population that keeps them: one of the program's own, or another view
/// that offers them (`SubpopulationSource`).
struct Kept {
    std::span<const Gene> genes;
    const SubpopulationRecords* records;
};
std::optional<Kept> keptBy(const _PolymorphPopulation& population) {
    if (const auto* own = dynamic_cast<const PolymorphPopulation*>(&population))
        return Kept{own->productionGenes(), &own->getSubpopulations()};
    if (const auto* source = dynamic_cast<const SubpopulationSource*>(&population))
        return Kept{source->productionGenes(), &source->getSubpopulations()};
    return std::nullopt;
}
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

/// Every production gene's allele values weighted by their shares (summed in
/// single precision), times the size and CPROD, set as the production of its
/// substrate. The genes are the program's own (read in place) or the view's
/// copies.
template <typename Genes>
void synthesizeFromGenes(_PolymorphPopulation& population, const Genes& genes) {
    for (const auto& gene : genes) {
        const auto values = gene.alleleValues();
        const auto concentrations = gene.alleleConcentrations();
        const std::size_t count = std::min(values.size(), concentrations.size());
        // Accumulated in single precision.
        float weighted = 0.0f;
        for (std::size_t k = 0; k < count; ++k) weighted += values[k] * concentrations[k];
        const double amount =
            population.getSize() * weighted * population.getProductionCoefficient();
        population.setProduction(gene.getNumber(), amount);
    }
}

}  // namespace

void SynthesisStrategySimple::synthesizeFromSpectra(_PolymorphPopulation& population) {
    if (const std::optional<Kept> kept = keptBy(population)) {
        synthesizeFromGenes(population, kept->genes);
        return;
    }
    synthesizeFromGenes(population, population.getProductionGenes());
}

void SynthesisStrategySimple::synthesizeFromSubpopulations(_PolymorphPopulation& population) {
    const std::optional<Kept> kept = keptBy(population);
    if (!kept) return;
    const std::span<const Gene> genes = kept->genes;
    const SubpopulationRecords& records = *kept->records;
    if (records.empty()) return;
    // Records list one value per production gene of the genome.
    const std::size_t geneCount =
        std::min(records.front().values[PRODUCTION_CHROMOSOME].size(), genes.size());
    for (std::size_t k = 0; k < geneCount; ++k) {
        double sum = 0.0;
        for (const SubpopulationRecord& record : records) {
            const std::span<const float> values = record.values[PRODUCTION_CHROMOSOME];
            // Records of other lengths than the first contribute what they hold.
            if (k < values.size()) sum += static_cast<double>(values[k]) * record.size;
        }
        population.setProduction(genes[k].getNumber(),
                                 sum * population.getProductionCoefficient());
    }
}
