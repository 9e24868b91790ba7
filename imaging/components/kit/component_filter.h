// A component's format filter described as data, answered through the one answer of the filter
// protocol that the core's built-in codecs use too (io/fltr_answer.h, header only). A component
// may not link core symbols: its filter calls the core only through the pointers the component
// bound (core_binding.h), which it names in `core_calls`.
//
// The identity (names, extensions, capabilities, priority, detection switch, slots) is the
// format's PX_COMPONENT row of imaging/core/io/builtin_codecs.def, read here at build time, so it
// is written once:
//
//     constexpr pxkit::filter kGif = {&pxkit::format_row_of(FMT_GIF), GIF_detect, ...};
//     int32_t GIF_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size) {
//         return pxkit::describe(kGif, query, params, out, size);
//     }
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/fltr_answer.h"
#include "io/fltrm.h"
#include "model/dib_info.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"

namespace pxkit {

// A format's row of the format list: PX_COMPONENT(ID, number, component, short name, long name,
// extensions, capabilities, priority, detect on, slots).
struct format_row {
    uint32_t format;
    const char* component;
    const char* short_name;
    const char* long_name;
    const char* extensions;
    uint32_t capabilities;
    int32_t priority;
    int32_t detect_on;
    const char* slots;  // D detect, H header read, R read, W write, C page count
};

inline constexpr format_row kFormatRows[] = {
#define PX_COMPONENT(id, number, component, short_name, long_name, extensions, capabilities, priority, detect_on, \
                     slots)                                                                                       \
    {number, component, short_name, long_name, extensions, capabilities, priority, detect_on, slots},
#include "io/builtin_codecs.def"
#undef PX_COMPONENT
};

// The row of a component format; asking for a format without one stops the build.
consteval const format_row& format_row_of(uint32_t format) {
    for (const format_row& r : kFormatRows) {
        if (r.format == format) return r;
    }
    throw "the format has no PX_COMPONENT row in io/builtin_codecs.def";
}

// One named control: a field of the filter's control block.
struct control {
    const char* name;
    uint64_t type;  // the value type a get reports (the core's fltr_ctrl_type)
    size_t offset;  // in the control block
    uint32_t size;  // bytes a get reports and a set copies from the value
};

// The core functions the answerer calls: the component's bound pointers, read at each call.
struct core_calls {
    decltype(&::KR_err_record_set)* record;
    decltype(&::_Orr_fltrm_HDibI_from_params_get)* page_get;
    decltype(&::_Orr_fltrm_HDibI_from_params_free)* page_free;
    decltype(&::DIB_bit_depth_get)* bit_depth;
    // Optional (null when the filter does not need them): the page query that also describes an
    // empty page (depth 0), and the check of an attached component (optional_component).
    decltype(&::_Orr_fltrm_HDibI_from_params_get_ex)* page_get_ex;
    decltype(&::iPX_comm_comp_check)* comp_check;
};

struct filter {
    const format_row* row;
    // Operations; each one present exactly when its letter is among the row's slots.
    fltrm_detect_fn detect;
    fltrm_headerread_fn header_read;
    fltrm_read_fn read;
    fltrm_write_fn write;
    fltrm_pagecount_fn page_count;
    // The one compression it saves with, and the page depths it can write with it (queries 6, 7,
    // 38, 39).
    int32_t compression;
    bool (*writes_depth)(int64_t depth);
    // The control block, its defaults and its named controls.
    uint32_t control_size;
    const void* defaults;
    const control* controls;
    int32_t control_count;
    // The text of the unknown-control record: a fixed text, or nullptr for the name asked for.
    const char* unknown_text;
    const core_calls* core;
    const char* error_file;  // the source the filter's records name
    // Compressions saved after `compression`, in order, and one more while the named component is
    // attached (none when optional_component is null).
    const int32_t* more_compressions = nullptr;
    int32_t more_compression_count = 0;
    const char* optional_component = nullptr;
    int32_t optional_compression = 0;
    // The file-state release, present exactly when the row's slots name F.
    fltrm_state_free_fn state_free = nullptr;
    // The count queries 7 and 39 leave the output alone when the params give no page.
    bool counts_need_page = false;
};

namespace detail {

constexpr bool has_slot(const format_row& row, char letter) {
    for (const char* s = row.slots; *s; ++s) {
        if (*s == letter) return true;
    }
    return false;
}

// The compressions the filter saves with now, in order; their number.
inline int32_t save_compressions(const filter& d, int32_t (&codes)[16]) {
    int32_t n = 0;
    codes[n++] = d.compression;
    for (int32_t i = 0; i < d.more_compression_count && n < 15; ++i) codes[n++] = d.more_compressions[i];
    if (d.optional_component && d.core && d.core->comp_check && *d.core->comp_check &&
        (*d.core->comp_check)(d.optional_component) == 1) {
        codes[n++] = d.optional_compression;
    }
    return n;
}

// The codes, as many as out holds.
inline int32_t codes_answer(const int32_t* codes, int32_t n, void* out, int32_t out_size) {
    if (!out || out_size < 4) return 0;
    const int32_t fit = std::min(n, out_size / 4);
    std::memcpy(out, codes, static_cast<size_t>(fit) * 4);
    return 0;
}

inline int32_t fail(const filter& d, int32_t line, int32_t code, int64_t value, const char* text = nullptr) {
    if (d.core && *d.core->record) (*d.core->record)(d.error_file, line, code, 0, value, 0, text);
    return code;
}

inline int32_t text_answer(const filter& d, const char* text, void* out, int32_t out_size) {
    if (!out || out_size <= 0) return fail(d, __LINE__, -1005, out_size);
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(out_size - 1));
    std::memcpy(out, text, n);
    static_cast<char*>(out)[n] = '\0';
    return 0;
}

inline int32_t u32_answer(const filter& d, uint32_t value, void* out, int32_t out_size) {
    if (!out || out_size < 4) return fail(d, __LINE__, -1005, out_size);
    std::memcpy(out, &value, 4);
    return 0;
}

template <class F>
int32_t fn_answer(const filter& d, char letter, F fn, void* out, int32_t out_size) {
    if (!out || out_size < 8) return fail(d, __LINE__, -1005, out_size);
    if (!has_slot(*d.row, letter)) fn = nullptr;
    std::memcpy(out, &fn, 8);
    return 0;
}

inline int32_t image_compressions(const filter& d, int32_t query, void* params, void* out, int32_t out_size) {
    PXDIB* info = nullptr;
    void* image = nullptr;
    if (d.core->page_get_ex && *d.core->page_get_ex) {
        (*d.core->page_get_ex)(params, query, &info, &image, 1);
    } else {
        (*d.core->page_get)(params, query, &info, &image);
    }
    const bool writes = info && d.writes_depth((*d.core->bit_depth)(info));
    const bool described = info != nullptr;
    if (info) (*d.core->page_free)(params, info, image);
    int32_t codes[16];
    const int32_t n = writes ? save_compressions(d, codes) : 0;
    if (query == FLTRM_Q_DIB_COMPRESSION_COUNT || query == FLTRM_Q_IMAGE_COMPRESSION_COUNT) {
        if (!described && d.counts_need_page) return 0;
        return u32_answer(d, static_cast<uint32_t>(n), out, out_size);
    }
    return codes_answer(codes, n, out, out_size);
}

}  // namespace detail

// True when the filter's operations are exactly the slots its row names (an operation the row
// does not name is never answered). Not a constant expression in sanitizer builds: check it at
// run time.
inline bool slots_match(const filter& d) {
    using detail::has_slot;
    return has_slot(*d.row, 'D') == (d.detect != nullptr) && has_slot(*d.row, 'H') == (d.header_read != nullptr) &&
           has_slot(*d.row, 'R') == (d.read != nullptr) && has_slot(*d.row, 'W') == (d.write != nullptr) &&
           has_slot(*d.row, 'C') == (d.page_count != nullptr) && has_slot(*d.row, 'F') == (d.state_free != nullptr);
}

namespace detail {

// A component's filter for the one answer (io/fltr_answer.h): its identity from its row of the
// format list, refusals recorded through the component's bound pointers.
struct kit_codec {
    const filter& d;

    int32_t identity(int32_t query, void* out, int32_t out_size, int32_t* result) const {
        const format_row& row = *d.row;
        switch (query) {
            case FLTRM_Q_SHORT_NAME: *result = text_answer(d, row.short_name, out, out_size); return 1;
            case FLTRM_Q_LONG_NAME: *result = text_answer(d, row.long_name, out, out_size); return 1;
            case FLTRM_Q_EXTENSIONS: *result = text_answer(d, row.extensions, out, out_size); return 1;
            case FLTRM_Q_CAPABILITIES: *result = u32_answer(d, row.capabilities, out, out_size); return 1;
            case FLTRM_Q_FORMAT_ID: *result = u32_answer(d, row.format, out, out_size); return 1;
            case FLTRM_Q_PRIORITY:
                *result = u32_answer(d, static_cast<uint32_t>(row.priority), out, out_size);
                return 1;
            case FLTRM_Q_DETECT_ON:
                *result = u32_answer(d, static_cast<uint32_t>(row.detect_on), out, out_size);
                return 1;
            default: return 0;
        }
    }
    int32_t save_compressions(int32_t query, void* out, int32_t out_size) const {
        int32_t codes[16];
        const int32_t n = detail::save_compressions(d, codes);
        if (query == FLTRM_Q_SAVE_COMPRESSIONS) return codes_answer(codes, n, out, out_size);
        return u32_answer(d, static_cast<uint32_t>(n), out, out_size);
    }
    int32_t image_compressions(int32_t query, void* params, void* out, int32_t out_size) const {
        return detail::image_compressions(d, query, params, out, out_size);
    }
    int32_t slot(int32_t query, void* out, int32_t out_size) const {
        switch (query) {
            case FLTRM_Q_DETECT_FN: return fn_answer(d, 'D', d.detect, out, out_size);
            case FLTRM_Q_HEADERREAD_FN: return fn_answer(d, 'H', d.header_read, out, out_size);
            case FLTRM_Q_READ_FN: return fn_answer(d, 'R', d.read, out, out_size);
            case FLTRM_Q_WRITE_FN: return fn_answer(d, 'W', d.write, out, out_size);
            case FLTRM_Q_PAGECOUNT_FN: return fn_answer(d, 'C', d.page_count, out, out_size);
            case FLTRM_Q_STATE_FREE_FN: return fn_answer(d, 'F', d.state_free, out, out_size);
            default: return fn_answer(d, 0, nullptr, out, out_size);  // tile count, page delete and swap, ...
        }
    }
    int32_t control_size(void* out, int32_t out_size) const { return u32_answer(d, d.control_size, out, out_size); }
    void defaults_into(void* block) const {
        if (block) std::memcpy(block, d.defaults, d.control_size);
    }
    void release(void*) const {}
    const control* controls() const { return d.controls; }
    int32_t control_count() const { return d.control_count; }
    bool listed(const control&) const { return true; }
    const void* defaults() const { return d.defaults; }
    void view(const control&, const void*, fltrm_ctrl_get_answer*) const {}
    int32_t store(const control& c, const fltrm_ctrl_set_params* p) const {
        std::memcpy(static_cast<uint8_t*>(p->controls) + c.offset, &p->value, c.size);
        return 0;
    }
    // The names query records the output's size, the others the query.
    int32_t refuse(int32_t query, int64_t detail) const {
        return fail(d, __LINE__, -1005, query == FLTRM_Q_CTRL_NAMES ? detail : query);
    }
    int32_t unknown_control(const char* name) const {
        return fail(d, __LINE__, -512, 0, d.unknown_text ? d.unknown_text : name ? name : "");
    }
    int32_t unknown_query(int32_t query) const { return fail(d, __LINE__, -1005, query); }
};

}  // namespace detail

// Answers query for the filter d (the filter protocol of io/fltrm.h).
inline int32_t describe(const filter& d, int32_t query, void* params, void* out, int32_t out_size) {
    return fltr_answer::describe(detail::kit_codec{d}, query, params, out, out_size);
}

}  // namespace pxkit
