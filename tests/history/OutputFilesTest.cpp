#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "history/OutputFiles.h"

using testsupport::readFile;

// Written at once and through the writer thread, the same calls leave the
// same files and counts: texts keep their call order per file (a truncation
// queued after appends wins), a failure names the first file that could not
// be written, and a text read back sees every write queued before it.
TEST(OutputFiles, TheWriterThreadKeepsOrderCountsAndFailures) {
    for (bool background : {false, true}) {
        testsupport::ScopedWorkDir dir;
        OutputFiles files;
        if (background) files.writeInBackground();
        const std::string big(300000, 'x');  // more than one hand-over batch
        files.write("a.txt", "1\n", false);
        files.write("a.txt", "2\n", true);
        files.write("b.txt", big, true);
        files.write("a.txt", "", true);  // appending nothing writes nothing
        files.write("missing/c.txt", "lost", false);
        files.write("a.txt", "3\n", true);
        std::string text;
        ASSERT_TRUE(files.readBack("a.txt", text));
        EXPECT_EQ(text, "1\n2\n3\n") << background;
        files.write("b.txt", "new\n", false);
        ASSERT_TRUE(files.createFolder("missing"));
        files.write("missing/c.txt", "found", false);
        files.flush();

        EXPECT_EQ(readFile("b.txt"), "new\n") << background;
        EXPECT_EQ(readFile("missing/c.txt"), "found") << background;
        // a: 2 + 2 + 2 bytes, b: 300000 + 4, c: 5; the lost text is no file.
        EXPECT_EQ(files.bytesWritten(), 6u + 300004u + 5u) << background;
        EXPECT_EQ(files.filesWritten(), 6u) << background;
        EXPECT_TRUE(files.failed()) << background;
        EXPECT_EQ(files.failureCount(), 1u) << background;
        EXPECT_EQ(files.firstFailure(), "missing/c.txt") << background;
    }
}

// A text that does not fit on its device is cut back after its last whole
// line, and the reason is the system's.
TEST(OutputFiles, AFullDeviceKeepsWholeLinesOnly) {
    testsupport::ScopedWorkDir dir;
    const std::filesystem::path disk = dir.path() / "disk";
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::string text;
    for (int n = 0; text.size() < 20000; ++n) text += "row " + std::to_string(n) + "\t1.5\t2.5\n";
    const std::string path = (disk / "t.txt").string();
    std::string reason;
    EXPECT_TRUE(OutputFiles::writeRows(path, "header\n", false, &reason)) << reason;
    EXPECT_FALSE(OutputFiles::writeRows(path, text, true, &reason));
    EXPECT_EQ(reason, std::strerror(ENOSPC));
    const std::string kept = testsupport::readFile(path);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), '\n');
    EXPECT_LT(kept.size(), text.size());
    EXPECT_EQ(kept, ("header\n" + text).substr(0, kept.size()));
    ::umount2(disk.c_str(), MNT_DETACH);
}
