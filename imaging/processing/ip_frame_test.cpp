// The call frame: dispatcher refusals in order, errors recorded once and counted, the status
// callback's stop, the region wrapper, the operation table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ip_frame.h"
#include "ip_testing.h"
#include "model/nr_regions.h"
#include "model/pixel_access.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

using ip_test::image_ref;

// The test operation: inverts every working sample of the selected channels.
void invert_row(const PXIPOperation&, const PXIPWork& work, const PXIPCSOptions& rows, uint8_t* span, int64_t,
                int64_t count) {
    // Samples are interleaved, so sample c of pixel p starts at byte (p * n + c) * unit. With 3
    // channels of 1 byte, pixel 2, channel 1 is byte 7. Flipping whole bytes gives the same result
    // in either byte order: an unsigned v becomes 255 - v at 8 bits and 65535 - v at 16.
    const int64_t n = rows.working_channel_count, unit = rows.working_sample_size;
    for (int64_t p = 0; p < count; ++p) {
        for (int64_t c : work.channels) {
            uint8_t* s = span + (p * n + c) * unit;
            for (int64_t b = 0; b < unit; ++b) s[b] = static_cast<uint8_t>(~s[b]);
        }
    }
}

// Raises from inside the row loop.
void failing_row(const PXIPOperation&, const PXIPWork&, const PXIPCSOptions&, uint8_t*, int64_t y, int64_t) {
    // Rows other than 2 pass untouched, so the page needs at least three rows for the raise to
    // happen. The code, module name and line given here must match the "kernel raises" case, which
    // reads them back from the error record.
    if (y == 2) PX_raise_error(-401, nullptr, 7, 8, "TestModule", 4242);
}

// A page of three 32-bit RGB channels fits neither row, and the "format not in the kernel's table"
// case depends on that. At namespace scope the array outlives the operations built from it.
constexpr PXIPFormat kEightAndSixteen[] = {{0, 8, 16, false}, {PX_CS_INDEXED, 8, 8, true}};

// Returns a fresh operation by value, so a test can alter one trait of its copy without affecting
// the others. The stop test expects the module name and progress line set here in its error
// record.
PXIPOperation invert(uint32_t refusals = 0, PXIPChannels channels = PXIPChannels::all) {
    PXIPOperation op;
    op.name = "test_invert";
    op.region = PXIPRegion::yes;
    op.refusals = refusals;
    op.channels = channels;
    op.row = invert_row;
    op.formats = kEightAndSixteen;
    op.module = "TestInvert";
    op.progress_line = 77;
    return op;
}

// Builds an 8-bit indexed page whose 256 palette entries are all grey or all coloured. Entry 10 is
// {10, 10, 10} when grey and {10, 10, 245} otherwise. Since v never equals 255 - v for a whole
// number, the coloured palette has no grey entry at all.
HIORRA grey_palette_page(bool grey) {
    HIORRA image = ip_test::page(12, 6, PX_CS_INDEXED, {8}, 3);
    PXDIB* dib = page_dib(image);
    dib->PaletteAlloc(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        dib->PaletteGet()->Data()[i] = PXRGBQuad{v, v, static_cast<uint8_t>(grey ? v : 255 - v), 0};
    }
    return image;
}

TEST(ProcessingFrame, DispatcherRefusalsAreRecordedWithTheirCodeAndLine) {
    // One refusal: the operation and call to run, and the code, source name and line that must end
    // up in the error record. what labels the failure messages.
    struct Case {
        const char* what;
        HIORRA image;
        PXIPOperation op;
        PXIPCall call;
        int64_t code;
        const char* file;
        int32_t line;
    };
    // These owners must outlive the case table below, which holds bare handles taken from them.
    image_ref rgb(ip_test::page(12, 6, PX_CS_RGB, {8, 8, 8}, 1));
    image_ref runends(ip_test::page(12, 6, PX_CS_INDEXED, {1}, 2));
    image_ref colour_palette(grey_palette_page(false));
    image_ref grey16(ip_test::page(12, 6, PX_CS_GY, {16}, 4));
    image_ref rgb32(ip_test::page(12, 6, PX_CS_RGB, {32, 32, 32}, 5));
    HIORRA empty_handle = nullptr;
    {
        // The descriptor belongs to the test and is deleted once the handle exists; the handle
        // itself passes to an image_ref.
        PXDIB* info = DIB_object_create(4, 4, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8));
        ORb_empty_image_create(info, &empty_handle);
        delete info;
    }
    image_ref empty(empty_handle);
    // One byte for every value a 16-bit sample can take (2^16 = 65536). It is attached to grey16
    // alone, which makes that page the subject of the display LUT case.
    std::vector<uint8_t> lut(65536, 0);
    iPX_display_option_set(grey16.h, 2, lut.data());

    PXIPOperation tone = invert();
    tone.channels = PXIPChannels::tone;
    PXIPOperation warp = invert();
    // With warp set, a null image is expected to give -3210 at model_line instead of the -1005 at
    // 222 that the plain operation gives. The two warp cases pin that difference.
    warp.warp = true;
    warp.model_line = 1330;
    PXIPOperation erode = invert();
    // The mask admits grey and indexed pages, so the RGB page is refused, with model_line as the
    // recorded line.
    erode.models = PX_IP_MODEL(PX_CS_GY) | PX_IP_MODEL(PX_CS_INDEXED);
    erode.model_line = 1290;
    PXIPCall mode0;
    mode0.mode = 0;

    const Case cases[] = {
        {"no image", nullptr, invert(), {}, -1005, "RasterProcessing", 222},
        {"empty DIB", empty.h, invert(), {}, -1005, "RasterProcessing", 222},
        {"second image missing", rgb.h, invert(PX_IP_REFUSE_SECOND), {}, -1005, "RasterProcessing", 222},
        {"run-ends refused", runends.h, invert(PX_IP_REFUSE_RUNENDS), {}, -3210, "RasterProcessing", 201},
        {"colour palette refused", colour_palette.h, invert(PX_IP_REFUSE_PALETTE), {}, -3210, "RasterProcessing", 70},
        {"display LUT refused", grey16.h, invert(PX_IP_REFUSE_DISPLAY_LUT), {}, -3210, "RasterProcessing", 70},
        {"tone mode 0 without palette", rgb.h, tone, mode0, -3101, "RasterProcessing", 213},
        {"warp on run-ends", runends.h, warp, {}, -3210, "RasterProcessing", 1330},
        {"warp without image", nullptr, warp, {}, -3210, "RasterProcessing", 1330},
        {"model refused", rgb.h, erode, {}, -3210, "RasterProcessing", 1290},
        {"format not in the kernel's table", rgb32.h, invert(), {}, -3210, "RasterProcessing", 70},
        {"kernel raises",
         rgb.h,
         [] {
             // The lambda is called on the spot, so the table stores a finished operation that
             // differs from invert() in its row function alone.
             PXIPOperation op = invert();
             op.row = failing_row;
             return op;
         }(),
         {},
         -401,
         "TestModule",
         4242},
    };
    for (const Case& c : cases) {
        // Without the clear, a case that recorded nothing could pass on the record left by the
        // case before it.
        KR_error_clear();
        // The case is const, so the image goes into a copy of its call.
        PXIPCall call = c.call;
        call.image = c.image;
        // Starts at -1, which is neither success (0) nor failure (1), so a run that throws before
        // assigning also fails the status check.
        int32_t status = -1;
        EXPECT_NO_THROW(status = iPX_IP_run(c.op, call)) << c.what;
        EXPECT_EQ(status, 1) << c.what;
        const auto r = ip_test::last_record();
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.file, c.file) << c.what;
        EXPECT_EQ(r.line, c.line) << c.what;
    }
    // The checks come in the table's order: a run-ends image with a missing second image is -1005.
    KR_error_clear();
    // Both refusals apply to this call: the second image is missing and the page is run-ends. The
    // code -1005 rather than -3210 shows which one is tested first.
    PXIPCall call;
    call.image = runends.h;
    EXPECT_EQ(iPX_IP_run(invert(PX_IP_REFUSE_SECOND | PX_IP_REFUSE_RUNENDS), call), 1);
    EXPECT_EQ(ip_test::last_record().code, -1005);
    // A grey palette passes P; a failed dispatch leaves the image as it was.
    image_ref grey_palette(grey_palette_page(true));
    // The snapshot proves that the accepted run really changed samples; status 0 alone would also
    // fit a run that did nothing.
    const auto before = ip_test::bytes(grey_palette.h);
    call.image = grey_palette.h;
    EXPECT_EQ(iPX_IP_run(invert(PX_IP_REFUSE_PALETTE), call), 0);
    EXPECT_NE(ip_test::bytes(grey_palette.h), before);
    call.image = colour_palette.h;
    const auto colour_before = ip_test::bytes(colour_palette.h);
    EXPECT_EQ(iPX_IP_run(invert(PX_IP_REFUSE_PALETTE), call), 1);
    EXPECT_EQ(ip_test::bytes(colour_palette.h), colour_before);
}

// State handed to the status callback: how often it was called, how many calls it lets pass, and
// the (units left, total) pair of every call in order.
struct stop_after {
    int64_t calls = 0;
    int64_t allow = 0;
    std::vector<std::pair<int64_t, int64_t>> seen;
};

int32_t status_callback(void* user, int64_t progress, int64_t total) {
    auto* s = static_cast<stop_after*>(user);
    s->seen.emplace_back(progress, total);
    // The count is compared before it is incremented, so exactly allow calls answer 1. With allow
    // = 3, calls 0, 1 and 2 continue and the fourth stops the run; with allow = 0 the first one
    // does.
    return s->calls++ < s->allow ? 1 : 0;
}

TEST(ProcessingFrame, StatusCallbackStopsWithTheImageUnchanged) {
    // 0 stops at the first report. 3 stops at the fourth, after earlier rows have been reported as
    // done, and the image must still come back unchanged.
    for (int64_t allow : {0, 3}) {
        image_ref image(ip_test::page(9, 7, PX_CS_RGB, {8, 8, 8}, 9));
        const auto before = ip_test::bytes(image.h);
        stop_after state{0, allow, {}};
        ORr_status_callback_set(status_callback, &state);
        KR_error_clear();
        PXIPCall call;
        call.image = image.h;
        const int32_t status = iPX_IP_run(invert(), call);
        // The callback is removed before the checks because state is local to this pass; left in
        // place, it would point to a dead object in later runs.
        ORr_status_callback_set(nullptr, nullptr);
        EXPECT_EQ(status, 1);
        const auto r = ip_test::last_record();
        EXPECT_EQ(r.code, -2113);
        EXPECT_EQ(r.file, "TestInvert");
        EXPECT_EQ(r.line, 77);
        EXPECT_EQ(ip_test::bytes(image.h), before) << "allowed " << allow;
        // The first report comes with one of the 7 rows done, hence 6 left of 7.
        EXPECT_EQ(state.seen.front(), std::make_pair(int64_t{6}, int64_t{7}));
    }
    // A callback that lets it run: every row reported, units left reaching 0.
    image_ref image(ip_test::page(9, 7, PX_CS_RGB, {8, 8, 8}, 9));
    // 100 is far above the 7 reports expected, so this callback never asks for a stop.
    stop_after state{0, 100, {}};
    ORr_status_callback_set(status_callback, &state);
    PXIPCall call;
    call.image = image.h;
    EXPECT_EQ(iPX_IP_run(invert(), call), 0);
    ORr_status_callback_set(nullptr, nullptr);
    // Asserted rather than expected, because back() on an empty vector is undefined.
    ASSERT_EQ(state.seen.size(), 7u);
    EXPECT_EQ(state.seen.back(), std::make_pair(int64_t{0}, int64_t{7}));
}

TEST(ProcessingFrame, RectangleAndChannelsLimitTheWork) {
    image_ref image(ip_test::page(20, 10, PX_CS_RGB, {8, 8, 8}, 11));
    const auto before = ip_test::bytes(image.h);
    // Edges are inclusive and the left edge is clipped from -10 to 0, leaving 5 columns by 2 rows,
    // or 10 pixels.
    const YT_RECT rect{-10, 2, 4, 3};  // columns 0 to 4, rows 2 and 3
    PXIPCall call;
    call.image = image.h;
    call.rect = &rect;
    // Bit c selects channel c, so 0x2 is channel 1.
    call.flags = 0x2;  // green only
    EXPECT_EQ(iPX_IP_run(invert(0, PXIPChannels::selected), call), 0);
    const auto after = ip_test::bytes(image.h);
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 20; ++x)
            for (int64_t c = 0; c < 3; ++c) {
                // The bytes come without row padding, three per pixel. Pixel (4, 3), channel 1 is
                // (3 * 20 + 4) * 3 + 1 = 193.
                const std::size_t i = static_cast<std::size_t>((y * 20 + x) * 3 + c);
                const bool in = y >= 2 && y <= 3 && x <= 4 && c == 1;
                ASSERT_EQ(after[i], in ? 255 - before[i] : before[i]) << x << "," << y << "," << c;
            }
}

TEST(ProcessingFrame, EllipticalRegionChangesExactlyThePixelsInside) {
    const int64_t W = 40, H = 30;
    // Two layouts, three 8-bit channels and one 16-bit channel, check that the region is applied
    // by whole pixels whatever their byte size.
    for (const int32_t cs : {PX_CS_RGB, PX_CS_GY}) {
        const std::vector<int64_t> depths = cs == PX_CS_RGB ? std::vector<int64_t>{8, 8, 8} : std::vector<int64_t>{16};
        image_ref image(ip_test::page(W, H, cs, depths, 21));
        const auto before = ip_test::bytes(image.h);
        PXROIRecord record;
        const PXNRAPoint corners[2] = {{0, 0}, {24, 16}};
        ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_ELLIPSE, corners, &record), 0);
        // The shape reaches column 25 + 24 = 49 while the image ends at column 39, so the part
        // beyond must be clipped. Vertically it ends at 6 + 16 = 22 and fits within the 30 rows.
        record.x = 25;  // partly off the right edge
        record.y = 6;
        ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(image.h, &record, 1), 0);
        PXDIB* mask = page_dib(record.mask);
        const int64_t mw = mask->WidthGet(), mh = mask->HeightGet();
        // One byte per mask pixel, with rows mw bytes apart, so mask pixel (mx, my) is inside[my *
        // mw + mx]; nonzero means inside the shape.
        std::vector<uint8_t> inside(static_cast<std::size_t>(mw * mh));
        for (int64_t r = 0; r < mh; ++r) mask->RowSegmentGet(0, r, mw, inside.data() + r * mw, mw, PX_PIXEL_UNPACKED);

        // This rectangle covers columns and rows 0 to 3 and does not touch the region, so applying
        // it, or intersecting it with the region, would make the comparison fail.
        const YT_RECT ignored{0, 0, 3, 3};  // the caller's rectangle does not apply under a region
        PXIPCall call;
        call.image = image.h;
        call.rect = &ignored;
        EXPECT_EQ(iPX_IP_run(invert(), call), 0);
        const auto after = ip_test::bytes(image.h);
        // Bytes per pixel from the total size: 3600 / 1200 = 3 for RGB and 2400 / 1200 = 2 for
        // 16-bit grey.
        const int64_t px = std::ssize(after) / (W * H);
        int64_t changed = 0;
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < W; ++x) {
                const int64_t mx = x - record.x, my = y - record.y;
                // Image coordinates become mask coordinates by subtracting the region's position.
                // The bounds are tested first, so inside is never indexed outside the mask.
                const bool in =
                    mx >= 0 && my >= 0 && mx < mw && my < mh && inside[static_cast<std::size_t>(my * mw + mx)];
                for (int64_t b = 0; b < px; ++b) {
                    const std::size_t i = static_cast<std::size_t>((y * W + x) * px + b);
                    ASSERT_EQ(after[i], in ? static_cast<uint8_t>(~before[i]) : before[i]) << x << "," << y;
                }
                changed += in;
            }
        // An empty mask would satisfy all the comparisons above with nothing changed; this makes
        // sure the ellipse covered a real area.
        EXPECT_GT(changed, 100);
        ORr_NRA_flag_set(image.h, 0);
    }
}

TEST(ProcessingFrame, OperationTableDeclaresEachExportOnce) {
    std::set<std::string> names;
    // insert reports false in second for a name already present, so a duplicate row fails. rfind
    // with start position 0 can match at position 0 alone, which makes it a starts-with test.
    for (const PXIPOperation& op : ORb_IP_operation_table()) {
        EXPECT_TRUE(names.insert(op.name).second) << op.name;
        // Exports, and internal entries that have no export (named as the entry).
        EXPECT_TRUE(std::string(op.name).rfind("PX_IP_", 0) == 0 || std::string(op.name).rfind("PX_FX_", 0) == 0 ||
                    std::string(op.name).rfind("iPX_IP_", 0) == 0);
    }
    const PXIPOperation* pinch = ORb_IP_operation_find("PX_FX_pinch");
    // Asserted because the next lines dereference the pointer.
    ASSERT_NE(pinch, nullptr);
    EXPECT_TRUE(pinch->warp);
    EXPECT_EQ(pinch->model_line, 1330);
    EXPECT_EQ(ORb_IP_operation_find("PX_IP_smooth")->region, PXIPRegion::none);
    EXPECT_EQ(ORb_IP_operation_find("PX_FX_oilify")->region, PXIPRegion::whole);
    EXPECT_EQ(ORb_IP_operation_find("PX_IP_flip")->null_line, 1420);
    EXPECT_EQ(ORb_IP_operation_find("nothing"), nullptr);

    // A declared row without its implementation yet is refused (-900), never run.
    image_ref image(ip_test::page(4, 4, PX_CS_RGB, {8, 8, 8}, 1));
    PXIPCall call;
    call.image = image.h;
    KR_error_clear();
    // A copy, so the shared table row keeps its implementation. The entry check is removed as
    // well, so that it cannot refuse the call before the missing implementation is noticed.
    PXIPOperation declared = *ORb_IP_operation_find("PX_FX_ripple");
    declared.implementation = nullptr;
    declared.entry_check = nullptr;
    EXPECT_EQ(iPX_IP_run(declared, call), 1);
    EXPECT_EQ(ip_test::last_record().code, -900);
}

}  // namespace

namespace {

TEST(ProcessingFrame, ColourArgumentsAndPixelChecks) {
    image_ref rgb16(ip_test::page(4, 4, PX_CS_RGB, {16, 16, 16}, 1));
    const PXDIB* dib = page_dib(rgb16.h);
    const uint8_t bytes[3] = {1, 2, 3};
    const auto pixel = ORb_IP_pixel_from_bytes(dib, bytes);
    // When the legacy mode is 0 the bytes are taken in reverse channel order, so channel 0 gets 3
    // instead of 1. The middle channel is 2 in both orders and needs no such case.
    const bool swapped = ORb_pix_access_legacy_mode_get() == 0;
    // Bytes are scaled to the image's 16 bits by a shift of 8: 3 becomes 768 and 1 becomes 256.
    EXPECT_EQ(pixel->ValueGet(0), (swapped ? 3 : 1) << 8);
    EXPECT_EQ(pixel->ValueGet(1), 2 << 8);
    EXPECT_EQ(ORb_IP_pixel_from_bytes(dib, nullptr)->ValueGet(2), 0);

    image_ref grey4(ip_test::page(4, 4, PX_CS_GY, {4}, 1));
    EXPECT_EQ(ORb_IP_pixel_from_bytes(page_dib(grey4.h), bytes)->ValueGet(0), 0);  // 1 >> 4
    // Both results fit v * 256 + 255: 255 gives 65535, and 0 gives 255 rather than 0.
    EXPECT_EQ(ORb_IP_intensity_scale(255, dib), 65535);
    EXPECT_EQ(ORb_IP_intensity_scale(0, dib), 255);

    // A background pixel of the wrong width is refused by the entry, before anything runs.
    PXIPOperation op;
    op.name = "test_pixel";
    op.row = invert_row;
    // args carries no type, so callers of this operation must point it at a PXPixel.
    op.entry_check = [](const PXIPCall& call) {
        ORb_IP_pixel_check(page_dib(call.image), static_cast<const PXPixel*>(call.args));
    };
    // The channel count matches the image; the depth, 8 against 16 bits, is the mismatch.
    PXPixel narrow;
    narrow.Init(3, 8);
    PXIPCall call;
    call.image = rgb16.h;
    call.args = &narrow;
    const auto before = ip_test::bytes(rgb16.h);
    KR_error_clear();
    EXPECT_EQ(iPX_IP_run(op, call), 1);
    EXPECT_EQ(ip_test::last_record().code, -3210);
    EXPECT_EQ(ip_test::last_record().file, "c_Processing");
    EXPECT_EQ(ip_test::last_record().line, 84);
    EXPECT_EQ(ip_test::bytes(rgb16.h), before);
    PXPixel right;
    right.Init(3, 16);
    // The same call runs again with a matching pixel, so the earlier refusal is tied to the pixel
    // and not to the rest of the call.
    call.args = &right;
    KR_error_clear();
    EXPECT_EQ(iPX_IP_run(op, call), 0);
}

}  // namespace

namespace {

// x and y go in and are moved by the shift; the other two are filled in by the implementation.
// Their defaults, 0 and true, differ from the expected results, so an implementation that never
// ran is noticed.
struct point_args {
    int64_t x = 0, y = 0;
    int64_t seen_width = 0;
    bool had_rect = true;
};

TEST(ProcessingFrame, RegionCopyGetsPositionsInItsOwnCoordinates) {
    image_ref image(ip_test::page(30, 20, PX_CS_GY, {8}, 5));
    PXROIRecord record;
    const PXNRAPoint corners[2] = {{0, 0}, {9, 9}};
    ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_RECTANGLE, corners, &record), 0);
    // The rectangle spans 10 columns, 0 to 9. Placed at -3 it covers image columns -3 to 6, and
    // clipping leaves 0 to 6, the width of 7 expected below.
    record.x = -3;  // the copy starts at the image's column 0
    record.y = 4;
    ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(image.h, &record, 1), 0);
    PXIPOperation op;
    op.name = "test_point";
    op.region = PXIPRegion::whole;
    // dx and dy are the copy's origin in the image, here (0, 4), so (12, 9) becomes (12, 5). The
    // result is not clamped: x = 12 lies beyond the copy's 7 columns. The caller's own struct is
    // modified.
    op.shift = [](PXIPCall& call, int64_t dx, int64_t dy) {
        auto* a = static_cast<point_args*>(call.args);
        a->x -= dx;
        a->y -= dy;
    };
    // Returning null is not a failure; the run is still expected to answer 0.
    op.implementation = [](const PXIPOperation&, PXIPWork& work) -> PXDIB* {
        auto* a = static_cast<point_args*>(work.call->args);
        a->seen_width = work.dib->WidthGet();
        a->had_rect = work.call->rect != nullptr;
        return nullptr;
    };
    point_args args{12, 9};
    // A rectangle is passed on purpose, so that had_rect can show it is gone by the time the
    // implementation runs on the region copy.
    const YT_RECT rect{0, 0, 1, 1};
    PXIPCall call;
    call.image = image.h;
    call.rect = &rect;
    call.args = &args;
    KR_error_clear();
    EXPECT_EQ(iPX_IP_run(op, call), 0);
    EXPECT_EQ(args.x, 12);
    EXPECT_EQ(args.y, 5);
    EXPECT_EQ(args.seen_width, 7);
    EXPECT_FALSE(args.had_rect);
    ORr_NRA_flag_set(image.h, 0);
}

}  // namespace

namespace {

TEST(ProcessingFrame, TableRowsRefuseWhatTheirOperationsCannotTake) {
    // depths holds one entry per channel, so its length must suit the colour space.
    struct Case {
        const char* operation;
        int32_t colorspace;
        std::vector<int64_t> depths;
        int64_t code;
        int32_t line;
    };
    const Case cases[] = {
        {"PX_IP_blend_with_LUT", PX_CS_RGB, {16, 16, 16}, -3000, 1205},
        {"PX_IP_blend_with_LUT", PX_CS_CMYK, {16, 16, 16, 16}, -3000, 1214},
        {"PX_IP_blend_with_LUT", PX_CS_GY, {32}, -3000, 1210},
        {"PX_IP_transform_with_LUT", PX_CS_GY, {16}, -401, 431},
        {"PX_IP_transform_with_LUT_ex", PX_CS_GY, {32}, -401, 458},
        {"PX_IP_transform_with_LUT_ex", PX_CS_RGB, {8, 8, 8}, -401, 454},  // no tables given
        {"PX_FX_oilify", PX_CS_GY, {32}, -3000, 1589},
        {"PX_IP_color_reduce_octree", PX_CS_RGB, {16, 16, 16}, -2413, 1016},
        {"PX_IP_color_reduce_halftone", PX_CS_GY, {12}, -2413, 940},
        {"PX_IP_color_reduce_to_bitonal", PX_CS_INDEXED, {1}, -3210, 201},
        {"PX_IP_erode", PX_CS_RGB, {8, 8, 8}, -3210, 1290},
        {"PX_FX_lens_flare", PX_CS_GY, {8}, -3210, 1505},
        {"PX_IP_remove_redeye", PX_CS_GY, {8}, -3210, 1484},
        {"PX_FX_pinch", PX_CS_INDEXED, {1}, -3210, 1330},
    };
    for (const Case& c : cases) {
        image_ref image(ip_test::page(8, 8, c.colorspace, c.depths, 3));
        PXIPCall call;
        call.image = image.h;
        // The image serves as its own second image, so the two-image rows get past the
        // missing-image check and reach the refusal under test.
        call.second = image.h;  // for the rows that take two images
        KR_error_clear();
        EXPECT_EQ(iPX_IP_run(*ORb_IP_operation_find(c.operation), call), 1) << c.operation;
        const auto r = ip_test::last_record();
        // The label reads as channels x depth, for example "3x16".
        EXPECT_EQ(r.code, c.code) << c.operation << " " << c.depths.size() << "x" << c.depths[0];
        EXPECT_EQ(r.line, c.line) << c.operation << " " << c.depths.size() << "x" << c.depths[0];
    }
}

}  // namespace

namespace {

// What the replaced implementation was given. The -1 marks a run that never reached it.
struct chosen {
    int32_t colorspace = -1;
    std::vector<int64_t> channels;
};

TEST(ProcessingFrame, WorkingModelAndChannelsFollowTheRowsRule) {
    struct Case {
        const char* operation;
        int32_t colorspace;
        std::vector<int64_t> depths;
        uint32_t flags;
        int32_t mode;
        int32_t want_model;
        std::vector<int64_t> want;
    };
    // The rules these rows pin: flags 0 means all colour channels, and so does a mask that selects
    // none (0x8 on RGB). For contrast invert, CMYK bits start at 0x20, so 0x60 gives channels 0
    // and 1, while LAB works on channel 0 alone even with flags 7. Spotlight leaves the alpha
    // channel out. Emboss on CMYK and posterize on grey work in RGB, so their channel lists follow
    // the working model and not the page.
    const Case cases[] = {
        {"PX_IP_convolve_matrix", PX_CS_GY, {8}, 7, 1, PX_CS_GY, {0}},
        {"PX_IP_convolve_matrix", PX_CS_RGB, {8, 8, 8}, 0, 1, PX_CS_RGB, {0, 1, 2}},
        {"PX_IP_convolve_matrix", PX_CS_RGB, {8, 8, 8}, 0x2, 1, PX_CS_RGB, {1}},
        {"PX_IP_convolve_matrix", PX_CS_INDEXED, {1}, 0, 1, PX_CS_INDEXED, {0}},
        {"PX_IP_blend_percent", PX_CS_CMYK, {8, 8, 8, 8}, 0, 1, PX_CS_CMYK, {0, 1, 2, 3}},
        {"PX_IP_blend_percent", PX_CS_INDEXED, {1}, 0, 1, PX_CS_INDEXED, {0}},
        {"PX_IP_contrast_invert", PX_CS_GY, {8}, 0, 1, PX_CS_GY, {0}},
        {"PX_IP_contrast_invert", PX_CS_RGB, {8, 8, 8}, 0, 1, PX_CS_RGB, {0, 1, 2}},
        {"PX_IP_contrast_invert", PX_CS_LAB, {8, 8, 8}, 7, 1, PX_CS_LAB, {0}},
        {"PX_IP_contrast_invert", PX_CS_CMYK, {8, 8, 8, 8}, 0x60, 1, PX_CS_CMYK, {0, 1}},
        {"PX_IP_contrast_invert", PX_CS_RGB, {8, 8, 8}, 0x8, 1, PX_CS_RGB, {0, 1, 2}},  // nothing chosen
        {"PX_FX_spotlight", PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}, 0, 1, PX_CS_RGB | PX_CS_FLAG_ALPHA, {0, 1, 2}},
        {"PX_FX_emboss", PX_CS_CMYK, {8, 8, 8, 8}, 0, 1, PX_CS_RGB, {0, 1, 2}},
        {"PX_FX_posterize", PX_CS_GY, {8}, 0, 1, PX_CS_RGB, {0, 1, 2}},
    };
    // Static so that the lambda below can write to it without a capture.
    static chosen seen;
    for (const Case& c : cases) {
        image_ref image(ip_test::page(6, 6, c.colorspace, c.depths, 4));
        // A copy again: the lines below strip its checks and replace its implementation, which
        // must not reach the shared table.
        PXIPOperation op = *ORb_IP_operation_find(c.operation);
        // No second image is supplied here, and blend percent would otherwise be refused before
        // its channels are chosen.
        op.refusals &= ~PX_IP_REFUSE_SECOND;
        op.entry_check = nullptr;  // the operation's own arguments are not given here
        op.implementation = [](const PXIPOperation&, PXIPWork& work) -> PXDIB* {
            seen = {work.colorspace, work.channels};
            return nullptr;
        };
        PXIPCall call;
        call.image = image.h;
        call.flags = c.flags;
        call.mode = c.mode;
        // Reset for every case; otherwise a run that skipped the implementation could pass on the
        // previous case's values.
        seen = {};
        KR_error_clear();
        EXPECT_EQ(iPX_IP_run(op, call), 0) << c.operation;
        EXPECT_EQ(seen.colorspace, c.want_model) << c.operation << " flags " << c.flags;
        EXPECT_EQ(seen.channels, c.want) << c.operation << " flags " << c.flags;
    }
}

}  // namespace
