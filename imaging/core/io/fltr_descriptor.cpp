// The built-in codecs described as data (io/fltr_descriptor.h) through the one answer of the filter
// protocol (io/fltr_answer.h).
#include "fltr_descriptor.h"

#include <algorithm>
#include <cstring>

#include "io/fltr_answer.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// Answers the image compression queries by building a page description from params, letting the
// codec's rule fill codes, then writing either their number or the codes. A codec without a rule
// counts as having none, so a count query answers 0.
int32_t image_compressions(const fltr_descriptor& d, int32_t query, void* params, void* out, int32_t out_size) {
    PXDIB* info = nullptr;
    void* image = nullptr;
    _Orr_fltrm_HDibI_from_params_get(params, query, &info, &image);
    int32_t codes[4] = {};
    const int32_t n = d.image_codes ? d.image_codes(info, codes) : 0;
    // The description is released only after image_codes has read it, and before the negative
    // return, so both ways out release it.
    if (info) _Orr_fltrm_HDibI_from_params_free(params, info, image);
    if (n < 0) return 0;
    if (query == FLTRM_Q_DIB_COMPRESSION_COUNT || query == FLTRM_Q_IMAGE_COMPRESSION_COUNT) {
        return fltrm_answer_i32(n, out, out_size);
    }
    // A short output gets only the codes' leading bytes: with n = 3 and out_size = 8, min(8, 12)
    // copies the first two codes. At most 4 codes may be reported, the length of the array.
    if (out && out_size > 0 && n > 0) {
        std::memcpy(out, codes, static_cast<size_t>(std::min<int64_t>(out_size, int64_t{4} * n)));
    }
    return 0;
}

// Function pointers of different types travel as one generic type, so whoever receives one must
// cast it back to the slot's real type before calling it.
fltr_generic_fn slot(const fltr_descriptor& d, int32_t query) {
    switch (query) {
        case FLTRM_Q_DETECT_FN: return reinterpret_cast<fltr_generic_fn>(d.detect);
        case FLTRM_Q_HEADERREAD_FN: return reinterpret_cast<fltr_generic_fn>(d.header_read);
        case FLTRM_Q_READ_FN: return reinterpret_cast<fltr_generic_fn>(d.read);
        case FLTRM_Q_WRITE_FN: return d.write;
        case FLTRM_Q_PAGECOUNT_FN: return reinterpret_cast<fltr_generic_fn>(d.page_count);
        case FLTRM_Q_TILECOUNT_FN: return reinterpret_cast<fltr_generic_fn>(d.tile_count);
        case FLTRM_Q_STATE_FREE_FN: return reinterpret_cast<fltr_generic_fn>(d.state_free);
        case FLTRM_Q_PAGEDELETE_FN: return reinterpret_cast<fltr_generic_fn>(d.page_delete);
        case FLTRM_Q_PAGESWAP_FN: return reinterpret_cast<fltr_generic_fn>(d.page_swap);
        default: return nullptr;  // thumbnail, metadata update
    }
}

// A built-in codec for the one answer (io/fltr_answer.h): its identity from the built-in list,
// refusals recorded on the calling thread's error stack.
struct core_codec {
    const fltr_descriptor& d;

    // Returning 1 ends describe() with *result as its answer; 0 lets the query go on to the switch
    // there.
    int32_t identity(int32_t query, void* out, int32_t out_size, int32_t* result) const {
        if (query == FLTRM_Q_FORMAT_ID) {
            *result = fltrm_answer_u32(d.format, out, out_size);
            return 1;
        }
        return fltrm_builtin_identity(d.format, query, out, out_size, result);
    }
    int32_t save_compressions(int32_t query, void* out, int32_t out_size) const {
        return fltrm_answer_save_compressions(d.save_compressions, d.save_compression_count, query, out, out_size);
    }
    int32_t image_compressions(int32_t query, void* params, void* out, int32_t out_size) const {
        // The leading :: is needed because this member hides the free function of the same name.
        return ::image_compressions(d, query, params, out, out_size);
    }
    int32_t slot(int32_t query, void* out, int32_t out_size) const {
        return fltrm_answer_fn(::slot(d, query), out, out_size);
    }
    // Query 32 reports this size and defaults_into() writes this many bytes when there is no init,
    // so the two must keep sharing it.
    uint32_t block_size() const { return d.controls ? d.control_size : 4; }
    int32_t control_size(void* out, int32_t out_size) const { return fltrm_answer_u32(block_size(), out, out_size); }
    void defaults_into(void* block) const {
        // An init replaces the copy entirely and is called even for a null block, so it has to
        // handle null itself. Without one, a null block is left alone.
        if (d.init) {
            d.init(block);
        } else if (block) {
            const void* values = defaults();
            if (values) {
                std::memcpy(block, values, block_size());
            } else {
                std::memset(block, 0, block_size());
            }
        }
    }
    void release(void* block) const {
        if (d.release) d.release(block);
    }
    const fltr_control* controls() const { return d.controls; }
    int32_t control_count() const { return d.control_count; }
    bool listed(const fltr_control& c) const { return c.listed; }
    const void* defaults() const { return d.defaults ? d.defaults() : nullptr; }
    void view(const fltr_control& c, const void* block, fltrm_ctrl_get_answer* answer) const {
        // Without a view, the type, size and field address control_get() already put in the answer
        // stand.
        if (c.view) c.view(block, answer);
    }
    int32_t store(const fltr_control& c, const fltrm_ctrl_set_params* p) const {
        if (c.store) return c.store(p->controls, p);
        // This path writes exactly 4 bytes whatever the control's size says: 0x100000005 is stored
        // as 5. A field of another width needs its own store function. control_set() has already
        // refused a null p->controls.
        const auto value = static_cast<uint32_t>(p->value);
        std::memcpy(static_cast<uint8_t*>(p->controls) + c.offset, &value, 4);
        return 0;
    }
    int32_t refuse(int32_t query, int64_t detail) const { return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, query, detail); }
    int32_t unknown_control(const char* name) const {
        return static_cast<int32_t>(KR_err_record_set(d.error_file ? d.error_file : __FILE__, __LINE__,
                                                      KR_E_UNKNOWN_CONTROL_NAME, 0, 0, 0, name ? name : ""));
    }
    int32_t unknown_query(int32_t query) const { return fltrm_answer_unknown(query); }
};

}  // namespace

int32_t fltr_describe(const fltr_descriptor& d, int32_t query, void* params, void* out, int32_t out_size) {
    // The codec only refers to d and lives for this one call, so nothing may keep it afterwards.
    return fltr_answer::describe(core_codec{d}, query, params, out, out_size);
}
