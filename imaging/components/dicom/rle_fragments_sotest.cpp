// RLE Lossless frames whose data runs over several fragments, through the finished library as a
// caller loads them (PX_fltr_load_file and PX_load_mem, every page): files dcmcrle writes with a
// fragment size that splits its frames, with and without an offset table, and files whose frames
// are split again into smaller fragments (rle_fragments_fixtures.py), against dcmdrle's samples
// read by pydicom, with no warning; the shared fault files; frames cut short, which still warn;
// and damaged frames, refused with a text that names the fault.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "med_sotesting.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;

const std::string kFixtures = "/usr/bin/python3 " + shell_quote(std::string(QVX_SOURCE_DIR) +
                                                                "/imaging/components/dicom/rle_fragments_fixtures.py");
const std::string kFaults = std::string(QVX_TESTDATA_DIR) + "/faults/";

struct api : med_sotest::api_base {
    PX_GET(lib, PX_fltr_load_file);
    PX_GET(lib, PX_load_mem);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_DIB_raster_size_get);
    PX_GET(lib, PX_DIB_raster_get);

    // Every record on the stack: code, level and text.
    std::string records() { return texts(); }
};

// A page's samples as pydicom gives them: bytes, 16-bit words little-endian, RGB interleaved
// (the library's rows give blue first).
std::vector<uint8_t> samples_of(api& px, HIORRA image) {
    int64_t width = 0, height = 0, bits = 0, size = 0;
    std::vector<uint8_t> out;
    if (px.PX_image_dimensions_get(image, &width, &height, &bits) != 0 ||
        px.PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size) != 0)
        return out;
    std::vector<uint8_t> row(static_cast<size_t>(size));
    const int64_t used = bits == 24 ? 3 * width : bits > 8 ? 2 * width : width;
    for (int64_t y = 0; y < height; ++y) {
        if (px.PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
        if (bits == 24)
            for (int64_t x = 0; x < width; ++x)
                std::swap(row[static_cast<size_t>(3 * x)], row[static_cast<size_t>(3 * x + 2)]);
        out.insert(out.end(), row.begin(), row.begin() + used);
    }
    return out;
}

std::string bytes_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

class RleFragments : public med_sotest::with_images<api> {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        for (const char* tool : {"dcmcrle", "dcmdrle", "dcmdump"})
            if (!pxcore_testing::tool_available(tool)) GTEST_SKIP() << tool << " missing";
        if (std::system("/usr/bin/python3 -c 'import pydicom, numpy' 2>/dev/null") != 0)
            GTEST_SKIP() << "pydicom missing";
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        px.PX_error_clear();
    }

    // Frame `page` of the file as dcmdrle decodes it, read by pydicom.
    std::vector<uint8_t> dcmdrle_samples(const std::string& path, int32_t page) {
        const std::string native = path + ".native.dcm";
        if (std::system(
                ("/usr/bin/dcmdrle " + shell_quote(path) + " " + shell_quote(native) + " 2>/dev/null").c_str()) != 0)
            return {};
        const std::string out = bytes_of(kFixtures + " samples " + shell_quote(native) + " " + std::to_string(page));
        return std::vector<uint8_t>(out.begin(), out.end());
    }

    // The page loaded from the file and from memory: both must give `want` with no record left.
    void expect_page(const std::string& path, int32_t page, const std::vector<uint8_t>& want) {
        SCOPED_TRACE("page " + std::to_string(page));
        px.PX_error_clear();
        HIORRA image = nullptr;
        // The first page as a caller loads a file, the others by their number.
        const int32_t status =
            page == 1 ? px.PX_load_file(path.c_str(), &image) : px.PX_fltr_load_file(path.c_str(), page, &image);
        ASSERT_EQ(status, 0) << px.records();
        images.push_back(image);
        EXPECT_TRUE(samples_of(px, image) == want) << "file load differs from dcmdrle";
        EXPECT_EQ(px.PX_err_count_get(), 0) << px.records();
        px.PX_error_clear();
        const std::vector<uint8_t> file = read_file(path);
        HIORRA from_memory = nullptr;
        ASSERT_EQ(px.PX_load_mem(file.data(), static_cast<int64_t>(file.size()), page, 0, &from_memory), 0)
            << px.records();
        images.push_back(from_memory);
        EXPECT_TRUE(samples_of(px, from_memory) == want) << "memory load differs from dcmdrle";
        EXPECT_EQ(px.PX_err_count_get(), 0) << px.records();
    }

    // How many items the file's Pixel Data holds, the offset table's among them.
    int items_in(const std::string& path) {
        const std::string dump = output_of("/usr/bin/dcmdump " + shell_quote(path));
        int n = 0;
        for (size_t at = 0; (at = dump.find("(fffe,e000)", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    temp_dir dir{"rlefrag"};
};

TEST_F(RleFragments, FramesOverSeveralFragmentsReadAsDcmdrleReadsThem) {
    const struct {
        const char* name;
        const char* kind;
        int rows, columns, frames;
        const char* dcmcrle;  // dcmcrle's options
        int refragment;       // bytes of the fragments the frames are split into again (0: as dcmcrle made them)
        int table;            // with refragment: 1 an offset table, 0 an empty one
    } kCases[] = {
        {"grey8_one_frame", "grey8", 64, 64, 1, "+fs 1", 0, 0},
        {"grey8_three_frames_table", "grey8", 48, 40, 3, "+fs 1 +ot", 0, 0},
        {"grey8_three_frames_no_table", "grey8", 48, 40, 3, "+fs 1 -ot", 0, 0},
        {"grey16_one_frame", "grey16", 64, 64, 1, "+fs 2", 0, 0},
        {"grey16_four_frames_table", "grey16", 40, 48, 4, "+fs 1 +ot", 0, 0},
        {"grey16_four_frames_no_table", "grey16", 40, 48, 4, "+fs 1 -ot", 0, 0},
        {"grey12_signed_three_frames_no_table", "grey12s", 40, 40, 3, "+fs 1 -ot", 0, 0},
        {"rgb_one_frame", "rgb8", 32, 32, 1, "+fs 1", 0, 0},
        {"rgb_three_frames_table", "rgb8", 30, 36, 3, "+fs 1 +ot", 0, 0},
        {"rgb_three_frames_no_table", "rgb8", 30, 36, 3, "+fs 1 -ot", 0, 0},
        // One fragment a frame without a table: each frame its own item, as before.
        {"grey16_one_fragment_a_frame_no_table", "grey16", 40, 48, 3, "-ot", 0, 0},
        // Fragments of 64 bytes: a segment's start, and a frame's end, anywhere in one.
        {"grey16_64_byte_fragments_no_table", "grey16", 24, 20, 3, "", 64, 0},
        {"grey16_64_byte_fragments_table", "grey16", 24, 20, 3, "", 64, 1},
        {"rgb_64_byte_fragments_no_table", "rgb8", 20, 22, 2, "", 64, 0},
        // Fragments smaller than the RLE header, which dcmdrle does not join (its samples are
        // those of the file they were split from): 2 bytes a fragment, and 10 with a table.
        {"grey16_2_byte_fragments", "grey16", 24, 20, 1, "", 2, 0},
        {"rgb_10_byte_fragments_table", "rgb8", 12, 10, 2, "", 10, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file(std::string(c.name) + ".native.source.dcm");
        const std::string path = dir.file(std::string(c.name) + ".dcm");
        ASSERT_EQ(
            std::system((kFixtures + " source " + shell_quote(source) + " " + c.kind + " " + std::to_string(c.rows) +
                         " " + std::to_string(c.columns) + " " + std::to_string(c.frames))
                            .c_str()),
            0);
        const std::string made = c.refragment ? path + ".whole.dcm" : path;
        ASSERT_EQ(std::system(("/usr/bin/dcmcrle " + std::string(c.dcmcrle) + " " + shell_quote(source) + " " +
                               shell_quote(made) + " 2>/dev/null")
                                  .c_str()),
                  0);
        if (c.refragment) {
            ASSERT_EQ(std::system((kFixtures + " refragment " + shell_quote(made) + " " + shell_quote(path) + " " +
                                   std::to_string(c.refragment) + " " + std::to_string(c.table))
                                      .c_str()),
                      0);
        }
        // The fixture is what it is meant to be: more fragments than frames, bar the one-a-frame case.
        const int fragments = items_in(path) - 1;
        if (std::strstr(c.name, "one_fragment_a_frame")) {
            EXPECT_EQ(fragments, c.frames);
        } else {
            EXPECT_GT(fragments, c.frames);
        }
        for (int32_t page = 1; page <= c.frames; ++page) {
            const std::vector<uint8_t> want = dcmdrle_samples(c.refragment && c.refragment < 64 ? made : path, page);
            ASSERT_FALSE(want.empty()) << "dcmdrle or pydicom did not read " << path;
            expect_page(path, page, want);
        }
    }
}

TEST_F(RleFragments, TheFaultFilesLoadAsDcmdrleReadsThem) {
    for (const char* name : {"dicom-rle-frame-in-several-fragments.dcm", "dicom-rle-segments-in-later-fragments.dcm"}) {
        SCOPED_TRACE(name);
        if (!std::filesystem::exists(kFaults + name)) GTEST_SKIP() << "no shared test data at " << kFaults;
        const std::string path = dir.file(name);
        ASSERT_EQ(std::system(("cp " + shell_quote(kFaults + name) + " " + shell_quote(path)).c_str()), 0);
        const std::vector<uint8_t> want = dcmdrle_samples(path, 1);
        ASSERT_FALSE(want.empty());
        expect_page(path, 1, want);
    }
}

TEST_F(RleFragments, AFrameCutShortStillWarnsAndKeepsItsRows) {
    // A frame over 1 KiB fragments that lost its last quarter: a file's one frame, the last of
    // three without a table, the first of three with one. The rows before the cut are the sound
    // file's; the last row is not.
    const struct {
        const char* name;
        const char* kind;
        int frames;
        const char* dcmcrle;
        int32_t page;  // the frame cut
    } kCases[] = {
        {"grey16_one_frame", "grey16", 1, "+fs 1", 1},
        {"rgb_one_frame", "rgb8", 1, "+fs 1", 1},
        // (Split into fragments of 1 KiB as it is damaged.)
        {"grey8_last_of_three_no_table", "grey8", 3, "-ot", 3},
        {"grey16_first_of_three_table", "grey16", 3, "+fs 1 +ot", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file(std::string(c.name) + ".native.source.dcm");
        const std::string sound = dir.file(std::string(c.name) + ".sound.dcm");
        const std::string path = dir.file(std::string(c.name) + ".dcm");
        ASSERT_EQ(std::system((kFixtures + " source " + shell_quote(source) + " " + c.kind + " 40 48 " +
                               std::to_string(c.frames))
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(("/usr/bin/dcmcrle " + std::string(c.dcmcrle) + " " + shell_quote(source) + " " +
                               shell_quote(sound) + " 2>/dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system((kFixtures + " damage " + shell_quote(sound) + " " + shell_quote(path) + " cut " +
                               std::to_string(c.page))
                                  .c_str()),
                  0);
        const std::vector<uint8_t> want = dcmdrle_samples(sound, c.page);
        ASSERT_FALSE(want.empty());
        px.PX_error_clear();
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_fltr_load_file(path.c_str(), c.page, &image), 0) << px.records();
        images.push_back(image);
        std::string text;
        ASSERT_TRUE(px.text_of(22052, 1, &text)) << px.records();
        EXPECT_NE(text.find("RLE frame cut short"), std::string::npos) << text;
        const std::vector<uint8_t> got = samples_of(px, image);
        ASSERT_EQ(got.size(), want.size());
        const size_t row = want.size() / 40;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 4 * row, want.begin()));
        EXPECT_FALSE(std::equal(got.end() - row, got.end(), want.end() - row));
        // The other frames are whole.
        for (int32_t page = 1; page <= c.frames; ++page) {
            if (page == c.page) continue;
            px.PX_error_clear();
            HIORRA other = nullptr;
            ASSERT_EQ(px.PX_fltr_load_file(path.c_str(), page, &other), 0) << px.records();
            images.push_back(other);
            EXPECT_TRUE(samples_of(px, other) == dcmdrle_samples(sound, page)) << "page " << page;
            EXPECT_EQ(px.PX_err_count_get(), 0) << px.records();
        }
    }
}

TEST_F(RleFragments, DamagedFramesAreRefusedWithTheirCause) {
    const std::string source = dir.file("source.dcm");
    const std::string sound = dir.file("sound.dcm");
    ASSERT_EQ(std::system((kFixtures + " source " + shell_quote(source) + " grey16 40 48 2").c_str()), 0);
    ASSERT_EQ(
        std::system(
            ("/usr/bin/dcmcrle +fs 1 " + shell_quote(source) + " " + shell_quote(sound) + " 2>/dev/null").c_str()),
        0);
    const struct {
        const char* how;
        int64_t code;
        const char* says;
    } kCases[] = {
        {"count", 22013, "number of segments"},
        {"offset", 22013, "segment offset outside"},
        {"tiny", 22013, "larger than its fragments"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.how);
        const std::string path = dir.file(std::string(c.how) + ".dcm");
        ASSERT_EQ(
            std::system((kFixtures + " damage " + shell_quote(sound) + " " + shell_quote(path) + " " + c.how).c_str()),
            0);
        px.PX_error_clear();
        HIORRA image = nullptr;
        EXPECT_NE(px.PX_fltr_load_file(path.c_str(), 1, &image), 0);
        if (image) images.push_back(image);
        std::string text;
        ASSERT_TRUE(px.text_of(c.code, 0, &text)) << px.records();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // The second frame, sound, still loads.
        px.PX_error_clear();
        image = nullptr;
        EXPECT_EQ(px.PX_fltr_load_file(path.c_str(), 2, &image), 0) << px.records();
        if (image) images.push_back(image);
    }
    // Three frames counted without a table, the fragments of two there: the third is refused,
    // the two load.
    const std::string whole = dir.file("three.whole.dcm");
    const std::string dropped = dir.file("three.dropped.dcm");
    ASSERT_EQ(std::system((kFixtures + " source " + shell_quote(source) + " grey16 40 48 3").c_str()), 0);
    ASSERT_EQ(std::system(
                  ("/usr/bin/dcmcrle -ot " + shell_quote(source) + " " + shell_quote(whole) + " 2>/dev/null").c_str()),
              0);
    ASSERT_EQ(
        std::system((kFixtures + " damage " + shell_quote(whole) + " " + shell_quote(dropped) + " drop 3").c_str()), 0);
    for (int32_t page = 1; page <= 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        px.PX_error_clear();
        HIORRA image = nullptr;
        const int32_t status = px.PX_fltr_load_file(dropped.c_str(), page, &image);
        if (image) images.push_back(image);
        if (page < 3) {
            EXPECT_EQ(status, 0) << px.records();
            EXPECT_TRUE(samples_of(px, image) == dcmdrle_samples(whole, page));
            continue;
        }
        EXPECT_NE(status, 0);
        std::string text;
        ASSERT_TRUE(px.text_of(22017, 0, &text)) << px.records();
        EXPECT_NE(text.find("RLE frame without data"), std::string::npos) << text;
    }
    // 16-bit colour, a layout RLE is not decoded in, says so.
    px.PX_error_clear();
    HIORRA image = nullptr;
    EXPECT_NE(
        px.PX_fltr_load_file("/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_rle_16bit.dcm", 1, &image),
        0);
    if (image) images.push_back(image);
    std::string text;
    ASSERT_TRUE(px.text_of(22013, 0, &text)) << px.records();
    EXPECT_NE(text.find("not decoded"), std::string::npos) << text;
}

TEST_F(RleFragments, FilesCutAnywhereLoadOrFailWithoutHarm) {
    // Frames over 1 KiB fragments, with and without a table, cut at every 61st byte from inside
    // the data set's end on: each page from memory either loads or fails with a record.
    for (const char* table : {"+ot", "-ot"}) {
        SCOPED_TRACE(table);
        const std::string source = dir.file(std::string("cut") + table + ".native.dcm");
        const std::string path = dir.file(std::string("cut") + table + ".dcm");
        ASSERT_EQ(std::system((kFixtures + " source " + shell_quote(source) + " grey16 24 30 3").c_str()), 0);
        ASSERT_EQ(std::system(("/usr/bin/dcmcrle +fs 1 " + std::string(table) + " " + shell_quote(source) + " " +
                               shell_quote(path) + " 2>/dev/null")
                                  .c_str()),
                  0);
        const std::vector<uint8_t> file = read_file(path);
        ASSERT_GT(file.size(), 4000u);
        for (size_t keep = file.size() - 4000; keep < file.size(); keep += 61) {
            for (int32_t page = 1; page <= 3; ++page) {
                px.PX_error_clear();
                HIORRA image = nullptr;
                const int32_t status = px.PX_load_mem(file.data(), static_cast<int64_t>(keep), page, 0, &image);
                if (image) images.push_back(image);
                EXPECT_TRUE(status == 0 ? image != nullptr : px.PX_err_count_get() > 0)
                    << keep << " bytes, page " << page << ": " << px.records();
            }
        }
    }
}

}  // namespace
