/*
 * Drives the scaling stages for tests and turns their output into bytes that can be compared.
 * stage_run fills a run step by step and stops at the first preparing step that fails; the
 * finished buffer can then be painted to a PNG, written as a BMP or decoded by buffer_rgb. The
 * reference side runs ImageMagick's convert through scratch files. Both sides yield red, green,
 * blue triples with the top row first, so worst_difference can compare them directly.
 */
#include "dspl_stage_testing.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dspl_draw.h"
#include "dspl_group.h"
#include "dspl_output.h"
#include "model/dib_exchange.h"
#include "platform/user/user.h"
#include "model/page_attributes.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace dspl_stage_test {

// Runs after an early return of stage_run too, so the scale record and the state are released even
// when preparing failed; the buffers are skipped while still null.
run::~run() {
    if (buffer) ORb_dspl_buffer_delete(buffer);
    if (mask) ORb_dspl_buffer_delete(mask);
    ORb_dspl_scale_record_release(&scale);
    ORb_dspl_stage_release(&state);
}

PXDsplBuffer* mask_buffer_create(int64_t width, int64_t rows) { return dspl_mask_buffer_create(width, rows); }

void stage_run(HIORRA image, const options& o, run& r) {
    r.image = image;
    ORb_dspl_grp_defaults_set(image, 0, &r.group);
    // Only the width decides: a rectangle of width 0 selects the whole image whatever its other
    // members hold.
    r.group.image_rect =
        o.image_rect.width > 0 ? o.image_rect : PXDsplRect{0, 0, ORb_width_get(image), ORb_height_get(image)};
    r.group.dithering = o.dithering;
    r.group.antialias = o.antialias;
    r.group.antialias_value1 = o.antialias_value1;
    const PXDsplRect destination{0, 0, o.width, o.height};
    r.prepared = ORb_dspl_stage_prepare(image, 0, nullptr, o.dc, &r.group, &destination, &r.state);
    // Results of steps not reached stay 0, so a test has to check them in order: arranged == 0
    // means nothing while prepared is non-zero.
    if (r.prepared) return;
    r.scale.destination_width = static_cast<uint32_t>(o.width);
    r.scale.destination_height = static_cast<uint32_t>(o.height);
    r.scale.source_width = static_cast<uint32_t>(r.group.image_rect.width);
    r.scale.source_height = static_cast<uint32_t>(r.group.image_rect.height);
    r.arranged = ORb_dspl_scale_record_prepare(image, 0, &r.group, &r.state, &r.scale);
    if (r.arranged) return;
    r.tile = o.tile.width > 0 ? o.tile : PXDsplRect{0, 0, o.width, o.height};
    r.created = ORb_dspl_stage_buffer_create(image, r.tile.width, r.tile.height, o.budget, &r.state, &r.buffer);
    if (r.created || !r.buffer) return;
    // The buffer may hold fewer rows than asked for. Cutting the tile to it keeps the rows and the
    // mask inside: a 100-row tile with a 40-row buffer becomes 40 rows.
    r.tile.height = std::min<int64_t>(r.tile.height, r.buffer->rows);
    r.rendered =
        ORb_dspl_stage_rows_render(image, &r.group, &r.tile, &r.state, &r.scale, r.buffer, o.callback, o.callback_data);
    if (!o.mask) return;
    r.mask = mask_buffer_create(r.tile.width, r.tile.height);
    // A mask that could not be created leaves masked at 0, so r.mask must be checked as well.
    if (r.mask)
        r.masked = ORb_dspl_stage_mask_render(image, r.buffer, &r.state, &r.group, &r.tile, o.key, &r.scale, r.mask);
}

bool paint_png(run& r, const std::string& path) {
    if (!r.buffer) return false;
    // A window class name can be registered once per process, so the static keeps the first result
    // for all later calls.
    static const bool registered = [] {
        win::WNDCLASSA wc{};
        wc.lpfnWndProc = win::DefWindowProcA;
        wc.hInstance = win::GetModuleHandleA(nullptr);
        wc.lpszClassName = "QVXDisplayStageTest";
        return win::RegisterClassA(&wc) != 0;
    }();
    if (!registered) return false;
    win::HWND hwnd = win::CreateWindowExA(0, "QVXDisplayStageTest", "", 0, 0, 0, static_cast<int>(r.tile.width),
                                          static_cast<int>(r.tile.height), nullptr, nullptr,
                                          win::GetModuleHandleA(nullptr), nullptr);
    if (!hwnd) return false;
    win::HDC dc = win::GetDC(hwnd);
    const int64_t painted = OS_dspl_buffer_paint(&r.group, hwnd, dc, nullptr, 0, 0, r.tile.width, r.tile.height,
                                                 r.buffer, 1, 0, nullptr, 0, win::SRCCOPY);
    win::ReleaseDC(hwnd, dc);
    // The snapshot is taken only after a successful paint and needs the window alive, so
    // destruction comes last, on success and failure alike.
    const bool saved = painted == 0 && win::testing::snapshot_png(hwnd, path);
    win::DestroyWindow(hwnd);
    return saved;
}

bool bmp_write(const PXDsplBuffer* b, const std::string& path) {
    if (!b || !b->pixels) return false;
    // The palette follows the header and its extra bytes; b + 1 steps over one whole header.
    const auto* palette = reinterpret_cast<const uint8_t*>(b + 1) + b->extra_length;
    const uint32_t colours = b->bits_per_pixel <= 8 ? static_cast<uint32_t>(b->palette_entries) : 0;
    win::BITMAPFILEHEADER file{};
    win::BITMAPINFOHEADER info{};
    // With 256 colours the pixels start at 14 + 40 + 1024 = 1078; above 8 bits there is no table
    // and they start at 54.
    const uint32_t offset = sizeof file + sizeof info + colours * 4;
    file.bfType = 0x4D42;
    file.bfOffBits = offset;
    file.bfSize = offset + static_cast<uint32_t>(b->pixel_size);
    // A positive height marks a bottom-up bitmap, the buffer's own row order, so the pixels are
    // copied without reordering.
    info = win::BITMAPINFOHEADER{40,   b->width, b->rows, 1, b->bits_per_pixel, 0, static_cast<uint32_t>(b->pixel_size),
                                 2835, 2835,     colours, 0};
    std::vector<uint8_t> bytes(file.bfSize);
    std::memcpy(bytes.data(), &file, sizeof file);
    std::memcpy(bytes.data() + sizeof file, &info, sizeof info);
    if (colours) std::memcpy(bytes.data() + sizeof file + sizeof info, palette, colours * 4);
    std::memcpy(bytes.data() + offset, b->pixels, static_cast<size_t>(b->pixel_size));
    pxcore_testing::write_file(path, bytes);
    return true;
}

std::string scratch(const std::string& name) {
    // The process id keeps test processes running side by side apart; within one process the same
    // name is the same file.
    return ::testing::TempDir() + "dspl_stage_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> magick_rgb(const std::string& file, const std::string& operations) {
    const std::string out = scratch("magick.rgb");
    if (!pxcore_testing::run("convert " + file + " " + operations + " -depth 8 rgb:" + out)) return {};
    std::vector<uint8_t> bytes = pxcore_testing::read_file(out);
    std::remove(out.c_str());
    return bytes;
}

// Destination rows are sampled from the bottom up (the buffer is bottom-up): row i from the bottom
// takes source row floor(i x H / h) from the bottom. ImageMagick's sample offset gives the same
// pixels at integer ratios; other ratios take the pixels of ImageMagick's decoded picture through
// that rule.
std::vector<uint8_t> sampled(const std::string& file, int64_t sw, int64_t sh, int64_t w, int64_t h,
                             const std::string& crop) {
    // A non-empty crop must end with a space, since the next option is appended directly, and sw x
    // sh is the size after cropping.
    if (sh % h == 0 && sw % w == 0) {
        const double r = double(sh / h);
        // At a ratio of 4 this gives 75.01 percent, the last row of each block of four from the
        // top, which is the first counted from the bottom.
        const std::string offset = "0.01x" + std::to_string((r - 1) / r * 100 + 0.01);
        return magick_rgb(file, crop + "-define sample:offset=" + offset + " -sample " + std::to_string(w) + "x" +
                                    std::to_string(h) + "!");
    }
    if (w % sw == 0 && h % sh == 0)
        return magick_rgb(
            file, crop + "-define sample:offset=0.01 -sample " + std::to_string(w) + "x" + std::to_string(h) + "!");
    const std::vector<uint8_t> all = magick_rgb(file, crop);
    // Also catches a failed conversion, and keeps the indexing below within bounds.
    if (all.size() != static_cast<size_t>(sw * sh * 3)) return {};
    std::vector<uint8_t> out;
    for (int64_t t = 0; t < h; ++t) {
        // For sh = 5 and h = 3, rows t = 0, 1, 2 take source rows 1, 3, 4; multiplying before
        // dividing gives the floor.
        const int64_t sy = sh - 1 - (h - 1 - t) * sh / h;
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* p = &all[static_cast<size_t>((sy * sw + x * sw / w) * 3)];
            out.insert(out.end(), p, p + 3);
        }
    }
    return out;
}
std::vector<uint8_t> packed_dib_rgb(const std::vector<uint8_t>& dib) {
    if (dib.size() < 40) return {};
    const uint32_t bits = dib[14] | dib[15] << 8, used = dib[32] | dib[33] << 8;
    // A colour count of 0 means the full table for the depth: 8 bits give 1024 bytes, 24 bits
    // none.
    const uint32_t table = 4 * (used ? used : bits <= 8 ? 1u << bits : 0u);
    win::BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;
    head.bfSize = static_cast<win::DWORD>(sizeof head + dib.size());
    head.bfOffBits = static_cast<win::DWORD>(sizeof head + 40 + table);
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&head), reinterpret_cast<uint8_t*>(&head) + sizeof head);
    bytes.insert(bytes.end(), dib.begin(), dib.end());
    const std::string file = scratch("packed.bmp");
    pxcore_testing::write_file(file, bytes);
    std::vector<uint8_t> out = magick_rgb(file);
    std::remove(file.c_str());
    return out;
}

std::vector<uint8_t> exported_rgb(HIORRA image) {
    int64_t size = 0;
    if (iPX_image_DIB_export_size_calc(image, &size, nullptr) != 0 || size <= 40) return {};
    std::vector<uint8_t> block(static_cast<size_t>(size));
    if (iPX_image_DIB_export(image, block.data(), size, nullptr) != 0) return {};
    return packed_dib_rgb(block);
}

int worst_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // 256 exceeds any byte difference, so a size mismatch fails every tolerance. Two empty inputs
    // give 0, so callers should check that a helper returned pixels.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
    return worst;
}

std::vector<uint8_t> buffer_rgb(const PXDsplBuffer* b) {
    std::vector<uint8_t> out;
    if (!b || !b->pixels) return out;
    const auto* palette = reinterpret_cast<const uint8_t*>(b + 1) + b->extra_length;
    const int64_t stride = dspl_row_stride_get(b->width, b->bits_per_pixel);
    out.reserve(static_cast<size_t>(b->width) * b->rows * 3);
    // Starts at the last stored row, which is the top of the picture.
    for (int64_t y = b->rows - 1; y >= 0; --y) {
        const uint8_t* row = b->pixels + y * stride;
        for (int64_t x = 0; x < b->width; ++x) {
            const uint8_t* p = nullptr;
            switch (b->bits_per_pixel) {
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                case 1: p = palette + ((row[x >> 3] >> (7 - (x & 7))) & 1) * 4; break;
                // Even columns sit in the high half of the byte, odd ones in the low half.
                case 4: p = palette + ((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4) * 4; break;
                case 8: p = palette + row[x] * 4; break;
                default: p = row + x * 3;
            }
            // Palette entries and direct pixels are both stored blue first, so one reversal serves
            // both.
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
    }
    return out;
}

}  // namespace dspl_stage_test
