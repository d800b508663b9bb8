#pragma once

#include <vector>

/// Steps shared by the built-in growth functions. Gene positions follow the
/// `increase` contract: N genes at 0 .. nsGeneCount-1, then S genes.
class TrophicFrame {
public:
    /// A (sub)population below this many organisms is not grown, and a result
    /// below it means the allele dies out.
    static constexpr double MIN_SIZE = 10.0;

    /// The grown size, or 0.0 when fewer than MIN_SIZE organisms remain.
    static double survivors(double grown) { return grown >= MIN_SIZE ? grown : 0.0; }

    /// Available amount per organism of the substrate served by the gene at
    /// `position`: available[geneSubstrates[position]] / totalSize.
    static double supply(const std::vector<int>& geneSubstrates, const std::vector<double>& available,
                         int position, double totalSize);

    /// Sum of supply * allele value over the genes at first .. first+count-1.
    static double weightedSupply(int first, int count, const std::vector<float>& geneValues,
                                 const std::vector<int>& geneSubstrates,
                                 const std::vector<double>& available, double totalSize);

    /// Liebig-type growth factor: every N gene multiplies it by
    /// (c/k) / (1 + c/(a + kc)), every S gene by (1 + (c/kc)^2) / (1 + (c/(a + k))^2).
    /// With no genes it is 1.
    static double liebigFactor(double k, double kc, int nsGeneCount, int ssGeneCount,
                               const std::vector<float>& geneValues,
                               const std::vector<int>& geneSubstrates,
                               const std::vector<double>& nsAvailable,
                               const std::vector<double>& ssAvailable, double totalSize);

    /// Genome-size penalty per organism, in single precision: a sigmoid in the
    /// number of metabolic genes that reaches PENALTY_MAX_LEVEL when the count
    /// equals PENALTY_MAX_GENES.
    static float genomePenalty(int nsGeneCount, int ssGeneCount, int prodGeneCount);
};
