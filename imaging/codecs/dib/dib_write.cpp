// The bitmap writers' pieces: the save-side fields, the resolution in pixels per metre, the
// layouts the BMP and CLP writers convert to, the RLE8 and RLE4 row encoders and the row writers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dib_bitmap.h"
#include "io/fltrm.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/raster_pack.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

bool BMP_put(IOb_buffer* b, const void* bytes, uint32_t n) { return IOb_write_all(b, bytes, n) != 0; }

// Both results stay 0 when the image has no usable resolution, so x and y must point to real
// storage. The quotient is rounded to nearest by adding half the denominator first: 28346/10 gives
// (28346 + 5) / 10 = 2835.
void BMP_resolution_per_metre(const PXDIB* info, int32_t* x, int32_t* y) {
    PXResolution r{};
    DIB_resolution_get(info, &r);
    *x = *y = 0;
    if (r.unit <= 1 || r.x_denominator == 0 || r.y_denominator == 0) return;
    // The denominators are tested again because the conversion rewrites r and the divisions below
    // need them non-zero. A failed conversion is not a failed save: its error is cleared so that a
    // later KR_error_check does not report it.
    if (iPX_util_resolution_units_convert(&r, 2) != 0 || r.x_denominator == 0 || r.y_denominator == 0) {
        KR_error_clear();
        return;
    }
    *x = static_cast<int32_t>((static_cast<int64_t>(r.x_numerator) + r.x_denominator / 2) / r.x_denominator);
    *y = static_cast<int32_t>((static_cast<int64_t>(r.y_numerator) + r.y_denominator / 2) / r.y_denominator);
}

namespace {

// Grows a literal of RLE8 (bytes) or RLE4 (pixels, step 2) from row[i] by the writer's rules.
int64_t literal_length8(const uint8_t* r, int64_t n, int64_t i) {
    // The caller guarantees at least four bytes from i, so every return gives 3 to 255. Lengths 0,
    // 1 and 2 after a zero byte are RLE escapes (end of line, end of bitmap, delta) and must never
    // be written as a literal count.
    int64_t len = 1;
    auto tail = [&]() {  // the literal reaches the second-to-last byte: it takes the last too
        if (i + len == n - 1 && len < 255) {
            ++len;
            return true;
        }
        return false;
    };
    for (;;) {
        bool done = false;
        while (!done && i + len < n && len < 255 && r[i + len] != r[i + len - 1]) {
            ++len;
            done = tail();
        }
        if (done) return len;
        // Too short to be a literal yet: the next byte is taken even if it repeats the one before.
        if (len < 3) {
            ++len;
            if (tail()) return len;
            continue;
        }
        // The count has to fit one byte. At 254 one more byte is taken only if at least two remain
        // and they differ, so a run starting there is left whole.
        if (len >= 254) {
            if (len == 254 && n - (i + len) >= 2 && r[i + len] != r[i + len + 1]) ++len;
            return len;
        }
        // Stops only where a new pair begins. In 1 2 3 3 4 5 the second 3 is followed by 4, so the
        // lone repeat stays in the literal; in 1 2 3 3 3 3 the literal ends after the first 3 and
        // a run takes the rest.
        if (i + len >= n || (i + len + 1 < n && r[i + len] == r[i + len + 1])) return len;
        ++len;
        if (tail()) return len;
    }
}

// Works like literal_length8, but compares pixels two apart, because an RLE4 run repeats a pair of
// alternating pixels. The caller has checked the first four pixels, so the result is at least 3;
// it never exceeds 255.
int64_t literal_length4(const uint8_t* r, int64_t n, int64_t i) {
    int64_t len = 2;
    auto tail = [&]() {  // two pixels before the end: they join the literal
        if (i + len == n - 2 && len < 254) {
            len += 2;
            return true;
        }
        return false;
    };
    for (;;) {
        bool done = false;
        while (!done && i + len < n && len < 255 && r[i + len] != r[i + len - 2]) {
            ++len;
            done = tail();
        }
        if (done) return len;
        if (len < 3) {
            ++len;
            if (tail()) return len;
            continue;
        }
        // Stopping above 252 keeps the count within a byte. Otherwise the literal ends at the
        // row's end or where a pixel equals the one two further on, which may open an alternating
        // run.
        if (len > 252 || i + len >= n || (i + len + 2 < n && r[i + len] == r[i + len + 2])) return len;
        ++len;
        if (tail()) return len;
    }
}

}  // namespace

// Appends one row to out without clearing it and without an end-of-line mark, which the caller
// adds. The row 10 20 30 30 30 30 becomes 00 03 10 20 30 00 (a literal of three and its padding),
// then 03 30 (a run of three).
void BMP_rle8_encode(const uint8_t* r, int64_t n, std::vector<uint8_t>* out) {
    int64_t i = 0;
    while (i < n) {
        // With three bytes or fewer left the row is finished in runs, since a literal could fall
        // below its minimum of three.
        const bool literal = i < n - 3 && r[i] != r[i + 1] && r[i + 1] != r[i + 2];
        if (!literal) {
            int64_t count = 1;
            while (i + count < n && count < 255 && r[i + count] == r[i]) ++count;
            out->push_back(static_cast<uint8_t>(count));
            out->push_back(r[i]);
            i += count;
            continue;
        }
        const int64_t len = literal_length8(r, n, i);
        out->push_back(0);
        out->push_back(static_cast<uint8_t>(len));
        out->insert(out->end(), r + i, r + i + len);
        // Literal data fills an even number of bytes; the padding byte is not part of the count.
        if (len & 1) out->push_back(0);
        i += len;
    }
}

// Takes one pixel a byte, using its low four bits, and appends without an end-of-line mark. The
// pixels 1 2 1 2 1 become 05 12, a run; 1 2 3 4 5 6 become 00 06 12 34 56 00, a literal.
void BMP_rle4_encode(const uint8_t* r, int64_t n, std::vector<uint8_t>* out) {
    int64_t i = 0;
    while (i < n) {
        const bool literal = i < n - 3 && r[i] != r[i + 2] && r[i + 1] != r[i + 3];
        if (!literal) {
            // At count 1 the test below compares a pixel with itself, so a run covers at least two
            // pixels unless only one is left. After that, even offsets must match the first pixel
            // and odd ones the second.
            int64_t count = 1;
            while (i + count < n && count < 255 && r[i + count] == r[i + (count & 1)]) ++count;
            out->push_back(static_cast<uint8_t>(count));
            out->push_back(static_cast<uint8_t>((r[i] & 0x0F) << 4 | (count > 1 ? (r[i + 1] & 0x0F) : 0)));
            i += count;
            continue;
        }
        const int64_t len = literal_length4(r, n, i);
        out->push_back(0);
        out->push_back(static_cast<uint8_t>(len));
        const int64_t bytes = (len + 1) / 2;
        for (int64_t k = 0; k < bytes; ++k) {
            const uint8_t hi = r[i + 2 * k] & 0x0F;
            const uint8_t lo = 2 * k + 1 < len ? (r[i + 2 * k + 1] & 0x0F) : 0;
            out->push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        // The padding depends on the packed bytes, not the pixels: five or six pixels take three
        // bytes and need one more, seven or eight take four and need none.
        if (bytes & 1) out->push_back(0);
        i += len;
    }
}

// The value passed in is the default. A tag held by io replaces it, then the metadata exchange may
// replace it again, so the exchange has the last word. Any bits other than 16 is handled as 32.
void BMP_save_field(IO_context* io, const char* owner, uint32_t, const char* name, int32_t number, int32_t bits,
                    uint32_t* value) {
    if (bits == 16) {
        uint16_t w = static_cast<uint16_t>(*value);
        if (IO_tag_word_get(io, static_cast<uint32_t>(number), &w)) *value = w;
    } else {
        uint32_t d = *value;
        if (IO_tag_dword_get(io, static_cast<uint32_t>(number), &d)) *value = d;
    }
    // Taken after the tag lookup, so the exchange is offered the value the tag may have changed.
    const uint16_t w = static_cast<uint16_t>(*value);
    const uint32_t d = *value;
    // Offered in the form the application asked for ("FLTR.METADATA_FORMAT"); the answer comes
    // back in binary form.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* answer_value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, owner, name, number, 2, bits == 16 ? static_cast<const void*>(&w) : &d,
                                  bits == 16 ? METAD_UINT16 : METAD_UINT32, 1, 0, &answer_value, &type, &count, &size,
                                  &answer);
    if (answer && answer_value && count >= 1) {
        // Either integer width is accepted whatever bits says, while other types leave the value
        // alone. A 16-bit answer is widened without its sign: -1 becomes 65535. Only the first
        // element is used.
        if ((type == METAD_UINT16 || type == METAD_INT16) && size >= 2) {
            uint16_t v;
            std::memcpy(&v, answer_value, 2);
            *value = v;
        } else if ((type == METAD_UINT32 || type == METAD_INT32) && size >= 4) {
            std::memcpy(value, answer_value, 4);
        }
    }
    // answer_value must not be read after this, which is why the answer is copied out above.
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// The tables hold layouts the row writers can store, and RLE is limited to 4 and 8 bits, the
// depths with an encoder. The count passed to FC_layouts_choose must change with its table.
int32_t BMP_write_conversion(const PXDIB* source, void*, int32_t compression, PXRasterFormatConverter** out) {
    static const FC_layout kPlain[] = {{3, 1}, {3, 4}, {3, 8}, {1, 5}, {1, 8}};
    static const FC_layout kRle[] = {{3, 4}, {3, 8}};
    if (compression == FLTR_COMPRESSION_NONE) return FC_layouts_choose(source, kPlain, 5, out);
    if (compression == FLTR_COMPRESSION_RLE) return FC_layouts_choose(source, kRle, 2, out);
    return FC_layouts_choose(source, nullptr, 0, out);
}

int32_t BMP_write_rows_plain(IO_context* io, IOb_buffer* b, const BmpControlBlock& c, const PXDIB* info) {
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    const int64_t bits = DIB_bit_depth_get(info);
    // A 15-bit pixel occupies two bytes in the file, so the row size is computed from 16 bits.
    const int64_t stored_bits = bits >= 9 && bits <= 16 ? 16 : bits;
    const int64_t row_size = BMP_file_row_size(w, stored_bits);
    if (row_size <= 0) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    const int64_t in_size = IO_raster_size_get(info);
    // Rows are written bottom first by default: a height of 3 gives rows 2, 1, 0. The OS2_1 kind
    // keeps that order whatever upside_down says.
    const bool top_first = c.upside_down == 1 && c.type != BMP_KIND_OS2_1;
    // Rows are gathered into blocks of at most 6553400 bytes to save write calls: 3000-byte rows
    // go 2184 at a time. A longer row still gets a block of its own.
    const int64_t per_block = std::max<int64_t>(1, std::min<int64_t>(6553400 / row_size, h));
    std::vector<uint8_t> block(static_cast<size_t>(per_block * row_size), 0);
    const int64_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    int64_t in_block = 0;
    for (int64_t i = 0; i < h; ++i) {
        const int64_t r = top_first ? i : h - 1 - i;
        const uint8_t* src = nullptr;
        if (BMP_save_row_get(io, r, &src) != 0 || !src) return KR_error_check();
        uint8_t* dst = block.data() + in_block * row_size;
        // The block is reused after each write, so without this the row's padding would hold bytes
        // of earlier rows.
        std::memset(dst, 0, static_cast<size_t>(row_size));
        switch (bits) {
            case 4: raster_samples_pack(w, 4, 1, src, dst, row_size); break;
            case 24:
                // The file stores blue, green, red; the converted row has red first.
                for (int64_t x = 0; x < w; ++x) {
                    dst[3 * x] = src[3 * x + 2];
                    dst[3 * x + 1] = src[3 * x + 1];
                    dst[3 * x + 2] = src[3 * x];
                }
                break;
            case 15: {
                std::vector<uint16_t> packed(static_cast<size_t>(w));
                raster_masked_pack(16, 3, masks, 8, w, src, packed.data(), w * 2);
                // Storing the low byte first by hand keeps the file little-endian on any host:
                // 0x7C00, full red, is written as 00 7C.
                for (int64_t x = 0; x < w; ++x) {
                    dst[2 * x] = static_cast<uint8_t>(packed[static_cast<size_t>(x)]);
                    dst[2 * x + 1] = static_cast<uint8_t>(packed[static_cast<size_t>(x)] >> 8);
                }
                break;
            }
            // The converted row and the file row can differ in size, so the copy stops at the
            // shorter one.
            default: std::memcpy(dst, src, static_cast<size_t>(std::min(row_size, in_size))); break;
        }
        // The last row also flushes, as the final block is usually not full.
        if (++in_block == per_block || i == h - 1) {
            const int64_t n = in_block * row_size;
            if (!BMP_put(b, block.data(), static_cast<uint32_t>(n))) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 0, n);
            in_block = 0;
        }
    }
    return KR_error_check();
}

int32_t BMP_write_rows_rle(IO_context* io, IOb_buffer* b, const BmpControlBlock& c, const PXDIB* info, int32_t bits) {
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    std::vector<uint8_t> coded;
    // Only a starting capacity: a row that codes longer makes the vector grow, and clear() keeps
    // the memory for the next row.
    coded.reserve(static_cast<size_t>(w + w / 2 + 8));
    for (int64_t i = 0; i < h; ++i) {
        const int64_t r = c.upside_down == 1 ? i : h - 1 - i;
        const uint8_t* src = nullptr;
        if (BMP_save_row_get(io, r, &src) != 0 || !src) return KR_error_check();
        coded.clear();
        if (bits == 8) {
            BMP_rle8_encode(src, w, &coded);
        } else {
            BMP_rle4_encode(src, w, &coded);
        }
        // Every row ends with 00 00, end of line, except the last one written, which ends with 00
        // 01, end of bitmap.
        coded.push_back(0);
        coded.push_back(i == h - 1 ? 1 : 0);
        if (!BMP_put(b, coded.data(), static_cast<uint32_t>(coded.size()))) {
            return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 2, 0);
        }
    }
    return KR_error_check();
}

// Each row becomes a record of 16-bit little-endian words: its size in bytes, the run ends, then
// the width three times. For width 16 and runs {3, 5, 9} the words are 12, 5, 9, 16, 16, 16. Rows
// go out from the top.
int32_t BMP_write_rows_runends(IO_context* io, IOb_buffer* b, const PXDIB* info) {
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    std::vector<uint8_t> record;
    record.reserve(static_cast<size_t>(2 * w + 8));
    for (int64_t r = 0; r < h; ++r) {
        void* p = nullptr;
        // Called directly rather than through BMP_save_row_get, which turns a null row into an
        // error; here null stands for a row without runs.
        if (IO_raster_convert_get(io, r, &p) != 0)
            return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, r, 0);
        const auto* runs = static_cast<const int64_t*>(p);
        // Holds the place of the size word, filled in once the record is complete. The size counts
        // these two bytes too.
        record.assign(2, 0);
        // A row without runs is a row of 1 bits; at most one end a pixel and the three widths.
        const int64_t count = runs ? std::clamp<int64_t>(runs[0], 1, w + 4) : 1;
        for (int64_t k = 1; k < count; ++k) {
            // runs[0] counts itself, so the ends are runs[1] to runs[count - 1]. The first one at
            // or past the width stops the loop, as the closing widths already express it.
            const int64_t e = std::clamp<int64_t>(runs[k], 0, w);
            if (e >= w) break;
            append_le16(record, static_cast<uint16_t>(e));
        }
        for (int k = 0; k < 3; ++k) append_le16(record, static_cast<uint16_t>(w));
        store_le16(record.data(), static_cast<uint16_t>(record.size()));
        if (!BMP_put(b, record.data(), static_cast<uint32_t>(record.size()))) {
            return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 2, 0);
        }
    }
    return KR_error_check();
}

// Codes 0 and 3 share the plain writer, which stores pixels alike for both. The coded forms each
// need their exact depth; a mismatch leaves the switch and ends in the invalid-compression error,
// before any row is written.
int32_t BMP_write_rows(IO_context* io, IOb_buffer* b, const BmpControlBlock& c, const PXDIB* info) {
    const int64_t bits = DIB_bit_depth_get(info);
    switch (c.compression) {
        case 0:
        case 3: return BMP_write_rows_plain(io, b, c, info);
        case 1:
            if (bits == 8) return BMP_write_rows_rle(io, b, c, info, 8);
            break;
        case 2:
            if (bits == 4) return BMP_write_rows_rle(io, b, c, info, 4);
            break;
        case BMP_COMPRESSION_RUNENDS:
            if (bits == 1) return BMP_write_rows_runends(io, b, info);
            break;
        default: break;
    }
    return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, c.compression, bits);
}

// ---- the clipboard bitmap's rules (the CLP and WMF filters) ------------------------------------------

int32_t CLP_image_codes(const PXDIB* info, int32_t codes[4]) {
    // Fills codes from the front and returns how many are set: two for 4 and 8 bits, one for 1 and
    // 24, none for other depths or a null info. Entries past the count are left untouched.
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    int32_t n = 0;
    if (bits == 1 || bits == 4 || bits == 8 || bits == 24) codes[n++] = FLTR_COMPRESSION_NONE;
    if (bits == 4 || bits == 8) codes[n++] = FLTR_COMPRESSION_RLE;
    return n;
}

// Differs from BMP_write_conversion in having no {1, 5} layout, in keeping with CLP_image_codes,
// which offers nothing for 15 bits.
int32_t CLP_write_conversion(const PXDIB* source, void*, int32_t compression, PXRasterFormatConverter** out) {
    static const FC_layout kPlain[] = {{3, 1}, {3, 4}, {3, 8}, {1, 8}};
    static const FC_layout kRle[] = {{3, 4}, {3, 8}};
    if (compression == FLTR_COMPRESSION_NONE) return FC_layouts_choose(source, kPlain, 4, out);
    if (compression == FLTR_COMPRESSION_RLE) return FC_layouts_choose(source, kRle, 2, out);
    return FC_layouts_choose(source, nullptr, 0, out);
}
