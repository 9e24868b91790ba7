// Camera files the library's own decoder does not know, loaded as an application loads them: the
// engine's camera RAW module (packed into libpxcore) develops them into 48-bit RGB pages that must
// match LibRaw's own developer, dcraw_emu, with the module's settings (camera white balance, sRGB,
// 16 bits, no automatic brightening, no rotation); the preview and the file's own tags come too.
// The headerless filter HLDCRAW reads the sensor dumps of its size table itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "dcraw_files_testing.h"
#include "io/format_ids.h"
#include "runtime/child_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;
using dcraw_testing::read_pnm;

// The error stack as text, for failure messages.
std::string stack_text(const pxcore_exports& px) {
    std::string out;
    for (const auto& r : px.error_records())
        out += r.file + ":" + std::to_string(r.line) + " " + std::to_string(r.code) + " (" + std::to_string(r.value1) +
               ", " + std::to_string(r.value2) + ") " + r.text + "\n";
    return out;
}

// Items reported during a load, by owner and name, their values as text.
std::map<std::string, std::string>* g_items = nullptr;
int32_t collect(void*, IO_metad_item* item) {
    if (!g_items || !item || item->level != 2 || !item->name || !item->owner || !item->value) return 0;
    (*g_items)[std::string(item->owner) + "/" + item->name] = dcraw_testing::item_text(item);
    return 0;
}

class KestrixRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!dcraw_testing::generator_ready()) return;
        dir_ = new temp_dir();
        made_ = dcraw_testing::generated_into("make_kestrix_fixtures", dir_->file(""));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dcraw_testing::generator_ready()) GTEST_SKIP() << "python3-tifffile is not installed";
        if (!tool_available("dcraw_emu")) GTEST_SKIP() << "libraw-bin is not installed";
        ASSERT_TRUE(made_);
        ASSERT_TRUE(px.ok());
        ASSERT_TRUE(load_format);
    }
    static std::string path(const std::string& name) { return dir_->file(name); }

    std::vector<uint16_t> samples_of(HIORRA image, int64_t* width, int64_t* height, int64_t* bits, int32_t channels) {
        return dcraw_testing::samples16_of(px, image, width, height, bits, channels);
    }

    // Loads the file (named to a format, or detected when format is 0) with the metadata callback
    // collecting into items: the load's status and the page.
    int32_t load_collecting(const std::string& file, uint32_t format, std::map<std::string, std::string>* items,
                            HIORRA* image) {
        g_items = items;
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect);
        const int32_t status =
            format ? load_format(format, file.c_str(), 1, image) : px.PX_load_file(file.c_str(), image);
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        g_items = nullptr;
        return status;
    }

    // LibRaw's development of the file with the module's settings, as a 16-bit PPM.
    static bool developed(const std::string& file, int64_t* width, int64_t* height, std::vector<uint16_t>* rgb) {
        const std::string copy = path("peer_" + file);
        if (!run("cp " + shell_quote(path(file)) + " " + shell_quote(copy) + " && dcraw_emu -w -6 -W -t 0 " +
                 shell_quote(copy)))
            return false;
        int32_t channels = 0;
        return read_pnm(copy + ".ppm", width, height, &channels, rgb) && channels == 3;
    }

    pxcore_exports px;
    decltype(&::PX_fltr_load_file_format) load_format =
        px.lib.get<decltype(::PX_fltr_load_file_format)>("PX_fltr_load_file_format");
    static inline temp_dir* dir_ = nullptr;
    static inline bool made_ = false;
};

// DCRAW takes what identification does not know when the engine recognises it; the DNG is named
// to the headerless filter, whose other lengths all go to the engine (a DNG of its own is the DNG
// filter's once that reads them).
TEST_F(KestrixRead, UnknownCamerasDevelopAsLibRawDoes) {
    struct row {
        const char* file;
        uint32_t format;  // 0: detected
        const char* make;
    };
    const row rows[] = {
        {"engine.dng", FMT_HLDCRAW, "Testmaker"},
        {"testmaker_x1.tif", 0, "Testmaker"},
        {"nikon_d850.tif", 0, "NIKON CORPORATION"},
        {"leica_m8.tif", 0, "Leica Camera AG"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        std::map<std::string, std::string> items;
        HIORRA image = nullptr;
        const int32_t status = load_collecting(path(r.file), r.format, &items, &image);
        ASSERT_EQ(status, 0) << stack_text(px);
        int64_t width = 0, height = 0, bits = 0;
        const std::vector<uint16_t> got = samples_of(image, &width, &height, &bits, 3);
        px.PX_image_delete(image);
        EXPECT_EQ(bits, 48);
        int64_t peer_width = 0, peer_height = 0;
        std::vector<uint16_t> want;
        ASSERT_TRUE(developed(r.file, &peer_width, &peer_height, &want));
        ASSERT_EQ(width, peer_width);
        ASSERT_EQ(height, peer_height);
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
        EXPECT_LE(worst, 1);
        // The file's own tags, reported as an EXIF TIFF's.
        bool make_seen = false;
        for (const auto& [name, value] : items) make_seen = make_seen || value == r.make;
        EXPECT_TRUE(make_seen) << "no item carries the make";
    }
}

// A known camera without a colour matrix, loaded with the default controls, is developed by the
// engine as LibRaw develops it, rather than in its sensor's colours taken for XYZ; identification's
// camera values come with it. Asked for the camera's colours (no colour conversion), the load
// stays this reader's: no engine development.
TEST_F(KestrixRead, KnownCamerasWithoutAMatrixDevelopAsLibRawDoes) {
    ASSERT_TRUE(dcraw_testing::generated_into("make_loader_fixtures", path("")));
    struct camera {
        const char* file;
        const char* model;
    };
    for (const camera& c : {camera{"pentax_ist_d.pef", "*ist D"}, camera{"olympus_e1.orf", "E-1"},
                            camera{"nikon_d70_packed.nef", "D70"}}) {
        SCOPED_TRACE(c.file);
        std::map<std::string, std::string> items;
        HIORRA image = nullptr;
        ASSERT_EQ(load_collecting(path(c.file), 0, &items, &image), 0) << stack_text(px);
        int64_t width = 0, height = 0, bits = 0;
        const std::vector<uint16_t> got = samples_of(image, &width, &height, &bits, 3);
        px.PX_image_delete(image);
        EXPECT_EQ(bits, 48);
        int64_t peer_width = 0, peer_height = 0;
        std::vector<uint16_t> want;
        ASSERT_TRUE(developed(c.file, &peer_width, &peer_height, &want));
        ASSERT_EQ(width, peer_width);
        ASSERT_EQ(height, peer_height);
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
        EXPECT_LE(worst, 1);
        EXPECT_EQ(items["DCRAW/Model"], c.model);
        EXPECT_TRUE(items["DCRAW/ColorMatrix1"].empty());

        px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_COLORSPACE_CONVERSION", 0, 4);
        image = nullptr;
        const int32_t own = px.PX_load_file(path(c.file).c_str(), &image);
        px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_COLORSPACE_CONVERSION", 1, 4);
        ASSERT_EQ(own, 0) << stack_text(px);
        const std::vector<uint16_t> camera_colours = samples_of(image, &width, &height, &bits, 3);
        px.PX_image_delete(image);
        EXPECT_NE(camera_colours, want);
    }
}

// A file of the engine's road without a TIFF structure of its own still names its camera, as
// `dcraw -i -v` names it ("Camera: <make> <model>"): a Nokia sensor dump by its maker and size.
TEST_F(KestrixRead, EngineFilesNameTheirCameraAsDcrawDoes) {
    if (!tool_available("dcraw")) GTEST_SKIP() << "dcraw is not installed";
    struct dump {
        const char* file;
        uint16_t width, height;
        int bits;
    };
    for (const dump& d : {dump{"nokia_8.raw", 64, 48, 8}, dump{"nokia_10.raw", 128, 96, 10}}) {
        SCOPED_TRACE(d.file);
        // "NOKIARAW", then at 300 the data's offset and size, width and height, little-endian.
        std::vector<uint8_t> bytes(512, 0);
        std::memcpy(bytes.data(), "NOKIARAW", 8);
        const uint32_t size = static_cast<uint32_t>(d.width * d.height * d.bits / 8);
        const uint32_t fields[2] = {512, size};
        for (int i = 0; i < 8; ++i)
            bytes[static_cast<size_t>(300 + i)] = static_cast<uint8_t>(fields[i / 4] >> (i % 4 * 8));
        bytes[308] = static_cast<uint8_t>(d.width), bytes[309] = static_cast<uint8_t>(d.width >> 8);
        bytes[310] = static_cast<uint8_t>(d.height), bytes[311] = static_cast<uint8_t>(d.height >> 8);
        for (uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 % 251));
        const std::string file = path(d.file);
        write_file(file, bytes);
        const std::string said = output_of("dcraw -i -v " + shell_quote(file) + " | sed -n 's/^Camera: //p'");
        ASSERT_FALSE(said.empty());
        std::map<std::string, std::string> items;
        HIORRA image = nullptr;
        ASSERT_EQ(load_collecting(file, 0, &items, &image), 0) << stack_text(px);
        int64_t width = 0, height = 0, bits = 0;
        px.PX_image_dimensions_get(image, &width, &height, &bits);
        px.PX_image_delete(image);
        EXPECT_EQ(bits, 48);
        EXPECT_EQ(items["DCRAW/Make"] + " " + items["DCRAW/Model"] + "\n", said);
    }
}

// A thread that loads through the engine leaves no thread of LibRaw's behind once it has gone:
// the module keeps LibRaw's OpenMP team on the calling thread.
TEST_F(KestrixRead, NoEngineThreadOutlivesItsCaller) {
    const auto tasks = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    const size_t before = tasks();
    int32_t status = -1;
    std::thread([&] {
        HIORRA image = nullptr;
        status = px.PX_load_file(path("nikon_d850.tif").c_str(), &image);
        if (image) px.PX_image_delete(image);
    }).join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tasks(), before);
}

// The DNG's preview is its 8-bit RGB main directory: the module makes a PPM of it, which the PBM
// filter reads from memory; a file without a preview answers -2000.
TEST_F(KestrixRead, PreviewsComeFromTheEngine) {
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_thumbnail(path("engine.dng").c_str(), &image, 0), 0);
    int64_t width = 0, height = 0, bits = 0;
    const std::vector<uint8_t> got = px.pixels_of(image, &width, &height, &bits);
    px.PX_image_delete(image);
    int64_t w = 0, h = 0;
    int32_t channels = 0;
    std::vector<uint16_t> want;
    ASSERT_TRUE(read_pnm(path("preview.ppm"), &w, &h, &channels, &want));
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);
    ASSERT_EQ(bits, 24);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
    image = nullptr;
    EXPECT_NE(px.PX_load_thumbnail(path("testmaker_x1.tif").c_str(), &image, 0), 0);
    if (image) px.PX_image_delete(image);
    const auto codes = px.error_codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), -2000), codes.end());
}

// A file that is not camera RAW passes the engine's probe without a record and loads as what it
// is; named to the engine, it is refused with the engine's status.
TEST_F(KestrixRead, OrdinaryFilesAreRefusedQuietly) {
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(path("ordinary.tif").c_str(), &image), 0);
    int64_t width = 0, height = 0, bits = 0;
    px.PX_image_dimensions_get(image, &width, &height, &bits);
    px.PX_image_delete(image);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(bits, 24);
    for (const auto& r : px.error_records()) EXPECT_NE(r.file, "KestrixRead") << r.code;
    image = nullptr;
    EXPECT_NE(load_format(FMT_HLDCRAW, path("ordinary.tif").c_str(), 1, &image), 0);
    if (image) px.PX_image_delete(image);
    bool engine = false;
    for (const auto& r : px.error_records()) engine = engine || (r.file == "KestrixRead" && r.value2 == -7004);
    EXPECT_TRUE(engine);
}

// The engine develops with the filter's defaults only.
TEST_F(KestrixRead, NonDefaultControlsAreRefused) {
    px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_TONE_CORRECTION", 0, 4);
    HIORRA image = nullptr;
    const int32_t status = px.PX_load_file(path("testmaker_x1.tif").c_str(), &image);
    const auto records = px.error_records();
    px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_TONE_CORRECTION", 1, 4);
    if (image) px.PX_image_delete(image);
    EXPECT_NE(status, 0);
    bool refused = false;
    for (const auto& r : records)
        refused = refused || (r.code == -401 && r.text.find("Non-default filter control") != std::string::npos);
    EXPECT_TRUE(refused);
}

// Every length of the size table is a camera of its own, read without the engine; the two layouts
// deliver the samples the generator packed, with the camera's items.
TEST_F(KestrixRead, HeaderlessDumpsOfEveryListedLength) {
    struct size_row {
        int64_t length, width, height, bits;
    };
    const size_row sizes[] = {
        {6553440, 2616, 1960, 10},  {6573120, 2616, 1960, 10}, {9219600, 3112, 2328, 10}, {10383120, 3288, 2472, 10},
        {12945240, 3672, 2760, 10}, {7710960, 2840, 2128, 10}, {7530816, 2580, 1926, 12}, {4948608, 2058, 1544, 12},
        {7542528, 2570, 1931, 12},  {7753344, 2570, 1960, 12}, {7426656, 2568, 1928, 12}, {10979200, 3082, 2318, 12},
    };
    px.PX_fltr_ctrl_set(FMT_HLDCRAW, "RECONSTRUCT_COLORS", 0, 4);
    for (const size_row& s : sizes) {
        SCOPED_TRACE(s.length);
        const std::string file = path("dump_" + std::to_string(s.length) + ".raw");
        ASSERT_TRUE(run("truncate -s " + std::to_string(s.length) + " " + shell_quote(file)));
        HIORRA image = nullptr;
        ASSERT_EQ(load_format(FMT_HLDCRAW, file.c_str(), 1, &image), 0);
        int64_t width = 0, height = 0, bits = 0;
        px.PX_image_dimensions_get(image, &width, &height, &bits);
        px.PX_image_delete(image);
        EXPECT_EQ(width, s.width);
        EXPECT_EQ(height, s.height);
        EXPECT_EQ(bits, s.bits);
        std::remove(file.c_str());
    }
    struct camera {
        const char* file;
        const char* pgm;
        const char* model;
        const char* neutral;   // AsShotNeutral, or empty
        const char* white_xy;  // WhiteXY, or empty
    };
    const camera cameras[] = {
        {"a460.raw", "a460.pgm", "PowerShot A460", "", "332459/1000000;347453/1000000"},
        {"qvr51.raw", "qvr51.pgm", "QV-R51", "746268/1000000;1000000/1000000;598086/1000000", ""},
    };
    for (const camera& c : cameras) {
        SCOPED_TRACE(c.file);
        std::map<std::string, std::string> items;
        HIORRA image = nullptr;
        const int32_t status = load_collecting(path(c.file), FMT_HLDCRAW, &items, &image);
        ASSERT_EQ(status, 0);
        int64_t width = 0, height = 0, bits = 0;
        const std::vector<uint16_t> got = samples_of(image, &width, &height, &bits, 1);
        px.PX_image_delete(image);
        int64_t w = 0, h = 0;
        int32_t channels = 0;
        std::vector<uint16_t> want;
        ASSERT_TRUE(read_pnm(path(c.pgm), &w, &h, &channels, &want));
        ASSERT_EQ(width, w);
        ASSERT_EQ(height, h);
        EXPECT_TRUE(got == want);
        EXPECT_EQ(items["DCRAW/Model"], c.model);
        EXPECT_EQ(items["DCRAW/AsShotNeutral"], c.neutral);
        EXPECT_EQ(items["DCRAW/WhiteXY"], c.white_xy);
        EXPECT_EQ(items["DCRAW/CalibrationIlluminant1"], "17");
        EXPECT_EQ(items["DCRAW/CFAPattern"], "0;1;1;2");
        EXPECT_FALSE(items["DCRAW/ColorMatrix1"].empty());
    }
    // Asked for colours, the camera RAW colour processing turns the mosaic into 16-bit RGB.
    px.PX_fltr_ctrl_set(FMT_HLDCRAW, "RECONSTRUCT_COLORS", 1, 4);
    HIORRA image = nullptr;
    ASSERT_EQ(load_format(FMT_HLDCRAW, path("qvr51.raw").c_str(), 1, &image), 0) << stack_text(px);
    int64_t width = 0, height = 0, bits = 0;
    px.PX_image_dimensions_get(image, &width, &height, &bits);
    px.PX_image_delete(image);
    px.PX_fltr_ctrl_set(FMT_HLDCRAW, "RECONSTRUCT_COLORS", 0, 4);
    EXPECT_EQ(bits, 48);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
}

// A stream of 2 GiB (a sparse file) is refused by the module before it takes a byte, in a child
// with 1 GiB of address space, and so is a small DNG that claims a 65535 x 65535 raster.
TEST_F(KestrixRead, HugeStreamsAreRefusedUnderTheLimit) {
    const std::string sparse = path("huge.raw");
    ASSERT_TRUE(run("truncate -s 2G " + shell_quote(sparse)));
    const std::string claimed = path("claimed.dng");
    ASSERT_TRUE(run("/usr/bin/python3 -c " +
                    shell_quote("import tifffile, numpy\n"
                                "tags = [(271, 's', 0, 'Testmaker', True), (272, 's', 0, 'Huge', True),"
                                " (50706, 'B', 4, (1, 4, 0, 0), True), (33421, 'H', 2, (2, 2), True),"
                                " (33422, 'B', 4, (0, 1, 1, 2), True)]\n"
                                "tifffile.imwrite('" +
                                claimed +
                                "', numpy.zeros((16, 16), numpy.uint16), photometric=32803,"
                                " extratags=tags, metadata=None)\n"
                                "b = bytearray(open('" +
                                claimed +
                                "', 'rb').read())\n"
                                "import struct\n"
                                "first = struct.unpack_from('<I', b, 4)[0]\n"
                                "n = struct.unpack_from('<H', b, first)[0]\n"
                                "for i in range(n):\n"
                                "    at = first + 2 + 12 * i\n"
                                "    tag, typ = struct.unpack_from('<HH', b, at)\n"
                                "    if tag in (256, 257):\n"
                                "        struct.pack_into('<HHII', b, at, tag, 4, 1, 65535)\n"
                                "open('" +
                                claimed + "', 'wb').write(b)\n")));
    for (const std::string& file : {sparse, claimed}) {
        SCOPED_TRACE(file);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test_child::limit_address_space(uint64_t{1} << 30);
            ::alarm(60);
            HIORRA image = nullptr;
            const int32_t status = load_format(FMT_HLDCRAW, file.c_str(), 1, &image);
            (void)!::write(fds[1], &status, sizeof status);
            ::_exit(0);
        }
        ::close(fds[1]);
        int32_t status = 0;
        const ssize_t n = ::read(fds[0], &status, sizeof status);
        ::close(fds[0]);
        int wait_status = 0;
        ::waitpid(child, &wait_status, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 && n == sizeof status);
        EXPECT_NE(status, 0);
        EXPECT_LT(seconds, 10.0);
    }
    std::remove(sparse.c_str());
}

}  // namespace
