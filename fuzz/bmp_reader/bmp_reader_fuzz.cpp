// The BMP, ICO/CUR and CLP readers of pxcore on outside bytes: detection, the header read and the
// full load into a real page through the memory load road, for the first two pages.
// What must hold: a load that succeeds gives the image its header read described.
#include <cstdint>
#include <cstdlib>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/load_roads.h"
#include "model/dib_info.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "page_load_check.h"

namespace {

bool ours(uint32_t format) { return format == FMT_BMP || format == FMT_CLP || format == FMT_ICO || format == FMT_CUR; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KR_error_clear();
    uint32_t format = 0;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size), static_cast<int64_t>(size));
        int32_t position = -1;
        ORb_fltrm_filter_detect(io.get(), &position, &format);
    }
    KR_error_clear();
    if (!ours(format)) return 0;
    for (int32_t page = 1; page <= 2; ++page) {
        PXDIB* described = nullptr;
        {
            IO_context_scope io;
            IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data), static_cast<int64_t>(size),
                          static_cast<int64_t>(size));
            int32_t compression = 0;
            ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, format, io.get(), &described, &compression, page, nullptr);
        }
        const bool header_ok = KR_error_check() == 0 && described;
        KR_error_clear();
        check_load_matches_header(format, data, size, page, described, header_ok);
    }
    return 0;
}
