// One source for the loader's test libraries; the definitions choose which
// exports a library has:
//   TEST_PLUGIN_NAME      PluginName returns this text
//   TEST_PLUGIN_TROPHIC   IncreaserFactory: a strategy returning 3 * size
//   TEST_PLUGIN_SYNTHESIS SynthesisStrategyFactory: sets 42 molecules of substrate 0
//   TEST_PLUGIN_ABI       PluginAbiVersion returns this number

#include "strategies/PluginKit.h"

#ifdef TEST_PLUGIN_TROPHIC
namespace {
class TripleIncreaser : public Increaser {
public:
    double increase(double size, int, int, int, const std::vector<float>&, const std::vector<int>&,
                    const std::vector<double>&, const std::vector<double>&, float, float,
                    double) override {
        return 3.0 * size;
    }
};
}  // namespace

MICROEVO_PLUGIN_EXPORT Increaser* IncreaserFactory() { return new TripleIncreaser; }
#endif

#ifdef TEST_PLUGIN_SYNTHESIS
namespace {
class FixedSynthesis : public SynthesisStrategy {
public:
    void synthesize(_PolymorphPopulation* population) override {
        population->setProduction(0, 42.0);
    }
};
}  // namespace

MICROEVO_PLUGIN_EXPORT SynthesisStrategy* SynthesisStrategyFactory() { return new FixedSynthesis; }
#endif

#ifdef TEST_PLUGIN_SYNTHESIS_NULL
MICROEVO_PLUGIN_EXPORT SynthesisStrategy* SynthesisStrategyFactory() { return nullptr; }
#endif

#ifdef TEST_PLUGIN_NAME
MICROEVO_PLUGIN_EXPORT std::string PluginName() { return TEST_PLUGIN_NAME; }
#endif

#ifdef TEST_PLUGIN_ABI
MICROEVO_PLUGIN_EXPORT int PluginAbiVersion() { return TEST_PLUGIN_ABI; }
#endif
