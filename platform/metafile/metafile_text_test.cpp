// Text records of the players: a standard metafile's font with an escapement draws its run turned,
// and an enhanced metafile's UTF-16 text draws characters the ANSI code page lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/common/byte_order.h"
#include "platform/metafile/metafile.h"
#include "platform/metafile/testing.h"
#include "play_target.h"

namespace {

using namespace win;
using namespace platform::metafile::testing;

// CREATEFONTINDIRECT with an escapement (tenths of a degree).
bytes font_params(int16_t height, int16_t escapement, const std::string& face) {
    bytes p;
    for (int16_t v : {height, int16_t{0}, escapement, escapement, int16_t{400}})
        append_le16(p, static_cast<uint16_t>(v));
    for (int i = 0; i < 8; ++i) p.push_back(0);
    p.insert(p.end(), face.begin(), face.end());
    p.resize(p.size() + 2 - face.size() % 2, 0);
    return p;
}

TEST(MetafileText, AStandardFontsEscapementTurnsItsRun) {
    for (int16_t escapement : {int16_t{0}, int16_t{900}}) {
        SCOPED_TRACE(escapement);
        wmf_writer w;
        w.window(0, 0, 300, 300).bk_mode(TRANSPARENT);
        w.record_bytes(0x02FB, font_params(-24, escapement, "Liberation Sans")).select(0);
        w.text(150, 200, "HHHHHHHH");
        const bytes data = w.build();
        HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(data.size()), data.data());
        ASSERT_NE(mf, nullptr);
        target t(300, 300);
        ASSERT_TRUE(PlayMetaFile(t.dc, mf));
        DeleteMetaFile(mf);
        const RECT ink = t.ink();
        ASSERT_LT(ink.left, ink.right);
        const LONG wide = ink.right - ink.left, tall = ink.bottom - ink.top;
        if (escapement == 0) {
            EXPECT_GT(wide, tall);
            EXPECT_GE(ink.top, 198);
        } else {
            EXPECT_GT(tall, wide);
            EXPECT_LE(ink.bottom, 202);  // upwards from the point
        }
    }
}

TEST(MetafileText, EnhancedUtf16TextKeepsCharactersTheCodePageLacks) {
    auto play = [](const std::u16string& s, target& t) {
        emf_writer e(2540, 2540, 1000, 1000, 254, 254);
        e.font(1, -28, "Liberation Sans").select(1).text_w(10, 10, s);
        const bytes data = e.build();
        ASSERT_TRUE(play_enhanced(data, t, {0, 0, 100, 100}));
    };
    target greek(100, 100), marks(100, 100);
    play(u"\u03a9\u03bb\u0416", greek);
    play(u"???", marks);
    int differ = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) differ += GetPixel(greek.dc, x, y) != GetPixel(marks.dc, x, y);
    EXPECT_GT(differ, 50);
    EXPECT_LT(greek.ink().left, greek.ink().right);
}

}  // namespace

namespace {

// The runs of black columns of a play, each [first, last + 1).
std::vector<std::pair<int, int>> ink_columns(const target& t) {
    std::vector<std::pair<int, int>> out;
    bool in = false;
    for (int x = 0; x <= t.w; ++x) {
        bool any = false;
        for (int y = 0; x < t.w && y < t.h && !any; ++y) any = t.at(x, y) == 0;
        if (any && !in) out.push_back({x, x});
        if (!any && in) out.back().second = x;
        in = any;
    }
    return out;
}

bool play(const bytes& data, bool enhanced, target& t) {
    if (enhanced) {
        HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
        const RECT r{0, 0, 200, 200};  // two pixels a reference pixel
        const bool ok = mf && PlayEnhMetaFile(t.dc, mf, &r);
        DeleteEnhMetaFile(mf);
        return ok;
    }
    HMETAFILE mf = SetMetaFileBitsEx(static_cast<UINT>(data.size()), data.data());
    const bool ok = mf && PlayMetaFile(t.dc, mf);
    DeleteMetaFile(mf);
    return ok;
}

// Text at (40, 40) of a picture of 150 units (27, 27 of 100 enhanced) played at two pixels a unit: a standard
// metafile's META_EXTTEXTOUT (an advance a byte) and an enhanced one's EMR_EXTTEXTOUTW (a UTF-16 unit). An array the
// record cannot hold is not read: the record is not drawn and is listed once.
bytes spaced_text(bool enhanced, const std::string& s, const std::vector<int>& dx, bool cut = false) {
    if (enhanced) {
        emf_writer e(2540, 2540, 1000, 1000, 254, 254);  // 100 reference pixels, one a unit
        e.font(1, -12, "Liberation Sans").select(1).record(18, {TRANSPARENT});
        std::vector<int32_t> d(dx.begin(), dx.end());
        e.text_w(27, 27, std::u16string(s.begin(), s.end()), d);
        bytes out = e.build();
        if (cut) {
            // The array's offset moved past the record's end (the last record before the end one).
            const size_t end = out.size() - 20;
            size_t at = load_le32(out.data() + 4);
            while (at + 8 <= end && load_le32(out.data() + at) != 84) at += load_le32(out.data() + at + 4);
            store_le32(out.data() + at + 72, load_le32(out.data() + at + 4) - 4);
        }
        return out;
    }
    wmf_writer w;
    w.map_mode(MM_ANISOTROPIC).window(0, 0, 150, 150).record(0x020E, {300, 300});
    w.record_bytes(0x02FB, font_params(-12, 0, "Liberation Sans")).select(0).bk_mode(TRANSPARENT);
    std::vector<int16_t> d(dx.begin(), dx.end());
    if (cut) d.pop_back();
    w.ext_text(40, 40, s, d);
    return w.build();
}

TEST(MetafileText, SpacingArraysPlaceEachCharacter) {
    struct spacing_case {
        const char* name;
        bool enhanced;
        int scale;  // device pixels a unit
    };
    const spacing_case cases[] = {{"standard", false, 2}, {"enhanced", true, 2}};
    const std::string text = "HIW";
    const std::vector<int> dx{30, 20, 5};
    for (const spacing_case& c : cases) {
        SCOPED_TRACE(c.name);
        target spaced(300, 300);
        ASSERT_TRUE(play(spaced_text(c.enhanced, text, dx), c.enhanced, spaced));
        EXPECT_TRUE(platform::metafile::undrawn_records().empty());
        const auto glyphs = ink_columns(spaced);
        ASSERT_EQ(glyphs.size(), 3u);
        int advance = 0;
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(text[k]);
            target alone(300, 300);
            ASSERT_TRUE(play(spaced_text(c.enhanced, text.substr(k, 1), {}), c.enhanced, alone));
            const auto own = ink_columns(alone);
            ASSERT_EQ(own.size(), 1u);
            EXPECT_EQ(glyphs[k].first - own[0].first, c.scale * advance);
            advance += dx[k];
        }
        // An array one advance short of the text is not read past the record.
        target cut(300, 300);
        ASSERT_TRUE(play(spaced_text(c.enhanced, text, dx, true), c.enhanced, cut));
        EXPECT_LT(cut.ink().right, cut.ink().left);
        EXPECT_EQ(platform::metafile::undrawn_records(), std::vector<uint32_t>{c.enhanced ? 84u : 0x0A32u});
    }
}

}  // namespace

namespace {

// A text record's rectangle: ETO_OPAQUE fills it with the background colour (a record without
// text too, as one clearing a field), ETO_CLIPPED keeps the text's ink inside it; without the flags
// the rectangle is nothing. Large text from near the corner across the rectangle (20, 30) - (60, 70)
// of the 100-pixel play.
TEST(MetafileText, ARecordsRectangleIsFilledAndClipsItsText) {
    struct rect_case {
        const char* name;
        uint16_t options;
        const char* text;
    };
    const rect_case cases[] = {{"opaque", ETO_OPAQUE, "WM"},
                               {"opaque without text", ETO_OPAQUE, ""},
                               {"clipped", ETO_CLIPPED, "WM"},
                               {"opaque and clipped", ETO_OPAQUE | ETO_CLIPPED, "WM"},
                               {"neither", 0, "WM"}};
    constexpr COLORREF kBlue = 0x00FF4000;
    for (bool enhanced : {false, true}) {
        for (const rect_case& c : cases) {
            SCOPED_TRACE(std::string(enhanced ? "enhanced " : "standard ") + c.name);
            const std::string s = c.text;
            bytes data;
            if (enhanced) {
                // Played at two pixels a unit: the same picture in half the units.
                emf_writer e(2540, 2540, 1000, 1000, 254, 254);
                e.font(1, -30, "Liberation Sans").select(1).record(18, {TRANSPARENT}).record(25, {int32_t{kBlue}});
                e.text_w(3, 3, std::u16string(s.begin(), s.end()), {}, c.options, {10, 15, 30, 35});
                data = e.build();
            } else {
                wmf_writer w;
                w.map_mode(MM_ANISOTROPIC).window(0, 0, 100, 100).record(0x020E, {100, 100});
                w.record_bytes(0x02FB, font_params(-60, 0, "Liberation Sans")).select(0).bk_mode(TRANSPARENT);
                w.record(0x0201, {static_cast<int16_t>(kBlue & 0xFFFF), static_cast<int16_t>(kBlue >> 16)});
                std::vector<int16_t> p{5, 5, static_cast<int16_t>(s.size()), static_cast<int16_t>(c.options)};
                if (c.options) p.insert(p.end(), {20, 30, 60, 70});
                for (size_t k = 0; k < s.size(); k += 2)
                    p.push_back(static_cast<int16_t>(static_cast<uint8_t>(s[k]) |
                                                     (k + 1 < s.size() ? static_cast<uint8_t>(s[k + 1]) << 8 : 0)));
                w.record(0x0A32, p);
                data = w.build();
            }
            target t(100, 100);
            ASSERT_TRUE(play(data, enhanced, t));
            EXPECT_TRUE(platform::metafile::undrawn_records().empty());
            int blue_inside = 0, blue_outside = 0, ink_inside = 0, ink_outside = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    const bool inside = x >= 20 && x < 60 && y >= 30 && y < 70;
                    const COLORREF v = t.at(x, y);
                    (inside ? blue_inside : blue_outside) += v == kBlue;
                    (inside ? ink_inside : ink_outside) += v == 0;
                }
            const bool opaque = (c.options & ETO_OPAQUE) != 0, clipped = (c.options & ETO_CLIPPED) != 0;
            EXPECT_EQ(blue_outside, 0);
            if (opaque)
                EXPECT_EQ(blue_inside + ink_inside, 40 * 40);
            else
                EXPECT_EQ(blue_inside, 0);
            if (s.empty()) continue;
            EXPECT_GT(ink_inside, 0);
            if (clipped)
                EXPECT_EQ(ink_outside, 0);
            else
                EXPECT_GT(ink_outside, 0);
        }
    }
}

}  // namespace

namespace {

// The top row of ink in columns [first, last) of a play.
int ink_top(const target& t, std::pair<int, int> columns) {
    for (int y = 0; y < t.h; ++y)
        for (int x = columns.first; x < columns.second; ++x)
            if (t.at(x, y) == 0) return y;
    return -1;
}

// ETO_PDY: the spacing array holds (x, y) pairs, each y moving the next character up the page by
// that many units; the x advances place the characters as a plain array does. Text at (40, 40)
// played at two pixels a unit, against each character drawn alone there.
TEST(MetafileText, PairedSpacingArraysMoveCharactersUp) {
    const std::string text = "HIW";
    const std::vector<int> pairs{30, 0, 20, 10, 5, -6};
    const auto make = [&](bool enhanced, const std::string& s, const std::vector<int>& dx) {
        if (enhanced) {
            emf_writer e(2540, 2540, 1000, 1000, 254, 254);
            e.font(1, -12, "Liberation Sans").select(1).record(18, {TRANSPARENT});
            e.text_w(27, 27, std::u16string(s.begin(), s.end()), std::vector<int32_t>(dx.begin(), dx.end()),
                     dx.empty() ? 0 : ETO_PDY);
            return e.build();
        }
        wmf_writer w;
        w.map_mode(MM_ANISOTROPIC).window(0, 0, 150, 150).record(0x020E, {300, 300});
        w.record_bytes(0x02FB, font_params(-12, 0, "Liberation Sans")).select(0).bk_mode(TRANSPARENT);
        std::vector<int16_t> p{40, 40, static_cast<int16_t>(s.size()), static_cast<int16_t>(dx.empty() ? 0 : ETO_PDY)};
        for (size_t k = 0; k < s.size(); k += 2)
            p.push_back(static_cast<int16_t>(static_cast<uint8_t>(s[k]) |
                                             (k + 1 < s.size() ? static_cast<uint8_t>(s[k + 1]) << 8 : 0)));
        for (int d : dx) p.push_back(static_cast<int16_t>(d));
        w.record(0x0A32, p);
        return w.build();
    };
    for (bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced ? "enhanced" : "standard");
        target spaced(300, 300);
        ASSERT_TRUE(play(make(enhanced, text, pairs), enhanced, spaced));
        EXPECT_TRUE(platform::metafile::undrawn_records().empty());
        const auto glyphs = ink_columns(spaced);
        ASSERT_EQ(glyphs.size(), 3u);
        int advance = 0, rise = 0;
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(text[k]);
            target alone(300, 300);
            ASSERT_TRUE(play(make(enhanced, text.substr(k, 1), {}), enhanced, alone));
            const auto own = ink_columns(alone);
            ASSERT_EQ(own.size(), 1u);
            EXPECT_EQ(glyphs[k].first - own[0].first, 2 * advance);
            EXPECT_EQ(ink_top(alone, own[0]) - ink_top(spaced, glyphs[k]), 2 * rise);
            advance += pairs[2 * k];
            rise += pairs[2 * k + 1];
        }
    }
}

}  // namespace
