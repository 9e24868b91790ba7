#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include "framework/qvx_service_impl.h"
#include "raster_conversion_service.h"

int main(int argc, char** argv) {
    qvx_service::install_pending_signal_handlers();
    int code = 0;
    {
        pixelpress::raster_conversion_service service;
        // A failed start-up exits non-zero.
        code = qvx_service::run_service_program(service, argc, argv);
    }
    // The text layout's fonts and font configuration are process-wide: released once nothing
    // draws any more, so that the process ends with nothing of them held.
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
    FcFini();
    return code;
}
