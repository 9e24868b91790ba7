// The EXIF thumbnail writer on its own: XIF_JPEG_write's streams against djpeg and ImageMagick
// (quality, baseline process, no APPn, grey and RGBA pages, refused depths), the thumbnail IFD's
// size fit and entry sets, the application's supplied thumbnails (written byte for byte, or
// regenerated when they are not what IFD1 describes) and the uncompressed strip.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "exif_pvt.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/io_streams.h"
#include "io/metad_items.h"
#include "jpeg_encoder.h"
#include "jpeg_segments_testing.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "model/px_page.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "xifwrite.h"

namespace {

using bytes = std::vector<uint8_t>;
using pxcore_testing::output_of;
using pxcore_testing::write_file;

// A page of w x h with `channels` 8-bit channels in colour space cs (or of `depth` bits for one
// channel), filled with a smooth pattern.
struct page {
    // Stays null when the page cannot be made: the constructor's expectations record a failure but
    // do not stop it, so a test that depends on the page asserts on h itself.
    HIORRA h = nullptr;
    page(int64_t w, int64_t height, int32_t cs, int64_t channels, int64_t depth = 8) {
        PXDIB* info = nullptr;
        EXPECT_EQ(DIB_info_create_equal_channels(&info, w, height, cs, channels, depth), 0);
        EXPECT_EQ(ORb_image_create(info, &h), 0);
        DIB_info_delete(info);
        // The fill addresses samples as bytes, so pages of another depth keep what the image was
        // created with; the tests use them for refusals alone.
        if (!h || depth != 8) return;
        for (int64_t y = 0; y < height; ++y) {
            auto* row = static_cast<uint8_t*>(ORb_image_row_pointer_get(h, y));
            // The pattern rises by 80 across, 80 down and 40 per channel, so three colour channels
            // end at 80 + 80 + 80 = 240 without wrapping. A fourth channel reaches 280 in the last
            // corner and wraps to 24. The divisors are at least 1, so a page one pixel wide or
            // high does not divide by zero.
            for (int64_t x = 0; x < w; ++x)
                for (int64_t c = 0; c < channels; ++c)
                    row[x * channels + c] = static_cast<uint8_t>(x * 80 / std::max<int64_t>(w - 1, 1) + c * 40 +
                                                                 y * 80 / std::max<int64_t>(height - 1, 1));
            ORb_DIB_flush(h, y);
        }
    }
    ~page() {
        if (h) iPX_image_delete(h);
    }
};

// A memory stream of 1 MiB.
struct stream {
    // The context works directly on this storage, so the vector must not be resized while io
    // exists. Members are built in declaration order, so the storage is there before the context
    // is opened on it.
    bytes memory = bytes(1 << 20, 0);
    IO_context* io = nullptr;
    stream() { EXPECT_EQ(iPX_ios_create_mem(memory.data(), static_cast<int64_t>(memory.size()), &io), 0); }
    ~stream() { iPX_ios_destroy_mem(io); }
    // Ends at the stream's current position, not at the furthest byte written, so the position
    // must still stand behind the output.
    bytes written(int64_t from = 0) const { return bytes(memory.begin() + from, memory.begin() + IO_tell(io)); }
};

// Filter controls outlive a test, so they are changed for one scope. The destructor sets the fixed
// values 75 and 0; it does not remember what was there before.
struct jfif_settings {
    jfif_settings(int32_t quality, int32_t save_type) {
        PX_fltr_ctrl_set(FMT_JPG, "QUALITY", static_cast<uint64_t>(quality), 4);
        PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", static_cast<uint64_t>(save_type), 4);
    }
    ~jfif_settings() {
        PX_fltr_ctrl_set(FMT_JPG, "QUALITY", 75, 4);
        PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 0, 4);
    }
};

// Reads record 0 of the error list, so the list must be cleared before the call under test, or an
// older error is returned.
int64_t first_error() {
    int64_t code = 0, v1 = 0, v2 = 0;
    int32_t line = 0;
    char file[64] = {};
    KR_err_error_get(0, 0, file, sizeof(file), &line, &code, &v1, &v2, nullptr, 0);
    return code;
}

bool peers() { return pxcore_testing::tool_available("djpeg") && pxcore_testing::tool_available("/usr/bin/identify"); }

// Qualities 1, 40 and 75 are used as they are, while 0, -3 and 150, all outside 1 to 100, give
// 100. The save type must make no difference to the process.
TEST(XifJpegWrite, QualityAndProcessWhateverTheJfifSettings) {
    if (!peers()) GTEST_SKIP() << "djpeg or ImageMagick missing";
    pxcore_testing::temp_dir dir{"pxxifjw"};
    const struct {
        int32_t quality, save_type;
        int32_t expected_quality;
    } rows[] = {
        {0, 0, 100}, {150, 2, 100}, {-3, 0, 100}, {75, 2, 75}, {75, 0, 75}, {40, 1, 40}, {1, 0, 1},
    };
    // DQT with its length (two 8-bit tables) and the first table's destination.
    static const uint8_t kDqt[] = {0xFF, 0xDB, 0x00, 0x84, 0x00};
    page rgb(40, 30, PX_CS_RGB, 3);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.quality);
        SCOPED_TRACE(r.save_type);
        KR_error_clear();
        jfif_settings settings(r.quality, r.save_type);
        XIF_CONTROLS c = XIF_JPEG_control_defaults();
        stream s;
        ASSERT_EQ(XIF_JPEG_write(s.io, 0, &c, rgb.h, nullptr, 1), 0);
        const bytes j = s.written();
        ASSERT_GT(j.size(), 4u);
        EXPECT_EQ(j[0], 0xFF);
        EXPECT_EQ(j[1], 0xD8);
        EXPECT_EQ(j[j.size() - 2], 0xFF);
        EXPECT_EQ(j.back(), 0xD9);
        const auto markers = jpeg_test::markers_before_scan(j);
        // Baseline, and no application segment.
        EXPECT_NE(std::find(markers.begin(), markers.end(), 0xFFC0), markers.end());
        // The whole range APP0 to APP15 is refused, so a JFIF header fails here just as a nested
        // EXIF segment would.
        for (uint16_t m : markers) EXPECT_FALSE(m >= 0xFFE0 && m <= 0xFFEF) << std::hex << m;
        // The luminance table is the encoder's own for the expected quality.
        uint8_t luma[64], chroma[64];
        JPEG_encoder_quant_tables_scale(r.expected_quality, luma, chroma);
        // The prefix is two marker bytes, two length bytes and the destination, so the 64
        // luminance values start at dqt + 5. The length 0x84 is 132 = 2 + 2 x (1 + 64): the search
        // succeeds only when both tables stand in one segment.
        const auto dqt = std::search(j.begin(), j.end(), std::begin(kDqt), std::end(kDqt));
        ASSERT_NE(dqt, j.end());
        EXPECT_TRUE(std::equal(luma, luma + 64, dqt + 5));
        const std::string file = dir.file("t.jpg");
        write_file(file, j);
        EXPECT_EQ(output_of("djpeg -pnm " + file + " | head -c 2"), "P6");
        EXPECT_EQ(output_of("djpeg -pnm " + file + " | /usr/bin/identify -format '%w %h' -"), "40 30");
    }
}

TEST(XifJpegWrite, PageLayouts) {
    if (!peers()) GTEST_SKIP() << "djpeg or ImageMagick missing";
    pxcore_testing::temp_dir dir{"pxxifjw"};
    jfif_settings settings(100, 0);
    const struct {
        const char* name;
        int32_t cs;
        int64_t channels, depth;
        const char* pnm;  // djpeg's output kind, or none when refused
    } rows[] = {
        {"grey", PX_CS_GY, 1, 8, "P5"},
        {"rgb", PX_CS_RGB, 3, 8, "P6"},
        {"rgba", PX_CS_RGB | PX_CS_FLAG_ALPHA, 4, 8, "P6"},
        {"grey 16", PX_CS_GY, 1, 16, nullptr},
        {"bilevel", PX_CS_GY, 1, 1, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        KR_error_clear();
        page p(23, 17, r.cs, r.channels, r.depth);
        ASSERT_NE(p.h, nullptr);
        XIF_CONTROLS c = XIF_JPEG_control_defaults();
        stream s;
        const int32_t result = XIF_JPEG_write(s.io, 0, &c, p.h, nullptr, 1);
        if (!r.pnm) {
            // A refused page must leave the position at 0, so the caller has no partial stream to
            // undo.
            EXPECT_NE(result, 0);
            EXPECT_EQ(first_error(), -2112);
            EXPECT_EQ(IO_tell(s.io), 0);
            continue;
        }
        ASSERT_EQ(result, 0);
        const std::string file = dir.file("t.jpg");
        write_file(file, s.written());
        // Alpha is not in the stream: an RGBA page has four channels but decodes to three samples
        // per pixel.
        const size_t colour = r.channels == 1 ? 1 : 3;
        // Taking the raster from the tail avoids parsing the PNM header: 23 x 17 x 3 = 1173 bytes
        // for colour, 391 for grey.
        const std::string decoded = output_of("djpeg -pnm " + file + " | tail -c " + std::to_string(23 * 17 * colour));
        EXPECT_EQ(output_of("djpeg -pnm " + file + " | head -c 2"), r.pnm);
        // At quality 100 the decoded samples stay close to the page's colour samples.
        ASSERT_EQ(decoded.size(), size_t{23 * 17} * colour);
        // The two sides have different strides: for x = 2 in the first row the RGBA page is read
        // from byte 8 on, the decoded raster from byte 6 on. The size assertion above keeps the
        // decoded index inside the string.
        int worst = 0;
        for (int64_t y = 0; y < 17; ++y) {
            const auto* row = static_cast<const uint8_t*>(ORb_image_row_pointer_get(p.h, y));
            for (int64_t x = 0; x < 23; ++x)
                for (size_t k = 0; k < colour; ++k)
                    worst = std::max(worst, std::abs(int{row[x * r.channels + static_cast<int64_t>(k)]} -
                                                     int{static_cast<uint8_t>(decoded[(y * 23 + x) * colour + k])}));
        }
        // JPEG rounds in the colour conversion and the transform even at quality 100, so a
        // difference of up to 12 levels is accepted.
        EXPECT_LE(worst, 12);
    }
    KR_error_clear();
}

// The application side: what the writer offered, and a thumbnail to hand over.
struct application {
    bytes supplied;
    std::vector<std::string> offers;  // "name id level"
    // Replacements the application answers offers of these tags with (LONG, SHORT or RATIONAL).
    std::vector<std::pair<int32_t, std::vector<uint32_t>>> answers;
    // Backs item->value after the callback has returned. The next matching answer overwrites it,
    // so a value holds only until then.
    std::vector<uint8_t> answer_bytes;
    // Returning 1 tells the writer that the item was filled in, 0 that it was not. The user
    // pointer is the application that attach registered.
    static int32_t set(void* user, IO_metad_item* item) {
        auto* a = static_cast<application*>(user);
        // Logged before anything is decided, so declined offers are in the list too.
        a->offers.push_back(std::string(item->name ? item->name : "") + " " + std::to_string(item->id) + " " +
                            std::to_string(item->level));
        for (const auto& [id, values] : a->answers) {
            // Level 2 marks the items themselves; the group's opening and closing offers come with
            // levels 1 and 3 and get no answer.
            if (item->id != id || item->level != 2) continue;
            // The size follows the type the writer offered, which is kept. A RATIONAL takes 8
            // bytes, numerator then denominator, so its answer must list two values, as {600, 1}
            // does.
            const int32_t size = metad_value_size(item->type);
            a->answer_bytes.assign(static_cast<size_t>(size), 0);
            if (size == 8) {
                std::memcpy(a->answer_bytes.data(), values.data(), 8);
            } else if (size == 2) {
                // Narrowed before the copy, so the two bytes hold the number whatever the host's
                // byte order.
                const auto v = static_cast<uint16_t>(values[0]);
                std::memcpy(a->answer_bytes.data(), &v, 2);
            } else if (size == 4) {
                std::memcpy(a->answer_bytes.data(), values.data(), 4);
            }
            item->value = a->answer_bytes.data();
            item->count = 1;
            return 1;
        }
        if (item->id == XIF_ITEM_INTERCHANGE_DATA && !a->supplied.empty()) {
            item->value = a->supplied.data();
            item->type = METAD_UNDEFINED;
            item->count = static_cast<int32_t>(a->supplied.size());
            return 1;
        }
        return 0;
    }
    // The context is given this address, so the application must stay alive and in place through
    // every build or write that may call back.
    void attach(IO_context* io) { IO_inst_metad_callback_set(io, this, set, nullptr, nullptr); }
};

struct record {
    XIF_INFO* xif = XIF_info_create();
    explicit record(int64_t w = 640, int64_t h = 480, uint16_t photometric = 2) {
        XIF_IMAGE_INFO& m = xif->main_info;
        m.width = w;
        m.height = h;
        m.samples = 3;
        // Taken under the record's own memory tag, because code that replaces the sample depths
        // frees the old array with that tag. Six bytes hold three 16-bit depths.
        m.bits = static_cast<uint16_t*>(KR_MEMM_ALLOC(xif->memory_tag, 6));
        m.bits[0] = m.bits[1] = m.bits[2] = 8;
        m.total_bits = 24;
        m.photometric = photometric;
        m.x_res_num = m.y_res_num = 300;
        m.x_res_den = m.y_res_den = 1;
        m.res_unit = 3;
    }
    ~record() { XIF_info_delete(xif); }
    // IFD1's entries: tag -> first value (RATIONAL: numerator), count.
    std::vector<std::pair<uint16_t, uint32_t>> entries() const {
        std::vector<std::pair<uint16_t, uint32_t>> out;
        const TIF_IFD* ifd = xif->thumb_ifd;
        for (uint16_t i = 0; ifd && i < ifd->count; ++i) {
            const TIF_ENTRY& e = ifd->entries[i];
            // An entry's value is an address kept as an integer, even for a single SHORT, so it is
            // read through a pointer of the entry's type. Types other than the three below report
            // 0.
            const void* v = reinterpret_cast<const void*>(e.value);
            uint32_t first = 0;
            if (e.type == TIF_SHORT) first = *static_cast<const uint16_t*>(v);
            if (e.type == TIF_LONG || e.type == TIF_RATIONAL) first = *static_cast<const uint32_t*>(v);
            out.emplace_back(e.tag, first);
        }
        return out;
    }
    uint32_t value(uint16_t tag) const {
        for (const auto& [t, v] : entries())
            if (t == tag) return v;
        // Stands for a missing tag, so a comparison with the expected value fails instead of
        // meeting a plausible 0.
        return 0xFFFFFFFF;
    }
};

TEST(XifThumbnailIfd, SizeFitsTheControlsBox) {
    // The tighter side of the box decides and the other side is cut to whole pixels: 480 x 640 is
    // limited by the height, giving 480 x 120 / 640 = 90, and 1000 x 10 gives 1.6, so 1. A result
    // of 0, as for 3000 x 1, is raised to 1. Small images grow too: 100 x 100 becomes 120 x 120.
    const struct {
        int64_t w, h;
        int32_t box_w, box_h;
        int64_t tw, th;
    } rows[] = {
        {640, 480, 160, 120, 160, 120},
        {480, 640, 160, 120, 90, 120},
        {1000, 10, 160, 120, 160, 1},
        {10, 1000, 160, 120, 1, 120},
        {100, 100, 160, 120, 120, 120},
        {3000, 1, 160, 120, 160, 1},
        // Boxes the controls may hold: nothing smaller than one pixel comes of them.
        {640, 480, 0, 120, 1, 1},
        {640, 480, 160, 0, 1, 1},
        {640, 480, -5, -5, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " in " + std::to_string(r.box_w) + "x" +
                     std::to_string(r.box_h));
        KR_error_clear();
        record rec(r.w, r.h);
        XIF_CONTROLS c = XIF_JPEG_control_defaults();
        c.thumbnail_width = r.box_w;
        c.thumbnail_height = r.box_h;
        stream s;
        int32_t more = 0;
        ASSERT_EQ(XIF_thumbnail_IFD_build(s.io, rec.xif->memory_tag, 74, &c, 6, rec.xif, &more), 0);
        EXPECT_EQ(rec.xif->thumb_info.width, r.tw);
        EXPECT_EQ(rec.xif->thumb_info.height, r.th);
    }
}

TEST(XifThumbnailIfd, EntrySetsAndOffers) {
    // The JPEG stream needs both the control and a compression of 6; each of the two strip rows
    // lacks one of them.
    const struct {
        const char* name;
        int32_t compressed_control, compression;
        uint16_t main_photometric;
        std::set<uint16_t> tags;
    } rows[] = {
        {"JPEG stream", 1, 6, 6, {531, 296, 282, 283, 259, 513, 514}},
        {"strip (no JPEG save)", 1, 8, 2, {256, 257, 277, 262, 284, 258, 278, 273, 279, 296, 282, 283, 259}},
        {"strip, YCbCr main", 0, 6, 6, {256, 257, 277, 262, 284, 258, 278, 273, 279, 296, 282, 283, 259}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        KR_error_clear();
        record rec(640, 480, r.main_photometric);
        XIF_CONTROLS c = XIF_JPEG_control_defaults();
        c.thumbnail_compressed = r.compressed_control;
        stream s;
        application app;
        app.attach(s.io);
        int32_t more = 1;
        ASSERT_EQ(XIF_thumbnail_IFD_build(s.io, rec.xif->memory_tag, 74, &c, r.compression, rec.xif, &more), 0);
        std::set<uint16_t> tags;
        for (const auto& e : rec.entries()) tags.insert(e.first);
        EXPECT_EQ(tags, r.tags);
        const bool compressed = r.tags.count(513) != 0;
        EXPECT_EQ(rec.value(259), compressed ? 6u : 1u);
        EXPECT_EQ(rec.value(296), 2u);
        EXPECT_EQ(rec.value(282), 300u);
        if (compressed) {
            EXPECT_EQ(rec.value(531), 2u);
        } else {
            // The strip is RGB whatever the main image's photometric value, and its rows per strip
            // equal its height of 120, which makes it a single strip.
            EXPECT_EQ(rec.value(256), 160u);
            EXPECT_EQ(rec.value(257), 120u);
            EXPECT_EQ(rec.value(277), 3u);
            EXPECT_EQ(rec.value(262), 2u);
            EXPECT_EQ(rec.value(258), 8u);
            EXPECT_EQ(rec.value(278), 120u);
        }
        // The supplied thumbnail is asked for first; the group opens and closes around the offers.
        ASSERT_GE(app.offers.size(), 3u);
        EXPECT_EQ(app.offers.front(), "InterchangeData 64999 2");
        EXPECT_EQ(app.offers[1], "IFD 1 1");
        EXPECT_EQ(app.offers.back(), "IFD 1 3");
        EXPECT_NE(std::find(app.offers.begin(), app.offers.end(), "XResolution 282 2"), app.offers.end());
    }
}

TEST(XifThumbnailIfd, ApplicationReplacesOnlyWhatTheDictionaryAllows) {
    KR_error_clear();
    record rec;
    XIF_CONTROLS c = XIF_JPEG_control_defaults();
    // The strip form is needed here: tags 278, 256 and 284, which the application tries to change,
    // are not in the JPEG form's entry set.
    c.thumbnail_compressed = 0;
    stream s;
    application app;
    // The callback reports all five answers as given, so it is the writer that must drop the last
    // three.
    app.answers = {{282, {600, 1}}, {296, {3}}, {278, {5}}, {256, {7}}, {284, {2}}};
    app.attach(s.io);
    int32_t more = 1;
    ASSERT_EQ(XIF_thumbnail_IFD_build(s.io, rec.xif->memory_tag, 71, &c, 6, rec.xif, &more), 0);
    EXPECT_EQ(rec.value(282), 600u);
    EXPECT_EQ(rec.value(296), 3u);
    // The thumbnail stays one chunky strip of the size the writer chose.
    EXPECT_EQ(rec.value(278), 120u);
    EXPECT_EQ(rec.value(256), 160u);
    EXPECT_EQ(rec.value(284), 1u);
}

TEST(XifThumbnailIfd, SuppliedThumbnailAskedForEvenWithoutItems) {
    record rec;
    XIF_CONTROLS c = XIF_JPEG_control_defaults();
    stream s;
    application app;
    app.attach(s.io);
    int32_t more = 0;
    ASSERT_EQ(XIF_thumbnail_IFD_build(s.io, rec.xif->memory_tag, 71, &c, 6, rec.xif, &more), 0);
    // With more at 0 the group and its items are not offered, yet the supplied thumbnail is asked
    // for and IFD1 is still built.
    EXPECT_EQ(app.offers, std::vector<std::string>{"InterchangeData 64999 2"});
    EXPECT_FALSE(rec.entries().empty());
}

// A bitmap block: header, then rows bottom-up padded to 4 bytes, blue first.
bytes bitmap(int32_t w, int32_t h, uint16_t bits = 24, int32_t claimed_h = 0) {
    // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes with one of padding.
    const uint32_t stride = (uint32_t(w) * bits + 31) / 32 * 4;
    bytes b(40 + stride * uint32_t(std::abs(h)), 0);
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(w));
    // A claimed height lets the header promise more rows than the block holds. A negative height,
    // stored as its two's complement, marks rows kept top first.
    put32(8, static_cast<uint32_t>(claimed_h ? claimed_h : h));
    b[12] = 1;
    b[14] = static_cast<uint8_t>(bits);
    // The padding is filled as well, so padding bytes that slipped into a strip would show up.
    for (int32_t y = 0; y < std::abs(h); ++y)
        for (uint32_t x = 0; x < stride; ++x) b[40 + y * stride + x] = static_cast<uint8_t>(y * 50 + x);
    return b;
}

bytes tiny_jpeg() {
    page p(8, 8, PX_CS_RGB, 3);
    XIF_CONTROLS c = XIF_JPEG_control_defaults();
    stream s;
    EXPECT_EQ(XIF_JPEG_write(s.io, 0, &c, p.h, nullptr, 1), 0);
    return s.written();
}

TEST(XifThumbnailIfd, SuppliedThumbnailKeptOnlyWhenItIsWhatIfd1Describes) {
    bytes not_jpeg = tiny_jpeg();
    not_jpeg[1] = 0xD9;
    bytes cut = bitmap(5, 3);
    // One byte short: 40 + 3 x 16 = 88 becomes 87, so the last row is incomplete although the
    // header is intact.
    cut.resize(cut.size() - 1);
    const bytes header_only(cut.begin(), cut.begin() + 20);
    // A kept JPEG leaves the size at the fitted 160 x 120 although the stream itself is 8 x 8,
    // while a kept bitmap replaces it with its own 5 x 3, the sign of a top-down height dropped.
    const struct {
        const char* name;
        int32_t compressed;
        bytes supplied;
        bool kept;
        int64_t tw, th;
    } rows[] = {
        {"JPEG stream", 1, tiny_jpeg(), true, 160, 120},
        {"no SOI", 1, not_jpeg, false, 160, 120},
        {"24-bit bitmap", 0, bitmap(5, 3), true, 5, 3},
        {"top-down bitmap", 0, bitmap(5, -3), true, 5, 3},
        {"32-bit bitmap", 0, bitmap(5, 3, 32), false, 160, 120},
        {"8-bit bitmap", 0, bitmap(5, 3, 8), false, 160, 120},
        {"height beyond the block", 0, bitmap(5, 3, 24, 3000), false, 160, 120},
        {"rows cut short", 0, cut, false, 160, 120},
        {"header only", 0, header_only, false, 160, 120},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        KR_error_clear();
        record rec;
        XIF_CONTROLS c = XIF_JPEG_control_defaults();
        c.thumbnail_compressed = r.compressed;
        stream s;
        application app;
        app.supplied = r.supplied;
        app.attach(s.io);
        int32_t more = 0;
        ASSERT_EQ(XIF_thumbnail_IFD_build(s.io, rec.xif->memory_tag, 74, &c, 6, rec.xif, &more), 0);
        EXPECT_EQ(rec.xif->thumbnail_bytes != nullptr, r.kept);
        if (r.kept) {
            EXPECT_EQ(bytes(rec.xif->thumbnail_bytes, rec.xif->thumbnail_bytes + rec.xif->thumbnail_size), r.supplied);
        } else {
            EXPECT_EQ(KR_err_error_check(1), 1);  // a warning, and the save goes on
        }
        EXPECT_EQ(rec.xif->thumb_info.width, r.tw);
        EXPECT_EQ(rec.xif->thumb_info.height, r.th);
    }
    KR_error_clear();
}

// The application's thumbnail through both steps of the EXIF-JPEG writer (the TIFF header 6 bytes
// into the APP1): IFD1 built for it, then its data written at `at`; end receives where it ended.
void write_supplied(record& rec, stream& s, application& app, int32_t compressed, int64_t at, uint32_t* end) {
    KR_error_clear();
    rec.xif->header_offset = 6;
    XIF_CONTROLS c = XIF_JPEG_control_defaults();
    c.thumbnail_compressed = compressed;
    app.attach(s.io);
    int32_t more = 1;
    // An assertion in a helper leaves just the helper, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(XIF_thumbnail_IFD_build(s.io, rec.xif->memory_tag, 71, &c, 6, rec.xif, &more), 0);
    ASSERT_EQ(IO_seek(s.io, at, 0), at);
    ASSERT_EQ(XIF_thumbnail_data_write(s.io, rec.xif->memory_tag, &c, nullptr, 6, rec.xif, end), 0);
}

TEST(XifThumbnailData, SuppliedJpegWrittenByteForByte) {
    record rec;
    stream s;
    application app;
    app.supplied = tiny_jpeg();
    uint32_t end = 0;
    ASSERT_NO_FATAL_FAILURE(write_supplied(rec, s, app, 1, 101, &end));
    // Offsets count from the TIFF header, 6 bytes in: 101 - 6 = 95. The end, by contrast, is a
    // stream position.
    EXPECT_EQ(rec.value(513), 95u);
    EXPECT_EQ(rec.value(514), app.supplied.size());
    EXPECT_EQ(end, 101 + app.supplied.size());
    EXPECT_EQ(s.written(101), app.supplied);
}

TEST(XifThumbnailData, SuppliedBitmapBecomesOneStrip) {
    record rec;
    stream s;
    application app;
    app.supplied = bitmap(5, 3);
    uint32_t end = 0;
    ASSERT_NO_FATAL_FAILURE(write_supplied(rec, s, app, 0, 200, &end));
    EXPECT_EQ(rec.value(273), 194u);
    // 5 x 3 pixels of 3 bytes: the strip has neither the bitmap's header nor its row padding.
    EXPECT_EQ(rec.value(279), 45u);
    EXPECT_EQ(end, 245u);
    // Rows top first, red first: the bitmap's last stored row, its bytes reversed per pixel.
    bytes expected;
    // Starts at row 2, the last one stored, and steps by the padded 16 bytes: the first three
    // bytes expected are those at 74, 73 and 72.
    for (int y = 2; y >= 0; --y)
        for (int x = 0; x < 5; ++x)
            for (int k = 2; k >= 0; --k) expected.push_back(app.supplied[40 + y * 16 + x * 3 + k]);
    EXPECT_EQ(s.written(200), expected);
}

TEST(XifThumbnailIfd, ThumbnailThatCannotFitTheApp1SegmentIsRefusedBeforeItIsMade) {
    const struct {
        const char* name;
        int32_t compressed, box_w, box_h;
        bool refused;
    } rows[] = {
        {"strip of 160 x 120", 0, 160, 120, false},
        {"strip of 200 x 150", 0, 200, 150, true},
        {"JPEG of 4096 x 4096", 1, 4096, 4096, false},
        {"JPEG of 8192 x 8192", 1, 8192, 8192, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        KR_error_clear();
        // A square image fills a box only up to its shorter side. The strips are therefore 120 x
        // 120 x 3 = 43200 bytes, which fits a segment with a 16-bit length, and 150 x 150 x 3 =
        // 67500, which does not.
        record rec(8192, 8192);
        XIF_CONTROLS c = XIF_JPEG_control_defaults();
        c.thumbnail_compressed = r.compressed;
        c.thumbnail_width = r.box_w;
        c.thumbnail_height = r.box_h;
        stream s;
        int32_t more = 0;
        const int32_t result = XIF_thumbnail_IFD_build(s.io, rec.xif->memory_tag, 71, &c, 6, rec.xif, &more);
        EXPECT_EQ(result != 0, r.refused);
        if (r.refused) {
            EXPECT_EQ(first_error(), -1);
        }
    }
    KR_error_clear();
}

}  // namespace

// The EXIF thumbnail's JPEG stream is written big-endian, and the stream's byte order the caller
// had comes back afterwards, whichever it was.
namespace {

TEST(XifJpegWrite, CallersByteOrderComesBack) {
    PXDIB* info = nullptr;
    ASSERT_EQ(DIB_info_create_equal_channels(&info, 16, 12, PX_CS_RGB, 3, 8), 0);
    HIORRA image = nullptr;
    ASSERT_EQ(ORb_image_create(info, &image), 0);
    DIB_info_delete(info);
    // Both orders are tried because a writer that reset the stream to one fixed order would pass
    // with that order alone.
    for (const uint32_t order : {IO_BYTE_ORDER_II, IO_BYTE_ORDER_MM}) {
        SCOPED_TRACE(order);
        KR_error_clear();
        std::vector<uint8_t> memory(1 << 16, 0);
        IO_context* io = nullptr;
        ASSERT_EQ(iPX_ios_create_mem(memory.data(), static_cast<int64_t>(memory.size()), &io), 0);
        IO_byte_order_set(io, order);
        XIF_CONTROLS c = XIF_JPEG_control_defaults();
        EXPECT_EQ(XIF_JPEG_write(io, 0, &c, image, nullptr, 1), 0);
        uint32_t after = 0;
        IO_byte_order_get(io, &after);
        EXPECT_EQ(after, order);
        // The stream itself: SOI, then a big-endian segment length.
        EXPECT_EQ(memory[0], 0xFF);
        EXPECT_EQ(memory[1], 0xD8);
        EXPECT_EQ(memory[2], 0xFF);
        // Byte 4 is the high half of the first segment's length. Written low half first, a length
        // such as 132 (0x0084) would put 0x84 here.
        EXPECT_LT(memory[4], 0x02);  // a segment header's length is below 512
        iPX_ios_destroy_mem(io);
    }
    iPX_image_delete(image);
    KR_error_clear();
}

}  // namespace
