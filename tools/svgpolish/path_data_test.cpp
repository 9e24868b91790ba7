#include "path_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace svgpolish {
namespace {

struct PathCase {
    const char* in;
    const char* out;
    std::vector<std::string> unknown;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class SvgPathCompaction : public ::testing::TestWithParam<PathCase> {};

TEST_P(SvgPathCompaction, Rewrites) {
    const PathCase& c = GetParam();
    std::vector<std::string> seen;
    EXPECT_EQ(compactPathText(c.in, [&](std::string_view ch) { seen.emplace_back(ch); }), c.out) << c.in;
    EXPECT_EQ(seen, c.unknown) << c.in;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvgPathCompaction,
    ::testing::Values(PathCase{"M 1.999 -0.5 L 2 3", "M1.99 -0.5L2 3", {}},
                      PathCase{"M 72.5 310.191406 L 100 -20.5 Z", "M72.5 310.19L100 -20.5Z", {}},
                      PathCase{"0.500000", "0.50", {}},
                      // Separators of the path grammar keep numbers apart.
                      PathCase{"M 1,2", "M1 2", {}}, PathCase{"M1,2L3\t4\n5\r\n6", "M1 2L3 4 5 6", {}},
                      PathCase{"M 1 ,, 2", "M1 2", {}}, PathCase{"M1+2", "M1 2", {}}, PathCase{"1e+05 2", "1e05 2", {}},
                      PathCase{"1e-5,-2", "1e-5 -2", {}}, PathCase{"1-2", "1-2", {}}, PathCase{"1.5.5", "1.5.5", {}},
                      PathCase{"M 1 .5", "M1 .5", {}}, PathCase{"-0.001", "-0.00", {}},
                      // A stray character is reported, dropped, and still separates.
                      PathCase{"M1#2", "M1 2", {"#"}}, PathCase{"M 1 \xc3\xa9 2", "M1 2", {"\xc3\xa9"}},
                      PathCase{"", "", {}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace svgpolish
