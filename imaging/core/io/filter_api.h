// The routines behind the filter API exports that add logic of their own: sorting formats by
// name, the compressions a format writes, the list of format words an application may save with,
// and editing the pages of a file in place through the filter's page-delete and page-swap
// functions.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

#include <cstdint>

#include "fltrm.h"

class PXDIB;

// Sorts formats in place by the filters' short names (first 9 characters, byte order); formats
// without a filter sort as an empty name. 0, or -1000 (recorded; the array is left as it was).
int32_t iPX_fltr_formatlist_sort(uint32_t* formats, int32_t count);
// The compression codes of a format: with a DIB information record those it can write for that
// DIB, without one all it writes. Format 0 gives the fixed list of the library's codes that suit
// the DIB. count receives the full number; codes holds the first capacity of them.
int32_t iPX_fltr_compressionlist_get(PXDIB* info, uint32_t format, int32_t* codes, int32_t capacity, int32_t* count);
// Format words ((compression << 16) | format) of the given formats, or of every writer sorted by
// short name when formats is null. Without a word array count receives the total.
int32_t iPX_fltr_savelist_get(PXDIB* info, const uint32_t* formats, int32_t format_count, uint32_t* words,
                              int32_t capacity, int32_t* count);
// The same with the compressions each writer offers for the image.
int32_t iPX_image_savelist_get(HIORRA image, const uint32_t* formats, int32_t format_count, uint32_t* words,
                               int32_t capacity, int32_t* count);

// Deletes number pages from the 1-based first page of a file in place (format 0: the writer of the
// name's extension). The filter's result; -2010 when no filter has the format; -3440 when the file
// cannot be opened for reading and writing. Neither code is recorded.
int32_t iPX_fltr_pagedelete_file(const char* name, uint32_t format, int32_t first, int32_t number);
int32_t iPX_fltr_pagedelete_file_W(const PX_wchar* name, uint32_t format, int32_t first, int32_t number);
// Swaps two 1-based pages of a file in place (format 0: detected). 0; 1 when the swap failed; the
// detection's or page count's failure.
int32_t iPX_fltr_pageswap_file(const char* name, uint32_t format, int32_t page, int32_t other);
int32_t iPX_fltr_pageswap_file_W(const PX_wchar* name, uint32_t format, int32_t page, int32_t other);

// The forms the multi-page files call: 0-based pages, a file state of theirs, UTF-8 names.
// Swap: the error count. Delete: as iPX_fltr_pagedelete_file.
int32_t iPX_fltr_pageswap_file_UTF8(const char* name, uint32_t format, fltrm_file_state* state, int32_t page,
                                    int32_t other);
int32_t iPX_fltr_pagedelete_file_UTF8(const char* name, uint32_t format, fltrm_file_state* state, int32_t first,
                                      int32_t number);
