// The bitmap headers: the 40-byte information header and its report, the BMP file and info
// headers of every kind, the palette and masks after them, and the description of a parsed header.
#include <algorithm>
#include <cstring>

#include "dib_bitmap.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/platform_dib.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "io/metad_items.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

// ---- shared helpers ---------------------------------------------------------------------------------------

const BmpControlBlock& BMP_control_defaults() {
    // One constant block serves all callers, so it is handed out by const reference;
    // BMP_header_parse copies it when it is given no control block.
    static const BmpControlBlock kDefaults = {0, 1, 0, 0, 0};
    return kDefaults;
}

// bytes must hold the whole 40-byte header. Only the common fields of h are written, and the
// height keeps the sign it has in the file: turning a negative one into a top-down image is left
// to BMP_header_parse.
void BMP_info_header_take(BmpHeader* h, const uint8_t* bytes, bool big) {
    // The header is turned round in a copy, so the caller's bytes stay as read and fields_take can
    // still load the later fields from them in the stream's order.
    uint8_t little[PX_BITMAP_INFO_HEADER_SIZE];
    std::memcpy(little, bytes, sizeof(little));
    if (big) {
        // Field by field to little-endian: size, width, height, planes, bit count, then six more
        // 32-bit fields.
        static constexpr uint8_t kFieldSizes[] = {4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4};
        uint8_t* field = little;
        // The sizes add up to 40, so the walk ends exactly at the end of the copy. The size field
        // 00 00 00 28, for instance, becomes 28 00 00 00, which reads as 40.
        for (uint8_t n : kFieldSizes) {
            std::reverse(field, field + n);
            field += n;
        }
    }
    const PXBitmapInfoHeader info = bitmap_info_header_read(little);
    h->header_size = info.size;
    h->width = info.width;
    h->height = info.height;
    h->planes = info.planes;
    h->bit_count = info.bit_count;
    h->compression = info.compression;
    h->image_size = info.image_size;
    h->x_pels_per_meter = info.x_pels_per_meter;
    h->y_pels_per_meter = info.y_pels_per_meter;
    h->colors_used = info.colors_used;
    h->colors_important = info.colors_important;
}

// Reports one item in the form the application asked for ("FLTR.METADATA_FORMAT").
void BMP_metad_report(IO_context* io, const IO_metad_item& item) {
    // A tag used by this call alone lets the free below release what was allocated under it
    // without touching the caller's own allocations.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, item.owner, item.name, item.id, item.level, item.value, item.type,
                                  item.count, item.flag);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

void BMP_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind) {
    // A group is an item with no value: the owner doubles as the name, the format goes out as the
    // id and the kind as the level, with a null value and a count of 0.
    BMP_metad_report(io, IO_metad_item{owner, owner, static_cast<int32_t>(format), kind, nullptr, 0, 0, 1});
}

// One header field goes out by two ways: into the tag set, if the caller wants that and the
// context has one, and as a metadata item in either case. Any bits other than 16 means a 32-bit
// field.
void BMP_report(IO_context* io, const char* owner, const char* name, int32_t number, int32_t bits, uint32_t value,
                int32_t read_only, bool tag) {
    // The item below points at its value, so a 16-bit field needs a variable of its own width;
    // pointing at the 32-bit value would give the right half on little-endian machines only.
    const uint16_t word = static_cast<uint16_t>(value);
    if (tag && IO_tag_set_exists(io)) {
        if (bits == 16) {
            IO_tag_word_set(io, static_cast<uint32_t>(number), word);
        } else {
            IO_tag_dword_set(io, static_cast<uint32_t>(number), value);
        }
    }
    // The item points at this function's locals, so it has to be reported before the return. The
    // type code goes with the width: 24 for 16 bits, 26 for 32.
    IO_metad_item item{
        owner, name,     number, 2, bits == 16 ? static_cast<const void*>(&word) : &value, bits == 16 ? 24 : 26,
        1,     read_only};
    BMP_metad_report(io, item);
}

void BMP_info_header_report(IO_context* io, const char* owner, const BmpHeader& h) {
    BMP_report(io, owner, "Size", 100, 32, h.header_size, 1, true);
    BMP_report(io, owner, "Width", 101, 32, static_cast<uint32_t>(h.width), 1, true);
    // The height is kept positive once parsed, so the sign of a top-down image is put back: a file
    // with -480 is held as 480 and reported as -480 again.
    BMP_report(io, owner, "Height", 102, 32, static_cast<uint32_t>(h.top_down ? -h.height : h.height), 1, true);
    BMP_report(io, owner, "Planes", 103, 16, h.planes, 1, true);
    BMP_report(io, owner, "BitCount", 104, 16, h.bit_count, 1, true);
    BMP_report(io, owner, "Compression", 105, 32, h.compression, 1, true);
    // The resolution and colour count fields go out with the read-only flag at 0, unlike the
    // fields above that fix the layout of the pixels.
    BMP_report(io, owner, "XPelsPerMeter", 106, 32, static_cast<uint32_t>(h.x_pels_per_meter), 0, true);
    BMP_report(io, owner, "YPelsPerMeter", 107, 32, static_cast<uint32_t>(h.y_pels_per_meter), 0, true);
    BMP_report(io, owner, "CLRUsed", 108, 32, h.colors_used, 0, true);
    BMP_report(io, owner, "CLRImportant", 109, 32, h.colors_important, 0, true);
}

int64_t BMP_mask_depth(uint32_t mask) {
    // Without this return the loop below would shift a zero mask for ever, as it waits for a 1
    // bit.
    if (mask == 0) return 0;
    while ((mask & 1u) == 0) mask >>= 1;
    int64_t n = 0;
    // Counting stops at the first gap: 0x07E0 is shifted down to 0x3F and gives 6, while 0x0F0F
    // gives 4 and its upper run is ignored.
    while (mask & 1u) {
        ++n;
        mask >>= 1;
    }
    return n;
}

// Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits; 120 + 31 = 151,
// which is 18 whole bytes and 16 once rounded down to a multiple of 4. A width of 0 gives 0.
int64_t BMP_file_row_size(int64_t width, int64_t bits) {
    // The limit is found by division, so the test cannot overflow itself. Callers must look for
    // the -1 before they size a buffer with the result.
    if (width < 0 || bits <= 0 || width > (INT64_MAX - 31) / bits) return -1;
    return ((width * bits + 31) >> 3) & ~int64_t{3};
}

namespace {

constexpr const char* kOwner = "BMP";

// 16-bit pixels are unpacked into channels of at most 8 bits, one a colour.
constexpr const char* kMaskEmpty16 = "A 16-bit bitmap whose bit-field mask for red, green or blue is empty is not read";
constexpr const char* kMaskWide16 = "A 16-bit bitmap whose bit-field masks are wider than 8 bits is not read";

// Reads up to n bytes; the number read.
int64_t read_bytes(IOb_buffer* b, void* out, uint32_t n) {
    // The count is the distance the position moved, so a short read shows as a smaller number,
    // which callers compare with what they asked for.
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, n);
    return IOb_tell64(b) - before;
}

// Fields of the headers past the common 40 bytes, in the stream's byte order.
uint16_t u16(const uint8_t* p, bool big) { return big ? load_be16(p) : load_le16(p); }
uint32_t u32(const uint8_t* p, bool big) { return big ? load_be32(p) : load_le32(p); }

// 32 bits are accepted for the Windows kind alone; depths such as 0 or 2 are refused for every
// kind.
bool bit_count_valid(int32_t kind, uint16_t bits) {
    switch (bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24: return true;
        case 32: return kind == BMP_KIND_WINDOWS;
        default: return false;
    }
}

// The info header from its size field on; bytes holds the header (size included).
void fields_take(BmpHeader* h, const uint8_t* p, bool big) {
    // header_size chooses the layout, so it must be set before the call and p must hold that many
    // bytes. The 12-byte header has no compression, resolution or colour count; those fields keep
    // what h had, which is zero after BMP_header_parse clears it.
    if (h->header_size == BMP_HEADER_OS2_1) {
        // The 16-bit sizes are sign-extended, so 0xFFF0 gives -16 and not 65520.
        h->width = static_cast<int16_t>(u16(p + 4, big));
        h->height = static_cast<int16_t>(u16(p + 6, big));
        h->planes = u16(p + 8, big);
        h->bit_count = u16(p + 10, big);
        return;
    }
    // BMP_info_header_take overwrites header_size with the stored value. The size the caller
    // settled on is put back, because it decides which of the longer layouts is read next.
    const uint32_t size = h->header_size;
    BMP_info_header_take(h, p, big);
    h->header_size = size;
    // Offsets count from the size field. The gamma values end at byte 108, the whole of the
    // shorter header; the bytes the 124-byte one has after that are read by the caller but not
    // taken.
    if (h->header_size == BMP_HEADER_V4 || h->header_size == BMP_HEADER_V5) {
        for (int i = 0; i < 4; ++i) h->masks[i] = u32(p + 40 + 4 * i, big);
        h->colorspace_type = u32(p + 56, big);
        for (int i = 0; i < 9; ++i) h->endpoints[i] = u32(p + 60 + 4 * i, big);
        for (int i = 0; i < 3; ++i) h->gamma[i] = u32(p + 96 + 4 * i, big);
    } else if (h->header_size == BMP_HEADER_OS2_2) {
        h->units = u16(p + 40, big);
        h->reserved = u16(p + 42, big);
        h->recording = u16(p + 44, big);
        h->rendering = u16(p + 46, big);
        h->size1 = u32(p + 48, big);
        h->size2 = u32(p + 52, big);
        h->color_encoding = u32(p + 56, big);
        h->identifier = u32(p + 60, big);
    }
}

void header_report(IO_context* io, const BmpHeader& h) {
    // The 12-byte header has 16-bit sizes and nothing after the bit count, so it gets its own
    // short list; the others share the 40-byte one.
    if (h.kind == BMP_KIND_OS2_1) {
        BMP_report(io, kOwner, "Size", 100, 32, h.header_size, 1, true);
        BMP_report(io, kOwner, "Width", 101, 16, static_cast<uint16_t>(h.width), 1, true);
        BMP_report(io, kOwner, "Height", 102, 16, static_cast<uint16_t>(h.height), 1, true);
        BMP_report(io, kOwner, "Planes", 103, 16, h.planes, 1, true);
        BMP_report(io, kOwner, "BitCount", 104, 16, h.bit_count, 1, true);
    } else {
        BMP_info_header_report(io, kOwner, h);
    }
    if (h.kind == BMP_KIND_OS2_2) {
        BMP_report(io, kOwner, "Units", 110, 16, h.units, 0, true);
        BMP_report(io, kOwner, "Recording", 111, 16, h.recording, 0, true);
        BMP_report(io, kOwner, "Rendering", 112, 16, h.rendering, 0, true);
        BMP_report(io, kOwner, "Size1", 113, 32, h.size1, 0, true);
        BMP_report(io, kOwner, "Size2", 114, 32, h.size2, 0, true);
        BMP_report(io, kOwner, "ColorEncoding", 115, 32, h.color_encoding, 0, true);
        BMP_report(io, kOwner, "Identifier", 116, 32, h.identifier, 0, true);
    }
    if (h.header_size == BMP_HEADER_V4) {
        static const char* const kMask[] = {"RedMask", "GreenMask", "BlueMask", "AlphaMask"};
        for (int i = 0; i < 4; ++i) BMP_report(io, kOwner, kMask[i], 1120 + i, 32, h.masks[i], 1, true);
        BMP_report(io, kOwner, "ColorSpaceType", 1124, 32, h.colorspace_type, 1, true);
        if (IO_tag_set_exists(io)) IO_tag_dword_set(io, 1125, h.endpoints[0]);
        // The nine values go out as one item with a count of 9, of the same type code as a single
        // 32-bit field.
        IO_metad_item points{kOwner, "EndPointCoordinates", 1125, 2, h.endpoints, 26, 9, 1};
        BMP_metad_report(io, points);
        static const char* const kGamma[] = {"GammaRed", "GammaGreen", "GammaBlue"};
        for (int i = 0; i < 3; ++i) BMP_report(io, kOwner, kGamma[i], 1134 + i, 32, h.gamma[i], 1, true);
    }
    BMP_report(io, kOwner, "Type", 117, 32, static_cast<uint32_t>(h.kind), 1, true);
}

}  // namespace

// The way in for callers that hold the header bytes already: they set h->header_size first, since
// it selects the fields that are read.
void BMP_info_fields_take(BmpHeader* h, const uint8_t* bytes, bool big) { fields_take(h, bytes, big); }

bool BMP_grey_scanner_mode(const BmpHeader& h, const BmpControlBlock& c) {
    // The cast to unsigned makes a negative scan type a huge number, so one comparison keeps the
    // range at 0 to 9. The depth and compression must fit too: the switch alone does not turn
    // other bitmaps into grey scanner pages.
    return h.kind == BMP_KIND_WINDOWS && c.b16_gray_scanner != 0 && static_cast<uint32_t>(c.b16_gray_scantype) <= 9 &&
           h.bit_count == 16 && h.compression == 0;
}

int32_t BMP_field_masks_read(IOb_buffer* b, BmpHeader* h) {
    // The 40-byte header keeps its red, green and blue masks after it, at either depth, and with
    // compression 6 an alpha mask after those; a bare bitmap's pixels start after them.
    const uint32_t n = h->compression == BMP_COMPRESSION_ALPHA_FIELDS ? 4 : 3;
    uint8_t raw[16];
    // This takes 12 bytes, or 16 with the alpha mask, and moves the buffer past them.
    const int64_t got = read_bytes(b, raw, 4 * n);
    if (got != 4 * n) return KR_FAIL(KR_E_CANT_READ_PALETTE, 4 * n, got);
    // With three masks stored, the fourth must read as zero: BMP_describe creates a four-channel
    // image for any other value.
    h->masks[3] = 0;
    for (uint32_t i = 0; i < n; ++i) h->masks[i] = u32(raw + 4 * i, false);
    return 0;
}

// Call this with the buffer just past the info header and the fields of h filled in, as the kind,
// depth, colour count and compression decide what is read. It returns 0 on success, warnings
// included.
int32_t BMP_palette_and_masks_read(IOb_buffer* b, const BmpControlBlock& c, BmpHeader* h) {
    // Above 8 bits a palette is read only if the header counts one: a 24-bit file with 16 colours
    // has 64 bytes of it before what follows.
    if (h->bit_count <= 8 || h->colors_used != 0) {
        int64_t entries = 0;
        int64_t entry_size = 4;
        if (h->kind == BMP_KIND_OS2_1) {
            // This kind has no colour count, so the palette is always the full one of the depth,
            // at 3 bytes an entry: 48 bytes for 4 bits, 768 for 8.
            entries = h->bit_count <= 8 ? int64_t{1} << h->bit_count : 0;
            entry_size = 3;
        } else if (h->colors_used >= 1 && h->colors_used <= 256) {
            // The stored count wins over the depth, both ways: an 8-bit file may hold 10 entries,
            // a 4-bit one 200.
            entries = h->colors_used;
        } else if (h->bit_count <= 8) {
            entries = int64_t{1} << h->bit_count;
        }
        // No palette holds more than 256 colours: a larger count is damage, read as the depth's
        // own palette (or none above 8 bits), and the caller learns the field was not believed.
        if (h->kind != BMP_KIND_OS2_1 && h->colors_used > 256) {
            // By example, a count of 300 gives 16 entries in a 4-bit file and none in a 24-bit
            // one.
            KR_WARN(KR_E_CANT_READ_PALETTE, h->colors_used, entries,
                    "The palette size field passes what a palette holds; the depth's palette size is read");
        }
        const int64_t bytes = entries * entry_size;
        // 256 entries of 4 bytes are the most the choices above can give. That rests on bit_count
        // having been checked and on counts above 256 being turned down.
        uint8_t raw[1024];
        const int64_t got = bytes ? read_bytes(b, raw, static_cast<uint32_t>(bytes)) : 0;
        if (got != bytes) return KR_FAIL(KR_E_CANT_READ_PALETTE, bytes, got);
        for (int64_t i = 0; i < entries; ++i) {
            const uint8_t* e = raw + i * entry_size;
            // Both entry sizes end up alike: the three colour bytes are kept in file order and the
            // fourth byte of a 4-byte entry is dropped.
            h->palette[i] = PXRGBQuad{e[0], e[1], e[2], 0};
        }
        // Entries from here on stay as the caller cleared them, and the decoders use this count to
        // report pixel indexes that pass it.
        h->palette_entries = static_cast<int32_t>(entries);
        // Two equal colours would show a 1-bit image as one flat area, so black and white take
        // their place. Only the three colour bytes are compared.
        if (h->bit_count == 1 && entries >= 2 && std::memcmp(&h->palette[0], &h->palette[1], 3) == 0) {
            h->palette[0] = PXRGBQuad{0, 0, 0, 0};
            h->palette[1] = PXRGBQuad{255, 255, 255, 0};
        }
    }
    // The 5-5-5 layout is the default for 16-bit pixels without masks. It is set ahead of the
    // early returns below, so each of them leaves usable masks.
    h->mask16[0] = 0x7C00;
    h->mask16[1] = 0x03E0;
    h->mask16[2] = 0x001F;
    h->mask16[3] = 0;
    if (h->kind != BMP_KIND_WINDOWS || (h->bit_count != 16 && h->bit_count != 32)) return 0;
    // Scan type 1 has 8 more bytes here, which are read only to move past them. Grey scanner mode
    // requires compression 0, so no masks can follow and the function is done.
    if (h->bit_count == 16 && BMP_grey_scanner_mode(*h, c) && c.b16_gray_scantype == 1) {
        uint8_t skip[8];
        read_bytes(b, skip, 8);
        return 0;
    }
    if (!BMP_bit_fields(h->compression)) return 0;
    // The longer Windows headers carry the masks inside, where fields_take has read them; reading
    // again here would eat the bytes that follow the header.
    if (h->header_size == BMP_HEADER_INFO) {
        if (BMP_field_masks_read(b, h) != 0) return KR_error_check();
    }
    if (h->bit_count == 32) {
        // Masks that give a channel nothing were read as plain 32-bit pixels before the masks
        // after a 40-byte header were, and still are, with a word.
        if (h->header_size == BMP_HEADER_INFO && (!h->masks[0] || !h->masks[1] || !h->masks[2])) {
            KR_WARN(KR_E_CANT_READ_PALETTE, h->masks[0], h->masks[2],
                    "A bit-field mask is empty; the pixels are read as blue, green and red bytes");
            // These masks pick the bytes of a little-endian pixel stored as blue, green, red and a
            // fourth byte. masks[3] keeps the value read.
            h->masks[0] = 0x00FF0000;
            h->masks[1] = 0x0000FF00;
            h->masks[2] = 0x000000FF;
        }
        return 0;
    }
    // Only 16-bit pixels get here. The masks are copied so that the fallback below can replace
    // them while h->masks keeps what the file said.
    for (int i = 0; i < 4; ++i) h->mask16[i] = h->masks[i];
    const uint32_t* m = h->mask16;
    if ((m[0] & m[1]) || (m[0] & m[2]) || (m[1] & m[2]) || (m[3] & (m[0] | m[1] | m[2]))) {
        // Masks of 0xF800 and 0x0FE0, for instance, share bit 0x0800. An empty mask overlaps
        // nothing, so it passes this test and is refused later by BMP_describe.
        KR_WARN(KR_E_CANT_READ_PALETTE, m[0], m[1], "The bit-field masks overlap; the pixels are read as 5-6-5");
        h->mask16[0] = 0xF800;
        h->mask16[1] = 0x07E0;
        h->mask16[2] = 0x001F;
        h->mask16[3] = 0;
    }
    return 0;
}

// Reads everything before the pixels: an optional bitmap array, an optional file header, the info
// header, then palette and masks. page counts from 1 and matters for arrays only. The result is 0
// on success; h may be partly filled after a failure.
int32_t BMP_header_parse(IO_context* io, IOb_buffer* b, BmpControlBlock* controls, int32_t page, BmpHeader* h) {
    // Short headers leave many fields unset, and later code takes zero as absent, so h must start
    // out cleared.
    std::memset(h, 0, sizeof(*h));
    const BmpControlBlock c = controls ? *controls : BMP_control_defaults();
    h->start = IOb_tell64(b);
    uint8_t type[2];
    if (read_bytes(b, type, 2) != 2) return KR_FAIL(KR_E_CANT_READ_HEADER, 2, 0);
    if (type[0] == 'B' && type[1] == 'A') {
        // The two type bytes belong to the 14-byte array header, which the loop reads whole.
        IOb_seek64(b, -2, OS_SEEK_CURRENT);
        const int64_t array_start = h->start;
        // Pages below 1 count as 1. For page 3 three array headers are read and two links
        // followed; the buffer then stands just past the third, at that page's own file header.
        for (int32_t n = 1; n <= std::max(page, 1); ++n) {
            uint8_t array[14];
            const int64_t got = read_bytes(b, array, 14);
            if (got != 14) return KR_FAIL(KR_E_CANT_READ_HEADER, 14, got);
            if (n == std::max(page, 1)) break;
            const uint32_t next = u32(array + 6, false);
            if (next == 0) {
                // A link of 0 marks the last bitmap of the array, so the page asked for is not
                // there. The error raised here is picked up after the loop.
                KR_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, n);
                break;
            }
            if (array_start + next >= b->end) return KR_FAIL(KR_E_CANT_READ_HEADER, next, b->end);
            // Headers follow each other: one naming itself or an earlier one ends the array.
            if (array_start + next <= IOb_tell64(b) - 14) {
                KR_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, n);
                break;
            }
            // Links count from the start of the array, not from the current header: with the array
            // at 100, a link of 2000 leads to 2100.
            IOb_seek64(b, array_start + next, OS_SEEK_BEGIN);
        }
        if (KR_error_check()) return KR_error_check();
        // From here on the chosen page is the bitmap, so its own type bytes are read and start
        // moves to them.
        h->start = IOb_tell64(b);
        if (read_bytes(b, type, 2) != 2) return KR_FAIL(KR_E_CANT_READ_HEADER, 2, 0);
    }
    bool big = false;
    uint8_t raw[124];
    if (type[0] == 'B' && type[1] == 'M') {
        uint8_t rest[12];
        const int64_t got = read_bytes(b, rest, 12);
        if (got != 12) return KR_FAIL(KR_E_CANT_READ_HEADER, 12, got);
        h->file_type = 0x4D42;
        h->file_size = u32(rest, false);
        h->reserved1 = u16(rest + 4, false);
        h->reserved2 = u16(rest + 6, false);
        // The stored offset counts from the type bytes and is made a stream position: a bitmap
        // starting at 1000 with an offset of 54 has its pixels at 1054.
        h->data_offset = h->start + u32(rest + 8, false);
        if (read_bytes(b, raw, 4) != 4) return KR_FAIL(KR_E_CANT_READ_HEADER, 4, 0);
        h->header_size = u32(raw, false);
    } else {
        // Without the BM mark the stream starts at the info header itself, so the two bytes are
        // the first half of its size field and are read again. data_offset stays 0.
        IOb_seek64(b, -2, OS_SEEK_CURRENT);
        if (read_bytes(b, raw, 4) != 4) return KR_FAIL(KR_E_CANT_READ_HEADER, 4, 0);
        h->header_size = u32(raw, false);
        // This is 40 stored big-endian and read as little-endian. It is the one sign of a
        // big-endian header, and the size is set to 40 so that the checks below see the true
        // value.
        if (h->header_size == 0x28000000u) {
            big = true;
            h->header_size = BMP_HEADER_INFO;
        }
        // Without a file header only the Windows sizes are taken; the 12- and 64-byte headers need
        // the BM mark before them.
        if (h->header_size != BMP_HEADER_INFO && h->header_size != BMP_HEADER_V4 && h->header_size != BMP_HEADER_V5) {
            return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->header_size, 0);
        }
    }
    switch (h->header_size) {
        case BMP_HEADER_OS2_1: h->kind = BMP_KIND_OS2_1; break;
        case BMP_HEADER_INFO:
        case BMP_HEADER_V4:
        case BMP_HEADER_V5: h->kind = BMP_KIND_WINDOWS; break;
        case BMP_HEADER_OS2_2: h->kind = BMP_KIND_OS2_2; break;
        default:
            return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, h->header_size, 0,
                                "The bitmap's info header is of a size not read (12, 40, 64, 108 and 124 bytes are)");
    }
    // The switch has let only known sizes through, so the rest fits the 124 bytes of raw. It goes
    // after the 4 size bytes, which keeps the offsets in fields_take counting from the start of
    // the header.
    const int64_t want = h->header_size - 4;
    const int64_t got = read_bytes(b, raw + 4, static_cast<uint32_t>(want));
    if (got != want) return KR_FAIL(KR_E_CANT_READ_HEADER, h->header_size, got + 4);
    fields_take(h, raw, big);
    // The pixel data must start inside the stream.
    if (h->data_offset != 0 && h->data_offset >= b->end) {
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->data_offset, b->end);
    }
    if (h->height < 0) {
        // The lowest 32-bit value has no positive counterpart, so negating it would overflow.
        if (h->height == INT32_MIN) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->height, 0);
        h->height = -h->height;
        h->top_down = true;
    }
    // The row order goes back to the caller's own block, not to the copy c, and does so even if a
    // later check fails.
    if (controls) controls->upside_down = h->top_down ? 1 : 0;
    // This has to precede the palette, whose size is worked out as 1 << bit_count for depths up to
    // 8.
    if (!bit_count_valid(h->kind, h->bit_count)) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, h->bit_count, 0);
    header_report(io, *h);
    return BMP_palette_and_masks_read(b, c, h);
}

// Creates the image that matches a header parsed by BMP_header_parse; mask16 must be filled in
// already. The caller takes over the result. A null pointer comes with an error raised.
PXDIB* BMP_describe(const BmpHeader& h, const BmpControlBlock& c) {
    if (h.width <= 0 || h.height <= 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        return nullptr;
    }
    PXDIB* info = nullptr;
    // The 12-byte header stores no resolution, so its images are created with this zero one.
    const PXResolution none{0, 1, 0, 1, 1};
    const PXResolution res{h.x_pels_per_meter, 1, h.y_pels_per_meter, 1, 2};
    int32_t status = 0;
    const int32_t bits = h.bit_count;
    if (h.kind != BMP_KIND_OS2_1) {
        const uint32_t comp = h.compression;
        // Each run-length code belongs to one depth: compression 1 with 4 bits, for instance, is
        // refused below.
        const bool rle_match =
            (comp == 1 && bits == 8) || (comp == 2 && bits == 4) || (comp == BMP_COMPRESSION_RUNENDS && bits == 1);
        // Bit fields count for the Windows kind only. Compression 3 also passes at 24 bits, where
        // the branch below creates a plain image and does not look at the masks.
        const bool fields = h.kind == BMP_KIND_WINDOWS &&
                            ((comp == 3 && bits >= 16) || (comp == BMP_COMPRESSION_ALPHA_FIELDS && bits != 24));
        if (comp != 0 && !rle_match && !fields) {
            KR_ERR(KR_E_INVALID_COMPRESSION_2080, comp, bits);
            return nullptr;
        }
    }
    if (h.kind == BMP_KIND_OS2_1) {
        status = bits == 16 ? DIB_info_create_equal_channels(&info, h.width, h.height, 1, 3, 5)
                            : DIB_info_create_cnvt_res(&info, h.width, h.height, bits, 0, &none);
    } else if (bits == 16 && BMP_grey_scanner_mode(h, c)) {
        // This case must come before the general 16-bit one, which would otherwise take the same
        // header as 5-5-5 colour.
        status = DIB_info_create_cnvt_res(&info, h.width, h.height, 12, 503, &res);
    } else if (bits == 16) {
        int64_t depths[4] = {5, 5, 5, 0};
        const bool masked = h.kind == BMP_KIND_WINDOWS && BMP_bit_fields(h.compression);
        if (masked) {
            // mask16 is used and not masks, because it holds the 5-6-5 replacement for overlapping
            // masks; that one gives depths 5, 6 and 5.
            for (int i = 0; i < 3; ++i) depths[i] = BMP_mask_depth(h.mask16[i]);
            if (depths[0] == 0 || depths[1] == 0 || depths[2] == 0) {
                KR_ERR_TEXT(KR_E_REQUESTED_OPERATION_NOT_SUPPORTED_FORMAT, h.mask16[0], h.mask16[2], kMaskEmpty16);
                return nullptr;
            }
            if (depths[0] > 8 || depths[1] > 8 || depths[2] > 8) {
                KR_ERR_TEXT(KR_E_REQUESTED_OPERATION_NOT_SUPPORTED_FORMAT, h.mask16[0], h.mask16[2], kMaskWide16);
                return nullptr;
            }
            // An alpha mask wider than 8 bits is cut to 8, where a colour mask that wide is
            // refused.
            depths[3] = std::min<int64_t>(BMP_mask_depth(h.mask16[3]), 8);
        }
        // A fourth depth of 0 means no alpha. With masks 0x7C00, 0x03E0, 0x001F and 0x8000 the
        // depths are 5, 5, 5 and 1, and four channels are created.
        status = depths[3] ? DIB_info_create(&info, h.width, h.height, 0x101, 4, depths)
                           : DIB_info_create(&info, h.width, h.height, 1, 3, depths);
        // DIB_info_create takes no resolution, so it is set afterwards, and only on an image that
        // was created.
        if (status == 0) DIB_resolution_set(info, &res);
    } else if (bits == 32) {
        const bool masked = BMP_bit_fields(h.compression);
        if (masked && h.masks[3] != 0) {
            int64_t depths[4];
            // The cut to 8 matches BMP_channel_bits, which takes the top 8 bits of a longer run: a
            // 10-bit mask of 0x3FF00000 gives a channel of 8 bits, read from bits 22 to 29.
            for (int i = 0; i < 4; ++i) depths[i] = std::min<int64_t>(BMP_mask_depth(h.masks[i]), 8);
            if (!depths[0] || !depths[1] || !depths[2]) {
                KR_ERR_TEXT(KR_E_REQUESTED_OPERATION_NOT_SUPPORTED_FORMAT, h.masks[0], h.masks[2], BMP_MASK_EMPTY_32);
                return nullptr;
            }
            status = DIB_info_create(&info, h.width, h.height, 0x101, 4, depths);
        } else if (masked) {
            int64_t depths[3];
            for (int i = 0; i < 3; ++i) depths[i] = std::min<int64_t>(BMP_mask_depth(h.masks[i]), 8);
            if (!depths[0] || !depths[1] || !depths[2]) {
                KR_ERR_TEXT(KR_E_REQUESTED_OPERATION_NOT_SUPPORTED_FORMAT, h.masks[0], h.masks[2], BMP_MASK_EMPTY_32);
                return nullptr;
            }
            status = DIB_info_create(&info, h.width, h.height, 1, 3, depths);
        } else {
            // Without masks the fourth byte of each pixel is not used, as BMP_read_32 writes three
            // bytes a pixel.
            status = DIB_info_create_equal_channels(&info, h.width, h.height, 1, 3, 8);
        }
        if (status == 0) DIB_resolution_set(info, &res);
    } else if (bits == 24) {
        status = DIB_info_create_cnvt_res(&info, h.width, h.height, 24, 0, &res);
    } else if (bits == 1 && h.kind != BMP_KIND_OS2_1 && h.compression == BMP_COMPRESSION_RUNENDS) {
        // Run ends are 16-bit values in the file.
        if (h.width > 65535) {
            KR_ERR(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, h.width, h.height);
            return nullptr;
        }
        // The compression is passed on because BMP_read_runends hands over rows of run ends, not
        // packed bits.
        status = DIB_info_create_cnvt_res(&info, h.width, h.height, 1, BMP_COMPRESSION_RUNENDS, &res);
    } else {
        // The 1-, 4- and 8-bit images end here, the run-length coded ones too. They are created
        // uncompressed, since the RLE decoders hand over expanded rows.
        status = DIB_info_create_cnvt_res(&info, h.width, h.height, bits, 0, &res);
    }
    if (status != 0 || !info) {
        // A general error is raised only if the failed call left none, so the more exact one is
        // kept.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}
