// The generated raster design drawn through the recorder: the clipped and masked scan, the palette
// image under the union of its clips, the photo drawn by its frame (its attachment drawing nothing
// itself), then the line; compared with the reviewed golden. A drawing leaves the attachments'
// flags and records as they were.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "raster/raster_classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

OdDgDatabasePtr generatedDesign() {
    const std::string dir = kEnv->host().root() + "/gen";
    EXPECT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/raster_gen.py' '" + dir + "' >/dev/null 2>&1").c_str()),
              0);
    return gServices.readFile(OdString::fromUtf8(dir + "/raster/raster.dgn"));
}

std::string hex(const OdBinaryData& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < bytes.size(); ++i) s += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return s;
}

// Every attachment's flags, then its record and its components' records, one line each.
std::string attachmentsOf(const OdDgModel* model) {
    std::string s;
    for (OdDgElementIteratorPtr it = model->createElementIterator(); !it->isDone(); it->advance()) {
        const OdDgRasterAttachmentHeaderPtr a =
            OdDgRasterAttachmentHeader::cast(it->currentId().openElement(OdDg::kForRead).get());
        if (!a) continue;
        s += "framed=" + std::to_string(a->getDrawIfFramed()) +
             " independent=" + std::to_string(a->getViewIndependent()) +
             " transparent=" + std::to_string(a->getTransparent()) + " clip=" + std::to_string(a->getClipEnabled()) +
             " invert=" + std::to_string(a->getInvert()) + " views=";
        for (OdUInt32 v = 1; v <= 8; ++v) s += a->isShownInView(v) ? '1' : '0';
        s += "\n" + hex(dgn::writeElementRecord(a.get())) + "\n";
        for (OdDgElementIteratorPtr c = a->createIterator(); !c->isDone(); c->advance())
            s += hex(dgn::writeElementRecord(c->currentId().openElement(OdDg::kForRead).get())) + "\n";
    }
    return s;
}

}  // namespace

TEST(RasterDrawing, GeneratedDesignMatchesTheGolden) {
    const OdDgDatabasePtr db = generatedDesign();
    const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
    kEnv->host().clearWarnings();
    recorder.drawCatching(model.get());
    context.setDatabase(nullptr);
    EXPECT_TRUE(kEnv->host().warningTexts().empty());
    EXPECT_TRUE(cadkit::testing::matchesGolden(recorder.log().toText(), "raster_draw.gilog",
                                               DGN_RASTER_DIR "/raster_draw_test.cpp"));
}

// The frame hands its drawing the parameters; no flag of the attachment is set for the drawing
// and put back after it, neither as read nor with the framed photo's "draw if framed" set.
TEST(RasterDrawing, DrawingLeavesTheAttachmentsAsTheyWere) {
    const OdDgDatabasePtr db = generatedDesign();
    const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    int attachments = 0, framed = 0;
    for (OdDgElementIteratorPtr it = model->createElementIterator(); !it->isDone(); it->advance())
        if (const OdDgRasterAttachmentHeaderPtr a =
                OdDgRasterAttachmentHeader::cast(it->currentId().openElement(OdDg::kForRead).get())) {
            ++attachments;
            framed += a->isFramed();
        }
    EXPECT_EQ(attachments, 3);
    EXPECT_EQ(framed, 1);
    for (const bool drawIfFramed : {false, true}) {
        SCOPED_TRACE(drawIfFramed ? "draw if framed set" : "as read");
        if (drawIfFramed)
            for (OdDgElementIteratorPtr it = model->createElementIterator(); !it->isDone(); it->advance())
                if (const OdDgRasterAttachmentHeaderPtr a =
                        OdDgRasterAttachmentHeader::cast(it->currentId().openElement(OdDg::kForWrite).get()))
                    if (a->isFramed()) a->setDrawIfFramed(true);
        const std::string before = attachmentsOf(model.get());
        EXPECT_EQ(before.find("framed=1") != std::string::npos, drawIfFramed);
        cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
        recorder.drawCatching(model.get());
        EXPECT_NE(recorder.log().toText().find("image origin="), std::string::npos);
        EXPECT_EQ(attachmentsOf(model.get()), before);
    }
    context.setDatabase(nullptr);
}
