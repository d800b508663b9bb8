// Reading files whole and hashing them, as checkpoints and run-info.json do.
#include "driver/RunInfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace {

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t n = 0; n < size; ++n) bytes[n] = static_cast<char>((n * 7 + n / 251) & 0xff);
    return bytes;
}

}  // namespace

TEST(RunInfoTest, FilesAreReadWholeOrNotAtAll) {
    testsupport::ScopedWorkDir dir;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short", "abc"},
        {"many pages, with zero bytes", patterned(100003)},
    };
    for (const auto& c : cases) {
        testsupport::writeFile(c.name, c.bytes);
        std::string read = "left from before";
        ASSERT_TRUE(RunInfo::fileBytes(c.name, read)) << c.name;
        EXPECT_TRUE(read == c.bytes) << c.name << ": " << read.size() << " bytes read";
        EXPECT_EQ(RunInfo::fileHash(c.name), RunInfo::bytesHash(c.bytes)) << c.name;
    }
    // The SHA-1 of "abc" as its standard gives it.
    EXPECT_EQ(RunInfo::fileHash("short"), "a9993e364706816aba3e25717850c26c9cd0d89d");

    std::string read = "left from before";
    errno = 0;
    EXPECT_FALSE(RunInfo::fileBytes("missing", read));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(RunInfo::fileHash("missing"), "");
}

// A file whose size is not known ahead (a pipe) is read to its end however
// long it is.
TEST(RunInfoTest, AStreamOfUnknownLengthIsReadToItsEnd) {
    testsupport::ScopedWorkDir dir;
    // A reader that stopped early must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(::mkfifo("stream", 0600), 0);
    const std::string sent = patterned(70001);
    std::thread writer([&sent] {
        const int fd = ::open("stream", O_WRONLY);
        if (fd < 0) return;
        for (std::size_t done = 0; done < sent.size();) {
            const ssize_t n =
                ::write(fd, sent.data() + done, std::min<std::size_t>(5000, sent.size() - done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    std::string read;
    const bool whole = RunInfo::fileBytes("stream", read);
    writer.join();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(read == sent) << read.size() << " bytes read of " << sent.size();
}
