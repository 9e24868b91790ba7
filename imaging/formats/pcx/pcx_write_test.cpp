// The PCX and DCX writers: what they write netpbm and ImageMagick read back with the pixels of the
// image saved; DCX pages appended one save at a time; a failed append leaves the file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "io/load_roads.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "pcx_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::write_file;

// All three tools are needed: ppmtopcx makes sources, while pcxtoppm and convert decode what the
// library wrote.
bool have_peers() {
    return pxcore_testing::tool_available("convert") && pxcore_testing::tool_available("pcxtoppm") &&
           pxcore_testing::tool_available("ppmtopcx");
}

// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper it would leave only the helper and the test would run on. The do/while makes it one
// statement.
#define NEED_PEERS()                                                        \
    do {                                                                    \
        if (!have_peers()) GTEST_SKIP() << "netpbm or ImageMagick missing"; \
    } while (0)

// The code counts only while KR_error_check reports an error; otherwise the result is 0, so a save
// that recorded warnings alone reads as no error. Call it before the next load or save, since both
// helpers clear the records first.
int64_t first_error() {
    int64_t code = 0;
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, 0);
    return KR_error_check() ? code : 0;
}

// A page loaded through the library's load road.
struct loaded_page {
    HIORRA image = nullptr;
    int32_t status = 0;
    // Errors are cleared first so that first_error() after a failed status speaks of this load.
    // The object deletes the handle it loaded, so it must not be copied.
    explicit loaded_page(const std::string& name, int32_t page = 1, uint32_t format = 0) {
        KR_error_clear();
        status = iPX_load_file_param(format, name.c_str(), page, &image, nullptr, nullptr);
    }
    ~loaded_page() {
        if (image) iPX_image_delete(image);
    }
};

// With overwrite 0 and a DCX name, an existing file is appended to; the default of 1 replaces it.
// Clearing the errors first ties first_error() to this save.
int32_t save(HIORRA image, const std::string& name, uint32_t format, void* controls = nullptr, int32_t overwrite = 1) {
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(format, FLTR_COMPRESSION_RLE), nullptr, 1,
                               overwrite, controls);
}

// ImageMagick's 8-bit RGB samples of a file (frame: "[n]" for one page of a DCX).
std::string magick_rgb(const std::string& name, const std::string& frame = "") {
    // The frame stands outside the quotes, and the shell joins the two parts: 'out.dcx'[1] reaches
    // convert as out.dcx[1].
    return output_of("convert '" + name + "'" + frame + " -depth 8 rgb:- 2>/dev/null");
}

// Where two decodes first differ: -1 when they agree, the size of the shorter when one is cut.
int64_t first_difference(const std::string& a, const std::string& b) {
    // Two empty decodes are not agreement: they give 0, so a peer tool that failed on both files
    // fails the test instead of passing it.
    if (a == b && !a.empty()) return -1;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<int64_t>(i);
    }
    // With equal beginnings the shorter length is the answer: "abc" against "ab" gives 2.
    return static_cast<int64_t>(n);
}

// pcxtoppm takes a 1-bit file's colours from its header and reads run-length coded files only.
std::string netpbm_rgb(const std::string& name) {
    return output_of("pcxtoppm '" + name + "' 2>/dev/null | convert - -depth 8 rgb:- 2>/dev/null");
}

// bits_per_plane and planes are what bytes 3 and 65 of the written file must hold, not what the
// source holds: the 16-colour source is expected back as one plane of 4 bits.
struct write_case {
    const char* what;
    const char* make;  // command making {SRC}
    uint8_t bits_per_plane, planes;
    int32_t save_compressed;
};

// Each source is made by a peer tool, loaded and saved by the library, and the saved file is
// decoded by peers again. The wanted pixels come from pcxtoppm on the source, so a mistake shared
// by the library's reader and writer cannot hide itself.
TEST(PcxWrite, PeersReadBackThePixelsSaved) {
    NEED_PEERS();
    const write_case cases[] = {
        {"1 bit", "pgmtopbm grey.pgm | ppmtopcx > {SRC}", 1, 1, 1},
        // The header's palette says white, black: the writer turns it round and inverts the bits.
        {"1 bit white first",
         "pgmtopbm grey.pgm | ppmtopcx > {SRC} && printf '\\377\\377\\377\\0\\0\\0' | "
         "dd of={SRC} bs=1 seek=16 conv=notrunc",
         1, 1, 1},
        {"4 bit planes", "pnmquant 16 src.ppm | ppmtopcx > {SRC}", 4, 1, 1},
        {"8 bit", "pnmquant 200 src.ppm | ppmtopcx -8bit > {SRC}", 8, 1, 1},
        {"8 bit raw lines", "pnmquant 200 src.ppm | ppmtopcx -8bit > {SRC}", 8, 1, 0},
        {"24 bit", "ppmtopcx -24bit src.ppm > {SRC}", 8, 3, 1},
        {"24 bit raw lines", "ppmtopcx -24bit src.ppm > {SRC}", 8, 3, 0},
        // Rows of one colour: runs longer than one count byte holds.
        {"8 bit long runs",
         "convert -size 300x6 gradient:red-blue -depth 8 ppm:- | pnmquant 16 | ppmtopcx -8bit > {SRC}", 8, 1, 1},
        {"24 bit long runs", "convert -size 300x6 gradient:red-blue -depth 8 ppm:- | ppmtopcx -24bit > {SRC}", 8, 3, 1},
    };
    pxcore_testing::temp_dir dir("pxpcx");
    const std::string d = dir.file("");
    // The echo runs only if each command joined by && succeeded, so empty output means the source
    // pictures are not there.
    ASSERT_FALSE(output_of("cd '" + d + "' && convert -size 61x45 plasma:fractal -depth 8 src.ppm && " +
                           "ppmtopgm src.ppm > grey.pgm && echo ok")
                     .empty());
    for (const write_case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string src = dir.file("src.pcx"), out = dir.file("out.pcx");
        std::string make = k.make;
        make.replace(make.find("{SRC}"), 5, "'" + src + "'");
        ASSERT_FALSE(output_of("cd '" + d + "' && " + make + " 2>/dev/null && echo ok").empty());
        loaded_page page(src, 1, FMT_PCX);
        ASSERT_EQ(page.status, 0) << first_error();
        // The format word in save() asks for run-length coding in every case; the raw cases
        // therefore show that the control block decides.
        PcxControlBlock c{k.save_compressed};
        ASSERT_EQ(save(page.image, out, FMT_PCX, &c), 0) << first_error();
        const std::vector<uint8_t> bytes = read_file(out);
        // The header bytes are indexed below, so a short file has to stop the test here.
        ASSERT_GT(bytes.size(), PCX_HEADER_SIZE);
        EXPECT_EQ(bytes[2], k.save_compressed);
        EXPECT_EQ(bytes[3], k.bits_per_plane);
        EXPECT_EQ(bytes[65], k.planes);
        if (k.bits_per_plane == 8 && k.planes == 1) {
            // The colours are the last thing in the file: one marker and 256 entries of 3 bytes,
            // so the marker stands 769 bytes before the end.
            EXPECT_EQ(bytes[bytes.size() - PCX_PALETTE256_SIZE], PCX_PALETTE256_MARKER);
        }
        const std::string want = netpbm_rgb(src);
        ASSERT_FALSE(want.empty());
        // ImageMagick shows a 1-bit file's 1 bits black whatever its header's colours say.
        if (k.planes * k.bits_per_plane != 1) {
            // This is the only pixel check for the raw cases, which pcxtoppm cannot read; the
            // 1-bit cases rely on the netpbm check below.
            EXPECT_EQ(first_difference(magick_rgb(out), want), -1);
        }
        if (k.save_compressed) {
            EXPECT_EQ(first_difference(netpbm_rgb(out), want), -1);
        }
    }
}

// An application's header values: a descriptive one is written, a structural one is dropped with a
// warning.
int32_t supply(void*, IO_metad_item* it) {
    // These are static because the item keeps a pointer to the value after the callback has
    // returned.
    static const uint16_t kResolution = 300, kBytesPerLine = 3;
    if (it->level != 2 || !it->name) return 0;
    const bool res = std::strcmp(it->name, "H_Res") == 0, bpl = std::strcmp(it->name, "BytesPerLine") == 0;
    if (!res && !bpl) return 0;
    it->value = res ? &kResolution : &kBytesPerLine;
    it->type = 24;
    it->count = 1;
    return 1;
}

TEST(PcxWrite, ApplicationHeaderValues) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxpcx");
    const std::string src = dir.file("src.pcx"), out = dir.file("out.pcx");
    ASSERT_FALSE(
        output_of("convert -size 37x5 plasma:fractal -depth 8 ppm:- | ppmtopcx -24bit > '" + src + "' && echo ok")
            .empty());
    loaded_page page(src, 1, FMT_PCX);
    ASSERT_EQ(page.status, 0) << first_error();
    // Installed only after the source is loaded, so the callback serves the save alone.
    iPX_fltr_metad_callback_set(nullptr, supply, nullptr, nullptr);
    const int32_t status = save(page.image, out, FMT_PCX);
    bool warned = false;
    for (int32_t i = 0, n = KR_err_count_get(); i < n; ++i) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t level = 0, line = 0;
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, &line, &code, &level, &v1, &v2, nullptr, 0);
        // The dropped field is told by its item number in the second value: 413 is BytesPerLine.
        // Level 1 is a warning, so the save itself still succeeds.
        warned |= code == -4750 && level == 1 && v2 == 413;
    }
    // Removed before the first ASSERT below can leave the test, so later tests do not run with
    // this callback.
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0) << first_error();
    EXPECT_TRUE(warned);
    const std::vector<uint8_t> bytes = read_file(out);
    ASSERT_GT(bytes.size(), PCX_HEADER_SIZE);
    EXPECT_EQ(load_le16(bytes.data() + 12), 300);
    // A plane of 37 pixels takes 37 bytes, made even: 38. The application's 3 must not appear
    // here.
    EXPECT_EQ(load_le16(bytes.data() + 66), 38);
    EXPECT_EQ(first_difference(netpbm_rgb(out), netpbm_rgb(src)), -1);
}

TEST(PcxWrite, ResolutionTravels) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxpcx");
    const std::string src = dir.file("src.pcx"), out = dir.file("out.pcx");
    ASSERT_FALSE(output_of("convert -size 9x4 xc:red -density 150x75 -units PixelsPerInch PCX:'" + src + "' && echo ok")
                     .empty());
    loaded_page page(src, 1, FMT_PCX);
    ASSERT_EQ(page.status, 0) << first_error();
    ASSERT_EQ(save(page.image, out, FMT_PCX), 0) << first_error();
    const std::vector<uint8_t> bytes = read_file(out);
    ASSERT_GT(bytes.size(), PCX_HEADER_SIZE);
    // The two resolutions differ so that swapped axes would show.
    EXPECT_EQ(load_le16(bytes.data() + 12), 150);
    EXPECT_EQ(load_le16(bytes.data() + 14), 75);
}

// Compares exact codes and needs no peer tool, so it runs where the other tests are skipped.
TEST(PcxWrite, LineEncoderCodes) {
    struct code_case {
        const char* what;
        std::vector<uint8_t> line, coded;
    };
    std::vector<uint8_t> run63(63, 0x41), run130(130, 7);
    // 130 equal bytes split as 63 + 63 + 4, giving the counts FF, FF and C4. A lone 0x41 is
    // expected as a run of one, C1 41, while 0x3F stays a single byte; the reader turns both forms
    // into one byte.
    const code_case cases[] = {
        {"a lone byte that could be a count", {1, 0x41, 2}, {1, 0xC1, 0x41, 2}},
        {"a lone small byte", {0x3F}, {0x3F}},
        {"63 equal bytes", run63, {0xFF, 0x41}},
        {"130 equal bytes", run130, {0xFF, 7, 0xFF, 7, 0xC4, 7}},
        {"a literal 0xC0", {0xC0}, {0xC1, 0xC0}},
    };
    for (const code_case& k : cases) {
        SCOPED_TRACE(k.what);
        // Twice the line is the worst case, when every byte becomes a count and a value. The
        // encoder fills the buffer before it is cut to the returned length.
        std::vector<uint8_t> out(2 * k.line.size());
        out.resize(
            static_cast<size_t>(PCX_line_encode(k.line.data(), static_cast<int64_t>(k.line.size()), out.data())));
        EXPECT_EQ(out, k.coded);
    }
}

// The last column would be 69999, and a 16-bit X2 ends at 65535. The image is built in memory
// because no PCX source could have this width.
TEST(PcxWrite, SizesTheHeaderCannotHoldAreRefused) {
    std::unique_ptr<PXDIB> info(DIB_object_create(70000, 1, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8)));
    HIORRA image = nullptr;
    KR_error_clear();
    ASSERT_EQ(ORb_image_create(info.get(), &image), 0);
    pxcore_testing::temp_dir dir("pxpcx");
    EXPECT_NE(save(image, dir.file("wide.pcx"), FMT_PCX), 0);
    EXPECT_EQ(first_error(), -3400);
    iPX_image_delete(image);
}

TEST(DcxWrite, PagesAppendAndFailedAppendsLeaveTheFile) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxdcx");
    const std::string d = dir.file("");
    // The three pages differ in kind: 256 colours, 24 bits and 1 bit. A page whose colours were
    // taken from the wrong place in the file would show in the comparison.
    ASSERT_FALSE(output_of("cd '" + d + "' && convert -size 61x45 plasma:fractal -depth 8 a.ppm && " +
                           "convert -size 30x20 gradient:red-blue -depth 8 b.ppm && " +
                           "convert a.ppm -colors 100 -type palette PCX:p1.pcx && ppmtopcx -24bit b.ppm > p2.pcx && " +
                           "ppmtopgm a.ppm | pgmtopbm -threshold | ppmtopcx > p3.pcx && echo ok")
                     .empty());
    const std::string out = dir.file("out.dcx");
    const std::string sources[] = {dir.file("p1.pcx"), dir.file("p2.pcx"), dir.file("p3.pcx")};
    for (const std::string& s : sources) {
        loaded_page page(s, 1, FMT_PCX);
        ASSERT_EQ(page.status, 0) << first_error();
        // No control block and overwrite 0: the first save creates the file and the next two add a
        // page each.
        ASSERT_EQ(save(page.image, out, FMT_DCX, nullptr, 0), 0) << first_error();
    }
    EXPECT_EQ(output_of("identify -format '%p\\n' '" + out + "' 2>/dev/null"), "0\n1\n2\n");
    const std::vector<uint8_t> bytes = read_file(out);
    ASSERT_GT(bytes.size(), DCX_TABLE_SIZE);
    EXPECT_EQ(load_le32(bytes.data()), DCX_MAGIC);
    // The first page follows the table directly, at 4 + 4 × 1024 = 4100.
    EXPECT_EQ(load_le32(bytes.data() + 4), DCX_TABLE_SIZE);
    // Byte 16 is the fourth entry, 4 + 4 × 3; after three pages it must still be zero, which marks
    // the end of the list.
    EXPECT_EQ(load_le32(bytes.data() + 16), 0u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first_difference(magick_rgb(out, "[" + std::to_string(i) + "]"), magick_rgb(sources[i])), -1);
        // Our reader takes each page's colours from before the next page.
        loaded_page back(out, i + 1, FMT_DCX);
        ASSERT_EQ(back.status, 0) << first_error();
        const std::string again = dir.file("again.pcx");
        ASSERT_EQ(save(back.image, again, FMT_PCX), 0) << first_error();
        EXPECT_EQ(first_difference(netpbm_rgb(again), netpbm_rgb(sources[i])), -1);
    }

    // Appends that cannot be made: the table is full, or cut short.
    std::vector<uint8_t> full = bytes;
    // With no zero entry left there is no place for another page's offset.
    for (int i = 0; i < DCX_TABLE_ENTRIES; ++i) store_le32(full.data() + 4 + 4 * i, DCX_TABLE_SIZE);
    // 40 bytes hold the magic and nine of the 1024 offsets.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    struct refused {
        const char* what;
        std::vector<uint8_t> file;
        int64_t code;
    };
    const refused cases[] = {{"full table", full, -5705}, {"table cut short", cut, -2060}};
    loaded_page page(sources[0], 1, FMT_PCX);
    for (const refused& k : cases) {
        SCOPED_TRACE(k.what);
        write_file(out, k.file);
        DcxControlBlock c = DCX_control_defaults();
        EXPECT_NE(save(page.image, out, FMT_DCX, &c, 0), 0);
        EXPECT_EQ(first_error(), k.code);
        // The whole file is compared, so neither a changed table entry nor bytes added at the end
        // go unnoticed.
        EXPECT_EQ(read_file(out), k.file);
        // A refused save must also leave ADD_IMAGE set in the caller's block.
        EXPECT_EQ(c.add_image, 1);
    }

    // Without ADD_IMAGE the file becomes one page, whatever it held.
    write_file(out, bytes);
    // The overwrite argument is still 0, so the cleared add_image alone makes the file start
    // afresh.
    DcxControlBlock fresh{1, 0};
    ASSERT_EQ(save(page.image, out, FMT_DCX, &fresh, 0), 0) << first_error();
    EXPECT_EQ(output_of("identify -format '%p\\n' '" + out + "' 2>/dev/null"), "0\n");
    EXPECT_EQ(first_difference(magick_rgb(out), magick_rgb(sources[0])), -1);
}

// An image of the given size in memory, its pixels a small pattern.
HIORRA made_image(int64_t w, int64_t h) {
    // Returns null if the image cannot be created; otherwise the caller deletes it. The
    // description is freed here, as the image does not need it afterwards.
    std::unique_ptr<PXDIB> info(DIB_object_create(w, h, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8)));
    HIORRA image = nullptr;
    KR_error_clear();
    if (ORb_image_create(info.get(), &image) != 0) return nullptr;
    return image;
}

struct image_scope {
    HIORRA image;
    ~image_scope() {
        if (image) iPX_image_delete(image);
    }
};

// The handle and memory roads write into the caller's own stream, with no staged copy behind them:
// an append that is refused or fails part way leaves the stream's bytes as they were, and a new
// one-page file written over longer data ends with its page.
TEST(DcxWrite, StreamRoadsKeepTheStreamOnFailure) {
    const image_scope small{made_image(13, 7)}, wide{made_image(70000, 1)};
    ASSERT_TRUE(small.image && wide.image);
    pxcore_testing::temp_dir dir("pxdcx");
    const std::string one_page = dir.file("one.dcx"), two_pages = dir.file("two.dcx"), file = dir.file("f.dcx");
    ASSERT_EQ(save(small.image, one_page, FMT_DCX), 0) << first_error();
    // The second save appends to the file the first one created, which gives a valid two-page
    // stream to damage below.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(save(small.image, two_pages, FMT_DCX, nullptr, 0), 0) << first_error();
    const std::vector<uint8_t> one = read_file(one_page), two = read_file(two_pages);
    // The last check needs old data longer than the new file, or a size left unshortened would not
    // show.
    ASSERT_GT(two.size(), one.size());

    std::vector<uint8_t> full = two, cut(two.begin(), two.begin() + 40), inside = two;
    for (int i = 0; i < DCX_TABLE_ENTRIES; ++i) store_le32(full.data() + 4 + 4 * i, DCX_TABLE_SIZE);
    // Byte 8 is the second table entry, and 100 lies below 4100, where the table ends.
    store_le32(inside.data() + 8, 100);  // the second page would start inside the table
    const uint32_t word = FLTR_format_word_make(FMT_DCX, FLTR_COMPRESSION_RLE);
    struct refused {
        const char* what;
        // A reference, so the vectors above must outlive the table of cases.
        const std::vector<uint8_t>& stream;
        HIORRA image;
        int64_t room;  // memory road: bytes of the block past the data
        bool handle;   // the handle road too
        int64_t code;
    };
    const refused cases[] = {
        {"full table", full, small.image, 1 << 16, true, -5705},
        {"table cut short", cut, small.image, 1 << 16, true, -2060},
        {"a page inside the table", inside, small.image, 1 << 16, true, -2060},
        {"page too wide", two, wide.image, 1 << 16, true, -3400},
        {"memory block too small for the page", two, small.image, 100, false, -2071},
    };
    for (const refused& k : cases) {
        SCOPED_TRACE(k.what);
        DcxControlBlock c = DCX_control_defaults();
        if (k.handle) {
            write_file(file, k.stream);
            // Opened for reading too, since an append has to read the page table before it changes
            // it.
            const int fd = ::open(file.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            KR_error_clear();
            EXPECT_NE(iPX_save_FD_param(k.image, fd, 1, 1, word, nullptr, &c), 0);
            EXPECT_EQ(first_error(), k.code);
            ::close(fd);
            EXPECT_EQ(read_file(file), k.stream);
        }
        std::vector<uint8_t> block(k.stream);
        // The stream's bytes come first and the spare room after them; the call gets both lengths,
        // the data's and the whole block's.
        block.resize(k.stream.size() + static_cast<size_t>(k.room), 0xEE);
        int64_t size = -1;
        KR_error_clear();
        EXPECT_NE(iPX_save_mem_param(k.image, block.data(), static_cast<int64_t>(k.stream.size()),
                                     static_cast<int64_t>(block.size()), 1, 1, word, &size, nullptr, &c),
                  0);
        EXPECT_EQ(first_error(), k.code);
        // Only the stream's own bytes must be unchanged; the spare room behind them may hold part
        // of a page after a failure.
        EXPECT_TRUE(std::equal(k.stream.begin(), k.stream.end(), block.begin()));
        EXPECT_EQ(c.add_image, 1);
    }

    // Without ADD_IMAGE the data becomes the one-page file, and no longer.
    std::vector<uint8_t> block(two);
    block.resize(two.size() + 4096);
    int64_t size = -1;
    DcxControlBlock fresh{1, 0};
    KR_error_clear();
    ASSERT_EQ(iPX_save_mem_param(small.image, block.data(), static_cast<int64_t>(two.size()),
                                 static_cast<int64_t>(block.size()), 1, 1, word, &size, nullptr, &fresh),
              0)
        << first_error();
    // The reported size must be that of the one-page file saved to disk above, although the block
    // held two pages before.
    ASSERT_EQ(size, static_cast<int64_t>(one.size()));
    EXPECT_TRUE(std::equal(one.begin(), one.end(), block.begin()));
}

}  // namespace
