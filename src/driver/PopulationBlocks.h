#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "population/Gene.h"

class Processor3D;

/// What a POPULATION block declares, with the defaults of an empty block.
struct PopulationDeclaration {
    double size = 15.0;
    std::string distribution;  // empty: none given
    std::string name;          // empty: none given
    /// K_DEATH as written; scaled by the number of cells when the run is prepared.
    float deathRate = 0.0f;
    float flowRate = 1.0f;
    float motility = 0.0f;
    std::string increaser;
    std::string synthesizer;
    float productionCoefficient = 1.0e7f;
    float nonspecificCapacity = 5.0e7f;
    float specificCapacity = 5.0e5f;
    /// Genes by chromosome position: N, S, P, I, CH.
    std::vector<Gene> genes[5];
    /// V genes of a phage.
    std::vector<Gene> phageGenes;
};

/// The POPULATION, PHAGE and SUBSTRATES blocks of the declaration. Each parser
/// starts on the first line inside its block and advances `lineIndex`.
class PopulationBlocks {
public:
    explicit PopulationBlocks(Processor3D& processor) : processor(processor) {}

    /// Ends on the "end pop" line.
    void parsePopulationBlock(std::size_t& lineIndex);
    /// Ends on the "end phage" (or "end pop") line.
    void parsePhageBlock(std::size_t& lineIndex);
    /// Ends on the "end substrates" line.
    void parseSubstratesBlock(std::size_t& lineIndex);

    /// Reads a gene line ("GENE_N = 1; allele_values = ...; allele_concentrations = ...")
    /// into a spectrum of the given type; nothing (after a message naming the
    /// line) when the gene is refused.
    std::optional<Gene> parseGeneLine(std::size_t lineIndex, unsigned type);

private:
    struct BlockLine {
        std::vector<std::string> fields;
        std::string key;
    };
    /// The key and fields of a block line; nothing for a comment, a blank key
    /// or a user-defined distribution line (which is added to `distribution`).
    std::optional<BlockLine> readBlockLine(std::size_t lineIndex, std::string& distribution);
    /// SIZE, DISTRIBUTION and POP_NAME, shared by population and phage blocks;
    /// false for any other key.
    bool readSharedKey(const BlockLine& read, std::size_t lineIndex,
                       PopulationDeclaration& declaration);
    /// Adds a user-defined distribution line ("(i,j,k) = value") to a text.
    static void appendUserDefined(std::string& distribution, const std::string& trimmedLine);
    void parseSubstrateSubBlock(std::size_t& lineIndex, bool nonspecific);
    void finishPopulation(PopulationDeclaration& declaration, std::size_t lineIndex);
    void finishPhage(PopulationDeclaration& declaration, std::size_t lineIndex);
    /// Throws the error of a block that runs to the end of the script without
    /// its end line, naming the block's first line (`opening`) and an
    /// indented end line if there is one.
    [[noreturn]] void unterminated(std::size_t& lineIndex, std::size_t opening, const char* block,
                                   const char* endLine) const;
    /// Name given to the spectrum of gene `number` (1-based) of a type.
    std::string geneLabel(unsigned type, int number) const;

    Processor3D& processor;
};
