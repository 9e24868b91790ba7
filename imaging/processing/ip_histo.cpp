/*
 * Counts samples into histogram bins, finds the smallest and largest grey value, and fills the
 * pixels outside a mask. Both exported histograms meet in histo_tabulate, which sends run-ends
 * images to a row loop of their own and hands the rest to iPX_IP_entry with a PXIPHistoArgs that
 * the standard dispatch reads back. The deep-grey functions read rows straight from the DIB and
 * share one treatment of padding value, signedness and active region. counted_pixels is the common
 * mask: it turns a region placed anywhere over the image into one byte per column. Tabulating adds
 * to the bins, so a caller who wants fresh counts clears them first.
 */
#include "ip_histo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ip_row_accessor.h"
#include "ip_tone_samples.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

constexpr const char* kHistoModule = "histo";
constexpr const char* kGreyModule = "grayscle";

// Returns the code it records, so a caller can refuse in one statement. Such a return is the code
// itself, unlike the error count that KR_error_check gives at the end of a successful walk.
int32_t record(const char* module, int32_t line, int64_t code, int64_t value1 = 0, int64_t value2 = 0) {
    KR_err_record_set(module, line, code, 0, value1, value2, nullptr);
    return static_cast<int32_t>(code);
}

// Null stands for no page, a vector page and an empty DIB alike, so callers need a single test.
PXDIB* raster_of(HIORRA image) {
    PXPage* page = page_of(image);
    PXDIB* dib = page && !page->IsVector() ? page->DIBGet() : nullptr;
    return dib && !dib->IsEmpty() ? dib : nullptr;
}

// The padding value of a DICOM image (flag and value); none for other images.
void padding_of(HIORRA image, int32_t* flag, int32_t* value) {
    *flag = 0;
    *value = 0;
    // For other formats the flag stays 0, which makes the walks ignore the value.
    if (ORb_image_info_type_get(image) == PX_FORMAT_ID_DICOM)
        ORb_exthook_med_dcm_params_get(image, nullptr, flag, value, nullptr);
}

// The rectangle of a grey walk: the clipped one, or the whole image under an active region.
YT_RECT walk_rect(HIORRA image, PXDIB* dib, const YT_RECT* rect, bool masked) {
    // The edges are inclusive: a width of 100 gives a right edge of 99. Under a region the
    // caller's rectangle is not used, since the mask alone selects.
    YT_RECT r{0, 0, dib->WidthGet() - 1, dib->HeightGet() - 1};
    if (!masked) ORb_IP_check_rect_for_NULL_and_clip(image, rect, &r);
    return r;
}

// A one-channel standard grey DIB of 8 to 16 bits, the deep grey family's own form.
bool grey_8_to_16(const PXDIB* dib, int64_t depth) {
    // The callers pass the sum over all channels as the depth, so the channel count needs its own
    // test: two 8-bit channels also add up to 16.
    return depth >= 8 && depth <= 16 && dib->ChannelCount() == 1 && dib->KindGet() == PX_DIB_KIND_STD;
}

// Storage bytes of a grey sample of the bit depth: 1 up to 8, 2 up to 16, else 4.
int64_t grey_width(int64_t depth) { return depth <= 8 ? 1 : (depth <= 16 ? 2 : 4); }

}  // namespace

// Which pixels of a row count: all of the rectangle, or only those under the active region's mask.
class counted_pixels {
public:
    // Takes the image's own active region. Without an active flag, a record or a valid mask the
    // object stays unmasked, which the walks read as every pixel counting.
    counted_pixels(HIORRA image, PXDIB* dib) {
        PXROIRecord r;
        if (ORr_NRA_flag_get(image) == 0 || ORr_NRA_get(image, &r) != 0 || !ORr_NRA_mask_validate(&r)) return;
        place(r.mask, r.x, r.y, dib->WidthGet());
    }
    // The mask image placed at (x, y) over rows of width pixels.
    counted_pixels(HIORRA mask, int64_t x, int64_t y, int64_t width) { place(mask, x, y, width); }
    // row() reads through mask_ without a test, so it may be called only while this is true.
    bool masked() const { return mask_ != nullptr; }
    // One byte per column of the image's row y: 1 where the pixel counts.
    const uint8_t* row(int64_t y) {
        // The buffer is reused: the returned pointer holds this row only until the next call.
        // Clearing it first makes columns and rows beyond the mask count as 0.
        std::fill(row_.begin(), row_.end(), uint8_t{0});
        // From image row to mask row: with the mask placed at y 7, image row 12 reads mask row 5.
        const int64_t my = y - y_;
        if (my < 0 || my >= mask_->HeightGet()) return row_.data();
        mask_->RowSegmentGet(0, my, mask_->WidthGet(), bits_.data(), std::ssize(bits_), PX_PIXEL_UNPACKED);
        for (int64_t mx = 0; mx < mask_->WidthGet(); ++mx) {
            const int64_t x = mx + x_;
            // The mask may hang over either side of the image. Placed at x -3, its columns 0 to 2
            // are dropped and column 3 lands in image column 0.
            if (x >= 0 && x < std::ssize(row_)) row_[static_cast<std::size_t>(x)] = bits_[mx] & 1;
        }
        return row_.data();
    }

private:
    // Keeps a pointer into the mask's page, not a copy, so the mask must outlive this object. A
    // missing or empty mask leaves the object unmasked.
    void place(HIORRA mask, int64_t x, int64_t y, int64_t width) {
        mask_ = page_dib(mask);
        if (!mask_ || mask_->IsEmpty()) {
            mask_ = nullptr;
            return;
        }
        x_ = x;
        y_ = y;
        row_.resize(static_cast<std::size_t>(width));
        bits_.resize(static_cast<std::size_t>(mask_->WidthGet()));
    }

    PXDIB* mask_ = nullptr;
    int64_t x_ = 0, y_ = 0;
    std::vector<uint8_t> row_, bits_;
};

// ---- the exported histogram ----

PXDIB* ORb_IP_histo_tabulate_dispatch_std(const PXIPOperation&, PXIPWork& work) {
    // These are the arguments histo_tabulate filled in, with count already held to 2..65535 and
    // step to at least 1.
    const PXIPHistoArgs& a = *static_cast<const PXIPHistoArgs*>(work.call->args);
    PXDIB* dib = work.dib;
    int32_t cs = work.colorspace;
    std::vector<int64_t> channels = work.channels;
    const int32_t id = dib->ColorSpaceGet().id();
    const uint32_t selector = work.call->flags;
    // Any other selector keeps the colour space and channels already chosen in work.
    if (selector == 16 || selector == 0) {
        // The intensity: the mean of red, green and blue; a grey image's own sample is that.
        cs = id == PX_CS_GY ? dib->ColorSpaceGet().value() : PX_CS_RGB;
        channels = id == PX_CS_GY ? std::vector<int64_t>{0} : std::vector<int64_t>{0, 1, 2};
    }
    const PXIPRect r(dib, &work.area);
    // Samples at the DIB's own width: an 8-bit image counts 8-bit values.
    const int64_t bits = dib->StorageBitsGet();
    // A depth is named only when the rows are wanted in another colour space than the DIB's, and
    // is then at least 8 bits.
    PXIPCSOptions rows(dib, cs, &channels, (cs & 0xFF) == id ? 0 : std::max<int64_t>(bits, 8));
    const int64_t w = rows.working_sample_size, pixel = rows.working_pixel_size;
    // Samples are masked to the power of two that holds the count. A count of 200 gives a mask of
    // 255: sample 210 passes the mask but fails the test against the count and is dropped, while a
    // 16-bit sample of 300 wraps to bin 44. The largest count, 65535, stops at 65536, so the shift
    // cannot overflow.
    uint32_t power = 1;
    while (power < a.count) power <<= 1;
    const int64_t mask = w == 1 ? ((power - 1) & 0xFF) : (power - 1);
    const int64_t n = std::ssize(rows.channels);
    // The mean below divides by n.
    if (n == 0) return nullptr;
    const PXIPProgress progress("histostd", 104);
    const int64_t first = rows.channels[0];
    for (int64_t y = r.top; y <= r.bottom; y += a.step) {
        const uint8_t* span = rows.row_get(y, r.left, r.width);
        if (a.inside) {  // under a mask: only its pixels count
            // The span starts at the rectangle's left edge but the mask row at image column 0,
            // hence the offset.
            const uint8_t* use = a.inside->row(y) + r.left;
            for (int64_t i = 0; i < r.width; ++i) {
                if (!use[i]) continue;
                int64_t sum = 0;
                for (int64_t c : rows.channels) sum += ip_samples::load(span + i * pixel + c * w, w, false);
                // The mean is cut, not rounded: 10, 20 and 31 add up to 61 and count in bin 20.
                const int64_t bin = (sum / n) & mask;
                if (bin < a.count) ++a.bins[bin];
            }
        } else if (n == 1 && w == 2) {  // one 16-bit channel: the common deep case, without the sample switch
            // Counted in samples because p is a 16-bit pointer: a pixel of three 16-bit channels
            // is 6 bytes, a stride of 3.
            const int64_t stride = pixel / 2;
            const auto* p = reinterpret_cast<const uint16_t*>(span) + first;
            for (int64_t i = 0; i < r.width; ++i) {
                const int64_t bin = p[i * stride] & mask;
                if (bin < a.count) ++a.bins[bin];
            }
        } else if (n == 1 && w == 1) {
            const uint8_t* p = span + first;
            for (int64_t i = 0; i < r.width; ++i) {
                const int64_t bin = p[i * pixel] & mask;
                if (bin < a.count) ++a.bins[bin];
            }
        } else {
            // What remains is the mean of several channels, or one channel of a width other than 1
            // or 2 bytes.
            for (int64_t i = 0; i < r.width; ++i) {
                int64_t sum = 0;
                for (int64_t c : rows.channels) sum += ip_samples::load(span + i * pixel + c * w, w, false);
                const int64_t bin = (sum / n) & mask;
                if (bin < a.count) ++a.bins[bin];
            }
        }
        progress.tick(r.bottom - y, r.bottom + 1);
    }
    // Null on both ways out: the result is in the caller's bins and there is no new DIB to hand
    // back.
    return nullptr;
}

// Counts bit 0 of each pixel, so exactly two bins are used and the caller must provide both. A
// missing raster, null bins or a step below 1 record nothing here; the return is simply the error
// count as it stands.
int32_t ORb_IP_histo_tabulate_runends(HIORRA image, uint32_t* bins, const YT_RECT* rect, int64_t step, int32_t quiet,
                                      counted_pixels* inside) {
    PXDIB* dib = raster_of(image);
    if (!dib || !bins || step < 1) return KR_error_check();
    YT_RECT r;
    ORb_IP_check_rect_for_NULL_and_clip(image, rect, &r);
    const int64_t width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    if (width <= 0 || height <= 0) return KR_error_check();
    // Rounded up for the progress total: 10 rows with a step of 3 visit rows 0, 3, 6 and 9, which
    // is 4.
    const int64_t rows_to_count = height / step + (height % step != 0 ? 1 : 0);
    settings_status_fn fn = nullptr;
    void* user = nullptr;
    ORr_status_callback_get(&fn, &user);
    std::vector<uint8_t> row(static_cast<std::size_t>(width));
    int64_t counted = 0;
    for (int64_t y = r.top; y <= r.bottom; y += step) {
        dib->RowSegmentGet(r.left, y, width, row.data(), width, PX_PIXEL_UNPACKED);
        const uint8_t* use = inside ? inside->row(y) + r.left : nullptr;
        for (int64_t i = 0; i < width; ++i)
            if (!use || use[i]) ++bins[row[static_cast<std::size_t>(i)] & 1];
        ++counted;
        // A callback that returns 0 stops the walk. The stop is recorded as an error, and what was
        // counted up to then stays in the bins. A nonzero quiet keeps the callback from being
        // called.
        if (!quiet && fn && fn(user, counted, rows_to_count) == 0) {
            record(kHistoModule, 500, -2113);
            break;
        }
    }
    return KR_error_check();
}

namespace {

// The common path of both exported histograms. A null inside lets the whole rectangle count;
// otherwise the mask must already be a usable one, because the row loops ask it for rows without
// checking.
int32_t histo_tabulate(HIORRA image, uint32_t* bins, uint32_t count, const YT_RECT* rect, uint32_t step,
                       uint32_t selector, counted_pixels* inside) {
    if (count < 2 || count > 65535) return record(PX_IP_MODULE_ENTRY, 2397, -3320, count);
    if (!bins) return record(PX_IP_MODULE_ENTRY, 2401, -3330);
    // A row step of 0 would never leave the first row.
    if (step == 0) return record(PX_IP_MODULE_ENTRY, 2397, -3320, step);
    // A vector page has no samples: the call succeeds and leaves the bins as they were.
    if (iPX_image_is_vector(image)) return 0;
    PXDIB* dib = raster_of(image);
    // The selector plays no part here, since the bit itself is the bin. An image without a usable
    // raster is not caught by this test and goes on to the entry below.
    if (dib && dib->KindGet() == PX_DIB_KIND_RUNENDS)
        return ORb_IP_histo_tabulate_runends(image, bins, rect, step, 0, inside);
    PXIPHistoArgs a;
    a.bins = bins;
    a.count = count;
    a.step = step;
    a.inside = inside;
    PXIPCall call;
    call.image = image;
    call.rect = rect;
    call.flags = selector;
    call.args = &a;
    return iPX_IP_entry(*ORb_IP_operation_find("PX_IP_histo_tabulate"), call);
}

}  // namespace

int32_t iPX_IP_histo_tabulate(HIORRA image, uint32_t* bins, uint32_t count, const YT_RECT* rect, uint32_t step,
                              uint32_t selector) {
    return histo_tabulate(image, bins, count, rect, step, selector, nullptr);
}

int32_t iPX_IP_histo_tabulate_NRA(HIORRA image, uint32_t* bins, uint32_t count, const YT_RECT* rect, uint32_t step,
                                  uint32_t selector) {
    // Repeated from histo_tabulate because a region that misses the image returns 0 below before
    // that function is reached.
    if (count < 2 || count > 65535) return record(PX_IP_MODULE_ENTRY, 2397, -3320, count);
    if (!bins) return record(PX_IP_MODULE_ENTRY, 2401, -3330);
    PXROIRecord r;
    // Without an active region that can be used, this is the plain histogram, and the rectangle
    // applies again.
    if (!image || ORr_NRA_flag_get(image) == 0 || ORr_NRA_get(image, &r) != 0 || !ORr_NRA_mask_validate(&r))
        return iPX_IP_histo_tabulate(image, bins, count, rect, step, selector);
    int64_t bounds[4];
    if (!NRA_clipped_rect_get(image, r, bounds)) return 0;  // the region misses the image
    // The copy belongs to this function and is deleted below whether or not it has a raster to
    // count.
    HIORRA copy = ORr_NRA_image_rect_get(image);
    if (!copy) return KR_error_check();
    PXDIB* dib = raster_of(copy);
    int32_t result = 0;
    // A region at x 10 with bounds from 10 puts the mask at column 0 of the copy. One at x -5 with
    // bounds from 0 puts it at -5, and its first five columns fall away.
    if (dib) {
        // The copy holds the region's bounding rectangle; its mask lies at the region's place less
        // the copy's origin, and only the pixels under it are counted.
        counted_pixels inside(r.mask, r.x - bounds[0], r.y - bounds[1], dib->WidthGet());
        // The null rectangle selects the whole copy, which is already cut to the region's bounds.
        result = histo_tabulate(copy, bins, count, nullptr, step, selector, inside.masked() ? &inside : nullptr);
    }
    iPX_image_delete(copy);
    return result;
}

// Holds to 256 bins although tabulating accepts more; larger arrays go to ORb_IP_histo_clear_16g.
// A count of 0 is accepted and clears nothing.
int32_t iPX_IP_histo_clear(uint32_t* bins, uint32_t count) {
    if (count > 256) return record(PX_IP_MODULE_ENTRY, 2570, -3320, count);
    if (!bins) return record(PX_IP_MODULE_ENTRY, 2574, -3330);
    std::fill(bins, bins + count, 0u);
    return 0;
}

// Reads each row, overwrites the pixels outside the mask and writes the row back, so pixels under
// the mask keep their value.
int32_t ORb_IP_fill_outside_mask(HIORRA image, HIORRA mask, int64_t x, int64_t y, const uint8_t* pixel) {
    PXPage* page = page_of(image);
    PXDIB* dib = page && !page->IsVector() ? page->DIBGet() : nullptr;
    PXDIB* m = page_dib(mask);
    if (!dib || dib->IsEmpty() || !m || m->IsEmpty() || !pixel) return record(kHistoModule, 0, -1005);
    // A run-ends row is one byte a pixel; a standard one a whole sample per channel.
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    // A run-ends pixel must be 0 or 1, so the caller's byte is cut to its lowest bit in a local
    // that pixel then points to.
    const uint8_t bit = pixel[0] & 1;
    if (runends) pixel = &bit;
    // Bytes per pixel: three channels stored in 16 bits each make 6.
    const int64_t w = dib->WidthGet(), size = runends ? 1 : dib->ChannelCount() * (dib->StorageBitsGet() / 8);
    std::vector<uint8_t> row(static_cast<std::size_t>(w * size)), bits(static_cast<std::size_t>(m->WidthGet()));
    for (int64_t row_y = 0; row_y < dib->HeightGet(); ++row_y) {
        dib->RowSegmentGet(0, row_y, w, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
        const int64_t my = row_y - y;
        const bool on_mask = my >= 0 && my < m->HeightGet();
        // Rows above or below the mask leave bits stale, but on_mask is then false and the whole
        // row is filled.
        if (on_mask) m->RowSegmentGet(0, my, m->WidthGet(), bits.data(), std::ssize(bits), PX_PIXEL_UNPACKED);
        for (int64_t col = 0; col < w; ++col) {
            const int64_t mx = col - x;
            const bool inside = on_mask && mx >= 0 && mx < m->WidthGet() && (bits[mx] & 1);
            if (!inside) std::memcpy(row.data() + col * size, pixel, static_cast<std::size_t>(size));
        }
        dib->RowSegmentSet(0, row_y, w, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
    }
    dib->Flush();
    return 0;
}

// ---- deep grey ----

int32_t ORb_IP_histo_clear_16g(uint32_t* bins, uint32_t count) {
    // One more than the exported histogram allows, so that each of the 65536 values of a 16-bit
    // sample can have its own bin.
    if (count == 0 || count > 65536) return record(kHistoModule, 709, -3320, count);
    if (!bins) return record(kHistoModule, 715, -3330);
    std::fill(bins, bins + count, 0u);
    return 0;
}

// Works out a table from stored value to bin first, then walks the rows with one lookup per pixel.
// Refused arguments and depths return their code, an image without a raster returns 0, and in
// these cases is_signed and pixels are left unwritten.
int32_t ORb_IP_histo_tabulate_16g(HIORRA image, const YT_RECT* rect, uint32_t* bins, int32_t divisor, uint32_t count,
                                  int32_t* is_signed, int32_t* pixels) {
    if (!bins) return record(kHistoModule, 1009, -3330);
    if (count == 0 || count > 65536) return record(kHistoModule, 1012, -3320, count);
    // Each bin is a sample divided by the divisor: 0 or less has no meaning.
    if (divisor < 1) return record(kHistoModule, 1012, -3320, divisor);
    PXDIB* dib = raster_of(image);
    if (!dib) return 0;
    int32_t sgn = 0;
    iPX_image_is_signed_get(image, &sgn);
    const int64_t depth = dib->BitsPerPixelGetSum();
    if (!grey_8_to_16(dib, depth)) return record(kHistoModule, 863, -3300, sgn, depth);
    int32_t flag = 0, excluded = 0;
    padding_of(image, &flag, &excluded);
    counted_pixels inside(image, dib);
    const YT_RECT r = walk_rect(image, dib, rect, inside.masked());
    const int64_t width = r.right - r.left + 1, sw = grey_width(dib->StorageBitsGet());
    // The bin of every stored value, worked out once: -1 where the value is not counted (the
    // excluded value, a bin beyond the count).
    const int64_t values = sw == 1 ? 256 : 65536;
    std::vector<int32_t> bin_of(static_cast<std::size_t>(values));
    // For signed 12-bit samples the offset is 2048: -2048 ranks 0, and -1, stored as 65535, wraps
    // round to 2047. With a divisor of 16 that last one falls into bin 127.
    for (int64_t raw = 0; raw < values; ++raw) {
        // Signed samples ranked by value: offset by half the range.
        const int64_t v = !sgn ? raw : ((int64_t{1} << (depth - 1)) + raw) & (values - 1);
        const int64_t bin = v / divisor;
        // Compared in stored form, before the signed offset: a padding value of -2000 matches the
        // raw value 63536.
        const bool excluded_value = flag && raw == (excluded & (values - 1));
        bin_of[raw] = excluded_value || bin >= count ? -1 : static_cast<int32_t>(bin);
    }
    // Sized in 16-bit units so that deep rows are aligned; 8-bit rows fill only the first half and
    // are read through bytes. A rectangle clipped to nothing gives an empty buffer and no walk.
    std::vector<uint16_t> row(static_cast<std::size_t>(std::max<int64_t>(width, 0)));
    int64_t total = 0;
    for (int64_t y = r.top; y <= r.bottom && width > 0; ++y) {
        dib->RowSegmentGet(r.left, y, width, row.data(), width * sw, PX_PIXEL_UNPACKED);
        const uint8_t* use = inside.masked() ? inside.row(y) + r.left : nullptr;
        const auto* bytes = reinterpret_cast<const uint8_t*>(row.data());
        if (!use && sw == 2) {  // the common case in one tight loop
            for (int64_t i = 0; i < width; ++i) {
                const int32_t bin = bin_of[row[i]];
                if (bin >= 0) ++bins[bin];
                // Adds 0 or 1, so pixels whose value has no bin do not enter the total.
                total += bin >= 0;
            }
            continue;
        }
        for (int64_t i = 0; i < width; ++i) {
            if (use && !use[i]) continue;
            const int32_t bin = bin_of[sw == 1 ? bytes[i] : row[i]];
            if (bin < 0) continue;
            ++bins[bin];
            ++total;
        }
    }
    if (is_signed) *is_signed = sgn;
    // The total is kept in 64 bits and capped here, so a huge image reports INT32_MAX instead of a
    // negative number.
    if (pixels) *pixels = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    return KR_error_check();
}

namespace {

// Minimum and maximum of a grey image of depth 8..32 (the caller checked the depth).
int32_t min_max_gray(HIORRA image, const YT_RECT* rect, int64_t* minimum, int64_t* maximum, int32_t* is_signed) {
    // Not null here: both callers return before this point when the image has no raster.
    PXDIB* dib = raster_of(image);
    int32_t sgn = 0;
    iPX_image_is_signed_get(image, &sgn);
    int32_t flag = 0, excluded = 0;
    padding_of(image, &flag, &excluded);
    const int64_t depth = dib->BitsPerPixelGetSum(), sw = grey_width(dib->StorageBitsGet());
    counted_pixels inside(image, dib);
    const YT_RECT r = walk_rect(image, dib, rect, inside.masked());
    const int64_t width = r.right - r.left + 1;
    // The start values lie the wrong way round, low above high, so that high below low after the
    // walk means nothing was measured. They are 64-bit because an unsigned 32-bit sample can reach
    // 4294967295.
    int64_t lo = sw == 4 ? (sgn ? INT32_MAX : int64_t{UINT32_MAX}) : INT32_MAX;
    int64_t hi = sgn ? (sw == 4 ? INT32_MIN : INT32_MIN) : 0;
    std::vector<uint8_t> row(static_cast<std::size_t>(std::max<int64_t>(width, 0) * sw));
    for (int64_t y = r.top; y <= r.bottom && width > 0; ++y) {
        dib->RowSegmentGet(r.left, y, width, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
        const uint8_t* use = inside.masked() ? inside.row(y) + r.left : nullptr;
        for (int64_t i = 0; i < width; ++i) {
            if (use && !use[i]) continue;
            const int64_t v = ip_samples::load(row.data() + i * sw, sw, sgn != 0);
            // The padding value is a whole sample: all 32 bits of a 32-bit one, else the low 16.
            const bool padding = sw == 4 ? static_cast<uint32_t>(v) == static_cast<uint32_t>(excluded)
                                         : (v & 0xFFFF) == (excluded & 0xFFFF);
            // Padding is left out only above 8 bits; in an 8-bit image it is measured like any
            // other value.
            if (flag && depth > 8 && padding) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // Nothing measured (every pixel padding, outside the region or the rectangle): the padding
    // value when there is one, else 0 for both, never the untouched starting values.
    const int64_t padding = sw == 4 && !sgn ? int64_t{static_cast<uint32_t>(excluded)} : int64_t{excluded};
    // A signed image that is all padding of -2000 therefore reports -2000 for both.
    if (hi < lo) lo = hi = flag == 1 ? padding : 0;
    *minimum = lo;
    *maximum = hi;
    if (is_signed) *is_signed = sgn;
    return KR_error_check();
}

}  // namespace

// The 16-bit form: it checks depth and layout, then lets min_max_gray do the walk. An image
// without a raster returns 0 and leaves the outputs as they were.
int32_t ORb_IP_min_max_16g(HIORRA image, const YT_RECT* rect, int32_t* minimum, int32_t* maximum, int32_t* is_signed) {
    PXDIB* dib = raster_of(image);
    if (!dib) return 0;
    int32_t sgn = 0;
    iPX_image_is_signed_get(image, &sgn);
    const int64_t depth = dib->BitsPerPixelGetSum();
    if (!grey_8_to_16(dib, depth)) return record(kGreyModule, sgn ? 1080 : 1001, -3300, 0, depth);
    int64_t lo = 0, hi = 0;
    const int32_t errors = min_max_gray(image, rect, &lo, &hi, is_signed);
    // Narrowing loses nothing: the samples have at most 16 bits and the padding value is itself an
    // int32_t.
    if (minimum) *minimum = static_cast<int32_t>(lo);
    if (maximum) *maximum = static_cast<int32_t>(hi);
    return errors;
}

int32_t ORb_IP_min_max_32g(HIORRA image, const YT_RECT* rect, int64_t* minimum, int64_t* maximum, int32_t* is_signed) {
    PXDIB* dib = raster_of(image);
    if (!dib) return 0;
    const int64_t depth = dib->BitsPerPixelGetSum();
    if (depth > 32) return record(kGreyModule, 1138, -3300, 0, depth);
    // Shallow images take the 16-bit path, which also checks their channel count and kind. Its
    // results are passed on only when it reports no errors; otherwise minimum and maximum stay
    // unwritten.
    if (depth <= 16) {
        int32_t lo = 0, hi = 0;
        const int32_t errors = ORb_IP_min_max_16g(image, rect, &lo, &hi, is_signed);
        if (errors == 0) {
            if (minimum) *minimum = lo;
            if (maximum) *maximum = hi;
        }
        return errors;
    }
    // Depth alone does not prove a grey image: three 8-bit channels add up to 24 and reach this
    // line.
    if (dib->ChannelCount() != 1 || dib->KindGet() != PX_DIB_KIND_STD)
        return record(kGreyModule, 1138, -3300, 0, depth);
    int64_t lo = 0, hi = 0;
    const int32_t errors = min_max_gray(image, rect, &lo, &hi, is_signed);
    if (minimum) *minimum = lo;
    if (maximum) *maximum = hi;
    return errors;
}
