// The PNG writer: the page converted to a layout PNG holds, IHDR, the colour chunks, PLTE, pHYs,
// tRNS and the chunks built from metadata items, the rows (filter None) as zlib data in IDAT
// chunks of at most 32768 bytes, and IEND.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "colour/icc_manager.h"
#include "colour/io_colour.h"
#include "deflate.h"
#include "deflate_encode.h"
#include "io/format_converter.h"
#include "io/fltr_scopes.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "png_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// Upper limit for the data of one IDAT chunk: 70000 pending bytes go out as chunks of 32768, 32768
// and 4464 bytes.
constexpr uint32_t kIdatMax = 32768;
constexpr int32_t kPngGroupId = 33;
constexpr int32_t kPhysId = 0x70485973;  // "pHYs"

// Opens (kind 1) or closes (kind 3) a group of items offered to the application.
void metad_group(IO_context* io, KR_memm_tag tag, const char* name, int32_t id, int32_t kind) {
    ORr_IO_metad_item_convert_set(io, tag, "PNG", name, id, kind, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
}

struct RowContext {
    IO_context* io;
    const PXDIB* info;
    int64_t bits;      // bits per pixel of the layout (alpha not counted)
    int32_t channels;  // samples per pixel, alpha included
    int32_t depth;     // bits per sample
    int64_t width;
    // Set by png_row when a row cannot be had. That callback returns nothing, so this flag is how
    // the writer learns of the failure.
    int64_t failed;
};

// Row y in PNG form: filter byte 0, then the samples most significant first.
void png_row(DeflateSource* source, uint64_t y, uint8_t* out, uint32_t row_bytes) {
    auto* r = static_cast<RowContext*>(source->user_context);
    void* row = nullptr;
    // Once a row has failed, later calls return at once without asking for more rows. The output
    // buffer is then left as it was, so the result must not be used.
    if (r->failed || IO_raster_convert_get(r->io, static_cast<int64_t>(y), &row) != 0 || !row) {
        r->failed = 1;
        return;
    }
    const auto* in = static_cast<const uint8_t*>(row);
    out[0] = 0;
    uint8_t* p = out + 1;
    // row_bytes counts the filter byte, so the samples take one byte less.
    const uint32_t n = row_bytes - 1;
    if (r->depth == 1) {
        // One-bit rows arrive already packed, eight pixels to a byte, and are copied as they are.
        std::memcpy(p, in, n);
    } else if (r->depth == 4) {
        for (int64_t x = 0; x < r->width; ++x) {
            // Four-bit pixels arrive one to a byte and are packed two to a byte, the left one in
            // the high half. Pixels 3 and 10 give 0x30 and then 0x3A. The even pixel assigns the
            // byte, which clears old contents, and the odd one is merged in; with an odd width the
            // last low half stays 0.
            const uint8_t v = in[x] & 0x0F;
            p[x / 2] = static_cast<uint8_t>(x % 2 ? p[x / 2] | v : v << 4);
        }
    } else if (r->depth == 16) {
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            // The sample is read in the machine's own order and written by value, high byte first,
            // so 0x1234 becomes 0x12, 0x34 on any machine. memcpy avoids an unaligned read.
            uint16_t v = 0;
            std::memcpy(&v, in + i, 2);
            p[i] = static_cast<uint8_t>(v >> 8);
            p[i + 1] = static_cast<uint8_t>(v);
        }
    } else {
        std::memcpy(p, in, n);
    }
}

struct IdatWriter {
    IO_context* io;
    // Nonzero after a short write. It stops the loop in idat_flush, makes later flushes write
    // nothing, and is tested once more before IEND.
    int64_t failed;
};

// Flush callback of the encoder's block buffer: what it holds goes out as IDAT chunks.
int32_t idat_flush(IOb_buffer* b, void* user) {
    auto* w = static_cast<IdatWriter*>(user);
    // The buffer's used part is its size less what is still available; if nothing is pending, no
    // chunk is written.
    const int64_t pending = static_cast<int64_t>(b->size) - b->available;
    for (int64_t at = 0; at < pending && !w->failed;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kIdatMax, pending - at));
        uint8_t head[8];
        store_be32(head, n);
        std::memcpy(head + 4, "IDAT", 4);
        // A chunk's CRC covers its type and data but not its length. It is built in two steps from
        // the seed 0xFFFFFFFF, with the final inversion applied after the second.
        uint32_t crc = DEFLATE_crc32_update(0xFFFFFFFFu, "IDAT", 4);
        crc = DEFLATE_crc32_update(crc, b->buffer + at, n) ^ 0xFFFFFFFFu;
        uint8_t tail[4];
        store_be32(tail, crc);
        int64_t written = IO_write(w->io, head, 8);
        written += IO_write(w->io, b->buffer + at, static_cast<int32_t>(n));
        written += IO_write(w->io, tail, 4);
        // The 12 extra bytes are length, type and CRC, 4 each.
        if (written != int64_t{n} + 12) {
            w->failed = KR_ERR(KR_E_CANT_WRITE_HEADER, written, int64_t{n} + 12);
        }
        at += n;
    }
    // The buffer is released even after a failed write; the failure itself is passed on by the
    // return value 0.
    IOb_flush_done(b);
    return w->failed ? 0 : 1;
}

// An empty chunk has no data to write, so n of 0 returns 0 without calling IO_write, and the
// caller's byte count still adds up.
int64_t write_all(IO_context* io, const void* p, int64_t n) { return n ? IO_write(io, p, static_cast<int32_t>(n)) : 0; }

}  // namespace

// Offers the converter the layouts this writer can store and lets FC_layouts_choose pick one for
// the source. Layouts with alpha are offered just when controls are given and keep_alpha is set;
// otherwise 7 of the 11 remain.
int32_t PNG_write_layouts(const PXDIB* source, void* controls, int32_t, IO_context*, PXRasterFormatConverter** out) {
    const auto* c = static_cast<const PngControlBlock*>(controls);
    const int32_t a = PX_CS_FLAG_ALPHA;
    const FC_layout all[] = {
        {PX_CS_INDEXED, 1}, {PX_CS_INDEXED, 4}, {PX_CS_INDEXED, 8},  {PX_CS_RGB, 8}, {a | PX_CS_RGB, 8}, {PX_CS_GY, 8},
        {a | PX_CS_GY, 8},  {PX_CS_RGB, 16},    {a | PX_CS_RGB, 16}, {PX_CS_GY, 16}, {a | PX_CS_GY, 16},
    };
    // Must have room for every entry of all, because with keep_alpha none is left out.
    FC_layout chosen[11];
    int64_t n = 0;
    for (const FC_layout& l : all) {
        if ((l.colorspace & a) && !(c && c->keep_alpha)) continue;
        chosen[n++] = l;
    }
    return FC_layouts_choose(source, chosen, n, out);
}

namespace {

// Works in two phases. First the page is converted and every chunk that comes before the image
// data is built in memory; then signature, chunks, compressed rows and IEND are written in that
// order. Rows are not gathered beforehand: the encoder asks png_row for them, and its output
// leaves through idat_flush.
int32_t PNG_fltr_write_impl(IO_context* io, void* controls, int32_t argument) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    PngControlBlock defaults = PNG_control_defaults();
    // c refers to the caller's own block when there is one, so what is assigned to it further down
    // is visible to the caller. The local defaults serve for a null pointer.
    PngControlBlock& c = controls ? *static_cast<PngControlBlock*>(controls) : defaults;
    fltr_info_scope converted;
    if (IO_DIB_convert_get_ex(io, &converted.info, PNG_write_layouts, &c, argument, 0) != 0 || !converted.info) {
        // If the conversion failed without recording an error, one is recorded here, so that the
        // return value cannot pass for success.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    // PNG limits both dimensions to 2^31 - 1, and a zero dimension is invalid there.
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);
    }
    const int32_t cs = DIB_colorspace_get(info);
    const bool alpha = (cs & PX_CS_FLAG_ALPHA) != 0;
    const int32_t base = cs & ~PX_CS_FLAG_ALPHA;
    const int64_t bpp = DIB_bit_depth_get(info);
    const int32_t depth = static_cast<int32_t>(DIB_channel_depth_get(info, 0));
    uint8_t color_type = 0;
    int64_t palette_entries = 0;
    const PXRGBQuad* palette = nullptr;
    if (base == PX_CS_RGB) {
        color_type = alpha ? PNG_COLOR_RGBA : PNG_COLOR_RGB;
    } else if (base == PX_CS_GY) {
        color_type = alpha ? PNG_COLOR_GREY_ALPHA : PNG_COLOR_GREY;
    } else if (base == PX_CS_INDEXED) {
        palette_entries = DIB_palette_entries_get(info);
        palette = DIB_palette_pointer_get(info);
        color_type = PNG_COLOR_PALETTE;
        // When the palette is a grey ramp, the indices can stand as grey samples. Changing just
        // the colour type is enough: PLTE is then left out and the row data stays as it is.
        // One-bit pages keep their palette.
        if (c.save_indexed_gray_as_gray && bpp > 1 && palette && DIB_palette_is_gray_ramp(info, palette)) {
            color_type = PNG_COLOR_GREY;
        }
    } else {
        return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bpp, 0);
    }
    const int32_t channels = color_type == PNG_COLOR_RGBA         ? 4
                             : color_type == PNG_COLOR_RGB        ? 3
                             : color_type == PNG_COLOR_GREY_ALPHA ? 2
                                                                  : 1;
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);

    // A level above 9 falls back to 6; 0 to 9 are used as given.
    const uint32_t level = c.comp_level > 9 ? 6u : c.comp_level;
    // Collects chunks whose place is not settled yet, while chunks holds the final order. Entries
    // move from here to there in two passes, colour chunks before PLTE and the rest after pHYs.
    std::vector<PngChunk> pending;
    int32_t profile_written = 0;
    metad_group(io, t.tag, "PNG", kPngGroupId, 1);

    std::vector<PngChunk> chunks;
    std::vector<uint8_t> ihdr(13);
    store_be32(ihdr.data(), static_cast<uint32_t>(width));
    store_be32(ihdr.data() + 4, static_cast<uint32_t>(height));
    ihdr[8] = static_cast<uint8_t>(depth);
    ihdr[9] = color_type;
    chunks.push_back(PNG_chunk_make("IHDR", ihdr));

    // Transparency colour of the save chain.
    PXRGBTriple key{};
    // PNG forbids tRNS for the colour types that carry alpha, so the key colour is looked up for
    // the other three alone.
    if ((color_type == PNG_COLOR_GREY || color_type == PNG_COLOR_RGB || color_type == PNG_COLOR_PALETTE) &&
        IO_attribute_get(io, PX_PAGE_ATTR_TRANSPARENT_COLOUR, &key) != 0) {
        std::vector<uint8_t> d;
        if (color_type == PNG_COLOR_GREY) {
            d = {0, key.red};
        } else if (color_type == PNG_COLOR_RGB) {
            d = {0, key.red, 0, key.green, 0, key.blue};
        } else if (palette) {
            // Never more entries than the palette has.
            const int64_t n = std::min<int64_t>(int64_t{1} << bpp, palette_entries);
            for (int64_t i = 0; i < n; ++i) {
                // Each palette entry gets one alpha byte: 0 if it equals the key colour, 255
                // otherwise. Entries that repeat the key colour all become transparent. With 4
                // bits and a palette of 10, min(16, 10) gives 10 bytes.
                const bool match =
                    palette[i].blue == key.blue && palette[i].green == key.green && palette[i].red == key.red;
                d.push_back(match ? 0 : 255);
            }
        }
        // d is still empty when an indexed page has no palette; then no tRNS is made.
        if (!d.empty()) pending.push_back(PNG_chunk_make("tRNS", std::move(d)));
    }
    // Runs after the key colour's tRNS was queued. The later pass keeps the first tRNS, so the key
    // colour wins over one from metadata.
    if (PNG_metadata_chunks(io, t.tag, level, &pending, &profile_written) != 0) return KR_error_check();
    // A profile already written from metadata takes precedence; next comes the application's, and
    // last the page's own.
    if (!profile_written) {
        const void* bytes = nullptr;
        int64_t length = 0;
        if (!IO_ICC_set(io, &bytes, &length) || !bytes || length <= 0) {
            // No profile from the application: the page's own profile, when it has one.
            CPH* own = nullptr;
            void* exported = nullptr;
            uint32_t size = 0;
            if (IO_ICC_output_profile_get(io, &own) == 0 && own &&
                ORr_cph_profile_export(own, t.tag, &exported, &size) == 0 && exported && size > 0) {
                bytes = exported;
                length = size;
            }
        }
        if (bytes && length > 0) {
            // The chunk needs a name of 1 to 79 characters; the profile carries its own description.
            static constexpr char kName[] = "ICC profile";
            // sizeof counts the terminating zero, so this copies 12 bytes: 11 characters and the
            // separator that iCCP needs after the name.
            std::vector<uint8_t> d(kName, kName + sizeof kName);  // the name and its terminator
            d.push_back(0);                                       // compression method: deflate
            std::vector<uint8_t> z;
            if (PNG_zlib_compress(level, static_cast<const uint8_t*>(bytes), static_cast<uint64_t>(length), &z) != 0) {
                return KR_error_check();
            }
            d.insert(d.end(), z.begin(), z.end());
            // Placed at the front so that it is the first iCCP met below, where later ones are
            // dropped.
            pending.insert(pending.begin(), PNG_chunk_make("iCCP", std::move(d)));
        }
    }
    // Colour chunks right after IHDR: the first iCCP, cHRM and gAMA, the first sBIT, every sRGB.
    const bool default_chromaticities = color_type == PNG_COLOR_PALETTE && bpp == 1;
    bool have_chrm = false, seen_srgb = false;
    for (const PngChunk& p : pending) have_chrm |= p.type == "cHRM";
    // A one-bit palette page gets these chromaticities unless metadata already supplied a cHRM;
    // two of them would not be allowed.
    if (default_chromaticities && !have_chrm) {
        std::vector<uint8_t> d(32);
        // cHRM stores x and y pairs for white, red, green and blue, multiplied by 100000, so 31270
        // means 0.3127.
        const uint32_t v[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
        for (int i = 0; i < 8; ++i) store_be32(d.data() + 4 * i, v[i]);
        chunks.push_back(PNG_chunk_make("cHRM", std::move(d)));
    }
    {
        bool took_chrm = false, took_gama = false, took_iccp = false, took_sbit = false;
        std::vector<PngChunk> rest;
        for (PngChunk& p : pending) {
            bool* took = p.type == "cHRM"   ? &took_chrm
                         : p.type == "gAMA" ? &took_gama
                         : p.type == "iCCP" ? &took_iccp
                         : p.type == "sBIT" ? &took_sbit
                                            : nullptr;
            if (p.type == "sRGB") {
                seen_srgb = true;
                chunks.push_back(std::move(p));
            } else if (took) {
                // A later chunk of the same type is dropped, and so is a cHRM that follows an
                // sRGB, except on one-bit palette pages. From iCCP, gAMA, sRGB, cHRM, tEXt the
                // first three go into the file here, cHRM is dropped and tEXt waits in rest.
                if (!*took && !(p.type == "cHRM" && seen_srgb && !default_chromaticities))
                    chunks.push_back(std::move(p));
                *took = true;
            } else {
                rest.push_back(std::move(p));
            }
        }
        pending = std::move(rest);
    }
    // PLTE has to follow the colour chunks and precede tRNS, bKGD and hIST, which is why it is
    // added between the two passes. An indexed image without palette entries is an error.
    if (color_type == PNG_COLOR_PALETTE) {
        std::vector<uint8_t> d;
        for (int64_t i = 0; i < palette_entries && palette; ++i) {
            d.insert(d.end(), {palette[i].red, palette[i].green, palette[i].blue});
        }
        if (d.empty()) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bpp, 0);
        chunks.push_back(PNG_chunk_make("PLTE", std::move(d)));
    }
    // pHYs from the page's resolution.
    {
        PXResolution r{};
        uint32_t x = 0, y = 0;
        uint8_t unit = 0;
        IO_attribute_get(io, PX_PAGE_ATTR_RESOLUTION, &r);
        {
            // Unit 1 is treated as a bare ratio of the axes, scaled so that y is 10000 and the PNG
            // unit stays 0. Resolutions of 72 and 36 give x 20000 and y 10000. All four values
            // must be nonzero to keep the divisions valid.
            if (r.unit == 1) {
                if (r.x_numerator && r.y_numerator && r.x_denominator && r.y_denominator) {
                    const double xr = double(r.x_numerator) / r.x_denominator,
                                 yr = double(r.y_numerator) / r.y_denominator;
                    x = static_cast<uint32_t>(std::floor(xr / yr * 10000 + 0.5));
                    y = 10000;
                }
            } else if (r.x_denominator && r.y_denominator && iPX_util_resolution_units_convert(&r, 2) == 0 &&
                       r.x_denominator && r.y_denominator) {
                x = static_cast<uint32_t>(std::floor(double(r.x_numerator) / r.x_denominator + 0.5));
                y = static_cast<uint32_t>(std::floor(double(r.y_numerator) / r.y_denominator + 0.5));
                unit = 1;
            }
        }
        // Offered to the application, which may answer with its own values.
        auto offer = [&](const char* name, int32_t type, void* v) {
            void* answer_value = nullptr;
            int32_t answer_type = 0, count = 0, answer = 0;
            uint32_t size = 0;
            ORr_IO_metad_item_convert_set(io, t.tag, "PNG", name, kPhysId, 2, v, type, 1, 0, &answer_value,
                                          &answer_type, &count, &size, &answer);
            const int32_t bytes = metad_value_size(type);
            // An answer is taken over just when its type is the one offered and it is large
            // enough; otherwise the offered value stays. v must point to a variable of that type,
            // since the answer is copied over it.
            if (answer && answer_value && count >= 1 && answer_type == type && size >= static_cast<uint32_t>(bytes)) {
                std::memcpy(v, answer_value, static_cast<size_t>(bytes));
            }
        };
        metad_group(io, t.tag, "pHYs", kPhysId, 1);
        // The values are offered even when they are 0, so an application can supply a resolution
        // the page lacks.
        offer("XAxis", METAD_UINT32, &x);
        offer("YAxis", METAD_UINT32, &y);
        offer("UnitSpecifier", METAD_UINT8, &unit);
        metad_group(io, t.tag, "pHYs", kPhysId, 3);
        // If either axis is still 0, no pHYs is written.
        if (x && y) {
            std::vector<uint8_t> d(9);
            store_be32(d.data(), x);
            store_be32(d.data() + 4, y);
            d[8] = unit;
            chunks.push_back(PNG_chunk_make("pHYs", std::move(d)));
        }
    }
    {
        std::vector<std::string> once_seen;
        for (PngChunk& p : pending) {
            // PNG allows these types once per file; the first is kept and later ones are skipped.
            // Other types, such as tEXt, may repeat.
            const bool once = p.type == "tRNS" || p.type == "bKGD" || p.type == "hIST" || p.type == "oFFs" ||
                              p.type == "pCAL" || p.type == "sCAL" || p.type == "tIME";
            if (once) {
                if (std::find(once_seen.begin(), once_seen.end(), p.type) != once_seen.end()) continue;
                once_seen.push_back(p.type);
            }
            // tRNS may not have more entries than PLTE: with 16 colours, 20 alpha bytes are cut to
            // 16. The chunk is made anew instead of shortened in place, because its stored CRC has
            // to match the new data.
            if (p.type == "tRNS" && color_type == PNG_COLOR_PALETTE &&
                p.data.size() > static_cast<size_t>(palette_entries)) {
                p = PNG_chunk_make("tRNS", std::vector<uint8_t>(p.data.begin(), p.data.begin() + palette_entries));
            }
            chunks.push_back(std::move(p));
        }
    }
    metad_group(io, t.tag, "PNG", kPngGroupId, 3);

    // The error returns above come before this first write, so they leave no half-written PNG
    // header behind.
    const int64_t sig = write_all(io, PNG_SIGNATURE, 8);
    if (sig != 8) return KR_FAIL(KR_E_CANT_WRITE_HEADER, sig, 8);
    for (const PngChunk& p : chunks) {
        uint8_t head[8], tail[4];
        store_be32(head, static_cast<uint32_t>(p.data.size()));
        std::memcpy(head + 4, p.type.data(), 4);
        store_be32(tail, p.crc);
        const int64_t n = write_all(io, head, 8) + write_all(io, p.data.data(), static_cast<int64_t>(p.data.size())) +
                          write_all(io, tail, 4);
        if (n != static_cast<int64_t>(p.data.size()) + 12) {
            return KR_FAIL(KR_E_CANT_WRITE_HEADER, n, static_cast<int64_t>(p.data.size()) + 12);
        }
    }

    // Image data.
    c.strip_config = 0;
    c.strip_count = 1;
    // Bits are rounded up to whole bytes, and one more is added for the filter. Five 4-bit pixels
    // need (20 + 7) / 8 = 3 bytes, so 4 in all. The 64-bit product cannot overflow with the
    // dimensions checked above.
    const int64_t row_bytes = (width * channels * depth + 7) / 8 + 1;
    if (row_bytes > 0x7FFFFFFF) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);
    // The encoder has each whole row written straight into its window; the source's batch holds
    // only a row that the window's end cuts.
    const uint32_t batch_rows = 1;
    DeflateStream ds{};
    int64_t result = DEFLATE_stream_open(&ds, io, DEFLATE_MODE_ENCODER, static_cast<int32_t>(level), 15, 16384, 5);
    IdatWriter idat{io, 0};
    RowContext rows{io, info, bpp, channels, depth, width, 0};
    DeflateSource src;
    DEFLATE_source_init(&src, t.tag, static_cast<uint32_t>(row_bytes), batch_rows, static_cast<uint64_t>(height), width,
                        &rows, png_row, nullptr, 0);
    if (result == 0) {
        // The callback is set before the first byte goes into the buffer, so the zlib header
        // leaves inside an IDAT chunk like the data after it.
        IOb_flush(&ds.iob, idat_flush, &idat);
        ds.source = &src;
        // The two-byte zlib header. Read as one big-endian number it must be divisible by 31, and
        // 0x78DA is 30938 = 31 * 998, so changing one byte means adjusting the other.
        if (!IOb_byte_write(&ds.iob, 0x78) || !IOb_byte_write(&ds.iob, 0xDA))
            result += KR_ERR(KR_E_CANT_WRITE_HEADER, 0, 2);
        if (result == 0) result += DEFLATE_compress(&ds, nullptr);
        // The Adler-32 covers the uncompressed rows, filter bytes included, and is complete only
        // after DEFLATE_compress has taken in the last row.
        if (result == 0 && !rows.failed && !IOb_dword_write(&ds.iob, src.adler)) {
            result += KR_ERR(KR_E_CANT_WRITE_HEADER, 0, 4);
        }
    }
    // Both are released on success and failure alike, the stream first because it still points to
    // src.
    DEFLATE_stream_close(&ds);
    DEFLATE_source_free(&src);
    // The three flags cover the encoder, the row source and the output. All are tested before
    // IEND, so a file with broken image data does not get a proper end.
    if (result != 0 || rows.failed || idat.failed) {
        if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, rows.failed, idat.failed);
        return KR_error_check();
    }
    uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
    // IEND has no data, so its length is 0 and its CRC covers the four type letters alone.
    store_be32(iend + 8, DEFLATE_crc32("IEND", 4));
    const int64_t n = write_all(io, iend, 12);
    if (n != 12) return KR_FAIL(KR_E_CANT_WRITE_HEADER, n, 12);
    // An error recorded along the way is still returned here, even when every byte was written.
    return KR_error_check();
}

}  // namespace

// Entry point with the filter's common signature; of its arguments, io, controls and the last
// integer are passed on.
int32_t PNG_fltr_write(IO_context* io, void* controls, int32_t, int32_t, int32_t argument, fltrm_file_state*) {
    return PNG_fltr_write_impl(io, controls, argument);
}
