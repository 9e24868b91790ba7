// The identification's entry, its stream reader, the chain of tests and the tests of the formats
// whose header sits at a fixed place (the walked structures are in structured_formats.cpp).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "query_context.h"

namespace svgpolish::recompress {

// The queue is a ring described by four addresses, and the unread bytes run from front to rear.
// With start 100, end 200, front 180 and rear 130, the first part is 20 bytes and the length 50.
// Equal front and rear mean an empty queue.
query_context::query_context(KxmRequestBlock& b) : block(b) {
    const auto* start = reinterpret_cast<const uint8_t*>(b.input_start);
    const auto* front = reinterpret_cast<const uint8_t*>(b.input_front);
    const auto* rear = reinterpret_cast<const uint8_t*>(b.input_rear);
    const auto* end = reinterpret_cast<const uint8_t*>(b.input_end);
    start_ = start;
    front_ = front;
    if (rear >= front) {
        // Without a wrap the two lengths are equal, so at() never needs the part that begins at
        // the buffer's start.
        first_part_ = length_ = static_cast<std::size_t>(rear - front);
    } else {
        // Wrapped: from the front to the buffer's end, then from its start to the rear.
        first_part_ = end > front ? static_cast<std::size_t>(end - front) : 0;
        length_ = first_part_ + (rear > start ? static_cast<std::size_t>(rear - start) : 0);
    }
}

// Does not return: the code goes into the block and the exception unwinds to run_one, KxmQuery or
// another catch that reads it there. Functions such as test_pdf and wbmp_number end with this call
// and have no return after it.
void query_context::stop(int32_t code) {
    block.status = code;
    throw test_stopped{};
}

// Takes an offset from the queue's front, not from the origin, and checks no bound; the callers
// compare with length_ first. With a first part of 20 bytes, offset 25 reads start_[5].
uint8_t query_context::at(std::size_t offset) const {
    return offset < first_part_ ? front_[offset] : start_[offset - first_part_];
}

// Looks at a byte relative to the origin without moving the position. Past the end it gives -1,
// which equals no byte value, so callers can compare the result directly and short data simply
// fails the comparison.
int query_context::peek(std::size_t offset) const {
    const std::size_t where = origin + offset;
    return where < length_ ? at(where) : -1;
}

// Needed before anything is located from the end of the data, such as the trailing palette in
// test_pcx: until the end flag is set, more bytes may still arrive.
bool query_context::whole_file_queued() const { return (block.input_flags & kxm::kQueueEnd) != 0; }

// The multi-byte readers below are built on this one, so running out in the middle of a number
// also stops the test with short_data.
uint8_t query_context::u8() {
    if (position_ >= length_) stop(status::short_data);
    return at(position_++);
}
uint16_t query_context::be16() {
    // The first byte is read in its own statement because the operands of | have no fixed
    // evaluation order; two u8() calls in one expression could swap the bytes.
    const uint16_t hi = u8();
    return static_cast<uint16_t>(hi << 8 | u8());
}
uint16_t query_context::le16() {
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
}
uint32_t query_context::be32() {
    const uint32_t hi = be16();
    return hi << 16 | be16();
}
uint32_t query_context::le32() {
    const uint32_t lo = le16();
    return lo | static_cast<uint32_t>(le16()) << 16;
}
void query_context::read(void* into, std::size_t n) {
    // The whole count is checked before the first byte is copied, so a short queue leaves both the
    // target and the position unchanged. The copy goes byte by byte through at() because the range
    // may cross the wrap.
    if (n > left()) stop(status::short_data);
    auto* out = static_cast<uint8_t*>(into);
    for (std::size_t i = 0; i < n; ++i) out[i] = at(position_++);
}
// The count is 64 bits wide so that a sum such as a PNG chunk length plus 4 reaches the comparison
// without wrapping.
void query_context::skip(uint64_t n) {
    if (n > left()) stop(status::short_data);
    position_ += static_cast<std::size_t>(n);
}
// The position may return to the origin but not go before it, even when earlier bytes are in the
// queue.
void query_context::back(std::size_t n) {
    if (n > position_ - origin) stop(status::short_data);
    position_ -= n;
}
// Offsets count from the origin. An offset equal to the remaining length is accepted and puts the
// position at the end, where the next read stops.
void query_context::seek(uint64_t offset) {
    if (offset > length_ - origin) stop(status::short_data);
    position_ = origin + static_cast<std::size_t>(offset);
}

// Takes its arguments in the stored order blue, green, red; callers holding red first must swap.
// Indexes from 272 up are dropped without an error, which bounds writes to the table.
void query_context::colour(std::size_t i, uint8_t blue, uint8_t green, uint8_t red) {
    if (i >= 272) return;
    uint8_t* entry = block.colour_table + i * 4;
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = 0;
}

// Copies at most comment_size - 1 bytes to leave room for the terminator, then passes over the
// rest of the text. With n = 100 and a 40-byte buffer, 39 bytes are copied and 61 skipped. Without
// a buffer nothing is consumed, so callers must not count on the position having moved.
void query_context::comment(std::size_t n) {
    if (block.comment_size <= 0 || block.comment_pointer == 0) return;
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(block.comment_size) - 1);
    auto* out = reinterpret_cast<char*>(block.comment_pointer);
    read(out, take);
    out[take] = '\0';
    // The length is measured on the stored text, so a zero byte inside the comment ends it early
    // and padding after it is not counted.
    block.comment_length = static_cast<uint32_t>(std::strlen(out));
    found |= item::comment;
    // Limited to what is queued: a comment whose tail has not arrived still counts as found and
    // does not stop the test.
    skip(std::min<uint64_t>(n - take, left()));
}

// Width, height and bit count must be set before this call. The magnitudes are used because a
// height may be negative to mark rows stored from the top down.
void query_context::image_size_from_rows() {
    header().image_size =
        static_cast<uint32_t>(row_bytes(header().bit_count, magnitude(header().width)) * magnitude(header().height));
}

// The block's own field wins over the one in the parameter area; zero in both selects page 1.
// Pages therefore count from 1, as test_icon expects when it subtracts one.
uint32_t query_context::wanted_page() const {
    if (block.wanted_page != 0) return block.wanted_page;
    const uint32_t second = query_get<uint32_t>(block, query::kSecondPage);
    return second != 0 ? second : 1;
}

void grey_ramp(query_context& c, uint32_t colours, bool reversed) {
    // Fewer than two colours would make the divisor below zero.
    if (colours < 2) return;
    for (uint32_t i = 0; i < std::min<uint32_t>(colours, 272); ++i) {
        // Spreads the entries evenly from 0 to 255: four colours give 0, 85, 170 and 255, or the
        // same values downwards when reversed.
        auto v = static_cast<uint8_t>(i * 255 / (colours - 1));
        if (reversed) v = static_cast<uint8_t>(255 - v);
        c.colour(i, v, v, v);
    }
}

namespace {

// The length is passed separately because a signature may contain zero bytes, as the C4 one does.
// A wrong byte stops with mismatch, a missing one with short_data.
void expect(query_context& c, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (c.u8() != static_cast<uint8_t>(bytes[i])) c.stop(status::mismatch);
    }
}

// --- PNG -----------------------------------------------------------------------------------------

int test_png(query_context& c) {
    expect(c, "\x89PNG\r\n\x1a\n", 8);
    // From here on the data counts as PNG: run_one ends the chain on a later stop instead of
    // offering the bytes to the next test.
    c.found |= item::type;
    c.header().compression = fourcc("PNG ");
    // The first chunk must be IHDR with its fixed length of 13; the fields read below depend on
    // that layout.
    if (c.be32() != 13 || c.be32() != 0x49484452u /* "IHDR" */) c.stop(status::mismatch);
    KxmRequestBlock& b = c.block;
    query_set<uint8_t>(b, query::kLayout, 0);
    query_set<uint8_t>(b, query::kLayout + 2, 0);
    query_set<uint8_t>(b, query::kLayout + 3, 1);
    query_set<uint32_t>(b, query::kLayoutDetail, 0);
    const uint32_t width = c.be32();
    const uint32_t height = c.be32();
    c.header().width = static_cast<int32_t>(width);
    query_set<uint16_t>(b, query::kWidth, static_cast<uint16_t>(width));
    query_set<uint16_t>(b, query::kHeight, static_cast<uint16_t>(height));
    // A negative height marks rows that run from top to bottom, the order in which PNG stores
    // them.
    c.header().height = negated(height);
    const uint8_t depth = c.u8();
    const uint8_t type = c.u8();
    // Passes over the compression and filter method bytes to reach the interlace byte.
    c.skip(2);
    const uint8_t interlace = c.u8();

    uint8_t model = 0;
    uint32_t bits = 0;
    uint64_t row = 0;
    bool grey = false;
    const auto padded = [&](uint32_t b) { return query_context::row_bytes(b, width); };
    const bool low = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    // Only the pairs of colour type and depth listed here are accepted. Type 6 at depth 8 gives 32
    // bits and, at width 100, a row of 400 bytes; type 3 at depth 16 matches no branch and stops
    // the test.
    if (type == 0 && low)
        model = 2, bits = depth, row = padded(bits), grey = true;
    else if (type == 0 && depth == 16)
        model = 3, bits = 16, row = uint64_t{2} * width, grey = true;
    else if (type == 2 && depth == 8)
        model = 4, bits = 24, row = padded(bits);
    else if (type == 2 && depth == 16)
        model = 4, bits = 48, row = uint64_t{6} * width;
    else if (type == 3 && low)
        model = 1, bits = depth, row = padded(bits);
    else if (type == 4 && (depth == 8 || depth == 16))
        model = 0x12, bits = depth * 2u, row = bits / 8 * uint64_t{width}, grey = true;
    else if (type == 6 && (depth == 8 || depth == 16))
        model = 0x14, bits = depth * 4u, row = bits / 8 * uint64_t{width};
    else
        c.stop(status::mismatch);

    query_set<uint8_t>(b, query::kModel, model);
    query_set<uint8_t>(b, query::kBits, static_cast<uint8_t>(bits));
    query_set<uint16_t>(b, query::kRowBytes, static_cast<uint16_t>(row));
    if (grey) query_set<uint32_t>(b, query::kDetailFlags, query_get<uint32_t>(b, query::kDetailFlags) | 0x1);
    if (interlace != 0) query_set<uint8_t>(b, query::kLayout + 1, 2);
    c.header().bit_count = static_cast<uint16_t>(bits);
    c.found |= item::width | item::height | item::bits | item::png_layout;

    // Steps over the checksum of IHDR, so the loop begins on the length field of the next chunk.
    c.skip(4);
    // Walks the chunks until the resolution is found or the image data begins, since pHYs has to
    // precede IDAT. If the queue ends during the walk, the query fails with short_data although
    // the dimensions are already filled in.
    for (;;) {
        const uint32_t length = c.be32();
        const uint32_t chunk = c.be32();
        if (chunk == 0x70485973u) {  // "pHYs"
            const uint32_t x = c.be32();
            const uint32_t y = c.be32();
            // Unit 0 means that the two numbers give only an aspect ratio, so they are not
            // reported as pixels per metre.
            if (c.u8() != 0) {
                c.header().x_pels_per_meter = static_cast<int32_t>(x);
                c.header().y_pels_per_meter = static_cast<int32_t>(y);
                c.found |= item::x_resolution | item::y_resolution;
            }
            break;
        }
        if (chunk == 0x49444154u || chunk == 0x49454E44u) break;  // "IDAT", "IEND"
        // The length field covers the data alone; the 4 added bytes are the chunk's checksum.
        c.skip(uint64_t{length} + 4);
    }
    return 1;
}

// --- BMP -----------------------------------------------------------------------------------------

int test_bmp(query_context& c) {
    expect(c, "BM", 2);
    c.found |= item::type;
    KxmImageHeader& h = c.header();
    h.compression = 0;
    c.le32();  // file size
    c.le32();  // reserved
    uint32_t data_offset = c.le32();
    const uint32_t info_size = c.le32();
    // Entries hold blue, green, red and, in the 4-byte form, one more byte that is ignored. The
    // count comes from the file, so the loop is capped at the table's 272 entries.
    const auto read_colours = [&](uint32_t count, uint32_t entry_size) {
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 272); ++i) {
            uint8_t e[4] = {};
            c.read(e, entry_size);
            c.colour(i, e[0], e[1], e[2]);
        }
        c.found |= item::colour_table;
    };
    // Among the short headers only the 12-byte one is accepted. Its dimensions are 16 bits wide
    // and its palette entries take 3 bytes instead of 4.
    if (info_size < 36) {
        if (info_size != 12) c.stop(status::mismatch);
        h.width = c.le16();
        h.height = c.le16();
        h.planes = c.le16();
        h.bit_count = c.le16();
        h.compression = fourcc("BMPO");
        c.image_size_from_rows();
        query_set<uint32_t>(c.block, query::kFileLength, h.image_size + data_offset);
        // This header has no colour count, so it follows from the depth: 4 bits give 16 entries,
        // and depths above 8 have no palette.
        const uint32_t colours = h.bit_count <= 8 ? 1u << h.bit_count : 0;
        h.colors_used = h.colors_important = colours;
        query_set<uint32_t>(c.block, query::kPageCount, 1);
        c.found |= 0x2E7E;
        if (c.wants(item::colour_table) && colours) read_colours(colours, 3);
        return 1;
    }
    h.size = static_cast<int32_t>(info_size);
    h.width = static_cast<int32_t>(c.le32());
    h.height = static_cast<int32_t>(c.le32());
    h.planes = c.le16();
    h.bit_count = c.le16();
    h.compression = c.le32();
    h.image_size = c.le32();
    h.x_pels_per_meter = static_cast<int32_t>(c.le32());
    h.y_pels_per_meter = static_cast<int32_t>(c.le32());
    h.colors_used = c.le32();
    // Headers of 36 to 39 bytes end before this field; it then stays zero and is filled from
    // colors_used below.
    if (info_size >= 40) h.colors_important = c.le32();
    // Pixel data cannot begin before the file header (14), a 40-byte info header and the palette:
    // 256 colours put it at 1078 or later. A smaller offset in the file is raised to that value,
    // with 64-bit arithmetic so that a huge count does not wrap.
    data_offset = static_cast<uint32_t>(std::max<uint64_t>(data_offset, uint64_t{h.colors_used} * 4 + 54));

    const uint32_t compression = h.compression;
    // The size field may be zero in uncompressed bitmaps, so for these codes it is worked out from
    // the dimensions rather than taken from the file.
    if (compression == 0 || compression == 3) c.image_size_from_rows();
    // Zero means a full palette at these depths, for example 256 entries at 8 bits.
    if (h.colors_used == 0 && h.bit_count <= 8) h.colors_used = 1u << h.bit_count;
    if (h.colors_important == 0) h.colors_important = h.colors_used;
    if (compression == fourcc("PJPG")) h.compression = fourcc("KXMP");
    if (compression == fourcc("JPEG")) h.compression = fourcc("KXMJ");
    const uint32_t code = h.compression;
    if (code == fourcc("KXMJ") || code == fourcc("KXMP") || code == fourcc("JPGE") || code == fourcc("JPEG")) {
        // The JPEG stream after the info header gives the dimensions; the bitmap keeps its code.
        const std::size_t here = c.tell();
        // The marker parser works on the same header and flags, so the sign of the height, the
        // flags and the position are kept here and put back afterwards.
        const int32_t height_sign = h.height;
        const uint32_t found = c.found;
        c.skip(info_size > 40 ? info_size - 40 : 0);
        try {
            jpeg_marker_parser(c);
        } catch (const test_stopped&) {
            // A stop inside the embedded stream does not reject the bitmap, which has already been
            // identified; its status is cleared and the test goes on.
            c.block.status = 0;
        }
        // Of the items the parser reports, only width and height are taken over.
        c.found = found | (c.found & (item::width | item::height));
        // The parser's height takes the row direction of the bitmap: if the file said 480 and the
        // parser left -480, the result is 480.
        if ((height_sign < 0) != (h.height < 0)) h.height = negated(static_cast<uint32_t>(h.height));
        h.compression = code;
        c.seek(here);
    }
    // Three channel masks follow the first 40 header bytes. The usual 32-bit and 5-5-5 masks
    // describe plain uncompressed data and become code 0, 5-6-5 gets a code of its own, and other
    // masks are refused.
    if (compression == 3) {
        const uint32_t red = c.le32(), green = c.le32(), blue = c.le32();
        if (h.bit_count == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)
            h.compression = 0;
        else if (h.bit_count == 16 && red == 0xF800 && green == 0x7E0 && blue == 0x1F)
            h.compression = fourcc("R565");
        else if (h.bit_count == 16 && red == 0x7C00 && green == 0x3E0 && blue == 0x1F)
            h.compression = 0;
        else
            c.stop(status::mismatch);
    } else if (compression > 3 && compression != fourcc("PJPG") && compression != fourcc("JPEG") &&
               compression != fourcc("JPGE")) {
        if (c.block.comment_size > 0 && c.block.comment_pointer && info_size > 40) {
            const std::size_t here = c.tell();
            const uint32_t at = c.le32();
            // The stored offset and length are reduced by fixed amounts: an offset of 200 skips 40
            // bytes, and a length of 50 then yields a comment of 29. Smaller values would wrap in
            // the subtraction, hence the two checks.
            if (at >= 160) {
                c.skip(at - 160);
                const uint32_t length = c.le32();
                if (length > 21) c.comment(length - 21);
            }
            c.seek(here);
        }
    }
    // Codes 1 and 2 are the 8-bit and 4-bit run-length forms; both are reported under one code,
    // and bit_count tells them apart.
    if (compression == 1 || compression == 2) h.compression = fourcc("BMPR");
    c.found |= 0x27FF;
    query_set<uint32_t>(c.block, query::kPageCount, 1);
    // The size of run-length data comes straight from the header, so a file length is given only
    // when that size is not zero.
    if (h.compression == 0 || h.compression == 3 || (h.compression == fourcc("BMPR") && h.image_size != 0)) {
        query_set<uint32_t>(c.block, query::kFileLength, h.image_size + data_offset);
        c.found |= item::file_length;
    }
    if (c.wants(item::colour_table) && h.colors_used != 0) {
        // The palette follows the 14-byte file header and the info header, at offset 54 for a
        // 40-byte one. The seek is needed because the branches above leave the position at
        // different places.
        c.seek(14 + uint64_t{info_size});
        read_colours(h.colors_used, 4);
    }
    return 1;
}

// --- C4, PCX/DCX, PNM, PDF, WSQ, icon, WBMP, Targa, DWG -------------------------------------------

int test_c4(query_context& c) {
    expect(c, "\x80\0\0\0", 4);
    KxmImageHeader& h = c.header();
    h.compression = fourcc("C4  ");
    h.size = 40;
    h.planes = 1;
    h.bit_count = 1;
    h.colors_used = h.colors_important = 2;
    c.colour(0, 0, 0, 0);
    c.colour(1, 255, 255, 255);
    c.found |= 0x8639;
    const uint16_t height = c.le16();
    if (height == 0) c.stop(status::mismatch);
    const uint16_t row = c.le16();
    if (row == 0) c.stop(status::mismatch);
    h.height = -static_cast<int32_t>(height);
    // The file stores the row length in bytes at one bit per pixel: 216 bytes are 1728 pixels.
    h.width = row * 8;
    c.image_size_from_rows();
    c.found |= item::width | item::height | item::image_size;
    c.skip(30);
    uint32_t dpi = c.be16();
    // Zero or a value above 400 is not taken as a resolution; 200 stands in for it.
    if (dpi == 0 || dpi > 400) dpi = 200;
    // Converts dots per inch to dots per metre in whole numbers: 200 * 10000 / 254 gives 7874.
    h.x_pels_per_meter = h.y_pels_per_meter = static_cast<int32_t>(dpi * 10000 / 254);
    c.found |= item::x_resolution | item::y_resolution;
    return 1;
}

int test_pcx(query_context& c) {
    uint8_t four[4];
    c.read(four, 4);
    uint32_t pages = 1;
    // This signature opens a DCX file, a table of page offsets followed by complete PCX images.
    // The wanted page is found first, and then the code below reads its header as if it were a
    // single PCX.
    if (four[0] == 0xB1 && four[1] == 0x68 && four[2] == 0xDE && four[3] == 0x3A) {
        query_set<uint32_t>(c.block, query::kOptionFlags, query_get<uint32_t>(c.block, query::kOptionFlags) | 0x2);
        c.found |= item::type;
        c.header().compression = fourcc("DCXZ");
        const uint32_t wanted = c.block.wanted_page ? c.block.wanted_page : 1;
        uint64_t smallest = UINT64_MAX, wanted_offset = 0;
        pages = 0;
        // The table ends at a zero entry or where the first page's data begins, whichever comes
        // first. With offsets 16, 500 and 900 stored at 4, 8 and 12, the position reaches 16, the
        // smallest offset, and the count stays at 3.
        while (c.tell() < smallest) {
            const std::size_t entry = c.tell();
            const uint32_t offset = c.le32();
            if (offset == 0) break;
            // An offset that points before its own entry cannot lead to page data.
            if (offset < entry) c.stop(status::mismatch);
            smallest = std::min<uint64_t>(smallest, offset);
            if (++pages == wanted) wanted_offset = offset;
        }
        // Must precede the seek, since wanted_offset is still 0 when the page does not exist. The
        // type is already flagged, so the chain ends with no_page.
        if (pages < wanted) c.stop(status::no_page);
        c.seek(wanted_offset);
        c.read(four, 4);
    }
    // In a plain PCX the type is not flagged until the header has passed this and the next check,
    // so a mismatch lets the chain go on; inside a DCX it ends the chain.
    if (four[0] != 0x0A || four[2] != 1) c.stop(status::mismatch);
    const uint32_t bits_per_plane = four[3];
    const uint16_t xmin = c.le16(), ymin = c.le16(), xmax = c.le16(), ymax = c.le16();
    const uint16_t hdpi = c.le16(), vdpi = c.le16();
    uint8_t palette[48];
    c.read(palette, 48);
    c.skip(1);
    const uint32_t planes = c.u8();
    // Bytes per line and the palette kind are read only to complete the header.
    c.le16();
    c.le16();
    const std::pair<uint32_t, uint32_t> kind(planes, bits_per_plane);
    static constexpr std::array<std::pair<uint32_t, uint32_t>, 7> allowed = {
        {{1, 1}, {1, 2}, {3, 1}, {4, 1}, {1, 4}, {1, 8}, {3, 8}}};
    if (std::find(allowed.begin(), allowed.end(), kind) == allowed.end()) c.stop(status::mismatch);
    KxmImageHeader& h = c.header();
    const uint32_t total = planes * bits_per_plane;
    h.compression = total == 1   ? fourcc("PCX1")
                    : total == 2 ? fourcc("PCX2")
                    : total == 3 ? fourcc("PCX3")
                    : total == 4 ? fourcc("PCX4")
                    : total == 8 ? fourcc("PCX8")
                                 : fourcc("PCXT");
    c.found |= item::type;
    // The window's corners are inclusive: 0 to 639 is 640 pixels, and equal corners are one pixel.
    // Reversed corners would give a width or height of zero or less.
    if (xmax < xmin || ymax < ymin) c.stop(status::mismatch);
    h.width = xmax - xmin + 1;
    h.height = -(ymax - ymin + 1);
    h.planes = 1;
    if (bits_per_plane == 8) {
        h.bit_count = planes == 1 ? 8 : 24;
        h.colors_used = planes == 1 ? 256 : 0;
    } else if (planes == 1 && bits_per_plane == 1) {
        h.bit_count = 1;
        h.colors_used = 2;
    } else {
        // The remaining layouts, with 2, 3 or 4 bits in total, are all reported as 4 bits with 16
        // colours.
        h.bit_count = 4;
        h.colors_used = 16;
    }
    c.image_size_from_rows();
    h.colors_important = h.colors_used;
    query_set<uint32_t>(c.block, query::kPageCount, pages);
    c.found |= 0x267E;
    if (c.wants(item::colour_table) && total <= 8) {
        // The header's 48 bytes hold 16 entries in the order red, green, blue, enough for up to 4
        // bits; colour() takes blue first, so the indexes run backwards.
        if (total <= 4) {
            for (uint32_t i = 0; i < (1u << total); ++i)
                c.colour(i, palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3]);
            c.found |= item::colour_table;
        } else if (c.whole_file_queued() && c.length() >= 769 && pages == 1) {
            // A 256-colour palette is the last 769 bytes of the file: the marker 0x0C and 256
            // times 3 bytes. It can be located only when the end is queued, and with several pages
            // the end need not belong to the wanted one.
            c.seek(c.length() - 769);
            if (c.u8() != 0x0C) c.stop(status::mismatch);
            for (uint32_t i = 0; i < 256; ++i) {
                uint8_t rgb[3];
                c.read(rgb, 3);
                c.colour(i, rgb[2], rgb[1], rgb[0]);
            }
            c.found |= item::colour_table;
        }
    }
    if (c.wants(item::x_resolution)) {
        // Adding 127, half the divisor, rounds to the nearest whole number: 300 dpi gives 11811.
        h.x_pels_per_meter = static_cast<int32_t>((hdpi * 10000u + 127) / 254);
        c.found |= item::x_resolution;
    }
    if (c.wants(item::y_resolution)) {
        h.y_pels_per_meter = static_cast<int32_t>((vdpi * 10000u + 127) / 254);
        c.found |= item::y_resolution;
    }
    return 1;
}

// Skips white space and # comments up to the line's end, then gathers digits. The byte after the
// number is only peeked at and stays unread for the next call.
uint32_t pnm_number(query_context& c) {
    uint8_t ch = c.u8();
    for (;;) {
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            ch = c.u8();
        } else if (ch == '#') {
            while (ch != '\n' && ch != '\r') ch = c.u8();
        } else {
            break;
        }
    }
    if (ch < '0' || ch > '9') c.stop(status::mismatch);
    uint32_t value = ch - '0';
    for (;;) {
        const int next = c.peek(c.tell());
        if (next < '0' || next > '9') break;
        c.u8();
        // next is a character code, so the limit includes the 48 of '0': for '0' the value may be
        // at most 214748364, giving 2147483640. The result therefore always fits a signed 32-bit
        // field.
        if (value > 214748412u - static_cast<uint32_t>(next)) c.stop(status::mismatch);
        value = value * 10 + static_cast<uint32_t>(next - '0');
    }
    return value;
}

int test_pnm(query_context& c) {
    if (c.u8() != 'P') c.stop(status::mismatch);
    const uint8_t digit = c.u8();
    if (digit < '1' || digit > '6') c.stop(status::mismatch);
    KxmImageHeader& h = c.header();
    const uint32_t width = pnm_number(c);
    const uint32_t height = pnm_number(c);
    h.width = static_cast<int32_t>(width);
    // Bitmaps have no maximum value in their header; reading a third number here would run into
    // the pixels.
    if (digit == '1' || digit == '4') {
        h.bit_count = 1;
        h.colors_used = 2;
        h.image_size = static_cast<uint32_t>((uint64_t{width} * height + 7) / 8);
        h.compression = digit == '1' ? fourcc("PBMA") : fourcc("PBM ");
    } else {
        const uint32_t maximum = pnm_number(c);
        int length = 0;
        while (length < 32 && (maximum >> length) != 0) ++length;
        if (length < 1 || length > 8) c.stop(status::mismatch);
        if (digit == '2' || digit == '5') {
            h.bit_count = static_cast<uint16_t>(length);
            h.colors_used = 1u << length;
            h.image_size = static_cast<uint32_t>(uint64_t{width} * height);
            h.compression = digit == '2' ? fourcc("PGMA") : fourcc("PGM ");
        } else {
            h.bit_count = 24;
            h.colors_used = 0;
            h.image_size = static_cast<uint32_t>(uint64_t{width} * height * 3);
            h.compression = digit == '3' ? fourcc("PPMA") : fourcc("PPM ");
        }
    }
    h.height = negated(height);
    h.planes = 1;
    h.x_pels_per_meter = h.y_pels_per_meter = 0;
    h.colors_important = h.colors_used;
    query_set<uint32_t>(c.block, query::kPageCount, 1);
    c.found |= 0x267E;
    if (c.wants(item::colour_table) && digit < '6') {
        const uint32_t colours = h.colors_used ? h.colors_used : 256;
        for (uint32_t i = 0; i < 256; ++i) {
            auto v = static_cast<uint8_t>(i * 255 / (colours > 1 ? colours - 1 : 1));
            // In a raw bitmap a set bit is black, so the ramp is turned round and entry 0 becomes
            // white.
            if (digit == '4') v = static_cast<uint8_t>(255 - v);
            c.colour(i, v, v, v);
        }
        c.found |= item::colour_table;
    }
    return 1;
}

int test_pdf(query_context& c) {
    // The marker need not be at the very start: other bytes may come before it, as long as it
    // begins within the first 1018.
    const std::size_t limit = std::min<std::size_t>(1018, c.length());
    std::size_t at = 0;
    while (at < limit) {
        if (c.peek(at) != '%') {
            ++at;
            continue;
        }
        uint8_t eight[8];
        c.seek(at);
        c.read(eight, 8);
        if (std::memcmp(eight, "%PDF-", 5) == 0 && eight[5] >= '0' && eight[5] <= '9' && eight[7] >= '0' &&
            eight[7] <= '9') {
            c.found |= item::type;
            c.header().compression = fourcc("PDF ");
            // The version is stored as character codes: for 1.7 the two fields hold 49 and 55, not
            // 1 and 7.
            query_set<uint16_t>(c.block, query::kPdfVersion, eight[5]);
            query_set<uint16_t>(c.block, query::kPdfVersion + 2, eight[7]);
            return 1;
        }
        std::size_t next = at + 8;
        // Continues at the last % among the bytes just read, because the marker may begin inside
        // them. For "%%PDF-1.7" the first try fails, index 1 holds a %, and the second try
        // matches. Without another % all eight bytes are passed.
        for (std::size_t i = 7; i >= 1; --i) {
            if (eight[i] == '%') {
                next = at + i;
                break;
            }
        }
        at = next;
    }
    c.stop(status::mismatch);
}

int test_wsq(query_context& c) {
    if (c.be16() != 0xFFA0) c.stop(status::mismatch);
    KxmImageHeader& h = c.header();
    h.size = 40;
    h.planes = 1;
    h.bit_count = 8;
    h.compression = fourcc("WSQ ");
    grey_ramp(c, 256, false);
    h.colors_used = h.colors_important = 256;
    c.found |= 0x8639;
    // Walks the marker segments up to the frame header, which holds the dimensions. Each segment
    // is 0xFF, possibly repeated as fill, then a code and a length.
    for (;;) {
        if (c.u8() != 0xFF) c.stop(status::mismatch);
        uint8_t marker = c.u8();
        while (marker == 0xFF) marker = c.u8();
        const uint16_t length = c.be16();
        if (marker == 0xA2) {
            if (length < 8) c.stop(status::mismatch);
            // Two single-byte values come before the height and the width.
            c.skip(2);
            h.height = -static_cast<int32_t>(c.be16());
            h.width = c.be16();
            c.found |= item::width | item::height;
            return 1;
        }
        // The length counts its own two bytes, so a smaller value is invalid and would wrap in the
        // subtraction.
        if (length < 2) c.stop(status::mismatch);
        c.skip(length - 2u);
    }
}

int test_icon(query_context& c) {
    if (c.le16() != 0 || c.le16() != 1) c.stop(status::mismatch);
    const uint16_t count = c.le16();
    if (count == 0) c.stop(status::mismatch);
    c.found |= item::type;
    KxmImageHeader& h = c.header();
    h.compression = fourcc("ICON");
    const uint32_t page = c.wanted_page();
    if (count < page) c.stop(status::no_page);
    // Directory entries take 16 bytes, with the size and offset in the last 8. For page 3 the skip
    // is 2 * 16 + 8 = 40 bytes.
    c.skip(uint64_t{page - 1} * 16 + 8);
    c.le32();  // bytes in the image
    const uint32_t offset = c.le32();
    c.seek(offset);
    h.size = static_cast<int32_t>(c.le32());
    h.width = static_cast<int32_t>(c.le32());
    // The stored height covers the colour image and the mask below it, so the icon itself is half
    // as high.
    h.height = static_cast<int32_t>(c.le32()) / 2;
    h.planes = c.le16();
    h.bit_count = c.le16();
    c.le32();  // compression
    h.image_size = c.le32();
    h.x_pels_per_meter = static_cast<int32_t>(c.le32());
    h.y_pels_per_meter = static_cast<int32_t>(c.le32());
    uint32_t colours = c.le32();
    c.le32();
    if (colours == 0 && h.bit_count <= 8) colours = 1u << h.bit_count;
    h.colors_used = h.colors_important = colours;
    c.found |= 0x267E;
    query_set<uint32_t>(c.block, query::kPageCount, count);
    if (c.wants(item::colour_table) && colours > 0) {
        // The palette starts right after the image's own header, whose first field gives its size.
        c.seek(uint64_t{offset} + static_cast<uint32_t>(h.size));
        for (uint32_t i = 0; i < std::min<uint32_t>(colours, 272); ++i) {
            uint8_t e[4];
            c.read(e, 4);
            c.colour(i, e[0], e[1], e[2]);
        }
        c.found |= item::colour_table;
    }
    return 1;
}

// Each byte carries 7 bits, highest first, and a set top bit announces another: 0x81 0x00 is 128.
// A fifth byte that still announces more is refused, which bounds the loop.
uint32_t wbmp_number(query_context& c) {
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t b = c.u8();
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return value;
    }
    c.stop(status::mismatch);
}

int test_wbmp(query_context& c) {
    if (c.u8() != 0 || c.u8() != 0) c.stop(status::mismatch);
    const uint32_t width = wbmp_number(c);
    const uint32_t height = wbmp_number(c);
    // Two zero bytes are a weak signature, so an empty dimension is treated as a sign of other
    // data.
    if (width < 1 || height < 1) c.stop(status::mismatch);
    KxmImageHeader& h = c.header();
    h.width = static_cast<int32_t>(width);
    h.height = negated(height);
    h.bit_count = 1;
    h.planes = 1;
    h.colors_used = h.colors_important = 2;
    // Rows take whole bytes: a width of 10 needs 2 bytes per row.
    h.image_size = static_cast<uint32_t>((uint64_t{width} + 7) / 8 * height);
    h.x_pels_per_meter = h.y_pels_per_meter = 0;
    h.compression = fourcc("WBMP");
    query_set<uint32_t>(c.block, query::kPageCount, 1);
    c.found |= 0x267E;
    if (c.wants(item::colour_table)) {
        c.colour(0, 0, 0, 0);
        c.colour(1, 255, 255, 255);
        c.found |= item::colour_table;
    }
    return 1;
}

int test_targa(query_context& c) {
    const uint8_t id_length = c.u8();
    const uint8_t map_type = c.u8();
    const uint8_t image_type = c.u8();
    const uint16_t first = c.le16();
    const uint16_t map_length = c.le16();
    const uint8_t entry_bits = c.u8();
    // This header has no signature at its start, so the test relies on plausible values: a known
    // image type, and no palette start or length when no palette is declared.
    const bool type_ok = (image_type >= 1 && image_type <= 3) || (image_type >= 9 && image_type <= 11);
    const bool map_ok = (map_type == 0 && first == 0 && map_length == 0) || map_type == 1;
    if (!type_ok || !map_ok) c.stop(status::mismatch);
    c.skip(4);
    const uint16_t width = c.le16();
    const uint16_t height = c.le16();
    const uint8_t depth = c.u8();
    const uint8_t descriptor = c.u8();
    KxmImageHeader& h = c.header();
    h.width = width;
    // Bit 5 of the descriptor means that the rows run from the top, expressed as a negative
    // height.
    h.height = (descriptor & 0x20) ? -static_cast<int32_t>(height) : height;
    h.planes = 1;
    h.bit_count = depth;
    // The image type becomes the last character of the code, held in its top byte: type 2 ends in
    // '2', type 10 in 'A' and type 11 in 'B'.
    const char suffix = image_type <= 9 ? static_cast<char>('0' + image_type) : image_type == 10 ? 'A' : 'B';
    h.compression = fourcc("TGA ") & 0x00FFFFFF;
    h.compression |= static_cast<uint32_t>(static_cast<uint8_t>(suffix)) << 24;
    h.image_size = static_cast<uint32_t>((uint64_t{depth} * width + 7) / 8 * height);
    // Rounds up to whole bytes, so a 15-bit entry takes 2.
    const uint32_t entry_bytes = (entry_bits + 7u) / 8;
    query_set<uint32_t>(c.block, query::kFileLength,
                        static_cast<uint32_t>(18 + id_length + uint64_t{map_length} * entry_bytes + h.image_size));
    h.colors_used = h.colors_important = map_type == 1 ? map_length : 0;
    query_set<uint32_t>(c.block, query::kPageCount, 1);
    c.found |= 0x2E7E;
    if (id_length != 0 && c.block.comment_size > 0 && c.block.comment_pointer) c.comment(id_length);
    if (c.wants(item::colour_table)) {
        if (map_type == 1) {
            // The position depends on whether the comment was consumed above, so the palette is
            // addressed from the start: 18 header bytes plus the identification field.
            c.seek(18u + id_length);
            for (uint32_t i = 0; i < std::min<uint32_t>(map_length, 272); ++i) {
                if (entry_bits == 15 || entry_bits == 16) {
                    const uint16_t v = c.le16();
                    // Five bits per channel are widened by multiplying by 8, so the brightest
                    // value 31 becomes 248.
                    c.colour(i, static_cast<uint8_t>((v & 0x1F) * 8), static_cast<uint8_t>((v >> 5 & 0x1F) * 8),
                             static_cast<uint8_t>((v >> 10 & 0x1F) * 8));
                } else if (entry_bits == 24 || entry_bits == 32) {
                    uint8_t e[4];
                    c.read(e, entry_bytes);
                    c.colour(i, e[0], e[1], e[2]);
                } else {
                    // Entries of other sizes are passed over and their places in the table stay
                    // unchanged.
                    c.skip(entry_bytes);
                }
            }
            c.found |= item::colour_table;
        } else if (depth == 1) {
            c.colour(0, 0, 0, 0);
            c.colour(1, 255, 255, 255);
            h.colors_used = 2;
            c.found |= item::colour_table;
        }
    }
    return 1;
}

int test_cad(query_context& c) {
    const auto digit = [](int ch) { return ch >= '0' && ch <= '9'; };
    // The fixed signatures are checked by peeking, so data that is too short just fails to match,
    // and the position is still at the start for the text form.
    const auto at = [&](std::size_t i) { return c.peek(i); };
    if (at(0) == 'A' && at(1) == 'C') {
        if (!(digit(at(2)) && digit(at(3)) && digit(at(4)) && digit(at(5)))) c.stop(status::mismatch);
        c.header().compression = fourcc("DWG ");
    } else {
        static const char dwf[] = "(DWF V";
        static const char dxf[] = "AutoCAD Binary DXF\r\n\x1a";
        bool is_dwf = true, is_dxf = true;
        for (std::size_t i = 0; i < 6; ++i) is_dwf = is_dwf && at(i) == static_cast<uint8_t>(dwf[i]);
        is_dwf = is_dwf && digit(at(6)) && digit(at(7)) && at(8) == '.' && digit(at(9)) && digit(at(10));
        for (std::size_t i = 0; i < 21; ++i) is_dxf = is_dxf && at(i) == static_cast<uint8_t>(dxf[i]);
        // The binary signature is 21 characters followed by a zero byte, which is checked
        // separately.
        is_dxf = is_dxf && at(21) == 0;
        if (is_dwf)
            c.header().compression = fourcc("DWF ");
        else if (is_dxf)
            c.header().compression = fourcc("DXFB");
        else {
            // A text DXF: comments ("999" and the line after it), then "0" and "SECTION".
            const auto line = [&]() {
                // Blanks and tabs are dropped, so an indented "  0" equals "0". A pair of CR and
                // LF in either order ends one line. The limit of 256 characters keeps data without
                // line ends from being read through.
                std::string text;
                for (int i = 0; i < 256; ++i) {
                    const int ch = c.peek(c.tell());
                    if (ch < 0) break;
                    c.u8();
                    if (ch == '\r' || ch == '\n') {
                        const int other = ch == '\r' ? '\n' : '\r';
                        if (c.peek(c.tell()) == other) c.u8();
                        return text;
                    }
                    if (ch != ' ' && ch != '\t') text.push_back(static_cast<char>(ch));
                }
                return text;
            };
            std::string first = line();
            while (first == "999") {
                // An empty line is also what the end of the data gives, so a "999" with nothing
                // after it is refused.
                if (line().empty()) c.stop(status::mismatch);
                first = line();
            }
            if (first != "0" || line() != "SECTION") c.stop(status::mismatch);
            c.header().compression = fourcc("DXF ");
        }
    }
    c.found |= item::type;
    return 1;
}

using test_fn = int (*)(query_context&);

// The chain, in order: the first test that identifies the data ends it.
constexpr std::array<test_fn, 21> kChain = {
    test_png,  test_bmp,   test_jbig2, test_jpeg_at_start, test_jpeg2000,     test_gif, test_hd_photo, test_tiff,
    test_cals, test_modca, test_c4,    test_pcx,           test_pnm,          test_pdf, test_photo_cd, test_wsq,
    test_icon, test_wbmp,  test_targa, test_cad,           test_jpeg_anywhere};

// Failure and next differ in whether the format was recognised: a damaged file of a known format
// ends the chain, an unknown one moves on.
enum class outcome { success, failure, next };

outcome run_one(query_context& c, test_fn test, std::size_t origin) {
    // Clears what the previous test left behind. The origin must be set before the seek, which
    // counts from it.
    c.block.status = 0;
    c.found = 0;
    c.origin = origin;
    c.seek(0);
    int result = 0;
    try {
        result = test(c);
    } catch (const test_stopped&) {
        // A stop after the type was flagged settles the matter: status 0 counts as success,
        // another one as failure. A PNG with a bad IHDR fails here, while a wrong first byte leads
        // to the next test.
        if (c.found & item::type) return c.block.status == 0 ? outcome::success : outcome::failure;
        c.block.status = 0;
        return outcome::next;
    }
    if (result == 1) return outcome::success;
    return (c.found & item::type) ? outcome::failure : outcome::next;
}

}  // namespace

int run_chain(query_context& c) {
    // Taken once before the loop, because the tests move the position and each of them must start
    // at the same byte.
    const std::size_t origin = c.origin + c.tell();
    for (test_fn test : kChain) {
        const outcome o = run_one(c, test, origin);
        if (o == outcome::success) return 1;
        if (o == outcome::failure) return 0;
    }
    return 0;
}

}  // namespace svgpolish::recompress

using namespace svgpolish::recompress;

// Returns 1 when the data is identified and every requested item was found. A forced TIFF order
// goes straight to that test; otherwise the container test comes first and the chain runs only if
// it left the matter open.
int KxmQuery(KxmRequestBlock* block) {
    if (!block) return 0;
    KxmRequestBlock& b = *block;
    uint8_t saved[query::kAreaSize];
    // Kept from before the first write to the area, so that a call that asks for nothing can be
    // given it back unchanged.
    std::memcpy(saved, b.opcode_parameters, sizeof saved);
    const uint32_t asked = query_get<uint32_t>(b, query::kRequested);
    query_set<uint32_t>(b, query::kFound, 0);
    if (!b.input_start || !b.input_end || !b.input_front || !b.input_rear) {
        b.status = status::null_queue;
        return 0;
    }
    if (b.input_flags & kxm::kQueueHold) {
        b.status = status::held_queue;
        return 0;
    }
    // Items that no test fills in read as zero, and callers get a valid header size even when the
    // query fails.
    std::memset(&b.image_header, 0, sizeof b.image_header);
    b.image_header.size = 40;
    if (b.comment_size > 0 && b.comment_pointer) {
        *reinterpret_cast<char*>(b.comment_pointer) = '\0';
        b.comment_length = 0;
    }
    b.status = 0;

    query_context c(b);
    c.requested = asked ? asked : item::type;
    int result = 0;
    const uint8_t forced_order = query_get<uint8_t>(b, query::kTiffOrder);
    if (forced_order != 0) {
        try {
            result = test_tiff(c);
        } catch (const test_stopped&) {
            // As in run_one, a stop with status 0 after the type was flagged still counts as
            // identified.
            result = (c.found & item::type) && b.status == 0 ? 1 : 0;
        }
    } else {
        int container = 0;
        bool decided = false;
        try {
            container = test_container(c);
            // A flagged type is enough to decide, even if the result is not 1: the chain must not
            // reinterpret a recognised container.
            decided = container == 1 || (c.found & item::type);
        } catch (const test_stopped&) {
            if (c.found & item::type) {
                decided = true;
                container = b.status == 0 ? 1 : 0;
            } else if (b.status == status::mismatch || b.status == status::short_data) {
                b.status = 0;  // not a container: the chain decides
            } else {
                decided = true;  // a container of a variant that is not supported
            }
        }
        if (decided)
            result = container;
        else if (b.status == 0) {
            c.seek(0);
            result = run_chain(c);
        }
    }
    // Written on failure too, so the caller can see how far the identification got.
    query_set<uint32_t>(b, query::kFound, c.found);
    if (result != 1) {
        // Statuses that only say "not this format" become "not identified"; a refusal keeps its own.
        const bool plain = b.status == 0 || b.status == status::mismatch || b.status == status::short_data;
        if (!(c.found & item::type) && plain) b.status = status::unidentified;
        return 0;
    }
    // A call that requested nothing only asks whether the format is known, so what the tests wrote
    // to the parameter area is undone; the image header stays filled.
    if (asked == 0) {
        std::memcpy(b.opcode_parameters, saved, sizeof saved);
        return 1;
    }
    // If some requested items are missing the result is 0 although the format is known; the found
    // mask shows which ones were obtained.
    return (c.found & asked) == asked ? 1 : 0;
}
