#include "ip_lut.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ip_colour.h"
#include "ip_frame.h"
#include "model/gray_window.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

constexpr const char* kLutModule = "lut";

int32_t record(int32_t line, int64_t code, int64_t value1 = 0, int64_t value2 = 0) {
    KR_err_record_set(kLutModule, line, code, 0, value1, value2, nullptr);
    return static_cast<int32_t>(code);
}

}  // namespace

int32_t ORb_reduce_with_LUT_16_to_8(HIORRA image, const uint8_t* table, int32_t length) {
    PXPage* page = page_of(image);
    PXDIB* dib = page && !page->IsVector() ? page->DIBGet() : nullptr;
    if (!dib || dib->IsEmpty()) return record(707, -2080, 1024, 1);
    if (dib->ChannelCount() != 1) return record(711, -401, dib->ChannelCount(), 1);
    const int64_t depth = dib->BitsPerPixelGetSum();
    if (depth > 16 || dib->KindGet() != PX_DIB_KIND_STD) return record(734, -401, depth, 1);
    if (table && length < 0) return record(734, -401, length, 2);
    const bool wide = depth > 8;
    if (!table) {
        const uint8_t* own = nullptr;
        iPX_display_option_get(image, wide ? 8 : 22, &own);
        table = own;
        length = wide ? 65536 : 256;
    }
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    const int64_t top = (int64_t{1} << depth) - 1;
    // Without a table, signed samples are ranked by value (offset by half the range, whether or
    // not the stored pattern is sign-extended) and samples above the depth's range stay at its
    // top: shifting the bare pattern would light negative values and wrap high ones.
    const bool sgn = dib->IsSignedGet() != 0;
    const int64_t half = depth > 0 ? int64_t{1} << (depth - 1) : 0;
    return ORb_IP_recorded([&] {
        std::unique_ptr<PXDIB> made(DIB_object_create(w, h, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8)));
        made->RasterAlloc();
        made->ResolutionRecordSet(dib->ResolutionRecordGet());
        const int64_t sw = dib->StorageBitsGet() <= 8 ? 1 : 2;
        std::vector<uint8_t> in(static_cast<std::size_t>(w * sw)), out(static_cast<std::size_t>(w));
        const PXIPProgress progress(kLutModule, 806);
        for (int64_t y = 0; y < h; ++y) {
            dib->RowSegmentGet(0, y, w, in.data(), std::ssize(in), PX_PIXEL_UNPACKED);
            const uint8_t* src = in.data();
            uint8_t* dst = out.data();
            // The table roads are the display path of every deep grey page: each gets a loop of
            // its own without a test per sample that the road already answered. The loop works on
            // local copies: a byte store may alias anything the lambda holds by reference.
            if (table && sw == 2 && length >= 65536) {
                const uint8_t* const lut = table;
                const int64_t n = w;
                int64_t x = 0;
                if constexpr (std::endian::native == std::endian::little) {
                    // Rows are little-endian samples: read them whole, four at a time.
                    for (; x + 4 <= n; x += 4) {
                        uint64_t four;
                        std::memcpy(&four, src + 2 * x, 8);
                        dst[x] = lut[four & 0xFFFF];
                        dst[x + 1] = lut[(four >> 16) & 0xFFFF];
                        dst[x + 2] = lut[(four >> 32) & 0xFFFF];
                        dst[x + 3] = lut[four >> 48];
                    }
                }
                for (; x < n; ++x) dst[x] = lut[src[2 * x] | src[2 * x + 1] << 8];
            } else if (table) {
                for (int64_t x = 0; x < w; ++x) {
                    const int64_t s = sw == 1 ? src[x] : (src[2 * x] | src[2 * x + 1] << 8);
                    dst[x] = s < length ? table[s] : 0;
                }
            } else {
                for (int64_t x = 0; x < w; ++x) {
                    const int64_t s = sw == 1 ? src[x] : (int64_t{src[2 * x]} | int64_t{src[2 * x + 1]} << 8);
                    uint8_t v = 0;
                    if (s < length) {
                        const int64_t u = sgn ? (s + half) & top : std::min(s, top);
                        // Below 8 bits: scaled up.
                        v = static_cast<uint8_t>(depth >= 8 ? u >> (depth - 8) : top > 0 ? u * 255 / top : 0);
                    }
                    dst[x] = v;
                }
            }
            made->RowSegmentSet(0, y, w, out.data(), w, PX_PIXEL_UNPACKED);
            // A stop leaves the original DIB and display table: nothing half converted is installed.
            progress.tick(h - y - 1, h, h - y - 1, h);
        }
        made->Flush();
        page->DIBReplace(made.release());
        iPX_display_option_set(image, wide ? 2 : 21, nullptr);
    });
}

int32_t ORb_LUT16x8_settings_get(HIORRA image, const uint8_t** table, int32_t* low, int32_t* high) {
    const PXDIB* dib = page_dib(image);
    if (!dib || dib->IsEmpty()) return KR_error_check();
    int32_t flag = 0, excluded = 0;
    if (ORb_image_info_type_get(image) == PX_FORMAT_ID_DICOM)
        ORb_exthook_med_dcm_params_get(image, nullptr, &flag, &excluded, nullptr);
    const int64_t storage = dib->StorageBitsGet();
    if (storage != 8 && storage != 16) return record(902, -3300, 0, storage);
    const uint8_t* lut = nullptr;
    iPX_display_option_get(image, storage == 8 ? 22 : 8, &lut);
    int32_t sgn = 0;
    iPX_image_is_signed_get(image, &sgn);
    int64_t lo = 0, hi = int64_t{1} << dib->BitsPerPixelGetSum();
    if (lut) ORb_gray_LUT_min_max_calc(lut, static_cast<int32_t>(storage), sgn, flag, excluded, &lo, &hi);
    if (low) *low = static_cast<int32_t>(lo);
    if (high) *high = static_cast<int32_t>(hi);
    if (table) *table = lut;
    return KR_error_check();
}
