// The JFIF reader: drives the JPEG decoder over the stream, turns the marker segments into the
// image description, resolution and metadata items, and the decoded bands into rows of the page
// being loaded (grey, RGB, CMYK, or 16-bit samples for 12-bit and lossless data).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "io/io_budget.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "jfif_filter.h"
#include "jfif_read.h"
#include "jpg_coef_vector.h"
#include "jpeg_codec.h"
#include "metadata/xmp_reader.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "platform/common/byte_order.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_err_scope.h"
#include "runtime/kr_memm.h"
#include "tif_ifd_metadata.h"
#include "xif_calls.h"

namespace {

struct icc_chunk {
    int64_t offset = 0;
    int32_t length = 0;
    bool used = false;
};

struct read_context {
    IO_context* io = nullptr;
    JfifControlBlock controls{};
    bool header_only = false;
    PXResolution resolution{300, 1, 300, 1, 3};
    bool density_found = false;
    bool adobe = false;
    uint8_t adobe_transform = 0;
    int32_t frame_kind = 0;
    int32_t precision = 8;
    int32_t width = 0, height = 0, components = 0;
    int32_t component_ids[4] = {};
    PXDIB* info = nullptr;
    bool created = false;
    std::vector<uint8_t> row;
    icc_chunk icc[256];
    int32_t icc_count = 0;
    // One past the lowest row handed over: every row above it arrived or was left cleared, so the
    // page is whole when this reaches the height. A count of handovers would not say so: a row
    // handed over twice would stand for one never sent.
    int32_t rows_reached = 0;
    bool scan_seen = false;  // an SOS arrived: the image data began
    // Non-interleaved sequential frames: each scan's components go into whole-image planes of
    // level-shifted samples (one or two bytes), converted and delivered after the last scan.
    bool planar = false;
    std::vector<uint8_t> planes[JPEG_MAX_COMPONENTS];
    bool covered[JPEG_MAX_COMPONENTS] = {};  // a scan coded the component
    int32_t vector_paths = 0;
    // Read from an "Exif" APP1 segment under CALLER_ID 71 (owned; freed with the context).
    XIF_INFO* exif = nullptr;
    KR_memm_tag exif_tag = 0;  // the blocks of its read
    // The JFIF or JFXX thumbnail: stream offset (-1 none), kind (0 JFIF RGB; JFXX 0x10, 0x11,
    // 0x13) and size.
    int64_t thumbnail_offset = -1;
    int32_t thumbnail_kind = 0;
    int32_t thumbnail_width = 0, thumbnail_height = 0;
    // A frame header after the image's own: the image ends there.
    bool second_frame = false;
    // A camera RAW caller's hooks: it makes the page and places the lossless rows itself.
    const JpgLosslessHooks* hooks = nullptr;
    std::vector<uint16_t> hook_row;

    read_context() = default;
    read_context(const read_context&) = delete;
    read_context& operator=(const read_context&) = delete;
    ~read_context() {
        if (exif && XIF_info_delete) XIF_info_delete(exif);
        if (exif_tag) KR_memm_free_all(exif_tag, __FILE__, __LINE__);
    }
};

bool exif_caller(const read_context* c) { return c->controls.caller_id == JPG_CALLER_EXIF_JPEG; }

// The outer group of every read: "EXIF" 71 for that caller, else "JFIF" 21.
void outer_group(IO_context* io, const JfifControlBlock& controls, int32_t kind) {
    if (controls.caller_id == JPG_CALLER_EXIF_JPEG) {
        JPG_item(io, "EXIF", JPG_CALLER_EXIF_JPEG, kind);
    } else {
        JPG_item(io, "JFIF", static_cast<int32_t>(FMT_JPG), kind);
    }
}

void group_size(IO_context* io, const char* group, int32_t id, const char* size_name, int32_t size_id, int32_t length) {
    JPG_item(io, group, id, 1);
    const uint16_t n = static_cast<uint16_t>(length);
    JPG_item(io, size_name, size_id, 2, &n, JPG_ITEM_U16, 1);
}

// APP0: JFIF header (resolution, thumbnail size), JFXX extension, anything else as bytes. Fields
// are read only where the segment holds them.
void app0(read_context* c, int64_t offset, int32_t length, const uint8_t* p) {
    IO_context* io = c->io;
    group_size(io, "APP0", JPEG_MARKER_APP0, "APP0_DATASIZE", 60224, length);
    if (length >= 14 && std::memcmp(p, "JFIF", 4) == 0) {
        const uint16_t version = load_be16(p + 5);
        const uint8_t units = p[7];
        uint16_t x = load_be16(p + 8), y = load_be16(p + 10);
        const uint8_t tw = p[12], th = p[13];
        int32_t unit = units == 1 ? 3 : units == 2 ? 4 : 1;
        if (x < 1 || y < 1) {
            x = y = 0;
            unit = 1;
        }
        c->resolution = {x, 1, y, 1, unit};
        c->density_found = x != 0;
        JPG_item(io, "JFIF_HEADER", 200, 2, p, JPG_ITEM_TEXT, 4);
        JPG_item(io, "Version", 201, 2, &version, JPG_ITEM_U16, 1);
        JPG_item(io, "ResolutionUnits", 202, 2, &units, JPG_ITEM_U8, 1);
        const uint16_t rx = load_be16(p + 8), ry = load_be16(p + 10);
        JPG_item(io, "ResolutionX", 203, 2, &rx, JPG_ITEM_U16, 1);
        JPG_item(io, "ResolutionY", 204, 2, &ry, JPG_ITEM_U16, 1);
        if (tw != 0) {
            JPG_item(io, "ThumbnailWidth", 205, 2, &tw, JPG_ITEM_U8, 1);
            JPG_item(io, "ThumbnailHeight", 206, 2, &th, JPG_ITEM_U8, 1);
            c->thumbnail_offset = offset + 14;
            c->thumbnail_kind = 0;
            c->thumbnail_width = tw;
            c->thumbnail_height = th;
        }
    } else if (length >= 5 && std::memcmp(p, "JFXX", 4) == 0 && c->thumbnail_offset < 0) {
        JPG_item(io, "JFIF_EX_HEADER", 209, 2, p, JPG_ITEM_TEXT, 4);
        if (length >= 6) JPG_item(io, "ExtensionCode", 210, 2, p + 5, JPG_ITEM_U8, 1);
        if (length >= 8 && (p[5] == 0x11 || p[5] == 0x13)) {
            JPG_item(io, "ThumbnailWidth", 205, 2, p + 6, JPG_ITEM_U8, 1);
            JPG_item(io, "ThumbnailHeight", 206, 2, p + 7, JPG_ITEM_U8, 1);
            c->thumbnail_offset = offset + 8;
            c->thumbnail_width = p[6];
            c->thumbnail_height = p[7];
        } else if (length >= 6 && p[5] == 0x10) {
            c->thumbnail_offset = offset + 6;
        }
        if (c->thumbnail_offset >= 0) c->thumbnail_kind = p[5];
    } else {
        JPG_item(io, "DATA", JPEG_MARKER_APP0, 2, p, JPG_ITEM_BYTES, length);
    }
    JPG_item(io, "APP0", JPEG_MARKER_APP0, 3);
}

// Photoshop image resources: the resolution record sets the density when the file has none yet;
// the resources themselves are reported by the TIFF family's resource walk (the IPTC-NAA record
// as datasets, every other resource as bytes).
void app13(read_context* c, int32_t length, const uint8_t* p) {
    IO_context* io = c->io;
    group_size(io, "APP13", JPEG_MARKER_APP13, "APP13_DATASIZE", 60237, length);
    JPG_item(io, "PHOTOSHOP_HEADER", 59915, 2, p, JPG_ITEM_TEXT, 13);
    uint64_t at = 14;
    const uint64_t end = static_cast<uint64_t>(length);
    while (!c->density_found && at + 12 <= end && std::memcmp(p + at, "8BIM", 4) == 0) {
        const uint16_t id = load_be16(p + at + 4);
        uint64_t next = at + 6;
        next += (1 + uint64_t{p[next]} + 1) & ~uint64_t{1};
        if (next + 4 > end) break;
        const uint32_t size = load_be32(p + next);
        next += 4;
        if ((size & 0x80000000u) || next + size > end) break;
        if (id == 0x03ED && size >= 12) {
            const auto fixed = [](const uint8_t* q) {
                const int32_t v = static_cast<int32_t>(std::lround(load_be32(q) / 65536.0));
                return v == 0 ? 300 : v;
            };
            c->resolution = {fixed(p + next), 1, fixed(p + next + 8), 1, 3};
            c->density_found = true;
        }
        at = next + size + (size & 1);
    }
    if (length > 14) {
        const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        TIF_PSIR_metad_report(io, tag, static_cast<int32_t>(FMT_JPG), p + 14, static_cast<uint64_t>(length - 14), -1,
                              nullptr);
        KR_memm_free_all(tag, __FILE__, __LINE__);
    }
    JPG_item(io, "APP13", JPEG_MARKER_APP13, 3);
}

void com(read_context* c, int32_t length, const uint8_t* p) {
    IO_context* io = c->io;
    group_size(io, "COM", JPEG_MARKER_COM, "APP16_DATASIZE", 60254, length);
    if (length == 0) {
        JPG_item(io, "Comment", JPEG_MARKER_COM, 2, nullptr, JPG_ITEM_TEXT, 0);
    } else {
        const int32_t n = p[length - 1] == 0 ? length - 1 : length;
        std::vector<uint8_t> text(p, p + n);
        text.push_back(0);
        JPG_item(io, "Comment", JPEG_MARKER_COM, 2, text.data(), JPG_ITEM_TEXT, n);
    }
    JPG_item(io, "COM", JPEG_MARKER_COM, 3);
}

void app_other(read_context* c, uint16_t marker, int32_t length, const uint8_t* p) {
    static const char* const kNames[16] = {"APP0", "APP1", "APP2",  "APP4",  "APP4",  "APP5",  "APP6",  "APP7",
                                           "APP8", "APP9", "APP10", "APP11", "APP12", "APP13", "APP14", "APP15"};
    static const char* const kSizes[16] = {"APP0_DATASIZE",  "APP1_DATASIZE",  "APP2_DATASIZE",  "APP4_DATASIZE",
                                           "APP4_DATASIZE",  "APP5_DATASIZE",  "APP6_DATASIZE",  "APP7_DATASIZE",
                                           "APP8_DATASIZE",  "APP9_DATASIZE",  "APP10_DATASIZE", "APP11_DATASIZE",
                                           "APP12_DATASIZE", "APP13_DATASIZE", "APP14_DATASIZE", "APP15_DATASIZE"};
    const int32_t n = marker - JPEG_MARKER_APP0;
    group_size(c->io, kNames[n], marker, kSizes[n], marker - 5280, length);
    JPG_item(c->io, "DATA", marker, 2, p, JPG_ITEM_BYTES, length);
    JPG_item(c->io, kNames[n], marker, 3);
}

void icc_record(read_context* c, int64_t offset, int32_t length, const uint8_t* p) {
    if (length < 14) return;
    for (int32_t slot = p[12]; slot < 256; ++slot) {
        if (c->icc[slot].used) continue;
        c->icc[slot] = {offset + 14, length - 14, true};
        ++c->icc_count;
        return;
    }
}

// The ICC chunks in slot order, handed to the load as the image's profile.
int32_t icc_join(read_context* c) {
    if (c->icc_count == 0) return 0;
    std::vector<uint8_t> profile;
    const int32_t first = c->icc[0].used ? 0 : 1;
    const int64_t back = IO_tell(c->io);
    int32_t r = 0;
    for (int32_t slot = first, seen = 0; slot < 256 && seen < c->icc_count; ++slot) {
        if (!c->icc[slot].used) continue;
        ++seen;
        const size_t at = profile.size();
        profile.resize(at + static_cast<size_t>(c->icc[slot].length));
        IO_seek(c->io, c->icc[slot].offset, 0);
        const int32_t got = IO_read(c->io, profile.data() + at, c->icc[slot].length);
        if (got != c->icc[slot].length) {
            r = KR_FAIL(KR_E_CANT_READ_HEADER, c->icc[slot].length, got);
            break;
        }
    }
    IO_seek(c->io, back, 0);
    if (r == 0 && !profile.empty()) IO_ICC_get(c->io, profile.data(), static_cast<int64_t>(profile.size()));
    return r;
}

// The reader delivers quantized coefficients instead of samples (8-bit DCT frames only).
bool coefficient_mode(const read_context* c) {
    return c->controls.load_save_dct && c->frame_kind != 1 && c->precision == 8;
}

int32_t frame_header(read_context* c, uint16_t marker, int32_t length, const uint8_t* p) {
    if (length < 6) return KR_FAIL(KR_E_INVALID_IMAGE_FORMAT, marker, length);
    c->frame_kind = marker == JPEG_MARKER_SOF2 ? 2 : marker == JPEG_MARKER_SOF3 ? 1 : 0;
    int32_t precision = p[0];
    if (c->controls.actual_bit_depth != 0) precision = c->controls.actual_bit_depth;
    if (c->frame_kind == 0 && precision == 16) precision = 8;
    c->precision = precision;
    int32_t height = load_be16(p + 1), width = load_be16(p + 3);
    c->components = p[5];
    if (length < 6 + 3 * c->components) return KR_FAIL(KR_E_INVALID_IMAGE_FORMAT, marker, length);
    for (int32_t i = 0; i < c->components && i < 4; ++i) c->component_ids[i] = p[6 + 3 * i];
    const int32_t denom = static_cast<int32_t>(c->controls.load_scale_denom);
    if (c->frame_kind != 1 && precision == 8 && denom > 1 &&
        (c->controls.caller_id == JPG_CALLER_JFIF || c->controls.caller_id == JPG_CALLER_EXIF_JPEG)) {
        width = (width * 8 / denom + 7) / 8;
        height = (height * 8 / denom + 7) / 8;
    }
    // An EXIF-JPEG whose frame was padded to a multiple of 64 columns: the EXIF width is the
    // image's.
    if (exif_caller(c) && !c->controls.load_save_dct && c->exif && XIF_pixel_width_get) {
        const uint64_t w = XIF_pixel_width_get(c->exif);
        if (w > 0 && w <= 0xFFFF && w - w % 64 + 64 == static_cast<uint64_t>(width)) width = static_cast<int32_t>(w);
    }
    c->width = width;
    c->height = height;
    // Items for the frame.
    const char* names[4] = {"SOF0", "SOF1", "SOF2", "SOF3"};
    const char* sizes[4] = {"SOF0_DATASIZE", "SOF1_DATASIZE", "SOF2_DATASIZE", "SOF3_DATASIZE"};
    const int32_t k = marker - JPEG_MARKER_SOF0;
    group_size(c->io, names[k], marker, sizes[k], marker, length);
    const uint8_t prec = static_cast<uint8_t>(precision);
    const uint16_t lines = static_cast<uint16_t>(height), samples = static_cast<uint16_t>(width);
    const uint8_t count = static_cast<uint8_t>(c->components);
    JPG_item(c->io, "Precision", 212, 2, &prec, JPG_ITEM_U8, 1);
    JPG_item(c->io, "Lines", 213, 2, &lines, JPG_ITEM_U16, 1);
    JPG_item(c->io, "SamplesPerLine", 214, 2, &samples, JPG_ITEM_U16, 1);
    JPG_item(c->io, "ComponentNumber", 215, 2, &count, JPG_ITEM_U8, 1);
    for (int32_t i = 0; i < c->components; ++i) {
        const uint8_t* q = p + 6 + 3 * i;
        const uint8_t hv = c->components == 1 ? 17 : q[1];
        JPG_item(c->io, "Component", i, 1);
        JPG_item(c->io, "Id", 216 + i, 2, q, JPG_ITEM_U8, 1);
        JPG_item(c->io, "MCU_HV", 219 + i, 2, &hv, JPG_ITEM_U8, 1);
        JPG_item(c->io, "QuantizationNumber", 225 + i, 2, q + 2, JPG_ITEM_U8, 1);
        JPG_item(c->io, "Component", i, 3);
    }
    JPG_item(c->io, names[k], marker, 3);
    // Coefficient mode: the page is the coefficient image, two samples a coefficient, whole MCUs
    // (the decoder's band layout); the frame's own size went out in the items above.
    if (coefficient_mode(c)) {
        int32_t hmax = 1, vmax = 1;
        for (int32_t i = 0; i < c->components && c->components > 1; ++i) {
            hmax = std::max(hmax, p[7 + 3 * i] >> 4);
            vmax = std::max(vmax, p[7 + 3 * i] & 15);
        }
        const int32_t mw = 8 * hmax, mh = 8 * vmax;
        c->width = 2 * mw * ((load_be16(p + 3) + mw - 1) / mw);
        c->height = mh * ((load_be16(p + 1) + mh - 1) / mh);
    }

    int32_t colorspace = 0;
    switch (c->components) {
        case 1: colorspace = PX_CS_GY; break;
        case 2: colorspace = 0x402; break;
        case 3: colorspace = PX_CS_RGB; break;
        case 4: colorspace = c->adobe ? PX_CS_CMYK : 0x101; break;
        default: return KR_FAIL(KR_E_INVALID_IMAGE_FORMAT, c->components, 0);
    }
    if ((c->controls.dcraw_lossless_mode == 1 || c->controls.dcraw_lossless_mode == 2) && c->components != 3) {
        c->height *= 2;
        c->width /= 2;
    }
    const int32_t bits = precision > 8 ? 16 : 8;
    if (DIB_info_create_equal_channels(&c->info, c->width, c->height, colorspace, c->components, bits) != 0 ||
        !c->info) {
        return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    }
    DIB_resolution_set(c->info, &c->resolution);
    return 0;
}

// DQT: one item per table, its 64 values in stream order.
int32_t quant_tables(read_context* c, int32_t length, const uint8_t* p) {
    group_size(c->io, "DQT", JPEG_MARKER_DQT, "DQT_DATASIZE", 60219, length);
    int32_t r = 0;
    for (int32_t at = 0; length - at > 64;) {
        const int32_t precision = p[at] >> 4, table = p[at] & 15;
        if (precision > 1) {
            r = KR_FAIL(KR_E_INVALID_QUANTIZATION_TABLE_PRECISION, precision, 0);
            break;
        }
        const int32_t size = 64 * (precision + 1);
        if (length - at - 1 < size) break;
        if (precision == 0) {
            JPG_item(c->io, "QuantizationTable", table, 2, p + at + 1, JPG_ITEM_U8, 64);
        } else {
            uint16_t values[64];
            for (int i = 0; i < 64; ++i) values[i] = load_be16(p + at + 1 + 2 * i);
            JPG_item(c->io, "QuantizationTable", table, 2, values, JPG_ITEM_U16, 64);
        }
        at += 1 + size;
    }
    JPG_item(c->io, "DQT", JPEG_MARKER_DQT, 3);
    return r;
}

// An XMP packet: the namespace identifier, its zero byte, the packet. With "XMP.Parse" on (the
// default) the packet becomes the XMP item tree; a damaged packet leaves a warning, is handed on
// whole as well (so that a save writes back what the file carried) and the image loads. Off, it is
// one item of bytes.
void app1_xmp(IO_context* io, int32_t length, const uint8_t* data) {
    if (length < JPG_XMP_MIN_SEGMENT || std::memcmp(data, JPG_XMP_IDENTIFIER, JPG_XMP_IDENTIFIER_LENGTH) != 0) return;
    int32_t start = JPG_XMP_IDENTIFIER_LENGTH + 1;
    if (data[JPG_XMP_IDENTIFIER_LENGTH] == ' ') {
        while (start < length && data[start] == ' ') ++start;
    }
    if (start >= std::min(length - 1, JPG_XMP_START_LIMIT)) return;
    if (!ORr_PX_XMP_parse_on()) {
        JPG_item(io, "XMP", JPG_XMP_ITEM_ID, 2, data + start, JPG_ITEM_U8, length - start);
        return;
    }
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    // Damage after a whole rdf:RDF element leaves that element reported: the bytes would be a
    // second copy of the packet.
    bool reported = false;
    if (ORr_PX_XMP_read(io, tag, data + start, length - start, &reported) != 0 && !reported)
        JPG_item(io, "XMP", JPG_XMP_ITEM_ID, 2, data + start, JPG_ITEM_U8, length - start);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// An "Exif" APP1 segment read as EXIF-JPEG: its TIFF structure (after the 6-byte identifier) is
// read from the stream into the context's EXIF record; without a JFIF density the main image's
// EXIF resolution becomes the image's.
void app1_exif(read_context* c, int64_t offset, int32_t length, const uint8_t* data) {
    IO_context* io = c->io;
    const uint16_t n = static_cast<uint16_t>(length);
    JPG_item(io, "APP1_DATASIZE", 60225, 2, &n, JPG_ITEM_U16, 1);
    JPG_item(io, "EXIF_HEADER", 59935, 2, data, JPG_ITEM_TEXT, 4);
    if (!XIF_info_create || !XIF_read || !XIF_info_delete) return;
    c->exif = XIF_info_create();
    if (!c->exif) {
        (void)KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 424, 0);
        return;
    }
    c->exif_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    const int32_t before = KR_error_check();
    const int32_t r = XIF_read(io, c->exif_tag, JPG_CALLER_EXIF_JPEG, static_cast<uint32_t>(offset + 6), c->exif, 0);
    // A block cut short by its segment reads on into what follows the segment.
    if (XIF_data_end_get && XIF_data_end_get(c->exif) > offset + length) {
        KR_WARN(KR_E_CANT_READ_HEADER, XIF_data_end_get(c->exif) - offset, length,
                "EXIF data runs past the end of its APP1 segment");
    }
    if (r == before && !c->density_found && XIF_resolution_get) {
        PXResolution exif{};
        XIF_resolution_get(c->exif, &exif);
        c->resolution = exif;
        c->density_found = true;
    }
}

// The frame of a caller with hooks: the frame's own geometry (not the page the reader would make)
// goes to the caller, which makes the page.
int32_t hooked_frame(read_context* c, uint16_t marker, const uint8_t* p) {
    JpgLosslessFrame frame{};
    frame.marker = marker;
    frame.precision = p[0];
    frame.height = c->height = load_be16(p + 1);
    frame.width = c->width = load_be16(p + 3);
    frame.components = c->components;
    for (int32_t i = 0; i < c->components && i < 4; ++i) frame.sampling[i] = p[7 + 3 * i];
    frame.resolution = c->resolution;
    if (!c->hooks->header) return 0;
    const int32_t r = c->hooks->header(c->hooks->user, &frame);
    return r != 0 ? r : KR_error_check();
}

int32_t segment_report(read_context* c, uint16_t marker, int32_t offset, int32_t length, const uint8_t* data) {
    IO_context* io = c->io;
    if (marker >= JPEG_MARKER_SOF0 && marker <= JPEG_MARKER_SOF3) {
        // Another image's frame (streams glued together): it does not replace the one described.
        if (c->info) {
            c->second_frame = true;
            return 0;
        }
        int32_t r = frame_header(c, marker, length, data);
        if (r == 0) r = icc_join(c);
        if (r != 0) return r;
        if (c->hooks) return hooked_frame(c, marker, data);
        if (!c->header_only) {
            // Every row is handed over whole, top to bottom: the page need not be cleared first.
            if (IO_DIB_create_whole(io, c->info) != 0 || KR_error_check() != 0) return KR_error_check();
            c->created = true;
            IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &c->resolution);
        }
        return 0;
    }
    if ((marker >= JPEG_MARKER_SOF5 && marker <= JPEG_MARKER_SOF15 && marker != JPEG_MARKER_JPG &&
         marker != JPEG_MARKER_DAC)) {
        return KR_FAIL_TEXT(KR_E_NOT_IMPLEMENTED, marker, 0, "Not implemented");
    }
    if (marker == JPEG_MARKER_DHT) {
        group_size(io, "DHT", JPEG_MARKER_DHT, "DHT_DATASIZE", 60196, length);
        JPG_item(io, "DATA", JPEG_MARKER_DHT, 2, data, JPG_ITEM_BYTES, length);
        JPG_item(io, "DHT", JPEG_MARKER_DHT, 3);
        return 0;
    }
    if (marker == JPEG_MARKER_DQT) return quant_tables(c, length, data);
    if (marker == JPEG_MARKER_DRI && length >= 2) {
        const uint16_t interval = load_be16(data);
        JPG_item(io, "DRI", JPEG_MARKER_DRI, 2, &interval, JPG_ITEM_U16, 1);
        return 0;
    }
    if (marker == JPEG_MARKER_COM) {
        com(c, length, data);
        return 0;
    }
    if (marker < JPEG_MARKER_APP0 || marker > JPEG_MARKER_APP15) return 0;
    if (marker == JPEG_MARKER_APP0) {
        app0(c, offset, length, data);
        return 0;
    }
    if (length == 0) return 0;
    if (marker == JPEG_MARKER_APP1) {
        JPG_item(io, "APP1", JPEG_MARKER_APP1, 1);
        if (exif_caller(c) && length > 5 && std::memcmp(data, "Exif\0", 5) == 0 && !c->exif) {
            app1_exif(c, offset, length, data);
        } else {
            app1_xmp(io, length, data);
        }
        JPG_item(io, "APP1", JPEG_MARKER_APP1, 3);
        return 0;
    }
    if (marker == JPEG_MARKER_APP2 && length > 4 && std::memcmp(data, "FPXR\0", 5) == 0) {
        group_size(io, "APP2", JPEG_MARKER_APP2, "APP2_DATASIZE", 60226, length);
        JPG_item(io, "FPXR_HEADER", 61221, 2, data, JPG_ITEM_TEXT, 4);
        // The report reads the segment in place: it allocates nothing.
        JPG_FPXR_report(io, 0, static_cast<int32_t>(FMT_JPG), data + 5, length - 5);
        JPG_item(io, "APP2", JPEG_MARKER_APP2, 3);
        return 0;
    }
    if (marker == JPEG_MARKER_APP14 && length >= 5 && std::memcmp(data, "Adobe", 5) == 0) {
        c->adobe = true;
        // A segment too short for the transform byte is taken as "no transform".
        c->adobe_transform = length >= 12 ? data[11] : 0;
        group_size(io, "APP14", JPEG_MARKER_APP14, "APP14_DATASIZE", 60238, length);
        JPG_item(io, "DATA", JPEG_MARKER_APP14, 2, data, JPG_ITEM_BYTES, length);
        JPG_item(io, "APP14", JPEG_MARKER_APP14, 3);
        return 0;
    }
    if (marker == JPEG_MARKER_APP13 && length > 13 && std::memcmp(data, "Photoshop 3.0", 13) == 0) {
        app13(c, length, data);
        return 0;
    }
    if (marker == JPEG_MARKER_APP2 && length >= 11 && std::memcmp(data, "ICC_PROFILE", 11) == 0) {
        icc_record(c, offset, length, data);
        return 0;
    }
    app_other(c, marker, length, data);
    return 0;
}

int32_t marker_callback(void* user, uint16_t marker, int32_t offset, int32_t length, const uint8_t* data,
                        JpegDecoder* /*decoder*/, int32_t* /*keep*/) {
    auto* c = static_cast<read_context*>(user);
    if (!c) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    if (length < 0 || (!data && length > 0)) return 0;
    const bool metadata = (marker >= JPEG_MARKER_APP0 && marker <= JPEG_MARKER_APP15) || marker == JPEG_MARKER_COM;
    if (!metadata) return segment_report(c, marker, offset, length, data);
    // Damage found inside a metadata segment (an EXIF block, an XMP packet, Photoshop resources)
    // does not stop the image: its readers record it as warnings, so the caller can tell a damaged
    // file from a good one.
    const KR_err_warn_scope warnings;
    return segment_report(c, marker, offset, length, data);
}

// ---- rows ---------------------------------------------------------------------------------------

const int8_t* row_of(const JpegComponent& s, int32_t row) {
    return reinterpret_cast<const int8_t*>(s.current + static_cast<size_t>(row) * s.stride);
}

int32_t component_row(const JpegFrame* f, const JpegComponent& s, int32_t r) {
    uint32_t max_v = 1;
    for (int i = 0; i < f->scan_component_count; ++i) max_v = std::max(max_v, f->states[i].v_out);
    return static_cast<int32_t>(static_cast<uint32_t>(r) * s.v_out / max_v);
}

uint32_t max_h_of(const JpegFrame* f) {
    uint32_t max_h = 1;
    for (int i = 0; i < f->scan_component_count; ++i) max_h = std::max(max_h, f->states[i].h_out);
    return max_h;
}

int32_t deliver(read_context* c, int32_t row, const uint8_t* bytes) {
    c->rows_reached = std::max(c->rows_reached, row + 1);
    const int64_t n = static_cast<int64_t>(c->width) * c->components * (c->precision > 8 ? 2 : 1);
    return IO_raster_set(c->io, bytes, row, n);
}

// Four components: inverted CMYK (Adobe transform 0) or YCCK (any other transform).
void row_cmyk(read_context* c, const JpegFrame* f, int32_t r, uint8_t* out) {
    const JpegComponent* s = f->states;
    const uint32_t max_h = max_h_of(f);
    const int8_t* rows[4];
    for (int j = 0; j < 4; ++j) rows[j] = row_of(s[j], component_row(f, s[j], r));
    const uint8_t* clamp = JPG_clamp_table();
    for (int32_t x = 0; x < c->width; ++x) {
        int32_t v[4];
        for (int j = 0; j < 4; ++j) v[j] = rows[j][static_cast<uint32_t>(x) * s[j].h_out / max_h] + 128;
        uint8_t* px = out + 4 * x;
        if (c->adobe_transform == 0) {
            for (int j = 0; j < 4; ++j) px[j] = static_cast<uint8_t>(255 - v[j]);
        } else {
            const int8_t y = static_cast<int8_t>(v[0] - 128), cb = static_cast<int8_t>(v[1] - 128),
                         cr = static_cast<int8_t>(v[2] - 128);
            uint8_t rgb[3];
            JPG_YCbCr_to_RGB_row(clamp, 1, &y, &cb, &cr, rgb);
            // The stored samples are inverted: converting them gives C, M and Y directly.
            px[0] = rgb[0];
            px[1] = rgb[1];
            px[2] = rgb[2];
            px[3] = static_cast<uint8_t>(255 - v[3]);
        }
    }
}

int32_t emit_row(void* user, int32_t row, const uint8_t* bytes) {
    return deliver(static_cast<read_context*>(user), row, bytes);
}

// The page's own row where the load chain lets the row stage build it there (no copy afterwards):
// grey and YCbCr rows, which the row stage writes whole (one or three bytes a pixel).
uint8_t* place_row(void* user, int32_t row) {
    auto* c = static_cast<read_context*>(user);
    if (c->components != 1 && c->components != 3) return nullptr;
    return IO_raster_row_in_place(c->io, row, static_cast<int64_t>(c->width) * c->components);
}

int32_t band_8(read_context* c, JpegDecoder* d, JpegFrame* f) {
    const int32_t ns = f->scan_component_count;
    const int32_t* ids = c->component_ids;
    int32_t kind = 5;
    if (ns == 4)
        kind = c->adobe ? 4 : 1;
    else if (ns == 3 && ids[0] == 'B' && ids[1] == 'G' && ids[2] == 'R')
        kind = 3;
    else if (ns == 3 && ((ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B') || (c->adobe && c->adobe_transform == 0)))
        kind = 2;
    else if (ns == 3)
        kind = 1;
    uint8_t* out = c->row.data();
    // Grey and YCbCr: the codec's row stage.
    if (kind == 5 || kind == 1) return JPG_band_rows_8(d, f, c->width, c->height, true, out, emit_row, c, place_row);
    // Stored without a colour transform: the same row stage, samples as they are, subsampled
    // components interpolated as YCbCr chroma is.
    if (kind == 2 || kind == 3)
        return JPG_band_rows_8(d, f, c->width, c->height, true, out, emit_row, c, place_row,
                               kind == 3 ? JPG_ROWS_PLAIN_REVERSED : JPG_ROWS_PLAIN);
    const int32_t band_h = static_cast<int32_t>(d->out_block) * d->max_v;
    int32_t r = 0;
    for (int32_t i = 0; i < band_h && r == 0; ++i) {
        const int32_t row = f->band_row + i;
        if (row >= c->height) break;
        row_cmyk(c, f, i, out);
        r = deliver(c, row, out);
    }
    return r;
}

// Coefficient rows: each component's coefficient pairs, a component sampled below the maximum
// repeated across and down to the full MCU grid, the components interleaved. The decoder's bands
// hold each coefficient byte + 0x80 (a level-shifted sample); the page gets the plain bytes, low
// byte first, which is what a coefficient-mode save takes back.
// One row of three components into interleaved samples, each byte's level shift undone: sample x
// of component k is byte x >> Sk of its row. The usual shifts are fixed at compile time (the
// loop then runs without a variable shift per byte); -1 takes them from `shift`.
template <int S0, int S1, int S2>
void interleave3(const uint8_t* __restrict s0, const uint8_t* __restrict s1, const uint8_t* __restrict s2,
                 uint8_t* __restrict o, uint32_t width, const int32_t* shift = nullptr) {
    const int32_t h0 = S0 >= 0 ? S0 : shift[0], h1 = S1 >= 0 ? S1 : shift[1], h2 = S2 >= 0 ? S2 : shift[2];
    for (uint32_t x = 0; x < width; ++x, o += 3) {
        o[0] = static_cast<uint8_t>(s0[x >> h0] ^ 0x80);
        o[1] = static_cast<uint8_t>(s1[x >> h1] ^ 0x80);
        o[2] = static_cast<uint8_t>(s2[x >> h2] ^ 0x80);
    }
}

int32_t band_coefficients(read_context* c, JpegDecoder* d, JpegFrame* f) {
    const int32_t n = f->scan_component_count;
    if (n != c->components || n < 1 || n > 4) return 0;
    const uint32_t max_h = max_h_of(f);
    const int32_t band_h = static_cast<int32_t>(d->out_block) * d->max_v;
    uint8_t* out = c->row.data();
    // Three components whose replicas are 1, 2 or 4 bytes wide (every layout the codec reads): one
    // pass writes the three.
    int32_t shift[3] = {-1, -1, -1};
    for (int32_t k = 0; k < n && n == 3; ++k) {
        const JpegComponent& s = f->states[k];
        for (int32_t b = 0; b <= 2; ++b)
            if ((s.h_out << b) == max_h && uint64_t{static_cast<uint32_t>(c->width)} <= uint64_t{s.stride} << b)
                shift[k] = b;
    }
    const bool fast3 = n == 3 && shift[0] >= 0 && shift[1] >= 0 && shift[2] >= 0;
    int32_t r = 0;
    for (int32_t i = 0; i < band_h && r == 0; ++i) {
        const int32_t row = f->band_row + i;
        if (row >= c->height) break;
        if (fast3) {
            const uint8_t* s0 =
                f->states[0].current + static_cast<size_t>(component_row(f, f->states[0], i)) * f->states[0].stride;
            const uint8_t* s1 =
                f->states[1].current + static_cast<size_t>(component_row(f, f->states[1], i)) * f->states[1].stride;
            const uint8_t* s2 =
                f->states[2].current + static_cast<size_t>(component_row(f, f->states[2], i)) * f->states[2].stride;
            uint8_t* o = out;
            auto width = static_cast<uint32_t>(c->width);
            if (c->vector_paths && shift[0] == 0 && shift[1] == shift[2]) {
                // The vector form takes whole runs of 16 samples; the scalar loop the rest.
                const auto done = static_cast<uint32_t>(JPG_coef_rows_interleave(s0, s1, s2, o, width, shift[1]));
                s0 += done;
                s1 += done >> shift[1];
                s2 += done >> shift[2];
                o += 3 * static_cast<size_t>(done);
                width -= done;
            }
            if (shift[0] == 0 && shift[1] == 0 && shift[2] == 0)
                interleave3<0, 0, 0>(s0, s1, s2, o, width);
            else if (shift[0] == 0 && shift[1] == 1 && shift[2] == 1)
                interleave3<0, 1, 1>(s0, s1, s2, o, width);
            else if (shift[0] == 0 && shift[1] == 2 && shift[2] == 2)
                interleave3<0, 2, 2>(s0, s1, s2, o, width);
            else
                interleave3<-1, -1, -1>(s0, s1, s2, o, width, shift);
            r = deliver(c, row, out);
            continue;
        }
        for (int32_t k = 0; k < n; ++k) {
            const JpegComponent& s = f->states[k];
            const auto* src = s.current + static_cast<size_t>(component_row(f, s, i)) * s.stride;
            const uint64_t limit = s.stride;
            const uint32_t ratio = s.h_out ? max_h / s.h_out : 0;
            if (ratio >= 1 && ratio * s.h_out == max_h && uint64_t{static_cast<uint32_t>(c->width)} <= limit * ratio) {
                // Whole replicas: each byte of the component's row repeated ratio times.
                uint8_t* o = out + k;
                if (ratio == 1) {
                    for (int32_t x = 0; x < c->width; ++x, o += n) *o = static_cast<uint8_t>(src[x] ^ 0x80);
                } else {
                    for (int32_t x = 0; x < c->width; ++x, o += n)
                        *o = static_cast<uint8_t>(src[static_cast<uint32_t>(x) / ratio] ^ 0x80);
                }
                continue;
            }
            for (int32_t x = 0; x < c->width; ++x) {
                const uint64_t at = static_cast<uint64_t>(x) * s.h_out / max_h;
                out[static_cast<size_t>(x) * n + k] = at < limit ? static_cast<uint8_t>(src[at] ^ 0x80) : 0;
            }
        }
        r = deliver(c, row, out);
    }
    return r;
}

int32_t band_12(read_context* c, JpegDecoder* d, JpegFrame* f) {
    const int32_t band_h = static_cast<int32_t>(d->out_block) * d->max_v;
    const JpegComponent* s = f->states;
    auto* out = reinterpret_cast<uint16_t*>(c->row.data());
    const auto row16 = [&](const JpegComponent& comp, int32_t rr) {
        return reinterpret_cast<const int16_t*>(comp.current + static_cast<size_t>(rr) * comp.stride * 2);
    };
    // Chroma halved across, down or both is interpolated as in 8-bit frames; the vertical layouts
    // deliver each row one row late (they need the chroma row below) and the last row in its own band.
    uint32_t pairs = 0;
    for (int i = 0; i < f->scan_component_count; ++i) pairs = pairs << 8 | (s[i].h_out & 15) << 4 | (s[i].v_out & 15);
    const bool colour = c->components == 3 && f->scan_component_count == 3 && d->out_block == 8;
    const bool vertical = colour && (pairs == 0x221111 || pairs == 0x121111);
    const bool across = colour && pairs == 0x211111;
    // The page is a 16-bit one: 12-bit samples go to its full scale (4095 becomes 65535).
    const auto widen = [&] {
        for (int64_t k = 0, n = int64_t{c->width} * c->components; k < n; ++k)
            out[k] = static_cast<uint16_t>(out[k] << 4 | out[k] >> 8);
    };
    int32_t r = 0;
    for (int32_t i = 0; i < band_h && r == 0; ++i) {
        const int32_t row = f->band_row + i;
        if (row >= c->height) break;
        if (vertical) {
            if (row > 0) {
                const int32_t b = row - 1;
                JPG_YCbCr_to_RGB_row_12_filtered(c->width, c->height, b, b % 16, b % 16 == 15, s, pairs, out);
                widen();
                r = deliver(c, b, c->row.data());
            }
            if (r == 0 && row == c->height - 1) {
                JPG_YCbCr_to_RGB_row_12_filtered(c->width, c->height, row, i, false, s, pairs, out);
                widen();
                r = deliver(c, row, c->row.data());
            }
            continue;
        }
        if (c->components == 1) {
            const int16_t* y = row16(s[0], component_row(f, s[0], i));
            for (int32_t x = 0; x < c->width; ++x) out[x] = static_cast<uint16_t>(y[x] + 2048);
        } else if (across) {
            JPG_YCbCr_to_RGB_row_12_filtered(c->width, c->height, row, i, false, s, pairs, out);
        } else if (c->components == 3) {
            JPG_YCbCr_to_RGB_row_16(nullptr, c->width, row16(s[0], component_row(f, s[0], i)),
                                    row16(s[1], component_row(f, s[1], i)), row16(s[2], component_row(f, s[2], i)), out,
                                    s, static_cast<int32_t>(max_h_of(f)));
        } else {
            return KR_FAIL_TEXT(KR_E_NOT_IMPLEMENTED, c->components, 12, "Not implemented");
        }
        widen();
        r = deliver(c, row, c->row.data());
    }
    return r;
}

// One decoded row for a caller with hooks: the samples as decoded, the components interleaved.
int32_t hooked_row(read_context* c, const JpegComponent* states, int32_t max_h, int32_t ns, int32_t row) {
    const size_t n = static_cast<size_t>(c->width) * static_cast<size_t>(ns);
    try {
        if (c->hook_row.size() < n + 8) c->hook_row.assign(n + 8, 0);
    } catch (...) {
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(n * 2), 0);
    }
    JPG_components_interleave_16(c->width, c->hook_row.data(), states, max_h, ns);
    c->rows_reached = std::max(c->rows_reached, row + 1);
    if (!c->hooks->row) return 0;
    const JpgLosslessRow out{row, c->height, c->width, ns, c->precision, c->hook_row.data()};
    const int32_t r = c->hooks->row(c->hooks->user, &out);
    return r != 0 ? r : KR_error_check();
}

int32_t band_lossless(read_context* c, JpegDecoder* d, JpegFrame* f) {
    const int32_t ns = f->scan_component_count;
    if (ns == 4 || ns > 4) return KR_FAIL_TEXT(KR_E_NOT_IMPLEMENTED, ns, 1, "Not implemented");
    const int32_t max_h = static_cast<int32_t>(max_h_of(f));
    int32_t r = 0;
    for (int32_t i = 0; i < d->max_v && r == 0; ++i) {
        const int32_t row = f->band_row + i;
        if (row >= c->height) break;
        JpegComponent copy[JPEG_MAX_COMPONENTS];
        std::memcpy(copy, f->states, sizeof(JpegComponent) * static_cast<size_t>(ns));
        for (int j = 0; j < ns; ++j) {
            JpegComponent& comp = copy[j];
            const int32_t k = i * comp.v / d->max_v;
            const int32_t ring = ((comp.ring_current - comp.v + k) % comp.ring_rows + comp.ring_rows) % comp.ring_rows;
            comp.write = comp.current + static_cast<size_t>(ring) * comp.stride * 2;
        }
        if (c->hooks) {
            r = hooked_row(c, copy, max_h, ns, row);
            continue;
        }
        if (c->precision > 8) {
            auto* out = reinterpret_cast<uint16_t*>(c->row.data());
            JPG_components_interleave_16(c->width, out, copy, max_h, ns);
            // The page is a 16-bit one: 9- to 15-bit samples go to its full scale, their high bits
            // repeated below them (a 12-bit 4095 becomes 65535), as 12-bit DCT frames do.
            const int32_t p = f->precision;
            if (p > 8 && p < 16) {
                for (int64_t k = 0, n = int64_t{c->width} * c->components; k < n; ++k)
                    out[k] = static_cast<uint16_t>(out[k] << (16 - p) | out[k] >> (2 * p - 16));
            }
        } else {
            JPG_components_interleave_8(c->width, c->row.data(), copy, max_h, ns);
        }
        r = deliver(c, row, c->row.data());
    }
    return r;
}

// ---- non-interleaved frames ----------------------------------------------------------------------

int32_t sample_bytes(const read_context* c) { return c->precision > 8 ? 2 : 1; }

// Scan start of a non-interleaved sequential frame: a plane for every component of the scan that
// has none yet. The frame's memory was checked against the stream before the frame was accepted.
int32_t planar_start(read_context* c, const JpegFrame* f) {
    c->planar = true;
    const uint64_t size = uint64_t{static_cast<uint32_t>(c->width)} * static_cast<uint32_t>(c->height) *
                          static_cast<uint32_t>(sample_bytes(c));
    for (int i = 0; i < f->scan_component_count; ++i) {
        const int32_t j = f->states[i].frame_index;
        if (j < 0 || j >= f->component_count || j >= JPEG_MAX_COMPONENTS)
            return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, f->component_count);
        c->covered[j] = true;
        if (!c->planes[j].empty()) continue;
        try {
            c->planes[j].assign(size, 0);
        } catch (...) {
            return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(size), 0);
        }
    }
    return 0;
}

// Copies one band of each scan component into its plane, a subsampled component repeated to the
// full size: output row y, column x takes the component's sample (y * V' / Vmax, x * H' / Hmax).
template <typename Sample>
void planar_band_copy(read_context* c, const JpegDecoder* d, const JpegFrame* f) {
    const bool one_of_several = f->scan_component_count == 1 && f->component_count > 1;
    const int64_t max_h = d->max_h, max_v = d->max_v;
    for (int i = 0; i < f->scan_component_count; ++i) {
        const JpegComponent& s = f->states[i];
        auto* plane = reinterpret_cast<Sample*>(c->planes[s.frame_index].data());
        const int64_t v_out = s.v_out, h_out = s.h_out;
        // The component rows the band holds: one block row, or the component's rows of an MCU row.
        const int64_t first = one_of_several ? f->band_row : f->band_row * v_out / max_v;
        const int64_t rows = one_of_several ? s.block_size : int64_t{s.block_size} * s.v;
        for (int64_t y = (first * max_v + v_out - 1) / v_out; y < c->height; ++y) {
            const int64_t ry = y * v_out / max_v;
            if (ry >= first + rows) break;
            const auto* src = reinterpret_cast<const Sample*>(s.current) + (ry - first) * s.stride;
            Sample* dst = plane + y * c->width;
            for (int64_t x = 0; x < c->width; ++x) dst[x] = src[x * h_out / max_h];
        }
    }
}

// After the last scan: every component must have been coded; the planes are converted like the
// bands of an interleaved frame whose components all have factors 1 x 1, one row at a time.
int32_t planar_flush(read_context* c) {
    for (int32_t j = 0; j < c->components && j < JPEG_MAX_COMPONENTS; ++j) {
        if (!c->covered[j]) return KR_FAIL_TEXT(KR_E_FAILURE, j, c->components, "JPEG scans leave out a component");
    }
    const uint64_t size = uint64_t{static_cast<uint32_t>(c->width)} * 4 * 2 + 24;
    try {
        c->row.assign(size, 0);
    } catch (...) {
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(size), 0);
    }
    auto view = std::make_unique<JpegDecoder>();
    view->out_block = 1;
    view->max_h = view->max_v = 1;
    view->vector_paths = c->vector_paths;
    JpegComponent states[JPEG_MAX_COMPONENTS] = {};
    JpegFrame frame{};
    frame.precision = c->precision > 8 ? 12 : 8;
    frame.component_count = frame.scan_component_count = frame.scan_component_count_copy = c->components;
    frame.states = states;
    const int64_t row_bytes = int64_t{c->width} * sample_bytes(c);
    for (int j = 0; j < c->components; ++j) {
        states[j].h = states[j].v = 1;
        states[j].h_out = states[j].v_out = 1;
        states[j].block_size = 1;
        states[j].frame_index = j;
        states[j].stride = static_cast<uint32_t>(c->width);
    }
    int32_t r = 0;
    for (int32_t y = 0; y < c->height && r == 0; ++y) {
        for (int j = 0; j < c->components; ++j) states[j].current = c->planes[j].data() + y * row_bytes;
        frame.band_row = y;
        r = c->precision > 8 ? band_12(c, view.get(), &frame) : band_8(c, view.get(), &frame);
    }
    for (auto& plane : c->planes) std::vector<uint8_t>().swap(plane);
    std::vector<uint8_t>().swap(c->row);
    return r;
}

int32_t scan_callback(int32_t code, void* user, JpegDecoder* d, JpegFrame* f) {
    auto* c = static_cast<read_context*>(user);
    if (code == JPEG_CODE_FRAME) {
        if (!c->info || f->component_count == 0) return KR_FAIL(KR_E_DIB_POINTER_NULL, 0, 0);
        return 0;
    }
    if (code == JPEG_CODE_START) {
        if (f->scan_component_count != f->component_count || c->planar) {
            if (d->process == JPEG_PROCESS_LOSSLESS) {
                return KR_FAIL_TEXT(KR_E_TIFF_COMPRESSION_NOT_SUPPORTED, 1, 0,
                                    "Lossless planar JPG images are not supported");
            }
            // Progressive scans are gathered by the decoder; their output pass carries every
            // component.
            if (d->process != JPEG_PROCESS_SEQUENTIAL) return 0;
        }
        if (static_cast<int32_t>(d->out_width) < c->width || static_cast<int32_t>(d->out_height) < c->height) {
            return KR_FAIL(KR_E_INVALID_IMAGE_FORMAT, d->out_width, d->out_height);
        }
        c->vector_paths = d->vector_paths;
        // A sequential frame whose scan codes some of its components: its samples are gathered
        // in planes and delivered after the last scan (a later full scan goes there as well).
        if ((f->scan_component_count != f->component_count || c->planar) && !d->raw_mode) {
            return planar_start(c, f);
        }
        if (d->raw_mode && d->process != JPEG_PROCESS_LOSSLESS && !coefficient_mode(c))
            return KR_FAIL_TEXT(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, c->precision, 0,
                                "Coefficients are delivered for 8-bit frames only");
        if (d->raw_mode && d->process == JPEG_PROCESS_SEQUENTIAL && f->scan_component_count != f->component_count)
            return KR_FAIL_TEXT(KR_E_INVALID_IMAGE_FORMAT, f->scan_component_count, f->component_count,
                                "Coefficients of a non-interleaved JPEG frame cannot be delivered");
        // One row of the widest sample plus slack for the routines that write in pairs.
        const uint64_t size = uint64_t{static_cast<uint32_t>(c->width)} * 4 * 2 + 24;
        try {
            c->row.assign(size, 0);
        } catch (...) {
            return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(size), 0);
        }
        return 0;
    }
    if (code == JPEG_CODE_FINISHED) {
        c->row.clear();
        c->row.shrink_to_fit();
        return 0;
    }
    if (code == JPEG_CODE_BAND && d->raw_mode && coefficient_mode(c)) return band_coefficients(c, d, f);
    // Lossless frames carry samples whatever the mode.
    if (code != JPEG_CODE_BAND || (d->raw_mode && d->process != JPEG_PROCESS_LOSSLESS)) return 0;
    if (c->planar) {
        if (c->precision > 8)
            planar_band_copy<int16_t>(c, d, f);
        else
            planar_band_copy<int8_t>(c, d, f);
        return 0;
    }
    if (f->scan_component_count != f->component_count || c->row.empty()) return 0;
    if (d->process == JPEG_PROCESS_LOSSLESS) return band_lossless(c, d, f);
    const int32_t r = f->precision == 12 ? band_12(c, d, f) : band_8(c, d, f);
    for (int i = 0; i < f->scan_component_count; ++i) std::swap(f->states[i].current, f->states[i].previous);
    return r;
}

const JfifControlBlock* controls_of(const void* controls, JfifControlBlock* fallback) {
    if (controls) return static_cast<const JfifControlBlock*>(controls);
    JPG_controls_default_set(fallback);
    return fallback;
}

// The whole read: markers up to the frame (header only) or to the end of the image.
int32_t read_stream(read_context* c) {
    JpegDecoder* d = nullptr;
    int32_t r = JPEG_decoder_create(&d, c->io, c, marker_callback, &c->controls);
    if (r != 0) return r;
    uint16_t marker = 0;
    r = JPEG_decoder_marker_next(d, 0, &marker);
    if (r == 0 && marker != JPEG_MARKER_SOI) r = KR_FAIL(KR_E_INVALID_FILE_HEADER, JPEG_MARKER_SOI, marker);
    while (r == 0) {
        r = JPEG_decoder_marker_next(d, 0, &marker);
        if (r != 0 || marker == JPEG_MARKER_EOI) break;
        if (c->header_only && c->info) break;
        // After the image data, an SOI or a further frame starts another image.
        if (c->second_frame || (marker == JPEG_MARKER_SOI && c->scan_seen)) break;
        if (marker == JPEG_MARKER_SOS) {
            if (!c->info) {
                r = KR_FAIL(KR_E_DIB_POINTER_NULL, 0, 0);
                break;
            }
            // A scan header the stream ended inside was not kept: the file is cut short.
            if (!JPEG_decoder_segment_find(d, JPEG_MARKER_SOS)) {
                r = KR_FAIL(KR_E_CANT_READ_HEADER, JPEG_MARKER_SOS, IO_tell(c->io));
                break;
            }
            c->scan_seen = true;
            r = JPEG_decoder_decode(d, scan_callback);
            // A caller that places the rows itself is told the data ended early: its rows after
            // the cut would be made of zero bits.
            if (r == 0 && c->hooks && d->lossless_data_short)
                r = KR_FAIL_TEXT(KR_E_CANT_READ_PIXEL_DATA, c->rows_reached, c->height, "Lossless JPEG data cut short");
        }
    }
    if (r == 0 && c->planar) r = planar_flush(c);
    JPEG_decoder_delete(&d);
    // No frame: a stream that ended before one is cut short, anything else is not a JPEG image.
    if (r == 0 && !c->info) {
        const bool ended = IO_tell(c->io) >= IO_stream_length_get(c->io);
        r = static_cast<int32_t>(ended ? KR_ERR(KR_E_CANT_READ_HEADER, 0, 0) : KR_ERR(KR_E_INVALID_IMAGE_FORMAT, 0, 0));
    }
    return r != 0 ? r : KR_error_check();
}

}  // namespace

int32_t JPG_fltr_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t /*page*/,
                             fltrm_file_state* state) {
    if (compression) *compression = FLTR_COMPRESSION_JPEG;
    if (info) *info = nullptr;
    const int64_t start = IO_tell(io);
    auto c = std::make_unique<read_context>();
    c->io = io;
    JfifControlBlock fallback;
    c->controls = *controls_of(controls, &fallback);
    // The camera RAW reader's hooks: its header callback sees the frame.
    if (c->controls.caller_id == JPG_CALLER_DCRAW && state) c->hooks = reinterpret_cast<const JpgLosslessHooks*>(state);
    c->header_only = true;
    outer_group(io, c->controls, 1);
    const int32_t r = read_stream(c.get());
    outer_group(io, c->controls, 3);
    if (r == 0 && info) {
        *info = c->info;
    } else {
        DIB_info_delete(c->info);
        IO_seek(io, start, 0);
    }
    return KR_error_check();
}

int32_t JPG_fltr_read(IO_context* io, void* controls, int32_t /*page*/, int32_t /*tile*/, fltrm_file_state* state) {
    const int64_t start = IO_tell(io);
    auto c = std::make_unique<read_context>();
    c->io = io;
    JfifControlBlock fallback;
    c->controls = *controls_of(controls, &fallback);
    // The camera RAW reader hands its row hooks in the file-state argument.
    if (c->controls.caller_id == JPG_CALLER_DCRAW && state) c->hooks = reinterpret_cast<const JpgLosslessHooks*>(state);
    outer_group(io, c->controls, 1);
    int32_t r = read_stream(c.get());
    if (r == 0 && c->exif && XIF_main_orientation_set) XIF_main_orientation_set(io, c->exif);
    outer_group(io, c->controls, 3);
    // Rows missing at the end: the stream ended before its image data (a cut header) or inside it.
    if (r == 0 && c->rows_reached < c->height) {
        r = KR_FAIL(c->scan_seen ? -2051 : -2052, c->rows_reached, c->height);
    }
    DIB_info_delete(c->info);
    if (r != 0) IO_seek(io, start, 0);
    return KR_error_check();
}

// ---- the header context for the thumbnail entry -------------------------------------------------

struct JpgReadContext {
    read_context c;
};

int32_t JPG_read_header(IO_context* io, const JfifControlBlock* controls, JpgReadContext** out) {
    *out = nullptr;
    auto* h = new (std::nothrow) JpgReadContext;
    if (!h) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(sizeof(JpgReadContext)), 0);
    h->c.io = io;
    JfifControlBlock fallback;
    h->c.controls = *controls_of(controls, &fallback);
    h->c.header_only = true;
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    read_stream(&h->c);
    *out = h;
    return KR_error_check();
}

XIF_INFO* JPG_read_exif_get(const JpgReadContext* h) { return h ? h->c.exif : nullptr; }

const PXDIB* JPG_read_info_get(const JpgReadContext* h) { return h ? h->c.info : nullptr; }

PXResolution JPG_read_resolution_get(const JpgReadContext* h) {
    return h ? h->c.resolution : PXResolution{300, 1, 300, 1, 3};
}

int64_t JPG_read_thumbnail_get(const JpgReadContext* h, int32_t* kind, int32_t* width, int32_t* height) {
    if (kind) *kind = h ? h->c.thumbnail_kind : 0;
    if (width) *width = h ? h->c.thumbnail_width : 0;
    if (height) *height = h ? h->c.thumbnail_height : 0;
    return h ? h->c.thumbnail_offset : -1;
}

void JPG_read_context_delete(JpgReadContext* h) {
    if (!h) return;
    DIB_info_delete(h->c.info);
    delete h;
}

// ---- FlashPix APP2 --------------------------------------------------------------------------------

void JPG_FPXR_report(IO_context* io, KR_memm_tag /*tag*/, int32_t /*format*/, const uint8_t* data, int32_t size) {
    if (!data || size < 2) return;
    const uint8_t extension = data[1];
    JPG_item(io, "FPXRVersion", 61222, 2, data, JPG_ITEM_U8, 1);
    JPG_item(io, "FPXRExtensionID", 61223, 2, data + 1, JPG_ITEM_U8, 1);
    const uint8_t* p = data + 2;
    const uint8_t* end = data + size;
    if (extension == 1) {
        if (end - p < 2) return;
        const uint16_t count = load_be16(p);
        p += 2;
        JPG_item(io, "FPXRInteroperabilityCount", 61224, 2, &count, JPG_ITEM_U16, 1);
        // Each entity: a 32-bit size, a default byte, a NUL-terminated name of 16-bit characters
        // and, for a size of all ones, a 16-byte class id. The walk stops where the body ends.
        for (int32_t i = 0; i < count && end - p >= 5; ++i) {
            JPG_item(io, "InteroperabilityEntity", i, 1);
            const uint32_t entity_size = load_be32(p);
            JPG_item(io, "EntitySize", i, 2, &entity_size, JPG_ITEM_U32, 1);
            JPG_item(io, "DefaultValue", i, 2, p + 4, JPG_ITEM_U8, 1);
            p += 5;
            const uint8_t* name = p;
            while (end - p >= 2) {
                const bool terminator = p[0] == 0 && p[1] == 0;
                p += 2;
                if (terminator) break;
            }
            if (end - p < 2 && p < end) p = end;  // an odd byte left: part of the cut name
            JPG_item(io, "Storage/StreamName", i, 2, name, JPG_ITEM_BYTES, static_cast<int32_t>(p - name));
            if (entity_size == 0xFFFFFFFFu && end - p >= 16) {
                JPG_item(io, "EntityClassID", i, 2, p, JPG_ITEM_BYTES, 16);
                p += 16;
            }
            JPG_item(io, "InteroperabilityEntity", i, 3);
        }
    } else if (extension == 2) {
        if (end - p < 2) return;
        const uint16_t index = load_be16(p);
        JPG_item(io, "FPXRIndexToContentsList", 61225, 2, &index, JPG_ITEM_U16, 1);
        p += 2;
        if (end - p < 4) return;
        const uint32_t at = load_be32(p);
        JPG_item(io, "FPXROffsetToStream", 61226, 2, &at, JPG_ITEM_U32, 1);
        p += 4;
        JPG_item(io, "FPXRStreamData", 61227, 2, p, JPG_ITEM_BYTES, static_cast<int32_t>(end - p));
    } else {
        JPG_item(io, "FPXRData", 61228, 2, p, JPG_ITEM_BYTES, static_cast<int32_t>(end - p));
    }
}
