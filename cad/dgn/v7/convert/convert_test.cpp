// V7 designs into databases, checked against GDAL: designs ogr2ogr writes at test time with known
// units and origin, every element's level and colour against `ogrinfo -al`, the palette against
// the pen colours GDAL derives from the design's own colour table; then the per-record catch,
// hostile settings, damaged designs, named levels and readFile's routing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "cadkit/rx_dictionary.h"
#include "geometry/elements.h"
#include "module/module.h"
#include "tables/color_table.h"
#include "tables/level.h"
#include "testing/dgn_test_host.h"
#include "v7/convert/converter.h"
#include "v7/convert/v7_module.h"
#include "v7/library.h"
#include "v7/testing/v7_builder.h"
#include "testing/run_tool.h"

using namespace dgn7::testing;
namespace fs = std::filesystem;

namespace {

// gtest takes ownership of the environment when it is added, so the pointer is kept for reaching
// the host and is never deleted here.
dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
// Every database made by the helpers below is given the address of this one object. Being static,
// it outlives them all.
OdStaticRxObject<OdDgHostAppServices> gServices;

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }
// The quotes keep a path with spaces a single word for the shell.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// What ogrinfo tells about one element. The zeros stand when a field is not listed, and -1 can't
// be mistaken for a colour, black being 0.
struct Feature {
    int type = 0, level = 0, colour = 0;
    long rgb = -1;  // the pen colour GDAL gives, from the design's colour table
};

// Reads the listing line by line and fills the feature opened last, so the result is in file order
// and can be compared with converted elements by index.
std::vector<Feature> gdalFeatures(const fs::path& file) {
    std::vector<Feature> out;
    std::istringstream lines(run("ogrinfo -ro -al -q " + quoted(file) + " 2>/dev/null"));
    // Takes apart lines such as "  Level (Integer) = 5" into the name and the value.
    const std::regex field(R"(^  (\w+) \(\w+\) = (.*)$)");
    const std::regex pen(R"(^  Style = PEN\(.*c:#([0-9a-fA-F]{6}))");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        // With a start position of 0, rfind tests for a prefix: this line opens the next feature.
        if (line.rfind("OGRFeature(", 0) == 0) {
            out.emplace_back();
            continue;
        }
        // Lines ahead of the first feature must be skipped, because back() on an empty vector is
        // undefined.
        if (out.empty()) continue;
        // The style line has no type in brackets and would fail the field pattern, so it is looked
        // at first. The six digits are read as red, green, blue: ff8000 gives 0xFF8000.
        if (std::regex_search(line, m, pen)) out.back().rgb = std::stol(m[1], nullptr, 16);
        if (!std::regex_match(line, m, field)) continue;
        if (m[1] == "Type") out.back().type = std::stoi(m[2]);
        if (m[1] == "Level") out.back().level = std::stoi(m[2]);
        if (m[1] == "ColorIndex") out.back().colour = std::stoi(m[2]);
    }
    return out;
}

// A stand-in for the graphic families not built yet: one line per record, between the corners of
// its range (in units of resolution, as the families write coordinates).
Dgn7Converter::Family lineFamily(bool threeD) {
    // The flag is captured by value, since the returned function is called long after this one has
    // ended. It leaves the placed flag alone and hands its element back to the caller.
    return [threeD](Dgn7Converter&, OdDgDatabase*, I_dgRecHeader& record, OdDgElement*, bool&) -> OdDgElementPtr {
        OdGePoint3d low, high;
        record.getElemHeader()->getRange(low, high);
        if (threeD) {
            OdDgLine3dPtr line = OdDgLine3d::createObject();
            line->setStartPoint(low);
            line->setEndPoint(high);
            return line;
        }
        // A flat design gets the 2D class, and the z of the range is left out.
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setStartPoint(OdGePoint2d(low.x, low.y));
        line->setEndPoint(OdGePoint2d(high.x, high.y));
        return line;
    };
}

const int kGraphicTypes[] = {3, 4, 6, 11, 12, 14, 15, 16, 17};

// A design read and converted as readFile does, with the families given.
OdDgDatabasePtr convertWith(const fs::path& file, const std::function<void(Dgn7Converter&)>& families) {
    // Covers the design's own folder and has to stay alive while the file is opened, so it comes
    // first and lasts to the end of the function.
    cadkit::FileAccessScope scope({file.parent_path().string()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    Dgn7FileHandle handle;
    handle.openFile(OdString::fromUtf8(file.string()));
    Dgn7Converter converter(handle.records);
    // Runs after the converter is built, so a test can replace or remove a family, and before
    // prepare() and convert(), which go by the result.
    families(converter);
    converter.prepare(db.get());
    converter.convert(db.get());
    return db;
}

// The way through the public readFile(), with the families the module brings itself. convertWith()
// above is for tests that need their own.
OdDgDatabasePtr readDesign(const fs::path& file) {
    cadkit::FileAccessScope scope({file.parent_path().string()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->readFile(OdString::fromUtf8(file.string()));
    return db;
}

// The design's elements are looked for in the active model. The cast gives null when that id opens
// to something else, which some callers assert against.
OdDgModelPtr defaultModel(OdDgDatabase* db) {
    return OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get());
}

// Control elements and the like are passed over by queryPtr. The order is that of the model's
// iterator, which the tests match against file order.
std::vector<OdDgGraphicsElementPtr> graphics(OdDgModel* model) {
    std::vector<OdDgGraphicsElementPtr> out;
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
        if (auto e = OdDgGraphicsElement::queryPtr(it->currentId().openElement(OdDg::kForRead).get())) out.push_back(e);
    return out;
}

// Metres in one unit. A definition with 1000 over 1 is a thousand units to the metre, so it gives
// 0.001.
double metres(const dgn::UnitDefinition& u) { return u.denominator / u.numerator; }

// Gives each test a directory of its own and an empty list of warnings, and holds the helpers that
// write designs, from bytes or through ogr2ogr.
class V7Convert : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::system("command -v ogrinfo >/dev/null && command -v ogr2ogr >/dev/null"), 0)
            << "gdal-bin is needed (scripts/debian-packages.txt)";
        // The seeds come in a package apart from the tools, so finding ogr2ogr does not mean they
        // are there.
        ASSERT_TRUE(fs::exists("/usr/share/gdal/seed_2d.dgn")) << "gdal-data is needed";
        // The process id and the test's name together keep tests that run side by side out of each
        // other's files.
        dir_ = fs::temp_directory_path() / ("dgn_v7_convert_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        gEnv->host().clearWarnings();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const Bytes& bytes) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its path is handed out.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return dir_ / name;
    }
    // Features with levels 0 to 63 and colours 0 to 255 (the edges among them), written by ogr2ogr.
    fs::path ogrDesign(const std::string& name, const std::string& options) {
        std::ofstream csv(dir_ / "features.csv");
        csv << "WKT,Level,ColorIndex\n";
        // Lines, polygons and points take turns, 16 of each, spread out so that no two features
        // have the same place.
        for (int i = 0; i < 48; ++i) {
            // Feature 0 has level 0 and feature 1 level 63, the two ends. The others vary: feature
            // 3 gets 21 and feature 10 gets 10. Colours wrap at 256, so feature 7 has 259 - 256 =
            // 3.
            const int level = i % 3 == 0 ? (i * 7) % 64 : (i == 1 ? 63 : i), colour = (i * 37) % 256;
            const int x = i * 100, y = i * 50;
            if (i % 3 == 0)
                csv << "\"LINESTRING (" << x << ' ' << y << ',' << x + 10 << ' ' << y + 20 << ")\",";
            else if (i % 3 == 1)
                csv << "\"POLYGON ((" << x << ' ' << y << ',' << x + 5 << ' ' << y << ',' << x + 5 << ' ' << y + 5
                    << ',' << x << ' ' << y << "))\",";
            else
                csv << "\"POINT (" << x << ' ' << y << ")\",";
            // Features 5 and 8 are forced to colours 255 and 0, so both ends of the range occur
            // whatever the formula gives.
            csv << level << ',' << (i == 5 ? 255 : i == 8 ? 0 : colour) << '\n';
        }
        // Rows still in the stream's buffer would be missing from the design, so the file is
        // closed before ogr2ogr starts.
        csv.close();
        const fs::path out = dir_ / name;
        // The options stay unquoted because they are several arguments in one string; the paths
        // are single ones.
        const std::string cmd =
            "ogr2ogr -f DGN " + options + " " + quoted(out) + " " + quoted(dir_ / "features.csv") + " 2>/dev/null";
        EXPECT_EQ(::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    fs::path dir_;
};

// ---- the file level against what ogr2ogr was told ----

TEST_F(V7Convert, Ogr2ogrDesignsGiveTheirUnitsAndOrigin) {
    // The values passed to ogr2ogr beside what the model must show for them. The last case uses
    // unit names the table does not know.
    struct Case {
        const char* options;
        bool threeD;
        const char* master;
        const char* sub;
        double masterMetres;  // from the unit table: unknown names are metres
        int subPerMaster, uorPerSub;
        double origin[3];
    } cases[] = {
        {"-dsco SEED=/usr/share/gdal/seed_2d.dgn -dsco MASTER_UNIT_NAME=ft -dsco SUB_UNIT_NAME=in "
         "-dsco SUB_UNITS_PER_MASTER_UNIT=12 -dsco UOR_PER_SUB_UNIT=1000 -dsco ORIGIN=100,200,0",
         false,
         "ft",
         "in",
         0.3048,
         12,
         1000,
         {100, 200, 0}},
        {"-dsco SEED=/usr/share/gdal/seed_2d.dgn -dsco MASTER_UNIT_NAME=KM -dsco SUB_UNIT_NAME=m "
         "-dsco SUB_UNITS_PER_MASTER_UNIT=1000 -dsco UOR_PER_SUB_UNIT=10 -dsco ORIGIN=-5000,250.5,0",
         false,
         "km",
         "m",
         1000,
         1000,
         10,
         {-5000, 250.5, 0}},
        {"-dsco 3D=YES -dsco SEED=/usr/share/gdal/seed_3d.dgn -dsco MASTER_UNIT_NAME=mm -dsco SUB_UNIT_NAME=um "
         "-dsco SUB_UNITS_PER_MASTER_UNIT=1000 -dsco UOR_PER_SUB_UNIT=1 -dsco ORIGIN=-100,-200,-5",
         true,
         "mm",
         "um",
         0.001,
         1000,
         1,
         {-100, -200, -5}},
        {"-dsco 3D=YES -dsco SEED=/usr/share/gdal/seed_3d.dgn -dsco MASTER_UNIT_NAME=zz -dsco SUB_UNIT_NAME=yy "
         "-dsco SUB_UNITS_PER_MASTER_UNIT=7 -dsco UOR_PER_SUB_UNIT=300 -dsco ORIGIN=1,2,3",
         true,
         "zz",
         "yy",
         1,
         7,
         300,
         {1, 2, 3}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Numbered names keep the four designs apart within the directory.
        const fs::path file = ogrDesign("units" + std::to_string(n++) + ".dgn", c.options);
        OdDgDatabasePtr db = readDesign(file);
        EXPECT_EQ(db->getFileVersion(), 7u);
        OdDgModelPtr model = defaultModel(db.get());
        ASSERT_TRUE(model);
        EXPECT_EQ(model->getName(), OdString(u"Default"));
        EXPECT_EQ(model->isThreeDimensional(), c.threeD);
        // The conversion works in units of resolution and must leave the model in master units,
        // which the origin check below depends on.
        EXPECT_EQ(model->getWorkingUnitLevel(), dgn::kMasterUnits);
        // The second case asks for KM and expects km, so the name of the unit is checked as the
        // model gives it, not as it was typed.
        EXPECT_EQ(model->getMasterUnit().name.toUtf8(), c.master);
        EXPECT_EQ(model->getSubUnit().name.toUtf8(), c.sub);
        EXPECT_NEAR(metres(model->getMasterUnit()), c.masterMetres, 1e-12 * c.masterMetres);
        // The sub unit follows from the master unit and the ratio: a foot of 0.3048 m over 12 is
        // 0.0254 m. For the unknown names it is 1/7 m.
        EXPECT_NEAR(metres(model->getSubUnit()), c.masterMetres / c.subPerMaster, 1e-12 * c.masterMetres);
        // The storage unit is as large as the master unit here, so the first case gives 12 * 1000
        // = 12000.
        EXPECT_DOUBLE_EQ(model->getUorsPerStorageUnit(), double(c.subPerMaster) * c.uorPerSub);
        const OdGePoint3d o = model->getOriginPoint();
        EXPECT_NEAR(o.x, c.origin[0], 1e-9);
        EXPECT_NEAR(o.y, c.origin[1], 1e-9);
        // A flat design has no z, whatever it was told, so its origin must have 0 there.
        EXPECT_NEAR(o.z, c.threeD ? c.origin[2] : 0, 1e-9);
    }
}

TEST_F(V7Convert, SeedsGiveModelDefaultWithTheLevelsNamedAndNumbered) {
    for (const char* seed : {"/usr/share/gdal/seed_2d.dgn", "/usr/share/gdal/seed_3d.dgn"}) {
        SCOPED_TRACE(seed);
        OdDgDatabasePtr db = readDesign(seed);
        OdDgModelPtr model = defaultModel(db.get());
        EXPECT_EQ(model->getName(), OdString(u"Default"));
        EXPECT_EQ(model->isThreeDimensional(), std::string(seed).find("3d") != std::string::npos);
        OdDgLevelTablePtr levels = db->getLevelTable();
        // The numbers 1 to 63, checked one by one below, and 64, checked after the loop.
        EXPECT_EQ(levels->recordIds().size(), 64u);
        for (OdUInt32 n = 1; n <= 63; ++n) {
            OdDgLevelTableRecordPtr level =
                OdDgLevelTableRecord::cast(levels->getAt(n).openElement(OdDg::kForRead).get());
            ASSERT_TRUE(level) << n;
            EXPECT_EQ(level->getName(), OdString().format(u"Level %u", n));
            EXPECT_EQ(level->getLevelCode(), OdInt32(n));
        }
        EXPECT_TRUE(levels->getAt(64).isNotNull());  // the seed's default level, where V7 level 0 goes
    }
    // The 3D seed lacks its end-of-design word: repaired, said once.
    EXPECT_TRUE(readDesign("/usr/share/gdal/seed_3d.dgn")->recordsRepaired() > 0);
}

// ---- per element against ogrinfo ----

TEST_F(V7Convert, LevelAndColourOfEveryElementAgreeWithOgrinfo) {
    for (bool threeD : {false, true}) {
        SCOPED_TRACE(threeD ? "3D" : "2D");
        const fs::path file =
            ogrDesign(threeD ? "flat3.dgn" : "flat2.dgn", threeD ? "-dsco 3D=YES -dsco SEED=/usr/share/gdal/seed_3d.dgn"
                                                                 : "-dsco SEED=/usr/share/gdal/seed_2d.dgn");
        // Capturing by reference is fine here: the conversion is finished when convertWith()
        // returns.
        OdDgDatabasePtr db = convertWith(file, [&](Dgn7Converter& c) {
            for (int type : kGraphicTypes) c.setFamily(type, lineFamily(threeD));
        });
        const std::vector<Feature> theirs = gdalFeatures(file);
        // Guards against a listing that came out short or empty, which would otherwise agree with
        // an equally empty conversion.
        ASSERT_GE(theirs.size(), 48u);
        OdDgModelPtr model = defaultModel(db.get());
        const auto ours = graphics(model.get());
        ASSERT_EQ(ours.size(), theirs.size());
        OdDgLevelTablePtr levels = db->getLevelTable();
        for (std::size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(i);
            // The same rule as in the conversion: V7 level 0 has no entry under its number and
            // goes to 64, all others keep theirs.
            const OdUInt32 entry = theirs[i].level == 0 ? 64u : OdUInt32(theirs[i].level);
            EXPECT_EQ(ours[i]->getLevelEntryId(), entry);
            EXPECT_TRUE(levels->getAt(entry).isNotNull());
            // The colour index has to come through unchanged, including 0 and 255; there is no
            // shift as there is for level 0.
            EXPECT_EQ(ours[i]->getColorIndex(), OdUInt32(theirs[i].colour));
        }
    }
}

// GDAL's pen colour of an element is the design's colour table at the element's index: ours must
// hold the same colour there, and the table's first entry as its background (255).
TEST_F(V7Convert, PaletteAgreesWithTheColoursGdalDrawsWith) {
    // Builds a design whose colour table has a different colour in every entry, so a palette
    // shifted by even one entry shows up.
    Bytes f = settingsElement({});
    Display table;
    table.type = 5, table.level = 1;
    putWord(table.body, 0);  // the screen flag of the table that counts
    for (int i = 0; i < 256; ++i) {
        // Red rises, green falls and blue goes up in steps of 7, wrapping at 256. Entry 200 is
        // (200, 55, 120), as 1400 mod 256 is 120.
        table.body.push_back(std::uint8_t(i));
        table.body.push_back(std::uint8_t(255 - i));
        table.body.push_back(std::uint8_t(i * 7));
    }
    putWord(table.body, 0);
    putBytes(f, displayElement(table));
    // Both ends and some values between. Index 255 is left out here and checked by itself at the
    // end, as the background.
    const int colours[] = {0, 1, 2, 127, 200, 253, 254};
    for (int c : colours) {
        Display l;
        l.type = 3, l.level = 2, l.colour = c;
        l.body = line2d(0, 0, 100, 100);
        putBytes(f, displayElement(l));
    }
    putBytes(f, endOfDesign());
    const fs::path file = write("colours.dgn", f);
    const std::vector<Feature> theirs = gdalFeatures(file);
    ASSERT_EQ(theirs.size(), std::size(colours));
    OdDgDatabasePtr db = readDesign(file);
    OdDgColorTablePtr palette = db->getColorTable();
    ASSERT_TRUE(palette);
    for (const Feature& e : theirs) {
        SCOPED_TRACE(e.colour);
        const OdUInt32 v = palette->getPalette()[std::size_t(e.colour)];
        // The palette keeps red in the lowest byte and GDAL's text has it in the highest, so the
        // outer bytes change places: 0x0000FF here equals ff0000 there.
        EXPECT_EQ(long((v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF)), e.rgb);
    }
    EXPECT_EQ(palette->getPalette()[255], 0x00FF00u);  // V7 entry 0: (0, 255, 0)
}

// ---- what a conversion leaves out ----

TEST_F(V7Convert, ARecordThatThrowsIsDroppedWithOneWarningAndTheRestConverts) {
    Bytes f = settingsElement({});  // 10 sub units of 100 units of resolution: 1000 a master unit
    for (int i = 0; i < 4; ++i) {
        Display l;
        l.type = 3, l.level = 1 + i;
        l.high[0] = 1000 * (i + 1), l.high[1] = 500;
        l.body = line2d(0, 0, 1000 * (i + 1), 500);
        putBytes(f, displayElement(l));
    }
    Display e;
    e.type = 15, e.level = 3;
    e.body = ellipse2d(10, 10, 0, 0);
    putBytes(f, displayElement(e));
    putBytes(f, endOfDesign());
    const fs::path file = write("throws.dgn", f);
    // Counts the calls for type 3 and thereby picks the one that fails. The lambda may refer to it
    // because the conversion ends before this function does.
    int calls = 0;
    OdDgDatabasePtr db = convertWith(file, [&](Dgn7Converter& c) {
        // An empty function takes away the family for ellipses, so the record meets the path for
        // types without one.
        c.setFamily(15, {});  // a kind without a family: counted, left out
        c.setFamily(3, [&](Dgn7Converter& ctx, OdDgDatabase* d, I_dgRecHeader& r, OdDgElement* o, bool& placed) {
            if (++calls == 2) throw OdError(eInvalidInput, OdString(u"a broken family"));
            return lineFamily(false)(ctx, d, r, o, placed);
        });
    });
    // All four lines were offered, so the throw ended one record and not the loop.
    EXPECT_EQ(calls, 4);
    const auto lines = graphics(defaultModel(db.get()).get());
    ASSERT_EQ(lines.size(), 3u);
    // In master units after the final rescale; the second line is the one that went.
    const double ends[] = {1, 3, 4};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        OdDgLine2dPtr line = OdDgLine2d::cast(lines[i].get());
        EXPECT_NEAR(line->getEndPoint().x, ends[i], 1e-12);
        EXPECT_NEAR(line->getEndPoint().y, 0.5, 1e-12);
    }
    // The ellipse does not count: a type without a family is reported as not converted, but it is
    // not a dropped record.
    EXPECT_EQ(db->recordsDropped(), 1u);
    const auto warnings = gEnv->host().warningTexts();
    // Counted rather than just found, because each warning has to appear exactly once.
    int dropped = 0, skipped = 0;
    for (const std::string& w : warnings) {
        if (w.find("could not be converted") != std::string::npos) {
            ++dropped;
            EXPECT_NE(w.find("(type 3)"), std::string::npos) << w;
            EXPECT_NE(w.find("a broken family"), std::string::npos) << w;
            EXPECT_NE(w.find("at byte 1588"), std::string::npos) << w;  // 1536 + the first line's 52
        }
        if (w.find("not converted yet") != std::string::npos) {
            ++skipped;
            EXPECT_NE(w.find("1 elements"), std::string::npos) << w;
            EXPECT_NE(w.find("1 of type 15"), std::string::npos) << w;
        }
    }
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(skipped, 1);
}

// Settings no model can take end in error 5 with a message; the others give finite models.
TEST_F(V7Convert, HostileSettingsGiveFiniteModelsOrError5) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Each case either names an error code with a word from its message, or code 0 with the scale
    // the model must have.
    struct Case {
        int subPerMaster, uorPerSub;
        double origin;
        int code;
        const char* named;     // in the message of the error
        double uorsPerMaster;  // when it converts
    } cases[] = {
        {0, 0, 0, 0, "", 10000},
        {0, 7, 0, 0, "", 70},
        {-5, 100, 0, 5, "sub units", 0},
        {10, -1, 0, 5, "units of resolution", 0},
        {10, 100, nan, 5, "global origin", 0},
        {10, 100, inf, 5, "global origin", 0},
        {10, 100, 1e300, 0, "", 1000},
        {2147483647, 2147483647, -1e300, 0, "", 2147483647.0 * 2147483647.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.subPerMaster) + " " + std::to_string(c.uorPerSub) + " " +
                     std::to_string(c.origin));
        Settings s;
        s.subPerMaster = c.subPerMaster, s.uorPerSub = c.uorPerSub;
        // An empty unit name, which the model has to replace: the check further down expects "mu".
        s.masterName[0] = 0;
        Bytes f = settingsElement(s);
        putBytes(f, endOfDesign());
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        // The stream is made over the bytes of f, which stays in scope for the whole case.
        auto stream = OdFlatMemStream::createNew(f.data(), f.size());
        Dgn7FileHandle handle;
        handle.openStream(stream.get());
        // Set on the settings after they are read, so that NaN, infinities and huge values reach
        // the converter directly. Using the opposite sign for y tries both directions in each
        // case.
        static_cast<I_dgSettings*>(handle.records->getDesignSettings()->getTypeInterface())
            ->setGlobalOrigin(OdGePoint3d(c.origin, -c.origin, 0));
        Dgn7Converter converter(handle.records);
        std::string message;
        const int code = dgn::testing::errorCode([&] {
            // The inner catch keeps the text and throws again, so that errorCode still sees the
            // exception and can report its code.
            try {
                converter.prepare(db.get());
                converter.convert(db.get());
            } catch (const OdError& e) {
                message = e.description().toUtf8();
                throw;
            }
        });
        EXPECT_EQ(code, c.code) << message;
        if (c.code) {
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
            // A refused design leaves no finished model to look at, so the checks below are for
            // code 0 alone.
            continue;
        }
        OdDgModelPtr model = defaultModel(db.get());
        // Zeros are replaced, not refused. No sub units count as 10, so 0 and 7 give 70; with both
        // zero the result is 10 * 1000 = 10000.
        EXPECT_DOUBLE_EQ(model->getUorsPerStorageUnit(), c.uorsPerMaster);
        EXPECT_EQ(model->getMasterUnit().name, OdString(u"mu"));
        for (const dgn::UnitDefinition& u : {model->getMasterUnit(), model->getSubUnit(), model->getStorageUnit()})
            EXPECT_TRUE(std::isfinite(metres(u)) && metres(u) > 0);
        const OdGePoint3d o = model->getOriginPoint();
        EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z));
        // The tolerance grows with the value, since 1e300 over 1000 is 1e297 and a fixed one would
        // mean nothing. For an origin of 0 it is 0, and the result must be exact.
        EXPECT_NEAR(o.x, c.origin / c.uorsPerMaster, std::abs(c.origin / c.uorsPerMaster) * 1e-12);
    }
}

// The read loop's damaged designs convert what they hold, with its warnings and a repaired load.
TEST_F(V7Convert, DamagedDesignsConvertWhatTheyHold) {
    Display l;
    l.type = 3, l.level = 4;
    l.body = line2d(0, 0, 100, 100);
    const Bytes line = displayElement(l);
    // Settings and one line, with no end-of-design word. Three of the damaged designs start from
    // these bytes.
    Bytes sound = settingsElement({});
    putBytes(sound, line);
    Bytes cut = sound;
    // Takes the last five bytes away from the line, so its length points past the end of the file.
    cut.resize(cut.size() - 5);
    Bytes oversized = sound;
    // The settings take 1536 bytes, so these are bytes 2 and 3 of the line: its length, low byte
    // first, becomes 0x7FFF, or 32767 words.
    oversized[1536 + 2] = 0xFF, oversized[1536 + 3] = 0x7F;  // words to follow far past the end
    Bytes noEnd = sound;
    Bytes deep = settingsElement({});
    Display c;
    c.type = 2, c.level = 1;
    c.body = cellBody2d("DEEPER", 0, 0);
    Display component = l;
    component.complex = true;
    Bytes nested = displayElement(component);
    // Wraps the component in 70 cells from the inside out. Each one is marked as part of a complex
    // element except the last, which is the outermost and stands in the design itself.
    for (int i = 0; i < 70; ++i) {
        Display inner = c;
        inner.complex = i < 69;
        nested = cell(inner, {nested});
    }
    putBytes(deep, nested);
    // A plain line after the nest, followed by a proper end, so that the depth is the one thing
    // wrong with this design.
    putBytes(deep, line);
    putBytes(deep, endOfDesign());
    struct Case {
        const char* name;
        const Bytes* bytes;
        const char* warning;
    } cases[] = {
        {"cut.dgn", &cut, "runs past the end of the file"},
        {"oversized.dgn", &oversized, "runs past the end of the file"},
        {"no_end.dgn", &noEnd, "no end-of-design word"},
        {"deep.dgn", &deep, "nests complex elements too deep"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        gEnv->host().clearWarnings();
        const fs::path file = write(k.name, *k.bytes);
        OdDgDatabasePtr db;
        // Damage must end in warnings and not in an exception, and db has to be set before the
        // checks use it.
        ASSERT_NO_THROW(db = readDesign(file));
        EXPECT_GT(db->recordsRepaired(), 0u);
        EXPECT_EQ(defaultModel(db.get())->getName(), OdString(u"Default"));
        // The level table must be complete even when the elements were cut short.
        EXPECT_EQ(db->getLevelTable()->recordIds().size(), 64u);
        bool said = false;
        for (const std::string& w : gEnv->host().warningTexts()) said |= w.find(k.warning) != std::string::npos;
        EXPECT_TRUE(said);
    }
}

// ---- levels from the design's named levels and level symbology ----

Bytes namedLevels(const std::vector<std::tuple<int, std::string, std::string>>& entries) {
    // Builds one level name element from number, name and description. Order and duplicates are
    // kept as given, which the test below makes use of.
    Display d;
    d.type = 66, d.level = 6;
    putWord(d.body, 0);
    putWord(d.body, 0);  // level entries
    // The count comes before the entries and has to match them, so it is taken from the list
    // itself.
    putWord(d.body, std::uint16_t(entries.size()));
    for (const auto& [number, name, description] : entries) {
        // Entries have a fixed size of 104 bytes: the number first, the name from byte 2, the
        // description from byte 36. The zero fill ends both texts, so a name can have up to 33
        // bytes.
        Bytes e(104, 0);
        e[0] = std::uint8_t(number);
        std::copy(name.begin(), name.end(), e.begin() + 2);
        std::copy(description.begin(), description.end(), e.begin() + 36);
        putBytes(d.body, e);
    }
    return displayElement(d);
}

TEST_F(V7Convert, NamedLevelsAndLevelSymbologyMakeTheLevels) {
    Bytes f = settingsElement({});
    Bytes symbology(20, 0);
    putRangeLong(symbology, std::int32_t(1u << 18));  // colour override on, bit 16 clear
    // One word for each of the 64 levels, in order. Level 2 alone is given a value, which the
    // checks at the end take apart.
    for (int level = 1; level <= 64; ++level) putWord(symbology, level == 2 ? 0x0A1B : 0);
    putBytes(f, element(0x0A00, symbology));
    // Two different levels share the name ROADS, and the second becomes ROADS-0. Level 5 also
    // appears twice within this element.
    putBytes(f, namedLevels({{3, "ROADS", "the roads"}, {7, "ROADS", ""}, {5, "Water", "blue"}, {5, "Lost", ""}}));
    // Names level 5 again, and this later element wins over the one before: Lakes, not Water.
    // Within one element the first entry counts, so level 9 is Rivers and not Brooks.
    putBytes(f, namedLevels({{9, "Rivers", ""}, {5, "Lakes", "still water"}, {9, "Brooks", ""}}));
    putBytes(f, endOfDesign());
    OdDgDatabasePtr db = readDesign(write("levels.dgn", f));
    OdDgLevelTablePtr table = db->getLevelTable();
    // Gives null for a level that does not exist, which the loop asserts against before it reads
    // the name.
    const auto level = [&](OdUInt32 n) {
        return OdDgLevelTableRecord::cast(table->getAt(n).openElement(OdDg::kForRead).get());
    };
    struct Expected {
        OdUInt32 number;
        const char16_t* name;
        const char16_t* description;
    } expected[] = {
        {3, u"ROADS", u"the roads"}, {7, u"ROADS-0", u""}, {5, u"Lakes", u"still water"},
        {9, u"Rivers", u""},         {1, u"Level 1", u""},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.number);
        OdDgLevelTableRecordPtr l = level(e.number);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->getName(), OdString(e.name));
        EXPECT_EQ(l->getDescription(), OdString(e.description));
    }
    // 0x0A1B: colour 10, weight 3, style 3.
    EXPECT_EQ(level(2)->getOverrideColorIndex(), 10u);
    EXPECT_EQ(level(2)->getOverrideLineWeight(), 3u);
    EXPECT_EQ(level(2)->getOverrideLineStyleEntryId(), 3);
    EXPECT_TRUE(level(2)->getUseOverrideColorFlag());
    EXPECT_TRUE(level(2)->getUseOverrideLineStyleFlag());  // bit 16 clear
    // The weight of 3 is stored all the same. A value without its flag is kept but not used as an
    // override.
    EXPECT_FALSE(level(2)->getUseOverrideLineWeightFlag());
}

// ---- readFile's routing ----

TEST_F(V7Convert, ReadFileRoutesEachKindOfFile) {
    // 700 bytes of one letter: long enough not to be taken for a short file, so it has to be
    // refused for what it holds.
    const fs::path junk = write("junk.dgn", Bytes(700, 'x'));
    const fs::path empty = write("empty.dgn", Bytes());
    struct Case {
        fs::path file;
        // For the cases with code 0 the version is what counts; for the others it is not looked
        // at, and the word in the message is.
        int code;
        OdUInt32 version;
        const char* named;
    } cases[] = {
        {"/work/shared/testdata/dgn/test_dgnv8.dgn", 0, 8, ""},
        {"/work/shared/testdata/dgn/smalltest.dgn", 0, 7, ""},
        {junk, eInvalidInput, 0, "not a V7 design"},
        {empty, eInvalidInput, 0, "short file"},
        {dir_ / "missing.dgn", eFileNotFound, 0, "missing.dgn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        // GTEST_SKIP leaves the whole test and not just this case. The cases that need shared data
        // stand first.
        if (c.code == 0 && !fs::exists(c.file)) GTEST_SKIP() << "the shared test data is needed";
        std::string message;
        OdDgDatabasePtr db;
        const int code = dgn::testing::errorCode([&] {
            try {
                db = readDesign(c.file);
            } catch (const OdError& e) {
                // Kept here because errorCode returns just the number, and the text is needed for
                // the check on what the user is told.
                message = e.description().toUtf8();
                throw;
            }
        });
        EXPECT_EQ(code, c.code) << message;
        if (code) {
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
            EXPECT_EQ(message.find("DU_Raz7OD"), std::string::npos) << message;
        } else {
            // The version tells which reader took the file: 8 for one, 7 for the other.
            EXPECT_EQ(db->getFileVersion(), c.version);
        }
    }
}

// The module's protocol: each of the twelve classes answers it while the module is loaded.
TEST_F(V7Convert, TheTwelveClassesTakeComponentsThroughTheModule) {
    for (const char* name : dgn7::complexityClassNames()) {
        SCOPED_TRACE(name);
        OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString::fromUtf8(name));
        auto* cls = dynamic_cast<OdRxClass*>(entry.get());
        // Asserted before use, because a name missing from the dictionary gives a null pointer
        // here.
        ASSERT_TRUE(cls);
        EXPECT_TRUE(cls->getX(Complexity_extension::desc()));
    }
    EXPECT_EQ(cadkit::classDictionary()->getAt(OdString(u"Complexity_extension")).get(), Complexity_extension::desc());
    // Unloaded, the module takes its protocol with it; loaded again, it is back.
    const OdString v7(dgn::kV7ModuleName);
    // With a count of 1, the single unload below really removes the module. At a higher count it
    // would stay loaded and the checks after it would mean nothing.
    ASSERT_EQ(cadkit::dynamicLinker().loadCount(v7), 1);
    cadkit::dynamicLinker().unloadModule(v7);
    // The class description and its dictionary entry both have to go, or a lookup could reach into
    // a module that is no longer there.
    EXPECT_EQ(Complexity_extension::desc(), nullptr);
    EXPECT_TRUE(cadkit::classDictionary()->getAt(OdString(u"Complexity_extension")).isNull());
    // Made while the module is away. The same object is asked again after the reload, which shows
    // that the protocol is found through the class and not fixed when an object is created.
    OdDgModelPtr model = OdDgModel::createObject();
    EXPECT_FALSE(complexityOf(model.get()));
    // Also puts the module back for the tests that run after this one in the same process.
    ASSERT_TRUE(cadkit::dynamicLinker().loadModule(v7, false));
    EXPECT_TRUE(complexityOf(model.get()));
}

// Element data converted into an owner: nothing for no bytes; the complete elements of data that
// ends without an end-of-design word.
TEST_F(V7Convert, ElementDataBecomesComponentsOfTheOwner) {
    dgn::testing::MemoryDesign design(true);
    OdDgn7IOModulePtr v7 = OdDgn7IOModule::cast(cadkit::dynamicLinker().getModule(OdString(dgn::kV7ModuleName)).get());
    ASSERT_TRUE(v7);
    // Adds up both lists of the model, so the test does not depend on which of them an element of
    // this type joins.
    const auto count = [&] {
        return design.model->modelImpl()->graphicElementCount() + design.model->modelImpl()->controlElementCount();
    };
    const OdUInt32 before = count();
    // Empty data is a valid input that does nothing, not an error.
    EXPECT_NO_THROW(v7->convertElementData(design.model.get(), OdBinaryData()));
    EXPECT_EQ(count(), before);
    Display store;
    store.type = 38;
    store.body = Bytes(4, 0);
    for (std::int32_t v : {4, 0, 0, 1}) putNativeLong(store.body, v);
    putBytes(store.body, Bytes{1, 2, 3, 4});
    // The same element twice with no end-of-design word behind it, which data taken from inside a
    // design may lack.
    Bytes two = displayElement(store);
    putBytes(two, displayElement(store));
    OdBinaryData data;
    for (std::uint8_t b : two) data.push_back(b);
    EXPECT_NO_THROW(v7->convertElementData(design.model.get(), data));
    // Both copies have to arrive. A reader that waited for the end word before accepting the last
    // element would add just one.
    EXPECT_EQ(count(), before + 2);
}

}  // namespace
