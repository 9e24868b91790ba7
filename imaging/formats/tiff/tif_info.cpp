// One IFD as a page description (TIF_INFO): size, samples and depths, compression, photometric
// interpretation, extra samples, palette, resolution and the strip or tile positions; and the
// page description as the library's DIB information with its extra channels and palette.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "colour/extra_channels.h"
#include "io/io_budget.h"
#include "model/dib_info.h"
#include "model/px_pixel.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_jpeg.h"
#include "tif_metadata.h"
#include "tiff_pvt.h"
#include "xif_calls.h"

namespace {

constexpr uint16_t kTagSampleFormat = 339;
constexpr uint16_t kTagImageWidth = 256, kTagImageLength = 257, kTagTileWidth = 322, kTagTileLength = 323;
constexpr int64_t kSampleFormatFloat = 3;
constexpr int64_t kSampleFormatComplexFloat = 6;

template <class T>
T* alloc_array(KR_memm_tag tag, uint64_t n) {
    auto* p = static_cast<T*>(KR_MEMM_ALLOC(tag, sizeof(T) * std::max<uint64_t>(n, 1)));
    if (p) std::memset(p, 0, sizeof(T) * std::max<uint64_t>(n, 1));
    return p;
}

// The TIFF compression for a page without a Compression tag, from the control's code.
uint16_t missing_compression(uint32_t code) {
    switch (code) {
        case 0: return 1;
        case 1: return 32773;
        case 2: return 2;
        case 3: return 3;
        case 4: return 4;
        case 6: return 6;
        case 8: return 5;
        case 9: return 32776;
        case 10: return 32778;
        case 11: return 32780;
        case 14: return 8;
        case 16: return 32777;
        default: return static_cast<uint16_t>(code);
    }
}

// The sample depths the row conversion unpacks.
bool tif_depth_unpacked(int32_t depth) {
    switch (depth) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 10:
        case 12:
        case 14:
        case 16:
        case 24:
        case 32: return true;
        default: return false;
    }
}

int32_t colour_samples(int32_t photometric) {
    switch (photometric) {
        case 0:
        case 1:
        case 3: return 1;
        case 2:
        case 6:
        case 8:
        case 9: return 3;
        case 5: return 4;
        default: return 0;
    }
}

// Offsets or byte counts of an entry as 32-bit values: a copy under the tag.
uint32_t* long_array(KR_memm_tag tag, const TIF_ENTRY* e, uint32_t from) {
    if (!e || !e->value || from >= e->count) return nullptr;
    auto* out = alloc_array<uint32_t>(tag, e->count - from);
    if (!out) return nullptr;
    for (uint32_t i = from; i < e->count; ++i) {
        int64_t v = 0;
        TIF_entry_value(e, i, &v);
        out[i - from] = static_cast<uint32_t>(v);
    }
    return out;
}

bool integer_entry(const TIF_ENTRY* e) {
    return e && e->value &&
           (e->type == TIF_SHORT || e->type == TIF_LONG || e->type == TIF_BYTE || e->type == TIF_SSHORT ||
            e->type == TIF_SLONG);
}

int32_t layout_read(TIF_INFO* info, const TiffControlBlock& c) {
    TIF_PAGE_SIZES sizes{};
    if (TIF_page_sizes_read(info, &sizes) != 0) return KR_error_check();
    if (info->width == 0 || info->height == 0) {
        const bool tiles = c.stitch_tiles == 0 && sizes.tiles;
        info->tiled = tiles ? 1 : 0;
        const uint16_t x = tiles ? kTagTileWidth : kTagImageWidth;
        const uint16_t y = tiles ? kTagTileLength : kTagImageLength;
        const TIF_ENTRY* xe = TIF_info_tag_find(info, tiles ? TIF_SLOT_TILE_WIDTH : TIF_SLOT_IMAGE_WIDTH, 0);
        const TIF_ENTRY* ye = TIF_info_tag_find(info, tiles ? TIF_SLOT_TILE_LENGTH : TIF_SLOT_IMAGE_LENGTH, 0);
        if (xe && ye) {
            if (!xe->value || !ye->value) return TIF_ERR(KR_E_CANT_READ_HEADER, x, y);
            info->width = tiles ? sizes.tile_width : sizes.width;
            info->height = tiles ? sizes.tile_length : sizes.height;
        }
    }
    if (info->samples == 0) {
        int64_t v = 0;
        if (TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_SAMPLES_PER_PIXEL, 0), &v) && v > 0) {
            info->samples = static_cast<uint16_t>(std::min<int64_t>(v, 65535));
        }
        if (info->samples == 0) {
            const TIF_ENTRY* bps = TIF_info_tag_find(info, TIF_SLOT_BITS_PER_SAMPLE, 0);
            info->samples = bps && bps->count ? static_cast<uint16_t>(std::min<uint32_t>(bps->count, 65535)) : 1;
        }
    }
    if (info->samples > TIF_SAMPLES_MAX) {
        return TIF_ERR_TEXT(KR_E_TIFF_INVALID_BITS_PER_SAMPLE, info->samples, 0,
                            "Unsupported TIFF SamplesPerPixel value.");
    }
    return 0;
}

}  // namespace

int32_t TIF_page_sizes_read(TIF_INFO* info, TIF_PAGE_SIZES* out) {
    *out = TIF_PAGE_SIZES{};
    struct size_tag {
        int32_t slot;
        uint16_t tag;
        const char* refusal;
        int64_t* value;
    };
    const size_tag tags[] = {
        {TIF_SLOT_IMAGE_WIDTH, kTagImageWidth, "Incorrect count for ImageWidth", &out->width},
        {TIF_SLOT_IMAGE_LENGTH, kTagImageLength, "Incorrect count for ImageLength", &out->height},
        {TIF_SLOT_TILE_WIDTH, kTagTileWidth, "Incorrect count for TileWidth", &out->tile_width},
        {TIF_SLOT_TILE_LENGTH, kTagTileLength, "Incorrect count for TileLength", &out->tile_length},
    };
    for (const size_tag& t : tags) {
        const TIF_ENTRY* e = TIF_info_tag_find(info, t.slot, 0);
        if (!e) continue;
        // A size of several values, or of none, has no one reading: the header read, the tile
        // queries and the loads would each take another page.
        if (e->count != 1) return TIF_ERR_TEXT(KR_E_INVALID_FILE_HEADER, t.tag, e->count, t.refusal);
        int64_t v = 0;
        if (!TIF_entry_first_value(e, &v)) continue;
        *t.value = e->type == TIF_SHORT ? v : std::abs(int64_t{static_cast<int32_t>(v)});
    }
    out->tiles = TIF_info_tag_find(info, TIF_SLOT_TILE_WIDTH, 0) && TIF_info_tag_find(info, TIF_SLOT_TILE_LENGTH, 0);
    return 0;
}

const TIF_ENTRY* TIF_tile_offsets_find(TIF_INFO* info) {
    const TIF_ENTRY* offsets = TIF_info_tag_find(info, TIF_SLOT_TILE_OFFSETS, 0);
    return integer_entry(offsets) ? offsets : TIF_info_tag_find(info, TIF_SLOT_STRIP_OFFSETS, 0);
}

const TIF_ENTRY* TIF_tile_byte_counts_find(TIF_INFO* info) {
    const TIF_ENTRY* counts = TIF_info_tag_find(info, TIF_SLOT_TILE_BYTE_COUNTS, 0);
    return integer_entry(counts) ? counts : TIF_info_tag_find(info, TIF_SLOT_STRIP_BYTE_COUNTS, 0);
}

int64_t TIF_tiles_per_plane(TIF_INFO* info) {
    TIF_PAGE_SIZES sizes{};
    const int32_t errors = KR_error_check();
    if (TIF_page_sizes_read(info, &sizes) != 0 || KR_error_check() != errors) return 0;
    if (!sizes.tiles || sizes.tile_width <= 0 || sizes.tile_length <= 0 || sizes.width <= 0 || sizes.height <= 0)
        return 0;
    const int64_t across = (sizes.width + sizes.tile_width - 1) / sizes.tile_width;
    const int64_t down = (sizes.height + sizes.tile_length - 1) / sizes.tile_length;
    return px_checked_mul(across, down);
}

int64_t TIF_tiles_named(TIF_INFO* info) {
    const int64_t grid = TIF_tiles_per_plane(info);
    const TIF_ENTRY* places = TIF_tile_offsets_find(info);
    if (grid <= 0 || !integer_entry(places)) return 0;
    int64_t planar = 1;
    TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_PLANAR, 0), &planar);
    int64_t samples = info->samples;
    if (samples == 0) TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_SAMPLES_PER_PIXEL, 0), &samples);
    // A tile is named when its last plane is: planes lie a plane's grid apart.
    const int64_t later = planar == 2 && samples > 1 ? px_checked_mul(samples - 1, grid) : 0;
    if (later < 0) return 0;
    return std::clamp<int64_t>(int64_t{places->count} - later, 0, grid);
}

void TIF_info_init(TIF_INFO* info) {
    std::memset(info, 0, sizeof(*info));
    info->photometric = -1;
}

int32_t TIF_compression_map(TIF_INFO* info) {
    switch (info->compression) {
        case 1: return 0;
        case 2: return 2;
        case 3: {
            int64_t t4 = 0;
            TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_T4_OPTIONS, 0), &t4);
            return (t4 & 1) ? 5 : 3;
        }
        case 4: return 4;
        case 5: return 8;
        case 6:
        case 7: return 6;
        case 8:
        case 32946: return 14;
        case 32773:
        case 32809: return 1;
        case 32776: return 9;
        case 32777: return 16;
        case 32778: return 10;
        case 32780: return 11;
        default: return info->compression;
    }
}

int32_t TIF_info_from_IFD(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                          PXRGBQuad* palette, int32_t page, TIF_FILE_STATE* state) {
    const TiffControlBlock& c = controls ? *controls : TIF_control_defaults();
    if (TIF_file_state_valid(state)) {
        if (TIF_info_from_state(tag, info, page, state) != 0) return KR_error_check();
        IO_byte_order_set(io, info->byte_order);
    } else {
        bool loops_back = false;
        if (TIF_header_read(io, info, page, page > 1 ? &loops_back : nullptr) != 0) return KR_error_check();
        if (TIF_info_IFD_read(io, tag, info) != 0) return KR_error_check();
        // A page count walks the whole chain and fails on a loop; a single read reaches its page
        // before any loop, and says so. The first page's read walks the chain once; a later page's
        // checks only its own next link against the IFDs passed on the way to it, so that reading
        // every page one by one does not walk the whole chain each time.
        if (page > 1 ? loops_back : TIF_chain_loops(io, info)) {
            TIF_WARN(KR_E_CANT_READ_HEADER, 4, info->first_ifd_offset,
                     "The IFD chain of this file loops back on itself");
        }
    }
    // What follows is read as classic TIFF whatever the header's version says.
    if (info->version != 42) TIF_WARN(KR_E_CANT_READ_HEADER, info->version, 42, "The TIFF version is not 42");
    if (c.subifd_path[0] && TIF_SubIFD_path_apply(io, info, c.subifd_path) == -1) {
        // Nothing would describe the page: the caller learns that the path names no image.
        return TIF_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, TIF_path_number_get(1, c.subifd_path), page);
    }

    // An EXIF-TIFF page's EXIF IFDs, maker note and thumbnail IFD: read by the EXIF family.
    if (page <= 1 && c.caller_id == TIF_CALLER_EXIF_TIFF && XIF_TIFF_IFDs_read) {
        if (XIF_TIFF_IFDs_read(io, tag, info) != 0) return KR_error_check();
    }

    // Problems inside the metadata (a damaged packet, a short profile) are the reporters' warnings.
    TIF_metad_report(io, tag, &c, info);
    if (KR_error_check() != 0) return KR_error_check();

    int64_t v = 0;
    if (TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_COMPRESSION, 0), &v)) {
        info->compression = static_cast<uint16_t>(v);
    } else {
        info->compression = missing_compression(c.missing_compression);
    }
    if (TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_PREDICTOR, 0), &v)) {
        info->predictor = static_cast<int16_t>(v);
    }

    if (info->compression == 6 && TIF_old_JPEG_probe(io, tag, info) != 0) return KR_error_check();

    // Layout.
    if (layout_read(info, c) != 0) return KR_error_check();
    if (!info->bits_per_sample) {
        const uint32_t n = std::max<uint32_t>(info->samples, 7);
        info->bits_per_sample = alloc_array<int16_t>(tag, n);
        if (!info->bits_per_sample) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, n * 2);
        const TIF_ENTRY* bps = TIF_info_tag_find(info, TIF_SLOT_BITS_PER_SAMPLE, 0);
        if (bps && bps->value) {
            for (uint32_t i = 0; i < n && TIF_entry_value(bps, i, &v); ++i)
                info->bits_per_sample[i] = static_cast<int16_t>(v);
        } else {
            info->bits_per_sample[0] = info->compression == 6 ? 8 : 1;
        }
        // A depth the tag gives as 0 (or past 256) is damage; one it does not give at all (a single
        // value for every sample) is the usual shorthand.
        const uint32_t given = bps && bps->value ? bps->count : 0;
        bool repaired = false;
        if (info->bits_per_sample[0] == 0) {
            info->bits_per_sample[0] = 8;
            repaired = given > 0;
        }
        for (uint32_t i = 1; i < info->samples; ++i) {
            if (info->bits_per_sample[i] <= 0 || info->bits_per_sample[i] > 256) {
                info->bits_per_sample[i] = info->bits_per_sample[0];
                repaired = repaired || i < given;
            }
        }
        if (repaired) {
            TIF_WARN(KR_E_TIFF_INVALID_BITS_PER_SAMPLE, 0, info->bits_per_sample[0],
                     "A BitsPerSample value of 0 was read as the first sample's depth");
        }
    }
    // The samples and photometric value of a compression not decoded here (SGILog's LogL and
    // LogLuv, say) are that compression's own: such a page is refused for its compression, not for
    // what its samples would have been.
    const bool decoded = TIF_compression_decoded(info->compression);
    const auto refuse = [&](int32_t code, int64_t v1, int64_t v2, const char* text) {
        return decoded ? TIF_ERR_TEXT(code, v1, v2, text) : TIF_compression_refuse(info->compression);
    };
    // Floating-point samples (IEEE, real or complex) would load as integers made of their bit
    // patterns: refused before the page is made, whatever their depth.
    if (const TIF_ENTRY* format = TIF_info_tag_find(info, 0, kTagSampleFormat); format && format->value) {
        for (uint32_t i = 0; i < format->count && TIF_entry_value(format, i, &v); ++i) {
            if (v == kSampleFormatFloat || v == kSampleFormatComplexFloat) {
                return refuse(KR_E_TIFF_BAD_DATA_TYPE, v, info->bits_per_sample[0],
                              "Floating-point TIFF samples (SampleFormat 3) are not supported.");
            }
        }
    }
    // Depths the raster readers cannot take would only fail later, row by row.
    for (uint32_t i = 0; i < info->samples; ++i) {
        const int16_t d = info->bits_per_sample[i];
        if (d <= 0 || d > 32) {
            return refuse(KR_E_TIFF_INVALID_BITS_PER_SAMPLE, d, 0, "Unsupported TIFF BitsPerSample value.");
        }
    }
    if (info->photometric == -1) {
        if (TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_PHOTOMETRIC, 0), &v)) {
            info->photometric = static_cast<int32_t>(v);
        } else if (info->samples == 3 && info->bits_per_sample[0] == 8) {
            info->photometric = 2;
        }
    }

    // Corrections.
    if (info->photometric == 5 && info->samples == 3) {
        info->photometric = 2;
        TIF_WARN(KR_E_TIFF_INVALID_PHOTOMETRIC_INTERPRETATION_VALUE, 5, 3,
                 "CMYK photo interpretation is invalid for 3-channel image, reading as RGB.");
    }
    if ((info->photometric == 2 || info->photometric == 6) && info->samples == 1) info->photometric = 1;
    if (info->compression == 6 || info->compression == 7) {
        if (info->photometric == 2 && c.read_jpeg_as_ycbcr != 0) info->photometric = 6;
        if (info->photometric == 1 && info->samples == 3) info->photometric = 6;
    }

    // Extra samples.
    const int32_t colour = colour_samples(info->photometric);
    const int32_t extra = static_cast<int32_t>(info->samples) - colour;
    if (colour > 0 && extra > 0) {
        info->extra_count = static_cast<uint16_t>(extra);
        info->extra_samples = alloc_array<int16_t>(tag, static_cast<uint64_t>(extra));
        if (!info->extra_samples) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, extra * 2);
        info->extra_samples[0] = c.load_first_unknown_channel_as_palpha ? 1 : 0;
        const TIF_ENTRY* es = TIF_info_tag_find(info, TIF_SLOT_EXTRA_SAMPLES, 0);
        for (int32_t i = 0; i < extra && TIF_entry_value(es, static_cast<uint32_t>(i), &v); ++i) {
            info->extra_samples[i] = static_cast<int16_t>(v);
        }
    }

    // Fill order and planar configuration.
    info->fill_order = 1;
    if (TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_FILL_ORDER, 0), &v)) {
        info->fill_order = v == 1 || v == 2 ? static_cast<int16_t>(v) : (info->compression == 3 ? 2 : 1);
    }
    info->planar = 1;
    if (TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_PLANAR, 0), &v)) info->planar = static_cast<int16_t>(v);
    // The row readers unpack every sample at the first sample's depth: samples of other depths
    // would be read past their rows. Only packed 16-bit RGB (5-6-5 and the like) mixes depths.
    {
        int32_t sum = 0;
        bool mixed = false;
        for (uint32_t i = 0; i < info->samples; ++i) {
            sum += info->bits_per_sample[i];
            mixed = mixed || info->bits_per_sample[i] != info->bits_per_sample[0];
        }
        const bool packed_rgb = info->samples == 3 && sum == 16 && info->planar != 2;
        if (mixed && !packed_rgb) {
            return refuse(KR_E_TIFF_INVALID_BITS_PER_SAMPLE, info->bits_per_sample[0], sum,
                          "TIFF pages whose samples differ in depth are not read (but for 16-bit RGB pixels)");
        }
        // Rows of these compressions, chunky or planar, are unpacked from 1, 2, 4, 8, 10, 12, 14,
        // 16, 24 and 32 bits a sample (LZW's from fewer); other depths are refused here, before
        // the page is made, rather than at its first row. Camera files patch their descriptions
        // after this.
        const int16_t depth = info->bits_per_sample[0];
        const bool row_converted =
            c.caller_id != TIF_CALLER_EXIF_TIFF && info->photometric != 6 &&
            (info->compression == 1 || info->compression == 5 || info->compression == 8 || info->compression == 32946 ||
             info->compression == 32773 || info->compression == 32809);
        if (row_converted && !mixed && !tif_depth_unpacked(depth)) {
            char text[64];
            std::snprintf(text, sizeof text, "TIFF pages of %d bits a sample are not read", depth);
            return TIF_ERR_TEXT(KR_E_TIFF_INVALID_BITS_PER_SAMPLE, depth, 0, text);
        }
    }

    // Bit sums, in 64 bits: a row's size is computed from them.
    int64_t total = 0, colour_total = 0;
    const int32_t colour_count = static_cast<int32_t>(info->samples) - info->extra_count;
    for (int32_t i = 0; i < info->samples; ++i) {
        total += info->bits_per_sample[i];
        if (i < colour_count) colour_total += info->bits_per_sample[i];
    }
    info->total_bits = static_cast<int16_t>(total);
    info->color_bits = extra < 0 ? 0 : static_cast<int16_t>(colour_total);
    int32_t result = 0;
    if (info->color_bits == 0) {
        result = decoded ? TIF_ERR(KR_E_INVALID_FILE_HEADER, info->photometric, info->samples)
                         : TIF_compression_refuse(info->compression);
    }

    // An unknown photometric value is taken from the compression.
    switch (info->photometric) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 32803: break;
        default:
            // A value the file gives (not one left unknown, nor the raw formats' linear one), for a
            // compression read here (SGILog's own values come with a page refused below).
            if (info->photometric != -1 && info->photometric != 34892 && decoded) {
                TIF_WARN(KR_E_TIFF_INVALID_PHOTOMETRIC_INTERPRETATION_VALUE, info->photometric, info->compression,
                         "Unknown PhotometricInterpretation value, taken from the compression");
            }
            switch (info->compression) {
                case 1:
                case 32773: info->photometric = info->color_bits <= 8 ? 3 : 2; break;
                case 5: info->photometric = info->color_bits == 1 ? 0 : (info->color_bits <= 8 ? 3 : 2); break;
                case 2:
                case 3:
                case 4: info->photometric = 0; break;
                case 6: info->photometric = info->color_bits <= 8 ? 1 : 2; break;
                default: break;
            }
    }
    if (result == 0) {
        if ((info->width == 0 || info->height == 0) && info->compression != 6) {
            result = TIF_ERR(KR_E_TIFF_INVALID_IMAGE_DIMENSION, info->width, info->height);
        }
    }
    if (result == 0) {
        // Palette.
        if (info->photometric == 0 || info->photometric == 1 || info->photometric == 4) {
            const int32_t depth = info->bits_per_sample[0];
            const int32_t n = depth > 8 || depth <= 0 ? 256 : 1 << depth;
            for (int32_t i = 0; i < n; ++i) {
                const auto g = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
                palette[i] = PXRGBQuad{g, g, g, 0};
            }
        } else {
            const TIF_ENTRY* map = TIF_info_tag_find(info, TIF_SLOT_COLOR_MAP, 0);
            if (info->photometric == 3) {
                // A palette page needs 3 x 2^depth entries; the ones it lacks stay black.
                const int32_t depth = info->bits_per_sample[0];
                const uint32_t needed = depth >= 1 && depth <= 8 ? 3u << depth : 768u;
                if (!map || !map->value || map->type != TIF_SHORT) {
                    TIF_WARN(KR_E_TIFF_INVALID_COLOR_MAP, 0, needed, "A palette page has no ColorMap");
                } else if (map->count < needed) {
                    TIF_WARN(KR_E_TIFF_INVALID_COLOR_MAP, map->count, needed, "The page's ColorMap is short");
                }
            }
            if (map && map->value && map->type == TIF_SHORT) {
                const auto* m = reinterpret_cast<const uint16_t*>(map->value);
                const uint32_t n = std::min<uint32_t>(map->count / 3, 256);
                const bool high = std::any_of(m, m + map->count, [](uint16_t x) { return x > 255; });
                const auto byte = [high](uint16_t x) { return static_cast<uint8_t>(high ? x >> 8 : x); };
                for (uint32_t j = 0; j < n; ++j) {
                    palette[j] =
                        PXRGBQuad{byte(m[2 * (map->count / 3) + j]), byte(m[map->count / 3 + j]), byte(m[j]), 0};
                }
            }
            if (info->bits_per_sample[0] == 1 && info->photometric == 3) {
                const bool has_map = map && map->value;
                const PXRGBQuad black{0, 0, 0, 0}, white{255, 255, 255, 0};
                switch (c.bitonal_palette_mode) {
                    case 0:
                        if (!has_map) palette[0] = black, palette[1] = white;
                        break;
                    case 2:
                        if (!has_map) {
                            palette[0] = white, palette[1] = black;
                        } else {
                            const int s0 = palette[0].blue + palette[0].green + palette[0].red;
                            const int s1 = palette[1].blue + palette[1].green + palette[1].red;
                            if (s1 < s0 || s0 == s1)
                                palette[0] = white, palette[1] = black;
                            else
                                palette[0] = black, palette[1] = white;
                        }
                        break;
                    default: break;
                }
            }
        }
        // Resolution.
        int64_t unit = 2;
        info->resolution.unit = 3;
        if (TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_RESOLUTION_UNIT, 0), &unit)) {
            info->resolution.unit = unit == 1 ? 1 : (unit == 3 ? 4 : 3);
        }
        const auto rational = [&](int32_t slot, int32_t* num, int32_t* den) {
            *num = 0;
            *den = 1;
            const TIF_ENTRY* e = TIF_info_tag_find(info, slot, 0);
            if (e && e->value && e->type == TIF_RATIONAL && e->count >= 1) {
                const auto* r = reinterpret_cast<const uint32_t*>(e->value);
                *num = static_cast<int32_t>(r[0]);
                *den = static_cast<int32_t>(r[1]);
            }
        };
        rational(TIF_SLOT_X_RESOLUTION, &info->resolution.x_numerator, &info->resolution.x_denominator);
        rational(TIF_SLOT_Y_RESOLUTION, &info->resolution.y_numerator, &info->resolution.y_denominator);
        if (info->resolution.x_denominator == 0 || info->resolution.y_denominator == 0) {
            info->resolution = PXResolution{0, 1, 0, 1, 1};
        }
    }
    if (result == 0) {
        // Strips and tiles.
        if (info->tiled) {
            const TIF_ENTRY* offsets = TIF_tile_offsets_find(info);
            if (!integer_entry(offsets) || info->first_tile >= offsets->count) {
                result = TIF_ERR(KR_E_TIFF_REQUIRED_INFORMATION_MISSING, info->first_tile, 0);
            } else {
                info->strip_offsets = long_array(tag, offsets, info->first_tile);
                info->offset_count = static_cast<int32_t>(offsets->count - info->first_tile);
                info->strip_count = 1;
                // A tile's planes lie a whole plane's tiles apart: the grid's, however few the file
                // names; a tile whose last plane the file names no place for fails as a missing one.
                const int64_t stride = TIF_tiles_per_plane(info);
                info->strips_per_plane = static_cast<int32_t>(std::clamp<int64_t>(stride, 1, INT32_MAX));
                const bool planes = info->planar == 2 && info->samples > 1;
                const int64_t last = px_checked_mul(info->samples - 1, stride);
                if (planes && (last < 0 || int64_t{info->first_tile} + last >= int64_t{offsets->count}))
                    result = TIF_ERR(KR_E_TIFF_REQUIRED_INFORMATION_MISSING, info->first_tile, info->samples - 1);
                const TIF_ENTRY* counts = TIF_tile_byte_counts_find(info);
                if (integer_entry(counts)) {
                    if (counts->count == offsets->count) {
                        info->strip_byte_counts = long_array(tag, counts, info->first_tile);
                    } else {
                        result = TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, counts->count, offsets->count);
                    }
                }
                info->rows_per_strip = static_cast<int32_t>(info->height);
            }
        } else {
            const TIF_ENTRY* offsets = TIF_info_tag_find(info, TIF_SLOT_STRIP_OFFSETS, 0);
            if (!integer_entry(offsets)) offsets = TIF_info_tag_find(info, TIF_SLOT_TILE_OFFSETS, 0);
            if (!integer_entry(offsets)) {
                info->offset_count = info->strip_count = 1;
                info->strip_offsets = alloc_array<uint32_t>(tag, 1);
                if (info->strip_offsets) {
                    info->strip_offsets[0] = TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_JPEG_IF, 0), &v)
                                                 ? static_cast<uint32_t>(v)
                                                 : info->ifd_data_end - info->base_offset;
                }
            } else {
                info->strip_offsets = long_array(tag, offsets, 0);
                info->offset_count = info->strip_count = static_cast<int32_t>(offsets->count);
                const TIF_ENTRY* counts = TIF_info_tag_find(info, TIF_SLOT_STRIP_BYTE_COUNTS, 0);
                if (!integer_entry(counts)) counts = TIF_info_tag_find(info, TIF_SLOT_TILE_BYTE_COUNTS, 0);
                if (integer_entry(counts) && counts->count == offsets->count) {
                    info->strip_byte_counts = long_array(tag, counts, 0);
                }
            }
            if (!info->strip_offsets) result = TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, info->offset_count);
            int64_t rows = info->height;
            const TIF_ENTRY* rps = TIF_info_tag_find(info, TIF_SLOT_ROWS_PER_STRIP, 0);
            if (rps) {
                rows = 1;
                TIF_entry_first_value(rps, &rows);
                if (rows <= 0) TIF_WARN(KR_E_CANT_READ_HEADER, rows, info->height, "RowsPerStrip is 0");
                rows = std::max<int64_t>(rows, info->height / std::max(info->strip_count, 1));
                rows = std::min<int64_t>(rows, info->height);
            }
            info->rows_per_strip = static_cast<int32_t>(std::clamp<int64_t>(rows, 1, INT32_MAX));
            if (info->planar == 2) {
                info->strips_per_plane = std::max(1, info->strip_count / std::max<int32_t>(info->samples, 1));
                if (info->compression != 8 && info->compression != 32946) info->strip_count = info->strips_per_plane;
            }
        }
    }
    if (result == 0 && info->strip_offsets && info->strip_byte_counts) {
        // Strips the file cannot hold: the readers stop at its end, the caller learns why.
        const int64_t length = IO_stream_length_get(io);
        for (int32_t k = 0; length >= 0 && k < info->offset_count; ++k) {
            const int64_t end = int64_t{info->base_offset} + info->strip_offsets[k] + info->strip_byte_counts[k];
            if (end > length) {
                TIF_WARN(KR_E_CANT_READ_HEADER, k, end - length, "A strip's byte count passes the end of the file");
                break;
            }
        }
    }
    if (result == 0) {
        const TIF_ENTRY* sw = TIF_info_tag_find(info, TIF_SLOT_SOFTWARE, 0);
        if (sw && sw->value && sw->type == TIF_ASCII) {
            const char* s = reinterpret_cast<const char*>(sw->value);
            if (std::strncmp(s, "Oi/GFS, writer v00.06.00P", 25) == 0 ||
                std::strncmp(s, "Oi/GFS, writer v00.06.01P", 25) == 0) {
                info->gfs_quirk = 1;
            }
        }
    }
    // One plane is a chunky page, whatever PlanarConfiguration says: its rows are read as such.
    if (info->planar == 2 && (info->samples == 1 || (info->samples > 1 && info->offset_count == 1))) info->planar = 1;
    return KR_error_check();
}

int32_t TIF_info_free(KR_memm_tag tag, TIF_INFO* info, TIF_FILE_STATE* state) {
    if (!info) return KR_error_check();
    // Everything else lives under the call's tag, which the caller frees as a whole.
    // The page's own IFD goes, with the sub-IFD a path may have made current.
    TIF_IFD* page = info->ifd_root ? info->ifd_root : info->ifd;
    if (page && !info->ifd_from_cache) {
        TIF_IFD_delete(tag, page);
    } else if (page && TIF_file_state_valid(state) && state->memory_tag != tag) {
        KR_MEMM_FREE(tag, page);
    }
    info->ifd = info->ifd_root = nullptr;
    info->strip_offsets = nullptr;
    info->strip_byte_counts = nullptr;
    return KR_error_check();
}

int32_t TIF_colorspace_get(TIF_INFO* info) {
    const int32_t colour = static_cast<int32_t>(info->samples) - info->extra_count;
    int32_t cs = 0;
    if (info->samples == 1 && info->bits_per_sample[0] == 1) return PX_COLORSPACE_INDEXED;
    if (colour == 1) {
        // WhiteIsZero samples arrive inverted: with alpha beside them the page is grey at every
        // depth, as a BlackIsZero one is, so that the alpha stays alpha (a palette page would take
        // it for an extra channel, and a stitched page's tiles would lose it).
        const bool white_with_alpha = info->photometric == 0 && info->extra_count > 0;
        if (info->photometric == 1 || white_with_alpha ||
            ((info->photometric == 0 || info->photometric == 32803) && info->bits_per_sample[0] > 8)) {
            cs = PX_COLORSPACE_GY;
        } else {
            return info->extra_count ? (PX_COLORSPACE_INDEXED | PX_COLORSPACE_EXTRA) : PX_COLORSPACE_INDEXED;
        }
    } else {
        switch (info->photometric) {
            case 2:
            case 6:
            case 34892: cs = PX_COLORSPACE_RGB; break;
            case 5: return PX_COLORSPACE_CMYK | (info->extra_count ? PX_COLORSPACE_EXTRA : 0);
            case 8:
            case 9: return PX_COLORSPACE_LAB | (info->extra_count ? PX_COLORSPACE_EXTRA : 0);
            case 32803: return PX_COLORSPACE_GY | PX_COLORSPACE_EXTRA;
            default:
                TIF_ERR_TEXT(KR_E_INVALID_FILE_HEADER, info->photometric, 0,
                             "Wrong PhotoInterpretation for multi-channel image.");
                return 0;
        }
    }
    if (info->extra_count > 0) {
        const int16_t first = info->extra_samples ? info->extra_samples[0] : 0;
        cs |= first == 1 ? PX_COLORSPACE_PALPHA : (first == 2 ? PX_COLORSPACE_ALPHA : PX_COLORSPACE_EXTRA);
        if (info->extra_count > 1) cs |= PX_COLORSPACE_EXTRA;
    }
    return cs;
}

int32_t TIF_extra_channels_set(KR_memm_tag tag, const TiffControlBlock*, TIF_INFO* info, const PXRGBQuad* palette,
                               PXDIB** out) {
    *out = nullptr;
    // A page the library cannot describe is refused for its compression when that is not decoded
    // either (SGILog's LogL and LogLuv pages): the description's own complaint would hide the cause.
    const int32_t records = KR_err_count_get();
    const auto undescribed = [&]() {
        if (!TIF_compression_decoded(info->compression)) {
            KR_err_records_drop_to(records);
            return TIF_compression_refuse(info->compression);
        }
        return KR_error_check() ? KR_error_check() : TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, info->width, info->height);
    };
    const int32_t cs = TIF_colorspace_get(info);
    if (cs == 0) return undescribed();
    auto* depths = alloc_array<int64_t>(tag, info->samples);
    if (!depths) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, info->samples * 8);
    for (int32_t i = 0; i < info->samples; ++i) {
        // 2-bit samples arrive one to a byte, as a 4-bit page holds them; 24-bit ones in 32 bits.
        const int16_t d = info->bits_per_sample[i];
        depths[i] = d == 2 ? 4 : d == 24 ? 32 : d;
    }
    if (DIB_info_create(out, info->width, info->height, cs, info->samples, depths) != 0 || !*out) {
        DIB_info_delete(*out);
        *out = nullptr;
        return undescribed();
    }
    DIB_resolution_set(*out, &info->resolution);
    int32_t channels = info->extra_count;
    if (cs & (PX_COLORSPACE_ALPHA | PX_COLORSPACE_PALPHA)) --channels;
    if (channels > 0 && info->display_infos && info->display_info_count > 0) {
        // The page's own descriptions, from its Photoshop resources.
        PXExtraChannelInfo* descriptions[TIF_SAMPLES_MAX] = {};
        const int32_t skip = info->extra_count > 0 && info->extra_samples && info->extra_samples[0] == 1;
        const int32_t made = TIF_extra_channel_infos_create(info->channel_names, info->channel_name_count,
                                                            info->display_infos, info->display_info_count, skip,
                                                            descriptions, std::min<int32_t>(channels, TIF_SAMPLES_MAX));
        if (made > 0) DIB_extra_channel_info_update_from(*out, descriptions, made);
        for (int32_t i = 0; i < made; ++i) iPX_extra_channel_delete(descriptions[i]);
    } else if (channels > 0) {
        PXExtraChannelInfo* descriptions[TIF_SAMPLES_MAX] = {};
        int32_t made = 0;
        for (int32_t i = 0; i < channels; ++i) {
            PXPixel* red = iPX_pixel_create(3, 16);
            if (!red) break;
            iPX_pixel_value_set(red, 0, 65535);
            PXExtraChannelInfo* d = nullptr;
            if (iPX_extra_mask_color_channel_info_create(0, PX_COLORSPACE_RGB, red, &d) == 0 && d) {
                iPX_extra_channel_opacity_set(d, 50);
                char name[32];
                std::snprintf(name, sizeof(name), "Alpha %d", i);
                iPX_extra_channel_name_set(d, name);
                descriptions[made++] = d;
            }
            iPX_pixel_delete(red);
        }
        if (made > 0) DIB_extra_channel_info_update_from(*out, descriptions, made);
        for (int32_t i = 0; i < made; ++i) iPX_extra_channel_delete(descriptions[i]);
    }
    if (KR_error_check() == 0 && (cs & 0xFF) == PX_COLORSPACE_INDEXED) {
        if (!DIB_palette_pointer_get(*out)) DIB_palette_alloc(*out);
        PXRGBQuad* p = DIB_palette_pointer_get(*out);
        const int64_t entries = std::min<int64_t>(DIB_palette_entries_get(*out), 256);
        if (p && entries > 0) std::memcpy(p, palette, static_cast<size_t>(entries) * sizeof(PXRGBQuad));
    }
    return KR_error_check();
}
