// XBM reading: the "#define" sizes and the C array of hexadecimal bytes or 16-bit words that
// follows the "static" line; the first pixel of a byte is its least significant bit.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/bit_reverse.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "xwin_pvt.h"

namespace {

constexpr const char* kOwner = "XBM";
constexpr uint32_t kLineLimit = 32000;
// A stored byte is at least "0xNN": no more than one raster byte a stream byte.
constexpr int64_t kRasterBytesPerStreamByte = 1;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) out.emplace_back(line, start, i - start);
    }
    return out;
}

// One line without its line end; false at the end of the data with nothing read.
bool line_read(IOb_buffer* b, std::string* line) {
    line->clear();
    uint8_t c = 0;
    bool any = false;
    while (line->size() < kLineLimit && IOb_byte_read(b, &c)) {
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

struct XbmHeader {
    int64_t width = -1, height = -1;
};

// The part of a name after its last underscore begins with `word`.
bool names(const std::string& name, const char* word) {
    const size_t us = name.rfind('_');
    const std::string tail = us == std::string::npos ? name : name.substr(us + 1);
    return tail.rfind(word, 0) == 0;
}

int32_t header_parse(IOb_buffer* b, XbmHeader* h) {
    std::string line;
    int matches = 0;
    while (matches < 2 && line_read(b, &line)) {
        const std::vector<std::string> t = tokens(line);
        if (t.size() < 3 || t[0] != "#define") continue;
        if (names(t[1], "width")) {
            h->width = XWIN_number(t[2]);
            ++matches;
        } else if (names(t[1], "height")) {
            h->height = XWIN_number(t[2]);
            ++matches;
        }
    }
    if (h->width <= 0 || h->height <= 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->width, h->height);
    return 0;
}

PXDIB* describe(const XbmHeader& h) {
    const PXResolution dpi{300, 1, 300, 1, 3};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, h.width, h.height, 1, 0, &dpi) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The elements of the array one after the other: each "0x" and its hexadecimal digits.
class element_reader {
public:
    explicit element_reader(IOb_buffer* b) : b_(b) {}
    // The next element of `digits` digits; false at the end of the data. damaged is set for an
    // element whose digits are missing (its value is then 0).
    bool next(int digits, uint32_t* value, bool* damaged) {
        uint8_t c = 0;
        for (;;) {
            if (!get(&c)) return false;
            if (c != '0') continue;
            if (!get(&c)) return false;
            if (c == 'x' || c == 'X') break;
            unget(c);
        }
        uint32_t v = 0;
        int n = 0;
        while (n < digits && get(&c)) {
            const int d = hex_value(c);
            if (d < 0) {
                unget(c);
                break;
            }
            v = v << 4 | static_cast<uint32_t>(d);
            ++n;
        }
        *damaged = n == 0;
        *value = n == 0 ? 0 : v;
        return true;
    }

private:
    bool get(uint8_t* c) {
        if (held_) {
            held_ = false;
            *c = pending_;
            return true;
        }
        return IOb_byte_read(b_, c) != 0;
    }
    void unget(uint8_t c) {
        held_ = true;
        pending_ = c;
    }
    IOb_buffer* b_;
    bool held_ = false;
    uint8_t pending_ = 0;
};

}  // namespace

int32_t XBM_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 20 || std::memcmp(bytes, "#define", 7) != 0 || !blank(static_cast<char>(bytes[7]))) return 0;
    int32_t i = 8;
    while (i < count && blank(static_cast<char>(bytes[i]))) ++i;
    const int32_t start = i;
    while (i < count && !blank(static_cast<char>(bytes[i])) && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    const std::string name(reinterpret_cast<const char*>(bytes) + start, static_cast<size_t>(i - start));
    return name.size() > 6 && name.compare(name.size() - 6, 6, "_width") == 0 ? 1 : 0;
}

int32_t XBM_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return XWIN_header_read(io, info, compression, FMT_XBM, kOwner, kLineLimit, false, true,
                            [](IO_context*, IOb_buffer* b) {
                                XbmHeader h;
                                return header_parse(b, &h) == 0 ? describe(h) : nullptr;
                            });
}

int32_t XBM_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, kLineLimit, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    const int64_t start = IOb_tell64(b.get());
    XbmHeader h;
    XWIN_metad_group(io, kOwner, FMT_XBM, 1);
    header_parse(b.get(), &h);
    XWIN_metad_group(io, kOwner, FMT_XBM, 3);
    if (KR_error_check()) return KR_error_check();
    fltr_info_scope info{describe(h)};
    if (!info.info) return KR_error_check();
    if (IO_raster_budget_check(info.info, b.get()->end, kRasterBytesPerStreamByte) != 0) return KR_error_check();

    // The element type from the "static" line; the elements start after its brace, which may be on
    // that line itself (then so may the data), else on the lines that follow.
    IOb_seek64(b.get(), start, OS_SEEK_BEGIN);
    std::string line;
    int digits = 0;
    for (int64_t at = IOb_tell64(b.get()); digits == 0 && line_read(b.get(), &line); at = IOb_tell64(b.get())) {
        const std::vector<std::string> tk = tokens(line);
        if (tk.empty() || tk[0] != "static") continue;
        const size_t k = tk.size() > 1 && tk[1] == "unsigned" ? 2 : 1;
        if (k < tk.size() && tk[k] == "char") digits = 2;
        if (k < tk.size() && tk[k] == "short") digits = 4;
        if (digits == 0) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, 0, 0);
        if (const size_t brace = line.find('{'); brace != std::string::npos)
            IOb_seek64(b.get(), at + static_cast<int64_t>(brace) + 1, OS_SEEK_BEGIN);
    }
    if (digits == 0) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, 0, 0);

    DIB_palette_alloc(info.info);
    if (PXRGBQuad* p = DIB_palette_pointer_get(info.info); p && DIB_palette_entries_get(info.info) >= 2) {
        p[0] = PXRGBQuad{255, 255, 255, 0};
        p[1] = PXRGBQuad{0, 0, 0, 0};
    }
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);

    const int64_t row_bytes = (h.width + 7) / 8;
    const int64_t out_size = IO_raster_size_get(info.info);
    std::vector<uint8_t> out(static_cast<size_t>(std::max(out_size, row_bytes)), 0);
    element_reader elements(b.get());
    bool ended = false, damaged = false;
    // A word holds two bytes of a row, its low byte first; a row of odd length drops the last high byte.
    int pending = -1;
    for (int64_t y = 0; y < h.height; ++y) {
        std::fill(out.begin(), out.end(), uint8_t{0});
        for (int64_t i = 0; i < row_bytes && !ended; ++i) {
            if (pending >= 0) {
                out[static_cast<size_t>(i)] = kBitReversedBytes[static_cast<uint8_t>(pending)];
                pending = -1;
                continue;
            }
            uint32_t v = 0;
            bool bad = false;
            if (!elements.next(digits, &v, &bad)) {
                ended = true;
                break;
            }
            damaged |= bad;
            out[static_cast<size_t>(i)] = kBitReversedBytes[static_cast<uint8_t>(v)];
            if (digits == 4 && i + 1 < row_bytes) pending = static_cast<int>(v >> 8);
        }
        pending = -1;
        if (IO_raster_set(io, out.data(), y, out_size) != 0 || KR_error_check()) break;
    }
    // Rows the data did not reach, and elements without digits, stay white.
    if (ended || damaged) KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, ended, damaged, "Incomplete pixel data.");
    return KR_error_check();
}
