// The reference attachment records over byte tables built word by word: every field at its
// offset (2D and 3D transformations, a 65-character name without its zero byte, the level masks
// little-endian, the 63 symbology words), the bytes kept as read; damaged clip counts bounded
// with the next element intact; what `Create` makes and what the setters re-encode reads back
// through the reader in the writer's form (fixed display-flag bytes, the five-point clip), and
// `ogrinfo -al` reads past them; a setter on a read one keeps every byte no field holds, and one
// cut short refuses setters and stays as read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/dgn_test_host.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"
#include "v7/reference_records.h"
#include "v7/testing/v7_builder.h"
#include "v7/writer.h"
#include "testing/run_tool.h"

using namespace dgn7::testing;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

struct Fields {
    std::string name = "plans\\plan.dgn";
    std::uint8_t number = 3;
    std::uint16_t fileOptions = 0x0076, displayOptions = 0x0002;
    std::uint64_t masks[8] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
    std::int32_t refOrigin[3] = {0, 0, 0}, masterOrigin[3] = {0, 0, 0};
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double scale = 1;
    std::string logical, description;
    std::uint16_t overrides = 0;
    std::uint16_t symbology[63] = {};
    std::vector<std::int32_t> clip;  // x, y pairs
    int clipCount = -1;              // -1: the pairs held
};

void putText(Bytes& b, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b.push_back(i < text.size() ? std::uint8_t(text[i]) : 0);
}

Bytes body(const Fields& f, bool threeD) {
    Bytes b;
    putWord(b, std::uint16_t(f.name.size()));
    putText(b, f.name, 65);
    b.push_back(f.number);
    putWord(b, f.fileOptions);
    putWord(b, f.displayOptions);
    b.insert(b.end(), 16, 0x5A);  // display flags: not fields
    for (std::uint64_t m : f.masks)
        for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(m >> (8 * i)));
    for (std::int32_t v : f.refOrigin) putLong(b, v);
    if (threeD) {
        for (auto& row : f.m)
            for (double v : row) putDouble(b, v);
    } else {
        for (double v : {f.m[0][0], f.m[0][1], f.m[1][0], f.m[1][1]}) putDouble(b, v);
        b.insert(b.end(), 40, 0xAB);  // not read: reading them as values would show
    }
    putDouble(b, f.scale);
    for (std::int32_t v : f.masterOrigin) putLong(b, v);
    putWord(b, std::uint16_t(f.logical.size()));
    putText(b, f.logical, 22);
    putWord(b, std::uint16_t(f.description.size()));
    putText(b, f.description, 42);
    putWord(b, f.overrides);
    for (std::uint16_t w : f.symbology) putWord(b, w);
    putLong(b, 0x01020304);
    putWord(b, std::uint16_t(f.clipCount == -1 ? int(f.clip.size() / 2) : f.clipCount));
    for (std::int32_t v : f.clip) putLong(b, v);
    return b;
}

Bytes attachment(const Fields& f, bool threeD = false, int type = 5, int level = 9, const Bytes& linkages = {}) {
    Display d;
    d.type = type;
    d.level = level;
    d.body = body(f, threeD);
    d.linkages = linkages;
    return displayElement(d);
}

Bytes line() {
    Display d;
    d.body = line2d(0, 0, 10, 10);
    return displayElement(d);
}

Bytes design(const std::vector<Bytes>& elements, bool threeD = false) {
    Settings s;
    s.is3d = threeD;
    Bytes file = settingsElement(s);
    for (const Bytes& e : elements) putBytes(file, e);
    putBytes(file, endOfDesign());
    return file;
}

void readAll(const Bytes& file, CIsffRecordsList& list) {
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, list, -1);
}

CIsffReference* referenceAt(CIsffRecordsList& list, int i) { return dynamic_cast<CIsffReference*>(list.getAt(i)); }

TEST(V7ReferenceRecords, FieldsAtTheirOffsets) {
    Fields f;
    f.masks[0] = 0x7FFFFFFFFFFFFFFDull;  // level 2 off in view 0
    f.masks[7] = 0x0000000000000001ull;
    f.refOrigin[0] = 100, f.refOrigin[1] = -200, f.refOrigin[2] = 300;
    f.masterOrigin[0] = 50000, f.masterOrigin[1] = 7, f.masterOrigin[2] = -9;
    f.m[0][0] = 0, f.m[0][1] = -1, f.m[1][0] = 1, f.m[1][1] = 0;
    f.m[0][2] = 0.25, f.m[2][1] = 0.5, f.m[2][2] = 2;  // in 2D not read
    f.scale = 0.5;
    f.logical = "PLAN";
    f.description = "the plan";
    f.overrides = 0x0100 | 0x0008;  // colour and weight, no style
    f.symbology[0] = 0x0309;
    f.symbology[62] = 0xFFFF;
    f.clip = {40000, -5000, 60000, -5000, 60000, 15000};
    Fields f3 = f;
    f3.name = std::string(65, 'N');  // fills its field: no zero byte
    struct Case {
        const char* what;
        bool threeD;
        const Fields& fields;
        int type, level;
        double m[3][3];
        const char* name;
    } cases[] = {
        {"2D, 5/9", false, f, 5, 9, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, "plans\\plan.dgn"},
        {"3D, 66/5", true, f3, 66, 5, {{0, -1, 0.25}, {1, 0, 0}, {0, 0.5, 2}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes element = attachment(c.fields, c.threeD, c.type, c.level);
        CIsffRecordsList list;
        readAll(design({element, line()}, c.threeD), list);
        ASSERT_EQ(list.count(), 3);
        CIsffReference* r = referenceAt(list, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->getTypeInterface(), static_cast<I_dgReference*>(r));
        EXPECT_TRUE(r->complete);
        EXPECT_FALSE(r->clipCountBounded);
        const std::string name = c.name ? c.name : std::string(65, 'N');
        EXPECT_EQ(r->getFileName(), OdString(std::u16string(name.begin(), name.end()).c_str()));
        EXPECT_EQ(r->fileNameChars, OdInt16(name.size()));
        EXPECT_EQ(r->getFileNumber(), 3);
        EXPECT_TRUE(r->getFileFlag());
        EXPECT_TRUE(r->getDisplayFlag());
        EXPECT_EQ(r->getLevelMask(0), 0x7FFFFFFFFFFFFFFDull);
        EXPECT_EQ(r->getLevelMask(7), 1ull);
        EXPECT_EQ(r->getLevelMask(3), ~0ull);
        EXPECT_THROW(r->getLevelMask(8), OdError);
        EXPECT_EQ(r->getReferenceOrigin(), OdGePoint3d(100, -200, 300));
        EXPECT_EQ(r->getMasterOrigin(), OdGePoint3d(50000, 7, -9));  // three values in 2D too
        double m[9];
        r->getTransformation(m);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], c.m[i / 3][i % 3]) << i;
        EXPECT_EQ(r->getScale(), 0.5);
        EXPECT_EQ(r->getLogicalName(), OdString(u"PLAN"));
        EXPECT_EQ(r->getDescription(), OdString(u"the plan"));
        bool colour = false, weight = false, style = true;
        EXPECT_FALSE(r->getSymbologyOverrides(colour, weight, style));
        EXPECT_TRUE(colour);
        EXPECT_TRUE(weight);
        OdUInt16 w = 0;
        EXPECT_EQ(r->getLevelSymbology(w, 0), 0x0309);
        EXPECT_EQ(r->getLevelSymbology(w, 62), 0xFFFF);
        EXPECT_EQ(r->getLevelSymbology(w, 1), 0);
        EXPECT_THROW(r->getLevelSymbology(w, 63), OdError);
        EXPECT_EQ(r->tailLong, 0x01020304);
        ASSERT_EQ(r->getClipPointCount(), 3);
        OdGePoint3d p;
        r->getClipPoint(2, p);
        EXPECT_EQ(p, OdGePoint3d(60000, 15000, 0));
        EXPECT_THROW(r->getClipPoint(3, p), OdError);
        // The element's bytes from word 18 on are kept as read.
        ASSERT_EQ(std::size_t(r->body.size()), element.size() - 36);
        EXPECT_EQ(std::memcmp(r->body.getPtr(), element.data() + 36, r->body.size()), 0);
    }
}

// A negative count is 0, one past the element's data is cut to what the data holds; the
// linkages are not read as points, and the element after it reads.
TEST(V7ReferenceRecords, ClipCountsBounded) {
    Bytes link;
    putWord(link, 0x1234);
    struct Case {
        const char* what;
        int count;
        Bytes linkages;
        int points;
    } cases[] = {
        {"negative", -4 & 0xFFFF, {}, 0},
        {"past the element", 300, {}, 2},
        {"past the data, linkages after it", 300, userLinkage(32047, link), 2},
        {"0x7FFF", 0x7FFF, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fields f;
        f.clip = {1, 2, 3, 4};
        f.clipCount = c.count;
        CIsffRecordsList list;
        readAll(design({attachment(f, false, 5, 9, c.linkages), line()}), list);
        ASSERT_EQ(list.count(), 3);
        CIsffReference* r = referenceAt(list, 1);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->clipCountBounded);
        EXPECT_EQ(r->getClipPointCount(), c.points);
        EXPECT_EQ(list.getAt(2)->getType(), 3);
    }
    // Cut inside its transformation: the fields before the cut, the others their defaults.
    Fields f;
    f.scale = 4;
    Bytes cut = body(f, false);
    cut.resize(200);
    Display d;
    d.type = 5;
    d.level = 9;
    d.body = cut;
    CIsffRecordsList list;
    readAll(design({displayElement(d), line()}), list);
    ASSERT_EQ(list.count(), 3);
    CIsffReference* r = referenceAt(list, 1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->complete);
    EXPECT_EQ(r->getFileNumber(), 3);
    EXPECT_EQ(r->getScale(), 1.0);
    EXPECT_EQ(r->getClipPointCount(), 0);
    EXPECT_EQ(r->body.size(), 200);
    EXPECT_EQ(list.getAt(2)->getType(), 3);
}

std::vector<std::uint8_t> written(CIsffRecordsList& list, bool threeD) {
    OdMemoryStreamPtr memory = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(memory)};
    out.is3d = threeD;
    writeRecords(out, &list);
    writeEndOfDesign(out);
    std::vector<std::uint8_t> bytes(std::size_t(memory->length()));
    memory->seek(0, cadkit::kSeekBegin);
    memory->getBytes(bytes.data(), OdUInt32(bytes.size()));
    return bytes;
}

// Create's defaults, and the setters' fields, in the writer's form: they read back through the
// reader, an empty clip as the five points around the whole range, the display flags as the
// writer's fixed bytes.
TEST(V7ReferenceRecords, CreatedAndChangedReadBack) {
    for (bool threeD : {false, true}) {
        SCOPED_TRACE(threeD ? "3D" : "2D");
        CIsffRecordsList list;
        readAll(design({line()}, threeD), list);
        auto* made = dynamic_cast<CIsffReference*>(list.Create(5, 9));
        auto* other = dynamic_cast<CIsffReference*>(list.Create(66, 5));
        ASSERT_TRUE(made);
        ASSERT_TRUE(other);
        EXPECT_EQ(made->getType(), 5);
        EXPECT_EQ(made->getLevel(), 9);
        EXPECT_EQ(other->getType(), 66);
        EXPECT_EQ(other->getLevel(), 5);
        EXPECT_EQ(made->fileOptions, 0x0076);
        EXPECT_EQ(made->displayOptions, 0x0002);
        EXPECT_EQ(made->getLevelMask(5), ~0ull);
        EXPECT_EQ(made->tailLong, 2147483647);
        ASSERT_EQ(made->body.size(), dgn7::kReferenceFixedBytes + 5 * 8);
        EXPECT_EQ(made->body[72], 0xFC);
        EXPECT_EQ(made->body[87], 0xB2);
        made->threeD = threeD;
        made->setFileName(OdString(u"x\\ref.dgn"));
        made->setFileNumber(9);
        made->setLogicalName(OdString(u"LOGICAL"));
        made->setDescription(OdString(u"described"));
        made->setFileFlag(false);
        made->setDisplayFlag(false);
        made->setMasterOrigin(OdGePoint3d(1000, 2000, 3000));
        made->setReferenceOrigin(OdGePoint3d(-1, -2, -3));
        const double m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
        made->setTransformation(m);
        made->setScale(2.5);
        made->setLevelMask(4, 0x5555);
        EXPECT_THROW(made->setLevelMask(8, 0), OdError);
        made->setSymbologyOverrides(true, false, true);
        EXPECT_EQ(made->symbologyOverrides, 0xFF07);
        made->setLevelSymbology(0, 0x0309);
        EXPECT_THROW(made->setClipPointCount(32768), OdError);
        made->setClipPointCount(-3);
        EXPECT_EQ(made->getClipPointCount(), 0);
        made->setClipPointCount(2);
        made->setClipPoint(1, OdGePoint2d(500, -600));
        EXPECT_THROW(made->setClipPoint(2, OdGePoint2d()), OdError);

        CIsffRecordsList back;
        readAll(written(list, threeD), back);
        ASSERT_EQ(back.count(), 4);
        CIsffReference* r = referenceAt(back, 2);
        CIsffReference* d = referenceAt(back, 3);
        ASSERT_TRUE(r);
        ASSERT_TRUE(d);
        EXPECT_TRUE(r->complete);
        EXPECT_EQ(r->getFileName(), OdString(u"x\\ref.dgn"));
        EXPECT_EQ(r->fileNameChars, 9);
        EXPECT_EQ(r->getFileNumber(), 9);
        EXPECT_EQ(r->getLogicalName(), OdString(u"LOGICAL"));
        EXPECT_EQ(r->logicalNameChars, 7);
        EXPECT_EQ(r->getDescription(), OdString(u"described"));
        EXPECT_EQ(r->fileOptions, 0x0074);
        EXPECT_EQ(r->displayOptions, 0x0000);
        EXPECT_EQ(r->getMasterOrigin(), OdGePoint3d(1000, 2000, 3000));
        EXPECT_EQ(r->getReferenceOrigin(), OdGePoint3d(-1, -2, -3));
        double back9[9];
        r->getTransformation(back9);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(back9[i], m[i]) << i;
        EXPECT_EQ(r->getScale(), 2.5);
        EXPECT_EQ(r->getLevelMask(4), 0x5555u);
        EXPECT_EQ(r->getLevelMask(3), ~0ull);
        OdUInt16 w = 0;
        EXPECT_EQ(r->getLevelSymbology(w, 0), 0x0309);
        bool colour = false, weight = true, style = false;
        EXPECT_TRUE(r->getSymbologyOverrides(colour, weight, style));
        EXPECT_TRUE(colour);
        EXPECT_FALSE(weight);
        ASSERT_EQ(r->getClipPointCount(), 2);
        OdGePoint3d p;
        r->getClipPoint(1, p);
        EXPECT_EQ(p, OdGePoint3d(500, -600, 0));
        const std::uint8_t flags[16] = {0xFC, 0xB2, 0xFC, 0xB2, 0x7C, 0xB0, 0x7C, 0xB0,
                                        0x7C, 0xB2, 0x7C, 0xB2, 0x7C, 0xB2, 0x7C, 0xB2};
        EXPECT_EQ(std::memcmp(r->body.getPtr() + 72, flags, 16), 0);
        // Created and not changed: the defaults, the clip around the whole range.
        EXPECT_EQ(d->getType(), 66);
        EXPECT_EQ(d->getScale(), 1.0);
        ASSERT_EQ(d->getClipPointCount(), 5);
        d->getClipPoint(2, p);
        EXPECT_EQ(p, OdGePoint3d(2147483647, 2147483647, 0));
        d->getClipPoint(4, p);
        EXPECT_EQ(p, OdGePoint3d(-2147483647, -2147483647, 0));
    }
}

// GDAL reads past attachments the writer encodes: the line after them is where it was written.
TEST(V7ReferenceRecords, GdalReadsPastWrittenAttachments) {
    ASSERT_EQ(std::system("command -v ogrinfo >/dev/null"), 0) << "gdal-bin is needed";
    CIsffRecordsList list;
    readAll(design({line()}), list);
    auto* made = dynamic_cast<CIsffReference*>(list.Create(5, 9));
    ASSERT_TRUE(made);
    made->setFileName(OdString(u"plans\\plan.dgn"));
    made->setClipPointCount(3);
    list.Create(66, 5);
    // The line last, after both attachments.
    std::rotate(list.records.begin() + 1, list.records.begin() + 2, list.records.end());
    const std::vector<std::uint8_t> bytes = written(list, false);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("dgn_v7_refs_written_" + std::to_string(::getpid()) + ".dgn");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string out = dgn::testing::runOutput("ogrinfo -ro -al '" + file.string() + "' 2>&1");
    std::filesystem::remove(file);
    EXPECT_NE(out.find("Feature Count: 1"), std::string::npos) << out;
    EXPECT_NE(out.find("LINESTRING (0 0,0.01 0.01)"), std::string::npos) << out;
}

// A read attachment goes out as its bytes, linkages and display flags included.
TEST(V7ReferenceRecords, ReadOneWritesBackAsRead) {
    Fields f;
    f.clip = {1, 2, 3, 4, 5, 6};
    Bytes link;
    putWord(link, 0x4321);
    const Bytes file = design({attachment(f, false, 5, 9, userLinkage(32047, link)), line()});
    CIsffRecordsList list;
    readAll(file, list);
    const std::vector<std::uint8_t> out = written(list, false);
    ASSERT_GE(out.size(), file.size());
    EXPECT_EQ(std::memcmp(out.data(), file.data(), file.size() - 2), 0);
}

// A setter on a read attachment changes its field and nothing else: the display flags, the 2D
// matrix's unread bytes, the bytes after the clip points, a bounded clip count and the linkages
// go out as read.
TEST(V7ReferenceRecords, SetterKeepsWhatNoFieldHolds) {
    Bytes link;
    putWord(link, 0x4321);
    struct Case {
        const char* what;
        bool threeD;
        int count;
        std::size_t tail;
    } cases[] = {
        {"six bytes after the points, 2D", false, -1, 6},
        {"six bytes after the points, 3D", true, -1, 6},
        {"negative count", false, -4 & 0xFFFF, 6},
        {"count past the data", false, 300, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fields f;
        f.clip = {1, 2, 3, 4};
        f.clipCount = c.count;
        Display d;
        d.type = 5;
        d.level = 9;
        d.body = body(f, c.threeD);
        for (std::size_t i = 0; i < c.tail; ++i) d.body.push_back(std::uint8_t(0xC1 + i));
        d.linkages = userLinkage(32047, link);
        const Bytes file = design({displayElement(d), line()}, c.threeD);
        CIsffRecordsList list;
        readAll(file, list);
        CIsffReference* r = referenceAt(list, 1);
        ASSERT_TRUE(r);
        r->setFileNumber(7);
        Settings s;
        s.is3d = c.threeD;
        Bytes expected = file;
        expected[settingsElement(s).size() + 36 + 67] = 7;
        const std::vector<std::uint8_t> out = written(list, c.threeD);
        ASSERT_GE(out.size(), expected.size());
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), expected.size() - 2), 0);
    }
}

// An attachment cut short refuses every setter: it still tells it is incomplete, and goes out
// byte for byte as read.
TEST(V7ReferenceRecords, IncompleteRefusesSetters) {
    Fields f;
    Bytes cut = body(f, false);
    cut.resize(300);
    Display d;
    d.type = 5;
    d.level = 9;
    d.body = cut;
    const Bytes file = design({displayElement(d), line()});
    CIsffRecordsList list;
    readAll(file, list);
    CIsffReference* r = referenceAt(list, 1);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->complete);
    EXPECT_THROW(r->setFileNumber(7), OdError);
    EXPECT_THROW(r->setScale(2), OdError);
    EXPECT_THROW(r->setLevelMask(0, 0), OdError);
    EXPECT_THROW(r->setClipPointCount(2), OdError);
    EXPECT_THROW(r->refreshBody(), OdError);
    EXPECT_FALSE(r->complete);
    EXPECT_EQ(r->getFileNumber(), 3);
    EXPECT_EQ(r->getClipPointCount(), 0);
    const std::vector<std::uint8_t> out = written(list, false);
    ASSERT_GE(out.size(), file.size());
    EXPECT_EQ(std::memcmp(out.data(), file.data(), file.size() - 2), 0);
}

}  // namespace
