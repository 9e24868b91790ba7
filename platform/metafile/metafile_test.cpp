// The metafile stand-in: generated standard and enhanced metafiles played into 24-bit DIB sections
// and probed at pixels; the handle calls; hostile records (a table) end the play with
// ERROR_INVALID_DATA, quickly, while escapes and unknown records are skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "platform/common/byte_order.h"
#include "platform/metafile/metafile.h"
#include "platform/metafile/testing.h"
#include "play_target.h"

namespace {

using namespace win;
using namespace platform::metafile::testing;

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 160, 0), kWhite = RGB(255, 255, 255);

// Plays a standard metafile with its window fitted to the target, as the WMF reader does.
BOOL play_fitted(target& t, const bytes& wmf, int units_w, int units_h, int w, int h) {
    HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(wmf.size()), wmf.data());
    if (!mf) return 0;
    SetMapMode(t.dc, MM_ANISOTROPIC);
    SetWindowExtEx(t.dc, units_w, units_h, nullptr);
    SetViewportExtEx(t.dc, w, h, nullptr);
    const BOOL ok = PlayMetaFile(t.dc, mf);
    SetMapMode(t.dc, MM_TEXT);
    DeleteMetaFile(mf);
    return ok;
}

uint32_t checker(int x, int y) { return ((x / 2 + y / 2) % 2) ? 0x0000FF : 0xFFFF00; }

TEST(MetafileStandard, ShapesTextAndBitmapLandWhereTheMappingPutsThem) {
    // 1000 x 1000 units onto 100 x 100 pixels.
    wmf_writer w;
    w.window(0, 0, 1000, 1000);
    w.pen(0, 0, kBlue).brush(kRed).select(0).select(1);
    w.rectangle(100, 100, 400, 300);
    w.brush(kGreen).select(2).ellipse(500, 500, 900, 900);
    w.polygon({{100, 600}, {400, 600}, {100, 900}});
    w.stretch_dib(600, 100, 200, 200, dib(8, 8, checker));
    w.font(-200, "Liberation Sans").select(3).text_colour(0).bk_mode(TRANSPARENT).text(500, 320, "WWW");
    target t(100, 100);
    ASSERT_TRUE(play_fitted(t, w.build(), 1000, 1000, 100, 100));
    EXPECT_EQ(t.at(25, 20), kRed);              // inside the rectangle
    EXPECT_EQ(t.at(10, 15), kBlue);             // its outline
    EXPECT_EQ(t.at(45, 20), kWhite);            // outside it
    EXPECT_EQ(t.at(70, 70), kGreen);            // the ellipse's middle
    EXPECT_EQ(t.at(52, 52), kWhite);            // its box's corner
    EXPECT_EQ(t.at(15, 65), kGreen);            // inside the triangle
    EXPECT_EQ(t.at(35, 85), kWhite);            // beyond its hypotenuse
    EXPECT_EQ(t.at(61, 11), RGB(255, 255, 0));  // the checker's first cell (yellow)
    EXPECT_EQ(t.at(66, 11), kBlue);             // the next cell is blue
    // The text darkens some pixels below its origin.
    int dark = 0;
    for (int y = 32; y < 52; ++y)
        for (int x = 50; x < 100; ++x) dark += t.at(x, y) == RGB(0, 0, 0);
    EXPECT_GT(dark, 20);
}

TEST(MetafileStandard, SaveRestoreAndObjectSlots) {
    wmf_writer w;
    w.brush(kRed).brush(kGreen);     // slots 0 and 1
    w.select(0).record(0x001E, {});  // SaveDC with the red brush
    w.select(1).rectangle(0, 0, 10, 10);
    w.record(0x0127, {-1});    // RestoreDC: red again
    w.remove(1).brush(kBlue);  // the freed slot 1 is taken by the blue brush
    w.rectangle(10, 0, 20, 10).select(1).rectangle(20, 0, 30, 10);
    target t(30, 10);
    HGDIOBJ np = SelectObject(t.dc, GetStockObject(NULL_PEN));
    ASSERT_TRUE(play_fitted(t, w.build(), 1, 1, 1, 1));
    SelectObject(t.dc, np);
    EXPECT_EQ(t.at(5, 5), kGreen);
    EXPECT_EQ(t.at(15, 5), kRed);
    EXPECT_EQ(t.at(25, 5), kBlue);
}

TEST(MetafileStandard, PatternBrushesTileFromTheDeviceOrigin) {
    wmf_writer w;
    bytes params = {5, 0, 0, 0};  // BS_DIBPATTERN, DIB_RGB_COLORS
    const bytes tile = dib(8, 8, checker);
    params.insert(params.end(), tile.begin(), tile.end());
    w.record_bytes(0x0142, params).select(0).rectangle(0, 0, 17, 17);
    // Saved states share the pattern: a file of saves costs no copies of it.
    for (int i = 0; i < 20000; ++i) w.record(0x001E, {});
    w.rectangle(0, 0, 17, 17);
    target t(16, 16);
    HGDIOBJ np = SelectObject(t.dc, GetStockObject(NULL_PEN));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(play_fitted(t, w.build(), 1, 1, 1, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    SelectObject(t.dc, np);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t rgb = checker(x % 8, y % 8);
            EXPECT_EQ(t.at(x, y), RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)) << x << "," << y;
        }
}

TEST(MetafileEnhanced, FrameFillsThePlayRectangle) {
    // A frame of 2540 x 2540 hundredths of a millimetre (an inch) on a 100-dpi reference.
    emf_writer e(2540, 2540, 1000, 1000, 254, 254);
    e.pen(1, 0, 0, kBlue).brush(2, kRed).select(1).select(2);
    e.rectangle(10, 10, 50, 40);
    e.brush(3, kGreen).select(3).ellipse(50, 50, 90, 90);
    e.polygon16({{10, 60}, {40, 60}, {10, 90}});
    e.stretch_dibits(60, 10, 20, 20, dib(8, 8, checker));
    e.select(0x80000000u | NULL_PEN).bitblt(0, 92, dib(4, 4, [](int, int) { return 0x00FF00; }));
    e.font(4, -12, "Liberation Sans").select(4).text_w(55, 40, u"WW");
    const bytes data = e.build();
    HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(GetEnhMetaFileBits(mf, 0, nullptr), data.size());
    bytes back(data.size());
    EXPECT_EQ(GetEnhMetaFileBits(mf, static_cast<UINT>(back.size()), back.data()), data.size());
    EXPECT_EQ(back, data);
    // Played into twice the frame's size: everything scales by 2.
    target t(200, 200);
    const RECT r{0, 0, 200, 200};
    ASSERT_TRUE(PlayEnhMetaFile(t.dc, mf, &r));
    EXPECT_EQ(t.at(40, 40), kRed);
    EXPECT_EQ(t.at(20, 50), kBlue);
    EXPECT_EQ(t.at(110, 60), kWhite);
    EXPECT_EQ(t.at(140, 140), kGreen);
    EXPECT_EQ(t.at(30, 130), kGreen);
    EXPECT_EQ(t.at(70, 170), kWhite);
    EXPECT_EQ(t.at(121, 21), RGB(255, 255, 0));
    EXPECT_EQ(t.at(131, 21), kBlue);
    EXPECT_EQ(t.at(3, 187), RGB(0, 255, 0));  // the blit, 4 x 4 doubled
    int dark = 0;
    for (int y = 60; y < 110; ++y)
        for (int x = 110; x < 200; ++x) dark += t.at(x, y) == RGB(0, 0, 0);
    EXPECT_GT(dark, 20);
    EXPECT_TRUE(DeleteEnhMetaFile(mf));
    EXPECT_FALSE(DeleteEnhMetaFile(mf));
}

// The records an enhanced play skips are listed once a kind, unless they draw nothing here (the
// header, comments, palettes, colour management, escapes, state records at the values the canvas
// keeps); the drawing around them is made.
TEST(MetafileEnhanced, RecordsNotDrawnAreListedOncePerKind) {
    bytes jpeg = dib(4, 4, checker);
    store_le32(jpeg.data() + 16, 4);  // BI_JPEG
    struct skipped_case {
        const char* name;
        std::function<void(emf_writer&)> add;
        std::vector<uint32_t> listed;
    };
    const skipped_case cases[] = {
        {"comment",
         [](emf_writer& e) {
             e.record(70, {4, 0x41424344});
         },
         {}},
        {"mapper flags, palette, colour management",
         [](emf_writer& e) { e.record(16, {1}).record(48, {int32_t(0x8000000F)}).record(52, {}).record(98, {1}); },
         {}},
        {"escape",
         [](emf_writer& e) {
             e.record(106, {1, 4, 0});
         },
         {}},
        {"state at the canvas's own values",
         [](emf_writer& e) {
             e.record(58, {10}).record(13, {0, 0}).record(115, {0}).record(120, {0, 0});
         },
         {}},
        {"clip reset",
         [](emf_writer& e) {
             e.record(75, {0, 5});
         },
         {}},
        {"state the canvas does not keep", [](emf_writer& e) { e.record(58, {4}).record(115, {1}); }, {58, 115}},
        {"region fills",
         [](emf_writer& e) {
             e.record(71, {0, 0, 9, 9, 0, 1}).record(74, {0, 0, 9, 9, 0});
         },
         {71, 74}},
        {"region clip",
         [](emf_writer& e) {
             e.record(75, {32, 1, 32, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         },
         {75}},
        {"blits and fills it lacks",
         [](emf_writer& e) {
             e.record(78, {0, 0, 9, 9}).record(79, {0}).record(114, {0}).record(118, {0});
         },
         {78, 79, 114, 118}},
        {"a JPEG bitmap", [&jpeg](emf_writer& e) { e.stretch_dibits(0, 0, 8, 8, jpeg); }, {81}},
        {"unknown record",
         [](emf_writer& e) {
             e.record(250, {1, 2});
         },
         {250}},
        // Each kind once, in the order first met.
        {"repeats",
         [](emf_writer& e) { e.record(72, {0}).record(71, {0}).record(72, {0}).record(250, {}); },
         {72, 71, 250}},
    };
    for (const skipped_case& c : cases) {
        SCOPED_TRACE(c.name);
        emf_writer e(2540, 2540, 1000, 1000, 254, 254);
        e.brush(1, kRed).select(1).select(0x80000000u | NULL_PEN);
        c.add(e);
        e.rectangle(40, 40, 80, 80);
        const bytes data = e.build();
        HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
        ASSERT_NE(mf, nullptr);
        target t(100, 100);
        const RECT r{0, 0, 100, 100};
        ASSERT_TRUE(PlayEnhMetaFile(t.dc, mf, &r));
        DeleteEnhMetaFile(mf);
        EXPECT_EQ(platform::metafile::undrawn_records(), c.listed);
        EXPECT_EQ(t.at(60, 60), kRed);
    }
}

TEST(MetafileHandles, StandardBytesBehindAnEnhancedHandleFailWithInvalidData) {
    wmf_writer w;
    w.rectangle(0, 0, 5, 5);
    const bytes data = w.build();
    METAFILEPICT pict{MM_ANISOTROPIC, 0, 0, nullptr};
    target t(10, 10);
    HENHMETAFILE e = SetWinMetaFileBits(static_cast<UINT>(data.size()), data.data(), t.dc, &pict);
    ASSERT_NE(e, nullptr);
    const RECT r{0, 0, 9, 9};
    SetLastError(0);
    EXPECT_FALSE(PlayEnhMetaFile(t.dc, e, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_TRUE(DeleteEnhMetaFile(e));
    // Bytes of neither kind make no handle.
    const uint8_t junk[100] = {7, 7, 7};
    EXPECT_EQ(SetEnhMetaFileBits(sizeof junk, junk), nullptr);
    EXPECT_EQ(SetMetaFileBitsEx(sizeof junk, junk), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_FALSE(PlayMetaFile(t.dc, nullptr));
}

TEST(MetafileHostile, DrawingPastThePlaysBudgetEndsThePlay) {
    // Polygons of 6,000 points, each edge crossing the whole picture, stroked with a pen 1,000
    // pixels wide: drawing them would take minutes; the play ends as failed before it starts.
    wmf_writer w;
    w.pen(0, 1000, kBlue).brush(kRed).select(0).select(1);
    std::vector<std::pair<int, int>> zigzag;
    for (int i = 0; i < 6000; ++i) zigzag.emplace_back(i / 20, (i % 2) ? 299 : 0);
    for (int k = 0; k < 200; ++k) w.polygon(zigzag);
    target t(300, 300);
    const auto start = std::chrono::steady_clock::now();
    SetLastError(0);
    EXPECT_FALSE(play_fitted(t, w.build(), 1, 1, 1, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(t.at(150, 150), kWhite);  // nothing drawn
    // With a thin pen the same polygons are within the budget and draw.
    wmf_writer few;
    few.brush(kRed).select(0).polygon(zigzag);
    target u(300, 300);
    EXPECT_TRUE(play_fitted(u, few.build(), 1, 1, 1, 1));
    int drawn = 0;
    for (int x = 0; x < 300; ++x) drawn += u.at(x, 150) != kWhite;
    EXPECT_GT(drawn, 250);
}

TEST(MetafileHostile, SpacedTextPastThePlaysBudgetEndsThePlay) {
    // 200,000 characters of a spacing array, each laid out and drawn alone: seconds of work for a
    // file of 1.2 MB; the play ends as failed before it starts. A page of spaced text draws.
    for (const int count : {200000, 2000}) {
        SCOPED_TRACE(count);
        emf_writer e(2540, 2540, 1000, 1000, 254, 254);
        e.font(1, -2, "Liberation Sans")
            .select(1)
            .text_w(0, 50, std::u16string(static_cast<size_t>(count), u'x'),
                    std::vector<int32_t>(static_cast<size_t>(count), 0));
        const bytes data = e.build();
        HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
        ASSERT_NE(mf, nullptr);
        target t(100, 100);
        const RECT r{0, 0, 100, 100};
        const auto start = std::chrono::steady_clock::now();
        SetLastError(0);
        const BOOL played = PlayEnhMetaFile(t.dc, mf, &r);
        DeleteEnhMetaFile(mf);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        if (count > 2000) {
            EXPECT_FALSE(played);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
            EXPECT_LT(t.ink().right, t.ink().left);
        } else {
            EXPECT_TRUE(played);
            EXPECT_LT(t.ink().left, t.ink().right);
        }
    }
}

bytes record16(uint32_t words, uint16_t function, const std::vector<int16_t>& params) {
    bytes r;
    append_le32(r, words);
    append_le16(r, function);
    for (int16_t p : params) append_le16(r, static_cast<uint16_t>(p));
    return r;
}

TEST(MetafileHostile, MalformedRecordsEndThePlayQuickly) {
    struct hostile_case {
        const char* name;
        bytes file;
        bool plays;
    };
    auto standard = [](const std::function<void(wmf_writer&)>& f) {
        wmf_writer w(4);
        f(w);
        return w.build();
    };
    bytes truncated = standard([](wmf_writer& w) { w.rectangle(0, 0, 10, 10); });
    truncated.resize(truncated.size() - 8);
    bytes no_eof = standard([](wmf_writer& w) { w.rectangle(0, 0, 10, 10); });
    no_eof.resize(no_eof.size() - 6);
    emf_writer loop(100, 100);
    loop.raw({43, 0, 0, 0, 0, 0, 0, 0});  // a record of size 0
    emf_writer past(100, 100);
    past.raw({43, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    emf_writer counts(100, 100);
    counts.record(86, {0, 0, 0, 0, 0x7FFFFFFF, 0});
    emf_writer offsets(100, 100);
    offsets.record(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 5, 0x7FFFFFF0, 0, 0, 0, 0, 0, 0});
    emf_writer huge(100, 100);
    huge.rectangle(-2000000000, -2000000000, 2000000000, 2000000000)
        .ellipse(-2000000000, -2000000000, 2000000000, 2000000000)
        .record(45, {-2000000000, -2000000000, 2000000000, 2000000000, 0, 0, 10, 10});
    const hostile_case cases[] = {
        {"truncated record", truncated, false},
        {"missing end record", no_eof, false},
        {"zero-size record", standard([](wmf_writer& w) { w.raw(record16(0, 0x041B, {})); }), false},
        {"record below 3 words", standard([](wmf_writer& w) { w.raw(record16(2, 0x041B, {0})); }), false},
        {"record past the end", standard([](wmf_writer& w) {
             w.raw(record16(0x7FFFFFFF, 0x041B, {0, 0, 0, 0}));
         }),
         false},
        {"polygon count past the record", standard([](wmf_writer& w) {
             w.record(0x0324, {32000, 0, 0, 5, 5});
         }),
         false},
        {"poly-polygon counts past the record", standard([](wmf_writer& w) {
             w.record(0x0538, {2, 3, 30000, 0, 0, 1, 1, 2, 2});
         }),
         false},
        {"text longer than its record", standard([](wmf_writer& w) {
             w.record(0x0521, {400, 0x4141, 0, 0});
         }),
         false},
        {"bitmap header past the record", standard([](wmf_writer& w) {
             w.record(0x0F43, {0x20, 0xCC, 0, 1, 1, 0, 0, 1, 1, 0, 0, 40, 0});
         }),
         false},
        {"huge bitmap rows", standard([](wmf_writer& w) {
             bytes d = dib(2, 2, checker);
             store_le32(d.data() + 4, 0x7FFFFFFF);
             w.stretch_dib(0, 0, 10, 10, d);
         }),
         false},
        // Run-length codes naming a bitmap far larger than they could fill, and codes that run
        // off their rows, past the data, or skip far: drawn at once, nothing large made.
        {"run-length bitmap larger than its codes", standard([](wmf_writer& w) {
             bytes d = dib(2, 2, checker, true);
             store_le32(d.data() + 4, 16000), store_le32(d.data() + 8, 16000), store_le32(d.data() + 16, 1);
             w.stretch_dib(0, 0, 10, 10, d);
         }),
         true},
        {"run-length codes off the rows", standard([](wmf_writer& w) {
             bytes d = dib(4, 4, checker, true);
             store_le32(d.data() + 16, 1);
             d.resize(d.size() - 4 * 4);
             for (uint8_t b : {255, 1, 0, 2, 255, 255, 0, 200, 1, 0, 2}) d.push_back(b);
             w.stretch_dib(0, 0, 10, 10, d);
         }),
         true},
        {"region scans past the record", standard([](wmf_writer& w) {
             w.record(0x06FF, {0, 6, 0, 0, 0, 5, 4, 0, 0, 40, 40, 2, 0, 10});
         }),
         false},
        {"region pairs past the record", standard([](wmf_writer& w) {
             w.record(0x06FF, {0, 6, 0, 0, 0, 1, 4, 0, 0, 40, 40, 3000, 0, 10, 0, 20, 2});
         }),
         false},
        {"escapes are skipped",
         standard([](wmf_writer& w) { w.escape(0x000F, bytes(100, 0x41)).rectangle(0, 0, 1, 1); }), true},
        {"unknown records are skipped", standard([](wmf_writer& w) {
             w.record(0x7777, {1, 2, 3});
         }),
         true},
        {"enormous coordinates", standard([](wmf_writer& w) {
             w.window(0, 0, 1, 1).rectangle(-32768, -32768, 32767, 32767).ellipse(-32768, -32768, 32767, 32767);
         }),
         true},
        {"objects beyond the table", standard([](wmf_writer& w) {
             for (int i = 0; i < 10; ++i) w.brush(kRed);
             w.select(9).select(30000);
         }),
         true},
        {"enhanced zero-size record", loop.build(), false},
        {"enhanced record past the end", past.build(), false},
        {"enhanced point count past the record", counts.build(), false},
        {"enhanced text offset past the record", offsets.build(), false},
        {"enhanced enormous coordinates", huge.build(), true},
    };
    for (const hostile_case& c : cases) {
        target t(64, 64);
        const auto start = std::chrono::steady_clock::now();
        BOOL ok;
        SetLastError(0);
        if (load_le32(c.file.data()) == 1) {
            HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<UINT>(c.file.size()), c.file.data());
            ASSERT_NE(mf, nullptr) << c.name;
            const RECT r{0, 0, 63, 63};
            ok = PlayEnhMetaFile(t.dc, mf, &r);
            DeleteEnhMetaFile(mf);
        } else {
            ok = play_fitted(t, c.file, 64, 64, 64, 64);
        }
        EXPECT_EQ(ok != 0, c.plays) << c.name;
        if (!c.plays) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.name;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << c.name;
    }
}

}  // namespace

namespace {

// EMR_SETBRUSHORGEX moves where a hatched brush's tiles start: the fill with the origin at (3, 5)
// is the fill without it moved by (3, 5), and the record is not listed as skipped.
TEST(MetafileEnhanced, BrushOriginMovesTheHatch) {
    const auto played = [](bool moved, target& t) {
        emf_writer e(2540, 2540, 1000, 1000, 254, 254);
        if (moved) e.record(13, {3, 5});
        e.record(39, {1, BS_HATCHED, int32_t{kRed}, HS_DIAGCROSS}).select(1).select(0x80000000u | NULL_PEN);
        e.rectangle(0, 0, 101, 101);
        const bytes data = e.build();
        ASSERT_TRUE(play_enhanced(data, t, {0, 0, 100, 100}));
    };
    target plain(100, 100), moved(100, 100);
    played(false, plain);
    played(true, moved);
    EXPECT_TRUE(platform::metafile::undrawn_records().empty());
    int differ = 0, shifted = 0;
    for (int y = 10; y < 90; ++y)
        for (int x = 10; x < 90; ++x) {
            differ += moved.at(x, y) != plain.at(x, y);
            shifted += moved.at(x, y) != plain.at(x - 3, y - 5);
        }
    EXPECT_GT(differ, 100);
    EXPECT_EQ(shifted, 0);
}

}  // namespace
