// PCX reading: detection, the header step with its metadata and palette, the page description and
// the rows (raw or run-length coded lines of colour planes). The DCX filter runs the same steps
// for each of its pages.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "pcx_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

// Colour space of four 8-bit planes: RGB with alpha.
constexpr int32_t kRgbAlpha = 0x101;
// Also the owner of the items of a DCX page, since that filter runs the same header step.
constexpr const char* kOwner = "PCX";

// The built-in 16 colours of version-3 files, red, green, blue.
constexpr uint8_t kBuiltin16[16][3] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},   {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {128, 128, 128}, {192, 192, 192}, {0, 0, 255},     {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

// A value goes two ways: into the tag set, if the context has one, and to the application's
// metadata callback. The two other report functions do the same for their types.
void report_u8(IO_context* io, const char* name, int32_t number, uint8_t v) {
    if (IO_tag_set_exists(io)) IO_tag_byte_set(io, static_cast<uint32_t>(number), v);
    PCX_metad_report(io, kOwner, name, number, METAD_UINT8, &v, 1);
}

void report_u16(IO_context* io, const char* name, int32_t number, uint16_t v) {
    if (IO_tag_set_exists(io)) IO_tag_word_set(io, static_cast<uint32_t>(number), v);
    PCX_metad_report(io, kOwner, name, number, METAD_UINT16, &v, 1);
}

void report_bytes(IO_context* io, const char* name, int32_t number, const uint8_t* v, int32_t n) {
    if (IO_tag_set_exists(io)) IO_tag_set(io, static_cast<uint32_t>(number), 13, v, n);
    PCX_metad_report(io, kOwner, name, number, METAD_UNDEFINED, v, n);
}

// Runs between the opening and the closing group of PCX_header_step, so the application gets the
// items inside the group.
void header_report(IO_context* io, const PcxHeader& h) {
    report_u8(io, "Manufacturer", 400, h.manufacturer);
    report_u8(io, "VersionInfo", 401, h.version);
    report_u8(io, "Encode", 402, h.encode);
    report_u8(io, "BitPerPlane", 403, h.bits_per_plane);
    report_u16(io, "X1", 404, h.x1);
    report_u16(io, "Y1", 405, h.y1);
    report_u16(io, "X2", 406, h.x2);
    report_u16(io, "Y2", 407, h.y2);
    report_u16(io, "H_Res", 408, h.h_res);
    report_u16(io, "V_Res", 409, h.v_res);
    report_bytes(io, "PaletteTable", 410, h.palette_table, 48);
    report_u8(io, "VideoMode", 411, h.video_mode);
    report_u8(io, "NumOfPlanes", 412, h.planes);
    report_u16(io, "BytesPerLine", 413, h.bytes_per_line);
    report_u16(io, "PaletteInfo", 414, h.palette_info);
    report_u16(io, "ScannerH_Res", 415, h.h_res);
    report_u16(io, "ScannerV_Res", 416, h.v_res);
    report_bytes(io, "Extra", 417, h.extra, 54);
}

// Needs the header fields filled in already, as depth and version choose the source of the
// colours. page_end is the end of this page, which in a DCX file need not be the end of the
// stream.
void palette_fill(IOb_buffer* b, PcxHeader* h, int64_t page_start, int64_t page_end) {
    std::memset(h->palette, 0, sizeof(h->palette));
    const int32_t bits = h->bits();
    if (bits == 1) {
        const uint8_t* t = h->palette_table;
        const bool white_first = t[0] == 255 && t[1] == 255 && t[2] == 255 && t[3] == 0 && t[4] == 0 && t[5] == 0;
        // Only an exact white, black pair in the header puts white at index 0; any other pair
        // counts as black, white. The other entry is black from the memset.
        h->palette[white_first ? 0 : 1] = PXRGBQuad{255, 255, 255, 0};
        return;
    }
    if (bits < 8) {
        for (int i = 0; i < 16; ++i) {
            // Applies to 2 and 3 bits as well as 4. The stored order is red, green, blue and the
            // quad's is blue, green, red, hence the reversed indexes.
            const uint8_t* e = h->version == PCX_VERSION_BUILTIN_PALETTE ? kBuiltin16[i] : h->palette_table + 3 * i;
            h->palette[i] = PXRGBQuad{e[2], e[1], e[0], 0};
        }
        return;
    }
    if (bits >= 24 || h->version != PCX_VERSION_PALETTE256) return;
    // The rows are read from where the header ended, so the position has to be put back after the
    // visit to the end of the page.
    const int64_t back = IOb_tell64(b);
    const int64_t at = page_end - PCX_PALETTE256_SIZE;
    const uint8_t* p = nullptr;
    // The colours must not overlap the header: a page shorter than 128 + 769 = 897 bytes has no
    // room for them and gets the grey ramp below.
    if (at >= page_start + PCX_HEADER_SIZE && IOb_seek64(b, at, OS_SEEK_BEGIN) == at) {
        p = IOb_read_get(b, static_cast<uint32_t>(PCX_PALETTE256_SIZE));
    }
    for (int i = 0; i < 256; ++i) {
        // The first of the 769 bytes is the marker, so entry i starts at 1 + 3 × i. Without
        // colours, index i becomes grey i.
        const uint8_t* e = p ? p + 1 + 3 * i : nullptr;
        const uint8_t v = static_cast<uint8_t>(i);
        h->palette[i] = e ? PXRGBQuad{e[2], e[1], e[0], 0} : PXRGBQuad{v, v, v, 0};
    }
    IOb_seek64(b, back, OS_SEEK_BEGIN);
}

// Two to four planes of one bit each: the bits of a pixel, plane 0 lowest, index the 16 colours of
// the header (a 4-bit page).
bool bit_planes(const PcxHeader& h) { return h.bits_per_plane == 1 && h.planes >= 2 && h.planes <= 4; }

// The page's bits per pixel: 2 and 3 bit planes make a 4-bit page; four 8-bit planes are red,
// green, blue and alpha.
int32_t page_bits(const PcxHeader& h) { return bit_planes(h) ? 4 : h.bits(); }

// The bytes of one stored line, all planes.
int64_t line_length(const PcxHeader& h) {
    switch (h.bits()) {
        case 1:
        case 8: return h.bytes_per_line;
        case 24: return 3 * int64_t{h.bytes_per_line};
        // The planes of a line follow one another, bytes_per_line each: three 1-bit planes of 8
        // bytes make a line of 24.
        default: return int64_t{h.planes} * h.bytes_per_line;
    }
}

// Pixels one line covers: fewer than the width leave zeros at the right.
int64_t line_pixels(const PcxHeader& h) {
    const int64_t bpl = h.bytes_per_line;
    // Tested before the switch because each plane holds one bit of every pixel: the number of
    // planes adds depth, not width.
    if (bit_planes(h)) return 8 * bpl;
    switch (h.bits()) {
        case 1: return 8 * bpl;
        // Two pixels a byte: a line of 31 bytes covers 62 pixels.
        case 4: return 2 * line_length(h);
        default: return bpl;
    }
}

// The run-length decoder: fills whole lines from one byte stream; a run may carry over into the
// next lines.
class line_decoder {
public:
    // Reads on from the buffer's position, so the header must be behind it. One decoder has to
    // serve all lines of a page, as the rest of a run and the end of data are kept between calls.
    line_decoder(IOb_buffer* b, bool coded) : b_(b), coded_(coded) {}
    // Fills line (zeroed first); false once the data has ended before the line was full.
    bool fill(uint8_t* line, int64_t n) {
        std::memset(line, 0, static_cast<size_t>(n));
        if (!coded_) {
            if (ended_) return false;
            // Lines of the widest pages are larger than the buffer's window: read as a copy.
            const int64_t before = IOb_tell64(b_);
            IOb_read(b_, line, static_cast<uint32_t>(n));
            // Success is judged by how far the position moved. After a short read the bytes that
            // came stay in the line and the rest is zero.
            if (IOb_tell64(b_) - before == n) return true;
            ended_ = true;
            return false;
        }
        int64_t i = 0;
        // The rest of the last run comes before any new byte. A run of 10 on lines of 4 gives 4,
        // leaves 6, gives 4, leaves 2, and the third line starts with those 2.
        if (carry_ > 0) {
            const int64_t k = std::min(carry_, n);
            std::memset(line, carry_value_, static_cast<size_t>(k));
            carry_ -= k;
            i = k;
        }
        while (i < n) {
            uint8_t c = 0;
            if (ended_ || !IOb_byte_read(b_, &c)) {
                ended_ = true;
                return false;
            }
            // 0xC0 itself is a literal, since its count would be 0. A count byte is thus at least
            // 0xC1 and stands for 1 to 63 copies, so each pass moves on.
            if (c <= PCX_RUN_FLAG) {
                line[i++] = c;
                continue;
            }
            uint8_t v = 0;
            // A count whose value byte is missing ends the data; nothing is written for it.
            if (!IOb_byte_read(b_, &v)) {
                ended_ = true;
                return false;
            }
            const int64_t count = c & 0x3F;
            // Cut at the end of the line, so the memset cannot pass it; the copies left over go to
            // carry_, which is 0 when the run fits.
            const int64_t k = std::min(count, n - i);
            std::memset(line + i, v, static_cast<size_t>(k));
            i += k;
            carry_ = count - k;
            carry_value_ = v;
        }
        return true;
    }

private:
    IOb_buffer* b_;
    bool coded_;
    // Once set it stays set: each later line comes back zeroed and false without another read.
    bool ended_ = false;
    int64_t carry_ = 0;
    uint8_t carry_value_ = 0;
};

}  // namespace

void PCX_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind) {
    // What the conversion allocates under this tag is freed in one call right after it, so nothing
    // from the call may be kept.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, owner, owner, static_cast<int32_t>(format), kind, nullptr, 0, 0, 1);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

void PCX_metad_report(IO_context* io, const char* owner, const char* name, int32_t number, int32_t type,
                      const void* value, int32_t count) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, owner, name, number, 2, value, type, count, 0);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

int32_t PCX_header_step(IO_context* io, IOb_buffer* b, PcxHeader* h, int32_t* compression, int64_t page_end) {
    // On failure the caller sees a zeroed header, not leftovers.
    std::memset(h, 0, sizeof(*h));
    // Closed below on every path, a short or foreign header included, so the application always
    // gets the group's end.
    PCX_metad_group(io, kOwner, FMT_PCX, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const int64_t start = IOb_tell64(b);
    uint8_t p[PCX_HEADER_SIZE];
    IOb_read(b, p, PCX_HEADER_SIZE);
    // Counted from the start position, which for a page of a DCX file is not 0.
    const int64_t got = IOb_tell64(b) - start;
    if (got != PCX_HEADER_SIZE) {
        KR_ERR(KR_E_CANT_READ_HEADER, PCX_HEADER_SIZE, got);
    } else if (p[0] != PCX_MANUFACTURER) {
        KR_ERR(KR_E_INVALID_FILE_TYPE, p[0], PCX_MANUFACTURER);
    } else {
        h->manufacturer = p[0];
        h->version = p[1];
        h->encode = p[2];
        h->bits_per_plane = p[3];
        h->x1 = load_le16(p + 4);
        h->y1 = load_le16(p + 6);
        h->x2 = load_le16(p + 8);
        h->y2 = load_le16(p + 10);
        h->h_res = load_le16(p + 12);
        h->v_res = load_le16(p + 14);
        std::memcpy(h->palette_table, p + 16, 48);
        h->video_mode = p[64];
        h->planes = p[65];
        h->bytes_per_line = load_le16(p + 66);
        h->palette_info = load_le16(p + 68);
        h->h_screen = load_le16(p + 70);
        h->v_screen = load_le16(p + 72);
        std::memcpy(h->extra, p + 74, 54);
        // Any nonzero encode byte counts as run-length coding, the same test PCX_rows_read uses
        // for its decoder.
        if (compression) *compression = h->encode != 0 ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
        header_report(io, *h);
        // Last, as it uses the version, depth and palette bytes stored above. It leaves the buffer
        // just after the header.
        palette_fill(b, h, start, page_end);
    }
    PCX_metad_group(io, kOwner, FMT_PCX, 3);
    return KR_error_check();
}

PXDIB* PCX_describe(const PcxHeader& h) {
    const int32_t bits = page_bits(h);
    // Two to four 1-bit planes have already become 4 here, while a single plane of 2 bits is
    // refused. 32 bits pass only as four planes of 8.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && !(bits == 32 && h.planes == 4)) {
        KR_ERR(KR_E_INVALID_FILE_TYPE, bits, 0);
        return nullptr;
    }
    // X2 and Y2 are inclusive; an edge before its start is no size at all.
    const int64_t width = int64_t{h.x2} - h.x1 + 1, height = int64_t{h.y2} - h.y1 + 1;
    if (width <= 0 || height <= 0 || h.bytes_per_line == 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, width, height);
        return nullptr;
    }
    // The screen fields stand in only when both resolutions are zero; one nonzero value keeps the
    // header's pair.
    const bool screen = h.h_res == 0 && h.v_res == 0;
    const PXResolution res{static_cast<int16_t>(screen ? h.h_screen : h.h_res), 1,
                           static_cast<int16_t>(screen ? h.v_screen : h.v_res), 1, 3};
    PXDIB* info = nullptr;
    const int32_t status = bits == 32 ? DIB_info_create_equal_channels(&info, width, height, kRgbAlpha, 4, 8)
                                      : DIB_info_create_cnvt_res(&info, width, height, bits, 0, &res);
    // The call for equal channels takes no resolution, so a 32-bit page gets it here.
    if (bits == 32 && status == 0 && info) DIB_resolution_set(info, &res);
    if (status != 0 || !info) {
        // Records an error only if the failed call left none, so the first cause is kept and null
        // never comes back without an error.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, width, height);
        DIB_info_delete(info);
        return nullptr;
    }
    if (bits <= 8) {
        DIB_palette_alloc(info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info);
        // The smaller of the two tables limits the copy: the image's own entries, or the header's
        // 256.
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), 256);
        if (entries && n > 0) std::memcpy(entries, h.palette, static_cast<size_t>(n) * sizeof(PXRGBQuad));
    }
    return info;
}

int32_t PCX_rows_read(IO_context* io, IOb_buffer* b, const PcxHeader& h, PXDIB* info, int64_t stream_length) {
    // Must come before the image is created: a small file can claim a huge page in its header.
    if (IO_raster_budget_check(info, stream_length, PCX_RASTER_BYTES_PER_STREAM_BYTE) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);

    const int64_t w = DIB_width_get(info), height = DIB_height_get(info);
    const int32_t bits = page_bits(h);
    const int64_t n = line_length(h);
    const int64_t row_size = IO_raster_size_get(info);
    if (n <= 0 || row_size <= 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, bits, 0);
    // Only a warning: the page is still delivered, its uncovered columns zero.
    if (line_pixels(h) < w) {
        KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, h.bytes_per_line, w, "BytesPerLine does not cover the width");
    }
    std::vector<uint8_t> line(static_cast<size_t>(n));
    std::vector<uint8_t> row(static_cast<size_t>(row_size));
    const int64_t bpl = h.bytes_per_line;
    // Bounds each loop by both the row and the stored line. Lines are often padded, so they may
    // cover more than the width.
    const int64_t cover = std::min(w, line_pixels(h));
    line_decoder decoder(b, h.encode != 0);
    bool warned = false;
    for (int64_t y = 0; y < height; ++y) {
        // Data that ends early does not stop the page: the remaining rows are delivered zeroed,
        // with one warning giving the number of rows from this one on.
        if (!decoder.fill(line.data(), n) && !warned) {
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, height - y, 0, "Unexpected end of data");
            warned = true;
        }
        uint8_t* out = row.data();
        const uint8_t* in = line.data();
        std::memset(out, 0, static_cast<size_t>(row_size));
        switch (bits) {
            // A padded line can be longer than the row, so the smaller size is copied.
            case 1: std::memcpy(out, in, static_cast<size_t>(std::min(bpl, row_size))); break;
            case 4:
                if (bit_planes(h)) {
                    const int planes = h.planes;
                    for (int64_t x = 0; x < cover; ++x) {
                        const int64_t at = x >> 3;
                        // The leftmost pixel is the highest bit. Pixel 10 is in byte 1 at shift 5;
                        // bits 1, 0, 1 from planes 0, 1, 2 give index 1 + 4 = 5.
                        const int shift = 7 - static_cast<int>(x & 7);
                        uint8_t v = 0;
                        for (int k = 0; k < planes; ++k)
                            v |= static_cast<uint8_t>(((in[k * bpl + at] >> shift) & 1) << k);
                        out[x] = v;
                    }
                } else {
                    for (int64_t x = 0; x < cover; ++x) {
                        const uint8_t byte = in[x >> 1];
                        // The high half is the left pixel, and each index gets a byte of its own:
                        // 01 23 becomes 0, 1, 2, 3.
                        out[x] = (x & 1) ? (byte & 0x0F) : (byte >> 4);
                    }
                }
                break;
            case 8: std::memcpy(out, in, static_cast<size_t>(cover)); break;
            case 32:
                for (int64_t x = 0; x < cover; ++x) {
                    // Gathers the four planes into pixels: sample k of pixel x comes from byte x
                    // of plane k.
                    for (int64_t k = 0; k < 4; ++k) out[4 * x + k] = in[k * bpl + x];
                }
                break;
            default:
                for (int64_t x = 0; x < cover; ++x) {
                    out[3 * x] = in[x];
                    out[3 * x + 1] = in[bpl + x];
                    out[3 * x + 2] = in[2 * bpl + x];
                }
                break;
        }
        if (bits == 1 && cover < w) {
            // Bits past what the line covers stay 0.
            const int64_t full = cover >> 3;
            if ((cover & 7) && full < row_size) out[full] &= static_cast<uint8_t>(0xFF00u >> (cover & 7));
        }
        // A row that is refused ends the loop; the cause is in the error list, which makes the
        // result.
        if (IO_raster_set(io, out, y, row_size) != 0) break;
    }
    return KR_error_check();
}

int32_t PCX_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    // Four bytes are enough, as only bytes 0 to 3 are looked at.
    if (!bytes || count < 4) return 0;
    // The bits a plane are 1, 2, 4 or 8: without that test a Halo CUT file 10 pixels wide and one
    // line high (0A 00 01 00) would be taken.
    const uint8_t bits = bytes[3];
    // Byte 2 must be exactly 1, so a file of raw lines is not detected and has to be opened with
    // its format named.
    return bytes[0] == PCX_MANUFACTURER && bytes[1] < 6 && bytes[2] == 1 &&
                   (bits == 1 || bits == 2 || bits == 4 || bits == 8)
               ? 1
               : 0;
}

int32_t PCX_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    // Set first, so the caller holds null whenever the call fails.
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 4096, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    PcxHeader h;
    // A PCX stream is one page, so its colours are sought before the end of the stream.
    if (PCX_header_step(io, b.get(), &h, compression, b.get()->end) != 0) return KR_error_check();
    PXDIB* described = PCX_describe(h);
    // The description passes to the caller only if no error was recorded; otherwise it is deleted
    // here.
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

int32_t PCX_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    PcxHeader h;
    // The header is parsed again, as nothing is kept from PCX_header_read; its metadata is
    // therefore reported again too.
    if (PCX_header_step(io, b.get(), &h, nullptr, b.get()->end) != 0) return KR_error_check();
    // The scope keeps the description until the rows are delivered and releases it on each return.
    fltr_info_scope info{PCX_describe(h)};
    if (!info.info) return KR_error_check();
    return PCX_rows_read(io, b.get(), h, info.info, b.get()->end);
}
