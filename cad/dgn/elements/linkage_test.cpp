// The linkage store and linkage objects: splitting a raw linkage area, order by primary id, the
// modified bit, inserting checked blocks; the string, B-rep, thickness and proxy linkages as an
// element stores them; the text of string linkages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements/element_general.h"
#include "elements/linkage_bytes_test.h"
#include "platform/common/byte_order.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
using dgn::testing::errorCode;
using namespace dgn::testing;

// A linkage whose header is no user-data header: always 8 bytes.
Bytes plainLinkage(OdUInt8 fill = 0x11) { return Bytes{0x05, 0x00, 0x77, 0x77, fill, fill, fill, fill}; }

std::vector<OdUInt16> keys(const LinkageMap& map) {
    std::vector<OdUInt16> out;
    for (const auto& e : map.entries()) out.push_back(e.key);
    return out;
}

TEST(LinkageMap, SplitsAreasAndSaysWhyASplitEnded) {
    struct Case {
        const char* what;
        Bytes area;
        std::vector<OdUInt16> keys;
        LinkageMap::Parse parse;
        OdUInt32 keptBytes;
    };
    const Bytes last16 = userLinkage(22226, 16), plain = plainLinkage();
    const Case cases[] = {
        {"8-byte plain and 12-byte string linkage",
         plainLinkage() + userLinkage(22226, 12),
         {0, 22226},
         LinkageMap::Parse::kWhole,
         20},
        {"last linkage claims 16 of 12 bytes",
         userLinkage(22228, 16) + Bytes(last16.begin(), last16.begin() + 12),
         {22228},
         LinkageMap::Parse::kMalformed,
         16},
        {"6 trailing bytes of a plain header",
         userLinkage(7, 8) + Bytes(plain.begin(), plain.begin() + 6),
         {7},
         LinkageMap::Parse::kMalformed,
         8},
        {"3 trailing bytes", userLinkage(7, 8) + Bytes{1, 2, 3}, {7}, LinkageMap::Parse::kShortTail, 8},
        {"a user-data size below its header word",
         Bytes{0x00, 0x10, 0x01, 0x00, 0, 0, 0, 0},
         {},
         LinkageMap::Parse::kMalformed,
         0},
        {"ids out of order come back in order",
         userLinkage(300, 8) + userLinkage(5, 8) + plainLinkage(),
         {0, 5, 300},
         LinkageMap::Parse::kWhole,
         24},
        // Exponent form, count 0: the linkage takes the rest of the area.
        {"scaled count 0 takes the rest",
         userLinkage(9, 8) + Bytes{0x00, 0x51, 0x34, 0x12, 1, 2, 3, 4, 5, 6},
         {9, 0x1234},
         LinkageMap::Parse::kWhole,
         18},
        // Exponent 15, count 255: 16 MB claimed by a 12-byte area.
        {"exponent form claiming megabytes",
         Bytes{0xFF, 0x5F, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0},
         {},
         LinkageMap::Parse::kMalformed,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkageMap map;
        EXPECT_EQ(map.setRawData(c.area.data(), c.area.size()), c.parse);
        EXPECT_EQ(LinkageMap::check(c.area.data(), c.area.size()), c.parse);
        EXPECT_EQ(keys(map), c.keys);
        OdBinaryData out;
        map.getRawData(out, false);
        EXPECT_EQ(out.size(), static_cast<int>(c.keptBytes));
    }
}

// A block of scaled size 0 takes what is left of the area: it stays last whatever its id, so that
// the area reads back into the same blocks.
TEST(LinkageMap, TheBlockThatTakesTheRestStaysLast) {
    Bytes rest = {0x00, 0x51, 0x00, 0x10, 1, 2, 3, 4};  // id 0x1000, exponent form, size 0
    const Bytes area = userLinkage(0x8000, 8) + rest;
    LinkageMap map;
    ASSERT_EQ(map.setRawData(area.data(), area.size()), LinkageMap::Parse::kWhole);
    ASSERT_EQ(map.size(), 2u);
    map.insertRaw(userLinkage(0x9000, 8).data(), 8);
    OdBinaryData out;
    map.getRawData(out, false);
    const Bytes expected = userLinkage(0x8000, 8) + userLinkage(0x9000, 8) + rest;
    EXPECT_EQ(Bytes(out.getPtr(), out.getPtr() + out.size()), expected);
    LinkageMap again;
    again.setRawData(out.getPtr(), out.size());
    EXPECT_EQ(again.size(), 3u);
}

// The block that takes the rest stays last whatever its id, so the entries before it alone are in
// id order: a look-up of its id finds it (alone, after the others of the id, or apart from them),
// one of another id steps over it, and eraseKey takes it with the others.
TEST(LinkageMap, TheBlockThatTakesTheRestIsFoundUnderItsId) {
    // Exponent form, count 0, then a string id of 7 (read only under 22226).
    const auto rest = [](OdUInt16 id) { return Bytes{0x00, 0x50, OdUInt8(id), OdUInt8(id >> 8), 7, 0, 0, 0}; };
    Bytes named = userLinkage(22226, 12, 0);
    named[4] = 1;  // string id 1
    struct Case {
        const char* what;
        Bytes area;
        OdUInt16 key;
        std::size_t first, last, erased;
    } cases[] = {
        {"its id below the others", userLinkage(0x8000, 8) + userLinkage(0x9000, 8) + rest(0x1000), 0x1000, 2, 3, 1},
        {"another id past it", userLinkage(0x8000, 8) + userLinkage(0x9000, 8) + rest(0x1000), 0x9000, 1, 2, 1},
        {"an id none has", userLinkage(0x8000, 8) + rest(0x1000), 0x9000, 1, 1, 0},
        {"after the others of its id", userLinkage(0x8000, 8) + userLinkage(0x8000, 8) + rest(0x8000), 0x8000, 0, 3, 3},
        {"apart from the others of its id", userLinkage(0x8000, 8) + userLinkage(0x9000, 8) + rest(0x8000), 0x8000, 0,
         1, 2},
        {"a string apart from the others", named + userLinkage(0x7000, 8) + rest(22226), 22226, 0, 1, 2},
    };
    for (const Case& c : cases) {
        LinkageMap map;
        ASSERT_EQ(map.setRawData(c.area.data(), c.area.size()), LinkageMap::Parse::kWhole) << c.what;
        const auto [first, last] = map.equalRange(c.key);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(last, c.last) << c.what;
        if (c.key == 22226) {
            EXPECT_EQ(map.findString(1), 0u) << c.what;
            EXPECT_EQ(map.findString(7), map.size() - 1) << c.what;
        }
        EXPECT_EQ(map.eraseKey(c.key), c.erased) << c.what;
        EXPECT_EQ(map.equalRange(c.key).first, map.equalRange(c.key).second) << c.what;
    }
}

// A replaced block must stand where a read of the written area puts it, or every save of the
// record moves it again: one that took the rest of the area goes among its id's entries once it
// has a size of its own, one of another id goes to that id, one of the same id keeps its place
// (and one that takes the rest for another stays last).
TEST(LinkageMap, AReplacedBlockStandsWhereAReadPutsIt) {
    const auto rest = [](OdUInt16 id) { return Bytes{0x00, 0x50, OdUInt8(id), OdUInt8(id >> 8), 7, 0, 0, 0}; };
    const Bytes sized = userLinkage(0x80D4, 12, 0x30);
    const Bytes longerRest = rest(0x80D4) + Bytes{1, 2, 3, 4};
    Bytes string = userLinkage(22226, 12, 0);
    string[4] = 7;  // string id 7
    struct Case {
        const char* what;
        Bytes area;
        std::size_t index;
        Bytes block;
        std::vector<OdUInt16> keys;
        std::size_t at;  // where the new block stands
    } cases[] = {
        {"took the rest after a higher id", userLinkage(0x80F4, 24) + rest(0x80D4), 1, sized, {0x80D4, 0x80F4}, 0},
        {"took the rest after others of its id",
         userLinkage(0x80D4, 8) + userLinkage(0x80F4, 8) + rest(0x80D4),
         2,
         sized,
         {0x80D4, 0x80D4, 0x80F4},
         1},
        {"a string that took the rest",
         userLinkage(0x5000, 8) + userLinkage(0x80F4, 8) + rest(22226),
         2,
         string,
         {0x5000, 22226, 0x80F4},
         1},
        {"another id",
         userLinkage(0x7000, 8) + userLinkage(0x80D4, 8) + userLinkage(0x80F4, 8),
         0,
         sized,
         {0x80D4, 0x80D4, 0x80F4},
         1},
        {"the same id among equals",
         userLinkage(0x80D4, 8, 1) + userLinkage(0x80D4, 16, 2) + userLinkage(0x80F4, 8),
         0,
         sized,
         {0x80D4, 0x80D4, 0x80F4},
         0},
        {"one that takes the rest for another",
         userLinkage(0x80F4, 8) + rest(0x80D4),
         1,
         longerRest,
         {0x80F4, 0x80D4},
         1},
    };
    for (const Case& c : cases) {
        LinkageMap map;
        ASSERT_EQ(map.setRawData(c.area.data(), c.area.size()), LinkageMap::Parse::kWhole) << c.what;
        map.replaceRaw(c.index, c.block.data(), static_cast<OdUInt32>(c.block.size()));
        EXPECT_EQ(keys(map), c.keys) << c.what;
        ASSERT_LT(c.at, map.size()) << c.what;
        EXPECT_EQ(bytesOf(map.entries()[c.at].bytes), c.block) << c.what;
        OdBinaryData written;
        map.getRawData(written, false);
        LinkageMap again;
        ASSERT_EQ(again.setRawData(written.getPtr(), written.size()), LinkageMap::Parse::kWhole) << c.what;
        OdBinaryData rewritten;
        again.getRawData(rewritten, false);
        EXPECT_EQ(bytesOf(rewritten), bytesOf(written)) << c.what;
    }
}

TEST(LinkageMap, KeepsBytesAndTheOrderOfEqualIds) {
    const Bytes first = userLinkage(22226, 12, 0x01), second = userLinkage(22226, 16, 0x02);
    const Bytes area = plainLinkage() + first + second;
    LinkageMap map;
    map.setRawData(area.data(), area.size());
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(bytesOf(map.entries()[1].bytes), first);
    EXPECT_EQ(bytesOf(map.entries()[2].bytes), second);
    OdBinaryData out;
    map.getRawData(out, false);
    EXPECT_EQ(bytesOf(out), area);
    // A later one of the same id goes after both.
    const Bytes third = userLinkage(22226, 8, 0x03);
    map.insertRaw(third.data(), static_cast<OdUInt32>(third.size()));
    EXPECT_EQ(bytesOf(map.entries()[3].bytes), third);
    EXPECT_EQ(map.eraseKey(22226), 3u);
    EXPECT_EQ(keys(map), std::vector<OdUInt16>{0});
}

TEST(LinkageMap, ClearingTheModifiedBitStaysInTheStore) {
    Bytes linkage = userLinkage(22226, 12);
    linkage[1] |= 0x20;  // bit 13 of the header word
    LinkageMap map;
    map.setRawData(linkage.data(), linkage.size());
    OdBinaryData out;
    map.getRawData(out, true);
    EXPECT_EQ(out[1], 0x10);
    map.getRawData(out, false);
    EXPECT_EQ(out[1], 0x10);
}

TEST(LinkageMap, InsertChecksTheHeaderSize) {
    LinkageMap map;
    Bytes claims24 = userLinkage(7, 24);
    claims24.resize(16);
    EXPECT_EQ(errorCode([&] { map.insertRaw(claims24.data(), 16); }), eInvalidInput);
    EXPECT_EQ(errorCode([&] { map.insertRaw(nullptr, 0); }), eInvalidInput);
    EXPECT_TRUE(map.empty());
    const Bytes good = userLinkage(7, 24);
    map.insertRaw(good.data(), 24);
    EXPECT_EQ(errorCode([&] { map.replaceRaw(0, claims24.data(), 16); }), eInvalidInput);
    EXPECT_EQ(bytesOf(map.entries()[0].bytes), good);
}

// ---- linkages on an element ----

OdDgElementPtr newElement() { return OdDgElementPtr(OdDgLine2d::createObject()); }
Bytes stored(const OdDgElement* element, std::size_t index) {
    return bytesOf(dgn::generalImpl(element)->linkageMap().entries().at(index).bytes);
}

TEST(ElementLinkages, StringBrepAndThicknessBlocksAsStored) {
    OdDgElementPtr element = newElement();
    OdDgStringLinkagePtr name = dgn::createStringLinkage(1);
    name->setString(OdString(u"abc"));
    element->addLinkage(name->getPrimaryId(), name);
    EXPECT_EQ(stored(element, 0), (Bytes{0x0B, 0x30, 0xD2, 0x56, 1,    0, 0,    0, 8, 0, 0, 0,
                                         0xFF, 0xFD, 0x61, 0,    0x62, 0, 0x63, 0, 0, 0, 0, 0}));

    OdDgBrepLinkagePtr brep = dgn::createBrepLinkage(4, 0, 0.0);
    EXPECT_EQ(bytesOf(brep->getData()), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(brep->getHeader(true).getWord(), 0x522E1007u);
    element->addLinkage(brep->getPrimaryId(), brep);
    EXPECT_EQ(stored(element, 0), (Bytes{0x07, 0x30, 0x2E, 0x52, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    OdDgThicknessLinkagePtr thick = OdDgThicknessLinkage::createObject();
    thick->setThickness(2.5);
    element->addLinkage(thick->getPrimaryId(), thick);
    EXPECT_EQ(stored(element, 2), (Bytes{0x07, 0x30, 0xD4, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x40}));

    // Back as typed objects, in id order.
    OdDgAttributeLinkagePtrArray list;
    element->getLinkages(list);
    ASSERT_EQ(list.size(), 3);
    EXPECT_FALSE(OdDgBrepLinkage::queryPtr(list[0]).isNull());
    EXPECT_EQ(OdDgStringLinkage::cast(list[1])->getString(), OdString(u"abc"));
    EXPECT_EQ(OdDgThicknessLinkage::cast(list[2])->getThickness(), 2.5);
    EXPECT_EQ(element->getStringLinkage(1), OdString(u"abc"));
    EXPECT_TRUE(element->getStringLinkage(2).isEmpty());
}

TEST(ElementLinkages, SameIdInAddingOrderOtherIdsAscending) {
    OdDgElementPtr element = newElement();
    for (OdUInt16 id : {900, 5, 900, 70}) {
        OdDgProxyLinkagePtr p = OdDgProxyLinkage::createObject();
        p->setMadeFor(id);
        OdBinaryData data;
        data.resize(4, 0);
        data[0] = static_cast<OdUInt8>(dgn::generalImpl(element)->linkageMap().size());
        p->setData(data);
        element->addLinkage(id, p);
    }
    OdDgAttributeLinkagePtrArray list;
    element->getLinkagesById(900, list);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->getData()[0], 0);  // added first
    EXPECT_EQ(list[1]->getData()[0], 2);
    EXPECT_EQ(keys(dgn::generalImpl(element)->linkageMap()), (std::vector<OdUInt16>{5, 70, 900, 900}));
}

TEST(ElementLinkages, StringLinkagesByStringIdAndReplacingAnId) {
    OdDgElementPtr element = newElement();
    CDGElementGeneral* impl = dgn::generalImpl(element);
    impl->setStringLinkage(1, OdString(u"first"));
    impl->setStringLinkage(2, OdString(u"second"));
    impl->setStringLinkage(1, OdString(u"renamed"));  // replaces in place
    EXPECT_EQ(element->getStringLinkage(1), OdString(u"renamed"));
    EXPECT_EQ(element->getStringLinkage(2), OdString(u"second"));
    EXPECT_EQ(impl->linkageMap().size(), 2u);
    EXPECT_EQ(load_le32(impl->linkageMap().entries()[0].bytes.getPtr() + 4), 1u);
    impl->setStringLinkage(2, OdString());  // an empty text removes it
    EXPECT_TRUE(element->getStringLinkage(2).isEmpty());
    EXPECT_EQ(impl->linkageMap().size(), 1u);

    // Replacing every linkage of an id by a list, in list order.
    OdDgAttributeLinkagePtrArray list;
    for (const char16_t* text : {u"x", u"y"}) {
        OdDgStringLinkagePtr s = dgn::createStringLinkage(5);
        s->setString(OdString(text));
        list.append(OdDgAttributeLinkagePtr(s));
    }
    impl->setLinkagesById(22226, list);
    OdDgAttributeLinkagePtrArray back;
    element->getLinkagesById(22226, back);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(OdDgStringLinkage::cast(back[0])->getString(), OdString(u"x"));
    EXPECT_EQ(OdDgStringLinkage::cast(back[1])->getString(), OdString(u"y"));
    EXPECT_TRUE(element->getStringLinkage(1).isEmpty());
}

TEST(ElementLinkages, RefusalsAndTheChangedBit) {
    OdDgElementPtr element = newElement();
    CDGElementGeneral* impl = dgn::generalImpl(element);
    impl->stateBits &= static_cast<OdUInt16>(~dgn::statebits::kLinkagesChanged);
    element->removeLinkagesById(22226);  // absent: nothing changes, no bit
    EXPECT_EQ(impl->stateBits & dgn::statebits::kLinkagesChanged, 0);

    // Primary id 0 takes exactly 6 data bytes.
    OdDgProxyLinkagePtr p = OdDgProxyLinkage::createObject();
    OdBinaryData data;
    data.resize(5, 1);
    p->setData(data);
    EXPECT_EQ(errorCode([&] { element->addLinkage(0, p); }), eInvalidInput);
    EXPECT_TRUE(impl->linkageMap().empty());
    data.resize(6, 1);
    p->setData(data);
    element->addLinkage(0, p);
    EXPECT_EQ(stored(element, 0).size(), 8u);
    EXPECT_NE(impl->stateBits & dgn::statebits::kLinkagesChanged, 0);

    EXPECT_EQ(errorCode([&] { element->addLinkage(1, OdDgProxyXAttribute::createObject()); }), eNotThatKindOfClass);
    // A closed element refuses changes.
    impl->setOpenMode(-1);
    EXPECT_EQ(errorCode([&] { element->addLinkage(22226, dgn::createStringLinkage(1)); }), eNotOpenForWrite);
}

TEST(ElementLinkages, ProxyLinkagesFromShortAndWholeBlocks) {
    const Bytes block = userLinkage(4321, 12, 0x5A);
    OdDgProxyLinkagePtr whole = dgn::createProxyLinkage(4321, block.data(), 12);
    EXPECT_EQ(whole->getData().size(), 8);
    EXPECT_EQ(whole->getHeader().getWord(), 0x10E11005u);
    for (OdUInt32 n : {0u, 3u, 4u}) {
        OdDgProxyLinkagePtr shortOne = dgn::createProxyLinkage(0, block.data(), n);
        EXPECT_EQ(shortOne->getData().size(), 0);
        EXPECT_EQ(shortOne->getHeader().getWord(), 0u);
    }
    // Ids without a class come back as proxies; the string creator declines a block too short.
    const Bytes area = userLinkage(4321, 12) + userLinkage(22226, 8);
    LinkageMap map;
    map.setRawData(area.data(), area.size());
    for (const auto& e : map.entries())
        EXPECT_FALSE(OdDgProxyLinkage::queryPtr(dgn::makeLinkage(e.key, e.bytes.getPtr(), e.bytes.size())).isNull());
    // A string linkage whose byte count reaches past its block stays raw, its bytes as stored.
    Bytes claims = userLinkage(22226, 16, 0);
    claims[8] = 40;
    claims[12] = 'a';
    OdDgAttributeLinkagePtr raw = dgn::makeLinkage(22226, claims.data(), OdUInt32(claims.size()));
    ASSERT_FALSE(OdDgProxyLinkage::queryPtr(raw).isNull());
    EXPECT_EQ(raw->getData().size(), claims.size() - 4);
    claims[8] = 4;
    EXPECT_FALSE(OdDgStringLinkage::queryPtr(dgn::makeLinkage(22226, claims.data(), OdUInt32(claims.size()))).isNull());
}

TEST(StringLinkageText, WideAndEightBitForms) {
    struct Case {
        const char* what;
        Bytes text;
        OdUInt32 n;
        std::u16string expected;
    };
    const Case cases[] = {
        {"FF FD, n 6", {0xFF, 0xFD, 0x41, 0, 0x42, 0}, 6, u"AB"},
        {"FF FD, n 5: the odd byte is dropped", {0xFF, 0xFD, 0x41, 0, 0x42, 0}, 5, u"A"},
        {"FF FE is wide too", {0xFF, 0xFE, 0x41, 0}, 4, u"A"},
        {"FF F0 is 8-bit text (up to its zero byte)", {0xFF, 0xF0, 0x41, 0}, 4, u"\u00FF\u00F0A"},
        {"n 0", {0xFF, 0xFD, 0x41, 0}, 0, u""},
        {"n 2, lead bytes only", {0xFF, 0xFD}, 2, u""},
        {"n 1 with a lead byte FF", {0xFF, 0xFD}, 1, u""},
        {"8-bit text", {'a', 'b', 'c'}, 3, u"abc"},
        {"code page 45 reads as the system code page", {'a', 0xE9}, 2, u"a\u00E9"},
        {"n past the block", {'a', 'b'}, 40, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = userLinkage(22226, 12);
        block.resize(8);
        for (int i = 0; i < 4; ++i) block.push_back(static_cast<OdUInt8>(c.n >> (8 * i)));
        block = block + c.text;
        const OdString text = dgn::decodeStringLinkageText(block.data(), static_cast<OdUInt32>(block.size()));
        EXPECT_EQ(std::u16string(text.c_str(), static_cast<size_t>(text.getLength())), c.expected);
    }
}

}  // namespace
