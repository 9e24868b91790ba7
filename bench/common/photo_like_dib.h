// The photo-like picture as a pxcore raster of 8-bit RGB, made once per program and size.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "model/px_dib.h"
#include "model/px_page.h"
#include "photo_like.h"

namespace bench_picture {

inline PXDIB* photo_like_dib(int64_t width, int64_t height) {
    static std::map<std::pair<int64_t, int64_t>, PXDIB*> made;
    PXDIB*& dib = made[{width, height}];
    if (!dib) {
        dib = DIB_object_create(width, height, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8));
        dib->RasterAlloc();
        fill_photo_like(width, height, [d = dib](int64_t y) { return static_cast<uint8_t*>(d->RowPtrGetForWrite(y)); });
    }
    return dib;
}

// An image over a copy of that raster, made once per program and size; operations change it in
// place, which the timing of one operation after another does not mind.
inline HIORRA photo_like_page(int64_t width, int64_t height) {
    static std::map<std::pair<int64_t, int64_t>, HIORRA> made;
    HIORRA& image = made[{width, height}];
    if (!image) ORb_image_create_from_DIB(photo_like_dib(width, height)->Duplicate(), &image);
    return image;
}

}  // namespace bench_picture
