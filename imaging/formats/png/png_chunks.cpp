// The PNG chunk walk: every chunk from the signature to IEND, the header checks, what the image
// decoder needs (header, palette, transparency, background, resolution, first IDAT), and the
// ancillary chunks reported as metadata items inside the group "PNG" (id 33).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "deflate.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "png_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// The first letter lands in the top byte, so "IDAT" becomes 0x49444154 and compares directly with
// a type read from the file as a big-endian dword. The char[5] parameter makes a literal of any
// other length a compile error.
constexpr uint32_t chunk_id(const char (&t)[5]) {
    return uint32_t{static_cast<uint8_t>(t[0])} << 24 | uint32_t{static_cast<uint8_t>(t[1])} << 16 |
           uint32_t{static_cast<uint8_t>(t[2])} << 8 | uint32_t{static_cast<uint8_t>(t[3])};
}

constexpr uint32_t kIHDR = chunk_id("IHDR"), kPLTE = chunk_id("PLTE"), kIDAT = chunk_id("IDAT"),
                   kIEND = chunk_id("IEND"), kTRNS = chunk_id("tRNS"), kGAMA = chunk_id("gAMA"),
                   kCHRM = chunk_id("cHRM"), kSRGB = chunk_id("sRGB"), kICCP = chunk_id("iCCP"),
                   kBKGD = chunk_id("bKGD"), kSBIT = chunk_id("sBIT"), kSPLT = chunk_id("sPLT"),
                   kHIST = chunk_id("hIST"), kTIME = chunk_id("tIME"), kTEXT = chunk_id("tEXt"),
                   kZTXT = chunk_id("zTXt"), kITXT = chunk_id("iTXt"), kPCAL = chunk_id("pCAL"),
                   kSCAL = chunk_id("sCAL"), kGIFX = chunk_id("gIFx"), kGIFG = chunk_id("gIFg"),
                   kOFFS = chunk_id("oFFs"), kFRAC = chunk_id("fRAc"), kGIFT = chunk_id("gIFt"),
                   kPHYS = chunk_id("pHYs");

// Metadata value types.
constexpr int32_t kU8 = METAD_UINT8, kU16 = METAD_UINT16, kI32 = METAD_INT32, kU32 = METAD_UINT32, kBool = METAD_BOOL,
                  kText = METAD_ASCII, kRaw = METAD_UNDEFINED;
// PNG limits keywords and names to 79 bytes. Only the reported text is cut to this; offsets into
// the chunk are worked out from the full length.
constexpr int32_t kKeywordMax = 79;

// Length of the text at p up to its first zero byte, never past max bytes.
uint32_t text_length(const uint8_t* p, int64_t max) {
    // Callers pass the chunk length less an offset that may sit exactly at the end, so zero is a
    // normal argument. A negative value would turn into a huge size_t in memchr.
    if (max <= 0) return 0;
    const void* z = std::memchr(p, 0, static_cast<size_t>(max));
    return z ? static_cast<uint32_t>(static_cast<const uint8_t*>(z) - p) : static_cast<uint32_t>(max);
}

// One chunk being dispatched.
struct chunk {
    IO_context* io;
    // The walk's own tag: memory kept beyond the chunk, such as st->trns, is allocated under it
    // too.
    KR_memm_tag tag;
    uint32_t type;
    // The zero bytes lie outside length, so text that runs to the end of the chunk is still
    // followed by a terminator.
    const uint8_t* data;  // followed by two zero bytes
    uint32_t length;
    int64_t offset;  // position of the data in the stream
    // As stored in the file, not computed; plte compares against it itself.
    uint32_t crc;
};

// kind is 1 to open a group, 2 for a value and 3 to close a group, as open, value and close pass
// it. The call takes a tag of its own, so freeing everything under that tag leaves the chunk's
// memory alone.
void item(IO_context* io, const char* name, int32_t id, int32_t kind, const void* value, int32_t type, int32_t count,
          int32_t last) {
    // In the form the application asked for ("FLTR.METADATA_FORMAT"): binary or text.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, "PNG", name, id, kind, value, type, count, last);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}
// Without an id the chunk type serves as one. Entries in a list pass their index instead, and
// since index 0 is a real id, only negative values mean "not given".
void value(const chunk& c, const char* name, int32_t type, const void* v, int32_t count, int32_t id = -1) {
    item(c.io, name, id < 0 ? static_cast<int32_t>(c.type) : id, 2, v, type, count, 0);
}
void text(const chunk& c, const char* name, const uint8_t* p, uint32_t n, int32_t id = -1) {
    value(c, name, kText, p, static_cast<int32_t>(n), id);
}
void open(const chunk& c, const char* name, int32_t id = -1) {
    item(c.io, name, id < 0 ? static_cast<int32_t>(c.type) : id, 1, nullptr, 0, 0, 1);
}
void close(const chunk& c, const char* name, int32_t id = -1) {
    item(c.io, name, id < 0 ? static_cast<int32_t>(c.type) : id, 3, nullptr, 0, 0, 1);
}
void whole(const chunk& c, const char* name, int32_t last = 0) {
    item(c.io, name, static_cast<int32_t>(c.type), 2, c.data, kRaw, static_cast<int32_t>(c.length), last);
}

// Depths PNG allows for each colour type.
bool depth_allowed(uint8_t type, uint8_t depth) {
    switch (type) {
        case PNG_COLOR_GREY: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case PNG_COLOR_PALETTE: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case PNG_COLOR_RGB:
        case PNG_COLOR_GREY_ALPHA:
        case PNG_COLOR_RGBA: return depth == 8 || depth == 16;
        default: return false;
    }
}

// Fills the state and reports the items before checking anything, so a refused header still shows
// up in the metadata. A non-zero result ends the walk.
int64_t ihdr(const chunk& c, PngReadState* st, PXRGBQuad* palette) {
    // Only a short header is refused; bytes after the thirteenth are ignored.
    if (c.length < 13) return KR_ERR(KR_E_INVALID_FILE_HEADER, c.length, 0);
    const uint8_t* p = c.data;
    st->width = load_be32(p);
    st->height = load_be32(p + 4);
    st->bit_depth = p[8];
    st->color_type = p[9];
    st->compression = p[10];
    st->filter = p[11];
    st->interlace = p[12];
    open(c, "IHDR");
    item(c.io, "Width", static_cast<int32_t>(c.type), 2, &st->width, kU32, 1, 1);
    item(c.io, "Height", static_cast<int32_t>(c.type), 2, &st->height, kU32, 1, 1);
    item(c.io, "BitDepth", static_cast<int32_t>(c.type), 2, p + 8, kU8, 1, 1);
    item(c.io, "ColorType", static_cast<int32_t>(c.type), 2, p + 9, kU8, 1, 1);
    item(c.io, "CompressionType", static_cast<int32_t>(c.type), 2, p + 10, kU8, 1, 1);
    item(c.io, "FilterType", static_cast<int32_t>(c.type), 2, p + 11, kU8, 1, 1);
    item(c.io, "InterlaceType", static_cast<int32_t>(c.type), 2, p + 12, kU8, 1, 1);
    close(c, "IHDR");

    // Refused before anything is allocated for the image: PNG limits dimensions to 2^31 - 1.
    constexpr uint32_t kMaxDimension = 0x7FFFFFFF;
    const uint8_t d = st->bit_depth;
    if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return KR_ERR(KR_E_INVALID_FILE_HEADER, d, 0);
    if (st->color_type != PNG_COLOR_GREY && st->color_type != PNG_COLOR_RGB && st->color_type != PNG_COLOR_PALETTE &&
        st->color_type != PNG_COLOR_GREY_ALPHA && st->color_type != PNG_COLOR_RGBA) {
        return KR_ERR(KR_E_INVALID_FILE_HEADER, 13, st->color_type);
    }
    // Both values are valid alone by now; this refuses bad pairs, such as RGB at 4 bits or a
    // palette at 16.
    if (!depth_allowed(st->color_type, d)) return KR_ERR(KR_E_INVALID_FILE_HEADER, st->color_type, d);
    if (st->width == 0 || st->height == 0 || st->width > kMaxDimension || st->height > kMaxDimension) {
        return KR_ERR(KR_E_INVALID_FILE_HEADER, st->width, st->height);
    }
    if (st->compression != 0 || st->filter != 0 || st->interlace > 1) {
        // The three bytes are packed into one error parameter: compression 1 gives 0x010000,
        // filter 1 gives 0x000100, interlace 2 gives 0x000002.
        return KR_ERR(KR_E_INVALID_FILE_HEADER, st->compression << 16 | st->filter << 8 | st->interlace, 0);
    }
    // Set only once every check has passed; PNG_chunks_read reports a header error at the end of a
    // walk that never got here.
    st->header_seen = 1;

    // Grey images get an evenly spaced ramp as their palette. At 2 bits max is 3 and the levels
    // are 0, 85, 170 and 255; 16-bit images use the 256-level ramp of 8 bits. Entries above max
    // are not written.
    if (st->color_type == PNG_COLOR_GREY || st->color_type == PNG_COLOR_GREY_ALPHA) {
        const uint32_t depth = d == 16 ? 8 : d;
        const uint32_t max = (1u << depth) - 1;
        for (uint32_t i = 0; i <= max; ++i) {
            const uint8_t g = static_cast<uint8_t>(i * 255 / max);
            palette[i] = {g, g, g, 0};
        }
    }
    // The default background until a bKGD chunk replaces it, on the scale of the samples: 60160 is
    // 235 * 256.
    const uint16_t bg = d == 16 ? 60160 : 235;
    st->background[0] = st->background[1] = st->background[2] = bg;
    st->background_index = 235;
    return 0;
}

int64_t plte(const chunk& c, PXRGBQuad* palette) {
    // Entries the chunk does not supply must read as zero, not as what the caller's array held
    // before.
    std::memset(palette, 0, 256 * sizeof(PXRGBQuad));
    uint8_t type[4];
    for (int i = 0; i < 4; ++i) type[i] = static_cast<uint8_t>(c.type >> (24 - 8 * i));
    // The CRC covers the type and the data but not the length field. DEFLATE_crc32_update carries
    // the raw state from call to call, so the start value and the final inversion are applied once
    // around both calls.
    const uint32_t crc =
        DEFLATE_crc32_update(DEFLATE_crc32_update(0xFFFFFFFFu, type, 4), c.data, c.length) ^ 0xFFFFFFFFu;
    if (crc != c.crc) return KR_ERR(KR_E_INVALID_FILE_TYPE, c.length, 0);
    // A partial triple at the end is dropped and entries past 256 are ignored: 900 bytes hold 300
    // entries, of which 256 are stored.
    const uint32_t n = std::min<uint32_t>(c.length / 3, 256);
    for (uint32_t i = 0; i < n; ++i) {
        // The file stores red, green, blue; the quad takes blue first, so the bytes go in reverse.
        palette[i] = {c.data[3 * i + 2], c.data[3 * i + 1], c.data[3 * i], 0};
    }
    return 0;
}

// 16-bit big-endian values in host order, under the chunk's tag; null when there is no memory.
uint16_t* words(const chunk& c, uint32_t count) {
    // The two extra bytes keep the request above zero for an empty chunk, and the 64-bit product
    // cannot wrap. The caller frees the array.
    auto* w = static_cast<uint16_t*>(KR_MEMM_ALLOC(c.tag, uint64_t{count} * 2 + 2));
    if (!w) {
        KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(count) * 2, c.tag);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) w[i] = load_be16(c.data + 2 * i);
    return w;
}

// Reports the chunk in the form its colour type gives it (one grey sample, three RGB samples, or a
// byte for each palette entry), then keeps a copy of the raw big-endian bytes in the state.
void trns(const chunk& c, PngReadState* st) {
    if (st->color_type == PNG_COLOR_GREY && c.length >= 2) {
        const uint16_t g = load_be16(c.data);
        value(c, "tRNS", kU16, &g, 1);
    } else if (st->color_type == PNG_COLOR_RGB && c.length >= 6) {
        const uint16_t rgb[3] = {load_be16(c.data), load_be16(c.data + 2), load_be16(c.data + 4)};
        value(c, "tRNS", kU16, rgb, 3);
    } else if (st->color_type != PNG_COLOR_GREY && st->color_type != PNG_COLOR_RGB) {
        value(c, "tRNS", kU8, c.data, static_cast<int32_t>(c.length));
    } else {
        return;  // too short for its colour type
    }
    // Types with an alpha channel have their tRNS reported but not kept.
    if (st->color_type > PNG_COLOR_PALETTE || st->color_type == 1) return;
    // A later tRNS replaces an earlier one. Pointer and length are cleared before the new
    // allocation, so if it fails the state says "no transparency" and does not point at freed
    // memory.
    if (st->trns) KR_MEMM_FREE(c.tag, st->trns);
    st->trns = nullptr;
    st->trns_length = 0;
    // One byte more than needed, so an empty chunk does not ask for zero bytes. The block outlives
    // this walk and stays in st->trns.
    st->trns = static_cast<uint8_t*>(KR_MEMM_ALLOC(c.tag, uint64_t{c.length} + 1));
    if (!st->trns) {
        KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, c.length, c.tag);
        return;
    }
    if (c.length) std::memcpy(st->trns, c.data, c.length);
    st->trns_length = c.length;
}

// A chunk too short for its colour type changes nothing, so the defaults set by ihdr stay in
// force.
void bkgd(const chunk& c, PngReadState* st) {
    switch (st->color_type) {
        case PNG_COLOR_GREY:
        case PNG_COLOR_GREY_ALPHA:
            if (c.length < 2) return;
            // Grey has a single sample; elements 1 and 2 keep their values from ihdr.
            st->background[0] = load_be16(c.data);
            value(c, "bKGD", kU16, st->background, 1);
            break;
        case PNG_COLOR_RGB:
        case PNG_COLOR_RGBA:
            if (c.length < 6) return;
            for (int i = 0; i < 3; ++i) st->background[i] = load_be16(c.data + 2 * i);
            value(c, "bKGD", kU16, st->background, 3);
            break;
        default:
            if (c.length < 1) return;
            st->background_index = c.data[0];
            value(c, "bKGD", kU8, c.data, 1);
            break;
    }
}

// The items carry the densities exactly as stored, unsigned; only the resolution kept for the
// image is clamped.
void phys(const chunk& c, PngReadState* st) {
    if (c.length < 9) return;
    st->phys_x = load_be32(c.data);
    st->phys_y = load_be32(c.data + 4);
    st->phys_unit = c.data[8];
    open(c, "pHYs");
    value(c, "XAxis", kU32, &st->phys_x, 1);
    value(c, "YAxis", kU32, &st->phys_y, 1);
    value(c, "UnitSpecifier", kU8, &st->phys_unit, 1);
    close(c, "pHYs");
    // Resolutions are signed 32-bit: larger densities are clamped.
    const auto clamp = [](uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, 0x7FFFFFFF)); };
    // Each density is a fraction over 1. The unit byte 1, which is the metre in PNG, maps to 2 and
    // any other value to 1.
    st->resolution = {clamp(st->phys_x), 1, clamp(st->phys_y), 1, st->phys_unit == 1 ? 2 : 1};
}

// Eight big-endian values in four x, y pairs, the pair for group i at byte 8 * i: Blue is at 24
// and 28, hence the 32 bytes required. The numbers are reported as stored, which in PNG is the
// coordinate times 100000.
void chrm(const chunk& c) {
    if (c.length < 32) return;
    static const char* const kGroups[4] = {"WhitePoint", "Red", "Green", "Blue"};
    open(c, "cHRM");
    for (int i = 0; i < 4; ++i) {
        const uint32_t xy[2] = {load_be32(c.data + 8 * i), load_be32(c.data + 8 * i + 4)};
        open(c, kGroups[i]);
        value(c, "x", kU32, &xy[0], 1);
        value(c, "y", kU32, &xy[1], 1);
        close(c, kGroups[i]);
    }
    close(c, "cHRM");
}

void splt(const chunk& c) {
    const uint32_t name = text_length(c.data, c.length);
    // The name needs its zero byte and a depth byte after it. With no zero byte, name equals the
    // chunk length and the chunk is skipped here.
    if (name + 2 > c.length) return;
    const uint8_t depth = c.data[name + 1];
    open(c, "sPLT");
    text(c, "PaletteName", c.data, std::min<uint32_t>(name, kKeywordMax));
    value(c, "SampleDepth", kU8, &depth, 1);
    // An entry is four samples and a 16-bit frequency: 4 + 2 bytes with 8-bit samples, 8 + 2 with
    // 16-bit ones.
    const uint32_t e = depth <= 8 ? 6 : 10;
    const uint32_t bytes = c.length - name - 2;
    // Data that does not divide into whole entries, or more entries than the 16-bit count holds,
    // leaves only the name and depth reported. A 17-byte chunk named "pal" has 17 - 3 - 2 = 12
    // bytes here, two entries of 6.
    if (bytes % e == 0 && bytes / e <= 0xFFFF) {
        const uint16_t n = static_cast<uint16_t>(bytes / e);
        value(c, "PaletteEntryCount", kU16, &n, 1);
        const uint8_t* p = c.data + name + 2;
        static const char* const kNames[4] = {"Red", "Green", "Blue", "Alpha"};
        for (uint32_t i = 0; i < n; ++i, p += e) {
            const auto id = static_cast<int32_t>(i);
            open(c, "PaletteEntry", id);
            for (int k = 0; k < 4; ++k) {
                if (e == 6) {
                    value(c, kNames[k], kU8, p + k, 1, id);
                } else {
                    const uint16_t v = load_be16(p + 2 * k);
                    value(c, kNames[k], kU16, &v, 1, id);
                }
            }
            // The frequency is the last two bytes of the entry in either layout.
            const uint16_t f = load_be16(p + e - 2);
            value(c, "Frequency", kU16, &f, 1, id);
            close(c, "PaletteEntry", id);
        }
    }
    close(c, "sPLT");
}

void time_chunk(const chunk& c) {
    if (c.length < 7) return;
    const uint16_t year = load_be16(c.data);
    open(c, "tIME");
    value(c, "Year", kU16, &year, 1);
    static const char* const kNames[5] = {"Month", "Day", "Hour", "Minute", "Second"};
    for (int i = 0; i < 5; ++i) value(c, kNames[i], kU8, c.data + 2 + i, 1);
    close(c, "tIME");
}

void text_chunk(const chunk& c) {
    const uint32_t keyword = text_length(c.data, c.length);
    // Without a zero byte the keyword fills the chunk and start is held at its end, giving an
    // empty text. For "A", 0, "z" the keyword is 1 byte long, start is 2 and the text is "z".
    const uint32_t start = std::min(keyword + 1, c.length);
    open(c, "tEXt");
    text(c, "Keyword", c.data, std::min<uint32_t>(keyword, kKeywordMax));
    text(c, "Text", c.data + start, c.length - start);
    close(c, "tEXt");
}

void ztxt(const chunk& c) {
    const uint32_t keyword = text_length(c.data, c.length);
    open(c, "zTXt");
    text(c, "Keyword", c.data, std::min<uint32_t>(keyword, kKeywordMax));
    // Room for the keyword's zero byte and the method byte; the stream after them may be empty.
    if (keyword + 2 <= c.length) {
        value(c, "CompressionMethod", kU8, c.data + keyword + 1, 1);
        uint8_t* out = nullptr;
        uint32_t size = 0;
        PNG_zlib_inflate_chunk(c.tag, c.data + keyword + 2, c.length - keyword - 2, c.offset + keyword + 2, &out,
                               &size);
        // out stays null when the stream cannot be inflated. The keyword and method remain
        // reported, the Text item is missing and the walk goes on.
        if (out) {
            // The text ends at its first zero byte, if it holds one before size.
            text(c, "Text", out, text_length(out, size));
            KR_MEMM_FREE(c.tag, out);
        }
    }
    close(c, "zTXt");
}

// The layout is keyword, 0, flag, method, language, 0, translated keyword, 0, text. With keyword
// "K", language "en" and no translation, the language starts at 4, the translation at 7 and the
// text at 8.
void itxt(const chunk& c) {
    const uint32_t keyword = text_length(c.data, c.length);
    open(c, "iTXt");
    text(c, "Keyword", c.data, std::min<uint32_t>(keyword, kKeywordMax));
    if (keyword + 3 <= c.length) {
        // Any non-zero byte counts as compressed; the item takes the flag as a 32-bit value.
        const int32_t flag = c.data[keyword + 1] != 0 ? 1 : 0;
        value(c, "CompressionFlag", kBool, &flag, 1);
        value(c, "CompressionMethod", kU8, c.data + keyword + 2, 1);
        const uint32_t lang_at = keyword + 3;
        const uint32_t lang = text_length(c.data + lang_at, int64_t{c.length} - lang_at);
        text(c, "LanguageTag", c.data + lang_at, lang);
        // Holding each offset at the chunk length means a missing terminator only leaves the later
        // fields empty; nothing is read past the data.
        const uint32_t trans_at = std::min(lang_at + lang + 1, c.length);
        const uint32_t trans = text_length(c.data + trans_at, int64_t{c.length} - trans_at);
        // This field and the text are UTF-8 in PNG, so they go out as raw bytes and not as ASCII.
        value(c, "TranslatedKeyword", kRaw, c.data + trans_at, static_cast<int32_t>(trans));
        const uint32_t text_at = std::min(trans_at + trans + 1, c.length);
        if (flag) {
            uint8_t* out = nullptr;
            uint32_t size = 0;
            PNG_zlib_inflate_chunk(c.tag, c.data + text_at, c.length - text_at, c.offset + text_at, &out, &size);
            if (out) {
                value(c, "Text", kRaw, out, static_cast<int32_t>(size));
                KR_MEMM_FREE(c.tag, out);
            }
        } else {
            value(c, "Text", kRaw, c.data + text_at, static_cast<int32_t>(c.length - text_at));
        }
    }
    close(c, "iTXt");
}

void iccp(const chunk& c) {
    const uint32_t name = text_length(c.data, c.length);
    if (name + 2 > c.length) return;
    uint8_t* out = nullptr;
    uint32_t size = 0;
    PNG_zlib_inflate_chunk(c.tag, c.data + name + 2, c.length - name - 2, c.offset + name + 2, &out, &size);
    // Inflating comes before the group is opened, so a profile that fails leaves no items at all,
    // not even its name.
    if (!out) return;
    open(c, "iCCP");
    text(c, "ProfileName", c.data, std::min<uint32_t>(name, kKeywordMax));
    value(c, "ProfileData", kRaw, out, static_cast<int32_t>(size));
    close(c, "iCCP");
    // This reads the inflated buffer, so the free has to come after it.
    IO_ICC_get(c.io, out, size);
    KR_MEMM_FREE(c.tag, out);
}

void pcal(const chunk& c) {
    const uint32_t name = text_length(c.data, c.length);
    // After the name come its zero byte, x0 and x1 at 4 bytes each, the equation type and the
    // parameter count: 1 + 4 + 4 + 1 + 1 = 11.
    if (int64_t{name} + 11 > c.length) return;
    const uint8_t* p = c.data + name + 1;
    const auto x0 = static_cast<int32_t>(load_be32(p));
    const auto x1 = static_cast<int32_t>(load_be32(p + 4));
    const uint8_t n = p[9];
    open(c, "pCAL");
    text(c, "CalibrationName", c.data, std::min<uint32_t>(name, kKeywordMax));
    value(c, "OriginalZero(x0)", kI32, &x0, 1);
    value(c, "OriginalMax(x1)", kI32, &x1, 1);
    value(c, "EquationType", kU8, p + 8, 1);
    value(c, "NumberOfParameters", kU8, p + 9, 1);
    uint32_t at = name + 11;
    // With no parameters the unit name is the last field and runs to the end of the chunk;
    // otherwise a zero byte separates it from the first parameter.
    if (n == 0) {
        text(c, "UnitName", c.data + at, c.length - at);
    } else {
        const uint32_t unit = text_length(c.data + at, int64_t{c.length} - at);
        text(c, "UnitName", c.data + at, unit);
        at = std::min(at + unit + 1, c.length);
        // Stops at the declared count or at the end of the data, whichever comes first. The index
        // is the item id, which tells the parameters apart.
        for (int32_t i = 0; i < n && at < c.length; ++i) {
            const uint32_t len = text_length(c.data + at, int64_t{c.length} - at);
            text(c, "CalibrationParameter", c.data + at, len, i);
            at = std::min(at + len + 1, c.length);
        }
    }
    close(c, "pCAL");
}

void scal(const chunk& c) {
    if (c.length < 1) return;
    const uint32_t width = text_length(c.data + 1, int64_t{c.length} - 1);
    // Skips the unit byte, the width text and its zero byte. For 1, "2.5", 0, "3" the width is 3
    // characters long and the height starts at 5. Without a zero byte the height is empty.
    const uint32_t height_at = std::min(width + 2, c.length);
    open(c, "sCAL");
    value(c, "UnitSpecifier", kU8, c.data, 1);
    text(c, "PixelWidth", c.data + 1, width);
    text(c, "PixelHeigt", c.data + height_at, c.length - height_at);
    close(c, "sCAL");
}

void gifx(const chunk& c) {
    // At exactly 11 bytes the application data is reported with a count of zero.
    if (c.length < 11) return;
    open(c, "gIFx");
    text(c, "ApplicationIdentifier", c.data, 8);
    value(c, "AuthenticationCode", kU8, c.data + 8, 3);
    value(c, "ApplicationData", kRaw, c.data + 11, static_cast<int32_t>(c.length - 11));
    close(c, "gIFx");
}

void gifg(const chunk& c) {
    if (c.length < 4) return;
    const uint16_t delay = load_be16(c.data + 2);
    open(c, "gIFg");
    value(c, "DisposalMethod", kU8, c.data, 1);
    value(c, "UserInputFlag", kU8, c.data + 1, 1);
    value(c, "DelayTime", kU16, &delay, 1);
    close(c, "gIFg");
}

void offs(const chunk& c) {
    if (c.length < 9) return;
    const auto x = static_cast<int32_t>(load_be32(c.data));
    const auto y = static_cast<int32_t>(load_be32(c.data + 4));
    open(c, "oFFs");
    value(c, "XPosition", kI32, &x, 1);
    value(c, "YPosition", kI32, &y, 1);
    value(c, "UnitSpecifier", kU8, c.data + 8, 1);
    close(c, "oFFs");
}

// A non-zero result ends the walk with an error.
int64_t dispatch(const chunk& c, PngReadState* st, PXRGBQuad* palette) {
    const uint32_t t = c.type;
    if (t == kIHDR) return ihdr(c, st, palette);
    // PNG allows no palette in a greyscale image: one there would replace the grey levels of
    // low-depth grey images, which are loaded as indexed images.
    if (t == kPLTE) {
        // Returning before plte keeps the grey ramp that ihdr wrote into the palette.
        if (st->color_type == PNG_COLOR_GREY || st->color_type == PNG_COLOR_GREY_ALPHA) return 0;
        const int64_t r = plte(c, palette);
        // The same count plte stored, recorded only when the chunk was accepted.
        if (r == 0) st->palette_entries = std::min<uint32_t>(c.length / 3, 256);
        return r;
    }
    if (t == kPHYS) {
        phys(c, st);
    } else if (t == kTRNS) {
        trns(c, st);
    } else if (t == kGAMA) {
        if (c.length >= 4) {
            const uint32_t g = load_be32(c.data);
            value(c, "gAMA", kU32, &g, 1);
        }
    } else if (t == kCHRM) {
        chrm(c);
    } else if (t == kSRGB) {
        if (c.length >= 1) value(c, "sRGB", kU8, c.data, 1);
    } else if (t == kICCP) {
        iccp(c);
    } else if (t == kBKGD) {
        bkgd(c, st);
    } else if (t == kSBIT) {
        value(c, "sBIT", kU8, c.data, static_cast<int32_t>(c.length));
    } else if (t == kSPLT) {
        splt(c);
    } else if (t == kHIST) {
        // An odd last byte is ignored. An empty chunk still gives a non-null array and an item
        // with no values.
        if (uint16_t* w = words(c, c.length / 2)) {
            value(c, "hIST", kU16, w, static_cast<int32_t>(c.length / 2));
            KR_MEMM_FREE(c.tag, w);
        }
    } else if (t == kTIME) {
        time_chunk(c);
    } else if (t == kTEXT) {
        text_chunk(c);
    } else if (t == kZTXT) {
        ztxt(c);
    } else if (t == kITXT) {
        itxt(c);
    } else if (t == kPCAL) {
        pcal(c);
    } else if (t == kSCAL) {
        scal(c);
    } else if (t == kGIFX) {
        gifx(c);
    } else if (t == kGIFG) {
        gifg(c);
    } else if (t == kOFFS) {
        offs(c);
    } else if (t == kFRAC) {
        whole(c, "fRAc");
    } else if (t == kGIFT) {
        whole(c, "gIFt", 1);
    } else {
        // A type with no branch of its own is reported raw under its four letters: 0x61624364
        // becomes "abCd".
        char name[5];
        for (int i = 0; i < 4; ++i) name[i] = static_cast<char>(t >> (24 - 8 * i));
        name[4] = '\0';
        whole(c, name);
    }
    return 0;
}

// The CRC a chunk of this type and data should carry.
uint32_t chunk_crc(uint32_t type, const uint8_t* data, uint32_t length) {
    uint8_t t[4];
    // Puts the type back into file byte order, since the CRC runs over the bytes as stored.
    store_be32(t, type);
    return DEFLATE_crc32_update(DEFLATE_crc32_update(0xFFFFFFFFu, t, 4), data, length) ^ 0xFFFFFFFFu;
}

// A chunk whose CRC does not match: a warning naming its type, once a walk for each type.
void crc_mismatch_report(PngReadState* st, uint32_t type, int64_t position, uint32_t crc) {
    for (uint32_t i = 0; i < st->crc_warned_count; ++i) {
        if (st->crc_warned[i] == type) return;
    }
    // The size check keeps the write inside the array; a type that no longer fits is still warned
    // about.
    if (st->crc_warned_count < std::size(st->crc_warned)) st->crc_warned[st->crc_warned_count++] = type;
    char text[] = "PNG chunk ????: CRC does not match";
    for (int i = 0; i < 4; ++i) {
        const auto ch = static_cast<char>(type >> (24 - 8 * i));
        // "PNG chunk " is 10 characters long, so the question marks start at index 10. A byte that
        // is not an ASCII letter leaves its question mark, which keeps control characters out of
        // the message.
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) text[10 + i] = ch;
    }
    KR_WARN(KR_E_CANT_READ_PIXEL_DATA, position, crc, text);
}

// Copies count bytes from the block buffer; the number copied.
uint32_t iob_copy(IOb_buffer* b, uint8_t* destination, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = 0;
        // Asks for no more than the block buffer holds, so a longer chunk arrives in several
        // pieces.
        const uint8_t* p = IOb_read_get_ex(b, std::min(count - done, IOb_buffer_size_get(b)), &got);
        // Stops at the end of the data or on a failed read, where the loop would otherwise never
        // finish. The caller compares the returned count with what it asked for.
        if (!p || got == 0) break;
        std::memcpy(destination + done, p, got);
        IOb_seek64(b, got, 1);
        done += got;
    }
    return done;
}

}  // namespace

// Expects b at the start of the signature. On success the state and palette are filled and b
// stands at the length field of the first IDAT, where image decoding begins.
int64_t PNG_chunks_read(IO_context* io, IOb_buffer* b, KR_memm_tag tag, PngReadState* st, PXRGBQuad* palette) {
    // PNG integers are big-endian, so this has to come before the first dword is read.
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    IOb_seek64(b, 8, 1);
    // Zero can mean "none found", because the signature takes up the first bytes and no chunk
    // starts there.
    st->first_idat = 0;
    item(io, "PNG", static_cast<int32_t>(FMT_PNG), 1, nullptr, 0, 0, 1);
    bool failed = false;
    for (;;) {
        const int64_t position = IOb_tell64(b);
        uint32_t length = 0;
        uint32_t type = 0;
        if (!IOb_dword_read(b, &length) || !IOb_dword_read(b, &type)) {
            KR_WARN(KR_E_FAILED_READ_CORRECT_NUMBER_BYTES, position, 0,
                    "Failed to read the correct number of bytes for PNG chunk");
            // failed stays false: a file that ends without IEND still loads if its header and an
            // IDAT were found.
            break;
        }
        const int64_t remaining = b->end - IOb_tell64(b);
        if (type == kIDAT) {
            // Recorded before the length is checked, so image data that is cut short can still be
            // handed to the decoder.
            if (!st->first_idat) st->first_idat = position;
            if (int64_t{length} + 4 > remaining) {
                // The file ends inside the image data: the image decoder reports what is missing.
                KR_WARN(KR_E_FAILED_READ_CORRECT_NUMBER_BYTES, position, length,
                        "Failed to read the correct number of bytes for PNG chunk");
                break;
            }
            IOb_seek64(b, int64_t{length} + 4, 1);  // the data and the CRC, which is not checked
            continue;
        }
        if (type == kIEND) break;
        // Lengths beyond 2^31 - 1, or beyond the end of the file, are refused before allocating.
        if (length > 0x7FFFFFFFu || int64_t{length} + 4 > remaining) {
            KR_ERR(KR_E_FAILED_READ_CORRECT_NUMBER_BYTES, length, position);
            failed = true;
            break;
        }
        // The extra two bytes are the zeros that struct chunk promises after the data.
        auto* data = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, uint64_t{length} + 2));
        if (!data) {
            KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, length, tag);
            failed = true;
            break;
        }
        std::memset(data, 0, uint64_t{length} + 2);
        const int64_t offset = IOb_tell64(b);
        uint32_t crc = 0;
        if (iob_copy(b, data, length) != length || !IOb_dword_read(b, &crc)) {
            KR_ERR(KR_E_FAILED_READ_CORRECT_NUMBER_BYTES, length, position);
            KR_MEMM_FREE(tag, data);
            failed = true;
            break;
        }
        // A damaged chunk is named; an ancillary one (lower-case first letter) is left out, a
        // critical one is still read, as files that other programs wrote carelessly open elsewhere.
        // PLTE's CRC is its own check.
        if (type != kPLTE && chunk_crc(type, data, length) != crc) {
            crc_mismatch_report(st, type, position, crc);
            // This is bit 5 of the first letter, set in lower case: 'g' (0x67) of gAMA has it and
            // the chunk is dropped, 'I' (0x49) of IHDR does not and the chunk goes on to dispatch.
            if (type & 0x20000000u) {
                KR_MEMM_FREE(tag, data);
                continue;
            }
        }
        const chunk c{io, tag, type, data, length, offset, crc};
        const int64_t rc = dispatch(c, st, palette);
        // Freed before rc is looked at, so both ways out release it; a handler that needs the
        // bytes later must copy them, as trns does.
        KR_MEMM_FREE(tag, data);
        if (rc != 0) {
            failed = true;
            break;
        }
    }
    // Every break leads here, so the group opened before the loop is closed after a failed walk
    // too.
    item(io, "PNG", static_cast<int32_t>(FMT_PNG), 3, nullptr, 0, 0, 1);
    // A failed walk has already recorded its error; the checks below are for walks that ended
    // normally but lack something the decoder needs.
    if (!failed) {
        if (!st->header_seen) {
            KR_ERR(KR_E_INVALID_FILE_HEADER, 0, 0);
        } else if (st->first_idat) {
            IOb_seek64(b, st->first_idat, 0);
        } else {
            KR_ERR(KR_E_FAILED_READ_MANDATORY_IDAT_PNG, 0, 0);
        }
    }
    // The result comes from the recorded errors and not from rc, so it also covers the errors
    // recorded just above.
    return KR_error_check();
}
