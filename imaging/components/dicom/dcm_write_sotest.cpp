// The DICOM writer through the finished library, as callers reach it: "MED.MED_DCM_save_DICOM"
// by name, the library's own saves with format 48 (page appending), and
// "MED.MED_DCM_DS_update_file". dcmtk is the oracle: dcmftest for the part-10 form, dcmdump for
// the transfer syntax and group lengths, dcmdrle and dcmdjpeg to decode what was written, and
// pydicom to compare the decoded pixels with the source's; dciodvfy (dicom3tools) must report no
// error for our file that it does not report for the source.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "med_sotesting.h"
#include "runtime/shared_library_testing.h"

namespace {

using med_sotest::arg;
using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;

const std::string kFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
constexpr uint64_t kHigh = 0xA5A5A5A500000000ull;

uint64_t u32(uint32_t v) { return kHigh | v; }

struct api : med_sotest::api_base {
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_fltr_save_file);
    PX_GET(lib, PX_fltr_ctrl_set);
    PX_GET(lib, PX_IP_flip);
    PX_GET(lib, PX_load_mem_CB_ex);
    PX_GET(lib, PX_DIB_width_get);
    PX_GET(lib, PX_DIB_height_get);
    PX_GET(lib, PX_DIB_bit_depth_get);
};

// Exit status and output of a command.
int status_of(const std::string& command, std::string* output = nullptr) {
    const std::string out = output_of(command + " 2>&1; echo \"#rc=$?\"");
    const size_t at = out.rfind("#rc=");
    if (output) *output = out.substr(0, at);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 4);
}

// The largest absolute difference between the pixels of two native files (pydicom), or -1 when
// they differ in shape or cannot be read; frame picks one frame of a multi-frame file; mean
// receives the mean absolute difference.
long pixel_difference(const std::string& a, const std::string& b, int frame_a = -1, int frame_b = -1,
                      double* mean = nullptr) {
    std::ostringstream py;
    // YBR pixels are compared as the RGB they stand for.
    py << "import pydicom, numpy as np\n"
       << "from pydicom.pixel_data_handlers.util import convert_color_space\n"
       << "def rgb(path):\n"
       << "    d = pydicom.dcmread(path)\n"
       << "    p = d.pixel_array\n"
       << "    pi = str(d.get('PhotometricInterpretation', ''))\n"
       << "    if pi.startswith('YBR'): p = convert_color_space(p, pi, 'RGB')\n"
       << "    return p.astype(np.int64)\n"
       << "a = rgb(" << shell_quote(a) << ")\n"
       << "b = rgb(" << shell_quote(b) << ")\n";
    if (frame_a >= 0) py << "a = a[" << frame_a << "]\n";
    if (frame_b >= 0) py << "b = b[" << frame_b << "]\n";
    py << "print(int(np.abs(a - b).max()) if a.shape == b.shape else -1, float(np.abs(a - b).mean()) if a.shape == "
          "b.shape else 0)\n";
    // The script goes to a folder of its own: a source may sit in a folder that is not ours.
    const temp_dir scratch{"pixdiff"};
    const std::string script = scratch.file("difference.py");
    pxcore_testing::write_file(script, py.str().data(), py.str().size());
    const std::string out = output_of("/usr/bin/python3 " + shell_quote(script) + " 2>&1");
    char* end = nullptr;
    const long v = std::strtol(out.c_str(), &end, 10);
    if (mean) *mean = std::strtod(end, nullptr);
    if (end == out.c_str()) {
        ADD_FAILURE() << "pydicom: " << out;
        return -2;
    }
    return v;
}

// The level of a dciodvfy report line that is an error.
std::set<std::string> dciodvfy_errors(const std::string& path) {
    std::string out;
    status_of("dciodvfy " + shell_quote(path), &out);
    std::set<std::string> errors;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Error", 0) == 0) errors.insert(line);
    }
    return errors;
}

class DcmWrite : public med_sotest::with_images<api> {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        px.PX_error_clear();
    }
    HIORRA load(const std::string& path) {
        HIORRA image = nullptr;
        EXPECT_EQ(px.PX_load_file(path.c_str(), &image), 0) << path << ": " << px.texts();
        if (image) images.push_back(image);
        return image;
    }
    int32_t save(HIORRA image, const std::string& path, int32_t syntax, uint32_t group_lengths = 1, uint32_t part10 = 1,
                 uint32_t planar = 0, uint32_t smallest_largest = 0, uint32_t quality = 90) {
        return px.call("MED.MED_DCM_save_DICOM",
                       {arg(path.c_str()), arg(image), u32(static_cast<uint32_t>(syntax)), u32(group_lengths),
                        u32(part10), u32(planar), u32(smallest_largest), u32(quality), u32(0)});
    }
    std::string dump(const std::string& path) { return output_of("dcmdump -M -Un " + shell_quote(path) + " 2>&1"); }
    // The file decoded to native by dcmtk (or as it is when it is native).
    std::string decoded(const std::string& path, int32_t syntax) {
        const std::string out = path + ".native.dcm";
        std::string log;
        if (syntax == 522) {
            EXPECT_EQ(status_of("dcmdrle " + shell_quote(path) + " " + shell_quote(out), &log), 0) << log;
        } else if (syntax == 127) {
            EXPECT_EQ(status_of("dcmdjpls " + shell_quote(path) + " " + shell_quote(out), &log), 0) << log;
        } else if (syntax >= 5 && syntax <= 22) {
            EXPECT_EQ(status_of("dcmdjpeg " + shell_quote(path) + " " + shell_quote(out), &log), 0) << log;
        } else {
            return path;
        }
        return out;
    }

    temp_dir dir{"dcmwrite"};
};

struct save_case {
    const char* source;
    int32_t syntax;
    const char* uid;
    long tolerance;  // the largest pixel difference after decoding
    double mean;     // the largest mean difference
};

// Each source saved in each syntax: a part-10 file dcmftest accepts, the transfer syntax and the
// group lengths in dcmdump, pixels decoded by dcmtk equal to the source's (exactly but for the
// lossy baseline), and no dciodvfy error the source does not have.
TEST_F(DcmWrite, SavesDecodeToTheSourcePixels) {
    const save_case cases[] = {
        {"MR_small.dcm", 3, "1.2.840.10008.1.2.1", 0, 0},
        {"MR_small.dcm", 2, "1.2.840.10008.1.2", 0, 0},
        {"MR_small.dcm", 4, "1.2.840.10008.1.2.2", 0, 0},
        {"MR_small.dcm", 522, "1.2.840.10008.1.2.5", 0, 0},
        {"MR_small.dcm", 22, "1.2.840.10008.1.2.4.70", 0, 0},
        {"MR_small.dcm", 12, "1.2.840.10008.1.2.4.57", 0, 0},
        {"CT_small.dcm", 522, "1.2.840.10008.1.2.5", 0, 0},
        {"SC_rgb_small_odd.dcm", 3, "1.2.840.10008.1.2.1", 0, 0},
        {"SC_rgb_small_odd.dcm", 4, "1.2.840.10008.1.2.2", 0, 0},
        {"SC_rgb_small_odd.dcm", 522, "1.2.840.10008.1.2.5", 0, 0},
        // The colour bars' sharp edges lose most to the subsampled chroma; the mean stays small.
        {"SC_ybr_full_422_uncompressed.dcm", 5, "1.2.840.10008.1.2.4.50", 80, 3.5},
        {"SC_ybr_full_422_uncompressed.dcm", 522, "1.2.840.10008.1.2.5", 0, 0},
        // The unchanged page goes out as it was stored (below).
        {"SC_ybr_full_422_uncompressed.dcm", 3, "1.2.840.10008.1.2.1", 0, 0},
        {"SC_rgb_small_odd.dcm", 22, "1.2.840.10008.1.2.4.70", 0, 0},
        {"rtdose_1frame.dcm", 3, "1.2.840.10008.1.2.1", 0, 0},  // its samples as stored, below
        {"rtdose_1frame.dcm", 4, "1.2.840.10008.1.2.2", 0, 0},
        // RLE keeps all 32 bits, in four segments a sample.
        {"rtdose_1frame.dcm", 522, "1.2.840.10008.1.2.5", 0, 0},
    };
    for (const save_case& k : cases) {
        SCOPED_TRACE(std::string(k.source) + " syntax " + std::to_string(k.syntax));
        px.PX_error_clear();
        const std::string source = kFiles + k.source;
        // 32-bit grey as stored, not with the window burnt in.
        ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 0, 4), 0);
        HIORRA image = load(source);
        ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 1, 4), 0);
        ASSERT_TRUE(image);
        const std::string out = dir.file(std::string(k.source) + "." + std::to_string(k.syntax) + ".dcm");
        ASSERT_EQ(save(image, out, k.syntax), 0) << px.texts();
        std::string log;
        EXPECT_EQ(status_of("dcmftest " + shell_quote(out), &log), 0) << log;
        const std::string listing = dump(out);
        EXPECT_NE(listing.find(k.uid), std::string::npos) << listing;
        EXPECT_NE(listing.find("(0002,0000) UL"), std::string::npos) << listing;
        EXPECT_NE(listing.find("(0028,0000) UL"), std::string::npos) << listing;
        double mean = 0;
        const long difference = pixel_difference(source, decoded(out, k.syntax), -1, -1, &mean);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, k.tolerance);
        EXPECT_LE(mean, k.mean);
        // (dciodvfy stops on an assertion for 32-bit OW samples: such a source has no report to
        // compare with.)
        if (pxcore_testing::tool_available("dciodvfy") && status_of("dciodvfy " + shell_quote(source)) < 128) {
            const std::set<std::string> before = dciodvfy_errors(source);
            for (const std::string& e : dciodvfy_errors(out)) EXPECT_TRUE(before.count(e)) << e;
        }
    }
}

// A colour page saved without a change keeps the samples it was stored with: RGB rows put back
// into YBR would be off the source by the rounding of two conversions, and more where RGB clamps.
// A page whose rows changed goes out from its rows (full-range YBR, as a 4:2:2 label would
// promise half the chroma samples).
TEST_F(DcmWrite, UnchangedColourPageKeepsItsStoredSamples) {
    struct stored_case {
        const char* source;
        int32_t syntax;  // 0: the library's save with its default syntax
        bool flipped;
        const char* photometric;
    };
    const stored_case cases[] = {
        {"SC_ybr_full_422_uncompressed.dcm", 0, false, "YBR_FULL_422"},
        {"SC_ybr_full_422_uncompressed.dcm", 2, false, "YBR_FULL_422"},
        {"SC_ybr_full_422_uncompressed.dcm", 4, false, "YBR_FULL_422"},
        {"SC_ybr_full_422_uncompressed.dcm", 3, true, "YBR_FULL"},
    };
    // The Pixel Data of a file and of the source (flipped top to bottom as RGB when asked: the bars are the same left
    // to right) as pydicom reads them: "same" when the bytes are the source's, else the largest RGB difference.
    const auto compare = [&](const std::string& out, const std::string& source, bool flipped) {
        std::ostringstream py;
        py << "import pydicom, numpy as np\n"
           << "from pydicom.pixel_data_handlers.util import convert_color_space as c\n"
           << "a = pydicom.dcmread(" << shell_quote(out) << ")\n"
           << "b = pydicom.dcmread(" << shell_quote(source) << ")\n"
           << "print(a.PhotometricInterpretation, end=' ')\n"
           << "if a.PixelData == b.PixelData: print('same')\n"
           << "else:\n"
           << "    x = c(a.pixel_array, a.PhotometricInterpretation, 'RGB').astype(int)\n"
           << "    y = c(b.pixel_array, b.PhotometricInterpretation, 'RGB').astype(int)\n"
           << "    if " << (flipped ? "True" : "False") << ": y = y[::-1]\n"
           << "    print(int(np.abs(x - y).max()) if x.shape == y.shape else 'shape')\n";
        const std::string script = dir.file("stored.py");
        pxcore_testing::write_file(script, py.str().data(), py.str().size());
        return output_of("/usr/bin/python3 " + shell_quote(script) + " 2>&1");
    };
    for (const stored_case& k : cases) {
        SCOPED_TRACE(std::string(k.source) + " syntax " + std::to_string(k.syntax) + (k.flipped ? " flipped" : ""));
        px.PX_error_clear();
        const std::string source = kFiles + k.source;
        HIORRA image = load(source);
        ASSERT_TRUE(image);
        if (k.flipped) {
            ASSERT_EQ(px.PX_IP_flip(image, 1), 0) << px.texts();
        }
        const std::string out = dir.file("stored" + std::to_string(k.syntax) + (k.flipped ? "f" : "") + ".dcm");
        if (k.syntax == 0) {
            ASSERT_EQ(px.PX_fltr_save_file(image, out.c_str(), 48, 1, 1), 0) << px.texts();
        } else {
            ASSERT_EQ(save(image, out, k.syntax), 0) << px.texts();
        }
        std::string log;
        EXPECT_EQ(status_of("dcmftest " + shell_quote(out), &log), 0) << log;
        const std::string verdict = compare(out, source, k.flipped);
        EXPECT_EQ(verdict.substr(0, verdict.find(' ')), k.photometric) << verdict;
        if (!k.flipped) {
            EXPECT_EQ(verdict, std::string(k.photometric) + " same\n");
            // dcm2pnm shows the saved file as it shows the source.
            const std::string a = out + ".ppm", b = dir.file("source.ppm");
            ASSERT_EQ(status_of("dcm2pnm +op " + shell_quote(out) + " " + shell_quote(a), &log), 0) << log;
            ASSERT_EQ(status_of("dcm2pnm +op " + shell_quote(source) + " " + shell_quote(b), &log), 0) << log;
            EXPECT_TRUE(read_file(a) == read_file(b));
        } else {
            // Its new samples, through the colour conversion and back: a level at most.
            const std::string difference = verdict.substr(verdict.find(' ') + 1);
            EXPECT_TRUE(difference == "0\n" || difference == "1\n") << verdict;
        }
    }
}

// Grey files pydicom makes from MR_small's samples: 12 bits stored in 16 (0 .. 4095) and 8 bits
// of an odd width (63 columns, 4,032 bytes). Native, RLE and lossless JPEG keep every sample, baseline and
// extended JPEG (SAVE_SYNTAX 5 becomes 6 for 12 bits) stay close.
TEST_F(DcmWrite, GeneratedGrey) {
    const std::string script = dir.file("grey.py");
    const std::string py =
        "import pydicom, numpy as np, sys\n"
        "d = pydicom.dcmread('" +
        kFiles +
        "MR_small.dcm')\n"
        "a = d.pixel_array.astype(np.int64)\n"
        "bits = int(sys.argv[2])\n"
        "a = (a - a.min()) * ((1 << bits) - 1) // max(1, a.max() - a.min())\n"
        "del d.SmallestImagePixelValue; del d.LargestImagePixelValue\n"
        "d.BitsStored = bits; d.HighBit = bits - 1; d.PixelRepresentation = 0\n"
        "if bits == 8:\n"
        "    a = np.ascontiguousarray(a[:, :63]); d.Columns = 63; d.BitsAllocated = 8\n"
        "    d.PixelData = a.astype(np.uint8).tobytes(); d['PixelData'].VR = 'OB'\n"
        "else:\n"
        "    d.PixelData = a.astype(np.uint16).tobytes()\n"
        "d.save_as(sys.argv[1])\n";
    pxcore_testing::write_file(script, py.data(), py.size());
    const struct {
        int bits;
        save_case k;
    } cases[] = {
        {12, {"", 3, "1.2.840.10008.1.2.1", 0, 0}},
        {12, {"", 522, "1.2.840.10008.1.2.5", 0, 0}},
        {12, {"", 22, "1.2.840.10008.1.2.4.70", 0, 0}},
        {12, {"", 5, "1.2.840.10008.1.2.4.51", 64, 8}},  // of 4095, at quality 90
        {8, {"", 2, "1.2.840.10008.1.2", 0, 0}},
        {8, {"", 522, "1.2.840.10008.1.2.5", 0, 0}},
        {8, {"", 12, "1.2.840.10008.1.2.4.57", 0, 0}},
        // dcmcjpeg +eb +q 90 on the same file: 17 and 1.90.
        {8, {"", 5, "1.2.840.10008.1.2.4.50", 20, 2.5}},
    };
    for (const auto& [bits, k] : cases) {
        SCOPED_TRACE(std::to_string(bits) + " bits, syntax " + std::to_string(k.syntax));
        px.PX_error_clear();
        const std::string source = dir.file("grey" + std::to_string(bits) + ".dcm");
        std::string log;
        ASSERT_EQ(status_of("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(source) + " " +
                                std::to_string(bits),
                            &log),
                  0)
            << log;
        HIORRA image = load(source);
        ASSERT_TRUE(image);
        const std::string out = dir.file("grey" + std::to_string(bits) + "." + std::to_string(k.syntax) + ".dcm");
        ASSERT_EQ(save(image, out, k.syntax), 0) << px.texts();
        EXPECT_EQ(status_of("dcmftest " + shell_quote(out), &log), 0) << log;
        const std::string listing = dump(out);
        EXPECT_NE(listing.find(k.uid), std::string::npos) << listing;
        EXPECT_NE(listing.find("(0028,0101) US " + std::to_string(bits)), std::string::npos) << listing;
        double mean = 0;
        const long difference = pixel_difference(source, decoded(out, k.syntax), -1, -1, &mean);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, k.tolerance);
        EXPECT_LE(mean, k.mean);
    }
}

// The library's saves with a compression in the format word: 7 is RLE, 6 JPEG as the JPEG filter's
// SAVE_TYPE says (1 lossless, else baseline).
TEST_F(DcmWrite, CompressionPicksTheSyntax) {
    HIORRA grey = load(kFiles + "MR_small.dcm");
    HIORRA rgb = load(kFiles + "SC_rgb_small_odd.dcm");
    ASSERT_TRUE(grey && rgb);
    const auto saved_syntax = [&](HIORRA image, uint32_t compression, const std::string& name) {
        const std::string out = dir.file(name);
        EXPECT_EQ(px.PX_fltr_save_file(image, out.c_str(), 48u | (compression << 16), 1, 1), 0) << px.texts();
        return dump(out);
    };
    EXPECT_NE(saved_syntax(grey, 7, "c7.dcm").find("1.2.840.10008.1.2.5"), std::string::npos);
    EXPECT_NE(saved_syntax(rgb, 6, "c6.dcm").find("1.2.840.10008.1.2.4.50"), std::string::npos);
    ASSERT_EQ(px.PX_fltr_ctrl_set(21, "SAVE_TYPE", 1, 4), 0);
    const std::string lossless = saved_syntax(grey, 6, "c6l.dcm");
    ASSERT_EQ(px.PX_fltr_ctrl_set(21, "SAVE_TYPE", 0, 4), 0);
    EXPECT_NE(lossless.find("1.2.840.10008.1.2.4.57"), std::string::npos) << lossless;
    EXPECT_EQ(pixel_difference(kFiles + "MR_small.dcm", decoded(dir.file("c6l.dcm"), 12)), 0);
}

// A page of a multi-frame file saved alone: Number of Frames "1" in 12 characters, ready to be
// rewritten in place, and the page's samples those of the source's first frame.
TEST_F(DcmWrite, PageOfMultiFrameSource) {
    const std::string source = kFiles + "rtdose.dcm";
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 0, 4), 0);
    HIORRA image = load(source);
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 1, 4), 0);
    ASSERT_TRUE(image);
    const std::string out = dir.file("page.dcm");
    ASSERT_EQ(save(image, out, 3), 0) << px.texts();
    const std::string listing = dump(out);
    EXPECT_NE(listing.find("(0028,0008) IS [1]                                      #  12, 1"), std::string::npos)
        << listing;
    EXPECT_EQ(pixel_difference(source, out, 0, -1), 0);
}

// A page saved onto a file of one frame raises Number of Frames by one; each frame decodes to the
// source. A page other than the next one, another syntax and another size are refused, and the
// file is left as it was.
TEST_F(DcmWrite, AppendedPageAddsAFrame) {
    for (const int32_t syntax : {3, 4, 522, 22}) {
        SCOPED_TRACE("syntax " + std::to_string(syntax));
        px.PX_error_clear();
        const std::string source = kFiles + "MR_small.dcm";
        HIORRA image = load(source);
        ASSERT_TRUE(image);
        // A frame count to rewrite: MR_small names none.
        const char one[] = "1 ";
        ASSERT_EQ(px.call("MED.MED_DCM_DS_DE_insert", {arg(image), u32(0x00280008u), u32(9), arg(one), u32(2)}), 0);
        const std::string out = dir.file("append." + std::to_string(syntax) + ".dcm");
        ASSERT_EQ(save(image, out, syntax), 0) << px.texts();
        ASSERT_EQ(px.PX_fltr_ctrl_set(48, "SAVE_SYNTAX", static_cast<uint64_t>(syntax), 4), 0);
        EXPECT_EQ(px.PX_fltr_save_file(image, out.c_str(), 48, 0, 0), 0) << px.texts();
        const std::vector<uint8_t> two = read_file(out);
        std::string listing = dump(out);
        EXPECT_NE(listing.find("(0028,0008) IS [2]"), std::string::npos) << listing;
        const std::string native = decoded(out, syntax);
        for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(pixel_difference(source, native, -1, frame), 0) << frame;
        std::string log;
        EXPECT_EQ(status_of("dcmftest " + shell_quote(out), &log), 0) << log;
        // The MR Image IOD is single-frame: its frame count of 2 is the one error allowed.
        const std::set<std::string> before = dciodvfy_errors(source);
        for (const std::string& e : dciodvfy_errors(out))
            EXPECT_TRUE(before.count(e) || e.find("<Number of Frames>") != std::string::npos) << e;
        // Page 5 of a two-frame file, then the next page in another syntax: refused, file kept.
        EXPECT_GT(px.PX_fltr_save_file(image, out.c_str(), 48, 5, 0), 0);
        EXPECT_TRUE(px.recorded(-2006)) << px.texts();
        ASSERT_EQ(px.PX_fltr_ctrl_set(48, "SAVE_SYNTAX", syntax == 3 ? 2 : 3, 4), 0);
        EXPECT_GT(px.PX_fltr_save_file(image, out.c_str(), 48, 3, 0), 0);
        EXPECT_TRUE(px.recorded(22015)) << px.texts();
        EXPECT_EQ(read_file(out), two);
        ASSERT_EQ(px.PX_fltr_ctrl_set(48, "SAVE_SYNTAX", 2, 4), 0);
    }
    // Another size appended to MR_small's frames.
    HIORRA small = load(kFiles + "MR_small.dcm");
    HIORRA other = load(kFiles + "CT_small.dcm");
    ASSERT_TRUE(small && other);
    const char one[] = "1 ";
    ASSERT_EQ(px.call("MED.MED_DCM_DS_DE_insert", {arg(small), u32(0x00280008u), u32(9), arg(one), u32(2)}), 0);
    const std::string out = dir.file("sizes.dcm");
    ASSERT_EQ(save(small, out, 2), 0) << px.texts();
    EXPECT_GT(px.PX_fltr_save_file(other, out.c_str(), 48, 0, 0), 0);
    EXPECT_TRUE(px.recorded(-2110)) << px.texts();
}

// A native page is not appended over what follows the pixel data (here a trailing element), a
// file without Number of Frames cannot take one, and another format's file is not written over.
TEST_F(DcmWrite, NativeAppendNeedsPixelDataLast) {
    HIORRA image = load(kFiles + "MR_small.dcm");
    ASSERT_TRUE(image);
    const std::string bare = dir.file("bare.dcm");
    ASSERT_EQ(save(image, bare, 2), 0) << px.texts();
    const std::vector<uint8_t> kept = read_file(bare);
    EXPECT_GT(px.PX_fltr_save_file(image, bare.c_str(), 48, 0, 0), 0);
    EXPECT_TRUE(px.recorded(-2110)) << px.texts();
    EXPECT_EQ(read_file(bare), kept);
    // Nor is a new object written over a file of another format kept for adding a page.
    const std::string other = dir.file("other.dcm");
    pxcore_testing::write_file(other, std::vector<uint8_t>(4096, 'x'));
    EXPECT_GT(px.PX_fltr_save_file(image, other.c_str(), 48, 0, 0), 0);
    EXPECT_TRUE(px.recorded(-2110)) << px.texts();
    EXPECT_EQ(read_file(other), std::vector<uint8_t>(4096, 'x'));

    const char one[] = "1 ";
    ASSERT_EQ(px.call("MED.MED_DCM_DS_DE_insert", {arg(image), u32(0x00280008u), u32(9), arg(one), u32(2)}), 0);
    const std::string out = dir.file("trailing.dcm");
    ASSERT_EQ(save(image, out, 2), 0) << px.texts();
    // (FFFC,FFFC) Data Set Trailing Padding after the pixel data, implicit VR: 8 bytes of header, 4 of value.
    std::vector<uint8_t> bytes = read_file(out);
    const uint8_t padding[12] = {0xFC, 0xFF, 0xFC, 0xFF, 4, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), padding, padding + 12);
    pxcore_testing::write_file(out, bytes);
    EXPECT_GT(px.PX_fltr_save_file(image, out.c_str(), 48, 0, 0), 0);
    EXPECT_TRUE(px.recorded(-2110)) << px.texts();
    EXPECT_EQ(read_file(out), bytes);
}

// Refusals of the save: no data set, a JPEG 2000 syntax without its component, planar JPEG, and
// SAVE_PLANARCONFIG 1 with a native syntax, whose rows are interleaved and so named.
TEST_F(DcmWrite, RefusalsAndPlanarConfiguration) {
    HIORRA plain = nullptr;
    ASSERT_EQ(px.PX_image_create_DIB_ex(8, 8, 8, 503, nullptr, 0, &plain), 0);
    images.push_back(plain);
    const std::string none = dir.file("none.dcm");
    EXPECT_GT(save(plain, none, 3), 0);
    EXPECT_TRUE(px.recorded(22021)) << px.texts();
    EXPECT_FALSE(std::filesystem::exists(none));
    HIORRA rgb = load(kFiles + "SC_rgb_small_odd.dcm");
    ASSERT_TRUE(rgb);
    const std::string out = dir.file("refused.dcm");
    EXPECT_GT(save(rgb, out, 157), 0);
    EXPECT_TRUE(px.recorded(-3700)) << px.texts();
    EXPECT_NE(px.texts().find("JPEG2K component is required to encode this image"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_GT(save(rgb, out, 5, 1, 1, 1), 0);
    EXPECT_TRUE(px.recorded(-401)) << px.texts();
    EXPECT_FALSE(std::filesystem::exists(out));

    // 32-bit grey in the JPEG syntaxes, which hold 16 bits at most: refused, not cut to its high bits.
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 0, 4), 0);
    HIORRA dose = load(kFiles + "rtdose_1frame.dcm");
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 1, 4), 0);
    ASSERT_TRUE(dose);
    for (const int32_t syntax : {22, 12, 5}) {
        SCOPED_TRACE(syntax);
        px.PX_error_clear();
        EXPECT_GT(save(dose, out, syntax), 0);
        EXPECT_TRUE(px.recorded(-2112)) << px.texts();
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    ASSERT_EQ(save(rgb, out, 3, 1, 1, 1), 0) << px.texts();
    EXPECT_NE(dump(out).find("(0028,0006) US 0"), std::string::npos);
    EXPECT_EQ(pixel_difference(kFiles + "SC_rgb_small_odd.dcm", out), 0);
}

// The rows a load through caller callbacks hands over, the page described by the library's calls.
struct caller_rows {
    const api* px = nullptr;
    int64_t width = 0, height = 0, pixel = 0, rows = 0;
    std::vector<uint8_t> data;
    static int32_t info(void* user, const PXDIB* dib) {
        auto* self = static_cast<caller_rows*>(user);
        self->width = self->px->PX_DIB_width_get(dib);
        self->height = self->px->PX_DIB_height_get(dib);
        self->pixel = self->px->PX_DIB_bit_depth_get(dib) / 8;
        self->data.assign(static_cast<size_t>(self->width * self->height * self->pixel), 0);
        return 0;
    }
    static int32_t row(void* user, const void* values, int64_t index, int64_t count) {
        auto* self = static_cast<caller_rows*>(user);
        const int64_t bytes = self->width * self->pixel;
        if (index < 0 || index >= self->height || count < bytes) return -1;
        std::memcpy(self->data.data() + index * bytes, values, static_cast<size_t>(bytes));
        ++self->rows;
        return 0;
    }
};

// A colour page stored plane by plane (GDCM's planar configuration 1) through the load that hands
// rows to the caller: every row arrives whole, with the pixels dcmtk's dcm2pnm reads.
TEST_F(DcmWrite, PlanarColourPageReachesCallerCallbacksWhole) {
    for (const char* tool : {"gdcmconv", "img2dcm", "dcmdjpeg", "dcm2pnm"}) {
        if (!pxcore_testing::tool_available(tool)) GTEST_SKIP() << tool << " missing";
    }
    const std::string jpg = dir.file("src.jpg"), planar = dir.file("planar.dcm"), ppm = dir.file("planar.ppm");
    ASSERT_EQ(std::system(("convert -seed 3 -size 37x21 plasma:fractal -quality 98 " + jpg + " && img2dcm " + jpg +
                           " " + planar + ".j && dcmdjpeg " + planar + ".j " + planar + ".rgb && gdcmconv --raw " +
                           "--planar-configuration 1 " + planar + ".rgb " + planar + " && dcm2pnm --write-raw-pnm " +
                           planar + " " + ppm)
                              .c_str()),
              0);
    ASSERT_NE(dump(planar).find("(0028,0006) US 1"), std::string::npos) << "the fixture is planar";
    const std::vector<uint8_t> theirs_file = read_file(ppm);
    const std::string head = "P6\n37 21\n255\n";
    ASSERT_GT(theirs_file.size(), head.size());
    ASSERT_EQ(std::string(theirs_file.begin(), theirs_file.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    const std::vector<uint8_t> theirs(theirs_file.begin() + static_cast<std::ptrdiff_t>(head.size()),
                                      theirs_file.end());
    const std::vector<uint8_t> file = read_file(planar);
    caller_rows rows;
    rows.px = &px;
    ASSERT_EQ(px.PX_load_mem_CB_ex(file.data(), static_cast<int64_t>(file.size()), 1, 1, caller_rows::row,
                                   caller_rows::info, &rows),
              0)
        << px.texts();
    ASSERT_EQ(rows.width, 37);
    ASSERT_EQ(rows.height, 21);
    ASSERT_EQ(rows.pixel, 3);
    EXPECT_EQ(rows.rows, 21);
    EXPECT_TRUE(rows.data == theirs);
}

// An open handle takes the save from its position; with LOAD_SAVE_PIXDATA_TAG the data set's own
// Pixel Data element goes out unchanged.
TEST_F(DcmWrite, HandleAndKeptPixelData) {
    const std::string source = kFiles + "MR_small.dcm";
    HIORRA image = load(source);
    ASSERT_TRUE(image);
    const std::string out = dir.file("handle.dcm");
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(px.call("MED.MED_DCM_save_DICOM_FD", {static_cast<uint64_t>(fd), arg(image), u32(522), u32(1), u32(1),
                                                    u32(0), u32(0), u32(90), u32(0)}),
              0)
        << px.texts();
    ::close(fd);
    std::string log;
    EXPECT_EQ(status_of("dcmftest " + shell_quote(out), &log), 0) << log;
    EXPECT_EQ(pixel_difference(source, decoded(out, 522)), 0);

    // A data set of its own with a Pixel Data element that is not the raster's.
    HIORRA kept = nullptr;
    ASSERT_EQ(px.PX_image_create_DIB_ex(4, 4, 8, 503, nullptr, 0, &kept), 0);
    images.push_back(kept);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {arg(kept), u32(3)}), 0) << px.texts();
    uint8_t pattern[16];
    for (int i = 0; i < 16; ++i) pattern[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_DE_insert", {arg(kept), u32(0x7FE00010u), u32(12), arg(pattern), u32(16)}), 0);
    const std::string copy = dir.file("kept.dcm");
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_SAVE_PIXDATA_TAG", 1, 4), 0);
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "SAVE_SYNTAX", 3, 4), 0);
    const int32_t saved = px.PX_fltr_save_file(kept, copy.c_str(), 48, 1, 1);
    const std::string texts = px.texts();
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_SAVE_PIXDATA_TAG", 0, 4), 0);
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "SAVE_SYNTAX", 2, 4), 0);
    ASSERT_EQ(saved, 0) << texts;
    std::filesystem::create_directory(dir.file("b"));
    EXPECT_EQ(status_of("dcmdump -q +W " + shell_quote(dir.file("b")) + " " + shell_quote(copy)), 0);
    EXPECT_EQ(read_file(dir.file("b") + "/kept.dcm.0.raw"), std::vector<uint8_t>(pattern, pattern + 16));
}

// LOAD_SAVE_PIXDATA_TAG set for the filter while the guard lives.
struct kept_pixel_data {
    explicit kept_pixel_data(api& p) : px(p) { EXPECT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_SAVE_PIXDATA_TAG", 1, 4), 0); }
    ~kept_pixel_data() { px.PX_fltr_ctrl_set(48, "LOAD_SAVE_PIXDATA_TAG", 0, 4); }
    api& px;
};

// A load with LOAD_SAVE_PIXDATA_TAG decodes nothing: the image is the 100 x 100 8-bit placeholder
// and its data set keeps Pixel Data as an element, native bytes equal to pydicom's PixelData. A
// save with the control in the source's syntax writes that element unchanged and keeps the
// source's pixel module (the placeholder does not rewrite it), so dcmtk and pydicom decode the
// source's pixels from it. Without the control the same files load with their own pixels. A
// syntax that is only read (JPEG-LS) loads and saves this way alone; the file update, which
// writes in the source's syntax, refuses it.
TEST_F(DcmWrite, KeptPixelDataLoadsAndSavesUnchanged) {
    const struct {
        const char* file;
        int32_t syntax;
        bool encapsulated;
        bool written;  // a syntax of the write table: decoded without the control, updated
        int64_t width, height, bits;
        int frames = 1;
    } cases[] = {
        {"MR_small.dcm", 3, false, true, 64, 64, 16},
        {"CT_small.dcm", 3, false, true, 128, 128, 16},
        {"MR_small_RLE.dcm", 522, true, true, 64, 64, 16},
        {"SC_rgb_jpeg_dcmtk.dcm", 5, true, true, 100, 100, 24},
        {"SC_rgb_rle_2frame.dcm", 522, true, true, 100, 100, 24, 2},
        {"MR_small_jpeg_ls_lossless.dcm", 127, true, false, 64, 64, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string source = kFiles + c.file;
        int64_t w = 0, h = 0, bits = 0;
        if (c.written) {
            HIORRA plain = load(source);
            ASSERT_TRUE(plain);
            px.PX_image_dimensions_get(plain, &w, &h, &bits);
            EXPECT_EQ(std::vector<int64_t>({w, h, bits}), std::vector<int64_t>({c.width, c.height, c.bits}));
        } else {
            HIORRA plain = nullptr;
            EXPECT_NE(px.PX_load_file(source.c_str(), &plain), 0);
            EXPECT_TRUE(px.recorded(22095)) << px.texts();
            if (plain) images.push_back(plain);
            px.PX_error_clear();
        }

        HIORRA kept = nullptr;
        {
            kept_pixel_data on(px);
            EXPECT_EQ(px.PX_load_file(source.c_str(), &kept), 0) << px.texts();
        }
        ASSERT_TRUE(kept);
        images.push_back(kept);
        w = h = bits = 0;
        px.PX_image_dimensions_get(kept, &w, &h, &bits);
        EXPECT_EQ(std::vector<int64_t>({w, h, bits}), std::vector<int64_t>({100, 100, 8}));

        uint32_t tag = 0, length = 0;
        uint16_t vr = 0, level = 9;
        int32_t vm = 0, found = 0;
        ASSERT_EQ(px.call("MED.MED_DCM_DS_move_find", {arg(kept), u32(1), u32(0x7FE00010u), arg(&tag), arg(&vr),
                                                       arg(&length), arg(&level), arg(&vm), arg(&found)}),
                  0)
            << px.texts();
        ASSERT_EQ(found, 1);
        EXPECT_EQ(level, 0);
        if (!c.encapsulated) {
            const std::string expected = dir.file(std::string(c.file) + ".pixels");
            ASSERT_EQ(status_of("/usr/bin/python3 -c " +
                                shell_quote("import pydicom, sys; open(sys.argv[2], 'wb').write("
                                            "pydicom.dcmread(sys.argv[1]).PixelData)") +
                                " " + shell_quote(source) + " " + shell_quote(expected)),
                      0);
            std::vector<uint8_t> value(length);
            uint32_t copied = 0;
            ASSERT_EQ(
                px.call("MED.MED_DCM_DS_curr_data_get", {arg(kept), arg(value.data()), u32(length), arg(&copied)}), 0)
                << px.texts();
            EXPECT_EQ(copied, length);
            EXPECT_EQ(value, read_file(expected));
        }

        // Decoded beside a copy: the source's folder is not ours.
        const std::string copy = dir.file(std::string("source_") + c.file);
        std::filesystem::copy_file(source, copy);
        const std::string out = dir.file(std::string("kept_") + c.file);
        int32_t saved = 0;
        {
            kept_pixel_data on(px);
            EXPECT_EQ(px.PX_fltr_ctrl_set(48, "SAVE_SYNTAX", c.syntax, 4), 0);
            saved = px.PX_fltr_save_file(kept, out.c_str(), 48, 1, 1);
            px.PX_fltr_ctrl_set(48, "SAVE_SYNTAX", 2, 4);
        }
        ASSERT_EQ(saved, 0) << px.texts();
        // The file update of the same image puts the source's own Pixel Data in place of the kept one.
        const std::string updated = dir.file(std::string("updated_") + c.file);
        std::vector<std::string> files{out};
        if (c.written) {
            ASSERT_EQ(px.call("MED.MED_DCM_DS_update_file", {arg(kept), arg(source.c_str()), arg(updated.c_str())}), 0)
                << px.texts();
            files.push_back(updated);
        } else {
            EXPECT_NE(px.call("MED.MED_DCM_DS_update_file", {arg(kept), arg(source.c_str()), arg(updated.c_str())}), 0);
            EXPECT_TRUE(px.recorded(22095)) << px.texts();
            px.PX_error_clear();
        }
        for (const std::string& written : files) {
            SCOPED_TRACE(written);
            std::string log;
            EXPECT_EQ(status_of("dcmftest " + shell_quote(written), &log), 0) << log;
            const std::string dumped = dump(written);
            EXPECT_NE(dumped.find("(0028,0010) US " + std::to_string(c.height)), std::string::npos) << dumped;
            EXPECT_NE(dumped.find("(0028,0011) US " + std::to_string(c.width)), std::string::npos) << dumped;
            // Every frame of the kept element stays announced.
            if (c.frames > 1) {
                EXPECT_NE(dumped.find("(0028,0008) IS [" + std::to_string(c.frames) + "]"), std::string::npos)
                    << dumped;
            }
            EXPECT_EQ(
                status_of("/usr/bin/python3 -c " +
                              shell_quote("import pydicom, sys; a = pydicom.dcmread(sys.argv[1]); "
                                          "b = pydicom.dcmread(sys.argv[2]); "
                                          "sys.exit(0 if a.PixelData == b.PixelData and "
                                          "a.file_meta.TransferSyntaxUID == b.file_meta.TransferSyntaxUID else 1)") +
                              " " + shell_quote(source) + " " + shell_quote(written),
                          &log),
                0)
                << log;
            EXPECT_EQ(pixel_difference(decoded(copy, c.syntax), decoded(written, c.syntax)), 0);
        }
    }
}

// A source without part-10 header still gives a part-10 destination, with the warning (level 1,
// not counted) whose text keeps its n-tilde in UTF-8.
TEST_F(DcmWrite, UpdateFromBareDataSet) {
    const std::string source = kFiles + "MR_small.dcm";
    HIORRA image = load(source);
    ASSERT_TRUE(image);
    const std::string bare = dir.file("bare.dcm");
    std::string log;
    ASSERT_EQ(status_of("dcmconv -F " + shell_quote(source) + " " + shell_quote(bare), &log), 0) << log;
    const std::string out = dir.file("from_bare.dcm");
    EXPECT_EQ(px.call("MED.MED_DCM_DS_update_file", {arg(image), arg(bare.c_str()), arg(out.c_str())}), 0);
    EXPECT_NE(px.texts().find("22095/1 No part10 in a source file. Part10 will be \xC3\xB1reated"), std::string::npos)
        << px.texts();
    EXPECT_EQ(status_of("dcmftest " + shell_quote(out), &log), 0) << log;
    EXPECT_EQ(pixel_difference(source, out), 0);
}

// The file update keeps the source's Pixel Data element byte for byte and takes every other
// element from the image; a same-file, failed or cut-short update leaves the destination as it
// was and no temporary file beside it.
TEST_F(DcmWrite, UpdateKeepsSourcePixelData) {
    const std::string source = kFiles + "MR_small.dcm";
    HIORRA image = load(source);
    ASSERT_TRUE(image);
    const char name[] = "Updated^Name";
    ASSERT_EQ(px.call("MED.MED_DCM_DS_DE_insert", {arg(image), u32(0x00100010u), u32(15), arg(name), u32(12)}), 0);
    const std::string out = dir.file("updated.dcm");
    ASSERT_EQ(px.call("MED.MED_DCM_DS_update_file", {arg(image), arg(source.c_str()), arg(out.c_str())}), 0)
        << px.texts();
    std::string log;
    EXPECT_EQ(status_of("dcmftest " + shell_quote(out), &log), 0) << log;
    EXPECT_NE(dump(out).find("[Updated^Name]"), std::string::npos);
    const std::set<std::string> source_errors = dciodvfy_errors(source);
    for (const std::string& e : dciodvfy_errors(out)) EXPECT_TRUE(source_errors.count(e)) << e;
    // The Pixel Data values, cut out by dcmdump, compare equal.
    std::filesystem::create_directory(dir.file("a"));
    std::filesystem::create_directory(dir.file("b"));
    EXPECT_EQ(status_of("dcmdump -q +W " + shell_quote(dir.file("a")) + " " + shell_quote(source)), 0);
    EXPECT_EQ(status_of("dcmdump -q +W " + shell_quote(dir.file("b")) + " " + shell_quote(out)), 0);
    EXPECT_EQ(status_of("cmp " + shell_quote(dir.file("a") + "/" + "MR_small.dcm.0.raw") + " " +
                        shell_quote(dir.file("b") + "/updated.dcm.0.raw")),
              0);

    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.file(""))) names.insert(e.path().filename());
        return names;
    };
    const std::vector<uint8_t> before = read_file(out);
    const std::set<std::string> listed = entries();
    // The same file under another spelling and through a link.
    const std::string link = dir.file("link.dcm");
    std::filesystem::create_symlink(out, link);
    const std::string spelled = dir.file(".") + "/updated.dcm";
    for (const std::string& to : {spelled, link}) {
        EXPECT_GT(px.call("MED.MED_DCM_DS_update_file", {arg(image), arg(out.c_str()), arg(to.c_str())}), 0);
        EXPECT_TRUE(px.recorded(-401)) << px.texts();
    }
    // A source that is not DICOM.
    const std::string text = dir.file("text.txt");
    pxcore_testing::write_file(text, "not a data set", 14);
    EXPECT_GT(px.call("MED.MED_DCM_DS_update_file", {arg(image), arg(text.c_str()), arg(out.c_str())}), 0);
    EXPECT_TRUE(px.recorded(-2110)) << px.texts();
    // Cut short: the file size limit makes the writes of a child process short.
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{2048, 2048};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int32_t r = px.call("MED.MED_DCM_DS_update_file", {arg(image), arg(source.c_str()), arg(out.c_str())});
        _exit(r > 0 && px.recorded(-2393) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(out), before);
    std::set<std::string> now = entries();
    now.erase("link.dcm");
    now.erase("text.txt");
    EXPECT_EQ(now, listed);
}

// dcmdump's listing of a file, every value in full, one line an element, without what a save
// rewrites: the file meta group, group lengths, the image pixel module and pixel data (groups
// 0028 and 7FE0, unless asked for), how sequences and items are delimited, and the data set's
// trailing padding, which carries nothing.
std::multiset<std::string> kept_elements(const std::string& path, bool with_pixel_module) {
    std::multiset<std::string> lines;
    std::istringstream in(output_of("dcmdump -q +L -Un " + shell_quote(path) + " 2>&1"));
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find('(');
        if (open == std::string::npos || line.size() < open + 14) continue;
        const std::string tag = line.substr(open + 1, 9);
        const std::string group = tag.substr(0, 4), element = tag.substr(5, 4);
        if (group == "0002" || group == "fffe" || group == "fffc" || element == "0000") continue;
        if (!with_pixel_module && (group == "0028" || group == "7fe0")) continue;
        if (line.compare(open + 12, 2, "SQ") == 0) line = line.substr(0, open + 14);
        lines.insert(line);
    }
    return lines;
}

// The lines one listing has and the other has not, cut short, for a failure's message.
std::string listing_difference(const std::multiset<std::string>& ours, const std::multiset<std::string>& theirs) {
    std::vector<std::string> only_ours, only_theirs;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(only_ours));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(only_theirs));
    std::string out;
    for (const auto& [sign, list] : {std::pair{"+ ", &only_ours}, std::pair{"- ", &only_theirs}})
        for (size_t i = 0; i < list->size() && i < 8; ++i) out += sign + (*list)[i].substr(0, 120) + "\n";
    return out;
}

// Saved natively and updated, each sample keeps every element dcmdump lists in it, values compared;
// the made file's values run far past any one buffer of the writer: a private header of 20,000
// bytes, an icon image of 16,384, a 512 x 512 overlay plane and a 65,536-entry table in a private
// sequence; its OF and OL values and CT_small's private FD value are swapped for big endian as values
// of 4 and 8 bytes, its OD, OV, SV and UV values as values of 8, each keeping its VR.
TEST_F(DcmWrite, SaveAndUpdateKeepEveryElement) {
    const std::string made = dir.file("long_values.dcm");
    const std::string py =
        "import pydicom, numpy as np, sys\n"
        "from pydicom.dataset import Dataset\n"
        "from pydicom.sequence import Sequence\n"
        "d = pydicom.dcmread('" +
        kFiles +
        "MR_small.dcm')\n"
        "r = np.random.default_rng(7)\n"
        "d.add_new(0x00290010, 'LO', 'QVX CSA HEADER')\n"
        "d.add_new(0x00291010, 'OB', r.integers(0, 256, 20000, dtype=np.uint8).tobytes())\n"
        "icon = Dataset(); icon.Rows = 128; icon.Columns = 128; icon.SamplesPerPixel = 1\n"
        "icon.PhotometricInterpretation = 'MONOCHROME2'; icon.BitsAllocated = 8; icon.BitsStored = 8\n"
        "icon.HighBit = 7; icon.PixelRepresentation = 0\n"
        "icon.PixelData = r.integers(0, 256, 16384, dtype=np.uint8).tobytes(); icon['PixelData'].VR = 'OB'\n"
        "d.IconImageSequence = Sequence([icon])\n"
        "d.add_new(0x60000010, 'US', 512); d.add_new(0x60000011, 'US', 512)\n"
        "d.add_new(0x60000040, 'CS', 'G'); d.add_new(0x60000050, 'SS', [1, 1])\n"
        "d.add_new(0x60000100, 'US', 1); d.add_new(0x60000102, 'US', 0)\n"
        "d.add_new(0x60003000, 'OW', r.integers(0, 256, 32768, dtype=np.uint8).tobytes())\n"
        "item = Dataset(); item.add_new(0x00291011, 'OW', np.arange(65536, dtype='<u2').tobytes())\n"
        "d.add_new(0x00291012, 'SQ', Sequence([item]))\n"
        "d.add_new(0x00660041, 'OF', np.array([1.5, 2.5], dtype='<f4').tobytes())\n"
        "d.add_new(0x00660040, 'OL', np.array([1, 0x01020304, 0xFFFFFFFE], dtype='<u4').tobytes())\n"
        "d.add_new(0x00660022, 'OD', np.array([1.25, -3.5], dtype='<f8').tobytes())\n"
        "d.add_new(0x00720081, 'OV', np.array([1, 2**40 + 5], dtype='<u8').tobytes())\n"
        "d.add_new(0x00720082, 'SV', [-5, 2**40]); d.add_new(0x00720083, 'UV', [7, 2**63 + 1])\n"
        "d.save_as(sys.argv[1])\n";
    const std::string script = dir.file("long.py");
    pxcore_testing::write_file(script, py.data(), py.size());
    ASSERT_EQ(status_of("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(made)), 0);
    const std::string sources[] = {made,
                                   kFiles + "CT_small.dcm",
                                   kFiles + "MR_small.dcm",
                                   kFiles + "MR_small_implicit.dcm",
                                   kFiles + "MR_small_bigendian.dcm",
                                   kFiles + "SC_rgb_small_odd.dcm",
                                   kFiles + "SC_rgb_rle.dcm",
                                   kFiles + "rtdose_1frame.dcm"};
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        px.PX_error_clear();
        ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 0, 4), 0);
        HIORRA image = load(source);
        ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 1, 4), 0);
        ASSERT_TRUE(image);
        const std::multiset<std::string> before = kept_elements(source, false);
        ASSERT_GT(before.size(), 10u);
        // In both byte orders.
        for (const int32_t syntax : {3, 4}) {
            SCOPED_TRACE(syntax);
            const std::string saved = dir.file("saved.dcm");
            ASSERT_EQ(save(image, saved, syntax), 0) << px.texts();
            EXPECT_EQ(listing_difference(kept_elements(saved, false), before), "");
            // The saved pixels read back as the source's.
            EXPECT_EQ(pixel_difference(source, saved), 0);
        }
        const std::string updated = dir.file("updated.dcm");
        ASSERT_EQ(px.call("MED.MED_DCM_DS_update_file", {arg(image), arg(source.c_str()), arg(updated.c_str())}), 0)
            << px.texts();
        EXPECT_EQ(listing_difference(kept_elements(updated, true), kept_elements(source, true)), "");
    }
}

}  // namespace
