// Example trophic plug-in "MONOD": Monod kinetics per utilisation gene.
//
// Every N and S gene contributes a * c / (1 + c), with a the allele value and
// c the substrate available per organism (half-saturation at c = 1); the
// population grows by the sum and dies in proportion to its total size:
//   r = size * g + size - size * totalSize * deathRate
// Like the built-in strategies it does not grow fewer than 10 organisms and
// returns 0 for results below 10.

#include <vector>

#include "strategies/PluginKit.h"

namespace {

class MonodIncreaser : public Increaser {
public:
    double increase(double size, int nsGeneCount, int ssGeneCount, int /*prodGeneCount*/,
                    const std::vector<float>& geneValues, const std::vector<int>& geneSubstrates,
                    const std::vector<double>& nsAvailable, const std::vector<double>& ssAvailable,
                    float deathRate, float /*flowRate*/, double totalSize) override {
        if (size < 10.0) return 0.0;
        double rate = 0.0;
        for (int i = 0; i < nsGeneCount + ssGeneCount; ++i) {
            const std::vector<double>& available = i < nsGeneCount ? nsAvailable : ssAvailable;
            const double c = available.at(geneSubstrates.at(i)) / totalSize;
            rate += geneValues.at(i) * c / (1.0 + c);
        }
        const double grown = size * rate + size - size * totalSize * deathRate;
        return grown >= 10.0 ? grown : 0.0;
    }
};

}  // namespace

MICROEVO_PLUGIN_ABI_EXPORT

MICROEVO_PLUGIN_EXPORT Increaser* IncreaserFactory() { return new MonodIncreaser; }

MICROEVO_PLUGIN_EXPORT std::string PluginName() { return "MONOD"; }
