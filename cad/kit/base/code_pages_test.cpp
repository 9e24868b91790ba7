/*
 * Checks the code-page conversions in both directions, the replacement of what cannot be
 * converted, and the lookups between ids, names and Windows numbers. The first two tests name a
 * code page in each call and so do not depend on the configuration. The last one changes the
 * process-wide page and relies on a guard object to put it back for whatever runs next.
 */
#include "cadkit/code_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "cadkit/config.h"
#include "cadkit/errors.h"

using namespace cadkit;

namespace {

// Takes the full length rather than stopping at a zero, so stray units after a terminator would
// fail the comparison.
std::u16string units(const OdString& s) { return std::u16string(s.c_str(), s.getLength()); }
std::string bytes(const OdAnsiString& s) { return std::string(s.c_str(), s.getLength()); }

// Restores the configured code page after a test changed it.
struct ConfigGuard {
    // Taken when the guard is constructed, so the guard has to be declared before the test calls
    // configure.
    Config saved = config();
    ~ConfigGuard() { configure(saved); }
};

}  // namespace

TEST(CodePages, RoundTrips) {
    // The last row is little-endian: 41 00 is 'A', and 3D D8 00 DE are the units D83D DE00, the
    // surrogate pair of U+1F600. Its explicit length of 6 carries the zero bytes into the string.
    struct Case {
        OdCodePageId id;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {CP_ANSI_1252, "\x80", u"\u20AC"},
        {CP_ANSI_1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        {CP_ANSI_932, "\x82\xA0\x88\x9F", u"\u3042\u4E9C"},
        {CP_ANSI_1250, "\xA3\xF3\x64\x9F", u"\u0141\u00F3d\u017A"},  // Łódź
        {CP_ANSI_1251, "\xC6\xF3\xEA", u"\u0416\u0443\u043A"},       // Жук
        {CP_ANSI_874, "\xA1", u"\u0E01"},
        {CP_ANSI_936, "\xD6\xD0", u"\u4E2D"},
        {CP_ANSI_949, "\xC7\xD1", u"\uD55C"},
        {CP_ANSI_950, "\xA4\xA4", u"\u4E2D"},
        {CP_ANSI_1361, "\x88\x61", u"\uAC00"},  // id 42 is Johab
        {CP_UTF16LE, std::string("A\0\x3D\xD8\x00\xDE", 6), u"A\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(units(multiByteToWide(c.bytes.data(), c.bytes.size(), c.id)), c.text);
        // Starts as true so that the check below proves the call cleared it.
        bool lossy = true;
        const OdAnsiString back = wideToMultiByte(OdString(c.text.data(), int(c.text.size())), c.id, &lossy);
        EXPECT_EQ(bytes(back), c.bytes);
        EXPECT_FALSE(lossy);
        EXPECT_EQ(back.codepage(), c.id);
    }
}

TEST(CodePages, LossAndBadInput) {
    bool lossy = false;
    // U+0416 has no place in 1252, and one '?' stands in for it.
    EXPECT_EQ(bytes(wideToMultiByte(OD_T("a\u0416b"), CP_ANSI_1252, &lossy)), "a?b");
    EXPECT_TRUE(lossy);
    EXPECT_EQ(bytes(wideToMultiByte(OD_T("\u3042"), CP_ANSI_1251, &lossy)), "?");
    EXPECT_TRUE(lossy);

    // These rows go one way only, because a replaced byte cannot be recovered from U+FFFD.
    struct Case {
        OdCodePageId id;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {CP_ANSI_932, "a\x82", u"a\uFFFD"},  // ends inside a character
        {CP_ANSI_932,
         "\xFF"
         "b",
         u"\uFFFD"
         "b"},                                            // no such lead byte
        {CP_ANSI_1253, "x\xAAy", u"x\uFFFDy"},            // a hole in the table
        {CP_ANSI_1252, std::string("ab\0cd", 5), u"ab"},  // stops at a zero byte
        {CP_ANSI_932, std::string("\x82\xA0\0\x82\xA0", 5), u"\u3042"},
        {CP_UTF16LE, std::string("a\0\0\0b\0", 6), u"a"},  // a zero unit
        {CP_UTF16LE, std::string("a\0b", 3), u"a\uFFFD"},  // odd length
    };
    for (const auto& c : cases) EXPECT_EQ(units(multiByteToWide(c.bytes.data(), c.bytes.size(), c.id)), c.text) << c.id;
}

TEST(CodePages, IdsNamesAndTheConfiguredPage) {
    // "99999999999" is turned away by its length before it is read as a number; "utf-8" matches no
    // prefix and fails at its first letter.
    struct Case {
        const OdChar* name;
        OdCodePageId id;
    } names[] = {
        {u"1252", CP_ANSI_1252},         {u"CP1252", CP_ANSI_1252},      {u"cp1252", CP_ANSI_1252},
        {u"ANSI_1252", CP_ANSI_1252},    {u"ansi_1252", CP_ANSI_1252},   {u"windows-1252", CP_ANSI_1252},
        {u"WINDOWS-1252", CP_ANSI_1252}, {u" CP932 ", CP_ANSI_932},      {u"ANSI_1361", CP_ANSI_1361},
        {u"windows-874", CP_ANSI_874},   {u"1251", CP_ANSI_1251},        {u"", CP_UNDEFINED},
        {u"CP", CP_UNDEFINED},           {u"CP437", CP_UNDEFINED},       {u"utf-8", CP_UNDEFINED},
        {u"CP1252x", CP_UNDEFINED},      {u"99999999999", CP_UNDEFINED},
    };
    for (const auto& n : names) EXPECT_EQ(codePageIdByName(n.name), n.id) << OdString(n.name).toUtf8();

    EXPECT_EQ(codePageIdForWindowsCodePage(1257), CP_ANSI_1257);
    EXPECT_EQ(codePageIdForWindowsCodePage(1200), CP_UTF16LE);
    EXPECT_EQ(codePageIdForWindowsCodePage(437), CP_UNDEFINED);
    EXPECT_EQ(windowsCodePage(CP_ANSI_1361), 1361);

    // Id 0, 45 and ids the kit does not know follow the configured page.
    ConfigGuard guard;
    // Expects 1252 to be in force at the start: byte C6 is U+00C6 there and U+0416 under 1251, so
    // one byte tells the two pages apart.
    for (OdCodePageId id : {CP_UNDEFINED, CP_STRING_LINKAGE, OdCodePageId(31)})
        EXPECT_EQ(units(multiByteToWide("\xC6", 1, id)), u"\u00C6") << id;
    configure(Config{1251, {}, {}, {}, {}});
    for (OdCodePageId id : {CP_UNDEFINED, CP_STRING_LINKAGE, OdCodePageId(31)})
        EXPECT_EQ(units(multiByteToWide("\xC6", 1, id)), u"\u0416") << id;
    EXPECT_EQ(units(OdString(OdAnsiString("\xC6"))), u"\u0416");
    EXPECT_THROW(configure(Config{437, {}, {}, {}, {}}), OdError);
    // The refused 437 must leave the earlier 1251 in place.
    EXPECT_EQ(config().systemCodePage, 1251);
}
