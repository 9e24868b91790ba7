// Camera identification: which camera wrote a file, where its sensor data lie and how they are
// stored. It looks at the first 32 bytes, the file size and the container's own directories, then
// at the camera table. It runs on every file before the JPEG and TIFF filters, so it decides "not
// mine" from the header and the few directories it needs, without allocating in proportion to the
// file.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "dcraw_pvt.h"
#include "io/io_budget.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

uint16_t dc_get2(IO_context* io, bool* ok) {
    uint16_t v = 0;
    if (IO_word_read(io, &v) != 2) {
        *ok = false;
        return 0;
    }
    return v;
}

uint32_t dc_get4(IO_context* io, bool* ok) {
    uint32_t v = 0;
    if (IO_dword_read(io, &v) != 4) {
        *ok = false;
        return 0;
    }
    return v;
}

bool dc_text_read(IO_context* io, char* out, int32_t size) {
    std::memset(out, 0, static_cast<size_t>(size));
    const int32_t got = IO_read(io, out, size - 1);
    out[size - 1] = 0;
    return got == size - 1;
}

bool dc_seek(IO_context* io, int64_t position) { return position >= 0 && IO_seek(io, position, OS_SEEK_BEGIN) >= 0; }

void dc_text_set(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    std::memcpy(out, text, strnlen(text, size - 1));
}

DCRaw_state* DCRaw_state_create() {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* state = static_cast<DCRaw_state*>(KR_MEMM_ALLOC(tag, sizeof(DCRaw_state)));
    if (!state) {
        DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(sizeof(DCRaw_state)));
        return nullptr;
    }
    std::memset(state, 0, sizeof(DCRaw_state));
    state->memory_tag = tag;
    return state;
}

void DCRaw_state_delete(DCRaw_state* state) {
    if (!state) return;
    // The state is a block of its own tag: everything it points to goes with it.
    KR_memm_free_all(state->memory_tag, __FILE__, __LINE__);
}

namespace {

struct size_row {
    int64_t size;
    const char* make;
    const char* model;
};

// Cameras that store bare sensor data, known by the file size alone.
constexpr size_row kFileSizes[] = {
    {62464, "Kodak", "DC20"},        {124928, "Kodak", "DC20"},          {2465792, "NIKON", "E950"},
    {2940928, "NIKON", "E2100"},     {4771840, "NIKON", "E990"},         {5865472, "NIKON", "E4500"},
    {5869568, "NIKON", "E4300"},     {787456, "Creative", "PC-CAM 600"}, {1976352, "Casio", "QV-2000UX"},
    {3217760, "Casio", "QV-3*00EX"}, {6218368, "Casio", "QV-5700"},      {7684000, "Casio", "QV-4000"},
    {9313536, "Casio", "EX-P600"},   {4841984, "Pentax", "Optio S"},     {6114240, "Pentax", "Optio S4"},
    {12582980, "Sinar", ""},
};

// Neutral values before anything of the file is read.
void state_reset(DCRaw_state* s) {
    const KR_memm_tag tag = s->memory_tag;
    std::memset(s, 0, sizeof(DCRaw_state));
    s->memory_tag = tag;
    for (int i = 0; i < 3; ++i) s->rgb_cam[i][i] = 1.0;
    s->camera_multipliers[1] = s->camera_multipliers[3] = 1.0;
    s->samples_per_pixel = 1;
    s->bits_per_sample = 16;
    s->baseline_exposure = {0, 100};
}

uint32_t load32_order(const uint8_t* p, uint16_t mark) { return mark == 0x4949 ? load_le32(p) : load_be32(p); }

bool in(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

// The signatures of step 3, first match wins.
void signatures(DCRaw_state* s, IO_context* io, const uint8_t* head) {
    for (int n = 0; n <= 23; ++n) {
        if (std::memcmp(head + n, "MMMMRawT", 9) == 0) {
            bool ok = true;
            s->data_offset = n;
            if (dc_seek(io, n + 8)) s->raw_width = dc_get4(io, &ok);
            if (dc_seek(io, n + 160)) s->raw_height = dc_get4(io, &ok);
            return;
        }
    }
    const uint16_t order = load_le16(head);
    if (order == 0x4949 || order == 0x4D4D) {
        if (std::memcmp(head + 6, "HEAPCCDR", 8) != 0) {
            s->base_offset = 0;
            DCRaw_tiff_parse(io, s, load32_order(head + 4, order), 0);
            if (std::strcmp(s->make, "NIKON") == 0 && s->raw_width == 0) s->make[0] = 0;
            if (std::strcmp(s->make, "Kodak") == 0) DCRaw_tiff_parse(io, s, 12, 0);
        } else {
            s->data_offset = static_cast<int32_t>(std::min<int64_t>(s->header_length, INT32_MAX));
            IO_byte_order_set(io, order == 0x4949 ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
            crw_heap_parse(io, s, s->header_length, s->file_size - s->header_length);
            dc_text_set(s->full_name, sizeof s->full_name, s->model);
            s->is_ciff = 1;
        }
        return;
    }
    if (std::memcmp(head, "\0MRM", 5) == 0) {
        minolta_header_parse(io, s, 0);
        return;
    }
    if (std::memcmp(head, "\xFF\xD8\xFF\xE1", 4) == 0 && std::memcmp(head + 6, "Exif", 4) == 0) {
        const int64_t length = load_be16(head + 4);
        uint8_t after = 0xFF;
        if (dc_seek(io, length + 4)) IO_read(io, &after, 1);
        if (after != 0xFF) makernote_tiff_parse(io, s, 12);
        return;
    }
    if ((head[0] == 'B' && (head[1] == 'M' || head[1] == 'R') && head[2] == 0) ||
        std::memcmp(head + 25, "ARECOYK", 7) == 0)
        return;
    if (std::memcmp(head, "FUJIFILM", 8) == 0) {
        // The Fuji header is big-endian; its fields lie past the first 32 bytes.
        IO_byte_order_set(io, IO_BYTE_ORDER_MM);
        bool ok = true;
        const uint32_t tiff_at = dc_seek(io, 84) ? dc_get4(io, &ok) : 0;
        if (dc_seek(io, 92)) fuji_header_parse(io, s);
        if (ok && tiff_at) makernote_tiff_parse(io, s, int64_t{tiff_at} + 12);
        IO_byte_order_set(io, IO_BYTE_ORDER_MM);
        s->byte_order_mark = 0x4D4D;
        ok = true;
        const uint32_t data_at = dc_seek(io, 100) ? dc_get4(io, &ok) : 0;
        s->data_offset = ok ? static_cast<int32_t>(data_at & 0x7FFFFFFF) : 0;
        return;
    }
    if (std::memcmp(head, "DSC-Image", 10) == 0 || std::memcmp(head, "FOVb", 4) == 0) return;
    for (const size_row& row : kFileSizes) {
        if (row.size == s->file_size) {
            dc_text_set(s->make, sizeof s->make, row.make);
            dc_text_set(s->model, sizeof s->model, row.model);
            return;
        }
    }
}

// The Kodak makes' loader choice of step 12; true when the file is taken at once.
bool kodak_setup(DCRaw_state* s) {
    if (s->camera_code == 176) {
        const bool big = s->file_size >= 100000;
        s->width = big ? 501 : 249;
        s->raw_width = big ? 512 : 256;
        s->data_offset = big ? 15937 : 15681;
        // A dump of the size table's two lengths is the sensor's 244 rows of raw_width bytes from
        // the file's first byte (62464 = 244 x 256, 124928 = 244 x 512): read from that offset
        // the rows ran past the end of the file and no such file loaded. The picture leaves out
        // the first row and column.
        if (s->file_size == 244 * s->raw_width) {
            s->data_offset = s->raw_width;
            s->left_margin = 1;
        }
    }
    switch (s->compression) {
        case 0:
        case 1: s->loader_code = 6; break;
        case 7: s->loader_code = 7; break;
        case 32867: break;
        case 65000:
            if (s->photometric == 32803) {
                s->loader_code = 8;
            } else {
                s->loader_code = 9;
                s->bits_per_sample = 12;
                s->samples_per_pixel = 3;
                s->height += s->height & 1;
                s->width += s->width & 1;
            }
            break;
        default: return s->camera_code != 0 && s->samples_per_pixel == 1;
    }
    return false;
}

// Step 15: the second green as a fourth colour.
void four_color_setup(DCRaw_state* s) {
    if (!s->four_color_rgb || s->cfa_filters == 0 || s->colors != 3) return;
    uint32_t f = s->cfa_filters;
    for (int i = 0; i < 32; i += 4) {
        if (((f >> i) & 0xF) == 9) f |= 2u << i;
    }
    for (int i = 0; i < 32; i += 4) {
        if (((f >> i) & 0xF) == 6) f |= 8u << i;
    }
    s->cfa_filters = f;
    s->pre_multipliers[3] = s->pre_multipliers[1];
    s->colors = 4;
    if (s->rgb_cam_set) {
        for (auto& row : s->rgb_cam) row[3] = row[1] /= 2;
    }
}

// Whether the stream is a classic TIFF whose first directory holds none of Make, Model,
// DNGVersion and UniqueCameraModel (the stream position is left anywhere).
bool tiff_names_no_camera(IO_context* io, const uint8_t* head) {
    const bool ii = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
    const bool mm = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
    if (!ii && !mm) return false;
    const auto u16 = [ii](const uint8_t* p) { return ii ? load_le16(p) : static_cast<uint16_t>(p[0] << 8 | p[1]); };
    const uint32_t first = ii ? static_cast<uint32_t>(head[4] | head[5] << 8 | head[6] << 16 | uint32_t{head[7]} << 24)
                              : (uint32_t{head[4]} << 24 | head[5] << 16 | head[6] << 8 | head[7]);
    uint8_t count[2];
    if (!dc_seek(io, first) || IO_read(io, count, 2) != 2) return false;
    const int32_t entries = u16(count);
    if (entries <= 0 || entries > 1000) return false;
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t e[12];
        if (IO_read(io, e, 12) != 12) return false;
        const uint16_t tag = u16(e);
        if (tag == 271 || tag == 272 || tag == 50706 || tag == 50708) return false;
    }
    return true;
}

// Step 17: which identified files the filter takes.
bool accepted(const DCRaw_state* s) {
    const int32_t c = s->camera_code;
    const bool needs_offset =
        in(c, 101, 104) || c == 106 || in(c, 141, 144) || in(c, 146, 148) || c == 500 || c == 502 || in(c, 700, 703);
    if (needs_offset) {
        if (s->data_offset == 0) return false;
        if ((c == 101 || c == 106) && s->exif_present) return false;
        const bool photometric_refused = in(c, 102, 104) || in(c, 141, 144) || c == 146 || c == 147 || in(c, 700, 703);
        if (photometric_refused && s->first_photometric_present) return false;
    } else if (s->loader_code != 9 && s->samples_per_pixel != 1) {
        return false;
    }
    if (in(c, 108, 139) && !s->is_ciff) return false;
    return c != 0;
}

}  // namespace

int32_t DCRaw_identify(DCRaw_state* s, IO_context* io, const uint8_t* bytes, int32_t length) {
    if (!s || !io) return 0;
    const int64_t found_at = IO_tell(io);
    uint32_t found_order = 0;
    IO_byte_order_get(io, &found_order);
    uint8_t head[32] = {};
    if (bytes && length >= 33) {
        std::memcpy(head, bytes, 32);
    } else {
        const bool ok = dc_seek(io, 0) && IO_read(io, head, 32) == 32;
        dc_seek(io, found_at);
        if (!ok) return 0;
    }
    state_reset(s);
    s->byte_order_mark = load_le16(head);
    const uint16_t mark = s->byte_order_mark == 0x4949 ? 0x4949 : 0x4D4D;
    IO_byte_order_set(io, mark == 0x4949 ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
    // The header length follows the byte-order mark (a CIFF file's root heap starts there).
    s->header_length = load32_order(head + 2, mark);
    s->file_size = IO_stream_length_get(io);

    signatures(s, io, head);
    make_model_normalize(s);
    auto finish = [&](int32_t answer) {
        dc_seek(io, found_at);
        IO_byte_order_set(io, found_order);
        return answer;
    };
    if (s->camera_code != 611) {
        if (s->height == 0) s->height = s->raw_height;
        if (s->width == 0) s->width = s->raw_width;
        s->colors = 3;
        if (s->cfa_filters == 0) s->cfa_filters = 0x94949494;
        for (double& m : s->pre_multipliers) m = 1.0;
    }
    if (std::strcmp(s->make, "Canon") == 0) {
        if (!s->is_ciff)
            s->cfa_filters = 0x61616161;
        else if (s->raw_width)
            s->loader_code = 13;
    }
    camera_table_lookup(s);
    const int32_t c0 = s->camera_code;
    if (c0 == 303 || c0 == 304 || c0 == 305 || c0 == 400) {
        s->camera_code = 0;
        s->read_flags[0] = 0;
    }
    if (s->camera_code == 0) {
        // A TIFF whose first directory names no camera (no Make, Model or DNG tags) is a picture,
        // not a sensor dump: the engine's probe, which takes in the whole stream, is not asked.
        if (tiff_names_no_camera(io, head)) return finish(0);
        if (DCRaw_engine_detect(io, bytes, length)) {
            s->engine = 1;
            return finish(1);
        }
        return finish(0);
    }
    const int32_t c = s->camera_code;
    if (c == 56) {
        s->red_scale *= 256.0 / 527.0;
        s->blue_scale *= 256.0 / 317.0;
    }
    if (in(c, 53, 58) || c == 61 || in(c, 63, 70) || c == 72) nikon_compression_probe(io, s);
    if (strcasecmp(s->make, "Kodak") != 0 && strcasecmp(s->make, "EASTMAN KODAK COMPANY") != 0) {
        if (std::strcmp(s->make, "SIGMA") == 0) sigma_setup(s);
        if (std::strcmp(s->make, "FUJIFILM") == 0) DCRaw_fuji_geometry(s);
    } else if (kodak_setup(s)) {
        return finish(1);
    }
    if (s->height == 0 || s->cfa_filters == 0) return finish(0);
    if (s->raw_height == 0) s->raw_height = s->height;
    if (s->raw_width == 0) s->raw_width = s->width;
    full_name_build(s);
    if (c == 500) s->colors = 4;
    DCRaw_camera_matrices_lookup(s);
    if (c == 111) {
        canon_600_fixed_wb(1311, s);
        canon_600_color_coeff(s);
    }
    four_color_setup(s);
    return finish(accepted(s) ? 1 : 0);
}

void DCRaw_fuji_geometry(DCRaw_state* s) {
    if (s->camera_code == 351) {
        s->height = 2144;
        s->width = 2880;
    }
    s->fuji_raw_height = s->raw_height;
    s->fuji_raw_width = s->raw_width;
    s->fuji_output_height = s->height;
    s->fuji_output_width = s->width;
    if (s->camera_code == 361 || s->camera_code == 363) {
        s->width = s->raw_width - s->left_margin;
        s->height = s->raw_height - s->top_margin;
        s->fuji_left_margin = s->left_margin;
        s->fuji_top_margin = s->top_margin;
        s->fuji_output_height = s->height;
        s->fuji_output_width = s->width;
        return;
    }
    s->fuji_top_margin = (s->raw_height - s->height) / 2;
    s->fuji_left_margin = (s->raw_width - s->width) / 2;
    if (std::strcmp(s->make, "FUJIFILM") != 0) return;
    s->fuji_width = s->fuji_layout == 1 ? s->width : s->width / 2;
    s->fuji_raw_height = s->height;
    const int64_t h = s->fuji_layout == 1 ? s->height / 2 : s->height;
    s->raw_width = s->fuji_width + h;
    s->raw_height = s->raw_width - 1;
    const auto a = static_cast<int64_t>(static_cast<double>(s->fuji_width) / 0.70710678);
    const auto b = static_cast<int64_t>(static_cast<double>(h - 1) / 0.70710678);
    s->fuji_output_width = std::max(a, b);
    s->fuji_output_height = std::min(a, b);
    if (s->camera_code == 352 || s->camera_code == 357 || s->camera_code == 359) s->fuji_raw_width *= 2;
    s->height = s->raw_width - 1;
    s->width = s->raw_width;
}

int32_t DCRaw_colors_from_pattern(const DCRaw_state* s) {
    for (int i = 0; i < 4; ++i) {
        if (s->cfa_colors[i] == 2) return 3;
        if (s->cfa_colors[i] == 4) return 4;
    }
    return 0;
}

void DCRaw_matrix_rationals(DCRaw_rational out[12], const int64_t values[12]) {
    for (int i = 0; i < 12; ++i) out[i] = {static_cast<int32_t>(values[i]), 10000};
}
