// The IOCA, MO:DCA and AFP filters in the finished library, as an application reaches them. Pages
// we save are checked from two sides: an independent walker (ioca_walk.py) checks the framing and
// cuts out the coded data, which fax2tiff wraps for tiffcmp -t against the source page; our reader
// loads them back to the source's pixels (compared by ImageMagick). Documents grow by appending;
// segments cut anywhere into structured fields, AFP files, tiles, fill orders, uncompressed data
// and TIFF files of IOCA strips load as the page they hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

#include "ccitt_testing.h"
#include "fake_abic/fake_abic.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "ioca_bytes_testing.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;
using ioca_testing::bytes;

const std::string kWalk = "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/ioca/ioca_walk.py ";

struct ioca_lib : pxcore_exports {
    decltype(&::PX_page_count_get) page_count = lib.get<decltype(::PX_page_count_get)>("PX_page_count_get");
    decltype(&::PX_fltr_load_file) load_page = lib.get<decltype(::PX_fltr_load_file)>("PX_fltr_load_file");
    decltype(&::PX_fltr_save_file) save_page = lib.get<decltype(::PX_fltr_save_file)>("PX_fltr_save_file");
    decltype(&::PX_save_FD) save_fd = lib.get<decltype(::PX_save_FD)>("PX_save_FD");
    decltype(&::PX_tile_count_get) tile_count = lib.get<decltype(::PX_tile_count_get)>("PX_tile_count_get");
};

// A command with redirections of its own (run() sends the output away).
bool shell(const std::string& command) { return run("(" + command + ")"); }

bool tools() {
    for (const char* t : {"fax2tiff", "tiffcmp", "pamtotiff", "compare", "pamcut"})
        if (!tool_available(t)) return false;
    return true;
}

// A text-like page as PBM and as a TIFF beside it (name.pbm, name.tif).
std::string source(const temp_dir& d, const std::string& name, int64_t w, int64_t h, uint32_t seed, int dpi = 0) {
    const std::string pbm = d.file(name + ".pbm");
    ccitt_testing::write_pbm(pbm, ccitt_testing::sample_page(w, h, seed));
    const std::string res = dpi ? " -xresolution " + std::to_string(dpi) + " -yresolution " + std::to_string(dpi) : "";
    shell("pamtotiff -miniswhite" + res + " " + shell_quote(pbm) + " > " + shell_quote(d.file(name + ".tif")));
    return pbm;
}

uint32_t word(uint32_t format, int32_t compression) { return FLTR_format_word_make(format, compression); }

// The codes the last load or save left, before anything else cleared them.
std::vector<int64_t> g_codes;

int64_t first_code() { return g_codes.empty() ? 0 : g_codes.front(); }

// Loads src and saves it to dest; the first failing status.
int32_t save(const ioca_lib& px, const std::string& src, const std::string& dest, uint32_t w, int32_t overwrite = 0) {
    HIORRA image = nullptr;
    int32_t status = px.PX_load_file(src.c_str(), &image);
    if (status == 0) status = px.save_page(image, dest.c_str(), w, 0, overwrite);
    g_codes = px.error_codes();
    if (image) px.PX_image_delete(image);
    return status;
}

// Page `page` of file, as we read it, has the pixels of the PBM (ImageMagick compares).
bool same_as(const ioca_lib& px, const temp_dir& d, const std::string& file, int32_t page, const std::string& pbm,
             double fuzz_percent = 0) {
    HIORRA image = nullptr;
    if (px.load_page(file.c_str(), page, &image) != 0 || !image) return false;
    const std::string png = d.file("read.png");
    const int32_t status = px.PX_save_file(image, png.c_str(), word(FMT_PNG, 0));
    px.PX_image_delete(image);
    return status == 0 && differing_pixels(png, pbm, fuzz_percent) == 0;
}

// The same through the memory road (PX_load_mem, tile 1).
bool same_as_mem(const ioca_lib& px, const temp_dir& d, const std::string& file, const std::string& pbm) {
    const auto load_mem = px.lib.get<decltype(::PX_load_mem)>("PX_load_mem");
    const bytes data = read_file(file);
    HIORRA image = nullptr;
    if (!load_mem || load_mem(data.data(), static_cast<int64_t>(data.size()), 1, 1, &image) != 0 || !image)
        return false;
    const std::string png = d.file("read_mem.png");
    const int32_t status = px.PX_save_file(image, png.c_str(), word(FMT_PNG, 0));
    px.PX_image_delete(image);
    return status == 0 && differing_pixels(png, pbm, 0) == 0;
}

// The walker's summary, or "" when it finds a fault; image n's coded data into payload.
std::string walk(const std::string& file, const std::string& payload = "", int n = 1) {
    const std::string out = output_of(kWalk + shell_quote(file) + " --image " + std::to_string(n) +
                                      (payload.empty() ? "" : " --payload " + shell_quote(payload)) + " 2>&1");
    return out.rfind("{", 0) == 0 ? out : "";
}

bool has(const std::string& json, const std::string& key, int64_t value) {
    return json.find("\"" + key + "\": " + std::to_string(value)) != std::string::npos;
}

TEST(IocaWrite, SavedPagesWalkAndHoldTheSourcePage) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP() << "netpbm, libtiff tools or ImageMagick missing";
    struct row {
        uint32_t format;
        int32_t compression;
        int identifier;        // the Image Encoding's compression identifier
        const char* fax2tiff;  // the peer's input options; null: no peer reads the coding
    };
    const row rows[] = {
        {FMT_IOCA, 3, 0x80, "-M"},     {FMT_IOCA, 4, 0x82, "-4 -M"},  {FMT_IOCA, 15, 0x01, nullptr},
        {FMT_MODCA, 3, 0x80, "-M"},    {FMT_MODCA, 4, 0x82, "-4 -M"}, {FMT_MODCA, 15, 0x01, nullptr},
        {FMT_MODCA, 2, 0x82, "-4 -M"},  // any other code is Group 4
    };
    temp_dir d("ioca");
    for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1728, 260}, {37, 13}}) {
        const std::string pbm = source(d, "s", w, h, static_cast<uint32_t>(w * 7 + h));
        for (const row& r : rows) {
            SCOPED_TRACE(std::to_string(r.format) + "/" + std::to_string(r.compression) + " " + std::to_string(w));
            const std::string out = d.file(r.format == FMT_IOCA ? "o.ica" : "o.mod");
            std::remove(out.c_str());
            ASSERT_EQ(save(px, pbm, out, word(r.format, r.compression)), 0) << first_code();
            const std::string json = walk(out, d.file("payload"));
            ASSERT_FALSE(json.empty()) << output_of(kWalk + out + " 2>&1");
            EXPECT_TRUE(has(json, "width", w) && has(json, "height", h) && has(json, "compression", r.identifier) &&
                        has(json, "bits", 1))
                << json;
            if (r.format == FMT_MODCA) {
                EXPECT_TRUE(has(json, "pages", 1) && has(json, "documents", 1)) << json;
            }
            if (r.fax2tiff) {
                const std::string wrapped = d.file("w.tif");
                ASSERT_TRUE(run(std::string("fax2tiff ") + r.fax2tiff + " -X " + std::to_string(w) + " -z -o " +
                                wrapped + " " + d.file("payload")));
                EXPECT_TRUE(ccitt_testing::tiff_holds(wrapped, d.file("s.tif")));
            }
            EXPECT_TRUE(same_as(px, d, out, 1, pbm));
        }
    }
}

TEST(ModcaWrite, FieldsOfALetterPageAt200Dpi) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    source(d, "s", 1728, 2200, 5, 200);
    const std::string out = d.file("o.mod");
    ASSERT_EQ(save(px, d.file("s.tif"), out, word(FMT_MODCA, 4)), 0) << first_code();
    const bytes f = read_file(out);
    ASSERT_GT(f.size(), 200u);
    // Begin Document, Begin Page, Begin Active Environment Group, then the Page Descriptor: unit
    // base 0 (ten inches), 14400 units a base, extents 1728 x 14400 / 2000 (12441.6) and 15840.
    const bytes descriptor = {0x00, 0x17, 0xD3, 0xA6, 0xAF, 0,    0,    0,    0x00, 0x00, 0x38, 0x40,
                              0x38, 0x40, 0x00, 0x30, 0x99, 0x00, 0x3D, 0xE0, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes(f.begin() + 45, f.begin() + 68), descriptor);
    // The Image Data Descriptor: 2000 dots per ten inches, 1728 x 2200 pixels.
    const bytes image_descriptor = {0x00, 0x11, 0xD3, 0xA6, 0xFB, 0,    0,    0,   0x00,
                                    0x07, 0xD0, 0x07, 0xD0, 0x06, 0xC0, 0x08, 0x98};
    const auto at = std::search(f.begin(), f.end(), image_descriptor.begin(), image_descriptor.end());
    EXPECT_NE(at, f.end());
    EXPECT_TRUE(has(walk(out), "xres", 2000));
}

TEST(ModcaWrite, AppendingAddsAPageInPlaceOfTheEndDocument) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string a = source(d, "a", 300, 120, 1), b = source(d, "b", 200, 90, 2), c = source(d, "c", 64, 32, 3);
    const std::string doc = d.file("doc.mod");
    ASSERT_EQ(save(px, a, doc, word(FMT_MODCA, 4)), 0);
    ASSERT_EQ(save(px, b, doc, word(FMT_MODCA, 15)), 0);
    const std::string json = walk(doc);
    EXPECT_TRUE(has(json, "pages", 2) && has(json, "documents", 1) && has(json, "end_documents", 1)) << json;
    uint32_t pages = 0;
    ASSERT_EQ(px.page_count(doc.c_str(), &pages), 0);
    EXPECT_EQ(pages, 2u);
    EXPECT_TRUE(same_as(px, d, doc, 1, a));
    EXPECT_TRUE(same_as(px, d, doc, 2, b));
    // The two objects of a document are its two pages through the bare walk as well.
    ASSERT_EQ(save(px, c, doc, word(FMT_MODCA, 3)), 0);
    ASSERT_EQ(px.page_count(doc.c_str(), &pages), 0);
    EXPECT_EQ(pages, 3u);
    EXPECT_TRUE(same_as(px, d, doc, 3, c));
    // Overwriting starts a new document.
    ASSERT_EQ(save(px, c, doc, word(FMT_MODCA, 4), 1), 0);
    EXPECT_TRUE(has(walk(doc), "pages", 1));
}

TEST(ModcaWrite, RefusesToAppendToWhatIsNotAWholeDocument) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string a = source(d, "a", 100, 40, 1);
    const std::string doc = d.file("doc.mod");
    ASSERT_EQ(save(px, a, doc, word(FMT_MODCA, 4)), 0);
    bytes cut = read_file(doc);
    cut.resize(cut.size() - 16);  // no End Document
    const bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't', '\n'};
    for (const bytes& before : {text, cut}) {
        write_file(doc, before);
        EXPECT_NE(save(px, a, doc, word(FMT_MODCA, 4)), 0);
        EXPECT_EQ(first_code(), -2061);
        EXPECT_EQ(read_file(doc), before);
    }
}

TEST(IocaWrite, ARunOverAnOldLongerFileLeavesNoTail) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string a = source(d, "a", 64, 16, 1);
    const std::string out = d.file("o.ica");
    for (uint32_t format : {uint32_t{FMT_IOCA}, uint32_t{FMT_MODCA}}) {
        write_file(out, bytes(100000, 0xFE));
        const int fd = ::open(out.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(a.c_str(), &image), 0);
        // The old content is not a document: the MO:DCA writer refuses it, the IOCA writer starts over.
        const int32_t status = px.save_fd(image, fd, 0, 1, word(format, 4));
        px.PX_image_delete(image);
        ::close(fd);
        if (format == FMT_MODCA) {
            EXPECT_NE(status, 0);
            continue;
        }
        ASSERT_EQ(status, 0);
        const bytes f = read_file(out);
        ASSERT_GT(f.size(), 4u);
        EXPECT_LT(f.size(), 1000u);
        EXPECT_EQ(bytes(f.end() - 4, f.end()), (bytes{0x93, 0x00, 0x71, 0x00}));
        EXPECT_TRUE(same_as(px, d, out, 1, a));
    }
}

TEST(IocaWrite, RefusesPagesTheFieldsCannotHold) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string wide = source(d, "w", 70000, 2, 1);
    const std::string colour = d.file("c.ppm");
    ASSERT_TRUE(shell("ppmmake red 20 10 > " + colour));
    // Too wide for the 16-bit sizes; a colour page the save road does not bring to one bit.
    for (const auto& [page, code] : {std::pair{wide, -3320}, std::pair{colour, -2112}}) {
        for (uint32_t format : {uint32_t{FMT_IOCA}, uint32_t{FMT_MODCA}}) {
            const std::string out = d.file("o" + std::to_string(format));
            EXPECT_NE(save(px, page, out, word(format, 4)), 0);
            EXPECT_EQ(first_code(), code);
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// The coded data and the segment our IOCA writer makes of a page.
struct written {
    bytes segment, payload;
};
written ioca_of(const ioca_lib& px, const temp_dir& d, const std::string& pbm, int32_t compression) {
    const std::string out = d.file("seg.ica");
    std::remove(out.c_str());
    if (save(px, pbm, out, word(FMT_IOCA, compression)) != 0) return {};
    if (walk(out, d.file("seg.data")).empty()) return {};
    return {read_file(out), read_file(d.file("seg.data"))};
}

bool loads_as(const ioca_lib& px, const temp_dir& d, const bytes& file, const std::string& pbm, int32_t page = 1,
              double fuzz_percent = 0) {
    const std::string f = d.file("in.bin");
    write_file(f, file);
    return same_as(px, d, f, page, pbm, fuzz_percent);
}

TEST(IocaRead, SegmentsCutAnywhereIntoStructuredFieldsReadAsContiguous) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string a = source(d, "a", 301, 57, 11), b = source(d, "b", 90, 33, 12);
    for (int32_t compression : {3, 4, 15}) {
        const written sa = ioca_of(px, d, a, compression), sb = ioca_of(px, d, b, compression);
        ASSERT_FALSE(sa.segment.empty());
        // Every cut, down to one byte a field, splits parameters and two-byte values.
        for (size_t cut : {1, 2, 3, 5, 17, 500, 8000}) {
            SCOPED_TRACE(std::to_string(compression) + " cut " + std::to_string(cut));
            const bytes doc = ioca_testing::modca({sa.segment, sb.segment}, cut);
            EXPECT_TRUE(loads_as(px, d, doc, a, 1));
            EXPECT_TRUE(loads_as(px, d, doc, b, 2));
            EXPECT_TRUE(loads_as(px, d, ioca_testing::afp(doc), b, 2));
        }
    }
}

TEST(IocaRead, DetectionFillOrderAndUncompressedData) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string a = source(d, "a", 75, 21, 4);
    const written g4 = ioca_of(px, d, a, 4);
    ASSERT_FALSE(g4.payload.empty());
    ioca_testing::segment_spec s;
    s.width = 75;
    s.height = 21;
    s.data = g4.payload;
    // A segment name of four bytes after Begin Segment.
    bytes named = ioca_testing::segment(s);
    named[1] = 0x04;
    named.insert(named.begin() + 2, {'N', 'A', 'M', 'E'});
    EXPECT_TRUE(loads_as(px, d, named, a));
    bytes unnamed = ioca_testing::segment(s);
    unnamed[1] = 0x08;
    const std::string f = d.file("x.bin");
    write_file(f, unnamed);
    HIORRA image = nullptr;
    EXPECT_NE(px.PX_load_file(f.c_str(), &image), 0);
    if (image) px.PX_image_delete(image);
    // Bit order X'01' in a three-byte Image Encoding: the data least significant bit first.
    ioca_testing::segment_spec lsb = s;
    for (uint8_t& v : lsb.data) {
        uint8_t r = 0;
        for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r | (((v >> k) & 1) << (7 - k)));
        v = r;
    }
    bytes reversed = ioca_testing::segment(lsb);
    const bytes encoding = {0x95, 0x02, 0x82, 0x01};
    const auto e = std::search(reversed.begin(), reversed.end(), encoding.begin(), encoding.end());
    ASSERT_NE(e, reversed.end());
    e[1] = 0x03;
    reversed.insert(e + 4, 0x01);
    EXPECT_TRUE(loads_as(px, d, reversed, a));
    // Uncompressed rows: the PBM's own raster, 1 bits black.
    const bytes pbm = read_file(a);
    ioca_testing::segment_spec raw = s;
    raw.compression = 0x03;
    raw.data = bytes(pbm.end() - (75 + 7) / 8 * 21, pbm.end());
    EXPECT_TRUE(loads_as(px, d, ioca_testing::segment(raw), a));
}

// Group 4 data whose writer opens a row with two empty runs and the next with a pass mode (the
// fault file's strip in a segment) loads as ImageMagick reads the TIFF, without a word. The same
// data over a page of 6 pixels runs past the width in its second row: that row is repaired as
// libtiff repairs it (the TIFF with its width changed) and warned.
TEST(IocaRead, G4EmptyRunsThenPassAndRowsPastTheWidth) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools() || !tool_available("tiffinfo") || !tool_available("tiffset")) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string fault = std::string(QVX_TESTDATA_DIR) + "/faults/g4-zero-runs-then-pass.tif";
    ioca_testing::segment_spec s;
    s.height = 3;
    s.data = ccitt_testing::tiff_strip(fault);
    ASSERT_EQ(s.data.size(), 8u);
    for (const uint16_t width : {16, 6}) {
        SCOPED_TRACE(width);
        s.width = width;
        const std::string tif = d.file("w.tif"), f = d.file("in.bin"), png = d.file("read.png");
        ASSERT_TRUE(shell("cp " + fault + " " + tif + " && tiffset -s 256 " + std::to_string(width) + " " + tif));
        write_file(f, ioca_testing::segment(s));
        HIORRA image = nullptr;
        ASSERT_EQ(px.load_page(f.c_str(), 1, &image), 0);
        const std::vector<int64_t> codes = px.error_codes();
        const int32_t saved = px.PX_save_file(image, png.c_str(), word(FMT_PNG, 0));
        px.PX_image_delete(image);
        ASSERT_EQ(saved, 0);
        EXPECT_EQ(differing_pixels(png, tif), 0);
        EXPECT_EQ(codes, width == 16 ? std::vector<int64_t>{} : std::vector<int64_t>{-2650});
    }
}

TEST(IocaRead, JpegDataGoesToTheJpegReader) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools() || !tool_available("cjpeg") || !tool_available("djpeg")) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string pgm = d.file("g.pgm"), jpg = d.file("g.jpg"), peer = d.file("peer.pgm");
    ASSERT_TRUE(shell("pgmramp -diagonal 40 24 > " + pgm + " && cjpeg -grayscale " + pgm + " > " + jpg +
                      " && djpeg -pnm " + jpg + " > " + peer));
    ioca_testing::segment_spec s;
    s.width = 40;
    s.height = 24;
    s.compression = 0x83;
    s.bits = 8;
    s.data = read_file(jpg);
    // Cut across Image Data fields and Image Picture Data fields; the JPEG reader's inverse DCT
    // may round a sample differently from djpeg's.
    EXPECT_TRUE(loads_as(px, d, ioca_testing::modca({ioca_testing::segment(s)}, 11), peer, 1, 1.0));
}

TEST(IocaRead, HeaderReadReportsTheCompressionEvenWhereTheReadRefuses) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    auto info_get = px.lib.get<decltype(::PX_info_get_ex)>("PX_info_get_ex");
    auto info_delete = px.lib.get<decltype(::PX_DIB_info_delete)>("PX_DIB_info_delete");
    ASSERT_NE(info_get, nullptr);
    ASSERT_NE(info_delete, nullptr);
    temp_dir d("ioca");
    struct row {
        uint8_t identifier;
        int32_t compression;
        bool loads;
    };
    // (The Group 4 rows are no IBM MMR data: that read fails too, with the decoder's -2520.)
    for (const row& r : {row{0x82, 4, true}, row{0x80, 3, true}, row{0x01, 15, false}, row{0x03, 0, true},
                         row{0x06, 7, false}, row{0x08, 9, false}, row{0x0A, 10, false}, row{0x83, 6, false}}) {
        SCOPED_TRACE(int{r.identifier});
        ioca_testing::segment_spec s;
        s.compression = r.identifier;
        s.data = ioca_testing::white_g4(16);
        if (r.identifier == 0x03) s.data = bytes(2 * 16, 0x00);
        const std::string f = d.file("h.ica");
        write_file(f, ioca_testing::segment(s));
        uint32_t format = 0;
        int32_t compression = -1;
        PXDIB* info = nullptr;
        ASSERT_EQ(info_get(f.c_str(), 1, &format, &compression, &info), 0);
        EXPECT_EQ(format, uint32_t{FMT_IOCA});
        EXPECT_EQ(compression, r.compression);
        info_delete(info);
        HIORRA image = nullptr;
        EXPECT_EQ(px.PX_load_file(f.c_str(), &image) == 0, r.loads);
        if (image) px.PX_image_delete(image);
    }
}

// The "ICA" group's nine items as the load hands them to the application.
TEST(IocaRead, TheSegmentsParametersAsMetadataItems) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    struct item {
        std::string owner, name;
        int32_t id;
        uint32_t value;
    };
    static std::vector<item> items;
    items.clear();
    const PX_metad_item_fn record = [](void*, IO_metad_item* i) -> int32_t {
        if (i->level == 2 && i->value && i->name) {
            const uint32_t v = i->type == PX_METAD_UINT8 ? *static_cast<const uint8_t*>(i->value)
                                                         : *static_cast<const uint16_t*>(i->value);
            items.push_back({i->owner ? i->owner : "", i->name, i->id, v});
        }
        return 0;
    };
    ASSERT_EQ(px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, record), 0);
    ioca_testing::segment_spec s;
    s.width = 40;
    s.height = 16;
    s.unit = 1;
    s.xres = 1181;
    s.yres = 590;
    s.data = ioca_testing::white_g4(16);
    bytes seg = ioca_testing::segment(s);
    const bytes encoding = {0x95, 0x02, 0x82, 0x01};
    const auto e = std::search(seg.begin(), seg.end(), encoding.begin(), encoding.end());
    ASSERT_NE(e, seg.end());
    e[1] = 0x03;
    seg.insert(e + 4, 0x01);  // bit order 1: fill order 2
    temp_dir d("ioca");
    write_file(d.file("m.ica"), seg);
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(d.file("m.ica").c_str(), &image), 0);
    px.PX_image_delete(image);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"Width", 40},   {"Height", 16}, {"Depth", 1},          {"XDPI", 1181},   {"YDPI", 590},
        {"BitOrder", 1}, {"Base", 1},    {"Compression", 0x82}, {"FillOrder", 2},
    };
    std::vector<std::pair<std::string, uint32_t>> got;
    for (const item& i : items) {
        if (i.owner != "ICA") continue;
        EXPECT_EQ(i.id, 1200 + static_cast<int32_t>(got.size() % 9)) << i.name;
        got.emplace_back(i.name, i.value);
    }
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector(got.begin(), got.begin() + 9), expected);
}

TEST(IocaRead, ResolutionsRoundTripAndZeroIsNone) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string a = source(d, "a", 48, 16, 4);
    const written g4 = ioca_of(px, d, a, 4);
    struct row {
        uint8_t unit;
        uint16_t resolution;
        int64_t extent;  // the MO:DCA page extent of the saved copy
    };
    // 2400 per ten inches stays 2400; per ten centimetres stays per ten centimetres; 0 is no
    // resolution, the extent then counts pixels.
    for (const row& r : {row{0, 2400, 48 * 14400 / 2400}, row{1, 1181, 48 * 14400 / 1181}, row{0, 0, 48}}) {
        ioca_testing::segment_spec s;
        s.width = 48;
        s.height = 16;
        s.unit = r.unit;
        s.xres = s.yres = r.resolution;
        s.data = g4.payload;
        const std::string in = d.file("r.ica"), out = d.file("r.mod");
        write_file(in, ioca_testing::segment(s));
        std::remove(out.c_str());
        ASSERT_EQ(save(px, in, out, word(FMT_MODCA, 4)), 0) << first_code();
        const std::string json = walk(out);
        EXPECT_TRUE(has(json, "xres", r.resolution) && (r.resolution == 0 || has(json, "unit", r.unit))) << json;
        const bytes f = read_file(out);
        EXPECT_EQ((uint32_t{f[45 + 14]} << 16) | (uint32_t{f[45 + 15]} << 8) | f[45 + 16], r.extent);
    }
}

TEST(IocaRead, SolidTilesStitchedAndSingly) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    // Two tiles of 16 x 8 side by side: the first all one bits (white), the second all zero bits.
    ioca_testing::segment_spec s;
    s.width = 32;
    s.height = 8;
    s.image_data = false;
    s.extra = {0x9D, 0x09, 0x00, 0x10, 0x00, 0x08, 0x00, 0x02, 0x00, 0x01,
               0x10, 0x9E, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    const std::string f = d.file("t.ica");
    write_file(f, ioca_testing::segment(s));
    uint32_t across = 0, down = 0;
    ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_IOCA, "STITCH_TILES", 0, 4), 0);
    ASSERT_EQ(px.tile_count(f.c_str(), 1, &across, &down), 0);
    EXPECT_EQ(across, 2u);
    EXPECT_EQ(down, 1u);
    const std::string white = d.file("white.pbm"), whole = d.file("whole.pbm");
    ASSERT_TRUE(shell("pbmmake -white 16 8 > " + white + " && pbmmake -black 16 8 > " + d.file("black.pbm") +
                      " && pnmcat -lr " + white + " " + d.file("black.pbm") + " > " + whole));
    EXPECT_TRUE(same_as(px, d, f, 1, white));
    EXPECT_TRUE(same_as_mem(px, d, f, white));
    ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_IOCA, "STITCH_TILES", 1, 4), 0);
    EXPECT_TRUE(same_as(px, d, f, 1, whole));
    // A block in memory is stitched as a file is.
    EXPECT_TRUE(same_as_mem(px, d, f, whole));
    ASSERT_EQ(px.tile_count(f.c_str(), 1, &across, &down), 0);
    EXPECT_EQ(across * down, 1u);
    // Order X'C0' over a column of two tiles: the directory names them bottom first, so the
    // zero-bit tile (directory entry 2) is the top one.
    s.width = 16;
    s.height = 16;
    s.extra = {0x9D, 0x09, 0x00, 0x10, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02,
               0xC0, 0x9E, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    write_file(f, ioca_testing::segment(s));
    const std::string column = d.file("column.pbm");
    ASSERT_TRUE(shell("pnmcat -tb " + d.file("black.pbm") + " " + white + " > " + column));
    EXPECT_TRUE(same_as(px, d, f, 1, column));
    px.PX_fltr_ctrl_set(FMT_IOCA, "STITCH_TILES", 0, 4);
}

// A TIFF of one 1-bit page whose strips are IOCA segments (or data of another compression).
bytes ioca_tiff(uint32_t width, uint32_t height, uint32_t rows_per_strip, const std::vector<bytes>& strips,
                uint16_t compression = 32777) {
    bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint32_t entries = 8;
    const uint32_t ifd_end = 8 + 2 + entries * 12 + 4;
    const uint32_t arrays = ifd_end, data = arrays + 8 * static_cast<uint32_t>(strips.size());
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        append_le16(t, tag);
        append_le16(t, type);
        append_le32(t, count);
        append_le32(t, value);
    };
    append_le16(t, entries);
    const auto n = static_cast<uint32_t>(strips.size());
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 1);
    entry(259, 3, 1, compression);
    entry(262, 3, 1, 0);
    entry(273, 4, n, n == 1 ? data : arrays);
    entry(278, 4, 1, rows_per_strip);
    entry(279, 4, n, n == 1 ? static_cast<uint32_t>(strips[0].size()) : arrays + 4 * n);
    append_le32(t, 0);
    uint32_t at = data;
    for (const bytes& s : strips) {
        append_le32(t, at);
        at += static_cast<uint32_t>(s.size());
    }
    for (const bytes& s : strips) append_le32(t, static_cast<uint32_t>(s.size()));
    for (const bytes& s : strips) t.insert(t.end(), s.begin(), s.end());
    return t;
}

TEST(TiffIocaStrips, ATiffOfIocaStripsLoadsItsPage) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string whole = source(d, "whole", 120, 50, 9);
    ASSERT_TRUE(shell("pamcut -top 0 -height 20 " + whole + " > " + d.file("s0.pbm") +
                      " && pamcut -top 20 -height 20 " + whole + " > " + d.file("s1.pbm") +
                      " && pamcut -top 40 -height 10 " + whole + " > " + d.file("s2.pbm")));
    for (int32_t compression : {4, 3, 15}) {
        SCOPED_TRACE(compression);
        std::vector<bytes> strips;
        for (int s = 0; s < 3; ++s)
            strips.push_back(ioca_of(px, d, d.file("s" + std::to_string(s) + ".pbm"), compression).segment);
        EXPECT_TRUE(loads_as(px, d, ioca_tiff(120, 50, 20, strips), whole));
    }
    // A strip of another width is not a part of this page.
    const std::string narrow = source(d, "narrow", 60, 20, 3);
    const std::string f = d.file("bad.tif");
    write_file(f, ioca_tiff(120, 20, 20, {ioca_of(px, d, narrow, 4).segment}));
    HIORRA image = nullptr;
    EXPECT_NE(px.PX_load_file(f.c_str(), &image), 0);
    const auto codes = px.error_codes();
    EXPECT_EQ(codes.empty() ? 0 : codes.front(), -2061);
    if (image) px.PX_image_delete(image);
}

TEST(AfpRead, ATiffFileInsideTheDocumentLoads) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string a = source(d, "a", 90, 30, 6);
    ASSERT_TRUE(shell("pamtotiff -g4 " + a + " > " + d.file("g4.tif")));
    const bytes tiff = read_file(d.file("g4.tif"));
    bytes doc;
    ioca_testing::field(doc, 0xD3, 0xA8, 0xA8, bytes(8, 0xFF));
    ioca_testing::field(doc, 0xD3, 0xA8, 0xFB, {});
    ioca_testing::field(doc, 0xD3, 0xEE, 0x92, tiff);
    ioca_testing::field(doc, 0xD3, 0xA9, 0xFB, {});
    ioca_testing::field(doc, 0xD3, 0xA9, 0xA8, bytes(8, 0xFF));
    EXPECT_TRUE(loads_as(px, d, ioca_testing::afp(doc), a));
}

TEST(IocaAbic, OneCallFromTheIocaAndTheTiffReader) {
    ioca_lib px;
    ASSERT_TRUE(px.ok());
    if (!tools()) GTEST_SKIP();
    temp_dir d("ioca");
    const std::string a = source(d, "a", 45, 12, 8);
    const bytes pbm = read_file(a);
    const bytes raster(pbm.end() - (45 + 7) / 8 * 12, pbm.end());
    const std::string folder = QVX_FAKE_ABIC_DIR;
    ASSERT_EQ(
        px.PX_gctrl_item_set("COMM.PATH", 0x10001, folder.c_str(), static_cast<int32_t>(folder.size() + 1), nullptr),
        0);
    ioca_testing::segment_spec s;
    s.width = 45;
    s.height = 12;
    s.compression = 0x08;
    s.data = raster;
    // ABIC data gathered across Image Data fields and Image Picture Data fields.
    EXPECT_TRUE(loads_as(px, d, ioca_testing::modca({ioca_testing::segment(s)}, 7), a));
    s.compression = 0x0A;
    EXPECT_TRUE(loads_as(px, d, ioca_testing::segment(s), a));
    for (uint16_t compression : {uint16_t{32776}, uint16_t{32010}}) {
        EXPECT_TRUE(loads_as(px, d, ioca_tiff(45, 12, 12, {raster}, compression), a));
    }
    void* fake = ::dlopen((folder + "/libpxabic.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(fake, nullptr);
    auto calls_of = reinterpret_cast<fake_abic_calls_fn>(::dlsym(fake, "fake_abic_calls"));
    ASSERT_NE(calls_of, nullptr);
    fake_abic_call calls[8] = {};
    ASSERT_EQ(calls_of(calls, 8), 4);
    const auto size = static_cast<int64_t>(raster.size());
    // The IOCA reader: the identifier, the gathered length; the TIFF reader: 8 for 32776, 10 for
    // 32010, the strip's byte count; both the page's size, the reserved arguments 0, white as one.
    const int32_t kinds[4] = {8, 10, 8, 10};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, kinds[i]);
        EXPECT_EQ(calls[i].data_length, size);
        EXPECT_EQ(calls[i].reserved1, 0);
        EXPECT_EQ(calls[i].reserved2, 0);
        EXPECT_EQ(calls[i].white_is_one, 1);
        EXPECT_EQ(calls[i].width, 45);
        EXPECT_EQ(calls[i].height, 12);
        EXPECT_EQ(calls[i].bytes_read, size);
    }
    ::dlclose(fake);
    px.PX_gctrl_item_set("COMM.PATH", 0x10001, "", 1, nullptr);
}

}  // namespace
