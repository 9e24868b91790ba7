// The filter member linkage and the binary XML X-attribute: their stored bytes against the
// layouts written out by hand, the decoding of hostile streams, and the writer's refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linkages/bin_xml_xattribute.h"
#include "linkages/creators.h"
#include "linkages/filter_member_linkage.h"
#include "testing/dgn_test_host.h"

namespace {

using dgn::testing::errorCode;
using Bytes = std::vector<OdUInt8>;

Bytes bytesOf(const OdBinaryData& d) { return Bytes(d.getPtr(), d.getPtr() + d.size()); }
OdBinaryData dataOf(const Bytes& b) {
    OdBinaryData d;
    for (OdUInt8 c : b) d.append(c);
    return d;
}
void append(Bytes& b, std::initializer_list<int> more) {
    for (int c : more) b.push_back(static_cast<OdUInt8>(c));
}
void appendText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A whole stored linkage: header word (id 22237, user data) and data.
Bytes record(const OdBinaryData& data) {
    Bytes b = {0, 0x10, 0xDD, 0x56};
    b[0] = static_cast<OdUInt8>((4 + data.size()) / 2 - 1);
    const Bytes d = bytesOf(data);
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

TEST(FilterMemberLinkage, LayoutAndTypes) {
    struct Case {
        OdUInt32 number;
        OdInt32 type, typeBack;
        const char16_t *first, *second;
        Bytes data;
    };
    const Case cases[] = {
        {7, 2, 2, u"AB", u"CDE", {7, 0, 0, 0, 2, 0, 0,   0,   2,   0,   0,   0, 3, 0,
                                  0, 0, 5, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 0, 0, 0}},
        {3, 2, 2, u"", u"abc", {3, 0, 0, 0, 2, 0, 0,   0,   0,   0, 0, 0, 3, 0,
                                0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0}},
        {1, -1, -1, u"ABCD", u"EFGH", {1, 0, 0, 0, 0xFF, 0xFF, 0,   0,   4,   0,   0,   0,   4,   0,
                                       0, 0, 8, 0, 0,    0,    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
        {1, 0x12345, 0x2345, u"", u"", {1, 0, 0, 0, 0x45, 0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 70000, 4464, u"", u"", {1, 0, 0, 0, 0x70, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        OdDgFilterMemberLinkagePtr l = OdDgFilterMemberLinkage::createObject();
        l->setMemberNumber(c.number);
        l->setMemberType(c.type);
        l->setFirstText(OdString(c.first));
        l->setSecondText(OdString(c.second));
        EXPECT_EQ(bytesOf(l->getData()), c.data);
        const Bytes stored = record(l->getData());
        OdDgFilterMemberLinkagePtr back = OdDgFilterMemberLinkage::createObject();
        back->setData(stored.data(), static_cast<OdUInt32>(stored.size()));
        EXPECT_EQ(back->getMemberType(), c.typeBack);
        EXPECT_EQ(back->getFirstText(), OdString(c.first));
        EXPECT_EQ(back->getSecondText(), OdString(c.second));
        EXPECT_EQ(back->getMemberNumber(), c.number);
    }
}

TEST(FilterMemberLinkage, ShortAndOverlongRecordsStayProxies) {
    OdDgFilterMemberLinkagePtr l = OdDgFilterMemberLinkage::createObject();
    const Bytes header = {1, 0x10, 0xDD, 0x56};
    EXPECT_EQ(errorCode([&] { l->setData(header.data(), 4); }), eInvalidInput);
    // A text length past the record's end.
    Bytes cut = header;
    append(cut, {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 'x'});
    EXPECT_EQ(errorCode([&] { l->setData(cut.data(), static_cast<OdUInt32>(cut.size())); }), eInvalidInput);
    const dgn::LinkageCreator creator = dgn::linkageCreatorFor(22237);
    ASSERT_NE(creator, nullptr);
    EXPECT_TRUE(creator(header.data(), 4).isNull());
    EXPECT_TRUE(creator(cut.data(), static_cast<OdUInt32>(cut.size())).isNull());
}

// ---- binary XML ----

Bytes head(const std::string& root) {
    Bytes b = {0, 0, 1, 1};
    for (char c : root) append(b, {c, 0});
    append(b, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    append(b, {0x01, 'B', 'E', 'C', 'X', 'M', 'L', 0, 0xFF, 0x0A, 0x0D, 0x01, 0, 0, 0x03, 0, 0, 0x30});
    return b;
}

TEST(BinaryXml, EmptyDocumentAsWrittenOutByHand) {
    OdDgBinXMLXAttributePtr x = OdDgBinXMLXAttribute::createObject();
    x->setRootName(OdString(u"R"));
    Bytes want = head("R");
    append(want, {5, 0xFA, 1, 'R', 0xFA, 10});
    appendText(want, "instanceId");
    append(want, {0xFA, 0, 0xFA, 5});
    appendText(want, "xmlns");
    append(want, {0xFA, 7});
    appendText(want, "R.01.00");
    append(want, {3, 0, 5, 1, 0x11, 2, 5, 3, 0x11, 4, 6, 4});
    EXPECT_EQ(bytesOf(x->getData()), want);
}

OdDgBinXMLPathValue entry(std::vector<const char16_t*> path, OdDgBECXMLVariant v) {
    OdDgBinXMLPathValue e;
    for (const char16_t* p : path) e.path.push_back(OdString(p));
    e.value = v;
    return e;
}
OdDgBECXMLVariant value(OdUInt32 flags) {
    OdDgBECXMLVariant v;
    v.flags = flags;
    return v;
}

// The tokens after the root's attributes (06) and before the root's end.
Bytes tokens(const OdDgBinXMLXAttribute& x) {
    const Bytes all = bytesOf(x.encode());
    const Bytes marker = {3, 0, 5, 1, 0x11, 2, 5, 3, 0x11, 4, 6};
    auto at = std::search(all.begin(), all.end(), marker.begin(), marker.end());
    return Bytes(at + static_cast<long>(marker.size()), all.end() - 1);
}

TEST(BinaryXml, ElementTreeAndValues) {
    OdDgBECXMLVariant b = value(dgn::binxml::kBool);
    b.boolValue = true;
    OdDgBECXMLVariant s = value(dgn::binxml::kShort);
    s.shortValue = -2;
    OdDgBECXMLVariant c = value(dgn::binxml::kRgb);
    c.rgb = 0x030201;
    struct Case {
        const char* what;
        std::vector<OdDgBinXMLPathValue> entries;
        Bytes tree;
    } cases[] = {
        // Table indices: A 5, B 6, C 7, Value 6.
        {"siblings",
         {entry({u"A", u"B"}, b), entry({u"A", u"C"}, s)},
         {2, 5, 2, 6, 0x10, 0xF1, 1, 4, 2, 7, 0x10, 0xF2, 0xFE, 0xFF, 4, 4}},
        {"same path",
         {entry({u"A", u"B"}, b), entry({u"A", u"B"}, b)},
         {2, 5, 2, 6, 0x10, 0xF1, 1, 4, 2, 6, 0x10, 0xF1, 1, 4, 4}},
        {"same path ending in Value",
         {entry({u"A", u"Value"}, b), entry({u"A", u"Value"}, b)},
         {2, 5, 2, 6, 0x10, 0xF1, 1, 4, 4, 2, 5, 2, 6, 0x10, 0xF1, 1, 4, 4}},
        {"RGB colour", {entry({u"A"}, c)}, {2, 5, 0x10, 0xF6, 0x0E, 0, 2, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
        {"no kind", {entry({u"A"}, value(0))}, {2, 5, 0x10, 0xF1, 0, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OdDgBinXMLXAttributePtr x = OdDgBinXMLXAttribute::createObject();
        x->setRootName(OdString(u"Ustn_ElementParams"));
        for (const auto& e : k.entries) x->appendValue(e);
        EXPECT_EQ(tokens(*x), k.tree);
        // Decoded again, the same paths; encoded from the decoding, the same bytes.
        OdDgBinXMLXAttributePtr back = OdDgBinXMLXAttribute::createObject();
        back->readData(x->getData());
        EXPECT_TRUE(back->decoded());
        ASSERT_EQ(back->getValueCount(), k.entries.size());
        for (OdUInt32 i = 0; i < back->getValueCount(); ++i) {
            OdDgBinXMLPathValue got;
            back->getValue(i, got);
            EXPECT_EQ(got.path, k.entries[i].path);
        }
        OdDgBinXMLXAttributePtr again = OdDgBinXMLXAttribute::createObject();
        again->setRootName(back->getRootName());
        for (OdUInt32 i = 0; i < back->getValueCount(); ++i) {
            OdDgBinXMLPathValue got;
            back->getValue(i, got);
            again->appendValue(got);
        }
        EXPECT_EQ(bytesOf(again->encode()), bytesOf(x->getData()));
    }
}

TEST(BinaryXml, CompactCountsAndRefusals) {
    const struct {
        OdUInt32 n;
        Bytes bytes;
    } counts[] = {{0, {0}},           {239, {239}},           {240, {0xF1, 240}},
                  {255, {0xF1, 255}}, {300, {0xF2, 0x2C, 1}}, {65535, {0xF2, 0xFF, 0xFF}}};
    for (const auto& c : counts) {
        OdBinaryData out;
        dgn::binxml::writeCompactCount(out, c.n);
        EXPECT_EQ(bytesOf(out), c.bytes);
    }
    OdBinaryData out;
    EXPECT_EQ(errorCode([&] { dgn::binxml::writeCompactCount(out, 65536); }), eInvalidInput);

    OdDgBinXMLXAttributePtr x = OdDgBinXMLXAttribute::createObject();
    OdDgBECXMLVariant str = value(dgn::binxml::kString);
    str.stringValue = OdString(std::u16string(40000, u'x').c_str());
    x->appendValue(entry({u"A"}, str));
    EXPECT_EQ(errorCode([&] { x->getData(); }), eInvalidInput);
    x->removeValue(0);
    OdDgBECXMLVariant big = value(dgn::binxml::kColorIndex);
    big.colorIndex = 300;
    x->appendValue(entry({u"A"}, big));
    EXPECT_EQ(errorCode([&] { x->getData(); }), eInvalidInput);
}

TEST(BinaryXml, HostileStreamsAreKeptAsRead) {
    OdDgBinXMLXAttributePtr good = OdDgBinXMLXAttribute::createObject();
    good->setRootName(OdString(u"R"));
    OdDgBECXMLVariant p = value(dgn::binxml::kPoint);
    p.point = OdGePoint3d(1, 2, 3);
    good->appendValue(entry({u"A", u"B"}, p));
    const Bytes whole = bytesOf(good->getData());
    std::vector<Bytes> hostile;
    for (std::size_t cut : {std::size_t(3), std::size_t(20), whole.size() / 2, whole.size() - 2})
        hostile.push_back(Bytes(whole.begin(), whole.begin() + cut));
    // A string length past the data, and elements nested 100 deep.
    Bytes overlong = head("R");
    append(overlong, {1, 0xFA, 0xF2, 0xFF, 0x7F, 'a'});
    hostile.push_back(overlong);
    Bytes deep = head("R");
    append(deep, {6, 0xFA, 1, 'R', 0xFA, 0, 0xFA, 0, 0xFA, 0, 0xFA, 0, 0xFA, 1, 'A'});
    append(deep, {3, 0, 5, 1, 0x11, 2, 5, 3, 0x11, 4, 6});
    for (int i = 0; i < 100; ++i) append(deep, {2, 5});
    hostile.push_back(deep);
    for (const Bytes& h : hostile) {
        OdDgBinXMLXAttributePtr x = OdDgBinXMLXAttribute::createObject();
        x->readData(dataOf(h));
        EXPECT_FALSE(x->decoded());
        EXPECT_EQ(bytesOf(x->getData()), h);
    }
    // A negative index and an index past the table make no entry.
    Bytes stray = head("R");
    append(stray, {1, 0xFA, 1, 'R', 3, 0, 5, 1, 0x11, 2, 5, 3, 0x11, 4, 6});
    append(stray, {0x11, 0xF2, 0x00, 0x80, 0x11, 9, 0x10, 0xF5, 4});
    OdDgBinXMLXAttributePtr x = OdDgBinXMLXAttribute::createObject();
    x->readData(dataOf(stray));
    EXPECT_TRUE(x->decoded());
    EXPECT_EQ(x->getValueCount(), 0u);
}

}  // namespace
