// TGA writing: indexed pages as 8-bit colour-mapped images, colour pages as 16-, 24- or 32-bit
// true colour (alpha on request), raw or run-length coded rows, then the extension area and the
// footer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "tga_pvt.h"

namespace {

// TGA_write drives the save: it asks for the page in one of the layouts offered here, builds
// header, image ID and colour map in memory, then pulls rows one at a time and reorders their
// bytes for the file. The descriptor is settled before the header is built, because the same value
// later decides which row is fetched and whether pixels are mirrored. TGA_line_encode packs each
// finished row on its own when run-length coding is asked for. The position noted before the
// header is the base for the footer's offset, so the tail can follow only once the rows are out.
constexpr const char* kOwner = "TGA";

// params is the control block copy that TGA_write hands to the conversion; without one the plain
// list is offered. The counts 6 and 4 are the lengths of the two tables and must change with them.
int32_t layouts(const PXDIB* source, void* params, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kPlain[] = {{3, 1}, {3, 8}, {1, 5}, {1, 8}};
    static const FC_layout kAlpha[] = {{3, 1}, {3, 8}, {1, 5}, {1, 8}, {0x101, 8}, {0x401, 8}};
    const auto* c = static_cast<const TgaControlBlock*>(params);
    if (c && c->keep_alpha) return FC_layouts_choose(source, kAlpha, 6, out);
    return FC_layouts_choose(source, kPlain, 4, out);
}

// The descriptor the application may replace (its row order and direction bits).
uint8_t descriptor_offer(IO_context* io, uint8_t value) {
    // What the answer allocates under this tag is released at the end, so the number has to be
    // read out of answer_value before that.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_TGA), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    IO_metad_item header{kOwner, "Header", 1, 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &header);
    void* answer_value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, "ImageDescriptor", 13, 2, &value, METAD_UINT8, 1, 0, &answer_value,
                                  &type, &count, &size, &answer);
    int64_t v = 0;
    // The offered value stands unless an answer was given and reads as an integer. The cast keeps
    // the low eight bits.
    if (answer && answer_value && metad_value_integer(type, answer_value, count, size, &v)) {
        value = static_cast<uint8_t>(v);
    }
    // The two items are set again with level 3 in reverse order, the inner one first.
    header.level = 3;
    IO_metad_item_set(io, &header);
    open.level = 3;
    IO_metad_item_set(io, &open);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return value;
}

// Copies no terminator. Callers rely on a zeroed destination and a room one byte short of the
// field: 40 bytes at offset 2 leave byte 42 zero before the next field at 43.
void text_field(uint8_t* at, const char* text, size_t room) { std::memcpy(at, text, strnlen(text, room)); }

}  // namespace

// Packs n pixels of b bytes and returns the bytes put in out. A packet of k pixels takes at most 1
// + k * b bytes, so n * (b + 1) bytes of room are always enough. With n of 0 nothing is written.
int64_t TGA_line_encode(const uint8_t* line, int64_t n, int64_t b, uint8_t* out) {
    auto same = [&](int64_t i, int64_t j) {
        return std::memcmp(line + i * b, line + j * b, static_cast<size_t>(b)) == 0;
    };
    int64_t o = 0;
    int64_t i = 0;
    while (i < n) {
        // A last pixel left alone goes out as a run of one, which costs the same as a raw packet
        // of one.
        if (i == n - 1 || same(i, i + 1)) {
            int64_t k = 1;
            while (i + k < n && k < TGA_PACKET_MAX && same(i, i + k)) ++k;
            out[o++] = static_cast<uint8_t>(TGA_PACKET_RUN + k - 1);
            std::memcpy(out + o, line + i * b, static_cast<size_t>(b));
            o += b;
            i += k;
            continue;
        }
        // A raw packet keeps an equal pair inside it when the pixel after the pair differs again:
        // a run of two costs as much as the pair in the packet.
        int64_t k = 1;
        while (i + k < n && k < TGA_PACKET_MAX) {
            if (!same(i + k, i + k - 1)) {
                ++k;
                continue;
            }
            // For pixels A B B C the pair is kept and one raw packet holds all four; for A B B B
            // the packet stops at A B and the other two become a run. The limit on k keeps the
            // step of two from passing 127.
            const bool keep = i + k + 1 < n && !same(i + k + 1, i + k) && k + 1 < 127;
            if (!keep) break;  // the packet ends after the first of the pair
            k += 2;
        }
        k = std::clamp<int64_t>(k, 1, TGA_PACKET_MAX);
        out[o++] = static_cast<uint8_t>(k - 1);
        std::memcpy(out + o, line + i * b, static_cast<size_t>(k * b));
        o += k * b;
        i += k;
    }
    return o;
}

int32_t TGA_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const TgaControlBlock& c = controls ? *static_cast<const TgaControlBlock*>(controls) : TGA_control_defaults();
    // What the save is coded with belongs to this call only.
    const bool coded = compression == FLTR_COMPRESSION_RLE;
    fltr_info_scope converted;
    TgaControlBlock params = c;
    if (IO_DIB_convert_get(io, &converted.info, layouts, &params, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    const int64_t bits = DIB_bit_depth_get(info);
    const int64_t channels = DIB_channel_count_get(info);
    // The low byte is the base colour space; the bits above it are flags, some of which are tested
    // for the extension area below.
    const bool indexed = (DIB_colorspace_get(info) & 0xFF) == 3;
    if (bits != 1 && bits != 8 && bits != 15 && bits != 24 && bits != 32) {
        return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, bits, 0);
    }
    // The header's sizes are 16-bit fields: a page they cannot hold is refused, never cut.
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    const bool alpha = !indexed && c.keep_alpha && channels == 4;
    const bool eight_bit = !indexed && DIB_channel_depth_get(info, 0) == 8;
    int64_t depth = 8;
    uint8_t descriptor = TGA_DESC_TOP_FIRST;
    // Alpha takes precedence over the 16-bit request: a four-channel page with keep_alpha is
    // written at 32 bits even when conv_to_16 is set.
    if (!indexed) depth = alpha ? 32 : (c.conv_to_16 || bits == 15) ? 16 : 24;
    descriptor = descriptor_offer(io, descriptor);
    // Just the two direction bits of the answer survive. The alpha bit count is set here from the
    // pixels really written, so an answer cannot make the header contradict them.
    descriptor = static_cast<uint8_t>((descriptor & (TGA_DESC_TOP_FIRST | TGA_DESC_RIGHT_TO_LEFT)) | (alpha ? 8 : 0));
    const int64_t cmap_length = indexed ? (bits == 1 ? 2 : 256) : 0;
    const size_t id_text = strnlen(c.image_id, TGA_IMAGE_ID_ROOM - 1);
    // The length counts a closing zero: a five-character ID gives 6, an empty one gives 1. The
    // resize below supplies that zero.
    const uint8_t id_length = static_cast<uint8_t>(std::min<size_t>(id_text + 1, 255));

    std::vector<uint8_t> head(TGA_HEADER_SIZE, 0);
    head[0] = id_length;
    head[1] = indexed ? 1 : 0;
    head[2] = static_cast<uint8_t>((indexed ? TGA_TYPE_MAPPED : TGA_TYPE_TRUECOLOR) + (coded ? TGA_TYPE_RLE : 0));
    store_le16(head.data() + 5, static_cast<uint16_t>(cmap_length));
    head[7] = indexed ? 24 : 0;
    store_le16(head.data() + 12, static_cast<uint16_t>(w));
    store_le16(head.data() + 14, static_cast<uint16_t>(h));
    head[16] = static_cast<uint8_t>(depth);
    head[17] = descriptor;
    head.insert(head.end(), c.image_id, c.image_id + std::min<size_t>(id_text, id_length));
    head.resize(TGA_HEADER_SIZE + id_length, 0);
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const int64_t entries = indexed ? DIB_palette_entries_get(info) : 0;
    // The header has already promised cmap_length entries, so a shorter palette is filled up with
    // black: 16 colours are followed by 240 black entries.
    for (int64_t i = 0; i < cmap_length; ++i) {
        const PXRGBQuad q = palette && i < entries ? palette[i] : PXRGBQuad{};
        head.insert(head.end(), {q.blue, q.green, q.red});
    }

    // The footer's 32-bit offset of the extension area must hold where it lands: raw pixels are
    // counted before a byte is written, coded ones once written.
    const int64_t pb = depth / 8;
    const int64_t raw_end = static_cast<int64_t>(head.size()) + w * h * pb;
    // For example, 40000 x 40000 pixels at 24 bits need 4.8 billion bytes and are refused, while
    // at 16 bits 3.2 billion pass.
    if (!coded && raw_end > UINT32_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);

    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    // The output may not begin at position 0, so the extension offset is counted from here.
    const int64_t start = IOb_tell64(b.get());
    if (!IOb_write_all(b.get(), head.data(), static_cast<int64_t>(head.size()))) {
        return KR_FAIL(KR_E_CANT_WRITE_HEADER, TGA_HEADER_SIZE, 0);
    }

    std::vector<uint8_t> line(static_cast<size_t>(w * pb));
    // Sized for the encoder's worst case, a count byte for every pixel.
    std::vector<uint8_t> packed(static_cast<size_t>(w * (pb + 1) + 4));
    const bool top_first = descriptor & TGA_DESC_TOP_FIRST;
    const int64_t row_unit = alpha ? 4 : 3;
    for (int64_t i = 0; i < h; ++i) {
        void* p = nullptr;
        const int64_t r = top_first ? i : h - 1 - i;
        if (IO_raster_convert_get(io, r, &p) != 0 || !p) {
            return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, r, 0);
        }
        const auto* s = static_cast<const uint8_t*>(p);
        uint8_t* o = line.data();
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* px = s + row_unit * x;
            switch (depth) {
                // One-bit rows are unpacked to one index byte a pixel, leftmost pixel in the
                // highest bit: x = 10 reads bit 5 of s[1].
                case 8: o[x] = bits == 1 ? ((s[x >> 3] >> (7 - (x & 7))) & 1) : s[x]; break;
                case 16: {
                    // Channels of 8 bits keep their top five.
                    const int shift = eight_bit ? 3 : 0;
                    // Channels of 255, 128 and 8 become 31, 16 and 1, giving 0x7E01; the top bit
                    // stays clear.
                    uint16_t v =
                        static_cast<uint16_t>((px[0] >> shift) << 10 | (px[1] >> shift) << 5 | (px[2] >> shift));
                    store_le16(o + 2 * x, v);
                    break;
                }
                case 24:
                    o[3 * x] = px[2];
                    o[3 * x + 1] = px[1];
                    o[3 * x + 2] = px[0];
                    break;
                default:
                    o[4 * x] = px[2];
                    o[4 * x + 1] = px[1];
                    o[4 * x + 2] = px[0];
                    o[4 * x + 3] = px[3];
                    break;
            }
        }
        if (descriptor & TGA_DESC_RIGHT_TO_LEFT) {
            // Whole pixels are swapped, so their byte order holds, and the middle one of an odd
            // width stays put. This must come before the row is packed.
            for (int64_t x = 0; x < w / 2; ++x) std::swap_ranges(o + x * pb, o + (x + 1) * pb, o + (w - 1 - x) * pb);
        }
        const bool ok = coded ? IOb_write_all(b.get(), packed.data(), TGA_line_encode(o, w, pb, packed.data()))
                              : IOb_write_all(b.get(), o, w * pb);
        if (!ok) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, w * pb, i);
    }

    // Extension area and footer.
    const int64_t extension_at = IOb_tell64(b.get()) - start;
    if (extension_at > UINT32_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    uint8_t e[TGA_EXTENSION_SIZE] = {};
    store_le16(e, TGA_EXTENSION_SIZE);
    text_field(e + 2, c.author_name, 40);
    text_field(e + 43, c.author_comment, 323);
    // The format wants month, day, year, then the time, so the first element of stamp moves to
    // third place.
    const uint16_t stamp[6] = {c.stamp[1], c.stamp[2], c.stamp[0], c.stamp[3], c.stamp[4], c.stamp[5]};
    for (int i = 0; i < 6; ++i) store_le16(e + 367 + 2 * i, stamp[i]);
    text_field(e + 426, c.software_id, 40);
    uint16_t xdpi = 0, ydpi = 0;
    IO_resolution_dpi_get(io, &xdpi, &ydpi);
    store_le16(e + 474, xdpi);
    store_le16(e + 476, ydpi);
    if (c.keep_alpha) {
        const int32_t space = DIB_colorspace_get(info);
        // The flags are tested in this order and the first one set decides; with none set the byte
        // stays 0.
        e[494] = (space & 0x100) ? 3 : (space & 0x200) ? 4 : (space & 0x400) ? 2 : 0;
    }
    if (!IOb_write_all(b.get(), e, TGA_EXTENSION_SIZE)) return KR_FAIL(KR_E_CANT_WRITE_HEADER, TGA_EXTENSION_SIZE, 0);
    uint8_t foot[TGA_FOOTER_SIZE] = {};
    store_le32(foot, static_cast<uint32_t>(extension_at));
    std::memcpy(foot + 8, TGA_SIGNATURE, TGA_SIGNATURE_SIZE);
    if (!IOb_write_all(b.get(), foot, TGA_FOOTER_SIZE)) return KR_FAIL(KR_E_CANT_WRITE_HEADER, TGA_FOOTER_SIZE, 0);
    // Taken before the buffer is finished, then compared with the stream's own position, so that
    // buffered bytes which did not arrive are reported unless an error is already recorded.
    const int64_t expected = IOb_tell64(b.get());
    b.done();
    if (IO_tell(io) != expected && !KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}
