// The bitmap the metafile tests play into. Test code only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/metafile/metafile.h"

namespace platform::metafile::testing {

// A white 24-bit DIB section of w x h selected into a memory context, for a play to draw into.
struct target {
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bm = nullptr;
    win::HGDIOBJ old = nullptr;
    int w, h;
    target(int width, int height) : w(width), h(height) {
        win::BITMAPINFO bi{};
        bi.bmiHeader = {40, w, h, 1, 24, 0, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bm = win::CreateDIBSection(dc, &bi, win::DIB_RGB_COLORS, &bits, nullptr, 0);
        old = win::SelectObject(dc, bm);
        win::PatBlt(dc, 0, 0, w, h, win::WHITENESS);
    }
    ~target() {
        win::SelectObject(dc, old);
        win::DeleteObject(bm);
        win::DeleteDC(dc);
    }
    target(const target&) = delete;
    target& operator=(const target&) = delete;
    win::COLORREF at(int x, int y) const { return win::GetPixel(dc, x, y); }
    // The box of the black pixels (left > right when there are none).
    win::RECT ink() const {
        win::RECT r{w, h, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y) == 0) {
                    r.left = std::min<win::LONG>(r.left, x), r.top = std::min<win::LONG>(r.top, y);
                    r.right = std::max<win::LONG>(r.right, x + 1), r.bottom = std::max<win::LONG>(r.bottom, y + 1);
                }
        return r;
    }
};

// An enhanced metafile's bytes played into box of the target; false when they do not load or play.
inline bool play_enhanced(const std::vector<uint8_t>& data, target& t, win::RECT box) {
    win::HENHMETAFILE mf = win::SetEnhMetaFileBits(static_cast<win::UINT>(data.size()), data.data());
    const bool ok = mf && win::PlayEnhMetaFile(t.dc, mf, &box);
    if (mf) win::DeleteEnhMetaFile(mf);
    return ok;
}

}  // namespace platform::metafile::testing
