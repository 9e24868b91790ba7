// The TIFF filter's descriptor: its 34 controls, the compressions it offers, and the read, page
// count, tile count, page cache and page operation entries.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "model/dib_info.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "tif_metadata.h"
#include "tiff_pvt.h"

namespace {

TiffControlBlock make_defaults() {
    TiffControlBlock b{};
    b.buffer_size = 32768;
    b.fill_order = 1;
    b.number_of_strips = 1;
    b.update_lut16 = 1;
    b.new_subfile_type = 255;
    b.include_page_number = 1;
    b.write70 = 1;
    b.tile_h_count = 10;
    b.tile_v_count = 10;
    b.tile_width = 64;
    b.tile_height = 64;
    b.update_page_numbers = 1;
    b.load_first_unknown_channel_as_palpha = 1;
    b.save_indexed_gray_as_gray = 1;
    b.caller_id = FMT_TIFF;
    return b;
}

const TiffControlBlock kDefaults = make_defaults();

constexpr auto kText = static_cast<fltr_ctrl_type>(65537);

// The tile and size controls keep 64 bits and are set from a 32-bit value.
template <size_t Offset>
int32_t store_u64(void* block, const fltrm_ctrl_set_params* request) {
    const uint64_t value = static_cast<uint32_t>(request->value);
    std::memcpy(static_cast<uint8_t*>(block) + Offset, &value, 8);
    return 0;
}

// Texts: from the pointer the value holds when the size is over 4, else from the value's bytes.
template <size_t Offset, size_t Field>
int32_t store_text(void* block, const fltrm_ctrl_set_params* request) {
    char text[Field + 1] = {};
    size_t n = 0;
    if (request->size > 4) {
        const char* source = reinterpret_cast<const char*>(static_cast<uintptr_t>(request->value));
        n = source ? strnlen(source, Field + 1) : 0;
        if (n >= Field)
            return TIF_ERR_TEXT(KR_E_INCOMING_PARAMETER_INVALID_401, static_cast<int64_t>(n), Field, request->name);
        if (n) std::memcpy(text, source, n);
    } else {
        char bytes[4];
        std::memcpy(bytes, &request->value, 4);
        n = strnlen(bytes, std::min<size_t>(4, request->size));
        std::memcpy(text, bytes, n);
    }
    std::memcpy(static_cast<uint8_t*>(block) + Offset, text, n + 1);
    return 0;
}

template <size_t Offset>
void view_text(const void* block, fltrm_ctrl_get_answer* answer) {
    const char* text = static_cast<const char*>(block) + Offset;
    answer->size = std::strlen(text) + 1;
    answer->value = text;
}

#define TIF_U64(name, field) \
    { name, FLTR_CTRL_DWORD, offsetof(TiffControlBlock, field), 4, true, store_u64<offsetof(TiffControlBlock, field)> }
#define TIF_TEXT(name, field)                                                               \
    {                                                                                       \
        name, kText, offsetof(TiffControlBlock, field), 4, true,                            \
            store_text<offsetof(TiffControlBlock, field), sizeof(TiffControlBlock::field)>, \
            view_text<offsetof(TiffControlBlock, field)>                                    \
    }

const fltr_control kControls[] = {
    {"BUFFER_SIZE", FLTR_CTRL_DWORD, offsetof(TiffControlBlock, buffer_size)},
    {"FILL_ORDER", FLTR_CTRL_CHOICE, offsetof(TiffControlBlock, fill_order)},
    {"WRITE_CONFIG", FLTR_CTRL_CHOICE, offsetof(TiffControlBlock, write_config)},
    {"PHOTOMETRIC", FLTR_CTRL_UINT32, offsetof(TiffControlBlock, photometric)},
    {"BIG_ENDIAN", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, big_endian)},
    TIF_TEXT("DOCUMENT_NAME", document_name),
    TIF_TEXT("DATETIME", datetime),
    {"IMAGE_BEFORE_IFD", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, image_before_ifd)},
    {"PLANAR", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, planar)},
    {"NUMBER_OF_STRIPS", FLTR_CTRL_UINT32, offsetof(TiffControlBlock, number_of_strips)},
    {"WRITE_CLASS_F", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, write_class_f)},
    {"UPDATE_LUT16", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, update_lut16)},
    {"NEW_SUBFILE_TYPE", FLTR_CTRL_UINT32, offsetof(TiffControlBlock, new_subfile_type)},
    {"INCLUDE_PAGE_NUMBER", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, include_page_number)},
    {"WRITE70", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, write70)},
    {"MISSING_COMPRESSION", FLTR_CTRL_CHOICE, offsetof(TiffControlBlock, missing_compression)},
    {"DO_NOT_WRITE_PALETTE", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, do_not_write_palette)},
    TIF_U64("TILE_H_COUNT", tile_h_count),
    TIF_U64("TILE_V_COUNT", tile_v_count),
    TIF_U64("TILE_WIDTH", tile_width),
    TIF_U64("TILE_HEIGHT", tile_height),
    {"SAVE_DIFF_PREDICTOR", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, save_diff_predictor)},
    TIF_U64("IMAGE_WIDTH", image_width),
    TIF_U64("IMAGE_HEIGHT", image_height),
    {"UPDATE_PAGE_NUMBERS", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, update_page_numbers)},
    {"READ_JPEG_AS_YCBCR", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, read_jpeg_as_ycbcr)},
    {"FAST_PAGE_COUNT", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, fast_page_count)},
    {"LOAD_FIRST_UNKNOWN_CHANNEL_AS_PALPHA", FLTR_CTRL_SWITCH,
     offsetof(TiffControlBlock, load_first_unknown_channel_as_palpha)},
    TIF_TEXT("SUBIFD_PATH", subifd_path),
    {"STITCH_TILES", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, stitch_tiles)},
    {"SAVE_INDEXED_GRAY_AS_GRAY", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, save_indexed_gray_as_gray)},
    {"BITONAL_PALETTE_MODE", FLTR_CTRL_CHOICE, offsetof(TiffControlBlock, bitonal_palette_mode)},
    {"SAVE_IPTC_NAA", FLTR_CTRL_SWITCH, offsetof(TiffControlBlock, save_iptc_naa)},
    // Not named by query 35: which filter the shared code runs for.
    {"CALLER_ID", FLTR_CTRL_CHOICE, offsetof(TiffControlBlock, caller_id), 4, false},
};

#undef TIF_U64
#undef TIF_TEXT

// LZW is offered when its component is attached or can be: the save attaches it on demand.
bool lzw_available() { return TIF_lzw_attach(); }

// JPEG (6) joins once JPEG strips are written; LZW (8) is last so that the list without the
// component is the same list cut short.
constexpr int32_t kSaveCodes[] = {0, 1, 2, 3, 4, 5, 14, 8};

// The compressions a save may use for a page: none; PackBits and Deflate unless it has 32 bits a
// pixel; the CCITT family for 1 bit; LZW with its component.
int32_t image_compressions(int32_t query, void* params, void* out, int32_t out_size) {
    PXDIB* info = nullptr;
    void* image = nullptr;
    _Orr_fltrm_HDibI_from_params_get(params, query, &info, &image);
    int32_t codes[9] = {};
    int32_t n = 0;
    if (info) {
        const int64_t bits = DIB_bit_depth_get(info);
        codes[n++] = 0;
        if (bits != 32) {
            codes[n++] = 1;
            codes[n++] = 14;
        }
        if (bits == 1) {
            for (int32_t c : {2, 3, 4, 5}) codes[n++] = c;
        }
        if (lzw_available()) codes[n++] = 8;
        _Orr_fltrm_HDibI_from_params_free(params, info, image);
    }
    if (query == FLTRM_Q_DIB_COMPRESSION_COUNT || query == FLTRM_Q_IMAGE_COMPRESSION_COUNT) {
        return fltrm_answer_i32(n, out, out_size);
    }
    if (out && out_size > 0 && n > 0) {
        std::memcpy(out, codes, static_cast<size_t>(std::min<int64_t>(out_size / 4, n)) * 4);
    }
    return 0;
}

const fltr_descriptor kDescriptor = {
    .format = FMT_TIFF,
    .detect = TIF_detect,
    .header_read = TIF_filter_header_read,
    .read = TIF_filter_read,
    .write = reinterpret_cast<fltr_generic_fn>(TIF_page_write),
    .page_count = TIF_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 7,
    .image_codes = nullptr,
    .control_size = sizeof(TiffControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
    .error_file = "tifwrite",
    .tile_count = TIF_dimensions_get,
    .state_free = TIF_file_state_release,
    .page_delete = TIF_page_delete,
    .page_swap = TIF_page_swap,
};

}  // namespace

bool TIF_lzw_attach() {
    if (iPX_comm_comp_check("LZW") != 0) return true;
    // Attaching adds the component's filters to every instance's list, which other threads read
    // under their read holds: it runs under the write hold, never under the read hold a query or
    // a page's read or save is in.
    return fltrm_component_attach(FMT_GIF) && iPX_comm_comp_check("LZW") != 0;
}

const TiffControlBlock& TIF_control_defaults() { return kDefaults; }

TiffControlBlock TIF_controls_current() {
    const fltr_local_controls block(FMT_TIFF);
    return block.get() ? *static_cast<const TiffControlBlock*>(block.get()) : kDefaults;
}

int32_t TIFF_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_SAVE_COMPRESSIONS:
        case FLTRM_Q_SAVE_COMPRESSION_COUNT:
            return fltrm_answer_save_compressions(kSaveCodes, lzw_available() ? 8 : 7, query, out, out_size);
        case FLTRM_Q_DIB_COMPRESSIONS:
        case FLTRM_Q_DIB_COMPRESSION_COUNT:
        case FLTRM_Q_IMAGE_COMPRESSIONS:
        case FLTRM_Q_IMAGE_COMPRESSION_COUNT: return image_compressions(query, params, out, out_size);
        case FLTRM_Q_METADUPDATE_FN:
            return fltrm_answer_fn(reinterpret_cast<void (*)()>(TIF_metadata_update), out, out_size);
        case FLTRM_Q_TILEGEOMETRY_FN:
            return fltrm_answer_fn(reinterpret_cast<void (*)()>(TIF_tile_geometry_get), out, out_size);
        default: return fltr_describe(kDescriptor, query, params, out, out_size);
    }
}
