#pragma once

#include <cstddef>
#include <span>
#include <vector>

/// The next state of one cell, built by its exchange and read by its apply:
/// what its substrates gain or lose, and for every population of the cell a
/// working copy of its two stock vectors (molecules held; entry 0 of the
/// nonspecific stock is the energy budget that chemotaxis charges). The
/// lattice's `NextState` keeps them in pools and `reset`s one for every cell
/// it exchanges, so their storage is reused instead of being allocated per
/// cell and generation. This base class is the buffer of a run whose
/// population model is unknown: it carries the substrate changes only.
class CellBuffer {
public:
    /// Population model the buffer serves (0: none).
    enum class Model { None = 0, Subpopulations = 1, Spectra = 2 };

    CellBuffer() = default;
    virtual ~CellBuffer() = default;
    CellBuffer(const CellBuffer&) = delete;
    CellBuffer& operator=(const CellBuffer&) = delete;

    virtual Model model() const { return Model::None; }

    /// Prepares the buffer for a cell: zero changes for the substrate counts,
    /// one entry with zero-filled stocks and empty lists per population.
    void reset(std::size_t nonspecificCount, std::size_t specificCount, std::size_t populations);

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

    /// Copies a population's stocks into entry p; entries beyond a stock's
    /// length stay 0.
    void copyStocks(std::size_t p, std::span<const double> nonspecific,
                    std::span<const double> specific);

protected:
    /// Clears the model's per-population lists for `count` populations.
    virtual void resetEntries(std::size_t count) { (void)count; }

private:
    std::size_t nsCount = 0;
    std::size_t ssCount = 0;
    std::size_t populations = 0;
    std::vector<float> nsChange;
    std::vector<float> ssChange;
    std::vector<double> nsStocks;
    std::vector<double> ssStocks;
};
