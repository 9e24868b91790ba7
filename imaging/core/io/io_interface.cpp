/*
 * Publishes the I/O functions as one constant array of untyped function pointers. Components find
 * an operation by its position, so the order of the entries is the contract between the table and
 * its users. Each function passes through a cast to the common pointer type, and positions without
 * an operation hold null. A compile-time check ties the array's length to the size announced in
 * the header.
 */
#include "io_interface.h"

#include "colour/io_colour.h"
#include "io_block.h"
#include "io_context.h"
#include "io_exchange.h"
#include "metad_items.h"

namespace {

// Erases the signature so that unlike functions fit in one array. A caller must cast the entry
// back to the function's exact type before calling it. F is deduced from the argument, so an
// overloaded function name would not compile here.
template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

// Null like kNotYet below; the two names differ only for the reader, and a component sees the same
// null for both.
constexpr comm_direct_fn kEmpty = nullptr;
// Entries whose operations belong to parts of the library not built yet (the raster fetch of the
// save callbacks, tiled conversion, output profiles).
constexpr comm_direct_fn kNotYet = nullptr;

// Positions count from 0: IO_read is 0, IO_size_change is 4 and IO_byte_read is 5. Inserting or
// removing an entry shifts everything after it, so fill a null in place instead. The array is
// const and not constexpr because reinterpret_cast is not allowed in constant expressions.
const comm_direct_fn kTable[] = {
    entry(IO_read), entry(IO_write), entry(IO_seek), entry(IO_tell), entry(IO_size_change),
    entry(IO_byte_read), entry(IO_byte_write), entry(IO_byte_order_set), entry(IO_byte_order_get),
    entry(IO_word_read), entry(IO_word_write), entry(IO_dword_read), entry(IO_dword_write),
    entry(IO_qword_read), entry(IO_qword_write),
    entry(IO_ii_word_read), entry(IO_ii_word_write), entry(IO_mm_word_read), entry(IO_mm_word_write),
    entry(IO_ii_dword_read), entry(IO_ii_dword_write), entry(IO_mm_dword_read), entry(IO_mm_dword_write),
    entry(IO_ii_qword_read), entry(IO_ii_qword_write), entry(IO_mm_qword_read), entry(IO_mm_qword_write),
    entry(IO_tag_set_exists), entry(IO_tag_get_exists), entry(IO_tag_user_get_exists),
    entry(IO_tag_set), entry(IO_tag_byte_set), entry(IO_tag_word_set), entry(IO_tag_dword_set),
    entry(IO_tag_get), entry(IO_tag_user_get), entry(IO_tag_byte_get), entry(IO_tag_word_get), entry(IO_tag_dword_get),
    kEmpty, kEmpty, entry(IO_raster_set), kEmpty, entry(IO_raster_plane_set), entry(IO_byte_plane_set),
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    entry(IO_attribute_set), entry(IO_attribute_get), entry(IO_get_file_name),
    entry(IO_metad_item_set), entry(IO_metad_item_add), entry(IO_ICC_get), entry(IO_ICC_set),
    entry(IO_ICC_output_profile_get),
    entry(ORb_IO_tag_get_CB_register), entry(ORb_IO_tag_set_CB_register), entry(IO_inst_lookup),
    entry(IO_buffered_set), entry(IO_open), entry(IO_close), entry(IO_mem_file_size_get), entry(IO_mem_IO_set),
    entry(IO_raster_post_process), entry(IO_metad_item_get),
    entry(ORr_IO_metad_item_convert_get), entry(ORr_IO_metad_item_convert_add), entry(ORr_IO_metad_item_convert_set),
    entry(ORr_IO_metad_value_to_text), entry(ORr_IO_metad_text_to_value), entry(ORr_IO_metad_format_is_binary),
    kNotYet, kNotYet,                                      // IO_raster_get_restore, IO_raster_get_disable
    entry(IO_tile_next), entry(IO_tile_current_set),
    entry(IO_tile_mode_set),
    entry(IO_direct_raster_get), kEmpty, kEmpty, kEmpty,
    entry(IO_tag_user_CB_get), entry(IO_inst_load_tag_CB_set), entry(IO_create), entry(IO_inst_save_tag_CB_set),
    entry(IOb_seek), entry(IOb_seek64), entry(IOb_read), entry(IOb_byte_read), entry(IOb_init), entry(IOb_done),
    entry(IOb_write), entry(IOb_byte_write), entry(IOb_read_get), entry(IOb_word_read), entry(IOb_dword_read),
    entry(IOb_byte2_read), entry(IOb_write_get), entry(IOb_byte2_write), entry(IOb_buffer_size_get),
    entry(IOb_block_get), entry(IOb_write_block_end), entry(IOb_write_block_start), entry(IOb_peek_get),
    entry(IOb_byte2_peek), entry(IOb_read_get_ex), entry(IOb_fill), entry(IOb_word_write), entry(IOb_dword_write),
    entry(IOb_find), entry(IOb_tell), entry(IOb_tell64), entry(IOb_flush),
    entry(IO_load_options_set), entry(ORr_load_options_create), entry(ORr_load_options_delete),
    entry(ORr_load_options_stitch_info_set),
};
// Catches a missing or extra entry, but not two entries that changed places.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == IO_INTERFACE_SIZE);

}  // namespace

// The array has static storage, so the pointer stays valid and must not be freed; the length is
// not carried with it.
const comm_direct_fn* IO_interface_table_get() { return kTable; }
