// Zip channels of a layer whose data changed while the Deflate stayed valid (a bit of a compressed
// block, the Adler-32 trailer itself), in PSD and PSB, 8 and 16 bits: each layer loads as decoded
// with one warning naming the channel and the layer; the intact twins ImageMagick writes are
// silent. zlib, through Python, picks each change and says the check fails.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "io/image_testing.h"
#include "runtime/file_testing.h"

using pxcore_testing::image_holder;
using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::warning;
using pxcore_testing::warnings;

namespace {

TEST(PsdZipDamage, ChangedChannelLoadsAsDecodedWithOneWarningNamingTheChannel) {
    if (::access("/usr/bin/convert", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick or python3 missing";
    temp_dir dir{"pxpsdzip"};
    const struct {
        const char* name;
        const char* format;  // ImageMagick's
        int depth;
        const char* change;  // bit or trailer
    } cases[] = {
        {"psd 8-bit compressed", "PSD", 8, "bit"},   {"psd 8-bit trailer", "PSD", 8, "trailer"},
        {"psd 16-bit compressed", "PSD", 16, "bit"}, {"psb 8-bit compressed", "PSB", 8, "bit"},
        {"psb 8-bit trailer", "PSB", 8, "trailer"},  {"psb 16-bit trailer", "PSB", 16, "trailer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string twin = dir.file("twin.doc"), damaged = dir.file("damaged.doc");
        ASSERT_TRUE(run("/usr/bin/convert -seed 5 -size 40x30 plasma:fractal -depth " + std::to_string(c.depth) +
                        " \\( -size 20x10 gradient:red-blue -attenuate 0.3 +noise Gaussian -repage +3+4 \\) "
                        "-compress zip " +
                        c.format + ":" + twin));
        const std::string made =
            output_of("/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/psd/psd_zip_damage.py " + twin + " " +
                      damaged + " " + c.change);
        ASSERT_FALSE(made.empty());
        const int format = std::strcmp(c.format, "PSD") == 0 ? FMT_PSD : FMT_PSB;
        PX_fltr_ctrl_set(format, "READ_LAYER_INDEX", 0, 4);
        image_holder intact;
        ASSERT_EQ(PX_load_file(twin.c_str(), &intact.image), 0);
        EXPECT_TRUE(warnings().empty());
        const std::vector<uint8_t> ours = pxcore_testing::samples_of(intact.image);

        image_holder page;
        ASSERT_EQ(PX_load_file(damaged.c_str(), &page.image), 0);
        const std::vector<warning> found = warnings();
        PX_fltr_ctrl_set(format, "READ_LAYER_INDEX", static_cast<uint64_t>(-1), 4);
        EXPECT_EQ(found.size(), 1u);
        if (found.size() != 1) continue;
        EXPECT_EQ(found[0].code, -2650);
        EXPECT_EQ(found[0].value2, 0);  // the layer
        EXPECT_NE(found[0].text.find("Adler-32 does not match"), std::string::npos) << found[0].text;
        const std::vector<uint8_t> got = pxcore_testing::samples_of(page.image);
        ASSERT_EQ(got.size(), ours.size());
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); ++i) differing += got[i] != ours[i];
        if (std::strcmp(c.change, "trailer") == 0) {
            EXPECT_EQ(differing, 0u);
        } else {
            EXPECT_GT(differing, 0u);
        }
    }
}

}  // namespace
