// The load and save roads end to end: netpbm files through the test PNM filter into real pages
// and back, load options against pamcut and ImageMagick, page queries, stitched tiles, and saves
// that fail part-way.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "fltrm_manager.h"
#include "io_context.h"
#include "io_exchange.h"
#include "io_testing.h"
#include "load_options.h"
#include "load_roads.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/raster_pack.h"
#include "page_queries.h"
#include "pnm_test_filter_testing.h"
#include "runtime/settings.h"
#include "save_callbacks.h"
#include "save_roads.h"
#include "tile_stitch.h"

namespace {

using io_test::records;

// A netpbm image decoded with netpbm itself: width, height, samples per pixel, samples.
struct plain {
    // depth is samples per pixel, 3 for colour and 1 for grey or bitmap. samples_of leaves maxval
    // at 0, so the tests compare sizes and samples and not maxval.
    int64_t width = 0, height = 0, depth = 0, maxval = 0;
    // Rows run top to bottom with the channels interleaved: channel c of pixel (x, y) is at index
    // (y * width + x) * depth + c.
    std::vector<int64_t> samples;
    // Rejects a failed decode (width 0) as well as one with too few or too many numbers: a 37 x 5
    // grey image needs exactly 185 samples.
    bool ok() const { return width > 0 && static_cast<int64_t>(samples.size()) == width * height * depth; }
};

// Returns the standard output of a shell command. The exit status is dropped, so a command that
// fails shows up as short or empty text and the caller has to judge the text.
std::string run(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char chunk[4096];
    // The chunk is not zero-terminated and may hold zero bytes, so the number of bytes read
    // decides how much is appended.
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
    return text;
}

// The plain (ASCII) form of whatever netpbm or ImageMagick command writes a PNM to its output.
plain decode(const std::string& command) {
    plain p;
    // pnmtoplainpnm turns raw PNM into text, so one parser covers bitmaps, greys and colour, and
    // 16-bit samples arrive as numbers with no byte order to consider.
    const std::string text = run(command + " | pnmtoplainpnm 2>/dev/null");
    std::istringstream in(text);
    std::string magic;
    in >> magic >> p.width >> p.height;
    p.depth = magic == "P3" ? 3 : 1;
    // A bitmap header has no maxval. Reading one for P1 would swallow the first digits of the
    // pixels.
    if (magic != "P1") in >> p.maxval;
    int64_t v = 0;
    if (magic == "P1") {
        // Plain PBM digits may run together.
        char c = 0;
        // Formatted extraction of a char skips white space, so "0110" and "0 1 1 0" give the same
        // four samples.
        while (in >> c) {
            if (c == '0' || c == '1') p.samples.push_back(c == '1' ? 0 : 1);  // 1 black -> our 0
        }
        p.maxval = 1;
        return p;
    }
    while (in >> v) p.samples.push_back(v);
    return p;
}

// The samples of a loaded image in the same order (1-bit: 1 white).
plain samples_of(HIORRA image) {
    plain p;
    PXDIB* dib = page_dib(image);
    // No page or an empty one leaves width 0 and no samples, so a comparison with a real image
    // fails without touching a row.
    if (!dib || dib->IsEmpty()) return p;
    p.width = dib->WidthGet();
    p.height = dib->HeightGet();
    // These pages hold each row as a run list and not as bytes, so a row is first expanded to
    // packed bits and then split into one sample per pixel.
    if (dib->DepthsGet().IsRunEnds()) {
        p.depth = 1;
        // One byte for each started group of eight pixels plus 8 spare bytes: a width of 37 gives
        // 5 + 8 = 13.
        std::vector<uint8_t> row(static_cast<size_t>((p.width + 7) / 8 + 8));
        for (int64_t y = 0; y < p.height; ++y) {
            runs_to_packed(ORb_image_run_row_get(image, y), row.data(), static_cast<int64_t>(row.size()));
            // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right
            // by 5.
            for (int64_t x = 0; x < p.width; ++x) p.samples.push_back((row[x / 8] >> (7 - x % 8)) & 1);
        }
        return p;
    }
    p.depth = dib->ChannelCount();
    for (int64_t y = 0; y < p.height; ++y) {
        const auto* row = static_cast<const uint8_t*>(dib->RowPtrGet(y));
        for (int64_t i = 0; i < p.width * p.depth; ++i) {
            // Sixteen-bit samples are taken in the host's byte order. i counts samples, hence the
            // byte offset 2 * i, and memcpy makes no demand on the row's alignment.
            if (dib->StorageBitsGet() == 16) {
                uint16_t v = 0;
                std::memcpy(&v, row + 2 * i, 2);
                p.samples.push_back(v);
            } else {
                // Any other depth is read as one byte per sample, so a packed 4-bit page does not
                // belong here; the sixteen-colour check looks at the bit depth and palette
                // instead.
                p.samples.push_back(row[i]);
            }
        }
    }
    return p;
}

// Owns one image and deletes it at the end of the scope, also when a failed ASSERT leaves the test
// early. Loads write straight into the image field, so a holder that already has an image needs
// reset() first or that image is lost. A copy would delete the same image twice.
struct image_holder {
    HIORRA image = nullptr;
    ~image_holder() { reset(); }
    void reset() {
        if (image) iPX_image_delete(image);
        image = nullptr;
    }
};

// Searches the whole record list and not just its front, because the code looked for may stand
// behind other records of the same failure. Records of a level other than 0 do not count.
bool has_code(int64_t code) {
    for (const auto& r : records()) {
        if (r.code == code && r.level == 0) return true;
    }
    return false;
}

// Shared ground of the tests below: page hooks, the test PNM filter, a temporary folder and flags
// for the tools found. A test whose tools are absent skips itself.
class LoadSave : public io_test::io_fixture {
protected:
    void SetUp() override {
        io_fixture::SetUp();
        // samples_of reads rows out of a real page, so the hooks have to be in place before the
        // first load.
        IO_page_hooks_ensure();
        netpbm_ = io_test::tool_available("pgmramp") && io_test::tool_available("pnmtoplainpnm") &&
                  io_test::tool_available("pamcut");
        magick_ = io_test::tool_available("convert");
    }
    // Load options stay set from one call to the next. Zeros bring back plain loads, so a crop,
    // size or colour reduction left by one test does not change the next one.
    void TearDown() override {
        ORr_load_rect_set(0, 0, 0, 0);
        ORr_load_size_set(0, 0);
        ORr_load_color_reduction_set(0);
        iPX_load_alpha_mode_set(0);
        iPX_load_extra_mode_set(0);
        io_fixture::TearDown();
    }
    // Runs a netpbm command into a file of the test folder.
    std::string make(const std::string& command, const std::string& name) {
        const std::string path = dir_.file(name);
        // An empty path reports failure. For a pipeline the shell returns the status of the last
        // command, so an earlier stage can fail unnoticed here. The path stands in single quotes,
        // so a name must not contain one.
        if (std::system((command + " > '" + path + "' 2>/dev/null").c_str()) != 0) return {};
        return path;
    }

    // As a member, the registration is made before SetUp and ends after TearDown, so the filter is
    // present for the whole test body.
    pnm_test::registration filter_{pnm_test::info, pnm_test::kFormat};
    io_test::temp_dir dir_;
    bool netpbm_ = false;
    bool magick_ = false;
};

// ---- load roads ----------------------------------------------------------------------------------------

TEST_F(LoadSave, NetpbmImagesLoadIntoPagesByNameHandleAndMemory) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    // One image each of 8-bit grey, 16-bit grey, RGB and bitmap. The widths 37, 41 and 29 do not
    // fill whole bytes or 4-byte groups, so a mistake in row padding shifts samples and shows.
    const char* commands[] = {
        "pgmramp -lr 37 5",
        "pgmramp -diagonal 300 3 | pamdepth 65535",
        "ppmrainbow -width 41 -height 7 red green blue",
        "pbmmake -gray 29 6",
    };
    for (const char* command : commands) {
        const std::string path = make(command, "in.pnm");
        ASSERT_FALSE(path.empty()) << command;
        // netpbm decodes the same file independently of the filter under test.
        const plain expected = decode("cat '" + path + "'");
        // Without this check, two empty sample lists would compare equal.
        ASSERT_TRUE(expected.ok()) << command;

        image_holder by_name;
        // Format 0 leaves the choice of the filter to content detection.
        ASSERT_EQ(iPX_load_file(0, path.c_str(), 1, &by_name.image, nullptr), 0) << command;
        const plain got = samples_of(by_name.image);
        EXPECT_EQ(got.width, expected.width) << command;
        EXPECT_EQ(got.height, expected.height) << command;
        EXPECT_EQ(got.samples, expected.samples) << command;

        const std::vector<uint8_t> bytes = io_test::read_file(path);
        image_holder by_memory;
        ASSERT_EQ(iPX_load_mem(bytes.data(), static_cast<int64_t>(bytes.size()), 1, 1, &by_memory.image, nullptr), 0);
        EXPECT_EQ(samples_of(by_memory.image).samples, expected.samples) << command;

        // A handle: the load starts at position + offset and puts the position back.
        const std::string padded = dir_.file("padded.bin");
        // Seven filler bytes: the handle is placed at 3 and the load is given offset 4, so reading
        // starts at 3 + 4 = 7, the first byte of the image.
        std::vector<uint8_t> with_prefix(7, 'x');
        with_prefix.insert(with_prefix.end(), bytes.begin(), bytes.end());
        io_test::write_file(padded, with_prefix);
        const int fd = ::open(padded.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
        image_holder by_handle;
        // EXPECT and not ASSERT, so the descriptor is still closed when the load fails.
        EXPECT_EQ(iPX_load_FD(fd, 4, 1, 1, &by_handle.image, nullptr), 0) << command;
        // A starting position other than 0 tells a restored position apart from a plain rewind.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
        EXPECT_EQ(samples_of(by_handle.image).samples, expected.samples) << command;
        ::close(fd);
    }
}

TEST_F(LoadSave, FailedLoadsLeaveNoImage) {
    const std::string garbage = dir_.file("garbage.bin");
    io_test::write_file(garbage, std::vector<uint8_t>(300, 0x5A));
    const std::string truncated = dir_.file("cut.pgm");
    // The header promises 10 x 10 samples but ten bytes follow, one row. The file is therefore
    // recognised as an image and the load fails later, with another code than the garbage file.
    const std::string text = "P5\n10 10\n255\n0123456789";
    io_test::write_file(truncated, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string fifo = dir_.file("fifo.pgm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct load_case {
        const char* what;
        std::string name;
        uint32_t format;
        int64_t code;
        int64_t value2;
    };
    const load_case cases[] = {
        {"missing file", dir_.file("missing.pgm"), 0, -2030, 0},
        // Never a network request: a URL is a file name like any other.
        {"URL on the file road", "HTTP://localhost/a.pgm", 0, -2030, 0},
        {"nothing detects it", garbage, 0, -2010, 0},
        {"no filter has the id", garbage, 29999, -2010, 29999},
        {"truncated data", truncated, 0, -2051, 0},
        // Only regular files: a FIFO without a writer would block the open forever.
        {"FIFO", fifo, 0, -2030, 0},
        {"folder", dir_.file("."), 0, -2030, 0},
        {"device", "/dev/zero", 0, -2030, 0},
    };
    for (const load_case& c : cases) {
        // Each case starts with an empty list, so the front record below belongs to this load.
        KR_error_clear();
        // The junk value proves that the load itself writes null on failure; starting from null
        // would hide a forgotten output.
        HIORRA image = reinterpret_cast<HIORRA>(0x1);
        EXPECT_GT(iPX_load_file(c.format, c.name.c_str(), 1, &image, nullptr), 0) << c.what;
        EXPECT_EQ(image, nullptr) << c.what;
        const auto r = records();
        ASSERT_FALSE(r.empty()) << c.what;
        // The first record names the cause; a load may add further records behind it.
        EXPECT_EQ(r.front().code, c.code) << c.what;
        // For this code the second value carries the format id that was asked for: 0 with
        // detection, 29999 for the unknown id.
        if (c.code == -2010) {
            EXPECT_EQ(r.front().value2, c.value2) << c.what;
        }
    }
    KR_error_clear();
    // The output pointer is null as well, yet the name has to be the first thing reported.
    EXPECT_GT(iPX_load_file(0, nullptr, 1, nullptr, nullptr), 0);
    EXPECT_EQ(records().front().text, "Pointer to file name is NULL");
}

TEST_F(LoadSave, WideNamesLoadTheSameFile) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    const std::string path = make("pgmramp -tb 9 4", "gr\xC3\xBCn \xE6\x9D\xB1.pgm");
    ASSERT_FALSE(path.empty());
    std::u16string wide;
    // Converts UTF-8 to UTF-16 by hand for sequences of one to three bytes, which is enough for
    // this name. A character above U+FFFF would need four bytes and a surrogate pair.
    for (const char* p = path.c_str(); *p;) {
        // The test folder's name is ASCII; only the file name carries the two characters.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            wide.push_back(c);
            ++p;
        } else if ((c & 0xE0) == 0xC0) {
            // C3 BC gives (3 << 6) | 3C hex = U+00FC.
            wide.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else {
            // E6 9D B1 gives 6000 | 740 | 31 hex = U+6771.
            wide.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        }
    }
    image_holder image;
    ASSERT_EQ(iPX_load_file_param_W(0, wide.c_str(), 1, &image.image, nullptr, nullptr), 0);
    EXPECT_EQ(samples_of(image.image).samples, decode("cat '" + path + "'").samples);
}

// ---- load options ----------------------------------------------------------------------------------------

TEST_F(LoadSave, RectangleAndSizeMatchPamcutAndPamscale) {
    if (!netpbm_ || !io_test::tool_available("pamscale")) GTEST_SKIP() << "netpbm is not installed";
    const std::string grey = make("pgmramp -diagonal 300 200", "grey.pgm");
    const std::string colour = make("ppmrainbow -width 300 -height 200 red green blue", "colour.ppm");
    // The thresholded ramp becomes a PBM, which brings 1-bit pages through the same crops and
    // sizes as grey and colour.
    const std::string bits = make("pgmramp -diagonal 300 200 | pamditherbw -threshold | pamtopnm", "bits.pbm");
    ASSERT_FALSE(grey.empty() || colour.empty() || bits.empty());
    struct option_case {
        int64_t rect[4];
        int64_t size[2];
        const char* cut;  // the rectangle after clipping, as pamcut arguments
        int64_t rows;     // the rows the size applies to
    };
    // Columns are resampled as pamscale -nomix does (source column floor(i * width / target
    // width)), compared exactly: for these ratios the load's truncated 16.16 step never falls a
    // column short (it can, by one column, where i * width / target width is a whole number and
    // the step is not exact, as for a factor of 3). Rows follow the load's row map, which takes target row t from the
    // first source row that reaches it: for whole-number factors that is pamscale's row as well,
    // otherwise it may be the next source row, so the comparison allows one row of difference.
    const option_case cases[] = {
        {{10, 20, 100, 50}, {0, 0}, "-left 10 -top 20 -width 100 -height 50", 50},
        {{250, 150, 100, 100}, {0, 0}, "-left 250 -top 150 -width 50 -height 50", 50},
        {{0, 0, 0, 0}, {150, 100}, "", 200},
        {{0, 0, 0, 0}, {600, 400}, "", 200},
        {{0, 0, 0, 0}, {97, 31}, "", 200},
        {{30, 40, 101, 77}, {43, 151}, "-left 30 -top 40 -width 101 -height 77", 77},
    };
    for (const std::string& path : {grey, colour, bits}) {
        for (const option_case& c : cases) {
            // Both options are set on every turn, so nothing carries over from the case before;
            // zeros switch an option off.
            ORr_load_rect_set(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
            ORr_load_size_set(c.size[0], c.size[1]);
            image_holder image;
            ASSERT_EQ(iPX_load_file(0, path.c_str(), 1, &image.image, nullptr), 0)
                << path << " " << c.cut << ": " << (records().empty() ? std::string() : records().front().text) << " "
                << (records().empty() ? 0 : records().front().code);
            std::string oracle = "cat '" + path + "'";
            // pamcut is given the part that lies on the page: 100 x 100 asked at (250, 150) of a
            // 300 x 200 image leaves 50 x 50, and the load has to clip to the same.
            if (c.cut[0]) oracle += std::string(" | pamcut ") + c.cut;
            if (c.size[0]) {
                // The height passed is the source's own row count, so the oracle scales columns
                // only. Which source row each target row came from is checked separately below.
                oracle +=
                    " | pamscale -nomix -width " + std::to_string(c.size[0]) + " -height " + std::to_string(c.rows);
            }
            // Brings the bitmap back to PBM whatever depth the stages before it passed on, so that
            // decode yields 0 and 1 as samples_of does.
            if (path == bits) oracle += " | pamditherbw -threshold -value 0.5 2>/dev/null | pamtopnm";
            const plain expected = decode(oracle);
            ASSERT_TRUE(expected.ok()) << oracle;
            const plain got = samples_of(image.image);
            // The oracle keeps its source rows, so with a size set the expected height comes from
            // the case and not from the decoded image.
            const int64_t height = c.size[0] ? c.size[1] : expected.height;
            ASSERT_EQ(got.width, expected.width) << oracle;
            ASSERT_EQ(got.height, height) << oracle;
            const int64_t row = got.width * got.depth;
            // True when the rows map by a whole factor: 200 to 100 and 200 to 400 do, 200 to 31
            // and 77 to 151 do not. A case without a size counts as whole and is held to the exact
            // row.
            const bool whole = !c.size[0] || c.size[1] % c.rows == 0 || c.rows % c.size[1] == 0;
            for (int64_t t = 0; t < height; ++t) {
                // The source row rounded down: target row 10 of 31 over 200 source rows gives 2000
                // / 31 = 64, and row 65 is accepted as well.
                const int64_t s0 = t * c.rows / height;
                auto same = [&](int64_t s) {
                    // The bound comes first because s0 + 1 can lie past the end: target row 150 of
                    // 151 over 77 rows gives s0 = 76, and 77 is no longer a row.
                    return s < expected.height &&
                           std::equal(got.samples.begin() + t * row, got.samples.begin() + (t + 1) * row,
                                      expected.samples.begin() + s * row);
                };
                EXPECT_TRUE(same(s0) || (!whole && same(s0 + 1))) << path << ": " << oracle << ", row " << t;
            }
        }
    }
    // The whole-number factors agree with ImageMagick's -sample as well.
    if (magick_) {
        // The last case above left its rectangle set, which would crop this load.
        ORr_load_rect_set(0, 0, 0, 0);
        ORr_load_size_set(150, 100);
        image_holder image;
        ASSERT_EQ(iPX_load_file(0, colour.c_str(), 1, &image.image, nullptr), 0);
        // The exclamation mark makes ImageMagick take the size literally instead of fitting it to
        // the aspect ratio.
        EXPECT_EQ(samples_of(image.image).samples, decode("convert '" + colour + "' -sample 150x100! ppm:-").samples);
    }
}

TEST_F(LoadSave, ColourReductions) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    const std::string white = make("ppmmake rgb:ff/ff/ff 19 9", "white.ppm");
    const std::string ramp = make("pgmramp -lr 64 64", "ramp.pgm");
    const std::string colour = make("ppmrainbow -width 64 -height 16 red yellow blue", "rainbow.ppm");
    ASSERT_FALSE(white.empty() || ramp.empty() || colour.empty());

    // Black and white of a white RGB image: all ones.
    ORr_load_color_reduction_set(LOAD_REDUCE_BW);
    image_holder bw;
    ASSERT_EQ(iPX_load_file(0, white.c_str(), 1, &bw.image, nullptr), 0);
    EXPECT_EQ(ORb_bit_depth_get(bw.image), 1);
    const plain ones = samples_of(bw.image);
    // The width of 19 does not fill its last byte; the comparison covers the 19 x 9 real pixels
    // and no padding bits.
    EXPECT_EQ(ones.samples, std::vector<int64_t>(19 * 9, 1));

    // Black and white of a grey ramp: the share of white pixels follows the grey level of each
    // 8-column band. The ordered dither's threshold is the matrix entry less 40, which lightens by
    // 40/256; within 1/16 of that.
    image_holder dithered;
    // The black and white mode set above still applies to this load.
    ASSERT_EQ(iPX_load_file(0, ramp.c_str(), 1, &dithered.image, nullptr), 0);
    const plain d = samples_of(dithered.image);
    const plain source = decode("cat '" + ramp + "'");
    for (int64_t band = 0; band < 8; ++band) {
        double white_share = 0, level = 0;
        for (int64_t y = 0; y < 64; ++y) {
            for (int64_t x = band * 8; x < band * 8 + 8; ++x) {
                white_share += static_cast<double>(d.samples[y * 64 + x]);
                level += static_cast<double>(source.samples[y * 64 + x]) / 255.0;
            }
        }
        // 512 is the number of pixels in a band, 8 columns by 64 rows. A band of mean level 0.5 is
        // expected at 0.5 + 0.156 = 0.656 white, and the sum is capped at 1 for the bright bands.
        EXPECT_NEAR(white_share / 512, std::min(1.0, level / 512 + 40.0 / 256), 0.0625) << "band " << band;
    }

    // 256 greys of 8-bit grey: the index is the grey level.
    ORr_load_color_reduction_set(LOAD_REDUCE_GREY256);
    image_holder greys;
    ASSERT_EQ(iPX_load_file(0, ramp.c_str(), 1, &greys.image, nullptr), 0);
    // Compares the low byte, so bits above it in the colour space value do not matter.
    EXPECT_EQ(ORb_colorspace_get(greys.image) & 0xFF, PX_CS_INDEXED);
    EXPECT_EQ(samples_of(greys.image).samples, source.samples);

    // 256 colours of RGB: 3-3-2 indices whose cube colours stay close to the source; white stays
    // white and black black.
    ORr_load_color_reduction_set(LOAD_REDUCE_256);
    image_holder cube;
    ASSERT_EQ(iPX_load_file(0, colour.c_str(), 1, &cube.image, nullptr), 0);
    ASSERT_EQ(ORb_bit_depth_get(cube.image), 8);
    const PXRGBQuad* palette = ORb_palette_pointer_get(cube.image);
    ASSERT_NE(palette, nullptr);
    // Index 255 has the three red, three green and two blue bits set, so it is the white corner of
    // the cube; index 0 is the black one.
    EXPECT_EQ(palette[255].red, 255);
    EXPECT_EQ(palette[0].red, 0);
    EXPECT_EQ(palette[36].red, 36);  // (1 << 5) | (1 << 2): red and green 36, blue 0
    EXPECT_EQ(palette[36].green, 36);
    const plain rgb = decode("cat '" + colour + "'");
    const plain indices = samples_of(cube.image);
    // One index stands for one pixel, while the source has three samples per pixel: index i is
    // compared with source samples 3 * i to 3 * i + 2.
    for (size_t i = 0; i < indices.samples.size(); ++i) {
        const PXRGBQuad q = palette[indices.samples[i]];
        // The limits are a little under two steps of red and green (255 / 7 is about 36) and a
        // little over one step of blue (255 / 3 = 85), so the nearest cube colour is not required.
        EXPECT_NEAR(q.red, rgb.samples[3 * i], 68) << i;
        EXPECT_NEAR(q.green, rgb.samples[3 * i + 1], 68) << i;
        EXPECT_NEAR(q.blue, rgb.samples[3 * i + 2], 96) << i;
    }

    // Sixteen colours keep an 8-bit grey source (below 5 bits? no: 8 bits reduce) at 4 bits.
    ORr_load_color_reduction_set(LOAD_REDUCE_16);
    image_holder sixteen;
    ASSERT_EQ(iPX_load_file(0, colour.c_str(), 1, &sixteen.image, nullptr), 0);
    EXPECT_EQ(ORb_bit_depth_get(sixteen.image), 4);
    EXPECT_EQ(ORb_palette_pointer_get(sixteen.image)[7].red, 128);
    EXPECT_EQ(ORb_palette_pointer_get(sixteen.image)[8].red, 0);

    // A mode outside 0 to 4 is refused.
    ORr_load_color_reduction_set(9);
    image_holder refused;
    // The setter's own result is not looked at. What counts is that the load returns errors and
    // that -401 is among the records.
    EXPECT_GT(iPX_load_file(0, ramp.c_str(), 1, &refused.image, nullptr), 0);
    EXPECT_TRUE(has_code(-401));
}

TEST_F(LoadSave, AlphaAndExtraChannelsAreDropped) {
    // A reader delivering RGBA rows through a context with the options installed.
    iPX_load_alpha_mode_set(1);
    // Declared outside the block because the callback data is given its address and the handle is
    // still needed after the context has gone.
    HIORRA image = nullptr;
    {
        IO_context_scope io;
        load_CB_data data;
        // The order matters: the data is initialised with the output handle, attached to the
        // context and given the options before the page is created, so the options can already
        // shape the new page.
        ORr_load_CB_data_init(&data, reinterpret_cast<void**>(&image));
        IO_load_CB_data_attach(io.get(), &data);
        // Success is 1 here, unlike the neighbouring calls, which return 0.
        ASSERT_EQ(ORr_load_options_install(&data, io.get()), 1);
        PXDIB* info = nullptr;
        ASSERT_EQ(DIB_info_create_equal_channels(&info, 3, 2, PX_CS_RGB | PX_CS_FLAG_ALPHA, 4, 8), 0);
        ASSERT_EQ(IO_DIB_create_ex(io.get(), info), 0);
        DIB_info_delete(info);
        // The alpha values 200 to 205 lie far from the colour values 1 to 18, so one that slipped
        // into the page would stand out.
        const uint8_t rows[2][12] = {{1, 2, 3, 200, 4, 5, 6, 201, 7, 8, 9, 202},
                                     {10, 11, 12, 203, 13, 14, 15, 204, 16, 17, 18, 205}};
        // Delivered bottom-up: each target row comes from the first source row that reaches it.
        EXPECT_EQ(IO_raster_set(io.get(), rows[1], 1, 12), 0);
        // The 12 bytes describe the reader's row of 3 pixels with 4 channels, not the 9 bytes that
        // remain in the page.
        EXPECT_EQ(IO_raster_set(io.get(), rows[0], 0, 12), 0);
        ORr_load_CB_data_done(&data);
    }
    image_holder holder;
    // From here on the holder owns the page, so the checks below may leave the test early.
    holder.image = image;
    ASSERT_NE(image, nullptr);
    // The full value is compared, so the alpha flag has to be gone and not just the fourth
    // channel.
    EXPECT_EQ(ORb_colorspace_get(image), PX_CS_RGB);
    EXPECT_EQ(ORb_channel_count_get(image), 3);
    EXPECT_EQ(samples_of(image).samples,
              (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
}

TEST_F(LoadSave, RunListRowsAreCroppedAndScaled) {
    // A reader delivering a 1-bit page as run lists: pixels 0-3 white, 4-9 black, 10-15 white.
    ORr_load_rect_set(2, 1, 10, 2);
    // Ten columns become five, a step of 2, and two rows become four, so each chosen row appears
    // twice. Both options are set before the install call further down.
    ORr_load_size_set(5, 4);
    HIORRA image = nullptr;
    {
        IO_context_scope io;
        load_CB_data data;
        ORr_load_CB_data_init(&data, reinterpret_cast<void**>(&image));
        IO_load_CB_data_attach(io.get(), &data);
        ASSERT_EQ(ORr_load_options_install(&data, io.get()), 1);
        PXDIB* info = nullptr;
        ASSERT_EQ(DIB_info_create_equal_channels(&info, 16, 4, PX_CS_GY, 1, 1), 0);
        ASSERT_EQ(IO_DIB_create_runends(io.get(), info), 0);
        DIB_info_delete(info);
        // After the leading 6, which equals the number of values in the array, come the positions
        // where the runs end: white up to 4, black up to 10, white up to 16. The page width then
        // fills the rest.
        const int64_t runs[] = {6, 4, 10, 16, 16, 16};
        // The size is given in bytes, 6 values of 8 bytes, not as a count of values.
        for (int64_t r = 0; r < 4; ++r) EXPECT_EQ(IO_raster_set(io.get(), runs, r, sizeof(runs)), 0);
        ORr_load_CB_data_done(&data);
    }
    image_holder holder;
    holder.image = image;
    ASSERT_NE(image, nullptr);
    // Columns 2..11 sampled at 2, 4, 6, 8, 10: white, black, black, black, white; each of the
    // two source rows twice.
    const std::vector<int64_t> row = {1, 0, 0, 0, 1};
    std::vector<int64_t> expected;
    for (int r = 0; r < 4; ++r) expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(samples_of(image).width, 5);
    EXPECT_EQ(samples_of(image).samples, expected);
}

// ---- saves ------------------------------------------------------------------------------------------------

TEST_F(LoadSave, SavesWriteWhatNetpbmWrote) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    const char* commands[] = {"pgmramp -lr 37 5", "pgmramp -tb 9 4 | pamdepth 65535",
                              "ppmrainbow -width 41 -height 7 red green blue", "pbmmake -gray 29 6"};
    for (const char* command : commands) {
        const std::string source = make(command, "source.pnm");
        ASSERT_FALSE(source.empty());
        // Whole files are compared byte for byte, so the header the filter writes has to match
        // netpbm's as well as the samples.
        const std::vector<uint8_t> expected = io_test::read_file(source);
        image_holder image;
        ASSERT_EQ(iPX_load_file(0, source.c_str(), 1, &image.image, nullptr), 0) << command;

        // By extension (word 0), replacing what was there.
        const std::string out = dir_.file("out.pnm");
        // The old file is longer than any of the new ones (the largest holds 41 * 7 * 3 = 861
        // sample bytes), so a file overwritten in place without being shortened would end in
        // leftover letters.
        io_test::write_file(out, std::vector<uint8_t>(5000, 'o'));
        // The last two arguments are the page number and the overwrite flag.
        ASSERT_EQ(iPX_save_file(image.image, out.c_str(), 0, nullptr, 1, 1), 0) << command;
        EXPECT_EQ(io_test::read_file(out), expected) << command;

        // To a handle, into memory, and the size calculation.
        const std::string by_fd = dir_.file("fd.pnm");
        const int fd = ::open(by_fd.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(iPX_save_FD(image.image, fd, 1, 1, pnm_test::kFormat, nullptr), 0);
        ::close(fd);
        EXPECT_EQ(io_test::read_file(by_fd), expected) << command;

        std::vector<uint8_t> block(expected.size() + 100, 0xEE);
        int64_t size = -1;
        EXPECT_EQ(iPX_save_mem(image.image, block.data(), 0, static_cast<int64_t>(block.size()), 1, 1,
                               pnm_test::kFormat, &size, nullptr),
                  0);
        // ASSERT, because the comparison below relies on the reported length and that length has
        // to be right first.
        ASSERT_EQ(size, static_cast<int64_t>(expected.size()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin())) << command;

        int64_t counted = -1;
        EXPECT_EQ(iPX_save_file_size_calc(image.image, pnm_test::kFormat, &counted), 0);
        EXPECT_EQ(counted, static_cast<int64_t>(expected.size()));

        // A block that holds the output exactly is enough; one byte less is an error, not a cut.
        std::vector<uint8_t> exact(expected.size());
        EXPECT_EQ(iPX_save_mem(image.image, exact.data(), 0, static_cast<int64_t>(exact.size()), 1, 1,
                               pnm_test::kFormat, &size, nullptr),
                  0);
        EXPECT_EQ(exact, expected);
        KR_error_clear();
        EXPECT_GT(iPX_save_mem(image.image, exact.data(), 0, static_cast<int64_t>(exact.size()) - 1, 1, 1,
                               pnm_test::kFormat, &size, nullptr),
                  0);
        EXPECT_TRUE(has_code(-2393));
        // After a failure the size is 0, so a caller cannot take a partly filled block for a
        // result.
        EXPECT_EQ(size, 0);
        // Save and load functions return the thread's error count, so records left from the
        // expected failure would spoil the checks for 0 on the next turn.
        KR_error_clear();
    }
}

TEST_F(LoadSave, SaveFormatWordAndPages) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    const std::string source = make("pgmramp -lr 12 3", "p.pgm");
    image_holder image;
    ASSERT_EQ(iPX_load_file(0, source.c_str(), 1, &image.image, nullptr), 0);

    struct word_case {
        const char* name;
        uint32_t word;
        int64_t code;
    };
    const word_case cases[] = {
        {"a.unknownext", 0, -2110},
        // A compression without a format id is not looked up by extension.
        {"b.pgm", FLTR_format_word_make(0, 5), -2110},
        // TIFF is chosen by its extension; its writer is not there yet.
        {"c.tif", 0, -510},
    };
    for (const word_case& c : cases) {
        KR_error_clear();
        EXPECT_GT(iPX_save_file(image.image, dir_.file(c.name).c_str(), c.word, nullptr, 0, 0), 0) << c.name;
        EXPECT_TRUE(has_code(c.code)) << c.name;
        // A save that is refused must not leave an empty file under the requested name.
        EXPECT_FALSE(std::filesystem::exists(dir_.file(c.name))) << c.name;
    }
    KR_error_clear();
    EXPECT_GT(iPX_save_file(nullptr, dir_.file("d.pgm").c_str(), 0, nullptr, 0, 0), 0);
    EXPECT_TRUE(has_code(-401));
    KR_error_clear();

    // A filter that adds pages adds one with overwrite 0 and replaces the file with 1.
    const std::string multi = dir_.file("multi.pgm");
    // The file does not exist yet, so overwrite 0 creates it with page 1; the next call adds page
    // 2.
    ASSERT_EQ(iPX_save_file(image.image, multi.c_str(), 0, nullptr, 1, 0), 0);
    ASSERT_EQ(iPX_save_file(image.image, multi.c_str(), 0, nullptr, 2, 0), 0);
    uint32_t pages = 0;
    EXPECT_EQ(iPX_page_count_get(0, multi.c_str(), &pages, nullptr), 0);
    EXPECT_EQ(pages, 2u);
    // The count above came through the test filter itself; pamfile counts the images
    // independently.
    EXPECT_NE(run("pamfile -count '" + multi + "'").find("2 images"), std::string::npos);
    ASSERT_EQ(iPX_save_file(image.image, multi.c_str(), 0, nullptr, 1, 1), 0);
    EXPECT_NE(run("pamfile -count '" + multi + "'").find("1 image"), std::string::npos);
}

// Bytes let through so far. It is global because the write callback has no argument for user data,
// and the test sets it back to 0 before each save that should fail.
int g_written = 0;
// Stands in for the write operation and reports a short count once the budget is used up. With 15
// bytes written and 10 asked it writes and returns 5; after that it returns 0 without touching the
// file.
int32_t failing_write(int64_t handle, const void* buffer, int32_t count) {
    // The disk fills after 20 bytes.
    const int32_t room = std::max(0, 20 - g_written);
    const int32_t n = std::min(room, count);
    const ssize_t done = n > 0 ? ::write(static_cast<int>(handle), buffer, static_cast<size_t>(n)) : 0;
    g_written += static_cast<int>(done);
    return static_cast<int32_t>(done);
}

TEST_F(LoadSave, FailedSaveLeavesThePreviousFile) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    const std::string source = make("pgmramp -diagonal 64 64", "big.pgm");
    image_holder image;
    ASSERT_EQ(iPX_load_file(0, source.c_str(), 1, &image.image, nullptr), 0);
    const std::string target = dir_.file("keep.pgm");
    // A complete 1 x 1 grey image with value 42, short enough that any change to the file is plain
    // to see.
    const std::vector<uint8_t> previous = {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 42};
    io_test::write_file(target, previous);
    ::chmod(target.c_str(), 0640);

    // The callback stays in force for later saves until the call with three nulls below takes it
    // out. The checks in between are therefore EXPECT: an early return would leave it registered.
    ASSERT_EQ(iPX_file_IO_register(nullptr, failing_write, nullptr), 0);
    g_written = 0;
    // Both ways of saving are tried, replacing the file (1) and adding a page to it (0); a failure
    // in either has to leave the old bytes.
    for (int32_t overwrite : {1, 0}) {
        KR_error_clear();
        EXPECT_GT(iPX_save_file(image.image, target.c_str(), 0, nullptr, 1, overwrite), 0);
        EXPECT_TRUE(has_code(-2393));
        EXPECT_EQ(io_test::read_file(target), previous);
        // Renews the budget, so the next save again breaks off after 20 bytes and not at its very
        // first write.
        g_written = 0;
    }
    iPX_file_IO_register(nullptr, nullptr, nullptr);
    KR_error_clear();
    // The folder should hold big.pgm and keep.pgm and nothing else.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(target).parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "no temporary file stays behind";

    // A successful save replaces it and keeps its permissions.
    ASSERT_EQ(iPX_save_file(image.image, target.c_str(), 0, nullptr, 1, 1), 0);
    EXPECT_EQ(io_test::read_file(target), io_test::read_file(source));
    // The mask keeps the read, write and execute bits of owner, group and others and leaves the
    // set-id and sticky bits out of the comparison.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
}

TEST_F(LoadSave, FullFileSystemLeavesThePreviousFile) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    const std::string mount_point = dir_.file("small");
    std::filesystem::create_directory(mount_point);
    // Mounting needs privileges that an ordinary user lacks, so a refusal skips the test instead
    // of failing it.
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    // Unmounts at the end of the test body, also after a failed ASSERT. That comes before the
    // fixture's temporary folder is destroyed, which could not be removed with a file system still
    // mounted in it.
    struct unmount {
        std::string at;
        ~unmount() { ::umount(at.c_str()); }
    } guard{mount_point};
    // 200 x 200 samples are 40000 bytes, more than the 16k mount can take. The source itself lies
    // in the folder outside the mount.
    const std::string source = make("pgmramp -diagonal 200 200", "large.pgm");
    image_holder image;
    ASSERT_EQ(iPX_load_file(0, source.c_str(), 1, &image.image, nullptr), 0);
    const std::string target = mount_point + "/keep.pgm";
    // The previous file's 4000 bytes fit into the mount, so it is the new save that runs out of
    // room.
    const std::vector<uint8_t> previous(4000, 'k');
    io_test::write_file(target, previous);
    EXPECT_GT(iPX_save_file(image.image, target.c_str(), 0, nullptr, 1, 1), 0);
    EXPECT_EQ(io_test::read_file(target), previous);
}

TEST_F(LoadSave, ClippedSaveWritesTheRectangle) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    // An RGB page and a 1-bit page, because rows held as samples and rows held as run lists need
    // different clipping.
    for (const char* command : {"ppmrainbow -width 300 -height 200 red green blue", "pbmmake -gray 300 200"}) {
        const std::string source = make(command, "whole.pnm");
        image_holder image;
        ASSERT_EQ(iPX_load_file(0, source.c_str(), 1, &image.image, nullptr), 0);
        // Room for the whole page as RGB plus 100 bytes for the header, so even an unclipped write
        // would fit and show up as a wrong size.
        std::vector<uint8_t> block(300 * 200 * 3 + 100);
        int64_t size = 0;
        {
            IO_context_scope io;
            save_record record{};
            // The record is prepared from the image, attached to the context and given its
            // rectangle before WRITE runs, so the filter is expected to write a 100 x 50 page
            // without knowing of the clip.
            ORr_save_clip_rect_init(image.image, io.get(), &record);
            IO_save_record_attach(io.get(), &record);
            // A left edge of 10 is not on a byte boundary, so clipped bitmap rows have to be
            // shifted by two bits and cannot be copied as bytes.
            ASSERT_EQ(ORr_save_clip_rect_set(io.get(), &record, 10, 20, 100, 50), 0);
            IO_mem_IO_set(io.get(), block.data(), static_cast<int64_t>(block.size()), 0);
            EXPECT_EQ(
                ORb_fltrm_WRITE_call_param(FLTRM_KIND_FORMAT, pnm_test::kFormat, io.get(), 1, 1, 0, nullptr, nullptr),
                0);
            // Read while the context still exists; size is declared outside the block because the
            // file is written after it.
            size = IO_mem_file_size_get(io.get());
            // The record is released inside the block, before the context it is attached to goes
            // away.
            ORr_save_record_done(&record);
        }
        const std::string written = dir_.file("clip.pnm");
        io_test::write_file(written, std::vector<uint8_t>(block.begin(), block.begin() + size));
        const plain expected = decode("pamcut -left 10 -top 20 -width 100 -height 50 '" + source + "'");
        const plain got = decode("cat '" + written + "'");
        ASSERT_TRUE(expected.ok()) << command;
        EXPECT_EQ(got.width, 100);
        EXPECT_EQ(got.height, 50);
        EXPECT_EQ(got.samples, expected.samples) << command;
    }
}

// ---- queries ------------------------------------------------------------------------------------------------

TEST_F(LoadSave, PageQueries) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    const std::string first = make("pgmramp -lr 37 5", "one.pgm");
    const std::string second = make("ppmrainbow -width 8 -height 3 red blue", "two.ppm");
    const std::string both = dir_.file("both.pnm");
    std::vector<uint8_t> bytes = io_test::read_file(first);
    const std::vector<uint8_t> tail = io_test::read_file(second);
    // Netpbm images may follow one another in a single file, so joining the two files gives two
    // pages. They differ in size and channels, so a query that answers for the wrong page is
    // noticed.
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    io_test::write_file(both, bytes);

    uint32_t pages = 0;
    EXPECT_EQ(iPX_page_count_get(0, both.c_str(), &pages, nullptr), 0);
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(iPX_page_count_get_mem(bytes.data(), static_cast<int64_t>(bytes.size()), &pages, nullptr), 0);
    EXPECT_EQ(pages, 2u);

    uint32_t format = 0;
    // Starts at -1 so that the 0 checked below has to come from the query.
    int32_t compression = -1;
    PXDIB* info = nullptr;
    EXPECT_EQ(iPX_info_get_param(0, both.c_str(), 2, nullptr, &format, &compression, &info, nullptr), 0);
    EXPECT_EQ(format, pnm_test::kFormat);
    EXPECT_EQ(compression, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(DIB_width_get(info), 8);
    EXPECT_EQ(DIB_height_get(info), 3);
    EXPECT_EQ(DIB_channel_count_get(info), 3);
    // The query hands the info over to the caller, who deletes it.
    DIB_info_delete(info);

    // Page 2 loads the second image.
    image_holder page2;
    ASSERT_EQ(iPX_load_file(0, both.c_str(), 2, &page2.image, nullptr), 0);
    EXPECT_EQ(samples_of(page2.image).samples, decode("cat '" + second + "'").samples);

    // Handles keep their position.
    const int fd = ::open(both.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 5, SEEK_SET);
    // The offset counts from the handle's position: 5 - 5 = 0, the start of the file. Without a
    // negative offset the first header would be cut.
    EXPECT_EQ(iPX_page_count_get_FD_format(0, fd, -5, &pages, nullptr), 0);
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
    ::close(fd);

    // A missing file: -2030 for the count, outputs cleared.
    KR_error_clear();
    // A value other than 0 proves that the failing query clears its output.
    pages = 9;
    EXPECT_EQ(iPX_page_count_get(0, dir_.file("none.pgm").c_str(), &pages, nullptr), 1);
    EXPECT_EQ(records().front().code, -2030);
    EXPECT_EQ(pages, 0u);
}

// ---- stitched tiles ------------------------------------------------------------------------------------------

TEST_F(LoadSave, StitchedTilesMatchPamcut) {
    if (!netpbm_) GTEST_SKIP() << "netpbm is not installed";
    pnm_test::registration tiled{pnm_test::tiled_info, pnm_test::kTiledFormat};
    const std::string path = make("pgmramp -diagonal 37 23", "tiles.pgm");
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    uint32_t across = 0, down = 0;
    EXPECT_EQ(ORr_tile_count_unstitched_get(pnm_test::kTiledFormat, fd, 0, 1, &across, &down, nullptr), 0);
    // Partial tiles count: 37 / 16 rounds up to 3 across and 23 / 12 to 2 down.
    EXPECT_EQ(across, 3u);  // 16 x 12 tiles
    EXPECT_EQ(down, 2u);

    struct block_case {
        bool whole;
        // first is a tile number that starts at 1 and runs row by row, so with 3 tiles across it
        // stands for column (first - 1) % 3 and row (first - 1) / 3. Tile 5 is column 1, row 1,
        // and begins at pixel (16, 12).
        int64_t first, across, down;
        std::string cut;  // pamcut arguments, or empty for an error
    };
    // The edge tiles are cut to the page: the last column is 37 - 32 = 5 wide and the last row 23
    // - 12 = 11 high. Tiles 2 and 3 together are therefore 16 + 5 = 21 wide. Number 0 fails
    // because numbering starts at 1.
    const block_case cases[] = {
        {true, 0, 0, 0, "-left 0 -top 0 -width 37 -height 23"},
        {false, 2, 2, 1, "-left 16 -top 0 -width 21 -height 12"},
        {false, 4, 2, 1, "-left 0 -top 12 -width 32 -height 11"},
        {false, 5, 1, 1, "-left 16 -top 12 -width 16 -height 11"},
        {false, 3, 2, 1, ""},  // passes the last column
        {false, 4, 1, 2, ""},  // passes the last row
        {false, 0, 1, 1, ""},
    };
    for (const block_case& c : cases) {
        KR_error_clear();
        IO_load_options options{{c.first, c.across, c.down}};
        image_holder image;
        // Null options ask for the whole page; otherwise they give the first tile and the block's
        // size in tiles.
        const int32_t status = iPX_load_tiles_stitch_FD_param(fd, 0, 1, c.whole ? nullptr : &options, &image.image,
                                                              nullptr, pnm_test::kTiledFormat);
        if (c.cut.empty()) {
            EXPECT_GT(status, 0) << c.first;
            EXPECT_TRUE(has_code(-3320)) << c.first;
            EXPECT_EQ(image.image, nullptr);
            continue;
        }
        ASSERT_EQ(status, 0) << c.cut;
        const plain expected = decode("pamcut " + c.cut + " '" + path + "'");
        const plain got = samples_of(image.image);
        EXPECT_EQ(got.width, expected.width) << c.cut;
        EXPECT_EQ(got.height, expected.height) << c.cut;
        EXPECT_EQ(got.samples, expected.samples) << c.cut;
    }
    ::close(fd);

    // The named-file road stitches a tiled page when STITCH_TILES asks for it, else reads tile 1.
    for (int32_t stitch : {1, 0}) {
        KR_error_clear();
        // The control is stored with the filter and outlasts the load, so each turn sets it anew
        // and the last one leaves stitching off.
        ASSERT_EQ(ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, pnm_test::kTiledFormat, "STITCH_TILES",
                                     static_cast<uint64_t>(stitch), 4),
                  0);
        image_holder image;
        // The format is named outright, so the load goes to the tiled filter and not to the plain
        // PNM filter that is registered as well.
        ASSERT_EQ(iPX_load_file(pnm_test::kTiledFormat, path.c_str(), 1, &image.image, nullptr), 0)
            << (records().empty() ? std::string() : records().front().text) << " "
            << (records().empty() ? 0 : records().front().code) << " "
            << (records().empty() ? 0 : records().front().value1) << " "
            << (records().empty() ? 0 : records().front().value2);
        // Stitched, the page has its full 37 x 23 size; otherwise the first 16 x 12 tile is the
        // whole result.
        EXPECT_EQ(ORb_width_get(image.image), stitch ? 37 : 16);
        EXPECT_EQ(ORb_height_get(image.image), stitch ? 23 : 12);
        if (stitch) {
            EXPECT_EQ(samples_of(image.image).samples, decode("cat '" + path + "'").samples);
        }
    }
}

}  // namespace
