#include "population/RandomSource.h"

#include <atomic>
#include <ctime>
#include <vector>

namespace {

std::atomic<bool> fixedSeed{false};
std::atomic<std::uint64_t> seedValue{0};

/// SplitMix64: spreads consecutive inputs over the whole range.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

/// The GNU C library's rand() generator of type 3: 31 words of additive
/// feedback (each draw adds the word three places behind the front to the
/// front word), seeded by a Lehmer sequence and 310 discarded draws. A draw
/// is the new front word shifted right by one bit.
class Generator {
public:
    static constexpr int DEGREE = 31;
    static constexpr int SEPARATION = 3;

    Generator() { seed(1); }

    void seed(unsigned value) {
        if (value == 0) value = 1;
        std::int32_t word = static_cast<std::int32_t>(value);
        words[0] = static_cast<std::uint32_t>(word);
        for (int i = 1; i < DEGREE; ++i) {
            long int hi = word / 127773;
            long int lo = word % 127773;
            word = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
            if (word < 0) word += 2147483647;
            words[i] = static_cast<std::uint32_t>(word);
        }
        // The 310 discarded draws: ten rounds of 31 bring both positions back.
        for (int round = 0; round < 10; ++round) discardRound();
        front = SEPARATION;
        rear = 0;
    }

    int next() {
        words[front] += words[rear];
        const int result = static_cast<int>(words[front] >> 1);
        if (++front >= DEGREE) front = 0;
        if (++rear >= DEGREE) rear = 0;
        return result;
    }

    void save(std::array<std::uint32_t, DEGREE>& out, std::int32_t& outFront,
              std::int32_t& outRear) const {
        for (int i = 0; i < DEGREE; ++i) out[i] = words[i];
        outFront = front;
        outRear = rear;
    }
    void restore(const std::array<std::uint32_t, DEGREE>& in, std::int32_t inFront,
                 std::int32_t inRear) {
        for (int i = 0; i < DEGREE; ++i) words[i] = in[i];
        front = (inFront >= 0 && inFront < DEGREE) ? inFront : SEPARATION;
        rear = (inRear >= 0 && inRear < DEGREE) ? inRear : 0;
    }

private:
    /// Kept scalar: each add depends on one three places back, and vector
    /// code stalls on reloading what it just stored.
    __attribute__((optimize("no-tree-vectorize"))) void discardRound() {
        for (int k = 0; k + SEPARATION < DEGREE; ++k) words[k + SEPARATION] += words[k];
        for (int k = DEGREE - SEPARATION; k < DEGREE; ++k) words[k + SEPARATION - DEGREE] += words[k];
    }

    std::uint32_t words[DEGREE];
    int front = SEPARATION;
    int rear = 0;
};

/// What one thread draws from.
struct ThreadStream {
    Generator generator;
    /// Key of the open stream, 0 outside any.
    std::uint64_t key = 0;
    bool open = false;
    /// Reseedings inside the open stream.
    std::uint64_t streamReseedings = 0;
    unsigned chainedDraw = 0;
    /// Bases of chained reseedings not made yet, oldest first.
    std::vector<unsigned> pendingChain;
    /// A seeding not made yet (a stream's opening seed).
    bool seedPending = false;
    unsigned pendingSeed = 0;
    /// The generator and chained offset outside the open stream, restored
    /// when it closes: what the thread draws outside streams does not depend
    /// on the cells it ran.
    Generator outside;
    unsigned outsideChainedDraw = 0;

    /// Makes the seedings put off so far; a seeding followed by a reseeding
    /// before any draw is never made.
    void settle() {
        if (pendingChain.empty()) {
            if (seedPending) generator.seed(pendingSeed);
            seedPending = false;
            return;
        }
        seedPending = false;
        for (unsigned base : pendingChain) {
            generator.seed(base + chainedDraw);
            chainedDraw = static_cast<unsigned>(generator.next());
        }
        pendingChain.clear();
    }
};

thread_local ThreadStream stream;
/// Reseedings outside any stream, on any thread (in practice the main one).
std::atomic<std::uint64_t> reseedings{0};

}  // namespace

namespace {

/// The base of the next reseeding: the calendar time, or with a fixed seed a
/// value from the seed, the stream and its reseedings so far.
unsigned nextBase() {
    unsigned base;
    if (!fixedSeed.load(std::memory_order_relaxed)) {
        base = static_cast<unsigned>(std::time(nullptr));
    } else if (stream.open) {
        base = static_cast<unsigned>(mix(seedValue.load(std::memory_order_relaxed) ^
                                         mix(stream.key + stream.streamReseedings++)));
    } else {
        base = static_cast<unsigned>(mix(seedValue.load(std::memory_order_relaxed) +
                                         reseedings.fetch_add(1, std::memory_order_relaxed)));
    }
    return base;
}

}  // namespace

void RandomSource::reseedFromClock(unsigned offset) {
    const unsigned base = nextBase();
    stream.seedPending = false;
    stream.settle();
    stream.generator.seed(base + offset);
}

void RandomSource::reseedChained() { stream.pendingChain.push_back(nextBase()); }

void RandomSource::seed(unsigned value) {
    stream.seedPending = false;
    stream.settle();
    stream.generator.seed(value);
}

int RandomSource::next() {
    stream.settle();
    return stream.generator.next();
}

void RandomSource::useFixedSeed(std::uint64_t seed) {
    fixedSeed = true;
    seedValue = seed;
    reseedings = 0;
    stream.pendingChain.clear();
    stream.seedPending = false;
    stream.generator.seed(static_cast<unsigned>(mix(seed)));
}

void RandomSource::useClock() {
    fixedSeed = false;
    reseedings = 0;
}

bool RandomSource::hasFixedSeed() { return fixedSeed; }

RandomSource::Stream::Stream(int generation, std::uint64_t cell, unsigned purpose) {
    // Generation, cell and purpose packed apart from each other, then mixed.
    const std::uint64_t key =
        mix(mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(generation)) << 8 | purpose) ^
            cell);
    stream.settle();
    stream.outside = stream.generator;
    stream.outsideChainedDraw = stream.chainedDraw;
    stream.key = key;
    stream.open = true;
    stream.streamReseedings = 0;
    stream.chainedDraw = 0;
    stream.pendingChain.clear();
    stream.seedPending = true;
    stream.pendingSeed = fixedSeed.load(std::memory_order_relaxed)
                             ? static_cast<unsigned>(mix(seedValue.load() ^ key))
                             : static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(key);
}

RandomSource::Stream::~Stream() {
    // Links of the chain nobody drew from leave nothing to see.
    stream.pendingChain.clear();
    stream.seedPending = false;
    stream.open = false;
    stream.key = 0;
    stream.generator = stream.outside;
    stream.chainedDraw = stream.outsideChainedDraw;
}

RandomSource::State RandomSource::saveState() {
    State state;
    stream.settle();
    stream.generator.save(state.words, state.front, state.rear);
    state.fixedSeed = fixedSeed.load();
    state.seed = seedValue.load();
    state.reseedings = reseedings.load();
    state.chainedDraw = stream.chainedDraw;
    return state;
}

void RandomSource::restoreState(const State& state) {
    stream.pendingChain.clear();
    stream.seedPending = false;
    stream.generator.restore(state.words, state.front, state.rear);
    fixedSeed = state.fixedSeed;
    seedValue = state.seed;
    reseedings = state.reseedings;
    stream.chainedDraw = state.chainedDraw;
}
