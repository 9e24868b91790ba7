// Tag elements and tag definition sets in memory: a new tag's defaults, value types refused before
// anything changes, texts in the 8-bit and 16-bit forms with their sizes and pad bytes, records
// that read back into the same bytes, the set's flags word kept, definitions added with the next
// id, and the drawn display string.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cells/tags.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

// The record read into a fresh element of the same class, written again.
OdBinaryData reread(const OdDgElement* e) {
    const OdBinaryData record = dgn::writeElementRecord(e);
    OdDgElementPtr copy = OdDgElement::cast(e->isA()->create().get());
    dgn::readElementRecord(copy, record.getPtr(), record.size());
    return dgn::writeElementRecord(copy.get());
}

// The tag's own data: the record after its header and display record, up to the linkages.
OdBinaryData ownData(const OdDgElement* e) {
    const OdBinaryData record = dgn::writeElementRecord(e);
    const dgn::RecordFacts f = dgn::inspectRecord(record.getPtr(), record.size());
    OdBinaryData out;
    for (OdUInt32 i = f.fixedSize; i < static_cast<OdUInt32>(record.size()); ++i) out.append(record[i]);
    return out;
}

TEST(Tags, NewTagAndValueTypes) {
    OdDgTagElementPtr tag = OdDgTagElement::createObject();
    EAttribute& t = *tag->tagImpl();
    EXPECT_EQ(t.valueType, 3);
    EXPECT_EQ(t.valueSize, 4);
    EXPECT_EQ(t.headerWord, 3);
    EXPECT_EQ(tag->getLevelEntryId(), 64u);
    EXPECT_EQ(t.rotation[0], 1.0);
    t.valueType = 1;
    t.setTextValue(OdString(u"abc"));
    // A type outside 1-5 is refused and the text stays (under ASan: nothing freed and read).
    for (const OdUInt16 bad : {0, 6, 7, 0xFFFF}) {
        EXPECT_EQ(errorCode([&] { tag->setValueType(bad); }), eInvalidInput) << bad;
        EXPECT_EQ(tag->getValueType(), 1);
        EXPECT_EQ(dgn::tags::valueText(t.valueType, t.value), OdString(u"abc"));
    }
    tag->setValueType(1);
    EXPECT_EQ(t.valueSize, 4);
    const struct {
        OdUInt16 type;
        OdUInt16 size;
    } fresh[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 0}};
    for (const auto& c : fresh) {
        tag->setValueType(c.type == 1 ? 2 : 1);
        tag->setValueType(c.type);
        EXPECT_EQ(t.valueSize, c.size) << c.type;
    }
}

TEST(Tags, TextsAndPadsRoundTrip) {
    const struct {
        const char16_t* text;
        OdUInt16 size;
        bool wide;
    } cases[] = {
        {u"abc", 4, false},              // 'a' 'b' 'c' 0, no pad
        {u"ab", 3, false},               // and one pad byte
        {u"", 1, false},                 // the zero alone
        {u"Gr\u00f6\u00dfe", 14, true},  // past 7 bits: FF FE, five units and a zero unit
        {u"\u2192", 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(OdString(c.text).toUtf8()));
        OdDgTagElementPtr tag = OdDgTagElement::createObject();
        tag->setValueType(1);
        tag->tagImpl()->setTextValue(OdString(c.text));
        EXPECT_EQ(tag->tagImpl()->valueSize, c.size);
        const OdBinaryData own = ownData(tag.get());
        ASSERT_EQ(own.size(), 216 + c.size + c.size % 2);
        EXPECT_EQ(own[216] == 0xFF && own[217] == 0xFE, c.wide);
        EXPECT_TRUE(reread(tag.get()) == dgn::writeElementRecord(tag.get()));
        EXPECT_EQ(dgn::tags::valueText(1, tag->tagImpl()->value), OdString(c.text));
    }
    OdDgTagElementPtr bytes = OdDgTagElement::createObject();
    bytes->setValueType(5);
    bytes->tagImpl()->value = OdBinaryData();
    for (const OdUInt8 b : {1, 2, 3}) bytes->tagImpl()->value.append(b);
    bytes->tagImpl()->valueSize = 3;
    EXPECT_EQ(ownData(bytes.get()).size(), 216u + 4u);
    EXPECT_TRUE(reread(bytes.get()) == dgn::writeElementRecord(bytes.get()));
}

TEST(Tags, SetsKeepTheirFlagsAndNumberTheirDefinitions) {
    OdDgTagDefinitionSetPtr set = OdDgTagDefinitionSet::createObject();
    CDGAttribDefSet& s = *set->tagSetImpl();
    EXPECT_EQ(s.addDefinition(1, "A").id, 0);
    EXPECT_EQ(errorCode([&] { s.addDefinition(1, "A"); }), 27);
    EXPECT_EQ(errorCode([&] { s.addDefinition(6, "B"); }), eInvalidInput);
    EXPECT_EQ(errorCode([&] { s.addDefinition(2, ""); }), eInvalidInput);
    s.definitions[0].id = 7;
    s.definitions[0].flags = 0x1234;
    EXPECT_EQ(s.addDefinition(3, "B").id, 8);
    EXPECT_EQ(errorCode([&] { set->setName(OdString(u"a name of more than thirty-two letters")); }), eNameTooLong);
    const OdBinaryData again = reread(set.get());
    EXPECT_TRUE(again == dgn::writeElementRecord(set.get()));
    OdDgTagDefinitionSetPtr copy = OdDgTagDefinitionSet::createObject();
    dgn::readElementRecord(copy, again.getPtr(), again.size());
    ASSERT_EQ(copy->tagSetImpl()->definitions.size(), 2u);
    EXPECT_FALSE(copy->tagSetImpl()->rawKept);
    EXPECT_EQ(copy->tagSetImpl()->definitionByName("A")->flags, 0x1234);
    EXPECT_EQ(copy->tagSetImpl()->definitionById(8)->type, 3);
    // An empty set: the six words alone, data size and checksum 0.
    OdDgTagDefinitionSetPtr empty = OdDgTagDefinitionSet::createObject();
    const OdBinaryData words = ownData(empty.get());
    ASSERT_EQ(words.size(), 24u);
    OdUInt32 w[6];
    std::memcpy(w, words.getPtr(), 24);
    EXPECT_EQ(w[1], dgn::tags::kSetSignature);
    EXPECT_EQ(w[3], 0u);
    EXPECT_EQ(w[4], 0u);
}

TEST(Tags, DrawsItsValue) {
    dgn::testing::MemoryDesign d(true);
    OdDgTagElementPtr tag = OdDgTagElement::createObject();
    EAttribute& t = *tag->tagImpl();
    tag->setValueType(1);
    t.setTextValue(OdString(u"Widget"));
    t.tagFlags = 1;  // shows its value
    t.storedHeight = t.storedWidth = 2 / 0.006;
    t.origin = OdGePoint3d(5, 6, 0);
    d.add(tag);
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.drawCatching(tag.get());
    context.setDatabase(nullptr);
    const std::string log = recorder.log().toText();
    EXPECT_NE(log.find("text pos=(5,6,0)"), std::string::npos) << log;
    EXPECT_NE(log.find("size=2 "), std::string::npos) << log;
    EXPECT_NE(log.find("\"Widget\""), std::string::npos) << log;
    // Showing its name without a set: nothing to show, nothing drawn.
    t.tagFlags = 0;
    cadkit::record::GiRecorder second(&context, options);
    context.setDatabase(d.db.get());
    second.drawCatching(tag.get());
    context.setDatabase(nullptr);
    EXPECT_EQ(second.log().toText().find("text pos"), std::string::npos);
}

}  // namespace
