// Our records against GDAL's reading of the same V7 files (`ogrinfo -al`): for every element it
// reports, the type, level, colour, weight, style, graphic group, MSLink, user linkages and fill
// colour must equal ours. Files: GDAL's seed designs, designs ogr2ogr writes at test time in 2D
// and 3D, and hand-built designs for the element kinds ogr2ogr does not write.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "v7/read_loop.h"
#include "v7/testing/v7_builder.h"
#include "testing/run_tool.h"

using namespace dgn7::testing;
namespace fs = std::filesystem;

namespace {

// One graphic element as either side reports it; gdalElements and flatten both fill this form so
// that compareWithGdal can match them field by field. The defaults take part in the match: a value
// GDAL does not print keeps its default, so an element without fill or database key is -1 on both
// sides.
struct Element {
    // Set only from GDAL's output; it labels failures and is not compared.
    long fid = -1;
    int type = 0, level = 0, graphicGroup = 0, colour = 0, weight = 0, style = 0;
    long msLink = -1;                        // -1: none
    std::vector<std::pair<int, int>> links;  // (user id or 0 for a database linkage, bytes), sorted
    int fill = -1;
};

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }

// Single quotes keep a path with spaces as one shell argument; the path must not contain a single
// quote itself.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The features of `ogrinfo -al -q`, in file order.
std::vector<Element> gdalElements(const fs::path& file) {
    std::vector<Element> out;
    std::istringstream lines(run("ogrinfo -ro -al -q " + quoted(file) + " 2>/dev/null"));
    // Matches a field line such as "  Level (Integer) = 5", giving "Level" and "5". The type in
    // parentheses may hold one nested pair, as in "(String(JSON))".
    const std::regex field(R"(^  (\w+) \((?:[^()]|\([^)]*\))*\) = (.*)$)");
    // The "re" delimiter is required because the pattern contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    const std::regex key(R"re("(\d+)": \[)re");
    const std::regex entry(R"re(\{ "size": (\d+), "raw": \[ ([^\]]*) \])re");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.rfind("OGRFeature(", 0) == 0) {
            out.emplace_back();
            // The feature number follows the first "):", so "OGRFeature(elements):12" gives 12.
            out.back().fid = std::stol(line.substr(line.find("):") + 2));
            continue;
        }
        // Drops whatever precedes the first feature, and lines that are not fields, such as
        // geometry.
        if (out.empty() || !std::regex_match(line, m, field)) continue;
        Element& e = out.back();
        const std::string name = m[1], value = m[2];
        if (name == "Type")
            e.type = std::stoi(value);
        else if (name == "Level")
            e.level = std::stoi(value);
        else if (name == "GraphicGroup")
            e.graphicGroup = std::stoi(value);
        else if (name == "ColorIndex")
            e.colour = std::stoi(value);
        else if (name == "Weight")
            e.weight = std::stoi(value);
        else if (name == "Style")
            e.style = std::stoi(value);
        else if (name == "MSLink")
            e.msLink = std::stol(value);
        else if (name == "ULink") {
            // The JSON is scanned flat, not parsed: the position of each user id is kept so that
            // linkage entries can be assigned to it afterwards.
            std::vector<std::pair<long, int>> keys;
            for (auto it = std::sregex_iterator(value.begin(), value.end(), key); it != std::sregex_iterator(); ++it)
                keys.emplace_back(it->position(), std::stoi((*it)[1]));
            for (auto it = std::sregex_iterator(value.begin(), value.end(), entry); it != std::sregex_iterator();
                 ++it) {
                int id = 0;
                // Keys are in ascending position, so the last match is the nearest id before the
                // entry. With keys at 2 and 80, an entry at 95 belongs to the one at 80.
                for (auto& k : keys)
                    if (k.first < it->position()) id = k.second;
                e.links.emplace_back(id, std::stoi((*it)[1]));
                if (id == 65) {  // the fill colour is the low byte of the linkage's word 4
                    std::string raw = (*it)[2];
                    std::vector<int> words;
                    const std::regex hex(R"re("0x([0-9a-f]+)")re");
                    for (auto w = std::sregex_iterator(raw.begin(), raw.end(), hex); w != std::sregex_iterator(); ++w)
                        words.push_back(std::stoi((*w)[1], nullptr, 16));
                    // Word 0x0109 would give fill 9. Linkages with fewer than five words give
                    // none, and once a fill is set later linkages do not replace it.
                    if (words.size() > 4 && e.fill < 0) e.fill = words[4] & 0xFF;
                }
            }
            // Order within an element is not compared, so both sides sort; repeated linkages still
            // count separately.
            std::sort(e.links.begin(), e.links.end());
        }
    }
    return out;
}

// Our records in the order GDAL reports them: graphic elements; complex chains and shapes as one
// element; cells and text nodes by their components.
void flatten(CIsffRecordsList& list, std::vector<Element>& out) {
    for (auto& record : list.records) {
        const int type = record->getType();
        // The header of a cell or text node yields no element of its own; its components take its
        // place in the sequence, at any nesting depth.
        if (type == 2 || type == 7) {
            flatten(*static_cast<CIsffRecordsList*>(record->getComponents()), out);
            continue;
        }
        // Types outside this list are dropped. 12 and 14 are in it and are not descended into, so
        // their components never appear separately.
        static const int kGraphic[] = {3, 4, 6, 11, 12, 14, 15, 16, 17};
        if (std::find(std::begin(kGraphic), std::end(kGraphic), type) == std::end(kGraphic)) continue;
        auto* disp = dynamic_cast<CDispHeader*>(record.get());
        if (!disp) continue;
        Element e;
        e.type = type;
        e.level = record->getLevel();
        e.graphicGroup = disp->graphicGroup;
        // Symbology packs style in bits 0-2, weight in bits 3-7 and colour from bit 8 up. For 785:
        // 785 >> 8 is colour 3, (785 >> 3) & 0x1F is weight 2, and 785 & 7 is style 1.
        e.colour = disp->symbology >> 8;
        e.weight = (disp->symbology >> 3) & 0x1F;
        e.style = disp->symbology & 7;
        e.fill = disp->getFillColor();
        for (const auto& link : disp->attributes) {
            if (auto* db = dynamic_cast<CDMRSAttrib*>(link.get())) {
                // The first database linkage supplies the key, later ones only add to links. The
                // low byte of keyHigh becomes bits 16-23: 0x0203 and 0x01 give 0x10203.
                if (e.msLink < 0) e.msLink = db->keyLow | ((db->keyHigh & 0xFF) << 16);
                e.links.emplace_back(0, 8);
            } else {
                // wordCount leaves out the linkage's first word, hence the + 1; a count of 7 means
                // 16 bytes.
                e.links.emplace_back(link->userId, (link->wordCount + 1) * 2);
            }
        }
        std::sort(e.links.begin(), e.links.end());
        out.push_back(e);
    }
}

// Elements are paired purely by position, so flatten must produce GDAL's order. A failed ASSERT
// returns from this helper only, and the calling test carries on.
void compareWithGdal(const fs::path& file, std::size_t expectedAtLeast) {
    SCOPED_TRACE(file.string());
    cadkit::FileAccessScope scope({file.parent_path().string()});
    CIsffRecordsList list;
    ASSERT_NO_THROW(readDesignFile(OdString::fromUtf8(file.string()), list));
    std::vector<Element> ours;
    flatten(list, ours);
    std::vector<Element> theirs = gdalElements(file);
    // Must be fatal: the loop below indexes theirs by the size of ours.
    ASSERT_EQ(ours.size(), theirs.size());
    // Keeps two short or empty lists from passing merely because they agree.
    EXPECT_GE(theirs.size(), expectedAtLeast);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Element& a = ours[i];
        const Element& b = theirs[i];
        SCOPED_TRACE("feature " + std::to_string(b.fid));
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.level, b.level);
        EXPECT_EQ(a.colour, b.colour);
        EXPECT_EQ(a.weight, b.weight);
        EXPECT_EQ(a.style, b.style);
        EXPECT_EQ(a.graphicGroup, b.graphicGroup);
        EXPECT_EQ(a.msLink, b.msLink);
        EXPECT_EQ(a.links, b.links);
        EXPECT_EQ(a.fill, b.fill);
    }
}

// Gives each test its own scratch directory, removed afterwards.
class V7AgainstGdal : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell returns 0 only if both tools are found; a missing one fails the test instead
        // of skipping it.
        ASSERT_EQ(::system("command -v ogrinfo >/dev/null && command -v ogr2ogr >/dev/null"), 0)
            << "gdal-bin is needed (scripts/debian-packages.txt)";
        // Process id plus test name keeps tests running in parallel out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("dgn_v7_gdal_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // Runs even when the assertion in SetUp fails; dir_ is then still empty and there is nothing
    // to remove.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const Bytes& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return dir_ / name;
    }
    fs::path dir_;
};

TEST_F(V7AgainstGdal, SeedDesigns) {
    for (const char* seed : {"/usr/share/gdal/seed_2d.dgn", "/usr/share/gdal/seed_3d.dgn"}) {
        ASSERT_TRUE(fs::exists(seed)) << "gdal-data is needed";
        // A floor of 0, since a seed need not contain any graphic elements.
        compareWithGdal(seed, 0);
        // The scope and list inside compareWithGdal ended with that call, so the file is read
        // again under a new scope.
        cadkit::FileAccessScope scope({"/usr/share/gdal"});
        CIsffRecordsList list;
        readDesignFile(OdString::fromUtf8(seed), list);
        EXPECT_NE(list.getDesignSettings(), nullptr);
    }
}

TEST_F(V7AgainstGdal, DesignsWrittenByOgr2ogr) {
    std::ofstream csv(dir_ / "shapes.csv");
    csv << "WKT,id\n";
    // Three rows per pass, 120 in all, which is the floor passed to compareWithGdal below. The
    // multi-part line and the polygon with a hole come on top.
    for (int i = 0; i < 40; ++i) {
        int x = i * 7, y = i * 3;
        csv << "\"LINESTRING Z (" << x << ' ' << y << " 1," << x + 10 << ' ' << y + 4 << " 2," << x + 3 << ' ' << y + 9
            << " 3)\"," << i << '\n';
        csv << "\"POLYGON Z ((" << x << ' ' << y << " 0," << x + 5 << ' ' << y << " 0," << x + 5 << ' ' << y + 5
            << " 4," << x << ' ' << y << " 0))\"," << i << '\n';
        csv << "\"POINT Z (" << x << ' ' << y << " 5)\"," << i << '\n';
    }
    csv << "\"MULTILINESTRING ((0 0,1 1),(2 2,3 3))\",99\n";
    csv << "\"POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))\",100\n";
    // Flushes the rows before ogr2ogr, a separate process, reads the file.
    csv.close();
    struct Variant {
        const char* name;
        const char* options;
    } variants[] = {
        {"flat.dgn",
         "-dsco SEED=/usr/share/gdal/seed_2d.dgn -dsco MASTER_UNIT_NAME=mt -dsco UOR_PER_SUB_UNIT=100 -dsco "
         "ORIGIN=10,20,0"},
        {"solid.dgn",
         "-dsco 3D=YES -dsco SEED=/usr/share/gdal/seed_3d.dgn -dsco MASTER_UNIT_NAME=km -dsco UOR_PER_SUB_UNIT=1000 "
         "-dsco ORIGIN=-100,-200,-5"},
    };
    for (const Variant& v : variants) {
        fs::path out = dir_ / v.name;
        std::string cmd = std::string("ogr2ogr -f DGN ") + v.options + " " + quoted(out) + " " +
                          quoted(dir_ / "shapes.csv") + " 2>/dev/null";
        ::system(cmd.c_str());
        ASSERT_TRUE(fs::exists(out)) << cmd;
        compareWithGdal(out, 120);
        // The settings element carries the master unit name at file offset 1120.
        cadkit::FileAccessScope scope({dir_.string()});
        CIsffRecordsList list;
        readDesignFile(OdString::fromUtf8(out.string()), list);
        auto* settings = dynamic_cast<CIsffRawRecord*>(list.getDesignSettings());
        ASSERT_NE(settings, nullptr);
        // rawData starts four bytes into the element, and the settings element is first in the
        // file, so file offset 1120 is index 1116 here.
        std::string unit(reinterpret_cast<const char*>(settings->rawData.data()) + 1116, 2);
        EXPECT_EQ(unit, std::string(v.name) == "flat.dgn" ? "mt" : "km");
    }
}

TEST_F(V7AgainstGdal, HandBuiltDesigns) {
    Bytes f = settingsElement({});
    Display l;
    l.type = 3, l.level = 5, l.colour = 3, l.weight = 2, l.style = 1, l.graphicGroup = 7;
    l.body = line2d(0, 0, 1000, 1000);
    // The key is wider than 16 bits, so both halves of it are exercised.
    l.linkages = databaseLinkage(12, 0x10203);
    putBytes(f, displayElement(l));
    Display s;
    s.type = 6, s.level = 2, s.colour = 4, s.weight = 9;
    s.body = lineString2d({0, 0, 100, 0, 100, 100, 0, 0});
    s.linkages = fillLinkage(9);
    // Appended to the fill linkage, so this shape carries two linkages of different kinds.
    putBytes(s.linkages, databaseLinkage(3, 77));
    putBytes(f, displayElement(s));
    // flatten has no test for deletion: the counts agree only if readDesignFile leaves out the
    // same elements as GDAL.
    Display deleted = l;
    deleted.deleted = true;
    putBytes(f, displayElement(deleted));
    Display a;
    a.type = 16, a.level = 3, a.style = 2;
    a.body = arc2d(0, 90, 500, 500, 0, 0);
    putBytes(f, displayElement(a));
    Display e;
    e.type = 15, e.level = 3, e.colour = 200;
    e.body = ellipse2d(500, 300, 10, 10);
    e.linkages = fillLinkage(17);
    putBytes(f, displayElement(e));
    Display c1;
    c1.type = 4, c1.complex = true, c1.level = 8;
    c1.body = lineString2d({0, 0, 100, 0});
    // Copies type, level and the complex flag. It starts at (100, 0), where c1 ends, and returns
    // to (0, 0), closing the outline.
    Display c2 = c1;
    c2.body = lineString2d({100, 0, 0, 100, 0, 0});
    Display shape;
    shape.type = 14, shape.level = 8, shape.colour = 2, shape.graphicGroup = 300;
    shape.linkages = fillLinkage(5);
    putBytes(f, complexElement(shape, {displayElement(c1), displayElement(c2)}));
    Display chain = shape;
    // Same level, colour and group as the shape, but without linkages, so the expected fill is -1.
    chain.type = 12, chain.linkages.clear();
    putBytes(f, complexElement(chain, {displayElement(c1), displayElement(c2)}));
    Display ce;
    ce.type = 2, ce.level = 1;
    ce.body = cellBody2d("ABCDEF", 0, 0);
    Display cl;
    cl.type = 3, cl.complex = true, cl.level = 9, cl.colour = 1;
    cl.body = line2d(-10, -10, 10, 10);
    // The earlier arc again, now as a cell component on its own level.
    Display ca = a;
    ca.complex = true, ca.level = 10;
    putBytes(f, cell(ce, {displayElement(cl), displayElement(ca)}));
    Display tn;
    tn.type = 7, tn.level = 4;
    tn.body = textNode2d(2, 0, 0);
    Display t1;
    t1.type = 17, t1.complex = true, t1.level = 4, t1.colour = 6;
    t1.body = text2d("HELLO", 0, 0);
    Display t2 = t1;
    t2.body = text2d("WORLD", 0, 100);
    // Uses all 24 bits of the key: low word 0xCDEF, high byte 0xAB.
    t2.linkages = databaseLinkage(1, 0xABCDEF);
    putBytes(f, textNode(tn, {displayElement(t1), displayElement(t2)}));
    // The same text outside any node, so flatten meets it at the top level.
    Display t3 = t1;
    t3.complex = false, t3.level = 63;
    putBytes(f, displayElement(t3));
    putBytes(f, endOfDesign());
    // By flatten's rules this design gives 11 elements: line, shape, arc, ellipse, complex shape,
    // complex chain, two cell components, two node texts and the single text.
    compareWithGdal(write("hand.dgn", f), 10);
}

}  // namespace
