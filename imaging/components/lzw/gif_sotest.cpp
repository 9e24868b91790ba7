// GIF through the finished libpxcore.so with the LZW component attached by name, as a caller does:
// pages equal the frames gifsicle --explode gives (pixels as ImageMagick reads them), hostile
// files fail cleanly, and without the component GIF fails while other formats still load.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lzw_testing.h"
#include "runtime/shared_library_testing.h"

extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

using namespace lzw_test;

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

struct api {
    pxcore_testing::shared_library lib;
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_gctrl_item_set);
    PX_GET(lib, PX_fltr_load_file);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_load_mem);
    PX_GET(lib, PX_page_count_get);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_image_DIB_raster_pntr_get);
    PX_GET(lib, PX_image_DIB_palette_pntr_get);
    PX_GET(lib, PX_DIB_raster_get);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_error_get);
    PX_GET(lib, PX_error_clear);
    PX_GET(lib, PX_err_count_get);
    PX_GET(lib, PX_err_record_get);
    PX_GET(lib, PX_save_file);
    PX_GET(lib, PX_fltr_save_file);
    PX_GET(lib, PX_fltr_ctrl_set);
    bool ready() const {
        return lib.handle && PX_comm_comp_attach && PX_fltr_load_file && PX_load_mem && PX_image_DIB_raster_pntr_get &&
               PX_image_DIB_palette_pntr_get && PX_error_get && PX_save_file && PX_fltr_save_file;
    }
    int64_t first_error() const {
        int64_t code = 0;
        PX_error_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr);
        return code;
    }
    // The page as RGB bytes through its palette; empty when it does not load.
    std::vector<uint8_t> page_rgb(HIORRA image, int64_t* w, int64_t* h) const {
        int64_t bits = 0;
        PX_image_dimensions_get(image, w, h, &bits);
        PXRGBQuad* palette = nullptr;
        int64_t entries = 0;
        PX_image_DIB_palette_pntr_get(image, &palette, &entries);
        std::vector<uint8_t> rgb;
        std::vector<uint8_t> unpacked(static_cast<size_t>(*w + 64));
        for (int64_t y = 0; y < *h; ++y) {
            // 1-bit pages keep run lists: their pixels come one byte each.
            void* row = unpacked.data();
            if (bits == 1 ? PX_DIB_raster_get(image, y, row, 2) != 0
                          : PX_image_DIB_raster_pntr_get(image, y, &row) != 0) {
                return {};
            }
            const auto* p = static_cast<const uint8_t*>(row);
            for (int64_t x = 0; x < *w; ++x) {
                const int64_t index = p[x];
                // A grey page has no palette: its sample is the level.
                const auto level = static_cast<uint8_t>(index);
                const PXRGBQuad c = entries == 0      ? PXRGBQuad{level, level, level, 0}
                                    : index < entries ? palette[index]
                                                      : PXRGBQuad{};
                rgb.insert(rgb.end(), {c.red, c.green, c.blue});
            }
        }
        return rgb;
    }
};

bool tools_present() { return tool("/usr/bin/gifsicle") && tool("/usr/bin/convert"); }

class GifLoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "gifsicle or convert missing";
        ASSERT_TRUE(px.ready()) << dlerror();
        ASSERT_EQ(px.PX_comm_comp_attach("LZW"), 0);
        px.PX_error_clear();
    }
    api px;
    temp_dir dir;

    std::string make(const std::string& name, const std::string& command) {
        const std::string path = dir.file(name);
        std::string c = command;
        for (size_t at; (at = c.find("OUT")) != std::string::npos;) c.replace(at, 3, path);
        for (size_t at; (at = c.find("DIR/")) != std::string::npos;) c.replace(at, 4, dir.path + "/");
        EXPECT_TRUE(run(c)) << c;
        return path;
    }

    // The codes of the warnings the last calls recorded, in order.
    std::vector<int64_t> warned() {
        std::vector<int64_t> codes;
        for (int32_t i = 0, n = px.PX_err_count_get(); i < n; ++i) {
            int64_t code = 0;
            int32_t level = 0;
            px.PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr,
                                 nullptr, 0);
            if (level == 1) codes.push_back(code);
        }
        return codes;
    }
};

TEST_F(GifLoad, PagesAreTheFramesThePeerExplodes) {
    make("plasma.png", "convert -seed 3 -size 41x27 plasma:fractal OUT");
    const std::string files[] = {
        make("still256.gif", "convert DIR/plasma.png -colors 200 OUT"),
        make("still16.gif", "convert DIR/plasma.png -colors 16 OUT"),
        make("two.gif", "convert -size 30x17 pattern:checkerboard -colors 2 OUT"),
        make("interlaced.gif", "convert DIR/plasma.png -colors 64 -interlace GIF OUT"),
        make("transparent.gif",
             "convert -size 23x19 xc:none -fill red -draw 'circle 11,9 11,3' -fill blue -draw 'point 2,2' OUT"),
        make("anim.gif",
             "convert -delay 5 DIR/plasma.png -colors 32 '(' -size 13x9 xc:green -repage +7+5 ')' "
             "'(' DIR/plasma.png -colors 7 -crop 20x10+3+4 ')' -loop 0 OUT"),
        make("anim_local.gif", "gifsicle -O2 --interlace --colors 64 --careful DIR/anim.gif -o OUT"),
        make("screen_only.gif", "gifsicle --no-interlace DIR/still16.gif -o OUT"),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string prefix = dir.file("frame");
        run("rm -f " + prefix + ".*");
        ASSERT_TRUE(run("gifsicle --explode --output " + prefix + " " + file));
        uint32_t pages = 0;
        ASSERT_EQ(px.PX_page_count_get(file.c_str(), &pages), 0);
        for (uint32_t n = 0; n < pages; ++n) {
            SCOPED_TRACE(n);
            char suffix[16];
            std::snprintf(suffix, sizeof(suffix), ".%03u", n);
            const std::string frame = prefix + suffix;
            ASSERT_TRUE(run("test -f " + frame)) << "the peer has fewer frames";
            const auto theirs = output_of("convert " + frame + " +repage -depth 8 rgb:- 2>/dev/null");
            HIORRA image = nullptr;
            ASSERT_EQ(px.PX_fltr_load_file(file.c_str(), static_cast<int32_t>(n + 1), &image), 0) << px.first_error();
            int64_t w = 0, h = 0;
            const auto ours = px.page_rgb(image, &w, &h);
            px.PX_image_delete(image);
            EXPECT_EQ(static_cast<size_t>(w * h * 3), theirs.size());
            EXPECT_TRUE(ours == theirs);
        }
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".%03u", pages);
        EXPECT_FALSE(run("test -f " + prefix + suffix)) << "the peer has more frames";
    }
}

TEST_F(GifLoad, GiflibFilesLoad) {
    if (!tool("/usr/bin/gifbuild")) GTEST_SKIP() << "gifbuild missing";
    // gifbuild's own text form: a screen, a 4-entry table, an interlaced image with a graphic
    // control before it.
    const std::string text = dir.file("g.txt");
    write_file(text, std::vector<uint8_t>([] {
                   const std::string s =
                       "screen width 5\nscreen height 4\nscreen colors 4\nscreen background 0\n"
                       "pixel aspect byte 0\n\nscreen map\n\trgb 000 000 000 is 0\n"
                       "\trgb 255 000 000 is 1\n\trgb 000 255 000 is 2\n\trgb 000 000 255 is 3\nend\n\n"
                       "graphics control\n\tdisposal mode 2\n\tuser input flag off\n\tdelay 7\n"
                       "\ttransparent index 2\nend\n\nimage # 1\nimage left 0\nimage top 0\n"
                       "image interlaced\nimage bits 5 by 4\n01230\n12301\n23012\n30123\n";
                   return std::vector<uint8_t>(s.begin(), s.end());
               }()));
    const std::string gif = dir.file("g.gif");
    write_file(gif, output_of("gifbuild " + text));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(gif.c_str(), &image), 0) << px.first_error();
    int64_t w = 0, h = 0;
    const auto ours = px.page_rgb(image, &w, &h);
    px.PX_image_delete(image);
    const auto theirs = output_of("convert " + gif + " -depth 8 rgb:- 2>/dev/null");
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 4);
    EXPECT_TRUE(ours == theirs);
}

std::vector<uint8_t> gif_bytes(std::vector<uint8_t> image_part, uint16_t sw = 8, uint16_t sh = 8) {
    std::vector<uint8_t> g = {'G',
                              'I',
                              'F',
                              '8',
                              '9',
                              'a',
                              static_cast<uint8_t>(sw),
                              static_cast<uint8_t>(sw >> 8),
                              static_cast<uint8_t>(sh),
                              static_cast<uint8_t>(sh >> 8),
                              0x80,
                              0,
                              0,
                              0,
                              0,
                              0,
                              255,
                              255,
                              255};
    g.insert(g.end(), image_part.begin(), image_part.end());
    return g;
}

TEST_F(GifLoad, HostileFilesFailCleanly) {
    const std::string good = make("good.gif", "convert -size 64x48 gradient: -colors 16 OUT");
    const auto bytes = read_file(good);
    ASSERT_GT(bytes.size(), 60u);
    struct hostile {
        const char* what;
        std::vector<uint8_t> data;
        bool loads;  // a damaged stream that still gives every row
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n); };
    // 8 x 8 image, minimum code size m, then the given sub-block bytes.
    auto image = [](uint8_t m, std::vector<uint8_t> data, uint16_t w = 8, uint16_t h = 8) {
        std::vector<uint8_t> v = {0x2C,
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<uint8_t>(w),
                                  static_cast<uint8_t>(w >> 8),
                                  static_cast<uint8_t>(h),
                                  static_cast<uint8_t>(h >> 8),
                                  0,
                                  m};
        v.push_back(static_cast<uint8_t>(data.size()));
        v.insert(v.end(), data.begin(), data.end());
        v.insert(v.end(), {0, 0x3B});
        return v;
    };
    const hostile cases[] = {
        {"header only", cut(6), false},
        {"screen cut", cut(10), false},
        {"image data cut", cut(bytes.size() / 2), true},
        {"no trailer", cut(bytes.size() - 1), true},
        {"code above the next free code", gif_bytes(image(2, {0x04, 0xFF, 0xFF})), false},
        {"code size 12", gif_bytes(image(12, {0x00})), false},
        {"end code at once", gif_bytes(image(2, {0x2C})), true},
        {"huge image, few bytes", gif_bytes(image(8, {0x00}, 65535, 65535), 65535, 65535), false},
        {"unknown extension", gif_bytes({0x21, 0x77, 0x00, 0x3B}), false},
        {"stray block byte", gif_bytes({0x99, 0x3B}), false},
        {"graphic control without terminator", gif_bytes({0x21, 0xF9, 4, 1, 0, 0, 0, 7, 0x3B}), false},
        {"trailer before any image", gif_bytes({0x3B}), false},
    };
    for (const hostile& c : cases) {
        SCOPED_TRACE(c.what);
        px.PX_error_clear();
        HIORRA image_handle = nullptr;
        const int32_t status = px.PX_load_mem(c.data.data(), static_cast<int64_t>(c.data.size()), 1, 0, &image_handle);
        EXPECT_EQ(status == 0, c.loads) << px.first_error();
        if (image_handle) px.PX_image_delete(image_handle);
    }
    // Detection needs six bytes and the letter a.
    for (const char* head : {"GIF89", "GIF89b", "GIF88a"}) {
        HIORRA image_handle = nullptr;
        EXPECT_NE(px.PX_load_mem(head, static_cast<int64_t>(std::strlen(head)), 1, 0, &image_handle), 0) << head;
    }
}

// A local colour table cut short (half its entries, the pixels still using all of them) loads as
// before but records -2051, as giftopnm reports the colour codes past the table; the same file
// with the whole table records nothing. The table has fewer than 256 entries, so that the whole
// one is checked against the pixels as well.
TEST_F(GifLoad, ColourTableCutShortLoadsWithAWarning) {
    const std::string source = make("global.gif", "convert -seed 7 -size 61x45 plasma:fractal -colors 100 OUT");
    const std::vector<uint8_t> g = read_file(source);
    ASSERT_GT(g.size(), 13u);
    ASSERT_TRUE(g[10] & 0x80) << "no global table";
    const int bits = g[10] & 7;
    ASSERT_LT(bits, 7) << "a table of 256 entries";
    const size_t table = 3u << (bits + 1);
    // The global table moves into the image descriptor as a local one of 2^(size + 1) entries.
    const auto local = [&](int size) {
        std::vector<uint8_t> f(g.begin(), g.begin() + 13);
        f[10] = static_cast<uint8_t>(g[10] & 0x7F);
        size_t at = 13 + table;
        while (at < g.size() && g[at] == 0x21) {  // extensions before the image
            at += 2;
            while (at < g.size() && g[at] != 0) at += g[at] + 1u;
            ++at;
        }
        if (at + 10 > g.size() || g[at] != 0x2C) return std::vector<uint8_t>{};
        f.insert(f.end(), g.begin() + 13 + static_cast<long>(table), g.begin() + static_cast<long>(at) + 9);
        f.push_back(static_cast<uint8_t>(g[at + 9] | 0x80 | size));
        f.insert(f.end(), g.begin() + 13, g.begin() + 13 + (3l << (size + 1)));
        f.insert(f.end(), g.begin() + static_cast<long>(at) + 10, g.end());
        return f;
    };
    for (const int size : {bits, bits - 1}) {
        SCOPED_TRACE(size == bits ? "whole table" : "table cut short");
        const std::vector<uint8_t> f = local(size);
        ASSERT_FALSE(f.empty());
        const std::string path = dir.file("local.gif");
        write_file(path, f);
        if (size < bits) {
            const std::vector<uint8_t> said = output_of("giftopnm " + path + " 2>&1 >/dev/null");
            EXPECT_NE(std::string(said.begin(), said.end()).find("Invalid color code"), std::string::npos);
        }
        px.PX_error_clear();
        HIORRA image_handle = nullptr;
        ASSERT_EQ(px.PX_load_file(path.c_str(), &image_handle), 0) << px.first_error();
        bool warned = false;
        for (int32_t i = 0, n = px.PX_err_count_get(); i < n; ++i) {
            int64_t code = 0;
            int32_t level = 0;
            px.PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr,
                                 nullptr, 0);
            warned = warned || (level == 1 && code == -2051);
        }
        EXPECT_EQ(warned, size < bits);
        px.PX_image_delete(image_handle);
    }
}

// An animation cut inside a later frame (ImageMagick writes local colour tables for frames of
// their own colours): the load of the first page and the page count both warn -2650, as a cut in
// a page's own data does, and the count leaves out a frame the stream cuts before its data. The
// peer refuses every cut file.
TEST_F(GifLoad, AnimationCutInsideAFrameWarns) {
    const std::string whole = make("anim.gif",
                                   "convert -delay 10 -size 60x40 plasma:fractal '(' -size 16x12 xc:red -repage +5+5 "
                                   "')' '(' -size 20x10 plasma:fractal -repage +30+20 ')' OUT");
    const std::vector<uint8_t> g = read_file(whole);
    ASSERT_GT(g.size(), 13u);
    // Where each frame's descriptor, local table and data start.
    struct frame {
        size_t at, table, table_bytes, data;
    };
    std::vector<frame> frames;
    size_t at = 13 + ((g[10] & 0x80) ? 3u << ((g[10] & 7) + 1) : 0u);
    while (at < g.size() && g[at] != 0x3B) {
        if (g[at] == 0x21) {
            at += 2;
        } else {
            ASSERT_EQ(g[at], 0x2C);
            ASSERT_LT(at + 10, g.size());
            const size_t table_bytes = (g[at + 9] & 0x80) ? 3u << ((g[at + 9] & 7) + 1) : 0u;
            frames.push_back({at, at + 10, table_bytes, at + 10 + table_bytes});
            at += 11 + table_bytes;
        }
        while (at < g.size() && g[at] != 0) at += g[at] + 1u;
        ++at;
    }
    ASSERT_EQ(frames.size(), 3u);
    size_t local = 0;
    while (local < frames.size() && frames[local].table_bytes == 0) ++local;
    ASSERT_GT(local, 0u) << "the first frame keeps the global table";
    ASSERT_LT(local, frames.size()) << "no frame with a local colour table";
    const frame& f = frames[local];
    struct cut_case {
        const char* what;
        size_t length;
        uint32_t pages;  // what the count says
    };
    const cut_case cases[] = {
        {"whole", g.size(), 3},
        {"inside the first local colour table", f.table + std::min<size_t>(20, f.table_bytes / 2),
         static_cast<uint32_t>(local)},
        {"inside the last frame's data", frames.back().data + 5, 3},
        {"inside the first frame's data", frames[0].data + 40, 1},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool cut = c.length < g.size();
        const std::string path = dir.file("cut.gif");
        write_file(path, std::vector<uint8_t>(g.begin(), g.begin() + static_cast<long>(c.length)));
        EXPECT_EQ(run("identify " + path + " >/dev/null 2>&1"), !cut);
        px.PX_error_clear();
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(path.c_str(), &image), 0) << px.first_error();
        EXPECT_EQ(warned(), cut ? std::vector<int64_t>{-2650} : std::vector<int64_t>{});
        px.PX_image_delete(image);
        px.PX_error_clear();
        uint32_t pages = 0;
        ASSERT_EQ(px.PX_page_count_get(path.c_str(), &pages), 0);
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(warned(), cut ? std::vector<int64_t>{-2650} : std::vector<int64_t>{});
    }
}

// A frame of no width is refused, as the peers refuse it; a second file appended after the
// first one's image (its trailer dropped) gives two pages, counted and loaded alike, and page 2
// holds what ImageMagick reads there, with a word that bytes were passed over.
TEST_F(GifLoad, ZeroWidthFramesAndAppendedFilesAgreeWithThePeer) {
    const std::vector<uint8_t> first =
        read_file(make("first.gif", "convert -seed 5 -size 23x11 plasma:fractal -colors 16 OUT"));
    const std::vector<uint8_t> second = read_file(make("second.gif", "convert -size 18x7 xc:red -colors 2 OUT"));
    ASSERT_GT(first.size(), 13u);
    ASSERT_EQ(first.back(), 0x3B);
    // Where the first image descriptor starts.
    size_t at = 13 + ((first[10] & 0x80) ? 3u << ((first[10] & 7) + 1) : 0u);
    while (at < first.size() && first[at] == 0x21) {
        at += 2;
        while (at < first.size() && first[at] != 0) at += first[at] + 1u;
        ++at;
    }
    ASSERT_LT(at + 10, first.size());
    ASSERT_EQ(first[at], 0x2C);
    std::vector<uint8_t> zero_width = first;
    zero_width[at + 5] = 0, zero_width[at + 6] = 0;
    std::vector<uint8_t> appended(first.begin(), first.end() - 1);
    appended.insert(appended.end(), second.begin(), second.end());
    struct page_case {
        const char* what;
        std::vector<uint8_t> file;
        uint32_t pages;
        int32_t page;
        bool loads;
        std::vector<int64_t> warnings;
    };
    const page_case cases[] = {
        {"sound", first, 1, 1, true, {}},
        {"zero width", zero_width, 1, 1, false, {}},
        {"appended, page 1", appended, 2, 1, true, {}},
        {"appended, page 2", appended, 2, 2, true, {-2060}},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.gif");
        write_file(path, c.file);
        px.PX_error_clear();
        uint32_t pages = 0;
        ASSERT_EQ(px.PX_page_count_get(path.c_str(), &pages), 0);
        EXPECT_EQ(pages, c.pages);
        const std::string frame = path + "[" + std::to_string(c.page - 1) + "]";
        const auto theirs = output_of("convert '" + frame + "' +repage -depth 8 rgb:- 2>/dev/null");
        EXPECT_EQ(!theirs.empty(), c.loads) << "ImageMagick";
        px.PX_error_clear();
        HIORRA image = nullptr;
        const int32_t status = px.PX_fltr_load_file(path.c_str(), c.page, &image);
        EXPECT_EQ(status == 0, c.loads) << px.first_error();
        if (!c.loads) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(px.first_error(), -2061);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(warned(), c.warnings);
        int64_t w = 0, h = 0;
        const auto ours = px.page_rgb(image, &w, &h);
        px.PX_image_delete(image);
        EXPECT_EQ(static_cast<size_t>(w * h * 3), theirs.size());
        EXPECT_TRUE(ours == theirs);
    }
}

// Tests of a process in which nothing has attached the component yet.
class UnattachedComponent : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "gifsicle or convert missing";
        ASSERT_TRUE(px.ready()) << dlerror();
        PX_GET(px.lib, PX_comm_comp_check);
        // The library stays loaded between tests of one process: these need a process of their own.
        if (PX_comm_comp_check && PX_comm_comp_check("LZW")) GTEST_SKIP() << "the component is attached already";
    }
    api px;
    temp_dir dir;
};
using GifFreshProcess = UnattachedComponent;
using GifWithoutComponent = UnattachedComponent;

// Threads that load GIFs and LZW TIFFs at once in a process where nothing attached the component:
// its first attach, made for one of them, lets every load through.
TEST_F(GifFreshProcess, ThreadsLoadAtOnce) {
    const std::string gif = dir.file("a.gif"), tif = dir.file("a.tif");
    ASSERT_TRUE(run("convert -size 9x7 gradient: -colors 8 " + gif));
    ASSERT_TRUE(run("convert -size 9x7 gradient: -compress lzw " + tif));
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads}, loaded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int i = 0; i < 10; ++i) {
                HIORRA image = nullptr;
                if (px.PX_load_file(((t + i) % 2 ? gif : tif).c_str(), &image) == 0 && image) ++loaded;
                if (image) px.PX_image_delete(image);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(loaded.load(), kThreads * 10);
}

TEST_F(GifWithoutComponent, GifFailsOtherFormatsLoad) {
    const std::string empty = dir.file("nothing");
    ASSERT_TRUE(run("mkdir " + empty));
    ASSERT_EQ(
        px.PX_gctrl_item_set("COMM.PATH", 0x10001, empty.c_str(), static_cast<int32_t>(empty.size() + 1), nullptr), 0);
    EXPECT_EQ(px.PX_comm_comp_attach("LZW"), -552);
    const std::string gif = dir.file("a.gif"), bmp = dir.file("a.bmp");
    ASSERT_TRUE(run("convert -size 9x7 gradient: -colors 8 " + gif));
    ASSERT_TRUE(run("convert -size 9x7 gradient: -type truecolor " + bmp));
    HIORRA image = nullptr;
    EXPECT_NE(px.PX_load_file(gif.c_str(), &image), 0);
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(px.PX_load_file(bmp.c_str(), &image), 0);
    px.PX_image_delete(image);
    const std::string none;
    px.PX_gctrl_item_set("COMM.PATH", 0x10001, none.c_str(), 1, nullptr);

    // Loads look for a missing component once: with the folder back, a GIF still fails until the
    // caller attaches the component itself.
    image = nullptr;
    EXPECT_NE(px.PX_load_file(gif.c_str(), &image), 0);
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(px.PX_comm_comp_attach("LZW"), 0);
    ASSERT_EQ(px.PX_load_file(gif.c_str(), &image), 0);
    px.PX_image_delete(image);
}

}  // namespace

namespace {

constexpr uint32_t kGifLzw = 14u | (8u << 16);

TEST_F(GifLoad, SavedGifsReadBackInThePeers) {
    make("plasma.png", "convert -seed 9 -size 300x200 plasma:fractal OUT");
    struct save_case {
        const char* what;
        const char* make;  // the image to save, loaded from this file
        int32_t version, interlace;
    };
    const save_case cases[] = {
        {"256 colours, many table restarts", "convert DIR/plasma.png -colors 256 OUT.gif", 89, 0},
        {"16 colours interlaced", "convert DIR/plasma.png -colors 16 OUT.gif", 89, 1},
        {"2 colours", "convert DIR/plasma.png -colors 2 OUT.gif", 87, 0},
        // A page with a transparent colour and a delay, as GIF87a: still no graphic control.
        {"transparent and delayed, 87a",
         "convert -size 20x20 xc:none -fill red -draw 'circle 10,10 10,4' -delay 30 OUT.gif", 87, 0},
        {"grey 8-bit", "convert DIR/plasma.png -colorspace gray -depth 8 -type grayscale OUT.png", 89, 0},
        {"one pixel", "convert -size 1x1 xc:red OUT.gif", 89, 1},
        {"255 identical pixels", "convert -size 255x1 xc:blue -colors 2 OUT.gif", 89, 0},
    };
    int n = 0;
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = make("src" + std::to_string(n++), c.make);
        std::string src_file = src + (std::string(c.make).find("OUT.png") != std::string::npos ? ".png" : ".gif");
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(src_file.c_str(), &image), 0) << px.first_error();
        ASSERT_EQ(px.PX_fltr_ctrl_set(14, "VERSION", static_cast<uint64_t>(c.version), 4), 0);
        ASSERT_EQ(px.PX_fltr_ctrl_set(14, "INTERLACE", static_cast<uint64_t>(c.interlace), 4), 0);
        const std::string out = dir.file("saved" + std::to_string(n) + ".gif");
        ASSERT_EQ(px.PX_save_file(image, out.c_str(), kGifLzw), 0) << px.first_error();
        int64_t w = 0, h = 0;
        const auto ours = px.page_rgb(image, &w, &h);
        px.PX_image_delete(image);
        const auto bytes = read_file(out);
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), c.version == 87 ? "GIF87a" : "GIF89a");
        EXPECT_EQ((bytes.back()), 0x3B);
        const auto dump = output_of("gifbuild -d " + out + " 2>&1");
        EXPECT_NE(
            std::string(dump.begin(), dump.end()).find("image bits " + std::to_string(w) + " by " + std::to_string(h)),
            std::string::npos);
        EXPECT_EQ(std::string(dump.begin(), dump.end()).find("graphics control") != std::string::npos, c.version != 87);
        const auto theirs = output_of("convert " + out + " -depth 8 rgb:- 2>/dev/null");
        EXPECT_TRUE(ours == theirs) << ours.size() << " " << theirs.size();
    }
    px.PX_fltr_ctrl_set(14, "VERSION", 89, 4);
    px.PX_fltr_ctrl_set(14, "INTERLACE", 0, 4);
    // Colour that no indexed layout of the writer can take.
    HIORRA rgb = nullptr;
    ASSERT_EQ(px.PX_load_file(dir.file("plasma.png").c_str(), &rgb), 0);
    EXPECT_NE(px.PX_save_file(rgb, dir.file("rgb.gif").c_str(), kGifLzw), 0);
    EXPECT_EQ(px.first_error(), -2112);
    px.PX_image_delete(rgb);
}

TEST_F(GifLoad, AppendedPagesKeepTheirPixels) {
    const std::string a = make("a.gif", "convert -seed 1 -size 40x30 plasma:fractal -colors 16 OUT");
    const std::string b = make("b.gif", "convert -seed 2 -size 40x30 plasma:fractal -colors 16 OUT");
    const std::string out = dir.file("pages.gif");
    std::vector<std::vector<uint8_t>> expected;
    int page = 1;
    for (const std::string& src : {a, b, a}) {
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
        int64_t w = 0, h = 0;
        expected.push_back(px.page_rgb(image, &w, &h));
        ASSERT_EQ(px.PX_fltr_save_file(image, out.c_str(), kGifLzw, page, page == 1 ? 1 : 0), 0) << px.first_error();
        px.PX_image_delete(image);
        ++page;
    }
    uint32_t pages = 0;
    ASSERT_EQ(px.PX_page_count_get(out.c_str(), &pages), 0);
    EXPECT_EQ(pages, 3u);
    const auto info = output_of("gifsicle --info " + out);
    const std::string text(info.begin(), info.end());
    EXPECT_NE(text.find("3 images"), std::string::npos) << text;
    // Only the second page's palette differs from the file's table.
    size_t locals = 0;
    for (size_t at = 0; (at = text.find("local color table", at)) != std::string::npos; ++at) ++locals;
    EXPECT_EQ(locals, 1u) << text;
    for (uint32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const auto theirs =
            output_of("convert '" + out + "[" + std::to_string(n) + "]' +repage -depth 8 rgb:- 2>/dev/null");
        EXPECT_TRUE(theirs == expected[n]);
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_fltr_load_file(out.c_str(), static_cast<int32_t>(n + 1), &image), 0);
        int64_t w = 0, h = 0;
        EXPECT_TRUE(px.page_rgb(image, &w, &h) == expected[n]);
        px.PX_image_delete(image);
    }
}

}  // namespace

namespace {

struct mult_api {
    pxcore_testing::shared_library& lib;
    PX_GET(lib, PX_mult_open_file);
    PX_GET(lib, PX_mult_close);
    PX_GET(lib, PX_mult_frame_image_get);
    PX_GET(lib, PX_mult_frame_duration_get);
    PX_GET(lib, PX_mult_duration_get);
    PX_GET(lib, PX_mult_frame_num_from_time_get);
    PX_GET(lib, PX_mult_info_get);
    PX_GET(lib, PX_mult_info_set);
    PX_GET(lib, PX_mult_audio_get);
};

TEST_F(GifLoad, FramesComposeLikeThePeersCoalesce) {
    mult_api m{px.lib};
    ASSERT_TRUE(m.PX_mult_open_file && m.PX_mult_frame_image_get && m.PX_mult_duration_get);
    make("base.png", "convert -seed 4 -size 30x20 plasma:fractal -colors 12 OUT");
    make("m1.gif",
         "convert -delay 10 -dispose none DIR/base.png -dispose none '(' -size 10x8 xc:none -fill red "
         "-draw 'rectangle 2,2 7,5' -repage +5+4 ')' -dispose background '(' -size 8x8 xc:blue -repage +12+6 ')' "
         "-dispose previous '(' -size 6x6 xc:yellow -repage +2+2 ')' '(' -size 5x5 xc:green -repage +20+10 ')' "
         "-loop 0 OUT");
    // One global table for every frame.
    const std::string gif = make("anim.gif", "gifsicle --colors 64 DIR/m1.gif -o OUT");
    const auto rgba = output_of("convert " + gif + " -coalesce -depth 8 rgba:- 2>/dev/null");
    const size_t frame_bytes = 30 * 20 * 4;
    ASSERT_EQ(rgba.size(), 5 * frame_bytes);
    PXMultHandle* handle = nullptr;
    ASSERT_EQ(m.PX_mult_open_file(gif.c_str(), &handle), 0) << px.first_error();
    int64_t frames = 0, total = 0;
    ASSERT_EQ(m.PX_mult_duration_get(handle, &frames, &total), 0);
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(total, 500);
    // In order, then backwards (a rebuild from frame 0).
    for (int64_t n : {0, 1, 2, 3, 4, 2, 1}) {
        SCOPED_TRACE(n);
        HIORRA image = nullptr;
        ASSERT_EQ(m.PX_mult_frame_image_get(handle, n, &image), 0) << px.first_error();
        int64_t w = 0, h = 0;
        const auto ours = px.page_rgb(image, &w, &h);
        px.PX_image_delete(image);
        ASSERT_EQ(ours.size(), 30u * 20u * 3u);
        int wrong = 0, compared = 0;
        for (size_t i = 0; i < 30 * 20; ++i) {
            const uint8_t* theirs = rgba.data() + n * frame_bytes + 4 * i;
            if (theirs[3] != 255) continue;  // cleared to transparency by the peer
            ++compared;
            wrong += std::memcmp(theirs, ours.data() + 3 * i, 3) != 0;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(compared, 400);
    }
    HIORRA image = nullptr;
    EXPECT_NE(m.PX_mult_frame_image_get(handle, 5, &image), 0);
    EXPECT_EQ(px.first_error(), -401);
    int64_t size = 8;
    char buffer[8];
    EXPECT_NE(m.PX_mult_info_get(handle, 7, buffer, &size), 0);
    EXPECT_NE(m.PX_mult_audio_get(handle, buffer, &size), 0);
    EXPECT_EQ(px.first_error(), -900);
    EXPECT_EQ(m.PX_mult_close(handle), 0);
}

TEST_F(GifLoad, FrameDurationsAndTimes) {
    mult_api m{px.lib};
    ASSERT_TRUE(m.PX_mult_open_file && m.PX_mult_frame_duration_get && m.PX_mult_frame_num_from_time_get);
    const std::string gif = make("timed.gif",
                                 "convert -size 4x4 xc:red -delay 0 xc:red -delay 5 xc:blue -delay 20 xc:lime "
                                 "-delete 0 -loop 0 OUT");
    ASSERT_TRUE(run("gifsicle --info " + gif));
    PXMultHandle* handle = nullptr;
    ASSERT_EQ(m.PX_mult_open_file(gif.c_str(), &handle), 0) << px.first_error();
    int64_t frames = 0, total = 0;
    ASSERT_EQ(m.PX_mult_duration_get(handle, &frames, &total), 0);
    ASSERT_EQ(frames, 3);
    EXPECT_EQ(total, 350);
    const int64_t expected_ms[3] = {100, 50, 200};
    for (int64_t n = 0; n < 3; ++n) {
        int64_t units = 0;
        ASSERT_EQ(m.PX_mult_frame_duration_get(handle, n, &units), 0);
        EXPECT_EQ(units, expected_ms[n] * 10000) << n;
    }
    for (const auto& [time, frame] : std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {120, 1}, {10000, 2}}) {
        int64_t got = -1;
        ASSERT_EQ(m.PX_mult_frame_num_from_time_get(handle, time, &got), 0);
        EXPECT_EQ(got, frame) << time;
    }
    // A larger minimum delay makes the 5-hundredths frame take the default.
    const int64_t minimum = 60;
    ASSERT_EQ(m.PX_mult_info_set(handle, 4001, &minimum, 8), 0);
    int64_t units = 0;
    ASSERT_EQ(m.PX_mult_frame_duration_get(handle, 1, &units), 0);
    EXPECT_EQ(units, 100 * 10000);
    EXPECT_EQ(m.PX_mult_close(handle), 0);
}

}  // namespace

namespace {

// Metadata items as a reader reports them, kept with copies of their values, and handed back to a
// writer in the same order.
struct item_copy {
    std::string name;
    int32_t id, level, type, count, flag;
    std::vector<uint8_t> value;
};
struct item_list {
    std::vector<item_copy> items;
    size_t next = 0;
    IO_metad_item current{};
    static int32_t get(void* user, IO_metad_item* item) {
        auto* self = static_cast<item_list*>(user);
        if (!item->owner || std::string(item->owner) != "GIF") return 0;
        const int32_t unit = item->type == 24 ? 2 : item->type == 27 ? 4 : 1;
        const auto* v = static_cast<const uint8_t*>(item->value);
        self->items.push_back(
            {item->name ? item->name : "", item->id, item->level, item->type, item->count, item->flag,
             v ? std::vector<uint8_t>(v, v + static_cast<size_t>(unit) * item->count) : std::vector<uint8_t>{}});
        return 0;
    }
    static int32_t add(void* user, IO_metad_item* item) {
        auto* self = static_cast<item_list*>(user);
        if (self->next >= self->items.size()) return 0;
        const item_copy& c = self->items[self->next++];
        *item = IO_metad_item{"GIF",  c.name.c_str(), c.id,  c.level, c.value.empty() ? nullptr : c.value.data(),
                              c.type, c.count,        c.flag};
        return 1;
    }
};

TEST_F(GifLoad, ExtensionsTravelThroughTheMetadataItems) {
    PX_GET(px.lib, PX_fltr_metad_callback_set);
    ASSERT_NE(PX_fltr_metad_callback_set, nullptr);
    const std::string src =
        make("cm.gif", "convert -delay 20 -comment 'hello lzw' -size 8x8 xc:red xc:blue -loop 3 OUT");
    item_list list;
    ASSERT_EQ(PX_fltr_metad_callback_set(&list, nullptr, nullptr, item_list::get), 0);
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0) << px.first_error();
    ASSERT_FALSE(list.items.empty());
    bool comment = false;
    for (const item_copy& c : list.items) {
        comment |= c.id == 254 && std::string(c.value.begin(), c.value.end()).find("hello lzw") == 0;
    }
    EXPECT_TRUE(comment);
    ASSERT_EQ(PX_fltr_metad_callback_set(&list, nullptr, item_list::add, nullptr), 0);
    const std::string out = dir.file("again.gif");
    EXPECT_EQ(px.PX_save_file(image, out.c_str(), kGifLzw), 0) << px.first_error();
    PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    px.PX_image_delete(image);
    const auto info = output_of("gifsicle --info " + out);
    const std::string text(info.begin(), info.end());
    EXPECT_NE(text.find("loop count 2"), std::string::npos) << text;
    EXPECT_NE(text.find("comment hello lzw"), std::string::npos) << text;
    EXPECT_NE(text.find("delay 0.20s"), std::string::npos) << text;
}

}  // namespace

namespace {

// GIF87a defines no extension blocks. A page saved with VERSION 87 writes none, not even the
// extensions its metadata items carry after the image (here the next frame's graphic control and
// comment); a page added to a GIF87a file with VERSION 89 follows the file. gifbuild names every
// block it finds.
TEST_F(GifLoad, Version87FilesCarryNoExtensions) {
    if (!tool("/usr/bin/gifbuild")) GTEST_SKIP() << "gifbuild missing";
    PX_GET(px.lib, PX_fltr_metad_callback_set);
    ASSERT_NE(PX_fltr_metad_callback_set, nullptr);
    const std::string src =
        make("cm87.gif", "convert -delay 20 -comment 'hello lzw' -size 8x8 xc:red xc:blue -loop 3 OUT");
    const auto blocks = [&](const std::string& file) {
        const auto dump = output_of("gifbuild -d " + file + " 2>&1");
        const std::string text(dump.begin(), dump.end());
        std::string found;
        for (const char* name : {"graphics control", "comment", "netscape", "application", "plaintext"})
            if (text.find(std::string("\n") + name) != std::string::npos) found += std::string(name) + "; ";
        return found;
    };
    ASSERT_NE(blocks(src), "");  // the source has them all

    item_list list;
    ASSERT_EQ(PX_fltr_metad_callback_set(&list, nullptr, nullptr, item_list::get), 0);
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0) << px.first_error();
    ASSERT_EQ(PX_fltr_metad_callback_set(&list, nullptr, item_list::add, nullptr), 0);
    ASSERT_EQ(px.PX_fltr_ctrl_set(14, "VERSION", 87, 4), 0);
    const std::string out = dir.file("v87.gif");
    EXPECT_EQ(px.PX_fltr_save_file(image, out.c_str(), kGifLzw, 1, 1), 0) << px.first_error();
    PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);

    // A second page, asked for as 89a, added to the 87a file.
    ASSERT_EQ(px.PX_fltr_ctrl_set(14, "VERSION", 89, 4), 0);
    EXPECT_EQ(px.PX_fltr_save_file(image, out.c_str(), kGifLzw, 2, 0), 0) << px.first_error();
    px.PX_image_delete(image);
    const auto bytes = read_file(out);
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
    EXPECT_EQ(blocks(out), "");
    uint32_t pages = 0;
    ASSERT_EQ(px.PX_page_count_get(out.c_str(), &pages), 0);
    EXPECT_EQ(pages, 2u);
}

}  // namespace

namespace {

// A one-frame GIF written byte by byte: w x h, a colour table of 2^bits entries (the screen's, or
// the frame's own with none on the screen), the image data of minimum code size m in sub-blocks of
// up to 255 bytes.
std::vector<uint8_t> one_frame_gif(int w, int h, int bits, bool local, int m, const std::vector<uint8_t>& code) {
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
    auto u16 = [&](int v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto table = [&] {
        for (int i = 0; i < (1 << bits); ++i) {
            f.insert(f.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                               static_cast<uint8_t>(i * 5 + 3)});
        }
    };
    u16(w);
    u16(h);
    f.insert(f.end(), {static_cast<uint8_t>(local ? 0x70 : 0xF0 | (bits - 1)), 0, 0});
    if (!local) table();
    f.push_back(0x2C);
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    f.push_back(static_cast<uint8_t>(local ? 0x80 | (bits - 1) : 0));
    if (local) table();
    f.push_back(static_cast<uint8_t>(m));
    for (size_t at = 0; at < code.size(); at += 255) {
        const size_t n = std::min<size_t>(255, code.size() - at);
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), code.begin() + static_cast<ptrdiff_t>(at), code.begin() + static_cast<ptrdiff_t>(at + n));
    }
    f.insert(f.end(), {0, 0x3B});
    return f;
}

// An encoder's codes for the pixels, cut before the first code that would reach `pixels` of them
// (no end code then); *done receives the pixels the codes kept give.
std::vector<int> gif_codes(const std::vector<uint8_t>& pixels, int m, size_t keep = SIZE_MAX, size_t* done = nullptr) {
    const std::vector<int> codes = model_encode(pixels, 1 << m, 4096, true);
    if (keep >= pixels.size()) return codes;
    const int roots = 1 << m;
    std::vector<size_t> length(4097, 1);
    int next = roots + 2, prev = -1;
    size_t made = 0;
    std::vector<int> out;
    for (const int code : codes) {
        if (code == roots) {
            next = roots + 2, prev = -1;
            out.push_back(code);
            continue;
        }
        const size_t n = prev < 0 ? 1 : code == next ? length[prev] + 1 : length[code];
        if (code == roots + 1 || made + n >= keep) break;
        if (prev >= 0 && next < 4096) length[next++] = length[prev] + 1;
        out.push_back(code);
        made += n;
        prev = code;
    }
    if (done) *done = made;
    return out;
}

// Damaged frames, each against its sound twin (the same picture whole): indices past a global and
// a local colour table (pages of 1, 4 and 8 bits), image data that end in the first, a middle and
// the last row, minimum code sizes 0 and 1, and the three fault files. A damaged page loads with
// one warning that names the damage (for indices past the table the largest one and the table's
// size) and the pixels Pillow reads (indices masked to the page's depth; a cut page as Pillow
// reads it when told to take truncated images; Pillow reads codes of size 1 its own way, the
// decoder's own tests hold them to the plain rules); the twin loads silent and equal to Pillow. The
// animated GIF source's frame, and loads of part of the page (a rectangle over the damage, a
// smaller size, a colour reduction) warn as the whole load does.
TEST_F(GifLoad, DamagedFramesWarnWithTheirPage) {
    mult_api m{px.lib};
    PX_GET(px.lib, PX_load_rect_set);
    PX_GET(px.lib, PX_load_size_set);
    PX_GET(px.lib, PX_load_color_reduction_set);
    ASSERT_TRUE(m.PX_mult_open_file && PX_load_rect_set && PX_load_size_set && PX_load_color_reduction_set);
    const std::string pillow = dir.file("pillow.py");
    {
        const std::string script =
            "import sys\nfrom PIL import Image, ImageFile\nImageFile.LOAD_TRUNCATED_IMAGES = sys.argv[2] == '1'\n"
            "im = Image.open(sys.argv[1])\nim.load()\n"
            "sys.stdout.buffer.write(im.tobytes() if sys.argv[3] == 'p' else im.convert('RGB').tobytes())\n";
        write_file(pillow, std::vector<uint8_t>(script.begin(), script.end()));
    }
    // Pillow's indices (p) or RGB bytes, strict or taking truncated images; empty when it refuses.
    auto peer = [&](const std::string& file, bool truncated, const char* form) {
        return output_of("/usr/bin/python3 " + pillow + " " + file + (truncated ? " 1 " : " 0 ") + form +
                         " 2>/dev/null");
    };
    // Warnings of the last calls as (code, value 1, value 2).
    auto warnings = [&] {
        std::vector<std::vector<int64_t>> w;
        for (int32_t i = 0, n = px.PX_err_count_get(); i < n; ++i) {
            int64_t code = 0, v1 = 0, v2 = 0;
            int32_t level = 0;
            px.PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &v1, &v2, nullptr, 0);
            if (level == 1) w.push_back({code, v1, v2});
        }
        return w;
    };
    // The page's palette indices, a byte each.
    auto indices = [&](HIORRA image) {
        int64_t w = 0, h = 0, bits = 0;
        px.PX_image_dimensions_get(image, &w, &h, &bits);
        std::vector<uint8_t> out;
        std::vector<uint8_t> row(static_cast<size_t>(w + 64));
        for (int64_t y = 0; y < h; ++y) {
            void* p = row.data();
            if (bits == 1 ? px.PX_DIB_raster_get(image, y, p, 2) != 0
                          : px.PX_image_DIB_raster_pntr_get(image, y, &p) != 0)
                return std::vector<uint8_t>{};
            out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + w);
        }
        return out;
    };
    struct damaged {
        std::string what;
        std::vector<uint8_t> file, twin;  // no twin: a fault file
        std::vector<int64_t> warning;     // code, value 1, value 2
        uint8_t mask;                     // of the page's indices against Pillow's (0: Pillow reads
                                          // the codes otherwise)
        int64_t rect_top;                 // the rectangle read: from this row down
    };
    std::vector<damaged> cases;
    std::mt19937 rng(29);
    constexpr int kW = 40, kH = 12;
    for (const bool local : {false, true}) {
        // A table of 2^bits entries, the codes of one more bit: indices up to twice the table.
        for (const int bits : {1, 2, 4, 7}) {
            const int code_size = bits + 1 < 2 ? 2 : bits + 1;
            std::vector<uint8_t> pixels(kW * kH);
            for (auto& p : pixels) p = static_cast<uint8_t>(rng() % (1u << code_size));
            const int largest = (1 << code_size) - 1;
            pixels[kW * kH / 2 + 3] = static_cast<uint8_t>(largest);
            std::vector<uint8_t> sound = pixels;
            for (auto& p : sound) p = static_cast<uint8_t>(p % (1u << bits));
            const int depth = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
            cases.push_back(
                {std::string(local ? "local" : "global") + " table of " + std::to_string(1 << bits),
                 one_frame_gif(kW, kH, bits, local, code_size,
                               gif_code_stream(gif_codes(pixels, code_size), code_size)),
                 one_frame_gif(kW, kH, bits, local, code_size, gif_code_stream(gif_codes(sound, code_size), code_size)),
                 {-2051, largest, 1 << bits},
                 static_cast<uint8_t>(depth == 8 ? 0xFF : (1 << depth) - 1),
                 kH / 2 - 1});
        }
    }
    for (const int row : {0, kH / 2, kH - 1}) {
        std::vector<uint8_t> pixels(kW * kH);
        for (auto& p : pixels) p = static_cast<uint8_t>(rng() % 4);
        size_t done = 0;
        const std::vector<int> cut = gif_codes(pixels, 2, static_cast<size_t>(row * kW + kW / 2), &done);
        ASSERT_EQ(done / kW, static_cast<size_t>(row));
        cases.push_back({"data ending in row " + std::to_string(row),
                         one_frame_gif(kW, kH, 2, false, 2, gif_code_stream(cut, 2)),
                         one_frame_gif(kW, kH, 2, false, 2, gif_code_stream(gif_codes(pixels, 2), 2)),
                         {-2650, row, kH},
                         0x0F,
                         row});
    }
    for (const int code_size : {0, 1}) {
        std::vector<uint8_t> pixels(kW * kH);
        for (auto& p : pixels) p = static_cast<uint8_t>(rng() % (1u << code_size));
        cases.push_back(
            {"code size " + std::to_string(code_size),
             one_frame_gif(kW, kH, 1, false, code_size, gif_code_stream(gif_codes(pixels, code_size), code_size)),
             one_frame_gif(kW, kH, 1, false, 2, gif_code_stream(gif_codes(pixels, 2), 2)),
             {-2391, code_size, 2},
             0,
             1});
    }
    // A local table of 2 colours under indices up to 3; half the pixels and no end code; code size 0.
    const std::string faults = QVX_TESTDATA_DIR "/faults/";
    cases.push_back(
        {"gif-index-past-table.gif", read_file(faults + "gif-index-past-table.gif"), {}, {-2051, 3, 2}, 0x01, 1});
    cases.push_back(
        {"gif-frame-cut-short.gif", read_file(faults + "gif-frame-cut-short.gif"), {}, {-2650, 4, 8}, 0x0F, 4});
    cases.push_back(
        {"gif-code-size-zero.gif", read_file(faults + "gif-code-size-zero.gif"), {}, {-2391, 0, 2}, 0x0F, 1});

    const std::string file = dir.file("damaged.gif"), twin = dir.file("twin.gif");
    for (const damaged& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.empty());
        write_file(file, c.file);
        px.PX_error_clear();
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(file.c_str(), &image), 0) << px.first_error();
        EXPECT_EQ(warnings(), std::vector<std::vector<int64_t>>{c.warning});
        const std::vector<uint8_t> ours = indices(image);
        px.PX_image_delete(image);
        if (c.mask != 0) {
            std::vector<uint8_t> theirs = peer(file, true, "p");
            for (auto& p : theirs) p &= c.mask;
            EXPECT_EQ(ours.size(), theirs.size());
            EXPECT_TRUE(ours == theirs) << "not the pixels Pillow reads";
        } else {
            EXPECT_EQ(ours.size(), size_t{kW} * kH);
        }

        // The animated GIF source composes the frame with the same word.
        PXMultHandle* handle = nullptr;
        ASSERT_EQ(m.PX_mult_open_file(file.c_str(), &handle), 0) << px.first_error();
        px.PX_error_clear();
        ASSERT_EQ(m.PX_mult_frame_image_get(handle, 0, &image), 0) << px.first_error();
        EXPECT_EQ(warnings(), std::vector<std::vector<int64_t>>{c.warning}) << "frame of the animated source";
        px.PX_image_delete(image);
        m.PX_mult_close(handle);

        // Part of the page: a rectangle over the damage, a smaller size, a colour reduction.
        int64_t w = 0, h = 0, bits = 0;
        {
            HIORRA whole = nullptr;
            ASSERT_EQ(px.PX_load_file(file.c_str(), &whole), 0);
            px.PX_image_dimensions_get(whole, &w, &h, &bits);
            px.PX_image_delete(whole);
        }
        for (const char* part : {"rectangle", "size", "reduction"}) {
            SCOPED_TRACE(part);
            const std::string p = part;
            if (p == "rectangle") PX_load_rect_set(1, c.rect_top, w - 2, h - c.rect_top);
            if (p == "size") PX_load_size_set(w / 2, h / 2);
            if (p == "reduction") PX_load_color_reduction_set(4);
            px.PX_error_clear();
            image = nullptr;
            const int32_t status = px.PX_load_file(file.c_str(), &image);
            const auto said = warnings();
            PX_load_rect_set(0, 0, 0, 0);
            PX_load_size_set(0, 0);
            PX_load_color_reduction_set(0);
            EXPECT_EQ(status, 0) << px.first_error();
            EXPECT_EQ(said, std::vector<std::vector<int64_t>>{c.warning});
            if (image) px.PX_image_delete(image);
        }

        if (c.twin.empty()) continue;
        write_file(twin, c.twin);
        px.PX_error_clear();
        image = nullptr;
        ASSERT_EQ(px.PX_load_file(twin.c_str(), &image), 0) << px.first_error();
        EXPECT_TRUE(warnings().empty()) << "the sound twin warns";
        int64_t tw = 0, th = 0;
        const std::vector<uint8_t> rgb = px.page_rgb(image, &tw, &th);
        px.PX_image_delete(image);
        const std::vector<uint8_t> peer_rgb = peer(twin, false, "rgb");
        EXPECT_EQ(peer_rgb.size(), size_t{3} * kW * kH);
        EXPECT_TRUE(rgb == peer_rgb) << "the sound twin is not Pillow's picture";
    }
}

}  // namespace
