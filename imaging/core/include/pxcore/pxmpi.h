// Vector pages, multi-page images and multi-page files.
//
// A vector page holds a document page that is not made of pixels (PDF, CAD, XPS) as data of the
// vector filter that an extension component registered for its format; without such a filter the
// operations on the data answer -510 ("Requested format filter is not present or not loaded").
//
// A multi-page image (HMPI) holds an ordered array of page images and owns them: an image put into
// a page is the MPI's from then on (one it replaces is deleted), and deleting the MPI deletes every
// page. Callbacks registered on it are told of every change. One MPI may be shared between threads:
// each operation holds the MPI's own lock, and callbacks run on the calling thread under it.
// An MPI may be tied to a file: its pages are then loaded from, saved to, deleted from and swapped
// inside that file through the file's format filter. Page numbers are 0-based.
//
// Status results: 0 success, a positive count of error records on the calling thread's stack, or
// the negative code of the record just made.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

#ifdef __cplusplus
struct mpi_image;
typedef mpi_image* HMPI;
#else
typedef struct mpi_image* HMPI;
#endif

PX_EXTERN_C_BEGIN

// ---- vector pages ------------------------------------------------------------------------------

// A vector page of the DIB information's size, colour space and resolution, without data.
PX_API PX_status PX_vector_page_create(const PXDIB* info, HIORRA* image);
// The vector filter's data of the page's main record (null for a raster page). Does not empty
// the error stack.
PX_API PX_status PX_vector_data_get(HIORRA image, void** data);
// A new raster page (the caller's) drawn by the page's vector filter.
PX_API PX_status PX_vector_data_to_dib(HIORRA image, HIORRA* raster);
// 1 for a vector page of that document kind, else 0.
PX_API int32_t PX_image_is_PDF(HIORRA image);
PX_API int32_t PX_image_is_CAD(HIORRA image);
PX_API int32_t PX_image_is_XPS(HIORRA image);

// ---- multi-page images -------------------------------------------------------------------------

// Events: 1 the MPI is being deleted, 2 a file was associated, 3 the file was closed, 4 this
// callback was just registered, 6 pages added (old count, number added), 7 pages set or loaded
// (first, number), 8 pages removed (first, number), 257 pages saved to the file, 258 pages saved
// replacing old ones or swapped in the file, 259 pages deleted from the file (first, number).
typedef void (*PX_mpi_callback)(uint32_t id, void* private_data, uint32_t event, uint32_t page, uint32_t count);

#define PX_MPI_INFO_FILE_KIND 0       // int32: 0 none, 1 a named file
#define PX_MPI_INFO_FILE_MODE 1       // int32: 1 read, 2 write
#define PX_MPI_INFO_FILE_NAME 2       // text, cut to the buffer
#define PX_MPI_INFO_FORMAT 5          // int32
#define PX_MPI_INFO_DOCUMENT 6        // pointer
#define PX_MPI_INFO_FILE_NAME_SIZE 7  // uint64: bytes of the name with its terminator

PX_API PX_status PX_mpi_create(HMPI* mpi, uint32_t page_count);
PX_API PX_status PX_mpi_delete(HMPI mpi);
PX_API PX_status PX_mpi_CB_set(HMPI mpi, void* private_data, PX_mpi_callback callback, uint32_t* id);
PX_API PX_status PX_mpi_CB_get(HMPI mpi, uint32_t id, void** private_data, PX_mpi_callback* callback);
PX_API PX_status PX_mpi_CB_reset(HMPI mpi, uint32_t id);
PX_API PX_status PX_mpi_CB_reset_all(HMPI mpi);
PX_API int32_t PX_mpi_is_valid(HMPI mpi);
PX_API PX_status PX_mpi_page_count_get(HMPI mpi, uint32_t* count);
PX_API PX_status PX_mpi_page_count_set(HMPI mpi, uint32_t count);
// The image stays the MPI's.
PX_API PX_status PX_mpi_page_get(HMPI mpi, uint32_t index, HIORRA* image);
PX_API PX_status PX_mpi_page_set(HMPI mpi, uint32_t index, HIORRA image);
PX_API PX_status PX_mpi_page_delete(HMPI mpi, uint32_t first, uint32_t count);
PX_API int32_t PX_mpi_page_is_valid(HMPI mpi, uint32_t index);

// ---- multi-page files --------------------------------------------------------------------------

// mode 1 opens for reading, 2 for writing (a missing file is created by the first save); 0 closes.
PX_API PX_status PX_mpi_file_open(const char* name, HMPI mpi, uint32_t format, int32_t mode);
PX_API PX_status PX_mpi_file_open_W(const PX_wchar* name, HMPI mpi, uint32_t format, int32_t mode);
// Saves the MPI's vector document through its vector filter (values 1 to 4 go to the filter).
PX_API PX_status PX_mpi_file_save(const char* name, HMPI mpi, int32_t value1, int32_t value2, int32_t value3,
                                  uint32_t format, int32_t value4);
PX_API PX_status PX_mpi_file_save_W(const PX_wchar* name, HMPI mpi, int32_t value1, int32_t value2, int32_t value3,
                                    uint32_t format, int32_t value4);
PX_API PX_status PX_mpi_close(HMPI mpi);
PX_API PX_status PX_mpi_info_get(HMPI mpi, int32_t type, void* buffer, uint64_t length);
PX_API PX_status PX_mpi_info_get_W(HMPI mpi, int32_t type, void* buffer, uint64_t length);

PX_API PX_status PX_mpf_page_count_get(HMPI mpi, uint32_t* count);
PX_API PX_status PX_mpf_info_get(HMPI mpi, uint32_t* format);
// header: a 40-byte Windows bitmap information header.
PX_API PX_status PX_mpf_page_info_get(HMPI mpi, uint32_t page, int32_t* compression, void* header);
// info: a DIB information record the caller deletes.
PX_API PX_status PX_mpf_page_info_get_ex(HMPI mpi, uint32_t page, int32_t* compression, PXDIB** info);
PX_API PX_status PX_mpf_tile_count_get(HMPI mpi, uint32_t page, uint32_t* across, uint32_t* down);
PX_API PX_status PX_mpf_page_load(HMPI mpi, uint32_t first, uint32_t count);
// A new image of a page of the file, the caller's.
PX_API PX_status PX_mpf_page_get(HMPI mpi, uint32_t page, HIORRA* image);
PX_API PX_status PX_mpf_page_unload(HMPI mpi, uint32_t first, uint32_t count);
// Saves MPI pages as pages first + 1 ... of the file; replace 1 deletes as many old pages after them.
PX_API PX_status PX_mpf_page_save(HMPI mpi, uint32_t first, uint32_t count, uint32_t compression, int32_t replace);
PX_API PX_status PX_mpf_page_delete(HMPI mpi, uint32_t first, uint32_t count);
PX_API PX_status PX_mpf_page_swap(HMPI mpi, uint32_t page, uint32_t other);

PX_EXTERN_C_END
