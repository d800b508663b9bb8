#pragma once

struct SwapContext;

/// Model-2 statistics: one file per population and gene with a row per
/// generation holding the gene's allele shares in ascending order of allele
/// value, per cell ("statistics/spectra/") and across the lattice
/// ("statistics/global_spectra/").
///
/// Files are named by the registry index of the population's code ("Pop"
/// followed by the index plus one), the number popCodes.txt and the
/// population-size columns use, so that one kind keeps one name everywhere.
/// The lattice-wide spectrum of a generation joins the cells' spectra
/// weighted by the population's size in each cell: allele values within the
/// gene's resolution are one allele (the smallest value names it), and a
/// share is the organisms carrying the allele over the population's
/// lattice-wide size (0 while that size is 0).
class SpectraWriter {
public:
    static constexpr const char* CELL_FOLDER = "statistics/spectra/";
    static constexpr const char* GLOBAL_FOLDER = "statistics/global_spectra/";

    /// Appends the buffered rows to every per-cell file, then to every
    /// lattice-wide file.
    void write(const SwapContext& context);
};
