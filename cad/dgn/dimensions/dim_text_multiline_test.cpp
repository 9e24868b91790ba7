// Multiline dimension text: the items' places against Python's layout from DejaVu Sans's advances
// read by fontTools, what an item takes from its linkage and its override flags, which segment's
// items a layout reads, the value in place of "*", the extents, the factory's choice, hostile
// items (many, missing, huge, not numbers, too long), and linear and angular dimensions drawn
// whole as recorder goldens (kept under DGN_LOOK_DIR for a person to look at).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_golden_testing.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_text_multiline.h"
#include "draw/context.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::dimtesting::point;
using dgn::dimtext::fillMultilineItems;
using dgn::dimtext::layoutMultilineItems;
using dgn::dimtext::multilineExtents;

constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// What one linkage holds.
struct ItemDef {
    ItemDef(std::string t = "", double h = 2.0, double w = 1.5, OdGePoint2d o = OdGePoint2d(), bool brk = false,
            OdInt32 code = 0, std::function<void(TextPropertyBlock&)> p = nullptr)
        : text(std::move(t)),
          height(h),
          width(w),
          offset(o),
          lineBreak(brk),
          justification(code),
          properties(std::move(p)) {}
    std::string text;
    double height, width;
    OdGePoint2d offset;
    bool lineBreak;
    OdInt32 justification;
    std::function<void(TextPropertyBlock&)> properties;
};

OdDgDimensionTextItemLinkagePtr linkageOf(const ItemDef& s, OdUInt16 key, OdUInt32 font) {
    OdDgDimensionTextItemLinkagePtr t = OdDgDimensionTextItemLinkage::createObject();
    t->setTextItemNumber(key);
    t->setWord(1, font);
    t->setWord(2, static_cast<OdUInt32>(s.justification));
    t->setWord(3, s.lineBreak ? 1 : 0);
    t->setPoint(s.offset);
    t->setValue(1, s.height);
    t->setValue(2, s.width);
    OdBinaryData bytes;
    for (char c : s.text) bytes.push_back(static_cast<OdUInt8>(c));
    t->setStringBytes(bytes);
    TextPropertyBlock b;
    if (s.properties) s.properties(b);
    CDGAttribText record;
    b.packInto(record);
    dgn::writeTextItemAttributes(*t, record);
    return t;
}

// A dimension of the given kind in the text design's model, texts 2 high and 1.5 wide in DejaVu
// Sans, colour 3, with text items under item keys.
struct MultilineDesign : dgn::testing::TextDesign {
    OdDgDimensionPtr dim;

    explicit MultilineDesign(OdDgDimensionPtr d = OdDgDimSizeArrow::createObject()) : dim(std::move(d)) {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        OdDgDimTextSymbology symbology;
        dim->getTextSymbology(symbology);
        symbology.colour = 3;
        symbology.setUseColour(true);
        dim->setTextSymbology(symbology);
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.textMargin = 0.5;
        dim->setSizes(s);
    }
    EDimension* impl() { return dim->dimension(); }
    // The items of each key, in order (keys may repeat).
    void items(const std::vector<std::pair<OdUInt16, std::vector<ItemDef>>>& groups) {
        OdDgAttributeLinkagePtrArray list;
        for (const auto& [key, defs] : groups)
            for (const ItemDef& s : defs) list.push_back(OdDgAttributeLinkagePtr(linkageOf(s, key, trueType).get()));
        impl()->setLinkagesById(dgn::linkageids::kDimension, list);
        impl()->translateLinkageIds();
    }
    // What one master unit (the unit items keep their lengths in) is in the units the model's
    // geometry is drawn in.
    double itemScale() const { return model->getConversionFactor(dgn::kMasterUnits, model->getWorkingUnitLevel()); }
    void angleMeasure(bool on = true) {
        OdDgDimValueFormat f;
        dim->getValueFormat(f);
        f.setAngleMeasure(on);
        dim->setValueFormat(f);
    }
};

class MultilineText : public ::testing::Test {
protected:
    void SetUp() override { kEnv->host().clearWarnings(); }
    std::vector<std::string> warnings() const { return kEnv->host().warningTexts(); }
};

// fn run inside a draw of the design's context.
void inDraw(MultilineDesign& d, const std::function<void(OdGiWorldDraw*)>& fn) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable(fn);
    recorder.draw(&drawable);
}

// The log of a text object laid out for `value` on segment `segment` and drawn at (10, 20).
std::string drawnText(MultilineDesign& d, OdDgDimTextDraw& text, double value, OdUInt32 segment = 1) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::GiRecorder recorder(&context);
    cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
        text.layoutText(d.dim.get(), d.impl(), wd, value, segment, 1);
        text.drawText(d.dim.get(), wd, OdGePoint3d(10, 20, 0), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 0, 1));
    });
    recorder.draw(&drawable);
    return recorder.log().toText();
}

// The strings of the text records of a log, in order.
std::vector<std::string> textsOf(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find("text ");
        if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
        const std::size_t q = line.find('"', at);
        if (q == std::string::npos) continue;
        out.push_back(line.substr(q + 1, line.find('"', q + 1) - q - 1));
    }
    return out;
}

// The value of `key` (as "size=" or "pos=(") on the text record of `text`; empty when absent.
std::string fieldOf(const std::string& log, const std::string& text, const std::string& key) {
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("text ") == std::string::npos || line.find("\"" + text + "\"") == std::string::npos) continue;
        const std::size_t at = line.find(" " + key);
        if (at == std::string::npos) return {};
        const std::size_t from = at + 1 + key.size();
        return line.substr(from, line.find_first_of(" )", from) - from);
    }
    return {};
}

// The x and y of a drawn text's position.
OdGePoint2d posOf(const std::string& log, const std::string& text) {
    const std::string p = fieldOf(log, text, "pos=(");
    const std::size_t comma = p.find(',');
    if (p.empty() || comma == std::string::npos) return OdGePoint2d(kNaN, kNaN);
    const std::string rest = p.substr(comma + 1);
    return OdGePoint2d(std::stod(p.substr(0, comma)), std::stod(rest.substr(0, rest.find(','))));
}

// ---- places against DejaVu's advances ----

struct LayoutCase {
    std::string name, value;
    OdInt32 code = 0;
    std::vector<ItemDef> items;
    std::vector<OdGePoint2d> expected;
};

std::vector<LayoutCase> readCases() {
    std::vector<LayoutCase> out;
    std::ifstream in(DIM_TEXT_MULTILINE_CASES);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        if (f[0] == "case" && f.size() == 4) {
            out.push_back(LayoutCase{f[1], f[3], std::stoi(f[2]), {}, {}});
        } else if (f[0] == "item" && f.size() == 9 && !out.empty()) {
            ItemDef s;
            s.text = f[1];
            s.height = std::stod(f[2]);
            s.width = std::stod(f[3]);
            s.offset = OdGePoint2d(0, std::stod(f[4]));
            s.lineBreak = f[5] == "1";
            s.justification = out.back().code;
            const int small = std::stoi(f[6]);
            s.properties = [small](TextPropertyBlock& b) {
                b.SubscriptFlag = small == 1;
                b.SuperscriptFlag = small == 2;
            };
            out.back().items.push_back(s);
            out.back().expected.emplace_back(std::stod(f[7]), std::stod(f[8]));
        }
    }
    return out;
}

TEST_F(MultilineText, ItemsArePlacedAsDejaVuAdvancesPlaceThem) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const std::vector<LayoutCase> cases = readCases();
    ASSERT_EQ(cases.size(), 4u);
    int codes7and13 = 0;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        codes7and13 += c.code == 7 || c.code == 13;
        MultilineDesign d;
        d.items({{0, c.items}});
        const double f = d.itemScale();
        OdDgDimMultilineTextItems items;
        inDraw(d, [&](OdGiWorldDraw* wd) {
            fillMultilineItems(items, d.dim.get(), d.impl(), 1);
            layoutMultilineItems(items, d.dim.get(), wd, OdString::fromUtf8(c.value));
        });
        ASSERT_EQ(items.size(), static_cast<int>(c.expected.size()));
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_NEAR(items[i].offset.x, c.expected[i].x * f, 1e-9 * f) << "item " << i;
            EXPECT_NEAR(items[i].offset.y, c.expected[i].y * f, 1e-9 * f) << "item " << i;
        }
    }
    EXPECT_EQ(codes7and13, 2);
    EXPECT_TRUE(warnings().empty());
}

// ---- what an item takes ----

TEST(MultilineItem, OverrideGettersAnswerTheirBitInSlotOrder) {
    using Getter = bool (OdDgDimensionMultilineTextItem::*)() const;
    const std::vector<Getter> getters = {
#define DGN_GETTER_OF(N, K) &OdDgDimensionMultilineTextItem::get##N,
        DGN_TEXT_OVERRIDE_FLAGS(DGN_GETTER_OF)
#undef DGN_GETTER_OF
    };
    ASSERT_EQ(getters.size(), 44u);
    for (int k = 0; k < 44; ++k) {
        OdDgDimensionMultilineTextItem item;
        (k < 32 ? item.textParams.block.OverrideFlagsWord1 : item.textParams.block.OverrideFlagsWord2) = 1u << (k % 32);
        for (int j = 0; j < 44; ++j) EXPECT_EQ((item.*getters[static_cast<std::size_t>(j)])(), j == k) << k << " " << j;
    }
}

TEST(MultilineItem, FilledFromItsLinkage) {
    ItemDef s;
    s.text = "AB*";
    s.height = 2.5;
    s.width = 1.25;
    s.offset = OdGePoint2d(3, -4);
    s.lineBreak = true;
    s.justification = 13;
    s.properties = [](TextPropertyBlock& b) {
        b.UnderlineFlag = true;
        b.BoldFlag = true;
        b.SuperscriptFlag = true;
        b.setTextOffset(0.5, 0.25);
        b.Color = 4;
        b.ColorFlag = true;
        b.TextStyleId = 2;
        b.TextStyleFlag = true;
        b.setOverride(dgn::kOverride_ColorOverride, true);
        b.AuxFlagE = true;  // the override words travel with it
    };
    OdDgDimensionTextItemLinkagePtr l = linkageOf(s, 0, 7);
    l->setValue(3, 9.0);
    l->setValue(4, 10.0);
    const OdDgDimensionMultilineTextItem item = dgn::dimtext::itemFromLinkage(*l, OdCodePageId(0));
    EXPECT_EQ(item.fontNumber, 7u);
    EXPECT_EQ(item.justification, 13);
    EXPECT_TRUE(item.textParams.lineBreak);
    EXPECT_EQ(item.offset, OdGePoint2d(3, -4));
    EXPECT_EQ(item.textHeight, 2.5);
    EXPECT_EQ(item.textWidth, 1.25);
    EXPECT_EQ(item.textParams.textSizeX, 9.0);
    EXPECT_EQ(item.textParams.textSizeY, 10.0);
    EXPECT_EQ(item.text, OdString(u"AB*"));
    const TextPropertyBlock& b = item.textParams.block;
    EXPECT_TRUE(b.UnderlineFlag && b.BoldFlag && b.SuperscriptFlag && b.OffsetFlag && b.ColorFlag);
    EXPECT_FALSE(b.SubscriptFlag);
    EXPECT_EQ(b.TextOffsetX, 0.5);
    EXPECT_EQ(b.Color, 4u);
    EXPECT_EQ(item.textParams.textStyleEntryId(), 2);
    EXPECT_TRUE(item.getColorOverride());
    EXPECT_TRUE(item.getTextOffsetOverride());  // raised by the offset's setter
    EXPECT_FALSE(item.getFontOverride());
    // A new item names no style.
    EXPECT_EQ(OdDgDimensionMultilineTextItem().textParams.textStyleEntryId(), -1);
    EXPECT_FALSE(OdDgDimensionMultilineTextItem().box.isValidExtents());
}

TEST_F(MultilineText, LayoutIndexReadsTheItemsOfTheSegmentBefore) {
    MultilineDesign d;
    ItemDef zero, one;
    zero.text = "ZERO";
    one.text = "ONE";
    d.items({{1, {one}}, {0, {zero}}});
    const struct {
        OdUInt32 index;
        const char16_t* text;
    } cases[] = {{0, u"ZERO"}, {1, u"ZERO"}, {2, u"ONE"}, {3, nullptr}};
    for (const auto& c : cases) {
        OdDgDimMultilineTextItems items;
        fillMultilineItems(items, d.dim.get(), d.impl(), c.index);
        if (!c.text) {
            EXPECT_TRUE(items.isEmpty()) << c.index;
            continue;
        }
        ASSERT_EQ(items.size(), 1) << c.index;
        EXPECT_EQ(items[0].text, OdString(c.text)) << c.index;
    }
    // Without an implementation the items stay as they were.
    OdDgDimMultilineTextItems kept;
    fillMultilineItems(kept, d.dim.get(), d.impl(), 0);
    fillMultilineItems(kept, d.dim.get(), nullptr, 2);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].text, OdString(u"ZERO"));
}

// Items keep their lengths in master units, the dimension its own in the units of the model's
// geometry, which a change of working level rescales (a design read from a file works in master
// units): at every level an item as long as the dimension's text is drawn as long.
TEST_F(MultilineText, ItemLengthsGoIntoTheUnitsTheDimensionIsDrawnIn) {
    for (const OdInt32 level : {dgn::kUors, dgn::kStorageUnits, dgn::kMasterUnits}) {
        SCOPED_TRACE(level);
        MultilineDesign d;
        // A new model: 10000 UORs to its storage unit, the metre, which is also its master unit.
        ASSERT_DOUBLE_EQ(d.model->getConversionFactor(dgn::kMasterUnits, dgn::kUors), 10000.0);
        // The dimension's text is 2 by 1.5 UORs: the same lengths in metres for the item.
        ItemDef s("A", 2.0 / 10000, 1.5 / 10000, OdGePoint2d(1.0 / 10000, -0.5 / 10000), false, 0,
                  [](TextPropertyBlock& b) { b.setTextOffset(3.0 / 10000, 4.0 / 10000); });
        d.items({{0, {s}}});
        ASSERT_EQ(d.model->setWorkingUnitLevel(level), eOk);
        OdDgDimTextSymbology own;
        d.dim->getTextSymbology(own);
        const double u = own.height / 2.0;  // one UOR in the model's geometry
        OdDgDimMultilineTextItems items;
        fillMultilineItems(items, d.dim.get(), d.impl(), 0);
        ASSERT_EQ(items.size(), 1);
        const OdDgDimensionMultilineTextItem& item = items[0];
        const double tol = 1e-12 * u;
        EXPECT_NEAR(item.textHeight, own.height, tol);
        EXPECT_NEAR(item.textWidth, own.width, tol);
        EXPECT_NEAR(item.offset.x, 1.0 * u, tol);
        EXPECT_NEAR(item.offset.y, -0.5 * u, tol);
        EXPECT_NEAR(item.textParams.block.TextOffsetX, 3.0 * u, tol);
        EXPECT_NEAR(item.textParams.block.TextOffsetY, 4.0 * u, tol);
    }
}

TEST_F(MultilineText, ValueStandsForTheFirstStarOnly) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    MultilineDesign d;
    ItemDef r, plain, twice, empty;
    r.text = "R*";
    r.lineBreak = true;
    plain.text = "PLAIN";
    plain.lineBreak = true;
    twice.text = "*/*";
    empty.text = "";
    empty.lineBreak = true;
    d.items({{0, {empty, r, plain, twice}}});
    OdDgDimMultilineLinearImpl text;
    text.buildText(d.dim.get(), d.impl());
    const std::string log = drawnText(d, text, 25.0);
    // The empty item is neither drawn nor measured into the extents.
    const std::string v = text.valuePart.getValueString().toUtf8();
    EXPECT_EQ(v.rfind("25", 0), 0u) << v;
    EXPECT_EQ(textsOf(log), (std::vector<std::string>{"R" + v, "PLAIN", v + "/*"})) << log;
    ASSERT_EQ(text.items.size(), 4);
    EXPECT_TRUE(text.items[0].isEmpty());
    OdGeExtents3d e;
    text.getExtents(e);
    OdGeExtents3d without;
    without.addPoint(OdGePoint3d(0, 0, 0));
    for (int i = 1; i < 4; ++i) {
        const OdDgDimensionMultilineTextItem& it = text.items[i];
        without.addPoint(OdGePoint3d(it.box.minPoint().x + it.offset.x, it.box.minPoint().y + it.offset.y, 0));
        without.addPoint(OdGePoint3d(it.box.maxPoint().x + it.offset.x, it.box.maxPoint().y + it.offset.y, 0));
    }
    EXPECT_EQ(e.minPoint(), without.minPoint());
    EXPECT_EQ(e.maxPoint(), without.maxPoint());
    // The first line stands above the second by half the last line's height.
    const double f2 = d.itemScale();
    EXPECT_NEAR(text.items[2].offset.y - text.items[3].offset.y, 2.0 * f2 + 1.0 * f2, 1e-9 * f2);
    EXPECT_GT(text.getWidth(), 0.0);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(MultilineText, ItemsTakeTheirTextStyleWhereTheirOverridesLeaveItToIt) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    MultilineDesign d;
    OdDgTextStyleTableRecordPtr style = OdDgTextStyleTableRecord::createObject();
    style->setName(OdString(u"overlined"));
    d.db->getTextStyleTable(OdDg::kForWrite)->add(style.get());
    style->setOverlineFlag(true);
    style->setColor(6);
    const OdUInt32 entry = style->getEntryId();
    ASSERT_GT(entry, 0u);
    const auto styled = [entry](TextPropertyBlock& b) {
        b.TextStyleId = entry;
        b.TextStyleFlag = true;
    };
    const auto own = [entry](TextPropertyBlock& b) {
        b.TextStyleId = entry;
        b.TextStyleFlag = true;
        b.Color = 2;
        b.ColorFlag = true;
        b.raise({dgn::kOverride_OverlineOverride, dgn::kOverride_ColorOverride});
        b.AuxFlagE = true;  // the override words travel with it
    };
    d.items({{0, {ItemDef("STYLED", 2, 1.5, {}, true, 0, styled), ItemDef("OWN", 2, 1.5, {}, false, 0, own)}}});
    OdDgDimMultilineLinearImpl text;
    text.buildText(d.dim.get(), d.impl());
    const std::string log = drawnText(d, text, 10.0);
    ASSERT_EQ(textsOf(log), (std::vector<std::string>{"STYLED", "OWN"})) << log;
    const std::size_t first = log.find("\"STYLED\""), second = log.find("\"OWN\"");
    const std::string before = log.substr(0, first), between = log.substr(first, second - first);
    // The style's overline on the first, in the dimension's text colour (a style gives no colour);
    // the second keeps its own colour and no overline.
    EXPECT_NE(before.find("polyline "), std::string::npos) << log;
    EXPECT_NE(before.rfind("set trueColor C7:3"), std::string::npos) << log;
    EXPECT_EQ(before.find("C7:6"), std::string::npos) << log;
    EXPECT_EQ(between.find("polyline "), std::string::npos) << log;
    EXPECT_NE(between.rfind("set trueColor C7:2"), std::string::npos) << log;
    EXPECT_EQ(between.find("C7:6"), std::string::npos) << log;
}

// The style's small script and bold reach an item by the rows every text block takes a style
// by: the small-script rows are guarded by override bits 41 and 42, and the bits count only where
// the item says its override words are present.
TEST_F(MultilineText, StyleRowsFollowTheOverrideBitsOfTheTextStyleTable) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    MultilineDesign d;
    OdDgTextStyleTableRecordPtr style = OdDgTextStyleTableRecord::createObject();
    style->setName(OdString(u"subscripted"));
    d.db->getTextStyleTable(OdDg::kForWrite)->add(style.get());
    style->setSubscriptFlag(true);
    const OdUInt32 entry = style->getEntryId();
    const auto styled = [entry](std::initializer_list<int> raised, bool present) {
        std::vector<int> bits(raised);
        return [entry, bits, present](TextPropertyBlock& b) {
            b.TextStyleId = entry;
            b.TextStyleFlag = true;
            for (int k : bits) b.setOverride(k, true);
            b.AuxFlagE = present;
        };
    };
    const struct {
        const char* text;
        std::function<void(TextPropertyBlock&)> properties;
        const char* size;
    } cases[] = {
        {"FREE", styled({}, false), "0.6"},
        {"KEPT", styled({41}, true), "2"},
        {"BIT18", styled({dgn::kOverride_SubscriptOverride}, true), "0.6"},
    };
    std::vector<ItemDef> defs;
    for (const auto& c : cases)
        defs.emplace_back(c.text, 2.0 / d.itemScale(), 1.5 / d.itemScale(), OdGePoint2d(), true, 0, c.properties);
    d.items({{0, defs}});
    OdDgDimMultilineLinearImpl text;
    text.buildText(d.dim.get(), d.impl());
    const std::string log = drawnText(d, text, 10.0);
    for (const auto& c : cases) EXPECT_EQ(fieldOf(log, c.text, "size="), c.size) << c.text << "\n" << log;
    // Handed over with override bit 41 but without the flag that the override words are present:
    // the bit does not count.
    OdDgDimMultilineTextItems items;
    OdDgDimensionMultilineTextItem item;
    item.fontNumber = d.trueType;
    item.textHeight = 2;
    item.textWidth = 1.5;
    item.text = OdString(u"LOOSE");
    styled({41}, false)(item.textParams.block);
    items.append(item);
    std::string loose;
    {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(d.db.get());
        cadkit::record::GiRecorder recorder(&context);
        cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
            layoutMultilineItems(items, d.dim.get(), wd, OdString());
            dgn::dimtext::drawMultilineItems(text, items, d.dim.get(), wd, OdGePoint3d(), OdGeVector3d(1, 0, 0),
                                             OdGeVector3d(0, 0, 1));
        });
        recorder.draw(&drawable);
        loose = recorder.log().toText();
    }
    EXPECT_EQ(fieldOf(loose, "LOOSE", "size="), "0.6") << loose;
}

TEST_F(MultilineText, WithoutItemsOnlyTheFrameIsDrawn) {
    MultilineDesign d;
    d.items({{4, {ItemDef{"ELSEWHERE"}}}});
    d.dim->setFlagBit1(true);  // a box around the text
    OdDgDimMultilineLinearImpl text;
    text.buildText(d.dim.get(), d.impl());
    const std::string log = drawnText(d, text, 10.0);
    EXPECT_TRUE(textsOf(log).empty()) << log;
    EXPECT_NE(log.find("polyline "), std::string::npos) << log;
    OdGeExtents3d e;
    text.getExtents(e);
    EXPECT_EQ(e.minPoint(), OdGePoint3d(0, 0, 0));
    EXPECT_EQ(e.maxPoint(), OdGePoint3d(0, 0, 0));
}

// ---- the factory ----

TEST_F(MultilineText, FactoryMakesTheMultilineClassesForSegmentsWithItems) {
    using dgn::dimtext::chooseTextKind;
    MultilineDesign d;
    d.items({{0, {ItemDef{"A"}}}});
    OdDgDimTextDrawCreator creator;
    const struct {
        const char* what;
        bool angleMeasure, angular, note;
        OdUInt32 kind;
    } cases[] = {
        {"linear", false, false, false, kDimTextMultilineLinear},
        {"angular shown as an angle", true, true, false, kDimTextMultilineAngular},
        {"angular shown as a length", false, true, false, kDimTextMultilineLinear},
        {"note", false, false, true, kDimTextMultilineLinear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d.angleMeasure(c.angleMeasure);
        for (OdUInt32 segment : {0u, 1u}) {
            EXPECT_EQ(chooseTextKind(d.dim.get(), d.impl(), segment, c.angular, false, c.note), c.kind);
            OdDgDimTextDrawPtr text;
            creator.createTextDraw(text, d.dim.get(), d.impl(), segment, c.angular, false, c.note);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->getTextKind(), c.kind);
        }
    }
    EXPECT_TRUE(warnings().empty());
}

// ---- hostile ----

TEST_F(MultilineText, TenThousandItemsAreLaidOutAndDrawnInBoundedTime) {
    MultilineDesign d;
    std::vector<ItemDef> defs(10000);
    for (std::size_t i = 0; i < defs.size(); ++i) {
        defs[i].text = "I" + std::to_string(i);
        defs[i].lineBreak = i % 10 == 9;
        defs[i].justification = 7;
    }
    d.items({{0, defs}});
    OdDgDimMultilineLinearImpl text;
    text.buildText(d.dim.get(), d.impl());
    const auto start = std::chrono::steady_clock::now();
    const std::string log = drawnText(d, text, 10.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("10000 text items laid out and drawn in %.3f s\n", seconds);
    EXPECT_EQ(textsOf(log).size(), 10000u);
    EXPECT_EQ(log.find("nan"), std::string::npos);
    ASSERT_EQ(text.items.size(), 10000);
    // 1000 lines stacked from the top down: the first item is the highest.
    EXPECT_GT(text.items[0].offset.y, text.items[9999].offset.y);
    EXPECT_EQ(text.items[9999].offset.y, 0.0);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(MultilineText, HostileItemsDrawFiniteOrAreLeftOutWithOneWarning) {
    const double huge = std::numeric_limits<double>::max(), inf = std::numeric_limits<double>::infinity();
    const auto slantNaN = [](TextPropertyBlock& b) {
        b.SlantFlag = true;
        b.SlantAngle = kNaN;
    };
    const auto spacingNaN = [](TextPropertyBlock& b) { b.setCharacterSpacing(kNaN, 2); };
    const auto spacingHuge = [](TextPropertyBlock& b) { b.setCharacterSpacing(1e308, 1); };
    const struct {
        const char* what;
        std::vector<ItemDef> items;
        int kept;
        std::size_t drawn, warnings;
    } cases[] = {
        // What is no number in a linkage reads as 0: the items stand, drawn finite (one of no
        // height takes no room and is not drawn).
        {"a NaN height", {{"A", kNaN}, {"B"}}, 2, 1, 0},
        {"an infinite offset", {{"A", 2, 1.5, OdGePoint2d(0, inf)}, {"B"}}, 2, 2, 0},
        {"a NaN width and a NaN spacing", {{"A", 2, kNaN}, {"B", 2, 1.5, {}, false, 0, spacingNaN}}, 2, 2, 0},
        {"a slant that is no number", {{"A", 2, 1.5, {}, false, 0, slantNaN}}, 1, 1, 0},
        // Finite sizes whose width and spacing factors would pass the numbers: drawn, the
        // factors held to the text drawing's bounds.
        {"a width far past its height", {{"A", 1e-13, 1e296}}, 1, 1, 0},
        {"a spacing far past the width", {{"A", 2, 1e-5, {}, false, 0, spacingHuge}}, 1, 1, 0},
        // A size that passes the numbers in the model's units: that item alone is left out.
        {"a size past the numbers in the model's units", {{"A"}, {"B", 1e305, 1.5, {}, true}, {"C"}}, 2, 2, 1},
        // Sizes whose lines overflow: every item is left out.
        {"sizes whose layout overflows", {{"A", huge, huge, OdGePoint2d(0, huge), true}, {"B", huge, huge}}, 0, 0, 1},
        {"items each finite whose line overflows", {{"AA", 2, 1e304}, {"AA", 2, 1e304}}, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MultilineDesign d;
        d.items({{0, c.items}});
        OdDgDimMultilineLinearImpl text;
        text.buildText(d.dim.get(), d.impl());
        kEnv->host().clearWarnings();
        const std::string log = drawnText(d, text, 10.0);
        EXPECT_EQ(text.items.size(), c.kept);
        EXPECT_EQ(textsOf(log).size(), c.drawn) << log;
        EXPECT_EQ(log.find("nan"), std::string::npos) << log;
        EXPECT_EQ(log.find("inf"), std::string::npos) << log;
        EXPECT_EQ(warnings().size(), c.warnings);
        OdGeExtents3d e;
        text.getExtents(e);
        EXPECT_TRUE(std::isfinite(e.maxPoint().x) && std::isfinite(e.maxPoint().y));
    }
}

// Items each of a finite width whose line is wider than the numbers reach: the whole text is left
// out with one warning (measured without a design, an item is as wide as its characters).
TEST_F(MultilineText, LineWiderThanTheNumbersLeavesTheTextOut) {
    MultilineDesign d;
    OdDgDimMultilineTextItems items;
    for (const char16_t* t : {u"A", u"B"}) {
        OdDgDimensionMultilineTextItem item;
        item.textHeight = 2;
        item.textWidth = 1e308;
        item.text = OdString(t);
        items.append(item);
    }
    inDraw(d, [&](OdGiWorldDraw* wd) { layoutMultilineItems(items, nullptr, wd, OdString()); });
    EXPECT_TRUE(items.isEmpty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("sizes that are not numbers"), std::string::npos) << warnings()[0];
}

// An item left out on its own hands the line break it carried to the item before, so the lines
// that stand keep their breaks.
TEST_F(MultilineText, LeftOutItemsKeepTheLineBreakOnTheItemBefore) {
    // Filled: the middle item's height passes the numbers in the model's units.
    {
        MultilineDesign d;
        d.items({{0, {{"TOP"}, {"GONE", 1e305, 1.5, {}, true}, {"LOW"}}}});
        OdDgDimMultilineLinearImpl text;
        text.buildText(d.dim.get(), d.impl());
        kEnv->host().clearWarnings();
        drawnText(d, text, 10.0);
        ASSERT_EQ(text.items.size(), 2);
        EXPECT_GT(text.items[0].offset.y, text.items[1].offset.y);
        EXPECT_EQ(warnings().size(), 1u);
    }
    // Handed over: a height that is no number leaves that item out at layout, not the others.
    MultilineDesign d;
    OdDgDimMultilineTextItems items;
    for (const char16_t* t : {u"TOP", u"GONE", u"LOW"}) {
        OdDgDimensionMultilineTextItem item;
        item.textHeight = 2;
        item.textWidth = 1.5;
        item.text = OdString(t);
        items.append(item);
    }
    items[1].textHeight = kNaN;
    items[1].textParams.lineBreak = true;
    kEnv->host().clearWarnings();
    inDraw(d, [&](OdGiWorldDraw* wd) { layoutMultilineItems(items, d.dim.get(), wd, OdString()); });
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].text, OdString(u"TOP"));
    EXPECT_GT(items[0].offset.y, items[1].offset.y);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("1 text item has a size"), std::string::npos) << warnings()[0];
}

// An item whose place in the drawing passes the numbers is not drawn, and that is told.
TEST_F(MultilineText, ItemPlacedPastTheNumbersIsNotDrawnWithOneWarning) {
    MultilineDesign d;
    OdDgDimMultilineTextItems items;
    OdDgDimensionMultilineTextItem item;
    item.textHeight = 2;
    item.textWidth = 1.5;
    item.text = OdString(u"FAR");
    item.offset = OdGePoint2d(1.7e308, 0);
    item.box.addPoint(OdGePoint3d(0, 0, 0));
    item.box.addPoint(OdGePoint3d(3, 2, 0));
    item.textParams.block.setTextOffset(1.7e308, 0);
    items.append(item);
    item.text = OdString(u"NEAR");
    item.offset = OdGePoint2d(0, 0);
    item.textParams.block = TextPropertyBlock();
    items.append(item);
    OdDgDimMultilineLinearImpl text;
    std::string log;
    {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(d.db.get());
        cadkit::record::GiRecorder recorder(&context);
        cadkit::testing::FnDrawable drawable([&](OdGiWorldDraw* wd) {
            dgn::dimtext::drawMultilineItems(text, items, d.dim.get(), wd, OdGePoint3d(10, 20, 0),
                                             OdGeVector3d(1, 0, 0), OdGeVector3d(0, 0, 1));
        });
        recorder.draw(&drawable);
        log = recorder.log().toText();
    }
    EXPECT_EQ(textsOf(log), std::vector<std::string>{"NEAR"}) << log;
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("1 text item has a place that is not a number"), std::string::npos);
}

// A text object handed no dimension after a good layout keeps that layout and draws nothing.
TEST_F(MultilineText, NoDimensionAfterAGoodLayoutNeitherCrashesNorDraws) {
    MultilineDesign d;
    d.items({{0, {{"A*"}}}});
    OdDgDimMultilineLinearImpl linear;
    linear.buildText(d.dim.get(), d.impl());
    OdDgDimMultilineAngularImpl angular;
    angular.buildText(d.dim.get(), d.impl());
    for (OdDgDimTextDraw* text : std::initializer_list<OdDgDimTextDraw*>{&linear, &angular}) {
        std::string log;
        inDraw(d, [&](OdGiWorldDraw* wd) {
            ASSERT_TRUE(text->layoutText(d.dim.get(), d.impl(), wd, 10.0, 1, 1));
            EXPECT_TRUE(text->layoutText(nullptr, d.impl(), wd, 10.0, 1, 1));
            EXPECT_TRUE(text->drawText(nullptr, wd, OdGePoint3d(), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 0, 1)));
        });
        OdGeExtents3d e;
        text->getExtents(e);
        EXPECT_GT(e.maxPoint().x, 0.0);
    }
    EXPECT_EQ(linear.items.size(), 1);
    EXPECT_EQ(angular.items.size(), 1);
}

TEST_F(MultilineText, ItemLongerThanTheLongestTextIsLeftOutWithOneWarning) {
    MultilineDesign d;
    OdDgDimMultilineTextItems items;
    OdDgDimensionMultilineTextItem item;
    item.textHeight = 2;
    item.textWidth = 1.5;
    item.text = OdString::fromUtf8(std::string(100000, 'x'));
    items.append(item);
    item.text = OdString(u"*");
    items.append(item);
    const auto start = std::chrono::steady_clock::now();
    inDraw(d, [&](OdGiWorldDraw* wd) {
        // A value past the limit leaves out the item that shows it.
        layoutMultilineItems(items, d.dim.get(), wd, OdString::fromUtf8(std::string(4097, '9')));
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("a 100000-character item left out in %.4f s\n", seconds);
    EXPECT_TRUE(items.isEmpty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("2 text items are longer than 4096 characters"), std::string::npos) << warnings()[0];
    // The longest text an item keeps, with a "*" in it, stands with its value.
    kEnv->host().clearWarnings();
    OdDgDimMultilineTextItems longest;
    item.text = OdString::fromUtf8(std::string(4095, 'x') + "*");
    longest.append(item);
    inDraw(d, [&](OdGiWorldDraw* wd) { layoutMultilineItems(longest, d.dim.get(), wd, OdString(u"25")); });
    ASSERT_EQ(longest.size(), 1);
    EXPECT_EQ(longest[0].text.getLength(), 4097);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(MultilineText, AngularValueNotANumberLeavesTheItemsStanding) {
    MultilineDesign d(OdDgDimAngleSize::createObject());
    d.angleMeasure();
    d.items({{0, {ItemDef{"ANGLE *"}, ItemDef{" OK"}}}});
    OdDgDimMultilineAngularImpl text;
    text.buildText(d.dim.get(), d.impl());
    const std::string log = drawnText(d, text, kNaN, 0);
    EXPECT_EQ(textsOf(log), (std::vector<std::string>{"ANGLE ", " OK"})) << log;
    EXPECT_EQ(warnings().size(), 1u);
}

// The linear value scaled by the layout's scale, one that is no size (at most 1e-10) counting as 1.
TEST_F(MultilineText, ScaleOfNoSizeCountsAsOne) {
    MultilineDesign d;
    d.items({{0, {{"*"}}}});
    const struct {
        double scale;
        const char* value;
    } cases[] = {{1.0, "10"}, {0.0, "10"}, {1e-10, "10"}, {-1e-11, "10"}, {2.0, "20"}, {2e-10, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        OdDgDimMultilineLinearImpl text;
        text.buildText(d.dim.get(), d.impl());
        inDraw(d, [&](OdGiWorldDraw* wd) { text.layoutText(d.dim.get(), d.impl(), wd, 10.0, 1, c.scale); });
        ASSERT_EQ(text.items.size(), 1);
        const std::string shown = text.items[0].text.toUtf8();
        EXPECT_EQ(shown.rfind(c.value, 0), 0u) << shown;
        if (std::string(c.value) == "0") {
            EXPECT_EQ(shown.find_first_not_of("0.,"), std::string::npos) << shown;
        }
    }
}

// An item's own offset moves it along the frame; a slanted small-script item moves along the
// slanted up direction (the up axis turned by minus the slant).
TEST_F(MultilineText, OwnOffsetAndSlantMoveTheItemAlongTheFrame) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const double slant = 0.2;
    const struct {
        const char* what;
        std::function<void(TextPropertyBlock&)> moved, plain;
        OdGePoint2d shift;  // in drawn units, the item 2 high
    } cases[] = {
        {"own offset", [](TextPropertyBlock& b) { b.setTextOffset(3e-4, 4e-4); }, nullptr, OdGePoint2d(3, 4)},
        {"slanted superscript",
         [slant](TextPropertyBlock& b) {
             b.SlantFlag = true;
             b.SlantAngle = slant;
             b.SuperscriptFlag = true;
         },
         [slant](TextPropertyBlock& b) {
             b.SlantFlag = true;
             b.SlantAngle = slant;
         },
         OdGePoint2d(0.75 * 2 * std::sin(slant), 0.75 * 2 * std::cos(slant))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OdGePoint2d at[2];
        for (int k = 0; k < 2; ++k) {
            MultilineDesign d;
            const double f = d.itemScale();
            ItemDef def("I", 2.0 / f, 1.5 / f, OdGePoint2d(), false, 0, k == 0 ? c.moved : c.plain);
            if (k == 0 && c.moved && std::string(c.what) == "own offset") {
                def.properties = [f](TextPropertyBlock& b) { b.setTextOffset(3.0 / f, 4.0 / f); };
            }
            d.items({{0, {def}}});
            OdDgDimMultilineLinearImpl text;
            text.buildText(d.dim.get(), d.impl());
            const std::string log = drawnText(d, text, 10.0);
            at[k] = posOf(log, "I");
            // The places of the laid-out items are the same: the move is the drawing's alone.
            ASSERT_EQ(text.items.size(), 1);
            at[k] -= text.items[0].offset.asVector();
        }
        EXPECT_NEAR(at[0].x - at[1].x, c.shift.x, 1e-6);
        EXPECT_NEAR(at[0].y - at[1].y, c.shift.y, 1e-6);
    }
}

// ---- drawn through a dimension ----

using dgn::dimtesting::keep;

TEST_F(MultilineText, GoldensOfLinearAndAngularDimensions) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    // Items in working units; the drawing's geometry is in UORs.
    const auto items = [](double f) {
        ItemDef value{"R*", 2.0 / f, 1.5 / f}, tol{"+0.1", 1.0 / f, 0.8 / f, OdGePoint2d(0, 0.5 / f)};
        value.justification = 7;
        tol.properties = [](TextPropertyBlock& b) { b.SuperscriptFlag = true; };
        tol.lineBreak = true;
        ItemDef note{"THRU ALL", 1.5 / f, 1.2 / f};
        note.properties = [](TextPropertyBlock& b) {
            b.SlantFlag = true;
            b.SlantAngle = 0.2;
            b.UnderlineFlag = true;
            b.setCharacterSpacing(0.25, 1);
            b.Color = 5;
            b.ColorFlag = true;
        };
        return std::vector<ItemDef>{value, tol, note};
    };
    const struct {
        const char* golden;
        std::function<OdDgDimensionPtr()> make;
        std::vector<OdGePoint3d> points;
    } cases[] = {
        {"multiline_linear.gilog",
         [] { return OdDgDimSizeArrowPtr(OdDgDimSizeArrow::createObject()); },
         {OdGePoint3d(0, 0, 0), OdGePoint3d(40, 0, 0)}},
        {"multiline_angular.gilog",
         [] { return OdDgDimAngleSizePtr(OdDgDimAngleSize::createObject()); },
         {OdGePoint3d(0, 0, 0), OdGePoint3d(30, 0, 0), OdGePoint3d(0, 30, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        MultilineDesign d(c.make());
        if (c.points.size() == 3) d.angleMeasure();
        for (const OdGePoint3d& p : c.points) d.dim->addPoint(point(p.x, p.y));
        d.items({{0, items(d.itemScale())}});
        const std::string log = dgn::dimtesting::drawnElement(d.db.get(), d.dim->elementId().getHandle());
        CADKIT_EXPECT_GOLDEN(log, c.golden);
        keep(log, c.golden);
        EXPECT_EQ(log.find("nan"), std::string::npos);
        EXPECT_EQ(log.find("warning "), std::string::npos) << log;
        EXPECT_EQ(textsOf(log).size(), 3u) << log;
    }
}

}  // namespace
