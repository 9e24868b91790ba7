// Geometry of vector pages: the requests their filter receives and the size the page keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ip_fx.h"
#include "ip_geometry.h"
#include "ip_rect.h"
#include "ip_region.h"
#include "ip_testing.h"
#include "model/nr_regions.h"
#include "model/pixel_access.h"
#include "model/vector_page.h"
#include "model/vector_test_filter_testing.h"
#include "runtime/vectman.h"

namespace {

// Carries traffic in both directions: a test sets answer and scale before a call, and the handlers
// fill in the other fields from the last request of each kind. The vector_page constructor resets
// the whole record, so one page's values do not reach the next.
struct seen_requests {
    int32_t answer = 0;  // what RESIZE answers
    PXIPVectorResize resize{};
    int64_t crop[4] = {};
    PXIPVectorFlip flip{};
    PXIPVectorRotate rotate{};
    double scale = 0;  // the scales ROTATE writes back (0: none)
    int calls = 0;
};
// The handlers get nothing but the request pointer, so what they see has to pass through a global.
seen_requests g_seen;
int g_data = 7;  // the page's vector data (never released)

// The request is recorded before the answer is given, so a refused resize is still seen here.
int32_t on_resize(void* p) {
    std::memcpy(&g_seen.resize, p, sizeof(g_seen.resize));
    ++g_seen.calls;
    return g_seen.answer;
}
int32_t on_crop(void* p) {
    std::memcpy(g_seen.crop, static_cast<PXIPVectorCrop*>(p)->rect, sizeof(g_seen.crop));
    ++g_seen.calls;
    return 0;
}
int32_t on_flip(void* p) {
    std::memcpy(&g_seen.flip, p, sizeof(g_seen.flip));
    ++g_seen.calls;
    return 0;
}
// The copy is taken before the scales are written, so g_seen.rotate holds what was sent and not
// what was answered.
int32_t on_rotate(void* p) {
    std::memcpy(&g_seen.rotate, p, sizeof(g_seen.rotate));
    // A filter that turns by any angle writes back the scales of the turned drawing.
    if (g_seen.scale != 0) {
        static_cast<PXIPVectorRotate*>(p)->x_scale = g_seen.scale;
        static_cast<PXIPVectorRotate*>(p)->y_scale = g_seen.scale;
    }
    ++g_seen.calls;
    return 0;
}
int32_t on_free(void*) { return 0; }

// Answers every query for one format. The format is a template parameter because registration
// takes a plain function, so each format needs an instance of its own.
template <int32_t Format>
int32_t filter(int32_t format, int32_t query, int64_t, int64_t, void* out, int32_t out_size) {
    if (query == VECTMAN_Q_FORMAT_ID) {
        const int32_t id = Format;
        std::memcpy(out, &id, 4);
        // Index 0 is the only format this filter answers for; any other index gets -1.
        return format == 0 && out_size >= 4 ? 0 : -1;
    }
    vectman_function_fn fn = nullptr;
    switch (query) {
        case VECTMAN_Q_DATAFREE: fn = on_free; break;
        case VECTMAN_Q_RESIZE: fn = on_resize; break;
        case VECTMAN_Q_CROP: fn = on_crop; break;
        case VECTMAN_Q_FLIP: fn = on_flip; break;
        case VECTMAN_Q_ROTATE: fn = on_rotate; break;
        default: break;
    }
    // A query without a handler also returns 0, with a null function pointer as its answer.
    std::memcpy(out, &fn, sizeof(fn));
    return 0;
}

// Registers a filter and builds a 100 x 50 RGB page holding data of that filter's format, and
// undoes both at the end of the scope.
template <int32_t Format>
struct vector_page {
    HIORRA image = nullptr;
    // Member initializers run before the constructor's body, so the filter is already registered
    // when the page is created and given its data.
    bool registered = ORb_vectman_filter_register(filter<Format>) == 0;
    vector_page() {
        std::unique_ptr<PXDIB> info(DIB_object_create(100, 50, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8)));
        // EXPECT rather than ASSERT: the fatal form returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(ORb_vector_page_create(info.get(), &image), 0);
        const YT_EXTRA_DATA record{Format, &g_data};
        ORb_vect_extra_data_set(image, 0, &record);
        // Reset last, so requests made while the page was being set up do not show in the test.
        g_seen = seen_requests{};
    }
    ~vector_page() {
        // The image goes first, while the filter for its data is still registered.
        iPX_image_delete(image);
        if (registered) ORb_vectman_filter_unregister(VECTMAN_BY_FORMAT, Format);
    }
    int64_t width() const { return page_dib(image)->WidthGet(); }
    int64_t height() const { return page_dib(image)->HeightGet(); }
};

// The steps build on each other's size: 100 x 50 becomes 300 x 120, then 400 x 200, then 50 x 20
// by the crop and 20 x 50 by the turn. Moving or removing one changes what the later ones expect.
TEST(GeometryVector, RequestsAndSizes) {
    {
        vector_page<VECTMAN_FORMAT_PDF> page;
        ASSERT_EQ(iPX_IP_resize(page.image, nullptr, 300, 120, 2, nullptr, 0, 50), 0);
        EXPECT_EQ(g_seen.resize.width, 100);
        EXPECT_EQ(g_seen.resize.new_width, 300);
        EXPECT_EQ(g_seen.resize.mode, 1);
        EXPECT_EQ(page.width(), 300);
        EXPECT_EQ(page.height(), 120);
        // Canvas: the offsets travel, mode 0.
        ASSERT_EQ(iPX_IP_resize_canvas(page.image, nullptr, 400, 200, 5, -6, nullptr), 0);
        EXPECT_EQ(g_seen.resize.x_offset, 5);
        EXPECT_EQ(g_seen.resize.y_offset, -6);
        EXPECT_EQ(g_seen.resize.mode, 0);
        // A failing filter leaves the page as it was.
        g_seen.answer = -5;
        // The call itself still returns 0; only the unchanged width of 400 shows the refusal. The
        // answer of -5 stays set, but on_resize alone reads it, so the crop below is not affected.
        ASSERT_EQ(iPX_IP_resize(page.image, nullptr, 10, 10, 0, nullptr, 0, 50), 0);
        EXPECT_EQ(page.width(), 400);

        // The edges are inclusive: 59 - 10 + 1 gives the width of 50, and 39 - 20 + 1 the height
        // of 20.
        const YT_RECT r = {10, 20, 59, 39};
        ASSERT_EQ(iPX_IP_crop(page.image, &r), 0);
        EXPECT_EQ(std::vector<int64_t>(g_seen.crop, g_seen.crop + 4), (std::vector<int64_t>{10, 20, 59, 39}));
        EXPECT_EQ(page.width(), 50);
        EXPECT_EQ(page.height(), 20);

        ASSERT_EQ(iPX_IP_flip(page.image, 1), 0);
        EXPECT_EQ(g_seen.flip.horizontal, 0);
        EXPECT_EQ(g_seen.flip.vertical, 1);

        // Three quarter turns arrive as 270 degrees with swap set, and the 50 x 20 page becomes 20
        // x 50.
        ASSERT_EQ(iPX_IP_rotate_multiple_90(page.image, 3, 1589), 0);
        EXPECT_EQ(g_seen.rotate.angle, 270);
        EXPECT_EQ(g_seen.rotate.swap, 1);
        EXPECT_EQ(page.width(), 20);
        EXPECT_EQ(page.height(), 50);
    }
    {
        // CAD pages turn the other way round; a half turn keeps the size.
        vector_page<VECTMAN_FORMAT_CAD> page;
        // One quarter turn takes 100 x 50 to 50 x 100, so the width is 50 from here on.
        ASSERT_EQ(iPX_IP_rotate_multiple_90(page.image, 1, 1589), 0);
        EXPECT_EQ(g_seen.rotate.angle, -90);
        EXPECT_EQ(page.width(), 50);
        ASSERT_EQ(iPX_IP_rotate_multiple_90(page.image, 2, 1589), 0);
        EXPECT_EQ(g_seen.rotate.angle, -180);
        EXPECT_EQ(g_seen.rotate.swap, 0);
        EXPECT_EQ(page.width(), 50);
        // Any angle: the fit flag travels, the size follows the scales the filter writes back.
        g_seen.scale = 1.5;
        // In this request swap carries the fit flag. The width of 75 is the former 50 times the
        // 1.5 written back.
        ASSERT_EQ(iPX_IP_rotate_any_angle_ex(page.image, 30, 1, nullptr, 0), 0);
        EXPECT_EQ(g_seen.rotate.angle, -30);
        EXPECT_EQ(g_seen.rotate.swap, 1);
        EXPECT_EQ(page.width(), 75);
        // With a scale of 0 the handler writes nothing back, and the width stays at 75.
        g_seen.scale = 0;
        ASSERT_EQ(iPX_IP_rotate_any_angle_ex(page.image, 12, 0, nullptr, 2), 0);
        EXPECT_EQ(g_seen.rotate.angle, -12);
        EXPECT_EQ(g_seen.rotate.swap, 0);
        EXPECT_EQ(page.width(), 75);
    }
}

// A thumbnail of a vector page is its rendering, whatever size was asked.
TEST(GeometryVector, ThumbnailIsTheRendering) {
    // Declared first and therefore destroyed last, after the objects that refer to the page and
    // its thumbnail.
    vector_test::registration<VECTMAN_FORMAT_XPS> filter;
    ASSERT_TRUE(filter.ok());
    std::unique_ptr<PXDIB> info(DIB_object_create(30, 20, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8)));
    HIORRA image = nullptr;
    ASSERT_EQ(ORb_vector_page_create(info.get(), &image), 0);
    ip_test::image_ref page(image);
    const YT_EXTRA_DATA record{VECTMAN_FORMAT_XPS, vector_test::make(30, 20, 5)};
    ORb_vect_extra_data_set(image, 0, &record);
    HIORRA thumbnail = nullptr;
    // Asks for 7 x 4, while the checks below expect the drawing's own 30 x 20.
    ASSERT_EQ(iPX_IP_thumbnail_create(image, &thumbnail, 7, 4, 2, nullptr, 0, 50), 0);
    ip_test::image_ref held(thumbnail);
    ASSERT_TRUE(thumbnail);
    EXPECT_FALSE(iPX_image_is_vector(thumbnail));
    EXPECT_EQ(page_dib(thumbnail)->WidthGet(), 30);
    EXPECT_EQ(page_dib(thumbnail)->HeightGet(), 20);
    uint8_t got[3], want[3];
    page_dib(thumbnail)->PixelGet(11, 7, got, 3);
    // The wanted colour is computed from the same 30, 20 and 5 that the page's data was made with.
    vector_test::pixel(vector_test::drawing{30, 20, 5}, 11, 7, want);
    EXPECT_EQ(std::memcmp(got, want, 3), 0);
}

}  // namespace

// The mosaic has no raster to tile in a vector page: refused as an empty DIB, the page untouched.
TEST(GeometryVector, MosaicRefusesAVectorPage) {
    vector_page<VECTMAN_FORMAT_PDF> page;
    // Emptied first, so that record 0 below comes from the mosaic call.
    KR_error_clear();
    EXPECT_NE(iPX_FX_mosaic_tiles(page.image, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    int64_t code = 0;
    int32_t line = 0;
    KR_err_record_get(0, nullptr, 0, &line, &code, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(code, -3210);
    EXPECT_EQ(line, 1417);
    KR_error_clear();
    EXPECT_EQ(page.width(), 100);
}

namespace {

// The region of a page as {x, y, width, height, mask bits}; empty without one.
std::vector<int64_t> region_of(HIORRA image) {
    PXROIRecord record;
    if (ORr_NRA_get(image, &record) != 0 || !record.mask) return {};
    PXDIB* mask = page_dib(record.mask);
    // Place and size come before the bits, so a region that moved without changing shape still
    // compares as different.
    std::vector<int64_t> out = {record.x, record.y, mask->WidthGet(), mask->HeightGet()};
    std::vector<uint8_t> row(static_cast<std::size_t>(mask->WidthGet()));
    for (int64_t j = 0; j < mask->HeightGet(); ++j) {
        // Unpacked rows hold one byte per mask pixel, so no padding bits enter the comparison.
        mask->RowSegmentGet(0, j, mask->WidthGet(), row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// A failed ASSERT here leaves only this helper, not the test that called it; that is why the test
// checks that the region is not empty.
void attach_ellipse(HIORRA image) {
    PXROIRecord record;
    const PXNRAPoint corners[2] = {{5, 7}, {70, 30}};
    ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_ELLIPSE, corners, &record), 0);
    ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(image, &record, 1), 0);
}

}  // namespace

// A vector page's region turns by any angle as a raster page's of the same size does (whose turn
// the region tests hold to ImageMagick's).
TEST(GeometryVector, TheRegionTurnsWithTheDrawing) {
    struct turn {
        double degrees;
        uint32_t fit;
    };
    // Covers a fitted turn, an unfitted one in the other direction and one past the half turn.
    for (const turn t : {turn{30, 1}, turn{-15, 0}, turn{200, 1}}) {
        SCOPED_TRACE(std::to_string(t.degrees) + (t.fit ? " fitted" : ""));
        vector_page<VECTMAN_FORMAT_PDF> page;
        ip_test::image_ref raster(ip_test::page(100, 50, PX_CS_RGB, {8, 8, 8}, 3));
        attach_ellipse(page.image);
        attach_ellipse(raster.h);
        const std::vector<int64_t> before = region_of(page.image);
        ASSERT_FALSE(before.empty());
        KR_error_clear();
        ASSERT_EQ(iPX_IP_rotate_any_angle_ex(raster.h, t.degrees, t.fit, nullptr, 0), 0);
        ASSERT_EQ(iPX_IP_rotate_any_angle_ex(page.image, t.degrees, t.fit, nullptr, 0), 0);
        // Without this check, two regions that both stayed as they were would pass the comparison
        // below.
        EXPECT_NE(region_of(page.image), before);
        EXPECT_EQ(region_of(page.image), region_of(raster.h));
    }
}
