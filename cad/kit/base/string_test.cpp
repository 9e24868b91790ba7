/*
 * Exercises the wide string and its 8-bit counterpart: ordering, case mapping, buffer sharing,
 * editing, UTF-8 and code page conversion. Most checks turn the result into a std::u16string or
 * std::string first, so that a failure compares plain standard text. The edits within one test
 * build on each other, so the expected values depend on the order of the lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cadkit/ansi_string.h"
#include "cadkit/errors.h"
#include "cadkit/wide_string.h"

namespace {
// Built from the length, not up to the terminator, so a wrong length or a zero unit inside the
// text shows up in the comparison.
std::u16string units(const OdString& s) { return std::u16string(s.c_str(), s.getLength()); }
}  // namespace

TEST(OdString, ComparesByUnsignedUnits) {
    // U+FF21 sorts above the pair D83D DE00 by unit, although its code point is lower.
    EXPECT_GT(OdString(OD_T("\uFF21")), OdString(OD_T("\U0001F600")));
    // With an equal start the shorter text sorts first.
    EXPECT_LT(OdString(OD_T("a")), OdString(OD_T("ab")));
    EXPECT_GT(OdString(OD_T("\u00E9")), OdString(OD_T("z")));
    EXPECT_EQ(OdString(OD_T("abc")), OD_T("abc"));
    // A null pointer compares like empty text.
    EXPECT_EQ(OdString().compare(static_cast<const OdChar*>(nullptr)), 0);
    // Both strings start with the same unit and only the length tells them apart, 3 against 1, so
    // the comparison must not stop at the zero.
    const OdChar withZero[] = {u'a', 0, u'b'};
    EXPECT_NE(OdString(withZero, 3), OdString(withZero, 1));
}

TEST(OdString, CaseMapsPerUnitWithoutLocale) {
    struct Case {
        const OdChar* in;
        const OdChar* upper;
        const OdChar* lower;
    } cases[] = {
        {u"abc\u00E9\u0444", u"ABC\u00C9\u0424", u"abc\u00E9\u0444"},
        {u"I\u0130i", u"I\u0130I", u"i\u0069i"},           // no Turkish rules: İ lowers to plain i per unit
        {u"stra\u00DFe", u"STRA\u00DFE", u"stra\u00DFe"},  // ß has no one-unit upper case
        {u"\U0001F600x", u"\U0001F600X", u"\U0001F600x"},  // surrogates stay
    };
    // Each direction starts from its own copy, because makeUpper and makeLower change the string
    // in place.
    for (const auto& c : cases) {
        OdString u(c.in), l(c.in);
        EXPECT_EQ(units(u.makeUpper()), c.upper);
        EXPECT_EQ(units(l.makeLower()), c.lower);
    }
    EXPECT_EQ(OdString(OD_T("Stra\u00C9e")).iCompare(OD_T("STRA\u00E9E")), 0);
    EXPECT_LT(OdString(OD_T("abc")).iCompare(OD_T("ABD")), 0);
    EXPECT_GT(OdString(OD_T("abcd")).iCompare(OD_T("ABC")), 0);
}

TEST(OdString, CopiesShareUntilWritten) {
    OdString a(OD_T("hello"));
    OdString b(a);
    // Equal addresses show that the copy shares the buffer; the setAt below must then give b a
    // buffer of its own.
    EXPECT_EQ(a.c_str(), b.c_str());
    b.setAt(0, u'j');
    EXPECT_EQ(units(a), u"hello");
    EXPECT_EQ(units(b), u"jello");
    // Room for 10 units keeps the 5 already there. The writes replace the old terminator at 5 and
    // put a new one at 6, from which releaseBuffer() finds the length 6.
    OdChar* buf = a.getBuffer(10);
    buf[5] = u'!';
    buf[6] = 0;
    a.releaseBuffer();
    EXPECT_EQ(units(a), u"hello!");
    OdString fresh;
    OdChar* room = fresh.getBuffer(8);
    room[0] = u'o', room[1] = u'k';  // no terminator written
    // The length is found by looking for a zero, so the unit after the two written ones has to
    // read as zero.
    fresh.releaseBuffer();
    EXPECT_EQ(units(fresh), u"ok");
    // Source and target are the same string here, so appending must not lose the source while the
    // buffer grows.
    a += a;
    EXPECT_EQ(units(a), u"hello!hello!");
    // The length is 12: index 12 reads the terminator, 13 is outside, and writing already ends at
    // 11.
    EXPECT_THROW(a.getAt(13), OdError_InvalidIndex);
    EXPECT_EQ(a.getAt(12), 0);
    EXPECT_THROW(a.setAt(12, u'x'), OdError_InvalidIndex);
}

TEST(OdString, EditingOperations) {
    OdString s(OD_T("  a-b-c  "));
    EXPECT_EQ(units(OdString(s).trimLeft().trimRight()), u"a-b-c");
    EXPECT_EQ(s.find(u'-'), 3);
    EXPECT_EQ(s.reverseFind(u'-'), 5);
    EXPECT_EQ(s.find(OD_T("b-c")), 4);
    // Start 9 equals the length, which is accepted but leaves nothing to search.
    EXPECT_EQ(s.find(OD_T("b"), 9), -1);
    EXPECT_EQ(units(s.mid(2, 3)), u"a-b");
    // Only 2 units remain from index 7, so the count of 100 is cut to 2. In the next check a start
    // of -3 becomes 0 and the count stays 2.
    EXPECT_EQ(units(s.mid(7, 100)), u"  ");
    EXPECT_EQ(units(s.mid(-3, 2)), u"  ");
    EXPECT_EQ(units(s.left(50)), units(s));
    EXPECT_EQ(units(s.right(3)), u"c  ");
    // The result is 2 because the inserted dashes are not searched again.
    EXPECT_EQ(s.replace(OD_T("-"), OD_T("--")), 2);
    EXPECT_EQ(units(s), u"  a--b--c  ");
    EXPECT_EQ(s.remove(u' '), 4);
    EXPECT_EQ(s.deleteChars(1, 2), 5);
    EXPECT_EQ(units(s), u"ab--c");
    EXPECT_EQ(s.insert(2, OD_T("XY")), 7);
    EXPECT_EQ(units(s), u"abXY--c");
}

TEST(OdString, Utf8RoundTripAndRepair) {
    const std::string text =
        "D\xC3\xBC"
        "sseldorf \xE2\x82\xAC \xF0\x9F\x98\x80";
    const OdString s = OdString::fromUtf8(text);
    EXPECT_EQ(units(s), u"D\u00FCsseldorf \u20AC \U0001F600");
    EXPECT_EQ(s.toUtf8(), text);
    // The literal is split because b is a hexadecimal digit and would otherwise extend the \xFF
    // escape.
    EXPECT_EQ(units(OdString::fromUtf8("a\xFF"
                                       "b")),
              u"a\uFFFDb");
    const OdChar lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(OdString(lone, 3).toUtf8(),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(OdString, SharedCopiesAcrossThreads) {
    const OdString shared(OD_T("shared text that every thread copies"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            // Every thread owns its captured string but shares the text buffer with the rest, so
            // copying and destroying stress the use count. The occasional makeUpper() must write
            // to a separate buffer.
            for (int i = 0; i < 10000; ++i) {
                OdString copy(shared);
                if (i % 100 == 0) copy.makeUpper();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared, OD_T("shared text that every thread copies"));
}

TEST(OdAnsiString, BytesAndConversion) {
    OdAnsiString a(
        "Stra\xDF"
        "e");
    EXPECT_EQ(std::string(OdAnsiString(a).makeUpper().c_str()),
              "STRA\xDF"
              "E");  // ASCII letters only
    EXPECT_EQ(a.iCompare("STRA\xDF"
                         "E"),
              0);
    EXPECT_EQ(std::u16string(OdString(a).c_str()), u"Stra\u00DFe");
    OdAnsiString w(OdString(OD_T("\u0416x")), CP_ANSI_1251);
    EXPECT_EQ(std::string(w.c_str()), "\xC6x");
    EXPECT_EQ(w.codepage(), CP_ANSI_1251);
    EXPECT_EQ(std::u16string(OdString(w).c_str()), u"\u0416x");
    // The text has 6 bytes, so 7 lies beyond even the terminator.
    EXPECT_THROW(a.getAt(7), OdError_InvalidIndex);
    EXPECT_EQ(std::string((a + "!").c_str()),
              "Stra\xDF"
              "e!");
}
