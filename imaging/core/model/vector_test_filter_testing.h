// A vector filter for the tests (no real one exists in the library: they come with components).
// Its page data is a little "drawing" {width, height, seed} whose rendering is a fixed RGB pattern
// of the seed, so a test can tell the filter's own pixels from anything else. It offers data copy
// and release, raster set-up (an RGB 8-bit raster of its own size) and rasterisation, and the
// document calls of multi-page images, which it logs. Registered under its format id for the life
// of a registration object.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dib_info.h"
#include "px_dib.h"
#include "runtime/vectman.h"

namespace vector_test {

struct drawing {
    int64_t width;
    int64_t height;
    uint32_t seed;
};

// The filter's own pixel: red, green, blue.
inline void pixel(const drawing& d, int64_t x, int64_t y, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(x * 7 + d.seed);
    rgb[1] = static_cast<uint8_t>(y * 13 + d.seed * 3);
    rgb[2] = static_cast<uint8_t>((x ^ y) + d.seed);
}

struct state {
    int live = 0;   // drawings made and not released
    int freed = 0;  // releases
    bool refuse_copy = false;
    bool refuse_raster = false;
    std::vector<std::string> calls;  // document calls
    uint8_t save_block[48] = {};
    std::string saved_name;
};

inline state& the_state() {
    static state s;
    return s;
}

inline drawing* make(int64_t width, int64_t height, uint32_t seed) {
    ++the_state().live;
    return new drawing{width, height, seed};
}

inline int32_t data_free(void* params) {
    auto* slot = static_cast<void**>(params);
    if (!slot || !*slot) return 0;
    delete static_cast<drawing*>(*slot);
    *slot = nullptr;
    --the_state().live;
    ++the_state().freed;
    return 0;
}

inline int32_t data_dup(void* params) {
    auto* p = static_cast<vectman_data_dup_params*>(params);
    if (the_state().refuse_copy) return -4242;
    const auto* d = static_cast<const drawing*>(p->source);
    p->copy = make(d->width, d->height, d->seed);
    return 0;
}

inline int32_t raster_setup(void* params) {
    auto* p = static_cast<vectman_raster_setup_params*>(params);
    const auto* d = static_cast<const drawing*>(p->data);
    PXDIB* info = nullptr;
    if (DIB_info_create_equal_channels(&info, d->width, d->height, 1, 3, 8) != 0) return -1000;
    p->dib = info;
    p->value = static_cast<int32_t>(d->seed);
    return 0;
}

inline int32_t rasterize(void* params) {
    auto* p = static_cast<vectman_rasterize_params*>(params);
    if (the_state().refuse_raster) return -4243;
    const auto* d = static_cast<const drawing*>(p->data);
    auto* dib = static_cast<PXDIB*>(p->dib);
    if (static_cast<uint32_t>(p->value) != d->seed) return -4244;
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(y));
        for (int64_t x = 0; x < dib->WidthGet(); ++x) pixel(*d, x, y, row + x * 3);
        DIB_flush(dib, y);
    }
    return 0;
}

inline std::string page_call(const char* name, void* params) {
    const auto* p = static_cast<const vectman_page_params*>(params);
    return std::string(name) + " " + std::to_string(p->page) + (p->count ? "+" + std::to_string(p->count) : "");
}

inline int32_t page_get(void* params) {
    the_state().calls.push_back(page_call("get", params));
    return -1;  // the document has no pages of its own to hand out
}
inline int32_t page_set(void* params) {
    the_state().calls.push_back(page_call("set", params));
    return -1;  // the MPI keeps its images
}
inline int32_t page_remove(void* params) {
    the_state().calls.push_back(page_call("remove", params));
    return 0;
}
inline int32_t save_doc(void* params) {
    std::memcpy(the_state().save_block, params, 48);
    const char* name = nullptr;
    std::memcpy(&name, static_cast<const uint8_t*>(params) + 16, sizeof(name));
    the_state().saved_name = name ? name : "";
    the_state().calls.push_back("save");
    return 0;
}

template <int32_t Format>
int32_t callback(int32_t format, int32_t query, int64_t, int64_t, void* out, int32_t out_size) {
    if (query == VECTMAN_Q_FORMAT_ID) {
        if (format != 0 || out_size < 4) return -1;
        const int32_t id = Format;
        std::memcpy(out, &id, 4);
        return 0;
    }
    if (format != Format || out_size < 8) return -1;
    vectman_function_fn fn = nullptr;
    switch (query) {
        case VECTMAN_Q_DATAFREE: fn = data_free; break;
        case VECTMAN_Q_DATADUP: fn = data_dup; break;
        case VECTMAN_Q_RASTERSETUP: fn = raster_setup; break;
        case VECTMAN_Q_RASTERIZE: fn = rasterize; break;
        case VECTMAN_Q_PAGEGET: fn = page_get; break;
        case VECTMAN_Q_PAGESET: fn = page_set; break;
        case VECTMAN_Q_PAGEREMOVE: fn = page_remove; break;
        case VECTMAN_Q_SAVEDOC: fn = save_doc; break;
        default: break;
    }
    std::memcpy(out, &fn, sizeof(fn));
    return 0;
}

// Registers the filter of that format id; unregisters it at the end.
template <int32_t Format = VECTMAN_FORMAT_CAD>
class registration {
public:
    registration() : ok_(ORb_vectman_filter_register(callback<Format>) == 0) {
        const int live = the_state().live;  // drawings of earlier tests still count
        the_state() = state{};
        the_state().live = live;
    }
    ~registration() {
        if (ok_) ORb_vectman_filter_unregister(VECTMAN_BY_FORMAT, Format);
    }
    registration(const registration&) = delete;
    registration& operator=(const registration&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace vector_test
