#include "redact/core/wide_regex.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "redact/core/test_support.h"

namespace redact {
namespace {

std::vector<text_match> find(std::string_view pattern, std::string_view text) {
    wide_regex regex;
    EXPECT_EQ(regex.compile(*platform::text::utf8_to_utf16(pattern)), regex_ok) << pattern;
    std::vector<text_match> list;
    EXPECT_EQ(regex.find_all(*platform::text::utf8_to_utf16(text), list), regex_ok) << pattern;
    return list;
}

struct find_case {
    const char* pattern;
    const char* text;
    std::vector<text_match> expected;
};

TEST(WideRegex, FindsNonOverlappingMatchesLeftToRight) {
    const find_case cases[] = {
        {"a*", "bbb", {}},                // empty matches only: nothing, and no endless loop
        {"x*", "axxb", {{1, 2}}},         // empty match at 0 is skipped one unit on
        {"x+", "xx", {{0, 2}}},           // one match, not two
        {"^a", "aab", {{0, 1}, {1, 1}}},  // each search starts a new string
        {"b$", "abab", {{3, 1}}},         // "$" only at the end of the text
        {"ab|abcd", "xabcd", {{1, 4}}},   // leftmost-longest
        {"Ab", "ab AB Ab", {{6, 2}}},     // case-sensitive
        {"a.b", "a\nb", {{0, 3}}},        // a line feed is an ordinary character
        {"b",
         "a\xF0\x9F\x98\x80"
         "b",
         {{3, 1}}},  // outside the BMP: two positions
        // A repetition binds to the last code unit, so a character outside the BMP needs a group.
        {"\xF0\x9F\x98\x80+", "x\xF0\x9F\x98\x80\xF0\x9F\x98\x80", {{1, 2}, {3, 2}}},
        {"(\xF0\x9F\x98\x80)+", "x\xF0\x9F\x98\x80\xF0\x9F\x98\x80", {{1, 4}}},
        {"[[:alpha:]]+", "1 \xC3\xA9t\xC3\xA9 2", {{2, 3}}},  // classes know letters beyond ASCII
        {"\xC3\xA9", "caf\xC3\xA9", {{3, 1}}},
        {"[0-9]{3}-[0-9]{4}", "tel 555-1234, 555-98765", {{4, 8}, {14, 8}}},
    };
    for (const auto& c : cases) EXPECT_EQ(find(c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
}

TEST(WideRegex, CompileFailuresGiveTheMatcherMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {"(", R"x("\(\)" or "()" imbalance)x"},
        {"[a", R"("[]" imbalance)"},
        {"a{1", R"("\{\}" or "{}" imbalance)"},
        {"a{2,1}", "Invalid content of {}"},
        {"a\\", "Trailing backslash"},
        {"\\1", "Invalid back reference"},
        {"[[:nope:]]", "Unknown character class name"},
        {"[z-a]", "Invalid use of range operator"},
        {"a**", "Invalid use of repetition operators"},
    };
    for (const auto& [pattern, message] : cases) {
        wide_regex regex;
        const int index = regex.compile(*platform::text::utf8_to_utf16(pattern));
        EXPECT_EQ(regex_error_text(index), message) << pattern;
        EXPECT_FALSE(regex.compiled());
    }
}

TEST(WideRegex, EmptyOrUncompiledPatternIsRefused) {
    wide_regex regex;
    std::vector<text_match> list;
    EXPECT_EQ(regex.find_all(u"abc", list), regex_not_initialized);
    EXPECT_EQ(regex_error_text(regex_not_initialized), "Regex pattern is not initialized");
    EXPECT_EQ(regex.compile(u""), regex_pattern_empty);
    EXPECT_EQ(regex_error_text(regex_pattern_empty), "Regex pattern is empty");
    EXPECT_FALSE(regex.compiled());
}

// A compile or a search whose child cannot be started (here: no descriptor left for its pipes)
// fails as an unexpected error, not as the pattern's memory running out.
TEST(WideRegex, ChildThatCannotStartIsAnUnexpectedError) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    // The back-reference pattern is searched in a child of its own once a deadline is given.
    wide_regex searched;
    ASSERT_EQ(searched.compile(u"(a+)b\\1"), regex_ok);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    wide_regex regex;
    const int index = regex.compile(u"a+b");
    std::vector<text_match> found;
    const int search = searched.find_all(u"xaabaay", found, deadline);
    for (int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(index, regex_unexpected);
    EXPECT_FALSE(regex.compiled());
    EXPECT_EQ(search, regex_unexpected);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(regex.compile(u"a+b"), regex_ok);
    EXPECT_EQ(searched.find_all(u"xaabaay", found, deadline), regex_ok);
    EXPECT_EQ(found.size(), 1u);
}

TEST(WideRegex, MessageTableAndCodeMapping) {
    const std::pair<int, int> mapping[] = {{0, 0}, {1, 1}, {2, 2}, {13, 13}, {14, 15}, {15, 14}, {16, 15}, {99, 15}};
    for (const auto& [code, index] : mapping) EXPECT_EQ(map_regex_error(code), index) << code;
    EXPECT_EQ(regex_error_text(0), "No error");
    EXPECT_EQ(regex_error_text(12), "Out of memory");
    EXPECT_EQ(regex_error_text(14), "Regex matches empty string only and REG_NOEMPTY_ONLY was given");
    EXPECT_EQ(regex_error_text(15), "Unexpected error code");
    EXPECT_EQ(regex_error_text(-1), "Unknown code");
    EXPECT_EQ(regex_error_text(18), "Unknown code");
}

// grep -obE prints the byte offset and text of every non-empty match on a line, left to right,
// skipping empty matches one character on, with POSIX leftmost-longest choice: on ASCII text without
// anchors it must agree with find_all exactly.
TEST(WideRegex, AgreesWithGrepOnAsciiText) {
    testing::scratch_dir dir;
    std::mt19937 random(20261217);
    const std::string alphabet = "abcxyzfoAZ09 .-";
    const char* patterns[] = {
        "[0-9]+",   "ab+c?",       "(foo|bar)+", "[A-Z][a-z]*", "x{2,3}", "x*", "[[:alpha:]]+[0-9]",
        "a|ab|abc", "[^ ]+ [^ ]+", "(a|b)*c",    "z.?z",        "[.-]+"};
    for (int round = 0; round < 20; ++round) {
        std::string text;
        const int length = 50 + static_cast<int>(random() % 400);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        const std::string file = dir / ("text" + std::to_string(round));
        testing::write_text(file, text);
        for (const char* pattern : patterns) {
            const auto grep = testing::run_command("LC_ALL=C grep -obE " + testing::shell_quote(pattern) + " " +
                                                   testing::shell_quote(file));
            std::vector<text_match> expected;
            std::istringstream lines(grep.output);
            for (std::string line; std::getline(lines, line);) {
                const auto colon = line.find(':');
                ASSERT_NE(colon, std::string::npos) << line;
                expected.push_back(
                    {std::stoi(line.substr(0, colon)), static_cast<std::int32_t>(line.size() - colon - 1)});
            }
            EXPECT_EQ(find(pattern, text), expected) << pattern << " over " << text;
        }
    }
}

}  // namespace
}  // namespace redact
