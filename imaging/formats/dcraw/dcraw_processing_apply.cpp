// The raster steps of camera RAW colour processing on a loaded image.
#include <pxcore/pxcolour.h>
#include <pxcore/pxprocess.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/channel_ops.h"
#include "colour/colorspace_engine.h"
#include "colour/depth_changer.h"
#include "colour/dcraw_colour.h"
#include "dcraw_processing.h"
#include "io/optional_calls.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_lut.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/px_matrix.h"

namespace {

constexpr const char* kSource = "DCRawProcessing";
// Sides of a processed image: as of the camera readers' rasters.
constexpr double kSideMax = 65535;

// Returns the error state after recording, so a failing step can report and leave in one
// statement. Level 0 is used where a step gives up, level 1 where processing goes on with a
// warning.
int32_t record_error(int32_t code, int32_t level, int64_t value1, int64_t value2, const char* text) {
    KR_err_record_set(kSource, __LINE__, code, level, value1, value2, text);
    return KR_error_check();
}

// Mean of a table, plus 0.5 truncated toward zero; 0 for an empty one.
int64_t rounded_mean(const double* values, int64_t count) {
    // Adding 0.5 and truncating rounds positive means to the nearest integer, so 1 and 2 give 2.
    // Negative ones move toward zero: -1.5 gives -1.
    if (!values || count <= 0) return 0;
    double sum = 0;
    for (int64_t i = 0; i < count; ++i) sum += values[i];
    return static_cast<int64_t>(sum / static_cast<double>(count) + 0.5);
}

// The horizontal and vertical tables are averaged and rounded separately before they are added.
// The result is one constant for the whole image, not a correction per row or column.
int64_t delta_means(const DCRaw_processing* r) {
    return rounded_mean(r->black_delta_h, r->black_delta_h_count) +
           rounded_mean(r->black_delta_v, r->black_delta_v_count);
}

int64_t black_mean(const DCRaw_processing* r) {
    if (!r->black_level || r->black_count <= 0) return 0;
    int64_t sum = 0;
    for (int64_t i = 0; i < r->black_count; ++i) sum += r->black_level[i];
    // Integer division drops the fraction: levels 3 and 4 have the mean 3.
    return sum / r->black_count;
}

// The black levels of one row's samples: the table's entry of each column (indexes past the
// entries present use the mean black level instead of reading beyond the table) plus the means
// of the delta tables, which are taken once, not for every sample.
class black_row {
public:
    explicit black_row(const DCRaw_processing* r)
        : r_(r),
          deltas_(delta_means(r)),
          mean_(black_mean(r)),
          table_(r->black_rows > 0 && r->black_columns > 0 && r->black_count > 0) {}
    // Fills levels[0 .. width) for the row.
    void fill(int64_t row, int64_t width, int64_t* levels) const {
        // Without a usable repeat pattern, only the delta means are taken off.
        if (!table_) {
            std::fill(levels, levels + width, deltas_);
            return;
        }
        // The pattern repeats from the top left corner of the raster. With a 2 x 2 table {10, 12,
        // 12, 14}, row 3 starts at entry (3 % 2) * 2 = 2, and its samples get 12, 14, 12, 14 plus
        // the deltas.
        const int64_t base = (row % r_->black_rows) * r_->black_columns;
        for (int64_t x = 0, column = 0; x < width; ++x) {
            const int64_t index = base + column;
            levels[x] = (index < r_->black_count ? r_->black_level[index] : mean_) + deltas_;
            if (++column == r_->black_columns) column = 0;
        }
    }
    // One black level for every sample, or -1 when they differ.
    int64_t single() const {
        // Must give the same levels as fill, because cfa_scale chooses between the two: a single
        // level permits a lookup table, differing ones need the levels of each row.
        if (!table_) return deltas_;
        // Cells past the entries present all read the mean: the first of them stands for the rest.
        const int64_t cells = std::min<int64_t>(r_->black_rows * r_->black_columns, r_->black_count + 1);
        const int64_t first = r_->black_level[0];
        for (int64_t i = 0; i < cells; ++i)
            if ((i < r_->black_count ? r_->black_level[i] : mean_) != first) return -1;
        return first + deltas_;
    }

private:
    const DCRaw_processing* r_;
    int64_t deltas_, mean_;
    bool table_;
};

// A black table whose pattern differs from the CFA's becomes its integer mean.
void black_table_fit(DCRaw_processing* r) {
    // A pattern of the CFA's own size is kept, so each mosaic cell retains its level. Otherwise,
    // as with the 1 x 1 default of a DNG over a 2 x 2 CFA, the table shrinks to one entry that
    // applies everywhere.
    if (r->black_count <= 0 || r->black_rows * r->black_columns <= 0) return;
    if (r->black_rows == r->cfa_rows && r->black_columns == r->cfa_columns) return;
    // The mean has to be computed before black_count is reduced, because black_mean sums over that
    // count.
    r->black_level[0] = static_cast<int16_t>(black_mean(r));
    r->black_count = 1;
    r->black_rows = r->black_columns = 1;
}

uint16_t linearized(const DCRaw_processing* r, uint32_t v) {
    if (!r->linearization || r->linearization_count <= 0) return static_cast<uint16_t>(v);
    // Values beyond the table take its last entry: with 4096 entries, a stored 5000 reads entry
    // 4095.
    return v < static_cast<uint32_t>(r->linearization_count) ? r->linearization[v]
                                                             : r->linearization[r->linearization_count - 1];
}

uint16_t scaled(double v, double black, double scale) {
    // Rounds, then clamps to 16 bits. With black 255 and white 4095 the scale is 65535 / 3840, so
    // a sample of 2175 becomes 32768, a sample below 255 becomes 0 and one above 4095 becomes
    // 65535.
    const double out = std::trunc((v - black) * scale + 0.5);
    return static_cast<uint16_t>(std::clamp(out, 0.0, 65535.0));
}

// Callers must hand in a raster with 16-bit storage and flush each row after writing to it.
uint16_t* row16(PXDIB* dib, int64_t y) { return static_cast<uint16_t*>(dib->RowPtrGetForWrite(y)); }

// Takes the black level off and applies a gain that depends on the sample's place in a pattern of
// 4 rows by 2 columns. It has to run before cfa_scale, which would otherwise change the values
// these gains are applied to.
void canon_600_correct(PXDIB* dib, DCRaw_processing* r) {
    if (r->black_level[0] == 0 && delta_means(r) == 0) return;
    static constexpr int32_t kMultipliers[4][2] = {{1141, 1145}, {1128, 1109}, {1178, 1149}, {1128, 1109}};
    const black_row blacks(r);
    std::vector<int64_t> levels(static_cast<size_t>(dib->WidthGet()));
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        uint16_t* row = row16(dib, y);
        blacks.fill(y, dib->WidthGet(), levels.data());
        for (int64_t x = 0; x < dib->WidthGet(); ++x) {
            // The multipliers are fixed-point numbers with 9 fractional bits. A sample of 1000
            // over black 200 at row 0, column 0 gives 800 * 1141 >> 9 = 1782. The arithmetic is
            // signed 64-bit, so samples below black go negative and are clamped to 0.
            const int64_t v = (row[x] - levels[static_cast<size_t>(x)]) * kMultipliers[y % 4][x % 2] >> 9;
            row[x] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
        }
        dib->RowFlush(y);
    }
    // The levels are now gone from the samples, so the record's black is set to zero. Otherwise
    // cfa_scale would subtract it a second time.
    std::memset(r->black_level, 0, static_cast<size_t>(r->black_count) * sizeof(int16_t));
    r->black_delta_h_count = r->black_delta_v_count = 0;
}

// The scale from black to white, or 0 when the white level does not lie above the black one (the
// samples are then left as they are, with a warning).
double scale_of(const DCRaw_processing* r, double black) {
    if (r->white_level <= black) {
        record_error(-2061, 1, r->white_level, static_cast<int64_t>(black),
                     "White level is not above the black level: samples were not scaled.");
        return 0;
    }
    // The caller's black has to include the delta means, because the samples lose those too; with
    // a smaller black here, white would no longer land on 65535.
    return 65535.0 / (r->white_level - black);
}

void cfa_scale(HIORRA image, PXDIB* dib, const DCRaw_processing* r) {
    // A result of 0 skips only the scaling; the change of depth at the end still takes place.
    const double scale = scale_of(r, static_cast<double>(r->black_level[0]) + delta_means(r));
    if (scale > 0) {
        const black_row blacks(r);
        const int64_t w = dib->WidthGet(), single = blacks.single();
        // One black level for all: every stored value's result in one table of 65536 entries.
        std::vector<uint16_t> table(single >= 0 ? 65536 : 0);
        // The loop starts at 1, so a stored 0 remains 0 whatever the linearization table says. The
        // row-by-row branch below and channels_scale keep the same rule.
        for (uint32_t v = 1; v < table.size(); ++v)
            table[v] = scaled(linearized(r, v), static_cast<double>(single), scale);
        // Only one of the two vectors is given a size: the lookup table for a single level, the
        // row of levels otherwise.
        std::vector<int64_t> levels(single >= 0 ? 0 : static_cast<size_t>(w));
        for (int64_t y = 0; y < dib->HeightGet(); ++y) {
            uint16_t* row = row16(dib, y);
            if (single >= 0) {
                for (int64_t x = 0; x < w; ++x) row[x] = table[row[x]];
            } else {
                blacks.fill(y, w, levels.data());
                for (int64_t x = 0; x < w; ++x) {
                    if (row[x] == 0) continue;
                    row[x] = scaled(linearized(r, row[x]), static_cast<double>(levels[static_cast<size_t>(x)]), scale);
                }
            }
            dib->RowFlush(y);
        }
    }
    // The samples are 16-bit values now (a page of that depth already is left as it is).
    const int64_t depth = 16;
    // The page's raster is fetched again rather than read through dib, and callers do the same
    // after this step, since a depth change may give the page another raster.
    if (page_dib(image)->DepthsGet()[0] != 16) iPX_image_channel_depths_change(image, &depth, 1);
}

// Counterpart of cfa_scale for pages that are not a mosaic. It uses one mean black for all
// samples, since the repeat pattern belongs to the mosaic's cells.
void channels_scale(HIORRA image, const DCRaw_processing* r) {
    // The depth comes first here, because the loop below works on 16-bit storage; the raster is
    // looked up only after the change.
    std::vector<int64_t> depths(static_cast<size_t>(page_dib(image)->ChannelCount()), 16);
    iPX_image_channel_depths_change(image, depths.data(), 1);
    PXDIB* dib = page_dib(image);
    if (!dib || dib->StorageBitsGet() != 16) return;
    const double black = static_cast<double>(delta_means(r) + black_mean(r));
    const double scale = scale_of(r, black);
    if (scale <= 0) return;
    const int64_t samples = dib->WidthGet() * dib->ChannelCount();
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        uint16_t* row = row16(dib, y);
        for (int64_t i = 0; i < samples; ++i)
            if (row[i] != 0) row[i] = scaled(linearized(r, row[i]), black, scale);
        dib->RowFlush(y);
    }
}

struct neighbour {
    int32_t offset_x, offset_y, channel, weight;
};

// The interpolation of one pattern position: its neighbours with their channels and weights,
// the weight sum per channel, its own channel.
struct position_table {
    // Eight entries are enough for the full ring around a sample. Neighbours whose code has no
    // channel are left out, so count can be lower.
    neighbour n[8];
    int32_t count = 0;
    int32_t weight_sum[4] = {0, 0, 0, 0};
    // The weight sum's power of two where it is one (the mean then a shift), else -1.
    int32_t shift[4] = {-1, -1, -1, -1};
    // Stays -1 when the position's own code has no channel; then every channel of that pixel is
    // interpolated.
    int32_t own = -1;
};

// Maps a pattern code to an output channel, or -1 for none. The kind selects the column: code 1 is
// channel 1 under kinds 0 and 1 but channel 0 under kind 2. Codes of 6 and above have no channel.
int32_t channel_of(uint8_t code, int32_t kind) {
    static constexpr int8_t kChannels[6][3] = {{0, 0, -1}, {1, 1, 0}, {2, 2, -1}, {-1, 3, 2}, {-1, -1, 1}, {-1, -1, 3}};
    return code < 6 ? kChannels[code][kind] : -1;
}

// The steps' results: processing continues only while it is 0.
struct outcome {
    int32_t result = 0;
};

bool pattern_usable(const DCRaw_processing* r) {
    // The record's pattern holds 16 codes, hence the limit. cfa_count is the length the file
    // announced, so a 6 x 6 pattern fails on its 36 cells and a 2 x 2 one with 3 codes fails on
    // the comparison.
    const int64_t cells = r->cfa_rows * r->cfa_columns;
    return r->cfa_rows > 0 && r->cfa_columns > 0 && cells <= 16 && r->cfa_count == cells;
}

int32_t crop(HIORRA image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    // The imaging calls are optional function pointers and null when their module is not there, so
    // each is tested before use and its absence reported as an error.
    if (!iPX_IP_crop) return record_error(-200, 0, 0, 0, "Cropping is not available");
    const YT_RECT rect{left, top, right, bottom};
    return iPX_IP_crop(image, &rect);
}

// Turns the image by 45 degrees and cuts the upright picture out of the middle. Later steps are
// skipped when out->result is not 0.
void fuji_rotate(HIORRA image, const DCRaw_processing* r, outcome* out) {
    PXDIB* dib = page_dib(image);
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    if (!iPX_IP_rotate_any_angle) {
        out->result = record_error(-200, 0, 0, 0, "Rotation is not available");
        return;
    }
    out->result = iPX_IP_rotate_any_angle(image, 45.0, 0);
    if (out->result != 0) return;
    // The size from before the turn is used to centre the window, and the crop's right and bottom
    // edges are inclusive. With w = 3000 and image_width = 2000, x is 500 and the right edge 2499.
    const int64_t x = (w - r->image_width) / 2, y = (h - r->image_height) / 2;
    out->result = crop(image, x, y, x + r->image_width - 1, y + r->image_height - 1);
}

// The tone table (BaselineExposure, shadow 5) and the sRGB gamma table; false when one is not made.
bool tone_tables_build(DCRaw_processing* r, int32_t doubled, PXLUT* luts[2]) {
    // This changes the record itself, so the exposure stays 0 for any later use of it.
    if (doubled == 2 || r->cfa_layout == 2) r->baseline_exposure = 0;
    // The second table is not attempted when the first fails. Callers therefore start with both
    // pointers null and destroy both whatever the result.
    return iPX_IP_DCRaw_tone_LUT_build(0, r->baseline_exposure, 5, &luts[0]) == 0 &&
           iPX_IP_DCRaw_sRGB_gamma_LUT_build(0, &luts[1]) == 0;
}

// The two tone tables as one of 65536 entries, or none when they are not made.
uint16_t* tone_map(DCRaw_processing* r, int32_t doubled) {
    // The caller owns the returned array and must release it with delete[], as the unique_ptr in
    // colour_steps does.
    PXLUT* luts[2] = {nullptr, nullptr};
    uint16_t* map = nullptr;
    if (tone_tables_build(r, doubled, luts)) {
        map = new uint16_t[65536];
        DCRaw_LUTs_compose(luts, 2, false, map);
    }
    iPX_LUT_destroy(luts[0]);
    iPX_LUT_destroy(luts[1]);
    return map;
}

// A page of three unsigned 16-bit channels in RGB, as the demosaic makes.
bool plain_rgb16(PXDIB* dib) {
    // Guards the in-place path of colour_steps, which works directly on rows of three interleaved
    // 16-bit samples. Pages that differ in any of these points go through the colour conversion
    // engine.
    if (!dib || dib->ChannelCount() != 3 || dib->StorageBitsGet() != 16 || dib->IsSignedGet() != 0 ||
        dib->ColorSpaceGet().id() != PX_COLORSPACE_RGB || dib->KindGet() != PX_DIB_KIND_STD)
        return false;
    for (int64_t c = 0; c < 3; ++c)
        if (dib->DepthsGet()[c] != 16) return false;
    return true;
}

// Builds the two camera matrices, derives the white point and the matrix to sRGB from them, then
// applies matrix and tone. Mode 0 leaves the pixels alone, mode 1 converts the colours, mode 2
// adds the tone tables. The caller passes only pages of 3 or 4 channels, which the 12-value arrays
// require.
void colour_steps(HIORRA image, DCRaw_processing* r, int32_t mode, int32_t doubled) {
    const int64_t n = page_dib(image)->ChannelCount();
    bool toned = false;
    auto matrix_of = [&](const double* values) -> PXMatrix* {
        // A zero first element marks a matrix that was not delivered, as matrix_take leaves it.
        return values[0] != 0 ? PXMatrix::create_from_values(n, 3, values) : nullptr;
    };
    // Without a colour matrix the camera's first three channels are taken as XYZ: ones on the
    // diagonal of n x 3 (the square identity alone does not serve a camera of four channels).
    auto identity = [n] {
        double values[12] = {};
        for (int64_t i = 0; i < 3; ++i) values[i * 3 + i] = 1;
        return PXMatrix::create_from_values(n, 3, values);
    };
    // Each side falls back on the other's matrix, then on the identity. A file with only one
    // matrix thus uses it for both illuminants, and a and b are separate objects that are freed
    // separately.
    PXMatrix* a = matrix_of(r->color_matrix1);
    if (!a) a = matrix_of(r->color_matrix2);
    if (!a) a = identity();
    PXMatrix* b = matrix_of(r->color_matrix2);
    if (!b) b = matrix_of(r->color_matrix1);
    if (!b) b = identity();
    auto times = [](PXMatrix* left, PXMatrix*& right) {
        if (!left || !right) return;
        // When the product cannot be formed, right keeps its previous matrix, so the calibration
        // is left out instead of losing the camera matrix.
        PXMatrix* product = PXMatrix::multiply_nothrow(left, right);
        if (product) {
            PXMatrix::free(right);
            right = product;
        }
    };
    // The products are built from the inside out: calibration first, the analog balance after it,
    // giving balance * calibration * colour matrix. Matrix products do not commute, so the order
    // matters. A calibration whose row count differs from the channel count is left out.
    if (r->camera_calibration1 && r->camera_calibration1->row_count_get() == n) times(r->camera_calibration1, a);
    if (r->camera_calibration2 && r->camera_calibration2->row_count_get() == n) times(r->camera_calibration2, b);
    if (r->analog_balance) {
        if (r->analog_balance->row_count_get() != n) {
            PXMatrix::free(r->analog_balance);
            r->analog_balance = PXMatrix::identity_create_nothrow(n, n);
            record_error(-2061, 1, 0, 0,
                         "AnalogBalance tag has incorrect length. Analog Balance has not been applied during color "
                         "reconstruction.");
        }
        times(r->analog_balance, a);
        times(r->analog_balance, b);
    }
    if (mode >= 1 && a && b) {
        PXChromaticity white{r->white_xy[0], r->white_xy[1]};
        // A white point delivered by the file takes precedence; the neutral is consulted only when
        // both coordinates are 0.
        if (white.x == 0 && white.y == 0) {
            double neutral[4] = {1, 1, 1, 1};
            // Missing or non-positive entries keep the value 1, so no channel enters the
            // calculation with a zero or negative neutral.
            for (int32_t i = 0; i < r->neutral_count && i < n; ++i)
                if (r->as_shot_neutral[i] > 0) neutral[i] = r->as_shot_neutral[i];
            if (iPX_IP_DCRaw_white_point_calculate(n, a, r->illuminant1, b, r->illuminant2, neutral, &white) == 0) {
                r->white_xy[0] = white.x;
                r->white_xy[1] = white.y;
            }
        }
        PXMatrix* to_srgb = nullptr;
        if (iPX_IP_DCRaw_camera_to_sRGB_matrix_calculate(n, a, r->illuminant1, b, r->illuminant2, &white, &to_srgb) ==
                0 &&
            to_srgb) {
            if (plain_rgb16(page_dib(image)) && to_srgb->row_count_get() == 3 && to_srgb->column_count_get() == 3) {
                // Three 16-bit channels: the matrix, and the tone tables composed into one, in
                // one pass over the rows in place (the engine would make a second page of the
                // image's size, the tables two more passes).
                std::unique_ptr<uint16_t[]> map(mode == 2 ? tone_map(r, doubled) : nullptr);
                if (mode != 2 || map) {
                    DCRaw_matrix_apply_in_place(page_dib(image), to_srgb, map.get());
                    // Records that the tables went in together with the matrix, since the block
                    // for mode 2 below would otherwise apply them again.
                    toned = mode == 2;
                }
            } else {
                PXDCRawColorMatrixBuilder converter(to_srgb);
                PXConversionOptions options{};
                options.custom_converter = &converter;
                options.icc_off = 1;
                iPX_image_colorspace_convert(image, PX_COLORSPACE_RGB, &options);
            }
        }
        PXMatrix::free(to_srgb);
    }
    // Reached when the matrix went through the engine or could not be made: the tables then run as
    // a separate pass over the image.
    if (mode == 2 && !toned) {
        PXLUT* luts[2] = {nullptr, nullptr};
        if (tone_tables_build(r, doubled, luts)) iPX_IP_transform_with_LUTs(image, 0, 2, luts);
        iPX_LUT_destroy(luts[0]);
        iPX_LUT_destroy(luts[1]);
    }
    PXMatrix::free(a);
    PXMatrix::free(b);
}

bool contains_text(const char* text, const char* part) {
    if (!text) return false;
    const size_t n = std::strlen(part);
    // Tries every start position and ignores case, so "FinePix S5100" is found to contain "s5100".
    // A null or empty text contains nothing.
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, part, n) == 0) return true;
    return false;
}

}  // namespace

int32_t DCRaw_demosaic(HIORRA image, const DCRaw_processing* r, int32_t strength, const int64_t* window) {
    PXDIB* dib = page_dib(image);
    // The mosaic must already be a single channel in 16-bit storage, which cfa_scale prepares; the
    // pattern has to fill its stated rows and columns.
    if (!dib || dib->ChannelCount() != 1 || dib->StorageBitsGet() != 16 || !pattern_usable(r))
        return record_error(-401, 0, 0, 0, "The mosaic cannot be interpolated");
    // The window's right and bottom are inclusive: 0 to 99 is 100 columns, hence the + 1 when the
    // size is worked out.
    const int64_t left = window ? window[0] : 0, top = window ? window[1] : 0;
    if (window && (left < 0 || top < 0 || window[2] < left || window[3] < top || window[2] >= dib->WidthGet() ||
                   window[3] >= dib->HeightGet()))
        return record_error(-401, 0, 0, 0, "The mosaic cannot be interpolated");
    const int64_t rows = r->cfa_rows, cols = r->cfa_columns;
    uint8_t codes[16];
    std::memcpy(codes, r->cfa_pattern, 16);
    // One particular order of codes is rewritten to 1, 0, 2, 1 before anything is derived from it.
    // The work is done on a copy, so the record keeps the pattern as the file gave it.
    if (rows * cols >= 4 && codes[0] == 4 && codes[1] == 3 && codes[2] == 5 && codes[3] == 4) {
        codes[0] = 1;
        codes[1] = 0;
        codes[2] = 2;
        codes[3] = 1;
    }
    // The colour space from the first pattern row holding a 2 or a 3.
    int32_t colorspace = 0, found = 0;
    // The search ends after the first row with a hit, but that row is read to its end, so found
    // counts all its hits. For the pattern 0, 1 / 1, 2 the second row gives found = 1 and RGB with
    // three channels.
    for (int64_t y = 0; y < rows && found == 0; ++y) {
        for (int64_t x = 0; x < cols; ++x) {
            const uint8_t c = codes[y * cols + x];
            if (c == 2) colorspace = PX_COLORSPACE_RGB, ++found;
            if (c == 3) colorspace = PX_COLORSPACE_CMY | PX_COLORSPACE_EXTRA, ++found;
        }
    }
    int64_t channels = 4;
    if (found == 2) {
        colorspace = PX_COLORSPACE_RGB | PX_COLORSPACE_EXTRA;
    } else if (colorspace == PX_COLORSPACE_RGB) {
        channels = 3;
    }
    bool has[6] = {};
    for (int64_t i = 0; i < rows * cols; ++i)
        if (codes[i] < 6) has[codes[i]] = true;
    const int32_t kind = colorspace == PX_COLORSPACE_RGB ? 0 : has[4] ? 2 : (has[0] && has[3]) ? 1 : 0;
    const int64_t w = window ? window[2] - left + 1 : dib->WidthGet(),
                  h = window ? window[3] - top + 1 : dib->HeightGet();
    // A raster less than half as high as it is wide gets each line twice: 1000 x 400 becomes 1000
    // x 800. DCRaw_processing_output_size applies the same test and has to stay in step with it.
    const bool doubled = 2 * h < w;
    const int64_t out_h = doubled ? 2 * h : h;

    std::vector<position_table> tables(static_cast<size_t>(rows * cols));
    for (int64_t py = 0; py < rows; ++py) {
        for (int64_t px = 0; px < cols; ++px) {
            position_table& t = tables[static_cast<size_t>(py * cols + px)];
            t.own = channel_of(codes[py * cols + px], kind);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    // The added period keeps the index non-negative: for py = 0, dy = -1 and two
                    // rows, -1 % 2 is -1 and becomes row 1.
                    const int64_t ny = ((py + dy) % rows + rows) % rows, nx = ((px + dx) % cols + cols) % cols;
                    const int32_t channel = channel_of(codes[ny * cols + nx], kind);
                    if (channel < 0) continue;
                    // Direct neighbours count twice as much as diagonal ones. In the pattern 0, 1
                    // / 1, 2 at code 0, the four code 1 neighbours sum to weight 8 (shift 3) and
                    // the four diagonal code 2 neighbours to 4 (shift 2).
                    const int32_t weight = (dx == 0 || dy == 0) ? 2 : 1;
                    t.n[t.count++] = {dx, dy, channel, weight};
                    t.weight_sum[channel] += weight;
                }
            }
            for (int c = 0; c < 4; ++c)
                if (t.weight_sum[c] > 0 && std::has_single_bit(static_cast<uint32_t>(t.weight_sum[c])))
                    t.shift[c] = std::countr_zero(static_cast<uint32_t>(t.weight_sum[c]));
        }
    }
    PXDIB* made = DIB_object_create_equal_channels(w, out_h, PXColorSpace(colorspace), channels, 16);
    if (!made) return record_error(-1000, 0, 0, 0, nullptr);
    // Ownership stays here until the page takes the raster over, so the early return after a
    // failed allocation frees it.
    std::unique_ptr<PXDIB> out(made);
    try {
        out->RasterAlloc();
    } catch (...) {
        return record_error(-1000, 0, w, out_h, nullptr);
    }
    PXDIB::AttributesCopy(out.get(), dib);
    const uint32_t maximum = 65535;
    std::vector<const uint16_t*> source(static_cast<size_t>(h));
    // The row pointers are shifted by the window's origin, so x and y below count from its corner.
    // The pattern's phase counts from there too, not from the corner of the full raster.
    for (int64_t y = 0; y < h; ++y)
        source[static_cast<size_t>(y)] = static_cast<const uint16_t*>(dib->RowPtrGet(y + top)) + left;
    for (int64_t oy = 1; oy + 1 < out_h; ++oy) {
        const int64_t y = doubled ? oy / 2 : oy;
        // Every interpolated sample needs a line above and below it, so the first and last source
        // lines produce no output; the column loop leaves out the outermost columns for the same
        // reason.
        if (y < 1 || y + 1 >= h) continue;
        uint16_t* o = static_cast<uint16_t*>(out->RowPtrGetForWrite(oy));
        const uint16_t* above = source[static_cast<size_t>(y - 1)];
        const uint16_t* here = source[static_cast<size_t>(y)];
        const uint16_t* below = source[static_cast<size_t>(y + 1)];
        const uint16_t* lines[3] = {above, here, below};
        for (int64_t x = 1; x + 1 < w; ++x) {
            const position_table& t = tables[static_cast<size_t>((y % rows) * cols + (x % cols))];
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < t.count; ++k) {
                const neighbour& nb = t.n[k];
                // The weights add up to at most 12, so the sum stays below 2^20 and cannot
                // overflow 32 bits.
                sum[nb.channel] += static_cast<uint32_t>(lines[nb.offset_y + 1][x + nb.offset_x]) * nb.weight;
            }
            uint16_t* pixel = o + x * channels;
            const uint16_t sample = here[x];
            for (int64_t c = 0; c < channels; ++c) {
                if (c == t.own) {
                    pixel[c] = sample;
                } else {
                    const uint32_t v = t.shift[c] >= 0       ? sum[c] >> t.shift[c]
                                       : t.weight_sum[c] > 0 ? sum[c] / static_cast<uint32_t>(t.weight_sum[c])
                                                             : 0;
                    pixel[c] = static_cast<uint16_t>(std::min(v, maximum));
                }
            }
            // Smooths channel 1 at its own positions by averaging the sample with its neighbours'
            // mean. With diagonal neighbours 100, 104, 96 and 100 the sum is 400, the mean 100,
            // and a sample of 120 becomes 110. Only the sign of strength matters here.
            if (strength > 0 && t.own == 1 && sum[1] != 0)
                pixel[1] = static_cast<uint16_t>(((sum[1] >> 2) + sample) >> 1);
        }
        out->RowFlush(oy);
    }
    // This has to stay last: the source pointers refer to the raster that the page gives up here.
    page_of(image)->DIBReplace(out.release());
    return 0;
}

void DCRaw_border_replicate(HIORRA image, int32_t k) {
    PXDIB* dib = page_dib(image);
    if (!dib || k <= 0) return;
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    // An image without at least one pixel between the two borders has nothing to copy from and is
    // left alone.
    if (w <= 2 * k || h <= 2 * k) return;
    const int64_t bytes = dib->StorageBitsGet() <= 8 ? 1 : 2;
    const int64_t pixel = bytes * dib->ChannelCount();
    // Columns come before rows, so the lines copied below already carry their side borders and the
    // corners come out right. For width 10 and k = 2, columns 0 and 1 take column 2, while 8 and 9
    // take column 7.
    for (int64_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(y));
        for (int64_t x = 0; x < k; ++x) {
            std::memcpy(row + x * pixel, row + k * pixel, static_cast<size_t>(pixel));
            std::memcpy(row + (w - 1 - x) * pixel, row + (w - 1 - k) * pixel, static_cast<size_t>(pixel));
        }
        dib->RowFlush(y);
    }
    const size_t line = static_cast<size_t>(w * pixel);
    std::vector<uint8_t> copy(line);
    for (int64_t y = 0; y < k; ++y) {
        // The line goes through a buffer, so the copy does not need the read and the write pointer
        // to be valid at the same time.
        std::memcpy(copy.data(), dib->RowPtrGet(k), line);
        std::memcpy(dib->RowPtrGetForWrite(y), copy.data(), line);
        dib->RowFlush(y);
        std::memcpy(copy.data(), dib->RowPtrGet(h - 1 - k), line);
        std::memcpy(dib->RowPtrGetForWrite(h - 1 - y), copy.data(), line);
        dib->RowFlush(h - 1 - y);
    }
}

// Repeats the size arithmetic of DCRaw_processing_apply and DCRaw_demosaic without touching
// pixels, so a change there must be made here too. The results are stored only at the end; an area
// or scale that apply would refuse leaves both sizes as they were.
void DCRaw_processing_output_size(const DCRaw_processing* r, int64_t* width, int64_t* height) {
    if (!r || !width || !height || !pattern_usable(r)) return;
    int64_t w = *width, h = *height, doubled = 1;
    if (r->active_area_present) {
        const int32_t* a = r->active_area;
        // A raster exactly twice as high as the area's bottom edge has its lines doubled already:
        // bottom 1000 with height 2000 gives 2. The vertical scale is divided by the same factor,
        // so the picture keeps its proportions.
        doubled = h == 2 * static_cast<int64_t>(a[2]) ? 2 : 1;
        if (a[0] < 0 || a[1] < 0 || a[0] >= a[2] || a[1] >= a[3] || a[3] > w ||
            static_cast<int64_t>(a[2]) * doubled > h)
            return;
        w = a[3] - a[1];
        h = static_cast<int64_t>(a[2]) * doubled - a[0];
    }
    if (2 * h < w) h *= 2;
    if (r->default_scale_present) {
        const double wd = std::trunc(w * r->default_scale[0]), hd = std::trunc(h * r->default_scale[1] / doubled);
        // Written as a negated conjunction so that NaN, which fails every comparison, is refused
        // as well.
        if (!(wd >= 1 && hd >= 1 && wd <= kSideMax && hd <= kSideMax)) return;
        w = static_cast<int64_t>(wd);
        h = static_cast<int64_t>(hd);
    }
    *width = w;
    *height = h;
}

int32_t DCRaw_processing_apply(HIORRA image, DCRaw_processing* r, uint32_t format) {
    PXDIB* dib = image ? page_dib(image) : nullptr;
    if (!dib || !r) return KR_error_check();
    // For these two formats the missing size shows that the reader's items did not arrive, and
    // without them there is nothing to process by.
    if ((format == 104 || format == 114) && r->image_width == 0 && r->image_height == 0) return KR_error_check();
    // An RGB page of 24 bits per pixel is taken as a finished picture.
    if (dib->ColorSpaceGet().id() == PX_COLORSPACE_RGB && dib->BitsPerPixelGetSum() == 24) return 0;
    // Tone depends on the colour conversion: conversion 1 with tone gives mode 2, without it mode
    // 1, and tone alone gives 0.
    const int32_t mode = r->apply_colorspace ? (r->apply_colorspace + (r->apply_tone ? 1 : 0)) : 0;
    const int32_t before = KR_error_check();
    try {
        if (format == 108 && dib->ChannelCount() == 2) iPX_image_channel_remove(image, 1);
        // Runs before either scaling path, because cfa_scale takes its scale from black_level[0]
        // and relies on that entry representing the pattern.
        black_table_fit(r);
        dib = page_dib(image);
        outcome result;
        int32_t doubled = 1;
        // A pattern length without rows still counts as a mosaic, so such a file is reported as an
        // error below and not scaled as ordinary channels.
        const bool mosaic = (r->cfa_rows > 0 || r->cfa_count > 0) && dib->ChannelCount() == 1;
        if (mosaic && !pattern_usable(r)) {
            // A pattern over 16 cells, or one that disagrees with its stated size, cannot be
            // interpolated safely: the sensor data stay as loaded.
            return record_error(-2061, 0, r->cfa_rows * r->cfa_columns, r->cfa_count,
                                "CFA pattern does not match its dimensions");
        }
        if (mosaic) {
            if (r->unique_camera_model && strcasecmp(r->unique_camera_model, "Canon PowerShot 600") == 0)
                canon_600_correct(dib, r);
            if (dib->ColorSpaceGet().id() != PX_COLORSPACE_RGB) cfa_scale(image, page_dib(image), r);
            if (page_dib(image)->ColorSpaceGet().id() != PX_COLORSPACE_RGB) {
                const bool leaf = r->unique_camera_model && (strcasecmp(r->unique_camera_model, "Leaf Valeo 6") == 0 ||
                                                             strcasecmp(r->unique_camera_model, "Leaf CMost") == 0);
                // The ActiveArea crop is the demosaic's window: the mosaic is read where it lies.
                int64_t window[4] = {};
                // The area is ordered top, left, bottom, right with exclusive ends, while the
                // window is left, top, right, bottom with inclusive ends. The area 10, 20, 1010,
                // 1520 becomes the window 20, 10, 1519, 1009.
                if (r->active_area_present) {
                    const int32_t* a = r->active_area;
                    const int64_t w = page_dib(image)->WidthGet(), h = page_dib(image)->HeightGet();
                    doubled = h == 2 * static_cast<int64_t>(a[2]) ? 2 : 1;
                    // An area that does not lie inside the image names no sensor data.
                    if (a[0] < 0 || a[1] < 0 || a[0] >= a[2] || a[1] >= a[3] || a[3] > w ||
                        static_cast<int64_t>(a[2]) * doubled > h)
                        return record_error(-2061, 0, a[3], a[2], "ActiveArea lies outside the image");
                    window[0] = a[1];
                    window[1] = a[0];
                    window[2] = a[3] - 1;
                    window[3] = static_cast<int64_t>(a[2]) * doubled - 1;
                }
                result.result = DCRaw_demosaic(image, r, leaf ? 500 : 0, r->active_area_present ? window : nullptr);
                if (result.result == 0 && r->default_scale_present) {
                    PXDIB* now = page_dib(image);
                    const double wd = std::trunc(now->WidthGet() * r->default_scale[0]);
                    const double hd = std::trunc(now->HeightGet() * r->default_scale[1] / doubled);
                    // A scale that makes no image or one beyond the largest side is not a camera's.
                    if (!(wd >= 1 && hd >= 1 && wd <= kSideMax && hd <= kSideMax))
                        return record_error(-2061, 0, static_cast<int64_t>(std::min(wd, 1e18)),
                                            static_cast<int64_t>(std::min(hd, 1e18)), "DefaultScale outside the image");
                    const int64_t w = static_cast<int64_t>(wd), h = static_cast<int64_t>(hd);
                    if ((w != now->WidthGet() || h != now->HeightGet()) && !iPX_IP_resize)
                        return record_error(-200, 0, 0, 0, "Resizing is not available");
                    // The resize is skipped when the size stays the same, which is why its module
                    // is required only when there is something to change.
                    if (w != now->WidthGet() || h != now->HeightGet())
                        iPX_IP_resize(image, nullptr, w, h, 0, nullptr, 0, 50);
                }
                int32_t border = 1;
                if (result.result == 0 && r->model_source != 108 && contains_text(r->unique_camera_model, "FUJIFILM") &&
                    !contains_text(r->unique_camera_model, "S5100") &&
                    !contains_text(r->unique_camera_model, "S5500")) {
                    fuji_rotate(image, r, &result);
                    border = 2;
                }
                // The border comes last, after resizing and turning, so that it is exactly 1 or 2
                // pixels wide in the finished geometry.
                if (result.result == 0) DCRaw_border_replicate(image, border);
            }
        } else {
            channels_scale(image, r);
        }
        if (result.result != 0) return result.result;
        const int64_t n = page_dib(image)->ChannelCount();
        // Taken after the raster steps, so a warning recorded by the scaling is not mistaken for a
        // failure of the colour steps.
        const int32_t errors = KR_error_check();
        if (n == 3 || n == 4) colour_steps(image, r, mode, doubled);
        // A colour step that failed has recorded why: its count, not success.
        if (KR_error_check() != errors) return KR_error_check();
    } catch (const PXException& e) {
        e.record();
        return KR_error_check();
    } catch (...) {
        return record_error(-1000, 0, 0, 0, nullptr);
    }
    // Errors that existed before the call do not count against it: the result is 0 when the error
    // state is the same as on entry.
    return KR_error_check() != before ? KR_error_check() : 0;
}
