// Standalone stream contexts.
#include "io_streams.h"

#include <cstring>

#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

// Returns null with an error recorded when either the memory or the instance's defaults cannot be
// had.
IO_context* context_new() {
    auto* c = static_cast<IO_context*>(KR_MEMM_ALLOC(0, sizeof(IO_context)));
    if (!c) {
        KR_ERR(-1000, static_cast<int64_t>(sizeof(IO_context)), 0);
        return nullptr;
    }
    // Zeroed before the lookup, so a field the lookup does not fill starts as 0.
    std::memset(c, 0, sizeof(*c));
    if (IO_inst_lookup(c) != 0) {
        // Only the raw memory is released, since the lookup did not succeed and there is nothing
        // for IO_inst_cleanup to undo.
        KR_MEMM_FREE(0, c);
        KR_ERR(-3380, 0, 0);
        return nullptr;
    }
    return c;
}

void context_free(IO_context* c) {
    IO_inst_cleanup(c);
    KR_MEMM_FREE(0, c);
}

}  // namespace

int32_t iPX_ios_create(const char* name, uint32_t access, IO_context** out) {
    // The comma expression records the error first and then returns the resulting count.
    if (!out) return (KR_ERR(-3330, 0, 0), KR_error_check());
    *out = nullptr;
    if (!name) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL"), KR_error_check());
    IO_context* c = context_new();
    if (!c) return KR_error_check();
    c->file_name = nullptr;  // the caller's name may not outlive the context
    // If the buffer setup fails, the open is not tried.
    if (IO_buffered_set(c) != 0 || IO_open(c, name, access) < 0) {
        context_free(c);
        // Adds -2030 only when nothing is recorded yet, so a more specific error is not doubled
        // and the result is not 0.
        if (KR_error_check() == 0) KR_ERR(-2030, 0, 0);
        return KR_error_check();
    }
    *out = c;
    return 0;
}

int32_t iPX_ios_destroy(IO_context* c) {
    if (!c) return 0;
    // The stream is closed while its context still exists.
    IO_close(c);
    context_free(c);
    return KR_error_check();
}

int32_t iPX_ios_create_mem(void* address, int64_t size, IO_context** out) {
    if (!out) return (KR_ERR(-3330, 0, 0), KR_error_check());
    *out = nullptr;
    IO_context* c = context_new();
    if (!c) return KR_error_check();
    if (!address) c->count_only = 1;
    IO_mem_IO_set(c, address, size, size);
    *out = c;
    return 0;
}

// No IO_close here, as a memory stream has no file behind it.
int32_t iPX_ios_destroy_mem(IO_context* c) {
    if (!c) return 0;
    context_free(c);
    return KR_error_check();
}

int64_t iPX_ios_save_size_calc_get(IO_context* c) { return c ? IO_mem_file_size_get(c) : 0; }
