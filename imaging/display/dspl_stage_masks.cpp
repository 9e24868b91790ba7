// Transparency masks: one bit a pixel, 1 where the sampled pixel equals the key colour. The
// standard stage samples the source image through the maps; the run-ends stage reads the buffer it
// rendered.
#include <algorithm>
#include <cstring>

#include "dspl_scaling.h"
#include "dspl_stages.h"
#include "model/page_attributes.h"

namespace {

// Fills the whole buffer, row padding included, so the value is 0 for a mask with no transparent
// pixel or 0xFF for one that is transparent throughout. A missing mask or missing pixels are
// passed over.
void mask_clear(PXDsplBuffer* mask, uint8_t value) {
    if (mask && mask->pixels) std::memset(mask->pixels, value, static_cast<size_t>(mask->pixel_size));
}

// Which of the entries equal the key; the number flagged.
int flag_entries(const uint8_t* palette, int64_t count, const uint8_t* key, bool* flagged) {
    int n = 0;
    // The flag array has 256 places, so a larger palette count is cut here instead of writing past
    // it.
    for (int64_t k = 0; k < count && k < 256; ++k) {
        // An entry takes four bytes and the fourth stays out of the comparison: entry 3 is matched
        // on bytes 12 to 14. Entries that repeat a colour are all flagged, and a null palette
        // flags none.
        flagged[k] = palette && std::memcmp(palette + k * 4, key, 3) == 0;
        n += flagged[k];
    }
    return n;
}

int64_t indexed_mask(const uint8_t* key, HIORRA image, const PXDsplRect* tile, const uint32_t* x_map,
                     const uint32_t* y_map, int64_t destination_height, const PXDsplRect* image_rect,
                     PXDsplBuffer* mask, uint8_t index_mask) {
    // Starting all false makes an index beyond the palette's last entry count as not transparent.
    bool flagged[256] = {};
    if (flag_entries(ORb_dspl_palette_get(image), ORb_dspl_palette_size_get(image), key, flagged) == 0) {
        mask_clear(mask, 0);
        return 0;
    }
    // The colours were compared once per palette entry, so a pixel costs one lookup. The predicate
    // reads one byte a pixel for 4-bit images as well, and the index mask drops the bits above the
    // index: 0x0F turns 0xA7 into 7.
    dspl_mask_rows(image, tile, x_map, y_map, destination_height, image_rect, mask, nullptr,
                   [&](const uint8_t* src, int64_t x) { return flagged[src[x] & index_mask]; });
    return 0;
}

}  // namespace

int64_t std_mask_rows_4bit(const uint8_t* key, HIORRA image, const PXDsplRect* tile, const uint32_t* x_map,
                           const uint32_t* y_map, int64_t destination_height, const PXDsplRect* image_rect,
                           PXDsplBuffer* mask) {
    return indexed_mask(key, image, tile, x_map, y_map, destination_height, image_rect, mask, 0x0F);
}

int64_t std_mask_rows_8bit(const uint8_t* key, HIORRA image, const PXDsplRect* tile, const uint32_t* x_map,
                           const uint32_t* y_map, int64_t destination_height, const PXDsplRect* image_rect,
                           PXDsplBuffer* mask) {
    return indexed_mask(key, image, tile, x_map, y_map, destination_height, image_rect, mask, 0xFF);
}

// The predicate reads three bytes a pixel, so 16-bit rows, which std_scale_mask also sends here,
// must reach it already expanded by the converter. The converter is held for this one pass.
int64_t std_mask_rows_24bit(const uint8_t* key, HIORRA image, const PXDsplRect* tile, const uint32_t* x_map,
                            const uint32_t* y_map, int64_t destination_height, const PXDsplRect* image_rect,
                            PXDsplBuffer* mask) {
    PXDsplRowConverter* converter = nullptr;
    ORb_dspl_row_converter_create(image, &converter, nullptr);
    dspl_mask_rows(image, tile, x_map, y_map, destination_height, image_rect, mask, converter,
                   [&](const uint8_t* src, int64_t x) { return std::memcmp(src + x * 3, key, 3) == 0; });
    ORb_dspl_row_converter_free(converter);
    return 0;
}

int64_t std_scale_mask(HIORRA image, PXDsplBuffer*, PXDsplStageState*, void* group, const PXDsplRect* tile,
                       const uint8_t* key, PXDsplScaleRecord* scale, PXDsplBuffer* mask) {
    // This and the later refusals return 0 and leave the mask as it was, so the result does not
    // tell a refusal from a finished mask.
    if (!group || !tile || !key || !scale || !mask || !scale->maps[0] || !scale->maps[1]) return 0;
    // Only the image rectangle is read, the record's first field: an overlay rectangle serves too.
    const auto* rect = static_cast<const PXDsplRect*>(group);
    // The maps were built for the record's source size. A rectangle of another size, or one
    // reaching outside the image, would let them lead to pixels that are not there.
    if (rect->x < 0 || rect->y < 0 || rect->width != scale->source_width || rect->height != scale->source_height ||
        rect->x + rect->width > ORb_width_get(image) || rect->y + rect->height > ORb_height_get(image))
        return 0;
    // An empty tile passes this test; only negative sizes or a tile outside the destination are
    // refused.
    if (tile->x < 0 || tile->y < 0 || tile->width < 0 || tile->height < 0 ||
        tile->x + tile->width > scale->destination_width || tile->y + tile->height > scale->destination_height)
        return 0;
    const uint32_t* xm = dspl_x_map(scale);
    const uint32_t* ym = dspl_y_map(scale);
    const int64_t hd = scale->destination_height;
    switch (ORb_dspl_bits_get(image)) {
        case 4: return std_mask_rows_4bit(key, image, tile, xm, ym, hd, rect, mask);
        case 8: return std_mask_rows_8bit(key, image, tile, xm, ym, hd, rect, mask);
        case 16:
        case 24: return std_mask_rows_24bit(key, image, tile, xm, ym, hd, rect, mask);
        default: return 0;
    }
}

int64_t dspl_mask_from_buffer_1bit(PXDsplBuffer* mask, const uint8_t* key, PXDsplBuffer* rendered) {
    if (!mask || !key || !rendered || !mask->pixels || !rendered->pixels) return 0;
    const uint8_t* palette = ORb_dspl_buffer_palette_get(rendered);
    const int entries = rendered->palette_entries;
    // Bit 0 of m says that colour 0 is the key, bit 1 that colour 1 is. With 0 or 3 the mask is
    // uniform and the pixels need not be read.
    const int m = (entries > 0 && std::memcmp(palette, key, 3) == 0 ? 1 : 0) +
                  (entries > 1 && std::memcmp(palette + 4, key, 3) == 0 ? 2 : 0);
    if (m == 0 || m == 3) {
        mask_clear(mask, m == 0 ? 0 : 0xFF);
        return 0;
    }
    const int64_t rows = std::min(mask->rows, rendered->rows);
    // The shorter of the two strides bounds the copy, so neither row is overrun when the buffers
    // differ in width.
    const int64_t bytes = std::min(dspl_row_stride_get(mask->width, 1), dspl_row_stride_get(rendered->width, 1));
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* out = mask->pixels + r * dspl_row_stride_get(mask->width, 1);
        const uint8_t* in = rendered->pixels + r * dspl_row_stride_get(rendered->width, 1);
        // Whole bytes are handled at once. With colour 1 as key the pixel bits already are the
        // mask; with colour 0 they are inverted, so 0xF0 becomes 0x0F.
        for (int64_t b = 0; b < bytes; ++b) out[b] = m == 1 ? static_cast<uint8_t>(~in[b]) : in[b];
    }
    return 0;
}

int64_t dspl_mask_from_buffer_4bit(PXDsplBuffer* mask, const uint8_t* key, PXDsplBuffer* rendered) {
    if (!mask || !key || !rendered || !mask->pixels || !rendered->pixels) return 0;
    bool flagged[256] = {};
    if (flag_entries(ORb_dspl_buffer_palette_get(rendered), rendered->palette_entries, key, flagged) == 0) {
        mask_clear(mask, 0);
        return 0;
    }
    const int64_t rows = std::min(mask->rows, rendered->rows);
    const int64_t width = std::min(mask->width, rendered->width);
    const int64_t mask_stride = dspl_row_stride_get(mask->width, 1);
    const int64_t stride = dspl_row_stride_get(rendered->width, 4);
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* out = mask->pixels + r * mask_stride;
        const uint8_t* in = rendered->pixels + r * stride;
        // Clears the full mask row first, so columns beyond the rendered width end up as 0.
        std::memset(out, 0, static_cast<size_t>(mask_stride));
        for (int64_t x = 0; x < width; ++x) {
            // The left pixel of a pair sits in the high half: pixel 4 is the high half of byte 2
            // and pixel 5 the low half.
            const int index = (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
            dspl_bit_set(out, x, flagged[index]);
        }
    }
    return 0;
}
