// Deskew: connected components of the ink labelled on the run lists (two rows of runs at a time,
// disjoint sets of components so merges cost no relabelling), a size filter that keeps the
// character-sized ones, and a Hough transform of their centres in 16.16 fixed point, first over
// 180 whole degrees, then over two degrees in twentieths. Accumulators and coordinates are 64-bit,
// so wide pages do not wrap.
#include "ip_deskew.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ip_frame.h"
#include "ip_geometry.h"
#include "ip_tone.h"
#include "ip_union_find.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "Deskew";
constexpr int64_t kLiveLimit = 6800;
constexpr double kRadians = 0.017453292522222223;
constexpr double kDegrees = 57.29577950560105;

struct Run {
    int64_t start, end, label;
};

// The components found so far: bounding boxes with a union-find parent each.
class Components {
public:
    int64_t add(int64_t x0, int64_t y, int64_t x1) {
        const int64_t label = std::ssize(boxes_);
        try {
            boxes_.push_back({x0, y, x1, y});
            sets_.add();
        } catch (const std::bad_alloc&) {
            PX_raise_error(-1000, nullptr, (label + 1) * int64_t{sizeof(PXDeskewComponent)}, 0, kModule, 80);
        }
        ++live_;
        return label;
    }
    int64_t find(int64_t label) { return sets_.find(label); }
    // Joins the component of b into a's; both are roots.
    void merge(int64_t a, int64_t b) {
        PXDeskewComponent& k = box(a);
        const PXDeskewComponent& l = box(b);
        k.x0 = std::min(k.x0, l.x0);
        k.y0 = std::min(k.y0, l.y0);
        k.x1 = std::max(k.x1, l.x1);
        k.y1 = std::max(k.y1, l.y1);
        sets_.join(a, b);
        --live_;
    }
    void widen(int64_t root, const Run& r, int64_t y) {
        PXDeskewComponent& k = box(root);
        k.x0 = std::min(k.x0, r.start);
        k.x1 = std::max(k.x1, r.end);
        k.y1 = y;
    }
    int64_t live() const { return live_; }
    std::vector<PXDeskewComponent> roots() {
        std::vector<PXDeskewComponent> out;
        out.reserve(static_cast<std::size_t>(live_));
        for (int64_t i = 0; i < std::ssize(boxes_); ++i)
            if (find(i) == i) out.push_back(box(i));
        return out;
    }

private:
    PXDeskewComponent& box(int64_t label) { return boxes_[static_cast<std::size_t>(label)]; }
    std::vector<PXDeskewComponent> boxes_;
    PXIPUnionFind sets_;
    int64_t live_ = 0;
};

// The value-0 runs of a run-ends row that start left of the column limit.
void row_runs(const int64_t* runs, int64_t width, int64_t limit, std::vector<Run>& out) {
    out.clear();
    const int64_t n = runs[0];
    for (int64_t i = 1; i + 1 < n; i += 2) {
        const int64_t start = runs[i];
        if (start >= limit || start >= width) break;
        const int64_t end = std::min(runs[i + 1], width) - 1;
        if (end >= start) out.push_back({start, end, -1});
    }
}

bool touch(const Run& r, const Run& p) { return std::max(r.start, p.start - 1) <= std::min(r.end, p.end + 1); }

struct Centre {
    int64_t x, y;
};

// Centres of the components whose size is near the page's typical size.
std::vector<Centre> filtered_centres(const std::vector<PXDeskewComponent>& components) {
    struct Sized {
        int64_t size;
        Centre centre;
    };
    std::vector<Sized> sized;
    int64_t largest = 0;
    for (const PXDeskewComponent& c : components) {
        const double dx = static_cast<double>(c.x1 - c.x0), dy = static_cast<double>(c.y1 - c.y0);
        const auto size = static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
        if (size <= 0) continue;
        sized.push_back({size, {(c.x0 + c.x1) >> 1, (c.y0 + c.y1) >> 1}});
        largest = std::max(largest, size);
    }
    const int64_t bins = largest / 10 + 1;
    std::vector<int64_t> histogram(static_cast<std::size_t>(bins), 0);
    for (const Sized& s : sized) ++histogram[static_cast<std::size_t>(s.size / 10)];
    int64_t mode = 1, most = -1;
    for (int64_t b = 1; b <= bins - 2; ++b)
        if (histogram[static_cast<std::size_t>(b)] > most) {
            most = histogram[static_cast<std::size_t>(b)];
            mode = b;
        }
    const int64_t typical = 10 * (mode + 1);
    std::vector<Centre> kept;
    for (const Sized& s : sized)
        if (s.size >= 8 && s.size >= typical >> 1 && s.size <= 2 * typical) kept.push_back(s.centre);
    return kept;
}

struct Estimate {
    double peak = 0;
    double sum = 0;
};

// The Hough transform of the centres over angles from, from + step ... below to.
Estimate hough(const std::vector<Centre>& centres, double from, double to, double step, int64_t w, int64_t h) {
    from = std::max(from, 0.0);
    to = std::min(to, 180.0);
    const auto n = static_cast<int64_t>(std::fabs(to - from) / step);
    std::vector<int64_t> sines(static_cast<std::size_t>(n)), cosines(static_cast<std::size_t>(n));
    for (int64_t j = 0; j < n; ++j) {
        const double theta = (from + static_cast<double>(j) * step) * kRadians;
        sines[static_cast<std::size_t>(j)] = static_cast<int64_t>(std::sin(theta) * 65536);
        cosines[static_cast<std::size_t>(j)] = static_cast<int64_t>(std::cos(theta) * 65536);
    }
    const auto diagonal = static_cast<int64_t>(
        std::sqrt(static_cast<double>(w) * static_cast<double>(w) + static_cast<double>(h) * static_cast<double>(h)));
    const int64_t bins = diagonal / 3 + 1;
    const auto scale = static_cast<int64_t>(static_cast<double>(bins - 1) / static_cast<double>(w + diagonal) * 65536);
    std::vector<uint32_t> votes;
    try {
        votes.assign(static_cast<std::size_t>(bins * n), 0);
    } catch (const std::bad_alloc&) {
        PX_raise_error(-1000, nullptr, bins * n * 4, 0, kModule, 245);
    }
    for (const Centre& c : centres)
        for (int64_t j = 0; j < n; ++j) {
            const int64_t r =
                (c.y * sines[static_cast<std::size_t>(j)] + c.x * cosines[static_cast<std::size_t>(j)] + w * 65536) >>
                16;
            const int64_t bin = std::clamp<int64_t>((scale * r + 32768) >> 16, 0, bins - 1);
            ++votes[static_cast<std::size_t>(bin * n + j)];
        }
    int64_t best = 3, peak = n;
    std::vector<int64_t> sums(static_cast<std::size_t>(n), 0);
    for (int64_t b = 0; b < bins; ++b) {
        const uint32_t* row = votes.data() + b * n;
        for (int64_t j = 0; j < n; ++j) {
            const int64_t v = row[j];
            if (v > best) {
                best = v;
                peak = j;
            }
            if (v > 1) sums[static_cast<std::size_t>(j)] += v;
        }
    }
    int64_t sum = 0;
    for (int64_t j = 1; j < n; ++j)
        if (sums[static_cast<std::size_t>(j)] > sums[static_cast<std::size_t>(sum)]) sum = j;
    return {from + static_cast<double>(peak) * step, from + static_cast<double>(sum) * step};
}

PXDIB* one_bit_dib(HIORRA image) {
    PXDIB* dib = page_dib(image);
    if (!dib || dib->IsEmpty()) PX_raise_error(-2080, nullptr, 1024, 1, kModule, 520);
    if (dib->BitsPerPixelGetSum() != 1 || dib->KindGet() != PX_DIB_KIND_RUNENDS)
        PX_raise_error(-3000, nullptr, dib->BitsPerPixelGetSum(), 0, kModule, 524);
    return dib;
}

// Ink is value 0 for the detector: a page whose palette starts with a colour whose blue byte is
// not 0 is inverted for the work and inverted back after it.
bool ink_is_one(const PXDIB* dib) {
    const PXPalette* palette = dib->PaletteGet();
    return palette && palette->Count() > 0 && palette->Data()[0].blue != 0;
}

void invert(HIORRA image) { iPX_IP_contrast_invert(image, nullptr, 1, 0); }

// Runs work on the page with its ink at value 0, inverted back after it, thrown through or not.
template <class Work>
void with_ink_at_zero(HIORRA image, const PXDIB* dib, Work&& work) {
    const bool inverted = ink_is_one(dib);
    if (inverted) invert(image);
    try {
        work();
    } catch (const PXException&) {
        if (inverted) invert(image);
        throw;
    }
    if (inverted) invert(image);
}

}  // namespace

std::vector<PXDeskewComponent> ORb_IP_deskew_components(PXDIB* dib, bool limit) {
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    int64_t column_limit = w - 1, rows = h;
    if (limit) {
        if (h > 2 * w) rows = 2 * w;
        if (w > 2 * h) column_limit = std::min(w - 1, 2 * h);
    }
    Components components;
    std::vector<Run> above, current;
    for (int64_t y = 0; y < rows; ++y) {
        row_runs(static_cast<const int64_t*>(dib->RowPtrGet(y)), w, column_limit, current);
        std::size_t from = 0;
        for (Run& r : current) {
            std::size_t p = from;
            while (p < above.size() && above[p].end + 1 < r.start) ++p;
            std::size_t last = p;
            bool touched = false;
            for (; p < above.size() && touch(r, above[p]); ++p) {
                const int64_t root = components.find(above[p].label);
                if (!touched) {
                    components.widen(root, r, y);
                    r.label = root;
                    touched = true;
                } else if (const int64_t mine = components.find(r.label); root != mine) {
                    components.merge(mine, root);
                }
                last = p;
            }
            // The next run may still touch the last run that touched this one.
            from = last;
            if (!touched) r.label = components.add(r.start, y, r.end);
        }
        std::swap(above, current);
        if (components.live() > kLiveLimit) break;
    }
    return components.roots();
}

double ORb_IP_deskew_angle_detect(PXDIB* dib) {
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    const std::vector<PXDeskewComponent> components = ORb_IP_deskew_components(dib, true);
    const auto labelled = std::ssize(components);
    const std::vector<Centre> centres = filtered_centres(components);
    const auto k = std::ssize(centres);
    // No character-sized component: nothing tells the angle.
    if (k == 0) return 0;
    const Estimate coarse = hough(centres, 0, 180, 1, w, h);
    const bool by_peak = std::fabs(coarse.peak - coarse.sum) >= 80 || k >= 30;
    const double theta = by_peak ? coarse.peak : coarse.sum;
    const Estimate fine = hough(centres, theta - 1, theta + 1, 0.05, w, h);
    double angle = 90 - (by_peak ? fine.peak : fine.sum);
    // A sparse page, whose components are far apart for their number, cannot tell a small angle.
    const double spacing =
        std::trunc(std::sqrt(static_cast<double>(w) * static_cast<double>(h) / static_cast<double>(k)) + 0.5);
    const double g = std::atan(spacing / (2.0 * static_cast<double>(std::max(w, h)))) * kDegrees;
    if (g > 1 && g * 0.25 > std::fabs(angle) && labelled < kLiveLimit) angle = 0;
    if (std::fabs(angle) <= 0.1) angle = 0;
    return angle;
}

int32_t iPX_IP_deskew_angle_find(HIORRA image, double* angle) {
    KR_error_clear();
    if (angle) *angle = 0;
    return ORb_IP_recorded([&] {
        double found = 0;
        with_ink_at_zero(image, one_bit_dib(image), [&] { found = ORb_IP_deskew_angle_detect(page_dib(image)); });
        if (std::fabs(found) > 89) found = 0;
        if (angle) *angle = found;
    });
}

int32_t iPX_IP_deskew_auto(HIORRA image, double threshold, uint32_t rotate_mode, int32_t limit) {
    KR_error_clear();
    return ORb_IP_recorded([&] {
        with_ink_at_zero(image, one_bit_dib(image), [&] {
            const double angle = ORb_IP_deskew_angle_detect(page_dib(image));
            // The rotation installs its page only when it succeeded; uncovered corners are value
            // 1, the background once the page is inverted back.
            const uint8_t background[3] = {255, 255, 255};
            if (limit == 0 || (threshold < std::fabs(angle) && std::fabs(angle) < 89))
                iPX_IP_rotate_any_angle_bkgrnd(image, angle, rotate_mode, background);
        });
    });
}

int32_t ORb_deskew_auto_limitation(HIORRA image, double threshold, uint32_t rotate_mode, int32_t limit) {
    KR_error_clear();
    if (!iPX_image_is_valid(image)) return 0;
    return iPX_IP_deskew_auto(image, threshold, rotate_mode, limit);
}

int32_t ORB_IC_check_for_noise(HIORRA image, int32_t minimum_size, uint32_t* count) {
    KR_error_clear();
    if (!iPX_image_is_valid(image)) return 0;
    return ORb_IP_recorded([&] {
        PXDIB* dib = page_dib(image);
        if (!dib || dib->BitsPerPixelGetSum() != 1 || dib->KindGet() != PX_DIB_KIND_RUNENDS)
            PX_raise_error(-3000, nullptr, dib ? dib->BitsPerPixelGetSum() : 0, 0, kModule, 620);
        uint32_t found = 0;
        with_ink_at_zero(image, dib, [&] {
            for (const PXDeskewComponent& c : ORb_IP_deskew_components(page_dib(image), false)) {
                const double dx = static_cast<double>(c.x1 - c.x0), dy = static_cast<double>(c.y1 - c.y0);
                if (static_cast<uint64_t>(std::sqrt(dx * dx + dy * dy)) >= static_cast<uint32_t>(minimum_size)) ++found;
            }
        });
        if (count) *count = found;
    });
}
