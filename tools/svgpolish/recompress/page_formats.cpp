// Identification tests of the page and document formats: JBIG2 (sequential and random-access
// files), MO:DCA documents and IOCA image segments, HD Photo, CALS raster and Photo CD.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "query_context.h"

namespace svgpolish::recompress {

namespace {

// Merges bits into the 32-bit word at this offset: the old word is read and ORed, so flags set
// earlier stay set. test_hd_photo uses it to mark grey formats.
void set_bits(query_context& c, std::size_t offset, uint32_t bits) {
    query_set<uint32_t>(c.block, offset, query_get<uint32_t>(c.block, offset) | bits);
}

// --- JBIG2 ---------------------------------------------------------------------------------------

struct jbig2_segment {
    // Decides how wide the numbers of referred segments are in the same header, so jbig2_header
    // reads it first.
    uint32_t number = 0;
    uint8_t type = 0;
    uint32_t page = 0;
    uint32_t length = 0;
};

// Reads one segment header and leaves the reader just behind it: at the segment's data in a
// sequential file, at the next header in a random-access file. The fields have varying widths, so
// they must be read in exactly this order.
jbig2_segment jbig2_header(query_context& c) {
    jbig2_segment s;
    s.number = c.be32();
    const uint8_t flags = c.u8();
    s.type = flags & 0x3F;
    // The top three bits hold a short count of referred segments. A value above 4 marks the long
    // form, where this byte is the first of a 32-bit word; hence the step back, and the mask that
    // removes the three marker bits.
    uint32_t referred = c.u8() >> 5;
    if (referred > 4) {
        c.back(1);
        referred = c.be32() & 0x1FFFFFFF;
        c.skip(referred / 8);
    }
    // The width of a referred number follows from this segment's own number. Segment 300 with 3
    // referred segments has 2-byte numbers, so 6 bytes are skipped.
    const uint32_t size = s.number <= 256 ? 1 : s.number <= 65536 ? 2 : 4;
    c.skip(uint64_t{referred} * size);
    // Flag 0x40 widens the page association from one byte to four. Reading the wrong width would
    // shift the length field and everything after it.
    s.page = (flags & 0x40) ? c.be32() : c.u8();
    s.length = c.be32();
    return s;
}

// Bytes of a one-bit bitmap: the row is rounded up to whole bytes, then to a multiple of 4. A
// width of 1700 gives 213 bytes, padded to 216; with 2200 rows that makes 475200.
uint32_t jbig2_image_size(uint32_t width, uint32_t height) {
    return static_cast<uint32_t>(((((uint64_t{width} + 7) / 8) + 3) & ~uint64_t{3}) * height);
}

// The page information's data: width, height, resolutions, striping. True when the height is known.
bool jbig2_page_information(query_context& c) {
    KxmImageHeader& h = c.header();
    const uint32_t width = c.be32();
    const uint32_t height = c.be32();
    h.width = static_cast<int32_t>(width);
    h.x_pels_per_meter = static_cast<int32_t>(c.be32());
    h.y_pels_per_meter = static_cast<int32_t>(c.be32());
    c.found |= item::width | item::x_resolution | item::y_resolution;
    c.skip(1);
    const uint16_t striping = c.be16();
    // All ones means the height is not known yet, which is accepted only when the top striping bit
    // is set. Height and image size then stay unreported until an end-of-stripe segment supplies
    // the row count.
    if (height == 0xFFFFFFFFu) {
        if (!(striping & 0x8000)) c.stop(status::mismatch);
        return false;
    }
    h.height = negated(height);
    h.image_size = jbig2_image_size(width, height);
    c.found |= item::height | item::image_size;
    return true;
}

// Sets the height once the rows are known, and the image size with it. It takes the width from the
// header, so jbig2_page_information must have run for the chosen page before.
void jbig2_close_height(query_context& c, uint32_t rows) {
    KxmImageHeader& h = c.header();
    h.height = negated(rows);
    h.image_size = jbig2_image_size(static_cast<uint32_t>(h.width), rows);
    c.found |= item::height | item::image_size;
}

// A generic region of unknown length: read to its end marker.
void jbig2_skip_unknown(query_context& c) {
    c.skip(17);
    const uint8_t flags = c.u8();
    uint16_t marker = 0xFFAC;
    if (flags & 0x1) {
        marker = 0x0000;
    } else {
        c.skip((flags & 0x4) ? 2 : 8);
    }
    uint16_t last = static_cast<uint16_t>(c.u8());
    for (;;) {
        // Keeps the two latest bytes, so the marker is found at odd and even positions alike. The
        // first comparison comes after two bytes have been read.
        last = static_cast<uint16_t>(last << 8 | c.u8());
        if (last == marker) break;
    }
    // Four more bytes follow the marker and belong to the same segment; without this skip the next
    // header would be read from the wrong place.
    c.skip(4);
}

}  // namespace

// Walks the segments to find the wanted page and counts the pages on the way. Both file layouts
// share the signature, the flags and the final count, but differ in how they reach a segment's
// data. The code after a stop relies on stop not returning, here and in the other tests.
int test_jbig2(query_context& c) {
    static const uint8_t signature[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    for (uint8_t b : signature) {
        if (c.u8() != b) c.stop(status::mismatch);
    }
    KxmImageHeader& h = c.header();
    KxmRequestBlock& b = c.block;
    c.found |= 0x639;
    h.colors_used = h.colors_important = 2;
    h.size = 40;
    h.planes = 1;
    h.bit_count = 1;
    h.compression = fourcc("JB2 ");
    if (c.wants(item::colour_table)) {
        c.colour(0, 0, 0, 0);
        c.colour(1, 255, 255, 255);
        c.found |= item::colour_table;
    }
    const uint8_t file_flags = c.u8();
    // With bit 0x2 clear, a 4-byte page count follows. It is provisional: when the walk succeeds,
    // the number of page information segments found replaces it.
    if (!(file_flags & 0x2)) {
        const uint32_t pages = c.be32();
        query_set<uint32_t>(b, query::kJbigPageCount, pages);
        query_set<uint32_t>(b, query::kPageCount, pages);
        c.found |= item::page_count;
    }
    const uint32_t wanted = c.wanted_page();
    b.wanted_page = wanted;
    query_set<uint32_t>(b, query::kJbigAssociation, 0);

    uint32_t pages_seen = 0;
    bool chosen = false;
    uint32_t chosen_page = 0;
    // Pages are picked by order of appearance, not by number. If the page information segments
    // belong to pages 5 and 9, a wanted page of 2 selects page 9, and later segments are matched
    // against that 9.
    const auto choose = [&](const jbig2_segment& s) {
        chosen = true;
        chosen_page = s.page;
        query_set<uint32_t>(b, query::kJbigAssociation, s.page);
    };

    if (file_flags & 0x1) {
        // Sequential: each header followed by its data.
        while (c.left() > 0) {
            const jbig2_segment s = jbig2_header(c);
            if (s.type == 51) break;
            const std::size_t data = c.tell();
            if (s.type == 48) {
                ++pages_seen;
                if (pages_seen == wanted) {
                    choose(s);
                    jbig2_page_information(c);
                }
            } else if (chosen && s.page == chosen_page && s.type == 50) {
                // The segment holds the number of the stripe's last row, counted from zero, so
                // 2199 means 2200 rows. Later stripes of the page overwrite the height, and the
                // last one stands.
                jbig2_close_height(c, c.be32() + 1);
            } else if (chosen && s.page == chosen_page && s.type == 49) {
                jbig2_close_height(c, magnitude(h.height));
            }
            if (s.length == 0xFFFFFFFFu) {
                jbig2_skip_unknown(c);
            } else {
                // A branch above may have read part of the data already, so just the remainder is
                // skipped. A 19-byte page information segment of the chosen page is fully read and
                // leaves nothing to skip.
                const std::size_t used = c.tell() - data;
                if (used < s.length) c.skip(s.length - used);
            }
        }
    } else {
        // Random access: every header first, then the data parts in the same order.
        std::vector<jbig2_segment> segments;
        for (;;) {
            const jbig2_segment s = jbig2_header(c);
            // Data positions are sums of the lengths before them here, so a single unknown length
            // would make all later positions unknown.
            if (s.length == 0xFFFFFFFFu) c.stop(-2700);
            // A header takes at least 11 bytes: 4 for the number, 1 for flags, 1 for the referred
            // count, 1 for the page and 4 for the length. This bounds the list by the file size,
            // whatever the headers claim.
            if (segments.size() >= c.length() / 11) c.stop(status::mismatch);
            segments.push_back(s);
            if (s.type == 51) break;
        }
        // The first data part begins right behind the last header. The offsets gathered below are
        // relative to this point.
        const uint64_t data_start = c.tell();
        uint64_t offset = 0, page_data = 0, last_stripe = 0;
        bool page_data_known = false, stripe_known = false;
        for (const jbig2_segment& s : segments) {
            if (s.type == 48) {
                ++pages_seen;
                if (!chosen && (pages_seen == wanted)) {
                    choose(s);
                    b.wanted_page = pages_seen;
                    page_data = offset;
                    page_data_known = true;
                }
            } else if (chosen && s.page == chosen_page && s.type == 50) {
                // Overwritten by each further end-of-stripe segment of the page, so the last one
                // remains, and that one gives the full height.
                last_stripe = offset;
                stripe_known = true;
            }
            // Added for every segment, also those of other pages, because their data lies in
            // between. Lengths of 100, 19 and 50 put the third data part at offset 119.
            offset += s.length;
        }
        if (!chosen || !page_data_known) c.stop(status::no_page);
        c.seek(data_start + page_data);
        // The page information comes first although a stripe may lie elsewhere: it sets the width
        // that jbig2_close_height needs. The stripe is consulted only when the height was left
        // open.
        if (!jbig2_page_information(c) && stripe_known) {
            c.seek(data_start + last_stripe);
            jbig2_close_height(c, c.be32() + 1);
        }
    }
    if (!chosen) c.stop(status::no_page);
    query_set<uint32_t>(b, query::kJbigPageCount, pages_seen);
    query_set<uint32_t>(b, query::kPageCount, pages_seen);
    c.found |= item::page_count;
    return 1;
}

// --- MO:DCA and IOCA -------------------------------------------------------------------------------

namespace {

// The colour rule of a coloured or 8-bit page image.
void ioca_colour_rule(query_context& c, bool colour_mark) {
    KxmImageHeader& h = c.header();
    if (h.bit_count != 8 && !colour_mark) return;
    h.bit_count = 8;
    h.colors_used = h.colors_important = 256;
    static const uint8_t named[17][3] = {
        {0, 0, 0},       {0xFF, 0, 0},       {0, 0, 0xFF},       {0xFF, 0, 0xFF},    {0, 0xFF, 0},    {0xFF, 0xFF, 0},
        {0, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0, 0, 0},          {0xAA, 0, 0},       {0, 0x80, 0xFF}, {0xAA, 0, 0xAA},
        {0, 0x92, 0},    {0xAA, 0x92, 0},    {0x20, 0xA0, 0xC4}, {0x83, 0x83, 0x83}, {0, 0x30, 0x90}};
    for (uint32_t i = 0; i < 17; ++i) c.colour(i, named[i][0], named[i][1], named[i][2]);
    for (uint32_t i = 0; i < 16; ++i) {
        // Multiplying by 0x11 spreads 16 steps evenly over 0 to 255: step 3 gives 0x33 in entry
        // 20, and step 15 gives 0xFF in entry 32.
        const auto v = static_cast<uint8_t>(i * 0x11);
        c.colour(17 + i, v, v, v);
    }
    for (uint32_t i = 33; i < 256; ++i)
        c.colour(i, static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
}

// MO:DCA structured fields read one at a time; inside a page the image content may run on across
// several image data fields.
struct modca_reader {
    query_context& c;
    uint32_t id = 0;    // the current field's identifier
    // Code that reads field data directly through c must lower this by the same amount, since
    // skip_rest trusts it.
    uint64_t left = 0;  // bytes of its data not yet read
    bool segmented = false;

    // The next field's introducer; its data follows.
    void next_field() {
        // A 0x5A byte may stand in front of a field. It is not part of the field's length, so it
        // is consumed before the length is read.
        if (c.peek(c.tell()) == 0x5A) c.u8();
        // The length counts the introducer itself: 2 bytes of length, 3 of identifier, 1 of flags
        // and 2 skipped. Fewer than 8 is therefore impossible, and the test keeps the subtraction
        // for left from wrapping.
        const uint16_t length = c.be16();
        if (length < 8) c.stop(-2301);
        const uint8_t d3 = c.u8();
        if (d3 != 0xD3) c.stop(-2302);
        id = 0xD30000u | static_cast<uint32_t>(c.u8()) << 8 | c.u8();
        const uint8_t flags = c.u8();
        c.skip(2);
        left = length - 8u;
        segmented = (flags & 0x04) != 0;
        if (flags & 0x01) {
            if (left < 1) c.stop(-2301);
            // The extension's first byte gives its length including that byte. Zero is refused
            // because the skip of one less would wrap.
            const uint8_t extension = c.u8();
            if (extension < 1 || extension > left) c.stop(-2301);
            c.skip(extension - 1u);
            left -= extension;
        }
        if (flags & 0x10) {
            // Padding at the end: its length in the last byte, or in a 16-bit field before it.
            if (left < 1) c.stop(-2301);
            const std::size_t here = c.tell();
            c.skip(left - 1);
            uint32_t padding = c.u8();
            // A zero last byte sends the search to the 16-bit number in front of it. With 1000
            // bytes left and an ending of 01 2C 00, the padding is 300 and 700 bytes of data
            // remain. The count includes its own three bytes, hence the minimum of 3.
            if (padding == 0) {
                if (left < 3) c.stop(-2301);
                c.seek(here + left - 3);
                padding = c.be16();
                if (padding < 3) c.stop(-2301);
            }
            // Finding the padding length moved the reader to the end of the field, so it returns
            // to the start of the data.
            c.seek(here);
            if (padding > left) c.stop(-2301);
            left -= padding;
        }
    }
    void skip_rest() {
        c.skip(left);
        left = 0;
    }
};

// The IOCA image content; `source` supplies further bytes when the current part is used up (inside
// MO:DCA, the next image data field), or stops with -1515 (a bare segment).
template <class Source>
void ioca_content(query_context& c, Source& source) {
    KxmImageHeader& h = c.header();
    h.size = 40;
    h.planes = 1;
    h.bit_count = 1;
    h.colors_used = h.colors_important = 2;
    c.colour(0, 0, 0, 0);
    c.colour(1, 255, 255, 255);
    c.found |= 0x8619;
    bool inverted = false;
    bool four_bits = false;
    const auto byte = [&]() { return source.byte(); };
    const auto be16 = [&]() {
        const uint16_t hi = byte();
        return static_cast<uint16_t>(hi << 8 | byte());
    };
    for (;;) {
        uint16_t code = byte();
        // 0xFE introduces a two-byte code, and those codes have a 16-bit length where the others
        // have 8 bits. The image data code is tested before a length is read, as the loop needs
        // none for it.
        if (code == 0xFE) code = static_cast<uint16_t>(0xFE00 | byte());
        if (code == 0xFE92) break;  // image data: the parameters are complete
        const uint32_t length = (code >= 0xFE00) ? be16() : byte();
        uint32_t rest = length;
        // Reads one byte of the current parameter and stops when its declared length is used up,
        // so a short parameter cannot take bytes from the next one.
        const auto take = [&]() {
            if (rest == 0) c.stop(status::mismatch);
            --rest;
            return byte();
        };
        switch (code) {
            case 0x94: {
                // One byte for the unit base and four 16-bit values make 9 bytes.
                if (length < 9) c.stop(-2305);
                const uint8_t base = take();
                const uint16_t x = static_cast<uint16_t>(take() << 8 | take());
                const uint16_t y = static_cast<uint16_t>(take() << 8 | take());
                const uint16_t width = static_cast<uint16_t>(take() << 8 | take());
                const uint16_t height = static_cast<uint16_t>(take() << 8 | take());
                if (base == 0 || base == 1) {
                    // Base 0 counts dots per 10 inches, base 1 per 10 centimetres. 2000 dots with
                    // base 0 are 200 per inch and give 7874 per metre; 800 with base 1 give 8000.
                    // Another base leaves the resolution unreported but still supplies the size.
                    h.x_pels_per_meter = static_cast<int32_t>(base == 0 ? (x * 3937u + 500) / 1000 : x * 10u);
                    h.y_pels_per_meter = static_cast<int32_t>(base == 0 ? (y * 3937u + 500) / 1000 : y * 10u);
                    c.found |= item::x_resolution | item::y_resolution;
                }
                h.width = width;
                h.height = -static_cast<int32_t>(height);
                c.found |= item::width | item::height;
                break;
            }
            case 0x95: {
                const uint8_t compression = take();
                if (compression == 10)
                    four_bits = true;
                else if (compression == 3 || compression == 6 || compression == 0x0B || compression == 0x80 ||
                         compression == 0x81 || compression == 0x83)
                    c.stop(-2306);
                else if (compression != 1 && compression != 8 && compression != 0x82)
                    c.stop(-2307);
                const uint8_t recording = take();
                // Recording 3 makes the height positive, which in a bitmap header means rows from
                // the bottom up. It acts on the height set by 0x94, and a 0x94 that came later
                // would make it negative again.
                if (recording == 3)
                    h.height = static_cast<int32_t>(magnitude(h.height));
                else if (recording == 0xFE)
                    c.stop(-2306);
                else if (recording != 1)
                    c.stop(-2307);
                break;
            }
            case 0x96: {
                const uint8_t size = take();
                if (size == 4)
                    four_bits = true;
                else if (size != 1)
                    c.stop(-2304);
                break;
            }
            case 0x9B: {
                inverted = (take() & 1) != 0;
                const uint8_t space = take();
                if (space != 2 && space != 0x12) c.stop(-2306);
                take();
                take();
                take();
                const uint8_t first = take();
                if (first == 4)
                    four_bits = true;
                else if (first != 1)
                    c.stop(-2306);
                break;
            }
            default: break;
        }
        // Drops what the case did not read, and the whole body of codes without a case, so the
        // next code is read from the right place.
        while (rest > 0) {
            byte();
            --rest;
        }
    }
    // Four-bit samples are reported as 8-bit ones, with their 16 greys in entries 17 to 32.
    // Normally value 0 is white and 15 is black; the inverted flag reverses the ramp.
    if (four_bits) {
        h.bit_count = 8;
        h.colors_used = h.colors_important = 256;
        for (uint32_t i = 0; i < 16; ++i) {
            const auto v = static_cast<uint8_t>(inverted ? i * 0x11 : 0xFF - i * 0x11);
            c.colour(17 + i, v, v, v);
        }
    } else if (inverted) {
        c.colour(0, 255, 255, 255);
        c.colour(1, 0, 0, 0);
    }
}

struct bare_source {
    query_context& c;
    uint8_t byte() { return c.u8(); }
};

// Makes the image data fields of one page look like a continuous run of bytes, so that a parameter
// may be split between two fields.
struct field_source {
    modca_reader& r;
    uint8_t byte() {
        while (r.left == 0) {
            // The content runs on in the next image data field.
            const bool was_segmented = r.segmented;
            r.next_field();
            if (r.id == 0xD3EEFB) break;
            if (was_segmented) r.c.stop(-2301);
            if (r.id == 0xD3A9AF) r.c.stop(-2303);
            if (r.id == 0xD3A8AF || r.id == 0xD3A9A8) r.c.stop(-2301);
            r.skip_rest();
        }
        --r.left;
        return r.c.u8();
    }
};

}  // namespace

// Accepts either a bare image segment, recognised by its first bytes, or a whole document. In a
// document it steps from field to field to the wanted page and combines what it finds there, until
// the page ends. Later fields can overwrite what earlier ones set.
int test_modca(query_context& c) {
    KxmImageHeader& h = c.header();
    const int b0 = c.peek(0), b1 = c.peek(1);
    if (b0 == 0x70 && (b1 == 0x00 || b1 == 0x04)) {
        c.skip(2);
        // A second byte of 0x04 announces four more bytes before the image content code.
        if (b1 == 0x04) c.skip(4);
        if (c.be16() == 0x9101 && c.u8() == 0xFF) {
            c.found |= item::type;
            h.compression = fourcc("IOCA");
            bare_source source{c};
            ioca_content(c, source);
            return 1;
        }
        c.stop(status::mismatch);
    }
    modca_reader r{c};
    r.next_field();
    if (r.id != 0xD3A8A8 && r.id != 0xD3A8C6) c.stop(status::mismatch);
    h.compression = fourcc("MDCA");
    c.found |= 0x8639;
    h.size = 40;
    h.planes = 1;
    h.bit_count = 1;
    h.colors_used = h.colors_important = 2;
    c.colour(0, 255, 255, 255);
    c.colour(1, 0, 0, 0);
    // A document may open with the other accepted identifier, 0xD3A8C6. Fields are then passed
    // over until the document proper begins.
    while (r.id != 0xD3A8A8) {
        r.skip_rest();
        r.next_field();
    }
    r.skip_rest();
    const uint32_t wanted = c.wanted_page();
    c.block.wanted_page = wanted;
    // Stays 0 on success, since the walk returns at the end of the wanted page without looking at
    // the pages behind it.
    query_set<uint32_t>(c.block, query::kPageCount, 0);
    uint32_t pages = 0;
    for (;;) {
        r.next_field();
        if (r.id == 0xD3A9A8) c.stop(status::no_page);
        if (r.id != 0xD3A8AF) {
            r.skip_rest();
            continue;
        }
        r.skip_rest();
        if (++pages != wanted) continue;
        bool colour_mark = false, image_seen = false;
        for (;;) {
            r.next_field();
            if (r.id == 0xD3A8AF || r.id == 0xD3A9A8) c.stop(-2301);
            if (r.id == 0xD3A9AF) {
                // A page end counts as success only if image data or an 0xD3EE9B field came before
                // it.
                if (!image_seen) c.stop(-2322);
                break;
            }
            if (r.id == 0xD3AFD8) {
                colour_mark = true;
            } else if (r.id == 0xD3A6AF && r.left > 11) {
                // Units bases and units per base (x, y), then the page's x and y extents (3 bytes each).
                const uint8_t base = c.u8();
                c.u8();
                const uint32_t units = c.be16();
                c.be16();
                const uint32_t x_extent = static_cast<uint32_t>(c.u8()) << 16 | c.be16();
                const uint32_t y_extent = static_cast<uint32_t>(c.u8()) << 16 | c.be16();
                r.left -= 12;
                if (units != 0) {
                    // Converts an extent to dots at 200 per inch. The units are per 10 inches, or
                    // per 10 centimetres for another base, so the factor is 10 * 200. With 14400
                    // units, an extent of 12240 is 8.5 inches and gives 1700. Large extents with
                    // few units would exceed an int32_t, hence the cap. A size parameter in image
                    // content read later replaces this size.
                    const auto at200 = [&](uint64_t extent) {
                        const double dots = base == 0 ? extent * 2000.0 / units : extent * 2000.0 / units / 2.54;
                        return dots + 0.5 < 2147483647.0 ? static_cast<int32_t>(dots + 0.5) : INT32_MAX;
                    };
                    h.width = at200(x_extent);
                    h.height = -at200(y_extent);
                    h.x_pels_per_meter = h.y_pels_per_meter = 200;
                    c.found |= 0x186;
                }
            } else if (r.id == 0xD3EEFB) {
                field_source source{r};
                ioca_content(c, source);
                image_seen = true;
                ioca_colour_rule(c, colour_mark);
            } else if (r.id == 0xD3EE9B) {
                // Such a field makes the page 8-bit with the fixed palette, even without a colour
                // mark and without image content.
                ioca_colour_rule(c, true);
                image_seen = true;
            }
            r.skip_rest();
        }
        return 1;
    }
}

// --- HD Photo ------------------------------------------------------------------------------------

int test_hd_photo(query_context& c) {
    if (c.u8() != 'I' || c.u8() != 'I' || c.u8() != 0xBC) c.stop(status::mismatch);
    if (c.u8() > 1) c.stop(-1507);
    KxmImageHeader& h = c.header();
    c.found |= 0x29;
    h.compression = fourcc("HDP ");
    h.size = 40;
    h.planes = 1;
    // The directory may lie anywhere in the file. Its entries have 12 bytes: tag, type, count and
    // value; type and count are read past and the value is used as a 32-bit word.
    c.seek(c.le32());
    const uint16_t entries = c.le16();
    uint8_t model = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint16_t tag = c.le16();
        c.le16();
        c.le32();
        const uint32_t value = c.le32();
        // Remembered because the pixel format case follows its value to another place in the file.
        // The seek at the end of the loop brings the reader back to the next entry.
        const std::size_t next = c.tell();
        switch (tag) {
            case 0xBC01: {
                static const uint8_t prefix[15] = {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B,
                                                   0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9};
                c.seek(value);
                // The known formats share these fifteen bytes, and the sixteenth selects the row
                // of the table. An identifier without a row ends the test, so hit is not null
                // further down.
                for (uint8_t p : prefix) {
                    if (c.u8() != p) c.stop(-3605);
                }
                const uint8_t format = c.u8();
                // The pixel formats this program tells apart: layout, colour model, bits per pixel.
                struct row {
                    uint8_t id, layout, model, bits;
                };
                static const row known[] = {{0x05, 0, 0x02, 1},  {0x08, 0, 0x02, 8},  {0x09, 0, 0x06, 16},
                                            {0x0A, 0, 0x07, 16}, {0x0B, 0, 0x02, 16}, {0x0C, 0, 0x04, 24},
                                            {0x0D, 0, 0x04, 24}, {0x0E, 0, 0x04, 32}, {0x0F, 0, 0x14, 32},
                                            {0x10, 0, 0x14, 32}, {0x15, 0, 0x04, 48}, {0x16, 0, 0x14, 64}};
                const row* hit = nullptr;
                for (const row& r : known) {
                    if (r.id == format) hit = &r;
                }
                if (format >= 0x4C || !hit) c.stop(-3605);
                query_set<uint8_t>(c.block, query::kLayout + 3, hit->layout);
                query_set<uint8_t>(c.block, query::kModel, hit->model);
                query_set<uint8_t>(c.block, query::kBits, hit->bits);
                model = hit->model;
                h.bit_count = hit->bits;
                c.found |= item::bits;
                break;
            }
            case 0xBC02: {
                static const uint32_t turned[8] = {0, 1, 5, 4, 2, 3, 7, 6};
                // Translates the stored orientation into the code used in format_word_2, the word
                // test_cals fills as well. A stored 2 becomes 5; values from 8 up leave the word
                // as it was.
                if (value < 8) c.block.format_word_2 = turned[value];
                break;
            }
            case 0xBC80:
                h.width = static_cast<int32_t>(value);
                // The block's own field has 16 bits, so it is filled only when the value fits. The
                // header receives the full value in any case.
                if (value <= 0xFFFF) query_set<uint16_t>(c.block, query::kWidth, static_cast<uint16_t>(value));
                c.found |= item::width;
                break;
            case 0xBC81:
                h.height = negated(value);
                if (value <= 0xFFFF) query_set<uint16_t>(c.block, query::kHeight, static_cast<uint16_t>(value));
                c.found |= item::height;
                break;
            case 0xBC82:
            case 0xBC83: {
                float dpi;
                // The value's four bytes are a float, copied bit by bit rather than converted. 96
                // dots per inch become 3780 per metre. Negative, huge and not-a-number values fail
                // the comparisons and give 0.
                std::memcpy(&dpi, &value, sizeof dpi);
                const double ppm = static_cast<double>(dpi) / 0.0254 + 0.5;
                const int32_t v = ppm > 0 && ppm < 2147483647.0 ? static_cast<int32_t>(ppm) : 0;
                (tag == 0xBC82 ? h.x_pels_per_meter : h.y_pels_per_meter) = v;
                c.found |= tag == 0xBC82 ? item::x_resolution : item::y_resolution;
                break;
            }
            default: break;
        }
        c.seek(next);
    }
    if ((model & 0x3F) == 2) set_bits(c, query::kDetailFlags, 0x1);
    if (h.bit_count && h.bit_count <= 8) h.colors_used = h.colors_important = 1u << h.bit_count;
    c.found |= 0x600;
    if (c.wants(item::colour_table) && h.colors_used > 1) {
        grey_ramp(c, h.colors_used, false);
        c.found |= item::colour_table;
    }
    // Tags may come in any order or be absent, so the size is computed after the loop, and only
    // when width, height and depth were all found.
    if ((c.found & (item::width | item::height | item::bits)) == (item::width | item::height | item::bits)) {
        c.image_size_from_rows();
        c.found |= item::image_size;
    }
    return 1;
}

// --- CALS raster ---------------------------------------------------------------------------------

namespace {

// Reads a number after optional blanks and one sign. Without a digit, ok is false and the result
// 0; a start behind the end of the text gives the same. Digits are taken while the value is below
// 100000000, so it stays within 999999999 and fits an int32_t.
int32_t decimal(const std::string& text, std::size_t at, bool& ok) {
    while (at < text.size() && text[at] == ' ') ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    ok = at < text.size() && text[at] >= '0' && text[at] <= '9';
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 100000000)
        value = value * 10 + (text[at++] - '0');
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

// The header consists of 128-byte text records. The first one identifies the format; up to 15 more
// are searched for orientation, size and density, in any order, and the search ends early once all
// three were seen.
int test_cals(query_context& c) {
    std::string record(128, '\0');
    c.read(record.data(), 128);
    if (record.rfind("srcdocid: ", 0) != 0 && record.rfind("specversion: ", 0) != 0) c.stop(status::mismatch);
    KxmImageHeader& h = c.header();
    h.compression = fourcc("CALS");
    h.size = 40;
    h.planes = 1;
    h.bit_count = 1;
    h.colors_used = h.colors_important = 2;
    c.colour(0, 255, 255, 255);
    c.found |= 0x8639;
    bool orient = false, size = false, density_seen = false;
    int32_t density = 300;
    for (int i = 0; i < 15 && !(orient && size && density_seen); ++i) {
        c.read(record.data(), 128);
        bool ok = false;
        if (record.rfind("rtype: ", 0) == 0) {
            if (decimal(record, 7, ok) == 2 && ok) c.stop(-7004);
        } else if (record.rfind("rorient: ", 0) == 0) {
            orient = true;
            const std::string value = record.substr(9);
            // No orientation given: format_word_2 keeps its value, and the record still counts as
            // seen.
            if (value.rfind("NONE ", 0) == 0 || value.rfind("none ", 0) == 0) continue;
            const auto comma = value.find(',');
            if (comma == std::string::npos) c.stop(status::mismatch);
            const int32_t first = decimal(value, 0, ok);
            if (!ok) c.stop(status::mismatch);
            const int32_t second = decimal(value, comma + 1, ok);
            if (!ok) c.stop(status::mismatch);
            // Combines both angles into one code from 0 to 7: the first gives 0, 2, 4 or 6, and a
            // second angle of 90 adds 1. So "0,270" is 0 and "90,90" is 3.
            int32_t turn;
            if (first == 0)
                turn = 0;
            else if (first == 90)
                turn = 2;
            else if (first == 180)
                turn = 4;
            else if (first == 270)
                turn = 6;
            else
                c.stop(status::mismatch);
            if (second == 90)
                turn += 1;
            else if (second != 270)
                c.stop(status::mismatch);
            c.block.format_word_2 = static_cast<uint32_t>(turn);
        } else if (record.rfind("rpelcnt: ", 0) == 0) {
            size = true;
            const int32_t width = decimal(record, 9, ok);
            // The width is a six-digit field from position 9, then comes a comma, and the height
            // starts at 16, as in "rpelcnt: 001728,002200". A missing number yields 0 and is
            // caught by the size test, so ok need not be looked at.
            const int32_t height = decimal(record, 16, ok);
            if (width <= 0 || height <= 0) c.stop(status::mismatch);
            h.width = width;
            h.height = -height;
            c.found |= item::width | item::height;
        } else if (record.rfind("rdensty: ", 0) == 0 || record.rfind("rdensity: ", 0) == 0) {
            density_seen = true;
            // Two spellings of the keyword are accepted, with different lengths, so the value's
            // place is searched for.
            const std::size_t at = record.find(": ") + 2;
            if (record.compare(at, 5, "NONE ") == 0 || record.compare(at, 5, "none ") == 0) {
                density = 300;
            } else {
                density = decimal(record, at, ok);
                if (density <= 0) density = 300;
            }
        }
    }
    // Dots per inch to dots per metre, rounded, in 64 bits so that the product cannot overflow.
    // The default of 300 gives 11811.
    h.x_pels_per_meter = h.y_pels_per_meter = static_cast<int32_t>((int64_t{density} * 3937 + 50) / 100);
    c.found |= item::x_resolution | item::y_resolution;
    return 1;
}

// --- Photo CD ------------------------------------------------------------------------------------

int test_photo_cd(query_context& c) {
    for (int i = 0; i < 8; ++i) {
        if (c.be32() != 0xFFFFFFFFu) c.stop(status::mismatch);
    }
    c.skip(2016);
    char signature[7];
    c.read(signature, 7);
    if (std::memcmp(signature, "PCD_IPI", 7) != 0) c.stop(status::mismatch);
    c.found |= item::type;
    c.header().compression = fourcc("PCD ");
    const uint64_t record_pointer = query_get<uint64_t>(c.block, query::kPhotoCdRecord);
    if (c.wants(item::photo_cd) && record_pointer != 0) {
        for (std::size_t at : {query::kLayout, query::kLayout + 2, query::kLayout + 3})
            query_set<uint8_t>(c.block, at, 0);
        query_set<uint32_t>(c.block, query::kLayoutDetail, 0);
        // Starts as zeros, and the gaps between the fields stay zero. The texts sit in slots of 32
        // bytes, from 0x0E to 0x2E for instance, while just 20 or 16 are read.
        uint8_t record[142] = {};
        const uint16_t first = c.be16();
        // The numbers are stored in the machine's own byte order, since be16 and be32 have already
        // turned them from the file's order.
        std::memcpy(record, &first, 2);
        c.skip(4);
        const uint32_t a = c.be32(), b = c.be32();
        std::memcpy(record + 2, &a, 4);
        std::memcpy(record + 6, &b, 4);
        record[10] = c.u8();
        c.read(record + 0x0E, 20);
        c.read(record + 0x2E, 20);
        c.read(record + 0x4E, 16);
        c.skip(253);
        record[11] = c.u8();
        c.read(record + 0x6E, 32);
        // The address must point to at least 142 writable bytes owned by the caller. The copy
        // comes after all reads, so the buffer receives a complete record.
        std::memcpy(reinterpret_cast<void*>(record_pointer), record, sizeof record);
        c.found |= item::photo_cd;
    }
    return 1;
}

}  // namespace svgpolish::recompress
