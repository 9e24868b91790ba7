// JPEG strips through PX_load_file: files tiffcp and ImageMagick compress with JPEG (strips, tiles,
// planes, grey, RGB kept as RGB) decode within 2 of libtiff's own decode; old-style pages made here
// from a cjpeg stream (whole stream in the strip, interchange stream with scans in the strips,
// table tags with entropy-coded strips) decode like the stream itself; damaged streams fail fast.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "tif_jpeg_files_testing.h"
#include "tiff_testing.h"
#include "io/image_testing.h"

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

using bytes = std::vector<uint8_t>;

using pxcore_testing::image_holder;

using pxcore_testing::samples_of;
using tiff_jpeg_testing::common_tags;
using tiff_jpeg_testing::jpeg_parts;
using tiff_jpeg_testing::parts_of;
using tiff_jpeg_testing::tiff_file;

int worst_difference(const bytes& ours, const std::string& theirs) {
    if (ours.size() != theirs.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int{ours[i]} - uint8_t(theirs[i])));
    return worst;
}

int64_t first_error() {
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0;
        int32_t level = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr, 0);
        if (level == 0) return code;
    }
    return 0;
}

std::string fill(std::string text, const std::string& src, const std::string& out) {
    text = std::regex_replace(text, std::regex("\\{SRC\\}"), src);
    return std::regex_replace(text, std::regex("\\{OUT\\}"), out);
}

class TiffJpeg : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    }
    void SetUp() override {
        if (!tool_available("tiffcp") || !tool_available("cjpeg") || ::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "libtiff-tools, libjpeg-turbo-progs or ImageMagick missing";
        ASSERT_TRUE(run("/usr/bin/convert -seed 3 -size 75x53 plasma:fractal -depth 8 " + dir.file("src.ppm")));
        ASSERT_TRUE(
            run("/usr/bin/convert " + dir.file("src.ppm") + " -colorspace Gray -depth 8 " + dir.file("src.pgm")));
    }
    void TearDown() override { PX_fltr_ctrl_set(40, "STITCH_TILES", 0, 4); }
    temp_dir dir{"pxtifjpg"};
};

// libtiff's decode of the file (tiffcp -c none turns YCbCr into RGB through libjpeg) against ours.
TEST_F(TiffJpeg, PeerFilesDecodeWithinTwoOfLibtiff) {
    const struct {
        const char* name;
        const char* make;
        const char* raw;  // the samples of libtiff's decode as ImageMagick hands them out
        bool subsampled;  // YCbCr 4:2:0: chroma filtered by the codec's own routine
    } rows[] = {
        {"strips.tif", "tiffcp -c jpeg:90 -r 16 {SRC}.tif {OUT}", "RGB", true},
        {"one-strip.tif", "tiffcp -c jpeg:75 -r 9999 {SRC}.tif {OUT}", "RGB", true},
        {"tiles.tif", "tiffcp -c jpeg:90 -t -w 32 -l 16 {SRC}.tif {OUT}", "RGB", true},
        {"planar.tif", "tiffcp -c jpeg:90:r -p separate -r 24 {SRC}.tif {OUT}", "RGB", false},
        {"planar-tiles.tif", "tiffcp -c jpeg:90:r -p separate -t -w 16 -l 32 {SRC}.tif {OUT}", "RGB", false},
        {"rgb-kept.tif", "tiffcp -c jpeg:90:r -r 8 {SRC}.tif {OUT}", "RGB", false},
        {"grey.tif", "tiffcp -c jpeg:90 -r 16 {SRC}-grey.tif {OUT}", "GRAY", false},
        {"magick.tif", "/usr/bin/convert {SRC}.ppm -compress JPEG -quality 90 TIFF:{OUT}", "RGB", false},
        {"magick-separate.tif", "/usr/bin/convert {SRC}.ppm -compress JPEG -interlace Plane TIFF:{OUT}", "RGB", false},
        {"magick-grey.tif", "/usr/bin/convert {SRC}.pgm -compress JPEG TIFF:{OUT}", "GRAY", false},
    };
    const std::string src = dir.file("src");
    ASSERT_TRUE(run("/usr/bin/convert " + src + ".ppm -compress none TIFF:" + src + ".tif"));
    ASSERT_TRUE(run("/usr/bin/convert " + src + ".pgm -compress none TIFF:" + src + "-grey.tif"));
    PX_fltr_ctrl_set(40, "STITCH_TILES", 1, 4);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir.file(row.name);
        ASSERT_TRUE(run(fill(row.make, src, out) + " 2>/dev/null")) << row.make;
        ASSERT_NE(output_of("tiffinfo " + out).find("JPEG"), std::string::npos);
        ASSERT_TRUE(run("tiffcp -c none " + out + " " + out + ".none.tif 2>/dev/null"));
        const std::string theirs = output_of("/usr/bin/convert " + out + ".none.tif -depth 8 " + row.raw + ":-");
        image_holder page;
        ASSERT_EQ(PX_load_file(out.c_str(), &page.image), 0) << first_error();
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(page.image, &w, &h, &bits);
        EXPECT_EQ(w, 75);
        EXPECT_EQ(h, 53);
        const bytes ours = samples_of(page.image);
        ASSERT_EQ(ours.size(), theirs.size());
        // Full-resolution samples: within the fixed-point transforms' rounding. The codec's 4:2:0
        // chroma filter has edge rules of its own (the JFIF reader's peer test holds it to the
        // same bound against djpeg): a few samples differ more, the mean stays small.
        double total = 0;
        for (size_t i = 0; i < ours.size(); ++i) total += std::abs(int{ours[i]} - uint8_t(theirs[i]));
        EXPECT_LE(worst_difference(ours, theirs), row.subsampled ? 24 : 2);
        EXPECT_LE(total / static_cast<double>(ours.size()), row.subsampled ? 0.5 : 0.25);
    }
}

// The level-1 records of a load: code and first value.
std::vector<std::pair<int64_t, int64_t>> warnings_of_load(const std::string& path) {
    PX_err_stack_clear();
    image_holder page;
    EXPECT_EQ(PX_load_file(path.c_str(), &page.image), 0) << first_error();
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0, value = 0;
        int32_t level = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &value, nullptr, nullptr, 0);
        if (level == 1) out.emplace_back(code, value);
    }
    return out;
}

// A JPEG strip (or tile) whose data meets an EOI before its last row loads with the warning -2650
// once a page, naming the page's row where the data ended (inside the damaged strip), whole, under
// a load rectangle over that strip, a load size and a colour reduction; the sound files load
// without it.
TEST_F(TiffJpeg, StripDataEndingEarlyWarnsOnceAPage) {
    const std::string src = dir.file("src");
    ASSERT_TRUE(run("/usr/bin/convert " + src + ".ppm -compress none TIFF:" + src + ".tif"));
    const struct {
        const char* name;
        const char* make;
        int64_t rows_per_strip;       // 0: tiles
        std::vector<size_t> damaged;  // the strips (scans) whose data ends early
    } rows[] = {
        {"strips.tif", "tiffcp -c jpeg:90 -r 16 {SRC}.tif {OUT}", 16, {1}},
        {"strips-two.tif", "tiffcp -c jpeg:90 -r 16 {SRC}.tif {OUT}", 16, {1, 2}},
        {"one-strip.tif", "tiffcp -c jpeg:75 -r 9999 {SRC}.tif {OUT}", 9999, {0}},
        {"tiles.tif", "tiffcp -c jpeg:90 -t -w 32 -l 16 {SRC}.tif {OUT}", 0, {3}},
    };
    PX_fltr_ctrl_set(40, "STITCH_TILES", 1, 4);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir.file(row.name), cut = out + ".cut.tif";
        ASSERT_TRUE(run(fill(row.make, src, out) + " 2>/dev/null")) << row.make;
        for (const auto& w : warnings_of_load(out)) EXPECT_NE(w.first, -2650) << "the sound file";
        bytes f = read_file(out);
        // Each strip's stream: its SOS, then its entropy-coded data up to its EOI.
        std::vector<size_t> scans;
        for (size_t i = 0; i + 1 < f.size(); ++i)
            if (f[i] == 0xFF && f[i + 1] == 0xDA) scans.push_back(i);
        for (size_t k : row.damaged) {
            ASSERT_LT(k, scans.size());
            size_t end = scans[k] + 2;
            while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] == 0xD9)) ++end;
            size_t at = scans[k] + (end - scans[k]) / 2;
            while (f[at - 1] == 0xFF || f[at] == 0xFF || f[at + 1] == 0xFF) ++at;
            f[at] = 0xFF;
            f[at + 1] = 0xD9;
        }
        pxcore_testing::write_file(cut, f);
        const auto whole = warnings_of_load(cut);
        const auto count = std::count_if(whole.begin(), whole.end(), [](const auto& w) { return w.first == -2650; });
        EXPECT_EQ(count, 1);
        const auto found = std::find_if(whole.begin(), whole.end(), [](const auto& w) { return w.first == -2650; });
        if (found == whole.end()) continue;
        if (row.rows_per_strip > 0) {
            const int64_t first = static_cast<int64_t>(row.damaged[0]) * row.rows_per_strip;
            EXPECT_GE(found->second, first);
            EXPECT_LT(found->second, std::min<int64_t>(first + row.rows_per_strip, 53));
            ASSERT_EQ(PX_load_rect_set(10, first, 40, 53 - first), 0);
            const auto under = warnings_of_load(cut);
            PX_load_rect_set(0, 0, 0, 0);
            EXPECT_NE(std::find(under.begin(), under.end(), *found), under.end()) << "under a load rectangle";
        }
        // A load size and a colour reduction (the strips are decoded whole before either).
        ASSERT_EQ(PX_load_size_set(37, 26), 0);
        const auto smaller = warnings_of_load(cut);
        PX_load_size_set(0, 0);
        EXPECT_NE(std::find(smaller.begin(), smaller.end(), *found), smaller.end()) << "under a load size";
        ASSERT_EQ(PX_load_color_reduction_set(4), 0);  // 256 grey levels
        const auto reduced = warnings_of_load(cut);
        PX_load_color_reduction_set(0);
        EXPECT_NE(std::find(reduced.begin(), reduced.end(), *found), reduced.end()) << "under a colour reduction";
    }
}

// One JPEG strip a plane holds the whole image whatever RowsPerStrip claims: a tag smaller than the
// height must neither cut the page nor let the plane gathering run past its rows.
TEST_F(TiffJpeg, PlanarStripsShorterRowsPerStripTagStillDecodeWhole) {
    const std::string src = dir.file("src");
    const std::string out = dir.file("planar-one.tif");
    ASSERT_TRUE(run("/usr/bin/convert " + src + ".ppm -compress none TIFF:" + src + ".tif"));
    ASSERT_TRUE(run("tiffcp -c jpeg:90:r -p separate -r 9999 " + src + ".tif " + out + " 2>/dev/null"));
    ASSERT_TRUE(run("tiffcp -c none " + out + " " + out + ".none.tif 2>/dev/null"));
    const std::string theirs = output_of("/usr/bin/convert " + out + ".none.tif -depth 8 RGB:-");
    ASSERT_TRUE(run("tiffset -s 278 8 " + out));
    image_holder page;
    ASSERT_EQ(PX_load_file(out.c_str(), &page.image), 0) << first_error();
    const bytes ours = samples_of(page.image);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_LE(worst_difference(ours, theirs), 2);
}

// ---- old-style pages, made here from cjpeg streams ----------------------------------------------

class TiffOldJpeg : public TiffJpeg {
protected:
    // The strips of the page as separate baseline streams (no chroma subsampling), and djpeg's
    // decode of them one after another: the samples each old-style shape must give.
    void SetUp() override {
        TiffJpeg::SetUp();
        if (IsSkipped()) return;
        for (int i = 0; i * 16 < 53; ++i) {
            const std::string strip = dir.file("s" + std::to_string(i));
            const int rows = std::min(16, 53 - 16 * i);
            for (const char* kind : {"ppm", "pgm"}) {
                const std::string name = strip + "." + kind;
                ASSERT_TRUE(run("/usr/bin/convert " + dir.file(std::string("src.") + kind) + " -crop 75x" +
                                std::to_string(rows) + "+0+" + std::to_string(16 * i) + " +repage " + name));
                ASSERT_TRUE(run("cjpeg -sample 1x1 -quality 85 " + std::string(kind[1] == 'g' ? "-grayscale " : "") +
                                "-outfile " + name + ".jpg " + name));
                const std::string pnm = output_of("djpeg -pnm " + name + ".jpg");
                // The samples follow the header's three lines.
                size_t at = 0;
                for (int lines = 0; lines < 3; ++lines) at = pnm.find('\n', at) + 1;
                (kind[1] == 'g' ? grey_ : colour_).append(pnm.substr(at));
                (kind[1] == 'g' ? grey_strips_ : colour_strips_).push_back(parts_of(read_file(name + ".jpg")));
            }
        }
        const std::string whole = dir.file("src.ppm");
        ASSERT_TRUE(run("cjpeg -sample 1x1 -quality 85 -outfile " + whole + ".jpg " + whole));
        whole_ = parts_of(read_file(whole + ".jpg"));
    }
    // Strips of entropy-coded data only, each holding the scan of its own stream.
    void scan_strips(tiff_file& t, const std::vector<jpeg_parts>& strips) {
        std::vector<uint32_t> offsets, counts;
        for (const jpeg_parts& p : strips) {
            const bytes scan(p.stream.begin() + static_cast<std::ptrdiff_t>(p.scan), p.stream.end());
            offsets.push_back(t.blob(scan));
            counts.push_back(static_cast<uint32_t>(scan.size()));
        }
        t.add(273, 4, offsets);
        t.add(279, 4, counts);
    }
    // No stream at all: the tables come from JPEGQTables, JPEGDCTables and JPEGACTables (component
    // i takes table i).
    bytes table_tag_page(bool colour) {
        const std::vector<jpeg_parts>& strips = colour ? colour_strips_ : grey_strips_;
        tiff_file t;
        std::vector<uint32_t> q, dc, ac;
        for (int i = 0; i < (colour ? 3 : 1); ++i) {
            const int k = i == 0 ? 0 : 1;  // cjpeg codes both chroma components with tables 1
            q.push_back(t.blob(strips[0].q[k]));
            dc.push_back(t.blob(strips[0].dc[k]));
            ac.push_back(t.blob(strips[0].ac[k]));
        }
        common_tags(t, colour);
        scan_strips(t, strips);
        t.add(512, 3, {1});
        t.add(519, 4, q);
        t.add(520, 4, dc);
        t.add(521, 4, ac);
        return t.finish();
    }
    // One interchange stream (513, 514) gives tables and frame: strip 0's stream with a frame of the
    // whole page.
    bytes interchange_page() {
        tiff_file t;
        bytes stream = colour_strips_[0].stream;
        for (size_t i = 2; i + 9 < stream.size(); i += 2 + (size_t{stream[i + 2]} << 8 | stream[i + 3])) {
            if (stream[i + 1] == 0xC0) {
                stream[i + 5] = 0;
                stream[i + 6] = 53;
                break;
            }
        }
        const uint32_t interchange = t.blob(stream);
        common_tags(t, true);
        scan_strips(t, colour_strips_);
        t.add(513, 4, {interchange});
        t.add(514, 4, {static_cast<uint32_t>(stream.size())});
        return t.finish();
    }
    void expect_samples(const bytes& file, bool colour) {
        const std::string path = dir.file("old.tif");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        PX_err_stack_clear();
        image_holder page;
        ASSERT_EQ(PX_load_file(path.c_str(), &page.image), 0) << first_error();
        EXPECT_LE(worst_difference(samples_of(page.image), colour ? colour_ : grey_), 3);
        // Each strip decodes its own share of the frame's rows: none ends short.
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            int64_t code = 0;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr,
                              0);
            EXPECT_NE(code, -2650);
        }
    }
    std::string colour_, grey_;
    std::vector<jpeg_parts> colour_strips_, grey_strips_;
    jpeg_parts whole_;  // the page as one stream
};

// Every strip a whole stream: read as the newer kind.
TEST_F(TiffOldJpeg, StripsHoldingWholeStreamsReadAsTheNewerKind) {
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        tiff_file t;
        std::vector<uint32_t> offsets, counts;
        for (const jpeg_parts& p : colour ? colour_strips_ : grey_strips_) {
            offsets.push_back(t.blob(p.stream));
            counts.push_back(static_cast<uint32_t>(p.stream.size()));
        }
        common_tags(t, colour);
        t.add(273, 4, offsets);
        t.add(279, 4, counts);
        expect_samples(t.finish(), colour);
    }
}

// Compression 7 strips whose streams are progressive (several scans each).
TEST_F(TiffOldJpeg, ProgressiveStripsDecodeEveryScan) {
    tiff_file t;
    std::vector<uint32_t> offsets, counts;
    for (int i = 0; i * 16 < 53; ++i) {
        const std::string strip = dir.file("s" + std::to_string(i) + ".ppm");
        ASSERT_TRUE(run("cjpeg -progressive -sample 1x1 -quality 85 -outfile " + strip + ".p.jpg " + strip));
        const bytes stream = read_file(strip + ".p.jpg");
        offsets.push_back(t.blob(stream));
        counts.push_back(static_cast<uint32_t>(stream.size()));
    }
    common_tags(t, true);
    for (auto& f : t.fields)
        if (f.tag == 259) f.values = {7};
    t.add(273, 4, offsets);
    t.add(279, 4, counts);
    expect_samples(t.finish(), true);
}

// One interchange stream gives tables and frame; each strip holds only its scan's data.
TEST_F(TiffOldJpeg, InterchangeStreamWithScanDataInTheStrips) { expect_samples(interchange_page(), true); }

// No stream at all: the tables come from JPEGQTables, JPEGDCTables and JPEGACTables (component i
// takes table i), the strips hold entropy-coded data only.
TEST_F(TiffOldJpeg, TableTagsWithEntropyCodedStrips) {
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        expect_samples(table_tag_page(colour), colour);
    }
}

// The metadata update copies old-style pages: the interchange stream and the table blocks their
// tags name move with the strips, and the copy decodes to the same samples.
TEST_F(TiffOldJpeg, MetadataUpdateCopiesTheBlocksTheTagsName) {
    const struct {
        const char* name;
        bytes file;
    } pages[] = {{"tables.tif", table_tag_page(true)}, {"interchange.tif", interchange_page()}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        const std::string src = dir.file(page.name), dst = dir.file(std::string("updated-") + page.name);
        pxcore_testing::write_file(src, page.file);
        ASSERT_EQ(PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 1), 0)
            << first_error();
        expect_samples(read_file(dst), true);
    }
}

// Old-style pages whose interchange stream has no length (no 514), made byte by byte: each page's
// stream then ends at its own strip. Pages that all name the same large block share its one copy;
// a file whose pages name that block from ever new places is refused once the copy would take the
// source's bytes a few times over, quickly.
TEST(TiffOldJpegUpdate, StreamsWithoutALengthStayBounded) {
    // pages IFDs at the end; each names a stream of `stream` bytes and a 16-byte strip behind it,
    // or (shared) all name the one block at offset 8 as both, page p from `shift` x p bytes on.
    const auto make = [](uint32_t pages, uint32_t stream, bool shared, uint32_t shift = 0) {
        bytes f{'I', 'I', 42, 0, 0, 0, 0, 0};
        const auto put = [&](uint32_t x, int n) {
            for (int k = 0; k < n; ++k) f.push_back(static_cast<uint8_t>(x >> (8 * k)));
        };
        std::vector<std::pair<uint32_t, uint32_t>> places;  // stream, strip
        for (uint32_t p = 0; p < (shared ? 1 : pages); ++p) {
            const auto at = static_cast<uint32_t>(f.size());
            f.insert(f.end(), stream, static_cast<uint8_t>(0xA0 + p % 16));
            f.insert(f.end(), 16, 0x5A);
            places.push_back({at, shared ? at : at + stream});
        }
        for (int k = 0; k < 4; ++k) f[4 + k] = static_cast<uint8_t>(f.size() >> (8 * k));
        for (uint32_t p = 0; p < pages; ++p) {
            const uint32_t at = places[shared ? 0 : p].first + shift * p,
                           strip = places[shared ? 0 : p].second + shift * p;
            const uint32_t entries[][3] = {{256, 3, 8},     {257, 3, 8}, {258, 3, 8}, {259, 3, 6},  {262, 3, 1},
                                           {273, 4, strip}, {277, 3, 1}, {278, 3, 8}, {279, 4, 16}, {513, 4, at}};
            put(10, 2);
            for (const auto& e : entries) {
                put(e[0], 2);
                put(e[1], 2);
                put(1, 4);
                put(e[2], 4);
            }
            put(p + 1 < pages ? static_cast<uint32_t>(f.size() + 4) : 0, 4);
        }
        return f;
    };
    temp_dir dir("pxoldjpegupdate");
    const struct {
        const char* name;
        bytes file;
        int32_t error;
        size_t growth;  // the copy's bytes beyond the source's at most, when it succeeds
    } rows[] = {{"three pages, each stream ahead of its strip", make(3, 40000, false), 0, 1000},
                // Its stream runs to the file's end (nothing is behind it), the IFDs included.
                {"1000 pages naming one 1 MB block", make(1000, 1 << 20, true), 0, 140 * 1000},
                {"1000 pages naming that block a byte further on each", make(1000, 1 << 20, true, 1), -2100, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string src = dir.file("src.tif"), dst = dir.file("dst.tif");
        pxcore_testing::write_file(src, row.file);
        std::remove(dst.c_str());
        const auto start = std::chrono::steady_clock::now();
        const int32_t rc = PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(rc == 0 ? 0 : first_error(), row.error);
        // The copy holds each page's stream once: about the source's size, never many times it.
        const size_t copied = read_file(dst).size();
        EXPECT_LE(copied, row.error ? 5 * row.file.size() : row.file.size() + row.growth);
        if (row.error == 0 && row.growth == 1000) {
            // Each stream's length as the copy records it, read back by a peer.
            EXPECT_EQ(output_of("tiffdump " + dst + " 2>/dev/null | grep -c '(514) LONG (4) 1<40000>'"), "3\n");
        }
    }
}

// Plain pages whose IFDs all name one 64 KiB description share its one copy, a thousand of them
// too. The IFDs count against the copy's allowance as the strips do, so a thousand pages naming
// the description from ever new places (2 bytes further on each) is refused quickly instead of
// growing into the value a thousand times over.
TEST(TiffOldJpegUpdate, SharedTagValuesStayBounded) {
    const uint32_t text = 1 << 16;
    const auto make = [&](uint32_t pages, uint32_t shift) {
        bytes f{'I', 'I', 42, 0, 0, 0, 0, 0};
        const auto put = [&](uint32_t x, int n) {
            for (int k = 0; k < n; ++k) f.push_back(static_cast<uint8_t>(x >> (8 * k)));
        };
        f.insert(f.end(), text - 1, 'x');
        f.push_back(0);
        const uint32_t strip = static_cast<uint32_t>(f.size());
        f.insert(f.end(), 8, 0x80);
        for (int k = 0; k < 4; ++k) f[4 + k] = static_cast<uint8_t>(f.size() >> (8 * k));
        for (uint32_t p = 0; p < pages; ++p) {
            const uint32_t entries[][4] = {{256, 3, 1, 8},     {257, 3, 1, 1}, {258, 3, 1, 8},
                                           {259, 3, 1, 1},     {262, 3, 1, 1}, {270, 2, text, 8 + shift * p},
                                           {273, 4, 1, strip}, {277, 3, 1, 1}, {278, 3, 1, 1},
                                           {279, 4, 1, 8}};
            put(10, 2);
            for (const auto& e : entries) {
                put(e[0], 2);
                put(e[1], 2);
                put(e[2], 4);
                put(e[3], 4);
            }
            put(p + 1 < pages ? static_cast<uint32_t>(f.size() + 4) : 0, 4);
        }
        return f;
    };
    temp_dir dir("pxsharedvalue");
    const struct {
        uint32_t pages, shift;
        int32_t error;
    } rows[] = {{3, 0, 0}, {1000, 0, 0}, {1000, 2, -2100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.pages) + " pages, shift " + std::to_string(row.shift));
        const bytes file = make(row.pages, row.shift);
        const std::string src = dir.file("src.tif"), dst = dir.file("dst.tif");
        pxcore_testing::write_file(src, file);
        std::remove(dst.c_str());
        const auto start = std::chrono::steady_clock::now();
        const int32_t rc = PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(rc == 0 ? 0 : first_error(), row.error);
        EXPECT_LE(read_file(dst).size(), 5 * file.size() + (size_t{1} << 20));
        if (row.error == 0) {
            EXPECT_LE(read_file(dst).size(), file.size() + 1000);
            // Every page with its description, as a peer reads the copy.
            EXPECT_EQ(output_of("tiffdump " + dst + " 2>/dev/null | grep -c 'ImageDescription (270) ASCII (2) 65536'"),
                      std::to_string(row.pages) + "\n");
        }
    }
}

// Damaged and contradictory pages: each fails with its error in well under a second, or (offsets
// a few bytes off) still decodes.
TEST_F(TiffOldJpeg, DamagedPagesFailFastWithTheirError) {
    struct variant {
        const char* name;
        bool colour;
        int64_t code;  // 0: loads
        void (*edit)(tiff_file&, const std::vector<jpeg_parts>&, std::vector<uint32_t>& offsets);
    };
    const variant rows[] = {
        {"strip offsets three bytes past each SOI", true, 0,
         [](tiff_file&, const std::vector<jpeg_parts>&, std::vector<uint32_t>& o) {
             for (auto& x : o) x += 3;
         }},
        {"strips without a JPEG stream", true, -2052,
         [](tiff_file& t, const std::vector<jpeg_parts>& s, std::vector<uint32_t>& o) {
             for (size_t i = 0; i < s.size(); ++i) o[i] = t.blob(bytes(3000, 0x5A));
         }},
        {"a grey page whose stream has three components", true, -2061,
         [](tiff_file& t, const std::vector<jpeg_parts>&, std::vector<uint32_t>&) {
             for (auto& f : t.fields) {
                 if (f.tag == 258) f.values = {8};
                 if (f.tag == 277) f.values = {1};
                 if (f.tag == 262) f.values = {1};
             }
         }},
        {"a page wider than its stream's frame", true, -2061,
         [](tiff_file& t, const std::vector<jpeg_parts>&, std::vector<uint32_t>&) {
             for (auto& f : t.fields)
                 if (f.tag == 256) f.values = {300};
         }},
        {"JPEGTables that do not begin with SOI", true, -2459,
         [](tiff_file& t, const std::vector<jpeg_parts>&, std::vector<uint32_t>&) {
             t.add(347, 7, {});
             t.fields.back().type = 1;
             t.fields.back().values = {0x12, 0x34, 0x56, 0x78, 0x9A};
         }},
        {"last strip's stream cut in half inside its scan", true, 1,
         [](tiff_file& t, const std::vector<jpeg_parts>& s, std::vector<uint32_t>& o) {
             const bytes& last = s.back().stream;
             o.back() = t.blob(bytes(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(last.size() / 2)));
         }},
        {"10^5 x 10^5 pixels from a few kilobytes", true, -2051,
         [](tiff_file& t, const std::vector<jpeg_parts>&, std::vector<uint32_t>&) {
             for (auto& f : t.fields) {
                 if (f.tag == 256 || f.tag == 257) {
                     f.type = 4;
                     f.values = {100000};
                 }
             }
         }},
    };
    for (const variant& v : rows) {
        SCOPED_TRACE(v.name);
        const std::vector<jpeg_parts>& strips = v.colour ? colour_strips_ : grey_strips_;
        tiff_file t;
        std::vector<uint32_t> offsets, counts;
        for (const jpeg_parts& p : strips) {
            offsets.push_back(t.blob(p.stream));
            counts.push_back(static_cast<uint32_t>(p.stream.size()));
        }
        common_tags(t, v.colour);
        for (auto& f : t.fields)
            if (f.tag == 259) f.values = {7};
        v.edit(t, strips, offsets);
        t.add(273, 4, offsets);
        t.add(279, 4, counts);
        const bytes file = t.finish();
        image_holder page;
        const auto start = std::chrono::steady_clock::now();
        const int32_t status = PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        if (v.code == 1) {
            // Loads with what the stream holds, or fails; either way quickly and cleanly.
            if (status == 0) {
                int64_t w = 0, h = 0, bits = 0;
                PX_image_dimensions_get(page.image, &w, &h, &bits);
                EXPECT_EQ(h, 53);
            }
        } else if (v.code == 0) {
            ASSERT_EQ(status, 0) << first_error();
            EXPECT_LE(worst_difference(samples_of(page.image), colour_), 3);
        } else {
            EXPECT_NE(status, 0);
            EXPECT_EQ(first_error(), v.code);
            EXPECT_EQ(page.image, nullptr);
        }
    }
}

// Old-style table pages whose tags are missing or ask for what the page cannot be.
TEST_F(TiffOldJpeg, TableTagPagesMissingTablesOrLossless) {
    const struct {
        const char* name;
        uint16_t drop;  // a tag left out
        uint32_t proc;  // JPEGProc
        int64_t code;
    } rows[] = {
        {"no JPEGQTables", 519, 1, -2459},
        {"no JPEGACTables", 521, 1, -2459},
        {"lossless JPEGProc", 0, 14, -2080},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tiff_file t;
        std::vector<uint32_t> offsets;
        for (const jpeg_parts& p : grey_strips_)
            offsets.push_back(t.blob(bytes(p.stream.begin() + static_cast<std::ptrdiff_t>(p.scan), p.stream.end())));
        const uint32_t q = t.blob(grey_strips_[0].q[0]), dc = t.blob(grey_strips_[0].dc[0]),
                       ac = t.blob(grey_strips_[0].ac[0]);
        common_tags(t, false);
        t.add(273, 4, offsets);
        t.add(512, 3, {row.proc});
        if (row.drop != 519) t.add(519, 4, {q});
        t.add(520, 4, {dc});
        if (row.drop != 521) t.add(521, 4, {ac});
        const bytes file = t.finish();
        image_holder page;
        EXPECT_NE(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &page.image), 0);
        EXPECT_EQ(first_error(), row.code);
    }
}

}  // namespace
