// Area statistics, the per-pixel walk, area detection from a seed (a caller's test, a tolerance
// about the seed's colour, redness), red-eye removal and the hue selection table.
//
// Samples are read in the DIB's storage form (8, 16 or 32 bits); run-ends pages are read
// through their unpacked rows, one byte 0 or 1 per pixel, never as run-list words. The fill keeps
// a visited map of one byte per pixel, sized with checked arithmetic, and a stack of spans in
// place of recursion.
#include "ip_area.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ip_frame.h"
#include "ip_rect.h"
#include "model/sample_bytes.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/px_palette.h"
#include "model/px_pixel.h"
#include "model/raster_limits.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

// Both numbers travel with the exception as its details, for example the refused seed position or
// the page's width and height.
[[noreturn]] void invalid(int64_t v1 = 0, int64_t v2 = 0) { PX_RAISE(-401, "Incoming parameter is invalid", v1, v2); }

// The pixels of a DIB in their storage form; run-ends pages unpacked once, a byte per pixel.
class pixel_source {
public:
    // Keeps the DIB by pointer and reads its shape once. A run-ends page is unpacked whole here,
    // at a stride of w_ bytes, since its stored rows cannot be addressed by pixel; other kinds are
    // read in place from their rows.
    explicit pixel_source(PXDIB* dib) : dib_(dib), w_(dib->WidthGet()), h_(dib->HeightGet()) {
        if (dib->KindGet() == PX_DIB_KIND_RUNENDS) {
            const int64_t size = px_checked_mul(w_, h_);
            // The size has to be accepted before the resize below, so that a huge width and height
            // raise -401 and no allocation is tried.
            if (!px_raster_size_ok(size)) invalid(w_, h_);
            bytes_.resize(static_cast<std::size_t>(size));
            for (int64_t y = 0; y < h_; ++y)
                dib->RowSegmentGet(0, y, w_, bytes_.data() + y * w_, w_, PX_PIXEL_UNPACKED);
            // A run-ends pixel is reported as 1 bit although it takes a whole byte in the copy, so
            // a test must not work out its sample size as bits / 8, which would be 0 here.
            bits = 1;
            channels = 1;
            pixel_bytes = 1;
        } else {
            bits = dib->StorageBitsGet();
            channels = dib->ChannelCount();
            // Whole bytes per pixel: three channels of 16 bits give 16 / 8 * 3 = 6.
            pixel_bytes = bits / 8 * channels;
        }
    }
    // No range check: x and y must lie on the page. An empty bytes_ marks a page read in place.
    // For a run-ends page the pointer leads into the unpacked copy, and nothing written there goes
    // back to the DIB.
    uint8_t* at(int64_t x, int64_t y) {
        if (!bytes_.empty()) return bytes_.data() + y * w_ + x;
        return static_cast<uint8_t*>(dib_->RowPtrGet(y)) + x * pixel_bytes;
    }
    int64_t bits = 8, channels = 1, pixel_bytes = 1;

private:
    // Borrowed, not owned: the DIB must outlive this object.
    PXDIB* dib_;
    int64_t w_, h_;
    std::vector<uint8_t> bytes_;
};

// The 1-bit run-ends mask of the box's part of the visited map, black at 0 and white at 1.
HIORRA mask_page(const std::vector<uint8_t>& visited, int64_t width, int64_t left, int64_t top, int64_t right,
                 int64_t bottom) {
    // The box's edges are inclusive, hence the + 1: left 3 and right 7 make a mask 5 pixels wide.
    const int64_t w = right - left + 1, h = bottom - top + 1;
    auto dib = std::make_unique<PXDIBRunEnds>(w, h, PXColorSpace(PX_CS_INDEXED));
    dib->PaletteAlloc(2);
    PXRGBQuad* entries = dib->PaletteGet()->Data();
    entries[0] = PXRGBQuad{0, 0, 0, 0};
    entries[1] = PXRGBQuad{255, 255, 255, 0};
    dib->RasterAlloc();
    // A DIB still empty after RasterAlloc counts as a failed allocation.
    if (dib->IsEmpty()) PX_RAISE(-1000, nullptr, w, h);
    // The visited map keeps the stride of the full page, so a mask row starts at (top + y) * width
    // + left: with width 10, top 2 and left 3, mask row 1 is read from index 33.
    for (int64_t y = 0; y < h; ++y)
        dib->RowSegmentSet(0, y, w, visited.data() + (top + y) * width + left, w, PX_PIXEL_UNPACKED);
    HIORRA page = nullptr;
    // release() gives up this function's ownership at the call. A status of 0 with a null page is
    // treated as a failure too.
    if (ORb_image_create_from_DIB(dib.release(), &page) != 0 || !page) PX_RAISE(-1000, nullptr, w, h);
    return page;
}

}  // namespace

// A span fill: take a pixel from the stack, widen it to a run along its row, then leave one seed
// for each run of passing pixels that touches it in the rows above and below. The test accepts a
// pixel by returning 0. The result is a mask of the bounding box plus the box's left and top
// corner on the page.
PXIPAreaResult ORb_IP_detect_area_std(PXDIB* dib, int64_t seed_x, int64_t seed_y, PXIPPixelTest test, void* data) {
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    // Neither the visited map nor pixel_source checks its index, so a seed off the page has to be
    // refused before either is used.
    if (seed_x < 0 || seed_y < 0 || seed_x >= w || seed_y >= h) invalid(seed_x, seed_y);
    const int64_t size = px_checked_mul(w, h);
    if (!px_raster_size_ok(size)) invalid(w, h);
    pixel_source pixels(dib);
    std::vector<uint8_t> visited(static_cast<std::size_t>(size), 0);
    // The visited map is asked first, so the test is not called for a pixel already taken. A
    // refused pixel leaves no mark and can be tested again from another span, so the test should
    // give the same answer for the same pixel each time.
    auto passes = [&](int64_t x, int64_t y) {
        return visited[static_cast<std::size_t>(y * w + x)] == 0 &&
               test(pixels.bits, pixels.channels, data, pixels.at(x, y)) == 0;
    };
    // The box starts as the seed itself, so the mask is at least 1 x 1 even when no neighbour
    // passes.
    int64_t left = seed_x, right = seed_x, top = seed_y, bottom = seed_y;
    // Spans waiting to be looked at: a pixel of a row to grow a span from.
    struct seed {
        int64_t x, y;
    };
    std::vector<seed> stack;
    // Every pixel pushed passed its test, except the seed, which belongs to the area untested.
    // A pixel is marked when it is pushed, so none is pushed twice and the stack never holds
    // more entries than the area has pixels.
    auto push = [&](int64_t x, int64_t y) {
        visited[static_cast<std::size_t>(y * w + x)] = 1;
        stack.push_back({x, y});
    };
    push(seed_x, seed_y);
    while (!stack.empty()) {
        const seed s = stack.back();
        stack.pop_back();
        // The span grows from the seed in both directions, and its pixels are marked without being
        // pushed. If columns 2 to 6 pass and the seed is at 4, a ends at 2 and b at 6.
        int64_t a = s.x, b = s.x;
        while (a > 0 && passes(a - 1, s.y)) visited[static_cast<std::size_t>(s.y * w + --a)] = 1;
        while (b + 1 < w && passes(b + 1, s.y)) visited[static_cast<std::size_t>(s.y * w + ++b)] = 1;
        left = std::min(left, a), right = std::max(right, b);
        top = std::min(top, s.y), bottom = std::max(bottom, s.y);
        // One seed per run of passing pixels above and below the span.
        for (const int64_t y : {s.y - 1, s.y + 1}) {
            // The span may lie on the first or last row of the page, where one of the two
            // neighbours does not exist.
            if (y < 0 || y >= h) continue;
            // Only columns a to b are searched, so the area joins through shared sides and not
            // through corners. With a span of 2 to 6 and passing pixels at 2, 3 and 5 in the next
            // row, 2 and 5 are pushed.
            for (int64_t x = a; x <= b; ++x) {
                if (!passes(x, y)) continue;
                // The rest of the run is stepped over unmarked. The pushed pixel collects it when
                // it is popped and grown, including any part that reaches past a or b.
                push(x, y);
                while (x + 1 <= b && passes(x + 1, y)) ++x;
            }
        }
    }
    return {left, top, mask_page(visited, w, left, top, right, bottom)};
}

namespace {

// What threshold_test needs: inclusive limits for each channel and the layout of a sample. The
// arrays hold 16 channels, so whoever fills them must refuse a DIB with more.
struct threshold_range {
    int64_t low[16], high[16];
    int64_t channels, bytes;
    bool is_signed;
};

// Ignores the bit and channel counts passed in and uses those in the range: a run-ends pixel is
// announced as 1 bit but read as one byte. A pixel passes with 0 only if every channel is within
// its limits.
int32_t threshold_test(int64_t, int64_t, void* data, const uint8_t* pixel) {
    const auto* r = static_cast<const threshold_range*>(data);
    for (int64_t c = 0; c < r->channels; ++c) {
        const int64_t v = px_sample_read(pixel + c * r->bytes, r->bytes, r->is_signed);
        if (v < r->low[c] || v > r->high[c]) return 1;
    }
    return 0;
}

// Settings for redeye_test: k scales green + blue, bytes is the size of one sample, and cmyk
// selects the inverted reading.
struct redness {
    double k;
    int64_t bytes;
    bool cmyk;
};

// The red-eye test: red at least (green + blue) x k, in RGB or in the RGB of 8-bit CMYK.
int32_t redeye_test(int64_t, int64_t, void* data, const uint8_t* pixel) {
    const auto* r = static_cast<const redness*>(data);
    int64_t red, green, blue, top;
    if (r->cmyk) {
        // CMYK with wider samples has no conversion here, so each tested pixel is refused and the
        // area stays the seed alone.
        if (r->bytes != 1) return 1;
        red = 255 - pixel[0], green = 255 - pixel[1], blue = 255 - pixel[2];
        // The part common to all three is grey and is taken off, so only the colour is compared. C
        // 20, M 200, Y 180 invert to 235, 55, 75; less 55 that leaves 180, 0, 20. The fourth
        // sample is not read.
        const int64_t m = std::min({red, green, blue});
        red -= m, green -= m, blue -= m;
        top = 255;
    } else {
        red = static_cast<int64_t>(px_sample_get(pixel, r->bytes));
        green = static_cast<int64_t>(px_sample_get(pixel + r->bytes, r->bytes));
        blue = static_cast<int64_t>(px_sample_get(pixel + 2 * r->bytes, r->bytes));
        top = r->bytes == 4 ? 4294967295LL : (int64_t{1} << (8 * r->bytes)) - 1;
    }
    const double t = static_cast<double>(green + blue) * r->k;
    // The limit is held to the largest sample while still a double, since converting a double too
    // large for int64_t is undefined. With 8-bit samples, green + blue = 300 and k = 2 the limit
    // of 600 becomes 255, so full red still passes.
    const int64_t T = t >= static_cast<double>(top) ? top : static_cast<int64_t>(t);
    return red >= std::min(T, top) ? 0 : 1;
}

// Needed before any clamping: a NaN compares false with both bounds, so std::clamp would not stop
// it from reaching a conversion to an integer.
void check_finite(double v) {
    if (!std::isfinite(v)) invalid();
}

}  // namespace

// Reads the seed's samples, turns the tolerance into a low and a high limit for each channel and
// lets the general fill run with threshold_test.
PXIPAreaResult ORb_IP_detect_area_with_threshold_std(PXDIB* dib, int64_t seed_x, int64_t seed_y, double tolerance) {
    check_finite(tolerance);
    if (dib->ChannelCount() > 16) invalid(dib->ChannelCount());
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    // The fill makes this check as well, but the seed's samples are read from the raster before it
    // is called.
    if (seed_x < 0 || seed_y < 0 || seed_x >= w || seed_y >= h) invalid(seed_x, seed_y);
    threshold_range range{};
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    // A run-ends page is described as one channel of one unsigned byte, matching the unpacked
    // pixels that pixel_source hands to the test.
    range.channels = runends ? 1 : dib->ChannelCount();
    range.bytes = runends ? 1 : dib->StorageBitsGet() / 8;
    range.is_signed = !runends && dib->IsSignedGet() != 0;
    // The tolerance is a fraction of the sample range.
    const double t = std::clamp(tolerance, 0.0, 1.0);
    const int64_t top = range.bytes == 4 ? 4294967295LL : (int64_t{1} << (8 * range.bytes)) - 1;
    // Adding 0.5 rounds to the nearest level: a tolerance of 0.1 on 8-bit samples is 25.5, which
    // becomes 26.
    const auto f = static_cast<int64_t>(t * static_cast<double>(top) + 0.5);
    // The whole sample range, so that a tolerance of 0 still takes the pixels equal to a seed
    // at its lowest value.
    const int64_t lowest = range.is_signed ? -(top / 2) - 1 : 0;
    // For signed 16-bit samples top is 65535, which gives limits of -32768 and 32767.
    const int64_t highest = range.is_signed ? top / 2 : top;
    // The seed alone is read: the fill unpacks a run-ends page once, for itself.
    const int64_t pb = range.channels * range.bytes;
    std::vector<uint8_t> seed(static_cast<std::size_t>(pb));
    if (runends)
        dib->RowSegmentGet(seed_x, seed_y, 1, seed.data(), 1, PX_PIXEL_UNPACKED);
    else
        std::memcpy(seed.data(), static_cast<const uint8_t*>(dib->RowPtrGet(seed_y)) + seed_x * pb,
                    static_cast<std::size_t>(pb));
    for (int64_t c = 0; c < range.channels; ++c) {
        const int64_t v = px_sample_read(seed.data() + c * range.bytes, range.bytes, range.is_signed);
        // Worked in int64_t, so v - f and v + f cannot wrap at the sample's own width. An unsigned
        // 8-bit seed of 250 with f = 26 accepts 224 to 255.
        range.low[c] = std::max(v - f, lowest);
        range.high[c] = std::min(v + f, highest);
    }
    // The range lives on this stack frame. That is enough because the fill has finished with it
    // when it returns.
    return ORb_IP_detect_area_std(dib, seed_x, seed_y, threshold_test, &range);
}

// The same fill with redeye_test: the area grows over neighbours whose red reaches factor times
// green + blue. The seed belongs to the area even if it is not red itself.
PXIPAreaResult ORb_IP_detect_redeye_area_std(PXDIB* dib, int64_t seed_x, int64_t seed_y, double factor) {
    check_finite(factor);
    redness r{factor, dib->StorageBitsGet() / 8, dib->ColorSpaceGet().id() == PX_CS_CMYK};
    return ORb_IP_detect_area_std(dib, seed_x, seed_y, redeye_test, &r);
}

// Works in place over the whole DIB. A pixel whose red reaches T = (green + blue) x factor has its
// red rebuilt from T, and a share of the excess, scaled by strength, is spread over the three
// colours.
void ORb_IP_remove_redeye_std(PXDIB* dib, double factor, double strength) {
    check_finite(factor);
    check_finite(strength);
    const bool cmyk = dib->ColorSpaceGet().id() == PX_CS_CMYK;
    const int64_t bytes = dib->StorageBitsGet() / 8, pb = bytes * dib->ChannelCount();
    // These pages are left untouched without an error: there are no three colour samples to
    // balance, or the CMYK samples are wider than the 8-bit arithmetic below.
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS || (cmyk && bytes != 1) || dib->ChannelCount() < 3) return;
    const int64_t top = cmyk ? 255 : bytes == 4 ? 4294967295LL : (int64_t{1} << (8 * bytes)) - 1;
    // Below the int64_t limit of about 9.2e18 with room to spare, so the conversions are defined
    // and sums such as green + o + o / 2 do not overflow.
    const double ceiling = 1e18;
    auto clamp_d = [&](double v) { return std::clamp(v, -ceiling, ceiling); };
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(y));
        for (int64_t x = 0; x < dib->WidthGet(); ++x) {
            uint8_t* p = row + x * pb;
            int64_t red, green, blue, m = 0;
            if (cmyk) {
                red = 255 - p[0], green = 255 - p[1], blue = 255 - p[2];
                // The grey part is set aside in m and taken into account again when the inks are
                // written back.
                m = std::min({red, green, blue});
                red -= m, green -= m, blue -= m;
            } else {
                red = static_cast<int64_t>(px_sample_get(p, bytes));
                green = static_cast<int64_t>(px_sample_get(p + bytes, bytes));
                blue = static_cast<int64_t>(px_sample_get(p + 2 * bytes, bytes));
            }
            const auto T = static_cast<int64_t>(clamp_d(static_cast<double>(green + blue) * factor));
            if (red < T) continue;
            // An eighth below T. With red 200, green 40, blue 60, factor 1 and strength 1, T is
            // 100 and base is 88.
            const int64_t base = T - T / 8;
            // The excess of red over base, scaled and divided by three: (200 - 88) / 3 gives 37
            // after truncation.
            const auto o = static_cast<int64_t>(clamp_d(static_cast<double>(red - base) * strength / 3.0));
            // Continuing the example, red becomes 88 + 18 = 106, green 40 + 37 + 18 = 95 and blue
            // 60 + 37 = 97, which is close to neutral.
            int64_t values[3] = {base + o / 2, green + o + o / 2, blue + o};
            for (int64_t& v : values) {
                if (o > 0 && v > top) v = top;
                if (o < 0 && v < 0) v = 0;
                v = std::clamp<int64_t>(v, 0, top);
            }
            if (cmyk) {
                // Back to ink, with m added to the light again: a new red of 45 and m = 55 give C
                // = 255 - 45 - 55 = 155. The sum of value and m can exceed 255, hence the floor at
                // 0. The fourth sample keeps its value.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::max<int64_t>(255 - values[c] - m, 0));
            } else {
                for (int c = 0; c < 3; ++c) px_sample_put(p + c * bytes, bytes, values[c]);
            }
        }
        // Each row fetched for writing is flushed, changed or not, and the DIB itself once after
        // the last row.
        dib->RowFlush(y);
    }
    dib->Flush();
}

// Calls the function once per pixel, row by row from the top and left to right, with a pointer it
// may write through. It covers the whole DIB it is given and takes no rectangle.
void ORb_IP_process_area_std(PXDIB* dib, PXIPPixelFunction function, void* data) {
    const int64_t w = dib->WidthGet();
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS) {
        // The caller sees and may change one byte 0 or 1 per pixel; the row is stored back.
        std::vector<uint8_t> row(static_cast<std::size_t>(w));
        for (int64_t y = 0; y < dib->HeightGet(); ++y) {
            dib->RowSegmentGet(0, y, w, row.data(), w, PX_PIXEL_UNPACKED);
            for (int64_t x = 0; x < w; ++x) function(1, 1, data, row.data() + x);
            // Only the lowest bit of what the function left is kept, so 255 is stored as 1 but 2
            // as 0.
            for (uint8_t& v : row) v &= 1;
            dib->RowSegmentSet(0, y, w, row.data(), w, PX_PIXEL_UNPACKED);
        }
        return;
    }
    const int64_t bits = dib->StorageBitsGet(), n = dib->ChannelCount(), pb = bits / 8 * n;
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(y));
        for (int64_t x = 0; x < w; ++x) function(bits, n, data, row + x * pb);
        dib->RowFlush(y);
    }
    dib->Flush();
}

// Measures in the working form chosen by colorspace, which PXIPCSOptions supplies row by row, and
// writes one value per listed channel into result.
void ORb_IP_area_info_get_std(PXDIB* dib, int32_t statistic, PXPixel* result, int32_t colorspace,
                              const std::vector<int64_t>& channels, const PXIPRect& rect) {
    PXIPCSOptions rows(dib, colorspace, &channels, 0);
    const int64_t n = rows.working_channel_count, bytes = rows.working_sample_size;
    result->Init(n, bytes * 8);
    // result is already set up at this point, so an empty rectangle yields an initialised pixel
    // with nothing measured. Returning here also keeps the area from being 0 in the division for
    // the mean.
    if (rect.width <= 0 || rect.height <= 0) return;
    std::vector<int64_t> listed;
    // Channel numbers the working form does not have are dropped silently: of 0, 2 and 5 with
    // three channels, 0 and 2 remain.
    for (const int64_t c : rows.channels)
        if (c >= 0 && c < n) listed.push_back(c);
    if (statistic == 4) {
        // Integer division picks the earlier of two middle rows or columns: top 10 and bottom 13
        // give row 11.
        const uint8_t* p = rows.row_get((rect.top + rect.bottom) / 2, (rect.left + rect.right) / 2, 1);
        for (const int64_t c : listed) result->ValueSet(c, static_cast<int64_t>(px_sample_get(p + c * bytes, bytes)));
        return;
    }
    // Samples compare by value: unsigned ones as they are stored, signed ones (a signed page's,
    // stored sign-extended in their storage width) as the numbers they stand for. The minimum
    // starts from the largest value; a signed mean is truncated towards zero.
    const bool is_signed = dib->KindGet() != PX_DIB_KIND_RUNENDS && dib->IsSignedGet() != 0;
    // Fetched once before the walk, so the same callback and user pointer serve all rows.
    settings_status_fn callback = nullptr;
    void* user = nullptr;
    ORr_status_callback_get(&callback, &user);
    // The argument only carries the type to count in. A uint64_t holds the sum of 2^32 samples of
    // 32 bits, and an int64_t does the same for signed samples.
    const auto measure = [&](auto zero) {
        using V = decltype(zero);
        std::vector<V> low(listed.size(), std::numeric_limits<V>::max()),
            high(listed.size(), std::numeric_limits<V>::min()), sum(listed.size(), 0);
        for (int64_t y = rect.top; y <= rect.bottom; ++y) {
            // The row is requested from rect.left on, so x below counts from 0 within the
            // rectangle.
            const uint8_t* p = rows.row_get(y, rect.left, rect.width);
            for (std::size_t k = 0; k < listed.size(); ++k) {
                const int64_t o = listed[k] * bytes;
                // The running values are held in locals for the row and stored back after it,
                // which keeps the vectors out of the inner loop.
                V lo = low[k], hi = high[k], s = 0;
                for (int64_t x = 0; x < rect.width; ++x) {
                    const uint8_t* at = p + x * rows.working_pixel_size + o;
                    const V v = is_signed ? static_cast<V>(px_sample_read(at, bytes, true))
                                          : static_cast<V>(px_sample_get(at, bytes));
                    lo = std::min(lo, v), hi = std::max(hi, v), s += v;
                }
                low[k] = lo, high[k] = hi, sum[k] += s;
            }
            // The statistics cannot be stopped: the callback is told, its answer ignored.
            if (callback) callback(user, rect.bottom - y, rect.height);
        }
        const auto area = static_cast<V>(rect.width) * static_cast<V>(rect.height);
        for (std::size_t k = 0; k < listed.size(); ++k) {
            // Any statistic other than 1 and 2 gives the mean here, 4 having returned earlier. A
            // sum of 10 over 4 pixels gives 2, and a signed sum of -10 gives -2.
            const V v = statistic == 1 ? low[k] : statistic == 2 ? high[k] : sum[k] / area;
            result->ValueSet(listed[k], static_cast<int64_t>(v));
        }
    };
    if (is_signed)
        measure(int64_t{0});
    else
        measure(uint64_t{0});
}

// Marks each of 256 hues as inside or outside the range, then smooths the marks with a moving
// average around the colour circle. Both output tables must have room for 256 entries.
void ORb_IP_hue_range_table(double centre, double half_width, uint8_t* outside, uint8_t* inside, int64_t radius) {
    const double lo = centre - half_width, hi = centre + half_width;
    const double a0 = std::max(lo, 0.0), a1 = std::min(hi, 360.0);
    // The second interval takes the part that wraps past 0 or 360 degrees and otherwise repeats
    // the first. Centre 350 with half width 20 gives 330 to 360 and 0 to 10; centre 10 gives 0 to
    // 30 and 350 to 360.
    double b0 = a0, b1 = a1;
    if (hi > 360) {
        b0 = 0, b1 = hi - 360;
    } else if (lo < 0) {
        b0 = lo + 360, b1 = 360;
    }
    int raw[256];
    for (int i = 0; i < 256; ++i) {
        // Dividing by 255 puts entry 0 at 0 degrees and entry 255 at 360, so both ends of the
        // table stand for the same hue.
        const double hue = i * 360.0 / 255.0;
        raw[i] = (hue >= a0 && hue <= a1) || (hue >= b0 && hue <= b1) ? 0 : 127;
    }
    // A radius beyond the circle adds whole turns; it is held to a few of them.
    const int64_t n = std::clamp<int64_t>(radius, 0, 1024);
    for (int i = 0; i < 256; ++i) {
        int64_t total = 0;
        // In C++ the remainder of a negative number is not positive, so 256 is added before the
        // second %: j = -3 becomes 253, and the window runs on across the table's ends.
        for (int64_t j = i - n; j <= i + n; ++j) total += raw[((j % 256) + 256) % 256];
        // With n = 1 and raw values 0, 127, 127 the average is 254 / 3 = 84, and inside gets the
        // remaining 43.
        outside[i] = static_cast<uint8_t>(total / (2 * n + 1));
        inside[i] = static_cast<uint8_t>(127 - outside[i]);
    }
}

namespace {

// The cast is unchecked: the call must have been filled with a PXIPAreaArgs, as run_area does.
const PXIPAreaArgs& args_of(const PXIPWork& work) { return *static_cast<const PXIPAreaArgs*>(work.call->args); }

// Shared tail of the entries below: packs the arguments into a call and runs the operation
// registered under name. The lookup result is dereferenced at once, so name must be in the
// operation table. args stays with the caller and is used by pointer.
int32_t run_area(const char* name, HIORRA image, const YT_RECT* rect, PXIPAreaArgs& args, uint32_t flags = 0) {
    PXIPCall call;
    call.image = image;
    call.rect = rect;
    call.flags = flags;
    call.args = &args;
    return iPX_IP_run(*ORb_IP_operation_find(name), call);
}

[[noreturn]] void missing() { PX_raise_error(-3380, nullptr, 0, 0, PX_IP_MODULE_ENTRY, 0); }

}  // namespace

void ORb_IP_area_info_check(const PXIPCall& call) {
    const auto* a = static_cast<const PXIPAreaArgs*>(call.args);
    if (!a->result) missing();
    // Past this check only 1 to 4 reach the statistics, where the last branch would take any other
    // number for the mean.
    if (a->statistic < 1 || a->statistic > 4) invalid(a->statistic);
}

void ORb_IP_area_output_check(const PXIPCall& call) {
    if (!static_cast<const PXIPAreaArgs*>(call.args)->out) missing();
}

// Only the output record and the test are required; data is passed on to the test as it came and
// may be null.
void ORb_IP_detect_area_check(const PXIPCall& call) {
    ORb_IP_area_output_check(call);
    if (!static_cast<const PXIPAreaArgs*>(call.args)->test) missing();
}

void ORb_IP_process_area_check(const PXIPCall& call) {
    if (!static_cast<const PXIPAreaArgs*>(call.args)->function) missing();
}

// The answer goes into the caller's pixel object through the arguments, so no DIB is returned.
PXDIB* ORb_IP_area_info_get_row(const PXIPOperation&, PXIPWork& work) {
    const PXIPAreaArgs& a = args_of(work);
    ORb_IP_area_info_get_std(work.dib, a.statistic, a.result, work.colorspace, work.channels,
                             PXIPRect(work.dib, &work.area));
    return nullptr;
}

PXDIB* ORb_IP_process_area_row(const PXIPOperation&, PXIPWork& work) {
    ORb_IP_process_area_std(work.dib, args_of(work).function, args_of(work).data);
    return nullptr;
}

// The seed is used as given, in coordinates of work.dib. The output record is assigned only when
// the detection returns, so an exception leaves it as it was.
PXDIB* ORb_IP_detect_area_row(const PXIPOperation&, PXIPWork& work) {
    const PXIPAreaArgs& a = args_of(work);
    *a.out = ORb_IP_detect_area_std(work.dib, a.x, a.y, a.test, a.data);
    return nullptr;
}

// value carries the tolerance here; the red-eye rows use the same field for their factor.
PXDIB* ORb_IP_detect_area_with_threshold_row(const PXIPOperation&, PXIPWork& work) {
    const PXIPAreaArgs& a = args_of(work);
    *a.out = ORb_IP_detect_area_with_threshold_std(work.dib, a.x, a.y, a.value);
    return nullptr;
}

PXDIB* ORb_IP_detect_redeye_area_row(const PXIPOperation&, PXIPWork& work) {
    const PXIPAreaArgs& a = args_of(work);
    *a.out = ORb_IP_detect_redeye_area_std(work.dib, a.x, a.y, a.value);
    return nullptr;
}

PXDIB* ORb_IP_remove_redeye_row(const PXIPOperation&, PXIPWork& work) {
    ORb_IP_remove_redeye_std(work.dib, args_of(work).value, args_of(work).strength);
    return nullptr;
}

// buffer must point to a PXPixel object, since it is cast without a check. type selects the
// statistic, and selector travels as the call's flags.
int32_t iPX_IP_area_info_get(HIORRA image, const YT_RECT* rect, void* buffer, uint32_t selector, uint32_t type,
                             int32_t) {
    PXIPAreaArgs args;
    args.result = static_cast<PXPixel*>(buffer);
    args.statistic = static_cast<int32_t>(type);
    return run_area("PX_IP_area_info_get", image, rect, args, selector);
}

int32_t iPX_IP_process_area(HIORRA image, void* data, PXIPPixelFunction function, const YT_RECT* rect) {
    PXIPAreaArgs args;
    args.data = data;
    args.function = function;
    return run_area("PX_IP_process_area", image, rect, args);
}

int32_t iPX_IP_detect_area(HIORRA image, int64_t x, int64_t y, void* data, PXIPPixelTest test, const YT_RECT* rect,
                           PXIPAreaResult* out) {
    PXIPAreaArgs args;
    args.x = x, args.y = y, args.data = data, args.test = test, args.out = out;
    return run_area("PX_IP_detect_area", image, rect, args);
}

int32_t iPX_IP_detect_area_with_threshold(HIORRA image, int64_t x, int64_t y, double tolerance, const YT_RECT* rect,
                                          PXIPAreaResult* out) {
    PXIPAreaArgs args;
    args.x = x, args.y = y, args.value = tolerance, args.out = out;
    return run_area("PX_IP_detect_area_with_threshold", image, rect, args);
}

int32_t iPX_IP_detect_redeye_area(HIORRA image, int64_t x, int64_t y, double factor, const YT_RECT* rect,
                                  PXIPAreaResult* out) {
    PXIPAreaArgs args;
    args.x = x, args.y = y, args.value = factor, args.out = out;
    return run_area("PX_IP_detect_redeye_area", image, rect, args);
}

int32_t iPX_IP_remove_redeye(HIORRA image, double factor, double strength, const YT_RECT* rect) {
    PXIPAreaArgs args;
    args.value = factor, args.strength = strength;
    return run_area("PX_IP_remove_redeye", image, rect, args);
}
