// Bitmaps: device bitmaps (monochrome, and 32-bit top-down like the screen), DIB sections keeping
// the DIB layout (own bits or a view of a section the caller maps), and the DIB transfers
// GetDIBits and SetDIBits with the packing rules: rows padded to 4 bytes, bottom-up for a
// positive height, pixels of 1 and 4 bits most significant first.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "gdi_pvt.h"
#include "platform/common/win_last_error.h"

namespace platform::gdi {

namespace {

bool supported_bits(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The colour table of a header: biClrUsed entries, or the full table of indexed depths.
bool header_table_count(const win::BITMAPINFOHEADER& h, uint32_t* count) {
    const uint32_t full = h.biBitCount <= 8 ? (1u << h.biBitCount) : 0;
    const uint32_t n = h.biClrUsed ? h.biClrUsed : full;
    if (h.biBitCount <= 8 && n > full) return false;
    if (h.biBitCount > 8 && n > 256) return false;
    *count = h.biBitCount <= 8 ? n : 0;
    return true;
}

// The table as colours: RGB quads, or indexes into the context's palette.
std::vector<win::RGBQUAD> header_table(const win::BITMAPINFO* info, win::UINT usage, const dc_object* d,
                                       uint32_t count) {
    std::vector<win::RGBQUAD> t(count);
    const auto* base = reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize;
    if (usage == win::DIB_PAL_COLORS) {
        const auto* pal = d ? as<palette_object>(d->s.palette, kind::palette) : nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t k = 0;
            std::memcpy(&k, base + 2 * i, 2);
            if (pal && k < pal->entries.size()) {
                const auto& e = pal->entries[k];
                t[i] = {e.peBlue, e.peGreen, e.peRed, 0};
            }
        }
        return t;
    }
    if (count) std::memcpy(t.data(), base, count * sizeof(win::RGBQUAD));
    return t;
}

bool header_ok(const win::BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(win::BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<int32_t>::min() || !supported_bits(h.biBitCount))
        return false;
    if (h.biCompression != win::BI_RGB) return false;
    const int64_t stride = dib_stride(h.biWidth, h.biBitCount);
    int64_t size = 0;
    return stride > 0 && !__builtin_mul_overflow(stride, int64_t{std::abs(h.biHeight)}, &size) &&
           size <= max_bitmap_bytes;
}

bitmap_object* new_bitmap() {
    auto* b = new (std::nothrow) bitmap_object();
    return b;
}

win::HBITMAP publish(bitmap_object* b) {
    register_object(b);
    return reinterpret_cast<win::HBITMAP>(b);
}

// A device bitmap of the given depth, zeroed (black).
bitmap_object* device_bitmap(int width, int height, int bits) {
    auto* b = new_bitmap();
    if (!b) return nullptr;
    b->px.width = width;
    b->px.height = height;
    b->px.bits = bits;
    b->px.top_down = true;
    b->mono_ddb = bits == 1;
    if (bits == 8) b->px.table = default_table(8);
    if (!surface_alloc(&b->px)) {
        delete b;
        return nullptr;
    }
    return b;
}

// Bits of the screen-compatible device bitmaps: an indexed screen's own depth.
int screen_bitmap_bits() {
    const int bits = current_screen().bits;
    return bits <= 8 ? bits : bits == 16 ? 16 : 32;
}

// The depth a bitmap compatible with d gets: a memory context holding a monochrome bitmap makes
// monochrome ones, as Windows does.
int compatible_bits(const dc_object* d) {
    if (d && d->where == dc_kind::memory) {
        const surface* t = d->target();
        if (!t || t->bits == 1) return 1;
        return t->bits;
    }
    return screen_bitmap_bits();
}

// A bitmap compatible with d indexes the colours d's pixels index: the table of an indexed bitmap
// the memory context holds, or the indexed screen's hardware palette.
void compatible_table(const dc_object* d, surface* px) {
    if (px->bits != 4 && px->bits != 8) return;
    const surface* t = d && d->where == dc_kind::memory ? d->target() : nullptr;
    if (t && t->bits == px->bits && !t->table.empty()) {
        px->table = t->table;
    } else if (current_screen().bits == px->bits) {
        px->table = system_palette(px->bits);
    }
}

// Copies rows between a DIB (packed bits in the header's layout) and a store, converting pixels.
// to_dib: from the store into the DIB. Returns the lines copied.
int transfer(surface& px, bool px_mono, const win::BITMAPINFOHEADER& h, const std::vector<win::RGBQUAD>& table,
             uint8_t* bits, uint32_t start, uint32_t lines, bool to_dib) {
    surface dib;
    dib.width = px.width;
    dib.height = px.height;
    dib.bits = h.biBitCount;
    dib.stride = dib_stride(px.width, h.biBitCount);
    dib.top_down = h.biHeight < 0;
    dib.table = table;
    if (start >= static_cast<uint32_t>(px.height)) return 0;
    lines = std::min<uint32_t>(lines, static_cast<uint32_t>(px.height) - start);
    // The caller's buffer holds `lines` rows from scan line `start`, in its own order.
    const bool same = px.bits == dib.bits && (px.bits > 8 || (px_mono && dib.bits == 1) || px.table == table);
    for (uint32_t k = 0; k < lines; ++k) {
        const uint32_t scan = start + k;  // scan 0 is the bottom row of a bottom-up DIB
        const int32_t y = dib.top_down ? static_cast<int32_t>(scan) : px.height - 1 - static_cast<int32_t>(scan);
        uint8_t* drow = bits + int64_t{k} * dib.stride;
        dib.data = drow;
        // The view holds one row: y 0 of a top-down store.
        surface one = dib;
        one.height = 1;
        one.top_down = true;
        if (same) {
            const size_t n = static_cast<size_t>((int64_t{px.width} * px.bits + 7) / 8);
            if (to_dib) {
                std::memcpy(drow, px.row(y), n);
                std::memset(drow + n, 0, static_cast<size_t>(dib.stride) - n);
            } else {
                std::memcpy(px.row(y), drow, n);
            }
            continue;
        }
        if (to_dib) std::memset(drow, 0, static_cast<size_t>(dib.stride));
        for (int32_t x = 0; x < px.width; ++x) {
            if (to_dib) {
                one.put(x, 0, one.from_colour(px.to_colour(px.get(x, y))));
            } else {
                px.put(x, y, px.from_colour(one.to_colour(one.get(x, 0))));
            }
        }
    }
    return static_cast<int>(lines);
}

}  // namespace

bool dib_surface_view(const win::BITMAPINFO* info, win::UINT usage, void* bits, surface* out) {
    if (!info || !bits || !header_ok(info->bmiHeader)) return false;
    const win::BITMAPINFOHEADER& h = info->bmiHeader;
    uint32_t count = 0;
    if (!header_table_count(h, &count)) return false;
    out->width = h.biWidth;
    out->height = std::abs(h.biHeight);
    out->bits = h.biBitCount;
    out->stride = dib_stride(h.biWidth, h.biBitCount);
    out->top_down = h.biHeight < 0;
    out->data = static_cast<uint8_t*>(bits);
    out->table = header_table(info, usage, nullptr, count);
    return true;
}

}  // namespace platform::gdi

namespace win {

using namespace platform::gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data) {
    if (width < 0 || height < 0 || planes != 1 || !supported_bits(static_cast<int>(bits))) {
        SetLastError(87);
        return nullptr;
    }
    if (width == 0 || height == 0) width = height = 1, bits = 1;
    bitmap_object* b = device_bitmap(width, height, static_cast<int>(bits));
    if (!b) {
        SetLastError(8);
        return nullptr;
    }
    if (data) {
        // The caller's rows are padded to 16 bits.
        const int64_t in = ((int64_t{width} * bits + 15) / 16) * 2;
        const size_t n = static_cast<size_t>((int64_t{width} * bits + 7) / 8);
        for (int y = 0; y < height; ++y) std::memcpy(b->px.row(y), static_cast<const uint8_t*>(data) + y * in, n);
    }
    return publish(b);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    dc_object* d = dc_of(dc);
    if (!d || width < 0 || height < 0) {
        SetLastError(87);
        return nullptr;
    }
    if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
    bitmap_object* b = device_bitmap(width, height, compatible_bits(d));
    if (!b) {
        SetLastError(8);
        return nullptr;
    }
    compatible_table(d, &b->px);
    return publish(b);
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
    dc_object* d = dc_of(dc);
    if (!header || header->biWidth <= 0 || header->biHeight == 0 ||
        header->biHeight == std::numeric_limits<int32_t>::min()) {
        SetLastError(87);
        return nullptr;
    }
    bitmap_object* b = device_bitmap(header->biWidth, std::abs(header->biHeight), compatible_bits(d));
    if (!b) {
        SetLastError(8);
        return nullptr;
    }
    compatible_table(d, &b->px);
    HBITMAP h = publish(b);
    if ((init & CBM_INIT) && bits && info) SetDIBits(dc, h, 0, static_cast<UINT>(b->px.height), bits, info, usage);
    return h;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset) {
    if (bits) *bits = nullptr;
    if (!info || !header_ok(info->bmiHeader) || (section && (offset & 3))) {
        SetLastError(87);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    uint32_t count = 0;
    if (!header_table_count(h, &count)) {
        SetLastError(87);
        return nullptr;
    }
    auto* b = new_bitmap();
    if (!b) return nullptr;
    b->dib_section = true;
    b->px.width = h.biWidth;
    b->px.height = std::abs(h.biHeight);
    b->px.bits = h.biBitCount;
    b->px.top_down = h.biHeight < 0;
    b->px.table = header_table(info, usage, dc_of(dc), count);
    if (h.biBitCount <= 8) b->px.table.resize(size_t{1} << h.biBitCount, RGBQUAD{0, 0, 0, 0});
    if (section) {
        b->px.stride = dib_stride(h.biWidth, h.biBitCount);
        b->px.data = static_cast<uint8_t*>(section) + offset;
    } else if (!surface_alloc(&b->px)) {
        delete b;
        SetLastError(8);
        return nullptr;
    }
    if (bits) *bits = b->px.data;
    return publish(b);
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
    bitmap_object* b = bitmap_of(bitmap);
    if (!b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits && h.biBitCount == 0) {
        // Describe the bitmap.
        h.biWidth = b->px.width;
        h.biHeight = b->px.top_down && b->dib_section ? -b->px.height : b->px.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->px.bits);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(b->px.stride * b->px.height);
        h.biClrUsed = 0;
        return 1;
    }
    if (!supported_bits(h.biBitCount) || h.biCompression != BI_RGB) return 0;
    h.biWidth = b->px.width;
    if (h.biHeight == 0) h.biHeight = b->px.height;
    h.biPlanes = 1;
    h.biSizeImage = static_cast<DWORD>(dib_stride(b->px.width, h.biBitCount) * b->px.height);
    // The colour table written: the bitmap's own at its depth, else the default one.
    std::vector<RGBQUAD> table;
    if (h.biBitCount <= 8) {
        if (b->px.bits == h.biBitCount && !b->px.table.empty())
            table = b->px.table;
        else
            table = default_table(h.biBitCount);
        table.resize(size_t{1} << h.biBitCount, RGBQUAD{0, 0, 0, 0});
        std::memcpy(reinterpret_cast<uint8_t*>(info) + h.biSize, table.data(), table.size() * sizeof(RGBQUAD));
        h.biClrUsed = 0;
    }
    if (!bits) return static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(b->px.height)));
    (void)dc;
    return transfer(b->px, b->mono_ddb, h, table, static_cast<uint8_t*>(bits), start, lines, true);
}

int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    bitmap_object* b = bitmap_of(bitmap);
    if (!b || !bits || !info || !header_ok(info->bmiHeader)) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    uint32_t count = 0;
    if (!header_table_count(h, &count)) return 0;
    std::vector<RGBQUAD> table = header_table(info, usage, dc_of(dc), count);
    if (h.biBitCount <= 8) table.resize(size_t{1} << h.biBitCount, RGBQUAD{0, 0, 0, 0});
    // The DIB's width decides its rows; a DIB narrower or wider than the bitmap is refused.
    if (h.biWidth != b->px.width) return 0;
    return transfer(b->px, b->mono_ddb, h, table, static_cast<uint8_t*>(const_cast<void*>(bits)), start, lines, false);
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* out) {
    dc_object* d = dc_of(dc);
    bitmap_object* b = d ? bitmap_of(d->s.bitmap) : nullptr;
    if (!b || !b->dib_section || b->px.bits > 8 || !out) return 0;
    const UINT n = static_cast<UINT>(b->px.table.size());
    if (start >= n) return 0;
    const UINT k = std::min(count, n - start);
    std::copy_n(b->px.table.begin() + start, k, out);
    return k;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* in) {
    dc_object* d = dc_of(dc);
    bitmap_object* b = d ? bitmap_of(d->s.bitmap) : nullptr;
    if (!b || !b->dib_section || b->px.bits > 8 || !in) return 0;
    const UINT n = static_cast<UINT>(b->px.table.size());
    if (start >= n) return 0;
    const UINT k = std::min(count, n - start);
    std::copy_n(in, k, b->px.table.begin() + start);
    return k;
}

// A run-length coded DIB (RLE8 at 8 bits, RLE4 at 4) decoded into plain bottom-up rows of stride
// bytes: runs, literal runs (padded to a word), line ends, deltas and the bitmap's end; pixels the
// codes skip or never reach keep index 0, and codes past the data end the decoding there.
void dib_rle_rows(const uint8_t* data, uint64_t size, int32_t width, uint64_t rows, bool four, uint64_t stride,
                  std::vector<uint8_t>* out) {
    out->assign(static_cast<size_t>(stride * rows), 0);
    uint64_t x = 0, y = 0;
    auto put = [&](uint8_t v) {
        if (x < static_cast<uint64_t>(width) && y < rows) {
            uint8_t& b = (*out)[static_cast<size_t>(y * stride + (four ? x / 2 : x))];
            if (!four)
                b = v;
            else
                b = static_cast<uint8_t>(x % 2 ? (b & 0xF0) | (v & 0x0F) : (b & 0x0F) | (v << 4));
        }
        ++x;
    };
    for (uint64_t i = 0; i + 1 < size && y < rows;) {
        const uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            // A run past the row's end is cut there.
            for (uint32_t k = 0; k < count && x < static_cast<uint64_t>(width); ++k)
                put(four ? static_cast<uint8_t>(k % 2 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (i + 1 >= size) return;
            x += data[i], y += data[i + 1];
            i += 2;
        } else {
            const uint64_t bytes = four ? (uint64_t{value} + 1) / 2 : value;
            if (i + bytes > size) return;
            for (uint32_t k = 0; k < value && x < static_cast<uint64_t>(width); ++k)
                put(four ? static_cast<uint8_t>(k % 2 ? data[i + k / 2] & 0x0F : data[i + k / 2] >> 4) : data[i + k]);
            i += bytes + (bytes & 1);
        }
    }
}

}  // namespace win
