// The point symbols of a line style resource file: the glyphs and the shape font built when the
// process's map is loaded (V7 data through the V7 reader, V8 data as element records), the
// shapes read back by the kit's shape font, and the symbols drawn along lines and arcs of a
// design whose styles name the file's line points. A program of its own: the map is made once,
// by the first database, from the list set here first.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/shape_font.h"
#include "cadkit/testing.h"
#include "database/database.h"
#include "draw/context.h"
#include "export/conversions.h"
#include "models/model_classes.h"
#include "symbols/rsc_symbol_font.h"
#include "tables/line_style_rsc_map.h"
#include "testing/dgn_test_host.h"
#include "testing/model_log.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

// The generated files, and the process's map made from the resource file (once).
class RscSymbols : public ::testing::Test {
protected:
    static std::string dir() { return kEnv->host().root() + "/rsc_symbols"; }
    static void SetUpTestSuite() {
        static bool made = false;
        if (made) return;
        made = true;
        const std::string command = "/usr/bin/python3 '" DGN_GEN_DIR "/rsc_symbols_gen.py' '" + dir() + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_FALSE(dgn::hasLineStyleRscMap());
        gServices.setLineStyleResourceFiles({OdString::fromUtf8(dir() + "/rsc_symbols.rsc")});
        cadkit::FileAccessScope scope({dir()});
        gServices.createDatabase();
    }

    // The point symbol of the map named by a line point's first symbol.
    static const OdDgPointSymbolResource* symbolOf(const char* linePointName) {
        const OdDgLineStyleDefTableRecord* def = dgn::rscFindDefinitionByName(OdString::fromUtf8(linePointName));
        const auto point = def ? OdDgLinePointResource::queryPtr(def->getResource().get()) : OdDgLinePointResourcePtr();
        if (!point || point->symbols.empty()) return nullptr;
        const OdDgLinePointSymbolEntry& e = point->symbols[0];
        const OdDgLineStyleDefTableRecord* sym = dgn::rscGetDefinitionAt(e.symbolId, e.getSymbolKind());
        return sym ? dynamic_cast<const OdDgPointSymbolResource*>(sym->getResource().get()) : nullptr;
    }
};

// Each symbol becomes a shape of the font, V7 symbols numbered first; the kit's shape font reads
// back the polylines of the symbol's cell, scaled so that its larger side is 127 units, within
// one unit (the generator's coordinates, scaled and rounded here).
TEST_F(RscSymbols, GlyphsAreShapesOfTheMapsFont) {
    const OdDgLineStyleDefRscMap* map = dgn::lineStyleRscMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(kEnv->host().warningTexts().empty()) << kEnv->host().warningTexts()[0];
    auto* font = dynamic_cast<cadkit::ShapeFont*>(map->symbolFont.get());
    ASSERT_NE(font, nullptr);
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    ASSERT_EQ(codes.size(), 2u);
    struct Row {
        const char* style;
        OdUInt16 code;
        double side;  // the cell's larger side, in symbol units
        std::vector<std::vector<OdGePoint2d>> strokes;
    };
    const Row rows[] = {
        {"RSC_V7_SYMBOLS", 1, 2400, {{{-1000, -800}, {1200, 0}, {-1000, 800}, {-1000, -800}}, {{0, -1200}, {0, 1200}}}},
        {"RSC_V8_SYMBOLS",
         2,
         3000,
         {{{-900, -900}, {900, -900}, {900, 900}, {-900, 900}, {-900, -900}}, {{-1500, 0}, {1500, 0}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        const OdDgPointSymbolResource* symbol = symbolOf(row.style);
        ASSERT_NE(symbol, nullptr);
        ASSERT_TRUE(symbol->glyph);
        EXPECT_EQ(symbol->glyph->flags, 0x4);
        EXPECT_EQ(symbol->glyph->code, row.code);
        EXPECT_NEAR(symbol->glyph->scale, row.side * symbol->scale, 1e-12);
        EXPECT_FALSE(symbol->drawnRecords.isEmpty());
        cadkit::GlyphOutline outline;
        font->glyphOutline(row.code, 0.0, outline);
        const double k = 127.0 / row.side;
        // Every drawn point lies on a vertex of the cell and every vertex is drawn.
        std::size_t drawn = 0;
        for (const auto& ring : outline.rings)
            for (const OdGePoint2d& p : ring) {
                ++drawn;
                double best = 1e300;
                for (const auto& stroke : row.strokes)
                    for (const OdGePoint2d& v : stroke) best = std::min(best, std::hypot(p.x - v.x * k, p.y - v.y * k));
                EXPECT_LE(best, 1.0) << p.x << "," << p.y;
            }
        for (const auto& stroke : row.strokes)
            for (const OdGePoint2d& v : stroke) {
                double best = 1e300;
                for (const auto& ring : outline.rings)
                    for (const OdGePoint2d& p : ring) best = std::min(best, std::hypot(p.x - v.x * k, p.y - v.y * k));
                EXPECT_LE(best, 1.0) << v.x << "," << v.y;
            }
        EXPECT_GE(drawn, 6u);
    }
}

// The design's lines, line string and arcs drawn whole: the symbols' cells placed along them where
// the resource file's strokes put them, turned with the line and drawn at the symbols' scale
// (kept as a PNG of the export road under DGN_LOOK_DIR).
TEST_F(RscSymbols, GoldenOfLinesAndArcsWithResourceSymbols) {
    cadkit::FileAccessScope scope({dir()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->readFile(OdString::fromUtf8(dir() + "/rsc_symbols.dgn"));
    CADKIT_EXPECT_GOLDEN(dgn::testing::defaultModelLog(db.get()), "rsc_symbol_lines.gilog");
    // The export road's picture of it, for a person to look at.
    if (const char* look = std::getenv("DGN_LOOK_DIR")) {
        dgn::ConversionOptions options;
        options.size = 1600;
        const dgn::ConversionResult png = dgn::convert_dgn_to_raster(dir() + "/rsc_symbols.dgn", options);
        EXPECT_FALSE(png.bytes.empty());
        std::ofstream(std::string(look) + "/rsc_symbols.png", std::ios::binary) << png.bytes;
    }
}

// Hostile symbol data (a V7 or V8 symbol's second element claiming 0 words or more than the data
// holds) read into maps of their own: bounded and told, the elements before the damage kept and
// drawn; the font holds exactly the shape glyphs.
TEST_F(RscSymbols, HostileSymbolDataIsBounded) {
    const std::string hostile = dir();
    struct Row {
        const char* file;
        bool warned;
        std::size_t shapes;  // symbols with something to draw
    };
    const Row rows[] = {
        {"rsc_symbols.rsc", false, 2},        {"rsc_symbols_v7_zero.rsc", true, 2},
        {"rsc_symbols_v7_past.rsc", true, 2}, {"rsc_symbols_v8_zero.rsc", true, 2},
        {"rsc_symbols_v8_past.rsc", true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        cadkit::FileAccessScope scope({hostile});
        OdDgLineStyleDefRscMap map;
        ASSERT_TRUE(map.loadRscFile(OdString::fromUtf8(hostile + "/" + row.file)));
        kEnv->host().clearWarnings();
        dgn::buildRscSymbolFont(map, &gServices);
        EXPECT_EQ(!kEnv->host().warningTexts().empty(), row.warned);
        std::size_t shapes = 0;
        for (const OdDgLineStyleDefTableRecordPtr& def : map.definitions) {
            const auto* symbol = dynamic_cast<const OdDgPointSymbolResource*>(def->getResource().get());
            if (!symbol || !symbol->glyph) continue;
            EXPECT_FALSE(symbol->drawnRecords.isEmpty());
            if (symbol->glyph->flags & 0x4) ++shapes;
        }
        auto* font = dynamic_cast<OdFont*>(map.symbolFont.get());
        ASSERT_NE(font, nullptr);
        OdArray<OdUInt32> codes;
        font->listCharacterCodes(codes);
        EXPECT_EQ(static_cast<std::size_t>(codes.size()), shapes);
        EXPECT_EQ(shapes, row.shapes);
    }
}

// The placement of one symbol from its glyph and its entry.
TEST_F(RscSymbols, PlacementFromGlyphAndEntry) {
    dgn::testing::MemoryDesign design(false);
    ASSERT_EQ(design.model->setStorageUnit(design.model->getStorageUnit(), 10000.0), eOk);
    OdDbStub* const plain = reinterpret_cast<OdDbStub*>(0x10);
    OdDbStub* const designFont = reinterpret_cast<OdDbStub*>(0x20);
    OdDbStub* const rscFont = reinterpret_cast<OdDbStub*>(0x30);
    const dgn::SymbolTextStyles styles{{plain, designFont, rscFont}};
    struct Row {
        const char* name;
        OdUInt16 glyphFlags;
        bool fromResourceFile, unitModeOne;
        OdUInt16 entryFlags;
        double x, y, scale;
        OdUInt16 flags;
        OdDbStub* style;
    };
    // Glyph: x 1, y -1, scale 2, angle 0.5; entry: offsets 3 and 5000, angle 90 degrees; the
    // placement starts at x 2, y 0.
    const Row rows[] = {
        {"a design's symbol: offsets as they stand, the scale by the units", 0x4, false, false, 0, 6.0, 4999.0, 20000.0,
         0x4, designFont},
        {"unit mode 1: offsets divided by the units", 0x4, false, true, 0, 3.0003, -0.5, 2.0, 0x4, designFont},
        {"a resource file's symbol: units of 1", 0x4, true, false, 0, 6.0, 4999.0, 2.0, 0x4, rscFont},
        {"bit 6 of the entry sets bit 0", 0x4, true, false, 0x40, 6.0, 4999.0, 2.0, 0x5, rscFont},
        {"a one-text glyph takes the plain style", 0x2, true, false, 0, 6.0, 4999.0, 2.0, 0x2, plain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OdDgPointSymbolResourcePtr symbol = OdDgPointSymbolResource::createObject();
        dgn::SymbolGlyph glyph;
        glyph.x = 1.0;
        glyph.y = -1.0;
        glyph.scale = 2.0;
        glyph.angle = 0.5;
        glyph.flags = row.glyphFlags;
        glyph.code = 7;
        symbol->glyph = std::make_shared<dgn::SymbolGlyph>(glyph);
        OdDgLinePointSymbolEntry entry;
        entry.offsetX = 3.0;
        entry.offsetY = 5000.0;
        entry.angle = 90.0;
        entry.symbolFlags = row.entryFlags;
        dgn::SymbolGlyph placed;
        placed.x = 2.0;
        dgn::placeSymbolGlyph(*symbol, placed, design.db.get(), row.fromResourceFile, entry, row.unitModeOne, &styles);
        EXPECT_NEAR(placed.x, row.x, 1e-12);
        EXPECT_NEAR(placed.y, row.y, 1e-12);
        EXPECT_NEAR(placed.scale, row.scale, 1e-12);
        EXPECT_NEAR(placed.angle, 0.5 + 3.141592653589793 / 2, 1e-12);
        EXPECT_EQ(placed.flags, row.flags);
        EXPECT_EQ(placed.code, 7);
        EXPECT_EQ(placed.textStyleId, row.style);
    }
    // Without a glyph nothing changes.
    OdDgPointSymbolResourcePtr bare = OdDgPointSymbolResource::createObject();
    dgn::SymbolGlyph placed;
    placed.x = 2.0;
    dgn::placeSymbolGlyph(*bare, placed, design.db.get(), false, OdDgLinePointSymbolEntry(), false, &styles);
    EXPECT_EQ(placed.x, 2.0);
    EXPECT_EQ(placed.flags, 0);
    EXPECT_EQ(placed.textStyleId, nullptr);
}

}  // namespace
