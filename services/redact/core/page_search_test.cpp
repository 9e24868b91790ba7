#include "redact/core/page_search.h"

#include <gtest/gtest.h>

namespace redact {
namespace {

text_document document_of(std::initializer_list<std::optional<std::string>> texts) {
    text_document document;
    for (const auto& text : texts) {
        text_page page;
        page.text = text;
        document.pages.push_back(std::move(page));
    }
    return document;
}

TEST(PageSearch, LineFeedIsSearchedAsABlankWithoutMovingPositions) {
    auto document = document_of({"abc\ndef"});
    ASSERT_FALSE(search_pages(document, "abc def"));
    EXPECT_EQ(document.pages[0].matches, (std::vector<text_match>{{0, 7}}));
    ASSERT_FALSE(search_pages(document, "def"));
    EXPECT_EQ(document.pages[0].matches, (std::vector<text_match>{{4, 3}}));
    ASSERT_FALSE(search_pages(document, "\n"));  // the pattern's own line feed finds nothing
    EXPECT_TRUE(document.pages[0].matches.empty());
}

TEST(PageSearch, SearchesEveryPageWithTextInUtf16Positions) {
    auto document = document_of({"\xF0\x9F\x94\x91 key", std::nullopt, "no", "k\xC3\xA9y key"});
    ASSERT_FALSE(search_pages(document, "k.y"));
    EXPECT_EQ(document.pages[0].matches, (std::vector<text_match>{{3, 3}}));  // after a surrogate pair
    EXPECT_TRUE(document.pages[1].matches.empty());
    EXPECT_TRUE(document.pages[2].matches.empty());
    EXPECT_EQ(document.pages[3].matches, (std::vector<text_match>{{0, 3}, {4, 3}}));
}

TEST(PageSearch, Failures) {
    struct failure_case {
        std::optional<std::string> text;
        std::string pattern;
        failure_kind kind;
        std::string message;
    };
    const failure_case cases[] = {
        {"abc", "\xFF", failure_kind::regex_encoding, "Bad regex encoding"},
        {"abc", "a\xC3", failure_kind::regex_encoding, "Bad regex encoding"},
        {"abc", "", failure_kind::regex, "Regex pattern is empty"},
        {"abc", "a(", failure_kind::regex, R"x("\(\)" or "()" imbalance)x"},
        {"ab\xC3", "a", failure_kind::regex, "bad text encoding"},
        {"\xED\xA0\x80", "a", failure_kind::regex, "bad text encoding"},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        auto document = document_of({c.text});
        const auto result = search_pages(document, c.pattern);
        ASSERT_TRUE(result) << c.pattern;
        EXPECT_EQ(result->kind, c.kind) << c.pattern;
        EXPECT_EQ(result->message, c.message) << c.pattern;
    }
}

TEST(PageSearch, PatternsTooLargeForTheMatcherAreRefused) {
    std::string groups_100, groups_200;
    for (int i = 0; i < 100; ++i) groups_100 += "(a|b)";
    groups_200 = groups_100 + groups_100;
    const struct {
        std::string pattern;
        bool refused;
    } cases[] = {
        {"((a{255}){255}){2}", true},  // these two overflowed the worker's stack in the matcher
        {"((a{50}){50}){50}", true},
        {"(a{255}){255}", true},  // 65,000 positions, about 4 MiB of matcher state
        {"((a|b){100}){10}", false},
        {"[0-9]{3}-[0-9]{2}-[0-9]{4}", false},
        {"(alice|bob|carol)( [A-Z][a-z]+){1,3}", false},
        {"x{1000000}", true},  // beyond any repetition bound: refused by size, not by the compiler
        {groups_100, false},   // three tags per group: about 1 MiB of matcher state
        {groups_200, true},    // about 8 MiB
    };
    for (const auto& c : cases) {
        auto document = document_of({std::string(600, 'a')});
        const auto result = search_pages(document, c.pattern);
        if (c.refused) {
            ASSERT_TRUE(result) << c.pattern;
            EXPECT_EQ(result->kind, failure_kind::regex) << c.pattern;
            EXPECT_EQ(result->message, "Regex pattern is too large") << c.pattern;
        } else {
            EXPECT_FALSE(result) << c.pattern << ": " << result->message;
        }
    }
}

TEST(PageSearch, CompilesThatRunAwayAreBounded) {
    // The compiler's memory runs away on this pattern (found by fuzzing): its trial compile in a
    // child ends at the memory bound, or in a slow (sanitizer) build at the time budget.
    using namespace std::chrono_literals;
    auto document = document_of({"abc"});
    const auto started = std::chrono::steady_clock::now();
    const auto result = search_pages(document, "x\\\\)*y", started + 2s);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->message == "Out of memory" || result->message == "Regex search exceeded its time budget")
        << result->message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(search_pages(document, "(b|x\\\\)c", started + 10s));  // the same compiler, fine here
}

TEST(PageSearch, SearchesEndWhenTheirTimeIsSpent) {
    using namespace std::chrono_literals;
    const struct {
        const char* pattern;
        std::string text;
    } cases[] = {
        {"(a*)*\\1b", std::string(30, 'a')},      // back-references: exponential within one match
        {"((a*)a*)*\\0b", std::string(30, 'a')},  // "\\0" is one as well (found by fuzzing)
        {"(a*b)?", std::string(200000, 'a')},     // quadratic over the matches of a page
    };
    for (const auto& c : cases) {
        auto document = document_of({c.text});
        const auto started = std::chrono::steady_clock::now();
        const auto result = search_pages(document, c.pattern, started + 300ms);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(result) << c.pattern;
        EXPECT_EQ(result->message, "Regex search exceeded its time budget") << c.pattern;
        EXPECT_LT(took, 2s) << c.pattern;
    }
    // Within its time a pattern with back-references still finds its matches.
    auto document = document_of({"abab xyxy abba"});
    ASSERT_FALSE(search_pages(document, "(..)\\1", std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(document.pages[0].matches, (std::vector<text_match>{{0, 4}, {5, 4}}));
}

}  // namespace
}  // namespace redact
