// The one answer of the filter protocol (io/fltrm.h) for a filter described as data, written once
// for the core's built-in codecs (io/fltr_descriptor.cpp) and for the components' filters
// (components/kit/component_filter.h). A component links nothing of the core, so the answer is a
// header of templates over a Codec, which supplies what the two kinds of filter keep apart: where
// their identity comes from, their compressions and operation slots, what a control's value can do,
// and how a refusal is recorded (through the core, or through the component's bound pointers).
//
// A Codec has:
//   int32_t identity(int32_t query, void* out, int32_t out_size, int32_t* result) const
//       1 and *result for the names, extensions, capabilities, format id, priority and detection
//       switch; 0 for another query
//   int32_t save_compressions(int32_t query, void* out, int32_t out_size) const      queries 4, 5
//   int32_t image_compressions(int32_t query, void* params, void* out, int32_t out_size) const
//                                                                                    6, 7, 38, 39
//   int32_t slot(int32_t query, void* out, int32_t out_size) const                 queries 10-21
//   int32_t control_size(void* out, int32_t out_size) const                               32
//   void defaults_into(void* block) const, void release(void* block) const              33, 34
//   const Control* controls() const, int32_t control_count() const
//   bool listed(const Control&) const                                  named by query 35
//   const void* defaults() const                                       the static defaults
//   void view(const Control&, const void* block, fltrm_ctrl_get_answer*) const   a get's answer
//   int32_t store(const Control&, const fltrm_ctrl_set_params*) const            a set's value
//   int32_t refuse(int32_t query, int64_t detail) const    a request the answer cannot serve
//   int32_t unknown_control(const char* name) const, int32_t unknown_query(int32_t query) const
// where a Control has `name`, `type`, `size` and `offset`.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/fltrm.h"

namespace fltr_answer {

template <class Codec>
auto control_find(const Codec& c, const char* name) -> decltype(c.controls()) {
    for (int32_t i = 0; name && i < c.control_count(); ++i) {
        if (std::strcmp(c.controls()[i].name, name) == 0) return &c.controls()[i];
    }
    return nullptr;
}

// Query 35: the number of listed controls, then as many of their names as the output holds.
template <class Codec>
int32_t control_names(const Codec& c, void* out, int32_t out_size) {
    if (!out || out_size < 8) return c.refuse(FLTRM_Q_CTRL_NAMES, out_size);
    int64_t listed = 0;
    for (int32_t i = 0; i < c.control_count(); ++i) listed += c.listed(c.controls()[i]) ? 1 : 0;
    std::memcpy(out, &listed, 8);
    const int32_t fit = (out_size - 8) / 8;
    int32_t written = 0;
    for (int32_t i = 0; i < c.control_count() && written < fit; ++i) {
        if (!c.listed(c.controls()[i])) continue;
        const char* name = c.controls()[i].name;
        std::memcpy(static_cast<uint8_t*>(out) + 8 + 8 * written, &name, 8);
        ++written;
    }
    return 0;
}

// Query 36: the control's type, size and value in the block the request names (the defaults
// when it names none, or asks for them).
template <class Codec>
int32_t control_get(const Codec& c, const fltrm_ctrl_get_params* p, void* out, int32_t out_size) {
    if (!p) return c.refuse(FLTRM_Q_CTRL_GET, 0);
    const auto* control = control_find(c, p->name);
    if (!control) return c.unknown_control(p->name);
    if (!out || out_size < static_cast<int32_t>(sizeof(fltrm_ctrl_get_answer))) {
        return c.refuse(FLTRM_Q_CTRL_GET, out_size);
    }
    const void* block = !p->selector && p->controls ? p->controls : c.defaults();
    fltrm_ctrl_get_answer answer{control->type, control->size, static_cast<const uint8_t*>(block) + control->offset};
    c.view(*control, block, &answer);
    std::memcpy(out, &answer, sizeof(answer));
    return 0;
}

// Query 37: the request's value into the control block it names.
template <class Codec>
int32_t control_set(const Codec& c, const fltrm_ctrl_set_params* p) {
    if (!p) return c.refuse(FLTRM_Q_CTRL_SET, 0);
    const auto* control = control_find(c, p->name);
    if (!control) return c.unknown_control(p->name);
    if (!p->controls) return c.refuse(FLTRM_Q_CTRL_SET, 1);
    return c.store(*control, p);
}

// Answers query for the filter c.
template <class Codec>
int32_t describe(const Codec& c, int32_t query, void* params, void* out, int32_t out_size) {
    int32_t identity = 0;
    if (c.identity(query, out, out_size, &identity)) return identity;
    switch (query) {
        case FLTRM_Q_SAVE_COMPRESSIONS:
        case FLTRM_Q_SAVE_COMPRESSION_COUNT: return c.save_compressions(query, out, out_size);
        case FLTRM_Q_DIB_COMPRESSIONS:
        case FLTRM_Q_DIB_COMPRESSION_COUNT:
        case FLTRM_Q_IMAGE_COMPRESSIONS:
        case FLTRM_Q_IMAGE_COMPRESSION_COUNT: return c.image_compressions(query, params, out, out_size);
        case FLTRM_Q_CTRL_SIZE: return c.control_size(out, out_size);
        case FLTRM_Q_CTRL_DEFAULTS: c.defaults_into(params); return 0;
        case FLTRM_Q_CTRL_RELEASE: c.release(params); return 0;
        case FLTRM_Q_CTRL_NAMES: return control_names(c, out, out_size);
        case FLTRM_Q_CTRL_GET: return control_get(c, static_cast<const fltrm_ctrl_get_params*>(params), out, out_size);
        case FLTRM_Q_CTRL_SET: return control_set(c, static_cast<const fltrm_ctrl_set_params*>(params));
        default:
            if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_TILEGEOMETRY_FN) return c.slot(query, out, out_size);
            return c.unknown_query(query);
    }
}

}  // namespace fltr_answer
