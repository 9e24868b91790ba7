// The public dimension class on dimensions made in memory: points, options and unit labels, the
// settings records and their writers (validated first), info linkage values, flag bits, the
// tools of the kinds, rotation records, 2D and 3D copies, scaling and table references.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "elements/symbology_references_testing.h"
#include "dimensions/dimension.h"
#include "elements/element_record.h"
#include "elements/graphics_extents.h"
#include "tables/table.h"
#include "text/text_nodes.h"
#include "views/view.h"
#include "views/view_group.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"
#include "text/font_table.h"
#include "text/text_testing.h"

namespace {

// Registered while statics are initialised, so the environment is known before main runs the tests
// and its set-up goes ahead of the first of them. GoogleTest takes ownership of the pointer, so
// nothing here deletes it.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

// The tests compare two of these byte records to show that a refused or neutral call changed
// nothing that gets written, which says more than reading back a few fields.
OdBinaryData recordOf(const OdDgElement* e) { return dgn::writeElementRecord(e); }

// The returned pointer and the design share one object, so changes made through it are changes to
// the element in the design, and its id can be opened again later.
template <class Kind>
OdSmartPtr<Kind> added(dgn::testing::MemoryDesign& d) {
    OdSmartPtr<Kind> k = Kind::createObject();
    d.add(OdDgElementPtr(k.get()));
    return k;
}

// ---- points ----

TEST(DimensionPoints, CountsRecordsAndTexts) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    // One value serves every add, so each stored point has the same position and text and the
    // indices 3 and 4 used further on could be any others.
    DimensionPointValue p;
    p.position = OdGePoint3d(1, 2, 0);
    p.setPrimaryText(OdString(u"12.5"));
    for (int i = 0; i < 260; ++i) d->addPoint(p);
    // 255 is the most a dimension holds; the ones asked for past it change nothing.
    EXPECT_EQ(d->getPointCount(), 255u);
    // Indices run from 0 to 254; 255 equals the count and is the first one refused. setDimPoint
    // keeps the same limit at the end of the test.
    EXPECT_THROW(d->getPoint(255), OdError);

    DimensionPointRecord r;
    d->getDimPoint(r, 3);
    EXPECT_EQ(r.position, OdGePoint3d(1, 2, 0));
    EXPECT_TRUE(r.hasPrimaryText());
    EXPECT_EQ(r.primaryText(), OdString(u"12.5"));
    // Read back and written again: nothing changes.
    const OdBinaryData before = recordOf(d.get());
    // An exact write-back of what was read must be neutral. This would fail if the record lost or
    // renumbered anything that the element stores for the point.
    d->setDimPoint(3, r);
    EXPECT_EQ(recordOf(d.get()), before);

    // Justification 0 over 2; an empty primary text keeps the point's; the reserved words read 0.
    d->dimension()->getPoint(4).setSecondCode(2);
    // Code and value go straight into the stored point, past the record, so the read that follows
    // has something non-zero to deal with: the code 2 shows up in bits 6 and 7 of the flags, while
    // both reserved words still read 0.
    d->dimension()->getPoint(4).setPointValue(0x1234);
    d->getDimPoint(r, 4);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(r.reserved2, 0u);
    EXPECT_EQ((r.flags >> 6) & 3u, 2u);
    // Mask 0xC0 is bits 6 and 7, so the record now carries code 0 against a stored 2. A setter
    // that took 0 to mean "not given" would leave the 2 in place.
    r.flags &= ~0xC0u;
    // Emptied directly and not through setPrimaryText, which would also clear bit 0x100 of the
    // flags. An empty text in the record therefore means "keep the point's own text", and 12.5
    // survives.
    r.texts[0] = OdString();
    d->setDimPoint(4, r);
    d->getDimPoint(r, 4);
    EXPECT_EQ((r.flags >> 6) & 3u, 0u);
    EXPECT_EQ(r.primaryText(), OdString(u"12.5"));
    EXPECT_THROW(d->setDimPoint(255, r), OdError);
}

// Each of the six texts has its own flag bit, from 0x100 up to 0x2000. The setter must raise the
// bit for a text, drop it for an empty one and touch nothing else in the word.
TEST(DimensionPoints, TextSettersOfTheRecordKeepOtherBits) {
    const struct {
        void (DimensionPointRecord::*set)(const OdString&);
        OdUInt16 bit;
    } cases[] = {{&DimensionPointRecord::setPrimaryText, 0x100},
                 {&DimensionPointRecord::setUpperToleranceText, 0x200},
                 {&DimensionPointRecord::setLowerToleranceText, 0x400},
                 {&DimensionPointRecord::setSecondaryText, 0x800},
                 {&DimensionPointRecord::setSecondaryUpperToleranceText, 0x1000},
                 {&DimensionPointRecord::setSecondaryLowerToleranceText, 0x2000}};
    for (const auto& c : cases) {
        DimensionPointRecord r;
        // 0x4045 has bits 0, 2, 6 and 14 set, none of which belongs to a text. setPrimaryText must
        // thus give 0x4145 and an empty text must bring back 0x4045.
        r.flags = 0x4045;
        (r.*c.set)(OdString(u"x"));
        EXPECT_EQ(r.flags, 0x4045 | c.bit);
        (r.*c.set)(OdString());
        EXPECT_EQ(r.flags, 0x4045);
    }
    DimensionPointValue v;
    // The index is the point code and the value is what must stand under mask 0x40C0, that is in
    // bits 6, 7 and 14. Code 3 is 0x4080 and needs bit 14; code 4 is 0xC0, both low bits without
    // it.
    const OdUInt16 codes[6] = {0, 0x40, 0x80, 0x4080, 0xC0, 0xC0};
    for (OdUInt32 code = 0; code <= 5; ++code) {
        // All three bits start set, so a code with fewer bits passes only if the setter clears the
        // others as well: code 0 has to turn 0x40C0 into 0.
        v.flags = 0x4000 | 0xC0;
        v.setPointCode(code == 5 ? 4 : code);
        if (code < 5) {
            EXPECT_EQ(v.flags & 0x40C0, codes[code]) << code;
        }
    }
    // The last round left code 4 in the value, which is 0xC0. The codes end at 4, and after a 9
    // the same 0xC0 must be there.
    v.setPointCode(9);
    EXPECT_EQ(v.flags & 0x40C0, 0xC0);
}

// ---- options and unit labels ----

TEST(DimensionOptions, UnitLabelsLiveInStringLinkages) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    OdDgDimOptionPtr units = OdDgDimOption::createObject(9);
    // The casts to the units class are unchecked and hold because option number 9 is of that
    // class. The number and the class have to change together.
    static_cast<OdDgDimOptionUnits*>(units.get())->setMasterUnitName(OdString(u"m"));
    static_cast<OdDgDimOptionUnits*>(units.get())->setSubUnitName(OdString(u"mm"));
    d->setOption(units.get());
    EXPECT_EQ(d->dimension()->getStringLinkage(19), OdString(u"m"));
    EXPECT_EQ(d->dimension()->getStringLinkage(20), OdString(u"mm"));
    // The option comes back built from the dimension, so the name set on the first object must
    // have made the trip through string linkage 20.
    EXPECT_EQ(static_cast<OdDgDimOptionUnits*>(d->getOption(9).get())->getSubUnit().name, OdString(u"mm"));
    // Kinds that were not set answer a null pointer, not an empty option, so callers have to test
    // the result before they use it.
    EXPECT_TRUE(d->getOption(5).isNull());
    EXPECT_TRUE(d->getOption(12).isNull());
}

// ---- settings records ----

TEST(DimensionSettings, TextSymbologyIsCheckedBeforeAnythingIsWritten) {
    dgn::testing::MemoryDesign design(false);
    const OdUInt32 font = dgn::testing::addTrueTypeFont(design.db.get());
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    d->dimension()->setColorIndex(2);
    OdDgDimTextSymbology s;
    // getTextSymbology hands back the record it has filled, so the result can go straight into
    // clear. The second read then starts from a cleared record and has to fill it again.
    OdDgDimTextSymbology::clear(d->getTextSymbology(s));
    d->getTextSymbology(s);
    EXPECT_EQ(s.colour, 2u);  // the element's while bit 0 is clear

    s.width = 3;
    s.height = 4;
    s.fontNumber = font;
    // The switch has to be on for the 7 to be stored. With it off, the setter passes over the
    // colour, as the last part of this test shows.
    s.setUseColour(true);
    s.colour = 7;
    d->setTextSymbology(s);
    OdDgDimTextSymbology back;
    d->getTextSymbology(back);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.colour, 7u);
    EXPECT_EQ(back.fontNumber, font);

    // A font the table lacks: OdError 5 and every field as it was.
    const OdBinaryData before = recordOf(d.get());
    s.fontNumber = font + 40;
    // The width changes together with the bad font. If the setter stored the width before it
    // looked up the font, 99 would be in the bytes compared below.
    s.width = 99;
    // A try block instead of EXPECT_THROW, because the error code matters too. ADD_FAILURE reports
    // the case in which the setter returns without an error.
    try {
        d->setTextSymbology(s);
        ADD_FAILURE() << "no error";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eInvalidInput);
    }
    EXPECT_EQ(recordOf(d.get()), before);

    // Bit 0 clear: a colour of 5 leaves the stored one; font 0 needs no table.
    s.fontNumber = 0;
    s.setUseColour(false);
    s.colour = 5;
    d->setTextSymbology(s);
    // Read from the record and not through getTextSymbology, which answers the element's colour
    // while bit 0 is clear and so could not show whether the 7 is still stored.
    EXPECT_EQ(d->dimension()->record().overrideColor, 7u);
}

TEST(DimensionSettings, ValueFormatAndSizes) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    OdDgDimValueFormat f;
    f.primaryAccuracyCode = 132;
    f.secondaryAccuracyCode = 8;
    f.flags = 0x80000101;
    f.setShowSecondaryLabels(true);
    d->setValueFormat(f);
    OdDgDimValueFormat back;
    d->getValueFormat(back);
    EXPECT_EQ(back.primaryAccuracy(), 132u);
    EXPECT_EQ(back.secondaryAccuracy(), 8u);
    // Bit 21 is what setShowSecondaryLabels added, so the whole word is 0x80200101. The bits given
    // directly, the top one included, must come through the setter unchanged.
    EXPECT_EQ(back.flags, 0x80000101u | (1u << 21));
    EXPECT_TRUE(back.noBlankBeforeLabel());
    const OdBinaryData before = recordOf(d.get());
    f.primaryAccuracyCode = 7;  // no such code
    EXPECT_THROW(d->setValueFormat(f), OdError);
    EXPECT_EQ(recordOf(d.get()), before);

    OdDgDimSizes sizes;
    OdDgDimSizes::init(sizes);
    // The sizes run from 0.5 to 8.5, all different, so two slots swapped on the way in or out
    // would show up in the comparison.
    for (int i = 0; i < 9; ++i) sizes.setSize(i, 0.5 + i);
    sizes.explicitMinLeader = true;
    d->setSizes(sizes);
    OdDgDimSizes got;
    d->getSizes(got);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got.size(i), 0.5 + i);
    EXPECT_TRUE(got.explicitMinLeader);
    EXPECT_EQ(d->dimension()->infoLinkage(), nullptr);  // no linkage for the default
    // True is also what a dimension without an info linkage answers, which is why storing it made
    // none. False differs from that default and must really be kept to read back.
    sizes.explicitMinLeader = false;
    d->setSizes(sizes);
    EXPECT_FALSE(d->getSizes(got).explicitMinLeader);
}

TEST(DimensionSettings, TheV7Words) {
    // Bit 17 is a gate and bits 2 to 4 hold a code that counts while the gate is open: 2 shows
    // labels, 3 sub units and labels, 5 sub units and delimiter, 7 all three. The last row has
    // code 7 without bit 17 and must show nothing.
    const struct {
        OdUInt32 F;
        bool sub, labels, delimiter;
    } cases[] = {{0, false, false, false},
                 {(1u << 17) | (2u << 2), false, true, false},
                 {(1u << 17) | (3u << 2), true, true, false},
                 {(1u << 17) | (5u << 2), true, false, true},
                 {(1u << 17) | (7u << 2), true, true, true},
                 {(7u << 2), false, false, false}};
    for (const auto& c : cases) {
        // 0x223 sets bits 0, 1, 5 and 9, and bit 14 is added. None of them overlaps the bits in
        // the table, so the angle, comma and separator settings checked last must be on in every
        // row.
        const OdDgDimValueFormat f = dgn::v7dim::valueFormat(OdDgDimValueFormat(), 1, 2, c.F | 0x223 | (1u << 14));
        EXPECT_EQ(f.showPrimarySubUnits(), c.sub) << c.F;
        EXPECT_EQ(f.showPrimaryLabels(), c.labels) << c.F;
        EXPECT_EQ(f.showPrimaryDelimiter(), c.delimiter) << c.F;
        EXPECT_EQ(f.showSecondaryLabels(), c.labels) << c.F;
        EXPECT_TRUE(f.angleMeasure() && f.angleDms() && f.decimalComma() && f.useThousandsSeparator());
    }
    // The last word is 0x360: 11 << 5 gives 0x160 and bit 9 adds 0x200. The weight must come out
    // as 11, so bit 9 is not taken as part of it, and it is filled in even though useWeight is
    // false.
    const OdDgDimTextSymbology t =
        dgn::v7dim::textSymbology(OdDgDimTextSymbology(), 2, 3, 7, 4, (1u << 9) | (11u << 5));
    EXPECT_TRUE(t.useColour());
    EXPECT_FALSE(t.useWeight());
    EXPECT_EQ(t.weight, 11u);
    EXPECT_EQ(t.fontNumber, 7u);
}

// ---- info linkage values ----

TEST(DimensionInfo, ValuesDefaultsAndTheLinkageTheyMake) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    EXPECT_EQ(d->getInfoFactor2(), 1.0);
    EXPECT_EQ(d->getInfoLength1(), 0.0);
    EXPECT_FALSE(d->getInfoFlag7());
    // 77 is a marker. When the optional value is absent the getter returns false and must leave
    // the caller's variable alone.
    OdUInt32 v = 77;
    EXPECT_FALSE(d->getInfoOptionalInt1(v));
    EXPECT_EQ(v, 77u);
    // The overall angle starts at a quarter turn in radians, not at 0, on a dimension that has no
    // info linkage yet.
    EXPECT_EQ(d->dimension()->getOverallAngle(), 1.5707963267948966);
    // False needs no linkage.
    d->setInfoFlag7(false);
    EXPECT_EQ(d->dimension()->infoLinkage(), nullptr);

    // The rows run in order on one dimension and build on each other: flag 12 checks that flag 5
    // is still on, and the refused factor 2 must still find the 0.5 of the row before. The first
    // row makes the linkage that the later ones, distance 2 among them, work on.
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<bool()> holds;
    } cases[] = {
        {"flag 5", [&] { d->setInfoFlag5(true); }, [&] { return d->getInfoFlag5() && !d->getInfoFlag6(); }},
        {"flag 12", [&] { d->setInfoFlag12(true); }, [&] { return d->getInfoFlag12() && d->getInfoFlag5(); }},
        {"factor 2", [&] { d->setInfoFactor2(0.5); }, [&] { return d->getInfoFactor2() == 0.5; }},
        {"factor 2 of 1 refused", [&] { d->setInfoFactor2(1.0); }, [&] { return d->getInfoFactor2() == 0.5; }},
        {"factor 3 of 0 refused", [&] { d->setInfoFactor3(0.0); }, [&] { return d->getInfoFactor3() == 1.0; }},
        {"length", [&] { d->setInfoLength1(2.5); }, [&] { return d->getInfoLength1() == 2.5; }},
        {"code 2", [&] { d->setInfoCode2(6); }, [&] { return d->getInfoCode2() == 6; }},
        {"optional 1", [&] { d->setInfoOptionalInt1(0xFFFFFFF0u); },
         [&] {
             // 0xFFFFFFF0 is 4294967280, above the signed 32-bit range. The field that keeps it is
             // a double, which can hold every 32-bit integer exactly, so the value must come back
             // to the last digit.
             OdUInt32 x = 0;
             return d->getInfoOptionalInt1(x) && x == 0xFFFFFFF0u;
         }},
        {"text mode 3", [&] { d->setInfoTextMode(3); }, [&] { return d->getInfoTextMode() == 3; }},
        // On a dimension that has its linkage, the distance reads back.
        {"distance 2", [&] { d->setInfoDistance2(10.0); },
         [&] { return std::fabs(d->getInfoDistance2() - 10.0) < 1e-9; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_TRUE(c.holds());
    }
    // A file's optional integer that is no number or past 64 bits reads 0.
    for (const double stored : {std::nan(""), 1e300, -1e300, HUGE_VAL}) {
        SCOPED_TRACE(stored);
        // The setter takes an unsigned integer and cannot bring in a NaN or an infinity. Such
        // values can come from a file, so the test puts them into the stored field directly and
        // needs the const_cast for that.
        auto* info = const_cast<OdDgDimensionInfoLinkage*>(d->dimension()->infoLinkage());
        ASSERT_NE(info, nullptr);
        info->setValueField(9, stored);  // the field of the first optional integer
        // Unlike an absent value, this one is present: the getter returns true and must replace
        // the 77 with 0. The range has to be checked before the conversion, since turning a NaN or
        // an oversized double into an integer is undefined in C++.
        OdUInt32 x = 77;
        EXPECT_TRUE(d->getInfoOptionalInt1(x));
        EXPECT_EQ(x, 0u);
    }
    // Field 9 still holds the infinity of the last round, so a good value goes back in before the
    // record is written.
    d->setInfoOptionalInt1(0xFFFFFFF0u);
    // The next write stores the info linkage as a type-6 dimension linkage, and a read takes it.
    const OdBinaryData record = recordOf(d.get());
    OdDgDimSizeArrowPtr back = OdDgDimSizeArrow::createObject();
    // The new object was not added to a design, so it is given its database by hand before the
    // record is read into it.
    back->impl()->setDatabase(design.db.get());
    dgn::readElementRecord(back.get(), record.getPtr(), record.size());
    EXPECT_EQ(back->getInfoFactor2(), 0.5);
    EXPECT_TRUE(back->getInfoFlag12());
    EXPECT_EQ(back->getInfoCode2(), 6u);
}

// ---- flags, tools and write checks ----

TEST(DimensionFlags, BitsCodesAndTheProxyCell) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    // 0xB is binary 1011, with just bit 2 clear in the low four. Setting that bit must give 0xF
    // and leave its neighbours alone.
    d->dimension()->record().flagsB = 0xB;
    d->dimension()->setProxyCellValid(true);
    d->setFlagBit2(true);
    EXPECT_EQ(d->dimension()->record().flagsB, 0xFu);
    EXPECT_TRUE(d->getFlagBit2());
    d->setFlagCode12(6);
    // The code is two bits wide at bit 12, so 6 is cut to 6 & 3 = 2 and does not spill into bit
    // 14.
    EXPECT_EQ((d->dimension()->record().flagsB >> 12) & 3u, 2u);
    d->setFlagBit29(true);
    d->setAuxBit(2, true);
    EXPECT_EQ(d->dimension()->record().auxShort & 4, 4);
    // The flag bits leave a valid proxy cell valid; any other setting drops it.
    EXPECT_TRUE(d->dimension()->proxyCellValid());
    // A refused value is not the same as no call: the 40 is not stored and the weight stays 0, yet
    // the proxy cell loses its valid mark.
    d->setAltLineWeight(40);
    EXPECT_EQ(d->getAltLineWeight(), 0);  // refused quietly
    EXPECT_FALSE(d->dimension()->proxyCellValid());
    // Out of range values are dropped without an error here and in the next setter, so the old 1.0
    // and 0 remain. A caller learns of a refusal by reading the value back.
    d->setScaleFactor(-1);
    EXPECT_EQ(d->getScaleFactor(), 1.0);
    d->setKindSelector(9);
    EXPECT_EQ(d->getKindSelector(), 0u);
    // The whole word goes in and out as one value, and the single accessors read what it set.
    d->dimension()->setFlagWord(0x00603004u);
    EXPECT_EQ(d->dimension()->getFlagWord(), 0x00603004u);
    // 0x00603004 has bits 12 and 13 set, which read as code 3, and bit 2 as well.
    EXPECT_EQ(d->getFlagCode12(), 3u);
    EXPECT_TRUE(d->getFlagBit2());
}

TEST(DimensionFlags, SettersNeedTheElementOpenForWrite) {
    dgn::testing::MemoryDesign design(false);
    // Keeps the id and lets the pointer go, so the element can be opened again for read below and
    // the setters meet an object that is not open for write.
    OdDgElementId id = added<OdDgDimSizeArrow>(design)->elementId();
    OdDgDimensionPtr d = OdDgDimension::cast(id.openElement(OdDg::kForRead).get());
    ASSERT_TRUE(d);
    const OdBinaryData before = recordOf(d.get());
    // The list takes setters of different sorts: flag bit, plain field, settings records, info
    // values, a point and the style. Each one must make the check for write itself before it
    // changes anything.
    const std::function<void()> setters[] = {
        [&] { d->setFlagBit1(true); },
        [&] { d->setAltColor(3); },
        [&] { d->setTextSymbology(OdDgDimTextSymbology()); },
        [&] { d->setSizes(OdDgDimSizes()); },
        [&] { d->setValueFormat(OdDgDimValueFormat()); },
        [&] { d->setInfoFlag9(true); },
        [&] { d->addPoint(DimensionPointValue()); },
        [&] { d->setInfoCode1(3); },
        [&] { d->setInfoOptional2(1.5); },
        [&] { d->setDimStyleEntryId(0); },
    };
    for (const auto& set : setters) {
        try {
            set();
            ADD_FAILURE() << "no error";
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eNotOpenForWrite);
        }
    }
    // Compared once after all the setters, so a change made by any of them before it threw would
    // show here.
    EXPECT_EQ(recordOf(d.get()), before);
    // The tools need no write: a diameter answers its flag C27 opened for read.
    OdDgElementId dia = added<OdDgDimDiameter>(design)->elementId();
    OdDgDimDiameterPtr r = OdDgDimDiameter::cast(dia.openElement(OdDg::kForRead).get());
    r->setFlagC27(true);
    EXPECT_TRUE(r->getFlagC27());
}

TEST(DimensionTools, EachKindAnswersItsPairs) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimAngleSizePtr angle = added<OdDgDimAngleSize>(design);
    OdDgDimSizeArrowPtr arrow = added<OdDgDimSizeArrow>(design);
    OdDgDimCenterPtr center = added<OdDgDimCenter>(design);
    OdDgDimOrdinatePtr ordinate = added<OdDgDimOrdinate>(design);
    OdDgDimNotePtr note = added<OdDgDimNote>(design);

    // The 3 is stored underneath, past the kind's own accessors. An angle dimension does not
    // answer terminator 1: its getter says 0 whatever is stored, and its setter must leave the 3
    // alone.
    angle->dimension()->setTerminator(1, 3);
    angle->setTerminator1(2);
    EXPECT_EQ(angle->getTerminator1(), 0u);  // not its pair
    EXPECT_EQ(angle->dimension()->getTerminator(1), 3u);
    arrow->setTerminator1(3);
    EXPECT_EQ(arrow->getTerminator1(), 3u);
    // The arrow kind does answer this pair, but 5 is no value for it, so the 3 set just before
    // remains.
    arrow->setTerminator1(5);
    EXPECT_EQ(arrow->getTerminator1(), 3u);
    // The flag is truly stored on both the arrow and the centre dimension, and just the centre one
    // reports it. The answer depends on the kind as well as on the bit.
    arrow->dimension()->setFlagC(27, true);
    EXPECT_FALSE(arrow->getFlagC27());
    center->dimension()->setFlagC(27, true);
    EXPECT_TRUE(center->getFlagC27());
    EXPECT_EQ(ordinate->getInfoDistance1(), 0.0);
    ordinate->setInfoFlag1(true);
    EXPECT_TRUE(ordinate->getInfoFlag1());
    arrow->setCodeC24(2);
    EXPECT_EQ(arrow->getCodeC24(), 2u);
    arrow->setCodeC24(3);
    EXPECT_EQ(arrow->getCodeC24(), 2u);
    // The pairs are numbered from 1 to 21 and a note answers none of them.
    for (int pair = 1; pair <= 21; ++pair) EXPECT_FALSE(note->answers(pair)) << pair;
    EXPECT_EQ(OdDgDimDiameter::createObject()->getClassKind(), 12u);
    // Answering no pair does not close the info values to a note: these setters still work on it
    // and make the linkage.
    note->setInfoFactor1(2.0);
    note->setInfoFlag3(true);
    EXPECT_NE(note->dimension()->infoLinkage(), nullptr);
}

// ---- rotations ----

TEST(DimensionRotations, RecordsFromTheElementAndTheViewOption) {
    dgn::testing::MemoryDesign design2(false), design3(true);
    OdDgDimSizeArrowPtr flat = added<OdDgDimSizeArrow>(design2);
    OdDgDimSizeArrowPtr deep = added<OdDgDimSizeArrow>(design3);
    // A quarter turn about Z, given row by row: the -1 at index 1 is row 0, column 1 of the matrix
    // checked below.
    const double turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    flat->setRotationMatrix(turn);
    // Set on purpose on a 2D dimension. The rotation record must come from the matrix there and
    // take no notice of this quaternion.
    flat->setQuaternion({0.5, 0.5, 0.5, 0.5});
    DimRotation r = DimRotation::fromDimension(flat.get());
    EXPECT_FALSE(r.useQuaternion);
    EXPECT_EQ(r.matrix[0][1], -1.0);
    EXPECT_EQ(r.matrix[1][0], 1.0);

    // A first part of 1 or of -1 both mean no turn, so those two rows must give the identity
    // matrix instead of the quaternion form. The third row is close to a quarter turn and keeps
    // the quaternion.
    const struct {
        OdDgQuaternion q;
        bool quaternionForm;
    } cases[] = {{{1, 0, 0, 0}, false}, {{-1, 0, 0, 0}, false}, {{0.7071, 0, 0, 0.7071}, true}};
    for (const auto& c : cases) {
        deep->setQuaternion(c.q);
        const DimRotation got = DimRotation::fromDimension(deep.get());
        EXPECT_EQ(got.useQuaternion, c.quaternionForm) << c.q.w;
        if (!got.useQuaternion) {
            EXPECT_TRUE(got.matrix.isEqualTo(OdGeMatrix3d()));
        }
    }

    // The view rotation: untouched without the option; the matrix turned by a in 2D, the
    // quaternion's first part negated in 3D.
    DimensionRotation v;
    flat->getViewRotation(v);
    EXPECT_TRUE(v.useQuaternion);
    OdDgDimOptionPtr view = OdDgDimOption::createObject(12);
    const double a = 0.3;
    // With a = 0.3 the four numbers are about 0.955, 0.296, -0.296 and 0.955. Read row by row they
    // would turn by -a; the 2D result must be the turn by +a, so they are taken column by column.
    static_cast<OdDgDimOptionView*>(view.get())->setRotation({std::cos(a), std::sin(a), -std::sin(a), std::cos(a)});
    flat->setOption(view.get());
    flat->getViewRotation(v);
    EXPECT_FALSE(v.useQuaternion);
    EXPECT_TRUE(v.matrix.isEqualTo(OdGeMatrix3d::rotation(a, OdGeVector3d::kZAxis)));
    deep->setOption(view.get());
    // The same option on a 3D dimension: its first number is now read as the quaternion's first
    // part, about 0.955, and comes out as -0.955.
    deep->getViewRotation(v);
    EXPECT_TRUE(v.useQuaternion);
    EXPECT_EQ(v.quaternion[0], -std::cos(a));
}

// ---- geometry ----

TEST(DimensionGeometry, TwoDimensionsAndBackKeepTheDimension) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    DimensionPointValue p;
    p.position = OdGePoint3d(10, 20, 0);
    p.setPrimaryText(OdString(u"R5"));
    d->addPoint(p);
    p.position = OdGePoint3d(30, 25, 0);
    d->addPoint(p);
    // 0.6 and 0.8 are the cosine and sine of one angle, so this is a proper rotation about Z, one
    // that a 2D dimension can hold before and after the trip.
    const double turn[9] = {0.6, -0.8, 0, 0.8, 0.6, 0, 0, 0, 1};
    d->setRotationMatrix(turn);
    OdDgDimensionPtr three = OdDgDimension::cast(d->convertTo3d().get());
    ASSERT_TRUE(three);
    EXPECT_TRUE(three->is3d());
    OdDgDimensionPtr two = OdDgDimension::cast(three->convertTo2d().get());
    ASSERT_TRUE(two);
    EXPECT_FALSE(two->is3d());
    ASSERT_EQ(two->getPointCount(), 2u);
    EXPECT_TRUE(two->getPoint(1).position.isEqualTo(OdGePoint3d(30, 25, 0)));
    EXPECT_EQ(two->getPoint(0).primaryText(), OdString(u"R5"));
    double m[9];
    two->getRotationMatrix(m);
    // A tolerance, because the rotation is carried into the 3D form and back. The source at the
    // end is compared exactly, since nothing should have recomputed it.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], turn[i], 1e-12) << i;
    // The source is left as it was.
    d->getRotationMatrix(m);
    EXPECT_EQ(m[1], -0.8);
}

TEST(DimensionGeometry, ScalingAndTransformsScaleTheLengths) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    // Every length starts at 1, so each number expected below is simply the product of the scales
    // applied so far.
    for (int i = 0; i < 9; ++i) d->dimension()->record().geometry[i] = 1.0;
    d->dimension()->record().lengthX = 1.0;
    d->dimension()->record().lengthY = 1.0;
    DimensionPointValue p;
    p.position = OdGePoint3d(1, 1, 0);
    d->addPoint(p);
    // Relative to the first.
    p.position = OdGePoint3d(2, 0, 0);
    // The code makes the position (2, 0) an offset from the first point. Doubling must turn it
    // into (4, 0); working it out as an absolute position would give something else.
    p.setRelationCode(1);
    d->addPoint(p);
    ASSERT_EQ(d->transformBy(OdGeMatrix3d::scaling(2.0)), eOk);
    EXPECT_EQ(d->dimension()->record().lengthX, 2.0);
    EXPECT_EQ(d->dimension()->record().geometry[8], 2.0);
    EXPECT_TRUE(d->getPoint(0).position.isEqualTo(OdGePoint3d(2, 2, 0)));
    EXPECT_TRUE(d->getPoint(1).position.isEqualTo(OdGePoint3d(4, 0, 0)));  // still relative

    // Twice along x only: x lengths double, y ones stay.
    OdGeMatrix3d sx;
    // A new matrix is the identity, so this leaves y and z at 1 and stretches x alone. From 2
    // after the first step, lengthX and geometry[3] go to 4, while lengthY and geometry[0] stay at
    // 2.
    sx[0][0] = 2.0;
    ASSERT_EQ(d->transformBy(sx), eOk);
    EXPECT_EQ(d->dimension()->record().lengthX, 4.0);
    EXPECT_EQ(d->dimension()->record().lengthY, 2.0);
    EXPECT_EQ(d->dimension()->record().geometry[3], 4.0);
    EXPECT_EQ(d->dimension()->record().geometry[0], 2.0);

    ASSERT_EQ(d->dimension()->scaleBy(0.5), eOk);
    EXPECT_EQ(d->dimension()->record().lengthX, 2.0);
    // A factor that is no number comes back as a result code, not as an exception.
    EXPECT_EQ(d->dimension()->scaleBy(std::nan("")), eInvalidInput);
}

// ---- references ----

using Collector = dgn::testing::RecordingCollector;
// Handles need an explicit entry, here 0x500 to 0x900. The numbers expected after translation show
// the offsets of the base map: text style 3 becomes 103, font 4 becomes 1004 and colour 6 becomes
// 16.
struct Map : dgn::testing::OffsetMap {
    Map() { handles[0x500] = 0x900; }
};

TEST(DimensionReferences, CollectedAndTranslated) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    dgn::DimensionRecord& r = d->dimension()->record();
    r.dimStyleHandle = 0x500;
    r.textStyleId = 3;
    r.fontNumber = 4;
    r.altSymbology.first = 2;  // built in: nothing
    d->dimension()->setColorIndex(6);
    OdDgDimOptionPtr terminators = OdDgDimOption::createObject(2);
    // This pointer stays in use after the option is given to the dimension. The checks at the end
    // read translated values through it, so the dimension must hold this very object and not a
    // copy.
    auto* t = static_cast<OdDgDimOptionTerminators*>(terminators.get());
    t->setArrowKind(1);
    t->setFont(OdDgDimOptionTerminators::kArrow, 8);
    t->setChar(OdDgDimOptionTerminators::kArrow, 65);
    t->setStrokeKind(2);
    t->setCellHandle(OdDgDimOptionTerminators::kStroke, 0x500);
    d->dimension()->setOption(terminators);
    Collector c;
    d->collectReferences(c);
    // Handles are printed in decimal, so 0x500 is 1280: first the dimension style, last the
    // stroke's cell. The arrow's character 65 refers to no table and is not in the list.
    EXPECT_EQ(c.seen, (std::vector<std::string>{"handle 1280", "textstyle 3", "font 4", "font 8", "handle 1280"}));

    d->translateReferences(Map());
    EXPECT_EQ(r.dimStyleHandle, 0x900u);
    EXPECT_EQ(r.textStyleId, 103u);
    EXPECT_EQ(r.fontNumber, 1004u);
    // No override colour before: the element's colour, translated, is the override colour now.
    EXPECT_EQ(r.overrideFlags & 1u, 1u);
    EXPECT_EQ(r.overrideColor, 16u);
    EXPECT_EQ(t->getFont(OdDgDimOptionTerminators::kArrow), 1008u);
    // Just the font number of the arrow moves, from 8 to 1008. The character is an index into that
    // font and has to stay 65.
    EXPECT_EQ(t->getChar(OdDgDimOptionTerminators::kArrow), 65);
    EXPECT_EQ(t->getCellHandle(OdDgDimOptionTerminators::kStroke), 0x900u);
}

}  // namespace

// ---- info values of the linkage's option words and optional doubles ----

TEST(DimensionInfo, CodesCountsFlagsAndOptionalDoubles) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    // Defaults without a linkage; the count 2 default lies outside what its setter takes.
    EXPECT_EQ(d->getInfoCode1(), 0u);
    EXPECT_EQ(d->getInfoCount1(), 1u);
    EXPECT_EQ(d->getInfoCount2(), 2u);
    double v = 42;
    EXPECT_FALSE(d->getInfoOptional3(v));
    EXPECT_EQ(v, 42.0);
    // Refused values make no linkage.
    d->setInfoCode1(8);
    d->setInfoCount1(4);
    d->setInfoCount2(2);
    d->setInfoFlag14(false);
    EXPECT_EQ(d->dimension()->infoLinkage(), nullptr);

    // Folds the getter's two answers into one number: the value when it is present, -7 when it is
    // not. No row sets -7, so an absent value cannot pass for a stored one.
    const auto optional = [&](bool (OdDgDimension::*get)(double&) const) {
        double x = -7;
        return (d.get()->*get)(x) ? x : -7.0;
    };
    // Order counts here too, as each refused row must find the value of the row before it. Count 1
    // takes 0 to 3 and refuses 4; count 2 takes 0 and 1 and refuses 2, even though 2 is its
    // default.
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<bool()> holds;
    } cases[] = {
        {"code 1", [&] { d->setInfoCode1(5); }, [&] { return d->getInfoCode1() == 5; }},
        {"code 1 of 8 refused", [&] { d->setInfoCode1(8); }, [&] { return d->getInfoCode1() == 5; }},
        {"count 1 of 0", [&] { d->setInfoCount1(0); }, [&] { return d->getInfoCount1() == 0; }},
        {"count 1 of 3", [&] { d->setInfoCount1(3); }, [&] { return d->getInfoCount1() == 3; }},
        {"count 1 of 4 refused", [&] { d->setInfoCount1(4); }, [&] { return d->getInfoCount1() == 3; }},
        {"count 2 of 1", [&] { d->setInfoCount2(1); }, [&] { return d->getInfoCount2() == 1; }},
        {"count 2 of 2 refused", [&] { d->setInfoCount2(2); }, [&] { return d->getInfoCount2() == 1; }},
        // 0 reads back as 0, not as the default, while the dimension has its linkage.
        {"count 2 of 0", [&] { d->setInfoCount2(0); }, [&] { return d->getInfoCount2() == 0; }},
        {"flag 13", [&] { d->setInfoFlag13(true); }, [&] { return d->getInfoFlag13() && !d->getInfoFlag14(); }},
        {"flag 14", [&] { d->setInfoFlag14(true); }, [&] { return d->getInfoFlag14() && d->getInfoFlag13(); }},
        {"flag 13 off", [&] { d->setInfoFlag13(false); }, [&] { return !d->getInfoFlag13() && d->getInfoFlag14(); }},
        {"optional 1", [&] { d->setInfoOptional1(-2.5); },
         [&] { return optional(&OdDgDimension::getInfoOptional1) == -2.5; }},
        {"optional 2", [&] { d->setInfoOptional2(0.0); },
         [&] { return optional(&OdDgDimension::getInfoOptional2) == 0.0; }},
        {"optional 3", [&] { d->setInfoOptional3(1e300); },
         [&] {
             // A large double is kept as it is, unlike the optional integer, which reads 0 for
             // such a stored value. The second test shows that the first optional double did not
             // move with it.
             return optional(&OdDgDimension::getInfoOptional3) == 1e300 &&
                    optional(&OdDgDimension::getInfoOptional1) == -2.5;
         }},
        // 0 is a value like any other: it reads back present.
        {"optional 3 of 0", [&] { d->setInfoOptional3(0.0); },
         [&] { return optional(&OdDgDimension::getInfoOptional3) == 0.0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_TRUE(c.holds());
    }
    // The flags and codes share option word 3 without disturbing each other.
    EXPECT_EQ(d->getInfoCode1(), 5u);
    // Written and read again: every value as set.
    const OdBinaryData record = recordOf(d.get());
    OdDgDimSizeArrowPtr back = OdDgDimSizeArrow::createObject();
    back->impl()->setDatabase(design.db.get());
    dgn::readElementRecord(back.get(), record.getPtr(), record.size());
    EXPECT_EQ(back->getInfoCode1(), 5u);
    EXPECT_EQ(back->getInfoCount1(), 3u);
    // The 0 must survive the write. If the reader took it for "not set", the default 2 would come
    // back.
    EXPECT_EQ(back->getInfoCount2(), 0u);
    EXPECT_TRUE(back->getInfoFlag14());
    EXPECT_FALSE(back->getInfoFlag13());
    double x = 0;
    EXPECT_TRUE(back->getInfoOptional2(x));
    EXPECT_EQ(x, 0.0);
    EXPECT_TRUE(back->getInfoOptional1(x));
    EXPECT_EQ(x, -2.5);
    // The stored value is 0, so the variable gets another number first; otherwise a getter that
    // wrote nothing would pass.
    x = 9;
    EXPECT_TRUE(back->getInfoOptional3(x));
    EXPECT_EQ(x, 0.0);
}

// ---- the drawing's cache and state ----

TEST(DimensionDrawState, CacheEntriesStampAndChanges) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    EDimension& e = *d->dimension();
    // The options serve here as three objects that can be told apart. The cache hands back the
    // very pointer it was given, which is what the checks compare.
    const OdRxObjectPtr a = OdDgDimOption::createObject(1), b = OdDgDimOption::createObject(2),
                        c = OdDgDimOption::createObject(3);
    e.setDrawCacheEntry(a, 1);
    e.setDrawCacheEntry(b, 2);
    e.setDrawCacheEntry(c, 1);  // replaces key 1's entry
    EXPECT_EQ(e.drawCacheSize(), 2u);
    EXPECT_EQ(e.getDrawCacheEntry(1).get(), c.get());
    EXPECT_EQ(e.getDrawCacheEntry(2).get(), b.get());
    EXPECT_TRUE(e.getDrawCacheEntry(3).isNull());
    // Every setter empties the cache, a flag bit's too (which leaves the drawing valid).
    e.setDrawingValid(true);
    d->setFlagBit3(true);
    EXPECT_EQ(e.drawCacheSize(), 0u);
    EXPECT_TRUE(e.isDrawingValid());
    e.setDrawCacheEntry(a, 1);
    // The cache has been filled again, so this shows both effects of an ordinary setter: the cache
    // is emptied and the drawing is no longer valid.
    d->setAltColor(4);
    EXPECT_EQ(e.drawCacheSize(), 0u);
    EXPECT_FALSE(e.isDrawingValid());

    // The stamp decides only while there is a proxy cell option.
    e.setDrawingValid(true);
    // No option 18 has been set yet, so there is nothing to compare the stamp with and the drawing
    // stays valid.
    e.checkProxyCellStamp(0x1234);
    EXPECT_TRUE(e.isDrawingValid());
    OdDgDimOptionPtr cell = OdDgDimOption::createObject(18);
    static_cast<OdDgDimOptionProxyCell*>(cell.get())->setCellFlags(0xBEEF);
    ASSERT_EQ(e.setOption(cell), eOk);
    // The stamp is compared with the option's cell flags, and one differing bit is enough, as
    // 0xBEEE shows. The last row proves that a matching stamp makes the drawing valid again, so
    // the check sets the state both ways.
    const struct {
        OdUInt16 stamp;
        bool valid;
    } stamps[] = {{0xBEEF, true}, {0xBEEE, false}, {0, false}, {0xBEEF, true}};
    for (const auto& s : stamps) {
        e.checkProxyCellStamp(s.stamp);
        EXPECT_EQ(e.isDrawingValid(), s.valid) << std::hex << s.stamp;
    }
    e.setDrawStateByte(0xA5);
    EXPECT_EQ(e.getDrawStateByte(), 0xA5);
}

// ---- the note's text node ----

namespace {
// Records the order of the calls as well as the elements, because the dimension has to clear its
// current element before it hands the finished one over.
struct Holder : dgn::DimensionNoteTextHolder {
    std::vector<std::string> calls;
    OdDgElementPtr current, taken;
    void setCurrentElement(const OdDgElementPtr& e) override {
        calls.push_back(e ? "current" : "cleared");
        current = e;
    }
    void takeElement(const OdDgElementPtr& e) override {
        calls.push_back("taken");
        taken = e;
    }
};
}  // namespace

TEST(DimensionNotes, TextNodeMadeThenHandedOver) {
    dgn::testing::MemoryDesign design2(false), design3(true);
    OdDgDimNotePtr note2 = added<OdDgDimNote>(design2);
    OdDgDimNotePtr note3 = added<OdDgDimNote>(design3);
    // Without a holder nothing is made.
    note2->dimension()->addNoteTextNode(OdGePoint3d(1, 2, 3));
    // The holder comes first and the node second: a node asked for before there is a holder is not
    // made later on.
    EXPECT_TRUE(note2->dimension()->noteTextNode().isNull());

    Holder h2, h3;
    note2->dimension()->setNoteTextHolder(&h2);
    note3->dimension()->setNoteTextHolder(&h3);
    note2->dimension()->addNoteTextNode(OdGePoint3d(1, 2, 3));
    note3->dimension()->addNoteTextNode(OdGePoint3d(1, 2, 3));
    const auto* n2 = dynamic_cast<OdDgTextNode2d*>(h2.current.get());
    const auto* n3 = dynamic_cast<OdDgTextNode3d*>(h3.current.get());
    // The kind of node follows the design, and in 2D the z of 3 is dropped. The assertion stops
    // the test before either pointer is used while null.
    ASSERT_TRUE(n2 && n3);
    EXPECT_EQ(n2->getOrigin(), OdGePoint2d(1, 2));
    EXPECT_EQ(n3->getOrigin(), OdGePoint3d(1, 2, 3));

    // No text: the holder is cleared and handed nothing.
    note3->dimension()->moveNoteTextNode();
    // moveNoteTextNode lets go of the node even when it holds no text, which is why the second
    // call finds nothing to do and adds no entry.
    EXPECT_EQ(h3.calls, (std::vector<std::string>{"current", "cleared"}));
    EXPECT_TRUE(note3->dimension()->noteTextNode().isNull());
    note3->dimension()->moveNoteTextNode();  // nothing kept: nothing happens
    EXPECT_EQ(h3.calls.size(), 2u);

    // One text: the text itself; two: the node.
    for (int texts = 1; texts <= 2; ++texts) {
        SCOPED_TRACE(texts);
        // A new holder in each round, so the list of calls starts empty and the texts of one round
        // are not mixed with the other.
        Holder h;
        note2->dimension()->setNoteTextHolder(&h);
        note2->dimension()->addNoteTextNode(OdGePoint3d(0, 0, 0));
        // This is the node the dimension itself keeps. Texts added through it are the ones
        // moveNoteTextNode counts when it decides what to hand over.
        OdDgTextNode2dPtr node = OdDgTextNode2d::cast(h.current.get());
        ASSERT_TRUE(node);
        for (int i = 0; i < texts; ++i) {
            OdDgText2dPtr t = OdDgText2d::createObject();
            t->setText(OdString(u"note"));
            node->add(t.get());
        }
        note2->dimension()->moveNoteTextNode();
        EXPECT_EQ(h.calls, (std::vector<std::string>{"current", "cleared", "taken"}));
        ASSERT_TRUE(h.taken);
        // 17 is the element type of a text and 7 that of a text node.
        EXPECT_EQ(h.taken->getElementType(), texts == 1 ? 17 : 7);
    }
}

// ---- text item groups ----

TEST(DimensionTextItems, GroupedByNumberInTheOrderMet) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    OdDgAttributeLinkagePtrArray list;
    // The items with values 10 and 12 belong to group 2 and the one with 11 to group 1. The groups
    // are not in number order and group 2 is interrupted, so the grouping cannot rely on a sorted
    // list.
    const OdUInt16 numbers[] = {2, 1, 2};
    for (int i = 0; i < 3; ++i) {
        OdDgDimensionTextItemLinkagePtr t = OdDgDimensionTextItemLinkage::createObject();
        t->setTextItemNumber(numbers[i]);
        t->setValue(1, 10.0 + i);
        t->setWord(2, 0x100u + i);
        // A text item holds its text attributes; one without them would not read back.
        dgn::writeTextItemAttributes(*t, CDGAttribText());
        list.push_back(OdDgAttributeLinkagePtr(t.get()));
    }
    d->dimension()->setLinkagesById(dgn::linkageids::kDimension, list);
    EXPECT_EQ(d->dimension()->getTextItemCount(2), 0u);  // not taken before a load
    // Setting the linkages just stores them; this step sorts them into groups. For the object read
    // back below no such call is needed, as the read does it.
    d->dimension()->translateLinkageIds();
    // Through a write and a read the same groups come back.
    const OdBinaryData record = recordOf(d.get());
    OdDgDimSizeArrowPtr back = OdDgDimSizeArrow::createObject();
    back->impl()->setDatabase(design.db.get());
    dgn::readElementRecord(back.get(), record.getPtr(), record.size());
    // The same checks run on the dimension the groups were made in and on the one read back, so a
    // difference between the two shows up.
    for (const EDimension* e :
         {static_cast<const EDimension*>(d->dimension()), static_cast<const EDimension*>(back->dimension())}) {
        EXPECT_EQ(e->getTextItemGroupCount(), 2u);
        EXPECT_EQ(e->getTextItemCount(2), 2u);
        EXPECT_EQ(e->getTextItemCount(1), 1u);
        EXPECT_EQ(e->getTextItemCount(3), 0u);
        const struct {
            OdUInt32 key, index;
            double value;
        } items[] = {{2, 0, 10.0}, {2, 1, 12.0}, {1, 0, 11.0}};
        // The pair {2, 1} is the second item of group 2 but the third of the list, so its value is
        // 12 and its word 0x100 + 2 = 0x102.
        for (const auto& c : items) {
            const OdDgDimensionTextItemLinkagePtr t = e->getTextItem(c.key, c.index);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->getValue(1), c.value);
            EXPECT_EQ(t->getWord(2), 0x100u + static_cast<OdUInt32>(c.value - 10.0));
        }
        // An index past the end of a group and a number without a group both answer null, not an
        // error.
        EXPECT_TRUE(e->getTextItem(2, 2).isNull());
        EXPECT_TRUE(e->getTextItem(3, 0).isNull());
        // A copy: changing it leaves the dimension's item.
        e->getTextItem(1, 0)->setValue(1, -1);
        EXPECT_EQ(e->getTextItem(1, 0)->getValue(1), 11.0);
    }
}

// ---- the dimension style by entry id ----

TEST(DimensionStyle, EntryIdThroughTheStyleHandle) {
    dgn::testing::MemoryDesign design(false);
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::createObject();
    design.db->getDimStyleTable(OdDg::kForWrite)->add(style.get());
    static_cast<OdDgTableRecordImpl*>(style->impl())->setEntryId(7);
    // Taken after the style is in the table. The dimension stores this handle and not the entry
    // id, and 0 stands for no style, hence the assertion that it is not 0.
    const OdUInt64 handle = static_cast<OdUInt64>(style->elementId().getHandle());
    ASSERT_NE(handle, 0u);

    EXPECT_EQ(d->getDimStyleEntryId(), 0u);
    // The rows run in order on one dimension: the unknown id 9 must leave the handle of the first
    // row, 0 clears it, and the last row puts it back for the check after the loop.
    const struct {
        OdUInt32 entryId;
        OdUInt64 handle;
    } cases[] = {
        {7, handle},  // found
        {9, handle},  // no style of that id: unchanged
        {0, 0},       // 0 without a style of id 0 clears
        {7, handle},
    };
    for (const auto& c : cases) {
        d->setDimStyleEntryId(c.entryId);
        EXPECT_EQ(d->dimension()->record().dimStyleHandle, c.handle) << c.entryId;
    }
    EXPECT_EQ(d->getDimStyleEntryId(), 7u);
    // A handle of nothing answers 0; one of an element that is no dimension style is refused.
    d->dimension()->record().dimStyleHandle = 0xFFFFFF;
    EXPECT_EQ(d->getDimStyleEntryId(), 0u);
    d->dimension()->record().dimStyleHandle = static_cast<OdUInt64>(d->elementId().getHandle());
    try {
        d->getDimStyleEntryId();
        ADD_FAILURE() << "no error";
    } catch (const OdError& err) {
        EXPECT_EQ(err.code(), eNotThatKindOfClass);
    }
    // Without a database nothing is looked up or changed.
    OdDgDimSizeArrowPtr loose = OdDgDimSizeArrow::createObject();
    loose->dimension()->record().dimStyleHandle = handle;
    // The same call cleared the handle in the table above. Here the object has no database, so the
    // handle stays, and the getter answers 0 although the handle is a real one.
    loose->setDimStyleEntryId(0);
    EXPECT_EQ(loose->dimension()->record().dimStyleHandle, handle);
    EXPECT_EQ(loose->getDimStyleEntryId(), 0u);
}

// ---- visibility and extents in a view ----

namespace {
// Every element visible, every drawing a fixed box: what is left to see is the dimension's own
// test of the view.
struct BoxExtents : dgn::GraphicsExtentsService {
    OdResult drawExtents(const OdDgGraphicsElement*, const OdDgElementId&, OdGeExtents3d& e) const override {
        e = OdGeExtents3d(OdGePoint3d(1, 2, 0), OdGePoint3d(3, 4, 0));
        return eOk;
    }
    bool isVisibleInView(const OdDgGraphicsElement*, const OdDgElementId&) const override { return visible; }
    bool visible = true;
};
}  // namespace

TEST(DimensionViews, TheViewsDimensionFlagDecides) {
    dgn::testing::MemoryDesign design(false);
    OdDgViewGroupPtr group = OdDgViewGroup::createObject();
    group->setName(OdString(u"Dims"));
    design.db->getViewGroupTable(OdDg::kForWrite)->add(group.get());
    OdDgViewPtr view = OdDgView::createObject();
    group->addView(view.get());
    BoxExtents box;
    // Installing a service returns the one in place before, which has to be kept so that it can be
    // put back.
    const dgn::GraphicsExtentsService* real = dgn::setGraphicsExtentsService(&box);
    // The box is a local object, so the service must not stay installed after the test. The
    // destructor restores the old one however the test ends, and as it is declared after the box
    // it runs first.
    struct Restore {
        const dgn::GraphicsExtentsService* s;
        ~Restore() { dgn::setGraphicsExtentsService(s); }
    } const restore{real};

    // A marker box. When the extents are refused the caller's value must be left as it was, and
    // these corners match nothing that the service returns.
    const OdGeExtents3d untouched(OdGePoint3d(-9, -9, -9), OdGePoint3d(-8, -8, -8));
    const struct {
        const char* what;
        bool elementVisible, dimensionsShown, nullView;
        OdResult result;
    } cases[] = {
        {"shown", true, true, false, eOk},
        {"dimensions off", true, false, false, eInvalidExtents},
        {"element hidden", false, true, false, eInvalidExtents},
        {"no view", true, false, true, eOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
        box.visible = c.elementVisible;
        // The flag belongs to the view, which is shared by all the rows, so every row sets it
        // anew.
        view->setDimensionsFlag(c.dimensionsShown);
        // A null id means no view at all, so there is no flag to ask: that row has dimensions
        // turned off and still gets the box.
        const OdDgElementId id = c.nullView ? OdDgElementId() : view->elementId();
        OdGeExtents3d got = untouched;
        EXPECT_EQ(d->calculateViewExtents(id, got), c.result);
        EXPECT_EQ(d->isVisibleInView(id), c.result == eOk);
        if (c.result == eOk)
            EXPECT_EQ(got.maxPoint(), OdGePoint3d(3, 4, 0));
        else
            EXPECT_EQ(got.minPoint(), untouched.minPoint());
    }
    // An id of something that is no view is refused.
    OdDgDimSizeArrowPtr d = added<OdDgDimSizeArrow>(design);
    OdGeExtents3d got;
    // The model's id is a real element but no view, and that throws. It is not treated like the
    // null id, which counts as no view.
    EXPECT_THROW(d->calculateViewExtents(design.model->elementId(), got), OdError);
}
