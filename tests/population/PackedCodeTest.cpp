#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "population/PackedCode.h"

namespace {

PopulationCode codeOf(unsigned ts, unsigned ss, unsigned n, unsigned c, unsigned d, unsigned i,
                      unsigned v, unsigned ch) {
    PopulationCode code;
    code.ts = ts;
    code.ss = ss;
    code.n = n;
    code.c = c;
    code.d = d;
    code.i = i;
    code.v = v;
    code.ch = ch;
    return code;
}

/// Codes at the edges of the packed form and beyond it in each field.
std::vector<PopulationCode> edgeCodes() {
    return {
        PopulationCode{},
        codeOf(127, 127, 255, 255, 255, 255, 255, 255),  // every field at its largest packed value
        codeOf(1, 2, 0b101, 0b11, 0b1, 0b10, 0, 0b11),
        codeOf(128, 0, 0, 0, 0, 0, 0, 0),  // held whole from here on
        codeOf(0, 128, 0, 0, 0, 0, 0, 0),
        codeOf(0, 0, 256, 0, 0, 0, 0, 0),
        codeOf(0, 0, 0, 1u << 31, 0, 0, 0, 0),
        codeOf(0, 0, 0, 0, 1u << 8, 0, 0, 0),
        codeOf(0, 0, 0, 0, 0, 1u << 20, 0, 0),
        codeOf(0, 0, 0, 0, 0, 0, 1u << 9, 0),
        codeOf(0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu),
        codeOf(5, 6, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu),
    };
}

}  // namespace

// Every code comes back whole; two packed codes are equal exactly when their
// codes are, whichever form each is held in.
TEST(PackedCodeTest, CodesComeBackWholeAndCompareAsTheirCodes) {
    const std::vector<PopulationCode> codes = edgeCodes();
    for (std::size_t a = 0; a < codes.size(); ++a) {
        const PackedCode packed(codes[a]);
        EXPECT_EQ(packed.code(), codes[a]) << codes[a];
        for (std::size_t b = 0; b < codes.size(); ++b) {
            const PackedCode other(codes[b]);
            EXPECT_EQ(packed == other, a == b) << codes[a] << " / " << codes[b];
            EXPECT_EQ(packed != other, a != b) << codes[a] << " / " << codes[b];
            EXPECT_EQ(packed.is(codes[b]), a == b) << codes[a] << " / " << codes[b];
        }
    }
    EXPECT_EQ(PackedCode().code(), PopulationCode{});
    EXPECT_EQ(PackedCode(), PackedCode(PopulationCode{}));
}

// Copies are independent of their source; a move leaves the zero code
// behind. (The sanitizer build checks that each block is released once.)
TEST(PackedCodeTest, CopiesAndMovesKeepTheirCodes) {
    for (const PopulationCode& code : edgeCodes()) {
        PackedCode original(code);
        PackedCode copy(original);
        PackedCode assigned;
        assigned = original;
        original = PackedCode(codeOf(0, 0, 0, 0, 0, 0, 1u << 30, 0));
        EXPECT_EQ(copy.code(), code);
        EXPECT_EQ(assigned.code(), code);
        const PackedCode& same = assigned;
        assigned = same;
        EXPECT_EQ(assigned.code(), code);

        PackedCode taken(std::move(copy));
        EXPECT_EQ(taken.code(), code);
        EXPECT_EQ(copy.code(), PopulationCode{});
        PackedCode target(codeOf(0, 0, 1u << 12, 0, 0, 0, 0, 0));
        target = std::move(taken);
        EXPECT_EQ(target.code(), code);
        EXPECT_EQ(taken.code(), PopulationCode{});
        std::vector<PackedCode> list(3, target);
        list.emplace_back(code);
        for (const PackedCode& entry : list) EXPECT_EQ(entry, target);
    }
}
