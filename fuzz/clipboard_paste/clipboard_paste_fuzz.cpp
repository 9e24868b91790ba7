// A clipboard block from another program through the paste roads. The first byte picks where the
// rest goes: 0 CF_DIB alone, 1 the region format beside a sound 8 x 8 picture, 2 both formats.
// What must hold: no crash or leak; a paste that succeeds gives a live image whose size is the
// one the block's header names, and a region that comes with it is a valid mask; a paste that
// fails gives no image; the clipboard's dimensions agree with the paste.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dspl_clipboard.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "platform/clipboard/clipboard.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

void put(win::UINT format, const uint8_t* data, size_t size) {
    win::HGLOBAL block = win::GlobalAlloc(win::GHND, size);
    if (!block) return;
    if (size) std::memcpy(win::GlobalLock(block), data, size);
    win::GlobalUnlock(block);
    if (!win::SetClipboardData(format, block)) win::GlobalFree(block);
}

std::vector<uint8_t> sound_picture() {
    std::vector<uint8_t> b(40 + 32 * 8, 0x40);
    const win::BITMAPINFOHEADER h{40, 8, 8, 1, 32, 0, 32 * 8, 0, 0, 0, 0};
    std::memcpy(b.data(), &h, 40);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int road = data[0] % 3;
    const uint8_t* block = data + 1;
    const size_t n = size - 1;
    win::testing::reset();
    if (!win::OpenClipboard(nullptr)) return 0;
    win::EmptyClipboard();
    const std::vector<uint8_t> sound = sound_picture();
    if (road == 1)
        put(win::CF_DIB, sound.data(), sound.size());
    else
        put(win::CF_DIB, block, n);
    if (road != 0) put(ORb_clipboard_region_format(), block, n);
    win::CloseClipboard();

    KR_error_clear();
    int64_t w = -1, h = -1, bits = -1;
    const bool measured = iPX_clipboard_dimensions(&w, &h, &bits) == 0;
    KR_error_clear();
    HIORRA image = nullptr;
    const bool pasted = iPX_clipboard_paste(&image) == 0 && image;
    if (pasted) {
        if (!iPX_image_is_valid(image)) std::abort();
        if (measured && (ORb_width_get(image) != w || ORb_height_get(image) != h)) std::abort();
        PXROIRecord record;
        if (road != 0 && (ORr_NRA_get(image, &record) != 0 || !ORr_NRA_mask_validate(&record))) std::abort();
        // Merged into a small picture of its own depth and of 24 bits.
        HIORRA target = nullptr;
        if (iPX_image_create_DIB_ex(16, 16, 24, 0, nullptr, 0, &target) == 0 && target) {
            KR_error_clear();
            iPX_clipboard_paste_merge(target, 3, 2);
            iPX_clipboard_paste_merge_ex(target, -4, 5);
            iPX_image_delete(target);
        }
        iPX_image_delete(image);
    } else if (image) {
        std::abort();
    }
    KR_error_clear();
    win::testing::reset();
    return 0;
}
