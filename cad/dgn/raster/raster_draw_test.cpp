// The generated raster design drawn through the recorder: the clipped and masked scan, the palette
// image under the union of its clips, the photo drawn by its frame (its attachment drawing nothing
// itself), then the line; compared with the reviewed golden.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "drawing/context.h"
#include "raster/raster_classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

}  // namespace

TEST(RasterDrawing, GeneratedDesignMatchesTheGolden) {
    const std::string dir = kEnv->host().root() + "/gen";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/raster_gen.py' '" + dir + "' >/dev/null 2>&1").c_str()),
              0);
    const OdDgDatabasePtr db = gServices.readFile(OdString::fromUtf8(dir + "/raster/raster.dgn"));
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
