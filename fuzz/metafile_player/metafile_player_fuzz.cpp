// Bytes as a standard or an enhanced metafile (by their first word), played into a 64 x 48 24-bit
// bitmap under a mapping the first byte picks; whatever the records say, the play ends, the
// context's state comes back, and the handles and objects are released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/gdi/testing.h"
#include "platform/metafile/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace win;
    if (size < 2 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0];
    data += 1, size -= 1;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader = {40, 64, 48, 1, 24, 0, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bm);
    const auto n = static_cast<UINT>(size);
    if (HENHMETAFILE e = SetEnhMetaFileBits(n, data)) {
        const RECT r{0, 0, 63, 47};
        PlayEnhMetaFile(dc, e, &r);
        DeleteEnhMetaFile(e);
    }
    if (HMETAFILE m = SetMetaFileBitsEx(n, data)) {
        if (mode & 1) {
            SetMapMode(dc, MM_ANISOTROPIC);
            SetWindowExtEx(dc, 1 + (mode >> 1) * 97, 1 + (mode >> 1) * 61, nullptr);
            SetViewportExtEx(dc, 64, 48, nullptr);
        }
        PlayMetaFile(dc, m);
        if (GetMapMode(dc) != ((mode & 1) ? MM_ANISOTROPIC : MM_TEXT)) std::abort();
        DeleteMetaFile(m);
    }
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    if (platform::gdi::testing::live_object_count() != 0) std::abort();
    return 0;
}
