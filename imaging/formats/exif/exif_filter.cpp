// The EXIF-JPEG (71) and EXIF-TIFF (74) filters' descriptors: their controls and defaults, the
// compressions they offer, and their read, write, thumbnail and metadata-update entries.
#include <cstddef>
#include <iterator>

#include "exif_pvt.h"
#include "xif_file.h"
#include "io/fltr_descriptor.h"
#include "io/format_ids.h"
#include "model/dib_info.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"

namespace {

// Answers the filter manager's queries for the two EXIF formats from constant tables. A query
// enters through the EXIF_*_info names and goes on to the matching XIF_*_info_get, which answers
// the thumbnail and metadata-update functions itself and leaves the rest to fltr_describe with
// that format's descriptor. Both formats use one control block type, XIF_CONTROLS: the control
// tables address its fields by offset, and the defaults built here fill the same layout. The
// compressions offered for a page depend on its bit depth, and for EXIF-TIFF also on whether LZW
// can be had.
XIF_CONTROLS make_defaults(bool jpeg) {
    // Value-initialized, so the switches not set below (FlashPix, JFIF segment, DCT) start at 0.
    XIF_CONTROLS b{};
    b.save_thumbnail = 1;
    b.thumbnail_compressed = jpeg ? 1 : 0;
    b.thumbnail_width = 160;
    b.thumbnail_height = 120;
    // EXIF-TIFF lists no scale control, so its field stays 0; for JPEG, 1 means full size.
    b.load_scale_denom = jpeg ? 1 : 0;
    return b;
}

const XIF_CONTROLS kJpegDefaults = make_defaults(true);
const XIF_CONTROLS kTiffDefaults = make_defaults(false);

// The JPEG decoder scales by 1/2, 1/4 and 1/8 only; anything else loads at full size.
int32_t store_scale_denom(void* block, const fltrm_ctrl_set_params* p) {
    // Compared as unsigned, so a value such as 0xFFFFFFFF is simply a large number outside the
    // four accepted ones and becomes 1.
    const auto value = static_cast<uint32_t>(p->value);
    static_cast<XIF_CONTROLS*>(block)->load_scale_denom =
        value == 1 || value == 2 || value == 4 || value == 8 ? static_cast<int32_t>(value) : 1;
    // A replaced value still counts as success: setting 3 returns 0 and reads back as 1.
    return 0;
}

// Query 35 names all but the last; LOAD_SAVE_DCT is reached by name only.
const fltr_control kJpegControls[] = {
    {"SAVE_THUMBNAIL", FLTR_CTRL_SWITCH, offsetof(XIF_CONTROLS, save_thumbnail)},
    {"THUMBNAIL_WIDTH", FLTR_CTRL_UINT32, offsetof(XIF_CONTROLS, thumbnail_width)},
    {"THUMBNAIL_HEIGHT", FLTR_CTRL_UINT32, offsetof(XIF_CONTROLS, thumbnail_height)},
    {"THUMBNAIL_COMPRESSED", FLTR_CTRL_SWITCH, offsetof(XIF_CONTROLS, thumbnail_compressed)},
    {"FLASHPIX_READY", FLTR_CTRL_SWITCH, offsetof(XIF_CONTROLS, flashpix_ready)},
    {"LOAD_SCALE_DENOM", FLTR_CTRL_UINT32, offsetof(XIF_CONTROLS, load_scale_denom), 4, true, store_scale_denom},
    {"SAVE_JFIF_SEGMENT", FLTR_CTRL_SWITCH, offsetof(XIF_CONTROLS, save_jfif_segment)},
    {"LOAD_SAVE_DCT", FLTR_CTRL_SWITCH, offsetof(XIF_CONTROLS, load_save_dct), 4, false},
};

// The shorter list decides what EXIF-TIFF accepts by name; the block's other fields exist but keep
// their defaults.
const fltr_control kTiffControls[] = {
    {"SAVE_THUMBNAIL", FLTR_CTRL_SWITCH, offsetof(XIF_CONTROLS, save_thumbnail)},
    {"THUMBNAIL_WIDTH", FLTR_CTRL_UINT32, offsetof(XIF_CONTROLS, thumbnail_width)},
    {"THUMBNAIL_HEIGHT", FLTR_CTRL_UINT32, offsetof(XIF_CONTROLS, thumbnail_height)},
};

// LZW is offered when its component is attached or can be: the save attaches it on demand.
bool lzw_available() { return iPX_comm_comp_available("LZW") != 0; }

// JPEG takes 8-bit grey, 24-bit colour and 32-bit CMYK pages.
int32_t jpeg_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    const int64_t bits = DIB_bit_depth_get(info);
    // The depth is that of the whole pixel: three channels of 8 bits give 24 and pass, while three
    // of 16 give 48 and leave the list empty.
    if (bits != 8 && bits != 24 && bits != 32) return 0;
    codes[0] = FLTR_COMPRESSION_JPEG;
    return 1;
}

// Fills codes in the order they are offered and returns how many were written; 0 means the page
// cannot be saved in this format.
int32_t tiff_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    switch (DIB_bit_depth_get(info)) {
        case 8:
        case 12:
        case 16:
        case 24:
        case 32:
        case 36:
        case 48:
        case 64: break;
        // Depths such as 1 and 4 bits, used by indexed pages, end here.
        default: return 0;
    }
    int32_t n = 0;
    codes[n++] = FLTR_COMPRESSION_DEFLATE;
    codes[n++] = FLTR_COMPRESSION_JPEG;
    // With LZW the list has four codes and fills the array exactly, so a further code needs a
    // larger array in the signature; without it, NONE moves up to third place.
    if (lzw_available()) codes[n++] = FLTR_COMPRESSION_LZW;
    codes[n++] = FLTR_COMPRESSION_NONE;
    return n;
}

// These fixed lists belong to the format as a whole, while image_codes answers for one page. Their
// lengths are repeated as save_compression_count in the descriptors and must change with them.
constexpr int32_t kJpegSaveCodes[] = {FLTR_COMPRESSION_JPEG};
constexpr int32_t kTiffSaveCodes[] = {FLTR_COMPRESSION_NONE};

// The write entry is stored under a generic function type, so a caller must cast it back to its
// real signature before the call. Control count comes from the table itself, so a new row needs no
// second edit.
const fltr_descriptor kJpegDescriptor = {
    .format = FMT_EXIF_JPEG,
    .detect = XIF_JPEG_detect,
    .header_read = XIF_JPEG_header_read,
    .read = XIF_JPEG_read,
    .write = reinterpret_cast<fltr_generic_fn>(XIF_JPEG_file_write),
    .page_count = single_page_count,
    .save_compressions = kJpegSaveCodes,
    .save_compression_count = 1,
    .image_codes = jpeg_image_codes,
    .control_size = sizeof(XIF_CONTROLS),
    .controls = kJpegControls,
    .control_count = static_cast<int32_t>(std::size(kJpegControls)),
    .defaults = [] { return static_cast<const void*>(&kJpegDefaults); },
    .init = nullptr,
    .release = nullptr,
    .error_file = "xifread",
};

const fltr_descriptor kTiffDescriptor = {
    .format = FMT_EXIF_TIFF,
    .detect = XIF_TIFF_detect,
    .header_read = XIF_TIFF_header_read,
    .read = XIF_TIFF_read,
    .write = reinterpret_cast<fltr_generic_fn>(XIF_TIFF_file_write),
    .page_count = single_page_count,
    .save_compressions = kTiffSaveCodes,
    .save_compression_count = 1,
    .image_codes = tiff_image_codes,
    .control_size = sizeof(XIF_CONTROLS),
    .controls = kTiffControls,
    .control_count = static_cast<int32_t>(std::size(kTiffControls)),
    .defaults = [] { return static_cast<const void*>(&kTiffDefaults); },
    .init = nullptr,
    .release = nullptr,
    .error_file = "xifread",
};

}  // namespace

// Hands out the same object the descriptor's defaults entry points at, so both routes give
// identical values.
const XIF_CONTROLS& XIF_JPEG_control_defaults() { return kJpegDefaults; }
const XIF_CONTROLS& XIF_TIFF_control_defaults() { return kTiffDefaults; }

// The two function queries are tested first because the descriptor has no field for them. The
// format and size arguments are not read.
int32_t XIF_JPEG_info_get(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    if (query == FLTRM_Q_THUMBNAIL_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(XIF_JPEG_thumbnail_read), out, out_size);
    if (query == FLTRM_Q_METADUPDATE_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(XIF_JPEG_metad_update), out, out_size);
    return fltr_describe(kJpegDescriptor, query, params, out, out_size);
}

int32_t XIF_TIFF_info_get(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    if (query == FLTRM_Q_THUMBNAIL_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(XIF_TIFF_thumbnail_read), out, out_size);
    if (query == FLTRM_Q_METADUPDATE_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(XIF_TIFF_metad_update), out, out_size);
    return fltr_describe(kTiffDescriptor, query, params, out, out_size);
}

// The names the built-in list finds the filters by.
int32_t EXIF_JPEG_info(uint32_t format, int32_t query, void* params, uint64_t size, void* out, int32_t out_size) {
    return XIF_JPEG_info_get(format, query, params, size, out, out_size);
}

int32_t EXIF_TIFF_info(uint32_t format, int32_t query, void* params, uint64_t size, void* out, int32_t out_size) {
    return XIF_TIFF_info_get(format, query, params, size, out, out_size);
}
