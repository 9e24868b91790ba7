// Bitmap writers: rows written at 1, 4, 8 and 24 bits, given a BMP header, read back by
// ImageMagick with the pixels that were written; and the packing rules byte by byte.
#include "dspl_bitmap_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/gdi/gdi.h"
#include "runtime/file_testing.h"
#include "runtime/px_exception.h"

namespace {

// Frees the writer when the scope ends, so the tests need no cleanup of their own.
struct writer_ref {
    PXBitmapWriter* w;
    ~writer_ref() { PXBitmapWriter_free(w); }
    PXBitmapWriter* operator->() const { return w; }
};

// A BMP file of the bitmap: headers, the palette of `entries` 4-byte entries, the bottom-up rows.
std::vector<uint8_t> bmp_file(int32_t width, int32_t rows, int bits, const std::vector<uint8_t>& palette,
                              const std::vector<uint8_t>& pixels) {
    win::BITMAPFILEHEADER f{};
    win::BITMAPINFOHEADER h{};
    // The pixel data starts after both headers and the palette; this sum is both the offset stored
    // in the header and the place the rows are copied to.
    const auto offset = static_cast<uint32_t>(sizeof(f) + sizeof(h) + palette.size());
    // The letters "BM" as a little-endian 16-bit value.
    f.bfType = 0x4D42;
    f.bfOffBits = offset;
    f.bfSize = static_cast<uint32_t>(offset + pixels.size());
    h.biSize = sizeof(h);
    h.biWidth = width;
    // A positive height declares the rows bottom-up, matching the order row_seek gives them.
    h.biHeight = rows;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biSizeImage = static_cast<uint32_t>(pixels.size());
    h.biClrUsed = static_cast<uint32_t>(palette.size() / 4);
    std::vector<uint8_t> out(offset + pixels.size());
    std::memcpy(out.data(), &f, sizeof(f));
    std::memcpy(out.data() + sizeof(f), &h, sizeof(h));
    if (!palette.empty()) std::memcpy(out.data() + sizeof(f) + sizeof(h), palette.data(), palette.size());
    std::memcpy(out.data() + offset, pixels.data(), pixels.size());
    return out;
}

std::vector<uint8_t> magick_bgr(const std::vector<uint8_t>& file) {
    // The process id keeps test processes that run at the same time from sharing files.
    const std::string base = ::testing::TempDir() + "dspl_bitmap_" + std::to_string(getpid());
    pxcore_testing::write_file(base + ".bmp", file);
    const bool ok = pxcore_testing::run("convert " + base + ".bmp -depth 8 bgr:" + base + ".raw");
    // A failed conversion gives an empty vector, which cannot equal the expected pixels, so the
    // caller's comparison fails.
    std::vector<uint8_t> bytes = ok ? pxcore_testing::read_file(base + ".raw") : std::vector<uint8_t>{};
    std::remove((base + ".bmp").c_str());
    std::remove((base + ".raw").c_str());
    return bytes;
}

// Rows of indices (top row first) written by each writer, half by pixels_write and half pixel by
// pixel; ImageMagick shows each index's palette colour at its place.
TEST(DsplBitmapWriter, BitmapsReadBackInImageMagick) {
    if (!pxcore_testing::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // An odd width leaves rows that end inside a byte or need padding: 13 pixels are 1 byte and 5
    // bits at 1 bit, 6 bytes and a nibble at 4 bits, and 39 bytes plus 1 of padding at 24 bits.
    const int32_t w = 13, h = 5;
    for (int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        const int entries = bits == 24 ? 0 : 1 << bits;
        // At least 256 entries are made, but only the first `entries` go into the file.
        std::vector<uint8_t> palette(static_cast<size_t>(std::max(entries, 256) * 4));
        // Gives neighbouring entries different bytes: entry 0 starts 0, 37, 74 and entry 1 starts
        // 159, 196, 233.
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 37 + (i >> 2) * 11);
        std::vector<uint8_t> source(static_cast<size_t>(w * h * (bits == 24 ? 3 : 1)));
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(bits == 24 ? i * 29 : (i * 7 + i / 5) % static_cast<size_t>(entries));
        const int64_t stride = PXBitmapWriter_stride(w, bits);
        // The nonzero filler would show through if a writer ORed into a byte it had not first
        // cleared.
        std::vector<uint8_t> pixels(static_cast<size_t>(stride * h), 0xEE);
        writer_ref wr{PXBitmapWriter_create(w, h, bits, pixels.data(), nullptr, nullptr)};
        const int64_t step = wr->bytes_per_source_pixel;
        for (int32_t y = 0; y < h; ++y) {
            // At 1 bit the size is 5 rows of 4 bytes, so row 0 starts at 16. After 13 pixels
            // position is 17, since the last 5 bits sit in a byte that is not yet complete.
            wr->row_seek(y);
            const uint8_t* row = source.data() + y * w * step;
            if (y % 2 == 0) {
                wr->pixels_write(0, row, step, w);
            } else {
                for (int32_t x = 0; x < w; ++x) wr->pixel_write(x, row + x * step);
            }
            // Past every complete byte of the row.
            EXPECT_EQ(wr->position, wr->size - (y + 1) * stride + w * bits / 8) << y;
        }
        std::vector<uint8_t> file_palette(palette.begin(), palette.begin() + entries * 4);
        const std::vector<uint8_t> theirs = magick_bgr(bmp_file(w, h, bits, file_palette, pixels));
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < static_cast<size_t>(w * h); ++i) {
            // At 24 bits the source bytes are already in blue, green, red order; otherwise the
            // first three bytes of the palette entry are the colour.
            const uint8_t* p = bits == 24 ? source.data() + i * 3 : palette.data() + source[i] * 4;
            expected.insert(expected.end(), p, p + 3);
        }
        EXPECT_EQ(theirs, expected);
    }
}

TEST(DsplBitmapWriter, PackingAndSeeking) {
    std::vector<uint8_t> bits(80, 0xFF);
    // 64 pixels of 1 bit make 8 bytes a row, 80 in all, so the top row starts at 72 and row 9 at
    // 0.
    writer_ref one{PXBitmapWriter_create(64, 10, 1, bits.data(), nullptr, nullptr)};
    EXPECT_EQ(one->row_stride, 8);
    one->row_seek(0);
    EXPECT_EQ(one->position, 72);
    one->row_seek(9);
    EXPECT_EQ(one->position, 0);
    const uint8_t v[3] = {1, 0, 1};
    // The buffer held 0xFF, so 0xA0 also proves that the first pixel cleared the five bits not
    // written. Position stays at 0 until an eighth pixel arrives.
    one->pixels_write(0, v, 1, 3);
    EXPECT_EQ(bits[0], 0xA0);
    EXPECT_EQ(one->position, 0);

    writer_ref four{PXBitmapWriter_create(16, 10, 4, bits.data(), nullptr, nullptr)};
    four->row_seek(9);
    const uint8_t n[2] = {0x3, 0xC};
    four->pixels_write(0, n, 1, 2);
    EXPECT_EQ(bits[0], 0x3C);
    EXPECT_EQ(four->position, 1);

    std::vector<uint8_t> palette(256 * 4, 0);
    // Bytes 20 to 22 are the colour of index 5, at 4 bytes an entry.
    palette[20] = 1;
    palette[21] = 2;
    palette[22] = 3;
    std::vector<uint8_t> lut(768);
    for (int i = 0; i < 768; ++i) lut[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    writer_ref plain{PXBitmapWriter_create(4, 1, 24, bits.data(), palette.data(), lut.data())};
    EXPECT_EQ(plain->lut, nullptr);  // the identity is dropped
    plain->row_seek(0);
    const uint8_t five = 5;
    plain->pixel_write(0, &five);
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));
    // Each changed slot is the one that a byte of entry 5 looks up: 3 in the first run, 2 in the
    // second, 1 in the third. The output 10, 20, 30 therefore checks both the runs and the byte
    // order.
    lut[3] = 30;
    lut[256 + 2] = 20;
    lut[512 + 1] = 10;
    writer_ref mapped{PXBitmapWriter_create(4, 1, 24, bits.data(), palette.data(), lut.data())};
    mapped->row_seek(0);
    mapped->pixels_write(0, &five, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + 3), (std::vector<uint8_t>{10, 20, 30}));
}

TEST(DsplBitmapWriter, SizesPastRangeAreRefused) {
    // The first width fails the sign test, the second the division test, before the null pixel
    // pointer could matter.
    for (int64_t width : {int64_t{-1}, int64_t{1} << 62}) {
        try {
            writer_ref w{PXBitmapWriter_create(width, 2, 24, nullptr, nullptr, nullptr)};
            ADD_FAILURE() << width;
        } catch (const PXException& e) {
            EXPECT_EQ(e.code_get(), -1000);
        }
    }
    try {
        // The stride fits here, at 3 * 2^20 bytes, but 2^50 such rows pass 2^63, so it is the
        // check on rows that raises.
        writer_ref w{PXBitmapWriter_create(1 << 20, int64_t{1} << 50, 24, nullptr, nullptr, nullptr)};
        ADD_FAILURE() << "rows x stride past 63 bits";
    } catch (const PXException& e) {
        EXPECT_EQ(e.code_get(), -1000);
    }
}

}  // namespace
