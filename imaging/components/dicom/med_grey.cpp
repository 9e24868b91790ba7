// The grey presentation chain: stored values through the modality stage (rescale or lookup
// table), the VOI stage (window or lookup table), polarity, the presentation and display tables
// or gamma, and padding into display values, one entry per possible stored value; the page's
// 16-bit display table filled from the data set's VOI LUT or window, or from the samples' range
// when it has neither.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>
#include <string>

#include "dcm_read.h"
#include "med_core.h"
#include "image_dataset.h"
#include "med_grey.h"
#include "tagutils.h"

namespace med {

namespace {

// Compared with != 0 because the remainder takes the sign of the dividend: -3 % 2 is -1, not 1.
bool odd(int64_t w) { return (w % 2) != 0; }

constexpr uint32_t kWindowCenter = 0x00281050u;
constexpr uint32_t kWindowWidth = 0x00281051u;
constexpr uint32_t kRescaleIntercept = 0x00281052u;
constexpr uint32_t kVoiLutFunction = 0x00281056u;
constexpr uint32_t kRescaleSlope = 0x00281053u;
constexpr uint32_t kItem = 0xFFFEE000u;
constexpr uint32_t kLUTDescriptor = 0x00283002u;
constexpr uint32_t kLUTData = 0x00283006u;

// The first value of a decimal text element at the top level (50 characters at most).
bool decimal_of(const ElemList* list, uint32_t tag, double* out) {
    // out is written only on success, so a caller's default survives a missing or unreadable
    // element. The first top-level match decides; a later one is not tried.
    for (uint32_t i = 0; list && i < list->count; ++i) {
        const DCM_DE& e = list->entries[i];
        if (e.tag != tag || e.level != 0) continue;
        const uint8_t* v = DCM_DE_value(e);
        if (!v || e.length == DCM_UNDEFINED_LENGTH) return false;
        // Element values carry no terminator of their own; the zeroed 51st byte supplies it for
        // the number parser.
        char text[51] = {};
        std::memcpy(text, v, e.length < 50 ? e.length : 50);
        char* end = nullptr;
        // Parsing stops at the backslash that separates multiple values, so "40\80" gives 40. Text
        // with no number at its start, and infinities or NaN, count as absent.
        const double d = std::strtod(text, &end);
        if (end == text || !std::isfinite(d)) return false;
        *out = d;
        return true;
    }
    return false;
}

// The number of bits a value needs (0 for 0).
uint32_t bit_width(uint32_t v) {
    // The test k < 32 comes first because shifting a 32-bit value by 32 is undefined. 4095 gives
    // 12 and 4096 gives 13.
    uint32_t k = 0;
    while (k < 32 && (v >> k) != 0) ++k;
    return k;
}

uint32_t power_of_two_above(uint32_t count) {
    // A count that already is a power of two stays as it is: 256 gives 256, 257 gives 512, and 0
    // gives 1.
    uint32_t length = 1;
    while (length < count) length <<= 1;
    return length;
}

// The factor that scales a range 0 .. r - 1 onto 0 .. top (0 for a range of one value).
double factor(int64_t r, int64_t top) { return r > 1 ? static_cast<double>(top) / static_cast<double>(r - 1) : 0.0; }

// Rounds to nearest for y at or above 0. With factor(256, 4095), about 16.06, the value 128
// becomes 2055.53 and is stored as 2056.
int64_t scaled(int64_t y, double by) { return static_cast<int64_t>(std::trunc(static_cast<double>(y) * by + 0.5)); }

// The VOI LUT Function named at the top level; LINEAR when absent or unknown.
int32_t voi_function_of(const ElemList* list) {
    for (uint32_t i = 0; list && i < list->count; ++i) {
        const DCM_DE& e = list->entries[i];
        if (e.tag != kVoiLutFunction || e.level != 0) continue;
        const uint8_t* v = DCM_DE_value(e);
        if (!v || e.length == DCM_UNDEFINED_LENGTH) break;
        // Values are padded to an even length, so "SIGMOID" arrives with a trailing space. The
        // padding is stripped before the exact comparison.
        std::string text(reinterpret_cast<const char*>(v), std::min<uint32_t>(e.length, 16));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        if (text == "SIGMOID") return MED_VOI_SIGMOID;
        if (text == "LINEAR_EXACT") return MED_VOI_LINEAR_EXACT;
        break;
    }
    return MED_VOI_LINEAR;
}

}  // namespace

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t med_round(double v) {
    return v > 0 ? static_cast<int64_t>(std::trunc(v + 0.5)) : static_cast<int64_t>(std::trunc(v - 0.5));
}

void med_window_bounds(int64_t center, int64_t width, int64_t* wmin, int64_t* wmax) {
    *wmin = center - (width + (odd(width) ? 1 : 0)) / 2;
    *wmax = odd(width) ? center + (width - 1) / 2 : center + width / 2 - 1;
}

med_voi_window med_window_from_min_max(int64_t lo, int64_t hi) {
    // Samples 0 to 255 give center 128 and width 256. hi may lie below lo, as after a negative
    // rescale slope; the absolute value keeps the width positive, and equal ends give a width of
    // 1.
    const int64_t delta = hi - lo;
    return {lo + delta / 2 + (odd(delta) ? 1 : 0), std::llabs(delta) + 1};
}

// The result is a real number within 0 to top; rounding is left to the caller. The lower limits on
// width keep every division below from dividing by zero.
double med_window_map(double x, double center, double width, int32_t function, double top) {
    if (function == MED_VOI_SIGMOID) return top / (1.0 + std::exp(-4.0 * (x - center) / std::max(width, 1e-9)));
    if (function == MED_VOI_LINEAR_EXACT) {
        const double w = std::max(width, 1e-9);
        if (x <= center - w / 2) return 0;
        if (x > center + w / 2) return top;
        // For center 50 and width 100 the ramp runs from 0 to 100, so x = 25 gives a quarter of
        // top.
        return ((x - center) / w + 0.5) * top;
    }
    // The linear function's window runs from c - 0.5 - (w - 1) / 2 to c - 0.5 + (w - 1) / 2; a
    // width of 1 is the step at c - 0.5.
    const double w = std::max(width, 1.0);
    const double low = center - 0.5 - (w - 1) / 2, high = center - 0.5 + (w - 1) / 2;
    // With a width of 1 low and high are equal, so one of these two returns is taken and the
    // division by w - 1 = 0 is never reached. With center 128 and width 256 the ramp runs from 0
    // to 255, and for a top of 255 it maps 128 to 128.
    if (x <= low) return 0;
    if (x > high) return top;
    return ((x - (center - 0.5)) / (w - 1) + 0.5) * top;
}

med_linear med_linear_from_window(double slope, double intercept, int64_t center, int64_t width) {
    // The linear function as one map: a width of 1 as a steep line about c - 0.5.
    const double span = width > 1 ? static_cast<double>(width - 1) : 1.0 / 65536.0;
    // Rescale and window are folded into one multiplication and one addition on the stored value.
    // Slope 1, intercept 0, center 128 and width 256 give factor 1 and offset 0. The result is not
    // clamped, so values outside the window fall outside 0 to 255.
    const double by = 255.0 / span;
    return {by * slope, ((intercept - static_cast<double>(center) + 0.5) / span + 0.5) * 255.0};
}

uint16_t med_lut_entry(const med_lut& lut, int64_t v) {
    // The value v sits at v & (length - 1), which needs a length that is a power of two. With 4096
    // entries the value -1 is found at 4095. Values outside the table take its first or last
    // entry.
    const int64_t last = lut.first + int64_t{lut.length} - 1;
    return lut.entries[static_cast<uint64_t>(std::clamp(v, lut.first, last)) & (lut.length - 1)];
}

int32_t med_lut_build(const med_chain& c, uint32_t n, uint32_t d, void* out, uint32_t s) {
    // Checked before anything is written: an empty table would make the index mask and the
    // clamping limits below meaningless.
    for (const med_lut* stage : {c.modality, c.voi, c.presentation, c.display})
        if (stage && (!stage->entries || stage->length == 0))
            return static_cast<int32_t>(MED_ERR(-3330, stage->length, 0));
    // n has to be a power of two because store masks with n - 1 to turn a signed value into its
    // bit pattern.
    if (!out || n == 0 || (n & (n - 1)) != 0 || d == 0 || d > 16) return static_cast<int32_t>(MED_ERR(-3330, n, d));
    if (s != 8 && s != 16)
        return static_cast<int32_t>(MED_ERR_TEXT(-401, s, 0, "LUT actual output depth must be 8 or 16."));
    if (d > s) return static_cast<int32_t>(MED_ERR(-3330, d, s));
    // For n = 4096 a signed page runs from -2048 to 2047 and an unsigned one from 0 to 4095.
    const int64_t first = c.is_signed ? -static_cast<int64_t>(n / 2) : 0;
    const int64_t last = first + n - 1;
    const double window_top = std::ldexp(1.0, static_cast<int>(d)) - 1;
    // The window writes directly into the range of the d output bits. Widths below 1 are raised to
    // 1, so an unset width acts as a step.
    const auto windowed = [&](double x) {
        return med_round(med_window_map(x, static_cast<double>(c.center),
                                        static_cast<double>(c.width < 1 ? 1 : c.width), c.function, window_top));
    };
    const int64_t top_s = (int64_t{1} << s) - 1, top_d = (int64_t{1} << d) - 1;
    // A gamma table over the storage width, when gamma changes anything and no display table
    // takes its place.
    std::vector<uint16_t> gamma;
    // Gamma values of 0 and 1 both mean no gamma table; a negative one gives a table filled with
    // the top value.
    if (!c.display && c.gamma != 1.0 && c.gamma != 0.0) {
        gamma.resize(static_cast<size_t>(top_s) + 1);
        for (int64_t i = 0; i <= top_s; ++i) {
            const double g = c.gamma <= 0
                                 ? static_cast<double>(top_s)
                                 : std::trunc(std::pow(static_cast<double>(i) / static_cast<double>(top_s), c.gamma) *
                                                  static_cast<double>(top_s) +
                                              0.5);
            gamma[static_cast<size_t>(i)] = static_cast<uint16_t>(std::clamp(g, 0.0, static_cast<double>(top_s)));
        }
    }
    auto* out8 = static_cast<uint8_t*>(out);
    auto* out16 = static_cast<uint16_t*>(out);
    auto store = [&](int64_t i, int64_t o) {
        // Entries are placed by bit pattern, so with n = 4096 the value -1 lands at 4095, where a
        // raw sample masked to its stored bits would look for it.
        const uint64_t at = static_cast<uint64_t>(i) & (n - 1);
        if (s == 8)
            out8[at] = static_cast<uint8_t>(o);
        else
            out16[at] = static_cast<uint16_t>(o);
    };
    // The ranges the stages hand on are the same for every value: the factors that scale one
    // stage's range onto the next are computed once.
    const int64_t r_voi = c.voi ? int64_t{1} << c.voi->depth : int64_t{1} << d;
    const int64_t r_presented = c.presentation ? int64_t{1} << c.presentation->depth : r_voi;
    const int64_t r_shown = c.display ? int64_t{1} << c.display->depth : !gamma.empty() ? top_s + 1 : r_presented;
    const double to_presentation = c.presentation ? factor(r_voi, c.presentation->length - 1) : 0;
    const double to_display = c.display ? factor(r_presented, c.display->length - 1) : factor(r_presented, top_s);
    // From 4096 levels to 8 bits the factor is 255 / 4095, so 4095 becomes 255.
    const double to_output = factor(r_shown, top_d);
    if (!c.modality && !c.voi && !c.presentation && !c.display && gamma.empty()) {
        // The window alone: its output range is the output's.
        for (int64_t i = first; i <= last; ++i) {
            int64_t y = windowed(static_cast<double>(i) * c.slope + c.intercept);
            // Within 0 to top_d, masking the complement equals top_d - y: 10 becomes 245 for 8
            // bits. The clamp has to come first, as an out-of-range value would be masked into an
            // unrelated one.
            if (c.invert) y = top_d & ~std::clamp(y, int64_t{0}, top_d);
            store(i, std::clamp(y, int64_t{0}, top_d));
        }
    } else {
        for (int64_t i = first; i <= last; ++i) {
            int64_t x = i, y = 0;
            // A modality table replaces slope and intercept altogether. Without one, the rescaled
            // value is rounded only when a VOI table needs a whole index; a window receives it
            // with its fraction.
            if (c.modality)
                x = med_lut_entry(*c.modality, i);
            else if (c.voi)
                x = med_round(static_cast<double>(i) * c.slope + c.intercept);
            if (c.voi)
                y = med_lut_entry(*c.voi, x);
            else
                y = windowed(c.modality ? static_cast<double>(x) : static_cast<double>(i) * c.slope + c.intercept);
            // Polarity is turned on the VOI stage's own range, before the presentation and display
            // tables, so those tables see the inverted values.
            if (c.invert) y = (r_voi - 1) & ~std::clamp(y, int64_t{0}, r_voi - 1);
            // Presentation and display tables are indexed from 0 by the scaled value, unlike the
            // modality and VOI tables, which are looked up by value through med_lut_entry.
            if (const med_lut* p = c.presentation)
                y = p->entries[std::clamp(scaled(y, to_presentation), int64_t{0}, int64_t{p->length} - 1)];
            if (const med_lut* g = c.display)
                y = g->entries[std::clamp(scaled(y, to_display), int64_t{0}, int64_t{g->length} - 1)];
            else if (!gamma.empty())
                y = gamma[static_cast<size_t>(std::clamp(scaled(y, to_display), int64_t{0}, top_s))];
            store(i, std::clamp(scaled(y, to_output), int64_t{0}, top_d));
        }
    }
    // Written last so that it overrides what the chain, including inversion, computed for that
    // value. A padding value outside the page's range is ignored, since masking it would overwrite
    // some other value's entry.
    if (c.padding_enabled && c.padding_value >= first && c.padding_value <= last) {
        const uint64_t at = static_cast<uint64_t>(c.padding_value) & (n - 1);
        if (s == 8)
            out8[at] = c.padding_output;
        else
            out16[at] = c.padding_output;
    }
    // The answer is the current error count and not a status of this call alone, so a count that
    // was nonzero on entry comes back nonzero too.
    return error_count();
}

bool med_voi_read(DCM_DS* ds, med_chain* c) {
    const ElemList* list = DCM_DS_list_get(ds, 1);
    double center = 0, width = 0, slope = 1, intercept = 0;
    // Both elements are needed, and the width must not truncate to 0: a width of 0.5 counts as no
    // window. Without a window the caller must supply a VOI table or a center and width of its
    // own.
    const bool windowed = decimal_of(list, kWindowCenter, &center) && decimal_of(list, kWindowWidth, &width) &&
                          static_cast<int64_t>(width) != 0;
    // Slope and intercept count only as a pair: if either is missing or the slope is 0, the stored
    // values pass unchanged.
    if (decimal_of(list, kRescaleSlope, &slope) && decimal_of(list, kRescaleIntercept, &intercept) && slope != 0) {
        c->slope = slope;
        c->intercept = intercept;
    } else {
        c->slope = 1;
        c->intercept = 0;
    }
    // The fraction is cut, not rounded: a center of 40.7 becomes 40.
    c->center = static_cast<int64_t>(center);
    c->width = static_cast<int64_t>(width);
    c->function = windowed ? voi_function_of(list) : MED_VOI_LINEAR;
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

med_lut_owned med_lut_from_sequence(DCM_DS* ds, uint32_t sequence, bool is_signed, bool from_zero) {
    // Every early return hands back this empty result, so a missing sequence and a malformed one
    // look the same to the caller.
    med_lut_owned out;
    const ElemList* list = DCM_DS_list_get(ds, 1);
    if (!list) return out;
    uint32_t at = 0;
    while (at < list->count && !(list->entries[at].tag == sequence && list->entries[at].level == 0)) ++at;
    // The sequence's first item and that item's own elements.
    if (at + 1 >= list->count || list->entries[at + 1].tag != kItem || list->entries[at + 1].level != 1) return out;
    const DCM_DE* descriptor = nullptr;
    const DCM_DE* data = nullptr;
    // The list is flat and level gives the nesting: sequence 0, item 1, the item's elements 2. The
    // loop ends at the first entry below level 2, so a second item is not read.
    for (uint32_t j = at + 2; j < list->count && list->entries[j].level >= 2; ++j) {
        const DCM_DE& e = list->entries[j];
        // Deeper entries belong to nested sequences, whose descriptor or data must not be taken
        // for this item's own.
        if (e.level != 2) continue;
        if (e.tag == kLUTDescriptor) descriptor = &e;
        if (e.tag == kLUTData) data = &e;
    }
    if (!descriptor || descriptor->length != 6 || !data || data->length == DCM_UNDEFINED_LENGTH) return out;
    const uint8_t* dv = DCM_DE_value(*descriptor);
    const uint8_t* words = DCM_DE_value(*data);
    if (!dv || !words) return out;
    uint16_t desc[3];
    std::memcpy(desc, dv, 6);
    // The entry count is a 16-bit field that cannot hold 65536, so 0 stands for it. The count is
    // then cut to what the data really holds.
    const uint32_t declared = desc[0] == 0 ? 65536u : desc[0];
    const uint32_t count = std::min(declared, data->length / 2);
    if (count == 0) return out;
    // An ambiguous first value mapped reads as the samples do; an explicit SS is signed.
    const int64_t mapped =
        is_signed || descriptor->vr == DCM_VR_SS ? int64_t{static_cast<int16_t>(desc[1])} : int64_t{desc[1]};
    auto word = [&](uint32_t k) {
        uint16_t v = 0;
        std::memcpy(&v, words + 2 * size_t{k}, 2);
        return v;
    };
    // Files that declare 16 bits for 12-bit entries, or 8 bits for wider ones, are read by the
    // entries' own width.
    const uint32_t widest = std::max(word(0), word(count - 1));
    uint32_t depth = desc[2];
    if ((depth == 16 && widest < 4096) || (depth == 8 && widest > 1024)) depth = bit_width(widest);
    if (depth > 16) depth = 16;
    // The index mask needs a power of two: 300 entries get a table of 512, with the positions
    // beyond the data repeating the last entry.
    const uint32_t length = power_of_two_above(count);
    out.store.resize(length);
    const int64_t first = from_zero ? 0 : mapped;
    for (uint32_t k = 0; k < length; ++k) {
        const int64_t v = first + k;
        // Values below the first mapped one take the first entry. With 4096 entries mapped from
        // -1024, word 0 goes to -1024 & 4095 = 3072, just where med_lut_entry looks for it.
        const int64_t source = std::clamp<int64_t>(v - mapped, 0, int64_t{count} - 1);
        out.store[static_cast<uint64_t>(v) & (length - 1)] = word(static_cast<uint32_t>(source));
    }
    // The lut points into the store beside it, so the result has to be kept alive for as long as
    // the table is in use.
    out.lut = {length, depth, out.store.data(), first};
    return out;
}

med_lut_owned med_lut_from_LUT(const PXLUT* lut) {
    med_lut_owned out;
    // The validity function is itself an optional binding, so its pointer is tested before the
    // call.
    if (!lut || !p_iPX_LUT_is_valid || !p_iPX_LUT_is_valid(lut)) return out;
    const int64_t input = p_iPX_LUT_input_depth_get(lut);
    if (input < 0 || input > 16) return out;
    const auto length = static_cast<uint32_t>(p_iPX_LUT_length_get(lut));
    const auto depth = static_cast<uint32_t>(std::clamp<int64_t>(p_iPX_LUT_output_depth_get(lut), 0, 16));
    const int64_t first = p_iPX_LUT_start_index_get(lut);
    if (p_iPX_LUT_actual_output_depth_get(lut) == 16) {
        // Entries of 16 bits are borrowed, not copied: the source table must outlive the result.
        out.lut = {length, depth, static_cast<const uint16_t*>(p_iPX_LUT_data_ptr_get(lut)), first};
        return out;
    }
    // Entries of other widths are copied where the chain reads them: value v at v & (length - 1).
    out.store.resize(length);
    for (int64_t v = first; v < first + length; ++v)
        out.store[static_cast<uint64_t>(v) & (length - 1)] =
            static_cast<uint16_t>(std::clamp<int64_t>(p_iPX_LUT_item_get(lut, static_cast<int32_t>(v)), 0, 65535));
    out.lut = {length, depth, out.store.data(), first};
    return out;
}

void med_table_spread(const uint8_t* chain, uint32_t n, bool is_signed, uint8_t* table) {
    // table covers all 65536 patterns of a 16-bit sample, while chain has n entries by bit
    // pattern. For n = 4096, patterns from 4096 up repeat the last entry; for n = 65536 the fill
    // length is 0.
    if (!is_signed) {
        std::memcpy(table, chain, n);
        std::memset(table + n, chain[n - 1], 65536 - n);
        return;
    }
    // Non-negative patterns from 0, negative ones (from 0x8000 up) end at 0xFFFF.
    const uint32_t half = n / 2;
    std::memcpy(table, chain, half);
    std::memset(table + half, chain[half - 1], 0x8000 - half);
    std::memset(table + 0x8000, chain[half], 0x8000 - half);
    std::memcpy(table + 0x10000 - half, chain + half, half);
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
    const med_lut_owned modality = med_lut_from_sequence(ds, kModalityLUTSequence, c.is_signed, false);
    const med_lut_owned voi = med_lut_from_sequence(ds, kVOILUTSequence, c.is_signed, false);
    // The chain only borrows the tables, so both owners have to stay in scope until med_lut_build
    // has run.
    c.modality = modality.get();
    c.voi = voi.get();
    if (!windowed && !c.voi) {
        // No window in the file: the samples' range, through the modality stage.
        auto modality_value = [&](int64_t v) {
            return c.modality ? int64_t{med_lut_entry(*c.modality, v)}
                              : med_round(static_cast<double>(v) * c.slope + c.intercept);
        };
        // The range is pushed through the modality stage first because the window applies to its
        // output, not to stored values. Minimum and maximum may swap on the way.
        const med_voi_window w = med_window_from_min_max(modality_value(minimum), modality_value(maximum));
        c.center = w.center;
        c.width = w.width;
    }
    const uint32_t depth = r->bits_stored;
    // Only stored depths of 9 to 16 bits are taken; others leave table untouched, with an error
    // recorded.
    if (depth < 9 || depth > 16) return static_cast<int32_t>(MED_ERR(22110, 0, depth));
    const uint32_t n = 1u << depth;
    std::vector<uint8_t> chain(n);
    // The chain covers just the 2^depth possible values and is then spread over the full table. On
    // a nonzero answer the table is left unfilled.
    if (med_lut_build(c, n, 8, chain.data()) != 0) return error_count();
    med_table_spread(chain.data(), n, c.is_signed, table);
    return error_count();
}

int32_t MED_IP_reduce_depth_with_LUT(HIORRA image, const uint8_t* table, uint32_t length) {
    if (!entry_ready(image)) return 0;
    const int64_t depth = p_ORb_bit_depth_get(image);
    // Depths above 16 are refused before the image is touched, since a table of 16-bit patterns
    // cannot index them.
    if (depth > 16) {
        MED_ERR(22110, static_cast<int32_t>(reinterpret_cast<uintptr_t>(image)), depth);
        return error_count();
    }
    if (!p_ORb_reduce_with_LUT_16_to_8) return static_cast<int32_t>(MED_ERR_TEXT(-200, depth, 0, "Not implemented"));
    p_ORb_reduce_with_LUT_16_to_8(image, table, static_cast<int32_t>(length));
    // Done after the reduction, so that the data set is refreshed from the image in its new depth.
    DCM_DS_pixel_module_refresh(image);
    return error_count();
}

}  // namespace med
