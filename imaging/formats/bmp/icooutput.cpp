// ICO and CUR writing: one image per file, Indexed with its transparency mask or 32-bit RGB with
// alpha.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bmp_pvt.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/raster_pack.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

constexpr const char* kOwner = "ICO";

// Indexed with the mask as a 1-bit extra channel at 8, 4 and 1 bits, then RGB with alpha.
int32_t ICO_write_conversion(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    // The count of 4 passed with this list must follow its length.
    static const FC_layout kLayouts[] = {{0x403, 8, 1}, {0x403, 4, 1}, {0x403, 1, 1}, {0x101, 8}};
    return FC_layouts_choose(source, kLayouts, 4, out);
}

// Builds directory, info header and palette in memory, then writes them, the colour rows from the
// bottom up, and last the mask. The resource number is the directory's type word, 1 for an icon
// and 2 for a cursor, and is the one difference between the two formats.
int32_t icon_write(IO_context* io, uint16_t resource, int32_t compression) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    fltr_info_scope converted;
    // A missing description counts as failure even when no error was set, so one is set here.
    if (BMP_save_convert_get(io, &converted.info, ICO_write_conversion, nullptr, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    const int64_t channels = DIB_channel_count_get(info);
    // Four channels mean 32-bit pixels; otherwise the first channel's depth is the index depth, as
    // the second channel is just the mask.
    const int64_t bits = channels == 4 ? 32 : DIB_channel_depth_get(info, 0);
    // The directory holds sizes in one byte: larger images cannot be described truthfully.
    if (w >= 256 || h >= 256 || (bits != 1 && bits != 4 && bits != 8 && bits != 32)) {
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    }
    const int64_t entries = bits <= 8 ? DIB_palette_entries_get(info) : 0;
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const int64_t colour_row = BMP_file_row_size(w, bits);
    const int64_t and_row = BMP_file_row_size(w, 1);

    std::vector<uint8_t> head;
    append_le16(head, 0);
    append_le16(head, resource);
    append_le16(head, 1);
    head.push_back(static_cast<uint8_t>(w));
    head.push_back(static_cast<uint8_t>(h));
    // 256 does not fit in a byte and is written as 0, which ico_parse resolves from the info
    // header.
    head.push_back(static_cast<uint8_t>(entries >= 256 ? 0 : entries));
    head.push_back(0);
    append_le16(head, 0);  // planes, or the cursor's hot spot x
    append_le16(head, 0);  // bit count, or the hot spot y
    // The size covers info header, palette, colour rows and mask: 32 by 32 at 4 bits with 16
    // entries gives 32 * (16 + 4) + 64 + 40 = 744.
    append_le32(head, static_cast<uint32_t>(h * (colour_row + and_row) + entries * 4 + 40));
    // The image follows the 6-byte directory header and the single 16-byte entry.
    append_le32(head, 22);

    uint32_t f[4] = {0, 0, 0, 0};
    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_ICO), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    static const char* const kNames[] = {"XPelsPerMeter", "YPelsPerMeter", "CLRUsed", "CLRImportant"};
    for (int k = 0; k < 4; ++k) BMP_save_field(io, kOwner, FMT_ICO, kNames[k], 106 + k, 32, &f[k]);
    // A CLRUsed that disagrees with the palette written would misplace the pixels: with 256
    // entries and a value of 16, ico_parse would read 64 bytes and take the other 960 as colour
    // rows. 0 means the full palette for the depth.
    if (f[2] != 0 && f[2] != static_cast<uint32_t>(entries)) f[2] = 0;
    append_le32(head, 40);
    append_le32(head, static_cast<uint32_t>(w));
    // The height counts the mask rows along with the colour rows, hence twice the image's.
    append_le32(head, static_cast<uint32_t>(2 * h));
    append_le16(head, 1);
    append_le16(head, static_cast<uint32_t>(bits));
    append_le32(head, 0);
    append_le32(head, 0);
    // Written in the order of kNames, which is the order of the header's last four fields; these
    // 16 bytes complete the 40.
    for (uint32_t v : f) append_le32(head, v);
    for (int64_t e = 0; e < entries; ++e) {
        // Without a palette pointer black entries are written, which keeps the file in step with
        // the sizes stored above.
        const PXRGBQuad q = palette ? palette[e] : PXRGBQuad{};
        head.insert(head.end(), {q.blue, q.green, q.red, 0});
    }
    IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_ICO), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    if (KR_error_check()) return KR_error_check();

    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    if (!BMP_put(b.get(), head.data(), static_cast<uint32_t>(head.size()))) {
        return KR_FAIL(KR_E_CANT_WRITE_HEADER, 40, 0);
    }
    std::vector<uint8_t> colour(static_cast<size_t>(colour_row));
    // The mask follows all the colour rows, so it is gathered for the whole image while they are
    // written. For 32-bit images it stays zero but is still written, because the stored size
    // includes it.
    std::vector<uint8_t> masks(static_cast<size_t>(h * and_row), 0);
    std::vector<uint8_t> index(static_cast<size_t>(w));
    for (int64_t i = 0; i < h; ++i) {
        const uint8_t* src = nullptr;
        if (BMP_save_row_get(io, h - 1 - i, &src) != 0 || !src) return KR_error_check();
        // Clearing the row keeps padding bytes at zero instead of leftovers from the row before.
        std::fill(colour.begin(), colour.end(), uint8_t{0});
        if (bits == 32) {
            for (int64_t x = 0; x < w; ++x) {
                colour[static_cast<size_t>(4 * x)] = src[4 * x + 2];
                colour[static_cast<size_t>(4 * x + 1)] = src[4 * x + 1];
                colour[static_cast<size_t>(4 * x + 2)] = src[4 * x];
                colour[static_cast<size_t>(4 * x + 3)] = src[4 * x + 3];
            }
        } else {
            uint8_t* mask = masks.data() + i * and_row;
            for (int64_t x = 0; x < w; ++x) {
                index[static_cast<size_t>(x)] = src[2 * x];
                // The leftmost pixel takes the highest bit: x = 10 sets 0x20 in byte 1. Other bits
                // of the mask sample are ignored.
                if (src[2 * x + 1] & 1) mask[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
            }
            raster_samples_pack(w, bits, 1, index.data(), colour.data(), colour_row);
        }
        if (!BMP_put(b.get(), colour.data(), static_cast<uint32_t>(colour_row))) {
            return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 0, colour_row);
        }
    }
    if (!BMP_put(b.get(), masks.data(), static_cast<uint32_t>(masks.size()))) {
        return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 0, static_cast<int64_t>(masks.size()));
    }
    // The position is noted before the buffer is finished, then compared with the stream's own, so
    // output that did not all reach the stream is reported.
    const int64_t expected = IOb_tell64(b.get());
    b.done();
    if (IO_tell(io) != expected && !KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}

int32_t ICO_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    return icon_write(io, 1, compression);
}

int32_t CUR_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    return icon_write(io, 2, compression);
}

}  // namespace

BmpGenericFn ICO_write_slot(uint32_t format) {
    // The casts erase the signature, so the pointer must be turned back into the write function's
    // type before it is called. Any format other than FMT_CUR gets the icon writer.
    return format == FMT_CUR ? reinterpret_cast<BmpGenericFn>(CUR_write) : reinterpret_cast<BmpGenericFn>(ICO_write);
}
