// Camera RAW colour processing: the record, the metadata callback that fills it, and the hooks the
// load roads call around a camera RAW read.
#include "dcraw_processing.h"

#include <pxcore/pxio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "io/load_roads.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_matrix.h"

namespace {

// DCRaw_processing_apply compares against the same three numbers as literals, so a change here has
// to be made there as well.
constexpr uint32_t kDCRAW = 104, kDNG = 108, kHLDCRAW = 114;
constexpr const char* kDcrawOwner = "DCRAW";
// Bounds of the tables a file may name: larger ones are not taken (they cannot describe a sensor).
constexpr int32_t kBlackLevelsMax = 4096;
constexpr int32_t kDeltasMax = 65536;
constexpr int32_t kLinearizationMax = 65536;

bool camera_format(uint32_t format) { return format == kDCRAW || format == kDNG || format == kHLDCRAW; }

// The value of one control of the format: of the block when given, else of the stored controls;
// fallback when the format has no such control.
int32_t control_of(uint32_t format, void* controls, const char* name, int32_t fallback) {
    int32_t value = 0, type = 0, size = 0;
    // A format without the control is an ordinary case, not a failure. The record count taken
    // before the query lets the error path drop whatever the query recorded; otherwise a mere
    // probe could make raw_end, which demands KR_error_check() to be 0, skip the processing.
    const int32_t records = KR_err_count_get();
    const int32_t rc =
        controls ? ORb_fltrm_local_ctrl_get(FLTRM_KIND_FORMAT, format, name, 0, &type, &size, &value, sizeof(value),
                                            controls)
                 : ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, format, name, 0, &type, &size, &value, sizeof(value));
    if (rc != 0) {
        KR_err_records_drop_to(records);
        return fallback;
    }
    return value;
}

// An item's values as numerators and denominators (integers have denominator 1), from binary
// values or from the text form ("a;b;n/d").
struct item_values {
    // Both vectors grow together and hold only the values that were decoded, which can be fewer
    // than the item's count. An index has to be checked against size(), not against the count.
    std::vector<double> num, den;
    bool is_rational = false;
    bool is_signed = false;
    int32_t type = 0;

    size_t size() const { return num.size(); }
    // A zero denominator yields 0 rather than infinity, so the result of a malformed rational
    // stays finite in the matrices and tables built from it.
    double ratio(size_t i) const { return den[i] != 0 ? num[i] / den[i] : 0.0; }
};

bool text_form() {
    // In the text form every value is a NUL-terminated text whatever its type.
    return ORr_IO_metad_format_is_binary() == 0;
}

// Decodes at most limit values. A null value, a count of 0 or an unsupported type gives an empty
// result with type still set, which collect tells apart by size().
item_values values_of(const IO_metad_item* item, int32_t limit) {
    item_values out;
    out.type = item->type;
    out.is_rational = item->type == PX_METAD_RATIONAL_UINT32 || item->type == PX_METAD_RATIONAL_INT32;
    out.is_signed =
        item->type == PX_METAD_INT16 || item->type == PX_METAD_INT32 || item->type == PX_METAD_RATIONAL_INT32;
    const int32_t count = item->count < limit ? item->count : limit;
    if (!item->value || count <= 0) return out;
    out.num.reserve(count);
    out.den.reserve(count);
    if (text_form()) {
        const char* p = static_cast<const char*>(item->value);
        // The text may end before the announced count, so the terminator stops the loop too. For
        // "1/2;3" with count 2 the result is num {1, 3} and den {2, 1}.
        for (int32_t i = 0; i < count && *p; ++i) {
            char* end = nullptr;
            const double n = std::strtod(p, &end);
            double d = 1;
            // strtod leaves end at p when no number starts there. The values read so far are kept,
            // and without this exit the loop would add zeros at the same spot until count is
            // reached.
            if (end == p) break;
            p = end;
            if (*p == '/') {
                d = std::strtod(p + 1, &end);
                p = end;
            }
            out.num.push_back(n);
            out.den.push_back(d);
            while (*p == ';' || *p == ' ') ++p;
        }
        return out;
    }
    const auto* v = static_cast<const uint8_t*>(item->value);
    for (int32_t i = 0; i < count; ++i) {
        double n = 0, d = 1;
        switch (item->type) {
            case PX_METAD_UINT8: n = v[i]; break;
            case PX_METAD_INT16: n = reinterpret_cast<const int16_t*>(v)[i]; break;
            case PX_METAD_UINT16: n = reinterpret_cast<const uint16_t*>(v)[i]; break;
            case PX_METAD_INT32: n = reinterpret_cast<const int32_t*>(v)[i]; break;
            case PX_METAD_UINT32: n = reinterpret_cast<const uint32_t*>(v)[i]; break;
            case PX_METAD_RATIONAL_UINT32:
                // Rationals lie as pairs of 32-bit integers, so value i occupies elements 2i and
                // 2i + 1.
                n = reinterpret_cast<const uint32_t*>(v)[2 * i];
                d = reinterpret_cast<const uint32_t*>(v)[2 * i + 1];
                break;
            case PX_METAD_RATIONAL_INT32:
                n = reinterpret_cast<const int32_t*>(v)[2 * i];
                d = reinterpret_cast<const int32_t*>(v)[2 * i + 1];
                break;
            case PX_METAD_FLOAT: n = reinterpret_cast<const float*>(v)[i]; break;
            case PX_METAD_DOUBLE: n = reinterpret_cast<const double*>(v)[i]; break;
            default: return out;
        }
        out.num.push_back(n);
        out.den.push_back(d);
    }
    return out;
}

// A value as a 32-bit integer, saturated (a file may name any number).
int32_t clamp32(double v) {
    // NaN is the one value that differs from itself. It has to be caught before the clamp because
    // converting it to an integer is undefined; out-of-range numbers saturate, so 3e9 becomes
    // 2147483647.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

bool is_16bit(int32_t type) { return type == PX_METAD_UINT16 || type == PX_METAD_INT16; }
bool is_32bit(int32_t type) { return type == PX_METAD_UINT32 || type == PX_METAD_INT32; }

template <class T>
T* table_alloc(DCRaw_processing* r, int64_t count) {
    // Tables live under the record's own memory tag. When an item arrives twice the pointer is
    // simply overwritten, and the earlier block waits for DCRaw_processing_delete to release the
    // whole tag.
    return static_cast<T*>(KR_MEMM_ALLOC(r->tag, static_cast<size_t>(count) * sizeof(T)));
}

// A count / 3 by 3 matrix of signed rationals (none when the count is not a multiple of 3).
PXMatrix* calibration_of(const item_values& v) {
    // The multiplication by 3 detects a remainder: 9 values give 3 rows, while 10 also give 3 rows
    // but fail 3 * 3 == 10 and are refused. The limit of 4 rows keeps the copy inside values.
    const int64_t rows = static_cast<int64_t>(v.size()) / 3;
    if (rows < 1 || rows > 4 || static_cast<int64_t>(v.size()) != rows * 3) return nullptr;
    double values[12];
    for (int64_t i = 0; i < rows * 3; ++i) values[i] = v.ratio(i);
    return PXMatrix::create_from_values(rows, 3, values);
}

// Any length other than 9 or 12 leaves the target all zero. colour_steps reads a zero first
// element as "no matrix", so a malformed item ends up the same as an absent one.
void matrix_take(double* target, const item_values& v) {
    std::memset(target, 0, 12 * sizeof(double));
    if (v.size() != 9 && v.size() != 12) return;
    for (size_t i = 0; i < v.size(); ++i) target[i] = v.ratio(i);
}

// The item by its identifier: the DCRAW reader's item numbers, or the DNG/TIFF tag numbers.
void collect(DCRaw_processing* r, const IO_metad_item* item) {
    const bool dng = r->format == kDNG;
    const int32_t id = item->id;
    // Each item has two identifiers, and the record's format decides which one counts. A branch
    // shared by two items therefore tests both numbers again to find out which of the two it has.
    auto is = [&](int32_t dcraw_id, int32_t tag) { return dng ? id == tag : id == dcraw_id; };
    const int32_t t = item->type;
    if (!dng && (id == 2001 || id == 2002)) {
        const item_values v = values_of(item, 1);
        // The declared type is checked besides the number of values, because in the text form
        // values_of parses whatever type the item claims.
        if (v.size() == 1 && t == PX_METAD_UINT32) (id == 2001 ? r->image_width : r->image_height) = clamp32(v.num[0]);
    } else if (dng && id == 274) {
        const item_values v = values_of(item, 1);
        if (v.size() == 1 && is_16bit(t)) r->orientation = clamp32(v.num[0]);
    } else if (is(2006, 50708)) {
        if (t != PX_METAD_ASCII || !item->value || item->count <= 0) return;
        const char* text = static_cast<const char*>(item->value);
        // The text need not be terminated within its count, so the length is bounded by the count
        // and the terminator is added to the copy.
        const size_t length = strnlen(text, static_cast<size_t>(item->count));
        char* copy = table_alloc<char>(r, static_cast<int64_t>(length) + 1);
        if (!copy) return;
        std::memcpy(copy, text, length);
        copy[length] = 0;
        r->unique_camera_model = copy;
        // Remembers which reader supplied the name: DCRaw_processing_apply considers the 45-degree
        // turn only for names that did not come from the DNG tag.
        r->model_source = dng ? 108 : 104;
    } else if (is(2010, 33421) || is(2012, 50713)) {
        const item_values v = values_of(item, 2);
        if (v.size() != 2 || !is_16bit(t)) return;
        if (id == 2010 || id == 33421) {
            r->cfa_rows = clamp32(v.num[0]);
            r->cfa_columns = clamp32(v.num[1]);
        } else {
            r->black_rows = clamp32(v.num[0]);
            r->black_columns = clamp32(v.num[1]);
        }
    } else if (is(2011, 33422)) {
        // A pattern over 16 codes is not taken: the record remembers its length so that the
        // mosaic steps refuse it.
        r->cfa_count = item->count;
        if (item->count > 16 || !item->value) return;
        const item_values v = values_of(item, 16);
        for (size_t i = 0; i < v.size(); ++i) r->cfa_pattern[i] = static_cast<uint8_t>(clamp32(v.num[i]));
    } else if (is(2013, 50714)) {
        if (item->count <= 0 || item->count > kBlackLevelsMax) return;
        const item_values v = values_of(item, kBlackLevelsMax);
        if (v.size() == 0) return;
        int16_t* levels = table_alloc<int16_t>(r, static_cast<int64_t>(v.size()));
        if (!levels) return;
        for (size_t i = 0; i < v.size(); ++i) {
            // A rational level loses its fraction, so 257/2 is stored as 128, and a zero
            // denominator counts as level 0.
            const double value = v.is_rational ? (v.den[i] != 0 ? std::trunc(v.num[i] / v.den[i]) : 0) : v.num[i];
            levels[i] = static_cast<int16_t>(clamp32(value) & 0xFFFF);
        }
        // The table is replaced only after a non-empty one has been filled. This keeps the rule
        // set at creation that black_level has at least one entry, on which the raster steps rely
        // when they read black_level[0].
        r->black_level = levels;
        r->black_count = static_cast<int64_t>(v.size());
    } else if (is(2014, 50728)) {
        const item_values v = values_of(item, 4);
        // Rationals are divided out here, whereas 16-bit integers are taken as they are; other
        // types leave the earlier neutral in place.
        if (v.size() == 0 || !(t == PX_METAD_UINT16 || v.is_rational)) return;
        for (size_t i = 0; i < v.size(); ++i) r->as_shot_neutral[i] = v.is_rational ? v.ratio(i) : v.num[i];
        r->neutral_count = static_cast<int32_t>(v.size());
    } else if (is(2016, 50717)) {
        const item_values v = values_of(item, 1);
        if (v.size() == 1 && (t == PX_METAD_UINT16 || is_32bit(t) || t == PX_METAD_RATIONAL_UINT32))
            r->white_level = clamp32(v.num[0]);
    } else if (is(2020, 50778) || is(2021, 50779)) {
        const item_values v = values_of(item, 1);
        if (v.size() == 1 && t == PX_METAD_UINT16)
            (id == 2020 || id == 50778 ? r->illuminant1 : r->illuminant2) = clamp32(v.num[0]);
    } else if (is(2022, 50721) || is(2023, 50722)) {
        // At most four camera channels of three columns: a longer matrix is not a camera's.
        if (item->count > 12) {
            KR_err_record_set("DCRawFormatProcessing", __LINE__, -2061, 0, item->count, 12,
                              "Colour matrix has more entries than a camera has");
            return;
        }
        if (t != PX_METAD_RATIONAL_INT32) return;
        matrix_take(id == 2022 || id == 50721 ? r->color_matrix1 : r->color_matrix2, values_of(item, 12));
    } else if (is(2024, 50730)) {
        const item_values v = values_of(item, 1);
        if (v.size() == 1 && t == PX_METAD_RATIONAL_INT32) r->baseline_exposure = v.ratio(0);
    } else if (is(4221, 50729)) {
        const item_values v = values_of(item, 2);
        if (v.size() == 2 && v.is_rational) {
            r->white_xy[0] = v.ratio(0);
            r->white_xy[1] = v.ratio(1);
        }
    } else if (!dng) {
        return;
    } else if (id == 50711) {
        const item_values v = values_of(item, 1);
        if (v.size() == 1 && is_16bit(t)) r->cfa_layout = clamp32(v.num[0]);
    } else if (id == 50712) {
        if (t != PX_METAD_UINT16 || item->count <= 0 || item->count > kLinearizationMax) return;
        const item_values v = values_of(item, kLinearizationMax);
        // The table is sized by the values decoded, not by the item's count, so
        // linearization_count never exceeds the entries that exist.
        uint16_t* table = table_alloc<uint16_t>(r, static_cast<int64_t>(v.size()));
        if (!table) return;
        for (size_t i = 0; i < v.size(); ++i) table[i] = static_cast<uint16_t>(clamp32(v.num[i]));
        r->linearization = table;
        r->linearization_count = static_cast<int32_t>(v.size());
    } else if (id == 50715 || id == 50716) {
        if (t != PX_METAD_RATIONAL_INT32 || item->count <= 0 || item->count > kDeltasMax) return;
        const item_values v = values_of(item, kDeltasMax);
        double* deltas = table_alloc<double>(r, static_cast<int64_t>(v.size()));
        if (!deltas) return;
        for (size_t i = 0; i < v.size(); ++i) deltas[i] = v.ratio(i);
        (id == 50715 ? r->black_delta_h : r->black_delta_v) = deltas;
        (id == 50715 ? r->black_delta_h_count : r->black_delta_v_count) = static_cast<int64_t>(v.size());
    } else if (id == 50718) {
        const item_values v = values_of(item, 2);
        if (v.size() == 2 && v.is_rational) {
            r->default_scale[0] = v.ratio(0);
            r->default_scale[1] = v.ratio(1);
            r->default_scale_present = true;
        }
    } else if (id == 50723 || id == 50724) {
        if (t != PX_METAD_RATIONAL_INT32 || item->count > 12) return;
        PXMatrix*& slot = id == 50723 ? r->camera_calibration1 : r->camera_calibration2;
        // The matrix of an earlier item of the same number is released first. If calibration_of
        // refuses the new values the slot becomes null, and colour_steps then does without a
        // calibration.
        PXMatrix::free(slot);
        slot = calibration_of(values_of(item, 12));
    } else if (id == 50727) {
        if (t != PX_METAD_RATIONAL_UINT32 || item->count <= 0 || item->count > 4) return;
        const item_values v = values_of(item, 4);
        double diagonal[16] = {};
        const int64_t n = static_cast<int64_t>(v.size());
        // Spreads the n factors over the diagonal of an n x n matrix: for three channels they land
        // at indexes 0, 4 and 8. Only the first n * n entries of the array are passed on.
        for (int64_t i = 0; i < n; ++i) diagonal[i * n + i] = v.ratio(i);
        PXMatrix::free(r->analog_balance);
        r->analog_balance = PXMatrix::create_from_values(n, n, diagonal);
    } else if (id == 50829) {
        if (!is_32bit(t) || item->count != 4) return;
        const item_values v = values_of(item, 4);
        for (int i = 0; i < 4; ++i) r->active_area[i] = clamp32(v.num[i]);
        r->active_area_present = v.size() == 4;
    }
}

// ---- hooks of the load roads ------------------------------------------------------------------------------

void* raw_begin(IO_context* io, uint32_t format, void* controls) {
    // A null return means that nothing was installed on the stream. A non-null record stays in
    // front of the stream's item callback until raw_end takes it down.
    if (!DCRaw_processing_requested(format, controls)) return nullptr;
    DCRaw_processing* record = DCRaw_processing_create(format);
    if (!record) return nullptr;
    // A format without the switches converts nothing (mode 0).
    record->apply_colorspace = control_of(format, controls, "APPLY_COLORSPACE_CONVERSION", 0);
    record->apply_tone = control_of(format, controls, "APPLY_TONE_CORRECTION", 0);
    DCRaw_metad_callback_install(io, record);
    return record;
}

// Closes what raw_begin opened, for failed loads too: the callback is restored and the record
// deleted whether or not the image gets processed.
void raw_end(IO_context* io, void* user, HIORRA image) {
    auto* record = static_cast<DCRaw_processing*>(user);
    // This has to come before the deletion below, since until then the stream still holds the
    // record as its callback's user pointer.
    DCRaw_metad_callback_restore(io, record);
    PXDIB* dib = image ? page_dib(image) : nullptr;
    // Only a load without errors is processed, and only when its pixels have more than 8 bits in
    // total; a single-channel 8-bit page is left as loaded. An image the reader already developed
    // is skipped as well.
    if (dib && !record->developed && KR_error_check() == 0 && dib->BitsPerPixelGetSum() > 8) {
        DCRaw_processing_apply(image, record, static_cast<uint32_t>(record->format));
        if (record->orientation != 0 && image)
            iPX_image_orientation_set(image, static_cast<int32_t>(record->orientation));
    }
    DCRaw_processing_delete(record);
}

const IO_camera_raw_hooks kHooks = {raw_begin, raw_end};

// The lambda runs during static initialization, so the hooks are registered as a side effect of
// this object being linked in. The variable's value is not read here.
const bool g_hooks_installed = [] {
    IO_camera_raw_hooks_set(&kHooks);
    return true;
}();

}  // namespace

bool DCRaw_processing_requested(uint32_t format, void* controls) {
    if (!camera_format(format)) return false;
    // A format without this control falls back to 0 and thus counts as not requested.
    return control_of(format, controls, "RECONSTRUCT_COLORS", 0) != 0;
}

DCRaw_processing* DCRaw_processing_create(uint32_t format) {
    auto* record = new (std::nothrow) DCRaw_processing();
    if (!record) return nullptr;
    record->format = static_cast<int32_t>(format);
    // The tag is unique to this record, so deleting it can free all its tables together without
    // touching those of another load.
    record->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    record->black_level = table_alloc<int16_t>(record, 1);
    if (!record->black_level) {
        delete record;
        return nullptr;
    }
    record->black_level[0] = 0;
    record->black_count = 1;
    // A DNG without BlackLevelRepeatDim repeats its black level every sample (the tag's default is
    // 1 x 1); the scale from black to white counts that level, so it must be taken off as well.
    if (format == kDNG) record->black_rows = record->black_columns = 1;
    return record;
}

void DCRaw_processing_delete(DCRaw_processing* record) {
    // The matrices are not allocated under the tag and need their own release. Both steps must
    // precede the delete, which takes the pointers and the tag with it.
    if (!record) return;
    PXMatrix::free(record->analog_balance);
    PXMatrix::free(record->camera_calibration1);
    PXMatrix::free(record->camera_calibration2);
    KR_memm_free_all(record->tag, __FILE__, __LINE__);
    delete record;
}

void DCRaw_metad_callback_install(IO_context* io, DCRaw_processing* record) {
    if (!io || !record) return;
    // The previous callbacks are saved before the new one goes in. DCRaw_metad_callback forwards
    // to saved_get, so installing the same record twice would make it call itself without end.
    IO_inst_metad_callback_get(io, &record->saved_user, &record->saved_set, &record->saved_add, &record->saved_get);
    IO_inst_metad_callback_set(io, record, record->saved_set, record->saved_add, DCRaw_metad_callback);
    record->installed = true;
}

void DCRaw_metad_callback_restore(IO_context* io, DCRaw_processing* record) {
    if (!io || !record || !record->installed) return;
    IO_inst_metad_callback_set(io, record->saved_user, record->saved_set, record->saved_add, record->saved_get);
    // Clearing the flag makes a second restore do nothing, so it cannot overwrite callbacks set in
    // the meantime.
    record->installed = false;
}

void DCRaw_processing_mark_developed(IO_context* io) {
    void* user = nullptr;
    IO_metad_item_fn set = nullptr, add = nullptr, get = nullptr;
    if (!io) return;
    IO_inst_metad_callback_get(io, &user, &set, &add, &get);
    // The user pointer is known to be a DCRaw_processing only when the item callback is this
    // module's own. With another callback in place the pointer could be anything, so the cast
    // depends on that comparison.
    if (get == DCRaw_metad_callback && user) static_cast<DCRaw_processing*>(user)->developed = true;
}

int32_t DCRaw_metad_callback(void* user, IO_metad_item* item) {
    auto* record = static_cast<DCRaw_processing*>(user);
    if (!record || !item) return 0;
    if (item->level == 2) {
        // Only level 2 items are collected. For a DNG those owned by "DCRAW" are left out, for the
        // other formats they are the only ones taken, which keeps the two numbering schemes of
        // collect apart.
        const bool dcraw_group = item->owner && std::strcmp(item->owner, kDcrawOwner) == 0;
        if (record->format == static_cast<int32_t>(kDNG) ? !dcraw_group : dcraw_group) collect(record, item);
    }
    // Forwarding does not depend on whether the item was collected, so the caller's callback sees
    // every item, and its return value becomes the reader's.
    if (record->saved_get) return record->saved_get(record->saved_user, item);
    return 0;
}
