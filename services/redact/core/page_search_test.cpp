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

}  // namespace
}  // namespace redact
