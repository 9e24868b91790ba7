// Image exchange through the I/O context: forwarding of the reader's and writer's calls to the
// context's callbacks, the tile grid, the load options records and the context's release.
#include "io_exchange.h"

#include <algorithm>
#include <cstring>

#include "callback_loads.h"
#include "colour/icc_manager.h"
#include "colour/io_colour.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "io_instance.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "format_converter.h"
#include "load_callbacks.h"

namespace {

// Only a positive KR_error_check() holds the exchange back; zero and negative values count as no
// error.
bool error_pending() { return KR_error_check() > 0; }

// Looks the context up by its instance slot at each call. A nonzero lookup result gives a null
// pointer, which the installation functions below report as -1.
IO_context* default_context() {
    void* data = nullptr;
    if (IO_inst_data_lookup(IO_INST_SLOT_CONTEXT, &data) != 0) return nullptr;
    return static_cast<IO_context*>(data);
}

// Takes the pointer by reference so the context's own field is nulled along with the release; a
// second cleanup then finds nothing to free. The block is released under the context's tag, so it
// must have been allocated under that tag.
template <class T>
void free_owned(IO_context* io, T*& block) {
    if (block) KR_MEMM_FREE(io->tag, block);
    block = nullptr;
}

}  // namespace

// ---- reader side -----------------------------------------------------------------------------------

int32_t IO_DIB_create_ex(IO_context* io, PXDIB* info) {
    if (!io) return 0;
    // With no creation callback the result is 0, which the steps below treat as success, so the
    // profile handling still runs.
    const int32_t result = io->DIB_create_cb ? io->DIB_create_cb(io->load_user, info) : 0;
    // Whole bytes for one pixel over all channels: 3 channels of 16 bits give 48 / 8 = 6. The
    // division drops fractions, so a single 1-bit channel gives 0.
    if (info) io->bytes_per_pixel = DIB_channel_count_get(info) * DIB_bits_per_channel_get(info) / 8;
    // The page takes the profile the reader found (page attribute 18) when it describes the
    // image's colour model; one it refuses is deleted.
    auto* profile = static_cast<CPH*>(io->file_profile);
    // The context lets go of the handle before it is handed on. From here this function owns it,
    // and IO_inst_cleanup cannot delete it a second time.
    io->file_profile = nullptr;
    // The fitting call may return a different handle or null, and only its return value is used
    // afterwards. A null return leads to the conversion branch below, just as if the file had no
    // profile.
    if (profile && result == 0) profile = IO_load_profile_fitted(profile, info);
    if (profile) {
        // After a failed creation the attribute call is skipped by the short circuit and the
        // handle is deleted at once. Otherwise only a return of exactly 1 means the page has taken
        // ownership; IO_attribute_set gives 0 when no callback is installed, so the handle is
        // deleted in that case too.
        if (result != 0 || IO_attribute_set(io, 18, reinterpret_cast<intptr_t>(profile)) != 1) ORr_cph_delete(&profile);
    } else if (result == 0 && info) {
        IO_load_profile_conversion_set(io, info);
    }
    return result;
}

int32_t IO_DIB_create_whole(IO_context* io, PXDIB* info) {
    // load_user is known to be a load_CB_data only while both built-in load callbacks are
    // installed, so the cast depends on this test. With replaced callbacks d stays null and the
    // call is a plain IO_DIB_create_ex.
    auto* d = io && io->DIB_create_cb == ORr_load_DIB_create_CB && io->raster_set_cb == ORr_load_raster_set_CB
                  ? static_cast<load_CB_data*>(io->load_user)
                  : nullptr;
    // Whole rows are not asked for when a status callback is present, or when rows would go to a
    // different record from the one the page is created in.
    if (d && (d->status_cb || io->raster_set_user != io->load_user)) d = nullptr;
    // The request is raised just for the duration of the creation call and taken back whatever the
    // result, so a later creation through the same record does not inherit it.
    if (d) d->whole_rows_wanted = true;
    const int32_t result = IO_DIB_create_ex(io, info);
    if (d) d->whole_rows_wanted = false;
    return result;
}

// Goes straight to its callback: the bytes_per_pixel update and the profile handover of
// IO_DIB_create_ex do not happen on this road.
int32_t IO_DIB_create_runends(IO_context* io, PXDIB* info) {
    if (!io || !io->runends_DIB_create_cb) return 0;
    return io->runends_DIB_create_cb(io->load_user, info);
}

int32_t IO_empty_DIB_create(IO_context* io, PXDIB* info) {
    if (!io || !io->empty_DIB_create_cb) return 0;
    return io->empty_DIB_create_cb(io->load_user, info);
}

int32_t IO_vector_DIB_create_ex(IO_context* io, PXDIB* info) {
    if (!io) return 0;
    // A vector page is accepted only while page creation is still the default one. Otherwise the
    // error is raised first, so that the value returned is the one KR_error_check() reports after
    // it.
    if (!IO_DIB_create_is_default(io)) {
        KR_ERR(-3425, 0, 0);
        return KR_error_check();
    }
    return io->vector_page_create_cb ? io->vector_page_create_cb(io->load_user, info) : 0;
}

int32_t IO_vector_extra_data_set(IO_context* io, void* data, uint32_t format) {
    if (!io || !io->vector_extra_data_set_cb) return 0;
    return io->vector_extra_data_set_cb(io->load_user, data, format);
}

int32_t IO_raster_set(IO_context* io, const void* row, int64_t row_index, int64_t byte_count) {
    if (!io || !io->raster_set_cb) return 0;
    // The conversion may hand back another row pointer, so the callback must get the returned one
    // and not the caller's. The byte count is passed on unchanged.
    row = IO_load_profile_row_convert(io, row, byte_count);
    return io->raster_set_cb(io->raster_set_user, row, row_index, byte_count);
}

uint8_t* IO_raster_row_in_place(IO_context* io, int64_t row_index, int64_t byte_count) {
    // Direct writing is offered only when the built-in callback would store the row and no colour
    // converter is set, because bytes written in place would bypass both. On null the caller has
    // to deliver the row through IO_raster_set.
    if (!io || io->raster_set_cb != ORr_load_raster_set_CB || io->colour_converter) return nullptr;
    return ORr_load_row_in_place(io->raster_set_user, row_index, byte_count);
}

int32_t IO_raster_plane_set(IO_context* io, const void* values, int64_t row, int64_t count, int32_t channel) {
    if (!io || !io->raster_plane_set_cb) return 0;
    // The two built-in callbacks receive the whole user record, unlike a replaced one.
    if (io->raster_plane_set_cb == ORr_load_raster_plane_set_CB || io->raster_plane_set_cb == ORr_raster_plane_set_CB) {
        return io->raster_plane_set_cb(io->raster_set_user, values, row, count, channel);
    }
    // A replaced callback receives the first pointer of the load record: the caller's image slot.
    auto* data = static_cast<load_CB_data*>(io->raster_set_user);
    void* user = data ? static_cast<void*>(data->image_slot) : nullptr;
    return io->raster_plane_set_cb(user, values, row, count, channel);
}

int32_t IO_byte_plane_set(IO_context* io, const uint8_t* bytes, int64_t row, int64_t count, int32_t channel,
                          int32_t byte_position) {
    // Only the two built-in callbacks are served here. Any other value in the field, null
    // included, gives 0 and the bytes are not delivered.
    if (!io || (io->byte_plane_set_cb != ORr_load_byte_plane_set_CB && io->byte_plane_set_cb != ORr_byte_plane_set_CB))
        return 0;
    return io->byte_plane_set_cb(io->raster_set_user, bytes, row, count, channel, byte_position);
}

int32_t IO_raster_post_process(IO_context* io, int64_t row, int64_t unused, int32_t mode) {
    if (!io || !io->raster_post_process_cb) return 0;
    return io->raster_post_process_cb(io->raster_set_user, row, unused, mode);
}

// Returns 0 when there is no callback. IO_DIB_create_ex relies on this to tell that a profile was
// not taken.
int32_t IO_attribute_set(IO_context* io, int32_t number, int64_t value) {
    if (!io || !io->attribute_set_cb) return 0;
    return io->attribute_set_cb(io->attribute_set_user, number, value);
}

int32_t IO_tag_set(IO_context* io, uint32_t tag, int32_t type, const void* value, int32_t size) {
    if (!io) return 0;
    // Both receivers see the tag, the load callback first. Its result is dropped; the caller gets
    // the result of the instance callback, or 0 without one.
    if (io->load_tag_cb) io->load_tag_cb(io->load_tag_user, tag, type, value, size);
    return io->inst_tag_set_cb ? io->inst_tag_set_cb(io->inst_tag_set_user, tag, type, value, size) : 0;
}

// The value pointer given to the callbacks is the address of this function's own parameter, so it
// is valid only during the call and a receiver must copy what it wants to keep. The word and dword
// forms work the same way.
int32_t IO_tag_byte_set(IO_context* io, uint32_t tag, uint8_t value) {
    return IO_tag_set(io, tag, IO_TAG_BYTE, &value, 1);
}
int32_t IO_tag_word_set(IO_context* io, uint32_t tag, uint16_t value) {
    return IO_tag_set(io, tag, IO_TAG_WORD, &value, 2);
}
int32_t IO_tag_dword_set(IO_context* io, uint32_t tag, uint32_t value) {
    return IO_tag_set(io, tag, IO_TAG_DWORD, &value, 4);
}

int32_t IO_tag_set_exists(IO_context* io) { return io && (io->load_tag_cb || io->inst_tag_set_cb) ? 1 : 0; }

int32_t IO_metad_item_set(IO_context* io, IO_metad_item* item) {
    // A pending error makes this return 0, the same as having no callback, so the caller cannot
    // tell the two apart from the result.
    if (!io || !io->metad_item_set_cb || error_pending()) return 0;
    return io->metad_item_set_cb(io->metad_user, item);
}

int32_t IO_metad_item_add(IO_context* io, IO_metad_item* item) {
    if (!io || !io->metad_item_add_cb || error_pending()) return 0;
    return io->metad_item_add_cb(io->metad_user, item);
}

int32_t IO_ICC_get(IO_context* io, const void* bytes, int64_t length) {
    if (!io) return 0;
    if (error_pending()) return KR_error_check();
    // A header-only pass builds no profile handle, but the callback at the end is still told about
    // the bytes.
    if (!io->header_only && bytes && length > 0) {
        // A profile whose structure does not fit its bytes is left out with a warning: the image
        // still loads, without it.
        CPH* handle = nullptr;
        if (!IO_ICC_bytes_plausible(bytes, length)) {
            KR_WARN(-4880, length, 0, "Embedded color profile ignored.");
        } else if (ORr_cph_create(&handle, bytes, length) == 0 && ORr_cph_is_valid(handle)) {
            // The last valid profile wins: an earlier one still held by the context is deleted
            // before it is replaced. The handle waits here for IO_DIB_create_ex, so a reader has
            // to deliver the profile before it creates the page.
            auto* previous = static_cast<CPH*>(io->file_profile);
            if (previous) ORr_cph_delete(&previous);
            io->file_profile = handle;
        }
    }
    // The callback gets the raw bytes whatever became of the handle, including when the profile
    // was left out above.
    return io->icc_found_cb ? io->icc_found_cb(io->icc_user, bytes, length) : 0;
}

int32_t IO_load_options_get(IO_context* io, IO_load_options** out) {
    if (!io) return -401;
    if (!out) return 0;
    *out = nullptr;
    // No stored options is a success with a null record, so the caller must test the pointer as
    // well as the result. A record that is returned is a copy owned by the caller, to be released
    // with ORr_load_options_delete.
    if (!io->load_options) return 0;
    return ORr_load_options_duplicate(static_cast<IO_load_options*>(io->load_options), out);
}

// ---- writer side -------------------------------------------------------------------------------------

int32_t IO_direct_raster_get(IO_context* io, int64_t row, void** out, int64_t flags) {
    // Direct row access is refused while a tile grid is active, and 0 is returned without touching
    // out.
    if (!io || !io->direct_raster_get_cb || io->tile_mode != 0) return 0;
    return io->direct_raster_get_cb(io->raster_get_user, row, out, flags);
}

int32_t IO_DIB_is_empty(IO_context* io) {
    return io && io->DIB_is_empty_cb ? io->DIB_is_empty_cb(io->save_image_user) : 0;
}

int32_t IO_DIB_has_alpha(IO_context* io) {
    return io && io->DIB_has_alpha_cb ? io->DIB_has_alpha_cb(io->save_image_user) : 0;
}

int32_t IO_attribute_get(IO_context* io, int32_t number, void* out) {
    if (!io) return 0;
    // An installed callback has the final word, even when it answers 0. The saved page information
    // is consulted only without one, and only for attribute 4.
    if (io->attribute_get_cb) return io->attribute_get_cb(io->attribute_get_user, number, out);
    if (number == 4 && out && io->saved_info) {
        DIB_resolution_get(io->saved_info, static_cast<PXResolution*>(out));
        return 1;
    }
    return 0;
}

// Both outputs are zeroed first, so a false return leaves 0 and 0 rather than old values.
bool IO_resolution_dpi_get(IO_context* io, uint16_t* x, uint16_t* y) {
    *x = *y = 0;
    PXResolution r{};
    if (!IO_attribute_get(io, 4, &r)) return false;
    // Units 2 to 6 pass. Zero or negative denominators and negative numerators are turned away
    // before the conversion; a zero numerator is allowed.
    if (r.unit <= 1 || r.unit > 6 || r.x_denominator <= 0 || r.y_denominator <= 0 || r.x_numerator < 0 ||
        r.y_numerator < 0) {
        return false;
    }
    iPX_util_resolution_units_convert(&r, 3);
    // The converted fields hold unsigned 32-bit values.
    auto dpi = [](int32_t n, int32_t den) {
        // Going through uint32_t first keeps a value with the top bit set from being sign-extended
        // when it is widened to 64 bits.
        const uint64_t un = static_cast<uint32_t>(n), ud = static_cast<uint32_t>(den);
        // Adding half the denominator rounds to the nearest whole number: 2996 / 10 becomes (2996
        // + 5) / 10 = 300. The result is capped at 65535 to fit the output, and the zero test is
        // repeated because the denominators have been through the conversion since the first
        // check.
        return static_cast<uint16_t>(ud == 0 ? 0 : std::min<uint64_t>((un + ud / 2) / ud, 65535));
    };
    *x = dpi(r.x_numerator, r.x_denominator);
    *y = dpi(r.y_numerator, r.y_denominator);
    return true;
}

int32_t IO_tag_get(IO_context* io, uint32_t tag, int32_t* type, void* buffer, int32_t size) {
    if (!io) return 0;
    if (!io->tag_get_cb) {
        // Type 0 marks the missing answer; the buffer is left as it was.
        if (type) *type = 0;
        return 0;
    }
    return io->tag_get_cb(io->save_tag_user, tag, type, buffer, size);
}

// The wanted type goes in through a local variable, so a type written back by the callback does
// not reach the caller. Only the result tells whether a value came.
int32_t IO_tag_byte_get(IO_context* io, uint32_t tag, uint8_t* out) {
    int32_t type = IO_TAG_BYTE;
    return IO_tag_get(io, tag, &type, out, 1);
}
int32_t IO_tag_word_get(IO_context* io, uint32_t tag, uint16_t* out) {
    int32_t type = IO_TAG_WORD;
    return IO_tag_get(io, tag, &type, out, 2);
}
int32_t IO_tag_dword_get(IO_context* io, uint32_t tag, uint32_t* out) {
    int32_t type = IO_TAG_DWORD;
    return IO_tag_get(io, tag, &type, out, 4);
}

int32_t IO_tag_user_CB_get(IO_context* io, uint32_t* tag, int32_t* type, void* buffer, int32_t* size, int32_t flags) {
    // The outputs are cleared before any test, so they read as zero even for a null context or
    // when no callback is asked.
    if (tag) *tag = 0;
    if (type) *type = 0;
    if (size) *size = 0;
    if (!io) return 0;
    int32_t result = 0;
    // Bit 2 selects the instance callback and bit 1 the save callback. With flags 3 the instance
    // callback is asked first and the save callback only if that gave 0; with flags 1 the save
    // callback is asked directly.
    if ((flags & 2) && io->inst_user_tag_cb)
        result = io->inst_user_tag_cb(io->inst_user_tag_user, tag, type, buffer, size);
    if (result == 0 && (flags & 1) && io->user_tag_cb)
        result = io->user_tag_cb(io->save_tag_user, tag, type, buffer, size);
    return result;
}

int32_t IO_tag_user_get(IO_context* io, uint32_t* tag, int32_t* type, void* buffer, int32_t* size) {
    return IO_tag_user_CB_get(io, tag, type, buffer, size, 3);
}

int32_t IO_tag_get_exists(IO_context* io) { return io && io->tag_get_cb ? 1 : 0; }
int32_t IO_tag_user_get_exists(IO_context* io) { return io && (io->user_tag_cb || io->inst_user_tag_cb) ? 1 : 0; }

int32_t IO_metad_item_get(IO_context* io, IO_metad_item* item) {
    if (!io || !io->metad_item_get_cb) return 0;
    // Unlike the set and add calls, reading reports the pending error itself instead of 0.
    if (error_pending()) return KR_error_check();
    return io->metad_item_get_cb(io->metad_user, item);
}

int32_t IO_ICC_set(IO_context* io, const void** bytes, int64_t* length) {
    // On a 0 from this test neither output is written, so the caller should initialise both.
    if (!io || !io->icc_set_cb || error_pending()) return 0;
    return io->icc_set_cb(io->icc_user, bytes, length);
}

// ---- tiles -------------------------------------------------------------------------------------------

int32_t IO_tile_grid_set(IO_context* io, uint32_t mode, uint32_t a, uint32_t b, int64_t width, int64_t height) {
    if (!io) return 0;
    // An unknown mode also switches tiling off, whereas the failures further down return before
    // any field is written and leave the previous grid in force.
    if (mode > 2) {
        io->tile_mode = 0;
        return KR_FAIL(-600, 0, mode);
    }
    if (mode == 0) {
        io->tile_mode = 0;
        return 0;
    }
    if (width <= 0 || height <= 0) return KR_FAIL(-600, 0, mode);
    if (mode == 1) {
        if (a == 0) return KR_FAIL(-600, 1, 0);
        if (b == 0) return KR_FAIL(-600, 2, 0);
        io->tile_width = a;
        io->tile_height = b;
        // Rounds up so that a partial tile at the edge counts: width 1000 with tiles of 256 gives
        // 999 / 256 + 1 = 4, and width 1024 also gives 1023 / 256 + 1 = 4.
        io->tiles_across = static_cast<uint32_t>((width - 1) / a + 1);
        io->tiles_down = static_cast<uint32_t>((height - 1) / b + 1);
    } else {
        if (a == 0) return KR_FAIL(-600, 3, 0);
        if (b == 0) return KR_FAIL(-600, 4, 0);
        // In this mode a and b are tile counts. They are limited to the pixel size so that no tile
        // is narrower than one pixel: 5 tiles over a width of 3 become 3 tiles of width 1. This
        // also keeps the divisions below from giving 0.
        io->tiles_across = static_cast<uint32_t>(std::min<int64_t>(width, a));
        io->tiles_down = static_cast<uint32_t>(std::min<int64_t>(height, b));
        io->tile_width = static_cast<uint32_t>(width / io->tiles_across);
        io->tile_height = static_cast<uint32_t>(height / io->tiles_down);
    }
    // The mode is stored only after the grid is complete, so a nonzero mode implies at least one
    // tile each way. IO_tile_current_set depends on that.
    io->tile_mode = mode;
    io->tile_column = 0;
    io->tile_row = 0;
    return 0;
}

int32_t IO_tile_current_set(IO_context* io, uint32_t flag, uint32_t column, uint32_t row) {
    if (!io || io->tile_mode == 0) return 0;
    io->tile_flag = flag;
    // Positions past the grid are pulled back to the last tile: column 7 of 4 becomes 3. The
    // subtraction cannot wrap, since an active grid has at least one column and one row.
    io->tile_column = std::min(column, io->tiles_across - 1);
    io->tile_row = std::min(row, io->tiles_down - 1);
    return 1;
}

int32_t IO_tile_next(IO_context* io, uint32_t* column, uint32_t* row) {
    // Stepping works in mode 1 only. The 0 returned here is also the result for the end of the
    // grid, so the raised error is what tells them apart.
    if (!io || io->tile_mode != 1) {
        KR_ERR(-600, 3, 1);
        return 0;
    }
    int32_t more = 1;
    // Moves along a row first, then down. In a grid of 4 by 2, (3, 0) is followed by (0, 1). The
    // position starts on (0, 0) and is advanced before it is reported, so the first tile has to be
    // handled before the first call.
    if (++io->tile_column >= io->tiles_across) {
        io->tile_column = 0;
        if (++io->tile_row >= io->tiles_down) {
            // After the last tile the position is parked one past the grid, (4, 2) in that
            // example. Further calls run through the same two tests and end at the same place,
            // again with 0.
            io->tile_column = io->tiles_across;
            io->tile_row = io->tiles_down;
            more = 0;
        }
    }
    if (column) *column = io->tile_column;
    if (row) *row = io->tile_row;
    return more;
}

// ---- installation -------------------------------------------------------------------------------------

int32_t IO_inst_load_tag_CB_set(IO_tag_set_fn callback, void* user) {
    IO_context* d = default_context();
    if (!d) return -1;
    d->load_tag_cb = callback;
    d->load_tag_user = user;
    return 0;
}

int32_t IO_inst_save_tag_CB_set(IO_tag_get_fn tag_get, IO_tag_user_fn user_tag, void* user) {
    IO_context* d = default_context();
    if (!d) return -1;
    d->tag_get_cb = tag_get;
    d->user_tag_cb = user_tag;
    // One user pointer serves both save callbacks, so they have to be installed together with a
    // shared record.
    d->save_tag_user = user;
    return 0;
}

int32_t ORb_IO_tag_set_CB_register(IO_tag_set_fn callback, void* user) {
    IO_context* d = default_context();
    if (!d) return -1;
    // This receiver works beside the load tag callback rather than replacing it, and its result is
    // the one IO_tag_set returns.
    d->inst_tag_set_cb = callback;
    d->inst_tag_set_user = user;
    return 0;
}

int32_t ORb_IO_tag_get_CB_register(IO_tag_user_fn callback, void* user) {
    IO_context* d = default_context();
    if (!d) return -1;
    // Has precedence over the user tag callback of the save side when IO_tag_user_get asks both.
    d->inst_user_tag_cb = callback;
    d->inst_user_tag_user = user;
    return 0;
}

int32_t iPX_fltr_metad_callback_set(void* user, IO_metad_item_fn set, IO_metad_item_fn add, IO_metad_item_fn get) {
    // A missing default context is passed on as null, and the called function turns it into -1.
    return IO_inst_metad_callback_set(default_context(), user, set, add, get);
}

int32_t iPX_fltr_metad_callback_get(void** user, IO_metad_item_fn* set, IO_metad_item_fn* add, IO_metad_item_fn* get) {
    return IO_inst_metad_callback_get(default_context(), user, set, add, get);
}

int32_t IO_inst_ICC_CB_set(void* user, IO_ICC_found_fn found, IO_ICC_set_fn set) {
    IO_context* d = default_context();
    if (!d) return -1;
    d->icc_user = user;
    d->icc_found_cb = found;
    d->icc_set_cb = set;
    return 0;
}

int32_t IO_inst_ICC_CB_get(void** user, IO_ICC_found_fn* found, IO_ICC_set_fn* set, void** fourth) {
    IO_context* d = default_context();
    // Cleared before the context is checked, so it is null even on -1; the other outputs are left
    // untouched in that case.
    if (fourth) *fourth = nullptr;
    if (!d) return -1;
    if (user) *user = d->icc_user;
    if (found) *found = d->icc_found_cb;
    if (set) *set = d->icc_set_cb;
    return 0;
}

int32_t IO_inst_raster_plane_CB_set(IO_raster_plane_set_fn callback) {
    IO_context* d = default_context();
    if (!d) return -1;
    // Null puts the built-in callback back instead of leaving the field empty. IO_raster_plane_set
    // recognises it by address and then passes the whole load record.
    d->raster_plane_set_cb = callback ? callback : ORr_load_raster_plane_set_CB;
    return 0;
}

int32_t IO_inst_raster_plane_CB_get(IO_raster_plane_set_fn* callback) {
    IO_context* d = default_context();
    if (!d) return -1;
    if (callback) *callback = d->raster_plane_set_cb;
    return 0;
}

int32_t IO_inst_metad_callback_set(IO_context* io, void* user, IO_metad_item_fn set, IO_metad_item_fn add,
                                   IO_metad_item_fn get) {
    if (!io) return -1;
    // The three metadata callbacks share this one user pointer.
    io->metad_user = user;
    io->metad_item_set_cb = set;
    io->metad_item_add_cb = add;
    io->metad_item_get_cb = get;
    return 0;
}

int32_t IO_inst_metad_callback_get(IO_context* io, void** user, IO_metad_item_fn* set, IO_metad_item_fn* add,
                                   IO_metad_item_fn* get) {
    if (!io) return -1;
    if (user) *user = io->metad_user;
    if (set) *set = io->metad_item_set_cb;
    if (add) *add = io->metad_item_add_cb;
    if (get) *get = io->metad_item_get_cb;
    return 0;
}

int32_t IO_load_options_set(IO_context* io, const IO_load_options* options) {
    if (!io) return -401;
    ORr_load_options_delete(static_cast<IO_load_options*>(io->load_options));
    // Nulled right after the release so that the field does not point at freed memory if the
    // function returns early or the copy fails. Null options therefore simply clear the stored
    // record.
    io->load_options = nullptr;
    if (!options) return 0;
    IO_load_options* copy = nullptr;
    const int32_t rc = ORr_load_options_duplicate(options, &copy);
    // After a failed duplication the copy is null, so the context is left without options and the
    // caller learns of it from the result.
    io->load_options = copy;
    return rc;
}

// ---- load options ----------------------------------------------------------------------------------------

int32_t ORr_load_options_create(IO_load_options** out) {
    if (!out) return -401;
    *out = static_cast<IO_load_options*>(KR_MEMM_ALLOC(0, sizeof(IO_load_options)));
    // On a failed allocation the output is null as well as the result being an error.
    if (!*out) return KR_FAIL(-1000, 24, 0);
    // A new record starts with all bytes zero, so callers need to set only the fields they want to
    // change.
    std::memset(*out, 0, sizeof(IO_load_options));
    return 0;
}

int32_t ORr_load_options_duplicate(const IO_load_options* source, IO_load_options** out) {
    // Cleared before the source is checked, so a failure does not leave an old pointer with the
    // caller.
    if (out) *out = nullptr;
    if (!source || !out) return KR_FAIL(-401, 0, 0);
    const int32_t rc = ORr_load_options_create(out);
    // A plain copy of the record's own members. This matches ORr_load_options_delete, which frees
    // the record alone and nothing it might refer to.
    if (rc == 0) **out = *source;
    return rc;
}

void ORr_load_options_delete(IO_load_options* options) {
    // The tag 0 must stay the same as in ORr_load_options_create.
    if (options) KR_MEMM_FREE(0, options);
}

int32_t ORr_load_options_stitch_info_get(const IO_load_options* source, int64_t* destination) {
    if (!destination) return KR_FAIL(-4880, 0, 0);
    if (!source) return KR_FAIL(-4880, 0, 1);
    // The destination must have room for the whole stitch member, since its size is not passed in
    // or checked. The setter below expects the same amount from its source.
    std::memcpy(destination, source->stitch, sizeof(source->stitch));
    return 0;
}

void ORr_load_options_stitch_info_set(IO_load_options* destination, const int64_t* source) {
    if (destination && source) std::memcpy(destination->stitch, source, sizeof(destination->stitch));
}

// ---- row sizes and release ---------------------------------------------------------------------------------

int64_t IO_raster_size_calc(int64_t width, int64_t channels, const int64_t* depths) {
    // A single 1-bit channel is stored packed and has its own row size. When depths is null the
    // depth is not known here, and the standard calculation is used.
    if (channels == 1 && depths && depths[0] == 1) return DIB1bit_packed_raster_size_calc(width);
    return DIBStd_raster_size_calc(width, channels, depths);
}

int64_t IO_raster_size_get(const PXDIB* info) {
    if (!info) return 0;
    // A run-ends page is sized as a packed 1-bit row from its width alone; channels and depths are
    // not consulted.
    if (info->KindGet() == PX_DIB_KIND_RUNENDS) return DIB1bit_packed_raster_size_calc(info->WidthGet());
    return DIBStd_raster_size_get(info);
}

// Releases what the context holds but not the context itself, and leaves the callbacks and their
// user pointers in place. Released fields are nulled, so those blocks are not freed again by a
// second call.
void IO_inst_cleanup(IO_context* io) {
    if (!io) return;
    if (io->saved_info) DIB_info_delete(io->saved_info);
    if (io->tile_info) DIB_info_delete(io->tile_info);
    io->saved_info = nullptr;
    io->tile_info = nullptr;
    // The raster converter is the converted road's own; a profile no page took and the load
    // conversion of delivered rows are released here.
    ORb_RCI_delete(static_cast<PXRasterFormatConverter*>(io->raster_converter));
    io->raster_converter = nullptr;
    if (auto* profile = static_cast<CPH*>(io->file_profile)) ORr_cph_delete(&profile);
    io->file_profile = nullptr;
    IO_load_profile_conversion_release(io);
    IO_read_buffer_release(io);
    ORr_load_options_delete(static_cast<IO_load_options*>(io->load_options));
    io->load_options = nullptr;
    free_owned(io, io->row_buffer);
    free_owned(io, io->packed_buffer);
    free_owned(io, io->runs_buffer);
    free_owned(io, io->tile_row_buffer);
    // The sizes go to zero together with the buffers, so that a recorded size does not outlive the
    // memory it described.
    io->row_buffer_size = io->packed_buffer_size = io->tile_row_buffer_size = 0;
}
