// ICO and CUR: the two descriptors, detection, page count and the reader shared by both. Each
// directory entry is a page: a bitmap without file header whose colour rows are followed by a
// 1-bit transparency (AND) mask, which becomes an extra channel or the alpha channel.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "bmp_pvt.h"
#include "io/fltr_descriptor.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/raster_pack.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// CUR pages report under this name too, since one reader serves both formats.
constexpr const char* kOwner = "ICO";

struct IcoControlBlock {
    // Non-zero turns palette and 24-bit pages into RGB with alpha as well; 16-bit and 32-bit pages
    // get that layout whatever the switch says.
    int32_t read_as_rgba;
};
const IcoControlBlock kDefaults = {0};
const fltr_control kControls[] = {{"READ_AS_RGBA", FLTR_CTRL_SWITCH, offsetof(IcoControlBlock, read_as_rgba)}};

// The count comes from how far the buffer position moved, so a short read shows as a smaller
// number. Callers compare it with the size they asked for.
int64_t read_bytes(IOb_buffer* b, void* out, uint32_t n) {
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, n);
    return IOb_tell64(b) - before;
}

// What parsing one page learns.
struct ico_page {
    BmpHeader h;  // the info header, palette and masks
    int64_t width = 0, height = 0;
    int64_t pixels = 0;  // stream position of the colour rows
};

// Walks directory, entry, info header, palette and bit-field masks in stream order, because each
// part's length fixes where the next begins. Pages count from 1 and every offset is relative to
// the position at entry. The type word is not tested here, which lets ICO and CUR share the
// function. Returns 0 with p filled, or fails with an error set.
int32_t ico_parse(IO_context* io, IOb_buffer* b, int32_t page, ico_page* p) {
    std::memset(&p->h, 0, sizeof(p->h));
    uint8_t dir[6];
    const int64_t start = IOb_tell64(b);
    if (read_bytes(b, dir, 6) != 6) return KR_FAIL(KR_E_CANT_READ_HEADER, 6, 0);
    const uint16_t count = load_le16(dir + 4);
    if (page <= 0) return KR_FAIL(KR_E_SPECIFIED_PAGE_OUTSIDE_VALID_RANGE, page, count);
    if (page > count) return KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, count);
    // Entries are 16 bytes each after the 6-byte directory header: page 3 starts at start + 6 + 32
    // = start + 38.
    IOb_seek64(b, start + 6 + int64_t{page - 1} * 16, OS_SEEK_BEGIN);
    uint8_t entry[16];
    // An entry that would begin at or past the end of the stream is not read at all; got stays 0
    // and takes the same failure path as a short read.
    const int64_t got = start + 6 + int64_t{page - 1} * 16 < b->end ? read_bytes(b, entry, 16) : 0;
    if (got != 16) {
        IOb_seek64(b, start + 6, OS_SEEK_BEGIN);
        return KR_FAIL(KR_E_CANT_READ_HEADER, got + 6, 144);
    }
    const uint32_t offset = load_le32(entry + 12);
    // The offset is widened to 64 bits before the sum, so a large 32-bit value cannot wrap round
    // and pass. An image at offset 22 needs the stream to reach at least start + 62.
    if (start + int64_t{offset} + 40 > b->end) return KR_FAIL(KR_E_CANT_READ_HEADER, 40, 0);
    IOb_seek64(b, start + offset, OS_SEEK_BEGIN);
    uint8_t raw[BMP_HEADER_V5];
    const int64_t n = read_bytes(b, raw, 40);
    if (n != 40) return KR_FAIL(KR_E_CANT_READ_HEADER, 40, n);
    BmpHeader& h = p->h;
    h.kind = BMP_KIND_WINDOWS;
    BMP_info_header_take(&h, raw, false);
    // Images stored in another format (a PNG stream) have no bitmap header.
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(raw, kPngSignature, sizeof(kPngSignature)) == 0) {
        BMP_info_header_report(io, kOwner, h);
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, page, offset,
                            "The icon image is stored as PNG, which the icon reader does not read");
    }
    // The larger Windows headers (108 and 124 bytes: masks, colour space, and a profile's place)
    // are read as a bitmap's are; the colour rows follow the header and palette all the same.
    if (h.header_size == BMP_HEADER_V4 || h.header_size == BMP_HEADER_V5) {
        // The first 40 bytes are already in raw, so just the rest is read behind them: 68 more for
        // the 108-byte header, 84 more for the 124-byte one. The fields are then taken from the
        // joined bytes.
        const int64_t more = h.header_size - 40;
        const int64_t got_more = read_bytes(b, raw + 40, static_cast<uint32_t>(more));
        if (got_more != more) return KR_FAIL(KR_E_CANT_READ_HEADER, h.header_size, 40 + got_more);
        BMP_info_fields_take(&h, raw, false);
    }
    BMP_info_header_report(io, kOwner, h);
    if (h.header_size != BMP_HEADER_INFO && h.header_size != BMP_HEADER_V4 && h.header_size != BMP_HEADER_V5) {
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, h.header_size, BMP_HEADER_INFO,
                            "The icon image's info header is of a size not read (40, 108 and 124 bytes are)");
    }

    int64_t colours = entry[2];
    // A directory colour count of 4 is treated as a bit depth: it is accepted just for a 4-bit
    // image, where it becomes 16 colours, and fails for any other depth.
    if (colours == 4) {
        if (h.bit_count != 4) return KR_FAIL(KR_E_CANT_READ_PALETTE, colours, h.bit_count);
        colours = 16;
    }
    int64_t entries = 0;
    if (colours == 0) {
        // With no count in the directory, the info header decides. A colors_used from 1 to 256 is
        // taken as it is; otherwise a depth up to 8 bits gets its full palette, so an 8-bit page
        // with colors_used 0 has 256 entries. A 24-bit page with colors_used 16 also reads its 16
        // entries, which moves the stream past them to the colour rows.
        if (h.bit_count <= 8 || h.colors_used != 0) {
            entries = h.colors_used >= 1 && h.colors_used <= 256 ? h.colors_used
                                                                 : (h.bit_count <= 8 ? int64_t{1} << h.bit_count : 0);
        }
    } else if (h.bit_count <= 8) {
        // A non-zero directory count wins over colors_used: 16 on an 8-bit page reads 16 entries,
        // 64 bytes. Above 8 bits the count is ignored and no palette is read.
        entries = colours;
    }
    if (entries > 0) {
        // Room for 256 entries of 4 bytes. The choices above cannot exceed that: the directory
        // count is one byte, and the header's count is capped at 256.
        uint8_t pal[1024];
        const int64_t want = entries * 4;
        const int64_t have = read_bytes(b, pal, static_cast<uint32_t>(want));
        if (have != want) {
            IOb_seek64(b, start + 6, OS_SEEK_BEGIN);
            return KR_FAIL(KR_E_CANT_READ_PALETTE, have, want);
        }
        for (int64_t i = 0; i < entries; ++i) h.palette[i] = PXRGBQuad{pal[4 * i], pal[4 * i + 1], pal[4 * i + 2], 0};
        h.palette_entries = static_cast<int32_t>(entries);
        // Two equal colours would make a 1-bit image a single flat colour, so black and white
        // replace them. Three bytes are compared, which leaves the fourth out of the test.
        if (h.bit_count == 1 && entries >= 2 && std::memcmp(&h.palette[0], &h.palette[1], 3) == 0) {
            h.palette[0] = PXRGBQuad{0, 0, 0, 0};
            h.palette[1] = PXRGBQuad{255, 255, 255, 0};
        }
    }
    if ((h.bit_count == 16 || h.bit_count == 32) && BMP_bit_fields(h.compression)) {
        // After a 40-byte header the colour rows start after the masks; the larger headers hold
        // theirs.
        if (h.header_size == BMP_HEADER_INFO && BMP_field_masks_read(b, &h) != 0) {
            IOb_seek64(b, start + 6, OS_SEEK_BEGIN);
            return KR_error_check();
        }
        // The three colour masks must be non-empty because ico_pixels divides by each channel's
        // largest value, which is 0 for an empty mask. An empty alpha mask is allowed; it means
        // the pixels carry no alpha field.
        if (!h.masks[0] || !h.masks[1] || !h.masks[2]) {
            return KR_FAIL_TEXT(
                KR_E_REQUESTED_OPERATION_NOT_SUPPORTED_FORMAT, h.masks[0], h.masks[2],
                h.bit_count == 16
                    ? "A 16-bit icon image whose bit-field mask for red, green or blue is empty is not read"
                    : BMP_MASK_EMPTY_32);
        }
    }
    // The header's width counts from 256 up; below that the directory byte decides, with 0
    // standing for 256. The header's height covers colour and mask rows together, so it is halved,
    // and its threshold is 512: a header height of 600 gives 300 rows.
    p->width = h.width >= 256 ? h.width : (entry[0] ? entry[0] : 256);
    p->height = h.height >= 512 ? h.height / 2 : (entry[1] ? entry[1] : 256);
    // Valid just here, after header, palette and masks have been consumed. ico_pixels computes
    // each row's position from it.
    p->pixels = IOb_tell64(b);
    return 0;
}

// Chooses the raster layout that ico_pixels then fills, so the two must branch alike on depth and
// rgba. The caller owns the result; null means an error has been set.
PXDIB* ico_describe(const ico_page& p, int32_t rgba) {
    const int32_t bits = p.h.bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bits, 0);
        return nullptr;
    }
    PXDIB* info = nullptr;
    if (bits == 32 || bits == 16 || rgba) {
        DIB_info_create_equal_channels(&info, p.width, p.height, 0x101, 4, 8);
    } else if (bits == 24) {
        DIB_info_create_equal_channels(&info, p.width, p.height, 0x401, 4, 8);
    } else {
        // Palette pages keep their indices in the first channel at the file's depth, with the AND
        // mask as a 1-bit second channel.
        const int64_t depths[2] = {bits, 1};
        DIB_info_create(&info, p.width, p.height, 0x403, 2, depths);
        if (info) {
            DIB_palette_alloc(info);
            PXRGBQuad* entries = DIB_palette_pointer_get(info);
            // The file may hold fewer colours than the depth allows, so the smaller of the two
            // counts is copied.
            const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), p.h.palette_entries);
            if (entries && n > 0) std::memcpy(entries, p.h.palette, static_cast<size_t>(n) * 4);
        }
    }
    // Makes sure a null result comes with an error, even if the creation call set none.
    if (!info && !KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, p.width, p.height);
    return info;
}

// Row i from the bottom: the colour row and the AND row into one output row.
int32_t ico_pixels(IO_context* io, IOb_buffer* b, const ico_page& p, const PXDIB* info, int32_t rgba) {
    const int32_t bits = p.h.bit_count;
    const int64_t w = p.width, h = p.height;
    const int64_t colour_row = BMP_file_row_size(w, bits);
    const int64_t and_row = BMP_file_row_size(w, 1);
    const int64_t out_size = IO_raster_size_get(info);
    std::vector<uint8_t> colour(static_cast<size_t>(colour_row)), mask(static_cast<size_t>(and_row));
    std::vector<uint8_t> index(static_cast<size_t>(w));
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    // The mask rows start after all the colour rows. For a 32 by 32 page at 4 bits a colour row is
    // 16 bytes, so the mask begins 512 bytes after the first colour row.
    const int64_t and_start = p.pixels + h * colour_row;
    bool warned = false;
    // Seeks to an absolute position each time, because the loop alternates between the colour area
    // and the mask area. The row is cleared first, so bytes that a truncated stream lacks stay 0:
    // index 0 or black in the colour rows, opaque in the mask. The load goes on, with one warning
    // for the whole page.
    auto fetch = [&](int64_t at, std::vector<uint8_t>& into) {
        std::fill(into.begin(), into.end(), uint8_t{0});
        int64_t got = 0;
        if (at < b->end) {
            IOb_seek64(b, at, OS_SEEK_BEGIN);
            got = read_bytes(b, into.data(), static_cast<uint32_t>(into.size()));
        }
        if (got != static_cast<int64_t>(into.size()) && !warned) {
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, at, got, "Unexpected end of data");
            warned = true;
        }
    };
    const PXRGBQuad* pal = p.h.palette;
    // Bit fields give each channel by its mask, scaled to 8 bits (a wider mask gives its top 8).
    const bool fields = (bits == 16 || bits == 32) && BMP_bit_fields(p.h.compression);
    // An alpha mask gives the opacity; the AND mask is then not used.
    const bool alpha_field = fields && p.h.masks[3] != 0;
    uint32_t keep[4] = {}, max[4] = {};
    int32_t shift[4] = {};
    bool alpha_free = true;  // no colour mask takes the top byte of a 32-bit pixel
    for (int k = 0; fields && k < 4; ++k) {
        keep[k] = BMP_channel_bits(p.h.masks[k]);
        shift[k] = raster_mask_shift(keep[k]);
        max[k] = keep[k] >> shift[k];
        if (k < 3) alpha_free = alpha_free && (p.h.masks[k] & 0xFF000000u) == 0;
    }
    // Scales by the channel's largest value: for a 5-bit mask max is 31, so a field of 16 becomes
    // 16 * 255 / 31 = 131, and 31 becomes 255. Call it just for channels with a non-empty mask, as
    // max is the divisor.
    auto field = [&](uint32_t v, int k) { return static_cast<uint8_t>(((v & keep[k]) >> shift[k]) * 255 / max[k]); };
    // Icon images are stored plain or by bit fields: another code (run lengths, or bit fields at a
    // depth that has none) is read as plain pixels, and the load says so.
    if (p.h.compression != 0 && !fields) {
        KR_WARN(KR_E_INVALID_COMPRESSION_2080, p.h.compression, bits,
                "The icon image's compression is not read; its bytes are taken as plain pixels");
    }
    bool past_palette = false;
    for (int64_t i = 0; i < h; ++i) {
        fetch(p.pixels + i * colour_row, colour);
        // A 32-bit page takes its opacity from the pixel or sets it to 255, so its mask is not
        // read, and a file that ends before the mask loads without a warning.
        if (bits != 32) fetch(and_start + i * and_row, mask);
        const uint8_t* c = colour.data();
        // The leftmost pixel is the highest bit of its byte: x = 10 looks at byte 1, bit 5.
        auto transparent = [&](int64_t x) { return (mask[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1; };
        if (bits <= 8) {
            // Widens the packed indices to one byte per pixel, so both the palette lookup and the
            // indexed output can address them by x.
            raster_samples_unpack(1, 0, bits, w, c, index.data(), w);
            // Indices past the palette the file holds show its zero-filled entries: black.
            if (!past_palette && p.h.palette_entries < (1 << bits) &&
                BMP_index_past_palette(index.data(), w, 8, p.h.palette_entries)) {
                past_palette = true;
                KR_WARN(KR_E_CANT_READ_PIXEL_DATA, p.h.palette_entries, bits,
                        "A pixel index passes the palette; those pixels show black");
            }
        }
        for (int64_t x = 0; x < w; ++x) {
            uint8_t* o = out.data() + 4 * x;
            if (bits == 32 && fields) {
                const uint32_t v = load_le32(c + 4 * x);
                o[0] = field(v, 0), o[1] = field(v, 1), o[2] = field(v, 2);
                // Without an alpha mask the top byte serves as alpha, as on a plain 32-bit page.
                // If a colour mask takes part of that byte it cannot be opacity, and the pixel is
                // opaque.
                o[3] = alpha_field ? field(v, 3) : alpha_free ? c[4 * x + 3] : 255;
            } else if (bits == 32) {
                // The file stores blue, green, red, alpha; the output row wants red first.
                o[0] = c[4 * x + 2], o[1] = c[4 * x + 1], o[2] = c[4 * x], o[3] = c[4 * x + 3];
            } else if (bits == 24 || bits == 16 || rgba) {
                if (bits == 24) {
                    o[0] = c[3 * x + 2], o[1] = c[3 * x + 1], o[2] = c[3 * x];
                } else if (bits == 16 && fields) {
                    const uint32_t v = load_le16(c + 2 * x);
                    o[0] = field(v, 0), o[1] = field(v, 1), o[2] = field(v, 2);
                    if (alpha_field) o[3] = field(v, 3);
                } else if (bits == 16) {
                    const uint16_t v = static_cast<uint16_t>(c[2 * x] | c[2 * x + 1] << 8);
                    // Plain 16-bit pixels hold five bits per channel with red highest, and the top
                    // bit is ignored: 0x7C00 gives 255, 0, 0.
                    o[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
                    o[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
                    o[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
                } else {
                    const PXRGBQuad& q = pal[index[static_cast<size_t>(x)]];
                    o[0] = q.red, o[1] = q.green, o[2] = q.blue;
                }
                // A set mask bit means transparent, so it becomes alpha 0. A 16-bit pixel with its
                // own alpha field keeps the value stored just above.
                if (bits != 16 || !alpha_field) o[3] = transparent(x) ? 0 : 255;
            } else {
                // Each pixel takes two bytes here whatever its depth: the index, then the mask
                // bit, where 1 is transparent.
                out[static_cast<size_t>(2 * x)] = index[static_cast<size_t>(x)];
                out[static_cast<size_t>(2 * x + 1)] = static_cast<uint8_t>(transparent(x));
            }
        }
        // The file's first row is the bottom one: with 32 rows, i = 0 goes to output row 31.
        if (IO_raster_set(io, out.data(), h - 1 - i, out_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

int32_t read_as_rgba(void* controls) {
    return controls ? static_cast<const IcoControlBlock*>(controls)->read_as_rgba : kDefaults.read_as_rgba;
}

// Describes a page without decoding its pixels. On success *info passes to the caller, who must
// free it; on failure it stays null. With a null info the page is still parsed for its errors and
// metadata.
int32_t ICO_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state*) {
    if (info) *info = nullptr;
    if (compression) *compression = FLTR_COMPRESSION_NONE;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    PXDIB* described = nullptr;
    {
        // The buffer lives in this inner block so that it is closed before the final error test;
        // an error raised on closing then also withholds the description.
        IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
        if (b.status() != 0) return KR_error_check();
        ico_page p;
        BMP_metad_group(io, kOwner, FMT_ICO, 1);
        if (ico_parse(io, b.get(), page, &p) == 0) described = ico_describe(p, read_as_rgba(controls));
        // Closes the metadata group after a failed parse too, so the opening call is matched on
        // either path.
        BMP_metad_group(io, kOwner, FMT_ICO, 3);
        if (KR_error_check()) KR_ERR(KR_E_CANT_READ_HEADER, 0, 0);
    }
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

// Parses the page again from the stream and needs no earlier ICO_header_read. The layout must be
// known and the raster created before ico_pixels can store rows.
int32_t ICO_read(IO_context* io, void* controls, int32_t page, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    ico_page p;
    BMP_metad_group(io, kOwner, FMT_ICO, 1);
    ico_parse(io, b.get(), page, &p);
    BMP_metad_group(io, kOwner, FMT_ICO, 3);
    if (KR_error_check()) return KR_error_check();
    const int32_t rgba = read_as_rgba(controls);
    fltr_info_scope info{ico_describe(p, rgba)};
    if (!info.info) return KR_error_check();
    // Weighs the raster's size against the length of the stream before anything is created for it,
    // since the dimensions come from the file.
    if (IO_raster_budget_check(info.info, b.get()->end, BMP_RASTER_BYTES_PER_STREAM_BYTE) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    return ico_pixels(io, b.get(), p, info.info, rgba);
}

// Reads n bytes at an absolute position of the stream; false when they are not all there.
bool stream_bytes(IO_context* io, int64_t at, void* out, int32_t n) {
    return IO_seek(io, at, OS_SEEK_BEGIN) == at && IO_read(io, out, n) == n;
}

// Needs 14 bytes and type 1 with at least one entry. Non-zero size bytes settle it from the buffer
// alone; otherwise the stream is read, which moves its position, and without an io the answer is
// no.
int32_t ICO_detect(IO_context* io, const uint8_t* d, int32_t n) {
    if (!d || n < 14 || load_le16(d) != 0 || load_le16(d + 2) != 1 || load_le16(d + 4) == 0) return 0;
    const uint8_t colours = d[6 + 2];
    if (colours != 0 && colours != 2 && colours != 4 && colours != 8 && colours != 16) return 0;
    if (d[6] != 0 && d[7] != 0) return 1;
    // A 256-pixel entry: its info header must give the size.
    uint8_t entry[16];
    uint8_t info[12];
    if (!io || !stream_bytes(io, 6, entry, 16)) return 0;
    if (!stream_bytes(io, load_le32(entry + 12), info, 12)) return 0;
    // The 12 bytes are header size, width and height; a zero in either dimension rejects the file.
    return load_le32(info + 4) != 0 && load_le32(info + 8) != 0 ? 1 : 0;
}

// Decides from the buffer alone, so an entry with 0 in either size byte is not recognised. The
// count limit and the colour list differ from those of ICO_detect.
int32_t CUR_detect(IO_context*, const uint8_t* d, int32_t n) {
    if (!d || n < 14 || load_le16(d) != 0 || load_le16(d + 2) != 2) return 0;
    const uint16_t count = load_le16(d + 4);
    const uint8_t colours = d[6 + 2];
    return count >= 1 && count <= 1023 && d[6] != 0 && d[7] != 0 &&
                   (colours == 0 || colours == 2 || colours == 8 || colours == 16)
               ? 1
               : 0;
}

int32_t ICO_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    const int64_t at = IO_tell(io);
    uint8_t head[16];
    const bool ok = stream_bytes(io, 0, head, 16);
    // The caller's position is put back before the result is looked at, so it is restored on
    // failure as well.
    IO_seek(io, at, OS_SEEK_BEGIN);
    if (!ok) return KR_FAIL(KR_E_SPECIFIED_PAGE_COULD_NOT_READ, 0, 0);
    const uint16_t count = load_le16(head + 4);
    if (count == 0) return KR_FAIL(KR_E_SPECIFIED_PAGE_OUTSIDE_VALID_RANGE, 0, 0);
    if (pages) *pages = count;
    return KR_error_check();
}

// Returns how many codes were stored. The limits of 255 pixels and the depths match what
// icon_write accepts, so a change to one needs the same change in the other.
int32_t ico_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    const bool fits = DIB_width_get(info) <= 255 && DIB_height_get(info) <= 255;
    if (!fits || (bits != 1 && bits != 4 && bits != 8 && bits != 32)) return 0;
    codes[0] = FLTR_COMPRESSION_NONE;
    return 1;
}

constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE};

// The two formats differ in just the format code, the detector and the write function; all else is
// shared.
fltr_descriptor ico_cur_descriptor(uint32_t format, fltrm_detect_fn detect) {
    return {
        .format = format,
        .detect = detect,
        .header_read = ICO_header_read,
        .read = ICO_read,
        .write = ICO_write_slot(format),
        .page_count = ICO_page_count,
        .save_compressions = kSaveCodes,
        .save_compression_count = 1,
        .image_codes = ico_image_codes,
        .control_size = sizeof(IcoControlBlock),
        .controls = kControls,
        .control_count = static_cast<int32_t>(std::size(kControls)),
        .defaults = [] { return static_cast<const void*>(&kDefaults); },
        .init = nullptr,
        .release = nullptr,
    };
}

const fltr_descriptor kIco = ico_cur_descriptor(FMT_ICO, ICO_detect);
const fltr_descriptor kCur = ico_cur_descriptor(FMT_CUR, CUR_detect);

}  // namespace

int32_t ICO_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kIco, query, params, out, out_size);
}

int32_t CUR_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kCur, query, params, out, out_size);
}
