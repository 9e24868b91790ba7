// The one parser of the family: structured fields (MO:DCA, AFP) and the IOCA self-defining fields
// of an image segment, which may lie split across Image Picture Data fields; detection and page
// counts walk the same introducers.
#include <algorithm>
#include <cstring>

#include "io/io_budget.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "ioca_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

constexpr const char* kOwner = "ICA";

bool read_exact(IO_context* io, void* out, int32_t n) { return IO_read(io, out, n) == n; }

struct sf_intro {
    uint32_t length = 0;  // the whole field, introducer included
    uint32_t id = 0;
};

// One introducer (after the carriage-control byte in AFP); false when it cannot be read in full.
bool sf_read(IO_context* io, bool afp, sf_intro* out) {
    uint8_t b[ICA_INTRODUCER + 1];
    const int32_t n = ICA_INTRODUCER + (afp ? 1 : 0);
    if (!read_exact(io, b, n)) return false;
    const uint8_t* p = afp ? b + 1 : b;
    out->length = load_be16(p);
    out->id = ica_sf(p[2], p[3], p[4]);
    return true;
}

void sf_skip(IO_context* io, const sf_intro& f) {
    IO_seek(io, static_cast<int64_t>(f.length) - ICA_INTRODUCER, OS_SEEK_CURRENT);
}

// The bytes of an image segment: read straight from a bare segment, or gathered from the Image
// Picture Data fields of the wanted image object.
class segment_source {
public:
    segment_source(IO_context* io, IOCA_INFO* info, int32_t page)
        : io_(io), info_(info), page_(page), end_(IO_stream_length_get(io)) {}

    bool byte(uint8_t& b) { return bytes(&b, 1); }
    bool word(uint16_t& v) {
        uint8_t b[2];
        if (!bytes(b, 2)) return false;
        v = load_be16(b);
        return true;
    }
    bool bytes(uint8_t* out, uint32_t n) {
        while (n > 0) {
            uint32_t take = n;
            if (info_->mode == 1) {
                if (left_ == 0 && !next_picture_data()) return false;
                take = std::min(take, left_);
            }
            if (!read_exact(io_, out, static_cast<int32_t>(take))) return false;
            if (info_->mode == 1) left_ -= take;
            out += take;
            n -= take;
        }
        return true;
    }
    // Skips n bytes of the segment; false when the data ends first (a length the data cannot hold).
    bool skip(uint32_t n) {
        while (n > 0) {
            uint32_t take = n;
            if (info_->mode == 1) {
                if (left_ == 0 && !next_picture_data()) return false;
                take = std::min(take, left_);
            }
            const int64_t at = IO_tell(io_);
            if (end_ >= 0 && at + take > end_) return false;
            if (IO_seek(io_, take, OS_SEEK_CURRENT) != at + take) return false;
            if (info_->mode == 1) left_ -= take;
            n -= take;
        }
        return true;
    }
    // Bytes left in the current Image Picture Data field.
    uint32_t left() const { return left_; }
    // The stream's length (-1 unknown).
    int64_t end() const { return end_; }
    // Positions the source at the first Image Picture Data field of the wanted object (structured
    // fields only); false when there is none.
    bool start() { return next_picture_data(); }

private:
    // The next Image Picture Data field of the wanted image object: Begin Image Object fields are
    // counted; the first one is taken for page 1, else the first after the page-th object; once
    // taken, the data ends at the object's end or at the next object.
    bool next_picture_data() {
        for (;;) {
            sf_intro f;
            const int64_t at = IO_tell(io_);
            if (!sf_read(io_, false, &f) || f.length < ICA_INTRODUCER) return false;
            if (end_ >= 0 && at + f.length > end_ && f.id != SF_IMAGE_PICTURE_DATA) return false;
            switch (f.id) {
                case SF_BEGIN_IMAGE_OBJECT:
                    if (started_) return false;
                    ++objects_;
                    break;
                case SF_END_IMAGE_OBJECT:
                    if (started_) return false;
                    break;
                case SF_IMAGE_PICTURE_DATA:
                    if (started_ || page_ <= 1 || objects_ >= page_) {
                        started_ = true;
                        left_ = f.length - ICA_INTRODUCER;
                        if (left_ > 0) return true;
                        continue;
                    }
                    break;
                case SF_IMAGE_DATA_DESCRIPTOR:
                    if (!started_ && f.length >= ICA_INTRODUCER + 9) {
                        uint8_t d[9];
                        if (!read_exact(io_, d, 9)) return false;
                        info_->idd_unit = d[0];
                        info_->idd_xres = load_be16(d + 1);
                        info_->idd_yres = load_be16(d + 3);
                        info_->idd_width = load_be16(d + 5);
                        info_->idd_height = load_be16(d + 7);
                        IO_seek(io_, at + f.length, OS_SEEK_BEGIN);
                        continue;
                    }
                    break;
                case SF_TIFF_PICTURE_DATA:
                    if (!started_ && info_->tiff_position == 0 && info_->width == 0 && info_->height == 0) {
                        info_->tiff_position = at + ICA_INTRODUCER;
                    }
                    break;
                default: break;
            }
            IO_seek(io_, at + f.length, OS_SEEK_BEGIN);
        }
    }

    IO_context* io_;
    IOCA_INFO* info_;
    int32_t page_;
    int64_t end_;
    int32_t objects_ = 0;
    bool started_ = false;
    uint32_t left_ = 0;
};

// The "ICA" group of the load metadata callback: one value, also a tag when a load tag callback
// is installed.
void report(IO_context* io, KR_memm_tag tag, const char* name, int32_t number, int32_t type, uint32_t value) {
    const auto b = static_cast<uint8_t>(value);
    const auto w = static_cast<uint16_t>(value);
    const void* v = type == METAD_UINT8 ? static_cast<const void*>(&b) : static_cast<const void*>(&w);
    if (IO_tag_set_exists(io)) {
        if (type == METAD_UINT8) {
            IO_tag_byte_set(io, static_cast<uint32_t>(number), b);
        } else {
            IO_tag_word_set(io, static_cast<uint32_t>(number), w);
        }
    }
    ORr_IO_metad_item_convert_get(io, tag, kOwner, name, number, 2, v, type, 1, 1);
}

void group(IO_context* io, KR_memm_tag tag, int32_t kind) {
    ORr_IO_metad_item_convert_get(io, tag, kOwner, kOwner, static_cast<int32_t>(FMT_IOCA), kind, nullptr, 0, 0, 1);
}

void report_all(IO_context* io, KR_memm_tag tag, const IOCA_INFO& i) {
    struct item {
        const char* name;
        int32_t type;
        uint32_t value;
    };
    const item items[] = {
        {"Width", METAD_UINT16, i.width},
        {"Height", METAD_UINT16, i.height},
        {"Depth", METAD_UINT16, uint32_t(i.bits)},
        {"XDPI", METAD_UINT16, i.xres},
        {"YDPI", METAD_UINT16, i.yres},
        {"BitOrder", METAD_UINT8, i.bit_order},
        {"Base", METAD_UINT8, i.unit},
        {"Compression", METAD_UINT8, i.compression},
        {"FillOrder", METAD_UINT16, uint32_t(i.fill_order)},
    };
    int32_t number = 1200;
    for (const item& it : items) report(io, tag, it.name, number++, it.type, it.value);
}

// Tile layout: the tile size, the grid and the order byte, and the wanted tile's index in that
// order. A grid without columns or rows cannot hold the tile: refused.
bool tile_layout(IOCA_INFO* i, const uint8_t* p, uint32_t n) {
    if (n < 9) return false;
    i->tile_width = load_be16(p);
    i->tile_height = load_be16(p + 2);
    i->tiles_across = load_be16(p + 4);
    i->tiles_down = load_be16(p + 6);
    const uint8_t order = p[8];
    if (i->tiles_across == 0 || i->tiles_down == 0 || i->tile_width == 0 || i->tile_height == 0) return false;
    i->tiled = true;
    const uint32_t t = i->wanted_tile, across = i->tiles_across, down = i->tiles_down;
    if (t >= across * down) return false;
    if (order == 0x10) {
        i->mapped_tile = static_cast<uint16_t>(t);
    } else if (order == 0xC0) {
        i->mapped_tile = static_cast<uint16_t>((t % across + 1) * down - t / across - 1);
    }
    return true;
}

enum class directory_result { go_on, solid, bad };

// Tile directory: the wanted tile's entry. A solid tile ends the parse: it has no data to read.
directory_result tile_directory(IOCA_INFO* i, const uint8_t* p, uint32_t n) {
    if (n < 1) return directory_result::bad;
    const uint8_t form = p[0];
    const uint32_t at = i->mapped_tile;
    if (form == 0) {
        const uint32_t e = 2 + at * 2;
        if (e + 2 > n) return directory_result::bad;
        i->dir_entry = form;
        i->tile_kind = p[e];
        if (i->tile_kind == 2) {
            i->tile_compression = p[e + 1];
            return directory_result::go_on;
        }
        i->tile_compression = static_cast<uint8_t>(ICA_SOLID_ONES + (i->tile_kind == 1 ? 1 : 0));
        i->compression = i->tile_compression;
        i->width = i->tile_width;
        i->height = i->tile_height;
        return directory_result::solid;
    }
    if (form == 1) {
        const uint32_t e = 2 + at * 5;
        if (e + 5 > n) return directory_result::bad;
        i->dir_entry = form;
        i->tile_id[0] = load_be16(p + e);
        i->tile_id[1] = load_be16(p + e + 2);
    }
    return directory_result::go_on;
}

// The self-defining fields up to the image data. 0 when it was reached.
int32_t fields_parse(segment_source& src, IOCA_INFO* i) {
    uint8_t p[256];
    for (;;) {
        uint8_t code = 0;
        if (!src.byte(code)) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, 0, 0);
        uint32_t length = 0;
        const bool long_form = code == SDF_LONG;
        if (long_form) {
            uint16_t w = 0;
            if (!src.byte(code) || !src.word(w)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, 0);
            length = w;
        } else {
            uint8_t b = 0;
            if (!src.byte(b)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, 0);
            length = b;
        }
        if (long_form && code == SDF_IMAGE_DATA) {
            i->data_length = static_cast<uint16_t>(length);
            i->field_left = static_cast<uint16_t>(src.left());
            i->data_found = true;
            return 0;
        }
        if (long_form && code == SDF_TILE_DATA) {
            if (length < 5) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
            uint8_t ids[4];
            if (!src.bytes(ids, 4)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
            if (i->dir_entry == 1 && load_be16(ids) == i->tile_id[0] && load_be16(ids + 2) == i->tile_id[1]) {
                if (!src.skip(1)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
                i->data_length = static_cast<uint16_t>(length - 5);
                i->field_left = static_cast<uint16_t>(src.left());
                i->width = i->tile_width;
                i->height = i->tile_height;
                if (i->tile_kind == 2) i->compression = i->tile_compression;
                i->data_found = true;
                return 0;
            }
            if (!src.skip(length - 4)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
            continue;
        }
        if (long_form) {
            if (!src.skip(length)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
            continue;
        }
        if (!src.bytes(p, length)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
        switch (code) {
            case SDF_IMAGE_SIZE:
                if (length < 9) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
                i->unit = p[0];
                i->xres = load_be16(p + 1);
                i->yres = load_be16(p + 3);
                i->width = load_be16(p + 5);
                i->height = load_be16(p + 7);
                break;
            case SDF_IMAGE_ENCODING:
                if (length < 2) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
                i->compression = p[0];
                i->algorithm = p[1];
                i->bit_order = length == 3 ? p[2] : 0;
                i->fill_order = i->bit_order != 0 ? 2 : 1;
                break;
            case SDF_IDE_SIZE:
                if (length < 1) return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
                i->bits = p[0];
                break;
            case SDF_IDE_STRUCTURE:
                std::memset(i->ide_structure, 0, sizeof i->ide_structure);
                if (length >= 6) std::memcpy(i->ide_structure, p, std::min<uint32_t>(length, 8));
                break;
            case SDF_TILE_POSITION: {
                // Every tile takes a directory entry of two bytes at least: a grid is only as large
                // as the stream that names its tiles could be.
                const bool fits = tile_layout(i, p, length) &&
                                  (src.end() < 0 || int64_t{i->tiles_across} * i->tiles_down <= src.end() / 2 + 1);
                if (!fits) return KR_FAIL(KR_E_INVALID_FILE_HEADER, i->tiles_across, i->tiles_down);
                break;
            }
            case SDF_TILE_DIRECTORY:
                switch (tile_directory(i, p, length)) {
                    case directory_result::solid: i->data_found = true; return 0;
                    case directory_result::bad: return KR_FAIL(KR_E_INVALID_FILE_HEADER, code, length);
                    case directory_result::go_on: break;
                }
                break;
            default: break;  // Begin and End Segment, Begin and End Image Content, the rest: no parameters taken
        }
    }
}

}  // namespace

int32_t IOCA_segment_parse(IO_context* io, KR_memm_tag tag, IOCA_INFO* info, int32_t page, int32_t tile, bool afp,
                           bool reading) {
    *info = IOCA_INFO{};
    info->afp = afp;
    info->tile_compression = reading ? ICA_SOLID_ONES : 0;
    info->wanted_tile = static_cast<uint16_t>(tile > 1 ? std::min(tile - 1, 65535) : 0);
    info->mapped_tile = info->wanted_tile;
    group(io, tag, 1);
    const int64_t start = IO_tell(io);
    uint8_t first = 0;
    if (!read_exact(io, &first, 1)) {
        group(io, tag, 3);
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, 0);
    }
    IO_seek(io, start, OS_SEEK_BEGIN);
    info->mode = first == SDF_BEGIN_SEGMENT ? 0 : 1;
    segment_source src(io, info, page);
    int32_t status = 0;
    if (info->mode == 1 && !src.start()) {
        status = KR_FAIL(KR_E_INVALID_FILE_HEADER, page, 0);
    } else {
        status = fields_parse(src, info);
    }
    const uint16_t x = info->xres, y = info->yres;
    const int32_t unit = info->unit == 0 ? 5 : info->unit == 1 ? 6 : 1;
    // A resolution of 0 is no resolution: nothing is divided by it later.
    info->resolution = x != 0 && y != 0 ? PXResolution{x, 1, y, 1, unit} : PXResolution{0, 1, 0, 1, 1};
    if (KR_error_check() == 0) report_all(io, tag, *info);
    group(io, tag, 3);
    return status != 0 ? KR_error_check() : 0;
}

// ---- detection and counts ---------------------------------------------------------------------------

namespace {

// Whether the structured fields from the detection start (the stream's position less the first
// bytes detection read) hold an image object or image data.
bool image_search(IO_context* io, int32_t count, bool afp) {
    const int64_t at = IO_tell(io);
    if (IO_seek(io, at - count, OS_SEEK_BEGIN) != at - count) {
        IO_seek(io, at, OS_SEEK_BEGIN);
        return false;
    }
    uint32_t order = 0;
    IO_byte_order_get(io, &order);
    bool found = false;
    const int64_t end = IO_stream_length_get(io);
    for (;;) {
        sf_intro f;
        const int64_t here = IO_tell(io);
        if (!sf_read(io, afp, &f) || f.length < 6) break;
        if (f.id == SF_BEGIN_IMAGE_OBJECT || f.id == SF_IMAGE_PICTURE_DATA) {
            found = true;
            break;
        }
        const int64_t next = here + (afp ? 1 : 0) + f.length;
        if (end >= 0 && next > end) break;
        if (IO_seek(io, next, OS_SEEK_BEGIN) != next) break;
    }
    IO_seek(io, at, OS_SEEK_BEGIN);
    IO_byte_order_set(io, order);
    return found;
}

bool first_field_is(const uint8_t* id, std::initializer_list<uint32_t> ids) {
    const uint32_t v = ica_sf(id[0], id[1], id[2]);
    return std::find(ids.begin(), ids.end(), v) != ids.end();
}

}  // namespace

int32_t IOCA_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 2 && bytes[0] == SDF_BEGIN_SEGMENT && (bytes[1] == 0x00 || bytes[1] == 0x04);
}

int32_t MODCA_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 5) return 0;
    if (!first_field_is(bytes + 2, {SF_IMAGE_DATA_DESCRIPTOR, SF_BEGIN_DOCUMENT, SF_BEGIN_OVERLAY})) return 0;
    return io && image_search(io, count, false);
}

int32_t AFP_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 6 || bytes[0] != ICA_AFP_CARRIAGE) return 0;
    if (!first_field_is(bytes + 3, {SF_IMAGE_DATA_DESCRIPTOR, SF_BEGIN_DOCUMENT, SF_BEGIN_PAGE_SEGMENT})) return 0;
    return io && image_search(io, count, true);
}

uint32_t MODCA_fields_page_count(IO_context* io, bool afp) {
    const int64_t at = IO_tell(io);
    IO_seek(io, 0, OS_SEEK_BEGIN);
    uint32_t pages = 0;
    sf_intro f;
    while (sf_read(io, afp, &f) && f.length >= ICA_INTRODUCER) {
        if (f.id == SF_BEGIN_IMAGE_OBJECT) ++pages;
        sf_skip(io, f);
    }
    IO_seek(io, at, OS_SEEK_BEGIN);
    return std::max<uint32_t>(pages, 1);
}
