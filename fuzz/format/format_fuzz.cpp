// One format family's reader on outside bytes, the same steps for every family: detection (bytes
// that none of the family's formats claims stop there; the family's formats detect even where they
// are registered with detection off), the page count with its page cache, and
// the header read and the full load of the first two pages through the memory load road, with
// every metadata item the reader reports read to its last byte. What must hold: a load that
// succeeds gives the image its header read described.
//
// Built once per family by qvx_add_format_fuzzer (fuzz/formats.cmake); QVX_FUZZ_FORMATS lists the
// family's format numbers (FMT_<ID> names or bare numbers).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "page_load_check.h"

#ifndef QVX_FUZZ_FORMATS
#error "QVX_FUZZ_FORMATS lists the formats this target is built for (qvx_add_format_fuzzer FORMAT)"
#endif

namespace {

constexpr uint32_t kFormats[] = {QVX_FUZZ_FORMATS};

bool ours(uint32_t format) { return std::find(std::begin(kFormats), std::end(kFormats), format) != std::end(kFormats); }

// The bytes as a memory stream of a fresh context (the reader never writes to it).
void attach(IO_context_scope& io, const uint8_t* data, size_t size) {
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    // Formats registered with detection off (TXT) take part here, at their own priority.
    for (uint32_t f : kFormats) {
        int32_t on = 0, priority = 0;
        if (ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, f, &on, &priority) && !on)
            ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, f, 1, priority);
    }
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, item_read);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KR_error_clear();
    uint32_t format = 0;
    {
        IO_context_scope io;
        attach(io, data, size);
        int32_t position = -1;
        ORb_fltrm_filter_detect(io.get(), &position, &format);
    }
    KR_error_clear();
    if (!ours(format)) return 0;
    {
        IO_context_scope io;
        attach(io, data, size);
        uint32_t pages = 0;
        fltrm_file_state* state = nullptr;
        ORb_fltrm_PAGECOUNT_call(FLTRM_KIND_FORMAT, format, io.get(), &pages, &state);
        if (state) ORb_fltrm_file_state_free(FLTRM_KIND_FORMAT, format, state);
    }
    KR_error_clear();
    for (int32_t page = 1; page <= 2; ++page) {
        PXDIB* described = nullptr;
        {
            IO_context_scope io;
            attach(io, data, size);
            int32_t compression = 0;
            ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, format, io.get(), &described, &compression, page, nullptr);
        }
        const bool header_ok = KR_error_check() == 0 && described;
        KR_error_clear();
        check_load_matches_header(format, data, size, page, described, header_ok);
    }
    return 0;
}
