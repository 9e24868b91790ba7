// The resource font map: slots from the host's libraries (later ones win, numbers from 256 left
// out, bad libraries skipped with a warning, climbing names found by their base name), the
// built-in font and its slot; the process's map built once and its fonts in the kit's font list,
// taken out by module teardown and registered again by the next start.

#include <gtest/gtest.h>

#include "cadkit/font_services.h"
#include "cadkit/shape_font.h"
#include "database/database.h"
#include "module/module.h"
#include "text/font_map.h"
#include "text/text_testing.h"
#include "testing/dgn_test_host.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

using dgn::testing::copyIntoRoot;

OdDgHostAppServices& gServices = dgn::testing::textServices();

std::shared_ptr<const OdDgRscFontMap> build(std::vector<OdString> files, OdString defaultName = u"CHAR_FAST_FONT") {
    dgn::RscFontSettings settings;
    settings.resourceFile = files.empty() ? OdString() : files.front();
    if (!files.empty()) files.erase(files.begin());
    settings.resourceFiles = files;
    settings.defaultFontName = defaultName;
    return OdDgRscFontMap::build(settings, &gServices);
}

std::vector<std::pair<OdUInt32, std::string>> slots(const OdDgRscFontMap& map) {
    std::vector<std::pair<OdUInt32, std::string>> taken;
    for (OdUInt32 i = 0; i < 256; ++i)
        if (!map.getFontName(i).isEmpty()) taken.emplace_back(i, map.getFontName(i).toUtf8());
    return taken;
}

using Slots = std::vector<std::pair<OdUInt32, std::string>>;

TEST(RscFontMap, SlotsFromTheLibraries) {
    const cadkit::testing::TestHost& host = kEnv->host();
    copyIntoRoot(host, "fonts.rsc", "fonts.rsc");
    copyIntoRoot(host, "later.rsc", "later.rsc");
    copyIntoRoot(host, "count_2p32.rsc", "hostile.rsc");
    {
        const std::string path = host.root() + "/fast.rsc";
        const std::string cmd =
            std::string("/usr/bin/python3 ") + DGN_GEN_DIR + "/make_rsc.py --one " + path + " 5 CHAR_FAST_FONT";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    struct Case {
        const char* what;
        std::vector<OdString> files;
        OdString defaultName;
        Slots expected;
    };
    const Case cases[] = {
        {"no library found", {u"absent.rsc"}, u"CHAR_FAST_FONT", {{127, "CHAR_FAST_FONT"}}},
        {"the host's default name", {}, u"QUICK", {{127, "QUICK"}}},
        {"one library; 300 left out",
         {u"fonts.rsc"},
         u"CHAR_FAST_FONT",
         {{3, "STROKE_DEMO"}, {7, "FILL_DEMO"}, {127, "CHAR_FAST_FONT"}}},
        {"the later library wins",
         {u"fonts.rsc", u"later.rsc"},
         u"CHAR_FAST_FONT",
         {{3, "STROKE_LATER"}, {7, "FILL_DEMO"}, {127, "CHAR_FAST_FONT"}}},
        {"the earlier is overruled whatever its place",
         {u"later.rsc", u"fonts.rsc"},
         u"CHAR_FAST_FONT",
         {{3, "STROKE_DEMO"}, {7, "FILL_DEMO"}, {127, "CHAR_FAST_FONT"}}},
        {"a library font has the default name", {u"fast.rsc"}, u"CHAR_FAST_FONT", {{5, "CHAR_FAST_FONT"}}},
        {"a bad library is passed over",
         {u"hostile.rsc", u"fonts.rsc"},
         u"CHAR_FAST_FONT",
         {{3, "STROKE_DEMO"}, {7, "FILL_DEMO"}, {127, "CHAR_FAST_FONT"}}},
        {"a climbing name is found by its base name",
         {u"../../../elsewhere/fonts.rsc"},
         u"CHAR_FAST_FONT",
         {{3, "STROKE_DEMO"}, {7, "FILL_DEMO"}, {127, "CHAR_FAST_FONT"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kEnv->host().clearWarnings();
        const auto map = build(c.files, c.defaultName);
        EXPECT_EQ(slots(*map), c.expected);
        ASSERT_GE(map->fallbackSlot(), 0);
        EXPECT_EQ(map->getFontName(OdUInt32(map->fallbackSlot())), c.defaultName);
        EXPECT_EQ(map->getFontName(256), OdString());
    }
    // The bad library's warning names it.
    kEnv->host().clearWarnings();
    build({u"hostile.rsc"});
    ASSERT_EQ(kEnv->host().warnings().size(), 1u);
    EXPECT_NE(kEnv->host().warnings()[0].toUtf8().find(host.root() + "/hostile.rsc"), std::string::npos);
    // The built-in font's 89 characters are there under the default name.
    const auto fast = build({});
    ASSERT_NE(fast->descriptor(127), nullptr);
    EXPECT_EQ(fast->descriptor(127)->glyphCount(), 89u);
    EXPECT_EQ(fast->descriptor(127)->fontNumber, 127u);
}

TEST(RscFontMap, TheBuiltInFontsSlotWhenSlot127IsTaken) {
    const cadkit::testing::TestHost& host = kEnv->host();
    copyIntoRoot(host, "slots_0_127.rsc", "slots_0_127.rsc");
    copyIntoRoot(host, "slots_all.rsc", "slots_all.rsc");
    // The first free slot.
    const auto first = build({u"slots_0_127.rsc"});
    EXPECT_EQ(first->fallbackSlot(), 128);
    EXPECT_EQ(first->getFontName(127), OdString(u"F127"));
    EXPECT_EQ(first->getFontName(128), OdString(u"CHAR_FAST_FONT"));
    EXPECT_EQ(first->descriptor(128)->glyphCount(), 89u);
    // No free slot: the font in 127 answers to the default name.
    const auto full = build({u"slots_all.rsc"});
    EXPECT_EQ(full->fallbackSlot(), 127);
    EXPECT_EQ(full->getFontName(127), OdString(u"CHAR_FAST_FONT"));
    EXPECT_EQ(full->descriptor(127)->glyphCount(), 1u);
    EXPECT_EQ(full->getFontName(128), OdString(u"F128"));
}

bool isRsc(OdFont* f) { return f && f->isA() == OdRscFont::desc() && OdRscFont::desc(); }

TEST(RscFontMap, TheProcessMapAndModuleTeardown) {
    dgn::testing::buildProcessMap();
    OdDgDatabasePtr db = gServices.createDatabase();
    ASSERT_NE(dgn::rscFontMap(), nullptr);
    EXPECT_EQ(dgn::rscFontName(3), OdString(u"STROKE_LATER"));
    // Settings changed afterwards change nothing.
    gServices.setResourceFiles({});
    db = gServices.createDatabase();
    EXPECT_EQ(dgn::rscFontName(3), OdString(u"STROKE_LATER"));
    db = OdDgDatabasePtr();

    cadkit::FontServices& kit = cadkit::fontServices();
    // A font of another class before and after the resource fonts.
    OdFontPtr other = OdFontPtr(cadkit::ShapeFont::boxes().get());
    kit.registerFont(u"OTHER_BEFORE", other.get());
    // By the kind flag: after teardown the class is gone, the flag of a font left behind is not.
    auto countRsc = [&] {
        unsigned n = 0;
        for (unsigned i = 0; i < kit.numFonts(); ++i) n += kit.fontAt(i)->flags() == OdFont::kResource;
        return n;
    };
    ASSERT_NE(kit.findFont(u"STROKE_LATER"), nullptr);
    ASSERT_TRUE(isRsc(kit.findFont(u"STROKE_LATER")));
    ASSERT_TRUE(isRsc(kit.findFont(u"FILL_DEMO")));
    ASSERT_TRUE(isRsc(kit.findFont(u"CHAR_FAST_FONT")));
    EXPECT_EQ(countRsc(), 3u);
    // Three resource fonts in a row, then another class.
    kit.registerFont(u"OTHER_AFTER", other.get());

    const OdString module(dgn::kModuleName), v7(dgn::kV7ModuleName);
    cadkit::dynamicLinker().unloadModule(v7);  // the V7 reader holds the DGN module
    cadkit::dynamicLinker().unloadModule(module);
    EXPECT_EQ(countRsc(), 0u);
    for (const char16_t* name : {u"STROKE_LATER", u"FILL_DEMO", u"CHAR_FAST_FONT"})
        EXPECT_EQ(kit.findFont(name), nullptr) << OdString(name).toUtf8();
    EXPECT_EQ(kit.findFont(u"OTHER_BEFORE"), other.get());
    EXPECT_EQ(kit.findFont(u"OTHER_AFTER"), other.get());

    cadkit::dynamicLinker().loadModule(module, false);
    cadkit::dynamicLinker().loadModule(v7, false);
    EXPECT_EQ(countRsc(), 3u);
    EXPECT_TRUE(isRsc(kit.findFont(u"STROKE_LATER")));
    // The map's fonts draw as before.
    OdGePoint2d advance;
    EXPECT_EQ(kit.findFont(u"STROKE_LATER")->drawGlyphToGeometry('L', advance, nullptr, nullptr), eOk);
    EXPECT_DOUBLE_EQ(advance.x, 48);
}

TEST(RscFontMap, MissingFontsDrawInTheBuiltInFontWithOneWarningADrawing) {
    dgn::testing::buildProcessMap();
    kEnv->host().clearWarnings();
    dgn::RscFontLookup drawing(u"plan.dgn");
    OdFont* fast = cadkit::fontServices().findFont(u"CHAR_FAST_FONT");
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(drawing.font(7), cadkit::fontServices().findFont(u"FILL_DEMO"));
    EXPECT_EQ(drawing.font(42), fast);
    EXPECT_EQ(drawing.font(43), fast);
    EXPECT_EQ(drawing.font(42), fast);
    ASSERT_EQ(kEnv->host().warnings().size(), 1u);
    EXPECT_EQ(kEnv->host().warnings()[0],
              OdString(u"plan.dgn: resource font 42 is not in the configured libraries: drawn in CHAR_FAST_FONT"));
    dgn::RscFontLookup another;
    EXPECT_EQ(another.font(42), fast);
    EXPECT_EQ(kEnv->host().warnings().size(), 2u);
}

}  // namespace
