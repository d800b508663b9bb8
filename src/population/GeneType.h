#pragma once

#include <string>

/// Gene type codes. The number of a gene is its substrate index for N, S and
/// P genes, the immunity number for I, the virulence type for V (phages only)
/// and the chemotaxis number for CH.
struct GeneType {
    /// Utilisation of a nonspecific substrate.
    static constexpr unsigned N = 0;
    /// Utilisation of a specific substrate.
    static constexpr unsigned S = 1;
    /// Production (synthesis) of a specific substrate.
    static constexpr unsigned P = 2;
    /// Immunity against phages.
    static constexpr unsigned I = 3;
    /// Virulence of a phage.
    static constexpr unsigned V = 4;
    /// Chemotaxis.
    static constexpr unsigned CH = 5;

    /// The label a gene of this type is given: a production gene's gets the
    /// prefix "P".
    static std::string labelOf(unsigned type, const std::string& label) {
        return type == P ? "P" + label : label;
    }
};
