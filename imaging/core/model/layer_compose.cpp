/*
 * Converts a layer image into a given pixel structure and passes blending on to a function that
 * another library installs at run time.
 */
#include "layer_compose.h"

#include <atomic>
#include <memory>
#include <vector>

#include "colour/colorspace_engine.h"
#include "px_dib.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

std::atomic<layer_blend_fn> g_layer_blend{nullptr};

}  // namespace

HIORRA layer_convert(HIORRA layer, const PXColorSpace& colorspace, const PXChannelDepths& depths) {
    const PXDIB* source = page_dib(layer);
    if (!source || source->IsEmpty()) PX_RAISE(-1005, nullptr, 0, 0);
    const int64_t w = source->WidthGet(), h = source->HeightGet();
    std::unique_ptr<PXColorSpaceConverter> engine(
        PXColorSpaceConverter_new_from_dib(source, colorspace, depths.Data(), depths.Count(), nullptr));
    std::unique_ptr<PXDIB> target(engine->ConvertDIB(const_cast<PXDIB*>(source)));
    HIORRA made = nullptr;
    // Only records added by the next call count as failure, so older ones on the stack do no harm.
    // release() gives up the DIB before the call.
    const int32_t before = KR_error_check();
    ORb_image_create_from_DIB(target.release(), &made);
    if (!made || KR_error_check() != before) {
        if (made) iPX_image_delete(made);
        PX_RAISE(-1000, nullptr, w, h);
    }
    return made;
}

void ORb_layer_blend_operation_set(layer_blend_fn fn) { g_layer_blend.store(fn); }

int32_t layer_blend(HIORRA composite, HIORRA layer, const layer_blend_request& request) {
    // Loaded once, so the pointer tested is the one called even if another thread installs a new
    // one.
    const layer_blend_fn fn = g_layer_blend.load();
    if (!fn) return KR_FAIL(-900, 0, 0);
    return fn(composite, layer, request);
}
