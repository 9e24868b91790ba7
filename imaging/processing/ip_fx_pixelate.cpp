// Pixelate: a grid of cells anchored at the image's top-left corner, each given one colour (the
// mean, minimum or maximum of its samples, or its centre pixel's), filled or drawn as a disc on a
// background colour.
#include <algorithm>
#include <cstring>

#include "ip_fx.h"
#include "model/px_dib.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

// Works through the image one grid row at a time: the rows of the band inside the area are
// gathered in ring, each cell's colour is computed from them and painted over them, and converted
// copies are put back before the next band. Cells stay aligned to the image's corner whatever the
// area, and a cell cut by the area takes its colour from the part inside.
PXDIB* ORb_FX_pixelate_std(PXDIB* dib, int64_t cw, int64_t ch, int32_t mode, int32_t shape, int64_t radius,
                           const PXPixel* background, int32_t colorspace, const std::vector<int64_t>* channels,
                           const PXIPArea& area) {
    if (cw < 1 || ch < 1) PX_raise_error(-401, nullptr, cw, ch, PX_FX_MODULE, 0);
    if (shape != 0 && shape != 1) PX_raise_error(-401, nullptr, shape, 0, PX_FX_MODULE, 0);
    const PXIPRect r(dib, &area);
    PXIPCSOptions rows(dib, colorspace, channels, 0);
    const int64_t W = dib->WidthGet(), H = dib->HeightGet(), nc = rows.working_channel_count;
    const int64_t ps = rows.working_pixel_size;
    // Spans handed out in place are worked on directly; converted (or run-ends) spans are copied
    // into the band's own buffers and put back after the band.
    const bool copies = rows.converts() || dib->KindGet() == PX_DIB_KIND_RUNENDS;
    // The most rows a band can have inside the area. The buffers and ring are sized once for it
    // and reused by each band.
    const int64_t band = std::min(ch, r.height);
    std::vector<std::vector<uint8_t>> buffers;
    if (copies)
        buffers.assign(static_cast<std::size_t>(band), std::vector<uint8_t>(static_cast<std::size_t>(r.width * ps)));
    std::vector<uint8_t*> ring(static_cast<std::size_t>(band), nullptr);
    // Indexed by channel number. The background counts only for discs; without one, or for
    // channels it lacks, the value is 0.
    std::vector<int64_t> colour(static_cast<std::size_t>(nc), 0), back(static_cast<std::size_t>(nc), 0);
    if (shape == 1 && background)
        for (const int64_t c : rows.channels)
            if (c < background->ChannelCount()) back[static_cast<std::size_t>(c)] = background->ValueGet(c);
    const PXIPProgress progress(PX_FX_MODULE, 0);
    const int64_t grid_rows = (H + ch - 1) / ch;

    ORb_FX_with_sample(rows.working_sample_size, false, [&](auto sample) {
        using T = decltype(sample);
        // Finds a pixel by image coordinates. Slot 0 of ring holds the band's first row inside the
        // area: with top 5 and cell height 8, row 6 is slot 1 of the first band and row 9 is slot
        // 1 of the second. It is valid only for rows of the band now loaded.
        const auto at = [&](int64_t x, int64_t y) -> T* {
            return reinterpret_cast<T*>(ring[static_cast<std::size_t>(y - std::max(r.top, y / ch * ch))]) +
                   (x - r.left) * nc;
        };
        const auto paint = [&](int64_t y, int64_t x0, int64_t x1, const std::vector<int64_t>& value) {
            for (int64_t x = x0; x <= x1; ++x) {
                T* p = at(x, y);
                for (const int64_t c : rows.channels) p[c] = static_cast<T>(value[static_cast<std::size_t>(c)]);
            }
        };
        for (int64_t j = 0; j * ch < H; ++j) {
            const int64_t b0 = std::max(r.top, j * ch), b1 = std::min(r.bottom, (j + 1) * ch - 1);
            if (b1 >= b0) {
                for (int64_t y = b0; y <= b1; ++y) {
                    uint8_t*& entry = ring[static_cast<std::size_t>(y - b0)];
                    if (copies) {
                        entry = buffers[static_cast<std::size_t>(y - b0)].data();
                        rows.row_copy(y, r.left, r.width, entry);
                    } else {
                        entry = rows.row_get(y, r.left, r.width);
                    }
                }
            }
            // A cell with just one row or one column inside the area keeps its samples. With cells
            // 8 wide on an image 17 wide, the third cell holds only column 16 and is skipped.
            for (int64_t i = 0; b0 < b1 && i * cw < W; ++i) {
                const int64_t c0 = std::max(r.left, i * cw), c1 = std::min(r.right, (i + 1) * cw - 1);
                if (c0 >= c1) continue;
                if (mode >= 0 && mode <= 3) {
                    for (const int64_t c : rows.channels) {
                        const auto k = static_cast<std::size_t>(c);
                        if (mode == 3) {
                            // The middle of the part inside the area, rounded down: columns 0 to 7
                            // give column 3. The disc below is centred on the uncut cell instead,
                            // at column 4.
                            colour[k] = at(c0 + (c1 - c0) / 2, b0 + (b1 - b0) / 2)[c];
                            continue;
                        }
                        uint64_t sum = 0;
                        int64_t low = rows.max_values[k], high = 0;
                        for (int64_t y = b0; y <= b1; ++y) {
                            const T* p = at(c0, y);
                            for (int64_t x = 0; x <= c1 - c0; ++x) {
                                const int64_t v = p[x * nc + c];
                                sum += static_cast<uint64_t>(v);
                                low = std::min(low, v);
                                high = std::max(high, v);
                            }
                        }
                        const auto count = static_cast<uint64_t>((c1 - c0 + 1) * (b1 - b0 + 1));
                        // The mean is cut to an integer: 10, 11, 11, 11 gives 43 / 4 = 10. The
                        // count is at least 4 here, as smaller cells were skipped.
                        colour[k] = mode == 0 ? static_cast<int64_t>(sum / count) : (mode == 1 ? low : high);
                    }
                }
                if (shape == 0) {
                    for (int64_t y = b0; y <= b1; ++y) paint(y, c0, c1, colour);
                    continue;
                }
                // The background overwrites the samples the colour was taken from, so it has to
                // come after the colour is computed.
                for (int64_t y = b0; y <= b1; ++y) paint(y, c0, c1, back);
                // A filled disc of the cell's colour about the grid cell's centre, cut to the cell.
                const int64_t cx = i * cw + cw / 2, cy = j * ch + ch / 2;
                // Cutting the span to the cell keeps a radius larger than the cell from painting
                // over its neighbours.
                const auto span = [&](int64_t y, int64_t x0, int64_t x1) {
                    if (y < b0 || y > b1) return;
                    x0 = std::max(x0, c0);
                    x1 = std::min(x1, c1);
                    if (x0 <= x1) paint(y, x0, x1, colour);
                };
                int64_t x = 0, y = radius, d = 3 - 2 * radius;
                // Each step fills four mirrored rows, some of them more than once with the same
                // colour. Radius 2 gives rows of 3, 5, 5, 5 and 3 pixels, radius 0 a single pixel,
                // and a negative radius leaves just the background.
                while (y >= x) {
                    span(cy + y, cx - x, cx + x);
                    span(cy - y, cx - x, cx + x);
                    span(cy + x, cx - y, cx + y);
                    span(cy - x, cx - y, cx + y);
                    if (d < 0) {
                        d += 4 * x + 6;
                    } else {
                        d += 4 * (x - y) + 10;
                        --y;
                    }
                    ++x;
                }
            }
            if (copies && b1 >= b0)
                for (int64_t y = b0; y <= b1; ++y)
                    rows.row_put(y, r.left, r.width, ring[static_cast<std::size_t>(y - b0)]);
            for (int64_t y = b0; y <= b1; ++y) dib->RowFlush(y);
            // Counts the grid rows of the whole image, so bands outside the area, which do no
            // other work, are reported too.
            progress.tick(grid_rows - j - 1, grid_rows);
        }
    });
    dib->Flush();
    return dib;
}
