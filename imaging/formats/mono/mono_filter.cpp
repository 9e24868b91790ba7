// The descriptors of the MacPaint, MSP and WBMP filters, and what their readers share.
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "mono_pvt.h"
#include "runtime/kr_memm.h"

// The call is made under a tag of its own, so whatever it allocates under that tag is released
// before the return, and the caller has nothing to free. The fixed 2 stands where MONO_metad_group
// passes its kind, between the 1 that opens a group and the 3 that closes it.
void MONO_item_report(IO_context* io, const char* owner, const char* name, int32_t number, const void* value,
                      int32_t type, int32_t count) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, owner, name, number, 2, value, type, count, 0);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// The owner is passed twice, as the item's name too, and the format stands in the number's place.
// A group carries no value, hence the null with type and count 0.
void MONO_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, owner, owner, static_cast<int32_t>(format), kind, nullptr, 0, 0, 1);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// The count comes from how far the buffer's position moved, so a read that meets the end of the
// data reports what it got. An n of zero or less reads nothing and gives 0; packbits_row relies on
// that when a literal fits its row and no bytes are left to drop.
int64_t MONO_read_some(IOb_buffer* b, void* out, int64_t n) {
    const int64_t before = IOb_tell64(b);
    if (n > 0) IOb_read(b, out, static_cast<uint32_t>(n));
    return IOb_tell64(b) - before;
}

// Changes the two colours and leaves the pixel bits alone. With zero_white a zeroed row shows as
// white, which is what MAC_read counts on for rows its data does not reach. Without a palette of
// at least two entries it returns with no colour set.
void MONO_palette_set(PXDIB* info, bool zero_white) {
    DIB_palette_alloc(info);
    PXRGBQuad* entries = DIB_palette_pointer_get(info);
    if (!entries || DIB_palette_entries_get(info) < 2) return;
    const PXRGBQuad white{255, 255, 255, 0}, black{0, 0, 0, 0};
    entries[0] = zero_white ? white : black;
    entries[1] = zero_white ? black : white;
}

namespace {

// Readers only: no save compressions, none for any image.
int32_t no_codes(const PXDIB*, int32_t[4]) { return 0; }

// The WBMP writer holds 1-bit pages, uncompressed.
int32_t wbmp_codes(const PXDIB* info, int32_t codes[4]) {
    // The result is the number of codes filled in; at 0 the array is left untouched.
    if (!info || DIB_bit_depth_get(info) != 1) return 0;
    codes[0] = FLTR_COMPRESSION_NONE;
    return 1;
}

// kWbmp keeps a pointer to this table, so it must live as long as the descriptor does.
constexpr int32_t kWbmpSaveCodes[] = {FLTR_COMPRESSION_NONE};

// The base of all three descriptors: one page per file, nothing to save with, and a control block
// whose size is given although no control is named.
constexpr fltr_descriptor reader(uint32_t format, fltrm_detect_fn detect, fltrm_headerread_fn header_read,
                                 fltrm_read_fn read) {
    return fltr_descriptor{
        .format = format,
        .detect = detect,
        .header_read = header_read,
        .read = read,
        .write = nullptr,
        .page_count = single_page_count,
        .save_compressions = nullptr,
        .save_compression_count = 0,
        .image_codes = no_codes,
        .control_size = sizeof(MonoControlBlock),
        .controls = nullptr,
        .control_count = 0,
        .defaults = nullptr,
        .init = nullptr,
        .release = nullptr,
    };
}

const fltr_descriptor kMac = reader(FMT_MAC, MAC_detect, MAC_header_read, MAC_read);
const fltr_descriptor kMsp = reader(FMT_MSP, MSP_detect, MSP_header_read, MSP_read);

// Starts from the reading descriptor and adds the saving half, so the fields shared with the other
// two cannot drift apart. The writer is stored under a generic pointer type and must be cast back
// to its real signature before it is called.
const fltr_descriptor kWbmp = [] {
    fltr_descriptor d = reader(FMT_WBMP, WBMP_detect, WBMP_header_read, WBMP_read);
    d.write = reinterpret_cast<fltr_generic_fn>(WBMP_write);
    d.save_compressions = kWbmpSaveCodes;
    d.save_compression_count = static_cast<int32_t>(std::size(kWbmpSaveCodes));
    d.image_codes = wbmp_codes;
    return d;
}();

}  // namespace

// The format and the size of params are ignored: the descriptor alone decides which filter
// answers.
int32_t MAC_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kMac, query, params, out, out_size);
}

int32_t MSP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kMsp, query, params, out, out_size);
}

int32_t WBMP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kWbmp, query, params, out, out_size);
}
