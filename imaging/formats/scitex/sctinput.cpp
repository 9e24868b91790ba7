// Scitex CT reading: detection (the name field and the file type), the header parse into the
// control block, and the image lines, one row of bytes per present separation, delivered as CMYK
// or as RGB by the colour-space level, in the scan directions the header names.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "runtime/settings.h"
#include "sct_pvt.h"

namespace {

// The printable part of a fixed text field: leading blanks and a plus sign are skipped, the text
// ends at the field's end or its first zero byte. The conversions run in the C locale whatever
// the process's locale is (std::from_chars).
const char* number_start(const char* p, const char* end) {
    while (p < end && *p == ' ') ++p;
    if (p < end && *p == '+') ++p;
    return p;
}

const char* field_end(const char* p, size_t size) {
    const void* zero = std::memchr(p, 0, size);
    return zero ? static_cast<const char*>(zero) : p + size;
}

int64_t count_of(const uint8_t* field) {
    const char* p = reinterpret_cast<const char*>(field);
    const char* end = field_end(p, SCT_COUNT_TEXT_SIZE);
    int64_t v = 0;
    std::from_chars(number_start(p, end), end, v);
    return v;
}

double units_of(const uint8_t* field) {
    const char* p = reinterpret_cast<const char*>(field);
    const char* end = field_end(p, SCT_UNITS_TEXT_SIZE);
    double v = 0;
    std::from_chars(number_start(p, end), end, v);
    return v;
}

// Reads n bytes at an absolute offset; false when the stream could not give them all.
bool read_at(IOb_buffer* b, int64_t at, uint8_t* out, uint32_t n) {
    if (IOb_seek64(b, at, OS_SEEK_BEGIN) != at) return false;
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, n);
    return IOb_tell64(b) - before == n;
}

int32_t header_parse(IOb_buffer* b, SctHeader* h) {
    std::memset(h, 0, sizeof(*h));
    uint8_t type[2] = {};
    uint8_t p[SCT_PARAMS_READ] = {};
    if (!read_at(b, SCT_TYPE_OFFSET, type, 2) || !read_at(b, SCT_PARAMS_OFFSET, p, SCT_PARAMS_READ)) {
        return KR_FAIL(KR_E_CANT_READ_HEADER, SCT_HEADER_SIZE, b->end);
    }
    h->fields.file_type = load_le16(type);
    h->fields.units_measurement = p[SCT_UNITS_AT];
    h->separations = p[SCT_SEPARATIONS_AT];
    h->mask = load_be16(p + SCT_MASK_AT);
    h->fields.height_in_units = units_of(p + SCT_HEIGHT_UNITS_AT);
    h->fields.width_in_units = units_of(p + SCT_WIDTH_UNITS_AT);
    h->lines = count_of(p + SCT_LINES_AT);
    h->pixels = count_of(p + SCT_PIXELS_AT);
    h->fields.scan_direction = p[SCT_SCAN_AT];
    int32_t level = SCT_LEVEL_CMYK;
    if (ORr_color_space_level_get(SCT_LEVEL_COLORSPACE, &level) != 0) level = SCT_LEVEL_CMYK;
    h->cmyk = level == SCT_LEVEL_CMYK;
    return 0;
}

PXDIB* describe(const SctHeader& h) {
    // The counts are text: zero, negative and sizes beyond the raster limits are refused here.
    if (h.lines <= 0 || h.pixels <= 0 || h.lines > INT32_MAX || h.pixels > INT32_MAX) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.pixels, h.lines);
        return nullptr;
    }
    PXDIB* info = nullptr;
    const int32_t status = h.cmyk ? DIB_info_create_equal_channels(&info, h.pixels, h.lines, PX_COLORSPACE_CMYK, 4, 8)
                                  : DIB_info_create_equal_channels(&info, h.pixels, h.lines, PX_COLORSPACE_RGB, 3, 8);
    if (status != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.pixels, h.lines);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

void controls_fill(void* controls, const SctHeader& h) {
    if (controls) std::memcpy(controls, &h.fields, sizeof(h.fields));
}

// The present separations, by mask bit, among the first `count`.
int32_t present_of(const SctHeader& h, int32_t present[SCT_SEPARATIONS_MAX]) {
    int32_t n = 0;
    for (int32_t s = 0; s < h.separations && s < SCT_SEPARATIONS_MAX; ++s) {
        if (h.mask & (1u << s)) present[n++] = s;
    }
    return n;
}

// One output row from one stored line: lines[k] is the row of the k-th present separation.
// Bytes of the line from `got` on were never read: the samples made from them stay 0.
void row_make(const SctHeader& h, const int32_t* present, int32_t n, const uint8_t* line, int64_t padded, int64_t got,
              uint8_t* out) {
    const int64_t w = h.pixels;
    const bool mirrored = h.fields.scan_direction & SCT_SCAN_RIGHT_TO_LEFT;
    if (h.cmyk) {
        std::memset(out, 0, static_cast<size_t>(4 * w));
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* src = line + k * padded;
            uint8_t* o = out + present[k];
            for (int64_t x = 0; x < w; ++x) {
                const int64_t from = mirrored ? w - 1 - x : x;
                if (k * padded + from < got) o[4 * x] = static_cast<uint8_t>(255 - src[from]);
            }
        }
        return;
    }
    // RGB: the black line (255 where absent) lightens no pixel; each of cyan, magenta and yellow
    // darkens red, green and blue by its ink, never below 0.
    const bool black = n > 0 && present[n - 1] == 3;
    const uint8_t* k_line = black ? line + (n - 1) * padded : nullptr;
    for (int64_t x = 0; x < w; ++x) {
        const int64_t from = mirrored ? w - 1 - x : x;
        if ((n - 1) * padded + from >= got) continue;
        const int t = k_line ? k_line[from] : 255;
        uint8_t* o = out + 3 * x;
        o[0] = o[1] = o[2] = static_cast<uint8_t>(t);
        for (int32_t k = 0; k < n; ++k) {
            if (present[k] == 3) continue;
            o[present[k]] = static_cast<uint8_t>(std::max(0, t + line[k * padded + from] - 255));
        }
    }
}

int32_t lines_read(IO_context* io, IOb_buffer* b, const SctHeader& h, const PXDIB* info) {
    int32_t present[SCT_SEPARATIONS_MAX] = {};
    const int32_t n = present_of(h, present);
    const int64_t padded = h.pixels + (h.pixels & 1);
    const int64_t line_size = n * padded;
    const int64_t row_size = IO_raster_size_get(info);
    // Each line of the file is read whole; one that ends early leaves zero bytes, reported once.
    std::vector<uint8_t> line(static_cast<size_t>(std::max<int64_t>(line_size, 1)));
    std::vector<uint8_t> row(static_cast<size_t>(row_size), 0);
    bool ended = false;
    const bool bottom_up = h.fields.scan_direction & SCT_SCAN_BOTTOM_UP;
    for (int64_t i = 0; i < h.lines; ++i) {
        int64_t got = line_size;
        if (!ended && line_size > 0) {
            const int64_t before = IOb_tell64(b);
            IOb_read(b, line.data(), static_cast<uint32_t>(line_size));
            got = IOb_tell64(b) - before;
        }
        if (ended) got = 0;
        if (got < line_size) {
            if (!ended) KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, h.lines - i, got, "Unexpected end of data");
            ended = true;
        }
        std::memset(row.data(), 0, row.size());
        if (got > 0) row_make(h, present, n, line.data(), padded, got, row.data());
        const int64_t y = bottom_up ? h.lines - 1 - i : i;
        if (IO_raster_set(io, row.data(), y, row_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}

}  // namespace

int32_t SCT_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= SCT_NAME_SIZE + 1) return 0;
    char name[SCT_NAME_SIZE + 1] = {};
    for (int64_t i = 0; i < SCT_NAME_SIZE && bytes[i]; ++i) {
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i])));
    }
    if (!std::strstr(name, ".sct")) return 0;
    const int64_t at = IO_tell(io);
    uint8_t type[2] = {};
    const bool read = IO_seek(io, SCT_TYPE_OFFSET, OS_SEEK_BEGIN) == SCT_TYPE_OFFSET && IO_read(io, type, 2) == 2;
    IO_seek(io, at, OS_SEEK_BEGIN);
    return read && std::memcmp(type, SCT_FILE_TYPE, 2) == 0 ? 1 : 0;
}

int32_t SCT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t,
                        fltrm_file_state*) {
    if (info) *info = nullptr;
    // The stream goes back where the call found it, on success too.
    const int64_t at = IO_tell(io);
    {
        fltr_tag_scope t;
        IOb_scope b(io, t.tag, 4096, IOB_MODE_READ);
        if (b.status() == 0) {
            SctHeader h;
            if (header_parse(b.get(), &h) == 0) {
                controls_fill(controls, h);
                if (compression) *compression = FLTR_COMPRESSION_NONE;
                PXDIB* described = describe(h);
                if (described && info && !KR_error_check()) {
                    *info = described;
                } else {
                    DIB_info_delete(described);
                }
            }
        }
    }
    IO_seek(io, at, OS_SEEK_BEGIN);
    return KR_error_check();
}

int32_t SCT_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    const int64_t at = IO_tell(io);
    {
        fltr_tag_scope t;
        IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
        SctHeader h;
        if (b.status() == 0 && header_parse(b.get(), &h) == 0) {
            controls_fill(controls, h);
            fltr_info_scope info{describe(h)};
            if (info.info && h.separations > SCT_SEPARATIONS_MAX) {
                KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, h.separations * 8, 0);
            } else if (info.info && IOb_seek64(b.get(), SCT_HEADER_SIZE, OS_SEEK_BEGIN) != SCT_HEADER_SIZE) {
                KR_ERR(KR_E_CANT_READ_HEADER, SCT_HEADER_SIZE, IOb_tell64(b.get()));
            } else if (info.info &&
                       IO_raster_budget_check(info.info, b.get()->end, SCT_RASTER_BYTES_PER_STREAM_BYTE) == 0 &&
                       IO_DIB_create_ex(io, info.info) == 0 && !KR_error_check()) {
                lines_read(io, b.get(), h, info.info);
            }
        }
    }
    IO_seek(io, at, OS_SEEK_BEGIN);
    return KR_error_check();
}
