// Edge detection of 8-bit grey areas: first-order recursive smoothing run forwards and backwards
// over whole-area byte buffers, edge evidence from the differences of the outputs (type 1
// magnitudes with non-maximum suppression, type 2 zero crossings of coded second differences,
// type 3 an adaptive gradient across the boundary of a twice-smoothed image), then hysteresis
// over 8-connected components of runs. The area is written only once a detector completes.
#include "ip_edge_detection.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ip_filter.h"
#include "ip_frame.h"
#include "ip_union_find.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "EdgeDetection";

using Buffer = std::vector<uint8_t>;

Buffer buffer(int64_t w, int64_t h) {
    try {
        return Buffer(static_cast<std::size_t>(w * h), 0);
    } catch (const std::bad_alloc&) {
        PX_raise_error(-1000, nullptr, w * h, 0, kModule, 60);
    }
}

// One recursive pass of factor f over every line of a W x H buffer: along rows (horizontal) or
// columns (vertical), forwards (left to right, top to bottom) or backwards. In place is allowed.
void pass(const Buffer& in, Buffer& out, int64_t w, int64_t h, bool vertical, bool forward, double f) {
    const int64_t lines = vertical ? w : h, length = vertical ? h : w;
    const int64_t step = vertical ? w : 1, line_step = vertical ? 1 : w;
    for (int64_t l = 0; l < lines; ++l) {
        int64_t s = l * line_step + (forward ? 0 : (length - 1) * step);
        const int64_t d = forward ? step : -step;
        double y = in[static_cast<std::size_t>(s)];
        out[static_cast<std::size_t>(s)] = static_cast<uint8_t>(y);
        for (int64_t n = 1; n < length; ++n) {
            s += d;
            y = std::floor(y + (in[static_cast<std::size_t>(s)] - y) * f + 0.5);
            out[static_cast<std::size_t>(s)] = static_cast<uint8_t>(y);
        }
    }
}

Buffer absolute_difference(const Buffer& a, const Buffer& b) {
    Buffer out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = static_cast<uint8_t>(std::abs(a[i] - b[i]));
    return out;
}

struct EdgeRun {
    int64_t row, start, end, label;
};

// Components of the runs of samples above low in rows 1 .. h - 2 (first and last columns cleared);
// those of more than n pixels with a sample above high become 255 in the result.
Buffer hysteresis(Buffer& m, int64_t w, int64_t h, int low, int high, int64_t n) {
    Buffer out(m.size(), 0);
    std::vector<EdgeRun> runs;
    runs.reserve(500);
    PXIPUnionFind sets;
    std::vector<int64_t> pixels;
    std::vector<uint8_t> strong;
    std::size_t above_first = 0, above_end = 0;
    for (int64_t y = 1; y + 1 < h; ++y) {
        uint8_t* row = m.data() + y * w;
        row[0] = 0;
        row[w - 1] = 0;
        const std::size_t first = runs.size();
        std::size_t scan = above_first;
        for (int64_t x = 0; x < w;) {
            if (row[x] <= low) {
                ++x;
                continue;
            }
            const int64_t start = x;
            bool over = false;
            while (x < w && row[x] > low) over |= row[x++] > high;
            int64_t label = -1;
            // Runs of the row above wholly left of this one touch none of the runs to come.
            while (scan < above_end && runs[scan].end < start - 1) ++scan;
            for (std::size_t p = scan; p < above_end && runs[p].start - 1 <= x - 1; ++p) {
                const EdgeRun& u = runs[p];
                const int64_t root = sets.find(u.label);
                if (label < 0) {
                    label = root;
                } else if (root != label) {
                    sets.join(label, root);
                    pixels[static_cast<std::size_t>(label)] += pixels[static_cast<std::size_t>(root)];
                    strong[static_cast<std::size_t>(label)] |= strong[static_cast<std::size_t>(root)];
                }
            }
            if (label < 0) {
                label = sets.add();
                pixels.push_back(0);
                strong.push_back(0);
            }
            pixels[static_cast<std::size_t>(label)] += x - start;
            strong[static_cast<std::size_t>(label)] |= over ? 1 : 0;
            runs.push_back({y, start, x - 1, label});
        }
        above_first = first;
        above_end = runs.size();
    }
    for (const EdgeRun& r : runs) {
        const auto root = static_cast<std::size_t>(sets.find(r.label));
        if (pixels[root] > n && strong[root])
            std::memset(out.data() + r.row * w + r.start, 255, static_cast<std::size_t>(r.end - r.start + 1));
    }
    return out;
}

// The area smoothed along one axis (forwards, then backwards in place), then filtered forwards and
// backwards along the other; the magnitude is the difference of the two. across: smoothed down
// the columns and compared along the rows (the horizontal magnitude), else the other way round.
struct Across {
    Buffer smoothed, forward, backward, magnitude;
};

Across smoothed_across(const Buffer& a, int64_t w, int64_t h, double f, bool across) {
    Across r{buffer(w, h), buffer(w, h), buffer(w, h), {}};
    pass(a, r.smoothed, w, h, across, true, f);
    pass(r.smoothed, r.smoothed, w, h, across, false, f);
    pass(r.smoothed, r.forward, w, h, !across, true, f);
    pass(r.smoothed, r.backward, w, h, !across, false, f);
    r.magnitude = absolute_difference(r.backward, r.forward);
    return r;
}

Buffer type1(const Buffer& a, int64_t w, int64_t h, double f, int low, int high, int64_t n) {
    const Across across = smoothed_across(a, w, h, f, true);
    const Across down = smoothed_across(a, w, h, f, false);
    const Buffer &mh = across.magnitude, &mv = down.magnitude;
    Buffer nms = buffer(w, h);
    for (int64_t y = 1; y + 1 < h; ++y)
        for (int64_t x = 1; x + 1 < w; ++x) {
            const int64_t i = y * w + x;
            const uint8_t gv = mv[static_cast<std::size_t>(i)], gh = mh[static_cast<std::size_t>(i)];
            uint8_t keep = 0;
            if (gv >= gh) {
                if (mv[static_cast<std::size_t>(i - w)] < gv && mv[static_cast<std::size_t>(i + w)] <= gv) keep = gv;
            } else if (mh[static_cast<std::size_t>(i - 1)] < gh && mh[static_cast<std::size_t>(i + 1)] <= gh) {
                keep = gh;
            }
            nms[static_cast<std::size_t>(i)] = keep;
        }
    return hysteresis(nms, w, h, low, high, n);
}

// The code of a sample from its forward, backward and reference values.
uint8_t code(int a, int b, int r) {
    const int second = a + b - 2 * r, first = b - a;
    return static_cast<uint8_t>((second >= 0 ? 2 : 0) + (first >= 0 ? 1 : 0));
}

// Cleans codes along rows (step 1) or columns (step w) over rows 1 .. h - 2: a code between two
// neighbours that agree on their side of 2 takes the first neighbour's, upper sides first.
void clean(Buffer& c, int64_t w, int64_t h, int64_t step) {
    for (const bool upper : {true, false})
        for (int64_t i = w; i < (h - 1) * w; ++i) {
            const uint8_t before = c[static_cast<std::size_t>(i - step)], after = c[static_cast<std::size_t>(i + step)];
            if (upper ? (before >= 2 && after >= 2) : (before < 2 && after < 2))
                c[static_cast<std::size_t>(i)] = before;
        }
}

Buffer type2(const Buffer& a, int64_t w, int64_t h, double f, int low, int high, int64_t n) {
    const Across across = smoothed_across(a, w, h, f, true);
    const Across down = smoothed_across(a, w, h, f, false);
    const Buffer &mh = across.magnitude, &mv = down.magnitude;
    Buffer ch = buffer(w, h), cv = buffer(w, h);
    for (std::size_t i = 0; i < a.size(); ++i) {
        ch[i] = code(across.forward[i], across.backward[i], across.smoothed[i]);
        cv[i] = code(down.forward[i], down.backward[i], down.smoothed[i]);
    }
    clean(ch, w, h, 1);
    clean(cv, w, h, w);
    Buffer z = buffer(w, h);
    auto crossing = [](uint8_t here, uint8_t before) {
        return (here == 2 && before < 2) || (before >= 2 && here == 1);
    };
    for (int64_t y = 1; y + 1 < h; ++y)
        for (int64_t x = 1; x < w; ++x) {
            const auto i = static_cast<std::size_t>(y * w + x);
            const bool across = crossing(ch[i], ch[i - 1]);
            const bool down = crossing(cv[i], cv[i - static_cast<std::size_t>(w)]);
            if (mv[i] < mh[i])
                z[i] = across ? mh[i] : 0;
            else if (mh[i] < mv[i])
                z[i] = down ? mv[i] : 0;
            else
                z[i] = across || down ? mh[i] : 0;
        }
    return hysteresis(z, w, h, low, high, n);
}

Buffer smooth2d(const Buffer& in, int64_t w, int64_t h, double f) {
    Buffer out = buffer(w, h);
    pass(in, out, w, h, false, true, f);
    pass(out, out, w, h, false, false, f);
    pass(out, out, w, h, true, true, f);
    pass(out, out, w, h, true, false, f);
    return out;
}

Buffer type3(const Buffer& a, int64_t w, int64_t h, double f1, double f2, int low, int high, int64_t n) {
    const Buffer s1 = smooth2d(a, w, h, f1);
    const Buffer s2 = smooth2d(s1, w, h, f2);
    Buffer l = buffer(w, h), q = buffer(w, h);
    for (std::size_t i = 0; i < a.size(); ++i) l[i] = s2[i] >= s1[i] ? 1 : 0;
    for (int64_t y = 1; y + 1 < h; ++y)
        for (int64_t x = 1; x + 1 < w; ++x) {
            const int64_t i = y * w + x;
            if (!l[static_cast<std::size_t>(i)]) continue;
            bool border = false;
            for (int64_t dy = -1; dy <= 1 && !border; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx)
                    if (!l[static_cast<std::size_t>(i + dy * w + dx)]) border = true;
            if (!border) continue;
            q[static_cast<std::size_t>(i)] = 1;
            if (y < 2 || y + 2 >= h || x < 2 || x + 2 >= w) continue;
            float sum1 = 0, sum0 = 0;
            int count1 = 0, count0 = 0;
            for (int64_t dy = -2; dy <= 2; ++dy)
                for (int64_t dx = -2; dx <= 2; ++dx) {
                    const auto j = static_cast<std::size_t>(i + dy * w + dx);
                    if (l[j]) {
                        sum1 += a[j];
                        ++count1;
                    } else {
                        sum0 += a[j];
                        ++count0;
                    }
                }
            const float m1 = sum1 / static_cast<float>(count1), m0 = sum0 / static_cast<float>(count0);
            q[static_cast<std::size_t>(i)] = static_cast<uint8_t>(std::floor(std::fabs(m1 - m0)));
        }
    return hysteresis(q, w, h, low, high, n);
}

// The recursion's factor for a smoothing fraction given in single precision.
double factor(float smoothing) { return static_cast<double>(1.0f - smoothing); }

}  // namespace

void ORb_IP_edge_detection_args_init(PXIPEdgeDetectionArgs* record, PXDIB* dib, const PXIPArea* area) {
    record->dib = dib;
    record->area = area;
    record->width = area->width;
    record->height = area->height;
}

void ORb_IP_edge_detection_check(const PXDIB* dib) {
    if (!dib || dib->KindGet() == PX_DIB_KIND_RUNENDS || (dib->ColorSpaceGet().value() & 0xFF) != PX_CS_GY ||
        dib->ChannelCount() != 1 || dib->BitsPerPixelGetSum() != 8)
        PX_raise_error(-3361, nullptr, 0, 0, kModule, 90);
}

PXDIB* ORb_IP_edge_detection_std(PXDIB* dib, int32_t type, const PXIPArea& area) {
    if (type < 1 || type > 3) return dib;
    ORb_IP_edge_detection_check(dib);
    PXIPEdgeDetectionArgs r;
    ORb_IP_edge_detection_args_init(&r, dib, &area);
    const int64_t w = r.width, h = r.height;
    if (w < 1 || h < 1) return dib;
    Buffer a = buffer(w, h);
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(a.data() + y * w, static_cast<const uint8_t*>(dib->RowPtrGet(area.y + y)) + area.x,
                    static_cast<std::size_t>(w));
    Buffer edges;
    if (type == 1) edges = type1(a, w, h, factor(0.45f), 3, 4, 5);
    if (type == 2) edges = type2(a, w, h, factor(0.45f), 3, 4, 10);
    if (type == 3) edges = type3(a, w, h, factor(0.3f), factor(0.3f), 12, 15, 10);
    for (int64_t y = 0; y < h; ++y) {
        std::memcpy(static_cast<uint8_t*>(dib->RowPtrGetForWrite(area.y + y)) + area.x, edges.data() + y * w,
                    static_cast<std::size_t>(w));
        dib->RowFlush(area.y + y);
    }
    return dib;
}

PXDIB* ORb_IP_edge_detection_row(const PXIPOperation&, PXIPWork& w) {
    const auto* a = static_cast<const PXIPFilterArgs*>(w.call->args);
    ORb_IP_edge_detection_std(w.dib, a ? a->code : 0, w.area);
    return nullptr;
}

int32_t iPX_IP_edge_detection(HIORRA image, const YT_RECT* rect, int32_t type) {
    PXIPFilterArgs a;
    a.code = type;
    return iPX_IP_run_named("PX_IP_edge_detection", image, rect, &a);
}
