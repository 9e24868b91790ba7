// The AVI rows of the format load test (imaging/formats/loadtest): raw-video files written by
// ffmpeg (bgr24, pal8, rgb555le), frame n loaded as page n and compared with ffmpeg's own decoding
// of that frame; damaged and hostile files.
#include <cstdint>
#include <cstring>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define FFMPEG_AVI(format)                                                                                      \
    "/usr/bin/ffmpeg -v error -f lavfi -i testsrc=size=61x45:rate=5 -frames:v 4 -c:v rawvideo -pix_fmt " format \
    " {"                                                                                                        \
    "OUT}"
#define FRAME(n) "/usr/bin/ffmpeg -v error -i {OUT} -vf 'select=eq(n\\," #n ")' -frames:v 1 -f image2pipe -c:v ppm -"

const load_row kRows[] = {
    {"ffmpeg-bgr24.avi", FFMPEG_AVI("bgr24"), peer::command, 0, -1, 0, false, 1, FRAME(0)},
    {"ffmpeg-bgr24-frame3.avi", FFMPEG_AVI("bgr24"), peer::command, 0, -1, 0, false, 3, FRAME(2)},
    {"ffmpeg-pal8.avi", FFMPEG_AVI("pal8"), peer::command, 0, -1, 0, false, 1, FRAME(0)},
    {"ffmpeg-pal8-frame4.avi", FFMPEG_AVI("pal8"), peer::command, 0, -1, 0, false, 4, FRAME(3)},
    // 5-bit channels: ffmpeg repeats the top bits, the load test scales; within one step.
    {"ffmpeg-rgb555.avi", FFMPEG_AVI("rgb555le"), peer::command, 1, -1, 0, false, 1, FRAME(0)},
    {"ffmpeg-rgb555-frame2.avi", FFMPEG_AVI("rgb555le"), peer::command, 1, -1, 0, false, 2, FRAME(1)},
};

// Offset of a chunk id in the file (its first occurrence), or 0.
size_t find(const bytes& f, const char* id) {
    for (size_t i = 0; i + 4 <= f.size(); ++i) {
        if (std::memcmp(f.data() + i, id, 4) == 0) return i;
    }
    return 0;
}

damaged_row on_page(damaged_row row, int32_t page) {
    row.page = page;
    return row;
}

std::vector<damaged_row> damaged() {
    return {
        // Every index entry pointing past the end of the file.
        {"avi-index-outside.avi", FFMPEG_AVI("bgr24"),
         [](bytes& f) {
             const size_t idx1 = find(f, "idx1");
             if (!idx1) return false;
             for (size_t e = idx1 + 8; e + 16 <= f.size(); e += 16) store_le32(f.data() + e + 8, 0x7FFFFF00);
             return true;
         },
         -2005, 0, "", ""},
        // The stream list larger than the header list holding it.
        {"avi-strl-too-big.avi", FFMPEG_AVI("bgr24"),
         [](bytes& f) {
             const size_t strl = find(f, "strl");
             if (strl < 4) return false;
             store_le32(f.data() + strl - 4, 0x7FFFFFF0);
             return true;
         },
         -2061, 0, "", ""},
        // The header list larger than the file.
        {"avi-hdrl-too-big.avi", FFMPEG_AVI("bgr24"),
         [](bytes& f) {
             store_le32(f.data() + 16, 0xFFFFFFF0);
             return true;
         },
         -2061, 0, "", ""},
        // A frame of 30000 x 30000 pixels in a few kilobytes.
        {"avi-huge-frame.avi", FFMPEG_AVI("bgr24"),
         [](bytes& f) {
             const size_t strf = find(f, "strf");
             if (!strf) return false;
             store_le32(f.data() + strf + 12, 30000);
             store_le32(f.data() + strf + 16, 30000);
             return true;
         },
         -2051, 0, "", ""},
        // The file cut inside the first frame: the index is gone with the rest.
        {"avi-frame-cut.avi", FFMPEG_AVI("bgr24"),
         [](bytes& f) {
             const size_t movi = find(f, "movi");
             if (!movi) return false;
             f.resize(movi + 12 + 3000);
             store_le32(f.data() + 48, 1);
             return true;
         },
         -2060, 0, "", ""},
        // A frame chunk shorter than its frame: the rows it holds, the rest left, with a warning.
        {"avi-frame-short.avi", FFMPEG_AVI("bgr24"),
         [](bytes& f) {
             const size_t movi = find(f, "movi");
             if (!movi || std::memcmp(f.data() + movi + 4, "00dc", 4) != 0) return false;
             store_le32(f.data() + movi + 8, 1000);
             return true;
         },
         0, -2650, "", ""},
        // No index flag in the main header.
        {"avi-no-index.avi", FFMPEG_AVI("bgr24"),
         [](bytes& f) {
             store_le32(f.data() + 44, load_le32(f.data() + 44) & ~0x10u);
             return true;
         },
         -900, 0, "", ""},
        // An unknown codec in the stream format.
        {"avi-codec.avi", FFMPEG_AVI("bgr24"),
         [](bytes& f) {
             const size_t strf = find(f, "strf");
             if (!strf) return false;
             std::memcpy(f.data() + strf + 8 + 16, "MJPG", 4);
             return true;
         },
         -2443, 0, "", ""},
        on_page({"avi-page5.avi", FFMPEG_AVI("bgr24"), [](bytes&) { return true; }, -2005, 0, "", ""}, 5),
    };
}

const rows_registration kRegistration{{"avi", table_rows<kRows>, damaged}};

}  // namespace
