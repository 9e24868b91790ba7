// Multiline records (type 36) read from elements built byte by byte here: which trailing records
// are read, how the break table is handed out, plain and relative points, custom line style
// records, the record's own fill and association id, the factory's new record, overstated counts
// cut to the element (a repair) without reading the next element, and changed records written
// through the record writer and read back by the reader.

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "v7/multiline_record.h"
#include "v7/read_loop.h"
#include "v7/testing/v7_builder.h"
#include "v7/writer.h"

using namespace dgn7::testing;

namespace {

// One entry of the point table as the test wants it written. The two -1 defaults let
// multilineElement derive the first-break index and the break count from `breaks`; a test sets
// them to make the stored bytes disagree with the breaks really present. Member order matters,
// because the tests fill this struct by position.
struct Point {
    Bytes record;  // 12 bytes
    std::uint16_t flags = 0;
    std::vector<std::array<std::int32_t, 4>> breaks;  // mask, flags, offset, length
    int firstBreak = -1;                              // -1: the running total
    int breakCount = -1;                              // -1: the breaks given
};

// The 12-byte point record of a plain point: x, y and z, four bytes each. An association takes the
// same 12 bytes and ends in its kind byte, so a z of 0 also leaves that byte 0; the
// associated-point test relies on this.
Bytes plainPoint(std::int32_t x, std::int32_t y, std::int32_t z = 0) {
    Bytes b;
    for (std::int32_t v : {x, y, z}) putNativeLong(b, v);
    return b;
}

// Description of a multiline from which multilineElement builds the bytes. The claimed counts are
// separate from the vectors, so a test can store a count that lies about tables which are
// themselves well formed. The remaining defaults give an open, unfilled multiline without
// linkages.
struct Multiline {
    std::vector<std::pair<std::int32_t, std::uint32_t>> profiles;  // distance, symbology
    std::vector<Point> points;
    std::vector<Bytes> records;  // trailing records
    int p = -1, n = -1, t = -1;  // counts to claim; -1: the real ones
    std::uint8_t fill = 0;
    std::uint16_t flags = 0;
    std::uint32_t associationId = 0;
    Bytes linkages;
};

// Writes the body in element order: fixed part, profile table, point table, one break table shared
// by the points, then the trailing records. The fixed part comes to 16 + 3 + 5 + 2 + 10 + 12 + 16
// + 4 + 4 = 72 bytes, which is dgn7::kMlineFixedBytes. A profile takes 8 bytes, a point 16 and a
// break 12; the expected numbers of the cut-count test follow from these sizes.
Bytes multilineElement(const Multiline& m) {
    Bytes b;
    putDouble(b, 0.5);
    putDouble(b, -0.25);
    putBytes(b, {1, 2, 3});
    // The total is summed over the real breaks, so a false `breakCount` on a point doesn't alter
    // it. It is stored in one byte and wraps: 360 breaks are written as 104.
    int total = 0;
    for (const Point& p : m.points) total += int(p.breaks.size());
    putBytes(b, {std::uint8_t(m.p < 0 ? m.profiles.size() : m.p), std::uint8_t(m.n < 0 ? m.points.size() : m.n),
                 std::uint8_t(m.t < 0 ? m.records.size() : m.t), std::uint8_t(total), m.fill});
    putWord(b, m.flags);
    // The fields without a meaning of their own here get distinct values, so a field read from the
    // wrong offset or in the wrong order shows up in the comparison.
    for (int i = 0; i < 5; ++i) putWord(b, std::uint16_t(i + 1));
    for (std::uint32_t cap : {0x11u, 0x22u, 0x33u}) putNativeLong(b, std::int32_t(cap));
    for (int i = 0; i < 8; ++i) putWord(b, std::uint16_t(0x100 + i));
    putLong(b, 0x12345678);
    putNativeLong(b, std::int32_t(m.associationId));
    for (const auto& [distance, symbology] : m.profiles) {
        putNativeLong(b, distance);
        putNativeLong(b, std::int32_t(symbology));
    }
    // Running index into the shared break table. It moves on by the breaks really written, even
    // where a point claims another count, so the following points still refer to their own breaks.
    // The stored byte keeps only the low 8 bits.
    int first = 0;
    for (const Point& p : m.points) {
        putBytes(b, p.record);
        putWord(b, p.flags);
        b.push_back(std::uint8_t(p.breakCount < 0 ? p.breaks.size() : p.breakCount));
        b.push_back(std::uint8_t(p.firstBreak < 0 ? first : p.firstBreak));
        first += int(p.breaks.size());
    }
    // The breaks go out in point order, whatever first-break indices the points carry. A test that
    // swaps the indices thereby changes which point owns which entry.
    for (const Point& p : m.points)
        for (const auto& br : p.breaks) {
            putWord(b, std::uint16_t(br[0]));
            putWord(b, std::uint16_t(br[1]));
            putNativeLong(b, br[2]);
            putNativeLong(b, br[3]);
        }
    for (const Bytes& r : m.records) putBytes(b, r);
    Display d;
    d.type = 36;
    d.body = b;
    d.linkages = m.linkages;
    return displayElement(d);
}

// A trailing record: length in words (the whole record), kind, flag word, body.
Bytes trailing(int kind, std::uint16_t flags, const Bytes& body, int length = -1) {
    // Header and flag word make up 2 words and the body is rounded up to whole words: 28 bytes of
    // modifiers give 2 + 14 = 16, and a 5-byte body would give 2 + 3 = 5 with a padding byte added
    // below. An explicit `length` replaces only the stored byte, not the bytes that follow.
    Bytes out{std::uint8_t(length < 0 ? 2 + (body.size() + 1) / 2 : length), std::uint8_t(kind)};
    putWord(out, flags);
    putBytes(out, body);
    if (out.size() % 2) out.push_back(0);
    return out;
}

// Wraps the elements into a readable design. The settings element comes first and becomes a record
// too, so the multiline is record 1 of the list and an element after it record 2; the end of
// design adds none.
Bytes design(const std::vector<Bytes>& elements) {
    Bytes file = settingsElement({});
    for (const Bytes& e : elements) putBytes(file, e);
    putBytes(file, endOfDesign());
    return file;
}

// A simple line placed behind the multiline. If the reader took bytes beyond the multiline's end,
// this element would not come back as a record of type 3.
Bytes line() {
    Display d;
    d.body = line2d(0, 0, 10, 10);
    return displayElement(d);
}

// The multiline of a design read, and the repairs the read made.
struct Read {
    CIsffRecordsList list;
    unsigned repairs = 0;
    // Finds the first multiline by its class rather than by position, null when the read produced
    // none. The list keeps ownership, so the pointer is good only as long as this Read.
    CIsffMultiLine* multiline() {
        for (auto& r : list.records)
            if (auto* m = dynamic_cast<CIsffMultiLine*>(r.get())) return m;
        return nullptr;
    }
};

// Builds the design, runs the read loop over it and copies the stream's repair bits before the
// stream goes. The file bytes are local, so whatever the tests inspect afterwards has to be held
// by the records themselves.
void read(const Multiline& m, Read& out, bool lineAfter = false) {
    std::vector<Bytes> elements{multilineElement(m)};
    if (lineAfter) elements.push_back(line());
    const Bytes file = design(elements);
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, out.list, -1);
    out.repairs = in.repairs;
}

// The base most tests start from: two profiles 100 to either side and two points 1000 apart, no
// breaks and no records. Its tables take 2 * 8 + 2 * 16 = 48 bytes after the fixed part.
Multiline twoProfiles() {
    Multiline m;
    m.profiles = {{-100, 0x0300}, {100, 0x0400}};
    m.points = {{plainPoint(0, 0), 0, {}}, {plainPoint(1000, 0), 0, {}}};
    return m;
}

// The four-byte style number as line style records hold it, one for each flagged profile or cap.
Bytes styleNumber(std::int32_t n) {
    Bytes b;
    putRangeLong(b, n);
    return b;
}

TEST(V7MultiLine, FixedPartAndTables) {
    Multiline m = twoProfiles();
    m.fill = 5;
    m.flags = 3;
    m.associationId = 77;
    // Only the second point has a break, so its index into the shared table is 0 although the
    // point before it has none. The negative length checks that the sign survives the read.
    m.points[1].breaks = {{{1, 0x8000, 250, -40}}};
    Read r;
    read(m, r);
    CIsffMultiLine* ml = r.multiline();
    ASSERT_TRUE(ml);
    EXPECT_FALSE(ml->changed);
    EXPECT_EQ(r.repairs, 0u);
    EXPECT_DOUBLE_EQ(ml->getStartCapAngle(), 0.5);
    EXPECT_DOUBLE_EQ(ml->getEndCapAngle(), -0.25);
    EXPECT_EQ(ml->extraBytes, (std::array<OdUInt8, 3>{1, 2, 3}));
    EXPECT_EQ(ml->extraWords1[4], 5);
    EXPECT_EQ(ml->extraWords2[7], 0x107);
    EXPECT_EQ(ml->extraLong, 0x12345678);
    OdUInt32 s = 0;
    ml->getMiddleCapSymbology(s);
    EXPECT_EQ(s, 0x33u);
    EXPECT_TRUE(ml->isClosed());
    EXPECT_TRUE(ml->isFilled());
    EXPECT_EQ(ml->getFillColor(), 5);
    OdInt32 id = 0;
    EXPECT_TRUE(ml->getAssociationId(id));
    EXPECT_EQ(id, 77);
    double distance = 0;
    ml->getProfile(0, s, distance);
    EXPECT_EQ(s, 0x0300u);
    EXPECT_DOUBLE_EQ(distance, -100);
    int kind = -1;
    EXPECT_DOUBLE_EQ(ml->getPoint(1, kind).position.point.x, 1000);
    EXPECT_EQ(kind, 0);
    ASSERT_EQ(ml->getBreakCount(1), 1);
    const DG_MLINE_BREAK& b = ml->getBreak(1, 0);
    EXPECT_EQ(b.breakFlags, 0x8000);
    EXPECT_DOUBLE_EQ(b.offset, 250);
    EXPECT_DOUBLE_EQ(b.length, -40);
    // The two accessors treat a bad index differently: the break count of a missing point is 0,
    // while asking for the point itself throws.
    EXPECT_EQ(ml->getBreakCount(7), 0);
    // Element bytes 0 to 35 precede the body, so the kept body must be exactly 36 bytes shorter
    // than the element.
    EXPECT_THROW(ml->getPoint(2, kind), OdError);
    // The bytes stay as read.
    EXPECT_EQ(ml->body.size(), OdUInt32(multilineElement(m).size() - 36));
}

TEST(V7MultiLine, TrailingRecordsOnlyWhenTheTablesDoNotFill) {
    struct Case {
        const char* name;
        bool withLinkage;
        int claimed;      // the trailing record count
        bool withRecord;  // a profile style record lies after the tables
        bool styleRead;
    } cases[] = {
        {"tables fill the element, count 3", false, 3, false, false},
        {"a record after the tables", false, 1, true, true},
        {"a linkage and count 0", true, 0, true, false},
        {"a linkage and count 1", true, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Multiline m = twoProfiles();
        // The count is set in each case, so it can claim records that aren't there or hide one
        // that is. In the first case the 120 bytes of fixed part and tables end exactly at the
        // element's end: the claimed 3 is then not followed up and is no repair.
        m.t = c.claimed;
        // Flag bit k stands for profile k, so 0b10 gives the single style number to profile 1 and
        // leaves profile 0 without a style.
        if (c.withRecord) m.records = {trailing(2, 0b10, styleNumber(7))};
        if (c.withLinkage) m.linkages = fillLinkage(4);
        Read r;
        read(m, r);
        CIsffMultiLine* ml = r.multiline();
        ASSERT_TRUE(ml);
        I_dgCustStyleAttrib* style = ml->getLineStyle(1);
        ASSERT_EQ(style != nullptr, c.styleRead);
        if (style) {
            EXPECT_EQ(style->getStyleNumber(), 7);
        }
        EXPECT_FALSE(ml->getLineStyle(0));
        EXPECT_EQ(r.repairs, 0u);
    }
}

TEST(V7MultiLine, BreaksGoToPointsByFirstBreakIndex) {
    Multiline m = twoProfiles();
    // Points 1 and 2 both carry index 2, but point 1 has no breaks. The shared index must not let
    // it take the entry with mask 4, which belongs to point 2.
    m.points = {{plainPoint(0, 0), 0, {{{1, 0, 10, 1}}, {{2, 0, 20, 2}}}, 0},
                {plainPoint(10, 0), 0, {}, 2},
                {plainPoint(20, 0), 0, {{{4, 0, 30, 3}}}, 2}};
    Read r;
    read(m, r);
    CIsffMultiLine* ml = r.multiline();
    ASSERT_TRUE(ml);
    ASSERT_EQ(ml->getBreakCount(0), 2);
    EXPECT_EQ(ml->getBreakCount(1), 0);
    ASSERT_EQ(ml->getBreakCount(2), 1);
    EXPECT_DOUBLE_EQ(ml->getBreak(0, 1).offset, 20);
    EXPECT_EQ(ml->getBreak(2, 0).lineMask, 4);
    // Indices out of order: the point of the lower index takes the table's first breaks.
    m.points = {{plainPoint(0, 0), 0, {{{1, 0, 10, 1}}}, 1}, {plainPoint(10, 0), 0, {{{2, 0, 20, 2}}}, 0}};
    Read again;
    read(m, again);
    ml = again.multiline();
    ASSERT_TRUE(ml);
    // The table still holds mask 1 and then mask 2. Point 1 carries index 0 and takes the first
    // entry, mask 1; point 0 carries index 1 and takes the second, mask 2.
    EXPECT_EQ(ml->getBreak(0, 0).lineMask, 2);
    EXPECT_EQ(ml->getBreak(1, 0).lineMask, 1);
}

// Past 255 breaks the one-byte first-break indices wrap: every point still takes its own breaks.
TEST(V7MultiLine, MoreThan255BreaksStayWithTheirPoints) {
    // The stored total is 360 mod 256 = 104 and the last point's index is 260 mod 256 = 4.
    // Ordering the points by the stored byte alone would put the last one straight after the first
    // and hand it the breaks of point 1, so the reader has to see through the wrap.
    Multiline m = twoProfiles();
    const int counts[] = {100, 100, 60, 100};  // first-break indices 0, 100, 200 and 260 (stored 4)
    m.points.clear();
    for (int i = 0; i < 4; ++i) {
        Point p{plainPoint(10 * i, 0), 0, {}};
        // The mask names the owning point and the offset the position within it, so any break that
        // lands at the wrong point or in the wrong order is recognised.
        for (int k = 0; k < counts[i]; ++k) p.breaks.push_back({i + 1, 0, k, 1});
        m.points.push_back(p);
    }
    Read r;
    read(m, r);
    CIsffMultiLine* ml = r.multiline();
    ASSERT_TRUE(ml);
    ASSERT_EQ(ml->getPointCount(), 4) << r.repairs;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ml->getBreakCount(i), counts[i]);
        // A step of 19 samples each point from its first break to near its last, for example 0,
        // 19, 38 and 57 of 60.
        for (int k = 0; k < counts[i]; k += 19) {
            EXPECT_EQ(ml->getBreak(i, k).lineMask, i + 1);
            EXPECT_DOUBLE_EQ(ml->getBreak(i, k).offset, k);
        }
    }
}

TEST(V7MultiLine, PlainAssociatedAndRelativePoints) {
    Multiline m = twoProfiles();
    // An association fills the same 12 bytes as a plain point: 4 for the target, three words, then
    // two bytes of which the last is the kind.
    Bytes associated;
    putNativeLong(associated, 42);  // target
    putWord(associated, 1);         // vertex
    putWord(associated, 1);         // numerator
    putWord(associated, 4);         // divisor
    putBytes(associated, {0, 1});   // kind 1
    // The low two bits of the flags say how the point is meant, the record's last byte whether it
    // is an association. Point 1 shows them disagreeing: getPoint reports 1 from the flags, while
    // `position.kind` stays 0 and the coordinates are used.
    m.points = {{plainPoint(100, 200, 300), 2, {}},
                {plainPoint(5, 6, 0), 1, {}},  // flagged associated, but kind byte 0: plain
                {associated, 1, {}},
                {plainPoint(40, 50, 60), 2, {}}};
    Bytes fractions;
    putWord(fractions, 8);  // four vertices of two fractions (a 2D design)
    putWord(fractions, 0);
    // An x, y pair for each of the four points, in units of 1/32767. Points 1 and 2 have zero
    // fractions, and the two relative points have different ones so that the subtraction below
    // shows.
    for (std::int16_t v : {3000, -1000, 0, 0, 0, 0, 9000, 2000}) putWord(fractions, std::uint16_t(v));
    m.linkages = userLinkage(20905, fractions);
    Read r;
    read(m, r);
    CIsffMultiLine* ml = r.multiline();
    ASSERT_TRUE(ml);
    int kind = 0;
    const DG_MLINE_POINT& p0 = ml->getPoint(0, kind);
    EXPECT_EQ(kind, 2);
    // Point 0 has nothing before it to be relative to, so its own fraction is added whole: 100 +
    // 3000 / 32767 is about 100.0916.
    EXPECT_DOUBLE_EQ(p0.position.point.x, 100 + 3000 / 32767.0);
    EXPECT_DOUBLE_EQ(p0.position.point.y, 200 - 1000 / 32767.0);
    EXPECT_DOUBLE_EQ(p0.position.point.z, 300);  // a 2D design's multiline keeps its z
    const DG_MLINE_POINT& p1 = ml->getPoint(1, kind);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(p1.position.kind, 0u);
    EXPECT_DOUBLE_EQ(p1.position.point.x, 5);
    const DG_MLINE_POINT& p2 = ml->getPoint(2, kind);
    EXPECT_EQ(p2.position.kind, 1u);
    EXPECT_EQ(p2.position.targetId, 42u);
    EXPECT_EQ(p2.position.divisor, 4);
    const DG_MLINE_POINT& p3 = ml->getPoint(3, kind);
    // A later relative point gets the difference between its fraction and that of point 0: 9000 -
    // 3000 = 6000, so x is about 40.1831. In y, subtracting -1000 turns 2000 into 3000.
    EXPECT_DOUBLE_EQ(p3.position.point.x, 40 + (9000 - 3000) / 32767.0);
    EXPECT_DOUBLE_EQ(p3.position.point.y, 50 + (2000 + 1000) / 32767.0);
}

TEST(V7MultiLine, LineStylesAndModifiers) {
    Multiline m = twoProfiles();
    Bytes modifiers;
    // Which values follow is told by the upper half of this long: bits 16, 19 and 20 come back
    // from getModifiers as bits 0, 3 and 4. The doubles then stand in the order scale, start
    // width, end width, with nothing stored for an absent one.
    putRangeLong(modifiers, (1 << 16) | (1 << 19) | (1 << 20));
    putDouble(modifiers, 2.0);
    putDouble(modifiers, 0.5);
    putDouble(modifiers, 0.75);
    // Two style numbers for two flagged caps. In the flag word 0b1010 bit 1 is the start cap and
    // bit 3 the middle cap, so the end cap gets no style and the second number must go to the
    // middle cap.
    Bytes caps = styleNumber(9);
    putBytes(caps, styleNumber(11));
    // Profile 0 has a style; profile 1 is flagged for modifiers but has none and reads nothing.
    m.records = {trailing(2, 0b01, styleNumber(5)), trailing(3, 0b11, modifiers), trailing(4, 0b1010, caps),
                 trailing(9, 0, Bytes(6, 0xEE))};
    // The record of kind 9 above is one the reader has no use for. It is passed over by its length
    // and is not counted as a repair.
    m.linkages = fillLinkage(1);  // the tables never fit an element with linkages
    Read r;
    read(m, r);
    CIsffMultiLine* ml = r.multiline();
    ASSERT_TRUE(ml);
    I_dgCustStyleAttrib* s0 = ml->getLineStyle(0);
    ASSERT_TRUE(s0);
    EXPECT_EQ(s0->getStyleNumber(), 5);
    EXPECT_EQ(s0->getModifiers(), (1u << 0) | (1u << 3) | (1u << 4));
    EXPECT_DOUBLE_EQ(s0->getStyleScale(), 2.0);
    EXPECT_DOUBLE_EQ(s0->getStartWidth(), 0.5);
    EXPECT_DOUBLE_EQ(s0->getEndWidth(), 0.75);
    // Asking for a style does not make one: profile 1 stays null although the modifiers record has
    // its bit set.
    EXPECT_FALSE(ml->getLineStyle(1));
    ASSERT_TRUE(ml->getLineStyle(dgn7::kMlineStartCapStyle));
    EXPECT_EQ(ml->getLineStyle(dgn7::kMlineStartCapStyle)->getStyleNumber(), 9);
    EXPECT_FALSE(ml->getLineStyle(dgn7::kMlineEndCapStyle));
    ASSERT_TRUE(ml->getLineStyle(dgn7::kMlineMiddleCapStyle));
    EXPECT_EQ(ml->getLineStyle(dgn7::kMlineMiddleCapStyle)->getStyleNumber(), 11);
    EXPECT_EQ(r.repairs, 0u);
}

TEST(V7MultiLine, PatternRecordsKeepTheirFlagWord) {
    Multiline m = twoProfiles();
    // The pattern's own flags come first in its body, apart from the flag word of the trailing
    // record, 0x0102. The latter comes back through getUserIdBytes with the high byte first: 1,
    // then 2.
    Bytes pattern;
    putWord(pattern, 0x0021);  // space 1 and a cell name
    putWord(pattern, 0);
    putDouble(pattern, 40.0);
    putWord(pattern, rad50Word("DOT"));
    putWord(pattern, rad50Word("   "));
    m.records = {trailing(1, 0x0102, pattern)};
    m.linkages = fillLinkage(1);
    Read r;
    read(m, r);
    CIsffMultiLine* ml = r.multiline();
    ASSERT_TRUE(ml);
    ASSERT_EQ(ml->getPatternCount(), 1);
    I_dgPatternAttrib* p = ml->getPattern(0);
    EXPECT_EQ(p->getPatternFlags(), 0x0021);
    EXPECT_DOUBLE_EQ(p->getSpace1(), 40.0);
    // Two packed words of three characters each give a six-character name, and the trailing blanks
    // are kept.
    EXPECT_EQ(p->getCellName(), OdString(u"DOT   "));
    OdUInt8 bytes[2];
    p->getUserIdBytes(bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
}

// Counts that claim more than the element holds are cut to it, a repair of the read, and the
// element after the multiline is read as its own.
TEST(V7MultiLine, OverstatedCountsAreCutToTheElement) {
    // The expected counts follow from the table sizes. With 200 profiles claimed, the 48 bytes
    // after the fixed part are all read as profiles, 48 / 8 = 6, and no points are left. With 255
    // points claimed, the two real profiles leave 32 bytes, which is 2 points. A length of 0 would
    // never move the read forward, and one of 40 words reaches 80 bytes from the record's start,
    // so both must end the trailing records.
    struct Case {
        const char* name;
        std::function<void(Multiline&)> damage;
        int profiles, points, breaks;
    } cases[] = {
        {"200 profiles", [](Multiline& m) { m.p = 200; }, 6, 0, 0},
        {"255 points", [](Multiline& m) { m.n = 255; }, 2, 2, 0},
        {"a point of 255 breaks",
         [](Multiline& m) {
             m.points[0].breaks = {{{1, 0, 1, 1}}};
             m.points[0].breakCount = 255;
         },
         2, 2, 1},
        {"9 trailing records, one there", [](Multiline& m) { m.t = 9, m.records = {trailing(2, 1, styleNumber(3))}; },
         2, 2, 0},
        {"a record of length 0", [](Multiline& m) { m.records = {trailing(2, 1, styleNumber(3), 0)}; }, 2, 2, 0},
        {"a record past the element", [](Multiline& m) { m.records = {trailing(2, 1, styleNumber(3), 40)}; }, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Multiline m = twoProfiles();
        c.damage(m);
        Read r;
        read(m, r, true);
        // The settings element, the multiline and the line: the reader has gone on at the
        // multiline's true end whatever its counts said.
        ASSERT_EQ(r.list.count(), 3);
        EXPECT_EQ(r.list.getAt(2)->getType(), 3);
        CIsffMultiLine* ml = r.multiline();
        ASSERT_TRUE(ml);
        // Compared for equality rather than tested as a bit, so that no other repair may have been
        // noted along the way.
        EXPECT_EQ(r.repairs, unsigned(dgn7::kCountPastElement));
        EXPECT_EQ(ml->getProfileCount(), c.profiles);
        EXPECT_EQ(ml->getPointCount(), c.points);
        EXPECT_EQ(ml->getBreakCount(0), c.breaks);
    }
}

// Covers the values a factory record starts with and what the setters do beyond storing a value:
// the fill colour drives the filled flag, and replacing a point keeps its breaks.
TEST(V7MultiLine, SettersAndTheNewRecord) {
    CIsffRecordsList list;
    auto* record = list.Create(36, 7);
    auto* ml = dynamic_cast<CIsffMultiLine*>(record);
    ASSERT_TRUE(ml);
    EXPECT_EQ(ml->getLevel(), 1);
    EXPECT_TRUE(ml->isDeleted());
    EXPECT_EQ(ml->extraBytes, (std::array<OdUInt8, 3>{0, 0, 2}));
    EXPECT_EQ(ml->extraWords2[3], 0x8000);
    EXPECT_EQ(ml->extraLong, 0x7FFFFFFF);
    // -1 stands for no fill. Setting a colour also sets the filled bit, and setting -1 clears it
    // again.
    EXPECT_EQ(ml->getFillColor(), -1);
    ml->setFillColor(5);
    EXPECT_EQ(ml->getFillColor(), 5);
    EXPECT_TRUE(ml->isFilled());
    ml->setFillColor(-1);
    EXPECT_EQ(ml->getFillColor(), -1);
    EXPECT_FALSE(ml->isFilled());
    ml->setPointCount(2);
    DG_ASSOC_POINT at;
    at.point = OdGePoint3d(1, 2, 3);
    // The breaks are made before the point is set, so that a setPoint which replaced the whole
    // entry would lose them and fail the count below. Kind 6 is cut to its low two bits, 6 & 3 =
    // 2.
    ml->setBreakCount(1, 2);
    ml->setPoint(1, at, 6);
    int kind = 0;
    EXPECT_EQ(ml->getPoint(1, kind).position.point, OdGePoint3d(1, 2, 3));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(ml->getBreakCount(1), 2);  // the breaks stay
    ml->setPatternCount(2);
    EXPECT_EQ(static_cast<CPatternAttrib*>(ml->getPattern(1))->userId, dgn7::kPatternLinkage);
    EXPECT_EQ(static_cast<CPatternAttrib*>(ml->getPattern(1))->wordCount, 4);
    I_dgCustStyleAttrib* style = ml->getOrCreateLineStyle(17);
    EXPECT_EQ(static_cast<CCustStyleAttrib*>(style)->wordCount, 3);
    // A second request returns the same object, and making entry 17 leaves its neighbour 16 null
    // although both sit in the same array.
    EXPECT_EQ(ml->getLineStyle(17), style);
    EXPECT_FALSE(ml->getLineStyle(16));
    // This record has no profiles yet: the profile setter does not grow the table, so
    // setProfileCount has to come first.
    EXPECT_THROW(ml->setProfile(0, 1u, 1.0), OdError);
    EXPECT_TRUE(ml->changed);
}

// The records of a list written by the record writer and read back by the read loop.
void writtenAndRead(CIsffRecordsList& list, CIsffRecordsList& back) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    writeRecords(out, &list);
    writeEndOfDesign(out);
    Bytes bytes(std::size_t(mem->length()));
    mem->rewind();
    mem->getBytes(bytes.data(), OdUInt32(bytes.size()));
    CIsffInStream in(bytes.data(), bytes.size());
    readRecords(in, -1, back, -1);
    EXPECT_EQ(in.repairs, 0u);
}

// Compares the decoded fields, not the bodies, because an encoded body may order its trailing
// records differently. Doubles are compared exactly, which suits the tests' values. The size
// checks guard the index loops; when one fails, it ends only this helper and the calling test goes
// on.
void expectSame(CIsffMultiLine& a, CIsffMultiLine& b) {
    EXPECT_EQ(a.startCapAngle, b.startCapAngle);
    EXPECT_EQ(a.endCapAngle, b.endCapAngle);
    EXPECT_EQ(a.extraBytes, b.extraBytes);
    EXPECT_EQ(a.fillColor, b.fillColor);
    EXPECT_EQ(a.multilineFlags, b.multilineFlags);
    EXPECT_EQ(a.extraWords1, b.extraWords1);
    EXPECT_EQ(a.extraWords2, b.extraWords2);
    EXPECT_EQ(a.extraLong, b.extraLong);
    EXPECT_EQ(a.associationId, b.associationId);
    EXPECT_EQ(a.startCapSymbology, b.startCapSymbology);
    EXPECT_EQ(a.endCapSymbology, b.endCapSymbology);
    EXPECT_EQ(a.middleCapSymbology, b.middleCapSymbology);
    ASSERT_EQ(a.profiles.size(), b.profiles.size());
    for (std::size_t i = 0; i < a.profiles.size(); ++i) {
        EXPECT_EQ(a.profiles[i].distance, b.profiles[i].distance);
        EXPECT_EQ(a.profiles[i].symbology, b.profiles[i].symbology);
    }
    ASSERT_EQ(a.points.size(), b.points.size());
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        SCOPED_TRACE(i);
        const DG_MLINE_POINT &p = a.points[i], &q = b.points[i];
        EXPECT_EQ(p.pointFlags, q.pointFlags);
        EXPECT_EQ(p.position.kind, q.position.kind);
        // The coordinates mean something only for a plain point; an associated one is compared by
        // its target and numerator.
        if (p.position.kind == 0) {
            EXPECT_EQ(p.position.point, q.position.point);
        }
        EXPECT_EQ(p.position.targetId, q.position.targetId);
        EXPECT_EQ(p.position.numerator, q.position.numerator);
        ASSERT_EQ(p.breaks.size(), q.breaks.size());
        for (std::size_t k = 0; k < p.breaks.size(); ++k) {
            EXPECT_EQ(p.breaks[k].lineMask, q.breaks[k].lineMask);
            EXPECT_EQ(p.breaks[k].breakFlags, q.breaks[k].breakFlags);
            EXPECT_EQ(p.breaks[k].offset, q.breaks[k].offset);
            EXPECT_EQ(p.breaks[k].length, q.breaks[k].length);
        }
    }
    ASSERT_EQ(a.getPatternCount(), b.getPatternCount());
    for (OdUInt8 i = 0; i < a.getPatternCount(); ++i) {
        EXPECT_EQ(a.getPattern(i)->getPatternFlags(), b.getPattern(i)->getPatternFlags());
        EXPECT_EQ(a.getPattern(i)->getSpace1(), b.getPattern(i)->getSpace1());
        EXPECT_EQ(a.getPattern(i)->getCellName(), b.getPattern(i)->getCellName());
        EXPECT_EQ(static_cast<CPatternAttrib*>(a.getPattern(i))->userId,
                  static_cast<CPatternAttrib*>(b.getPattern(i))->userId);
    }
    for (int k = 0; k < dgn7::kMlineStyleEntries; ++k) {
        SCOPED_TRACE(k);
        I_dgCustStyleAttrib *s = a.getLineStyle(k), *t = b.getLineStyle(k);
        // Either both records have the entry or neither does, so after this check testing `s`
        // alone is enough to use `t` as well.
        ASSERT_EQ(s != nullptr, t != nullptr);
        if (!s) continue;
        EXPECT_EQ(s->getStyleNumber(), t->getStyleNumber());
        EXPECT_EQ(s->getModifiers(), t->getModifiers());
        EXPECT_EQ(s->getStyleScale(), t->getStyleScale());
        EXPECT_EQ(s->getEndWidth(), t->getEndWidth());
    }
    // Only the number of linkages is compared; a test that cares about their kind checks it
    // itself.
    EXPECT_EQ(a.attributes.size(), b.attributes.size());
}

// A read record goes out as it was read; changed, it is encoded again and reads back with every
// field, its patterns, styles, modifiers, breaks, point flags and linkages.
TEST(V7MultiLine, ChangedRecordsReadBack) {
    Multiline m = twoProfiles();
    m.fill = 9;
    m.flags = 2;
    m.associationId = 31;
    Bytes associated;
    putNativeLong(associated, 42);
    putWord(associated, 1);
    putWord(associated, 3);
    putWord(associated, 4);
    putBytes(associated, {0, 1});
    // Flag words 0x0100 and 0x0201 have bits above the two kind bits. They must come back whole,
    // so an encoder that wrote only the kind, 0 and 1, would fail.
    m.points = {{plainPoint(-7, 8, 9), 0x0100, {{{1, 0x8000, 250, -40}}, {{2, 0, 10, 20}}}},
                {associated, 0x0201, {}},
                {plainPoint(100, 0), 0, {{{3, 0x4000, 5, 6}}}}};
    Bytes pattern;
    putWord(pattern, 0x0021);
    putWord(pattern, 0);
    putDouble(pattern, 40.0);
    putWord(pattern, rad50Word("DOT"));
    putWord(pattern, rad50Word("   "));
    Bytes modifiers;
    putRangeLong(modifiers, (1 << 16) | (1 << 20));
    putDouble(modifiers, 2.0);
    putDouble(modifiers, 0.75);
    m.records = {trailing(1, 0x0102, pattern), trailing(2, 0b10, styleNumber(5)), trailing(3, 0b10, modifiers),
                 trailing(4, 0b100, styleNumber(6))};
    m.linkages = databaseLinkage(7, 0x1234);
    Read r;
    read(m, r);
    CIsffMultiLine* ml = r.multiline();
    ASSERT_TRUE(ml);
    {
        CIsffRecordsList back;
        writtenAndRead(r.list, back);
        ASSERT_EQ(back.count(), 2);
        auto* again = dynamic_cast<CIsffMultiLine*>(back.getAt(1));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->body, ml->body);  // unchanged: the bytes as read
    }
    // The builder already stored 0.5, so no field differs from what was read. A setter marks the
    // record all the same, and the changed body below can come only from encoding it again.
    ml->setStartCapAngle(0.5);  // the same value, but through a setter
    const OdArray<OdUInt8> asRead = ml->body;
    CIsffRecordsList back;
    writtenAndRead(r.list, back);
    ASSERT_EQ(back.count(), 2);
    auto* again = dynamic_cast<CIsffMultiLine*>(back.getAt(1));
    ASSERT_TRUE(again);
    EXPECT_NE(again->body, asRead);  // encoded again: the trailing records in the writer's order
    expectSame(*ml, *again);
    ASSERT_EQ(again->attributes.size(), 1u);
    EXPECT_TRUE(again->attributes[0]->isDatabaseLinkage());

    // A record made by the factory and filled through its setters.
    CIsffRecordsList made;
    // This record was never read, so it has no dimension of its own and goes out in that of the
    // output stream. It is undeleted first because the factory makes records with the deleted bit
    // set.
    auto* fresh = static_cast<CIsffMultiLine*>(made.Create(36, 1));
    fresh->setUndeleted(true);
    fresh->setProfileCount(3);
    // Distances -100, 0 and 100, with a different symbology for each profile so that a swap would
    // be noticed.
    for (int i = 0; i < 3; ++i) fresh->setProfile(i, OdUInt32(0x810000 | i), 100.0 * (i - 1));
    fresh->setPointCount(2);
    DG_ASSOC_POINT at;
    at.point = OdGePoint3d(10, -20, 0);
    fresh->setPoint(0, at, 0);
    at.point = OdGePoint3d(1000, 20, 0);
    fresh->setPoint(1, at, 0);
    fresh->setBreakCount(0, 1);
    // Written through the returned reference, which is why getBreak itself marks the record as
    // changed. Mask 0b101 covers profiles 0 and 2.
    fresh->getBreak(0, 0) = {0b101, 0x8000, 12, 34};
    fresh->setFillColor(4);
    fresh->getOrCreateLineStyle(2)->setStyleNumber(77);
    fresh->getOrCreateLineStyle(dgn7::kMlineEndCapStyle)->setStyleNumber(78);
    fresh->setPatternCount(1);
    fresh->getPattern(0)->setPatternFlags(0x0001);
    fresh->getPattern(0)->setSpace1(25.0);
    CIsffRecordsList freshBack;
    writtenAndRead(made, freshBack);
    ASSERT_EQ(freshBack.count(), 1);
    auto* read = dynamic_cast<CIsffMultiLine*>(freshBack.getAt(0));
    ASSERT_TRUE(read);
    expectSame(*fresh, *read);
}

// Writing never changes the record: a changed multiline made in a cell is copied into a shared
// cell definition with its points as they are, and the source keeps its body and its mark.
TEST(V7MultiLine, WritingACopyLeavesTheSourceAsItIs) {
    CIsffRecordsList list;
    I_dgRecHeader* cell = list.Create(2, 1);
    cell->setUndeleted(true);
    auto* source = dynamic_cast<CIsffMultiLine*>(cell->getComponents()->Create(36, 1));
    ASSERT_TRUE(source);
    source->setUndeleted(true);
    source->setProfileCount(1);
    source->setPointCount(2);
    DG_ASSOC_POINT at;
    at.point = OdGePoint3d(10, -20, 5);
    source->setPoint(0, at, 0);
    at.point = OdGePoint3d(700, 30, 0);
    source->setPoint(1, at, 0);
    // Taken before the copy is made. Encoding into the source's own body, or clearing its mark
    // after writing, would fail the two checks that follow the copy.
    const OdArray<OdUInt8> before = source->body;
    ASSERT_TRUE(list.createSharedCellDefinition(cell));
    EXPECT_TRUE(source->changed);
    EXPECT_EQ(source->body, before);
    // The original cell stays in the list and the definition is added behind it, with its own copy
    // of the multiline as the only component.
    ASSERT_EQ(list.count(), 2);
    ASSERT_EQ(list.getAt(1)->getComponents()->count(), 1);
    auto* copy = dynamic_cast<CIsffMultiLine*>(list.getAt(1)->getComponents()->getAt(0));
    ASSERT_TRUE(copy);
    expectSame(*source, *copy);
}

// A record of a 3D design goes out in its 3D form whatever the output stream's flag: its pattern's
// rotation a quaternion, not the 2D matrix.
TEST(V7MultiLine, AChangedRecordKeepsItsDimension) {
    CIsffRecordsList list;
    auto* ml = dynamic_cast<CIsffMultiLine*>(list.Create(36, 1));
    ASSERT_TRUE(ml);
    ml->setUndeleted(true);
    ml->setProfileCount(1);
    ml->setPointCount(2);
    ml->setPatternCount(1);
    // The rotation is what makes this test work: its form is the part of the body that depends on
    // the dimension, so a pattern with only a spacing would not show the difference.
    ml->getPattern(0)->setPatternFlags(0x0001 | 0x0800);  // a spacing and a rotation
    ml->threeD = true;                                    // as read from a 3D design
    // Writes the same record to a fresh stream with the given flag. Were the flag to decide the
    // form, the two results would differ. The second call also relies on the first having left the
    // record marked as changed.
    const auto written = [&](bool is3d) {
        OdMemoryStreamPtr mem = OdMemoryStream::createNew();
        CIsffOutStream out{OdStreamBufPtr(mem)};
        out.is3d = is3d;
        writeRecord(out, ml);
        out.finishElement();
        Bytes bytes(std::size_t(mem->length()));
        mem->rewind();
        mem->getBytes(bytes.data(), OdUInt32(bytes.size()));
        return bytes;
    };
    EXPECT_EQ(written(false), written(true));
    EXPECT_TRUE(ml->changed);
}

}  // namespace
