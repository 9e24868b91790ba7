#include "svgpolish/fonts/charstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace svgpolish::fonts {
namespace {

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

size_t countByte(const Bytes& bytes, uint8_t b) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), b));
}

TEST(Charstring, WorkedExamples) {
    const Charstring empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.toBytes(), (Bytes{0x0E}));

    Charstring square("M 0 0 L 1.2 0 L 1.2 -1.2 Z");
    EXPECT_EQ(square.outlineBytes(), (Bytes{0x8B, 0x8B, 0x15, 0xEF, 0x8B, 0x8B, 0xEF, 0x05, 0x0E}));
    EXPECT_EQ(square.toBytes(), (Bytes{0xEF, 0x8B, 0x8B, 0x15, 0xEF, 0x8B, 0x8B, 0xEF, 0x05, 0x0E}));
    EXPECT_EQ((std::array<int16_t, 4>{square.xMin(), square.yMin(), square.xMax(), square.yMax()}),
              (std::array<int16_t, 4>{0, 0, 100, 100}));

    // A lone move stays and draws nothing.
    Charstring dot("M 1 1");
    EXPECT_FALSE(dot.empty());
    EXPECT_EQ(dot.outlineBytes(), (Bytes{0xDE, 0x39, 0x15, 0x0E}));
    EXPECT_EQ(dot.toBytes(), (Bytes{0xDE, 0xDE, 0x39, 0x15, 0x0E}));
    EXPECT_EQ((std::array<int16_t, 4>{dot.xMin(), dot.yMin(), dot.xMax(), dot.yMax()}),
              (std::array<int16_t, 4>{83, -82, 83, -82}));

    // A nominal width above xMax gives a negative width operand (100 - 150 = -50 -> 0x59).
    square.setNominalWidth(150);
    EXPECT_EQ(square.toBytes().front(), 0x59);
}

TEST(Charstring, OperatorRuns) {
    // Trailing moves are dropped.
    EXPECT_EQ(Charstring("M 0 0 L 1 0 M 5 5 M 6 6").outlineBytes(), Charstring("M 0 0 L 1 0").outlineBytes());

    // The argument stack holds 48 numbers: 24 points per rlineto, 8 curves per rrcurveto.
    const Charstring lines("M 0 0 " + repeat("L 1 1 ", 25));
    EXPECT_EQ(countByte(lines.outlineBytes(), 0x05), 2u);
    const Charstring curves("M 0 0 " + repeat("C 0.1 0.1 0.2 0.2 0.3 0.3 ", 9));
    EXPECT_EQ(countByte(curves.outlineBytes(), 0x08), 2u);
    // A close ends a run.
    EXPECT_EQ(countByte(Charstring("M 0 0 L 1 1 Z L 2 2").outlineBytes(), 0x05), 2u);
    // Several groups under one letter still respect the stack limit.
    const Charstring packed("M 0 0 L" + repeat(" 1 1", 30));
    EXPECT_EQ(countByte(packed.outlineBytes(), 0x05), 2u);
}

TEST(Charstring, BoxCountsControlPoints) {
    const Charstring curve("M 0 0 C 0 -6 1.2 -6 1.2 0");
    EXPECT_EQ(curve.yMax(), 500);  // the control points, not the curve's top
    EXPECT_EQ(curve.xMax(), 100);
}

TEST(Charstring, OddPathDataDrawsOnlyWhatIsComplete) {
    struct Case {
        const char* path;
        bool empty;
        Bytes outline;
    };
    const std::vector<Case> cases = {
        {"Z", true, {0x0E}},
        {"   ", true, {0x0E}},
        {"M 1", true, {0x0E}},                                 // a move without its y
        {"L 1 1 Z", true, {0x0E}},                             // nothing to start from
        {"M 0 0 L 1.2", false, {0x8B, 0x8B, 0x15, 0x0E}},      // a line without its y
        {"M 0 0 C 1 1 2 2", false, {0x8B, 0x8B, 0x15, 0x0E}},  // a curve without its end
        {"M 0 0 L 1.2 0 1.2", false, {0x8B, 0x8B, 0x15, 0xEF, 0x8B, 0x05, 0x0E}},
        {"M 0 0 L x 0", false, {0x8B, 0x8B, 0x15, 0x8B, 0x8B, 0x05, 0x0E}},  // no number reads as 0
    };
    for (const Case& c : cases) {
        const Charstring cs(c.path);
        EXPECT_EQ(cs.empty(), c.empty) << c.path;
        EXPECT_EQ(cs.outlineBytes(), c.outline) << c.path;
    }
}

TEST(Charstring, CompactPathDataReadsAsThePathGrammarDoes) {
    // Letters, signs, second points, commas and blanks all end a number.
    const std::vector<std::pair<const char*, const char*>> same = {
        {"M 0 0 L 1.2 0 L 1.2 -1.2 Z", "M0 0L1.2 0L1.2-1.2Z"},
        {"M 0 0 L 1.2 0 L 1.2 -1.2 Z", "M0,0L1.2,0,1.2,-1.2Z"},
        {"M 0 0 L 1.2 0 L 1.2 -1.2 Z", "M0\t0\nL1.2 0L+1.2-1.2Z"},
        {"M 0.5 0.5 L 0.5 -0.5 Z", "M.5.5L.5-.5Z"},
        {"M 0 0 C 0.1 0.1 0.2 0.2 0.3 0.3", "M0 0C.1.1.2.2.3.3"},
        {"M 0 0 L 12 0", "M0 0L1.2e1 0"},
        {"1 2 M 0 0 L 1 1", "1 2M0 0L1 1"},
    };
    for (const auto& [spaced, compact] : same) {
        const Charstring a(spaced), b(compact);
        EXPECT_FALSE(b.empty()) << compact;
        EXPECT_EQ(a.outlineBytes(), b.outlineBytes()) << compact;
    }
}

}  // namespace
}  // namespace svgpolish::fonts
