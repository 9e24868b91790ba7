// Generated V7 raster headers (formats 9 and 2, by rows and by columns, odd counts padded, 2D and
// 3D) convert to V8 raster headers with the same pixels: the two-colour ones against the
// generator's reference image through bmptopnm and compare, the byte ones against the V8 header of
// the same picture, row for row.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "models/model_classes.h"
#include "raster/raster_classes.h"
#include "raster/raster_header_fixtures.h"
#include "tables/color_table.h"
#include "testing/dgn_test_host.h"

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

const std::string& generated() {
    static const std::string dir = dgn::raster::testing::generatedDesigns(gEnv->host().root()) + "/raster_header";
    return dir;
}

OdDgDatabasePtr load(const std::string& name) {
    cadkit::FileAccessScope scope({generated()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->readFile(OdString::fromUtf8(generated() + "/" + name));
    return db;
}

// The raster headers of the default model in file order.
std::vector<OdDgElementPtr> headers(OdDgDatabase* db) {
    std::vector<OdDgElementPtr> out;
    const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        if (dynamic_cast<const OdDgRasterHeaderOps*>(e.get())) out.push_back(e);
    }
    return out;
}

const OdDgRasterHeaderOps& ops(const OdDgElementPtr& e) { return *dynamic_cast<const OdDgRasterHeaderOps*>(e.get()); }

long differingPixels(const std::vector<OdUInt8>& bmp, const std::string& reference) {
    return dgn::raster::testing::differingPixels(bmp, reference, gEnv->host().root());
}

}  // namespace

TEST(V7RasterHeaders, ConvertWithTheSamePixels) {
    const OdDgDatabasePtr v8 = gServices.readFile(OdString::fromUtf8(generated() + "/header.dgn"));
    std::vector<OdUInt8> v8Bytes[2];
    for (int i = 0; i < 2; ++i) {
        const OdDgElementId id = v8->findElementId(OdDbHandle(OdUInt64(0x1300 + 0x100 * i)));
        const OdDgElementPtr e = id.openElement(OdDg::kForRead);
        v8Bytes[i] = ops(e).buildBmp(false).bytes;
        ASSERT_GT(v8Bytes[i].size(), 1078u);
    }
    const OdDgDatabasePtr db = load("raster2d.dgn");
    const std::vector<OdDgElementPtr> found = headers(db.get());
    ASSERT_EQ(found.size(), 4u);
    const struct {
        OdUInt8 format;
        bool rows;
    } expected[] = {{9, true}, {9, false}, {2, true}, {2, false}};
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        const OdDgRasterHeaderOps& h = ops(found[i]);
        EXPECT_EQ(h.getFormat(), expected[i].format);
        EXPECT_EQ(h.getHorizontalData(), expected[i].rows);
        EXPECT_EQ(h.getWidth(), 37);
        EXPECT_EQ(h.getHeight(), 23);
        EXPECT_NEAR(h.getPixelSize(), 0.1, 1e-12);
        EXPECT_EQ(h.getBackgroundIndex(), 11);
        EXPECT_EQ(h.getForegroundIndex(), 201);
        const std::vector<OdUInt8> bmp = h.buildBmp(false).bytes;
        if (expected[i].format == 9) {
            EXPECT_EQ(differingPixels(bmp, generated() + "/picture.pbm"), 0);
        } else {
            // The pixel rows (the palettes are the designs' own).
            ASSERT_EQ(bmp.size(), v8Bytes[i - 2].size());
            EXPECT_TRUE(std::equal(bmp.begin() + 1078, bmp.end(), v8Bytes[i - 2].begin() + 1078));
        }
    }
    // The first header's three vertices come over as its boundary.
    EXPECT_EQ(OdDgRasterHeader2d::cast(found[0].get())->getVertices().size(), 3);

    const OdDgDatabasePtr db3 = load("raster3d.dgn");
    const std::vector<OdDgElementPtr> found3 = headers(db3.get());
    ASSERT_EQ(found3.size(), 1u);
    EXPECT_TRUE(OdDgRasterHeader3d::cast(found3[0].get()));
    EXPECT_EQ(differingPixels(ops(found3[0]).buildBmp(false).bytes, generated() + "/picture.pbm"), 0);
}

// V7 raster references become raster attachments: file name, origin and extent, a view each of
// display flag bits 15 down to 8, and for a last component of kind 1 the colours (its long 0 for
// index 255, else the long less one; the header's colour index for the other). A reference
// whose description runs to the element's end without its zero byte converts, and the line
// after it is still read.
TEST(V7RasterReferences, ConvertToAttachments) {
    const OdDgDatabasePtr db = load("raster_refs.dgn");
    const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    std::vector<OdDgRasterAttachmentHeaderPtr> found;
    int lines = 0;
    for (const OdDgElementIteratorPtr& it : {model->createElementIterator(), model->createGraphicsElementIterator()})
        for (; !it->isDone(); it->advance()) {
            const OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
            if (auto* a = dynamic_cast<OdDgRasterAttachmentHeader*>(e.get()))
                found.push_back(OdDgRasterAttachmentHeaderPtr(a));
            if (e->getElementType() == 3) ++lines;
        }
    EXPECT_EQ(lines, 1);
    ASSERT_EQ(found.size(), 5u);
    const OdDgRasterAttachmentHeaderPtr fresh = OdDgRasterAttachmentHeader::createObject();
    const struct {
        const char* file;
        unsigned views;              // bit i: view i + 1
        int foreground, background;  // colour indexes, -1 for the new attachment's colour
    } expected[] = {{"picture.png", 0x05, 7, 3},
                    {"second.png", 0xFF, 255, 4},
                    {"third.png", 0xFF, -1, -1},
                    {"alone.png", 0xFF, -1, -1},
                    {"cut.png", 0xFF, -1, -1}};
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].file);
        const OdDgRasterAttachmentHeader* a = found[i].get();
        EXPECT_EQ(a->getFileName(), OdString::fromUtf8(expected[i].file));
        for (OdUInt32 view = 1; view <= 8; ++view)
            EXPECT_EQ(a->isShownInView(view), ((expected[i].views >> (view - 1)) & 1u) != 0) << view;
        const auto colour = [&](int index, OdUInt32 fallback) {
            return index < 0 ? fallback : dgn::getColorRGB(db.get(), OdUInt32(index));
        };
        EXPECT_EQ(a->getForegroundColor(), colour(expected[i].foreground, fresh->getForegroundColor()));
        EXPECT_EQ(a->getBackgroundColor(), colour(expected[i].background, fresh->getBackgroundColor()));
    }
    // 1000 and 2000 units of resolution from the design's origin, 37000 x 23000 of extent.
    EXPECT_NEAR(found[0]->getOrigin().x / found[0]->getExtentX(), 1000.0 / 37000.0, 1e-12);
    EXPECT_NEAR(found[0]->getOrigin().y / found[0]->getExtentY(), 2000.0 / 23000.0, 1e-12);
    EXPECT_GT(found[0]->getExtentX(), 0.0);
}
