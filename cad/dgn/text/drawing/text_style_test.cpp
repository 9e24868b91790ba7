// Text styles in a design: inheritance through parents (with the chains that must end), the
// record road a file takes (names in both forms, byte for byte), the table's add rules, the
// active settings, and applying a style to a text without changing the style.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadkit/config.h"
#include "elements/element_record.h"
#include "text/drawing/text_drawing.h"
#include "text/text_iterator.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using dgn::testing::errorCode;

OdDgDatabasePtr newDesign() {
    dgn::testing::buildProcessMap();
    OdDgDatabasePtr db = dgn::testing::textServices().createDatabase();
    return db;
}

OdDgTextStyleTableRecordPtr addStyle(OdDgDatabase* db, const char16_t* name, OdUInt32 parent = 0) {
    OdDgTextStyleTableRecordPtr s = OdDgTextStyleTableRecord::createObject();
    s->setName(OdString(name));
    db->getTextStyleTable(OdDg::kForWrite)->add(s.get(), false);
    if (parent) dgn::textStyleImpl(s.get())->data.ParentTextStyleId = parent;
    return s;
}

std::vector<OdUInt8> recordBytes(const OdDgElement* e) {
    const OdBinaryData b = dgn::writeElementRecord(e);
    return std::vector<OdUInt8>(b.getPtr(), b.getPtr() + b.size());
}

TEST(TextStyles, InheritanceThroughTwoParents) {
    OdDgDatabasePtr db = newDesign();
    OdDgTextStyleTableRecordPtr q = addStyle(db.get(), u"Q");
    q->setWidth(30);
    q->setHeight(31);
    q->setUnderlineFlag(true);
    OdDgTextStyleTableRecordPtr p = addStyle(db.get(), u"P", q->getEntryId());
    p->setHeight(21);  // P overrides the height only
    OdDgTextStyleTableRecordPtr s = addStyle(db.get(), u"S", p->getEntryId());
    EXPECT_TRUE(p->getHeightOverride());
    EXPECT_FALSE(p->getWidthOverride());
    EXPECT_EQ(s->getHeight(), 21);
    EXPECT_EQ(s->getWidth(), 30);
    // Flags are the style's own.
    EXPECT_FALSE(s->getUnderlineFlag());
    // Resolution gives the same values on a copy and leaves every record as it was.
    const std::vector<OdUInt8> before = recordBytes(p.get());
    const TextStyleData r = dgn::textStyleImpl(s.get())->resolvedData();
    EXPECT_EQ(r.Height, 21);
    EXPECT_EQ(r.Width, 30);
    EXPECT_TRUE(r.flag(0x1));  // the flag is inherited where S does not override it
    EXPECT_EQ(recordBytes(p.get()), before);
    EXPECT_EQ(dgn::textStyleImpl(s.get())->data.Height, 0);
    // A setter on S overrides; clearing the flag makes S follow its parent again.
    s->setHeight(5);
    EXPECT_EQ(s->getHeight(), 5);
    s->setHeightOverride(false);
    EXPECT_EQ(s->getHeight(), 21);
    // A style without parent takes no override flag from its setters.
    q->setHeight(40);
    EXPECT_FALSE(q->getHeightOverride());
}

TEST(TextStyles, ChainsThatDoNotEndAreInvalidInput) {
    OdDgDatabasePtr db = newDesign();
    struct Case {
        const char* what;
        int length;  // styles in the chain; the last names the first when `cycle`
        bool cycle;
    };
    const Case cases[] = {
        {"S to P to S", 2, true}, {"a chain 1,000 deep", 1000, false}, {"a style naming itself", 1, true}};
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OdDgTextStyleTableRecordPtr> chain;
        for (int i = 0; i < c.length; ++i) {
            const std::u16string name = u"chain" + std::u16string(1, char16_t(u'A' + (made % 26))) +
                                        std::u16string(1, char16_t(u'a' + (made / 26) % 26)) +
                                        std::u16string(1, char16_t(u'a' + (made / 676) % 26));
            ++made;
            chain.push_back(addStyle(db.get(), name.c_str(), chain.empty() ? 0 : chain.back()->getEntryId()));
        }
        if (c.cycle) dgn::textStyleImpl(chain.front().get())->data.ParentTextStyleId = chain.back()->getEntryId();
        // The value is asked of the style at the end of the chain: none of them overrides it.
        OdDgTextStyleTableRecordPtr s = c.cycle ? chain.front() : chain.back();
        EXPECT_EQ(errorCode([&] { s->getHeight(); }), eInvalidInput);
        EXPECT_EQ(errorCode([&] { dgn::textStyleImpl(s.get())->resolvedData(); }), eInvalidInput);
        // A style that overrides the value answers without climbing.
        s->setHeightOverride(true);
        EXPECT_EQ(errorCode([&] { s->getHeight(); }), 0);
    }
    // A parent that is not there: the getter fails, the resolution ends the chain.
    OdDgTextStyleTableRecordPtr orphan = addStyle(db.get(), u"orphan", 999999);
    EXPECT_EQ(errorCode([&] { orphan->getWidth(); }), eInvalidInput);
    EXPECT_EQ(errorCode([&] { dgn::textStyleImpl(orphan.get())->resolvedData(); }), 0);
}

TEST(TextStyles, RecordsAndNamesRoundTripByteForByte) {
    OdDgDatabasePtr db = newDesign();
    const struct {
        const char* what;
        OdString name;
        std::vector<OdUInt8> stored;  // the name bytes expected
    } cases[] = {
        {"8-bit", OdString(u"Notes"), {'N', 'o', 't', 'e', 's'}},
        {"8-bit beyond ASCII in the system code page", OdString(u"Caf\u00e9"), {'C', 'a', 'f', 0xE9}},
        {"UTF-16 where the code page loses letters", OdString(u"\u6587\u5b57"), {0xFF, 0xFE, 0x87, 0x65, 0x57, 0x5B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OdBinaryData name = dgn::encodeStyleName(c.name);
        EXPECT_EQ(std::vector<OdUInt8>(name.getPtr(), name.getPtr() + name.size()), c.stored);
        OdDgTextStyleTableRecordPtr s = OdDgTextStyleTableRecord::createObject();
        s->setName(c.name);
        s->setWidth(12.5);
        s->setSlantAngle(0.25);
        s->setUnderlineColor(7);
        s->setBackgroundBorderOffset(OdGeVector2d(1.5, -2));
        dgn::textStyleImpl(s.get())->data.Reserved172[1] = 0xDEADBEEF;
        dgn::textStyleImpl(s.get())->data.OverrideFlags = 0xFFFF00000000F00Full;
        dgn::textStyleImpl(s.get())->secondStyleId = 9;
        const std::vector<OdUInt8> first = recordBytes(s.get());
        OdDgTextStyleTableRecordPtr back = OdDgTextStyleTableRecord::createObject();
        dgn::readElementRecord(back.get(), first.data(), first.size());
        EXPECT_EQ(back->getName(), c.name);
        EXPECT_TRUE(dgn::textStyleImpl(back.get())->data == dgn::textStyleImpl(s.get())->data);
        EXPECT_EQ(dgn::textStyleImpl(back.get())->secondStyleId, 9u);
        EXPECT_EQ(recordBytes(back.get()), first);
    }
    // The forms a reader meets besides the writer's.
    const struct {
        std::vector<OdUInt8> bytes;
        OdString name;
    } reads[] = {
        {{0xFF, 0xFD, 0x01, 0x00, 'A', 'b'}, OdString(u"Ab")},
        {{0xFF}, OdString(u"\u00ff")},
        {{0xFF, 0xFE, 'A', 0, 0, 0, 'B', 0}, OdString(u"AB")},  // zero units are skipped
        {{'x', 0, 'y'}, OdString(u"x")},
    };
    for (const auto& r : reads) EXPECT_EQ(dgn::decodeStyleName(r.bytes.data(), OdUInt32(r.bytes.size())), r.name);

    // Hostile records: a name length past the element, a block cut short. Reading refuses them
    // (or keeps what the element holds) and never reads outside the record.
    OdDgTextStyleTableRecordPtr good = OdDgTextStyleTableRecord::createObject();
    good->setName(OdString(u"Name"));
    const std::vector<OdUInt8> bytes = recordBytes(good.get());
    ASSERT_EQ(std::string(bytes.begin() + 36 + 200, bytes.begin() + 36 + 206), std::string("\x04\0Name", 6));
    std::vector<OdUInt8> longName = bytes;
    longName[36 + 200] = 0xFF;
    longName[36 + 201] = 0xFF;
    std::vector<OdUInt8> cut(bytes.begin(), bytes.begin() + 36 + 100);
    for (const std::vector<OdUInt8>* hostile : {&longName, &cut}) {
        OdDgTextStyleTableRecordPtr back = OdDgTextStyleTableRecord::createObject();
        errorCode([&] { dgn::readElementRecord(back.get(), hostile->data(), hostile->size()); });
        EXPECT_LE(back->getName().getLength(), 65535);
    }
}

TEST(TextStyles, TableAddRules) {
    OdDgDatabasePtr db = newDesign();
    OdDgTextStyleTablePtr table = db->getTextStyleTable(OdDg::kForWrite);
    std::vector<OdDgTextStyleTableRecordPtr> kept;
    for (const char16_t* n : {u"one", u"two", u"three", u"four"}) kept.push_back(addStyle(db.get(), n));
    EXPECT_EQ(kept[0]->getEntryId(), 1u);
    EXPECT_EQ(kept[3]->getEntryId(), 4u);
    kept[2]->erase();
    OdDgTextStyleTableRecordPtr next = OdDgTextStyleTableRecord::createObject();
    next->setName(OdString(u"next"));
    dgn::textStyleImpl(next.get())->setEntryId(99);  // replaced
    table->add(next.get());
    EXPECT_EQ(next->getEntryId(), 3u);

    const auto attempt = [&](const char16_t* name, OdUInt32 font, OdUInt32 parent, bool check) {
        OdDgTextStyleTableRecordPtr s = OdDgTextStyleTableRecord::createObject();
        s->setName(OdString(name));
        dgn::textStyleImpl(s.get())->data.FontNumber = font;
        dgn::textStyleImpl(s.get())->data.ParentTextStyleId = parent;
        return errorCode([&] { table->add(s.get(), check); });
    };
    EXPECT_EQ(attempt(u"one", 0, 0, true), eDuplicateRecordName);
    EXPECT_EQ(attempt(u"", 0, 0, true), eEmptyRecordName);
    EXPECT_EQ(attempt(u"font 300", 300, 0, true), eInvalidInput);
    EXPECT_EQ(attempt(u"font 7", 7, 0, true), 0);  // resource numbers pass
    EXPECT_EQ(attempt(u"lost parent", 0, 50, true), eInvalidInput);
    EXPECT_EQ(attempt(u"lost parent unchecked", 0, 50, false), 0);
    EXPECT_EQ(attempt(u"One", 0, 0, true), 0);  // names differ by case
}

TEST(TextStyles, ActiveSettings) {
    OdDgDatabasePtr db = newDesign();
    OdDgTextStyleTablePtr table = db->getTextStyleTable(OdDg::kForWrite);
    OdDgTextStyleTableRecordPtr active = table->createActiveStyle();
    // The new design's active settings: font 3, width and height 5000.
    EXPECT_EQ(active->getFontNumber(), 3u);
    EXPECT_EQ(active->getWidth(), 5000);
    EXPECT_EQ(active->getHeight(), 5000);
    EXPECT_EQ(active->getEntryId(), 0u);
    std::vector<OdUInt8> first(192), second(192);
    dgn::textStyleImpl(active.get())->data.pack(first.data());
    table->setActiveStyle(active.get());
    dgn::textStyleImpl(table->createActiveStyle().get())->data.pack(second.data());
    EXPECT_EQ(first, second);
    active->setHeight(777);
    // Setting the active settings changes the design-file header, and the database hears of it.
    struct HeaderChanges : OdStaticRxObject<OdDgDatabaseReactor> {
        int count = 0;
        void elementModified(const OdDgDatabase*, const OdDgElement* e) override { count += e->getElementType() == 9; }
    } changes;
    db->addReactor(&changes);
    table->setActiveStyle(active.get());
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(table->createActiveStyle()->getHeight(), 777);
    EXPECT_EQ(changes.count, 1);
    db->removeReactor(&changes);
}

// A text in the default model, with its own values and override flags.
OdDgText2dPtr textIn(OdDgDatabase* db) {
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    OdDgText2dPtr t = OdDgText2d::createObject();
    model->addElement(t.get());
    t->setText(OdString(u"styled"));
    t->setHeightMultiplier(2);
    t->setLengthMultiplier(3);
    t->setUnderlineOffset(9);
    return t;
}

TEST(TextStyles, ApplyingAStyleCopiesScaledValuesAndLeavesTheStyle) {
    OdDgDatabasePtr db = newDesign();
    OdDgTextStyleTableRecordPtr parent = addStyle(db.get(), u"parent");
    parent->setWidth(4);
    parent->setHeight(6);
    parent->setOverlineFlag(true);
    parent->setBackgroundFlag(true);
    parent->setBackgroundFillColor(5);
    OdDgTextStyleTableRecordPtr style = addStyle(db.get(), u"child", parent->getEntryId());
    style->setHeight(8);
    style->setJustification(7);
    const std::vector<OdUInt8> styleBefore = recordBytes(style.get()), parentBefore = recordBytes(parent.get());

    OdDgText2dPtr t = textIn(db.get());
    ASSERT_TRUE(t->getHeightOverride());
    ASSERT_TRUE(t->applyTextStyle(style->elementId()));
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement().get());
    const double s = model->convertWorkingUnitsToUors(1.0);  // one model: the master units agree
    EXPECT_DOUBLE_EQ(t->getHeightMultiplier(), 8 * s);
    EXPECT_DOUBLE_EQ(t->getLengthMultiplier(), 4 * s);  // inherited from the parent
    EXPECT_EQ(t->getJustification(), 7);
    EXPECT_EQ(t->getTextStyleId(), style->getEntryId());
    EXPECT_FALSE(t->getHeightOverride());
    EXPECT_FALSE(t->getWidthOverride());
    EXPECT_FALSE(t->getUnderlineOffsetOverride());
    EXPECT_TRUE(t->getOverlineFlag());
    EXPECT_FALSE(t->getUnderlineFlag());
    EXPECT_TRUE(t->getBackgroundFlag());
    EXPECT_EQ(t->getBackgroundFillColor(), 5u);
    EXPECT_EQ(recordBytes(style.get()), styleBefore);
    EXPECT_EQ(recordBytes(parent.get()), parentBefore);

    // A text that is not open for write fails at the first change; the style is the same.
    const OdDgElementId id = t->elementId();
    t = nullptr;
    OdDgText2dPtr readOnly = OdDgText2d::cast(id.openElement(OdDg::kForRead).get());
    EXPECT_NE(errorCode([&] { readOnly->applyTextStyle(style->elementId()); }), 0);
    EXPECT_EQ(recordBytes(style.get()), styleBefore);
    EXPECT_EQ(recordBytes(parent.get()), parentBefore);
    // A style whose chain does not end: nothing of the text changes.
    dgn::textStyleImpl(parent.get())->data.ParentTextStyleId = style->getEntryId();
    readOnly->upgradeToWrite();
    const double heightBefore = readOnly->getHeightMultiplier();
    EXPECT_EQ(errorCode([&] { readOnly->applyTextStyle(style->elementId()); }), eInvalidInput);
    EXPECT_EQ(readOnly->getHeightMultiplier(), heightBefore);
    EXPECT_FALSE(readOnly->applyTextStyle(OdDgElementId()));
}

std::u16string readAll(OdBaseTextIterator& characters) {
    std::u16string out;
    for (OdUInt32 c; (c = characters.nextChar()) != 0;) out.push_back(char16_t(c));
    return out;
}

TEST(TextIterator, TakesTheCodePageFromTheStyle) {
    OdDgDatabasePtr db = newDesign();
    cadkit::Config c = cadkit::config();
    c.fonts.bigFontCodePages["fill_demo.shx"] = 932;  // resource font 7 stands for a CP932 font
    cadkit::configure(c);
    TextStyleData japanese, western;
    japanese.FontNumber = 7;
    western.FontNumber = 3;
    const struct {
        const char* what;
        std::u16string text;
        const TextStyleData& style;
        bool raw;
        std::u16string read;
    } cases[] = {
        {"bytes of code page 932", u"%%177%%178", japanese, false, u"\uFF71\uFF72"},
        {"the same bytes in the system code page", u"%%177%%178", western, false, u"\u00B1\u00B2"},
        {"the degree sign", u"%%d12", japanese, false, u"\u00B012"},
        {"raw leaves the codes", u"%%d12", japanese, true, u"%%d12"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        OdDgTextIteratorPtr it = dgn::createTextIterator(db.get(), k.text.c_str(), int(k.text.size()), k.raw, k.style);
        EXPECT_EQ(readAll(*it), k.read);
    }
    c.fonts.bigFontCodePages.clear();
    cadkit::configure(c);
}

TEST(TextIterator, FillStyleSharesOneValueUntilBitZero) {
    OdSmartPtr<CDGAttribFillStyle> fill = OdRxObjectImpl<CDGAttribFillStyle>::createObject();
    EXPECT_EQ(fill->setFirstValue(4), eOk);
    EXPECT_EQ(fill->getSecondValue(), 4u);
    fill->setSecondValue(9);
    EXPECT_EQ(fill->getFirstValue(), 9u);
    fill->setFlags(1);
    fill->setSecondValue(2);
    EXPECT_EQ(fill->getFirstValue(), 9u);
    EXPECT_EQ(fill->getSecondValue(), 2u);
}

}  // namespace
