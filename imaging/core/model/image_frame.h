// The frame of exported functions that take an image first: the calling thread's stack is emptied,
// a null handle is refused with -3380, a handle that is not a live image with -3060 (never read
// through), and the routine runs in the shared frame, its result the error count.
#pragma once

#include <utility>

#include "px_page.h"
#include "runtime/frame.h"

// Clear = false leaves the stack as it is (exports whose status counts earlier records too).
template <bool Clear = true, class Routine>
int32_t px_image_call(HIORRA image, Routine&& routine) {
    if constexpr (Clear) KR_error_clear();
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    if (!page_of(image)) {
        KR_err_record_set(__FILE__, __LINE__, -3060, 0, 0, 0, "Invalid image handle specified.");
        return KR_error_check();
    }
    constexpr px_frame::options kCountedUncleared{false, px_frame::lock::none, px_frame::result::error_count};
    return px_frame::run(kCountedUncleared, std::forward<Routine>(routine));
}
