// The dependency, fill, pattern, seed point and line style modification linkages as an element
// hands them out: records packed here by hand become their class with their fields, and the
// object written back through the element gives the record's bytes again.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "linkages/linkage_records_test.h"
#include "testing/dgn_test_host.h"

namespace {

// The initializer runs during static initialization, so the environment is registered before
// RUN_ALL_TESTS and is set up ahead of the first test. GoogleTest owns the object from then on, so
// nothing here deletes it; the pointer only gives the call a variable to initialize.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
using namespace dgn::testing;

Bytes zeros(size_t n) { return Bytes(n, 0); }
// Packs the 8 bytes that follow a dependency record's header word: application id, application
// value, flag word, root count. The root type sits in bits 10 to 13 of the flag word and `more`
// supplies the other bits. Type 4 with 0xC306 gives 0xD306, whose bits 8 and 9 hold copy option 3.
Bytes depHead(OdUInt16 appId, OdUInt16 appValue, OdUInt32 type, OdUInt16 count, OdUInt32 more = 0x100) {
    return le(appId, 2) + le(appValue, 2) + le(type << 10 | more, 2) + le(count, 2);
}
// An association record: type, bytes 1 to 7, the first root's ids, bytes 24 on.
Bytes assoc(OdUInt8 type, const Bytes& head7, OdUInt64 id, OdUInt64 ref, const Bytes& tail) {
    // head7 must be exactly 7 bytes, or the ids leave offsets 8 and 16 and every later field moves
    // with them. A tail of 16 bytes makes a 40-byte record; type 13 takes 20 and makes 44.
    return Bytes{type} + head7 + le(id, 8) + le(ref, 8) + tail;
}

TEST(DependencyLinkages, EachRootKindReadsItsRootsAndWritesTheSameBytes) {
    // The byte and three 16-bit values after the type fill offsets 1 to 7, and the 6 lands at
    // offset 24, right after the two ids.
    const Bytes linear = assoc(1, Bytes{0} + le(3, 2) + le(4, 2) + le(5, 2), 0x1111, 0x2222, le(6, 2) + zeros(14));
    struct Case {
        const char* what;
        Bytes record;
        const char* cls;
        OdUInt32 roots;
    };
    // The checks after the loop pick records by position (0, 1, 4, 5 and 7), so add new cases at
    // the end. In the path case a root is 16 bytes plus 8 for each id, so the second root starts
    // 32 bytes after the first and is found only by using the first root's id count.
    const Case cases[] = {
        {"no roots: 12 bytes, stored as 16", linkage(22224, depHead(10007, 0, 0, 0)), "OdDgDepLinkageElementId", 0},
        {"element ids", linkage(22224, depHead(10011, 1, 0, 2) + le(0x123456789A, 8) + le(7, 8)),
         "OdDgDepLinkageElementId", 2},
        {"element id and value", linkage(22224, depHead(1, 2, 1, 1) + le(9, 8) + real(2.5)), "OdDgDepLinkageElementIdV",
         1},
        {"an association", linkage(22224, depHead(1, 2, 2, 1) + linear), "OdDgDepLinkageAssocPoint", 1},
        {"an association and two integers", linkage(22224, depHead(1, 2, 3, 1) + linear + le(-3, 4) + le(8, 4)),
         "OdDgDepLinkageAssocPointI", 1},
        {"far element ids, flag bits 1, 2, 14, 15 and copy option 3",
         linkage(22224, depHead(1, 2, 4, 1, 0xC306) + le(5, 8) + le(6, 8)), "OdDgDepLinkageFarElementId", 1},
        {"far element id with value", linkage(22224, depHead(1, 2, 5, 1) + le(5, 8) + real(-1.25) + le(6, 8)),
         "OdDgDepLinkageFarElementIdV", 1},
        {"two paths, one empty",
         linkage(22224, depHead(1, 2, 6, 2) + le(2, 4) + le(0, 4) + real(0.5) + le(11, 8) + le(12, 8) + le(0, 4) +
                            le(0, 4) + real(3)),
         "OdDgDepLinkagePath", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgDependencyLinkagePtr dep = OdDgDependencyLinkage::cast(objectFor(c.record));
        // Fatal, because a null pointer would be dereferenced by the next checks.
        ASSERT_FALSE(dep.isNull());
        EXPECT_EQ(className(dep), c.cls);
        EXPECT_EQ(dep->getRootCount(), c.roots);
        // The expected values come out of the packed record itself: the header word takes bytes 0
        // to 3, so the application id is at 4, the application value at 6 and the flag word at 8.
        EXPECT_EQ(dep->getAppId(), load_le16(c.record.data() + 4));
        EXPECT_EQ(dep->getAppValue(), load_le16(c.record.data() + 6));
        EXPECT_EQ(dep->flags(), load_le16(c.record.data() + 8));
        expectSameBack(c.record, dep);
    }
    EXPECT_EQ(objectFor(cases[0].record).isNull(), false);
    EXPECT_EQ(cases[0].record.size(), 16u);

    OdDgDepLinkageElementIdPtr ids = OdDgDepLinkageElementId::cast(objectFor(cases[1].record));
    // The id needs more than 32 bits, so a reader that took only the low word would return
    // 0x3456789A.
    EXPECT_EQ(ids->getRoot(0), 0x123456789Au);
    // With two roots, index 2 is the first one out of range. Both reading and removing report it
    // as an error instead of returning an empty value.
    EXPECT_EQ(errorCode([&] { ids->getRoot(2); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { ids->removeRoot(2); }), eInvalidIndex);
    OdDgDepLinkageFarElementIdPtr far = OdDgDepLinkageFarElementId::cast(objectFor(cases[5].record));
    EXPECT_EQ(far->getCopyOption(), 3u);
    EXPECT_TRUE(far->getFlagBit1() && far->getFlagBit2() && far->getFlagBit14() && far->getFlagBit15());
    // The far id record stores the element id first and the attachment id second: 5, then 6. The
    // kind with a value puts its real between the two.
    EXPECT_EQ(far->getRoot(0).refAttachId, 6u);
    OdDgDepLinkagePathPtr path = OdDgDepLinkagePath::cast(objectFor(cases[7].record));
    EXPECT_EQ(path->getRoot(0).elementIds, (std::vector<OdUInt64>{11, 12}));
    EXPECT_DOUBLE_EQ(path->getRoot(1).value, 3.0);
    OdDgDepLinkageAssocPointIPtr ai = OdDgDepLinkageAssocPointI::cast(objectFor(cases[4].record));
    // le(-3, 4) packs 0xFFFFFFFD, so -3 comes back only if the integer is read as signed.
    EXPECT_EQ(ai->getRoot(0).intValue1, -3);
    EXPECT_EQ(ai->getRoot(0).association->getElementId(), 0x1111u);
}

TEST(DependencyLinkages, NewLinkagesAndWritesThatWouldNotFit) {
    OdDgDepLinkageElementIdPtr dep = OdDgDepLinkageElementId::createObject();
    dep->setAppId(10000);
    dep->setAppValue(6);
    dep->addRoot(0x42);
    // The first byte counts the 16-bit words after the first one: 0x0B is 11, and (11 + 1) * 2 =
    // 24 bytes. These are 4 of header, 8 of common fields, 8 for the id and 4 of padding. Bytes
    // 0xD0, 0x56 are the linkage id 22224, and 0x100 is the flag word of a new object.
    EXPECT_EQ(writtenBack(dep), (Bytes{0x0B, 0x30, 0xD0, 0x56} + le(10000, 2) + le(6, 2) + le(0x100, 2) + le(1, 2) +
                                 le(0x42, 8) + zeros(4)));
    // A root count above 65535 is refused, not cut to 16 bits.
    for (OdUInt32 i = 1; i < 65536; ++i) dep->addRoot(i);
    // The root added earlier and the 65535 from the loop make 65536, which would be 0 in a 16-bit
    // count. A record written that way would lose its roots on the next read.
    EXPECT_EQ(errorCode([&] { dep->getData(); }), eInvalidInput);
    dep->removeRoot(0);
    // One root fewer is the largest count that fits. getData returns the payload alone, so neither
    // the 4-byte header nor padding is in this size.
    EXPECT_EQ(dep->getData().size(), 8u + 8u * 65535u);
    // A root kind's bits must match its class: type 1 flags offered to the element-id class.
    OdDgDepLinkageElementIdPtr other = OdDgDepLinkageElementId::createObject();
    // The record has no roots, so there is no root data that could fail to fit, and the refusal
    // must come from the type bits.
    const Bytes typeOne = linkage(22224, depHead(1, 2, 1, 0));
    EXPECT_FALSE(other->readLinkage(typeOne.data(), static_cast<OdUInt32>(typeOne.size())));
}

// A kind whose data after the root count is 4 bytes: 10 bytes of common words and 6 of kind data.
class SixByteKind : public OdDgDependencyLinkage {
public:
    // The 10 common bytes are the header word, application id, application value and flag word;
    // the other 6 are the root count and the one word written by writeRoots.
    SixByteKind() : OdDgDependencyLinkage(3) {}
    OdUInt32 getRootDataType() const override { return 3; }
    OdUInt32 getRootCount() const override { return 0; }

protected:
    // Reading is refused because the test uses this kind only for writing and checks the stored
    // bytes directly.
    bool readRoots(dgn::StoredReader&, OdUInt32) override { return false; }
    // The word is written although getRootCount returns 0, so the stored size has to follow the
    // bytes written, not the number of roots.
    void writeRoots(dgn::StoredWriter& out) const override { out.u32(0xA1B2C3D4); }
};

TEST(DependencyLinkages, SizesRoundUpToEightBytes) {
    // This local class declares no createObject of its own, so the object is built directly
    // through OdRxObjectImpl.
    OdSmartPtr<SixByteKind> six(new OdRxObjectImpl<SixByteKind>(), cadkit::kAttach);
    const Bytes stored = writtenBack(six);
    ASSERT_EQ(stored.size(), 16u);
    // (7 + 1) * 2 = 16 bytes, the whole record.
    EXPECT_EQ(stored[0], 7);
    // The shift binds tighter than the mask, so this takes bits 10 to 13 of the flag word: the
    // root type.
    EXPECT_EQ(load_le16(stored.data() + 8) >> 10 & 0xF, 3u);
    EXPECT_EQ(load_le32(stored.data() + 12), 0xA1B2C3D4u);
    // One B-spline surface association: 12 + 44 bytes end on a multiple of 8, no padding.
    OdDgDepLinkageAssocPointPtr surface = OdDgDepLinkageAssocPoint::createObject();
    surface->addRoot(OdDgAssocPointRootPtr(OdDgBSplineSurfaceAssociation::createObject()));
    EXPECT_EQ(writtenBack(surface).size(), 56u);
}

TEST(Associations, EveryTypeReadsAndWritesTheSameRecord) {
    // The tests below refer to these records by index, and the type array runs parallel to them,
    // so a new record belongs at the end of both. Types 9, 12 and 200 stand last because they have
    // no class of their own and are kept as unknown associations.
    const Bytes records[] = {
        assoc(1, Bytes{0} + le(3, 2) + le(4, 2) + le(5, 2), 1, 2, le(6, 2) + zeros(14)),
        assoc(2, Bytes{0, 9, 0} + zeros(4), 1, 2, le(0x77, 8) + le(0x88, 8)),
        assoc(3, Bytes{0} + le(0xFFFF, 2) + zeros(4), 1, 2, real(0.75) + zeros(8)),
        assoc(4, Bytes{0} + le(7, 2) + le(0x0305, 2) + zeros(2), 1, 2, real(1.5) + le(9, 2) + zeros(6)),
        assoc(5, zeros(7), 1, 2, real(0.125) + zeros(8)),
        assoc(6, Bytes{0} + le(3, 2) + le(4, 2) + zeros(2), 1, 2, real(2) + zeros(8)),
        assoc(7, Bytes{0} + le(0x8000, 2) + zeros(4), 1, 2, zeros(16)),
        assoc(8, Bytes{5, 6, 7} + le(0x0102, 2) + le(0x0304, 2), 1, 2, le(0x99, 8) + le(0xAA, 8)),
        assoc(10, Bytes{0} + zeros(2) + le(0xDEADBEEF, 4), 1, 2, zeros(8) + le(44, 4) + zeros(4)),
        assoc(11, Bytes{0} + zeros(2) + le(12, 4), 1, 2, real(0.5) + le(13, 4) + zeros(4)),
        assoc(13, zeros(7), 1, 2, real(0.25) + real(0.5) + zeros(4)),
        assoc(9, Bytes{1, 2, 3, 4, 5, 6, 7}, 1, 2, Bytes(16, 0x5C)),
        assoc(12, Bytes(7, 0xEE), 1, 2, Bytes(16, 0x11)),
        assoc(200, Bytes(7, 0x01), 1, 2, Bytes(16, 0x02)),
    };
    // Each record alone, and the first three together: records follow one another unpadded.
    const OdUInt32 types[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 0, 0, 0};
    std::vector<OdDgAssocPointRootPtr> read;
    for (size_t i = 0; i < std::size(records); ++i) {
        SCOPED_TRACE(i);
        const Bytes record = linkage(22224, depHead(1, 2, 2, 1) + records[i]);
        // One association behind the 12 bytes of header and common fields, so offset n of the
        // association is byte 12 + n of the record.
        OdDgDepLinkageAssocPointPtr dep = OdDgDepLinkageAssocPoint::cast(objectFor(record));
        ASSERT_FALSE(dep.isNull());
        ASSERT_EQ(dep->getRootCount(), 1u);
        expectSameBack(record, dep);
        // The smart pointer keeps the association alive after its linkage goes out of scope at the
        // end of this pass; the field checks after the loop depend on that.
        read.push_back(dep->getRoot(0));
        // An unknown association reports type 0 whatever its stored type byte was. The byte itself
        // is not lost, as the comparison above shows for 9, 12 and 200.
        EXPECT_EQ(read.back()->getType(), types[i]);
        EXPECT_EQ(read.back()->getElementId(), 1u);
        EXPECT_EQ(read.back()->getRefAttachId(), 2u);
    }
    // The 44-byte record comes first on purpose. It puts the linear record at byte 12 + 44 = 56
    // and the last one at 96. A reader that stepped 40 bytes for each root would look for a type
    // at byte 52 and find 0.
    const Bytes three = linkage(22224, depHead(1, 2, 2, 3) + records[10] + records[0] + records[10]);
    OdDgDepLinkageAssocPointPtr several = OdDgDepLinkageAssocPoint::cast(objectFor(three));
    ASSERT_FALSE(several.isNull());
    EXPECT_EQ(several->getRoot(1)->getType(), 1u);
    expectSameBack(three, several);

    // The stored word 0xFFFF is a signed 16-bit value, hence -1. The origin record's 0x8000 below
    // gives -32768 for the same reason.
    EXPECT_EQ(OdDgArcAssociation::cast(read[2])->param1, -1);
    auto multiline = OdDgMultilineAssociation::cast(read[3]);
    // One word holds three fields: in 0x0305 the low byte is param2 = 5 and the high byte 0x03
    // sets bits 8 and 9.
    EXPECT_EQ(multiline->param2, 5);
    EXPECT_TRUE(multiline->packedFlag8 && multiline->packedFlag9);
    EXPECT_EQ(OdDgOriginAssociation::cast(read[6])->param1, -32768);
    auto second = OdDgIntersect2Association::cast(read[7]);
    EXPECT_EQ(second->param4, 0x0102);
    // The names do not follow the storage order: the byte at offset 1 is param2 and the one at
    // offset 2 is param1. Swapping them would still write the same bytes back, so only these
    // checks would notice.
    EXPECT_EQ(second->param1, 6);
    EXPECT_EQ(second->param2, 5);
    // The second root's element id is at offset 24, where single-root records keep their own
    // values.
    EXPECT_EQ(second->getElementId2(), 0x99u);
    EXPECT_DOUBLE_EQ(OdDgBSplineSurfaceAssociation::cast(read[10])->value2, 0.5);
    auto unknown = OdDgUnknownAssociation::cast(read[11]);
    ASSERT_FALSE(unknown.isNull());
    // The kept bytes start after the type byte and include the ids, 39 bytes in all, so the type
    // has to be held separately for writing.
    EXPECT_EQ(bytesOf(unknown->getKeptBytes()), Bytes(records[11].begin() + 1, records[11].end()));

    // A translated id of an unknown record is written; the type byte and the rest are kept.
    OdDgDepLinkageAssocPointPtr dep =
        OdDgDepLinkageAssocPoint::cast(objectFor(linkage(22224, depHead(1, 2, 2, 1) + records[11])));
    // The ids of an unknown record are still at offsets 8 and 16, so they can be changed without
    // knowing what the other bytes mean.
    dep->getRoot(0)->setElementId(0xABCDEF);
    const Bytes changed = writtenBack(dep);
    EXPECT_EQ(changed[12], 9);
    EXPECT_EQ(load_le64(changed.data() + 12 + 8), 0xABCDEFu);
    // Bytes 24 to 39 of the association are its tail, which must survive the id change untouched.
    EXPECT_EQ(Bytes(changed.begin() + 12 + 24, changed.begin() + 12 + 40), Bytes(16, 0x5C));
}

TEST(Associations, StoredValuesTheReaderMends) {
    // A linear record with 0 at offset 6 reads param3 1 and is written with 1; a NaN value reads 0.
    const Bytes linear = assoc(1, Bytes{0} + le(3, 2) + le(4, 2) + le(0, 2), 1, 2, le(6, 2) + zeros(14));
    const Bytes arc = assoc(3, Bytes{0} + le(2, 2) + zeros(4), 1, 2, real(std::nan("")) + zeros(8));
    OdDgDepLinkageAssocPointPtr dep =
        OdDgDepLinkageAssocPoint::cast(objectFor(linkage(22224, depHead(1, 2, 2, 2) + linear + arc)));
    // These records do not go through expectSameBack: reading replaces two stored values, so the
    // bytes written differ from those read.
    ASSERT_FALSE(dep.isNull());
    EXPECT_EQ(OdDgLinearAssociation::cast(dep->getRoot(0))->param3, 1);
    EXPECT_EQ(OdDgArcAssociation::cast(dep->getRoot(1))->value, 0.0);
    const Bytes back = writtenBack(dep);
    EXPECT_EQ(load_le16(back.data() + 12 + 6), 1u);
    // The arc is the second association, at 12 + 40, and its value is at offset 24. Comparing the
    // raw 64 bits with 0 also rules out a stored negative zero, which the comparison of doubles
    // above would accept.
    EXPECT_EQ(load_le64(back.data() + 12 + 40 + 24), 0u);
    // A new unknown association writes a 40-byte record of type 0.
    OdDgDepLinkageAssocPointPtr made = OdDgDepLinkageAssocPoint::createObject();
    made->addRoot(OdDgAssocPointRootPtr(OdDgUnknownAssociation::createObject()));
    // 12 + 40 = 52 bytes, and 4 of padding bring the record to 56, a multiple of 8.
    EXPECT_EQ(writtenBack(made).size(), 12u + 40u + 4u);
}

TEST(DependencyLinkages, HostileCountsStayProxiesWithinTheirBytes) {
    // Some counts are chosen so that a size computed in 32 bits wraps. 0x80000000 points of 24
    // bytes come to 0, and 0xFFFFFFFF ids of 8 bytes to 0xFFFFFFF8, which is 8 once a path root's
    // 16 bytes are added. Other records are simply short: the type 13 association has 32 of its 44
    // bytes, and the id with a value lacks the value.
    const Bytes cases[] = {
        linkage(22224, depHead(1, 2, 0, 65535) + le(1, 8) + le(2, 8)),
        linkage(22224, depHead(1, 2, 2, 65535) + zeros(40)),
        linkage(22224, depHead(1, 2, 6, 1) + le(0x7FFFFFFF, 4) + le(0, 4) + real(0) + le(1, 8)),
        linkage(22224, depHead(1, 2, 6, 1) + le(0xFFFFFFFF, 4) + le(0, 4) + real(0)),
        linkage(22224, depHead(1, 2, 3, 1) + assoc(13, zeros(7), 1, 2, zeros(8))),
        linkage(22224, depHead(1, 2, 1, 1) + le(1, 8)),
        linkage(22257, le(0, 4) + le(1, 4) + le(0x7FFFFFFF, 4) + le(1, 8)),
        linkage(22257, le(0, 4) + le(1, 4) + le(0xFFFFFFFF, 4)),
        linkage(22234, le(0x7FFFFFFF, 4) + zeros(24)),
        linkage(22234, le(0x80000000, 4) + zeros(24)),
    };
    for (const Bytes& record : cases) {
        // Bytes 2 and 3 hold the linkage id, so a failure names the kind of record.
        SCOPED_TRACE(load_le16(record.data() + 2));
        OdDgAttributeLinkagePtr object = objectFor(record);
        // A record that does not fit its class is not dropped or partly read: it becomes a proxy
        // that holds the bytes and writes them back unchanged.
        EXPECT_EQ(className(object), "OdDgProxyLinkage");
        expectSameBack(record, object);
    }
}

TEST(ReferenceAttachPath, ReadsItsWordsAndIds) {
    const Bytes record = linkage(22257, le(7, 4) + le(0xFFFFFFFE, 4) + le(2, 4) + le(5, 8) + le(6, 8));
    OdDgReferenceAttachPathLinkagePtr path = OdDgReferenceAttachPathLinkage::cast(objectFor(record));
    ASSERT_FALSE(path.isNull());
    EXPECT_EQ(path->getPathLength(), 2u);
    EXPECT_EQ(path->getPathElement(1), 6u);
    // Past the end this getter returns 0, unlike getRoot of the dependency linkages, which reports
    // eInvalidIndex. Callers have to compare with getPathLength to tell a missing id from a stored
    // 0.
    EXPECT_EQ(path->getPathElement(2), 0u);
    EXPECT_EQ(path->pathWord2(), -2);
    expectSameBack(record, path);
    // A new path has no ids and 1 in its second word: 4 + 12 = 16 bytes, so the first byte is 7.
    EXPECT_EQ(writtenBack(OdDgReferenceAttachPathLinkage::createObject()),
              (Bytes{0x07, 0x30, 0xF1, 0x56} + le(0, 4) + le(1, 4) + le(0, 4)));
}

// A gradient record: parameter, fraction, reserved, count, mode, flags, keys.
Bytes gradient(double fraction, const std::vector<std::pair<double, OdUInt32>>& keys, OdUInt16 count) {
    // With the header word the fixed part is 40 bytes, and each key adds 16: position, color and a
    // zero word. The count is a separate argument so that a record can state more keys than it
    // holds.
    Bytes b = le(8, 2) + le(1, 2) + real(0.5) + real(fraction) + real(0) + le(count, 2) + le(3, 2) + le(2, 4);
    for (const auto& k : keys) b = b + real(k.first) + le(k.second, 4) + le(0, 4);
    return linkage(65, b);
}

TEST(FillLinkages, SubtypesAndGradientKeys) {
    // The header is spelled out because linkage() would pad this record to 16 bytes, the size that
    // reads as a fill color below. At 12 bytes it stays a proxy.
    EXPECT_EQ(className(objectFor(Bytes{5, 0x10, 0x41, 0} + le(8, 2) + le(0, 2) + le(3, 4))), "OdDgProxyLinkage");
    EXPECT_EQ(className(objectFor(linkage(65, le(10, 2) + le(1, 2) + le(77, 8)))), "OdDgProxyLinkage");
    EXPECT_EQ(
        OdDgFillColorLinkage::cast(objectFor(linkage(65, le(8, 2) + le(0, 2) + le(5, 4) + le(0, 4))))->getFillColor(),
        5u);
    // A stored NaN is read as 0, so it does not reach code that uses the transparency.
    EXPECT_EQ(OdDgTransparencyLinkage::cast(objectFor(linkage(65, le(9, 2) + le(1, 2) + real(std::nan("")))))
                  ->getTransparency(),
              0.0);
    OdDgInternalMaterialLinkagePtr material =
        OdDgInternalMaterialLinkage::cast(objectFor(linkage(65, le(13, 2) + le(1, 2) + le(77, 8))));
    EXPECT_EQ(material->getMaterialKind(), 1u);
    EXPECT_EQ(material->getMaterialId(), 77u);
    // The kind is held within range, 7 becoming 2, and it decides the subtype word written: 13 for
    // kind 1, 14 for kind 2.
    material->setMaterialKind(7);
    EXPECT_EQ(material->getMaterialKind(), 2u);
    EXPECT_EQ(load_le16(writtenBack(material).data() + 4), 14u);

    struct Case {
        const char* what;
        Bytes record;
        std::vector<std::pair<double, OdUInt32>> keys;
    };
    // A gradient read from a record has keys at both 0 and 1, added where the stored ones stop
    // short. An end key copies its neighbor's color when two keys are stored. With a single key at
    // 0 the end is a grey from the fraction: 255 * 0.5 = 127.5, cut to 127, or 0x7F in each
    // channel.
    const Case cases[] = {
        {"no keys: black to white", gradient(1.0, {}, 0), {{0.0, 0}, {1.0, 0xFFFFFF}}},
        {"keys at 0.25 and 0.75 become four",
         gradient(1.0, {{0.25, 0x11}, {0.75, 0x22}}, 2),
         {{0.0, 0x11}, {0.25, 0x11}, {0.75, 0x22}, {1.0, 0x22}}},
        {"one key at 0 with fraction 0.5: a grey at 1",
         gradient(0.5, {{0.0, 0x33}}, 1),
         {{0.0, 0x33}, {1.0, 0x7F7F7F}}},
        {"keys at 0 and 1 stay", gradient(0.5, {{0.0, 1}, {1.0, 2}}, 2), {{0.0, 1}, {1.0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgGradientFillLinkagePtr g = OdDgGradientFillLinkage::cast(objectFor(c.record));
        ASSERT_FALSE(g.isNull());
        EXPECT_EQ(g->getGradientMode(), 3u);
        EXPECT_TRUE(g->getFlagBit1());
        // Fatal, since the loop uses the gradient's own count to index the expected keys.
        ASSERT_EQ(g->getKeyCount(), c.keys.size());
        for (OdUInt16 i = 0; i < g->getKeyCount(); ++i) {
            EXPECT_DOUBLE_EQ(g->getKey(i).position, c.keys[i].first);
            EXPECT_EQ(g->getKey(i).color, c.keys[i].second);
        }
        EXPECT_EQ(errorCode([&] { g->getKey(g->getKeyCount()); }), eInvalidIndex);
    }
    // Only the record that already has keys at 0 and 1 is compared byte for byte. The others gain
    // keys when read, which their stored bytes do not have.
    expectSameBack(cases[3].record, objectFor(cases[3].record));

    OdDgGradientFillLinkagePtr g = OdDgGradientFillLinkage::createObject();
    // The fraction is clamped to the range 0 to 1 without an error, whereas addKey refuses a
    // position outside it.
    g->setGradientFraction(1.5);
    EXPECT_EQ(g->getGradientFraction(), 1.0);
    g->setGradientFraction(-2);
    EXPECT_EQ(g->getGradientFraction(), 0.0);
    // A new gradient has just its two end keys, and neither can be removed, so the range from 0 to
    // 1 stays covered.
    EXPECT_FALSE(g->removeKey(0));
    EXPECT_FALSE(g->removeKey(1));
    EXPECT_FALSE(g->addKey({1.5, 0}));
    EXPECT_TRUE(g->addKey({0.5, 9}));
    // The key at 0.5 is placed by position between the end keys, not appended, so it gets index 1.
    EXPECT_EQ(g->getKey(1).color, 9u);
    EXPECT_TRUE(g->removeKey(1));
    // The 40 fixed bytes and two keys of 16 show that only the end keys are left.
    EXPECT_EQ(writtenBack(g).size(), 40u + 32u);

    // Counts past the record: a proxy, whatever the 16-bit count says.
    EXPECT_EQ(className(objectFor(gradient(1.0, {{0.5, 1}}, 65535))), "OdDgProxyLinkage");
    EXPECT_EQ(className(objectFor(gradient(1.0, {}, 2))), "OdDgProxyLinkage");
}

TEST(PatternLinkages, ThePresenceWordPicksTheClass) {
    const std::pair<OdUInt32, const char*> cases[] = {
        {0x21, "OdDgSymbolPatternLinkage"}, {0x4001, "OdDgDWGPatternLinkage"},   {0x5, "OdDgCrossPatternLinkage"},
        {0x1, "OdDgLinearPatternLinkage"},  {0x1800, "OdDgProxyPatternLinkage"}, {0x800, "OdDgProxyLinkage"},
    };
    // Bit 14 gives the DWG class even with bit 0 set; bit 5 gives the symbol class and bit 2 the
    // cross class, also alongside bit 0. Bits 11 and 12 together give a proxy that is still a
    // pattern, while bit 11 alone gives the general proxy. The zero bytes after the word serve as
    // data for the fields.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        EXPECT_EQ(className(objectFor(linkage(32040, le(c.first, 4) + zeros(96)))), c.second);
    }
}

TEST(PatternLinkages, PayloadsAsStored) {
    OdDgDWGPatternLinkagePtr dwg = OdDgDWGPatternLinkage::createObject();
    OdDgHatchPatternLine line;
    line.angle = 0.5;
    line.basePoint = OdGePoint2d(1, 2);
    line.offset = OdGeVector2d(3, 4);
    line.dashes = {0.25, -0.125};
    OdDgHatchPatternLine bare;
    bare.angle = 1.0;
    dwg->setHatchLines({line, bare});
    // A hatch line is five reals (angle, base point, offset), a 16-bit dash count and the dashes.
    // The first line takes 42 + 16 bytes and the second 42, which with the 6 bytes in front makes
    // 106. The reals are not aligned, since the line count leaves them starting at byte 6.
    const Bytes dwgPayload = le(0x4000, 4) + le(2, 2) + real(0.5) + real(1) + real(2) + real(3) + real(4) + le(2, 2) +
                             real(0.25) + real(-0.125) + real(1) + real(0) + real(0) + real(0) + real(0) + le(0, 2);
    ASSERT_EQ(dwgPayload.size(), 106u);
    struct Case {
        const char* what;
        OdDgAttributeLinkagePtr object;
        Bytes payload;
    };
    // Each setter also sets its presence bit: 13 and 15 make 0xA000. The calls are made in bit
    // order to show that the writing order does not depend on it.
    OdDgProxyPatternLinkagePtr ordered = OdDgProxyPatternLinkage::createObject();
    ordered->setWordBit13(0xBEEF);
    ordered->setIntPair15a(-1);
    ordered->setIntPair15b(2);
    const Case cases[] = {
        {"a DWG pattern, hatch lines of 2 and 0 dashes", OdDgAttributeLinkagePtr(dwg), dwgPayload},
        {"a new linear pattern", OdDgAttributeLinkagePtr(OdDgLinearPatternLinkage::createObject()),
         le(3, 4) + real(1) + real(0)},
        {"a new cross pattern", OdDgAttributeLinkagePtr(OdDgCrossPatternLinkage::createObject()),
         le(0xF, 4) + real(1) + real(0) + real(1) + real(1.57)},
        {"bit 15's pair before bit 13's word", OdDgAttributeLinkagePtr(ordered),
         le(0xA000, 4) + le(0xFFFFFFFF, 4) + le(2, 4) + le(0xBEEF, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // getData is the payload without header word or padding, so it can be compared exactly;
        // the stored form below has both.
        EXPECT_EQ(bytesOf(c.object->getData()), c.payload);
        const Bytes stored = writtenBack(c.object);
        // Read back through the element, the record writes the same bytes again.
        expectSameBack(stored, objectFor(stored));
    }
    OdDgDWGPatternLinkagePtr again = OdDgDWGPatternLinkage::cast(objectFor(writtenBack(dwg)));
    ASSERT_EQ(again->getHatchLines().size(), 2u);
    EXPECT_EQ(again->getHatchLines()[0].dashes, line.dashes);
    // A line without dashes must read as an empty list and not take over those of the line before
    // it.
    EXPECT_EQ(again->getHatchLines()[1].dashes.size(), 0u);
}

TEST(PatternLinkages, AbsentFieldsFlagsAndHostileCounts) {
    OdDgLinearPatternLinkagePtr linear = OdDgLinearPatternLinkage::createObject();
    // An absent field is reported as an error, not as a default value. Setting it turns its
    // presence bit on, after which the getter works.
    EXPECT_EQ(errorCode([&] { linear->getPatternLineStyle(); }), eNotApplicable);
    double r[4];
    EXPECT_EQ(errorCode([&] { linear->getRotation(r); }), eNotApplicable);
    linear->setPatternLineStyle(12);
    EXPECT_EQ(linear->getPatternLineStyle(), 12);
    // A stored linear pattern with bit 0 alone reads with the constructor's bit 1 as well.
    OdDgLinearPatternLinkagePtr read =
        OdDgLinearPatternLinkage::cast(objectFor(linkage(32040, le(0x1, 4) + real(2.5))));
    // The record ends after this one real, so only the field of the stored bit 0 was read from it.
    // The extra bit in the flags comes from the object and not from the bytes.
    EXPECT_EQ(read->getDistance1(), 2.5);
    EXPECT_EQ(read->presenceFlags(), 3u);
    // Bit 10 comes back from a write followed by a read; bit 19 is taken as stored.
    OdDgCrossPatternLinkagePtr cross = OdDgCrossPatternLinkage::createObject();
    cross->setFlagBit10(true);
    OdDgPatternLinkagePtr back = OdDgPatternLinkage::cast(objectFor(writtenBack(cross)));
    EXPECT_TRUE(back->getFlagBit10());
    // 0x80021 is bits 0, 5 and 19: bit 0 brings the distance 4.0, bit 5 picks the symbol class and
    // bit 19 is the flag under test.
    OdDgSymbolPatternLinkagePtr symbol =
        OdDgSymbolPatternLinkage::cast(objectFor(linkage(32040, le(0x80021, 4) + real(4))));
    EXPECT_TRUE(symbol->getFlagBit19());
    EXPECT_EQ(symbol->getDistance1(), 4.0);
    // Clearing a presence bit drops the field from the record and keeps its value for later.
    OdDgCrossPatternLinkagePtr turned = OdDgCrossPatternLinkage::createObject();
    const double quarter[4] = {0.5, 0.5, 0.5, 0.5};
    turned->setRotation(quarter);
    // The rotation is four reals, 32 bytes, on top of a new cross pattern's 4 + 32.
    EXPECT_EQ(turned->getData().size(), 36u + 32u);
    turned->setHasRotation(false);
    EXPECT_EQ(turned->getData().size(), 36u);
    EXPECT_EQ(errorCode([&] { turned->getRotation(r); }), eNotApplicable);
    turned->setHasRotation(true);
    // This is the first call that fills r; the earlier ones fail before there is anything to read
    // from it.
    turned->getRotation(r);
    EXPECT_EQ(r[3], 0.5);
    // Hatch line and dash counts past the record, fields cut short: proxies with their bytes.
    const Bytes hostile[] = {
        linkage(32040, le(0x4000, 4) + le(65535, 2) + zeros(42)),
        linkage(32040, le(0x4000, 4) + le(1, 2) + zeros(40) + le(65535, 2) + zeros(8)),
        linkage(32040, le(0x0F, 4) + zeros(16)),
    };
    // The first record has room for one hatch line of its 65535, the second for one dash. The
    // third has four presence bits that ask for 32 bytes and holds 16.
    for (const Bytes& record : hostile) {
        OdDgAttributeLinkagePtr object = objectFor(record);
        EXPECT_EQ(className(object), "OdDgProxyLinkage");
        expectSameBack(record, object);
    }
}

TEST(SeedPointsAndLineStyleModification, AsStoredAndReadBack) {
    EXPECT_EQ(writtenBack(OdDgSeedPointsLinkage::createObject()), (Bytes{0x03, 0x30, 0xDA, 0x56} + le(0, 4)));
    const Bytes points =
        linkage(22234, le(2, 4) + real(1.5) + real(-2) + real(0.1) + real(std::nan("")) + real(0) + real(3));
    // The list is a count and three reals for each point: x, y, z. The NaN is the second point's x
    // and reads as 0.
    OdDgSeedPointsLinkagePtr seeds = OdDgSeedPointsLinkage::cast(objectFor(points));
    ASSERT_EQ(seeds->getPointCount(), 2u);
    EXPECT_EQ(seeds->getPoint(0).z, 0.1);
    EXPECT_EQ(seeds->getPoint(1).x, 0.0);
    // An index past the last point gives a zero point and no error.
    EXPECT_EQ(seeds->getPoint(2).x, 0.0);

    struct Case {
        const char* what;
        Bytes record;
        OdInt32 mode;
        std::vector<OdUInt32> indices;
    };
    // With bits 11 and 12 both set, two words follow any factors, and the first is a bit mask of
    // indices: 9 is binary 1001, so 0 and 3. In mode 3 the list stays empty although the mask word
    // is 4. Bit 11 alone brings one word, which gives mode 1 or 2, and bit 12 alone brings none.
    const Case cases[] = {
        {"mode 0: indices 0 and 3", linkage(31225, le(0x1801, 4) + real(2.5) + le(9, 4) + le(1, 4)), 0, {0, 3}},
        {"mode 3", linkage(31225, le(0x1800, 4) + le(4, 4) + le(2, 4)), 3, {}},
        {"bit 11 alone, word 2", linkage(31225, le(0x0800, 4) + le(2, 4)), 2, {}},
        {"bit 11 alone, word 1", linkage(31225, le(0x0800, 4) + le(1, 4)), 1, {}},
        {"bit 12 alone, nothing more", linkage(31225, le(0x1000, 4)), 0, {}},
        {"bit 7: no value", linkage(31225, le(0x80, 4)), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgLineStyleModificationLinkagePtr mod = OdDgLineStyleModificationLinkage::cast(objectFor(c.record));
        ASSERT_FALSE(mod.isNull());
        EXPECT_EQ(mod->getSelectionMode(), c.mode);
        std::vector<OdUInt32> indices;
        mod->getSelectionIndices(indices);
        EXPECT_EQ(indices, c.indices);
        expectSameBack(c.record, mod);
    }
    OdDgLineStyleModificationLinkagePtr mod = OdDgLineStyleModificationLinkage::createObject();
    EXPECT_EQ(writtenBack(mod), (Bytes{0x03, 0x30, 0xF9, 0x79} + le(0, 4)));
    mod->setFactorBit0(1.0);
    // A factor of 1 counts as no modification, so its flag stays clear and no real is written. A
    // factor of 0 is turned into 1.
    EXPECT_FALSE(mod->getFlagBit0());
    mod->setFactorBit0(0.0);
    EXPECT_EQ(mod->getFactorBit0(), 1.0);
    mod->setValueBit4(0.5);
    // Setting the value of bit 4 sets bit 3 as well, so two reals are written.
    EXPECT_EQ(mod->modifierFlags(), 0x18u);
    mod->setSelectionFlag(true);
    mod->setSelectionIndices({0, 3, 40});
    const Bytes stored = writtenBack(mod);
    // Header, flag word and the two reals take 4 + 4 + 16 = 24 bytes, so the selection words start
    // here. Indices 0 and 3 give the mask 9; index 40 has no place in 32 bits and is dropped.
    EXPECT_EQ(Bytes(stored.begin() + 24, stored.begin() + 32), le(9, 4) + le(1, 4));
    // Bits 0 to 6 are set, but only one real follows.
    EXPECT_EQ(className(objectFor(linkage(31225, le(0x7F, 4) + real(1)))), "OdDgProxyLinkage");
}

}  // namespace

namespace {

TEST(DependencyLinkages, FoundStoredAndReadByApplicationId) {
    OdDgElementPtr element = newElement();
    auto* map = &dgn::generalImpl(element)->linkageMap();
    const Bytes tag = linkage(22224, depHead(10007, 0, 0, 1) + le(0x77, 8));
    const Bytes path = linkage(22224, depHead(500, 0, 6, 1) + le(0, 4) + le(0, 4) + real(1));
    const Bytes oddKind = linkage(22224, depHead(600, 0, 9, 0));
    // The order of insertion gives the indices expected below: path 0, odd kind 1, tag 2.
    for (const Bytes* b : {&path, &oddKind, &tag}) map->insertRaw(b->data(), static_cast<OdUInt32>(b->size()));
    EXPECT_EQ(dgn::findDependencyByAppId(element, 10007), 2);
    // The search goes by application id alone, so it also finds a record whose root type 9 has no
    // class here.
    EXPECT_EQ(dgn::findDependencyByAppId(element, 600), 1);
    EXPECT_EQ(dgn::findDependencyByAppId(element, 1), -1);
    OdDgDepLinkageElementIdPtr read = dgn::readElementIdDependency(element, 10007);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read->getRoot(0), 0x77u);
    // Another kind under that id, or none: nothing.
    EXPECT_TRUE(dgn::readElementIdDependency(element, 500).isNull());
    EXPECT_TRUE(dgn::readElementIdDependency(element, 1).isNull());
    OdDgDepLinkageElementIdPtr none = OdDgDepLinkageElementId::createObject();
    none->setAppId(1);
    // The object's own application id says what to look for. The two codes tell an id that is not
    // on the element from one that is there with another kind of root.
    EXPECT_EQ(dgn::loadDependency(element, none), eKeyNotFound);
    none->setAppId(500);
    EXPECT_EQ(dgn::loadDependency(element, none), eInvalidInput);

    // Storing replaces the linkage of that application id and keeps the others as they were.
    read->setRoot(0, 0x99);
    dgn::storeDependency(element, read);
    const auto& entries = map->entries();
    ASSERT_EQ(entries.size(), 3u);
    // The comparison starts after the 4-byte header word. The entries are also still at their old
    // indices.
    EXPECT_EQ(Bytes(entries[0].bytes.begin() + 4, entries[0].bytes.end()), Bytes(path.begin() + 4, path.end()));
    EXPECT_EQ(Bytes(entries[1].bytes.begin() + 4, entries[1].bytes.end()), Bytes(oddKind.begin() + 4, oddKind.end()));
    EXPECT_EQ(load_le64(entries[2].bytes.getPtr() + 12), 0x99u);
    // A new application id is added after them; one that cannot be written changes nothing.
    OdDgDepLinkageElementIdPtr added = OdDgDepLinkageElementId::createObject();
    added->setAppId(700);
    dgn::storeDependency(element, added);
    EXPECT_EQ(map->size(), 4u);
    // The linkage now has too many roots to be written. Its bytes must be built before the old
    // entry is removed; otherwise this failure would lose the stored one, which still reads with 0
    // roots below.
    for (OdUInt32 i = 0; i < 65536; ++i) added->addRoot(i);
    EXPECT_EQ(errorCode([&] { dgn::storeDependency(element, added); }), eInvalidInput);
    EXPECT_EQ(map->size(), 4u);
    EXPECT_EQ(dgn::readElementIdDependency(element, 700)->getRootCount(), 0u);
}

}  // namespace

namespace {

using namespace dgn::testing;

// The material linkage's 30 name bytes: the text, then `fill` up to 30.
Bytes nameBytes(const std::string& text, OdUInt8 fill = 0) {
    // The text must not exceed 30 characters, since resize would cut it as well as pad it.
    Bytes b(text.begin(), text.end());
    b.resize(30, fill);
    return b;
}

TEST(MaterialLinkage, NamesAndNumbersAsStoredAndTheSameBytesBack) {
    // After the header word the layout is length (2), name (30), a word (2), number (2) and these
    // 8 tag bytes: 48 in all with the header, or 40 without the tags.
    const Bytes tags = le(0x4F5A1017, 4) + le(0x0020EBA0, 4);
    struct Case {
        const char* what;
        Bytes record;
        const char16_t* name;
        OdUInt16 number;
    };
    const Case cases[] = {
        {"48 bytes", linkage(20314, le(5, 2) + nameBytes("Brick") + le(0, 2) + le(7, 2) + tags), u"Brick", 7},
        {"an older writer's 40 bytes: no tags", linkage(20314, le(5, 2) + nameBytes("Steel") + le(1, 2) + le(3, 2)),
         u"Steel", 3},
        {"a longer record: its tail kept",
         linkage(20314, le(4, 2) + nameBytes("Wood") + le(0, 2) + le(2, 2) + tags + le(9, 8)), u"Wood", 2},
        // The word that starts at the stated length is still read; a rewrite keeps every byte.
        {"bytes past the name's length", linkage(20314, le(4, 2) + nameBytes("Tile", 'x') + le(0, 2) + le(1, 2) + tags),
         u"Tilexx", 1},
        {"29 characters", linkage(20314, le(29, 2) + nameBytes(std::string(29, 'a')) + le(0, 2) + le(0, 2) + tags),
         u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgMaterialLinkagePtr m = OdDgMaterialLinkage::cast(objectFor(c.record));
        ASSERT_FALSE(m.isNull());
        EXPECT_EQ(m->getMaterialName(), OdString(c.name));
        EXPECT_EQ(m->getMaterialNumber(), c.number);
        expectSameBack(c.record, m);
    }
    // Shorter than the name's bytes: kept as it is, as a proxy.
    EXPECT_EQ(className(objectFor(linkage(20314, le(5, 2) + Bytes{'B', 'r'}))), "OdDgProxyLinkage");

    // A changed field writes the whole layout afresh: 44 bytes after the header word.
    OdDgMaterialLinkagePtr changed = OdDgMaterialLinkage::cast(objectFor(cases[1].record));
    changed->setMaterialNumber(4);
    Bytes back = writtenBack(changed);
    // The source was the 40-byte record, so the rewrite adds the tags. The word before the number
    // keeps its stored 1.
    EXPECT_EQ(Bytes(back.begin() + 4, back.end()), le(5, 2) + nameBytes("Steel") + le(1, 2) + le(4, 2) + tags);

    OdDgMaterialLinkagePtr fresh = OdDgMaterialLinkage::createObject();
    fresh->setMaterialName(OdString(u'b', 31));
    // 31 characters are cut to 29, which leaves at least one zero byte in the 30 of the name
    // field.
    EXPECT_EQ(fresh->getMaterialName().getLength(), 29);
    back = writtenBack(fresh);
    EXPECT_EQ(Bytes(back.begin() + 4, back.end()), le(29, 2) + nameBytes(std::string(29, 'b')) + le(0, 4) + tags);
}

}  // namespace

// The OLE linkage: each field only when the record reaches its end (a 16-byte record sets words 1
// to 3, the rest keep 1, 1, 3 and the flags 2), the same bytes back until a field changes, then
// the 68 bytes of the whole layout.
TEST(OleLinkage, FieldsAsFarAsTheRecordReaches) {
    // 0xE1 has bits 0, 5, 6 and 7 set and bit 1 clear, the reverse of the default 2 for each flag
    // checked, so a flag word that was not read shows up at once.
    const Bytes seven = le(5, 4) + le(6, 4) + le(9, 4) + le(8, 4) + le(7, 4) + le(4, 4) + le(0xE1, 4);
    const struct {
        const char* what;
        Bytes record;
        OdUInt32 word3, word4, word5, word6;
        bool flag0, flag1, flag5, flag7;
    } cases[] = {
        {"header and seven words", linkage(45086, seven), 9, 8, 7, 4, true, false, true, true},
        {"16 bytes", linkage(45086, Bytes(seven.begin(), seven.begin() + 12)), 9, 1, 1, 3, false, true, false, false},
        {"header only", linkage(45086, Bytes()), 1, 1, 1, 3, false, true, false, false},
        {"with the reserved words", linkage(45086, seven + Bytes(40, 3)), 9, 8, 7, 4, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgOleLinkagePtr l = OdDgOleLinkage::cast(objectFor(c.record));
        ASSERT_FALSE(l.isNull());
        EXPECT_EQ(l->getWord3(), c.word3);
        EXPECT_EQ(l->getWord4(), c.word4);
        EXPECT_EQ(l->getWord5(), c.word5);
        EXPECT_EQ(l->getWord6(), c.word6);
        EXPECT_EQ(l->getFlag(0), c.flag0);
        EXPECT_EQ(l->getFlag(1), c.flag1);
        EXPECT_EQ(l->getFlag(5), c.flag5);
        EXPECT_EQ(l->getFlag(7), c.flag7);
        expectSameBack(c.record, l);
    }
    // The 16-byte record is used because its last words were never stored. The rewrite has to take
    // them from the object's defaults: 1, 3 and flags 2 after the new word 4.
    const OdDgOleLinkagePtr changed = OdDgOleLinkage::cast(objectFor(cases[1].record));
    changed->setWord4(12);
    const Bytes back = writtenBack(changed);
    EXPECT_EQ(Bytes(back.begin() + 4, back.end()),
              le(5, 4) + le(6, 4) + le(9, 4) + le(12, 4) + le(1, 4) + le(3, 4) + le(2, 4) + Bytes(40, 0));
}
