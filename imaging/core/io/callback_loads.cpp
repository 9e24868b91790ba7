/*
 * Reads one page of an image from a file handle or a memory block and passes it to the caller's
 * callbacks row by row, rather than returning an image. callback_load points an IO context's hooks
 * at the functions here and runs the detected filter, which calls back with a description first
 * and rows after it. The adapter, living on callback_load's stack, is the state those hooks share:
 * the copied description, the converter, a row buffer and a page for separately delivered planes.
 * Plane rows are held back until the read ends and are then sent on as whole rows. Errors travel
 * through the recorded error state, which is what the load finally returns.
 */
#include "callback_loads.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fltrm_manager.h"
#include "format_converter.h"
#include "io_context.h"
#include "io_exchange.h"
#include "load_callbacks.h"
#include "load_roads.h"
#include "model/dib_info.h"
#include "model/model_guard.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/raster_pack.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"
#include "runtime/px_exception.h"
#include "tile_stitch.h"

namespace {

// The layouts a Windows-bitmap caller can take, in order of preference: indexed 1, 4 and 8 bits,
// grey of 9 to 16 bits, RGB of 8 bits a channel, CMYK of 8 bits a channel.
const FC_layout kCallerLayouts[] = {
    {PX_CS_INDEXED, 1}, {PX_CS_INDEXED, 4}, {PX_CS_INDEXED, 8}, {PX_CS_GY, 9},  {PX_CS_GY, 10},
    {PX_CS_GY, 11},     {PX_CS_GY, 12},     {PX_CS_GY, 13},     {PX_CS_GY, 14}, {PX_CS_GY, 15},
    {PX_CS_GY, 16},     {PX_CS_RGB, 8},     {PX_CS_CMYK, 8},
};

// The cast is unchecked, so each user pointer set on the IO context for these hooks has to be the
// adapter itself.
load_CB_adapter* adapter_of(void* user) { return static_cast<load_CB_adapter*>(user); }

// Safe to call repeatedly, since both pointers are nulled. The record was initialised with the
// address of planes_image, so it is finished while the adapter still exists.
void planes_drop(load_CB_adapter* a) {
    if (a->planes_image) iPX_image_delete(static_cast<HIORRA>(a->planes_image));
    a->planes_image = nullptr;
    if (a->planes_record) ORr_load_CB_data_done(a->planes_record);
    delete a->planes_record;
    a->planes_record = nullptr;
}

// A caller callback's non-zero answer stops the reader; it is recorded as the load's error (unless
// the callback recorded one itself), so the call does not end as a success.
int32_t stop_if(int32_t answer, int64_t row) {
    if (answer != 0 && KR_error_check() == 0) KR_ERR_TEXT(answer, row, 0, "Stopped by the caller's callback");
    return answer;
}

// Bytes of one Windows bitmap row: bits x width rounded up to 32 bits.
int64_t windows_row_size(int64_t bits, int64_t width) { return ((bits * width + 31) >> 3) & ~int64_t{3}; }

// Takes in the reader's description and tells the caller about it. Anything left from an earlier
// description is freed first, so a second call starts afresh. With DIB_info_cb set the caller gets
// the description as it is, and header_cb is not called; otherwise a layout is chosen from
// kCallerLayouts and a bitmap header and palette are shown.
int32_t describe(load_CB_adapter* a, PXDIB* info, int32_t runs) {
    if (!a || !info) return KR_FAIL(-3380, 0, 0);
    if (a->info) DIB_info_delete(a->info);
    a->info = nullptr;
    planes_drop(a);
    // The adapter keeps its own copy because the row and plane hooks need the width and depths
    // later.
    if (DIB_info_copy(info, &a->info) != 0) return KR_error_check();
    a->runs_flag = runs;
    const int64_t width = info->WidthGet(), height = info->HeightGet();
    if (a->DIB_info_cb) {
        const int32_t result = stop_if(a->DIB_info_cb(a->user, info), 0);
        if (result == 0 && info->DepthsGet().IsRunEnds() && runs) {
            // Room for one row of packed bits in whole 64-bit words: a width of 100 gives 2 words,
            // 16 bytes, of which the row hook hands over 13.
            a->row_buffer.assign(static_cast<std::size_t>(((width + 63) / 64) * 8), 0);
        }
        return result;
    }
    // The caller's header holds 32-bit sizes.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
        return KR_FAIL(-3320, width, height);
    }
    // A converter belongs to one description, so the previous one goes before another is chosen.
    delete a->converter;
    a->converter = nullptr;
    if (FC_layouts_choose(info, kCallerLayouts, std::size(kCallerLayouts), &a->converter) != 0 || !a->converter) {
        return KR_error_check();
    }
    const std::vector<int64_t>& depths = a->converter->DstDepths();
    // This object exists only to work out the bit count and fill the header for the converted
    // layout; it is freed on return, and no pixels pass through it.
    std::unique_ptr<PXDIB> shown(
        DIB_object_create(width, height, a->converter->DstColorSpace(),
                          PXChannelDepths(depths.data(), static_cast<int64_t>(depths.size()))));
    shown->ResolutionRecordSet(info->ResolutionRecordGet());
    a->bits = shown->BitsPerPixelGetSum();
    PXBitmapHeader header{};
    shown->OldCoreHeaderInit(&header);
    if (a->bits == 1) header.compression = 0;
    PXRGBQuad palette[256] = {};
    // The size is four bytes for each possible index: 4 << 8 is 1024 for 8 bits, 4 << 1 is 8 for 1
    // bit.
    if (a->bits <= 8) ORb_RCI_dst_palette_get(nullptr, a->converter, palette, int64_t{4} << a->bits);
    const int32_t result = stop_if(a->header_cb(a->user, &header, palette), 0);
    // Only these layouts are rebuilt in row_buffer: 4 bits is packed, 24 bits is reordered and run
    // lists are expanded. The buffer takes the padded size, so 5 pixels of 24 bits need 15 bytes
    // and get 16.
    if (result == 0 && (a->bits == 4 || a->bits == 24 || (a->bits == 1 && a->runs_flag))) {
        a->row_buffer.assign(static_cast<std::size_t>(windows_row_size(a->bits, width)), 0);
    }
    return result;
}

}  // namespace

namespace {

// The record the library's own plane callbacks fill, its page made from the reader's description
// when the first plane row comes.
load_CB_data* planes_record_of(load_CB_adapter* a) {
    // The page is created from the description, so a create hook must have run before the first
    // plane row.
    if (!a || !a->info) {
        KR_ERR(-3380, 0, 0);
        return nullptr;
    }
    if (a->planes_record) return a->planes_record;
    auto record = std::make_unique<load_CB_data>();
    // The record gets the address of the field, not its value, because the page does not exist
    // yet. If this fails, the unique_ptr frees the record.
    if (ORr_load_CB_data_init(record.get(), &a->planes_image) != 0) return nullptr;
    // The adapter takes ownership before the page is made, so planes_drop cleans up the record
    // even when creating the page fails.
    a->planes_record = record.release();
    HIORRA image = nullptr;
    if (ORb_image_create(a->info, &image) != 0 || !image) {
        if (image) iPX_image_delete(image);
        return nullptr;
    }
    a->planes_image = image;
    return a->planes_record;
}

// The planes gathered during the read, handed over as whole rows.
int32_t planes_deliver(IO_context* io, load_CB_adapter* a) {
    PXDIB* dib = a->planes_image ? page_dib(static_cast<HIORRA>(a->planes_image)) : nullptr;
    // No page means no plane rows came, which is normal for a reader that delivers whole rows.
    // After an error nothing is delivered, so the caller does not get a half-filled page.
    if (!dib || !a->info || KR_error_check() != 0) return KR_error_check();
    const int64_t bytes = IO_raster_size_get(a->info);
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        if (IO_raster_set(io, dib->RowPtrGet(y), y, bytes) != 0 || KR_error_check() != 0) break;
    }
    return KR_error_check();
}

}  // namespace

// The adapter owns the plane page and record, the converter and the description copy; the
// callbacks and user pointer stay the caller's.
load_CB_adapter::~load_CB_adapter() {
    planes_drop(this);
    delete converter;
    if (info) DIB_info_delete(info);
}

// The first call creates the record and page and later calls reuse them. Nothing reaches the
// caller from here; planes_deliver does that after the read.
int32_t ORr_raster_plane_set_CB(void* user, const void* values, int64_t row, int64_t count, int32_t channel) {
    load_CB_data* record = nullptr;
    if (model_guard([&] { record = planes_record_of(adapter_of(user)); }) != 0 || !record) return KR_error_check();
    return ORr_load_raster_plane_set_CB(record, values, row, count, channel);
}

int32_t ORr_byte_plane_set_CB(void* user, const uint8_t* bytes, int64_t row, int64_t count, int32_t channel,
                              int32_t byte_position) {
    load_CB_data* record = nullptr;
    if (model_guard([&] { record = planes_record_of(adapter_of(user)); }) != 0 || !record) return KR_error_check();
    return ORr_load_byte_plane_set_CB(record, bytes, row, count, channel, byte_position);
}

int32_t ORr_DIB_create_CB_ex(void* user, PXDIB* info) {
    int32_t result = 0;
    if (model_guard([&] { result = describe(adapter_of(user), info, 0); }) != 0) return KR_error_check();
    return result;
}

// Differs from the plain create hook only in the runs flag, which makes the row hook treat rows of
// a run-ends description as run lists instead of pixels.
int32_t ORr_DIB_create_CB_runends(void* user, PXDIB* info) {
    int32_t result = 0;
    if (model_guard([&] { result = describe(adapter_of(user), info, 1); }) != 0) return KR_error_check();
    return result;
}

// Turns one reader row into what the caller was told to expect. Run lists are expanded first, a
// caller with DIB_info_cb gets the reader's row untouched, and the rest are converted, then packed
// or reordered where the layout needs it.
int32_t ORr_raster_set_CB(void* user, const void* row, int64_t row_index, int64_t byte_count) {
    load_CB_adapter* a = adapter_of(user);
    if (!a || !a->info || !row) return KR_FAIL(-3380, 0, 0);
    const int64_t width = a->info->WidthGet();
    const void* out = row;
    int64_t n = byte_count;
    if (a->runs_flag && a->info->DepthsGet().IsRunEnds()) {
        // Run lists reach the caller as packed bits.
        if (a->row_buffer.empty()) a->row_buffer.assign(static_cast<std::size_t>((width + 7) / 8), 0);
        // Counts only bytes that hold pixels, not the padding: width 100 gives 13. The minimum
        // keeps the expansion inside the buffer.
        n = std::min<int64_t>(static_cast<int64_t>(a->row_buffer.size()), (width + 7) / 8);
        runs_to_packed(static_cast<const int64_t*>(row), a->row_buffer.data(), n);
        return stop_if(a->row_cb(a->user, a->row_buffer.data(), row_index, n), row_index);
    }
    if (a->DIB_info_cb) return stop_if(a->row_cb(a->user, row, row_index, n), row_index);
    // A direct converter leaves the row and the reader's byte count as they are.
    if (a->converter && !a->converter->IsDirect()) {
        out = a->converter->RowConvert(row);
        // Bytes per pixel after conversion: indexed pixels of 4 or 8 bits take one each, 24 bits
        // three, 32 bits four. A row of 10 pixels is thus 10, 30 or 40 bytes, while 1-bit rows are
        // counted packed, here 2.
        const int64_t units = a->bits <= 8 ? 1 : a->bits == 24 ? 3 : a->bits / 8;
        n = a->bits == 1 ? (width + 7) / 8 : width * units;
    }
    if (a->bits == 4) {
        // One index a byte from the conversion, two a byte for the caller.
        const auto* in = static_cast<const uint8_t*>(out);
        // The loop below merges with |=, so indices left from the previous row would otherwise mix
        // into this one.
        std::fill(a->row_buffer.begin(), a->row_buffer.end(), 0);
        for (int64_t x = 0; x < width && x / 2 < static_cast<int64_t>(a->row_buffer.size()); ++x) {
            // Even pixels go to the high half of the byte and odd ones to the low half: indices 3,
            // 10, 5 become 0x3A, 0x50.
            a->row_buffer[static_cast<std::size_t>(x / 2)] |= static_cast<uint8_t>((in[x] & 0x0F) << (x % 2 ? 0 : 4));
        }
        out = a->row_buffer.data();
        n = static_cast<int64_t>(a->row_buffer.size());
    } else if (a->bits == 24) {
        // Red, green, blue from the conversion; blue, green, red for the caller.
        const auto* in = static_cast<const uint8_t*>(out);
        const int64_t bytes = std::min<int64_t>(width * 3, static_cast<int64_t>(a->row_buffer.size()));
        // The reader's row is const, so the swap works on a copy. Padding bytes past width * 3
        // keep the zeros set when the buffer was allocated.
        std::memcpy(a->row_buffer.data(), in, static_cast<std::size_t>(bytes));
        for (int64_t x = 0; x + 2 < bytes; x += 3)
            std::swap(a->row_buffer[static_cast<std::size_t>(x)], a->row_buffer[static_cast<std::size_t>(x + 2)]);
        out = a->row_buffer.data();
        // The reported length includes the padding to 32 bits, as it does for 4-bit rows.
        n = static_cast<int64_t>(a->row_buffer.size());
    }
    return stop_if(a->row_cb(a->user, out, row_index, n), row_index);
}

namespace {

// Holds either a handle with an offset or an address with a size; handle_form in callback_load
// says which pair counts.
struct source {
    int64_t handle = -1;
    int64_t offset = 0;
    const void* address = nullptr;
    int64_t size = 0;
};

// Both public loads end here. A row callback is required, along with at least one of header_cb and
// info_cb.
int32_t callback_load(const source& s, int32_t page, int32_t tile, PX_load_row_fn row_cb, PX_load_header_fn header_cb,
                      PX_load_DIB_info_fn info_cb, void* user, bool handle_form) {
    // In the handle form the 5, and the 6 below, are the places of row_cb and header_cb in the
    // argument list of iPX_load_FD_CB.
    if (!row_cb) return KR_FAIL(-3380, handle_form ? 5 : 0, 0);
    if (!header_cb && !info_cb) return KR_FAIL(-3380, handle_form ? 6 : 0, 0);
    if (!handle_form && (!s.address || s.size <= 0)) {
        return KR_FAIL_TEXT(-3380, 0, 0, "Pointer to raw image data is NULL");
    }
    // The plane rows are gathered in a page of the library's own.
    IO_page_hooks_ensure();
    load_CB_adapter adapter;
    adapter.user = user;
    adapter.row_cb = row_cb;
    adapter.header_cb = header_cb;
    adapter.DIB_info_cb = info_cb;
    // Declared after the adapter so that it is destroyed first; the context holds pointers to the
    // adapter.
    IO_context_scope io;
    if (io.status() != 0) return KR_FAIL(-1005, io.status(), 0);
    // The adapter takes the page; page attributes have nowhere to go.
    io->load_user = &adapter;
    io->raster_set_user = &adapter;
    io->attribute_set_cb = nullptr;
    io->attribute_set_user = nullptr;
    io->DIB_create_cb = ORr_DIB_create_CB_ex;
    io->runends_DIB_create_cb = ORr_DIB_create_CB_runends;
    io->raster_set_cb = ORr_raster_set_CB;
    io->raster_plane_set_cb = ORr_raster_plane_set_CB;
    io->byte_plane_set_cb = ORr_byte_plane_set_CB;
    // Rows already handed to the caller cannot be reworked in place.
    io->raster_post_process_cb = nullptr;
    int64_t saved = -1;
    if (handle_form) {
        io->handle = s.handle;
        // A seek of zero from the current place only reports the position. The offset counts from
        // there: a handle at 100 with offset 50 is read from 150 and put back to 100 at the end.
        saved = IO_seek(io.get(), 0, OS_SEEK_CURRENT);
        if (saved < 0 || IO_seek(io.get(), s.offset, OS_SEEK_CURRENT) < 0) {
            return KR_FAIL(-2030, 0, 0);
        }
        if (IO_buffered_set(io.get()) != 0) return KR_error_check();
    } else {
        if (s.size > IO_MEM_SIZE_MAX) return KR_FAIL(-3320, s.size, 0);
        IO_mem_IO_set(io.get(), const_cast<void*>(s.address), s.size, s.size);
    }
    int32_t position = -1;
    uint32_t format = 0;
    if (!ORb_fltrm_filter_detect(io.get(), &position, &format) || position < 0) {
        // Recorded without returning, so the handle's position is still restored below.
        KR_ERR(-2010, 0, 0);
    } else if (handle_form ? ORr_stitch_wanted(io.get(), format, page, nullptr, nullptr)
                           : ORr_stitch_wanted_mem(s.address, s.size, format, page, nullptr, nullptr)) {
        // A tiled page whole, as the load roads stitch it, then handed over row by row.
        HIORRA stitched = nullptr;
        if (handle_form) {
            stitched = ORr_stitch_page(io.get(), format, page, nullptr);
        } else {
            iPX_load_tiles_stitch_mem_param(s.address, s.size, page, nullptr, &stitched, nullptr, format);
        }
        // Rows are delivered only if stitching recorded no error, but the stitched page is deleted
        // either way.
        if (stitched && KR_error_check() == 0) ORr_stitched_page_deliver(io.get(), stitched);
        if (stitched) iPX_image_delete(stitched);
    } else {
        // The description and rows reach the caller during this call, through the hooks set above.
        // Its outcome is picked up from the recorded error.
        ORb_fltrm_READ_call_param(FLTRM_KIND_INDEX, static_cast<uint32_t>(position), io.get(), page, tile, nullptr,
                                  nullptr);
        // Must wait for the read to finish, since the channels of a row may arrive at different
        // times.
        model_guard([&] { planes_deliver(io.get(), &adapter); });
    }
    if (handle_form) {
        IO_read_buffer_release(io.get());
        if (io->seek_cb) io->seek_cb(s.handle, saved, OS_SEEK_BEGIN);
    }
    // Also carries a stop asked for by the caller's callback, because stop_if records it as an
    // error.
    return KR_error_check();
}

}  // namespace

// Reads from the handle's current position plus offset and does not close the handle.
int32_t iPX_load_FD_CB(int64_t handle, int64_t offset, int32_t page, int32_t tile, PX_load_row_fn row_cb,
                       PX_load_header_fn header_cb, PX_load_DIB_info_fn info_cb, void* user) {
    source s;
    s.handle = handle;
    s.offset = offset;
    return callback_load(s, page, tile, row_cb, header_cb, info_cb, user, true);
}

// The block is read in place through the memory IO, so it must stay valid until the call returns.
int32_t iPX_load_mem_CB(const void* address, int64_t size, int32_t page, int32_t tile, PX_load_row_fn row_cb,
                        PX_load_header_fn header_cb, PX_load_DIB_info_fn info_cb, void* user) {
    source s;
    s.address = address;
    s.size = size;
    return callback_load(s, page, tile, row_cb, header_cb, info_cb, user, false);
}
