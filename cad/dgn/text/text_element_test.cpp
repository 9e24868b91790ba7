// Text elements through the record road a file takes: records packed by hand in the three text
// forms, loaded into their class and written back byte for byte; the writer's choice of form;
// hostile records; the setters with their override flags and table checks; conversion between
// 2D and 3D texts.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "cadkit/config.h"
#include "database/database.h"
#include "elements/element_record.h"
#include "linkages/linkage_records_test.h"
#include "module/element_records.h"
#include "text/text_element.h"
#include "text/text_testing.h"
#include "views/view.h"
#include "views/view_group.h"

namespace {

// Namespace-scope initialisation calls textEnvironment() before the tests run, so what it sets up
// is in place by the time the first fixture's SetUp executes.
dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using dgn::testing::Bytes;
using dgn::testing::errorCode;
using dgn::testing::le;
using dgn::testing::real;
using dgn::testing::operator+;

// Resource font 7 of the test map ("FILL_DEMO") stands for a big font in code page 932.
constexpr OdUInt32 kJapaneseFont = 7;

// Takes a copy of the current configuration, changes one entry and puts the whole back, so the
// other settings keep their values. Calling it again writes the same entry again, which lets SetUp
// do it before each test.
void configureBigFont() {
    cadkit::Config c = cadkit::config();
    c.fonts.bigFontCodePages["fill_demo.shx"] = 932;
    cadkit::configure(c);
}

// Describes a record to pack, truthful by default. The two counts can be made to lie: left at ~0
// they follow the real sizes, given a number they are stored as is, whatever the bytes behind them
// hold. That is how the tests announce 5000 text bytes while supplying two.
struct TextRecord {
    TextRecord(bool threeD_, OdUInt32 font_, Bytes text_, Bytes fields_, OdUInt32 fieldCount_ = ~0u,
               OdUInt32 byteCount_ = ~0u, Bytes linkages_ = {})
        : threeD(threeD_),
          font(font_),
          text(std::move(text_)),
          fields(std::move(fields_)),
          fieldCount(fieldCount_),
          byteCount(byteCount_),
          linkages(std::move(linkages_)) {}
    bool threeD;
    OdUInt32 font;
    Bytes text;
    Bytes fields;         // 3 bytes each
    OdUInt32 fieldCount;  // the stored M; the fields' count when ~0
    OdUInt32 byteCount;   // the stored N; the text's length when ~0
    Bytes linkages;
    // Not a constructor parameter, so the packed records share this angle. In a 3D record it
    // becomes the quaternion of a turn about z: w = cos(0.25), z = sin(0.25).
    double rotation = 0.5;
};

// A type-17 record: header, display record, body, linkage words.
Bytes record(const TextRecord& t) {
    // Body offsets that the tests rely on: font at 0, a 2-byte 2 at 4, the text's byte count at 6,
    // four reals from 8 to 40. The 2D branch then adds three reals (to 64), the 3D branch seven
    // (to 96).
    Bytes body = le(t.font, 4) + le(2, 2) + le(t.byteCount == ~0u ? t.text.size() : t.byteCount, 2) + real(1000.0) +
                 real(2000.0) + real(0) + real(0);
    if (t.threeD)
        body = body + real(std::cos(t.rotation / 2)) + real(0) + real(0) + real(std::sin(t.rotation / 2)) + real(10) +
               real(20) + real(30);
    else
        body = body + real(t.rotation) + real(10) + real(20);
    // The field count takes two bytes, so the text starts at body offset 66 in 2D and 98 in 3D,
    // with the fields directly behind it. The division by 3 drops a remainder: four field bytes
    // count as one field.
    body = body + le(t.fieldCount == ~0u ? t.fields.size() / 3 : t.fieldCount, 2) + t.text + t.fields;
    // The header counts in 2-byte words, so the body must have an even length. A 3D text of three
    // characters without fields ends at 98 + 3 = 101 and gets one zero byte.
    if (body.size() % 2) body.push_back(0);
    // The display record is 72 bytes long. Apart from the body's layout, its 0x0800 word is all
    // that tells a 3D record from a 2D one, so the two must be set from the same switch.
    Bytes disp = le(0, 4) + le(0x80000000u, 4) + le(t.threeD ? 0x0800 : 0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
                 le(1, 4) + Bytes(48, 0);
    // Offset at which the linkages begin: 36 header bytes, 72 of display record, then the padded
    // body.
    const OdUInt32 before = 36 + OdUInt32(disp.size() + body.size());
    // Length in words without the first four bytes. A 2D record with four text bytes, two fields
    // and no linkages has a body of 66 + 4 + 6 = 76, so before is 184 and words is (184 - 4) / 2 =
    // 90.
    const OdUInt32 words = (before + OdUInt32(t.linkages.size()) - 4) / 2;
    // The header holds two lengths in the same measure: first the whole element, then the part
    // before the linkages. They are equal when there are no linkages. The fields here add up to
    // the 36 bytes assumed above.
    Bytes head = le(0, 4) + le(17, 2) + le(0x1000, 2) + le(words, 4) + le((before - 4) / 2, 4) + le(64, 4) +
                 le(0x501, 8) + real(1.6e12);
    return head + disp + body + t.linkages;
}

OdDgElementPtr load(const Bytes& bytes) { return dgn::loadElementRecord(bytes.data(), bytes.size()); }
Bytes written(const OdDgElement* e) { return dgn::testing::bytesOf(dgn::writeElementRecord(e)); }
// Expected bytes pass through normalizedRecord before they are compared with written(), so a round
// trip is measured against that form of the packed record and not against the raw input.
Bytes normalized(const Bytes& b) { return dgn::testing::bytesOf(dgn::normalizedRecord(b.data(), OdUInt32(b.size()))); }
// Gives null when the implementation is no text, for instance when the loader fell back to a
// proxy. Tests therefore assert on the result before they use it; the element itself must not be
// null.
ETextBase* textOf(const OdDgElement* e) { return dynamic_cast<ETextBase*>(e->impl()); }
// Two bytes a code unit, low byte first, without a marker: callers put FF FD or FF FE in front
// themselves.
Bytes utf16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) dgn::testing::put(b, c, 2);
    return b;
}

// A 32980 linkage with underline offset 0.25 and colour 5.
Bytes attributeLinkage() {
    // Two flag bits are set, one in the first word and one in the 32-bit word, and two values
    // follow in that order: the offset, then the colour. The values must stay in step with the
    // flags, since nothing else says what they are.
    return dgn::testing::linkage(32980, le(0x0004, 2) + le(0, 2) + le(0x200000, 4) + real(0.25) + le(5, 4));
}

class TextRecords : public ::testing::Test {
protected:
    // Runs before each test, so a single test or a shuffled run still finds the font map and the
    // big font's code page.
    void SetUp() override {
        dgn::testing::buildProcessMap();
        configureBigFont();
    }
};

// Packs a record, loads it, checks the decoded text, the form noted while reading and the
// linkage's properties, then writes the untouched element and compares. Nothing is set in between,
// because a setter may make the writer lay the text out anew.
TEST_F(TextRecords, EachFormRoundTripsByteForByte) {
    // Two fields of three bytes. Cases that use an empty list instead cover a stored field count
    // of 0.
    const Bytes fields = {1, 2, 0, 4, 1, 9};
    struct Case {
        const char* what;
        TextRecord r;
        std::u16string text;
        dgn::TextEncoding form;
    };
    const Case cases[] = {
        {"code page 1252", {false, 3, {'M', 'a', 0xDF, 'e'}, fields}, u"Maße", dgn::TextEncoding::kEightBit},
        {"code page 932 of the big font",
         {false, kJapaneseFont, {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 'A'}, fields},
         u"日本語A",
         dgn::TextEncoding::kEightBit},
        {"UTF-16 behind FF FD",
         {false, 3, Bytes{0xFF, 0xFD} + utf16(u"Ωmega"), fields},
         u"Ωmega",
         dgn::TextEncoding::kUtf16},
        {"UTF-16 behind FF FE, TrueType",
         {false, 1024, Bytes{0xFF, 0xFE} + utf16(u"Ωx"), {}},
         u"Ωx",
         dgn::TextEncoding::kUtf16},
        {"marked 8-bit, TrueType",
         {false, 1024, {0xFF, 0xFE, 0x01, 0x00, 'A', 'B'}, fields},
         u"AB",
         dgn::TextEncoding::kMarkedEightBit},
        // Not the form the writer would choose for the font: it goes back as it was read.
        {"plain 8-bit, TrueType", {false, 1024, {'A', 'B'}, fields}, u"AB", dgn::TextEncoding::kEightBit},
        {"UTF-16 behind FF FD, TrueType",
         {true, 0x7FFFFFFF, Bytes{0xFF, 0xFD} + utf16(u"z"), {}},
         u"z",
         dgn::TextEncoding::kUtf16},
        {"3D, code page 1252, odd length", {true, 3, {'a', 'b', 'c'}, {}}, u"abc", dgn::TextEncoding::kEightBit},
        {"3D, UTF-16", {true, 3, Bytes{0xFF, 0xFD} + utf16(u"Ω"), fields}, u"Ω", dgn::TextEncoding::kUtf16},
        {"empty text", {false, 3, {}, fields}, u"", dgn::TextEncoding::kNone},
    };
    // Each case is copied, not referenced, because the loop adds the linkage to its record.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        c.r.linkages = attributeLinkage();
        const Bytes bytes = record(c.r);
        OdDgElementPtr e = load(bytes);
        ASSERT_TRUE(textOf(e));
        EXPECT_STREQ(e->isA()->name().toUtf8().c_str(), c.r.threeD ? "OdDgText3d" : "OdDgText2d");
        EXPECT_EQ(textOf(e)->encodingRead(), c.form);
        // Rebuilt as a std::u16string so that the characters are compared, not the pointers.
        EXPECT_EQ(std::u16string(textOf(e)->text().c_str()), c.text);
        EXPECT_EQ(textOf(e)->enterDataFields.size(), c.r.fields.size() / 3);
        EXPECT_TRUE(textOf(e)->properties.UnderlineFlag);
        // An exact comparison is sound here: 0.25 has an exact binary form and the value is only
        // stored and read back.
        EXPECT_EQ(textOf(e)->properties.UnderlineOffset, 0.25);
        EXPECT_EQ(textOf(e)->properties.Color, 5u);
        EXPECT_EQ(written(e), normalized(bytes));
    }
}

TEST_F(TextRecords, WhatFollowsTheFieldsGoesBackWhole) {
    // (what, the body's bytes behind the enter data fields, the stored field count): the record
    // is written back byte for byte however its writer laid it out.
    struct Case {
        const char* what;
        Bytes fields;
        OdUInt32 count;
    };
    // With two text bytes the first field ends at body offset 66 + 2 + 3 = 71, so 0x5A sits
    // exactly where the pad byte belongs. The second case runs to 77 and gets a zero pad from
    // record() behind its six extra bytes.
    const Case cases[] = {
        {"a pad byte that is not 0", {1, 1, 0, 0x5A}, 1},
        {"words behind the fields", {1, 1, 0, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03}, 1},
        {"bytes behind an empty text and no fields", {0xAB, 0xCD}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count has to be passed explicitly. Derived from the size, the nine bytes of the
        // second case would be announced as three fields and nothing would be left over behind
        // them. A count of 0 also selects the empty text.
        const Bytes bytes = record(TextRecord(false, 3, c.count ? Bytes{'a', 'b'} : Bytes{}, c.fields, c.count));
        OdDgElementPtr e = load(bytes);
        ASSERT_TRUE(textOf(e));
        EXPECT_EQ(textOf(e)->enterDataFields.size(), c.count);
        EXPECT_EQ(written(e), normalized(bytes));
    }
}

TEST_F(TextRecords, TextSetAnewTakesTheWritersForm) {
    // Read in the plain form from a TrueType font; set again, it takes the marked form, and the
    // bytes behind the fields give way to the pad of the new layout.
    const Bytes bytes = record(TextRecord(false, 1024, {'A', 'B'}, {1, 1, 0, 0xAB, 0xCD, 0xEF}, 1));
    OdDgElementPtr e = load(bytes);
    ASSERT_TRUE(textOf(e));
    // The control step: before any change the plain form and the extra bytes come back as they
    // were read.
    EXPECT_EQ(written(e), normalized(bytes));
    // The string is the one already there, yet setting it is enough to give up the form noted at
    // reading.
    textOf(e)->setText(u"AB");
    const Bytes out = written(e);
    // The byte count, low byte first, at body offset 6; the body starts at 108, after 36 header
    // bytes and 72 of display record. It includes the marker: four bytes of FF FE 01 00 plus two
    // characters make 6.
    EXPECT_EQ(out[108 + 6] | out[108 + 7] << 8, 6);
    EXPECT_EQ(Bytes(out.begin() + 108 + 66, out.begin() + 108 + 72), (Bytes{0xFF, 0xFE, 0x01, 0x00, 'A', 'B'}));
    OdDgElementPtr back = load(out);
    EXPECT_EQ(std::u16string(textOf(back)->text().c_str()), u"AB");
    // Only the bytes behind the fields are given up; the field itself survives the new layout.
    EXPECT_EQ(textOf(back)->enterDataFields.size(), 1u);
    // A new font number encodes the text afresh too.
    OdDgElementPtr other = load(bytes);
    // Assigned straight to the implementation's field, so no setter runs. The change of font has
    // to be noticed when the record is written.
    textOf(other)->fontNumber = 1025;
    const Bytes refont = written(other);
    EXPECT_EQ(refont[108 + 6] | refont[108 + 7] << 8, 6);
}

TEST_F(TextRecords, WriterChoosesTheFormThatKeepsTheText) {
    struct Case {
        const char* what;
        OdUInt32 font;
        std::u16string text;
        Bytes bytes;
    };
    // In the two unusual TrueType cases the plain choice would not read back. Wide text beginning
    // with U+0001 would start FF FE 01 00, the marker of the 8-bit form, so it is stored as plain
    // 1252 bytes, where 0x80 is the euro sign. U+0080 fits in a byte, but 1252 would read that
    // byte as the euro sign, so it goes out wide.
    const Case cases[] = {
        {"one byte a character", 3, u"AB", {'A', 'B'}},
        {"a character 1252 lacks", 3, u"AΩ", Bytes{0xFF, 0xFD} + utf16(u"AΩ")},
        {"a character the big font's page lacks", kJapaneseFont, u"é日", Bytes{0xFF, 0xFD} + utf16(u"é日")},
        {"double-byte text in its page", kJapaneseFont, u"日本", {0x93, 0xFA, 0x96, 0x7B}},
        {"TrueType, 8-bit", 1024, u"AB", {0xFF, 0xFE, 0x01, 0x00, 'A', 'B'}},
        {"TrueType, wide", 1024, u"AΩ", Bytes{0xFF, 0xFE} + utf16(u"AΩ")},
        {"TrueType, wide, beginning with U+0001", 1024, u"\u0001€", {0x01, 0x80}},
        {"TrueType, a low byte 1252 reads otherwise", 1024, u"A\u0080", Bytes{0xFF, 0xFE} + utf16(u"A\u0080")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgText2dPtr t = OdDgText2d::createObject();
        t->setFontEntryId(c.font);
        t->setText(OdString(c.text.c_str()));
        const Bytes out = written(t.get());
        // N at body offset 6, the text at 66 (after the 108 bytes of header and display record).
        ASSERT_GE(out.size(), 108u + 66u + c.bytes.size());
        EXPECT_EQ(out[108 + 6] | out[108 + 7] << 8, int(c.bytes.size()));
        EXPECT_EQ(Bytes(out.begin() + 108 + 66, out.begin() + 108 + 66 + c.bytes.size()), c.bytes);
        // The expected bytes alone would not show that the reader agrees with the writer, so the
        // record is also loaded and its text compared.
        OdDgElementPtr back = load(out);
        EXPECT_EQ(std::u16string(textOf(back)->text().c_str()), c.text);
    }
}

TEST_F(TextRecords, HostileRecordsStayWithinTheirBytes) {
    // A byte count past the element: the record is kept by a proxy, unchanged.
    {
        // The element's body is 68 bytes long, while its byte count announces 5000.
        const Bytes bytes = record(TextRecord(false, 3, {'a', 'b'}, {}, ~0u, 5000));
        OdDgElementPtr e = load(bytes);
        EXPECT_FALSE(textOf(e));
        EXPECT_STREQ(e->isA()->name().toUtf8().c_str(), "OdDgProxyElement");
        EXPECT_EQ(written(e), normalized(bytes));
    }
    // Fields running past the end are dropped; the text stays.
    {
        // Forty fields would take 120 bytes, but only one field and a pad byte are there. The list
        // is dropped as a whole, including the one field that is complete.
        OdDgElementPtr e = load(record(TextRecord(false, 3, {'a', 'b'}, {1, 1, 0}, 40)));
        ASSERT_TRUE(textOf(e));
        EXPECT_TRUE(textOf(e)->enterDataFields.empty());
        EXPECT_EQ(std::u16string(textOf(e)->text().c_str()), u"ab");
    }
    struct Case {
        const char* what;
        OdUInt32 font;
        Bytes text;
        std::u16string decoded;
    };
    // What cannot be decoded turns into U+FFFD and does not cost the characters before it. A
    // marker with nothing behind it is an empty text, while a lone FF is too short to be a marker
    // and is read as the 1252 character it stands for.
    const Case cases[] = {
        {"an odd byte count in the UTF-16 form", 3, {0xFF, 0xFD, 'A', 0, 'B'}, u"A\uFFFD"},
        {"a 932 lead byte at the end", kJapaneseFont, {'A', 0x93}, u"A\uFFFD"},
        {"two bytes of marker only", 3, {0xFF, 0xFE}, u""},
        {"a single byte", 3, {0xFF}, u"\u00FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgElementPtr e = load(record(TextRecord(false, c.font, c.text, {})));
        ASSERT_TRUE(textOf(e));
        EXPECT_EQ(std::u16string(textOf(e)->text().c_str()), c.decoded);
    }
}

// The limit comes from the 16-bit byte count and applies to the encoded bytes, marker included,
// not to the characters. setText takes any of these lengths; the error is raised by the write.
TEST_F(TextRecords, TextTooLongForItsCountIsRefused) {
    OdDgText2dPtr t = OdDgText2d::createObject();
    t->setText(OdString(std::u16string(70000, u'x').c_str()));
    EXPECT_EQ(errorCode([&] { written(t.get()); }), eInvalidInput);
    // The largest count that fits: 65,535 one-byte characters without a marker. errorCode gives 0
    // when the call raises nothing.
    t->setText(OdString(std::u16string(65535, u'x').c_str()));
    EXPECT_EQ(errorCode([&] { written(t.get()); }), 0);
    // 32,767 wide characters need 65,536 bytes behind the marker.
    t->setText(OdString(std::u16string(32767, u'Ω').c_str()));
    EXPECT_EQ(errorCode([&] { written(t.get()); }), eInvalidInput);
}

TEST_F(TextRecords, ShortAttributeLinkageIsKeptUntilAPropertyIsSet) {
    // Spacing and slant announced, only the spacing there.
    const Bytes shortLinkage = dgn::testing::linkage(32980, le(0x0009, 2) + le(0, 2) + le(0, 4) + real(4.0));
    // The two ~0u keep both counts truthful, so the linkage is the only irregular part of the
    // record.
    const Bytes bytes = record(TextRecord(false, 3, {'a'}, {}, ~0u, ~0u, shortLinkage));
    OdDgElementPtr e = load(bytes);
    ASSERT_TRUE(textOf(e));
    // The incomplete linkage goes back as read as long as no property has been set.
    EXPECT_EQ(written(e), normalized(bytes));
    OdDgText2dPtr t = OdDgText2d::cast(e.get());
    // t and e are the same element, so the change shows in written(e). From here the linkage is
    // built from the properties instead of copied.
    t->setBoldFlag(true);
    const Bytes changed = written(e);
    OdDgElementPtr back = load(changed);
    EXPECT_TRUE(textOf(back)->properties.BoldFlag);
    // The override words travel only with flag E.
    EXPECT_FALSE(textOf(back)->properties.getOverride(dgn::kOverride_BoldOverride));
    // The first save did not clear the override in memory. Raising flag E is enough for the next
    // save to carry it.
    t->setAuxFlagE(true);
    back = load(written(e));
    EXPECT_TRUE(textOf(back)->properties.getOverride(dgn::kOverride_BoldOverride));
}

// Sets a spread of properties on a new 3D text, saves, loads and reads them back. Flag B is the
// one that is set here and must be gone afterwards.
TEST_F(TextRecords, PropertiesSurviveSavingExceptTheMemoryOnlyOnes) {
    OdDgText3dPtr t = OdDgText3d::createObject();
    t->setText(u"x");
    t->setCharacterSpacing(1.5, 2);
    t->setAuxFlagB(true);
    t->setAuxLength(7.5);
    t->setBackground(1, 2, 3, 4, OdGeVector2d(0.5, 0.25));
    t->setOverlineStyle(7, 8, 9);
    t->setAuxModeD(3);
    t->setAuxByteB(0xA5);
    OdDgElementPtr back = load(written(t.get()));
    OdDgText3dPtr b = OdDgText3d::cast(back.get());
    // Starts at 0 so that the 2 expected below can only have come from the getter, which returns
    // the mode through this reference. At the end the roles are reversed: mode holds 2 and must be
    // brought to 0.
    int mode = 0;
    EXPECT_EQ(b->getCharacterSpacing(mode), 1.5);
    EXPECT_EQ(mode, 2);
    EXPECT_FALSE(b->getAuxFlagB());
    EXPECT_EQ(b->getAuxLength(), 7.5);
    // The flag was never set by hand: setting the length raises it, and it survives the save along
    // with the value.
    EXPECT_TRUE(b->getAuxLengthFlag());
    EXPECT_EQ(b->getBackgroundFillColor(), 4u);
    EXPECT_EQ(b->getBackgroundBorderOffset().y, 0.25);
    EXPECT_EQ(b->getOverlineLineWeight(), 9u);
    EXPECT_EQ(b->getAuxModeD(), 3);
    EXPECT_EQ(b->getAuxByteB(), 0xA5);
    // No style was assigned, and all bits set is how the getter says so.
    EXPECT_EQ(b->getTextStyleId(), 0xFFFFFFFFu);
    // A mode-1 spacing of 0 comes back without its flag.
    t->setCharacterSpacing(0.0, 0);
    t->setCharacterSpacing(0.0, 1);
    back = load(written(t.get()));
    EXPECT_EQ(OdDgText3d::cast(back.get())->getCharacterSpacing(mode), 0.0);
    EXPECT_EQ(mode, 0);
}

// Runs each setter on a new text and compares the complete set of raised override flags, so a flag
// too many fails as well as one too few.
TEST_F(TextRecords, SettersRaiseTheirOverrideFlags) {
    using namespace dgn;
    struct Case {
        const char* what;
        std::function<void(OdDgText2d*)> set;
        std::vector<int> raised;
    };
    // The offset setters raise the flag of their line as well as that of the offset, and the
    // grouped setters raise one flag for each part they fill: 20 to 25 for the background, 26 to
    // 28 and 29 to 31 for the two line styles.
    const Case cases[] = {
        {"underline flag", [](OdDgText2d* t) { t->setUnderlineFlag(true); }, {kOverride_UnderlineOverride}},
        {"underline offset",
         [](OdDgText2d* t) { t->setUnderlineOffset(2.5); },
         {kOverride_UnderlineOffsetOverride, kOverride_UnderlineOverride}},
        {"overline offset",
         [](OdDgText2d* t) { t->setOverlineOffset(1); },
         {kOverride_OverlineOffsetOverride, kOverride_OverlineOverride}},
        {"slant angle", [](OdDgText2d* t) { t->setSlantAngle(0.2); }, {kOverride_SlantOverride}},
        {"slant switch", [](OdDgText2d* t) { t->setSlant(false); }, {kOverride_SlantOverride}},
        {"bold", [](OdDgText2d* t) { t->setBoldFlag(true); }, {kOverride_BoldOverride}},
        {"sub- and superscript",
         [](OdDgText2d* t) { t->setSubscriptFlag(true), t->setSuperscriptFlag(true); },
         {kOverride_SuperscriptOverride, kOverride_SubscriptOverride}},
        {"background", [](OdDgText2d* t) { t->setBackground(1, 2, 3, 4, OdGeVector2d()); }, {20, 21, 22, 23, 24, 25}},
        {"underline style", [](OdDgText2d* t) { t->setUnderlineStyle(1, 2, 3); }, {26, 27, 28}},
        {"overline style", [](OdDgText2d* t) { t->setOverlineStyle(1, 2, 3); }, {29, 30, 31}},
        {"text offset", [](OdDgText2d* t) { t->setTextOffset(OdGeVector2d(1, 2)); }, {kOverride_TextOffsetOverride}},
        {"colour flag", [](OdDgText2d* t) { t->setColorFlag(true); }, {kOverride_ColorOverride}},
        {"flag F", [](OdDgText2d* t) { t->setAuxFlagF(true); }, {kOverride_AuxFlagFOverride}},
        {"backwards, upside down",
         [](OdDgText2d* t) { t->setBackwardsFlag(true), t->setUpsideDownFlag(true); },
         {kOverride_BackwardsOverride, kOverride_UpsideDownOverride}},
        {"spacing mode C flag", [](OdDgText2d* t) { t->setSpacingModeCFlag(true); }, {kOverride_SpacingModeCOverride}},
        {"font", [](OdDgText2d* t) { t->setFontEntryId(200); }, {kOverride_FontOverride}},
        {"big font 0", [](OdDgText2d* t) { t->setBigFont(0); }, {kOverride_BigFontOverride}},
        {"width", [](OdDgText2d* t) { t->setLengthMultiplier(6.0); }, {kOverride_WidthOverride}},
        {"height", [](OdDgText2d* t) { t->setHeightMultiplier(6.0); }, {kOverride_HeightOverride}},
        {"justification", [](OdDgText2d* t) { t->setJustification(7); }, {kOverride_JustificationOverride}},
        {"raising nothing",
         [](OdDgText2d* t) {
             // Comma operators chain the calls on a single text, so one unexpected flag from any
             // of them fails the case. setTextLength and setTextHeight belong here although the
             // two multiplier setters raise flags.
             t->setTextLength(5), t->setTextHeight(5), t->setCharacterSpacing(1, 1), t->setAuxValue(3);
             t->setVerticalFlag(true), t->setAuxLength(1), t->setTextStyleId(12), t->setText(u"x");
         },
         {}},
        {"one flag set and cleared by its own setter",
         [](OdDgText2d* t) { t->setUnderlineOverride(true), t->setUnderlineOverride(false); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new text for each case keeps flags raised by an earlier setter out of the comparison.
        OdDgText2dPtr t = OdDgText2d::createObject();
        c.set(t.get());
        std::vector<int> raised;
        // Walks override numbers 0 to 43, so the collected list is in ascending order.
        for (int k = 0; k < 44; ++k)
            if (textOf(t)->properties.getOverride(k)) raised.push_back(k);
        // The case is const and its list may be in any order, as with superscript before
        // subscript, so a copy is sorted to match the scan.
        std::vector<int> expected = c.raised;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(raised, expected);
    }
    OdDgText2dPtr t = OdDgText2d::createObject();
    t->setLengthMultiplier(6.0);
    // The stored field and the accessors use different units: 6.0 passed in is held as 1000.0 and
    // converted back by the getter. Code that works on the field directly must allow for this.
    EXPECT_DOUBLE_EQ(textOf(t)->lengthMultiplier, 1000.0);
    EXPECT_DOUBLE_EQ(t->getLengthMultiplier(), 6.0);
    t->setUnderlineOffset(2.5);
    t->setUnderlineFlag(false);
    EXPECT_FALSE(t->getUnderlineFlag());
    // Switching the underline off clears the flag but not the override: the two are separate, and
    // an override can accompany a property that is off.
    EXPECT_TRUE(t->getUnderlineOverride());
}

TEST_F(TextRecords, TableChecksAndTheWriteCheck) {
    OdDgDatabasePtr db = dgn::testing::textServices().createDatabase();
    OdDgText2dPtr t = OdDgText2d::createObject();
    // Attaches the database to the implementation without adding the text to a model. That is
    // enough for the setters to look entries up in its tables.
    t->impl()->setDatabase(db.get());
    t->setFontEntryId(200);  // the resource range needs no record
    EXPECT_EQ(t->getFontEntryId(), 200u);
    t->setFontEntryId(1500);  // no such record
    // A refused number raises no error. The setter leaves the earlier value, 200, in place.
    EXPECT_EQ(t->getFontEntryId(), 200u);
    t->setBigFont(1500);
    // A refused big font must leave no trace, so both the flag and its override stay down.
    EXPECT_FALSE(t->getBigFontFlag());
    EXPECT_FALSE(t->getBigFontOverride());
    t->setTextStyleId(9);  // the design has no text style 9
    EXPECT_FALSE(t->getTextStyleFlag());
    EXPECT_EQ(t->getTextStyleId(), 0xFFFFFFFFu);
    // Colour: without a style only the element's.
    t->setColorIndex(3);
    EXPECT_EQ(t->getColorIndex(), 3u);
    // The colour went to the element itself, so the text's own colour flag stays down. The text
    // without a database below takes style 9 and then gets both the flag and the override from the
    // same kind of call.
    EXPECT_FALSE(t->getColorFlag());

    OdDgText2dPtr free = OdDgText2d::createObject();
    free->setTextStyleId(9);  // no database: taken as given
    free->setColorIndex(4);
    EXPECT_TRUE(free->getColorFlag());
    EXPECT_TRUE(free->getColorOverride());
    EXPECT_EQ(free->getColorIndex(), 4u);

    for (bool threeD : {false, true}) {
        SCOPED_TRACE(threeD ? "3D" : "2D");
        OdDgElementPtr e =
            threeD ? OdDgElementPtr(OdDgText3d::createObject()) : OdDgElementPtr(OdDgText2d::createObject());
        e->impl()->setOpenMode(-1);
        // The element is now open for reading only, which is the state the setters below have to
        // refuse.
        e->impl()->setOpenMode(OdDg::kForRead);
        // One setter of each kind: the field list, a property, the text and an override flag. The
        // lambdas refer to threeD and e of this pass, so they must be called before it ends.
        const std::function<void()> setters[] = {
            [&] {
                threeD ? OdDgText3d::cast(e.get())->addEnterDataField({})
                       : OdDgText2d::cast(e.get())->addEnterDataField({});
            },
            [&] { threeD ? OdDgText3d::cast(e.get())->setSlant(true) : OdDgText2d::cast(e.get())->setSlant(true); },
            [&] { threeD ? OdDgText3d::cast(e.get())->setText(u"a") : OdDgText2d::cast(e.get())->setText(u"a"); },
            [&] {
                threeD ? OdDgText3d::cast(e.get())->setBoldOverride(true)
                       : OdDgText2d::cast(e.get())->setBoldOverride(true);
            },
        };
        for (const auto& set : setters) EXPECT_EQ(errorCode(set), eNotOpenForWrite);
        // The check has to come before the change: the refused setSlant(true) must not have
        // altered the property.
        EXPECT_FALSE(textOf(e)->properties.SlantFlag);
    }
}

TEST_F(TextRecords, EnterDataFieldsAndTheTextBox) {
    OdDgText2dPtr t = OdDgText2d::createObject();
    for (OdUInt8 i = 1; i <= 3; ++i) t->addEnterDataField({i, i, i});
    // Removing the first field moves the others down, so start positions 2 and 3 are then found at
    // indices 0 and 1.
    EXPECT_EQ(t->removeEnterDataField(0), eOk);
    EXPECT_EQ(t->getEnterDataField(0).startPosition, 2);
    EXPECT_EQ(t->getEnterDataField(1).startPosition, 3);
    // Reading outside the list gives a default field, whereas setting and removing there return
    // eInvalidInput. Index 2 is one past the end once two fields are left.
    EXPECT_EQ(t->getEnterDataField(-1), EnterDataField());
    EXPECT_EQ(t->setEnterDataField(-1, {}), eInvalidInput);
    EXPECT_EQ(t->removeEnterDataField(2), eInvalidInput);
    EXPECT_EQ(t->getEnterDataFieldCount(), 2u);

    EXPECT_DOUBLE_EQ(t->getLengthMultiplier(), 152400.0);
    t->setText(u"abcde");
    t->setRotation(M_PI / 2);
    t->setOrigin(OdGePoint2d(10, 0));
    OdGeExtents3d box;
    ASSERT_EQ(t->computeExtents(box), eOk);
    // Five characters of 152400 make a line of 762000. The quarter turn about the origin (10, 0)
    // sends the line along y and the height towards negative x, so x goes down to 10 - 152400 and
    // y up to 762000. The tolerance absorbs the rounding of the cosine at a quarter turn.
    EXPECT_NEAR(box.minPoint().x, 10 - 152400.0, 1e-6);
    EXPECT_NEAR(box.maxPoint().y, 762000.0, 1e-6);
}

TEST_F(TextRecords, TwoDimensionsToThreeAndBack) {
    OdDgText2dPtr t = OdDgText2d::createObject();
    t->setText(u"Maße Ω");
    t->setLengthMultiplier(3.0);
    t->setHeightMultiplier(4.5);
    t->setRotation(M_PI / 2);
    t->setOrigin(OdGePoint2d(7, 8));
    t->addEnterDataField({1, 2, 3});
    t->setUnderlineOffset(0.5);
    OdDgText3dPtr three = t->convertTo3d();
    ASSERT_TRUE(three);
    // A 2D angle a becomes the quaternion (cos(a/2), 0, 0, sin(a/2)), so a quarter turn shows up
    // as the sine and cosine of an eighth.
    const OdDgQuaternion q = three->getRotation();
    EXPECT_NEAR(q.w, std::cos(M_PI / 4), 1e-12);
    EXPECT_NEAR(q.z, std::sin(M_PI / 4), 1e-12);
    EXPECT_EQ(three->getOrigin().y, 8.0);
    OdDgText2dPtr two = three->convertTo2d();
    ASSERT_TRUE(two);
    EXPECT_NEAR(two->getRotation(), M_PI / 2, 1e-12);
    EXPECT_EQ(std::u16string(two->getText().c_str()), u"Maße Ω");
    EXPECT_DOUBLE_EQ(two->getLengthMultiplier(), 3.0);
    EXPECT_DOUBLE_EQ(two->getHeightMultiplier(), 4.5);
    // Looks at the intermediate 3D text again after converting it, to show that convertTo2d left
    // its source alone.
    EXPECT_DOUBLE_EQ(three->getLengthMultiplier(), 3.0);
    EXPECT_EQ(two->getEnterDataFieldCount(), 1u);
    EXPECT_EQ(two->getUnderlineOffset(), 0.5);
    EXPECT_EQ(two->getOrigin().x, 7.0);

    // The identity turns into 2π, not 0.
    OdDgText3dPtr plain = OdDgText3d::createObject();
    // Both angles mean the same direction, but the raw number is compared, so code that tests a
    // converted rotation against 0 would miss the unturned case.
    EXPECT_NEAR(plain->convertTo2d()->getRotation(), 2 * M_PI, 1e-12);
    // A scaled 3D text hands its scale to the 2D multipliers and keeps its own.
    OdDgQuaternion unnormalised = {1, 0, 0, 1};  // its matrix takes x to (-1, 2, 0)
    plain->setRotation(unnormalised);
    OdDgText2dPtr scaled = plain->convertTo2d();
    // The x direction comes out with length sqrt(1 + 4), so the default 152400 grows to about
    // 340,777 in the 2D text.
    EXPECT_NEAR(scaled->getLengthMultiplier(), std::sqrt(5.0) * 152400.0, 1e-6);
    EXPECT_DOUBLE_EQ(plain->getLengthMultiplier(), 152400.0);
}

TEST_F(TextRecords, ScalingAndTransforms) {
    OdDgText2dPtr t = OdDgText2d::createObject();
    t->setText(u"a");
    t->setOrigin(OdGePoint2d(1, 2));
    t->setUnderlineOffset(1.0);
    ASSERT_EQ(textOf(t)->scaleBy(2.0), eOk);
    EXPECT_EQ(t->getOrigin().y, 4.0);
    EXPECT_DOUBLE_EQ(t->getLengthMultiplier(), 2 * 152400.0);
    // Scaling reaches the lengths among the text properties too, not just the origin and the
    // multipliers.
    EXPECT_EQ(t->getUnderlineOffset(), 2.0);
    struct Case {
        const char* what;
        OdGeMatrix3d m;
        double rotation;
    };
    // Starts as the identity; only the sign of x is changed.
    OdGeMatrix3d mirror;
    mirror[0][0] = -1;
    // The new angle is where the x direction ends up: the mirror takes (1, 0) to (-1, 0), which
    // gives π. A turn back stays negative and is not brought into the range from 0 to 2π.
    const Case cases[] = {
        {"a quarter turn", OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d(0, 0, 1)), M_PI / 2},
        {"a quarter turn back", OdGeMatrix3d::rotation(-M_PI / 2, OdGeVector3d(0, 0, 1)), -M_PI / 2},
        {"a mirror in x", mirror, M_PI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgText2dPtr r = OdDgText2d::createObject();
        ASSERT_EQ(textOf(r)->transformBy(c.m), eOk);
        EXPECT_NEAR(r->getRotation(), c.rotation, 1e-12);
    }
    OdDgText3dPtr three = OdDgText3d::createObject();
    OdGeMatrix3d stretch;
    // Unequal factors tell the two multipliers apart: x goes into the length and y into the
    // height. The rotation must stay the identity, with none of the stretch left in the
    // quaternion.
    stretch[0][0] = 2, stretch[1][1] = 3;
    ASSERT_EQ(textOf(three)->transformBy(stretch), eOk);
    EXPECT_DOUBLE_EQ(three->getLengthMultiplier(), 2 * 152400.0);
    EXPECT_DOUBLE_EQ(three->getHeightMultiplier(), 3 * 152400.0);
    EXPECT_NEAR(three->getRotation().w, 1.0, 1e-12);
}

}  // namespace

// Which views a text shows in, and its box there: a view hiding texts refuses both; a
// view-independent 3D text has its box turned back by the view's rotation.
TEST_F(TextRecords, ViewsAndViewExtents) {
    OdDgDatabasePtr db = dgn::testing::textServices().createDatabase();
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    ASSERT_TRUE(model);
    // Goes to the implementation class because the default view group is created by a method
    // called on it.
    auto* table = static_cast<OdDgViewGroupTableImpl*>(db->getViewGroupTable()->impl());
    const OdDgViewGroupPtr group =
        OdDgViewGroup::cast(table->createDefaultViewGroupForModel(model.get()).openElement().get());
    ASSERT_TRUE(group);
    std::vector<OdDgElementId> views;
    // The ids are collected first, so views are changed and erased only after the iteration has
    // finished.
    for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance())
        views.push_back(it->currentId());
    ASSERT_GE(views.size(), 4u);
    // View 0 shows texts; view 1 hides them; view 2 is turned about x (y to z) and view 3 is the
    // same with its camera on; a fifth view is erased.
    auto openView = [](const OdDgElementId& id) { return OdDgView::cast(id.openElement(OdDg::kForWrite).get()); };
    // A set kFastText bit means that texts are hidden, so the bit is cleared to show them and set
    // to hide them.
    openView(views[0])->view()->record.flags &= ~dgn::viewflags::kFastText;
    openView(views[1])->view()->record.flags |= dgn::viewflags::kFastText;
    for (int i : {2, 3}) {
        OdDgViewPtr v = openView(views[i]);
        v->view()->record.flags &= ~dgn::viewflags::kFastText;
        // The view turns by -π/2 about x. Turning a box back is therefore a turn by +π/2, which
        // carries the height from y to z.
        v->setRotation(OdGeMatrix3d::rotation(-M_PI / 2, OdGeVector3d(1, 0, 0)));
    }
    openView(views[3])->setUseCameraFlag(true);
    openView(views[4])->erase();

    OdDgText2dPtr flat = OdDgText2d::createObject();
    OdDgText3dPtr solid = OdDgText3d::createObject();
    OdDgText3dPtr facing = OdDgText3d::createObject();
    // This bit is the only difference between facing and solid, so any difference between their
    // boxes comes from it.
    facing->setPropertiesBit12(true);
    const double l = 2 * 152400.0, h = 152400.0;  // two characters of the default size
    for (const OdDgText3dPtr& t : {solid, facing}) {
        t->setText(u"ab");
        t->setOrigin(OdGePoint3d(10, 20, 30));
    }
    flat->setText(u"ab");
    flat->setOrigin(OdGePoint2d(10, 20));
    const OdGeExtents3d flatBox({10, 20, 0}, {10 + l, 20 + h, 0});
    const OdGeExtents3d ownBox({10, 20, 30}, {10 + l, 20 + h, 30});
    // The turn is made about the text's origin, so (10, 20, 30) stays put and the height moves
    // into z: the top is at 30 + 152400 = 152430 while y stays at 20.
    const OdGeExtents3d turnedBox({10, 20, 30}, {10 + l, 20, 30 + h});

    struct Case {
        const char* name;
        OdDgElementId view;
        bool accepted;
        OdResult result;
        OdGeExtents3d flat, solid, facing;
    };
    // An erased view is treated like no view at all, and the camera makes no difference to the
    // box. Only the text marked as view-independent follows a turned view.
    const Case cases[] = {
        {"no view", OdDgElementId(), true, eOk, flatBox, ownBox, ownBox},
        {"showing texts", views[0], true, eOk, flatBox, ownBox, ownBox},
        {"hiding texts", views[1], false, eInvalidExtents, {}, {}, {}},
        {"turned view", views[2], true, eOk, flatBox, ownBox, turnedBox},
        {"turned view with camera", views[3], true, eOk, flatBox, ownBox, turnedBox},
        {"erased view", views[4], true, eOk, flatBox, ownBox, ownBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flat->textImpl()->acceptsView(c.view), c.accepted);
        EXPECT_EQ(facing->textImpl()->acceptsView(c.view), c.accepted);
        // Wraps the 2D and 3D calls in one signature so that a single loop can check them. The
        // order must match that of wanted below.
        const std::function<OdResult(OdGeExtents3d&)> calls[] = {
            [&](OdGeExtents3d& b) { return flat->computeViewExtents(c.view, b); },
            [&](OdGeExtents3d& b) { return solid->computeViewExtents(c.view, b); },
            [&](OdGeExtents3d& b) { return facing->computeViewExtents(c.view, b); }};
        const OdGeExtents3d* wanted[] = {&c.flat, &c.solid, &c.facing};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            OdGeExtents3d box;
            const OdResult r = calls[k](box);
            ASSERT_EQ(r, c.result);
            // A refused view has no box to compare; the boxes of that case are empty placeholders.
            if (r != eOk) continue;
            EXPECT_TRUE(box.minPoint().isEqualTo(wanted[k]->minPoint(), OdGeTol(1e-9))) << box.minPoint().z;
            EXPECT_TRUE(box.maxPoint().isEqualTo(wanted[k]->maxPoint(), OdGeTol(1e-9))) << box.maxPoint().z;
        }
    }
    // An element that is no view: not that kind of class.
    OdGeExtents3d box;
    // A null id and an erased view are accepted, but an id that leads to another kind of element
    // raises an error, in the view check and in the extents alike.
    EXPECT_EQ(errorCode([&] { flat->textImpl()->acceptsView(model->elementId()); }), eNotThatKindOfClass);
    EXPECT_EQ(errorCode([&] { facing->computeViewExtents(model->elementId(), box); }), eNotThatKindOfClass);
}
