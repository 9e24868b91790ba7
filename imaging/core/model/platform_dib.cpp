/*
 * Moves pixel rows between a DIB's own channel layout and the Windows bitmap layout, and builds
 * the header that describes such a bitmap. platform_layout_get picks the platform structure; the
 * exporter and importer constructors compare it with the DIB's and settle once which steps each
 * row needs. An outgoing row is converted first and then packed or byte-swapped, while an incoming
 * row is unpacked or swapped first and then converted. Both classes keep a scratch row that their
 * row calls overwrite, so one object handles one row at a time.
 */
#include "platform_dib.h"

#include <algorithm>
#include <cstring>

#include "colour/colorspace_engine.h"
#include "platform/common/byte_order.h"
#include "px_dib.h"
#include "px_dib_runends.h"
#include "px_palette.h"
#include "raster_limits.h"
#include "raster_pack.h"
#include "sample_bytes.h"
#include "runtime/px_exception.h"

namespace {

// Largest value of a depth: 8 gives 255, and 0 or less gives 0. Depths of 64 and above are
// answered separately because shifting a 64-bit value by 64 is undefined.
uint64_t max_of(int64_t depth) { return depth <= 0 ? 0 : (depth >= 64 ? UINT64_MAX : (uint64_t{1} << depth) - 1); }

// v of depth from, rescaled to depth to with rounding.
uint64_t rescale(uint64_t v, int64_t from, int64_t to) {
    if (from == to) return v;
    const uint64_t src_max = max_of(from);
    const uint64_t dst_max = max_of(to);
    // A source of depth 0 carries no level, and its maximum of 0 would be the divisor below.
    if (src_max == 0) return 0;
    // Storage is wider than many depths, so a sample can exceed its nominal maximum; clamping
    // keeps the result within dst_max.
    v = std::min(v, src_max);
    // The product can need more than 64 bits, hence the 128-bit type. Adding half the divisor
    // rounds to nearest: 5 of depth 4 taken to depth 8 is (5 x 255 + 7) / 15 = 85.
    const unsigned __int128 scaled = (static_cast<unsigned __int128>(v) * dst_max + src_max / 2) / src_max;
    return static_cast<uint64_t>(scaled);
}

// Tells whether rows need conversion. A grey DIB matches an indexed platform layout of equal
// depth, so its levels go out unchanged as indices. Channel counts are part of the depths
// comparison, so an additional alpha channel alone makes the layouts differ.
bool layouts_differ(int32_t dib_id, const PXChannelDepths& dib_depths, const platform_layout& p) {
    const bool same_space = dib_id == p.colorspace || (dib_id == PX_CS_GY && p.colorspace == PX_CS_INDEXED);
    return !(same_space && dib_depths == p.depths);
}

}  // namespace

// Per-pixel conversion between the DIB's structure and the platform structure: depth changes,
// dropping or filling alpha and extra channels, grey and indexed values, CMYK to RGB and a single
// channel spread over RGB here; every other pair of colour spaces through the conversion engine.
class platform_converter {
public:
    // Chooses the conversion kind once, so that Convert only branches on it. The values may carry
    // flags: the identifiers are masked to the low byte for the choice, while the engine gets the
    // full values.
    platform_converter(int32_t from_value, const PXChannelDepths& from, int32_t to_value, const PXChannelDepths& to)
        : from_id_(from_value & 0xFF), to_id_(to_value & 0xFF), from_(from), to_(to) {
        from_bytes_ = from.StorageBits() / 8;
        to_bytes_ = to.StorageBits() / 8;
        to_alpha_ = (to_value & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) != 0;
        const bool family =
            from_id_ == to_id_ || from_id_ == PX_CS_NONE || to_id_ == PX_CS_NONE ||
            ((from_id_ == PX_CS_GY || from_id_ == PX_CS_INDEXED) && (to_id_ == PX_CS_GY || to_id_ == PX_CS_INDEXED));
        // An index is a table position, not a level: between two indexed structures it is kept.
        keep_index_ = from_id_ == PX_CS_INDEXED && to_id_ == PX_CS_INDEXED;
        // The order of these tests matters: equal or unspecified spaces and grey/indexed pairs
        // need only depth changes. CMYK with fewer than four channels fails the next test and goes
        // to the engine, since the direct formula reads a fourth sample.
        if (family) {
            kind_ = kind::same;
        } else if (to_id_ == PX_CS_RGB && from_id_ == PX_CS_CMYK && from.Count() >= 4) {
            kind_ = kind::cmyk_to_rgb;
        } else if (to_id_ == PX_CS_RGB && from_id_ == PX_CS_GY) {
            kind_ = kind::spread;
        } else {
            // Every other pair goes through the colour-space conversion engine.
            kind_ = kind::engine;
            engine_.reset(new PXColorSpaceConverter(PXColorSpace(from_value), PXColorSpaceAttribs(), from,
                                                    PXColorSpace(to_value), to.Data(), to.Count(), nullptr, 0, nullptr,
                                                    nullptr));
        }
        // Channels below this index hold colour, and the one at this index is where alpha goes. An
        // identifier without colour channels of its own makes every target channel count as
        // colour.
        colour_channels_ = PXColorSpace(to_value & 0xFF).ColorChannelCount();
        if (colour_channels_ == 0) colour_channels_ = to.Count();
    }

    int64_t FromPixelBytes() const { return from_bytes_ * from_.Count(); }
    int64_t ToPixelBytes() const { return to_bytes_ * to_.Count(); }

    // Converts count pixels from source to destination. Neither length is checked here, so the
    // caller must supply count x FromPixelBytes() readable and count x ToPixelBytes() writable
    // bytes. Each sample is first reduced to v and then stored in the target's sample size;
    // channels that no branch fills are written as 0.
    void Convert(const uint8_t* source, uint8_t* destination, int64_t count) const {
        if (kind_ == kind::engine) {
            engine_->ApplyToRaster(source, destination, count);
            return;
        }
        const int64_t fn = from_.Count();
        const int64_t tn = to_.Count();
        const int64_t fp = FromPixelBytes();
        const int64_t tp = ToPixelBytes();
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* s = source + i * fp;
            uint8_t* d = destination + i * tp;
            for (int64_t c = 0; c < tn; ++c) {
                uint64_t v = 0;
                if (kind_ == kind::cmyk_to_rgb) {
                    // Ink amounts are brought to 16 bits first, so that the four source channels
                    // may have different depths.
                    const uint64_t k = rescale(px_sample_get(s + 3 * from_bytes_, from_bytes_), from_[3], 16);
                    const uint64_t x =
                        c < 3 ? rescale(px_sample_get(s + c * from_bytes_, from_bytes_), from_[c], 16) : 0;
                    // Light left by the ink times light left by black. With 8-bit samples, ink 0
                    // and black 128 give 65535 - 32896 = 32639, which becomes 127 in 8 bits.
                    // Target channels after the third get full value.
                    const uint64_t level = c < 3 ? (65535 - x) * (65535 - k) / 65535 : max_of(16);
                    v = rescale(level, 16, to_[c]);
                } else if (c < colour_channels_ && fn > 0) {
                    // A single channel feeds all colour channels when spreading; otherwise a
                    // source with fewer channels repeats its last one instead of reading past the
                    // pixel.
                    const int64_t sc = kind_ == kind::spread ? 0 : std::min(c, fn - 1);
                    const uint64_t raw = px_sample_get(s + sc * from_bytes_, from_bytes_);
                    // Index 200 going to 4 bits is capped at 15, whereas a grey level of 200 would
                    // be scaled to 12.
                    v = keep_index_ ? std::min(raw, max_of(to_[c])) : rescale(raw, from_[sc], to_[c]);
                } else if (kind_ == kind::same && c < fn) {
                    // Channels after the colour ones, such as alpha, are carried over by position
                    // as long as the source has them.
                    v = rescale(px_sample_get(s + c * from_bytes_, from_bytes_), from_[c], to_[c]);
                } else if (to_alpha_ && c == colour_channels_) {
                    v = max_of(to_[c]);  // a new alpha channel is opaque
                }
                px_sample_put(d + c * to_bytes_, to_bytes_, v);
            }
        }
    }

private:
    enum class kind { same, cmyk_to_rgb, spread, engine };
    int32_t from_id_;
    int32_t to_id_;
    PXChannelDepths from_;
    PXChannelDepths to_;
    int64_t from_bytes_ = 1;
    int64_t to_bytes_ = 1;
    int64_t colour_channels_ = 0;
    bool to_alpha_ = false;
    bool keep_index_ = false;
    kind kind_ = kind::same;
    std::unique_ptr<PXColorSpaceConverter> engine_;
};

// Reads exactly 40 bytes at fixed offsets and validates nothing, so callers must check size and
// dimensions themselves. Width, height and resolutions are reinterpreted as signed, which
// preserves a negative height.
PXBitmapInfoHeader bitmap_info_header_read(const uint8_t* b) {
    PXBitmapInfoHeader h{};
    h.size = load_le32(b);
    h.width = static_cast<int32_t>(load_le32(b + 4));
    h.height = static_cast<int32_t>(load_le32(b + 8));
    h.planes = load_le16(b + 12);
    h.bit_count = load_le16(b + 14);
    h.compression = load_le32(b + 16);
    h.image_size = load_le32(b + 20);
    h.x_pels_per_meter = static_cast<int32_t>(load_le32(b + 24));
    h.y_pels_per_meter = static_cast<int32_t>(load_le32(b + 28));
    h.colors_used = load_le32(b + 32);
    h.colors_important = load_le32(b + 36);
    return h;
}

// Mirrors bitmap_info_header_read offset for offset; the two must change together. The buffer must
// have room for 40 bytes.
void bitmap_info_header_write(const PXBitmapInfoHeader& h, uint8_t* b) {
    store_le32(b, h.size);
    store_le32(b + 4, static_cast<uint32_t>(h.width));
    store_le32(b + 8, static_cast<uint32_t>(h.height));
    store_le16(b + 12, h.planes);
    store_le16(b + 14, h.bit_count);
    store_le32(b + 16, h.compression);
    store_le32(b + 20, h.image_size);
    store_le32(b + 24, static_cast<uint32_t>(h.x_pels_per_meter));
    store_le32(b + 28, static_cast<uint32_t>(h.y_pels_per_meter));
    store_le32(b + 32, h.colors_used);
    store_le32(b + 36, h.colors_important);
}

// Rounds a row up to whole 32-bit words: 33 pixels of 1 bit need two words, so 8 bytes. Depths 9
// to 16 occupy 16 bits per pixel.
int64_t bitmap_row_size(int64_t bit_count, int64_t width) {
    const int64_t b = (bit_count >= 9 && bit_count <= 16) ? 16 : bit_count;
    const int64_t bits = px_checked_mul(b, width);
    // Besides a negative product, this refuses one so large that adding 31 would overflow.
    if (bits < 0 || bits > INT64_MAX - 31) return -1;
    return ((bits + 31) / 32) * 4;
}

// Maps a colour space and its first channel's depth to the nearest structure the platform can
// hold. The first depth stands for the whole pixel, with 8 assumed when there are no channels.
platform_layout platform_layout_get(int32_t id, const PXChannelDepths& depths, int32_t extended) {
    platform_layout p;
    const int64_t first = depths.Count() > 0 ? depths[0] : 8;
    if (id == PX_CS_GY && first > 8 && extended == 1) {
        p.colorspace = PX_CS_GY;
        // The depth itself is kept up to 16, so 12-bit grey stays 12-bit and needs no conversion,
        // while 20-bit grey is reduced to 16.
        p.depths = PXChannelDepths(1, std::min<int64_t>(first, 16));
    } else if (id == PX_CS_GY || id == PX_CS_INDEXED) {
        p.colorspace = PX_CS_INDEXED;
        // Depth 1 stays 1, depths 2 to 4 become 4, and larger ones become 8.
        p.depths = PXChannelDepths(1, first == 1 ? 1 : (first < 5 ? 4 : 8));
    } else if (id == PX_CS_CMYK && extended == 1) {
        p.colorspace = PX_CS_CMYK;
        p.depths = PXChannelDepths(4, 8);
    } else {
        // Everything else leaves as three 8-bit channels, so alpha and extra channels have no
        // place in the result.
        p.colorspace = PX_CS_RGB;
        p.depths = PXChannelDepths(3, 8);
    }
    p.total_bits = p.depths.BitsPerPixel();
    return p;
}

int64_t platform_bits_per_pixel_get(const PXDIB* dib, int32_t extended) {
    if (!dib) return 0;
    return platform_layout_get(dib->ColorSpaceGet().id(), dib->DepthsGet(), extended).total_bits;
}

int64_t pixel_array_size_calc(int64_t n, int64_t t, int32_t format, int32_t padding) {
    // Must come before the format tests, which accept 16 but not, say, 12.
    if (t >= 9 && t <= 16) t = 16;
    int64_t bits = -1;
    // Unpacked pixels of 1, 4 or 8 bits take a whole byte each.
    if (format == PX_PIXEL_UNPACKED && (t == 1 || t == 4 || t == 8)) {
        bits = px_checked_mul(8, n);
    } else if ((format == PX_PIXEL_UNPACKED && (t == 16 || t == 24 || t == 32)) || format == PX_PIXEL_PACKED) {
        bits = px_checked_mul(n, t);
    } else {
        return 0;
    }
    if (bits < 0 || bits > INT64_MAX - 31) return -1;
    if (format == PX_PIXEL_UNPACKED && (t == 1 || t == 4 || t == 8) && !padding) return n;
    // Three packed 4-bit pixels are 12 bits: 2 bytes without padding, and with it (12 + 31) >> 3 =
    // 5, masked down to 4.
    return padding ? ((bits + 31) >> 3) & ~int64_t{3} : (bits + 7) >> 3;
}

// Every check precedes the first write, so a raised error leaves the caller's header untouched.
void platform_dib_header_init(PXBitmapInfoHeader* header, int64_t width, int64_t height, int32_t colorspace,
                              int64_t bpp, int64_t x_resolution, int64_t y_resolution, int32_t extended) {
    if (!header) PX_RAISE(-3380, nullptr, 0, 0);
    uint32_t compression = 0;
    int64_t bit_count = 0;
    // Compares the full colour-space value, flags included, so RGB or grey with an alpha flag
    // matches no branch and raises -401.
    if (colorspace == PX_CS_RGB && bpp == 24) {
        bit_count = 24;
    } else if ((colorspace == PX_CS_GY || colorspace == PX_CS_INDEXED) && (bpp == 1 || bpp == 4 || bpp == 8)) {
        bit_count = bpp;
    } else if (colorspace == PX_CS_GY && bpp >= 9 && bpp <= 16 && extended == 1) {
        // The header records the real depth, such as 12, and the compression code marks the
        // layout; the row size still counts 16 bits per pixel.
        bit_count = bpp;
        compression = PX_BI_DEEP_GREY;
    } else if (colorspace == PX_CS_CMYK && bpp == 32 && extended == 1) {
        bit_count = 32;
        compression = PX_BI_CMYK;
    } else {
        PX_RAISE(-401, nullptr, colorspace, bpp);
    }
    const int64_t row = bitmap_row_size(bit_count, width);
    const int64_t image = row < 0 ? -1 : px_checked_mul(row, height);
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || image < 0) {
        PX_RAISE(-401, nullptr, width, height);
    }
    *header = PXBitmapInfoHeader{};
    header->size = 40;
    header->width = static_cast<int32_t>(width);
    header->height = static_cast<int32_t>(height);
    header->planes = 1;
    header->bit_count = static_cast<uint16_t>(bit_count);
    header->compression = compression;
    // The field is 32 bits wide; a larger image says 0, which readers take as "compute it".
    header->image_size = image <= UINT32_MAX ? static_cast<uint32_t>(image) : 0;
    // Negative resolutions become 0 and oversized ones are capped, so the cast cannot change the
    // sign.
    header->x_pels_per_meter = static_cast<int32_t>(std::clamp<int64_t>(x_resolution, 0, INT32_MAX));
    header->y_pels_per_meter = static_cast<int32_t>(std::clamp<int64_t>(y_resolution, 0, INT32_MAX));
}

// Describes the DIB's own structure, not the layout platform_layout_get would choose. RGB with 16
// bits per channel sums to 48 bits and raises -401, even though the exporter can convert it.
void platform_dib_header_init(PXBitmapInfoHeader* header, const PXDIB* dib, int32_t extended) {
    if (!dib) PX_RAISE(-3380, nullptr, 0, 0);
    platform_dib_header_init(header, dib->WidthGet(), dib->HeightGet(), dib->ColorSpaceGet().value(),
                             dib->BitsPerPixelGetSum(), dib->ResolutionXGet(), dib->ResolutionYGet(), extended);
}

// ---- exporter ----------------------------------------------------------------------------------

PXPlatformRasterExporter::PXPlatformRasterExporter(const PXDIB* dib, int64_t start, int64_t count, int32_t extended,
                                                   int32_t /*conversion_option*/, int32_t format)
    : dib_(dib), start_(start), count_(count), format_(format) {
    if (!dib) PX_RAISE(-3380, nullptr, 0, 0);
    if (start < 0 || count < 0) PX_RAISE(-401, nullptr, start, count);
    const PXColorSpace& cs = dib->ColorSpaceGet();
    layout_ = platform_layout_get(cs.id(), dib->DepthsGet(), extended);
    runs_ = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    // Bytes from one pixel to the next in the DIB's own row; RowExport uses it to skip to the
    // first exported column.
    source_pixel_bytes_ = dib->StorageBitsGet() / 8 * dib->ChannelCount();
    // Run lists are expanded straight into packed bits, so they never go through the converter.
    convert_ = !runs_ && layouts_differ(cs.id(), dib->DepthsGet(), layout_);
    if (convert_) {
        converter_ =
            std::make_unique<platform_converter>(cs.value(), dib->DepthsGet(), layout_.colorspace, layout_.depths);
    }
    // One-bit output exists only in packed form. Four-bit output may stay unpacked, in which case
    // no flag is set and each index is copied as one byte.
    if (layout_.total_bits == 1) {
        if (format != PX_PIXEL_PACKED) PX_RAISE(-200, "Not implemented", format, 0);
        pack1_ = true;
    } else if (layout_.total_bits == 4 && format == PX_PIXEL_PACKED) {
        pack4_ = true;
    } else if (layout_.total_bits == 24) {
        swap_ = true;
    }
    // One row of the platform layout unpacked: what conversion and packing work in.
    const int64_t platform_bytes = std::max<int64_t>(1, (layout_.total_bits + 7) / 8);
    // Sized for count pixels of the platform layout, so RowExport can convert a full segment
    // without checking the size again.
    const int64_t size = px_checked_mul(platform_bytes, count);
    if (!px_raster_size_ok(size)) PX_RAISE(-401, nullptr, count, 0);
    work_.assign(static_cast<std::size_t>(size) + 8, 0);
}

PXPlatformRasterExporter::~PXPlatformRasterExporter() = default;

// The count is the caller's own and may differ from the segment length given at construction.
int64_t PXPlatformRasterExporter::SizeGet(int64_t count, int32_t padding) const {
    return pixel_array_size_calc(count, layout_.total_bits, format_, padding);
}

// Works in place and is its own inverse. IsDirect() ignores this exchange, so a caller that copies
// 24-bit rows itself still has to call it. An incomplete group at the end stays as it is.
void PXPlatformRasterExporter::PostProcess(void* data, int64_t length) const {
    if (!swap_ || !data) return;
    auto* p = static_cast<uint8_t*>(data);
    for (int64_t i = 0; i + 3 <= length; i += 3) std::swap(p[i], p[i + 2]);
}

// Steps run in a fixed order: a run list is handled and finished first, then conversion into
// work_, then packing or a plain copy. Output stops at length bytes, so a short destination loses
// the last pixels rather than being overrun.
void PXPlatformRasterExporter::RowExport(const void* source, void* destination, int64_t length) {
    if (!source || !destination || length <= 0) PX_RAISE(-401, nullptr, length, 0);
    auto* out = static_cast<uint8_t*>(destination);
    const int64_t platform_bytes = (layout_.total_bits + 7) / 8;
    if (runs_) {
        // A run list: the packed bits of pixels start .. start + count - 1.
        std::memset(out, 0, static_cast<std::size_t>(length));
        runs_to_packed_range(static_cast<const int64_t*>(source), out, length, start_, count_);
        return;
    }
    // The segment starts start pixels into the DIB's own row.
    const uint8_t* in = static_cast<const uint8_t*>(source) + start_ * source_pixel_bytes_;
    if (convert_) {
        converter_->Convert(in, work_.data(), count_);
        in = work_.data();
    }
    if (pack4_ || pack1_) {
        // Pixels are merged into the bytes with OR, so old contents must be cleared first; unused
        // trailing bits also end up 0.
        std::memset(out, 0, static_cast<std::size_t>(length));
        const int64_t per_byte = pack4_ ? 2 : 8;
        for (int64_t i = 0; i < count_ && i / per_byte < length; ++i) {
            if (pack4_) {
                // The first pixel takes the high half: indices 10 and 3 give 0xA3.
                out[i / 2] |= static_cast<uint8_t>((in[i] & 0x0F) << (i % 2 ? 0 : 4));
            } else if (in[i] & 1) {
                // The first pixel is the highest bit: 1, 0, 1 gives 0xA0.
                out[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
            }
        }
        return;
    }
    const int64_t n = std::min(length, px_checked_mul(count_, platform_bytes));
    if (n > 0) std::memcpy(out, in, static_cast<std::size_t>(n));
    // The exchange happens on the copy, so the DIB's own row keeps its order.
    if (swap_) PostProcess(out, n);
}

// Reads the palette of the DIB passed in, not of the one given at construction. A grey DIB also
// has an indexed platform layout, and without a palette it yields NULL.
PXPalette* PXPlatformRasterExporter::PaletteGet(const PXDIB* dib) const {
    if (layout_.colorspace != PX_CS_INDEXED || !dib || !dib->PaletteGet()) return nullptr;
    return dib->PaletteGet()->Clone();
}

// ---- importer ----------------------------------------------------------------------------------

PXPlatformRasterImporter::PXPlatformRasterImporter(const PXDIB* dib, int64_t count, int32_t extended, int32_t format)
    : count_(count), format_(format) {
    if (!dib) PX_RAISE(-3380, nullptr, 0, 0);
    if (count < 0) PX_RAISE(-401, nullptr, count, 0);
    const PXColorSpace& cs = dib->ColorSpaceGet();
    layout_ = platform_layout_get(cs.id(), dib->DepthsGet(), extended);
    convert_ = layouts_differ(cs.id(), dib->DepthsGet(), layout_);
    if (convert_) {
        // Runs opposite to the exporter: from the platform layout to the DIB's. The DIB's full
        // value is passed so that its alpha flag makes the converter fill a missing alpha channel
        // as opaque.
        converter_ =
            std::make_unique<platform_converter>(layout_.colorspace, layout_.depths, cs.value(), dib->DepthsGet());
    }
    if (layout_.total_bits == 1) {
        if (format != PX_PIXEL_PACKED) PX_RAISE(-200, "Not implemented", format, 0);
        unpack1_ = true;
    } else if (layout_.total_bits == 4 && format == PX_PIXEL_PACKED) {
        unpack4_ = true;
    } else if (layout_.total_bits == 24) {
        swap_ = true;
    }
    platform_pixel_bytes_ = std::max<int64_t>(1, (layout_.total_bits + 7) / 8);
    // Only rows that must be unpacked or swapped can need an intermediate copy; others are read
    // directly from the source.
    if (unpack1_ || unpack4_ || swap_) {
        const int64_t size = px_checked_mul(platform_pixel_bytes_, count);
        if (!px_raster_size_ok(size)) PX_RAISE(-401, nullptr, count, 0);
        work_.assign(static_cast<std::size_t>(size) + 8, 0);
    }
}

PXPlatformRasterImporter::~PXPlatformRasterImporter() = default;

// Produces one stored sample per channel, so a 1-bit row becomes a byte of 0 or 1 per pixel, not a
// run list. Unlike RowExport, a length of 0 is accepted.
void PXPlatformRasterImporter::RowImport(const void* source, void* destination, int64_t length) {
    if (!source || !destination || length < 0) PX_RAISE(-401, nullptr, length, 0);
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const bool unpacked = unpack1_ || unpack4_ || swap_;
    // Without conversion the unpacked row is the result; with it, the converter's input.
    uint8_t* target = convert_ && unpacked ? work_.data() : out;
    // High half first, matching the exporter: 0xA3 gives 10 and then 3. Each loop here is bounded
    // by both the pixel count and length, so a short row is not read past its end.
    if (unpack4_) {
        for (int64_t i = 0; i < count_ && i / 2 < length; ++i) {
            target[i] = static_cast<uint8_t>(i % 2 ? in[i / 2] & 0x0F : in[i / 2] >> 4);
        }
    } else if (unpack1_) {
        for (int64_t i = 0; i < count_ && i / 8 < length; ++i) target[i] = (in[i / 8] >> (7 - i % 8)) & 1;
    } else if (swap_) {
        for (int64_t i = 0; i < count_ && i * 3 + 3 <= length; ++i) {
            target[i * 3] = in[i * 3 + 2];
            target[i * 3 + 1] = in[i * 3 + 1];
            target[i * 3 + 2] = in[i * 3];
        }
    }
    if (convert_) {
        // The converter reads count_ whole pixels and knows no length, so a short source has to be
        // refused before the call.
        if (!unpacked && length < px_checked_mul(count_, platform_pixel_bytes_)) PX_RAISE(-401, nullptr, length, 0);
        converter_->Convert(unpacked ? work_.data() : in, out, count_);
        return;
    }
    // When unpacking took place without conversion, the result is already in out and nothing
    // remains to copy.
    if (!unpacked) {
        const int64_t n = std::min(length, px_checked_mul(count_, platform_pixel_bytes_));
        if (n > 0) std::memcpy(out, in, static_cast<std::size_t>(n));
    }
}
