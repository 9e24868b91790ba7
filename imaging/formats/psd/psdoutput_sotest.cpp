// The PSD and PSB writer in the finished library, as an application reaches it: pages saved raw
// and PackBits-compressed, grey, RGB, CMYK and with alpha, and layered pages, read back by
// ImageMagick and psd-tools with the pixels, layers, names, places and resolution saved; sizes the
// format cannot hold refused before anything is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "psd_peer_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

bool shell(const std::string& command) { return run("(" + command + ")"); }

bool tools() {
    return tool_available("convert") && tool_available("compare") && run("/usr/bin/python3 -c 'import psd_tools, PIL'");
}

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// psd-tools' view of a document: size, mode, depth, the horizontal resolution in pixels per inch,
// then one line per layer (name, left, top, width, height, visible).
std::string psd_tools_summary(const std::string& file) {
    const std::string script =
        "from psd_tools import PSDImage\n"
        "p = PSDImage.open('" +
        file +
        "')\n"
        "r = p.image_resources.get_data(1005)\n"
        "print(p.width, p.height, int(p.color_mode), p.depth, r.horizontal >> 16 if r else 0)\n"
        "for l in p:\n"
        "    print(l.name, l.left, l.top, l.width, l.height, l.visible)\n";
    return psd_testing::python_output(file, script);
}

// Layer i as psd-tools reads it, saved as a PNG beside the document.
std::string psd_tools_layer(const std::string& file, int i) {
    const std::string png = file + "." + std::to_string(i) + ".png";
    const std::string script =
        "from psd_tools import PSDImage\n"
        "list(PSDImage.open('" +
        file + "'))[" + std::to_string(i) + "].topil().save('" + png + "')\n";
    write_file(file + ".py", script.data(), script.size());
    return run("/usr/bin/python3 " + shell_quote(file + ".py")) ? png : "";
}

struct save_case {
    const char* what;
    const char* source;  // command writing {SRC}
    uint32_t format;
    int32_t compression;
    const char* expected;  // command writing {EXP}, the merged image the peers must give
    const char* summary;   // psd-tools' first line
    int layers;
};

TEST(PsdWrite, PeersReadThePagesWeWrite) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick or psd-tools missing";
    const save_case cases[] = {
        {"RGB raw",
         "/usr/bin/convert -size 61x45 plasma:fractal -density 150 -units PixelsPerInch -depth 8 PNG24:{SRC}", FMT_PSD,
         0, "cp {SRC} {EXP}", "61 45 3 8 150", 0},
        {"RGB PackBits",
         "/usr/bin/convert -size 300x20 plasma:fractal -fill red -draw 'rectangle 0,0 299,5' -depth 8 PNG24:{SRC}",
         FMT_PSD, 7, "cp {SRC} {EXP}", "300 20 3 8 72", 0},
        {"grey PackBits", "/usr/bin/convert -size 61x45 gradient:white-black -colorspace Gray -depth 8 PGM:{SRC}",
         FMT_PSD, 7, "cp {SRC} {EXP}", "61 45 1 8 72", 0},
        {"bitmap raw", "/usr/bin/convert -size 61x45 gradient:white-black -monochrome PBM:{SRC}", FMT_PSD, 0,
         "cp {SRC} {EXP}", "61 45 0 1 72", 0},
        {"bitmap PackBits", "/usr/bin/convert -size 61x45 gradient:white-black -monochrome PBM:{SRC}", FMT_PSB, 1,
         "cp {SRC} {EXP}", "61 45 0 1 72", 0},
        {"CMYK", "/usr/bin/convert -size 61x45 plasma:fractal -colorspace CMYK -depth 8 TIFF:{SRC}", FMT_PSD, 7,
         "cp {SRC} {EXP}", "61 45 4 8 72", 0},
        // A page with alpha and no layers: the merged image on white, the page as one layer.
        {"RGBA",
         "/usr/bin/convert -size 61x45 plasma:fractal \\( -size 61x45 gradient:black-white \\) -alpha off "
         "-compose copy_opacity -composite -depth 8 PNG32:{SRC}",
         FMT_PSD, 7, "/usr/bin/convert {SRC} -background white -flatten PNG24:{EXP}", "61 45 3 8 72", 1},
        {"PSB raw", "/usr/bin/convert -size 61x45 plasma:fractal -depth 8 PNG24:{SRC}", FMT_PSB, 0, "cp {SRC} {EXP}",
         "61 45 3 8 72", 0},
        // PackBits asked for by its own code as well as by the run-length one.
        {"RGB PackBits, code 1", "/usr/bin/convert -size 61x45 plasma:fractal -depth 8 PNG24:{SRC}", FMT_PSD, 1,
         "cp {SRC} {EXP}", "61 45 3 8 72", 0},
        {"PSB PackBits, code 1", "/usr/bin/convert -size 61x45 plasma:fractal -depth 8 PNG24:{SRC}", FMT_PSB, 1,
         "cp {SRC} {EXP}", "61 45 3 8 72", 0},
        {"PSB PackBits", "/usr/bin/convert -size 61x45 plasma:fractal -depth 8 PNG24:{SRC}", FMT_PSB, 7,
         "cp {SRC} {EXP}", "61 45 3 8 72", 0},
    };
    temp_dir dir;
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src"), exp = dir.file("exp"), out = dir.file("out.psd");
        ASSERT_TRUE(shell(replaced(c.source, "{SRC}", shell_quote(src))));
        ASSERT_TRUE(shell(replaced(replaced(c.expected, "{SRC}", shell_quote(src)), "{EXP}", shell_quote(exp))));
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
        const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(c.format, c.compression));
        px.PX_image_delete(image);
        ASSERT_EQ(saved, 0);
        const std::vector<uint8_t> bytes = read_file(out);
        ASSERT_GE(bytes.size(), 26u);
        EXPECT_EQ(bytes[5], c.format == FMT_PSB ? 2 : 1);
        // ImageMagick's first image is the merged one. With alpha it takes the white off again;
        // put back, it is the page on white but for rounding.
        if (c.layers == 0) {
            EXPECT_EQ(differing_pixels(out + "[0]", exp), 0);
        } else {
            const std::string flat = dir.file("flat.png");
            ASSERT_TRUE(shell("/usr/bin/convert " + shell_quote(out + "[0]") +
                              " -background white -flatten PNG24:" + shell_quote(flat)));
            EXPECT_EQ(differing_pixels(flat, exp, 1.0), 0);
        }
        const std::string summary = psd_tools_summary(out);
        EXPECT_EQ(summary.substr(0, summary.find('\n')), c.summary) << summary;
        const int lines = static_cast<int>(std::count(summary.begin(), summary.end(), '\n'));
        EXPECT_EQ(lines, 1 + c.layers) << summary;
        if (c.layers == 1) {
            EXPECT_NE(summary.find("Layer 1 0 0 61 45 True"), std::string::npos) << summary;
            const std::string layer = psd_tools_layer(out, 0);
            ASSERT_FALSE(layer.empty());
            EXPECT_EQ(differing_pixels(layer, src), 0);
            EXPECT_EQ(differing_pixels(out + "[1]", src), 0);
            // Our reader takes the white off the merged colours again: the page comes back but for
            // rounding where it is nearly transparent.
            HIORRA back = nullptr;
            ASSERT_EQ(px.PX_load_file(out.c_str(), &back), 0);
            const std::string again = dir.file("again.png");
            ASSERT_EQ(px.PX_save_file(back, again.c_str(), FLTR_format_word_make(FMT_PNG, 0)), 0);
            px.PX_image_delete(back);
            EXPECT_EQ(differing_pixels(again, src, 1.0), 0);
        }
    }
}

TEST(PsdWrite, ALayeredPageKeepsItsLayersNamesPlacesAndPixels) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick or psd-tools missing";
    temp_dir dir;
    const std::string src = dir.file("src.psd");
    ASSERT_TRUE(
        shell("/usr/bin/convert -size 61x45 plasma:fractal "
              "\\( -size 30x20 xc:'#208040' -repage +5+7 -set label Green \\) "
              "\\( -size 40x12 gradient:yellow-navy -alpha set -channel A -evaluate set 50% +channel "
              "-repage +20+30 -set label Half \\) "
              "\\( -size 17x11 plasma:fractal -repage +2+2 -set label Third \\) -depth 8 -compress RLE PSD:" +
              shell_quote(src)));
    for (uint32_t format : {FMT_PSD, FMT_PSB}) {
        SCOPED_TRACE(format);
        const std::string out = dir.file(format == FMT_PSD ? "out.psd" : "out.psb");
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
        const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(format, 7));
        px.PX_image_delete(image);
        ASSERT_EQ(saved, 0);
        const std::string summary = psd_tools_summary(out);
        EXPECT_EQ(summary, "61 45 3 8 72\nGreen 5 7 30 20 True\nHalf 20 30 40 12 True\nThird 2 2 17 11 True\n");
        EXPECT_EQ(differing_pixels(out + "[0]", src + "[0]"), 0);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const std::string layer = psd_tools_layer(out, i);
            ASSERT_FALSE(layer.empty());
            EXPECT_EQ(differing_pixels(layer, src + "[" + std::to_string(i + 1) + "]"), 0);
            EXPECT_EQ(
                differing_pixels(out + "[" + std::to_string(i + 1) + "]", src + "[" + std::to_string(i + 1) + "]"), 0);
        }
    }
}

// With "SAVE_THUMBNAIL", resource 1036 holds a JPEG of the size asked for, which psd-tools decodes
// to the page made small.
TEST(PsdWrite, TheThumbnailResourceHoldsAJpegOfTheSizeAsked) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick or psd-tools missing";
    temp_dir dir;
    const std::string src = dir.file("src.png"), out = dir.file("out.psd"), thumb = dir.file("thumb.png");
    ASSERT_TRUE(shell("/usr/bin/convert -size 160x120 gradient:orange-navy -depth 8 PNG24:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    px.PX_fltr_ctrl_set(FMT_PSD, "SAVE_THUMBNAIL", 1, 4);
    px.PX_fltr_ctrl_set(FMT_PSD, "THUMBNAIL_WIDTH", 40, 4);
    px.PX_fltr_ctrl_set(FMT_PSD, "THUMBNAIL_HEIGHT", 30, 4);
    const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_PSD, 7));
    px.PX_fltr_ctrl_set(FMT_PSD, "SAVE_THUMBNAIL", 0, 4);
    px.PX_fltr_ctrl_set(FMT_PSD, "THUMBNAIL_WIDTH", 64, 4);
    px.PX_fltr_ctrl_set(FMT_PSD, "THUMBNAIL_HEIGHT", 64, 4);
    px.PX_image_delete(image);
    ASSERT_EQ(saved, 0);
    const std::string script =
        "from psd_tools import PSDImage\n"
        "p = PSDImage.open('" +
        out +
        "')\n"
        "d = p.image_resources.get_data(1036)\n"
        "t = p.thumbnail()\n"
        "t.save('" +
        thumb +
        "')\n"
        "print(t.size[0], t.size[1], t.mode, d.bits, len(d.data) % 2)\n";
    EXPECT_EQ(psd_testing::python_output(out, script), "40 30 RGB 24 0\n");
    const std::string small = dir.file("small.png");
    ASSERT_TRUE(shell("/usr/bin/convert " + shell_quote(src) + " -resize 40x30! PNG24:" + shell_quote(small)));
    const double db = std::atof(
        output_of("(/usr/bin/compare -metric PSNR " + shell_quote(thumb) + " " + shell_quote(small) + " null: 2>&1)")
            .c_str());
    EXPECT_GE(db, 30.0);
    // The thumbnail road loads it.
    HIORRA loaded = nullptr;
    ASSERT_EQ(px.PX_load_thumbnail(out.c_str(), &loaded, 0), 0);
    int64_t w = 0, h = 0, bits = 0;
    px.PX_image_dimensions_get(loaded, &w, &h, &bits);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    px.PX_image_delete(loaded);
}

// The page's colour profile is written as resource 1039: a profile ImageMagick finds with the
// source's description.
TEST(PsdWrite, TheProfileOfThePageIsWritten) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    const std::string icc = "/usr/share/color/icc/ghostscript/default_rgb.icc";
    if (!tools() || read_file(icc).empty()) GTEST_SKIP() << "ImageMagick, psd-tools or the profile missing";
    temp_dir dir;
    const std::string src = dir.file("src.jpg"), out = dir.file("out.psd");
    ASSERT_TRUE(
        shell("/usr/bin/convert -size 40x30 gradient:orange-navy -profile " + icc + " JPG:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_PSD, 7));
    px.PX_image_delete(image);
    ASSERT_EQ(saved, 0);
    const auto description = [](const std::string& file) {
        return output_of("/usr/bin/identify -format '%[icc:description]' " + shell_quote(file + "[0]") +
                         " 2>/dev/null");
    };
    EXPECT_EQ(description(out), description(src));
    EXPECT_FALSE(description(out).empty());
}

// An indexed page, raw and PackBits, as ImageMagick, psd-tools, GIMP (when installed) and our own
// reader read it: the source's colours. ImageMagick refuses an indexed document of one channel, as
// GIMP and ImageMagick itself write them, with "improper image header"; ours carries two opaque
// extra channels behind the index.
TEST(PsdWrite, IndexedPagesReadBackInImageMagickPsdToolsAndGimp) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "ImageMagick or psd-tools missing";
    const bool gimp = tool_available("gimp-console-2.10");
    if (!gimp) std::printf("GIMP missing: the indexed pages are not read back by it\n");
    temp_dir dir;
    const std::string src = dir.file("src.png");
    ASSERT_TRUE(shell("/usr/bin/convert -size 61x45 plasma:fractal -colors 16 PNG8:" + shell_quote(src)));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    for (const uint32_t format : {FMT_PSD, FMT_PSB}) {
        for (const int32_t compression : {0, 1}) {
            SCOPED_TRACE(std::string(format == FMT_PSD ? "PSD " : "PSB ") + std::to_string(compression));
            const std::string out = dir.file("indexed" + std::to_string(compression) + ".psd");
            ASSERT_EQ(px.PX_save_file(image, out.c_str(), FLTR_format_word_make(format, compression)), 0);
            EXPECT_EQ(psd_tools_summary(out), "61 45 2 8 72\n");
            EXPECT_EQ(differing_pixels(out + "[0]", src), 0);
            EXPECT_EQ(output_of("/usr/bin/identify -format '%r' " + shell_quote(out + "[0]") + " 2>&1"),
                      "PseudoClass sRGB ");
            const std::string by_tools = out + ".tools.png", by_gimp = out + ".gimp.png", by_us = out + ".us.png";
            const std::string script = "from psd_tools import PSDImage\nPSDImage.open('" + out +
                                       "').composite().convert('RGB').save('" + by_tools + "')\n";
            write_file(out + ".py", script.data(), script.size());
            ASSERT_TRUE(run("/usr/bin/python3 " + shell_quote(out + ".py")));
            EXPECT_EQ(differing_pixels(by_tools, src), 0);
            HIORRA back = nullptr;
            ASSERT_EQ(px.PX_load_file(out.c_str(), &back), 0);
            int64_t w = 0, h = 0, bits = 0;
            px.PX_image_dimensions_get(back, &w, &h, &bits);
            EXPECT_EQ(bits, 8);
            EXPECT_EQ(px.PX_save_file(back, by_us.c_str(), FLTR_format_word_make(FMT_PNG, 0)), 0);
            px.PX_image_delete(back);
            EXPECT_EQ(differing_pixels(by_us, src), 0);
            if (!gimp) continue;
            // GIMP's picture is its layer; the two extra channels come in as channels of their own.
            ASSERT_TRUE(shell("HOME=" + shell_quote(dir.file("")) +
                              " gimp-console-2.10 -i -d -f -b '(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" +
                              out + "\" \"" + out + "\"))) (d (aref (cadr (gimp-image-get-layers img)) 0))) " +
                              "(file-png-save-defaults RUN-NONINTERACTIVE img d \"" + by_gimp + "\" \"" + by_gimp +
                              "\") (gimp-image-delete img))' -b '(gimp-quit 0)' >/dev/null 2>&1"));
            EXPECT_EQ(differing_pixels(by_gimp, src), 0);
        }
    }
    px.PX_image_delete(image);
}

// ag-psd (npm, installed into the test's folder from agpsd/package.json) reads the merged image of
// every page we write, raw and PackBits by either code, RGB, grey and indexed, PSD and PSB.
TEST(PsdWrite, AgPsdReadsThePagesWeWrite) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("node") || !tool_available("npm") || !tool_available("convert"))
        GTEST_SKIP() << "node, npm or ImageMagick missing";
    temp_dir dir;
    const std::string peer = std::string(QVX_SOURCE_DIR) + "/imaging/formats/psd/agpsd";
    if (!shell("cp " + shell_quote(peer + "/package.json") + " " + shell_quote(peer + "/read_merged.js") + " " +
               shell_quote(dir.file("")) + " && cd " + shell_quote(dir.file("")) +
               " && timeout 120 npm install --no-audit --no-fund --silent >/dev/null 2>&1"))
        GTEST_SKIP() << "the npm registry is not reachable: ag-psd could not be installed";
    struct page_case {
        const char* what;
        const char* source;  // ImageMagick's arguments writing the page
    };
    const page_case pages[] = {
        {"RGB", "-size 61x45 plasma:fractal -depth 8 PNG24:"},
        {"grey", "-size 61x45 gradient:white-black -colorspace Gray -depth 8 PGM:"},
        {"indexed", "-size 61x45 plasma:fractal -colors 16 PNG8:"},
        {"bitmap", "-size 61x45 gradient:white-black -monochrome PBM:"},
    };
    for (const page_case& p : pages) {
        const std::string src = dir.file(std::string(p.what) + ".src");
        ASSERT_TRUE(shell("/usr/bin/convert " + std::string(p.source) + shell_quote(src)));
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
        for (const uint32_t format : {FMT_PSD, FMT_PSB}) {
            for (const int32_t compression : {0, 1, 7}) {
                SCOPED_TRACE(std::string(p.what) + (format == FMT_PSD ? " PSD " : " PSB ") +
                             std::to_string(compression));
                const std::string out = dir.file("out.psd"), back = dir.file("back.ppm");
                ASSERT_EQ(px.PX_save_file(image, out.c_str(), FLTR_format_word_make(format, compression)), 0);
                ASSERT_TRUE(shell("node " + shell_quote(dir.file("read_merged.js")) + " " + shell_quote(out) + " > " +
                                  shell_quote(back)));
                EXPECT_EQ(differing_pixels(back, src), 0);
            }
        }
        px.PX_image_delete(image);
    }
}

// 30000 pixels a side is the most a PSD holds, 300000 a PSB; a page beyond is refused with the
// writer's own text before anything is written.
TEST(PsdWrite, SidesBeyondTheFormatAreRefusedBeforeWriting) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    const std::string wide = dir.file("wide.pbm");
    std::string pbm = "P4\n30001 1\n";
    pbm.append((30001 + 7) / 8, '\x55');
    write_file(wide, pbm.data(), pbm.size());
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(wide.c_str(), &image), 0);
    const std::string out = dir.file("wide.psd");
    EXPECT_NE(px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_PSD, 0)), 0);
    const auto records = px.error_records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().code, -401);
    EXPECT_EQ(records.front().text, "Invalid image width for writing to PSD.");
    EXPECT_TRUE(read_file(out).empty());
    EXPECT_EQ(px.PX_save_file(image, dir.file("wide.psb").c_str(), FLTR_format_word_make(FMT_PSB, 7)), 0);
    px.PX_image_delete(image);
}

}  // namespace
