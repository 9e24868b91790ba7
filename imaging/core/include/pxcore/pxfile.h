// Loading and saving images, page and tile queries, stitched tile loads.
//
// Names are UTF-8 (the _W forms take UTF-16). Page numbers are 1-based; tile numbers are 1-based,
// tile 0 asking for the first. A load hands its new image to the caller only when no error was
// recorded; the caller deletes it (PX_image_delete). Loading a named file never reaches the
// network: names are always file names.
//
// Format word of the saves: bits 0-15 the format id, bits 16-31 the compression. A named-file save
// with a word of 0 picks the writer by the file name's extension. A named file is written under a
// temporary name and renamed into place when the save is complete, so a failed save leaves any
// previous file as it was.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

// A block of tiles of a page: first tile (1-based, counted row by row over the page's tile grid),
// tiles across, tiles down.
typedef struct PX_tile_block {
    int64_t first_tile;
    int64_t tiles_across;
    int64_t tiles_down;
} PX_tile_block;

// ---- loading --------------------------------------------------------------------------------------

// Loads the first page of a file, its format found from its content, into a new image that the
// caller deletes. A failed load leaves no image and the fault's record first on the error stack;
// a damaged file that still loads leaves warnings (PX_warning_check). Reading the pixels: see
// PX_image_DIB_raster_pntr_get and the pixel functions in pxcore/pximage.h.
PX_API PX_status PX_load_file(const char* name, HIORRA* image);
PX_API PX_status PX_fltr_load_file(const char* name, int32_t page, HIORRA* image);
PX_API PX_status PX_fltr_load_file_W(const PX_wchar* name, int32_t page, HIORRA* image);
// format 0 detects the format from the content.
PX_API PX_status PX_fltr_load_file_format(uint32_t format, const char* name, int32_t page, HIORRA* image);
PX_API PX_status PX_fltr_load_file_format_W(uint32_t format, const PX_wchar* name, int32_t page, HIORRA* image);
// From an open file handle, at its current position plus offset; the position is restored.
PX_API PX_status PX_load_FD(int64_t handle, int64_t offset, int32_t page, int32_t tile, HIORRA* image);
PX_API PX_status PX_fltr_load_FD_format(uint32_t format, int64_t handle, int64_t offset, int32_t page, int32_t tile,
                                        HIORRA* image);
PX_API PX_status PX_load_mem(const void* address, int64_t size, int32_t page, int32_t tile, HIORRA* image);

// The embedded thumbnail, through the detected filter's thumbnail reader; argument is handed to
// the reader unchanged.
PX_API PX_status PX_load_thumbnail(const char* name, HIORRA* image, int64_t argument);
PX_API PX_status PX_load_thumbnail_W(const PX_wchar* name, HIORRA* image, int64_t argument);
PX_API PX_status PX_load_thumbnail_FD(int64_t handle, int64_t offset, HIORRA* image, int64_t argument);
PX_API PX_status PX_load_thumbnail_mem(const void* address, int64_t size, HIORRA* image, int64_t argument);

// Headerless data: raw type 0 raw samples, 3 CCITT G3, 5 G3 2-D, 8 LZW, 9 to 11 component formats,
// other values G4. The file form reads from offset, the handle form from the handle's position.
PX_API PX_status PX_load_raw_file(const char* name, int64_t offset, int64_t width, int64_t height, int32_t bits,
                                  int32_t fill_order, int32_t raw_type, HIORRA* image);
PX_API PX_status PX_load_raw_FD(int64_t handle, int64_t width, int64_t height, int32_t bits, int32_t fill_order,
                                int32_t raw_type, HIORRA* image);
PX_API PX_status PX_load_raw_mem(const void* address, int64_t size, int64_t width, int64_t height, int32_t bits,
                                 int32_t fill_order, int32_t raw_type, HIORRA* image);
// CCITT type 3 G3, 5 G3 2-D, other G4.
PX_API PX_status PX_load_CCITT_FD(int64_t handle, int64_t width, int64_t height, int32_t ccitt_type, int32_t fill_order,
                                  HIORRA* image);
PX_API PX_status PX_load_CCITT_mem(const void* address, int64_t size, int64_t width, int64_t height, int32_t ccitt_type,
                                   int32_t fill_order, HIORRA* image);

// Stitched tiles: a null block loads the whole page.
PX_API PX_status PX_load_tiles_stitch(const char* name, int32_t page, const PX_tile_block* block, HIORRA* image);
PX_API PX_status PX_load_tiles_stitch_W(const PX_wchar* name, int32_t page, const PX_tile_block* block, HIORRA* image);
PX_API PX_status PX_load_tiles_stitch_FD(int64_t handle, int64_t offset, int32_t page, const PX_tile_block* block,
                                         HIORRA* image);
PX_API PX_status PX_load_tiles_stitch_mem(const void* address, int64_t size, int32_t page, const PX_tile_block* block,
                                          HIORRA* image);

// ---- saving ---------------------------------------------------------------------------------------

PX_API PX_status PX_save_file(HIORRA image, const char* name, uint32_t format_word);
// overwrite 0 lets a filter that can add pages add this one to an existing file.
PX_API PX_status PX_fltr_save_file(HIORRA image, const char* name, uint32_t format_word, int32_t page,
                                   int32_t overwrite);
PX_API PX_status PX_fltr_save_file_W(HIORRA image, const PX_wchar* name, uint32_t format_word, int32_t page,
                                     int32_t overwrite);
// To an open handle from its current position.
PX_API PX_status PX_save_FD(HIORRA image, int64_t handle, int32_t page, int32_t count, uint32_t format_word);
// Into a block of capacity bytes that holds initial bytes already; size receives the data length.
// Output that does not fit is an error, nothing is cut.
PX_API PX_status PX_save_mem(HIORRA image, void* address, int64_t initial, int64_t capacity, int32_t page,
                             int32_t count, uint32_t format_word, int64_t* size);
PX_API PX_status PX_fltr_save_mem(HIORRA image, void* address, int64_t initial, int64_t capacity, uint32_t format_word,
                                  int32_t page, int32_t unused, int64_t* size);
// Rewrites source into destination with updated metadata (word 0: the writer of the destination's
// extension); the names must differ. The destination is written complete or not at all.
PX_API PX_status PX_fltr_metad_update_file(const char* source, const char* destination, uint32_t format_word,
                                           int32_t argument);
PX_API PX_status PX_fltr_metad_update_file_W(const PX_wchar* source, const PX_wchar* destination, uint32_t format_word,
                                             int32_t argument);
// The size the save would produce; nothing is written.
PX_API PX_status PX_save_file_size_calc(HIORRA image, uint32_t format_word, int64_t* size);

// Saves fed by the caller's callbacks, each returning 0 or an error code that stops the writer.
// The description: a 40-byte Windows bitmap info header and palette (4 bytes an entry: blue,
// green, red, 0), or for the _ex forms a DIB information record that the library deletes. Rows
// come in the description's layout (Windows layout for the header forms: 4-bit rows packed,
// 24-bit pixels blue-green-red); the _direct forms return a pointer to the row instead.
typedef int32_t (*PX_save_header_fn)(void* user, void* header, void* palette);
typedef int32_t (*PX_save_info_fn)(void* user, PXDIB** info);
typedef int32_t (*PX_save_row_fn)(void* user, void* row, int64_t row_number, int64_t byte_count);
typedef void* (*PX_save_direct_row_fn)(void* user, int64_t row_number, int64_t byte_count, int32_t* error);
PX_API PX_status PX_save_FD_CB(int64_t handle, int32_t page, int32_t count, uint32_t format_word, PX_save_row_fn row,
                               PX_save_header_fn header, void* user);
PX_API PX_status PX_save_FD_CB_ex(int64_t handle, int32_t page, int32_t count, uint32_t format_word, PX_save_row_fn row,
                                  PX_save_info_fn info, void* user);
PX_API PX_status PX_save_FD_CB_direct(int64_t handle, int32_t page, int32_t count, uint32_t format_word,
                                      PX_save_direct_row_fn row, PX_save_header_fn header, void* user);
PX_API PX_status PX_save_mem_CB(void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                                uint32_t format_word, PX_save_row_fn row, PX_save_header_fn header, void* user,
                                int64_t* size);
PX_API PX_status PX_save_mem_CB_ex(void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                                   uint32_t format_word, PX_save_row_fn row, PX_save_info_fn info, void* user,
                                   int64_t* size);
PX_API PX_status PX_save_mem_CB_direct(void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                                       uint32_t format_word, PX_save_direct_row_fn row, PX_save_header_fn header,
                                       void* user, int64_t* size);

// Writer options kept in the filters' controls: the thumbnail of the JFIF, PSD and two component
// writers (flag, width, height), and the JFIF quality. The quality set returns 0 whatever happened;
// the get returns 0 for a null output.
PX_API PX_status PX_save_thumbnail_set(int32_t flag, int64_t width, int64_t height);
PX_API PX_status PX_save_JPEG_quality_set(int32_t quality);
PX_API PX_status PX_save_JPEG_quality_get(int32_t* quality);

// ---- page queries -----------------------------------------------------------------------------------

// Outputs are optional and cleared first. header: a 40-byte Windows bitmap info header. info: a
// DIB information record that the caller deletes (PX_DIB_info_delete).
PX_API PX_status PX_info_get(const char* name, uint32_t* format, int32_t* compression, void* header);
PX_API PX_status PX_info_get_ex(const char* name, int32_t page, uint32_t* format, int32_t* compression, PXDIB** info);
PX_API PX_status PX_info_get_FD(int64_t handle, int64_t offset, int32_t page, uint32_t* format, int32_t* compression,
                                void* header);
PX_API PX_status PX_info_get_FD_ex(int64_t handle, int64_t offset, int32_t page, uint32_t* format, int32_t* compression,
                                   PXDIB** info);
PX_API PX_status PX_info_get_mem(const void* address, int64_t size, int32_t page, uint32_t* format,
                                 int32_t* compression, void* header);
PX_API PX_status PX_info_get_mem_ex(const void* address, int64_t size, int32_t page, uint32_t* format,
                                    int32_t* compression, PXDIB** info);
PX_API PX_status PX_fltr_pageinfo_get(const char* name, int32_t page, uint32_t* format, int32_t* compression,
                                      void* header);
PX_API PX_status PX_fltr_pageinfo_get_ex(const char* name, int32_t page, uint32_t* format, int32_t* compression,
                                         PXDIB** info);
PX_API PX_status PX_fltr_pageinfo_get_ex_W(const PX_wchar* name, int32_t page, uint32_t* format, int32_t* compression,
                                           PXDIB** info);

PX_API PX_status PX_page_count_get(const char* name, uint32_t* count);
PX_API PX_status PX_page_count_get_FD(int64_t handle, int64_t offset, uint32_t* count);
PX_API PX_status PX_page_count_get_mem(const void* address, int64_t size, uint32_t* count);
PX_API PX_status PX_fltr_pagecount_file_format(uint32_t format, const char* name, uint32_t* count);
PX_API PX_status PX_fltr_pagecount_file_format_W(uint32_t format, const PX_wchar* name, uint32_t* count);
PX_API PX_status PX_fltr_pagecount_FD_format(uint32_t format, int64_t handle, int64_t offset, uint32_t* count);

PX_API PX_status PX_tile_count_get(const char* name, int32_t page, uint32_t* across, uint32_t* down);
PX_API PX_status PX_tile_count_get_W(const PX_wchar* name, int32_t page, uint32_t* across, uint32_t* down);
PX_API PX_status PX_tile_count_get_FD(int64_t handle, int64_t offset, int32_t page, uint32_t* across, uint32_t* down);
PX_API PX_status PX_tile_count_get_mem(const void* address, int64_t size, int32_t page, uint32_t* across,
                                       uint32_t* down);

// ---- text import ------------------------------------------------------------------------------------

// Loads one page (from 1) of a plain text file as a 1-bit image laid out by the TXT filter's
// controls (format 41), whatever the detection settings; a file that is not text is refused
// (-2010) and a missing one gives -2030.
PX_API PX_status PX_ascii_import(const char* name, int32_t page, HIORRA* image);
// The page width, in thousandths of an inch, that holds the file's widest line between the TXT
// filter's margins; a NUL byte in the file gives -2475.
PX_API PX_status PX_ascii_page_width_get(const char* name, int32_t* width);

PX_EXTERN_C_END
