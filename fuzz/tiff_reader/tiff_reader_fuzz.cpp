// The TIFF reader of pxcore on outside bytes: the page count with its page cache, the header read
// and the full load of the first pages through the memory load road, then a page delete and a
// swap on a copy in memory. What must hold: a load that succeeds gives the image its header read
// described, every metadata item holds the bytes its count says, and nothing hangs on a chain
// that loops.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "io/load_roads.h"
#include "model/dib_info.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "page_load_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, item_read);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KR_error_clear();
    std::vector<uint8_t> copy(data, data + size);
    uint32_t pages = 0;
    fltrm_file_state* state = nullptr;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(size), static_cast<int64_t>(size));
        // As a caller does: a count that failed leaves no cache to work from.
        if (ORb_fltrm_PAGECOUNT_call(FLTRM_KIND_FORMAT, FMT_TIFF, io.get(), &pages, &state) != 0 && state) {
            ORb_fltrm_file_state_free(FLTRM_KIND_FORMAT, FMT_TIFF, state);
            state = nullptr;
        }
    }
    KR_error_clear();
    for (int32_t page = 1; page <= 2; ++page) {
        PXDIB* described = nullptr;
        {
            IO_context_scope io;
            IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(size), static_cast<int64_t>(size));
            int32_t compression = 0;
            // From the cache, which numbers only pages with image data ...
            PXDIB* cached = nullptr;
            ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, FMT_TIFF, io.get(), &cached, &compression, page, state);
            DIB_info_delete(cached);
            KR_error_clear();
            // ... and from the file, as the load below reads it.
            IO_seek(io.get(), 0, 0);
            ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, FMT_TIFF, io.get(), &described, &compression, page, nullptr);
        }
        const bool header_ok = KR_error_check() == 0 && described;
        KR_error_clear();
        check_load_matches_header(FMT_TIFF, data, size, page, described, header_ok);
    }
    if (state) {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(size), static_cast<int64_t>(size));
        ORb_fltrm_PAGESWAP_call(FLTRM_KIND_FORMAT, FMT_TIFF, io.get(), 1, 2, state);
        KR_error_clear();
        ORb_fltrm_PAGEDELETE_call(FLTRM_KIND_FORMAT, FMT_TIFF, io.get(), 1, 1, state);
        KR_error_clear();
        ORb_fltrm_file_state_free(FLTRM_KIND_FORMAT, FMT_TIFF, state);
    }
    KR_error_clear();
    return 0;
}
