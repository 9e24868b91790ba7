// The DICOM reader filter on outside bytes. The first byte picks the page (1 to 4); the rest is
// the stream. Detection, then the page count with a file-state slot, the header read and the read
// of that page with the state, then the memory load road without one. What must hold: nothing
// crashes or reads out of bounds, a header read that fails leaves the stream where it was, a page
// that loads has the size its header read described, and the file state is released whole.
#include <cstdint>
#include <cstdlib>

#include "dcm_read.h"
#include "dicom_component.h"
#include "io/io_context.h"
#include "page_load_check.h"
#include "runtime/kr_err.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t page = 1 + data[0] % 4;
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    KR_error_clear();
    IO_context_scope io;
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(bytes), static_cast<int64_t>(length), static_cast<int64_t>(length));
    if (!med::DCM_filter_detect(io.get(), bytes, static_cast<int32_t>(length < 256 ? length : 256))) return 0;

    fltrm_file_state* state = nullptr;
    uint32_t pages = 0;
    med::DCM_filter_page_count(io.get(), nullptr, &pages, &state);
    KR_error_clear();
    PXDIB* described = nullptr;
    int32_t compression = 0;
    const int64_t before = IO_tell(io.get());
    const bool header_ok =
        med::DCM_filter_header_read(io.get(), &described, &compression, nullptr, page, state) == 0 && described;
    if (!header_ok && IO_tell(io.get()) != before) std::abort();
    KR_error_clear();
    med::DCM_file_state_release(state);
    check_load_matches_header(med::kDicomFormat, bytes, length, page, described, header_ok);
    return 0;
}
