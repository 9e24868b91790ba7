// Pixel stores: reading and writing one pixel value at any depth, colours to values and back, and
// the default colour tables of indexed DIBs.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "gdi_pvt.h"

namespace platform::gdi {

// Rounds a row's bits up to whole 32-bit units, in bytes: 10 pixels of 24 bits are 240 bits, (240
// + 31) / 32 = 8 units, 32 bytes. A refused argument gives -1, to be tested before the result
// serves as a size.
int64_t dib_stride(int64_t width, int64_t bits) {
    if (width < 0 || bits <= 0 || width > std::numeric_limits<int32_t>::max()) return -1;
    return ((width * bits + 31) / 32) * 4;
}

// Stride and data are set only once the zeroed buffer exists, so a false return leaves both as
// they were. data points into own, so a copy of a surface needs its data set to its own buffer, as
// CreatePatternBrush does.
bool surface_alloc(surface* s) {
    if (s->width <= 0 || s->height <= 0) return false;
    const int64_t stride = dib_stride(s->width, s->bits);
    if (stride < 0) return false;
    int64_t size = 0;
    if (__builtin_mul_overflow(stride, int64_t{s->height}, &size) || size > max_bitmap_bytes) return false;
    try {
        s->own.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    s->stride = stride;
    s->data = s->own.data();
    return true;
}

// x and y are not checked; the caller keeps them within the surface. At 1 bit the leftmost pixel
// is the top bit: x = 10 reads byte 1 shifted right by 5. The fourth byte of a 32-bit pixel is
// left out of the value.
uint32_t surface::get(int32_t x, int32_t y) const {
    const uint8_t* r = row(y);
    switch (bits) {
        case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (x & 1) ? r[x >> 1] & 0x0F : r[x >> 1] >> 4;
        case 8: return r[x];
        case 16: return r[2 * x] | (uint32_t{r[2 * x + 1]} << 8);
        case 24: return r[3 * x] | (uint32_t{r[3 * x + 1]} << 8) | (uint32_t{r[3 * x + 2]} << 16);
        default: return r[4 * x] | (uint32_t{r[4 * x + 1]} << 8) | (uint32_t{r[4 * x + 2]} << 16);
    }
}

// Below 8 bits the other pixels of the byte have to survive, so it is read, masked and written
// back.
void surface::put(int32_t x, int32_t y, uint32_t v) {
    uint8_t* r = row(y);
    switch (bits) {
        case 1: {
            const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
            r[x >> 3] = static_cast<uint8_t>((v & 1) ? r[x >> 3] | m : r[x >> 3] & ~m);
            break;
        }
        case 4:
            r[x >> 1] = static_cast<uint8_t>((x & 1) ? (r[x >> 1] & 0xF0) | (v & 0x0F)
                                                     : (r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
            break;
        case 8: r[x] = static_cast<uint8_t>(v); break;
        case 16:
            r[2 * x] = static_cast<uint8_t>(v);
            // Bit 15 is stored as zero, matching the 5-5-5 values from_colour makes.
            r[2 * x + 1] = static_cast<uint8_t>((v >> 8) & 0x7F);
            break;
        case 24:
            r[3 * x] = static_cast<uint8_t>(v);
            r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
            r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
            break;
        default:
            r[4 * x] = static_cast<uint8_t>(v);
            r[4 * x + 1] = static_cast<uint8_t>(v >> 8);
            r[4 * x + 2] = static_cast<uint8_t>(v >> 16);
            r[4 * x + 3] = 0;
            break;
    }
}

namespace {

// The square orders colours as the true distance would, and its largest value, 3 * 255 * 255 =
// 195075, fits an int.
int distance(const win::RGBQUAD& q, win::COLORREF c) {
    const int dr = q.rgbRed - win::GetRValue(c), dg = q.rgbGreen - win::GetGValue(c),
              db = q.rgbBlue - win::GetBValue(c);
    return dr * dr + dg * dg + db * db;
}

// Repeats the top bits in the low ones so that full intensity is reached: 31 gives 248 | 7 = 255.
uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

}  // namespace

// A COLORREF has red in its low byte where the pixel has blue, so the direct depths swap the two.
// RGB(255, 128, 0) at 16 bits is 31 << 10 | 16 << 5 = 0x7E00.
uint32_t surface::from_colour(win::COLORREF c) const {
    switch (bits) {
        case 16:
            return (uint32_t{win::GetRValue(c)} >> 3) << 10 | (uint32_t{win::GetGValue(c)} >> 3) << 5 |
                   (uint32_t{win::GetBValue(c)} >> 3);
        case 24:
        case 32:
            return uint32_t{win::GetBValue(c)} | uint32_t{win::GetGValue(c)} << 8 | uint32_t{win::GetRValue(c)} << 16;
        default: {
            // Nearest entry, the first of equals; no dithering.
            const auto& t = table.empty() ? default_table(bits) : table;
            uint32_t best = 0;
            int best_d = std::numeric_limits<int>::max();
            // Capped at what the depth can index, so that a longer table cannot yield a value put
            // would cut.
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(t.size()), 1u << bits);
            for (uint32_t i = 0; i < n; ++i) {
                const int dd = distance(t[i], c);
                if (dd < best_d) best_d = dd, best = i;
            }
            return best;
        }
    }
}

// Not an exact inverse at 16 bits: an intensity of 200 is stored as 25 and comes back as 206. An
// index past the table's end reads as black.
win::COLORREF surface::to_colour(uint32_t v) const {
    switch (bits) {
        case 16: return win::RGB(expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31));
        case 24:
        case 32: return win::RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
        default: {
            const auto& t = table.empty() ? default_table(bits) : table;
            if (v >= t.size()) return 0;
            return win::RGB(t[v].rgbRed, t[v].rgbGreen, t[v].rgbBlue);
        }
    }
}

// The tables are built once and outlive the call, so callers may hold the reference. A depth
// without a table gets the empty one.
const std::vector<win::RGBQUAD>& default_table(int bits) {
    static const std::vector<win::RGBQUAD> mono = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // The sixteen colours of a 4-bit device.
    static const std::vector<win::RGBQUAD> vga = [] {
        const uint8_t c[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        std::vector<win::RGBQUAD> t;
        for (const auto& e : c) t.push_back({e[2], e[1], e[0], 0});
        return t;
    }();
    // 8 bits: the twenty static colours at both ends, a 6x6x6 cube and a grey ramp between.
    static const std::vector<win::RGBQUAD> full = [] {
        std::vector<win::RGBQUAD> t;
        const uint8_t low[10][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                                    {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
        const uint8_t high[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                                     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
        for (const auto& e : low) t.push_back({e[2], e[1], e[0], 0});
        // Cube entry (r, g, b) sits at 10 + 36r + 6g + b. Pure red is thus at 190 as well as at
        // 249, and from_colour, taking the first of equals, picks 190.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    t.push_back(
                        {static_cast<uint8_t>(51 * b), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * r), 0});
        // Greys from 12 to 242 bring the count to 10 + 216 + 20 + 10 = 256, which puts the last
        // static colour at index 255.
        for (int i = 1; i <= 20; ++i) {
            const auto v = static_cast<uint8_t>(i * 255 / 21);
            t.push_back({v, v, v, 0});
        }
        for (const auto& e : high) t.push_back({e[2], e[1], e[0], 0});
        return t;
    }();
    static const std::vector<win::RGBQUAD> none;
    switch (bits) {
        case 1: return mono;
        case 4: return vga;
        case 8: return full;
        default: return none;
    }
}

}  // namespace platform::gdi
