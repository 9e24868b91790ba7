// The exported wipe: it leaves the calling thread's error stack as it is and answers its error
// count, as every display export does.
#include <pxcore/pxdspl.h>

#include "dspl_wipe.h"
#include "runtime/frame.h"

PX_status PX_dspl_image_wipe(HIORRA old_image, int32_t old_group, HIORRA new_image, int32_t new_group, void* window,
                             int32_t style, int32_t size, int32_t duration) {
    constexpr px_frame::options kUncleared{false, px_frame::lock::none, px_frame::result::error_count};
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_image_wipe(old_image, old_group, new_image, new_group, static_cast<win::HWND>(window), style, size,
                            duration);
    });
}
