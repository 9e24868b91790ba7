// A page sink in place of the image module, for the codecs' tests: the load hands its pages here
// (IO_page_hooks_set(&pxcore_testing::kSink)), and the test reads the DIB, its resolution and the
// attributes the reader set.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "io/load_callbacks.h"
#include "model/dib_info.h"
#include "model/px_dib_runends.h"
#include "model/page_attributes.h"
#include "model/raster_pack.h"
#include "runtime/kr_err.h"

namespace pxcore_testing {

struct sink_image {
    PXDIB* dib = nullptr;
    std::map<int32_t, int64_t> attributes;
    PXResolution resolution{};
    bool has_resolution = false;
    // An attribute the reader set, or the fallback.
    int64_t attribute(int32_t number, int64_t fallback = -1) const {
        const auto it = attributes.find(number);
        return it == attributes.end() ? fallback : it->second;
    }
};

inline std::set<void*>& live_sinks() {
    static std::set<void*> images;
    return images;
}

inline int32_t sink_create(PXDIB* info, int32_t how, void** image) {
    PXDIB* dib = nullptr;
    if (DIB_info_copy(info, &dib) != 0 || !dib) return KR_error_check();
    if (how == IO_PAGE_RASTER || how == IO_PAGE_RASTER_UNCLEARED || how == IO_PAGE_RUNENDS) dib->RasterAlloc();
    // An uncleared raster holds what the heap left there: stale bytes stand for it, so a reader
    // test sees any byte the load leaves unwritten.
    if (how == IO_PAGE_RASTER_UNCLEARED && dib->KindGet() == PX_DIB_KIND_STD && dib->RasterPtrGetForWrite())
        std::memset(dib->RasterPtrGetForWrite(), 0xAB,
                    static_cast<size_t>(DIBStd_raster_size_get(dib) * dib->HeightGet()));
    auto* s = new sink_image{dib, {}, {}, false};
    live_sinks().insert(s);
    *image = s;
    return 0;
}
inline int32_t sink_valid(void* image) { return live_sinks().count(image) ? 1 : 0; }
inline PXDIB* sink_dib(void* image) { return static_cast<sink_image*>(image)->dib; }
inline int32_t sink_run_row_set(void* image, int64_t row, const int64_t* runs) {
    static_cast<PXDIBRunEnds*>(sink_dib(image))->RowSet(row, runs_row_duplicate(runs));
    return 0;
}
inline int32_t sink_attribute_set(void* image, int32_t number, int64_t value) {
    auto* s = static_cast<sink_image*>(image);
    // Record-valued attributes arrive by address, as the page reads them.
    if (number == PX_PAGE_ATTR_TRANSPARENT_COLOUR) {
        if (!value) return -3380;
        const auto* c = reinterpret_cast<const PXRGBTriple*>(value);
        value = int64_t{c->blue} | int64_t{c->green} << 8 | int64_t{c->red} << 16;
    }
    s->attributes[number] = value;
    if (number == PX_PAGE_ATTR_RESOLUTION && value) {
        s->resolution = *reinterpret_cast<const PXResolution*>(value);
        s->has_resolution = true;
    }
    return 0;
}
inline const IO_page_hooks kSink = {sink_create, sink_valid, sink_dib, sink_run_row_set, sink_attribute_set, nullptr};

inline void sink_delete(void* image) {
    if (!image) return;
    auto* s = static_cast<sink_image*>(image);
    live_sinks().erase(s);
    DIB_info_delete(s->dib);
    delete s;
}

}  // namespace pxcore_testing
