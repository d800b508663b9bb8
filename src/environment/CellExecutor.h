#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// Runs per-cell work of one generation on a fixed number of threads.
///
/// `forEach(count, work)` calls `work(begin, end)` on ranges that together
/// cover [0, count) exactly once. With one thread it is a plain call on the
/// whole range. With more, ranges run in parallel, and what the work writes
/// to the error stream (the run's log) is held per index and written after
/// the last range, in index order, so the log is the same for every thread
/// count. Work for different indices must touch disjoint state.
///
/// Passes whose messages must be ordered together (one pass's indices
/// continuing another's, or a pass that does not visit its indices in order)
/// are run between `holdMessages` and `writeHeld`: their messages are held on
/// one thread too, and all of them written in index order at the end.
///
/// An exception thrown by the work is passed on to the caller after the
/// messages held so far are written.
class CellExecutor {
public:
    /// `threads` 0 means every core the machine offers.
    explicit CellExecutor(unsigned threads = 1);
    ~CellExecutor();
    CellExecutor(const CellExecutor&) = delete;
    CellExecutor& operator=(const CellExecutor&) = delete;

    unsigned threads() const { return threadCount; }

    /// The number of cores the machine offers to this process.
    static unsigned availableCores();

    using RangeWork = std::function<void(std::size_t begin, std::size_t end)>;
    void forEach(std::size_t count, const RangeWork& work);

    /// The passes from now on keep their messages, on any number of threads,
    /// until `writeHeld`.
    void holdMessages() { holding = true; }
    /// Writes the messages kept since `holdMessages` in index order (one
    /// index's in the order they were written) and ends the holding.
    void writeHeld();

    /// Inside a range, before writing messages for index `index` (ranges
    /// that hold several indices call it for each): later messages of this
    /// thread are ordered under that index. Has no effect on one thread
    /// unless messages are held (`holdMessages`).
    static void setMessageIndex(std::size_t index);

    /// Inside a range, the slot of the thread running it, below `threads()`;
    /// 0 outside a parallel pass. Lets ranges keep per-thread working data.
    static unsigned threadSlot();

    /// Lowers `first` to `index` unless it holds a lower index already: the
    /// first index in order that any range found.
    static void keepFirst(std::atomic<std::size_t>& first, std::size_t index) {
        std::size_t seen = first.load();
        while (index < seen && !first.compare_exchange_weak(seen, index)) {
        }
    }

private:
    unsigned threadCount;
    struct Parallel;
    std::unique_ptr<Parallel> parallel;
    bool holding = false;
    /// Messages by index, kept while holding.
    std::vector<std::pair<std::size_t, std::string>> held;
};
