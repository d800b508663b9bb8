#include <gtest/gtest.h>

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
