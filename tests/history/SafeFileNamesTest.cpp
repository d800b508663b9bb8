/*
 * Tests how series names become file names: sanitize maps each unsafe character or dot run to
 * underscores, claim hands out names that differ within one Scope and writes a warning to standard
 * error, and distinct numbers repeats in a whole list.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "history/SafeFileNames.h"

// Each character of a dot run becomes an underscore, so "..\\evil" gives three of them, while one
// dot between letters stays; a leading dot is replaced, and the empty name becomes "_".
TEST(SafeFileNames, UnsafeCharactersAndDotRunsBecomeUnderscores) {
    struct Row {
        const char* name;
        const char* safe;
    };
    const std::vector<Row> rows = {
        {"glucose", "glucose"},
        {"a.b", "a.b"},
        {"a/b", "a_b"},
        {"..\\evil", "___evil"},
        {"../../etc/passwd", "______etc_passwd"},
        {"x..y", "x__y"},
        {".hidden", "_hidden"},
        {"", "_"},
        {"C:name", "C_name"},
        {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"tab\there", "tab_here"},
        {"P 2 (PHAGE)", "P 2 (PHAGE)"},
    };
    for (const Row& row : rows) EXPECT_EQ(SafeFileNames::sanitize(row.name), row.safe) << row.name;
}

// Claims are compared ignoring case, so "glu" after "Glu" takes the suffix "_2"; "a_b" collides
// with the sanitized "a/b", giving "a_b_2" and then "a_b_3".
TEST(SafeFileNames, ClaimKeepsSeriesApartAndReportsOnce) {
    SafeFileNames names;
    testsupport::CaptureStream err(std::cerr);
    SafeFileNames::Scope scope;
    EXPECT_EQ(names.claim(scope, "Glu"), "Glu");
    // Case-insensitive file systems would put these into one file.
    EXPECT_EQ(names.claim(scope, "glu"), "glu_2");
    EXPECT_EQ(names.claim(scope, "a/b"), "a_b");
    EXPECT_EQ(names.claim(scope, "a_b"), "a_b_2");
    EXPECT_EQ(names.claim(scope, "a_b"), "a_b_3");
    // Another scope is independent; the same unsafe name is reported only once.
    SafeFileNames::Scope other;
    // Only the unsafe-name warning could repeat here, and the captured text shows it once; the new
    // scope starts with no claimed names.
    EXPECT_EQ(names.claim(other, "a/b"), "a_b");
    EXPECT_EQ(err.text(),
              "Warning! Two series would share the file name \"glu\"; the later one is written "
              "to \"glu_2\"\n"
              "Warning! The name \"a/b\" holds characters that are unsafe in a file name; its "
              "files use \"a_b\"\n"
              "Warning! Two series would share the file name \"a_b\"; the later one is written "
              "to \"a_b_2\"\n"
              "Warning! Two series would share the file name \"a_b\"; the later one is written "
              "to \"a_b_3\"\n");
}

TEST(SafeFileNames, DistinctListsNumberRepeatsInOrder) {
    SafeFileNames names;
    // Standard error is captured so that any warning stays out of the test's own output.
    testsupport::CaptureStream err(std::cerr);
    EXPECT_EQ(names.distinct({"N0", "S0", "N0", "IM1"}),
              (std::vector<std::string>{"N0", "S0", "N0_2", "IM1"}));
}
