#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "driver/RunLock.h"

namespace fs = std::filesystem;

// A held folder refuses a second lock with the holder's own words; the lock
// file goes away with the lock.
TEST(RunLockTest, AHeldFolderNamesItsHolder) {
    testsupport::ScopedWorkDir dir;
    std::string holder;
    {
        RunLock first;
        ASSERT_TRUE(first.acquire(".", "2026-01-02T03:04:05Z", "microevo a.txt", holder)) << holder;
        RunLock second;
        EXPECT_FALSE(second.acquire(".", "2026-01-02T03:04:06Z", "microevo b.txt", holder));
        EXPECT_EQ(holder, "this folder is in use by another run (pid " +
                              std::to_string(::getpid()) +
                              ", started 2026-01-02T03:04:05Z, command: microevo a.txt)");
        EXPECT_TRUE(fs::exists(RunLock::FILE_NAME));
    }
    EXPECT_FALSE(fs::exists(RunLock::FILE_NAME));
}

// A lock file left by a run that was killed holds no lock: the next run
// takes it and writes its own details.
TEST(RunLockTest, ALeftOverLockFileDoesNotBlock) {
    testsupport::ScopedWorkDir dir;
    testsupport::writeFile(RunLock::FILE_NAME, "pid 1, started long ago, command: gone\n");
    RunLock lock;
    std::string holder;
    ASSERT_TRUE(lock.acquire(".", "2026-01-02T03:04:05Z", "microevo c.txt", holder)) << holder;
    EXPECT_EQ(testsupport::readFile(RunLock::FILE_NAME),
              "pid " + std::to_string(::getpid()) +
                  ", started 2026-01-02T03:04:05Z, command: microevo c.txt\n");
}

// A folder where the lock file cannot be made is refused with the reason.
TEST(RunLockTest, AFolderThatCannotHoldTheLockFileIsRefused) {
    testsupport::ScopedWorkDir dir;
    RunLock lock;
    std::string refusal;
    EXPECT_FALSE(lock.acquire("missing", "2026-01-02T03:04:05Z", "microevo d.txt", refusal));
    EXPECT_EQ(refusal,
              "the lock file missing/.microevo.lock cannot be opened: No such file or "
              "directory");
}
