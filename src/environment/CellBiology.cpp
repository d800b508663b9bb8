/*
 * Runs one cell's generation. Feeding collects every population's demand and scales the offers
 * when demand on nonspecific substrate 0 reaches the cell volume. Each population then consumes at
 * the pre-feeding concentrations, each substrate's total take is capped at what the cell holds,
 * and the consumed molecules are removed. After feeding come production, growth in growth
 * generations and phage infection. Growth publishes the generation, population index and
 * nonspecific capacity through GrowthContext before each grow call.
 */
#include "environment/CellBiology.h"

#include <cstdint>

#include "environment/Environment.h"
#include "environment/SubstratesSet.h"
#include "population/PhageOperations.h"
#include "population/PolymorphPopulation.h"
#include "strategies/GrowthContext.h"

namespace {

// The negated comparisons below skip requests under this threshold, and NaN requests too.
constexpr float REQUEST_THRESHOLD = 1e-10f;
constexpr double AVOGADRO = 6.02e23;
constexpr float LITRES = 0.001f;
/// Tolerance of the feeding scale test and of the removal of molecules.
constexpr float VOLUME_TOLERANCE = 1e-10f;

/// One population's take of one substrate, with its stock before the take.
struct Take {
    // `stockBefore` lets `limitTakes` rebuild a stock as its value before feeding plus a scaled
    // take, instead of undoing part of what `consume*` added.
    double taken = 0.0;
    double stockBefore = 0.0;
};

/// Working storage of `feed`, kept across cells and generations.
struct FeedScratch {
    /// The cell's demand per substrate.
    std::vector<float> nonspecificDemand;
    std::vector<float> specificDemand;
    /// Per population, per substrate (specific ones first).
    std::vector<Take> takes;
    std::vector<double> specificTotal;
    std::vector<double> nonspecificTotal;
};

// The storage is per thread, so cells fed on different threads share no vectors. Each `assign`
// keeps the capacity already reached, so later cells allocate nothing.
FeedScratch& scratch() {
    thread_local FeedScratch instance;
    return instance;
}

/// Molecules of a substrate of concentration c the cell holds, as the removal
/// of molecules counts them.
double moleculesHeld(const SubstratesSet& substrates, float concentration) {
    // The volume-by-concentration product is taken in float and only then widened. For example,
    // volume 2 and concentration 0.5 give 1 * 6.02e23 * 0.001, about 6.02e20 molecules.
    return static_cast<double>(substrates.getVolume() * concentration) * AVOGADRO *
           static_cast<double>(LITRES);
}

/// Scales the takes of one substrate down when their sum exceeds what the
/// cell holds, so that the stocks gain no more than the substrate removed.
template <typename StockOf>
void limitTakes(FeedScratch& work, std::size_t populations, std::size_t width,
                std::size_t column, double total, double held, StockOf stockOf) {
    // Nothing is scaled unless the total exceeds the held amount by more than the tolerance. For
    // example, takes of 6 and 4 against 5 held give a factor of 0.5, so the stocks gain 3 and 2.
    if (!(total > held + static_cast<double>(VOLUME_TOLERANCE)) || !(total > 0.0)) return;
    double factor = held / total;
    for (std::size_t p = 0; p < populations; ++p) {
        const Take& take = work.takes[p * width + column];
        // Entries skipped by the request threshold keep a zero `stockBefore`; writing them would
        // zero a real stock.
        if (take.taken == 0.0) continue;
        stockOf(p) = take.stockBefore + take.taken * factor;
    }
}

}  // namespace

bool CellBiology::isGrowthGeneration(int generation, unsigned antiviscosity) {
    std::uint64_t every = antiviscosity == 0 ? 1 : antiviscosity;
    // The generation is widened through int64 before the subtraction, so a generation below 1
    // wraps to a huge unsigned value instead of going negative. With antiviscosity 3, generations
    // 1, 4 and 7 grow.
    return (static_cast<std::uint64_t>(static_cast<std::int64_t>(generation)) - 1) % every == 0;
}

void CellBiology::feed(Environment& cell) {
    SubstratesSet& substrates = cell.getSubstrates();
    const std::size_t nsCount = static_cast<std::size_t>(substrates.getNonspecificCount());
    const std::size_t ssCount = static_cast<std::size_t>(substrates.getSpecificCount());
    const std::size_t width = ssCount + nsCount;
    const std::size_t populations = cell.populationCount();
    FeedScratch& work = scratch();
    // Every population writes into these same vectors, so they start at zero for each cell.
    work.nonspecificDemand.assign(nsCount, 0.0f);
    work.specificDemand.assign(ssCount, 0.0f);
    for (std::size_t p = 0; p < populations; ++p)
        cell.population(p).demand(work.nonspecificDemand, work.specificDemand);

    float scale = 1.0f;
    const float volume = cell.getCellVolume();
    // With volume 1 and demand 4 on nonspecific substrate 0, the scale is 0.25. Without
    // nonspecific substrates, entry 0 is never read.
    if (nsCount > 0 && volume - VOLUME_TOLERANCE <= work.nonspecificDemand[0])
        scale = volume / work.nonspecificDemand[0];

    // A take sits at p * width + column, with specific columns first. With 2 specific and 3
    // nonspecific substrates, population 1's nonspecific substrate 0 is entry 1 * 5 + 2 = 7.
    work.takes.assign(populations * width, Take{});
    work.specificTotal.assign(ssCount, 0.0);
    work.nonspecificTotal.assign(nsCount, 0.0);

    for (std::size_t p = 0; p < populations; ++p) {
        PolymorphPopulation& population = cell.population(p);
        const unsigned ssRequested = population.specificRequested();
        const unsigned nsRequested = population.nonspecificRequested();
        // The loop is bounded by both the cell's count and the population's stock length. Columns
        // past the stock keep a zero take.
        for (std::size_t i = 0; i < ssCount && i < population.stocks().specific().size(); ++i) {
            float request = population.requestFor(ssRequested, i);
            if (!(request >= REQUEST_THRESHOLD)) continue;
            float searched = scale * LITRES * request;
            double offered = static_cast<double>(searched) * AVOGADRO *
                             substrates.specificConcentration(static_cast<int>(i));
            Take& take = work.takes[p * width + i];
            // The stock is read before consuming it, because `limitTakes` needs the pre-feeding
            // value.
            take.stockBefore = population.stocks().specific()[i];
            take.taken = population.consumeSpecific(static_cast<int>(i), offered);
            work.specificTotal[i] += take.taken;
        }
        for (std::size_t i = 0; i < nsCount && i < population.stocks().nonspecific().size(); ++i) {
            float request = population.requestFor(nsRequested, i);
            if (!(request >= REQUEST_THRESHOLD)) continue;
            float searched = scale * LITRES * request;
            double offered = static_cast<double>(searched) * AVOGADRO *
                             substrates.nonspecificConcentration(static_cast<int>(i));
            Take& take = work.takes[p * width + ssCount + i];
            take.stockBefore = population.stocks().nonspecific()[i];
            take.taken = population.consumeNonspecific(static_cast<int>(i), offered);
            work.nonspecificTotal[i] += take.taken;
        }
    }

    // The feeding scale looks at nonspecific substrate 0 only; the offers of
    // another substrate can add up to more than the cell holds.
    for (std::size_t i = 0; i < ssCount; ++i)
        limitTakes(work, populations, width, i, work.specificTotal[i],
                   moleculesHeld(substrates, substrates.specificConcentration(int(i))),
                   [&](std::size_t p) -> double& {
                       // The lambda returns a reference into the population's stock, so
                       // `limitTakes` overwrites the stock itself.
                       return cell.population(p).stocks().specific()[i];
                   });
    for (std::size_t i = 0; i < nsCount; ++i)
        limitTakes(work, populations, width, ssCount + i, work.nonspecificTotal[i],
                   moleculesHeld(substrates, substrates.nonspecificConcentration(int(i))),
                   [&](std::size_t p) -> double& {
                       return cell.population(p).stocks().nonspecific()[i];
                   });

    // Substrates are removed only after every population has been offered, so all offers use the
    // concentrations from before feeding.
    for (std::size_t i = 0; i < ssCount; ++i)
        substrates.removeSpecificMolecules(static_cast<int>(i), work.specificTotal[i]);
    for (std::size_t i = 0; i < nsCount; ++i)
        substrates.removeNonspecificMolecules(static_cast<int>(i), work.nonspecificTotal[i]);
}

std::vector<PolymorphPopulation*> CellBiology::iterateCell(Environment& cell, int generation,
                                                           unsigned antiviscosity) {
    feed(cell);

    for (std::size_t p = 0; p < cell.populationCount(); ++p)
        cell.population(p).produce(cell.getSubstrates());

    // The total is read after feeding and production but before any growth, so every grow call in
    // this cell sees the same total.
    const double total = cell.totalPopulationSize();
    if (isGrowthGeneration(generation, antiviscosity)) {
        GrowthContext::currentGeneration = generation;
        for (std::size_t p = 0; p < cell.populationCount(); ++p) {
            PolymorphPopulation& population = cell.population(p);
            GrowthContext::currentPopulation = static_cast<unsigned>(p);
            GrowthContext::currentCconsNsp = population.getNonspecificCapacity();
            population.grow(cell, static_cast<unsigned>(p), total);
        }
        // The counter rises once per call in a growth generation. The generation is then set to -1
        // to mark that no growth is running.
        ++GrowthContext::growthRounds;
        GrowthContext::currentGeneration = -1;
    }

    // Infection runs in every generation, not only in growth generations.
    return infect(cell);
}

std::vector<PolymorphPopulation*> CellBiology::infect(Environment& cell) {
    return PhageOperations::infect(cell);
}
