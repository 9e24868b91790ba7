// Lossless JPEG frames through the library's load road (PX_load_file with the component attached)
// against dcmdjpeg's samples, exactly: frames dcmcjpeg codes with every selection value and point
// transforms 0 to 3 at 8 to 16 bits, grey and RGB; frames at other precisions and with restart
// intervals (which dcmcjpeg does not write) from the plain writer of jpeg_lossless_frames.py; and
// the JPEG streams of some of them loaded as JPEG files, which take the same decoder through the
// JPEG filter.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "med_sotesting.h"
#include "runtime/file_testing.h"

namespace {

using pxcore_testing::read_file;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;

const std::string kScript = QVX_SOURCE_DIR "/imaging/components/dicom/jpeg_lossless_frames.py";

struct api : med_sotest::api_base {
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_image_channel_count_get);
    PX_GET(lib, PX_image_channel_depth_get);
    PX_GET(lib, PX_image_bits_per_channel_get);
    PX_GET(lib, PX_DIB_raster_size_get);
    PX_GET(lib, PX_DIB_raster_get);
};

struct frame_case {
    const char* kind;  // "dcmcjpeg", "dcmcjpeg12" (precision 12) or "written" (precision bits)
    int bits, samples, selection, point_transform;
    int restart_rows;  // written only
    bool as_jpeg;      // the frame's stream loaded as a JPEG file too
    std::string name() const {
        return std::string(kind) + "_" + std::to_string(bits) + "bit_" + std::to_string(samples) + "s_sv" +
               std::to_string(selection) + "_pt" + std::to_string(point_transform) +
               (restart_rows ? "_ri" + std::to_string(restart_rows) : "");
    }
    // The precision of the JPEG stream: dcmcjpeg's lossless codec writes 16 above 8 bits.
    int precision() const {
        if (std::string(kind) == "dcmcjpeg") return bits <= 8 ? 8 : 16;
        return std::string(kind) == "dcmcjpeg12" ? 12 : bits;
    }
};

class JpegLosslessFrames : public med_sotest::with_images<api> {
protected:
    void SetUp() override {
        if (!pxcore_testing::tool_available("dcmcjpeg") || !pxcore_testing::tool_available("dcmdjpeg"))
            GTEST_SKIP() << "dcmtk missing";
        ASSERT_TRUE(px.lib.handle);
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
    }

    // The page's samples as 16-bit values, pixel by pixel; its depth and channel count checked.
    std::vector<uint16_t> samples_of(HIORRA image, int bits, int channels, const std::string& what) {
        int64_t width = 0, height = 0, bpp = 0, count = 0, depth = 0, storage = 0, size = 0;
        EXPECT_EQ(px.PX_image_dimensions_get(image, &width, &height, &bpp), 0);
        EXPECT_EQ(px.PX_image_channel_count_get(image, &count), 0);
        EXPECT_EQ(px.PX_image_channel_depth_get(image, 0, &depth), 0);
        EXPECT_EQ(px.PX_image_bits_per_channel_get(image, &storage), 0);
        EXPECT_EQ(count, channels) << what;
        EXPECT_EQ(depth, bits) << what;
        if (count != channels || px.PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size) != 0) return {};
        std::vector<uint8_t> row(static_cast<size_t>(size));
        std::vector<uint16_t> out;
        for (int64_t y = 0; y < height; ++y) {
            if (px.PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
            // Colour comes as blue, green, red.
            for (int64_t i = 0; i < width * count; ++i) {
                const int64_t at = count == 3 ? i - i % 3 + 2 - i % 3 : i;
                uint16_t v = row[static_cast<size_t>(at)];
                if (storage == 16) std::memcpy(&v, row.data() + 2 * at, 2);
                out.push_back(v);
            }
        }
        return out;
    }

    // PATH loads without an error record and holds dcmdjpeg's samples of REFERENCE. A JPEG file
    // of precision 9 to 15 (jpeg_precision) loads on the full scale of a 16-bit page, each sample
    // v as v << (16 - P) | v >> (2P - 16).
    void expect_peer_samples(const std::string& path, const std::string& reference, int bits, int channels,
                             const std::string& what, int jpeg_precision = 0) {
        px.PX_error_clear();
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(path.c_str(), &image), 0) << what << ": " << px.texts();
        images.push_back(image);
        EXPECT_EQ(px.PX_err_count_get(), 0) << what << ": " << px.texts();
        const std::vector<uint8_t> raw = read_file(reference + ".raw");
        std::vector<uint16_t> expected(raw.size() / 2);
        std::memcpy(expected.data(), raw.data(), expected.size() * 2);
        const int p = jpeg_precision;
        if (p > 8 && p < 16)
            for (uint16_t& v : expected) v = static_cast<uint16_t>(v << (16 - p) | v >> (2 * p - 16));
        const int page_bits = jpeg_precision > 8 ? 16 : jpeg_precision > 0 ? jpeg_precision : bits;
        const std::vector<uint16_t> got = samples_of(image, page_bits, channels, what);
        ASSERT_EQ(got.size(), expected.size()) << what;
        size_t wrong = 0, first = got.size();
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i] && wrong++ == 0) first = i;
        EXPECT_EQ(wrong, 0u) << what << ": first at sample " << first << ": "
                             << (wrong ? std::to_string(got[first]) + " for " + std::to_string(expected[first]) : "");
    }

    void run_table(const std::vector<frame_case>& cases) {
        temp_dir dir{"jpegll"};
        std::string command = "/usr/bin/python3 " + shell_quote(kScript) + " make";
        for (const frame_case& c : cases)
            command += " " + shell_quote(dir.file(c.name() + ".dcm") + ":" + c.kind + ":" + std::to_string(c.bits) +
                                         ":" + std::to_string(c.samples) + ":" + std::to_string(c.selection) + ":" +
                                         std::to_string(c.point_transform) + ":" + std::to_string(c.restart_rows) +
                                         ":" + (c.as_jpeg ? "1" : "0"));
        ASSERT_TRUE(pxcore_testing::run(command)) << command;
        for (const frame_case& c : cases) {
            const std::string dcm = dir.file(c.name() + ".dcm");
            expect_peer_samples(dcm, dcm, c.bits, c.samples, c.name());
            if (c.as_jpeg) expect_peer_samples(dcm + ".jpg", dcm, c.bits, c.samples, c.name() + ".jpg", c.precision());
        }
    }
};

// Every selection value with point transforms 0 to 3 at 8, 12 and 16 bits, the 12-bit frames at
// the streams' precisions 16 and 12; the depths between at the halving predictors; 8-bit RGB; the
// streams of some frames as JPEG files. Predictors 5 to 7 halve differences of the
// point-transformed samples, which the samples as delivered do not give back.
TEST_F(JpegLosslessFrames, DcmcjpegFramesEqualDcmdjpeg) {
    std::vector<frame_case> cases;
    for (int bits : {8, 12, 16})
        for (int sv = 1; sv <= 7; ++sv)
            for (int pt = 0; pt <= 3; ++pt) {
                cases.push_back({"dcmcjpeg", bits, 1, sv, pt, 0, bits != 12 && sv >= 5 && pt % 2 == 1});
                if (bits == 12) cases.push_back({"dcmcjpeg12", bits, 1, sv, pt, 0, sv >= 5 && pt % 2 == 1});
            }
    for (int bits : {9, 10, 11, 13, 14, 15})
        for (int sv : {5, 6, 7}) cases.push_back({"dcmcjpeg", bits, 1, sv, bits % 4, 0, false});
    for (int sv = 1; sv <= 7; ++sv)
        for (int pt : {0, 2}) cases.push_back({"dcmcjpeg", 8, 3, sv, pt, 0, sv == 5});
    run_table(cases);
}

// Frames at the precisions 9 to 15 of their samples, and restart intervals of whole rows: each
// interval starts again from the first line's predictions (the default of the point-transformed
// precision, then the sample to the left).
TEST_F(JpegLosslessFrames, WrittenFramesEqualDcmdjpeg) {
    run_table({{"written", 10, 1, 5, 1, 0, true},
               {"written", 12, 1, 6, 3, 0, true},
               {"written", 14, 1, 7, 2, 0, false},
               {"written", 8, 1, 6, 1, 4, true},
               {"written", 12, 1, 5, 2, 1, false},
               {"written", 12, 1, 7, 1, 3, true},
               {"written", 16, 1, 7, 3, 5, true},
               {"written", 16, 1, 4, 0, 3, false},
               {"written", 8, 3, 7, 2, 6, true},
               {"written", 8, 3, 5, 0, 2, false},
               {"written", 8, 1, 6, 3, 0, true}});
}

// dcmcjpeg +el +sv 6 +pt 1 of a 2 x 2 frame: its last sample reads 68 (dcmdjpeg and GDCM).
TEST_F(JpegLosslessFrames, PredictorSixPointTransformFaultFile) {
    const std::vector<uint8_t> fault =
        read_file(QVX_TESTDATA_DIR "/faults/dicom-jpeg-lossless-predictor6-point-transform.dcm");
    if (fault.empty()) GTEST_SKIP() << "no test data beside the checkout";
    temp_dir dir{"jpegll"};
    const std::string dcm = dir.file("p6.dcm");
    pxcore_testing::write_file(dcm, fault);
    ASSERT_TRUE(pxcore_testing::run("/usr/bin/python3 " + shell_quote(kScript) + " peer " + shell_quote(dcm)));
    const std::vector<uint8_t> raw = read_file(dcm + ".raw");
    ASSERT_EQ(raw.size(), 8u);
    EXPECT_EQ(raw[6], 68);
    expect_peer_samples(dcm, dcm, 8, 1, "fault file");
    expect_peer_samples(dcm + ".jpg", dcm, 8, 1, "fault file as JPEG", 8);
}

}  // namespace
