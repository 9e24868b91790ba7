// The grey presentation chain (med_grey.cpp): the modality stage (rescale or lookup table), the
// VOI stage (window or lookup table), polarity, presentation and display tables or gamma, and
// padding into display values; the lookup tables a data set carries in its LUT sequences; the
// page's 16-bit display table made from it.
#pragma once

#include <cstdint>
#include <vector>

#include <pxcore/pximage.h>

#include "dataset.h"

struct PXLUT;

namespace med {

struct dcm_image_params;

struct med_voi_window {
    int64_t center;
    int64_t width;
};

struct med_rescale {
    double slope;
    double intercept;
};

// One stage's table: `length` entries (a power of two) of `depth` output bits. The entry of an
// input value v is entries[clamp(v, first, first + length - 1) & (length - 1)], so a table may
// start anywhere (a lookup table's first value mapped) and still be indexed by the value's low
// bits. The presentation and display stages index their tables from 0.
struct med_lut {
    uint32_t length;
    uint32_t depth;
    const uint16_t* entries;
    int64_t first;
};

// A table with its own storage (the record points into `store`).
struct med_lut_owned {
    med_lut lut{};
    std::vector<uint16_t> store;
    bool present() const { return lut.length != 0; }
    const med_lut* get() const { return present() ? &lut : nullptr; }
};

// How a window maps values onto the output range (the data set's VOI LUT Function).
constexpr int32_t MED_VOI_LINEAR = 0;
constexpr int32_t MED_VOI_LINEAR_EXACT = 1;
constexpr int32_t MED_VOI_SIGMOID = 2;

// The output (0 .. top, unrounded) of value x through the window of center and width.
double med_window_map(double x, double center, double width, int32_t function, double top);

struct med_chain {
    double slope;
    double intercept;
    int64_t center;
    int64_t width;  // below 1: 1
    double gamma;   // 1 or 0: none
    bool is_signed;
    bool invert;
    bool padding_enabled;
    int64_t padding_value;
    uint8_t padding_output;
    // The optional table stages (null: none): modality, VOI, presentation, display.
    const med_lut* modality = nullptr;
    const med_lut* voi = nullptr;
    const med_lut* presentation = nullptr;
    const med_lut* display = nullptr;
    int32_t function = MED_VOI_LINEAR;
};

// R(v): half away from zero.
int64_t med_round(double v);

// The first and last value a window covers (widths 3 and 4 about 10 both cover 8 .. 11).
void med_window_bounds(int64_t center, int64_t width, int64_t* wmin, int64_t* wmax);
med_voi_window med_window_from_min_max(int64_t lo, int64_t hi);
// A stored value v of a 17-to-32-bit image shown as clamp(R(v * scale + offset), 0, 255): the
// window (width below 1: 1) after the rescale, in one linear map.
struct med_linear {
    double scale;
    double offset;
};
med_linear med_linear_from_window(double slope, double intercept, int64_t center, int64_t width);

// The entry of value v in a stage's table.
uint16_t med_lut_entry(const med_lut& lut, int64_t v);

// n entries (a power of two) of d output bits, stored in entries of s bits (8 or 16; d at most
// s); the entry of input value i at i & (n - 1), inputs from -n/2 when signed. -3330 for a stage
// without entries or a missing output, -401 for another storage width; the output is untouched
// then. The error count.
int32_t med_lut_build(const med_chain& chain, uint32_t n, uint32_t d, void* out, uint32_t s);
inline int32_t med_lut_build(const med_chain& chain, uint32_t n, uint32_t d, uint8_t* out) {
    return med_lut_build(chain, n, d, out, 8);
}

// The data set's rescale, polarity and padding into the chain; true when it names a window
// (which then is in the chain too).
bool med_voi_read(DCM_DS* ds, med_chain* chain);

// The first item of one of the LUT sequences (Modality LUT, VOI LUT, Presentation LUT) at the
// top of the data set as a stage table: from its first value mapped (`from_zero`: indexed from 0,
// as the presentation stage reads it), values below the first mapped taking the first entry and
// values past the last the last. `is_signed` reads an ambiguous first value mapped as signed.
// Absent, or without a 6-byte descriptor and data: nothing present.
constexpr uint32_t kModalityLUTSequence = 0x00283000u;
constexpr uint32_t kVOILUTSequence = 0x00283010u;
constexpr uint32_t kPresentationLUTSequence = 0x20500010u;
med_lut_owned med_lut_from_sequence(DCM_DS* ds, uint32_t sequence, bool is_signed, bool from_zero);

// A LUT object's table as a stage (its own 16-bit entries when it has them, else a copy); nothing
// present for an invalid one.
med_lut_owned med_lut_from_LUT(const PXLUT* lut);

// The chain's n entries spread over a 65,536-entry table indexed by the stored 16-bit pattern: a
// signed sample by its sign-extended pattern; patterns outside the stored range repeat the
// nearest end.
void med_table_spread(const uint8_t* chain, uint32_t n, bool is_signed, uint8_t* table);

// The 65,536-entry display table of a 9-to-16-bit grey page: the data set's VOI LUT or window,
// else the window of the samples' range [minimum, maximum], after its modality LUT or rescale.
int32_t med_grey_display_table_fill(DCM_DS* ds, const dcm_image_params* record, int64_t minimum, int64_t maximum,
                                    uint8_t* table);

// An image of 8 to 16 bits to 8-bit grey through the byte table (or the page's own display table
// when null), its data set's pixel module following; 22110 above 16 bits. Clears the stack and
// checks the image first; the error count.
int32_t MED_IP_reduce_depth_with_LUT(HIORRA image, const uint8_t* table, uint32_t length);

}  // namespace med
