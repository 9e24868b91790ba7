// The component's entry points: attach registers the function table, init binds the core's
// functions and registers the GIF and raw LZW filters and the animated GIF source, done undoes
// both. The core calls attach, init and done under its component lock, so the bound pointers are
// written only there and only read afterwards.
#include <pxcore/pxcomponent.h>

#include <cstddef>

#include "lzw_core.h"
#include "lzw_pvt.h"

#define LZW_EXPORT extern "C" __attribute__((visibility("default")))

namespace lzw {

PXKIT_CORE_DEFINE(LZW_CORE_NAMES)

namespace {

const pxkit::core_binding kBindings[] = PXKIT_CORE_BINDINGS(LZW_CORE_NAMES);

const pxkit::function_row kFunctions[] = {
    {"TIF_Proc_LZW_Comp", reinterpret_cast<comm_direct_fn>(TIF_Proc_LZW_Comp)},
    {"TIFF_LZW_Write", reinterpret_cast<comm_direct_fn>(TIFF_LZW_Write)},
    {"PX_LZW_compress", reinterpret_cast<comm_direct_fn>(PX_LZW_compress)},
};

}  // namespace

int64_t record(const char* file, int32_t line, int64_t code, int32_t level, int64_t value1, int64_t value2,
               const char* text) {
    if (p_KR_err_record_set) p_KR_err_record_set(file, line, code, level, value1, value2, text);
    return code;
}

int32_t error_count() { return p_KR_error_check ? p_KR_error_check() : 0; }

tag_scope::tag_scope() : tag(p_KR_memm_unique_tag_get(__FILE__, __LINE__)) {}
tag_scope::~tag_scope() { p_KR_memm_free_all(tag, __FILE__, __LINE__); }
void* tag_scope::alloc(uint64_t size) const { return mem_alloc(tag, size); }

void* mem_alloc(KR_memm_tag tag, uint64_t size) {
    void* block = p_KR_memm_alloc(tag, size == 0 ? 1 : size, __FILE__, __LINE__);
    if (!block) LZW_ERR(-1000, static_cast<int64_t>(size), 0);
    return block;
}

void mem_free(KR_memm_tag tag, void* block) {
    if (block) p_KR_memm_free(tag, block, __FILE__, __LINE__);
}

}  // namespace lzw

LZW_EXPORT int32_t CPb_LZW_attach(comm_component* component, comm_function_register_fn register_function) {
    return pxkit::functions_register(component, register_function, lzw::kFunctions);
}

LZW_EXPORT int32_t CPb_LZW_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                    const char** date, const char** description) {
    if (name) *name = "LZW";
    if (major) *major = 18;
    if (minor) *minor = 1;
    if (build) *build = 0;
    if (date) *date = "Feb  5 2014";
    if (description) *description = "Zentrova Pixorra18 LZW component";
    return 0;
}

LZW_EXPORT int32_t CPb_LZW_init(comm_entry_resolve_fn resolve) {
    const int32_t bound = pxkit::core_bind(lzw::kBindings, resolve, "LZW");
    if (bound != 0) return bound;
    lzw::p_ORb_fltrm_filter_register(lzw::GIF_info);
    const int32_t raw = lzw::p_ORb_fltrm_filter_register(lzw::LZW_raw_info);
    if (raw != 0) return raw;
    lzw::gif_mult_source_registered_set(lzw::p_ORb_mult_source_register(&lzw::gif_mult_source()) == 0);
    return 0;
}

LZW_EXPORT void CPb_LZW_done() {
    if (lzw::p_ORb_fltrm_filter_unregister) {
        lzw::p_ORb_fltrm_filter_unregister(0, FMT_GIF);
        lzw::p_ORb_fltrm_filter_unregister(0, FMT_LZW);
    }
    // Only a registered source is taken out: the registry records an error for any other.
    if (lzw::p_ORb_mult_source_unregister && lzw::gif_mult_source_registered()) {
        lzw::p_ORb_mult_source_unregister(&lzw::gif_mult_source());
        lzw::gif_mult_source_registered_set(false);
    }
    pxkit::core_unbind(lzw::kBindings);
}
