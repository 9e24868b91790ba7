// Raster headers and components: the generated headers of every format and scan direction decode
// to their reference images (our BMP through netpbm's bmptopnm against the generator's PBM/PPM
// under ImageMagick's compare), polarity, hostile headers, the records written back byte for byte,
// the raw data order, extents and the colour decision.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "raster/raster_classes.h"
#include "raster/raster_header_fixtures.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

const std::string& generated() {
    static const std::string dir = dgn::raster::testing::generatedDesigns(kEnv->host().root()) + "/raster_header";
    return dir;
}

OdDgDatabasePtr design(const std::string& name) {
    return gServices.readFile(OdString::fromUtf8(generated() + "/" + name));
}

OdDgElementPtr byHandle(OdDgDatabase* db, OdUInt64 handle) {
    const OdDgElementId id = db->findElementId(OdDbHandle(handle));
    return id.isNull() ? OdDgElementPtr() : id.openElement(OdDg::kForRead);
}

const OdDgRasterHeaderOps* ops(const OdDgElement* e) { return dynamic_cast<const OdDgRasterHeaderOps*>(e); }

long differingPixels(const dgn::raster::BmpResult& bmp, const std::string& reference) {
    return dgn::raster::testing::differingPixels(bmp.bytes, reference, kEnv->host().root());
}

struct Reference {
    std::string design;
    OdUInt64 handle;
    std::string image;
};

std::vector<Reference> references() {
    std::vector<Reference> out;
    std::ifstream f(generated() + "/refs.txt");
    std::string d, h, image;
    int inverted;
    while (f >> d >> h >> image >> inverted) out.push_back({d, std::stoull(h, nullptr, 16), image});
    return out;
}

}  // namespace

// Formats 1, 2 and 9 by rows and by columns, 2D and 3D, and with the polarity flag: every header
// shows the generator's picture; two-colour ones inverted give the inverted picture.
TEST(RasterHeaderDecoding, GeneratedHeadersGiveTheReferencePixels) {
    const std::vector<Reference> refs = references();
    ASSERT_EQ(refs.size(), 9u);
    std::map<std::string, OdDgDatabasePtr> dbs;
    for (const Reference& r : refs) {
        SCOPED_TRACE(r.design + " h=" + std::to_string(r.handle));
        if (!dbs.count(r.design)) dbs[r.design] = design(r.design);
        const OdDgElementPtr e = byHandle(dbs[r.design].get(), r.handle);
        const OdDgRasterHeaderOps* h = ops(e.get());
        ASSERT_TRUE(h);
        const dgn::raster::BmpResult bmp = h->buildBmp(false);
        ASSERT_FALSE(bmp.bytes.empty());
        EXPECT_EQ(differingPixels(bmp, generated() + "/" + r.image), 0);
        if (h->getFormat() != 2) {
            EXPECT_EQ(differingPixels(h->buildBmp(true), generated() + "/picture_inverted.pbm"), 0);
        }
    }
}

// Runs past the row and past the pixel count, rows out of order with one missing, a pixel count
// beyond the data: decoded as far as the data goes. 65535 x 65535 is refused with one warning,
// before its 512 MiB of rows are allocated.
TEST(RasterHeaderDecoding, HostileHeadersDecodeAsFarAsTheirDataGoes) {
    const OdDgDatabasePtr db = design("hostile.dgn");
    const struct {
        OdUInt64 handle;
        const char* reference;
    } cases[] = {{0xE20, "hostile_runs.pbm"}, {0xE30, "hostile_rows.pbm"}, {0xE40, "hostile_short.pbm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const OdDgElementPtr e = byHandle(db.get(), c.handle);
        ASSERT_TRUE(ops(e.get()));
        EXPECT_EQ(differingPixels(ops(e.get())->buildBmp(false), generated() + "/" + c.reference), 0);
    }
    const OdDgElementPtr huge = byHandle(db.get(), 0xE10);
    ASSERT_TRUE(ops(huge.get()));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    kEnv->host().clearWarnings();
    EXPECT_FALSE(ops(huge.get())->getImage(false));
    EXPECT_FALSE(ops(huge.get())->getImage(false));
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kilobytes
    ASSERT_EQ(kEnv->host().warningTexts().size(), 1u);
    EXPECT_NE(kEnv->host().warningTexts()[0].find("65535 x 65535"), std::string::npos);
    EXPECT_FALSE(ops(huge.get())->buildBmp(false).refusal.empty());
}

// Every header and component record of the designs writes back byte for byte (words B and C, the
// vertex list, odd data padded as stored, the component's linkages not taken into its data).
TEST(RasterHeaderRecords, RecordsWriteBackAsRead) {
    std::ifstream list(generated() + "/records/list.txt");
    std::string name;
    int count = 0;
    while (list >> name) {
        SCOPED_TRACE(name);
        std::ifstream f(generated() + "/records/" + name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const bool isHeader = name.find("header") != std::string::npos;
        const bool threeD = name.find("3d") != std::string::npos;
        OdDgElementPtr e;
        if (isHeader && threeD)
            e = OdDgElementPtr(OdDgRasterHeader3d::createObject().get());
        else if (isHeader)
            e = OdDgElementPtr(OdDgRasterHeader2d::createObject().get());
        else
            e = OdDgElementPtr(OdDgRasterComponent::createObject().get());
        dgn::readElementRecord(e.get(), reinterpret_cast<const OdUInt8*>(bytes.data()), bytes.size());
        const OdBinaryData back = dgn::writeElementRecord(e.get());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getPtr()), back.size()), bytes);
        if (isHeader) {
            EXPECT_EQ(ops(e.get())->getWordB(), 0x1234);
            EXPECT_EQ(ops(e.get())->getWordC(), 0x5678);
        }
        if (name == "raster_component_linked.rec") {
            EXPECT_EQ(OdDgRasterComponent::cast(e.get())->getDataSize(), 4u);
        }
        ++count;
    }
    EXPECT_GE(count, 5);
}

// A generated 2D header into 3D and back: the same pixels, vertices with z 0, and the record and
// components' records as they were.
TEST(RasterHeaderRecords, ConversionBetween2dAnd3d) {
    const OdDgDatabasePtr db = design("header.dgn");
    const OdDgRasterHeader2dPtr h2 = OdDgRasterHeader2d::cast(byHandle(db.get(), 0x1700).get());
    ASSERT_TRUE(h2);
    const OdDgRasterHeader3dPtr h3 = h2->convertTo3d();
    ASSERT_TRUE(h3);
    EXPECT_TRUE(h3->buildBmp(false).bytes == h2->buildBmp(false).bytes);
    ASSERT_EQ(h3->getVertices().size(), 3);
    EXPECT_EQ(h3->getVertices()[1], OdGePoint3d(h2->getVertices()[1].x, h2->getVertices()[1].y, 0.0));
    EXPECT_EQ(h3->getOrigin(), h2->getOrigin());
    const OdDgRasterHeader2dPtr back = h3->convertTo2d();
    const auto withoutId = [](OdBinaryData b) {
        std::fill(b.asArrayPtr() + 20, b.asArrayPtr() + 28, OdUInt8(0));  // the element id
        return std::string(reinterpret_cast<const char*>(b.getPtr()), b.size());
    };
    EXPECT_EQ(withoutId(dgn::writeElementRecord(back.get())), withoutId(dgn::writeElementRecord(h2.get())));
    EXPECT_TRUE(back->buildBmp(false).bytes == h2->buildBmp(false).bytes);
}

namespace {

OdDgRasterComponentPtr piece(OdUInt32 column, OdUInt32 row, std::vector<OdUInt8> data, OdUInt32 pixels = 0) {
    OdDgRasterComponentPtr c = OdDgRasterComponent::createObject();
    c->setColumnOffset(column);
    c->setRowOffset(row);
    c->setPixelCount(pixels ? pixels : OdUInt32(data.size()));
    c->setData(data.data(), OdUInt32(data.size()));
    return c;
}

std::string bytesOf(const std::vector<OdUInt8>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// The raw data in key order (row × width + column, equal keys in component order), each
// component zero-filled to the alignment; the buffer checks.
TEST(RasterHeaderRecords, RasterDataAlignment) {
    OdDgRasterHeader2dPtr h = OdDgRasterHeader2d::createObject();
    h->setWidth(10);
    h->addComponent(piece(0, 1, {1, 2, 3}));
    h->addComponent(piece(2, 0, {4, 5, 6, 7, 8}));
    h->addComponent(piece(2, 0, {9}));
    const struct {
        OdUInt32 alignment;
        OdUInt64 required;
        std::vector<OdUInt8> expected;
    } cases[] = {
        {4, 16, {4, 5, 6, 7, 8, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3, 0}},
        {1, 9, {4, 5, 6, 7, 8, 9, 1, 2, 3}},
        {0, 9, {4, 5, 6, 7, 8, 9, 1, 2, 3}},
        {2, 12, {4, 5, 6, 7, 8, 0, 9, 0, 1, 2, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        EXPECT_EQ(h->getRasterDataSize(c.alignment), c.required);
        std::vector<OdUInt8> buffer(32, 0xEE);
        OdUInt64 required = 0;
        EXPECT_EQ(h->getRasterData(buffer.data(), buffer.size(), &required, c.alignment), eOk);
        EXPECT_EQ(required, c.required);
        buffer.resize(std::size_t(required));
        EXPECT_EQ(bytesOf(buffer), bytesOf(c.expected));
    }
    std::vector<OdUInt8> small(8, 0xEE);
    OdUInt64 required = 0;
    EXPECT_EQ(h->getRasterData(small.data(), small.size(), &required, 4), eOutOfMemory);
    EXPECT_EQ(required, 16u);
    EXPECT_EQ(bytesOf(small), bytesOf(std::vector<OdUInt8>(8, 0xEE)));
    EXPECT_EQ(h->getRasterData(nullptr, 64, &required, 4), eInvalidInput);
    EXPECT_EQ(h->getRasterData(small.data(), 8, nullptr, 4), eInvalidInput);
}

// Component data: grown data zero-filled, sizes outside 1 to 65535 refused; origin flags; which
// setters mark the image.
TEST(RasterHeaderRecords, AccessorsAndImageMarks) {
    OdDgRasterComponentPtr c = piece(0, 0, {7, 7});
    EXPECT_EQ(c->setDataSize(5), eOk);
    std::vector<OdUInt8> got(8, 0xEE);
    EXPECT_EQ(c->getData(got.data(), 8), 5u);
    EXPECT_EQ(bytesOf({got.begin(), got.begin() + 5}), bytesOf({7, 7, 0, 0, 0}));
    EXPECT_EQ(c->setDataSize(65535), eOk);
    EXPECT_EQ(c->setDataSize(65536), eInvalidInput);
    EXPECT_EQ(c->setDataSize(0), eInvalidInput);
    EXPECT_EQ(c->getDataSize(), 65535u);

    OdDgRasterHeader2dPtr h = OdDgRasterHeader2d::createObject();
    h->headerImpl()->setOriginFlags(3);
    EXPECT_TRUE(h->getOriginRight());
    h->setOriginRight(false);
    EXPECT_EQ(h->headerImpl()->originFlags(), 2);
    h->getImage(false);
    const struct {
        const char* what;
        void (*change)(OdDgRasterHeader2d*);
        bool marks;
    } setters[] = {
        {"polarity", [](OdDgRasterHeader2d* x) { x->setPolarityFlag(true); }, false},
        {"pixel size", [](OdDgRasterHeader2d* x) { x->setPixelSize(2.0); }, false},
        {"origin", [](OdDgRasterHeader2d* x) { x->setOrigin(OdGePoint3d(1, 2, 3)); }, false},
        {"width", [](OdDgRasterHeader2d* x) { x->setWidth(4); }, true},
        {"format", [](OdDgRasterHeader2d* x) { x->setFormat(9); }, true},
        {"foreground", [](OdDgRasterHeader2d* x) { x->setForegroundIndex(3); }, true},
        {"component", [](OdDgRasterHeader2d* x) { x->addComponent(piece(0, 0, {1})); }, true},
    };
    for (const auto& s : setters) {
        SCOPED_TRACE(s.what);
        h->getImage(false);
        ASSERT_FALSE(h->headerImpl()->imageMarked());
        s.change(h.get());
        EXPECT_EQ(h->headerImpl()->imageMarked(), s.marks);
    }
}

// Changing the polarity after a draw gives the other pixels at the next one.
TEST(RasterHeaderDecoding, PolarityChangeRebuildsTheImage) {
    OdDgRasterHeader2dPtr h = OdDgRasterHeader2d::createObject();
    h->setWidth(8);
    h->setHeight(1);
    h->setHorizontalData(true);
    h->setFormat(1);
    h->addComponent(piece(0, 0, {0x0F}, 8));
    const OdGiRasterImagePtr plain = h->getImage(false);
    ASSERT_TRUE(plain);
    OdUInt8 line[4] = {};
    plain->scanLines(line, 0, 1);
    EXPECT_EQ(line[0], 0xF0);  // pixels 0-3 set: the leftmost in the high bits
    const OdGiRasterImagePtr inverted = h->getImage(true);
    ASSERT_TRUE(inverted);
    inverted->scanLines(line, 0, 1);
    EXPECT_EQ(line[0], 0x0F);
}

// The extents for each pair of origin flags; the image covers the same area.
TEST(RasterHeaderRecords, ExtentsFollowTheOriginFlags) {
    const struct {
        int flags;
        OdGePoint3d low, high;
    } cases[] = {{0, {10, 9, 0}, {12, 10, 0}},
                 {1, {8, 9, 0}, {10, 10, 0}},
                 {2, {10, 10, 0}, {12, 11, 0}},
                 {3, {8, 10, 0}, {10, 11, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        OdDgRasterHeader3dPtr h = OdDgRasterHeader3d::createObject();
        h->setWidth(4);
        h->setHeight(2);
        h->setPixelSize(0.5);
        h->setOrigin(OdGePoint3d(10, 10, 0));
        h->headerImpl()->setOriginFlags(OdUInt32(c.flags));
        OdGeExtents3d e;
        EXPECT_EQ(h->doGetGeomExtents(e), eOk);
        EXPECT_EQ(e.minPoint(), c.low);
        EXPECT_EQ(e.maxPoint(), c.high);
    }
}

// The colour decision for each row of its table, equal indexes giving foreground 1.
TEST(RasterHeaderDecoding, ColourDecision) {
    const struct {
        bool t, p;
        OdUInt8 fg, bg;
        bool invert, transparent, swap;
        OdUInt8 usedFg;
    } cases[] = {
        {false, false, 5, 6, true, false, false, 5}, {false, true, 5, 6, false, false, false, 5},
        {true, false, 1, 0, true, false, false, 1},  {true, false, 1, 6, false, true, true, 1},
        {true, true, 0, 6, false, false, false, 0},  {true, false, 5, 6, true, true, false, 5},
        {true, true, 5, 6, true, true, true, 5},     {true, false, 5, 1, true, false, false, 5},
        {true, true, 5, 0, false, true, false, 5},   {true, false, 7, 7, false, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + std::to_string(c.p) + " " + std::to_string(c.fg) + "/" +
                     std::to_string(c.bg));
        const dgn::raster::ColorDecision d = dgn::raster::decideColors(c.t, c.p, c.fg, c.bg);
        EXPECT_EQ(d.invert, c.invert);
        EXPECT_EQ(d.transparent, c.transparent);
        EXPECT_EQ(d.swap, c.swap);
        EXPECT_EQ(d.foreground, c.usedFg);
    }
}

// The generated headers drawn through the recorder: their images (placed by the origin flags),
// colours and boundaries, against the reviewed golden.
TEST(RasterHeaderDrawing, GeneratedHeadersMatchTheGolden) {
    std::string log;
    for (const char* name : {"header.dgn", "header3d.dgn"}) {
        const OdDgDatabasePtr db = design(name);
        const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db.get());
        cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
        kEnv->host().clearWarnings();
        recorder.drawCatching(model.get());
        context.setDatabase(nullptr);
        EXPECT_TRUE(kEnv->host().warningTexts().empty());
        log += std::string("# ") + name + "\n" + recorder.log().toText();
    }
    EXPECT_TRUE(
        cadkit::testing::matchesGolden(log, "raster_header_draw.gilog", DGN_RASTER_DIR "/raster_header_test.cpp"));
}
