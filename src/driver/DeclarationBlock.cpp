/*
 * Interprets the declaration lines through a keyword table built once by the constructor: each
 * alias maps to a handler that writes a Processor3D field or a Settings static, mostly after a
 * range check. Substrate declarations are tracked by five bits in processor.declarationFlags, and
 * once all five are set markDeclared builds the substrate set, which POPULATION blocks require.
 * The POPULATION, PHAGE and SUBSTRATES handlers hand the following lines to PopulationBlocks
 * through the shared line index. Bad values throw ScriptError, go to reportLine with the
 * instruction ignored, or are printed to standard error.
 */
#include "driver/DeclarationBlock.h"

#include <cfloat>
#include <iostream>

#include "driver/PopulationBlocks.h"
#include "driver/Processor3D.h"
#include "driver/ScriptError.h"
#include "driver/ScriptReader.h"
#include "driver/Settings.h"
#include "environment/Environment.h"
#include "population/GeneType.h"
#include "population/PolymorphPopulation.h"
#include "population/PopulationGenome.h"

namespace {

// One bit each for NONSPECIFIC, SPECIFIC, VOLUME, SUBSTRATES_NS and SUBSTRATES_SS;
// SUBSTRATES_COMPLETE is all five ORed together, 1+2+4+8+16 = 31.
constexpr int NS_COUNT_DECLARED = 1;
constexpr int SS_COUNT_DECLARED = 2;
constexpr int VOLUME_DECLARED = 4;
constexpr int NS_CONCENTRATIONS_DECLARED = 8;
constexpr int SS_CONCENTRATIONS_DECLARED = 16;
constexpr int SUBSTRATES_COMPLETE = 31;

/// Substrates of one kind: far more than genes can use (32), while every
/// cell's substrate vectors stay small.
constexpr unsigned MAX_SUBSTRATES = 1000;

}  // namespace

// The handlers capture `this` and the processor by reference, so the block must stay where it was
// built and must not outlive the processor.
DeclarationBlock::DeclarationBlock(Processor3D& processor) : processor(processor) { buildTable(); }

// The key goes both to the lookup and to the handler, so messages name the alias the script used.
void DeclarationBlock::parseDeclareLine(std::size_t& lineIndex) {
    Fields fields;
    std::string key;
    if (ScriptReader::readInstruction(processor.lines[lineIndex], fields, key))
        table.dispatch(key, key, fields, lineIndex);
}

// Bits accumulate in any order: NONSPECIFIC, SPECIFIC and VOLUME give 7, then SUBSTRATES_NS gives
// 15 and SUBSTRATES_SS gives 31, which builds the set; any later marking while at 31, such as a
// second VOLUME, builds it again.
void DeclarationBlock::markDeclared(int bits) {
    processor.declarationFlags |= bits;
    if (processor.declarationFlags == SUBSTRATES_COMPLETE) processor.buildSubstrateSet(false);
}

bool DeclarationBlock::readList(const std::string& value, std::vector<float>& target,
                                const std::string& key, std::size_t lineIndex) {
    // Every value passes requireAmount before the length is compared.
    std::vector<float> values = ScriptReader::toFloatList(value);
    for (float each : values) ScriptReader::requireAmount(key, each);
    // With three substrates, "1, 2" writes 1 and 2 over the first two entries and keeps the third,
    // while "1, 2, 3, 4" is reported and returns false, so the caller sets no declaration bit.
    if (values.size() > target.size()) {
        processor.reportLine(lineIndex, key + " lists " + std::to_string(values.size()) +
                                            " values for " + std::to_string(target.size()) +
                                            " substrates (instruction ignored)");
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i) target[i] = values[i];
    return true;
}

float DeclarationBlock::readProbability(const std::string& value, const std::string& key,
                                        float current, std::size_t lineIndex) {
    // An out-of-range value is reported and `current` is returned, so 1.5 leaves the setting at
    // its earlier value.
    float probability = ScriptReader::toFloat(value);
    if (probability < 0.0f || probability > 1.0f) {
        processor.reportLine(lineIndex,
                             key + " must lie in [0, 1] (instruction ignored)");
        return current;
    }
    return probability;
}

void DeclarationBlock::requireSubstratesOfGenes(const std::string& key, unsigned count,
                                                bool nonspecific) const {
    const Environment& registry = processor.getPopulationRegistry();
    // Walks every population declared so far: nonspecific counts are checked against its N genes,
    // specific counts against its S and P genes.
    for (std::size_t n = 0; n < registry.populationCount(); ++n) {
        const PopulationGenome& genome = registry.population(n).getGenomeConst();
        // Gene numbers count from 0, so a gene needs a count above its number; a count of 3 with a
        // gene numbered 3 (reported as gene 4) throws.
        for (unsigned type : nonspecific ? std::vector<unsigned>{GeneType::N}
                                         : std::vector<unsigned>{GeneType::S, GeneType::P})
            for (unsigned g = 0; g < genome.geneCount(type); ++g)
                if (genome.geneAt(type, g).getNumber() >= count)
                    throw ScriptError(key + " = " + std::to_string(count) +
                                      " leaves no substrate for gene " +
                                      std::to_string(genome.geneAt(type, g).getNumber() + 1) +
                                      " of population " + std::to_string(n + 1) +
                                      ", declared before");
    }
}

// With no population declared any count passes; afterwards it must equal `current`. The SUBSTRATES
// handler passes 0 against 1, so a SUBSTRATES block after any population always throws.
void DeclarationBlock::requireUnchangedSubstrates(const std::string& what, unsigned count,
                                                  int current) const {
    const int populations = processor.declaredPopulationCount();
    // Comparing as long long keeps both a large unsigned count and a negative current exact.
    if (populations > 0 && static_cast<long long>(count) != current)
        throw ScriptError(what + " would change the substrates of the " +
                          std::to_string(populations) +
                          " population(s) declared before; declare the substrates first");
}

// "3D: 10x20x5" sets dimensionality 3, drops the first ":" after the D and reads sizes 10, 20 and
// 5; without a "D" the dimensionality declared before is kept.
void DeclarationBlock::parseDimension(const std::string& value, std::size_t lineIndex) {
    std::string sizes = value;
    int dimensionality = processor.dimensionality;
    std::size_t d = value.find('D');
    if (d != std::string::npos) {
        std::string count = ScriptReader::trimValue(value.substr(0, d));
        std::cout << count << "D version is loading..." << std::endl;
        dimensionality = ScriptReader::toInt(count);
        if (dimensionality < 1 || dimensionality > 3)
            throw ScriptError("the lattice dimensionality must be 1, 2 or 3");
        sizes = value.substr(d + 1);
        std::size_t colon = sizes.find(':');
        if (colon != std::string::npos) sizes.erase(colon, 1);
    }
    processor.dimensionality = dimensionality;

    // Axes the text leaves out keep their earlier sizes, so "2D: 10x20" writes X and Y only.
    int size[3] = {processor.sizeX, processor.sizeY, processor.sizeZ};
    // A text without "x" is accepted only in 1D and sets X alone.
    if (sizes.find('x') == std::string::npos) {
        if (dimensionality != 1) {
            std::cerr << "Bad dimension instruction!" << std::endl;
            return;
        }
        size[0] = ScriptReader::toInt(ScriptReader::trimValue(sizes));
    } else {
        std::vector<std::string> parts;
        std::size_t start = 0;
        // Splits at every 'x', the last piece running to the end of the text, so "10x20x5" gives
        // three parts and a fourth part is refused.
        for (std::size_t x = sizes.find('x'); ; x = sizes.find('x', start)) {
            parts.push_back(sizes.substr(start, x == std::string::npos ? x : x - start));
            if (x == std::string::npos) break;
            start = x + 1;
        }
        if (parts.size() > 3) {
            std::cerr << "Bad dimension instruction!" << std::endl;
            return;
        }
        for (std::size_t axis = 0; axis < parts.size(); ++axis)
            size[axis] = ScriptReader::toInt(ScriptReader::trimValue(parts[axis]));
    }
    // All three sizes are checked, kept ones included, before any of them is stored.
    if (size[0] < 1 || size[1] < 1 || size[2] < 1)
        throw ScriptError("every lattice size must be at least 1");
    unsigned long long cells = static_cast<unsigned long long>(size[0]) *
                               static_cast<unsigned long long>(size[1]) *
                               static_cast<unsigned long long>(size[2]);
    // The cell count is compared with limits.maxCells; 1000x1000x1000, for example, is 10^9 cells.
    if (cells > processor.limits.maxCells)
        throw ScriptError("a lattice of " + std::to_string(cells) +
                          " cells does not fit in memory (at most " +
                          std::to_string(processor.limits.maxCells) + " cells)");
    (void)lineIndex;
    // The sizes are written only after every check has passed.
    processor.sizeX = size[0];
    processor.sizeY = size[1];
    processor.sizeZ = size[2];
}

void DeclarationBlock::buildTable() {
    Processor3D& p = processor;
    auto value = [](const std::string& key, const Fields& fields) {
        return ScriptReader::valueOf(fields, key);
    };
    // Each setter factory returns a handler bound by reference to its target, a Processor3D field
    // or a Settings static, which must outlive the table; the range-checked ones store a value
    // only after it passes its check.
    auto setFloat = [value](float& target) {
        return [&target, value](const std::string& key, const Fields& fields, std::size_t&) {
            target = ScriptReader::toFloat(value(key, fields));
        };
    };
    auto setDouble = [value](double& target) {
        return [&target, value](const std::string& key, const Fields& fields, std::size_t&) {
            target = ScriptReader::toDouble(value(key, fields));
        };
    };
    // Settings a growth function divides by or raises to a power: their
    // domain is checked here, where the line is known.
    auto setFloatAbove = [value](float& target, double bound) {
        return [&target, value, bound](const std::string& key, const Fields& fields,
                                       std::size_t&) {
            const float read = ScriptReader::toFloat(value(key, fields));
            ScriptReader::requireAbove(key, read, bound);
            target = read;
        };
    };
    auto setFloatAtLeast = [value](float& target, double bound) {
        return [&target, value, bound](const std::string& key, const Fields& fields,
                                       std::size_t&) {
            const float read = ScriptReader::toFloat(value(key, fields));
            ScriptReader::requireAtLeast(key, read, bound);
            target = read;
        };
    };
    auto setDoubleAtLeast = [value](double& target, double bound) {
        return [&target, value, bound](const std::string& key, const Fields& fields,
                                       std::size_t&) {
            const double read = ScriptReader::toDouble(value(key, fields));
            ScriptReader::requireAtLeast(key, read, bound);
            target = read;
        };
    };
    auto setIntAtLeast = [value](int& target, int bound) {
        return [&target, value, bound](const std::string& key, const Fields& fields,
                                       std::size_t&) {
            const int read = ScriptReader::toInt(value(key, fields));
            ScriptReader::requireAtLeast(key, read, bound);
            target = read;
        };
    };
    auto setProbability = [this, value](float& target) {
        return [this, &target, value](const std::string& key, const Fields& fields,
                                      std::size_t& line) {
            // The target itself is passed as `current`, so an out-of-range probability leaves it
            // unchanged.
            target = readProbability(value(key, fields), key, target, line);
        };
    };

    // Of the entries bound through setters, PENALTY_N, LIEBIG_K and LIEBIG_C must be above 0,
    // PENALTY_MAX_LEVEL at least 0, PENALTY_MAX_GENES at least 1 and the two SIS counts at least
    // 0, while the BETA and TARVO_VELDIS values are stored without a range check.
    table
        .add({"VOLUME", "ENV_VOLUME", "ENVIRONMENT_VOLUME"},
             [this, &p, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 float volume = ScriptReader::toFloat(value(key, fields));
                 // Zero or negative volumes are reported and skipped, and a positive subnormal one
                 // throws through requireAtLeast; only an accepted volume sets VOLUME_DECLARED.
                 if (volume <= 0.0f) {
                     p.reportLine(line, "VOLUME must be above zero (instruction ignored)");
                     return;
                 }
                 // A subnormal volume makes every concentration infinite.
                 ScriptReader::requireAtLeast(key, volume, FLT_MIN);
                 p.volume = volume;
                 markDeclared(VOLUME_DECLARED);
             })
        .add({"DIMENSION", "DIM"},
             [this, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 // The line index is passed on, but parseDimension does not use it.
                 parseDimension(ScriptReader::valueOf(fields, key), line);
                 (void)value;
             })
        .add({"DIFFUSION_RATE", "DIFR"},
             [&p, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 double rate = ScriptReader::toDouble(value(key, fields));
                 // A negative rate is reported and the earlier rate kept; 0 is accepted.
                 if (rate < 0.0) {
                     p.reportLine(line, "DIFFUSION_RATE must not be negative (instruction ignored)");
                     return;
                 }
                 p.diffusionRate = rate;
             })
        .add({"ANTIVISCOSITY"},
             [&p, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 unsigned antiviscosity = ScriptReader::toUnsigned(value(key, fields));
                 // Zero is reported and skipped; any positive value is stored.
                 if (antiviscosity == 0) {
                     p.reportLine(line, "ANTIVISCOSITY must be at least 1 (instruction ignored)");
                     return;
                 }
                 p.antiviscosity = antiviscosity;
             })
        .add({"SUBSTRATES"},
             [this, &p](const std::string&, const Fields&, std::size_t& line) {
                 // The block adds substrates to those declared before.
                 requireUnchangedSubstrates("a SUBSTRATES block", 0, 1);
                 // Marking the block as used makes later SUBSTRATES_NS and SUBSTRATES_SS lines
                 // print a warning; the index then steps onto the block's first line before
                 // PopulationBlocks reads it.
                 p.substratesBlockUsed = true;
                 ++line;
                 PopulationBlocks(p).parseSubstratesBlock(line);
             })
        .add({"NONSPECIFIC", "NONSPEC", "NONSPECIFIC SUBSTRATES"},
             [this, &p, value](const std::string& key, const Fields& fields, std::size_t&) {
                 // The checks run in this order: the 1000 cap, the genes of declared populations,
                 // then an unchanged count once populations exist. Only then is the count set and
                 // both inflow and concentrations reset to zeros, so earlier lists must be given
                 // again, while a NS_CONCENTRATIONS bit set before stays set.
                 unsigned count = ScriptReader::toUnsigned(value(key, fields));
                 ScriptReader::requireAtMost(key, count, MAX_SUBSTRATES);
                 requireSubstratesOfGenes(key, count, true);
                 requireUnchangedSubstrates(key + " = " + std::to_string(count), count,
                                            p.nsCount);
                 p.nsCount = static_cast<int>(count);
                 p.nsInflow.assign(count, 0.0f);
                 p.nsConcentrations.assign(count, 0.0f);
                 markDeclared(NS_COUNT_DECLARED);
             })
        .add({"SPECIFIC", "SPEC", "SPECIFIC SUBSTRATES"},
             [this, &p, value](const std::string& key, const Fields& fields, std::size_t&) {
                 // Same checks as NONSPECIFIC, against S and P genes; specific substrates have
                 // concentrations but no inflow vector.
                 unsigned count = ScriptReader::toUnsigned(value(key, fields));
                 ScriptReader::requireAtMost(key, count, MAX_SUBSTRATES);
                 requireSubstratesOfGenes(key, count, false);
                 requireUnchangedSubstrates(key + " = " + std::to_string(count), count,
                                            p.ssCount);
                 p.ssCount = static_cast<int>(count);
                 p.ssConcentrations.assign(count, 0.0f);
                 markDeclared(SS_COUNT_DECLARED);
             })
        .add({"FLOW"},
             [&p, value](const std::string& key, const Fields& fields, std::size_t&) {
                 // Sets the vector without touching the declaration flags or logging an event.
                 ScriptReader::parseFlow(value(key, fields), p.flowVector);
             })
        .add({"COMSUBCONCENTRATION", "COMMON SUBSTRATE CONCENTRATION", "COMSUB", "INFLOW_NS"},
             [this, &p, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 // Before NONSPECIFIC this is silently ignored; inflow sets no declaration bit, so
                 // it is not needed for completeness.
                 if ((p.declarationFlags & NS_COUNT_DECLARED) == 0) return;
                 readList(value(key, fields), p.nsInflow, key, line);
             })
        .add({"SUBSTRATES_NS"},
             [this, &p, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 // Mixing this with a SUBSTRATES block only warns; the list is still read.
                 if (p.substratesBlockUsed)
                     std::cerr << "You can't use SUBSTRATES block and SUBSTRATES_NS instruction "
                                  "simultaneously!\n";
                 if ((p.declarationFlags & NS_COUNT_DECLARED) == 0) return;
                 // Only a list of fitting length sets the bit.
                 if (readList(value(key, fields), p.nsConcentrations, key, line))
                     markDeclared(NS_CONCENTRATIONS_DECLARED);
             })
        .add({"SUBSTRATES_SS"},
             [this, &p, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 if (p.substratesBlockUsed)
                     std::cerr << "You can't use SUBSTRATES block and SUBSTRATES_SS instruction "
                                  "simultaneously!\n";
                 // Needs SPECIFIC first, as SUBSTRATES_NS needs NONSPECIFIC.
                 if ((p.declarationFlags & SS_COUNT_DECLARED) == 0) return;
                 if (readList(value(key, fields), p.ssConcentrations, key, line))
                     markDeclared(SS_CONCENTRATIONS_DECLARED);
             })
        .add({"MUT_PROBABILITY"}, setProbability(p.mutationProbability))
        .add({"HOR_PROBABILITY", "HGT_PROBABILITY"}, setProbability(p.hgtProbability))
        .add({"GENE_LOSS_PROBABILITY"}, setProbability(p.geneLossProbability))
        .add({"MIN_P_SIZE", "MIN_POP_SIZE", "MIN_POPULATION_SIZE"},
             setDoubleAtLeast(Settings::MIN_P_SIZE, 0.0))
        .add({"MUT_DENSITY", "MUTATION_DENSITY"}, setDoubleAtLeast(Settings::MUT_DENSITY, 0.0))
        .add({"POPULATION", "POP", "P"},
             [&p, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 int number = ScriptReader::toInt(value(key, fields));
                 // Without all five bits this returns without moving the index, so the block's
                 // lines are read next as ordinary declaration lines.
                 if (p.declarationFlags != SUBSTRATES_COMPLETE) {
                     std::cerr << "Can't initialize population while Substrates Set is undefined."
                               << std::endl;
                     return;
                 }
                 // Populations are numbered consecutively from 1: with two declared, the next must
                 // be 3.
                 if (number != p.declaredPopulationCount() + 1) {
                     std::cerr << "Wrong number of a population at line: " << line << std::endl;
                     return;
                 }
                 // Steps onto the block's first line before handing it over.
                 ++line;
                 PopulationBlocks(p).parsePopulationBlock(line);
             })
        .add({"PHAGE_POPULATION", "PHAGE", "PH"},
             [&p, value](const std::string& key, const Fields& fields, std::size_t& line) {
                 int number = ScriptReader::toInt(value(key, fields));
                 // Phages need no complete substrate set but use the same numbering check against
                 // declaredPopulationCount.
                 if (number != p.declaredPopulationCount() + 1) {
                     std::cerr << "Wrong number of a population (phage) at line: " << line
                               << std::endl;
                     return;
                 }
                 ++line;
                 PopulationBlocks(p).parsePhageBlock(line);
             })
        .add({"PENALTY_K"},
             [value](const std::string& key, const Fields& fields, std::size_t&) {
                 // The penalty's curve is defined for 0 < k < 1 only.
                 const float k = ScriptReader::toFloat(value(key, fields));
                 ScriptReader::requireAbove(key, k, 0.0);
                 // Written as a negated test so that NaN, for which every comparison is false,
                 // fails it as well.
                 if (!(k < 1.0f)) throw ScriptError(key + " must be below 1");
                 Settings::PENALTY_K = k;
             })
        .add({"PENALTY_N"}, setFloatAbove(Settings::PENALTY_N, 0.0))
        .add({"PENALTY_MAX_LEVEL"}, setFloatAtLeast(Settings::PENALTY_MAX_LEVEL, 0.0))
        .add({"PENALTY_MAX_GENES"}, setIntAtLeast(Settings::PENALTY_MAX_GENES, 1))
        .add({"HOR_NS_PROBABILITY", "HGT_NS_PROBABILITY", "HGT_NS_PROB"},
             setProbability(p.hgtNsProbability))
        .add({"HOR_SS_PROBABILITY", "HGT_SS_PROBABILITY", "HGT_SS_PROB"},
             setProbability(p.hgtSsProbability))
        .add({"HOR_SP_PROBABILITY", "HGT_SP_PROBABILITY", "HGT_SP_PROB"},
             setProbability(p.hgtSpProbability))
        .add({"GENE_LOSS_NS_PROBABILITY", "GL_NS_PROB"}, setProbability(p.glNsProbability))
        .add({"GENE_LOSS_SS_PROBABILITY", "GL_SS_PROB"}, setProbability(p.glSsProbability))
        .add({"GENE_LOSS_SP_PROBABILITY", "GL_SP_PROB"}, setProbability(p.glSpProbability))
        .add({"BETA_MEAN_NS"}, setFloat(Settings::BETA_MEAN_NS))
        .add({"BETA_DISP_NS"}, setFloat(Settings::BETA_DISP_NS))
        .add({"BETA_MEAN_SS"}, setFloat(Settings::BETA_MEAN_SS))
        .add({"BETA_DISP_SS"}, setFloat(Settings::BETA_DISP_SS))
        .add({"BETA_MEAN_SP"}, setFloat(Settings::BETA_MEAN_SP))
        .add({"BETA_DISP_SP"}, setFloat(Settings::BETA_DISP_SP))
        .add({"SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM", "SIS_ACT"},
             setIntAtLeast(Settings::SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM, 0))
        .add({"SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM", "SIS_INH"},
             setIntAtLeast(Settings::SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM, 0))
        .add({"LIEBIG_K"}, setFloatAbove(Settings::LIEBIG_K, 0.0))
        .add({"LIEBIG_C"}, setFloatAbove(Settings::LIEBIG_C, 0.0))
        .add({"TARVO_VELDIS_C1"}, setDouble(Settings::TARVO_VELDIS_C1))
        .add({"TARVO_VELDIS_C2"}, setDouble(Settings::TARVO_VELDIS_C2))
        .add({"TARVO_VELDIS_C3"}, setDouble(Settings::TARVO_VELDIS_C3))
        .add({"TARVO_VELDIS_C4"}, setDouble(Settings::TARVO_VELDIS_C4))
        .add({"TARVO_VELDIS_C5"}, setDouble(Settings::TARVO_VELDIS_C5))
        .add({"TARVO_VELDIS_X0"}, setDouble(Settings::TARVO_VELDIS_X0))
        .add({"TARVO_VELDIS_SIGMA_X"}, setDouble(Settings::TARVO_VELDIS_SIGMA_X));
}
