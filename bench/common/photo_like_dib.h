// The photo-like picture as a pxcore raster of 8-bit RGB, made once per program.
#pragma once

#include <cstdint>

#include "model/px_dib.h"
#include "photo_like.h"

namespace bench_picture {

inline PXDIB* photo_like_dib(int64_t width, int64_t height) {
    static PXDIB* dib = [&] {
        PXDIB* d = DIB_object_create(width, height, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8));
        d->RasterAlloc();
        fill_photo_like(width, height, [d](int64_t y) { return static_cast<uint8_t*>(d->RowPtrGetForWrite(y)); });
        return d;
    }();
    return dib;
}

}  // namespace bench_picture
