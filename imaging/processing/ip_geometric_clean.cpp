// Geometric (complementary hulling) despeckle of 8-bit grey areas: every iteration nudges each
// pixel by at most one level towards its neighbours, line by line in the four directions, which
// flattens isolated specks and keeps edges. The area works in two byte buffers with a border of
// zeros that is never written, so the inner loops need no bounds tests.
#include "ip_geometric_clean.h"

#include <cstring>
#include <new>
#include <vector>

#include "ip_edge_detection.h"
#include "ip_filter.h"
#include "ip_frame.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "GeomDespeckle";

enum class Step { raise_by_difference, raise_between, lower_by_difference, lower_between };

// One step over the area's pixels from src to dst; n and o are the offsets of the named neighbour
// and of the opposite one.
void step(const uint8_t* src, uint8_t* dst, int64_t w, int64_t h, int64_t stride, int64_t n, int64_t o, Step kind) {
    for (int64_t i = 0; i < h; ++i) {
        const int64_t row = (i + 1) * stride + 1;
        for (int64_t k = row; k < row + w; ++k) {
            const int b = src[k], nv = src[k + n], ov = src[k + o];
            int v = b;
            switch (kind) {
                case Step::raise_by_difference:
                    if (nv >= b + 2) v = b + 1;
                    break;
                case Step::raise_between:
                    if (nv > b && ov >= b) v = b + 1;
                    break;
                case Step::lower_by_difference:
                    if (nv <= b - 2) v = b - 1;
                    break;
                case Step::lower_between:
                    if (nv < b && ov <= b) v = b - 1;
                    break;
            }
            dst[k] = static_cast<uint8_t>(v);
        }
    }
}

}  // namespace

PXDIB* ORb_IP_geom_despeckle_std(PXDIB* dib, int64_t iterations, const PXIPArea& area) {
    ORb_IP_edge_detection_check(dib);
    const int64_t w = area.width, h = area.height;
    if (w < 1 || h < 1) return dib;
    const int64_t stride = w + 2;
    std::vector<uint8_t> p, q;
    try {
        p.assign(static_cast<std::size_t>(stride * (h + 2)), 0);
        q.assign(p.size(), 0);
    } catch (const std::bad_alloc&) {
        PX_raise_error(-1000, nullptr, stride * (h + 2), 0, kModule, 70);
    }
    for (int64_t i = 0; i < h; ++i)
        std::memcpy(p.data() + (i + 1) * stride + 1, static_cast<const uint8_t*>(dib->RowPtrGet(area.y + i)) + area.x,
                    static_cast<std::size_t>(w));
    // The lines of the four directions: a neighbour's offset, then its opposite's.
    const int64_t lines[4][2] = {{-stride, stride}, {-1, 1}, {-stride - 1, stride + 1}, {-stride + 1, stride - 1}};
    for (int64_t it = 0; it < iterations; ++it)
        for (const auto& line : lines) {
            const int64_t first = line[0], second = line[1];
            // Raise from the first neighbour, then the second; lower from the second, then the first.
            const struct {
                int64_t n, o;
                Step kind;
            } steps[8] = {{first, second, Step::raise_by_difference}, {first, second, Step::raise_between},
                          {second, first, Step::raise_by_difference}, {second, first, Step::raise_between},
                          {second, first, Step::lower_by_difference}, {second, first, Step::lower_between},
                          {first, second, Step::lower_by_difference}, {first, second, Step::lower_between}};
            for (int s = 0; s < 8; s += 2) {
                step(p.data(), q.data(), w, h, stride, steps[s].n, steps[s].o, steps[s].kind);
                step(q.data(), p.data(), w, h, stride, steps[s + 1].n, steps[s + 1].o, steps[s + 1].kind);
            }
        }
    for (int64_t i = 0; i < h; ++i) {
        std::memcpy(static_cast<uint8_t*>(dib->RowPtrGetForWrite(area.y + i)) + area.x, p.data() + (i + 1) * stride + 1,
                    static_cast<std::size_t>(w));
        dib->RowFlush(area.y + i);
    }
    dib->Flush();
    return dib;
}

PXDIB* ORb_IP_geom_despeckle_row(const PXIPOperation&, PXIPWork& w) {
    const auto* a = static_cast<const PXIPFilterArgs*>(w.call->args);
    ORb_IP_geom_despeckle_std(w.dib, a ? a->width : 0, w.area);
    return nullptr;
}

int32_t iPX_IP_geom_despeckle(HIORRA image, const YT_RECT* rect, int64_t iterations) {
    PXIPFilterArgs a;
    a.width = iterations;
    return iPX_IP_run_named("PX_IP_geom_despeckle", image, rect, &a);
}
