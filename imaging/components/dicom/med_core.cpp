// The bound core pointers and the table init binds them from; the component's error and memory
// helpers, which every part of it calls through those pointers.
#include "med_core.h"

namespace med {

PXKIT_CORE_DEFINE(MED_CORE_NAMES)

const pxkit::core_binding kCoreBindings[] = PXKIT_CORE_BINDINGS(MED_CORE_BIND_ORDER);
const std::size_t kCoreBindingCount = sizeof(kCoreBindings) / sizeof(kCoreBindings[0]);
static_assert(sizeof(kCoreBindings) / sizeof(kCoreBindings[0]) == 198);

int32_t core_bind(comm_entry_resolve_fn resolve) { return pxkit::core_bind(kCoreBindings, resolve, "MED"); }
void core_unbind() { pxkit::core_unbind(kCoreBindings); }

int64_t record(const char* file, int32_t line, int64_t code, int32_t level, int64_t value1, int64_t value2,
               const char* text) {
    if (p_KR_err_record_set) p_KR_err_record_set(file, line, code, level, value1, value2, text);
    return code;
}

int32_t error_count() { return p_KR_error_check ? p_KR_error_check() : 0; }

}  // namespace med
