// DICOM files through the running Pixelpress of the built tree (the DICOM component beside the
// library): pages converted to PNG are the 8-bit grey pictures dcm2pnm makes with the matching
// window option, page counts are the files' frame counts, JPEG 2000 pages are answered with
// their own number, and the component starts without complaint.
#include <cstdlib>
#include <string>
#include <vector>

#include "pixelpress_http_support.h"

namespace {

using namespace pixelpress_test;

const std::string kFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

class PixelpressDicom : public service_suite<PixelpressDicom> {};

// The picture's samples as 8-bit grey (ImageMagick), empty when it cannot be read.
std::string grey_of(const std::string& png) {
    const auto r = run_tool("/usr/bin/convert", {png, "-depth", "8", "gray:-"});
    return r.code == 0 ? r.out : std::string();
}

// The samples that differ by more than one step.
size_t differing(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return a.size() + b.size() + 1;
    size_t bad = 0;
    for (size_t i = 0; i < a.size(); ++i)
        bad += std::abs(int{static_cast<unsigned char>(a[i])} - int{static_cast<unsigned char>(b[i])}) > 1;
    return bad;
}

// A 16-bit signed multi-frame file made with pydicom from MR_small's pixels: the frame, its
// mirror and its half, with MR_small's window.
std::string make_multiframe(const std::string& path) {
    const std::string script =
        "import sys, numpy as np, pydicom\n"
        "ds = pydicom.dcmread(sys.argv[1])\n"
        "a = ds.pixel_array.astype(np.int16)\n"
        "frames = np.stack([a, a[:, ::-1], a // 2])\n"
        "ds.NumberOfFrames = 3\n"
        "ds.PixelData = frames.tobytes()\n"
        "ds.save_as(sys.argv[2])\n";
    const auto r = run_tool("/usr/bin/python3", {"-c", script, kFiles + "MR_small.dcm", path});
    EXPECT_EQ(r.code, 0) << r.err;
    return path;
}

TEST_F(PixelpressDicom, PagesAreDcm2pnmsPicturesWithTheFilesWindow) {
    const std::string multi = make_multiframe(file("multiframe.dcm"));
    const struct {
        std::string source;
        int page;
        const char* window;  // dcm2pnm's: the file's first window, else the samples' range
    } cases[] = {{kFiles + "CT_small.dcm", 0, "+Wm"},
                 {kFiles + "MR_small.dcm", 0, "+Wi"},
                 {multi, 0, "+Wi"},
                 {multi, 1, "+Wi"},
                 {multi, 2, "+Wi"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " " + std::to_string(c.page));
        const std::string ours = file("page" + std::to_string(c.page) + ".png");
        ASSERT_EQ(convert(c.source, "png", ours, "", c.page).status, 200);
        EXPECT_EQ(identify("%[channels] %z", ours).substr(0, 4), "gray");
        EXPECT_EQ(identify("%z", ours), "8");
        const std::string theirs = file("peer" + std::to_string(c.page) + ".png");
        std::vector<std::string> args{"+on", c.window};
        if (std::string(c.window) == "+Wi") args.push_back("1");
        args.insert(args.end(), {"+F", std::to_string(c.page + 1), c.source, theirs});
        const auto peer = run_tool("/usr/bin/dcm2pnm", args);
        ASSERT_EQ(peer.code, 0) << peer.err;
        EXPECT_EQ(differing(grey_of(ours), grey_of(theirs)), 0u);
    }
}

TEST_F(PixelpressDicom, PageCountsAndJpeg2000Pages) {
    const std::string multi = make_multiframe(file("counted.dcm"));
    const struct {
        std::string source;
        int pages;
    } counted[] = {{kFiles + "CT_small.dcm", 1}, {kFiles + "MR_small.dcm", 1}, {multi, 3}, {kFiles + "rtdose.dcm", 15}};
    for (const auto& c : counted) {
        EXPECT_EQ(service_->post("documentAttributes", attributes_request(c.source)).body, attributes_reply(c.pages))
            << c.source;
    }
    for (const char* name : {"JPEG2000.dcm", "MR_small_jp2klossless.dcm"}) {
        const auto r = service_->post("documentAttributes", attributes_request(kFiles + name));
        EXPECT_NE(r.body.find("\"number\":580002003"), std::string::npos) << name << ": " << r.body;
    }
}

TEST_F(PixelpressDicom, ThirtyTwoBitDoseIsAPictureOrTheLibrarysError) {
    for (int page : {0, 14}) {
        const std::string out = file("dose" + std::to_string(page) + ".png");
        const auto r = convert(kFiles + "rtdose.dcm", "png", out, "", page);
        if (r.status == 200) {
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(size_of(out), "10x10");
        } else {
            EXPECT_NE(r.body.find("\"number\":58"), std::string::npos) << r.body;
            EXPECT_FALSE(fs::exists(out));
        }
    }
    const std::string log = service_->log();
    EXPECT_EQ(log.find("PX MED initialization error"), std::string::npos) << log;
}

}  // namespace
