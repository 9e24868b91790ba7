/*
 * Runs compactPathText over two tables of path strings, one of sound data and one of data with an
 * error. Each row goes through the same test body, which compares the output and, for a faulty
 * row, the kind and byte offset of the first error. Faulty rows are then compacted a second time
 * from the kept part of the source alone, which ties keptLength to the output. A new rule of the
 * grammar or the writer needs only a new row.
 */
#include "path_data.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace svgpolish {
namespace {

using Kind = PathDataError::Kind;

// Sound rows fill in the first two fields and leave the error unset; faulty rows give all four.
struct PathCase {
    const char* in;
    const char* out;
    std::optional<Kind> error = std::nullopt;
    // Counted in bytes of in, and compared only when error is set. For a missing argument it is
    // the place of the command letter: 8, the L, in "M 10 10 L 20 20 30". For a malformed number
    // it is where the number starts.
    size_t errorOffset = 0;
};

// GoogleTest finds this overload through the argument's namespace and shows the path text in its
// messages instead of the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class SvgPathCompaction : public ::testing::TestWithParam<PathCase> {};

TEST_P(SvgPathCompaction, Rewrites) {
    const PathCase& c = GetParam();
    const CompactedPath compacted = compactPathText(c.in);
    EXPECT_EQ(compacted.data, c.out) << c.in;
    // An ASSERT, not an EXPECT: the lines below dereference the error, which must not happen when
    // only one side has one.
    ASSERT_EQ(compacted.reading.error.has_value(), c.error.has_value()) << c.in;
    if (!c.error) return;
    EXPECT_EQ(compacted.reading.error->kind, *c.error) << c.in;
    EXPECT_EQ(compacted.reading.error->offset, c.errorOffset) << c.in;
    // The kept source bytes compact to the kept output on their own.
    const CompactedPath kept = compactPathText(std::string_view(c.in).substr(0, compacted.reading.keptLength));
    // An error in this second run would mean that keptLength reaches into the faulty part; a
    // different output would mean that it stops short or goes too far.
    EXPECT_EQ(kept.data, c.out) << c.in;
    EXPECT_FALSE(kept.reading.error) << c.in;
}

// Some rows traced: in "M1+2" the plus sign is dropped, so a blank must take its place, or the
// numbers would read as 12. "1.5.5" needs none, since a second point starts a new number. "-0.001"
// is cut to "-0.00" and keeps its sign. In the arc, "1020" is flag 1, flag 0 and the number 20, so
// no blank may be put in or taken out there.
INSTANTIATE_TEST_SUITE_P(
    Sound, SvgPathCompaction,
    ::testing::Values(PathCase{"M 1.999 -0.5 L 2 3", "M1.99 -0.5L2 3"},
                      PathCase{"M 72.5 310.191406 L 100 -20.5 Z", "M72.5 310.19L100 -20.5Z"},
                      PathCase{"M 0.500000 0", "M0.50 0"},
                      // Separators of the path grammar keep numbers apart.
                      PathCase{"M 1,2", "M1 2"}, PathCase{"M1,2L3\t4\n5\r\n6", "M1 2L3 4 5 6"},
                      PathCase{"M1+2", "M1 2"}, PathCase{"M1e+05 2", "M1e05 2"}, PathCase{"M1e-5,-2", "M1e-5 -2"},
                      PathCase{"M1-2", "M1-2"}, PathCase{"M1.5.5", "M1.5.5"}, PathCase{"M 1 .5", "M1 .5"},
                      PathCase{"M-0.001 0", "M-0.00 0"},
                      // Arc flags are single digits and may touch the next number.
                      PathCase{"M 10 10 A 5 5 0 1020 20", "M10 10A5 5 0 1020 20"},
                      PathCase{"M 10 10 a5,5,0,0,1,20,20 5 5 0 01.5 3", "M10 10a5 5 0 0 1 20 20 5 5 0 01.5 3"},
                      // Blanks alone and a trailing comma draw what the numbers draw.
                      PathCase{"M 10 10 L 20 20,", "M10 10L20 20"}, PathCase{" \n ", ""}, PathCase{"", ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return "case" + std::to_string(info.index); });

// Renderers draw up to the last complete segment before the first error.
INSTANTIATE_TEST_SUITE_P(
    Errors, SvgPathCompaction,
    ::testing::Values(
        PathCase{"M 30 40 L 110 160 L 150#80", "M30 40L110 160", Kind::unknownCharacter, 23},
        PathCase{"M1#2", "", Kind::unknownCharacter, 2}, PathCase{"M 1 \xc3\xa9 2", "", Kind::unknownCharacter, 4},
        PathCase{"M 10 10 L 20 20 - 5", "M10 10L20 20", Kind::unknownCharacter, 16},
        PathCase{"M 10 10 L 20 20 x 5", "M10 10L20 20", Kind::unknownCommand, 16},
        PathCase{"M 10 10 L 20 2e1e", "M10 10L20 2e1", Kind::unknownCommand, 16},
        PathCase{"M 1 ,, 2", "", Kind::misplacedComma, 5}, PathCase{"M,10 10", "", Kind::misplacedComma, 1},
        PathCase{"M 10 10, L 20 20", "M10 10", Kind::misplacedComma, 7},
        PathCase{"M 10 10 Z 5 5", "M10 10Z", Kind::strayNumber, 10}, PathCase{"5 5 M 10 10", "", Kind::strayNumber, 0},
        PathCase{"M 10 10 L 20 2e", "M10 10", Kind::malformedNumber, 13},
        PathCase{"M 10 10 L 20 20.E+", "M10 10", Kind::malformedNumber, 13},
        PathCase{"M 10 10 A 5 5 0 2 0 20 20", "M10 10", Kind::badArcFlag, 16},
        PathCase{"M 10 10 A 5 5 0 1.0 20 20", "M10 10", Kind::badArcFlag, 17},
        PathCase{"M 10 10 A 5 5 0 -1 0 20 20", "M10 10", Kind::badArcFlag, 16},
        PathCase{"L 10 10", "", Kind::noInitialMove, 0},
        PathCase{"M 10 10 L 20 20 30", "M10 10L20 20", Kind::missingArguments, 8},
        PathCase{"M 10 10 L L 20 20", "M10 10", Kind::missingArguments, 8},
        PathCase{"M 10 10 20 20 30", "M10 10 20 20", Kind::missingArguments, 0},
        PathCase{"M 10 10 C 1 2 3 4 5 6 7 8 9 10 11", "M10 10C1 2 3 4 5 6", Kind::missingArguments, 8},
        PathCase{"M 10 10 L", "M10 10", Kind::missingArguments, 8}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace svgpolish
