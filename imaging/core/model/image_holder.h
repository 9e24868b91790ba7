// An image handle deleted when its holder goes out of scope, for code that makes or imports an
// image it only needs for a while.
#pragma once

#include <pxcore/pximage.h>

#include "model/px_page.h"

struct px_image_holder {
    HIORRA h = nullptr;
    px_image_holder() = default;
    px_image_holder(const px_image_holder&) = delete;
    px_image_holder& operator=(const px_image_holder&) = delete;
    ~px_image_holder() {
        if (h) iPX_image_delete(h);
    }
};
