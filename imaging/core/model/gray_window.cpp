/*
 * Fits a linear grey window to a 16-bit to 8-bit lookup table and creates the accessor that reads
 * pixels through it. The table is taken from the image's display option, the ends of its ramp are
 * estimated, and the result is kept as a centre and a width whose sign tells whether the table
 * runs from bright to dark. The accessor turns centre and width back into a starting value and
 * puts the window in place of the channel's stored range. It only reads: its writing methods raise
 * an error.
 */
#include "gray_window.h"

#include <cmath>
#include <cstdlib>

#include "page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

constexpr int32_t kGreyLut16Option = 8;

[[noreturn]] void no_writing() { PX_RAISE(-1, "PXLUTStdAccessor does not support writing", 0, 0); }

}  // namespace

PXMedLinearGrayAccessor::PXMedLinearGrayAccessor(const PXChannelDepths& storage, const PXChannelDepths& working,
                                                 const PXMedLinearGrayLUT& window)
    : PXRasterAccessor(1), converter_(storage, working) {
    int64_t high = 0;
    // Only the lower bound is kept, since the width supplies the rest. A negative width places the
    // start above the centre: centre 100 and width -256 start at 100 + 128 = 228.
    gray_window_bounds_get(window.centre, window.width, &window_start_, &high);
    // A zero width is taken as 1, so the converter never gets an empty range.
    width_ = window.width == 0 ? 1 : window.width;
    term_ = window.RoundingTerm();
    working_max_ = converter_.working_max[0];
    // The converter carries the window in place of the stored range of channel 0.
    converter_.storage_max[0] = static_cast<uint32_t>(std::llabs(width_));
    converter_.storage_round[0] = static_cast<uint32_t>(std::llabs(term_));
}

void PXMedLinearGrayAccessor::WriteValues(const int32_t*) { no_writing(); }
void PXMedLinearGrayAccessor::WriteCurrent() { no_writing(); }
void PXMedLinearGrayAccessor::PackRow() { no_writing(); }

// Accepts one channel of 16-bit storage: another depth raises -401, a second channel on either
// side -1005. The template argument records whether working samples are 32 bits wide. The accessor
// is newly allocated on each call.
PXRasterAccessor* PXMedLinearGrayLUT::AccessorCreate(const PXChannelDepths& storage,
                                                     const PXChannelDepths& working) const {
    if (storage.Count() < 1 || storage.StorageBits() != 16) {
        PX_RAISE(-401, "Unsupported channel depth specified.", storage.MaxDepth(), 0);
    }
    if (storage.Count() != 1 || working.Count() != 1) PX_RAISE(-1005, nullptr, storage.Count(), working.Count());
    if (working.StorageBits() == 32) return new PXLUTStdAccessor<true>(storage, working, *this);
    return new PXLUTStdAccessor<false>(storage, working, *this);
}

int32_t ORb_gray_LUT_min_max_calc(const uint8_t* lut, int32_t bits, int32_t is_signed, int32_t padding_flag,
                                  int64_t padding_value, int64_t* low, int64_t* high) {
    if (!lut || bits < 1 || bits > 16) return static_cast<int32_t>(KR_ERR(-401, bits, 0));
    // The index range follows the signedness: 12 bits give 0 to 4095 unsigned, or -2048 to 2047
    // signed, with end one past the last.
    const int64_t size = int64_t{1} << bits;
    const int64_t start = is_signed ? -(size / 2) : 0;
    const int64_t end = start + size;
    // Entries are addressed modulo the table size, so negative signed values reach the upper half.
    auto at = [&](int64_t i) { return static_cast<int64_t>(lut[i & (size - 1)]); };
    auto padding = [&](int64_t i) { return padding_flag && i == padding_value; };

    // The whole range is the answer unless a ramp is found, so a constant table returns it
    // unchanged.
    int64_t lo = start, hi = end - 1;
    // Moves i past the flat part at the low end. A padding entry is skipped, even in first place,
    // because its output need not belong to the ramp.
    int64_t i = padding(start) ? start + 1 : start;
    const int64_t first = i < end ? at(i) : 0;
    while (i < end && (at(i) == first || padding(i))) ++i;
    // Does the same from the top: k ends on the last entry that differs from the upper flat part.
    int64_t k = padding(end - 1) ? end - 2 : end - 1;
    const int64_t last = k >= start ? at(k) : 0;
    while (k >= start && (at(k) == last || padding(k))) --k;
    if (i < end && k >= start) {
        int64_t j = i;
        while (j < end && at(j) == at(i)) ++j;
        int64_t l = k;
        while (l >= start && (at(l) == at(k) || padding(l))) --l;
        // The middles of the first and last steps of the ramp serve as two points of a line, and f
        // is half the length of the last step. For a table holding i / 256, the steps 256..511 and
        // 65024..65279 give d = 384, e = 65151 and f = 128.
        const int64_t d = (i + j) / 2, e = (l + k) / 2, f = (k - l) / 2;
        if (e != d) {
            const double g = static_cast<double>(at(e) - at(d)) / static_cast<double>(e - d);
            // A level or unusable slope keeps the full range, as the next lines divide by g.
            if (g != 0 && std::isfinite(g)) {
                const double b = static_cast<double>(at(d)) - static_cast<double>(d) * g;
                // Solves the line for outputs 0 and 255 and widens each end by half a step, since
                // the line runs through step middles. In the i / 256 example this gives 0 and
                // 65534.
                const double a = std::trunc(-b / g - static_cast<double>(f));
                const double c = std::trunc((255.0 - b) / g + static_cast<double>(f));
                // Far outside the stored range the window is cut to it.
                const double floor = static_cast<double>(start) - static_cast<double>(size);
                const double ceil = static_cast<double>(end) + static_cast<double>(size);
                // On a falling table a is the larger value, so the two are put in order here and
                // the direction is lost; the caller finds it again from the table. The limits also
                // keep the conversion to integers in range.
                lo = static_cast<int64_t>(std::fmin(std::fmax(std::fmin(a, c), floor), ceil));
                hi = static_cast<int64_t>(std::fmin(std::fmax(std::fmax(a, c), floor), ceil));
            }
        }
    }
    if (low) *low = lo;
    if (high) *high = hi;
    return 0;
}

int32_t ORb_LUT16x8_min_max_calc(const uint8_t* lut, int32_t is_signed, int32_t padding_flag, int64_t padding_value,
                                 int64_t* low, int64_t* high) {
    return ORb_gray_LUT_min_max_calc(lut, 16, is_signed, padding_flag, padding_value, low, high);
}

void gray_window_bounds_get(int64_t centre, int64_t width, int64_t* low, int64_t* high) {
    int64_t lo = 0, hi = 0;
    // Both bounds belong to the window, hence the - 1: centre 10 and width 4 give 8 to 11, four
    // values.
    if (width % 2 == 0) {
        lo = centre - width / 2;
        hi = centre + width / 2 - 1;
    } else {
        lo = centre - (width + 1) / 2;
        hi = centre + (width - 1) / 2;
    }
    if (low) *low = lo;
    if (high) *high = hi;
}

PXMedLinearGrayLUT* PXPage_MedLinearGrayAccessorCreate(HIORRA image) {
    const uint8_t* lut = nullptr;
    // An image without such a table is no error: null tells the caller that there is no window to
    // apply. Failures further down raise instead.
    if (iPX_display_option_get(image, kGreyLut16Option, &lut) != 0 || !lut) return nullptr;
    int32_t padding_flag = 0, padding_value = 0;
    // Padding is looked up for DICOM images only; for others the flag stays 0 and each table entry
    // counts towards the ramp.
    if (ORb_image_info_type_get(image) == PX_FORMAT_ID_DICOM) {
        if (ORb_exthook_med_dcm_params_get(image, nullptr, &padding_flag, &padding_value, nullptr) != 0) {
            PX_RAISE(-1, nullptr, 0, 0);
        }
    }
    int32_t is_signed = 0;
    if (iPX_image_is_signed_get(image, &is_signed) != 0) PX_RAISE(-1, nullptr, 0, 0);
    int64_t low = 0, high = 0;
    ORb_gray_LUT_min_max_calc(lut, 16, is_signed, padding_flag, padding_value, &low, &high);
    auto* window = new PXMedLinearGrayLUT;
    const int64_t span = high - low;
    // An odd span rounds the centre up so that the bounds can be recovered: 0 to 255 gives centre
    // 128 and width 256, which gray_window_bounds_get turns back into 0 and 255.
    window->centre = low + span / 2 + (span % 2 != 0 ? 1 : 0);
    window->width = std::llabs(span) + 1;
    // A table brighter at its low end than at its high end is marked by a negative width. The mask
    // maps signed values to the table's upper half, -1 to entry 65535.
    if (lut[low & 0xFFFF] > lut[high & 0xFFFF]) window->width = -window->width;
    window->padding_flag = padding_flag;
    window->padding_value = padding_value;
    // Padding pixels keep the table's own output, because the fitted line ignored that entry.
    if (padding_flag) window->padding_output = lut[padding_value & 0xFFFF];
    window->is_signed = is_signed;
    // The window was allocated here and nothing in this function keeps it, so it passes to the
    // caller.
    return window;
}
