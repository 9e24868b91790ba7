// The text attribute linkage 32980 as stored: which values each flag brings and in what order,
// packed by hand here so that the record's writer is not its own oracle; the reader over the same
// bytes, a linkage cut short, the double rule, scaling and the linkage map.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "linkages/linkage_records_test.h"
#include "text/text_attributes.h"

namespace {

using dgn::testing::Bytes;
using dgn::testing::le;
using dgn::testing::real;
using dgn::testing::operator+;

// Packs the three flag words little-endian in 2, 2 and 4 bytes, the eight bytes that follow the
// header word in each linkage.
Bytes flags(OdUInt16 f1, OdUInt16 f2, OdUInt32 f3) { return le(f1, 2) + le(f2, 2) + le(f3, 4); }

// The stored linkage: header word for the data, the data, zero bytes to the size rule.
Bytes stored(const Bytes& afterHeader) { return dgn::testing::linkage(CDGAttribText::kPrimaryId, afterHeader); }

// One row of the table: set brings a fresh record to the state, and afterHeader is the body
// expected for it, without header word and padding. The writing test uses both; the reading test
// needs only the bytes.
struct Case {
    const char* what;
    std::function<void(CDGAttribText&)> set;
    Bytes afterHeader;
};

// Built once and shared by the writing and the reading test, so a row added here is checked in
// both directions. Each row starts from a default record, and a value it does not flag must not
// appear in its bytes.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"no flag: the flag words alone", [](CDGAttribText&) {}, flags(0, 0, 0)},
        {"underline offset", [](CDGAttribText& r) { r.setFlag1(2, true), r.lengthY1 = 0.25; },
         flags(0x0004, 0, 0) + real(0.25)},
        {"spacing with mode A (bit 0)", [](CDGAttribText& r) { r.setLengthX1(1.5); }, flags(0x0001, 0, 0) + real(1.5)},
        {"spacing with mode B (bit 1) alone", [](CDGAttribText& r) { r.setFlag1(1, true), r.lengthX1 = 2.0; },
         flags(0x0002, 0, 0) + real(2.0)},
        {"spacing with mode C (third word bit 22) alone",
         [](CDGAttribText& r) { r.setFlag3(22, true), r.lengthX1 = 3.0; }, flags(0, 0, 0x400000) + real(3.0)},
        {"auxiliary value 936", [](CDGAttribText& r) { r.setWord1(936); }, flags(0x0200, 0, 0) + le(936, 4)},
        {"background group",
         [](CDGAttribText& r) {
             // Bit 11 brings six values at once. groupWord4 goes last, after the two lengths,
             // although its name would place it beside the other three words; the distinct numbers
             // would expose a swap.
             r.setFlag1(11, true);
             r.groupWord1 = 3, r.groupWord2 = 4, r.groupWord3 = 5, r.groupWord4 = 6;
             r.groupLengthX = 0.5, r.groupLengthY = 0.75;
         },
         flags(0x0800, 0, 0) + le(3, 4) + le(4, 4) + le(5, 4) + real(0.5) + real(0.75) + le(6, 4)},
        {"underline and overline groups",
         [](CDGAttribText& r) {
             // Bits 16 and 17 together give 0x30000, and each brings three words, with tripleA
             // ahead of tripleB.
             r.setFlag3(16, true), r.setFlag3(17, true);
             r.tripleA = {1, 2, 3}, r.tripleB = {7, 8, 9};
         },
         flags(0, 0, 0x30000) + le(1, 4) + le(2, 4) + le(3, 4) + le(7, 4) + le(8, 4) + le(9, 4)},
        {"auxiliary length", [](CDGAttribText& r) { r.setFlag3(19, true), r.value2 = 12.5; },
         flags(0, 0, 0x80000) + real(12.5)},
        {"override words", [](CDGAttribText& r) { r.setFlag3(18, true), r.pairWordLow = 1, r.pairWordHigh = 0x800; },
         flags(0, 0, 0x40000) + Bytes{0x01, 0, 0, 0, 0, 0x08, 0, 0}},
        {"colour", [](CDGAttribText& r) { r.setFlag3(21, true), r.word4 = 42; }, flags(0, 0, 0x200000) + le(42, 4)},
        {"the second flag word and carried bits travel as they are",
         [](CDGAttribText& r) { r.flags2 = 0xBEEF, r.flags3 = 0xF8000000u | (0xA5u << 7); },
         flags(0, 0xBEEF, 0xF8000000u | (0xA5u << 7))},
        {"every value in its fixed order",
         [](CDGAttribText& r) {
             // 0x8F0D is 0x8000 + 0x0F00 + 0x000D, which gives bit 15, bits 8 to 11, and bits 0, 2
             // and 3.
             r.flags1 = 0x8F0D;    // bits 0, 2, 3, 8, 9, 10, 11, 15
             r.flags3 = 0x3F0001;  // bits 0, 16 to 21
             // The values count from 1 to 25 in the order in which they are written, so two fields
             // that change places cannot cancel out.
             r.lengthX1 = 1, r.value1 = 2, r.lengthY1 = 3, r.pairX = 4, r.pairY = 5, r.word1 = 6, r.word2 = 7;
             r.groupWord1 = 8, r.groupWord2 = 9, r.groupWord3 = 10, r.groupLengthX = 11, r.groupLengthY = 12;
             r.groupWord4 = 13, r.lengthY2 = 14, r.word3 = 15, r.tripleA = {16, 17, 18}, r.tripleB = {19, 20, 21};
             r.value2 = 22, r.pairWordLow = 23, r.pairWordHigh = 24, r.word4 = 25;
         },
         flags(0x8F0D, 0, 0x3F0001) + real(1) + real(2) + real(3) + real(4) + real(5) + le(6, 4) + le(7, 4) + le(8, 4) +
             le(9, 4) + le(10, 4) + real(11) + real(12) + le(13, 4) + real(14) + le(15, 4) + le(16, 4) + le(17, 4) +
             le(18, 4) + le(19, 4) + le(20, 4) + le(21, 4) + real(22) + le(23, 4) + le(24, 4) + le(25, 4)},
    };
    return list;
}

TEST(TextAttributeLinkage, WritesEachFlaggedValueInItsPlace) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        CDGAttribText r;
        c.set(r);
        const OdBinaryData form = r.linkageForm();
        EXPECT_EQ(Bytes(form.begin(), form.end()), stored(c.afterHeader));
    }
}

TEST(TextAttributeLinkage, ReadsTheSameBytesBackIntoTheSameRecord) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = stored(c.afterHeader);
        CDGAttribText r;
        ASSERT_EQ(r.readBody(bytes.data(), OdUInt32(bytes.size())), eOk);
        // Writing the record again and comparing bytes checks the fields without naming them: a
        // value read into the wrong field would come out in another place.
        const OdBinaryData again = r.linkageForm();
        EXPECT_EQ(Bytes(again.begin(), again.end()), bytes);
    }
}

TEST(TextAttributeLinkage, ShortLinkageStopsAndKeepsWhatCameBefore) {
    // Spacing and slant announced, only the spacing there.
    const Bytes bytes = le(0x80D41005, 4) + flags(0x0009, 0, 0) + real(4.0);
    CDGAttribText r;
    // A value other than the default, so that a field the reader left alone can be told from one
    // it reset to zero.
    r.value1 = 0.5;
    EXPECT_EQ(r.readBody(bytes.data(), OdUInt32(bytes.size())), eEndOfFile);
    EXPECT_EQ(r.lengthX1, 4.0);
    EXPECT_EQ(r.value1, 0.5);
    CDGAttribText none;
    // Six bytes hold the header word and flags1 but not the other two flag words, so not even
    // flags1 may be taken over.
    EXPECT_EQ(none.readBody(bytes.data(), 6), eEndOfFile);
    EXPECT_EQ(none.flags1, 0);
}

TEST(TextAttributeLinkage, DoublesOutsideTheZeroRuleReadAsZero) {
    // Bit 3 of flags1 announces value1 and bit 0 of flags3 announces lengthY2. All the bytes are
    // there, so the read answers eOk although neither double is usable.
    const Bytes bytes = stored(flags(0x0008, 0, 0x1) + real(std::numeric_limits<double>::quiet_NaN()) +
                               real(std::numeric_limits<double>::infinity()));
    CDGAttribText r;
    ASSERT_EQ(r.readBody(bytes.data(), OdUInt32(bytes.size())), eOk);
    EXPECT_EQ(r.value1, 0.0);
    EXPECT_EQ(r.lengthY2, 0.0);
}

TEST(TextAttributeLinkage, SettersAndScaling) {
    CDGAttribText r;
    EXPECT_EQ(r.setLengthX1(-1.0), eInvalidInput);
    EXPECT_EQ(r.setLengthX1(2.0), eOk);
    EXPECT_EQ(r.setLengthX1(0.0), eOk);
    EXPECT_FALSE(r.flag1(0));
    EXPECT_EQ(r.lengthX1, 2.0);  // kept, no longer stored
    // Assigned directly, so bit 9 stays clear and getWord1() answers 0 in spite of the 77.
    r.word1 = 77;
    EXPECT_EQ(r.getWord1(), 0);
    r.setWord1(0);
    EXPECT_EQ(r.word1, 1251);

    // With factors 2 and 3, pairX and groupLengthX become 2 while pairY and lengthY1 become 3. The
    // two refused calls change nothing, and the last factor of 0.5 takes pairY from 3 to 1.5.
    r.pairX = 1, r.pairY = 1, r.lengthY1 = 1, r.groupLengthX = 1;
    EXPECT_EQ(r.scaleLengthsXY(2, 3), eOk);
    EXPECT_EQ(r.pairX, 2.0);
    EXPECT_EQ(r.pairY, 3.0);
    EXPECT_EQ(r.lengthY1, 3.0);
    EXPECT_EQ(r.groupLengthX, 2.0);
    EXPECT_EQ(r.scaleLengths(0.0), eInvalidInput);
    EXPECT_EQ(r.scaleLengthsXY(2, -1), eInvalidInput);
    EXPECT_EQ(r.pairX, 2.0);
    EXPECT_EQ(r.scaleLengths(0.5), eOk);
    EXPECT_EQ(r.pairY, 1.5);
}

TEST(TextAttributeLinkage, LinkageMapStoreAndLoad) {
    LinkageMap map;
    CDGAttribText r;
    EXPECT_EQ(r.loadFromLinkages(map), eKeyNotFound);
    // Sets bit 9 of flags1. Without a flag, storeInLinkages would add nothing to the map.
    r.setWord1(936);
    r.storeInLinkages(map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.entries()[0].key, CDGAttribText::kPrimaryId);
    CDGAttribText back;
    EXPECT_EQ(back.loadFromLinkages(map), eOk);
    EXPECT_EQ(back.getWord1(), 936);
    // A record without flags takes its linkage away.
    CDGAttribText empty;
    empty.storeInLinkages(map);
    EXPECT_TRUE(map.empty());
}

}  // namespace
