// The point symbols of a design as one shape font: a cell of one 2D text becomes a text
// character, any other symbol element a shape numbered from 1 in the definition table's order,
// each resource exported once; a symbol whose element is missing adds nothing. The generated
// point-symbol design's arrow is read back from the font by the kit's shape loader.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "cadkit/path_policy.h"
#include "cadkit/shape_font.h"
#include "cells/cell_classes.h"
#include "database/database.h"
#include "geometry/elements.h"
#include "symbols/symbol_font.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdDgText2dPtr text(const char* s, double x, double y) {
    OdDgText2dPtr t = OdDgText2d::createObject();
    t->setText(OdString::fromUtf8(s));
    t->setOrigin(OdGePoint2d(x, y));
    t->setTextHeight(1.0);
    return t;
}

OdDgLine2dPtr line(double x0, double y0, double x1, double y1) {
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setStartPoint(OdGePoint2d(x0, y0));
    l->setEndPoint(OdGePoint2d(x1, y1));
    return l;
}

// A point symbol definition naming the element (0: a handle that names nothing) at a scale.
OdDgPointSymbolResource* addSymbol(OdDgDatabase* db, OdUInt64 handle, double scale) {
    OdDgLineStyleDefTableRecordPtr def = OdDgLineStyleDefTableRecord::createForResourceType(1);
    auto* symbol = dynamic_cast<OdDgPointSymbolResource*>(def->getResource().get());
    symbol->symbolCellId = handle;
    symbol->scale = scale;
    db->getLineStyleDefTable(OdDg::kForWrite)->add(def.get());
    return symbol;
}

TEST(SymbolFont, TextSymbolsAndShapesInTableOrder) {
    dgn::testing::MemoryDesign design(false);
    const double uors = design.model->getUorsPerStorageUnit();
    auto cellOf = [&](std::initializer_list<OdDgElementPtr> parts) {
        OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
        design.add(cell);
        for (const OdDgElementPtr& p : parts) cell->addComponent(p.get());
        return static_cast<OdUInt64>(cell->elementId().getHandle());
    };
    OdDgPointSymbolResource* oneText = addSymbol(design.db.get(), cellOf({text("A", 4.0, 6.0)}), 2.0);
    OdDgPointSymbolResource* twoTexts = addSymbol(design.db.get(), cellOf({text("A", 0, 0), text("B", 3, 0)}), 1.0);
    OdDgPointSymbolResource* missing = addSymbol(design.db.get(), 0x7777777, 1.0);
    OdDgPointSymbolResource* lines = addSymbol(design.db.get(), cellOf({line(0, 0, 8, 0), line(0, 0, 0, 4)}), 0.5);
    const OdFontPtr font = dgn::buildSymbolFont(design.db.get());
    ASSERT_TRUE(font);
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    ASSERT_EQ(codes.size(), 2u);

    ASSERT_TRUE(oneText->glyph);
    EXPECT_EQ(oneText->glyph->flags, 0x2);
    EXPECT_EQ(oneText->glyph->code, 0);
    EXPECT_EQ(oneText->glyph->text, OdString(u"A"));
    const double s = 2.0 * uors;
    EXPECT_NEAR(oneText->glyph->x, 4.0 / s, 1e-12);
    EXPECT_NEAR(oneText->glyph->y, 6.0 / s, 1e-12);
    ASSERT_TRUE(twoTexts->glyph);
    EXPECT_EQ(twoTexts->glyph->flags, 0x4);
    EXPECT_EQ(twoTexts->glyph->code, 1);
    EXPECT_FALSE(missing->glyph);
    ASSERT_TRUE(lines->glyph);
    EXPECT_EQ(lines->glyph->flags, 0x4);
    EXPECT_EQ(lines->glyph->code, 2);
    // The larger side of the lines' cell over the symbol's scale in storage units.
    EXPECT_NEAR(lines->glyph->scale, 8.0 / (0.5 * uors), 1e-9);
    // The lines read back from the font: 8 units wide is 127.
    cadkit::GlyphOutline outline;
    font->glyphOutline(2, 0.0, outline);
    ASSERT_EQ(outline.rings.size(), 2u);
    EXPECT_NEAR(outline.rings[0].back().x, 127.0, 1e-9);
    EXPECT_NEAR(outline.rings[1].back().y, 64.0, 1e-9);  // 63.5, away from zero

    // Exported once: a second font has no shapes and the records stay.
    const std::shared_ptr<const dgn::SymbolGlyph> kept = lines->glyph;
    const OdFontPtr again = dgn::buildSymbolFont(design.db.get());
    ASSERT_TRUE(again);
    again->listCharacterCodes(codes);
    EXPECT_EQ(codes.size(), 0u);
    EXPECT_EQ(lines->glyph, kept);
}

TEST(SymbolFont, DesignWithoutSymbolsGivesAnEmptyFont) {
    dgn::testing::MemoryDesign design(true);
    const OdFontPtr font = dgn::buildSymbolFont(design.db.get());
    ASSERT_TRUE(font);
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    EXPECT_EQ(codes.size(), 0u);
}

// The generated design's arrow (a closed triangle and a line across it) as the font's shape 1,
// against the generator's coordinates scaled by 127 over the arrow's larger side.
TEST(SymbolFont, ArrowOfTheGeneratedDesignReadsBack) {
    const std::string dir = gEnv->host().root() + "/symbol_font";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/point_symbols_gen.py' '" + dir + "' >/dev/null").c_str()),
              0);
    cadkit::FileAccessScope scope({dir});
    OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = services.readFile(OdString::fromUtf8(dir + "/point_symbols.dgn"));
    const OdFontPtr font = dgn::buildSymbolFont(db.get());
    ASSERT_TRUE(font);
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    ASSERT_EQ(codes.size(), 1u);
    cadkit::GlyphOutline outline;
    font->glyphOutline(1, 0.0, outline);
    const double k = 127.0 / 0.024;  // the line across is the arrow's larger side
    const double want[][2] = {{-0.01, -0.008}, {0.012, 0.0}, {-0.01, 0.008}, {0.0, -0.012}, {0.0, 0.012}};
    for (const auto& w : want) {
        double best = 1e300;
        for (const auto& ring : outline.rings)
            for (const OdGePoint2d& p : ring) best = std::min(best, std::hypot(p.x - w[0] * k, p.y - w[1] * k));
        EXPECT_LE(best, 1.0) << w[0] << "," << w[1];
    }
}

}  // namespace
