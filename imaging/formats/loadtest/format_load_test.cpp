// Every format through the public load road, as a caller takes it: PX_load_file into a real page,
// the rows read back with PX_DIB_raster_get, and the pixels compared with a peer decoder's
// (pngtopam, djpeg, ImageMagick). One table row per fixture; fixtures are made by peer tools at
// test time or read from the shared PngSuite. The rows live in the families' folders
// (<fam>_load_rows.cpp, load_rows.h): this runner knows no format.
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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "load_rows.h"
#include "runtime/child_testing.h"

namespace load_test {

namespace {

// Every family's rows by family name: the registrations run before main, in no set order. A
// family may register from more than one file.
std::multimap<std::string, family_rows>& registry() {
    static std::multimap<std::string, family_rows> families;
    return families;
}

}  // namespace

rows_registration::rows_registration(const family_rows& rows) { registry().emplace(rows.family, rows); }

namespace {

// One kind of row of every family, the families in name order.
template <typename Row>
std::vector<Row> collect(std::vector<Row> (*family_rows::*kind)()) {
    std::vector<Row> rows;
    for (const auto& [family, f] : registry()) {
        if (!(f.*kind)) continue;
        const std::vector<Row> more = (f.*kind)();
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

}  // namespace

std::vector<load_row> all_load_rows() { return collect(&family_rows::rows); }
std::vector<damaged_row> all_damaged_rows() { return collect(&family_rows::damaged); }

void write_file(const std::string& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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

void PrintTo(const load_row& row, std::ostream* out) { *out << row.name; }
void PrintTo(const damaged_row& row, std::ostream* out) { *out << row.name; }

}  // namespace load_test

namespace {

using namespace load_test;

namespace fs = std::filesystem;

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

// A fixture maker that exits 77 could not get its file (a sample another package ships, when the
// package cannot be fetched): the row is skipped, as rows whose peer tools are missing are.
constexpr int kFixtureNotHad = 77;
int make_status(const std::string& command) {
    const int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

// The command with {DIR} replaced by the folder of the sources (load_row says which) and {OUT} by
// the fixture's path.
std::string expand(std::string command, const temp_dir& dir, const std::string& out) {
    for (std::string::size_type at; (at = command.find("{DIR}")) != std::string::npos;)
        command.replace(at, 5, dir.path);
    for (std::string::size_type at; (at = command.find("{OUT}")) != std::string::npos;) command.replace(at, 5, out);
    return command;
}

bool make_sources(const temp_dir& dir) {
    const std::string d = dir.path;
    return run("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal -depth 8 " + d + "/src.ppm") &&
           run("/usr/bin/convert " + d + "/src.ppm -colorspace Gray -depth 8 " + d + "/grey.pgm") &&
           run("/usr/bin/convert " + d +
               "/src.ppm \\( -size 61x45 gradient:black-white \\) -alpha off "
               "-compose CopyOpacity -composite -depth 8 " +
               d + "/alpha.pam") &&
           run("/usr/bin/convert " + d + "/src.ppm -resize 17x11! -depth 8 " + d + "/small.ppm") &&
           run("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal -depth 16 " + d + "/src16.ppm") &&
           run("/usr/bin/convert " + d +
               "/src.ppm -fill red -draw 'rectangle 3,3 12,9' -fill black "
               "-draw 'rectangle 20,20 30,25' -depth 8 " +
               d + "/keyed.ppm") &&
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
            if (key == "WIDTH")
                in >> out->width;
            else if (key == "HEIGHT")
                in >> out->height;
            else if (key == "DEPTH")
                in >> depth;
            else if (key == "MAXVAL")
                in >> maxval;
            else
                std::getline(in, key);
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
                v[c] = storage == 32   ? reinterpret_cast<const uint32_t*>(row.data())[at]
                       : storage == 16 ? reinterpret_cast<const uint16_t*>(row.data())[at]
                                       : row[at];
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

std::string row_name(const ::testing::TestParamInfo<load_row>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// The peer's pixels of the file.
bool peer_decode(peer oracle, const std::string& path, picture* out, const char* own_command = nullptr) {
    std::string command;
    switch (oracle) {
        case peer::command: {
            if (!own_command) return false;
            command = own_command;
            for (std::string::size_type at; (at = command.find("{OUT}")) != std::string::npos;)
                command.replace(at, 5, "'" + path + "'");
            const bool parsed = parse_netpbm(output_of(command + " 2>/dev/null"), out);
            out->alpha = false;
            return parsed;
        }
        case peer::pngtopam: command = "/usr/bin/pngtopam -alphapam '" + path + "' 2>/dev/null"; break;
        case peer::djpeg: command = "/usr/bin/djpeg -pnm '" + path + "' 2>/dev/null"; break;
        case peer::djpeg_replicated: command = "/usr/bin/djpeg -nosmooth -pnm '" + path + "' 2>/dev/null"; break;
        case peer::magick: command = "/usr/bin/convert '" + path + "' -depth 16 PAM:- 2>/dev/null"; break;
        case peer::magick_companion: command = "/usr/bin/convert '" + path + ".tif' -depth 16 PAM:- 2>/dev/null"; break;
        case peer::netpbm: {
            // The converter of the file's extension (anytopnm guesses text formats wrong); bitmaps
            // come as PBM, which the parser here takes as 8-bit grey. Netpbm's own formats go
            // through pamtopam at their maxval, so that samples above 8 bits are compared whole.
            static const std::map<std::string, std::string> kByExtension = {
                {".xbm", "xbmtopbm"},  {".xpm", "xpmtoppm"},  {".pcx", "pcxtoppm"}, {".tga", "tgatoppm"},
                {".ras", "rasttopnm"}, {".sgi", "sgitopnm"},  {".gem", "gemtopnm"}, {".iff", "ilbmtoppm"},
                {".mac", "macptopbm"}, {".wbmp", "wbmptopbm"}};
            const std::string extension = fs::path(path).extension().string();
            if (extension == ".pbm" || extension == ".pgm" || extension == ".ppm") {
                command = "/usr/bin/pamtopam < '" + path + "' 2>/dev/null";
                break;
            }
            const auto known = kByExtension.find(extension);
            const std::string tool = known == kByExtension.end() ? "anytopnm" : known->second;
            command = "/usr/bin/" + tool + " '" + path + "' 2>/dev/null | /usr/bin/pamdepth 255 2>/dev/null";
            break;
        }
        case peer::pillow:
            command =
                "/usr/bin/python3 -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert(\"RGB\"); "
                "sys.stdout.buffer.write(b\"P6 %d %d 255\\n\" % i.size + i.tobytes())' '" +
                path + "' 2>/dev/null";
            break;
        case peer::tiff2rgba: {
            // libtiff's RGBA decode of a contiguous uncompressed copy (tiffcp makes planes
            // contiguous only from uncompressed ones); it drops 16-bit alpha, so the alpha samples
            // come from ImageMagick's read of the same copy.
            const std::string plain = "'" + path + ".plain.tif'", copy = "'" + path + ".contig.tif'",
                              rgb = "'" + path + ".rgb.tif'";
            if (!run("/usr/bin/tiffcp -c none '" + path + "' " + plain + " && /usr/bin/tiffcp -p contig " + plain +
                     " " + copy + " && /usr/bin/tiff2rgba -n " + copy + " " + rgb))
                return false;
            picture alpha;
            if (!parse_netpbm(output_of("/usr/bin/convert " + rgb + " -depth 16 PAM:- 2>/dev/null"), out) ||
                !parse_netpbm(output_of("/usr/bin/convert " + copy + " -alpha extract -depth 16 PGM:- 2>/dev/null"),
                              &alpha) ||
                alpha.rgba.size() != out->rgba.size())
                return false;
            for (size_t i = 3; i < out->rgba.size(); i += 4) out->rgba[i] = alpha.rgba[i - 3];
            out->alpha = true;
            command.clear();
            break;
        }
    }
    if (!command.empty() && !parse_netpbm(output_of(command), out)) return false;
    // pngtopam -alphapam always writes an alpha plane; an opaque one means the file has none.
    bool opaque = true;
    for (size_t i = 3; i < out->rgba.size() && opaque; i += 4) opaque = out->rgba[i] == 65535;
    if (opaque) out->alpha = false;
    return true;
}

// QVX_LOADTEST_MAKE_ONLY names a folder: each row then makes its fixture, leaves a copy there and
// ends (true), for the tests that run over the same files (camera RAW identification must take
// none of them).
bool fixture_kept(const std::string& path, const char* name) {
    const char* keep = std::getenv("QVX_LOADTEST_MAKE_ONLY");
    if (!keep || !*keep) return false;
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '_');
    std::error_code ec;
    fs::copy_file(path, fs::path(keep) / flat, fs::copy_options::overwrite_existing, ec);
    return true;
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
        const int made = make_status(expand(row.make, dir, path));
        if (made == kFixtureNotHad) GTEST_SKIP() << "the fixture could not be had: " << expand(row.make, dir, path);
        ASSERT_EQ(made, 0) << expand(row.make, dir, path);
    } else {
        path = std::string(QVX_TESTDATA_DIR) + "/" + row.name;
    }
    if (fixture_kept(path, row.name)) return;
    picture theirs, ours;
    ASSERT_TRUE(peer_decode(row.oracle, path, &theirs, row.peer_command)) << "the peer cannot read " << path;

    HIORRA image = nullptr;
    if (row.controls) row.controls(true);
    const int32_t loaded =
        row.page == 1 ? PX_load_file(path.c_str(), &image) : PX_fltr_load_file(path.c_str(), row.page, &image);
    // The records are read before the controls go back: setting them starts a new call.
    const std::vector<int64_t> recorded = warnings();
    if (row.controls) row.controls(false);
    ASSERT_EQ(loaded, 0) << path;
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
    // bad counts pixels: a pixel with several samples past the limit counts once.
    size_t bad = 0, first = 0, last_bad_pixel = 0, keyed_pixels = 0, keyed_matches = 0;
    for (size_t i = 0; i < ours.rgba.size(); ++i) {
        if (i % 4 == 3 && keyed) {
            if (theirs.rgba[i] == 0) {
                ++keyed_pixels;
                const uint16_t* o = &ours.rgba[i - 3];
                keyed_matches +=
                    o[0] == transparent.red * 257 && o[1] == transparent.green * 257 && o[2] == transparent.blue * 257;
            }
            continue;
        }
        const int64_t pixel = static_cast<int64_t>(i / 4);
        const bool edge = pixel % ours.width == ours.width - 1 || pixel / ours.width == ours.height - 1;
        const int diff = std::abs(int{ours.rgba[i]} - int{theirs.rgba[i]});
        worst = std::max(worst, diff);
        if (diff > (edge ? edge_limit : inner_limit) && (bad == 0 || i / 4 != last_bad_pixel)) {
            if (bad++ == 0) first = i;
            last_bad_pixel = i / 4;
        }
    }
    // Pixels (not samples) past the tolerance, where a row allows a share of them.
    const size_t allowed = static_cast<size_t>(row.stray_share * static_cast<double>(ours.rgba.size() / 4));
    EXPECT_LE(bad, allowed) << "first difference at pixel " << first / 4 << " channel " << first % 4 << ": "
                            << ours.rgba[first] << " vs " << theirs.rgba[first] << "; largest " << worst / 257.0;
    if (row.keyed) {
        ASSERT_TRUE(keyed) << "the fixture has no transparent colour";
        ASSERT_GT(keyed_pixels, 0u) << "no pixel has the fixture's transparent colour";
    }
    if (keyed && keyed_pixels > 0 && row.warning == 0) {
        EXPECT_EQ(transparency, 1);
        // Samples of 8 bits or fewer (palette and low-depth grey pages) name the colour exactly
        // (with several transparent palette entries, the last is the page's colour and only its
        // pixels match).
        if (depth <= 8) {
            const size_t expected = row.keyed ? keyed_pixels : 1;
            EXPECT_GE(keyed_matches, expected) << "transparent colour " << int(transparent.red) << ","
                                               << int(transparent.green) << "," << int(transparent.blue);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FormatLoad, ::testing::ValuesIn(all_load_rows()), row_name);

// ---- damaged and hostile files ------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory needs far more address space than the children's limit allows, so
// there the limit is on each allocation instead: above 1 GiB, malloc gives null and operator new
// ends the process, which a row reports as a load that did not end normally.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024:allocator_may_return_null=1"; }
#endif

// What a damaged load may take, however the file is damaged (the sanitizers slow every step).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::microseconds kDamagedLoadLimit{10'000'000};
#else
constexpr std::chrono::microseconds kDamagedLoadLimit{1'000'000};
#endif

class DamagedLoad : public ::testing::TestWithParam<damaged_row> {
protected:
    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, pngcheck or ImageMagick missing";
    }
};

std::string damaged_name(const ::testing::TestParamInfo<damaged_row>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

TEST_P(DamagedLoad, LoadsWithAWarningOrFailsWithTheFaultsCode) {
    const damaged_row& row = GetParam();
    temp_dir dir;
    const std::string path = dir.file(row.name);
    bytes file;
    if (row.make) {
        ASSERT_TRUE(make_sources(dir));
        const int made = make_status(expand(row.make, dir, path));
        if (made == kFixtureNotHad) GTEST_SKIP() << "the fixture could not be had: " << expand(row.make, dir, path);
        ASSERT_EQ(made, 0) << expand(row.make, dir, path);
        file = read_file(path);
    }
    ASSERT_TRUE(row.damage(file));
    write_file(path, file);
    if (fixture_kept(path, row.name)) return;
    if (*row.peer_check) {
        EXPECT_NE(output_of(expand(row.peer_check, dir, path)).find(row.peer_says), std::string::npos)
            << "the peer does not see the damage";
    }
    // The load runs in a child with 1 GiB of address space (under AddressSanitizer, allocations of
    // at most 1 GiB): a header that made the reader ask for more would fail the allocation (-1000),
    // or end the child, instead of being refused by its size.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test_child::limit_address_space(uint64_t{1} << 30);
        // What an application watching the records sees as they are made.
        int64_t errors_seen = 0;
        PX_err_callback_set(
            &errors_seen,
            [](void* user, uint32_t, int32_t, int64_t, int32_t level, int64_t, int64_t, const char*, const char*) {
                if (level == 0) ++*static_cast<int64_t*>(user);
            },
            nullptr);
        HIORRA image = nullptr;
        const auto started = std::chrono::steady_clock::now();
        const int32_t status = row.format != 0 ? PX_fltr_load_file_format(row.format, path.c_str(), row.page, &image)
                               : row.page == 1 ? PX_load_file(path.c_str(), &image)
                                               : PX_fltr_load_file(path.c_str(), row.page, &image);
        const auto took = std::chrono::steady_clock::now() - started;
        PX_err_callback_set(nullptr, nullptr, nullptr);
        const std::vector<int64_t> w = warnings();
        bool warned = row.warning == kAnyWarning ? !w.empty() : std::find(w.begin(), w.end(), row.warning) != w.end();
        if (warned && row.warning_says) {
            warned = false;
            for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
                int64_t code = 0;
                int32_t level = 0;
                char text[512] = {};
                PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, text,
                                  sizeof text);
                warned |= level == 1 && code == row.warning && std::strstr(text, row.warning_says) != nullptr;
            }
        }
        const int64_t microseconds = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
        int64_t result[5] = {status, first_error(), warned ? 1 : 0, errors_seen, microseconds};
        if (image) PX_image_delete(image);
        const ssize_t written = ::write(pipe_fds[1], result, sizeof(result));
        ::_exit(written == sizeof(result) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    int64_t result[5] = {};
    const ssize_t got = ::read(pipe_fds[0], result, sizeof(result));
    ::close(pipe_fds[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
        << "the load did not end normally: "
        << (WIFSIGNALED(wait_status) ? "signal " + std::to_string(WTERMSIG(wait_status))
                                     : "exit status " + std::to_string(WEXITSTATUS(wait_status)));
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof(result)));
    // A hostile file is answered at once: a reader that walked rows or runs the data does not
    // hold, or a header's counts, would take far longer than this.
    RecordProperty("load_us", std::to_string(result[4]));
    EXPECT_LT(result[4], kDamagedLoadLimit.count()) << "the load took " << result[4] << " us";
    if (row.error != 0) {
        EXPECT_NE(result[0], 0);
        EXPECT_EQ(result[1], row.error);
    } else {
        EXPECT_EQ(result[0], 0) << "error " << result[1];
        EXPECT_EQ(result[2], 1) << "no warning " << row.warning << " recorded";
        // The damage a load gets past is a warning when it is recorded, not an error taken back.
        EXPECT_EQ(result[3], 0) << "the record callback was handed errors";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedLoad, ::testing::ValuesIn(all_damaged_rows()), damaged_name);

// ---- a huge page for every format ----------------------------------------------------------------

// Formats whose page size no file header names: the caller's controls give it (headerless fax and
// camera data, text pages), or the format has fixed sizes only.
const std::map<uint32_t, const char*> kNoHeaderSize = {
    {11, "G3: headerless, the size is the caller's"},    {12, "G4: headerless, the size is the caller's"},
    {53, "G32D: headerless, the size is the caller's"},  {58, "RAW: headerless, the size is the caller's"},
    {109, "LZW: headerless, the size is the caller's"},  {114, "HLDCRAW: headerless, the size is the caller's"},
    {41, "TXT: the page is the caller's page controls"}, {24, "MAC: every page is 576 x 720"},
    {29, "PCD: the image pacs have fixed sizes"},
};

// Every format whose file names its page size has a damaged row (its name holding "huge") whose
// header claims the format's largest page: DamagedLoad then answers it with a code, never a
// signal, under the 1 GiB limit. The rows' files are detected to learn which format each is.
TEST(HugeHeaderRows, EveryFormatThatNamesItsSizeHasOne) {
    if (!tools_present()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, pngcheck or ImageMagick missing";
    // The components' formats are listed once they are attached.
    PX_comm_comp_attach("MED");
    PX_comm_comp_attach("LZW");
    temp_dir dir;
    ASSERT_TRUE(make_sources(dir));
    std::map<uint32_t, std::vector<std::string>> covered;
    for (const damaged_row& row : all_damaged_rows()) {
        if (std::string(row.name).find("huge") == std::string::npos) continue;
        const std::string path = dir.file(fs::path(row.name).filename().string());
        bytes file;
        if (row.make) {
            if (make_status(expand(row.make, dir, path)) != 0) continue;
            file = read_file(path);
        }
        if (!row.damage(file)) continue;
        write_file(path, file);
        uint32_t format = row.format;
        if (format == 0) PX_fltr_detect_file(path.c_str(), &format);
        covered[format].push_back(row.name);
    }
    int32_t count = 0;
    ASSERT_EQ(PX_fltr_formatlist_get(0, nullptr, 0, &count), 0);
    std::vector<uint32_t> formats(static_cast<size_t>(count));
    ASSERT_EQ(PX_fltr_formatlist_get(0, formats.data(), count, &count), 0);
    std::string missing;
    for (const uint32_t format : formats) {
        if (covered.count(format) || kNoHeaderSize.count(format)) continue;
        char name[64] = {};
        PX_fltr_info_get(format, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
        missing += " " + std::to_string(format) + " (" + name + ")";
    }
    EXPECT_TRUE(missing.empty()) << "formats without a huge-header row:" << missing;
}

}  // namespace
