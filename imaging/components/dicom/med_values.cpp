// Rescale, window and padding values of a DICOM image. A value is the first occurrence of its
// tag anywhere in the main list, unless that occurrence lies inside a private sequence (then it
// counts as absent; later occurrences are not looked at), read as text (24 characters).
#include "med_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image_dataset.h"
#include "med_core.h"
#include "med_record.h"

namespace med {

namespace {

constexpr uint32_t kWindowCenter = 0x00281050u;
constexpr uint32_t kWindowWidth = 0x00281051u;
constexpr uint32_t kRescaleIntercept = 0x00281052u;
constexpr uint32_t kRescaleSlope = 0x00281053u;

// The first number of the element's text, or nothing when the element is not taken; a taken
// text without a number gives 0.
bool take_number(DCM_DS* ds, uint32_t tag, double* number) {
    // A data set that fails the check records 22035 on each call, so a caller that reads two tags
    // from it finds two records on the error stack.
    if (!DCM_DS_is_valid(ds)) {
        MED_ERR(22035, 0, 0);
        return false;
    }
    uint16_t level = 0;
    int32_t found = 0;
    // The find leaves its hit as the list's current position. Neither the private-sequence check
    // nor the data read below is told which element is meant, so both depend on that position;
    // another list call in between would make them work on a different element.
    DCM_list_find(&ds->main, 1, tag, nullptr, nullptr, nullptr, &level, nullptr, &found);
    if (!found || (level != 0 && DCM_DS_in_private_sequence(ds))) return false;
    // One byte more than the 24 that may be copied, because strtod needs a terminated string.
    char text[25] = {};
    uint32_t copied = 0;
    DCM_list_curr_data_get(&ds->main, text, 24, &copied);
    text[24] = 0;
    char* end = nullptr;
    // Parsing stops at the first character that cannot belong to the number, so the two-valued
    // text "40\80" gives 40. A text such as "1e999" parses to infinity and is turned into 0, while
    // the element still counts as found.
    const double d = std::strtod(text, &end);
    *number = end != text && std::isfinite(d) ? d : 0.0;
    return true;
}

// Truncated toward zero; a value past the 64-bit range is held at its end.
int64_t truncated(double v) {
    // Written as a negated comparison so that NaN enters this branch too and comes out as 0. The
    // limits lie just inside the 64-bit range, which keeps the cast below defined; -1024.7 becomes
    // -1024.
    if (!(v > -9.2e18)) return v < 0 ? INT64_MIN : 0;
    if (v > 9.2e18) return INT64_MAX;
    return static_cast<int64_t>(v);
}

// Only the two value outputs are mandatory. The found pointer is not passed here, since the
// functions behind the entries test it for null themselves.
bool outputs_given(const void* a, const void* b) {
    if (a && b) return true;
    MED_ERR(-3380, 0, 0);
    return false;
}

}  // namespace

int32_t DCM_DS_rescale_get(DCM_DS* ds, double* slope, double* intercept, int32_t* found) {
    double b = 0.0, m = 1.0;
    // Both tags are read before the results are combined, so a missing intercept does not stop the
    // slope from being looked up. With a slope of 2 and no intercept, the 2 is dropped and the
    // caller gets 1.0 and 0.0: half a rescale is not used.
    const bool have_intercept = take_number(ds, kRescaleIntercept, &b);
    const bool have_slope = take_number(ds, kRescaleSlope, &m);
    const bool both = have_intercept && have_slope;
    if (slope) *slope = both ? m : 1.0;
    if (intercept) *intercept = both ? b : 0.0;
    if (found) *found = both ? 1 : 0;
    return error_count();
}

// Each output may be null. The data set's own window is returned without a rescale being applied
// to it; only the window made from pixel values goes through slope and intercept.
int32_t DCM_DS_window_level_compute(HIORRA image, int64_t* width, int64_t* center, int32_t* found) {
    DCM_DS* ds = DCM_DS_of_image(image);
    double w = 0.0, c = 0.0;
    const bool have_width = take_number(ds, kWindowWidth, &w);
    const bool have_center = take_number(ds, kWindowCenter, &c);
    if (have_width && have_center) {
        if (width) *width = truncated(w);
        if (center) *center = truncated(c);
        if (found) *found = 1;
        return error_count();
    }
    if (found) *found = 0;
    int64_t lo = 0, hi = 0;
    const int64_t depth = p_ORb_bit_depth_get(image);
    // From 8 to 16 bits the pixel range is scanned with 32-bit results. At 24 bits the range is
    // fixed at 0 to 255 without a scan, and any other depth uses the scan with 64-bit results.
    if (depth >= 8 && depth <= 16) {
        int32_t lo32 = 0, hi32 = 0, is_signed = 0;
        p_ORb_IP_min_max_16g(image, nullptr, &lo32, &hi32, &is_signed);
        lo = lo32;
        hi = hi32;
    } else if (depth == 24) {
        hi = 255;
    } else {
        int32_t is_signed = 0;
        p_ORb_IP_min_max_32g(image, nullptr, &lo, &hi, &is_signed);
    }
    double slope = 1.0, intercept = 0.0;
    // Without a complete rescale this gives 1 and 0, so the pixel range passes through unchanged.
    DCM_DS_rescale_get(ds, &slope, &intercept, nullptr);
    const double high = static_cast<double>(hi) * slope + intercept;
    const double low = static_cast<double>(lo) * slope + intercept;
    // The width counts both ends of the range, and the 0.5 rounds before truncation. Pixels 0 to
    // 4095 with slope 1 and intercept -1024 give low -1024 and high 3071, hence width 4096 and
    // centre 1024.
    if (width) *width = truncated(high - low + 1 + 0.5);
    if (center) *center = truncated((high + low) * 0.5 + 0.5);
    return error_count();
}

int32_t DCM_DS_PixPadVal_apply(HIORRA image, int32_t enabled, int32_t value, uint8_t display) {
    int32_t exists = 0;
    iMED_DCM_DS_exists(image, &exists);
    if (!exists) return 0;
    DCM_DS* ds = DCM_DS_of_image(image);
    uint32_t old_enabled = 0;
    int32_t old_value = 0;
    uint8_t old_display = 0;
    // The old setting has to be read before the new one is stored, because switching padding off
    // needs the old value to find the table entry to repair.
    DCM_DS_padding_get(ds, &old_enabled, &old_value, &old_display);
    DCM_DS_padding_set(ds, enabled != 0 ? 1u : 0u, value, display);
    const int64_t depth = p_ORb_bit_depth_get(image);
    uint8_t* table = nullptr;
    p_iPX_display_option_get(image, 2, &table);
    // The setting is already stored at this point, so an image without a matching display table
    // still answers 1.
    if (depth < 9 || depth > 16 || !table) return 1;
    if (enabled != 0) {
        // The table is indexed by the pixel's 16-bit pattern, so a negative padding value lands in
        // the upper half: -2000 selects entry 63536.
        table[static_cast<uint32_t>(value) & 0xFFFFu] = display;
    } else if (old_enabled) {
        const uint32_t o = static_cast<uint32_t>(old_value) & 0xFFFFu;
        // The entry's former content is not kept anywhere, so the neighbour's display byte stands
        // in for it. The last entry has no successor and takes the one before it.
        table[o] = o == 0xFFFFu ? table[0xFFFEu] : table[o + 1];
    }
    return 1;
}

// ---- entries -----------------------------------------------------------------------------------

int32_t MED_DCM_DS_Rescale_get(HIORRA image, double* slope, double* intercept, int32_t* found) {
    if (!entry_ready(image) || !outputs_given(slope, intercept)) return error_count();
    DCM_DS_rescale_get(DCM_DS_of_image(image), slope, intercept, found);
    return error_count();
}

int32_t MED_DCM_DS_Window_Level_get_64(HIORRA image, int64_t* width, int64_t* center, int32_t* found) {
    if (!entry_ready(image) || !outputs_given(width, center)) return error_count();
    return DCM_DS_window_level_compute(image, width, center, found);
}

int32_t MED_DCM_DS_Window_Level_get(HIORRA image, int32_t* width, int32_t* center, int32_t* found) {
    if (!entry_ready(image) || !outputs_given(width, center)) return error_count();
    const int64_t depth = p_ORb_bit_depth_get(image);
    // Deeper images are refused before anything is computed, which leaves the caller's width,
    // centre and found untouched.
    if (depth > 16) {
        MED_ERR_TEXT(-3300, 0, depth, "For such bit depth use MED_DCM_DS_Window_Level_get_64.");
        return error_count();
    }
    int64_t w = 0, c = 0;
    DCM_DS_window_level_compute(image, &w, &c, found);
    *width = static_cast<int32_t>(w);
    *center = static_cast<int32_t>(c);
    return error_count();
}

int32_t MED_DCM_DS_PixPadVal_get(HIORRA image, int32_t* enabled, int32_t* value, uint8_t* display) {
    if (!entry_ready(image)) return 0;
    if (!enabled || !value || !display) {
        MED_ERR(-3380, 0, 0);
        return error_count();
    }
    DCM_DS* ds = DCM_DS_of_image(image);
    if (!DCM_DS_is_valid(ds)) {
        MED_ERR(22035, 0, 0);
        return error_count();
    }
    // The flag is fetched as an unsigned value and converted afterwards; value and display byte go
    // straight into the caller's variables.
    uint32_t on = 0;
    DCM_DS_padding_get(ds, &on, value, display);
    *enabled = static_cast<int32_t>(on);
    return error_count();
}

int32_t MED_DCM_DS_PixPadVal_set(HIORRA image, int32_t enabled, int32_t value, uint8_t display) {
    if (!entry_ready(image)) return 0;
    // The result of the apply is dropped, so an image without a data set is left as it was and the
    // caller sees only the error count.
    DCM_DS_PixPadVal_apply(image, enabled, value, display);
    return error_count();
}

// The record forms of the four readers answer an image without a data set with their defaults
// and nothing recorded.
namespace {
bool carries_data_set(HIORRA image) {
    int32_t exists = 0;
    iMED_DCM_DS_exists(image, &exists);
    return exists != 0;
}
}  // namespace

int32_t MED_DCM_DS_Rescale_get_args(const uint64_t* a) {
    const auto image = slot<HIORRA>(a, 0);
    const auto slope = slot<double*>(a, 1);
    const auto intercept = slot<double*>(a, 2);
    const auto found = slot<int32_t*>(a, 3);
    if (!entry_ready(image)) return 0;
    // This test has to come before the plain entry is called. On this path null outputs are
    // skipped, whereas with a data set a null slope or intercept is recorded as -3380.
    if (!carries_data_set(image)) {
        if (slope) *slope = 1.0;
        if (intercept) *intercept = 0.0;
        if (found) *found = 0;
        return 0;
    }
    return MED_DCM_DS_Rescale_get(image, slope, intercept, found);
}

namespace {
// The record forms of both window queries: without a data set, width 1 and centre 0.
template <class T, int32_t (*Get)(HIORRA, T*, T*, int32_t*)>
int32_t window_level_args(const uint64_t* a) {
    // T fixes the pointer type read from slots 1 and 2 and Get is the matching reader, so the
    // 32-bit and 64-bit forms share one set of defaults.
    const auto image = slot<HIORRA>(a, 0);
    const auto width = slot<T*>(a, 1);
    const auto center = slot<T*>(a, 2);
    const auto found = slot<int32_t*>(a, 3);
    if (!entry_ready(image)) return 0;
    // Tested ahead of Get, so a deep image without a data set gets the defaults from the 32-bit
    // form too, not its bit depth error.
    if (!carries_data_set(image)) {
        if (width) *width = 1;
        if (center) *center = 0;
        if (found) *found = 0;
        return 0;
    }
    return Get(image, width, center, found);
}
}  // namespace

int32_t MED_DCM_DS_Window_Level_get_args(const uint64_t* a) {
    return window_level_args<int32_t, MED_DCM_DS_Window_Level_get>(a);
}

int32_t MED_DCM_DS_Window_Level_get_64_args(const uint64_t* a) {
    return window_level_args<int64_t, MED_DCM_DS_Window_Level_get_64>(a);
}

int32_t MED_DCM_DS_PixPadVal_get_args(const uint64_t* a) {
    const auto image = slot<HIORRA>(a, 0);
    const auto enabled = slot<int32_t*>(a, 1);
    const auto value = slot<int32_t*>(a, 2);
    const auto display = slot<uint8_t*>(a, 3);
    // Unlike the other record readers, this one writes no defaults: without a data set the three
    // outputs keep what the caller had in them.
    if (!entry_ready(image) || !carries_data_set(image)) return 0;
    return MED_DCM_DS_PixPadVal_get(image, enabled, value, display);
}

int32_t MED_DCM_DS_PixPadVal_set_args(const uint64_t* a) { return frame<MED_DCM_DS_PixPadVal_set>::record(a); }

}  // namespace med
