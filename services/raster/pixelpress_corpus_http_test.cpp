// Pixelpress over HTTP on a corpus of good files, some of which the library loads with a warning
// (a damaged header it gets past): every route describes and converts each of them, the sizes
// agree with ImageMagick's, and the request's task log carries the warnings of a page that had
// them, and nothing for one that had none.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pixelpress_http_support.h"
#include "test_support.h"

namespace {

using namespace pixelpress_test;

class PixelpressCorpus : public service_suite<PixelpressCorpus> {
protected:
    // The log records written since `from` (a byte offset of the log file) that are warnings of
    // the library: the ErrCode of every element of their "pxWarning" lists.
    static std::vector<std::int64_t> logged_warnings(std::size_t from) {
        const std::string log = service_->log();
        std::vector<std::int64_t> codes;
        std::size_t at = std::min(from, log.size());
        while (at < log.size()) {
            const std::size_t end = std::min(log.find('\n', at), log.size());
            rapidjson::Document record;
            record.Parse(log.c_str() + at, end - at);
            at = end + 1;
            if (record.HasParseError() || !record.IsObject() || !record.HasMember("pxWarning")) continue;
            EXPECT_EQ(record["level"].GetInt(), 40);
            for (const auto& w : record["pxWarning"].GetArray()) {
                EXPECT_NE(w["ErrLevel"].GetInt(), 0);
                codes.push_back(w["ErrCode"].GetInt64());
            }
        }
        return codes;
    }
    static std::size_t log_size() { return service_->log().size(); }

    // A copy of `source` changed by a few lines of Python that read the bytes as `b` and write
    // them back.
    static std::string damaged(const std::string& source, const std::string& name, const std::string& python) {
        const std::string out = file(name);
        const std::string script = "import sys, struct\nb = bytearray(open(sys.argv[1], 'rb').read())\n" + python +
                                   "\nopen(sys.argv[2], 'wb').write(b)\n";
        const auto r = run_tool("/usr/bin/python3", {"-c", script, source, out});
        EXPECT_EQ(r.code, 0) << r.err;
        return out;
    }
};

// ImageMagick's size of the first page turned upright, as the service turns it.
std::string upright_size(const std::string& path) {
    const auto r = run_tool("/usr/bin/convert", {path + "[0]", "-auto-orient", "-format", "%wx%h", "info:"});
    EXPECT_EQ(r.code, 0) << path << ": " << r.err;
    return r.out;
}

int identify_pages(const std::string& path) {
    const auto r = run_tool("/usr/bin/identify", {path});
    EXPECT_EQ(r.code, 0) << path << ": " << r.err;
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

// In the EXIF block of a JPEG file: the IFD0 entry of `tag` gets the value IFD0's own offset.
constexpr const char* kExifPointerAtIfd0 = R"(
i = 2
while not (b[i + 1] == 0xE1 and b[i + 4:i + 10] == b'Exif\0\0'):
    i += 2 + (b[i + 2] << 8 | b[i + 3])
t = i + 10
e = '>' if b[t] == ord('M') else '<'
ifd0 = struct.unpack_from(e + 'I', b, t + 4)[0]
for k in range(struct.unpack_from(e + 'H', b, t + ifd0)[0]):
    at = t + ifd0 + 2 + 12 * k
    if struct.unpack_from(e + 'H', b, at)[0] == 0x8769:
        struct.pack_into(e + 'I', b, at + 8, ifd0)
)";

TEST_F(PixelpressCorpus, EveryGoodFileIsDescribedAndConvertedWarningsOrNot) {
    const auto exiftool = [&](const std::string& path, std::vector<std::string> args) {
        args.insert(args.begin(), {"-q", "-overwrite_original"});
        args.push_back(path);
        const auto r = run_tool("/usr/bin/exiftool", args);
        EXPECT_EQ(r.code, 0) << r.err;
        return path;
    };
    const std::string tagged = exiftool(make("tagged.jpg", {"-size", "61x45", "plasma:fractal", "-quality", "90"}),
                                        {"-Make=Maker", "-Model=M1", "-ExposureTime=0.01", "-GPSLatitude=48.5",
                                         "-GPSLatitudeRef=N", "-XMP-dc:Title=Tom"});
    const std::string plain_tiff = make("plain.tif", {"-size", "40x30", "plasma:fractal", "-compress", "none"});
    const struct {
        std::string source;
        std::int64_t warning;        // the warning the page loads with (0: none)
        std::string reference = {};  // the file ImageMagick reads for sizes and pages ("": the source)
    } cases[] = {
        // An ordinary photo with an orientation: its EXIF block has IFD0 alone.
        {exiftool(make("oriented.jpg", {"-size", "96x64", "plasma:fractal", "-quality", "90"}),
                  {"-n", "-Orientation=6"}),
         0},
        {tagged, 0},
        {exiftool(make("exif.tif", {"-size", "40x30", "plasma:fractal", "-compress", "none"}),
                  {"-Make=Maker", "-ExposureTime=0.01", "-Orientation=8"}),
         0},
        {make("grey.jpg", {"-size", "20x20", "gradient:", "-colorspace", "Gray"}), 0},
        {make("progressive.jpg", {"-size", "33x17", "plasma:fractal", "-interlace", "JPEG"}), 0},
        {make("alpha.png", {"-size", "8x8", "xc:#ff000080"}), 0},
        {make("deep.tif", {"-size", "24x16", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-evaluate", "set",
                           "60%", "+channel", "-depth", "16"}),
         0},
        {make("pages.tif", {"-size", "30x20", "xc:red", "-size", "20x30", "xc:blue"}), 0},
        {make("palette.gif", {"-size", "32x24", "plasma:fractal", "-colors", "16"}), 0},
        {make("icons.ico", {"-size", "16x16", "xc:red", "-size", "32x32", "xc:blue"}), 0},
        {make("rgb.bmp", {"-size", "19x7", "gradient:"}), 0},
        // Damaged headers the library gets past.
        {damaged(tagged, "exif-pointer-at-ifd0.jpg", kExifPointerAtIfd0), -2052},
        // ImageMagick refuses the version word: the undamaged file has its sizes.
        {damaged(plain_tiff, "version-41.tif", "b[2 if b[0] == ord('I') else 3] = 41"), -2052, plain_tiff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string& reference = c.reference.empty() ? c.source : c.reference;
        const std::string upright = upright_size(reference);
        const std::vector<std::int64_t> expected =
            c.warning ? std::vector<std::int64_t>{c.warning} : std::vector<std::int64_t>{};

        std::size_t from = log_size();
        const auto attributes = service_->post("documentAttributes", attributes_request(c.source));
        EXPECT_EQ(attributes.status, 200) << attributes.body;
        EXPECT_EQ(attributes.body, attributes_reply(identify_pages(reference)));
        EXPECT_EQ(logged_warnings(from), expected) << "documentAttributes";

        for (const std::string format : {"png", "jpeg", "tiff", "pdf"}) {
            const std::string out = c.source + ".out." + format;
            from = log_size();
            const auto r = convert(c.source, format, out);
            EXPECT_EQ(r.status, 200) << format << ": " << r.body;
            EXPECT_EQ(logged_warnings(from), expected) << "convert " << format;
            if (format == "pdf") {
                EXPECT_EQ(pdf_field(out, "Pages"), "1");
            } else {
                EXPECT_EQ(size_of(out + "[0]"), upright) << format;
            }
        }
        from = log_size();
        const auto scaled = scale(c.source, "1", "png", c.source + ".scaled.png");
        EXPECT_EQ(scaled.status, 200) << scaled.body;
        EXPECT_EQ(logged_warnings(from), expected) << "scale";
        EXPECT_EQ(size_of(c.source + ".scaled.png"), upright);
        from = log_size();
        const auto cut = tile(c.source, "0", "0", "4", "3", "1", "png", c.source + ".tile.png");
        EXPECT_EQ(cut.status, 200) << cut.body;
        EXPECT_EQ(logged_warnings(from), expected) << "tile";
        EXPECT_EQ(size_of(c.source + ".tile.png"), "4x3");
    }
}

// The PngSuite's good files (every name but the corrupt x*): described and converted to PNG (the
// pages of unequal resolutions made square, which ImageMagick leaves as they are).
TEST_F(PixelpressCorpus, EveryGoodPngOfTheSuiteIsDescribedAndConverted) {
    const std::string suite = std::string(QVX_TESTDATA_DIR) + "/pngsuite";
    if (!fs::exists(suite)) GTEST_SKIP() << suite << " is absent";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        const std::string name = entry.path().filename();
        if (entry.path().extension() != ".png" || name.rfind('x', 0) == 0) continue;
        SCOPED_TRACE(name);
        ++files;
        const auto attributes = service_->post("documentAttributes", attributes_request(entry.path()));
        EXPECT_EQ(attributes.status, 200) << attributes.body;
        const std::string out = file(name);
        const auto r = convert(entry.path(), "png", out);
        EXPECT_EQ(r.status, 200) << r.body;
        const std::string size = size_of(out);
        if (name.rfind("cd", 0) != 0) {
            EXPECT_EQ(size, upright_size(entry.path()));
        } else {
            EXPECT_FALSE(size.empty());
        }
    }
    EXPECT_GT(files, 100);
}

}  // namespace
