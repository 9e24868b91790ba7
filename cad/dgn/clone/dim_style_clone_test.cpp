// A dimension style copied into another design names the destination's records: its parent
// style, text style, level and line styles, merged by name or brought along; a style naming
// itself, a missing parent or a font the design lacks stay bounded; the source is unchanged.

#include <gtest/gtest.h>

#include <functional>

#include "clone/element_clone.h"
#include "clone/references.h"
#include "database/database.h"
#include "dimensions/dim_style.h"
#include "dimensions/dimension.h"
#include "elements/element_record.h"
#include "tables/level.h"
#include "tables/line_styles.h"
#include "testing/dgn_test_host.h"
#include "text/text_style.h"

namespace {

using dgn::testing::MemoryDesign;
namespace clone = dgn::clone;

// GoogleTest takes ownership of the environment and sets it up before the first test runs, so
// nothing here deletes it.
auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

// The parent is an entry number in the style table, not an element id. The record comes back after
// joining the table, so a test can go on editing the very object the clone will read.
OdDgDimStyleTableRecordPtr addStyle(MemoryDesign& d, const char16_t* name, OdUInt32 parent = 0) {
    OdDgDimStyleTableRecordPtr s = OdDgDimStyleTableRecord::createObject();
    s->setName(OdString(name));
    s->setReferencedStyleEntryId(parent);
    d.db->getDimStyleTable(OdDg::kForWrite)->add(s.get(), false);
    return s;
}
OdUInt32 addTextStyle(MemoryDesign& d, const char16_t* name) {
    OdDgTextStyleTableRecordPtr s = OdDgTextStyleTableRecord::createObject();
    s->setName(OdString(name));
    d.db->getTextStyleTable(OdDg::kForWrite)->add(s.get(), false);
    return s->getEntryId();
}
OdUInt32 addLevel(MemoryDesign& d, const char16_t* name) {
    OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
    level->setName(OdString(name));
    d.db->getLevelTable(OdDg::kForWrite)->add(level.get());
    // A level's entry number sits on the level inside the table record, so it is read through
    // level() and not from the record itself.
    return level->level()->getEntryId();
}
OdUInt32 addLineStyle(MemoryDesign& d, const char16_t* name) {
    OdDgLineStyleTableRecordPtr style = OdDgLineStyleTableRecord::createObject();
    style->styleImpl()->name = OdString(name);
    d.db->getLineStyleTable(OdDg::kForWrite)->add(style.get());
    return style->styleImpl()->entryId;
}
// Gives 0 for an id that opens nothing, so callers can compare plain numbers without a null check
// of their own.
OdUInt32 entryOf(OdDgElementId id) {
    OdDgElementPtr e = id.openElement();
    return e ? OdDgDimStyleTableRecord::cast(e.get())->getEntryId() : 0;
}
OdDgDimStyleTableRecordPtr styleNamed(MemoryDesign& d, const char16_t* name) {
    OdDgElementPtr e = d.db->getDimStyleTable()->getAt(OdString(name)).openElement();
    return OdDgDimStyleTableRecord::cast(e.get());
}

TEST(DimStyleClone, TheCopyNamesTheDestinationsRecords) {
    struct Row {
        const char* what;
        // Sets the source style up (the design holds the styles "Base" and "Child"); the parent
        // number the copy must name, worked out once the clone is done.
        std::function<void(MemoryDesign&, OdDgDimStyleTableRecord&)> setUp;
        // Runs after the clone because two of the answers exist only then: the number "Base"
        // received in the destination, and the copy's own number, which comes in as copyEntry for
        // the style that names itself.
        std::function<OdUInt32(MemoryDesign& destination, OdUInt32 copyEntry)> parentThere;
    };
    const Row rows[] = {
        {"the parent comes along under a number of the destination",
         [](MemoryDesign& d, OdDgDimStyleTableRecord& s) {
             // The parent is looked up by name because a style refers to it by the number the
             // table holds for it.
             s.setReferencedStyleEntryId(
                 OdDgDimStyleTableRecord::cast(d.db->getDimStyleTable()->getAt(OdString(u"Base")).openElement().get())
                     ->getEntryId());
         },
         [](MemoryDesign& d, OdUInt32) {
             OdDgDimStyleTableRecordPtr base = styleNamed(d, u"Base");
             EXPECT_TRUE(base);
             return base ? base->getEntryId() : 0u;
         }},
        {"a style that names itself names its copy",
         [](MemoryDesign&, OdDgDimStyleTableRecord& s) { s.setReferencedStyleEntryId(s.getEntryId()); },
         [](MemoryDesign&, OdUInt32 copyEntry) { return copyEntry; }},
        {"a missing parent keeps its number",
         [](MemoryDesign&, OdDgDimStyleTableRecord& s) { s.setReferencedStyleEntryId(77); },
         [](MemoryDesign&, OdUInt32) { return 77u; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets two fresh designs, so neither records nor numbers left by one row can
        // satisfy the checks of the next.
        MemoryDesign source(false), destination(false);
        // The destination gives out the numbers the source's records have.
        addStyle(destination, u"Other");
        // Two styles go in here because the source will hold two, "Base" and "Child". With one,
        // the second number would still be free and a clash on it would go unnoticed.
        addStyle(destination, u"Second");
        addTextStyle(destination, u"Titles");
        addLevel(destination, u"Walls");
        addLineStyle(destination, u"Dots");
        // "Notes" is the first text style added to the source, as "Titles" is in the destination.
        // The later check that the copy's number differs from this one relies on that overlap.
        const OdUInt32 notes = addTextStyle(source, u"Notes");
        const OdUInt32 dims = addLevel(source, u"Dims");
        const OdUInt32 dashes = addLineStyle(source, u"Dashes");
        addStyle(source, u"Base");
        OdDgDimStyleTableRecordPtr child = addStyle(source, u"Child");
        child->setTextStyleEntryId(notes);
        child->setLevelEntryId(dims);
        child->setDimLineStyle(dashes);
        child->setExtLineStyle(3);                  // built in: stays
        child->setTerminatorLineStyle(0x7FFFFFFF);  // by level: stays
        child->setTextFont(999);                    // past the font table: stays
        child->setDimLineColor(5);
        child->setExtLineWeight(4);
        // The row changes the parent after the common fields are set and before the snapshot
        // below, so the snapshot already holds the style exactly as the clone will meet it.
        row.setUp(source, *child);
        // The whole record is kept as bytes, so a change to any written field of the source shows
        // up in the comparison at the end, not just one in the fields this test names.
        const OdBinaryData sourceBefore = dgn::writeElementRecord(child.get());

        OdDgElementPtr into = destination.db->getDimStyleTable(OdDg::kForWrite);
        // The two designs are different databases, so this call takes the wblock path. No map is
        // passed; a temporary one carries the parent, text style, level and line style across.
        const OdDgElementId copyId = clone::cloneElementInto(child.get(), into.get());
        ASSERT_TRUE(copyId.isNotNull());
        OdDgDimStyleTableRecordPtr copy = OdDgDimStyleTableRecord::cast(copyId.openElement().get());
        ASSERT_TRUE(copy);
        // Its own number is one the destination gave out to no other record.
        const OdUInt32 own = copy->getEntryId();
        // Looking the number up must lead back to the copy itself. If another record shared the
        // number, the table could answer with that one instead.
        EXPECT_EQ(destination.db->getDimStyleTable()->getAt(own), copyId);
        EXPECT_NE(entryOf(destination.db->getDimStyleTable()->getAt(OdString(u"Other"))), own);

        // In the first row "Base" was never added to the destination by the test, so finding it
        // there at all shows that the clone brought it along.
        EXPECT_EQ(copy->getReferencedStyleEntryId(), row.parentThere(destination, own));
        OdDgElementPtr notesThere = destination.db->getTextStyleTable()->getAt(OdString(u"Notes")).openElement();
        ASSERT_TRUE(notesThere);
        EXPECT_EQ(copy->getTextStyleEntryId(), OdDgTextStyleTableRecord::cast(notesThere.get())->getEntryId());
        // Equality with the destination's "Notes" could also hold if both designs used the same
        // number. This check rules that out and shows that the value was rewritten, not carried
        // over.
        EXPECT_NE(copy->getTextStyleEntryId(), notes);
        OdDgElementPtr dimsThere = destination.db->getLevelTable()->getAt(OdString(u"Dims")).openElement();
        ASSERT_TRUE(dimsThere);
        EXPECT_EQ(copy->getLevelEntryId(), OdDgLevelTableRecord::cast(dimsThere.get())->level()->getEntryId());
        OdDgElementPtr dashesThere = destination.db->getLineStyleTable()->getAt(OdString(u"Dashes")).openElement();
        ASSERT_TRUE(dashesThere);
        EXPECT_EQ(copy->getDimLineStyle(), OdDgLineStyleTableRecord::cast(dashesThere.get())->styleImpl()->entryId);
        EXPECT_NE(copy->getDimLineStyle(), dashes);
        // From here on the values have no record to follow: 3, 0x7FFFFFFF and 999 must come
        // through the translation as they went in, as must the plain colour and weight.
        EXPECT_EQ(copy->getExtLineStyle(), 3u);
        EXPECT_EQ(copy->getTerminatorLineStyle(), 0x7FFFFFFFu);
        EXPECT_EQ(copy->getTextFont(), 999u);
        EXPECT_EQ(copy->getDimLineColor(), 5u);
        EXPECT_EQ(copy->getExtLineWeight(), 4u);
        // A result of -1 means that the two byte sequences do not differ.
        EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(child.get()), sourceBefore), -1);
    }
}

// A style whose parent the destination holds by name takes that one, and nothing is cloned.
TEST(DimStyleClone, AParentOfTheSameNameStandsForTheSources) {
    MemoryDesign source(false), destination(false);
    addStyle(destination, u"Other");
    // "Other" was added first, so "Base" has a different number here than in the source, where it
    // is the first style.
    const OdUInt32 baseThere = addStyle(destination, u"Base")->getEntryId();
    const OdUInt32 base = addStyle(source, u"Base")->getEntryId();
    OdDgDimStyleTableRecordPtr child = addStyle(source, u"Child", base);
    // With equal numbers the parent check below would pass even if nothing had been translated, so
    // the test stops here in that case.
    ASSERT_NE(base, baseThere);
    const std::size_t before = destination.db->getDimStyleTable()->recordIds().size();
    // The map is created here and handed in so that its list of placed records can still be read
    // after the clone.
    OdDgIdMappingImplPtr map = OdDgIdMappingImpl::createObject();
    OdDgElementPtr into = destination.db->getDimStyleTable(OdDg::kForWrite);
    const OdDgElementId copyId = clone::cloneElementInto(child.get(), into.get(), map.get());
    OdDgDimStyleTableRecordPtr copy = OdDgDimStyleTableRecord::cast(copyId.openElement().get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getReferencedStyleEntryId(), baseThere);
    // One more record means that "Child" alone was added; a cloned "Base" would have made it two.
    EXPECT_EQ(destination.db->getDimStyleTable()->recordIds().size(), before + 1);
    // Starts as false, so the test also fails when the map has no entry for "Base" at all.
    bool merged = false;
    for (const OdDgPlacedRecord& p : map->placedRecords())
        if (p.name == OdString(u"Base")) merged = p.merged && p.to == baseThere;
    EXPECT_TRUE(merged);
}

// A dimension names its style by handle: its copy names the destination's style of that name, or
// the style's copy there.
TEST(DimStyleClone, ADimensionsStyleComesAlong) {
    const struct {
        const char* what;
        bool destinationHasIt;
    } rows[] = {{"merged by name", true}, {"brought along", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MemoryDesign source(false), destination(false);
        addStyle(destination, u"Other");
        // Stays null in the row where the destination lacks the style, and is compared only in the
        // other row.
        const OdDgElementId there =
            row.destinationHasIt ? addStyle(destination, u"Plans")->elementId() : OdDgElementId();
        OdDgDimStyleTableRecordPtr plans = addStyle(source, u"Plans");
        OdDgDimSizeArrowPtr d = OdDgDimSizeArrow::createObject();
        // The dimension has to be in the source design before it is cloned, since an element
        // without an id is refused.
        source.add(OdDgElementPtr(d.get()));
        // The link is a raw 64-bit handle inside the dimension's record, unlike the entry numbers
        // that styles use for each other.
        d->dimension()->record().dimStyleHandle = static_cast<OdUInt64>(plans->elementId().getHandle());

        const OdDgElementId copyId = clone::cloneElementInto(d.get(), destination.model.get());
        OdDgDimensionPtr copy = OdDgDimension::cast(copyId.openElement().get());
        ASSERT_TRUE(copy);
        const OdDgElementId named = destination.db->getDimStyleTable()->getAt(OdString(u"Plans"));
        ASSERT_TRUE(named.isNotNull());
        if (row.destinationHasIt) {
            // A merge must leave the destination's own "Plans" as the record found under that
            // name.
            EXPECT_EQ(named, there);
        }
        EXPECT_EQ(copy->dimension()->record().dimStyleHandle, static_cast<OdUInt64>(named.getHandle()));
    }
}

}  // namespace
