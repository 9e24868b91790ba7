// The writers' road to the image being saved: the I/O layer's converted save.
#include "dib_bitmap.h"
#include "io/io_exchange.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

int32_t BMP_save_convert_get(IO_context* io, PXDIB** info, FC_layout_fn layouts, void* params, int32_t compression) {
    if (info) *info = nullptr;
    return IO_DIB_convert_get(io, info, layouts, params, compression);
}

int32_t BMP_save_row_get(IO_context* io, int64_t row, const uint8_t** out) {
    void* p = nullptr;
    const int32_t status = IO_raster_convert_get(io, row, &p);
    if (out) *out = static_cast<const uint8_t*>(p);
    return status != 0 ? status : (p ? 0 : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, row, 0));
}
