// Exported callback loads.
#include <pxcore/pxloadcb.h>

#include "callback_loads.h"
#include "display_load.h"
#include "runtime/frame.h"

namespace {

// Loads read files and the filter list: the API lock for reading, as the other loads.
constexpr px_frame::options kLocked{true, px_frame::lock::read, px_frame::result::error_count};

}  // namespace

// The null after the header callback is the place of the description callback; leaving it empty
// asks for the Windows bitmap form. The lambda drops the routine's count, because the frame's
// error_count form supplies the exported answer.
PX_status PX_load_FD_CB(int64_t handle, int64_t offset, int32_t page, int32_t tile, PX_load_row_fn row,
                        PX_load_header_fn header, void* user) {
    return px_frame::run(kLocked, [&] { iPX_load_FD_CB(handle, offset, page, tile, row, header, nullptr, user); });
}

PX_status PX_load_FD_CB_ex(int64_t handle, int64_t offset, int32_t page, int32_t tile, PX_load_row_fn row,
                           PX_load_DIB_info_fn info, void* user) {
    return px_frame::run(kLocked, [&] {
        // The shared routine takes both callbacks and here gets a null header, so a missing info
        // must be caught before the call. The 6 is the place of info in this parameter list.
        if (!info) {
            KR_ERR(-3380, 6, 0);
            return;
        }
        iPX_load_FD_CB(handle, offset, page, tile, row, nullptr, info, user);
    });
}

PX_status PX_load_mem_CB(const void* address, int64_t size, int32_t page, int32_t tile, PX_load_row_fn row,
                         PX_load_header_fn header, void* user) {
    return px_frame::run(kLocked, [&] { iPX_load_mem_CB(address, size, page, tile, row, header, nullptr, user); });
}

PX_status PX_load_mem_CB_ex(const void* address, int64_t size, int32_t page, int32_t tile, PX_load_row_fn row,
                            PX_load_DIB_info_fn info, void* user) {
    return px_frame::run(kLocked, [&] {
        // Same check as in the handle form, but the error carries 0 in place of an argument
        // number.
        if (!info) {
            KR_ERR(-3380, 0, 0);
            return;
        }
        iPX_load_mem_CB(address, size, page, tile, row, nullptr, info, user);
    });
}

// The read lock is held for the whole load, so image_cb runs while it is taken.
PX_status PX_load_file_display(const char* name, int32_t group, void* window, void* dc, PX_load_display_fn image_cb,
                               void* user, HIORRA* out) {
    return px_frame::run(kLocked, [&] { iPX_load_file_display(name, group, window, dc, image_cb, user, out); });
}
