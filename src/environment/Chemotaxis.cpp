/*
 * Computes how strongly a cell attracts a population and splits a population's mobile organisms
 * among neighbouring directions. `ruleOf` turns a strategy name into the rule for specific
 * substrates. `sumOf` holds the one summation that both entry points use. `signal` takes plain
 * gene numbers, while `Attraction` reads a population's genes and settings once and can then weigh
 * many cells. `responseFactor` and `directionShares` are pure arithmetic on values the caller
 * passes in.
 */
#include "environment/Chemotaxis.h"

#include <cmath>

#include "driver/Settings.h"
#include "environment/SubstratesSet.h"
#include "population/PolymorphPopulation.h"

namespace {

using SpecificRule = Chemotaxis::SpecificRule;

// Names are matched exactly and case-sensitively, and each rule accepts a long and a short form,
// so any other name falls back to adding every specific substrate.
SpecificRule ruleOf(const std::string& increaserName) {
    if (increaserName == "INHIBITORY" || increaserName == "INH") return SpecificRule::SubtractAll;
    if (increaserName == "SEMI_INHIBITORY" || increaserName == "SEMI_INH")
        return SpecificRule::SemiInhibitory;
    return SpecificRule::AddAll;
}

/// The signal of `signal` from the gene numbers given by `nsNumber(k)` and
/// `ssNumber(k)`, k below the counts, with the strategy's rule and the
/// semi-inhibitory bounds given.
template <typename NsNumber, typename SsNumber>
double sumOf(std::size_t nsCount, NsNumber nsNumber, std::size_t ssCount, SsNumber ssNumber,
             SpecificRule rule, long activators, long inhibitors, const SubstratesSet& substrates) {
    double total = 0.0;
    // An N gene whose number is not below the nonspecific count adds nothing.
    for (std::size_t k = 0; k < nsCount; ++k) {
        const unsigned number = nsNumber(k);
        if (static_cast<int>(number) < substrates.getNonspecificCount())
            total += substrates.nonspecificConcentration(static_cast<int>(number));
    }

    // The rule looks at the position in the S gene list, not at the substrate number. A skipped
    // gene still uses up its position. With 2 activators and 4 inhibitors, positions 0–1 add,
    // positions 2–3 subtract, and position 4 and later are ignored.
    for (std::size_t position = 0; position < ssCount; ++position) {
        int number = static_cast<int>(ssNumber(position));
        if (number >= substrates.getSpecificCount()) continue;
        double concentration = substrates.specificConcentration(number);
        long at = static_cast<long>(position);
        switch (rule) {
            case SpecificRule::AddAll:
                total += concentration;
                break;
            case SpecificRule::SubtractAll:
                total -= concentration;
                break;
            case SpecificRule::SemiInhibitory:
                if (at < activators)
                    total += concentration;
                else if (at < inhibitors)
                    total -= concentration;
                break;
        }
    }
    return total;
}

}  // namespace

double Chemotaxis::signal(const std::string& increaserName,
                          const std::vector<unsigned>& nsGeneNumbers,
                          const std::vector<unsigned>& ssGeneNumbers,
                          const SubstratesSet& substrates) {
    return sumOf(
        nsGeneNumbers.size(), [&](std::size_t k) { return nsGeneNumbers[k]; },
        ssGeneNumbers.size(), [&](std::size_t k) { return ssGeneNumbers[k]; }, ruleOf(increaserName),
        Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM,
        Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM, substrates);
}

// The spans point into the population's genome, with chromosome 0 as N genes and chromosome 1 as S
// genes, so the genome must stay unchanged while this object is used.
Chemotaxis::Attraction::Attraction(const PolymorphPopulation& population)
    : nonspecific(population.getGenomeConst().chromosome(0)),
      specific(population.getGenomeConst().chromosome(1)),
      rule(ruleOf(population.getIncreaserName())),
      activators(Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM),
      inhibitors(Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM) {}

double Chemotaxis::Attraction::of(const SubstratesSet& substrates) const {
    return sumOf(
        nonspecific.size(), [this](std::size_t k) { return nonspecific[k].getNumber(); },
        specific.size(), [this](std::size_t k) { return specific[k].getNumber(); },
        rule, activators, inhibitors, substrates);
}

// Example: threshold 2 and response 3 give 9 / 10 = 0.9. A response of 1 gives 0.5 for any
// threshold.
float Chemotaxis::responseFactor(float threshold, float response) {
    float power = std::pow(response, threshold);
    return power / (power + 1.0f);
}

bool Chemotaxis::directionShares(float threshold, double ownSignal,
                                 const std::array<double, 6>& signals, double motility,
                                 std::array<double, 6>& shares) {
    shares.fill(0.0);
    // Example: threshold 0.5 and own signal 2 give a bar of 3. For signals 4, 1 and 5, only 4 and
    // 5 are selected, so the normaliser is 3 + 9 = 12. With motility 0.6 the shares are 0.2 and
    // 0.25.
    double bar = (threshold + 1.0f) * ownSignal;
    double normaliser = bar;
    bool selected[6] = {false, false, false, false, false, false};
    bool any = false;
    for (int d = 0; d < 6; ++d) {
        if (signals[d] > bar) {
            selected[d] = true;
            any = true;
            normaliser += signals[d];
        }
    }
    // Negative signals (inhibitors) can leave the normaliser at or below zero,
    // which would give infinite or negative moves.
    if (!any || !(normaliser > 0.0) || !std::isfinite(normaliser)) return false;

    double positive = 0.0;
    for (int d = 0; d < 6; ++d) {
        if (!selected[d]) continue;
        shares[d] = signals[d] / normaliser * motility;
        // Only positive shares count towards the total that is capped. A selected negative signal,
        // possible with a negative bar, keeps its negative share.
        if (shares[d] > 0.0) positive += shares[d];
    }
    if (!std::isfinite(positive)) {
        shares.fill(0.0);
        return false;
    }
    // With a negative bar the selected signals can outweigh the normaliser,
    // so that more than the mobile organisms would leave.
    if (positive > motility) {
        // The scale multiplies every share, negative ones included.
        double scale = motility / positive;
        for (double& share : shares) share *= scale;
    }
    return true;
}
