#pragma once

#include <span>
#include <string>
#include <vector>

class OutputFiles;

/// A model-1 allele-concentration table file: the header "Al.values:" with
/// one column value each, then one row per generation with the share of the
/// population carrying each column's allele (precision 4).
class AlleleTable {
public:
    /// One generation: (allele value, organisms) pairs and the population's
    /// size; a share is organisms / size, 0 when the size is 0.
    struct Row {
        std::span<const float> values;
        std::span<const double> amounts;
        double size = 0.0;
    };

    /// Two allele values are one column when they differ by less than this.
    static constexpr double SAME_ALLELE = 0.001;
    static bool sameAllele(float a, float b);

    /// "Al.values:", "\t" and each column value, line end.
    static std::string header(const std::vector<float>& columns);
    /// Creates (truncates) the file with its header.
    static void create(const std::string& path, const std::vector<float>& columns,
                       OutputFiles& files);
    /// Adds a column for every value of the rows that matches no column (in
    /// order of appearance; values close to each other give one column) and,
    /// when there are any, rewrites the file: the header gains the values,
    /// every earlier row a "\t0" per new column.
    static void extend(const std::string& path, std::vector<float>& columns,
                       const std::vector<Row>& rows, OutputFiles& files);
    /// Appends the rows, numbered firstGeneration, firstGeneration + 1, ...
    static void append(const std::string& path, const std::vector<float>& columns,
                       const std::vector<Row>& rows, int firstGeneration, OutputFiles& files);
};
