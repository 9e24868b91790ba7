// The vector filter manager. Vector pages (PDF, CAD, XPS documents) hold data that the library
// cannot draw itself: a vector filter, registered by an extension component, does every operation
// on it. A filter is one callback that answers numbered queries: query 1 its format id, the others
// the address of one vector function each. Every vector function takes one parameter record of its
// own and returns 0 or an error code.
#pragma once

#include <cstdint>

// (format id, query, reserved 0, reserved 0, output, output size): 0, else the filter's error code.
// Query 1 (asked with format id 0) writes the 4-byte format id; the function queries write an
// 8-byte function address (null: the filter does not offer that operation).
using vectman_callback_fn = int32_t (*)(int32_t format, int32_t query, int64_t reserved1, int64_t reserved2, void* out,
                                        int32_t out_size);
using vectman_function_fn = int32_t (*)(void* params);

enum vectman_query : int32_t {
    VECTMAN_Q_FORMAT_ID = 1,
    VECTMAN_Q_RESERVED = 2,  // fetched, never called
    VECTMAN_Q_DATAFREE = 3,
    VECTMAN_Q_DATADUP = 4,
    VECTMAN_Q_DRAW = 5,
    VECTMAN_Q_ROTATE = 6,
    VECTMAN_Q_RESIZE = 7,
    VECTMAN_Q_CROP = 8,
    VECTMAN_Q_FLIP = 9,
    VECTMAN_Q_FILECONVERT = 10,
    VECTMAN_Q_RASTERIZE = 11,
    VECTMAN_Q_RASTERSETUP = 12,
    VECTMAN_Q_GETFLAGS = 13,
    VECTMAN_Q_CREATEDOC = 14,
    VECTMAN_Q_DELETEDOC = 15,
    VECTMAN_Q_OPENDOC = 16,
    VECTMAN_Q_SAVEDOC = 17,
    VECTMAN_Q_PAGEGET = 20,
    VECTMAN_Q_PAGESET = 21,
    VECTMAN_Q_PAGEREMOVE = 22,
    VECTMAN_Q_READMARKS = 23,
    VECTMAN_Q_WRITEMARKS = 24,
};

// Format ids of the vector kinds the library names.
constexpr int32_t VECTMAN_FORMAT_PDF = 56;
constexpr int32_t VECTMAN_FORMAT_CAD = 68;
constexpr int32_t VECTMAN_FORMAT_XPS = 80;

// Mode of the call operations and of unregistering: key is an entry index; any other mode: key
// is a format id (the first registered entry of that id answers).
constexpr int32_t VECTMAN_BY_INDEX = 1;
constexpr int32_t VECTMAN_BY_FORMAT = 0;

// Start-up and shutdown steps. init: 0 on success; done: 1.
int32_t ORb_vectman_init();
int32_t ORb_vectman_done();

// 0, -3330 for a null callback, -1000 without memory, or the callback's refusal of a query.
int32_t ORb_vectman_filter_register(vectman_callback_fn callback);
// 0 when nothing matches or after the removal (the last entry takes the removed one's place).
int32_t ORb_vectman_filter_unregister(int32_t mode, int32_t key);
// Number of registered filters.
int32_t ORb_vectman_filter_count();

// The call operations: -510 when no entry matches, -511 when its function is missing, else the
// vector function's result. They record nothing.
int32_t ORb_vectman_call(int32_t query, int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_DATAFREE_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_DATADUP_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_DRAW_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_ROTATE_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_RESIZE_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_CROP_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_FLIP_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_FILECONVERT_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_RASTERIZE_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_RASTERSETUP_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_GETFLAGS_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_CREATEDOC_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_DELETEDOC_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_OPENDOC_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_SAVEDOC_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_PAGEGET_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_PAGESET_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_PAGEREMOVE_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_READMARKS_call(int32_t mode, int32_t key, void* params);
int32_t ORb_vectman_WRITEMARKS_call(int32_t mode, int32_t key, void* params);

// Parameter records of the calls the library makes itself.
struct vectman_data_dup_params {
    void* source;
    void* copy;  // output
};
struct vectman_raster_setup_params {
    void* data;
    void* dib;            // PXDIB*: the page's own; the filter may put a DIB information of its own here
    const void* palette;  // PXRGBQuad entries the filter may offer, or null
    int32_t value;        // passed on to the rasterisation
};
struct vectman_rasterize_params {
    void* data;
    void* dib;  // PXDIB* of the new raster page
    int32_t value;
    void* image;  // HIORRA of the new raster page
};
struct vectman_page_params {
    void* document;
    int32_t page;   // 0-based page of the document; PAGEREMOVE passes index + 1
    int32_t count;  // PAGEREMOVE: 1
    void* image;    // PAGEGET: output; PAGESET: the image
};
// FILECONVERT: the filter reads the file at `source` and writes it to `destination` in the format
// `format` names, answering 0, or a negative code of its own that the caller records as its error.
struct vectman_file_convert_params {
    const char* source;
    const char* destination;
    int32_t format;  // the caller's whole format word
};
