// The writer's converted road: a writer names the layouts it can store (its layout callback makes a
// raster converter for the image), receives the image's description in the chosen layout and then
// asks for the rows one by one, already converted. The context keeps the converter, the saved
// image's description and the row buffers until it is cleaned up.
#include <algorithm>
#include <cstring>

#include "format_converter.h"
#include "io_exchange.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "model/raster_pack.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "save_callbacks.h"

namespace {

PXRasterFormatConverter* converter_of(IO_context* io) {
    return static_cast<PXRasterFormatConverter*>(io->raster_converter);
}

bool is_runends(const PXDIB* info) { return info && info->KindGet() == PX_DIB_KIND_RUNENDS; }

// The library's own direct raster get hands out the image's rows in place; any other callback
// copies them into the context's row buffer.
bool direct_get_is_default(const IO_context* io) { return io->direct_raster_get_cb == ORr_save_direct_raster_get_CB; }

// A buffer of size bytes under the context's memory tag; -1000 with the size when it cannot be had
// (a size that is not positive or beyond the allocator's range counts as one that cannot be had).
template <class T>
int32_t buffer_alloc(IO_context* io, T*& block, int64_t size) {
    if (block) return 0;
    void* p = size > 0 ? KR_MEMM_ALLOC(io->tag, static_cast<uint64_t>(size)) : nullptr;
    if (!p) return KR_FAIL(-1000, size, 0);
    std::memset(p, 0, static_cast<size_t>(size));
    block = static_cast<T*>(p);
    return 0;
}

}  // namespace

namespace {

// The description of the image, or of one of its tiles, in the converter's layout.
int32_t converted_info_create(IO_context* io, PXDIB** out, int64_t width, int64_t height);

}  // namespace

int32_t IO_converted_DIB_info_create(IO_context* io, PXDIB** out) {
    if (out) *out = nullptr;
    const PXDIB* source = io ? io->saved_info : nullptr;
    if (!out || !source) return KR_FAIL(-3380, 0, 0);
    return converted_info_create(io, out, DIB_width_get(source), DIB_height_get(source));
}

namespace {

int32_t converted_info_create(IO_context* io, PXDIB** out, int64_t width, int64_t height) {
    if (out) *out = nullptr;
    PXRasterFormatConverter* converter = io ? converter_of(io) : nullptr;
    const PXDIB* source = io ? io->saved_info : nullptr;
    if (!out || !converter || !source) {
        return KR_FAIL(-3380, 0, 0);
    }
    PXDIB* info = nullptr;
    DIB_info_create(&info, width, height, ORb_RCI_dst_colorspace_get(converter),
                    ORb_RCI_dst_channel_count_get(converter), ORb_RCI_dst_channel_depths_get(converter));
    if (!info) return KR_error_check() > 0 ? KR_error_check() : KR_FAIL(-1000, 0, 0);
    PXResolution resolution{};
    DIB_resolution_get(source, &resolution);
    DIB_resolution_set(info, &resolution);
    int32_t is_signed = 0;
    DIB_is_signed_get(source, &is_signed);
    DIB_is_signed_set(info, is_signed);
    if ((DIB_colorspace_get(info) & 0x400) != 0) {
        PXExtraChannelInfo** extra = nullptr;
        if (DIB_extra_channel_info_pointer_get(source, &extra) == 0 && extra) {
            DIB_extra_channel_info_update_from(info, extra, DIB_extra_channel_info_count_get(source));
        }
    }
    if ((DIB_colorspace_get(info) & 0xFF) == 3) {
        DIB_palette_alloc(info);
        ORb_RCI_dst_palette_get(nullptr, converter, DIB_palette_pointer_get(info), DIB_palette_size_get(info));
    }
    *out = info;
    return 0;
}

}  // namespace

int32_t IO_raster_buffers_alloc(IO_context* io) {
    PXRasterFormatConverter* converter = converter_of(io);
    const PXDIB* source = io->saved_info;
    if (!converter || !source) return KR_FAIL(-3380, 0, 0);
    // A run-ends image's rows reach the converter packed: the direct road hands out runs, which are
    // packed into the row buffer, so such an image always needs one.
    if (!direct_get_is_default(io) || is_runends(source)) {
        const int64_t size = IO_raster_size_get(source);
        if (buffer_alloc(io, io->row_buffer, size) != 0) return KR_error_check();
        io->row_buffer_size = size;
    }
    return 0;
}

namespace {

// The converted road for either kind of layout callback: the page's description, the converter
// the callback makes for it, the row buffers, and the description in the chosen layout.
template <typename MakeConverter>
int32_t DIB_convert_get(IO_context* io, PXDIB** out, uint32_t runs_wanted, MakeConverter make) {
    io->runs_wanted = runs_wanted;
    PXDIB* source = nullptr;
    if (io->DIB_get_cb(io->save_image_user, &source) != 0 || !source) {
        if (source) DIB_info_delete(source);
        return KR_error_check() > 0 ? KR_error_check() : KR_FAIL(-1005, 0, 0);
    }
    PXRasterFormatConverter* converter = nullptr;
    const int32_t status = make(source, &converter);
    if (status != 0 || !converter) {
        ORb_RCI_delete(converter);
        DIB_info_delete(source);
        return status != 0 ? status : KR_FAIL(-1005, 0, 0);
    }
    // The first description and converter of the save stay; a writer that asks again gets the same
    // layout without the context losing the buffers made for it.
    if (!io->saved_info) {
        io->saved_info = source;
    } else {
        DIB_info_delete(source);
    }
    if (!io->raster_converter) {
        io->raster_converter = converter;
    } else {
        ORb_RCI_delete(converter);
    }
    if (IO_raster_buffers_alloc(io) != 0) return KR_error_check();
    return IO_converted_DIB_info_create(io, out);
}

}  // namespace

namespace {

// In tile mode a writer that asks for the image gets the current tile's description.
bool tile_info_get(IO_context* io, PXDIB** out, int32_t* status) {
    if (!io || !out || io->tile_mode == 0) return false;
    *status = converted_info_create(io, out, io->tile_width, io->tile_height);
    return true;
}

}  // namespace

int32_t IO_DIB_convert_get(IO_context* io, PXDIB** out, FC_layout_fn factory, void* parameters, int32_t flags) {
    if (out) *out = nullptr;
    if (int32_t status = 0; tile_info_get(io, out, &status)) return status;
    if (!io || !out || !factory || !io->DIB_get_cb) return KR_FAIL(-3380, 0, 0);
    return DIB_convert_get(io, out, 0, [&](const PXDIB* source, PXRasterFormatConverter** converter) {
        return factory(source, parameters, flags, converter);
    });
}

int32_t IO_DIB_convert_get_ex(IO_context* io, PXDIB** out, FC_layout_ex_fn factory, void* control, int32_t argument,
                              uint32_t runs_wanted) {
    if (out) *out = nullptr;
    if (int32_t status = 0; tile_info_get(io, out, &status)) return status;
    if (!io || !out || !factory || !io->DIB_get_cb) return KR_FAIL(-3380, 0, 0);
    return DIB_convert_get(io, out, runs_wanted, [&](const PXDIB* source, PXRasterFormatConverter** converter) {
        return factory(source, control, argument, io, converter);
    });
}

namespace {

// A row as a run-ends row: the page's own run list when the page keeps runs and the layout is its
// own, else the converted packed row turned into runs in the context's runs buffer.
int32_t runs_row_get(IO_context* io, int64_t row, void** out) {
    PXRasterFormatConverter* converter = converter_of(io);
    const PXDIB* source = io->saved_info;
    if (!converter || !source || !io->runs_buffer) return KR_FAIL(-3380, 0, 0);
    const int64_t height = io->tile_mode ? int64_t{io->tile_height} : DIB_height_get(source);
    if (row < 0 || row >= height) return KR_FAIL(-3320, row, height);
    if (io->tile_mode == 0 && direct_get_is_default(io) && is_runends(source) && ORb_RCI_is_direct(converter)) {
        void* direct = nullptr;
        if (!io->direct_raster_get_cb || io->direct_raster_get_cb(io->raster_get_user, row, &direct, 0) != 0) return 1;
        *out = direct;  // null: a row of 1 bits
        return 0;
    }
    io->runs_wanted = 0;
    void* packed = nullptr;
    const int32_t status = IO_raster_convert_get(io, row, &packed);
    io->runs_wanted = 1;
    if (status != 0 || !packed) return status != 0 ? status : 1;
    packed_to_runs(static_cast<const uint8_t*>(packed), io->runs_buffer,
                   io->tile_mode ? int64_t{io->tile_width} : DIB_width_get(source));
    *out = io->runs_buffer;
    return 0;
}

}  // namespace

int32_t IO_DIB_convert_get_runends(IO_context* io, PXDIB** out, FC_layout_fn factory, void* parameters, int32_t flags) {
    if (out) *out = nullptr;
    if (int32_t status = 0; tile_info_get(io, out, &status)) return status;
    const int32_t status = IO_DIB_convert_get(io, out, factory, parameters, flags);
    if (status != 0 || !*out) return status;
    if (DIB_bit_depth_get(*out) != 1) return 0;  // no run-ends form: the writer refuses the depth
    const int64_t width = DIB_width_get(*out);
    // At most one run end a pixel, the count and the three closing widths.
    if (width <= 0 || width > (INT64_MAX / 16) - 8) return KR_FAIL(-1000, width, 0);
    if (buffer_alloc(io, io->runs_buffer, (width + 8) * static_cast<int64_t>(sizeof(int64_t))) != 0) {
        return KR_error_check();
    }
    io->runs_wanted = 1;
    return 0;
}

namespace {

// Row row of the whole image in the chosen layout.
int32_t full_row_get(IO_context* io, int64_t row, void** out) {
    PXRasterFormatConverter* converter = converter_of(io);
    const PXDIB* source = io->saved_info;
    if (!converter || !source) return KR_FAIL(-3380, 0, 0);
    const int64_t height = DIB_height_get(source);
    if (row < 0 || row >= height) return KR_FAIL(-3320, row, height);

    const void* p = nullptr;
    int32_t status = 0;
    if (direct_get_is_default(io)) {
        void* direct = nullptr;
        if (!io->direct_raster_get_cb || io->direct_raster_get_cb(io->raster_get_user, row, &direct, 0) != 0 ||
            !direct) {
            return 1;
        }
        if (is_runends(source)) {
            if (!io->row_buffer) return KR_FAIL(-3380, 0, 0);
            runs_to_packed(static_cast<const int64_t*>(direct), io->row_buffer, io->row_buffer_size);
            p = io->row_buffer;
        } else {
            p = direct;
        }
    } else {
        if (!io->raster_get_cb || !io->row_buffer) return KR_FAIL(-3380, 0, 0);
        status = io->raster_get_cb(io->raster_get_user, row, io->row_buffer);
        if (status != 0) return status;
        p = io->row_buffer;
    }
    if (!ORb_RCI_is_direct(converter)) {
        p = ORb_RCI_row_convert(converter, source, p);
        if (!p) return KR_error_check() > 0 ? KR_error_check() : KR_FAIL(-1005, row, 0);
    }
    *out = const_cast<void*>(p);
    return status;
}

// Bytes of one pixel of a layout that is not one 1-bit channel: one storage unit a sample.
int64_t pixel_bytes_of(const PXRasterFormatConverter* converter) {
    const int64_t n = ORb_RCI_dst_channel_count_get(converter);
    const int64_t* depths = ORb_RCI_dst_channel_depths_get(converter);
    int64_t bytes = 0;
    for (int64_t i = 0; i < n; ++i) bytes += depths[i] <= 8 ? 1 : depths[i] <= 16 ? 2 : 4;
    return bytes;
}

bool one_bit(const PXRasterFormatConverter* converter) {
    return ORb_RCI_dst_channel_count_get(converter) == 1 && ORb_RCI_dst_channel_depths_get(converter)[0] == 1;
}

int64_t tile_row_size(IO_context* io) {
    const PXRasterFormatConverter* converter = converter_of(io);
    if (one_bit(converter)) return (int64_t{io->tile_width} + 7) / 8;
    return int64_t{io->tile_width} * pixel_bytes_of(converter);
}

}  // namespace

bool IO_raster_rows_in_place(const IO_context* io) {
    if (!io || io->tile_mode != 0 || io->runs_wanted || !direct_get_is_default(io)) return false;
    const auto* converter = static_cast<const PXRasterFormatConverter*>(io->raster_converter);
    return converter && io->saved_info && !is_runends(io->saved_info) && ORb_RCI_is_direct(converter);
}

int32_t IO_raster_convert_get(IO_context* io, int64_t row, void** out) {
    if (out) *out = nullptr;
    if (io && out && io->runs_wanted) return runs_row_get(io, row, out);
    if (!io || !out) return KR_FAIL(-3380, 0, 0);
    if (io->tile_mode == 0) return full_row_get(io, row, out);
    // The current tile's part of its row; rows below the image repeat its last row, columns past
    // its right edge stay 0.
    const PXDIB* source = io->saved_info;
    PXRasterFormatConverter* converter = converter_of(io);
    if (!source || !converter || !io->tile_row_buffer) return KR_FAIL(-3380, 0, 0);
    const int64_t width = DIB_width_get(source), height = DIB_height_get(source);
    if (row < 0 || row >= io->tile_height) return KR_FAIL(-3320, row, io->tile_height);
    const int64_t y = std::min(row + int64_t{io->tile_row} * io->tile_height, height - 1);
    void* whole = nullptr;
    const int32_t status = full_row_get(io, y, &whole);
    if (status != 0 || !whole) return status != 0 ? status : 1;
    const int64_t x0 = int64_t{io->tile_column} * io->tile_width;
    const int64_t n = std::clamp<int64_t>(width - x0, 0, io->tile_width);
    const int64_t size = tile_row_size(io);
    std::memset(io->tile_row_buffer, 0, static_cast<size_t>(size));
    const auto* from = static_cast<const uint8_t*>(whole);
    if (one_bit(converter)) {
        bits_copy_from_offset(from, (width + 7) / 8, io->tile_row_buffer, (n + 7) / 8, x0, n);
        if (n % 8) io->tile_row_buffer[n / 8] &= static_cast<uint8_t>(0xFF00 >> (n % 8));
        for (int64_t i = (n + 7) / 8; i < size; ++i) io->tile_row_buffer[i] = 0;
    } else {
        const int64_t pixel = pixel_bytes_of(converter);
        std::memcpy(io->tile_row_buffer, from + x0 * pixel, static_cast<size_t>(n * pixel));
    }
    *out = io->tile_row_buffer;
    return 0;
}

int32_t IO_tile_mode_set(IO_context* io, uint32_t mode, uint32_t a, uint32_t b, FC_layout_ex_fn factory,
                         void* parameters, int32_t flags) {
    if (!io) return KR_FAIL(-3380, 0, 0);
    if (mode > 2) {
        io->tile_mode = 0;
        return KR_FAIL(-600, 0, mode);
    }
    if (mode == 0) {
        io->tile_mode = 0;
        return 0;
    }
    // The image's own converter stays: rows are converted whole and the tile's part is cut out.
    if (!io->raster_converter && factory) {
        io->tile_mode = 0;
        PXDIB* info = nullptr;
        const int32_t status = IO_DIB_convert_get_ex(io, &info, factory, parameters, flags, io->runs_wanted);
        DIB_info_delete(info);
        if (status != 0) return status;
    }
    if (!io->raster_converter || !io->saved_info) return KR_FAIL(-3380, 0, 0);
    if (IO_tile_grid_set(io, mode, a, b, DIB_width_get(io->saved_info), DIB_height_get(io->saved_info)) != 0) {
        return KR_error_check();
    }
    const int64_t size = tile_row_size(io);
    if (io->tile_row_buffer && io->tile_row_buffer_size < size) {
        KR_MEMM_FREE(io->tag, io->tile_row_buffer);
        io->tile_row_buffer = nullptr;
    }
    if (buffer_alloc(io, io->tile_row_buffer, size) != 0) {
        io->tile_mode = 0;
        return KR_error_check();
    }
    io->tile_row_buffer_size = std::max(io->tile_row_buffer_size, size);
    if (io->runs_wanted) {
        // Run-ends rows of a tile as wide as the tile.
        const int64_t widest = std::max<int64_t>(io->tile_width, DIB_width_get(io->saved_info));
        KR_MEMM_FREE(io->tag, io->runs_buffer);
        io->runs_buffer = nullptr;
        if (buffer_alloc(io, io->runs_buffer, (widest + 8) * static_cast<int64_t>(sizeof(int64_t))) != 0) {
            io->tile_mode = 0;
            return KR_error_check();
        }
    }
    return 0;
}
