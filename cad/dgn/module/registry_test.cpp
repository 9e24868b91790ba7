// The element class registry: the module's 149 pairs, the subtype rule and proxy fallback, the
// marker, the low bits of large numbers, and every (type, subtype) a hostile file can name.

#include <gtest/gtest.h>

#include <string>

#include "module/classes.h"
#include "module/module.h"
#include "testing/dgn_test_host.h"

namespace {

ElementClassRegistry& registry() { return *dgn::getElementClassRegistry(); }

TEST(ElementClassRegistry, EveryPairOfTheTableResolvesToItsClass) {
    int pairs = 0;
    for (std::size_t i = 0; i < dgn::classRowCount(); ++i) {
        const dgn::ClassRow& row = dgn::classRows()[i];
        if (row.type < 0) continue;
        ++pairs;
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.type) + "," + std::to_string(row.subtype));
        const OdUInt32 t = static_cast<OdUInt32>(row.type), s = static_cast<OdUInt32>(row.subtype);
        ASSERT_NE(registry().findClass(t, s), nullptr);
        EXPECT_EQ(registry().findClass(t, s), row.desc());
        OdDgElementPtr element = registry().newElement(t, s);
        ASSERT_FALSE(element.isNull());
        EXPECT_EQ(element->isA(), row.desc());
        EXPECT_EQ(element->getElementType(), t);
        EXPECT_EQ(element->getElementSubType(), s);
    }
    EXPECT_EQ(pairs, 149);
    EXPECT_EQ(registry().pairs().size(), 149u);

    struct Named {
        OdUInt32 type, subtype;
        const char16_t* name;  // null: nothing
    };
    const Named named[] = {
        {2, 1, u"OdDgCellHeader3d"},        // table slot
        {66, 239, u"OdDgElementTemplate"},  // table slot near the end of type 66
        {9, 0, u"OdDgDesignFileHeader"},    // map: type 9 has no slot
        {105, 6, u"OdDgMeshQuadGrid"},
        {33, 10, nullptr},  // no dimension kind 10
        {9, 1, nullptr},
        {2, 22, nullptr},  // past type 2's slots
    };
    for (const Named& n : named) {
        const OdRxClass* cls = registry().findClass(n.type, n.subtype);
        if (!n.name) {
            EXPECT_EQ(cls, nullptr) << n.type << "," << n.subtype;
            EXPECT_TRUE(registry().newElement(n.type, n.subtype).isNull());
        } else {
            ASSERT_NE(cls, nullptr) << n.type << "," << n.subtype;
            EXPECT_EQ(cls->name(), OdString(n.name));
        }
    }
}

TEST(ElementClassRegistry, RecordsChooseTheirClassOrAProxy) {
    struct Case {
        OdUInt32 type, recordSubType;
        bool is3d, complex;
        const char16_t* expected;
    };
    const Case cases[] = {
        {3, 0, true, false, u"OdDgLine3d"},
        {3, 0, false, false, u"OdDgLine2d"},
        {3, 1, false, false, u"OdDgLine2d"},  // 2D/3D types ignore the record's subtype
        {2, 7, false, true, u"OdDgCellHeader2d"},
        {95, 3, false, false, u"OdDgTextStyleTableRecord"},
        {66, 20, false, false, u"OdDgApplicationData"},
        {106, 0, true, false, u"OdDgSectionClip"},
        {107, 0, true, false, u"OdDgEnvironmentMapTable"},
        {9, 4, false, false, u"OdDgDesignFileHeader"},  // other types: subtype 0
        {66, 5, false, false, u"OdDgProxyElement"},     // an application subtype nobody claims
        {120, 0, false, false, u"OdDgProxyElement"},
        {120, 0, false, true, u"OdDgComplexProxyElement"},
        {33, 10, false, true, u"OdDgComplexProxyElement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "," + std::to_string(c.recordSubType));
        OdDgElementPtr e = registry().createElementForRecord(c.type, c.recordSubType, c.is3d, c.complex);
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(e->isA()->name(), OdString(c.expected));
        if (OdDgProxyElement::queryPtr(e) || OdDgComplexProxyElement::queryPtr(e)) {
            EXPECT_EQ(e->getElementType(), c.type);  // proxies keep the record's numbers
            EXPECT_EQ(e->getElementSubType(), c.recordSubType);
        }
    }
}

// A registry of its own: the marker, large numbers and reference counts.
TEST(ElementClassRegistry, MarkerLowBitsAndReferences) {
    OdRxClassPtr cls = cadkit::newRxClass(OdString(u"TestElementClassForRegistry"), OdRxObject::desc());
    const OdUInt32 held = cls->numRefs();
    {
        ElementClassRegistry r;
        r.setClass(0xFFFF, 255, cls);
        r.setClass(0xFFFFFFFFu, 255, cls);
        r.setClass(131071 + 65536 * 2, 255, cls);  // low 16 bits: 65535, the marker again
        EXPECT_TRUE(r.empty());
        EXPECT_EQ(cls->numRefs(), held);
        r.removeClass(0xFFFF, 255);

        // Type 65535 with any other subtype is an ordinary pair.
        r.setClass(131071, 7, cls);  // low 16 bits: 65535
        EXPECT_EQ(r.findClass(0xFFFF, 7), cls.get());
        EXPECT_EQ(r.findClass(0xFFFF, 255), nullptr);
        r.removeClass(0xFFFF, 7);
        EXPECT_TRUE(r.empty());
        EXPECT_EQ(cls->numRefs(), held);

        r.setClass(9 + 65536, 0, cls);  // type 9
        EXPECT_EQ(r.findClass(9, 0), cls.get());
        EXPECT_EQ(r.findClass(9, 256), cls.get());  // subtype by its low 8 bits
        r.setClass(2, 256 + 21, cls);               // table slot (2, 21)
        EXPECT_EQ(r.findClass(2, 21), cls.get());
        r.setClass(2, 22, cls);   // map
        r.setClass(200, 0, cls);  // map
        EXPECT_EQ(r.pairs().size(), 4u);
        EXPECT_EQ(cls->numRefs(), held + 4);
        r.setClass(200, 0, cls);  // the same again changes nothing
        EXPECT_EQ(cls->numRefs(), held + 4);
        r.setClass(200, 0, nullptr);  // emptied: the reference goes
        EXPECT_EQ(cls->numRefs(), held + 3);
        EXPECT_EQ(r.findClass(200, 0), nullptr);
        r.removeClass(201, 0);  // absent: nothing
        r.removeClass(3, 1);
        r.removeClass(2, 21);
        EXPECT_EQ(cls->numRefs(), held + 2);
    }
    EXPECT_EQ(cls->numRefs(), held);  // the registry's end releases the rest
    cadkit::deleteRxClass(cls);
}

// Whatever a file names: every type 0-255 with every subtype, larger types, both flags both ways.
TEST(ElementClassRegistry, EveryRecordPairGivesAClassOrAProxy) {
    auto check = [](OdUInt32 type, OdUInt32 subtype) {
        for (int flags = 0; flags < 4; ++flags) {
            OdDgElementPtr e = registry().createElementForRecord(type, subtype, flags & 1, flags & 2);
            if (e.isNull() || !e->isA()) {
                ADD_FAILURE() << "no element for " << type << "," << subtype << " flags " << flags;
                return false;
            }
        }
        return true;
    };
    for (OdUInt32 type = 0; type < 256; ++type)
        for (OdUInt32 subtype = 0; subtype < 256; ++subtype)
            if (!check(type, subtype)) return;
    const OdUInt32 large[] = {256, 4095, 32767, 65534, 65535, 65536, 65536 + 3, 0x7FFFFFFF, 0xFFFFFFFFu};
    for (OdUInt32 type : large)
        for (OdUInt32 subtype : {0u, 1u, 255u, 256u, 0xFFFFFFFFu})
            if (!check(type, subtype)) return;
    EXPECT_EQ(registry().createElementForRecord(65536 + 3, 0, true, false)->isA(), OdDgLine3d::desc());
}

}  // namespace
