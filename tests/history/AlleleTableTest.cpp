#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "history/AlleleTable.h"
#include "history/OutputFiles.h"

using testsupport::readFile;

// Columns are matched at their exact values, not at the six digits of the
// header: 12345.67 is written "12345.7", yet the same allele found again at
// a later swap stays in its column instead of opening a new one each time.
TEST(AlleleTable, ColumnsMatchWithinAThousandthAtTheirExactValues) {
    testsupport::ScopedWorkDir dir;
    OutputFiles files;
    std::vector<float> columns = {12345.67f, 0.5f};
    AlleleTable::create("t.txt", columns, files);
    ASSERT_EQ(readFile("t.txt"), "Al.values:\t12345.7\t0.5\n");

    // Generation 7: 30 of 40 organisms carry 12345.67, 10 carry 0.5005 (within
    // 0.001 of 0.5). Generation 8: the population is extinct.
    const std::vector<float> values = {12345.67f, 0.5005f};
    const std::vector<double> amounts = {30.0, 10.0};
    std::vector<AlleleTable::Row> rows = {{values, amounts, 40.0}, {values, amounts, 0.0}};
    AlleleTable::extend("t.txt", columns, rows, files);
    AlleleTable::append("t.txt", columns, rows, 7, files);
    EXPECT_EQ(columns.size(), 2u);
    EXPECT_EQ(readFile("t.txt"), "Al.values:\t12345.7\t0.5\n7\t0.75\t0.25\n8\t0\t0\n");
    EXPECT_FALSE(files.failed());
}

// New values open columns in order of appearance; values closer than 0.001
// to each other open one. Earlier rows get "\t0" per new column, and a
// column without a matching pair gets "0". Shares have four digits: 1/3 is
// 0.3333.
TEST(AlleleTable, NewValuesExtendTheHeaderAndEveryEarlierRow) {
    testsupport::ScopedWorkDir dir;
    OutputFiles files;
    std::vector<float> columns = {1.0f};
    AlleleTable::create("t.txt", columns, files);
    const std::vector<float> first = {1.0f};
    const std::vector<double> all = {3.0};
    AlleleTable::append("t.txt", columns, {{first, all, 3.0}}, 1, files);

    const std::vector<float> second = {3.0f, 2.0f, 2.0004f};
    const std::vector<double> amounts = {1.0, 1.0, 1.0};
    std::vector<AlleleTable::Row> rows = {{second, amounts, 3.0}};
    AlleleTable::extend("t.txt", columns, rows, files);
    AlleleTable::append("t.txt", columns, rows, 2, files);
    EXPECT_EQ(columns, (std::vector<float>{1.0f, 3.0f, 2.0f}));
    EXPECT_EQ(readFile("t.txt"), "Al.values:\t1\t3\t2\n1\t1\t0\t0\n2\t0\t0.3333\t0.3333\n");
}
