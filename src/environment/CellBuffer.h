#pragma once

#include <cstddef>
#include <vector>

/// The next state of one cell during a lattice step: what its substrates gain
/// or lose, and for every population of the cell a working copy of its two
/// stock vectors (molecules held; entry 0 of the nonspecific stock is the
/// energy budget that chemotaxis charges). The exchange phase writes here; the
/// apply phase commits it.
///
/// A buffer is kept by the lattice for the whole run and `reset` at the start
/// of every step, so its storage is reused instead of being allocated per cell
/// and generation. This base class is the buffer of a run whose population
/// model is unknown: it carries the substrate changes only.
class CellBuffer {
public:
    /// Population model the buffer serves (0: none).
    enum class Model { None = 0, Subpopulations = 1, Spectra = 2 };

    CellBuffer() = default;
    virtual ~CellBuffer() = default;
    CellBuffer(const CellBuffer&) = delete;
    CellBuffer& operator=(const CellBuffer&) = delete;

    virtual Model model() const { return Model::None; }

    /// Prepares the buffer for a step: zero changes for the substrate counts,
    /// one entry with zero-filled stocks and empty lists per population.
    void reset(std::size_t nonspecificCount, std::size_t specificCount, std::size_t populations);
    /// Adds an entry for a population that joined the cell during the step
    /// (zero-filled stocks, empty lists) and returns its index.
    std::size_t addPopulationEntry();

    std::size_t populationCount() const { return populations; }
    std::size_t nonspecificCount() const { return nsCount; }
    std::size_t specificCount() const { return ssCount; }

    std::vector<float>& nonspecificChange() { return nsChange; }
    std::vector<float>& specificChange() { return ssChange; }
    const std::vector<float>& nonspecificChange() const { return nsChange; }
    const std::vector<float>& specificChange() const { return ssChange; }

    /// The working stock copies of population p (nonspecificCount and
    /// specificCount entries).
    double* nonspecificStock(std::size_t p) { return nsStocks.data() + p * nsCount; }
    double* specificStock(std::size_t p) { return ssStocks.data() + p * ssCount; }
    const double* nonspecificStock(std::size_t p) const { return nsStocks.data() + p * nsCount; }
    const double* specificStock(std::size_t p) const { return ssStocks.data() + p * ssCount; }

    /// Copies a population's stock vectors into entry p; entries beyond a
    /// vector's length stay 0.
    void copyStocks(std::size_t p, const std::vector<double>& nonspecific,
                    const std::vector<double>& specific);
    /// Writes entry p's stocks into the population's vectors, which take the
    /// buffer's lengths.
    void storeStocks(std::size_t p, std::vector<double>& nonspecific,
                     std::vector<double>& specific) const;

protected:
    /// Clears the model's per-population lists for `count` populations.
    virtual void resetEntries(std::size_t count) { (void)count; }
    /// Appends empty lists for one more population.
    virtual void appendEntry() {}

private:
    std::size_t nsCount = 0;
    std::size_t ssCount = 0;
    std::size_t populations = 0;
    std::vector<float> nsChange;
    std::vector<float> ssChange;
    std::vector<double> nsStocks;
    std::vector<double> ssStocks;
};
