// Mosaic tiles: grout lines (a grid, or rays and rings about a centre) drawn with a round brush and
// a smoothed random jitter into a mask, the grout and the tiles tinted with their own colour and
// opacity, then a relief along one of eight light directions. Pattern coordinates are the area's.
//
// The jitter draws from a generator the call owns, seeded with the time of the call unless the
// caller gives a seed. Lines are walked only where they cross the area, and a brush never grows
// beyond what covers the whole area, so neither a far jitter nor a huge line width costs more than
// the image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "ip_fx.h"
#include "model/px_dib.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

namespace {

constexpr int64_t kFar = int64_t{1} << 40;  // coordinates are held within this of the area

// Two held values differ by at most 2^41, so the subtractions in stamp() and line() stay far from
// the limits of int64_t even when a jitter or a centre is enormous.
int64_t held(double v) { return std::clamp<int64_t>(ORb_FX_trunc(v), -kFar, kFar); }

// The lower clamp for a sample type. Signed types give up their lowest value, which makes the
// range symmetric: int16_t gives -32767 and uint16_t gives 0.
template <class T>
constexpr double low_of() {
    return static_cast<double>(std::numeric_limits<T>::min() + (std::is_signed_v<T> ? 1 : 0));
}

}  // namespace

PXIPMosaicOptions::PXIPMosaicOptions(PXDIB* d, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                                     const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const PXIPArea& area)
    : PXIPRect(d, &area), dib(d) {
    if (tile) {
        tile_opacity = tile->opacity;
        tile_colour = tile->colour;
    }
    if (layout) {
        pattern = layout->type;
        spacing_x = layout->spacing_x;
        spacing_y = layout->spacing_y;
        centre_x = layout->centre_x;
        centre_y = layout->centre_y;
    }
    if (grout) {
        vertical_width = grout->vertical_width;
        horizontal_width = grout->horizontal_width;
        jitter = grout->jitter;
        grout_opacity = grout->opacity;
        grout_colour = grout->colour;
    }
    if (relief) {
        relief_on = relief->on;
        direction = relief->direction;
        threshold = relief->threshold;
        thin = relief->thin;
        strength = relief->strength;
    }
    // A brush wider than twice the area's perimeter covers the area from any point it reaches.
    const int64_t widest = 2 * (width + height) + 1;
    vertical_width = std::min(vertical_width, widest);
    horizontal_width = std::min(horizontal_width, widest);
    // The widths are cut first, then each spacing is raised to the cut width. On a 100 x 50 area a
    // vertical width of 1000 becomes 301 and a spacing_x of 20 follows it to 301. A line width
    // above 0 therefore guarantees a spacing above 0, which grid() needs for its loops to advance.
    spacing_x = std::max(spacing_x, vertical_width);
    spacing_y = std::max(spacing_y, horizontal_width);
}

PXIPMosaicTilesOptions::PXIPMosaicTilesOptions(PXDIB* d, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                                               const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief,
                                               const PXIPArea& area, uint32_t seed)
    : PXIPMosaicOptions(d, tile, layout, grout, relief, area), random_(seed) {
    // One byte per pixel of the area, row by row: 0 is tile, 1 is grout. Drawing only ever sets
    // bytes, so lines that cross or overlap need no special care.
    mask.assign(static_cast<std::size_t>(width * height), 0);
    channel_count = d->ChannelCount();
    last_colour_channel = d->ColorSpaceGet().ColorChannelCount() - 1;
    const bool is_signed = d->IsSignedGet() != 0 && d->StorageBitsGet() > 8;
    // Reads one channel of a colour as a number on the same scale as the samples. A null colour or
    // a channel it lacks counts as 0. For signed images the top bit is taken as the sign: with 16
    // bits, 65520 becomes 65520 - 65536 = -16.
    const auto value = [&](const PXPixel* p, int64_t c) -> double {
        if (!p || c >= p->ChannelCount()) return 0;
        int64_t v = p->ValueGet(c);
        const int64_t bits = p->BytesPerSample() * 8;
        if (is_signed && bits < 64 && (v >> (bits - 1)) != 0) v -= int64_t{1} << bits;
        return static_cast<double>(v);
    };
    for (int64_t c = 0; c < channel_count; ++c) {
        // The blend is sample * keep + term, with the colour's share worked out once per channel
        // here. With opacity 0.25, colour 200 and sample 100, the term is 50, the keep factor is
        // 0.75 and the result is 125.
        grout_terms.push_back(value(grout_colour, c) * grout_opacity);
        tile_terms.push_back(value(tile_colour, c) * tile_opacity);
    }
    grout_keep = 1.0 - grout_opacity;
    tile_keep = 1.0 - tile_opacity;
    ORb_FX_smoothing_filter_init(jitter_filter, 5, 1);
}

// Builds the disc that stamp() copies into the mask, as one inclusive column span per row. It
// replaces the previous brush, so it has to run before the lines of each width are drawn. A
// diameter of 0 or less gives a brush without rows, which stamps nothing.
void PXIPMosaicTilesOptions::brush_make(int64_t d) {
    diameter = std::max<int64_t>(d, 0);
    brush.assign(static_cast<std::size_t>(diameter * diameter), 0);
    spans.assign(static_cast<std::size_t>(diameter), {0, -1});
    const int64_t radius = diameter / 2;
    std::vector<int64_t> half(static_cast<std::size_t>(radius + 1), 0);
    // Half widths by row offset from the midpoint circle.
    int64_t x = 0, y = radius, e = 3 - 2 * radius;
    // Walks one eighth of the circle and mirrors each point, keeping the widest x met for each
    // row. Diameter 5 has radius 2 and ends with half widths 2, 2, 1 for offsets 0, 1, 2, so its
    // rows are 3, 5, 5, 5 and 3 pixels wide.
    while (y >= x) {
        half[static_cast<std::size_t>(y)] = std::max(half[static_cast<std::size_t>(y)], x);
        half[static_cast<std::size_t>(x)] = std::max(half[static_cast<std::size_t>(x)], y);
        if (e < 0) {
            e += 4 * x + 6;
        } else {
            e += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    for (int64_t i = 0; i < diameter; ++i) {
        int64_t first = 0, last = diameter - 1;
        if (diameter % 2 == 1) {
            const int64_t h = half[static_cast<std::size_t>(std::abs(i - radius))];
            first = radius - h, last = radius + h;
        } else {
            // Centred between the middle pixels: the pixels whose centres lie within radius + 1/2.
            const double dy = static_cast<double>(i - radius) + 0.5, r = static_cast<double>(radius) + 0.5;
            // Diameter 6 has radius 3 and r = 3.5. Its top row has dy = -2.5, so w is about 2.45,
            // h is 2 and the span is columns 1 to 4; the next row has h = 3 and is full.
            const double w = std::sqrt(std::max(r * r - dy * dy, 0.0));
            const auto h = static_cast<int64_t>(std::floor(w + 0.5));  // pixels per side
            first = std::max<int64_t>(radius - h, 0), last = std::min(radius + h - 1, diameter - 1);
        }
        spans[static_cast<std::size_t>(i)] = {first, last};
        for (int64_t j = first; j <= last; ++j) brush[static_cast<std::size_t>(i * diameter + j)] = 1;
    }
}

// The centre may lie outside the area: rows and columns are cut to the mask, so whatever part of
// the brush reaches in is still drawn. An even brush extends one pixel further left and up:
// diameter 4 at x = 10 covers columns 8 to 11.
void PXIPMosaicTilesOptions::stamp(int64_t x, int64_t y) {
    const int64_t x0 = x - diameter / 2, y0 = y - diameter / 2;
    for (int64_t i = std::max<int64_t>(0, -y0); i < diameter && y0 + i < height; ++i) {
        const auto [first, last] = spans[static_cast<std::size_t>(i)];
        const int64_t a = std::max<int64_t>(x0 + first, 0), b = std::min(x0 + last, width - 1);
        if (a <= b) std::memset(mask.data() + (y0 + i) * width + a, 1, static_cast<std::size_t>(b - a + 1));
    }
}

// Stamps the brush along a straight segment. The start is stamped even when it lies outside the
// area, whereas later points are stamped only when their centre is inside. Equal end points leave
// just the first stamp.
void PXIPMosaicTilesOptions::line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    stamp(x0, y0);
    const int64_t ax = std::abs(x1 - x0), ay = std::abs(y1 - y0);
    const int64_t n = std::max(ax, ay);
    if (n == 0) return;
    const int64_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    // Step k moves the longer side k pixels and the shorter round(k a / n): only the steps whose
    // longer coordinate lies in the area are walked.
    const bool along_x = ax >= ay;
    const int64_t c0 = along_x ? x0 : y0, s = along_x ? sx : sy, extent = along_x ? width : height;
    const int64_t a = along_x ? ay : ax;
    // Solves for the steps whose longer coordinate is inside. Going right from x0 = -5 over a
    // width of 100 gives k from 5 to 104; going left from x0 = 120 gives k from 21 to 120. Step 0
    // is left out because the start is already stamped.
    int64_t k0 = s > 0 ? -c0 : c0 - (extent - 1), k1 = s > 0 ? extent - 1 - c0 : c0;
    k0 = std::max<int64_t>(k0, 1);
    k1 = std::min(k1, n);
    for (int64_t k = k0; k <= k1; ++k) {
        // Rounds k * a / n to the nearest integer with halves going up: for n = 4 and a = 1, step
        // 1 gives 6 / 8 = 0 and step 2 gives 8 / 8 = 1. Both factors can be near 2^41, so the
        // product needs 128 bits.
        const auto minor = static_cast<int64_t>((static_cast<__int128>(2 * k) * a + n) / (2 * n));
        const int64_t x = along_x ? x0 + sx * k : x0 + sx * minor, y = along_x ? y0 + sy * minor : y0 + sy * k;
        if (x >= 0 && x < width && y >= 0 && y < height) stamp(x, y);
    }
}

// Maps a draw of 0 to -2 * jitter and one of 32767 to +2 * jitter, then smooths it. Each call
// advances both the generator and the filter, and neither is restarted between lines, so the
// picture for a given seed depends on the number and order of the calls.
double PXIPMosaicTilesOptions::jitter_draw() {
    const double r = random_.next();
    const double v = ((2 * r - 32767) / 32767) * static_cast<double>(jitter) * 2;
    return jitter_filter.step(v, 0);
}

// Draws the horizontal lines, then the vertical ones, beginning at the area's row 0 and column 0.
// Each pixel along a line takes its own jitter and its own stamp. Swapping the two passes would
// hand the random sequence to other lines and change the picture for a seed.
void PXIPMosaicTilesOptions::grid() {
    if (horizontal_width > 0) {
        brush_make(horizontal_width);
        for (int64_t y = 0; y < height; y += spacing_y)
            for (int64_t x = 0; x < width; ++x) stamp(x, held(static_cast<double>(y) + std::trunc(jitter_draw())));
    }
    if (vertical_width > 0) {
        brush_make(vertical_width);
        for (int64_t x = 0; x < width; x += spacing_x)
            for (int64_t y = 0; y < height; ++y) stamp(held(static_cast<double>(x) + std::trunc(jitter_draw())), y);
    }
}

void PXIPMosaicTilesOptions::rays_and_rings() {
    const auto e = static_cast<double>(horizontal_width / 2);
    const auto W = static_cast<double>(width), H = static_cast<double>(height);
    const int64_t R = std::max({static_cast<int64_t>(std::sqrt(2 * e * e)),
                                static_cast<int64_t>(std::sqrt(e * e + (H - 1 - e) * (H - 1 - e))),
                                static_cast<int64_t>(std::sqrt((W - 1 - e) * (W - 1 - e) + (H - 1 - e) * (H - 1 - e))),
                                static_cast<int64_t>(std::sqrt((W - 1 - e) * (W - 1 - e) + e * e))});
    constexpr double kTurn = 6.283185308;
    // Spacing x is the rays' angle in hundredths of a turn's radian measure; a spacing of 0 or one
    // wider than a turn leaves no rays (and no type 2 rings).
    const double t = spacing_x > 0 ? std::trunc(kTurn / (static_cast<double>(spacing_x) / 100)) : 0;
    const double u = t >= 1 ? kTurn / t : 0;
    const int64_t n = t >= 1 ? static_cast<int64_t>(kTurn / u) : 0;
    const auto cx = static_cast<double>(centre_x), cy = static_cast<double>(centre_y);
    if (vertical_width > 0 && R > 0) {
        brush_make(vertical_width);
        for (int64_t i = 0; i < n; ++i) {
            const double theta = static_cast<double>(i) * u, c = std::cos(theta), s = std::sin(theta);
            int64_t px = held(cx), py = held(cy);
            for (int64_t j = 0; j < R; ++j) {
                // The sideways push grows with the distance from the centre: the factor D is 0.5
                // at the start of a ray and approaches 4.5 at its end. M * D is applied at right
                // angles to the ray, along (-s, c).
                const double D = 0.5 + 4.0 * static_cast<double>(j) / static_cast<double>(R), M = jitter_draw();
                const auto J = static_cast<double>(j);
                const int64_t qx = held(cx + J * c - M * D * s), qy = held(cy + J * s + M * D * c);
                line(px, py, qx, qy);
                px = qx, py = qy;
            }
        }
    }
    if (horizontal_width > 0 && spacing_y > 0) {
        brush_make(horizontal_width);
        // Type 2 joins the rays' angles with straight sides, so its rings are polygons; the other
        // pattern uses 360 steps of one degree, which look round.
        const double step = pattern == 2 ? u : 0.017453292522222223;
        const int64_t vertices = pattern == 2 ? n : 360;
        const double c = std::cos(step), s = std::sin(step);
        for (int64_t m = spacing_y; m < R; m += spacing_y) {
            double p = static_cast<double>(m), q = 0;
            int64_t px = held(cx + p), py = held(cy);
            for (int64_t v = 0; v < vertices; ++v) {
                // Turns the exact point (p, q) by one step. Jitter is added only to the plotted
                // copy, so it does not build up around the ring.
                const double rp = p * c - q * s, rq = p * s + q * c;
                p = rp, q = rq;
                // Two separate draws, x before y. Written as arguments of one call their order
                // would be unspecified and a seed could give different rings.
                const double jx = jitter_draw(), jy = jitter_draw();
                const int64_t qx = held(cx + p + jx), qy = held(cy + q + jy);
                line(px, py, qx, qy);
                px = qx, py = qy;
            }
        }
    }
}

// The order matters: the whole mask is drawn before any row is tinted, and all rows are tinted
// before the relief, which compares neighbouring tinted rows.
void PXIPMosaicTilesOptions::apply() {
    if (pattern == 1 || pattern == 2)
        rays_and_rings();
    else
        grid();
    for (int64_t y = 0; y < height; ++y) colourise_row(y);
    if (relief_on == 0) return;
    const int64_t s = thin != 0 ? 1 : 2;
    int64_t dx = 0, dy = 0;
    double factor = 1;
    switch (direction) {
        case 1: dy = s; break;
        case 2: dx = -s, dy = s, factor = 0.707; break;
        case 3: dx = -s; break;
        case 4: dx = -s, dy = -s, factor = 0.707; break;
        case 5: dy = -s; break;
        case 6: dx = s, dy = -s, factor = 0.707; break;
        case 7: dx = s; break;
        case 8: dx = s, dy = s, factor = 0.707; break;
        default: break;
    }
    relief_factor = static_cast<double>(strength) * factor;
    const int64_t ps = channel_count * dib->StorageBitsGet() / 8, bytes = width * ps;
    std::vector<uint8_t> buffers[3];
    for (auto& b : buffers) b.resize(static_cast<std::size_t>(bytes));
    // Rows outside the area are replaced by its nearest edge row, so the relief never looks at
    // pixels beyond the area.
    const auto read = [&](int64_t row, std::vector<uint8_t>& into) {
        row = std::clamp<int64_t>(row, 0, height - 1);
        dib->RowSegmentGet(left, top + row, width, into.data(), bytes, PX_PIXEL_UNPACKED);
    };
    read(0, buffers[0]);
    read(0, buffers[1]);
    read(1, buffers[2]);
    // Splits dx into a part for each side, the odd pixel going to the next side. With dx = 2 the
    // columns x + 1 and x - 1 are compared, with dx = -1 the columns x - 1 and x.
    const int64_t next_offset = dx >= 0 ? (dx + 1) / 2 : (dx - 1) / 2, previous_offset = dx / 2;
    std::vector<uint8_t> out(static_cast<std::size_t>(bytes));
    for (int64_t y = 0; y < height; ++y) {
        if (y > 0) {
            // Rotates the buffers to the rows above, at and below y. They hold samples from before
            // the relief; reading the row above from the image instead would return values this
            // loop has already changed.
            std::swap(buffers[0], buffers[1]);
            std::swap(buffers[1], buffers[2]);
            read(y + 1, buffers[2]);
        }
        const std::vector<uint8_t>& previous = dy > 0 ? buffers[0] : dy < 0 ? buffers[-dy] : buffers[0];
        const std::vector<uint8_t>& next = dy > 0 ? buffers[dy] : buffers[0];
        out = buffers[1];
        relief_row(out.data(), previous.data(), next.data(), next_offset, previous_offset);
        dib->RowSegmentSet(left, top + y, width, out.data(), bytes, PX_PIXEL_UNPACKED);
        dib->RowFlush(top + y);
    }
    dib->Flush();
}

template <int Bits>
void PXIPMosaicTilesOptionsBits<Bits>::colourise_row(int64_t y) {
    const int64_t ps = channel_count * Bits / 8, bytes = width * ps;
    std::vector<uint8_t> row(static_cast<std::size_t>(bytes));
    dib->RowSegmentGet(left, top + y, width, row.data(), bytes, PX_PIXEL_UNPACKED);
    with_type([&](auto sample) {
        using T = decltype(sample);
        constexpr double lo = low_of<T>(), hi = static_cast<double>(std::numeric_limits<T>::max());
        T* p = reinterpret_cast<T*>(row.data());
        for (int64_t x = 0; x < width; ++x) {
            const bool grout = mask[static_cast<std::size_t>(y * width + x)] != 0;
            const double keep = grout ? grout_keep : tile_keep;
            const std::vector<double>& terms = grout ? grout_terms : tile_terms;
            for (int64_t c = 0; c <= last_colour_channel && c < channel_count; ++c) {
                T& v = p[x * channel_count + c];
                const double r = static_cast<double>(v) * keep + terms[static_cast<std::size_t>(c)];
                // The clamp must come before the cast, as converting an out-of-range double to an
                // integer is undefined. A NaN, which no clamp would catch, becomes 0.
                v = static_cast<T>(r == r ? std::clamp(std::trunc(r), lo, hi) : 0);
            }
        }
    });
    dib->RowSegmentSet(left, top + y, width, row.data(), bytes, PX_PIXEL_UNPACKED);
    dib->RowFlush(top + y);
}

// Works in place on a copy of the pixel row, so previous and next must be other buffers. Pixels
// whose colour sum is below the threshold stay as they are; the others get one common amount added
// to their colour channels.
template <int Bits>
void PXIPMosaicTilesOptionsBits<Bits>::relief_row(uint8_t* row, const uint8_t* previous, const uint8_t* next,
                                                  int64_t offset_next, int64_t offset_previous) {
    with_type([&](auto sample) {
        using T = decltype(sample);
        constexpr double lo = low_of<T>(), hi = static_cast<double>(std::numeric_limits<T>::max());
        constexpr auto M = static_cast<double>(std::numeric_limits<std::make_unsigned_t<T>>::max());
        // Turns the threshold, a fraction of the full range, into a sample value: 0.5 with 8-bit
        // samples gives 128, or 384 for the sum of three channels. Signed samples shift it down by
        // their maximum.
        double th = std::min(std::trunc(static_cast<double>(threshold) * M + 0.5), M);
        if (std::is_signed_v<T>) th -= static_cast<double>(std::numeric_limits<T>::max());
        const double T_ = th * static_cast<double>(channel_count);
        const T* prev = reinterpret_cast<const T*>(previous);
        const T* nxt = reinterpret_cast<const T*>(next);
        T* own = reinterpret_cast<T*>(row);
        const int64_t colours = std::min(last_colour_channel + 1, channel_count);
        const auto sum = [&](const T* p, int64_t x) {
            x = std::clamp<int64_t>(x, 0, width - 1);
            double total = 0;
            for (int64_t c = 0; c < colours; ++c) total += static_cast<double>(p[x * channel_count + c]);
            return total;
        };
        for (int64_t x = 0; x < width; ++x) {
            if (sum(own, x) < T_) continue;
            // Sums of 300 and 180 with strength 1 add 120 along an axis, and trunc(120 * 0.707) =
            // 84 on a diagonal.
            const double add = std::trunc((sum(nxt, x + offset_next) - sum(prev, x - offset_previous)) * relief_factor);
            for (int64_t c = 0; c < colours; ++c) {
                T& v = own[x * channel_count + c];
                const double r = static_cast<double>(v) + add;
                v = static_cast<T>(r == r ? std::clamp(r, lo, hi) : static_cast<double>(v));
            }
        }
    });
}

// The template's members are defined in this source file, so each sample width used below is
// instantiated here.
template class PXIPMosaicTilesOptionsBits<8>;
template class PXIPMosaicTilesOptionsBits<16>;
template class PXIPMosaicTilesOptionsBits<32>;

// Picks the class by sample width; at any other width the image is returned unchanged and no error
// is raised. With the same seed, image and options the result repeats.
PXDIB* ORb_FX_mosaic_tiles_std(PXDIB* dib, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                               const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const PXIPArea& area,
                               std::optional<uint32_t> seed) {
    const int64_t bits = dib->StorageBitsGet();
    const uint32_t s = seed ? *seed : platform::crt::time_seed();
    if (bits == 8) {
        PXIPMosaicTilesOptions8 o(dib, tile, layout, grout, relief, area, s);
        o.apply();
    } else if (bits == 16) {
        PXIPMosaicTilesOptions16 o(dib, tile, layout, grout, relief, area, s);
        o.apply();
    } else if (bits == 32) {
        PXIPMosaicTilesOptions32 o(dib, tile, layout, grout, relief, area, s);
        o.apply();
    }
    return dib;
}
