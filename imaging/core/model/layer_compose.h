// Pixel work of layer recomposition: bringing a layer image into the composite's pixel structure,
// and combining it into the composite. The combining is image processing's (the rectangle copy,
// the layer blend and the percentage blend), which installs it here: the image model cannot call
// the processing library itself.
#pragma once

#include <cstdint>

#include "px_channel_depths.h"
#include "px_colorspace.h"
#include "px_page.h"

// A new image with the layer's pixels in that colour space and those channel depths (raises the
// library exception when the pair has no conversion route).
HIORRA layer_convert(HIORRA layer, const PXColorSpace& colorspace, const PXChannelDepths& depths);

enum class layer_blend_mode {
    paste,    // the layer's samples replace the composite's
    alpha,    // the layer's alpha channel (at alpha_index) lays it over the composite
    percent,  // every sample mixed: percent of the layer, the rest of the composite
};

struct layer_blend_request {
    layer_blend_mode mode = layer_blend_mode::paste;
    int64_t x = 0;  // the layer's top-left pixel in composite coordinates
    int64_t y = 0;
    int64_t alpha_index = 0;
    double percent = 100;
    // Region of the layer (mask position relative to the layer): with a valid mask only the
    // layer's pixels inside it take part.
    const PXROIRecord* region = nullptr;
};

// Combines the layer (already in the composite's colour channels and depths, plus its alpha
// channel in alpha mode) into the composite over their overlap; parts outside the composite are
// cut. Returns 0 or the error count.
using layer_blend_fn = int32_t (*)(HIORRA composite, HIORRA layer, const layer_blend_request& request);
void ORb_layer_blend_operation_set(layer_blend_fn fn);
// Runs the installed combining; without one, -900 is recorded and the composite stays as it is.
int32_t layer_blend(HIORRA composite, HIORRA layer, const layer_blend_request& request);
