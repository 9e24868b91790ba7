#include "dib_exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model_testing.h"
#include "platform_dib.h"
#include "px_dib.h"
#include "px_page.h"
#include "px_palette.h"
#include "runtime/kr_err.h"

namespace {

using model_test::temp_dir;

struct image_guard {
    HIORRA image = nullptr;
    ~image_guard() {
        if (image) iPX_image_delete(image);
    }
};

struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

HIORRA make_page(int64_t w, int64_t h, int32_t colorspace, const PXChannelDepths& depths) {
    HIORRA image = nullptr;
    std::unique_ptr<PXDIB> info(DIB_object_create(w, h, PXColorSpace(colorspace), depths));
    EXPECT_EQ(ORb_image_create(info.get(), &image), 0);
    return image;
}

// The colour of pixel (x, y) as a viewer shows it: through the palette when there is one.
rgb colour_of(PXDIB* dib, int64_t x, int64_t y) {
    uint8_t p[8] = {};
    dib->PixelGet(x, y, p, sizeof(p));
    if (dib->ColorSpaceGet().id() == PX_CS_RGB) return rgb{p[0], p[1], p[2]};
    if (dib->PaletteGet()) {
        const PXRGBQuad q = dib->PaletteGet()->Data()[p[0]];
        return rgb{q.red, q.green, q.blue};
    }
    return rgb{p[0], p[0], p[0]};
}

// A plain PPM of the page's colours: what the exported bitmap must show.
std::string expected_ppm(PXDIB* dib) {
    std::ostringstream s;
    s << "P3\n" << dib->WidthGet() << ' ' << dib->HeightGet() << "\n255\n";
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        for (int64_t x = 0; x < dib->WidthGet(); ++x) {
            const rgb c = colour_of(dib, x, y);
            s << c.r << ' ' << c.g << ' ' << c.b << '\n';
        }
    }
    return s.str();
}

// A 14-byte file header in front of a bitmap block makes a .bmp file.
std::vector<uint8_t> bmp_file(const std::vector<uint8_t>& block) {
    const PXBitmapInfoHeader h = bitmap_info_header_read(block.data());
    const uint32_t palette = h.bit_count <= 8 ? 4u << h.bit_count : 0u;
    const uint32_t size = static_cast<uint32_t>(block.size() + 14);
    const uint32_t offset = 14 + h.size + palette;
    std::vector<uint8_t> file = {'B', 'M'};
    for (uint32_t v : {size, 0u, offset}) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

std::vector<uint8_t> export_block(HIORRA image, const PXDIBExportOptions* options = nullptr) {
    int64_t size = 0;
    EXPECT_EQ(iPX_image_DIB_export_size_calc(image, &size, options), 0);
    std::vector<uint8_t> block(static_cast<std::size_t>(size), 0xCD);
    EXPECT_EQ(iPX_image_DIB_export(image, block.data(), size, options), 0);
    return block;
}

std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    pclose(pipe);
    return out;
}

TEST(DIBExportSize, FollowsTheBitmapLayout) {
    KR_error_clear();
    image_guard rgb640{make_page(640, 480, PX_CS_RGB, PXChannelDepths(3, 8))};
    image_guard rgb641{make_page(641, 480, PX_CS_RGB, PXChannelDepths(3, 8))};
    image_guard grey12{make_page(10, 2, PX_CS_GY, PXChannelDepths(1, 12))};
    int64_t size = 0;
    EXPECT_EQ(iPX_image_DIB_export_size_calc(rgb640.image, &size, nullptr), 0);
    EXPECT_EQ(size, 40 + 1920 * 480);
    EXPECT_EQ(iPX_image_DIB_export_size_calc(rgb641.image, &size, nullptr), 0);
    EXPECT_EQ(size, 40 + 1924 * 480);
    // Deep grey: 8-bit indexed without the extended flag, 12 bits of 2 bytes each with it.
    EXPECT_EQ(iPX_image_DIB_export_size_calc(grey12.image, &size, nullptr), 0);
    EXPECT_EQ(size, 40 + 1024 + 12 * 2);
    const PXDIBExportOptions extended{1, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> block = export_block(grey12.image, &extended);
    const PXBitmapInfoHeader h = bitmap_info_header_read(block.data());
    EXPECT_EQ(h.bit_count, 12);
    EXPECT_EQ(h.compression, PX_BI_DEEP_GREY);
    EXPECT_EQ(block.size(), 40u + 20 * 2);

    // A segment reaching outside the image, and a short buffer, are refused.
    const PXDIBExportOptions outside{0, 0, 600, 0, 100, 0};
    EXPECT_NE(iPX_image_DIB_export_size_calc(rgb640.image, &size, &outside), 0);
    KR_error_clear();
    std::vector<uint8_t> small(100);
    EXPECT_NE(iPX_image_DIB_export(rgb640.image, small.data(), 100, nullptr), 0);
    int64_t code = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(code, -404);
    KR_error_clear();
}

TEST(DIBExport, SegmentsStartAtTheirFirstColumnAndRow) {
    KR_error_clear();
    // A deep RGB image (6 bytes a pixel) and a run-ends image, each exported from column 3, row 1.
    image_guard deep{make_page(8, 4, PX_CS_RGB, PXChannelDepths(3, 16))};
    image_guard mono{make_page(20, 4, PX_CS_INDEXED, PXChannelDepths(1, 1))};
    for (int64_t y = 0; y < 4; ++y) {
        for (int64_t x = 0; x < 8; ++x) {
            const uint16_t v[3] = {static_cast<uint16_t>(x * 257 * 20), static_cast<uint16_t>(y * 257 * 50), 0};
            deep.image->DIBGet()->PixelSet(x, y, v, 6);
        }
        for (int64_t x = 0; x < 20; ++x) {
            const uint8_t bit = static_cast<uint8_t>((x + y) % 3 == 0);
            mono.image->DIBGet()->PixelSet(x, y, &bit, 1);
        }
    }
    const PXDIBExportOptions segment{0, 0, 3, 1, 4, 2};
    const std::vector<uint8_t> d = export_block(deep.image, &segment);
    const PXBitmapInfoHeader dh = bitmap_info_header_read(d.data());
    EXPECT_EQ(dh.width, 4);
    EXPECT_EQ(dh.height, 2);
    // Bottom-up: the block's first row is image row 2; its first pixel is column 3 (blue, green, red).
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 40, d.begin() + 43), (std::vector<uint8_t>{0, 100, 60}));

    const PXDIBExportOptions bits{0, 0, 3, 1, 10, 1};
    const std::vector<uint8_t> m = export_block(mono.image, &bits);
    const uint8_t* row = m.data() + 40 + 8;
    for (int64_t i = 0; i < 10; ++i) {
        EXPECT_EQ((row[i / 8] >> (7 - i % 8)) & 1, (i + 3 + 1) % 3 == 0 ? 1 : 0) << i;
    }
}

TEST(DIBExport, ImageMagickReadsTheSamePixels) {
    if (!model_test::tool_available("compare") || !model_test::tool_available("identify")) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    KR_error_clear();
    temp_dir dir;
    struct export_case {
        const char* name;
        int32_t colorspace;
        PXChannelDepths depths;
        int64_t width;
        int expected_bits;
    };
    const std::vector<export_case> cases = {
        {"bilevel", PX_CS_INDEXED, PXChannelDepths(1, 1), 13, 1},
        {"nibble", PX_CS_INDEXED, PXChannelDepths(1, 4), 7, 4},
        {"grey", PX_CS_GY, PXChannelDepths(1, 8), 9, 8},
        {"indexed", PX_CS_INDEXED, PXChannelDepths(1, 8), 6, 8},
        {"truecolour", PX_CS_RGB, PXChannelDepths(3, 8), 5, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t h = 5;
        image_guard page{make_page(c.width, h, c.colorspace, c.depths)};
        ASSERT_NE(page.image, nullptr);
        PXDIB* dib = page.image->DIBGet();
        if (PXPalette* p = dib->PaletteGet()) {
            for (int64_t i = 0; i < p->Count(); ++i) {
                p->Data()[i] = PXRGBQuad{static_cast<uint8_t>(i * 37 % 256), static_cast<uint8_t>(255 - i),
                                         static_cast<uint8_t>(i * 11 % 256), 0};
            }
        }
        const int64_t levels = c.depths[0] == 1 ? 2 : (c.depths[0] == 4 ? 16 : 256);
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < c.width; ++x) {
                uint8_t v[3] = {static_cast<uint8_t>((x * 5 + y * 3) % levels), static_cast<uint8_t>(x * 40),
                                static_cast<uint8_t>(y * 50)};
                dib->PixelSet(x, y, v, c.colorspace == PX_CS_RGB ? 3 : 1);
            }
        }
        const std::string bmp = dir.file(std::string(c.name) + ".bmp");
        const std::string ppm = dir.file(std::string(c.name) + ".ppm");
        const std::vector<uint8_t> file = bmp_file(export_block(page.image));
        model_test::write_file(bmp, file.data(), file.size());
        model_test::write_text(ppm, expected_ppm(dib));
        EXPECT_EQ(command_output("identify -format '%w %h %z' " + bmp),
                  std::to_string(c.width) + " " + std::to_string(h) + " " +
                      std::to_string(c.expected_bits == 24 ? 8 : c.expected_bits));
        EXPECT_TRUE(model_test::run("compare -metric AE " + bmp + " " + ppm + " null:"));
    }
}

TEST(DIBImport, BlocksMadeByImageMagickGiveTheSamePixels) {
    if (!model_test::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    KR_error_clear();
    temp_dir dir;
    struct import_case {
        const char* name;
        const char* options;
        int colours;  // distinct colours in the source picture
        int bits;     // bit count IM is expected to write
    };
    const std::vector<import_case> cases = {
        {"bilevel", "-type Palette", 2, 1},
        {"nibble", "-type Palette", 11, 4},
        {"byte", "-type Palette", 150, 8},
        {"truecolour", "-type TrueColor", 400, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t w = 23, h = 19;
        std::ostringstream s;
        s << "P3\n" << w << ' ' << h << "\n255\n";
        std::vector<rgb> source;
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                const int k = static_cast<int>((x * 7 + y * 13) % c.colours);
                const rgb px{(k * 53) % 256, (k * 97 + 11) % 256, (k * 29 + 200) % 256};
                source.push_back(px);
                s << px.r << ' ' << px.g << ' ' << px.b << '\n';
            }
        }
        const std::string ppm = dir.file(std::string(c.name) + ".ppm");
        const std::string bmp = dir.file(std::string(c.name) + ".bmp");
        model_test::write_text(ppm, s.str());
        ASSERT_TRUE(model_test::run(std::string("convert ") + ppm + " " + c.options + " -compress none BMP3:" + bmp));
        const std::vector<uint8_t> file = model_test::read_file(bmp);
        ASSERT_GT(file.size(), 54u);
        const std::vector<uint8_t> block(file.begin() + 14, file.end());
        ASSERT_EQ(bitmap_info_header_read(block.data()).bit_count, c.bits);

        image_guard page;
        ASSERT_EQ(iPX_image_DIB_import(block.data(), static_cast<int64_t>(block.size()), &page.image), 0);
        PXDIB* dib = page.image->DIBGet();
        ASSERT_EQ(dib->WidthGet(), w);
        ASSERT_EQ(dib->HeightGet(), h);
        int mismatches = 0;
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) mismatches += colour_of(dib, x, y) == source[y * w + x] ? 0 : 1;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// A small valid 8-bit block to spoil field by field.
std::vector<uint8_t> valid_block(int32_t width, int32_t height, uint16_t bits) {
    PXBitmapInfoHeader h{};
    h.size = 40;
    h.width = width;
    h.height = height;
    h.planes = 1;
    h.bit_count = bits;
    const int64_t palette = bits <= 8 ? 4 << bits : 0;
    const int64_t rows = bitmap_row_size(bits, width) * (height < 0 ? -height : height);
    std::vector<uint8_t> block(static_cast<std::size_t>(40 + palette + rows), 0);
    bitmap_info_header_write(h, block.data());
    return block;
}

TEST(DIBImport, RowOrderPaletteAndGreyDetection) {
    KR_error_clear();
    // Rows of a positive height run bottom-up, of a negative one top-down.
    for (int32_t height : {2, -2}) {
        std::vector<uint8_t> block = valid_block(3, height, 24);
        uint8_t* rows = block.data() + 40;
        rows[0] = 1;  // blue of the block's first pixel
        rows[2] = 9;  // red
        image_guard page;
        ASSERT_EQ(iPX_image_DIB_import(block.data(), static_cast<int64_t>(block.size()), &page.image), 0);
        const int64_t row = height > 0 ? 1 : 0;
        const auto* pixel = static_cast<const uint8_t*>(page.image->DIBGet()->RowPtrGet(row));
        EXPECT_EQ(pixel[0], 9);
        EXPECT_EQ(pixel[2], 1);
    }
    // A grey ramp palette gives a grey page; black and white at 1 bit stays indexed.
    std::vector<uint8_t> grey = valid_block(4, 1, 8);
    for (int i = 0; i < 256; ++i) std::memset(grey.data() + 40 + 4 * i, i, 3);
    std::vector<uint8_t> mono = valid_block(4, 1, 1);
    std::memset(mono.data() + 44, 255, 3);
    image_guard g, m;
    ASSERT_EQ(iPX_image_DIB_import(grey.data(), static_cast<int64_t>(grey.size()), &g.image), 0);
    ASSERT_EQ(iPX_image_DIB_import(mono.data(), static_cast<int64_t>(mono.size()), &m.image), 0);
    EXPECT_EQ(g.image->DIBGet()->ColorSpaceGet().id(), PX_CS_GY);
    EXPECT_EQ(m.image->DIBGet()->ColorSpaceGet().id(), PX_CS_INDEXED);
    EXPECT_EQ(m.image->DIBGet()->KindGet(), PX_DIB_KIND_RUNENDS);

    // The library's own deep grey and CMYK blocks come back as they went.
    image_guard cmyk{make_page(3, 2, PX_CS_CMYK, PXChannelDepths(4, 8))};
    auto* row = static_cast<uint8_t*>(cmyk.image->DIBGet()->RowPtrGetForWrite(0));
    for (int i = 0; i < 12; ++i) row[i] = static_cast<uint8_t>(i * 20 + 1);
    const PXDIBExportOptions extended{1, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> block = export_block(cmyk.image, &extended);
    image_guard back;
    ASSERT_EQ(iPX_image_DIB_import(block.data(), static_cast<int64_t>(block.size()), &back.image), 0);
    EXPECT_EQ(std::memcmp(back.image->DIBGet()->RowPtrGet(0), row, 12), 0);
}

TEST(DIBImport, HostileBlocksAreRefused) {
    KR_error_clear();
    struct hostile_case {
        const char* name;
        std::vector<uint8_t> block;
    };
    std::vector<hostile_case> cases;
    auto spoil = [&](const char* name, auto&& change) {
        std::vector<uint8_t> b = valid_block(5, 4, 8);
        PXBitmapInfoHeader h = bitmap_info_header_read(b.data());
        change(h, b);
        bitmap_info_header_write(h, b.data());
        cases.push_back({name, b});
    };
    cases.push_back({"shorter than a header", std::vector<uint8_t>(39, 0)});
    spoil("header size beyond the block", [](PXBitmapInfoHeader& h, auto&) { h.size = 0x7FFFFFF0; });
    spoil("header size below 40", [](PXBitmapInfoHeader& h, auto&) { h.size = 12; });
    spoil("two planes", [](PXBitmapInfoHeader& h, auto&) { h.planes = 2; });
    spoil("bit count 0", [](PXBitmapInfoHeader& h, auto&) { h.bit_count = 0; });
    spoil("bit count 3", [](PXBitmapInfoHeader& h, auto&) { h.bit_count = 3; });
    spoil("bit count 33", [](PXBitmapInfoHeader& h, auto&) { h.bit_count = 33; });
    spoil("zero width", [](PXBitmapInfoHeader& h, auto&) { h.width = 0; });
    spoil("negative width", [](PXBitmapInfoHeader& h, auto&) { h.width = -5; });
    spoil("zero height", [](PXBitmapInfoHeader& h, auto&) { h.height = 0; });
    spoil("smallest height", [](PXBitmapInfoHeader& h, auto&) { h.height = INT32_MIN; });
    spoil("rows beyond the block", [](PXBitmapInfoHeader& h, auto&) { h.height = 5; });
    spoil("huge dimensions", [](PXBitmapInfoHeader& h, auto&) {
        h.width = INT32_MAX;
        h.height = INT32_MAX;
        h.bit_count = 32;
    });
    spoil("run-length rows", [](PXBitmapInfoHeader& h, auto&) { h.compression = 1; });
    spoil("truncated palette", [](PXBitmapInfoHeader&, auto& b) { b.resize(40 + 500); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KR_error_clear();
        HIORRA image = nullptr;
        EXPECT_NE(iPX_image_DIB_import(c.block.data(), static_cast<int64_t>(c.block.size()), &image), 0);
        EXPECT_EQ(image, nullptr);
    }
    // Random header damage and truncation: every block is imported in bounds or refused (the
    // sanitizer build catches a read past the block).
    std::mt19937 random(1234);
    for (int i = 0; i < 3000; ++i) {
        const uint16_t bits[] = {1, 4, 8, 12, 24, 32};
        std::vector<uint8_t> b = valid_block(9, (i % 2) ? 7 : -7, bits[i % 6]);
        for (int k = 0; k < 3; ++k) b[random() % 40] = static_cast<uint8_t>(random());
        b.resize(b.size() - random() % 8);
        // Exactly the bytes the block claims: a heap copy the sanitizer can watch.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
        std::memcpy(exact.get(), b.data(), b.size());
        HIORRA image = nullptr;
        KR_error_clear();
        if (iPX_image_DIB_import(exact.get(), static_cast<int64_t>(b.size()), &image) == 0) {
            ASSERT_NE(image, nullptr);
            iPX_image_delete(image);
        } else {
            EXPECT_EQ(image, nullptr);
        }
    }
    const std::vector<uint8_t> ok = valid_block(5, 4, 8);
    HIORRA image = nullptr;
    KR_error_clear();
    EXPECT_NE(iPX_image_DIB_import(ok.data(), static_cast<int64_t>(ok.size()) - 1, &image), 0);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(iPX_image_DIB_import(nullptr, 100, &image), -3380);
    KR_error_clear();
}

}  // namespace
