// Materials: the record's colour, finish and map rules; its XML read by xmllint and python's xml as
// outside readers, rewritten only when a value changed; palettes that round-trip line for line
// and load from version 0, LF-only and CR-only text; numbers under a German locale; hostile texts
// bounded.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "tables/table.h"
#include "testing/run_tool.h"
#include "testing/dgn_test_host.h"

namespace {

// Registered during static initialisation, before any test runs. GoogleTest owns and deletes the
// environment, so it is not freed here. The call returns the base type, and the cast back gives
// the tests access to host() and its collected warnings.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using Impl = OdDgMaterialTableRecordImpl;

using dgn::testing::runTool;

// Binary mode keeps CR LF byte for byte. The stream is a temporary that closes at the end of its
// statement, so the file is complete on disk before the path reaches an outside tool.
std::string tempFile(const std::string& name, const std::string& bytes) {
    const std::string path = testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Only the name is set. Every other value stays at the record's default (flags 0x110, specular
// 0.3, finish exponent 1), and several expectations below rest on those defaults.
OdDgMaterialTableRecordPtr newMaterial(const char* name) {
    OdDgMaterialTableRecordPtr r = OdDgMaterialTableRecord::createObject();
    r->material()->name = OdString::fromUtf8(name);
    return r;
}

// The map is switched on because a map that is off counts as absent for getMapSettings. The
// setters also leave `changed` true.
OdDgMaterialPatternPtr newMap(int type, const char* file) {
    OdDgMaterialPatternPtr m = OdDgMaterialPattern::createObject();
    m->setType(type);
    m->setFileName(OdString::fromUtf8(file));
    m->setOn(true);
    return m;
}

// A material that uses every part of the forms: both maps, layers of the kinds that write
// differently, user data with a nested group, odd flags.
OdDgMaterialTableRecordPtr fullMaterial() {
    // The name holds a two-byte UTF-8 character, so byte and character handling differ. The blank
    // after \xa9 also ends the hex escape, which would otherwise take in a following hex digit.
    OdDgMaterialTableRecordPtr r = newMaterial("Full \xc3\xa9 name");
    Impl& m = *r->material();
    // 0x5D1F is 23839 in decimal, which is how the Flags attribute is expected to print it.
    m.materialFlags = 0x5D1F;
    m.color[0] = 0.25, m.color[1] = 0.5, m.color[2] = 1;
    m.transmit = 0.125, m.refract = 1.5, m.thickness = 2.75;
    m.setMaterialVersion(7);
    OdDgMaterialPatternPtr pattern = newMap(1, "layer.pma");
    // Three different values, so that a component written or read in the wrong place shows up. The
    // default is 1 for all three.
    pattern->projectionOffset[0] = 1, pattern->projectionOffset[1] = 2, pattern->projectionOffset[2] = 3;
    pattern->projectionAngles[2] = 45, pattern->projectionScale[1] = 3;
    // 0x17 sets all four map flags: flip 0x1, lock size 0x2, cylindrical cap 0x4 and u flip 0x10.
    // These direct assignments do not set `changed`. They still reach the first XML text because
    // the map has been marked changed since it was made.
    pattern->units = 6, pattern->projection = 6, pattern->mapFlags = 0x17, pattern->weight = 0.5;
    pattern->addLine(OdString(u"stray  line kept "));  // blanks kept
    pattern->addLine(OdString(u"bell\u0007"));         // no place in XML 1.0: U+FFFD
    // Only the first word decides the layer type, so "IMAGE brick.jpg" is an image layer and the
    // rest of the name is its file.
    const char* names[] = {"IMAGE brick.jpg", "GAMMA", "TINT", "NORMAL", "GROUP_START"};
    for (const char* n : names) {
        OdDgMaterialLayerPatternPtr l = OdDgMaterialLayerPattern::createObject();
        l->setName(OdString::fromUtf8(n));
        l->setOn(true);
        // Every layer gets the same values whatever its kind, so the attribute counts in the XML
        // test show which ones a kind really writes. 0x1E3 is flip, lock size, both decal bits and
        // both mirror bits, with u flip 0x10 left clear.
        l->gamma = 2.2, l->tint[0] = 0.1, l->opacity = 0.75, l->layerDataFlags = 0x1E3;
        if (l->getType() == OdDgMaterialLayerPattern::kImage) l->addLine(OdString(u"noise 3 layered"));
        pattern->addLayer(l);
    }
    m.addMap(pattern);
    OdDgMaterialPatternPtr bump = newMap(2, "bump.tif");
    // Bump scale, link and inverted flag all differ from their defaults, so the XML test can tell
    // that they were written and not merely assumed.
    bump->bumpScale = 0.3, bump->mapLink = true, bump->bumpFlags = 1;
    m.addMap(bump);
    MaterialUserData group;
    group.name = OdString(u"Group");
    group.isGroup = true;
    // The fields are name, value, children and isGroup, in that order. The value holds characters
    // that XML must escape, as does the quoted one in the inner group.
    group.children.push_back({OdString(u"a"), OdString(u"1 & <2>"), {}, false});
    MaterialUserData inner;
    inner.name = OdString(u"Inner");
    inner.isGroup = true;
    inner.children.push_back({OdString(u"b"), OdString(u"\"q\""), {}, false});
    // push_back stores a copy, so the inner group has to be filled before this line. Later changes
    // to `inner` would not reach `group`.
    group.children.push_back(inner);
    m.userData.addUserData({OdString(u"Plain"), OdString(u"v"), {}, false});
    m.userData.addUserData(group);
    // Names that are no XML names are left out of the document rather than breaking it.
    m.userData.addUserData({OdString(u"bad name"), OdString(u"x"), {}, false});
    return r;
}

// Splits at CR LF only, so a lone CR or LF stays inside its line and makes a comparison fail. Text
// that ends in CR LF gives no extra empty line: "a\r\n\r\nb" gives "a", "" and "b", while "a\r\n"
// gives just "a".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// ---- the record's rules ----

TEST(MaterialRecord, ColourFinishAndMapRules) {
    OdDgMaterialTableRecordPtr r = newMaterial("m");
    Impl& m = *r->material();
    // Finish 0.25 and exponent 1 belong together. The values here fit exponent = 1.037^(100 ×
    // (finish − 0.25)): 0.25 gives 1.037^0 = 1, and 0.5 gives 1.037^25, about 2.48.
    EXPECT_DOUBLE_EQ(m.getFinish(), 0.25);
    dgn::MaterialColor c;
    m.getSpecularColor(c);
    EXPECT_EQ(c.method, 0);
    EXPECT_DOUBLE_EQ(c.factor, 0.3);
    m.setFinish(0.25);
    EXPECT_EQ(m.finishExponent, 1.0);
    m.setFinish(0.5);
    EXPECT_NEAR(m.finishExponent, std::pow(1.037, 25), 1e-12);
    m.materialFlags |= 0x2000;
    EXPECT_DOUBLE_EQ(m.getFinish(), 0.3);  // the specular factor
    // 0x2000 is still set, yet the answer is no longer the specular factor. Bit 0x10 therefore
    // takes precedence, and without it the finish is 0.01.
    m.materialFlags &= ~0x10u;
    EXPECT_DOUBLE_EQ(m.getFinish(), 0.01);
    // The metallic link copies the material colour; truncation gives 127 for 0.5.
    m.materialFlags = 0x1110;
    // Method 1 is an override and raises flag 0x8. Red is the byte 0x80, or 128, and it also has
    // to arrive in the specular colour as 128/255 because 0x1000 is set.
    m.setDiffuseColor({1, 0.7, 0xC2807F00u});
    EXPECT_NE(m.materialFlags & 0x8, 0u);
    EXPECT_DOUBLE_EQ(m.specularColor[0], 128 / 255.0);
    const double half[3] = {0.5, 0.5, 0.5};
    EXPECT_EQ(dgn::entityColorOf(half), 0xC27F7F7Fu);
    // setSpecular metallic ends with the metallic bit clear (setSpecularColor clears it).
    r->setSpecular({1, 0.4, 0}, 1, 0.875, 2);
    EXPECT_EQ(m.materialFlags & 0x1000, 0u);
    // The gloss of 0.875 is turned back into a finish: (1 − 0.875) / 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(m.getFinish(), 0.25);
    // Maps: one per type; removing a type clears its slot.
    m.addMap(newMap(1, "a.jpg"));
    // The second map of type 1 is not taken. The first one stays, so the count is 1 and the file
    // is still a.jpg.
    m.addMap(newMap(1, "b.jpg"));
    EXPECT_EQ(m.getMapCount(), 1u);
    EXPECT_EQ(m.getPatternMap()->getFileName(), OdString(u"a.jpg"));
    EXPECT_TRUE(m.hasActiveMap());
    m.removeMapByType(1);
    // The record holds a map both in its list and in the pattern slot. Both have to let go, or the
    // slot would still hand out a map that was removed.
    EXPECT_TRUE(m.getPatternMap().isNull());
    EXPECT_FALSE(m.hasActiveMap());
    // A copy of a map holds copies of its layers.
    const OdDgMaterialPatternPtr layered = fullMaterial()->material()->getPatternMap();
    // The layers are counted objects, so copying only the pointers would let an edit of the copy
    // change the original. Different addresses with equal XML show that the layers were copied in
    // full.
    const OdDgMaterialPatternPtr copy = OdDgMaterialPattern::cast(layered->clone().get());
    ASSERT_EQ(copy->getLayerCount(), layered->getLayerCount());
    EXPECT_NE(copy->getLayer(0).get(), layered->getLayer(0).get());
    EXPECT_EQ(copy->getXmlText(), layered->getXmlText());
    m.userData.addUserData({OdString(u"k"), OdString(u"1"), {}, false});
    // A name that is taken is refused, and setting by an unknown name adds nothing, so one entry
    // remains. An index past the end gives an empty entry and does not fail.
    m.userData.addUserData({OdString(u"k"), OdString(u"2"), {}, false});
    m.userData.setUserDataByName(OdString(u"nobody"), {OdString(u"x"), OdString(u"3"), {}, false});
    EXPECT_EQ(m.userData.getUserDataCount(), 1u);
    EXPECT_EQ(m.userData.getUserData(5).name, OdString());
}

TEST(MaterialRecord, MapSettingsAndMappers) {
    OdDgMaterialTableRecordPtr r = newMaterial("m");
    Impl& m = *r->material();
    OdDgMaterialPatternPtr map = newMap(1, "a.jpg");
    // Scales 2 and 4 give the diagonal 1/2 and 1/4, and the z entry follows the y scale. For
    // projection 2 the offset (1, 1) appears as (1, −1), with y reversed.
    map->scale[0] = 2, map->scale[1] = 4, map->offset[0] = 1, map->offset[1] = 1, map->projection = 2;
    m.addMap(map);
    dgn::MaterialMapSettings s;
    ASSERT_TRUE(m.getMapSettings(s, true, false));
    // `x` refers into `s`, so it shows these values only until the next getMapSettings call fills
    // `s` again.
    const OdGeMatrix3d& x = s.map.transform;
    EXPECT_DOUBLE_EQ(x.entry[0][0], 0.5);
    EXPECT_DOUBLE_EQ(x.entry[1][1], 0.25);
    EXPECT_DOUBLE_EQ(x.entry[2][2], 0.25);
    EXPECT_DOUBLE_EQ(x.entry[0][3], 1);
    EXPECT_DOUBLE_EQ(x.entry[1][3], -1);
    map->projection = 1;
    // The record shares the map object, so the new projection takes effect without adding the map
    // again. The expected shift now equals the negated offset divided by the scale: −1/2 and −1/4.
    ASSERT_TRUE(m.getMapSettings(s, true, false));
    EXPECT_DOUBLE_EQ(s.map.transform.entry[0][3], -0.5);
    EXPECT_DOUBLE_EQ(s.map.transform.entry[1][3], -0.25);
    // A zero or unreadable scale stands for 1: every entry stays finite.
    map->scale[0] = 0, map->scale[1] = -0.0, map->angle = 30;
    // Dividing by 0 or −0.0 would put infinities of either sign into the matrix, and the rotation
    // by 30 degrees could then turn them into NaN.
    ASSERT_TRUE(m.getMapSettings(s, true, false));
    dgn::MaterialMapper mapper;
    ASSERT_TRUE(m.getMapper(OdGePoint3d(1, 2, 3), OdGePoint3d(4, 5, 6), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 1, 0),
                            OdGeVector3d(0, 0, 1), 1, 10, mapper));
    for (const OdGeMatrix3d* t : {&s.map.transform, &mapper.transform})
        for (const auto& row : t->entry)
            for (const double v : row) EXPECT_TRUE(std::isfinite(v));
    // Units 2 without a model: a tenth; a cylindrical map with its cap gives code 53.
    map->units = 2, map->projection = 6, map->mapFlags |= 0x4;
    ASSERT_TRUE(m.getMapper(OdGePoint3d(), OdGePoint3d(), OdGeVector3d(1, 0, 0), OdGeVector3d(0, 1, 0),
                            OdGeVector3d(0, 0, 1), 1, 10, mapper));
    // Projection 6 alone is not enough for this code. The cap bit 0x4 set above is what selects
    // 53.
    EXPECT_EQ(mapper.projection, 53);
    // The zero scales still count as 1, so this entry is the unit factor alone: one master unit
    // divided by the 10 sub units passed in.
    EXPECT_DOUBLE_EQ(mapper.transform.entry[2][2], 0.1);
    map->setOn(false);
    EXPECT_FALSE(m.getMapSettings(s, true, false));
}

// ---- XML ----

TEST(MaterialXml, WellFormedAndReadByOutsideReaders) {
    const std::string xml = fullMaterial()->material()->toXmlText().toUtf8();
    ASSERT_EQ(xml.substr(xml.size() - 2), "\r\n");
    // The first LF is also the last character, so the whole document is one line.
    ASSERT_EQ(xml.find('\n'), xml.size() - 1) << "printed compactly";
    const std::string path = tempFile("material.xml", xml);
    // Error output is captured too, so a mere warning from xmllint would also make this comparison
    // fail.
    EXPECT_EQ(runTool("xmllint --noout '" + path + "' 2>&1"), "rc=0");
    // python's reader: the attribute order, the swapped projection names, the group's nesting.
    const std::string script =
        "import sys, xml.dom.minidom as d\n"
        "m = d.parse(sys.argv[1]).documentElement\n"
        "print(m.tagName, [m.attributes.item(i).name for i in range(m.attributes.length)][:4])\n"
        "print(m.getAttribute('Flags'), m.getAttribute('material_version'), m.getAttribute('Plain'))\n"
        "g = m.getElementsByTagName('Group')[0]\n"
        "print(g.getAttribute('a'), g.getElementsByTagName('Inner')[0].getAttribute('b'))\n"
        "p, b = m.getElementsByTagName('Map')\n"
        "print(p.getAttribute('pattern_proj_angles.z'), p.getAttribute('pattern_proj_scale.z'),"
        " p.getAttribute('pattern_u_flip.y'), p.getAttribute('PatternFlags'), b.hasAttribute('PatternFlags'))\n"
        "print([l.getAttribute('LayerType') + ':' + str(l.attributes.length) for l in "
        "p.getElementsByTagName('Layer')])\n"
        "print([u.firstChild.data for u in p.getElementsByTagName('UserData')])\n"
        "print(b.getAttribute('BumpFlags'), b.getAttribute('bump_map_scale'), b.getAttribute('map_link'))\n";
    const std::string scriptPath = tempFile("read_material.py", script);
    // The projection values sit under shifted names, and files depend on that. The offset z (3) is
    // in pattern_proj_angles.z, the angle z (45) in pattern_proj_scale.z, and the scale y (3) in
    // pattern_u_flip.y. In the counts after each layer name, GAMMA has one attribute more than
    // NORMAL and TINT three more. The layer's stored line comes before the map's own two because
    // the layers are written first.
    EXPECT_EQ(runTool("python3 '" + scriptPath + "' '" + path + "' 2>&1"),
              "Material ['Flags', 'color.r', 'color.g', 'color.b']\n"
              "23839 7 v\n"
              "1 & <2> \"q\"\n"
              "3.000000 45.000000 3.000000 0 False\n"
              "['IMAGE brick.jpg:11', 'GAMMA:3', 'TINT:5', 'NORMAL:2', 'GROUP_START:2']\n"
              "['noise 3 layered', 'stray  line kept ', 'bell\xef\xbf\xbd']\n"
              "1 0.300000 1\n"
              "rc=0");
}

TEST(MaterialXml, ReadBackAndRewrittenOnlyWhenChanged) {
    const OdString xml = fullMaterial()->material()->toXmlText();
    OdDgMaterialTableRecordPtr again = newMaterial("");
    Impl& m = *again->material();
    OdDgMaterialXAttributePtr x = OdDgMaterialXAttribute::createObject();
    x->setXmlString(xml);
    // The X-attribute has to be attached before afterRead, which looks it up by its handler and
    // takes the values from its XML.
    m.addXAttribute(0x57080000u, x.get());
    m.afterRead();
    // The same text again: nothing to rewrite, and the X-attribute is the one read.
    EXPECT_EQ(m.toXmlText(), xml);
    // beforeWrite compares the text built now with the text last read. Writing must therefore give
    // back exactly what was read, or each save would replace an untouched X-attribute.
    EXPECT_FALSE(m.beforeWrite());
    OdDgXAttributePtrArray found;
    m.getXAttributesByHandler(0x57080000u, found);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(dynamic_cast<const OdDgMaterialXAttribute*>(found[0].get())->getXmlString(), xml);
    EXPECT_EQ(m.getPatternMap()->getLayerCount(), 5u);
    EXPECT_DOUBLE_EQ(m.getPatternMap()->projectionOffset[2], 3);  // the swapped names read back
    EXPECT_DOUBLE_EQ(m.getPatternMap()->projectionScale[1], 3);
    // Two lines, not three: the line stored in the image layer must go back to that layer and not
    // to the map.
    ASSERT_EQ(m.getPatternMap()->lines.size(), 2u);
    EXPECT_EQ(m.getPatternMap()->lines[0], OdString(u"stray  line kept "));
    EXPECT_EQ(m.getPatternMap()->lines[1], OdString(u"bell\uFFFD"));
    // One value changed: the X-attribute is replaced by one that holds the new text.
    m.glow = 0.75;
    // `glow` was assigned directly, with no setter involved. The change is still found because the
    // texts are compared.
    EXPECT_TRUE(m.beforeWrite());
    found.clear();
    m.getXAttributesByHandler(0x57080000u, found);
    // Still one X-attribute: the new one takes the place of the old one and is not added beside
    // it.
    ASSERT_EQ(found.size(), 1);
    const auto* fresh = dynamic_cast<const OdDgMaterialXAttribute*>(found[0].get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->getXmlString().toUtf8().find("glow=\"0.750000\""), std::string::npos);
}

TEST(MaterialXml, HostileTextsChangeNothing) {
    // The host is shared by all tests in this program, so warnings left by earlier ones would
    // spoil the count of three below.
    kEnv->host().clearWarnings();
    // The second text is well formed and fails by size alone: its attribute value already fills
    // the cap, and the markup around it goes past.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"not XML", "<Material Flags=\"1\""},
        {"past the cap", "<Material Flags=\"1\" x=\"" + std::string(dgn::kMaxMaterialXmlBytes, 'a') + "\"/>"},
        {"mismatched", "<Material Flags=\"1\"><Map></Material>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgMaterialTableRecordPtr r = newMaterial("m");
        r->material()->fromXmlText(OdString::fromUtf8(c.text));
        // Each text carries Flags="1". A text applied in part before the error was found would
        // leave 1 here in place of the default 0x110.
        EXPECT_EQ(r->material()->materialFlags, 0x110u);
        EXPECT_TRUE(r->material()->xmlText.isEmpty());
    }
    EXPECT_EQ(kEnv->host().warnings().size(), 3u) << "one warning each";
    // Groups nested past the depth the reader follows are cut there, not followed to the end.
    std::string nested = "<Material>";
    // 200 levels are far beyond the 32 that the reader follows.
    for (int i = 0; i < 200; ++i) nested += "<g a=\"1\">";
    for (int i = 0; i < 200; ++i) nested += "</g>";
    nested += "</Material>";
    OdDgMaterialTableRecordPtr r = newMaterial("m");
    r->material()->fromXmlText(OdString::fromUtf8(nested));
    ASSERT_EQ(r->material()->userData.getUserDataCount(), 1u);
    int depth = 0;
    // Follows the group inside each group and counts the outermost as 1. The limit below allows
    // 33, the 32 nested levels plus the outermost group.
    for (const MaterialUserData* g = &r->material()->userData.items[0]; g; ++depth) {
        const MaterialUserData* next = nullptr;
        for (const MaterialUserData& c : g->children)
            if (c.isGroup) next = &c;
        g = next;
    }
    EXPECT_LE(depth, dgn::kMaxUserDataDepth + 1);
}

// ---- palettes ----

std::string paletteOf(const std::vector<OdDgMaterialTableRecordPtr>& records) {
    // The list only borrows the records' data. The records stay alive through the caller's vector
    // for the whole call, and the result is a separate string.
    std::vector<const Impl*> list;
    for (const auto& r : records) list.push_back(r->material());
    return dgn::writePalette(list);
}

TEST(MaterialPalette, RoundTripsLineForLine) {
    OdDgMaterialTableRecordPtr plain = newMaterial("Plain");
    const std::string first = paletteOf({fullMaterial(), plain});
    const auto read = dgn::readPalette(first, OdString(u"test"));
    ASSERT_EQ(read.size(), 2u);
    // Text is compared with text because a palette keeps only a few decimals. Values may be
    // rounded in the first writing, but a second writing must not move them again.
    const std::string second = paletteOf(read);
    const auto a = linesOf(first), b = linesOf(second);
    // Equal sizes are asserted before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i], a[i]) << "line " << i;
    // A new material's block, as written.
    const std::vector<std::string> block = linesOf(paletteOf({plain}));
    // Most numbers have four decimals, while the colours and actual_reflect have six. The last
    // empty string is the blank line that follows each block: "end\r\n\r\n" splits into "end" and
    // "".
    const std::vector<std::string> expected = {"MS_PL--1",
                                               "",
                                               "material Plain",
                                               " color 1.000000 1.000000 1.000000",
                                               " specular_color 1.000000 1.000000 1.000000",
                                               " lock_efficiency off",
                                               " lock_specular_and_reflect off",
                                               " lock_finish_to_specular off",
                                               " ambient 0.0000",
                                               " diffuse 1.0000",
                                               " specular 0.3000",
                                               " reflect 0.0000",
                                               " actual_reflect 0.000000",
                                               " highlight use_element",
                                               " finish 1.0000",
                                               " transmit 0.0000",
                                               " refract 0.0000",
                                               " translucency 0.0000",
                                               " thickness 0.0000",
                                               " shadows on",
                                               " radiosity off",
                                               "end",
                                               ""};
    EXPECT_EQ(block, expected);
}

TEST(MaterialPalette, OtherLineEndsVersionZeroAndTiledMaps) {
    // COLOR and ON are in capitals on purpose, since keywords and switches are matched without
    // regard to case.
    const std::string v1 =
        "MS_PL--1\r\n\r\nmaterial Brick\r\n COLOR 0.5 0.25 1\r\n highlight metallic\r\n pattern brick.jpg\r\n"
        "  map_state ON\r\n  pattern_tile_mirror_u on\r\n  pattern_units meters\r\n  pattern_scalemode relative\r\n"
        "  diffuse 0.2\r\nend\r\n\r\nmaterial Glass\r\n transmit 0.5\r\nend\r\n";
    // Takes the CR LF off each line and puts the given ending in its place, so the three variants
    // differ in nothing but their line ends.
    auto withEnds = [&](const char* end) {
        std::string s;
        for (const std::string& line : linesOf(v1)) s += line + end;
        return s;
    };
    for (const char* end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(end[0] == '\n' ? "LF" : end[1] ? "CRLF" : "CR");
        const auto read = dgn::readPalette(withEnds(end), OdString(u"test"));
        ASSERT_EQ(read.size(), 2u);
        const Impl& brick = *read[0]->material();
        EXPECT_DOUBLE_EQ(brick.color[1], 0.25);
        EXPECT_EQ(brick.highlightKind(), 1);
        EXPECT_DOUBLE_EQ(brick.diffuse, 1.0) << "a diffuse line inside a map section is the map's";
        const OdDgMaterialPatternPtr map = brick.getPatternMap();
        ASSERT_FALSE(map.isNull());
        EXPECT_EQ(map->units, 3);
        // The palette names a plain brick.jpg with mirrored tiling. It is read as a layered map:
        // the file name becomes layer.pma, brick.jpg moves into an image layer, and a normal layer
        // closes the list.
        EXPECT_EQ(map->getFileName(), OdString(u"layer.pma"));
        ASSERT_EQ(map->getLayerCount(), 2u);
        EXPECT_EQ(map->getLayer(0)->getName(), OdString(u"IMAGE brick.jpg"));
        EXPECT_EQ(map->getLayer(1)->getType(), OdDgMaterialLayerPattern::kNormal);
        ASSERT_EQ(map->lines.size(), 0u);
        EXPECT_EQ(map->getLayer(0)->lines.size(), 1u);
        EXPECT_DOUBLE_EQ(read[1]->material()->transmit, 0.5);
    }
    const std::string v0 =
        "MS_PL--0\r\nmaterial Old\r\n color 1 0 0\r\n finish 2\r\n pattern null\r\n bump_map wood.pma\r\n"
        " pattern_angle 30\r\n pattern_scale 2 3\r\n bump_map_invert on\r\n WOOD_GRAIN 7\r\nend\r\n";
    const auto old = dgn::readPalette(v0, OdString(u"test"));
    ASSERT_EQ(old.size(), 1u);
    const Impl& m = *old[0]->material();
    EXPECT_NE(m.materialFlags & 0x14, 0u);
    // The word null in place of a file name means that there is no map, so no pattern map is
    // created.
    EXPECT_TRUE(m.getPatternMap().isNull());
    const OdDgMaterialPatternPtr bump = m.getBumpMap();
    ASSERT_FALSE(bump.isNull());
    // The version 0 text has no map_state line, so naming a file is enough to switch the map on.
    // The pattern_ lines after bump_map apply to the bump map, the section that is open at that
    // point.
    EXPECT_TRUE(bump->isOn());
    EXPECT_TRUE(bump->isBumpInverted());
    EXPECT_DOUBLE_EQ(bump->angle, 30);
    // A keyword the reader does not know is kept as a stored line, without its leading blank but
    // with its capitals.
    ASSERT_EQ(bump->lines.size(), 1u);
    EXPECT_EQ(bump->lines[0], OdString(u"WOOD_GRAIN 7"));
    // Listing names, and headers that are neither version.
    std::vector<OdString> names;
    dgn::listPaletteMaterialNames("MS_PL--1\r\nmaterial Brick\r\n x rawmaterial Two\rmaterial Last", names);
    // The search looks for the bare word, so "rawmaterial Two" counts as well, and a lone CR ends
    // a name. "Last" is not listed because no line end follows it.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], OdString(u"Brick"));
    EXPECT_EQ(names[1], OdString(u"Two"));
    EXPECT_TRUE(dgn::readPalette("MS_PL--2\r\nmaterial X\r\nend\r\n", OdString(u"test")).empty());
}

TEST(MaterialPalette, HostileTextsAreBounded) {
    // A map layer of 10^5 stored lines keeps the first ones and says so; a cut block is dropped.
    std::string big = "MS_PL--1\r\nmaterial Big\r\n pattern p.jpg\r\n  layer IMAGE p.jpg\r\n";
    for (int i = 0; i < 100000; ++i) big += "  line" + std::to_string(i) + " x\r\n";
    // The second block has no "end", so only Big is returned.
    big += "end\r\nmaterial Cut\r\n color 1 1 1\r\n";
    const auto read = dgn::readPalette(big, OdString(u"test"));
    ASSERT_EQ(read.size(), 1u);
    const OdDgMaterialPatternPtr map = read[0]->material()->getPatternMap();
    ASSERT_EQ(map->getLayerCount(), 1u);
    EXPECT_EQ(map->getLayer(0)->lines.size(), dgn::kMaxStoredLines);
    // Past the size a palette may take: nothing is read.
    const std::string huge = "MS_PL--1\r\n" + std::string(dgn::kMaxPaletteBytes, ' ');
    EXPECT_TRUE(dgn::readPalette(huge, OdString(u"test")).empty());
    // Numbers that do not read are 0; a number past the range does not trap.
    const auto odd =
        dgn::readPalette("MS_PL--1\r\nmaterial N\r\n color x 1e999 -\r\n finish nan\r\nend\r\n", OdString(u"test"));
    ASSERT_EQ(odd.size(), 1u);
    // As the C library reads them: what does not read stays where it was, so all three are 0.
    EXPECT_EQ(odd[0]->material()->color[1], 0.0);
    // Here 1e999 is the first thing after the keyword, so it is read and overflows to infinity. In
    // the colour line above it stood behind an unreadable "x" and was never reached.
    const auto far = dgn::readPalette("MS_PL--1\r\nmaterial N\r\n ambient 1e999\r\nend\r\n", OdString(u"t"));
    ASSERT_EQ(far.size(), 1u);
    EXPECT_TRUE(std::isinf(far[0]->material()->ambient));
}

TEST(MaterialNumbers, UnchangedUnderAGermanLocale) {
    const std::string before = fullMaterial()->material()->toXmlText().toUtf8() + paletteOf({fullMaterial()});
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because the next setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string saved = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locales-all provides de_DE.UTF-8";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Shows that the C library really prints a decimal comma now. Without this, equal texts below
    // would prove nothing.
    EXPECT_STREQ(probe, "0,5") << "the locale is in force";
    const std::string under = fullMaterial()->material()->toXmlText().toUtf8() + paletteOf({fullMaterial()});
    // Read while the German locale is in force. A reader that followed the locale would stop at
    // the point and give 0 for 0.75.
    const auto read = dgn::readPalette("MS_PL--1\r\nmaterial N\r\n diffuse 0.75\r\nend\r\n", OdString(u"t"));
    // The locale is restored before the results are checked, because a failing ASSERT leaves the
    // function at once and later tests would then run under the German locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(under, before);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_DOUBLE_EQ(read[0]->material()->diffuse, 0.75);
}

}  // namespace
