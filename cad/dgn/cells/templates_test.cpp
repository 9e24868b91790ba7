// Element templates: values against their stored variants, the load and save of the header and
// parameter X-attributes, the table's add with its numbering and name look-up, and parents that
// form cycles. The generated designs' templates are read as the generator wrote them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cadkit/path_policy.h"
#include "cells/templates.h"
#include "database/database.h"
#include "elements/element_record.h"
#include "linkages/typed_xattributes.h"
#include "linkages/xml_xattributes.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object and deletes it itself, so kEnv must not be deleted
// here.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

// Builds a colour value that carries just the fields its kind needs. The comparisons below count
// on the kinds being numbered by how much they carry: an index, then an index with RGB, then a
// book. A book colour therefore passes every test and gets index, RGB, name and the two book
// values, while a symbolic colour gets none of them. The argument extra has an effect for kBook
// only.
OdDgTemplateValue colorValue(OdUInt32 kind, bool extra = false) {
    OdDgTemplateValue v;
    v.kind = OdDgTemplateValue::kColor;
    v.color.setKind(kind);
    // Fields of lower kinds are left as a new colour holds them, so sameValue compares defaults
    // with defaults for the symbolic colours.
    if (kind >= OdDgTemplateColor::kIndex) v.color.setColorIndex(12);
    if (kind >= OdDgTemplateColor::kIndexAndRgb) v.color.setRgb(0x1E140A);
    if (kind == OdDgTemplateColor::kBook) {
        v.color.setBookName(OdString(u"Masonry"));
        v.color.setBookValue1(3), v.color.setBookValue2(4);
        // One byte is enough here: the presence bit depends on there being extra bytes, and
        // sameValue compares their count, not their content.
        if (extra) {
            OdBinaryData bytes;
            bytes.push_back(9);
            v.color.setExtraBytes(bytes);
        }
    }
    return v;
}

// Fills every field except the colour, whatever the kind, so a conversion that picks a field by
// anything but the kind gives the wrong presence bits. With kNone the filled fields must still
// produce flags of 0.
OdDgTemplateValue plain(OdUInt32 kind) {
    OdDgTemplateValue v;
    v.kind = kind;
    // The negative numbers show a lost sign or width: -3 read back as an unsigned byte would be
    // 253, and -300 does not fit in a byte at all. 0.25 has an exact binary form, so comparing it
    // with == is sound.
    v.boolValue = true, v.byteValue = -3, v.shortValue = -300, v.doubleValue = 0.25;
    v.point = OdGePoint3d(1, -2, 3), v.stringValue = OdString(u"dashed");
    return v;
}

// Compares only the field that the kind selects. The other fields may differ after a round trip,
// since plain() fills them and the stored variant does not carry them.
bool sameValue(const OdDgTemplateValue& a, const OdDgTemplateValue& b) {
    // With unequal kinds ruled out here, the switch can go by a.kind for both values.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case OdDgTemplateValue::kBool: return a.boolValue == b.boolValue;
        case OdDgTemplateValue::kByte: return a.byteValue == b.byteValue;
        case OdDgTemplateValue::kShort: return a.shortValue == b.shortValue;
        case OdDgTemplateValue::kDouble: return a.doubleValue == b.doubleValue;
        case OdDgTemplateValue::kPoint: return a.point == b.point;
        case OdDgTemplateValue::kString: return a.stringValue == b.stringValue;
        case OdDgTemplateValue::kColor:
            // A colour is compared field by field through its getters, also for kinds that do not
            // use the field; there both sides must still hold the default. Extra bytes are
            // compared by length alone.
            return a.color.getKind() == b.color.getKind() && a.color.getColorIndex() == b.color.getColorIndex() &&
                   a.color.getRgb() == b.color.getRgb() && a.color.getBookName() == b.color.getBookName() &&
                   a.color.getBookValue1() == b.color.getBookValue1() &&
                   a.color.getBookValue2() == b.color.getBookValue2() &&
                   a.color.getExtraBytes().size() == b.color.getExtraBytes().size();
        // Reached by kNone, which has no payload, so equal kinds are enough. A new kind of value
        // needs its own case, or two different values of it would count as the same.
        default: return true;
    }
}

// Each kind of value: the presence bits it is stored with, and back to the same value.
TEST(Templates, ValuesAndTheirStoredBits) {
    // One row of the round trip: a label printed on failure, the value, and the exact presence
    // bits expected. The colour bits add up: an index gives 0x0040, RGB adds 0x0020 for 0x0060,
    // the book fields add 0x0700 for 0x0760, and extra bytes add 0x1000 for 0x1760.
    struct Case {
        const char* what;
        OdDgTemplateValue value;
        OdUInt32 flags;
    } cases[] = {
        {"none", plain(OdDgTemplateValue::kNone), 0},
        {"boolean", plain(OdDgTemplateValue::kBool), 0x0001},
        {"byte", plain(OdDgTemplateValue::kByte), 0x0002},
        {"short", plain(OdDgTemplateValue::kShort), 0x0004},
        {"double", plain(OdDgTemplateValue::kDouble), 0x0008},
        {"point", plain(OdDgTemplateValue::kPoint), 0x0800},
        {"string", plain(OdDgTemplateValue::kString), 0x0010},
        {"symbolic 1", colorValue(OdDgTemplateColor::kSymbolic1), 0x0080},
        {"symbolic 2", colorValue(OdDgTemplateColor::kSymbolic2), 0x0080},
        {"index", colorValue(OdDgTemplateColor::kIndex), 0x0040},
        {"index and rgb", colorValue(OdDgTemplateColor::kIndexAndRgb), 0x0060},
        {"book without extra bytes", colorValue(OdDgTemplateColor::kBook), 0x0760},
        {"book with extra bytes", colorValue(OdDgTemplateColor::kBook, true), 0x1760},
    };
    // The bits are checked apart from the value, so a failure shows whether writing the variant or
    // reading it back went wrong.
    for (const Case& c : cases) {
        const OdDgBECXMLVariant v = dgn::templateValueToVariant(c.value);
        EXPECT_EQ(v.flags, c.flags) << c.what;
        EXPECT_TRUE(sameValue(dgn::templateValueFromVariant(v), c.value)) << c.what;
    }
    // Both symbolic colours share the bit 0x0080, so the flags cannot tell them apart; the code in
    // colorFlags must.
    EXPECT_EQ(dgn::templateValueToVariant(colorValue(OdDgTemplateColor::kSymbolic2)).colorFlags, 2);
    // The first bit that holds wins; a symbolic code of 0 is no colour.
    OdDgBECXMLVariant both;
    // 0x0011 joins the boolean bit 0x0001 and the string bit 0x0010. Both fields are filled, so
    // the result shows the order in which the bits are tried.
    both.flags = 0x0011, both.boolValue = true, both.stringValue = OdString(u"x");
    EXPECT_EQ(dgn::templateValueFromVariant(both).kind, OdDgTemplateValue::kBool);
    OdDgBECXMLVariant zero;
    // Only the presence bit is set and colorFlags stays as a new variant holds it, so the reader
    // meets a symbolic colour without a code.
    zero.flags = 0x0080;
    EXPECT_EQ(dgn::templateValueFromVariant(zero).kind, OdDgTemplateValue::kNone);
    // A colour field without its presence bit reads as 0.
    OdDgTemplateColor bare;
    EXPECT_EQ(bare.getRgb(), 0u);
    EXPECT_TRUE(bare.getBookName().isEmpty());
}

// Makes one stored parameter: the path runs from the outermost name to the innermost, and the
// value is converted at once because the X-attribute holds variants, not template values.
OdDgBinXMLPathValue entry(std::initializer_list<const char16_t*> path, const OdDgTemplateValue& value) {
    OdDgBinXMLPathValue e;
    for (const char16_t* p : path) e.path.push_back(OdString(p));
    e.value = dgn::templateValueToVariant(value);
    return e;
}

// Builds a template as it looks after loading: the X-attributes go straight into the
// implementation, past the setters, so nothing counts as changed yet. The root argument is the
// schema name of the parameters, and group sets the header's flag to 1. The tests rely on the name
// Wall and the number 3.
OdDgElementTemplatePtr storedTemplate(const char16_t* root, bool group, OdUInt64 parent = 0) {
    OdDgElementTemplatePtr t = OdDgElementTemplate::createObject();
    auto* impl = t->tmpl();
    OdDgTemplateHeaderXAttributePtr h = OdDgTemplateHeaderXAttribute::createObject();
    h->setTemplateName(OdString(u"Wall"));
    h->setHeaderValue(3);
    h->setHeaderFlag(group ? 1 : 0);
    // The header's reference has 32 bits, so the upper half of a larger parent handle is dropped
    // here.
    h->setTemplateRef(static_cast<OdUInt32>(parent));
    // The header goes in before the parameters; the save test later checks that this order
    // survives a write.
    impl->addXAttribute(0x583B0001u, h.get());
    OdDgBinXMLXAttributePtr b = OdDgBinXMLXAttribute::createObject();
    b->setRootName(OdString(root));
    // Two entries share the path Symbology, Color, with Weight between them. Gathering must
    // therefore work on entries that are not neighbours: the three entries become two items, Color
    // with two values at index 0 and Weight at index 1.
    b->appendValue(entry({u"Symbology", u"Color"}, colorValue(OdDgTemplateColor::kIndex)));
    b->appendValue(entry({u"Symbology", u"Weight"}, plain(OdDgTemplateValue::kShort)));
    b->appendValue(entry({u"Symbology", u"Color"}, colorValue(OdDgTemplateColor::kIndexAndRgb)));
    impl->addXAttribute(0x56FF0001u, b.get());
    return t;
}

// Returns the data of the first X-attribute with this handler, or empty data when there is none. A
// caller that passes count also learns how many there are, which shows whether a save replaced an
// attribute or added a second one.
OdBinaryData xattributeBytes(const OdDgElement* e, OdUInt32 handler, OdUInt32* count = nullptr) {
    OdDgXAttributePtrArray list;
    static_cast<CDGElementGeneral*>(e->impl())->getXAttributesByHandler(handler, list);
    // Set before the return so that a count of zero is reported too.
    if (count) *count = list.size();
    return list.isEmpty() ? OdBinaryData() : list[0]->getData();
}

// Entries of one path gather on one item in entry order; the schema name is matched without
// letter case; unchanged, nothing is rewritten; changed, only what changed is.
TEST(Templates, LoadMergeAndSaveOnlyWhatChanged) {
    // The same template under two spellings of the schema name; every check in the loop must hold
    // for both.
    for (const char16_t* root : {u"Ustn_ElementParams", u"USTN_ELEMENTPARAMS"}) {
        OdDgElementTemplatePtr t = storedTemplate(root, false);
        EXPECT_EQ(t->getName(), OdString(u"Wall"));
        EXPECT_EQ(t->getTemplateId(), 3u);
        EXPECT_FALSE(t->isGroup());
        ASSERT_EQ(t->getItemCount(), 2u);
        const OdDgTemplateItem color = t->getItem(0);
        ASSERT_EQ(color.values.size(), 2u);
        // Values keep the order of their entries: the plain index was stored first, the index with
        // RGB last.
        EXPECT_EQ(color.getValue(0).color.getKind(), OdDgTemplateColor::kIndex);
        EXPECT_EQ(color.getValue(1).color.getKind(), OdDgTemplateColor::kIndexAndRgb);
        // Reading past the end differs by level: a value beyond the list is kNone and a path part
        // beyond the list is an empty string, while an item index beyond the list is an error.
        EXPECT_EQ(color.getValue(5).kind, OdDgTemplateValue::kNone);
        EXPECT_TRUE(color.getPathString(7).isEmpty());
        EXPECT_EQ(errorCode([&] { t->getItem(2); }), eInvalidIndex);
    }
    // Parameters under a different schema name do not belong to the template, so they must yield
    // no items although they hold a valid entry.
    OdDgBinXMLXAttributePtr other = OdDgBinXMLXAttribute::createObject();
    other->setRootName(OdString(u"Other"));
    other->appendValue(entry({u"A"}, plain(OdDgTemplateValue::kBool)));
    OdDgElementTemplatePtr foreign = OdDgElementTemplate::createObject();
    foreign->tmpl()->addXAttribute(0x56FF0001u, other.get());
    // A group would report no items in any case. Making this template a plain one ensures that the
    // zero below comes from the schema name.
    foreign->setGroup(false);
    EXPECT_EQ(foreign->getItemCount(), 0u);

    OdDgElementTemplatePtr t = storedTemplate(u"Ustn_ElementParams", false);
    // The bytes are taken before anything is written, as the reference for the comparisons after
    // each save.
    const OdBinaryData header = xattributeBytes(t.get(), 0x583B0001u);
    const OdBinaryData params = xattributeBytes(t.get(), 0x56FF0001u);
    t->setName(OdString(u"Wall"));  // the same name is no change: the stored X-attributes stay, in order
    // Writing the record is what brings changed fields into the X-attributes. The record itself is
    // not needed, so the result is dropped.
    static_cast<void>(dgn::writeElementRecord(t.get()));
    // A result of -1 means that no byte differs.
    EXPECT_EQ(dgn::firstDifference(xattributeBytes(t.get(), 0x583B0001u), header), -1);
    EXPECT_EQ(dgn::firstDifference(xattributeBytes(t.get(), 0x56FF0001u), params), -1);
    OdDgXAttributePtrArray all;
    t->tmpl()->getXAttributes(all);
    // The count and the first handler together show that neither attribute was removed and added
    // again at the end.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0]->getHandlerId(), 0x583B0001u);

    // New items: the parameters rebuilt, one entry per value in order; the header left alone.
    OdDgTemplateItem text;
    // This path is not in the stored parameters, so the item is appended as the third one instead
    // of joining Color or Weight.
    text.accessPath = {OdString(u"Text"), OdString(u"Bold")};
    text.values = {plain(OdDgTemplateValue::kBool)};
    t->addItem(text);
    static_cast<void>(dgn::writeElementRecord(t.get()));
    // Name, number, group flag and parent were not touched, so the header must still match the
    // bytes taken before the first save.
    EXPECT_EQ(dgn::firstDifference(xattributeBytes(t.get(), 0x583B0001u), header), -1);
    OdUInt32 count = 0;
    xattributeBytes(t.get(), 0x56FF0001u, &count);
    // The rebuilt parameters take the place of the old attribute; a count of 2 would mean the old
    // one was left beside them.
    ASSERT_EQ(count, 1u);
    // A second template is given the saved set, so its items come from the stored form and not
    // from what t holds in memory. It must show Color, Weight and Text, with both values still
    // under Color.
    OdDgElementTemplatePtr back = OdDgElementTemplate::createObject();
    back->tmpl()->setXAttributeSet(t->tmpl()->xAttributeSet().get());
    ASSERT_EQ(back->getItemCount(), 3u);
    EXPECT_EQ(back->getItem(0).values.size(), 2u);
    EXPECT_EQ(back->getItem(2).getPathString(1), OdString(u"Bold"));

    // The header keeps the parent's low 32 bits.
    back->setParentId(0x100000005ull);
    static_cast<void>(dgn::writeElementRecord(back.get()));
    OdDgXAttributePtrArray list;
    back->tmpl()->getXAttributesByHandler(0x583B0001u, list);
    ASSERT_EQ(list.size(), 1);
    // 0x100000005 needs 33 bits; its low 32 bits are 5. The name check that follows shows that
    // rebuilding the header for a new parent keeps the fields that were loaded.
    EXPECT_EQ(static_cast<OdDgTemplateHeaderXAttribute*>(list[0].get())->getTemplateRef(), 5u);
    EXPECT_EQ(static_cast<OdDgTemplateHeaderXAttribute*>(list[0].get())->getTemplateName(), OdString(u"Wall"));

    // A group has no items, whatever its parameters hold, and never rewrites them.
    OdDgElementTemplatePtr group = storedTemplate(u"Ustn_ElementParams", true);
    // The stored parameters are the same three entries that give a plain template two items, so
    // the zero comes from the group flag alone.
    EXPECT_EQ(group->getItemCount(), 0u);
    EXPECT_EQ(errorCode([&] { group->getItem(0); }), eWrongObjectType);
    EXPECT_EQ(errorCode([&] { group->addItem(text); }), eWrongObjectType);
    EXPECT_EQ(errorCode([&] { group->deleteItem(0); }), eWrongObjectType);
    const OdBinaryData groupParams = xattributeBytes(group.get(), 0x56FF0001u);
    // Renaming changes the header only. The write that follows must leave the group's parameter
    // bytes alone, even though the group shows no items.
    group->setName(OdString(u"Walls"));
    static_cast<void>(dgn::writeElementRecord(group.get()));
    EXPECT_EQ(dgn::firstDifference(xattributeBytes(group.get(), 0x56FF0001u), groupParams), -1);
}

// Makes a template in memory, and with a database also adds it there, so that it has an id but no
// place yet in the table or in a group. A number of 0 stands for not numbered: adding such a
// template to an owner gives it a number, while another number is kept.
OdDgElementTemplatePtr newTemplate(OdDgDatabase* db, const char16_t* name, bool group, OdUInt32 number = 0) {
    OdDgElementTemplatePtr t = OdDgElementTemplate::createObject();
    t->setName(OdString(name));
    t->setGroup(group);
    t->setTemplateId(number);
    if (db) {
        OdUInt64 handle = 0;
        OdDgDatabase::addObject(db, t.get(), handle);
    }
    return t;
}

// Follows numbers through two owners that count separately. Walls gets 1 in the table and Lone
// gets 1 in Empty. In Walls, Two and Seven keep 2 and 7, so Next gets 8. Late then gets 2 after
// Lone, and Empty gets 2 in the table after Walls. The order of the adds matters, because a number
// depends on what the owner already holds.
TEST(Templates, ChildrenNumberingAndTheTable) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgElementTemplateTablePtr table = db->getElementTemplateTable();
    OdDgElementTemplatePtr walls = newTemplate(nullptr, u"Walls", true);
    // Added to the collection beneath the table and not through the table's own add; the table
    // must still list the template and number it.
    table->collection()->addComponent(walls.get());
    table->collection()->addComponent(OdDgApplicationData::createObject().get());  // passed over
    ASSERT_EQ(table->memberIds().size(), 1u);
    EXPECT_EQ(walls->getTemplateId(), 1u);  // the first of the table

    // In the database but not yet in the table. It stays out until Late has been added, so the
    // table's size of 1 proves that Late went elsewhere.
    OdDgElementTemplatePtr empty = newTemplate(db.get(), u"Empty", true);
    OdDgElementTemplatePtr lone = newTemplate(nullptr, u"Lone", false);
    // Lone belongs to no database yet. Adding it as a child must also give it an id and record the
    // group's handle as its parent.
    empty->addChildTemplate(lone.get());
    EXPECT_EQ(lone->getTemplateId(), 1u);  // the first child of an empty group
    EXPECT_TRUE(lone->elementId().isNotNull());
    EXPECT_EQ(lone->getParentId(), static_cast<OdUInt64>(empty->elementId().getHandle()));

    // The numbers 2 and 7 leave a gap on purpose: the next number follows the highest one, 7 + 1 =
    // 8, and does not fill the gap at 3.
    OdDgElementTemplatePtr two = newTemplate(db.get(), u"Two", false, 2);
    OdDgElementTemplatePtr seven = newTemplate(db.get(), u"Seven", false, 7);
    OdDgElementTemplatePtr next = newTemplate(db.get(), u"Next", false);
    walls->addChildTemplate(two.get());
    walls->addChildTemplate(seven.get());
    walls->addChildTemplate(next.get());
    EXPECT_EQ(next->getTemplateId(), 8u);
    EXPECT_EQ(two->getTemplateId(), 2u);

    // A template whose parent handle names a group goes to the group, not the table.
    OdDgElementTemplatePtr late = newTemplate(db.get(), u"Late", false);
    // The parent is set by hand before the add, which is how the table finds the group that should
    // take the template.
    late->setParentId(empty->elementId().getHandle());
    table->add(late.get());
    EXPECT_EQ(table->memberIds().size(), 1u);
    // Lone holds 1 in this group, so the next number is 2. The 7 and 8 used in Walls have no
    // influence here.
    EXPECT_EQ(late->getTemplateId(), 2u);

    table->add(empty.get());
    // Only direct members of the table count: Walls holds 1, so this is 2, whatever the children
    // of Walls are numbered.
    EXPECT_EQ(empty->getTemplateId(), 2u);
    // The look-up also goes down into groups: Seven lies in Walls and Late in Empty, while Empty
    // is in the table itself. Names must match in letter case, unlike the schema name, so seven is
    // not found.
    EXPECT_EQ(table->findByName(OdString(u"Seven")), seven->elementId());
    EXPECT_EQ(table->findByName(OdString(u"Late")), late->elementId());
    EXPECT_EQ(table->findByName(OdString(u"Empty")), empty->elementId());
    EXPECT_TRUE(table->findByName(OdString(u"seven")).isNull());
    EXPECT_EQ(walls->findChildTemplate(OdString(u"Next")), next->elementId());

    OdDgElementIteratorPtr it = walls->createChildIterator();
    int n = 0;
    // Counts Two, Seven and Next. It runs before the refused adds below, so it covers just the
    // successful ones.
    for (; !it->isDone(); it->advance()) ++n;
    EXPECT_EQ(n, 3);

    // Wrong kinds, databases and owners.
    EXPECT_EQ(errorCode([&] { two->addChildTemplate(newTemplate(nullptr, u"x", false).get()); }), eWrongObjectType);
    EXPECT_EQ(errorCode([&] { two->createChildIterator(); }), eWrongObjectType);
    EXPECT_EQ(errorCode([&] { walls->addChildTemplate(OdDgApplicationData::createObject().get()); }), eWrongObjectType);
    // Kept in a variable so that the second database is alive while its template is offered to a
    // group of the first one.
    OdDgDatabasePtr otherDb = OdDgDatabase::create();
    EXPECT_EQ(errorCode([&] { walls->addChildTemplate(newTemplate(otherDb.get(), u"y", false).get()); }),
              eWrongDatabase);
    OdDgElementTemplatePtr owned = newTemplate(db.get(), u"Owned", false);
    // The owner is set by hand to a template that is not the group. The add must refuse an element
    // that already belongs elsewhere and not take it over.
    owned->setOwnerId(two->elementId());
    EXPECT_EQ(errorCode([&] { walls->addChildTemplate(owned.get()); }), eInvalidOwnerObject);
}

// Groups that are their own ancestors: the look-ups end.
TEST(Templates, CyclicParentsStop) {
    // Only A is added to the table directly. A then takes B, B takes A, and A takes itself, so
    // there is a loop of two groups and a loop of one.
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgElementTemplateTablePtr table = db->getElementTemplateTable();
    OdDgElementTemplatePtr a = newTemplate(db.get(), u"A", true);
    OdDgElementTemplatePtr b = newTemplate(db.get(), u"B", true);
    table->add(a.get());
    a->addChildTemplate(b.get());
    b->addChildTemplate(a.get());
    a->addChildTemplate(a.get());
    // A name that does not exist is the hard case: the search cannot stop early at a match, so it
    // ends only if groups already visited are not entered again.
    EXPECT_TRUE(table->findByName(OdString(u"missing")).isNull());
    EXPECT_TRUE(a->findChildTemplate(OdString(u"missing")).isNull());
    // Starting from B, the child A is one step away; the loop must not hide real children from the
    // look-up.
    EXPECT_EQ(b->findChildTemplate(OdString(u"A")), a->elementId());
    EXPECT_EQ(table->findByName(OdString(u"B")), b->elementId());

    // A template naming itself as its parent has none: it stays in the table.
    OdDgElementTemplatePtr self = newTemplate(db.get(), u"Self", true);
    // The handle exists because newTemplate has added the group to the database. When the table
    // looks for the parent it meets the group itself, which must not be added to itself.
    self->setParentId(self->elementId().getHandle());
    table->add(self.get());
    EXPECT_EQ(table->findByName(OdString(u"Self")), self->elementId());
}

// Reads one generated design by file name. The generator writes its files into a directory under
// the test's temporary directory and runs once for the whole program: made is static, so later
// calls reuse the files, and after a failed run it stays false and the next call tries again.
OdDgDatabasePtr readGenerated(const std::string& name) {
    const std::string dir = testing::TempDir() + "/templates_gen";
    static bool made = false;
    // An exit status of 0 counts as success. Only the script's normal output is discarded; its
    // error messages still reach the console. DGN_GEN_DIR must be a string literal, as it is
    // joined to its neighbours at compile time.
    if (!made)
        made =
            std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/periphery_gen.py' '" + dir + "' >/dev/null").c_str()) == 0;
    EXPECT_TRUE(made);
    // Lives until the function returns, so it spans the read of the file under dir.
    cadkit::FileAccessScope scope({dir});
    // Static because the database is handed its address and is returned to the caller, so the
    // services must outlive this function.
    static OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    db->readFile(OdString::fromUtf8(dir + "/periphery/" + name));
    return db;
}

// The generator's binary XML, written by its own encoder, read into items; the hostile group that
// names itself as its parent is listed and found.
TEST(Templates, GeneratedDesigns) {
    OdDgDatabasePtr db = readGenerated("periphery.dgn");
    // The template is found by name through the table and opened for reading; the pointer is
    // checked before use, so a missing template ends the test here.
    OdDgElementTemplatePtr t = OdDgElementTemplate::cast(
        db->getElementTemplateTable()->findByName(OdString(u"Wall template")).openElement(OdDg::kForRead).get());
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->isGroup());
    // Seven entries, the first two on one path.
    ASSERT_EQ(t->getItemCount(), 6u);
    // Two of the seven entries fall on one item, which gives 7 - 1 = 6 items, the first with two
    // values.
    EXPECT_EQ(t->getItem(0).values.size(), 2u);
    // The second value on that path carries the same RGB number that colorValue uses for colours
    // built in memory.
    EXPECT_EQ(t->getItem(0).getValue(1).color.getRgb(), 0x1E140Au);
    EXPECT_EQ(t->getItem(2).getPathString(2), OdString(u"Value"));
    EXPECT_EQ(t->getItem(2).getValue(0).stringValue, OdString(u"dashed"));
    // These coordinates have exact binary forms, so the point can be compared without a tolerance.
    EXPECT_EQ(t->getItem(3).getValue(0).point, OdGePoint3d(1.5, -2.0, 0.0));

    OdDgDatabasePtr hostile = readGenerated("hostile.dgn");
    OdDgElementTemplateTablePtr table = hostile->getElementTemplateTable();
    const OdDgElementId loop = table->findByName(OdString(u"Loop"));
    ASSERT_TRUE(loop.isNotNull());
    // Searching for a missing name makes the look-up go through the whole table, including the
    // group that is its own parent.
    EXPECT_TRUE(table->findByName(OdString(u"nothing")).isNull());
    OdDgElementTemplatePtr group = OdDgElementTemplate::cast(loop.openElement(OdDg::kForRead).get());
    // The parent handle is reported as it was stored: the loop is dealt with in the look-ups and
    // not by altering the value on reading.
    EXPECT_EQ(group->getParentId(), 0x700u);
    EXPECT_EQ(group->getItemCount(), 0u);
    // Two groups, each the other's parent: each is the other's child, neither is in the table, and
    // the look-ups end.
    const OdDgElementId ringA = hostile->elementIdForHandle(OdDbHandle(0x730));
    // The two rings are reached by handle, because a search from the table cannot get to groups
    // that are only each other's children.
    const OdDgElementId ringB = hostile->elementIdForHandle(OdDbHandle(0x731));
    OdDgElementTemplatePtr a = OdDgElementTemplate::cast(ringA.openElement(OdDg::kForRead).get());
    OdDgElementTemplatePtr b = OdDgElementTemplate::cast(ringB.openElement(OdDg::kForRead).get());
    ASSERT_TRUE(a && b);
    // Each search finds its match one step down. The search for a missing name after them has to
    // go round the ring and still end.
    EXPECT_EQ(a->findChildTemplate(OdString(u"Ring B")), ringB);
    EXPECT_EQ(b->findChildTemplate(OdString(u"Ring A")), ringA);
    EXPECT_TRUE(a->findChildTemplate(OdString(u"nothing")).isNull());
    EXPECT_TRUE(table->findByName(OdString(u"Ring A")).isNull());
    // The one member is the group Loop; neither ring group counts.
    EXPECT_EQ(table->memberIds().size(), 1u);
}

}  // namespace

namespace {

// Makes one stored link node. The node's own id is set on the X-attribute, while its parent's id,
// its name and its child ids travel inside the XML. The ids are taken as given, with no check that
// they fit together, so a test can store gaps or a folder that lists itself.
OdDgDgnLinkNodeXAttributePtr nodeAttribute(OdUInt32 id, OdInt32 parent, OdUInt32 kind, const char16_t* name,
                                           std::vector<OdUInt32> children = {}) {
    OdDgLinkNodeRecord r;
    // The tests use kind 1 for a folder, which may have children, and kinds 2 and 9 for nodes
    // without any.
    r.node = createLinkNode(kind);
    r.node->setName(OdString(name));
    r.parentId = parent;
    r.childIds = std::move(children);
    OdDgDgnLinkNodeXAttributePtr x = OdDgDgnLinkNodeXAttribute::createObject();
    x->setXAttrId(id);
    x->setXmlString(dgn::linkNodeToXml(r));
    return x;
}

// The node X-attributes of an element as (id, parent id, name, child ids) read back from their XML.
std::vector<std::string> storedNodes(const OdDgElement* e) {
    // Reads the stored X-attributes and not the nodes in memory, so the result shows what a save
    // really wrote, in stored order.
    OdDgXAttributePtrArray list;
    static_cast<CDGElementGeneral*>(e->impl())->getXAttributesByHandler(0x56F50000u, list);
    std::vector<std::string> out;
    for (const OdDgXAttributePtr& x : list) {
        OdDgLinkNodeRecord r;
        dgn::parseLinkNodeXml(static_cast<OdDgXmlXAttribute*>(x.get())->getXmlString(), r);
        // The text is the id, a less-than sign, the parent id, a space, the name and then the
        // child ids. Root 1 without a parent, named Renamed, with children 2 and 3, gives 1<0
        // Renamed 2 3. A node that could not be read shows a question mark as its name.
        std::string s = std::to_string(x->getXAttrId()) + "<" + std::to_string(r.parentId) + " " +
                        (r.node ? r.node->getName().toUtf8() : "?");
        for (OdUInt32 c : r.childIds) s += " " + std::to_string(c);
        out.push_back(s);
    }
    return out;
}

}  // namespace

// Loaded from node X-attributes of any ids; written unchanged, the stored bytes stay; renamed,
// every node is rewritten and numbered breadth first from the root's 1.
TEST(LinkSets, LoadAndSaveOnlyWhenChanged) {
    // The stored tree: root 10 named Links, with a leaf 20 and a folder 30; the folder has a leaf
    // 40 and also lists itself. The ids have gaps, so loading must follow them and not treat them
    // as positions.
    OdDgLinkSetPtr ls = OdDgLinkSet::createObject();
    auto* impl = static_cast<CDGElementGeneral*>(ls->impl());
    impl->addXAttribute(0x56F50000u, nodeAttribute(10, 0, 1, u"Links", {20, 30}).get());
    impl->addXAttribute(0x56F50000u, nodeAttribute(20, 10, 2, u"Plan").get());
    impl->addXAttribute(0x56F50000u, nodeAttribute(30, 10, 1, u"More", {40, 30}).get());
    impl->addXAttribute(0x56F50000u, nodeAttribute(40, 30, 9, u"Site").get());
    // The name of the set is that of the root node. The root is not counted among the nodes: the
    // two are its direct children 20 and 30, and node 40 is found only through its folder.
    EXPECT_EQ(ls->getName(), OdString(u"Links"));
    ASSERT_EQ(ls->getNodeCount(), 2u);
    EXPECT_EQ(ls->getNode(0)->getType(), 2u);
    // The dynamic cast also checks that a stored node of kind 1 comes back as a folder and not as
    // some general node.
    const auto* more = dynamic_cast<const OdDgFolderLinkNode*>(ls->getNode(1).get());
    ASSERT_TRUE(more);
    EXPECT_EQ(more->getChildCount(), 1u) << "the folder listing itself is attached once";
    EXPECT_EQ(errorCode([&] { ls->getNode(2); }), eInvalidIndex);

    // Taken before the write. The gaps in the ids and the folder's entry for itself must still be
    // there afterwards, as nothing was changed.
    const std::vector<std::string> before = storedNodes(ls.get());
    static_cast<void>(dgn::writeElementRecord(ls.get()));
    EXPECT_EQ(storedNodes(ls.get()), before);

    ls->setName(OdString(u"Renamed"));
    static_cast<void>(dgn::writeElementRecord(ls.get()));
    // Breadth first, 10, 20, 30 and 40 become 1, 2, 3 and 4. The nodes are now written from
    // memory, where the folder is not its own child, so More lists only 4.
    EXPECT_EQ(storedNodes(ls.get()),
              (std::vector<std::string>{"1<0 Renamed 2 3", "2<1 Plan", "3<1 More 4", "4<3 Site"}));

    // Two folders of two children each, built in memory: 2 and 3, then 4, 5 under 2 and 6, 7 under 3.
    OdDgLinkSetPtr fresh = OdDgLinkSet::createObject();
    // Two levels with two children each are needed to tell the orders apart: depth first would
    // number A 2, its leaves 3 and 4, and B 5.
    for (const char16_t* f : {u"A", u"B"}) {
        OdDgLinkNodePtr folder = createLinkNode(1);
        folder->setName(OdString(f));
        for (const char16_t* c : {u"x", u"y"}) {
            OdDgLinkNodePtr leaf = createLinkNode(2);
            leaf->setName(OdString(c));
            // The cast needs no check because the node was made with kind 1 a few lines above.
            static_cast<OdDgFolderLinkNode*>(folder.get())->addChild(leaf);
        }
        fresh->addNode(folder);
    }
    static_cast<void>(dgn::writeElementRecord(fresh.get()));
    // The root was never given a name, so two spaces stand between its parent id 0 and its first
    // child. Both folders are numbered before any leaf, which is why A lists 4 and 5 and B lists 6
    // and 7.
    EXPECT_EQ(storedNodes(fresh.get()),
              (std::vector<std::string>{"1<0  2 3", "2<1 A 4 5", "3<1 B 6 7", "4<2 x", "5<2 y", "6<3 x", "7<3 y"}));
    // A new set is given the saved attributes, so the comparison is between nodes built from the
    // stored XML and the nodes they were written from.
    OdDgLinkSetPtr back = OdDgLinkSet::createObject();
    static_cast<CDGElementGeneral*>(back->impl())
        ->setXAttributeSet(static_cast<CDGElementGeneral*>(fresh->impl())->xAttributeSet().get());
    ASSERT_EQ(back->getNodeCount(), 2u);
    // Index 1 is folder B, the last one written, whose leaves have the highest ids.
    EXPECT_TRUE(back->getNode(1)->isEqual(fresh->getNode(1)));
}
