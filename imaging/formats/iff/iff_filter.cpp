// The IFF filter's descriptor, its control block and the header fields' tag and item table.
#include <iterator>

#include "io/fltr_descriptor.h"
#include "io/metad_items.h"
#include "iff_pvt.h"
#include "model/dib_info.h"

// The size, the planes and the compression describe the pixels the body holds: they follow the
// image when it is saved.
const IffItem IFF_ITEMS[IFF_ITEM_COUNT] = {
    {IffField::w, 800, "Wide", METAD_UINT16, true},
    {IffField::h, 801, "High", METAD_UINT16, true},
    {IffField::x, 802, "XORG", METAD_UINT16, false},
    {IffField::y, 803, "YORG", METAD_UINT16, false},
    {IffField::planes, 804, "Planes", METAD_UINT8, true},
    {IffField::masking, 805, "Mask", METAD_UINT8, false},
    {IffField::compression, 806, "Compression", METAD_UINT8, true},
    {IffField::transparent, 811, "TranspColor", METAD_UINT16, false},
    {IffField::x_aspect, 812, "XAspect", METAD_UINT8, false},
    {IffField::y_aspect, 813, "YAspect", METAD_UINT8, false},
    {IffField::page_w, 808, "PageWidth", METAD_UINT16, false},
    {IffField::page_h, 809, "PageHeight", METAD_UINT16, false},
    {IffField::mode, 810, "ViewMode", METAD_UINT32, false},
};

// Returns a field widened to 32 bits, so that code can go through IFF_ITEMS without knowing the
// struct's types. The view mode is passed separately because it isn't part of the bitmap header. A
// new enumerator needs a case here and in IFF_field_set.
uint32_t IFF_field_get(const IffBitmapHeader& h, uint32_t mode, IffField f) {
    switch (f) {
        case IffField::w: return h.w;
        case IffField::h: return h.h;
        // Going through uint16_t keeps a negative origin within 16 bits, as its METAD_UINT16 item
        // type requires: -1 gives 65535, not 4294967295.
        case IffField::x: return static_cast<uint16_t>(h.x);
        case IffField::y: return static_cast<uint16_t>(h.y);
        case IffField::planes: return h.planes;
        case IffField::masking: return h.masking;
        case IffField::compression: return h.compression;
        case IffField::transparent: return h.transparent;
        case IffField::x_aspect: return h.x_aspect;
        case IffField::y_aspect: return h.y_aspect;
        case IffField::page_w: return static_cast<uint16_t>(h.page_width);
        case IffField::page_h: return static_cast<uint16_t>(h.page_height);
        case IffField::mode: return mode;
    }
    // Reached when f holds a value that matches no enumerator.
    return 0;
}

// The inverse of IFF_field_get. The value is cut to the field's width without a range check, so
// 0x1FF stored in an 8-bit field becomes 0xFF; the caller has to pass a value that fits.
void IFF_field_set(IffBitmapHeader* h, uint32_t* mode, IffField f, uint32_t value) {
    const auto word = static_cast<uint16_t>(value);
    const auto byte = static_cast<uint8_t>(value);
    switch (f) {
        case IffField::w: h->w = word; break;
        case IffField::h: h->h = word; break;
        // Undoes the widening of the getter: 65535 becomes -1 again.
        case IffField::x: h->x = static_cast<int16_t>(word); break;
        case IffField::y: h->y = static_cast<int16_t>(word); break;
        case IffField::planes: h->planes = byte; break;
        case IffField::masking: h->masking = byte; break;
        case IffField::compression: h->compression = byte; break;
        case IffField::transparent: h->transparent = word; break;
        case IffField::x_aspect: h->x_aspect = byte; break;
        case IffField::y_aspect: h->y_aspect = byte; break;
        case IffField::page_w: h->page_width = static_cast<int16_t>(word); break;
        case IffField::page_h: h->page_height = static_cast<int16_t>(word); break;
        // The mode takes all 32 bits, and this is the one case that writes through the mode
        // pointer.
        case IffField::mode: *mode = value; break;
    }
}

namespace {

// The writer holds 1, 4, 8 and 24 bits per pixel, raw or ByteRun1-coded.
int32_t iff_image_codes(const PXDIB* info, int32_t codes[4]) {
    // The result is the number of codes filled in. For a null image or another depth it is 0 and
    // the array is left untouched; otherwise the first two of its four places are set.
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
    codes[0] = FLTR_COMPRESSION_NONE;
    codes[1] = FLTR_COMPRESSION_RLE;
    return 2;
}

// The same two codes as in iff_image_codes, here without regard to an image's depth; a change to
// one list belongs in the other too.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE};

// IFF_write is stored under a generic function type, so it must be cast back to its real type
// before it is called. The save count is taken from the array and follows it when codes are added.
const fltr_descriptor kDescriptor = {
    .format = FMT_IFF,
    .detect = IFF_detect,
    .header_read = IFF_header_read,
    .read = IFF_read,
    .write = reinterpret_cast<fltr_generic_fn>(IFF_write),
    .page_count = IFF_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = static_cast<int32_t>(std::size(kSaveCodes)),
    .image_codes = iff_image_codes,
    .control_size = sizeof(IffControlBlock),
    .controls = nullptr,
    .control_count = 0,
    .defaults = nullptr,
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t IFF_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
