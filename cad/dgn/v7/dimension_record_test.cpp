// V7 dimension records read from the designs v7_dims_gen.py writes byte by byte: every field of
// a table of elements against the values worked out from the generator's words, the damaged
// elements kept with what they hold (never reading the next element), the interface's packings
// and index checks, a changed record's body read back through the decoder, and designs written by
// the record writer read back (unchanged: the same bytes).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "v7/dimension_record.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"
#include "v7/testing/v7_builder.h"
#include "v7/writer.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRot = 2147483647.0;
constexpr double kPi = 3.141592653589793;

class V7DimensionRecord : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("dgn_v7_dims_" + std::to_string(::getpid()));
        const std::string cmd =
            "/usr/bin/python3 '" + std::string(DGN_GEN_DIR) + "/v7_dims_gen.py" + "' '" + dir_.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // The design's records (its bytes kept alive with the list).
    CIsffRecordsList& read(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
        CIsffInStream stream(bytes_.data(), bytes_.size());
        readDesign(stream, OdString::fromUtf8(name), list_);
        repairs_ = stream.repairs;
        return list_;
    }
    std::vector<CIsffDimension*> dimensions() {
        std::vector<CIsffDimension*> out;
        for (auto& r : list_.records)
            if (auto* d = dynamic_cast<CIsffDimension*>(r.get())) out.push_back(d);
        return out;
    }

    // The list as the record writer writes it, with the end of design.
    std::vector<OdUInt8> writtenDesign() {
        OdMemoryStreamPtr memory = OdMemoryStream::createNew();
        CIsffOutStream out{OdStreamBufPtr(memory)};
        writeRecords(out, &list_);
        writeEndOfDesign(out);
        std::vector<OdUInt8> bytes(std::size_t(memory->length()));
        memory->rewind();
        if (!bytes.empty()) memory->getBytes(bytes.data(), OdUInt32(bytes.size()));
        return bytes;
    }

    static inline fs::path dir_;
    std::vector<char> bytes_;
    CIsffRecordsList list_;
    unsigned repairs_ = 0;
};

std::string text(const OdString& s) { return s.toUtf8(); }

// The fields a fresh decode of the record's body gives, for comparing two records.
std::string fields(CIsffDimension& d) {
    std::ostringstream o;
    OdUInt64 flags = 0;
    d.getFlags(flags);
    DG_DIM_TEXT_INFO t;
    d.getTextInfo(t);
    DG_DIM_OPTIONS op;
    d.getOptions(op);
    o << d.scaleFactor << ' ' << int(d.kind) << ' ' << int(d.auxByte) << ' ' << int(d.spareByte1) << ' '
      << d.altSymbology << ' ' << text(d.secondaryUnitName) << ' ' << t.textValue1 << ' ' << t.textValue2 << ' '
      << int(t.textCode1) << ' ' << int(t.textCode2) << ' ' << t.textFlags << ' ' << d.getFormatCodeA() << ' '
      << d.getFormatCodeB() << ' ' << flags << ' ' << d.associationId << '\n';
    for (double g : d.geometry) o << g << ' ';
    for (auto& row : d.rotation)
        for (double v : row) o << v << ' ';
    o << '\n';
    for (int i = 0; i < d.getPointCount(); ++i) {
        OdUInt32 mask = 0;
        const DG_DIM_POINT& p = d.getPoint(i, mask);
        DG_DIM_POINT_TEXTS texts;
        d.getPointTexts(i, texts);
        o << "p " << p.point.x << ',' << p.point.y << ',' << p.point.z << " k" << p.kind << " t" << p.targetId << " v"
          << p.vertex << '/' << p.numerator << '/' << p.divisor << " a" << p.arcAngle << " o" << p.offset << " m"
          << mask;
        for (const OdString& s : texts.texts) o << " [" << text(s) << ']';
        o << '\n';
    }
    o << "mask " << op.optionMask << " tol";
    for (double v : op.toleranceValues) o << ' ' << v;
    for (OdUInt8 b : op.toleranceBytes) o << ' ' << int(b);
    o << " ps " << int(op.prefixSuffixChars[0]) << int(op.prefixSuffixChars[1]) << int(op.prefixSuffixChars[2])
      << int(op.prefixSuffixChars[3]) << " sym " << int(op.prefixSymbol[0]) << int(op.prefixSymbol[1])
      << int(op.suffixSymbol[0]) << int(op.diameterSymbol[0]) << int(op.diameterSymbol[1]) << " cells ["
      << text(op.prefixCellName) << "][" << text(op.suffixCellName) << "] ts " << op.terminatorSymbology;
    for (const DG_DIM_TERMINATOR& term : op.terminators)
        o << " T" << term.kind << ':' << int(term.symbol[0]) << ',' << int(term.symbol[1]) << ',' << term.cellName;
    o << " units " << op.unitsSubPerMaster << '/' << op.unitsUorPerSub << ' ' << text(op.unitsMasterName) << '/'
      << text(op.unitsSubName) << '\n';
    return o.str();
}

TEST_F(V7DimensionRecord, FieldsOfTheGeneratedElements) {
    read("dims.dgn");
    EXPECT_EQ(repairs_, 0u);
    const std::vector<CIsffDimension*> dims = dimensions();
    ASSERT_EQ(dims.size(), 9u);
    for (CIsffDimension* d : dims) EXPECT_TRUE(d->damage.isEmpty()) << text(d->damage);

    // Size arrow: the fixed part as the generator's defaults put it, point 0 on the line.
    CIsffDimension& a = *dims[0];
    EXPECT_EQ(a.getLevel(), 3);
    EXPECT_EQ(a.getSymbology() >> 8, 2);
    EXPECT_EQ(a.getKind(), 1);
    EXPECT_EQ(a.getScaleFactor(), 1.0);
    EXPECT_EQ(a.spareByte1, 4);
    EXPECT_EQ(a.getAuxByte(), 1);
    EXPECT_EQ(text(a.getSecondaryUnitName()), "in");
    EXPECT_EQ(a.getFormatCodeA(), 136);  // byte 69
    EXPECT_EQ(a.getFormatCodeB(), 131);  // byte 68
    EXPECT_EQ(a.displayFlags, 0x00E1);
    EXPECT_EQ(a.flagsA, 0xA0200000u);
    EXPECT_EQ(a.flagsB, 0x02490000u);
    OdInt32 id = 0;
    EXPECT_TRUE(a.getAssociationId(id));
    EXPECT_EQ(id, 201);
    const double geometry[9] = {500, 300, 200, 100, 400, 1500, 750, 3000, 800};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.getGeometry()[i], geometry[i]);
    DG_DIM_TEXT_INFO t;
    a.getTextInfo(t);
    EXPECT_EQ(t.textValue1, 3000);
    EXPECT_EQ(t.textValue2, 2000);
    EXPECT_EQ(t.textCode1, 1);
    EXPECT_EQ(t.textCode2, 4);
    ASSERT_EQ(a.getPointCount(), 2);
    OdUInt32 mask = 0;
    const DG_DIM_POINT& p0 = a.getPoint(0, mask);
    EXPECT_EQ(mask, 0x801u);  // mode 1, justification 2 (flags 0x0081)
    EXPECT_EQ(p0.kind, 1u);
    EXPECT_EQ(p0.targetId, 101u);
    EXPECT_EQ(p0.divisor, 1);
    EXPECT_EQ(p0.point, OdGePoint3d(0, 0, 0));
    EXPECT_EQ(a.getPointOffset(0), 5000);
    const DG_DIM_POINT& p1 = a.getPoint(1, mask);
    EXPECT_EQ(mask, 0x814u);  // texts 1 and 3 (flags 0x0580)
    EXPECT_EQ(p1.point, OdGePoint3d(50000, 10000, 0));
    DG_DIM_POINT_TEXTS texts;
    a.getPointTexts(1, texts);
    EXPECT_EQ(text(texts.texts[0]), "40.00");
    EXPECT_EQ(text(texts.texts[1]), "");
    EXPECT_EQ(text(texts.texts[2]), "+0.1");  // right after text 1's zero byte
    DG_DIM_OPTIONS op;
    a.getOptions(op);
    EXPECT_EQ(op.optionMask, dgn7::kDimTolerance | dgn7::kDimTerminators | dgn7::kDimPrefixSuffixChars);
    const double tolerance[6] = {100, 50, 1200, 900, 300, 250};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(op.toleranceValues[i], tolerance[i]);
    EXPECT_EQ(op.toleranceBytes[0], 7);
    EXPECT_EQ(op.toleranceBytes[1], 8);
    EXPECT_EQ(op.toleranceBytes[2], 9);
    EXPECT_EQ(op.terminators[0].kind, 1u);
    EXPECT_EQ(op.terminators[0].symbol[1], 'A');
    EXPECT_EQ(op.terminators[1].symbol[1], 'B');
    EXPECT_EQ(op.terminators[2].kind, 2u);
    EXPECT_STREQ(op.terminators[2].cellName, "ARROW");
    EXPECT_EQ(op.terminators[3].kind, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(op.prefixSuffixChars), 4), "<>()");

    // Stacked location: units block, terminator symbology, turned 30 degrees.
    CIsffDimension& s = *dims[1];
    EXPECT_EQ(s.getKind(), 4);
    EXPECT_EQ(s.getPointCount(), 3);
    s.getOptions(op);
    EXPECT_EQ(op.optionMask, dgn7::kDimUnits | dgn7::kDimTerminatorSymbology);
    EXPECT_EQ(op.unitsSubPerMaster, 12u);
    EXPECT_EQ(op.unitsUorPerSub, 1000u);
    EXPECT_EQ(text(op.unitsMasterName), "FT");
    EXPECT_EQ(text(op.unitsSubName), "IN");
    EXPECT_EQ(op.terminatorSymbology, 0x00070513u);  // switches, colour 5, weight 2, style 3
    const double c30 = std::cos(kPi / 6), s30 = 0.5;
    EXPECT_NEAR(s.getRotation()[0][0], c30, 1 / kRot);
    EXPECT_NEAR(s.getRotation()[0][1], -s30, 1 / kRot);
    EXPECT_NEAR(s.getRotation()[1][0], s30, 1 / kRot);
    EXPECT_NEAR(s.getRotation()[1][1], c30, 1 / kRot);
    EXPECT_EQ(s.getRotation()[2][2], 1.0);
    OdUInt64 flags = 0;
    s.getFlags(flags);
    EXPECT_TRUE((flags >> 17) & 1);   // A bit 27
    EXPECT_EQ((flags >> 6) & 7, 3u);  // W bits 12-14
    s.getTextInfo(t);
    EXPECT_EQ((t.textFlags >> 12) & 3, 1u);  // B bit 8
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.getPointOffset(i), 3000);

    // Angle size: point 1 on the arc at 45 degrees; the unknown block stepped over and kept.
    CIsffDimension& g = *dims[2];
    EXPECT_EQ(g.getKind(), 5);
    const DG_DIM_POINT& onArc = g.getPoint(1, mask);
    EXPECT_EQ(onArc.kind, 3u);
    EXPECT_EQ(onArc.targetId, 102u);
    EXPECT_NEAR(onArc.arcAngle, kPi / 4, 1e-12);
    g.getOptions(op);
    EXPECT_EQ(op.optionMask, 0);
    ASSERT_EQ(g.keptBlocks.size(), 1u);
    EXPECT_EQ(g.keptBlocks[0].size(), 6u);  // length 3: 4 bytes after the header

    // Diameter: symbols and a prefix cell.
    CIsffDimension& dia = *dims[4];
    dia.getOptions(op);
    EXPECT_EQ(op.optionMask, dgn7::kDimDiameterSymbol | dgn7::kDimPrefixSymbol | dgn7::kDimPrefixCell);
    EXPECT_EQ(op.diameterSymbol[1], 0x23);
    EXPECT_EQ(op.prefixSymbol[1], 0x40);
    EXPECT_EQ(text(op.prefixCellName), "DIAM  ");

    // Label line and note: their texts; kind 10 is read like any other.
    EXPECT_EQ(dims[6]->getKind(), 52);
    dims[6]->getPointTexts(0, texts);
    EXPECT_EQ(text(texts.texts[0]), "LABEL");
    dims[7]->getPointTexts(1, texts);
    EXPECT_EQ(text(texts.texts[0]), "NOTE A");
    EXPECT_EQ(dims[8]->getKind(), 10);
}

TEST_F(V7DimensionRecord, ThreeDimensionalQuaternionAndZ) {
    read("dims3d.dgn");
    const std::vector<CIsffDimension*> dims = dimensions();
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_TRUE(dims[0]->is3d());
    OdUInt32 mask = 0;
    EXPECT_EQ(dims[0]->getPoint(1, mask).point, OdGePoint3d(10000, 30000, 500));
    // A quarter turn about z in the transposed form: m[0][1] = 2 q0 q3 = 1.
    const CIsffMatrix3& m = dims[0]->getRotation();
    EXPECT_NEAR(m[0][1], 1.0, 1e-9);
    EXPECT_NEAR(m[1][0], -1.0, 1e-9);
    EXPECT_NEAR(m[0][0], 0.0, 1e-9);
    EXPECT_EQ(m[2][2], 1.0);
}

TEST_F(V7DimensionRecord, DamagedElementsKeepWhatTheyHoldAndNeverReadOn) {
    read("dims_hostile.dgn");
    EXPECT_EQ(repairs_, 0u);  // kept, not dropped: the conversion decides
    const std::vector<CIsffDimension*> dims = dimensions();
    ASSERT_EQ(dims.size(), 6u);
    ASSERT_EQ(list_.records.back()->getType(), 3);  // the line after them is read as itself

    // 255 points claimed, two held: the points past the element are not read.
    EXPECT_EQ(dims[0]->pointsClaimed, 255);
    EXPECT_EQ(dims[0]->getPointCount(), 2);
    EXPECT_NE(text(dims[0]->damage).find("255 points claimed, the element holds 2"), std::string::npos);
    // The second block runs past the element: the first is read, the rest left out.
    DG_DIM_OPTIONS op;
    dims[1]->getOptions(op);
    EXPECT_EQ(op.optionMask, dgn7::kDimPrefixSymbol);
    EXPECT_EQ(op.prefixSymbol[1], 2);
    EXPECT_NE(text(dims[1]->damage).find("runs past"), std::string::npos);
    // Mode 3 is kept as read.
    OdUInt32 mask = 0;
    dims[2]->getPoint(1, mask);
    EXPECT_EQ(mask & 3, 3u);
    EXPECT_TRUE(dims[2]->damage.isEmpty());
    // Texts past the end: empty, said.
    DG_DIM_POINT_TEXTS texts;
    dims[3]->getPointTexts(1, texts);
    EXPECT_TRUE(texts.texts[0].isEmpty());
    EXPECT_NE(text(dims[3]->damage).find("past the element's end"), std::string::npos);
    // A block of length 0 ends the blocks.
    EXPECT_NE(text(dims[4]->damage).find("length 0"), std::string::npos);
    EXPECT_TRUE(dims[5]->damage.isEmpty());
    // Every damaged record keeps the element's bytes as read.
    for (CIsffDimension* d : dims) EXPECT_EQ(d->body.size() % 2, 0);
}

TEST_F(V7DimensionRecord, VertexFractionsRefineThePoints) {
    read("dims_fractions.dgn");
    const std::vector<CIsffDimension*> dims = dimensions();
    ASSERT_EQ(dims.size(), 2u);
    OdUInt32 mask = 0;
    // Point 0 takes its fractions as they are, point 1 (mode 2) relative to point 0's.
    EXPECT_EQ(dims[0]->getPoint(0, mask).point, OdGePoint3d(1000 + 16384 / 32767.0, 2000 - 8192 / 32767.0, 0));
    EXPECT_EQ(dims[0]->getPoint(1, mask).point, OdGePoint3d(500 + (32767 - 16384) / 32767.0, 8192 / 32767.0, 0));
    EXPECT_EQ(mask & 3, 2u);
    EXPECT_TRUE(dims[0]->damage.isEmpty());
    // One entry for two points: the points as stored, the linkage's shortness said.
    EXPECT_EQ(dims[1]->getPoint(0, mask).point, OdGePoint3d(1000, 2000, 0));
    EXPECT_NE(text(dims[1]->damage).find("fewer entries than points"), std::string::npos);

    // Points set back as they were read are encoded without their fractions (the linkage keeps
    // them): written and read again, they come back where they were, not shifted once more.
    std::vector<OdGePoint3d> before;
    for (int i = 0; i < 2; ++i) {
        const DG_ASSOC_POINT p = dims[0]->getPoint(i, mask);
        before.push_back(p.point);
        dims[0]->setPoint(i, p, mask);
    }
    std::vector<OdUInt8> written = writtenDesign();
    CIsffRecordsList again;
    CIsffInStream in(written.data(), written.size());
    readDesign(in, OdString(u"written"), again);
    CIsffDimension* back = nullptr;
    for (auto& r : again.records)
        if (!back) back = dynamic_cast<CIsffDimension*>(r.get());
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(back->getPoint(i, mask).point, before[std::size_t(i)]) << i;
}

TEST_F(V7DimensionRecord, ChangedRecordsReadBackThroughTheDecoder) {
    read("dims.dgn");
    for (CIsffDimension* d : dimensions()) {
        SCOPED_TRACE("kind " + std::to_string(d->getKind()));
        const OdArray<OdUInt8> asRead = d->body;
        const std::string before = fields(*d);
        d->setScaleFactor(d->getScaleFactor());  // re-encodes the body
        CIsffDimension again(d->headerWord);
        again.body = d->body;
        again.attributeBytes = d->attributeBytes;
        decodeDimension(again, d->is3d(), 1.0);
        EXPECT_TRUE(again.damage.isEmpty()) << text(again.damage);
        EXPECT_EQ(fields(again), before);
        // A body whose blocks were in the writer's order comes back byte for byte.
        if (d->getKind() == 11 || d->getKind() == 16 || d->getKind() == 53) {
            EXPECT_TRUE(again.body == asRead);
        }
    }
    // A changed point, texts and flags read back too.
    CIsffDimension& a = *dimensions()[0];
    DG_ASSOC_POINT moved;
    moved.point = OdGePoint3d(-123, 456, 0);
    a.setPoint(1, moved, 0x4 | 0x10 | (3u << 10));
    DG_DIM_POINT_TEXTS texts;
    texts.texts[0] = OdString(u"ABC");
    texts.texts[2] = OdString(u"xyz");
    a.setPointTexts(1, texts);
    a.setFlags(0x0123456789ABCDEFull);
    CIsffDimension again(a.headerWord);
    again.body = a.body;
    decodeDimension(again, false, 1.0);
    EXPECT_EQ(fields(again), fields(a));
    OdUInt32 mask = 0;
    EXPECT_EQ(again.getPoint(1, mask).point, OdGePoint3d(-123, 456, 0));
    EXPECT_EQ((mask >> 10) & 7, 3u);
}

TEST_F(V7DimensionRecord, WrittenByTheWriterAndReadBack) {
    read("dims.dgn");
    // Unchanged, every element goes out as its bytes: the design up to its end word comes back.
    std::vector<OdUInt8> written = writtenDesign();
    ASSERT_GE(written.size(), bytes_.size() - 2);
    EXPECT_TRUE(std::equal(bytes_.begin(), bytes_.end() - 2, written.begin(),
                           [](char a, OdUInt8 b) { return OdUInt8(a) == b; }));

    // Changed ones go out in their own encoding and read back with the changes.
    std::vector<std::string> expected;
    for (CIsffDimension* d : dimensions()) {
        DG_DIM_POINT_TEXTS texts;
        texts.texts[0] = OdString(u"a longer text than before");
        d->setPointTexts(0, texts);
        OdUInt32 mask = 0;
        d->getPoint(0, mask);
        DG_ASSOC_POINT p = d->getPoint(0, mask);
        d->setPoint(0, p, mask | (1u << 2));
        d->setScaleFactor(2.5);
        expected.push_back(fields(*d));
    }
    written = writtenDesign();
    CIsffRecordsList again;
    CIsffInStream in(written.data(), written.size());
    readDesign(in, OdString(u"written"), again);
    EXPECT_EQ(in.repairs, 0u);
    std::vector<std::string> got;
    for (auto& r : again.records)
        if (auto* d = dynamic_cast<CIsffDimension*>(r.get())) {
            EXPECT_TRUE(d->damage.isEmpty()) << text(d->damage);
            // The attribute index names the end of the new body (no linkages), as peers read it.
            EXPECT_EQ(d->attributeIndex, (d->body.size() + 4) / 2);
            got.push_back(fields(*d));
        }
    EXPECT_EQ(got, expected);
    // The elements after the changed ones are where their words to follow say.
    EXPECT_EQ(again.records.size(), list_.records.size());
}

TEST(V7DimensionInterface, NewRecordAndPackings) {
    CIsffDimension d;
    EXPECT_EQ(d.headerWord, 0x2101);
    EXPECT_EQ(d.getProperties(), 3);
    OdUInt64 flags = 0;
    d.getFlags(flags);
    OdUInt64 expected = 0;
    for (int b : {0, 2, 3, 4, 13, 19, 21, 29, 32, 35, 38, 47}) expected |= OdUInt64(1) << b;
    EXPECT_EQ(flags, expected);
    // The factory's body reads back as the factory's record.
    CIsffDimension again(d.headerWord);
    again.body = d.body;
    decodeDimension(again, false, 1.0);
    EXPECT_TRUE(again.damage.isEmpty());
    EXPECT_EQ(again.formatCodeA, 130);
    // The file holds the geometry in whole units of resolution: the new record's halves are 0.
    EXPECT_EQ(d.geometry[2], 0.5);
    EXPECT_EQ(again.geometry[2], 0.0);
    d.setGeometry(again.getGeometry());
    EXPECT_EQ(fields(again), fields(d));

    // Growing the points gives the grown-point values; bad counts and indices change nothing.
    d.setPointCount(2);
    OdUInt32 mask = 0;
    const DG_DIM_POINT& grown = d.getPoint(1, mask);
    EXPECT_EQ(grown.textOffset, 0xFFFF);
    EXPECT_EQ(grown.pointFlags, 0x0080);
    EXPECT_EQ((mask >> 10) & 7, 2u);
    const struct {
        const char* what;
        std::function<void()> call;
        int code;
    } refused[] = {
        {"index 2", [&] { d.getPoint(2, mask); }, 28},
        {"index -1", [&] { d.setPointOffset(-1, 1); }, 28},
        {"texts of index 2", [&] { d.setPointTexts(2, DG_DIM_POINT_TEXTS()); }, 28},
        {"256 points", [&] { d.setPointCount(256); }, 5},
        {"-1 points", [&] { d.setPointCount(-1); }, 5},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        int code = 0;
        try {
            r.call();
        } catch (const OdError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(d.getPointCount(), 2);
    }

    // Justification codes through setPoint: 0-4 stored, 5-7 keep what is there.
    const struct {
        OdUInt32 code;
        OdUInt16 flags;
        OdUInt32 reads;
    } justifications[] = {{0, 0x0000, 0}, {1, 0x0040, 1}, {2, 0x0080, 2},
                          {3, 0x4080, 3}, {4, 0x00C0, 4}, {5, 0x00C0, 4}};
    for (const auto& j : justifications) {
        SCOPED_TRACE(j.code);
        d.setPoint(0, DG_ASSOC_POINT(), j.code << 10);
        EXPECT_EQ(d.getPoint(0, mask).pointFlags & 0x40C0, j.flags);
        EXPECT_EQ((mask >> 10) & 7, j.reads);
    }

    // Texts come back only where their bits are set.
    DG_DIM_POINT_TEXTS texts;
    texts.texts[1] = OdString(u"T2");
    d.setPointTexts(0, texts);
    DG_DIM_POINT_TEXTS out;
    d.getPointTexts(0, out);
    EXPECT_TRUE(out.texts[1].isEmpty());
    d.setPoint(0, DG_ASSOC_POINT(), 1u << 3);
    d.getPointTexts(0, out);
    EXPECT_EQ(text(out.texts[1]), "T2");

    // The flag set round trip: only B bit 13 changes, to a copy of bit 14.
    const OdUInt32 words[][3] = {{0xFFFF, 0xFFFFFFFF, 0xFFFFDFFF}, {0x1234, 0x89ABCDEF, 0x40004000}, {0, 0, 0x2000}};
    for (const auto& w : words) {
        d.displayFlags = OdUInt16(w[0]);
        d.flagsA = w[1];
        d.flagsB = w[2];
        d.getFlags(flags);
        d.setFlags(flags);
        EXPECT_EQ(d.displayFlags, w[0]);
        EXPECT_EQ(d.flagsA, w[1]);
        const OdUInt32 b14 = (w[2] >> 14) & 1;
        EXPECT_EQ(d.flagsB, (w[2] & ~(1u << 13)) | (b14 << 13));
    }
    // Text info round trip: every bit it names goes back where it came from.
    d.flagsA = 0;
    d.flagsB = 0;
    d.textFlagsByte = 0;
    DG_DIM_TEXT_INFO info;
    info.textFlags = 0x3FFF;
    d.setTextInfo(info);
    EXPECT_EQ(d.flagsA, (3u << 17) | (3u << 25) | (1u << 2) | (1u << 4));
    EXPECT_EQ(d.textFlagsByte, 0x6F);
    EXPECT_EQ(d.flagsB, 3u << 8);
    d.getTextInfo(info);
    EXPECT_EQ(info.textFlags, 0x3FFFu);
}

}  // namespace

TEST(V7DimensionInterface, ASetterWhoseBodyTheElementCannotHoldChangesNothing) {
    CIsffDimension d;
    d.setPointCount(1);
    d.setPoint(0, DG_ASSOC_POINT(), 1u << 2);  // text 0 written
    // The longest text the element holds, found by halving steps: the body is then full.
    DG_DIM_POINT_TEXTS texts;
    std::size_t length = 0;
    for (std::size_t step = 65536; step >= 1; step /= 2) {
        texts.texts[0] = OdString::fromUtf8(std::string(length + step, 'x').c_str());
        try {
            d.setPointTexts(0, texts);
            length += step;
        } catch (const OdError&) {
        }
    }
    ASSERT_GT(length, 1000u);
    DG_DIM_OPTIONS options;
    options.optionMask = dgn7::kDimTolerance | dgn7::kDimTerminators | dgn7::kDimPrefixSuffixChars;
    const double m[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    const struct {
        const char* what;
        std::function<void()> call;
    } growing[] = {
        {"more points", [&] { d.setPointCount(40); }},
        {"more blocks", [&] { d.setOptions(options); }},
        {"a longer text",
         [&] {
             texts.texts[0] = OdString::fromUtf8(std::string(length + 8, 'y').c_str());
             d.setPointTexts(0, texts);
         }},
    };
    for (const auto& g : growing) {
        SCOPED_TRACE(g.what);
        const OdArray<OdUInt8> body = d.body;
        const std::string before = fields(d);
        EXPECT_THROW(g.call(), OdError);
        EXPECT_TRUE(d.body == body);
        EXPECT_EQ(fields(d), before);
    }
    // The record still takes a change that fits.
    d.setRotation(m);
    EXPECT_EQ(d.getRotation()[0][1], -1.0);
    EXPECT_EQ(d.getPointCount(), 1);
}

// A dimension carries an association id only where its data holds the field (element bytes 116
// to 119) and the id is not 0; linkage bytes lying there are no id.
TEST(V7DimensionInterface, AssociationOnlyWhereTheElementCarriesOne) {
    using namespace dgn7::testing;
    auto fixedPart = [](std::uint32_t id, std::size_t keep) {
        Bytes b(dgn7::kDimFixedBytes, 0);
        b[13] = 0;                                                       // no points
        b[80] = std::uint8_t(id >> 16), b[81] = std::uint8_t(id >> 24);  // high word first
        b[82] = std::uint8_t(id), b[83] = std::uint8_t(id >> 8);
        b.resize(keep);
        return b;
    };
    struct Case {
        const char* name;
        Bytes body, linkages;
        bool carried;
        OdInt32 id;
    } cases[] = {
        {"the fixed part with an id", fixedPart(201, dgn7::kDimFixedBytes), {}, true, 201},
        {"the fixed part with id 0", fixedPart(0, dgn7::kDimFixedBytes), {}, false, 0},
        {"data ending at the field, a database linkage there", fixedPart(0, 80), databaseLinkage(21, 2), false, 0},
        {"data ending inside the field", fixedPart(0x12345678, 82), {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display d;
        d.type = 33;
        d.body = c.body;
        d.linkages = c.linkages;
        Bytes file = settingsElement({});
        putBytes(file, displayElement(d));
        putBytes(file, endOfDesign());
        CIsffInStream stream(file.data(), file.size());
        CIsffRecordsList list;
        readRecords(stream, -1, list, -1);
        ASSERT_EQ(list.count(), 2);
        auto* dim = dynamic_cast<CIsffDimension*>(list.getAt(1));
        ASSERT_NE(dim, nullptr);
        OdInt32 id = -1;
        EXPECT_EQ(dim->getAssociationId(id), c.carried);
        if (c.carried) {
            EXPECT_EQ(id, c.id);
        }
        EXPECT_EQ(dim->attributes.size(), c.linkages.empty() ? 0u : 1u);
    }
}
