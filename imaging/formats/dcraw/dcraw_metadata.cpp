// The camera's values as metadata items of group 104 ("DCRAW") and, when the load takes tags, as
// tags 4202 to 4222; the measured black levels as the "Statistics" group.
#include <cstring>

#include "dcraw_decode.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"

namespace {

constexpr int32_t kTagText = 2, kTagShort = 3, kTagLong = 4, kTagRational = 5, kTagSRational = 10;

// Gathers what both report functions send out. Metadata items always go out, while tags go out
// only when the load has a tag set, so callers need no check of their own.
struct reporter {
    IO_context* io;
    KR_memm_tag tag;
    bool tags;
    // Running total of what the metadata calls return, which the report functions hand back. What
    // IO_tag_set does is not counted in it.
    int32_t sum = 0;

    // Called with kind 1 before a group's items and with kind 3 after them, under the same name
    // and id. It carries no value, hence the null pointer and zero count.
    void group(const char* name, int32_t id, int32_t kind) {
        sum += ORr_IO_metad_item_convert_get(io, tag, DCRAW_GROUP_NAME, name, id, kind, nullptr, 0, 0, 1);
    }
    // The count is in elements of the given type, not bytes: a matrix of nine rationals is 9 here
    // but 72 in tag_set.
    void item(const char* name, int32_t id, const void* value, int32_t type, int32_t count) {
        sum += ORr_IO_metad_item_convert_get(io, tag, DCRAW_GROUP_NAME, name, id, 2, value, type, count, 0);
    }
    void tag_set(uint32_t number, int32_t type, const void* value, int32_t bytes) {
        if (tags) IO_tag_set(io, number, type, value, bytes);
    }
};

// Only the first element is looked at, so a matrix that starts with 0 counts as absent whatever
// follows it.
bool matrix_present(const int64_t m[12]) { return m[0] != 0; }
// The last three elements are the row of a fourth colour. When all three are zero, only the 9
// values of three colours are reported.
int32_t matrix_count(const int64_t m[12]) { return (m[9] != 0 || m[10] != 0 || m[11] != 0) ? 12 : 9; }

// AsShotNeutral's count: of the first four pattern colours, the first that is 2 or 4 says 3 or 4.
int32_t neutral_count(const DCRaw_state* s) {
    // Order decides: 0, 1, 1, 2 gives 3, while 1, 4, 2, 0 gives 4 because the 4 comes first. With
    // neither code the answer is 0, and AsShotNeutral is left out.
    for (int i = 0; i < 4; ++i) {
        if (s->cfa_colors[i] == 2) return 3;
        if (s->cfa_colors[i] == 4) return 4;
    }
    return 0;
}

}  // namespace

// Works out each value once, then sends it by two roads: first as tags, then as items between the
// opening and closing of "Common". The locals must outlive both, since the calls take their
// addresses.
int32_t DCRAW_metad_report(IO_context* io, KR_memm_tag tag, DCRaw_state* s, bool headerless) {
    reporter r{io, tag, IO_tag_set_exists(io) != 0};
    const int32_t code = s->camera_code;
    // These cameras report the output size in place of the sensor's, but only once an output width
    // has been set; otherwise the plain width and height stand.
    const bool fuji_rotated = code >= 351 && code <= 370 && code != 361 && code != 363 && s->fuji_output_width > 0;
    const uint32_t width = static_cast<uint32_t>(fuji_rotated ? s->fuji_output_width : s->width);
    const uint32_t height = static_cast<uint32_t>(fuji_rotated ? s->fuji_output_height : s->height);
    const uint32_t bits = static_cast<uint32_t>(s->bits_per_sample);
    const uint32_t photometric = code == 167 ? 1 : 0;
    const uint16_t samples = s->samples_per_pixel;
    // Code 167 and loader 9 report no colour pattern, nor does a pattern with an empty dimension.
    // Both the tags and the items depend on this flag.
    const bool pattern = code != 167 && s->loader_code != 9 && s->cfa_pattern_rows > 0 && s->cfa_pattern_cols > 0;
    const int32_t cells = pattern ? s->cfa_pattern_rows * s->cfa_pattern_cols : 0;
    // The same codes are kept in two widths, because the item takes 8-bit values and the tag
    // 16-bit ones.
    uint8_t codes[16] = {};
    uint16_t wide_codes[16] = {};
    for (int32_t i = 0; i < cells && i < 16; ++i) {
        codes[i] = static_cast<uint8_t>(s->cfa_colors[i]);
        wide_codes[i] = codes[i];
    }
    int32_t neutral = neutral_count(s);
    if (code == 500 || code == 502 || (code == 701 && s->wb_rationals[2].numerator == 1000000)) neutral = 0;
    // A headerless camera without multipliers has no white balance of its own: its white point is
    // reported instead (the D50 chromaticity).
    bool white_xy = false;
    // This comes last and replaces any count found above, the exceptions for single cameras
    // included. Multipliers of 1, 1, 1 add up to 3 and pass the test; all zeros do not, so the
    // count is 0 and the white point is used.
    if (headerless) {
        const double* m = s->camera_multipliers;
        neutral = m[0] + m[1] + m[2] > 2.0 ? DCRaw_colors_from_pattern(s) : 0;
        white_xy = neutral == 0;
    }
    const DCRaw_rational white_point[2] = {{332459, 1000000}, {347453, 1000000}};
    const uint32_t white = static_cast<uint32_t>(s->white_level);
    const bool m1 = matrix_present(s->camera_matrix), m2 = matrix_present(s->camera_matrix2);
    // A fallback first matrix is reported with illuminant 0 instead of 17; the second matrix has
    // no such case.
    const uint16_t illuminant1 = s->camera_matrix_fallback ? 0 : 17, illuminant2 = 21;
    DCRaw_rational matrix1[12], matrix2[12];
    DCRaw_matrix_rationals(matrix1, s->camera_matrix);
    DCRaw_matrix_rationals(matrix2, s->camera_matrix2);

    r.tag_set(4203, kTagLong, &height, 4);
    r.tag_set(4202, kTagLong, &width, 4);
    r.tag_set(4204, kTagLong, &bits, 4);
    r.tag_set(4205, kTagLong, &photometric, 4);
    r.tag_set(4206, kTagShort, &samples, 2);
    r.tag_set(4208, kTagText, s->make, 64);
    r.tag_set(4209, kTagText, s->model, 64);
    r.tag_set(4207, kTagText, s->full_name, 128);
    r.tag_set(4210, kTagText, s->timestamp, 20);
    if (pattern) {
        const uint16_t dims[2] = {static_cast<uint16_t>(s->cfa_pattern_rows),
                                  static_cast<uint16_t>(s->cfa_pattern_cols)};
        r.tag_set(4211, kTagShort, dims, 4);
        // Type 3: each code widened to a 16-bit value, so the reader finds rows x columns of them.
        r.tag_set(4212, kTagShort, wide_codes, 2 * cells);
    }
    // Here the black levels go out as tags only. Their items come from DCRAW_black_level_report,
    // which sets the same two tags.
    if (s->black_present) {
        const int32_t rows = s->black_pattern_rows, cols = s->black_pattern_cols;
        const uint16_t dims[2] = {static_cast<uint16_t>(rows), static_cast<uint16_t>(cols)};
        uint32_t levels[16] = {};
        for (int32_t i = 0; i < rows * cols && i < 16; ++i) levels[i] = static_cast<uint32_t>(s->black_sums[i]);
        r.tag_set(4213, kTagShort, dims, 4);
        r.tag_set(4214, kTagLong, levels, 4 * rows * cols);
    }
    // A rational takes 8 bytes, so three colours make 24. This tag and the white point exclude
    // each other, as white_xy requires a count of 0.
    if (neutral) r.tag_set(4215, kTagRational, s->wb_rationals, 8 * neutral);
    if (white_xy) r.tag_set(4221, kTagRational, white_point, 16);
    r.tag_set(4216, kTagLong, &white, 4);
    r.tag_set(4220, kTagSRational, &s->baseline_exposure, 8);
    if (m1) {
        r.tag_set(4217, kTagShort, &illuminant1, 2);
        // Matrix 1 has a tag of its own: 4217 is the illuminant, 4221 the white point.
        r.tag_set(4222, kTagSRational, matrix1, 8 * matrix_count(s->camera_matrix));
    }
    if (m2) {
        r.tag_set(4218, kTagShort, &illuminant2, 2);
        r.tag_set(4219, kTagSRational, matrix2, 8 * matrix_count(s->camera_matrix2));
    }

    r.group("Common", 2000, 1);
    r.item("ImageWidth", 2001, &width, METAD_UINT32, 1);
    r.item("ImageHeight", 2002, &height, METAD_UINT32, 1);
    r.item("BitsPerSample", 2003, &bits, METAD_UINT32, 1);
    r.item("PhotometricInterpretation", 2004, &photometric, METAD_UINT32, 1);
    r.item("SamplesPerPixel", 2005, &samples, METAD_UINT16, 1);
    r.item("Make", 2007, s->make, METAD_ASCII, 64);
    r.item("Model", 2008, s->model, METAD_ASCII, 64);
    r.item("UniqueCameraModel", 2006, s->full_name, METAD_ASCII, 128);
    r.item("DateTime", 2009, s->timestamp, METAD_ASCII, 20);
    if (pattern) {
        const uint16_t dims[2] = {static_cast<uint16_t>(s->cfa_pattern_rows),
                                  static_cast<uint16_t>(s->cfa_pattern_cols)};
        r.item("CFARepeatPatternDim", 2010, dims, METAD_UINT16, 2);
        r.item("CFAPattern", 2011, codes, METAD_UINT8, cells);
    }
    if (neutral) r.item("AsShotNeutral", 2014, s->wb_rationals, METAD_RATIONAL_INT32, neutral);
    // Unlike its neighbours, this item uses its tag number as its id.
    if (white_xy) r.item("WhiteXY", 4221, white_point, METAD_RATIONAL_INT32, 2);
    r.item("WhiteLevel", 2016, &white, METAD_UINT32, 1);
    r.item("BaselineExposure", 2024, &s->baseline_exposure, METAD_RATIONAL_INT32, 1);
    if (m1) {
        r.item("CalibrationIlluminant1", 2020, &illuminant1, METAD_UINT16, 1);
        r.item("ColorMatrix1", 2022, matrix1, METAD_RATIONAL_INT32, matrix_count(s->camera_matrix));
    }
    if (m2) {
        r.item("CalibrationIlluminant2", 2021, &illuminant2, METAD_UINT16, 1);
        r.item("ColorMatrix2", 2023, matrix2, METAD_RATIONAL_INT32, matrix_count(s->camera_matrix2));
    }
    r.group("Common", 2000, 3);
    return r.sum;
}

// Without measured levels nothing is written, not even an empty group, and the answer is 0.
int32_t DCRAW_black_level_report(IO_context* io, KR_memm_tag tag, const DCRaw_state* s) {
    if (!s->black_present) return 0;
    reporter r{io, tag, IO_tag_set_exists(io) != 0};
    const int32_t rows = s->black_pattern_rows, cols = s->black_pattern_cols;
    const uint16_t dims[2] = {static_cast<uint16_t>(rows), static_cast<uint16_t>(cols)};
    uint32_t levels[16] = {};
    // The array holds 16 levels, which caps the count. A 2 x 2 pattern gives 4 cells, hence 16
    // bytes in the tag and a count of 4 in the item.
    const int32_t cells = rows * cols > 16 ? 16 : rows * cols;
    for (int32_t i = 0; i < cells; ++i) levels[i] = static_cast<uint32_t>(s->black_sums[i]);
    r.group("Statistics", 2015, 1);
    r.tag_set(4213, kTagShort, dims, 4);
    r.tag_set(4214, kTagLong, levels, 4 * cells);
    r.item("BlackLevelRepeatDim", 2012, dims, METAD_UINT16, 2);
    r.item("BlackLevel", 2013, levels, METAD_UINT32, cells);
    r.group("Statistics", 2015, 3);
    return r.sum;
}
