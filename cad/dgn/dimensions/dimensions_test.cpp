// Dimensions: the option factory and the option blocks' stored forms, the point record's flags
// and texts, byte-exact records of every kind, the text markers, hostile records kept byte for
// byte, the checksum against the walker's word sum and the word triples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/stream_buf.h"
#include "dimensions/dimension.h"
#include "elements/element_record.h"
#include "linkages/dimension_linkages.h"
#include "module/classes.h"
#include "module/element_records.h"
#include "platform/common/byte_order.h"
#include "testing/dgn_test_host.h"

namespace {

// Registered while statics are initialised, so the environment is set up before the first test
// runs. GoogleTest owns the object and deletes it; the pointer kept here is for walkerSum, which
// writes under the host's root.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using Bytes = std::vector<OdUInt8>;

// The result is the whole stored block: byte 0 the length in 16-bit words, byte 1 the type, then
// the fields.
Bytes written(const OdDgDimOption& option) {
    dgn::DimWriter w;
    option.writeData(w);
    return w.data();
}

// The option of `type` read from a block's bytes (frame included).
OdDgDimOptionPtr readBlock(const Bytes& block) {
    // The type comes from byte 1 and picks the class. The reader starts behind the two frame
    // bytes, since readData takes the fields alone. The type must be one the factory knows, for
    // the option is used straight away.
    OdDgDimOptionPtr option = OdDgDimOption::createObject(block.at(1));
    dgn::DimReader r(block.data() + 2, static_cast<OdUInt32>(block.size() - 2));
    option->readData(r);
    return option;
}

// The low n bytes of v, lowest first: le(0x1234, 2) gives 34 12. n may be at most 8, since a
// larger one would shift by the full width of v. Negative numbers are passed as their bit pattern,
// such as 0xFFFFFFFB for a 32-bit -5.
Bytes le(OdUInt64 v, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<OdUInt8>(v >> (8 * i)));
    return out;
}
// Lets a stored record be spelled as a sum of its fields in order. The left side is taken by
// value, so the named pieces used in several sums stay as they are.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Copying the bits rather than converting the value keeps what a comparison of doubles would hide,
// such as the sign of a zero.
Bytes realBytes(double v) {
    OdUInt64 bits;
    std::memcpy(&bits, &v, 8);
    return le(bits, 8);
}

// For elements known to be dimensions only, because the cast's result is dereferenced at once.
// Tests that may get a proxy element back check the class name first.
EDimension& dim(const OdDgElement* e) { return *dynamic_cast<EDimension*>(e->impl()); }

// ---- options ----

TEST(DimensionOptions, FactoryGivesEachTypesClassAndNullForTheRest) {
    // The index is the type number and nullptr marks a type without a class, here 0, 5, 6, 19 and
    // 20. A new option class needs its entry changed here.
    const char* expected[] = {nullptr,
                              "OdDgDimOptionTolerance",
                              "OdDgDimOptionTerminators",
                              "OdDgDimOptionPrefixSymbol",
                              "OdDgDimOptionSuffixSymbol",
                              nullptr,
                              nullptr,
                              "OdDgDimOptionDiameterSymbol",
                              "OdDgDimOptionPrefixSuffix",
                              "OdDgDimOptionPrimaryUnits",
                              "OdDgDimOptionSecondaryUnits",
                              "OdDgDimOptionTerminatorSymbology",
                              "OdDgDimOptionView",
                              "OdDgDimOptionPrimaryAltFormat",
                              "OdDgDimOptionOffset",
                              "OdDgDimOptionSecondaryAltFormat",
                              "OdDgDimOptionAltPrefixSeparator",
                              "OdDgDimOptionAltSuffixSeparator",
                              "OdDgDimOptionProxyCell",
                              nullptr,
                              nullptr};
    for (OdUInt32 type = 0; type < 21; ++type) {
        SCOPED_TRACE(type);
        OdDgDimOptionPtr o = OdDgDimOption::createObject(type);
        if (!expected[type]) {
            EXPECT_TRUE(o.isNull());
            continue;
        }
        ASSERT_FALSE(o.isNull());
        EXPECT_EQ(o->getType(), type);
        ASSERT_NE(o->isA(), nullptr);
        EXPECT_EQ(o->isA()->name().toUtf8(), expected[type]);
        EXPECT_FALSE(OdDgDimOption::cast(o.get()).isNull());
        // A new option is written with its type's length.
        EXPECT_EQ(written(*o).size(), dimOptionLengthByte(type) * 2u);
        // The length byte counts 16-bit words and includes the frame: the terminator block spelled
        // out further down starts with 24 and is 48 bytes long.
        EXPECT_EQ(written(*o)[0], dimOptionLengthByte(type));
    }
    // The type is compared in full width. Cut to 16 bits, 0x10001 would be 1 and wrongly give a
    // tolerance option.
    EXPECT_TRUE(OdDgDimOption::createObject(255).isNull());
    EXPECT_TRUE(OdDgDimOption::createObject(0x10001).isNull());
}

// The environment has registered the classes before this runs, so the descriptors exist and one
// more registration must fail with code 312. The units class stands between the option base and
// the primary units, which is why its parent differs from the tolerance's.
TEST(DimensionOptions, RegisteredClassesRepeatRegistrationIs312) {
    ASSERT_NE(OdDgDimOptionTolerance::desc(), nullptr);
    EXPECT_EQ(OdDgDimOptionTolerance::desc()->myParent(), OdDgDimOption::desc());
    EXPECT_EQ(OdDgDimOptionPrimaryUnits::desc()->myParent(), OdDgDimOptionUnits::desc());
    EXPECT_EQ(dgn::testing::errorCode([] { OdDgDimOptionView::registerClass(); }), 312);
    // Made through the descriptor, with the defaults.
    OdDgDimOptionTolerancePtr t = OdDgDimOptionTolerance::createObject();
    EXPECT_EQ(t->getTextWidth(), 0.75);
}

TEST(DimensionOptions, TerminatorKindsCharactersAndFonts) {
    OdSmartPtr<OdDgDimOptionTerminators> tPtr = OdDgDimOptionTerminators::create();
    OdDgDimOptionTerminators& t = *tPtr;
    // The arrow kind is the low three bits: 5 is 101 and 7 is 111, and both have the top bit set,
    // which reads as kind 0. The stroke kind lies above them, so 0x10 shifted right by 3 gives 2.
    t.setKinds(0x0005);
    EXPECT_EQ(t.getArrowKind(), 0u);  // top bit set
    t.setKinds(0x0010);
    EXPECT_EQ(t.getStrokeKind(), 2u);
    t.setKinds(0x0007);
    EXPECT_EQ(t.getArrowKind(), 0u);
    using W = OdDgDimOptionTerminators;
    // The order of the two setters matters. setFont replaces the whole value, so the 65 set before
    // it is lost; setChar puts its value at bit 32 and leaves the font below. Font 5 and then
    // character 65 give 0x41 above 5.
    t.setChar(W::kArrow, 65);
    t.setFont(W::kArrow, 3);
    EXPECT_EQ(t.getCellHandle(W::kArrow), 3u);  // the character is gone
    t.setFont(W::kDot, 5);
    t.setChar(W::kDot, 65);
    EXPECT_EQ(t.getCellHandle(W::kDot), 0x0000004100000005ull);
    EXPECT_EQ(t.getFont(W::kDot), 5u);
    EXPECT_EQ(t.getChar(W::kDot), 65u);
}

// The character of a symbol terminator is bits 32-47: a stored value with bits 48-63 set gives
// the character alone, and the bits above it are written back as read.
TEST(DimensionOptions, TerminatorCharacterIsBits32To47) {
    // Frame, kind word, a 32-bit field, four 8-byte values and a real: 2 + 2 + 4 + 32 + 8 = 48
    // bytes, the 24 words of the length byte. The kind word 1 makes the arrow a symbol, so its
    // value 0xBEEF004100000005 splits into character 0x41 and font 5.
    const Bytes block = Bytes{24, 2} + le(0x0001, 2) + le(77, 4) + le(0xBEEF004100000005ull, 8) + le(0x5001, 8) +
                        le(0, 8) + le(0, 8) + realBytes(2.5);
    OdDgDimOptionPtr o = readBlock(block);
    auto* t = dynamic_cast<OdDgDimOptionTerminators*>(o.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getArrowKind(), 1u);
    EXPECT_EQ(t->getChar(OdDgDimOptionTerminators::kArrow), 0x41u);
    EXPECT_EQ(t->getFont(OdDgDimOptionTerminators::kArrow), 5u);
    EXPECT_EQ(written(*o), block);
    // Only bits 32-47 may change: BEEF above them and the font 5 below them stay.
    t->setChar(OdDgDimOptionTerminators::kArrow, 0x42);
    EXPECT_EQ(t->getCellHandle(OdDgDimOptionTerminators::kArrow), 0xBEEF004200000005ull);
}

TEST(DimensionOptions, BitFieldsAndDefaults) {
    OdSmartPtr<OdDgDimOptionTolerance> tolPtr = OdDgDimOptionTolerance::create();
    OdDgDimOptionTolerance& tol = *tolPtr;
    tol.setFlags(0x9);
    // 7 is cut to its low two bits, 3, which land in bits 1-2 as 6; with the 9 already there that
    // makes 0xF. Setting 0 afterwards clears just those bits and brings 9 back.
    tol.setTwoBitCode(7);
    EXPECT_EQ(tol.getFlags(), 0xFu);  // bits 0 and 3 kept, 6 in bits 1-2
    tol.setTwoBitCode(0);
    EXPECT_EQ(tol.getFlags(), 0x9u);
    // The first factor goes to the width (0.75 * 2 = 1.5) and the second to the height, so the two
    // differ here to show a mix-up.
    tol.scaleByXY(2, 3);
    EXPECT_EQ(tol.getTextWidth(), 1.5);
    EXPECT_EQ(tol.getFirstSpacing(), 1.0);
    EXPECT_EQ(tol.getSecondSpacing(), 1.0);
    EXPECT_EQ(tol.getTextHeight(), 3.0);

    OdSmartPtr<OdDgDimOptionPrimaryAltFormat> altPtr = OdDgDimOptionPrimaryAltFormat::create();

    OdDgDimOptionPrimaryAltFormat& alt = *altPtr;
    // The accessor is the inverse of the bit: true on a new option means bit 15 is 0, and passing
    // false sets it to 0x8000. The precision fills the low byte and flag 9 adds 0x200, together
    // 0x8242.
    EXPECT_TRUE(alt.getFlag15Clear());
    alt.setFlag15Clear(false);
    EXPECT_EQ(alt.getFormatWord(), 0x8000u);
    alt.setPrecision(0x42);
    alt.setFlag(9, true);
    EXPECT_EQ(alt.getFormatWord(), 0x8242u);

    OdSmartPtr<OdDgDimOptionOffset> offPtr = OdDgDimOptionOffset::create();

    OdDgDimOptionOffset& off = *offPtr;
    // The upper four bits are set first to show that the field setters leave them. The terminator
    // 0x13 becomes 3, the side 2 lands in bit 10 and the length flag in bit 8, so the word ends as
    // 0xF503.
    off.setLeaderWord(0xF000);
    off.setTerminator(0x13);  // cut to four bits
    off.setTextSide(2);
    off.setLeaderLength(true);
    EXPECT_EQ(off.getLeaderWord(), 0xF000u | 0x3u | (2u << 9) | (1u << 8));

    OdSmartPtr<OdDgDimOptionSecondaryUnits> unitsPtr = OdDgDimOptionSecondaryUnits::create();

    OdDgDimOptionSecondaryUnits& units = *unitsPtr;
    // A new secondary units option already names its master unit; the linkage test below relies on
    // that "m".
    EXPECT_EQ(units.getType(), 10u);
    EXPECT_EQ(units.getMasterUnit().name.toUtf8(), "m");
    EXPECT_EQ(units.getSubUnit().system, 2u);

    OdSmartPtr<OdDgDimOptionAltSuffixSeparator> sepPtr = OdDgDimOptionAltSuffixSeparator::create();

    OdDgDimOptionAltSuffixSeparator& sep = *sepPtr;
    EXPECT_EQ(sep.getType(), 17u);
    EXPECT_EQ(sep.getFont(), 0);
    EXPECT_EQ(sep.getChar(), 0u);

    // The first word of a terminator symbology block is written 0 whatever was read.
    const Bytes symbology = Bytes{10, 11} + le(0x1234, 2) + le(5, 4) + le(2, 4) + le(3, 4) + le(4, 4);
    OdDgDimOptionPtr sym = readBlock(symbology);
    Bytes expected = symbology;
    // Bytes 2 and 3 are the word right behind the frame, the 0x1234 above. The remaining 16 bytes
    // must come back unchanged.
    expected[2] = expected[3] = 0;
    EXPECT_EQ(written(*sym), expected);
}

TEST(DimensionOptions, AlternateFormatCodeAndTwoBitValue) {
    struct Case {
        OdUInt32 code;
        OdUInt16 bits;
    };
    // Each accepted code sits in bits 8-11 as it is, so 5 gives 0x500 and 11 gives 0xB00. Bit 15
    // is set beforehand to show that writing a code does not disturb it.
    for (const Case& c : {Case{0, 0}, Case{2, 0x200}, Case{3, 0x300}, Case{5, 0x500}, Case{7, 0x700}, Case{9, 0x900},
                          Case{11, 0xB00}}) {
        SCOPED_TRACE(c.code);
        OdDgDimOptionSecondaryAltFormatPtr alt = OdDgDimOptionSecondaryAltFormat::create();
        alt->setFlag15Clear(false);
        ASSERT_TRUE(alt->setFormatCode(c.code));
        EXPECT_EQ(alt->getFormatWord(), 0x8000u | c.bits);
        EXPECT_EQ(alt->getFormatCode(), c.code);
    }
    OdDgDimOptionPrimaryAltFormatPtr alt = OdDgDimOptionPrimaryAltFormat::create();
    // A code outside the list is refused through the return value, not by an exception.
    EXPECT_FALSE(alt->setFormatCode(4));
    // Bits 8 and 10 and 11 with 9 clear: 9, as the reading rule gives it.
    alt->setFlag(8, true);
    // With bits 8, 10 and 11 set the four bits spell 13, which setFormatCode would never store, so
    // reading has to settle on one of the known codes.
    alt->setFlag(10, true);
    alt->setFlag(11, true);
    EXPECT_EQ(alt->getFormatCode(), 9u);
    struct Two {
        OdUInt32 value;
        OdUInt16 bits;
    };
    // Bit 12 is the value's high bit and bit 14 its low bit inverted. So 0 sets 0x4000, 1 sets
    // neither, 2 sets both and 3 sets 0x1000 alone, and a word of 0 reads as 1.
    for (const Two& t : {Two{0, 0x4000}, Two{1, 0}, Two{2, 0x5000}, Two{3, 0x1000}}) {
        alt->setTwoBitValue(t.value);
        EXPECT_EQ(alt->getFormatWord() & 0x5000u, t.bits);
        EXPECT_EQ(alt->getTwoBitValue(), t.value);
    }
}

// The names are not in the units block itself: for the secondary units, setOption puts the
// master's name in string linkage 22 and the sub unit's in 23, and getOption fills them in from
// there. That is why changing linkage 22 by hand shows up in the option read back.
TEST(DimensionOptions, UnitNamesTravelInTheStringLinkages) {
    OdDgElementPtr e = OdDgDimSizeArrow::createObject();
    EDimension& d = *dynamic_cast<EDimension*>(e->impl());
    OdDgDimOptionSecondaryUnitsPtr units = OdDgDimOptionSecondaryUnits::create();
    OdDgDimUnitDefinition inch;
    inch.name = OdString(u"in");
    units->setSubUnit(inch);
    ASSERT_EQ(d.setOption(OdDgDimOptionPtr(units.get())), eOk);
    // Only the sub unit was set, so linkage 22 carries the default name of the master.
    EXPECT_EQ(d.getStringLinkage(22).toUtf8(), "m");
    EXPECT_EQ(d.getStringLinkage(23).toUtf8(), "in");
    d.setStringLinkage(22, OdString(u"ft"));
    auto* back = dynamic_cast<OdDgDimOptionUnits*>(d.getOption(10).get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getMasterUnit().name.toUtf8(), "ft");
}

TEST(DimensionOptions, UnitsKeepTheirBytesAndSettersReduceCodes) {
    // 28 words are 56 bytes: 2 of frame, a 16-bit word, three 32-bit words and five reals (2 + 2 +
    // 12 + 40). The second 32-bit word has a bit above its low codes, so an unchanged block shows
    // whether such bits survive.
    const Bytes block = Bytes{28, 9} + le(0x81, 2) + le(0x109, 4) + le(0x3F | 0x200, 4) + le(0xFFFFFFFB, 4) +
                        realBytes(0.25) + realBytes(10000.0) + realBytes(3048.0) + realBytes(10000.0) +
                        realBytes(254.0);
    OdDgDimOptionPtr o = readBlock(block);
    EXPECT_EQ(written(*o), block);
    auto* u = dynamic_cast<OdDgDimOptionUnits*>(o.get());
    OdDgDimUnitDefinition def;
    // Base 2 and system 3 are both stored as code 0. The master's word at byte 4 therefore goes
    // from 0x109 to 0x100, losing its codes but not bit 8.
    def.base = 2;
    def.system = 3;
    u->setMasterUnit(def);
    const Bytes out = written(*o);
    EXPECT_EQ(load_le32(out.data() + 4), 0x100u);  // codes 0 and 0, bit 8 kept
}

TEST(DimensionOptions, KeptBlocksByLengthByte) {
    // A length byte of 3 means 6 bytes, of which the frame takes 2 and the body 4. A length byte
    // of 0 stands for 256 words, so the body is 512 - 2 = 510 bytes, and writing it gives 0 again
    // because 256 does not fit in a byte.
    OdDgDimOptionProxyImplPtr five = OdDgDimOptionProxyImpl::create(5, 3);
    EXPECT_EQ(five->bytes().size(), 4u);
    OdDgDimOptionProxyImplPtr zero = OdDgDimOptionProxyImpl::create(7, 0);
    EXPECT_EQ(zero->bytes().size(), 510u);
    dgn::DimWriter w;
    zero->writeData(w);
    EXPECT_EQ(w.data()[0], 0u);  // 510 / 2 + 1 modulo 256
    EXPECT_EQ(w.data().size(), 512u);
}

// ---- points ----

TEST(DimensionPoints, FlagsAndTextsAgainstBits8To13) {
    // Each of the six texts is absent on a new point. Asking for one returns an error and must
    // leave the caller's string alone, which the "x" shows.
    CDGDimensionPoint p;
    for (int t = 1; t <= 6; ++t) {
        OdString s(u"x");
        EXPECT_EQ(p.getText(t, s), eInvalidInput);
        EXPECT_EQ(s.toUtf8(), "x");
    }
    struct Case {
        int text;
        const char16_t* value;
        OdUInt16 bit;
    };
    // Text t is marked by bit 7 + t, so texts 1, 2 and 6 use 0x100, 0x200 and 0x2000. An empty
    // text still counts as present: the bit decides, not the length.
    for (const Case& c : {Case{1, u"12.50", 0x100}, Case{2, u"", 0x200}, Case{6, u"R3", 0x2000}}) {
        ASSERT_EQ(p.setText(c.text, OdString(c.value)), eOk);
        EXPECT_TRUE(p.flags() & c.bit);
        OdString s;
        EXPECT_EQ(p.getText(c.text, s), eOk);
        EXPECT_EQ(s, OdString(c.value));
    }
    EXPECT_EQ(p.flags(), 0x2300u);
    // Presence and content are separate. Clearing the bit hides the text from getText, and setting
    // it again brings the same text back.
    EXPECT_EQ(p.setTextPresent(1, 0), eOk);
    OdString s;
    EXPECT_EQ(p.getText(1, s), eInvalidInput);
    EXPECT_EQ(p.setTextPresent(1, 1), eOk);
    EXPECT_EQ(p.getText(1, s), eOk);
    EXPECT_EQ(s.toUtf8(), "12.50");  // clearing the bit kept the text
    EXPECT_EQ(p.setTextPresent(7, 1), eInvalidInput);
    EXPECT_EQ(p.setText(0, OdString()), eInvalidInput);

    // The first code fills bits 1-2, so 3 adds 6; the second fills bits 6-7, so 2 adds 0x80; flag
    // 14 takes 0 or 1. With the three text bits the word ends as 0x6386. The refused values in
    // between must change nothing.
    EXPECT_EQ(p.setFirstCode(3), eOk);
    EXPECT_EQ(p.flags() & 6u, 6u);
    EXPECT_EQ(p.setFirstCode(4), eInvalidInput);
    EXPECT_EQ(p.setSecondCode(2), eOk);
    EXPECT_EQ(p.getSecondCode(), 2u);
    EXPECT_EQ(p.setFlag14(2), eInvalidInput);
    EXPECT_EQ(p.setFlag14(1), eOk);
    EXPECT_EQ(p.flags(), 0x2300u | 6u | 0x80u | 0x4000u);
    // No accessor reaches bit 15; it is carried through the stored form.
    p.setFlags(static_cast<OdUInt16>(p.flags() | 0x8000u));
    dgn::DimWriter w;
    p.writeRecord(w);
    // The stored point is 48 bytes with the flag word among them; the texts themselves travel in
    // the record's text area, not here.
    ASSERT_EQ(w.data().size(), 48u);
    dgn::DimReader r(w.data().data(), 48);
    CDGDimensionPoint back;
    back.readRecord(r);
    EXPECT_EQ(back.flags(), p.flags());
    EXPECT_TRUE(back.flags() & 0x8000u);
    EXPECT_EQ(back.setPointY(4.0), eOk);
    EXPECT_EQ(back.getX(), 0.0);
}

// ---- records ----

OdDgElementPtr newDimension(OdUInt8 kind) {
    // The kind list macro supplies one case for each dimension class, so a kind added to that list
    // is covered here by itself. A kind outside it gives a null pointer.
    switch (kind) {
#define DGN_KIND_CASE(I, N, K) \
    case K: return OdDgElementPtr(N::createObject());
        DGN_DIMENSION_KINDS(DGN_KIND_CASE)
#undef DGN_KIND_CASE
        default: return OdDgElementPtr();
    }
}

OdDgElementPtr reread(const OdBinaryData& record) { return dgn::loadElementRecord(record.getPtr(), record.size()); }

TEST(DimensionRecords, EveryKindRoundTripsByteExact) {
    // Kind 10 is left out because it has no class, as the test on the kind byte shows further
    // down. A new kind belongs in this list as well.
    const OdUInt8 kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 50, 51, 52, 53};
    for (OdUInt8 kind : kinds) {
        SCOPED_TRACE(int(kind));
        OdDgElementPtr e = newDimension(kind);
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(e->getElementSubType(), kind);
        EDimension& d = dim(e);
        EXPECT_EQ(d.getDimensionKind(), kind);
        ASSERT_EQ(d.setPointCount(3), eOk);
        // Texts go on the first and the last point and none on the middle one, so the offsets
        // checked below cover a start at 0, a point without texts and a start behind another
        // point's texts.
        d.getPoint(0).setPoint(OdGePoint3d(1, 2, 0));
        ASSERT_EQ(d.setPointText(0, 1, OdString(u"12.50")), eOk);
        ASSERT_EQ(d.setPointText(0, 4, OdString(u"abc")), eOk);
        ASSERT_EQ(d.setPointText(2, 6, OdString(u"R")), eOk);
        d.getPoint(1).setFlags(0x8000);
        // Type 2 goes in before type 1 on purpose: the order of setting must not show in the
        // record.
        d.setOption(OdDgDimOption::createObject(2));
        d.setOption(OdDgDimOption::createObject(1));
        // The third option varies with the kind to bring different blocks under test. If the table
        // gives 1 or 2, type 18 takes its place, since a repeated type would leave two options
        // instead of three.
        const OdUInt8 third = dgn::kDimensionOptionWriteOrder[kind % 16];
        d.setOption(OdDgDimOption::createObject(third == 1 || third == 2 ? 18 : third));
        const OdBinaryData record = dgn::writeElementRecord(e);
        OdDgElementPtr back = reread(record);
        ASSERT_EQ(back->isA(), e->isA());
        EDimension& b = dim(back);
        EXPECT_FALSE(b.isKeptRaw());
        // Writing stamps version 11, while a dimension that was never written holds 0, as the test
        // of the defaults checks.
        EXPECT_EQ(b.record().recordVersion, 11u);
        EXPECT_EQ(b.getPointCount(), 3u);
        EXPECT_EQ(b.getPoint(0).getPointValue(), 0u);       // text offset
        EXPECT_EQ(b.getPoint(1).getPointValue(), 0xFFFFu);  // no texts
        EXPECT_EQ(b.getPoint(2).getPointValue(), 10u);      // "12.50\0abc\0"
        EXPECT_TRUE(b.getPoint(1).flags() & 0x8000u);
        OdString text;
        EXPECT_EQ(b.getPoint(0).getText(4, text), eOk);
        EXPECT_EQ(text.toUtf8(), "abc");
        // Options come back in the fixed order: 1 before 2.
        const auto options = b.optionsInWriteOrder();
        ASSERT_EQ(options.size(), 3u);
        EXPECT_EQ(options[0]->getType(), 1u);
        // firstDifference returns -1 when the two records are equal, so reading and writing again
        // must not move a single byte.
        EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(back), record), -1);
        // The body ends even.
        EXPECT_EQ(record.size() % 2, 0u);
    }
}

// A real stored as a NaN (or an infinity, or a negative zero) reads as 0 and goes back in its
// stored bytes while nothing changes the dimension: in the fixed part (the scale) always, in an
// option block (a secondary unit's ratio) only when the blocks go back in the order they came,
// for another order puts another block's field where the value stood. A rotation of NaNs is none
// (read as the identity), a value of its own.
TEST(DimensionRecords, RealsReadAs0KeepTheirStoredBytesWhereTheyGoBack) {
    OdDgElementPtr e = newDimension(1);
    ASSERT_EQ(dim(e).setPointCount(2), eOk);
    dim(e).setOption(OdDgDimOption::createObject(9));
    dim(e).setOption(OdDgDimOption::createObject(10));
    const OdBinaryData plain = dgn::writeElementRecord(e);
    // The size of the part common to elements is asked from the record rather than assumed, and
    // the offsets below all build on it. The rotation is the last 32 bytes of the fixed part, four
    // reals.
    const OdUInt32 body = static_cast<OdUInt32>(dgn::inspectRecord(plain.getPtr(), plain.size()).fixedSize);
    const OdUInt32 scale = body + 16, rotation = body + dgn::kDimensionFixedSize - 32;
    // The two units blocks of 56 bytes each, primary (9) first as they are written.
    const OdUInt32 blocks = body + dgn::kDimensionFixedSize + 2 * dgn::kDimensionPointSize;
    // These two checks guard the offsets: if the blocks were written in another order or size, the
    // bytes patched below would belong to some other field.
    ASSERT_EQ(plain[blocks + 1], 9u);
    ASSERT_EQ(plain[blocks + 57], 10u);
    // The step of 56 passes the primary's block. Within the secondary's, 16 bytes of frame and
    // codes and two reals come before the denominator, hence 32.
    const OdUInt32 ratio = blocks + 56 + 32;  // the secondary's master denominator
    const OdUInt64 nan = 0x7FF8000000000000ull, inf = 0xFFF0000000000000ull, negativeZero = 0x8000000000000000ull;
    // Works on raw bits, because NaNs compare unequal and a negative zero equals a positive one,
    // so a check through doubles would miss the difference.
    const auto put = [](OdBinaryData& r, OdUInt32 at, OdUInt64 bits) { store_le64(r.asArrayPtr() + at, bits); };
    // Both units blocks are 56 bytes, so swapping them leaves every other offset of the record as
    // it is.
    const auto swapBlocks = [&](OdBinaryData& r) {
        std::swap_ranges(r.asArrayPtr() + blocks, r.asArrayPtr() + blocks + 56, r.asArrayPtr() + blocks + 56);
    };
    // Both functions start from a copy of the plain record: one makes the record to read, the
    // other the bytes that must come out. With edit set, the dimension is marked changed between
    // reading and writing.
    struct Case {
        const char* what;
        std::function<void(OdBinaryData&)> stored;
        std::function<void(OdBinaryData&)> expected;  // from `plain`
        bool edit;
    };
    const Case cases[] = {
        {"blocks in the order written: every real keeps its bytes",
         [&](OdBinaryData& r) {
             put(r, scale, nan);
             put(r, ratio, inf);
             put(r, ratio + 8, negativeZero);
         },
         [&](OdBinaryData& r) {
             put(r, scale, nan);
             put(r, ratio, inf);
             put(r, ratio + 8, negativeZero);
         },
         false},
        {"blocks in another order: the scale keeps its bytes, the ratio goes back as 0",
         [&](OdBinaryData& r) {
             // In the swapped record the secondary comes first, so its NaN lies where the
             // primary's ratio goes when the blocks are written in their fixed order. The primary
             // really holds a 0 there. If stored bytes were put back by position alone, that 0
             // would turn into a NaN.
             put(r, scale, nan);
             put(r, ratio, nan);
             put(r, ratio - 56, 0);  // the primary's ratio, a 0 where the NaN stood
             swapBlocks(r);
         },
         [&](OdBinaryData& r) {
             put(r, scale, nan);
             put(r, ratio, 0);
             put(r, ratio - 56, 0);
         },
         false},
        {"a rotation of NaNs goes back as none",
         [&](OdBinaryData& r) {
             // All four reals are replaced, and nothing is expected to differ from the plain
             // record: the identity is a value the dimension holds, not a 0 standing in for stored
             // bytes.
             for (OdUInt32 i = 0; i < 4; ++i) put(r, rotation + 8 * i, nan);
         },
         [&](OdBinaryData&) {}, false},
        {"a dimension changed writes the 0 it holds",
         [&](OdBinaryData& r) {
             // Once the dimension is opened for writing, the stored bytes no longer count and the
             // 0 it reads as is what goes out.
             put(r, scale, nan);
             put(r, ratio, nan);
         },
         [&](OdBinaryData& r) {
             put(r, scale, 0);
             put(r, ratio, 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdBinaryData stored = plain, expected = plain;
        c.stored(stored);
        c.expected(expected);
        OdDgElementPtr back = reread(stored);
        ASSERT_FALSE(back.isNull());
        EXPECT_FALSE(dim(back).isKeptRaw());
        // The expected scale follows from the bytes: if the case left them alone it is the scale
        // of the source dimension, otherwise it is 0.
        EXPECT_EQ(dim(back).record().scaleFactor,
                  load_le64(plain.getPtr() + scale) == load_le64(stored.getPtr() + scale) ? dim(e).record().scaleFactor
                                                                                          : 0.0);
        // Asking for write access is enough to mark the dimension changed; no value has to differ.
        if (c.edit) back->assertWriteEnabled();
        const OdBinaryData out = dgn::writeElementRecord(back);
        EXPECT_EQ(dgn::firstDifference(out, expected), -1);
    }
}

// The class comes from the kind byte of the dimension's own data, whatever level it lies on: a
// level whose low byte is another kind, no kind or a kind of no class.
TEST(DimensionRecords, KindIsReadFromTheRecordNotTheLevel) {
    struct Case {
        OdUInt8 kind;
        OdUInt32 level;
        const char* className;
    };
    // Levels are chosen to mislead: 5 and 0x10C have the low byte of another kind, 0 is no kind,
    // 10 is a kind without a class. The last case turns this round and puts kind 10 in the
    // dimension's data, which must give a proxy element.
    const Case cases[] = {{1, 5, "OdDgDimSizeArrow"}, {11, 0x10C, "OdDgDimRadius"}, {5, 10, "OdDgDimAngleSize"},
                          {53, 1, "OdDgDimNote"},     {16, 0, "OdDgDimOrdinate"},   {12, 12, "OdDgDimDiameter"},
                          {10, 1, "OdDgProxyElement"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " on level " + std::to_string(c.level));
        // No dimension of kind 10 can be made, so that case starts as kind 1 and gets its kind
        // from the patched byte.
        OdDgElementPtr e = newDimension(c.kind == 10 ? 1 : c.kind);
        ASSERT_FALSE(e.isNull());
        ASSERT_EQ(dim(e).setPointCount(2), eOk);
        OdBinaryData record = dgn::writeElementRecord(e);
        const dgn::RecordFacts f = dgn::inspectRecord(record.getPtr(), record.size());
        // The kind is byte 29 of the dimension's own data. The level is the 32-bit number at byte
        // 16 of the element's header, written lowest byte first.
        record[f.fixedSize + 29] = c.kind;
        for (int i = 0; i < 4; ++i) record[16 + i] = static_cast<OdUInt8>(c.level >> (8 * i));
        OdDgElementPtr back = reread(record);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(std::string(back->isA()->name().toUtf8()), c.className);
        // A proxy has no dimension behind it, so the checks through dim must not run for it.
        if (c.kind == 10) continue;
        EXPECT_EQ(back->getElementSubType(), c.kind);
        EXPECT_EQ(dim(back).getDimensionKind(), c.kind);
        EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(back), record), -1);
    }
}

TEST(DimensionRecords, KindDefaults) {
    struct Case {
        OdUInt8 kind;
        OdUInt32 t1, t2, t3, t4, c12;
        bool c15, c26;
    };
    // One row for each group of kinds that behaves differently, not for every kind. The columns
    // are the end code, terminators 2 to 4, code C12 and the flags C15 and C26, in the order of
    // the checks below.
    const Case cases[] = {{1, 0, 1, 1, 0, 0, false, false},  {2, 0, 2, 2, 0, 0, false, false},
                          {3, 3, 0, 1, 0, 0, false, false},  {4, 0, 1, 1, 0, 0, true, false},
                          {11, 1, 1, 1, 0, 2, false, false}, {12, 3, 1, 1, 1, 1, false, false},
                          {13, 1, 1, 1, 1, 1, false, false}, {17, 2, 1, 1, 0, 2, false, false},
                          {19, 0, 0, 0, 0, 0, false, true},  {53, 0, 0, 0, 0, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        OdDgElementPtr e = newDimension(c.kind);
        const EDimension& d = dim(e);
        EXPECT_EQ(d.getEndCode(), c.t1);
        EXPECT_EQ(d.getTerminator(2), c.t2);
        EXPECT_EQ(d.getTerminator(3), c.t3);
        EXPECT_EQ(d.getTerminator(4), c.t4);
        EXPECT_EQ(d.getCodeC12(), c.c12);
        EXPECT_EQ(d.getFlagC(15), c.c15);
        EXPECT_EQ(d.getFlagC(26), c.c26);
        // These hold whatever the kind, so they are not part of the table.
        EXPECT_TRUE(d.getFlagC(22) && d.getFlagC(23));
        EXPECT_EQ(d.record().scaleFactor, 1.0);
        EXPECT_EQ(d.record().recordVersion, 0u);
        EXPECT_EQ(d.elementClass(), 3u);
    }
}

TEST(DimensionRecords, SettersValidate) {
    OdDgElementPtr e = newDimension(1);
    EDimension& d = dim(e);
    // Kinds between 19 and 50 are refused: 20 and 49 are the two edges of that gap, and 50 is the
    // first value accepted again.
    EXPECT_EQ(d.setDimensionKind(20), eInvalidInput);
    EXPECT_EQ(d.setDimensionKind(49), eInvalidInput);
    EXPECT_EQ(d.setDimensionKind(50), eOk);
    // The two placement codes share one 16-bit word, the high one in its upper byte: 71 and 192
    // make 0x47C0. The refused low codes that follow report an error.
    EXPECT_EQ(d.setPlacementCodeHigh(71), eOk);
    EXPECT_EQ(d.setPlacementCodeLow(192), eOk);
    EXPECT_EQ(d.record().placementCodes, (71u << 8) | 192u);
    for (OdUInt32 bad : {7u, 72u, 131u}) EXPECT_EQ(d.setPlacementCodeLow(bad), eInvalidInput);
    // The record keeps the point count in a single byte, so 255 is the largest count. The last
    // valid index is then 254, and asking for 255 throws, whereas the setters return their error.
    EXPECT_EQ(d.setPointCount(256), eInvalidInput);
    EXPECT_EQ(d.setPointCount(255), eOk);
    EXPECT_EQ(dgn::testing::errorCode([&] { d.getPoint(255); }), eInvalidIndex);
    // Type 5 has no option class. A block of raw bytes can stand for it when a record is read, but
    // it cannot be set as an option.
    EXPECT_EQ(d.setOption(OdDgDimOptionPtr(OdDgDimOptionProxyImpl::create(5, 2).get())), eInvalidInput);
    // A text the code page cannot hold, or longer than 4095 bytes, is refused.
    d.setCodePage(CP_ANSI_1252);
    EXPECT_EQ(d.setPointText(0, 1, OdString(u"\u4e2d")), eInvalidInput);
    EXPECT_EQ(d.setPointText(0, 1, OdString(std::u16string(4096, u'a').c_str())), eInvalidInput);
    EXPECT_EQ(d.setPointText(0, 1, OdString(std::u16string(4095, u'a').c_str())), eOk);
    // Texts whose offsets would pass 16 bits are refused when written, not cut.
    OdDgElementPtr big = newDimension(1);
    EDimension& b = dim(big);
    b.setPointCount(20);
    // Each text alone is under the limit, so setting all of them succeeds. A point takes 6 * 4001
    // = 24,006 bytes with the closing zeros, so the fourth point would start at 72,018, past the
    // 65,535 an offset can hold, and only writing can notice that.
    const OdString long4000(std::u16string(4000, u'x').c_str());
    for (OdUInt32 i = 0; i < 20; ++i)
        for (int t = 1; t <= 6; ++t) ASSERT_EQ(b.setPointText(i, t, long4000), eOk);
    EXPECT_EQ(dgn::testing::errorCode([&] { dgn::writeElementRecord(big); }), eInvalidInput);
    double sizes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The two factors go to different entries of the array: entry 3 takes the first, entries 0 and
    // 8 the second.
    dgn::scaleDimensionSizes(sizes, 2, 3);
    EXPECT_EQ(sizes[8], 3.0);
    EXPECT_EQ(sizes[3], 2.0);
    EXPECT_EQ(sizes[0], 3.0);
}

// The body of a dimension record: from byte 108 to the linkages.
struct RawDimension {
    OdBinaryData record;
    // Holds for the records made by oneDimension, whose header always ends at byte 108. Another
    // element layout would need another value.
    OdUInt32 body = 108;
    // Offsets count from the start of the dimension's data: 31 is the point count, 32 the option
    // count, and 200 the first point, with the option blocks behind the points.
    OdUInt8* at(OdUInt32 offset) { return record.asArrayPtr() + body + offset; }
};

// Writes a real dimension and returns its bytes, so the tests damage a record that was valid a
// moment before and know exactly which byte is wrong. The blocks stand in the fixed write order,
// whatever order the types are given in.
RawDimension oneDimension(OdUInt32 points, const std::vector<OdUInt8>& options = {}) {
    OdDgElementPtr e = newDimension(1);
    EDimension& d = dim(e);
    d.setPointCount(points);
    for (OdUInt32 type : options) d.setOption(OdDgDimOption::createObject(type));
    return {dgn::writeElementRecord(e)};
}

TEST(DimensionRecords, ConvertingFilersChooseTheRotationAndThePointSize) {
    OdDgElementPtr e = newDimension(1);
    EDimension& d = dim(e);
    d.set3d(true);
    d.setPointCount(2);
    d.getPoint(1).setPoint(OdGePoint3d(3, 4, 5));
    // Both rotations are set to clearly different values, so the four reals found in a record tell
    // which of them was written.
    d.setQuaternion({0.5, 0.5, -0.5, 0.5});
    d.setMatrix2d({0.0, -1.0, 1.0, 0.0});
    const OdBinaryData plain = dgn::writeElementRecord(e);
    // The filer type, not the element, decides the stored form here: the element is still 3D, yet
    // its points lose their z and the 2D matrix takes the quaternion's place.
    const OdBinaryData flat = dgn::writeElementRecord(e, OdDgFiler::k3dTo2dFiler);
    EXPECT_EQ(plain.size() - flat.size(), 2u * 8u);  // the two points lose their z
    auto rotation = [](const OdBinaryData& r) {
        // 108 bytes of header and 168 of the fixed part come before the rotation, which fills the
        // 32 bytes up to the end of that part at 200.
        std::vector<double> v(4);
        std::memcpy(v.data(), r.getPtr() + 108 + 168, 32);
        return v;
    };
    EXPECT_EQ(rotation(plain), (std::vector<double>{0.5, 0.5, -0.5, 0.5}));
    EXPECT_EQ(rotation(flat), (std::vector<double>{0.0, -1.0, 1.0, 0.0}));
    // A record written through the flattening filer has to be read through the same kind of filer,
    // which then knows the short points. The 5 in z is gone for good and comes back as 0.
    OdDgElementPtr back = dgn::loadElementRecord(flat.getPtr(), flat.size(), OdDgFiler::k3dTo2dFiler);
    ASSERT_FALSE(dim(back).isKeptRaw());
    EXPECT_EQ(dim(back).getPoint(1).getPoint(), OdGePoint3d(3, 4, 0));
    // A 2D element through the 2D-to-3D filer writes its quaternion.
    d.set3d(false);
    EXPECT_EQ(rotation(dgn::writeElementRecord(e, OdDgFiler::k2dTo3dFiler)),
              (std::vector<double>{0.5, 0.5, -0.5, 0.5}));
    // Without conversion the same 2D element writes its matrix, so the quaternion above came from
    // the filer alone.
    EXPECT_EQ(rotation(dgn::writeElementRecord(e)), (std::vector<double>{0.0, -1.0, 1.0, 0.0}));
}

TEST(DimensionRecords, TextMarkersAndThePad) {
    // One point with texts 1 and 2 at offset 0: the marker form, then the star form.
    RawDimension raw = oneDimension(1);
    OdBinaryData r = raw.record;
    // Thirteen bytes: the marker FF FE 01 00 leads the text 12.5 and its closing zero, and FF FE
    // 02 00 stands with no text behind it, which reads as a star.
    const Bytes texts = {0xFF, 0xFE, 0x01, 0x00, '1', '2', '.', '5', 0x00, 0xFF, 0xFE, 0x02, 0x00};
    // The record's size is counted in 16-bit words without its first four bytes. The 1 is the pad
    // byte that makes the 13 text bytes even, and both size fields at bytes 8 and 12 take the
    // result.
    const OdUInt32 words = (static_cast<OdUInt32>(r.size()) + static_cast<OdUInt32>(texts.size()) + 1 - 4) / 2;
    Bytes rec(r.getPtr(), r.getPtr() + r.size());
    rec.insert(rec.end(), texts.begin(), texts.end());
    rec.push_back(0);  // pad
    store_le32(rec.data() + 8, words);
    store_le32(rec.data() + 12, words);
    // The point was written without texts, so its offset and flags must be patched too: offset 0
    // is the start of the text area, and 0x0300 marks texts 1 and 2 as present.
    store_le16(rec.data() + 108 + 200 + 40, 0);
    store_le16(rec.data() + 108 + 200 + 42, 0x0300);
    OdDgElementPtr e = dgn::loadElementRecord(rec.data(), rec.size());
    const EDimension& d = dim(e);
    ASSERT_FALSE(d.isKeptRaw());
    OdString s;
    ASSERT_EQ(d.getPoint(0).getText(1, s), eOk);
    EXPECT_EQ(s.toUtf8(), "12.5");
    ASSERT_EQ(d.getPoint(0).getText(2, s), eOk);
    EXPECT_EQ(s.toUtf8(), "*");
    EXPECT_TRUE(d.keptTail().empty());  // the odd end's pad byte was taken
}

// A point whose offset says it has no texts while its text bits are set keeps both as read.
TEST(DimensionRecords, TextBitsWithoutTextsStayAsRead) {
    RawDimension raw = oneDimension(2);
    store_le16(raw.at(200 + 42), 0x8500);  // texts 1 and 3 and bit 15, the offset 0xFFFF
    // Makes sure the premise holds: the writer gave a point without texts the offset 0xFFFF, and
    // the flags patched above now contradict it.
    ASSERT_EQ(load_le16(raw.at(200 + 40)), 0xFFFFu);
    OdDgElementPtr e = reread(raw.record);
    EDimension& d = dim(e);
    ASSERT_FALSE(d.isKeptRaw());
    EXPECT_EQ(d.getPoint(0).flags(), 0x8500u);
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(e), raw.record), -1);
    // A text set on it goes to the text area.
    ASSERT_EQ(d.setPointText(0, 1, OdString(u"7")), eOk);
    // Once a text is set, the offset must become a real one. Had 0xFFFF been kept, the new text
    // would be lost on reading.
    OdDgElementPtr again = reread(dgn::writeElementRecord(e));
    OdString s;
    ASSERT_EQ(dim(again).getPoint(0).getText(1, s), eOk);
    EXPECT_EQ(s.toUtf8(), "7");
    EXPECT_EQ(dim(again).getPoint(0).getPointValue(), 0u);
}

TEST(DimensionRecords, HostileBodiesAreKeptByteForByte) {
    struct Case {
        const char* name;
        std::function<void(RawDimension&)> damage;
    };
    // Each case damages one field, and the claim it makes reaches past the bytes there are. The
    // counts and the length are single bytes, so 255 points need 255 * 48 bytes and the length 200
    // means 400 bytes. In the last case offset 0 is valid, but the text area holds no closing
    // zero.
    const Case cases[] = {
        {"255 points over the bytes of 3", [](RawDimension& r) { *r.at(31) = 255; }},
        {"an option frame past the record", [](RawDimension& r) { *r.at(32) = 4; }},
        {"a known block's body past the record",
         [](RawDimension& r) { *r.at(200 + 3 * 48) = 200; }},  // the first option's length byte
        {"a text offset past the text area",
         [](RawDimension& r) {
             store_le16(r.at(200 + 40), 0x4000);
             store_le16(r.at(200 + 42), 0x0100);
         }},
        {"a text without its end",
         [](RawDimension& r) {
             store_le16(r.at(200 + 40), 0);
             store_le16(r.at(200 + 42), 0x0100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three points and two options: the option blocks then start at 200 + 3 * 48, and an
        // option count of 4 claims two blocks more than there are.
        RawDimension raw = oneDimension(3, {1, 14});
        c.damage(raw);
        OdDgElementPtr e;
        // Damage must not throw: the loader has to give back an element in any case, so that the
        // rest of a drawing can still be read.
        ASSERT_EQ(dgn::testing::errorCode([&] { e = reread(raw.record); }), 0);
        EXPECT_TRUE(dim(e).isKeptRaw());
        // A record kept raw shows no points at all rather than the part that could be read, and it
        // is written back from its stored bytes.
        EXPECT_EQ(dim(e).getPointCount(), 0u);
        EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(e), raw.record), -1);
    }
}

TEST(DimensionRecords, KnownBlockWithAnotherLengthIsKeptRaw) {
    RawDimension raw = oneDimension(0, {14, 3});
    // Type 3 (write order after 14) declares 3 words instead of 4: kept raw, the frames behind it
    // still in step.
    const OdUInt32 at = 200 + 6;  // after the offset block
    // Checks that the second block is the one expected, before its length byte is changed.
    ASSERT_EQ(*raw.at(at + 1), 3u);
    *raw.at(at) = 3;
    OdDgElementPtr e = reread(raw.record);
    const EDimension& d = dim(e);
    ASSERT_FALSE(d.isKeptRaw());
    // The block's type is known but its length is not the one of its class, so it is not offered
    // as an option; it is found among the kept ones with its 4 body bytes (3 words less the
    // frame).
    EXPECT_TRUE(d.getOption(3).isNull());
    ASSERT_EQ(d.keptOptions().size(), 1u);
    EXPECT_EQ(d.keptOptions()[0]->getType(), 3u);
    EXPECT_EQ(d.keptOptions()[0]->bytes().size(), 4u);
    EXPECT_EQ(d.keptTail().size(), 2u);  // the two bytes the short frame left over
    EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(e), raw.record), -1);
}

// ---- checksum ----

OdUInt32 walkerSum(const Bytes& rec, OdUInt32 linkageSize) {
    const std::string path = kEnv->host().root() + "/dimension.bin";
    // The stream is a temporary, so the file is closed, and its bytes are on disk, by the end of
    // this statement and before the script opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rec.data()), rec.size());
    // The sum comes from a script written apart from the library, so an error in the C++ walk is
    // not repeated in the expected value. The test needs python3 at this path and the directory
    // given by DGN_GEN_DIR.
    const std::string cmd = std::string("/usr/bin/python3 -c \"import sys; sys.path.insert(0, '") + DGN_GEN_DIR +
                            "'); import dims_walk; print(dims_walk.word_sum(open('" + path + "','rb').read(), " +
                            std::to_string(linkageSize) + "))\"";
    FILE* p = popen(cmd.c_str(), "r");
    // The checksum has 16 bits and can never equal this value, so a script that fails to start or
    // prints no number shows up as a failed comparison.
    if (!p) return 0xDEADBEEF;
    unsigned v = 0xDEADBEEF;
    if (std::fscanf(p, "%u", &v) != 1) v = 0xDEADBEEF;
    pclose(p);
    return v;
}

// The header's count is 5, the words behind the first one: 12 bytes less 2, halved. The cases vary
// word8 alone: 0 lets the linkage qualify, 0x0300 keeps it out of the sum, and 0x0400 gives it a
// root type that does not qualify.
Bytes dependencyLinkage(OdUInt16 word8) {
    // Word form, 12 bytes: header, then words at 4, 6 (7) and 8.
    return le(0x1000 | 5, 2) + le(0x56D0, 2) + le(0x1111, 2) + le(7, 2) + le(word8, 2) + le(0x2222, 2);
}

TEST(DimensionChecksum, EqualsTheWordSumAndIsStoredInTheProxyCellBlock) {
    OdDgElementPtr e = newDimension(1);
    EDimension& d = dim(e);
    d.setPointCount(2);
    d.getPoint(0).setPoint(OdGePoint3d(1e6, -3, 7));
    d.setPointText(1, 2, OdString(u"odd"));  // an odd text area
    // Type 18 is needed as the place where the sum is stored. Types 1 and 9 add blocks in front of
    // it and behind it, so finding it takes a walk over the frames.
    for (OdUInt32 type : {18u, 1u, 9u}) d.setOption(OdDgDimOption::createObject(type));
    const OdBinaryData written = dgn::writeElementRecord(e);
    struct Case {
        const char* name;
        Bytes linkages;
        bool qualifies;
    };
    const Case cases[] = {
        {"no dependency linkage", le(0x1000 | 3, 2) + le(30001, 2) + le(0xFFFF, 4), false},
        {"a dependency linkage of word 7", dependencyLinkage(0x0000), true},
        {"one skipped from the sum", dependencyLinkage(0x0300) + le(0x1000 | 1, 2) + le(30002, 2), true},
        {"root type 1 does not qualify", dependencyLinkage(0x0400), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rec(written.getPtr(), written.getPtr() + written.size());
        // The linkages are simply put behind the record. Its size fields are not updated, because
        // the functions under test are told both sizes by their arguments.
        rec.insert(rec.end(), c.linkages.begin(), c.linkages.end());
        OdUInt16 sum = 0;
        // The return value only says whether a qualifying linkage was found. The sum is worked out
        // either way, so it is compared with the script's in the cases that return false as well.
        EXPECT_EQ(dgn::computeDimensionChecksum(rec.data(), static_cast<OdUInt32>(rec.size()),
                                                static_cast<OdUInt32>(c.linkages.size()), &sum),
                  c.qualifies);
        EXPECT_EQ(sum, walkerSum(rec, static_cast<OdUInt32>(c.linkages.size())));
        ASSERT_TRUE(dgn::storeDimensionChecksum(rec.data(), static_cast<OdUInt32>(rec.size()), sum));
        // The proxy cell block is the first option (write order 1, 12, 13, 15, 8, 18 ...: after
        // tolerance); its fourth-last word is its cell flag word.
        const OdUInt32 block = 108 + 200 + 2 * 48 + 64;
        // Confirms the offset: 108 + 200 + two points of 48 + the tolerance block of 64 bytes. The
        // sum is then 104 bytes into a block of 112, four words before its end.
        ASSERT_EQ(rec[block + 1], 18u);
        EXPECT_EQ(load_le16(rec.data() + block + 104), sum);
    }
}

TEST(DimensionChecksum, SizeZeroBlocksAndShortChecksumBlocksNeitherHangNorWrite) {
    const OdBinaryData written = oneDimension(0, {18}).record;
    // The proxy cell block is the record's only option, at 200 behind the header, so the three
    // bytes patched below control the whole option walk.
    Bytes base(written.getPtr(), written.getPtr() + written.size());
    const Bytes dep = dependencyLinkage(0);
    struct Case {
        const char* name;
        OdUInt8 count;
        OdUInt8 type;
        OdUInt8 options;
    };
    // The fields are the block's length byte, its type and the option count. A length of 0 would
    // never move the walk on. A block of 3 words is 6 bytes, while the sum belongs 8 bytes before
    // the end, outside the block. In the last case the first block uses up all the bytes and 254
    // more are claimed.
    for (const Case& c : {Case{"a block of size 0", 0, 1, 1}, Case{"a checksum block of 3 words", 3, 18, 1},
                          Case{"a checksum block of 0 words", 0, 18, 1}, Case{"255 blocks over one", 56, 1, 255}}) {
        SCOPED_TRACE(c.name);
        Bytes rec = base;
        rec[108 + 200] = c.count;
        rec[108 + 201] = c.type;
        rec[108 + 32] = c.options;
        rec.insert(rec.end(), dep.begin(), dep.end());
        const Bytes before = rec;
        OdUInt16 sum = 0;
        // The linkage added here qualifies in the test above, so false comes from the option
        // blocks alone. The sum must still match the script's.
        EXPECT_FALSE(dgn::computeDimensionChecksum(rec.data(), static_cast<OdUInt32>(rec.size()),
                                                   static_cast<OdUInt32>(dep.size()), &sum));
        EXPECT_EQ(sum, walkerSum(rec, static_cast<OdUInt32>(dep.size())));
        // Storing has to find its own way through the same blocks and refuse; the comparison with
        // the copy shows that no byte was touched on the way.
        EXPECT_FALSE(dgn::storeDimensionChecksum(rec.data(), static_cast<OdUInt32>(rec.size()), 0x1234));
        EXPECT_EQ(rec, before);
    }
    // Too short to hold the counts.
    OdUInt16 sum = 0;
    // 100 bytes end before the dimension's data begins at 108, so the point and option counts
    // cannot be read.
    EXPECT_FALSE(dgn::computeDimensionChecksum(base.data(), 100, 0, &sum));
    EXPECT_FALSE(dgn::storeDimensionChecksum(base.data(), 100, 1));
}

TEST(DimensionWords, TripleThroughAFileFiler) {
    auto s = OdMemoryStream::createNew(64);
    auto filer = OdDgFileFiler::createFor(s);
    // Two of the numbers are near the ends of the 31-bit and 32-bit ranges, so a detour through a
    // signed or narrower type would change them. Three numbers take 12 bytes.
    dgn::writeWordTriple(filer.get(), {0x7FFFFFFF, 0xFFFFFFFE, 7});
    EXPECT_EQ(s->length(), 12u);
    filer->seek(0, cadkit::kSeekBegin);
    const dgn::WordTriple t = dgn::readWordTriple(filer.get());
    EXPECT_EQ(t, (dgn::WordTriple{0x7FFFFFFF, 0xFFFFFFFE, 7}));
    // Eight bytes hold two numbers of the three, and the third must throw instead of reading past
    // the buffer.
    const Bytes short8(8, 0);
    dgn::DimReader r(short8.data(), 8);
    EXPECT_EQ(dgn::testing::errorCode([&] { dgn::readWordTriple(r); }), eInvalidInput);
}

// ---- dimension linkages ----

Bytes linkageRecord(const Bytes& data) { return le(0x1000u | ((data.size() + 2) / 2), 2) + le(22238, 2) + data; }

TEST(DimensionLinkages, EachTypeReadsWritesAndReadsBackTheSame) {
    // An attribute record inside a text item is itself a linkage: 7 words behind the first one
    // make 16 bytes, that is 2 + 2 + 12.
    const Bytes attribute = le(0x1007, 2) + le(32980, 2) + Bytes(12, 0);
    struct Case {
        const char* name;
        Bytes data;
        const char* cls;
    };
    // The data starts with the linkage type. The presence word says which values follow: in an
    // overall linkage 2 is value A, 4 value B and 8 value C, so 6 brings a real and a 16-bit word
    // and 8 a real alone. A text item gives its string's length in bits, 32 for the four bytes of
    // 12.5.
    const Case cases[] = {
        {"overall A and B", le(0, 2) + le(0x1111, 2) + le(0x22222222, 4) + le(6, 4) + realBytes(2.5) + le(7, 2),
         "OdDgDimensionOverallLinkage"},
        {"overall C", le(0, 2) + le(0, 2) + le(0, 4) + le(8, 4) + realBytes(0.125), "OdDgDimensionOverallLinkage"},
        {"segment", le(1, 2) + le(0, 2) + le(9, 4) + le(3, 4) + realBytes(-4.5) + le(77, 4),
         "OdDgDimensionSegmentLinkage"},
        {"point", le(2, 2) + le(0x1E, 4) + le(5, 4) + le(6, 4) + le(7, 4) + realBytes(8.5),
         "OdDgDimensionPointLinkage"},
        {"segment flags", le(3, 2) + le(0, 2) + le(0x3E, 4), "OdDgDimensionSegmentFlagsLinkage"},
        {"text item",
         le(5, 2) + le(0, 2) + le(11, 4) + le(12, 4) + le(32, 2) + le(13, 4) + realBytes(1.5) + realBytes(-2.5) +
             realBytes(0.5) + realBytes(1) + realBytes(2) + realBytes(3) + Bytes{'1', '2', '.', '5'} + le(24, 2) +
             attribute + le(4, 2),
         "OdDgDimensionTextItemLinkage"},
        {"text item, empty string",
         le(5, 2) + le(0, 2) + le(0, 4) + le(0, 4) + le(0, 2) + le(0, 4) + Bytes(48, 0) + le(24, 2) + attribute +
             le(0, 2),
         "OdDgDimensionTextItemLinkage"},
        {"info 0x21", le(6, 2) + le(4, 2) + le(0, 4) + le(0x21, 4) + le(5, 2) + le(0x8001, 2) + Bytes(4, 0),
         "OdDgDimensionInfoLinkage"},
        {"info with kept bits 17 and 25",
         le(6, 2) + le(14, 2) + le(0, 4) + le(0x2020405, 4) + le(1, 2) + realBytes(0.25) + le(0xABCDEF, 4) +
             Bytes(2, 0),
         "OdDgDimensionInfoLinkage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = linkageRecord(c.data);
        // linkageRecord counts in 16-bit words, so a case with an odd number of bytes would get a
        // wrong size. This fails first and names the real cause.
        ASSERT_EQ(record.size() % 2, 0u);
        OdRxObjectPtr made = dgn::createDimensionLinkage(record.data(), static_cast<OdUInt32>(record.size()));
        ASSERT_FALSE(made.isNull());
        OdDgDimensionLinkagePtr l = OdDgDimensionLinkage::cast(made.get());
        EXPECT_EQ(l->isA()->name().toUtf8(), c.cls);
        EXPECT_EQ(l->getPrimaryId(), 22238u);
        // The type is a 16-bit word, but all types here are below 256, so its low byte is enough.
        EXPECT_EQ(l->getDimensionLinkageType(), c.data[0]);
        const OdBinaryData data = l->getData();
        EXPECT_EQ(Bytes(data.getPtr(), data.getPtr() + data.size()), c.data);
        // The header's size counts the data in whole 8-byte units.
        EXPECT_EQ(l->getHeader(true).getLinkageSize(), (record.size() + 7) / 8 * 8);
        // Read back from what it wrote: the same bytes again.
        const Bytes again = linkageRecord(Bytes(data.getPtr(), data.getPtr() + data.size()));
        OdRxObjectPtr back = dgn::createDimensionLinkage(again.data(), static_cast<OdUInt32>(again.size()));
        ASSERT_FALSE(back.isNull());
        const OdBinaryData twice = OdDgDimensionLinkage::cast(back.get())->getData();
        EXPECT_EQ(Bytes(twice.getPtr(), twice.getPtr() + twice.size()), c.data);
    }
}

TEST(DimensionLinkages, FieldsAndDefaults) {
    OdDgDimensionOverallLinkagePtr o = OdDgDimensionOverallLinkage::createObject();
    // A new overall linkage has A and B present (2 + 4) and C absent. C counts as present only
    // when it differs from 0 by more than a tiny amount, so 1e-12 leaves it out and 0.5 brings in
    // bit 8.
    EXPECT_EQ(o->getPresenceWord(), 6u);
    EXPECT_EQ(o->getOverallValueA(), 1.0);
    o->setOverallValueC(1e-12);
    EXPECT_FALSE(o->hasOverallValueC());
    o->setOverallValueC(0.5);
    EXPECT_TRUE(o->hasOverallValueC());
    OdDgDimensionOverallLinkagePtr copy = OdDgDimensionOverallLinkage::createObject();
    // Taking A out of the copy first shows that copyOverallFrom sets the presence as well as the
    // values: the word ends as 2 + 4 + 8.
    copy->setHasOverallValueA(false);
    copy->copyOverallFrom(*o);
    EXPECT_EQ(copy->getPresenceWord(), 0xEu);
    EXPECT_EQ(copy->getOverallValueC(), 0.5);
    EXPECT_EQ(OdDgDimensionSegmentLinkage::createObject()->getPresenceWord(), 3u);
    EXPECT_EQ(OdDgDimensionPointLinkage::createObject()->getPresenceWord(), 30u);
    OdDgDimensionInfoLinkagePtr info = OdDgDimensionInfoLinkage::createObject();
    EXPECT_TRUE(info->isInfoEmpty());
    // A value can be read while its field is absent and then gives its default, so reading alone
    // does not tell whether it is stored.
    EXPECT_EQ(info->getValueField(16), 3.5);
    info->setWordField(0, 5);
    info->setWordField(5, 0x18001);  // 16 bits
    info->setValueField(0, 1.0);     // not a double field: nothing
    // Fields 0 and 5 give bits 1 and 0x20. The call on field 0 through the double setter must
    // leave neither a bit nor a value behind.
    EXPECT_EQ(info->getPresenceWord(), 0x21u);
    const OdBinaryData d = info->getData();
    // Type, byte count, reserved word and presence word take 12 bytes, the two 16-bit fields 4,
    // and the padding another 4.
    ASSERT_EQ(d.size(), 20u);
    EXPECT_EQ(load_le16(d.getPtr() + 2), 4u);  // the byte count, then four zero bytes
    EXPECT_EQ(load_le16(d.getPtr() + 14), 0x8001u);
    EXPECT_EQ(load_le32(d.getPtr() + 16), 0u);
    OdDgDimensionInfoLinkagePtr other = OdDgDimensionInfoLinkage::createObject();
    other->copyInfoFrom(*info);
    EXPECT_EQ(other->getPresenceWord(), 0x21u);
    EXPECT_EQ(other->getWordField(5), 0x8001u);
}

// An info linkage read from a record, changed and written again: the reserved word and the bytes
// after the fields come back (the stored padding while the fields keep their count, bytes past
// it that are not zero whatever the count); a copy through keepStoredBytesOf takes them along
// with the presence bits that carry no field.
TEST(DimensionLinkages, InfoEditKeepsTheBytesNoFieldHolds) {
    const Bytes head = le(6, 2);
    const Bytes reserved = le(0x1234ABCD, 4);
    const Bytes fields = le(5, 2) + le(0x8001, 2);  // bits 0 and 5: 4 bytes, padding 4
    struct Case {
        const char* name;
        Bytes after;  // the stored bytes after the fields
        // A plain function pointer is enough, since the edits capture nothing and work on
        // whichever linkage they are given.
        void (*edit)(OdDgDimensionInfoLinkage&);
        Bytes expected;  // the data written
    };
    // The stored fields take 4 bytes, so the first four bytes behind them are padding and the rest
    // lies past it. Fields are written in the order of their numbers: field 1 goes between 0 and
    // 5, the double 16 after them. Bit 17 (0x20000) has no field and must stay in each presence
    // word.
    const Case cases[] = {
        {"a field changed, the count kept: every other byte as stored", Bytes{0x11, 0x22, 0x33, 0x44, 0x5A, 0},
         [](OdDgDimensionInfoLinkage& i) { i.setWordField(0, 3); },
         head + le(4, 2) + reserved + le(0x20021, 4) + le(3, 2) + le(0x8001, 2) +
             Bytes{0x11, 0x22, 0x33, 0x44, 0x5A, 0}},
        {"a 16-bit field added: no padding for 6 bytes, the byte past it kept", Bytes{0x11, 0x22, 0x33, 0x44, 0x5A, 0},
         [](OdDgDimensionInfoLinkage& i) { i.setWordField(1, 9); },
         head + le(6, 2) + reserved + le(0x20023, 4) + le(5, 2) + le(9, 2) + le(0x8001, 2) + Bytes{0x5A, 0}},
        {"a double added: 12 bytes keep the stored padding of 4", Bytes{0x11, 0x22, 0x33, 0x44, 0x5A, 0},
         [](OdDgDimensionInfoLinkage& i) { i.setValueField(16, 2.5); },
         head + le(12, 2) + reserved + le(0x30021, 4) + le(5, 2) + le(0x8001, 2) + realBytes(2.5) +
             Bytes{0x11, 0x22, 0x33, 0x44, 0x5A, 0}},
        {"zero bytes past the padding only filled the record: left to the header's size", Bytes{0, 0, 0, 0, 0, 0, 0, 0},
         [](OdDgDimensionInfoLinkage& i) { i.setValueField(16, 2.5); },
         head + le(12, 2) + reserved + le(0x30021, 4) + le(5, 2) + le(0x8001, 2) + realBytes(2.5) + Bytes(4, 0)},
        {"a field removed: 2 bytes take two zero bytes of padding", Bytes{0x11, 0x22, 0x33, 0x44},
         [](OdDgDimensionInfoLinkage& i) { i.setHasField(5, false); },
         head + le(2, 2) + reserved + le(0x20001, 4) + le(5, 2) + Bytes(2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = linkageRecord(head + le(4, 2) + reserved + le(0x20021, 4) + fields + c.after);
        OdRxObjectPtr made = dgn::createDimensionLinkage(record.data(), static_cast<OdUInt32>(record.size()));
        OdDgDimensionInfoLinkagePtr stored = OdDgDimensionInfoLinkage::cast(made.get());
        ASSERT_FALSE(stored.isNull());
        // Changed in place, and changed in a copy that took the fields and the bytes no field holds.
        OdDgDimensionInfoLinkagePtr copy = OdDgDimensionInfoLinkage::createObject();
        // Both calls are needed: the first takes the fields, the second the reserved word, the
        // bytes behind the fields and the presence bits without a field. With the first alone the
        // copy would write zeros there.
        copy->copyInfoFrom(*stored);
        copy->keepStoredBytesOf(*stored);
        // The same edit runs on the stored linkage and on the copy, and both must write the same
        // bytes, so a copy can stand in for the original.
        for (OdDgDimensionInfoLinkage* i : {stored.get(), copy.get()}) {
            c.edit(*i);
            const OdBinaryData data = i->getData();
            EXPECT_EQ(Bytes(data.getPtr(), data.getPtr() + data.size()), c.expected);
        }
    }
    // A new linkage pads its fields with zeros.
    OdDgDimensionInfoLinkagePtr fresh = OdDgDimensionInfoLinkage::createObject();
    fresh->setWordField(0, 5);
    const OdBinaryData data = fresh->getData();
    EXPECT_EQ(Bytes(data.getPtr(), data.getPtr() + data.size()),
              head + le(2, 2) + le(0, 4) + le(1, 4) + le(5, 2) + Bytes(2, 0));
}

// The dimension's copy of an overall linkage (its values through the setters, then the stored
// bytes no value holds): written, the stored record but for a value C too small to be one.
TEST(DimensionLinkages, OverallCopyKeepsTheStoredWords) {
    // The type, then a 16-bit and a 32-bit word that no value setter reaches. Their odd contents
    // show whether they are carried over or written as 0.
    const Bytes kept = le(0, 2) + le(0x1111, 2) + le(0x22222222, 4);
    struct Case {
        const char* name;
        Bytes stored;  // the data after the header word
        Bytes expected;
    };
    // A new linkage starts with A and B present, so in the first case the copy has to take them
    // out again; the last two bytes there belong to no value and must follow along. In the last
    // case the presence word drops from 0xE to 6 and the eight bytes of C go with it.
    const Case cases[] = {
        {"value C alone: A and B stay out", kept + le(8, 4) + realBytes(0.25) + Bytes{0xAB, 0xCD},
         kept + le(8, 4) + realBytes(0.25) + Bytes{0xAB, 0xCD}},
        {"A, B and C", kept + le(0xE, 4) + realBytes(2.5) + le(7, 2) + realBytes(0.5),
         kept + le(0xE, 4) + realBytes(2.5) + le(7, 2) + realBytes(0.5)},
        {"a value C of 1e-12 is none", kept + le(0xE, 4) + realBytes(2.5) + le(7, 2) + realBytes(1e-12),
         kept + le(6, 4) + realBytes(2.5) + le(7, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = linkageRecord(c.stored);
        OdRxObjectPtr made = dgn::createDimensionLinkage(record.data(), static_cast<OdUInt32>(record.size()));
        OdDgDimensionOverallLinkagePtr stored = OdDgDimensionOverallLinkage::cast(made.get());
        ASSERT_FALSE(stored.isNull());
        OdDgDimensionOverallLinkagePtr copy = OdDgDimensionOverallLinkage::createObject();
        // The values come first, through the setters, and the bytes they do not cover are added
        // after them.
        copy->copyOverallFrom(*stored);
        copy->keepStoredBytesOf(*stored);
        const OdBinaryData data = copy->getData();
        EXPECT_EQ(Bytes(data.getPtr(), data.getPtr() + data.size()), c.expected);
    }
}

TEST(DimensionLinkages, InfoOptionsChoicesAndTheirPresence) {
    OdDgDimensionInfoLinkagePtr info = OdDgDimensionInfoLinkage::createObject();
    // Defaults while the option words are absent.
    const std::pair<char, OdUInt32> defaults[] = {{'A', 0}, {'B', 2}, {'C', 2}, {'D', 0}, {'E', 1},
                                                  {'F', 1}, {'G', 2}, {'H', 0}, {'K', 0}};
    // Absent option words do not read as 0 for each choice: B, C and G give 2, E and F give 1.
    for (const auto& [field, value] : defaults) EXPECT_EQ(info->getChoice(field), value) << field;
    EXPECT_FALSE(info->getSingleOption(1, 9));
    // Option 2.18 on and off: word 2 back to 0 and absent.
    info->setSingleOption(2, 18, true);
    EXPECT_TRUE(info->getSingleOption(2, 18));
    info->setSingleOption(2, 18, false);
    EXPECT_EQ(info->getOptionWord(2), 0u);
    EXPECT_FALSE(info->getPresenceWord() & (1u << 10));
    // Choice B 7, then choice C 0.
    info->setChoice('B', 7);
    EXPECT_EQ(info->getOptionWord(2), 0x400u);
    EXPECT_EQ(info->getOptionWord(1), 0x40u);
    // Choice C clears the bits 0x60 of option word 1, among them the 0x40 that B had just set. B
    // must still read 7, so its value cannot rest on that bit alone.
    info->setChoice('C', 0);
    EXPECT_TRUE(info->getOptionWord(2) & 0x800u);
    EXPECT_EQ(info->getOptionWord(1) & 0x60u, 0u);
    EXPECT_EQ(info->getChoice('B'), 7u);
    EXPECT_EQ(info->getChoice('C'), 0u);
    // Each choice reads back what it was given.
    const std::pair<char, std::vector<OdUInt32>> values[] = {{'A', {0, 1, 2, 3, 4, 5, 6, 7}},
                                                             {'D', {0, 1, 2, 3}},
                                                             {'E', {0, 1, 2, 3, 4}},
                                                             {'F', {1, 2, 3}},
                                                             {'G', {1, 2}},
                                                             {'H', {0, 1, 2}},
                                                             {'K', {0, 4, 5, 6, 7, 8, 9, 10}}};
    // All values go into the same linkage one after another, so each call also has to remove the
    // bits of the value before it.
    for (const auto& [field, list] : values)
        for (OdUInt32 v : list) {
            info->setChoice(field, v);
            EXPECT_EQ(info->getChoice(field), v) << field << v;
        }
    // Info value 4 and option 1.1.
    OdDgDimensionInfoLinkagePtr four = OdDgDimensionInfoLinkage::createObject();
    // Info value 4 and the lowest bit of option word 1 move together. A value of 0 means absent:
    // it clears the bit, and as the word is then empty, its presence bit 5 goes as well.
    four->setValueField(4, 0.5);
    EXPECT_TRUE(four->hasField(4));
    EXPECT_EQ(four->getOptionWord(1), 1u);
    four->setValueField(4, 0.0);
    EXPECT_FALSE(four->hasField(4));
    EXPECT_EQ(four->getOptionWord(1), 0u);
    EXPECT_FALSE(four->getPresenceWord() & (1u << 5));
    // Values 2, 3 and number 15 are stored without their presence; value 13 sets option 2.19.
    four->setValueField(2, 7.0);
    // Setting these fields must not mark them as present, unlike value 13 below.
    four->setWordField(15, 3);
    EXPECT_FALSE(four->hasField(2) || four->hasField(15));
    four->setValueField(13, 2.0);
    EXPECT_TRUE(four->getSingleOption(2, 19));
    EXPECT_TRUE(four->hasField(13));
    // The tie works both ways: switching the option off makes value 13 absent, although nothing
    // was called on the value itself.
    four->setSingleOption(2, 19, false);
    EXPECT_FALSE(four->hasField(13));
    // Empty: no field present and values 7 to 9 zero.
    OdDgDimensionInfoLinkagePtr empty = OdDgDimensionInfoLinkage::createObject();
    EXPECT_TRUE(empty->isInfoEmpty());
    empty->setOptionWord3Number(5);
    EXPECT_FALSE(empty->isInfoEmpty());
    EXPECT_EQ(empty->getOptionWord3Number(), 5u);
    // Option word 3 is counted as field 19, and removing that field makes the linkage empty again.
    empty->setHasField(19, false);
    EXPECT_TRUE(empty->isInfoEmpty());
}

TEST(DimensionLinkages, TextItemAttributesAndOverrideBits) {
    OdDgDimensionTextItemLinkagePtr item = OdDgDimensionTextItemLinkage::createObject();
    CDGAttribText attributes;
    // Goes through the setter, not the member, and the flags are compared at the end so that what
    // the setter records besides the length has to survive the trip as well.
    ASSERT_EQ(attributes.setLengthX1(0.75), eOk);
    attributes.setWord1(7);
    dgn::writeTextItemAttributes(*item, attributes);
    // Through the stored record and back.
    const OdBinaryData data = item->getData();
    const Bytes record = linkageRecord(Bytes(data.getPtr(), data.getPtr() + data.size()));
    OdRxObjectPtr back = dgn::createDimensionLinkage(record.data(), static_cast<OdUInt32>(record.size()));
    ASSERT_FALSE(back.isNull());
    CDGAttribText read;
    ASSERT_EQ(dgn::readTextItemAttributes(*OdDgDimensionTextItemLinkage::cast(back.get()), read), eOk);
    EXPECT_EQ(read.lengthX1, 0.75);
    EXPECT_EQ(read.getWord1(), 7);
    EXPECT_EQ(read.flags1, attributes.flags1);
    // A set override bit stays set when given false.
    item->setOverrideBit(1, 31, true);
    // Override bits can be set but not taken back through this call, and a bit past the ones mask
    // 2 has is ignored without an error.
    item->setOverrideBit(1, 31, false);
    item->setOverrideBit(2, 12, true);  // past mask 2's bits
    EXPECT_TRUE(item->getOverrideBit(1, 31));
    EXPECT_EQ(item->getOverrideMask2(), 0u);
}

TEST(DimensionLinkages, RecordsItCannotTakeStayProxies) {
    const Bytes attribute = le(0x1007, 2) + le(32980, 2) + Bytes(12, 0);
    // Type 5, a 16-bit word and two 32-bit ones: the part of a text item in front of its length,
    // correct in each case, so that only the field named by the case is wrong.
    const Bytes textHead = le(5, 2) + le(0, 2) + le(0, 4) + le(0, 4);
    struct Case {
        const char* name;
        Bytes data;
    };
    // The rejected sizes are these: value C needs 8 bytes and has 4; 0xFFF8 is -8 as a signed
    // 16-bit length; 8 * 200 bits ask for 200 bytes of string; an attribute header of 0x10FF
    // claims 256 words, 512 bytes, where two bytes are left behind its id.
    const Case cases[] = {
        {"type 4", le(4, 2) + Bytes(10, 1)},
        {"type 7", le(7, 2) + Bytes(10, 1)},
        {"overall whose value C is cut", le(0, 2) + le(0, 2) + le(0, 4) + le(8, 4) + Bytes(4, 0)},
        {"point without its presence word", le(2, 2) + le(0, 2)},
        {"info announcing all its fields", le(6, 2) + le(0, 2) + le(0, 4) + le(0xFFFFFFFF, 4) + Bytes(8, 0)},
        {"text item with a negative length",
         textHead + le(0xFFF8, 2) + le(0, 4) + Bytes(48, 0) + le(24, 2) + attribute + le(0, 2)},
        {"text item whose string runs past",
         textHead + le(8 * 200, 2) + le(0, 4) + Bytes(48, 0) + le(24, 2) + attribute + le(0, 2)},
        {"text item whose attribute record claims more",
         textHead + le(0, 2) + le(0, 4) + Bytes(48, 0) + le(24, 2) + le(0x10FF, 2) + le(32980, 2) + le(0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = linkageRecord(c.data);
        // Null is the whole answer for a record that cannot be taken; no half-filled linkage comes
        // back and nothing is thrown.
        EXPECT_TRUE(dgn::createDimensionLinkage(record.data(), static_cast<OdUInt32>(record.size())).isNull());
    }
    EXPECT_TRUE(dgn::createDimensionLinkage(nullptr, 0).isNull());
    // A header of one word and the id 22238 (0x56DE), so the size is consistent but the type word
    // is missing.
    const Bytes four = {1, 0x10, 0xDE, 0x56};
    EXPECT_TRUE(dgn::createDimensionLinkage(four.data(), 4).isNull());
}

}  // namespace
