// XBM writing: 1-bit images as a C array of bytes, the darker palette entry as set bits.
#include <string>

#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/bit_reverse.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "xwin_pvt.h"

namespace {

// Writes a page as C source text: two size defines, then an array of hex bytes. XBM_write obtains
// the page's description through a conversion that picks its layout with xbm_layouts, and rejects
// anything but 1 bit and a positive size. Rows are then fetched one at a time, turned into hex
// literals and gathered in a text line that goes out through one write buffer.
constexpr const char* kOwner = "XBM";
constexpr size_t kLineClose = 60;  // a data line is closed once longer than this

int32_t xbm_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {{3, 1}};
    return FC_layouts_choose(source, kLayouts, 1, out);
}

}  // namespace

int32_t XBM_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, xbm_layouts, nullptr, compression) != 0 || !converted.info) {
        // An error already recorded by the conversion is kept; the general one is added only when
        // there is none.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bits, 0);
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    if (width <= 0 || height <= 0) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);

    // The darker entry becomes the set bits.
    const PXRGBQuad* p = DIB_palette_pointer_get(info);
    bool invert = false;  // the stored bit is 1 where the page's index is 0
    if (p && DIB_palette_entries_get(info) >= 2) {
        const int sum0 = p[0].red + p[0].green + p[0].blue, sum1 = p[1].red + p[1].green + p[1].blue;
        // Equal sums, or fewer than two entries, leave the bits as stored.
        invert = sum0 < sum1;
    }

    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    XWIN_metad_save_group(io, kOwner, FMT_XBM, 1);
    const std::string header = "#define Xbitmap_width " + std::to_string(width) + "\r\n#define Xbitmap_height " +
                               std::to_string(height) + "\r\nstatic unsigned char Xbitmap_bits[] = {\r\n";
    const bool header_written = XWIN_put(b.get(), header.data(), header.size());
    // Called before the result is tested, so the second group call also follows a failed header
    // write.
    XWIN_metad_save_group(io, kOwner, FMT_XBM, 3);
    if (!header_written) return KR_FAIL(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(header.size()), 0);

    static const char kHex[] = "0123456789abcdef";
    const int64_t row_bytes = (width + 7) / 8;
    const int tail_bits = static_cast<int>(width & 7);
    // Eight blanks plus six characters a byte pass 60 at the ninth byte (62), so full lines hold
    // nine. Lines run on across row ends.
    std::string line = "        ";
    bool just_closed = false;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* src = nullptr;
        if (XWIN_save_row_get(io, y, &src) != 0) return KR_error_check();
        for (int64_t i = 0; i < row_bytes; ++i) {
            uint8_t v = invert ? static_cast<uint8_t>(~src[i]) : src[i];
            // Bits past the width stay clear.
            if (i == row_bytes - 1 && tail_bits) v &= static_cast<uint8_t>(0xFF00u >> tail_bits);
            // XBM keeps the leftmost pixel in the lowest bit, so 0x80 becomes 0x01.
            v = kBitReversedBytes[v];
            line += "0x";
            line += kHex[v >> 4];
            line += kHex[v & 15];
            line += ", ";
            just_closed = false;
            if (line.size() > kLineClose) {
                line += "\r\n";
                if (!XWIN_put(b.get(), line.data(), line.size()))
                    return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, line.size(), 0);
                line = "        ";
                just_closed = true;
            }
        }
    }
    // The last byte closed its line, so only the indent is pending; the comma already written is
    // legal in a C initialiser.
    if (just_closed) {
        line = "      };\r\n";
    } else {
        // Drops the final comma and blank. The size check guarantees at least one byte here.
        line.resize(line.size() - 2);
        line += "};\r\n";
    }
    if (!XWIN_put(b.get(), line.data(), line.size())) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, line.size(), 0);
    // Taken before done() so that the stream's own position can be compared with it afterwards.
    const int64_t expected = IOb_tell64(b.get());
    b.done();
    if (!KR_error_check() && IO_tell(io) != expected) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}
