// The grey presentation chain: stored values through the rescale (modality) transform, the
// window (VOI), polarity, gamma and padding into 8-bit display values, one entry per possible
// stored value; the page's 16-bit display table filled from the data set's window, or from the
// samples' range when it has none.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dcm_read.h"
#include "med_core.h"
#include "image_dataset.h"
#include "med_grey.h"

namespace med {

namespace {

int64_t round_half_away(double v) { return v > 0 ? static_cast<int64_t>(v + 0.5) : static_cast<int64_t>(v - 0.5); }

bool odd(int64_t w) { return (w % 2) != 0; }

constexpr uint32_t kWindowCenter = 0x00281050u;
constexpr uint32_t kWindowWidth = 0x00281051u;
constexpr uint32_t kRescaleIntercept = 0x00281052u;
constexpr uint32_t kRescaleSlope = 0x00281053u;

// The first value of a decimal text element at the top level (50 characters at most).
bool decimal_of(const ElemList* list, uint32_t tag, double* out) {
    for (uint32_t i = 0; list && i < list->count; ++i) {
        const DCM_DE& e = list->entries[i];
        if (e.tag != tag || e.level != 0) continue;
        const uint8_t* v = DCM_DE_value(e);
        if (!v || e.length == DCM_UNDEFINED_LENGTH) return false;
        char text[51] = {};
        std::memcpy(text, v, e.length < 50 ? e.length : 50);
        char* end = nullptr;
        const double d = std::strtod(text, &end);
        if (end == text || !std::isfinite(d)) return false;
        *out = d;
        return true;
    }
    return false;
}

}  // namespace

void med_window_bounds(int64_t center, int64_t width, int64_t* wmin, int64_t* wmax) {
    *wmin = center - (width + (odd(width) ? 1 : 0)) / 2;
    *wmax = odd(width) ? center + (width - 1) / 2 : center + width / 2 - 1;
}

med_voi_window med_window_from_min_max(int64_t lo, int64_t hi) {
    const int64_t delta = hi - lo;
    return {lo + delta / 2 + (odd(delta) ? 1 : 0), std::llabs(delta) + 1};
}

int32_t med_lut_build(const med_chain& c, uint32_t n, uint32_t d, uint8_t* out) {
    if (!out || n == 0 || d == 0 || d > 8) return static_cast<int32_t>(MED_ERR(-3330, n, d));
    const int64_t first = c.is_signed ? -static_cast<int64_t>(n / 2) : 0;
    const int64_t last = first + n - 1;
    int64_t wmin = 0, wmax = 0;
    med_window_bounds(c.center, c.width < 1 ? 1 : c.width, &wmin, &wmax);
    const double top = std::ldexp(1.0, static_cast<int>(d));
    const double D = top / static_cast<double>(wmax - wmin + 1);
    const double E = -static_cast<double>(wmin) * D - 0.5;
    const int64_t r = int64_t{1} << d;
    // A gamma table over the 8-bit range, when gamma changes anything.
    std::vector<uint8_t> gamma;
    if (c.gamma != 1.0 && c.gamma != 0.0) {
        gamma.resize(256);
        for (int i = 0; i < 256; ++i) {
            const double g = c.gamma <= 0 ? 255.0 : std::pow(i / 255.0, c.gamma) * 255.0 + 0.5;
            gamma[static_cast<size_t>(i)] =
                static_cast<uint8_t>(std::clamp(static_cast<int64_t>(g), int64_t{0}, int64_t{255}));
        }
    }
    const double scale = D * c.slope, offset = D * c.intercept + E;
    for (int64_t i = first; i <= last; ++i) {
        int64_t y = round_half_away(static_cast<double>(i) * scale + offset);
        if (c.invert) y = (r - 1) & ~std::clamp(y, int64_t{0}, r - 1);
        y = std::clamp(y, int64_t{0}, r - 1);
        if (!gamma.empty()) y = gamma[static_cast<size_t>(y * 255 / (r - 1))] * (r - 1) / 255;
        out[static_cast<uint64_t>(i) & (n - 1)] = static_cast<uint8_t>(y);
    }
    if (c.padding_enabled && c.padding_value >= first && c.padding_value <= last)
        out[static_cast<uint64_t>(c.padding_value) & (n - 1)] = c.padding_output;
    return error_count();
}

bool med_voi_read(DCM_DS* ds, med_chain* c) {
    const ElemList* list = DCM_DS_list_get(ds, 1);
    double center = 0, width = 0, slope = 1, intercept = 0;
    const bool windowed = decimal_of(list, kWindowCenter, &center) && decimal_of(list, kWindowWidth, &width) &&
                          static_cast<int64_t>(width) != 0;
    if (decimal_of(list, kRescaleSlope, &slope) && decimal_of(list, kRescaleIntercept, &intercept) && slope != 0) {
        c->slope = slope;
        c->intercept = intercept;
    } else {
        c->slope = 1;
        c->intercept = 0;
    }
    c->center = static_cast<int64_t>(center);
    c->width = static_cast<int64_t>(width);
    c->invert = DCM_DS_photometric_get(ds) == 1;
    uint32_t enabled = 0;
    int32_t value = 0;
    uint8_t display = 0;
    DCM_DS_padding_get(ds, &enabled, &value, &display);
    c->padding_enabled = enabled != 0;
    c->padding_value = value;
    c->padding_output = display;
    return windowed;
}

int32_t med_grey_display_table_fill(DCM_DS* ds, const dcm_image_params* r, int64_t minimum, int64_t maximum,
                                    uint8_t* table) {
    if (!table) return error_count();
    med_chain c{};
    c.gamma = 1.0;
    c.is_signed = r->pixel_representation == 1;
    const bool windowed = med_voi_read(ds, &c);
    // The padding value is kept as a 16-bit pattern: an unsigned page reads it unsigned.
    if (!c.is_signed) c.padding_value = static_cast<uint16_t>(c.padding_value);
    if (!windowed) {
        // No window in the file: the samples' range, through the rescale.
        const med_voi_window w =
            med_window_from_min_max(round_half_away(static_cast<double>(minimum) * c.slope + c.intercept),
                                    round_half_away(static_cast<double>(maximum) * c.slope + c.intercept));
        c.center = w.center;
        c.width = w.width;
    }
    const uint32_t depth = r->bits_stored;
    if (depth < 9 || depth > 16) return static_cast<int32_t>(MED_ERR(22110, 0, depth));
    const uint32_t n = 1u << depth;
    std::vector<uint8_t> chain(n);
    if (med_lut_build(c, n, 8, chain.data()) != 0) return error_count();
    // The page's table is indexed by the stored 16-bit pattern: a signed sample by its
    // sign-extended pattern; patterns outside the stored range repeat the nearest end.
    if (!c.is_signed) {
        std::memcpy(table, chain.data(), n);
        std::memset(table + n, chain[n - 1], 65536 - n);
    } else {
        // Non-negative patterns from 0, negative ones (from 0x8000 up) end at 0xFFFF.
        const uint32_t half = n / 2;
        std::memcpy(table, chain.data(), half);
        std::memset(table + half, chain[half - 1], 0x8000 - half);
        std::memset(table + 0x8000, chain[half], 0x8000 - half);
        std::memcpy(table + 0x10000 - half, chain.data() + half, half);
    }
    return error_count();
}

int32_t MED_IP_reduce_depth_with_LUT(HIORRA image, const uint8_t* table, uint32_t length) {
    if (!entry_ready(image)) return 0;
    const int64_t depth = p_ORb_bit_depth_get(image);
    if (depth > 16) {
        MED_ERR(22110, static_cast<int32_t>(reinterpret_cast<uintptr_t>(image)), depth);
        return error_count();
    }
    if (!p_ORb_reduce_with_LUT_16_to_8) return static_cast<int32_t>(MED_ERR_TEXT(-200, depth, 0, "Not implemented"));
    p_ORb_reduce_with_LUT_16_to_8(image, table, static_cast<int32_t>(length));
    DCM_DS_pixel_module_refresh(image);
    return error_count();
}

}  // namespace med
