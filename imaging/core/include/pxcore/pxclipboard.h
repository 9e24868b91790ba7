// The clipboard: copy or cut an image (or a rectangle of it, corners inclusive, null for the whole
// image) as a packed device-independent bitmap, with an active region as a second item so that a
// paste restores it; paste as a new image the caller deletes; paste-merge into an image at (x, y)
// with its paste operation (PX_clipboard_paste_op_set; 0 copies). Each call empties the calling
// thread's error stack and returns the number of error records: -1008 when the clipboard holds no
// usable picture (a block that does not hold what its header claims is none), -1009 when it
// cannot be opened, -1010 when data cannot be put on it.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>
#include <pxcore/pxprocess.h>

PX_EXTERN_C_BEGIN

PX_API PX_status PX_clipboard_copy(HIORRA image, const YT_RECT* rect);
// The copied part is filled with `fill` (one pixel of the image's layout); with an active region
// the region's pixels become 0.
PX_API PX_status PX_clipboard_cut(HIORRA image, const YT_RECT* rect, const void* fill);
PX_API PX_status PX_clipboard_paste(HIORRA* image);
PX_API PX_status PX_clipboard_paste_available(int32_t* flag);
// kind: 1 a picture with a region, 0 a plain picture, 255 nothing (flag 0).
PX_API PX_status PX_clipboard_paste_available_ex(int32_t* flag, int32_t* kind);
PX_API PX_status PX_clipboard_dimensions(int64_t* width, int64_t* height, int64_t* bits);
PX_API PX_status PX_clipboard_paste_merge(HIORRA image, int64_t x, int64_t y);
// With a region on the clipboard, the operation applies only under the pasted mask at (x, y).
PX_API PX_status PX_clipboard_paste_merge_ex(HIORRA image, int64_t x, int64_t y);

PX_EXTERN_C_END
