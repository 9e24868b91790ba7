// A test extension component that draws pages through the core's page display, bound by name at
// init as the vector and PDF components bind it.
#include <pxcore/pxcomponent.h>

#include <cstdint>

#define PXDSP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using display_fn = int64_t (*)(void*, const void*, const void*, const void*, const void*, void*, void*, void*, void*,
                               const void*);
display_fn g_display = nullptr;

// The page display with the component's own arguments: the group record twice, no scale record
// and no status callback.
int64_t render(void* page, const void* group, const void* tile, const void* destination, const void* state,
               void* buffer) {
    if (!g_display) return -1;
    return g_display(page, group, tile, destination, state, nullptr, buffer, nullptr, nullptr, group);
}

}  // namespace

PXDSP_EXPORT int32_t CPb_DSPTST_attach(comm_component* component, comm_function_register_fn reg) {
    return reg(component, "DSPTST_render", reinterpret_cast<comm_direct_fn>(render), nullptr);
}

PXDSP_EXPORT int32_t CPb_DSPTST_init(comm_entry_resolve_fn resolve) {
    comm_direct_fn fn = nullptr;
    const int32_t status = resolve("CORE.PXPage_display_to_DIB", &fn, "DSPTST");
    if (status != 0) return status;
    g_display = reinterpret_cast<display_fn>(fn);
    return 0;
}

PXDSP_EXPORT void CPb_DSPTST_done() { g_display = nullptr; }

PXDSP_EXPORT int32_t CPb_DSPTST_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                         const char** date, const char** description) {
    if (name) *name = "DSPTST";
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (build) *build = 1;
    if (date) *date = "Dec 19 2026";
    if (description) *description = "Test component of the page display";
    return 0;
}
