// The save road's resized get: a test writer behind the real save road asks for a thumbnail of
// the rows it receives; it must be the size asked for and equal the thumbnail entry's result on
// the same page, in the writer's layout (RGB, and 1-bit pages held as run lists).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/fltrm.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/save_callbacks.h"
#include "io/save_roads.h"
#include "io/writer_filter_testing.h"
#include "ip_geometry.h"
#include "ip_testing.h"
#include "model/dib_info.h"

namespace {

using ip_test::image_ref;

constexpr uint32_t kFormat = 3139;

// Carries data both ways between the test body and write(): width, height and simple are set
// before the save, status and thumbnail come back from it. status starts at -1, so a save that
// never reaches the resized get fails the later check for 0.
struct seen_thumbnail {
    int32_t status = -1;
    HIORRA thumbnail = nullptr;
    int64_t width = 0, height = 0;
    bool simple = false;
};
seen_thumbnail g_seen;
FC_layout g_layout{PX_CS_RGB, 8};

// Offers the current case's layout as the sole choice, so the rows reach the writer in g_layout
// whatever the page's own layout is.
int32_t layout_cb(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    return FC_layouts_choose(source, &g_layout, 1, out);
}

// Settles the conversion first, then asks for the thumbnail. The DIB handed back by the first call
// is only tested for null and deleted.
int32_t write(IO_context* io, void*, int32_t, int32_t, int32_t, fltrm_file_state*) {
    PXDIB* info = nullptr;
    if (IO_DIB_convert_get(io, &info, layout_cb, nullptr, 0) != 0 || !info) return KR_error_check();
    DIB_info_delete(info);
    g_seen.status = g_seen.simple ? IO_save_image_resized_get_simple(io, &g_seen.thumbnail, g_seen.width, g_seen.height)
                                  : IO_save_image_resized_get(io, &g_seen.thumbnail, g_seen.width, g_seen.height, 1,
                                                              nullptr, 0, 50);
    const uint8_t marker = 1;
    IO_write(io, &marker, 1);
    return KR_error_check();
}

const io_test::writer_filter_names kWriterNames = {"TTHM", "Test thumbnail writer", "*.tthm"};

using registered = io_test::registered_writer<kFormat, kWriterNames, write>;

int32_t save(HIORRA image) {
    std::vector<uint8_t> block(64);
    int64_t size = 0;
    // write() returns KR_error_check(), so records left by earlier work have to be gone before the
    // save starts.
    KR_error_clear();
    return iPX_save_mem(image, block.data(), 0, static_cast<int64_t>(block.size()), 1, 1, kFormat, &size, nullptr);
}

TEST(SaveThumbnail, TheResizedGetGivesTheSizeAskedFor) {
    registered reg;
    struct {
        const char* what;
        int32_t colorspace;
        std::vector<int64_t> depths;
        FC_layout layout;
        bool simple;
    } cases[] = {
        {"RGB", PX_CS_RGB, {8, 8, 8}, {PX_CS_RGB, 8}, false},
        {"grey widened to RGB", PX_CS_GY, {8}, {PX_CS_RGB, 8}, true},
        {"1-bit", PX_CS_GY, {1}, {PX_CS_GY, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        image_ref image(ip_test::page(61, 43, c.colorspace, c.depths, 7));
        g_layout = c.layout;
        g_seen = seen_thumbnail{};
        g_seen.width = 16;
        g_seen.height = 11;
        g_seen.simple = c.simple;
        const auto before = ip_test::bytes(image.h);
        const int32_t saved = save(image.h);
        // Takes ownership before the assertions: a failed ASSERT returns at once, and the
        // destructor still deletes the thumbnail.
        image_ref thumbnail(g_seen.thumbnail);
        ASSERT_EQ(saved, 0);
        ASSERT_EQ(g_seen.status, 0);
        ASSERT_NE(g_seen.thumbnail, nullptr);
        EXPECT_EQ(page_dib(g_seen.thumbnail)->WidthGet(), 16);
        EXPECT_EQ(page_dib(g_seen.thumbnail)->HeightGet(), 11);
        EXPECT_EQ(ip_test::bytes(image.h), before);
        // Bytes are compared where the page already has the writer's layout. The grey page is
        // saved as RGB, so its direct thumbnail is no match for a byte comparison.
        if (c.colorspace == PX_CS_RGB || c.depths[0] == 1) {
            HIORRA direct = nullptr;
            // The trailing arguments must stay equal to those write() passes, or the two results
            // may differ.
            ASSERT_EQ(iPX_IP_thumbnail_create(image.h, &direct, 16, 11, 1, nullptr, 0, 50), 0);
            image_ref held(direct);
            EXPECT_EQ(ip_test::bytes(direct), ip_test::bytes(g_seen.thumbnail));
        }
    }
}

}  // namespace
