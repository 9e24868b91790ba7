// The PNG writer through the library's load and save roads: files of every colour type and depth
// that ImageMagick makes are loaded, saved as PNG, checked by pngcheck and read back by
// ImageMagick and Pillow with the source's pixels.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pxcore/pximage.h>

#include "io/fltrm.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "png_pvt.h"
#include "runtime/file_testing.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"

namespace {

// Tests declare this ahead of their loaded_page, so the page is deleted before the directory
// object is destroyed.
class temp_dir : public pxcore_testing::temp_dir {
public:
    temp_dir() : pxcore_testing::temp_dir("pxpngw") {}
};

// Runs the command through the shell with stderr folded into stdout, and is true only for exit
// status 0. The output is handed over even when the command failed, so callers can show the tool's
// message. In a pipeline only the last command's stderr and status would count.
bool run(const std::string& command, std::string* out = nullptr) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char chunk[65536];
    // Appending by length keeps zero bytes, which raw pixel output from magick_pixels is full of.
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    // pclose gives the wait status, or -1 on failure, so a command killed by a signal counts as
    // failed too.
    const int status = ::pclose(pipe);
    if (out) *out = std::move(text);
    return status == 0;
}

bool have(const char* tool) { return pxcore_testing::tool_available(tool); }

// Owns one loaded image for the length of a scope. The image stays null when the load gave none,
// so tests assert on status before using it. It must not be copied, since both copies would delete
// the same image.
struct loaded_page {
    HIORRA image = nullptr;
    int32_t status = 0;
    explicit loaded_page(const std::string& name, void* controls = nullptr) {
        KR_error_clear();
        status = iPX_load_file_param(0, name.c_str(), 1, &image, nullptr, controls);
    }
    ~loaded_page() {
        if (image) iPX_image_delete(image);
    }
};

// Saves with deflate compression. The controls pointer is passed straight through, so it must
// point to a PngControlBlock that outlives the call, or be null.
int32_t save_png(HIORRA image, const std::string& name, void* controls = nullptr) {
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(FMT_PNG, FLTR_COMPRESSION_DEFLATE), nullptr,
                               1, 1, controls);
}

// The pixels as 16-bit RGBA, as ImageMagick reads them.
std::string magick_pixels(const std::string& name) {
    // Raw samples carry no header: a 37x23 image gives 37 * 23 * 8 = 6808 bytes, and so would a
    // 23x37 one. Failure is returned as text and not reported here, so it shows up as a mismatch
    // against good pixels.
    std::string out;
    if (!run("convert '" + name + "' -depth 16 rgba:-", &out)) return "failed: " + out;
    return out;
}

// The Python that has Pillow: the system's first (another one may come first on PATH).
const std::string& pillow_python() {
    // The static local makes the probe run once per process, on first use. An empty string means
    // that neither interpreter could import PIL, which is what have_pillow tests.
    static const std::string python = [] {
        for (const char* p : {"/usr/bin/python3", "python3"}) {
            if (std::system((std::string(p) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return std::string(p);
        }
        return std::string();
    }();
    return python;
}
bool have_pillow() { return !pillow_python().empty(); }

// The pixels as RGBA, as Pillow reads them (16-bit greys through "I", everything else as RGBA).
std::string pillow_pixels(const std::string& name) {
    std::string out;
    // The script travels inside double quotes on the shell's command line, so it may use only
    // single quotes and nothing the shell expands there, such as a dollar sign. It prints the
    // size, which magick_pixels can't show, and a hash in place of the pixel list. The "I" modes
    // skip the RGBA conversion because that would reduce 16-bit greys to 8 bits.
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
        "print(im.size, im.mode if im.mode.startswith('I') else '')\n"
        "im = im if im.mode.startswith('I') else im.convert('RGBA')\n"
        "import hashlib\nprint(hashlib.sha1(repr(list(im.getdata())).encode()).hexdigest())\n";
    if (!run(pillow_python() + " -c \"" + script + "\" '" + name + "'", &out)) return "failed: " + out;
    return out;
}

// The last word of args is the ImageMagick format prefix, and whatever stands before it is
// options.
struct colour_case {
    const char* what;
    const char* args;  // ImageMagick arguments making the source from a small built-in image
};

TEST(PngWrite, EveryColourTypeAndDepthReadsBackWithTheSourcePixels) {
    if (!have("convert") || !have("pngcheck")) GTEST_SKIP() << "ImageMagick or pngcheck missing";
    // The explicit bit-depth and color-type defines hold ImageMagick to the wanted form, as it may
    // otherwise pick a smaller one. The alpha cases use 'i/w', column over width, so alpha rises
    // from 0 at the left to 36/37 at the right and a misplaced or dropped alpha sample changes the
    // pixels.
    const colour_case cases[] = {
        {"palette 1 bit", "-colors 2 -type palette -define png:bit-depth=1 PNG8"},
        {"palette 4 bit", "-colors 16 -type palette PNG8"},
        {"palette 8 bit", "-colors 200 -type palette PNG8"},
        {"grey 1 bit", "-colorspace gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0 PNG"},
        {"grey 2 bit", "-colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 PNG"},
        {"grey 4 bit", "-colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 PNG"},
        {"grey 8 bit", "-colorspace gray -depth 8 -define png:color-type=0 PNG"},
        {"grey 16 bit", "-colorspace gray -depth 16 -define png:color-type=0 PNG"},
        {"rgb 8 bit", "PNG24"},
        {"rgb 16 bit", "-depth 16 PNG48"},
        {"grey alpha 8 bit", "-colorspace gray -alpha set -channel A -fx 'i/w' -define png:color-type=4 PNG"},
        {"grey alpha 16 bit",
         "-colorspace gray -depth 16 -alpha set -channel A -fx 'i/w' -define png:color-type=4 PNG"},
        {"rgba 8 bit", "-alpha set -channel A -fx 'i/w' PNG32"},
        {"rgba 16 bit", "-depth 16 -alpha set -channel A -fx 'i/w' PNG64"},
    };
    temp_dir dir;
    for (const colour_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file("src.png"), out = dir.file("out.png");
        std::string args = c.args;
        // Splits at the last space: "-depth 16 PNG48" gives the options "-depth 16" and the format
        // "PNG48", while "PNG24" has no space and is all format.
        const size_t space = args.rfind(' ');
        const std::string format = space == std::string::npos ? args : args.substr(space + 1);
        const std::string options = space == std::string::npos ? "" : args.substr(0, space);
        // The odd width leaves rows that end inside a byte at low depths: 37 pixels take 5 bytes
        // at 1 bit with 3 bits spare, and 19 bytes at 4 bits with half a byte spare. The
        // exclamation mark forces the size whatever the aspect ratio.
        ASSERT_TRUE(run("convert rose: -resize 37x23! " + options + " " + format + ":'" + src + "'"));
        loaded_page page(src);
        ASSERT_EQ(page.status, 0);
        ASSERT_EQ(save_png(page.image, out), 0);
        std::string check;
        EXPECT_TRUE(run("pngcheck -v '" + out + "'", &check)) << check;
        // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes,
        // as EXPECT_EQ would.
        EXPECT_TRUE(magick_pixels(out) == magick_pixels(src));
        if (have_pillow()) {
            EXPECT_EQ(pillow_pixels(out), pillow_pixels(src));
        }
    }
}

// Saves one 4-bit grey source twice, changing a single control. The colour type in the file must
// follow the control, while depth and pixels stay the same in both.
TEST(PngWrite, GreyPaletteSavedAsGreyWhenAsked) {
    if (!have("convert") || !have("pngcheck")) GTEST_SKIP() << "ImageMagick or pngcheck missing";
    temp_dir dir;
    const std::string src = dir.file("src.png"), out = dir.file("out.png");
    ASSERT_TRUE(run("convert rose: -colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 PNG:'" +
                    src + "'"));
    struct grey_case {
        int32_t as_grey;
        const char* expected;
    };
    for (const grey_case c : {grey_case{1, "4-bit grayscale"}, grey_case{0, "4-bit palette"}}) {
        SCOPED_TRACE(c.as_grey);
        loaded_page page(src);
        ASSERT_EQ(page.status, 0);
        // Starting from the defaults means that the one field set below is the only difference
        // between the two saves.
        PngControlBlock controls = PNG_control_defaults();
        controls.save_indexed_gray_as_gray = c.as_grey;
        ASSERT_EQ(save_png(page.image, out, &controls), 0);
        std::string check;
        ASSERT_TRUE(run("pngcheck -v '" + out + "'", &check)) << check;
        EXPECT_NE(check.find(c.expected), std::string::npos) << check;
        EXPECT_TRUE(magick_pixels(out) == magick_pixels(src));
    }
}

// Loads src and saves it as out at the compression level: pngcheck's verbose report, empty (with
// the failure recorded) when the load, the save or the check failed.
std::string save_at_level_and_check(const std::string& src, const std::string& out, uint32_t level) {
    loaded_page page(src);
    // ASSERT macros return without a value and so can't be used in a function that returns a
    // string. Failures are recorded without leaving, and the empty result tells the caller to
    // stop.
    EXPECT_EQ(page.status, 0);
    PngControlBlock controls = PNG_control_defaults();
    controls.comp_level = level;
    // The status is tested first, so a failed load never reaches the save with a null image.
    if (page.status != 0 || save_png(page.image, out, &controls) != 0) {
        ADD_FAILURE() << "load or save failed at level " << level;
        return {};
    }
    std::string check;
    if (!run("pngcheck -v '" + out + "'", &check)) {
        ADD_FAILURE() << check;
        return {};
    }
    return check;
}

TEST(PngWrite, LargeImageSpreadsOverIdatChunksOfAtMost32768Bytes) {
    if (!have("convert") || !have("pngcheck")) GTEST_SKIP() << "ImageMagick or pngcheck missing";
    temp_dir dir;
    const std::string src = dir.file("noise.png"), out = dir.file("out.png");
    // Random samples hardly compress: 400 * 300 * 3 = 360000 bytes need eleven chunks of 32768
    // when stored, so the image data can't fit in a single IDAT.
    ASSERT_TRUE(run("convert -size 400x300 xc: +noise Random -depth 8 PNG24:'" + src + "'"));
    // 0 to 9 is zlib's range of levels, with 0 storing the data uncompressed. 77 lies outside it,
    // and the save must still succeed and give the same pixels.
    for (uint32_t level : {0u, 1u, 6u, 9u, 77u}) {
        SCOPED_TRACE(level);
        const std::string check = save_at_level_and_check(src, out, level);
        ASSERT_FALSE(check.empty());
        size_t idat = 0;
        // Each search starts one character past the last hit, so every IDAT line of the report is
        // visited once.
        for (size_t at = check.find("chunk IDAT"); at != std::string::npos; at = check.find("chunk IDAT", at + 1)) {
            unsigned length = 0;
            // The suppressed %*s skips the offset together with its comma and is not counted, so a
            // match returns 1 for the length alone.
            ASSERT_EQ(std::sscanf(check.c_str() + at, "chunk IDAT at offset %*s length %u", &length), 1);
            EXPECT_LE(length, 32768u);
            ++idat;
        }
        EXPECT_GT(idat, 1u);
        EXPECT_TRUE(magick_pixels(out) == magick_pixels(src));
    }
}

// Rows wider than the encoder's window, rows the window's end cuts at many places, and tiny rows:
// each row reaches the encoder whole or in pieces, and the file must still read back exactly.
TEST(PngWrite, RowsOfEveryWidthAgainstTheWindowReadBack) {
    if (!have("convert") || !have("pngcheck")) GTEST_SKIP() << "ImageMagick or pngcheck missing";
    temp_dir dir;
    // With the filter byte that PNG puts before each row, these rows take 36001, 3280 and 10
    // bytes. The first is longer than deflate's 32768-byte window. Ten of the second make 32800,
    // so the tenth crosses that boundary by 32 bytes, and later rows cross it at other places.
    for (const char* size : {"12000x5", "1093x61", "3x2000"}) {
        SCOPED_TRACE(size);
        const std::string src = dir.file("src.png"), out = dir.file("out.png");
        ASSERT_TRUE(run(std::string("convert -size ") + size + " gradient:red-blue +noise Gaussian -depth 8 PNG24:'" +
                        src + "'"));
        for (uint32_t level : {1u, 6u}) {
            ASSERT_FALSE(save_at_level_and_check(src, out, level).empty()) << level;
            EXPECT_TRUE(magick_pixels(out) == magick_pixels(src)) << level;
        }
    }
}

// The application's answers to the offered pHYs items replace the computed values.
int32_t answer_phys(void*, IO_metad_item* it) {
    // Static because the item only receives its address, and the value has to exist after this
    // function returns.
    static const uint32_t kX = 5000;
    // Only the horizontal value is answered. Returning 0 for every other item, the vertical one
    // included, leaves the computed value in place.
    if (it->level == 2 && it->name && std::strcmp(it->name, "XAxis") == 0) {
        it->value = &kX;
        it->type = METAD_UINT32;
        it->count = 1;
        return 1;
    }
    return 0;
}

TEST(PngWrite, ResolutionBecomesPhys) {
    if (!have("convert") || !have("pngcheck")) GTEST_SKIP() << "ImageMagick or pngcheck missing";
    temp_dir dir;
    const std::string src = dir.file("src.png"), out = dir.file("out.png");
    // 300 pixels per inch divided by 0.0254 metres per inch is 11811.02, which pHYs holds as the
    // whole number 11811.
    ASSERT_TRUE(run("convert rose: -units PixelsPerInch -density 300 PNG24:'" + src + "'"));
    loaded_page page(src);
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(save_png(page.image, out), 0);
    std::string check;
    ASSERT_TRUE(run("pngcheck -v '" + out + "'", &check)) << check;
    EXPECT_NE(check.find("11811 pixels/meter"), std::string::npos) << check;
    // The callback is process-wide and not tied to the image or the save, so it is set around this
    // one call.
    iPX_fltr_metad_callback_set(nullptr, answer_phys, nullptr, nullptr);
    const int32_t status = save_png(page.image, out);
    // Removed before the status is asserted, because a failing ASSERT leaves the test and would
    // otherwise carry the callback into later ones.
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(run("pngcheck -v '" + out + "'", &check)) << check;
    // The answered 5000 stands beside the computed 11811, showing that one axis can be replaced
    // without the other.
    EXPECT_NE(check.find("5000x11811 pixels/meter"), std::string::npos) << check;
}

// A page that came with a profile keeps it: saved again, the file carries it in iCCP with the
// same description (exiftool).
TEST(PngWrite, ThePagesProfileIsEmbedded) {
    const char* profile = "/usr/share/color/icc/ghostscript/srgb.icc";
    if (!have("convert") || !have("pngcheck") || !have("exiftool") || access(profile, R_OK) != 0) {
        GTEST_SKIP() << "ImageMagick, pngcheck, exiftool or the Ghostscript profiles missing";
    }
    temp_dir dir;
    const std::string src = dir.file("src.png"), out = dir.file("out.png");
    ASSERT_TRUE(run("convert rose: -profile " + std::string(profile) + " PNG24:'" + src + "'"));
    loaded_page page(src);
    ASSERT_EQ(page.status, 0);
    ASSERT_EQ(save_png(page.image, out), 0);
    std::string check;
    ASSERT_TRUE(run("pngcheck -v '" + out + "'", &check)) << check;
    EXPECT_NE(check.find("chunk iCCP"), std::string::npos) << check;
    std::string before, after;
    ASSERT_TRUE(run("exiftool -s3 -ProfileDescription '" + src + "'", &before));
    ASSERT_TRUE(run("exiftool -s3 -ProfileDescription '" + out + "'", &after));
    // Without this check, two files lacking a description would compare equal and pass.
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
}

TEST(PngWrite, SaveThatDoesNotFitFailsCleanly) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.png");
    // 300 * 200 * 3 = 180000 random bytes stay far above the larger capacity tried below, at
    // whatever compression.
    ASSERT_TRUE(run("convert -size 300x200 xc: +noise Random PNG24:'" + src + "'"));
    loaded_page page(src);
    ASSERT_EQ(page.status, 0);
    // Room for the header chunks but not the image data, and not even the signature.
    for (int64_t capacity : {int64_t{5000}, int64_t{4}}) {
        // The block is exactly as large as the capacity announced, so a write past the limit would
        // leave the vector's memory.
        std::vector<uint8_t> block(static_cast<size_t>(capacity));
        int64_t size = 0;
        KR_error_clear();
        // Any nonzero status will do: the test demands that the save fails, not a particular code.
        EXPECT_NE(iPX_save_mem(page.image, block.data(), 0, capacity, 1, 1,
                               FLTR_format_word_make(FMT_PNG, FLTR_COMPRESSION_DEFLATE), &size, nullptr),
                  0)
            << capacity;
    }
    // The loop ends on an expected error, which is cleared so that it does not linger after the
    // test.
    KR_error_clear();
}

}  // namespace

namespace {

// Items the application hands the writer, in order.
struct supplied_item {
    std::string name;
    // 1 opens a group, 2 is a value and 3 closes the group of the same name.
    int32_t level;
    int32_t type = 0;
    std::string value = {};  // bytes of the value (text form: the text)
    // Counts elements, not bytes: the three 16-bit samples of tRNS are 6 bytes with a count of 3.
    int32_t count = 0;
};
// supply_add hands out pointers into these strings, so the list must not change while a save is
// running.
std::vector<supplied_item> g_supply;
// Index of the next item to hand out. Nothing rewinds it by itself, so a test sets it to 0 before
// each save that uses a supply.
size_t g_next = 0;

// Hands out one item per call and returns 1, then 0 once the list is used up, which ends the
// supply.
int32_t supply_add(void*, IO_metad_item* it) {
    if (g_next >= g_supply.size()) return 0;
    const supplied_item& s = g_supply[g_next++];
    it->name = s.name.c_str();
    // Only the outer PNG group carries an id. Everything else passes 0 and is told apart by its
    // name.
    it->id = s.name == "PNG" ? 33 : 0;
    it->level = s.level;
    it->type = s.type;
    // Opening and closing items have no value, and their empty string becomes a null pointer.
    it->value = s.value.empty() ? nullptr : s.value.data();
    it->count = s.count;
    return 1;
}

// Items the reader reports: name -> value as text (text form) or the first 32-bit value.
std::vector<std::pair<std::string, std::string>> g_reported;
// Reads each value up to a terminating zero, so it may be installed only while the text form is
// set: a binary 32-bit value has no terminator.
int32_t collect_get(void*, IO_metad_item* it) {
    if (it->level == 2 && it->name && it->value) {
        g_reported.emplace_back(it->name, std::string(static_cast<const char*>(it->value)));
    }
    return 0;
}

// Returns the first item of that name, so repeated names hide the later ones. The marker for a
// missing item can't be mistaken for an empty value.
std::string reported(const std::string& name) {
    for (const auto& [k, v] : g_reported) {
        if (k == name) return v;
    }
    return "(none)";
}

// Copies the value in the machine's own byte order, the way the binary form passes integers in
// memory: 5 becomes 05 00 00 00 on a little-endian machine.
std::string bytes_of(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Switches the process-wide metadata form for one scope. The destructor returns it to "binary" and
// removes all four callbacks, which also covers tests that a failing ASSERT leaves early.
struct metadata_form {
    explicit metadata_form(const char* form) {
        // The length includes the terminating zero, so "text" passes 5, and "binary" in the
        // destructor passes 7.
        iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, form, static_cast<int32_t>(std::strlen(form) + 1),
                           nullptr);
    }
    ~metadata_form() {
        iPX_gctrl_item_set("FLTR.METADATA_FORMAT", GCTRL_TYPE_TEXT, "binary", 7, nullptr);
        iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    }
};

// Gives one line of fields separated by bars, with None for a missing entry. The comment is cut to
// 12 characters plus its full length, and the profile to 8 hash digits. The exit status is not
// looked at: a failed script returns its error text, which then fails the caller's comparison.
std::string pillow_info(const std::string& name) {
    std::string out;
    const std::string script =
        "import sys, hashlib\nfrom PIL import Image\nim = Image.open(sys.argv[1])\ni = im.info\n"
        "print(i.get('Title'), '|', i.get('Comment', '')[:12], len(i.get('Comment', '')), '|', i.get('Author'), '|',"
        " hashlib.sha1(i.get('icc_profile', b'')).hexdigest()[:8], '|', i.get('gamma'), '|', i.get('transparency'))\n";
    run(pillow_python() + " -c \"" + script + "\" '" + name + "'", &out);
    return out;
}

TEST(PngWrite, MetadataItemsBecomeChunks) {
    if (!have("convert") || !have("pngcheck") || !have_pillow())
        GTEST_SKIP() << "ImageMagick, pngcheck or Pillow missing";
    temp_dir dir;
    const std::string src = dir.file("src.png"), out = dir.file("out.png");
    ASSERT_TRUE(run("convert rose: PNG24:'" + src + "'"));
    loaded_page page(src);
    ASSERT_EQ(page.status, 0);
    // Bytes that do not compress: the compressed chunk outgrows the profile.
    std::string profile(5000, '\0');
    // A fixed seed gives the same bytes on every run. The top byte of each state is used, since
    // the low bits of such a generator repeat after short periods.
    uint32_t lcg = 1;
    for (char& b : profile) b = static_cast<char>((lcg = lcg * 1103515245u + 12345u) >> 24);
    // The same bytes go to disk so that Python can compute the expected hash independently of the
    // writer.
    pxcore_testing::write_file(dir.file("profile.bin"), profile.data(), profile.size());
    std::string comment;
    // 13 characters 300 times make 3900, the length expected from Pillow below.
    for (int i = 0; i < 300; ++i) comment += "compressible ";
    const uint16_t key[3] = {10, 20, 30};
    // One PNG group holding a group or a single value for each chunk, in the order they are handed
    // over. Four entries are there to be refused: the value before the PNG group opens, the Width
    // inside IHDR, the plain IHDR value, and ab1x, whose digit makes it no valid chunk type. The
    // samples in tRNS are a transparent colour, as the source is an RGB image without alpha.
    g_supply = {
        {"Ignored", 2, METAD_ASCII, "before the group", 16},
        {"PNG", 1},
        {"tEXt", 1},
        {"Keyword", 2, METAD_ASCII, "Title", 5},
        {"Text", 2, METAD_ASCII, "Rose", 4},
        {"tEXt", 3},
        {"zTXt", 1},
        {"Keyword", 2, METAD_ASCII, "Comment", 7},
        {"Text", 2, METAD_ASCII, comment, static_cast<int32_t>(comment.size())},
        {"zTXt", 3},
        {"iTXt", 1},
        {"Keyword", 2, METAD_ASCII, "Author", 6},
        {"CompressionFlag", 2, METAD_UINT8, std::string(1, '\1'), 1},
        {"Text", 2, METAD_ASCII, "Somebody", 8},
        {"iTXt", 3},
        {"iCCP", 1},
        {"ProfileName", 2, METAD_ASCII, "tiny", 4},
        {"ProfileData", 2, METAD_UNDEFINED, profile, static_cast<int32_t>(profile.size())},
        {"iCCP", 3},
        {"IHDR", 1},
        {"Width", 2, METAD_UINT32, bytes_of(5), 1},
        {"IHDR", 3},
        {"cHRM", 1},
        {"WhitePoint", 1},
        {"x", 2, METAD_UINT32, bytes_of(31270), 1},
        {"y", 2, METAD_UINT32, bytes_of(32900), 1},
        {"WhitePoint", 3},
        {"Red", 1},
        {"x", 2, METAD_UINT32, bytes_of(64000), 1},
        {"y", 2, METAD_UINT32, bytes_of(33000), 1},
        {"Red", 3},
        {"Green", 1},
        {"x", 2, METAD_UINT32, bytes_of(30000), 1},
        {"y", 2, METAD_UINT32, bytes_of(60000), 1},
        {"Green", 3},
        {"Blue", 1},
        {"x", 2, METAD_UINT32, bytes_of(15000), 1},
        {"y", 2, METAD_UINT32, bytes_of(6000), 1},
        {"Blue", 3},
        {"cHRM", 3},
        {"sCAL", 1},
        {"UnitSpecifier", 2, METAD_UINT8, std::string(1, '\1'), 1},
        {"PixelWidth", 2, METAD_ASCII, "0.25", 4},
        {"PixelHeigt", 2, METAD_ASCII, "0.5", 3},
        {"sCAL", 3},
        {"sPLT", 1},
        {"PaletteName", 2, METAD_ASCII, "few", 3},
        {"SampleDepth", 2, METAD_UINT8, std::string(1, '\x08'), 1},
        {"PaletteEntryCount", 2, METAD_UINT32, bytes_of(2), 1},
        {"PaletteEntry", 1},
        {"Red", 2, METAD_UINT8, "\x10", 1},
        {"Green", 2, METAD_UINT8, "\x20", 1},
        {"Blue", 2, METAD_UINT8, "\x30", 1},
        {"Alpha", 2, METAD_UINT8, "\xFF", 1},
        {"Frequency", 2, METAD_UINT16, std::string("\x05\x00", 2), 1},
        {"PaletteEntry", 3},
        {"PaletteEntry", 1},
        {"Red", 2, METAD_UINT8, "\x40", 1},
        {"Green", 2, METAD_UINT8, "\x50", 1},
        {"Blue", 2, METAD_UINT8, "\x60", 1},
        {"Alpha", 2, METAD_UINT8, "\x80", 1},
        {"Frequency", 2, METAD_UINT16, std::string("\x07\x00", 2), 1},
        {"PaletteEntry", 3},
        {"sPLT", 3},
        {"pCAL", 1},
        {"CalibrationName", 2, METAD_ASCII, "depth", 5},
        {"OriginalZero(x0)", 2, METAD_INT32, bytes_of(0), 1},
        {"OriginalMax(x1)", 2, METAD_INT32, bytes_of(255), 1},
        {"EquationType", 2, METAD_UINT8, std::string(1, '\0'), 1},
        {"NumberOfParameters", 2, METAD_UINT8, "\x02", 1},
        {"UnitName", 2, METAD_ASCII, "m", 1},
        {"CalibrationParameter", 2, METAD_ASCII, "0", 1},
        {"CalibrationParameter", 2, METAD_ASCII, "10", 2},
        {"pCAL", 3},
        {"gAMA", 2, METAD_UINT32, bytes_of(45455), 1},
        {"tRNS", 2, METAD_UINT16, std::string(reinterpret_cast<const char*>(key), 6), 3},
        {"IHDR", 2, METAD_UINT8, "x", 1},
        {"ab1x", 2, METAD_UINT8, "x", 1},
        {"PNG", 3},
    };
    g_next = 0;
    metadata_form form("binary");
    // The slots differ by role: the second answers items the writer offers, the third adds items
    // on a save, and the fourth receives what the reader reports.
    iPX_fltr_metad_callback_set(nullptr, nullptr, supply_add, nullptr);
    ASSERT_EQ(save_png(page.image, out), 0);
    std::string check;
    ASSERT_TRUE(run("pngcheck -v -t '" + out + "'", &check)) << check;
    EXPECT_NE(check.find("iCCP"), std::string::npos) << check;
    EXPECT_EQ(check.find("ab1x"), std::string::npos) << check;
    // cHRM stores coordinates times 100000, so 31270 reads as 0.3127 and 32900 as 0.329.
    EXPECT_NE(check.find("White x = 0.3127 y = 0.329"), std::string::npos) << check;
    EXPECT_NE(check.find("Blue x = 0.15 y = 0.06"), std::string::npos) << check;
    EXPECT_NE(check.find("chunk sCAL"), std::string::npos) << check;
    // The name "few" and its zero take 4 bytes, the sample depth 1, and each entry 6 (four 8-bit
    // samples and a 16-bit frequency): 4 + 1 + 2 * 6 = 17.
    EXPECT_NE(check.find("length 17: 2 palette/histogram entries"), std::string::npos) << check;
    EXPECT_NE(check.find("palette name = few"), std::string::npos) << check;
    EXPECT_NE(check.find("unit name = m"), std::string::npos) << check;
    // Parameters count from p0, so p1 is the second CalibrationParameter; this shows that repeated
    // items are kept in order.
    EXPECT_NE(check.find("p1 = 10"), std::string::npos) << check;
    EXPECT_NE(check.find("Rose"), std::string::npos) << check;
    EXPECT_NE(check.find("70 x 46 image"), std::string::npos) << check;  // the item inside IHDR changed nothing
    std::string expected_icc;
    run("python3 -c \"import hashlib,sys; print(hashlib.sha1(open(sys.argv[1], 'rb').read()).hexdigest()[:8])\" '" +
            dir.file("profile.bin") + "'",
        &expected_icc);
    // Drops the newline that print added, because the hash is placed in the middle of the expected
    // line.
    expected_icc.pop_back();
    // Checks five chunks at once: the text comes back decompressed at full length, the profile
    // matches by hash, gamma is 45455 / 100000, and the transparent colour keeps its three
    // samples.
    EXPECT_EQ(pillow_info(out),
              "Rose | compressible 3900 | Somebody | " + expected_icc + " | 0.45455 | (10, 20, 30)\n");
    if (have("exiftool")) {
        std::string tags;
        run("exiftool -s -s -s -Title -Author '" + out + "'", &tags);
        EXPECT_EQ(tags, "Rose\nSomebody\n");
    }
}

// Checks the text form both ways: numbers reported as decimal text on load, then numbers given as
// text on save and turned into binary chunks.
TEST(PngWrite, TextFormOfItemsOnLoadAndSave) {
    if (!have("convert") || !have_pillow()) GTEST_SKIP() << "ImageMagick or Pillow missing";
    temp_dir dir;
    const std::string src = dir.file("src.png"), out = dir.file("out.png");
    ASSERT_TRUE(run("convert rose: -units PixelsPerCentimeter -density 40 PNG24:'" + src + "'"));
    metadata_form form("text");
    g_reported.clear();
    // Installed before the page is loaded, because the reader reports its items during the load.
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_get);
    loaded_page page(src);
    ASSERT_EQ(page.status, 0);
    EXPECT_EQ(reported("Width"), "70");
    // 40 pixels per centimetre is 4000 per metre, the unit of pHYs.
    EXPECT_EQ(reported("XAxis"), "4000");
    // Several numbers in one value are separated by semicolons, and the count is still that of the
    // numbers, 3 for "1;2;3". Each string has its terminating zero added as part of the value.
    g_supply = {{"PNG", 1},
                {"gAMA", 2, METAD_UINT32, std::string("45455") + '\0', 1},
                {"tRNS", 2, METAD_UINT16, std::string("1;2;3") + '\0', 3},
                {"PNG", 3}};
    g_next = 0;
    iPX_fltr_metad_callback_set(nullptr, nullptr, supply_add, nullptr);
    ASSERT_EQ(save_png(page.image, out), 0);
    EXPECT_NE(pillow_info(out).find("0.45455 | (1, 2, 3)"), std::string::npos) << pillow_info(out);
}

}  // namespace
