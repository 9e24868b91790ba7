// JPEG strips of TIFF pages (Compression 7, and the older Compression 6 in its three shapes): the
// JPEG streams the strips hold are found and decoded by the library's JPEG decoder, tables of
// JPEGTables (or of the old table tags) are shared by every strip, and the decoded component rows
// become pixel rows of the page (YCbCr converted, subsampled components replicated, planes
// gathered into chunky rows).
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "jpeg_codec.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_jpeg.h"
#include "tif_rows.h"

namespace {

constexpr const char* kSource = "tiff_jpg";

int32_t jpg_record(int32_t line, int64_t code, int32_t level, int64_t v1, int64_t v2, const char* text) {
    return static_cast<int32_t>(KR_err_record_set(kSource, line, code, level, v1, v2, text));
}
#define JPG_ERR(code, v1, v2) jpg_record(__LINE__, (code), 0, (v1), (v2), nullptr)
#define JPG_ERR_TEXT(code, v1, v2, text) jpg_record(__LINE__, (code), 0, (v1), (v2), (text))

// How far before and after a strip's offset its SOI is looked for.
constexpr int64_t kSoiWindow = 1000;
// Markers one strip may hold before its scan: more is not a JPEG stream.
constexpr int32_t kMarkerLimit = 4096;

struct jpeg_read {
    KR_memm_tag tag;
    IO_context* io;
    TIF_INFO* info;
    int64_t width;
    int64_t height;
    int32_t samples;
    uint64_t row_size;
    uint8_t* row;  // one pixel row, with room for the converters that write in pairs
    int32_t strip;
    int32_t rows_per_strip;
    int32_t plane;          // -1: every component of the page at once
    uint8_t* plane_buffer;  // the strip's rows while its planes arrive one at a time
    int32_t process;
    int32_t frame_width;  // samples per line of the frame being decoded
    int32_t share;        // rows of the strip being decoded
    int64_t depth;        // bits of the page's first channel: above 8, samples are 16-bit
    bool twelve;          // the frame is coded at 12 bits
    bool wide;            // rows carry 16-bit samples (12-bit frames, lossless ones over 8 bits)
    // Components of a lossless frame that together make one row of a one-sample page: raw
    // converters code a row of W samples as W/2 interleaved pairs of two components.
    int32_t fold;
    // Non-interleaved sequential strips: each scan's components gathered into whole-strip planes
    // (subsampled ones repeated to full size), converted after the last scan.
    bool gathered;
    bool whole_streams;  // strips hold whole streams: the scans after the first are read too
    bool covered[JPEG_MAX_COMPONENTS];
    std::vector<int8_t> planes[JPEG_MAX_COMPONENTS];
    bool short_told;  // a strip's data ended before its last row, and the page was told
    // An old-style page's YCbCr conversion when its reference range is not the full one: libtiff
    // hands such pages' samples on as YCbCr and converts them with the range, chroma repeated
    // over its block, so their rows are made so here rather than by the JPEG converters.
    const TIF_YCBCR_CONVERSION* ranged;
};

// A row of interleaved Y, Cb and Cr codes turned into RGB where it lies, with the page's range.
void ranged_convert(const jpeg_read* c, uint8_t* row) {
    uint8_t* rows[1] = {row};
    TIF_ycbcr_units_convert(*c->ranged, row, rows, c->width, 1, 1);
}

// The decoder's word that the strip's data ended (at a marker or the stream's end) before its last
// row: the page loads the rows as the decoder filled them in, with the warning -2650 once a page,
// the first value the page's row where the data ended.
void short_strip_tell(jpeg_read* c, JpegDecoder* d) {
    if (d->short_row < 0) return;
    if (!c->short_told) {
        c->short_told = true;
        jpg_record(__LINE__, KR_E_FAIL_COMPLETE_DECODING_PIXELS, 1,
                   int64_t{c->strip} * c->rows_per_strip + d->short_row, c->height,
                   "JPEG data ends before the strip's last row");
    }
    d->short_row = -1;  // a decoder that reads the next strip
}

bool table_marker(uint16_t m) {
    return m == JPEG_MARKER_DHT || m == JPEG_MARKER_DAC || m == JPEG_MARKER_DQT || m == JPEG_MARKER_DRI ||
           (m >= JPEG_MARKER_APP0 && m <= JPEG_MARKER_APP15) || m == JPEG_MARKER_COM;
}

bool frame_marker(uint16_t m) {
    return (m >= JPEG_MARKER_SOF0 && m <= JPEG_MARKER_SOF15 && m != JPEG_MARKER_DHT && m != JPEG_MARKER_JPG &&
            m != JPEG_MARKER_DAC);
}

int64_t strip_position(const TIF_INFO* info, int64_t index) {
    if (!info->strip_offsets || index < 0 || index >= info->offset_count) return -1;
    return int64_t{info->base_offset} + info->strip_offsets[index];
}

// Rows the strip being decoded holds: the whole page for a single strip, else rows per strip and
// what is left for the last one.
int32_t strip_share(const jpeg_read* c, int32_t strip, int32_t strips) {
    if (strips <= 1) return static_cast<int32_t>(std::min<int64_t>(c->height, INT32_MAX));
    const int64_t first = int64_t{strip} * c->rows_per_strip;
    return static_cast<int32_t>(std::clamp<int64_t>(c->height - first, 0, c->rows_per_strip));
}

// Moves the stream to the SOI of a strip whose offset may be a few bytes off: the bytes at the
// offset, else the nearest FF D8 before it, else the nearest after it, within a small window.
void soi_align(IO_context* io, KR_memm_tag tag, int64_t at) {
    IO_seek(io, at, OS_SEEK_BEGIN);
    uint8_t two[2] = {};
    if (IO_read(io, two, 2) == 2 && two[0] == 0xFF && two[1] == 0xD8) {
        IO_seek(io, at, OS_SEEK_BEGIN);
        return;
    }
    static const uint8_t kSoi[2] = {0xFF, 0xD8};
    const int64_t length = IO_stream_length_get(io);
    // Read the window once and look for the nearest SOI before the offset, then after it.
    const int64_t from = std::max<int64_t>(at - kSoiWindow, 0);
    const int64_t to = std::min<int64_t>(at + kSoiWindow, length);
    if (to - from >= 2) {
        auto* window = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(to - from)));
        if (window) {
            IO_seek(io, from, OS_SEEK_BEGIN);
            const int32_t got = IO_read(io, window, static_cast<int32_t>(to - from));
            int64_t hit = -1;
            for (int64_t i = std::min<int64_t>(at - from, got - 2); i >= 0 && hit < 0; --i)
                if (window[i] == kSoi[0] && window[i + 1] == kSoi[1]) hit = from + i;
            for (int64_t i = std::max<int64_t>(at - from, 0); hit < 0 && i + 1 < got; ++i)
                if (window[i] == kSoi[0] && window[i + 1] == kSoi[1]) hit = from + i;
            KR_MEMM_FREE(tag, window);
            if (hit >= 0) {
                IO_seek(io, hit, OS_SEEK_BEGIN);
                return;
            }
        }
    }
    IO_seek(io, at, OS_SEEK_BEGIN);
}

int32_t marker_callback(void* user, uint16_t marker, int32_t, int32_t, const uint8_t*, JpegDecoder*, int32_t* keep) {
    auto* c = static_cast<jpeg_read*>(user);
    if (!c) return JPG_ERR(KR_E_INVALID_POINTER, 0, 0);
    if (keep) *keep = 1;
    if (marker == JPEG_MARKER_SOF0 || marker == JPEG_MARKER_SOF1)
        c->process = JPEG_PROCESS_SEQUENTIAL;
    else if (marker == JPEG_MARKER_SOF2)
        c->process = JPEG_PROCESS_PROGRESSIVE;
    else if (marker == JPEG_MARKER_SOF3)
        c->process = JPEG_PROCESS_LOSSLESS;
    else if (marker == JPEG_MARKER_APP0 && c->info->photometric == 2)
        c->info->photometric = 6;
    return 0;
}

// The frame and scan of old-style strips that carry entropy-coded data only: one component per
// sample (or the one plane), tables i for component i, YCbCrSubSampling on the first component.
int32_t frame_describe(jpeg_read* c, JpegDecoder* d, JpegFrame* f) {
    int64_t proc = 1;
    TIF_entry_first_value(TIF_info_tag_find(c->info, TIF_SLOT_JPEG_PROC, 0), &proc);
    if (proc == 14) return JPG_ERR(KR_E_INVALID_COMPRESSION_2080, proc, 0);
    d->process = JPEG_PROCESS_SEQUENTIAL;
    c->process = JPEG_PROCESS_SEQUENTIAL;
    const int32_t n = c->plane >= 0 ? 1 : c->samples;
    if (n < 1 || n > JPEG_MAX_COMPONENTS) return JPG_ERR(KR_E_NOT_IMPLEMENTED, n, 0);
    f->precision = 8;
    f->lines = c->share;
    f->samples_per_line = static_cast<int32_t>(c->width);
    f->component_count = n;
    f->components = d->frame_components;
    int64_t h = 2, v = 1;
    const TIF_ENTRY* sub = TIF_info_tag_find(c->info, TIF_SLOT_YCBCR_SUBSAMPLING, 0);
    if (sub) {
        TIF_entry_value(sub, 0, &h);
        TIF_entry_value(sub, 1, &v);
    }
    for (int32_t i = 0; i < n; ++i) {
        JpegFrameComponent& fc = d->frame_components[i];
        fc.id = i;
        fc.tq = i;
        fc.h = fc.v = 1;
        if (i == 0 && n > 1 && c->info->photometric == 6) {
            fc.h = static_cast<int32_t>(std::clamp<int64_t>(h, 1, 4));
            fc.v = static_cast<int32_t>(std::clamp<int64_t>(v, 1, 4));
        }
    }
    return 0;
}

void scan_describe(jpeg_read* c, JpegDecoder* d, JpegFrame* f) {
    (void)c;
    f->scan_component_count = f->component_count;
    f->scan_components = d->scan_components;
    for (int32_t i = 0; i < f->component_count; ++i) d->scan_components[i] = {i, i, i};
    f->ss = 0;
    f->se = 63;
    f->ah = f->al = 0;
}

const int8_t* component_row(const JpegFrame* f, const JpegDecoder* d, int32_t comp, int32_t band_row) {
    const JpegComponent& s = f->states[comp];
    const int32_t r = band_row * static_cast<int32_t>(s.v_out) / std::max<int32_t>(d->max_v, 1);
    return reinterpret_cast<const int8_t*>(s.current + static_cast<size_t>(r) * s.stride);
}

int32_t row_deliver(jpeg_read* c, int32_t frame_row, const uint8_t* bytes) {
    const int64_t image_row = int64_t{c->strip} * c->rows_per_strip + frame_row;
    if (frame_row >= c->share || image_row >= c->height) return 0;
    if (c->plane >= 0) {
        // One sample of every pixel of the row, into the strip's chunky rows.
        uint8_t* out = c->plane_buffer + static_cast<uint64_t>(frame_row) * c->row_size;
        if (c->wide) {
            auto* out16 = reinterpret_cast<uint16_t*>(out);
            const auto* in16 = reinterpret_cast<const uint16_t*>(bytes);
            for (int64_t x = 0; x < c->width; ++x) out16[x * c->samples + c->plane] = in16[x];
        } else {
            for (int64_t x = 0; x < c->width; ++x) out[x * c->samples + c->plane] = bytes[x];
        }
        return 0;
    }
    return IO_raster_set(c->io, bytes, image_row, static_cast<int64_t>(c->row_size));
}

int32_t emit_row(void* user, int32_t row, const uint8_t* bytes) {
    return row_deliver(static_cast<jpeg_read*>(user), row, bytes);
}

int32_t band_8(jpeg_read* c, JpegDecoder* d, JpegFrame* f) {
    const int32_t n = f->scan_component_count;
    const int32_t photometric = c->info->photometric;
    const bool ranged = c->ranged && c->plane < 0 && n == 3 && photometric == 6;
    if (c->plane < 0 && n == 3 && photometric != 2 && photometric != 8 && !ranged) {
        return JPG_band_rows_8(d, f, static_cast<int32_t>(c->width), c->share, true, c->row, emit_row, c);
    }
    const int32_t band_h = static_cast<int32_t>(d->out_block) * d->max_v;
    const int32_t max_h = std::max<int32_t>(d->max_h, 1);
    for (int32_t i = 0; i < band_h; ++i) {
        const int32_t frame_row = f->band_row + i;
        if (frame_row >= c->share) break;
        for (int32_t j = 0; j < n; ++j) {
            const int8_t* src = component_row(f, d, j, i);
            const uint32_t h = f->states[j].h_out;
            // Lab keeps its a and b samples signed, as the file's own 8-bit Lab rows do.
            const int32_t shift = photometric == 8 && j > 0 ? 0 : 128;
            for (int64_t x = 0; x < c->width; ++x) {
                c->row[x * n + j] = static_cast<uint8_t>(src[static_cast<uint64_t>(x) * h / max_h] + shift);
            }
        }
        if (ranged) ranged_convert(c, c->row);
        const int32_t r = row_deliver(c, frame_row, c->row);
        if (r != 0) return r;
    }
    return 0;
}

// 12-bit frames: one grey sample + 2048 a pixel, three components YCbCr to RGB (or, for an RGB
// page, each sample + 2048), as 16-bit samples of 0..4095 -- what a 12-bit page holds.
int32_t band_12(jpeg_read* c, JpegDecoder* d, JpegFrame* f) {
    const int32_t n = f->scan_component_count;
    if (n != 1 && n != 3) return JPG_ERR_TEXT(KR_E_NOT_IMPLEMENTED, n, 12, "Not implemented");
    uint32_t max_h = 1, max_v = 1;
    for (int32_t j = 0; j < n; ++j) {
        max_h = std::max(max_h, f->states[j].h_out);
        max_v = std::max(max_v, f->states[j].v_out);
    }
    const auto row16 = [&](int32_t j, int32_t band_row) {
        const JpegComponent& s = f->states[j];
        const uint32_t r = static_cast<uint32_t>(band_row) * s.v_out / max_v;
        return reinterpret_cast<const int16_t*>(s.current + static_cast<size_t>(r) * s.stride * 2);
    };
    const auto clamp12 = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 4095)); };
    auto* out = reinterpret_cast<uint16_t*>(c->row);
    const int32_t band_h = static_cast<int32_t>(d->out_block) * d->max_v;
    for (int32_t i = 0; i < band_h; ++i) {
        const int32_t frame_row = f->band_row + i;
        if (frame_row >= c->share) break;
        if (n == 3 && c->plane < 0 && c->info->photometric != 2 && c->info->photometric != 8) {
            JPG_YCbCr_to_RGB_row_16(nullptr, static_cast<int32_t>(c->width), row16(0, i), row16(1, i), row16(2, i), out,
                                    f->states, static_cast<int32_t>(max_h));
        } else {
            for (int32_t j = 0; j < n; ++j) {
                const int16_t* src = row16(j, i);
                const uint32_t h = f->states[j].h_out;
                for (int64_t x = 0; x < c->width; ++x)
                    out[x * n + j] = clamp12(src[static_cast<uint64_t>(x) * h / max_h] + 2048);
            }
        }
        const int32_t r = row_deliver(c, frame_row, c->row);
        if (r != 0) return r;
    }
    return 0;
}

int32_t band_lossless(jpeg_read* c, JpegDecoder* d, JpegFrame* f) {
    const int32_t n = f->scan_component_count;
    if (c->wide && n > 3) return JPG_ERR_TEXT(KR_E_NOT_IMPLEMENTED, n, f->precision, "Not implemented");
    const int32_t max_h = std::max<int32_t>(d->max_h, 1);
    for (int32_t i = 0; i < d->max_v; ++i) {
        const int32_t frame_row = f->band_row + i;
        if (frame_row >= c->share) break;
        JpegComponent copy[JPEG_MAX_COMPONENTS];
        std::memcpy(copy, f->states, sizeof(JpegComponent) * static_cast<size_t>(n));
        for (int32_t j = 0; j < n; ++j) {
            JpegComponent& comp = copy[j];
            const int32_t k = i * comp.v / std::max<int32_t>(d->max_v, 1);
            const int32_t ring = ((comp.ring_current - comp.v + k) % comp.ring_rows + comp.ring_rows) % comp.ring_rows;
            comp.write = comp.current + static_cast<size_t>(ring) * comp.stride * 2;
        }
        // A folded frame's row is its samples per line of interleaved components.
        const auto width = static_cast<int32_t>(c->fold > 1 ? f->samples_per_line : c->width);
        if (c->wide) {
            JPG_components_interleave_16(width, reinterpret_cast<uint16_t*>(c->row), copy, max_h, n);
        } else {
            JPG_components_interleave_8(width, c->row, copy, max_h, n);
        }
        const int32_t r = row_deliver(c, frame_row, c->row);
        if (r != 0) return r;
    }
    return 0;
}

int32_t gather_start(jpeg_read* c, const JpegFrame* f) {
    c->gathered = true;
    const uint64_t size = static_cast<uint64_t>(c->width) * static_cast<uint64_t>(std::max(c->share, 0));
    for (int32_t i = 0; i < f->scan_component_count; ++i) {
        const int32_t j = f->states[i].frame_index;
        if (j < 0 || j >= f->component_count || j >= JPEG_MAX_COMPONENTS)
            return JPG_ERR_TEXT(KR_E_INVALID_FILE_HEADER, i, f->component_count, "Invalid file header");
        c->covered[j] = true;
        if (!c->planes[j].empty()) continue;
        try {
            c->planes[j].assign(size, 0);
        } catch (...) {
            return JPG_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(size), c->tag);
        }
    }
    return 0;
}

// One band of each scan component into its plane: output row y, column x takes the component's
// sample (y * V / Vmax, x * H / Hmax). A scan of one component of several brings one block row of
// that component; an interleaved scan one MCU row.
void gather_band(jpeg_read* c, const JpegDecoder* d, const JpegFrame* f) {
    const bool one_of_several = f->scan_component_count == 1 && f->component_count > 1;
    const int64_t max_h = std::max<int64_t>(d->max_h, 1), max_v = std::max<int64_t>(d->max_v, 1);
    for (int32_t i = 0; i < f->scan_component_count; ++i) {
        const JpegComponent& s = f->states[i];
        if (s.frame_index < 0 || s.frame_index >= JPEG_MAX_COMPONENTS || c->planes[s.frame_index].empty()) continue;
        int8_t* plane = c->planes[s.frame_index].data();
        const int64_t v_out = std::max<int64_t>(s.v_out, 1), h_out = s.h_out;
        const int64_t first = one_of_several ? f->band_row : f->band_row * v_out / max_v;
        const int64_t rows = one_of_several ? s.block_size : int64_t{s.block_size} * s.v;
        for (int64_t y = (first * max_v + v_out - 1) / v_out; y < c->share; ++y) {
            const int64_t ry = y * v_out / max_v;
            if (ry >= first + rows) break;
            const auto* src = reinterpret_cast<const int8_t*>(s.current) + (ry - first) * s.stride;
            int8_t* dst = plane + y * c->width;
            for (int64_t x = 0; x < c->width; ++x) dst[x] = src[x * h_out / max_h];
        }
    }
}

// After the strip's last scan: every component must have been coded; the planes become rows.
int32_t gather_flush(jpeg_read* c, int32_t components) {
    int32_t r = 0;
    for (int32_t j = 0; j < components && j < JPEG_MAX_COMPONENTS; ++j) {
        if (!c->covered[j] || c->planes[j].empty()) {
            r = JPG_ERR_TEXT(KR_E_FAILURE, j, components, "JPEG scans leave out a component");
            break;
        }
    }
    const uint8_t* clamp = JPG_clamp_table();
    const int32_t photometric = c->info->photometric;
    for (int32_t y = 0; y < c->share && r == 0 && components <= JPEG_MAX_COMPONENTS; ++y) {
        const int64_t at = int64_t{y} * c->width;
        if (components == 3 && c->ranged && photometric == 6) {
            for (int64_t x = 0; x < c->width; ++x) {
                for (int32_t j = 0; j < 3; ++j) c->row[x * 3 + j] = static_cast<uint8_t>(c->planes[j][at + x] + 128);
            }
            ranged_convert(c, c->row);
        } else if (components == 3 && photometric != 2 && photometric != 8) {
            JPG_YCbCr_to_RGB_row(clamp, static_cast<int32_t>(c->width), c->planes[0].data() + at,
                                 c->planes[1].data() + at, c->planes[2].data() + at, c->row);
        } else {
            for (int32_t j = 0; j < components; ++j) {
                const int32_t shift = photometric == 8 && j > 0 ? 0 : 128;
                for (int64_t x = 0; x < c->width; ++x)
                    c->row[x * components + j] = static_cast<uint8_t>(c->planes[j][at + x] + shift);
            }
        }
        r = row_deliver(c, y, c->row);
    }
    c->gathered = false;
    for (int32_t j = 0; j < JPEG_MAX_COMPONENTS; ++j) {
        c->covered[j] = false;
        std::vector<int8_t>().swap(c->planes[j]);
    }
    return r;
}

int32_t rows_callback(int32_t code, void* user, JpegDecoder* d, JpegFrame* f) {
    auto* c = static_cast<jpeg_read*>(user);
    if (!c) return JPG_ERR(KR_E_INVALID_POINTER, 0, 0);
    if (code == JPEG_CODE_FRAME) {
        if (!c->row) return JPG_ERR(KR_E_DIB_POINTER_NULL, 0, 0);
        if (d->external) {
            const int32_t r = frame_describe(c, d, f);
            if (r != 0) return r;
        } else if (c->info->compression == 6 && c->info->offset_count > 1) {
            // One interchange frame serves every strip: each decodes its own share of rows.
            f->lines = c->share;
        }
        const int32_t wanted = c->plane >= 0 ? 1 : c->samples;
        const bool lossless = d->process == JPEG_PROCESS_LOSSLESS;
        const int64_t n = f->component_count, line = f->samples_per_line;
        // Folded only when the frame's samples cover the row exactly (less than one pair over), so
        // that the interleaved row stays inside the row buffer.
        c->fold = lossless && c->plane < 0 && c->samples == 1 && n >= 2 && n <= 4 && line * n >= c->width &&
                          line * n - c->width < n
                      ? static_cast<int32_t>(n)
                      : 1;
        if (c->fold == 1 && c->plane < 0 && c->samples == 1 && f->component_count == 3)
            return JPG_ERR_TEXT(KR_E_INVALID_FILE_HEADER, 1, 3, "Invalid file header");
        // A frame that does not describe the page's samples, or is narrower than the page, would
        // leave the row reading past what the decoder holds.
        if (c->fold == 1 && (f->component_count != wanted || f->samples_per_line < c->width))
            return JPG_ERR_TEXT(KR_E_INVALID_FILE_HEADER, f->component_count, f->samples_per_line,
                                "Invalid file header");
        const bool twelve = f->precision == 12 && !lossless;
        const bool wide = twelve || (lossless && f->precision > 8);
        if (f->precision != 8 && !twelve && !(lossless && f->precision <= 16))
            return JPG_ERR_TEXT(KR_E_NOT_IMPLEMENTED, f->precision, 0, "Not implemented");
        // 12-bit strips fill a 12-bit page, deeper lossless ones a page exactly as deep (16-bit
        // samples), 8-bit ones a page of bytes: any other pairing would read the rows at the wrong
        // sample size, or at the wrong scale (a 12-bit frame in a 16-bit page reads dark).
        const bool fits = twelve ? c->depth == 12 : wide ? c->depth == f->precision : c->depth <= 8;
        if (!fits)
            return JPG_ERR_TEXT(KR_E_INVALID_FILE_HEADER, f->precision, c->depth,
                                "JPEG strip precision differs from BitsPerSample");
        c->twelve = twelve;
        c->wide = wide;
        c->frame_width = f->samples_per_line;
        return 0;
    }
    if (code == JPEG_CODE_START) {
        if (d->external) scan_describe(c, d, f);
        if ((f->scan_component_count != f->component_count || c->gathered) && d->process == JPEG_PROCESS_SEQUENTIAL &&
            c->whole_streams) {
            if (c->wide)
                return JPG_ERR_TEXT(KR_E_NOT_IMPLEMENTED, f->scan_component_count, f->precision, "Not implemented");
            return gather_start(c, f);
        }
        if (f->scan_component_count != f->component_count && d->process != JPEG_PROCESS_PROGRESSIVE)
            return JPG_ERR_TEXT(KR_E_NOT_IMPLEMENTED, f->scan_component_count, f->component_count, "Not implemented");
        return 0;
    }
    if (code == JPEG_CODE_BAND && c->gathered) {
        gather_band(c, d, f);
        return 0;
    }
    if (code != JPEG_CODE_BAND || f->scan_component_count != f->component_count) return 0;
    if (d->process == JPEG_PROCESS_LOSSLESS) return band_lossless(c, d, f);
    const int32_t r = c->twelve ? band_12(c, d, f) : band_8(c, d, f);
    for (int32_t i = 0; i < f->scan_component_count; ++i) std::swap(f->states[i].current, f->states[i].previous);
    return r;
}

// Reads markers, keeping tables, until one that is not a table or application segment.
int32_t markers_skip(JpegDecoder* d, uint16_t* marker) {
    for (int32_t n = 0; n < kMarkerLimit; ++n) {
        const int32_t before = KR_error_check();
        const int32_t r = JPEG_decoder_marker_next(d, 0, marker);
        if (r != 0 || KR_error_check() != before) return KR_error_check();
        if (!table_marker(*marker)) return 0;
    }
    return JPG_ERR(KR_E_CANT_READ_HEADER, kMarkerLimit, 0);
}

// One strip holding a whole JPEG stream, at the stream position: a decoder with the shared
// tables reads its frame and decodes every scan.
int32_t strip_decode(jpeg_read* c, JpegDecoder* tables, const JfifControlBlock* controls) {
    c->whole_streams = true;
    JpegDecoder* d = nullptr;
    if (JPEG_decoder_clone(tables, &d, c, marker_callback, controls) != 0) return KR_error_check();
    uint16_t marker = 0;
    if (JPEG_decoder_marker_next(d, 1, &marker) == 0 && marker != JPEG_MARKER_SOI) {
        JPG_ERR(KR_E_CANT_READ_HEADER, JPEG_MARKER_SOI, marker);
    }
    if (KR_error_check() == 0 && markers_skip(d, &marker) == 0) {
        if (marker == JPEG_MARKER_SOF0 || marker == JPEG_MARKER_SOF1 || marker == JPEG_MARKER_SOF3 ||
            marker == JPEG_MARKER_SOF2) {
            const bool progressive = marker == JPEG_MARKER_SOF2;
            if (markers_skip(d, &marker) == 0) {
                if (marker != JPEG_MARKER_SOS || !JPEG_decoder_segment_find(d, JPEG_MARKER_SOS)) {
                    JPG_ERR(KR_E_CANT_READ_HEADER, marker, 0);
                } else {
                    JPEG_decoder_decode(d, rows_callback);
                    // Further scans: the refinements of a progressive frame, the other components
                    // of a non-interleaved one.
                    for (int32_t n = 0; (progressive || c->gathered) && KR_error_check() == 0 && n < kMarkerLimit;
                         ++n) {
                        if (markers_skip(d, &marker) != 0 || marker == JPEG_MARKER_EOI) break;
                        if (marker != JPEG_MARKER_SOS) {
                            JPG_ERR(KR_E_CANT_READ_HEADER, marker, 0);
                            break;
                        }
                        JPEG_decoder_decode(d, rows_callback);
                    }
                    if (c->gathered && KR_error_check() == 0) gather_flush(c, d->frame.component_count);
                    short_strip_tell(c, d);
                }
            }
        } else if (frame_marker(marker)) {
            JPG_ERR_TEXT(KR_E_NOT_IMPLEMENTED, marker, 0, "Not implemented");
        } else {
            JPG_ERR(KR_E_CANT_READ_HEADER, marker, 0);
        }
    }
    JPEG_decoder_delete(&d);
    return KR_error_check();
}

// JPEGTables: an abbreviated stream of tables that every strip starts from.
int32_t tables_load(jpeg_read* c, JpegDecoder* d) {
    uint32_t type = 0, count = 0, size = 0;
    void* value = _TIF_tag_data_get(c->info, TIF_SLOT_JPEG_TABLES, 0, &type, &count, &size);
    if (!value) return 0;
    const uint64_t bytes = uint64_t{count} * static_cast<uint64_t>(std::max(TIF_type_size_get(type), 1));
    IO_context_scope mem;
    if (mem.status() != 0) return JPG_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    IO_mem_IO_set(mem.get(), value, static_cast<int64_t>(bytes), static_cast<int64_t>(bytes));
    IO_byte_order_set(mem.get(), 1);
    IO_context* stream = d->stream;
    d->stream = mem.get();
    uint16_t marker = 0;
    if (JPEG_decoder_marker_next(d, 1, &marker) == 0 && marker != JPEG_MARKER_SOI) {
        JPG_ERR_TEXT(KR_E_TIFF_REQUIRED_INFORMATION_MISSING, JPEG_MARKER_SOI, marker,
                     "TIFF required information missing");
    } else if (KR_error_check() == 0) {
        markers_skip(d, &marker);
    }
    d->stream = stream;
    return KR_error_check();
}

// The strip's rows gathered from its planes, handed on once every plane is in.
int32_t planes_deliver(jpeg_read* c, int32_t strip) {
    for (int32_t k = 0; k < c->rows_per_strip; ++k) {
        const int64_t row = int64_t{strip} * c->rows_per_strip + k;
        if (row >= c->height) break;
        uint8_t* bytes = c->plane_buffer + static_cast<uint64_t>(k) * c->row_size;
        if (c->info->photometric == 6 && c->samples == 3 && c->twelve) {
            // The same for 12-bit planes, whose samples were stored with the level shift undone.
            auto* px = reinterpret_cast<uint16_t*>(bytes);
            JpegComponent unit[3] = {};
            for (JpegComponent& s : unit) s.h_out = 1;
            for (int64_t x = 0; x < c->width; ++x) {
                const int16_t y = static_cast<int16_t>(px[3 * x] - 2048);
                const int16_t cb = static_cast<int16_t>(px[3 * x + 1] - 2048);
                const int16_t cr = static_cast<int16_t>(px[3 * x + 2] - 2048);
                JPG_YCbCr_to_RGB_row_16(nullptr, 1, &y, &cb, &cr, px + 3 * x, unit, 1);
            }
        } else if (c->info->photometric == 6 && c->samples == 3 && c->ranged) {
            ranged_convert(c, bytes);
        } else if (c->info->photometric == 6 && c->samples == 3) {
            // Separately coded Y, Cb and Cr planes: converted here, pixel by pixel.
            const uint8_t* clamp = JPG_clamp_table();
            for (int64_t x = 0; x < c->width; ++x) {
                const int8_t y = static_cast<int8_t>(bytes[3 * x] - 128);
                const int8_t cb = static_cast<int8_t>(bytes[3 * x + 1] - 128);
                const int8_t cr = static_cast<int8_t>(bytes[3 * x + 2] - 128);
                JPG_YCbCr_to_RGB_row(clamp, 1, &y, &cb, &cr, bytes + 3 * x);
            }
        }
        const int32_t r = IO_raster_set(c->io, bytes, row, static_cast<int64_t>(c->row_size));
        if (r != 0) return r;
    }
    return 0;
}

int32_t plane_buffer_make(jpeg_read* c, int32_t strips) {
    // One strip a plane holds the whole image (strip_share gives it every row), whatever
    // RowsPerStrip says: the gathering buffer must hold as many rows as a strip delivers.
    if (strips <= 1) c->rows_per_strip = static_cast<int32_t>(std::min<int64_t>(c->height, INT32_MAX));
    const uint64_t bytes = uint64_t(std::max(c->rows_per_strip, 1)) * c->row_size;
    c->plane_buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(c->tag, bytes));
    if (!c->plane_buffer) return JPG_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, c->tag, static_cast<int64_t>(bytes));
    return 0;
}

// Compression 7 (and old-style strips that hold whole streams): every strip is a JPEG stream.
int32_t new_style_read(jpeg_read* c, const JfifControlBlock* controls, int64_t interchange) {
    JpegDecoder* tables = nullptr;
    if (JPEG_decoder_create(&tables, c->io, c, marker_callback, controls) != 0) return KR_error_check();
    tables_load(c, tables);
    TIF_INFO* info = c->info;
    const int32_t strips = interchange >= 0 ? 1 : info->strip_count;
    if (info->planar != 2 || interchange >= 0) {
        for (int32_t i = 0; i < strips && KR_error_check() == 0; ++i) {
            const int64_t at = interchange >= 0 ? interchange : strip_position(info, i);
            if (at < 0) break;
            soi_align(c->io, c->tag, at);
            c->strip = i;
            c->plane = -1;
            c->share = strip_share(c, i, strips);
            strip_decode(c, tables, controls);
        }
    } else if (plane_buffer_make(c, strips) == 0) {
        for (int32_t i = 0; i < strips && KR_error_check() == 0; ++i) {
            std::memset(c->plane_buffer, 0, static_cast<size_t>(c->rows_per_strip) * c->row_size);
            for (int32_t j = 0; j < c->samples && KR_error_check() == 0; ++j) {
                const int64_t at = strip_position(info, int64_t{j} * info->strips_per_plane + i);
                if (at < 0) break;
                soi_align(c->io, c->tag, at);
                c->strip = i;
                c->plane = j;
                c->share = strip_share(c, i, strips);
                strip_decode(c, tables, controls);
            }
            if (KR_error_check() == 0) planes_deliver(c, i);
        }
    }
    JPEG_decoder_delete(&tables);
    return KR_error_check();
}

// Old-style strips of entropy-coded data after a prepared decoder (tables, and a frame and scan
// from the interchange stream or described by the callbacks).
int32_t old_strips_decode(jpeg_read* c, JpegDecoder* d, bool has_interchange) {
    TIF_INFO* info = c->info;
    const auto first_strip_check = [&](int64_t at) {
        uint8_t two[2] = {};
        if (IO_read(c->io, two, 2) != 2) return JPG_ERR(KR_E_CANT_READ_HEADER, 2, 0);
        IO_seek(c->io, at, OS_SEEK_BEGIN);
        if (two[0] == 0xFF && two[1] == 0xDA) {
            uint16_t marker = 0;
            JPEG_decoder_marker_next(d, 0, &marker);
        } else if (!has_interchange) {
            static const uint8_t kLead[8] = {0xE4, 0x9D, 0x07, 0x00, 0xE4, 0x9D, 0x07, 0x00};
            uint8_t eight[8] = {};
            if (IO_read(c->io, eight, 8) != 8) return JPG_ERR(KR_E_CANT_READ_HEADER, 8, 0);
            if (std::memcmp(eight, kLead, 8) != 0) IO_seek(c->io, at, OS_SEEK_BEGIN);
        }
        return KR_error_check();
    };
    const int32_t strips = info->planar == 2 ? info->strip_count : info->offset_count;
    if (info->planar == 1 || info->planar != 2) {
        if (info->planar != 1) return 0;
        for (int32_t i = 0; i < strips && KR_error_check() == 0; ++i) {
            const int64_t at = strip_position(info, i);
            if (at < 0) break;
            IO_seek(c->io, at, OS_SEEK_BEGIN);
            if (i == 0 && first_strip_check(at) != 0) break;
            c->strip = i;
            c->plane = -1;
            c->share = strip_share(c, i, strips);
            JPEG_decoder_decode(d, rows_callback);
            short_strip_tell(c, d);
        }
        return KR_error_check();
    }
    if (plane_buffer_make(c, strips) != 0) return KR_error_check();
    for (int32_t i = 0; i < strips && KR_error_check() == 0; ++i) {
        std::memset(c->plane_buffer, 0, static_cast<size_t>(c->rows_per_strip) * c->row_size);
        for (int32_t j = 0; j < c->samples && KR_error_check() == 0; ++j) {
            const int64_t at = strip_position(info, int64_t{j} * info->strips_per_plane + i);
            if (at < 0) break;
            IO_seek(c->io, at, OS_SEEK_BEGIN);
            if (i == 0 && j == 0 && first_strip_check(at) != 0) break;
            c->strip = i;
            c->plane = j;
            c->share = strip_share(c, i, strips);
            JPEG_decoder_decode(d, rows_callback);
            short_strip_tell(c, d);
        }
        if (KR_error_check() == 0) planes_deliver(c, i);
    }
    return KR_error_check();
}

// Old-style tables from JPEGQTables, JPEGDCTables and JPEGACTables (offsets to the tables'
// bytes, one per sample); the strips carry entropy-coded data only.
int32_t old_tables_read(jpeg_read* c, const JfifControlBlock* controls) {
    JpegDecoder* d = nullptr;
    if (JPEG_decoder_create(&d, c->io, c, marker_callback, controls) != 0) return KR_error_check();
    const int32_t tables = std::min<int32_t>(c->samples, 4);
    const int32_t slots[3] = {TIF_SLOT_JPEG_Q_TABLES, TIF_SLOT_JPEG_DC_TABLES, TIF_SLOT_JPEG_AC_TABLES};
    for (int32_t k = 0; k < 3 && KR_error_check() == 0; ++k) {
        const TIF_ENTRY* e = TIF_info_tag_find(c->info, slots[k], 0);
        if (!e || !e->value) {
            JPG_ERR_TEXT(KR_E_TIFF_REQUIRED_INFORMATION_MISSING, slots[k], 0, "TIFF required information missing");
            break;
        }
        for (int32_t i = 0; i < tables && KR_error_check() == 0; ++i) {
            int64_t offset = 0;
            if (!TIF_entry_value(e, static_cast<uint32_t>(i), &offset)) {
                JPG_ERR_TEXT(KR_E_TIFF_REQUIRED_INFORMATION_MISSING, slots[k], i, "TIFF required information missing");
                break;
            }
            IO_seek(c->io, int64_t{c->info->base_offset} + offset, OS_SEEK_BEGIN);
            if (k == 0) {
                // A table whose first byte is 0 holds 16-bit values.
                uint8_t first = 0;
                if (IO_read(c->io, &first, 1) != 1) {
                    JPG_ERR(KR_E_CANT_READ_HEADER, 64, 0);
                    break;
                }
                IO_seek(c->io, -1, OS_SEEK_CURRENT);
                JPEG_decoder_segment_alloc(d, c->io, static_cast<uint8_t>((first == 0 ? 0x10 : 0) | i));
            } else {
                JPEG_decoder_huffman_table_set(d, c->io, k == 1 ? i : 16 + i);
            }
        }
    }
    int64_t restart = 0;
    TIF_entry_first_value(TIF_info_tag_find(c->info, TIF_SLOT_JPEG_RESTART_INTERVAL, 0), &restart);
    d->restart_preset = static_cast<int16_t>(restart);
    if (KR_error_check() == 0) old_strips_decode(c, d, false);
    JPEG_decoder_delete(&d);
    return KR_error_check();
}

// Old-style page whose interchange stream holds the tables and the frame, its strips the scans.
int32_t old_interchange_read(jpeg_read* c, const JfifControlBlock* controls) {
    JpegDecoder* d = nullptr;
    if (JPEG_decoder_create(&d, c->io, c, marker_callback, controls) != 0) return KR_error_check();
    uint16_t marker = 0;
    if (JPEG_decoder_marker_next(d, 1, &marker) == 0 && marker != JPEG_MARKER_SOI) {
        JPG_ERR_TEXT(KR_E_TIFF_REQUIRED_INFORMATION_MISSING, JPEG_MARKER_SOI, marker,
                     "TIFF required information missing");
    }
    if (KR_error_check() == 0 && markers_skip(d, &marker) == 0) {
        if (marker == JPEG_MARKER_SOF0 || marker == JPEG_MARKER_SOF1 || marker == JPEG_MARKER_SOF3) {
            if (markers_skip(d, &marker) == 0) {
                if (marker == JPEG_MARKER_SOS) {
                    old_strips_decode(c, d, true);
                } else if (c->info->offset_count > 0 && c->info->strip_offsets[0] != 0) {
                    IO_seek(c->io, strip_position(c->info, 0), OS_SEEK_BEGIN);
                    if (markers_skip(d, &marker) == 0 && marker == JPEG_MARKER_SOS) old_strips_decode(c, d, true);
                }
            }
        } else if (frame_marker(marker)) {
            JPG_ERR_TEXT(KR_E_NOT_IMPLEMENTED, marker, 0, "Not implemented");
        }
    }
    JPEG_decoder_delete(&d);
    return KR_error_check();
}

}  // namespace

int32_t TIF_JPEG_read(IO_context* io, const TiffControlBlock* controls, TIF_INFO* info, PXDIB* dib) {
    if (!info || !dib) return JPG_ERR(KR_E_DIB_POINTER_NULL, 0, 0);
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    JfifControlBlock jfif{};
    JPG_controls_default_set(&jfif);
    jfif.caller_id = controls ? static_cast<int32_t>(controls->caller_id) : 40;
    jfif.load_scale_denom = 1;
    jfif.load_save_dct = 0;

    jpeg_read c{};
    c.tag = tag;
    c.io = io;
    c.info = info;
    c.width = info->width;
    c.height = info->height;
    c.samples = info->samples;
    c.rows_per_strip = info->rows_per_strip > 0 ? info->rows_per_strip
                                                : static_cast<int32_t>(std::min<int64_t>(info->height, INT32_MAX));
    c.plane = -1;
    c.fold = 1;
    c.row_size = static_cast<uint64_t>(std::max<int64_t>(IO_raster_size_get(dib), 0));
    c.depth = DIB_channel_depth_get(dib, 0);
    c.process = JPEG_PROCESS_NONE;
    if (c.width <= 0 || c.height <= 0 || c.samples < 1 ||
        c.row_size < static_cast<uint64_t>(c.width) * c.samples * (c.depth > 8 ? 2 : 1)) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return JPG_ERR_TEXT(KR_E_INVALID_FILE_HEADER, c.width, c.samples, "Invalid file header");
    }
    // Room for the widest converted row and the converters that write in pairs.
    const uint64_t row_bytes = std::max<uint64_t>(c.row_size, static_cast<uint64_t>(c.width) * 4 * 2) + 24;
    c.row = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, row_bytes));
    if (!c.row) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return JPG_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(row_bytes));
    }
    std::memset(c.row, 0, row_bytes);

    // Old-style pages apply their reference range (new-style ones leave the conversion to the
    // JPEG decoder, as libtiff does).
    TIF_YCBCR_CONVERSION range{};
    if (info->compression == 6 && info->samples == 3 && c.depth <= 8) {
        TIF_ycbcr_conversion_make(info, &range);
        if (range.ranged) c.ranged = &range;
    }
    uint32_t order = 0;
    IO_byte_order_get(io, &order);
    IO_byte_order_set(io, 1);
    int64_t interchange = 0;
    TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_JPEG_IF, 0), &interchange);

    if (info->compression == 6 && info->offset_count > 0) {
        // Old-style pages that hold whole JPEG streams in their strips read as the newer kind.
        uint8_t two[2] = {};
        IO_seek(io, strip_position(info, 0), OS_SEEK_BEGIN);
        if (IO_read(io, two, 2) == 2 && two[0] == 0xFF && two[1] == 0xD8) {
            info->compression = 7;
            if (info->photometric == 2) info->photometric = 6;
        }
    }
    if (interchange != 0 && info->strip_count == 1 && info->planar != 2) {
        if (info->compression == 6 && info->photometric == 2) info->photometric = 6;
        info->compression = 7;
        new_style_read(&c, &jfif, int64_t{info->base_offset} + interchange);
    } else if (info->compression == 7) {
        new_style_read(&c, &jfif, -1);
    } else if (interchange != 0) {
        IO_seek(io, int64_t{info->base_offset} + interchange, OS_SEEK_BEGIN);
        soi_align(io, tag, int64_t{info->base_offset} + interchange);
        old_interchange_read(&c, &jfif);
    } else {
        old_tables_read(&c, &jfif);
    }
    IO_byte_order_set(io, order);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return KR_error_check();
}

namespace {

// The page description from a JPEG image's description (the interchange stream's frame).
void info_from_jpeg(TIF_INFO* info, KR_memm_tag tag, const PXDIB* dib, uint32_t interchange) {
    const int64_t channels = std::clamp<int64_t>(DIB_channel_count_get(dib), 1, TIF_SAMPLES_MAX);
    auto* offsets = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, sizeof(uint32_t)));
    const uint64_t n = static_cast<uint64_t>(std::max<int64_t>(channels, 7));
    auto* bits = static_cast<int16_t*>(KR_MEMM_ALLOC(tag, n * sizeof(int16_t)));
    if (!offsets || !bits) {
        JPG_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(n * sizeof(int16_t)));
        return;
    }
    std::memset(bits, 0, n * sizeof(int16_t));
    offsets[0] = interchange;
    int32_t colour = 0;
    for (int64_t i = 0; i < channels; ++i) {
        bits[i] = static_cast<int16_t>(std::clamp<int64_t>(DIB_channel_depth_get(dib, i), 1, 32));
        colour += bits[i];
    }
    info->samples = static_cast<uint16_t>(channels);
    info->strip_offsets = offsets;
    info->offset_count = 1;
    info->bits_per_sample = bits;
    info->color_bits = static_cast<int16_t>(colour);
    switch (DIB_colorspace_get(dib) & 0xFF) {
        case PX_COLORSPACE_RGB: info->photometric = 6; break;
        case PX_COLORSPACE_GY: info->photometric = 1; break;
        case PX_COLORSPACE_CMYK: info->photometric = 5; break;
        default: break;
    }
    info->width = DIB_width_get(dib);
    info->height = DIB_height_get(dib);
    info->tiled = 0;
}

}  // namespace

int32_t TIF_old_JPEG_probe(IO_context* io, KR_memm_tag tag, TIF_INFO* info) {
    int64_t interchange = 0;
    if (!TIF_entry_first_value(TIF_info_tag_find(info, TIF_SLOT_JPEG_IF, 0), &interchange) || interchange <= 0 ||
        interchange > UINT32_MAX)
        return KR_error_check();
    const int64_t back = IO_tell(io);
    const int64_t at = int64_t{info->base_offset} + interchange;
    uint8_t two[2] = {};
    IO_seek(io, at, OS_SEEK_BEGIN);
    if (IO_read(io, two, 2) != 2 || two[0] != 0xFF || two[1] != 0xD8) {
        IO_seek(io, back, OS_SEEK_BEGIN);
        return KR_error_check();
    }
    // The stream's own items are not the page's: only the description is wanted.
    const IO_metad_item_fn items = io->metad_item_get_cb;
    io->metad_item_get_cb = nullptr;
    IO_seek(io, at, OS_SEEK_BEGIN);
    void* controls = nullptr;
    ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_JPG, &controls);
    PXDIB* dib = nullptr;
    int32_t compression = 0;
    const int32_t before = KR_error_check();
    ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, &dib, &compression, 1, nullptr, controls);
    // A stream the JPEG reader cannot describe leaves the tags to describe the page.
    if (KR_error_check() != before) {
        KR_err_errors_drop_to(before);
    }
    if (controls) ORb_fltrm_local_ctrl_delete(controls);
    io->metad_item_get_cb = items;
    IO_byte_order_set(io, info->byte_order);
    if (dib) {
        info_from_jpeg(info, tag, dib, static_cast<uint32_t>(interchange));
        DIB_info_delete(dib);
    }
    IO_seek(io, back, OS_SEEK_BEGIN);
    return KR_error_check();
}
