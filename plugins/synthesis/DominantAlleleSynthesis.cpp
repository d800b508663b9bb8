// Example synthesis plug-in "DOMINANT": only the most common allele of each
// P gene synthesises.
//
// For every P gene the population produces
//   size * (value of the allele with the largest concentration) * CPROD
// molecules of the gene's substrate (the first such allele on a tie).

#include <cstddef>
#include <vector>

#include "strategies/PluginKit.h"

namespace {

// Holds no data: the program releases synthesis strategies without running a
// destructor.
class DominantAlleleSynthesis : public SynthesisStrategy {
public:
    void synthesize(_PolymorphPopulation* population) override {
        const std::vector<GeneticSpectrumVector> genes = population->getProductionGenes();
        for (const GeneticSpectrumVector& gene : genes) {
            const std::vector<float>& values = gene.alleleValues();
            const std::vector<float>& concentrations = gene.alleleConcentrations();
            if (values.empty()) continue;
            std::size_t dominant = 0;
            for (std::size_t k = 1; k < values.size() && k < concentrations.size(); ++k) {
                if (concentrations[k] > concentrations[dominant]) dominant = k;
            }
            population->setProduction(gene.getNumber(), population->getSize() * values[dominant] *
                                                            population->getProductionCoefficient());
        }
    }
};

}  // namespace

MICROEVO_PLUGIN_ABI_EXPORT

MICROEVO_PLUGIN_EXPORT SynthesisStrategy* SynthesisStrategyFactory() {
    return new DominantAlleleSynthesis;
}

MICROEVO_PLUGIN_EXPORT std::string PluginName() { return "DOMINANT"; }
