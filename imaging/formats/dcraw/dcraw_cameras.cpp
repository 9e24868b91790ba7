// Per-camera constants that files do not carry: the camera table lookup, make and model
// normalisation, the colour-filter pattern, Panasonic, Sigma and Fuji geometry, the Canon
// PowerShot 600 colour, the Kodak DCS760C multipliers, the camera colour matrices and the
// white-balance rationals.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "dcraw_pvt.h"

namespace {

// 609 falls between the ranges and is left out on purpose of the test: camera_table_lookup handles
// that code by itself.
bool leaf_code(int32_t c) { return (c >= 551 && c <= 553) || (c >= 601 && c <= 608) || c == 610; }

// Rounds instead of truncating, because a product can land just under the whole number: 0.29 * 100
// is 28.999... in double and must give 29, not 28.
int32_t exposure_hundredths(double ev) { return static_cast<int32_t>(std::lround(ev * 100.0)); }

// What both kinds of lookup take from the row in the same way.
void common_from_row(DCRaw_state* s, const DCRaw_camera_row& row) {
    // Overwritten whatever the state held, unlike the white level below, which a value already set
    // wins over.
    s->baseline_exposure = {exposure_hundredths(row.baseline_exposure), 100};
    std::copy(std::begin(row.read_flags), std::end(row.read_flags), s->read_flags);
    if (s->white_level == 0) s->white_level = row.white_level;
}

// Used while the state has no camera code. The filter word, both codes and the exposure always
// come from the row; sizes and depth replace the state's only when the row has them; the raw size,
// margins, colours and data offset fill in only what is still 0.
void lookup_by_model(DCRaw_state* s, const DCRaw_camera_row& row) {
    s->cfa_filters = row.filters;
    s->camera_code = row.camera_code;
    s->loader_code = row.loader_code;
    if (row.full_name[0]) dc_text_set(s->full_name, sizeof s->full_name, row.full_name);
    if (row.bits_per_sample) s->bits_per_sample = row.bits_per_sample;
    if (row.height) s->height = row.height;
    if (row.width) s->width = row.width;
    // Zeroing both raw sizes lets the next two lines take the row's values, so this has to stay
    // ahead of them.
    if (s->camera_code == 503 && s->raw_width == 3880) s->raw_width = s->raw_height = 0;
    if (s->raw_height == 0) s->raw_height = row.raw_height;
    if (s->raw_width == 0) s->raw_width = row.raw_width;
    if (s->top_margin == 0) s->top_margin = row.top_margin;
    if (s->left_margin == 0) s->left_margin = row.left_margin;
    for (int i = 0; i < 4; ++i) {
        // 1.0 stands for "not set", so a multiplier read from the file survives unless it is
        // exactly 1.0.
        if (s->pre_multipliers[i] == 1.0) s->pre_multipliers[i] = row.pre_multipliers[i];
    }
    // A black level already in the state is kept and merely marked as one value for the whole
    // image. Without one, only codes 351, 501 and 504 take the row's level.
    if (s->black_present == 0) {
        if (s->black_sums[0] != 0) {
            s->black_pattern_rows = s->black_pattern_cols = 1;
            s->black_present = row.black_flag;
        } else if (s->camera_code == 351 || s->camera_code == 501 || s->camera_code == 504) {
            s->black_pattern_rows = s->black_pattern_cols = 1;
            s->black_present = row.black_flag;
            s->black_sums[0] = row.black_level;
        }
    }
    if (s->colors == 0) s->colors = row.colors;
    if (s->data_offset == 0) s->data_offset = row.data_offset;
    // Settles white_level, which the two corrections below then scale, so it has to run before
    // them.
    common_from_row(s, row);
    // The test asks whether the data takes 8/5 bytes per raw pixel, for example 16 bytes for 10
    // pixels. Any other length moves the white level up by four bits, 4095 to 65520. It relies on
    // the raw size filled in above.
    if (s->camera_code == 13 && int64_t{5} * s->data_length != 8 * s->raw_width * s->raw_height) s->white_level *= 16;
    if (s->camera_code == 504 && s->bits_per_sample != 8) {
        s->white_level >>= 1;
        s->black_sums[0] >>= 2;
    }
}

// Used when a reader has already set the camera code. The row then supplies the names, and the
// image starts as the full raw area with no margins taken off.
void lookup_by_code(DCRaw_state* s, const DCRaw_camera_row& row) {
    // A Leaf back keeps a filter word that was set before the lookup; for the others the row
    // decides.
    if (!(leaf_code(s->camera_code) && s->cfa_filters != 0)) s->cfa_filters = row.filters;
    if (row.full_name[0]) dc_text_set(s->full_name, sizeof s->full_name, row.full_name);
    if (row.model[0]) dc_text_set(s->model, sizeof s->model, row.model);
    s->height = s->raw_height;
    s->width = s->raw_width;
    if (leaf_code(s->camera_code)) {
        dc_text_set(s->make, sizeof s->make, "LEAF");
        // Wins even over the word kept above, but only for a frame wider than it is high.
        if (s->camera_code == 604 && s->raw_height < s->raw_width) s->cfa_filters = 0x94949494;
    }
    common_from_row(s, row);
}

}  // namespace

// Gates both the geometry step of camera_table_lookup and the direct branch of
// white_balance_rationals_set.
int32_t is_panasonic_code(const DCRaw_state* s) { return s->camera_code >= 252 && s->camera_code <= 259 ? 1 : 0; }
int32_t is_leaf(int32_t camera_code) { return leaf_code(camera_code) ? 1 : 0; }

// Returns the index of the row used, or -1. The steps after the lookup run in both cases, so an
// unknown camera still gets a white level.
int32_t camera_table_lookup(DCRaw_state* s) {
    int32_t found = -1;
    for (int32_t i = 0; i < DCRAW_CAMERA_ROWS && found < 0; ++i) {
        const DCRaw_camera_row& row = DCRAW_CAMERA_TABLE[i];
        // The first match wins, so the order of the table's rows decides between rows that share a
        // code. Models compare without regard to case.
        if (s->camera_code == 0 ? strcasecmp(row.model, s->model) == 0 : row.camera_code == s->camera_code) found = i;
    }
    if (found >= 0) {
        if (s->camera_code == 0)
            lookup_by_model(s, DCRAW_CAMERA_TABLE[found]);
        else
            lookup_by_code(s, DCRAW_CAMERA_TABLE[found]);
    }
    // Tested after the lookup, so that a 609 just found by model name counts too.
    if (s->camera_code == 609) s->camera_multipliers[0] = s->camera_multipliers[1] = s->camera_multipliers[2] = 1.0;
    if (s->white_level == 0) {
        // The clamp keeps the shift result within int32_t: 12 bits give 4095, 31 bits give
        // 2147483647, and an unset depth of 0 is treated as 1 bit.
        const int32_t bits = std::clamp(s->bits_per_sample, 1, 31);
        s->white_level = static_cast<int32_t>((int64_t{1} << bits) - 1);
    }
    // Comes last because it replaces the width, height and margins that the row has just supplied.
    if (is_panasonic_code(s)) panasonic_geometry_set(s);
    return found;
}

// Derives the visible area from raw_width and raw_height alone, so both must be set first. A width
// that is not listed keeps the full raw area with zero margins.
void panasonic_geometry_set(DCRaw_state* s) {
    // This width has a fixed visible size, whatever the raw height is.
    if (s->raw_width == 4330) {
        s->top_margin = 14;
        s->left_margin = 3;
        s->width = 4248;
        s->height = 2390;
        return;
    }
    s->height = s->raw_height;
    s->width = s->raw_width;
    s->top_margin = s->left_margin = 0;
    // Crops only when the raw height is strictly above the limit. For width 3130, a raw height of
    // 2400 becomes 2326 with top margin 13, while 2326 stays as it is with margin 0.
    auto tall = [s](int64_t above, int64_t height, int32_t top) {
        if (s->raw_height > above) {
            s->height = height;
            s->top_margin = top;
        }
    };
    switch (s->raw_width) {
        case 3130:
        case 3170:
            s->left_margin = s->raw_width == 3130 ? 4 : 18;
            s->width = 3096;
            tall(2326, 2326, 13);
            break;
        case 3177: s->width = 3167; break;
        case 3304: s->width = 3288; break;
        case 3330:
            s->width = 3291;
            s->left_margin = 9;
            tall(2480, 2470, 10);
            break;
        case 3370:
            s->width = 3288;
            s->left_margin = 15;
            tall(2480, 2470, 10);
            break;
        case 3690:
            s->height = s->raw_height - 3;
            // The only width that also changes the filter word, so it must run before
            // cfa_pattern_set turns the word into a pattern.
            s->cfa_filters = 0x49494949;
            s->width = 3672;
            s->left_margin = 3;
            // Compares the height already reduced: a raw height of 2763 gives 2760 and so a top
            // margin of 15.
            if (s->height == 2760) s->top_margin = 15;
            break;
        case 3710: s->width = 3682; break;
        case 3770:
            s->height = s->raw_height - 39;
            s->width = 3672;
            s->left_margin = 17;
            if (s->height == 2760) s->top_margin = 15;
            break;
        case 3880:
            s->width = 3858;
            s->left_margin = 6;
            break;
        case 4290:
            s->height = s->raw_height - 1;
            s->width = 4248;
            s->left_margin = 3;
            if (s->height == 2400) s->top_margin = 15;
            break;
        default: break;
    }
}

// The order matters: the make is shortened first, because the model is then compared with the
// short form. "NIKON CORPORATION" with "NIKON D70   " ends as "NIKON" and "D70".
void make_model_normalize(DCRaw_state* s) {
    static const char* const kMakes[] = {"Canon",   "NIKON",   "Kodak",  "PENTAX",
                                         "MINOLTA", "Minolta", "Konica", "SAMSUNG"};
    for (const char* make : kMakes) {
        // The search respects case and takes the first listed name found anywhere in the make; a
        // make with none of them stays as it is.
        if (std::strstr(s->make, make)) {
            dc_text_set(s->make, sizeof s->make, make);
            break;
        }
    }
    size_t n = strnlen(s->model, sizeof s->model);
    while (n > 0 && s->model[n - 1] == ' ') s->model[--n] = 0;
    const size_t m = strnlen(s->make, sizeof s->make);
    if (m > 0 && std::strncmp(s->model, s->make, m) == 0) {
        // Cuts the make and the one character after it. For "NIKON D70" that is min(9, 6) = 6; for
        // a model equal to the make, the limit n leaves an empty string.
        const size_t cut = std::min(n, m + 1);
        std::memmove(s->model, s->model + cut, sizeof s->model - cut);
        // Clears the bytes at the end that the move left as duplicates, so the field stays
        // zero-filled after the text.
        std::memset(s->model + sizeof s->model - cut, 0, cut);
    }
}

// Also rebuilds the colour-filter pattern at the end, so call it once cfa_filters and the
// normalised make and model are final. A full name taken from the camera table is kept, except for
// codes 301 to 305.
void full_name_build(DCRaw_state* s) {
    if (s->full_name[0] == 0) {
        const size_t m = strnlen(s->make, sizeof s->make);
        char text[sizeof s->full_name] = {};
        // A model that still begins with the make is used alone, so that the make does not appear
        // twice.
        if (m && std::strncmp(s->model, s->make, m) == 0) {
            std::snprintf(text, sizeof text, "%s", s->model);
        } else {
            std::snprintf(text, sizeof text, "%s %s", s->make, s->model);
        }
        dc_text_set(s->full_name, sizeof s->full_name, text);
    }
    const int32_t c = s->camera_code;
    if (c == 301 || c == 302 || (c >= 303 && c <= 305)) {
        const size_t n = strnlen(s->model, sizeof s->model);
        char text[sizeof s->full_name] = {};
        // Ends the name with the model's last character: code 302 and a model ending in "2" give
        // "Konica Minolta DiMAGE A2".
        std::snprintf(text, sizeof text, "Konica Minolta DiMAGE %c%c", c <= 302 ? 'A' : 'G', n ? s->model[n - 1] : ' ');
        // With an empty model the blank put in as a placeholder is removed again.
        if (!n) text[std::strlen(text) - 1] = 0;
        dc_text_set(s->full_name, sizeof s->full_name, text);
    }
    // Cleared first because cfa_pattern_set changes nothing for a word outside its table; zero
    // rows and columns then mean "no pattern".
    s->cfa_pattern_rows = s->cfa_pattern_cols = 0;
    std::memset(s->cfa_colors, 0, sizeof s->cfa_colors);
    cfa_pattern_set(s);
}

// Patterns are two columns wide and stored row by row, so a pattern has 2 * rows codes: 4, 8 or
// 16, the last filling the codes array.
void cfa_pattern_set(DCRaw_state* s) {
    struct pattern {
        uint32_t word;
        int16_t rows;
        int32_t colors;  // 0: unchanged
        int8_t codes[16];
    };
    static const pattern kPatterns[] = {
        {0x61616161, 2, 3, {1, 0, 2, 1}},
        {0x94949494, 2, 3, {0, 1, 1, 2}},
        {0x16161616, 2, 3, {2, 1, 1, 0}},
        {0x16161617, 2, 3, {0, 3, 1, 2}},
        {0x49494949, 2, 0, {1, 2, 0, 1}},
        {0xB4B4B4B4, 2, 4, {1, 4, 5, 3}},
        {0xE1E4E1E4, 4, 4, {1, 4, 3, 5, 4, 1, 3, 5}},
        {0x1E4E1E4E, 4, 4, {3, 5, 1, 4, 3, 5, 4, 1}},
        {0x1B4E4B1E, 8, 4, {3, 5, 4, 1, 5, 3, 1, 4, 3, 5, 1, 4, 5, 3, 4, 1}},
        {0x1E4B4E1B, 8, 4, {5, 3, 4, 1, 3, 5, 1, 4, 5, 3, 1, 4, 3, 5, 4, 1}},
    };
    for (const pattern& p : kPatterns) {
        if (p.word != s->cfa_filters) continue;
        s->cfa_pattern_rows = p.rows;
        s->cfa_pattern_cols = 2;
        for (int i = 0; i < 2 * p.rows; ++i) {
            s->cfa_colors[i] = p.codes[i];
            s->cfa_codes[i] = static_cast<uint8_t>(p.codes[i]);
        }
        // 0x49494949 carries 0 here and leaves the colour count as it was.
        if (p.colors) s->colors = p.colors;
        return;
    }
}

void black_pattern_2x2_set(const uint16_t values[4], DCRaw_state* s) {
    s->cfa_pattern_rows = s->cfa_pattern_cols = 2;
    s->black_pattern_rows = s->black_pattern_cols = 2;
    for (int i = 0; i < 4; ++i) s->black_sums[i] = values[i];
    for (int64_t b : s->black_sums) {
        // The flag is only raised here, so one set earlier survives four zero values.
        if (b != 0) s->black_present = 1;
    }
}

// Raw sizes other than those listed leave the geometry untouched. There is no colour-filter mosaic
// for these cameras, hence the zero filter word.
void sigma_setup(DCRaw_state* s) {
    if (s->raw_height == 763) {
        s->height = 756;
        s->top_margin = 2;
    } else if (s->raw_height == 1531) {
        s->height = 1514;
        s->top_margin = 7;
    }
    if (s->raw_width == 1152) {
        s->width = 1136;
        s->left_margin = 8;
    } else if (s->raw_width == 2304) {
        s->width = 2271;
        s->left_margin = 17;
    }
    const bool sd10 = std::strcmp(s->model, "SD10") == 0;
    s->pre_multipliers[0] = sd10 ? 2.44053 : 1.179;
    s->pre_multipliers[2] = sd10 ? 1.6399 : 0.713;
    s->cfa_filters = 0;
    s->loader_code = 17;
    static const double kM[3][3] = {
        {2.0343955, -0.727533, -0.3067457}, {-0.2287194, 1.231793, -0.0028293}, {-0.0086152, -0.153336, 1.1617814}};
    for (int k = 0; k < 3; ++k) {
        // Each matrix row is scaled by its own multiplier: without SD10, element [0][0] is
        // 2.0343955 * 1.179, about 2.3986. Row 1 uses pre_multipliers[1], which is not set here
        // and must already hold its value.
        for (int j = 0; j < 3; ++j) s->rgb_cam[k][j] = kM[k][j] * s->pre_multipliers[k];
    }
    s->rgb_cam_set = 1;
}

// Returns 0 on every path, so the result does not tell whether multipliers were found. The make
// matches in any case here, unlike in make_model_normalize.
int32_t kodak_dcs760c_multipliers(TIF_IFD* ifd, DCRaw_state* s) {
    if (strcasecmp(s->make, "Kodak") != 0 || strcasecmp(s->model, "DCS760C") != 0) return 0;
    const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, 0, 1020);
    int64_t n = 0;
    if (!e || e->type != TIF_SHORT || !TIF_entry_first_value(e, &n) || n > 5) return 0;
    // The value of tag 1020, 0 to 5, selects which tag holds the multipliers: 3 leads to tag 2123.
    const TIF_ENTRY* m = TIF_IFD_tag_find(ifd, 0, static_cast<uint16_t>(2120 + n));
    if (!m || m->type != TIF_RATIONAL || !m->value) return 0;
    const auto* v = reinterpret_cast<const uint32_t*>(m->value);
    for (uint32_t i = 0; i < std::min<uint32_t>(m->count, 4); ++i) {
        // A zero denominator leaves that multiplier as it was.
        if (v[2 * i + 1]) s->pre_multipliers[i] = static_cast<double>(v[2 * i]) / v[2 * i + 1];
    }
    // Scales are relative to entry 1: multipliers 2, 1, 4 give red 0.5 and blue 0.25. Once either
    // is non-zero, white_balance_rationals_set uses them in place of the camera multipliers.
    if (s->pre_multipliers[0] != 0) s->red_scale = s->pre_multipliers[1] / s->pre_multipliers[0];
    if (s->pre_multipliers[2] != 0) s->blue_scale = s->pre_multipliers[1] / s->pre_multipliers[2];
    return 0;
}

// Picks one of the fixed matrices from ratios of the current pre_multipliers, so these must be set
// beforehand. In every matrix row the four coefficients add up to 1024, which is 1.0 after
// scaling; keep that when editing the table.
void canon_600_color_coeff(DCRaw_state* s) {
    static const int16_t kTable[6][12] = {
        {-190, 702, -1878, 2390, 1861, -1349, 905, -393, -432, 944, 2617, -2105},
        {-1203, 1715, -1136, 1648, 1388, -876, 267, 245, -1641, 2153, 3921, -3409},
        {-615, 1127, -1563, 2075, 1437, -925, 509, 3, -756, 1268, 2519, -2007},
        {-190, 702, -1886, 2398, 2153, -1641, 763, -251, -452, 964, 3040, -2528},
        {-190, 702, -1878, 2390, 1861, -1349, 905, -393, -432, 944, 2617, -2105},
        {-807, 1319, -1785, 2297, 1388, -876, 769, -257, -230, 742, 2067, -1555},
    };
    const double p2 = s->pre_multipliers[2];
    const double mc = p2 != 0 ? s->pre_multipliers[1] / p2 : 0;
    const double yc = p2 != 0 ? s->pre_multipliers[3] / p2 : 0;
    int t = 0;
    if (mc > 1 && mc <= 1.28 && yc < 0.8789) t = 1;
    // With the multipliers of the 731 row in canon_600_fixed_wb, mc is 499 / 367 = 1.36 and yc is
    // 499 / 517 = 0.97, which selects row 4.
    if (mc > 1.28 && mc <= 2) t = yc < 0.8789 ? 3 : (yc <= 2 ? 4 : 0);
    // Flash overrides whatever the ratios chose.
    if (s->flash_used != 0) t = 5;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c) s->rgb_cam[i][c] = kTable[t][4 * i + c] / 1024.0;
    }
    s->rgb_cam_set = 1;
}

// Interpolates linearly between the two rows around the temperature in the first column and stores
// the reciprocals as multipliers. Outside 667 to 1399 the nearest end row is used alone.
void canon_600_fixed_wb(int32_t temperature, DCRaw_state* s) {
    static const int16_t kRows[4][5] = {
        {667, 358, 397, 565, 452}, {731, 390, 367, 499, 517}, {1119, 396, 348, 448, 537}, {1399, 485, 431, 508, 688}};
    // These defaults stand when a loop finds nothing: lo stays 0 below the first row, hi stays 3
    // above the last.
    int lo = 0, hi = 3;
    for (int r = 3; r >= 1; --r) {
        if (kRows[r][0] <= temperature) {
            lo = r;
            break;
        }
    }
    for (int r = 0; r <= 2; ++r) {
        if (kRows[r][0] >= temperature) {
            hi = r;
            break;
        }
    }
    float f = 0;
    // On an exact match or outside the table lo equals hi, and the division would be by zero; f
    // then stays 0.
    if (lo != hi) f = static_cast<float>(temperature - kRows[lo][0]) / static_cast<float>(kRows[hi][0] - kRows[lo][0]);
    for (int k = 0; k < 4; ++k) {
        const double mix = double{f} * kRows[hi][k + 1] + (1 - double{f}) * kRows[lo][k + 1];
        s->pre_multipliers[k] = 1.0 / mix;
    }
}

// Computes each colour's response to white from the matrix and stores its reciprocal. The rows of
// kS add up to 0.950456, 1 and 1.088754, so matrix 1 of code 110 gives 0.505 for its first colour
// and a multiplier of about 1.98.
void multipliers_from_matrix(DCRaw_state* s) {
    static const double kS[3][3] = {
        {0.412453, 0.35758, 0.180423}, {0.212671, 0.71516, 0.072169}, {0.019334, 0.119193, 0.950227}};
    for (int i = 0; i < std::min(s->colors, 4); ++i) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) sum += static_cast<double>(s->camera_matrix[3 * i + k]) / 10000.0 * kS[k][j];
        }
        // An all-zero matrix row, as for a camera with no matrix, keeps the earlier multiplier.
        if (sum != 0) s->pre_multipliers[i] = 1.0 / sum;
    }
}

// Reconciles two forms of the same balance, the scales and the camera multipliers, then writes
// rationals over 1000000. Both forms may be changed on the way.
void white_balance_rationals_set(DCRaw_state* s) {
    for (int k = 0; k < 3; ++k) s->wb_rationals[k] = {1000000, 1000000};
    if (is_panasonic_code(s)) {
        for (int k = 0; k < 3; ++k)
            s->wb_rationals[k].numerator = static_cast<int32_t>(1000000.0 * s->camera_multipliers[k]);
        return;
    }
    double* cm = s->camera_multipliers;
    // With no scales they are derived from the multipliers; otherwise the scales win and overwrite
    // all four multipliers.
    if (s->red_scale == 0 && s->blue_scale == 0) {
        s->red_scale = cm[1] != 0 ? cm[0] / cm[1] : 0;
        s->blue_scale = cm[3] != 0 ? cm[2] / cm[3] : 0;
    } else {
        cm[0] = s->red_scale;
        cm[1] = 1;
        cm[2] = s->blue_scale;
        cm[3] = 1;
    }
    // No red multiplier means no usable balance from the file, so the colour matrix has to supply
    // one.
    if (cm[0] == 0) {
        multipliers_from_matrix(s);
        for (int k = 0; k < 4; ++k) {
            const double p = s->pre_multipliers[k];
            s->wb_rationals[k] = {p != 0 ? static_cast<int32_t>(1.0 / p) : 0, 1000000};
        }
    } else {
        // The smallest positive multiplier becomes the reference. For 2, 1, 0.5, 1 it is 0.5, and
        // the numerators are 250000, 500000, 1000000 and 500000.
        double m = 0;
        for (int k = 0; k < 4; ++k) {
            if (cm[k] > 0 && (m == 0 || cm[k] < m)) m = cm[k];
        }
        for (int k = 0; k < 4; ++k) {
            if (cm[k] == 0 || m == 0)
                s->wb_rationals[k] = {0, 0};
            else
                s->wb_rationals[k] = {static_cast<int32_t>(1000000.0 / (cm[k] / m)), 1000000};
        }
    }
    // Runs after the scales had their chance to be derived above and replaces the first three
    // rationals by ratios to entry 1. Multipliers 2, 1, 4 give 500000, 1000000 and 250000.
    if (s->camera_code == 108 && s->red_scale == 0 && s->blue_scale == 0) {
        int64_t d[4];
        for (int k = 0; k < 4; ++k) d[k] = static_cast<int64_t>(s->pre_multipliers[k] * 1000000.0);
        s->wb_rationals[0] = {d[0] ? static_cast<int32_t>(d[1] * 1000000 / d[0]) : 0, 1000000};
        s->wb_rationals[1] = {1000000, 1000000};
        s->wb_rationals[2] = {d[2] ? static_cast<int32_t>(d[1] * 1000000 / d[2]) : 0, 1000000};
    }
}

namespace {

// Twelve values are four colours of three each; the rows here leave the fourth colour 0.
struct matrix_row {
    int32_t camera_code;
    int16_t values[12];
};

// Camera colour matrices x 10000 for standard light A (1) and D65 (2). Only the rows whose
// numbers have a source are here; see README.md for the cameras left without one.
constexpr matrix_row kMatrix1[] = {
    {110, {8985, -3002, -447, -5604, 12978, 2940, -1424, 2167, 9412, 0, 0, 0}},
    {102, {7565, -1680, -264, -6543, 13838, 2995, -965, 1349, 7631, 0, 0, 0}},
};
constexpr matrix_row kMatrix2[] = {
    {110, {8197, -2000, -1118, -6714, 14335, 2592, -2536, 3178, 8266, 0, 0, 0}},
    {102, {6599, -537, -891, -8071, 15783, 2424, -1983, 2234, 7462, 0, 0, 0}},
};
// Cameras whose matrix 1 comes from a second table (105, 154, 155, 159 to 163); no numbers of it
// have a source, so it is empty.
constexpr const matrix_row* kFallback = nullptr;
// Must equal the number of rows behind kFallback, because the lookup indexes that pointer up to
// this count. While the pointer is null it has to be 0.
constexpr int32_t kFallbackRows = 0;

// The array length is deduced, so a row added to a table is searched without any count to update.
// Returns null when the code has no row.
template <size_t N>
const matrix_row* row_of(const matrix_row (&table)[N], int32_t code) {
    for (const matrix_row& r : table) {
        if (r.camera_code == code) return &r;
    }
    return nullptr;
}

}  // namespace

// Needs the final camera_code. Both matrices are cleared first, so nothing from an earlier camera
// remains and an unknown one ends with zeros, which multipliers_from_matrix skips.
void DCRaw_camera_matrices_lookup(DCRaw_state* s) {
    std::fill(std::begin(s->camera_matrix), std::end(s->camera_matrix), 0);
    std::fill(std::begin(s->camera_matrix2), std::end(s->camera_matrix2), 0);
    if (const matrix_row* r = row_of(kMatrix1, s->camera_code)) std::copy_n(r->values, 12, s->camera_matrix);
    if (const matrix_row* r = row_of(kMatrix2, s->camera_code)) std::copy_n(r->values, 12, s->camera_matrix2);
    s->camera_matrix_fallback = 0;
    // A zero first element is taken as "no matrix 1". The flag therefore says that the main table
    // had no row, not that the fallback supplied one.
    if (s->camera_matrix[0] == 0) {
        for (int32_t i = 0; i < kFallbackRows; ++i) {
            if (kFallback[i].camera_code == s->camera_code) std::copy_n(kFallback[i].values, 12, s->camera_matrix);
        }
        s->camera_matrix_fallback = 1;
    }
}
