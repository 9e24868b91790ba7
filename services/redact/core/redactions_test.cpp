#include "redact/core/redactions.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace redact {
namespace {

text_page page_with(std::vector<std::optional<box>> boxes, std::vector<text_match> matches) {
    text_page page;
    page.has_rectangles = true;
    page.rectangles = std::move(boxes);
    page.matches = std::move(matches);
    return page;
}

MATCHER_P(BoxesNear, expected, "") {
    if (arg.size() != expected.size()) return false;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        const box& a = arg[i];
        const box& e = expected[i];
        if (std::abs(a.x - e.x) > 1e-9 || std::abs(a.y - e.y) > 1e-9 || std::abs(a.width - e.width) > 1e-9 ||
            std::abs(a.height - e.height) > 1e-9)
            return false;
    }
    return true;
}

std::vector<box> redact_page(text_page page, std::size_t* missing = nullptr) {
    std::size_t affected = 0;
    const auto left_out = page_redactions(page, affected);
    if (missing) *missing = left_out;
    return page.redactions;
}

TEST(Redactions, CharactersOnOneLineMergeAndANewLineStartsAnotherRectangle) {
    const std::vector<std::optional<box>> boxes = {box{10, 100, 5, 12}, box{15, 100.3, 5, 12}, box{20, 100, 6, 12.4},
                                                   box{0, 120, 5, 12}};
    EXPECT_THAT(redact_page(page_with(boxes, {{0, 3}})), BoxesNear(std::vector<box>{{10, 100, 16, 12.4}}));
    EXPECT_THAT(redact_page(page_with(boxes, {{0, 4}})),
                BoxesNear(std::vector<box>{{10, 100, 16, 12.4}, {0, 120, 5, 12}}));
    // Two matches: rectangles in match order.
    EXPECT_THAT(redact_page(page_with(boxes, {{0, 1}, {3, 1}})),
                BoxesNear(std::vector<box>{{10, 100, 5, 12}, {0, 120, 5, 12}}));
}

TEST(Redactions, LineToleranceIsStrictlyBelowHalfAUnit) {
    // Top 0.5 higher: a new rectangle. 0.4 higher (bottom kept within 0.5): merged, growing upwards
    // and to the left.
    EXPECT_THAT(redact_page(page_with({box{10, 100, 5, 12}, box{15, 99.5, 5, 12}}, {{0, 2}})),
                BoxesNear(std::vector<box>{{10, 100, 5, 12}, {15, 99.5, 5, 12}}));
    EXPECT_THAT(redact_page(page_with({box{10, 100, 5, 12}, box{4, 99.6, 5, 12}}, {{0, 2}})),
                BoxesNear(std::vector<box>{{4, 99.6, 11, 12.4}}));
    // Same top, bottom 0.5 apart: a new rectangle.
    EXPECT_EQ(redact_page(page_with({box{10, 100, 5, 12}, box{15, 100, 5, 12.5}}, {{0, 2}})).size(), 2u);
}

TEST(Redactions, CharactersWithoutABoxAreLeftOut) {
    std::size_t missing = 0;
    // The match runs past the end of the box list.
    EXPECT_THAT(redact_page(page_with({box{0, 0, 5, 10}, box{5, 0, 5, 10}}, {{1, 3}}), &missing),
                BoxesNear(std::vector<box>{{5, 0, 5, 10}}));
    EXPECT_EQ(missing, 2u);
    // A match wholly beyond the list gives no rectangle, in particular none at the page origin.
    EXPECT_TRUE(redact_page(page_with({box{0, 0, 5, 10}}, {{4, 2}}), &missing).empty());
    EXPECT_EQ(missing, 2u);
    // An unusable entry in the middle is skipped; its neighbours still merge.
    EXPECT_THAT(redact_page(page_with({box{0, 0, 5, 10}, std::nullopt, box{10, 0, 5, 10}}, {{0, 3}}), &missing),
                BoxesNear(std::vector<box>{{0, 0, 15, 10}}));
    EXPECT_EQ(missing, 1u);
}

TEST(Redactions, PagesWithoutBoxesOrMatchesGetNone) {
    text_page no_boxes;
    no_boxes.matches = {{0, 1}};
    EXPECT_TRUE(redact_page(no_boxes).empty());
    EXPECT_TRUE(redact_page(page_with({box{0, 0, 1, 1}}, {})).empty());

    text_document document;
    document.pages = {page_with({box{0, 0, 1, 1}}, {{0, 1}}), page_with({}, {{0, 2}}), no_boxes};
    const auto report = build_redactions(document);
    EXPECT_EQ(document.pages[0].redactions.size(), 1u);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].page_index, 1u);
    EXPECT_EQ(report[0].matches, 1u);
    EXPECT_EQ(report[0].characters, 2u);
}

}  // namespace
}  // namespace redact
