// Image exchange through the I/O context. A reader never touches an image: it announces the page,
// hands over rows, planes, attributes, tags, metadata items and an embedded profile through these
// calls, which forward to the callbacks the context holds (each with its own user data). A writer
// asks the same context for attributes, tags, metadata and the profile to embed.
#pragma once

#include <cstdint>

#include <pxcore/pxio.h>

#include "format_converter.h"
#include "io_context.h"
#include "model/page_attributes.h"
#include "runtime/px_optional.h"

// Tag value types (TIFF field types).
constexpr int32_t IO_TAG_BYTE = 1;
constexpr int32_t IO_TAG_WORD = 3;
constexpr int32_t IO_TAG_DWORD = 4;

// One metadata item as the item callbacks see it (IO_metad_item, public in pxcore/pxio.h). The
// item-set and item-add callbacks may answer with a value of their own in the same record (value,
// type, count) and return non-zero then.

// Load options: three 64-bit values (stitch information), 24 bytes under tag 0.
struct IO_load_options {
    int64_t stitch[3];
};
static_assert(sizeof(IO_load_options) == 24);

// ---- reader side -----------------------------------------------------------------------------------

// The DIB create callback's result (0 without one); sets the bytes per pixel and settles an
// embedded profile the reader delivered.
PX_OPTIONAL int32_t IO_DIB_create_ex(IO_context* io, PXDIB* info);
// The same for a reader that hands every row over whole with IO_raster_set, top to bottom: with the
// library's default callbacks and no status callback watching, the page's raster is not cleared
// first (rows that never arrive are cleared at the end of the load, as any skipped row is).
int32_t IO_DIB_create_whole(IO_context* io, PXDIB* info);
int32_t IO_DIB_create_runends(IO_context* io, PXDIB* info);
int32_t IO_empty_DIB_create(IO_context* io, PXDIB* info);
// -3425 recorded unless the DIB create callback is one of the library's own.
int32_t IO_vector_DIB_create_ex(IO_context* io, PXDIB* info);
int32_t IO_vector_extra_data_set(IO_context* io, void* data, uint32_t format);
PX_OPTIONAL int32_t IO_raster_set(IO_context* io, const void* row, int64_t row_index, int64_t byte_count);
// Where a reader may build row row_index of byte_count bytes in the page itself: the page's own row
// when rows go to the library's default row callback without a colour conversion of delivered rows
// (ORr_load_row_in_place says when); else null, and the reader builds the row in its own buffer.
// Either way the row is then handed over with IO_raster_set.
uint8_t* IO_raster_row_in_place(IO_context* io, int64_t row_index, int64_t byte_count);
int32_t IO_raster_plane_set(IO_context* io, const void* values, int64_t row, int64_t count, int32_t channel);
int32_t IO_byte_plane_set(IO_context* io, const uint8_t* bytes, int64_t row, int64_t count, int32_t channel,
                          int32_t byte_position);
int32_t IO_raster_post_process(IO_context* io, int64_t row, int64_t unused, int32_t mode);
// A page attribute for the load chain; number and value as PXPageAttribute (model/page_attributes.h)
// defines them: record-valued attributes go by address (IO_attribute_record_set).
PX_OPTIONAL int32_t IO_attribute_set(IO_context* io, int32_t number, int64_t value);
template <typename Record>
int32_t IO_attribute_record_set(IO_context* io, PXPageAttribute number, const Record* record) {
    return IO_attribute_set(io, number, static_cast<int64_t>(reinterpret_cast<intptr_t>(record)));
}

PX_OPTIONAL int32_t IO_tag_set(IO_context* io, uint32_t tag, int32_t type, const void* value, int32_t size);
PX_OPTIONAL int32_t IO_tag_byte_set(IO_context* io, uint32_t tag, uint8_t value);
PX_OPTIONAL int32_t IO_tag_word_set(IO_context* io, uint32_t tag, uint16_t value);
int32_t IO_tag_dword_set(IO_context* io, uint32_t tag, uint32_t value);
PX_OPTIONAL int32_t IO_tag_set_exists(IO_context* io);

PX_OPTIONAL int32_t IO_metad_item_set(IO_context* io, IO_metad_item* item);
PX_OPTIONAL int32_t IO_metad_item_add(IO_context* io, IO_metad_item* item);
// An embedded profile found by a reader: kept for IO_DIB_create_ex (unless header-only) and
// reported to the profile-found callback.
int32_t IO_ICC_get(IO_context* io, const void* bytes, int64_t length);
// A copy of the context's load options (the caller deletes it), or null; -401 for a null context.
int32_t IO_load_options_get(IO_context* io, IO_load_options** out);

// ---- writer side -------------------------------------------------------------------------------------

int32_t IO_direct_raster_get(IO_context* io, int64_t row, void** out, int64_t flags);
int32_t IO_DIB_is_empty(IO_context* io);
int32_t IO_DIB_has_alpha(IO_context* io);
// A page attribute of the image being saved, written into out as PXPageAttribute describes the
// number's value (attribute 1: a PXRGBTriple; the result is then the transparency flag). Without
// a callback only number 4 answers: the resolution of the saved image's DIB information.
PX_OPTIONAL int32_t IO_attribute_get(IO_context* io, int32_t number, void* out);
// The saved image's resolution (attribute 4) in dots per inch, rounded to nearest and kept to 0 ..
// 65535 (the header fields writers put it in); false, and 0 and 0, without a resolution in a unit.
bool IO_resolution_dpi_get(IO_context* io, uint16_t* x, uint16_t* y);
PX_OPTIONAL int32_t IO_tag_get(IO_context* io, uint32_t tag, int32_t* type, void* buffer, int32_t size);
PX_OPTIONAL int32_t IO_tag_byte_get(IO_context* io, uint32_t tag, uint8_t* out);
PX_OPTIONAL int32_t IO_tag_word_get(IO_context* io, uint32_t tag, uint16_t* out);
int32_t IO_tag_dword_get(IO_context* io, uint32_t tag, uint32_t* out);
int32_t IO_tag_user_get(IO_context* io, uint32_t* tag, int32_t* type, void* buffer, int32_t* size);
int32_t IO_tag_user_CB_get(IO_context* io, uint32_t* tag, int32_t* type, void* buffer, int32_t* size, int32_t flags);
PX_OPTIONAL int32_t IO_tag_get_exists(IO_context* io);
int32_t IO_tag_user_get_exists(IO_context* io);
PX_OPTIONAL int32_t IO_metad_item_get(IO_context* io, IO_metad_item* item);
int32_t IO_ICC_set(IO_context* io, const void** bytes, int64_t* length);

// The converted road (io_exchange_write.cpp). The factory (the writer's layout callback) makes the
// raster converter for the image; out receives the image's description in the chosen layout (the
// caller deletes it), or null when the factory failed, whose result is returned then.
PX_OPTIONAL int32_t IO_DIB_convert_get(IO_context* io, PXDIB** out, FC_layout_fn factory, void* parameters,
                                       int32_t flags);
// The extended form: the layout callback also receives the writer's control block, the writer's
// argument (handed on unchanged) and the context, so it can ask the save chain (attributes, the
// image's profile) before choosing. runs_wanted is kept for the run-ends road.
using FC_layout_ex_fn = int32_t (*)(const PXDIB* source, void* control, int32_t argument, IO_context* io,
                                    PXRasterFormatConverter** out);
int32_t IO_DIB_convert_get_ex(IO_context* io, PXDIB** out, FC_layout_ex_fn factory, void* control, int32_t argument,
                              uint32_t runs_wanted);
// As IO_DIB_convert_get, for a writer that takes 1-bit rows as run-ends rows: IO_raster_convert_get
// then hands out run-ends rows (the page's own run lists when it keeps runs and the layout is its
// own, without unpacking; a null row stands for a row of 1 bits).
int32_t IO_DIB_convert_get_runends(IO_context* io, PXDIB** out, FC_layout_fn factory, void* parameters, int32_t flags);
// Row row of the image in the chosen layout, valid until the next call; the raster get
// callback's result (0 with the direct road), 1 when the direct road fails.
PX_OPTIONAL int32_t IO_raster_convert_get(IO_context* io, int64_t row, void** out);
// Whether the rows IO_raster_convert_get hands out are the saved image's own rows where they lie
// (the direct road on a layout of the image's own, no tiles, no run-ends): each stays valid and in
// place after later calls, so rows that follow one another in memory may be written in one piece.
bool IO_raster_rows_in_place(const IO_context* io);
// A new description in the converter's layout (-3380 before any converter exists).
int32_t IO_converted_DIB_info_create(IO_context* io, PXDIB** out);
// The row buffers the converted road needs; -1000 with value1 the size when one cannot be had.
int32_t IO_raster_buffers_alloc(IO_context* io);

// ---- tiles -------------------------------------------------------------------------------------------

// The grid of mode 1 (a, b: tile size) or 2 (a, b: tile counts) for an image of width x height;
// 0, or -600 recorded.
int32_t IO_tile_grid_set(IO_context* io, uint32_t mode, uint32_t a, uint32_t b, int64_t width, int64_t height);
int32_t IO_tile_current_set(IO_context* io, uint32_t flag, uint32_t column, uint32_t row);
// Tile mode of the converted road for a writer that has its layout already (or makes it with the
// factory): mode 1 tiles of a x b pixels, 2 a grid of a x b tiles, 0 off. In tile mode
// IO_DIB_convert_get answers the tile's description and IO_raster_convert_get rows 0 to tile
// height - 1 of the current tile (rows below the image repeat its last row, columns past its right
// edge are 0). -600 for a mode above 2 or an empty size or count.
int32_t IO_tile_next(IO_context* io, uint32_t* column, uint32_t* row);
int32_t IO_tile_mode_set(IO_context* io, uint32_t mode, uint32_t a, uint32_t b, FC_layout_ex_fn factory,
                         void* parameters, int32_t flags);

// ---- per-instance and per-context installation --------------------------------------------------------

int32_t IO_inst_load_tag_CB_set(IO_tag_set_fn callback, void* user);
int32_t IO_inst_save_tag_CB_set(IO_tag_get_fn tag_get, IO_tag_user_fn user_tag, void* user);
int32_t ORb_IO_tag_set_CB_register(IO_tag_set_fn callback, void* user);
int32_t ORb_IO_tag_get_CB_register(IO_tag_user_fn callback, void* user);
int32_t iPX_fltr_metad_callback_set(void* user, IO_metad_item_fn set, IO_metad_item_fn add, IO_metad_item_fn get);
int32_t iPX_fltr_metad_callback_get(void** user, IO_metad_item_fn* set, IO_metad_item_fn* add, IO_metad_item_fn* get);
int32_t IO_inst_ICC_CB_set(void* user, IO_ICC_found_fn found, IO_ICC_set_fn set);
int32_t IO_inst_ICC_CB_get(void** user, IO_ICC_found_fn* found, IO_ICC_set_fn* set, void** fourth);
int32_t IO_inst_raster_plane_CB_set(IO_raster_plane_set_fn callback);
int32_t IO_inst_raster_plane_CB_get(IO_raster_plane_set_fn* callback);
int32_t IO_inst_metad_callback_set(IO_context* io, void* user, IO_metad_item_fn set, IO_metad_item_fn add,
                                   IO_metad_item_fn get);
int32_t IO_inst_metad_callback_get(IO_context* io, void** user, IO_metad_item_fn* set, IO_metad_item_fn* add,
                                   IO_metad_item_fn* get);
// Replaces the load options by a copy; -401 for a null context.
int32_t IO_load_options_set(IO_context* io, const IO_load_options* options);

// ---- load options records -------------------------------------------------------------------------------

int32_t ORr_load_options_create(IO_load_options** out);
int32_t ORr_load_options_duplicate(const IO_load_options* source, IO_load_options** out);
void ORr_load_options_delete(IO_load_options* options);
int32_t ORr_load_options_stitch_info_get(const IO_load_options* source, int64_t* destination);
void ORr_load_options_stitch_info_set(IO_load_options* destination, const int64_t* source);

// ---- row sizes -------------------------------------------------------------------------------------------

int64_t IO_raster_size_calc(int64_t width, int64_t channels, const int64_t* depths);
PX_OPTIONAL int64_t IO_raster_size_get(const PXDIB* info);
