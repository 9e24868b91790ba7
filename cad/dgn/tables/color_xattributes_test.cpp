// The colour X-attributes: colour book entries and extended colours through their XML, checked
// with xmllint as an outside reader; malformed, huge and hostile texts. The test host comes from
// table_test.cpp (one per program).

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "tables/table.h"
#include "testing/dgn_test_host.h"

namespace {

// Wraps the text in the envelope first, so the tests go through readData and its checks just as a
// stored record does.
OdDgColorBookXAttributePtr bookFrom(const std::string& xml) {
    OdDgColorBookXAttributePtr book = OdDgColorBookXAttribute::createObject();
    book->readData(dgn::writeXmlEnvelope(OdString::fromUtf8(xml)));
    return book;
}

// Seven entries go in and three come out. A colour without parentheses, an empty one and a missing
// one are skipped. A space before a number is accepted, as in "( 1, 2,3)", while a space between a
// number and its comma is not. Skipped entries leave no gap, so the kept ones have indexes 0, 1
// and 2.
TEST(ColorBookXAttributes, EntriesReadAndSkipped) {
    const OdDgColorBookXAttributePtr book = bookFrom(
        "<ColorBook><Entry Name=\"Red\" Color=\"(300,0,0)\"/><Entry Name=\"Bare\" Color=\"255,0,0\"/>"
        "<Entry Name=\"Empty\" Color=\"\"/><Entry Name=\"None\"/><Entry Color=\"( 1, 2,3)\"/><Entry Color=\"(1 "
        ",2,3)\"/>"
        "<Entry Name=\"../../etc/passwd\" Color=\"(-1,256,7)\"/></ColorBook>");
    ASSERT_EQ(book->getEntryCount(), 3u);
    EXPECT_EQ(book->getEntry(0).name, OdString(u"Red"));
    EXPECT_EQ(book->getEntry(0).rgb, 44u);  // 300 cut to 8 bits
    // Red is in the low byte, so (1,2,3) gives 0x030201.
    EXPECT_EQ(book->getEntry(1).rgb, 0x030201u);
    EXPECT_TRUE(book->getEntry(1).name.isEmpty());
    EXPECT_EQ(book->getEntry(2).name, OdString(u"../../etc/passwd"));  // a name, never a path
    // The cut to 8 bits turns -1 into 255 and 256 into 0; with 7 as blue that gives 0x0700FF.
    EXPECT_EQ(book->getEntry(2).rgb, 0x0700FFu);
    // Index 9 is past the end: reading gives a default entry with colour 0, and removing changes
    // nothing.
    EXPECT_EQ(book->getEntry(9).rgb, 0u);
    book->removeEntry(9);
    EXPECT_EQ(book->getEntryCount(), 3u);
    // Not XML, no ColorBook: no entries.
    EXPECT_EQ(bookFrom("<ColorBook><Entry Name=\"x\" Color=\"(1,2,3)\">")->getEntryCount(), 0u);
    EXPECT_EQ(bookFrom("<Other><Entry Color=\"(1,2,3)\"/></Other>")->getEntryCount(), 0u);
}

// A book that loses something gives one warning in all, not one for each entry: in the last case
// two entries are skipped and the single message counts both. A book that reads whole gives none.
TEST(ColorBookXAttributes, WhatIsLeftOutIsToldOnce) {
    struct Case {
        const char* what;
        const char* xml;
        unsigned entries;
        const char* told;  // in the one warning
    };
    const Case cases[] = {
        {"cut short", "<ColorBook><Entry Name=\"x\" Color=\"(1,2,3)\">", 0, "does not read"},
        {"not XML", "ColorBook (1,2,3)", 0, "does not read"},
        {"no ColorBook", "<Other><Entry Color=\"(1,2,3)\"/></Other>", 0, "no ColorBook"},
        {"entries without colours",
         "<ColorBook><Entry Name=\"a\" Color=\"(1,2,3)\"/><Entry Name=\"b\"/><Entry Color=\"1,2,3\"/></ColorBook>", 1,
         "2 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> told;
        // The sink holds a reference to the local list, so it has to be taken away before that
        // list goes out of scope.
        cadkit::setWarningSink([&](const OdString& text) { told.push_back(text.toUtf8()); });
        const OdDgColorBookXAttributePtr book = bookFrom(c.xml);
        // Reset before the checks, because a failing ASSERT_EQ returns from the test at once and
        // would leave the sink pointing at a dead list.
        cadkit::setWarningSink(nullptr);
        EXPECT_EQ(book->getEntryCount(), c.entries);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
    }
    std::vector<std::string> told;
    cadkit::setWarningSink([&](const OdString& text) { told.push_back(text.toUtf8()); });
    EXPECT_EQ(bookFrom("<ColorBook><Entry Name=\"a\" Color=\"(1,2,3)\"/></ColorBook>")->getEntryCount(), 1u);
    cadkit::setWarningSink(nullptr);
    EXPECT_TRUE(told.empty());
}

// Takes two entries through the builder, the envelope and the reader, one of them with a non-ASCII
// letter and characters that XML must escape. A separate program then parses the same text, so an
// error shared by our writer and reader would still show.
TEST(ColorBookXAttributes, WrittenXmlReadsBackAndPassesAnOutsideReader) {
    // Another locale's decimal comma must not reach the numbers.
    const char* old = std::setlocale(LC_ALL, "de_DE.UTF-8");
    OdDgColorBookXAttributePtr book = OdDgColorBookXAttribute::createObject();
    book->addEntry({OdString(u"Red"), 255});
    // Red is the low byte, so 0x10FF20 goes out as (32,255,16).
    book->addEntry({OdString::fromUtf8("Gr\xc3\xbcn & <blau>"), 0x10FF20});
    // The text is built while the other locale is active; a null result from setlocale means it is
    // not installed, and then there is nothing to set back.
    const OdString xml = dgn::buildColorBookXml({book->getEntry(0), book->getEntry(1)});
    if (old) std::setlocale(LC_ALL, "C");
    // The 51 characters cover the root tag (11), the whole first entry (38) and the start of the
    // second.
    EXPECT_EQ(xml.toUtf8().substr(0, 51), "<ColorBook><Entry Name=\"Red\" Color=\"(255,0,0)\" /><E");
    EXPECT_EQ(xml.toUtf8().substr(xml.toUtf8().size() - 2), "\r\n");
    const OdBinaryData data = book->getData();
    OdDgColorBookXAttributePtr again = OdDgColorBookXAttribute::createObject();
    again->readData(data);
    ASSERT_EQ(again->getEntryCount(), 2u);
    EXPECT_EQ(again->getEntry(1).name, book->getEntry(1).name);
    EXPECT_EQ(again->getEntry(1).rgb, 0x10FF20u);
    // xmllint reads what we wrote as well-formed XML with both entries.
    const std::string path = ::testing::TempDir() + "colour_book.xml";
    std::ofstream(path) << xml.toUtf8();
    // Error output is joined to the normal output so that a failure message shows what xmllint
    // said. The program must be installed, or the exit status is not 0 and the test fails.
    const std::string cmd = "xmllint --xpath 'count(/ColorBook/Entry)' '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[64] = {};
    // One byte less than the buffer is read, so the zeroed array still ends in a terminator when
    // it is printed.
    const size_t n = fread(out, 1, sizeof out - 1, p);
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(std::string(out, n).substr(0, 2), "2\n");
    std::remove(path.c_str());
    // No entries: the data is left as it was.
    OdDgColorBookXAttributePtr empty = OdDgColorBookXAttribute::createObject();
    // The one byte stands for data that was there before; writeData must neither clear it nor add
    // to it.
    OdBinaryData kept;
    kept.push_back(7);
    empty->writeData(kept);
    EXPECT_EQ(kept.size(), 1);
    EXPECT_EQ(empty->getData().size(), 0);
}

// An entry is 33 bytes, so a million of them make about 33 million bytes, well above the limit of
// 4,194,304. The thousand entries of the second list take some 33,000 bytes and pass.
TEST(ColorBookXAttributes, HugeListsAreLeftOutBeforeParsing) {
    std::string xml = "<ColorBook>";
    const std::string entry = "<Entry Name=\"n\" Color=\"(1,2,3)\"/>";
    xml.reserve(entry.size() * 1000000 + 32);
    for (int i = 0; i < 1000000; ++i) xml += entry;
    xml += "</ColorBook>";
    OdDgColorBookXAttributePtr book = bookFrom(xml);
    EXPECT_EQ(book->getEntryCount(), 0u);
    // A list below the limit is read whole.
    std::string small = "<ColorBook>";
    for (int i = 0; i < 1000; ++i) small += entry;
    small += "</ColorBook>";
    EXPECT_EQ(bookFrom(small)->getEntryCount(), 1000u);
}

// The third entry has no parentheses and is skipped, which still leaves two colours and a
// successful result.
TEST(TrueColorXAttributes, ColorsAndNames) {
    OdDgTrueColorXAttributePtr x = OdDgTrueColorXAttribute::createObject();
    EXPECT_TRUE(x->setXmlString(
        OdString(u"<ExtendedColors><Entry Color=\"(10,20,30)\" Book=\"Basic\" Name=\"Sea\"/>"
                 u"<Entry Color=\"(1,2,3)\" Book=\"Basic\"/><Entry Color=\"1,2,3\"/></ExtendedColors>")));
    std::vector<OdDgCmColor> colors;
    ASSERT_TRUE(x->getColors(colors));
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0].getDescription(), OdString(u"Sea"));
    EXPECT_EQ(colors[0].bookName(), OdString(u"Basic"));
    EXPECT_TRUE(colors[1].colorName().isEmpty());  // a book without a name keeps no names
    EXPECT_TRUE(colors[1].bookName().isEmpty());
    // Without a name the description falls back to the three numbers.
    EXPECT_EQ(colors[1].getDescription(), OdString(u"1,2,3"));
    // Neither a text without colours nor one that is cut short may replace the text already held.
    const OdString before = x->getXmlString();
    EXPECT_FALSE(x->setXmlString(OdString(u"<Other/>")));
    EXPECT_FALSE(x->setXmlString(OdString(u"<ExtendedColors><Entry")));
    EXPECT_EQ(x->getXmlString(), before);
    x->setColors(colors);
    std::vector<OdDgCmColor> again;
    ASSERT_TRUE(x->getColors(again));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].color(), colors[0].color());
    EXPECT_EQ(again[0].colorName(), OdString(u"Sea"));
    // An empty list clears the stored text instead of writing a root element without entries.
    x->setColors({});
    EXPECT_TRUE(x->getXmlString().isEmpty());
}

}  // namespace
