#include "io_colour.h"

#include <memory>
#include <new>
#include <vector>

#include "colorspace_engine.h"
#include "icc_converter.h"
#include "icc_manager.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

struct load_conversion {
    std::unique_ptr<PXColorConverter> profile;
    std::unique_ptr<PXColorSpaceConverter> engine;
    int64_t width = 0;
    int64_t row_bytes = 0;
    std::vector<uint8_t> row;
};

}  // namespace

void IO_load_profile_conversion_set(IO_context* io, const PXDIB* info) {
    if (!io || !info || io->colour_converter || !ORr_cpm_global_profiles_loaded()) return;
    const int32_t id = info->ColorSpaceGet().id();
    if ((id != PX_CS_RGB && id != PX_CS_CMYK) || info->KindGet() != PX_DIB_KIND_STD) return;
    CPH* input = nullptr;
    CPH* working = nullptr;
    ORr_cpm_global_cph_get_for_colorspace(1, id, &input);
    ORr_cpm_global_cph_get_for_colorspace(0, id, &working);
    const int32_t before = KR_err_count_get();
    try {
        auto c = std::make_unique<load_conversion>();
        PXColorConverter* made = nullptr;
        if (ORb_icc_color_converter_create_from_handles(input, working, 0, 0, &made) != 0 || !made) return;
        c->profile.reset(made);
        PXConversionOptions options{};
        options.custom_converter = static_cast<PXCustomColorConverter*>(made);
        const PXChannelDepths& depths = info->DepthsGet();
        c->engine.reset(new PXColorSpaceConverter(info->ColorSpaceGet(), PXColorSpaceAttribs(), depths,
                                                  info->ColorSpaceGet(), depths.Data(), depths.Count(), &options, 0,
                                                  nullptr, nullptr));
        c->width = info->WidthGet();
        c->row_bytes = c->width * depths.Count() * (depths.StorageBits() / 8);
        c->row.resize(static_cast<std::size_t>(c->row_bytes));
        io->colour_converter = c.release();
    } catch (const PXException&) {
    } catch (const std::bad_alloc&) {
    }
    // Without a conversion the image loads as it is stored; nothing of the attempt stays recorded.
    while (KR_err_count_get() > before) KR_err_record_remove(static_cast<uint32_t>(KR_err_count_get() - 1));
}

void IO_load_profile_conversion_release(IO_context* io) {
    if (!io) return;
    delete static_cast<load_conversion*>(io->colour_converter);
    io->colour_converter = nullptr;
    io->icc_converter = nullptr;
}

const void* IO_load_profile_row_convert(IO_context* io, const void* row, int64_t byte_count) {
    auto* c = io ? static_cast<load_conversion*>(io->colour_converter) : nullptr;
    if (!c || !row || byte_count < c->row_bytes) return row;
    c->engine->ApplyToRaster(row, c->row.data(), c->width);
    return c->row.data();
}

int32_t IO_ICC_output_profile_get(IO_context* io, CPH** handle) {
    if (!handle) return 0;
    *handle = nullptr;
    if (!io || !io->attribute_get_cb) return 0;
    // Attribute 18 of the save chain: the page's own profile.
    void* own = nullptr;
    IO_attribute_get(io, 18, &own);
    if (ORr_cph_is_valid(static_cast<CPH*>(own))) *handle = static_cast<CPH*>(own);
    return 0;
}
