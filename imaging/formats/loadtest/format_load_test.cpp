// Every format through the public load road, as a caller takes it: PX_load_file into a real page,
// the rows read back with PX_DIB_raster_get, and the pixels compared with a peer decoder's
// (pngtopam, djpeg, ImageMagick). One table row per fixture; fixtures are made by peer tools at
// test time or read from the shared PngSuite. A new format adds its rows to kRows (and, for
// damaged files, to kDamaged).
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "jpeg_stream_builder_testing.h"
#include "platform/common/byte_order.h"

namespace {

namespace fs = std::filesystem;

using bytes = std::vector<uint8_t>;

// ---- tools and files ----------------------------------------------------------------------------

std::string output_of(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
    return text;
}

bool run(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

bool tools_present() {
    for (const char* tool : {"/usr/bin/convert", "/usr/bin/cjpeg", "/usr/bin/djpeg", "/usr/bin/pngtopam",
                             "/usr/bin/pnmtopng", "/usr/bin/ppmtobmp", "/usr/bin/pngcheck"}) {
        if (::access(tool, X_OK) != 0) return false;
    }
    return true;
}

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string suite_dir() { return std::string(QVX_TESTDATA_DIR) + "/pngsuite"; }

// A folder for one test's files, removed afterwards.
struct temp_dir {
    std::string path;
    temp_dir() {
        char name[] = "/tmp/pxloadXXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~temp_dir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The command with {DIR} replaced by the folder (sources there: src.ppm 61 x 45 colour, src16.ppm
// the same at 16 bits, grey.pgm, alpha.pam with a varying alpha, small.ppm 17 x 11, keyed.ppm and
// keyed.pgm with areas of pure red, black and grey 127) and {OUT} by the fixture's path.
std::string expand(std::string command, const temp_dir& dir, const std::string& out) {
    for (std::string::size_type at; (at = command.find("{DIR}")) != std::string::npos;) command.replace(at, 5, dir.path);
    for (std::string::size_type at; (at = command.find("{OUT}")) != std::string::npos;) command.replace(at, 5, out);
    return command;
}

bool make_sources(const temp_dir& dir) {
    const std::string d = dir.path;
    return run("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal -depth 8 " + d + "/src.ppm") &&
           run("/usr/bin/convert " + d + "/src.ppm -colorspace Gray -depth 8 " + d + "/grey.pgm") &&
           run("/usr/bin/convert " + d + "/src.ppm \\( -size 61x45 gradient:black-white \\) -alpha off "
               "-compose CopyOpacity -composite -depth 8 " + d + "/alpha.pam") &&
           run("/usr/bin/convert " + d + "/src.ppm -resize 17x11! -depth 8 " + d + "/small.ppm") &&
           run("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal -depth 16 " + d + "/src16.ppm") &&
           run("/usr/bin/convert " + d + "/src.ppm -fill red -draw 'rectangle 3,3 12,9' -fill black "
               "-draw 'rectangle 20,20 30,25' -depth 8 " + d + "/keyed.ppm") &&
           run("/usr/bin/convert " + d + "/grey.pgm -fill 'gray(127)' -draw 'rectangle 3,3 12,9' -depth 8 " + d +
               "/keyed.pgm");
}

// ---- pixels as 16-bit RGBA ------------------------------------------------------------------------

struct picture {
    int64_t width = 0, height = 0;
    bool alpha = false;
    std::vector<uint16_t> rgba;  // 4 samples a pixel, 0..65535
};

uint16_t scale16(uint64_t v, uint64_t max) { return static_cast<uint16_t>((v * 65535 + max / 2) / max); }

// A netpbm image (P5, P6 or P7 with GRAYSCALE, RGB and their _ALPHA forms).
bool parse_netpbm(const std::string& data, picture* out) {
    std::istringstream in(data);
    std::string magic;
    in >> magic;
    uint64_t maxval = 0;
    int depth = 0;
    if (magic == "P5" || magic == "P6") {
        in >> out->width >> out->height >> maxval;
        depth = magic == "P5" ? 1 : 3;
        in.get();
    } else if (magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH") in >> out->width;
            else if (key == "HEIGHT") in >> out->height;
            else if (key == "DEPTH") in >> depth;
            else if (key == "MAXVAL") in >> maxval;
            else std::getline(in, key);
        }
        in.get();
    } else {
        return false;
    }
    if (out->width <= 0 || out->height <= 0 || maxval == 0 || depth < 1 || depth > 4) return false;
    const size_t sample_size = maxval > 255 ? 2 : 1;
    const size_t start = static_cast<size_t>(in.tellg());
    const size_t count = static_cast<size_t>(out->width * out->height * depth);
    if (data.size() < start + count * sample_size) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(data.data() + start);
    out->alpha = depth == 2 || depth == 4;
    out->rgba.assign(static_cast<size_t>(out->width * out->height * 4), 65535);
    for (int64_t i = 0; i < out->width * out->height; ++i) {
        uint16_t s[4] = {0, 0, 0, 65535};
        for (int c = 0; c < depth; ++c) {
            const size_t at = (static_cast<size_t>(i) * depth + c) * sample_size;
            const uint64_t v = sample_size == 2 ? (p[at] << 8 | p[at + 1]) : p[at];
            s[c] = scale16(v, maxval);
        }
        uint16_t* o = &out->rgba[static_cast<size_t>(i) * 4];
        if (depth <= 2) {
            o[0] = o[1] = o[2] = s[0];
            if (depth == 2) o[3] = s[1];
        } else {
            std::copy(s, s + 4, o);
        }
    }
    return true;
}

// The page as a caller reads it: legacy pixel access (the page's own layout), one sample per
// byte or 16-bit word, palette entries looked up.
bool read_page(HIORRA image, picture* out) {
    int64_t bits = 0, channels = 0, storage = 0;
    int32_t colorspace = 0;
    if (PX_image_dimensions_get(image, &out->width, &out->height, &bits) != 0 ||
        PX_image_channel_count_get(image, &channels) != 0 || PX_image_colorspace_get(image, &colorspace) != 0 ||
        PX_image_bits_per_channel_get(image, &storage) != 0) {
        return false;
    }
    std::vector<int64_t> depths(static_cast<size_t>(channels));
    if (PX_image_channel_depths_get(image, channels, depths.data()) != 0) return false;
    PXRGBQuad* palette = nullptr;
    int64_t entries = 0;
    PX_image_DIB_palette_pntr_get(image, &palette, &entries);
    int64_t size = 0;
    if (PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size) != 0) return false;
    std::vector<uint8_t> row(static_cast<size_t>(size));
    const int id = colorspace & 0xFF;
    out->alpha = (colorspace & 0x300) != 0;
    out->rgba.clear();
    for (int64_t y = 0; y < out->height; ++y) {
        if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return false;
        for (int64_t x = 0; x < out->width; ++x) {
            uint64_t v[4] = {};
            for (int64_t c = 0; c < channels && c < 4; ++c) {
                const size_t at = static_cast<size_t>(x * channels + c);
                v[c] = storage == 16 ? reinterpret_cast<const uint16_t*>(row.data())[at] : row[at];
            }
            const auto s = [&](int c) { return scale16(v[c], (uint64_t{1} << depths[static_cast<size_t>(c)]) - 1); };
            uint16_t o[4] = {0, 0, 0, 65535};
            if (id == PX_COLORSPACE_INDEXED || (palette && entries > 0 && channels == 1 && id != PX_COLORSPACE_GY)) {
                const PXRGBQuad q = v[0] < static_cast<uint64_t>(entries) ? palette[v[0]] : PXRGBQuad{};
                o[0] = static_cast<uint16_t>(q.red * 257);
                o[1] = static_cast<uint16_t>(q.green * 257);
                o[2] = static_cast<uint16_t>(q.blue * 257);
            } else if (id == PX_COLORSPACE_GY) {
                o[0] = o[1] = o[2] = s(0);
                if (channels > 1) o[3] = s(1);
            } else {
                for (int c = 0; c < 3; ++c) o[c] = s(c);
                if (channels > 3) o[3] = s(3);
            }
            out->rgba.insert(out->rgba.end(), o, o + 4);
        }
    }
    return true;
}

// ---- the table ----------------------------------------------------------------------------------

// djpeg_replicated: djpeg repeating subsampled chroma samples (-nosmooth), as the reader does
// for non-interleaved files.
enum class peer { pngtopam, djpeg, djpeg_replicated, magick };

struct load_row {
    const char* name;  // fixture file name; "pngsuite/…" reads the shared PngSuite file
    const char* make;  // command making {OUT} from the sources in {DIR}; null for shared files
    peer oracle;
    int tolerance;            // largest difference allowed, in 8-bit steps
    int edge_tolerance = -1;  // in the last row and column, when it differs (-1: the same)
    int64_t warning = 0;      // the one warning the load records (0: none)
    bool keyed = false;       // the file names a transparent colour that some pixels have
};

// JPEG tolerance: the fixed-point transform lands within 3 of djpeg (grey within 1); subsampled
// chroma goes through the reader's interpolating filters, which differ from djpeg's fancy
// upsampling by up to 7 inside the image and more in the last column and row, where the two
// treat the missing neighbour differently.
// A scan script of one scan per component, then cjpeg with the options that follow.
#define PLANAR_SCANS "printf '0: 0 63 0 0;\\n1: 0 63 0 0;\\n2: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "

const load_row kRows[] = {
    // PNG, made by netpbm and ImageMagick.
    {"grey1.png", "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 PNG:{OUT}", peer::pngtopam, 0},
    {"grey2.png", "/usr/bin/convert {DIR}/grey.pgm -depth 2 -define png:bit-depth=2 PNG8:{OUT}", peer::pngtopam, 0},
    {"grey4.png", "/usr/bin/convert {DIR}/grey.pgm -depth 4 -define png:color-type=0 -define png:bit-depth=4 PNG:{OUT}",
     peer::pngtopam, 0},
    {"grey8.png", "/usr/bin/pnmtopng {DIR}/grey.pgm > {OUT}", peer::pngtopam, 0},
    {"grey16.png", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -define png:color-type=0 "
                   "-define png:bit-depth=16 PNG:{OUT}", peer::pngtopam, 0},
    {"rgb8.png", "/usr/bin/pnmtopng {DIR}/src.ppm > {OUT}", peer::pngtopam, 0},
    {"rgb16.png", "/usr/bin/convert {DIR}/src16.ppm PNG48:{OUT}", peer::pngtopam, 0},
    {"rgb16i.png", "/usr/bin/pnmtopng -interlace {DIR}/src16.ppm > {OUT}", peer::pngtopam, 0},
    {"rgb8i.png", "/usr/bin/pnmtopng -interlace {DIR}/src.ppm > {OUT}", peer::pngtopam, 0},
    {"palette8.png", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/pnmtopng > {OUT}", peer::pngtopam, 0},
    {"palette4.png", "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/pnmtopng > {OUT}", peer::pngtopam, 0},
    {"rgba8.png", "/usr/bin/convert {DIR}/alpha.pam PNG32:{OUT}", peer::pngtopam, 0},
    {"rgba16.png", "/usr/bin/convert {DIR}/src16.ppm \\( -size 61x45 gradient:black-white \\) -alpha off "
                   "-compose CopyOpacity -composite -depth 16 PNG64:{OUT}", peer::pngtopam, 0},
    {"greya8.png", "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha PNG:{OUT}",
     peer::pngtopam, 0},
    // A transparent colour (tRNS) in each of the three colour types that carry one; black too.
    {"trns-grey.png", "/usr/bin/pnmtopng -transparent =gray50 {DIR}/keyed.pgm > {OUT}", peer::pngtopam, 0, -1, 0,
     true},
    {"trns-rgb.png", "/usr/bin/pnmtopng -transparent =rgb:ff/00/00 {DIR}/keyed.ppm > {OUT}", peer::pngtopam, 0, -1, 0,
     true},
    {"trns-black.png", "/usr/bin/pnmtopng -transparent =rgb:00/00/00 {DIR}/keyed.ppm > {OUT}", peer::pngtopam, 0, -1,
     0, true},
    {"trns-palette.png", "/usr/bin/convert {DIR}/keyed.ppm -posterize 3 PPM:- | "
                         "/usr/bin/pnmtopng -transparent =rgb:ff/00/00 > {OUT}", peer::pngtopam, 0, -1, 0, true},
    // JPEG, made by cjpeg and ImageMagick.
    {"q75.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 7, 16},
    {"s444.jpg", "/usr/bin/cjpeg -sample 1x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 3},
    {"s422.jpg", "/usr/bin/cjpeg -sample 2x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 7, 16},
    {"s440.jpg", "/usr/bin/cjpeg -sample 1x2 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 7, 16},
    {"grey.jpg", "/usr/bin/cjpeg -grayscale -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"progressive.jpg", "/usr/bin/cjpeg -progressive -sample 1x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 3},
    {"progressive420.jpg", "/usr/bin/cjpeg -progressive -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 7, 16},
    {"progressive411.jpg", "/usr/bin/cjpeg -progressive -sample 4x1,2x1,2x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg,
     15, 16},
    {"progressive141.jpg", "/usr/bin/cjpeg -progressive -sample 1x4,1x2,1x2 -outfile {OUT} {DIR}/src.ppm", peer::djpeg,
     15, 16},
    {"restart.jpg", "/usr/bin/cjpeg -restart 1 -sample 1x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 3},
    {"optimized.jpg", "/usr/bin/cjpeg -optimize -quality 100 -sample 1x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 3},
    {"small.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/small.ppm", peer::djpeg, 7, 16},
    {"magick.jpg", "/usr/bin/convert {DIR}/src.ppm -sampling-factor 1x1 -quality 90 JPG:{OUT}", peer::djpeg, 3},
    // Non-interleaved (one scan a component, or some components together), made by cjpeg's scan
    // scripts; subsampled chroma is repeated, not filtered.
    {"planar444.jpg", PLANAR_SCANS "-sample 1x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 3},
    {"planar420.jpg", PLANAR_SCANS "-scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm", peer::djpeg_replicated, 3},
    {"planar422.jpg", PLANAR_SCANS "-sample 2x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 3},
    {"planar440.jpg", PLANAR_SCANS "-sample 1x2 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 3},
    {"planar411.jpg", PLANAR_SCANS "-sample 4x1,2x1,2x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 3},
    {"planar141.jpg", PLANAR_SCANS "-sample 1x4,1x2,1x2 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 3},
    {"planar-mixed.jpg", PLANAR_SCANS "-sample 2x2,2x1,1x2 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 3},
    {"planar-odd.jpg", "/usr/bin/convert -seed 7 -size 203x157 plasma:fractal -depth 8 {DIR}/odd.ppm && "
                       PLANAR_SCANS "-sample 4x1,2x1,2x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/odd.ppm",
     peer::djpeg_replicated, 3},
    {"planar-restart.jpg", PLANAR_SCANS "-restart 5B -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 3},
    {"planar-restart411.jpg", PLANAR_SCANS "-sample 4x1,2x1,2x1 -restart 1 -scans {DIR}/s.txt -outfile {OUT} "
                              "{DIR}/src.ppm", peer::djpeg_replicated, 3},
    {"planar-order.jpg", "printf '2: 0 63 0 0;\\n0: 0 63 0 0;\\n1: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "
                         "-scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm", peer::djpeg_replicated, 3},
    {"planar-split.jpg", "printf '0 1: 0 63 0 0;\\n2: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "
                         "-scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm", peer::djpeg_replicated, 3},
    {"planar-split411.jpg", "printf '0: 0 63 0 0;\\n1 2: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "
                            "-sample 4x1,2x1,2x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 3},
    {"planar-optimized.jpg", PLANAR_SCANS "-optimize -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 3},
    {"planar-rgb.jpg", PLANAR_SCANS "-rgb -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 3},
    {"planar-grey.jpg", "printf '0: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg -grayscale -scans {DIR}/s.txt "
                        "-outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    // BMP, made by netpbm and ImageMagick.
    {"bmp1.bmp", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/ppmtobmp > {OUT}", peer::magick, 0},
    {"bmp4.bmp", "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/ppmtobmp > {OUT}", peer::magick, 0},
    {"bmp8.bmp", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/ppmtobmp > {OUT}", peer::magick, 0},
    {"bmp24.bmp", "/usr/bin/ppmtobmp {DIR}/src.ppm > {OUT}", peer::magick, 0},
    {"os2.bmp", "/usr/bin/ppmtobmp -os2 {DIR}/src.ppm > {OUT}", peer::magick, 0},
    {"bmp3-24.bmp", "/usr/bin/convert {DIR}/src.ppm BMP3:{OUT}", peer::magick, 0},
    {"bmp-32.bmp", "/usr/bin/convert {DIR}/alpha.pam -define bmp:format=bmp4 BMP:{OUT}", peer::magick, 0},
    {"rle8.bmp", "/usr/bin/convert {DIR}/src.ppm -colors 200 -compress RLE BMP3:{OUT}", peer::magick, 0},
    // Icons and cursors (the BMP family), made by ImageMagick.
    {"icon32.ico", "/usr/bin/convert {DIR}/alpha.pam -resize 32x32! ICO:{OUT}", peer::magick, 0},
    {"icon16.ico", "/usr/bin/convert {DIR}/src.ppm -resize 16x16! -colors 16 -type Palette ICO:{OUT}", peer::magick,
     0},
    {"cursor.cur", "/usr/bin/convert {DIR}/src.ppm -resize 32x32! CUR:{OUT}", peer::magick, 0},
    {"rle8-flat.bmp", "/usr/bin/convert -size 61x45 xc:red -fill blue -draw 'rectangle 5,5 40,30' -type Palette "
                      "-compress RLE BMP3:{OUT}", peer::magick, 0},
    // TIFF: ImageMagick writes a plain file, tiffcp recompresses and relays it out.
    {"none.tif", "/usr/bin/convert {DIR}/src.ppm -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c none "
                 "{DIR}/p.tif {OUT}", peer::magick, 0},
    {"packbits.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c packbits {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"zip.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip -r 7 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"zip-predictor.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"zip16-predictor.tif", "/usr/bin/convert {DIR}/src16.ppm -depth 16 TIFF:{DIR}/p.tif && "
                            "/usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}", peer::magick, 0},
    {"planar-none.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate -r 10 "
                        "{DIR}/p.tif {OUT}", peer::magick, 0},
    {"planar-zip.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate -c zip "
                       "-r 16 {DIR}/p.tif {OUT}", peer::magick, 0},
    {"planar-packbits.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate "
                            "-c packbits {DIR}/p.tif {OUT}", peer::magick, 0},
    {"grey8.tif", "/usr/bin/convert {DIR}/grey.pgm -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip "
                  "{DIR}/p.tif {OUT}", peer::magick, 0},
    {"grey16.tif", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 -compress none TIFF:{OUT}", peer::magick,
     0},
    {"grey16-mm.tif", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 -endian MSB -compress none "
                      "TIFF:{OUT}", peer::magick, 0},
    {"rgb16-mm.tif", "/usr/bin/convert {DIR}/src16.ppm -depth 16 -endian MSB TIFF:{DIR}/p.tif && "
                     "/usr/bin/tiffcp -c zip:2 -B {DIR}/p.tif {OUT}", peer::magick, 0},
    {"bilevel-g3.tif", "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
                       "/usr/bin/tiffcp -c g3 -r 8 {DIR}/p.tif {OUT}", peer::magick, 0},
    {"bilevel-g3-2d.tif", "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
                          "/usr/bin/tiffcp -c g3:2d:fill {DIR}/p.tif {OUT}", peer::magick, 0},
    {"bilevel-g4.tif", "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
                       "/usr/bin/tiffcp -c g4 -f lsb2msb {DIR}/p.tif {OUT}", peer::magick, 0},
    {"bilevel-packbits.tif", "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
                             "/usr/bin/tiffcp -c packbits -r 5 {DIR}/p.tif {OUT}", peer::magick, 0},
    // Bit order 2: the control bytes of PackBits are reversed with the data by this writer.
    {"bilevel-packbits-lsb.tif", "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
                                 "/usr/bin/tiffcp -c packbits -f lsb2msb {DIR}/p.tif {OUT}", peer::magick, 0},
    {"grey-packbits-lsb.tif", "/usr/bin/convert {DIR}/grey.pgm -compress none TIFF:{DIR}/p.tif && "
                              "/usr/bin/tiffcp -c packbits -f lsb2msb {DIR}/p.tif {OUT}", peer::magick, 0},
    {"min-is-white1.tif", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pnmtotiff -miniswhite > {OUT}", peer::magick, 0},
    {"min-is-white8-zip.tif", "/usr/bin/pnmtotiff -miniswhite {DIR}/grey.pgm > {DIR}/p.tif && "
                              "/usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}", peer::magick, 0},
    {"min-is-white16.tif", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 PGM:{DIR}/g16.pgm && "
                           "/usr/bin/pnmtotiff -miniswhite {DIR}/g16.pgm > {OUT}", peer::magick, 0},
    {"palette8.tif", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/convert - -type Palette TIFF:{DIR}/p.tif && "
                     "/usr/bin/tiffcp -c zip {DIR}/p.tif {OUT}", peer::magick, 0},
    {"palette4.tif", "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/convert - -type Palette -depth 4 "
                     "-compress none TIFF:{OUT}", peer::magick, 0},
    {"rgba.tif", "/usr/bin/convert {DIR}/alpha.pam -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip "
                 "{DIR}/p.tif {OUT}", peer::magick, 0},
    {"rgba-planar.tif", "/usr/bin/convert {DIR}/alpha.pam -compress none TIFF:{DIR}/p.tif && "
                        "/usr/bin/tiffcp -p separate {DIR}/p.tif {OUT}", peer::magick, 0},
    {"grey2.tif", "/usr/bin/convert {DIR}/grey.pgm -depth 2 -compress none TIFF:{OUT}", peer::magick, 0},
    {"grey4-packbits.tif", "/usr/bin/convert {DIR}/grey.pgm -depth 4 -compress none TIFF:{DIR}/p.tif && "
                           "/usr/bin/tiffcp -c packbits {DIR}/p.tif {OUT}", peer::magick, 0},
    {"rgb16-planar-mm.tif", "/usr/bin/convert {DIR}/src16.ppm -depth 16 -interlace plane -compress zip "
                            "TIFF:{DIR}/p.tif && /usr/bin/tiffcp -B -c zip:2 {DIR}/p.tif {OUT}", peer::magick, 0},
    {"planar-zip-predictor.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate "
                                 "-c zip:2 {DIR}/p.tif {OUT}", peer::magick, 0},
    {"greya.tif", "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha -compress none TIFF:{OUT}",
     peer::magick, 0},
};

std::vector<load_row> all_rows() {
    std::vector<load_row> rows(std::begin(kRows), std::end(kRows));
    static std::vector<std::string> names;  // the rows point into it
    if (names.empty()) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(suite_dir(), ec)) {
            const std::string name = e.path().filename().string();
            // x*: the damaged files, refused (the PNG tests cover them).
            if (e.path().extension() == ".png" && name[0] != 'x') names.push_back("pngsuite/" + name);
        }
        std::sort(names.begin(), names.end());
    }
    // 16-bit transparent colours above 255 cannot be a page's colour: the load says so.
    const auto warning_of = [](const std::string& name) -> int64_t {
        for (const char* keyed16 : {"tbbn2c16", "tbgn2c16", "tbwn0g16"}) {
            if (name.find(keyed16) != std::string::npos) return -4750;
        }
        return 0;
    };
    for (const std::string& name : names) rows.push_back({name.c_str(), nullptr, peer::pngtopam, 0, -1, warning_of(name)});
    return rows;
}

void PrintTo(const load_row& row, std::ostream* out) { *out << row.name; }

std::string row_name(const ::testing::TestParamInfo<load_row>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// The peer's pixels of the file.
bool peer_decode(peer oracle, const std::string& path, picture* out) {
    std::string command;
    switch (oracle) {
        case peer::pngtopam: command = "/usr/bin/pngtopam -alphapam '" + path + "' 2>/dev/null"; break;
        case peer::djpeg: command = "/usr/bin/djpeg -pnm '" + path + "' 2>/dev/null"; break;
        case peer::djpeg_replicated: command = "/usr/bin/djpeg -nosmooth -pnm '" + path + "' 2>/dev/null"; break;
        case peer::magick: command = "/usr/bin/convert '" + path + "' -depth 16 PAM:- 2>/dev/null"; break;
    }
    if (!parse_netpbm(output_of(command), out)) return false;
    // pngtopam -alphapam always writes an alpha plane; an opaque one means the file has none.
    bool opaque = true;
    for (size_t i = 3; i < out->rgba.size() && opaque; i += 4) opaque = out->rgba[i] == 65535;
    if (opaque) out->alpha = false;
    return true;
}

// Warnings (level 1) left on the calling thread's stack after a load.
std::vector<int64_t> warnings() {
    std::vector<int64_t> codes;
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t level = 0, line = 0;
        if (PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, &line, &code, &level, &v1, &v2, nullptr, 0) == 1 &&
            level == 1) {
            codes.push_back(code);
        }
    }
    return codes;
}

class FormatLoad : public ::testing::TestWithParam<load_row> {
protected:
    static void SetUpTestSuite() {
        // Rows in the page's own layout.
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    }
    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, pngcheck or ImageMagick missing";
        if (!GetParam().make && !fs::exists(suite_dir())) GTEST_SKIP() << "PngSuite is absent";
    }
};

TEST_P(FormatLoad, PixelsEqualThePeersDecode) {
    const load_row& row = GetParam();
    temp_dir dir;
    std::string path;
    if (row.make) {
        ASSERT_TRUE(make_sources(dir));
        path = dir.file(row.name);
        ASSERT_TRUE(run(expand(row.make, dir, path))) << expand(row.make, dir, path);
    } else {
        path = std::string(QVX_TESTDATA_DIR) + "/" + row.name;
    }
    picture theirs, ours;
    ASSERT_TRUE(peer_decode(row.oracle, path, &theirs)) << "the peer cannot read " << path;

    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(path.c_str(), &image), 0) << path;
    const std::vector<int64_t> recorded = warnings();
    if (row.warning == 0) {
        EXPECT_TRUE(recorded.empty()) << "a good file loads without warnings; first " << recorded[0];
    } else {
        EXPECT_EQ(recorded, std::vector<int64_t>{row.warning});
    }
    const bool read = read_page(image, &ours);
    PXRGBTriple transparent{};
    int32_t transparency = 0;
    ASSERT_EQ(PX_display_transparent_get(image, &transparent, &transparency), 0);
    int64_t depth = 0;
    PX_image_channel_depth_get(image, 0, &depth);
    PX_image_delete(image);
    ASSERT_TRUE(read);

    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    // A transparent colour comes as the page's transparency colour, not as alpha: the peer's alpha
    // is 0 exactly where the colour is.
    const bool keyed = theirs.alpha && !ours.alpha;
    const int inner_limit = row.tolerance * 257;
    const int edge_limit = (row.edge_tolerance < 0 ? row.tolerance : row.edge_tolerance) * 257;
    int worst = 0;
    size_t bad = 0, first = 0, keyed_pixels = 0, keyed_matches = 0;
    for (size_t i = 0; i < ours.rgba.size(); ++i) {
        if (i % 4 == 3 && keyed) {
            if (theirs.rgba[i] == 0) {
                ++keyed_pixels;
                const uint16_t* o = &ours.rgba[i - 3];
                keyed_matches += o[0] == transparent.red * 257 && o[1] == transparent.green * 257 &&
                                 o[2] == transparent.blue * 257;
            }
            continue;
        }
        const int64_t pixel = static_cast<int64_t>(i / 4);
        const bool edge = pixel % ours.width == ours.width - 1 || pixel / ours.width == ours.height - 1;
        const int diff = std::abs(int{ours.rgba[i]} - int{theirs.rgba[i]});
        worst = std::max(worst, diff);
        if (diff > (edge ? edge_limit : inner_limit) && bad++ == 0) first = i;
    }
    EXPECT_EQ(bad, 0u) << "first difference at pixel " << first / 4 << " channel " << first % 4 << ": "
                       << ours.rgba[first] << " vs " << theirs.rgba[first] << "; largest " << worst / 257.0;
    if (row.keyed) {
        ASSERT_TRUE(keyed) << "the fixture has no transparent colour";
        ASSERT_GT(keyed_pixels, 0u) << "no pixel has the fixture's transparent colour";
    }
    if (keyed && keyed_pixels > 0 && row.warning == 0) {
        EXPECT_EQ(transparency, 1);
        // 8-bit samples name the colour exactly (with several transparent palette entries, the
        // last is the page's colour and only its pixels match).
        if (depth == 8) {
            const size_t expected = row.keyed ? keyed_pixels : 1;
            EXPECT_GE(keyed_matches, expected) << "transparent colour " << int(transparent.red) << ","
                                               << int(transparent.green) << "," << int(transparent.blue);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FormatLoad, ::testing::ValuesIn(all_rows()), row_name);

// ---- damaged and hostile files ------------------------------------------------------------------

// PNG and BMP files written byte by byte, for damage the peer tools cannot be asked to make.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

void png_chunk(bytes& out, const char* type, const bytes& data) {
    append_be32(out, static_cast<uint32_t>(data.size()));
    bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    append_be32(out, crc32(typed.data(), typed.size()) ^ 0xFFFFFFFFu);
}

// A zlib stream of one stored block (the data as it stands).
bytes zlib_stored(const bytes& data) {
    bytes z = {0x78, 0x01, 0x01};
    append_le16(z, static_cast<uint32_t>(data.size()));
    append_le16(z, static_cast<uint32_t>(~data.size()) & 0xFFFF);
    z.insert(z.end(), data.begin(), data.end());
    uint32_t a = 1, b = 0;
    for (uint8_t c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    append_be32(z, b << 16 | a);
    return z;
}

// An 8-bit 4 x 4 PNG of colour type 0 or 3 with the given filtered rows (filter byte first) and,
// for type 3, a palette of the given size; idat replaces the image data when not empty.
bytes png_file(uint8_t colour_type, const bytes& rows, int palette_entries = 0, const bytes& idat = {}) {
    bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
    bytes ihdr;
    append_be32(ihdr, 4);
    append_be32(ihdr, 4);
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    if (palette_entries > 0) {
        bytes plte;
        for (int i = 0; i < palette_entries; ++i) plte.insert(plte.end(), {uint8_t(40 * i), 0, uint8_t(255 - 40 * i)});
        png_chunk(out, "PLTE", plte);
    }
    png_chunk(out, "IDAT", idat.empty() ? zlib_stored(rows) : idat);
    png_chunk(out, "IEND", {});
    return out;
}

bytes png_rows(uint8_t row1_filter, uint8_t top_index) {
    bytes rows;
    for (uint8_t y = 0; y < 4; ++y) {
        rows.push_back(y == 1 ? row1_filter : 0);
        for (uint8_t x = 0; x < 4; ++x) rows.push_back(static_cast<uint8_t>(std::min<int>((x + y) % 3, top_index)));
    }
    rows[1] = top_index;
    return rows;
}

// An 8 x 2 RLE8 BMP with a grey palette holding the given codes.
bytes rle8_bmp(const bytes& codes) {
    bytes out = {'B', 'M'};
    const uint32_t offset = 14 + 40 + 1024;
    append_le32(out, offset + static_cast<uint32_t>(codes.size()));
    append_le32(out, 0);
    append_le32(out, offset);
    append_le32(out, 40);
    append_le32(out, 8);
    append_le32(out, 2);
    append_le16(out, 1);
    append_le16(out, 8);
    append_le32(out, 1);  // RLE8
    append_le32(out, static_cast<uint32_t>(codes.size()));
    append_le32(out, 2835);
    append_le32(out, 2835);
    append_le32(out, 256);
    append_le32(out, 0);
    for (uint32_t i = 0; i < 256; ++i) append_le32(out, i * 0x010101u);
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

// The offset of the first byte of entropy-coded data after the first SOS segment.
size_t jpeg_scan_start(const bytes& f) {
    for (size_t i = 2; i + 4 < f.size();) {
        if (f[i] != 0xFF) return 0;
        const size_t length = size_t{f[i + 2]} << 8 | f[i + 3];
        if (f[i + 1] == 0xDA) return i + 2 + length;
        i += 2 + length;
    }
    return 0;
}

// The offsets of the SOS markers of a file, in order.
std::vector<size_t> jpeg_scans(const bytes& f) {
    std::vector<size_t> at;
    for (size_t i = 2; i + 4 < f.size();) {
        if (f[i] != 0xFF) break;
        if (f[i + 1] == 0xD9) break;
        const size_t length = size_t{f[i + 2]} << 8 | f[i + 3];
        if (f[i + 1] != 0xDA) {
            i += 2 + length;
            continue;
        }
        at.push_back(i);
        // Past the entropy-coded data: to the next marker that is not a restart.
        for (i += 2 + length; i + 1 < f.size(); ++i) {
            if (f[i] == 0xFF && f[i + 1] != 0 && (f[i + 1] < 0xD0 || f[i + 1] > 0xD7)) break;
        }
    }
    return at;
}

// Sets selector k of scan n to the selector of the first component of the first scan.
bool jpeg_scan_selector_repeat(bytes& f, size_t n, size_t k) {
    const std::vector<size_t> scans = jpeg_scans(f);
    if (scans.size() <= n || f[scans[n] + 4] <= k) return false;
    f[scans[n] + 5 + 2 * k] = f[scans[0] + 5];
    return true;
}

// Flips bytes in the middle of the scan data (never making or breaking a 0xFF).
bool jpeg_flip_entropy(bytes& f) {
    const size_t start = jpeg_scan_start(f);
    if (start == 0) return false;
    int flipped = 0;
    for (size_t i = start + (f.size() - start) / 2; i + 2 < f.size() && flipped < 64; ++i) {
        if (f[i] == 0xFF || f[i - 1] == 0xFF) continue;
        const uint8_t x = f[i] ^ 0x5A;
        if (x == 0xFF) continue;
        f[i] = x;
        ++flipped;
    }
    return flipped == 64;
}

// Renumbers the first restart marker of the scan as RST3.
bool jpeg_misnumber_restart(bytes& f) {
    for (size_t i = jpeg_scan_start(f); i != 0 && i + 1 < f.size(); ++i) {
        if (f[i] == 0xFF && f[i + 1] == 0xD0) {
            f[i + 1] = 0xD3;
            return true;
        }
    }
    return false;
}

// Sets the frame header's lines and samples per line.
bool jpeg_frame_size(bytes& f, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < f.size();) {
        if (f[i] != 0xFF) return false;
        if (f[i + 1] >= 0xC0 && f[i + 1] <= 0xC2) {
            f[i + 5] = static_cast<uint8_t>(height >> 8);
            f[i + 6] = static_cast<uint8_t>(height);
            f[i + 7] = static_cast<uint8_t>(width >> 8);
            f[i + 8] = static_cast<uint8_t>(width);
            return true;
        }
        i += 2 + (size_t{f[i + 2]} << 8 | f[i + 3]);
    }
    return false;
}

constexpr int64_t kAnyWarning = 1;

struct damaged_row {
    const char* name;
    const char* make;  // command making {OUT} from the sources, or null: damage() builds the file
    std::function<bool(bytes&)> damage;
    int64_t error;    // the load's error code (0: it loads)
    int64_t warning;  // a warning a load that succeeds records (kAnyWarning: some warning)
    const char* peer_check;  // command on {OUT} whose output names the damage as well ("" none)
    const char* peer_says;
};

const damaged_row kDamaged[] = {
    // JPEG: the image decodes as well as it can, with a warning, as djpeg's.
    {"flipped.jpg", "/usr/bin/cjpeg -sample 1x1 -outfile {OUT} {DIR}/src.ppm", jpeg_flip_entropy, 0, kAnyWarning,
     "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Corrupt JPEG data"},
    {"restart-number.jpg", "/usr/bin/cjpeg -restart 1 -outfile {OUT} {DIR}/src.ppm", jpeg_misnumber_restart, 0, -400,
     "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "instead of RST"},
    {"cut-in-data.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm",
     [](bytes& f) { f.resize(f.size() * 2 / 3); return true; }, 0, -2051,
     "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Premature end"},
    // A header cut short names what happened (once "Can't write pixel data").
    {"cut-in-header.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm",
     [](bytes& f) { f.resize(jpeg_scan_start(f) - 20); return true; }, -2052, 0, "", ""},
    // A frame larger than the file could ever fill is refused before anything is allocated.
    {"huge-frame.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm",
     [](bytes& f) { return jpeg_frame_size(f, 65535, 65535); }, -2051, 0, "", ""},
    {"large-frame.jpg", "/usr/bin/cjpeg -progressive -outfile {OUT} {DIR}/src.ppm",
     [](bytes& f) { return jpeg_frame_size(f, 20000, 20000); }, -2051, 0, "", ""},
    // Non-interleaved JPEG: a component no scan codes is an error, not a plane of nothing;
    // djpeg delivers such files without a word. A scan naming a component twice is refused by its
    // header. The frame's size is checked against the stream before any plane is made.
    {"planar-scan-missing.jpg", PLANAR_SCANS "-sample 4x1,2x1,2x1 -outfile {OUT} -scans {DIR}/s.txt {DIR}/src.ppm",
     [](bytes& f) {
         const std::vector<size_t> scans = jpeg_scans(f);
         if (scans.size() != 3) return false;
         f.resize(scans[2]);
         f.insert(f.end(), {0xFF, 0xD9});
         return true;
     }, -1, 0, "", ""},
    {"planar-component-again.jpg", PLANAR_SCANS "-outfile {OUT} -scans {DIR}/s.txt {DIR}/src.ppm",
     [](bytes& f) { return jpeg_scan_selector_repeat(f, 2, 0); }, -1, 0, "", ""},
    {"planar-twice-in-scan.jpg", "printf '0 1: 0 63 0 0;\\n2: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "
                                 "-sample 1x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     [](bytes& f) { return jpeg_scan_selector_repeat(f, 0, 1); }, -2061, 0, "", ""},
    {"planar-cut-in-first-scan.jpg", PLANAR_SCANS "-outfile {OUT} -scans {DIR}/s.txt {DIR}/src.ppm",
     [](bytes& f) {
         const std::vector<size_t> scans = jpeg_scans(f);
         if (scans.size() != 3) return false;
         f.resize(scans[0] + 100);
         return true;
     }, -1, 0, "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Premature end"},
    {"planar-cut-in-last-scan.jpg", PLANAR_SCANS "-sample 4x1,2x1,2x1 -outfile {OUT} -scans {DIR}/s.txt "
                                    "{DIR}/src.ppm",
     [](bytes& f) { f.resize(f.size() - 40); return true; }, 0, -2051,
     "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Premature end"},
    {"planar-large-frame.jpg", PLANAR_SCANS "-outfile {OUT} -scans {DIR}/s.txt {DIR}/src.ppm",
     [](bytes& f) { return jpeg_frame_size(f, 20000, 20000); }, -2051, 0, "", ""},
    // PNG: unknown filter types and indices past the palette still load, with a warning.
    {"filter5.png", nullptr, [](bytes& f) { f = png_file(0, png_rows(5, 2)); return true; }, 0, -2051,
     "/usr/bin/pngcheck -v {OUT} 2>&1", "invalid row-filter type"},
    {"index-past-plte.png", nullptr, [](bytes& f) { f = png_file(3, png_rows(0, 5), 3); return true; }, 0, -2051,
     "", ""},
    // Damaged Deflate data is a compression error, not an internal one.
    {"reserved-block.png", nullptr,
     [](bytes& f) { f = png_file(0, {}, 0, {0x78, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00}); return true; }, -400,
     0, "/usr/bin/pngcheck {OUT} 2>&1", "ERROR"},
    // RLE8 BMP: data that ends early or runs past its row still loads, with a warning.
    {"rle8-cut.bmp", nullptr, [](bytes& f) { f = rle8_bmp({8, 3, 0, 0, 4}); return true; }, 0, -2051, "", ""},
    {"rle8-overrun.bmp", nullptr, [](bytes& f) { f = rle8_bmp({200, 7, 0, 0, 8, 3, 0, 1}); return true; }, 0,
     -2051, "", ""},
    {"rle8-cut-magick.bmp", "/usr/bin/convert {DIR}/src.ppm -colors 200 -compress RLE BMP3:{OUT}",
     [](bytes& f) { f.resize(f.size() * 2 / 3); return true; }, 0, -2051, "", ""},
};

class DamagedLoad : public ::testing::TestWithParam<damaged_row> {
protected:
    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, pngcheck or ImageMagick missing";
    }
};

void PrintTo(const damaged_row& row, std::ostream* out) { *out << row.name; }

std::string damaged_name(const ::testing::TestParamInfo<damaged_row>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// The first error (level 0) on the calling thread's stack, or 0.
int64_t first_error() {
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t level = 0, line = 0;
        if (PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, &line, &code, &level, &v1, &v2, nullptr, 0) == 1 &&
            level == 0) {
            return code;
        }
    }
    return 0;
}

TEST_P(DamagedLoad, LoadsWithAWarningOrFailsWithTheFaultsCode) {
    const damaged_row& row = GetParam();
    temp_dir dir;
    const std::string path = dir.file(row.name);
    bytes file;
    if (row.make) {
        ASSERT_TRUE(make_sources(dir));
        ASSERT_TRUE(run(expand(row.make, dir, path)));
        file = read_file(path);
    }
    ASSERT_TRUE(row.damage(file));
    write_file(path, file);
    if (*row.peer_check) {
        EXPECT_NE(output_of(expand(row.peer_check, dir, path)).find(row.peer_says), std::string::npos)
            << "the peer does not see the damage";
    }
    // The load runs in a child with 1 GiB of address space: a header that made the reader ask for
    // more would fail the allocation (-1000) instead of being refused by its size.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        HIORRA image = nullptr;
        const int32_t status = PX_load_file(path.c_str(), &image);
        const std::vector<int64_t> w = warnings();
        const bool warned = row.warning == kAnyWarning ? !w.empty()
                                                       : std::find(w.begin(), w.end(), row.warning) != w.end();
        int64_t result[3] = {status, first_error(), warned ? 1 : 0};
        if (image) PX_image_delete(image);
        const ssize_t written = ::write(pipe_fds[1], result, sizeof(result));
        ::_exit(written == sizeof(result) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    int64_t result[3] = {};
    const ssize_t got = ::read(pipe_fds[0], result, sizeof(result));
    ::close(pipe_fds[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << "the load did not end normally";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof(result)));
    if (row.error != 0) {
        EXPECT_NE(result[0], 0);
        EXPECT_EQ(result[1], row.error);
    } else {
        EXPECT_EQ(result[0], 0) << "error " << result[1];
        EXPECT_EQ(result[2], 1) << "no warning " << row.warning << " recorded";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedLoad, ::testing::ValuesIn(kDamaged), damaged_name);

}  // namespace

namespace {

// Lossless JPEG (which the peer tools do not write) from known samples: the page's rows, read in
// its own layout, are those samples exactly.
TEST(LosslessJpegLoad, RowsAreTheEncodedSamples) {
    struct lossless_case {
        int channels, precision, predictor;
    };
    const lossless_case cases[] = {{1, 8, 1}, {1, 12, 4}, {1, 16, 7}, {2, 8, 6}, {3, 8, 1}, {3, 16, 5}};
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    temp_dir dir;
    for (const lossless_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " x " << c.precision << " bits, predictor " << c.predictor);
        const int w = 13, h = 7;
        std::vector<std::vector<int>> planes(static_cast<size_t>(c.channels));
        for (int k = 0; k < c.channels; ++k) {
            for (int i = 0; i < w * h; ++i) planes[static_cast<size_t>(k)].push_back((i * (37 + 11 * k) + k * 5) % (1 << c.precision));
        }
        const std::string path = dir.file("lossless.jpg");
        write_file(path, jpeg_build::lossless_image(w, h, c.precision, c.predictor, planes));
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(path.c_str(), &image), 0);
        int64_t channels = 0, storage = 0, size = 0;
        PX_image_channel_count_get(image, &channels);
        PX_image_bits_per_channel_get(image, &storage);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(storage, c.precision > 8 ? 16 : 8);
        ASSERT_EQ(PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size), 0);
        std::vector<uint8_t> row(static_cast<size_t>(size));
        size_t bad = 0;
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
            for (int x = 0; x < w; ++x) {
                for (int k = 0; k < c.channels; ++k) {
                    const size_t at = static_cast<size_t>(x * c.channels + k);
                    const int ours = storage == 16 ? reinterpret_cast<const uint16_t*>(row.data())[at] : row[at];
                    bad += ours != planes[static_cast<size_t>(k)][static_cast<size_t>(y * w + x)];
                }
            }
        }
        EXPECT_EQ(bad, 0u);
        PX_image_delete(image);
    }
}

}  // namespace

namespace {

// Non-interleaved JPEG the peer tools do not write: a 12-bit frame of DC-only blocks, one scan a
// component, with restart markers every two blocks. The luma has the smaller factors (1 x 1 next to
// a 2 x 2 chroma), so its scan walks its own grid of ceil(ceil(37 / 2) / 8) = 3 blocks a row and
// each of its samples covers 2 x 2 pixels. With the chroma at the mid value, every pixel's R, G and
// B are the luma block's level.
TEST(NonInterleavedJpegLoad, TwelveBitPlanesCarryTheEncodedLevels) {
    using namespace jpeg_build;
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    const int w = 37, h = 21;
    const auto luma = [](int bx, int by) { return 100 + 300 * bx + 900 * by; };
    std::vector<int> luma_levels, chroma_wide((5 * 3), 0), chroma((3 * 2), 0);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 3; ++bx) luma_levels.push_back(8 * (luma(bx, by) - 2048));
    bytes f = soi();
    append(f, dqt(0x00, 1));
    append(f, dht_flat(0x00, 4, 16));
    append(f, dht_eob_only(0x10));
    append(f, sof(0xFFC1, 12, h, w, {{1, 0x11, 0}, {2, 0x22, 0}, {3, 0x11, 0}}));
    append(f, segment(0xFFDD, {0, 2}));
    append(f, sos({{2, 0x00}}));
    append(f, dc_scan(chroma_wide, 2));
    append(f, sos({{1, 0x00}}));
    append(f, dc_scan(luma_levels, 2));
    append(f, sos({{3, 0x00}}));
    append(f, dc_scan(chroma, 2));
    append(f, eoi());
    temp_dir dir;
    const std::string path = dir.file("planar12.jpg");
    write_file(path, f);
    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(path.c_str(), &image), 0);
    EXPECT_TRUE(warnings().empty());
    int64_t channels = 0, storage = 0, size = 0;
    PX_image_channel_count_get(image, &channels);
    PX_image_bits_per_channel_get(image, &storage);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(storage, 16);
    ASSERT_EQ(PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size), 0);
    std::vector<uint8_t> row(static_cast<size_t>(size));
    size_t bad = 0;
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
        for (int x = 0; x < w * 3; ++x) bad += reinterpret_cast<const uint16_t*>(row.data())[x] != luma(x / 3 / 16, y / 16);
    }
    EXPECT_EQ(bad, 0u);
    PX_image_delete(image);
}

// Lossless frames are read only with all their components in one scan.
TEST(NonInterleavedJpegLoad, LosslessScanOfOneComponentIsRefused) {
    using namespace jpeg_build;
    bytes f = soi();
    append(f, dht_flat(0x00, 5, 17));
    append(f, sof(0xFFC3, 8, 4, 4, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}}));
    append(f, sos({{1, 0x00}}, 1, 0, 0));
    append(f, bytes(16, 0));
    append(f, eoi());
    temp_dir dir;
    const std::string path = dir.file("planar-lossless.jpg");
    write_file(path, f);
    HIORRA image = nullptr;
    EXPECT_NE(PX_load_file(path.c_str(), &image), 0);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(first_error(), -2460);
}

}  // namespace
