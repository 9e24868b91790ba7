// Exported functions of the file conversions: a folder tree in one format, one file through its
// format's converter, and the batch callbacks.
#include <pxcore/pxbatch.h>

#include "batch_convert.h"
#include "runtime/frame.h"

namespace {

constexpr px_frame::options kLocked{.lock_mode = px_frame::lock::read};

}  // namespace

extern "C" {

// Without the instance's record the look-up's code is the answer, as nothing could be recorded.
PX_status PX_batch_CB_register(PX_batch_CB callback, int32_t type, void* user_data) {
    return px_frame::run({.form = px_frame::result::routine},
                         [&] { return iPX_batch_CB_register(callback, type, user_data); });
}

PX_status PX_image_batch_convert(const PX_batch_source* source, const PX_batch_options* options, const char* log_file) {
    return px_frame::run(kLocked, [&] { iPX_image_batch_convert(source, options, log_file); });
}

PX_status PX_image_convert(const char* source, const char* destination, uint32_t format_word, uint32_t value1,
                           int32_t value2) {
    return px_frame::run(kLocked, [&] { iPX_image_convert(source, destination, format_word, value1, value2); });
}

}  // extern "C"
