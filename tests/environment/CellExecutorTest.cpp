// The executor of per-cell work: every index once, the log in index order on
// any number of threads, failures passed on after the messages held so far.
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

TEST(CellExecutorTest, ZeroThreadsMeansEveryCore) {
    EXPECT_EQ(CellExecutor(0).threads(), CellExecutor::availableCores());
    EXPECT_GE(CellExecutor::availableCores(), 1u);
}
