// EPS reading: files with the DOS EPS binary header, whose screen preview, a TIFF or a metafile,
// is handed to the TIFF or WMF filter at its place in the stream, and plain EPS text, whose
// preview is the interchange bitmap in its "%%BeginPreview" comments. The PostScript itself is
// never interpreted.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "eps_pvt.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

int32_t EPS_dos_header_read(IO_context* io, EpsDosHeader* h) {
    uint8_t raw[EPS_DOS_HEADER_SIZE] = {};
    const int64_t length = IO_stream_length_get(io);
    if (IO_seek(io, 0, OS_SEEK_BEGIN) != 0) return KR_FAIL(KR_E_CANT_READ_HEADER, EPS_DOS_HEADER_SIZE, 0);
    // The fields end with a 2-byte checksum at 28; writers pad the header to 30 or 32 bytes.
    const int32_t got = IO_read(io, raw, EPS_DOS_HEADER_SIZE);
    if (got < EPS_DOS_FIELDS_SIZE) return KR_FAIL(KR_E_CANT_READ_HEADER, EPS_DOS_HEADER_SIZE, got);
    h->ps_offset = load_le32(raw + 4);
    h->ps_length = load_le32(raw + 8);
    h->wmf_offset = load_le32(raw + 12);
    h->wmf_length = load_le32(raw + 16);
    h->tiff_offset = load_le32(raw + 20);
    h->tiff_length = load_le32(raw + 24);
    h->checksum = load_le16(raw + 28);
    // Every section the header names lies inside the file before anything is handed on.
    const auto inside = [&](uint32_t offset, uint32_t n) {
        return offset == 0 || (length >= 0 && int64_t{offset} + n <= length && offset >= EPS_DOS_FIELDS_SIZE);
    };
    if (!inside(h->ps_offset, h->ps_length)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->ps_offset, h->ps_length);
    if (!inside(h->wmf_offset, h->wmf_length)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->wmf_offset, h->wmf_length);
    if (!inside(h->tiff_offset, h->tiff_length))
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->tiff_offset, h->tiff_length);
    return 0;
}

namespace {

// Places the stream at the preview; its format (TIFF or WMF), or 0 without one.
uint32_t preview_seek(IO_context* io, const EpsDosHeader& h) {
    const uint32_t at = h.tiff_offset != 0 ? h.tiff_offset : h.wmf_offset;
    if (at == 0) return 0;
    if (IO_seek(io, at, OS_SEEK_BEGIN) != at) {
        KR_ERR(KR_E_TIFF_SEEK_FAILURE, at, 0);
        return 0;
    }
    return h.tiff_offset != 0 ? FMT_TIFF : FMT_WMF;
}

// ---- plain EPS and its interchange preview ----

constexpr char kPlainMagic[] = "%!PS-Adobe-";
constexpr int64_t kPreviewSearch = int64_t{1} << 20;  // the comments before the preview, at most
constexpr size_t kLineMax = 65536;
constexpr int64_t kPreviewSideMax = int64_t{1} << 20;

// The stream's text lines from its position, each without its end (LF, CR or CR LF); a line
// longer than kLineMax ends the text.
class line_reader {
public:
    explicit line_reader(IO_context* io) : io_(io) {}
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            if (at_ == size_ && !fill()) return !line.empty();
            const uint8_t c = buffer_[at_++];
            ++consumed_;
            if (c == '\n' || c == '\r') {
                if (c == '\r' && (at_ < size_ || fill()) && buffer_[at_] == '\n') ++at_, ++consumed_;
                return true;
            }
            if (line.size() >= kLineMax) return false;
            line.push_back(static_cast<char>(c));
        }
    }
    int64_t consumed() const { return consumed_; }

private:
    bool fill() {
        const int32_t got = IO_read(io_, buffer_, sizeof buffer_);
        at_ = 0;
        size_ = got > 0 ? static_cast<size_t>(got) : 0;
        return size_ > 0;
    }
    IO_context* io_;
    uint8_t buffer_[4096];
    size_t at_ = 0, size_ = 0;
    int64_t consumed_ = 0;
};

bool dos_eps(IO_context* io) {
    uint8_t magic[4] = {};
    const bool dos =
        IO_seek(io, 0, OS_SEEK_BEGIN) == 0 && IO_read(io, magic, 4) == 4 && std::memcmp(magic, EPS_DOS_MAGIC, 4) == 0;
    IO_seek(io, 0, OS_SEEK_BEGIN);
    return dos;
}

struct interchange_preview {
    int64_t width = 0, height = 0, depth = 0;
};

// Finds "%%BeginPreview: width height depth lines" among the comments at the start of plain EPS
// text, leaving the stream at the line after it. False without one (nothing recorded) or with an
// error recorded for one that cannot be a picture.
bool interchange_find(line_reader& lines, interchange_preview* p) {
    std::string line;
    bool first = true;
    while (lines.consumed() < kPreviewSearch && lines.next(line)) {
        if (first && line.compare(0, sizeof kPlainMagic - 1, kPlainMagic) != 0) return false;
        first = false;
        if (line.compare(0, 16, "%%BeginPreview: ") == 0 || line.compare(0, 15, "%%BeginPreview:") == 0) {
            long long w = 0, h = 0, d = 0, n = 0;
            if (std::sscanf(line.c_str() + 15, "%lld %lld %lld %lld", &w, &h, &d, &n) < 3 || w < 1 || h < 1 ||
                (d != 1 && d != 2 && d != 4 && d != 8)) {
                KR_ERR(KR_E_INVALID_FILE_HEADER, w, d);
                return false;
            }
            if (w > kPreviewSideMax || h > kPreviewSideMax) {
                KR_ERR(KR_E_PARAMETERS_OUT_LIMITS, w, h);
                return false;
            }
            *p = interchange_preview{w, h, d};
            return true;
        }
        // The preview comes before the first line of PostScript.
        if (!line.empty() && line[0] != '%') return false;
    }
    return false;
}

PXDIB* interchange_describe(const interchange_preview& p) {
    PXDIB* dib = nullptr;
    const int32_t status = p.depth == 1
                               ? DIB_info_create_equal_channels(&dib, p.width, p.height, PX_COLORSPACE_INDEXED, 1, 1)
                               : DIB_info_create_equal_channels(&dib, p.width, p.height, PX_COLORSPACE_GY, 1, 8);
    if (status != 0 || !dib) {
        DIB_info_delete(dib);
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, p.width, p.height);
        return nullptr;
    }
    if (p.depth == 1) {
        DIB_palette_alloc(dib);
        // A set bit is black.
        if (PXRGBQuad* palette = DIB_palette_pointer_get(dib)) {
            palette[0] = PXRGBQuad{255, 255, 255, 0};
            palette[1] = PXRGBQuad{0, 0, 0, 0};
        }
    }
    return dib;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The preview's rows: hexadecimal in comment lines, each row starting on a byte; 0 is white and
// the largest value black. Rows the text does not hold are left white with a warning.
int32_t interchange_rows(IO_context* io, line_reader& lines, const interchange_preview& p) {
    const int64_t stored = (p.width * p.depth + 7) / 8;
    std::vector<uint8_t> packed(static_cast<size_t>(stored));
    std::vector<uint8_t> row(static_cast<size_t>(p.depth == 1 ? stored : p.width));
    const int32_t most = (1 << p.depth) - 1;
    std::string line;
    int64_t y = 0, filled = 0;
    int high = -1;
    while (y < p.height && lines.next(line)) {
        if (line.compare(0, 12, "%%EndPreview") == 0 || line.empty() || line[0] != '%') break;
        for (size_t i = 1; i < line.size() && y < p.height; ++i) {
            const int v = hex_value(line[i]);
            if (v < 0) continue;  // spaces between the digits
            if (high < 0) {
                high = v;
                continue;
            }
            packed[static_cast<size_t>(filled++)] = static_cast<uint8_t>(high << 4 | v);
            high = -1;
            if (filled < stored) continue;
            filled = 0;
            if (p.depth == 1) {
                std::copy(packed.begin(), packed.end(), row.begin());
            } else {
                for (int64_t x = 0; x < p.width; ++x) {
                    const int64_t bit = x * p.depth;
                    const int v8 = packed[static_cast<size_t>(bit / 8)] >> (8 - p.depth - bit % 8) & most;
                    row[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - v8 * 255 / most);
                }
            }
            if (IO_raster_set(io, row.data(), y, static_cast<int64_t>(row.size())) != 0 || KR_error_check())
                return KR_error_check();
            ++y;
        }
    }
    if (y < p.height) KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, p.height, "The preview ends before its last row");
    return KR_error_check();
}

// The interchange preview, or false with an error recorded: -2392 for text without one.
bool preview_find(line_reader& lines, interchange_preview* p) {
    if (interchange_find(lines, p)) return true;
    if (!KR_error_check()) KR_ERR(KR_E_EPS_FILE_NO_SCREEN_PREVIEW, 0, 0);
    return false;
}

int32_t plain_header_read(IO_context* io, PXDIB** info) {
    IO_seek(io, 0, OS_SEEK_BEGIN);
    line_reader lines(io);
    interchange_preview p;
    if (!preview_find(lines, &p)) return KR_error_check();
    PXDIB* dib = interchange_describe(p);
    if (!dib) return KR_error_check();
    if (info) {
        *info = dib;
    } else {
        DIB_info_delete(dib);
    }
    return 0;
}

int32_t plain_read(IO_context* io) {
    IO_seek(io, 0, OS_SEEK_BEGIN);
    line_reader lines(io);
    interchange_preview p;
    if (!preview_find(lines, &p)) return KR_error_check();
    fltr_info_scope dib{interchange_describe(p)};
    if (!dib.info) return KR_error_check();
    // Two hexadecimal digits a stored byte.
    if (IO_raster_budget_check(dib.info, IO_stream_length_get(io), 1) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, dib.info) != 0 || KR_error_check()) return KR_error_check();
    return interchange_rows(io, lines, p);
}

}  // namespace

int32_t EPS_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 4) return 0;
    if (std::memcmp(bytes, EPS_DOS_MAGIC, 4) == 0) return 1;
    // Plain EPS: "%!PS-Adobe-n.n EPSF-n.n" on its first line.
    const auto n = static_cast<size_t>(count);
    if (n < sizeof kPlainMagic - 1 || std::memcmp(bytes, kPlainMagic, sizeof kPlainMagic - 1) != 0) return 0;
    const auto* end = std::find_if(bytes, bytes + n, [](uint8_t c) { return c == '\n' || c == '\r'; });
    const std::string first(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
    return first.find(" EPSF-") != std::string::npos ? 1 : 0;
}

namespace {

// The points a DOS EPS file's bounding box spans, from the comments at the start of its PostScript
// section; false without one (none, "(atend)", empty or past the metafile's 16-bit sides).
bool bounding_box_find(IO_context* io, const EpsDosHeader& h, uint32_t* width, uint32_t* height) {
    if (h.ps_offset == 0 || IO_seek(io, h.ps_offset, OS_SEEK_BEGIN) != h.ps_offset) return false;
    line_reader lines(io);
    const int64_t search = std::min<int64_t>(h.ps_length, kPreviewSearch);
    std::string line;
    bool first = true;
    while (lines.consumed() < search && lines.next(line)) {
        if (first && line.compare(0, 2, "%!") != 0) return false;
        first = false;
        if (line.compare(0, 13, "%%EndComments") == 0 || (!line.empty() && line[0] != '%')) return false;
        if (line.compare(0, 14, "%%BoundingBox:") != 0) continue;
        double llx = 0, lly = 0, urx = 0, ury = 0;
        if (std::sscanf(line.c_str() + 14, "%lf %lf %lf %lf", &llx, &lly, &urx, &ury) != 4) return false;
        const double w = urx - llx, ht = ury - lly;
        if (!(w >= 1 && ht >= 1 && w <= 32767 && ht <= 32767)) return false;
        *width = static_cast<uint32_t>(w + 0.5);
        *height = static_cast<uint32_t>(ht + 0.5);
        return true;
    }
    return false;
}

// The WMF filter's controls for a DOS EPS file's metafile preview: the picture is the page, a
// pixel a point, as other readers of EPS give it: the bounding box's size, whatever units the
// metafile's window counts in, or the placeable header's box at 72 dots an inch. Null (the
// filter's own) for a TIFF preview. Leaves the stream at the preview.
void* preview_controls(IO_context* io, const EpsDosHeader& h, uint32_t format, fltr_local_controls& controls) {
    if (format != FMT_WMF) {
        preview_seek(io, h);
        return nullptr;
    }
    uint32_t width = 0, height = 0;
    if (bounding_box_find(io, h, &width, &height)) {
        controls.set("PREVIEW_WIDTH", width);
        controls.set("PREVIEW_HEIGHT", height);
    }
    controls.set("PREVIEW_DPI", 72u);
    preview_seek(io, h);
    return controls.get();
}

}  // namespace

int32_t EPS_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    if (!dos_eps(io)) {
        if (compression) *compression = 0;
        return plain_header_read(io, info);
    }
    EpsDosHeader h{};
    if (EPS_dos_header_read(io, &h) != 0) return KR_error_check();
    const uint32_t format = preview_seek(io, h);
    if (KR_error_check()) return KR_error_check();
    // Without a preview there is no page to describe: no description is no success.
    if (format == 0) return KR_FAIL(KR_E_EPS_FILE_NO_SCREEN_PREVIEW, 0, 0);
    fltr_local_controls controls(FMT_WMF);
    void* block = preview_controls(io, h, format, controls);
    // The preview's first page is the picture, whichever page is asked for, as the read takes it:
    // the description must be the one the read then gives.
    if (ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, format, io, info, compression, 1, nullptr, block) != 0)
        KR_ERR(KR_E_CANT_READ_HEADER, format, 0);
    return KR_error_check();
}

int32_t EPS_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    if (!dos_eps(io)) return plain_read(io);
    EpsDosHeader h{};
    if (EPS_dos_header_read(io, &h) != 0) return KR_error_check();
    const uint32_t format = preview_seek(io, h);
    if (KR_error_check()) return KR_error_check();
    if (format == 0) return KR_FAIL(KR_E_EPS_FILE_NO_SCREEN_PREVIEW, 0, 0);
    fltr_local_controls controls(FMT_WMF);
    ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, format, io, 1, 1, nullptr, preview_controls(io, h, format, controls));
    return KR_error_check();
}
