// A test extension component that provides a vector filter, as the PDF, CAD and XPS components
// of a full installation would. Its pages are little "drawings" {width, height, seed} whose
// rendering is a fixed RGB pattern of the seed; "VTEST.VT_page_make" makes a CAD vector page of
// one (arguments: DIB information, width, height, seed, address of the output image handle) and
// "VTEST.VT_live" answers how many drawings are alive. It reaches the core through CORE names only;
// rows are written with the library's exported PX_DIB_row_set, looked up in the loaded library.
#include <dlfcn.h>

#include <pxcore/pxcomponent.h>

#include <cstdint>
#include <cstring>

#define VT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct drawing {
    int64_t width, height;
    uint32_t seed;
};

struct rasterize_params {
    void* data;
    void* dib;
    int32_t value;
    void* image;
};

using register_fn = int32_t (*)(int32_t (*)(int32_t, int32_t, int64_t, int64_t, void*, int32_t));
using unregister_fn = int32_t (*)(int32_t, int32_t);
using page_create_fn = int32_t (*)(const void* info, void** image);
using data_set_fn = int32_t (*)(void* image, void* data);
using info_type_set_fn = int32_t (*)(void* image, int32_t type);
using row_set_fn = int32_t (*)(void* image, int64_t x, int64_t y, int64_t count, const void* row, int32_t format);

constexpr int32_t kCad = 68;

register_fn g_register = nullptr;
unregister_fn g_unregister = nullptr;
page_create_fn g_page_create = nullptr;
data_set_fn g_data_set = nullptr;
info_type_set_fn g_info_type_set = nullptr;
row_set_fn g_row_set = nullptr;
int g_live = 0;

int32_t data_free(void* params) {
    auto* slot = static_cast<void**>(params);
    if (slot && *slot) {
        delete static_cast<drawing*>(*slot);
        *slot = nullptr;
        --g_live;
    }
    return 0;
}

int32_t data_dup(void* params) {
    auto* p = static_cast<void**>(params);
    ++g_live;
    p[1] = new drawing(*static_cast<const drawing*>(p[0]));
    return 0;
}

// The pattern as blue, green, red (the order the exported row functions move colour pixels in).
int32_t rasterize(void* params) {
    auto* p = static_cast<rasterize_params*>(params);
    const auto* d = static_cast<const drawing*>(p->data);
    if (!g_row_set) return -511;
    uint8_t row[3 * 512];
    if (d->width > 512) return -401;
    for (int64_t y = 0; y < d->height; ++y) {
        for (int64_t x = 0; x < d->width; ++x) {
            row[x * 3 + 2] = static_cast<uint8_t>(x * 7 + d->seed);
            row[x * 3 + 1] = static_cast<uint8_t>(y * 13 + d->seed * 3);
            row[x * 3 + 0] = static_cast<uint8_t>((x ^ y) + d->seed);
        }
        const int32_t rc = g_row_set(p->image, 0, y, d->width, row, 2);
        if (rc != 0) return rc;
    }
    return 0;
}

int32_t filter(int32_t format, int32_t query, int64_t, int64_t, void* out, int32_t) {
    if (query == 1) {
        std::memcpy(out, &kCad, 4);
        return format == 0 ? 0 : -1;
    }
    int32_t (*fn)(void*) = nullptr;
    if (query == 3) fn = data_free;
    if (query == 4) fn = data_dup;
    if (query == 11) fn = rasterize;
    std::memcpy(out, &fn, sizeof(fn));
    return 0;
}

int32_t page_make_args(const uint64_t* slots) {
    if (!g_page_create || !g_data_set || !g_info_type_set) return -511;
    void* image = nullptr;
    const int32_t rc = g_page_create(reinterpret_cast<const void*>(static_cast<uintptr_t>(slots[0])), &image);
    if (rc != 0 || !image) return rc != 0 ? rc : -1;
    ++g_live;
    g_data_set(image, new drawing{static_cast<int64_t>(slots[1]), static_cast<int64_t>(slots[2]),
                                  static_cast<uint32_t>(slots[3])});
    g_info_type_set(image, kCad);
    *reinterpret_cast<void**>(static_cast<uintptr_t>(slots[4])) = image;
    return 0;
}

int32_t live() { return g_live; }
int32_t live_args(const uint64_t*) { return g_live; }

template <class F>
bool resolve_as(comm_entry_resolve_fn resolve, const char* name, F* out) {
    comm_direct_fn fn = nullptr;
    if (resolve(name, &fn, "VTEST") != 0 || !fn) return false;
    *out = reinterpret_cast<F>(fn);
    return true;
}

}  // namespace

VT_EXPORT int32_t CPb_VTEST_attach(comm_component* component, comm_function_register_fn reg) {
    const int32_t a = reg(component, "VT_page_make", nullptr, page_make_args);
    const int32_t b = reg(component, "VT_live", reinterpret_cast<comm_direct_fn>(live), live_args);
    return a != 0 ? a : b;
}

VT_EXPORT int32_t CPb_VTEST_init(comm_entry_resolve_fn resolve) {
    if (!resolve_as(resolve, "CORE.ORb_vectman_filter_register", &g_register) ||
        !resolve_as(resolve, "CORE.ORb_vectman_filter_unregister", &g_unregister) ||
        !resolve_as(resolve, "CORE.ORb_vector_page_create", &g_page_create) ||
        !resolve_as(resolve, "CORE.ORb_vector_data_set", &g_data_set) ||
        !resolve_as(resolve, "CORE.ORb_image_info_type_set", &g_info_type_set)) {
        return -552;
    }
    // The exported row function of the library that loaded this component.
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(resolve), &where) && where.dli_fname) {
        if (void* core = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD)) {
            g_row_set = reinterpret_cast<row_set_fn>(dlsym(core, "PX_DIB_row_set"));
            dlclose(core);
        }
    }
    return g_register(filter);
}

VT_EXPORT void CPb_VTEST_done() {
    if (g_unregister) g_unregister(0, kCad);
    g_row_set = nullptr;
}

VT_EXPORT int32_t CPb_VTEST_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                     const char** date, const char** description) {
    if (name) *name = "VTEST";
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (build) *build = 0;
    if (date) *date = "Dec 17 2026";
    if (description) *description = "Test vector filter component";
    return 0;
}
