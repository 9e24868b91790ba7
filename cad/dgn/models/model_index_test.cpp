// The model table: numbers, look-ups, the default model and the index stream.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "linkages/stored_fields.h"
#include "models/model_classes.h"
#include "platform/common/byte_order.h"
#include "testing/dgn_test_host.h"

namespace dgn {
namespace {

// The DGN module gives the models their classes, for the whole program (the model class tests too).
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

std::string text(const OdString& s) { return s.toUtf8(); }

// The number goes straight onto the model, past the table's counter: addComponent keeps it, while
// add replaces it with the table's next number.
CDGModelPtr numbered(OdUInt32 n, const char* name = "") {
    CDGModelPtr m = OdDgModel::createObject();
    m->modelImpl()->setModelNumber(n);
    m->setName(OdString::fromUtf8(name));
    return m;
}

// A row holds the numbers present, the counter before add and the number expected. With {1, 5, 7}
// and counter 5, 5 is taken, so the highest plus one gives 8. With {3} and counter 0, neither 0
// nor 1 is taken, so 1 is handed out although 3 is higher.
TEST(ModelTable, NextNumbersAreNeverShared) {
    struct Case {
        std::vector<OdUInt32> numbers;
        OdUInt32 counter;
        OdUInt32 next;
    } cases[] = {
        {{1, 7}, 5, 6}, {{1, 5, 7}, 5, 8}, {{1, 6}, 5, 7}, {{}, 0, 1}, {{3}, 0, 1}, {{1}, 0, 2},
    };
    for (const Case& c : cases) {
        CDGModelsList t;
        for (OdUInt32 n : c.numbers) t.addComponent(numbered(n));
        t.lastModelNumber = c.counter;
        auto m = numbered(0);
        t.add(m);
        EXPECT_EQ(m->getModelNumber(), c.next) << "counter " << c.counter;
        EXPECT_EQ(t.lastModelNumber, c.next);
        EXPECT_EQ(t.findModelByNumber(c.next), m);
    }
    CDGModelsList full;
    // The counter plus one is 0xFFFFFFFF, which this model holds, and it is also the highest
    // number, so one more would wrap to 0. nextModelNumber throws instead.
    full.addComponent(numbered(0xFFFFFFFFu));
    full.lastModelNumber = 0xFFFFFFFEu;
    EXPECT_THROW(full.nextModelNumber(), OdError);
}

TEST(ModelTable, LookupsAndTheDefaultModel) {
    CDGModelsList t;
    EXPECT_TRUE(t.getDefaultModel().isNull());
    EXPECT_EQ(t.countModels(), 0u);
    CDGModelPtr def = t.createDefaultModel(true);
    EXPECT_EQ(text(def->getName()), "Model");
    EXPECT_EQ(text(def->getDescription()), "Default Model");
    EXPECT_EQ(def->getModelNumber(), 1u);
    EXPECT_EQ(t.findModelByName(OdString::fromUtf8("model")), def);
    EXPECT_TRUE(t.findModelByName(OdString()).isNull());
    auto twin = numbered(1, "Twin");
    // addComponent accepts a number that is already present, which is how two models come to share
    // number 1 here.
    t.addComponent(twin);
    EXPECT_EQ(t.findModelByNumber(1), def);  // the earlier of two with one number
    // The look-ups, the count and has all go through models(), which skips erased entries, so this
    // one flag hides the model from them while the table still holds it.
    def->impl()->erased = true;
    EXPECT_EQ(t.findModelByNumber(1), twin);
    EXPECT_FALSE(t.has(def->modelImpl()));
    EXPECT_EQ(t.countModels(), 1u);
    // The stored default number is still 1 and the twin carries it, so it is found by number,
    // without the fallback to the first model.
    EXPECT_EQ(t.getDefaultModel(), twin);
    t.modelPass(3);
    EXPECT_EQ(twin->getWorkingUnitLevel(), 3);
}

// An index entry as a file may hold it; `extra` bytes pad it past its fields.
void entry(StoredWriter& w, OdUInt16 type, OdUInt16 flags, OdUInt32 number, const std::u16string& name,
           const std::u16string& description, const std::vector<OdUInt8>& data, OdUInt32 extra = 0,
           long sizeOverride = -1) {
    // The 32 fixed bytes come first, then two bytes for each UTF-16 unit, the data and the
    // padding. The sheet entry below has five name units and 12 data bytes: 32 + 10 + 12 = 54.
    const OdUInt32 size = 32 + 2 * name.size() + 2 * description.size() + data.size() + extra;
    w.u16(type);
    w.u16(flags);
    w.u32(number);
    w.real(1234567.0);
    // An override changes only the stated size, and the bytes that follow stay the same. Negative
    // means no override, so that 0 can be stated too.
    w.u16(sizeOverride >= 0 ? static_cast<OdUInt32>(sizeOverride) : size);
    w.u16(2 * name.size());
    w.u16(2 * description.size());
    w.u16(0);
    w.u16(data.size());
    w.u16(0x77);
    w.u32(0);
    for (char16_t c : name) w.u16(c);
    for (char16_t c : description) w.u16(c);
    for (OdUInt8 b : data) w.u8(b);
    for (OdUInt32 i = 0; i < extra; ++i) w.u8(0xEE);
}

// The count is whatever the caller states and is not tied to the entries appended later, so a test
// can declare more than it writes.
StoredWriter header(OdUInt32 count) {
    StoredWriter w;
    w.u32(0xAA00BA11u);
    w.u32(4);
    w.u32(count);
    w.u32(0);
    return w;
}

TEST(ModelIndex, ReadsAndWritesBackTheSameBytes) {
    StoredWriter w = header(3);
    entry(w, 0, 1, 0, u"Design", u"Main design", {});
    // Flags 0x0F set all four bits: 3D, read-only, the index flag and the table entry flag. The 12
    // data bytes read as little-endian values 1 and 2, then the words 0xBBAA and 0xDDCC.
    entry(w, 1, 0x0F, 0x1a, u"Sheet", u"", {1, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD});
    entry(w, 0, 2, 2, u"", u"No name", {0, 0, 0, 0, 5, 0, 0, 0});
    CDGModelsList t;
    ASSERT_EQ(t.loadModelIndex(w.bytes().getPtr(), w.size()), eOk);
    ASSERT_EQ(t.pendingModels.size(), 3u);
    const CDGModel& sheet = *t.pendingModels[1]->modelImpl();
    EXPECT_TRUE(sheet.isSheet());
    EXPECT_EQ(text(sheet.getStorageName()), "#00001a");
    EXPECT_FALSE(sheet.isThreeDimensional() == false);
    EXPECT_TRUE(sheet.isReadOnly() && sheet.getIndexFlag() && sheet.tableEntryFlag);
    ASSERT_EQ(sheet.tableEntryData.words.size(), 2u);
    EXPECT_EQ(sheet.tableEntryData.words[1], 0xDDCC);
    EXPECT_EQ(t.pendingModels[2]->modelImpl()->tableEntryData.b, 5);  // B alone is kept
    // Loading only fills pendingModels, while saving walks the table's own models. addComponent
    // keeps the numbers 0, 0x1a and 2, which add would replace.
    for (const CDGModelPtr& m : t.pendingModels) t.addComponent(m);
    // Saving stamps entries with the clock, not with the time read, so the clock must return the
    // value that entry() wrote for the bytes to match.
    t.setClock([] { return 1234567.0; });
    const OdBinaryData out = t.saveModelIndex();
    ASSERT_EQ(out.size(), w.size());
    EXPECT_EQ(std::memcmp(out.getPtr(), w.bytes().getPtr(), w.size()), 0);
}

TEST(ModelIndex, TableEntryDataComesBackWhole) {
    struct Case {
        std::vector<OdUInt8> data;
        OdUInt32 written;  // bytes of data written back
    } cases[] = {
        {{}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 7, 0, 0, 0}, 8},
        {{0, 0, 0, 0, 0, 0, 0, 0, 9, 0}, 10},
        {{0, 0, 0, 0, 7, 0, 0, 0, 9, 0}, 10},
        {{1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 8, 0}, 12},
        {{1, 0, 0, 0, 0, 0, 0}, 0},  // too short for the two values
    };
    for (const Case& c : cases) {
        StoredWriter w = header(1);
        entry(w, 0, 0, 1, u"", u"", c.data);
        CDGModelsList t;
        ASSERT_EQ(t.loadModelIndex(w.bytes().getPtr(), w.size()), eOk);
        t.addComponent(t.pendingModels[0]);
        const OdBinaryData out = t.saveModelIndex();
        // 16 bytes of index header, then the data size field at offset 24 of the entry.
        ASSERT_EQ(load_le16(out.getPtr() + 16 + 24), c.written) << c.data.size();
        if (c.written) {
            // Both texts are empty, so the data starts right behind the header and the fixed
            // fields: 16 + 32 = 48.
            EXPECT_EQ(std::memcmp(out.getPtr() + 48, c.data.data(), c.written), 0) << c.data.size();
        }
    }
}

TEST(ModelIndex, EntriesLargerThanTheirFieldsAndEmbeddedZeros) {
    StoredWriter w = header(2);
    // The explicit length 5 keeps the zero inside the name. Reading stops the text at "Ab", yet
    // the description is still found 10 bytes on, by the stated name size, and the 14 padding
    // bytes are skipped by the entry size.
    entry(w, 0, 0, 5, std::u16string(u"Ab\0cd", 5), u"x", {}, 14);
    entry(w, 0, 0, 6, u"Next", u"", {});
    CDGModelsList t;
    ASSERT_EQ(t.loadModelIndex(w.bytes().getPtr(), w.size()), eOk);
    ASSERT_EQ(t.pendingModels.size(), 2u);
    EXPECT_EQ(text(t.pendingModels[0]->getName()), "Ab");
    EXPECT_EQ(text(t.pendingModels[0]->getDescription()), "x");
    EXPECT_EQ(text(t.pendingModels[1]->getName()), "Next");
    EXPECT_EQ(t.pendingModels[1]->getModelNumber(), 6u);
}

TEST(ModelIndex, HostileIndexes) {
    CDGModelsList t;
    EXPECT_EQ(t.loadModelIndex(nullptr, 0), eInvalidInput);
    {
        // A count of 2^31 over one entry: one entry read, nothing reserved for the rest.
        StoredWriter w = header(0x80000000u);
        entry(w, 0, 0, 1, u"One", u"", {});
        // The entry takes 32 + 6 = 38 bytes, and 38 / 32 caps the count at 1, so the loop ends
        // normally and the result is eOk, not eEndOfFile.
        EXPECT_EQ(t.loadModelIndex(w.bytes().getPtr(), w.size()), eOk);
        EXPECT_EQ(t.pendingModels.size(), 1u);
        EXPECT_LE(t.pendingModels.capacity(), 1u);
    }
    {
        // Entry size 0, and one smaller than its name: refused, the entries before kept.
        for (OdUInt32 size : {0u, 33u}) {
            StoredWriter w = header(2);
            entry(w, 0, 0, 1, u"One", u"", {});
            entry(w, 0, 0, 2, u"Two", u"", {}, 0, size);
            EXPECT_EQ(t.loadModelIndex(w.bytes().getPtr(), w.size()), eInvalidInput) << size;
            // Each load clears pendingModels first, so the one entry comes from this read and not
            // from an earlier block.
            EXPECT_EQ(t.pendingModels.size(), 1u);
        }
    }
    {
        // Cut inside the second entry's name: the end of the stream ends the read.
        StoredWriter w = header(2);
        entry(w, 0, 0, 1, u"One", u"", {});
        entry(w, 0, 0, 2, u"Second model", u"", {});
        // The second entry states 32 + 24 = 56 bytes but only 53 remain. Its fixed fields fit, so
        // it is the check against the stated size that ends the read.
        EXPECT_EQ(t.loadModelIndex(w.bytes().getPtr(), w.size() - 3), eEndOfFile);
        EXPECT_EQ(t.pendingModels.size(), 1u);
        EXPECT_EQ(t.loadModelIndex(w.bytes().getPtr(), 10), eEndOfFile);
    }
    {
        // Table entry data cut short: what was read stays.
        StoredWriter w = header(1);
        entry(w, 0, 0, 1, u"", u"", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 0}, 0, 32 + 12);
        EXPECT_EQ(t.loadModelIndex(w.bytes().getPtr(), w.size()), eOk);
        EXPECT_EQ(t.pendingModels[0]->modelImpl()->tableEntryData.words.size(), 2u);
    }
}

TEST(ModelIndex, AnEntryTooLargeForItsSizeFieldIsNotWritten) {
    CDGModelsList t;
    auto m = numbered(1, "n");
    m->setDescription(OdString(OdChar(u'd'), 32751));  // 32 + 2 + 65502 bytes: one too many
    t.addComponent(m);
    EXPECT_THROW(t.saveModelIndex(), OdError);
    // The failed save changed nothing in the table, so the same model can be shortened and saved
    // again.
    m->setDescription(OdString(OdChar(u'd'), 32750));
    const OdBinaryData out = t.saveModelIndex();
    // 32 + 2 + 65500 = 65534. Texts and data words take two bytes a unit, so entry sizes are even
    // and this is the largest one that fits 16 bits.
    EXPECT_EQ(load_le16(out.getPtr() + 16 + 16), 0xFFFEu);
}

TEST(ModelIndex, EmptyTableWritesItsHeaderOnly) {
    CDGModelsList t;
    const OdBinaryData out = t.saveModelIndex();
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(load_le32(out.getPtr()), 0xAA00BA11u);
    EXPECT_EQ(load_le32(out.getPtr() + 4), 4u);
    EXPECT_EQ(load_le32(out.getPtr() + 8), 0u);
}

}  // namespace
}  // namespace dgn
