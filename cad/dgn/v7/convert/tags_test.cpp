// Tags of the designs v7_tags_gen.py writes, into databases: the two sets of one name in one V8
// set with the clashing and empty names renamed (the host's warnings captured), 16-bit
// definitions and tags as texts, each tag's definition, value, origin, offset, rotation (2D and
// 3D), visibility and the association to an element stored after it; a drawn golden; the
// damaged designs bounded (a record cut inside its fixed fields left out) and told once, the line
// after them intact; two conversions keep their own tables.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "cells/tags.h"
#include "draw/context.h"
#include "geometry/elements.h"
#include "tables/collection.h"
#include "testing/dgn_test_host.h"
#include "v7/convert/converter.h"
#include "v7/convert/tags.h"
#include "v7/library.h"
#include "views/view.h"

namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

constexpr double kPi = 3.141592653589793;
constexpr OdUInt32 kShapeId = 202;

struct Converted {
    OdDgDatabasePtr db;
    std::map<OdUInt32, OdDgElementId> associations;
};

class V7Tags : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dgn_v7_tags_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string cmd = "/usr/bin/python3 '" + std::string(DGN_V7_TAGS_GENERATOR) + "' '" + dir_.string() + "'";
        ASSERT_EQ(::system(cmd.c_str()), 0) << cmd;
        gEnv->host().clearWarnings();
    }
    void TearDown() override { fs::remove_all(dir_); }

    Converted convert(const std::string& name) {
        cadkit::FileAccessScope scope({dir_.string()});
        Converted out;
        out.db = OdDgDatabase::create();
        out.db->setHostAppServices(&gServices);
        Dgn7FileHandle handle;
        handle.openFile(OdString::fromUtf8((dir_ / name).string()));
        Dgn7Converter converter(handle.records);
        converter.prepare(out.db.get());
        converter.convert(out.db.get());
        out.associations = converter.assocMap;
        return out;
    }
    static std::vector<OdDgElementPtr> sets(OdDgDatabase* db) {
        std::vector<OdDgElementPtr> out;
        OdDgTagDefinitionSetTablePtr table = db->getTagDefinitionSetTable();
        for (OdDgElementIteratorPtr it = dgn::createElementIterator(&table->memberIds()); !it->isDone(); it->advance())
            out.push_back(it->currentId().openElement(OdDg::kForRead));
        return out;
    }
    static const CDGAttribDefSet& impl(const OdDgElementPtr& e) { return *static_cast<CDGAttribDefSet*>(e->impl()); }
    // The model's graphic elements of one V8 type, in file order.
    static std::vector<OdDgElementPtr> elements(OdDgDatabase* db, OdUInt32 type) {
        std::vector<OdDgElementPtr> out;
        OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get());
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
            OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
            if (e && e->getElementType() == type) out.push_back(e);
        }
        return out;
    }
    static OdDgTagElementPtr asTag(const OdDgElementPtr& e) {
        return OdDgTagElementPtr(static_cast<OdDgTagElement*>(e.get()));
    }
    int warningCount(const std::string& part) {
        int n = 0;
        for (const std::string& w : gEnv->host().warningTexts()) n += w.find(part) != std::string::npos;
        return n;
    }

    fs::path dir_;
};

TEST_F(V7Tags, SetsOfOneNameMergeAndClashingNamesAreRenamed) {
    Converted c = convert("tags2d.dgn");
    const std::vector<OdDgElementPtr> all = sets(c.db.get());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getStringLinkage(1), OdString(u"PART"));
    const struct {
        const char* name;
        OdUInt16 type;
        const char16_t* defaultText;
    } expected[] = {
        {"NAME", 1, u"none"},
        {"COUNT", 1, u"7"},  // 16-bit: a text of the decimal value
        {"SERIAL", 3, u"123456"},
        {"WEIGHT", 4, u"2.5"},
        {"BLOB", 5, u""},
        {"Unnamed #1", 1, u""},
        {"NAME #1 (duplicate name)", 1, u"x"},
        {"NAME #2 (duplicate name)", 1, u"?"},  // the second set's NAME
        {"COLOR", 1, u"black"},
    };
    const CDGAttribDefSet& set = impl(all[0]);
    ASSERT_EQ(set.definitions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(set.definitions[i].name, expected[i].name);
        EXPECT_EQ(set.definitions[i].type, expected[i].type);
        EXPECT_EQ(dgn::tags::valueText(set.definitions[i].type, set.definitions[i].value),
                  OdString(expected[i].defaultText));
    }
    EXPECT_EQ(set.definitions[0].prompt, "Name?");
    EXPECT_EQ(warningCount("a tag definition with empty name was renamed automatically"), 1);
    EXPECT_EQ(warningCount("a tag definition with duplicate name was renamed automatically"), 2);
    EXPECT_EQ(c.db->recordsRepaired(), 0u);
}

TEST_F(V7Tags, UniqueNamesTakeTheNextFreeNumber) {
    OdDgTagDefinitionSetPtr set = OdDgTagDefinitionSet::createObject();
    CDGAttribDefSet& s = *set->tagSetImpl();
    s.addDefinition(1, "A");
    s.addDefinition(1, "A #1 (duplicate name)");
    s.addDefinition(1, "Unnamed #1");
    gEnv->host().clearWarnings();
    EXPECT_EQ(dgn7::makeTagDefinitionNameUnique(OdString(u"A"), s, nullptr), OdString(u"A #2 (duplicate name)"));
    EXPECT_EQ(dgn7::makeTagDefinitionNameUnique(OdString(u""), s, nullptr), OdString(u"Unnamed #2"));
    EXPECT_EQ(dgn7::makeTagDefinitionNameUnique(OdString(u"B"), s, nullptr), OdString(u"B"));
}

TEST_F(V7Tags, TagsTakeTheirDefinitionsValuesAndPlacement) {
    Converted c = convert("tags2d.dgn");
    const std::vector<OdDgElementPtr> tags = elements(c.db.get(), 37);
    ASSERT_EQ(tags.size(), 6u);
    const struct {
        const char* definition;
        OdUInt16 type;
        const char16_t* value;
        OdGePoint3d origin;
        double angle;
        bool invisible;
    } expected[] = {
        {"NAME", 1, u"Widget", {1.0, 1.2, 0}, 0, false},
        {"COUNT", 1, u"42", {2.0, 1.2, 0}, kPi / 6, false},  // the 16-bit tag as text, turned 30 degrees
        {"SERIAL", 3, u"-7", {1.0, 1.6, 0}, 0, true},
        {"WEIGHT", 4, u"3.25", {1.0, 2.0, 0}, 0, false},
        {"BLOB", 5, u"", {1.0, 2.4, 0}, 0, false},      // a binary tag converts empty
        {"COLOR", 1, u"red", {4.0, 1.5, 0}, 0, false},  // the middle of the shape's second side
    };
    const CDGAttribDefSet& set = impl(sets(c.db.get())[0]);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE(expected[i].definition);
        OdDgTagElementPtr tag = asTag(tags[i]);
        const EAttribute& t = *tag->tagImpl();
        const dgn::tags::Definition* d = set.definitionById(t.definitionId);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->name, expected[i].definition);
        EXPECT_EQ(t.valueType, expected[i].type);
        EXPECT_EQ(dgn::tags::valueText(t.valueType, t.value), OdString(expected[i].value));
        EXPECT_EQ(tag->getDisplayString(), OdString(expected[i].value));  // shows its value
        EXPECT_LE(t.origin.distanceTo(expected[i].origin), 1e-9);
        EXPECT_NEAR(t.rotation[0], expected[i].angle, 1e-9);
        EXPECT_EQ(tag->getInvisibleFlag(), expected[i].invisible);
        EXPECT_FALSE(t.is3d());
        // 500 units of resolution, held over 0.006, in master units.
        EXPECT_NEAR(t.storedHeight * 0.006, 0.05, 1e-6);
        EXPECT_EQ(t.tagFlags & 0x000Bu, 0x000Bu);
    }
    // The last tag's origin is associated with the shape stored after it: the end pass attaches it.
    EXPECT_LE((asTag(tags[5])->tagImpl()->offset - OdGeVector3d(0, 0.1, 0)).length(), 1e-9);
    ASSERT_TRUE(c.associations.count(kShapeId));
    EXPECT_EQ(asTag(tags[5])->getAssociatedElementId(), c.associations[kShapeId]);
    EXPECT_TRUE(asTag(tags[0])->getAssociatedElementId().isNull());
    EXPECT_EQ(c.db->recordsRepaired(), 0u);
}

TEST_F(V7Tags, A3dTagTurnsAboutZ) {
    Converted c = convert("tags3d.dgn");
    const std::vector<OdDgElementPtr> tags = elements(c.db.get(), 37);
    ASSERT_EQ(tags.size(), 1u);
    const EAttribute& t = *asTag(tags[0])->tagImpl();
    EXPECT_TRUE(t.is3d());
    EXPECT_LE(t.origin.distanceTo(OdGePoint3d(0.5, 0.6, 0.7)), 1e-9);
    // The text's x axis as the tag draws it from its quaternion: 30 degrees from x about z.
    const double w = t.rotation[0], x = t.rotation[1], y = t.rotation[2], z = t.rotation[3];
    const OdGeVector3d xdir(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
    EXPECT_LE((xdir - OdGeVector3d(std::cos(kPi / 6), std::sin(kPi / 6), 0)).length(), 1e-6);
    EXPECT_EQ(asTag(tags[0])->getDisplayString(), OdString(u"Turned"));
}

// Sets without an association id go under the key 0, the later replacing the earlier; a tag of
// set 0 finds the later one's definition. A text size of 0 leaves the V8 tag's own.
TEST_F(V7Tags, UnkeyedSetsAndSizesOfZero) {
    Converted c = convert("tags_unkeyed.dgn");
    ASSERT_EQ(sets(c.db.get()).size(), 2u);
    const std::vector<OdDgElementPtr> tags = elements(c.db.get(), 37);
    ASSERT_EQ(tags.size(), 1u);
    OdDgTagElementPtr tag = asTag(tags[0]);
    EXPECT_EQ(tag->tagImpl()->tagSet(tag.get()), sets(c.db.get())[1]->elementId());
    EXPECT_EQ(tag->getDisplayString(), OdString(u"5"));
    OdDgTagElementPtr fresh = OdDgTagElement::createObject();
    EXPECT_EQ(tag->tagImpl()->storedWidth, fresh->tagImpl()->storedWidth);
    EXPECT_EQ(tag->tagImpl()->storedHeight, fresh->tagImpl()->storedHeight);
}

TEST_F(V7Tags, WhatTheTagsDraw) {
    Converted c = convert("tags2d.dgn");
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(c.db.get());
    OdDgViewPtr view = OdDgView::createObject();
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    // Each tag's value at its origin shifted by its justification; the hidden tag and the empty
    // binary tag draw nothing.
    for (const OdDgElementPtr& e : elements(c.db.get(), 37))
        if (!asTag(e)->getInvisibleFlag()) recorder.drawCatching(e.get());
    context.setView(nullptr);
    context.setDatabase(nullptr);
    CADKIT_EXPECT_GOLDEN(recorder.log().toText(), "v7_tag_values.gilog");
}

TEST_F(V7Tags, DamagedDesignsAreBoundedAndTold) {
    const struct {
        const char* file;
        const char* warning;
        std::size_t tags;
        const char16_t* value;
    } cases[] = {
        // The length word says 300 bytes; the element holds 10: those ten are read, and the
        // binary tag converts empty all the same.
        {"tags_binary_past.dgn", "a tag value runs past its element", 1, u""},
        // 50 definitions counted, two held: both kept, the tag of the second finds it.
        {"tags_count_past.dgn", "counts more definitions than it holds", 1, u"9"},
        {"tags_no_set.dgn", "a tag names no tag definition of the design (set 999, tag 1)", 0, nullptr},
        // Cut inside their fixed fields: left out, told once.
        {"tags_cut.dgn", "a tag element too short for its fields: left out", 0, nullptr},
        {"tags_set_cut.dgn", "a tag set too short for its fields: left out", 0, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        gEnv->host().clearWarnings();
        Converted c = convert(k.file);
        const std::vector<OdDgElementPtr> tags = elements(c.db.get(), 37);
        ASSERT_EQ(tags.size(), k.tags);
        if (k.value) {
            EXPECT_EQ(asTag(tags[0])->getDisplayString(), OdString(k.value));
        }
        EXPECT_EQ(c.db->recordsRepaired(), 1u);
        EXPECT_EQ(warningCount(k.warning), 1);
        // The line after the damaged element is intact.
        const std::vector<OdDgElementPtr> lines = elements(c.db.get(), 3);
        ASSERT_EQ(lines.size(), 1u);
        OdGePoint2d a = OdDgLine2d::cast(lines[0].get())->getStartPoint();
        OdGePoint2d b = OdDgLine2d::cast(lines[0].get())->getEndPoint();
        EXPECT_LE(a.distanceTo(OdGePoint2d(0, 0)), 1e-9);
        EXPECT_LE(b.distanceTo(OdGePoint2d(0.5, 0.5)), 1e-9);
    }
}

}  // namespace
