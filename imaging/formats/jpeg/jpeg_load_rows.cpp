// The JFIF family's rows of the format load test (imaging/formats/loadtest): files made by cjpeg
// and ImageMagick, damaged files made from them, and the lossless and non-interleaved streams the
// peers do not write, built from known samples.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "jpeg_stream_builder_testing.h"
#include "load_rows.h"

namespace {

using namespace load_test;

// JPEG tolerance: one level of djpeg's default decode (the same integer transform, chroma filters
// and colour rounding), in every layout and at every edge.
// A scan script of one scan per component, then cjpeg with the options that follow.
#define PLANAR_SCANS "printf '0: 0 63 0 0;\\n1: 0 63 0 0;\\n2: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "

const load_row kRows[] = {
    // JPEG, made by cjpeg and ImageMagick.
    {"q75.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"s444.jpg", "/usr/bin/cjpeg -sample 1x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"s422.jpg", "/usr/bin/cjpeg -sample 2x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"s440.jpg", "/usr/bin/cjpeg -sample 1x2 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"grey.jpg", "/usr/bin/cjpeg -grayscale -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"progressive.jpg", "/usr/bin/cjpeg -progressive -sample 1x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"progressive420.jpg", "/usr/bin/cjpeg -progressive -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"progressive411.jpg", "/usr/bin/cjpeg -progressive -sample 4x1,2x1,2x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg,
     1},
    {"progressive141.jpg", "/usr/bin/cjpeg -progressive -sample 1x4,1x2,1x2 -outfile {OUT} {DIR}/src.ppm", peer::djpeg,
     15, 16},
    {"restart.jpg", "/usr/bin/cjpeg -restart 1 -sample 1x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"restart-blocks.jpg", "/usr/bin/cjpeg -restart 3B -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"optimized.jpg", "/usr/bin/cjpeg -optimize -quality 100 -sample 1x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"small.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/small.ppm", peer::djpeg, 1},
    {"magick.jpg", "/usr/bin/convert {DIR}/src.ppm -sampling-factor 1x1 -quality 90 JPG:{OUT}", peer::djpeg, 1},
    // Stored RGB (no colour transform) with the second and third components subsampled: each
    // interpolated as djpeg does, so only the transform differs.
    {"rgb422.jpg", "/usr/bin/cjpeg -rgb -sample 2x1 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"rgb420.jpg", "/usr/bin/cjpeg -rgb -sample 2x2 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"rgb440.jpg", "/usr/bin/cjpeg -rgb -sample 1x2 -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    // The same with the components named 'B', 'G', 'R': delivered in the reverse order, which
    // djpeg leaves as stored.
    {"bgr420.jpg",
     "/usr/bin/cjpeg -rgb -sample 2x2 -outfile {OUT}.rgb {DIR}/src.ppm && /usr/bin/python3 -c \"import sys; "
     "b = bytearray(open(sys.argv[1], 'rb').read()); f = b.find(b'\\xff\\xc0'); s = b.find(b'\\xff\\xda'); "
     "b[f + 10] = b[s + 5] = 66; b[f + 16] = b[s + 9] = 82; open(sys.argv[2], 'wb').write(b)\" {OUT}.rgb {OUT}",
     peer::command, 1, -1, 0, false, 1, "/usr/bin/djpeg -pnm {OUT} | /usr/bin/pamchannel -tupletype RGB 2 1 0"},
    // Non-interleaved (one scan a component, or some components together), made by cjpeg's scan
    // scripts; subsampled chroma is repeated, not filtered.
    {"planar444.jpg", PLANAR_SCANS "-sample 1x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"planar420.jpg", PLANAR_SCANS "-scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm", peer::djpeg_replicated, 1},
    {"planar422.jpg", PLANAR_SCANS "-sample 2x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar440.jpg", PLANAR_SCANS "-sample 1x2 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar411.jpg", PLANAR_SCANS "-sample 4x1,2x1,2x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar141.jpg", PLANAR_SCANS "-sample 1x4,1x2,1x2 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar-mixed.jpg", PLANAR_SCANS "-sample 2x2,2x1,1x2 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar-odd.jpg",
     "/usr/bin/convert -seed 7 -size 203x157 plasma:fractal -depth 8 {DIR}/odd.ppm && " PLANAR_SCANS
     "-sample 4x1,2x1,2x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/odd.ppm",
     peer::djpeg_replicated, 1},
    {"planar-restart.jpg", PLANAR_SCANS "-restart 5B -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar-restart411.jpg",
     PLANAR_SCANS "-sample 4x1,2x1,2x1 -restart 1 -scans {DIR}/s.txt -outfile {OUT} "
                  "{DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar-order.jpg",
     "printf '2: 0 63 0 0;\\n0: 0 63 0 0;\\n1: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "
     "-scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar-split.jpg",
     "printf '0 1: 0 63 0 0;\\n2: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "
     "-scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar-split411.jpg",
     "printf '0: 0 63 0 0;\\n1 2: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "
     "-sample 4x1,2x1,2x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar-optimized.jpg", PLANAR_SCANS "-optimize -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     peer::djpeg_replicated, 1},
    {"planar-rgb.jpg", PLANAR_SCANS "-rgb -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm", peer::djpeg, 1},
    {"planar-grey.jpg",
     "printf '0: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg -grayscale -scans {DIR}/s.txt "
     "-outfile {OUT} {DIR}/src.ppm",
     peer::djpeg, 1},
};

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

// Takes the bytes from the share start to end out of the entropy-coded data of scan n, the
// markers after it kept (a stuffed 0xFF 0x00 pair is never split): the scan meets the next marker,
// or its EOI, before its last row.
bool jpeg_scan_middle_cut(bytes& f, size_t n, double start, double end) {
    const std::vector<size_t> scans = jpeg_scans(f);
    if (scans.size() <= n) return false;
    const size_t data = scans[n] + 2 + (size_t{f[scans[n] + 2]} << 8 | f[scans[n] + 3]);
    size_t stop = data;
    while (stop + 1 < f.size() && !(f[stop] == 0xFF && f[stop + 1] != 0 && (f[stop + 1] < 0xD0 || f[stop + 1] > 0xD7)))
        ++stop;
    auto a = data + static_cast<size_t>(static_cast<double>(stop - data) * start);
    auto b = data + static_cast<size_t>(static_cast<double>(stop - data) * end);
    if (a > data && f[a - 1] == 0xFF) --a;
    if (b > data && f[b - 1] == 0xFF) ++b;
    if (a >= b || b > stop) return false;
    f.erase(f.begin() + static_cast<std::ptrdiff_t>(a), f.begin() + static_cast<std::ptrdiff_t>(b));
    return true;
}

std::function<bool(bytes&)> middle_cut(size_t scan) {
    return [scan](bytes& f) { return jpeg_scan_middle_cut(f, scan, 0.4, 0.6); };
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

// Lossless and 12-bit JPEG streams made by dcmcjpeg (OPTIONS) from a 256 x 200 12-bit picture:
// its frame alone as a JPEG file.
#define DCMCJPEG_FRAME(options)        \
    "/usr/bin/python3 " QVX_SOURCE_DIR \
    "/imaging/formats/loadtest/pydicom_picture.py frame_jpeg {OUT} texture12 " options
#define DJPEG_SAYS "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1"

const damaged_row kDamaged[] = {
    // Data taken out of a scan's middle, the markers after it kept: the scan meets the next
    // marker or the EOI before its last row, and says so (-2051), whatever the process and the
    // restart intervals; libjpeg-turbo sees it too.
    {"mid-scan-baseline.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm", middle_cut(0), 0, -2051, DJPEG_SAYS,
     "premature end of data segment"},
    {"mid-scan-grey.jpg", "/usr/bin/cjpeg -grayscale -outfile {OUT} {DIR}/src.ppm", middle_cut(0), 0, -2051, DJPEG_SAYS,
     "premature end of data segment"},
    {"mid-scan-restart-rows.jpg", "/usr/bin/cjpeg -restart 1 -sample 1x1 -outfile {OUT} {DIR}/src.ppm", middle_cut(0),
     0, -2051, DJPEG_SAYS, "Corrupt JPEG data"},
    {"mid-scan-restart-blocks.jpg", "/usr/bin/cjpeg -restart 3B -outfile {OUT} {DIR}/src.ppm", middle_cut(0), 0, -2051,
     DJPEG_SAYS, "Corrupt JPEG data"},
    {"mid-scan-progressive-dc.jpg", "/usr/bin/cjpeg -progressive -outfile {OUT} {DIR}/src.ppm", middle_cut(0), 0, -2051,
     DJPEG_SAYS, "Corrupt JPEG data"},
    {"mid-scan-progressive-ac.jpg", "/usr/bin/cjpeg -progressive -outfile {OUT} {DIR}/src.ppm", middle_cut(1), 0, -2051,
     DJPEG_SAYS, "Corrupt JPEG data"},
    {"mid-scan-planar.jpg", PLANAR_SCANS "-outfile {OUT} -scans {DIR}/s.txt {DIR}/src.ppm", middle_cut(1), 0, -2051,
     DJPEG_SAYS, "Corrupt JPEG data"},
    {"mid-scan-lossless-sv1.jpg", DCMCJPEG_FRAME("+e1"), middle_cut(0), 0, -2051, "", ""},
    {"mid-scan-lossless-sv7.jpg", DCMCJPEG_FRAME("+el +sv 7"), middle_cut(0), 0, -2051, "", ""},
    {"mid-scan-extended-12.jpg", DCMCJPEG_FRAME("+ee"), middle_cut(0), 0, -2051, "", ""},
    {"jpeg-lossless-data-cut-mid-frame.jpg",
     "cp " QVX_TESTDATA_DIR "/faults/jpeg-lossless-data-cut-mid-frame.jpg {OUT}", [](bytes&) { return true; }, 0, -2051,
     "", ""},
    // JPEG: the image decodes as well as it can, with a warning, as djpeg's.
    {"flipped.jpg", "/usr/bin/cjpeg -sample 1x1 -outfile {OUT} {DIR}/src.ppm", jpeg_flip_entropy, 0, kAnyWarning,
     "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Corrupt JPEG data"},
    {"restart-number.jpg", "/usr/bin/cjpeg -restart 1 -outfile {OUT} {DIR}/src.ppm", jpeg_misnumber_restart, 0, -400,
     "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "instead of RST"},
    {"cut-in-data.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2051, "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Premature end"},
    // A header cut short names what happened (once "Can't write pixel data").
    {"cut-in-header.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm",
     [](bytes& f) {
         f.resize(jpeg_scan_start(f) - 20);
         return true;
     },
     -2052, 0, "", ""},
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
     },
     -1, 0, "", ""},
    {"planar-component-again.jpg", PLANAR_SCANS "-outfile {OUT} -scans {DIR}/s.txt {DIR}/src.ppm",
     [](bytes& f) { return jpeg_scan_selector_repeat(f, 2, 0); }, -1, 0, "", ""},
    {"planar-twice-in-scan.jpg",
     "printf '0 1: 0 63 0 0;\\n2: 0 63 0 0;\\n' > {DIR}/s.txt && /usr/bin/cjpeg "
     "-sample 1x1 -scans {DIR}/s.txt -outfile {OUT} {DIR}/src.ppm",
     [](bytes& f) { return jpeg_scan_selector_repeat(f, 0, 1); }, -2061, 0, "", ""},
    {"planar-cut-in-first-scan.jpg", PLANAR_SCANS "-outfile {OUT} -scans {DIR}/s.txt {DIR}/src.ppm",
     [](bytes& f) {
         const std::vector<size_t> scans = jpeg_scans(f);
         if (scans.size() != 3) return false;
         f.resize(scans[0] + 100);
         return true;
     },
     -1, 0, "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Premature end"},
    {"planar-cut-in-last-scan.jpg",
     PLANAR_SCANS "-sample 4x1,2x1,2x1 -outfile {OUT} -scans {DIR}/s.txt "
                  "{DIR}/src.ppm",
     [](bytes& f) {
         f.resize(f.size() - 40);
         return true;
     },
     0, -2051, "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Premature end"},
    {"planar-large-frame.jpg", PLANAR_SCANS "-outfile {OUT} -scans {DIR}/s.txt {DIR}/src.ppm",
     [](bytes& f) { return jpeg_frame_size(f, 20000, 20000); }, -2051, 0, "", ""},
};

const rows_registration kRegistration{{"jpeg", table_rows<kRows>, table_rows<kDamaged>}};

bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The samples of a binary 16-bit PGM (or PPM).
std::vector<int> pgm16_text(const std::string& data) {
    std::istringstream in(data);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<int> out;
    if ((magic != "P5" && magic != "P6") || max <= 255) return out;
    for (int i = 0, n = w * h * (magic == "P6" ? 3 : 1); i < n; ++i) {
        const int hi = in.get(), lo = in.get();
        if (!in) return {};
        out.push_back(hi << 8 | lo);
    }
    return out;
}

std::vector<int> pgm16(const std::string& path) {
    const bytes b = read_bytes(path);
    return pgm16_text(std::string(b.begin(), b.end()));
}

std::vector<int> pgm16_of(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) text.append(chunk, n);
        ::pclose(pipe);
    }
    return pgm16_text(text);
}

// A 16-bit page's samples in its own layout.
std::vector<int> samples16(HIORRA image, int w, int h, int channels = 1) {
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    int64_t size = 0;
    std::vector<int> out;
    if (PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size) != 0) return out;
    std::vector<uint8_t> row(static_cast<size_t>(size));
    for (int y = 0; y < h; ++y) {
        if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
        for (int x = 0; x < w * channels; ++x) out.push_back(reinterpret_cast<const uint16_t*>(row.data())[x]);
    }
    return out;
}

// Lossless JPEG (which the peer tools do not write) from known samples: the page's rows, read in
// its own layout, are those samples, exactly at 8 and 16 bits; 9 to 15 bits fill the 16-bit page's
// scale with their high bits repeated below them, within 1 of ImageMagick's scaling of the samples.
// The row of the warning -2051 that a load records (-1: none); every other warning recorded is
// -400 (damaged data), none is an error.
int64_t cut_row_of_load(const std::string& path) {
    PX_err_stack_clear();
    HIORRA image = nullptr;
    EXPECT_EQ(PX_load_file(path.c_str(), &image), 0);
    int64_t found = -1;
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0, row = 0;
        int32_t level = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &row, nullptr, nullptr, 0);
        EXPECT_EQ(level, 1) << "error " << code;
        if (code == -2051 && found < 0) found = row;
        if (code != -2051) {
            EXPECT_EQ(code, -400);
        }
    }
    if (image) PX_image_delete(image);
    return found;
}

// A scan that meets a marker or its EOI before its last row warns as the whole load does under a
// load rectangle that covers the rows where its data ended, under a load size and under a colour
// reduction; its sound twin loads silent on each road.
TEST(JpegLoad, DataEndingInsideAFrameWarnsOnEveryLoadRoad) {
    temp_dir dir;
    const std::string src = dir.file("src.ppm");
    ASSERT_EQ(std::system(("/usr/bin/convert -seed 3 -size 256x200 plasma:fractal -depth 8 '" + src + "'").c_str()), 0);
    const struct {
        const char* name;
        const char* make;  // with {OUT}, {SRC}
        size_t scan;       // the scan cut in its middle
    } cases[] = {
        {"baseline.jpg", "/usr/bin/cjpeg -outfile {OUT} {SRC}", 0},
        {"restart.jpg", "/usr/bin/cjpeg -restart 1 -outfile {OUT} {SRC}", 0},
        {"progressive.jpg", "/usr/bin/cjpeg -progressive -outfile {OUT} {SRC}", 2},
        {"lossless.jpg", DCMCJPEG_FRAME("+e1"), 0},
        {"extended.jpg", DCMCJPEG_FRAME("+ee"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name), sound = path + ".sound.jpg";
        std::string command = c.make;
        for (size_t at; (at = command.find("{OUT}")) != std::string::npos;) command.replace(at, 5, "'" + sound + "'");
        for (size_t at; (at = command.find("{SRC}")) != std::string::npos;) command.replace(at, 5, "'" + src + "'");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        bytes file = read_bytes(sound);
        ASSERT_TRUE(jpeg_scan_middle_cut(file, c.scan, 0.4, 0.6));
        write_file(path, file);
        const int64_t whole = cut_row_of_load(path);
        ASSERT_GE(whole, 0) << "the whole load gives no -2051";
        ASSERT_LT(whole, 200);
        EXPECT_EQ(cut_row_of_load(sound), -1);
        const int64_t top = std::max<int64_t>(whole - 24, 0);
        ASSERT_EQ(PX_load_rect_set(0, top, 256, 200 - top), 0);
        EXPECT_EQ(cut_row_of_load(path), whole) << "rows " << top << " to the end";
        ASSERT_EQ(PX_load_rect_set(96, top, 64, 200 - top), 0);
        EXPECT_EQ(cut_row_of_load(path), whole) << "columns 96 to 160";
        EXPECT_EQ(cut_row_of_load(sound), -1);
        PX_load_rect_set(0, 0, 0, 0);
        ASSERT_EQ(PX_load_size_set(128, 100), 0);
        EXPECT_GE(cut_row_of_load(path), 0) << "at half the size";
        EXPECT_EQ(cut_row_of_load(sound), -1);
        PX_load_size_set(0, 0);
        ASSERT_EQ(PX_load_color_reduction_set(4), 0);  // 256 grey levels
        EXPECT_EQ(cut_row_of_load(path), whole) << "reduced to grey";
        EXPECT_EQ(cut_row_of_load(sound), -1);
        PX_load_color_reduction_set(0);
    }
}

TEST(LosslessJpegLoad, RowsAreTheEncodedSamples) {
    struct lossless_case {
        int channels, precision, predictor;
    };
    const lossless_case cases[] = {{1, 8, 1}, {1, 9, 2}, {1, 12, 4}, {1, 15, 3}, {1, 16, 7},
                                   {2, 8, 6}, {3, 8, 1}, {3, 12, 1}, {3, 16, 5}};
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    temp_dir dir;
    for (const lossless_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " x " << c.precision << " bits, predictor " << c.predictor);
        const int w = 13, h = 7;
        std::vector<std::vector<int>> planes(static_cast<size_t>(c.channels));
        for (int k = 0; k < c.channels; ++k) {
            for (int i = 0; i < w * h; ++i)
                planes[static_cast<size_t>(k)].push_back((i * (37 + 11 * k) + k * 5) % (1 << c.precision));
        }
        const std::string path = dir.file("lossless.jpg");
        write_file(path, jpeg_build::lossless_image(w, h, c.precision, c.predictor, planes));
        const int p = c.precision;
        const auto scaled = [p](int v) { return p > 8 && p < 16 ? v << (16 - p) | v >> (2 * p - 16) : v; };
        // ImageMagick's reading of the grey samples as a PGM of maxval 2^P - 1, at 16 bits.
        std::vector<int> theirs;
        if (c.channels == 1 && p > 8 && p < 16) {
            std::string pgm =
                "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string((1 << p) - 1) + "\n";
            for (int v : planes[0]) pgm += {static_cast<char>(v >> 8), static_cast<char>(v & 255)};
            write_file(dir.file("src.pgm"), bytes(pgm.begin(), pgm.end()));
            theirs = pgm16_of("/usr/bin/convert " + dir.file("src.pgm") + " -depth 16 PGM:-");
            ASSERT_EQ(theirs.size(), planes[0].size());
        }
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
                    const size_t i = static_cast<size_t>(y * w + x);
                    bad += ours != scaled(planes[static_cast<size_t>(k)][i]);
                    if (!theirs.empty()) bad += std::abs(ours - theirs[i]) > 1;
                }
            }
        }
        EXPECT_EQ(bad, 0u);
        PX_image_delete(image);
    }
}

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
        for (int x = 0; x < w * 3; ++x) {
            // The page's 16-bit scale: each 12-bit level v as v << 4 | v >> 8.
            const int level = luma(x / 3 / 16, y / 16);
            bad += reinterpret_cast<const uint16_t*>(row.data())[x] != (level << 4 | level >> 8);
        }
    }
    EXPECT_EQ(bad, 0u);
    PX_image_delete(image);
}

// A 16-bit grey page saved as a 12-bit frame comes back on the 16-bit scale: the loaded samples
// are GDAL's 12-bit decode of the file scaled by 65535 / 4095, and a PNG saved from them is the
// source within the 12-bit frame's loss (a page left at 0..4095 reads 16 times too dark). The
// codec's 12-bit transforms work with 5-bit scale tables: a few 12-bit levels on average, some
// tens at edges, against GDAL's and the source.
TEST(TwelveBitJpegLoad, SamplesComeBackOnTheSixteenBitScale) {
    if (::access("/usr/bin/convert", X_OK) != 0 || ::access("/usr/bin/gdal_translate", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick or GDAL missing";
    temp_dir dir;
    const std::string png = dir.file("src.png"), jpg = dir.file("12.jpg"), back = dir.file("back.png");
    ASSERT_EQ(
        std::system(("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal -colorspace Gray -depth 16 " + png).c_str()),
        0);
    HIORRA source = nullptr, loaded = nullptr;
    ASSERT_EQ(PX_load_file(png.c_str(), &source), 0);
    // At quality 100 the quantization adds next to nothing to the transforms' own error.
    PX_fltr_ctrl_set(21, "QUALITY", 100, 4);
    const int32_t saved = PX_save_file(source, jpg.c_str(), 21);  // JFIF
    PX_fltr_ctrl_set(21, "QUALITY", 70, 4);
    PX_image_delete(source);
    ASSERT_EQ(saved, 0);
    const bytes file = read_bytes(jpg);
    bool sof1 = false;
    for (size_t i = 0; i + 4 < file.size() && !sof1; ++i)
        sof1 = file[i] == 0xFF && file[i + 1] == 0xC1 && file[i + 4] == 12;
    ASSERT_TRUE(sof1) << "no 12-bit frame";
    ASSERT_EQ(PX_load_file(jpg.c_str(), &loaded), 0);
    ASSERT_EQ(PX_save_file(loaded, back.c_str(), 33), 0);  // PNG
    const std::vector<int> ours = samples16(loaded, 61, 45);
    PX_image_delete(loaded);
    ASSERT_EQ(std::system(("/usr/bin/gdal_translate -q -of PNM " + jpg + " " + dir.file("gdal.pgm")).c_str()), 0);
    const std::vector<int> gdal = pgm16(dir.file("gdal.pgm"));
    ASSERT_EQ(ours.size(), gdal.size());
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int d = std::abs(ours[i] * 4095 / 65535 - gdal[i]);
        worst = std::max(worst, d);
        sum += d;
    }
    EXPECT_LE(worst, 32) << "12-bit levels off GDAL's decode";
    EXPECT_LE(sum / static_cast<double>(ours.size()), 4) << "mean 12-bit levels off GDAL's decode";
    // The saved PNG against the source, as ImageMagick reads both.
    const std::vector<int> a = pgm16_of("/usr/bin/convert " + png + " -depth 16 PGM:-");
    const std::vector<int> b = pgm16_of("/usr/bin/convert " + back + " -depth 16 PGM:-");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    int largest = 0;
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::abs(a[i] - b[i]));
        total += std::abs(a[i] - b[i]);
    }
    EXPECT_LE(largest, 48 * 16) << "16-bit levels";
    EXPECT_LE(total / static_cast<double>(a.size()), 8 * 16) << "mean 16-bit levels";
}

// 12-bit frames keep 12 bits throughout: a 16-bit page saved at quality 100 (every divisor 1)
// comes back within one 12-bit level of its samples' own 12-bit levels (grey), and GDAL's decode
// of the file agrees with ours within one 12-bit level.
TEST(TwelveBitJpegLoad, QualityHundredRoundTripKeepsTwelveBits) {
    if (::access("/usr/bin/convert", X_OK) != 0 || ::access("/usr/bin/gdal_translate", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick or GDAL missing";
    temp_dir dir;
    for (const char* colours : {"-colorspace Gray", ""}) {
        const bool grey = *colours != 0;
        const int w = 61, h = 45, n = grey ? 1 : 3;
        SCOPED_TRACE(grey ? "grey" : "RGB");
        const std::string png = dir.file("src.png"), jpg = dir.file("12.jpg"), back = dir.file("back.png");
        ASSERT_EQ(std::system(("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal " + std::string(colours) +
                               " -depth 16 " + png)
                                  .c_str()),
                  0);
        HIORRA source = nullptr, loaded = nullptr;
        ASSERT_EQ(PX_load_file(png.c_str(), &source), 0);
        // Quality 100 and chroma at full resolution: nothing but the transform's rounding is lost.
        PX_fltr_ctrl_set(21, "QUALITY", 100, 4);
        PX_fltr_ctrl_set(21, "DECIMATION_TYPE", 0, 2);
        const int32_t saved = PX_save_file(source, jpg.c_str(), 21);  // JFIF
        PX_fltr_ctrl_set(21, "QUALITY", 70, 4);
        PX_fltr_ctrl_set(21, "DECIMATION_TYPE", 3, 2);
        const std::vector<int> original = samples16(source, w, h, n);
        PX_image_delete(source);
        ASSERT_EQ(saved, 0);
        ASSERT_EQ(PX_load_file(jpg.c_str(), &loaded), 0);
        const std::vector<int> ours = samples16(loaded, w, h, n);
        PX_image_delete(loaded);
        ASSERT_EQ(ours.size(), original.size());
        // Against the source's own 12-bit levels (a 16-bit sample rounded to 12 bits and back):
        // at most one 12-bit level, the transform's rounding at divisor 1; against the 16-bit
        // source that adds the half level of its own rounding.
        int largest = 0, off_levels = 0;
        double total = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const int level = (original[i] * 4095 + 32767) / 65535;
            const int level16 = level << 4 | level >> 8;
            off_levels = std::max(off_levels, std::abs(ours[i] - level16));
            largest = std::max(largest, std::abs(ours[i] - original[i]));
            total += std::abs(ours[i] - original[i]);
        }
        // Grey: one 12-bit level (17 on the 16-bit scale). RGB adds the roundings of the colour
        // transform both ways (Y, Cb and Cr to whole 12-bit levels): up to 3 levels more. A 12-bit
        // build of libjpeg-turbo's cjpeg and djpeg (quality 100, 4:4:4) gives the same on this
        // source: 17 and 64 off its 12-bit levels, 24 and 67 off the 16-bit source.
        EXPECT_LE(off_levels, grey ? 17 : 64) << "16-bit levels off the source's 12-bit levels";
        const std::string pnm = dir.file(grey ? "gdal.pgm" : "gdal.ppm");
        ASSERT_EQ(std::system(("/usr/bin/gdal_translate -q -of PNM " + jpg + " " + pnm).c_str()), 0);
        const std::vector<int> gdal = pgm16(pnm);
        ASSERT_EQ(gdal.size(), ours.size());
        int peer = 0;
        for (size_t i = 0; i < ours.size(); ++i) peer = std::max(peer, std::abs((ours[i] >> 4) - gdal[i]));
        EXPECT_LE(peer, 1) << "12-bit levels off GDAL's decode";
        std::printf(
            "[ 12-bit ] %s q100 round trip: %d sixteen-bit levels off the source's 12-bit levels, %d off "
            "the source (mean %.2f), %d twelve-bit levels off GDAL\n",
            grey ? "grey" : "RGB ", off_levels, largest, total / static_cast<double>(ours.size()), peer);
    }
}

// A 12-bit file GDAL writes decodes as GDAL decodes it, within one 12-bit level.
TEST(TwelveBitJpegLoad, PeerFileDecodesAsThePeerDoes) {
    if (::access("/usr/bin/convert", X_OK) != 0 || ::access("/usr/bin/gdal_translate", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick or GDAL missing";
    temp_dir dir;
    for (const char* colours : {"-colorspace Gray", ""}) {
        const bool grey = *colours != 0;
        const int n = grey ? 1 : 3;
        for (int quality : {100, 90, 60}) {
            SCOPED_TRACE(::testing::Message() << (grey ? "grey" : "RGB") << " quality " << quality);
            // 12-bit samples in a 16-bit TIFF (GDAL clips above 4095).
            const std::string tif = dir.file("src.tif"), jpg = dir.file("gdal12.jpg");
            const std::string pnm = dir.file(grey ? "gdal.pgm" : "gdal.ppm");
            ASSERT_EQ(std::system(("/usr/bin/convert -seed 9 -size 67x43 plasma:fractal " + std::string(colours) +
                                   " -depth 16 -evaluate divide 16 " + tif)
                                      .c_str()),
                      0);
            ASSERT_EQ(std::system(("/usr/bin/gdal_translate -q -of JPEG -co QUALITY=" + std::to_string(quality) + " " +
                                   tif + " " + jpg + " && /usr/bin/gdal_translate -q -of PNM " + jpg + " " + pnm)
                                      .c_str()),
                      0);
            const bytes file = read_bytes(jpg);
            bool sof1 = false;
            for (size_t i = 0; i + 4 < file.size() && !sof1; ++i)
                sof1 = file[i] == 0xFF && file[i + 1] == 0xC1 && file[i + 4] == 12;
            ASSERT_TRUE(sof1) << "GDAL wrote no 12-bit frame";
            HIORRA image = nullptr;
            ASSERT_EQ(PX_load_file(jpg.c_str(), &image), 0);
            const std::vector<int> ours = samples16(image, 67, 43, n);
            PX_image_delete(image);
            const std::vector<int> gdal = pgm16(pnm);
            ASSERT_EQ(ours.size(), gdal.size());
            int largest = 0;
            for (size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, std::abs((ours[i] >> 4) - gdal[i]));
            EXPECT_LE(largest, 1) << "12-bit levels off GDAL's decode";
            std::printf("[ 12-bit ] GDAL %s q%d: %d twelve-bit levels off GDAL's decode\n", grey ? "grey" : "RGB ",
                        quality, largest);
        }
    }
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

// ---- embedded profiles of another colour model, hostile Huffman tables ------------------------------

namespace {

// exiftool writes the profile's APP2 segments into a cjpeg file: the pixels load as djpeg decodes
// them, without the profile, with a warning.
const load_row kMismatchedProfileRows[] = {
    {"rgb-cmyk-profile.jpg",
     "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm && /usr/bin/exiftool -q -overwrite_original "
     "'-icc_profile<=/usr/share/color/icc/ghostscript/default_cmyk.icc' {OUT}",
     peer::djpeg, 1, -1, -4880},
    {"grey-srgb-profile.jpg",
     "/usr/bin/cjpeg -grayscale -outfile {OUT} {DIR}/src.ppm && /usr/bin/exiftool -q -overwrite_original "
     "'-icc_profile<=/usr/share/color/icc/sRGB.icc' {OUT}",
     peer::djpeg, 1, -1, -4880},
    {"rgb-grey-profile.jpg",
     "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm && /usr/bin/exiftool -q -overwrite_original "
     "'-icc_profile<=/usr/share/color/icc/ghostscript/sgray.icc' {OUT}",
     peer::djpeg, 1, -1, -4880},
};

// Huffman counts that describe more codes than their lengths hold (two 1-bit codes, then a 2-bit
// one) in cjpeg's first table, the number of values unchanged: the table is refused.
bool jpeg_dht_overfull(bytes& f) {
    for (size_t i = 2; i + 4 < f.size();) {
        if (f[i] != 0xFF) return false;
        if (f[i + 1] == 0xC4) {
            uint8_t* counts = &f[i + 5];
            if (counts[0] != 0 || counts[1] == 0 || counts[2] < 2) return false;
            counts[0] = 2;
            counts[2] = static_cast<uint8_t>(counts[2] - 2);
            return true;
        }
        i += 2 + (size_t{f[i + 2]} << 8 | f[i + 3]);
    }
    return false;
}

const damaged_row kHostileTableRows[] = {
    {"dht-overfull.jpg", "/usr/bin/cjpeg -outfile {OUT} {DIR}/src.ppm", jpeg_dht_overfull, -2426, 0,
     "/usr/bin/djpeg -outfile /dev/null {OUT} 2>&1", "Bogus Huffman table"},
};

const rows_registration kMismatchedProfileRegistration{
    {"jpeg", table_rows<kMismatchedProfileRows>, table_rows<kHostileTableRows>}};

}  // namespace
