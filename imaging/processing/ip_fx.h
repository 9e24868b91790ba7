// The artistic effects of standard DIBs (PX_FX_ exports): tone and overlay effects (blur, noise,
// spotlight, posterize, watermark, texture, chroma key), convolution effects (emboss, motion,
// stitch), block effects (twist, diffuse, fragment), oilify, the four lights, pixelate, aging and
// spatter, with the small classes that carry their state: the displacement base PXIP3DOptionsEx
// (and PXEffectsSpatter), the light family PXEffectsLight and the oilify histogram PXOilifyColors.
//
// Every random draw comes from a platform::crt::generator the call owns, seeded with the time
// (platform::crt::time_seed): no effect touches a process-wide generator, so concurrent calls do
// not disturb each other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ip_filter.h"
#include "ip_frame.h"
#include "ip_rect.h"
#include "ip_row_accessor.h"
#include "model/px_dib.h"
#include "platform/crt/rand.h"

class PXPixel;

// Source module of the effects' records.
inline constexpr const char* PX_FX_MODULE = "effectsstd";

// Calls f with a value of the DIB's sample type: 1, 2 or 4 bytes, signed or not.
template <class F>
void ORb_FX_with_sample(int64_t bytes, bool is_signed, F&& f) {
    if (bytes == 1) {
        if (is_signed)
            f(int8_t{});
        else
            f(uint8_t{});
    } else if (bytes == 2) {
        if (is_signed)
            f(int16_t{});
        else
            f(uint16_t{});
    } else if (is_signed) {
        f(int32_t{});
    } else {
        f(uint32_t{});
    }
}

// The row loop of the effects: every row of the rectangle through the accessor, f(span, y) on the
// working span, the span written back, then the status callback with (rows still to come,
// bottom + 1); a 0 answer raises -2113 at line (rows done stay changed).
template <class F>
void ORb_FX_rows(PXIPCSOptions& rows, const PXIPRect& r, int32_t line, F&& f) {
    const PXIPProgress progress(PX_FX_MODULE, line);
    for (int64_t y = r.top; y <= r.bottom; ++y) {
        uint8_t* span = rows.row_get(y, r.left, r.width);
        f(span, y);
        rows.row_put(y, r.left, r.width, span);
        rows.dib->RowFlush(y);
        progress.tick(r.bottom - y, r.bottom + 1);
    }
    rows.dib->Flush();
}

// Reads width pixels (ps bytes each) of a DIB row from column left into out at pixel pad, with the
// first pixel copied into the pad pixels before them and the last into the after pixels after.
void ORb_FX_row_read_padded(PXDIB* dib, int64_t left, int64_t row, int64_t width, int64_t pad, int64_t after,
                            int64_t ps, uint8_t* out);

// A double held to the int64 range (NaN as 0) and truncated.
int64_t ORb_FX_trunc(double v);

// The arguments of every effect entry, carried in PXIPCall::args.
struct PXFXArgs {
    int32_t type = 0;                 // blur, noise and twist type; pixelate mode; emboss, motion, stitch direction
    int32_t shape = 0;                // pixelate shape
    int64_t size = 0;                 // twist, diffuse block; oilify window; fragment offset; motion length; levels
    double value = 0;                 // noise strength; emboss and stitch depth; chroma key hue
    double value2 = 0;                // noise deviation; chroma key range
    int64_t count = 0;                // noise density; chroma key smoothing
    int64_t threshold = 0;            // chroma key blend value
    int64_t x = 0, y = 0;             // spotlight and radial light centre; pixelate cell size; spatter spreads
    int64_t radius = 0;               // spotlight and pixelate radius; spatter smoothness
    int64_t intensity = 0;            // spotlight intensity (8-bit units)
    int64_t width = 0;                // spotlight width
    const uint8_t* colour = nullptr;  // pixelate background, one byte per channel
    // Lights.
    float angle = 0;
    int64_t channel_count = 0;
    const float* amplitudes = nullptr;
    int64_t profile_count = 0;
    const float* profile = nullptr;
    float frequency = 0, phase = 0, decay = 0;
    // Aging.
    float saturation = 0, noise = 0, contrast = 0, scratch = 0;
    int64_t density = 0;
    const float* tint = nullptr;
    int64_t tint_count = 0;
};

// --- Shared helpers ---------------------------------------------------------------------------

// The Gaussian offset table: 1025 signed offsets for a spread sigma (sigma^2 > 1e-12), else one 0.
std::vector<int64_t> ORb_FX_gauss_table_build(double sigma);
// An entry drawn with one draw of the generator.
inline int64_t ORb_FX_gauss_draw(const std::vector<int64_t>& table, platform::crt::generator& g) {
    return static_cast<int32_t>(table[static_cast<std::size_t>(g.next()) % table.size()]);
}

// The second-order recursive low-pass filter with unit gain at zero frequency; n running states.
struct PXFXSmoothingFilter {
    double a1 = 0, a2 = 0, a0 = 0, x = 0;
    std::vector<double> y1, y2;
    double step(double v, std::size_t k) {
        const double y = a0 * v + a1 * y1[k] + a2 * y2[k];
        y2[k] = y1[k];
        y1[k] = y;
        return y;
    }
};
void ORb_FX_smoothing_filter_init(PXFXSmoothingFilter& filter, double x, int64_t n);

// --- Displacement -----------------------------------------------------------------------------

// Resamples a DIB through source coordinates that a subclass gives per row.
class PXIP3DOptionsEx : public PXIPRect {
public:
    PXIP3DOptionsEx(PXDIB* dib, double x, const PXIPArea& area);
    virtual ~PXIP3DOptionsEx() = default;
    // Source column and row of every column of the rectangle for image row r (entries outside the
    // rectangle's columns are left as they are).
    virtual void coordinates_get(int64_t row, int64_t* sx, int64_t* sy) = 0;
    // A new DIB: the rectangle's pixels displaced into a zero-filled copy of the source's form.
    virtual PXDIB* apply_std();
    // A new run-ends DIB: every pixel of every row mapped.
    virtual PXDIB* apply_runends();

    PXDIB* dib;
    bool invert = false;
    PXFXSmoothingFilter row_x, column_x, row_y, column_y;
    bool smoothing = false;

protected:
    // A coordinate folded into 0 .. extent - 1: negative values by their magnitude, values at or
    // beyond the extent modulo it.
    static int64_t fold(int64_t v, int64_t extent);
};

class PXEffectsSpatter : public PXIP3DOptionsEx {
public:
    PXEffectsSpatter(PXDIB* dib, int64_t spread_x, int64_t spread_y, int64_t smoothness, const PXIPArea& area,
                     uint32_t seed);
    void coordinates_get(int64_t row, int64_t* sx, int64_t* sy) override;

    std::vector<int64_t> offsets_x, offsets_y;

private:
    platform::crt::generator random_;
};

// Spreads beyond this magnitude are refused (-401): the offsets must stay exact integers.
inline constexpr int64_t PX_FX_SPREAD_LIMIT = int64_t{1} << 31;
PXDIB* ORb_FX_spatter_std(PXDIB* dib, int64_t spread_x, int64_t spread_y, int64_t smoothness, const PXIPArea& area);

// --- Lights -----------------------------------------------------------------------------------

class PXEffectsLight : public PXIPRect {
public:
    PXEffectsLight(PXDIB* dib, int64_t channel_count, const float* amplitudes, float frequency, float phase,
                   float decay, const PXIPArea& area);
    virtual ~PXEffectsLight() = default;
    virtual void tables_build() = 0;
    virtual float position_get(int64_t x, int64_t y) const = 0;
    // Builds the tables and lights the rectangle of the first channel_count channels in place.
    PXDIB* apply();

    struct table {
        std::vector<float> entries;
        int64_t first = 0;  // the position of entries[0]
    };
    PXDIB* dib;
    std::vector<table> tables;
    const float* amplitudes;
    float omega;
    float phase;
    float decay;
    int64_t channel_count;

protected:
    // The position range the rectangle's pixels reach, [first, last] (whole positions).
    virtual void position_range(int64_t& first, int64_t& last) const = 0;
    // Every table over the position range: entry j from value(c, j).
    template <class Value>
    void tables_fill(Value&& value);
};

class PXEffectsDirectionalLight : public PXEffectsLight {
public:
    PXEffectsDirectionalLight(PXDIB* dib, float angle_degrees, int64_t channel_count, const float* amplitudes,
                              float frequency, float phase, float decay, const PXIPArea& area);
    void tables_build() override;
    float position_get(int64_t x, int64_t y) const override;

    float angle, minus_sin, cos, diagonal;

protected:
    void position_range(int64_t& first, int64_t& last) const override;
};

class PXEffectsRadialLight : public PXEffectsLight {
public:
    PXEffectsRadialLight(PXDIB* dib, int64_t cx, int64_t cy, int64_t channel_count, const float* amplitudes,
                         float frequency, float phase, float decay, const PXIPArea& area);
    void tables_build() override;
    float position_get(int64_t x, int64_t y) const override;

    int64_t cx, cy;

protected:
    void position_range(int64_t& first, int64_t& last) const override;
};

// A light whose shape is one period of the caller's profile, stretched to the light's period. A
// period of 0 or less pixels (frequency above about 2 cycles per pixel) is refused with -401.
class PXEffectsFreeLight {
public:
    PXEffectsFreeLight(const PXDIB* dib, float omega, int64_t count, const float* samples);
    // The profile entry of table position j for a table that starts at the phase.
    float profile_at(int64_t j, float phase) const;
    std::vector<float> profile;
};

class PXEffectsFreeDirectLight : public PXEffectsDirectionalLight, public PXEffectsFreeLight {
public:
    PXEffectsFreeDirectLight(PXDIB* dib, float angle_degrees, int64_t profile_count, const float* profile,
                             int64_t channel_count, const float* amplitudes, float frequency, float phase, float decay,
                             const PXIPArea& area);
    void tables_build() override;
};

class PXEffectsFreeRadialLight : public PXEffectsRadialLight, public PXEffectsFreeLight {
public:
    PXEffectsFreeRadialLight(PXDIB* dib, int64_t cx, int64_t cy, int64_t profile_count, const float* profile,
                             int64_t channel_count, const float* amplitudes, float frequency, float phase, float decay,
                             const PXIPArea& area);
    void tables_build() override;
};

PXDIB* ORb_FX_directional_light_std(PXDIB* dib, float angle, int64_t channel_count, const float* amplitudes,
                                    float frequency, float phase, float decay, const PXIPArea& area);
PXDIB* ORb_FX_radial_light_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t channel_count, const float* amplitudes,
                               float frequency, float phase, float decay, const PXIPArea& area);
PXDIB* ORb_FX_free_directional_light_std(PXDIB* dib, float angle, int64_t profile_count, const float* profile,
                                         int64_t channel_count, const float* amplitudes, float frequency, float phase,
                                         float decay, const PXIPArea& area);
PXDIB* ORb_FX_free_radial_light_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t profile_count, const float* profile,
                                    int64_t channel_count, const float* amplitudes, float frequency, float phase,
                                    float decay, const PXIPArea& area);

// --- Oilify -----------------------------------------------------------------------------------

// A histogram whose items are linked in a list ordered by count: the mode is the item below the
// top sentinel; among equal counts the one that reached the count first (or that a removal left
// above the other) wins.
class PXOilifyColors {
public:
    struct item {
        int64_t value = 0;
        int64_t count = 0;
        item* up = nullptr;
        item* down = nullptr;
    };
    explicit PXOilifyColors(int64_t items);
    virtual ~PXOilifyColors() = default;
    virtual int64_t index_get(const uint8_t* sample) const = 0;
    virtual void mode_put(uint8_t* out) const = 0;
    void reset();
    void add(const uint8_t* sample) { add_index(index_get(sample)); }
    void remove(const uint8_t* sample) { remove_index(index_get(sample)); }
    // The same by table index (what index_get gives: the sample's unsigned bit pattern).
    void add_index(int64_t i);
    void remove_index(int64_t i);
    int64_t mode() const { return top_.down->value; }

protected:
    std::vector<item> items_;
    item bottom_, top_;
};

class PXOilifyColorsByte : public PXOilifyColors {
public:
    PXOilifyColorsByte() : PXOilifyColors(256) {}
    int64_t index_get(const uint8_t* sample) const override { return *sample; }
    void mode_put(uint8_t* out) const override { *out = static_cast<uint8_t>(mode()); }
};
class PXOilifyColorsInt8 : public PXOilifyColorsByte {};
class PXOilifyColorsWord : public PXOilifyColors {
public:
    PXOilifyColorsWord() : PXOilifyColors(65536) {}
    int64_t index_get(const uint8_t* sample) const override;
    void mode_put(uint8_t* out) const override;
};
// Signed 16-bit samples: the index is the sample's bit pattern (so negative samples stay in range);
// the mode written back is the same pattern.
class PXOilifyColorsInt16 : public PXOilifyColorsWord {};

// Window size n below 2 leaves the DIB unchanged; a window larger than the DIB's shorter side is
// refused with -401.
PXDIB* ORb_FX_oilify_std(PXDIB* dib, int64_t n, const PXIPArea& area);

// --- Row effects ------------------------------------------------------------------------------

PXDIB* ORb_FX_blur_std(PXDIB* dib, int32_t type, int32_t colorspace, const std::vector<int64_t>* channels,
                       const PXIPArea& area);
PXDIB* ORb_FX_noise_std(PXDIB* dib, int32_t type, double strength, int64_t density, double deviation,
                        int32_t colorspace, const std::vector<int64_t>* channels, const PXIPArea& area);
PXDIB* ORb_FX_spotlight_std(PXDIB* dib, int64_t cx, int64_t cy, int64_t radius, int64_t intensity, int64_t width,
                            int32_t colorspace, const std::vector<int64_t>* channels, const PXIPArea& area);
PXDIB* ORb_FX_posterize_std(PXDIB* dib, int64_t levels, int32_t colorspace, const std::vector<int64_t>* channels,
                            const PXIPArea& area);
PXDIB* ORb_FX_watermark_std(PXDIB* dib, PXDIB* watermark, int32_t colorspace, const std::vector<int64_t>* channels,
                            const PXIPArea& area);
PXDIB* ORb_FX_texture_std(PXDIB* dib, PXDIB* texture, int32_t colorspace, const std::vector<int64_t>* channels,
                          const PXIPArea& area);
PXDIB* ORb_FX_chroma_key_std(PXDIB* dib, PXDIB* background, double hue, double range, int64_t smoothing,
                             int64_t blend_value, int32_t colorspace, const std::vector<int64_t>* channels,
                             const PXIPArea& area);

// --- Convolution effects ----------------------------------------------------------------------

PXIPKernel ORb_FX_emboss_kernel_build(int32_t direction, double normaliser, const PXDIB* dib);
// The motion kernel and the rectangle it runs on; false when the kernel is empty.
bool ORb_FX_motion_kernel_build(PXIPKernel& kernel, PXIPArea& rect, int64_t length, int32_t direction, const PXDIB* dib,
                                const PXIPArea& area);
PXDIB* ORb_FX_emboss_std(PXDIB* dib, double depth, int32_t direction, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area);
PXDIB* ORb_FX_motion_std(PXDIB* dib, int64_t length, int32_t direction, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area);
PXDIB* ORb_FX_stitch_std(PXDIB* dib, int32_t direction, double depth, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area);

// --- Block effects ----------------------------------------------------------------------------

PXDIB* ORb_FX_twist_std(PXDIB* dib, int32_t type, int64_t block, const PXIPArea& area);
// A block larger than the DIB's shorter side is refused with -401.
PXDIB* ORb_FX_diffuse_std(PXDIB* dib, int64_t block, int32_t colorspace, const std::vector<int64_t>* channels,
                          const PXIPArea& area);
// An offset larger than the DIB's shorter side is refused with -401.
PXDIB* ORb_FX_fragment_std(PXDIB* dib, int64_t offset, const PXIPArea& area);

// --- Pixelate and aging -----------------------------------------------------------------------

// Cells of 0 or less and shapes other than 0 and 1 are refused with -401.
PXDIB* ORb_FX_pixelate_std(PXDIB* dib, int64_t cell_width, int64_t cell_height, int32_t mode, int32_t shape,
                           int64_t radius, const PXPixel* background, int32_t colorspace,
                           const std::vector<int64_t>* channels, const PXIPArea& area);
PXDIB* ORb_FX_aging_std(PXDIB* dib, float saturation, float noise, float contrast, float scratch, int64_t density,
                        const float* tint, int64_t tint_count, int32_t colorspace, const std::vector<int64_t>* channels,
                        const PXIPArea& area);

// --- Entries ----------------------------------------------------------------------------------

int32_t iPX_FX_blur(HIORRA image, const YT_RECT* rect, int32_t type);
int32_t iPX_FX_noise(HIORRA image, const YT_RECT* rect, int32_t type, double strength, int32_t density,
                     double deviation, uint32_t mask);
int32_t iPX_FX_spotlight(HIORRA image, const YT_RECT* rect, int64_t cx, int64_t cy, int64_t radius, int32_t intensity,
                         int64_t width);
int32_t iPX_FX_posterize(HIORRA image, const YT_RECT* rect, uint32_t levels, uint32_t mask);
int32_t iPX_FX_watermark(HIORRA image, const YT_RECT* rect, HIORRA watermark);
int32_t iPX_FX_texture(HIORRA image, const YT_RECT* rect, HIORRA texture);
int32_t iPX_FX_chroma_key(HIORRA image, const YT_RECT* rect, HIORRA background, double hue, double range,
                          int32_t smoothing, int32_t blend_value);
int32_t iPX_FX_emboss(HIORRA image, const YT_RECT* rect, double depth, int32_t direction);
int32_t iPX_FX_motion(HIORRA image, const YT_RECT* rect, int32_t length, int32_t direction);
int32_t iPX_FX_stitch(HIORRA image, const YT_RECT* rect, int32_t direction, double depth);
int32_t iPX_FX_twist(HIORRA image, const YT_RECT* rect, int32_t type, int32_t block);
int32_t iPX_FX_diffuse(HIORRA image, const YT_RECT* rect, int32_t block);
int32_t iPX_FX_fragment(HIORRA image, int32_t offset);
int32_t iPX_FX_oilify(HIORRA image, int32_t size);
int32_t iPX_FX_spatter(HIORRA image, int64_t spread_x, int64_t spread_y, int64_t smoothness);
int32_t iPX_FX_directional_light(HIORRA image, float angle, int64_t channel_count, const float* amplitudes,
                                 float frequency, float phase, float decay);
int32_t iPX_FX_radial_light(HIORRA image, const int64_t* centre, int64_t channel_count, const float* amplitudes,
                            float frequency, float phase, float decay);
int32_t iPX_FX_free_directional_light(HIORRA image, float angle, int64_t profile_count, const float* profile,
                                      int64_t channel_count, const float* amplitudes, float frequency, float phase,
                                      float decay);
int32_t iPX_FX_free_radial_light(HIORRA image, const int64_t* centre, int64_t profile_count, const float* profile,
                                 int64_t channel_count, const float* amplitudes, float frequency, float phase,
                                 float decay);
int32_t iPX_FX_pixelate(HIORRA image, const YT_RECT* rect, int64_t cell_width, int64_t cell_height, int32_t mode,
                        int32_t shape, uint32_t radius, const uint8_t* background);
int32_t iPX_FX_aging(HIORRA image, float saturation, float noise, float contrast, float scratch, int64_t density,
                     const float* tint, int64_t tint_count);

// The implementations, entry checks and shifts of the operation table's rows.
PXDIB* ORb_FX_blur_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_noise_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_spotlight_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_posterize_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_watermark_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_texture_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_chroma_key_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_emboss_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_motion_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_stitch_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_twist_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_diffuse_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_fragment_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_oilify_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_spatter_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_directional_light_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_radial_light_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_free_directional_light_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_free_radial_light_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_pixelate_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_aging_row(const PXIPOperation& op, PXIPWork& work);
void ORb_FX_twist_check(const PXIPCall& call);
void ORb_FX_centre_shift(PXIPCall& call, int64_t dx, int64_t dy);
// The oilify dispatcher: deeper images go through 8 bits per sample and back.
void ORb_FX_oilify_dispatch(const PXIPOperation& op, const PXIPCall& call);

// --- Pointillist, image encryption, lens flare and mosaic tiles -------------------------------

// Pointillist: radius a below 2 returns the DIB itself; otherwise a new DIB of dots. Radii whose
// dot would outgrow the image are refused with -401.
void ORb_FX_dot_mask_build(int16_t* mask, int64_t D, double f);
PXDIB* ORb_FX_pointillist_std(PXDIB* dib, int64_t radius, int64_t mode, int64_t soft_width, const PXPixel* background);

// Image encryption: a reversible scramble keyed by text (not protection). A null or empty key, or
// one whose signed bytes average 0 or less, is refused with -401 at line; the key never reaches an
// error record.
void ORb_IP_key_check(const char* key, int32_t line);
PXDIB* ORb_IP_encrypt_std(PXDIB* dib, int32_t integer, const char* key, int32_t colorspace,
                          const std::vector<int64_t>* channels, const PXIPArea& area);
PXDIB* ORb_IP_decrypt_std(PXDIB* dib, int32_t integer, const char* key, int32_t colorspace,
                          const std::vector<int64_t>* channels, const PXIPArea& area);

// Lens flare: an element is a colour, a size (fraction of the image's scale), a position on the
// axis from the light (0) through the centre (1), and the offset, amplitude and power of its
// radial profile; a ring has a size, position, width and intensity.
struct PXFXFlareElement {
    double r, g, b, size, position, offset, amplitude, power;
};
struct PXFXFlareRing {
    double size, position, width;
    float intensity;
};
struct PXFXLensPreset {
    double brightness;
    double halo_intensity;
    PXFXFlareElement main;
    const PXFXFlareElement* halos;
    int64_t halo_count;
    const PXFXFlareRing* rings;
    int32_t ring_count;
    int32_t hexagon;  // 1: hexagonal halos and a six-pointed star
};
// The preset of a type: 1, 2, 3, any other value 0. The presets are shared and read-only.
const PXFXLensPreset& ORb_FX_lens_preset(int32_t type);
PXDIB* ORb_FX_lens_flare_std(PXDIB* dib, int64_t light_x, int64_t light_y, const PXFXLensPreset& preset,
                             const PXIPArea& area);

// Mosaic tiles: the four optional records (a missing one keeps its defaults) after copying.
class PXIPMosaicOptions : public PXIPRect {
public:
    PXIPMosaicOptions(PXDIB* dib, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                      const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const PXIPArea& area);
    float tile_opacity = 0.2f;
    const PXPixel* tile_colour = nullptr;
    int32_t pattern = 0;
    int64_t spacing_x = 32, spacing_y = 32;
    int64_t centre_x = 100, centre_y = 100;
    int64_t vertical_width = 0, horizontal_width = 0;
    int64_t jitter = 0;
    float grout_opacity = 0.3f;
    const PXPixel* grout_colour = nullptr;
    int32_t relief_on = 1;
    int32_t direction = 8;
    float threshold = 0.0f;
    int32_t thin = 0;
    float strength = 1.0f;
    PXDIB* dib;
};

class PXIPMosaicTilesOptions : public PXIPMosaicOptions {
public:
    // seed: the jitter generator's seed.
    PXIPMosaicTilesOptions(PXDIB* dib, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                           const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const PXIPArea& area,
                           uint32_t seed);
    virtual ~PXIPMosaicTilesOptions() = default;
    // Tints area row y: grout pixels by the grout terms, the others by the tile terms.
    virtual void colourise_row(int64_t y) = 0;
    // Embosses one area row (its samples in row) from the previous and next rows' buffers.
    virtual void relief_row(uint8_t* row, const uint8_t* previous, const uint8_t* next, int64_t offset_next,
                            int64_t offset_previous) = 0;

    void brush_make(int64_t d);
    void stamp(int64_t x, int64_t y);
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    double jitter_draw();
    void grid();
    void rays_and_rings();
    void apply();

    std::vector<uint8_t> mask;  // area width x height, 1 on grout
    std::vector<uint8_t> brush;
    std::vector<std::pair<int64_t, int64_t>> spans;  // first and last column of each brush row
    int64_t diameter = 0;
    std::vector<double> grout_terms, tile_terms;
    double grout_keep = 0, tile_keep = 0;
    double relief_factor = 1;
    int64_t channel_count = 0;
    int64_t last_colour_channel = 0;
    PXFXSmoothingFilter jitter_filter;

private:
    platform::crt::generator random_;
};

// The classes by storage size: 16- and 32-bit samples signed or not by the DIB's signed flag.
template <int Bits>
class PXIPMosaicTilesOptionsBits : public PXIPMosaicTilesOptions {
public:
    using PXIPMosaicTilesOptions::PXIPMosaicTilesOptions;
    void colourise_row(int64_t y) override;
    void relief_row(uint8_t* row, const uint8_t* previous, const uint8_t* next, int64_t offset_next,
                    int64_t offset_previous) override;

private:
    template <class F>
    void with_type(F&& f) {
        ORb_FX_with_sample(Bits / 8, Bits > 8 && dib->IsSignedGet() != 0, f);
    }
};
using PXIPMosaicTilesOptions8 = PXIPMosaicTilesOptionsBits<8>;
using PXIPMosaicTilesOptions16 = PXIPMosaicTilesOptionsBits<16>;
using PXIPMosaicTilesOptions32 = PXIPMosaicTilesOptionsBits<32>;

// Storage sizes other than 8, 16 and 32 bits change nothing. The jitter is seeded with the time of
// the call unless a seed is given (callers that must repeat themselves, such as the tile ripple).
PXDIB* ORb_FX_mosaic_tiles_std(PXDIB* dib, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                               const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const PXIPArea& area,
                               std::optional<uint32_t> seed = std::nullopt);

// The arguments of these entries, carried in PXIPCall::args.
struct PXIPKeyArgs {
    int32_t integer = 0;
    const char* key = nullptr;
};
struct PXFXPointillistArgs {
    int64_t radius = 0, mode = 0, soft_width = 0;
    const PXPixel* background = nullptr;
};
struct PXFXMosaicArgs {
    const PXIPMosaicTile* tile = nullptr;
    const PXIPMosaicLayout* layout = nullptr;
    const PXIPMosaicGrout* grout = nullptr;
    const PXIPMosaicRelief* relief = nullptr;
    PXIPMosaicLayout moved{};  // the layout with its centre moved into a region copy's coordinates
};

int32_t iPX_IP_encrypt(HIORRA image, const YT_RECT* rect, int32_t integer, const char* key);
int32_t iPX_IP_decrypt(HIORRA image, const YT_RECT* rect, int32_t integer, const char* key);
int32_t iPX_FX_pointillist(HIORRA image, int64_t radius, int64_t mode, int64_t soft_width, const PXPixel* background);
int32_t iPX_FX_lens_flare(HIORRA image, int64_t light_x, int64_t light_y, double brightness, double halo_intensity,
                          int32_t type);
int32_t iPX_FX_mosaic_tiles(HIORRA image, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                            const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const YT_RECT* rect);

PXDIB* ORb_IP_encrypt_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_decrypt_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_pointillist_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_lens_flare_row(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_FX_mosaic_tiles_row(const PXIPOperation& op, PXIPWork& work);
void ORb_FX_pointillist_check(const PXIPCall& call);
void ORb_FX_lens_flare_check(const PXIPCall& call);
void ORb_FX_mosaic_tiles_check(const PXIPCall& call);
// The centre of rays and rings moved into a region copy's coordinates (the caller's layout is
// copied, never written).
void ORb_FX_mosaic_tiles_shift(PXIPCall& call, int64_t dx, int64_t dy);
