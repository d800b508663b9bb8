#include "environment/CellExecutor.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "environment/RunSignals.h"

namespace {

/// Messages one thread wrote during a parallel pass, by index.
using HeldMessages = std::vector<std::pair<std::size_t, std::string>>;

thread_local HeldMessages* heldMessages = nullptr;
thread_local std::size_t messageIndex = 0;
/// Slot of the thread running the current range (see threadSlot).
thread_local unsigned rangeSlot = 0;
/// Slot of a plain thread (see onPlainThreads).
thread_local unsigned plainSlot = 0;
/// Whether this thread blocked the run's signals already.
thread_local bool runSignalsBlocked = false;

/// Stands in for the error stream's buffer during a parallel pass: a thread
/// with a message list appends to it, any other writes through (serialised).
class RoutingBuffer : public std::streambuf {
public:
    explicit RoutingBuffer(std::streambuf* target) : target(target) {}

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (heldMessages != nullptr) {
            hold().append(text, static_cast<std::size_t>(count));
            return count;
        }
        std::lock_guard<std::mutex> lock(mutex);
        return target->sputn(text, count);
    }
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) return 0;
        char c = traits_type::to_char_type(character);
        return xsputn(&c, 1) == 1 ? character : traits_type::eof();
    }
    int sync() override {
        if (heldMessages != nullptr) return 0;
        std::lock_guard<std::mutex> lock(mutex);
        return target->pubsync();
    }

private:
    std::string& hold() {
        HeldMessages& list = *heldMessages;
        if (list.empty() || list.back().first != messageIndex)
            list.emplace_back(messageIndex, std::string());
        return list.back().second;
    }

    std::streambuf* target;
    std::mutex mutex;
};

#if defined(__SANITIZE_THREAD__)
/// ThreadSanitizer does not see the synchronisation inside the (uninstrumented)
/// oneTBB library and reports its task hand-overs as races. Under it, the
/// ranges run on plain threads that take chunks of the cells in turn, so that
/// what it checks is the cells' work.
constexpr bool PLAIN_THREADS = true;
#else
constexpr bool PLAIN_THREADS = false;
#endif

}  // namespace

struct CellExecutor::Parallel {
    explicit Parallel(unsigned threads)
        : workers(oneapi::tbb::global_control::max_allowed_parallelism,
                  std::max(threads, availableCores())),
          arena(static_cast<int>(threads)),
          messages(threads) {
        // Workers started now inherit the blocked signals from this thread;
        // any started later block them at their first range (see forEach).
        if (PLAIN_THREADS) return;
        const runsignals::ScopedBlock blocked;
        arena.initialize();
        arena.execute([] { oneapi::tbb::parallel_for(0, 1024, [](int) {}); });
    }
    /// More threads than the machine has cores are run when asked for: the
    /// library's own limit would leave the arena short of workers (and say so
    /// on the error stream).
    oneapi::tbb::global_control workers;
    oneapi::tbb::task_arena arena;
    /// Per thread slot of the arena (or plain thread).
    std::vector<HeldMessages> messages;
};

namespace {

/// Runs `range(begin, end)` over chunks of [0, count) on `threads` plain
/// threads (the caller's among them); the first exception is passed on.
template <typename Range>
void onPlainThreads(unsigned threads, std::size_t count, Range&& range) {
    // One cell at a time, so that even a lattice of a few cells is shared
    // between the threads.
    constexpr std::size_t CHUNK = 1;
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto worker = [&](unsigned slot) {
        plainSlot = slot;
        for (;;) {
            const std::size_t begin = next.fetch_add(CHUNK);
            if (begin >= count) return;
            try {
                range(begin, std::min(count, begin + CHUNK));
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure) failure = std::current_exception();
                next.store(count);
                return;
            }
        }
    };
    std::vector<std::thread> helpers;
    {
        const runsignals::ScopedBlock blocked;  // inherited by the helpers
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(worker, t);
    }
    worker(0);
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

unsigned CellExecutor::availableCores() {
    const int cores = oneapi::tbb::info::default_concurrency();
    return cores > 0 ? static_cast<unsigned>(cores) : 1u;
}

CellExecutor::CellExecutor(unsigned threads)
    : threadCount(threads == 0 ? availableCores() : threads) {
    if (threadCount > 1) parallel = std::make_unique<Parallel>(threadCount);
}

CellExecutor::~CellExecutor() {
    // Messages still held are not lost.
    try {
        writeHeld();
    } catch (...) {
    }
}

void CellExecutor::setMessageIndex(std::size_t index) { messageIndex = index; }

unsigned CellExecutor::threadSlot() { return rangeSlot; }

void CellExecutor::forEach(std::size_t count, const RangeWork& work) {
    if (count == 0) return;
    if (parallel == nullptr && !holding) {
        work(0, count);
        return;
    }
    std::streambuf* errors = std::cerr.rdbuf();
    RoutingBuffer routing(errors);
    std::cerr.rdbuf(&routing);
    std::exception_ptr failure;
    if (parallel == nullptr) {
        // One thread that holds its messages, as the threads of a parallel
        // pass do.
        HeldMessages* previous = heldMessages;
        heldMessages = &held;
        messageIndex = 0;
        try {
            work(0, count);
        } catch (...) {
            failure = std::current_exception();
        }
        heldMessages = previous;
    } else {
        const std::thread::id caller = std::this_thread::get_id();
        auto runRange = [&](std::size_t begin, std::size_t end) {
            if (!runSignalsBlocked && std::this_thread::get_id() != caller) {
                runsignals::blockInThisThread();
                runSignalsBlocked = true;
            }
            HeldMessages* previous = heldMessages;
            const int slot = PLAIN_THREADS ? static_cast<int>(plainSlot)
                                           : oneapi::tbb::this_task_arena::current_thread_index();
            heldMessages = &parallel->messages[static_cast<std::size_t>(slot)];
            messageIndex = begin;
            rangeSlot = static_cast<unsigned>(slot);
            try {
                work(begin, end);
            } catch (...) {
                heldMessages = previous;
                rangeSlot = 0;
                throw;
            }
            heldMessages = previous;
            rangeSlot = 0;
        };
        try {
            if (PLAIN_THREADS) {
                onPlainThreads(threadCount, count, runRange);
            } else {
                parallel->arena.execute([&] {
                    oneapi::tbb::parallel_for(
                        oneapi::tbb::blocked_range<std::size_t>(0, count),
                        [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                            runRange(range.begin(), range.end());
                        });
                });
            }
        } catch (...) {
            failure = std::current_exception();
        }
        for (HeldMessages& list : parallel->messages) {
            for (auto& entry : list) held.push_back(std::move(entry));
            list.clear();
        }
    }
    std::cerr.rdbuf(errors);
    if (!holding || failure) writeHeld();
    if (failure) std::rethrow_exception(failure);
}

void CellExecutor::writeHeld() {
    holding = false;
    if (held.empty()) return;
    // One index's messages stay in the order they were written.
    std::stable_sort(held.begin(), held.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : held) std::cerr << entry.second;
    std::cerr.flush();
    held.clear();
}
