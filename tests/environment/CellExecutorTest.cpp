// The executor of per-cell work: every index once, the log in index order on
// any number of threads (also across passes held together), failures passed
// on after the messages held so far.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "environment/CellExecutor.h"

namespace {

/// What `forEach` over `count` indices writes to the error stream when every
/// index writes two lines of its own.
std::string messagesOf(unsigned threads, std::size_t count, std::vector<int>& visits) {
    CellExecutor executor(threads);
    visits.assign(count, 0);
    testsupport::CaptureStream err(std::cerr);
    executor.forEach(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            CellExecutor::setMessageIndex(i);
            ++visits[i];
            std::cerr << "cell " << i << "\n";
            std::cerr << "  again " << i << std::endl;
        }
    });
    return err.text();
}

}  // namespace

TEST(CellExecutorTest, EveryIndexRunsOnceAndTheLogIsInIndexOrderOnAnyNumberOfThreads) {
    const std::size_t count = 5000;
    std::vector<int> visits;
    const std::string single = messagesOf(1, count, visits);
    ASSERT_EQ(visits, std::vector<int>(count, 1));
    std::ostringstream expected;
    for (std::size_t i = 0; i < count; ++i) expected << "cell " << i << "\n  again " << i << "\n";
    ASSERT_EQ(single, expected.str());
    for (unsigned threads : {2u, 3u, 8u}) {
        EXPECT_EQ(messagesOf(threads, count, visits), single) << threads << " threads";
        EXPECT_EQ(visits, std::vector<int>(count, 1)) << threads << " threads";
    }
}

TEST(CellExecutorTest, AFailureIsPassedOnAndTheErrorStreamRestored) {
    for (unsigned threads : {1u, 2u, 4u}) {
        CellExecutor executor(threads);
        std::streambuf* before = std::cerr.rdbuf();
        std::atomic<int> ran{0};
        EXPECT_THROW(executor.forEach(1000,
                                      [&](std::size_t begin, std::size_t end) {
                                          for (std::size_t i = begin; i < end; ++i) {
                                              ++ran;
                                              if (i == 321) throw std::runtime_error("cell 321");
                                          }
                                      }),
                     std::runtime_error)
            << threads << " threads";
        EXPECT_GT(ran.load(), 0);
        EXPECT_EQ(std::cerr.rdbuf(), before) << threads << " threads";
        // The executor is still usable.
        std::vector<int> visits;
        EXPECT_FALSE(messagesOf(threads, 10, visits).empty());
    }
}

TEST(CellExecutorTest, PassesHeldTogetherWriteOneLogInIndexOrderOnAnyNumberOfThreads) {
    // Two passes over 40 cells share the indices: 0-39 for the first kind of
    // message, 40 + cell for the second. The first pass writes both kinds,
    // the second only the second kind, for the odd cells.
    const std::size_t cells = 40;
    auto logOf = [&](unsigned threads) {
        CellExecutor executor(threads);
        testsupport::CaptureStream err(std::cerr);
        executor.holdMessages();
        executor.forEach(cells, [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                CellExecutor::setMessageIndex(c);
                std::cerr << "exchange " << c << "\n";
                if (c % 2 == 1) continue;
                CellExecutor::setMessageIndex(cells + c);
                std::cerr << "apply " << c << std::endl;
            }
        });
        executor.forEach(cells, [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                if (c % 2 == 0) continue;
                CellExecutor::setMessageIndex(cells + c);
                std::cerr << "apply " << c << "\n";
            }
        });
        const std::string beforeWriting = err.text();
        executor.writeHeld();
        EXPECT_EQ(beforeWriting, "") << threads << " threads";
        // The holding has ended: a pass writes at its end again.
        executor.forEach(1, [](std::size_t, std::size_t) { std::cerr << "after\n"; });
        return err.text();
    };
    std::ostringstream expected;
    for (std::size_t c = 0; c < cells; ++c) expected << "exchange " << c << "\n";
    for (std::size_t c = 0; c < cells; ++c) expected << "apply " << c << "\n";
    expected << "after\n";
    for (unsigned threads : {1u, 2u, 3u}) EXPECT_EQ(logOf(threads), expected.str()) << threads;
}

TEST(CellExecutorTest, AFailureWhileHoldingWritesWhatWasHeld) {
    for (unsigned threads : {1u, 2u}) {
        CellExecutor executor(threads);
        testsupport::CaptureStream err(std::cerr);
        executor.holdMessages();
        executor.forEach(1, [](std::size_t, std::size_t) {
            CellExecutor::setMessageIndex(7);
            std::cerr << "held\n";
        });
        EXPECT_THROW(executor.forEach(1,
                                      [](std::size_t, std::size_t) {
                                          CellExecutor::setMessageIndex(3);
                                          std::cerr << "failing\n";
                                          throw std::runtime_error("cell 3");
                                      }),
                     std::runtime_error);
        EXPECT_EQ(err.text(), "failing\nheld\n") << threads << " threads";
    }
}

TEST(CellExecutorTest, ZeroThreadsMeansEveryCore) {
    EXPECT_EQ(CellExecutor(0).threads(), CellExecutor::availableCores());
    EXPECT_GE(CellExecutor::availableCores(), 1u);
}
