// Geometric distortions of standard DIBs: the table-driven inverse mapping PXIP3DOptions and its
// six effects (pinch, radial and directional waves, cylinder, sphere, parabola), the perspective
// into a quadrilateral and the line shift (shear), and the ripples built on the displacement base
// PXIP3DOptionsEx (free-hand profiles, a texture's gradient and six ready-made kinds).
//
// Mapped coordinates never leave the source: they are clamped to the copy of the window that the
// mapping reads, or take the background pixel. Amounts that are not finite are refused with -401
// by the entries, and so are positions beyond PX_FX_SPREAD_LIMIT.
#pragma once

#include <cstdint>
#include <vector>

#include "ip_frame.h"
#include "ip_fx.h"
#include "ip_rect.h"

class PXDIB;
class PXPixel;

// --- Table-driven mapping ---------------------------------------------------------------------

// A radius per pixel offset from a centre, a table from radius to displacement value and a source
// rule. apply() maps the window of offsets bounds_get() gives, reading from a private copy of the
// window and writing the DIB in place.
class PXIP3DOptions : public PXIPRect {
public:
    PXIP3DOptions(PXDIB* dib, int64_t cx, int64_t cy, bool interpolate, const PXPixel* background,
                  const PXIPArea& area);
    virtual ~PXIP3DOptions();
    PXIP3DOptions(const PXIP3DOptions&) = delete;
    PXIP3DOptions& operator=(const PXIP3DOptions&) = delete;

    virtual double radius_get(int64_t dx, int64_t dy) const;
    virtual void source_get(double v, int64_t dx, int64_t dy, double* sx, double* sy) const;
    virtual void bounds_get(int64_t* xmin, int64_t* xmax, int64_t* ymin, int64_t* ymax) const;
    void apply();

    int64_t cx = 0, cy = 0;
    int64_t R = 0;
    PXDIB* dib;
    std::vector<uint8_t> window;  // the copy apply() reads (with a background column and row)
    std::vector<double> table;    // entries 0 .. count - 1 of the R the radius can reach
    bool interpolate;
    const PXPixel* background;
    bool owns_background = false;

protected:
    // Builds the table entries the window can reach: value(i) for i = 0 .. min(R, reach) - 1. A
    // table that would exceed PX_FX_TABLE_LIMIT entries raises -1000.
    template <class Value>
    void table_build(Value&& value);
    // The largest radius of the window's offsets (the four corners for the convex radii).
    virtual double reach() const;
    // The mapping loop with the subclass's operations called directly.
    template <class Self>
    void apply_as(const Self& self);
    virtual void run() = 0;
    friend struct PXIP3DWindow;
};

// Entries of a displacement table beyond this are refused (-1000) before allocating.
inline constexpr int64_t PX_FX_TABLE_LIMIT = int64_t{1} << 27;

class PXIPPinchOptions final : public PXIP3DOptions {
public:
    PXIPPinchOptions(PXDIB* dib, int64_t cx, int64_t cy, int64_t radius, float strength, bool interpolate,
                     const PXPixel* background, const PXIPArea& area);
    float strength;

protected:
    void run() override;
};

class PXIPRadialWaveOptions final : public PXIP3DOptions {
public:
    PXIPRadialWaveOptions(PXDIB* dib, int64_t cx, int64_t cy, float amplitude, float frequency, float phase,
                          float damping, bool interpolate, const PXPixel* background, const PXIPArea& area);
    void source_get(double v, int64_t dx, int64_t dy, double* sx, double* sy) const override {
        *sx = static_cast<double>(dx) + v;
        *sy = static_cast<double>(dy) + v;
    }

protected:
    void run() override;
};

class PXIPDirectionalWaveOptions final : public PXIP3DOptions {
public:
    PXIPDirectionalWaveOptions(PXDIB* dib, float angle, float amplitude, float frequency, float phase, float damping,
                               bool interpolate, const PXPixel* background, const PXIPArea& area);
    double radius_get(int64_t dx, int64_t dy) const override;
    void source_get(double v, int64_t dx, int64_t dy, double* sx, double* sy) const override {
        *sx = static_cast<double>(dx) + v * sin;
        *sy = static_cast<double>(dy) + v * cos;
    }
    double tan = 1, sec = 1, sin = 0, cos = 1, period = -1;
    bool vertical = false;

protected:
    double reach() const override;
    void run() override;
};

class PXIPCylinderOptions final : public PXIP3DOptions {
public:
    PXIPCylinderOptions(PXDIB* dib, int64_t position, int64_t radius, int64_t depth, bool horizontal, bool interpolate,
                        const PXPixel* background, const PXIPArea& area);
    double radius_get(int64_t dx, int64_t dy) const override {
        return static_cast<double>(horizontal ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx));
    }
    void source_get(double v, int64_t dx, int64_t dy, double* sx, double* sy) const override {
        *sx = horizontal ? static_cast<double>(dx) : static_cast<double>(dx) * v;
        *sy = horizontal ? static_cast<double>(dy) * v : static_cast<double>(dy);
    }
    void bounds_get(int64_t* xmin, int64_t* xmax, int64_t* ymin, int64_t* ymax) const override;
    bool horizontal;

protected:
    void run() override;
};

class PXIPSphereOptions final : public PXIP3DOptions {
public:
    PXIPSphereOptions(PXDIB* dib, int64_t cx, int64_t cy, int64_t radius, int64_t depth, bool interpolate,
                      const PXPixel* background, const PXIPArea& area);

protected:
    void run() override;
};

class PXIPParabolaOptions final : public PXIP3DOptions {
public:
    PXIPParabolaOptions(PXDIB* dib, int64_t cx, int64_t cy, float curvature, int64_t semi_x, int64_t semi_y,
                        bool interpolate, const PXPixel* background, const PXIPArea& area);
    double radius_get(int64_t dx, int64_t dy) const override;
    void bounds_get(int64_t* xmin, int64_t* xmax, int64_t* ymin, int64_t* ymax) const override;
    double A, B;

protected:
    void run() override;
};

PXDIB* ORb_FX_pinch_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t radius, float strength, bool interpolate,
                        const PXPixel* background, const PXIPArea& area);
PXDIB* ORb_FX_radial_wave_std(PXDIB* dib, int64_t cx, int64_t cy, float amplitude, float frequency, float phase,
                              float damping, bool interpolate, const PXPixel* background, const PXIPArea& area);
PXDIB* ORb_FX_directional_wave_std(PXDIB* dib, float angle, float amplitude, float frequency, float phase,
                                   float damping, bool interpolate, const PXPixel* background, const PXIPArea& area);
PXDIB* ORb_FX_cylinder_std(PXDIB* dib, int64_t position, int64_t radius, int64_t depth, bool horizontal,
                           bool interpolate, const PXPixel* background, const PXIPArea& area);
PXDIB* ORb_FX_sphere_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t radius, int64_t depth, bool interpolate,
                         const PXPixel* background, const PXIPArea& area);
PXDIB* ORb_FX_parabola_std(PXDIB* dib, int64_t cx, int64_t cy, float curvature, int64_t semi_x, int64_t semi_y,
                           bool interpolate, const PXPixel* background, const PXIPArea& area);

// --- Perspective and line shift ---------------------------------------------------------------

// A new DIB: the image mapped into the quadrilateral whose corners p[0] .. p[3] are where its
// top-left, top-right, bottom-left and bottom-right corners land. Points outside take the
// background pixel, or without one the source pixel at the same place.
PXDIB* ORb_FX_perspective_std(PXDIB* dib, const PXIPPoint p[4], const PXPixel* background, const PXIPArea& area);

// Every row (rows set) or column shifted by values[i] of its length; mode 0 fills the vacated
// pixels with the line's own, 1 with the background (0 without one), 2 with the edge pixel (values
// held to -1 .. 1), 3 wraps around. Blending mixes the two whole shifts around a fractional one.
PXDIB* ORb_FX_shear_std(PXDIB* dib, const float* values, int64_t count, int32_t mode, bool blend, bool rows,
                        const PXPixel* background, const PXIPArea& area);

// --- Ripples ----------------------------------------------------------------------------------

class PXEffectsRippleFreeHand : public PXIP3DOptionsEx {
public:
    PXEffectsRippleFreeHand(PXDIB* dib, double smoothing, const PXIPArea& area);
    // Periods below 1 become 1; the phases are reduced into their periods.
    void setup(float amplitude, const float* profile_x, int64_t count_x, const float* profile_y, int64_t count_y,
               int64_t period_x, int64_t phase_x, int64_t period_y, int64_t phase_y, float angle_degrees);
    void coordinates_get(int64_t row, int64_t* sx, int64_t* sy) override;

    double sin = 0, cos = 1;
    std::vector<double> table_x, table_y;
    int32_t period_x = 1, period_y = 1;
    bool rotated = false;
};

class PXEffectsRippleTexture : public PXIP3DOptionsEx {
public:
    PXEffectsRippleTexture(PXDIB* dib, PXDIB* texture, float strength, float scale, int64_t offset_x, int64_t offset_y,
                           double smoothing, bool invert, const PXIPArea& area);
    void coordinates_get(int64_t row, int64_t* sx, int64_t* sy) override;
    PXDIB* apply_std() override;
    PXDIB* apply_runends() override;

    int32_t texture_width = 0, texture_height = 0;
    float strength = 0;
    std::vector<int32_t> index_x, index_y;
    PXDIB* texture;
    int32_t texture_bits = 0, texture_channels = 0;
    bool texture_signed = false;

private:
    int64_t sample(int64_t row, int64_t column) const;
};

// count entries resampled linearly from samples (count raised to 2).
std::vector<double> ORb_FX_ripple_profile_resample(int64_t count, const float* samples, int64_t sample_count);
// 16-bit grey textures of width x height (raised to even sizes, except the tiles').
PXDIB* ORb_FX_ripple_texture_create(int64_t width, int64_t height);
// White grout lines on black tiles, jittered the same way on every call, then box smoothed.
PXDIB* ORb_FX_ripple_texture_tiles(int64_t width, int64_t height);
PXDIB* ORb_FX_ripple_texture_diamond(int64_t width, int64_t height);
PXDIB* ORb_FX_ripple_texture_pyramid(int64_t width, int64_t height);
PXDIB* ORb_FX_ripple_texture_rings(int64_t width, int64_t height);

PXDIB* ORb_FX_ripple_freehand_std(PXDIB* dib, float amplitude, const float* profile_x, int64_t count_x,
                                  const float* profile_y, int64_t count_y, int64_t period_x, int64_t phase_x,
                                  int64_t period_y, int64_t phase_y, float smoothing, float angle,
                                  const PXIPArea& area);
PXDIB* ORb_FX_ripple_texture_std(PXDIB* dib, PXDIB* texture, float strength, float scale, int64_t offset_x,
                                 int64_t offset_y, float smoothing, bool invert, const PXIPArea& area);
PXDIB* ORb_FX_ripple_std(PXDIB* dib, float strength, int64_t size_x, int64_t size_y, int32_t type, float smoothing,
                         bool flag, const PXIPArea& area);

// --- Entries ----------------------------------------------------------------------------------

// The arguments of the distortion, perspective, shear and ripple entries (PXIPCall::args).
struct PXFXWarpArgs {
    PXIPPoint points[4] = {};  // centre in points[0]; the perspective's four corners
    int64_t radius = 0, depth = 0, position = 0, semi_x = 0, semi_y = 0;
    float strength = 0, amplitude = 0, frequency = 0, phase = 0, damping = 0, angle = 0, curvature = 0;
    bool interpolate = false, horizontal = false;
    const PXPixel* background = nullptr;
    // Shear.
    const float* values = nullptr;
    int64_t count = 0;
    int32_t mode = 0;
    bool blend = false, rows = false;
    // Ripples.
    const float* profile_x = nullptr;
    const float* profile_y = nullptr;
    int64_t count_x = 0, count_y = 0, period_x = 0, phase_x = 0, period_y = 0, phase_y = 0;
    int64_t offset_x = 0, offset_y = 0, size_x = 0, size_y = 0;
    float scale = 0, smoothing = 0;
    int32_t type = 0;
    bool flag = false;
};

int32_t iPX_FX_pinch(HIORRA image, PXIPPoint centre, int64_t radius, float strength, int32_t interpolate,
                     const PXPixel* background, const YT_RECT* rect);
int32_t iPX_FX_radial_wave(HIORRA image, PXIPPoint centre, float amplitude, float frequency, float phase, float damping,
                           int32_t interpolate, const PXPixel* background, const YT_RECT* rect);
int32_t iPX_FX_directional_wave(HIORRA image, float angle, float amplitude, float frequency, float phase, float damping,
                                int32_t interpolate, const PXPixel* background, const YT_RECT* rect);
int32_t iPX_FX_cylinder(HIORRA image, int64_t position, int64_t radius, int64_t depth, int32_t horizontal,
                        int32_t interpolate, const PXPixel* background, const YT_RECT* rect);
int32_t iPX_FX_sphere(HIORRA image, PXIPPoint centre, int64_t radius, int64_t depth, int32_t interpolate,
                      const PXPixel* background, const YT_RECT* rect);
int32_t iPX_FX_parabola(HIORRA image, PXIPPoint centre, float curvature, int64_t semi_x, int64_t semi_y,
                        int32_t interpolate, const PXPixel* background, const YT_RECT* rect);
int32_t iPX_FX_perspective(HIORRA image, PXIPPoint p1, PXIPPoint p2, PXIPPoint p3, PXIPPoint p4,
                           const PXPixel* background, const YT_RECT* rect);
int32_t iPX_FX_shear(HIORRA image, const float* values, int64_t count, int32_t mode, int32_t blend, int32_t rows,
                     const PXPixel* background);
int32_t iPX_FX_ripple_freehand(HIORRA image, float amplitude, const float* profile_x, int64_t count_x,
                               const float* profile_y, int64_t count_y, int64_t period_x, int64_t phase_x,
                               int64_t period_y, int64_t phase_y, float smoothing, float angle);
int32_t iPX_FX_ripple_texture(HIORRA image, HIORRA texture, float strength, float scale, int64_t offset_x,
                              int64_t offset_y, float smoothing, int32_t invert);
int32_t iPX_FX_ripple(HIORRA image, float strength, int64_t size_x, int64_t size_y, int32_t type, float smoothing,
                      int32_t flag);

// The rows' implementations, entry checks and dispatcher checks.
PXDIB* ORb_FX_pinch_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_radial_wave_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_directional_wave_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_cylinder_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_sphere_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_parabola_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_perspective_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_shear_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_ripple_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_ripple_freehand_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_ripple_texture_row(const PXIPOperation& op, PXIPWork& work);
// The background pixel against the DIB, the amounts finite and the positions within
// PX_FX_SPREAD_LIMIT (-401).
void ORb_FX_warp_check(const PXIPCall& call);
// With interpolation requested, a palette image that is not grey is refused (-3210 at line).
void ORb_FX_warp_palette_check(const PXIPWork& work, int32_t line);
// The texture ripple's texture: run-ends is refused (-3210 at 201).
void ORb_FX_ripple_texture_check(const PXIPWork& work);
// Moves the centre (points[0]) and the cylinder's axis into a region copy's coordinates.
void ORb_FX_warp_centre_shift(PXIPCall& call, int64_t dx, int64_t dy);
