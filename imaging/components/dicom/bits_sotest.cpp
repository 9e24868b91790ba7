// Grey samples that do not fill their words, loaded with PX_load_file as a caller loads them: a
// table of files made by bits_fixtures.py (Bits Allocated 8 and 16, Bits Stored 6 to 16, signed
// and unsigned, the unused bits zero, junk or an overlay, High Bit at and above Bits Stored - 1;
// native, RLE by dcmcrle and lossless JPEG by dcmcjpeg) and the shared fault files, each against
// dcmtk: the page's samples equal dcm2pnm's without modality and window at Bits Stored bits (after
// dcmdrle or dcmdjpeg for compressed files), and the page reduced to 8 bits through its display
// table lies within one level of dcm2pnm's picture with the file's window, or the samples' range.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "med_sotesting.h"
#include "runtime/file_testing.h"

namespace {

using med_sotest::arg;
using pxcore_testing::output_of;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;

struct api : med_sotest::api_base {
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_DIB_raster_get);
    PX_GET(lib, PX_load_mem);
    PX_GET(lib, PX_fltr_load_file);

    void* row(HIORRA image, int64_t y) {
        static auto* fn = direct<void*(HIORRA, int64_t)>("CORE.ORb_image_row_pointer_get");
        return fn ? fn(image, y) : nullptr;
    }
    int64_t depth(HIORRA image) {
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        return bits;
    }
    // Every sample of a grey page as a value: signed words read as their two's complement, signed
    // bytes as that of their stored bits (bytes keep the stored pattern, as 8-bit words give it).
    std::vector<int64_t> values(HIORRA image, bool is_signed, int bits_stored = 8) {
        const int64_t mask = (int64_t{1} << bits_stored) - 1, half = (mask + 1) / 2;
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        std::vector<int64_t> out;
        for (int64_t y = 0; y < h; ++y) {
            const void* r = row(image, y);
            if (!r) return {};
            for (int64_t x = 0; x < w; ++x) {
                if (bits <= 8) {
                    const uint8_t v = static_cast<const uint8_t*>(r)[x];
                    out.push_back(is_signed ? ((v & mask) ^ half) - half : int64_t{v});
                } else {
                    const uint16_t v = static_cast<const uint16_t*>(r)[x];
                    out.push_back(is_signed ? int64_t{static_cast<int16_t>(v)} : int64_t{v});
                }
            }
        }
        return out;
    }
};

// The numbers of an ASCII picture (P2) after its header, or of a binary one's (P5, 8 bits) samples.
std::vector<int64_t> picture_values(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int64_t w = 0, h = 0, top = 0;
    if (!(in >> magic >> w >> h >> top)) return {};
    std::vector<int64_t> out;
    if (magic == "P2") {
        int64_t v = 0;
        while (in >> v) out.push_back(v);
    } else if (magic == "P5") {
        in.get();
        for (char c; in.get(c);) out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

struct row_case {
    std::string name;
    int bits_allocated = 0, bits_stored = 0, high_bit = 0;
    bool is_signed = false;
    bool monochrome1 = false;
    bool windowed = false;
    std::string unused, encoding;
};

std::vector<row_case> table_of(const std::string& path) {
    std::vector<row_case> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, '\t');) f.push_back(field);
        if (f.size() != 9) continue;
        row_case c;
        c.name = f[0];
        c.bits_allocated = std::stoi(f[1]);
        c.bits_stored = std::stoi(f[2]);
        c.high_bit = std::stoi(f[3]);
        c.is_signed = f[4] == "1";
        c.monochrome1 = f[5] == "MONOCHROME1";
        c.windowed = f[6] != "-";
        c.unused = f[7];
        c.encoding = f[8];
        out.push_back(c);
    }
    return out;
}

class GreyBits : public med_sotest::with_images<api> {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        for (const char* tool : {"dcm2pnm", "dcmdrle", "dcmdjpeg", "dcmcrle", "dcmcjpeg", "dcmodify", "pngtopam"})
            if (!pxcore_testing::tool_available(tool)) GTEST_SKIP() << tool << " not installed";
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        rows_as_stored();
        px.PX_error_clear();
    }

    // The file dcmtk's own decoder makes of a compressed one (the file itself when native).
    std::string native_of(const std::string& path, const row_case& c) {
        if (c.encoding == "native") return path;
        const std::string out = dir.file(c.name + ".native.dcm");
        const std::string tool = c.encoding == "rle" ? "/usr/bin/dcmdrle " : "/usr/bin/dcmdjpeg ";
        EXPECT_EQ(std::system((tool + shell_quote(path) + " " + shell_quote(out)).c_str()), 0) << c.name;
        return out;
    }

    // dcmtk's samples: the values of Bits Stored bits without modality or window, which dcm2pnm
    // writes from the bottom of the range (so signed ones raised by half the range). Its inversion
    // of MONOCHROME1 is not exact: such a file is read as MONOCHROME2 (dcmodify on a copy).
    std::vector<int64_t> dcmtk_samples(const std::string& native, const row_case& c) {
        std::string source = native;
        if (c.monochrome1) {
            source = dir.file(c.name + ".mono2.dcm");
            const std::string copy = "cp " + shell_quote(native) + " " + shell_quote(source) +
                                     " && /usr/bin/dcmodify -nb -m '(0028,0004)=MONOCHROME2' " + shell_quote(source);
            if (std::system(copy.c_str()) != 0) return {};
        }
        const std::string pgm = dir.file(c.name + ".raw.pgm");
        const std::string command = "/usr/bin/dcm2pnm -O -M -W +opn " + std::to_string(c.bits_stored) + " " +
                                    shell_quote(source) + " " + shell_quote(pgm);
        if (std::system(command.c_str()) != 0) return {};
        std::vector<int64_t> v = picture_values(pgm);
        const int64_t low = c.is_signed ? -(int64_t{1} << (c.bits_stored - 1)) : 0;
        for (int64_t& s : v) s += low;
        return v;
    }

    // dcm2pnm's 8-bit picture with the file's first window, else the window of the samples'
    // range as the page takes it (from the lowest to the highest value, both inside; dcmtk's own
    // range window is one narrower).
    std::vector<int64_t> dcmtk_display(const std::string& native, const row_case& c, const std::vector<int64_t>& v) {
        std::string window = "+Wi 1 ";
        if (!c.windowed) {
            const int64_t lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
            const int64_t delta = hi - lo;
            window = "+Ww " + std::to_string(lo + delta / 2 + delta % 2) + " " + std::to_string(delta + 1) + " ";
        }
        const std::string png = dir.file(c.name + ".png");
        const std::string command = "/usr/bin/dcm2pnm -O +on " + window + shell_quote(native) + " " + shell_quote(png);
        if (std::system(command.c_str()) != 0) return {};
        const std::string pgm = dir.file(c.name + ".pgm");
        if (std::system(("/usr/bin/pngtopam " + shell_quote(png) + " > " + shell_quote(pgm)).c_str()) != 0) return {};
        return picture_values(pgm);
    }

    // The samples and the display of one file against dcmtk's.
    void check(const std::string& path, const row_case& c) {
        SCOPED_TRACE(c.name + " (" + c.encoding + ", " + c.unused + ")");
        const std::string native = native_of(path, c);
        const std::vector<int64_t> want = dcmtk_samples(native, c);
        ASSERT_FALSE(want.empty());
        HIORRA image = nullptr;
        const int32_t loaded = px.PX_load_file(path.c_str(), &image);
        if (image) images.push_back(image);
        ASSERT_EQ(loaded, 0) << (px.codes().empty() ? 0 : px.codes().front());
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(px.codes(1).empty()) << "warning " << px.codes(1).front();
        EXPECT_EQ(px.depth(image), c.bits_stored);
        EXPECT_EQ(px.values(image, c.is_signed, c.bits_stored), want);

        ASSERT_EQ(px.call("MED.MED_IP_reduce_depth_with_LUT", {arg(image), 0, 0}), 0);
        ASSERT_EQ(px.depth(image), 8);
        const std::vector<int64_t> shown = px.values(image, false);
        const std::vector<int64_t> peer = dcmtk_display(native, c, want);
        ASSERT_EQ(shown.size(), peer.size());
        size_t off = 0, first = shown.size();
        for (size_t i = 0; i < shown.size(); ++i) {
            if (std::llabs(shown[i] - peer[i]) > 1) {
                ++off;
                if (first == shown.size()) first = i;
            }
        }
        EXPECT_EQ(off, 0u) << "first at " << first << ": " << (off ? shown[first] : 0) << " where dcm2pnm shows "
                           << (off ? peer[first] : 0);
    }

    temp_dir dir;
};

TEST_F(GreyBits, TableOfDepthsAndUnusedBitsReadsAsDcmtkReadsIt) {
    const std::string command = "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/components/dicom/bits_fixtures.py table " +
                                shell_quote(dir.file(""));
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<row_case> rows = table_of(dir.file("table.tsv"));
    ASSERT_GT(rows.size(), 150u);
    for (const row_case& c : rows) check(dir.file(c.name), c);
}

// The files that showed the faults, as they were found.
TEST_F(GreyBits, FaultFilesReadAsDcmtkReadsThem) {
    const struct {
        const char* name;
        int bits_allocated, bits_stored;
        bool is_signed, monochrome1, windowed;
    } kFiles[] = {
        // Bits Stored 12 in 16 with bits set above High Bit.
        {"dicom-bits-above-high-bit.dcm", 16, 12, false, false, false},
        {"dicom-bits-above-high-bit-signed.dcm", 16, 12, true, false, true},
        // Six bits in bytes: a window, MONOCHROME1.
        {"dicom-6-bits-in-8-window.dcm", 8, 6, false, false, true},
        {"dicom-6-bits-in-8-monochrome1.dcm", 8, 6, false, true, false},
        // Seven bits in 16-bit words: the page that seven bits in bytes give.
        {"dicom-7-bits-in-16.dcm", 16, 7, false, false, false},
    };
    const std::string faults = QVX_TESTDATA_DIR "/faults/";
    if (!std::filesystem::exists(faults)) GTEST_SKIP() << "no " << faults;
    for (const auto& f : kFiles) {
        row_case c;
        c.name = f.name;
        c.bits_allocated = f.bits_allocated;
        c.bits_stored = f.bits_stored;
        c.high_bit = f.bits_stored - 1;
        c.is_signed = f.is_signed;
        c.monochrome1 = f.monochrome1;
        c.windowed = f.windowed;
        c.unused = "as found";
        c.encoding = "native";
        check(faults + c.name, c);
    }
}

}  // namespace

namespace {

// pydicom's samples of a 1-bit file, packed as the page's rows are (most significant bit first),
// frame after frame.
std::vector<uint8_t> pydicom_1bit_rows(const std::string& file, temp_dir& dir) {
    const std::string out = dir.file("pydicom.raw");
    const std::string command = "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/components/dicom/bits_fixtures.py rows " +
                                shell_quote(file) + " " + shell_quote(out);
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 1-bit page's rows (packed, most significant bit first) against the frame's share of pydicom's;
// the number of rows that differ, the first of them in *first.
int64_t rows_off(api& px, HIORRA image, const std::vector<uint8_t>& want, int64_t frame, int64_t width, int64_t height,
                 int64_t* first) {
    const int64_t row_bytes = (width + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>((row_bytes + 3) / 4 * 4));
    int64_t off = 0;
    *first = -1;
    for (int64_t y = 0; y < height; ++y) {
        const auto at = static_cast<size_t>((frame * height + y) * row_bytes);
        const bool same = px.PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_PACKED) == 0 &&
                          at + static_cast<size_t>(row_bytes) <= want.size() &&
                          std::equal(row.begin(), row.begin() + row_bytes, want.begin() + static_cast<ptrdiff_t>(at));
        if (!same && off++ == 0) *first = y;
    }
    return off;
}

std::vector<char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 1-bit pages read the same whatever was loaded before them in the process (pages of other depths
// first, as a viewer opens a study), through the file and memory loads, every page of a file of
// several frames whose rows and frames start inside a byte, against pydicom's pixel_array. The
// rows are read as a caller reads them (PX_DIB_raster_get): a 1-bit page keeps each row as a list
// of runs, and the bytes after a row's list are not part of the page.
TEST_F(GreyBits, OneBitPagesReadAsPydicomReadsThemAfterOtherLoads) {
    const std::string files = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
    if (!std::filesystem::exists(files + "liver_1frame.dcm")) GTEST_SKIP() << "no pydicom test files";
    for (const char* earlier : {"MR_small.dcm", "CT_small.dcm"}) {
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file((files + earlier).c_str(), &image), 0) << earlier;
        images.push_back(image);
    }
    const std::string several = dir.file("one_bit_frames.dcm");
    ASSERT_EQ(std::system(("/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/components/dicom/bits_fixtures.py onebit " +
                           shell_quote(several))
                              .c_str()),
              0);
    const struct {
        std::string path;
        int64_t width, height, frames;
    } kFiles[] = {
        {files + "liver_1frame.dcm", 512, 512, 1},
        {files + "liver_expb_1frame.dcm", 512, 512, 1},
        {several, 13, 7, 3},
    };
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.path);
        const std::vector<uint8_t> want = pydicom_1bit_rows(f.path, dir);
        ASSERT_EQ(want.size(), static_cast<size_t>(f.frames * f.height * ((f.width + 7) / 8)));
        const std::vector<char> file = file_bytes(f.path);
        for (int32_t page = 1; page <= f.frames; ++page) {
            for (const bool memory : {false, true}) {
                SCOPED_TRACE((memory ? "memory load, page " : "file load, page ") + std::to_string(page));
                HIORRA image = nullptr;
                const int32_t loaded =
                    memory      ? px.PX_load_mem(file.data(), static_cast<int64_t>(file.size()), page, 0, &image)
                    : page == 1 ? px.PX_load_file(f.path.c_str(), &image)
                                : px.PX_fltr_load_file(f.path.c_str(), page, &image);
                if (image) images.push_back(image);
                ASSERT_EQ(loaded, 0);
                ASSERT_EQ(px.depth(image), 1);
                int64_t first = 0;
                EXPECT_EQ(rows_off(px, image, want, page - 1, f.width, f.height, &first), 0) << "first row " << first;
            }
        }
    }
}

}  // namespace
