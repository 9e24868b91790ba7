// Portable bitmap, graymap and pixmap writing: 1-bit, 8- and 16-bit grey and RGB pages, in
// binary (P4 to P6) or ASCII (P1 to P3) form.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "pnm_pvt.h"

namespace {

// Writes a page as one of the six PNM kinds, P1 to P6. PBM_write has the page converted to one of
// the layouts offered by pbm_layouts, and the resulting depth together with the compression
// settles the kind. The text header goes out first, then one converted row at a time passes
// through format_row into a string that the block buffer writes. The depth, the ASCII choice and
// the inversion flag are fixed before the first row and hold for the whole page.
constexpr const char* kOwner = "PBM";

int32_t pbm_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    // Depths here are per channel, while PBM_write switches on bits per pixel: the RGB entries
    // arrive there as 24 and 48. A layout added here needs a case there and a new count in the
    // call below.
    static const FC_layout kLayouts[] = {{PX_COLORSPACE_INDEXED, 1},
                                         {PX_COLORSPACE_GY, 8},
                                         {PX_COLORSPACE_GY, 16},
                                         {PX_COLORSPACE_RGB, 8},
                                         {PX_COLORSPACE_RGB, 16}};
    return FC_layouts_choose(source, kLayouts, 5, out);
}

// Decimal digits of v at out; their number.
int digits(uint32_t v, char* out) {
    char tmp[12];
    int n = 0;
    // Digits come out lowest first and are reversed below. The loop runs at least once, so 0 gives
    // "0"; no terminator is written.
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

// One converted row as the file's text or bytes.
void format_row(const uint8_t* src, int64_t w, int64_t depth, bool ascii, bool invert, std::string* out) {
    out->clear();
    // For colour, samples is 3 * w; the ASCII branch later tells grey from colour by comparing it
    // with w.
    const int64_t samples = depth == 24 || depth == 48 ? 3 * w : w;
    const bool wide = depth == 16 || depth == 48;
    if (depth == 1) {
        const int64_t bytes = (w + 7) / 8;
        if (!ascii) {
            out->assign(reinterpret_cast<const char*>(src), static_cast<size_t>(bytes));
            if (invert) {
                // Whole bytes are flipped, including the unused low bits of the last byte when w
                // is not a multiple of 8.
                for (char& c : *out) c = static_cast<char>(~c);
            }
            return;
        }
        for (int64_t x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5.
            // Comparing with invert flips the bit only when invert is set.
            const bool bit = ((src[x >> 3] >> (7 - (x & 7))) & 1) != invert;
            if (x > 0) out->push_back(x % PNM_PLAIN_BITS_PER_LINE == 0 ? '\n' : ' ');
            out->push_back(bit ? '1' : '0');
        }
        out->push_back('\n');
        return;
    }
    if (!ascii) {
        if (!wide) {
            out->assign(reinterpret_cast<const char*>(src), static_cast<size_t>(samples));
            return;
        }
        out->resize(static_cast<size_t>(2 * samples));
        // Samples are in native byte order in memory, but the file wants the high byte first:
        // 0x1234 is written as 12 34.
        for (int64_t i = 0; i < samples; ++i) {
            uint16_t v = 0;
            std::memcpy(&v, src + 2 * i, 2);
            (*out)[static_cast<size_t>(2 * i)] = static_cast<char>(v >> 8);
            (*out)[static_cast<size_t>(2 * i + 1)] = static_cast<char>(v);
        }
        return;
    }
    char number[16];
    const int columns = wide ? 6 : 4;
    int64_t line = 0;  // characters on the current line of a colour row
    for (int64_t i = 0; i < samples; ++i) {
        uint16_t v = src[i];
        if (wide) std::memcpy(&v, src + 2 * i, 2);
        const int n = digits(v, number);
        if (samples == w) {
            // Grey: one sample a line, left-justified in its columns and a space.
            out->append(number, static_cast<size_t>(n));
            // An 8-bit 7 becomes "7" and four spaces, a 255 two spaces, so each line has the same
            // width.
            out->append(static_cast<size_t>(std::max(columns - n, 0)) + 1, ' ');
            out->push_back('\n');
            continue;
        }
        // Colour: samples separated by spaces, a new line before one that would pass the limit.
        if (line > 0 && line + 1 + n > PNM_PLAIN_LINE_MAX) {
            out->push_back('\n');
            line = 0;
        } else if (line > 0) {
            out->push_back(' ');
            ++line;
        }
        out->append(number, static_cast<size_t>(n));
        line += n;
    }
    // Grey rows have already ended their last line.
    if (samples != w) out->push_back('\n');
}

}  // namespace

int32_t PBM_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_tag_scope t;
    if (compression != FLTR_COMPRESSION_ASCII && compression != FLTR_COMPRESSION_BINARY)
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, compression, 0);
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, pbm_layouts, nullptr, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t depth = DIB_bit_depth_get(info);
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    int type = 0;
    switch (depth) {
        case 1: type = 1; break;
        case 8:
        case 16: type = 2; break;
        case 24:
        case 48: type = 3; break;
        default: return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, depth, 0);
    }
    const bool ascii = compression == FLTR_COMPRESSION_ASCII;
    // The binary kinds follow the ASCII ones in the same order, so RGB goes from 3 to 6.
    if (!ascii) type += 3;
    // 1 stands for the darker of the two colours.
    bool invert = false;
    if (depth == 1) {
        const PXRGBQuad* p = DIB_palette_pointer_get(info);
        if (p && DIB_palette_entries_get(info) >= 2) {
            const int s0 = p[0].red + p[0].green + p[0].blue, s1 = p[1].red + p[1].green + p[1].blue;
            // With black at 0 and white at 1 the sums are 0 and 765, so the bits are flipped;
            // equal sums flip too. Without two palette entries the bits stay as they are.
            invert = !(s1 < s0);
        }
    }
    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_PBM), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    char head[96];
    int n = std::snprintf(head, sizeof head, "P%d\n%lld %lld\n", type, static_cast<long long>(w),
                          static_cast<long long>(h));
    // Bitmaps carry no maxval, and header_parse reads only two numbers for them. The append starts
    // at n, over the terminator of the first part.
    if (depth != 1) n += std::snprintf(head + n, sizeof head - n, "%d\n", depth == 16 || depth == 48 ? 65535 : 255);
    IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_PBM), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    if (KR_error_check()) return KR_error_check();

    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    if (!IOb_write_all(b.get(), head, n)) return KR_FAIL(KR_E_CANT_WRITE_HEADER, n, 0);
    std::string text;
    for (int64_t y = 0; y < h; ++y) {
        void* p = nullptr;
        if (IO_raster_convert_get(io, y, &p) != 0 || !p) {
            if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
            return KR_error_check();
        }
        format_row(static_cast<const uint8_t*>(p), w, depth, ascii, invert, &text);
        if (!IOb_write_all(b.get(), text.data(), static_cast<int64_t>(text.size())))
            return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, static_cast<int64_t>(text.size()), y);
    }
    // The position is taken before done() finishes the buffer, then compared with the stream's
    // own, so that output falling short is reported even if no call recorded an error.
    const int64_t expected = IOb_tell64(b.get());
    if (b.done() == 0 && IO_tell(io) != expected && !KR_error_check())
        KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}
