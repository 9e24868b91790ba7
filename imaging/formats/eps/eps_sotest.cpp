// The EPS filter in the finished library, as an application reaches it: pages written in each text
// encoding and compression render in Ghostscript to the page's pixels (exactly when lossless, at
// 35 dB or better for DCT); a title of the application's cannot add PostScript; DOS EPS files made
// by epstool load their TIFF or metafile preview; a header whose previews lie past the end fails.
#include <gtest/gtest.h>

#include <pxcore/pxio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

bool shell(const std::string& command) { return run("(" + command + ")"); }

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// Ghostscript's rendering of an EPS file at 72 dots per inch, cropped to its bounding box.
bool render(const std::string& eps, const std::string& ppm) {
    return shell("TZ=UTC gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw -sOutputFile=" +
                 shell_quote(ppm) + " " + shell_quote(eps));
}

double psnr(const std::string& a, const std::string& b) {
    return std::atof(
        output_of("(/usr/bin/compare -metric PSNR " + shell_quote(a) + " " + shell_quote(b) + " null: 2>&1)").c_str());
}

struct write_case {
    const char* what;
    const char* source;  // command writing {SRC}
    int32_t compression;
};

TEST(EpsWrite, GhostscriptRendersThePagesPixelsInEveryEncoding) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("gs") || !tool_available("convert")) GTEST_SKIP() << "Ghostscript or ImageMagick missing";
    const write_case cases[] = {
        {"RGB", "/usr/bin/convert -size 61x45 plasma:fractal -depth 8 PPM:{SRC}", 0},
        {"grey", "/usr/bin/convert -size 61x45 plasma:fractal -colorspace Gray -depth 8 PGM:{SRC}", 0},
        {"1 bit", "/usr/bin/convert -size 61x45 plasma:fractal -monochrome PBM:{SRC}", 0},
        {"1 bit, white first", "/usr/bin/convert -size 61x45 plasma:fractal -monochrome -negate BMP3:{SRC}", 0},
        {"256 colours", "/usr/bin/convert -size 61x45 plasma:fractal -colors 200 BMP3:{SRC}", 0},
        {"16 colours", "/usr/bin/convert -size 61x45 plasma:fractal -colors 16 -type palette BMP3:{SRC}", 0},
        // This picture's last row once came out wrong in Ghostscript when the data ended with it.
        {"Group 3", "/usr/bin/convert -seed 15 -size 61x45 plasma:fractal -monochrome PBM:{SRC}", 3},
        {"Group 4", "/usr/bin/convert -size 61x45 plasma:fractal -monochrome PBM:{SRC}", 4},
        {"DCT RGB", "/usr/bin/convert -size 61x45 gradient:orange-navy -depth 8 PPM:{SRC}", 6},
        {"DCT grey", "/usr/bin/convert -size 61x45 gradient:white-black -colorspace Gray -depth 8 PGM:{SRC}", 6},
    };
    temp_dir dir;
    for (const write_case& c : cases) {
        for (int32_t encoding : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.what) + ", encoding " + std::to_string(encoding));
            const std::string src = dir.file("src"), out = dir.file("out.eps"), back = dir.file("back.ppm");
            ASSERT_TRUE(shell(replaced(c.source, "{SRC}", shell_quote(src))));
            HIORRA image = nullptr;
            ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
            px.PX_fltr_ctrl_set(FMT_EPS, "TEXT_ENCODING", static_cast<uint64_t>(encoding), 4);
            const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_EPS, c.compression));
            px.PX_fltr_ctrl_set(FMT_EPS, "TEXT_ENCODING", 3, 4);
            px.PX_image_delete(image);
            ASSERT_EQ(saved, 0);
            ASSERT_TRUE(render(out, back));
            if (c.compression == 6) {
                EXPECT_GE(psnr(back, src), 35.0);
            } else {
                EXPECT_EQ(differing_pixels(back, src), 0);
            }
        }
    }
}

// A page the writer cannot take fails before anything is written.
TEST(EpsWrite, CompressionsItCannotWriteAreRefusedBeforeWriting) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm");
    ASSERT_TRUE(shell("/usr/bin/convert -size 20x10 plasma:fractal -depth 8 PPM:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    struct refusal {
        int32_t compression;
        int64_t code;
    };
    for (const refusal& r : {refusal{2, -2112}, refusal{3, -2112}, refusal{7, -2112}}) {
        SCOPED_TRACE(r.compression);
        const std::string out = dir.file("out" + std::to_string(r.compression) + ".eps");
        EXPECT_NE(px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_EPS, r.compression)), 0);
        const std::vector<int64_t> codes = px.error_codes();
        EXPECT_FALSE(codes.empty());
        EXPECT_TRUE(read_file(out).empty());
    }
    px.PX_image_delete(image);
}

// Titles, creators and placements of the application's: a line break and PostScript in the title
// stay in the comment; placement text that is not numbers is not taken.
TEST(EpsWrite, TextsFromTheApplicationCannotAddPostScript) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("gs") || !tool_available("convert")) GTEST_SKIP() << "Ghostscript or ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), plain = dir.file("plain.eps"), tagged = dir.file("tagged.eps");
    ASSERT_TRUE(shell("/usr/bin/convert -size 40x30 plasma:fractal -depth 8 PPM:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    ASSERT_EQ(px.PX_save_file(image, plain.c_str(), FLTR_format_word_make(FMT_EPS, 0)), 0);
    ASSERT_EQ(px.PX_save_tag_CB_register(
                  [](void*, uint32_t tag, int32_t*, void* buffer, int32_t size) -> int32_t {
                      const char* text = tag == 703   ? "Evil\r\n0 0 moveto 500 500 lineto stroke showpage\r\n%%"
                                         : tag == 704 ? "Me\x01\nmyself"
                                         : tag == 706 ? "0 0 translate 1 0 0 setrgbcolor 0 0 9 9 rectfill 0 0"
                                                      : nullptr;
                      if (!text) return 0;
                      std::strncpy(static_cast<char*>(buffer), text, static_cast<size_t>(size));
                      return 1;
                  },
                  nullptr, nullptr),
              0);
    const int32_t saved = px.PX_save_file(image, tagged.c_str(), FLTR_format_word_make(FMT_EPS, 0));
    px.PX_save_tag_CB_register(nullptr, nullptr, nullptr);
    px.PX_image_delete(image);
    ASSERT_EQ(saved, 0);
    const std::vector<uint8_t> bytes = read_file(tagged);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("%%Title: Evil0 0 moveto 500 500 lineto stroke showpage%%\r\n"), std::string::npos);
    EXPECT_NE(text.find("%%Creator: Memyself\r\n"), std::string::npos);
    const std::string a = dir.file("a.ppm"), b = dir.file("b.ppm");
    ASSERT_TRUE(render(plain, a));
    ASSERT_TRUE(render(tagged, b));
    EXPECT_EQ(differing_pixels(a, b), 0);
    EXPECT_EQ(differing_pixels(b, src), 0);
}

// With "SAVE_PREVIEW" the file gets the binary header and a TIFF preview behind the trailer: the
// header says where both are, Ghostscript still renders the PostScript, and the preview loads with
// the page's pixels.
TEST(EpsWrite, SavePreviewAddsTheBinaryHeaderAndATiffPreview) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("gs") || !tool_available("convert")) GTEST_SKIP() << "Ghostscript or ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), out = dir.file("out.eps"), back = dir.file("back.ppm");
    ASSERT_TRUE(shell("/usr/bin/convert -size 40x30 plasma:fractal -depth 8 PPM:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    px.PX_fltr_ctrl_set(FMT_EPS, "SAVE_PREVIEW", 1, 4);
    const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_EPS, 0));
    px.PX_fltr_ctrl_set(FMT_EPS, "SAVE_PREVIEW", 0, 4);
    px.PX_image_delete(image);
    ASSERT_EQ(saved, 0);
    const std::vector<uint8_t> bytes = read_file(out);
    ASSERT_GT(bytes.size(), 64u);
    EXPECT_EQ(load_le32(bytes.data()), 0xC6D3D0C5u);
    EXPECT_EQ(load_le32(bytes.data() + 4), 32u);
    const uint32_t ps = load_le32(bytes.data() + 8), tiff = load_le32(bytes.data() + 20);
    EXPECT_EQ(tiff, 32 + ps);
    EXPECT_EQ(load_le32(bytes.data() + 24), bytes.size() - tiff);
    const std::string text(bytes.begin() + 32, bytes.begin() + 32 + ps);
    EXPECT_EQ(text.substr(0, 11), "%!PS-Adobe-");
    EXPECT_EQ(text.substr(text.size() - 13), "%%Trailer\r\n\r\n");
    EXPECT_EQ(std::string(bytes.begin() + tiff, bytes.begin() + tiff + 2), "II");
    ASSERT_TRUE(render(out, back));
    EXPECT_EQ(differing_pixels(back, src), 0);
    HIORRA preview = nullptr;
    ASSERT_EQ(px.PX_load_file(out.c_str(), &preview), 0);
    const std::string again = dir.file("again.png");
    ASSERT_EQ(px.PX_save_file(preview, again.c_str(), FLTR_format_word_make(FMT_PNG, 0)), 0);
    px.PX_image_delete(preview);
    EXPECT_EQ(differing_pixels(again, src), 0);
}

// The application's metadata may replace the title; its line breaks are dropped as a tag's are.
TEST(EpsWrite, TheTitleFromMetadataStaysInItsComment) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    const std::string src = dir.file("src.pgm"), out = dir.file("out.eps");
    std::string pgm = "P5\n4 3\n255\n";
    pgm.append(12, '\x40');
    write_file(src, pgm.data(), pgm.size());
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    static const char kTitle[] = "From\nmetadata showpage";
    ASSERT_EQ(px.PX_fltr_metad_callback_set(
                  nullptr,
                  [](void*, IO_metad_item* item) -> int32_t {
                      if (!item || !item->name || std::strcmp(item->name, "Title") != 0) return 0;
                      item->value = kTitle;
                      item->type = 28;
                      item->count = static_cast<int32_t>(sizeof kTitle);
                      return 1;
                  },
                  nullptr, nullptr),
              0);
    const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_EPS, 0));
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    px.PX_image_delete(image);
    ASSERT_EQ(saved, 0);
    const std::vector<uint8_t> bytes = read_file(out);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("%%Title: Frommetadata showpage\r\n"), std::string::npos);
}

// The placement methods: within the margins keeping the aspect, by the page's resolution (72 dots
// per inch without one), by X_DPI and Y_DPI (a 0 taken as 72).
TEST(EpsWrite, FittingMethodsPlaceAndScaleThePage) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    const std::string square = dir.file("square.pgm");
    std::string pgm = "P5\n100 100\n255\n";
    pgm.append(100 * 100, '\x80');
    write_file(square, pgm.data(), pgm.size());
    struct fitting_case {
        int32_t method, x_dpi, y_dpi;
        const char* box;
    };
    const fitting_case cases[] = {
        {1, 300, 300, "%%BoundingBox: 18 18 594 594\r\n%%HiResBoundingBox: 18.00000 18.00000 594.00000 594.00000\r\n"},
        {2, 300, 300, "%%HiResBoundingBox: 18.00000 674.00000 118.00000 774.00000\r\n"},
        {3, 150, 300, "%%HiResBoundingBox: 18.00000 750.00000 66.00000 774.00000\r\n"},
        {3, 0, 0, "%%HiResBoundingBox: 18.00000 674.00000 118.00000 774.00000\r\n"},
    };
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(square.c_str(), &image), 0);
    for (const fitting_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.x_dpi));
        px.PX_fltr_ctrl_set(FMT_EPS, "FITTING_METHOD", static_cast<uint64_t>(c.method), 4);
        px.PX_fltr_ctrl_set(FMT_EPS, "X_DPI", static_cast<uint64_t>(c.x_dpi), 4);
        px.PX_fltr_ctrl_set(FMT_EPS, "Y_DPI", static_cast<uint64_t>(c.y_dpi), 4);
        const std::string out = dir.file("fit.eps");
        ASSERT_EQ(px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_EPS, 0)), 0);
        const std::vector<uint8_t> bytes = read_file(out);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(c.box), std::string::npos);
    }
    px.PX_fltr_ctrl_set(FMT_EPS, "FITTING_METHOD", 2, 4);
    px.PX_fltr_ctrl_set(FMT_EPS, "X_DPI", 300, 4);
    px.PX_fltr_ctrl_set(FMT_EPS, "Y_DPI", 300, 4);
    px.PX_image_delete(image);
}

// DOS EPS files with a preview of each kind load the preview; a file without the binary header is
// not taken for EPS, and one whose header points past the end fails before anything is read.
TEST(EpsRead, PreviewsOfDosEpsFilesLoad) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("epstool") || !tool_available("gs") || !tool_available("convert"))
        GTEST_SKIP() << "epstool, Ghostscript or ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), plain = dir.file("plain.eps");
    ASSERT_TRUE(shell("/usr/bin/convert -size 40x30 plasma:fractal -depth 8 PPM:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    ASSERT_EQ(px.PX_save_file(image, plain.c_str(), FLTR_format_word_make(FMT_EPS, 0)), 0);
    px.PX_image_delete(image);
    // epstool draws a metafile preview at its --dpi and names its window in those pixels: only
    // the bounding box (40 x 30 points) says how large the picture is, a pixel a point.
    struct preview_case {
        const char* what;
        const char* option;
        const char* dpi;
    };
    for (const preview_case& c : {preview_case{"TIFF", "--add-tiff-preview --device tiffg3", "72"},
                                  preview_case{"metafile", "--add-metafile-preview", "72"},
                                  preview_case{"metafile", "--add-metafile-preview", "96"},
                                  preview_case{"metafile", "--add-metafile-preview", "200"}}) {
        SCOPED_TRACE(std::string(c.what) + " at " + c.dpi);
        const std::string dos = dir.file(std::string(c.what) + c.dpi + ".eps");
        ASSERT_TRUE(shell("epstool --quiet " + std::string(c.option) + " --dpi " + c.dpi + " " + shell_quote(plain) +
                          " " + shell_quote(dos)));
        const std::vector<uint8_t> bytes = read_file(dos);
        ASSERT_GE(bytes.size(), 32u);
        ASSERT_EQ(load_le32(bytes.data()), 0xC6D3D0C5u);
        HIORRA preview = nullptr;
        ASSERT_EQ(px.PX_load_file(dos.c_str(), &preview), 0);
        int64_t w = 0, h = 0, bits = 0;
        px.PX_image_dimensions_get(preview, &w, &h, &bits);
        // Both previews have the page's size; the metafile's is the size ImageMagick plays the
        // preview epstool gives back on its own at.
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 30);
        if (std::string(c.what) != "TIFF") {
            const std::string wmf = dir.file("preview.wmf");
            ASSERT_TRUE(shell("epstool --quiet --extract-preview " + shell_quote(dos) + " " + shell_quote(wmf)));
            EXPECT_EQ(output_of("/usr/bin/identify -format '%w %h' " + shell_quote(wmf)),
                      std::to_string(w) + " " + std::to_string(h));
            // A bounding box the reader cannot take, written over the box's numbers: the metafile
            // alone, its window taken in points as ImageMagick takes it (53 x 40).
            const std::string text(bytes.begin(), bytes.end());
            const size_t box = text.find("%%BoundingBox: ") + 15, end = text.find('\n', box);
            ASSERT_LT(end, text.size());
            for (const char* numbers : {"(atend)", "0 0 -4 30", "9 9 0 0", "0 0 1e9 3", "nan 0 9 9", "x"}) {
                SCOPED_TRACE(numbers);
                if (std::strlen(numbers) > end - box || std::string(c.dpi) != "96") continue;
                std::vector<uint8_t> other = bytes;
                std::fill(other.begin() + static_cast<std::ptrdiff_t>(box),
                          other.begin() + static_cast<std::ptrdiff_t>(end), ' ');
                std::memcpy(other.data() + box, numbers, std::strlen(numbers));
                const std::string unboxed = dir.file("unboxed.eps");
                write_file(unboxed, other);
                HIORRA alone_eps = nullptr;
                ASSERT_EQ(px.PX_load_file(unboxed.c_str(), &alone_eps), 0);
                int64_t uw = 0, uh = 0;
                px.PX_image_dimensions_get(alone_eps, &uw, &uh, &bits);
                EXPECT_EQ(uw, 53);
                EXPECT_EQ(uh, 40);
                px.PX_image_delete(alone_eps);
            }
        }
        px.PX_image_delete(preview);
        // The preview's offset past the end of the file.
        std::vector<uint8_t> hostile = bytes;
        const size_t field = load_le32(bytes.data() + 20) != 0 ? 20 : 12;
        store_le32(hostile.data() + field, static_cast<uint32_t>(bytes.size() + 100));
        const std::string bad = dir.file("bad.eps");
        write_file(bad, hostile);
        EXPECT_NE(px.PX_load_file(bad.c_str(), &preview), 0);
        EXPECT_EQ(px.error_codes().front(), -2061);
    }
    // Plain EPS without a preview has nothing to load.
    EXPECT_NE(px.PX_load_file(plain.c_str(), &image), 0);
    EXPECT_EQ(px.error_codes().front(), -2392);
}

// Plain EPS without a preview, from this library, Ghostscript and poppler: taken for EPS, and
// both the description and the load say there is no preview.
TEST(EpsRead, PlainEpsWithoutAPreviewIsSaidToHaveNone) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("eps2eps") || !tool_available("pdftops") || !tool_available("convert"))
        GTEST_SKIP() << "Ghostscript, poppler or ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), ours = dir.file("ours.eps");
    ASSERT_TRUE(shell("/usr/bin/convert -size 40x30 plasma:fractal -depth 8 PPM:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    ASSERT_EQ(px.PX_save_file(image, ours.c_str(), FLTR_format_word_make(FMT_EPS, 0)), 0);
    px.PX_image_delete(image);
    const std::string gs = dir.file("gs.eps"), pdf = dir.file("p.pdf"), poppler = dir.file("poppler.eps");
    ASSERT_TRUE(shell("/usr/bin/eps2eps " + shell_quote(ours) + " " + shell_quote(gs)));
    ASSERT_TRUE(shell("/usr/bin/ps2pdf -dEPSCrop " + shell_quote(ours) + " " + shell_quote(pdf) +
                      " && /usr/bin/pdftops -eps " + shell_quote(pdf) + " " + shell_quote(poppler)));
    for (const std::string& eps : {ours, gs, poppler}) {
        SCOPED_TRACE(eps);
        const std::vector<uint8_t> bytes = read_file(eps);
        ASSERT_GT(bytes.size(), 24u);
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "%!PS-Adobe-");
        uint32_t format = 0;
        int32_t compression = -1;
        uint8_t header[40] = {};  // a Windows bitmap info header
        EXPECT_NE(
            px.PX_info_get_mem(bytes.data(), static_cast<int64_t>(bytes.size()), 1, &format, &compression, header), 0);
        ASSERT_FALSE(px.error_codes().empty());
        EXPECT_EQ(px.error_codes().front(), -2392);
        HIORRA page = nullptr;
        EXPECT_NE(px.PX_load_file(eps.c_str(), &page), 0);
        EXPECT_EQ(page, nullptr);
        EXPECT_EQ(px.error_codes().front(), -2392);
    }
}

}  // namespace
