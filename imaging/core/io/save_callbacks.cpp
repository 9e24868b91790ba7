// The default and clipped save callbacks.
#include "save_callbacks.h"

#include <algorithm>
#include <atomic>
#include <vector>
#include <cstring>

#include "io_exchange.h"
#include "optional_calls.h"
#include "model/dib_info.h"
#include "model/model_guard.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/raster_pack.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

save_record* record_of(void* user) { return static_cast<save_record*>(user); }

// Null means that the error is already recorded; callers just return, and the error count carries
// the failure to the writer.
PXDIB* raster_of(HIORRA image) {
    PXDIB* dib = page_dib(image);
    if (!dib || dib->IsEmpty()) {
        KR_ERR_TEXT(-3425, 0, 0,
                    "Attempt to get rasters from empty DIB or from a vector image. Vector images must be "
                    "rasterized before saving to raster formats.");
        return nullptr;
    }
    return dib;
}

// True means go on, which is also the answer when no status callback is set. A callback that
// returns 0 cancels the save: -2113 is recorded and no row is delivered.
bool progress(save_record* r, int64_t done, int64_t all) {
    if (!r->status_cb || r->status_cb(r->status_user, done, all) != 0) return true;
    KR_ERR(-2113, done, all);
    return false;
}

// Failures are recorded and not returned; the public callback around it turns them into an error
// count. A null buffer ends the call without an error of its own.
void raster_get_body(save_record* r, int64_t row, void* buffer) {
    PXDIB* dib = raster_of(r->image);
    if (!dib || !buffer) return;
    const int64_t height = dib->HeightGet();
    if (row < 0 || row >= height) {
        KR_ERR(-3320, row, height);
        return;
    }
    // The value passed on is the number of rows after this one: in a 100-row image, row 0 reports
    // 99 and row 99 reports 0.
    if (!progress(r, height - row - 1, height)) return;
    // Such an image stores each row as run positions, so its bytes cannot be copied; the runs are
    // expanded into the packed 1-bit row the writer expects.
    if (dib->DepthsGet().IsRunEnds()) {
        runs_to_packed(ORb_image_run_row_get(r->image, row), static_cast<uint8_t*>(buffer),
                       DIB1bit_packed_raster_size_calc(dib->WidthGet()));
        return;
    }
    std::memcpy(buffer, dib->RowPtrGet(row), static_cast<size_t>(DIBStd_raster_size_get(dib)));
    DIB_flush(dib, row);
}

// The writer counts rows from the top of the rectangle. With top 10 and bottom 19, row 0 reads
// image row 10, row 9 reads image row 19 and row 10 is refused with -3320.
void clipped_raster_get_body(save_record* r, int64_t row, void* buffer) {
    PXDIB* dib = raster_of(r->image);
    if (!dib || !buffer || !r->clip_row) return;
    const int64_t height = dib->HeightGet();
    const int64_t y = row + r->top;
    const int64_t width = r->right - r->left + 1;
    // The image height is tested as well as the bottom, because the rectangle may reach below the
    // image.
    if (row < 0 || y > r->bottom || y >= height) {
        KR_ERR(-3320, row, height);
        return;
    }
    // Progress is given in rows of the whole image: a clip of rows 10 to 19 out of 100 reports 10
    // to 19 of 100.
    if (!progress(r, y, height)) return;
    const bool one_bit = dib->DepthsGet().IsRunEnds();
    if (iPX_DIB_row_get_ex(r->image, r->left, y, width, r->clip_row, one_bit ? PX_PIXEL_PACKED : PX_PIXEL_UNPACKED,
                           1) != 0) {
        return;
    }
    // The size is that of the clipped width, so the writer's buffer needs room for the rectangle's
    // row only, while clip_row is sized for a full image row.
    const int64_t n = IO_raster_size_calc(width, dib->ChannelCount(), dib->DepthsGet().Data());
    std::memcpy(buffer, r->clip_row, static_cast<size_t>(n));
}

}  // namespace

// Sets the functions but not their user data. Until IO_save_record_attach supplies a record, the
// image and raster callbacks fail with -1005.
void IO_default_save_callbacks_install(IO_context* io) {
    if (!io) return;
    io->DIB_get_cb = ORr_save_DIB_get_CB;
    io->DIB_is_empty_cb = ORr_save_DIB_is_empty_CB;
    io->DIB_has_alpha_cb = ORr_save_DIB_has_alpha_CB;
    io->raster_get_cb = ORr_save_raster_get_CB;
    io->direct_raster_get_cb = ORr_save_direct_raster_get_CB;
    io->attribute_get_cb = ORr_save_attribute_get_CB;
}

void IO_save_record_attach(IO_context* io, save_record* record) {
    if (!io) return;
    io->save_image_user = record;
    io->raster_get_user = record;
    // The attribute callback takes the image itself and not the record, and it is read here once.
    // The record's image must therefore be set before attaching; a later change would reach the
    // other callbacks but not this one.
    io->attribute_get_user = record ? record->image : nullptr;
}

int32_t ORr_save_clip_rect_init(HIORRA image, IO_context* io, save_record* record) {
    if (!record) return 0;
    // Wipes the tag and buffer pointer too, so a record that still holds a clip row must go
    // through ORr_save_record_done first, or that memory can no longer be released through it.
    std::memset(record, 0, sizeof(*record));
    ORr_status_callback_get(&record->status_cb, &record->status_user);
    record->image = image;
    // A user-tag callback registered with user data -1 receives the image being saved.
    if (io && io->inst_user_tag_user == reinterpret_cast<void*>(intptr_t{-1})) io->inst_user_tag_user = image;
    // The image rectangle of display group 0 picks the part to save when it is a strict part of
    // the image; an image never laid out (or a library without the display layer) saves whole.
    if (!iPX_dspl_layout_get || !iPX_image_is_valid(image)) return 0;
    PXDsplRect shown{0, 0, 0, 0};
    // The count is compared with its value before the call, so errors recorded earlier do not
    // decide whether the layout is usable. A failed or empty layout means a whole save, not a
    // failed one.
    const int32_t before = KR_error_check();
    iPX_dspl_layout_get(image, 0, &shown, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (KR_error_check() != before || shown.width <= 0 || shown.height <= 0) return 0;
    return ORr_save_clip_rect_set(io, record, shown.x, shown.y, shown.width, shown.height);
}

// The callbacks are switched last, after the row buffer exists. If the allocation fails, the
// context still has the callbacks it came with.
int32_t ORr_save_clip_rect_set(IO_context* io, save_record* record, int64_t left, int64_t top, int64_t width,
                               int64_t height) {
    if (!io || !record) return 0;
    const int64_t w = ORb_width_get(record->image), h = ORb_height_get(record->image);
    const int64_t right = width > 0 ? left + width - 1 : w + left - 1;
    const int64_t bottom = height > 0 ? top + height - 1 : h + top - 1;
    // The edges are inclusive: in an image 100 wide, left 0 with width 100 gives right 99, which
    // is the last column and counts as covering the width.
    if (left <= 0 && top <= 0 && right >= w - 1 && bottom >= h - 1) return 0;
    record->left = left;
    record->top = top;
    record->right = right;
    record->bottom = bottom;
    // A second call on the same record keeps the tag, so one release by tag frees the buffers of
    // both calls.
    if (record->tag == 0) record->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    const PXDIB* dib = page_dib(record->image);
    // Sized from the full image width and not the rectangle's. Without a raster the size is 0 and
    // the call fails with -1005.
    const int64_t row = dib && dib->DepthsGet().IsRunEnds() ? DIB1bit_packed_raster_size_calc(w)
                                                            : (dib ? DIBStd_raster_size_get(dib) : 0);
    if (row <= 0) return KR_FAIL(-1005, 0, 0);
    record->clip_row = static_cast<uint8_t*>(KR_MEMM_ALLOC(record->tag, static_cast<uint64_t>(row) + 8));
    if (!record->clip_row) return KR_FAIL(-1000, row, 0);
    // The direct callback hands out pointers to whole image rows and knows nothing of the
    // rectangle, so it must not stay installed. Rows then go through ORr_raster_get_opt, which
    // cuts them.
    io->direct_raster_get_cb = nullptr;
    io->DIB_get_cb = ORr_save_clipped_DIB_get_CB;
    io->raster_get_cb = ORr_raster_get_opt;
    return 0;
}

// A save that was never clipped has tag 0, so nothing is freed. Clearing the tag makes a second
// call do nothing.
void ORr_save_record_done(save_record* record) {
    if (!record) return;
    if (record->tag != 0) KR_memm_free_all(record->tag, __FILE__, __LINE__);
    record->tag = 0;
    record->clip_row = nullptr;
}

int32_t ORr_save_DIB_get_CB(void* user, PXDIB** out) {
    save_record* r = record_of(user);
    if (!r || !r->image) return KR_FAIL(-1005, 0, 0);
    return ORb_DIB_info_get(r->image, out);
}

int32_t ORr_save_DIB_is_empty_CB(void* user) {
    save_record* r = record_of(user);
    if (!r || !r->image) return KR_FAIL(-1005, 0, 0);
    return ORb_DIB_is_empty(r->image);
}

int32_t ORr_save_DIB_has_alpha_CB(void* user) {
    save_record* r = record_of(user);
    if (!r || !r->image) return KR_FAIL(-1005, 0, 0);
    return ORb_DIB_has_alpha(r->image);
}

// The result is the current error count, not the outcome of this row alone: an error recorded
// earlier and not cleared also makes it nonzero.
int32_t ORr_save_raster_get_CB(void* user, int64_t row, void* buffer) {
    save_record* r = record_of(user);
    if (!r) return KR_FAIL(-1005, 0, 0);
    model_guard([&] { raster_get_body(r, row, buffer); });
    return KR_error_check();
}

// Gives the writer a pointer into the image's own storage, with no copy, so the writer must
// neither free nor change it. For a run-ends image the pointer leads to the int64 runs, unlike
// ORr_save_raster_get_CB, which delivers packed bits.
int32_t ORr_save_direct_raster_get_CB(void* user, int64_t row, void** out, int64_t /*flags*/) {
    save_record* r = record_of(user);
    // Cleared before any check, so every failure leaves the writer with null and not an old
    // pointer.
    if (out) *out = nullptr;
    if (!r) return KR_FAIL(-1005, 0, 0);
    model_guard([&] {
        PXDIB* dib = raster_of(r->image);
        if (!dib) return;
        const int64_t height = dib->HeightGet();
        if (row < 0 || row >= height) {
            KR_ERR(-3320, row, height);
            return;
        }
        if (!progress(r, height - row - 1, height)) return;
        // The page was found live just above: its raster's row is taken from it directly, not
        // looked up (and checked) once more for every row.
        void* pointer = dib->DepthsGet().IsRunEnds() ? const_cast<int64_t*>(ORb_image_run_row_get(r->image, row))
                                                     : dib->RowPtrGetForWrite(row);
        DIB_flush(dib, row);
        if (out) *out = pointer;
    });
    return KR_error_check();
}

// The caller must size out for the number it asks: 3 bytes for 1, five int32 values for 4, two
// int64 values for 19, a pointer for 12 and 18. The return value is not a success flag, since 10,
// 11, 12, 17 and 18 fill out and still return 0.
int32_t ORr_save_attribute_get_CB(void* user, int32_t number, void* out) {
    auto image = static_cast<HIORRA>(user);
    const PXPage* page = page_of(image);
    if (!page || !out) return 0;
    const PXPageData* data = page->Data();
    switch (number) {
        // The colour is written even when transparency is off; only the return value tells whether
        // it applies. Number 21 works the same way for the index.
        case 1: std::memcpy(out, data->transparent_colour, 3); return data->transparency_on;
        case 2: *static_cast<int32_t*>(out) = data->animation_delay; return 1;
        case 3: *static_cast<int32_t*>(out) = data->attribute3; return 1;
        case 4: {
            uint32_t v[4] = {0, 0, 0, 0};
            int32_t unit = 0;
            iPX_image_resolution_get(image, &v[0], &v[1], &v[2], &v[3], &unit);
            auto* o = static_cast<int32_t*>(out);
            for (int k = 0; k < 4; ++k) o[k] = static_cast<int32_t>(v[k]);
            o[4] = unit;
            return 1;
        }
        case 5: *static_cast<int32_t*>(out) = data->orientation; return 1;
        case 10: *static_cast<int32_t*>(out) = data->format_id; return 0;
        case 11: *static_cast<KR_memm_tag*>(out) = data->format_info_tag; return 0;
        // Hands over the page's own pointer, as number 11 does its tag; the data still belongs to
        // the page.
        case 12: *static_cast<void**>(out) = data->format_info; return 0;
        case 17: {
            int32_t is_signed = 0;
            iPX_image_is_signed_get(image, &is_signed);
            *static_cast<int32_t*>(out) = is_signed;
            return 0;
        }
        case 18: *static_cast<void**>(out) = const_cast<PXPage*>(page)->ColorProfileRef()->handle; return 0;
        case 19: {
            auto* o = static_cast<int64_t*>(out);
            o[0] = data->frame_left;
            o[1] = data->frame_top;
            return 1;
        }
        case 20: *static_cast<int32_t*>(out) = data->disposal_method; return 1;
        case 21: *static_cast<int32_t*>(out) = data->transparent_index; return data->transparency_on;
        case 22: *static_cast<int32_t*>(out) = data->background_index; return 1;
        default: return 0;
    }
}

// Describes an image of the rectangle's size with the colour space, channels and depths of the
// original. With left 10 and right 59 the width is 50, which matches the rows ORr_raster_get_opt
// delivers.
int32_t ORr_save_clipped_DIB_get_CB(void* user, PXDIB** out) {
    save_record* r = record_of(user);
    if (out) *out = nullptr;
    if (!r || !r->image) return KR_FAIL(-1005, 0, 0);
    model_guard([&] {
        const PXDIB* dib = page_dib(r->image);
        if (!dib) {
            KR_ERR(-1005, 0, 0);
            return;
        }
        PXDIB* info = nullptr;
        if (DIB_info_create(&info, r->right - r->left + 1, r->bottom - r->top + 1, dib->ColorSpaceGet().value(),
                            dib->ChannelCount(), dib->DepthsGet().Data()) != 0) {
            return;
        }
        PXResolution resolution{};
        DIB_resolution_get(dib, &resolution);
        DIB_resolution_set(info, &resolution);
        // Indexed rows hold palette positions, which mean nothing to the writer without the
        // palette.
        if (dib->ColorSpaceGet().id() == PX_CS_INDEXED && dib->PaletteGet()) info->PaletteSet(dib->PaletteGet());
        // If the caller gave no place for the result, the new information is deleted here so that
        // it does not leak.
        if (out)
            *out = info;
        else
            DIB_info_delete(info);
    });
    return KR_error_check();
}

// The raster get of clipped saves, installed by ORr_save_clip_rect_set; row counts from the top of
// the rectangle.
int32_t ORr_raster_get_opt(void* user, int64_t row, void* buffer) {
    save_record* r = record_of(user);
    if (!r) return KR_FAIL(-1005, 0, 0);
    model_guard([&] { clipped_raster_get_body(r, row, buffer); });
    return KR_error_check();
}

namespace {

// Atomic because it may be installed on one thread while another is saving.
std::atomic<IO_thumbnail_fn> g_thumbnail{nullptr};

// Deletes the information on every way out of a function, early returns included. Do not copy a
// filled holder: both copies would delete the same object.
struct info_holder {
    PXDIB* dib = nullptr;
    ~info_holder() {
        if (dib) DIB_info_delete(dib);
    }
};

}  // namespace

// Setting null brings back the -200 answer.
void IO_thumbnail_operation_set(IO_thumbnail_fn fn) { g_thumbnail.store(fn); }

// Builds a temporary image from the converted description, fills it row by row through the
// context's converter, and gives it to the thumbnail operation. The thumbnail thus shows what the
// writer receives, clipping included.
int32_t IO_save_image_resized_get(IO_context* io, HIORRA* out, int64_t width, int64_t height, uint32_t interpolation,
                                  const uint8_t* options, int32_t value1, uint32_t value2) {
    if (!io || !out) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    // Loaded once, so the pointer tested is the one called even if another is installed meanwhile.
    const IO_thumbnail_fn thumbnail = g_thumbnail.load();
    if (!thumbnail) return static_cast<int32_t>(KR_ERR_TEXT(-200, 0, 0, "Not implemented"));
    info_holder info;
    if (IO_converted_DIB_info_create(io, &info.dib) != 0 || !info.dib) return KR_error_check();
    HIORRA temp = nullptr;
    if (ORb_image_create(info.dib, &temp) != 0 || !temp) return KR_error_check();
    PXDIB* dib = page_dib(temp);
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    const int64_t size = IO_raster_size_get(info.dib);
    // A failing row leaves only this block, so control still reaches the deletion of the temporary
    // image below.
    model_guard([&] {
        // One buffer serves all rows. It grows with the width because a row of alternating pixels
        // changes at every pixel; other kinds of image leave it empty.
        std::vector<int64_t> runs(runends ? static_cast<std::size_t>(w + 4) : 0);
        for (int64_t y = 0; y < h; ++y) {
            void* row = nullptr;
            if (IO_raster_convert_get(io, y, &row) != 0 || !row) {
                // A missing row without a recorded error would look like success to the count
                // tested below, so an error is added.
                if (KR_error_check() == 0) KR_ERR(-1005, y, 0);
                return;
            }
            if (runends) {
                // The converter delivers packed bits, but this image stores runs, so each row is
                // turned back before it is set.
                ORb_raster_to_runs(static_cast<const uint8_t*>(row), runs.data(), w);
                ORb_image_run_row_set(temp, y, runs.data());
            } else {
                dib->RowSegmentSet(0, y, w, row, size, PX_PIXEL_PACKED);
                dib->RowFlush(y);
            }
        }
        dib->Flush();
    });
    // A partly filled image is never resized: any recorded error skips the operation, and the
    // temporary image is deleted either way.
    if (KR_error_check() == 0) thumbnail(temp, out, width, height, interpolation, options, value1, value2);
    iPX_image_delete(temp);
    return KR_error_check();
}

int32_t IO_save_image_resized_get_simple(IO_context* io, HIORRA* out, int64_t width, int64_t height) {
    info_holder info;
    uint32_t method = 2;
    // Averaging palette positions gives unrelated colours: halfway between entries 1 and 3 is
    // entry 2, whatever its colour. If the description cannot be made, the method stays 2 and the
    // call below reports the error.
    if (io && IO_converted_DIB_info_create(io, &info.dib) == 0 && info.dib && info.dib->PaletteGet()) method = 3;
    return IO_save_image_resized_get(io, out, width, height, method, nullptr, 0, 50);
}

HIORRA IO_save_image_get(IO_context* io) {
    // The user pointer is a save_record only when one of these two callbacks is installed; another
    // save chain may keep a different type there, so the callback is checked before the cast. For
    // a clipped save the result is still the whole image.
    if (!io || (io->DIB_get_cb != ORr_save_DIB_get_CB && io->DIB_get_cb != ORr_save_clipped_DIB_get_CB)) return nullptr;
    const save_record* r = record_of(io->save_image_user);
    return r ? r->image : nullptr;
}
