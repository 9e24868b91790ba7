// The tag records: the fields of v7_tags_gen.py's designs worked out from its words, hostile
// counts and lengths bounded at the element's end, records cut inside their fixed fields kept as
// read, a tag's setters encoding in the units it was read in, 16-bit defaults kept with the definitions
// after them, an unknown type keeping the definitions before it; read records written back byte
// for byte; what the setters and `Create` encode reads back through the readers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "cadkit/path_policy.h"
#include "platform/common/byte_order.h"
#include "testing/dgn_test_host.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"
#include "v7/tag_records.h"
#include "v7/testing/v7_builder.h"
#include "v7/writer.h"

using namespace dgn7::testing;
namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

constexpr double kPi = 3.141592653589793;

using dgn::testing::errorCode;

Bytes design(const std::vector<Bytes>& elements) {
    Bytes file = settingsElement({});
    for (const Bytes& e : elements) putBytes(file, e);
    putBytes(file, endOfDesign());
    return file;
}

void readBytes(const Bytes& file, CIsffRecordsList& list) {
    CIsffInStream in(file.data(), file.size());
    readDesign(in, OdString(u"memory"), list);
}

// One record as the writer writes it.
Bytes written(I_dgRecHeader* record) {
    OdMemoryStreamPtr memory = OdMemoryStream::createNew();
    {
        CIsffOutStream out{OdStreamBufPtr(memory)};
        writeRecord(out, record);
        out.finishElement();
    }
    Bytes b(std::size_t(memory->length()));
    memory->seek(0, cadkit::kSeekBegin);
    if (!b.empty()) memory->getBytes(b.data(), OdUInt32(b.size()));
    return b;
}

// The record read back from the writer's bytes of `record`.
template <class T>
T* readBack(I_dgRecHeader* record, CIsffRecordsList& list) {
    readBytes(design({written(record)}), list);
    EXPECT_EQ(list.count(), 2);
    return list.count() == 2 ? dynamic_cast<T*>(list.getAt(1)) : nullptr;
}

// A tag body: the 118 fixed bytes with the fields the cases vary, then `value`.
Bytes tagBody(std::uint16_t type, std::uint8_t lengthByte, std::uint16_t lengthWord, const Bytes& value) {
    Bytes b;
    putNativeLong(b, 0);
    putWord(b, 3);
    b.push_back(11);
    b.push_back(0);
    for (std::int32_t v : {100, 200, 0}) putNativeLong(b, v);  // the origin
    for (int i = 0; i < 3; ++i) putNativeLong(b, 0);           // the offset
    putNativeLong(b, 5);                                       // the set key
    putWord(b, 1);
    putWord(b, type);
    b.resize(b.size() + 8, 0);   // three words and the option flags
    b.resize(b.size() + 20, 0);  // the option angle and values
    b.resize(b.size() + 4, 0);
    putNativeLong(b, 1000);
    putNativeLong(b, 2000);
    putNativeLong(b, 9000000);      // 25 degrees
    b.resize(b.size() + 12, 0xAB);  // not interpreted
    b.resize(b.size() + 12, 0);
    b.push_back(3);  // font
    b.push_back(2);  // justification
    b.resize(b.size() + 4, 0);
    b.push_back(lengthByte);
    b.push_back(0x5A);  // the tail byte
    putWord(b, lengthWord);
    EXPECT_EQ(b.size(), 118u);
    putBytes(b, value);
    return b;
}

Bytes tagElement(const Bytes& body, const Bytes& linkages = {}) {
    Display d;
    d.type = 37;
    d.body = body;
    d.linkages = linkages;
    return displayElement(d);
}

Bytes text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// A set element: the six words, name, second text, then the definitions as given.
Bytes setElement(std::uint16_t count, const Bytes& definitions, const Bytes& linkages = {}) {
    Display d;
    d.type = 66;
    d.level = 24;
    for (std::uint16_t w : {1, 3969, 0, 0}) putWord(d.body, w);
    putWord(d.body, count);
    putWord(d.body, 3);
    putBytes(d.body, text("S"));
    putBytes(d.body, text(""));
    putBytes(d.body, definitions);
    d.linkages = linkages;
    return displayElement(d);
}

Bytes definitionBytes(const std::string& name, std::uint16_t number, std::uint16_t type, const Bytes& defaultValue) {
    Bytes b = text(name);
    putWord(b, number);
    putBytes(b, text("?"));
    putWord(b, type);
    for (std::uint8_t k : {1, 2, 3, 4, 5}) b.push_back(k);
    putBytes(b, defaultValue);
    return b;
}

class V7TagRecords : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dgn_v7_tag_records_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string cmd = "/usr/bin/python3 '" + std::string(DGN_V7_TAGS_GENERATOR) + "' '" + dir_.string() + "'";
        ASSERT_EQ(::system(cmd.c_str()), 0) << cmd;
        gEnv->host().clearWarnings();
    }
    void TearDown() override { fs::remove_all(dir_); }
    void read(const std::string& name, CIsffRecordsList& list) {
        cadkit::FileAccessScope scope({dir_.string()});
        readDesignFile(OdString::fromUtf8((dir_ / name).string()), list);
    }
    fs::path dir_;
};

TEST_F(V7TagRecords, SetsOfTheGeneratedDesign) {
    CIsffRecordsList list;
    read("tags2d.dgn", list);
    ASSERT_EQ(list.tagSets.size(), 2u);
    CIsffTagSet& set = *list.tagSets[0];
    EXPECT_EQ(set.getName(), OdString(u"PART"));
    EXPECT_EQ(set.bodyWords, (std::array<OdUInt16, 5>{1, 3969, 0, 0, 3}));
    OdUInt32 key = 0;
    ASSERT_TRUE(set.getSetKey(key));
    EXPECT_EQ(key, 101u);
    const struct {
        const char16_t* name;
        OdUInt16 number, type;
    } expected[] = {{u"NAME", 1, 1}, {u"COUNT", 2, 2}, {u"SERIAL", 3, 3}, {u"WEIGHT", 4, 4},
                    {u"BLOB", 5, 5}, {u"", 6, 1},      {u"NAME", 7, 1}};
    ASSERT_EQ(set.getDefinitionCount(), int(std::size(expected)));
    for (int i = 0; i < set.getDefinitionCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(set.getDefinition(i)->getName(), OdString(expected[i].name));
        EXPECT_EQ(set.getDefinition(i)->getTagNumber(), expected[i].number);
        EXPECT_EQ(set.getDefinition(i)->getValueType(), expected[i].type);
    }
    EXPECT_EQ(set.getDefinition(0)->getPrompt(), OdString(u"Name?"));
    EXPECT_EQ(set.getDefinition(0)->getStringDefault(), OdString(u"none"));
    EXPECT_EQ(set.getDefinition(1)->getShortDefault(), 7);  // one word, the definitions after it kept
    EXPECT_EQ(set.getDefinition(2)->getLongDefault(), 123456);
    EXPECT_EQ(set.getDefinition(3)->getDoubleDefault(), 2.5);
    EXPECT_EQ(set.getDefinition(6)->getStringDefault(), OdString(u"x"));
    EXPECT_EQ(set.damage, 0u);
    // Defaults of another type, an index past the count.
    EXPECT_EQ(errorCode([&] { set.getDefinition(2)->getStringDefault(); }), eIllegalEntityType);
    EXPECT_EQ(errorCode([&] { set.getDefinition(0)->getLongDefault(); }), eIllegalEntityType);
    EXPECT_EQ(errorCode([&] { set.getDefinition(7); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { set.getDefinition(-1); }), eInvalidIndex);
}

TEST_F(V7TagRecords, TagsOfTheGeneratedDesigns) {
    CIsffRecordsList list;
    read("tags2d.dgn", list);
    ASSERT_EQ(list.count(), 11);
    const double width = 83333 * 0.006;  // int32(500 / 0.006) over 0.006
    const struct {
        OdUInt32 set;
        OdUInt16 number, type;
        OdGePoint3d point;
        double degrees;
        bool displayed;
    } expected[] = {
        {101, 1, 1, {10000, 12000, 0}, 0, true},  {101, 2, 2, {20000, 12000, 0}, 30, true},
        {101, 3, 3, {10000, 16000, 0}, 0, false}, {101, 4, 4, {10000, 20000, 0}, 0, true},
        {101, 5, 5, {10000, 24000, 0}, 0, true},  {102, 2, 1, {0, 0, 0}, 0, true},
    };
    std::vector<CIsffTag*> tags;
    for (int i = 4; i < 10; ++i) tags.push_back(dynamic_cast<CIsffTag*>(list.getAt(i)));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(tags[i], nullptr);
        const CIsffTag& t = *tags[i];
        EXPECT_EQ(t.getTagSetId(), expected[i].set);
        EXPECT_EQ(t.getTagNumber(), expected[i].number);
        EXPECT_EQ(t.getValueType(), expected[i].type);
        EXPECT_LE(t.origin.point.distanceTo(expected[i].point), 1e-9);
        EXPECT_NEAR(t.getTextWidth(), width, 1e-9);
        EXPECT_NEAR(t.getTextHeight(), width, 1e-9);
        double m[9];
        t.getRotation(m);
        EXPECT_NEAR(std::atan2(m[3], m[0]), expected[i].degrees * kPi / 180, 1e-9);
        EXPECT_EQ(t.isDisplayed(), expected[i].displayed);
        EXPECT_EQ(t.headWord, 3);
        EXPECT_EQ(t.damage, 0u);
    }
    EXPECT_EQ(tags[0]->getStringValue(), OdString(u"Widget"));
    EXPECT_EQ(tags[1]->getShortValue(), 42);
    EXPECT_EQ(tags[2]->getLongValue(), -7);
    EXPECT_EQ(tags[2]->tagFlags, 15);
    EXPECT_EQ(tags[3]->getDoubleValue(), 3.25);
    EXPECT_EQ(tags[4]->getBinaryValue().size(), 3);
    EXPECT_EQ(tags[4]->getBinaryValue()[2], 3);
    EXPECT_EQ(errorCode([&] { tags[0]->getShortValue(); }), eIllegalEntityType);
    // The associated origin: kind 1 on element 202, vertex 1, one half; the offset 1000 up.
    DG_ASSOC_POINT origin;
    OdGePoint3d offset;
    tags[5]->getOrigin(origin, offset);
    EXPECT_EQ(origin.kind, 1u);
    EXPECT_EQ(origin.targetId, 202u);
    EXPECT_EQ(origin.vertex, 1);
    EXPECT_EQ(origin.numerator, 1);
    EXPECT_EQ(origin.divisor, 2);
    EXPECT_LE(offset.distanceTo(OdGePoint3d(0, 1000, 0)), 1e-9);

    CIsffRecordsList three;
    read("tags3d.dgn", three);
    auto* turned = dynamic_cast<CIsffTag*>(three.getAt(2));
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->getStringValue(), OdString(u"Turned"));
    EXPECT_LE(turned->origin.point.distanceTo(OdGePoint3d(5000, 6000, 7000)), 1e-9);
    double q[4];
    double m[9], rows[3][3];
    turned->getRotation(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rows[r][c] = m[3 * r + c];
    matrixToQuaternion(rows, q);
    EXPECT_NEAR(std::fabs(q[0]), std::cos(kPi / 12), 1e-6);
    EXPECT_NEAR(std::fabs(q[3]), std::sin(kPi / 12), 1e-6);
}

TEST_F(V7TagRecords, DamagedDesignsAreBoundedAtTheElementsEnd) {
    CIsffRecordsList past;
    read("tags_binary_past.dgn", past);
    auto* tag = dynamic_cast<CIsffTag*>(past.getAt(2));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->getBinaryValue().size(), 10);  // 300 said, 10 held
    EXPECT_EQ(tag->damage, unsigned(dgn7::kTagValuePastElement));
    EXPECT_EQ(past.getAt(3)->getType(), 3);  // the next element intact

    CIsffRecordsList count;
    read("tags_count_past.dgn", count);
    ASSERT_EQ(count.tagSets.size(), 1u);
    EXPECT_EQ(count.tagSets[0]->getDefinitionCount(), 2);
    EXPECT_EQ(count.tagSets[0]->getDefinition(1)->getLongDefault(), 5);
    EXPECT_EQ(count.tagSets[0]->damage, unsigned(dgn7::kTagCountPastElement));
    EXPECT_EQ(count.getAt(3)->getType(), 3);
}

TEST(V7TagRecordsInMemory, BinaryLengthsTextsAndTypes) {
    // Length byte 7 wins over the word; byte 0 takes the word (300, all held here).
    Bytes many(300, 0x11);
    const struct {
        std::uint8_t lengthByte;
        std::uint16_t lengthWord;
        int read;
    } lengths[] = {{7, 300, 7}, {0, 300, 300}, {0, 0, 0}};
    for (const auto& k : lengths) {
        CIsffRecordsList list;
        readBytes(design({tagElement(tagBody(5, k.lengthByte, k.lengthWord, many))}), list);
        auto* tag = dynamic_cast<CIsffTag*>(list.getAt(1));
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->getBinaryValue().size(), k.read);
        EXPECT_EQ(tag->tailByte, 0x5A);
        EXPECT_EQ(tag->getFont(), 3);
        EXPECT_EQ(tag->getJustification(), 2);
        // 25 degrees; the 12 bytes after the angle are not read as anything.
        double m[9];
        tag->getRotation(m);
        EXPECT_NEAR(std::atan2(m[3], m[0]), 25 * kPi / 180, 1e-12);
    }
    // A text stops at its first zero byte; bytes above 127 become characters of that code.
    CIsffRecordsList texts;
    readBytes(design({tagElement(tagBody(1, 0, 0, Bytes{'c', 0xE9, 0, 'x', 0}))}), texts);
    EXPECT_EQ(dynamic_cast<CIsffTag*>(texts.getAt(1))->getStringValue(), OdString(u"c\u00e9"));
    // An unknown value type reads no value; the record is kept.
    CIsffRecordsList unknown;
    readBytes(design({tagElement(tagBody(9, 0, 0, Bytes{1, 2}))}), unknown);
    ASSERT_NE(dynamic_cast<CIsffTag*>(unknown.getAt(1)), nullptr);
    // A 16-bit default keeps the definitions after it; an unknown type keeps those before it.
    const Bytes defs = [] {
        Bytes b = definitionBytes("A", 1, 1, text("a"));
        Bytes w;
        putWord(w, 0xFFFE);
        putBytes(b, definitionBytes("B", 2, 2, w));
        putBytes(b, definitionBytes("C", 3, 5, {}));
        putBytes(b, definitionBytes("D", 4, 9, {}));
        putBytes(b, definitionBytes("E", 5, 1, text("e")));
        return b;
    }();
    CIsffRecordsList sets;
    readBytes(design({setElement(5, defs)}), sets);
    ASSERT_EQ(sets.tagSets.size(), 1u);
    CIsffTagSet& set = *sets.tagSets[0];
    ASSERT_EQ(set.getDefinitionCount(), 3);
    EXPECT_EQ(set.getDefinition(1)->getShortDefault(), -2);
    EXPECT_EQ(set.getDefinition(2)->getName(), OdString(u"C"));  // right after its five kept bytes
    EXPECT_EQ(set.getDefinition(2)->extraBytes, (std::array<OdUInt8, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(set.damage, unsigned(dgn7::kTagUnknownType));
    OdUInt32 key = 7;
    EXPECT_FALSE(set.getSetKey(key));  // no linkage: the conversion takes key 0
}

// A tag cut inside its 118 fixed bytes and a set cut inside its six words: kept, with what they
// hold decoded and the cut said, written back as read; the next element intact. A setter then
// encodes the tag whole.
TEST(V7TagRecordsInMemory, CutRecordsAreKeptAsRead) {
    Display line;
    line.body = line2d(0, 0, 10, 10);
    const Bytes lineBytes = displayElement(line);
    Bytes link;
    putNativeLong(link, 77);
    const struct {
        std::size_t size;
        bool linked;
        OdUInt32 setKey;
        double width;
        OdUInt8 tailByte;
    } cuts[] = {
        {0, false, 0, 0, 0}, {34, false, 0, 0, 0}, {36, true, 5, 0, 0}, {100, true, 5, 6, 0}, {116, false, 5, 6, 0x5A},
    };
    for (const auto& k : cuts) {
        SCOPED_TRACE(k.size);
        Bytes body = tagBody(1, 0, 0, text("lost"));
        body.resize(k.size);
        const Bytes tagBytes = tagElement(body, k.linked ? userLinkage(32047, link) : Bytes{});
        CIsffRecordsList list;
        readBytes(design({tagBytes, lineBytes}), list);
        ASSERT_EQ(list.count(), 3);
        auto* tag = dynamic_cast<CIsffTag*>(list.getAt(1));
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->damage, unsigned(dgn7::kTagCutShort));
        EXPECT_EQ(tag->getTagSetId(), k.setKey);
        EXPECT_NEAR(tag->getTextWidth(), k.width, 1e-12);
        EXPECT_EQ(tag->tailByte, k.tailByte);
        EXPECT_EQ(written(tag), tagBytes);
        EXPECT_EQ(written(list.getAt(2)), lineBytes);
        if (k.size != 100) continue;
        // Changed, the tag holds every field again: what it held, the new value, its linkage.
        tag->setStringValue(OdString(u"whole"));
        EXPECT_EQ(tag->damage, 0u);
        CIsffRecordsList again;
        CIsffTag* back = readBack<CIsffTag>(tag, again);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->damage, 0u);
        EXPECT_EQ(back->getStringValue(), OdString(u"whole"));
        EXPECT_EQ(back->getTagSetId(), 5u);
        EXPECT_NEAR(back->getTextWidth(), 6, 1e-12);
        EXPECT_LE(back->origin.point.distanceTo(OdGePoint3d(100, 200, 0)), 1e-9);
        OdInt32 id = 0;
        ASSERT_TRUE(back->getAssociationId(id));
        EXPECT_EQ(id, 77);
    }

    Display set;
    set.type = 66;
    set.level = 24;
    for (std::uint16_t w : {1, 3969, 0}) putWord(set.body, w);
    set.linkages = userLinkage(32047, link);
    const Bytes setBytes = displayElement(set);
    CIsffRecordsList sets;
    readBytes(design({setBytes, lineBytes}), sets);
    ASSERT_EQ(sets.count(), 3);
    ASSERT_EQ(sets.tagSets.size(), 1u);
    EXPECT_EQ(sets.tagSets[0]->damage, unsigned(dgn7::kTagCutShort));
    EXPECT_EQ(sets.tagSets[0]->getDefinitionCount(), 0);
    EXPECT_EQ(written(sets.getAt(1)), setBytes);
    EXPECT_EQ(written(sets.getAt(2)), lineBytes);
}

// A tag read at 10 units a unit: a setter encodes every coordinate and size × 10 again, so that
// the fields it did not change keep their bytes and those it changed read back as set.
TEST(V7TagRecordsInMemory, ChangedTagsKeepTheirDivisor) {
    Bytes body = tagBody(1, 1, 0, text("v"));  // the length byte as the encoder writes it
    for (int i = 0; i < 3; ++i) store_le32(body.data() + 20 + 4 * i, OdUInt32(OdInt32(30 * (i + 1))));  // the offset
    CIsffRecordsList list;
    readBytes(design({tagElement(body)}), list);
    auto* tag = dynamic_cast<CIsffTag*>(list.getAt(1));
    ASSERT_NE(tag, nullptr);
    decodeTag(*tag, false, 10);
    EXPECT_LE(tag->origin.point.distanceTo(OdGePoint3d(10, 20, 0)), 1e-12);
    EXPECT_LE(tag->offset.distanceTo(OdGePoint3d(3, 6, 9)), 1e-12);
    EXPECT_NEAR(tag->getTextWidth(), 0.6, 1e-12);
    const Bytes before(tag->body.begin(), tag->body.end());
    tag->setFont(4);
    Bytes expected = before;
    expected[108] = 4;
    EXPECT_EQ(Bytes(tag->body.begin(), tag->body.end()), expected);

    DG_ASSOC_POINT origin;
    origin.point = OdGePoint3d(-3, 4, 0);
    tag->setOrigin(origin, OdGePoint3d(0.5, 0, 0));
    tag->setTextHeight(1.2);
    decodeTag(*tag, false, 10);
    EXPECT_LE(tag->origin.point.distanceTo(OdGePoint3d(-3, 4, 0)), 1e-12);
    EXPECT_LE(tag->offset.distanceTo(OdGePoint3d(0.5, 0, 0)), 1e-12);
    EXPECT_NEAR(tag->getTextHeight(), 1.2, 1e-12);
    EXPECT_NEAR(tag->getTextWidth(), 0.6, 1e-12);
    EXPECT_EQ(load_le32(tag->body.getPtr() + 8), OdUInt32(-30));  // the origin's x on file
}

TEST(V7TagRecordsInMemory, ReadRecordsGoOutAsTheirBytes) {
    Bytes link;
    putNativeLong(link, 77);
    const Bytes setBytes = setElement(1, definitionBytes("A", 1, 3, Bytes{0, 0, 9, 0}), userLinkage(32047, link));
    const Bytes tagBytes = tagElement(tagBody(1, 0, 0, text("odd")), userLinkage(32047, link));
    CIsffRecordsList list;
    readBytes(design({setBytes, tagBytes}), list);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(written(list.getAt(1)), setBytes);
    EXPECT_EQ(written(list.getAt(2)), tagBytes);
    OdUInt32 key = 0;
    ASSERT_TRUE(list.tagSets[0]->getSetKey(key));
    EXPECT_EQ(key, 77u);
    EXPECT_EQ(list.tagSets[0]->getDefinition(0)->getLongDefault(), 9);  // high word first
}

TEST(V7TagRecordsInMemory, ChangedAndCreatedRecordsReadBack) {
    Bytes link;
    putNativeLong(link, 77);
    CIsffRecordsList list;
    readBytes(design({setElement(1, definitionBytes("A", 1, 1, text("a")), userLinkage(32047, link)),
                      tagElement(tagBody(1, 0, 0, text("odd")), userLinkage(32047, link))}),
              list);
    // A set changed through a definition's setters and a new definition: encoded, key kept.
    CIsffTagSet& set = *list.tagSets[0];
    set.getDefinition(0)->setName(OdString(u"RENAMED"));
    set.setDefinitionCount(3);
    set.getDefinition(1)->setShortDefault(-3);
    set.getDefinition(2)->setDoubleDefault(0.125);
    CIsffRecordsList again;
    CIsffTagSet* back = readBack<CIsffTagSet>(&set, again);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->definitions, set.definitions);
    EXPECT_EQ(back->getName(), OdString(u"S"));
    OdUInt32 key = 0;
    ASSERT_TRUE(back->getSetKey(key));
    EXPECT_EQ(key, 77u);

    // A tag changed: a longer text, a new origin and rotation, hidden; its linkage kept.
    auto* tag = dynamic_cast<CIsffTag*>(list.getAt(2));
    ASSERT_NE(tag, nullptr);
    tag->setStringValue(OdString(u"a longer value"));
    DG_ASSOC_POINT origin;
    origin.point = OdGePoint3d(-40, 50, 0);
    tag->setOrigin(origin, OdGePoint3d(1, 2, 0));
    double turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    tag->setRotation(turned);
    tag->setDisplayed(false);
    DG_TAG_OPTIONS options;
    options.flags = 0x0F;
    options.angle = 12.5;
    options.value1 = 8;
    tag->setOptions(options);
    CIsffRecordsList tagAgain;
    CIsffTag* t = readBack<CIsffTag>(tag, tagAgain);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getStringValue(), OdString(u"a longer value"));
    EXPECT_LE(t->origin.point.distanceTo(OdGePoint3d(-40, 50, 0)), 1e-9);
    EXPECT_LE(t->offset.distanceTo(OdGePoint3d(1, 2, 0)), 1e-9);
    double m[9];
    t->getRotation(m);
    EXPECT_NEAR(std::atan2(m[3], m[0]), kPi / 2, 1e-7);
    EXPECT_FALSE(t->isDisplayed());
    EXPECT_NEAR(t->options.angle, 12.5, 1e-9);
    EXPECT_NEAR(t->options.value1, 8, 1e-9);
    EXPECT_NEAR(t->getTextWidth(), tag->getTextWidth(), 1e-9);
    EXPECT_EQ(t->tailByte, 0x5A);
    OdInt32 id = 0;
    ASSERT_TRUE(t->getAssociationId(id));
    EXPECT_EQ(id, 77);

    // A binary value past 255 bytes: the length word carries it, the length byte 0.
    OdArray<OdUInt8> bytes;
    bytes.resize(300, 0x42);
    tag->setBinaryValue(bytes);
    CIsffRecordsList binaryAgain;
    CIsffTag* b = readBack<CIsffTag>(tag, binaryAgain);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getBinaryValue().size(), 300);
    EXPECT_EQ(b->damage, 0u);

    // What Create makes: its defaults, and bytes that read back as them.
    CIsffRecordsList made;
    auto* newSet = dynamic_cast<CIsffTagSet*>(made.Create(66, 24));
    ASSERT_NE(newSet, nullptr);
    CIsffRecordsList setBack;
    CIsffTagSet* s = readBack<CIsffTagSet>(newSet, setBack);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bodyWords, (std::array<OdUInt16, 5>{1, 3969, 0, 0, 3}));
    EXPECT_EQ(s->getDefinitionCount(), 0);
    auto* newTag = dynamic_cast<CIsffTag*>(made.Create(37, 3));
    ASSERT_NE(newTag, nullptr);
    EXPECT_EQ(newTag->getLevel(), 3);
    EXPECT_EQ(newTag->tagFlags, 11);
    EXPECT_TRUE(newTag->isDisplayed());
    newTag->setDisplayed(false);
    EXPECT_EQ(newTag->tagFlags, 15);
    newTag->setLongValue(-123456);
    CIsffRecordsList tagBack;
    CIsffTag* n = readBack<CIsffTag>(newTag, tagBack);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getLongValue(), -123456);
    EXPECT_EQ(n->headWord, 3);
    EXPECT_EQ(n->tagFlags, 15);
    EXPECT_EQ(errorCode([&] { newSet->setDefinitionCount(-1); }), eInvalidInput);
}

}  // namespace

// A 3D tag's plain origin fills the top byte of its z: only a byte naming an association kind makes
// the origin an association point there, and a changed plain origin keeps its whole z.
TEST(V7TagRecordsInMemory, ThreeDimensionalOriginsKeepTheirZ) {
    auto withOrigin = [](const Bytes& origin) {
        Bytes body = tagBody(dgn7::kTagShort, 0, 0, {42, 0});
        std::copy(origin.begin(), origin.end(), body.begin() + 8);
        return body;
    };
    auto plain = [](std::int32_t x, std::int32_t y, std::int32_t z) {
        Bytes b;
        for (std::int32_t v : {x, y, z}) putNativeLong(b, v);
        return b;
    };
    Bytes vertex;  // a quarter along segment 0 of element 201
    putNativeLong(vertex, 201);
    putWord(vertex, 0);
    putWord(vertex, 1);
    putWord(vertex, 4);
    putBytes(vertex, {0, 1});
    const struct {
        const char* name;
        bool threeD;
        Bytes origin;
        OdUInt32 kind;
        OdGePoint3d point;
    } cases[] = {
        {"3D, z below 0", true, plain(100, 200, -5000), 0, {100, 200, -5000}},
        {"3D, z whose top byte names no kind", true, plain(100, 200, 0x09000010), 0, {100, 200, 0x09000010}},
        {"3D, associated", true, vertex, 1, {}},
        {"2D, associated", false, vertex, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.is3d = c.threeD;
        Bytes file = settingsElement(s);
        putBytes(file, tagElement(withOrigin(c.origin)));
        putBytes(file, endOfDesign());
        CIsffRecordsList list;
        readBytes(file, list);
        ASSERT_EQ(list.count(), 2);
        auto* tag = dynamic_cast<CIsffTag*>(list.getAt(1));
        ASSERT_NE(tag, nullptr);
        DG_ASSOC_POINT origin;
        OdGePoint3d offset;
        tag->getOrigin(origin, offset);
        EXPECT_EQ(origin.kind, c.kind);
        if (c.kind == 0) {
            EXPECT_EQ(origin.point, c.point);
        }
        if (c.kind == 1) {
            EXPECT_EQ(origin.targetId, 201u);
        }
        if (!c.threeD) continue;
        // Changed to a plain origin below z 0, it reads back as set.
        DG_ASSOC_POINT changed;
        changed.point = OdGePoint3d(1, 2, -3);
        tag->setOrigin(changed, OdGePoint3d());
        Bytes again = settingsElement(s);
        putBytes(again, written(tag));
        putBytes(again, endOfDesign());
        CIsffRecordsList back;
        readBytes(again, back);
        auto* read = dynamic_cast<CIsffTag*>(back.getAt(1));
        ASSERT_NE(read, nullptr);
        read->getOrigin(origin, offset);
        EXPECT_EQ(origin.kind, 0u);
        EXPECT_EQ(origin.point, OdGePoint3d(1, 2, -3));
    }
}
