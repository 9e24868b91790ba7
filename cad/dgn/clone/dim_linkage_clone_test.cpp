// A dimension copied into another design: the line style and colour of its point linkages and
// the fonts, text style, colour and line symbology inside its text item linkages name the
// destination's records; values whose flags are off stay as they were and bring nothing along.
// The text item's values are read in its embedded text attribute record, whose layout the text
// attribute record's own reader checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clone/element_clone.h"
#include "clone/id_mapping.h"
#include "database/database.h"
#include "dimensions/dimension.h"
#include "elements/element_general.h"
#include "elements/element_record.h"
#include "linkages/dimension_linkages.h"
#include "tables/line_styles.h"
#include "testing/dgn_test_host.h"
#include "text/font_table.h"
#include "text/text_attributes.h"
#include "text/text_style.h"

namespace {

using dgn::testing::MemoryDesign;
using Item = OdDgDimensionTextItemLinkage;

auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

OdUInt32 addLineStyle(MemoryDesign& d, const char16_t* name, OdUInt32 entryId) {
    OdDgLineStyleTableRecordPtr style = OdDgLineStyleTableRecord::createObject();
    style->styleImpl()->name = OdString(name);
    style->styleImpl()->entryId = entryId;
    d.db->getLineStyleTable(OdDg::kForWrite)->OdDgTable::add(style.get());
    return entryId;
}

OdUInt32 addFont(MemoryDesign& d, const char16_t* name) {
    OdDgFontTableRecordPtr font = OdDgFontTableRecord::createObject();
    font->setName(OdString(name));
    font->setType(dgn::kFontTypeTrueType);
    d.db->getFontTable(OdDg::kForWrite)->add(font.get());
    return font->getNumber();
}

OdUInt32 addTextStyle(MemoryDesign& d, const char16_t* name) {
    OdDgTextStyleTableRecordPtr s = OdDgTextStyleTableRecord::createObject();
    s->setName(OdString(name));
    d.db->getTextStyleTable(OdDg::kForWrite)->add(s.get(), false);
    return s->getEntryId();
}

// The destination's entry id of the record of that name; 0 for none.
OdUInt32 lineStyleThere(MemoryDesign& d, const char16_t* name) {
    OdDgElementPtr r = d.db->getLineStyleTable()->getAt(OdString(name)).openElement();
    return r ? OdDgLineStyleTableRecord::cast(r.get())->getEntryId() : 0u;
}
OdUInt32 fontThere(MemoryDesign& d, const char16_t* name) {
    OdDgElementPtr r = d.db->getFontTable()->getAt(OdString(name)).openElement();
    return r ? OdDgFontTableRecord::cast(r.get())->getNumber() : 0u;
}
OdUInt32 textStyleThere(MemoryDesign& d, const char16_t* name) {
    OdDgElementPtr r = d.db->getTextStyleTable()->getAt(OdString(name)).openElement();
    return r ? OdDgTextStyleTableRecord::cast(r.get())->getEntryId() : 0u;
}

// An extended colour of the design: its index.
OdUInt32 extendedColor(MemoryDesign& d, OdUInt32 rgb) { return (d.db->extendedColorPosition(rgb) + 1) << 8; }
OdUInt32 rgbOf(MemoryDesign& d, OdUInt32 color) {
    OdUInt32 value = 0;
    return color >= 256 && d.db->extendedColor((color >> 8) - 1, value) ? value : 0xFFFFFFFFu;
}

// Every value of the record set apart, every flag that carries one on.
CDGAttribText fullRecord() {
    CDGAttribText r;
    for (int bit : {0, 2, 3, 8, 9, 10, 11, 15}) r.setFlag1(bit, true);
    for (int bit : {0, 16, 17, 18, 19, 21}) r.setFlag3(bit, true);
    r.lengthX1 = 1.5;
    r.value1 = 0.25;
    r.lengthY1 = 2.5;
    r.pairX = 3.5;
    r.pairY = 4.5;
    r.word1 = 1252;
    r.word2 = 41;
    r.groupWord1 = 51;
    r.groupWord2 = 52;
    r.groupWord3 = 53;
    r.groupLengthX = 5.5;
    r.groupLengthY = 6.5;
    r.groupWord4 = 54;
    r.lengthY2 = 7.5;
    r.word3 = 61;
    r.tripleA = {71, 72, 73};
    r.tripleB = {81, 82, 83};
    r.value2 = 8.5;
    r.pairWordLow = 0x1234;
    r.pairWordHigh = 0x56;
    r.word4 = 91;
    return r;
}

Item::Symbology symbology(const Item& item, int group) {
    Item::Symbology s;
    EXPECT_TRUE(item.getSymbology(group, s)) << group;
    return s;
}

// The values the clone reads and writes sit where the text attribute record keeps them: read
// from a record the record itself wrote, and written so that it reads them back with every
// other value as it was. A record shorter than a value's bytes, or one whose flags leave the
// value out, answers false and keeps its bytes.
TEST(DimensionTextItemReferences, ValuesSitWhereTheTextAttributeRecordKeepsThem) {
    const CDGAttribText full = fullRecord();
    OdDgDimensionTextItemLinkagePtr item = Item::createObject();
    item->setAttributeRecord(full.linkageForm());
    OdUInt32 v = 0;
    EXPECT_TRUE(item->getBigFont(v) && v == 41u) << v;
    EXPECT_TRUE(item->getTextStyleId(v) && v == 61u) << v;
    EXPECT_TRUE(item->getTextColor(v) && v == 91u) << v;
    struct Row {
        int group;
        OdUInt32 color, style, weight, second;
    } rows[] = {
        {Item::kBackground, 51, 52, 53, 54}, {Item::kUnderline, 71, 72, 73, 0}, {Item::kOverline, 81, 82, 83, 0}};
    for (const Row& r : rows) {
        const Item::Symbology s = symbology(*item, r.group);
        EXPECT_EQ(s.color, r.color) << r.group;
        EXPECT_EQ(static_cast<OdUInt32>(s.lineStyle), r.style) << r.group;
        EXPECT_EQ(s.weight, r.weight) << r.group;
        EXPECT_EQ(s.secondColor, r.second) << r.group;
        EXPECT_TRUE(item->isSymbologyEnabled(r.group)) << r.group;
    }

    ASSERT_TRUE(item->setBigFont(141));
    ASSERT_TRUE(item->setTextStyleId(161));
    ASSERT_TRUE(item->setTextColor(191));
    ASSERT_TRUE(item->setSymbology(Item::kBackground, {151, 152, 153, 154}));
    ASSERT_TRUE(item->setSymbology(Item::kUnderline, {171, 172, 173, 999}));
    ASSERT_TRUE(item->setSymbology(Item::kOverline, {181, 182, 183, 0}));
    ASSERT_EQ(item->getAttributeRecord().size(), full.linkageForm().size());
    CDGAttribText back;
    ASSERT_EQ(
        back.readBody(item->getAttributeRecord().getPtr(), static_cast<OdUInt32>(item->getAttributeRecord().size())),
        eOk);
    CDGAttribText want = full;
    want.word2 = 141;
    want.word3 = 161;
    want.word4 = 191;
    want.groupWord1 = 151;
    want.groupWord2 = 152;
    want.groupWord3 = 153;
    want.groupWord4 = 154;
    want.tripleA = {171, 172, 173};
    want.tripleB = {181, 182, 183};
    EXPECT_EQ(dgn::firstDifference(back.linkageForm(), want.linkageForm()), -1);

    // Flags off: nothing there to read or write; the group switched off answers not enabled.
    CDGAttribText sparse;
    sparse.setFlag3(16, true);  // the underline's symbology travels, the underline is off
    sparse.tripleA = {1, 2, 3};
    item->setAttributeRecord(sparse.linkageForm());
    const OdBinaryData before = item->getAttributeRecord();
    EXPECT_FALSE(item->getBigFont(v));
    EXPECT_FALSE(item->setTextStyleId(5));
    EXPECT_FALSE(item->setSymbology(Item::kBackground, {1, 2, 3, 4}));
    EXPECT_FALSE(item->isSymbologyEnabled(Item::kUnderline));
    EXPECT_EQ(static_cast<OdUInt32>(symbology(*item, Item::kUnderline).lineStyle), 2u);
    EXPECT_EQ(dgn::firstDifference(item->getAttributeRecord(), before), -1);

    // Cut short inside the text colour, and cut before the flag words.
    const int whole = static_cast<int>(full.linkageForm().size());
    for (int keep : {whole - 6, 12, 6}) {
        OdBinaryData cut = full.linkageForm();
        cut.resize(keep);
        item->setAttributeRecord(cut);
        v = 7;
        EXPECT_FALSE(item->getTextColor(v)) << keep;
        EXPECT_FALSE(item->setTextColor(1)) << keep;
        EXPECT_EQ(v, 7u);
        EXPECT_EQ(dgn::firstDifference(item->getAttributeRecord(), cut), -1) << keep;
    }
}

OdDgDimensionPointLinkagePtr pointLinkage(OdInt32 style, OdUInt32 color, bool withStyle, bool withColor) {
    OdDgDimensionPointLinkagePtr p = OdDgDimensionPointLinkage::createObject();
    p->setLineStyle(style);
    p->setColor(color);
    p->setHasPointValue(0, withStyle);
    p->setHasPointValue(2, withColor);
    p->setPointValue(1, 4);  // the weight
    return p;
}

std::vector<OdBinaryData> modelRecords(MemoryDesign& d) {
    std::vector<OdBinaryData> out;
    for (OdDgElementIteratorPtr it = d.model->createGraphicsElementIterator(); !it->isDone(); it->advance())
        if (OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead))
            out.push_back(dgn::writeElementRecord(e.get()));
    return out;
}

// Source and destination give their numbers to other records first, so that a number copied
// unchanged names the wrong record (or none) in the destination.
TEST(DimensionLinkageClone, PointAndTextItemReferencesNameTheDestinationsRecords) {
    MemoryDesign source(false), destination(false);
    addLineStyle(destination, u"Other", 20);
    addLineStyle(destination, u"Other2", 21);
    const OdInt32 dashed = static_cast<OdInt32>(addLineStyle(source, u"Dashed", 20));
    const OdInt32 dotted = static_cast<OdInt32>(addLineStyle(source, u"Dotted", 21));
    const OdInt32 hidden = static_cast<OdInt32>(addLineStyle(source, u"Hidden", 22));  // on switched-off values only
    const OdInt32 unused = static_cast<OdInt32>(addLineStyle(source, u"Unused", 23));  // behind a clear flag
    addFont(destination, u"Taken.ttf");
    const OdUInt32 alpha = addFont(source, u"Alpha.ttf");
    const OdUInt32 beta = addFont(source, u"Beta.ttf");
    addTextStyle(destination, u"Titles");
    const OdUInt32 notes = addTextStyle(source, u"Notes");
    destination.db->extendedColorPosition(0x123456u);
    const OdUInt32 rgbA = 0xC0FFEEu, rgbB = 0x00BEEFu, rgbC = 0xFACADEu, rgbD = 0x0D0D0Du;
    const OdUInt32 colorA = extendedColor(source, rgbA), colorB = extendedColor(source, rgbB),
                   colorC = extendedColor(source, rgbC), colorD = extendedColor(source, rgbD);

    OdDgDimSizeArrowPtr d = OdDgDimSizeArrow::createObject();
    source.add(OdDgElementPtr(d.get()));
    d->addLinkage(dgn::linkageids::kDimension, pointLinkage(dashed, colorA, true, true).get());
    d->addLinkage(dgn::linkageids::kDimension, pointLinkage(unused, colorB, false, false).get());
    CDGAttribText record;
    for (int bit : {2, 10, 11, 15}) record.setFlag1(bit, true);  // underline on, big font, background, style
    for (int bit : {16, 17, 21}) record.setFlag3(bit, true);     // underline and overline symbology, colour
    record.word2 = static_cast<OdInt32>(beta);
    record.word3 = static_cast<OdInt32>(notes);
    record.word4 = static_cast<OdInt32>(colorC);
    record.groupWord1 = static_cast<OdInt32>(colorB);  // border colour
    record.groupWord2 = dotted;
    record.groupWord3 = 2;
    record.groupWord4 = static_cast<OdInt32>(colorD);  // fill colour
    record.groupLengthX = 0.5;
    record.tripleA = {static_cast<OdInt32>(colorA), dashed, 3};
    record.tripleB = {static_cast<OdInt32>(colorB), hidden, 1};  // the overline is off
    OdDgDimensionTextItemLinkagePtr item = Item::createObject();
    item->setFontNumber(alpha);
    OdBinaryData text;
    for (char c : std::string("12.5")) text.append(static_cast<OdUInt8>(c));
    item->setStringBytes(text);
    item->setAttributeRecord(record.linkageForm());
    d->addLinkage(dgn::linkageids::kDimension, item.get());
    d->dimension()->translateLinkageIds();
    const auto before = modelRecords(source);

    const OdDgElementId copyId = dgn::clone::cloneElementInto(d.get(), destination.model.get());
    OdDgDimensionPtr copy = OdDgDimension::cast(copyId.openElement().get());
    ASSERT_TRUE(copy);
    std::vector<OdDgDimensionPointLinkagePtr> points;
    std::vector<OdDgDimensionTextItemLinkagePtr> items;
    OdDgAttributeLinkagePtrArray all;
    copy->getLinkages(all);
    for (int i = 0; i < all.size(); ++i) {
        if (auto p = OdDgDimensionPointLinkage::queryPtr(all[i].get())) points.push_back(p);
        if (auto t = Item::queryPtr(all[i].get())) items.push_back(t);
    }
    ASSERT_EQ(points.size(), 2u);
    ASSERT_EQ(items.size(), 1u);
    const Item& got = *items[0];
    OdUInt32 bigFont = 0, style = 0, color = 0;
    ASSERT_TRUE(got.getBigFont(bigFont) && got.getTextStyleId(style) && got.getTextColor(color));
    const Item::Symbology background = symbology(got, Item::kBackground), under = symbology(got, Item::kUnderline),
                          over = symbology(got, Item::kOverline);
    // What the dimension draws its text items from follows its linkages.
    OdDgDimensionTextItemLinkagePtr drawn = copy->dimension()->getTextItem(0, 0);
    ASSERT_TRUE(drawn);

    EXPECT_NE(lineStyleThere(destination, u"Dashed"), 20u);
    EXPECT_NE(fontThere(destination, u"Alpha.ttf"), alpha);
    EXPECT_NE(textStyleThere(destination, u"Notes"), notes);
    struct Row {
        const char* what;
        OdUInt32 got, want;
    } rows[] = {
        {"point line style", static_cast<OdUInt32>(points[0]->getLineStyle()), lineStyleThere(destination, u"Dashed")},
        {"point colour", rgbOf(destination, points[0]->getColor()), rgbA},
        {"point weight", points[0]->getPointValue(1), 4u},
        {"point presence behind clear flags", points[1]->getPresenceWord(),
         pointLinkage(unused, colorB, false, false)->getPresenceWord()},
        {"item font", got.getFontNumber(), fontThere(destination, u"Alpha.ttf")},
        {"item big font", bigFont, fontThere(destination, u"Beta.ttf")},
        {"item text style", style, textStyleThere(destination, u"Notes")},
        {"item colour", rgbOf(destination, color), rgbC},
        {"background border colour", rgbOf(destination, background.color), rgbB},
        {"background line style", static_cast<OdUInt32>(background.lineStyle), lineStyleThere(destination, u"Dotted")},
        {"background weight", background.weight, 2u},
        {"background fill colour", rgbOf(destination, background.secondColor), rgbD},
        {"underline colour", rgbOf(destination, under.color), rgbA},
        {"underline line style", static_cast<OdUInt32>(under.lineStyle), lineStyleThere(destination, u"Dashed")},
        {"underline weight", under.weight, 3u},
        {"switched-off overline colour", over.color, colorB},
        {"switched-off overline line style", static_cast<OdUInt32>(over.lineStyle), static_cast<OdUInt32>(hidden)},
        {"line style of switched-off values only", lineStyleThere(destination, u"Hidden"), 0u},
        {"line style behind a clear flag", lineStyleThere(destination, u"Unused"), 0u},
        {"drawn item's font", drawn->getFontNumber(), fontThere(destination, u"Alpha.ttf")},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    // The rest of the record is as it was.
    CDGAttribText back;
    ASSERT_EQ(back.readBody(got.getAttributeRecord().getPtr(), static_cast<OdUInt32>(got.getAttributeRecord().size())),
              eOk);
    EXPECT_EQ(back.groupLengthX, 0.5);
    EXPECT_EQ(back.flags1, record.flags1);
    EXPECT_EQ(back.flags3, record.flags3);

    const auto after = modelRecords(source);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dgn::firstDifference(before[i], after[i]), -1);
}

}  // namespace
