// EXIF-JPEG files through the finished libpxcore.so, as an application saves and updates them: a
// photo tagged by exiftool loaded and saved as EXIF-JPEG with its items handed back (exiftool
// validates it and lists the same tags, the ICC profile stays, the new thumbnail decodes), the
// placement of the JFIF segment, and the metadata update (thumbnail and image data kept byte for
// byte, hostile sources refused without a destination).
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/metad_items_testing.h"
#include "jpeg_segments_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using bytes = std::vector<uint8_t>;
using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using item = pxcore_testing::metad_record;
using callbacks = pxcore_testing::metad_items;

const uint32_t kExifJpeg = FLTR_format_word_make(FMT_EXIF_JPEG, FLTR_COMPRESSION_JPEG);
const char* const kSrgb = "/usr/share/color/icc/sRGB.icc";

// The bytes from the main image's SOS to the end (segments stepped over by their lengths: an EXIF
// thumbnail holds an SOS of its own): the image data an update must not touch.
bytes image_data(const bytes& j) {
    size_t at = 2;
    while (at + 4 <= j.size() && j[at] == 0xFF) {
        if (j[at + 1] == 0xDA) return bytes(j.begin() + static_cast<long>(at), j.end());
        at += 2 + (size_t{j[at + 2]} << 8 | j[at + 3]);
    }
    return {};
}

// exiftool's "-G1 -s -n" lines of the groups the items carry, without the values the writer
// computes for the image it writes.
std::set<std::string> tag_lines(const std::string& file) {
    static const std::set<std::string> own = {
        "XResolution",     "YResolution",     "ResolutionUnit", "YCbCrPositioning", "ExifVersion",
        "FlashpixVersion", "ColorSpace",      "ExifImageWidth", "ExifImageHeight",  "ComponentsConfiguration",
        "ThumbnailOffset", "ThumbnailLength", "Compression",    "XMPToolkit"};
    static const char* const groups[] = {"[IFD0]", "[ExifIFD]", "[GPS]", "[InteropIFD]", "[XMP-", "[IPTC]", "[File]"};
    std::set<std::string> out;
    std::istringstream in(output_of("exiftool -a -G1 -s -n " + file));
    for (std::string line; std::getline(in, line);) {
        if (std::none_of(std::begin(groups), std::end(groups), [&](const char* g) { return line.rfind(g, 0) == 0; }))
            continue;
        std::istringstream words(line.substr(line.find(']') + 1));
        std::string tag;
        words >> tag;
        if (line.rfind("[File]", 0) == 0 && tag != "Comment") continue;
        if (!own.count(tag)) out.insert(line);
    }
    return out;
}

class ExifJpegFile : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"exiftool", "cjpeg", "djpeg", "/usr/bin/convert"}) {
            if (!pxcore_testing::tool_available(tool)) GTEST_SKIP() << tool << " missing";
        }
        ASSERT_TRUE(px.ok());
    }

    // A cjpeg photo of w x h tagged by exiftool; with a JPEG thumbnail of 160x120 when asked.
    std::string photo(const std::string& name, int w, int h, bool thumbnail) {
        const std::string jpg = dir.file(name), ppm = dir.file(name + ".ppm");
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        EXPECT_TRUE(run("/usr/bin/convert -size " + size + " gradient:orange-navy -depth 8 " + ppm));
        EXPECT_TRUE(run("cjpeg -quality 85 -outfile " + jpg + " " + ppm));
        std::string args =
            "exiftool -q -overwrite_original -Make=Maker -Model='Model 7' -Artist=Somebody -Orientation#=6 "
            "-ExposureTime=1/250 -FNumber=2.8 -ISO=400 '-DateTimeOriginal=2024:05:06 07:08:09' "
            "-GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E -InteropIndex=R98 "
            "'-XMP-dc:Title=A title' -IPTC:Keywords=alpha -IPTC:Keywords=beta '-Comment=A comment' "
            "'-ICC_Profile<=" +
            std::string(kSrgb) + "' ";
        if (thumbnail) {
            const std::string t = dir.file(name + ".thumb.jpg");
            EXPECT_TRUE(run("/usr/bin/convert -size 160x120 gradient:navy-orange -depth 8 " + t + ".ppm"));
            EXPECT_TRUE(run("cjpeg -outfile " + t + " " + t + ".ppm"));
            args += "'-ThumbnailImage<=" + t + "' ";
        }
        EXPECT_TRUE(run(args + jpg));
        return jpg;
    }

    // Every item a load reports.
    std::vector<item> load_items(const std::string& file, int32_t* status) {
        callbacks c{pxcore_testing::exported_metad_value_size};
        px.PX_fltr_metad_callback_set(&c, callbacks::set, callbacks::add, callbacks::get);
        HIORRA image = nullptr;
        *status = px.PX_load_file(file.c_str(), &image);
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        if (image) px.PX_image_delete(image);
        return c.reported;
    }

    // The metadata update with items handed out; its status.
    int32_t update(const std::string& from, const std::string& to, const std::vector<item>& items,
                   uint32_t word = kExifJpeg) {
        callbacks c{pxcore_testing::exported_metad_value_size, items};
        px.PX_fltr_metad_callback_set(&c, callbacks::set, callbacks::add, callbacks::get);
        const int32_t status = px.PX_fltr_metad_update_file(from.c_str(), to.c_str(), word, 0);
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        return status;
    }

    // A 96x64 gradient saved as EXIF-JPEG with an uncompressed thumbnail; the save's status.
    int32_t save_with_uncompressed_thumbnail(const std::string& png, const std::string& to) {
        if (!run("/usr/bin/convert -size 96x64 gradient:red-blue -depth 8 " + png)) return -1;
        HIORRA image = nullptr;
        if (px.PX_load_file(png.c_str(), &image) != 0) return -1;
        px.PX_fltr_ctrl_set(FMT_EXIF_JPEG, "THUMBNAIL_COMPRESSED", 0, 4);
        const int32_t saved = px.PX_save_file(image, to.c_str(), kExifJpeg);
        px.PX_fltr_ctrl_set(FMT_EXIF_JPEG, "THUMBNAIL_COMPRESSED", 1, 4);
        px.PX_image_delete(image);
        return saved;
    }

    pxcore_testing::pxcore_exports px;
    pxcore_testing::temp_dir dir{"pxxifjpg"};
};

// The "EXIF" group of a load's report, as an application hands it back.
std::vector<item> exif_group(const std::vector<item>& all) { return pxcore_testing::metad_first_group(all, "EXIF"); }

TEST_F(ExifJpegFile, TaggedPhotoSavedWithItsItemsKeepsEveryTagAndGetsAThumbnail) {
    const std::string src = photo("a.jpg", 640, 480, false), out = dir.file("b.jpg");
    const std::set<std::string> theirs = tag_lines(src);
    ASSERT_GE(theirs.size(), 18u);
    int32_t status = 0;
    // Detected as EXIF-JPEG: the items come as its "EXIF" group.
    const std::vector<item> items = exif_group(load_items(src, &status));
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(items.empty());

    callbacks c{pxcore_testing::exported_metad_value_size, items};
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    px.PX_fltr_metad_callback_set(&c, callbacks::set, callbacks::add, callbacks::get);
    status = px.PX_save_file(image, out.c_str(), kExifJpeg);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    px.PX_image_delete(image);
    ASSERT_EQ(status, 0);

    EXPECT_EQ(output_of("exiftool -validate -warning -a " + out), "Validate                        : OK\n");
    const std::set<std::string> ours = tag_lines(out);
    for (const std::string& line : theirs) EXPECT_TRUE(ours.count(line)) << "lost: " << line;
    for (const std::string& line : ours) EXPECT_TRUE(theirs.count(line)) << "new: " << line;
    // The profile is the image's, exported again: the same colour space, not the same bytes.
    const std::string profile =
        "exiftool -s3 -ICC_Profile:ProfileDescription -ICC_Profile:MediaWhitePoint "
        "-ICC_Profile:RedMatrixColumn -ICC_Profile:GreenMatrixColumn "
        "-ICC_Profile:BlueMatrixColumn ";
    EXPECT_EQ(output_of(profile + out), output_of(profile + src));
    EXPECT_EQ(output_of("exiftool -s3 -ICC_Profile:ProfileDescription " + out), "sRGB\n");

    const std::string thumb = dir.file("t.jpg");
    const std::string stored = output_of("exiftool -b -ThumbnailImage " + out);
    ASSERT_FALSE(stored.empty());
    pxcore_testing::write_file(thumb, stored.data(), stored.size());
    EXPECT_EQ(output_of("djpeg -pnm " + thumb + " | head -c 15"), "P6\n160 120\n255\n");
    for (const uint16_t m : jpeg_test::markers_before_scan(read_file(thumb)))
        EXPECT_FALSE(m >= 0xFFE0 && m <= 0xFFEF) << std::hex << m;
    HIORRA back = nullptr;
    ASSERT_EQ(px.PX_load_thumbnail(out.c_str(), &back, 0), 0);
    int64_t w = 0, h = 0, bits = 0;
    px.PX_image_dimensions_get(back, &w, &h, &bits);
    px.PX_image_delete(back);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
}

TEST_F(ExifJpegFile, JfifSegmentComesFirstOnlyWhenAsked) {
    const std::string src = dir.file("s.png");
    ASSERT_TRUE(run("/usr/bin/convert -size 64x48 gradient:red-blue -depth 8 " + src));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    const struct {
        uint64_t jfif;
        std::vector<uint16_t> head;
    } rows[] = {{0, {0xFFE1}}, {1, {0xFFE0, 0xFFE1}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.jfif);
        const std::string out = dir.file("j" + std::to_string(r.jfif) + ".jpg");
        px.PX_fltr_ctrl_set(FMT_EXIF_JPEG, "SAVE_JFIF_SEGMENT", r.jfif, 4);
        const int32_t status = px.PX_save_file(image, out.c_str(), kExifJpeg);
        px.PX_fltr_ctrl_set(FMT_EXIF_JPEG, "SAVE_JFIF_SEGMENT", 0, 4);
        ASSERT_EQ(status, 0);
        const bytes j = read_file(out);
        const std::vector<uint16_t> markers = jpeg_test::markers_before_scan(j);
        ASSERT_GE(markers.size(), r.head.size());
        EXPECT_EQ(std::vector<uint16_t>(markers.begin(), markers.begin() + static_cast<long>(r.head.size())), r.head);
        const std::string segments = std::string(j.begin(), j.begin() + std::min<size_t>(j.size(), 64));
        EXPECT_NE(segments.find(std::string("Exif\0\0", 6)), std::string::npos);
        EXPECT_EQ(segments.find("JFIF") != std::string::npos, r.jfif == 1);
        EXPECT_EQ(output_of("exiftool -validate -warning -a " + out), "Validate                        : OK\n");
    }
    px.PX_image_delete(image);
}

// A save that names no format takes the JFIF writer for ".jpg", though EXIF-JPEG claims the same
// extension; so does an update.
TEST_F(ExifJpegFile, JpgExtensionWithoutFormatStillPicksJfif) {
    const std::string src = dir.file("s.png"), out = dir.file("plain.jpg"), updated = dir.file("updated.jpg");
    ASSERT_TRUE(run("/usr/bin/convert -size 40x30 gradient:red-blue -depth 8 " + src));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    const int32_t status = px.PX_save_file(image, out.c_str(), 0);
    px.PX_image_delete(image);
    ASSERT_EQ(status, 0);
    const std::vector<uint16_t> markers = jpeg_test::markers_before_scan(read_file(out));
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.front(), 0xFFE0);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xFFE1), 0);
    ASSERT_EQ(update(out, updated, {}, 0), 0);
    EXPECT_EQ(jpeg_test::markers_before_scan(read_file(updated)).front(), 0xFFE0);
}

}  // namespace

namespace {

// The items of a load with one value replaced (an ASCII value, by tag number).
std::vector<item> with_text(std::vector<item> items, int32_t id, const std::string& text) {
    for (item& i : items) {
        if (i.level != 2 || i.id != id) continue;
        i.value.assign(text.begin(), text.end());
        i.value.push_back(0);
        i.count = static_cast<int32_t>(i.value.size());
    }
    return items;
}

TEST_F(ExifJpegFile, UpdateKeepsThumbnailAndImageDataAndTakesTheNewItems) {
    const std::string src = photo("a.jpg", 640, 480, true), out = dir.file("u.jpg");
    int32_t status = 0;
    const std::vector<item> items = exif_group(load_items(src, &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(update(src, out, with_text(items, 315, "Somebody else")), 0);

    EXPECT_EQ(output_of("exiftool -validate -warning -a " + out), "Validate                        : OK\n");
    const std::string before = output_of("exiftool -b -ThumbnailImage " + src);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(before == output_of("exiftool -b -ThumbnailImage " + out)) << "thumbnail changed";
    const bytes data = image_data(read_file(src));
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(data == image_data(read_file(out))) << "image data changed";
    EXPECT_TRUE(output_of("djpeg -pnm " + src + " | md5sum") == output_of("djpeg -pnm " + out + " | md5sum"));
    EXPECT_EQ(output_of("exiftool -s3 -n -IFD0:Artist -IFD0:Make -GPS:GPSLatitudeRef -InteropIFD:InteropIndex " + out),
              "Somebody else\nMaker\nN\nR98\n");
    EXPECT_EQ(output_of("exiftool -s3 -XMP-dc:Title -IPTC:Keywords -File:Comment " + out),
              "A title\nalpha, beta\nA comment\n");
}

TEST_F(ExifJpegFile, UpdateOfASourceWithoutThumbnailWritesNoThumbnailDirectory) {
    const std::string src = photo("a.jpg", 320, 240, false), out = dir.file("u.jpg");
    int32_t status = 0;
    const std::vector<item> items = exif_group(load_items(src, &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(update(src, out, items), 0);
    EXPECT_EQ(output_of("exiftool -validate -warning -a " + out), "Validate                        : OK\n");
    const std::string listed = output_of("exiftool -a -G1 -s " + out);
    EXPECT_EQ(listed.find("[IFD1]"), std::string::npos);
    EXPECT_NE(listed.find("Artist"), std::string::npos);
    EXPECT_TRUE(image_data(read_file(src)) == image_data(read_file(out)));
}

// The update runs in a child forked before this process loads anything: the thumbnail's decode
// must not depend on an earlier load having prepared the library.
TEST_F(ExifJpegFile, UpdateKeepsAnUncompressedThumbnail) {
    const std::string png = dir.file("s.png"), src = dir.file("s.jpg"), out = dir.file("u.jpg");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char ready = 0;
        const bool made = ::read(go[0], &ready, 1) == 1 && ready == 1;
        ::_exit(made && update(src, out, {}) == 0 ? 0 : 1);
    }
    ::close(go[0]);
    const auto release = [&](char ready) {
        EXPECT_EQ(::write(go[1], &ready, 1), 1);
        ::close(go[1]);
        int wstatus = 0;
        ::waitpid(child, &wstatus, 0);
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    };
    const int32_t saved = save_with_uncompressed_thumbnail(png, src);
    if (saved != 0) release(0);
    ASSERT_EQ(saved, 0);
    ASSERT_EQ(release(1), 0) << "the update failed in a fresh process";
    ASSERT_EQ(output_of("exiftool -s3 -IFD1:Compression -n " + src), "1\n");
    EXPECT_EQ(output_of("exiftool -s3 -IFD1:Compression -IFD1:ImageWidth -IFD1:ImageHeight -n " + out),
              "1\n160\n106\n");
    const auto thumbnail = [&](const std::string& file) {
        HIORRA t = nullptr;
        EXPECT_EQ(px.PX_load_thumbnail(file.c_str(), &t, 0), 0);
        int64_t w = 0, h = 0, bits = 0;
        const bytes pixels = t ? px.pixels_of(t, &w, &h, &bits) : bytes{};
        if (t) px.PX_image_delete(t);
        return pixels;
    };
    const bytes first = thumbnail(src);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == thumbnail(out));
    EXPECT_TRUE(image_data(read_file(src)) == image_data(read_file(out)));
}

TEST_F(ExifJpegFile, UpdateOntoItselfIsRefusedUnderAnySpelling) {
    const std::string src = photo("a.jpg", 64, 48, true);
    const bytes before = read_file(src);
    EXPECT_NE(update(src, src, {}), 0);
    EXPECT_TRUE(read_file(src) == before);
    // The same file under another spelling is the same file: refused, and left as it was.
    const std::string spelled = src.substr(0, src.rfind('/')) + "/./a.jpg";
    EXPECT_NE(update(src, spelled, {}), 0);
    EXPECT_TRUE(read_file(src) == before);
}

// Sources damaged where the update reads: a clear refusal or a whole file, never a crash, and no
// destination left behind by a refusal.
TEST_F(ExifJpegFile, HostileSourcesAreRefusedWithoutAHalfWrittenDestination) {
    const std::string good = photo("a.jpg", 64, 48, true);
    const bytes j = read_file(good);
    // The thumbnail's length and offset entries of IFD1, found by their tag numbers (exiftool
    // writes big-endian): 0x0202 JPEGInterchangeFormatLength, 0x0201 JPEGInterchangeFormat.
    const auto entry = [&](uint8_t low) {
        for (size_t i = 0; i + 12 <= j.size(); ++i) {
            if (j[i] == 0x02 && j[i + 1] == low && j[i + 2] == 0 && j[i + 3] == 4 && j[i + 4] == 0 && j[i + 5] == 0 &&
                j[i + 6] == 0 && j[i + 7] == 1)
                return i + 8;
        }
        return size_t{0};
    };
    const size_t length_at = entry(0x02), offset_at = entry(0x01);
    ASSERT_NE(length_at, 0u);
    ASSERT_NE(offset_at, 0u);
    size_t sos = 0;
    for (size_t i = 2; i + 1 < j.size() && !sos; ++i) sos = j[i] == 0xFF && j[i + 1] == 0xDA ? i : 0;
    ASSERT_NE(sos, 0u);
    const auto patched = [&](size_t at, uint32_t v) {
        bytes b = j;
        b[at] = static_cast<uint8_t>(v >> 24), b[at + 1] = static_cast<uint8_t>(v >> 16);
        b[at + 2] = static_cast<uint8_t>(v >> 8), b[at + 3] = static_cast<uint8_t>(v);
        return b;
    };
    // A JPEG thumbnail that fits the segment alone but not beside the directories: its length
    // near the segment's limit, two comments before the scan making the file long enough to hold it.
    bytes near_limit = patched(length_at, 65000);
    const size_t main_scan = j.size() - image_data(j).size();
    for (int k = 0; k < 2; ++k) {
        bytes comment = {0xFF, 0xFE, 0x88, 0xB8};  // 35000 bytes
        comment.resize(35000 + 2, 'c');
        near_limit.insert(near_limit.begin() + static_cast<long>(main_scan), comment.begin(), comment.end());
    }
    // An uncompressed thumbnail whose IFD1 ImageWidth (0x0100, LONG 160 here) says 20000: its
    // strips read short, and its bitmap would not fit the segment.
    bytes wide;
    {
        const std::string png = dir.file("w.png"), unc = dir.file("unc.jpg");
        ASSERT_EQ(save_with_uncompressed_thumbnail(png, unc), 0);
        wide = read_file(unc);
        const uint8_t width_entry[] = {0x00, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00};
        const auto at = std::search(wide.rbegin(), wide.rend(), std::rbegin(width_entry), std::rend(width_entry));
        ASSERT_NE(at, wide.rend());
        const size_t value = static_cast<size_t>(wide.rend() - at) - 4;
        wide[value] = 0x20, wide[value + 1] = 0x4E;  // 20000
    }
    // A thumbnail that lies outside the file cannot be kept, but the update still goes through:
    // a warning, no thumbnail directory, the image data copied.
    const struct {
        const char* name;
        bytes data;
        bool must_fail;
        bool thumbnail_dropped;
    } rows[] = {
        {"length past the end", patched(length_at, 0x7FFFFFF0u), false, true},
        {"offset past the end", patched(offset_at, 0x00FFFFF0u), false, true},
        {"cut inside the EXIF segment", bytes(j.begin(), j.begin() + 40), true, false},
        {"no scan", bytes(j.begin(), j.begin() + static_cast<long>(sos)), true, false},
        {"cut inside the image data", bytes(j.begin(), j.begin() + static_cast<long>(sos + 40)), false, false},
        {"JPEG thumbnail with no room beside the directories", near_limit, false, true},
        {"uncompressed thumbnail read short and too big", wide, false, true},
    };
    const auto warning = px.lib.get<decltype(::PX_err_error_get)>("PX_err_error_get");
    const auto clear = px.lib.get<decltype(::PX_err_stack_clear)>("PX_err_stack_clear");
    ASSERT_TRUE(warning && clear);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string src = dir.file("hostile.jpg"), out = dir.file("hostile-out.jpg");
        std::remove(out.c_str());
        pxcore_testing::write_file(src, r.data.data(), r.data.size());
        clear();
        // Without callbacks: a public call starts a new error stack, so the warning is read first.
        const int32_t status = px.PX_fltr_metad_update_file(src.c_str(), out.c_str(), kExifJpeg, 0);
        if (r.must_fail) {
            EXPECT_NE(status, 0);
        }
        if (r.thumbnail_dropped) {
            EXPECT_EQ(status, 0);
            char file[64] = {}, text[256] = {};
            int32_t line = 0;
            int64_t code = 0, v1 = 0, v2 = 0;
            EXPECT_EQ(warning(1, 0, file, sizeof file, &line, &code, &v1, &v2, text, sizeof text), 1);
            EXPECT_EQ(code, -2001);
            EXPECT_STREQ(text, "The EXIF thumbnail lies outside the file");
            EXPECT_EQ(output_of("exiftool -a -G1 -s " + out).find("[IFD1]"), std::string::npos);
            EXPECT_TRUE(image_data(r.data) == image_data(read_file(out))) << "image data changed";
        }
        if (status != 0) {
            EXPECT_TRUE(read_file(out).empty()) << "a refused update left a destination";
        } else {
            EXPECT_FALSE(read_file(out).empty());
        }
    }
}

}  // namespace
