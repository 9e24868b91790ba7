// Materials as a design sees them: the generated design's material assignment file and palette,
// names from files looked for by their base name only, palettes loaded once, entry ids and
// duplicates on add, saving, and hostile companion files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cadkit/path_policy.h"
#include "database/database_impl.h"
#include "database/materials_db.h"
#include "tables/table.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

OdString text(const std::string& s) { return OdString::fromUtf8(s); }

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The generated design, copied into its own folder under the root with the given companion files.
std::string designIn(const std::string& folder, const std::string& mat, const std::string& palette) {
    static const std::string generated = [] {
        const std::string dir = kEnv->host().root() + "/generated";
        const std::string cmd = "/usr/bin/python3 '" DGN_GEN_DIR "/material_designs.py' '" + dir + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir + "/materials";
    }();
    const std::string dir = kEnv->host().root() + "/" + folder;
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(generated + "/materials.dgn", dir + "/materials.dgn",
                               std::filesystem::copy_options::overwrite_existing);
    // Empty texts bring the generator's own companions.
    kEnv->host().writeFile(folder + "/materials.mat", mat.empty() ? fileText(generated + "/materials.mat") : mat);
    kEnv->host().writeFile(folder + "/materials.pal",
                           palette.empty() ? fileText(generated + "/materials.pal") : palette);
    return dir + "/materials.dgn";
}

OdDgMaterialTableImpl* paletteTable(OdDgDatabase* db) {
    return dynamic_cast<OdDgMaterialTableImpl*>(db->getPaletteMaterialTable()->impl());
}

int countWarnings(const char* part) {
    int n = 0;
    for (const std::string& w : kEnv->host().warningTexts()) n += w.find(part) != std::string::npos;
    return n;
}

TEST(MaterialFile, AssignsByLevelAndColourAndLoadsPalettesOnce) {
    const std::string generated = designIn("gen", "", "");
    kEnv->host().clearWarnings();
    OdDgDatabasePtr db = gServices.readFile(text(generated));
    // The palette is named three times, twice with folders that are not followed: listed once.
    OdDgMaterialTableImpl* pt = paletteTable(db.get());
    ASSERT_EQ(pt->paletteFiles.size(), 1u);
    EXPECT_EQ(pt->paletteMaterials.size(), 3u);
    EXPECT_EQ(countWarnings("\"/etc/materials.pal\" is looked for by its base name"), 1);
    EXPECT_EQ(countWarnings("\"..\\..\\materials.pal\" is looked for by its base name"), 1);
    OdString images[6];
    dgn::getEnvironmentImages(db->getMaterialTable().get(), images);
    EXPECT_EQ(images[0], OdString(u"sky.jpg"));
    // By level and colour, as the file assigns them.
    OdDgLevelTablePtr levels = db->getLevelTable();
    OdDgLevelTableRecordPtr walls = OdDgLevelTableRecord::cast(levels->getAt(OdString(u"Walls")).openElement().get());
    ASSERT_EQ(walls->getItemCount(), 2u);
    EXPECT_EQ(walls->getItem(0).assignmentNumber, 3);
    EXPECT_EQ(walls->getItem(0).materialName, OdString(u"Brick"));
    // The palette is read when a name it offers is first asked for, and once only.
    const OdDgElementId brick = dgn::findMaterialByName(db.get(), OdString(u"Brick"));
    ASSERT_FALSE(brick.isNull());
    EXPECT_TRUE(pt->paletteFiles[0].loaded);
    EXPECT_EQ(db->getPaletteMaterialTable()->recordIds().size(), 3u);
    EXPECT_EQ(dgn::findMaterialByName(db.get(), OdString(u"Glass")).isNull(), false);
    EXPECT_TRUE(dgn::findMaterialByName(db.get(), OdString(u"Nowhere")).isNull());
    EXPECT_EQ(db->getPaletteMaterialTable()->recordIds().size(), 3u);
    // The design's own material wins over the palettes; its XML was read after loading.
    const OdDgElementId concrete = dgn::findMaterialByName(db.get(), OdString(u"Concrete"));
    ASSERT_TRUE(db->getMaterialTable()->has(concrete));
    OdDgMaterialTableRecordPtr c = OdDgMaterialTableRecord::cast(concrete.openElement().get());
    EXPECT_DOUBLE_EQ(c->material()->diffuse, 0.8);
    EXPECT_EQ(c->material()->userData.getUserDataByName(OdString(u"Custom")).value, OdString(u"kept"));
    // The generator's text lacks values the writer writes, so it is rewritten once whole.
    EXPECT_TRUE(c->material()->beforeWrite());
}

// A loaded design gets the distant light, the image background and the white material a new
// design has, after everything it holds: the loaded records keep the handles the file gives them.
TEST(MaterialFile, ALoadedDesignGetsItsEnvironmentObjectsAfterItsOwnHandles) {
    OdDgDatabasePtr db = gServices.readFile(text(designIn("environment", "", "")));
    const OdDgDatabaseImpl& d = *db->impl();
    OdUInt64 highest = 0;
    for (const OdDgElementPtr& object : {d.distantLight, d.imageBackground, d.whiteMaterial}) {
        ASSERT_TRUE(object && object->isDatabaseResident());
        // 5000 is the generated header's handle seed.
        EXPECT_GT(OdUInt64(object->elementId().getHandle()), 5000u);
        highest = std::max<OdUInt64>(highest, object->elementId().getHandle());
    }
    EXPECT_EQ(d.fileHeader.handleSeed, highest);
    // The generator's material records and a shape, by their handles in the file.
    for (const auto& [handle, name] : {std::pair<OdUInt64, const char16_t*>{0x3A1, u"Concrete"}, {0x3A2, u"Steel"}}) {
        const OdDgElementPtr record = db->findElementId(handle).openElement();
        ASSERT_TRUE(record) << handle;
        EXPECT_EQ(OdDgMaterialTableRecord::cast(record.get())->getName(), OdString(name));
    }
    EXPECT_TRUE(db->findElementId(0xB06).openElement());
}

TEST(MaterialFile, APaletteMissingFromTheListOrLeadingNowhereLoadsOnce) {
    const std::string path = designIn("once", "MV_AS--0\r\n", "");
    const std::string palette = kEnv->host().writeFile("once/extra.pal", "MS_PL--1\r\n\r\nmaterial Extra\r\nend\r\n");
    OdDgDatabasePtr db = gServices.readFile(text(path));
    OdDgMaterialTableImpl* pt = paletteTable(db.get());
    ASSERT_TRUE(pt->paletteFiles.empty());
    // An assignment whose palette is in no list, and one whose palette does not offer its name.
    pt->paletteMaterials.push_back({OdString(u"Extra"), text(palette)});
    pt->paletteMaterials.push_back({OdString(u"Ghost"), text(palette)});
    pt->paletteMaterials.push_back({OdString(u"Ghost"), text(palette)});
    EXPECT_TRUE(dgn::findMaterialByName(db.get(), OdString(u"Ghost")).isNull());
    ASSERT_EQ(pt->paletteFiles.size(), 1u);
    EXPECT_TRUE(pt->paletteFiles[0].loaded);
    EXPECT_EQ(db->getPaletteMaterialTable()->recordIds().size(), 1u);
    // Read once: a palette that changes afterwards is not read again.
    kEnv->host().writeFile("once/extra.pal", "MS_PL--1\r\n\r\nmaterial Ghost\r\nend\r\n");
    EXPECT_TRUE(dgn::findMaterialByName(db.get(), OdString(u"Ghost")).isNull());
    EXPECT_FALSE(dgn::findMaterialByName(db.get(), OdString(u"Extra")).isNull());
    EXPECT_EQ(db->getPaletteMaterialTable()->recordIds().size(), 1u) << "read once";
}

TEST(MaterialFile, NamesAndHostileCompanions) {
    struct Name {
        const char* design;
        const char* mat;
    } names[] = {{"plan.dgn", "plan.mat"}, {"plans", "p.mat"}, {"abcd", "abcd.mat"}, {"ab", "ab.mat"}, {"", ".mat"}};
    for (const Name& n : names) EXPECT_EQ(dgn::materialFileNameFor(text(n.design)), text(n.mat)) << n.design;
    struct Case {
        const char* what;
        std::string mat;
        const char* warning;
    } cases[] = {
        {"a blank after the magic", "MV_AS--0 \r\nassign\r\nBrick\r\n\"Walls\" 3\r\nend\r\n", "MV_AS--0"},
        {"64 MiB", "MV_AS--0\r\nassign\r\nBrick\r\n\"Walls\" 3\r\n" + std::string(64u << 20, 'x'), "16 MiB"},
        {"no name before a level", "MV_AS--0\r\nassign\r\n\"Walls\" 3\r\nend\r\n\"Walls\" 4\r\n", nullptr},
        {"nothing after the blank", "MV_AS--0\r\nassign\r\nBrick\r\n\"Walls\" \r\n\"Walls\"3\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kEnv->host().clearWarnings();
        OdDgDatabasePtr db = gServices.readFile(text(designIn("hostile", c.mat, "")));
        OdDgLevelTableRecordPtr walls =
            OdDgLevelTableRecord::cast(db->getLevelTable()->getAt(OdString(u"Walls")).openElement().get());
        EXPECT_EQ(walls->getItemCount(), 0u);
        if (c.warning) {
            EXPECT_EQ(countWarnings(c.warning), 1);
        }
    }
    // An assignment file that names itself as a palette: listed once, read once as a palette (and
    // refused as one), never followed round.
    {
        kEnv->host().clearWarnings();
        OdDgDatabasePtr db = gServices.readFile(text(designIn(
            "itself", "MV_AS--0\r\npalette materials.mat\r\nassign\r\nmaterial Loop\r\n\"Walls\" 3\r\nend\r\n", "")));
        OdDgMaterialTableImpl* pt = paletteTable(db.get());
        ASSERT_EQ(pt->paletteFiles.size(), 1u);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(dgn::findMaterialByName(db.get(), OdString(u"Loop")).isNull());
        EXPECT_TRUE(pt->paletteFiles[0].loaded);
        EXPECT_EQ(countWarnings("no palette header"), 1);
    }
    // Digits and what follows them; text without digits assigns colour 0.
    OdDgDatabasePtr db = gServices.readFile(
        text(designIn("numbers", "MV_AS--0\nassign\nBrick\n\"Walls\" 12abc\n\"Walls\" x\nend\n", "")));
    OdDgLevelTableRecordPtr walls =
        OdDgLevelTableRecord::cast(db->getLevelTable()->getAt(OdString(u"Walls")).openElement().get());
    ASSERT_EQ(walls->getItemCount(), 2u) << "LF-only lines read too";
    EXPECT_EQ(walls->getItem(0).assignmentNumber, 12);
    EXPECT_EQ(walls->getItem(1).assignmentNumber, 0);
}

TEST(MaterialTable, AddSaveAndLoad) {
    OdDgDatabasePtr db = gServices.readFile(text(designIn("add", "MV_AS--0\r\n", "")));
    OdDgMaterialTablePtr table = db->getMaterialTable(OdDg::kForWrite);
    const char* names[] = {"One", "Two"};
    for (const char* n : names) {
        OdDgMaterialTableRecordPtr r = OdDgMaterialTableRecord::createObject();
        r->material()->name = text(n);
        dgn::addMaterial(table.get(), r.get());
    }
    // The design holds entry id 0 records; new ones start at 2.
    EXPECT_EQ(
        OdDgMaterialTableRecord::cast(table->getAt(OdString(u"One")).openElement().get())->material()->getEntryId(),
        2u);
    EXPECT_EQ(
        OdDgMaterialTableRecord::cast(table->getAt(OdString(u"Two")).openElement().get())->material()->getEntryId(),
        3u);
    OdDgMaterialTableRecordPtr again = OdDgMaterialTableRecord::createObject();
    again->material()->name = OdString(u"Steel");
    EXPECT_EQ(dgn::testing::errorCode([&] { dgn::addMaterial(table.get(), again.get()); }), eDuplicateRecordName);
    const std::string saved = kEnv->host().root() + "/add/saved.pal";
    ASSERT_TRUE(dgn::savePalette(table.get(), text(saved)));
    const std::string bytes = fileText(saved);
    EXPECT_EQ(bytes.compare(0, 12, "MS_PL--1\r\n\r\n"), 0);
    std::vector<OdString> listed;
    dgn::listPaletteMaterialNames(bytes, listed);
    EXPECT_EQ(listed.size(), 4u);  // Concrete, Steel, One, Two
    // A failed save is told, not taken for success.
    kEnv->host().clearWarnings();
    EXPECT_FALSE(dgn::savePalette(table.get(), OdString(u"/proc/no/such/folder/x.pal")));
    EXPECT_EQ(countWarnings("nothing is saved") + countWarnings("could not be written"), 1);
    // Loading the saved palette into the palette table adds what it holds.
    OdDgMaterialTablePtr palettes = db->getPaletteMaterialTable(OdDg::kForWrite);
    EXPECT_EQ(dgn::loadPalette(palettes.get(), OdString(u"saved.pal")), 4);
    EXPECT_EQ(dgn::loadPalette(palettes.get(), OdString(u"saved.pal")), 0) << "names already there are not added";
}

}  // namespace
