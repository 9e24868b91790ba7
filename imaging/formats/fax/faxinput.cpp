// Reading a raw fax page: the size comes from the controls, the CCITT codec decodes from the
// current stream position. G3 and G4 pages arrive as run-ends rows, G3 2-D pages as packed rows.
#include "ccitt.h"
#include "fax_pvt.h"
#include "io/fltr_scopes.h"
#include "io/io_budget.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

int32_t fax_read(IO_context* io, void* controls, uint32_t format) {
    // Without controls the defaults apply, and they pass through the same size check.
    const FaxControlBlock& c = controls ? *static_cast<const FaxControlBlock*>(controls) : FAX_control_defaults();
    if (c.width == 0 || c.height == 0 || c.width > FAX_MAX_SIZE || c.height > FAX_MAX_SIZE) {
        return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, static_cast<int64_t>(c.width), static_cast<int64_t>(c.height));
    }
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    // The input buffer is allocated under this tag; no return below frees it by hand.
    fltr_tag_scope t;
    FaxPage p;
    p.width = static_cast<int64_t>(c.width);
    p.height = static_cast<int64_t>(c.height);
    // Has to agree with the create call below: packed rows go with IO_DIB_create_ex, run ends with
    // IO_DIB_create_runends.
    p.layout = format == FMT_G32D ? FAX_DIB_ROWS : FAX_DIB_RUNENDS;
    // Raw fax data states no resolution, so it is recorded as 0/1 on both axes.
    p.resolution = PXResolution{0, 1, 0, 1, 2};
    fltr_info_scope page;
    page.info = FAX_describe(p);
    if (!page.info) return KR_error_check();
    // How many rows are counted as one-dimensional: all of them for G3, one for G3 2-D, none for
    // G4. On a 1000-row page that is 1000, 1 and 0.
    const int64_t rows_1d = format == FMT_G3 ? p.height : format == FMT_G32D ? 1 : 0;
    // Compares the claimed size with the stream length before the image is created, since the size
    // comes from the caller and not from the data.
    if (CCITT_page_budget_check(page.info, rows_1d, IO_stream_length_get(io)) != 0) return KR_error_check();
    int32_t status = format == FMT_G32D ? IO_DIB_create_ex(io, page.info) : IO_DIB_create_runends(io, page.info);
    if (status != 0) return status;
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &p.resolution);
    auto* buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(t.tag, CCITT_INPUT_BUFFER));
    if (!buffer) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, CCITT_INPUT_BUFFER, t.tag);
    const auto width = static_cast<uint32_t>(c.width);
    const auto rows = static_cast<uint32_t>(c.height);
    const auto fill = static_cast<int32_t>(c.fill_order);
    // The decoders' results are not looked at here; errors are picked up from the error stack by
    // KR_error_check, after the short-row warning has been given.
    switch (format) {
        case FMT_G3:
            // One-dimensional rows separated by EOL codes, with or without fill bits.
            CCITT_decode_1D(io, t.tag, buffer, CCITT_INPUT_BUFFER, width, rows, rows, 0, fill, CCITT_G3_EOL_ALIGN, 1, 0,
                            0, 0, 0);
            FAX_short_rows_warn(width);
            return KR_error_check();
        case FMT_G32D:
            CCITT_decode_2D(io, t.tag, buffer, CCITT_INPUT_BUFFER, width, rows, rows, 0, fill, CCITT_G3_2D, 1, 2, 0);
            FAX_short_rows_warn(width);
            return KR_error_check();
        // Only G4 gets here, as the three readers below pass no other format.
        default:
            CCITT_decode_G4(io, t.tag, buffer, CCITT_INPUT_BUFFER, width, rows, rows, 0, fill, CCITT_G4, 1, 0, 0);
            FAX_short_rows_warn(width);
            return KR_error_check();
    }
}

}  // namespace

// The three readers differ only in the format constant, which selects layout, row count and
// decoder in fax_read.
int32_t G3_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    return fax_read(io, controls, FMT_G3);
}

int32_t G32D_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    return fax_read(io, controls, FMT_G32D);
}

int32_t G4_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    return fax_read(io, controls, FMT_G4);
}
