// The design's three point-symbol text styles: made once, resident in the design and in none of
// its tables; the plain one 10000 high and wide, the second carrying the design's own symbol font
// (its point symbols as shapes, read back through the style), the third the resource map's font.
// A symbol's placement names them without being handed any, a design that goes lets its styles
// go, and the one text of a point symbol drawn along a line is drawn in the plain style.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/shape_font.h"
#include "cells/cell_classes.h"
#include "database/database.h"
#include "draw/context.h"
#include "geometry/elements.h"
#include "symbols/rsc_symbol_font.h"
#include "symbols/symbol_font.h"
#include "symbols/symbol_text_styles.h"
#include "tables/line_style_rsc_map.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"
#include "text/text_style.h"
#include "testing/model_log.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdDgPointSymbolResource* addSymbol(dgn::testing::MemoryDesign& design, std::initializer_list<OdDgElementPtr> parts) {
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
    design.add(cell);
    for (const OdDgElementPtr& p : parts) cell->addComponent(p.get());
    OdDgLineStyleDefTableRecordPtr def = OdDgLineStyleDefTableRecord::createForResourceType(1);
    auto* symbol = dynamic_cast<OdDgPointSymbolResource*>(def->getResource().get());
    symbol->symbolCellId = static_cast<OdUInt64>(cell->elementId().getHandle());
    symbol->scale = 1.0;
    design.db->getLineStyleDefTable(OdDg::kForWrite)->add(def.get());
    return symbol;
}

OdDgElementPtr line(double x1, double y1) {
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setEndPoint(OdGePoint2d(x1, y1));
    return OdDgElementPtr(l.get());
}

OdDgElementPtr text(const char* s) {
    OdDgText2dPtr t = OdDgText2d::createObject();
    t->setText(OdString::fromUtf8(s));
    t->setTextHeight(1.0);
    return OdDgElementPtr(t.get());
}

OdDgTextStyleTableRecordPtr styleOf(OdDbStub* id) {
    return OdDgTextStyleTableRecord::queryPtr(OdDgElementId(id).openElement(OdDg::kForRead).get());
}

OdFont* fontOf(OdDbStub* id) {
    const OdDgTextStyleTableRecordExPtr ex = OdDgTextStyleTableRecordEx::queryPtr(styleOf(id).get());
    return ex ? ex->fontObject() : nullptr;
}

TEST(SymbolTextStyles, MadeOnceInTheDesignAndInNoTable) {
    dgn::testing::MemoryDesign design(false);
    OdDgPointSymbolResource* arrow = addSymbol(design, {line(8, 0), line(0, 4)});
    OdDgPointSymbolResource* label = addSymbol(design, {text("A")});
    const std::size_t stylesBefore = design.db->getTextStyleTable()->recordIds().size();

    const dgn::SymbolTextStyles styles = dgn::ensureSymbolTextStyles(design.db.get());
    for (OdDbStub* id : styles.ids) {
        ASSERT_NE(id, nullptr);
        const OdDgTextStyleTableRecordPtr style = styleOf(id);
        ASSERT_TRUE(style);
        EXPECT_EQ(style->database(), static_cast<OdRxObject*>(design.db.get()));
    }
    EXPECT_EQ(design.db->getTextStyleTable()->recordIds().size(), stylesBefore);
    const OdDgTextStyleTableRecordPtr plain = styleOf(styles.ids[0]);
    EXPECT_FALSE(OdDgTextStyleTableRecordEx::queryPtr(plain.get()));
    EXPECT_EQ(plain->getHeight(), 10000.0);
    EXPECT_EQ(plain->getWidth(), 10000.0);

    // The design's symbols were exported into the second style's font: the arrow is its shape 1,
    // 8 units wide read back as 127; the label a text glyph with no shape.
    ASSERT_TRUE(arrow->glyph);
    ASSERT_TRUE(label->glyph);
    EXPECT_EQ(arrow->glyph->code, 1);
    EXPECT_EQ(label->glyph->flags, 0x2);
    OdFont* designFont = fontOf(styles.ids[1]);
    ASSERT_NE(designFont, nullptr);
    OdArray<OdUInt32> codes;
    designFont->listCharacterCodes(codes);
    ASSERT_EQ(codes.size(), 1u);
    cadkit::GlyphOutline outline;
    designFont->glyphOutline(arrow->glyph->code, 0.0, outline);
    ASSERT_EQ(outline.rings.size(), 2u);
    EXPECT_NEAR(outline.rings[0].back().x, 127.0, 1e-9);

    const OdDgLineStyleDefRscMap* map = dgn::lineStyleRscMap();
    EXPECT_EQ(fontOf(styles.ids[2]), map ? dynamic_cast<OdFont*>(map->symbolFont.get()) : nullptr);

    // Asked again: the same records, the symbols not exported again.
    const std::shared_ptr<const dgn::SymbolGlyph> kept = arrow->glyph;
    const dgn::SymbolTextStyles again = dgn::ensureSymbolTextStyles(design.db.get());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(again.ids[i], styles.ids[i]) << i;
    EXPECT_EQ(arrow->glyph, kept);
    EXPECT_EQ(fontOf(again.ids[1]), designFont);

    EXPECT_EQ(dgn::ensureSymbolTextStyles(nullptr).ids[0], nullptr);
}

// A placement handed no styles names the design's: the shape glyph the style whose font holds
// the design's shapes, the one-text glyph the plain style.
TEST(SymbolTextStyles, PlacementsNameTheDesignsStyles) {
    dgn::testing::MemoryDesign design(false);
    OdDgPointSymbolResource* arrow = addSymbol(design, {line(8, 0), line(0, 4)});
    OdDgPointSymbolResource* label = addSymbol(design, {text("A")});
    // The glyphs are made when the styles are.
    dgn::SymbolGlyph placedArrow, placedLabel;
    dgn::placeSymbolGlyph(*arrow, placedArrow, design.db.get(), false, OdDgLinePointSymbolEntry(), false);
    dgn::placeSymbolGlyph(*label, placedLabel, design.db.get(), false, OdDgLinePointSymbolEntry(), false);
    const dgn::SymbolTextStyles styles = dgn::ensureSymbolTextStyles(design.db.get());
    EXPECT_EQ(placedArrow.textStyleId, styles.ids[1]);
    EXPECT_EQ(placedArrow.code, 1);
    EXPECT_EQ(placedLabel.textStyleId, styles.ids[0]);
    EXPECT_EQ(placedLabel.text, OdString(u"A"));
    OdFont* font = fontOf(placedArrow.textStyleId);
    ASSERT_NE(font, nullptr);
    cadkit::GlyphOutline outline;
    font->glyphOutline(placedArrow.code, 0.0, outline);
    EXPECT_EQ(outline.rings.size(), 2u);
}

// Styles of designs that go: each design's own, let go with it, while another's stay.
TEST(SymbolTextStyles, EachDesignHasItsOwnAndLetsThemGo) {
    dgn::testing::MemoryDesign kept(false);
    const dgn::SymbolTextStyles keptStyles = dgn::ensureSymbolTextStyles(kept.db.get());
    for (int round = 0; round < 3; ++round) {
        auto gone = std::make_unique<dgn::testing::MemoryDesign>(false);
        const dgn::SymbolTextStyles styles = dgn::ensureSymbolTextStyles(gone->db.get());
        ASSERT_NE(styles.ids[0], nullptr);
        EXPECT_NE(styles.ids[0], keptStyles.ids[0]);
        const OdDgTextStyleTableRecordPtr held = styleOf(styles.ids[0]);
        EXPECT_EQ(held->database(), static_cast<OdRxObject*>(gone->db.get()));
        gone.reset();
        // A record still held elsewhere names no design once its design is gone.
        EXPECT_EQ(held->database(), nullptr);
    }
    const OdDgTextStyleTableRecordPtr plain = styleOf(keptStyles.ids[0]);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getHeight(), 10000.0);
    EXPECT_EQ(dgn::ensureSymbolTextStyles(kept.db.get()).ids[0], keptStyles.ids[0]);
}

// The generated design's line of a one-text point symbol, and the same text on its own: the
// design's active text settings give the text on its own (it has no style) their big font, while
// each symbol along the line is drawn in the plain symbol style, which names none.
TEST(SymbolTextStyles, TextOfAPointSymbolDrawsInThePlainStyle) {
    const std::string dir = kEnv->host().root() + "/symbol_text";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/symbol_text_gen.py' '" + dir + "' >/dev/null").c_str()),
              0);
    cadkit::FileAccessScope scope({dir});
    OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = services.readFile(OdString::fromUtf8(dir + "/symbol_text.dgn"));
    ASSERT_TRUE(db);
    const std::string text = dgn::testing::defaultModelLog(db.get());

    // The big font of each "text" record of the log (through its font's record), the symbols'
    // apart from the text on its own: those drawn while the line (h=951) is.
    std::map<std::string, std::string> bigFonts;
    std::vector<std::string> alone, symbols;
    std::istringstream log(text);
    std::string line, top;
    const auto field = [&line](const std::string& name) {
        const std::size_t at = line.find(" " + name + "=");
        if (at == std::string::npos) return std::string("?");
        const std::size_t from = at + name.size() + 2;
        return line.substr(from, line.find(' ', from) - from);
    };
    while (std::getline(log, line)) {
        if (line.rfind("  draw ", 0) == 0) top = line;  // the model's own elements
        if (line.find("font n=") != std::string::npos) bigFonts[field("n")] = field("bigfont");
        if (line.find("text pos=") == std::string::npos || line.find("\"A\"") == std::string::npos) continue;
        (top.find(" h=951 ") != std::string::npos ? symbols : alone).push_back(bigFonts[field("font")]);
    }
    ASSERT_EQ(alone.size(), 1u) << text;
    EXPECT_EQ(alone[0], "\"jpfont\"") << text;
    ASSERT_GE(symbols.size(), 5u) << text;
    for (const std::string& bigFont : symbols) EXPECT_EQ(bigFont, "\"\"") << text;
}

}  // namespace
