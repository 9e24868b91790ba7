// Reference attachment, order and override records: byte-exact records (fresh, read from crafted
// bytes, cut short, with counts past the record), the scaling and transform rules, the units word,
// the override path and the order's index rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "elements/element_record.h"
#include "linkages/linkage_classes.h"
#include "module/classes.h"
#include "references/reference_classes.h"
#include "references/reference_clip.h"
#include "testing/dgn_test_host.h"

namespace {

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the environment, so nothing here may delete it.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using Bytes = std::vector<OdUInt8>;

// Appends the object bytes of v in host order. Callers name T because it fixes the field width:
// put<OdInt16>(b, 5) adds two bytes, while a deduced int would add four and shift every later
// field.
template <class T>
void put(Bytes& b, T v) {
    const auto* p = reinterpret_cast<const OdUInt8*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// A record of the element type with the complex flag and an element count of 0, the body, then
// the linkages.
Bytes record(OdInt16 type, const Bytes& body, const Bytes& linkages = {}, bool complex = true, OdUInt32 level = 0) {
    // Bytes ahead of the linkages: 36 fixed header bytes, 4 more for the element count when
    // complex, then the body. Without the complex flag the count is left out altogether, not
    // written as 0.
    const std::size_t before = 36 + (complex ? 4 : 0) + body.size();
    Bytes r;
    put<OdUInt32>(r, 0);
    put<OdInt16>(r, type);
    put<OdUInt16>(r, complex ? 0x2000 : 0);
    // Both lengths count 16-bit words and leave out the first four bytes. A complex record with a
    // 332-byte body and no linkages has before = 372, so both are (372 - 4) / 2 = 184. Linkages
    // raise only this first one.
    put<OdUInt32>(r, static_cast<OdUInt32>((before + linkages.size() - 4) / 2));
    put<OdUInt32>(r, static_cast<OdUInt32>((before - 4) / 2));
    put<OdUInt32>(r, level);
    put<OdUInt64>(r, 0x501);
    put<double>(r, 1.6e12);
    if (complex) put<OdUInt32>(r, 0);
    r.insert(r.end(), body.begin(), body.end());
    r.insert(r.end(), linkages.begin(), linkages.end());
    return r;
}

Bytes stringLinkage(OdUInt32 id, const std::u16string& text) {
    // Despite its name this is a byte count, two for each char16_t.
    const std::size_t units = text.size() * 2;
    // 12 header bytes and the two bytes 0xFF 0xFD make 14, and the sum is rounded up to a multiple
    // of 8. For u"plan.dgn" that is 16 + 14 = 30, so the linkage takes 32 bytes.
    const std::size_t size = (units + 14 + 7) / 8 * 8;
    Bytes b;
    // The low bits hold the linkage's length in 16-bit words after this one: 15 for a 32-byte
    // linkage, giving 0x100F.
    put<OdUInt16>(b, static_cast<OdUInt16>(((size - 2) / 2) | 0x1000));
    put<OdUInt16>(b, 22226);
    put<OdUInt32>(b, id);
    // Covers the two prefix bytes and the text but not the zero padding, so a reader can tell
    // where the text ends.
    put<OdUInt32>(b, static_cast<OdUInt32>(units + 2));
    b.push_back(0xFF);
    b.push_back(0xFD);
    for (char16_t c : text) put<char16_t>(b, c);
    b.resize(size, 0);
    return b;
}

// Builds an attachment body field by field in stored order. The fixed part is 332 bytes, followed
// by 16 bytes for each clip point and then the tail. Tests change only the members they care
// about; the other values are mostly distinct, so that a field read from the wrong offset shows
// up.
struct AttachmentBody {
    // A quarter turn about z, stored row by row. It is not symmetric, so a transposed read would
    // be noticed.
    double rotation[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::pair<double, double>> clip;
    OdUInt32 drawFlags = 0x2;
    OdUInt16 count = 0xFFFF;  // the stored clip point count; 0xFFFF: the points' own
    Bytes tail;
    Bytes bytes() const {
        Bytes b;
        for (OdInt32 v : {7, -8, 9}) put<OdInt32>(b, v);
        put<OdUInt64>(b, 0x1234);
        put<OdUInt32>(b, 0x4005);
        put<OdUInt32>(b, drawFlags);
        put<OdInt32>(b, -3);
        for (int i = 0; i < 24; ++i) put<OdInt32>(b, i * 11);
        put<OdInt16>(b, 5);
        put<OdInt16>(b, -6);
        // The first three are the reference origin (1, 2, 3), the next three the master origin
        // (1000, 2000, 0). They start at body offset 132, which puts the rotation at 180.
        for (double v : {1.0, 2.0, 3.0, 1000.0, 2000.0, 0.0}) put<double>(b, v);
        for (double v : rotation) put<double>(b, v);
        put<double>(b, 0.5);
        // The third value, 6.0, is the front clip depth that the scaling test expects to become
        // 12.0.
        for (double v : {4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0}) put<double>(b, v);
        put<OdUInt16>(b, 2);
        put<OdInt16>(b, 3);
        put<OdUInt16>(b, 0x0810);
        // Because 0xFFFF selects the real size, the largest false count a test can store is
        // 0xFFFE.
        put<OdUInt16>(b, count == 0xFFFF ? static_cast<OdUInt16>(clip.size()) : count);
        for (const auto& [x, y] : clip) {
            put<double>(b, x);
            put<double>(b, y);
        }
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    }
};

// Fills the element passed in and returns that same element, so a test can create and read in one
// expression.
OdDgElementPtr readInto(OdDgElementPtr element, const Bytes& r) {
    dgn::readElementRecord(element.get(), r.data(), r.size());
    return element;
}

Bytes written(const OdDgElement* element) {
    const OdBinaryData w = dgn::writeElementRecord(element);
    return Bytes(w.getPtr(), w.getPtr() + w.size());
}

// The element's implementation must be a CDGReferenceElement, since the pointer cast gives null
// for any other type. The result is mutable even from a const element, which lets tests set fields
// without going through the public setters.
CDGReferenceElement& refOf(const OdDgElement* e) { return *dynamic_cast<CDGReferenceElement*>(e->impl()); }

TEST(ReferenceRecord, FreshAttachmentWritesZerosAndIdentity) {
    OdDgReferenceAttachmentHeaderPtr a = OdDgReferenceAttachmentHeader::createObject();
    const Bytes r = written(a.get());
    ASSERT_EQ(r.size(), 40u + 332u);
    Bytes expected(332, 0);
    // Entries 0, 4 and 8 are the diagonal of the 3x3 rotation at body offset 180, so the ones land
    // at 180, 212 and 244. Every other byte of a fresh body must be zero.
    for (int i : {0, 4, 8}) {
        const double one = 1.0;
        std::memcpy(expected.data() + 180 + 8 * i, &one, 8);
    }
    EXPECT_EQ(Bytes(r.begin() + 40, r.end()), expected);
    // With all flag words zero a fresh attachment counts as hidden; a caller has to turn display
    // on.
    EXPECT_TRUE(a->refImpl()->isHidden());
}

// The text comes from the linkage with id 3 alone. A linkage with id 31 is no fallback, and the
// one with id 3 must be found even when it is not the first.
TEST(ReferenceRecord, StringLinkageText3IsTheFileNameString) {
    AttachmentBody body;
    struct Case {
        const char* what;
        Bytes linkages;
        const char16_t* expected;
    } cases[] = {
        {"none", {}, u""},
        {"id 3", stringLinkage(3, u"plan.dgn"), u"plan.dgn"},
        {"only the full name", stringLinkage(31, u"/x/plan.dgn"), u""},
        {"among others",
         [] {
             Bytes b = stringLinkage(31, u"/x/a.dgn");
             const Bytes c = stringLinkage(3, u"a.dgn");
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         u"a.dgn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgElementPtr e =
            readInto(OdDgReferenceAttachmentHeader::createObject(), record(100, body.bytes(), c.linkages));
        EXPECT_EQ(OdDgReferenceAttachmentHeader::cast(e.get())->getStringLinkageText3(), OdString(c.expected));
    }
}

// Reading and then writing must reproduce the input exactly, whether the fields could be parsed or
// the body had to be kept raw.
TEST(ReferenceRecord, RecordsWriteBackByteForByte) {
    AttachmentBody withClip;
    withClip.clip = {{0, 0}, {100, 0}, {100, 50}, {2e200, 0}, {10, 10}, {20, 10}, {20, 20}};
    AttachmentBody withTail;
    withTail.tail = {1, 2, 3, 4};
    const Bytes whole = AttachmentBody().bytes();
    // Twenty bytes hold the three leading integers and the 64-bit value, so the body stops at a
    // field boundary. record() computes the lengths from the cut body, so the header itself is
    // consistent.
    const Bytes cutBody(whole.begin(), whole.begin() + 20);
    AttachmentBody pastEnd;
    pastEnd.clip = {{1, 1}};
    // These points would need 65534 * 16 = 1048544 bytes where 16 are present. The reader has to
    // compare the count with the bytes left and fall back to the raw form.
    pastEnd.count = 0xFFFE;  // 65534 points claimed, one stored
    Bytes texts = stringLinkage(3, u"plan.dgn");
    const Bytes more = stringLinkage(36, u"Design");
    texts.insert(texts.end(), more.begin(), more.end());
    struct Case {
        const char* what;
        Bytes bytes;
        // Whether the body is expected to be kept as raw bytes. Extra bytes after the fields do
        // not cause that: the fields are parsed and the tail is still written back.
        bool raw;
    } cases[] = {
        {"no clip points", record(100, AttachmentBody().bytes()), false},
        {"clip points and a mask, texts", record(100, withClip.bytes(), texts), false},
        {"bytes after the fields", record(100, withTail.bytes()), false},
        {"a body cut short", record(100, cutBody), true},
        {"a count past the record", record(100, pastEnd.bytes()), true},
        {"not complex", record(100, AttachmentBody().bytes(), {}, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdDgElementPtr e = readInto(OdDgReferenceAttachmentHeader::createObject(), c.bytes);
        EXPECT_EQ(refOf(e.get()).keptRaw(), c.raw);
        EXPECT_EQ(written(e.get()), c.bytes);
    }
    // The round trip alone would also pass for a reader that only stored the bytes, so the second
    // case is read again and its fields are checked.
    const OdDgElementPtr e = readInto(OdDgReferenceAttachmentHeader::createObject(), cases[1].bytes);
    const auto* a = static_cast<const OdDgReferenceAttachmentHeader*>(e.get());
    EXPECT_EQ(a->getFileName(), OdString(u"plan.dgn"));
    EXPECT_EQ(a->getModelName(), OdString(u"Design"));
    // The separator (2e200, 0) counts as a point: four entries up to and including it and three
    // after it make 7. The valid indexes are 0 to 6, hence the error for 7 below.
    EXPECT_EQ(a->getClipPointCount(), 7u);
    EXPECT_EQ(a->getMasterOrigin(), OdGePoint3d(1000, 2000, 0));
    EXPECT_DOUBLE_EQ(a->getRotation()[0][1], -1.0);
    EXPECT_EQ(a->getUnits(), 7u);
    EXPECT_EQ(a->getNestDepth(), 2u);
    EXPECT_TRUE(a->getDisplayedFlag());
    EXPECT_EQ(dgn::testing::errorCode([&] { a->getClipPoint(7); }), eInvalidIndex);
}

// NaN and infinity are the doubles whose exponent bits are all set. Each coordinate is replaced by
// itself, so this point becomes (0, 0).
TEST(ReferenceRecord, DoublesWithAllExponentBitsReadAsZero) {
    AttachmentBody body;
    body.clip = {{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}};
    const OdDgElementPtr e = readInto(OdDgReferenceAttachmentHeader::createObject(), record(100, body.bytes()));
    EXPECT_EQ(refOf(e.get()).clipPoints.at(0), OdGePoint2d(0, 0));
}

TEST(ReferenceRecord, ScaleAndTransformLeaveSeparatorsAlone) {
    AttachmentBody body;
    body.clip = {{1, 1}, {1e300, 0}, {3, 4}};
    OdDgElementPtr e = readInto(OdDgReferenceAttachmentHeader::createObject(), record(100, body.bytes()));
    CDGReferenceElement& r = refOf(e.get());
    // Replaces the (1000, 2000, 0) read from the record. The reference origin is also (1, 2, 3),
    // so the checks below show that only the master origin is scaled.
    r.masterOrigin = OdGePoint3d(1, 2, 3);
    ASSERT_EQ(r.scaleBy(2.0), eOk);
    // The huge x marks a break between runs and is not a coordinate, so it has to come through
    // unchanged while its neighbours double.
    EXPECT_EQ(r.clipPoints, (std::vector<OdGePoint2d>{{2, 2}, {1e300, 0}, {6, 8}}));
    EXPECT_EQ(r.masterOrigin, OdGePoint3d(2, 4, 6));
    EXPECT_EQ(r.referenceOrigin, OdGePoint3d(1, 2, 3));
    EXPECT_DOUBLE_EQ(r.frontClipDepth, 12.0);

    const auto rotation = r.rotation;
    OdGeMatrix3d shift;
    shift.setToTranslation(OdGeVector3d(10, 20, 30));
    ASSERT_EQ(r.transformBy(shift), eOk);
    EXPECT_EQ(r.masterOrigin, OdGePoint3d(12, 24, 36));
    // A pure translation has no rotation part, so the stored rotation must stay exactly equal, not
    // merely close.
    EXPECT_EQ(r.rotation, rotation);
    // The shift acts on the already scaled points: (2, 2) becomes (12, 22) and (6, 8) becomes (16,
    // 28). Its z part has no effect on the 2D points.
    EXPECT_EQ(r.clipPoints, (std::vector<OdGePoint2d>{{12, 22}, {1e300, 0}, {16, 28}}));
}

// A refused value leaves the previous one in place and raises no error. Scales must be above zero,
// which also rules out NaN, and point counts must lie between 1 and 65535, the most the 16-bit
// stored count can hold. An index out of range does raise an error.
TEST(ReferenceRecord, SettersKeepWhatTheyRefuse) {
    OdDgReferenceAttachmentHeaderPtr a = OdDgReferenceAttachmentHeader::createObject();
    a->setScale(2.5);
    a->setScale(0.0);
    a->setScale(-1.0);
    a->setScale(std::nan(""));
    EXPECT_DOUBLE_EQ(a->getScale(), 2.5);
    a->setClipPointCount(5);
    a->setClipPointCount(0);
    a->setClipPointCount(65536);
    EXPECT_EQ(a->getClipPointCount(), 5u);
    EXPECT_EQ(dgn::testing::errorCode([&] { a->setClipPoint(5, OdGePoint2d()); }), eInvalidIndex);
    // The call reports eOk, yet the value 2 does not make the attachment displayed.
    EXPECT_EQ(a->refImpl()->setDisplayed(2), eOk);
    EXPECT_FALSE(a->getDisplayedFlag());
    a->setDisplayedFlag(true);
    EXPECT_TRUE(a->getDisplayedFlag());
}

// Several words share a code: 0x0810 and 0x0C10 both give 7, while 0xFFFF, 0x0303 and 0x0000 give
// 0. In metres, code 99 yields a factor of 1.0 and not 0, so lengths multiplied by it do not
// collapse.
TEST(ReferenceUnits, WordsAndMetres) {
    const std::pair<OdUInt16, OdUInt32> words[] = {{0xFFFF, 0},  {0x0810, 7}, {0x0800, 8}, {0x0460, 11},
                                                   {0x04E0, 10}, {0x0301, 1}, {0x0300, 3}, {0x0303, 0},
                                                   {0x0C10, 7},  {0x0000, 0}, {0x0490, 9}};
    for (const auto& [word, code] : words) EXPECT_EQ(dgn::refs::unitsFromWord(word), code) << std::hex << word;
    EXPECT_DOUBLE_EQ(dgn::refs::unitsToMeters(3), 1.0);
    EXPECT_DOUBLE_EQ(dgn::refs::unitsToMeters(7), 1.0);
    EXPECT_DOUBLE_EQ(dgn::refs::unitsToMeters(12), 0.3048);
    EXPECT_DOUBLE_EQ(dgn::refs::unitsToMeters(99), 1.0);
}

// A 340-byte override body: 4 bytes, twenty 8-byte handle slots, then 16 and 160 bytes. The slots
// are always written in full, with zeros where the argument is shorter than twenty.
Bytes overrideBody(const std::vector<OdUInt64>& slots) {
    Bytes b;
    put<OdInt32>(b, 1);
    for (std::size_t i = 0; i < 20; ++i) put<OdUInt64>(b, i < slots.size() ? slots[i] : 0);
    for (OdUInt32 v : {1u, 1u, 7u, 8u}) put<OdUInt32>(b, v);
    for (int i = 0; i < 40; ++i) put<OdInt32>(b, i);
    return b;
}

TEST(ReferenceOverride, PathEndsAtTheFirstZeroAndNothingIsLost) {
    const Bytes r = record(108, overrideBody({0xA1, 0xA2, 0, 0xA4}));
    OdDgElementPtr e = readInto(OdDgReferenceOverride::createObject(), r);
    auto* o = static_cast<OdDgReferenceOverride*>(e.get());
    // The handle 0xA4 behind the zero slot is not part of the path, but it must still be written
    // back while the path is unchanged.
    EXPECT_EQ(o->getReferencePath(), (std::vector<OdUInt64>{0xA1, 0xA2}));
    EXPECT_TRUE(o->overrideImpl()->overridesDisplay());
    EXPECT_EQ(written(e.get()), r);
    // A changed path writes only its own handles.
    o->overrideImpl()->referencePath = {0xB1};
    EXPECT_EQ(written(e.get()), record(108, overrideBody({0xB1})));
    // Fresh: twenty 0 handles.
    EXPECT_EQ(written(OdDgReferenceOverride::createObject().get()).size(), 40u + 340u);
}

TEST(ReferenceOrder, IndexRules) {
    OdDgReferenceOrderImpl order;
    order.insertAt(0, 1);
    // Index 5 is past the end and -1 is negative, and both append: the list goes from {1} to {1,
    // 3} to {1, 3, 4}. Inserting 2 at index 1 then gives {1, 2, 3, 4}.
    order.insertAt(5, 3);
    order.insertAt(-1, 4);
    order.insertAt(1, 2);
    EXPECT_EQ(order.handles, (std::vector<OdUInt64>{1, 2, 3, 4}));
    // With four handles index 4 is just past the end. Reading there gives 0, and setting or
    // removing there changes nothing.
    EXPECT_EQ(order.handleAt(4), 0u);
    order.setHandleAt(4, 9);
    order.removeAt(4);
    EXPECT_EQ(order.handles, (std::vector<OdUInt64>{1, 2, 3, 4}));
    Bytes body;
    put<OdInt32>(body, 6);
    put<OdUInt32>(body, 2);
    put<OdUInt64>(body, 0x11);
    put<OdUInt64>(body, 0x12);
    Bytes claims;
    put<OdInt32>(claims, 6);
    // The largest possible count with no handles behind it. It would call for about 32 GiB of
    // handles, so the reader must check it against the record's size before allocating, and the
    // bytes must still round-trip.
    put<OdUInt32>(claims, 0xFFFFFFFFu);
    for (const Bytes& b : {body, claims}) {
        const Bytes r = record(66, b, {}, false, 33);
        const OdDgElementPtr e = readInto(OdDgReferenceOrder::createObject(), r);
        EXPECT_EQ(written(e.get()), r);
    }
}

TEST(ReferenceClip, RunsSeparatorsAndMasks) {
    // Any point with an x this large separates runs. The run before the first separator is the
    // boundary and each later run is a mask.
    const double sep = 1e201;
    const std::vector<OdGePoint2d> square{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    // Wound as the square is: the mask must still cut, not add.
    const std::vector<OdGePoint2d> hole{{4, 4}, {4, 6}, {6, 6}, {6, 4}};
    auto join = [](std::vector<std::vector<OdGePoint2d>> runs) {
        std::vector<OdGePoint2d> out;
        for (auto& r : runs) out.insert(out.end(), r.begin(), r.end());
        return out;
    };
    // The outcome none means there were no points at all, while failed means that points were
    // stored but gave no usable boundary. Areas are those left after the masks are cut: 100 - 4 =
    // 96 for the square with the hole.
    struct Case {
        const char* what;
        std::vector<OdGePoint2d> points;
        dgn::refs::ClipOutcome outcome;
        double area;
    } cases[] = {
        {"a closed square", square, dgn::refs::ClipOutcome::clipped, 100},
        {"an open triangle, closed", {{0, 0}, {8, 0}, {0, 6}}, dgn::refs::ClipOutcome::clipped, 24},
        {"two points", {{0, 0}, {10, 10}}, dgn::refs::ClipOutcome::failed, 0},
        {"a boundary and a mask", join({square, {{sep, 0}}, hole}), dgn::refs::ClipOutcome::clipped, 96},
        {"a mask of two points is dropped", join({square, {{sep, 0}, {1, 1}, {2, 2}}}), dgn::refs::ClipOutcome::clipped,
         100},
        {"masks only", join({{{sep, 0}}, hole}), dgn::refs::ClipOutcome::clipped, 4e20 - 4},
        {"no area", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, dgn::refs::ClipOutcome::failed, 0},
        {"not a number", {{0, 0}, {std::nan(""), 1}, {1, 1}}, dgn::refs::ClipOutcome::failed, 0},
        {"none", {}, dgn::refs::ClipOutcome::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgReferenceAttachmentHeaderPtr a = OdDgReferenceAttachmentHeader::createObject();
        // Set directly on the implementation because the cases include an empty list, and
        // setClipPointCount refuses 0.
        a->refImpl()->clipPoints = c.points;
        OdGiClipBoundary b;
        EXPECT_EQ(dgn::refs::buildReferenceClipBoundary(a.get(), OdGeMatrix3d(), b), c.outcome);
        if (c.outcome == dgn::refs::ClipOutcome::clipped) {
            EXPECT_DOUBLE_EQ(dgn::refs::polygonArea(dgn::refs::clipPolygonInHost(a.get())), c.area);
            EXPECT_FALSE(b.m_bClippingBack);
        }
    }
    // Turned a quarter about z and placed at (5, 5): the square's corner (10, 0) lands on (5, 15).
    OdDgReferenceAttachmentHeaderPtr a = OdDgReferenceAttachmentHeader::createObject();
    a->refImpl()->clipPoints = square;
    a->refImpl()->masterOrigin = OdGePoint3d(5, 5, 0);
    OdGeMatrix3d quarter;
    quarter.setToRotation(M_PI / 2, OdGeVector3d::kZAxis);
    a->refImpl()->setRotationMatrix(quarter);
    const OdGePoint3dArray turned = dgn::refs::clipPolygonInHost(a.get());
    // Turning and moving keep the area, so a change here would point to scaling or a lost corner.
    EXPECT_DOUBLE_EQ(dgn::refs::polygonArea(turned), 100);
    bool found = false;
    // Every corner is searched because the polygon's starting point is not part of the check. The
    // comparison has a tolerance, needed since the cosine of M_PI / 2 is not exactly 0 in floating
    // point.
    for (const OdGePoint3d& p : turned) found = found || p.isEqualTo(OdGePoint3d(5, 15, 0));
    EXPECT_TRUE(found);
}

}  // namespace

namespace {

// A clip rotation is taken from the double array linkage with number 4, and only if it has enough
// values for a 3x3 matrix. An array that does not qualify is ignored and the clip stays unturned,
// whereas a qualifying but singular matrix makes the clip fail.
TEST(ReferenceClip, StoredClipRotation) {
    const std::vector<OdGePoint2d> square{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    // Row by row this sends (x, y) to (-y, x), so the square's x range 0 to 10 becomes -10 to 0.
    // Reading it transposed would leave the low x at 0, which is how the test tells the direction
    // of the turn.
    const std::vector<double> quarter{0, -1, 0, 1, 0, 0, 0, 0, 1};
    struct Case {
        const char* what;
        OdUInt32 number;
        std::vector<double> values;
        dgn::refs::ClipOutcome outcome;
        double lowX;  // of the clip polygon in the host
    } cases[] = {
        {"a quarter turn", 4, quarter, dgn::refs::ClipOutcome::clipped, -10},
        {"eight values: no clip rotation", 4, {0, -1, 0, 1, 0, 0, 0, 0}, dgn::refs::ClipOutcome::clipped, 0},
        {"another array: no clip rotation", 5, quarter, dgn::refs::ClipOutcome::clipped, 0},
        {"singular: drawn unclipped", 4, {1, 0, 0, 1, 0, 0, 0, 0, 1}, dgn::refs::ClipOutcome::failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgReferenceAttachmentHeaderPtr a = OdDgReferenceAttachmentHeader::createObject();
        a->refImpl()->clipPoints = square;
        OdDgDoubleArrayLinkagePtr rotation = OdDgDoubleArrayLinkage::createObject();
        rotation->setNumber(c.number);
        for (double v : c.values) rotation->addValue(v);
        a->addLinkage(dgn::linkageids::kDoubleArray, rotation.get());
        OdGiClipBoundary b;
        std::string why;
        // The text in why is streamed only when the outcome differs from the expected one.
        EXPECT_EQ(dgn::refs::buildReferenceClipBoundary(a.get(), OdGeMatrix3d(), b, &why), c.outcome) << why;
        if (c.outcome != dgn::refs::ClipOutcome::clipped) continue;
        OdGeExtents3d box;
        for (const OdGePoint3d& p : dgn::refs::clipPolygonInHost(a.get())) box.addPoint(p);
        EXPECT_NEAR(box.minPoint().x, c.lowX, 1e-9);
        // The width must still be 10 after a quarter turn, so the low x cannot match merely
        // because the polygon was stretched.
        EXPECT_NEAR(box.maxPoint().x - box.minPoint().x, 10, 1e-9);
    }
}

}  // namespace
