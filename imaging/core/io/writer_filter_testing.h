// A write-only format filter for tests that watch what a save hands a writer: it answers the
// manager's queries for one format number, names and write entry, and nothing else.
#pragma once

#include <cstdint>

#include "fltrm.h"
#include "fltrm_manager.h"

namespace io_test {

struct writer_filter_names {
    const char* short_name;  // also the format's name in the manager's lists
    const char* long_name;
    const char* extensions;  // "*.ext"
};

// The query answerer of a writer of format `Format`; register it with ORb_fltrm_filter_register.
template <uint32_t Format, const writer_filter_names& Names, fltrm_write_fn Write>
int32_t writer_filter_info(uint32_t, int32_t query, void*, uint64_t, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(Format, out, out_size);
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text(Names.short_name, out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text(Names.long_name, out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text(Names.extensions, out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(FLTRM_CAP_WRITE, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(5000, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(0, out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(0, out, out_size);
        case FLTRM_Q_WRITE_FN: return fltrm_answer_fn(reinterpret_cast<void (*)()>(Write), out, out_size);
        default: break;
    }
    if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) return 0;
    return fltrm_answer_unknown(query);
}

// Keeps the writer registered while it lives.
template <uint32_t Format, const writer_filter_names& Names, fltrm_write_fn Write>
struct registered_writer {
    registered_writer() { ORb_fltrm_filter_register(writer_filter_info<Format, Names, Write>); }
    ~registered_writer() { ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, Format); }
};

}  // namespace io_test
