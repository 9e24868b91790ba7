// Geometry: interpolation options, the resize engines of standard DIBs, crop, flip and quarter
// turns of standard, run-ends and vector pages, and the entries and dispatchers in front of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/optional_calls.h"  // iPX_IP_flip, iPX_IP_rotate_multiple_90, iPX_IP_thumbnail_create
#include "model/px_page.h"

class PXDIB;
class PXDIBRunEnds;
class PXPixel;

// Interpolation methods.
enum : uint32_t {
    PX_INTERP_NONE = 0,
    PX_INTERP_AVERAGE = 1,
    PX_INTERP_BILINEAR = 2,
    PX_INTERP_NEAREST = 3,
    PX_INTERP_PADDING = 4,
    PX_INTERP_GRAYSCALE = 5,
    PX_INTERP_PRESERVE_WHITE = 6,
    PX_INTERP_PRESERVE_BLACK = 7,
    PX_INTERP_BICUBIC = 8,
    PX_INTERP_CANVAS = 9,
};

class PXInterpolationOptions {
public:
    explicit PXInterpolationOptions(int32_t method) : method(method) {}
    virtual ~PXInterpolationOptions() = default;
    int32_t method;
};
class PXNoneInterpolationOptions : public PXInterpolationOptions {
public:
    PXNoneInterpolationOptions() : PXInterpolationOptions(0) {}
};
class PXAverageInterpolationOptions : public PXInterpolationOptions {
public:
    PXAverageInterpolationOptions() : PXInterpolationOptions(1) {}
};
class PXBilinearInterpolationOptions : public PXInterpolationOptions {
public:
    PXBilinearInterpolationOptions() : PXInterpolationOptions(2) {}
    double parameter = 0.75;
};
class PXNearestNeighborInterpolationOptions : public PXInterpolationOptions {
public:
    PXNearestNeighborInterpolationOptions() : PXInterpolationOptions(3) {}
};
class PXPaddingInterpolationOptions : public PXInterpolationOptions {
public:
    explicit PXPaddingInterpolationOptions(const PXPixel* pixel) : PXInterpolationOptions(4), background(pixel) {}
    const PXPixel* background;
};
class PXGrayScaleInterpolationOptions : public PXInterpolationOptions {
public:
    explicit PXGrayScaleInterpolationOptions(int32_t v, int32_t method = 5)
        : PXInterpolationOptions(method), value(v) {}
    int32_t value;
};
class PXPreserveWhiteInterpolationOptions : public PXGrayScaleInterpolationOptions {
public:
    explicit PXPreserveWhiteInterpolationOptions(int32_t v) : PXGrayScaleInterpolationOptions(v, 6) {}
};
class PXPreserveBlackInterpolationOptions : public PXGrayScaleInterpolationOptions {
public:
    explicit PXPreserveBlackInterpolationOptions(int32_t v) : PXGrayScaleInterpolationOptions(v, 7) {}
};
class PXBicubicInterpolationOptions : public PXInterpolationOptions {
public:
    PXBicubicInterpolationOptions() : PXInterpolationOptions(8) {}
    double parameter = 1.35;
};
class PXCanvasInterpolationOptions : public PXInterpolationOptions {
public:
    PXCanvasInterpolationOptions(const PXPixel* pixel, int64_t x, int64_t y)
        : PXInterpolationOptions(9), background(pixel), x_offset(x), y_offset(y) {}
    const PXPixel* background;
    int64_t x_offset;
    int64_t y_offset;
};

// The options of a method (above 9: -401 at c_Processing 149). Methods 4 and 9 build the
// background pixel into holder (a pixel it held is deleted); the options point to it. Null only
// when memory ran out.
PXInterpolationOptions* ORb_IP_interpolation_options_create(HIORRA image, const uint8_t* background, uint32_t method,
                                                            int32_t value, int32_t second,
                                                            std::unique_ptr<PXPixel>* holder);
// The background pixel of an image from one byte per channel (see ORb_IP_pixel_from_bytes).
std::unique_ptr<PXPixel> ORb_IP_background_pixel(HIORRA image, const uint8_t* background);

// Method acceptance of resize and thumbnail (1 accepted).
int32_t ORb_IP_resize_options_check_std(const PXDIB* dib, int64_t width, int64_t height,
                                        const PXInterpolationOptions* options);
int32_t ORb_IP_resize_options_check_runends(const PXDIB* dib, int64_t width, int64_t height,
                                            const PXInterpolationOptions* options);
// Clamps {x, y, width, height} to a w x h image in place.
void ORb_IP_area_clamp(int64_t w, int64_t h, int64_t* x, int64_t* y, int64_t* width, int64_t* height);

// Requests handed to a vector page's filter.
struct PXIPVectorResize {
    void* data;
    int64_t width, height;  // current size
    int64_t new_width, new_height;
    int64_t x_offset, y_offset;  // canvas offsets (method 9), else 0
    int32_t mode;                // 0 canvas, 1 scaling
};
struct PXIPVectorCrop {
    void* data;
    const int64_t* rect;  // {left, top, right, bottom}, inclusive
    int64_t width, height;
};
struct PXIPVectorFlip {
    void* data;
    int32_t horizontal, vertical;
};
struct PXIPVectorRotate {
    void* data;
    int32_t swap;  // the size's sides exchange
    double angle;  // degrees
    double x_scale, y_scale;
};

// Implementations; all throw PXException. The raster ones return a new DIB owned by the caller
// (crop: the source itself when width or height is below 1).
PXDIB* ORb_IP_resize_std(PXDIB* source, int64_t width, int64_t height, const PXInterpolationOptions* options);
// Run-ends: methods 0 to 4, 6, 7 and 9 give a run-ends DIB, method 5 an 8-bit grey DIB of the
// zero-pixel coverage of each target pixel; 5 to 7 only reduce (method 0 otherwise).
PXDIB* ORb_IP_resize_runends(PXDIB* source, int64_t width, int64_t height, const PXInterpolationOptions* options);
void ORb_IP_resize_vector(HIORRA image, int64_t width, int64_t height, const PXInterpolationOptions* options);
PXDIB* ORb_IP_crop_std(PXDIB* source, int64_t x, int64_t y, int64_t width, int64_t height);
PXDIB* ORb_IP_crop_runends(PXDIB* source, int64_t x, int64_t y, int64_t width, int64_t height);
void ORb_IP_crop_vector(HIORRA image, int64_t x, int64_t y, int64_t width, int64_t height);
// Flips work in place; a stop from the status callback (reported unless report is false) puts
// back the rows already changed before -2113 leaves.
void ORb_IP_flip_std(PXDIB* dib, uint32_t direction, bool report = true);
void ORb_IP_flip_runends(PXDIB* dib, uint32_t direction, bool report = true);
void ORb_IP_flip_vector(HIORRA image, uint32_t direction);
PXDIB* ORb_IP_rotate_multiple_90_std(PXDIB* source, uint32_t type);
PXDIB* ORb_IP_rotate_multiple_90_runends(PXDIB* source, uint32_t type);
void ORb_IP_rotate_multiple_90_vector(HIORRA image, uint32_t type);
// Rotation by degrees (positive: clockwise on screen), fit 1 growing the size to hold the whole
// turned image. Standard: method 0 nearest, 2 bilinear, 8 cubic step; uncovered pixels take the
// background (null: zero samples). Run-ends: nearest; uncovered pixels are 1 unless the
// background's first sample is 0. An angle that is not finite or beyond 2^53 is -401.
PXDIB* ORb_IP_rotate_any_angle_std(PXDIB* source, double degrees, uint32_t fit, const PXPixel* background,
                                   int32_t method);
PXDIB* ORb_IP_rotate_any_angle_runends(PXDIB* source, double degrees, uint32_t fit, const PXPixel* background);
void ORb_IP_rotate_any_angle_vector(HIORRA image, double degrees, uint32_t fit);
// A run-ends mask at (x, y) on a pw x ph page, turned on the page's own grid: the part of the
// turned page it covers, sampled as the page's nearest-neighbour turn samples; x and y receive
// its place on the turned page.
PXDIB* ORb_IP_rotate_mask_on_page(PXDIB* mask, int64_t* x, int64_t* y, int64_t pw, int64_t ph, double degrees,
                                  uint32_t fit);

// The downscale filter's window on 8-bit samples as integer separable passes: a vertical pass
// with 14-bit row weights y, kept to 8 fraction bits, then a horizontal pass with column weights x
// (taps step samples apart about each target sample's centre) so that the total weight is 2^20.
// The filter's weights of taps negative on both axes flip sign; that part is the product of the
// negative row weights yn (doubled) and column weights xn, taken off (xn_taps: the columns where
// xn is not 0). bias lifts every sum a little so that a flat image keeps its level through the
// weights' rounding.
struct PXIPResizeKernel8 {
    std::vector<int32_t> y, yn, x, xn;
    std::vector<int32_t> xn_taps;
    int32_t bias = 0;
    int64_t step = 1;
};
// out[x] = (sum of y[a] * rows[a][x] + 128) >> 8 for x below n; with yn, out_negative the same
// with yn.
void ORb_IP_resize_vertical8(const uint8_t* const* rows, const int32_t* y, const int32_t* yn, int64_t taps, int64_t n,
                             int32_t* out, int32_t* out_negative);
// out[m] = clamp((bias + sum of x[b] * v[base[m] + o] - sum of xn[b] * vn[base[m] + o]) >> 20) for
// m below n, o = (b - taps / 2) step: the sums are made for the positions first to first + count
// (which hold every base[m]) in sums (or, on strong reductions of 3- and 4-sample pixels, for
// the kept pixels alone), and v and vn reach the window's half and one sample beyond them.
void ORb_IP_resize_horizontal8(const PXIPResizeKernel8& kernel, const int32_t* v, const int32_t* vn,
                               const int32_t* base, int64_t n, int64_t first, int64_t count, int32_t* sums,
                               uint8_t* out);
// Target rows the downscale filter's vector passes have made in this process, for tests that must
// know the passes ran.
int64_t ORb_IP_resize_vector_rows_made();

// Dispatchers: refuse with the codes and lines of the geometry, then pick the implementation by
// page kind and install a new DIB in the page.
void ORb_IP_flip_dispatch(HIORRA image, uint32_t direction, bool report = true);
void ORb_IP_crop_dispatch(HIORRA image, int64_t left, int64_t top, int64_t width, int64_t height);
void ORb_IP_resize_dispatch(HIORRA image, int64_t width, int64_t height, const PXInterpolationOptions* options);
HIORRA ORb_IP_thumbnail_create_dispatch(HIORRA image, int64_t width, int64_t height,
                                        const PXInterpolationOptions* options);
void ORb_IP_rotate_multiple_90_dispatch(HIORRA image, uint32_t type);
void ORb_IP_rotate_any_angle_dispatch(HIORRA image, double angle, uint32_t mode, const PXPixel* background,
                                      int32_t method);
// Refuses (-401) an angle in degrees that is not finite or beyond 2^53.
void ORb_IP_angle_check(double degrees);
// The bounds of the image turned by angle (radians), at least 1 x 1 for a page that has pixels;
// mode 0 keeps the size.
void ORb_IP_rotate_compute_size(HIORRA image, double angle, uint32_t mode, int64_t* width, int64_t* height);
// The same for a w x h raster.
void ORb_IP_rotated_size(int64_t w, int64_t h, double angle, uint32_t mode, int64_t* width, int64_t* height);

// Entries: the thread's error count; nothing throws out.
int32_t iPX_IP_resize(HIORRA image, HIORRA* out, int64_t width, int64_t height, uint32_t method,
                      const uint8_t* background, int32_t reserved, uint32_t value);
int32_t iPX_IP_resize_canvas(HIORRA image, HIORRA* out, int64_t width, int64_t height, int64_t x, int64_t y,
                             const uint8_t* background);
int32_t iPX_IP_rotate_any_angle(HIORRA image, double angle, uint32_t mode);
int32_t iPX_IP_rotate_any_angle_bkgrnd(HIORRA image, double angle, uint32_t mode, const uint8_t* background);
int32_t iPX_IP_rotate_any_angle_ex(HIORRA image, double angle, uint32_t mode, const uint8_t* background,
                                   int32_t method);
int32_t iPX_IP_crop(HIORRA image, const struct YT_RECT* rect);
int32_t iPX_IP_rotate_compute_size(HIORRA image, double degrees, uint32_t mode, int64_t* width, int64_t* height);

// Arguments of the geometry rows of the operation table.
struct PXIPGeometryArgs {
    uint32_t type = 0;  // flip direction, quarter-turn type
    int64_t x = 0, y = 0, width = 0, height = 0;
    double angle = 0;  // radians
    uint32_t mode = 0;
    int64_t* out_width = nullptr;
    int64_t* out_height = nullptr;
};
struct PXIPOperation;
struct PXIPCall;
// Dispatchers and entry checks of those rows.
void ORb_IP_flip_row(const PXIPOperation& op, const PXIPCall& call);
void ORb_IP_crop_row(const PXIPOperation& op, const PXIPCall& call);
void ORb_IP_rotate_multiple_90_row(const PXIPOperation& op, const PXIPCall& call);
void ORb_IP_rotate_compute_size_row(const PXIPOperation& op, const PXIPCall& call);
void ORb_IP_crop_entry_check(const PXIPCall& call);
