// The JFIF filter through the filter manager: its descriptor and controls, and files made by
// cjpeg, ImageMagick and exiftool loaded into pages and compared with djpeg, ImageMagick and
// exiftool; IPTC-NAA blocks, damaged ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pxcore/pxio.h>

#include "io/fltrm_manager.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "io/page_sink_testing.h"
#include "jfif_filter.h"
#include "jfif_read.h"
#include "jpeg_files_testing.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"

namespace {

using jpeg_test::run;
using jpeg_test::temp_dir;
using jpeg_test::tool_present;

// ---- a page sink in place of the image module ----------------------------------------------------

using pxcore_testing::kSink;
using pxcore_testing::sink_delete;
using pxcore_testing::sink_image;

// One metadata report copied out of the callback, so it stays readable after the load has ended.
// kind holds the report's level: the tests count 2 as a value and look for the IPTC_RECORD group
// at 1.
struct item {
    std::string name;
    int32_t id, kind, type, count;
    std::vector<uint8_t> value;
    // The bytes as they were reported, zero bytes included; a caller that wants the text up to the
    // first zero goes through c_str().
    std::string text() const { return std::string(value.begin(), value.end()); }
};
// Metadata callback; user must point to a std::vector<item>, as load_file and iptc_items set it.
// Items are appended in the order of the reports, which the tests that index items[2] depend on.
int32_t collect(void* user, IO_metad_item* it) {
    // count is in elements, not bytes: type 24 takes two bytes an element, type 26 four, and other
    // types are copied as one. A type 26 item with count 1 therefore copies 4 bytes.
    const size_t size = it->type == 24 ? 2 : it->type == 26 ? 4 : 1;
    item i{it->name, it->id, it->level, it->type, it->count, {}};
    // A report without a value, or with a count of zero or less, keeps an empty vector, while
    // count still holds the reported number. The check also keeps a negative count from turning
    // into a huge size_t.
    if (it->value && it->count > 0) {
        const auto* p = static_cast<const uint8_t*>(it->value);
        i.value.assign(p, p + size * static_cast<size_t>(it->count));
    }
    static_cast<std::vector<item>*>(user)->push_back(std::move(i));
    return 0;
}

// What one call of load_file brought back. It owns the page in image and deletes it at the end of
// the scope, so copying is disabled: two copies would delete the same page. The load's callbacks
// write into items and icc directly, so the object must outlive the call.
struct loaded {
    void* image = nullptr;
    std::vector<uint8_t> icc;
    int32_t status = 0;
    uint32_t format = 0;
    std::vector<item> items;
    loaded() = default;
    loaded(const loaded&) = delete;
    ~loaded() { sink_delete(image); }
    sink_image* sink() const { return static_cast<sink_image*>(image); }
    // The texts of the value items with this name, in report order. Group items that share the
    // name are left out by the test for kind 2, so the size of the result is the number of values.
    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> out;
        for (const item& i : items) {
            if (i.name == name && i.kind == 2) out.push_back(i.text());
        }
        return out;
    }
};

// Detection, then the filter's read (or header read), as the library's load does it; null
// controls: the filter's own.
void load_file(const std::string& name, loaded& out, void* controls = nullptr, PXDIB** header = nullptr) {
    // The ASSERT in this helper returns from load_file only, not from the test that called it. A
    // file that can't be opened leaves status 0, image null and format 0 behind.
    IO_context_scope io;
    ASSERT_GE(IO_open(io.get(), name.c_str(), OS_ACCESS_READ), 0) << name;
    io.close_on_exit();
    IO_buffered_set(io.get());
    // Both fields are set before detection and reading, so a header read collects metadata into
    // items just as a full load does.
    io->metad_item_get_cb = collect;
    io->metad_user = &out.items;
    int32_t position = -1;
    // An unrecognised file also returns with status 0. A test must therefore look at format or
    // image as well, since status alone does not show that something was loaded.
    if (!ORb_fltrm_filter_detect(io.get(), &position, &out.format)) return;
    // The header path ends before the page callbacks are attached, so image stays null. The
    // description comes back through header, and the caller deletes it with DIB_info_delete.
    if (header) {
        int32_t compression = 0;
        out.status = ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, out.format, io.get(), header, &compression, 1,
                                                     nullptr, controls);
        return;
    }
    // The callback data lives on this stack frame and delivers the page into out.image. It has to
    // be set up and attached before the read, and is finished below whether or not the read
    // succeeded.
    load_CB_data data;
    ORr_load_CB_data_init(&data, &out.image);
    IO_load_CB_data_attach(io.get(), &data);
    // The lambda captures nothing, so it can serve as a plain callback; the destination travels
    // through icc_user. assign replaces what an earlier call stored, so a profile delivered in
    // pieces would leave just its last piece and fail the comparison with the profile file.
    io->icc_found_cb = [](void* user, const void* bytes, int64_t length) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        static_cast<std::vector<uint8_t>*>(user)->assign(p, p + length);
        return 0;
    };
    io->icc_user = &out.icc;
    out.status = controls ? ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, out.format, io.get(), 1, 1, nullptr, controls)
                          : ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, out.format, io.get(), 1, 1, nullptr);
    ORr_load_CB_data_done(&data);
    // A failed read may already have produced a page. It is deleted here and the pointer cleared,
    // so the destructor of loaded does not delete it a second time.
    if (out.status != 0) {
        sink_delete(out.image);
        out.image = nullptr;
    }
}

// Runs a shell command and returns what it printed. Bytes are appended by count, so raw CMYK
// samples with zeros in them survive. The final newline stays, which is why callers add "\n" to
// their own side. The exit status is not kept, and a pipe that can't be opened gives an empty
// string.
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

// Joins the rows without whatever padding may follow them, to match the tightly packed output of
// the peer tools. It takes one byte a sample: a page 77 wide with 3 channels gives 231 bytes a
// row, and its 53 rows give 12243.
std::vector<uint8_t> pixels_of(PXDIB* dib, int channels) {
    std::vector<uint8_t> out;
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        const auto* row = static_cast<const uint8_t*>(dib->RowPtrGet(y));
        out.insert(out.end(), row, row + dib->WidthGet() * channels);
    }
    return out;
}

// Installs the test sink as the page hooks for the length of one test, and clears the error state
// on both sides. Errors left from elsewhere would otherwise be counted by a test that reads
// KR_err_count_get.
class Jfif : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        IO_page_hooks_set(&kSink);
    }
    void TearDown() override {
        IO_page_hooks_set(nullptr);
        KR_error_clear();
    }
};

// ---- descriptor and controls --------------------------------------------------------------------

TEST_F(Jfif, FoundByContentThroughTheFilterManager) {
    uint8_t bytes[12] = {0xFF, 0xD8, 0xFF, 0xE0};
    // Ten bytes are too few even with the right start, and eleven are enough.
    // TruncatedFilesFailCleanly begins its cuts at 11 for this reason.
    EXPECT_EQ(JPG_detect(nullptr, bytes, 10), 0);
    EXPECT_EQ(JPG_detect(nullptr, bytes, 11), 1);
    // The length is now sufficient, so the refusal can come only from the changed second byte.
    bytes[1] = 0xD9;
    EXPECT_EQ(JPG_detect(nullptr, bytes, 12), 0);
    int32_t position = -1;
    fltrm_filter* f = fltrm_filter_find(FLTRM_KIND_FORMAT, FMT_JPG, &position);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->info, JPG_info);
    EXPECT_EQ(f->priority, 1000);
    // Compared as a whole number, 16 + 2 + 1, so adding or dropping a single capability bit shows
    // up here.
    EXPECT_EQ(f->capabilities, 19u);
    EXPECT_EQ(f->control_size, sizeof(JfifControlBlock));
    EXPECT_NE(f->read, nullptr);
    EXPECT_NE(f->headerread, nullptr);
    EXPECT_STREQ(f->long_name, "JPEG File Interchange Format");
}

TEST_F(Jfif, ControlsStoreWithTheirRules) {
    JfifControlBlock block{};
    // The defaults are written into the caller's block through the same query function that later
    // sets, reads and releases its controls.
    ASSERT_EQ(JPG_info(FMT_JPG, FLTRM_Q_CTRL_DEFAULTS, &block, sizeof(block), nullptr, 0), 0);
    EXPECT_EQ(block.quality, 70);
    EXPECT_EQ(block.caller_id, 21);
    EXPECT_EQ(block.scan_info_count, 11u);
    struct set_case {
        const char* name;
        uint64_t value;
        uint32_t stored;
    };
    // Out-of-range values are replaced, not refused: quality 0 and 101 both become 100, so 0 does
    // not go to the nearest valid value, and a scale denominator of 3 becomes 1. 0x10002 comes
    // back as 2, its low 16 bits.
    const set_case cases[] = {{"QUALITY", 0, 100},
                              {"QUALITY", 101, 100},
                              {"QUALITY", 1, 1},
                              {"LOAD_SCALE_DENOM", 3, 1},
                              {"LOAD_SCALE_DENOM", 8, 8},
                              {"ACTUAL_BIT_DEPTH", 12, 12},
                              {"DECIMATION_TYPE", 0x10002, 2}};
    for (const set_case& c : cases) {
        // The cases share one block, so a set overwrites what the previous case stored under that
        // name; reading back at once ties the answer to this case.
        fltrm_ctrl_set_params set{&block, c.name, c.value, 4};
        ASSERT_EQ(JPG_info(FMT_JPG, FLTRM_Q_CTRL_SET, &set, sizeof(set), nullptr, 0), 0) << c.name;
        fltrm_ctrl_get_params get{&block, c.name, 0};
        fltrm_ctrl_get_answer answer{};
        ASSERT_EQ(JPG_info(FMT_JPG, FLTRM_Q_CTRL_GET, &get, sizeof(get), &answer, sizeof(answer)), 0);
        // The answer may be narrower than 32 bits. Copying answer.size bytes into a zeroed v gives
        // the right number on a little-endian machine, as long as the size is at most 4.
        uint32_t v = 0;
        std::memcpy(&v, answer.value, answer.size);
        EXPECT_EQ(v, c.stored) << c.name << " " << c.value;
    }
    fltrm_ctrl_get_params script{&block, "SCAN_INFO", 1};
    fltrm_ctrl_get_answer answer{};
    ASSERT_EQ(JPG_info(FMT_JPG, FLTRM_Q_CTRL_GET, &script, sizeof(script), &answer, sizeof(answer)), 0);
    // The whole scan script is answered at once: 440 bytes are 40 for each of the 11 entries
    // counted above.
    EXPECT_EQ(answer.size, 440u);
    EXPECT_EQ(answer.type, 65536u);
    // Control names are matched with their case, so "quality" gets -512 where "QUALITY" was
    // accepted above.
    fltrm_ctrl_get_params wrong_case{&block, "quality", 0};
    EXPECT_EQ(JPG_info(FMT_JPG, FLTRM_Q_CTRL_GET, &wrong_case, sizeof(wrong_case), &answer, sizeof(answer)), -512);
    KR_error_clear();
    // The answer is 8 leading bytes and then 21 pointers of 8 bytes, 176 in all. The first name
    // pointer is at offset 8 and the last at 8 + 20 * 8 = 168. They are taken out with memcpy
    // because a byte array need not be aligned for pointers.
    uint8_t names[8 + 21 * 8] = {};
    ASSERT_EQ(JPG_info(FMT_JPG, FLTRM_Q_CTRL_NAMES, nullptr, 0, names, sizeof(names)), 0);
    const char* first = nullptr;
    const char* last = nullptr;
    std::memcpy(&first, names + 8, 8);
    std::memcpy(&last, names + 8 + 20 * 8, 8);
    EXPECT_STREQ(first, "QUALITY");
    EXPECT_STREQ(last, "SAVE_JFIF_IN_EXIF");
    // Releasing comes last, since the queries above still use the block's scan script. Afterwards
    // the block no longer points to it.
    JPG_info(FMT_JPG, FLTRM_Q_CTRL_RELEASE, &block, sizeof(block), nullptr, 0);
    EXPECT_EQ(block.scan_info, nullptr);
}

// ---- files of the peer tools --------------------------------------------------------------------

struct file_case {
    const char* label;
    const char* make;  // made from "src.ppm" into "x.jpg"
    int channels;      // 1 grey, 3 RGB, 4 CMYK
    bool subsampled;   // chroma filtered by the layout's own routine
    // Unit 1 marks a case whose numbers are not compared, though the page must still have been
    // given a resolution. The two cases with a density expect unit 3 for inches and 4 for
    // centimetres.
    PXResolution resolution;
};

TEST_F(Jfif, PeerFilesLoadWithTheirPixelsAndResolution) {
    if (!jpeg_test::tools_present() || !tool_present("/usr/bin/convert") || !tool_present("exiftool")) {
        GTEST_SKIP() << "peer tools missing";
    }
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), jpg = dir.file("x.jpg");
    // The fixed seed gives the same picture on each run. Neither 77 nor 53 is a multiple of 8
    // (both leave 5), so the right and bottom edges go through partly filled blocks.
    ASSERT_TRUE(run("/usr/bin/convert -seed 5 -size 77x53 plasma:fractal -depth 8 " + src));
    const file_case cases[] = {
        {"cjpeg 4:2:0", "cjpeg -quality 85 -outfile JPG SRC", 3, true, {1, 1, 1, 1, 1}},
        {"cjpeg 4:4:4, exiftool density",
         "cjpeg -sample 1x1 -outfile JPG SRC && exiftool -q -overwrite_original -JFIF:XResolution=72 "
         "-JFIF:YResolution=96 -JFIF:ResolutionUnit=inches JPG",
         3,
         false,
         {72, 1, 96, 1, 3}},
        {"cjpeg progressive grey", "cjpeg -grayscale -progressive -outfile JPG SRC", 1, false, {1, 1, 1, 1, 1}},
        {"cjpeg progressive 4:2:0", "cjpeg -progressive -outfile JPG SRC", 3, true, {1, 1, 1, 1, 1}},
        {"cjpeg progressive 4:4:4", "cjpeg -progressive -sample 1x1 -outfile JPG SRC", 3, false, {1, 1, 1, 1, 1}},
        {"cjpeg restarts 4:2:2", "cjpeg -sample 2x1 -restart 1 -outfile JPG SRC", 3, true, {1, 1, 1, 1, 1}},
        {"ImageMagick 4:2:2 per cm",
         "/usr/bin/convert SRC -sampling-factor 2x1 -units PixelsPerCentimeter -density 40 JPG",
         3,
         true,
         {40, 1, 40, 1, 4}},
        {"ImageMagick CMYK", "/usr/bin/convert SRC -colorspace CMYK JPG", 4, false, {1, 1, 1, 1, 1}},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string cmd = c.make;
        // SRC stands once in each command and is replaced once; a command without it would make
        // replace throw.
        cmd.replace(cmd.find("SRC"), 3, src);
        // JPG can occur several times, as in the exiftool case. The search restarts from the front
        // after each replacement, so the paths put in must not contain upper-case "JPG"
        // themselves, or the loop would not end.
        for (size_t at = cmd.find("JPG"); at != std::string::npos; at = cmd.find("JPG")) cmd.replace(at, 3, jpg);
        ASSERT_TRUE(run(cmd));
        KR_error_clear();
        loaded l;
        load_file(jpg, l);
        // Checked before status, because an undetected file also leaves status at 0.
        EXPECT_EQ(l.format, FMT_JPG);
        ASSERT_EQ(l.status, 0);
        ASSERT_NE(l.image, nullptr);
        PXDIB* dib = l.sink()->dib;
        EXPECT_EQ(dib->WidthGet(), 77);
        EXPECT_EQ(dib->HeightGet(), 53);
        EXPECT_EQ(DIB_channel_count_get(dib), c.channels);
        const int32_t cs = DIB_colorspace_get(dib);
        EXPECT_EQ(cs, c.channels == 1 ? PX_COLORSPACE_GY : c.channels == 3 ? PX_COLORSPACE_RGB : PX_COLORSPACE_CMYK);
        ASSERT_TRUE(l.sink()->has_resolution);
        const PXResolution& r = l.sink()->resolution;
        if (c.resolution.unit != 1) {
            EXPECT_EQ(r.x_numerator, c.resolution.x_numerator);
            EXPECT_EQ(r.y_numerator, c.resolution.y_numerator);
            EXPECT_EQ(r.unit, c.resolution.unit);
        }
        std::vector<uint8_t> theirs;
        // PNM has no CMYK form, so the four-channel case is compared with raw samples from
        // ImageMagick and the others with djpeg.
        if (c.channels == 4) {
            const std::string raw = output_of("/usr/bin/convert " + jpg + " -depth 8 cmyk:- 2>/dev/null");
            theirs.assign(raw.begin(), raw.end());
        } else {
            const std::string pnm = dir.file("x.pnm");
            ASSERT_TRUE(run("djpeg -pnm -outfile " + pnm + " " + jpg));
            jpeg_test::pnm p;
            ASSERT_TRUE(jpeg_test::read_pnm(pnm, &p));
            theirs = p.pixels;
        }
        const std::vector<uint8_t> ours = pixels_of(dib, c.channels);
        ASSERT_EQ(ours.size(), theirs.size());
        // Two measures are kept: the largest difference catches a single wrong sample, and the
        // mean catches a small shift spread over the whole picture. The bytes are promoted to int
        // before subtracting, so 3 against 5 gives 2 and does not wrap.
        int worst = 0;
        double total = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const int d = std::abs(ours[i] - theirs[i]);
            worst = std::max(worst, d);
            total += d;
        }
        // Full-resolution samples match within the fixed-point transform's 3. Subsampled chroma is
        // filtered by each layout's own routine, whose edge rules differ from the peer's: those
        // rows are held to the bound the decoder's own comparison uses, and to a small mean.
        EXPECT_LE(worst, c.subsampled ? 24 : 3);
        // For a full-resolution RGB page of 12243 samples, a mean of 0.5 allows a summed
        // difference of 6121.
        EXPECT_LE(total / static_cast<double>(ours.size()), c.subsampled ? 1.0 : 0.5);
    }
}

TEST_F(Jfif, ExiftoolIptcRecordsWithoutDensity) {
    if (!tool_present("cjpeg") || !tool_present("exiftool")) GTEST_SKIP() << "cjpeg or exiftool missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), jpg = dir.file("x.jpg");
    ASSERT_TRUE(run("/usr/bin/convert -size 16x8 xc:orange -depth 8 " + src));
    ASSERT_TRUE(run("cjpeg -outfile " + jpg + " " + src));
    // Removing the JFIF group takes the density away, which the 300 per inch at the end of the
    // test depends on. The repeated Keywords option writes two datasets with the same number, so
    // the order and the grouping of repeats can be checked.
    ASSERT_TRUE(
        run("exiftool -q -overwrite_original -JFIF:all= -IPTC:Keywords=alpha -IPTC:Keywords=beta "
            "-IPTC:City=Ghent -Comment='made here' " +
            jpg));
    loaded l;
    load_file(jpg, l);
    ASSERT_EQ(l.status, 0);
    ASSERT_NE(l.image, nullptr);
    const std::string keywords = output_of("exiftool -s3 -sep , -IPTC:Keywords " + jpg);
    std::string ours;
    // Going through c_str() cuts a keyword at its first zero byte, so a terminator counted in the
    // item does not disturb the comparison. The joined text is "alpha,beta".
    for (const std::string& k : l.values("Keywords")) ours += (ours.empty() ? "" : ",") + std::string(k.c_str());
    EXPECT_EQ(ours + "\n", keywords);
    ASSERT_EQ(l.values("Comment").size(), 1u);
    EXPECT_EQ(l.values("Comment")[0] + "\n", output_of("exiftool -s3 -Comment " + jpg));
    ASSERT_EQ(l.values("City").size(), 1u);
    EXPECT_STREQ(l.values("City")[0].c_str(), "Ghent");
    // The segments of the file, as exiftool lists them.
    const std::string listing = output_of("exiftool -v3 " + jpg);
    int dqt = 0;
    // Tables are expected once for each DQT segment that exiftool lists, so the count follows the
    // file and is not written into the test.
    for (size_t at = listing.find("JPEG DQT"); at != std::string::npos; at = listing.find("JPEG DQT", at + 1)) ++dqt;
    EXPECT_EQ(static_cast<int>(std::count_if(l.items.begin(), l.items.end(),
                                             [](const item& i) { return i.name == "QuantizationTable"; })),
              dqt);
    EXPECT_EQ(l.values("APP13_DATASIZE").size(), listing.find("JPEG APP13") != std::string::npos ? 1u : 0u);
    // Both keywords are in one record group.
    int records = 0;
    for (const item& i : l.items) records += i.name == "IPTC_RECORD" && i.kind == 1;
    EXPECT_EQ(records, 1);
    const std::string version = output_of("exiftool -s3 -IPTC:ApplicationRecordVersion " + jpg);
    const auto found =
        std::find_if(l.items.begin(), l.items.end(), [](const item& i) { return i.name == "RecordVersion"; });
    ASSERT_NE(found, l.items.end());
    // The version arrives as two bytes, low byte first: 4 and 0 read as 4.
    ASSERT_EQ(found->value.size(), 2u);
    EXPECT_EQ(std::to_string(found->value[0] | found->value[1] << 8) + "\n", version);
    // No density anywhere: 300 per inch.
    const PXResolution& r = l.sink()->resolution;
    EXPECT_EQ(r.x_numerator, 300);
    EXPECT_EQ(r.y_numerator, 300);
    EXPECT_EQ(r.unit, 3);
}

// An embedded profile reaches the load joined from its "ICC_PROFILE" chunks.
TEST_F(Jfif, EmbeddedProfileIsHandedToTheLoad) {
    const std::string profile = "/usr/share/color/icc/ghostscript/srgb.icc";
    if (!tool_present("/usr/bin/convert") || !std::ifstream(profile)) GTEST_SKIP() << "ImageMagick or profile missing";
    temp_dir dir;
    const std::string jpg = dir.file("x.jpg");
    ASSERT_TRUE(run("/usr/bin/convert -size 8x8 xc:teal -profile " + profile + " " + jpg));
    loaded l;
    load_file(jpg, l);
    ASSERT_EQ(l.status, 0);
    // Byte equality with the profile on disk also shows that chunk headers are gone and nothing
    // was added at the joins.
    EXPECT_EQ(l.icc, jpeg_test::read_file(profile));
}

// Reduced loads describe the reduced size and deliver djpeg's reduced pixels; the header read
// describes without rows.
TEST_F(Jfif, ScaledLoadAndHeaderRead) {
    if (!jpeg_test::tools_present()) GTEST_SKIP() << "cjpeg, djpeg or convert missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), jpg = dir.file("x.jpg"), pnm = dir.file("x.pnm");
    ASSERT_TRUE(run("/usr/bin/convert -seed 3 -size 101x67 plasma:fractal -depth 8 " + src));
    // With 1x1 sampling no chroma has to be enlarged, so the tight bound of 3 can be used at both
    // scales.
    ASSERT_TRUE(run("cjpeg -sample 1x1 -outfile " + jpg + " " + src));
    for (uint32_t denom : {2u, 8u}) {
        SCOPED_TRACE(denom);
        JfifControlBlock controls;
        // The block must be filled with defaults before one field is changed, because load_file
        // passes it on in place of the filter's own controls.
        JPG_controls_default_set(&controls);
        controls.load_scale_denom = denom;
        loaded l;
        load_file(jpg, l, &controls);
        ASSERT_EQ(l.status, 0);
        ASSERT_NE(l.image, nullptr);
        ASSERT_TRUE(run("djpeg -pnm -scale 1/" + std::to_string(denom) + " -outfile " + pnm + " " + jpg));
        jpeg_test::pnm p;
        ASSERT_TRUE(jpeg_test::read_pnm(pnm, &p));
        PXDIB* dib = l.sink()->dib;
        // Sizes round up: 101x67 becomes 51x34 at 1/2 and 13x9 at 1/8. Matching sizes also keep
        // the pixel loop below inside p.pixels.
        ASSERT_EQ(dib->WidthGet(), p.width);
        ASSERT_EQ(dib->HeightGet(), p.height);
        const std::vector<uint8_t> ours = pixels_of(dib, 3);
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - p.pixels[i]));
        EXPECT_LE(worst, 3);
    }
    // A fresh object shows that the header read itself creates no page. Without controls the
    // description has the full size of 101x67.
    loaded h;
    PXDIB* info = nullptr;
    load_file(jpg, h, nullptr, &info);
    ASSERT_EQ(h.status, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->WidthGet(), 101);
    EXPECT_EQ(info->HeightGet(), 67);
    EXPECT_EQ(h.image, nullptr);
    DIB_info_delete(info);
}

// Non-interleaved files (one scan a component) at every scale: their subsampled chroma is
// repeated, which djpeg -nosmooth does too. Where the interleaved file of the same samples repeats
// its chroma as well (4:4:4; 4:2:0 once scaling gives the chroma full-size blocks; 4:4:0 at 1/8,
// above which it is interpolated down as djpeg interpolates it), the two load to the same bytes.
TEST_F(Jfif, NonInterleavedFilesAtEveryScale) {
    if (!jpeg_test::tools_present()) GTEST_SKIP() << "cjpeg, djpeg or convert missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), script = dir.file("s.txt"), planar = dir.file("p.jpg"),
                      twin = dir.file("i.jpg"), pnm = dir.file("x.pnm");
    ASSERT_TRUE(run("/usr/bin/convert -seed 4 -size 101x67 plasma:fractal -depth 8 " + src));
    // Each entry of the script is one scan with a single component, coefficients 0 to 63 and no
    // successive approximation, which makes a sequential file with three scans.
    ASSERT_TRUE(run("(printf '0: 0 63 0 0; 1: 0 63 0 0; 2: 0 63 0 0;' > " + script + ")"));
    struct layout {
        const char* sample;
        uint32_t twin_from;  // the smallest scale denominator at which the twin repeats its chroma
    };
    const layout layouts[] = {{"1x1", 1}, {"2x2,1x1,1x1", 2}, {"4x1,2x1,2x1", 0}, {"1x2,1x1,1x1", 8}};
    for (const layout& l : layouts) {
        ASSERT_TRUE(
            run(std::string("cjpeg -sample ") + l.sample + " -scans " + script + " -outfile " + planar + " " + src));
        ASSERT_TRUE(run(std::string("cjpeg -sample ") + l.sample + " -outfile " + twin + " " + src));
        // One scan a component (0xFF 0xDA cannot occur inside entropy-coded data).
        const std::vector<uint8_t> bytes = jpeg_test::read_file(planar);
        int32_t scans = 0;
        // Counting the scan markers proves that cjpeg followed the script; an interleaved file
        // would have one and would not exercise the planar path. Writing i + 1 < size keeps the
        // loop from underflowing on an empty file.
        for (size_t i = 0; i + 1 < bytes.size(); ++i) scans += bytes[i] == 0xFF && bytes[i + 1] == 0xDA;
        ASSERT_EQ(scans, 3);
        for (uint32_t denom : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(std::string(l.sample) + " 1/" + std::to_string(denom));
            JfifControlBlock controls;
            JPG_controls_default_set(&controls);
            controls.load_scale_denom = denom;
            KR_error_clear();
            loaded ours;
            load_file(planar, ours, &controls);
            ASSERT_EQ(ours.status, 0);
            ASSERT_NE(ours.image, nullptr);
            ASSERT_TRUE(
                run("djpeg -pnm -nosmooth -scale 1/" + std::to_string(denom) + " -outfile " + pnm + " " + planar));
            jpeg_test::pnm p;
            ASSERT_TRUE(jpeg_test::read_pnm(pnm, &p));
            PXDIB* dib = ours.sink()->dib;
            ASSERT_EQ(dib->WidthGet(), p.width);
            ASSERT_EQ(dib->HeightGet(), p.height);
            const std::vector<uint8_t> pixels = pixels_of(dib, 3);
            ASSERT_EQ(pixels.size(), p.pixels.size());
            int worst = 0;
            for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(pixels[i] - p.pixels[i]));
            EXPECT_LE(worst, 3);
            // 0 means that the twin is not compared at any scale, and it needs its own test
            // because any denominator is at least 0. The 2x2 layout is compared at 2, 4 and 8, the
            // 1x2 layout at 8 alone.
            if (l.twin_from != 0 && denom >= l.twin_from) {
                loaded other;
                load_file(twin, other, &controls);
                ASSERT_EQ(other.status, 0);
                EXPECT_TRUE(pixels == pixels_of(other.sink()->dib, 3)) << "differs from the interleaved file";
            }
        }
    }
}

// Every cut of a file either loads or fails with an error; nothing is read past the data (the
// sanitizer build watches) and a failed load leaves no page.
TEST_F(Jfif, TruncatedFilesFailCleanly) {
    if (!tool_present("cjpeg")) GTEST_SKIP() << "cjpeg missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm"), jpg = dir.file("x.jpg"), cut = dir.file("cut.jpg");
    const std::string script = dir.file("s.txt");
    ASSERT_TRUE(run("/usr/bin/convert -seed 9 -size 24x20 plasma:fractal -depth 8 " + src));
    // Component 2 comes before 1, so a cut can leave the middle plane without data while the last
    // one is already filled.
    ASSERT_TRUE(run("(printf '0: 0 63 0 0; 2: 0 63 0 0; 1: 0 63 0 0;' > " + script + ")"));
    // Progressive; non-interleaved with restarts (one scan a component, planes filled scan by scan).
    for (const std::string& options :
         {std::string("-progressive"), "-sample 4x1,2x1,2x1 -restart 2B -scans " + script}) {
        SCOPED_TRACE(options);
        ASSERT_TRUE(run("cjpeg " + options + " -outfile " + jpg + " " + src));
        const std::vector<uint8_t> data = jpeg_test::read_file(jpg);
        ASSERT_GT(data.size(), 200u);
        // Starting below 11 would fail the format check, since detection needs that many bytes. A
        // file of more than 200 bytes gives at least 28 cuts, and the complete file is not among
        // them.
        for (size_t n = 11; n < data.size(); n += 7) {
            // Opening with "wb" empties the previous cut, and closing before the load makes sure
            // the bytes have reached the file.
            FILE* f = std::fopen(cut.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(data.data(), 1, n, f);
            std::fclose(f);
            KR_error_clear();
            loaded l;
            load_file(cut, l);
            EXPECT_EQ(l.format, FMT_JPG);
            // A cut may still load, for instance when only the end is lost, so success is accepted
            // and the missing page is required only on failure.
            if (l.status != 0) {
                EXPECT_EQ(l.image, nullptr) << n;
            }
        }
    }
}

// Streams glued together: the page is the first image, as the header read described it.
TEST_F(Jfif, GluedStreamsLoadTheFirstImage) {
    if (!tool_present("cjpeg")) GTEST_SKIP() << "cjpeg missing";
    temp_dir dir;
    ASSERT_TRUE(run("/usr/bin/convert -seed 3 -size 24x20 plasma:fractal -depth 8 " + dir.file("a.ppm")));
    // The second picture has another size, so width and height alone tell which image was loaded.
    ASSERT_TRUE(run("/usr/bin/convert -seed 4 -size 40x30 plasma:fractal -depth 8 " + dir.file("b.ppm")));
    ASSERT_TRUE(run("cjpeg -outfile " + dir.file("a.jpg") + " " + dir.file("a.ppm")));
    ASSERT_TRUE(run("cjpeg -outfile " + dir.file("b.jpg") + " " + dir.file("b.ppm")));
    const std::vector<uint8_t> a = jpeg_test::read_file(dir.file("a.jpg")), b = jpeg_test::read_file(dir.file("b.jpg"));
    const std::vector<uint8_t> a_open(a.begin(), a.end() - 2);  // without its EOI
    const std::vector<uint8_t> b_body(b.begin() + 2, b.end());  // without its SOI
    struct glue_case {
        const char* label;
        std::vector<std::vector<uint8_t>> parts;
    };
    const glue_case cases[] = {
        {"whole files", {a, b}}, {"no EOI between", {a_open, b}}, {"a second frame", {a_open, b_body}}};
    for (const glue_case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> glued;
        for (const auto& part : c.parts) glued.insert(glued.end(), part.begin(), part.end());
        const std::string file = dir.file("glued.jpg");
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(glued.data(), 1, glued.size(), f);
        std::fclose(f);
        KR_error_clear();
        loaded described;
        PXDIB* header = nullptr;
        // The header read and the full load are made separately on the same file, and both must
        // give 24x20. A page sized from one frame and filled from another would break that
        // agreement.
        load_file(file, described, nullptr, &header);
        ASSERT_EQ(described.status, 0);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->WidthGet(), 24);
        EXPECT_EQ(header->HeightGet(), 20);
        DIB_info_delete(header);
        KR_error_clear();
        loaded l;
        load_file(file, l);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.sink()->dib->WidthGet(), 24);
        EXPECT_EQ(l.sink()->dib->HeightGet(), 20);
    }
}

// ---- damaged segments ---------------------------------------------------------------------------

std::vector<item> iptc_items(const std::vector<uint8_t>& block, uint64_t* used) {
    std::vector<item> items;
    // The block is handed straight to the report function, so this context has no file opened on
    // it, just the item callback. items is local and is filled before the function returns.
    IO_context_scope io;
    io->metad_item_get_cb = collect;
    io->metad_user = &items;
    *used = IPTC_metad_report(io.get(), block.data(), block.size());
    return items;
}

TEST_F(Jfif, IptcDatasetsDamagedOrExtended) {
    struct iptc_case {
        const char* label;
        std::vector<uint8_t> block;
        std::vector<std::string> names;  // value items reported
        // Whether the block must leave at least one error in the error state. A damaged dataset
        // yields no value item in these cases.
        bool warned;
    };
    // The length field 0x8004 has its top bit set, so its low bits say that 4 octets of length
    // follow. These are 0x00009C40, which is 40000, the number of bytes appended next.
    std::vector<uint8_t> extended = {0x1C, 2, 202, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40};
    extended.resize(extended.size() + 40000, 7);
    // A plain dataset is 0x1C, record, dataset number, a two-octet length and the data, so 0, 1,
    // 'a' is one byte of text. The refused ones claim five length octets, a length of 0x7FFFFFFF
    // with two bytes left, nine bytes with one left, or stop before the length.
    const iptc_case cases[] = {
        {"keywords twice", {0x1C, 2, 25, 0, 1, 'a', 0x1C, 2, 25, 0, 1, 'b'}, {"Keywords", "Keywords"}, false},
        {"3-octet number", {0x1C, 7, 20, 0, 3, 1, 2, 3}, {"MaxSubfileSize"}, false},
        {"extended 40000", extended, {"ObjectDataPreviewData"}, false},
        {"five length octets", {0x1C, 2, 25, 0x80, 0x05, 1, 2, 3, 4, 5}, {}, true},
        {"huge extended length", {0x1C, 2, 202, 0x80, 0x04, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2}, {}, true},
        {"data cut short", {0x1C, 2, 5, 0, 9, 'a'}, {}, true},
        {"header cut short", {0x1C, 2, 5}, {}, true},
        {"unknown dataset", {0x1C, 2, 99, 0, 1, 'x', 0x00, 0x1C}, {"IPTC_DATASET"}, false},
    };
    for (const iptc_case& c : cases) {
        SCOPED_TRACE(c.label);
        KR_error_clear();
        uint64_t used = 0;
        const std::vector<item> items = iptc_items(c.block, &used);
        std::vector<std::string> names;
        for (const item& i : items) {
            if (i.kind == 2) names.push_back(i.name);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(KR_err_count_get() > 0, c.warned);
        const std::string label = c.label;
        if (label == "3-octet number") {
            uint32_t v = 0;
            // The value is the third item, after two that are not values. The octets 1, 2, 3 are
            // most significant first, 65536 + 512 + 3 = 66051, and are reported widened to a
            // four-byte number in the machine's own order.
            std::memcpy(&v, items[2].value.data(), 4);
            EXPECT_EQ(v, 66051u);
        }
        if (label == "extended 40000") {
            EXPECT_EQ(items[2].count, 40000);
        }
        if (label == "unknown dataset") {
            // Reading stops at the 0x00, which does not start a dataset: 5 header bytes and 1 data
            // byte are used, and the 0x1C behind it is not picked up.
            EXPECT_EQ(used, 6u);
        }
    }
}

// A JFIF segment too short for its fields, and an Adobe segment without its transform byte.
TEST_F(Jfif, ShortSegmentsAreTakenAsAbsent) {
    if (!tool_present("cjpeg")) GTEST_SKIP() << "cjpeg missing";
    temp_dir dir;
    const std::string src = dir.file("src.pgm"), plain = dir.file("p.jpg"), jpg = dir.file("x.jpg");
    ASSERT_TRUE(run("/usr/bin/convert -size 9x9 gradient: -depth 8 " + src));
    ASSERT_TRUE(run("cjpeg -grayscale -outfile " + plain + " " + src));
    std::vector<uint8_t> data = jpeg_test::read_file(plain);
    ASSERT_GT(data.size(), 20u);
    // Replace the APP0 segment by a 6-byte "JFIF" one, then add an Adobe segment of 5 data bytes.
    const size_t app0_end = 4 + (data[4] << 8 | data[5]);
    // The written lengths include their own two octets: 8 covers the 6 bytes of "JFIF", zero and
    // 1, and 7 covers the 5 letters of "Adobe".
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, 0, 8,   'J', 'F', 'I', 'F', 0,
                                1,    0xFF, 0xEE, 0,    7, 'A', 'd', 'o', 'b', 'e'};
    // Everything behind the old APP0 is kept as it was, so the picture still decodes and only the
    // two short segments differ.
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(app0_end), data.end());
    FILE* f = std::fopen(jpg.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    loaded l;
    load_file(jpg, l);
    ASSERT_EQ(l.status, 0);
    ASSERT_NE(l.image, nullptr);
    const PXResolution& r = l.sink()->resolution;
    // The same 300 per inch as for a file without any density, so the short JFIF segment supplied
    // no resolution, and no header item is reported for it either.
    EXPECT_EQ(r.x_numerator, 300);
    EXPECT_EQ(r.unit, 3);
    EXPECT_TRUE(l.values("JFIF_HEADER").empty());
}

}  // namespace
