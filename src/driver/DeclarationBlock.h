#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver/KeywordTable.h"

class Processor3D;

/// The lines between "declare" and "end declare": run parameters, substrate
/// declarations and the population, phage and substrates blocks.
class DeclarationBlock {
public:
    explicit DeclarationBlock(Processor3D& processor);

    /// Handles the line at `lineIndex`; the POPULATION, PHAGE and SUBSTRATES
    /// instructions advance it to the closing line of their block.
    void parseDeclareLine(std::size_t& lineIndex);

private:
    using Fields = std::vector<std::string>;
    using Table = KeywordTable<const std::string&, const Fields&, std::size_t&>;

    void buildTable();
    void parseDimension(const std::string& value, std::size_t lineIndex);
    /// Refuses a substrate count that leaves a gene of a population declared
    /// before without its substrate.
    void requireSubstratesOfGenes(const std::string& key, unsigned count, bool nonspecific) const;
    /// Refuses a change of a substrate count from `current` to `count` once
    /// populations are declared: their stocks are sized by the counts.
    void requireUnchangedSubstrates(const std::string& what, unsigned count, int current) const;
    /// Sets bits of the declaration flags and builds the substrate set when
    /// the declaration becomes (or stays) complete.
    void markDeclared(int bits);
    /// Copies a "," list into `target` from its first entry; refuses a list
    /// longer than the target.
    bool readList(const std::string& value, std::vector<float>& target, const std::string& key,
                  std::size_t lineIndex);
    float readProbability(const std::string& value, const std::string& key, float current,
                          std::size_t lineIndex);

    Processor3D& processor;
    Table table;
};
