// The frame shared by the exported functions: empty the calling thread's error stack, make the
// boundary checks, take the API lock where the routine reads files or shared registries, call
// the routine and hand back a status (0 success, the number of error records, or the negative
// code of a record the frame or the routine has just made). No exception leaves a frame.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "kr_err.h"
#include "live_objects.h"
#include "px_exception.h"
#include "sync_obj.h"

namespace px_frame {

enum class lock : int32_t { none = -1, read = 0, write = 1 };
enum class result : int32_t {
    routine,      // the routine's own result
    error_count,  // the number of error records after the call
};

struct options {
    bool clear = true;
    lock lock_mode = lock::none;
    result form = result::error_count;
};

// A null image handle or DIB information record: records -3380 and returns it.
inline int32_t null_handle(const char* file, int32_t line) {
    return static_cast<int32_t>(KR_err_record_set(file, line, -3380, 0, 0, 0, nullptr));
}
// A null output address: records -3330 and returns it.
inline int32_t null_output(const char* file, int32_t line) {
    return static_cast<int32_t>(KR_err_record_set(file, line, -3330, 0, 0, 1, nullptr));
}
// True when every handle is a live object of that kind; the test itself records nothing.
template <class... Handles>
bool live(KR_object_kind kind, Handles... handles) {
    return (KR_live_check(handles, kind) && ...);
}

namespace detail {

// Runs the routine; a class-based failure that escaped its routine is recorded here rather than
// crossing the C boundary.
template <class Routine>
int32_t guarded(Routine&& routine) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Routine>>) {
            routine();
            return 0;
        } else {
            return static_cast<int32_t>(routine());
        }
    } catch (const PXException& e) {
        return static_cast<int32_t>(e.record());
    } catch (const std::bad_alloc&) {
        return static_cast<int32_t>(KR_err_record_set(__FILE__, __LINE__, -1000, 0, 0, 0, nullptr));
    } catch (...) {
        return static_cast<int32_t>(KR_err_record_set(__FILE__, __LINE__, -1005, 0, 0, 0, nullptr));
    }
}

}  // namespace detail

// For exports that hand back a value rather than a status: the routine's value, or fallback when
// it threw (the failure recorded as run records it). The stack is emptied first when clear is set.
template <class Value, class Routine>
Value value(bool clear, Value fallback, Routine&& routine) {
    if (clear) KR_error_clear();
    Value v = fallback;
    detail::guarded([&] { v = routine(); });
    return v;
}

// Steps 1 and 4 to 7 of the frame. Null and handle checks (steps 2 and 3) go in the export
// before it calls run, because their results differ per export.
template <class Routine>
int32_t run(const options& o, Routine&& routine) {
    if (o.clear) KR_error_clear();
    const int32_t mode = static_cast<int32_t>(o.lock_mode);
    if (o.lock_mode != lock::none && !ORr_lock_ext(mode)) {
        KR_err_record_set(__FILE__, __LINE__, -2903, 0, 0, 1, nullptr);
        return 1;
    }
    int32_t status = detail::guarded(std::forward<Routine>(routine));
    if (o.form == result::error_count) status = KR_error_check();
    if (o.lock_mode != lock::none && !ORr_unlock_ext(mode)) {
        KR_err_record_set(__FILE__, __LINE__, -2904, 0, 0, 1, nullptr);
        return status + 1;
    }
    return status;
}

}  // namespace px_frame
