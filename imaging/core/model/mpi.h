// Multi-page images and multi-page files. A multi-page image (MPI) holds an ordered array of page
// images, owns them, and tells registered callbacks of every change. It may be tied to a file
// (pages loaded, described, saved, deleted and swapped through the file's format filter, which
// keeps a file state open between calls) or to a vector document of a vector filter.
//
// Every operation runs under the MPI's own named mutex, so one MPI may be shared between threads;
// callbacks run on the calling thread while that mutex is held. Page numbers are 0-based here and
// 1-based in every call into the load, save and filter layers.
#pragma once

#include <pxcore/pximage.h>
#include <pxcore/pxmpi.h>

#include <cstdint>

#include "io/fltrm.h"
#include "px_dib.h"
#include "runtime/kr_memm.h"

struct prmgrp;

constexpr uint32_t MPI_SIGNATURE = 0x4D50534Cu;  // "LSPM" in memory order

// Events told to the callbacks: (page index, count) as noted.
constexpr uint32_t MPI_EVENT_DELETED = 1;          // 0, 0
constexpr uint32_t MPI_EVENT_FILE_OPENED = 2;      // 0, 0
constexpr uint32_t MPI_EVENT_FILE_CLOSED = 3;      // 0, 0
constexpr uint32_t MPI_EVENT_REGISTERED = 4;       // 0, 0, to the new callback alone
constexpr uint32_t MPI_EVENT_PAGES_ADDED = 6;      // old count, number added
constexpr uint32_t MPI_EVENT_PAGES_SET = 7;        // first page, number
constexpr uint32_t MPI_EVENT_PAGES_REMOVED = 8;    // first page, number
constexpr uint32_t MPI_EVENT_FILE_SAVED = 257;     // first page, number
constexpr uint32_t MPI_EVENT_FILE_REPLACED = 258;  // first page, number (also each page of a swap)
constexpr uint32_t MPI_EVENT_FILE_DELETED = 259;   // first page, number

struct mpi_image {
    uint32_t size;
    uint32_t signature;
    KR_memm_tag tag;  // every allocation of the MPI is made under it
    char* mutex_name;
    uint32_t capacity;
    uint32_t page_count;
    HIORRA* pages;
    prmgrp* callbacks;
    int32_t file_kind;  // 0 none, 1 a named file
    int32_t file_mode;  // 1 read, 2 write
    uint32_t format;
    char* file_name;  // UTF-8, under the tag
    uint64_t file_name_size;
    uint32_t file_page_count;
    void* document;  // the filter's file state, or a vector filter's document
};

// ---- multi-page images -------------------------------------------------------------------------
int32_t iPX_mpi_create(HMPI* mpi, uint32_t page_count);
int32_t iPX_mpi_delete(HMPI mpi);
int32_t iPX_mpi_is_valid(HMPI mpi);
int32_t iPX_mpi_page_count_get(HMPI mpi, uint32_t* count);
int32_t iPX_mpi_page_count_set(HMPI mpi, uint32_t count);
// The image stays the MPI's; an empty slot asks the vector filter of the MPI's format.
int32_t iPX_mpi_page_get(HMPI mpi, uint32_t index, HIORRA* image);
// The MPI takes the image (unless its vector filter takes it into the document); an image it held
// in that slot before is deleted.
int32_t iPX_mpi_page_set(HMPI mpi, uint32_t index, HIORRA image);
int32_t iPX_mpi_page_delete(HMPI mpi, uint32_t first, uint32_t count);
int32_t iPX_mpi_page_is_valid(HMPI mpi, uint32_t index);
int32_t iPX_mpi_CB_set(HMPI mpi, void* private_data, PX_mpi_callback callback, uint32_t* id);
int32_t iPX_mpi_CB_get(HMPI mpi, uint32_t id, void** private_data, PX_mpi_callback* callback);
int32_t iPX_mpi_CB_reset(HMPI mpi, uint32_t id);
int32_t iPX_mpi_CB_reset_all(HMPI mpi);

// For components: no lock, no events. free leaves the page images and the mutex name alone.
int32_t ORr_mpi_free(mpi_image* mpi);
int32_t ORb_mpi_page_set(mpi_image* mpi, uint32_t index, HIORRA image);
int32_t ORb_mpi_format_set(mpi_image* mpi, uint32_t format);
uint32_t ORb_mpi_format_get(mpi_image* mpi);
int32_t ORb_mpi_data_set(mpi_image* mpi, void* document);
void* ORb_mpi_data_get(mpi_image* mpi);

// ---- multi-page files --------------------------------------------------------------------------
// mode 1 read, 2 write; 0 closes the associated file.
int32_t iPX_mpi_file_open(const char* name, HMPI mpi, uint32_t format, int32_t mode);
int32_t iPX_mpi_close(HMPI mpi);
int32_t iPX_mpi_info_get(HMPI mpi, int32_t type, void* buffer, uint64_t length);
// Saves the MPI's vector document through its vector filter.
int32_t iPX_mpi_file_save(const char* name, HMPI mpi, int32_t value1, int32_t value2, int32_t value3, uint32_t format,
                          int32_t value4);
int32_t iPX_mpf_page_count_get(HMPI mpi, uint32_t* count);
int32_t iPX_mpf_info_get(HMPI mpi, uint32_t* format);
int32_t iPX_mpf_page_info_get(HMPI mpi, uint32_t page, int32_t* compression, YTDIB* header);
int32_t iPX_mpf_page_info_get_ex(HMPI mpi, uint32_t page, int32_t* compression, PXDIB** info);
int32_t iPX_mpf_tile_count_get(HMPI mpi, uint32_t page, uint32_t* across, uint32_t* down);
int32_t iPX_mpf_page_load(HMPI mpi, uint32_t first, uint32_t count);
int32_t iPX_mpf_page_get(HMPI mpi, uint32_t page, HIORRA* image);
int32_t iPX_mpf_page_unload(HMPI mpi, uint32_t first, uint32_t count);
int32_t iPX_mpf_page_save(HMPI mpi, uint32_t first, uint32_t count, uint32_t compression, int32_t replace);
int32_t iPX_mpf_page_delete(HMPI mpi, uint32_t first, uint32_t count);
int32_t iPX_mpf_page_swap(HMPI mpi, uint32_t page, uint32_t other);

// ---- shared by the two halves ------------------------------------------------------------------
// Runs body under the MPI's locking frame: -5400 for an invalid MPI, -5402 when its mutex cannot be
// taken; otherwise body's result.
int32_t mpi_locked(HMPI mpi, int32_t (*body)(mpi_image* m, void* context), void* context);
template <class Body>
int32_t mpi_locked_call(HMPI mpi, Body&& body) {
    return mpi_locked(
        mpi, [](mpi_image* m, void* c) { return (*static_cast<Body*>(c))(m); }, &body);
}
// Tells every registered callback, in the group's order.
void mpi_event(mpi_image* mpi, uint32_t event, uint32_t page, uint32_t count);
// Sizes the page array to n pages; images beyond a lowered count are deleted. 0 or -1000.
int32_t mpi_pages_size(mpi_image* mpi, uint32_t n);
// Puts an image into a slot, deleting the different live image it replaces.
void mpi_slot_replace(mpi_image* mpi, uint32_t index, HIORRA image);
// Releases the file state of the associated file and forgets the file (the file page count and
// name size stay).
void mpi_file_forget(mpi_image* mpi);
