#pragma once

#include <vector>

/// A trophic strategy: the growth function of a population. The argument
/// list, its order and the order of the virtual operations are a contract with
/// compiled plug-ins: never change them.
class Increaser {
public:
    /// Returns the new size of the (sub)population after one generation of
    /// growth and death.
    ///  size           organisms of the (sub)population being grown
    ///  nsGeneCount    number of N (nonspecific utilisation) genes
    ///  ssGeneCount    number of S (specific utilisation) genes
    ///  prodGeneCount  number of P (synthesis) genes
    ///  geneValues     allele value per gene: N genes first, then S genes
    ///  geneSubstrates substrate number served by the gene at the same position
    ///  nsAvailable    per nonspecific substrate: stock / CCONS_NSP
    ///  ssAvailable    per specific substrate: stock / CCONS_SP
    ///  deathRate      K_DEATH as stored for the population
    ///  flowRate       K_FLOW of the population
    ///  totalSize      the whole population's size at the start of the step
    virtual double increase(double size, int nsGeneCount, int ssGeneCount, int prodGeneCount,
                            const std::vector<float>& geneValues,
                            const std::vector<int>& geneSubstrates,
                            const std::vector<double>& nsAvailable,
                            const std::vector<double>& ssAvailable, float deathRate,
                            float flowRate, double totalSize) = 0;
    virtual ~Increaser() = default;
};
