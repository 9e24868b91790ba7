// The EXIF-JPEG save with a control block of the caller's own: the thumbnail's size comes from the
// filter's settings, not from the block handed to the save.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <string>
#include <vector>

#include "exif_pvt.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/save_callbacks.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "model/px_page.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

using pxcore_testing::output_of;

// Image processing is not part of this program: the save road's resize gives a blank RGB page of
// the size asked, which is all the size check needs.
int32_t blank_resize(HIORRA, HIORRA* out, int64_t width, int64_t height, uint32_t, const uint8_t*, int32_t, uint32_t) {
    PXDIB* info = nullptr;
    if (DIB_info_create_equal_channels(&info, width, height, PX_CS_RGB, 3, 8) != 0) return KR_error_check();
    const int32_t made = ORb_image_create(info, out);
    DIB_info_delete(info);
    return made;
}

TEST(XifJpegFileWrite, ThumbnailSizeComesFromTheFiltersSettingsNotTheSavesBlock) {
    if (!pxcore_testing::tool_available("exiftool") || !pxcore_testing::tool_available("djpeg"))
        GTEST_SKIP() << "exiftool or djpeg missing";
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 640, 480, PX_CS_RGB, 3, 8), 0);
    HIORRA image = nullptr;
    ASSERT_EQ(ORb_image_create(info, &image), 0);
    DIB_info_delete(info);
    pxcore_testing::temp_dir dir("pxxifjpgw");
    IO_thumbnail_operation_set(blank_resize);
    const struct {
        uint64_t setting;  // the filter's THUMBNAIL_WIDTH (its height stays 120)
        const char* size;  // of the thumbnail written
    } rows[] = {{160, "160 120"}, {80, "80 60"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.setting);
        KR_error_clear();
        ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, "THUMBNAIL_WIDTH", r.setting, 4);
        ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, "THUMBNAIL_HEIGHT", r.setting * 3 / 4, 4);
        void* block = nullptr;
        ASSERT_EQ(ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, &block), 0);
        ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, "THUMBNAIL_WIDTH", 200, 4, block);
        ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, "THUMBNAIL_HEIGHT", 150, 4, block);
        std::vector<uint8_t> memory(1 << 20, 0);
        int64_t size = 0;
        const int32_t saved =
            iPX_save_mem_param(image, memory.data(), 0, static_cast<int64_t>(memory.size()), 1, 1,
                               FLTR_format_word_make(FMT_EXIF_JPEG, FLTR_COMPRESSION_JPEG), &size, nullptr, block);
        ORb_fltrm_local_ctrl_delete(block);
        ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, "THUMBNAIL_WIDTH", 160, 4);
        ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, FMT_EXIF_JPEG, "THUMBNAIL_HEIGHT", 120, 4);
        ASSERT_EQ(saved, 0);
        ASSERT_GT(size, 0);
        const std::string jpg = dir.file("t.jpg"), thumb = dir.file("thumb.jpg");
        pxcore_testing::write_file(jpg, memory.data(), static_cast<size_t>(size));
        const std::string stored = output_of("exiftool -b -ThumbnailImage " + jpg);
        ASSERT_FALSE(stored.empty());
        pxcore_testing::write_file(thumb, stored.data(), stored.size());
        EXPECT_EQ(output_of("djpeg -pnm " + thumb + " | head -n 2"), std::string("P6\n") + r.size + "\n");
    }
    IO_thumbnail_operation_set(nullptr);
    iPX_image_delete(image);
    KR_error_clear();
}

}  // namespace
