// The I/O context: the one record every format filter reads and writes through. It joins a byte
// stream (a file reached through replaceable file callbacks, optionally read through a buffer; a
// block of memory; or a stream that only counts what a writer writes), the byte order of the
// filter's multi-byte values, and the callback chain through which a reader hands the decoded
// image over and a writer fetches the image to encode (io_exchange.h).
//
// A context belongs to one load or save and is used by one thread. It is a plain record because
// filters of the extension components reach it through the core's name table; IO_context_scope
// gives C++ callers the release on every path.
#pragma once

#include <cstdint>

#include <pxcore/pxdefs.h>

#include "runtime/px_optional.h"

class PXDIB;

// File callbacks: they receive the stream handle first.
using IO_create_fn = int64_t (*)(const char* name);
using IO_open_fn = int64_t (*)(const char* name, uint32_t access);
using IO_close_fn = int32_t (*)(int64_t handle);
// Origin 0 start, 1 current, 2 end; the new position or -1.
using IO_seek_fn = int64_t (*)(int64_t handle, int64_t offset, int32_t origin);
using IO_read_fn = int32_t (*)(int64_t handle, void* buffer, int32_t count);
using IO_write_fn = int32_t (*)(int64_t handle, const void* buffer, int32_t count);
// Sets the end of the file: 0 or -1.
using IO_size_change_fn = int32_t (*)(int64_t handle, int64_t new_size);

// Exchange callbacks: each receives its own user data first (io_exchange.h).
using IO_tag_set_fn = int32_t (*)(void* user, uint32_t tag, int32_t type, const void* value, int32_t size);
using IO_tag_get_fn = int32_t (*)(void* user, uint32_t tag, int32_t* type, void* buffer, int32_t size);
using IO_tag_user_fn = int32_t (*)(void* user, uint32_t* tag, int32_t* type, void* buffer, int32_t* size);
struct IO_metad_item;
using IO_metad_item_fn = int32_t (*)(void* user, IO_metad_item* item);
using IO_ICC_found_fn = int32_t (*)(void* user, const void* bytes, int64_t length);
using IO_ICC_set_fn = int32_t (*)(void* user, const void** bytes, int64_t* length);

using IO_raster_get_fn = int32_t (*)(void* user, int64_t row, void* buffer);
using IO_direct_raster_get_fn = int32_t (*)(void* user, int64_t row, void** out, int64_t flags);
using IO_raster_set_fn = int32_t (*)(void* user, const void* row, int64_t row_index, int64_t byte_count);
using IO_raster_plane_set_fn = int32_t (*)(void* user, const void* values, int64_t row, int64_t count, int32_t channel);
using IO_byte_plane_set_fn = int32_t (*)(void* user, const uint8_t* bytes, int64_t row, int64_t count, int32_t channel,
                                         int32_t byte_position);
using IO_raster_post_process_fn = int32_t (*)(void* user, int64_t row, int64_t unused, int32_t mode);
using IO_DIB_create_fn = int32_t (*)(void* user, PXDIB* info);
using IO_vector_extra_data_set_fn = int32_t (*)(void* user, void* data, uint32_t format);
using IO_DIB_get_fn = int32_t (*)(void* user, PXDIB** out);
using IO_DIB_query_fn = int32_t (*)(void* user);
// The value is a number or a pointer, depending on the attribute (page attributes 1 to 22).
using IO_attribute_set_fn = int32_t (*)(void* user, int32_t number, int64_t value);
using IO_attribute_get_fn = int32_t (*)(void* user, int32_t number, void* out);

constexpr uint32_t IO_BYTE_ORDER_II = 0;  // least significant byte first
constexpr uint32_t IO_BYTE_ORDER_MM = 1;  // most significant byte first
// A memory block holds at most this many bytes: memory positions are 32-bit signed.
constexpr int64_t IO_MEM_SIZE_MAX = 2147483647;
constexpr int64_t IO_DEFAULT_BUFFER_SIZE = 262144;

struct IO_context {
    // Tiles of the image being saved.
    uint32_t tile_mode;  // 0 whole image, 1 tiles of a size, 2 a grid of a number of tiles
    uint32_t tile_flag;
    uint32_t tiles_across;
    uint32_t tiles_down;
    uint32_t tile_width;
    uint32_t tile_height;
    uint32_t tile_column;
    uint32_t tile_row;
    PXDIB* tile_info;  // owned

    KR_memm_tag tag;
    int64_t handle;  // the stream's handle; in memory mode the current position
    const char* file_name;
    uint32_t count_only;
    uint32_t no_store;
    int64_t mem_size;
    uint8_t* mem_base;  // not null: memory mode
    int64_t mem_high;   // memory mode: the largest position reached, the length of the data

    IO_create_fn create_cb;
    IO_open_fn open_cb;
    IO_close_fn close_cb;
    IO_seek_fn seek_cb;
    uint32_t user_seek;
    IO_read_fn read_cb;
    uint32_t user_read;
    IO_write_fn write_cb;
    uint32_t user_write;
    IO_size_change_fn size_change_cb;

    uint32_t byte_order;

    void* load_tag_user;
    void* save_tag_user;
    void* load_user;
    void* save_image_user;
    void* raster_get_user;
    void* raster_set_user;
    void* attribute_set_user;
    void* attribute_get_user;
    IO_tag_set_fn load_tag_cb;
    IO_tag_get_fn tag_get_cb;
    IO_tag_user_fn user_tag_cb;

    void* metad_user;
    IO_metad_item_fn metad_item_set_cb;
    IO_metad_item_fn metad_item_add_cb;
    IO_metad_item_fn metad_item_get_cb;

    void* icc_user;
    IO_ICC_found_fn icc_found_cb;
    IO_ICC_set_fn icc_set_cb;
    void* file_profile;      // parsed profile of the file, until the image takes it
    void* colour_converter;  // colour conversion of delivered rows
    void* colour_parameters;
    void* icc_converter;
    uintptr_t reserved;

    // Load and save callback chain.
    IO_raster_get_fn raster_get_cb;
    IO_direct_raster_get_fn direct_raster_get_cb;
    IO_raster_set_fn raster_set_cb;
    IO_raster_plane_set_fn raster_plane_set_cb;
    IO_byte_plane_set_fn byte_plane_set_cb;
    IO_raster_post_process_fn raster_post_process_cb;
    IO_DIB_create_fn DIB_create_cb;
    IO_DIB_create_fn runends_DIB_create_cb;
    IO_DIB_create_fn empty_DIB_create_cb;
    IO_DIB_create_fn vector_page_create_cb;
    IO_vector_extra_data_set_fn vector_extra_data_set_cb;
    IO_DIB_get_fn DIB_get_cb;
    IO_DIB_query_fn DIB_is_empty_cb;
    IO_DIB_query_fn DIB_has_alpha_cb;
    IO_attribute_set_fn attribute_set_cb;
    IO_attribute_get_fn attribute_get_cb;

    IO_tag_set_fn inst_tag_set_cb;
    IO_tag_user_fn inst_user_tag_cb;
    void* inst_tag_set_user;
    void* inst_user_tag_user;

    void* raster_converter;
    PXDIB* saved_info;  // owned
    uint8_t* row_buffer;
    int64_t row_buffer_size;
    uint8_t* packed_buffer;
    int64_t packed_buffer_size;
    int64_t* runs_buffer;
    uint32_t runs_wanted;
    uint8_t* tile_row_buffer;
    int64_t tile_row_buffer_size;

    uint32_t header_only;
    int64_t bytes_per_pixel;

    // Read buffer of file streams (0 size: unbuffered).
    int64_t read_buffer_size;
    int64_t read_buffer_pos;
    int64_t read_buffer_fill;
    uint8_t* read_buffer;  // owned, under tag

    void* load_options;  // 24-byte record, owned

    // Size of the block a no-store memory stream was given: reads never go past it, whatever
    // size the stream pretends to have for the writes it counts.
    int64_t mem_block_size;

    // Buffered file streams: where the callbacks stand in the stream (after the buffered bytes)
    // for the handle it was learnt on, kept from the results of seeks and reads so that a tell
    // asks the callbacks nothing. Dropped on anything the context cannot follow.
    uint32_t callback_position_known;
    int64_t callback_position;
    int64_t callback_position_handle;
};

// ---- defaults and the instance's default context -------------------------------------------------

// Every field 0 except the tile grid (1 x 1 tiles of 64 x 64), the platform file callbacks and
// the default load and save callbacks.
void IO_context_defaults_set(IO_context* context);
// The default context of an instance (instance data slot 0): allocated under a new tag.
IO_context* IO_inst_context_create();
void IO_inst_context_free(IO_context* context);
// Copies the calling instance's default context into destination; 0, or the instance lookup's
// error (-1 without a default context).
int32_t IO_inst_lookup(IO_context* destination);
// Installs file callbacks in the calling instance's default context (null restores the platform
// one) and turns its read buffer off; returns the error count.
int32_t iPX_file_IO_register(IO_read_fn read, IO_write_fn write, IO_seek_fn seek);

// ---- stream ----------------------------------------------------------------------------------------

// Gives the context a read buffer of "IO.BUFFER_SIZE" bytes; 0, or the error count.
int32_t IO_buffered_set(IO_context* context);
PX_OPTIONAL int64_t IO_open(IO_context* context, const char* name, uint32_t access);
// The default open: read-only access takes regular files only and never blocks on a FIFO
// (OS_INVALID_FILE otherwise); write access opens or creates as OS_file_open_A does.
int64_t IO_file_open(const char* name, uint32_t access);
int64_t IO_create(IO_context* context, const char* name);
PX_OPTIONAL int32_t IO_close(IO_context* context);
// 1 when a real block was set, else 0 (see the count-only and no-store flags).
int32_t IO_mem_IO_set(IO_context* context, void* base, int64_t size, int64_t data_length);
int64_t IO_mem_file_size_get(IO_context* context);
int32_t IO_get_file_name(IO_context* context, const char** name);

PX_OPTIONAL int32_t IO_read(IO_context* context, void* buffer, int32_t count);
PX_OPTIONAL int32_t IO_write(IO_context* context, const void* buffer, int32_t count);
PX_OPTIONAL int64_t IO_seek(IO_context* context, int64_t offset, int32_t origin);
PX_OPTIONAL int64_t IO_tell(IO_context* context);
// Sets the end of the stream (of a memory stream, the length of its data): 0, or -1 when it cannot.
int32_t IO_size_change(IO_context* context, int64_t new_size);

PX_OPTIONAL int32_t IO_byte_order_set(IO_context* context, uint32_t order);
PX_OPTIONAL int32_t IO_byte_order_get(IO_context* context, uint32_t* order);

// Typed values: the number of bytes transferred (short at the end of the data).
PX_OPTIONAL int32_t IO_byte_read(IO_context* context, uint8_t* value);
PX_OPTIONAL int32_t IO_byte_write(IO_context* context, const uint8_t* value);
PX_OPTIONAL int32_t IO_word_read(IO_context* context, uint16_t* value);
PX_OPTIONAL int32_t IO_word_write(IO_context* context, const uint16_t* value);
int32_t IO_dword_read(IO_context* context, uint32_t* value);
int32_t IO_dword_write(IO_context* context, const uint32_t* value);
int32_t IO_qword_read(IO_context* context, uint64_t* value);
int32_t IO_qword_write(IO_context* context, const uint64_t* value);
int32_t IO_ii_word_read(IO_context* context, uint16_t* value);
int32_t IO_ii_word_write(IO_context* context, const uint16_t* value);
int32_t IO_mm_word_read(IO_context* context, uint16_t* value);
int32_t IO_mm_word_write(IO_context* context, const uint16_t* value);
int32_t IO_ii_dword_read(IO_context* context, uint32_t* value);
int32_t IO_ii_dword_write(IO_context* context, const uint32_t* value);
int32_t IO_mm_dword_read(IO_context* context, uint32_t* value);
int32_t IO_mm_dword_write(IO_context* context, const uint32_t* value);
int32_t IO_ii_qword_read(IO_context* context, uint64_t* value);
int32_t IO_ii_qword_write(IO_context* context, const uint64_t* value);
int32_t IO_mm_qword_read(IO_context* context, uint64_t* value);
int32_t IO_mm_qword_write(IO_context* context, const uint64_t* value);

// Logical position of a buffered file stream, and emptying its buffer (the block buffer gives the
// context's read buffer up while it works).
int64_t IO_buffered_logical_position(IO_context* context);
void IO_read_buffer_release(IO_context* context);

// Releases what a context owns (io_exchange.cpp): converters, DIB information, profile, buffers,
// load options. Every reference is cleared.
void IO_inst_cleanup(IO_context* context);

// While one is held on a thread, the contexts it makes report no metadata items, profiles or
// header fields to the caller's callbacks: the queries and tile loads behind one stitched page,
// which reports the page's once.
class IO_reports_hold {
public:
    IO_reports_hold();
    ~IO_reports_hold();
    IO_reports_hold(const IO_reports_hold&) = delete;
    IO_reports_hold& operator=(const IO_reports_hold&) = delete;
};

// A context filled from the calling instance's default, closed (when a file was opened through it)
// and cleaned up when the scope ends.
class IO_context_scope {
public:
    IO_context_scope();
    ~IO_context_scope();
    IO_context_scope(const IO_context_scope&) = delete;
    IO_context_scope& operator=(const IO_context_scope&) = delete;

    IO_context* get() { return &context_; }
    IO_context* operator->() { return &context_; }
    // 0 when the default context was copied.
    int32_t status() const { return status_; }
    // Closes the stream through the close callback at the end of the scope.
    void close_on_exit() { close_ = true; }

private:
    IO_context context_{};
    int32_t status_ = 0;
    bool close_ = false;
};
