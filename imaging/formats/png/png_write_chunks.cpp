// The PNG writer's chunks built from the application's metadata items, and the zlib streams of its
// compressed chunks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "deflate.h"
#include "deflate_encode.h"
#include "io/io_context.h"
#include "io/metad_items.h"
#include "png_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

// One chunk of the file, its CRC over type and data.
PngChunk PNG_chunk_make(const std::string& type, std::vector<uint8_t> data) {
    PngChunk c{type, std::move(data), 0};
    // The CRC runs on from the type into the data, starts with all bits set and is inverted at the
    // end, as PNG defines it; the length field is not covered. The type must have four characters,
    // since four bytes are read whatever its size. An IEND chunk without data gets 0xAE426082.
    uint32_t crc = DEFLATE_crc32_update(0xFFFFFFFFu, c.type.data(), 4);
    crc = DEFLATE_crc32_update(crc, c.data.data(), c.data.size());
    c.crc = crc ^ 0xFFFFFFFFu;
    return c;
}

// Writes a whole zlib stream into a memory buffer: two header bytes, the Deflate data, then the
// Adler-32 of the uncompressed input. On failure out stays empty, because it is cleared first and
// filled at the very end.
int64_t PNG_zlib_compress(uint32_t level, const uint8_t* input, uint64_t length, std::vector<uint8_t>* out) {
    out->clear();
    // Room for data that does not compress: the fixed code costs at most 9 bits a byte.
    const uint64_t room = length + length / 8 + 64 * (length / 16384 + 1) + 1024;
    // Larger buffers are refused before anything is allocated, which keeps the size within a
    // signed 32-bit range.
    if (room > 0x7FFFFFFFu) return KR_ERR(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(length), 0);
    std::vector<uint8_t> buffer(room);
    IO_context_scope ctx;
    IO_mem_IO_set(ctx.get(), buffer.data(), static_cast<int64_t>(room), 0);
    // zlib stores its Adler-32 with the most significant byte first, so the order is set before
    // the checksum is written as a dword.
    IO_byte_order_set(ctx.get(), IO_BYTE_ORDER_MM);
    DeflateStream ds{};
    // Levels run from 0 to 9; a larger one is replaced by 6.
    int64_t result = DEFLATE_stream_open(&ds, ctx.get(), DEFLATE_MODE_ENCODER,
                                         level > 9 ? 6 : static_cast<int32_t>(level), 13, 16384, 5);
    if (result == 0) {
        DeflateSource src;
        DEFLATE_source_init(&src, 0, 0, 0, 0, 0, nullptr, nullptr, input ? static_cast<const void*>(input) : "",
                            length);
        ds.source = &src;
        // 0x78 names Deflate with a 32 KB window, and 0xDA makes the pair a multiple of 31, as
        // zlib requires: 0x78DA is 30938, or 31 * 998. The bytes do not change with the level
        // used.
        if (!IOb_byte_write(&ds.iob, 0x78) || !IOb_byte_write(&ds.iob, 0xDA)) {
            result += KR_ERR(KR_E_CANT_WRITE_HEADER, 0, 2);
        }
        if (result == 0) result += DEFLATE_compress(&ds, nullptr);
        if (result == 0 && !IOb_dword_write(&ds.iob, DEFLATE_adler32(1, input, length))) {
            result += KR_ERR(KR_E_CANT_WRITE_HEADER, 0, 4);
        }
    }
    // The close runs on the error paths too. It comes before IO_tell, so that bytes written by the
    // close are counted in the length copied out.
    result += DEFLATE_stream_close(&ds);
    if (result == 0) out->assign(buffer.begin(), buffer.begin() + IO_tell(ctx.get()));
    return result;
}

namespace {

constexpr int32_t kPngGroupId = 33;

bool is_critical(const std::string& t) { return t == "IHDR" || t == "PLTE" || t == "IDAT" || t == "IEND"; }
// PNG chunk types are four ASCII letters. The ranges are spelled out so that the locale has no
// say, as it would with isalpha.
bool is_chunk_name(const std::string& t) {
    return t.size() == 4 && std::all_of(t.begin(), t.end(),
                                        [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); });
}

// Items of one group, by name: the value bytes (binary form) and type.
struct GroupValue {
    std::vector<uint8_t> bytes;
    int32_t type = 0;
    int32_t count = 0;
};

// Reads the first element, in the machine's byte order, at the width its type gives. A missing
// item, an empty one or one with too few bytes yields the fallback, so callers need no check of
// their own.
uint32_t u32_of(const GroupValue* v, uint32_t fallback) {
    if (!v || v->bytes.empty()) return fallback;
    const size_t size = static_cast<size_t>(metad_value_size(v->type));
    if (size == 1) return v->bytes[0];
    if (size == 2 && v->bytes.size() >= 2) {
        uint16_t w;
        std::memcpy(&w, v->bytes.data(), 2);
        return w;
    }
    if (v->bytes.size() >= 4) {
        uint32_t d;
        std::memcpy(&d, v->bytes.data(), 4);
        return d;
    }
    return fallback;
}

// Text ends at its first zero byte or at the end of the value, so the value need not be
// terminated. The cut to max comes afterwards; callers pass 79 because PNG limits keywords and
// names to 79 bytes.
std::string text_of(const GroupValue* v, size_t max = SIZE_MAX) {
    if (!v) return {};
    size_t n = v->bytes.size();
    const void* z = std::memchr(v->bytes.data(), 0, n);
    if (z) n = static_cast<size_t>(static_cast<const uint8_t*>(z) - v->bytes.data());
    return std::string(reinterpret_cast<const char*>(v->bytes.data()), std::min(n, max));
}

// The items of one open metadata group, in the order they were reported. Names inside an inner
// group carry its name as a prefix, for example "WhitePoint.x".
struct Group {
    std::string name;
    std::vector<std::pair<std::string, GroupValue>> items;
    // With duplicates the first item wins. The pointer leads into items and is good until that
    // vector changes.
    const GroupValue* find(const char* n) const {
        for (const auto& [k, v] : items) {
            if (k == n) return &v;
        }
        return nullptr;
    }
    // Every item of that name, in order.
    std::vector<const GroupValue*> all(const char* n) const {
        std::vector<const GroupValue*> out;
        for (const auto& [k, v] : items) {
            if (k == n) out.push_back(&v);
        }
        return out;
    }
};

void append_text(std::vector<uint8_t>& d, const std::string& s) { d.insert(d.end(), s.begin(), s.end()); }

// A chunk from a group of items; an empty result writes nothing.
int64_t chunk_from_group(const Group& g, uint32_t level, std::vector<uint8_t>* d) {
    d->clear();
    if (g.name == "tEXt") {
        append_text(*d, text_of(g.find("Keyword"), 79));
        d->push_back(0);
        append_text(*d, text_of(g.find("Text")));
    } else if (g.name == "zTXt") {
        append_text(*d, text_of(g.find("Keyword"), 79));
        d->push_back(0);
        // The first zero ends the keyword; this second one is the compression method, where 0
        // stands for Deflate.
        d->push_back(0);
        const std::string t = text_of(g.find("Text"));
        if (!t.empty()) {
            std::vector<uint8_t> z;
            if (const int64_t r = PNG_zlib_compress(level, reinterpret_cast<const uint8_t*>(t.data()), t.size(), &z))
                return r;
            d->insert(d->end(), z.begin(), z.end());
        }
    } else if (g.name == "iTXt") {
        append_text(*d, text_of(g.find("Keyword"), 79));
        d->push_back(0);
        const bool compressed = u32_of(g.find("CompressionFlag"), 0) != 0;
        d->push_back(compressed ? 1 : 0);
        // Compression method, which the layout holds whether or not the text is compressed.
        d->push_back(0);
        append_text(*d, text_of(g.find("LanguageTag")));
        d->push_back(0);
        // 16-bit values are taken whole (two bytes each), other texts up to their first zero byte.
        auto wide_or_text = [](const GroupValue* v) {
            if (v && v->type == METAD_UINT16) return std::string(v->bytes.begin(), v->bytes.end());
            return text_of(v);
        };
        append_text(*d, wide_or_text(g.find("TranslatedKeyword")));
        d->push_back(0);
        const std::string t = wide_or_text(g.find("Text"));
        if (compressed && !t.empty()) {
            std::vector<uint8_t> z;
            if (const int64_t r = PNG_zlib_compress(level, reinterpret_cast<const uint8_t*>(t.data()), t.size(), &z))
                return r;
            d->insert(d->end(), z.begin(), z.end());
        } else {
            append_text(*d, t);
        }
    } else if (g.name == "tIME") {
        // The year takes two bytes, high byte first: 2024 becomes 0x07 0xE8. The other fields take
        // one byte each, and a missing one becomes 1, because 0 is no valid month or day.
        const uint32_t year = u32_of(g.find("Year"), 0);
        d->push_back(static_cast<uint8_t>(year >> 8));
        d->push_back(static_cast<uint8_t>(year));
        for (const char* n : {"Month", "Day", "Hour", "Minute", "Second"}) {
            d->push_back(static_cast<uint8_t>(u32_of(g.find(n), 1)));
        }
    } else if (g.name == "oFFs") {
        // Two 4-byte positions and one unit byte. The positions are signed in PNG, but their bit
        // pattern passes through unchanged, so a 32-bit -1 is stored as FF FF FF FF.
        d->resize(9);
        store_be32(d->data(), u32_of(g.find("XPosition"), 0));
        store_be32(d->data() + 4, u32_of(g.find("YPosition"), 0));
        (*d)[8] = static_cast<uint8_t>(u32_of(g.find("UnitSpecifier"), 0));
    } else if (g.name == "gIFg") {
        d->push_back(static_cast<uint8_t>(u32_of(g.find("DisposalMethod"), 0)));
        d->push_back(static_cast<uint8_t>(u32_of(g.find("UserInputFlag"), 0)));
        const uint32_t delay = u32_of(g.find("DelayTime"), 0);
        d->push_back(static_cast<uint8_t>(delay >> 8));
        d->push_back(static_cast<uint8_t>(delay));
    } else if (g.name == "sPLT") {
        append_text(*d, text_of(g.find("PaletteName"), 79));
        d->push_back(0);
        const uint32_t depth = u32_of(g.find("SampleDepth"), 8);
        d->push_back(static_cast<uint8_t>(depth));
        const uint32_t n = u32_of(g.find("PaletteEntryCount"), 0);
        const char* fields[] = {"PaletteEntry.Red", "PaletteEntry.Green", "PaletteEntry.Blue", "PaletteEntry.Alpha"};
        std::vector<const GroupValue*> values[4];
        // Entries arrive as separate items with repeated names. The i-th Red, Green, Blue and
        // Alpha belong together, so the pairing rests on the order in which the items came.
        for (int f = 0; f < 4; ++f) values[f] = g.all(fields[f]);
        const std::vector<const GroupValue*> frequency = g.all("PaletteEntry.Frequency");
        // The number of Red items limits the count: if 3 entries are announced and 2 Reds are
        // present, 2 are written. Other components that run short are filled with 0.
        const size_t entries = std::min<size_t>(n, values[0].size());
        for (size_t i = 0; i < entries; ++i) {
            for (int f = 0; f < 4; ++f) {
                const uint32_t v = u32_of(i < values[f].size() ? values[f][i] : nullptr, 0);
                // Samples take two bytes above a depth of 8 and one otherwise, while the frequency
                // below takes two in both cases. An entry is therefore 10 or 6 bytes long.
                if (depth > 8) d->push_back(static_cast<uint8_t>(v >> 8));
                d->push_back(static_cast<uint8_t>(v));
            }
            const uint32_t fr = u32_of(i < frequency.size() ? frequency[i] : nullptr, 0);
            d->push_back(static_cast<uint8_t>(fr >> 8));
            d->push_back(static_cast<uint8_t>(fr));
        }
    } else if (g.name == "pCAL") {
        append_text(*d, text_of(g.find("CalibrationName"), 79));
        d->push_back(0);
        // The fixed part begins after a name of variable length, so its place is kept as an
        // offset; a pointer taken before the resize could dangle.
        const size_t at = d->size();
        d->resize(at + 10);
        store_be32(d->data() + at, u32_of(g.find("OriginalZero(x0)"), 0));
        store_be32(d->data() + at + 4, u32_of(g.find("OriginalMax(x1)"), 0));
        // The stored parameter count is held to the parameters present, so the count byte cannot
        // announce more strings than follow.
        const std::vector<const GroupValue*> parameters = g.all("CalibrationParameter");
        const uint32_t n =
            std::min<uint32_t>(u32_of(g.find("NumberOfParameters"), 0), static_cast<uint32_t>(parameters.size()));
        (*d)[at + 8] = static_cast<uint8_t>(u32_of(g.find("EquationType"), 0));
        (*d)[at + 9] = static_cast<uint8_t>(n);
        append_text(*d, text_of(g.find("UnitName")));
        for (uint32_t i = 0; i < n; ++i) {
            // The zero goes before each parameter: it ends the unit name or the previous
            // parameter. The last one has no terminator, since the chunk's length ends it.
            d->push_back(0);
            append_text(*d, text_of(parameters[i]));
        }
    } else if (g.name == "cHRM") {
        // Four points with x and y of 4 bytes each make 32 bytes. Red is point 1, so its x is at
        // offset 8 and its y at 12. A coordinate that was not supplied is written as 0.
        d->resize(32);
        const char* points[] = {"WhitePoint", "Red", "Green", "Blue"};
        for (int i = 0; i < 4; ++i) {
            store_be32(d->data() + 8 * i, u32_of(g.find((std::string(points[i]) + ".x").c_str()), 0));
            store_be32(d->data() + 8 * i + 4, u32_of(g.find((std::string(points[i]) + ".y").c_str()), 0));
        }
    } else if (g.name == "sCAL") {
        // Width and height are written as text in sCAL, not as binary numbers, so they are copied
        // as strings with a zero between them.
        d->push_back(static_cast<uint8_t>(u32_of(g.find("UnitSpecifier"), 0)));
        append_text(*d, text_of(g.find("PixelWidth")));
        d->push_back(0);
        append_text(*d, text_of(g.find("PixelHeigt")));
    } else if (g.name == "gIFx") {
        const GroupValue* id = g.find("ApplicationIdentifier");
        // The identifier field is exactly 8 bytes. A missing one becomes eight digits "0", a short
        // one is padded with zero bytes, and a longer one is cut.
        std::string identifier = id ? text_of(id, 8) : "00000000";
        identifier.resize(8, '\0');
        append_text(*d, identifier);
        const GroupValue* code = g.find("AuthenticationCode");
        // The authentication code is binary and exactly 3 bytes: it is not cut at a zero byte as
        // text would be, and missing bytes become 0.
        for (size_t i = 0; i < 3; ++i) d->push_back(code && i < code->bytes.size() ? code->bytes[i] : 0);
        if (const GroupValue* data = g.find("ApplicationData"))
            d->insert(d->end(), data->bytes.begin(), data->bytes.end());
    } else if (g.name == "iCCP") {
        const GroupValue* profile = g.find("ProfileData");
        // Without profile bytes d stays empty, so no iCCP chunk is added and profile_written stays
        // 0.
        if (!profile || profile->bytes.empty()) return 0;
        append_text(*d, text_of(g.find("ProfileName"), 79));
        d->push_back(0);
        d->push_back(0);
        std::vector<uint8_t> z;
        if (const int64_t r = PNG_zlib_compress(level, profile->bytes.data(), profile->bytes.size(), &z)) return r;
        d->insert(d->end(), z.begin(), z.end());
    }
    return 0;
}

// Must list the same names as the branches of chunk_from_group. A group missing here is skipped
// with its whole content, so its branch there would never run.
bool group_built(const std::string& name) {
    return name == "tEXt" || name == "zTXt" || name == "iTXt" || name == "tIME" || name == "oFFs" || name == "gIFg" ||
           name == "iCCP" || name == "cHRM" || name == "sCAL" || name == "gIFx" || name == "sPLT" || name == "pCAL";
}

struct WriteState {
    IO_context* io;
    KR_memm_tag tag;
    uint32_t level;
    std::vector<PngChunk> pending;
    int32_t profile_written = 0;
};

// A value item as a chunk.
void chunk_from_value(WriteState& w, const std::string& name, const GroupValue& v) {
    // Just the first four characters of the item's name choose the chunk; anything after them is
    // ignored.
    const std::string t = name.substr(0, 4);
    std::vector<uint8_t> d;
    if (t == "tRNS" || t == "bKGD" || t == "hIST") {
        // 16-bit items are in the machine's byte order and are turned to PNG's high byte first:
        // 300 becomes 01 2C. Values of tRNS and bKGD in another type are taken as ready chunk
        // bytes.
        if (v.type == METAD_UINT16 || t == "hIST") {
            for (size_t i = 0; i + 1 < v.bytes.size() + 1 && i + 2 <= v.bytes.size(); i += 2) {
                uint16_t s;
                std::memcpy(&s, v.bytes.data() + i, 2);
                if (v.type != METAD_UINT16) s = v.bytes[i];
                d.push_back(static_cast<uint8_t>(s >> 8));
                d.push_back(static_cast<uint8_t>(s));
            }
        } else {
            d = v.bytes;
        }
    } else if (t == "gAMA") {
        d.resize(4);
        // gAMA is one 4-byte number, whatever width the item has: 45455 is stored as 00 00 B1 8F.
        store_be32(d.data(), u32_of(&v, 0));
    } else if (t == "sRGB") {
        if (v.bytes.empty()) return;
        d.push_back(v.bytes[0]);
    } else {
        d = v.bytes;
    }
    // Critical chunks and pHYs are not accepted from metadata items, nor is a name that is not
    // four letters, such as one shorter than that. An item that gives no data is dropped as well.
    if (!is_chunk_name(t) || is_critical(t) || t == "pHYs" || d.empty()) return;
    w.pending.push_back(PNG_chunk_make(t, std::move(d)));
}

}  // namespace

// The application's items between the opening and the closing of the group "PNG".
int64_t PNG_metadata_chunks(IO_context* io, KR_memm_tag tag, uint32_t level, std::vector<PngChunk>* pending,
                            int32_t* profile_written) {
    // Keeps the compression level as w.level, because the loop below declares its own level, the
    // kind of item: 1 opens a group, 2 is a value and 3 closes a group.
    WriteState w{io, tag, level, {}, 0};
    int64_t result = 0;
    bool inside = false;
    Group group;
    bool in_group = false;
    std::string skip;
    int32_t skip_id = 0;
    std::string inner;  // "Name." inside an inner group of the chunk's group
    // The limit ends the loop even if the application never stops supplying items.
    for (int guard = 0; guard < 1000000; ++guard) {
        const char* name = nullptr;
        int32_t id = 0, level = 0, type = 0, count = 0, flag = 0, answer = 0;
        void* value = nullptr;
        uint32_t size = 0;
        result += ORr_IO_metad_item_convert_add(w.io, w.tag, "PNG", &name, &id, &level, &value, &type, &count, &flag,
                                                &size, &answer);
        if (result != 0 || !answer || !name) break;
        const std::string n = name;
        // Whatever comes before the opening of the group "PNG" is ignored; both name and id have
        // to match.
        if (!inside) {
            if (level == 1 && n == "PNG" && id == kPngGroupId) inside = true;
            continue;
        }
        // Inside a group that is not built here, everything is dropped up to the closing item with
        // the same name and id, inner groups included.
        if (!skip.empty()) {
            if (level == 3 && n == skip && id == skip_id) skip.clear();
            continue;
        }
        if (in_group) {
            if (level == 1) {
                // An inner group adds a prefix to the names of its values: Red inside PaletteEntry
                // becomes "PaletteEntry.Red", the name chunk_from_group looks for. One prefix is
                // held at a time, and a closing item with a name other than the chunk's clears it.
                inner = n + ".";
            } else if (level == 3 && n != group.name) {
                inner.clear();
            } else if (level == 3) {
                // The chunk's own group closes here, and its data can be built now that its items
                // are complete.
                std::vector<uint8_t> d;
                result += chunk_from_group(group, w.level, &d);
                if (!d.empty()) {
                    if (group.name == "iCCP") w.profile_written = 1;
                    w.pending.push_back(PNG_chunk_make(group.name, std::move(d)));
                }
                in_group = false;
            } else if (level == 2 && value) {
                GroupValue v;
                v.bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
                v.type = type;
                v.count = count;
                group.items.emplace_back(inner + n, std::move(v));
            }
            continue;
        }
        // Reached outside inner groups alone, since the branches above consume their items. The
        // closing of "PNG" ends the collection.
        if (level == 3 && n == "PNG" && id == kPngGroupId) break;
        if (level == 1) {
            if (group_built(n)) {
                group = Group{n, {}};
                in_group = true;
                inner.clear();
            } else {
                skip = n;
                skip_id = id;
            }
            continue;
        }
        if (level == 2 && value && count > 0) {
            GroupValue v;
            v.bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
            // A text's terminating zero is not part of the chunk data, and chunks copied as they
            // are would otherwise contain it. One zero is removed, and from ASCII items alone.
            if (type == METAD_ASCII && !v.bytes.empty() && v.bytes.back() == 0) v.bytes.pop_back();
            v.type = type;
            v.count = count;
            chunk_from_value(w, n, v);
        }
    }
    // The new chunks go behind those already in pending, in the order in which their items or
    // groups were completed.
    for (PngChunk& c : w.pending) pending->push_back(std::move(c));
    *profile_written = w.profile_written;
    return result;
}
