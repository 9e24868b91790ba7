#include "depth_changer.h"

#include <memory>
#include <new>
#include <vector>

#include "model/px_channel_depths.h"
#include "model/px_dib.h"
#include "model/gray_window.h"
#include "model/page_attributes.h"
#include "model/px_dib_runends.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "model/px_raster_accessor.h"
#include "model/raster_pack.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

struct row_buffer {
    const PXChannelDepths& depths;
    void* data;
    ~row_buffer() { depths.RowBufferFree(data); }
};

}  // namespace

namespace {

// The DIB rebuilt; a given window reader delivers samples already at the new depths.
PXDIB* depths_changed(const PXDIB& source, const int64_t* depths, int64_t count, int32_t mode,
                      const PXMedLinearGrayLUT* window) {
    // A DIB without pixels has no rows to read.
    if (source.IsEmpty()) PX_RAISE(-401, "Depth conversion could not be applied to NULL or non-raster images.", 0, 0);
    if (!depths) PX_RAISE(-401, "NULL is not suitable as depths array.", 0, 0);
    if (count != source.ChannelCount())
        PX_RAISE(-401, "Channel quantity must be the same.", count, source.ChannelCount());
    const int32_t id = source.ColorSpaceGet().id();
    for (int64_t i = 0; i < count; ++i) {
        const int64_t limit = id == PX_COLORSPACE_INDEXED ? 8 : 32;
        if (depths[i] < 1 || depths[i] > limit) PX_RAISE(-401, "Unsupported channel depth specified.", depths[i], i);
    }
    const PXChannelDepths& from = source.DepthsGet();
    const PXChannelDepths to(depths, count);

    // The stored samples are read as they are. Keeping values leaves them so and the writer clamps
    // them to the new maxima; otherwise every channel is scaled by its own pair of depths (also
    // when the first channel keeps its depth, which the model's normalizing factory would read as
    // an unchanged structure).
    std::unique_ptr<PXRasterAccessor> reader(window ? window->AccessorCreate(from, to) : from.SimpleAccessorCreate());
    std::unique_ptr<PXRasterAccessor> writer(to.SimpleAccessorCreate());
    if (!reader || !writer) PX_RAISE(-1000, nullptr, 0, 0);
    const bool rescale = !window && mode != PX_DEPTHS_KEEP_VALUES && !(from == to);
    std::unique_ptr<PXDepthConverter> scale(rescale ? new PXDepthConverter(from, to) : nullptr);
    std::vector<int32_t> pixel(static_cast<std::size_t>(count));

    std::unique_ptr<PXDIB> result(DIB_object_create(source.WidthGet(), source.HeightGet(), source.ColorSpaceGet(), to));
    result->RasterAlloc();
    PXDIB::AttributesCopy(result.get(), &source);

    auto& src = const_cast<PXDIB&>(source);
    const int64_t width = source.WidthGet();
    auto* runends = dynamic_cast<PXDIBRunEnds*>(result.get());
    std::unique_ptr<row_buffer> assembled;
    if (runends) assembled.reset(new row_buffer{to, to.RowBufferAlloc(width)});
    for (int64_t y = 0; y < source.HeightGet(); ++y) {
        reader->Attach(src.RowPtrGet(y), width);
        writer->Attach(runends ? assembled->data : result->RowPtrGetForWrite(y), width);
        for (int64_t x = 0; x < width; ++x) {
            const int32_t* in = reader->ReadNext();
            if (!scale) {
                writer->WriteValues(in);
                continue;
            }
            for (int64_t c = 0; c < count; ++c) {
                const uint64_t v = static_cast<uint32_t>(in[c]);
                pixel[c] = static_cast<int32_t>((uint64_t{scale->working_max[c]} * v + scale->storage_round[c]) /
                                                scale->storage_max[c]);
            }
            writer->WriteValues(pixel.data());
        }
        writer->FinishRow();
        if (runends)
            runends->RowSet(y, runs_row_duplicate(static_cast<const int64_t*>(assembled->data)));
        else
            result->RowFlush(y);
        src.RowFlush(y);
    }
    result->Flush();

    if (id == PX_COLORSPACE_INDEXED && source.PaletteGet()) {
        std::unique_ptr<PXPalette> reduced(PXPalette_reduce(source.PaletteGet(), depths[0]));
        if (reduced) result->PaletteSet(reduced.get());
    }
    return result.release();
}

}  // namespace

PXDIB* PX_DIB_channel_depths_change(const PXDIB& source, const int64_t* depths, int64_t count, int32_t mode) {
    return depths_changed(source, depths, count, mode, nullptr);
}

int32_t iPX_image_channel_depths_change(HIORRA image, const int64_t* depths, int32_t mode) {
    try {
        PXPage* page = page_of(image);
        if (!page || page->IsVector() || !page->DIBGet())
            PX_RAISE(-401, "Depth conversion could not be applied to NULL or non-raster images.", 0, 0);
        if (!depths) PX_RAISE(-401, "NULL is not suitable as depths array.", 0, 0);
        const PXDIB& dib = *page->DIBGet();
        // A grey page shown through a 16-bit display LUT is rescaled through its window, so the
        // new samples look as the old ones were shown.
        std::unique_ptr<PXMedLinearGrayLUT> window(
            mode != PX_DEPTHS_KEEP_VALUES ? PXPage_MedLinearGrayAccessorCreate(image) : nullptr);
        if (window && (dib.ChannelCount() != 1 || dib.DepthsGet()[0] != 16 || dib.KindGet() != PX_DIB_KIND_STD))
            window.reset();
        PXDIB* changed = depths_changed(dib, depths, dib.ChannelCount(), mode, window.get());
        page->DIBReplace(changed);
        if (mode != PX_DEPTHS_KEEP_VALUES) iPX_display_option_set(image, 2, nullptr);
        return 0;
    } catch (const PXException& e) {
        e.record();
    } catch (const std::bad_alloc&) {
        KR_err_record_set(__FILE__, __LINE__, -1000, 0, 0, 0, nullptr);
    }
    return 1;
}
