// Exported clipboard calls. Each empties the calling thread's error stack, those that take an image
// check its handle, and each answers the number of error records.
#include <pxcore/pxclipboard.h>

#include "dspl_clipboard.h"
#include "model/image_frame.h"
#include "runtime/frame.h"

namespace {

constexpr px_frame::options kCleared{true, px_frame::lock::none, px_frame::result::error_count};

}  // namespace

PX_status PX_clipboard_copy(HIORRA image, const YT_RECT* rect) {
    return px_image_call(image, [&] { iPX_clipboard_copy(image, rect); });
}

PX_status PX_clipboard_cut(HIORRA image, const YT_RECT* rect, const void* fill) {
    return px_image_call(image, [&] { iPX_clipboard_cut(image, rect, fill); });
}

PX_status PX_clipboard_paste(HIORRA* image) {
    return px_frame::run(kCleared, [&] { iPX_clipboard_paste(image); });
}

PX_status PX_clipboard_paste_available(int32_t* flag) {
    return px_frame::run(kCleared, [&] { iPX_clipboard_paste_available(flag); });
}

PX_status PX_clipboard_paste_available_ex(int32_t* flag, int32_t* kind) {
    return px_frame::run(kCleared, [&] { iPX_clipboard_paste_available_ex(flag, kind); });
}

PX_status PX_clipboard_dimensions(int64_t* width, int64_t* height, int64_t* bits) {
    return px_frame::run(kCleared, [&] { iPX_clipboard_dimensions(width, height, bits); });
}

PX_status PX_clipboard_paste_merge(HIORRA image, int64_t x, int64_t y) {
    return px_image_call(image, [&] { iPX_clipboard_paste_merge(image, x, y); });
}

PX_status PX_clipboard_paste_merge_ex(HIORRA image, int64_t x, int64_t y) {
    return px_image_call(image, [&] { iPX_clipboard_paste_merge_ex(image, x, y); });
}
