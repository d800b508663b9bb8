/*
 * Parses the POPULATION, PHAGE and SUBSTRATES blocks of a script's declaration, reading the
 * processor's line list and writing what they declare into its population registry, substrate
 * vectors and name and distribution lists. Each block parser walks from its first inner line to
 * its end line, passes each line through readBlockLine (which takes comments, blank keys and
 * user-defined distribution entries) and readSharedKey, then handles its own keys, with gene lines
 * going through parseGeneLine. On the end line, finishPopulation or finishPhage registers the
 * declaration and, only if the registry grew, appends its distribution and name, so those lists
 * stay index-aligned with the registry. A block that never reaches its end line ends the parse
 * through unterminated, which throws.
 */
#include "driver/PopulationBlocks.h"

#include <boost/algorithm/string.hpp>
#include <algorithm>
#include <iostream>
#include <numeric>
#include <utility>

#include "driver/Processor3D.h"
#include "driver/ScriptError.h"
#include "driver/ScriptReader.h"
#include "environment/Environment.h"
#include "population/GeneType.h"
#include "population/PopulationDescription.h"
#include "population/PopulationGenome.h"

namespace {

/// Everything after the first "=" of a line, trimmed (empty without "=").
std::string afterFirstEquals(const std::string& text) {
    // Only the first "=" splits, so "GENE_N = 1 = 2" gives "1 = 2", and a part with no "=" gives
    // an empty text rather than the whole part.
    std::size_t equals = text.find('=');
    return equals == std::string::npos ? std::string()
                                       : ScriptReader::trimValue(text.substr(equals + 1));
}

std::string upperTrimmed(const std::string& text) {
    return ScriptReader::normaliseKey(text);
}

/// "P" followed by the population's number and a suffix.
std::string defaultName(int number, const char* suffix) {
    // For population 3 this gives "P3", or "P3(PHAGE)" with the phage suffix.
    std::string name("P");
    name.append(std::to_string(number));
    name.append(suffix);
    return name;
}

/// Chromosome position of a gene type: N, S, P, I, CH.
int chromosomeOf(unsigned type) { return type == GeneType::CH ? 4 : static_cast<int>(type); }

/// The values of user-defined entries ("(i,j,k) = v" separated by ";").
void checkUserDefinedValues(const std::string& entries) {
    // Entries without "=" are skipped. Of each remaining entry, only the text between its first
    // and second "=" is read as a number, so "(1,1,1) = 5" checks "5".
    std::vector<std::string> parts;
    boost::split(parts, entries, boost::is_any_of(";"));
    for (const std::string& part : parts) {
        std::size_t equals = part.find('=');
        if (equals == std::string::npos) continue;
        std::string value = part.substr(equals + 1);
        ScriptReader::toDouble(ScriptReader::trimValue(value.substr(0, value.find('='))));
    }
}

/// The numbers of a "GRAD: ..." or "USER_DEFINED: ..." text. Distributions
/// are read when the lattice is filled; a number that cannot be read is
/// reported here, on the line that declares it.
void checkDistributionNumbers(const std::string& distribution) {
    // A distribution with no colon, such as "HOMOGENEOUS", carries no numbers and is not checked.
    std::size_t colon = distribution.find(':');
    if (colon == std::string::npos) return;
    std::string body = distribution.substr(colon + 1);
    if (ScriptReader::lineStartsWith(distribution, "user_defined")) {
        checkUserDefinedValues(body);
    } else if (ScriptReader::lineStartsWith(distribution, "GRAD")) {
        // Parentheses are removed so that "(1,2,3),(4,5,6)" splits on commas into six single
        // numbers, each of which must read as a double.
        boost::erase_all(body, "(");
        boost::erase_all(body, ")");
        std::vector<std::string> parts;
        boost::split(parts, body, boost::is_any_of(","));
        for (const std::string& part : parts) ScriptReader::toDouble(ScriptReader::trimValue(part));
    }
}

}  // namespace

void PopulationBlocks::unterminated(std::size_t& lineIndex, std::size_t opening,
                                    const char* block, const char* endLine) const {
    // Any line after the opening whose trimmed text starts with the end line must be indented,
    // because the block parsers only match end lines at the start of the raw line; the first such
    // line is named as a hint.
    std::string hint;
    for (std::size_t n = opening + 1; n < processor.lines.size(); ++n)
        if (ScriptReader::lineStartsWith(ScriptReader::trimValue(processor.lines[n]), endLine)) {
            hint = "; line " + std::to_string(n) +
                   " is indented, and an end line must begin at the start of its line";
            break;
        }
    // The message names the block's first line.
    lineIndex = opening;
    throw ScriptError(std::string("the ") + block + " block that begins here has no \"" +
                      endLine + "\" line" + hint);
}

void PopulationBlocks::appendUserDefined(std::string& distribution,
                                         const std::string& trimmedLine) {
    // Entries are joined with ";", the first one prefixed with "user_defined:", so "(1,1,1)=5"
    // then "(2,1,1)=3" give "user_defined:(1,1,1)=5;(2,1,1)=3".
    std::string entry = boost::trim_left_copy_if(trimmedLine, boost::is_any_of("distribution"));
    // The entry's numbers are checked now, so a bad value is reported on the line that declares
    // it.
    checkUserDefinedValues(entry);
    if (distribution.empty())
        distribution = "user_defined:" + entry;
    else
        distribution += ";" + entry;
}

// Gene numbers are 1-based in the script, while the substrate set's names are indexed from 0,
// hence number - 1 for N, S and P genes.
std::string PopulationBlocks::geneLabel(unsigned type, int number) const {
    switch (type) {
        case GeneType::N:
            return processor.getSubstrates().getNonspecificName(number - 1);
        case GeneType::S:
        case GeneType::P:
            return processor.getSubstrates().getSpecificName(number - 1);
        case GeneType::I:
            return "IM" + std::to_string(number);
        case GeneType::V:
            return "Virus " + std::to_string(number);
        default:
            return "CH" + std::to_string(number);
    }
}

std::optional<Gene> PopulationBlocks::parseGeneLine(std::size_t lineIndex,
                                                                     unsigned type) {
    std::vector<std::string> parts;
    // The first part holds the gene key and its number ("GENE_N = 1"); each later part is an
    // allele_values or allele_concentrations list, and several lists of the same kind are
    // concatenated.
    boost::split(parts, processor.lines[lineIndex], boost::is_any_of(";"));
    int number = ScriptReader::toInt(afterFirstEquals(parts[0]));

    std::vector<float> values;
    std::vector<float> concentrations;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string part = ScriptReader::trimValue(parts[i]);
        std::vector<float>* target = nullptr;
        if (ScriptReader::lineStartsWith(part, "allele_values"))
            target = &values;
        else if (ScriptReader::lineStartsWith(part, "allele_concentrations"))
            target = &concentrations;
        // An unknown part stops the reading of the remaining parts; the values collected up to it
        // are still used.
        if (target == nullptr) {
            std::cerr << "Wrong alleles distribution description. Break." << std::endl;
            break;
        }
        for (float value : ScriptReader::toFloatList(afterFirstEquals(part)))
            target->push_back(value);
    }

    // N genes are checked against the nonspecific substrate count and S and P genes against the
    // specific count; I, CH and V genes only need a number from 1 to 32.
    int substrates = type == GeneType::N ? processor.nsCount : processor.ssCount;
    bool substrateGene = type == GeneType::N || type == GeneType::S || type == GeneType::P;
    if (number < 1 || (substrateGene && number > substrates)) {
        processor.reportLine(lineIndex, "gene number " + std::to_string(number) +
                                            " names no substrate (gene not added)");
        return std::nullopt;
    }
    if (number > 32) {
        processor.reportLine(lineIndex, "gene number " + std::to_string(number) +
                                            " is above 32 (gene not added)");
        return std::nullopt;
    }
    if (values.empty()) {
        processor.reportLine(lineIndex, "the gene has no allele_values (gene not added)");
        return std::nullopt;
    }
    // Without concentrations the alleles share equally: four values give 0.25 each.
    if (concentrations.empty()) {
        concentrations.assign(values.size(), 1.0f / static_cast<float>(values.size()));
    } else if (concentrations.size() != values.size()) {
        processor.reportLine(lineIndex, "the gene has " + std::to_string(values.size()) +
                                            " allele values but " +
                                            std::to_string(concentrations.size()) +
                                            " concentrations (gene not added)");
        return std::nullopt;
    }

    // Ascending values; each concentration moves with its value, and equal
    // values keep the order they were written in.
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&values](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<float> sortedValues(values.size());
    std::vector<float> sortedConcentrations(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sortedValues[i] = values[order[i]];
        sortedConcentrations[i] = concentrations[order[i]];
    }
    values = std::move(sortedValues);
    concentrations = std::move(sortedConcentrations);

    // The gene is stored with the 0-based index number - 1 and the label of its substrate or kind.
    return Gene(static_cast<unsigned>(number - 1), values, concentrations, type,
                                 geneLabel(type, number));
}

std::optional<PopulationBlocks::BlockLine> PopulationBlocks::readBlockLine(
    std::size_t lineIndex, std::string& distribution) {
    const std::string& line = processor.lines[lineIndex];
    // A line whose first character is "/" is a comment and is skipped before it is split.
    if (!line.empty() && line[0] == '/') return std::nullopt;
    BlockLine read;
    read.fields = ScriptReader::splitKeyValue(line);
    read.key = ScriptReader::normaliseKey(read.fields[0]);
    std::string trimmed = ScriptReader::trimValue(line);
    // Any other key on a line containing "(" marks a user-defined distribution entry, which is
    // collected into the block's distribution text rather than read as a key.
    if (read.key != "DISTRIBUTION" && trimmed.find('(') != std::string::npos) {
        appendUserDefined(distribution, trimmed);
        return std::nullopt;
    }
    if (read.key.empty() || ScriptReader::isComment(read.key)) return std::nullopt;
    return read;
}

bool PopulationBlocks::readSharedKey(const BlockLine& read, std::size_t lineIndex,
                                     PopulationDeclaration& declaration) {
    const std::string& key = read.key;
    // A negative SIZE is reported and set to 0 before the upper bound is checked, so only a
    // too-large size stops the parse.
    if (key == "SIZE") {
        declaration.size = ScriptReader::toDouble(ScriptReader::valueOf(read.fields, key));
        if (declaration.size < 0.0) {
            processor.reportLine(lineIndex, "SIZE must not be negative (0 is used)");
            declaration.size = 0.0;
        }
        ScriptReader::requireAtMost(key, declaration.size, ScriptReader::MAX_AMOUNT);
    } else if (key == "DISTRIBUTION") {
        // The parsed field is not used: the stored text is everything after the raw line's first
        // "=", so a distribution text that itself contains "=" stays whole.
        ScriptReader::valueOf(read.fields, key);
        declaration.distribution = upperTrimmed(afterFirstEquals(processor.lines[lineIndex]));
        checkDistributionNumbers(declaration.distribution);
    } else if (key == "POP_NAME") {
        declaration.name = ScriptReader::valueOf(read.fields, key);
    } else {
        return false;
    }
    return true;
}

void PopulationBlocks::parsePopulationBlock(std::size_t& lineIndex) {
    // The parser starts on the first line inside the block, so the block's opening line is the one
    // before.
    const std::size_t opening = lineIndex - 1;
    PopulationDeclaration declaration;
    // Maps each gene key to its gene type; chromosomeOf then picks the chromosome list the
    // accepted gene joins.
    static const std::pair<const char*, unsigned> geneKeys[] = {
        {"GENE_N", GeneType::N}, {"GENE_S", GeneType::S}, {"GENE_P", GeneType::P},
        {"GENE_I", GeneType::I}, {"GENE_CH", GeneType::CH}};

    for (; lineIndex < processor.lines.size(); ++lineIndex) {
        // Only an "end pop" at the very start of a line ends the block; an indented one is read as
        // an ordinary line.
        if (ScriptReader::lineStartsWith(processor.lines[lineIndex], "end pop")) {
            finishPopulation(declaration, lineIndex);
            return;
        }
        auto read = readBlockLine(lineIndex, declaration.distribution);
        // Shared keys and lines readBlockLine skips are handled before the population's own keys.
        if (!read || readSharedKey(*read, lineIndex, declaration)) continue;
        const std::string& key = read->key;
        auto value = [&] { return ScriptReader::valueOf(read->fields, key); };
        if (key == "K_DEATH") {
            declaration.deathRate = ScriptReader::toFloat(value());
            ScriptReader::requireAtLeast(key, declaration.deathRate, 0.0);
        } else if (key == "K_FLOW") {
            declaration.flowRate = ScriptReader::toFloat(value());
            // An out-of-range K_FLOW or MOTILITY only warns on the error stream; the value is kept
            // as written.
            if (declaration.flowRate < 0.0f || declaration.flowRate > 1.0f)
                std::cerr << "K_FLOW should lie in [0.0, 1.0]\n";
        } else if (key == "MOTILITY") {
            declaration.motility = ScriptReader::toFloat(value());
            if (declaration.motility < 0.0f || declaration.motility > 1.0f)
                std::cerr << "MOTILITY should lie in [0.0, 1.0]\n";
        } else if (key == "INCREASER") {
            declaration.increaser = upperTrimmed(value());
        } else if (key == "SYNTHESIZER") {
            declaration.synthesizer = upperTrimmed(value());
        } else if (key == "CPROD") {
            declaration.productionCoefficient = ScriptReader::toFloat(value());
            ScriptReader::requireAtLeast(key, declaration.productionCoefficient, 0.0);
        } else if (key == "CCONS_NSP") {
            // Stocks are divided by the capacities.
            declaration.nonspecificCapacity = ScriptReader::toFloat(value());
            ScriptReader::requireAbove(key, declaration.nonspecificCapacity, 0.0);
        } else if (key == "CCONS_SP") {
            declaration.specificCapacity = ScriptReader::toFloat(value());
            ScriptReader::requireAbove(key, declaration.specificCapacity, 0.0);
        } else {
            // Keys matching neither this table nor an earlier branch are ignored without a
            // message.
            for (const auto& [geneKey, type] : geneKeys)
                if (key == geneKey) {
                    // The key's field is read before the whole line goes to parseGeneLine, which
                    // splits the raw line itself.
                    value();
                    if (auto gene = parseGeneLine(lineIndex, type))
                        declaration.genes[chromosomeOf(type)].push_back(std::move(*gene));
                    break;
                }
        }
    }
    unterminated(lineIndex, opening, "POPULATION", "end pop");
}

void PopulationBlocks::parsePhageBlock(std::size_t& lineIndex) {
    const std::size_t opening = lineIndex - 1;
    PopulationDeclaration declaration;
    for (; lineIndex < processor.lines.size(); ++lineIndex) {
        const std::string& line = processor.lines[lineIndex];
        // A phage block may end with "end phage" or with "end pop".
        if (ScriptReader::lineStartsWith(line, "end pop") ||
            ScriptReader::lineStartsWith(line, "end phage")) {
            finishPhage(declaration, lineIndex);
            return;
        }
        auto read = readBlockLine(lineIndex, declaration.distribution);
        if (!read || readSharedKey(*read, lineIndex, declaration)) continue;
        // Apart from SIZE, DISTRIBUTION and POP_NAME, GENE_V is the only key a phage block reads;
        // any other key is ignored.
        if (read->key == "GENE_V") {
            ScriptReader::valueOf(read->fields, read->key);
            if (auto gene = parseGeneLine(lineIndex, GeneType::V))
                declaration.phageGenes.push_back(std::move(*gene));
        }
    }
    unterminated(lineIndex, opening, "PHAGE", "end phage");
}

void PopulationBlocks::parseSubstratesBlock(std::size_t& lineIndex) {
    const std::size_t opening = lineIndex - 1;
    for (; lineIndex < processor.lines.size(); ++lineIndex) {
        const std::string& line = processor.lines[lineIndex];
        if (!line.empty() && line[0] == '/') continue;
        // The sub-blocks fill the concentration vectors, so the counts are taken from their sizes
        // here, after every NSUB and SSUB block has been read.
        if (ScriptReader::lineStartsWith(line, "end substrates")) {
            processor.declarationFlags |= 1 | 2 | 8 | 16;
            processor.nsCount = static_cast<int>(processor.nsConcentrations.size());
            processor.ssCount = static_cast<int>(processor.ssConcentrations.size());
            // The substrate set is built only when the flags reach 31, which also needs the bit of
            // value 4 that this block does not set.
            if (processor.declarationFlags == 31) processor.buildSubstrateSet(true);
            return;
        }
        std::string key = ScriptReader::normaliseKey(ScriptReader::splitKeyValue(line)[0]);
        if (key == "NSUB" || key == "SSUB") {
            // The sub-block starts on the line after NSUB or SSUB and leaves the index on its own
            // END line, which the outer loop's increment then moves past.
            ++lineIndex;
            parseSubstrateSubBlock(lineIndex, key == "NSUB");
        }
    }
    unterminated(lineIndex, opening, "SUBSTRATES", "end substrates");
}

void PopulationBlocks::parseSubstrateSubBlock(std::size_t& lineIndex, bool nonspecific) {
    const std::size_t opening = lineIndex - 1;
    std::vector<float>& concentrations =
        nonspecific ? processor.nsConcentrations : processor.ssConcentrations;
    std::vector<std::string>& distributions =
        nonspecific ? processor.nsDistributions : processor.ssDistributions;
    std::vector<std::string>& names = nonspecific ? processor.nsNames : processor.ssNames;
    // The new substrate's slot is the current size of its concentration vector, and it starts at
    // concentration 0, and at inflow 0 when nonspecific.
    const std::size_t index = concentrations.size();
    concentrations.push_back(0.0f);
    if (nonspecific) processor.nsInflow.resize(index + 1, 0.0f);
    // Every substrate keeps its own name and distribution entry; an empty
    // name is replaced by a generated one when the set is built.
    names.resize(index + 1);
    distributions.resize(index + 1);
    std::string distribution;

    for (; lineIndex < processor.lines.size(); ++lineIndex) {
        const std::string& line = processor.lines[lineIndex];
        if (!line.empty() && line[0] == '/') continue;
        if (ScriptReader::lineStartsWith(line, nonspecific ? "END NSUB" : "END SSUB")) break;
        std::vector<std::string> fields = ScriptReader::splitKeyValue(line);
        std::string key = ScriptReader::normaliseKey(fields[0]);
        std::string trimmed = ScriptReader::trimValue(line);
        if (key != "DISTRIBUTION" && trimmed.find('(') != std::string::npos) {
            appendUserDefined(distribution, trimmed);
            continue;
        }
        auto value = [&] { return ScriptReader::valueOf(fields, key); };
        if (key == "SUB_NAME") {
            names[index] = value();
        } else if (key == "DISTRIBUTION") {
            value();
            distribution = upperTrimmed(afterFirstEquals(line));
            checkDistributionNumbers(distribution);
        } else if (key == "CONCENTRATION") {
            concentrations[index] = ScriptReader::toFloat(value());
            ScriptReader::requireAmount(key, concentrations[index]);
        } else if (key == "INFLOW_NS" && nonspecific) {
            processor.nsInflow[index] = ScriptReader::toFloat(value());
            ScriptReader::requireAmount(key, processor.nsInflow[index]);
        }
    }
    // The loop can only run past the last line without meeting the END line, so that case throws
    // here.
    if (lineIndex >= processor.lines.size())
        unterminated(lineIndex, opening, nonspecific ? "NSUB" : "SSUB",
                     nonspecific ? "END NSUB" : "END SSUB");
    // A substrate with no DISTRIBUTION line is spread homogeneously.
    distributions[index] = distribution.empty() ? "HOMOGENEOUS" : distribution;
}

void PopulationBlocks::finishPopulation(PopulationDeclaration& declaration,
                                        std::size_t lineIndex) {
    Environment& registry = processor.getPopulationRegistry();
    // The number counts phages as well as populations, so default names and messages number both
    // kinds in one series.
    const int number = processor.declaredPopulationCount() + 1;
    // The declaration's gene lists are moved into the genome, leaving them empty in the
    // declaration.
    PopulationGenome genome(declaration.increaser, declaration.synthesizer,
                            std::move(declaration.genes[0]), std::move(declaration.genes[1]),
                            std::move(declaration.genes[2]), std::move(declaration.genes[3]),
                            std::move(declaration.genes[4]));
    PopulationDescription description;
    description.motility = declaration.motility;
    description.deathRate = declaration.deathRate;
    description.flowRate = declaration.flowRate;
    description.increaserName = declaration.increaser;
    description.synthesisName = declaration.synthesizer;
    description.productionCoefficient = declaration.productionCoefficient;
    description.nonspecificCapacity = declaration.nonspecificCapacity;
    description.specificCapacity = declaration.specificCapacity;
    // A refused genotype (a code declared before) adds nothing, so the names
    // and distributions of later populations stay with their own.
    if (!registry.addNewPopulation(processor.nsCount, processor.ssCount, genome, declaration.size,
                                   description)) {
        processor.reportLine(lineIndex, "population " + std::to_string(number) +
                                            " has the genotype of a population declared "
                                            "before (not added)");
        return;
    }
    processor.populationDistributions.push_back(
        declaration.distribution.empty() ? "HOMOGENEOUS" : declaration.distribution);
    processor.populationNames.push_back(declaration.name.empty() ? defaultName(number, "")
                                                                 : declaration.name);
}

// Only phages of size 10 or more are checked for a GENE_V line and registered.
void PopulationBlocks::finishPhage(PopulationDeclaration& declaration, std::size_t lineIndex) {
    // A phage below 10 is left out without a word, whatever else it lacks.
    if (declaration.size < 10.0) return;
    if (declaration.phageGenes.empty()) {
        processor.reportLine(lineIndex, "a phage needs a GENE_V line (phage not added)");
        return;
    }
    const int number = processor.declaredPopulationCount() + 1;
    Environment& registry = processor.getPopulationRegistry();
    // The phage count is taken before the add, because the registry may merge the phage into an
    // existing one instead of adding it; an unchanged count is how that case is detected.
    const std::size_t phages = registry.getPhages().size();
    registry.addPhagePopulation(declaration.phageGenes, declaration.size);
    // Phages of a kind declared before join it and take no number of their own.
    if (registry.getPhages().size() == phages) return;
    processor.phageDistributions.push_back(
        declaration.distribution.empty() ? "HOMOGENEOUS" : declaration.distribution);
    processor.phageNames.push_back(declaration.name.empty() ? defaultName(number, "(PHAGE)")
                                                            : declaration.name);
}
