// Reading a script file: only a regular file of bounded size, read once, and
// its lines under every line-end convention.
#include "driver/ScriptFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

using testsupport::ScopedWorkDir;
using testsupport::writeFile;

TEST(ScriptFileTest, LinesEndAtLineFeedsCarriageReturnsOrBoth) {
    struct Row {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"declare\nabc\n", {"declare", "abc"}},
        {"declare\r\nabc\r\n", {"declare", "abc"}},
        {"declare\rabc\r", {"declare", "abc"}},
        {"declare\r\rabc", {"declare", "abc"}},  // an empty line between
        {"one\n\nab\r\nlast", {"one", "last"}},  // lines of two characters are dropped
        {"", {}},
        {"a\tb = 1", {"a\tb = 1"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScriptFile::splitLines(row.bytes), row.lines) << row.bytes;
}

TEST(ScriptFileTest, ReadsARegularFileWhole) {
    ScopedWorkDir dir;
    std::string bytes = "declare\n";
    bytes += std::string(100000, 'x') + "\n";
    bytes += '\0';
    writeFile("s.txt", bytes);
    ScriptFile file;
    ASSERT_TRUE(file.read("s.txt")) << file.error();
    EXPECT_EQ(file.bytes(), bytes);
    EXPECT_FALSE(file.read("absent.txt"));
    EXPECT_EQ(file.error(), "No such file or directory");
    EXPECT_EQ(file.bytes(), "");
}

TEST(ScriptFileTest, AFileOfExactlyTheBoundIsRead) {
    ScopedWorkDir dir;
    writeFile("s.txt", "");
    std::filesystem::resize_file("s.txt", ScriptFile::MAX_BYTES);
    ScriptFile file;
    ASSERT_TRUE(file.read("s.txt")) << file.error();
    EXPECT_EQ(file.bytes().size(), ScriptFile::MAX_BYTES);
}
