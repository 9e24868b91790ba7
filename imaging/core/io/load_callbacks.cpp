// The default load callbacks: they build the target image in the caller's slot from what a reader
// delivers through its I/O context.
#include "load_callbacks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "format_converter.h"
#include "model/dib_info.h"
#include "model/model_guard.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/raster_pack.h"

namespace {

std::atomic<const IO_page_hooks*> g_page_hooks{nullptr};

// Gray-code nibbles of post-process mode 1.
constexpr uint8_t kGrayDecode[16] = {0, 1, 3, 2, 7, 6, 4, 5, 15, 14, 12, 13, 8, 9, 11, 10};

load_CB_data* record_of(void* user) { return static_cast<load_CB_data*>(user); }

void* image_of(const load_CB_data* d) {
    const IO_page_hooks* hooks = g_page_hooks.load();
    if (!d || !d->image_slot || !*d->image_slot || !hooks) return nullptr;
    if (hooks->valid && !hooks->valid(*d->image_slot)) return nullptr;
    return *d->image_slot;
}

// The raster of the image in the slot, or none (no image, or an empty or vector image).
PXDIB* raster_of(const load_CB_data* d) {
    void* image = image_of(d);
    if (!image) return nullptr;
    PXDIB* dib = g_page_hooks.load()->dib_get ? g_page_hooks.load()->dib_get(image) : nullptr;
    return dib && !dib->IsEmpty() ? dib : nullptr;
}

// The raster of the image in the slot for a row: looked up once per image rather than per row.
PXDIB* rows_raster(load_CB_data* d) {
    void* image = d && d->image_slot ? *d->image_slot : nullptr;
    if (image && image == d->rows_image) return d->rows_dib;
    PXDIB* dib = raster_of(d);
    d->rows_image = dib ? image : nullptr;
    d->rows_dib = dib;
    return dib;
}

// Progress for one row: false when the status callback asks to stop (-2113 recorded).
bool progress(load_CB_data* d, int64_t row, int64_t height) {
    if (!d->status_cb) return true;
    if (d->status_cb(d->status_user, row, height) != 0) return true;
    KR_ERR(-2113, row, height);
    return false;
}

// Room for words run-list words in the runs buffer; false (recorded) without memory.
bool runs_room(load_CB_data* d, int64_t words) {
    if (d->runs_buffer && d->runs_capacity >= words) return true;
    if (d->runs_buffer) KR_MEMM_FREE(d->tag, d->runs_buffer);
    d->runs_capacity = 0;
    const uint64_t size = static_cast<uint64_t>(words) * sizeof(int64_t);
    d->runs_buffer = static_cast<int64_t*>(KR_MEMM_ALLOC(d->tag, size));
    if (!d->runs_buffer) {
        KR_ERR(-1000, static_cast<int64_t>(size), 0);
        return false;
    }
    d->runs_capacity = words;
    return true;
}

// Up to this width a row's worst-case run list is made room for at once; a wider row gets the
// room its own runs need, so that a page claiming an enormous width costs what its rows hold.
constexpr int64_t kRunsWidthAtOnce = int64_t{1} << 20;

int32_t setup_runs(load_CB_data* d, PXDIB* info) {
    d->runs_flag = 0;
    if (!info || DIB_bit_depth_get(info) != 1) return 0;
    // A 1-bit image is a run-ends DIB and its rows arrive packed: room for one row of runs.
    d->runs_flag = 1;
    const int64_t width = std::max<int64_t>(DIB_width_get(info), 0);
    if (!runs_room(d, std::min(width, kRunsWidthAtOnce) + 4)) return KR_error_check();
    return 0;
}

int32_t create_image(load_CB_data* d, PXDIB* info, int32_t how) {
    if (!d || !d->image_slot) return KR_error_check();
    const IO_page_hooks* hooks = g_page_hooks.load();
    if (!hooks || !hooks->create) {
        KR_ERR(-200, 0, how);
        return KR_error_check();
    }
    void* image = nullptr;
    d->rows_image = nullptr;
    d->uncleared_image = nullptr;
    if (hooks->create(info, how, &image) == 0 && image) *d->image_slot = image;
    return KR_error_check();
}

// Clears rows [from, to) of a raster made without clearing, padding included.
void rows_clear(PXDIB* dib, int64_t from, int64_t to) {
    const int64_t stride = DIBStd_raster_size_get(dib);
    for (int64_t y = std::max<int64_t>(from, 0); y < to && stride > 0; ++y) {
        std::memset(dib->RowPtrGetForWrite(y), 0, static_cast<size_t>(stride));
        DIB_flush(dib, y);
    }
}

}  // namespace

void IO_page_hooks_set(const IO_page_hooks* hooks) { g_page_hooks.store(hooks); }
const IO_page_hooks* IO_page_hooks_get() { return g_page_hooks.load(); }

int32_t ORr_load_CB_data_init(load_CB_data* data, void** slot) {
    if (!data) return -401;
    std::memset(data, 0, sizeof(*data));
    data->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    data->image_slot = slot;
    if (slot) *slot = nullptr;
    return 0;
}

void ORr_load_CB_data_done(load_CB_data* data) {
    if (!data) return;
    if (data->uncleared_image) {
        // The rows of an uncleared raster that never arrived hold zeros, as a cleared one's do.
        // Not after a failed load: its page is dropped (the load ends with no image when an error
        // is recorded), and clearing it would cost a whole page's worth of writing for what may be
        // a few bytes of hostile file.
        PXDIB* dib = rows_raster(data);
        if (dib && data->rows_image == data->uncleared_image && dib->KindGet() == PX_DIB_KIND_STD &&
            KR_error_check() == 0)
            rows_clear(dib, data->next_row, dib->HeightGet());
        data->uncleared_image = nullptr;
    }
    // The load options' row converter borrows the intermediate description: it goes first.
    ORb_RCI_delete(static_cast<PXRasterFormatConverter*>(data->raster_converter));
    data->raster_converter = nullptr;
    if (data->intermediate_info) DIB_info_delete(data->intermediate_info);
    data->intermediate_info = nullptr;
    KR_memm_free_all(data->tag, __FILE__, __LINE__);
    data->runs_buffer = nullptr;
    data->runs_capacity = 0;
    data->row_buffer = data->reduction_buffer = data->scaled_row_buffer = nullptr;
    data->target_rows_done = data->row_map = nullptr;
    data->rows_image = nullptr;
    data->rows_dib = nullptr;
}

void IO_load_CB_data_attach(IO_context* io, load_CB_data* data) {
    if (!io) return;
    io->load_user = data;
    io->raster_set_user = data;
    io->attribute_set_user = data ? data->image_slot : nullptr;
}

void IO_default_load_callbacks_install(IO_context* io) {
    if (!io) return;
    io->DIB_create_cb = ORr_load_DIB_create_CB;
    io->runends_DIB_create_cb = ORr_load_runends_DIB_create_CB;
    io->empty_DIB_create_cb = ORr_load_empty_DIB_create_CB;
    io->vector_page_create_cb = ORr_load_vector_page_create_CB;
    io->vector_extra_data_set_cb = ORr_load_vector_extra_data_set_CB;
    io->raster_set_cb = ORr_load_raster_set_CB;
    io->raster_plane_set_cb = ORr_load_raster_plane_set_CB;
    io->byte_plane_set_cb = ORr_load_byte_plane_set_CB;
    io->raster_post_process_cb = ORr_load_raster_post_process_CB;
    io->attribute_set_cb = ORr_load_attribute_set_CB;
}

bool IO_DIB_create_is_default(const IO_context* io) {
    return io && (io->DIB_create_cb == ORr_load_DIB_create_CB || io->DIB_create_cb == ORr_load_runends_DIB_create_CB);
}

// ---- image creation ------------------------------------------------------------------------------------

int32_t ORr_load_DIB_create_CB(void* user, PXDIB* info) {
    load_CB_data* d = record_of(user);
    const bool uncleared = d && d->whole_rows_wanted;
    const int32_t status = create_image(d, info, uncleared ? IO_PAGE_RASTER_UNCLEARED : IO_PAGE_RASTER);
    if (d && uncleared) {
        d->uncleared_image = d->image_slot ? *d->image_slot : nullptr;
        d->next_row = 0;
    }
    if (d && d->image_slot && *d->image_slot) setup_runs(d, info);
    return status ? status : KR_error_check();
}

int32_t ORr_load_runends_DIB_create_CB(void* user, PXDIB* info) {
    load_CB_data* d = record_of(user);
    if (!info || DIB_bit_depth_get(info) != 1) {
        KR_ERR(-401, 0, 0);
        return KR_error_check();
    }
    const int32_t status = create_image(d, info, IO_PAGE_RUNENDS);
    if (d) d->runs_flag = 0;  // rows arrive as run lists
    return status;
}

int32_t ORr_load_empty_DIB_create_CB(void* user, PXDIB* info) {
    return create_image(record_of(user), info, IO_PAGE_EMPTY);
}

int32_t ORr_load_vector_page_create_CB(void* user, PXDIB* info) {
    load_CB_data* d = record_of(user);
    const int32_t status = create_image(d, info, IO_PAGE_VECTOR);
    if (d && d->image_slot && *d->image_slot) setup_runs(d, info);
    return status ? status : KR_error_check();
}

int32_t ORr_load_vector_extra_data_set_CB(void* user, void* data, uint32_t format) {
    void* image = image_of(record_of(user));
    const IO_page_hooks* hooks = g_page_hooks.load();
    if (image && hooks->vector_extra_data_set) hooks->vector_extra_data_set(image, data, format);
    return KR_error_check();
}

// ---- rows ------------------------------------------------------------------------------------------------

namespace {

int32_t raster_set_body(void* user, const void* row, int64_t r, int64_t n) {
    load_CB_data* d = record_of(user);
    PXDIB* dib = rows_raster(d);
    if (!dib || !row) return KR_error_check();
    const int64_t height = dib->HeightGet();
    if (r < 0 || r >= height) return KR_error_check();
    if (d->status_cb) {
        if (!progress(d, height - r - 1, height)) return KR_error_check();
        // The status callback is outside code that may have done anything to the image.
        d->rows_image = nullptr;
        dib = rows_raster(d);
        if (!dib || r >= dib->HeightGet()) return KR_error_check();
    }
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS) {
        const int64_t* runs = static_cast<const int64_t*>(row);
        if (d->runs_flag) {
            // The packed row must hold the whole width before it becomes runs.
            if (!d->runs_buffer || n < (dib->WidthGet() + 7) / 8) return KR_error_check();
            const auto* packed = static_cast<const uint8_t*>(row);
            if (dib->WidthGet() + 4 > d->runs_capacity && !runs_room(d, ORb_raster_runs_words(packed, dib->WidthGet())))
                return KR_error_check();
            ORb_raster_to_runs(packed, d->runs_buffer, dib->WidthGet());
            runs = d->runs_buffer;
        }
        // The DIB was found live: the row goes straight in, with no look-up per row.
        if (runs[0] < 4) {
            KR_ERR(-3420, r, 0);
        } else {
            static_cast<PXDIBRunEnds*>(dib)->RowCopyIn(r, runs);
        }
        return 0;
    }
    const int64_t row_bytes =
        std::min(dib->WidthGet() * (dib->StorageBitsGet() / 8) * dib->ChannelCount(), DIBStd_raster_size_get(dib));
    const int64_t count = std::max<int64_t>(std::min(row_bytes, n), 0);
    void* to = dib->RowPtrGetForWrite(r);
    if (d->uncleared_image && d->rows_image == d->uncleared_image && r >= d->next_row) {
        // An uncleared raster: rows skipped above this one, and this row's bytes past what it
        // brings (its padding), are cleared.
        rows_clear(dib, d->next_row, r);
        const int64_t stride = DIBStd_raster_size_get(dib);
        if (stride > count) std::memset(static_cast<uint8_t*>(to) + count, 0, static_cast<size_t>(stride - count));
        d->next_row = r + 1;
    }
    // A row the reader built in place (ORr_load_row_in_place) is there already.
    if (count > 0 && to != row) std::memcpy(to, row, static_cast<size_t>(count));
    DIB_flush(dib, r);
    return KR_error_check();
}

}  // namespace

int32_t ORr_load_raster_set_CB(void* user, const void* row, int64_t r, int64_t n) {
    model_guard([&] { raster_set_body(user, row, r, n); });
    return KR_error_check();
}

uint8_t* ORr_load_row_in_place(void* user, int64_t r, int64_t n) {
    load_CB_data* d = record_of(user);
    if (!d || d->status_cb) return nullptr;
    PXDIB* dib = rows_raster(d);
    if (!dib || dib->KindGet() != PX_DIB_KIND_STD || r < 0 || r >= dib->HeightGet() || n <= 0) return nullptr;
    const int64_t row_bytes = dib->WidthGet() * (dib->StorageBitsGet() / 8) * dib->ChannelCount();
    if (row_bytes != n || n > DIBStd_raster_size_get(dib)) return nullptr;
    return static_cast<uint8_t*>(dib->RowPtrGetForWrite(r));
}

namespace {

int32_t raster_plane_set_body(void* user, const void* values, int64_t r, int64_t c, int32_t k) {
    load_CB_data* d = record_of(user);
    PXDIB* dib = raster_of(d);
    if (!dib || !values || dib->KindGet() != PX_DIB_KIND_STD) return KR_error_check();
    const int64_t height = dib->HeightGet();
    const int64_t m = dib->ChannelCount();
    if (r < 0 || r >= height || k < 0 || k >= m) return KR_error_check();
    if (!progress(d, r, height)) return KR_error_check();
    const int64_t w = dib->WidthGet();
    const int64_t s = dib->StorageBitsGet();
    auto* out = static_cast<uint8_t*>(dib->RowPtrGetForWrite(r));
    if (s == 8 || s == 16 || s == 32) {
        // One storage unit a value, as the page holds its samples: a page of four 1-bit channels
        // holds a byte a sample like any other 8-bit page, not its four bits packed in one byte.
        const int64_t n = std::min(w, c / (s / 8));
        const int64_t unit = s / 8;
        for (int64_t i = 0; i < n; ++i) {
            std::memcpy(out + (i * m + k) * unit, static_cast<const uint8_t*>(values) + i * unit,
                        static_cast<size_t>(unit));
        }
    } else {
        KR_ERR(-200, 0, dib->BitsPerPixelGetSum());
        return KR_error_check();
    }
    DIB_flush(dib, r);
    return KR_error_check();
}

}  // namespace

int32_t ORr_load_raster_plane_set_CB(void* user, const void* values, int64_t r, int64_t c, int32_t k) {
    model_guard([&] { raster_plane_set_body(user, values, r, c, k); });
    return KR_error_check();
}

namespace {

int32_t byte_plane_set_body(void* user, const uint8_t* bytes, int64_t r, int64_t c, int32_t k, int32_t b) {
    load_CB_data* d = record_of(user);
    PXDIB* dib = raster_of(d);
    if (!dib || !bytes || dib->KindGet() != PX_DIB_KIND_STD) return KR_error_check();
    const int64_t height = dib->HeightGet();
    const int64_t m = dib->ChannelCount();
    if (r < 0 || r >= height || k < 0 || k >= m) return KR_error_check();
    if (!progress(d, r, height)) return KR_error_check();
    if (dib->StorageBitsGet() != 16 || b < 0 || b > 1) {
        KR_ERR(-200, 0, dib->BitsPerPixelGetSum());
        return KR_error_check();
    }
    auto* out = static_cast<uint16_t*>(dib->RowPtrGetForWrite(r));
    const int64_t n = std::min(dib->WidthGet(), c);
    const int shift = 8 * b;
    for (int64_t i = 0; i < n; ++i) {
        uint16_t& v = out[i * m + k];
        v = static_cast<uint16_t>((v & ~(0xFFu << shift)) | (static_cast<uint32_t>(bytes[i]) << shift));
    }
    DIB_flush(dib, r);
    return KR_error_check();
}

}  // namespace

int32_t ORr_load_byte_plane_set_CB(void* user, const uint8_t* bytes, int64_t r, int64_t c, int32_t k, int32_t b) {
    model_guard([&] { byte_plane_set_body(user, bytes, r, c, k, b); });
    return KR_error_check();
}

namespace {

int32_t raster_post_process_body(void* user, int64_t r, int32_t mode) {
    load_CB_data* d = record_of(user);
    PXDIB* dib = raster_of(d);
    if (!dib || dib->KindGet() != PX_DIB_KIND_STD) return KR_error_check();
    const int64_t height = dib->HeightGet();
    if (r < 0 || r >= height) return KR_error_check();
    if (!progress(d, r, height)) return KR_error_check();
    if (mode == 1) {
        auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(r));
        const int64_t n = std::min(dib->WidthGet(), DIBStd_raster_size_get(dib));
        for (int64_t i = 0; i < n; ++i) {
            row[i] = static_cast<uint8_t>((row[i] & 0xF0u) | kGrayDecode[row[i] & 0x0Fu]);
        }
        DIB_flush(dib, r);
    }
    return KR_error_check();
}

}  // namespace

int32_t ORr_load_raster_post_process_CB(void* user, int64_t r, int64_t /*unused*/, int32_t mode) {
    model_guard([&] { raster_post_process_body(user, r, mode); });
    return KR_error_check();
}

// ---- page attributes ----------------------------------------------------------------------------------------

int32_t ORr_load_attribute_set_CB(void* user, int32_t number, int64_t value) {
    auto** slot = static_cast<void**>(user);
    const IO_page_hooks* hooks = g_page_hooks.load();
    if (!slot || !*slot || !hooks || !hooks->attribute_set) return 0;
    if (hooks->valid && !hooks->valid(*slot)) return 0;
    switch (number) {
        case 5:
            if (value == 0 || value > 8) value = 1;
            break;
        case 21: {
            // A transparent index means something only with a palette.
            PXDIB* dib = hooks->dib_get ? hooks->dib_get(*slot) : nullptr;
            if (!dib || !dib->PaletteGet()) value = -1;
            break;
        }
        default: break;
    }
    if (number < 1 || number > 22 || (number >= 6 && number <= 9)) return 0;
    const int32_t stored = hooks->attribute_set(*slot, number, value);
    switch (number) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 19:
        case 20:
        case 21:
        case 22: return 1;
        case 18: return stored == 0 ? 1 : 0;  // 1: the page took the profile
        default: return 0;
    }
}

void* IO_load_image_get(IO_context* io) {
    if (!io || io->attribute_set_cb != ORr_load_attribute_set_CB || !io->attribute_set_user) return nullptr;
    return *static_cast<void**>(io->attribute_set_user);
}
