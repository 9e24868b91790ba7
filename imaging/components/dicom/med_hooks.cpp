// The settings hooks: the core tells the component that an image carrying a data set (its
// information record of type 48) was copied, changed or must lose it, and asks for the pixel
// parameters of the data set that its 16-bit grey paths honour. They run under the core's
// external lock, on the thread that works on the image.
#include <cstring>

#include "dataset.h"
#include "image_dataset.h"
#include "med_component.h"
#include "med_core.h"

namespace med {

namespace {

DCM_DS* data_set_of(void* image) {
    if (!image || p_ORb_image_info_type_get(static_cast<HIORRA>(image)) != static_cast<int32_t>(kDicomFormat)) {
        return nullptr;
    }
    auto* ds = static_cast<DCM_DS*>(p_ORb_image_info_get(static_cast<HIORRA>(image)));
    return DCM_DS_is_valid(ds) ? ds : nullptr;
}

constexpr int32_t kGreyLut16Option = 2;
constexpr std::size_t kGreyLut16Size = 65536;

// The 16-bit display table follows a copy between two 16-bit images.
void display_table_copy_16(HIORRA image, HIORRA new_image) {
    if (p_ORb_bit_depth_get(image) != 16 || p_ORb_bit_depth_get(new_image) != 16) return;
    uint8_t* source = nullptr;
    uint8_t* target = nullptr;
    if (p_iPX_display_option_get(image, kGreyLut16Option, &source) != 0 || !source ||
        p_iPX_display_option_get(new_image, kGreyLut16Option, &target) != 0 || !target) {
        MED_ERR(22100, 0, 0);
        return;
    }
    std::memcpy(target, source, kGreyLut16Size);
}

}  // namespace

void MED_exthook_info_dup(void* image, void* new_image) {
    if (!image || !new_image) return;
    const auto source_page = static_cast<HIORRA>(image);
    const auto page = static_cast<HIORRA>(new_image);
    auto* source = static_cast<DCM_DS*>(p_ORb_image_info_get(source_page));
    DCM_DS* copy = nullptr;
    if (DCM_DS_is_valid(source)) {
        copy = DCM_DS_duplicate(source);
    } else {
        MED_ERR(22035, 0, 0);
    }
    // The new image never keeps the source's record (the page copy took its pointer): both would
    // free the same memory. Its information is replaced without freeing what it points to.
    p_ORb_image_info_set(page, nullptr);
    p_ORb_image_info_mem_tag_set(page, 0);
    DCM_DS_attach(page, copy);
    if (!copy) return;
    DCM_DS_signedness_sync(page);
    DCM_DS_pixel_module_refresh(page);
    display_table_copy_16(source_page, page);
}

void MED_exthook_image_event(void* image, int32_t event, uint64_t) {
    // Events that change the raster's size, depth, colours or values; the others (before a
    // change, regions, attributes) leave the pixel module as it is.
    const bool raster_changed = event == 0 || event == 1 || (event >= 3 && event <= 9);
    if (!raster_changed || !data_set_of(image)) return;
    DCM_DS_signedness_sync(static_cast<HIORRA>(image));
    DCM_DS_pixel_module_refresh(static_cast<HIORRA>(image));
}

void MED_exthook_info_delete(void* image) {
    if (data_set_of(image)) DCM_DS_detach(static_cast<HIORRA>(image));
}

void MED_exthook_dcm_params_get(void* image, void* inverted, void* padding_enabled, void* padding_value,
                                void* padding_display) {
    const DCM_DS* ds = data_set_of(image);
    uint32_t enabled = 0;
    int32_t value = 0;
    uint8_t display = 0;
    if (ds) DCM_DS_padding_get(ds, &enabled, &value, &display);
    if (inverted) *static_cast<int32_t*>(inverted) = ds && DCM_DS_photometric_get(ds) == 1 ? 1 : 0;
    if (padding_enabled) *static_cast<int32_t*>(padding_enabled) = ds ? static_cast<int32_t>(enabled) : 0;
    if (padding_value) *static_cast<int32_t*>(padding_value) = ds ? value : 0;
    if (padding_display) *static_cast<uint8_t*>(padding_display) = ds ? display : 0;
}

}  // namespace med
