// Pixelpress's pixels over HTTP against the running program: tiled TIFF pages converted whole
// (fixtures by libtiff's tiffcp and ImageMagick, outputs against ImageMagick's reading), CMYK
// JPEGs embedded in PDF pages (read back by poppler's pdfimages and pdftocairo), the bound on the
// pages a request decodes (the service's peak memory from /proc), two-colour palettes in JPEG and a
// PSD document whose layer has a user mask (against ImageMagick's merged image).

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <utility>
#include <vector>

#include "pixelpress_http_support.h"
#include "test_support.h"

namespace {

using namespace pixelpress_test;

const std::string magick = "/usr/bin/convert";

void run_ok(const std::string& tool, const std::vector<std::string>& args) {
    const auto r = run_tool(tool, args);
    ASSERT_EQ(r.code, 0) << tool << ": " << r.err;
}

// ---- generated fixtures -------------------------------------------------------------------------

// Bits into bytes, first bit lowest, as Deflate packs them.
class bit_writer {
public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) put((value >> i) & 1);
    }
    // A Huffman code goes most significant bit first.
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) put((value >> i) & 1);
    }
    void zero_bits(std::uint64_t count) {
        while (count > 0 && used_ != 0) put(0), --count;
        bytes_.append(static_cast<std::size_t>(count / 8), '\0');
        for (std::uint64_t i = 0; i < count % 8; ++i) put(0);
    }
    std::string finish() {
        if (used_ != 0) bytes_ += static_cast<char>(current_), used_ = 0, current_ = 0;
        return bytes_;
    }

private:
    void put(unsigned bit) {
        current_ |= bit << used_;
        if (++used_ == 8) bytes_ += static_cast<char>(current_), used_ = 0, current_ = 0;
    }
    std::string bytes_;
    unsigned current_ = 0;
    int used_ = 0;
};

// A zlib stream of `count` zero bytes, about a thousandth of their size, made without holding
// them: one dynamic Huffman block whose length 258 and distance 1 take one bit each, so that the
// repeats are runs of zero bits.
std::string zlib_zeros(std::uint64_t count) {
    bit_writer out;
    out.bits(1, 1);   // the last block
    out.bits(2, 2);   // dynamic codes
    out.bits(29, 5);  // 286 literal/length codes
    out.bits(1, 5);   // 2 distance codes
    out.bits(14, 4);  // 18 code length codes
    // Code length code lengths in their stored order: 18 has 1 bit, 1 and 2 have 2.
    const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int symbol : order) out.bits(symbol == 18 ? 1 : (symbol == 1 || symbol == 2) ? 2 : 0, 3);
    auto length_of = [&](int n) { out.code(n == 1 ? 2 : 3, 2); };  // the codes of lengths 1 and 2
    auto zeros = [&](int n) { out.code(0, 1), out.bits(static_cast<std::uint32_t>(n - 11), 7); };
    // Literal 0 and end of block 2 bits, length 258 (symbol 285) 1 bit; both distances 1 bit.
    length_of(2), zeros(138), zeros(117), length_of(2), zeros(28), length_of(1);
    length_of(1), length_of(1);
    out.code(2, 2);  // the first zero, a literal
    const std::uint64_t repeats = (count - 1) / 258;
    out.zero_bits(repeats * 2);
    for (std::uint64_t i = 0; i < (count - 1) % 258; ++i) out.code(2, 2);
    out.code(3, 2);  // end of block
    const std::uint32_t adler = static_cast<std::uint32_t>((count % 65521) << 16) | 1;
    std::string stream = "\x78\x01" + out.finish();
    for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((adler >> shift) & 0xFF);
    return stream;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string little_endian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string png_chunk(const std::string& type, const std::string& data) {
    return big_endian(static_cast<std::uint32_t>(data.size())) + type + data + big_endian(crc32(type + data));
}

// A black RGB PNG of the size, its data complete.
std::string black_png(std::uint32_t width, std::uint32_t height) {
    const std::string header = big_endian(width) + big_endian(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", zlib_zeros(std::uint64_t{height} * (std::uint64_t{width} * 3 + 1))) +
           png_chunk("IEND", "");
}

// A black RGB TIFF of the size in one Deflate strip, its data complete; with `alpha` an RGBA one
// (unassociated alpha, all transparent) of `bits` a sample.
std::string black_tiff(std::uint32_t width, std::uint32_t height, bool alpha = false, std::uint16_t bits = 8) {
    const std::uint32_t samples = alpha ? 4 : 3;
    const std::string strip = zlib_zeros(std::uint64_t{height} * width * samples * (bits / 8));
    struct entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t entries = alpha ? 11 : 10, bits_at = 8 + 2 + 12 * entries + 4, strip_at = bits_at + 2 * samples;
    std::vector<entry> ifd = {
        {256, 4, 1, width},   {257, 4, 1, height}, {258, 3, samples, bits_at},
        {259, 3, 1, 8},       {262, 3, 1, 2},      {273, 4, 1, strip_at},
        {277, 3, 1, samples}, {278, 4, 1, height}, {279, 4, 1, static_cast<std::uint32_t>(strip.size())},
        {284, 3, 1, 1}};
    if (alpha) ifd.push_back({338, 3, 1, 2});
    std::string out = "II*" + std::string(1, '\0') + little_endian(8, 4) + little_endian(entries, 2);
    for (const entry& e : ifd)
        out +=
            little_endian(e.tag, 2) + little_endian(e.type, 2) + little_endian(e.count, 4) + little_endian(e.value, 4);
    out += little_endian(0, 4);
    for (std::uint32_t i = 0; i < samples; ++i) out += little_endian(bits, 2);
    return out + strip;
}

// The JPEG without its APP14 "Adobe" segments: the same frame, its samples no longer marked.
std::string without_app14_segment(const std::string& jpeg) {
    std::string out = jpeg.substr(0, 2);
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at + 1]) != 0xDA) {
        const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        if (static_cast<unsigned char>(jpeg[at + 1]) != 0xEE) out += jpeg.substr(at, length + 2);
        at += length + 2;
    }
    return out + jpeg.substr(at);
}

// The peak resident memory of a process so far, in KiB (0 when unknown).
long peak_memory_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// ---- tiled TIFF pages -----------------------------------------------------------------------------

class PixelpressPixels : public service_suite<PixelpressPixels> {};

TEST_F(PixelpressPixels, TiledTiffPagesConvertWhole) {
    // 160 x 120 leaves part tiles at the right and the bottom of both grids.
    const std::string source = make("tiles_source.png", {"-seed", "7", "-size", "160x120", "plasma:", "-depth", "8"});
    const std::string strips = make("strips.tif", {source, "-compress", "none"});
    const struct {
        std::string name;
        std::vector<std::string> tiffcp;  // options over the strip file; none: ImageMagick's tiles
        bool lossy;
    } cases[] = {
        {"strips", {}, false},
        {"tiles16_lzw", {"-t", "-w", "16", "-l", "16", "-c", "lzw"}, false},
        {"tiles64_zip", {"-t", "-w", "64", "-l", "64", "-c", "zip"}, false},
        {"tiles16_planar", {"-t", "-w", "16", "-l", "16", "-p", "separate", "-c", "lzw"}, false},
        {"tiles64_jpeg", {"-t", "-w", "64", "-l", "64", "-c", "jpeg"}, true},
        {"magick_tiles", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tiff = file(c.name + ".tif");
        if (c.name == "strips") {
            tiff = strips;
        } else if (c.tiffcp.empty()) {
            make(c.name + ".tif", {source, "-define", "tiff:tile-geometry=64x64", "-compress", "lzw"});
        } else {
            std::vector<std::string> args = c.tiffcp;
            args.insert(args.end(), {strips, tiff});
            run_ok("/usr/bin/tiffcp", args);
        }
        // ImageMagick's reading of the file is the page (JPEG tiles decoded by it too).
        const std::string reference = tiff + ".reference.png";
        run_ok(magick, {tiff, reference});
        const std::string fuzz = c.lossy ? "3%" : "0";

        const std::string converted = tiff + ".png";
        const auto r = convert(tiff, "png", converted);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(size_of(converted), "160x120");
        EXPECT_EQ(compare_metric("AE", converted, reference, fuzz), 0);

        const std::string scaled = tiff + ".scaled.png";
        ASSERT_EQ(scale(tiff, "1", "png", scaled).status, 200);
        EXPECT_EQ(compare_metric("AE", scaled, reference, fuzz), 0);

        // A tile across the part tiles of the bottom right corner.
        const std::string cut = tiff + ".tile.png";
        ASSERT_EQ(tile(tiff, "100", "70", "60", "50", "1", "png", cut).status, 200);
        const std::string cut_reference = tiff + ".tile.reference.png";
        run_ok(magick, {reference, "-crop", "60x50+100+70", "+repage", cut_reference});
        EXPECT_EQ(size_of(cut), "60x50");
        EXPECT_EQ(compare_metric("AE", cut, cut_reference, fuzz), 0);

        const auto attributes = service_->post("documentAttributes", attributes_request(tiff));
        EXPECT_EQ(attributes.status, 200);
        EXPECT_EQ(attributes.body, attributes_reply(1));
    }
}

TEST_F(PixelpressPixels, LaterPagesOfATiledTiffConvertWhole) {
    const std::string first = make("page_one.png", {"-size", "90x70", "gradient:red-blue", "-depth", "8"});
    const std::string second = make("page_two.png", {"-size", "70x90", "plasma:", "-depth", "8"});
    const std::string pages = make("two_pages.tif", {first, second, "-compress", "none"});
    const std::string tiled = file("two_pages_tiled.tif");
    run_ok("/usr/bin/tiffcp", {"-t", "-w", "32", "-l", "32", "-c", "zip", pages, tiled});
    EXPECT_EQ(service_->post("documentAttributes", attributes_request(tiled)).body, attributes_reply(2));
    const std::string out = file("two_pages_second.png");
    ASSERT_EQ(convert(tiled, "png", out, "", 1).status, 200);
    EXPECT_EQ(size_of(out), "70x90");
    EXPECT_EQ(compare_metric("AE", out, second), 0);
}

// Pages that lie in one tile larger than themselves: the outside file that once came out skewed,
// chunky and planar pages of 8 and 16 bits, and the reduced pages of a pyramid; and the outside
// page whose tiles the strip tags name.
TEST_F(PixelpressPixels, PagesInOneLargerTileConvertWhole) {
    const std::string source = make("small_source.png", {"-seed", "7", "-size", "250x40", "plasma:", "-depth", "8"});
    const std::string strips = make("small_strips.tif", {source, "-compress", "none"});
    // Planes of 16 bits: this tiffcp makes planar tiles from a planar source only.
    const std::string deep = make("small_strips16.tif", {"-seed", "5", "-size", "250x40", "plasma:", "-depth", "16",
                                                         "-interlace", "plane", "-compress", "none"});
    const std::string pyramid = file("pyramid.tif");
    run_ok(magick, {"-seed", "3", "-size", "280x376", "plasma:", "-depth", "8", "-define", "tiff:tile-geometry=128x128",
                    "-compress", "zip", "PTIF:" + pyramid});
    const struct {
        std::string name, from;
        std::vector<std::string> tiffcp;
        int page;  // from 0
        std::string size;
    } cases[] = {
        {"in256_zip", strips, {"-t", "-w", "256", "-l", "256", "-c", "zip"}, 0, "250x40"},
        {"in256_planar16", deep, {"-t", "-w", "256", "-l", "256", "-p", "separate", "-c", "none"}, 0, "250x40"},
        {"pyramid_page3", pyramid, {}, 2, "70x94"},
        {"pyramid_page4", pyramid, {}, 3, "35x47"},
        {"outside", std::string(QVX_TESTDATA_DIR) + "/faults/tiff-tiled-page-smaller-than-tile.tif", {}, 0, "100x40"},
        {"strip_tags", std::string(QVX_TESTDATA_DIR) + "/faults/tiff-tiles-in-strip-tags.tif", {}, 0, "256x192"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!fs::exists(c.from)) {
            ADD_FAILURE() << "missing " << c.from;
            continue;
        }
        std::string tiff = c.from;
        if (!c.tiffcp.empty()) {
            tiff = file(c.name + ".tif");
            std::vector<std::string> args = c.tiffcp;
            args.insert(args.end(), {c.from, tiff});
            run_ok("/usr/bin/tiffcp", args);
        }
        // libtiff's reading of the page (tiff2rgba reads a file's first page).
        std::string page = tiff;
        if (c.page != 0) {
            page = file(c.name + ".page.tif");
            run_ok("/usr/bin/tiffcp", {tiff + "," + std::to_string(c.page), page});
        }
        const std::string reference = file(c.name + ".reference.tif");
        run_ok("/usr/bin/tiff2rgba", {page, reference});
        const std::string converted = file(c.name + ".png");
        const auto r = convert(tiff, "png", converted, "", c.page);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(size_of(converted), c.size);
        EXPECT_EQ(compare_metric("AE", converted, reference), 0);
    }
}

// Pages that libtiff reads and that were once read otherwise: YCbCr pages of every compression and
// layout, one in studio range whose black and white must come out 0 and 255 (tiff2rgba reads it so),
// FillOrder 2 pages and a Group 3 strip followed by other bytes. Each converts within one level of
// libtiff's reading; the studio-range page exactly.
TEST_F(PixelpressPixels, TiffPagesLibtiffReadsConvertAsItReadsThem) {
    const struct {
        const char* name;
        const char* fuzz;
    } cases[] = {
        {"tiff-ycbcr-studio-range.tif", "0"},          {"tiff-ycbcr-deflate-no-subsampling.tif", "0.5%"},
        {"tiff-ycbcr-subsampled-deflate.tif", "0.5%"}, {"tiff-ycbcr-planar.tif", "0.5%"},
        {"tiff-ycbcr-planar-lzw.tif", "0.5%"},         {"tiff-ycbcr-2x2-lzw-predictor.tif", "0.5%"},
        {"tiff-fillorder2-deflate.tif", "0"},          {"tiff-fillorder2-packbits.tif", "0"},
        {"tiff-g3-2d-bytes-after-strip.tif", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::string(QVX_TESTDATA_DIR) + "/faults/" + c.name;
        if (!fs::exists(source)) {
            ADD_FAILURE() << "missing " << source;
            continue;
        }
        const std::string reference = file(std::string(c.name) + ".reference.tif");
        run_ok("/usr/bin/tiff2rgba", {"-n", source, reference});
        const std::string converted = file(std::string(c.name) + ".png");
        const auto r = convert(source, "png", converted);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(compare_metric("AE", converted, reference, c.fuzz), 0);
    }
}

// ---- CMYK JPEG pages in PDF -----------------------------------------------------------------------

TEST_F(PixelpressPixels, CmykJpegsBecomePdfPagesInTheirColours) {
    // ImageMagick writes CMYK JPEGs with an APP14 segment and inverted samples, and reads every
    // CMYK JPEG so; the same frame without the segment holds plain samples, the negation of
    // what ImageMagick reads from it.
    const std::string marked = make("cmyk_app14.jpg", {"-size", "96x64", "gradient:orange-navy", "-colorspace", "CMYK",
                                                       "-quality", "92", "-density", "144", "-units", "PixelsPerInch"});
    ASSERT_NE(ts::read_file(marked).find("Adobe"), std::string::npos);
    const std::string plain = file("cmyk_plain.jpg");
    ts::write_file(plain, without_app14_segment(ts::read_file(marked)));
    ASSERT_EQ(ts::read_file(plain).find("Adobe"), std::string::npos);

    const struct {
        std::string source;
        bool negate;
    } cases[] = {{marked, false}, {plain, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The page's CMYK samples, and ImageMagick's RGB of them.
        const std::string samples = c.source + ".cmyk.tif";
        std::vector<std::string> args = {c.source};
        if (c.negate) args.push_back("-negate");
        args.push_back(samples);
        run_ok(magick, args);
        const std::string colours = c.source + ".rgb.png";
        run_ok(magick, {samples, "-colorspace", "sRGB", colours});

        const std::string pdf = c.source + ".pdf";
        const auto r = convert(c.source, "pdf", pdf);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(pdf_field(pdf, "Page size"), "48 x 32 pts");

        // The file itself is the page's image.
        const std::string prefix = c.source + ".extracted";
        run_ok("/usr/bin/pdfimages", {"-j", pdf, prefix});
        EXPECT_EQ(ts::read_file(prefix + "-000.jpg"), ts::read_file(c.source));
        // poppler's reading of the page's image (decode array applied) is the page's samples.
        run_ok("/usr/bin/pdfimages", {"-tiff", pdf, prefix});
        EXPECT_EQ(compare_metric("AE", prefix + "-000.tif", samples, "0.8%"), 0);
        // Rendered, it shows those colours as poppler turns CMYK into RGB, which is not
        // ImageMagick's formula: close to it, far from the negative (below 12 dB).
        run_ok("/usr/bin/pdftocairo", {"-png", "-r", "144", "-singlefile", pdf, pdf});
        EXPECT_GT(compare_metric("PSNR", pdf + ".png", colours), 20.0);
    }
}

// ---- the bound on decoded pages -------------------------------------------------------------------

TEST_F(PixelpressPixels, PagesAboveTheBoundAreRefusedBeforeDecoding) {
    // 20000 x 20000 RGB is 1.2 GB of pixels in files of 1.2 MB; 8000 x 8000 is within the bound.
    const std::string png = file("huge.png");
    const std::string tiff = file("huge.tif");
    ts::write_file(png, black_png(20000, 20000));
    ts::write_file(tiff, black_tiff(20000, 20000));
    ASSERT_LT(fs::file_size(png), 1'300'000u);
    const std::string legal = file("legal.png");
    ts::write_file(legal, black_png(8000, 8000));
    const std::string small = file("small.png");
    ts::write_file(small, black_png(16, 16));

    // Print streams of a page of noise in 20 KB whose Image Size Parameter says 65535 x 65535: the
    // page is described at that size, so it is refused the same way.
    std::vector<std::pair<std::string, std::string>> sources = {{png, "20000 x 20000"}, {tiff, "20000 x 20000"}};
    for (const char* name : {"ioca-ioca-g4-noise-400x200-huge-size.bin", "ioca-modca-2pages-huge-size.bin",
                             "ioca-afp-2pages-huge-size.bin"}) {
        const std::string fault = std::string(QVX_TESTDATA_DIR) + "/faults/" + name;
        if (fs::exists(fault)) sources.emplace_back(fault, "65535 x 65535");
    }

    const long before = peak_memory_kib(service_->pid());
    ASSERT_GT(before, 0);
    for (const auto& [source, size] : sources) {
        const std::pair<std::string, ts::http_response> replies[] = {
            {"convert png", convert(source, "png", file("huge_out.png"))},
            {"convert jpeg", convert(source, "jpeg", file("huge_out.jpg"))},
            {"convert tiff", convert(source, "tiff", file("huge_out.tif"))},
            {"convert pdf", convert(source, "pdf", file("huge_out.pdf"))},
            {"scale", scale(source, "0.01", "png", file("huge_scaled.png"))},
            {"tile", tile(source, "0", "0", "100", "100", "1", "png", file("huge_tile.png"))},
            // A watermark picture is decoded whole too.
            {"watermark picture", convert(small, "png", file("huge_marked.png"),
                                          R"(,"watermarks":[{"type":"image","src":)" + json_text(source) + "}]")},
        };
        for (const auto& [what, reply] : replies) {
            expect_imaging_error(reply, source + " " + what, -401);
            EXPECT_NE(reply.body.find(size + " pixels is more than maxImagePixels (100000000)"), std::string::npos)
                << what << ": " << reply.body;
        }
    }
    const long after = peak_memory_kib(service_->pid());
    EXPECT_LT(after - before, 100 * 1024) << before << " KiB before, " << after << " KiB after";
    for (const char* name :
         {"huge_out.png", "huge_out.jpg", "huge_out.tif", "huge_out.pdf", "huge_scaled.png", "huge_marked.png"})
        EXPECT_FALSE(fs::exists(file(name))) << name;

    const std::string out = file("legal_out.png");
    const auto r = convert(legal, "png", out);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(size_of(out), "8000x8000");
}

// The TIFF's version word (bytes 2 and 3) set to 41, which the reader repairs with a warning.
std::string damaged_version(const std::string& path) {
    std::string bytes = ts::read_file(path);
    if (bytes.size() > 3) bytes[bytes[0] == 'I' ? 2 : 3] = 41;
    ts::write_file(path, bytes);
    return path;
}

TEST(PixelpressPixelBound, TheConfiguredBoundHolds) {
    ts::temp_folder folder;
    service s(program, folder.path(), R"(,"maxImagePixels":10000)");
    ASSERT_TRUE(s.running()) << s.output();
    auto make_in = [&](const std::string& name, std::vector<std::string> args) {
        args.push_back(folder.file(name));
        run_ok(magick, args);
        return folder.file(name);
    };
    const struct {
        std::string source;
        int status;
    } cases[] = {
        {make_in("at.png", {"-size", "100x100", "xc:red"}), 200},
        {make_in("over.png", {"-size", "101x100", "xc:red"}), 580},
        // The whole page counts, not the tile a plain load would read.
        {make_in("tiled.tif", {"-size", "160x120", "xc:red", "-define", "tiff:tile-geometry=64x64"}), 580},
        // A header the reader warns about (version 41) still describes the page it would decode:
        // the page within the bound converts (its warning in the log), the one past it does not.
        {damaged_version(make_in("damaged-at.tif", {"-size", "100x100", "xc:red", "-compress", "none"})), 200},
        {damaged_version(make_in("damaged.tif", {"-size", "101x100", "xc:red", "-compress", "none"})), 580},
    };
    for (const auto& c : cases) {
        const auto r = s.post("convert", R"({"data":{"src":)" + json_text(c.source) + R"(,"destFormat":"png","dest":)" +
                                             json_text(c.source + ".out.png") + R"(,"pageNumber":0,"password":null}})");
        EXPECT_EQ(r.status, c.status) << c.source << ": " << r.body;
        if (c.status != 200) expect_imaging_error(r, c.source, -401);
    }
    // The fixture is damaged as it claims: its page loaded with the reader's warning.
    EXPECT_NE(s.log().find(R"("pxWarning":[{"ErrCode":-2052,"ErrLevel":1,"SrcFileName":"tifread")"), std::string::npos)
        << s.log();
    EXPECT_EQ(s.stop(), 0);
}

// The bytes a page takes: its rows as the library describes them, and for a page painted into a
// PDF or drawn on with watermarks cairo's surface of four bytes a pixel beside it. A JPEG file
// that becomes the PDF page as it is stored needs no surface.
TEST(PixelpressByteBound, TheConfiguredBoundHolds) {
    ts::temp_folder folder;
    service s(program, folder.path(), R"(,"maxImageBytes":80000)");
    ASSERT_TRUE(s.running()) << s.output();
    auto make_in = [&](const std::string& name, std::vector<std::string> args) {
        args.push_back(folder.file(name));
        run_ok(magick, args);
        return folder.file(name);
    };
    // 16-bit RGBA: 800 bytes a row at 100 pixels, 808 at 101.
    auto rgba16 = [&](const std::string& name, const std::string& size) {
        return make_in(name, {"-size", size, "gradient:red-blue", "-alpha", "set", "-channel", "A", "-evaluate", "set",
                              "50%", "+channel", "-depth", "16", "-compress", "none"});
    };
    const std::string at = rgba16("at.tif", "100x100");
    const std::string over = rgba16("over.tif", "101x100");
    // 8-bit RGB, 480 bytes a row: 76800 bytes, 179200 with a surface.
    const std::string jpeg = make_in("photo.jpg", {"-size", "160x160", "plasma:fractal", "-quality", "90"});
    const std::string small = make_in("small.png", {"-size", "16x16", "xc:white"});
    const std::string text = R"(,"watermarks":[{"type":"text","text":"x"}])";
    const struct {
        std::string what, route, source, format, extra;
        int status;
        std::int64_t bytes;  // what the refusal names
    } cases[] = {
        {"80000 bytes", "convert", at, "png", "", 200, 0},
        {"80000 bytes", "convert", at, "tiff", "", 200, 0},
        {"80000 bytes and a surface", "convert", at, "pdf", "", 580, 120000},
        {"80800 bytes", "convert", over, "png", "", 580, 80800},
        {"80800 bytes", "scale", over, "png", "", 580, 80800},
        {"80800 bytes", "tile", over, "png", "", 580, 80800},
        {"a stored JPEG", "convert", jpeg, "pdf", "", 200, 0},
        {"a JPEG painted", "convert", jpeg, "png", "", 200, 0},
        {"a JPEG drawn on", "convert", jpeg, "pdf", text, 580, 179200},
        {"a JPEG drawn on", "convert", jpeg, "png", text, 580, 179200},
        {"a watermark picture of 80800 bytes", "convert", small, "png",
         R"(,"watermarks":[{"type":"image","src":)" + json_text(over) + "}]", 580, 80800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + " " + c.route + " " + c.format + " " + c.source);
        const std::string dest = json_text(folder.file("out." + c.format));
        std::string body;
        if (c.route == "convert") {
            body = R"({"data":{"src":)" + json_text(c.source) + R"(,"destFormat":)" + json_text(c.format) +
                   R"(,"dest":)" + dest + R"(,"pageNumber":0,"password":null)" + c.extra + "}}";
        } else if (c.route == "scale") {
            body =
                R"({"data":{"src":)" + json_text(c.source) + R"(,"scale":1,"destFormat":"png","dest":)" + dest + "}}";
        } else {
            body = R"({"data":{"src":)" + json_text(c.source) +
                   R"(,"x":0,"y":0,"width":4,"height":4,"scale":1,"destFormat":"png","dest":)" + dest + "}}";
        }
        const auto r = s.post(c.route, body);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) continue;
        expect_imaging_error(r, c.source, -401);
        EXPECT_NE(r.body.find("pixels take " + std::to_string(c.bytes) + " bytes, more than maxImageBytes (80000)"),
                  std::string::npos)
            << r.body;
    }
    EXPECT_EQ(s.stop(), 0);
}

// At the default, 1 GiB: a 16-bit RGBA page of 9500 x 9500 (90 MP, within the pixel bound) takes
// 722 MB, and 1083 MB with the surface of a PDF page. The refusal comes before anything of that
// size is made.
TEST_F(PixelpressPixels, TheDefaultByteBoundHoldsAPdfPageUnderAGibibyte) {
    const std::string tiff = file("deep.tif");
    ts::write_file(tiff, black_tiff(9500, 9500, true, 16));
    ASSERT_LT(fs::file_size(tiff), 1'000'000u);
    const long before = peak_memory_kib(service_->pid());
    const auto r = convert(tiff, "pdf", file("deep.pdf"));
    expect_imaging_error(r, tiff, -401);
    EXPECT_NE(r.body.find("9500 x 9500 pixels take 1083000000 bytes, more than maxImageBytes (1073741824)"),
              std::string::npos)
        << r.body;
    EXPECT_LT(peak_memory_kib(service_->pid()) - before, 100 * 1024);
    EXPECT_FALSE(fs::exists(file("deep.pdf")));
}

TEST(PixelpressPixelBound, ABoundThatIsNoPositiveIntegerStopsTheStart) {
    ts::temp_folder folder;
    for (const std::string key : {"maxImagePixels", "maxImageBytes"}) {
        for (const std::string value : {"0", "-5", "1.5", "\"big\"", "null", "4294967296"}) {
            SCOPED_TRACE(key + " " + value);
            ts::write_file(folder.file("bound.json"),
                           R"({"address":"127.0.0.1","port":)" + std::to_string(ts::free_port()) +
                               R"(,"threadCount":2,"logFileLocation":"log/Pixelpress.log","logLevel":30,")" + key +
                               "\":" + value + "}");
            const auto r = run_tool(program, {"-r", "console", "-c", folder.file("bound.json")});
            EXPECT_NE(r.code, 0) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find(key), std::string::npos) << r.out << r.err;
        }
    }
}

// ---- two-colour palettes in JPEG --------------------------------------------------------------------

TEST_F(PixelpressPixels, TwoColourPalettesKeepTheirColoursInJpeg) {
    // Large flat areas with edges on the 16-pixel grid of the JPEG's blocks: a subsampled JPEG's
    // colours blur across every edge by a pixel, which the size keeps small against the areas.
    auto two_colours = [&](const std::string& name, const std::string& ground, const std::string& ink) {
        return make(name, {"-size", "384x288", "xc:" + ground, "-fill", ink, "-draw", "rectangle 96,64 287,223",
                           "-depth", "8", "-compress", "none"});
    };
    const std::string red_black_ppm = two_colours("red_black.ppm", "red", "black");
    const std::string orange_navy_ppm = two_colours("orange_navy.ppm", "orange", "navy");
    const std::string black_white_ppm = two_colours("black_white.ppm", "white", "black");
    auto netpbm = [&](const std::string& tool, const std::string& ppm, const std::string& name) {
        const auto r = run_tool(tool, {ppm});
        EXPECT_EQ(r.code, 0) << tool << ": " << r.err;
        ts::write_file(file(name), r.out);
        return file(name);
    };
    const struct {
        std::string source;
        bool colour;
    } cases[] = {
        {netpbm("/usr/bin/ppmtogif", red_black_ppm, "red_black.gif"), true},
        // pnmtopng writes two colours as a 1-bit palette.
        {netpbm("/usr/bin/pnmtopng", orange_navy_ppm, "orange_navy.png"), true},
        {netpbm("/usr/bin/ppmtogif", black_white_ppm, "black_white.gif"), false},
        {make("black_white.png", {black_white_ppm, "-monochrome"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string reference = c.source + ".reference.jpg";
        run_ok(magick, {c.source, "-quality", "90", reference});
        const std::string out = c.source + ".jpg";
        const auto r = convert(c.source, "jpeg", out);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(identify("%[channels]", out), c.colour ? "srgb" : "gray");
        EXPECT_GE(compare_metric("PSNR", out, reference), 30.0);
        // scale and tile take the same rule.
        const std::string scaled = c.source + ".scaled.jpg";
        ASSERT_EQ(scale(c.source, "1", "jpeg", scaled).status, 200);
        EXPECT_GE(compare_metric("PSNR", scaled, reference), 30.0);
    }
}

// ---- PSD documents ------------------------------------------------------------------------------

// Big-endian numbers onto a string.
void put_be(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One PackBits channel of w x h samples: its compression code, the rows' byte counts, then rows
// of one literal packet each (w is at most 128).
std::string packbits_channel(int w, int h, int seed) {
    std::string out, rows;
    put_be(out, 1, 2);
    for (int y = 0; y < h; ++y) {
        put_be(out, static_cast<std::uint32_t>(w + 1), 2);
        rows += static_cast<char>(w - 1);
        for (int x = 0; x < w; ++x) rows += static_cast<char>((x * 23 + y * 11 + seed) & 0xFF);
    }
    return out + rows;
}

// A 24 x 20 RGB document whose one layer (10 x 15 at 4, 3) has a user mask of 5 x 7 pixels with a
// rectangle of its own, every channel PackBits; the merged image raw.
std::string masked_psd() {
    std::string channels[5] = {packbits_channel(10, 15, 0), packbits_channel(10, 15, 60), packbits_channel(10, 15, 120),
                               packbits_channel(10, 15, 200), packbits_channel(5, 7, 30)};
    const int ids[5] = {0, 1, 2, 0xFFFF, 0xFFFE};
    std::string record;
    for (std::uint32_t v : {3u, 4u, 18u, 14u}) put_be(record, v, 4);
    put_be(record, 5, 2);
    for (int i = 0; i < 5; ++i) {
        put_be(record, static_cast<std::uint32_t>(ids[i]), 2);
        put_be(record, static_cast<std::uint32_t>(channels[i].size()), 4);
    }
    record += std::string("8BIMnorm\xFF\0\0\0", 12);
    std::string extra;
    put_be(extra, 20, 4);
    for (std::uint32_t v : {5u, 6u, 12u, 11u}) put_be(extra, v, 4);
    extra += std::string(4, '\0');
    put_be(extra, 0, 4);
    extra += std::string("\x03Msk", 4);
    put_be(record, static_cast<std::uint32_t>(extra.size()), 4);
    record += extra;
    std::string info;
    put_be(info, 1, 2);
    info += record;
    for (const std::string& c : channels) info += c;
    if (info.size() & 1) info += '\0';
    std::string f = "8BPS";
    put_be(f, 1, 2);
    f += std::string(6, '\0');
    put_be(f, 3, 2);
    put_be(f, 20, 4);
    put_be(f, 24, 4);
    put_be(f, 8, 2);
    put_be(f, 3, 2);
    put_be(f, 0, 4);
    put_be(f, 0, 4);
    put_be(f, static_cast<std::uint32_t>(4 + info.size() + 4), 4);
    put_be(f, static_cast<std::uint32_t>(info.size()), 4);
    f += info;
    put_be(f, 0, 4);
    put_be(f, 0, 2);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 24 * 20; ++i) f += static_cast<char>((i * 7 + c * 80) & 0xFF);
    return f;
}

TEST_F(PixelpressPixels, APsdWithAMaskedLayerConvertsToItsMergedImage) {
    const std::string psd = file("masked.psd");
    ts::write_file(psd, masked_psd());
    const std::string reference = file("masked.reference.png");
    run_ok(magick, {psd + "[0]", reference});
    const std::string out = file("masked.png");
    const auto r = convert(psd, "png", out);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(size_of(out), "24x20");
    EXPECT_EQ(compare_metric("AE", out, reference), 0.0);
}

}  // namespace
