// Levels: record blocks of every length round-tripped, material and true-colour linkages, the
// public record's rules (priority, flags, materials), the layer traits a level hands to drawing
// (a recorder golden), the level table's renumbering add, and the level mask index table.
// The test host comes from table_test.cpp (one per program).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/stream_buf.h"
#include "cadkit/testing.h"
#include "database/database.h"
#include "elements/element_record.h"
#include "file/filer.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

using dgn::testing::errorCode;

// One instance with static lifetime serves the databases of all tests here. newDesign hands out
// its address, so it has to outlive every design made from it.
OdStaticRxObject<OdDgHostAppServices> gServices;

// A new design with its default content.
OdDgDatabasePtr newDesign() {
    // The services are set before initialize, so they are already in place while the default
    // content is made. Each call gives a separate design, so tests cannot see each other's levels.
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->initialize();
    return db;
}
using Bytes = std::vector<OdUInt8>;

// Writes the low byte first by shifting, so the bytes do not depend on the host's byte order:
// 0x160F0801 becomes 01 08 0F 16.
void put32(Bytes& b, OdUInt32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(OdUInt8(v >> (8 * i)));
}
void put16(Bytes& b, OdUInt16 v) {
    b.push_back(OdUInt8(v));
    b.push_back(OdUInt8(v >> 8));
}

// A record of type 95 kind 1 (no display record) with the body and linkage words given.
Bytes levelRecord(const Bytes& body, const Bytes& linkages = {}, OdUInt32 kind = 1) {
    Bytes r;
    // Where the linkages start, counted from the record's first byte: 36 bytes of header, then the
    // body. The two counts written below leave out the first four bytes and are in 16-bit words. A
    // 72-byte body gives 108 and so (108 - 4) / 2 = 52. Body and linkages therefore need even
    // sizes, or the division drops a byte.
    const OdUInt32 before = 36 + static_cast<OdUInt32>(body.size());
    put32(r, 0);
    put16(r, 95);
    put16(r, 0x4000);
    put32(r, (before + static_cast<OdUInt32>(linkages.size()) - 4) / 2);
    put32(r, (before - 4) / 2);
    put32(r, kind);
    for (int i = 0; i < 8; ++i) r.push_back(OdUInt8(0x20 + i));  // handle
    for (int i = 0; i < 8; ++i) r.push_back(0);                  // time
    r.insert(r.end(), body.begin(), body.end());
    r.insert(r.end(), linkages.begin(), linkages.end());
    return r;
}

// Builds the linkage with its text as 16-bit units behind the two bytes FF FD, which the stored
// length counts as well. The 14 bytes ahead of the text are the head word, the linkage id, the
// string id, the length and those two bytes. The whole is rounded up to a multiple of eight and
// padded with zeros: "Brick" takes 10 bytes, so 14 + 10 = 24 needs no padding, and the head word
// is (24 - 2) / 2 = 11 with 0x1000 set.
Bytes stringLinkage(OdUInt32 stringId, const std::u16string& text) {
    Bytes units;
    for (char16_t c : text) put16(units, static_cast<OdUInt16>(c));
    const OdUInt32 size = (static_cast<OdUInt32>(units.size()) + 14 + 7) / 8 * 8;
    Bytes b;
    put16(b, static_cast<OdUInt16>(((size - 2) / 2) | 0x1000));
    put16(b, 22226);
    put32(b, stringId);
    put32(b, static_cast<OdUInt32>(units.size()) + 2);
    b.push_back(0xFF);
    b.push_back(0xFD);
    b.insert(b.end(), units.begin(), units.end());
    b.resize(size, 0);
    return b;
}

// An internal material linkage: subtype 12 (kind 0) or 13 (kind 1) and the handle.
Bytes materialLinkage(OdUInt16 subtype, OdUInt64 handle) {
    Bytes b;
    // The linkage is 16 bytes long, four 16-bit words and the handle in two halves, low half
    // first. The head word counts the 16-bit words after itself, here 7. Adding a field means
    // changing the 16 too.
    put16(b, static_cast<OdUInt16>(((16 - 2) / 2) | 0x1000));
    put16(b, 65);
    put16(b, subtype);
    put16(b, 1);
    put32(b, static_cast<OdUInt32>(handle));
    put32(b, static_cast<OdUInt32>(handle >> 32));
    return b;
}

// A block of `size` bytes: the 64 fixed bytes numbered so that each field is told apart.
Bytes levelBlock(OdUInt32 size) {
    Bytes b;
    // The step of 7 is odd, so the low byte does not repeat within 256 bytes, and a field read
    // from a wrong offset gets a wrong value. The first four bytes are 01 08 0F 16, and offset 60
    // starts with 60 * 7 + 1 = 421, which is A5 in its low byte.
    for (OdUInt32 i = 0; i < size; ++i) b.push_back(OdUInt8(i * 7 + 1));
    return b;
}

// Takes a whole record as built by levelRecord or written by writeElementRecord. A refused record
// surfaces as an error out of readElementRecord, so a test that expects a refusal makes that call
// itself inside errorCode.
OdDgLevelTableRecordPtr readLevel(const Bytes& record) {
    OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
    dgn::readElementRecord(level.get(), record.data(), record.size());
    return level;
}

// Cuts the body out of a freshly written record. The count at offset 12 is the one levelRecord
// stores second, so 4 + 2 * index is the end of the body and the linkages are left out. Three of
// its bytes are enough for the small records used here.
Bytes bodyOf(const OdDgElement* element) {
    const OdBinaryData written = dgn::writeElementRecord(element);
    const OdUInt8* p = written.getPtr();
    const OdUInt32 index = OdUInt32(p[12]) | (OdUInt32(p[13]) << 8) | (OdUInt32(p[14]) << 16);
    return Bytes(p + 36, p + 4 + 2 * index);
}

// Reaches the stored fields behind the public record. The pointer is not owned and is good only
// while the level is held, and the cast gives null for an implementation of another class.
CDGLevel* impl(const OdDgLevelTableRecordPtr& level) { return dynamic_cast<CDGLevel*>(level->impl()); }

TEST(LevelRecords, BlocksOfEveryLengthComeBackByteForByte) {
    // 64 bytes hold no 64-bit word; 70 six bytes more; 72 the word; 80 the word and a tail.
    for (OdUInt32 size : {64u, 70u, 72u, 80u}) {
        SCOPED_TRACE(size);
        const Bytes body = levelBlock(size);
        OdDgLevelTableRecordPtr level = readLevel(levelRecord(body));
        const CDGLevel* l = impl(level);
        // These two values pin the ends of the 64 fixed bytes: the entry id is read from offset 0
        // and the number from offset 60, both low byte first.
        EXPECT_EQ(l->entryId, 0x160F0801);
        EXPECT_EQ(l->number, static_cast<OdInt32>(0xBAB3ACA5u));
        // Bytes that do not make up a whole 64-bit word go to the tail: 70 - 64 leaves 6, and 80 -
        // 72 leaves 8. With 72 bytes the word takes them all, and the pattern makes it nonzero, so
        // the next check can tell whether it was read.
        EXPECT_EQ(l->tailBytes.size(), static_cast<int>(size == 70 ? 6 : size == 80 ? 8 : 0));
        EXPECT_EQ(l->recordLong != 0, size >= 72);
        EXPECT_EQ(bodyOf(level.get()), body);
    }
    // A new level writes the whole 72-byte block.
    OdDgLevelTableRecordPtr fresh = OdDgLevelTableRecord::createObject();
    const Bytes written = bodyOf(fresh.get());
    ASSERT_EQ(written.size(), 72u);
    EXPECT_EQ(written[10] | (written[11] << 8), 0x0260);  // displayed, plotted, used
}

TEST(LevelRecords, CutShortIsRefused) {
    // All of these are below the 64 fixed bytes, 62 being the closest even size. Odd sizes cannot
    // be tried, as the record counts in 16-bit words.
    for (OdUInt32 size : {0u, 2u, 40u, 62u}) {
        SCOPED_TRACE(size);
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        const Bytes record = levelRecord(levelBlock(size));
        EXPECT_NE(errorCode([&] { dgn::readElementRecord(level.get(), record.data(), record.size()); }), 0);
    }
}

TEST(LevelRecords, MaterialTextsSplitAndJoin) {
    struct Case {
        // The text goes in as string linkage 71. The palette and name are what the level makes of
        // it, and the last field is what the linkage holds after one write and a second read.
        std::u16string text;
        const char16_t* palette;
        const char16_t* name;
        std::u16string written;  // the text written back (empty: the linkage is removed)
    };
    const Case cases[] = {
        {u"\"Pal\" \"Brick\"", u"Pal", u"Brick", u"\"Pal\" \"Brick\""},
        {u"\"Brick\"", u"", u"Brick", u"\"\" \"Brick\""},
        {u"Brick", u"", u"Brick", u"\"\" \"Brick\""},
        {u"\"\" \"\"", u"", u"", u""},
        // A name with a stray quote would split otherwise out of the joined form: kept as read.
        {u"+0\"+0", u"", u"+0\"+0", u"+0\"+0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OdString(c.text.c_str()).toUtf8());
        OdDgLevelTableRecordPtr level = readLevel(levelRecord(levelBlock(72), stringLinkage(71, c.text)));
        EXPECT_EQ(level->getElementMaterialPalette(), OdString(c.palette));
        EXPECT_EQ(level->getElementMaterialName(), OdString(c.name));
        const OdBinaryData record = dgn::writeElementRecord(level.get());
        OdDgLevelTableRecordPtr again = readLevel(Bytes(record.getPtr(), record.getPtr() + record.size()));
        EXPECT_EQ(impl(again)->getStringLinkage(71), OdString(c.written.c_str()));
        // Writing a second time must change nothing more. A text such as Brick is brought to its
        // quoted form by the first write, and that form has to be stable from then on.
        EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(again.get()), record), -1);
    }
    // Two linkages of one material string: an unchanged level writes them back as read, every
    // time; a material taken away removes both, so none answers for it afterwards.
    for (const char16_t* text : {u"", u"\"Pal\" \"Brick\""}) {
        SCOPED_TRACE(OdString(text).toUtf8());
        Bytes twice = stringLinkage(72, text);
        const Bytes one = twice;
        // Both copies carry string id 72, which the override material uses, while 71 above belongs
        // to the element material. Clearing has to remove both copies: if only the first went, the
        // lookup by id would find the second.
        twice.insert(twice.end(), one.begin(), one.end());
        const Bytes read = levelRecord(levelBlock(72), twice);
        OdDgLevelTableRecordPtr level = readLevel(read);
        const OdBinaryData first = dgn::writeElementRecord(level.get());
        EXPECT_EQ(Bytes(first.getPtr(), first.getPtr() + first.size()), read);
        OdDgLevelTableRecordPtr again = readLevel(Bytes(first.getPtr(), first.getPtr() + first.size()));
        EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(again.get()), first), -1);
        if (!*text) continue;
        // Palette and name share one text, so both are emptied before the write.
        again->setOverrideMaterialPalette(OdString());
        again->setOverrideMaterialName(OdString());
        const OdBinaryData cleared = dgn::writeElementRecord(again.get());
        OdDgLevelTableRecordPtr none = readLevel(Bytes(cleared.getPtr(), cleared.getPtr() + cleared.size()));
        EXPECT_EQ(impl(none)->getStringLinkage(72), OdString());
        EXPECT_EQ(none->getOverrideMaterialName(), OdString());
    }
}

TEST(LevelRecords, TrueColourAndMaterialLinkages) {
    // The closing bracket after the third number does not stop the text from being read, whereas
    // an opening one before the first number does, as the check further down shows.
    Bytes linkages = stringLinkage(67, u"10 20 300)");
    const Bytes first = materialLinkage(12, 0x51), second = materialLinkage(12, 0x52), over = materialLinkage(13, 0x60);
    for (const Bytes* b : {&first, &second, &over}) linkages.insert(linkages.end(), b->begin(), b->end());
    OdDgLevelTableRecordPtr level = readLevel(levelRecord(levelBlock(72), linkages));
    ASSERT_TRUE(level->hasRgbColor());
    const OdCmEntityColor rgb = level->getRgbColor();
    EXPECT_EQ(rgb.red(), 10);
    EXPECT_EQ(rgb.green(), 20);
    // 300 does not fit a colour byte and is cut to its low eight bits: 300 - 256 = 44.
    EXPECT_EQ(rgb.blue(), 44);
    EXPECT_EQ(impl(level)->elementMaterialId, 0x52u);  // the later one wins
    EXPECT_EQ(impl(level)->overrideMaterialId, 0x60u);
    // Text that gives no three numbers leaves the colour unset.
    EXPECT_FALSE(readLevel(levelRecord(levelBlock(72), stringLinkage(67, u"(1,2,3)")))->hasRgbColor());
    // Written back: both material linkages from the fields, string 67 as read.
    const OdBinaryData record = dgn::writeElementRecord(level.get());
    OdDgLevelTableRecordPtr again = readLevel(Bytes(record.getPtr(), record.getPtr() + record.size()));
    EXPECT_EQ(impl(again)->elementMaterialId, 0x52u);
    EXPECT_EQ(impl(again)->overrideMaterialId, 0x60u);
    EXPECT_TRUE(again->hasRgbColor());
}

TEST(LevelRecords, PublicRecordRules) {
    OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
    EXPECT_TRUE(level->getIsDisplayedFlag());
    EXPECT_TRUE(level->getIsPlotFlag());
    EXPECT_FALSE(level->getIsFrozenFlag());
    // The null argument is on purpose: the answer comes from the level's own flags, so worldDraw
    // must not touch what it is given to draw into.
    EXPECT_TRUE(level->worldDraw(nullptr));
    struct Priority {
        OdInt32 set, stored, read;
    };
    // A priority is limited to the range -500 to 500 and stored times 1000. 1234 becomes 500 and
    // is stored as 500000, while 3 is inside the range and is stored as 3000.
    for (const Priority& p : {Priority{1234, 500000, 500}, Priority{-700, -500000, -500}, Priority{3, 3000, 3}}) {
        level->setPriority(p.set);
        EXPECT_EQ(impl(level)->displayPriority, p.stored);
        EXPECT_EQ(level->getPriority(), p.read);
    }
    // Set directly, because setPriority stores whole thousands and could not produce this value.
    // -1500 / 1000 is -1 when cut toward zero, where rounding down would give -2.
    impl(level)->displayPriority = -1500;
    EXPECT_EQ(level->getPriority(), -1);  // toward zero
    // Any override flag makes the level depend on the view.
    for (int bit = 0; bit < 4; ++bit) {
        // The lowest four bits are tried one at a time on top of 0x0260, the flags of a new level.
        // A bit left over from the previous pass would hide one that has no effect.
        impl(level)->flags = static_cast<OdUInt16>(0x0260 | (1 << bit));
        EXPECT_FALSE(level->worldDraw(nullptr)) << bit;
    }
    impl(level)->flags = 0x0260;
    EXPECT_TRUE(level->worldDraw(nullptr));
    // Items past the end read empty and change nothing.
    level->addItem({7, OdString(u"brick")});
    EXPECT_EQ(level->getItem(0).assignmentNumber, 7);
    EXPECT_EQ(level->getItem(5).assignmentNumber, 0);
    level->removeItem(5);
    EXPECT_EQ(level->getItemCount(), 1u);
    // Materials: a level is no material; outside a database the id is null.
    OdDgDatabasePtr db = newDesign();
    OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
    // The level needs a name before add takes it, and it needs to be in the table to have an
    // element id that can be passed as a material below.
    level->setName(OdString(u"Mat"));
    table->add(level.get());
    // A name is put in first so that the next call has something to clear. Passing the id of an
    // element that is no material leaves neither a name nor a handle.
    level->setElementMaterialName(OdString(u"x"));
    level->setElementMaterial(level->elementId());
    EXPECT_TRUE(level->getElementMaterialName().isEmpty());
    EXPECT_EQ(impl(level)->elementMaterialId, 0u);
    EXPECT_TRUE(OdDgLevelTableRecord::createObject()->getElementMaterialId().isNull());
}

// The golden probe: a drawable that draws on a level.
class OnLevel : public OdGiDrawable {
public:
    explicit OnLevel(OdDbStub* level) : level_(level) {}
    // Sets the layer and draws nothing, so what the recorder logs for a probe comes from the
    // level's traits.
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        OdSmartPtr<OdGiSubEntityTraits>::cast(traits)->setLayer(level_);
        return 0;
    }

private:
    // Not owned: the stub belongs to the database, which must stay alive while the probe is drawn.
    OdDbStub* level_;
};

TEST(LevelRecords, LevelsHandTheirTraitsToTheRecorder) {
    OdDgDatabasePtr db = newDesign();
    OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
    struct Level {
        const char16_t* name;
        OdUInt32 color;
        bool displayed, frozen, plotted;
    };
    // One level for each case that matters to the traits: a plain one, one not displayed, one both
    // frozen and not plotted, and one with the colour index 0xFFFFFFFF. They are drawn in this
    // order, so reordering or adding rows changes the golden text.
    const Level levels[] = {
        {u"Red", 3, true, false, true},
        {u"Off", 10, false, false, true},
        {u"Frozen", 22, true, true, false},
        {u"NoColour", 0xFFFFFFFFu, true, false, true},
    };
    std::vector<OdDbStub*> ids;
    for (const Level& l : levels) {
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        level->setName(OdString(l.name));
        level->setElementColorIndex(l.color);
        level->setIsDisplayedFlag(l.displayed);
        level->setIsFrozenFlag(l.frozen);
        level->setIsPlotFlag(l.plotted);
        table->add(level.get());
        ids.push_back(level->elementId().stub());
    }
    // Lets go of the table opened for writing before drawing starts. The levels themselves were
    // released at the end of each pass above, and only their stubs are kept.
    table.release();
    // Declared ahead of the recorder, which holds its address, so that it is destroyed after it.
    OdStaticRxObject<OdGiDefaultContext> context;
    cadkit::record::GiRecorder recorder(&context);
    for (OdDbStub* id : ids) {
        OdStaticRxObject<OnLevel> probe(id);
        recorder.draw(&probe);
    }
    CADKIT_EXPECT_GOLDEN(recorder.log().toText(), "level_traits.txt");
}

TEST(LevelTables, AddRenumbers) {
    struct Case {
        std::vector<std::pair<OdUInt32, OdInt32>> present;  // entry id, number (beside the default)
        OdUInt32 entryId;
        OdInt32 number;
        OdUInt32 givenEntryId;
        OdInt32 givenNumber;
    };
    // The new design already holds the default level with entry id 64 and number 0. An entry id of
    // 0 or one in use is replaced by the largest other id plus one, with 64 left out of the count:
    // alone with the default level the new one gets 1, beside 5 it gets 6, and beside 63 it skips
    // to 65. Number 0 is taken by the default level, so in the first two rows the number follows
    // the entry id.
    const Case cases[] = {
        {{}, 0, 0, 1, 1},
        {{{63, 63}}, 0, 0, 65, 65},      // never 64
        {{{5, 3}}, 64, 9, 6, 9},         // 64 is the default level's
        {{{2, 5}}, 7, 5, 7, 7},          // number taken: the entry id
        {{{2, 5}, {3, 7}}, 7, 5, 7, 8},  // and that taken too: the largest plus one
        {{{2, 5}}, 9, 4, 9, 4},          // nothing taken
    };
    for (const Case& c : cases) {
        // Each case starts from a new design, since levels left from an earlier row would shift
        // the largest id and number.
        OdDgDatabasePtr db = newDesign();
        OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
        int n = 0;
        for (const auto& [entryId, number] : c.present) {
            OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
            // The names L0, L1 and so on only have to differ, because add refuses an empty name
            // and one already in use.
            level->setName(OdString().format(u"L%d", n++));
            // Ids and numbers go straight into the fields. The rows must choose values that are
            // free and not 0 or 64, or add would renumber these levels too and the case would
            // start from something else.
            impl(level)->entryId = static_cast<OdInt32>(entryId);
            impl(level)->number = number;
            table->add(level.get());
        }
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        level->setName(OdString(u"new"));
        impl(level)->entryId = static_cast<OdInt32>(c.entryId);
        impl(level)->number = c.number;
        table->add(level.get());
        EXPECT_EQ(level->getLevelEntryId(), c.givenEntryId) << c.entryId;
        EXPECT_EQ(level->getLevelCode(), c.givenNumber) << c.entryId;
        // The level must also be found under the number it ended up with, not the one it came
        // with.
        EXPECT_TRUE(table->getAtNumber(static_cast<OdUInt32>(c.givenNumber)).compare(level->elementId()));
    }
}

TEST(LevelTables, AddRefusesAndTheDefaultLevel) {
    OdDgDatabasePtr db = newDesign();
    OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
    // A new design holds "Default" with entry id 64 and number 0.
    ASSERT_EQ(table->recordIds().size(), 1u);
    // This overload looks up by entry id, not by position: the table has a single record here.
    OdDgLevelTableRecordPtr def = OdDgLevelTableRecord::cast(table->getAt(64u).openElement().get());
    ASSERT_TRUE(def);
    EXPECT_EQ(def->getName(), OdString(u"Default"));
    EXPECT_EQ(def->getLevelCode(), 0);
    OdDgLevelTableRecordPtr unnamed = OdDgLevelTableRecord::createObject();
    // errorCode runs the call and returns the code of the error it raised, or 0 when it went
    // through.
    EXPECT_EQ(errorCode([&] { table->add(unnamed.get()); }), eEmptyRecordName);
    OdDgLevelTableRecordPtr twin = OdDgLevelTableRecord::createObject();
    twin->setName(OdString(u"Default"));
    EXPECT_EQ(errorCode([&] { table->add(twin.get()); }), eDuplicateRecordName);
    // The same object is used again, so a refused add must leave the record free to be added
    // later.
    twin->setName(OdString(u"default"));  // case counts
    EXPECT_EQ(errorCode([&] { table->add(twin.get()); }), 0);
    OdDgElementPtr font = OdDgFontTableRecord::createObject();
    EXPECT_EQ(errorCode([&] { table->add(font.get()); }), eNotThatKindOfClass);
    // Default and default: none of the three refused records may have stayed in the table.
    EXPECT_EQ(table->recordIds().size(), 2u);
}

TEST(LevelTables, TableBlockRoundTrips) {
    // The block is 28 bytes: two 16-bit words, a 64-bit handle and two doubles. Every field gets a
    // value of its own, so two fields swapped on reading and not on writing would show in the
    // comparison.
    Bytes body;
    put16(body, 0x1234);
    put16(body, 0x5678);
    for (int i = 0; i < 8; ++i) body.push_back(OdUInt8(0x90 + i));
    for (double v : {1.5, -2.25}) {
        OdUInt8 raw[8];
        std::memcpy(raw, &v, 8);
        body.insert(body.end(), raw, raw + 8);
    }
    OdDgLevelTablePtr table = OdDgLevelTable::createObject();
    auto* t = dynamic_cast<CDGLevelTable*>(table->impl());
    OdStreamBufPtr in = OdMemoryStream::createNew();
    in->putBytes(body.data(), static_cast<OdUInt32>(body.size()));
    // putBytes leaves the position at the end of the stream, so without this the read would find
    // no bytes.
    in->rewind();
    ASSERT_EQ(t->readData(OdDgFileFiler::createFor(in.get()).get()), eOk);
    EXPECT_EQ(t->referenceHandle, 0x9796959493929190ull);
    EXPECT_EQ(t->recordDouble2, -2.25);
    OdStreamBufPtr out = OdMemoryStream::createNew();
    t->writeData(OdDgFileFiler::createFor(out.get()).get());
    // Sized from what was written and not from the body, so a byte too many or too few fails the
    // comparison.
    Bytes written(static_cast<std::size_t>(out->length()));
    out->rewind();
    out->getBytes(written.data(), static_cast<OdUInt32>(written.size()));
    EXPECT_EQ(written, body);
}

TEST(LevelMaskIndexTables, RecordsIndicesAndNames) {
    OdDgDatabasePtr db = newDesign();
    OdDgLevelMaskIndexTablePtr table = OdDgLevelMaskIndexTable::createObject();
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(db.get(), table.get(), handle);
    auto add = [&](const char16_t* name, OdUInt32 index) {
        OdDgLevelMaskIndexTableRecordPtr record = OdDgLevelMaskIndexTableRecord::createObject();
        record->setName(OdString(name));
        // The index is set before the add, because the add checks it against the records already
        // there as well as the name.
        record->setMaskIndex(index);
        return errorCode([&] { table->addIndexRecord(record.get()); });
    };
    // Looking up a name before there are any records matters: the map then exists, and the adds
    // below have to keep it up to date. A name that is not found gives 0.
    EXPECT_EQ(table->getMaskIndexByName(OdString(u"A")), 0u);  // the first lookup builds the map
    EXPECT_EQ(add(u"A", 5), 0);
    EXPECT_EQ(add(u"a", 3), 0);
    EXPECT_EQ(table->getMaxMaskIndex(), 5u);
    EXPECT_EQ(table->getMaskIndexByName(OdString(u"A")), 5u);  // seen after the add
    EXPECT_EQ(table->getMaskIndexByName(OdString(u"a")), 3u);
    EXPECT_EQ(add(u"", 7), eEmptyRecordName);
    EXPECT_EQ(add(u"A", 7), eDuplicateRecordName);
    // The name is new, but index 3 already belongs to the record named a.
    EXPECT_EQ(add(u"B", 3), eDuplicateIndex);
    EXPECT_EQ(add(u"C", 9), 0);
    EXPECT_EQ(table->getMaxMaskIndex(), 9u);
    // The table block: words 7, 12, 9 read 12 and write back 0, 12, 0.
    Bytes body;
    for (OdUInt32 w : {7u, 12u, 9u}) put32(body, w);
    auto* t = dynamic_cast<OdDgLevelMaskIndexTableImpl*>(table->impl());
    OdStreamBufPtr in = OdMemoryStream::createNew();
    in->putBytes(body.data(), 12);
    in->rewind();
    t->readData(OdDgFileFiler::createFor(in.get()).get());
    // The largest index now comes from the block just read: it is 12, although the highest index
    // among the records is 9.
    EXPECT_EQ(table->getMaxMaskIndex(), 12u);
    OdStreamBufPtr out = OdMemoryStream::createNew();
    t->writeData(OdDgFileFiler::createFor(out.get()).get());
    Bytes written(12);
    out->rewind();
    out->getBytes(written.data(), 12);
    EXPECT_EQ(written, (Bytes{0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
