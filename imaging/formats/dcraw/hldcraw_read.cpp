// The headerless camera RAW filter HLDCRAW: bare sensor dumps of a few compact cameras, known only
// by the file's length. A listed length selects a built-in camera description (geometry, packing,
// multipliers, colour matrices) and the filter decodes the sensor data itself; any other file goes
// to the engine-based reader.
#include "hldcraw.h"

#include <iterator>

#include "dcraw_loader_rows.h"
#include "io/fltr_scopes.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "kestrix_read.h"
#include "model/dib_info.h"
#include "model/pixel_access.h"
#include "model/px_colorspace.h"
#include "runtime/os_platform.h"

namespace {

// Turns a stream's length into a camera row, the row into a decoding state, and the state into a
// page description and decoded rows. Header reading and image reading each build their own state
// and description, so nothing is kept between calls. An unlisted length hands the call to the
// engine reader instead. Image reading must create the output image before a loader puts rows, and
// must position the stream and set its byte order before a loader opens its buffer.
#define HLDCRAW_ERR(code, v1, v2) dcraw_record(HLDCRAW_SOURCE, __LINE__, (code), 0, (v1), (v2), nullptr)

// camera is matched against HLDCRAW_camera::id and is not an index into kCameras, whose rows are
// not in id order.
struct size_row {
    int64_t length;
    int64_t camera;
};

// First match wins: the second 6,573,120-byte row is never reached.
constexpr size_row kSizes[] = {
    {6553440, 1}, {6573120, 2},  {6573120, 3},  {9219600, 4},  {10383120, 6}, {12945240, 7},  {7710960, 8},
    {7530816, 9}, {4948608, 15}, {7542528, 10}, {7753344, 11}, {7426656, 12}, {10979200, 14},
};

// For the 10-bit cameras raw width counts samples; for the 12-bit ones bytes of a stored row.
constexpr HLDCRAW_camera kCameras[] = {
    {"Canon", "PowerShot A460", 1, 10, 0x94949494, {0, 0, 0}, 1960, 2616, 1968, 2664, 4, 4},
    {"Canon", "PowerShot A610", 2, 10, 0x94949494, {0, 0, 0}, 1960, 2616, 1968, 2672, 8, 12},
    {"Canon", "PowerShot A620", 4, 10, 0x94949494, {0, 0, 0}, 2328, 3112, 2340, 3152, 12, 36},
    {"Canon", "PowerShot A630", 6, 10, 0x94949494, {0, 0, 0}, 2472, 3288, 2484, 3344, 6, 12},
    {"Canon", "PowerShot A640", 7, 10, 0x94949494, {0, 0, 0}, 2760, 3672, 2772, 3736, 6, 12},
    {"Canon", "PowerShot A720", 5, 10, 0x94949494, {0, 0, 0}, 2760, 3672, 2772, 3736, 6, 12},
    {"Canon", "PowerShot S3 IS", 8, 10, 0x94949494, {0, 0, 0}, 2128, 2840, 2136, 2888, 8, 44},
    {"Casio", "EX-P505", 12, 12, 0x94949494, {2.07, 1.0, 1.88}, 1928, 2568, 1928, 3852, 0, 0},
    {"Casio", "EX-P600", 13, 12, 0x94949494, {1.797, 1.0, 1.219}, 1928, 2568, 1928, 3852, 0, 0},
    {"Casio", "EX-P700", 14, 12, 0x94949494, {1.758, 1.0, 1.504}, 2318, 3082, 2318, 4672, 0, 0},
    {"Casio", "EX-S100", 15, 12, 0x94949494, {1.631, 1.0, 1.106}, 1544, 2058, 1544, 3136, 0, 0},
    {"Casio", "EX-Z50", 10, 12, 0x94949494, {2.529, 1.0, 1.185}, 1931, 2570, 1931, 3904, 0, 0},
    {"Casio", "EX-Z55", 11, 12, 0x94949494, {1.52, 1.0, 1.316}, 1960, 2570, 1960, 3904, 0, 0},
    {"Casio", "QV-R51", 9, 12, 0x94949494, {1.34, 1.0, 1.672}, 1926, 2580, 1926, 3904, 0, 0},
};

// The camera rows below give nine values, so the language zeroes the last three. Entries must fit
// a signed 16-bit integer: 15040 stands for 1.504.
struct matrix_row {
    int64_t camera;
    int16_t values[12];
};

// Camera matrices x 10000 under standard light A (matrix 1) and D65 (matrix 2); the fourth row
// is zero.
constexpr matrix_row kMatrix1[] = {
    {1, {15040, -6944, 257, -3414, 11455, 2226, -736, 1691, 5447}},
    {2, {15591, -6402, -1592, -5365, 13198, 2168, -1300, 1824, 5075}},
    {3, {15591, -6402, -1592, -5365, 13198, 2168, -1300, 1824, 5075}},
    {4, {15265, -6193, -1558, -4125, 12116, 2010, -888, 1639, 5220}},
    {5, {12249, -6026, 440, -6092, 13201, 3239, -471, 646, 7059}},
    {6, {12249, -6026, 440, -6092, 13201, 3239, -471, 646, 7059}},
    {7, {13124, -5329, -1390, -3602, 11658, 1944, -1612, 2863, 4885}},
    {8, {14062, -5199, -1446, -4712, 12470, 2243, -1286, 2028, 4836}},
    {9, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {10, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {11, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {12, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {13, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {14, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {15, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
};
// Differs from kMatrix1 only for cameras 1, 5 and 6; the other twelve rows repeat the same values.
constexpr matrix_row kMatrix2[] = {
    {1, {9757, -2872, -933, -5972, 13861, 2301, -1622, 2328, 7212}},
    {2, {15591, -6402, -1592, -5365, 13198, 2168, -1300, 1824, 5075}},
    {3, {15591, -6402, -1592, -5365, 13198, 2168, -1300, 1824, 5075}},
    {4, {15265, -6193, -1558, -4125, 12116, 2010, -888, 1639, 5220}},
    {5, {10062, -3522, -999, -7643, 15117, 2730, -765, 817, 7323}},
    {6, {10062, -3522, -999, -7643, 15117, 2730, -765, 817, 7323}},
    {7, {13124, -5329, -1390, -3602, 11658, 1944, -1612, 2863, 4885}},
    {8, {14062, -5199, -1446, -4712, 12470, 2243, -1286, 2028, 4836}},
    {9, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {10, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {11, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {12, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {13, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {14, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
    {15, {11340, -4069, -1275, -7555, 15266, 2448, -2960, 3426, 7685}},
};

// Copies the values still scaled by 10000. An id without a row leaves out as it was. The parameter
// type fixes the table at 15 rows, so adding a camera to the tables means changing it here as
// well.
void matrix_copy(int64_t out[12], const matrix_row (&table)[15], int64_t camera) {
    for (const matrix_row& m : table) {
        if (m.camera != camera) continue;
        for (int i = 0; i < 12; ++i) out[i] = m.values[i];
        return;
    }
}

// Owns the decoding state so that each early return releases it. Copying is disabled because two
// scopes would delete the same state.
struct state_scope {
    DCRaw_state* s = nullptr;
    ~state_scope() { DCRaw_state_delete(s); }
    state_scope() = default;
    state_scope(const state_scope&) = delete;
    state_scope& operator=(const state_scope&) = delete;
};

// Marks the bounds of the metadata group: kind 1 opens it and kind 3 closes it, so calls must come
// in pairs.
void group(IO_context* io, KR_memm_tag tag, int32_t kind) {
    ORr_IO_metad_item_convert_get(io, tag, DCRAW_GROUP_NAME, DCRAW_GROUP_NAME, DCRAW_GROUP, kind, nullptr, 0, 0, 1);
}

// The stored row's words, each sample the next 10 bits of the word stream, most significant first.
int64_t packed_10_load(IO_context* io, KR_memm_tag tag, DCRaw_state* s, const PXDIB* info) {
    const dc_load l{io, tag, info, s};
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    // Whole 16-bit words in a stored row: 2664 samples of the A460 give 26640 bits, or 1665 words
    // (3330 bytes).
    const int64_t words = s->raw_width * 10 / 16;
    IOb_scope b(io, tag, static_cast<uint32_t>(words * 2), IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    for (int64_t y = 0; y < s->height; ++y) {
        // The bit reservoir starts empty on each row, so bits left from one row never reach the
        // next.
        uint32_t bits = 0;
        int32_t valid = 0;
        int64_t taken = 0, x = 0;
        for (; taken < words; ++taken) {
            uint16_t word = 0;
            if (!IOb_word_read(b.get(), &word)) return out.result = HLDCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, y, taken);
            // Words past the last wanted sample are still read, which keeps the stream aligned to
            // the next stored row. The A460 gets its 2616 samples from 1635 words and drops the
            // other 30.
            if (x >= s->width) continue;
            bits = bits << 16 | word;
            valid += 16;
            // At most 9 bits are left over before a word is added, so at most 25 are pending and
            // 32 bits suffice. The first word gives one sample and leaves 6 bits; the second makes
            // 22, which give two samples and leave 2. Used bits remain above valid until the mask
            // removes them.
            while (valid >= 10 && x < s->width) {
                valid -= 10;
                out.row[static_cast<size_t>(x++)] = static_cast<uint16_t>(bits >> valid & 0x3FF);
            }
        }
        if (out.put(l, y) != 0) return out.result;
    }
    return out.result;
}

// Two 12-bit samples in three bytes; the rest of the stored row is skipped.
int64_t packed_12_load(IO_context* io, KR_memm_tag tag, DCRaw_state* s, const PXDIB* info) {
    const dc_load l{io, tag, info, s};
    dc_rows out;
    if (!out.init(l, 1)) return out.result;
    // Bytes holding the wanted samples: 2580 samples of the QV-R51 take 3870. The 12-bit rows of
    // kCameras all have even widths, so no pair is split.
    const int64_t used = s->width * 3 / 2;
    // Padding after the samples: 3904 - 3870 = 34 bytes for the QV-R51, and 0 for the EX-P505,
    // whose 2568 samples fill its 3852-byte row.
    const int64_t skip = s->raw_width - (s->width + s->left_margin) * 3 / 2;
    IOb_scope b(io, tag, static_cast<uint32_t>(s->raw_width), IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    for (int64_t y = 0; y < s->height; ++y) {
        const uint8_t* packed = IOb_read_get(b.get(), static_cast<uint32_t>(used));
        // Missing sample bytes are an error on any row, the last included; only missing padding is
        // tolerated there.
        if (!packed) return out.result = HLDCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, y, used);
        if (const int32_t r = iPX_IP_raster_unpack(1, 0, 12, s->width, packed, out.row.data(), out.bytes); r != 0)
            return out.result = r;
        if (out.put(l, y) != 0) return out.result;
        // The last row's padding may be cut: its samples are all there.
        for (int64_t i = 0; i < skip; ++i) {
            uint8_t byte = 0;
            if (!IOb_byte_read(b.get(), &byte)) {
                if (y + 1 < s->height) return out.result = HLDCRAW_ERR(KR_E_CANT_READ_PIXEL_DATA, y, i);
                break;
            }
        }
    }
    return out.result;
}

}  // namespace

// Compares the exact length, with no tolerance. Callers must test listed before the pointer: null
// with listed false means the engine's file, null with listed true means a camera without a
// description.
const HLDCRAW_camera* HLDCRAW_camera_of_length(int64_t length, bool* listed) {
    *listed = false;
    for (const size_row& row : kSizes) {
        if (row.length != length) continue;
        *listed = row.camera != 0;
        for (const HLDCRAW_camera& c : kCameras) {
            if (c.id == row.camera) return &c;
        }
        return nullptr;
    }
    return nullptr;
}

// The caller owns the returned state and must delete it.
DCRaw_state* HLDCRAW_state_from_camera(const HLDCRAW_camera& c) {
    DCRaw_state* s = DCRaw_state_create();
    if (!s) return nullptr;
    s->camera_code = static_cast<int32_t>(c.id);
    dc_text_set(s->make, sizeof s->make, c.make);
    dc_text_set(s->model, sizeof s->model, c.model);
    std::snprintf(s->full_name, sizeof s->full_name, "%s %s", c.make, c.model);
    s->samples_per_pixel = 1;
    s->bits_per_sample = c.bits;
    // The largest value the packing can hold: 1023 for 10 bits, 4095 for 12.
    s->white_level = (1 << c.bits) - 1;
    s->cfa_filters = c.filters;
    s->raw_height = c.raw_height;
    s->raw_width = c.raw_width;
    s->height = c.height;
    s->width = c.width;
    s->top_margin = c.top;
    s->left_margin = c.left;
    // Receives nothing but the state, so the filters and geometry are stored before the call.
    cfa_pattern_set(s);
    // Tells real multipliers from the all-zero rows: the EX-S100 sums to 3.737 and passes, while
    // the Canon rows sum to 0 and keep the multipliers of the newly created state.
    if (c.multipliers[0] + c.multipliers[1] + c.multipliers[2] > 2.0) {
        for (int k = 0; k < 3; ++k) s->camera_multipliers[k] = c.multipliers[k];
        white_balance_rationals_set(s);
    }
    matrix_copy(s->camera_matrix, kMatrix1, c.id);
    matrix_copy(s->camera_matrix2, kMatrix2, c.id);
    return s;
}

// On return *out, when not null, belongs to the caller even if the result is an error, so it must
// be released on failure too.
int32_t HLDCRAW_dib_info_report(IO_context* io, KR_memm_tag tag, DCRaw_state* s, PXDIB** out) {
    *out = nullptr;
    int32_t r = DIB_info_create_equal_channels(out, s->width, s->height, PX_CS_GY, 1, s->bits_per_sample);
    if (r == 0 && *out) {
        const PXResolution none{0, 1, 0, 1, 1};
        DIB_resolution_set(*out, &none);
    }
    // The group is opened and closed even when no page description was made, which keeps the pair
    // balanced.
    group(io, tag, 1);
    if (*out) r += DCRAW_metad_report(io, tag, s, true);
    group(io, tag, 3);
    return r;
}

// A listed length is accepted without looking at the bytes.
int32_t HLDCRAW_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    bool listed = false;
    HLDCRAW_camera_of_length(IO_stream_length_get(io), &listed);
    if (listed) return 1;
    const int64_t at = IO_tell(io);
    // The engine's probe moves the stream and may record errors. Both are undone, so a refusal
    // leaves no trace for the next format's detection.
    const int32_t records = KR_err_count_get();
    const int32_t answer = DCRawKestrix_detect(io, bytes, count, FMT_HLDCRAW);
    IO_seek(io, at, OS_SEEK_BEGIN);
    KR_err_records_drop_to(records);
    return answer;
}

int32_t HLDCRAW_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t /*page*/,
                            fltrm_file_state* /*state*/) {
    if (info) *info = nullptr;
    if (compression) *compression = 0;
    const int64_t start = IO_tell(io);
    bool listed = false;
    const HLDCRAW_camera* camera = HLDCRAW_camera_of_length(IO_stream_length_get(io), &listed);
    if (!listed) {
        // The result is taken from the error stack below, after the position is restored. The -1
        // gives no metadata offset, so the reader works it out from the file's head.
        DCRawKestrix_header_read(io, info, controls, FMT_HLDCRAW, -1);
        IO_seek(io, start, OS_SEEK_BEGIN);
        return KR_error_check();
    }
    if (!camera) return 0;
    fltr_tag_scope call;
    state_scope state;
    state.s = HLDCRAW_state_from_camera(*camera);
    if (!state.s) return HLDCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, sizeof(DCRaw_state), 0);
    PXDIB* made = nullptr;
    const int32_t r = HLDCRAW_dib_info_report(io, call.tag, state.s, &made);
    // The description passes to the caller only when nothing failed and it was asked for;
    // otherwise it is deleted here.
    if (info && r == 0 && KR_error_check() == 0) {
        *info = made;
    } else {
        DIB_info_delete(made);
    }
    IO_seek(io, start, OS_SEEK_BEGIN);
    return r != 0 ? r : KR_error_check();
}

// For a listed camera controls is ignored and may be null; only the engine reader checks it.
int32_t HLDCRAW_read(IO_context* io, void* controls, int32_t /*page*/, int32_t /*tile*/, fltrm_file_state* /*state*/) {
    bool listed = false;
    const HLDCRAW_camera* camera = HLDCRAW_camera_of_length(IO_stream_length_get(io), &listed);
    if (!listed) return DCRawKestrix_read(io, controls, FMT_HLDCRAW, -1);
    if (!camera) return 0;
    fltr_tag_scope call;
    state_scope state;
    state.s = HLDCRAW_state_from_camera(*camera);
    if (!state.s) return HLDCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, sizeof(DCRaw_state), 0);
    DCRaw_state* s = state.s;
    fltr_info_scope info;
    if (HLDCRAW_dib_info_report(io, call.tag, s, &info.info) != 0 || !info.info || KR_error_check() != 0)
        return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check() != 0) return KR_error_check();
    IO_seek(io, s->data_offset, OS_SEEK_BEGIN);
    // The 10-bit loader reads 16-bit words, so their byte order must be set first; the 12-bit
    // loader takes single bytes.
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    if (s->bits_per_sample == 10)
        packed_10_load(io, call.tag, s, info.info);
    else
        packed_12_load(io, call.tag, s, info.info);
    // The loaders' return values are dropped: a short read reaches the caller through the error
    // they recorded.
    return KR_error_check();
}

// Goes to the engine for listed lengths too, since the camera table describes no preview. A file
// without one gives the engine reader's no-thumbnail error.
int32_t HLDCRAW_thumbnail_read(IO_context* io, void* /*controls*/, int32_t /*flag*/, int64_t /*value*/) {
    const fltr_position_guard position(io);
    return DCRawKestrix_thumbnail_read(io, FMT_HLDCRAW);
}
