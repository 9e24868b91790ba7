// Colour reduction to indexed images of 1, 4 or 8 bits: ordered dithers, a halftone screen and
// error diffusion onto fixed palettes, and the methods that build their palette from the image
// (octree, median cut, popularity). All of them read the source through the reduction context
// (ip_colour.h), walk it from the bottom row up, and return a new DIB for the page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ip_colour.h"
#include "ip_frame.h"
#include "model/px_dib.h"

class PXDIB;

// The walk every method shares: rows bottom first, each row's result pixels (index, then extra
// channels) written by pixel(row, x, r, out), then the status callback. A stop deletes the
// partly written result (the unique_ptr) and the page keeps its DIB.
template <class Pixel>
PXDIB* ORb_IP_reduce_rows(ReductionContext& ctx, PXDIB* made, Pixel&& pixel) {
    std::unique_ptr<PXDIB> result(made);
    const int64_t w = ctx.source->WidthGet(), h = ctx.source->HeightGet();
    const int64_t outs = ctx.result_samples();
    std::vector<uint8_t> out(static_cast<std::size_t>(w * outs));
    const PXIPProgress progress("dithering", 0);
    for (int64_t y = h - 1; y >= 0; --y) {
        const uint8_t* row = ctx.rows->row_get(y, 0, w);
        const int64_t r = h - 1 - y;  // rows already processed
        for (int64_t x = 0; x < w; ++x) {
            uint8_t* o = out.data() + x * outs;
            o[0] = pixel(row, x, r);
            ctx.extras(row, x, o + 1);
        }
        result->RowSegmentSet(0, y, w, out.data(), w * outs, PX_PIXEL_UNPACKED);
        progress.tick(y, h, y, h);
    }
    result->Flush();
    return result.release();
}

// The errors carried by diffusion: the current row's and the next row's (entries of one pixel,
// with margins), swapped at the start of each new row, the next row's starting at zero.
template <class Entry>
class PXIPErrorRows {
public:
    explicit PXIPErrorRows(int64_t entries)
        : current_(static_cast<std::size_t>(entries)), next_(static_cast<std::size_t>(entries)) {}
    // Called for every pixel with the number of rows already done.
    void start(int64_t row) {
        if (row == row_) return;
        if (row_ >= 0) current_.swap(next_);
        std::fill(next_.begin(), next_.end(), Entry{});
        row_ = row;
    }
    Entry& here(int64_t i) { return current_[static_cast<std::size_t>(i)]; }
    Entry& below(int64_t i) { return next_[static_cast<std::size_t>(i)]; }

private:
    std::vector<Entry> current_, next_;
    int64_t row_ = -1;
};

// The default 16-colour palette of the 4-bit Bayer and diffusion methods.
extern const PXRGBQuad PX_IP_DEFAULT_PALETTE_16[16];

// Arguments of the fixed-palette methods: target bits (1 or 4), the 1-bit diffusion threshold and
// the 4-bit palette (16 four-byte entries, or null for the default one).
struct PXIPDitherArgs {
    uint32_t bits = 1;
    uint32_t threshold = 128;
    const uint8_t* palette = nullptr;
};

// Arguments of the octree: palette entries are four bytes (blue, green, red, reserved).
struct PXIPOctreeArgs {
    uint32_t direct = 0;
    uint32_t colours = 256;
    uint32_t count = 0;
    const uint8_t* palette = nullptr;
    uint32_t quality = 0x40000000;  // the bits of a single-precision float
};

// Arguments of median cut (flag: box mapping) and popularity (flag unused).
struct PXIPCutArgs {
    uint32_t flag = 0;
    uint32_t colours = 256;
};

// The implementations; each returns the new DIB (null for target bits other than 1 or 4).
PXDIB* ORb_IP_color_reduce_bayer_std(PXDIB* source, uint32_t bits, const uint8_t* palette);
PXDIB* ORb_IP_color_reduce_diffuse_std(PXDIB* source, uint32_t bits, uint32_t threshold, const uint8_t* palette);
PXDIB* ORb_IP_color_reduce_halftone_std(PXDIB* source);
PXDIB* ORb_IP_color_reduce_octree_std(PXDIB* source, uint32_t direct, uint32_t colours, uint32_t count,
                                      const uint8_t* palette, uint32_t quality);
PXDIB* ORb_IP_color_reduce_median_cut_std(PXDIB* source, uint32_t box_mapping, uint32_t colours);
PXDIB* ORb_IP_color_reduce_popularity_std(PXDIB* source, uint32_t unused, uint32_t colours);

// The operation table's implementations and dispatcher checks.
PXDIB* ORb_IP_color_reduce_bayer_op(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_color_reduce_diffuse_op(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_color_reduce_halftone_op(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_color_reduce_octree_op(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_color_reduce_median_cut_op(const PXIPOperation& op, PXIPWork& work);
PXDIB* ORb_IP_color_reduce_popularity_op(const PXIPOperation& op, PXIPWork& work);

// The entries; each returns the thread's error count. The octree's palette has three-byte entries
// (blue, green, red).
int32_t iPX_IP_color_reduce_octree(HIORRA image, uint32_t direct, uint32_t colours, uint32_t count,
                                   const uint8_t* palette);
int32_t iPX_IP_color_reduce_octree_quality(HIORRA image, uint32_t direct, uint32_t colours, uint32_t count,
                                           const uint8_t* palette, uint32_t quality);
int32_t iPX_IP_color_reduce_diffuse(HIORRA image, uint32_t bits, uint32_t threshold, const uint8_t* palette);
int32_t iPX_IP_color_reduce_bayer(HIORRA image, uint32_t bits, const uint8_t* palette);
int32_t iPX_IP_color_reduce_halftone(HIORRA image, uint32_t unused);
int32_t iPX_IP_color_reduce_median_cut(HIORRA image, uint32_t box_mapping, uint32_t colours);
int32_t iPX_IP_color_reduce_popularity(HIORRA image, uint32_t unused, uint32_t colours);
