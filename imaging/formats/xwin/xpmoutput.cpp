// XPM writing: images of 2, 16 or 256 palette colours as XPM 3 text in the C syntax, each pixel
// written as its colour index in decimal digits, every colour as #RRGGBB (names of old colour tables
// mean other colours to other readers), the transparent colour as "none".
#include <cstdio>
#include <string>

#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "xwin_pvt.h"

namespace {

// Writes an indexed image as XPM text. XPM_write takes a converted image from the core, builds the
// size line and colour table in one string and puts it in a single call, then turns rows into
// quoted strings one at a time. The table and the pixels both get their indexes from append_index
// with the same digit count, so a pixel's text always matches its table key. Errors collect in the
// shared error state, which decides the return value.
constexpr const char* kOwner = "XPM";

int32_t xpm_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {{3, 1}, {3, 4}, {3, 8}};
    // The count passed here must match the number of entries in kLayouts.
    return FC_layouts_choose(source, kLayouts, 3, out);
}

// i in exactly digits decimal digits, leading zeros included.
void append_index(std::string* s, uint32_t i, int digits) {
    char text[4];
    for (int d = digits - 1; d >= 0; --d) {
        text[d] = static_cast<char>('0' + i % 10);
        i /= 10;
    }
    s->append(text, static_cast<size_t>(digits));
}

// Only the three colour channels are compared, so each palette entry sharing the key's colour
// becomes "none". Red 255, green 128, blue 0 gives "#FF8000".
std::string color_text(const PXRGBQuad& q, const PXRGBTriple* key) {
    if (key && q.blue == key->blue && q.green == key->green && q.red == key->red) return "none";
    const uint32_t rgb = uint32_t{q.red} << 16 | uint32_t{q.green} << 8 | q.blue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06X", rgb);
    return hex;
}

}  // namespace

int32_t XPM_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, xpm_layouts, nullptr, compression) != 0 || !converted.info) {
        // An error already pending is kept, so the first cause is the one reported.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1 && bits != 4 && bits != 8) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bits, 0);
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    if (width <= 0 || height <= 0) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);
    const uint32_t colors = 1u << bits;
    // Wide enough for the highest index: 1, 15 or 255.
    const int digits = colors == 2 ? 1 : colors == 16 ? 2 : 3;

    PXRGBTriple key{};
    const bool keyed = IO_attribute_get(io, PX_PAGE_ATTR_TRANSPARENT_COLOUR, &key) != 0;
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const int64_t entries = palette ? DIB_palette_entries_get(info) : 0;

    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    XWIN_metad_save_group(io, kOwner, FMT_XPM, 1);
    std::string text = "/* XPM */\r\nstatic char *Pixmap[] = {\r\n\"" + std::to_string(width) + " " +
                       std::to_string(height) + " " + std::to_string(colors) + " " + std::to_string(digits) + "\",\r\n";
    for (uint32_t i = 0; i < colors; ++i) {
        // A short or absent palette is filled up with zero entries, because the size line has
        // already promised this many colours.
        const PXRGBQuad q = i < entries ? palette[i] : PXRGBQuad{};
        text += '"';
        append_index(&text, i, digits);
        text += " c " + color_text(q, keyed ? &key : nullptr) + "\",\r\n";
    }
    const bool header_written = XWIN_put(b.get(), text.data(), text.size());
    XWIN_metad_save_group(io, kOwner, FMT_XPM, 3);
    if (!header_written) return KR_FAIL(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(text.size()), 0);

    std::string row;
    row.reserve(static_cast<size_t>(width * digits + 4));
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* src = nullptr;
        if (XWIN_save_row_get(io, y, &src) != 0) break;
        row.assign(1, '"');
        for (int64_t x = 0; x < width; ++x) {
            // One-bit rows are packed from the high bit down: x = 10 reads byte 1, shifted by 5.
            // Four-bit pixels arrive one to a byte, like 8-bit ones.
            const uint32_t v = bits == 1 ? (src[x >> 3] >> (7 - (x & 7))) & 1u : src[x];
            append_index(&row, v, digits);
        }
        // The last row takes no comma.
        row += y + 1 < height ? "\",\r\n" : "\"\r\n";
        if (!XWIN_put(b.get(), row.data(), row.size())) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, row.size(), y);
    }
    // A row the core could not convert ends the rows; the array is still closed.
    static const char kClose[] = "};\r\n";
    if (!XWIN_put(b.get(), kClose, sizeof kClose - 1)) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 4, height);
    // Taken before done() ends the buffer, to compare with where the stream really stands
    // afterwards.
    const int64_t expected = IOb_tell64(b.get());
    b.done();
    if (!KR_error_check() && IO_tell(io) != expected) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}
