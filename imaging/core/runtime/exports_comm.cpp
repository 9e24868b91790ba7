// Exported component functions.
#include <pxcore/pxcomponent.h>

#include "comm_manager.h"
#include "frame.h"

namespace {

constexpr px_frame::options kReadLocked{.lock_mode = px_frame::lock::read, .form = px_frame::result::routine};

}  // namespace

extern "C" {

int32_t PX_comm_function_call(const char* function_path, const uint64_t* arguments) {
    // The component's function is outside code: what it throws is recorded, not let out.
    return px_frame::run({.clear = false, .form = px_frame::result::routine},
                         [&] { return iPX_comm_function_call(function_path, arguments); });
}

PX_status PX_comm_entry_request(const char* function_path, comm_direct_fn* direct) {
    return px_frame::run(kReadLocked, [&] { return iPX_comm_entry_request(function_path, direct); });
}

PX_status PX_comm_comp_attach(const char* name) {
    return px_frame::run({.lock_mode = px_frame::lock::write, .form = px_frame::result::routine},
                         [&] { return iPX_comm_comp_attach(name); });
}

int32_t PX_comm_comp_check(const char* name) {
    return px_frame::run(kReadLocked, [&] { return iPX_comm_comp_check(name); });
}

int32_t PX_comm_is_comp_exist(const char* name) {
    return px_frame::run(kReadLocked, [&] { return iPX_comm_is_comp_exist(name); });
}

PX_status PX_comm_comp_list(int32_t* count, int32_t index, char* name, uint32_t name_size, int32_t* major,
                            int32_t* minor, int32_t* build, char* date, uint32_t date_size, char* description,
                            uint32_t description_size) {
    return px_frame::run({.clear = false, .lock_mode = px_frame::lock::read, .form = px_frame::result::routine}, [&] {
        return iPX_comm_comp_list(count, index, name, name_size, major, minor, build, date, date_size, description,
                                  description_size);
    });
}

}  // extern "C"
