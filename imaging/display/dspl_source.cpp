// Display source rows and palettes.
#include "dspl_source.h"

#include <array>
#include <cstring>
#include <utility>

#include "colour/colour_converters.h"
#include "colour/icc_converter.h"
#include "colour/icc_manager.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_colorspace.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

// Rows of images with this compression type go through the display conversion to 24 bits, except
// palette-like ones of 8 or 4 bits, which are read as stored.
constexpr int32_t kConverted = 2048;

// Entry i has the level i * 255 / (N - 1), so the ramp runs from 0 to 255 at any N: with N = 16,
// entry 5 is 5 * 255 / 15 = 85. The fourth byte of an entry keeps the 0 of the initialiser.
template <int N>
constexpr std::array<uint8_t, N * 4> grey_ramp() {
    std::array<uint8_t, N * 4> p{};
    for (int i = 0; i < N; ++i) {
        const auto v = static_cast<uint8_t>(i * 255 / (N - 1));
        p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = v;
    }
    return p;
}
constexpr auto kGrey256 = grey_ramp<256>();
constexpr auto kGrey16 = grey_ramp<16>();
constexpr auto kGrey2 = grey_ramp<2>();

// Grey and indexed images of 8, 4 or 1 bits (colour-space bit 2).
bool palette_like(HIORRA image, int64_t bits) {
    return (ORb_colorspace_get(image) & 2) != 0 && (bits == 8 || bits == 4 || bits == 1);
}

// Read in its own depth: a layout a DIB holds unchanged, or palette-like with 8 or 4 bits.
bool unconverted(HIORRA image) {
    const int64_t bits = ORb_bit_depth_get(image);
    // A palette-like image of the converted type with 1 bit is still converted, so stages see it
    // as 24-bit pixels.
    return ORb_image_compression_type_get(image) != kConverted || (palette_like(image, bits) && bits != 1);
}

// True only when both ends of the transform are there: a source, which is either the LAB colour
// space or a valid image profile, and a valid global RGB profile. For LAB the image profile is not
// asked for.
bool icc_applies(HIORRA image) {
    if (!ORr_cpm_global_profiles_loaded() || ORb_image_compression_type_get(image) == 501) return false;
    CPH* profile = nullptr;
    const bool source = ORb_colorspace_get(image) == PX_COLORSPACE_LAB ||
                        (iPX_cpm_image_profile_get(image, &profile) == 0 && ORr_cph_is_valid(profile));
    CPH* rgb = nullptr;
    return source && ORr_cpm_global_cph_get(0, kCpmRGB, &rgb) == 0 && ORr_cph_is_valid(rgb);
}

}  // namespace

// Once *out is set the caller owns the converter and must free it, even when the conversion's
// result returned here is not 0.
int32_t ORb_dspl_row_converter_create(HIORRA image, PXDsplRowConverter** out, const uint8_t* background) {
    if (!out) return 1;
    *out = nullptr;
    if (!iPX_image_is_valid(image)) return 1;
    const bool icc = icc_applies(image);
    // RGB rows need a converter even without a conversion, because its buffer receives the pixels
    // with red and blue exchanged.
    if (ORb_image_compression_type_get(image) != kConverted && ORb_colorspace_get(image) != PX_COLORSPACE_RGB && !icc)
        return 1;
    const uint32_t tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* c = static_cast<PXDsplRowConverter*>(KR_MEMM_ALLOC(tag, sizeof(PXDsplRowConverter)));
    if (!c) return 1;
    // The zeroed icc pointer is how the row readers and the free routine tell that no ICC
    // conversion is in use.
    std::memset(static_cast<void*>(c), 0, sizeof(*c));
    c->memory_tag = tag;
    const int64_t width = ORb_width_get(image);
    c->buffer_size = width * 3;
    // The allocation has 8 bytes more than buffer_size, which counts the pixels alone.
    c->buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(c->buffer_size) + 8));
    if (!c->buffer) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return 1;
    }
    const uint8_t grey[4] = {127, 127, 127, 0};
    if (icc) {
        CPH* profile = nullptr;
        CPH* rgb = nullptr;
        iPX_cpm_image_profile_get(image, &profile);
        ORr_cpm_global_cph_get(0, kCpmRGB, &rgb);
        ORb_icc_color_converter_create_from_handles(profile, rgb, 0, 0, &c->icc);
    }
    *out = c;
    // Without ICC the cast of a null pointer gives null, so the conversion gets no custom
    // converter.
    return ORb_display_conversion_create(image, background ? background : grey,
                                         dynamic_cast<PXCustomColorConverter*>(c->icc), &c->conversion);
}

int32_t ORb_dspl_row_converter_free(PXDsplRowConverter* c) {
    if (!c) return 0;
    // The engine was created with the ICC converter, so it goes first; the tag goes last because
    // the struct itself lives under it.
    ORb_display_conversion_free(c->conversion.engine);
    if (c->icc) ORb_icc_color_converter_delete(c->icc);
    KR_memm_free_all(c->memory_tag, __FILE__, __LINE__);
    return 0;
}

int64_t ORb_dspl_bits_get(HIORRA image) { return unconverted(image) ? ORb_bit_depth_get(image) : 24; }

const uint8_t* ORb_dspl_palette_get(HIORRA image) {
    if (ORb_palette_entries_get(image) > 0 && ORb_palette_pointer_get)
        return reinterpret_cast<const uint8_t*>(ORb_palette_pointer_get(image));
    const int64_t bits = ORb_bit_depth_get(image);
    if (!palette_like(image, bits)) return nullptr;
    return bits == 8 ? kGrey256.data() : bits == 4 ? kGrey16.data() : kGrey2.data();
}

// 0 means the rows carry no palette indices because they are converted. A ramp's size follows from
// the depth: 1 << 4 = 16 entries.
int64_t ORb_dspl_palette_size_get(HIORRA image) {
    if (!unconverted(image)) return 0;
    const int64_t bits = ORb_bit_depth_get(image);
    if (palette_like(image, bits) && ORb_palette_entries_get(image) <= 0) return int64_t{1} << bits;
    return ORb_palette_entries_get(image);
}

int64_t ORb_dspl_row_size_get(HIORRA image) {
    if (!unconverted(image)) return ORb_width_get(image) * 3;
    if (ORb_image_compression_type_get(image) == 500) return ORb_1bit_packed_raster_size_get(image);
    return ORb_Std_raster_size_get(image);
}

int64_t ORb_dspl_row_size_calc(int64_t width, int64_t bits) {
    // One-bit rows are rounded up to 8 bytes: a width of 64 gives 8, a width of 65 gives 16.
    if (bits < 2) return ((width + 63) >> 3) & ~int64_t{7};
    return DIBStd_raster_size_calc_simple(width, DIB_old_core_bpp_to_channel_count(bits),
                                          DIB_old_core_bpp_to_channel_depth(bits));
}

// The result is either the image's own row or the converter's buffer, which the next call with the
// same converter overwrites. Null comes back for a row outside the image or a failed conversion.
const uint8_t* ORb_dspl_row_get(HIORRA image, int64_t row, PXDsplRowConverter* c) {
    const int64_t height = ORb_height_get(image);
    if (row < 0 || row >= height) return nullptr;
    const int64_t top_row = height - 1 - row;
    // With ICC, rows in a directly readable layout are converted too, since their colours have to
    // change.
    if (c && (!unconverted(image) || c->icc)) {
        if (ORb_display_conversion_raster_get(image, top_row, c->buffer, &c->conversion) != 0) return nullptr;
        return c->buffer;
    }
    // The bottom-up row accessor counts from the bottom.
    const auto* own = static_cast<const uint8_t*>(ORb_image_row_pointer_get_bottom_up(image, row));
    if (ORb_colorspace_get(image) != PX_COLORSPACE_RGB) return own;
    if (!own || !c || !c->buffer) return nullptr;
    const int64_t width = ORb_width_get(image);
    for (int64_t x = 0; x < width; ++x) {
        c->buffer[x * 3] = own[x * 3 + 2];
        c->buffer[x * 3 + 1] = own[x * 3 + 1];
        c->buffer[x * 3 + 2] = own[x * 3];
    }
    return c->buffer;
}

int32_t ORb_dspl_row_read(HIORRA image, int64_t row, void* buffer, int32_t format, PXDsplRowConverter* c) {
    if (!buffer) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    // On this path the format is not used: the buffer receives converted pixels. The row already
    // counts from the top, so it is not flipped as in ORb_dspl_row_get.
    if (c && (!unconverted(image) || c->icc))
        return ORb_display_conversion_raster_get(image, row, static_cast<uint8_t*>(buffer), &c->conversion);
    if (const int32_t rc = iPX_DIB_raster_get_ex(image, row, buffer, format, 1); rc != 0) return rc;
    if (ORb_colorspace_get(image) != PX_COLORSPACE_RGB) return 0;
    // Red and blue change places sample by sample, so 16-bit samples stay whole.
    const int64_t channels = ORb_channel_count_get(image);
    // With three 16-bit channels a pixel takes 6 bytes, and bytes 0 and 1 change places with bytes
    // 4 and 5.
    const int64_t unit = ORb_channel_depths_max_get(channels, ORb_channel_depths_ref_get(image)) > 8 ? 2 : 1;
    auto* p = static_cast<uint8_t*>(buffer);
    const int64_t width = ORb_width_get(image);
    for (int64_t x = 0; x < width; ++x) {
        uint8_t* px = p + x * channels * unit;
        for (int64_t b = 0; b < unit; ++b) std::swap(px[b], px[2 * unit + b]);
    }
    return 0;
}

const int64_t* ORb_dspl_run_row_get(HIORRA image, int64_t row) {
    const int64_t height = ORb_height_get(image);
    if (row < 0 || row >= height) return nullptr;
    // The run lists are fetched by a row counted from the top: in an image 5 rows high, row 0 here
    // is row 4 there.
    return ORb_image_run_row_get(image, height - 1 - row);
}

// The table must have room for 256 bytes; afterwards a lookup returns its own index.
void ORb_dspl_LUT_identity_fill(uint8_t* table) {
    if (!table) return;
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}
