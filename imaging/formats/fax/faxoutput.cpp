// Writing a raw fax page: the image is brought to 1 bit per pixel (indexed), G4 takes its rows as
// run-ends rows, G3 and G3 2-D as packed rows; the data goes out from the current stream position.
#include "ccitt.h"
#include "fax_pvt.h"
#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

// Converts the image, checks the result and hands it to the encoder for the requested compression,
// whose status becomes the return value. No header is written here, so width, height and colour
// sense go to the encoder only as arguments. Without controls the default fill order, packing and
// K factor apply.
int32_t FAX_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    const FaxControlBlock& c = controls ? *static_cast<const FaxControlBlock*>(controls) : FAX_control_defaults();
    if (compression != FLTR_COMPRESSION_CCITT_G3 && compression != FLTR_COMPRESSION_CCITT_G4 &&
        compression != FLTR_COMPRESSION_CCITT_G3_2D) {
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, compression, 0);
    }
    fltr_tag_scope t;
    fltr_info_scope converted;
    const int32_t status =
        compression == FLTR_COMPRESSION_CCITT_G4
            ? IO_DIB_convert_get_runends(io, &converted.info, FAX_write_conversion, nullptr, compression)
            : IO_DIB_convert_get(io, &converted.info, FAX_write_conversion, nullptr, compression);
    const int64_t depth = converted.info ? DIB_bit_depth_get(converted.info) : 0;
    if (status != 0 || !converted.info || depth != 1) {
        const int64_t source_depth = io->saved_info ? DIB_bit_depth_get(io->saved_info) : depth;
        // A conversion that left no image but did record an error keeps that error. Otherwise the
        // depth error is raised, with the depth of the source image if there is one, since that is
        // what the caller supplied.
        if (!KR_error_check() || converted.info) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, source_depth, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t width = DIB_width_get(info);
    const int64_t height = DIB_height_get(info);
    // Tested in 64 bits, before the height is narrowed to 32 bits for the encoders.
    if (width <= 0 || height <= 0 || width > static_cast<int64_t>(FAX_MAX_SIZE) ||
        height > static_cast<int64_t>(FAX_MAX_SIZE)) {
        return KR_FAIL(KR_E_PARAMETERS_OUT_LIMITS, width, height);
    }
    const auto rows = static_cast<uint32_t>(height);
    const auto fill = static_cast<int32_t>(c.fill_order);
    const int32_t white = FAX_white_is_one(info);
    switch (compression) {
        case FLTR_COMPRESSION_CCITT_G3: {
            // Packed output selects the code with byte-aligned EOLs, and the same choice is passed
            // again as a flag below.
            const uint32_t code = c.packed ? CCITT_G3_EOL_ALIGN : CCITT_G3_EOL;
            return CCITT_encode_1D(io, t.tag, info, fill, code, white, rows, 0, 1, code == CCITT_G3_EOL_ALIGN, 1);
        }
        case FLTR_COMPRESSION_CCITT_G3_2D:
            return CCITT_encode_2D(io, t.tag, info, fill, CCITT_G3_2D_ALIGN, c.k_factor, white, rows, 0, 1);
        // Only G4 can get here, as the check at the top refused other codes.
        default: return CCITT_encode_G4(io, t.tag, info, fill, CCITT_G4, white, rows, 0);
    }
}
