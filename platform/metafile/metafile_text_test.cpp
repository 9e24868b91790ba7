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
        HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
        ASSERT_NE(mf, nullptr);
        const RECT r{0, 0, 100, 100};
        ASSERT_TRUE(PlayEnhMetaFile(t.dc, mf, &r));
        DeleteEnhMetaFile(mf);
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
