// The opcode walk over a picture: detection, the version header, every opcode's data skipped, the
// raster opcodes kept as records, and the choice of the records that make the page.
#include <algorithm>
#include <cstring>

#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "platform/common/byte_order.h"
#include "pict_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

// Pack type 2 at 16 bits or more is tested first because its rows are stored raw whatever their
// length. Otherwise a row is packed from 8 row bytes up, unless pack type 1 says it is not.
bool PICT_row_is_packed(const PictRecord& r) {
    if (r.pack_type == 2 && r.pixel_size >= 16) return false;
    return r.row_bytes >= PICT_PACK_MIN && r.pack_type != 1;
}

// For a 32-bit map 13 pixels wide, row_bytes is 52 but pack type 2 stores 13 x 3 = 39. For packed
// rows the result is the unpacked length, which skip_rows uses to tell how wide the count is.
int64_t PICT_stored_row(const PictRecord& r) {
    if (r.pack_type == 2 && r.pixel_size >= 16) return r.bounds.width() * 3;
    return r.row_bytes;
}

namespace {

constexpr uint32_t kVersionTag = 4150;

// Big-endian reads over the block buffer; a read past the end clears ok and gives 0.
struct reader {
    // Borrowed from the IOb_scope in PICT_scan, which must outlive the reader.
    IOb_buffer* b;
    // Once false it stays false, and later reads give 0 without touching the buffer. Callers can
    // therefore read several fields in a row and test ok once, but must do so before trusting a
    // zero.
    bool ok = true;

    int64_t tell() { return IOb_tell64(b); }
    const uint8_t* get(uint32_t n) {
        const uint8_t* p = ok ? IOb_read_get(b, n) : nullptr;
        if (!p) ok = false;
        return p;
    }
    uint8_t u8() {
        const uint8_t* p = get(1);
        return p ? p[0] : 0;
    }
    uint16_t u16() {
        const uint8_t* p = get(2);
        return p ? load_be16(p) : 0;
    }
    uint32_t u32() {
        const uint8_t* p = get(4);
        return p ? load_be32(p) : 0;
    }
    // Stored as top, left, bottom, right in signed 16-bit words, so 0xFFFF is -1. The fields are
    // widened to 32 bits, which keeps later differences from overflowing.
    PictRect rect() {
        const uint8_t* p = get(8);
        if (!p) return {};
        return PictRect{static_cast<int16_t>(load_be16(p)), static_cast<int16_t>(load_be16(p + 2)),
                        static_cast<int16_t>(load_be16(p + 4)), static_cast<int16_t>(load_be16(p + 6))};
    }
    // Moves n bytes on; false (and not ok) when the data ends first. The position never goes back.
    bool skip(int64_t n) {
        if (!ok) return false;
        const int64_t at = tell();
        // Lengths come from the file and may be up to 32 bits wide, so they are held against the
        // bytes left before any seek.
        if (n < 0 || n > b->end - at) {
            ok = false;
            return false;
        }
        if (n == 0) return true;
        // With 10 bytes left, skip(9) succeeds and skip(10) fails. Callers that may legitimately
        // finish at the end of the stream have to treat this failure as the end of the walk, not
        // as an error.
        if (n == b->end - at) {
            // At the very end nothing more can be read; the block buffer keeps its last byte.
            ok = false;
            return false;
        }
        IOb_seek64(b, at + n, OS_SEEK_BEGIN);
        return true;
    }
};

// What an opcode's data is: bytes to skip, or one of these.
constexpr int64_t kEndScan = -1;
// These markers are negative so that they cannot be mistaken for a length, which is zero or more.
constexpr int64_t kRaster = -2;
constexpr int64_t kQuickTime = -3;

bool in(uint16_t op, uint16_t first, uint16_t last) { return op >= first && op <= last; }

bool one_of(uint16_t op, std::initializer_list<uint16_t> ops) {
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}

// The data of a non-raster opcode, reading the length fields it has.
int64_t data_of(reader& r, uint16_t op, bool v1) {
    // This test has to precede the shared ones below, since 0x17 to 0x19, 0x1C and 0x1E would
    // otherwise pass as opcodes without data in a version 1 picture.
    if (v1 && in(op, 0x12, 0x1F)) return kEndScan;
    if (one_of(op, {0x00, 0x17, 0x18, 0x19, 0x1C, 0x1E})) return 0;
    // The length word counts itself: a value of 10 leaves 8 bytes to skip. Values below 2 are
    // taken as no further data.
    if (op == PICT_OP_CLIP) return std::max<int64_t>(int64_t{r.u16()} - 2, 0);
    if (one_of(op, {0x02, 0x09, 0x0A, 0x10, 0x20, 0x2E})) return 8;
    if (one_of(op, {0x03, 0x05, 0x08, 0x0D, 0x15, 0x16, 0x23, 0xA0})) return 2;
    if (op == 0x04 || op == 0x11) return 1;
    if (one_of(op, {0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x0F, 0x21})) return 4;
    // The first word is consumed here and picks how much follows it: 14 bytes when it is 2,
    // otherwise 8.
    if (in(op, 0x12, 0x14)) return r.u16() == 2 ? 14 : 8;
    if (one_of(op, {0x1A, 0x1B, 0x1D, 0x1F, 0x22})) return 6;
    if (in(op, 0x24, 0x27)) return v1 ? kEndScan : r.u16();
    // The text opcodes have a fixed part ahead of their count byte: 4 bytes here, then 1 and 2 for
    // the next ones. It is skipped first, and the count returned is that of the characters left.
    if (op == 0x28) return r.skip(4) ? r.u8() : kEndScan;
    if (op == 0x29 || op == 0x2A) return r.skip(1) ? r.u8() : kEndScan;
    if (op == 0x2B) return r.skip(2) ? r.u8() : kEndScan;
    if (op == 0x2C || op == 0x2F) return r.u16();
    if (op == 0x2D) return 10;
    if (in(op, 0x30, 0x8F)) {
        // The shape opcodes come in groups of eight that share one layout, so g picks the table
        // entry and -1 there means a length word that counts itself. For 0x71, g is 65 / 8 = 8 and
        // m is 1, so the length is read. For 0x60, g is 6 and 12 bytes are skipped.
        const int g = (op - 0x30) / 8, m = (op - 0x30) % 8;
        if (v1 && m >= 5) return kEndScan;
        static const int kShapes[12] = {8, 0, 8, 0, 8, 0, 12, 4, -1, 0, -1, 0};
        return kShapes[g] >= 0 ? kShapes[g] : std::max<int64_t>(int64_t{r.u16()} - 2, 0);
    }
    if (one_of(op, {PICT_OP_BITS_RECT, PICT_OP_BITS_RGN, PICT_OP_PACK_BITS_RECT, PICT_OP_PACK_BITS_RGN,
                    PICT_OP_DIRECT_BITS_RECT, PICT_OP_DIRECT_BITS_RGN}))
        return kRaster;
    if (in(op, 0x92, 0x97) || in(op, 0x9C, 0x9F) || in(op, 0xA2, 0xAF)) return v1 ? kEndScan : r.u16();
    // The first word is the comment's kind; the second is the length of the text that follows.
    if (op == PICT_OP_LONG_COMMENT) return r.skip(2) ? r.u16() : kEndScan;
    if (in(op, 0xB0, 0xCF)) return v1 ? kEndScan : 0;
    if (in(op, 0xD0, 0xFE)) return v1 ? kEndScan : r.u32();
    if (op == PICT_OP_END) return kEndScan;
    // The high byte gives the length in words: 0x0100 has 2 bytes of data and 0x7FFF has 254.
    if (in(op, 0x0100, 0x7FFF)) return 2 * (op >> 8);
    if (in(op, 0x8000, 0x80FF)) return 0;
    if (in(op, 0x8100, 0x81FF)) return r.u32();
    if (op == PICT_OP_COMPRESSED_QT || op == PICT_OP_UNCOMPRESSED_QT) return kQuickTime;
    if (op == 0xFFFF) return r.u32();
    return 0;
}

bool positive(const PictRect& rect) { return rect.width() > 0 && rect.height() > 0; }

// A bitmap or pixel-map header, up to its pixel data. The error count.
int32_t raster_header(reader& r, uint16_t op, PictRecord* rec) {
    // The direct opcodes carry a 4-byte field ahead of the row bytes. The result of skip is not
    // needed, because a failure stays in ok and the reads below then give zeros.
    if (op == PICT_OP_DIRECT_BITS_RECT || op == PICT_OP_DIRECT_BITS_RGN) r.skip(4);
    const uint16_t row_bytes = r.u16();
    rec->row_bytes = row_bytes & PICT_ROW_BYTES_MASK;
    rec->bounds = r.rect();
    if (row_bytes & PICT_PIXMAP_FLAG) {
        rec->kind = PICT_KIND_PIXMAP;
        const uint8_t* p = r.get(36);
        if (!p) return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), 36);
        rec->pack_type = load_be16(p + 2);
        rec->x_resolution = load_be32(p + 8);
        rec->y_resolution = load_be32(p + 12);
        rec->pixel_size = load_be16(p + 18);
        rec->component_count = load_be16(p + 20);
        rec->component_size = load_be16(p + 22);
        // Deeper pixel maps hold their colours directly and have no table, so reading one here
        // would eat into the rectangles that follow.
        if (rec->pixel_size == 1 || rec->pixel_size == 4 || rec->pixel_size == 8) {
            r.skip(4);
            const uint16_t flags = r.u16();
            // The file stores the count less one, so 255 means 256 entries.
            const int64_t entries = int64_t{r.u16()} + 1;
            if (!r.ok) return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), 8);
            // A 4-bit map may have at most 16 entries. The limit also keeps the table within the
            // 256 places of the palette.
            if (entries > (int64_t{1} << rec->pixel_size)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, entries, 0);
            for (int64_t k = 0; k < entries; ++k) {
                const uint8_t* e = r.get(8);
                if (!e) return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), 8);
                // With the top flag bit set, entries are taken in order; otherwise the low byte of
                // the entry's first word says which index it fills. Indexes that are not named
                // keep the zeros the record starts with.
                const int64_t index = (flags & 0x8000) ? k : e[1];
                // Components are 16-bit, red, green, blue from byte 2, and the high byte of each
                // is kept: 0xABAB becomes 0xAB.
                if (index < 256) rec->palette[index] = PXRGBQuad{e[6], e[4], e[2], 0};
            }
        }
    } else {
        rec->kind = PICT_KIND_BITMAP;
        // Bitmaps store no resolution, so 72 dpi is put in the 16.16 form that pixel maps use.
        rec->x_resolution = rec->y_resolution = 72u << 16;
        rec->pixel_size = rec->component_count = rec->component_size = 1;
        rec->palette[0] = PXRGBQuad{255, 255, 255, 0};
        rec->palette[1] = PXRGBQuad{0, 0, 0, 0};
    }
    rec->source = r.rect();
    rec->destination = r.rect();
    r.skip(2);
    // The region's size word counts itself: the usual rectangular region says 10 and leaves 8
    // bytes to skip.
    if (op == PICT_OP_BITS_RGN || op == PICT_OP_PACK_BITS_RGN || op == PICT_OP_DIRECT_BITS_RGN)
        r.skip(std::max<int64_t>(int64_t{r.u16()} - 2, 0));
    // One test covers the skips and rectangles above, since ok does not recover. It comes before
    // the size checks so that cut-off data is reported as a read failure, not as empty rectangles.
    if (!r.ok) return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), 0);
    // Sizes that are empty or inverted describe no raster.
    if (!positive(rec->bounds) || !positive(rec->source) || !positive(rec->destination))
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, rec->bounds.width(), rec->source.height());
    rec->pixel_offset = r.tell();
    return 0;
}

// Moves over a record's rows; false when the data ended inside them (the record is still kept and
// its rows read as far as they go).
int32_t skip_rows(reader& r, const PictRecord& rec, bool* ended) {
    // An unsupported depth is an error that stops the whole walk, unlike rows that are cut short,
    // which set ended and return 0.
    const int32_t p = rec.pixel_size;
    if (p != 1 && p != 4 && p != 8 && p != 16 && p != 24 && p != 32)
        return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, p, 0);
    const int64_t rows = rec.source.height(), stored = PICT_stored_row(rec);
    if (!PICT_row_is_packed(rec)) {
        *ended = !r.skip(stored * rows);
        return 0;
    }
    // The count is two bytes when the unpacked row exceeds 250 bytes, as with 90 pixels of 32 bits
    // (360), and one byte otherwise. Testing ok in the loop keeps a large height from running on
    // after the data has ended.
    for (int64_t y = 0; y < rows && r.ok; ++y) r.skip(stored > PICT_BYTE_COUNT_MAX ? r.u16() : r.u8());
    *ended = !r.ok;
    return 0;
}

// The QuickTime opcodes: matrix, matte and mask skipped, the image description of the compressed
// one read. The walk goes on at the end of the opcode's data.
int32_t quicktime(reader& r, uint16_t op, PictRecord* rec) {
    rec->opcode = op;
    // Taken before the length is read, so the end of the opcode's data is this offset plus 4 plus
    // the length.
    rec->data_offset = r.tell();
    const int64_t length = r.u32();
    r.skip(2 + 36);
    const int64_t matte = r.u32();
    r.skip(8);
    int64_t mask = 0;
    if (op == PICT_OP_COMPRESSED_QT) {
        r.skip(2);
        rec->source = r.rect();
        r.skip(4);
        mask = r.u32();
    }
    if (matte != 0) r.skip(int64_t{r.u32()} + matte);
    if (mask != 0) r.skip(mask);
    if (!r.ok) return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), 0);
    if (op == PICT_OP_COMPRESSED_QT) {
        // The description must have exactly the expected size, since the fields below are read at
        // fixed offsets: width at 32, height at 34, resolutions at 36 and 40, depth at 82.
        const uint8_t* d = r.get(PICT_QT_DESCRIPTION_SIZE);
        if (d && load_be32(d) != PICT_QT_DESCRIPTION_SIZE) return KR_FAIL(KR_E_INVALID_FILE_HEADER, load_be32(d), 0);
        if (!d) return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), PICT_QT_DESCRIPTION_SIZE);
        rec->kind = PICT_KIND_QT_JPEG;
        rec->bounds = PictRect{0, 0, load_be16(d + 34), load_be16(d + 32)};
        rec->x_resolution = load_be32(d + 36);
        rec->y_resolution = load_be32(d + 40);
        rec->pixel_size = rec->component_size = load_be16(d + 82);
        rec->component_count = 1;
        rec->destination = rec->source;
        rec->pixel_offset = r.tell();
    } else {
        // The uncompressed form wraps a raster opcode. Its number is passed on because it decides
        // whether raster_header expects the leading 4 bytes and a region.
        const uint16_t inner = r.u16();
        PictRecord raster;
        if (raster_header(r, inner, &raster) != 0) return KR_error_check();
        rec->kind = PICT_KIND_QT_RAW;
        rec->row_bytes = raster.row_bytes;
        rec->pack_type = raster.pack_type;
        rec->bounds = raster.bounds;
        rec->source = rec->destination = raster.source;
        rec->component_count = 1;
        rec->pixel_offset = r.tell();
    }
    // On at the end of the data: never back, and at the end of the stream the walk ends.
    const int64_t end = rec->data_offset + 4 + length;
    // If this skip hits the end of the stream, the record still counts: 0 is returned and the next
    // opcode read in PICT_scan stops the loop.
    if (end > r.tell()) r.skip(end - r.tell());
    return 0;
}

// The version header, from the start of the picture. The error count.
int32_t version_header(IO_context* io, reader& r, int64_t base, PictSummary* out) {
    r.skip(PICT_FILE_HEADER);
    // The picture size and the frame are passed over unread, which brings the position to 512 + 10
    // = 522.
    r.skip(2 + 8);
    if (!r.ok) return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), PICT_FRAME_OFFSET);
    uint16_t word = 0;
    int32_t words = 0;
    // Stops at the first nonzero word. With 38 zero bytes inserted, 19 words are zero and the
    // version is found as the twentieth, the last one looked at.
    while (words < PICT_VERSION_WORDS && word == 0 && r.ok) {
        word = r.u16();
        ++words;
    }
    if (IO_tag_set_exists(io)) IO_tag_word_set(io, kVersionTag, word);
    // The position must match the words consumed, measured from base, so that the opcode walk
    // starts on the right byte.
    if (!r.ok || r.tell() - base != PICT_VERSION_OFFSET + 2 * words)
        return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), PICT_VERSION_OFFSET);
    if (word != PICT_VERSION_1 && word != PICT_VERSION_2) return KR_FAIL(KR_E_INVALID_FILE_TYPE, word, 0);
    out->version = word;
    // Version 1 has no header opcode; its one-byte opcodes start right here.
    if (word == PICT_VERSION_1) return 0;
    const uint16_t arg = r.u16(), header = r.u16();
    const uint32_t value = r.u32();
    if (!r.ok) return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), 8);
    if (arg != PICT_VERSION_2_ARG || header != PICT_HEADER_OP) return KR_FAIL(KR_E_INVALID_FILE_TYPE, arg, header);
    if ((value >> 16) == PICT_EXTENDED_2) {
        const int64_t at = r.tell();
        const uint32_t h = r.u32(), v = r.u32();
        out->header_source = r.rect();
        r.skip(4);
        // Two resolutions, a rectangle and 4 more bytes make 4 + 4 + 8 + 4 = 20, the same length
        // the plain header skips below.
        if (!r.ok || r.tell() - at != 20) return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, r.tell(), 20);
        out->extended = true;
        // The resolutions are 16.16 fixed and only the whole part is kept, so 72.5 becomes 72.
        out->resolution = PXResolution{static_cast<int32_t>(h >> 16), 1, static_cast<int32_t>(v >> 16), 1, 3};
        if (!positive(out->header_source))
            return KR_FAIL(KR_E_INVALID_FILE_HEADER, out->header_source.width(), out->header_source.height());
    } else if (!r.skip(20)) {
        return KR_FAIL(KR_E_CANT_READ_FILE, r.tell(), 20);
    }
    return 0;
}

// Kind 4 wins over 8, 8 over 2, 2 over 1; the records of the last one's depth make the page.
int32_t choose(std::vector<PictRecord>& records, PictSummary* out) {
    int32_t kinds = 0;
    for (const PictRecord& rec : records) kinds |= rec.kind;
    int32_t kind = 0;
    for (int32_t k : {PICT_KIND_QT_JPEG, PICT_KIND_QT_RAW, PICT_KIND_PIXMAP, PICT_KIND_BITMAP}) {
        if (kinds & k) {
            kind = k;
            break;
        }
    }
    if (kind == 0) return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, 0, 0);
    const PictRecord* reference = nullptr;
    // The last record of the winning kind sets the depth, so the loop runs on without a break. The
    // pointer stays valid because records is not changed here.
    for (const PictRecord& rec : records) {
        if (rec.kind == kind) reference = &rec;
    }
    std::vector<PictRecord>& kept = out->kept;
    for (const PictRecord& rec : records) {
        // Records of another depth or component count are dropped, as one page has one pixel
        // format. The reference matches itself, so kept has at least one entry and kept[0] below
        // exists.
        if (rec.kind == kind && rec.pixel_size == reference->pixel_size &&
            rec.component_count == reference->component_count)
            kept.push_back(rec);
    }
    out->kind = kind;
    PictRect& u = out->bounds;
    u = kept[0].destination;
    for (const PictRecord& rec : kept) {
        u.top = std::min(u.top, rec.destination.top);
        u.left = std::min(u.left, rec.destination.left);
        u.bottom = std::max(u.bottom, rec.destination.bottom);
        u.right = std::max(u.right, rec.destination.right);
    }
    if (kind == PICT_KIND_BITMAP || kind == PICT_KIND_PIXMAP) {
        // Bands above an earlier band come first.
        for (size_t m = 0; m < kept.size(); ++m) {
            // Two records change places when the later one ends at or above the top of the
            // earlier. Bands stored as 10-16 and then 0-6 are swapped, since 6 <= 10; overlapping
            // ones are left alone by this test.
            for (size_t t = m + 1; t < kept.size(); ++t) {
                if (kept[t].destination.bottom <= kept[m].destination.top) std::swap(kept[m], kept[t]);
            }
        }
    }
    // Moves the destinations so that the page starts at 0, 0. This needs the finished union and
    // must come before u itself is reset below.
    for (PictRecord& rec : kept) {
        rec.destination.top -= u.top;
        rec.destination.bottom -= u.top;
        rec.destination.left -= u.left;
        rec.destination.right -= u.left;
    }
    u = PictRect{0, 0, u.bottom - u.top, u.right - u.left};
    return 0;
}

}  // namespace

int32_t PICT_detect(IO_context* io, const uint8_t*, int32_t) {
    // The version opcode within the first 20 words, as the walk takes it: 11 01, or 00 11 02 FF
    // (whose last word follows the 20). A small picture may end inside them.
    uint8_t b[2 * PICT_VERSION_WORDS + 2] = {};
    // A stream too short to reach the version words is no picture of this format, which gives 0
    // and not an error.
    if (!io || IO_seek(io, PICT_VERSION_OFFSET, OS_SEEK_BEGIN) != PICT_VERSION_OFFSET) return 0;
    const int32_t n = IO_read(io, b, sizeof b);
    int i = 0;
    while (i < n && i < 2 * PICT_VERSION_WORDS && b[i] == 0) ++i;
    if (i <= 38 && i + 1 < n && b[i] == 0x11 && b[i + 1] == 0x01) return 1;
    // The word 0011 begins with a zero byte, so the first nonzero byte lies at an odd index: 1
    // when no zero words come first, 39 when nineteen do. In that last case b[41] is needed, hence
    // the two extra bytes in b.
    return i % 2 == 1 && i <= 39 && i + 2 < n && b[i] == 0x11 && b[i + 1] == 0x02 && b[i + 2] == 0xFF ? 1 : 0;
}

int32_t PICT_scan(IO_context* io, PictSummary* out) {
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, PICT_BLOCK_SIZE, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    reader r{b.get()};
    // Kept so that even and odd offsets are judged from the picture's start.
    const int64_t base = r.tell();
    if (version_header(io, r, base, out) != 0) return KR_error_check();
    const bool v1 = out->version == PICT_VERSION_1;
    std::vector<PictRecord> records;
    while (KR_error_check() == 0) {
        // Version 2 opcodes start at even offsets. A long comment with 3 bytes of text takes 2 + 2
        // + 2 + 3 = 9 bytes and leaves one pad byte to pass over.
        if (!v1 && ((r.tell() - base) & 1)) r.skip(1);
        const uint16_t op = v1 ? r.u8() : r.u16();
        // Running out of data without an end opcode is not an error; the records found so far go
        // on to choose.
        if (!r.ok) break;
        const int64_t data = data_of(r, op, v1);
        if (!r.ok || data == kEndScan) break;
        if (data >= 0) {
            if (!r.skip(data)) break;
            continue;
        }
        try {
            records.emplace_back();
        } catch (...) {
            KR_ERR(KR_E_TIFF_CANT_REALLOC_MEMORY_ERROR, static_cast<int64_t>(records.size()), 0);
            break;
        }
        // The reference holds until the next emplace_back, which may move the records, so it is
        // taken anew on each round.
        PictRecord& rec = records.back();
        if (data == kQuickTime) {
            if (quicktime(r, op, &rec) != 0) break;
            continue;
        }
        rec.opcode = op;
        rec.data_offset = r.tell();
        if (raster_header(r, op, &rec) != 0) break;
        bool ended = false;
        // Rows that end early stop the walk but leave the record in the list, because the error
        // count is still 0.
        if (skip_rows(r, rec, &ended) != 0 || ended) break;
    }
    if (KR_error_check() != 0) return KR_error_check();
    // A lone record has nothing to be placed against, so its source rectangle sizes the page: a
    // destination at 40, 50 has no effect. This must happen before choose forms the union.
    if (records.size() == 1) records[0].destination = records[0].source;
    return choose(records, out);
}
