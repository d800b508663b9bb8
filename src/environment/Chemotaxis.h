#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

class Gene;
class PolymorphPopulation;
class SubstratesSet;

/// The arithmetic of active movement towards neighbouring cells that look
/// better to a population: the attraction signal of a cell, the choice of
/// directions with their shares, and the response factor that decides which
/// organisms can afford to move.
///
/// The threshold gene is the chemotaxis gene with number 0 and the response
/// gene the one with number 1.
class Chemotaxis {
public:
    static constexpr unsigned THRESHOLD_GENE = 0;
    static constexpr unsigned RESPONSE_GENE = 1;
    /// Signal of a direction without a neighbour: never selected.
    static constexpr double NO_NEIGHBOUR = -1.7976931348623157e308;

    /// Attraction of a cell for a population: the nonspecific concentrations
    /// of the substrates its N genes use, plus or minus the specific
    /// concentrations of those its S genes use. "INHIBITORY" / "INH"
    /// strategies subtract every specific substrate; "SEMI_INHIBITORY" /
    /// "SEMI_INH" add the first SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM of
    /// them and subtract those from there up to (not including) position
    /// SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM; any other strategy adds all.
    static double signal(const std::string& increaserName,
                         const std::vector<unsigned>& nsGeneNumbers,
                         const std::vector<unsigned>& ssGeneNumbers,
                         const SubstratesSet& substrates);

    /// How a strategy counts specific substrates in a signal (above).
    enum class SpecificRule { AddAll, SubtractAll, SemiInhibitory };

    /// How a cell's substrates count for one population, read once for the
    /// seven cells it weighs at a step: its N and S genes (which it must
    /// outlive) and how its strategy counts specific substrates.
    class Attraction {
    public:
        explicit Attraction(const PolymorphPopulation& population);
        /// The signal of a cell with these substrates.
        double of(const SubstratesSet& substrates) const;

    private:
        std::span<const Gene> nonspecific;
        std::span<const Gene> specific;
        SpecificRule rule;
        long activators;
        long inhibitors;
    };

    /// h(t, v) = v^t / (v^t + 1), the power in single precision. Organisms
    /// with the pair (t, v) are immobile when the fill level of the energy
    /// budget is at most h.
    static float responseFactor(float threshold, float response);

    /// Shares of the mobile organisms that move in each direction for the
    /// threshold value t: the bar is B = (t + 1) * S(own); the selected
    /// directions are those whose signal exceeds B; with Z = B + the sum of
    /// the selected signals, the share of a selected direction is S(d) / Z *
    /// motility. When the positive shares would add up to more than the
    /// motility they are scaled down to it. Returns false, with every share
    /// 0, when nothing moves: no direction selected, or Z not positive or not
    /// finite.
    static bool directionShares(float threshold, double ownSignal,
                                const std::array<double, 6>& signals, double motility,
                                std::array<double, 6>& shares);
};
