/*
 * Shrinks a tile by averaging, reading the source rows from top to bottom once. The public
 * functions choose how a sample is read, directly or through a table, and pass that to
 * area_reduce, which applies it before averaging. Box borders are tracked as whole numbers, in
 * units of 1/W of a column and 1/H of a row, so no rounding error builds up from one output pixel
 * to the next. A source row cut by the border between two output rows is summed once, and its
 * remaining share waits in carry for the next output row.
 */
#include "dspl_area_reduce.h"

#include <cmath>
#include <memory>

#include "model/px_dib.h"
#include "runtime/os_platform.h"
#include "runtime/px_exception.h"

namespace {

// Returns blocks to PX_free; a plain unique_ptr would call delete[] on memory that came from
// PX_malloc_array.
struct px_free_deleter {
    void operator()(void* block) const { PX_free(block); }
};
// The elements are not constructed, so T must be a plain number type. area_reduce writes each
// array before it reads it.
template <class T>
std::unique_ptr<T[], px_free_deleter> working(int64_t count) {
    return std::unique_ptr<T[], px_free_deleter>(
        static_cast<T*>(PX_malloc_array(static_cast<std::size_t>(count), sizeof(T))));
}

// Rounds up for a >= 0 and b > 0: 5 / 2 gives 3, 4 / 2 gives 2.
int64_t ceil_div(int64_t a, int64_t b) { return a / b + (a % b > 0 ? 1 : 0); }

// One algorithm for the three layouts. value(p, c) is channel c of the pixel at p after the
// table; out_index(c) the byte of channel c in an output pixel.
template <int C, class S, class Value>
void area_reduce(const Value& value, const S* source, uint8_t* output, int64_t w, int64_t h, int64_t stride, int64_t W,
                 int64_t H, int64_t output_stride, int64_t tile_y, int64_t tile_rows, int64_t tile_x,
                 int64_t tile_width, double unit, PXDIB* dib) {
    // With w >= W a box is at least one column wide, so its last column is never the one it shares
    // with the box before. row_sum relies on that when it adds the two shares separately.
    if (tile_width <= 0 || tile_rows <= 0 || W <= 0 || H <= 0 || w < W || h < H) return;
    auto end = working<int64_t>(tile_width);
    auto rest = working<int64_t>(tile_width);  // W x the covered fraction of column end[j] - 1
    auto carry = working<double>(tile_width * C);
    auto sums = working<double>(tile_width * C);
    auto box = working<double>(tile_width * C);

    const int64_t l = w / W, r = w % W, P = h / H, Q = h % H;

    // Columns: box j ends inside column end[j] - 1, whose covered share is rest[j] / W.
    const int64_t h0 = ceil_div(w * tile_x, W);
    // The part of column h0 - 1 that lies before the tile, from 1 to W. A tile starting on a
    // column border gives W, so first_left is 0 and column -1 is not read when tile_x is 0.
    int64_t t = w * tile_x - W * (h0 - 1);
    const int64_t first_left = W - t;  // share (over W) of column h0 - 1 in box 0
    // For w = 5, W = 2, tile_x = 0, t starts at 2. Box 0 gets end 3 and rest 1: columns 0 and 1
    // whole, half of column 2. Box 1 gets end 5 and rest 2: the other half of column 2, then
    // columns 3 and 4.
    for (int64_t j = 0, i = h0; j < tile_width; ++j) {
        end[j] = i + l;
        t += r;
        // Strictly greater keeps rest in 1 to W. A box that ends on a column border then counts
        // its last column whole, instead of touching the next one, which may lie past the row,
        // with share 0.
        if (t > W) {
            ++end[j];
            t -= W;
        }
        rest[j] = t;
        i = end[j];
    }
    const double inv_W = 1.0 / static_cast<double>(W);

    // Sums one source row into the boxes by column share. The weights of a box add up to w / W,
    // not to 1; scale makes up for that at the end.
    auto row_sum = [&](const S* p, double* out) {
        int64_t left = first_left, start = h0;
        for (int64_t j = 0; j < tile_width; ++j) {
            double s[C] = {};
            if (left > 0) {
                const double weight = static_cast<double>(left) * inv_W;
                for (int c = 0; c < C; ++c) s[c] += weight * value(p + (start - 1) * C, c);
            }
            const int64_t last = end[j] - 1;
            int64_t x = start;
            for (; x + 1 < last; x += 2)
                for (int c = 0; c < C; ++c) s[c] += value(p + x * C, c) + value(p + (x + 1) * C, c);
            for (; x < last; ++x)
                for (int c = 0; c < C; ++c) s[c] += value(p + x * C, c);
            const double weight = static_cast<double>(rest[j]) * inv_W;
            for (int c = 0; c < C; ++c) out[j * C + c] = s[c] + weight * value(p + last * C, c);
            left = W - rest[j];
            start = end[j];
        }
    };

    // Rows: the row shared with the row above the tile enters with its remaining share.
    const int64_t m = ceil_div(h * tile_y, H) - 1;
    // The same rule as for columns: the used part of row m, from 1 to H. At tile_y = 0 it is H and
    // m is -1, so the branch that reads row m is skipped.
    int64_t o = h * tile_y - H * m;
    const int64_t n = tile_width * C;
    if (o < H) {
        row_sum(source + m * stride, sums.get());
        const double share = static_cast<double>(H - o) / static_cast<double>(H);
        for (int64_t k = 0; k < n; ++k) carry[k] = share * sums[k];
    } else {
        for (int64_t k = 0; k < n; ++k) carry[k] = 0;
    }
    int64_t row = m + 1;
    const S* p = source + row * stride;

    const double area = (static_cast<double>(w) * static_cast<double>(h)) / (static_cast<double>(W) * H);
    // Divides by the box area in source pixels and by unit, which brings deeper samples down to 8
    // bits.
    const double scale = 1.0 / area / unit;
    const int64_t per_flush = dib ? dib->RowsPerFlushGet() : 0;
    int64_t boundary = row + per_flush;

    for (int64_t i = 0; i < tile_rows; ++i) {
        o += Q;
        int64_t G = P;
        if (o > H) {
            ++G;
            o -= H;
        }
        if (row + G > h) break;  // a tile past the destination: nothing left to read
        const double f = static_cast<double>(o) / static_cast<double>(H);
        for (int64_t k = 0; k < n; ++k) box[k] = carry[k];
        for (int64_t g = 0; g + 1 < G; ++g) {
            row_sum(p + g * stride, sums.get());
            for (int64_t k = 0; k < n; ++k) box[k] += sums[k];
        }
        // The last row of the box is split: share f ends this output row and 1 - f opens the next,
        // so the row need not be read again.
        row_sum(p + (G - 1) * stride, sums.get());
        for (int64_t k = 0; k < n; ++k) {
            box[k] += f * sums[k];
            carry[k] = (1 - f) * sums[k];
        }
        uint8_t* out = output + i * output_stride;
        for (int64_t j = 0; j < tile_width; ++j)
            for (int c = 0; c < C; ++c) {
                // The limit matters without a table: a 16-bit 65535 / 256 is 255.996, which rounds
                // to 256 and would wrap to 0 in a byte.
                const double v = std::floor(box[j * C + c] * scale + 0.5);
                out[j * C + (C - 1 - c)] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        p += G * stride;
        row += G;
        // The boundary moves one step per output row, so there is at most one flush for each.
        if (row >= boundary) {
            if (dib) dib->Flush();
            boundary += per_flush;
        }
        OS_message_pending();
    }
}

// A table that maps each level to itself changes nothing, so the caller can drop the lookup for
// each sample.
bool rgb_identity(const uint8_t* lut) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 256; ++k)
            if (lut[c * 256 + k] != k) return false;
    return true;
}

}  // namespace

void dspl_area_reduce_grey8(const uint8_t* lut, const uint8_t* source, uint8_t* output, int64_t w, int64_t h,
                            int64_t source_stride, int64_t W, int64_t H, int64_t output_stride, int64_t tile_y,
                            int64_t tile_rows, int64_t tile_x, int64_t tile_width, PXDIB* dib) {
    if (lut)
        area_reduce<1>([lut](const uint8_t* p, int) { return static_cast<double>(lut[*p]); }, source, output, w, h,
                       source_stride, W, H, output_stride, tile_y, tile_rows, tile_x, tile_width, 1.0, dib);
    else
        area_reduce<1>([](const uint8_t* p, int) { return static_cast<double>(*p); }, source, output, w, h,
                       source_stride, W, H, output_stride, tile_y, tile_rows, tile_x, tile_width, 1.0, dib);
}

void dspl_area_reduce_grey16(const uint8_t* lut, const uint16_t* source, uint8_t* output, int64_t w, int64_t h,
                             int64_t source_stride, int64_t W, int64_t H, int64_t output_stride, int64_t tile_y,
                             int64_t tile_rows, int64_t tile_x, int64_t tile_width, int64_t bits, PXDIB* dib) {
    if (lut) {
        // The table already yields 8-bit levels, hence unit 1; bits plays no part here.
        area_reduce<1>([lut](const uint16_t* p, int) { return static_cast<double>(lut[*p]); }, source, output, w, h,
                       source_stride, W, H, output_stride, tile_y, tile_rows, tile_x, tile_width, 1.0, dib);
    } else {
        // 12 bits give a unit of 16. Widths outside 8 to 16 are treated as the nearer end.
        const double unit = std::ldexp(1.0, static_cast<int>(bits < 8 ? 0 : bits > 16 ? 8 : bits - 8));
        area_reduce<1>([](const uint16_t* p, int) { return static_cast<double>(*p); }, source, output, w, h,
                       source_stride, W, H, output_stride, tile_y, tile_rows, tile_x, tile_width, unit, dib);
    }
}

void dspl_area_reduce_rgb24(const uint8_t* lut, const uint8_t* source, uint8_t* output, int64_t w, int64_t h,
                            int64_t source_stride, int64_t W, int64_t H, int64_t output_stride, int64_t tile_y,
                            int64_t tile_rows, int64_t tile_x, int64_t tile_width, PXDIB* dib) {
    if (lut && !rgb_identity(lut))
        area_reduce<3>([lut](const uint8_t* p, int c) { return static_cast<double>(lut[c * 256 + p[c]]); }, source,
                       output, w, h, source_stride, W, H, output_stride, tile_y, tile_rows, tile_x, tile_width, 1.0,
                       dib);
    else
        area_reduce<3>([](const uint8_t* p, int c) { return static_cast<double>(p[c]); }, source, output, w, h,
                       source_stride, W, H, output_stride, tile_y, tile_rows, tile_x, tile_width, 1.0, dib);
}
