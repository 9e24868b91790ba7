// Extra-channel descriptions from the Photoshop display infos of a page (colour, opacity, mask or
// spot kind), named from its alpha-channel names.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/extra_channels.h"
#include "model/px_colorspace.h"
#include "model/px_pixel.h"
#include "tif_ifd_metadata.h"

namespace {

// Turns an array of fixed-size display-info records into extra-channel objects.
// TIF_extra_channel_infos_create reads each record through record_at, asks colour_of for a pixel
// with its colour, and picks the kind of object from the record's kind byte and from whether a
// pixel came back. The record fields are read in host order, so big-endian block bytes have to be
// swapped before they come here.
struct display_info {
    int16_t colour_space;
    uint16_t components[4];
    int16_t opacity;
    uint8_t kind;
};

// Fields are copied from their packed offsets (0, 2, 10 and 12), since a record may be unaligned
// and the struct may be padded. The index is not checked here.
display_info record_at(const uint8_t* records, int32_t i) {
    const uint8_t* p = records + static_cast<size_t>(i) * TIF_DISPLAY_INFO_SIZE;
    display_info d{};
    std::memcpy(&d.colour_space, p, 2);
    std::memcpy(d.components, p + 2, 8);
    std::memcpy(&d.opacity, p + 10, 2);
    d.kind = p[12];
    return d;
}

// The caller owns the returned pixel and must delete it. Null means either a colour space with no
// case here or a failed creation, and *space is then left as it was.
PXPixel* colour_of(const display_info& d, int32_t* space) {
    const uint16_t* c = d.components;
    switch (d.colour_space) {
        case 0:
        case 1: {
            PXPixel* px = iPX_pixel_create(3, 16);
            if (!px) return nullptr;
            uint16_t rgb[3] = {c[0], c[1], c[2]};
            if (d.colour_space == 1) TIF_pixel_HSB_to_RGB(c[0], c[1], c[2], rgb);
            for (int k = 0; k < 3; ++k) iPX_pixel_value_set(px, k, rgb[k]);
            *space = PX_COLORSPACE_RGB;
            return px;
        }
        case 2: {
            PXPixel* px = iPX_pixel_create(4, 16);
            if (!px) return nullptr;
            for (int k = 0; k < 4; ++k) iPX_pixel_value_set(px, k, c[k]);
            *space = PX_COLORSPACE_CMYK;
            return px;
        }
        case 7: {
            PXPixel* px = iPX_pixel_create(3, 16);
            if (!px) return nullptr;
            // Lightness is scaled by 6.5535, so 5000 becomes 32767. The other two components are
            // signed and centred on 32767: 10 becomes 32792 and -10 becomes 32741.
            iPX_pixel_value_set(px, 0, static_cast<int64_t>(c[0] * 6.5535));
            iPX_pixel_value_set(px, 1, static_cast<int64_t>(static_cast<int16_t>(c[1]) * 2.55 + 32767));
            iPX_pixel_value_set(px, 2, static_cast<int64_t>(static_cast<int16_t>(c[2]) * 2.55 + 32767));
            *space = PX_COLORSPACE_LAB;
            return px;
        }
        case 8: {
            PXPixel* px = iPX_pixel_create(1, 16);
            if (!px) return nullptr;
            iPX_pixel_value_set(px, 0, c[0]);
            *space = PX_COLORSPACE_GY;
            return px;
        }
        default: return nullptr;
    }
}

}  // namespace

void TIF_pixel_HSB_to_RGB(uint16_t hue, uint16_t saturation, uint16_t brightness, uint16_t rgb[3]) {
    const double h = hue / 65535.0 * 6.0, s = saturation / 65535.0, v = brightness / 65535.0;
    // The remainder folds the top of the hue circle back to its start: hue 65535 gives h = 6,
    // sector 0 and f = 0, the same red as hue 0.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
        case 1:
            r = q;
            g = v;
            b = p;
            break;
        case 2:
            r = p;
            g = v;
            b = t;
            break;
        case 3:
            r = p;
            g = q;
            b = v;
            break;
        case 4:
            r = t;
            g = p;
            b = v;
            break;
        case 5:
            r = v;
            g = p;
            b = q;
            break;
        default: break;
    }
    rgb[0] = static_cast<uint16_t>(std::lround(r * 65535));
    rgb[1] = static_cast<uint16_t>(std::lround(g * 65535));
    rgb[2] = static_cast<uint16_t>(std::lround(b * 65535));
}

// Returns how many infos were put into out, at most capacity. skip_first passes over the first
// record, for instance one that describes the page's alpha.
int32_t TIF_extra_channel_infos_create(char** names, int32_t name_count, const uint8_t* records, int32_t record_count,
                                       int32_t skip_first, PXExtraChannelInfo** out, int32_t capacity) {
    int32_t made = 0;
    for (int32_t i = skip_first ? 1 : 0; i < record_count && made < capacity; ++i) {
        const display_info d = record_at(records, i);
        PXExtraChannelInfo* info = nullptr;
        const int32_t opacity = std::clamp<int32_t>(d.opacity, 0, 100);
        int32_t space = 0;
        PXPixel* colour = colour_of(d, &space);
        if (colour) {
            if (d.kind == 0 || d.kind == 1) {
                iPX_extra_mask_color_channel_info_create(d.kind == 1 ? 1 : 0, space, colour, &info);
            } else if (d.kind == 2) {
                iPX_extra_color_channel_info_create(space, colour, &info);
            } else {
                iPX_extra_unknown_channel_info_create(&info);
            }
            // The pixel still belongs to this function after the create calls.
            iPX_pixel_delete(colour);
        } else if (d.colour_space >= 0 && d.colour_space <= 8) {
            // A space from 0 to 8 without a pixel yields an unknown channel, so that it is not
            // mistaken for a colour book.
            iPX_extra_unknown_channel_info_create(&info);
        } else {
            // A colour-book colour: the book is the colour space, the entry its first three values.
            const int64_t id = (int64_t{static_cast<int16_t>(d.components[0])} << 32) +
                               (int64_t{static_cast<int16_t>(d.components[1])} << 16) +
                               static_cast<int16_t>(d.components[2]);
            // The id packs three values 16 bits apart: 1, 2, 3 give 4295098371.
            if (d.kind == 0 || d.kind == 1) {
                iPX_extra_mask_cbook_channel_info_create(d.kind == 1 ? 1 : 0, d.colour_space, id, &info);
            } else if (d.kind == 2) {
                iPX_extra_cbook_channel_info_create(d.colour_space, id, &info);
            } else {
                iPX_extra_unknown_channel_info_create(&info);
            }
        }
        // A failed creation leaves no gap in out, which is why made and i can drift apart.
        if (!info) continue;
        if (d.kind <= 2) iPX_extra_channel_opacity_set(info, opacity);
        // Names are looked up by record number, not by made, so skipped records do not shift them.
        if (names && i < name_count && names[i]) iPX_extra_channel_name_set(info, names[i]);
        out[made++] = info;
    }
    return made;
}
