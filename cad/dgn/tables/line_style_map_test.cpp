// The line style resource map: the generator's resource files read through a map of their own
// (positions, names, references resolved inside each file, an unresolved one absent), hostile
// files refused with a warning naming them, every cut of a file read without harm, and the
// process's map built from the host's list by the first database, with the table's records for
// resource-file styles. One program: the process's map is built once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "database/database.h"
#include "module/classes.h"
#include "tables/line_style_rsc_map.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

class LineStyleMap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = kEnv->host().root() + "/rsc";
        ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/linestyle_gen.py' --rsc '" + dir_ + "'").c_str()), 0);
    }
    static OdString path(const char* name) { return OdString::fromUtf8(dir_ + "/" + name); }
    static std::vector<OdUInt8> bytes(const char* name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::vector<OdUInt8>(std::istreambuf_iterator<char>(in), {});
    }
    static OdString nameOf(const OdDgLineStyleDefRscMap& map, std::size_t position) {
        return map.definitions[position]->getName();
    }
    static inline std::string dir_;
};

// What the kit's DGN line-type traits are handed.
class DgTraits : public OdStaticRxObject<OdGiDgLinetypeTraits> {
public:
    void setDashes(const OdArray<OdGiLinetypeDashData>&) override {}
    OdArray<OdGiLinetypeDashData> dashes() const override { return {}; }
    void setPatternLength(double) override {}
    double patternLength() const override { return 0; }
    void setComponents(const OdArray<OdGiDgLinetypeItem>& c) override { items = c; }
    OdArray<OdGiDgLinetypeItem> components() const override { return items; }
    OdArray<OdGiDgLinetypeItem> items;
};

const OdDgCompoundLineStyleResource* compoundOf(const OdDgLineStyleDefTableRecord* def) {
    return dynamic_cast<const OdDgCompoundLineStyleResource*>(def->getResource().get());
}

TEST_F(LineStyleMap, TheGeneratedFileLoads) {
    // Name resources of format 7, and of format 5 whose entries (tag 3) lack the optional values;
    // both have names of 7 bytes with no padding after them and of 9 and 10 bytes padded.
    for (const char* file : {"lstyles.rsc", "lstyles_format5.rsc"}) {
        SCOPED_TRACE(file);
        OdDgLineStyleDefRscMap map;
        ASSERT_TRUE(map.loadRscFile(path(file)));
        EXPECT_EQ(map.nameCount(), 7u);
        EXPECT_EQ(map.valueOf(u"RSC_SYM"), 0);
        EXPECT_EQ(map.valueOf(u"RSC_SELF"), 2);
        EXPECT_EQ(map.valueOf(u"RSC_OTHER"), 2);
        EXPECT_EQ(map.positionOf(u"RSC_POINTS"), 5);
    }
    OdDgLineStyleDefRscMap map;
    ASSERT_TRUE(map.loadRscFile(path("lstyles.rsc")));
    // Reading order point symbols, compounds, line codes, line points (linestyle_gen.RSC_POSITIONS).
    const std::vector<std::u16string> positions = {u"RSC_SYM",  u"RSC_COMPOUND", u"RSC_SELF",
                                                   u"RSC_DASH", u"RSC_DOTS",     u"RSC_POINTS"};
    ASSERT_EQ(map.definitions.size(), positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const OdString name(positions[i].c_str());
        EXPECT_EQ(nameOf(map, i), name) << i;
        // By name and by position the same definition.
        EXPECT_EQ(map.findDefinitionByName(name), map.getDefinitionAt(static_cast<OdInt64>(i), 5)) << i;
        EXPECT_EQ(map.valueOf(name), static_cast<OdInt32>(i));
        EXPECT_EQ(map.filePathOf(name), path("lstyles.rsc"));
    }
    // A name of an unknown kind keeps the id the name resource gives.
    EXPECT_EQ(map.valueOf(u"RSC_OTHER"), 2);
    EXPECT_EQ(map.nameCount(), 7u);
    EXPECT_TRUE(map.nameAt(7).isEmpty());
    EXPECT_EQ(map.nameAt(0), OdString(u"RSC_COMPOUND"));  // byte order
    EXPECT_EQ(map.valueOf(u"NOT_THERE"), 0);
    EXPECT_EQ(map.getDefinitionAt(3, 0), nullptr);
    EXPECT_EQ(map.getDefinitionAt(6, 5), nullptr);

    // References became positions; the one the file does not define is absent, not position 0.
    const OdDgCompoundLineStyleResource* three = compoundOf(map.definitions[1].get());
    ASSERT_EQ(three->getComponentCount(), 3u);
    EXPECT_EQ(three->components[0].getComponentKind(), 5);
    EXPECT_EQ(three->components[0].id, 3);
    EXPECT_EQ(three->components[1].id, 4);
    EXPECT_EQ(three->components[2].getComponentKind(), 0);
    const auto* points = dynamic_cast<const OdDgLinePointResource*>(map.definitions[5]->getResource().get());
    ASSERT_TRUE(points);
    EXPECT_EQ(points->baseId, 3);
    EXPECT_EQ(points->symbols[0].getSymbolKind(), 0);
    EXPECT_EQ(compoundOf(map.definitions[2].get())->components[0].id, 2);  // itself
    const auto* symbol = dynamic_cast<const OdDgPointSymbolResource*>(map.definitions[0]->getResource().get());
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->symbolData.size(), 40);
}

TEST_F(LineStyleMap, ReferencesResolveInsideEachFile) {
    OdDgLineStyleDefRscMap map;
    ASSERT_TRUE(map.loadRscFile(path("lstyles.rsc")));
    ASSERT_TRUE(map.loadRscFile(path("lstyles_later.rsc")));
    // The later file's compound names its own line code 5, not the first file's.
    const OdInt64 laterCode = map.positionOf(u"LATER_DASH"), laterCompound = map.positionOf(u"LATER_COMPOUND");
    ASSERT_GE(laterCode, 6);
    ASSERT_GE(laterCompound, 6);
    EXPECT_EQ(compoundOf(map.definitions[laterCompound].get())->components[0].id, laterCode);
    EXPECT_EQ(compoundOf(map.definitions[1].get())->components[0].id, 3);
    EXPECT_EQ(map.filePathOf(u"LATER_DASH"), path("lstyles_later.rsc"));
}

TEST_F(LineStyleMap, HostileFilesAreRefusedWithAWarningNamingThem) {
    const struct {
        const char* file;
        bool whole;
        std::size_t definitions;
    } cases[] = {
        {"lstyles_huge_count.rsc", false, 0},
        {"lstyles_huge_dir.rsc", false, 0},
        {"lstyles_huge_list.rsc", false, 0},
        // The names before the cut one are kept.
        {"lstyles_name_past.rsc", false, 6},
        {"no_such_file.rsc", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        kEnv->host().clearWarnings();
        OdDgLineStyleDefRscMap map;
        EXPECT_EQ(map.loadRscFile(path(c.file)), c.whole);
        EXPECT_EQ(map.definitions.size(), c.definitions);
        const std::vector<std::string> warnings = kEnv->host().warningTexts();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.file), std::string::npos) << warnings[0];
    }
    OdDgLineStyleDefRscMap past;
    past.loadRscFile(path("lstyles_name_past.rsc"));
    EXPECT_EQ(past.nameCount(), 6u);
}

TEST_F(LineStyleMap, EveryCutOfAFileReadsWithoutHarm) {
    const std::vector<OdUInt8> whole = bytes("lstyles.rsc");
    ASSERT_GT(whole.size(), 1000u);
    int refused = 0;
    for (std::size_t size = 0; size < whole.size(); size += 97) {
        SCOPED_TRACE(size);
        // A copy of exactly that size, so that a read past it is a sanitizer's error.
        const std::vector<OdUInt8> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        kEnv->host().clearWarnings();
        OdDgLineStyleDefRscMap map;
        if (!map.loadRscBytes(u"cut.rsc", cut.data(), cut.size())) {
            ++refused;
            const std::vector<std::string> warnings = kEnv->host().warningTexts();
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("cut.rsc"), std::string::npos);
        }
        EXPECT_LE(map.definitions.size(), 6u);
        for (const auto& def : map.definitions) EXPECT_TRUE(def->getResource());
    }
    EXPECT_GT(refused, 20);
}

// The process's map, from the host's list: built by the first database, then the line style
// table's records for its names.
TEST_F(LineStyleMap, TheProcessMapAndTheTablesRecords) {
    EXPECT_FALSE(dgn::hasLineStyleRscMap());
    cadkit::FileAccessScope scope({dir_});
    gServices.setLineStyleResourceFiles({path("lstyles.rsc")});
    OdDgDatabasePtr db = gServices.createDatabase();
    ASSERT_TRUE(dgn::hasLineStyleRscMap());
    EXPECT_EQ(dgn::rscNameCount(), 7u);
    // A later list changes nothing.
    gServices.setLineStyleResourceFiles({path("lstyles_later.rsc")});
    OdDgDatabasePtr second = gServices.createDatabase();
    EXPECT_EQ(dgn::rscNameCount(), 7u);

    OdDgLineStyleTablePtr table = db->getLineStyleTable(OdDg::kForWrite);
    EXPECT_EQ(table->getRscStyleCount(), 7u);
    const OdDgElementId dash = table->getRscStyle(u"RSC_DASH");
    ASSERT_FALSE(dash.isNull());
    EXPECT_TRUE(table->getRscStyle(u"RSC_DASH") == dash);  // made once
    const OdDgLineStyleTableRecordPtr record = OdDgLineStyleTableRecord::cast(dash.openElement().get());
    EXPECT_EQ(record->getEntryId(), 0xFF00u + 3);
    EXPECT_FALSE(record->getRefersToElement());
    EXPECT_EQ(record->getResourceInfo(), path("lstyles.rsc"));
    EXPECT_EQ(record->getDashes(), (std::vector<double>{0.2, -0.1}));
    // By entry id the table finds it too; by position in the name list the same record.
    EXPECT_TRUE(table->getAtEntryId(0xFF03) == dash);
    OdUInt32 at = 0;
    while (dgn::rscNameAt(at) != OdString(u"RSC_DASH")) ++at;
    EXPECT_TRUE(table->getRscStyleAt(at) == dash);
    // A compound draws its first line code; a name of value 0 is found only by position.
    const OdDgLineStyleTableRecordPtr compound =
        OdDgLineStyleTableRecord::cast(table->getRscStyle(u"RSC_COMPOUND").openElement().get());
    EXPECT_EQ(compound->getDashes(), (std::vector<double>{0.2, -0.1}));
    // The compound that contains itself gives its other component once; the compound of three
    // its two line codes, the absent third left out. (The other database's records: one
    // conversion serves both traits, and the plain one ran on this table's.)
    OdDgLineStyleTablePtr other = second->getLineStyleTable(OdDg::kForWrite);
    const struct {
        const char16_t* name;
        std::vector<double> firstDashes;
        unsigned components;
    } expanded[] = {{u"RSC_SELF", {0.05, 0.05, 0.15, 0.05}, 1}, {u"RSC_COMPOUND", {0.2, 0.1}, 2}};
    for (const auto& e : expanded) {
        SCOPED_TRACE(OdString(e.name).toUtf8());
        DgTraits dg;
        OdDgLineStyleTableRecord::cast(other->getRscStyle(e.name).openElement().get())->setAttributes(&dg);
        ASSERT_EQ(dg.items.size(), e.components);
        std::vector<double> lengths;
        for (const OdGiDgLinetypeDash& d : dg.items[0].dashes) lengths.push_back(d.length);
        EXPECT_EQ(lengths, e.firstDashes);
    }
    EXPECT_TRUE(table->getRscStyle(u"RSC_SYM").isNull());
    EXPECT_TRUE(table->getRscStyle(u"NOT_THERE").isNull());
    OdUInt32 sym = 0;
    while (dgn::rscNameAt(sym) != OdString(u"RSC_SYM")) ++sym;
    const OdDgElementId symId = table->getRscStyleAt(sym);
    ASSERT_FALSE(symId.isNull());
    EXPECT_EQ(OdDgLineStyleTableRecord::cast(symId.openElement().get())->getEntryId(), 0xFF00u);
}

}  // namespace
