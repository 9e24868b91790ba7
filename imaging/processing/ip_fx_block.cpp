// The effects that move whole pixels: twist turns square blocks, diffuse swaps pixels at random
// inside overlapping blocks, fragment lays four displaced copies of the area over each other at a
// quarter of their value each.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ip_fx.h"
#include "model/px_dib.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

int64_t pixel_bytes(const PXDIB* dib) {
    return dib->KindGet() == PX_DIB_KIND_RUNENDS ? 1 : dib->StorageBitsGet() / 8 * dib->ChannelCount();
}

[[noreturn]] void too_large(int64_t value) { PX_raise_error(-401, nullptr, value, 0, PX_FX_MODULE, 0); }

// A size that would make buffers beyond the image (a block, window or offset larger than the DIB's
// shorter side) is refused before any is made.
void size_check(const PXDIB* dib, int64_t size) {
    // A size equal to the shorter side still passes; only a larger one raises the error, which
    // carries the refused size.
    if (size > std::min(dib->WidthGet(), dib->HeightGet())) too_large(size);
}

// The instance's status callback for progress that cannot stop the operation.
void progress_only(int64_t progress, int64_t total) {
    settings_status_fn fn = nullptr;
    void* user = nullptr;
    ORr_status_callback_get(&fn, &user);
    // The callback's return value is dropped on purpose, so a status function that asks to stop
    // has no effect here.
    if (fn) (void)fn(user, progress, total);
}

}  // namespace

// Fills out with pad copies of the segment's first pixel, then the width pixels themselves, then
// after copies of the last one. The segment is read straight into its final place because both
// padding loops copy from it. The caller must supply (pad + width + after) * ps bytes, and width
// must be at least 1.
void ORb_FX_row_read_padded(PXDIB* dib, int64_t left, int64_t row, int64_t width, int64_t pad, int64_t after,
                            int64_t ps, uint8_t* out) {
    dib->RowSegmentGet(left, row, width, out + pad * ps, width * ps, PX_PIXEL_UNPACKED);
    for (int64_t p = 0; p < pad; ++p) std::memcpy(out + p * ps, out + pad * ps, static_cast<std::size_t>(ps));
    for (int64_t p = pad + width; p < pad + width + after; ++p)
        std::memcpy(out + p * ps, out + (pad + width - 1) * ps, static_cast<std::size_t>(ps));
}

PXDIB* ORb_FX_twist_std(PXDIB* dib, int32_t type, int64_t n, const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    if (n < 1) return dib;
    platform::crt::generator random(platform::crt::time_seed());
    const int64_t ps = pixel_bytes(dib);
    // Rounded up so that a partial last band counts too: a height of 100 with n = 30 gives 4.
    const int64_t block_rows = (r.height + n - 1) / n;
    std::vector<uint8_t> block(static_cast<std::size_t>(n * n * ps)), row(static_cast<std::size_t>(n * ps));
    const PXIPProgress progress(PX_FX_MODULE, 0);
    int64_t done = 0;
    for (int64_t r0 = r.top; r0 <= r.bottom; r0 += n) {
        const int64_t r1 = std::min(r0 + n - 1, r.bottom);
        for (int64_t c0 = r.left; c0 <= r.right; c0 += n) {
            const int64_t c1 = std::min(c0 + n - 1, r.right);
            const int64_t bw = c1 - c0 + 1, bh = r1 - r0 + 1;
            for (int64_t j = 0; j < bh; ++j)
                dib->RowSegmentGet(c0, r0 + j, bw, block.data() + j * bw * ps, bw * ps, PX_PIXEL_UNPACKED);
            // Blocks cut off by the right or bottom edge need not be square, so only their top
            // left g by g pixels are turned. In a block 5 wide and 3 high g is 3; types 1 and 2
            // write that square against the right edge, type 3 against the left, and the other two
            // columns keep their pixels.
            const int64_t g = std::min(bw, bh);
            // Type 4 draws a new type for each block: a draw of 20000 gives 80000 / 32767 = 2,
            // while one below 8192 gives 0, which leaves the block as it is.
            const int32_t t = type == 4 ? 4 * random.next() / 32767 : type;
            if (t < 1 || t > 3) continue;
            // Output row of the square by output row: the buffer pixel (i, j) that lands on each column.
            for (int64_t out = 0; out < g; ++out) {
                // Type 1 is a quarter turn clockwise (the top row becomes the right column), type
                // 2 a half turn written from the bottom row up, and type 3 exchanges rows and
                // columns.
                const int64_t y = t == 2 ? r1 - out : r0 + out;
                const int64_t x0 = t == 3 ? c0 : c1 - g + 1;
                dib->RowSegmentGet(x0, y, g, row.data(), g * ps, PX_PIXEL_UNPACKED);
                for (int64_t k = 0; k < g; ++k) {
                    const int64_t x = x0 + k;
                    int64_t i = 0, j = 0;
                    if (t == 1) i = out, j = c1 - x;  // (c1 - j, r0 + i)
                    if (t == 2) i = c1 - x, j = out;  // (c1 - i, r1 - j)
                    if (t == 3) i = out, j = x - c0;  // (c0 + j, r0 + i)
                    std::memcpy(row.data() + k * ps, block.data() + (j * bw + i) * ps, static_cast<std::size_t>(ps));
                }
                dib->RowSegmentSet(x0, y, g, row.data(), g * ps, PX_PIXEL_UNPACKED);
            }
        }
        dib->Flush();
        progress.tick(block_rows - ++done, block_rows);
    }
    return dib;
}

PXDIB* ORb_FX_diffuse_std(PXDIB* dib, int64_t n, int32_t colorspace, const std::vector<int64_t>* channels,
                          const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    // A block of one pixel (or none) forms bands of one row: nothing moves.
    if (n < 2) return dib;
    size_check(dib, n);
    PXIPCSOptions rows(dib, colorspace, channels, 0);
    const int64_t ps = rows.working_pixel_size;
    // Blocks advance by a third of their size, so neighbours overlap and a pixel can be moved
    // several times: n = 9 steps by 3.
    const int64_t cells = n * n, e = std::max<int64_t>(n / 3, 1);
    std::vector<int32_t> X(static_cast<std::size_t>(cells)), Y(static_cast<std::size_t>(cells));
    std::vector<uint8_t> a(static_cast<std::size_t>(ps)), b(static_cast<std::size_t>(ps));
    platform::crt::generator random(platform::crt::time_seed());
    const PXIPProgress progress(PX_FX_MODULE, 0);
    // Both pixels are copied out before either is written back, so the first write cannot alter
    // the second value. Two equal positions leave the pixel unchanged.
    const auto swap = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        std::memcpy(a.data(), rows.row_get(y1, x1, 1), static_cast<std::size_t>(ps));
        std::memcpy(b.data(), rows.row_get(y2, x2, 1), static_cast<std::size_t>(ps));
        rows.row_put(y1, x1, 1, b.data());
        rows.row_put(y2, x2, 1, a.data());
    };
    for (int64_t f = r.top; f <= r.bottom; f += e) {
        const int64_t hb = std::min(f + n - 1, r.bottom);
        // True only when f is the area's last row. Earlier bands already reach that row, since n -
        // 1 is at least e; an area one row high is left unchanged.
        if (f >= hb) break;
        const int64_t h = hb - f;
        for (int64_t m = r.left; m <= r.right; m += e) {
            // w and h are the largest offsets inside the block, not its size. Clamping to them
            // keeps positions within the area at its right and bottom edges.
            const int64_t w = std::min(m + n - 1, r.right) - m;
            for (int64_t i = 0; i < cells; ++i) {
                // Slot i receives the position of cell idx, and slot idx that of cell i. With n =
                // 3 and i = 2, a draw of 16384 gives idx 4, so slot 2 holds (1, 1) and slot 4
                // holds (2, 0). Slots are overwritten rather than exchanged, so a position may
                // occur twice or not at all.
                const int64_t idx = (cells - 1) * random.next() / 32767;
                const auto ui = static_cast<std::size_t>(i), ux = static_cast<std::size_t>(idx);
                X[ui] = static_cast<int32_t>(std::min(w, idx % n));
                X[ux] = static_cast<int32_t>(std::min(w, i % n));
                Y[ui] = static_cast<int32_t>(std::min(h, idx / n));
                Y[ux] = static_cast<int32_t>(std::min(h, i / n));
            }
            // Pairs the slots from both ends inward; with 9 cells that makes four swaps and slot 4
            // stays unpaired.
            for (int64_t i = 0; i < cells - 1 - i; ++i) {
                const auto p = static_cast<std::size_t>(i), q = static_cast<std::size_t>(cells - 1 - i);
                swap(m + X[p], f + Y[p], m + X[q], f + Y[q]);
            }
        }
        const int64_t g = r.bottom - f - 1;
        if (g >= e - 1) progress.tick(g, r.bottom / e);
    }
    dib->Flush();
    return dib;
}

PXDIB* ORb_FX_fragment_std(PXDIB* dib, int64_t a, const PXIPArea& area) {
    if (a <= 0) return dib;
    size_check(dib, a);
    const PXIPRect r(dib, &area);
    const int64_t n = a + 1, pad = (a + 1) / 2, w = r.width;
    const int64_t bytes = dib->StorageBitsGet() / 8, ps = pixel_bytes(dib), samples = ps / bytes;
    const int64_t last_row = dib->HeightGet() - 1;
    ORb_FX_with_sample(bytes, dib->IsSignedGet() != 0, [&](auto sample) {
        using T = decltype(sample);
        // A ring of n = a + 1 row sums. Each source row feeds two output rows that lie a apart, so
        // no more sums than these are open at once.
        std::vector<std::vector<T>> sums(static_cast<std::size_t>(n),
                                         std::vector<T>(static_cast<std::size_t>(w * samples)));
        std::vector<T> source(static_cast<std::size_t>((w + 2 * pad + 1) * samples));
        const auto read = [&](int64_t row) {
            ORb_FX_row_read_padded(dib, r.left, std::min(row, last_row), w, pad, pad + 1, ps,
                                   reinterpret_cast<uint8_t*>(source.data()));
        };
        // A quarter rounds toward minus infinity (an arithmetic shift of signed samples).
        const auto add = [&](std::vector<T>& sum) {
            const T* b1 = source.data();
            const T* b2 = source.data() + a * samples;
            for (int64_t k = 0; k < w * samples; ++k) {
                T& s = sum[static_cast<std::size_t>(k)];
                // Each copy is quartered before it is added, so the sum stays within the sample
                // type: four 8-bit samples of 255 give 4 * 63 = 252.
                s = static_cast<T>(s + (b1[k] >> 2));
                s = static_cast<T>(s + (b2[k] >> 2));
            }
        };
        // The first sums come from the rows around the area's top.
        int64_t c = n / 2;
        // The first a output rows get only one row pair from the main loop, so their other pair is
        // added here. For a = 4, sums 0 to 3 take the rows at top + 2, + 3, + 4 and + 0.
        for (int64_t i = 0; i < n - 1; ++i) {
            if (c >= n) c = 0;
            read(r.top + c);
            add(sums[static_cast<std::size_t>(i)]);
            ++c;
        }
        c = n / 2 + r.top;
        std::size_t first = 0;
        for (int64_t y = r.top; y <= r.bottom; ++y, ++c) {
            // Row c lies below y, so it is read before the loop overwrites it and the area can be
            // changed in place. Past the bottom, source keeps the last row read, which is then
            // repeated.
            if (c <= r.bottom) read(c);
            std::vector<T>& head = sums[first];
            std::vector<T>& tail = sums[(first + static_cast<std::size_t>(n) - 1) % static_cast<std::size_t>(n)];
            add(head);
            if (&tail != &head) add(tail);
            dib->RowSegmentSet(r.left, y, w, head.data(), w * ps, PX_PIXEL_UNPACKED);
            dib->RowFlush(y);
            // The finished sum must be zeroed, because advancing first makes it the tail for the
            // row a below the next one.
            std::fill(head.begin(), head.end(), T{});
            first = (first + 1) % static_cast<std::size_t>(n);
            progress_only(r.bottom - y, r.height);
        }
    });
    dib->Flush();
    return dib;
}
