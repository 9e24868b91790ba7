// The GIF reader: detection, page count, header read and read of one image, and the routines the
// animated GIF source reads frame after frame with. Every image of a file is a page. Nothing is
// allocated from a size in the file except the rows of the image being read, and a page whose
// pixels the rest of the stream could never fill is refused before its raster exists.
#include <algorithm>
#include <cstring>

#include "gif_pvt.h"

namespace lzw {
namespace {

constexpr const char* kOwner = "GIF";
// Beyond this many pixels an image must have stream bytes to match (a code yields at most 4096).
constexpr int64_t kPixelFloor = int64_t{16} << 20;
// Room for the 65535 data bytes an extension may keep plus their length bytes: in blocks of 255
// that is 257 length bytes, and 65536 / 255 is 257 too. The 32 leaves space for the label and a
// short fixed part.
constexpr size_t kRawMax = 65536 + 65536 / 255 + 32;

// A short read counts as failure, so callers never work on a half-filled buffer. Zero bytes
// succeed without touching the stream, which an application extension with a size byte of 0 relies
// on.
bool read_exact(IO_context* io, void* buffer, int32_t n) { return n == 0 || p_IO_read(io, buffer, n) == n; }
bool read_u8(IO_context* io, uint8_t* v) { return p_IO_read(io, v, 1) == 1; }

// ---- metadata and tags ---------------------------------------------------------------------------

struct reporter {
    // When on is false every method does nothing, so the same parsing code serves pages that are
    // only passed over.
    IO_context* io;
    KR_memm_tag tag;
    bool on;
    // Kind 1 opens a group and kind 3 closes it, under the same name and id; items recorded in
    // between belong to the group. An early return between the two calls would leave the group
    // open.
    void group(const char* name, int32_t id, int32_t kind) const {
        if (on) p_ORr_IO_metad_item_convert_get(io, tag, kOwner, name, id, kind, nullptr, 0, 0, 1);
    }
    void item(const char* name, int32_t id, const void* value, int32_t type, int32_t count, int32_t flag = 0) const {
        if (on) p_ORr_IO_metad_item_convert_get(io, tag, kOwner, name, id, 2, value, type, count, flag);
    }
    void u8(const char* name, int32_t id, uint8_t v) const { item(name, id, &v, 22, 1); }
    void u16(const char* name, int32_t id, uint16_t v) const { item(name, id, &v, 24, 1); }
    void flag(const char* name, int32_t id, bool v) const {
        const int32_t b = v ? 1 : 0;
        item(name, id, &b, 27, 1);
    }
};

// Works from the parsed fields alone and reads nothing from the stream, so it must run after
// extension_read has succeeded and before the extension is moved into a list.
void report_extension(const reporter& r, const gif_extension& e) {
    switch (e.label) {
        case 0xF9:
            r.group("GraphicControlExtension", 249, 1);
            r.group("Fields", 3985, 1);
            // The packed byte holds three values. With 0x09, (9 >> 2) & 7 gives disposal method 2,
            // bit 1 is clear so no user input is awaited, and bit 0 is set so the transparent
            // index counts.
            r.u8("DisposalMethod", 3986, static_cast<uint8_t>((e.packed >> 2) & 7));
            r.flag("UserInputFlag", 3987, (e.packed & 2) != 0);
            r.flag("TransparentColorFlag", 3988, (e.packed & 1) != 0);
            r.group("Fields", 3985, 3);
            r.u16("DelayTime", 3989, e.delay);
            r.u8("TransparentColorIndex", 3990, e.transparent);
            r.group("GraphicControlExtension", 249, 3);
            break;
        case 0x01:
            r.group("PlainTextExtension", 1, 1);
            r.u16("TextGridLeftPosition", 17, e.grid[0]);
            r.u16("TextGridTopPosition", 18, e.grid[1]);
            r.u16("TextGridWidth", 19, e.grid[2]);
            r.u16("TextGridHeight", 20, e.grid[3]);
            r.u8("CharacterCellWidth", 21, e.cell[0]);
            r.u8("CharacterCellHeight", 22, e.cell[1]);
            r.u8("TextForegroundColorIndex", 23, e.cell[2]);
            r.u8("TextBackgroundColorIndex", 24, e.cell[3]);
            r.item("PlainTextData", 25, e.data.data(), 28, static_cast<int32_t>(e.data.size()));
            r.group("PlainTextExtension", 1, 3);
            break;
        case 0xFE: r.item("CommentExtension", 254, e.data.data(), 28, static_cast<int32_t>(e.data.size())); break;
        case 0xFF:
            r.group("ApplicationExtension", 255, 1);
            r.item("ApplicationIdentifier", 4081, e.identifier.data(), 28, static_cast<int32_t>(e.identifier.size()));
            r.item("Appl.AuthenticationCode", 4082, e.authentication.data(), 22,
                   static_cast<int32_t>(e.authentication.size()));
            r.item("ApplicationData", 4083, e.data.data(), 33, static_cast<int32_t>(e.data.size()));
            r.group("ApplicationExtension", 255, 3);
            break;
        default: break;
    }
}

// Sub-block data after an extension's fixed part, kept up to a 16-bit length; raw collects the
// bytes as they stand. False when the stream ends first.
bool sub_blocks_collect(IO_context* io, gif_extension* e) {
    for (;;) {
        uint8_t n = 0;
        if (!read_u8(io, &n)) return false;
        // A zero length ends the chain. It is put into raw as well, so that raw reproduces the
        // extension up to its terminator.
        if (n == 0) {
            e->raw.push_back(0);
            return true;
        }
        uint8_t block[255];
        if (!read_exact(io, block, n)) return false;
        // The bytes kept for the tags stop at the size of the data kept (a 16-bit length).
        if (e->raw.size() < kRawMax) {
            e->raw.push_back(n);
            e->raw.insert(e->raw.end(), block, block + n);
        }
        // Room falls to 0 once 65535 bytes are held, yet the loop goes on reading so that the
        // stream still ends up behind the terminator. With 65400 bytes held, a block of 255 adds
        // only its first 135.
        const size_t room = 65535 - std::min<size_t>(e->data.size(), 65535);
        e->data.insert(e->data.end(), block, block + std::min<size_t>(n, room));
    }
}

// Reads one extension after its 0x21 and label, recording nothing: 0, -2052 when its fields are
// short, -2060 for a graphic control whose terminator is not 0; *where receives the position.
int32_t extension_read(IO_context* io, uint8_t label, gif_extension* e, int64_t* where) {
    e->label = label;
    // raw begins with the label, not with the 0x21 before it, and gathers each later byte in
    // stream order. The readers store it unchanged as a tag.
    e->raw = {label};
    const int64_t at = p_IO_tell(io);
    *where = at;
    // Reads a fixed part and copies it to raw in one step, so that the parsed fields and the raw
    // bytes cannot drift apart.
    auto fixed = [&](uint8_t* buffer, int32_t n) {
        if (!read_exact(io, buffer, n)) return false;
        e->raw.insert(e->raw.end(), buffer, buffer + n);
        return true;
    };
    uint8_t size = 0;
    switch (label) {
        case 0xF9: {
            uint8_t f[6];
            // The six bytes are the block size, the packed flags, the delay (low byte first), the
            // transparent index and the terminator. As the terminator is already read here, this
            // case returns at once instead of going on to sub_blocks_collect, which would take the
            // next block's first byte for a length.
            if (!fixed(f, 6)) return -2052;
            e->packed = f[1];
            e->delay = static_cast<uint16_t>(f[2] | f[3] << 8);
            e->transparent = f[4];
            if (f[5] != 0) return -2060;
            return 0;
        }
        case 0x01: {
            uint8_t f[13];
            if (!fixed(f, 13)) return -2052;
            // f[0] is the block size, so the four words start at f[1]: i = 3 reads f[7] and f[8],
            // and the four single bytes follow from f[9].
            for (int i = 0; i < 4; ++i) e->grid[i] = static_cast<uint16_t>(f[1 + 2 * i] | f[2 + 2 * i] << 8);
            std::memcpy(e->cell, f + 9, 4);
            break;
        }
        case 0xFF: {
            // The size byte is taken from the stream rather than assumed. It cannot exceed 255, so
            // f always holds the part it announces.
            if (!fixed(&size, 1)) return -2052;
            uint8_t f[255];
            if (!fixed(f, size)) return -2052;
            // With the usual size of 11, eight bytes become the identifier and the last three the
            // authentication code. With 8 or fewer, the identifier takes what there is and the
            // code stays empty.
            e->identifier.assign(reinterpret_cast<const char*>(f), std::min<size_t>(size, 8));
            if (size > 8) e->authentication.assign(reinterpret_cast<const char*>(f + 8), size - 8);
            break;
        }
        // A comment (0xFE) has no fixed part; its text starts straight away in the sub-blocks
        // collected below.
        default: break;
    }
    if (!sub_blocks_collect(io, e)) {
        *where = p_IO_tell(io);
        return -2052;
    }
    return 0;
}

// Fills in colours for a file with neither a local nor a global table. Entries it does not write
// keep the caller's values, so image_palette must clear the palette first: for 1 bit only entry 1
// is set, and entry 0 is black because of that clearing.
void default_table(int32_t bits, PXRGBQuad* out) {
    static const uint8_t kLevels3[8] = {0, 0x24, 0x49, 0x6D, 0x92, 0xB6, 0xDB, 0xFF};
    static const uint8_t kLevels2[4] = {0, 0x55, 0xAA, 0xFF};
    static const uint8_t kSixteen[16][3] = {
        {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
        {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    if (bits == 1) {
        out[1] = {255, 255, 255, 0};
    } else if (bits == 4) {
        for (int i = 0; i < 16; ++i) out[i] = {kSixteen[i][2], kSixteen[i][1], kSixteen[i][0], 0};
    } else if (bits == 8) {
        for (int i = 0; i < 256; ++i) out[i] = {kLevels3[i >> 5], kLevels3[(i >> 2) & 7], kLevels2[i & 3], 0};
    }
}

void image_palette(const gif_screen& s, gif_image* im) {
    // Clearing comes first because a page's palette can be longer than its colour table; the
    // entries between the two must be black, not left over.
    std::memset(im->palette, 0, sizeof(im->palette));
    // A local table wins over the global one, and the size bits below are taken from the same
    // choice. With neither, the screen's size bits still decide the depth and the default colours.
    const uint8_t* table = im->has_local ? im->local : s.has_global ? s.global : nullptr;
    im->table_bits = ((im->has_local ? im->packed : s.packed) & 7) + 1;
    // The table size is rounded up to a depth of 1, 4 or 8. Low bits of 2 give table_bits 3, so 8
    // colours in a 4-bit page whose entries 8 to 15 stay black.
    im->depth = im->table_bits == 1 ? 1 : im->table_bits <= 4 ? 4 : 8;
    if (table) {
        for (int i = 0; i < (1 << im->table_bits); ++i) {
            // The table stores red, green, blue; the palette entry starts with blue, hence the
            // reversed order.
            im->palette[i] = {table[3 * i + 2], table[3 * i + 1], table[3 * i], 0};
        }
    } else {
        default_table(im->table_bits, im->palette);
    }
}

}  // namespace

// Finds the length by seeking to the end, then goes back to where the stream stood, so it can be
// called in the middle of a parse.
int64_t stream_length(IO_context* io) {
    const int64_t at = p_IO_tell(io);
    const int64_t end = p_IO_seek(io, 0, 2);
    p_IO_seek(io, at, 0);
    return end;
}

namespace {

// Passes n bytes over; false when the stream holds fewer.
bool stream_skip(IO_context* io, int64_t n) {
    const int64_t at = p_IO_tell(io);
    // The length is compared before seeking because a seek beyond the end need not fail. A colour
    // table cut by the end of the stream is thus noticed here.
    return at >= 0 && at + n <= stream_length(io) && p_IO_seek(io, n, 1) >= 0;
}

}  // namespace

// Steps over a chain of sub-blocks by their length bytes without reading the data. A seek that
// lands past the end shows up at the next length read, which then fails and gives false.
bool gif_sub_blocks_skip(IO_context* io) {
    for (;;) {
        uint8_t n = 0;
        if (!read_u8(io, &n)) return false;
        if (n == 0) return true;
        if (p_IO_seek(io, n, 1) < 0) return false;
    }
}

int32_t GIF_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    // The count is tested first so that no byte beyond the caller's buffer is looked at.
    return count >= 6 && std::memcmp(bytes, "GIF8", 4) == 0 && (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a'
               ? 1
               : 0;
}

int32_t gif_screen_read(IO_context* io, KR_memm_tag tag, gif_screen* s, bool report) {
    uint8_t h[13];
    // Only the three signature letters are required here, which is looser than GIF_detect: an
    // unusual version is stored and reported as it stands.
    if (!read_exact(io, h, 13) || std::memcmp(h, "GIF", 3) != 0) return static_cast<int32_t>(LZW_ERR(-2052, 0, 0));
    std::memcpy(s->version, h + 3, 3);
    s->width = static_cast<uint16_t>(h[6] | h[7] << 8);
    s->height = static_cast<uint16_t>(h[8] | h[9] << 8);
    s->packed = h[10];
    s->background = h[11];
    s->aspect = h[12];
    s->has_global = (s->packed & 0x80) != 0;
    // Bytes in the table: three for each of 2 to the power of (low bits + 1) colours. Low bits of
    // 7 give 3 * 256 = 768, low bits of 0 give 3 * 2 = 6.
    const int32_t table = 3 * (1 << ((s->packed & 7) + 1));
    if (s->has_global && !read_exact(io, s->global, table)) return static_cast<int32_t>(LZW_ERR(-2052, 0, 0));
    // Reporting starts only after every read has succeeded, so a cut header records nothing and
    // leaves no group open.
    const reporter r{io, tag, report};
    r.group("GIFHeader", 16, 1);
    r.item("Signature", 257, "GIF", 28, 3, 1);
    r.item("Version", 258, s->version, 28, 3, 1);
    r.group("GIFHeader", 16, 3);
    r.group("LogicalScreenDescriptor", 32, 1);
    r.u16("LogicalScreenWidth", 513, s->width);
    r.u16("LogicalScreenHeight", 514, s->height);
    r.group("Fields", 517, 1);
    r.flag("GlobalColorTableFlag", 518, s->has_global);
    r.u8("ColorResolution", 519, static_cast<uint8_t>((s->packed >> 4) & 7));
    r.flag("SortFlag", 520, (s->packed & 8) != 0);
    r.u8("GlobalColorTableSize", 521, static_cast<uint8_t>(s->packed & 7));
    r.group("Fields", 517, 3);
    r.u8("BackgroundColorIndex", 515, s->background);
    r.u8("PixelAspectRatio", 516, s->aspect);
    r.group("LogicalScreenDescriptor", 32, 3);
    if (s->has_global) r.item("GlobalColorTable", 48, s->global, 33, table);
    return 0;
}

// Advances to the next image descriptor, gathering the extensions on the way. On 0 the stream
// stands just behind the descriptor and any local table, at the code size byte that opens the
// image data. The trailer gives -2005, a stream that ends between blocks -2100. The control fields
// are set only if a graphic control is met, so im must be fresh for each image.
int32_t gif_next_image(IO_context* io, KR_memm_tag tag, const gif_screen& s, gif_image* im,
                       std::vector<gif_extension>* extensions, bool report) {
    const reporter r{io, tag, report};
    // What the page count passes over is passed over here too (with a word), so that every page
    // it counts can be found: bytes between blocks (a second file appended after an image, say)
    // and extensions of a kind not known.
    bool stray_reported = false;
    for (;;) {
        uint8_t b = 0;
        if (!read_u8(io, &b)) return static_cast<int32_t>(LZW_ERR(-2100, p_IO_tell(io), 0));
        if (b == 0x3B) return static_cast<int32_t>(LZW_ERR(-2005, 0, 0));
        if (b == 0x21) {
            uint8_t label = 0;
            if (!read_u8(io, &label)) return static_cast<int32_t>(LZW_ERR(-2100, p_IO_tell(io), 0));
            if (label != 0x01 && label != 0xF9 && label != 0xFE && label != 0xFF) {
                // Taken before the skip, so that both the error and the warning name the place
                // where the extension's data starts.
                const int64_t at = p_IO_tell(io);
                if (!gif_sub_blocks_skip(io)) return static_cast<int32_t>(LZW_ERR(-2100, at, label));
                LZW_WARN(-2060, label, at, "An extension of an unknown kind was passed over");
                continue;
            }
            gif_extension e;
            int64_t where = 0;
            const int32_t status = extension_read(io, label, &e, &where);
            if (status != 0) return static_cast<int32_t>(LZW_ERR(status, where, label));
            // A graphic control applies to the image that follows it. If several come before one
            // image, the last one overwrites the others here, though all of them stay in the list.
            if (label == 0xF9) {
                im->has_control = true;
                im->control_packed = e.packed;
                im->delay = e.delay;
                im->transparent = e.transparent;
            }
            report_extension(r, e);
            if (extensions) extensions->push_back(std::move(e));
            continue;
        }
        if (b != 0x2C) {
            // One warning per call is enough: a second file appended to the first could otherwise
            // raise one for each of its bytes.
            if (!stray_reported)
                LZW_WARN(-2060, b, p_IO_tell(io) - 1, "Bytes that begin no GIF block were passed over");
            stray_reported = true;
            continue;
        }
        uint8_t d[9];
        if (!read_exact(io, d, 9)) return static_cast<int32_t>(LZW_ERR(-2052, p_IO_tell(io), 0));
        im->left = static_cast<uint16_t>(d[0] | d[1] << 8);
        im->top = static_cast<uint16_t>(d[2] | d[3] << 8);
        im->width = static_cast<uint16_t>(d[4] | d[5] << 8);
        im->height = static_cast<uint16_t>(d[6] | d[7] << 8);
        im->packed = d[8];
        im->has_local = (im->packed & 0x80) != 0;
        const int32_t table = 3 * (1 << ((im->packed & 7) + 1));
        if (im->has_local && !read_exact(io, im->local, table)) {
            return static_cast<int32_t>(LZW_ERR(-2052, p_IO_tell(io), 0));
        }
        // Needs has_local, packed and the local table, so it can only run once they are all read.
        image_palette(s, im);
        r.group("ImageDescriptor", 44, 1);
        r.u16("ImageLeftPosition", 705, im->left);
        r.u16("ImageTopPosition", 706, im->top);
        r.u16("ImageWidth", 707, im->width);
        r.u16("ImageHeight", 708, im->height);
        r.group("Fields", 709, 1);
        r.flag("LocalColorTableFlag", 710, im->has_local);
        r.flag("InterlaceFlag", 711, (im->packed & 0x40) != 0);
        r.flag("SortFlag", 712, (im->packed & 0x20) != 0);
        r.u8("LocalColorTableSize", 713, static_cast<uint8_t>(im->packed & 7));
        r.group("Fields", 709, 3);
        r.group("ImageDescriptor", 44, 3);
        if (im->has_local) r.item("LocalColorTable", 64, im->local, 33, table);
        return 0;
    }
}

namespace {

// The blocks from one whose first byte is b up to the trailer: false when the stream ends inside
// one (a stream that ends between blocks, or other damage, is not this walk's concern).
bool rest_whole(IO_context* io, uint8_t b) {
    for (;;) {
        if (b == 0x21) {
            uint8_t label = 0;
            if (!read_u8(io, &label) || !gif_sub_blocks_skip(io)) return false;
        } else if (b == 0x2C) {
            uint8_t d[9];
            uint8_t m = 0;
            // The order follows the stream: nine descriptor bytes, a local table if bit 7 of the
            // last one is set, the code size byte, then the data sub-blocks. Because || stops at
            // the first failure, no later part is read from a wrong position.
            if (!read_exact(io, d, 9) || ((d[8] & 0x80) && !stream_skip(io, 3 * (1 << ((d[8] & 7) + 1)))) ||
                !read_u8(io, &m) || !gif_sub_blocks_skip(io))
                return false;
        } else {
            // The trailer, or any byte that starts no block, ends the walk as whole.
            return true;
        }
        // Running out here means the last block was complete and only the trailer is absent, which
        // does not count as a cut frame.
        if (!read_u8(io, &b)) return true;
    }
}

}  // namespace

// Counts images by walking the blocks without decoding pixels or recording metadata. The stream
// goes back to where it started on success and on failure alike; *pages is left untouched if the
// header cannot be read.
int32_t GIF_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    const int64_t start = p_IO_tell(io);
    p_IO_byte_order_set(io, 0);
    tag_scope scope;
    gif_screen s;
    if (gif_screen_read(io, scope.tag, &s, false) != 0) {
        p_IO_seek(io, start, 0);
        return error_count();
    }
    uint32_t count = 0;
    for (;;) {
        uint8_t b = 0;
        if (!read_u8(io, &b) || b == 0x3B) break;
        if (b == 0x21) {
            uint8_t label = 0;
            if (!read_u8(io, &label) || !gif_sub_blocks_skip(io)) {
                LZW_WARN(-2650, count, p_IO_tell(io), "Unexpected end of data");
                break;
            }
        } else if (b == 0x2C) {
            // A frame whose descriptor or colour table the stream cuts cannot be read: it is not
            // counted, and the count says a frame was lost. One cut inside its data loads the rows
            // there are.
            uint8_t d[9];
            uint8_t m = 0;
            if (!read_exact(io, d, 9) || ((d[8] & 0x80) && !stream_skip(io, 3 * (1 << ((d[8] & 7) + 1)))) ||
                !read_u8(io, &m)) {
                // count still holds the frames before this one, so count + 1 is the number of the
                // lost frame.
                LZW_WARN(-2650, count + 1, p_IO_tell(io),
                         "The file ends inside a frame's description; the frame is lost");
                break;
            }
            // Counted before its data is walked, so an image cut inside the data still counts as a
            // page.
            ++count;
            if (!gif_sub_blocks_skip(io)) {
                LZW_WARN(-2650, count, p_IO_tell(io), "Unexpected end of data");
                break;
            }
        }
        // Any other byte is passed over.
    }
    if (pages) *pages = count;
    p_IO_seek(io, start, 0);
    return error_count();
}

namespace {

// What page_locate finds for one page; before holds the extensions between the previous image, or
// the header, and this page's image.
struct page_read {
    gif_screen screen;
    gif_image image;
    std::vector<gif_extension> before;
};

// Header and page n, with their metadata and tags; the control block takes version and interlace.
int32_t page_locate(IO_context* io, KR_memm_tag tag, int32_t page, GifControlBlock* controls, page_read* p) {
    // Pages are numbered from 1, and 0 or a negative number means the first.
    if (page < 1) page = 1;
    p_IO_byte_order_set(io, 0);
    if (gif_screen_read(io, tag, &p->screen, true) != 0) return error_count();
    for (int32_t n = 1;; ++n) {
        // List and image are emptied on each round. Otherwise a delay or transparent index from
        // page 1 would carry over to a page 2 that has no graphic control of its own.
        p->before.clear();
        p->image = gif_image{};
        // Reporting is on only when n equals page, so the pages passed over on the way leave no
        // metadata.
        if (gif_next_image(io, tag, p->screen, &p->image, &p->before, n == page) != 0) return error_count();
        if (n == page) break;
        // The code size byte and the data of an unwanted image are skipped undecoded, which puts
        // the stream at the next block.
        uint8_t m = 0;
        if (!read_u8(io, &m) || !gif_sub_blocks_skip(io)) return static_cast<int32_t>(LZW_ERR(-2453, n, 0));
    }
    // A page without pixels cannot be made, nor shown.
    if (p->image.width == 0 || p->image.height == 0) {
        return static_cast<int32_t>(
            LZW_ERR_TEXT(-2061, p->image.width, p->image.height, "The frame has no width or no height"));
    }
    if (p_IO_tag_set_exists(io)) {
        const gif_screen& s = p->screen;
        const gif_image& im = p->image;
        p_IO_tag_set(io, 1500, 13, s.version, 3);
        p_IO_tag_byte_set(io, 1501, s.aspect);
        p_IO_tag_byte_set(io, 1502, s.background);
        p_IO_tag_byte_set(io, 1503, s.packed);
        p_IO_tag_word_set(io, 1504, s.height);
        p_IO_tag_word_set(io, 1505, s.width);
        if (s.has_global) p_IO_tag_set(io, 1506, 13, s.global, 3 * (1 << ((s.packed & 7) + 1)));
        p_IO_tag_word_set(io, 1507, im.left);
        p_IO_tag_word_set(io, 1508, im.top);
        p_IO_tag_byte_set(io, 1509, im.packed);
        if (im.has_local) p_IO_tag_set(io, 1510, 13, im.local, 3 * (1 << ((im.packed & 7) + 1)));
        p_IO_tag_word_set(io, 1511, static_cast<uint16_t>(p->before.size()));
        for (const gif_extension& e : p->before) {
            p_IO_tag_set(io, 1512, 13, e.raw.data(), static_cast<int32_t>(e.raw.size()));
        }
        if (im.has_control) p_IO_tag_byte_set(io, 1515, im.transparent);
    }
    if (controls) {
        // The version is text such as 87a, so its second character tells 87 from 89; anything but
        // a 7 there counts as 89.
        controls->version = p->screen.version[1] == '7' ? 87 : 89;
        controls->interlace = (p->image.packed & 0x40) ? 1 : 0;
    }
    return error_count();
}

// Builds the description of a page without pixels; null means it could not be created. The caller
// owns the result and must delete it or hand it on.
PXDIB* page_description(const gif_image& im) {
    PXDIB* dib = nullptr;
    const PXResolution res{0, 1, 0, 1, 2};
    if (p_DIB_info_create_cnvt_res(&dib, im.width, im.height, im.depth, 0, &res) != 0 || !dib) return nullptr;
    PXRGBQuad* palette = p_DIB_palette_pointer_get(dib);
    if (!palette) {
        p_DIB_palette_alloc(dib);
        palette = p_DIB_palette_pointer_get(dib);
    }
    // Copies as many entries as the depth allows, not as many as the table has: a page with 8
    // colours has depth 4 and takes 16, the last 8 being the cleared ones.
    if (palette) std::memcpy(palette, im.palette, sizeof(PXRGBQuad) * (size_t{1} << im.depth));
    return dib;
}

// The state behind the row callback of gif_image_decode. One buffer, out, is reused for every row,
// so each call must fill it anew.
struct load_rows {
    IO_context* io;
    int32_t depth;
    int64_t width;
    int64_t row_size;
    uint8_t* out;
    // Indices the colour table does not reach are the decoder's to tell: they show the table's
    // zero-filled entries, or lose their high bits in a page too shallow for them.
    static int32_t deliver(void* user, const uint8_t* indices, int64_t row) {
        auto* l = static_cast<load_rows*>(user);
        if (l->depth == 1) {
            // The bits are only ever switched on below, so the previous row has to be wiped first.
            std::memset(l->out, 0, static_cast<size_t>(l->row_size));
            for (int64_t x = 0; x < l->width; ++x) {
                // Eight pixels share a byte, leftmost in the highest bit: x = 10 lands in byte 1
                // with mask 0x80 >> 2 = 0x20. Any index other than 0 sets the bit.
                if (indices[x]) l->out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        } else {
            // At depths 4 and 8 each index keeps a byte of its own, so width bytes are written
            // whatever row_size is.
            std::memcpy(l->out, indices, static_cast<size_t>(l->width));
        }
        return p_IO_raster_set(l->io, l->out, row, l->row_size);
    }
};

}  // namespace

int32_t GIF_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state*) {
    const int64_t start = p_IO_tell(io);
    tag_scope scope;
    page_read p;
    p_ORr_IO_metad_item_convert_get(io, scope.tag, kOwner, kOwner, static_cast<int32_t>(FMT_GIF), 1, nullptr, 0, 0, 1);
    const int32_t located = page_locate(io, scope.tag, page, static_cast<GifControlBlock*>(controls), &p);
    // Closes the group opened before page_locate, and does so before the result is looked at, so a
    // failed page leaves the metadata balanced too.
    p_ORr_IO_metad_item_convert_get(io, scope.tag, kOwner, kOwner, static_cast<int32_t>(FMT_GIF), 3, nullptr, 0, 0, 1);
    if (located == 0) {
        PXDIB* dib = page_description(p.image);
        if (!dib) LZW_ERR(-1000, 0, 0);
        // With info the caller takes over the description; without it, the description is deleted
        // here.
        if (info) {
            *info = dib;
        } else {
            p_DIB_info_delete(dib);
        }
        if (compression) *compression = FLTR_COMPRESSION_LZW;
    }
    // Only a failure takes the stream back to the start; after success it stays behind the page's
    // descriptor.
    if (error_count() != 0) p_IO_seek(io, start, 0);
    return error_count();
}

int32_t GIF_read(IO_context* io, void* controls, int32_t page, int32_t, fltrm_file_state*) {
    const int64_t start = p_IO_tell(io);
    tag_scope scope;
    page_read p;
    p_ORr_IO_metad_item_convert_get(io, scope.tag, kOwner, kOwner, static_cast<int32_t>(FMT_GIF), 1, nullptr, 0, 0, 1);
    PXDIB* dib = nullptr;
    if (page_locate(io, scope.tag, page, static_cast<GifControlBlock*>(controls), &p) == 0) {
        const gif_image& im = p.image;
        // Widened before multiplying, as 65535 * 65535 is 4294836225 and does not fit in 32 bits.
        const int64_t pixels = int64_t{im.width} * im.height;
        const int64_t left = stream_length(io) - p_IO_tell(io);
        // A 20000 by 20000 image has 400000000 pixels, above the floor, and is refused if fewer
        // than 97656 bytes are left. Images up to the floor of 16777216 pixels skip the test, so a
        // small cut one still gives the rows it has.
        if (pixels > kPixelFloor && (left < 0 || pixels / 4096 > left)) {
            // No stream this short could hold such an image: refuse before its raster exists.
            LZW_ERR(-2051, pixels, left);
        } else if (!(dib = page_description(im))) {
            LZW_ERR(-1000, pixels, 0);
        }
    }
    int32_t status = error_count();
    if (status == 0 && p_IO_DIB_create_ex(io, dib) != 0) {
        // Makes sure a failed creation counts as an error even when the call raised none itself,
        // since the result of this function is the error count.
        if (error_count() == 0) LZW_ERR(-2095, 0, 0);
    } else if (status == 0) {
        const gif_image& im = p.image;
        PXResolution res{0, 1, 0, 1, 2};
        p_IO_attribute_set(io, 4, reinterpret_cast<intptr_t>(&res));
        if (im.has_control) {
            if (im.control_packed & 1) {
                // The transparent index may lie beyond the colour table; it then picks one of the
                // cleared entries and gives black. The index itself is passed on as well, because
                // two entries can share a colour.
                const PXRGBQuad& c = im.palette[im.transparent];
                const uint8_t bgr[3] = {c.blue, c.green, c.red};
                p_IO_attribute_set(io, 1, reinterpret_cast<intptr_t>(bgr));
                p_IO_attribute_set(io, 21, im.transparent);
            }
            p_IO_attribute_set(io, 2, im.delay);
            p_IO_attribute_set(io, 20, (im.control_packed >> 2) & 7);
            const int64_t position[2] = {im.left, im.top};
            p_IO_attribute_set(io, 19, reinterpret_cast<intptr_t>(position));
        }
        p_IO_attribute_set(io, 22, p.screen.background);
        load_rows rows{io, im.depth, im.width, p_IO_raster_size_get(dib), nullptr};
        // The larger of the two sizes is needed because deliver copies width bytes at depths above
        // 1 but hands over row_size bytes.
        rows.out =
            static_cast<uint8_t*>(scope.alloc(static_cast<uint64_t>(std::max<int64_t>(rows.row_size, im.width))));
        if (rows.out) {
            // Decoding starts at the code size byte where page_locate left the stream. The loop
            // further down in turn needs the stream to stand behind the image data afterwards.
            const int32_t decoded = gif_image_decode(io, scope.tag, im, load_rows::deliver, &rows);
            if (decoded != 0 && error_count() == 0) LZW_ERR(decoded, 0, 0);
        }
        if (error_count() == 0) {
            // The extensions after the image.
            std::vector<gif_extension> after;
            // These are the same extensions that reading the next page collects as those before
            // its image, so a graphic control found here usually belongs to the following frame.
            const reporter r{io, scope.tag, true};
            uint8_t b = 0;
            bool next = false;  // b holds the first byte of the block after them
            bool damaged = false;
            while ((next = read_u8(io, &b)) && b == 0x21) {
                // Cleared while an extension is handled, because b has been used up. After the
                // loop, next is true only if a byte other than 0x21 was read and still waits to be
                // examined.
                next = false;
                uint8_t label = 0;
                gif_extension e;
                if (!read_u8(io, &label) || (label != 0x01 && label != 0xF9 && label != 0xFE && label != 0xFF)) {
                    LZW_WARN(-2100, label, 0, "Error reading GIF block");
                    damaged = true;
                    break;
                }
                int64_t where = 0;
                if (extension_read(io, label, &e, &where) != 0) {
                    // Damage after the pixels is only worth a warning: the page is whole.
                    LZW_WARN(-2100, label, 0, "Error reading GIF block");
                    damaged = true;
                    break;
                }
                // The group is opened only once an extension has been read whole, and closed below
                // under the matching test, so a page with none gets no empty group.
                if (after.empty()) r.group("AfterImageExtensions", 4095, 1);
                report_extension(r, e);
                after.push_back(std::move(e));
            }
            // The first page's read also tells a file cut in a later frame from a whole one, as
            // the page count does.
            if (page <= 1 && next && !damaged && !rest_whole(io, b)) {
                LZW_WARN(-2650, p_IO_tell(io), 0, "The file ends inside a later frame; that frame is lost");
            }
            if (!after.empty()) r.group("AfterImageExtensions", 4095, 3);
            if (p_IO_tag_set_exists(io)) {
                p_IO_tag_word_set(io, 1513, static_cast<uint16_t>(after.size()));
                for (const gif_extension& e : after) {
                    p_IO_tag_set(io, 1514, 13, e.raw.data(), static_cast<int32_t>(e.raw.size()));
                }
            }
        }
    }
    // Reached on every path, failed ones included, so the outer group is always closed and the
    // description below is always released.
    p_ORr_IO_metad_item_convert_get(io, scope.tag, kOwner, kOwner, static_cast<int32_t>(FMT_GIF), 3, nullptr, 0, 0, 1);
    if (dib) p_DIB_info_delete(dib);
    // As in GIF_header_read, the position is restored only after an error.
    if (error_count() != 0) p_IO_seek(io, start, 0);
    return error_count();
}

}  // namespace lzw
