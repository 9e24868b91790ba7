// Reading a document's structure: the header, the colour mode data, the image resources (the
// resolution, the profile and where the thumbnail lies), the layer records and where each layer
// channel's data is, and where the merged image begins. Every length is checked against the
// section that holds it before anything is read or allocated in its name.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "io/io_block.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "runtime/kr_memm.h"
#include "tif_ifd_metadata.h"
#include "platform/common/byte_order.h"
#include "psd_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

const PsdChannel* PsdLayer::channel(int32_t id) const {
    for (const PsdChannel& c : channels)
        if (c.id == id) return &c;
    return nullptr;
}

void PsdLayer::channel_size(int32_t id, int64_t* columns, int64_t* rows) const {
    int64_t top_ = top, left_ = left, bottom_ = bottom, right_ = right;
    if (id == PSD_CHANNEL_USER_MASK || (id == PSD_CHANNEL_REAL_USER_MASK && !has_real_mask)) {
        top_ = mask_top, left_ = mask_left, bottom_ = mask_bottom, right_ = mask_right;
    } else if (id == PSD_CHANNEL_REAL_USER_MASK) {
        top_ = real_top, left_ = real_left, bottom_ = real_bottom, right_ = real_right;
    }
    *columns = right_ > left_ ? right_ - left_ : 0;
    *rows = bottom_ > top_ ? bottom_ - top_ : 0;
}

int64_t PSD_colour_channels(int32_t mode) {
    switch (mode) {
        case PSD_MODE_CMYK: return 4;
        case PSD_MODE_RGB:
        case PSD_MODE_HLS:
        case PSD_MODE_HSB:
        case PSD_MODE_LAB: return 3;
        case PSD_MODE_BITMAP:
        case PSD_MODE_GREY:
        case PSD_MODE_INDEXED:
        case PSD_MODE_MULTICHANNEL:
        case PSD_MODE_DUOTONE: return 1;
        default: return 3;
    }
}

namespace {

// Reads through the block buffer up to a limit (the end of the section being read). A read or a
// skip past the limit fails and records -2100 once; later calls then do nothing.
class cursor {
public:
    cursor(IOb_buffer* b, int64_t limit) : b_(b), limit_(limit) {}
    int64_t tell() const { return IOb_tell64(b_); }
    int64_t limit() const { return limit_; }
    int64_t left() const { return limit_ - tell(); }
    bool ok() const { return ok_; }
    bool fail(int64_t wanted) {
        if (ok_ && !quiet_) KR_ERR(KR_E_CANT_READ_FILE, wanted, left());
        ok_ = false;
        return false;
    }
    // The same bytes through a cursor whose failures (and its sub-cursors') record nothing: the
    // caller decides what a read past the limit means before anything is recorded.
    cursor quiet() const {
        cursor q = *this;
        q.quiet_ = true;
        return q;
    }
    bool bytes(void* out, int64_t n) {
        if (!ok_) return false;
        if (n < 0 || n > left()) return fail(n);
        const int64_t before = tell();
        IOb_read(b_, out, static_cast<uint32_t>(n));
        return tell() - before == n || fail(n);
    }
    uint8_t u8() {
        uint8_t v[1] = {};
        bytes(v, 1);
        return v[0];
    }
    uint16_t u16() {
        uint8_t v[2] = {};
        bytes(v, 2);
        return load_be16(v);
    }
    uint32_t u32() {
        uint8_t v[4] = {};
        bytes(v, 4);
        return load_be32(v);
    }
    // A length field of the given width (4 or 8); lengths of 2^63 and above fail.
    int64_t length(int64_t width) {
        if (width == 4) return u32();
        const uint64_t high = u32(), low = u32();
        if (high >> 31) return fail(8), 0;
        return static_cast<int64_t>((high << 32) | low);
    }
    bool skip_to(int64_t position) {
        if (!ok_) return false;
        if (position < 0 || position > limit_) return fail(position);
        if (position == tell()) return true;
        return IOb_seek64(b_, position, OS_SEEK_BEGIN) == position || fail(position);
    }
    bool skip(int64_t n) { return n >= 0 && n <= left() ? skip_to(tell() + n) : fail(n); }
    // A cursor over the next n bytes (failing here when they are not all inside this one).
    cursor sub(int64_t n) {
        if (n < 0 || n > left()) fail(n);
        cursor s(b_, ok_ ? tell() + n : tell());
        s.ok_ = ok_;
        s.quiet_ = quiet_;
        return s;
    }

private:
    IOb_buffer* b_;
    int64_t limit_;
    bool ok_ = true;
    bool quiet_ = false;
};

int32_t header_read(cursor& c, PsdDocument* doc) {
    uint8_t raw[PSD_HEADER_SIZE];
    if (!c.bytes(raw, PSD_HEADER_SIZE)) return KR_error_check();
    PsdHeader& h = doc->header;
    h.version = load_be16(raw + 4);
    h.channels = load_be16(raw + 12);
    h.rows = load_be32(raw + 14);
    h.columns = load_be32(raw + 18);
    h.depth = load_be16(raw + 22);
    h.mode = load_be16(raw + 24);
    if (std::memcmp(raw, PSD_SIGNATURE, 4) != 0 || (h.version != PSD_VERSION_PSD && h.version != PSD_VERSION_PSB))
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, h.version, 0);
    if (h.channels < 1 || h.channels > PSD_CHANNELS_MAX) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h.channels, 0);
    if (h.rows < 1 || h.columns < 1 || h.rows > doc->side_max() || h.columns > doc->side_max())
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, h.columns, h.rows);
    // Floating-point documents are refused rather than read as bytes; one bit is a bitmap's only.
    const bool bitmap = h.mode == PSD_MODE_BITMAP;
    if (bitmap ? h.depth != 1 : (h.depth != 8 && h.depth != 16))
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, h.depth, h.mode);
    return 0;
}

void resolution_take(const uint8_t* d, PsdDocument* doc) {
    const int64_t x = load_be32(d) >> 16, y = load_be32(d + 8) >> 16;
    const uint16_t x_unit = load_be16(d + 4), y_unit = load_be16(d + 12);
    doc->has_resolution = true;
    if (x_unit == y_unit) {
        doc->x_resolution = x;
        doc->y_resolution = y;
        doc->resolution_unit = x_unit == 1 ? 3 : 4;
        return;
    }
    // Mixed units: both per inch.
    doc->x_resolution = x_unit == 1 ? x : static_cast<int64_t>(x * 2.54 + 0.5);
    doc->y_resolution = y_unit == 1 ? y : static_cast<int64_t>(y * 2.54 + 0.5);
    doc->resolution_unit = 3;
}

// The extra channels' names (1006) and display infos (1007), as the shared resource helpers split
// them.
void channels_take(int32_t id, const std::vector<uint8_t>& d, PsdDocument* doc) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    int32_t count = 0;
    if (id == PSD_RES_CHANNEL_NAMES) {
        char** names = TIF_pascal_strings_split(tag, d.data(), d.size(), &count);
        doc->channel_names.clear();
        for (int32_t i = 0; names && i < count; ++i) doc->channel_names.emplace_back(names[i] ? names[i] : "");
    } else {
        const uint8_t* records = TIF_display_info_swap(tag, d.data(), d.size(), &count);
        doc->display_infos.assign(records, records ? records + size_t{TIF_DISPLAY_INFO_SIZE} * count : records);
        doc->display_info_count = records ? count : 0;
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// The image resources: a walk over "8BIM" blocks inside the section; another signature ends the
// walk quietly, a block that does not fit ends it with -2100.
int32_t resources_read(IO_context* io, cursor& outer, PsdDocument* doc) {
    const int64_t length = outer.u32();
    cursor c = outer.sub(length);
    if (c.ok() && length > 0) {
        // The resources as metadata items, from a copy of the section (which the file holds).
        const int64_t start = c.tell();
        std::vector<uint8_t> block(static_cast<size_t>(length));
        if (c.bytes(block.data(), length)) PSD_resources_metad_report(io, block.data(), static_cast<uint64_t>(length));
        c.skip_to(start);
    }
    while (c.ok() && c.left() >= 12) {
        uint8_t signature[4];
        if (!c.bytes(signature, 4) || std::memcmp(signature, PSD_RESOURCE_SIGNATURE, 4) != 0) break;
        const int32_t id = c.u16();
        const int64_t name = c.u8();
        c.skip(name + ((name + 1) & 1));
        const int64_t size = c.u32();
        const int64_t padded = size + (size & 1);
        if (!c.ok() || size > c.left()) {
            c.fail(size);
            break;
        }
        const int64_t data = c.tell();
        if (id == PSD_RES_RESOLUTION && size == 16) {
            uint8_t d[16];
            if (c.bytes(d, 16)) resolution_take(d, doc);
        } else if ((id == PSD_RES_THUMBNAIL || id == PSD_RES_THUMBNAIL_OLD) && size > PSD_THUMBNAIL_HEADER_SIZE) {
            uint8_t d[PSD_THUMBNAIL_HEADER_SIZE];
            if (c.bytes(d, PSD_THUMBNAIL_HEADER_SIZE)) {
                doc->thumbnail_format = static_cast<int32_t>(load_be32(d));
                doc->thumbnail_at = c.tell();
                doc->thumbnail_size = size - PSD_THUMBNAIL_HEADER_SIZE;
            }
        } else if ((id == PSD_RES_CHANNEL_NAMES || id == PSD_RES_DISPLAY_INFO) && size > 0) {
            std::vector<uint8_t> d(static_cast<size_t>(size));
            if (c.bytes(d.data(), size)) channels_take(id, d, doc);
        } else if (id == PSD_RES_ICC && size > 0) {
            std::vector<uint8_t> profile(static_cast<size_t>(size));
            if (c.bytes(profile.data(), size)) IO_ICC_get(io, profile.data(), size);
        }
        if (!c.skip_to(std::min(data + padded, c.limit()))) break;
    }
    // Whatever the walk did, the section's own length says where the next one starts.
    if (outer.ok() && KR_error_check() == 0) outer.skip_to(c.limit());
    return KR_error_check();
}

// Additional layer information keys whose length field is 8 bytes wide in a large document.
bool long_length_key(const uint8_t key[4]) {
    static const char* const kKeys[] = {"Lr16", "Lr32", "LMsk", "FMsk", "Layr", "Mt16", "Mt32",
                                        "Mtrn", "Alph", "lnk2", "lnk3", "lnkE", "FEid", "FXid",
                                        "FELS", "PxSD", "cinf", "pths", "extd", "extn", "artd"};
    for (const char* k : kKeys)
        if (std::memcmp(key, k, 4) == 0) return true;
    return false;
}

// The length of an additional information block whose key has just been read: 8 bytes wide for
// some keys of a large document. A length past what holds the block is cut to it, with a warning.
int64_t block_length(cursor& c, const PsdDocument& doc, const uint8_t key[4]) {
    const int64_t length = c.length(doc.wide() == 8 && long_length_key(key) ? 8 : 4);
    if (!c.ok() || length <= c.left()) return length;
    char text[64];
    std::snprintf(text, sizeof text, "Block \"%c%c%c%c\" cut to its section", key[0], key[1], key[2], key[3]);
    KR_WARN(KR_E_CANT_DECODE_NON_CRITICAL_DATA, length, c.left(), text);
    return c.left();
}

// Additional information blocks begin with either signature ("8B64" in large documents).
bool block_signature(const uint8_t signature[4]) {
    return std::memcmp(signature, PSD_RESOURCE_SIGNATURE, 4) == 0 || std::memcmp(signature, PSD_LONG_SIGNATURE, 4) == 0;
}

// One layer record through a quiet cursor over the rest of the layer info: a record that runs past
// it leaves the cursor failed with nothing recorded; values no document holds are recorded errors.
int32_t layer_record_read(cursor& c, const PsdDocument& doc, PsdLayer* layer) {
    const int64_t wide = doc.wide();
    // A part of the record that runs past its own length damages the record as a whole.
    const auto damaged = [&c] { return c.fail(0), KR_error_check(); };
    layer->top = static_cast<int32_t>(c.u32());
    layer->left = static_cast<int32_t>(c.u32());
    layer->bottom = static_cast<int32_t>(c.u32());
    layer->right = static_cast<int32_t>(c.u32());
    // A layer may reach beyond the canvas, but not beyond the largest document.
    if (layer->width() > doc.side_max() || layer->height() > doc.side_max())
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, layer->width(), layer->height());
    const int64_t count = c.u16();
    if (count > PSD_CHANNELS_MAX) return KR_FAIL(KR_E_INVALID_FILE_HEADER, count, 0);
    for (int64_t i = 0; i < count && c.ok(); ++i) {
        PsdChannel ch;
        ch.id = static_cast<int16_t>(c.u16());
        ch.length = c.length(wide);
        layer->channels.push_back(ch);
    }
    uint8_t blend[8];
    c.bytes(blend, 8);
    std::memcpy(layer->blend_key, blend + 4, 4);
    layer->opacity = c.u8();
    layer->clipping = c.u8();
    layer->flags = c.u8();
    c.u8();
    const int64_t extra_length = c.u32();
    cursor extra = c.sub(extra_length);
    const int64_t mask_length = extra.u32();
    cursor mask = extra.sub(mask_length);
    if (mask_length >= 18) {
        layer->mask_top = static_cast<int32_t>(mask.u32());
        layer->mask_left = static_cast<int32_t>(mask.u32());
        layer->mask_bottom = static_cast<int32_t>(mask.u32());
        layer->mask_right = static_cast<int32_t>(mask.u32());
        layer->mask_default = mask.u8();
        layer->has_mask = true;
        if (mask_length >= 36) {
            // The long form: flags, the real flags and background, then the real user mask's
            // rectangle, which channel -3 holds; channel -2 keeps the first.
            mask.skip(3);
            layer->real_top = static_cast<int32_t>(mask.u32());
            layer->real_left = static_cast<int32_t>(mask.u32());
            layer->real_bottom = static_cast<int32_t>(mask.u32());
            layer->real_right = static_cast<int32_t>(mask.u32());
            layer->has_real_mask = true;
        }
        for (int32_t id : {PSD_CHANNEL_USER_MASK, PSD_CHANNEL_REAL_USER_MASK}) {
            int64_t w = 0, h = 0;
            layer->channel_size(id, &w, &h);
            if (w > doc.side_max() || h > doc.side_max()) return KR_FAIL(KR_E_INVALID_FILE_HEADER, w, h);
        }
    }
    if (!mask.ok()) return damaged();
    extra.skip_to(mask.limit());
    const int64_t ranges = extra.u32();
    extra.skip(ranges);
    const int64_t name_length = extra.u8();
    char name[256] = {};
    extra.bytes(name, name_length);
    layer->name.assign(name, static_cast<size_t>(name_length));
    // The name is padded to a multiple of 4 counting its length byte; some writers leave the
    // padding out when nothing follows.
    const int64_t padding = (4 - (name_length + 1) % 4) % 4;
    if (extra.ok() && extra.left() >= padding) extra.skip(padding);
    if (!extra.ok()) return damaged();
    // The additional information blocks, kept for the metadata; another signature, or a length
    // no block has, ends the walk (the record's own length says where it ends).
    cursor walk = extra.quiet();
    while (walk.left() >= 12) {
        PsdBlock block;
        uint8_t signature[4];
        walk.bytes(signature, 4);
        walk.bytes(block.key, 4);
        if (!walk.ok() || !block_signature(signature)) break;
        const int64_t length = block_length(walk, doc, block.key);
        if (!walk.ok()) break;
        block.data.resize(static_cast<size_t>(length));
        walk.bytes(block.data.data(), length);
        layer->blocks.push_back(std::move(block));
    }
    c.skip_to(extra.limit());
    return KR_error_check();
}

// Record i of count cannot be parsed: one warning naming it, and the layers from it on are left out.
void records_left_out(PsdDocument* doc, int64_t i, int64_t count) {
    char text[96];
    std::snprintf(text, sizeof text, "Layer record %lld could not be parsed: the layers from it on are left out",
                  static_cast<long long>(i));
    KR_WARN(KR_E_CANT_DECODE_NON_CRITICAL_DATA, i, count, text);
    doc->layers.resize(static_cast<size_t>(i));
    doc->layers_parsed = true;
}

// Layer records, then where each channel's data lies, in a cursor over the layer info. A record
// that runs past the layer info ends the walk with a warning: it and the records after it are
// left out, and since the channel data of the records before it starts behind the last record,
// theirs cannot be found. A channel whose data runs past the layer info costs its record and those
// after it the same way (where their data lies is lost with it), but the layers before it keep
// theirs, which lies before it.
int32_t layers_read(cursor& c, PsdDocument* doc) {
    const int64_t raw = static_cast<int16_t>(c.u16());
    if (!c.ok()) return KR_error_check();
    doc->merged_alpha = raw < 0;
    const int64_t count = raw < 0 ? -raw : raw;
    for (int64_t i = 0; i < count; ++i) {
        PsdLayer layer;
        cursor record = c.quiet();
        if (layer_record_read(record, *doc, &layer) != 0) return KR_error_check();
        if (!record.ok()) {
            for (PsdLayer& before : doc->layers) before.placed = false;
            records_left_out(doc, i, count);
            return KR_error_check();
        }
        doc->layers.push_back(std::move(layer));
    }
    for (size_t i = 0; i < doc->layers.size(); ++i) {
        for (PsdChannel& ch : doc->layers[i].channels) {
            const int64_t at = c.tell();
            if (ch.length == 0) continue;
            if (ch.length < 2 || ch.length > c.left()) {
                records_left_out(doc, static_cast<int64_t>(i), count);
                return KR_error_check();
            }
            ch.compression = c.u16();
            ch.data = at + 2;
            // An unknown compression is the layer's fault alone: it is refused when its rows are read.
            c.skip_to(at + ch.length);
        }
    }
    doc->layers_parsed = true;
    return KR_error_check();
}

// The additional layer information after the global mask: the layers of a 16-bit document sit in
// an "Lr16" block.
int32_t tagged_blocks_read(cursor& c, PsdDocument* doc) {
    while (c.ok() && c.left() >= 12) {
        uint8_t head[8];
        if (!c.bytes(head, 8)) break;
        if (!block_signature(head)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, load_be32(head), 0);
        const int64_t length = block_length(c, *doc, head + 4);
        cursor block = c.sub(length);
        if (!block.ok()) return KR_error_check();
        if (std::memcmp(head + 4, "Lr16", 4) == 0) {
            if (!doc->layers_parsed && layers_read(block, doc) != 0) return KR_error_check();
        } else {
            PsdBlock kept;
            std::memcpy(kept.key, head + 4, 4);
            kept.data.resize(static_cast<size_t>(length));
            if (!block.bytes(kept.data.data(), length)) return KR_error_check();
            doc->section_blocks.push_back(std::move(kept));
        }
        // Blocks are padded to a multiple of 4.
        const int64_t end = std::min(block.limit() + (4 - length % 4) % 4, c.limit());
        c.skip_to(end);
    }
    return KR_error_check();
}

int32_t layer_section_read(cursor& outer, bool want_layers, PsdDocument* doc) {
    const int64_t wide = doc->wide();
    const int64_t length = outer.length(wide);
    cursor section = outer.sub(length);
    if (!section.ok()) return KR_error_check();
    if (want_layers && length > 0) {
        const int64_t info_length = section.length(wide);
        cursor info = section.sub(info_length);
        if (!info.ok()) return KR_error_check();
        if (info_length > 0) {
            if (layers_read(info, doc) != 0) return KR_error_check();
        } else {
            doc->layers_parsed = false;
        }
        // The pad byte of odd layer information, and the global mask after it, are there only when
        // the section's length holds them: some writers end the section with the layers.
        section.skip_to(std::min(info.limit() + (info_length & 1), section.limit()));
        if (section.ok() && section.left() >= 4) {
            const int64_t mask = section.u32();
            if (mask > section.left()) return section.fail(mask), KR_error_check();
            doc->global_mask.resize(static_cast<size_t>(mask));
            section.bytes(doc->global_mask.data(), mask);
            if (tagged_blocks_read(section, doc) != 0) return KR_error_check();
        }
        if (!section.ok()) return KR_error_check();
    }
    outer.skip_to(section.limit());
    doc->odd_section = (length & 1) != 0;
    return KR_error_check();
}

// Stored bytes of the merged image when it starts at `at` (its compression code included): the
// raw planes, or the PackBits table and the rows it counts; -1 when that cannot be known.
int64_t merged_size(IOb_buffer* b, const PsdDocument& doc, int64_t at) {
    const PsdHeader& h = doc.header;
    const int64_t row_bytes = h.depth == 1 ? (h.columns + 7) / 8 : h.columns * (h.depth / 8);
    const int64_t width = h.version == PSD_VERSION_PSB ? 4 : 2;
    const int64_t entries = h.channels * h.rows;
    if (at + 2 > doc.stream_length || IOb_seek64(b, at, OS_SEEK_BEGIN) != at) return -1;
    uint8_t code[2] = {};
    IOb_read(b, code, 2);
    const uint16_t compression = load_be16(code);
    if (compression == PSD_RAW) return 2 + entries * row_bytes;
    if (compression != PSD_PACKBITS || at + 2 + entries * width > doc.stream_length) return -1;
    int64_t sum = 2 + entries * width;
    for (int64_t i = 0; i < entries; ++i) {
        uint8_t v[4] = {};
        IOb_read(b, v, static_cast<uint32_t>(width));
        sum += width == 4 ? load_be32(v) : load_be16(v);
    }
    return sum;
}

// A layer and mask section of odd length is padded to even by most writers, but not by all: the
// merged image starts where it fills the rest of the file exactly, else behind the pad byte.
int64_t merged_start(IOb_buffer* b, const PsdDocument& doc, int64_t end) {
    if (!doc.odd_section) return end;
    const int64_t rest = doc.stream_length - end;
    bool no_pad = merged_size(b, doc, end) == rest;
    if (!no_pad && merged_size(b, doc, end + 1) != rest - 1) {
        // A file cut short fits neither way: behind a pad byte the code would not be one.
        uint8_t code[2] = {};
        if (end + 3 <= doc.stream_length && IOb_seek64(b, end + 1, OS_SEEK_BEGIN) == end + 1) IOb_read(b, code, 2);
        no_pad = load_be16(code) > PSD_ZIP_PREDICTED;
    }
    IOb_seek64(b, end, OS_SEEK_BEGIN);
    return no_pad ? end : end + 1;
}

// The header as the "Header" group of items.
void header_report(IO_context* io, const PsdHeader& h) {
    const uint16_t version = static_cast<uint16_t>(h.version), depth = static_cast<uint16_t>(h.depth),
                   mode = static_cast<uint16_t>(h.mode);
    const uint32_t rows = static_cast<uint32_t>(h.rows), columns = static_cast<uint32_t>(h.columns);
    PSD_metad_item(io, "Header", 2150, 1, nullptr, 0, 0);
    PSD_metad_item(io, "Signature", 2100, 2, "8BPS", METAD_ASCII, 4);
    PSD_metad_item(io, "Version", 2101, 2, &version, METAD_UINT16, 1);
    PSD_metad_item(io, "Rows", 2102, 2, &rows, METAD_UINT32, 1);
    PSD_metad_item(io, "Cols", 2103, 2, &columns, METAD_UINT32, 1);
    PSD_metad_item(io, "Depth", 2104, 2, &depth, METAD_UINT16, 1);
    PSD_metad_item(io, "Mode", 2105, 2, &mode, METAD_UINT16, 1);
    PSD_metad_item(io, "Header", 2150, 3, nullptr, 0, 0);
}

int32_t document_read(IO_context* io, IOb_buffer* b, bool want_layers, PsdDocument* doc);

}  // namespace

int32_t PSD_document_parse(IO_context* io, IOb_buffer* b, bool want_layers, PsdDocument* doc) {
    PSD_metad_item(io, "PSD", static_cast<int32_t>(FMT_PSD), 1, nullptr, 0, 0);
    const int32_t result = document_read(io, b, want_layers, doc);
    PSD_metad_item(io, "PSD", static_cast<int32_t>(FMT_PSD), 3, nullptr, 0, 0);
    return result;
}

namespace {

int32_t document_read(IO_context* io, IOb_buffer* b, bool want_layers, PsdDocument* doc) {
    doc->stream_length = b->end;
    cursor c(b, b->end);
    if (header_read(c, doc) != 0) return KR_error_check();
    header_report(io, doc->header);
    const int64_t colour_length = c.u32();
    if (colour_length > c.left()) return c.fail(colour_length), KR_error_check();
    doc->colour_data.resize(static_cast<size_t>(colour_length));
    if (c.bytes(doc->colour_data.data(), colour_length) && colour_length > 0)
        PSD_metad_item(io, "ColorData", 2109, 2, doc->colour_data.data(), METAD_UNDEFINED,
                       static_cast<int32_t>(colour_length));
    if (!c.ok() || resources_read(io, c, doc) != 0) return KR_error_check();
    if (layer_section_read(c, want_layers, doc) != 0) return KR_error_check();
    PSD_layers_metad_report(io, *doc);
    PSD_section_metad_report(io, *doc);
    PSD_tags_report(io, *doc);
    c.skip_to(merged_start(b, *doc, c.tell()));
    doc->compression = c.u16();
    if (!c.ok()) return KR_error_check();
    doc->image_data = c.tell();
    if (doc->compression > PSD_ZIP_PREDICTED) return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, doc->compression, 0);
    if (!doc->layers_parsed) doc->layers.clear();
    return KR_error_check();
}

}  // namespace
