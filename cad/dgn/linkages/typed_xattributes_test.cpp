// The material projection, template header, template id and annotation cell X-attributes: their
// stored bytes, partial and hostile records, and the class an element's X-attribute set hands out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "elements/element_general.h"
#include "linkages/typed_xattributes.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

std::string hex(const OdBinaryData& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < b.size(); ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

OdBinaryData fromHex(const std::string& text) {
    OdBinaryData out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.append(static_cast<OdUInt8>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string doubles(std::initializer_list<double> values) {
    OdBinaryData b;
    for (const double v : values) {
        OdUInt8 raw[8];
        std::memcpy(raw, &v, 8);
        for (const OdUInt8 byte : raw) b.append(byte);
    }
    return hex(b);
}

TEST(TypedXAttributes, MaterialProjection) {
    OdDgMatProjectionXAttributePtr x = OdDgMatProjectionXAttribute::createObject();
    EXPECT_EQ(x->getHandlerId(), 0x56DF0002u);
    const std::string fresh = "0100000058000000" + std::string(32, '0') + doubles({0, 0, 0, 1, 1, 1, 0, 0, 0});
    EXPECT_EQ(hex(x->getData()), fresh);
    EXPECT_EQ(x->getData().size(), 96);

    // Every field set comes back from the bytes.
    x->setProjectionKind(-1);
    x->setProjectionFlag(true);
    x->setOffset(OdGeVector3d(1, 2, 3));
    x->setScale(OdGeVector3d(4, 5, 6));
    x->setAngles(OdGeVector3d(7, 8, 9));
    OdDgMatProjectionXAttributePtr back = OdDgMatProjectionXAttribute::createObject();
    back->readData(x->getData());
    EXPECT_EQ(hex(back->getData()), hex(x->getData()));
    EXPECT_EQ(back->getProjectionKind(), -1);  // 0xFFFF widened with its sign
    EXPECT_TRUE(back->getAngles().isEqualTo(OdGeVector3d(7, 8, 9)));

    // A length word of 16 takes the kind and the flag only; one past the bytes there reaches as
    // far as they do; a record shorter than its two words changes nothing.
    struct Case {
        const char* what;
        std::string bytes;
        OdInt32 kind;
        bool flag;
        OdGeVector3d offset, scale;
    } cases[] = {
        {"length 16",
         "01000000"
         "10000000"
         "00000000"
         "0500"
         "0000"
         "0100"
         "0000"
         "00000000" +
             doubles({9, 9, 9}),
         5,
         true,
         {0, 0, 0},
         {1, 1, 1}},
        {"length past the bytes",
         "01000000"
         "ffffffff"
         "00000000"
         "0300"
         "0000"
         "0000"
         "0000"
         "00000000" +
             doubles({1, 2, 3, 4}),
         3,
         false,
         {1, 2, 3},
         {1, 1, 1}},
        {"too short", "010000", 0, false, {0, 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgMatProjectionXAttributePtr y = OdDgMatProjectionXAttribute::createObject();
        y->readData(fromHex(c.bytes));
        EXPECT_EQ(y->getProjectionKind(), c.kind);
        EXPECT_EQ(y->getProjectionFlag(), c.flag);
        EXPECT_TRUE(y->getOffset().isEqualTo(c.offset));
        EXPECT_TRUE(y->getScale().isEqualTo(c.scale));
    }
}

TEST(TypedXAttributes, TemplateHeaderAndId) {
    OdDgTemplateHeaderXAttributePtr x = OdDgTemplateHeaderXAttribute::createObject();
    x->setTemplateName(OdString(u"Ab"));
    x->setTemplateRef(0x1234);
    x->setHeaderFlag(0);
    const OdBinaryData record = x->getData();
    EXPECT_EQ(hex(record),
              "01000000"
              "00010101"
              "01000000"
              "00000000"
              "02000000"
              "41006200"
              "15"
              "34120000");
    EXPECT_EQ(record.size(), 29);
    OdDgTemplateHeaderXAttributePtr back = OdDgTemplateHeaderXAttribute::createObject();
    back->readData(record);
    EXPECT_EQ(back->getTemplateName(), OdString(u"Ab"));
    EXPECT_EQ(back->getTemplateRef(), 0x1234u);
    EXPECT_EQ(back->getHeaderFlag(), 0u);
    // Without its last four bytes the reference reads as 0.
    OdBinaryData cut = record;
    cut.resize(25);
    back->readData(cut);
    EXPECT_EQ(back->getTemplateName(), OdString(u"Ab"));
    EXPECT_EQ(back->getTemplateRef(), 0u);
    // A name count past the bytes (2^32 - 1 units in 9 bytes) is refused before anything is
    // read or allocated: the object stays as it was.
    OdBinaryData hostile = fromHex(
        "01000000"
        "00010101"
        "01000000"
        "01000000"
        "ffffffff"
        "4100620015");
    back->setTemplateName(OdString(u"kept"));
    back->readData(hostile);
    EXPECT_EQ(back->getTemplateName(), OdString(u"kept"));

    OdDgTemplateIdXAttributePtr id = OdDgTemplateIdXAttribute::createObject();
    EXPECT_EQ(hex(id->getData()), "000001011500000000");
    OdDgTemplateIdXAttributePtr other = OdDgTemplateIdXAttribute::createObject();
    other->readData(
        fromHex("0102030405"
                "78563412"));
    EXPECT_EQ(other->getTemplateRef(), 0x12345678u);
    EXPECT_EQ(hex(other->getData()), "010203040578563412");
}

// The scale setter takes only a scale above 0; an element's X-attribute set hands out the typed
// classes for all four handlers, with their fields read from the stored bytes.
TEST(TypedXAttributes, AnnotationScaleAndTheElementsSet) {
    OdDgAnnotationCellXAttributePtr note = OdDgAnnotationCellXAttribute::createObject();
    EXPECT_EQ(note->getAnnotationScale(), 1.0);
    for (const double bad : {0.0, -2.0, std::nan("")}) EXPECT_FALSE(note->setAnnotationScale(bad));
    EXPECT_EQ(note->getAnnotationScale(), 1.0);
    EXPECT_TRUE(note->setAnnotationScale(0.25));
    EXPECT_EQ(hex(note->getData()), doubles({0.25}));

    OdDgElementPtr element = OdDgLine2d::createObject();
    auto& general = *static_cast<CDGElementGeneral*>(element->impl());
    OdDgMatProjectionXAttributePtr projection = OdDgMatProjectionXAttribute::createObject();
    projection->setProjectionKind(2);
    OdDgTemplateIdXAttributePtr id = OdDgTemplateIdXAttribute::createObject();
    id->setTemplateRef(77);
    OdDgTemplateHeaderXAttributePtr header = OdDgTemplateHeaderXAttribute::createObject();
    header->setTemplateName(OdString(u"T"));
    general.addXAttribute(note->getHandlerId(), note.get());
    general.addXAttribute(projection->getHandlerId(), projection.get());
    general.addXAttribute(id->getHandlerId(), id.get());
    general.addXAttribute(header->getHandlerId(), header.get());
    OdDgXAttributePtrArray list;
    general.getXAttributes(list);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(OdDgAnnotationCellXAttribute::cast(list[0].get())->getAnnotationScale(), 0.25);
    EXPECT_EQ(OdDgMatProjectionXAttribute::cast(list[1].get())->getProjectionKind(), 2);
    EXPECT_EQ(OdDgTemplateIdXAttribute::cast(list[2].get())->getTemplateRef(), 77u);
    EXPECT_EQ(OdDgTemplateHeaderXAttribute::cast(list[3].get())->getTemplateName(), OdString(u"T"));
}

}  // namespace
