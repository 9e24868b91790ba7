#include "image_dataset.h"

#include <cstring>

#include "elemlist.h"
#include "encoding.h"
#include "med_component.h"
#include "med_core.h"
#include "tagutils.h"

namespace med {

namespace {

constexpr uint32_t kRows = 0x00280010u;
constexpr uint32_t kColumns = 0x00280011u;
constexpr uint32_t kSamplesPerPixel = 0x00280002u;
constexpr uint32_t kPhotometric = 0x00280004u;
constexpr uint32_t kPlanarConfiguration = 0x00280006u;
constexpr uint32_t kBitsAllocated = 0x00280100u;
constexpr uint32_t kBitsStored = 0x00280101u;
constexpr uint32_t kHighBit = 0x00280102u;
constexpr uint32_t kPixelRepresentation = 0x00280103u;
constexpr uint32_t kPaletteDescriptors[3] = {0x00281101u, 0x00281102u, 0x00281103u};
constexpr uint32_t kPaletteData[3] = {0x00281201u, 0x00281202u, 0x00281203u};
constexpr uint32_t kSegmentedRedPalette = 0x00281221u;
constexpr uint32_t kPixelData = 0x7FE00010u;
constexpr int32_t kIndexedColourSpace = 3;

// The top-level element of tag, made current; false when the list has none.
bool top_level_find(ElemList* list, uint32_t tag) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].level == 0 && list->entries[i].tag == tag) {
            list->current = i;
            return true;
        }
    }
    return false;
}

// Inserts or replaces a top-level element (the current position may be inside a sequence).
int32_t top_level_put(ElemList* list, uint32_t tag, uint16_t vr, const void* value, uint32_t length) {
    list->current = 0;
    return DCM_list_insert_value(list, tag, vr, value, length);
}

int32_t put_us(ElemList* list, uint32_t tag, int32_t value) {
    const auto word = static_cast<uint16_t>(value);
    return top_level_put(list, tag, DCM_VR_US, &word, 2);
}

// The photometric code of the list's Photometric Interpretation (its first word), 0 when absent.
uint32_t current_photometric(ElemList* list) {
    if (!top_level_find(list, kPhotometric)) return 0;
    const DCM_DE& e = list->entries[list->current];
    const uint8_t* value = DCM_DE_value(e);
    if (!value) return 0;
    char name[65] = {};
    uint32_t n = e.length < 64 ? e.length : 64;
    for (uint32_t i = 0; i < n; ++i) {
        if (value[i] == ' ' || value[i] == 0) {
            n = i;
            break;
        }
    }
    std::memcpy(name, value, n);
    uint32_t code = 0;
    if (n) DCM_util_photometric_from_name(name, &code);
    return code;
}

// The first 16-bit value of a top-level element, fallback when it is absent or short.
int32_t first_word(ElemList* list, uint32_t tag, int32_t fallback) {
    if (!top_level_find(list, tag)) return fallback;
    const DCM_DE& e = list->entries[list->current];
    const uint8_t* value = DCM_DE_value(e);
    if (!value || e.length < 2) return fallback;
    uint16_t word = 0;
    std::memcpy(&word, value, 2);
    return word;
}

// The raster description of an image, freed on leaving.
struct image_info {
    PXDIB* dib = nullptr;
    explicit image_info(HIORRA image) {
        if (p_ORb_DIB_info_get(image, &dib) != 0) dib = nullptr;
    }
    ~image_info() {
        if (dib) p_DIB_info_delete(dib);
    }
    image_info(const image_info&) = delete;
    image_info& operator=(const image_info&) = delete;
};

// The record of an image that carries one, without recording anything.
DCM_DS* carried(HIORRA image) {
    if (!image || p_ORb_image_info_type_get(image) != static_cast<int32_t>(kDicomFormat)) return nullptr;
    return static_cast<DCM_DS*>(p_ORb_image_info_get(image));
}

// The photometric code a writer's transfer syntax and planar configuration give colour data, or
// -1 after recording the refusal of planar data in a JPEG family syntax.
int32_t colour_code_for_writer(uint32_t code, const dcm_controls& controls, int32_t* planar) {
    *planar = controls.save_planar_config;
    const int32_t ts = controls.save_syntax;
    const bool jpeg = ts >= 5 && ts <= 22;
    const bool jpeg2000 = ts == 157 || ts == 158;
    if ((jpeg || jpeg2000) && *planar == 1) {
        MED_ERR_TEXT(
            -401, 0, 0,
            jpeg ? "DICOM JPEG Planar saving is not supported." : "DICOM JPEG2K Planar saving is not supported.");
        return -1;
    }
    if (ts == 5 || ts == 6) return 9;
    if (jpeg || jpeg2000 || (ts == 522 && *planar == 0)) return 4;
    // Native and RLE data hold every sample at full resolution (YBR ones full-range): a
    // subsampled or a wavelet-only label would describe data that is not there.
    if (code == 9 || code == 10) return 8;
    if (code == 11 || code == 12) return 4;
    return static_cast<int32_t>(code);
}

}  // namespace

bool DCM_bits_from_depth(int64_t depth, dcm_bits* bits) {
    dcm_bits b{0, 0, 0, 0};
    bool known = true;
    if (depth == 1) {
        b = {1, 1, 0, 1};
    } else if (depth == 8) {
        b = {8, 8, 7, 1};
    } else if (depth >= 9 && depth <= 16) {
        b = {16, static_cast<int16_t>(depth), static_cast<int16_t>(depth - 1), 1};
    } else if (depth == 24) {
        b = {8, 8, 7, 3};
    } else if (depth == 32) {
        b = {32, 32, 31, 1};
    } else {
        known = false;
    }
    if (bits) *bits = b;
    return known;
}

DCM_DS* DCM_DS_of_image(HIORRA image) {
    const int32_t type = image ? p_ORb_image_info_type_get(image) : 0;
    if (type != static_cast<int32_t>(kDicomFormat)) {
        MED_ERR(22020, static_cast<int64_t>(reinterpret_cast<intptr_t>(image)), type);
        return nullptr;
    }
    return static_cast<DCM_DS*>(p_ORb_image_info_get(image));
}

int32_t iMED_DCM_DS_exists(HIORRA image, int32_t* exists) {
    if (exists) *exists = carried(image) ? 1 : 0;
    return error_count();
}

void DCM_DS_attach(HIORRA image, DCM_DS* ds) {
    if (!image) return;
    void* old = p_ORb_image_info_get(image);
    if (old && old != ds) {
        auto* old_ds = static_cast<DCM_DS*>(old);
        if (p_ORb_image_info_type_get(image) == static_cast<int32_t>(kDicomFormat) && DCM_DS_is_valid(old_ds)) {
            DCM_DS_free(old_ds);
        } else {
            const KR_memm_tag tag = p_ORb_image_info_mem_tag_get(image);
            if (tag != 0) p_KR_memm_free_all(tag, __FILE__, __LINE__);
        }
    }
    p_ORb_image_info_set(image, ds);
    p_ORb_image_info_mem_tag_set(image, DCM_DS_is_valid(ds) ? DCM_DS_mem_tag_get(ds) : 0);
    p_ORb_image_info_type_set(image, static_cast<int32_t>(kDicomFormat));
}

uint32_t DCM_DS_meta_flag_of_image(HIORRA image) {
    const DCM_DS* ds = carried(image);
    return DCM_DS_is_valid(ds) ? ds->file_meta_present : 0;
}

int32_t iMED_DCM_DS_create(HIORRA image, int32_t ts_id) {
    DCM_DS* ds = DCM_DS_new();
    if (!ds) return error_count();
    DCM_DS_attach(image, ds);
    iMED_DCM_DS_TS_set(ds, ts_id);
    if (carried(image) == ds) {
        const image_info info(image);
        if (info.dib) {
            DCM_DS_pixel_module_update(ds, info.dib, nullptr);
            DCM_DS_palette_store(ds, info.dib);
        }
    }
    return error_count();
}

void DCM_DS_detach(HIORRA image) {
    DCM_DS* ds = carried(image);
    if (!ds) return;
    DCM_DS_free(ds);
    p_ORb_image_info_mem_tag_set(image, 0);
    p_ORb_image_info_type_set(image, 0);
    p_ORb_image_info_set(image, nullptr);
}

int32_t DCM_DS_pixel_module_update(DCM_DS* ds, const PXDIB* info, const dcm_controls* controls) {
    if (!DCM_DS_is_valid(ds)) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    if (!info) return static_cast<int32_t>(MED_ERR(-1005, 0, 0));
    ElemList* list = &ds->main;
    const int64_t width = p_DIB_width_get(info);
    const int64_t height = p_DIB_height_get(info);
    const int64_t depth = p_DIB_bit_depth_get(info);
    put_us(list, kRows, static_cast<int32_t>(height));
    put_us(list, kColumns, static_cast<int32_t>(width));

    dcm_bits bits{};
    DCM_bits_from_depth(depth, &bits);  // an unknown depth has no samples: refused below
    put_us(list, kBitsAllocated, bits.allocated);
    put_us(list, kBitsStored, bits.stored);
    put_us(list, kHighBit, bits.high_bit);
    put_us(list, kSamplesPerPixel, bits.samples);
    DCM_DS_bits_set(ds, bits.allocated, bits.stored, bits.high_bit, bits.samples);

    uint32_t code = current_photometric(list);
    int32_t planar = 0;
    if (bits.samples == 1) {
        if (code != 1 && code != 2 && code != 3) code = 2;
    } else if (bits.samples == 3 && (code == 4 || code == 5 || (code >= 8 && code <= 12))) {
        if (controls) {
            const int32_t chosen = colour_code_for_writer(code, *controls, &planar);
            if (chosen < 0) return error_count();
            code = static_cast<uint32_t>(chosen);
        } else {
            planar = first_word(list, kPlanarConfiguration, 0);
        }
    } else if (bits.samples == 3) {
        code = 4;
    } else {
        code = 0;
        MED_ERR(22011, 0, depth);
    }
    char name[32] = {};
    DCM_util_photometric_name_get(code, name, sizeof(name));
    top_level_put(list, kPhotometric, DCM_VR_CS, name, static_cast<uint32_t>(std::strlen(name)));
    uint32_t cached = 0;
    DCM_util_photometric_from_name(name, &cached);
    DCM_DS_photometric_set(ds, cached);

    int32_t is_signed = 0;
    p_DIB_is_signed_get(info, &is_signed);
    put_us(list, kPixelRepresentation, is_signed ? 1 : 0);

    if (bits.samples < 2) {
        if (top_level_find(list, kPlanarConfiguration)) DCM_list_remove_current(list);
    } else {
        put_us(list, kPlanarConfiguration, planar);
    }

    const uint64_t pels = static_cast<uint64_t>(width < 0 ? 0 : width) * static_cast<uint64_t>(height < 0 ? 0 : height);
    uint64_t length = pels;
    uint16_t vr = DCM_VR_OB;
    if (depth == 1) {
        length = (pels + 7) / 8;
    } else if (depth >= 9 && depth <= 16) {
        length = 2 * pels;
        vr = DCM_VR_OW;
    } else if (depth == 24) {
        length = 3 * pels;
    } else if (depth == 32) {
        length = 4 * pels;
        vr = DCM_VR_OW;
    }
    // A raster too large for one element's length keeps none: the writer measures it again.
    if (length >= DCM_UNDEFINED_LENGTH) length = 0;
    list->current = 0;
    DCM_list_insert(list, kPixelData, vr, static_cast<uint32_t>(length), nullptr, 1, true);
    return error_count();
}

int32_t DCM_DS_palette_store(DCM_DS* ds, const PXDIB* info) {
    if (!DCM_DS_is_valid(ds)) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    if (!info || p_DIB_colorspace_get(info) != kIndexedColourSpace) return error_count();
    ElemList* list = &ds->main;
    if (top_level_find(list, kSegmentedRedPalette)) return static_cast<int32_t>(MED_ERR(22013, 0, 0));
    const PXRGBQuad* palette = p_DIB_palette_pointer_get(info);
    const int64_t entries = p_DIB_palette_size_get(info) / 4;
    const char* name = nullptr;
    if (palette && p_DIB_palette_is_gray_scale(info, palette)) {
        name = "MONOCHROME2";
    } else if (palette && p_DIB_palette_is_inverted_gray_scale(info, palette)) {
        name = "MONOCHROME1";
    }
    if (name) {
        top_level_put(list, kPhotometric, DCM_VR_CS, name, static_cast<uint32_t>(std::strlen(name)));
        DCM_DS_photometric_set(ds, name[10] == '1' ? 1 : 2);
        return error_count();
    }
    top_level_put(list, kPhotometric, DCM_VR_CS, "PALETTE COLOR", 13);
    DCM_DS_photometric_set(ds, 3);
    const uint16_t descriptor[3] = {256, 0, 16};
    uint16_t tables[3][256] = {};
    for (int64_t i = 0; palette && i < 256 && i < entries; ++i) {
        tables[0][i] = static_cast<uint16_t>(palette[i].red << 8);
        tables[1][i] = static_cast<uint16_t>(palette[i].green << 8);
        tables[2][i] = static_cast<uint16_t>(palette[i].blue << 8);
    }
    for (int c = 0; c < 3; ++c) {
        top_level_put(list, kPaletteDescriptors[c], DCM_VR_US, descriptor, sizeof(descriptor));
        top_level_put(list, kPaletteData[c], DCM_VR_OW, tables[c], sizeof(tables[c]));
    }
    return error_count();
}

void DCM_DS_pixel_module_refresh(HIORRA image) {
    DCM_DS* ds = carried(image);
    if (!ds) return;
    const image_info info(image);
    if (info.dib) DCM_DS_pixel_module_update(ds, info.dib, nullptr);
}

void DCM_DS_signedness_sync(HIORRA image) {
    DCM_DS* ds = carried(image);
    int32_t is_signed = 0;
    if (!DCM_DS_is_valid(ds)) {
        MED_ERR(22035, 0, 0);
    } else {
        // The whole list: the attribute may sit inside a sequence in an odd data set.
        for (uint32_t i = 0; i < ds->main.count; ++i) {
            const DCM_DE& e = ds->main.entries[i];
            if (e.tag != kPixelRepresentation) continue;
            const uint8_t* value = DCM_DE_value(e);
            uint32_t word = 0;
            if (value) std::memcpy(&word, value, e.length < 4 ? e.length : 4);
            is_signed = static_cast<int32_t>(word);
            break;
        }
    }
    p_iPX_image_is_signed_set(image, is_signed);
}

int32_t iMED_DCM_DS_bits_get(HIORRA image, int16_t* allocated, int16_t* stored, int16_t* high_bit, int16_t* samples) {
    const image_info info(image);
    dcm_bits bits{};
    DCM_bits_from_depth(info.dib ? p_DIB_bit_depth_get(info.dib) : 0, &bits);
    if (allocated) *allocated = bits.allocated;
    if (stored) *stored = bits.stored;
    if (high_bit) *high_bit = bits.high_bit;
    if (samples) *samples = bits.samples;
    return error_count();
}

int32_t DCM_DS_pixel_attributes_equal(const DCM_DS* a, const DCM_DS* b, const PXDIB* info_a, const PXDIB* info_b) {
    if (!DCM_DS_is_valid(a) || !DCM_DS_is_valid(b) || !info_a || !info_b) return 0;
    return a->photometric == b->photometric && a->samples_per_pixel == b->samples_per_pixel &&
                   a->high_bit == b->high_bit && a->bits_stored == b->bits_stored &&
                   a->bits_allocated == b->bits_allocated && p_DIB_width_get(info_a) == p_DIB_width_get(info_b) &&
                   p_DIB_height_get(info_a) == p_DIB_height_get(info_b) &&
                   p_DIB_bit_depth_get(info_a) == p_DIB_bit_depth_get(info_b)
               ? 1
               : 0;
}

namespace {

// The list `which` names of the image's data set, or null after recording why.
ElemList* list_of(HIORRA image, int32_t which) {
    DCM_DS* ds = DCM_DS_of_image(image);
    if (!ds) return nullptr;
    if (!DCM_DS_is_valid(ds)) {
        MED_ERR(-1005, 0, 0);
        return nullptr;
    }
    if (which == 1) return &ds->main;
    if (which == 2 && ds->file_meta_present) return &ds->file_meta;
    MED_ERR(-1005, 0, which);
    return nullptr;
}

}  // namespace

int32_t DCM_DS_list_copy_out(HIORRA image, int32_t which, ElemList** out) {
    if (!out) return static_cast<int32_t>(MED_ERR(-1005, 0, 0));
    *out = nullptr;
    if (MED_ElemList_init(out) != 0 || !*out) return error_count();
    if (ElemList* source = list_of(image, which)) DCM_list_copy(*out, source);
    return error_count();
}

int32_t DCM_DS_list_replace(HIORRA image, int32_t which, const ElemList* list) {
    ElemList* target = list_of(image, which);
    if (!target) return error_count();
    if (!list) return static_cast<int32_t>(MED_ERR(-1005, 0, 0));
    // Copied aside first: a failed copy leaves the data set's list as it was.
    ElemList copy{};
    if (DCM_list_create(&copy, target->mem_tag) != 0) return error_count();
    if (DCM_list_copy(&copy, list) != 0) {
        DCM_list_release(&copy);
        return error_count();
    }
    DCM_list_release(target);
    *target = copy;
    target->current = 0;
    if (which == 1) DCM_DS_cache_refresh(static_cast<DCM_DS*>(p_ORb_image_info_get(image)));
    return error_count();
}

int32_t MED_DCM_DS_copy_get(HIORRA image, ElemList** out) { return DCM_DS_list_copy_out(image, 1, out); }
int32_t MED_DCM_FileMetaInfo_copy_get(HIORRA image, ElemList** out) { return DCM_DS_list_copy_out(image, 2, out); }
int32_t MED_DCM_DS_update_from(HIORRA image, const ElemList* list) { return DCM_DS_list_replace(image, 1, list); }
int32_t DCM_DS_meta_list_update_from(HIORRA image, const ElemList* list) { return DCM_DS_list_replace(image, 2, list); }

void DCM_DS_meta_list_reset(HIORRA image) {
    DCM_DS* ds = carried(image);
    if (!DCM_DS_is_valid(ds)) return;
    DCM_list_release(&ds->file_meta);
    DCM_list_create(&ds->file_meta, ds->mem_tag);
    ds->file_meta_present = 1;
}

void DCM_DS_meta_list_drop(HIORRA image) {
    DCM_DS* ds = carried(image);
    if (!DCM_DS_is_valid(ds)) return;
    DCM_list_release(&ds->file_meta);
    ds->file_meta_present = 0;
}

namespace {

int32_t data_set_check(HIORRA image) {
    DCM_DS* ds = DCM_DS_of_image(image);
    if (!ds) return error_count();
    if (!DCM_DS_is_valid(ds)) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    if (ds->main.count == 0) MED_ERR(22038, 0, 0);
    return error_count();
}

}  // namespace

int32_t DCM_DS_insert_check(HIORRA image) { return data_set_check(image); }
int32_t DCM_DS_after_set_check(HIORRA image) { return data_set_check(image); }

int32_t MED_DCM_DS_create(HIORRA image, int32_t ts_id) {
    p_KR_error_clear();
    if (!p_iPX_image_is_valid(image)) return 0;
    return iMED_DCM_DS_create(image, ts_id);
}

int32_t MED_DCM_DS_destroy(HIORRA image) {
    p_KR_error_clear();
    if (!p_iPX_image_is_valid(image)) return 0;
    DCM_DS_detach(image);
    return error_count();
}

int32_t MED_DCM_DS_exists(HIORRA image, int32_t* exists) {
    p_KR_error_clear();
    if (!exists) {
        MED_ERR(-3380, 0, 0);
        return error_count();
    }
    *exists = 0;
    if (!p_iPX_image_is_valid(image)) return error_count();
    return iMED_DCM_DS_exists(image, exists);
}

}  // namespace med
