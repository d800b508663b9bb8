/*
 * Carries out the script's MUTATION, HORIZONTAL_TRANSFER and GENE_LOSS commands and their random
 * counterparts on one lattice cell. A command reads its items through CommandItems and finds the
 * registry population and its copy in the cell. It then builds a monomorph copy of a genome with
 * genes added or deleted and offers it to the registry and to the cell. The source loses organisms
 * only when the cell took them. The random variants pick populations, gene classes and gene runs
 * with RandomSource and BetaDistribution instead of reading items, and every outcome is logged as
 * a history event prefixed with the cell.
 */
#include "population/GeneticOperations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "driver/Processor3D.h"
#include "driver/ScriptError.h"
#include "driver/ScriptReader.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "environment/Lattice3D.h"
#include "history/History3D.h"
#include "population/BetaDistribution.h"
#include "population/CommandItems.h"
#include "population/GeneType.h"
#include "population/PolymorphPopulation.h"
#include "population/PopulationSizeChange.h"
#include "population/RandomSource.h"

namespace {

using GeneLists = std::array<std::vector<unsigned>, 3>;

constexpr double MIN_SIZE = PolymorphPopulation::MIN_SIZE;
/// Share of a population that a random transfer or loss splits off, and the
/// largest number of organisms it splits off.
constexpr double RANDOM_SHARE = 0.001;
// Example: a population of 5e9 would give 5e6 organisms by the share, and the limit cuts that to
// 1e6.
constexpr double RANDOM_LIMIT = 1000000.0;
/// Limits of the share of a population that a random mutation reaches.
constexpr double MIN_MUTATED_SHARE = 0.000001;
constexpr double MAX_MUTATED_SHARE = 1.0;

const char* const MUTATION = "MUTATION";
const char* const TRANSFER = "HORIZONTAL_TRANSFER";
const char* const LOSS = "GENE_LOSS";

/// The modulus that applies probability q: the whole part of 1 / q, at least
/// 1 and at most 1e18 (a probability below the generator's resolution then
/// succeeds only on a draw of 0).
unsigned long long divisorOf(float q) {
    // Example: q = 0.3 gives floor(3.33) = 3, so a draw succeeds when it is a multiple of 3, about
    // one time in three. A q of 1 or more, or a negative q, gives divisor 1 and always succeeds.
    const double inverse = std::floor(1.0f / q);
    if (!(inverse >= 1.0)) return 1;
    if (inverse > 1e18) return 1000000000000000000ULL;
    return static_cast<unsigned long long>(inverse);
}

/// Draws only when q is not 0.
bool chance(float q) {
    return q != 0.0f && static_cast<unsigned long long>(RandomSource::next()) % divisorOf(q) == 0;
}

unsigned drawBelow(unsigned count) {
    // count must not be 0 (a modulo by zero); every caller checks it first.
    return static_cast<unsigned>(RandomSource::next()) % count;
}

/// (random integer modulo 32767) / 32767.
double uniform32767() {
    // Ranges from 0 to 32766/32767 and never reaches 1.
    return static_cast<double>(RandomSource::next() % 32767) / 32767.0;
}

void addEvent(Processor3D& processor, const std::string& text) {
    // Without a history the event text is dropped.
    if (processor.hasHistory()) processor.getHistory().addEvent(text, processor.generation);
}

bool hasGene(const PopulationGenome& genome, unsigned type, unsigned number) {
    // Searches by gene number, not by position in the chromosome.
    for (unsigned g = 0; g < genome.geneCount(type); ++g)
        if (genome.geneAt(type, g).getNumber() == number) return true;
    return false;
}

bool insideBox(const Processor3D& processor, const std::array<int, 3>& cell) {
    const auto& box = processor.observedBox;
    for (int axis = 0; axis < 3; ++axis) {
        // The cell comes from readLocation, so it is never negative. The box holds its low corner
        // at 0..2 and its exclusive high corner at 3..5.
        const auto index = static_cast<std::uint64_t>(cell[std::size_t(axis)]);
        if (index < box[std::size_t(axis)] || index >= box[std::size_t(axis) + 3]) return false;
    }
    return true;
}

/// The 1-based population number of a command, checked against the registry:
/// -1 after "No population with such number: <p>" when it is not a number of
/// an ordinary registry population.
int registryIndex(Processor3D& processor, int number) {
    const auto count = processor.getPopulationRegistry().populationCount();
    // Also refuses 0, the number a command gets when it names no population.
    if (number < 1 || static_cast<std::size_t>(number) > count) {
        std::cerr << "No population with such number: " << number << std::endl;
        return -1;
    }
    return number - 1;
}

/// The cell's population of the kind of registry population `index`, or null
/// after a message.
PolymorphPopulation* populationInCell(Processor3D& processor, const std::array<int, 3>& at,
                                      int index, const char* command) {
    const int found = processor.findPopulationInCell(std::uint64_t(at[0]), std::uint64_t(at[1]),
                                                     std::uint64_t(at[2]), index);
    if (found < 0) {
        CommandItems::skip(command, "population " + std::to_string(index + 1) +
                                        " is not present in the cell " +
                                        CommandItems::cellText(at));
        return nullptr;
    }
    // The pointer refers to storage held by the cell, and nothing changes the cell's population
    // list before it is used.
    return &processor.getLattice()
                .getCell(std::uint64_t(at[0]), std::uint64_t(at[1]), std::uint64_t(at[2]))
                .population(std::size_t(found));
}

/// "N" selects the N list, "P" the P list, anything else the S list.
int listOfGeneType(const std::string& value) {
    // The value is only trimmed by split, not upper-cased, so "n" selects the S list.
    if (value == "N") return 0;
    if (value == "P") return 2;
    return 1;
}

/// Comma-separated 1-based gene numbers, appended 0-based. False after a
/// message for a number below 1.
bool readGeneNumbers(const std::string& value, std::vector<unsigned>& list, const char* command) {
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const int number =
            ScriptReader::toInt(ScriptReader::trimValue(value.substr(start, end - start)));
        if (number < 1) {
            CommandItems::skip(
                command, "gene numbers count from 1, " + std::to_string(number) + " was given");
            return false;
        }
        // The 1-based "3" is stored as 2.
        list.push_back(static_cast<unsigned>(number - 1));
        start = end + 1;
    }
    return true;
}

/// A size of a command that must not be negative; false after a message.
bool readSize(const std::string& key, const std::string& value, double& size, const char* command) {
    size = ScriptReader::toDouble(value);
    // The negated test refuses NaN as well as negative sizes.
    if (!(size >= 0.0)) {
        CommandItems::skip(command, key + " must not be negative (" + value + " was given)");
        return false;
    }
    return true;
}

std::string geneCounts(const GeneLists& lists) {
    return "(NS utilization - " + std::to_string(lists[0].size()) + " genes, SS utilization - " +
           std::to_string(lists[1].size()) + " genes, SS synthesis - " +
           std::to_string(lists[2].size()) + " genes)";
}

bool allEmpty(const GeneLists& lists) {
    return lists[0].empty() && lists[1].empty() && lists[2].empty();
}

enum class Offer { Created, Absorbed, Refused };

/// Offers organisms of a new genome to a cell or to the registry: a new
/// population, or the existing one of the same code absorbs them.
Offer offer(Environment& target, const PopulationGenome& genome, double size,
            const PolymorphPopulation& source) {
    // When the code exists already, addNewPopulation is still called to hand the organisms to that
    // population, and its result is not used.
    if (target.findPopulation(genome.getCode()) >= 0) {
        target.addNewPopulation(genome, size, source);
        return Offer::Absorbed;
    }
    return target.addNewPopulation(genome, size, source) ? Offer::Created : Offer::Refused;
}

/// The source loses the organisms that went into the cell.
void splitOff(PolymorphPopulation& source, double size) {
    PopulationSizeChange::setSize(source, source.currentSize() - size);
}

void reportRandomSkip(const Environment& cell, const char* event, const std::string& reason) {
    std::cerr << "Warning! " << CommandItems::cellPrefix(cell) << event << " skipped: " << reason
              << std::endl;
}

/// How many genes of a chromosome of `count` genes take part in a random
/// transfer or loss: the whole part of a beta draw between 1 and `upper`,
/// kept between 0 and `count`.
unsigned drawPartSize(unsigned count, float upper, float mean, float dispersion) {
    // The mean is placed on [1, upper]: mean 0.5 with upper 9 gives m = 5, and the dispersion
    // grows with the chromosome's length.
    const float share = BetaDistribution::betaDraw(
        1.0f + (upper - 1.0f) * mean, dispersion * static_cast<float>(count), 1.0f, upper);
    const double whole = std::floor(static_cast<double>(share));
    if (!(whole >= 0.0)) return 0;
    // The floor never exceeds upper, which is count for a loss and count - 1 for an N transfer;
    // the clamp also keeps it within count.
    if (whole >= static_cast<double>(count)) return count;
    return static_cast<unsigned>(whole);
}

/// Start of the run of `part` genes in a chromosome of `count`.
unsigned drawStart(unsigned count, unsigned part) {
    // When part == count the run starts at 0, and drawBelow(0) is never called.
    return count - part == 0 ? 0 : drawBelow(count - part);
}

struct BetaSettings {
    float mean;
    float dispersion;
};

BetaSettings betaSettings(unsigned type) {
    switch (type) {
        case GeneType::N:
            return {Settings::BETA_MEAN_NS, Settings::BETA_DISP_NS};
        case GeneType::S:
            return {Settings::BETA_MEAN_SS, Settings::BETA_DISP_SS};
        default:
            // P and any other type take the synthesis settings.
            return {Settings::BETA_MEAN_SP, Settings::BETA_DISP_SP};
    }
}

}  // namespace

std::string GeneticOperations::populationMutation(PolymorphPopulation& population, unsigned type,
                                                  unsigned number, float from, float to,
                                                  float part) {
    return population.mutation(type, number, from, to, part);
}

void GeneticOperations::mutationCommand(Processor3D& processor, const std::string& argument) {
    const auto items = CommandItems::split(argument);
    std::array<int, 3> at{0, 0, 0};
    if (!CommandItems::readLocation(processor, items,
                                    "You should declare the cell coordinates in the mutation "
                                    "instruction!",
                                    MUTATION, at))
        return;
    if (!insideBox(processor, at)) {
        CommandItems::skip(MUTATION,
                           "the cell " + items.front().value + " lies outside the observed box");
        return;
    }

    int populationNumber = 0;
    // S applies when no GENE_TYPE is given.
    unsigned type = GeneType::S;
    int geneNumber = 0;
    bool haveTo = false;
    float from = 0.0f, to = 0.0f, part = 0.0f;
    for (std::size_t n = 1; n < items.size(); ++n) {
        const auto& [key, value] = items[n];
        if (key == "POP" || key == "POPULATION") {
            populationNumber = ScriptReader::toInt(value);
        } else if (key == "GENE_TYPE") {
            // CH is accepted by MUTATION alone; the transfer and loss commands map only N and P
            // and fall back to S.
            type = value == "N"    ? GeneType::N
                   : value == "P"  ? GeneType::P
                   : value == "CH" ? GeneType::CH
                                   : GeneType::S;
        } else if (key == "SUB_NUM") {
            geneNumber = ScriptReader::toInt(value);
        } else if (key == "FROM") {
            from = ScriptReader::toFloat(value);
        } else if (key == "TO") {
            to = ScriptReader::toFloat(value);
            haveTo = true;
        } else if (key == "COUNT") {
            part = ScriptReader::toFloat(value);
        }
    }

    // The population number is checked before the gene, allele and count items, so a bad number
    // gives only its own message.
    const int index = registryIndex(processor, populationNumber);
    if (index < 0) return;
    if (geneNumber < 1) {
        CommandItems::skip(MUTATION, "SUB_NUM must name a gene, counted from 1");
        return;
    }
    if (!haveTo) {
        CommandItems::skip(MUTATION, "TO must give the new allele value");
        return;
    }
    if (!(part >= 0.0f)) {
        CommandItems::skip(MUTATION, "COUNT must not be negative");
        return;
    }
    PolymorphPopulation* target = populationInCell(processor, at, index, MUTATION);
    if (target == nullptr) return;

    std::string text;
    const auto number = static_cast<unsigned>(geneNumber - 1);
    // The registry population and the cell's copy get the same mutation, and the event text is
    // taken from the registry call. A cell population below MIN_SIZE changes neither of them.
    if (target->currentSize() >= MIN_SIZE) {
        text = populationMutation(processor.getPopulationRegistry().population(std::size_t(index)),
                                  type, number, from, to, part);
        populationMutation(*target, type, number, from, to, part);
    } else {
        text = "Warning! Mutation of zero-sized population occured! Nothing is done\n";
    }
    addEvent(processor, CommandItems::cellPrefix(at) + text);
}

void GeneticOperations::horizontalTransferCommand(Processor3D& processor,
                                                  const std::string& argument) {
    const auto items = CommandItems::split(argument);
    std::array<int, 3> at{0, 0, 0};
    if (!CommandItems::readLocation(processor, items,
                                    "You should declare the cell coordinates in the HGT "
                                    "instruction!",
                                    TRANSFER, at))
        return;

    int acceptorNumber = 0, donorNumber = 0;
    GeneLists lists;
    // SUB_NUM fills the list chosen by the latest GENE_TYPE, with S by default: "GENE_TYPE:N;
    // SUB_NUM:1,2; GENE_TYPE:P; SUB_NUM:3" fills N with 0 and 1 and P with 2.
    int selected = 1;
    double newSize = 0.0;
    int mode = 1, alleleIndex = 1;
    for (std::size_t n = 1; n < items.size(); ++n) {
        const auto& [key, value] = items[n];
        if (key == "ACCEPTOR") {
            acceptorNumber = ScriptReader::toInt(value);
        } else if (key == "DONOR") {
            donorNumber = ScriptReader::toInt(value);
        } else if (key == "GENE_TYPE") {
            selected = listOfGeneType(value);
        } else if (key == "SUB_NUM") {
            if (!readGeneNumbers(value, lists[std::size_t(selected)], TRANSFER)) return;
        } else if (key == "P_SIZE" || key == "POP_SIZE") {
            if (!readSize(key, value, newSize, TRANSFER)) return;
        } else if (key == "ALLELE") {
            // "GREATEST:2" gives mode 1 and index 2. Other text gives mode 0, with the number
            // after the last colon, or the whole value when there is no colon.
            mode = ScriptReader::normaliseKey(value).rfind("GREATEST", 0) == 0 ? 1 : 0;
            const std::size_t colon = value.rfind(':');
            const std::string indexText = ScriptReader::trimValue(
                colon == std::string::npos ? value : value.substr(colon + 1));
            // A ScriptError from toInt is caught here so that the command is skipped with a
            // message.
            try {
                alleleIndex = ScriptReader::toInt(indexText);
            } catch (const ScriptError&) {
                CommandItems::skip(TRANSFER,
                                   "the ALLELE index \"" + indexText + "\" is not an integer");
                return;
            }
        }
    }

    const int acceptorIndex = registryIndex(processor, acceptorNumber);
    if (acceptorIndex < 0) return;
    const int donorIndex = registryIndex(processor, donorNumber);
    if (donorIndex < 0) return;

    Environment& registry = processor.getPopulationRegistry();
    // Outside the observed box, the registry's populations act as acceptor and donor, P_SIZE is
    // not capped, and no cell receives the new genome.
    const bool inside = insideBox(processor, at);
    PolymorphPopulation* acceptor = nullptr;
    PolymorphPopulation* donor = nullptr;
    if (inside) {
        acceptor = populationInCell(processor, at, acceptorIndex, TRANSFER);
        if (acceptor == nullptr) return;
        donor = populationInCell(processor, at, donorIndex, TRANSFER);
        if (donor == nullptr) return;
        // Inside the box the split-off cannot exceed the acceptor.
        if (acceptor->currentSize() < newSize) {
            newSize = acceptor->currentSize();
            std::cerr << "Warning! HGT: new population size is greater than acceptor size! "
                         "Acceptor size was used\n";
        }
    } else {
        acceptor = &registry.population(std::size_t(acceptorIndex));
        donor = &registry.population(std::size_t(donorIndex));
    }

    const PopulationGenome& donorGenome = donor->getGenomeConst();
    for (unsigned t = 0; t < 3; ++t) {
        std::vector<unsigned>& list = lists[t];
        // erase returns the next element, so the loop advances only on kept entries.
        for (auto it = list.begin(); it != list.end();) {
            if (hasGene(donorGenome, t, *it)) {
                ++it;
                continue;
            }
            std::cerr << "Warning! HGT: the donor has no gene type = " << t << ", num = " << *it + 1
                      << " (not transferred)" << std::endl;
            it = list.erase(it);
        }
    }

    PopulationGenome genome = acceptor->getGenomeConst().monomorphCopy();
    const std::size_t listed = lists[0].size() + lists[1].size() + lists[2].size();
    // A single gene takes the allele chosen by ALLELE; several genes take each gene's greatest
    // allele.
    if (listed == 1) {
        const unsigned t = !lists[0].empty() ? 0u : !lists[1].empty() ? 1u : 2u;
        const unsigned number = lists[t].front();
        const float value = donorGenome.getAlleleValue(t, number, mode, alleleIndex);
        genome.addGene(t, number, {value}, {1.0f});
    } else if (listed > 1) {
        std::vector<std::vector<unsigned>> numbers(PopulationGenome::CHROMOSOMES);
        std::vector<std::vector<float>> values(PopulationGenome::CHROMOSOMES);
        for (unsigned t = 0; t < 3; ++t) {
            numbers[t] = lists[t];
            for (unsigned number : lists[t])
                values[t].push_back(donorGenome.getGreatestAllele(t, number));
        }
        genome.addGenes(numbers, values);
        // addGenes takes numbers by reference, and the lists are read back so that the event
        // counts the genes as addGenes left them.
        for (unsigned t = 0; t < 3; ++t) lists[t] = numbers[t];
    }

    // A copy that received nothing is the acceptor's own kind: it is not split off.
    const bool changed = genome.getCode() != acceptor->getGenomeConst().getCode();
    bool registered = false;
    // The registry is offered the genome whether or not the cell lies inside the box; only the
    // registry's answer decides the event text.
    if (newSize >= MIN_SIZE && changed) {
        registered = offer(registry, genome, newSize, *acceptor) == Offer::Created;
        if (inside) {
            Environment& cell = processor.getLattice().getCell(
                std::uint64_t(at[0]), std::uint64_t(at[1]), std::uint64_t(at[2]));
            // Both Created and Absorbed moved organisms into the cell, so the acceptor loses them
            // either way.
            if (offer(cell, genome, newSize, *acceptor) != Offer::Refused)
                splitOff(*acceptor, newSize);
        }
    }

    // Every other observed cell gets an empty population of the last kind of
    // the list in use, unless it holds that kind already.
    const Environment& listInUse =
        inside ? processor.getLattice().getCell(std::uint64_t(at[0]), std::uint64_t(at[1]),
                                                std::uint64_t(at[2]))
               : registry;
    if (listInUse.populationCount() > 0) {
        // The last population of the list, possibly the one just added, is copied with size 0 into
        // each other cell of the box.
        const PolymorphPopulation& last = listInUse.population(listInUse.populationCount() - 1);
        const PopulationCode code = last.getCode();
        const auto& box = processor.observedBox;
        for (std::uint64_t i = box[0]; i < box[3]; ++i)
            for (std::uint64_t j = box[1]; j < box[4]; ++j)
                for (std::uint64_t k = box[2]; k < box[5]; ++k) {
                    const bool same = i == std::uint64_t(at[0]) && j == std::uint64_t(at[1]) &&
                                      k == std::uint64_t(at[2]);
                    if (same) continue;
                    Environment& other = processor.getLattice().getCell(i, j, k);
                    // The code is compared, so a cell that already holds that kind receives
                    // nothing.
                    if (other.findPopulation(code) < 0) other.addNewPopulation(last, 0.0);
                }
    }

    addEvent(processor, CommandItems::cellPrefix(at) +
                            (registered ? "HGT: Population with transfered genes " +
                                              geneCounts(lists) + " was added."
                                        : "HGT: Population was not added (appended as a "
                                          "subpopulation)"));
}

void GeneticOperations::geneLossCommand(Processor3D& processor, const std::string& argument) {
    const auto items = CommandItems::split(argument);
    std::array<int, 3> at{0, 0, 0};
    // GENE_LOSS has no observed-box test, and its populations always come from the cell.
    if (!CommandItems::readLocation(processor, items,
                                    "You should declare the cell coordinates in the HGT "
                                    "instruction!",
                                    LOSS, at))
        return;

    int populationNumber = 0;
    GeneLists lists;
    int selected = 1;
    double share = 0.0;
    for (std::size_t n = 1; n < items.size(); ++n) {
        const auto& [key, value] = items[n];
        if (key == "POP" || key == "POPULATION") {
            populationNumber = ScriptReader::toInt(value);
        } else if (key == "GENE_TYPE") {
            selected = listOfGeneType(value);
        } else if (key == "SUB_NUM") {
            if (!readGeneNumbers(value, lists[std::size_t(selected)], LOSS)) return;
        } else if (key == "COUNT") {
            if (!readSize(key, value, share, LOSS)) return;
        }
    }

    const int index = registryIndex(processor, populationNumber);
    if (index < 0) return;
    PolymorphPopulation* source = populationInCell(processor, at, index, LOSS);
    if (source == nullptr) return;

    PopulationGenome genome = source->getGenomeConst().monomorphCopy();
    std::vector<unsigned> noImmune, noChemotaxis;
    // Immunity and chemotaxis genes are never deleted by this command.
    genome.deleteGenes(lists[0], lists[1], lists[2], noImmune, noChemotaxis);

    // COUNT is a fraction of the source: 0.25 of 8e6 gives 2e6; a fraction above 1 is cut to the
    // whole source.
    double newSize = source->currentSize() * share;
    if (newSize > source->currentSize()) {
        newSize = source->currentSize();
        std::cerr << "Warning! GENE_LOSS: new population size is greater than source size! "
                     "Source size was used\n";
    }

    // A copy that lost nothing is the source's own kind: it is not split off.
    bool registered = false;
    // The test is on the listed numbers, not on whether deleteGenes found them.
    if (newSize >= MIN_SIZE && !allEmpty(lists)) {
        Environment& registry = processor.getPopulationRegistry();
        registered = offer(registry, genome, newSize, *source) == Offer::Created;
        Environment& cell = processor.getLattice().getCell(
            std::uint64_t(at[0]), std::uint64_t(at[1]), std::uint64_t(at[2]));
        if (offer(cell, genome, newSize, *source) != Offer::Refused) splitOff(*source, newSize);
    }

    addEvent(processor,
             CommandItems::cellPrefix(at) +
                 (registered ? "Population with deleted genes " + geneCounts(lists) + " was added."
                             : "Population was not added (appended as a "
                               "subpopulation)"));
}

void GeneticOperations::stochasticMutation(Processor3D& processor, Environment& cell) {
    const std::size_t count = cell.populationCount();
    if (count == 0) {
        reportRandomSkip(cell, "random mutation", "the cell holds no population");
        return;
    }
    // Each population of the cell is picked with equal chance, and then one of the N, S and P
    // classes.
    PolymorphPopulation& population = cell.population(drawBelow(static_cast<unsigned>(count)));
    const unsigned type = drawBelow(3);
    const PopulationGenome& genome = population.getGenomeConst();
    const unsigned genes = genome.geneCount(type);
    if (genes == 0) {
        reportRandomSkip(cell, "random mutation",
                         "population " + std::to_string(population.getIndex() + 1) +
                             " has no gene of type " + std::to_string(type));
        return;
    }
    const Gene& gene = genome.geneAt(type, drawBelow(genes));
    const float minValue = gene.getMinValue();
    const float maxValue = gene.getMaxValue();
    // The new value is uniform over [minValue, maxValue).
    const auto to = static_cast<float>(minValue + (maxValue - minValue) * uniform32767());
    // The old value is drawn by share, so common alleles are picked more often.
    const float from = gene.sampleAllele(static_cast<float>(uniform32767()));
    const unsigned number = gene.getNumber();

    const double size = population.currentSize();
    // All draws come before this test, so a skipped mutation still advances RandomSource.
    if (!(size >= MIN_SIZE)) return;
    // The share falls as the population grows, halving when the size doubles, until it meets
    // MIN_MUTATED_SHARE; a small population is capped at the whole.
    const double share =
        std::clamp(Settings::MUT_DENSITY * 10.0 / size, MIN_MUTATED_SHARE, MAX_MUTATED_SHARE);
    addEvent(processor,
             CommandItems::cellPrefix(cell) +
                 populationMutation(population, type, number, from, to, static_cast<float>(share)));
}

void GeneticOperations::stochasticTransfer(Processor3D& processor, Environment& cell) {
    const auto count = static_cast<unsigned>(cell.populationCount());
    if (count == 0) {
        reportRandomSkip(cell, "random gene transfer", "the cell holds no population");
        return;
    }
    unsigned a = drawBelow(count);
    const unsigned d = drawBelow(count);
    // Moving the acceptor on keeps it apart from the donor when the cell holds two or more
    // populations; with one population, (0 + 1) % 1 = 0 makes them the same.
    if (d == a) a = (a + 1) % count;
    PolymorphPopulation& acceptor = cell.population(a);
    const PolymorphPopulation& donor = cell.population(d);
    // Phages take no part, and this return logs no event.
    if (acceptor.typeId() == PolymorphPopulation::PHAGE ||
        donor.typeId() == PolymorphPopulation::PHAGE)
        return;

    const std::string prefix = CommandItems::cellPrefix(cell);
    const double newSize = std::min(RANDOM_SHARE * acceptor.currentSize(), RANDOM_LIMIT);
    if (!(newSize >= MIN_SIZE)) {
        addEvent(processor, prefix + "SHGT: Low size (nothing appended)");
        return;
    }

    const float classChance[3] = {processor.hgtNsProbability, processor.hgtSsProbability,
                                  processor.hgtSpProbability};
    const PopulationGenome& donorGenome = donor.getGenomeConst();
    std::vector<std::vector<unsigned>> numbers(PopulationGenome::CHROMOSOMES);
    std::vector<std::vector<float>> values(PopulationGenome::CHROMOSOMES);
    for (unsigned t = 0; t < 3; ++t) {
        // Each class is drawn on its own, so one transfer can carry genes of several classes.
        if (!chance(classChance[t])) continue;
        const unsigned genes = donorGenome.geneCount(t);
        if (genes == 0) {
            reportRandomSkip(cell, "random gene transfer",
                             "donor population " + std::to_string(donor.getIndex() + 1) +
                                 " has no gene of type " + std::to_string(t));
            continue;
        }
        // The N chromosome keeps at least one gene out of a transfer.
        const float upper = static_cast<float>(genes) - (t == GeneType::N ? 1.0f : 0.0f);
        // Example: an N chromosome of 5 genes gives upper 4, so at most 4 of its genes move.
        const BetaSettings beta = betaSettings(t);
        const unsigned part = drawPartSize(genes, upper, beta.mean, beta.dispersion);
        const unsigned start = drawStart(genes, part);
        for (unsigned number : donorGenome.getGenesNumbers(t, start, part)) {
            const int alleles = donorGenome.getAllelesNumber(t, number);
            if (alleles <= 0) continue;
            // k runs from 1 to the allele count, and mode 1 takes the k-th greatest, so every
            // allele of the gene is equally likely.
            const int k = static_cast<int>(drawBelow(static_cast<unsigned>(alleles))) + 1;
            numbers[t].push_back(number);
            values[t].push_back(donorGenome.getAlleleValue(t, number, 1, k));
        }
    }
    // A transfer that drew no gene logs no event.
    if (numbers[0].empty() && numbers[1].empty() && numbers[2].empty()) return;

    PopulationGenome genome = acceptor.getGenomeConst().monomorphCopy();
    genome.addGenes(numbers, values);
    const GeneLists lists{numbers[0], numbers[1], numbers[2]};
    bool registered = false;
    if (!allEmpty(lists)) {
        registered =
            offer(processor.getPopulationRegistry(), genome, newSize, acceptor) == Offer::Created;
        if (offer(cell, genome, newSize, acceptor) != Offer::Refused) splitOff(acceptor, newSize);
    }
    addEvent(processor, prefix + (registered ? "SHGT: Population with transfered genes " +
                                                   geneCounts(lists) + " was added."
                                             : "SHGT: Population was not added (appended as a "
                                               "subpopulation)"));
}

void GeneticOperations::stochasticGeneLoss(Processor3D& processor, Environment& cell) {
    const auto count = static_cast<unsigned>(cell.populationCount());
    if (count == 0) {
        reportRandomSkip(cell, "random gene loss", "the cell holds no population");
        return;
    }
    PolymorphPopulation& source = cell.population(drawBelow(count));
    const double newSize = std::min(RANDOM_SHARE * source.currentSize(), RANDOM_LIMIT);

    GeneLists lists;
    // Below MIN_SIZE the lists stay empty, and the event reports that nothing was added.
    if (newSize >= MIN_SIZE) {
        const float classChance[3] = {processor.glNsProbability, processor.glSsProbability,
                                      processor.glSpProbability};
        const PopulationGenome& sourceGenome = source.getGenomeConst();
        for (unsigned t = 0; t < 3; ++t) {
            if (!chance(classChance[t])) continue;
            const unsigned genes = sourceGenome.geneCount(t);
            if (genes == 0) {
                reportRandomSkip(cell, "random gene loss",
                                 "population " + std::to_string(source.getIndex() + 1) +
                                     " has no gene of type " + std::to_string(t));
                continue;
            }
            const BetaSettings beta = betaSettings(t);
            // upper is the gene count, so a loss may take the whole chromosome; the check below
            // refuses a genome left without N, S and P genes.
            const unsigned part =
                drawPartSize(genes, static_cast<float>(genes), beta.mean, beta.dispersion);
            const unsigned start = drawStart(genes, part);
            lists[t] = sourceGenome.getGenesNumbers(t, start, part);
        }
    }

    bool registered = false;
    if (!allEmpty(lists)) {
        PopulationGenome genome = source.getGenomeConst().monomorphCopy();
        std::vector<unsigned> noImmune, noChemotaxis;
        genome.deleteGenes(lists[0], lists[1], lists[2], noImmune, noChemotaxis);
        // A genome without N, S and P genes is not offered.
        const bool functional = genome.geneCount(GeneType::N) + genome.geneCount(GeneType::S) +
                                    genome.geneCount(GeneType::P) >
                                0;
        if (functional && !allEmpty(lists)) {
            registered =
                offer(processor.getPopulationRegistry(), genome, newSize, source) == Offer::Created;
            if (offer(cell, genome, newSize, source) != Offer::Refused) splitOff(source, newSize);
        }
    }
    addEvent(processor,
             CommandItems::cellPrefix(cell) + (registered ? "SGL: Population with deleted genes " +
                                                                geneCounts(lists) + " was added."
                                                          : "SGL: Population was not added"));
}
