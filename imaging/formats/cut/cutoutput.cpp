// CUT writing: the page converted to 8-bit indices, the header from the page and each row coded
// as a counted line of runs and literals.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cut_pvt.h"
#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

constexpr const char* kOwner = "CUT";

int32_t cut_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {{PX_COLORSPACE_INDEXED, 8}};
    return FC_layouts_choose(source, kLayouts, 1, out);
}

// Offers one header field as its tag and its item. Every field is structural: an application's
// different value is not taken, and is answered with a warning.
void offer_field(IO_context* io, int32_t index, uint16_t value) {
    const int32_t number = CUT_ITEM_FIRST + index;
    uint16_t tagged = value;
    bool changed = IO_tag_word_get(io, static_cast<uint32_t>(number), &tagged) && tagged != value;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* answer_value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, CUT_ITEM_NAMES[index], number, 2, &value, METAD_UINT16, 1, 1,
                                  &answer_value, &type, &count, &size, &answer);
    int64_t v = value;
    if (answer && answer_value && metad_value_integer(type, answer_value, count, size, &v)) changed |= v != value;
    KR_memm_free_all(tag, __FILE__, __LINE__);
    if (changed) {
        const std::string text =
            std::string("Metadata: R/O property \"") + CUT_ITEM_NAMES[index] + "\" can't be changed";
        KR_WARN(KR_E_4750, FMT_CUT, number, text.c_str());
    }
}

}  // namespace

int64_t CUT_line_encode(const uint8_t* s, int64_t n, uint8_t* out) {
    int64_t o = 0, i = 0;
    while (i < n) {
        if (n - i >= 3 && s[i] == s[i + 1]) {
            int64_t k = 2;
            while (i + k < n && k < CUT_PACKET_MAX && s[i + k] == s[i]) ++k;
            out[o++] = static_cast<uint8_t>(CUT_RUN | k);
            out[o++] = s[i];
            i += k;
            continue;
        }
        // A literal: it goes on past lone pairs of equal bytes and ends just before three equal
        // bytes; the last byte of a line is a literal of its own.
        int64_t j = i + 1, end = 0;
        for (;;) {
            if (j >= n) {
                end = n - 1 > i ? n - 1 : n;
                break;
            }
            if (j - i >= CUT_PACKET_MAX) {
                end = j;
                break;
            }
            if (s[j] != s[j - 1]) {
                ++j;
                continue;
            }
            if (j + 1 < n && s[j + 1] != s[j] && j + 2 - i <= CUT_PACKET_MAX) {
                j += 2;
                continue;
            }
            end = std::max(j - 1, i + 1);
            break;
        }
        out[o++] = static_cast<uint8_t>(end - i);
        std::memcpy(out + o, s + i, static_cast<size_t>(end - i));
        o += end - i;
        i = end;
    }
    out[o++] = 0;
    return o;
}

int32_t CUT_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, cut_layouts, nullptr, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t depth = DIB_bit_depth_get(info);
    if (depth != 8) return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, depth, 0);
    // Sizes are 16-bit fields, and readers take no more than 32768: a page beyond is refused,
    // never cut.
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    if (w <= 0 || h <= 0 || w > CUT_SIZE_MAX || h > CUT_SIZE_MAX)
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    const uint16_t v[3] = {static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0};
    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_CUT), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    for (int i = 0; i < 3; ++i) offer_field(io, i, v[i]);
    IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_CUT), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    if (KR_error_check()) return KR_error_check();

    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    uint8_t head[CUT_HEADER_SIZE];
    for (int i = 0; i < 3; ++i) store_le16(head + 2 * i, v[i]);
    if (!IOb_write_all(b.get(), head, CUT_HEADER_SIZE)) return KR_FAIL(KR_E_CANT_WRITE_HEADER, CUT_HEADER_SIZE, 0);
    // The count word, then the line's codes.
    std::vector<uint8_t> line(static_cast<size_t>(2 + CUT_line_room(w)));
    for (int64_t y = 0; y < h; ++y) {
        void* p = nullptr;
        if (IO_raster_convert_get(io, y, &p) != 0 || !p) {
            if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
            return KR_error_check();
        }
        const int64_t coded = CUT_line_encode(static_cast<const uint8_t*>(p), w, line.data() + 2);
        if (coded > CUT_LINE_BYTES_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, coded, y);
        store_le16(line.data(), static_cast<uint16_t>(coded));
        if (!IOb_write_all(b.get(), line.data(), coded + 2)) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, coded, y);
    }
    const int64_t expected = IOb_tell64(b.get());
    if (b.done() != 0) return KR_error_check();
    if (IO_tell(io) != expected) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}
