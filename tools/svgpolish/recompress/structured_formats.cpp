// Identification tests that walk a structure: the engine's container, JPEG markers, JPEG 2000
// boxes and codestreams, GIF blocks and TIFF directories. Every read goes through the context's
// bounded reader, so a truncated or hostile file stops the test instead of reading past the data.
#include <algorithm>
#include <cstring>

#include "query_context.h"

namespace svgpolish::recompress {

namespace {

// Translates the codes left by the JPEG marker walk into the ones reported for an image inside a
// container: a baseline image marked JPEG becomes KX2J. The lossless code JPGL is changed only
// when lossless_too is set, which the image-data record does and the two other callers do not. A
// code with no counterpart passes through unchanged.
uint32_t container_code(uint32_t code, bool lossless_too) {
    if (code == fourcc("JPGE")) return fourcc("KX2E");
    if (code == fourcc("JPEG")) return fourcc("KX2J");
    if (code == fourcc("PJPG")) return fourcc("KX2P");
    if (lossless_too && code == fourcc("JPGL")) return fourcc("LJPG");
    return code;
}

// Merges bits into a 32-bit word of the block and keeps those already there. That matters for
// kOptionFlags, because test_gif and test_tiff also read bits of that word to choose their
// behaviour.
void set_detail(query_context& c, std::size_t offset, uint32_t bits) {
    query_set<uint32_t>(c.block, offset, query_get<uint32_t>(c.block, offset) | bits);
}

// The "KXM" application segment after its four-byte name; `length` counts the bytes left in it.
void kxm_segment(query_context& c, uint32_t length) {
    // Four single-byte fields are read before any further length check, so a segment shorter than
    // that is refused here.
    if (length < 4) c.stop(status::mismatch);
    c.block.format_word_1 = c.u8();
    query_set<uint8_t>(c.block, query::kKxmBytes, c.u8());
    query_set<uint8_t>(c.block, query::kKxmBytes + 1, c.u8());
    // The low bit is stored inverted: a byte of 0 gives 1 and a byte of 1 gives 0. The other seven
    // bits are ignored.
    c.block.format_word_2 = (c.u8() & 1) ^ 1;
    length -= 4;
    c.found |= item::kxm_segment;
    // The colour part needs a first byte of at least 2 and twelve more bytes: eight that are
    // skipped, then two 16-bit counts. A shorter segment is accepted without colours.
    if (c.block.format_word_1 >= 2 && length >= 12) {
        c.skip(8);
        KxmImageHeader& h = c.header();
        h.colors_used = c.le16();
        h.colors_important = c.le16();
        length -= 12;
        c.found |= item::colours_used | item::colours_important;
        const uint32_t count = h.colors_used;
        if (c.wants(item::colour_table) && count != 0) {
            // The count comes from a 16-bit field, so the product is at most 196605 and cannot
            // wrap. If the table is not wanted this block is passed over, and its bytes go with
            // the final skip.
            if (length < 3 * count) c.stop(status::mismatch);
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t e[3];
                c.read(e, 3);
                c.colour(i, e[0], e[1], e[2]);
            }
            length -= 3 * count;
            c.found |= item::colour_table;
        }
    }
    // Leaves the reader at the end of the segment whatever was decoded, which is why the caller
    // sets its own remaining length to zero afterwards.
    c.skip(length);
}

// Packs the sampling factors of three components into one word. With both chroma components at
// 1x1, the luma layouts 1x1, 2x1, 2x2 and 1x2 become 0, 1, 2 and 3. Other layouts get five bits
// per factor from bit 27 down to bit 2, so luma 4x1 with 1x1 chroma gives 0x20421084. The two
// lowest bits stay clear there, so a packed value cannot be taken for 1, 2 or 3.
uint32_t sampling_code(const uint8_t (&h)[3], const uint8_t (&v)[3]) {
    if ((h[1] == 1 && v[1] == 1 && h[2] == 1 && v[2] == 1)) {
        if (h[0] == 1 && v[0] == 1) return 0;
        if (h[0] == 2 && v[0] == 1) return 1;
        if (h[0] == 2 && v[0] == 2) return 2;
        if (h[0] == 1 && v[0] == 2) return 3;
    }
    return static_cast<uint32_t>(h[0] & 0x1F) << 27 | static_cast<uint32_t>(v[0] & 0x1F) << 22 |
           static_cast<uint32_t>(h[1] & 0x1F) << 17 | static_cast<uint32_t>(v[1] & 0x1F) << 12 |
           static_cast<uint32_t>(h[2] & 0x1F) << 7 | static_cast<uint32_t>(v[2] & 0x1F) << 2;
}

}  // namespace

// --- JPEG ----------------------------------------------------------------------------------------

int jpeg_marker_parser(query_context& c) {
    // Walks the markers from the signature to the first scan header and returns 1 there; every
    // other way out is a stop that throws. Callers therefore see a normal return only when a frame
    // header with accepted depth and components came before the scan.
    KxmImageHeader& h = c.header();
    uint8_t start[4];
    // Two bytes are enough for a plain JPEG, and two more are read only for the keyed signature.
    // Either way the reader then stands right behind the signature.
    c.read(start, 2);
    bool keyed = false;
    if (!(start[0] == 0xFF && start[1] == 0xD8)) {
        c.read(start + 2, 2);
        if (std::memcmp(start, "KEY\0", 4) != 0) c.stop(status::mismatch);
        keyed = true;
    }
    c.found |= item::type;
    // A provisional code: the frame header below replaces it when its marker means progressive,
    // lossless or another variant, and a baseline frame leaves it as it is.
    h.compression = fourcc("JPEG");
    // Reads five bytes, a unit and two 16-bit densities, and converts to pixels per metre. Unit 1
    // is per inch: 72 becomes 72 × 10000 ÷ 254 = 2834. Unit 2 is per centimetre: 28 becomes 2800.
    // With another unit the numbers are only an aspect ratio, so no resolution is reported, but
    // the bytes are still consumed and the callers' length sums hold.
    const auto density = [&]() {
        const uint8_t unit = c.u8();
        const uint32_t x = c.be16();
        const uint32_t y = c.be16();
        if (unit == 1 || unit == 2) {
            h.x_pels_per_meter = static_cast<int32_t>(unit == 1 ? x * 10000 / 254 : x * 100);
            h.y_pels_per_meter = static_cast<int32_t>(unit == 1 ? y * 10000 / 254 : y * 100);
            c.found |= item::x_resolution | item::y_resolution;
        }
    };
    if (keyed) {
        c.skip(1);
        const int n = c.u8() - 2;
        if (n < 0) c.stop(status::mismatch);
        // The density fields are read only if the body has at least 14 bytes. Seven skipped bytes
        // and the five read by density() make the 12 subtracted from the final skip, so exactly n
        // bytes are consumed.
        if (n < 14) {
            c.skip(static_cast<uint32_t>(n));
        } else {
            c.skip(7);
            density();
            c.skip(static_cast<uint32_t>(n) - 12);
        }
    } else if (c.peek(c.tell()) == 0xFF && c.peek(c.tell() + 1) == 0xE0) {
        // Density is taken only from an APP0 segment directly behind the start marker; one found
        // later is skipped by the marker loop like any unknown segment.
        c.skip(2);
        const int n = c.be16() - 2;
        if (n < 0) c.stop(status::mismatch);
        uint32_t left = static_cast<uint32_t>(n);
        // A full JFIF body has 14 bytes: the name with its zero (5), version (2), unit and
        // densities (5) and thumbnail size (2). The subtractions of 5 and 7 leave 2 for the
        // closing skip, plus any thumbnail pixels. An APP0 of another kind is skipped whole.
        if (n >= 14) {
            uint8_t name[5];
            c.read(name, 5);
            left -= 5;
            if (std::memcmp(name, "JFIF", 5) == 0) {
                c.skip(2);
                density();
                left -= 7;
            }
        }
        c.skip(left);
    }
    bool frame_seen = false;
    uint32_t components = 0;
    for (;;) {
        // Bytes between segments are passed over until the next 0xFF. The loop has no end test of
        // its own: running out of data makes the reader stop the whole test.
        while (c.u8() != 0xFF) {
        }
        uint8_t marker = c.u8();
        while (marker == 0xFF) marker = c.u8();
        // 0xFF followed by zero is a stuffed data byte and not a marker, so the search goes on.
        if (marker == 0x00) continue;
        // A second start of image, or an end of image before any scan, means there is no usable
        // picture here.
        if (marker == 0xD8 || marker == 0xD9) c.stop(status::mismatch);
        if (marker >= 0xD0 && marker <= 0xD7) continue;  // restart markers carry no length
        const uint32_t length = c.be16();
        // The stored length counts its own two bytes, so a smaller value is impossible and would
        // make the subtraction below wrap.
        if (length < 2) c.stop(status::mismatch);
        uint32_t left = length - 2;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC3 || marker == 0xB9 || marker == 0xF7) {
            // Eight bytes cover the length field (2), precision (1), rows (2), columns (2) and
            // component count (1). The last four items are the 6 taken from left below.
            if (length < 8) c.stop(status::mismatch);
            if (marker == 0xC2) h.compression = fourcc("PJPG");
            if (marker == 0xB9) h.compression = fourcc("JPGE");
            if (marker == 0xC3) h.compression = fourcc("JPGL");
            if (marker == 0xF7) h.compression = fourcc("JLS ");
            const uint32_t precision = c.u8();
            const uint32_t rows = c.be16();
            const uint32_t columns = c.be16();
            components = c.u8();
            left -= 6;
            h.width = static_cast<int32_t>(columns);
            // The height is stored negative because the rows run from top to bottom; 120 rows are
            // reported as -120.
            h.height = -static_cast<int32_t>(rows);
            // Bits per pixel over all components: precision 8 with 3 components gives 24.
            h.bit_count = static_cast<uint16_t>(precision * components);
            c.found |= item::width | item::height | item::bits;
            bool accepted;
            if (marker == 0xC3 || marker == 0xF7) {
                // Lossless frames may have one component of up to 16 bits, or three of 8 bits.
                accepted = (components == 1 && precision <= 16) || (components == 3 && precision == 8);
            } else {
                // The other frame types take 8 bits with 1, 3 or 4 components, or 12 bits with a
                // single one. A 12-bit colour image is therefore a mismatch.
                accepted = (precision == 8 && (components == 1 || components == 3 || components == 4)) ||
                           (precision == 12 && components == 1);
            }
            if (!accepted) c.stop(status::mismatch);
            uint32_t code = 0;
            if (components >= 3) {
                if (length < 16) c.stop(status::mismatch);
                uint8_t hs[3], vs[3];
                // Each component has three bytes: identifier, sampling and table number. The
                // sampling byte holds the horizontal factor in its high half and the vertical one
                // in its low half, so 0x21 means 2x1. A fourth component does not enter the code
                // and is left to the skip at the end of the loop.
                for (int i = 0; i < 3; ++i) {
                    c.u8();
                    const uint8_t sampling = c.u8();
                    c.u8();
                    hs[i] = sampling >> 4;
                    vs[i] = sampling & 0x0F;
                }
                left -= 9;
                code = sampling_code(hs, vs);
            }
            query_set<uint32_t>(c.block, query::kSampling, code);
            frame_seen = true;
        } else if (marker == 0xE1 && left >= 4) {
            uint8_t name[4];
            c.read(name, 4);
            left -= 4;
            if (std::memcmp(name, "KXM\0", 4) == 0) {
                // The helper consumes the rest of the segment, so nothing may be left for the
                // common skip; otherwise the walk would jump over the next marker.
                kxm_segment(c, left);
                left = 0;
            } else if (std::memcmp(name, "Exif", 4) == 0 && left >= 2) {
                const uint8_t a = c.u8(), b = c.u8();
                left -= 2;
                // The bit is set only if the name is followed by two zero bytes, the complete Exif
                // identifier.
                if (a == 0 && b == 0) set_detail(c, query::kOptionFlags, 0x1);
            }
        } else if (marker == 0xFE && c.block.comment_size > 0 && c.block.comment_pointer) {
            // Reached only when the caller gave a comment buffer; without one the segment falls
            // through to the common skip. The whole body is handed over here, so left becomes
            // zero.
            c.comment(left);
            left = 0;
        } else if (marker == 0xDA) {
            if (left < 1) c.stop(status::mismatch);
            const uint32_t scan_components = c.u8();
            // After the count byte come two bytes per scan component and three closing bytes, so a
            // scan of 3 components needs 10 bytes in all.
            if (left < 2 * scan_components + 4) c.stop(status::mismatch);
            // Marks an image whose first scan does not carry all of its components. Progressive
            // files are exempt because their scans may split the components in the normal course.
            if (components > 1 && scan_components != components && h.compression != fourcc("PJPG")) {
                set_detail(c, query::kDetailFlags, 0x100000);
            }
            if (h.compression == fourcc("JPGL")) {
                // Steps over the component selectors and two further bytes to reach the last byte
                // of the scan header, which holds the point transform in lossless JPEG.
                c.skip(2 * scan_components + 2);
                query_set<uint8_t>(c.block, query::kPointTransform, c.u8());
            }
            // A scan without an earlier frame header would leave width, height and depth unset. On
            // success the return comes before the common skip, so compressed data is never walked.
            if (!frame_seen) c.stop(status::mismatch);
            return 1;
        }
        c.skip(left);
    }
}

// Tests for a JPEG at the current position. A wrong signature returns 0 without touching the
// results, while damage found later throws out of the marker parser, so a caller that wants to try
// elsewhere must catch test_stopped, as test_jpeg_anywhere does.
int test_jpeg_at_start(query_context& c) {
    uint8_t start[4];
    c.read(start, 4);
    const bool keyed = std::memcmp(start, "KEY\0", 4) == 0;
    if (!(start[0] == 0xFF && start[1] == 0xD8) && !keyed) return 0;
    c.found |= 0x2008;
    c.header().planes = 1;
    query_set<uint32_t>(c.block, query::kPageCount, 1);
    if (keyed) set_detail(c, query::kDetailFlags, 0x100);
    // The parser reads the signature itself, so the four bytes are given back. The offset stored
    // next is therefore that of the signature, counted from the origin.
    c.back(4);
    query_set<uint32_t>(c.block, query::kJpegOffset, static_cast<uint32_t>(c.tell()));
    if (jpeg_marker_parser(c) != 1) return 0;
    // Must follow the parser, which fills in the width, height and bit count that the row size
    // depends on.
    c.image_size_from_rows();
    c.found |= item::image_size;
    return 1;
}

// Tries every 0xFF 0xD8 pair in turn until one leads to a complete frame and scan header. A failed
// candidate does not end the search, because its stop is caught and its traces are reset. The
// result is 1 for the first success, or 0 with a status of 0.
int test_jpeg_anywhere(query_context& c) {
    const std::size_t end = c.length();
    for (std::size_t at = 0; at + 1 < end; ++at) {
        if (c.peek(at) != 0xFF || c.peek(at + 1) != 0xD8) continue;
        const std::size_t origin = c.origin;
        // The candidate becomes the origin for the duration of the test, so positions inside it
        // count from its own start marker. The old origin is put back on success and failure
        // alike.
        c.origin = origin + at;
        c.seek(0);
        bool found_width = false;
        try {
            found_width = test_jpeg_at_start(c) == 1 && (c.found & item::width);
        } catch (const test_stopped&) {
        }
        c.origin = origin;
        if (found_width) {
            c.block.status = 0;
            // test_jpeg_at_start has stored 0 here, since it counted from the moved origin; the
            // place of the pair found by this scan replaces it.
            query_set<uint32_t>(c.block, query::kJpegOffset, static_cast<uint32_t>(at));
            return 1;
        }
        // Clearing the found bits keeps values that a failed candidate left in the header from
        // being reported as found. The status must be cleared too, because the caught stop has set
        // it.
        c.found = 0;
        query_set<uint32_t>(c.block, query::kPageCount, 0);
        c.header().planes = 0;
        c.header().compression = 0;
        c.block.status = 0;
    }
    c.block.status = 0;
    return 0;
}

// --- The engine's container ------------------------------------------------------------------------

int test_container(query_context& c) {
    uint8_t magic[5];
    c.read(magic, 5);
    if (std::memcmp(magic, "KXM2\x01", 5) != 0) c.stop(status::mismatch);
    const uint32_t header_length = c.le32();
    // The header length must be at least 8. The sum is made in 64 bits so that a length near the
    // 32-bit maximum cannot wrap and pass.
    if (uint64_t{header_length} + 5 < 13) c.stop(status::mismatch);
    c.le16();
    const uint16_t flags = c.le16();
    if (flags & 0x4) c.stop(status::unsupported);
    bool keyed = (flags & 0x2) != 0;
    // The length covers the two 16-bit fields just read, so 4 is taken off; with the minimum of 8,
    // four bytes are skipped. The check above keeps this subtraction from wrapping.
    c.skip(header_length - 4);
    KxmImageHeader& h = c.header();
    bool typed = false;
    // -1 means that no orientation record has been seen, because 0 is itself a value the record
    // can hold.
    int32_t orientation = -1;
    bool colour_record = false;
    // Copies of the counts from the colour record are kept outside the header, because the header
    // record and the tests run on the inner image both write the same header fields.
    uint32_t used = 0, important = 0;
    for (;;) {
        const uint8_t type = c.u8();
        const uint32_t length = c.le32();
        // Every record starts with a type byte and a 32-bit length. The minimum sizes passed to
        // at_least include those five bytes, so at_least(13) demands a body of 8.
        const uint64_t record = uint64_t{length} + 5;
        const std::size_t body = c.tell();
        const auto at_least = [&](uint64_t minimum) {
            if (record < minimum) c.stop(status::mismatch);
        };
        switch (type) {
            case 0:
            case 1: c.stop(status::mismatch);
            case 4: at_least(11); break;
            case 5: {
                at_least(13);
                // A second type record is refused, so the code chosen by the first one cannot be
                // swapped midway.
                if (typed) c.stop(status::mismatch);
                typed = true;
                h.compression = c.le32();
                const uint16_t value = c.le16();
                query_set<uint16_t>(c.block, query::kRecord5, value);
                c.block.format_word_1 = value;
                const uint16_t image_flags = c.le16();
                if (image_flags & 0x1) c.stop(status::mismatch);
                if (image_flags & 0x60) c.stop(status::unsupported);
                if (image_flags & 0x10) keyed = true;
                h.compression = container_code(h.compression, false);
                c.found |= item::type;
                break;
            }
            case 6: {
                if (h.compression == fourcc("LJPG")) h.height = negated(magnitude(h.height));
                // Image data beginning with K or Y is taken as keyed even if no flag said so, and
                // keyed data is not passed to the inner tests.
                const int first = c.peek(c.tell());
                if (first == 'K' || first == 'Y') keyed = true;
                const uint32_t code = h.compression;
                if (!keyed && (!typed || code == fourcc("KX2J") || code == fourcc("KX2E") || code == fourcc("KX2P") ||
                               code == fourcc("LJPG"))) {
                    // The type bit is cleared so that it shows afterwards whether the inner chain
                    // recognised the image. The other bits are saved as well, since a test may
                    // reset them all, as test_jpeg_anywhere does.
                    c.found &= ~item::type;
                    const uint32_t outer = c.found;
                    const std::size_t origin = c.origin;
                    run_chain(c);
                    const uint32_t inner = c.found;
                    // An inner test may move the origin, so it is restored before the result is
                    // judged.
                    c.origin = origin;
                    if (!(inner & item::type)) c.stop(status::mismatch);
                    c.found = outer | inner;
                    // The counts from the container's colour record win over those the inner image
                    // declared.
                    if (colour_record) {
                        h.colors_used = used;
                        h.colors_important = important;
                    }
                }
                // The inner chain leaves plain codes such as JPEG or JPGL in the header, so the
                // translation has to follow it. This is the one place where the lossless code is
                // translated too.
                h.compression = container_code(h.compression, true);
                // The orientation is written again because a KXM segment inside the inner JPEG
                // sets the same word.
                if (orientation >= 0) c.block.format_word_2 = static_cast<uint32_t>(orientation);
                if (keyed) set_detail(c, query::kDetailFlags, 0x100);
                return 1;
            }
            case 7:
            case 8: c.stop(status::unsupported);
            case 12:
                // This record ends the walk without any look at image data, so the type must
                // already be known from an earlier record.
                if (!typed) c.stop(status::mismatch);
                h.compression = container_code(h.compression, false);
                if (orientation >= 0) c.block.format_word_2 = static_cast<uint32_t>(orientation);
                if (keyed) set_detail(c, query::kDetailFlags, 0x100);
                return 1;
            case 0x13: {
                at_least(21);
                uint8_t six[6];
                c.read(six, 6);
                for (int i = 0; i < 6; ++i) query_set<uint8_t>(c.block, query::kLayout + i, six[i]);
                const uint16_t width = c.le16(), height = c.le16(), row = c.le16();
                query_set<uint16_t>(c.block, query::kWidth, width);
                query_set<uint16_t>(c.block, query::kHeight, height);
                query_set<uint16_t>(c.block, query::kRowBytes, row);
                query_set<uint32_t>(c.block, query::kLayoutDetail, c.le32());
                h.width = width;
                // The lowest bit of the fourth layout byte selects the sign: with it set, 120 rows
                // are stored as -120.
                h.height = (six[3] & 1) ? -static_cast<int32_t>(height) : height;
                h.size = 40;
                h.bit_count = six[5];
                h.planes = 1;
                // Both factors are 16-bit, so the largest product, 65535 × 65535, still fits in 32
                // bits.
                h.image_size = uint32_t{row} * height;
                c.found |= 0x5F;
                break;
            }
            case 0x14: {
                at_least(45);
                const uint32_t code = h.compression;
                h.size = static_cast<int32_t>(c.le32());
                h.width = static_cast<int32_t>(c.le32());
                h.height = static_cast<int32_t>(c.le32());
                h.planes = c.le16();
                h.bit_count = c.le16();
                // The compression field inside the stored header is read and dropped; the code
                // from the type record stays in force.
                c.le32();
                h.image_size = c.le32();
                h.x_pels_per_meter = static_cast<int32_t>(c.le32());
                h.y_pels_per_meter = static_cast<int32_t>(c.le32());
                h.colors_used = c.le32();
                h.colors_important = c.le32();
                h.compression = code;
                if (colour_record) {
                    h.colors_used = used;
                    h.colors_important = important;
                }
                const uint32_t rows = magnitude(h.height);
                // The sign of the height follows from the compression code and not from the stored
                // sign. A stored 120 stays 120 with code 0 and becomes -120 with KX2J.
                const bool bottom_up = code <= 2 || code == fourcc("OS2U") || code == fourcc("KX2L");
                h.height = bottom_up ? static_cast<int32_t>(rows) : negated(rows);
                c.found |= 0x7FF;
                break;
            }
            case 0x15:
                at_least(7);
                orientation = c.le16();
                c.block.format_word_2 = static_cast<uint32_t>(orientation);
                break;
            case 0x16:
                at_least(5);
                if (c.wants(item::comment) && c.block.comment_size > 0 && c.block.comment_pointer) {
                    c.comment(std::min<uint64_t>(length, c.left()));
                }
                break;
            case 0x19: {
                at_least(9);
                const uint16_t first = c.le16();
                const uint16_t count = c.le16();
                if (count == 0) break;
                uint32_t next = 0;
                if (first == 0) {
                    // A record starting at 0 begins a new table, with at most 256 colours that all
                    // count as important.
                    used = std::min<uint32_t>(count, 256);
                    important = used;
                } else {
                    // Any other start appends behind the important colours. After a table of 256,
                    // a record of 16 more fills entries 256 to 271: used becomes 272 and important
                    // stays 256.
                    next = important;
                    used = std::min<uint32_t>(important + count, 272);
                }
                colour_record = true;
                h.colors_used = used;
                h.colors_important = important;
                if (c.wants(item::colour_table)) {
                    for (uint32_t i = 0; i < count && next + i < 272; ++i) {
                        uint8_t e[3];
                        c.read(e, 3);
                        c.colour(next + i, e[0], e[1], e[2]);
                    }
                    c.found |= item::colour_table;
                }
                c.found |= item::colours_used | item::colours_important;
                break;
            }
            default: break;
        }
        // Whatever a case leaves unread is skipped, so the next record is found by its length.
        // Unknown record types, and colours or comments that were not wanted, are passed over in
        // this way.
        const std::size_t used_bytes = c.tell() - body;
        if (used_bytes < length) c.skip(length - used_bytes);
    }
}

// --- JPEG 2000 -----------------------------------------------------------------------------------

int test_jpeg2000(query_context& c) {
    static const uint8_t signature[12] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    KxmImageHeader& h = c.header();
    // The signature is compared by peeking, so on a mismatch the reader has not moved and the data
    // can still be read as a bare codestream. Past the end peek gives -1, which matches no byte.
    bool file = true;
    for (int i = 0; i < 12 && file; ++i) file = c.peek(static_cast<std::size_t>(i)) == signature[i];
    int colour_space = -1, best_precedence = -1;
    bool palette = false;
    if (file) {
        c.skip(12);
        c.found |= 0x29;
        h.planes = 1;
        h.compression = fourcc("J2K ");
        h.size = 40;
        bool ftyp = false, colr = false;
        for (;;) {
            uint64_t length = c.be32();
            const uint32_t type = c.be32();
            uint64_t header = 8;
            // A length of 1 means the real one follows in 64 bits; only values whose upper half is
            // zero are accepted. The box header is then 16 bytes long, and the skips below
            // subtract it.
            if (length == 1) {
                if (c.be32() != 0) c.stop(status::mismatch);
                length = c.be32();
                header = 16;
                if (length < 16) c.stop(status::mismatch);
            } else if (length == 0) {
                // A length of 0 means the box runs to the end of the file, which is allowed here
                // only for the codestream box.
                if (type != 0x6A703263u) c.stop(status::mismatch);  // "jp2c"
            } else if (length < 8) {
                c.stop(status::mismatch);
            }
            if (type == 0x6A703263u) {  // "jp2c"
                // The file type and a colour specification must come before the codestream. On the
                // break the reader stands at the first byte of the codestream.
                if (!ftyp || !colr) c.stop(status::mismatch);
                break;
            }
            if (type == 0x66747970u) {  // "ftyp"
                if (ftyp) c.stop(status::mismatch);
                ftyp = true;
                c.skip(length - header);
            } else if (type == 0x6A703268u) {  // "jp2h"
                uint64_t inside = length - header;
                bool first = true;
                while (inside >= 8) {
                    const uint32_t sub_length = c.be32();
                    const uint32_t sub_type = c.be32();
                    if (sub_length < 8 || sub_length > inside) c.stop(status::mismatch);
                    // The image header must be the first box inside; a jp2h box with no inner box
                    // at all is stopped after the loop.
                    if (first && sub_type != 0x69686472u) c.stop(status::mismatch);  // "ihdr"
                    first = false;
                    uint32_t body = sub_length - 8;
                    if (sub_type == 0x636F6C72u) {  // "colr"
                        if (body < 3) c.stop(status::mismatch);
                        const uint8_t method = c.u8();
                        const int precedence = static_cast<int8_t>(c.u8());
                        c.u8();
                        body -= 3;
                        int space = -1;
                        if (method == 1) {
                            if (body < 4) c.stop(status::mismatch);
                            space = static_cast<int>(c.be32());
                            body -= 4;
                        }
                        // The highest precedence wins, and on a tie the earlier box stays. The
                        // start value of -1 means that a box of precedence 0 counts, while one of
                        // -1 or lower does not. A winning box without an enumerated space leaves
                        // -1.
                        if (precedence > best_precedence) {
                            best_precedence = precedence;
                            colour_space = space;
                        }
                        colr = true;
                    } else if (sub_type == 0x70636C72u) {  // "pclr"
                        palette = true;
                    }
                    c.skip(body);
                    inside -= sub_length;
                }
                if (first) c.stop(status::mismatch);
                c.skip(inside);
            } else {
                c.skip(length - header);
            }
        }
    } else {
        set_detail(c, query::kOptionFlags, 0x1);
    }
    // The codestream: start of codestream, then the image and tile size segment.
    uint8_t marker[2];
    // Runs of 0xFF are swallowed, so marker[0] holds the last one and the next read gives the
    // marker code.
    do {
        marker[0] = c.u8();
    } while (marker[0] == 0xFF && c.peek(c.tell()) == 0xFF);
    marker[1] = c.u8();
    if (marker[0] != 0xFF || marker[1] != 0x4F) c.stop(status::mismatch);
    if (c.u8() != 0xFF || c.u8() != 0x51) c.stop(status::mismatch);
    // Everything set from the boxes is wiped, and the header is filled again from the codestream,
    // so both kinds of input go on from the same state.
    std::memset(&h, 0, sizeof h);
    c.found |= 0x29;
    h.planes = 1;
    h.size = 40;
    h.compression = fourcc("J2K ");
    const uint32_t length = c.be16();
    const uint32_t capabilities = c.be16();
    const uint32_t xsiz = c.be32(), ysiz = c.be32(), xo = c.be32(), yo = c.be32();
    c.skip(16);
    const uint32_t count = c.be16();
    // The size is the extent of the reference grid less the image offset: 1000 with an offset of
    // 40 gives a width of 960.
    h.width = static_cast<int32_t>(xsiz - xo);
    h.height = negated(ysiz - yo);
    c.found |= 0x6;
    uint8_t depth[3] = {}, sub_x[3] = {}, sub_y[3] = {};
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 3); ++i) {
        depth[i] = c.u8();
        sub_x[i] = c.u8();
        sub_y[i] = c.u8();
    }
    if (count > 3) c.skip(uint64_t{count - 3} * 3);
    (void)length;
    // True when the first three components are unsigned, 8 bits deep and not subsampled. The depth
    // byte holds the sign in its top bit and the depth less one below it, so 7 stands for 8 bits.
    const bool three_plain = count >= 3 && [&] {
        for (int i = 0; i < 3; ++i) {
            if ((depth[i] & 0x80) || (depth[i] & 0x7F) + 1 != 8 || sub_x[i] != 1 || sub_y[i] != 1) return false;
        }
        return true;
    }();
    uint32_t bits, planes;
    // Enumerated space 16 is sRGB. Without a palette, three plain components are folded into one
    // 24-bit plane: 3 components give 1 plane and 4 give 2. Otherwise each component is a plane
    // with the depth of the first.
    if (file && colour_space == 16 && !palette && three_plain) {
        bits = 24;
        planes = count - 2;
    } else {
        bits = (depth[0] & 0x7Fu) + 1;
        planes = count;
    }
    const bool part2 = (capabilities & 0xF100) == 0x8100;
    // The main header is searched further only if the boxes could not settle the layout: a bare
    // codestream with three plain components, or one whose capability bits ask for it.
    if ((!file && count == 3 && three_plain) || part2) {
        int transform = -1;
        uint32_t cbd_count = 0, cbd_depth = 0;
        bool walking = true;
        while (walking) {
            if (c.u8() != 0xFF) c.stop(status::mismatch);
            const uint8_t m = c.u8();
            // The first tile part or the end of the codestream closes the main header, so the
            // search ends without reading tile data.
            if (m == 0x90 || m == 0xD9) break;
            const uint32_t seg = c.be16();
            if (seg < 2) c.stop(status::mismatch);
            uint32_t left = seg - 2;
            if (m == 0x52 && left >= 5) {
                // The four skipped bytes are the coding style, progression order and layer count;
                // the component transform follows them.
                c.skip(4);
                transform = c.u8();
                left -= 5;
                if (part2 && transform != 4 && transform != 6) {
                    walking = false;
                    transform = -1;
                } else if (!file && !part2 && transform == 1) {
                    // A bare file has no colour box, so the use of the component transform is
                    // taken as the sign that its three components are colour.
                    bits = 24;
                    planes = count - 2;
                }
            } else if (m == 0x78 && part2 && left >= 3) {
                const uint16_t n = c.be16();
                const uint8_t d = c.u8();
                left -= 3;
                // The count is used only if the top bit is set; the single depth byte read above
                // then stands for all the components.
                if (n & 0x8000) {
                    cbd_count = n & 0x7FFF;
                    cbd_depth = d;
                    if (cbd_count == count && transform >= 0) walking = false;
                }
            }
            c.skip(left);
        }
        // Components are grouped in threes of 8 bits, since the depth is again stored less one: 12
        // components make 4 planes of 24 bits.
        if (transform == 6 && cbd_count % 3 == 0 && cbd_count && cbd_depth == 7) {
            bits = 24;
            planes = cbd_count / 3;
            set_detail(c, query::kOptionFlags, 0x2000000);
        } else if ((transform == 4 || transform == 5) && cbd_count) {
            bits = (cbd_depth & 0x7F) + 1;
            planes = cbd_count;
            set_detail(c, query::kOptionFlags, 0x2000000);
        }
    }
    h.bit_count = static_cast<uint16_t>(bits);
    query_set<uint16_t>(c.block, query::kJp2Planes, static_cast<uint16_t>(planes));
    // The row size is derived from the header, so the bit count must have been stored first.
    c.image_size_from_rows();
    c.found |= 0x50;
    return 1;
}

// --- GIF -----------------------------------------------------------------------------------------

int test_gif(query_context& c) {
    // All 13 header bytes are read before the signature is judged, so data shorter than that stops
    // as short and not as a mismatch. The screen size is ignored; width and height come from the
    // descriptor of the chosen image.
    uint8_t signature[6];
    c.read(signature, 6);
    c.le16();
    c.le16();
    const uint8_t packed = c.u8();
    c.u8();
    c.u8();
    if (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0) {
        c.stop(status::mismatch);
    }
    KxmImageHeader& h = c.header();
    c.found |= 0x39;
    h.compression = fourcc("GIFu");
    h.planes = 1;
    h.bit_count = 8;
    h.size = 40;
    uint32_t global = 0;
    if (packed & 0x80) {
        // The low three bits give the table size as a power of two: 7 means 256 colours and 0
        // means 2.
        global = 1u << ((packed & 7) + 1);
        if (c.wants(item::colour_table)) {
            for (uint32_t i = 0; i < global; ++i) {
                uint8_t rgb[3];
                c.read(rgb, 3);
                c.colour(i, rgb[2], rgb[1], rgb[0]);
            }
            c.found |= item::colour_table;
        } else {
            c.skip(global * 3);
        }
    }
    // Pages count from 1, and an unset page means the first.
    const uint32_t wanted = c.block.wanted_page ? c.block.wanted_page : 1;
    uint32_t images = 0;
    std::size_t descriptor = 0;
    bool transparent = false, chosen = false, ended = false;
    const auto skip_sub_blocks = [&]() {
        for (uint8_t n = c.u8(); n != 0; n = c.u8()) c.skip(n);
    };
    // The walk goes on after the wanted image has been found, because the page count reported
    // below needs every image.
    while (c.left() > 0) {
        const uint8_t block = c.u8();
        if (block == ';') {
            ended = true;
            break;
        }
        if (block == '!') {
            const uint8_t label = c.u8();
            if (label != 0x01 && label != 0xFF && label != 0xFE && label != 0xF9) c.stop(status::mismatch);
            if (label == 0xF9) {
                const uint8_t n = c.u8();
                if (n > 0) {
                    // The flag belongs to the next image only, which is why it is cleared after
                    // each image descriptor.
                    transparent = (c.u8() & 1) != 0;
                    c.skip(n - 1u);
                }
                skip_sub_blocks();
            } else {
                skip_sub_blocks();
            }
            while (c.peek(c.tell()) == 0) c.u8();
        } else if (block == ',') {
            ++images;
            if (images == wanted) {
                // This position lies just behind the comma, so the later seek to descriptor + 4
                // passes the left and top fields and lands on the width.
                descriptor = c.tell();
                chosen = true;
                if (transparent) set_detail(c, query::kDetailFlags, 0x40000004);
            }
            c.skip(8);
            const uint8_t local = c.u8();
            // A local table takes three bytes per colour: size bits of 7 give 3 × 256 = 768 bytes
            // to skip.
            if (local & 0x80) c.skip(uint64_t{3} << ((local & 7) + 1));
            c.u8();
            skip_sub_blocks();
            transparent = false;
        } else {
            c.stop(status::mismatch);
        }
    }
    query_set<uint32_t>(c.block, query::kPageCount, images);
    if (!chosen) {
        // A proper trailer proves that the page does not exist. Without one the answer depends on
        // whether all of the file was queued: if not, more data might still hold the page.
        if (ended) c.stop(status::no_page);
        c.stop(c.whole_file_queued() ? status::mismatch : status::short_data);
    }
    c.seek(descriptor + 4);
    const uint16_t width = c.le16();
    const uint16_t height = c.le16();
    const uint8_t local = c.u8();
    c.found |= 0x646;
    h.width = width;
    h.height = -static_cast<int32_t>(height);
    h.compression = (local & 0x40) ? fourcc("GIFI") : fourcc("GIFN");
    // The image's own table comes first, then the global one; with neither, 256 colours are
    // assumed.
    uint32_t colours = (local & 0x80) ? 1u << ((local & 7) + 1) : global ? global : 256;
    h.colors_used = h.colors_important = colours;
    // If the option bit is set, small palettes are reported at a lower depth: 2 colours as 1 bit,
    // 3 to 16 as 4 bits.
    if ((query_get<uint32_t>(c.block, query::kOptionFlags) & 0x8) && colours <= 16) {
        h.bit_count = colours <= 2 ? 1 : 4;
    }
    if (h.bit_count == 8) {
        // Rows are padded to four bytes: a width of 5 gives 64 ÷ 8 = 8.
        h.image_size = static_cast<uint32_t>(((8ull * width + 24) / 8 & ~3ull) * height);
    } else {
        c.image_size_from_rows();
    }
    if ((local & 0x80) && c.wants(item::colour_table)) {
        // The seek above has left the reader right behind the descriptor, where the local table
        // begins. Its entries overwrite the global ones stored earlier.
        for (uint32_t i = 0; i < colours; ++i) {
            uint8_t rgb[3];
            c.read(rgb, 3);
            c.colour(i, rgb[2], rgb[1], rgb[0]);
        }
        c.found |= item::colour_table;
    }
    return 1;
}

// --- TIFF ----------------------------------------------------------------------------------------

namespace {

// Reads numbers in the byte order of the file. It holds a reference to the context, so its reads
// and direct calls on the context move the same position.
struct tiff_reader {
    query_context& c;
    bool big = false;
    uint16_t u16() { return big ? c.be16() : c.le16(); }
    uint32_t u32() { return big ? c.be32() : c.le32(); }
};

}  // namespace

// Works in two passes: the first follows the directories to find the wanted page and count them,
// the second reads the entries of the chosen page. The block may supply a byte order and directory
// offset for data without a TIFF header; that same offset field later receives the place of the
// chosen directory.
int test_tiff(query_context& c) {
    KxmRequestBlock& b = c.block;
    tiff_reader r{c};
    const uint8_t forced = query_get<uint8_t>(b, query::kTiffOrder);
    const uint32_t forced_offset = query_get<uint32_t>(b, query::kTiffDirectory);
    const int first = c.peek(0), second = c.peek(1);
    bool has_header = false;
    if (first == 'M' && second == 'M') {
        has_header = true;
        r.big = true;
    } else if (first >= 0 && first != 'M' && second == 'I') {
        has_header = first == 'I';
    }
    uint64_t directory = 0, base = 0;
    if (has_header) {
        c.skip(2);
        // The number 42 is checked in the order the header declares, before a forced order may
        // replace it.
        if (r.u16() != 42) c.stop(status::mismatch);
        if (forced_offset != 0 && forced == 0) c.stop(status::mismatch);
        if (forced != 0) {
            if (forced != 'I' && forced != 'M') c.stop(status::bad_tiff_order);
            r.big = forced == 'M';
            if (forced_offset != 0) c.stop(status::mismatch);
        }
        directory = r.u32();
    } else {
        if (forced == 0) c.stop(forced_offset == 0 ? status::mismatch : status::bad_tiff_order);
        if (forced != 'I' && forced != 'M') c.stop(status::bad_tiff_order);
        r.big = forced == 'M';
        if (forced_offset < 8) c.stop(status::low_tiff_offset);
        // Without a header the queued data begins at the directory itself, so file offsets are
        // reduced by this base before each seek.
        base = forced_offset;
        directory = forced_offset;
    }
    KxmImageHeader& h = c.header();
    c.found |= 0x29;
    h.compression = fourcc("TIFu");
    h.size = 40;
    h.planes = 1;
    query_set<uint32_t>(b, query::kPageCount, 0);
    uint32_t wanted = b.wanted_page ? b.wanted_page : query_get<uint32_t>(b, query::kSecondPage);
    // With a forced order pages count from 0, so one is added; otherwise both 0 and 1 mean the
    // first page.
    wanted = forced != 0 ? wanted + 1 : std::max<uint32_t>(wanted, 1);

    const std::size_t length = c.length();
    const auto within = [&](uint64_t offset, uint64_t need) {
        return offset >= base && offset - base + need <= length;
    };
    if (!(directory >= base && directory - base + 2 < length)) c.stop(status::short_data);
    uint32_t pages = 0;
    uint64_t chosen = 0;
    const bool one_after_another = (query_get<uint32_t>(b, query::kOptionFlags) & 0x4) != 0;
    int64_t chosen_shift = 0;
    bool reached_zero = false;
    // The smallest directory takes 6 bytes, an entry count and a link, so no file can hold more
    // than length ÷ 6 of them. The limit also ends a chain that links back to itself.
    const uint64_t limit = length / 6;
    while (true) {
        if (directory == 0) {
            reached_zero = true;
            break;
        }
        if (!(directory >= base && directory - base + 2 < length) || pages >= limit) break;
        ++pages;
        if (pages == wanted) {
            chosen = directory;
            // The directory of headerless data is taken as soon as it is reached, without
            // following its link, so no page count is found.
            if (forced_offset != 0 && forced != 0) break;
        }
        c.seek(directory - base);
        const uint16_t entries = r.u16();
        if (!within(directory, 2 + uint64_t{entries} * 12 + 4)) break;
        if (!one_after_another) {
            c.skip(uint64_t{entries} * 12);
            directory = r.u32();
            continue;
        }
        // Pages stored one after another, each written as if it began the file: the first value
        // held outside its entry tells how far this page's offsets are shifted.
        int64_t shift = 0;
        bool shifted = false;
        uint64_t strip_offset = 0, strip_bytes = 0;
        bool have_offset = false, have_bytes = false;
        // The place where data held outside the entries is expected to start: behind the 2-byte
        // count, the 12-byte entries and the 4-byte link.
        const uint64_t after_entries = directory + uint64_t{entries} * 12 + 6;
        for (uint32_t i = 0; i < entries; ++i) {
            const uint16_t tag = r.u16();
            const uint16_t type = r.u16();
            const uint32_t count = r.u32();
            uint32_t value = r.u32();
            static const uint8_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
            const uint64_t bytes = uint64_t{count} * (type < 13 ? sizes[type] : 1);
            if (!shifted && (bytes > 4 || type == 2)) {
                // For a directory at 1008 with 10 entries the expected place is 1134. If the value
                // says 134, the shift is -1000, and a link of 508 then leads to 508 + 1000 = 1508.
                shift = static_cast<int64_t>(value) - static_cast<int64_t>(after_entries);
                shifted = true;
            }
            // A 16-bit value sits in the first two bytes of the field, which is the upper half
            // when the word was read as big-endian.
            if (type == 3 && count <= 2) value = r.big ? value >> 16 : value & 0xFFFF;
            if (tag == 0x111 || tag == 0x117) {
                // With no shift to go by, the next page is sought right behind the strip, which
                // needs a single strip per page.
                if (count != 1) c.stop(status::mismatch);
                (tag == 0x111 ? strip_offset : strip_bytes) = value;
                (tag == 0x111 ? have_offset : have_bytes) = true;
            }
        }
        const uint64_t next = r.u32();
        if (pages == wanted) chosen_shift = shifted ? shift : 0;
        if (shifted)
            directory = next != 0 ? static_cast<uint64_t>(static_cast<int64_t>(next) - shift) : 0;
        else if (have_offset && have_bytes)
            directory = strip_offset + strip_bytes;
        else
            directory = next;
    }
    // A chain that ended properly proves the page is missing; one that broke off may continue in
    // data not yet queued.
    if (pages < wanted) c.stop(reached_zero ? status::no_page : status::short_data);
    if (reached_zero) {
        query_set<uint32_t>(b, query::kPageCount, pages);
        c.found |= item::page_count;
    } else if (pages >= limit) {
        // The limit was reached without an end to the chain, so the count is stored as unknown and
        // its found bit stays clear.
        query_set<uint32_t>(b, query::kPageCount, 0xFFFFFFFFu);
    }
    query_set<uint32_t>(b, query::kTiffDirectory, static_cast<uint32_t>(chosen));

    c.seek(chosen - base);
    const uint16_t entries = r.u16();
    // Without a photometric entry the image is taken as bilevel or grey, black is zero.
    uint32_t bits_per_sample = 0, samples = 1, compression = 1, photometric = 1, unit = 2;
    bool have_bits = false, have_photometric = false, jpeg_stream = false;
    uint32_t jpeg_offset = 0, x_at = 0, y_at = 0, map_at = 0, map_count = 0;
    uint8_t orientation = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint16_t tag = r.u16();
        const uint16_t type = r.u16();
        const uint32_t count = r.u32();
        uint32_t value = r.u32();
        if (count == 0) continue;
        if (type == 3 && count <= 2) value = r.big ? value >> 16 : value & 0xFFFF;
        // These tags hold file offsets, so they need the page's shift taken out; with a shift of
        // -1000, an offset of 134 becomes 1134.
        const bool position = tag == 0x111 || tag == 0x11A || tag == 0x11B || tag == 0x140 || tag == 0x201 ||
                              (tag == 0x102 && count >= 3);
        if (one_after_another && position) value = static_cast<uint32_t>(static_cast<int64_t>(value) - chosen_shift);
        switch (tag) {
            case 0x100:
                h.width = static_cast<int32_t>(value);
                c.found |= item::width;
                break;
            case 0x101:
                h.height = negated(value);
                c.found |= item::height;
                break;
            case 0x102:
                have_bits = true;
                if (count >= 3) {
                    // Three or more depths do not fit in the entry, so the first is read from
                    // where they lie. The position is saved and restored, or the next entry would
                    // be read from the wrong place.
                    const std::size_t here = c.tell();
                    if (value >= base) {
                        c.seek(value - base);
                        bits_per_sample = type == 3 ? r.u16() : r.u32();
                    }
                    c.seek(here);
                } else {
                    bits_per_sample = value;
                }
                break;
            case 0x103:
                compression = value;
                if (!((value >= 1 && value <= 8) || value == 32773 || value == 32946)) c.stop(status::mismatch);
                query_set<uint32_t>(b, query::kTiffCompression, value);
                break;
            case 0x106:
                photometric = value;
                have_photometric = true;
                if (value > 6 || value == 4) c.stop(status::mismatch);
                query_set<uint32_t>(b, query::kTiffPhotometric, value);
                break;
            // The bytes behind kTiffOrientation take the fill order here and, in the cases below,
            // the predictor and the Group 3 options, each cut to its low byte.
            case 0x10A: query_set<uint8_t>(b, query::kTiffOrientation + 2, static_cast<uint8_t>(value)); break;
            case 0x111:
                if (count == 1) query_set<uint32_t>(b, query::kTiffStripOffset, value);
                break;
            case 0x112:
                orientation = static_cast<uint8_t>(value);
                query_set<uint8_t>(b, query::kTiffOrientation, orientation);
                break;
            case 0x115: samples = value; break;
            case 0x117:
                if (count == 1) query_set<uint32_t>(b, query::kTiffStripBytes, value);
                break;
            case 0x11A: x_at = value; break;
            case 0x11B: y_at = value; break;
            case 0x124: query_set<uint8_t>(b, query::kTiffOrientation + 3, static_cast<uint8_t>(value)); break;
            case 0x128: unit = value; break;
            case 0x13D: query_set<uint8_t>(b, query::kTiffOrientation + 1, static_cast<uint8_t>(value)); break;
            case 0x140:
                map_at = value;
                map_count = count;
                break;
            case 0x201:
                jpeg_stream = true;
                jpeg_offset = value;
                break;
            default: break;
        }
    }
    // Orientation 4 has its first row at the bottom, so the height turns positive. Doing this
    // after the loop makes it independent of the order of the entries.
    if (orientation == 4) h.height = static_cast<int32_t>(magnitude(h.height));
    const bool grey = photometric <= 1;
    // The fax compressions code bilevel images, so the depth is 1 whatever the entry says.
    if (compression == 2 || compression == 3 || compression == 4) bits_per_sample = 1, have_bits = true;
    (void)have_photometric;
    if (compression == 6 || compression == 7) {
        h.compression = fourcc("TIFJ");
        h.bit_count = static_cast<uint16_t>(8 * samples);
        if (jpeg_stream) {
            query_set<uint32_t>(b, query::kTiffJpegOffset, jpeg_offset);
            c.found |= item::tiff_jpeg;
        }
        h.colors_used = 0;
        if (h.bit_count == 8) grey_ramp(c, 256, false);
    } else {
        if (grey || bits_per_sample == 1) {
            // Without a depth entry the image counts as bilevel, in line with the TIFF default of
            // one bit per sample.
            h.compression = (have_bits && bits_per_sample != 1) ? fourcc("TIFG") : fourcc("TIF1");
        } else if (photometric == 2) {
            h.compression = fourcc("TIFC");
        } else if (photometric == 3) {
            h.compression = fourcc("TIFM");
        } else {
            h.compression = fourcc("TIFK");
        }
        // Grey and palette depths are raised to 1, 4 or 8 bits, so 2 becomes 4 and 6 becomes 8; a
        // depth above 8 stays as it is.
        const auto rounded = [](uint32_t v) -> uint32_t { return v <= 1 ? 1 : v <= 4 ? 4 : v <= 8 ? 8 : v; };
        if (h.compression == fourcc("TIF1"))
            h.bit_count = 1;
        else if (h.compression == fourcc("TIFG") || h.compression == fourcc("TIFM"))
            h.bit_count = static_cast<uint16_t>(rounded(bits_per_sample));
        else
            h.bit_count = static_cast<uint16_t>(bits_per_sample * samples);
        c.found |= item::bits;
        // Has to come after the depth was worked out, because that choice depends on the code this
        // line replaces.
        if (compression == 5) h.compression = fourcc("TIFL");
        h.colors_used = h.bit_count <= 8 ? 1u << h.bit_count : 0;
        h.colors_important = h.colors_used;
        if (grey && c.wants(item::colour_table) && h.colors_used) {
            // The ramp is reversed for photometric 0, where zero means white.
            grey_ramp(c, h.colors_used, photometric == 0);
            c.found |= item::colour_table;
        }
    }
    c.found |= item::colours_used | item::colours_important;
    if ((c.found & (item::width | item::height)) == (item::width | item::height) && h.bit_count) {
        c.image_size_from_rows();
        c.found |= item::image_size;
    }
    const auto fraction = [&](uint32_t at, int32_t& into) {
        if (at < base) return;
        c.seek(at - base);
        const uint64_t numerator = r.u32(), denominator = r.u32();
        if (denominator == 0) return;
        // Converts to pixels per metre in 64 bits. Per inch, 300/1 gives 300 × 3937 ÷ 100 = 11811;
        // per centimetre, 28/1 gives 2800.
        into = static_cast<int32_t>(unit == 2 ? numerator * 3937 / denominator / 100 : numerator * 100 / denominator);
    };
    if ((unit == 2 || unit == 3) && x_at && y_at) {
        fraction(x_at, h.x_pels_per_meter);
        fraction(y_at, h.y_pels_per_meter);
        c.found |= item::x_resolution | item::y_resolution;
    }
    if (c.wants(item::colour_table) && map_at && photometric == 3 && map_count >= 3 && map_at >= base) {
        const uint32_t n = std::min<uint32_t>(map_count / 3, 272);
        // The map stores all reds, then all greens, then all blues, as 16-bit values. With a count
        // of 768 each plane is 512 bytes, so the green of entry 1 lies at 512 + 2. The plane size
        // uses the full count even when fewer entries are copied.
        const uint64_t plane = uint64_t{map_count / 3} * 2;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t rgb[3];
            for (int k = 0; k < 3; ++k) {
                c.seek(map_at - base + plane * k + uint64_t{i} * 2);
                // Keeps the high byte of the 16-bit value, so 0xFFFF becomes 255.
                rgb[k] = static_cast<uint8_t>(r.u16() >> 8);
            }
            c.colour(i, rgb[2], rgb[1], rgb[0]);
        }
        c.found |= item::colour_table;
    }
    return 1;
}

}  // namespace svgpolish::recompress
