// The AVI filter in the finished library, as an application reaches it, on files made here: the
// video stream behind an audio stream, index offsets from the file's start or from the movie
// list, 16-bit frames of the default 5-5-5 layout and of bit-field masks, top-down frames,
// interleaved indexes of list entries, the frame delay and the pages that do not exist.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "io/format_ids.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;
using bytes = std::vector<uint8_t>;

void put_id(bytes& f, const char* id) { f.insert(f.end(), id, id + 4); }

// A chunk: its id, size and data.
bytes chunk(const char* id, const bytes& data) {
    bytes c;
    put_id(c, id);
    append_le32(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

bytes list(const char* type, const bytes& body) {
    bytes data;
    put_id(data, type);
    data.insert(data.end(), body.begin(), body.end());
    return chunk("LIST", data);
}

struct avi_spec {
    int32_t width = 3, height = 2;  // negative: top-down rows
    uint16_t bits = 24;
    uint32_t compression = 0;
    bytes format_tail;              // after the 40-byte bitmap header (colours or masks)
    std::vector<bytes> frames;      // stored rows, as in the file
    bool audio_first = false;       // stream 0 is audio, the video is stream 1 (01dc)
    bool movi_relative = true;      // index offsets from the movie list's type field
    bool interleaved = false;       // index groups behind list entries
    uint32_t list_entry_flags = 1;  // the flags of those list entries after the first
    uint32_t key_flags = 0x10;      // each frame entry's flags
    uint32_t scale = 1, rate = 5;
    uint32_t main_flags = 0x10;
};

bytes stream_list(const char* type, const avi_spec& s, bool video) {
    bytes strh;
    put_id(strh, type);
    for (uint32_t v : {0u, 0u, 0u, 0u, s.scale, s.rate, 0u, static_cast<uint32_t>(s.frames.size()), 0u, 0u, 0u})
        append_le32(strh, v);
    bytes strf;
    if (video) {
        for (uint32_t v : {40u, static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height)}) append_le32(strf, v);
        append_le16(strf, 1);
        append_le16(strf, s.bits);
        for (uint32_t v : {s.compression, 0u, 2835u, 2835u, 0u, 0u}) append_le32(strf, v);
        strf.insert(strf.end(), s.format_tail.begin(), s.format_tail.end());
    } else {
        strf = bytes(18, 0);
    }
    bytes body = chunk("strh", strh);
    const bytes f = chunk("strf", strf);
    body.insert(body.end(), f.begin(), f.end());
    return list("strl", body);
}

bytes avi(const avi_spec& s) {
    const uint32_t streams = s.audio_first ? 2 : 1;
    bytes avih;
    const uint32_t flags = s.main_flags | (s.interleaved ? 0x100u : 0u);
    for (uint32_t v : {200000u, 0u, 0u, flags, static_cast<uint32_t>(s.frames.size()), 0u, streams, 0u,
                       static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height < 0 ? -s.height : s.height)})
        append_le32(avih, v);
    bytes hdrl = chunk("avih", avih);
    if (s.audio_first) {
        const bytes a = stream_list("auds", s, false);
        hdrl.insert(hdrl.end(), a.begin(), a.end());
    }
    const bytes v = stream_list("vids", s, true);
    hdrl.insert(hdrl.end(), v.begin(), v.end());
    const char* id = s.audio_first ? "01dc" : "00dc";
    bytes movi;
    bytes index;
    const size_t movi_type = 12 + list("hdrl", hdrl).size() + 14 + 8;  // the movie list's type field
    for (const bytes& frame : s.frames) {
        if (s.interleaved) {
            const uint32_t list_flags = index.empty() ? 1u : s.list_entry_flags;
            put_id(index, "rec ");
            for (uint32_t v2 : {list_flags, 0u, 0u}) append_le32(index, v2);
        }
        const size_t at = movi.size() + 4;  // from the type field
        put_id(index, id);
        append_le32(index, s.key_flags);
        append_le32(index, static_cast<uint32_t>(s.movi_relative ? at : movi_type + at));
        append_le32(index, static_cast<uint32_t>(frame.size()));
        const bytes c = chunk(id, frame);
        movi.insert(movi.end(), c.begin(), c.end());
    }
    bytes body;
    put_id(body, "AVI ");
    for (const bytes& part : {list("hdrl", hdrl), chunk("JUNK", bytes(6, 0)), list("movi", movi), chunk("idx1", index)})
        body.insert(body.end(), part.begin(), part.end());
    return chunk("RIFF", body);
}

struct page {
    int32_t status = 0;
    int64_t width = 0, height = 0, bits = 0;
    bytes pixels;
    int64_t first_code = 0;
    int32_t delay = -1;
};

page load(const pxcore_exports& px, const std::string& path, int32_t n) {
    static const auto load_page = px.lib.get<decltype(::PX_fltr_load_file)>("PX_fltr_load_file");
    static const auto delay_get =
        px.lib.get<decltype(::PX_display_animation_delay_get)>("PX_display_animation_delay_get");
    page out;
    HIORRA image = nullptr;
    out.status = load_page(path.c_str(), n, &image);
    const std::vector<int64_t> codes = px.error_codes();
    out.first_code = codes.empty() ? 0 : codes.front();
    if (image) {
        out.pixels = px.pixels_of(image, &out.width, &out.height, &out.bits);
        // Pages of 5- or 6-bit channels keep a byte a sample.
        if (out.bits == 15 || out.bits == 16) {
            out.pixels.clear();
            for (int64_t y = 0; y < out.height; ++y) {
                void* row = nullptr;
                if (px.PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) break;
                const auto* p = static_cast<const uint8_t*>(row);
                out.pixels.insert(out.pixels.end(), p, p + 3 * out.width);
            }
        }
        delay_get(image, &out.delay);
        px.PX_image_delete(image);
    }
    return out;
}

// Two 24-bit frames of 3 x 2 pixels, stored bottom row first (rows padded to 12 bytes).
const bytes kFrame1 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
const bytes kFrame2 = {21, 22, 23, 24, 25, 26, 27, 28, 29, 0, 0, 0, 30, 31, 32, 33, 34, 35, 36, 37, 38, 0, 0, 0};
// Their pixels, top row first, red green blue.
const bytes kPixels1 = {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7};
const bytes kPixels2 = {32, 31, 30, 35, 34, 33, 38, 37, 36, 23, 22, 21, 26, 25, 24, 29, 28, 27};

TEST(AviRead, FramesOfHandMadeFiles) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    avi_spec plain;
    plain.frames = {kFrame1, kFrame2};
    avi_spec audio = plain;
    audio.audio_first = true;
    avi_spec absolute = plain;
    absolute.movi_relative = false;
    avi_spec grouped = plain;
    grouped.interleaved = true;
    avi_spec top_down = plain;
    top_down.height = -2;
    top_down.frames = {kFrame2, kFrame1};  // stored top row first
    // 16 bits: 0x7C00 is red in the default layout; with masks 0xF800, 0x07E0, 0x001F (5-6-5) it
    // is red 31, green 0, blue 0 as well, and 0x07E0 is green 63.
    avi_spec b555 = plain;
    b555.bits = 16;
    b555.width = 2;
    b555.height = 1;
    b555.frames = {{0x00, 0x7C, 0x1F, 0x00}};
    avi_spec b565 = b555;
    b565.compression = 3;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) append_le32(b565.format_tail, m);
    b565.frames = {{0x00, 0xF8, 0xE0, 0x07}};
    // 8-bit frames look their indexes up in the format's colour table.
    avi_spec indexed = plain;
    indexed.bits = 8;
    indexed.width = 4;
    indexed.height = 1;
    indexed.format_tail.assign(1024, 0);
    for (int i = 0; i < 256; ++i) {
        indexed.format_tail[4 * i] = static_cast<uint8_t>(i);            // blue
        indexed.format_tail[4 * i + 2] = static_cast<uint8_t>(255 - i);  // red
    }
    indexed.frames = {{0, 1, 2, 255}};
    // A table of four entries: an index past it shows black, with a warning.
    avi_spec four = indexed;
    four.format_tail.resize(16);
    four.frames = {{0, 1, 2, 3}};
    avi_spec past_four = four;
    past_four.frames = {{0, 1, 2, 200}};
    const struct read_case {
        const char* what;
        const avi_spec& spec;
        int32_t page;
        bytes want;
        int64_t bits;
        int64_t code = 0;  // the first record
    } cases[] = {
        {"frame 1", plain, 1, kPixels1, 24},
        {"frame 2", plain, 2, kPixels2, 24},
        {"page 0 is frame 1", plain, 0, kPixels1, 24},
        {"video behind audio (01dc)", audio, 2, kPixels2, 24},
        {"offsets from the file's start", absolute, 2, kPixels2, 24},
        {"interleaved index of list entries", grouped, 2, kPixels2, 24},
        {"top-down rows delivered upright",
         top_down,
         1,
         {23, 22, 21, 26, 25, 24, 29, 28, 27, 32, 31, 30, 35, 34, 33, 38, 37, 36},
         24},
        {"5-5-5", b555, 1, {31, 0, 0, 0, 0, 31}, 15},
        {"5-6-5 masks from the stream format", b565, 1, {31, 0, 0, 0, 63, 0}, 16},
        {"colour table", indexed, 1, {0, 1, 2, 255}, 8},
        {"colour table of four", four, 1, {0, 1, 2, 3}, 8},
        {"an index past the colour table", past_four, 1, {0, 1, 2, 200}, 8, -2051},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.avi");
        write_file(path, avi(c.spec));
        const page p = load(px, path, c.page);
        ASSERT_EQ(p.status, 0) << p.first_code;
        EXPECT_EQ(p.bits, c.bits);
        EXPECT_EQ(p.pixels, c.want);
        EXPECT_EQ(p.first_code, c.code);
    }
}

// A frame chunk shorter than its frame: the rows it holds, the rest 0, one warning and no error.
TEST(AviRead, ShortFrameChunk) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    avi_spec s;
    s.frames = {bytes(kFrame1.begin(), kFrame1.begin() + 12)};
    const std::string path = dir.file("short.avi");
    write_file(path, avi(s));
    static const auto load_page = px.lib.get<decltype(::PX_fltr_load_file)>("PX_fltr_load_file");
    HIORRA image = nullptr;
    ASSERT_EQ(load_page(path.c_str(), 1, &image), 0);
    int64_t w = 0, h = 0, bits = 0;
    std::vector<std::pair<int64_t, int32_t>> records;
    for (const auto& r : px.error_records()) records.emplace_back(r.code, r.level);
    const bytes pixels = px.pixels_of(image, &w, &h, &bits);
    px.PX_image_delete(image);
    EXPECT_EQ(records, (std::vector<std::pair<int64_t, int32_t>>{{-2650, 1}}));
    // The bottom row is the stored one; the top row was not in the chunk.
    EXPECT_EQ(bytes(pixels.begin() + 9, pixels.end()), bytes({3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST(AviRead, DelaysAndRefusals) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    const std::string path = dir.file("case.avi");
    avi_spec s;
    s.frames = {kFrame1, kFrame2};
    s.scale = 1;
    s.rate = 25;  // 4 hundredths of a second a frame
    write_file(path, avi(s));
    page p = load(px, path, 1);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.delay, 4);
    // A rate of 0 names no delay; frames not marked as key frames read all the same.
    s.key_flags = 0;
    s.rate = 0;
    write_file(path, avi(s));
    p = load(px, path, 2);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.delay, 0);

    avi_spec bad_list = s;
    bad_list.interleaved = true;
    bad_list.list_entry_flags = 0x11;
    avi_spec unindexed = s;
    unindexed.main_flags = 0;
    avi_spec rle32 = s;
    rle32.compression = 1;
    rle32.bits = 32;
    const struct refused_case {
        const char* what;
        const avi_spec& spec;
        int32_t page;
        int64_t code;
    } cases[] = {
        {"past the last frame", s, 3, -2005},
        {"a list entry with other flags", bad_list, 2, -2060},
        {"no index", unindexed, 1, -900},
        {"RLE8 of 32 bits", rle32, 1, -2112},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, avi(c.spec));
        const page r = load(px, path, c.page);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.first_code, c.code);
    }
}

// The page count is the main header's frame count: ffprobe's count of ffmpeg's frames.
TEST(AviRead, PageCountIsTheFrameCount) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("ffmpeg") || !tool_available("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    temp_dir dir;
    static const auto count_get = px.lib.get<decltype(::PX_page_count_get)>("PX_page_count_get");
    for (const char* format : {"bgr24", "pal8", "rgb555le"}) {
        SCOPED_TRACE(format);
        const std::string path = dir.file("frames.avi");
        ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i testsrc=size=20x10:rate=5 -frames:v 7 -c:v rawvideo -pix_fmt " +
                        std::string(format) + " " + shell_quote(path)));
        uint32_t pages = 0;
        ASSERT_EQ(count_get(path.c_str(), &pages), 0);
        const std::string probed = output_of(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames -of csv=p=0 " +
            shell_quote(path));
        EXPECT_EQ(std::to_string(pages), probed.substr(0, probed.find_first_of("\n,")));
        EXPECT_EQ(pages, 7u);
    }
}

}  // namespace
