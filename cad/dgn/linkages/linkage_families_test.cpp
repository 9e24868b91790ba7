// The linkage families as an element hands them out: the class each stored record becomes (by
// primary id and selector words, or a proxy), the fields of the fixed layouts, and the bytes each
// object writes back through the element, against records packed here by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "elements/element_general.h"
#include "elements/linkage_bytes_test.h"
#include "linkages/linkage_records_test.h"
#include "linkages/creators.h"
#include "platform/common/byte_order.h"
#include "module/classes.h"
#include "module/module.h"
#include "testing/dgn_test_host.h"

namespace {

// Runs during static initialization, before main, and is a variable only so that the call can
// stand at namespace scope. GoogleTest owns the environment from here on, sets it up before the
// first test and tears it down after the last, so nothing in this file may delete it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);
using dgn::testing::errorCode;
using namespace dgn::testing;

// Each record goes through the element: objectFor turns the packed bytes into an object, the class
// name shows which creator took it or that none did, and expectSameBack compares what the object
// writes with the packed bytes.
TEST(LinkageFamilies, EachRecordBecomesItsClassOrAProxyAndWritesTheSameBytes) {
    // sameBack is false for three records whose bytes change by design: the kind word 0x106 comes
    // back as 6, a record of a bare header word is padded, and an infinite thickness is read as 0
    // and so written as 0.
    struct Case {
        const char* what;
        Bytes record;
        const char* cls;
        bool sameBack = true;
    };
    // The five words behind the signature are shared, so the accepted and the refused note differ
    // in a single byte, 'N' against 'n'. That pins the refusal to the signature and not to the
    // size or the kind.
    const Bytes noteTail = le(0, 4) + le(0x0020F1A8, 4) + le(0x501EDA79, 4) + le(0x001EEC30, 4) + le(0, 4);
    const Bytes noteBody = le(4, 4) + Bytes{'N', 'o', 't', 'e'} + noteTail;
    const Bytes lowerNote = le(4, 4) + Bytes{'n', 'o', 't', 'e'} + noteTail;
    // Neighbouring records mostly differ in one property, such as 12 against 16 bytes or marker
    // 0x0F81 against 0x0F82, so a wrong class points at one check. Counts of 2^32 - 1 guard the
    // size arithmetic: 8 + 0xFFFFFFFF wraps to 7 in 32 bits, which would pass for a short block.
    // Records spelled out byte by byte carry their own size: a low byte of 5 means (5 + 1) × 2 =
    // 12 bytes.
    const Case cases[] = {
        {"an unknown id", linkage(12345, Bytes(9, 0x5A)), "OdDgProxyLinkage"},
        {"an unknown id with bit 15 and bit 13 set", linkage(4000, Bytes(20, 7), 0xA000), "OdDgProxyLinkage"},
        {"an unknown id in the exponent form (8 × 75 bytes)", Bytes{75, 0x52, 0xA0, 0x0F} + Bytes(596, 0x42),
         "OdDgProxyLinkage"},
        {"22227, kind byte 6", linkage(22227, le(6, 4) + le(8, 4) + le(1, 4) + Bytes{0x18, 0}),
         "OdDgTextWhiteSpaceLinkage"},
        // Written back with the kind word 6.
        {"22227, kind 0x106: byte 6 still decides", linkage(22227, le(0x106, 4) + le(0, 4) + le(0, 4)),
         "OdDgTextWhiteSpaceLinkage", false},
        {"22227, kind 5", linkage(22227, le(5, 4) + le(9, 4) + le(1, 4) + Bytes{0xF0, 0x0F}), "OdDgBitMaskLinkage"},
        {"65, selector 8 and second word 1, keys at 0 and 1",
         linkage(65, le(8, 2) + le(1, 2) + real(0.5) + real(1.0) + real(0) + le(2, 2) + le(1, 2) + le(0, 4) + real(0) +
                         le(0x10, 4) + le(0, 4) + real(1) + le(0x20, 4) + le(0, 4)),
         "OdDgGradientFillLinkage"},
        {"65, a gradient cut before its keys", linkage(65, le(8, 2) + le(1, 2) + real(0.5)), "OdDgProxyLinkage"},
        {"65, selector 8, second word 0, 12 bytes", Bytes{5, 0x10, 0x41, 0} + le(8, 2) + le(0, 2) + le(3, 4),
         "OdDgProxyLinkage"},
        {"65, selector 8, second word 0, 16 bytes", linkage(65, le(8, 2) + le(0, 2) + le(3, 4) + le(0, 4)),
         "OdDgFillColorLinkage"},
        {"65, selector 9", linkage(65, le(9, 2) + le(1, 2) + real(0.25)), "OdDgTransparencyLinkage"},
        {"65, selector 13", linkage(65, le(13, 2) + le(1, 2) + le(77, 8)), "OdDgInternalMaterialLinkage"},
        {"65, selector 10", linkage(65, le(10, 2) + le(1, 2) + le(77, 8)), "OdDgProxyLinkage"},
        {"22238, type 4", linkage(22238, le(4, 2) + Bytes(10, 1)), "OdDgProxyLinkage"},
        {"22238, type 7", linkage(22238, le(7, 2) + Bytes(10, 1)), "OdDgProxyLinkage"},
        {"22238, type 5",
         linkage(22238, le(5, 2) + le(0, 2) + le(1, 4) + le(2, 4) + le(0, 2) + le(3, 4) + real(0) + real(0) + real(0) +
                            real(0) + real(0) + real(0) + le(24, 2) + le(0x1001, 2) + le(32980, 2) + le(7, 2)),
         "OdDgDimensionTextItemLinkage"},
        // Its fields do not fit: kept as read by a proxy.
        {"22238, type 5 of 12 bytes", linkage(22238, le(5, 2) + Bytes(10, 1)), "OdDgProxyLinkage"},
        {"22238, type 0", linkage(22238, le(0, 2) + Bytes(10, 1)), "OdDgDimensionOverallLinkage"},
        {"22224, root type 6", linkage(22224, le(1, 2) + le(2, 2) + le(6 << 10 | 0x100, 2) + le(0, 2)),
         "OdDgDepLinkagePath"},
        {"22224, root type 7", linkage(22224, le(1, 2) + le(2, 2) + le(7 << 10, 2) + le(0, 2)), "OdDgProxyLinkage"},
        {"32040, bits 0x800 and 0x1000", linkage(32040, le(0x1800, 4) + Bytes(56, 0)), "OdDgProxyPatternLinkage"},
        {"32040, bit 0x800 only", linkage(32040, le(0x800, 4) + Bytes(32, 0)), "OdDgProxyLinkage"},
        {"32040, bits 1 and 4", linkage(32040, le(0xF, 4) + Bytes(32, 0)), "OdDgCrossPatternLinkage"},
        {"22353, count 4 and 4 bytes", linkage(22353, le(3, 2) + le(9, 2) + le(4, 4) + Bytes{1, 2, 3, 4}),
         "OdDgByteArrayLinkage"},
        {"22353, count 10 but 8 bytes after the numbers", linkage(22353, le(3, 2) + le(9, 2) + le(10, 4) + Bytes(4, 1)),
         "OdDgProxyLinkage"},
        // Declined, not refused: a record of its header word alone.
        {"22353 of 4 bytes", Bytes{1, 0x10, 0x51, 0x57}, "OdDgProxyLinkage", false},
        {"22353, count 2^32 - 1", linkage(22353, le(3, 2) + le(9, 2) + le(0xFFFFFFFF, 4)), "OdDgProxyLinkage"},
        {"22229, two values", linkage(22229, le(7, 4) + le(2, 4) + real(1.0) + real(2.0) + le(0, 4)),
         "OdDgDoubleArrayLinkage"},
        {"22229, count 2^32 - 1", linkage(22229, le(7, 4) + le(0xFFFFFFFF, 4) + real(1.0)), "OdDgProxyLinkage"},
        {"22227, mask words 2^32 - 1", linkage(22227, le(5, 4) + le(9, 4) + le(0xFFFFFFFF, 4)), "OdDgProxyLinkage"},
        {"22227, white space words 2^32 - 1", linkage(22227, le(6, 4) + le(8, 4) + le(0xFFFFFFFF, 4)),
         "OdDgProxyLinkage"},
        {"22236, point count 2^32 - 1", linkage(22236, Bytes(112, 0) + le(0, 4) + le(0xFFFFFFFF, 4)),
         "OdDgProxyLinkage"},
        {"22236, cut inside the origin", linkage(22236, Bytes(72, 0)), "OdDgProxyLinkage"},
        {"22062 \"Note\"", linkage(22062, noteBody), "OdDgNoteLinkage"},
        {"22062 \"note\"", linkage(22062, lowerNote), "OdDgProxyLinkage"},
        {"22062 of 40 bytes", linkage(22062, noteBody + Bytes(8, 0)), "OdDgProxyLinkage"},
        {"32 with the marker", linkage(32, le(0x0F81, 2) + le(3, 2) + le(99, 4) + le(5, 4)), "OdDgDBLinkage"},
        {"32 without the marker", linkage(32, le(0x0F82, 2) + le(3, 2) + le(99, 4) + le(5, 4)), "OdDgProxyLinkage"},
        {"32, row key above 0x7FFFFFFF", linkage(32, le(0x0F81, 2) + le(3, 2) + le(0x80000000, 4) + le(5, 4)),
         "OdDgProxyLinkage"},
        {"0 (DMRS)", Bytes{0x00, 0x00, 0x05, 0x00, 0x34, 0x12, 0x56, 0x07}, "OdDgDMRSLinkage"},
        {"0 (DMRS) with every flag bit but 12", Bytes{0xFF, 0xEF, 0x05, 0x00, 0x34, 0x12, 0x56, 0x07},
         "OdDgDMRSLinkage"},
        {"22228, an infinite thickness", linkage(22228, le(0, 4) + real(INFINITY)), "OdDgThicknessLinkage", false},
        {"22254 is kept as read", linkage(22254, Bytes{1, 2, 3, 4, 5, 6, 7, 8}), "OdDgSheetAnnotationScaleLinkage"},
        {"45086 is kept as read", linkage(45086, Bytes(30, 9)), "OdDgOleLinkage"},
    };
    for (const Case& c : cases) {
        // Puts the case's description into every failure message of this pass; without it a
        // failure would name only the shared line.
        SCOPED_TRACE(c.what);
        OdDgAttributeLinkagePtr object = objectFor(c.record);
        // The calls below dereference the object, so a null must stop here. ASSERT leaves the
        // whole test, not just this pass, so the cases after a null are not run.
        ASSERT_FALSE(object.isNull());
        EXPECT_EQ(className(object), c.cls);
        // Reads the first four bytes as one little-endian word, so a case needs at least a whole
        // header word.
        const OdUInt32 word = load_le32(c.record.data());
        // Bit 12 marks user data, and only then is the upper half a primary id. The DMRS record
        // starts 00 00 05 00, which loads as 0x00050000: bit 12 is clear, so the id is 0 and the 5
        // is the table number. The second DMRS record has the flags 0xEFFF, every bit but 12, and
        // must also give 0.
        EXPECT_EQ(object->getPrimaryId(), (word & 0x1000) ? word >> 16 : 0u);
        if (c.sameBack) expectSameBack(c.record, object);
    }
}

// Reads one hand-packed record for each layout and checks the fields by value. Most fields in a
// record hold different numbers, so a swapped offset or a wrong byte order shows up as a wrong
// value.
TEST(LinkageFamilies, FixedLayoutsReadTheirFields) {
    // Doubles under the zero rule: an infinity, a not-a-number and a subnormal read as 0.
    OdDgDoubleArrayLinkagePtr doubles = OdDgDoubleArrayLinkage::cast(objectFor(
        linkage(22229, le(7, 4) + le(4, 4) + real(1.0) + real(INFINITY) + real(NAN) + real(4.9e-324) + le(0, 4))));
    EXPECT_EQ(doubles->getNumber(), 7u);
    // Must hold before the values are looked at: getValue answers 0.0 past the count, so a list
    // that came out too short would still pass the zero checks below.
    ASSERT_EQ(doubles->getValueCount(), 4u);
    EXPECT_EQ(doubles->getValue(0), 1.0);
    for (OdUInt32 i = 1; i < 4; ++i) EXPECT_EQ(doubles->getValue(i), 0.0) << i;
    // Index 4 equals the count, the first index past the end, and answers 0.0 instead of reading
    // outside the array.
    EXPECT_EQ(doubles->getValue(4), 0.0);

    // The word 8 counts bits, not codes: at two bits a code it stands for four codes. The word
    // after it counts the 16-bit units that hold them.
    OdDgTextWhiteSpaceLinkagePtr codes =
        OdDgTextWhiteSpaceLinkage::cast(objectFor(linkage(22227, le(6, 4) + le(8, 4) + le(1, 4) + Bytes{0x18, 0})));
    // Codes are taken from the low bits up: 0x18 is 00 01 10 00 in binary, which reads from the
    // right as 0, 2, 1, 0, or tab, line break, paragraph, tab. The doubled backslashes make the
    // expected text a literal backslash and letter, not control characters.
    EXPECT_EQ(codes->getCodesText(), OdString(u"\\t\\n\\p\\t"));

    OdDgBoundaryClipLinkagePtr clip = OdDgBoundaryClipLinkage::cast(
        objectFor(linkage(22236, real(0) + real(-1) + real(0) + real(1) + real(0) + real(0) + real(0) + real(0) +
                                     real(1) + real(10) + real(20) + real(30) + real(INFINITY) + real(5.5) + le(3, 4) +
                                     le(2, 4) + real(1) + real(2) + real(3) + real(4))));
    // The matrix is a quarter turn about z, which is not symmetric. Checking -1 at [0][1] and 1 at
    // [1][0] would expose rows and columns that were swapped, which an identity matrix would hide.
    EXPECT_EQ(clip->getRotation().entry[0][1], -1.0);
    EXPECT_EQ(clip->getRotation().entry[1][0], 1.0);
    EXPECT_EQ(clip->getOrigin().z, 30.0);
    EXPECT_EQ(clip->firstLimit(), 0.0);  // infinite: the zero rule
    EXPECT_EQ(clip->secondLimit(), 5.5);
    EXPECT_EQ(clip->clipWord(), 3u);
    ASSERT_EQ(clip->getPointCount(), 2u);
    EXPECT_EQ(clip->getPoint(1).x, 3.0);
    EXPECT_EQ(clip->getPoint(2).x, 0.0);  // at the count: (0, 0), no failure

    OdDgDMRSLinkagePtr dmrs = OdDgDMRSLinkage::cast(objectFor(Bytes{0x00, 0x00, 0x05, 0x00, 0x34, 0x12, 0x56, 0x07}));
    EXPECT_EQ(dmrs->getTableNumber(), 5);
    // The key is split in the record: 34 12 gives the low 16 bits, 0x1234, and the next byte,
    // 0x56, gives bits 16 to 23, together 0x561234. The last byte is the row type.
    EXPECT_EQ(dmrs->getRowKey(), 0x561234u);
    EXPECT_EQ(dmrs->getRowType(), 7);
    // 0x1000000 is the first value that no longer fits the 24 bits the record has for the key.
    EXPECT_EQ(errorCode([&] { dmrs->setRowKey(0x1000000); }), eInvalidInput);

    OdDgDBLinkagePtr db =
        OdDgDBLinkage::cast(objectFor(linkage(6513, le(0x0F81, 2) + le(3, 2) + le(99, 4) + le(5, 4))));
    // The type is not stored in the data; it comes from the primary id. 6513 is the last of the
    // ten database ids, at index 9.
    EXPECT_EQ(db->getDatabaseType(), 9u);
    EXPECT_EQ(db->getTableNumber(), 3);
    EXPECT_EQ(db->getRowKey(), 99u);
    // The smallest key that is too large. The setter throws for it, while a stored record with the
    // same key is turned down quietly and becomes a proxy, as the first test shows.
    EXPECT_EQ(errorCode([&] { db->setRowKey(0x80000000u); }), eInvalidInput);

    // The temporary smart pointer lives until the end of the full expression, so the object is
    // still there when getThickness is called.
    EXPECT_EQ(OdDgThicknessLinkage::cast(objectFor(linkage(22228, le(0, 4) + real(INFINITY))))->getThickness(), 0.0);

    OdDgByteArrayLinkagePtr bytes =
        OdDgByteArrayLinkage::cast(objectFor(linkage(22353, le(3, 2) + le(9, 2) + le(3, 4) + Bytes{1, 2, 3})));
    EXPECT_EQ(bytes->getLeadingNumber(), 3);
    // Exactly three bytes, taken by the stored count and not by the record's length. Record sizes
    // are counted in 16-bit units, so an odd number of bytes is followed by filling that must not
    // end up in the array.
    EXPECT_EQ(bytesOf(bytes->getBytes()), (Bytes{1, 2, 3}));
}

// String linkages and the short records of the raw families, as the element's listing hands them
// out. A string linkage's header is its own: primary id 22226 with the user-data flag, whatever
// flags the stored word carried.
TEST(LinkageFamilies, StringTextsAndShortRecords) {
    // stringId and text are compared only for string linkages; the defaults serve the cases that
    // become another class and are never looked at there.
    struct Case {
        const char* what;
        Bytes record;
        const char* cls;
        OdUInt32 stringId = 0;
        std::u16string text = u"";
    };
    // Two marker bytes, then each letter as two bytes, low byte first: 2 + 2 × 2 = 6, the byte
    // count the first case stores.
    const Bytes utf16Ab = Bytes{0xFF, 0xF1} + le('A', 2) + le('b', 2);
    const Case cases[] = {
        {"FF F1: UTF-16 after the marker", linkage(22226, le(7, 4) + le(6, 4) + utf16Ab), "OdDgStringLinkage", 7,
         u"Ab"},
        // The system code page (1252) reads FF as U+00FF and F0 as U+00F0.
        {"FF F0: 8-bit, both bytes kept", linkage(22226, le(8, 4) + le(4, 4) + Bytes{0xFF, 0xF0, 'a', 'b'}),
         "OdDgStringLinkage", 8, u"\u00FF\u00F0ab"},
        {"byte count 0: empty, the id kept", linkage(22226, le(0x80000009, 4) + le(0, 4)), "OdDgStringLinkage",
         0x80000009},
        {"a header word with bits 13 and 15", linkage(22226, le(3, 4) + le(2, 4) + Bytes{'h', 'i'}, 0xA000),
         "OdDgStringLinkage", 3, u"hi"},
        {"byte count past the block: kept raw", linkage(22226, le(3, 4) + le(9, 4) + Bytes{'h', 'i'}),
         "OdDgProxyLinkage"},
        {"22226 cut inside the byte count", Bytes{4, 0x10, 0xD2, 0x56, 1, 0, 0, 0, 2, 0}, "OdDgProxyLinkage"},
        // Declined, not refused: records of their header word alone stay raw.
        {"22353 of 4 bytes", Bytes{1, 0x10, 0x51, 0x57}, "OdDgProxyLinkage"},
        {"22237 of 4 bytes", Bytes{1, 0x10, 0xDD, 0x56}, "OdDgProxyLinkage"},
        {"22237 with its fields", linkage(22237, le(5, 4) + le(6, 4) + le(0, 4) + le(0, 4) + le(0, 4)),
         "OdDgFilterMemberLinkage"},
        {"22237 cut inside its fields", linkage(22237, le(5, 4) + le(6, 4)), "OdDgProxyLinkage"},
        {"22229 of 4 bytes", Bytes{1, 0x10, 0xD5, 0x56}, "OdDgProxyLinkage"},
        {"22229, no values", linkage(22229, le(7, 4) + le(0, 4)), "OdDgDoubleArrayLinkage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDgAttributeLinkagePtr object = objectFor(c.record);
        ASSERT_FALSE(object.isNull());
        EXPECT_EQ(className(object), c.cls);
        // No DMRS record is in this table, so the upper half can be taken as the id without
        // testing bit 12.
        EXPECT_EQ(object->getPrimaryId(), load_le32(c.record.data()) >> 16);
        // The query gives a null pointer for an object of another class, which lets the same loop
        // serve strings, proxies and the other families.
        auto proxy = OdDgProxyLinkage::queryPtr(object);
        if (proxy && c.record.size() > 4) {
            // The proxy keeps the record's bytes to write them back (a bare header word is
            // written padded).
            Bytes back = writtenBack(proxy);
            // Compares everything behind the header word, length included, so bytes added or lost
            // at the end fail as well. The header word itself is left out of the comparison.
            EXPECT_EQ(Bytes(back.begin() + 4, back.end()), Bytes(c.record.begin() + 4, c.record.end()));
        }
        auto string = OdDgStringLinkage::queryPtr(object);
        if (!string) continue;
        EXPECT_EQ(string->getStringId(), c.stringId);
        // The length is passed along instead of relying on a terminator, so the empty text is
        // compared as a string of length 0.
        EXPECT_EQ(string->getString(), OdString(c.text.c_str(), static_cast<int>(c.text.size())));
        // Compares the entire lower half, not just bit 12: the record stored with 0xA000 must have
        // lost bits 13 and 15, and the size byte must be 0 because the header is asked for without
        // a size.
        EXPECT_EQ(string->getHeader().getWord() & 0xFFFFu, 0x1000u);
        EXPECT_EQ(string->getHeader().getPrimaryId(), 22226u);
    }
}

// The opposite direction: objects are built through their setters, or left at their defaults, and
// the complete stored record is compared, header word included.
TEST(LinkageFamilies, NewObjectsAsStored) {
    struct Case {
        const char* what;
        OdDgAttributeLinkagePtr object;
        Bytes stored;
    };
    OdDgBitMaskLinkagePtr mask = OdDgBitMaskLinkage::createObject();
    mask->setMaskKind(2);
    mask->setMaskNumber(1);
    OdBinaryData three;
    // An odd number of bytes on purpose: the stored count is in 16-bit words, so 3 bytes need 2
    // words, and the fourth byte has to be filled.
    for (OdUInt8 b : {0xA1, 0xA2, 0xA3}) three.append(b);
    mask->setMaskBytes(three);
    OdDgDoubleArrayLinkagePtr empty = OdDgDoubleArrayLinkage::createObject();
    OdDgTextWhiteSpaceLinkagePtr five = OdDgTextWhiteSpaceLinkage::createObject();
    // Five codes take 10 bits and spill into a second byte: 0, 2, 1, 0 pack into 0x18 and the last
    // 2 into the low bits of the next byte, 0x02.
    for (OdUInt32 code : {0u, 2u, 1u, 0u, 2u}) five->addCode(code);
    OdDgDMRSLinkagePtr dmrs = OdDgDMRSLinkage::createObject();
    dmrs->setTableNumber(5);
    dmrs->setRowKey(0x561234);
    dmrs->setRowType(7);
    OdDgByteArrayLinkagePtr large = OdDgByteArrayLinkage::createObject();
    OdBinaryData many;
    // Large enough that the record no longer fits the plain size byte, whose largest value, 255,
    // stands for (255 + 1) × 2 = 512 bytes.
    many.resize(2000, 0x33);
    large->setBytes(many);
    OdDgDBLinkagePtr db = OdDgDBLinkage::createWithType(5);
    // The largest key the setter accepts, so the limit itself is shown to be inside the range.
    db->setRowKey(0x7FFFFFFF);
    // The first byte of a plain header is the record's count of 16-bit words less one. For the bit
    // mask, 4 + 12 + 8 = 24 bytes are 12 words, giving 0x0B. The second byte, 0x30, sets bits 12
    // and 13, and the next two are the primary id, low byte first. In the exponent form the count
    // covers the record in larger units: 252 × 8 = 2016 bytes, which is 2012 and four zeros.
    const Case cases[] = {
        {"a bit mask of 3 bytes: w 2, the bytes padded to 8", OdDgAttributeLinkagePtr(mask),
         Bytes{0x0B, 0x30, 0xD3, 0x56} + le(2, 4) + le(1, 4) + le(2, 4) + Bytes{0xA1, 0xA2, 0xA3, 0, 0, 0, 0, 0}},
        {"a double array without values: 16 bytes", OdDgAttributeLinkagePtr(empty),
         Bytes{0x07, 0x30, 0xD5, 0x56} + le(0, 4) + le(0, 4) + le(0, 4)},
        {"five white space codes: w 1 and eight packed bytes", OdDgAttributeLinkagePtr(five),
         Bytes{0x0B, 0x30, 0xD3, 0x56} + le(6, 4) + le(10, 4) + le(1, 4) + Bytes{0x18, 0x02, 0, 0, 0, 0, 0, 0}},
        {"a new boundary clip: 128 bytes", OdDgAttributeLinkagePtr(OdDgBoundaryClipLinkage::createObject()),
         Bytes{0x3F, 0x30, 0xDC, 0x56} + real(1) + real(0) + real(0) + real(0) + real(1) + real(0) + real(0) + real(0) +
             real(1) + real(0) + real(0) + real(0) + real(1e300) + real(1e300) + le(0, 4) + le(0, 4) + le(0, 4)},
        {"a new note: 32 bytes", OdDgAttributeLinkagePtr(OdDgNoteLinkage::createObject()),
         Bytes{0x0F, 0x30, 0x2E, 0x56} + le(4, 4) + Bytes{'N', 'o', 't', 'e'} + le(0, 4) + le(0x0020F1A8, 4) +
             le(0x501EDA79, 4) + le(0x001EEC30, 4) + le(0, 4)},
        {"a DMRS record: the flag word and 6 bytes", OdDgAttributeLinkagePtr(dmrs),
         Bytes{0x00, 0x20, 0x05, 0x00, 0x34, 0x12, 0x56, 0x07}},
        {"a DB record of type 5 under 22528", OdDgAttributeLinkagePtr(db),
         Bytes{0x07, 0x30, 0x00, 0x58} + le(0x0F81, 2) + le(0, 2) + le(0x7FFFFFFF, 4) + le(0, 4)},
        // 4 + 8 + 2000 bytes: past 255, units of 8 bytes (exponent 2), 252 of them, zero padded.
        {"2012 bytes in the exponent form", OdDgAttributeLinkagePtr(large),
         Bytes{0xFC, 0x72, 0x51, 0x57} + le(0, 2) + le(0, 2) + le(2000, 4) + Bytes(2000, 0x33) + Bytes(4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(writtenBack(c.object), c.stored);
    }
    // Read back, the bit mask has an even number of bytes: the fourth is the padding's zero.
    OdDgBitMaskLinkagePtr again = OdDgBitMaskLinkage::cast(objectFor(writtenBack(mask)));
    EXPECT_EQ(bytesOf(again->getMaskBytes()), (Bytes{0xA1, 0xA2, 0xA3, 0}));
    // Nine data bytes take 16: the header's low byte is 7.
    OdDgProxyLinkagePtr nine = OdDgProxyLinkage::cast(objectFor(linkage(12345, Bytes(9, 1))));
    // The header word and the data make 4 + 9 = 13 bytes, rounded up to 16, and the size byte
    // follows from that: 16 / 2 - 1 = 7.
    EXPECT_EQ(writtenBack(nine).size(), 16u);
    EXPECT_EQ(writtenBack(nine)[0], 7);
}

// The table of creators is shared by the process, so each replacement below is undone before the
// test ends; otherwise later tests would get proxies for 22229. The swaps are checked with EXPECT,
// which carries on after a failure, so the restoring calls still run.
TEST(LinkageFamilies, CreatorsAreEnteredForEveryIdAndRegistrationAnswersThePreviousOne) {
    for (OdUInt16 id : dgn::linkageHandlerIds()) EXPECT_NE(dgn::linkageCreatorFor(id), nullptr) << id;
    // An id without a creator answers null; records with this id become proxies in the first test.
    EXPECT_EQ(dgn::linkageCreatorFor(12345), nullptr);

    const OdDgLinkageCreator first = dgn::linkageCreatorFor(22229);
    // A lambda without captures converts to a plain function pointer, which is why it can be
    // registered and compared. It declines every record by returning a null object.
    const OdDgLinkageCreator mine = [](const OdUInt8*, OdUInt32) { return OdRxObjectPtr(); };
    // Setting a creator answers the one it replaced, so the returned value both checks the
    // exchange and is what a caller needs to put the old one back.
    EXPECT_EQ(dgn::setLinkageHandler(22229, mine), first);
    EXPECT_EQ(dgn::setLinkageHandler(22229, first), mine);
    // A creator that declines leaves a proxy.
    EXPECT_EQ(dgn::setLinkageHandler(22229, mine), first);
    // The record is well formed, a number, a count of 0 and the closing 0, so the proxy can only
    // come from the creator that declined.
    EXPECT_EQ(className(objectFor(linkage(22229, le(7, 4) + le(0, 4) + le(0, 4)))), "OdDgProxyLinkage");
    EXPECT_EQ(dgn::setLinkageHandler(22229, first), mine);
    // Removing an id that has none answers null and changes nothing.
    const std::size_t count = dgn::linkageHandlerCount();
    EXPECT_EQ(dgn::setLinkageHandler(0x7777, nullptr), nullptr);
    EXPECT_EQ(dgn::linkageHandlerCount(), count);

    // The same through the module object.
    auto* module = static_cast<OdDgnModule*>(cadkit::dynamicLinker().getModule(OdString(dgn::kModuleName)).get());
    // The module is used through a raw pointer from here on, so a missing module has to end the
    // test. The original creator is already back in place at this point, so leaving early changes
    // nothing for other tests.
    ASSERT_NE(module, nullptr);
    // Answers the creator that was registered through the free function, which shows that the
    // module works on the same table and keeps none of its own.
    EXPECT_EQ(module->registerLinkageCreator(22229, mine), first);
    EXPECT_EQ(module->registerLinkageCreator(22229, first), mine);
    const Bytes dmrs = {0x00, 0x00, 0x05, 0x00, 0x34, 0x12, 0x56, 0x07};
    EXPECT_EQ(className(module->createLinkage(0, dmrs.data(), 8)), "OdDgDMRSLinkage");
    // The same eight bytes as before, but the id that is passed in selects the creator, not the
    // flag word in the data. 4321 has none, so the result is a proxy.
    EXPECT_EQ(className(module->createLinkage(4321, dmrs.data(), 8)), "OdDgProxyLinkage");
}

}  // namespace
