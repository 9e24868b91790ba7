// A stand-in for the I/O layer's converted save, for the writer tests while the library has none:
// the image comes from the context's save callbacks and passes through the layout callback's
// conversion object, as the I/O layer does it. The definitions are weak, so the library's own
// take their place as soon as it has them.
#include <memory>
#include <vector>

#include "io/format_converter.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"

namespace {

struct stand_in {
    PXDIB* source = nullptr;
    PXRasterFormatConverter* converter = nullptr;
    std::vector<uint8_t> row;
    void reset() {
        ORb_RCI_delete(converter);
        DIB_info_delete(source);
        converter = nullptr;
        source = nullptr;
    }
    ~stand_in() { reset(); }
};
thread_local stand_in g_save;

}  // namespace

__attribute__((weak)) int32_t IO_DIB_convert_get(IO_context* io, PXDIB** info, FC_layout_fn layouts, void* params,
                                                 int32_t compression) {
    if (info) *info = nullptr;
    g_save.reset();
    if (!io || !io->DIB_get_cb || !io->raster_get_cb || !layouts) return static_cast<int32_t>(KR_ERR(-1005, 0, 0));
    if (io->DIB_get_cb(io->save_image_user, &g_save.source) != 0 || !g_save.source) return KR_error_check();
    if (layouts(g_save.source, params, compression, &g_save.converter) != 0 || !g_save.converter) {
        return KR_error_check();
    }
    PXDIB* out = nullptr;
    DIB_info_create(&out, DIB_width_get(g_save.source), DIB_height_get(g_save.source),
                    ORb_RCI_dst_colorspace_get(g_save.converter), ORb_RCI_dst_channel_count_get(g_save.converter),
                    ORb_RCI_dst_channel_depths_get(g_save.converter));
    if (!out) return KR_error_check();
    PXResolution r{};
    DIB_resolution_get(g_save.source, &r);
    DIB_resolution_set(out, &r);
    if ((DIB_colorspace_get(out) & 0xFF) == 3) {
        DIB_palette_alloc(out);
        ORb_RCI_dst_palette_get(nullptr, g_save.converter, DIB_palette_pointer_get(out), DIB_palette_size_get(out));
    }
    g_save.row.assign(static_cast<size_t>(IO_raster_size_get(g_save.source)), 0);
    *info = out;
    return 0;
}

__attribute__((weak)) int32_t IO_raster_convert_get(IO_context* io, int64_t row, void** out) {
    if (out) *out = nullptr;
    if (!g_save.converter) return static_cast<int32_t>(KR_ERR(-1005, 0, 0));
    if (io->raster_get_cb(io->raster_get_user, row, g_save.row.data()) != 0) return KR_error_check();
    if (out) *out = const_cast<void*>(ORb_RCI_row_convert(g_save.converter, g_save.source, g_save.row.data()));
    return 0;
}
