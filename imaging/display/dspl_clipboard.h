// The clipboard entries: copy and cut of an image or a rectangle of it (with its active region as
// a second item under "Pixorra NRA"), paste as a new image, paste-merge into an image with its
// paste operation, and what the clipboard offers. All clipboard access goes through the runtime's
// OS_ functions. Every entry answers the calling thread's error count.
#pragma once

#include <pxcore/pxprocess.h>

#include <cstdint>

#include "dspl_types.h"

constexpr char kClipboardRegionFormat[] = "Pixorra NRA";

// Hook 18 runs on a pasted image before it is merged into an image with DICOM information.
using clipboard_paste_hook_fn = void (*)(HIORRA pasted);

// True when the block holds the whole packed bitmap its header describes: header, sizes, bit count,
// colour table and rows, all in 64-bit arithmetic against the block's size.
bool dspl_packed_dib_check(const void* block, int64_t size);

// The identifier of "Pixorra NRA", registered on first use.
uint32_t ORb_clipboard_region_format();

int32_t ORb_clipboard_image_put(HIORRA image, const YT_RECT* rect, uint32_t format);
int32_t ORb_clipboard_image_get(HIORRA* image);
bool ORb_clipboard_NRA_put(HIORRA image);

int32_t iPX_clipboard_copy(HIORRA image, const YT_RECT* rect);
int32_t iPX_clipboard_cut(HIORRA image, const YT_RECT* rect, const void* fill);
int32_t iPX_clipboard_paste(HIORRA* image);
int32_t iPX_clipboard_paste_available(int32_t* flag);
int32_t iPX_clipboard_paste_available_ex(int32_t* flag, int32_t* kind);
int32_t iPX_clipboard_dimensions(int64_t* width, int64_t* height, int64_t* bits);
int32_t iPX_clipboard_paste_merge(HIORRA target, int64_t x, int64_t y);
int32_t iPX_clipboard_paste_merge_ex(HIORRA target, int64_t x, int64_t y);
