// Identification of TIFF-based camera files that a small generator writes with python3-tifffile
// (testdata/make_raw_fixtures.py): the camera code, geometry, filter word, levels and offsets the
// camera table gives them, checked against what exiftool reads from the same files, and the files
// that must not be taken.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "dcraw_testing.h"
#include "io/io_testing.h"

namespace {

using dcraw_testing::identified;
using dcraw_testing::identify_bytes;

const std::string kGenerator = std::string(QVX_SOURCE_DIR) + "/imaging/formats/dcraw/testdata/make_raw_fixtures.py";

// Importing numpy as well makes a machine that has only one of the two modules count as lacking
// the generator's needs. SetUpTestSuite and SetUp both call this, so a Python process starts again
// before each test.
bool tifffile_present() { return pxcore_testing::run("/usr/bin/python3 -c 'import tifffile, numpy'"); }

// The fixtures, made once for the whole suite.
class RawFixtures : public ::testing::Test {
protected:
    // Without tifffile this leaves dir_ null and made_ false; SetUp then skips the test before
    // path() could dereference dir_.
    static void SetUpTestSuite() {
        if (!tifffile_present()) return;
        dir_ = new io_test::temp_dir();
        made_ = pxcore_testing::run("/usr/bin/python3 " + pxcore_testing::shell_quote(kGenerator) + " " +
                                    pxcore_testing::shell_quote(dir_->file("")));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // The skip must come before the check of made_, which is also false when the modules are
        // missing and would turn a skip into a failure.
        if (!tifffile_present()) GTEST_SKIP() << "python3-tifffile is not installed";
        ASSERT_TRUE(made_) << kGenerator;
        KR_error_clear();
    }
    static std::string path(const std::string& name) { return dir_->file(name); }
    static identified identify(const std::string& name) { return identify_bytes(io_test::read_file(path(name))); }

    static io_test::temp_dir* dir_;
    static bool made_;
};
io_test::temp_dir* RawFixtures::dir_ = nullptr;
bool RawFixtures::made_ = false;

// One row of expected results. raw_width and raw_height are the stored size, width and height the
// picture size, top and left the margins before it.
struct expected_camera {
    const char* file;
    int32_t code;
    const char* make;
    const char* model;
    const char* full_name;
    int64_t raw_width, raw_height, width, height;
    int32_t top, left;
    uint32_t filters;
    int32_t bits, white_level, loader_code;
    // Compared with the numerator alone, the denominator being checked as 100: -75 stands for
    // -0.75 EV.
    int32_t baseline;       // hundredths of EV
    const char* raw_group;  // exiftool's group of the directory the raw size and strip come from ("": none)
};

// The fixtures are small, so a picture width may exceed the stored one: the Olympus row expects
// 3340 against 64. DCRaw_identify copies raw_width only into a zero width and never compares the
// two. The Canon row expects 0x94949494 although DCRaw_identify first sets 0x61616161 for a Canon
// file that is not CIFF, so a later step has to replace that word.
const expected_camera kCameras[] = {
    {"nikon_d70.nef", 53, "NIKON", "D70", "Nikon D70", 64, 48, 64, 48, 0, 0, 0x16161616, 12, 4095, 4, -75, "SubIFD"},
    {"pentax_ist_ds.pef", 451, "PENTAX", "*ist DS", "PENTAX *ist DS", 3040, 2024, 3040, 2024, 0, 0, 0x94949494, 12,
     3950, 10, -50, ""},
    {"canon_350d.cr2", 143, "Canon", "EOS 350D DIGITAL", "Canon EOS 350D DIGITAL", 3456, 2304, 3456, 2304, 14, 42,
     0x94949494, 12, 4095, -1, 25, ""},
    {"olympus_e500.orf", 7, "OLYMPUS", "E-500", "OLYMPUS E-500", 64, 48, 3340, 48, 0, 0, 0x94949494, 12, 3800, 1, -60,
     "IFD0"},
    {"panasonic_fz30.raw", 253, "Panasonic", "DMC-FZ30", "Panasonic DMC-FZ30", 3304, 2464, 3288, 2464, 0, 0, 0x94949494,
     12, 4095, 1, -50, ""},
    {"sony_dsc_v3.srf", 502, "SONY", "DSC-V3", "SONY DSC-V3", 64, 48, 3109, 48, 0, 59, 0x94949494, 14, 16383, 23, -50,
     "IFD0"},
};

// exiftool's tags of a file: "[group] name" -> value.
std::map<std::string, std::string> exiftool_tags(const std::string& file) {
    std::map<std::string, std::string> tags;
    // -a keeps tags that occur more than once, and -G1 names the exact directory, which tells
    // SubIFD sizes from IFD0 sizes.
    std::istringstream lines(
        pxcore_testing::output_of("exiftool -a -G1 -s -Make -Model -ImageWidth -ImageHeight "
                                  "-StripOffsets " +
                                  pxcore_testing::shell_quote(file)));
    std::string line;
    while (std::getline(lines, line)) {
        // A line such as "[SubIFD]  ImageWidth   : 64" becomes the key "SubIFD ImageWidth" with
        // the value "64". The first " : " splits it, so a later one stays in the value.
        const size_t close = line.find(']'), colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
        std::string name = line.substr(close + 1, colon - close - 1);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        // When a group repeats a tag, the last line printed wins.
        tags[line.substr(1, close - 1) + " " + name] = line.substr(colon + 3);
    }
    return tags;
}

TEST_F(RawFixtures, CameraRowsGiveTheTablesCodeGeometryAndLevels) {
    for (const expected_camera& c : kCameras) {
        SCOPED_TRACE(c.file);
        const identified r = identify(c.file);
        // A refused file ends the whole test here, so the rows after it go unchecked.
        ASSERT_EQ(r.answer, 1);
        const DCRaw_state& s = r.state;
        EXPECT_EQ(s.camera_code, c.code);
        EXPECT_STREQ(s.make, c.make);
        EXPECT_STREQ(s.model, c.model);
        EXPECT_STREQ(s.full_name, c.full_name);
        EXPECT_EQ(s.raw_width, c.raw_width);
        EXPECT_EQ(s.raw_height, c.raw_height);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.top_margin, c.top);
        EXPECT_EQ(s.left_margin, c.left);
        EXPECT_EQ(s.cfa_filters, c.filters);
        EXPECT_EQ(s.bits_per_sample, c.bits);
        EXPECT_EQ(s.white_level, c.white_level);
        EXPECT_EQ(s.loader_code, c.loader_code);
        EXPECT_EQ(s.baseline_exposure.numerator, c.baseline);
        EXPECT_EQ(s.baseline_exposure.denominator, 100);
        EXPECT_EQ(s.cfa_pattern_rows, 2);
        EXPECT_EQ(s.cfa_pattern_cols, 2);
        // accepted() itself refuses a zero offset for codes 143 and 502, but not for the other
        // rows' codes, so this check matters most for those.
        EXPECT_NE(s.data_offset, 0);
    }
}

TEST_F(RawFixtures, MakeModelSizesAndOffsetsAgreeWithExiftool) {
    if (!pxcore_testing::tool_available("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    for (const expected_camera& c : kCameras) {
        SCOPED_TRACE(c.file);
        const identified r = identify(c.file);
        ASSERT_EQ(r.answer, 1);
        // Not const, because operator[] inserts an empty string for a tag exiftool did not print;
        // the make is then not found in it and the check fails.
        auto tags = exiftool_tags(path(c.file));
        // The make is cut to the maker's name, the model loses the make in front of it.
        EXPECT_NE(tags["IFD0 Make"].find(r.state.make), std::string::npos) << tags["IFD0 Make"];
        const std::string model = tags["IFD0 Model"];
        // Guards the subtraction below, which would wrap for a shorter string and make substr
        // throw.
        ASSERT_GE(model.size(), std::strlen(r.state.model));
        // Compares only the tail: with "NIKON D70" and the model "D70", 9 - 3 = 6 and the text
        // from index 6 is "D70".
        EXPECT_EQ(model.substr(model.size() - std::strlen(r.state.model)), r.state.model);
        if (*c.raw_group) {
            const std::string g = c.raw_group;
            EXPECT_EQ(tags[g + " ImageWidth"], std::to_string(r.state.raw_width));
            // Olympus stores an odd height that is read rounded up to even.
            const int64_t h = std::stoll(tags[g + " ImageHeight"]);
            // A stored 47 is expected as 48, while an even 48 stays 48, so the same check serves
            // the other makers.
            EXPECT_EQ(h + (h & 1), r.state.raw_height);
            // Compared as text, which holds only for a directory with a single strip.
            EXPECT_EQ(tags[g + " StripOffsets"], std::to_string(r.state.data_offset));
        }
    }
}

TEST_F(RawFixtures, MakerNotesGiveWhiteBalanceBlackLevelsAndTime) {
    const identified nikon = identify("nikon_d70.nef");
    // The scales arrive unchanged because DCRaw_identify rescales them by 256/527 and 256/317 for
    // code 56 only, and this camera is 53.
    EXPECT_DOUBLE_EQ(nikon.state.red_scale, 2.0);
    EXPECT_DOUBLE_EQ(nikon.state.blue_scale, 1.5);
    EXPECT_STREQ(nikon.state.timestamp, "2024:01:02 03:04:05");
    EXPECT_EQ(nikon.state.exif_present, 1);
    // A Nikon maker note of this kind has its own TIFF header after a ten-byte signature, and the
    // base points at that header.
    EXPECT_EQ(nikon.state.maker_note_base, nikon.state.exif_maker_note_offset + 10);

    const identified pentax = identify("pentax_ist_ds.pef");
    EXPECT_EQ(pentax.state.black_present, 1);
    EXPECT_EQ(pentax.state.black_pattern_rows, 2);
    EXPECT_EQ(pentax.state.black_pattern_cols, 2);
    // Four different values, 64 to 67, so that swapped cells of the 2 x 2 pattern would show.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pentax.state.black_sums[i], 64 + i);
}

TEST_F(RawFixtures, FilesTheTableKnowsButCannotReadAreNotTaken) {
    struct refused {
        const char* file;
        const char* why;
    };
    // The refusals come from different steps. The Canon 350D has code 143, which accepted() turns
    // down once first_photometric_present is set. The NIKON make is emptied in signatures() while
    // raw_width is 0. accepted() also wants is_ciff for codes 108 to 139. A file left with code 0
    // may still be offered to DCRaw_engine_detect, which must decline too.
    const refused kRefused[] = {
        {"canon_350d_photometric.cr2", "a first directory with PhotometricInterpretation is an ordinary TIFF"},
        {"sony_dsc_v3_short.srf", "a first strip that is not width x height x 2 bytes"},
        {"nikon_no_raw.tif", "a NIKON make without a raw width is cleared"},
        {"canon_g2.tif", "a CRW-family camera is taken only from its heap"},
    };
    for (const refused& r : kRefused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(identify(r.file).answer, 0) << r.file;
    }
    // The state stays filled after a refusal, so the marked model name can still be read.
    EXPECT_EQ(identify("sony_dsc_v3_short.srf").state.model[0], '_');
}

TEST_F(RawFixtures, CallersBytesStandForTheFirstRead) {
    // A caller that read more than 32 bytes hands them over; the stream position is left as found.
    std::vector<uint8_t> file = io_test::read_file(path("nikon_d70.nef"));
    IO_context_scope io;
    IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size()));
    // A position other than 0 shows that the old place is restored and not merely the start.
    IO_seek(io.get(), 7, 0);
    DCRaw_state* s = DCRaw_state_create();
    ASSERT_NE(s, nullptr);
    // 64 passes the length >= 33 test, so the header is copied from these bytes; with exactly 32
    // it would be read from the stream.
    EXPECT_EQ(DCRaw_identify(s, io.get(), file.data(), 64), 1);
    EXPECT_EQ(s->camera_code, 53);
    EXPECT_EQ(IO_tell(io.get()), 7);
    DCRaw_state_delete(s);
}

}  // namespace
