// The filter manager: for every instance a list of format filter descriptors, ordered by
// detection priority (highest first; equal priorities in registration order). It builds the list
// of the built-in filters, registers and unregisters filters of the extension components, detects
// a stream's format, picks a filter by file extension, keeps each filter's local controls and
// dispatches the filter operations with a control block.
//
// Filters are addressed by (kind, key): kind 1 means key is a 0-based position in the calling
// thread's list; any other kind means key is a format identifier (9 looked up as 2).
#pragma once

#include <cstdint>

#include <pxcore/pxdefs.h>

#include "fltrm.h"
#include "runtime/px_optional.h"

struct DT_array;

struct fltrm_filter {
    uint32_t format;
    fltrm_detect_fn detect;
    fltrm_headerread_fn headerread;
    fltrm_read_fn read;
    fltrm_write_fn write;
    fltrm_pagecount_fn pagecount;
    fltrm_tilecount_fn tilecount;
    fltrm_tilegeometry_fn tilegeometry;  // optional: absent when the filter does not answer its query
    fltrm_state_free_fn state_free;
    fltrm_pagedelete_fn pagedelete;
    fltrm_pageswap_fn pageswap;
    fltrm_info_fn info;
    fltrm_thumbnail_fn thumbnail;
    fltrm_metadupdate_fn metadupdate;
    void* controls;  // owned
    uint32_t control_size;
    int32_t priority;
    int32_t detect_on;
    char* short_name;  // owned, or absent
    char* long_name;
    uint32_t capabilities;
    char* extensions;
    char* caller_set;  // owned: ';'-separated names of the controls set on the stored block, or absent
};

struct fltrm_list {
    KR_memm_tag tag;
    DT_array* filters;  // fltrm_filter*, in detection order
};

constexpr int32_t FLTRM_KIND_INDEX = 1;
constexpr int32_t FLTRM_KIND_FORMAT = 0;
// For the extension detection only: the filters that can delete pages.
constexpr int32_t FLTRM_KIND_PAGE_DELETE = 2;

// ---- descriptors and lists --------------------------------------------------------------------

int32_t fltrm_filter_create(fltrm_info_fn info, KR_memm_tag tag, fltrm_filter** out);
int32_t fltrm_filter_free(fltrm_filter* filter, KR_memm_tag tag);
// Instance slot 9: a new list (a copy of the default instance's, or the built-in list), or none.
fltrm_list* fltrm_list_create();
// Non-zero when everything was released cleanly.
int32_t fltrm_list_destroy(fltrm_list* list);
// The list of the built-in filters alone (also the template's first form).
fltrm_list* fltrm_list_create_builtin();
// The calling thread's list, or none.
fltrm_list* fltrm_list_current();

// The built-in filters' info callbacks, in registration order.
int32_t fltrm_builtin_count();
fltrm_info_fn fltrm_builtin_info(int32_t index);

// ---- registry ------------------------------------------------------------------------------------

int32_t ORb_fltrm_filter_count_get();
PX_OPTIONAL int32_t ORb_fltrm_filter_register(fltrm_info_fn info);
PX_OPTIONAL int32_t ORb_fltrm_filter_unregister(int32_t kind, uint32_t key);
int32_t ORb_fltrm_filter_check(int32_t kind, uint32_t key);
int32_t ORb_fltrm_filter_info_get(int32_t kind, uint32_t key, uint32_t* capabilities, char* long_name,
                                  int32_t long_size, char* short_name, int32_t short_size, char* extensions,
                                  int32_t extensions_size);
int32_t ORb_fltrm_filter_detect_get(int32_t kind, uint32_t key, int32_t* detect_on, int32_t* priority);
int32_t ORb_fltrm_filter_detect_set(int32_t kind, uint32_t key, int32_t detect_on, int32_t priority);
// The formats of the calling thread's list whose capabilities include every bit of mask, in list
// order: the first capacity of them into formats (when given), their number into count. 0.
int32_t iPX_fltr_formatlist_get(uint32_t mask, uint32_t* formats, int32_t capacity, int32_t* count);
// The descriptor (owned by the list) or none; position receives its index. A format served by an
// extension component that is not attached yet attaches it first (see fltrm_component_attach).
fltrm_filter* fltrm_filter_find(int32_t kind, uint32_t key, int32_t* position);

// ---- formats of the extension components ---------------------------------------------------------

// Attaches, on demand, the component whose row names this format (io/builtin_codecs.def), as a
// TIFF LZW strip attaches its codec: true when the component is attached now. A component that
// cannot be loaded is an answer, not an error: nothing is left on the error stack, and it is not
// looked for again in this process (an explicit attach by the caller still is). The attach runs
// under the API write hold (ORr_run_exclusive): a caller holding the read hold gives it up for
// that time, so it holds no descriptor across these calls.
bool fltrm_component_attach(uint32_t format);
// The same for every component with a format that takes part in detection by content, or (name
// given) whose format lists the name's extension; detection asks it first, so that a file is
// recognised the same whether or not an earlier call attached the component.
void fltrm_components_attach_detecting();
void fltrm_components_attach_for_extension(const char* pattern);

// ---- detection ----------------------------------------------------------------------------------

// 1 and the filter's list position and format when the stream's first bytes are recognised;
// 0, position -1 and format 0 otherwise. The stream position is restored.
int32_t ORb_fltrm_filter_detect(IO_context* io, int32_t* position, uint32_t* format);
// kind 1: writing filters only; FLTRM_KIND_PAGE_DELETE: filters that delete pages. 1 found, 0 not.
int32_t fltrm_filter_detect_by_extension(const char* name, int32_t kind, int32_t* position, uint32_t* format);
int32_t fltrm_filter_detect_by_extension_W(const PX_wchar* name, int32_t kind, int32_t* position, uint32_t* format);

// ---- queries and controls ----------------------------------------------------------------------

int32_t ORb_fltrm_filter_query(int32_t kind, uint32_t key, int32_t query, void* params, uint64_t params_size, void* out,
                               int32_t out_size);
int32_t ORb_fltrm_ctrl_list(int32_t kind, uint32_t key, int64_t* count, void* buffer, int64_t buffer_size);
int32_t ORb_fltrm_local_ctrl_get(int32_t kind, uint32_t key, const char* name, int64_t selector, int32_t* type,
                                 int32_t* size, void* buffer, int64_t buffer_size, void* controls);
int32_t ORb_fltrm_local_ctrl_set(int32_t kind, uint32_t key, const char* name, uint64_t value, uint32_t size,
                                 void* controls);
int32_t ORb_fltrm_ctrl_get(int32_t kind, uint32_t key, const char* name, int64_t selector, int32_t* type, int32_t* size,
                           void* buffer, int64_t buffer_size);
int32_t ORb_fltrm_ctrl_set(int32_t kind, uint32_t key, const char* name, uint64_t value, uint32_t size);
// Whether the calling instance set that control of the filter's stored block (through
// ORb_fltrm_ctrl_set), as opposed to keeping the filter's default.
bool fltrm_ctrl_set_by_caller(int32_t kind, uint32_t key, const char* name);
int32_t ORb_fltrm_local_ctrl_create(int32_t kind, uint32_t key, void** out);
// For the calling thread while it lives: local control blocks made for that format (through
// ORb_fltrm_local_ctrl_create) start from block, a local block of that format's, rather than from
// the stored controls. A writer that writes through another format's writer with a block of its
// own (the EXIF-JPEG writer through the JPEG writer) so takes its caller's local settings.
class fltrm_local_template {
public:
    fltrm_local_template(uint32_t format, const void* block);
    ~fltrm_local_template();
    fltrm_local_template(const fltrm_local_template&) = delete;
    fltrm_local_template& operator=(const fltrm_local_template&) = delete;

private:
    uint32_t format_;
    const void* block_;
};
int32_t ORb_fltrm_local_ctrl_store(int32_t kind, uint32_t key, const void* block);
void ORb_fltrm_local_ctrl_delete(void* block);

// ---- dispatch ------------------------------------------------------------------------------------

int32_t ORb_fltrm_HEADERREAD_call_param(int32_t kind, uint32_t key, IO_context* io, PXDIB** info, int32_t* compression,
                                        int32_t page, fltrm_file_state* state, void* controls);
int32_t ORb_fltrm_READ_call_param(int32_t kind, uint32_t key, IO_context* io, int32_t page, int32_t tile,
                                  fltrm_file_state* state, void* controls);
int32_t ORb_fltrm_WRITE_call_param(int32_t kind, uint32_t key, IO_context* io, int32_t page, int32_t count,
                                   int32_t compression, fltrm_file_state* state, void* controls);
int32_t ORb_fltrm_PAGECOUNT_call_param(int32_t kind, uint32_t key, IO_context* io, uint32_t* pages,
                                       fltrm_file_state** state, void* controls);
int32_t ORb_fltrm_TILECOUNT_call_param(int32_t kind, uint32_t key, IO_context* io, int32_t page, uint32_t* across,
                                       uint32_t* down, fltrm_file_state* state, void* controls);
int32_t ORb_fltrm_THUMBNAIL_call_param(int32_t kind, uint32_t key, IO_context* io, int32_t flag, int64_t value,
                                       void* controls);
int32_t ORb_fltrm_HEADERREAD_call(int32_t kind, uint32_t key, IO_context* io, PXDIB** info, int32_t* compression,
                                  int32_t page, fltrm_file_state* state);
int32_t ORb_fltrm_READ_call(int32_t kind, uint32_t key, IO_context* io, int32_t page, int32_t tile,
                            fltrm_file_state* state);
int32_t ORb_fltrm_WRITE_call(int32_t kind, uint32_t key, IO_context* io, int32_t page, int32_t count,
                             int32_t compression, fltrm_file_state* state);
int32_t ORb_fltrm_PAGECOUNT_call(int32_t kind, uint32_t key, IO_context* io, uint32_t* pages, fltrm_file_state** state);
// -511 without a recording when the filter has no geometry function.
int32_t ORb_fltrm_TILEGEOMETRY_call_param(int32_t kind, uint32_t key, IO_context* io, int32_t page, int64_t geometry[6],
                                          fltrm_file_state* state, void* controls);
int32_t ORb_fltrm_TILECOUNT_call(int32_t kind, uint32_t key, IO_context* io, int32_t page, uint32_t* across,
                                 uint32_t* down, fltrm_file_state* state);
int32_t ORb_fltrm_THUMBNAIL_call(int32_t kind, uint32_t key, IO_context* io, int32_t flag, int64_t value);
int32_t ORb_fltrm_DETECT_call(int32_t kind, uint32_t key, IO_context* io, const uint8_t* bytes, int32_t count);
int32_t ORb_fltrm_METADUPDATE_call(int32_t kind, uint32_t key, IO_context* source, IO_context* destination,
                                   int32_t flag);
int32_t ORb_fltrm_file_state_free(int32_t kind, uint32_t key, fltrm_file_state* state);
int32_t ORb_fltrm_PAGEDELETE_call(int32_t kind, uint32_t key, IO_context* io, int32_t first, int32_t count,
                                  fltrm_file_state* state);
int32_t ORb_fltrm_PAGESWAP_call(int32_t kind, uint32_t key, IO_context* io, int32_t page, int32_t other,
                                fltrm_file_state* state);
int32_t ORb_fltrm_save_compressions_get(int32_t kind, uint32_t key, int32_t* codes, int32_t capacity, int32_t* count);
int32_t ORb_fltrm_image_compressions_get(void* image, int32_t kind, uint32_t key, int32_t* codes, int32_t capacity,
                                         int32_t* count);
int32_t ORb_fltrm_dib_compressions_get(PXDIB* info, int32_t kind, uint32_t key, int32_t* codes, int32_t capacity,
                                       int32_t* count);
