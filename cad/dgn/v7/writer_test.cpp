// The V7 writer: the encodings against the reader and the fixture generator's own D-floats, the
// element framing, the length counter, records read and written again byte for byte, the split of
// large cells into shared cells, the end of design, the refusals and the library's file write.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "v7/dimension_record.h"
#include "v7/library.h"
#include "v7/read_loop.h"
#include "v7/shared_cell_records.h"
#include "v7/tag_records.h"
#include "v7/testing/v7_builder.h"
#include "v7/writer.h"

using namespace dgn7::testing;
namespace fs = std::filesystem;

namespace {

Bytes design(const std::vector<Bytes>& elements, bool withEnd = true) {
    Bytes file = settingsElement({});
    for (const Bytes& e : elements) putBytes(file, e);
    if (withEnd) putBytes(file, endOfDesign());
    return file;
}

Bytes lineElement(int level = 1, bool complex = false, const Bytes& linkages = {}) {
    Display d;
    d.type = 3;
    d.level = level;
    d.complex = complex;
    d.colour = 5;
    d.low[0] = -10, d.high[0] = 10;
    d.body = line2d(-10, 0, 10, 10);
    d.linkages = linkages;
    return displayElement(d);
}

// An element of a type without a reader (kept whole as an unknown record) of `bytes` bytes.
Bytes unknownElement(std::size_t bytes, bool complex = true) {
    return element(headerWord(8, 1, complex), Bytes(bytes - 4, 0x5A));
}

void readAll(const Bytes& file, CIsffRecordsList& list) {
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, list, -1);
    ASSERT_EQ(in.repairs, 0u);
}

Bytes memoryBytes(OdMemoryStream& mem) {
    Bytes out(std::size_t(mem.length()));
    mem.rewind();
    if (!out.empty()) mem.getBytes(out.data(), OdUInt32(out.size()));
    return out;
}

// The records of a list written to memory with the list writer, then the end of design.
Bytes written(CIsffRecordsList& list, bool withEnd = true) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    writeRecords(out, &list);
    if (withEnd)
        writeEndOfDesign(out);
    else
        out.finishElement();
    return memoryBytes(*mem);
}

Bytes without512Padding(Bytes b) {
    while (b.size() >= 2 && b[b.size() - 1] == 0 && b[b.size() - 2] == 0) b.resize(b.size() - 2);
    return b;
}

template <class Write>
Bytes bytesOf(Write write, bool is3d = false) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    out.is3d = is3d;
    write(out);
    return memoryBytes(*mem);
}

std::string hex(const Bytes& b) {
    std::string s;
    char two[3];
    for (std::uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        s += two;
    }
    return s;
}

TEST(V7Writer, DoublesAgainstTheReaderAndTheGenerator) {
    const double values[] = {1.0, -1.0, 0.5, 2.0, 3.141592653589793, -1234.5678, 1e-6, 1e20, -2.5e30, 123456789.25};
    // The generator's D-floats, made by its own code (it rounds where the writer truncates; these
    // values have fewer than 56 bits, so both are exact).
    std::string command = "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" QVX_SOURCE_DIR
                          "/cad/dgn/testdata/gen'); import make_v7; print(' '.join(make_v7.vax(v).hex() for v in [";
    for (double v : values) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g,", v);
        command += text;
    }
    command += "]))\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ASSERT_EQ(::pclose(pipe), 0);
    std::istringstream generated(std::string(buffer, got));
    for (double v : values) {
        Bytes b = bytesOf([&](CIsffOutStream& out) { out.writeDouble(v); });
        std::string expected;
        generated >> expected;
        EXPECT_EQ(hex(b), expected) << v;
        CIsffInStream in(b.data(), b.size());
        double back = 0;
        in.readDouble(back);
        EXPECT_EQ(back, v);
    }
    // 1.0 is the words 0x4080, 0, 0, 0; magnitudes up to 1e-7 are zero bytes.
    EXPECT_EQ(hex(bytesOf([](CIsffOutStream& out) { out.writeDouble(1.0); })), "8040000000000000");
    for (double tiny : {1e-7, -1e-7, 5e-8, 0.0})
        EXPECT_EQ(bytesOf([&](CIsffOutStream& out) { out.writeDouble(tiny); }), Bytes(8, 0)) << tiny;
}

TEST(V7Writer, PrimitivesReadBack) {
    // Longs high word first; range longs with the top bit flipped; scaled longs truncated toward
    // zero and clamped to 32 bits.
    EXPECT_EQ(hex(bytesOf([](CIsffOutStream& out) { out.writeLong(0x12345678); })), "34127856");
    EXPECT_EQ(hex(bytesOf([](CIsffOutStream& out) { out.writeRangeLong(0); })), "00800000");
    EXPECT_EQ(hex(bytesOf([](CIsffOutStream& out) { out.writeRangeLong(-1); })), "ff7fffff");
    EXPECT_EQ(hex(bytesOf([](CIsffOutStream& out) { out.writeNativeLong(0x12345678); })), "78563412");
    struct Scaled {
        double value, factor;
        OdInt32 expected;
    } scaled[] = {{2.9, 1, 2}, {-2.9, 1, -2}, {1.5, 10, 15}, {1e12, 1, 2147483647}, {-1e12, 1, -2147483647 - 1},
                  {NAN, 1, 0}};
    for (const Scaled& s : scaled) {
        Bytes b = bytesOf([&](CIsffOutStream& out) { out.writeScaledLong(s.value, s.factor); });
        CIsffInStream in(b.data(), b.size());
        OdInt32 v = 0;
        in.readLong(v);
        EXPECT_EQ(v, s.expected) << s.value;
    }
    // Points, ranges, matrices, rotations and fixed strings through the reader.
    for (bool is3d : {false, true}) {
        double m[3][3];
        const double q[4] = {0.8, 0.2, -0.4, std::sqrt(1 - 0.64 - 0.04 - 0.16)};
        rotationFromQuaternion(q[0], q[1], q[2], q[3], m);
        if (!is3d) rotationFromAngle(0.7, m);
        OdString name;
        Bytes b = bytesOf(
            [&](CIsffOutStream& out) {
                out.writePoint(OdGePoint3d(12.7, -3.2, 9.9));
                out.writeRange(OdGePoint3d(-5, -6, -7), OdGePoint3d(5, 6, 7));
                out.writeMatrix(m);
                out.writeRotation(m);
                out.writeFixedString(OdString(OD_T("ABCDEFGH")), 6);
                out.writeFixedString(OdString(OD_T("AB")), 4);
            },
            is3d);
        CIsffInStream in(b.data(), b.size());
        in.is3d = is3d;
        OdGePoint3d p;
        in.readPoint(p);
        EXPECT_EQ(p, OdGePoint3d(12, -3, is3d ? 9 : 0));
        double range[6];
        for (double& v : range) v = in.readRangeValue();
        EXPECT_EQ(range[0], -5);
        EXPECT_EQ(range[5], 7);
        double back[3][3], rotated[3][3];
        in.readMatrix(back);
        in.readRotation(rotated);
        for (int r = 0; r < (is3d ? 3 : 2); ++r)
            for (int c = 0; c < (is3d ? 3 : 2); ++c) {
                EXPECT_EQ(back[r][c], m[r][c]) << r << c;
                EXPECT_NEAR(rotated[r][c], m[r][c], 1e-6) << is3d << r << c;
            }
        in.readFixedString({name, 6});
        EXPECT_EQ(name, OdString(OD_T("ABCDEF")));
        in.readFixedString({name, 4});
        EXPECT_EQ(name, OdString(OD_T("AB")));
        EXPECT_EQ(in.position(), b.size());
    }
}

TEST(V7Writer, QuaternionsInvertTheReadersRotation) {
    const double quaternions[][4] = {{1, 0, 0, 0},         {0, 1, 0, 0},         {0, 0, 1, 0},
                                     {0, 0, 0, 1},         {0.5, 0.5, 0.5, 0.5}, {0.9, 0.1, 0.3, 0.2},
                                     {0.1, 0.9, 0.3, 0.2}, {0.1, 0.2, 0.9, 0.3}, {0.1, 0.2, 0.3, 0.9}};
    for (const auto& raw : quaternions) {
        double n = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2] + raw[3] * raw[3]);
        double m[3][3], again[3][3], q[4];
        rotationFromQuaternion(raw[0] / n, raw[1] / n, raw[2] / n, raw[3] / n, m);
        matrixToQuaternion(m, q);
        rotationFromQuaternion(q[0], q[1], q[2], q[3], again);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(again[r][c], m[r][c], 1e-12) << raw[0] << ' ' << r << c;
        EXPECT_GE(q[3], 0);
    }
}

// A dimension's point, a shared cell instance's origin and a tag's origin (as a multiline's point)
// encode an association point one way: values to the nearest integer, halves away from zero, as
// stored files hold them.
TEST(V7Writer, AssociationPointsEncodeOneWay) {
    auto le32 = [](const OdUInt8* b) { return OdInt32(b[0] | (b[1] << 8) | (b[2] << 16) | (OdUInt32(b[3]) << 24)); };
    DG_ASSOC_POINT plain;
    plain.point = OdGePoint3d(2.5, -2.5, 7.49);
    DG_ASSOC_POINT along;  // half way along segment 1 of element 301
    along.kind = 4, along.targetId = 301, along.lineFraction = 0.5, along.multilineWord = 1;
    DG_ASSOC_POINT projected;
    projected.kind = 6, projected.targetId = 302, projected.projectionFraction = 0.5, projected.projectionVertex = 2;
    const struct {
        const char* name;
        DG_ASSOC_POINT point;
        OdInt32 first, second;  // the values at bytes 0 and 4
    } cases[] = {
        {"plain", plain, 3, -3},
        {"along a line", along, 301, 1073741824},
        {"projected", projected, 302, 1073741824},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool associated = c.point.kind != 0;
        CIsffRecordsList list;
        auto* dimension = dynamic_cast<CIsffDimension*>(list.Create(33, 1));
        auto* instance = dynamic_cast<CIsffSharedCellInst*>(list.Create(35, 1));
        auto* tag = dynamic_cast<CIsffTag*>(list.Create(37, 1));
        ASSERT_TRUE(dimension && instance && tag);
        dimension->setPointCount(1);
        dimension->setPoint(0, c.point, associated ? 1 : 0);
        instance->setOrigin(c.point, associated ? 1 : 0);
        tag->setOrigin(c.point, OdGePoint3d());
        const std::array<OdUInt8, 12> shared = CIsffOutStream::writeAssociationPoint(c.point, associated, 1.0);
        ASSERT_GE(dimension->body.size(), 112u);
        const std::array<OdUInt8, 12> dimensionBytes = [&] {
            std::array<OdUInt8, 12> b{};
            std::memcpy(b.data(), dimension->body.getPtr() + 100, 12);
            return b;
        }();
        EXPECT_EQ(le32(shared.data()), c.first);
        EXPECT_EQ(le32(shared.data() + 4), c.second);
        EXPECT_EQ(dimensionBytes, shared);
        EXPECT_EQ(instance->originBytes, shared);
        EXPECT_EQ(tag->originBytes, shared);
    }
}

TEST(V7Writer, AssociationPointsDecodeBack) {
    std::vector<DG_ASSOC_POINT> points(9);
    points[0].point = OdGePoint3d(1.5, -2.5, 3.4);  // rounded half away from zero
    for (OdUInt32 k = 1; k < 9; ++k) {
        points[k].kind = k;
        points[k].targetId = 1000 + k;
    }
    points[1].vertex = 3, points[1].numerator = 5, points[1].divisor = 7;
    points[2].secondTargetId = 77, points[2].firstSegment = 4, points[2].secondSegment = 6;
    points[2].choice8 = 5;  // byte 8 of a kind-2 record, which the reader keeps in choice8
    points[3].arcAngle = 3.141592653589793 / 2;
    points[4].lineFraction = 0.25, points[4].multilineWord = 0x85;
    points[5].splineParam = 0.5;
    points[6].projectionFraction = 0.75, points[6].projectionVertex = 9;
    points[8].secondTargetId8 = 88, points[8].choice8 = 1, points[8].segment8a = 2, points[8].segment8b = 3;
    for (const DG_ASSOC_POINT& p : points) {
        auto record = CIsffOutStream::writeAssociationPoint(p, true, 1.0);
        DG_ASSOC_POINT back;
        decodeAssociationPoint(record.data(), true, 1.0, back);
        EXPECT_EQ(back.kind, p.kind);
        if (p.kind == 0) {
            EXPECT_EQ(back.point, OdGePoint3d(2, -3, 3));
            continue;
        }
        EXPECT_EQ(back.targetId, p.targetId);
        EXPECT_EQ(back.vertex, p.vertex);
        EXPECT_EQ(back.numerator, p.numerator);
        EXPECT_EQ(back.divisor, p.divisor);
        if (p.kind == 2) {
            EXPECT_EQ(back.secondTargetId, 77u);
            EXPECT_EQ(record[8], 5);
            EXPECT_EQ(back.choice8, 5);
        }
        EXPECT_EQ(back.firstSegment, p.firstSegment);
        EXPECT_NEAR(back.arcAngle, p.arcAngle, 1e-7);
        EXPECT_NEAR(back.lineFraction, p.lineFraction, 1e-9);
        if (p.kind == 4) {
            EXPECT_EQ(back.multilineWord & 0xFF, 0x85);
        }
        EXPECT_NEAR(back.splineParam, p.splineParam, 1e-9);
        EXPECT_NEAR(back.projectionFraction, p.projectionFraction, 1e-9);
        EXPECT_EQ(back.projectionVertex, p.projectionVertex);
        if (p.kind == 8) {
            EXPECT_EQ(back.secondTargetId8, 88u);
            EXPECT_EQ(back.choice8, 1);
        }
        EXPECT_EQ(back.segment8b, p.kind == 8 ? 3 : p.kind == 2 ? 6 : 0);
    }
    // Without association decoding the record is the plain point.
    DG_ASSOC_POINT plain;
    plain.kind = 3, plain.point = OdGePoint3d(-7, 8, 9);
    auto record = CIsffOutStream::writeAssociationPoint(plain, false, 10.0);
    DG_ASSOC_POINT back;
    decodeAssociationPoint(record.data(), false, 10.0, back);
    EXPECT_EQ(back.point, OdGePoint3d(-7, 8, 9));
}

TEST(V7Writer, MemoryBufferBoundsTheWrite) {
    std::uint8_t buffer[6] = {1, 1, 1, 1, 1, 1};
    std::uint8_t guard[4] = {7, 7, 7, 7};
    CIsffOutStream out(buffer, sizeof buffer);
    out.writeLong(0).writeWord(0);
    try {
        out.writeWord(0xAAAA);
        FAIL() << "wrote past the buffer";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eEndOfFile);
    }
    EXPECT_EQ(out.tell(), 6u);
    EXPECT_EQ(guard[0], 7);
}

TEST(V7Writer, FramingFillsWordsToFollowAndAttributeIndex) {
    // A last display element without linkages and with an odd body: writeEndOfDesign pads it,
    // fills its words to follow and points its attribute index at its end.
    CIsffRawElement odd(dgn7::headerWord(17, 2));
    odd.body.push_back(0x41);
    odd.body.push_back(0x42);
    odd.body.push_back(0x43);
    Bytes b = bytesOf([&](CIsffOutStream& out) {
        out.beginElement(odd);
        out.writeDispHeader(odd);
        out.writeBytes(odd.body);
        writeEndOfDesign(out);
    });
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(b[2] | (b[3] << 8), (36 + 4 - 4) / 2);  // 36 header bytes + 3 body bytes + 1 pad, less 4
    EXPECT_EQ(b[30] | (b[31] << 8), (4 + 4) / 2);     // words 16 and 17, the body and its pad
    EXPECT_EQ(b[39], 0);
    EXPECT_EQ(b[40] | (b[41] << 8), 0xFFFF);
    CIsffRecordsList list;
    Bytes file = settingsElement({});
    file.insert(file.end(), b.begin(), b.end());
    readAll(file, list);
    ASSERT_EQ(list.count(), 2);
    auto* text = dynamic_cast<CIsffRawElement*>(list.at(1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->body, (OdArray<OdUInt8>{0x41, 0x42, 0x43, 0}));

    // finishDispElement points the index at the linkages the record writes after its body.
    CIsffRawElement linked(dgn7::headerWord(3, 1));
    linked.setFillColor(9);
    Bytes withLink = bytesOf([&](CIsffOutStream& out) {
        out.beginElement(linked);
        out.writeDispHeader(linked);
        out.writeLong(1).writeLong(2).writeLong(3).writeLong(4);
        out.finishDispElement(linked);
        out.finishElement();
    });
    file = settingsElement({});
    putBytes(file, withLink);
    putBytes(file, endOfDesign());
    CIsffRecordsList back;
    readAll(file, back);
    auto* line = dynamic_cast<CIsffRawElement*>(back.at(1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getFillColor(), 9);
    EXPECT_EQ(line->body.size() - line->attributeBytes.size(), 16u);
}

TEST(V7Writer, EndOfDesignPadsTo512) {
    struct Case {
        std::size_t before, size;
    } cases[] = {{1000, 1024}, {1022, 1024}, {510, 512}, {0, 512}};
    for (const Case& c : cases) {
        Bytes b = bytesOf([&](CIsffOutStream& out) {
            for (std::size_t i = 0; i < c.before / 2; ++i) out.writeWord(0x1111);
            writeEndOfDesign(out);
        });
        ASSERT_EQ(b.size(), c.size) << c.before;
        EXPECT_EQ(b[c.before] | (b[c.before + 1] << 8), 0xFFFF);
        EXPECT_EQ(Bytes(b.begin() + std::ptrdiff_t(c.before) + 2, b.end()), Bytes(c.size - c.before - 2, 0));
    }
}

// Every family the read loop holds, read and written again: the same bytes, the counts of complex
// headers included; the length counter gives each record's size exactly.
TEST(V7Writer, ReadRecordsWriteBackByteForByte) {
    Display shape;
    shape.type = 14;
    Display chain;
    chain.type = 12;
    chain.linkages = fillLinkage(3);
    Display cellHeader;
    cellHeader.type = 2;
    cellHeader.body = cellBody2d("DOOR01", 100, 200);
    Display inner = cellHeader;
    inner.complex = true;
    inner.body = cellBody2d("KNOB  ", 10, 20);
    Display text;
    text.type = 17;
    text.body = text2d("ODD", 5, 5);  // an odd body: its pad byte is kept
    Display points;
    points.type = 22;
    points.body = lineString2d({0, 0, 10, 10});
    Display node;
    node.type = 7;
    node.body = textNode2d(1, 0, 0);
    text.complex = true;
    Bytes nodeBytes = textNode(node, {displayElement(text)});
    text.complex = false;
    Bytes file = design({
        lineElement(1, false, databaseLinkage(7, 4242)),
        lineElement(2, false, fillLinkage(6)),
        complexElement(shape, {lineElement(3, true), lineElement(3, true)}),
        complexElement(chain, {lineElement(4, true)}),
        cell(cellHeader, {lineElement(5, true), cell(inner, {lineElement(6, true)}), unknownElement(40)}),
        displayElement(text),
        displayElement(points),
        nodeBytes,
        unknownElement(20, false),
        element(headerWord(66, 24), Bytes(40, 3)),
        element(headerWord(66, 40), Bytes(12, 4)),
        element(headerWord(9, 1), Bytes(20, 5)),  // no reader: kept whole
        element(headerWord(5, 2), Bytes(20, 6)),
    });
    CIsffRecordsList list;
    readAll(file, list);
    ASSERT_EQ(list.count(), 14);
    EXPECT_EQ(without512Padding(written(list)), file);
    Bytes once = written(list);
    EXPECT_EQ(once.size() % 512, 0u);

    // The counter's sizes are those of the elements as they lie in the file.
    std::size_t offset = 0;
    for (int i = 0; i < list.count(); ++i) {
        const OdUInt32 size = dgLibrary().getRecordWrittenSize(list.getAt(i));
        EXPECT_EQ(list.at(std::size_t(i))->fileOffset, offset) << i;
        offset += size;
    }
    EXPECT_EQ(offset, file.size() - 2);
    // The design's size is the file's: the end of design and its padding counted.
    EXPECT_EQ(dgLibrary().getWrittenSize(&list), once.size());
}

// A fill colour or association id set on an element read from a file is written as a linkage,
// whether the element had linkages or not; the other linkages stay.
TEST(V7Writer, DisplayHeaderSettersReachTheWrittenLinkages) {
    CIsffRecordsList list;
    readAll(design({lineElement(1), lineElement(2, false, databaseLinkage(7, 4242))}), list);
    ASSERT_EQ(list.count(), 3);
    for (int i = 1; i < 3; ++i) {
        auto* line = dynamic_cast<CDispHeader*>(list.getAt(i));
        ASSERT_NE(line, nullptr);
        line->setFillColor(5);
        line->setAssociationId(900 + i);
    }
    CIsffRecordsList back;
    readAll(written(list), back);
    ASSERT_EQ(back.count(), 3);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* line = dynamic_cast<CDispHeader*>(back.getAt(i));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->getFillColor(), 5);
        OdInt32 id = 0;
        EXPECT_TRUE(line->getAssociationId(id));
        EXPECT_EQ(id, 900 + i);
        EXPECT_EQ(line->getLevel(), i);
    }
    EXPECT_EQ(dynamic_cast<CDispHeader*>(back.getAt(2))->attributes.size(), 3u);  // the database linkage kept
}

// Some writers leave the header's own linkages out of a cell's words in description, and set the
// complex bit on top-level headers: a cell read so keeps both, until its components change.
TEST(V7Writer, CellSizesKeptWhileTheyHold) {
    Display header;
    header.type = 2;
    header.complex = true;
    header.body = cellBody2d("GDAL  ", 0, 0);
    header.linkages = fillLinkage(6);
    Bytes cellBytes = cell(header, {lineElement(1, true), lineElement(1, true)});
    const std::uint16_t words =
        std::uint16_t(cellBytes[36] | (cellBytes[37] << 8)) - std::uint16_t(fillLinkage(6).size() / 2);
    cellBytes[36] = std::uint8_t(words), cellBytes[37] = std::uint8_t(words >> 8);
    Bytes file = design({cellBytes, lineElement()});
    CIsffRecordsList list;
    readAll(file, list);
    ASSERT_EQ(list.count(), 3);
    ASSERT_EQ(list.getAt(1)->getComponents()->count(), 2);
    EXPECT_EQ(without512Padding(written(list)), file);

    // A third component: the words are worked out again and the cell reads back with all three.
    auto* third = static_cast<CIsffRawElement*>(static_cast<CIsffRawComplex*>(list.at(1))->components.Create(3, 1));
    third->body.resize(16);
    Bytes again = written(list);
    CIsffRecordsList back;
    readAll(again, back);
    ASSERT_EQ(back.count(), 3);
    EXPECT_EQ(back.getAt(1)->getComponents()->count(), 3);
    EXPECT_EQ(again[0] & 0x80, 0);  // the settings (2D)
    EXPECT_EQ(again[1536] & 0x80, 0x80);
}

TEST(V7Writer, ComponentsGetTheComplexBitAndCounts) {
    // Components made in memory: the header keeps no bit, each component gets it, and the counts
    // in the header are those of what was written.
    CIsffRecordsList list;
    auto* shape = static_cast<CIsffRawComplex*>(list.Create(14, 3));
    shape->setUndeleted(true);
    shape->body = OdArray<OdUInt8>{0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        auto* part = static_cast<CIsffRawElement*>(shape->components.Create(3, 3));
        part->body.resize(16);
        for (auto& byte : part->body) byte = 0;
    }
    Bytes b = written(list);
    const std::size_t end = 40 + 3 * 52;
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(b[end] | (b[end + 1] << 8), 0xFFFF);
    EXPECT_EQ(b[0] & 0x80, 0);
    EXPECT_EQ(b[36] | (b[37] << 8), (end - 38) / 2);
    EXPECT_EQ(b[38] | (b[39] << 8), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[40 + 52 * i] & 0x80, 0x80) << i;
    CIsffRecordsList back;
    CIsffInStream in(b.data(), b.size());
    readRecords(in, -1, back, -1);
    ASSERT_EQ(back.count(), 1);
    EXPECT_EQ(back.getAt(0)->getComponents()->count(), 3);
    EXPECT_EQ(in.repairs, 0u);
}

TEST(V7Writer, RefusalsAndRecordsWithoutWriter) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    auto code = [&](I_dgRecHeader* record) {
        try {
            writeRecord(out, record);
        } catch (const OdError& e) {
            return int(e.code());
        }
        return 0;
    };
    EXPECT_EQ(code(nullptr), int(eInvalidInput));
    CIsffDgnStoreComponent store;
    EXPECT_EQ(code(&store), int(eNotImplementedYet));
    CIsffRawElement noWriter(dgn7::headerWord(13, 1));
    EXPECT_EQ(code(&noWriter), int(eInvalidInput));
    // Types and levels with nothing to write add nothing.
    CIsffRawElement level3(dgn7::headerWord(5, 3));
    CIsffRawRecord view66(dgn7::headerWord(66, 30));
    EXPECT_EQ(code(&level3), 0);
    EXPECT_EQ(code(&view66), 0);
    EXPECT_EQ(mem->length(), 0u);
    // A complex header too short for its counts is refused, not written with counts in its body.
    CIsffRawComplex shortCell(dgn7::headerWord(2, 1));
    EXPECT_EQ(code(&shortCell), int(eInvalidInput));
}

// A cell of 98,304 bytes or more is written as shared cells: the cell with one instance per
// definition, the definitions after the records, every component in them unchanged.
TEST(V7Writer, LargeCellsAreSplitIntoSharedCells) {
    Display header;
    header.type = 2;
    header.body = cellBody2d("BIG   ", 0, 0);
    const std::size_t headerBytes = displayElement(header).size();
    struct Case {
        std::vector<std::size_t> parts;  // component sizes in bytes
        std::vector<int> groups;         // components per definition; none: not split
    } cases[] = {
        // 98,304 bytes with the header: one definition; one word less: written whole.
        {[&] {
             std::vector<std::size_t> p(96, 1000);
             p.push_back(98304 - headerBytes - 96000);
             return p;
         }(),
         {97}},
        {[&] {
             std::vector<std::size_t> p(96, 1000);
             p.push_back(98302 - headerBytes - 96000);
             return p;
         }(),
         {}},
        // Groups of at most 98,304 bytes in list order, a larger component alone.
        {{40000, 40000, 40000}, {2, 1}},
        {{1000, 100000, 1000}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> parts;
        std::size_t total = headerBytes;
        for (std::size_t size : c.parts) {
            parts.push_back(unknownElement(size));
            total += size;
        }
        Bytes file = design({cell(header, parts)});
        CIsffRecordsList list;
        readAll(file, list);
        ASSERT_EQ(list.count(), 2);
        const OdUInt32 counted = dgLibrary().getRecordWrittenSize(list.getAt(1));
        const OdUInt32 designCounted = dgLibrary().getWrittenSize(&list);
        if (c.groups.empty()) {
            EXPECT_EQ(counted, total);
        }

        auto dir = fs::temp_directory_path() / ("dgn_v7_split_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        cadkit::FileAccessScope scope({dir.string()});
        const fs::path out = dir / "split.dgn";
        dgLibrary().writeFile(OdString::fromUtf8(out.string()), &list);
        // The sizes counted are those the file gets: the cell split, its definitions after it.
        EXPECT_EQ(designCounted, fs::file_size(out));
        Dgn7FileHandle back;
        back.openFile(OdString::fromUtf8(out.string()));
        fs::remove_all(dir);
        I_dgRecordsList& records = *back.records;
        OdUInt32 split = 0;
        for (int i = 1; i < records.count(); ++i) split += recordWrittenSize(records.getAt(i), false);
        EXPECT_EQ(counted, split);
        EXPECT_EQ(dgn7::cellName(*records.getAt(1)), OdString(OD_T("BIG")));
        if (c.groups.empty()) {
            ASSERT_EQ(records.count(), 2);
            EXPECT_EQ(records.getAt(1)->getComponents()->count(), int(c.parts.size()));
            continue;
        }
        const int definitions = int(c.groups.size());
        ASSERT_EQ(records.count(), 2 + definitions) << total;
        I_dgRecordsList* instances = records.getAt(1)->getComponents();
        ASSERT_EQ(instances->count(), definitions);
        std::size_t next = 0;
        for (int d = 0; d < definitions; ++d) {
            I_dgRecHeader* definition = records.getAt(2 + d);
            EXPECT_EQ(definition->getType(), 34);
            EXPECT_EQ(definition->getLevel(), 0);
            const OdString name = dgn7::cellName(*definition);
            EXPECT_EQ(name, OdString::fromUtf8("BIG" + std::to_string(d)));
            auto* instance = dynamic_cast<CIsffRawElement*>(instances->getAt(d));
            ASSERT_NE(instance, nullptr);
            EXPECT_EQ(instance->getType(), 35);
            EXPECT_EQ(instance->getLevel(), 1);
            ASSERT_GE(instance->body.size(), 134u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(instance->body.data()) + 128, 4), name.toUtf8());
            I_dgRecordsList* held = definition->getComponents();
            ASSERT_EQ(held->count(), c.groups[std::size_t(d)]);
            for (int i = 0; i < held->count(); ++i, ++next) {
                auto* part = dynamic_cast<CIsffUnknown*>(held->getAt(i));
                ASSERT_NE(part, nullptr);
                EXPECT_EQ(part->rawData.size() + 4, c.parts[next]);
                EXPECT_TRUE(part->isComplexComponent());
            }
        }
        EXPECT_EQ(next, c.parts.size());
    }
}

TEST(V7Writer, NamesForSplitCells) {
    CellNameTable names;
    names.add(OdString(OD_T("door0")));
    EXPECT_TRUE(names.contains(OdString(OD_T("DOOR0"))));
    EXPECT_EQ(makeUniqueName(OdString(OD_T("DOOR WAY")), names), OdString(OD_T("DOOR1")));
    EXPECT_EQ(makeUniqueName(OdString(OD_T("WINDOW")), names), OdString(OD_T("WINDO0")));
    for (int i = 0; i < 10; ++i) names.add(OdString::fromUtf8("A" + std::to_string(i)));
    EXPECT_EQ(makeUniqueName(OdString(OD_T("A")), names), OdString(OD_T("A10")));
}

TEST(V7Writer, WriteFileReplacesInOneStep) {
    auto dir = fs::temp_directory_path() / ("dgn_v7_write_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    cadkit::FileAccessScope scope({dir.string()});
    CIsffRecordsList list;
    readAll(design({lineElement()}), list);
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    };
    // A destination that cannot be written: an error and no file.
    const fs::path missing = dir / "no such folder" / "out.dgn";
    EXPECT_THROW(dgLibrary().writeFile(OdString::fromUtf8(missing.string()), &list), OdError);
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    const fs::path outside = fs::temp_directory_path() / ("dgn_v7_outside_" + std::to_string(::getpid()) + ".dgn");
    EXPECT_THROW(dgLibrary().writeFile(OdString::fromUtf8(outside.string()), &list), OdError);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_THROW(dgLibrary().writeFile(OdString::fromUtf8(dir.string()), &list), OdError);
    EXPECT_TRUE(entries().empty());

    // A write that fails halfway (a DgnStore component has no writer) leaves the old file.
    const fs::path out = dir / "out.dgn";
    { std::ofstream(out) << "old"; }
    CIsffRecordsList failing;
    readAll(design({lineElement()}), failing);
    failing.append(std::make_unique<CIsffDgnStoreComponent>());
    try {
        dgLibrary().writeFile(OdString::fromUtf8(out.string()), &failing);
        ADD_FAILURE() << "written";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eNotImplementedYet);
    }
    EXPECT_EQ(fs::file_size(out), 3u);
    EXPECT_EQ(entries(), std::vector<std::string>{"out.dgn"});
    EXPECT_THROW(dgLibrary().writeFile(OdString::fromUtf8(out.string()), nullptr), OdError);

    dgLibrary().writeFile(OdString::fromUtf8(out.string()), &list);
    EXPECT_EQ(fs::file_size(out), 2048u);  // 1536 settings bytes, a 52-byte line, the end word, padding
    EXPECT_EQ(entries(), std::vector<std::string>{"out.dgn"});
    Dgn7FileHandle back;
    back.openFile(OdString::fromUtf8(out.string()));
    EXPECT_EQ(back.records->count(), 2);
    fs::remove_all(dir);
}

}  // namespace
