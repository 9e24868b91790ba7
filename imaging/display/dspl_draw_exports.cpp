// Exported draw calls. They leave the calling thread's error stack as it is and answer its error
// count, as every display export does.
#include <pxcore/pxdspl.h>

#include "dspl_draw.h"
#include "runtime/frame.h"

namespace {

constexpr px_frame::options kUncleared{false, px_frame::lock::none, px_frame::result::error_count};

win::HWND window_of(void* w) { return static_cast<win::HWND>(w); }
win::HDC dc_of(void* d) { return static_cast<win::HDC>(d); }

}  // namespace

PX_status PX_dspl_image_draw(HIORRA image, int32_t group, void* window, void* dc, PXDsplRect* placement) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_image_draw(image, group, window_of(window), dc_of(dc), placement); });
}

PX_status PX_dspl_artx_image_draw(HIORRA image, int32_t group, void* annotation, void* window, void* dc,
                                  PXDsplRect* placement) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_artx_image_draw(image, group, annotation, window_of(window), dc_of(dc), placement);
    });
}

PX_status PX_dspl_image_calc(HIORRA image, int32_t group, void* window, void* dc, PXDsplRect* placement) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_image_calc(image, group, window_of(window), dc_of(dc), placement); });
}
