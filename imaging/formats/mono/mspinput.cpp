// MSP reading: detection, the header step (checksum, tags 1800-1812 and the items of the group
// "MSP"), and the rows: raw in version 1 ("DanM"), run-length coded behind a table of row
// lengths in version 2 ("LinS").
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "mono_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// Turns an MSP stream into a 1-bit page. MSP_header_read and MSP_read both run header_step, which
// fills a parsed record, and describe, which builds the page description from it; only MSP_read
// goes on to load the row length table, create the page and call read_rows. Header, table and rows
// are taken from one block buffer in sequence, so they must be consumed in that order. Failures
// are recorded with KR_ERR or KR_FAIL and come back to the caller as an error code.
constexpr const char* kOwner = "MSP";

// The header words' item names in file order, and their tag numbers.
constexpr const char* kNames[MSP_WORDS] = {
    "Key1",         "Key2",           "Width",           "Height",       "X_AR_Bitmap",  "Y_AR_Bitmap", "X_AR_Printer",
    "Y_AR_Printer", "X_PrinterWidth", "X_PrinterHeight", "X_AspectCorp", "Y_AspectCorp", "Checksum"};
// The eleventh word shares its number with the first.
constexpr int32_t kNumbers[MSP_WORDS] = {1800, 1801, 1802, 1803, 1804, 1805, 1806, 1807, 1808, 1809, 1800, 1810, 1811};
constexpr int32_t kPaddingNumber = 1812;
// The 13 words take 26 bytes; the rest of the header is kept as padding.
constexpr int64_t kPaddingSize = MSP_HEADER_SIZE - 2 * MSP_WORDS;

// Words are indexed in kNames order: 2 is the width, 3 the height, 12 the checksum.
struct parsed {
    uint16_t words[MSP_WORDS]{};
    uint8_t padding[kPaddingSize]{};
    bool version2 = false;
    int64_t width() const { return words[2]; }
    int64_t height() const { return words[3]; }
    // Rounds up to whole bytes: width 8 gives 1, width 9 gives 2. Width 0 would also give 1, so
    // header_step has to refuse it.
    int64_t row_bytes() const { return (width() - 1) / 8 + 1; }
};

// Both exits close the metadata group opened at the top. Tags and items go out only after all the
// header checks have passed.
int32_t header_step(IO_context* io, IOb_buffer* b, parsed* p) {
    MONO_metad_group(io, kOwner, FMT_MSP, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    uint8_t raw[MSP_HEADER_SIZE];
    const int64_t got = MONO_read_some(b, raw, MSP_HEADER_SIZE);
    uint16_t sum = 0;
    for (int i = 0; i < MSP_WORDS; ++i) p->words[i] = load_le16(raw + 2 * i);
    // The checksum is the XOR of the twelve words before it, so the loop stops one short of the
    // end.
    for (int i = 0; i + 1 < MSP_WORDS; ++i) sum ^= p->words[i];
    std::memcpy(p->padding, raw + 2 * MSP_WORDS, kPaddingSize);
    const uint16_t k1 = p->words[0], k2 = p->words[1];
    p->version2 = k1 == MSP_KEY1_V2 && k2 == MSP_KEY2_V2;
    if (got != MSP_HEADER_SIZE) {
        KR_ERR(KR_E_CANT_READ_HEADER, MSP_HEADER_SIZE, got);
    } else if (sum != p->words[MSP_WORDS - 1]) {
        KR_ERR(KR_E_INVALID_FILE_TYPE, sum ^ p->words[MSP_WORDS - 1], 0);
    } else if (!p->version2 && !(k1 == MSP_KEY1_V1 && k2 == MSP_KEY2_V1)) {
        // The two keys must belong to the same version; a first key of one with a second key of
        // the other is refused.
        KR_ERR(KR_E_INVALID_FILE_TYPE, k1, k2);
    } else if (p->width() == 0 || p->height() == 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, p->width(), p->height());
    }
    if (KR_error_check()) {
        MONO_metad_group(io, kOwner, FMT_MSP, 3);
        return KR_error_check();
    }
    if (IO_tag_set_exists(io)) {
        for (int i = 0; i < MSP_WORDS; ++i) IO_tag_word_set(io, static_cast<uint32_t>(kNumbers[i]), p->words[i]);
        IO_tag_set(io, kPaddingNumber, 0, p->padding, kPaddingSize);
    }
    for (int i = 0; i < MSP_WORDS; ++i)
        MONO_item_report(io, kOwner, kNames[i], kNumbers[i], &p->words[i], METAD_UINT16, 1);
    MONO_item_report(io, kOwner, "Padding", kPaddingNumber, p->padding, METAD_UNDEFINED, kPaddingSize);
    MONO_metad_group(io, kOwner, FMT_MSP, 3);
    return KR_error_check();
}

// A null result means an error is on record: the one already set during creation, or else the
// invalid header error raised here.
PXDIB* describe(const parsed& p) {
    const PXResolution r{300, 1, 300, 1, 3};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, p.width(), p.height(), 1, 0, &r) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, p.width(), p.height());
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

int64_t invalid(int64_t at, int64_t code) {
    KR_ERR(KR_E_INVALID_COMPRESSION_2080, at, code);
    return -1;
}

// A version 2 row: a byte c other than 0 copies the next c bytes, 0 m v makes m copies of v. A code
// the row has no room for, or the row's bytes no longer hold, fails (-2080), unless the file ended
// inside the row (cut): then the row keeps what came. The bytes filled, or -1.
int64_t row_decode(const uint8_t* s, int64_t length, bool cut, uint8_t* row, int64_t n) {
    // i counts bytes written, k bytes consumed. With n = 5, the codes 00 03 FF 02 AA 55 first
    // write FF three times (i = 3, k = 3), then copy AA 55 (i = 5, k = 6). The loop ends when the
    // row is full, so surplus stored bytes are ignored; codes that run out early return i below n.
    int64_t i = 0, k = 0;
    while (i < n && k < length) {
        const uint8_t c = s[k++];
        const int64_t need = c != 0 ? c : 2;
        // need is what must follow the code byte: c literals, or a count and a value. In a cut
        // row, a literal code of 5 with 2 bytes left still yields those 2, while an incomplete run
        // adds nothing.
        if (k + need > length) {
            if (!cut) return invalid(i, c);
            if (c != 0) std::memcpy(row + i, s + k, static_cast<size_t>(std::min<int64_t>(length - k, n - i)));
            return i + (c != 0 ? std::min<int64_t>(length - k, n - i) : 0);
        }
        const int64_t count = c != 0 ? c : s[k];
        // Checked before either write, so that neither the copy nor the fill can pass the end of
        // the row. A run count of 0 passes and writes nothing.
        if (i + count > n) return invalid(i, count);
        if (c != 0) {
            std::memcpy(row + i, s + k, c);
        } else {
            std::memset(row + i, s[k + 1], static_cast<size_t>(count));
        }
        i += count;
        k += need;
    }
    return i;
}

int32_t read_rows(IO_context* io, IOb_buffer* b, const parsed& p, const PXDIB* info,
                  const std::vector<uint16_t>& lengths) {
    const int64_t n = p.row_bytes(), height = p.height();
    // The decoder fills n bytes but IO_raster_set is told the raster's row size, so the buffer
    // must cover the larger of the two.
    const int64_t out_size = std::max(IO_raster_size_get(info), n);
    // A stored length is a 16-bit value, at most 65535, so any row fits this buffer.
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0), stored(UINT16_MAX + 1, 0);
    bool ended = false, warned = false;
    for (int64_t y = 0; y < height; ++y) {
        std::fill(out.begin(), out.end(), 0);
        if (!ended) {
            int64_t filled = 0;
            if (p.version2) {
                const int64_t length = lengths[static_cast<size_t>(y)];
                const int64_t got = MONO_read_some(b, stored.data(), length);
                // Only a short read marks the file as ended. A table length of 0 does not: that
                // row stays blank, and reading goes on with the next.
                ended = got < length;
                filled = row_decode(stored.data(), got, ended, out.data(), n);
                if (filled < 0) return KR_error_check();
            } else {
                filled = MONO_read_some(b, out.data(), n);
                ended = filled < n;
            }
            if ((filled < n || ended) && !warned) {
                // What the data does not reach stays zero; the page is still delivered.
                warned = true;
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, height, "Unexpected end of the pixel data");
            }
        }
        if (IO_raster_set(io, out.data(), y, IO_raster_size_get(info)) != 0) break;
    }
    return KR_error_check();
}

}  // namespace

// Looks at the two keys alone, hence the minimum of four bytes; the checksum and the size are left
// to header_step.
int32_t MSP_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 4) return 0;
    const uint16_t k1 = load_le16(bytes), k2 = load_le16(bytes + 2);
    return (k1 == MSP_KEY1_V1 && k2 == MSP_KEY2_V1) || (k1 == MSP_KEY1_V2 && k2 == MSP_KEY2_V2) ? 1 : 0;
}

int32_t MSP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return fltr_header_read(io, info, 4096, [&](IOb_buffer* b) -> PXDIB* {
        parsed p;
        const bool ok = header_step(io, b, &p) == 0;
        // Set whether or not the header step succeeded.
        if (compression) *compression = p.version2 ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
        return ok ? describe(p) : nullptr;
    });
}

int32_t MSP_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    // Declared before the buffer that is opened with its tag, so it is destroyed after that
    // buffer.
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 1 << 18, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    parsed p;
    if (header_step(io, b.get(), &p) != 0) return KR_error_check();
    fltr_info_scope info{describe(p)};
    if (!info.info) return KR_error_check();
    const int64_t end = b.get()->end;
    // Runs before the table and the page are allocated. The allowed growth depends on the version,
    // since a three-byte run can expand to 255 bytes while version 1 rows are stored raw.
    if (IO_raster_budget_check(info.info, end, p.version2 ? MSP_RASTER_BYTES_PER_STREAM_BYTE : 2) != 0)
        return KR_error_check();
    // The table of row lengths must be in the file before it is read.
    std::vector<uint16_t> lengths;
    if (p.version2) {
        const int64_t table = 2 * p.height();
        if (IOb_tell64(b.get()) + table > end) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, table, end);
        lengths.resize(static_cast<size_t>(p.height()));
        std::vector<uint8_t> raw(static_cast<size_t>(table));
        if (MONO_read_some(b.get(), raw.data(), table) != table) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, table, 0);
        for (int64_t y = 0; y < p.height(); ++y) lengths[static_cast<size_t>(y)] = load_le16(&raw[2 * y]);
    }
    MONO_palette_set(info.info, false);
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    // The same values as in describe; change both together, or the attribute and the page
    // description will disagree.
    const PXResolution r{300, 1, 300, 1, 3};
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &r);
    return read_rows(io, b.get(), p, info.info, lengths);
}
