// The settings hooks: the core tells the component that an image carrying a data set (its
// information record of type 48) was copied, changed or must lose it, and asks for the pixel
// parameters of the data set that its 16-bit grey paths honour. They run under the core's
// external lock, on the thread that works on the image.
#include "dataset.h"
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

// Makes ds (or none) the image's information record; the image then owns its memory tag.
void data_set_attach(void* image, DCM_DS* ds) {
    const auto page = static_cast<HIORRA>(image);
    p_ORb_image_info_set(page, ds);
    p_ORb_image_info_mem_tag_set(page, ds ? DCM_DS_mem_tag_get(ds) : 0);
    p_ORb_image_info_type_set(page, static_cast<int32_t>(kDicomFormat));
}

}  // namespace

void MED_exthook_info_dup(void* image, void* new_image) {
    if (!image || !new_image) return;
    auto* source = static_cast<DCM_DS*>(p_ORb_image_info_get(static_cast<HIORRA>(image)));
    DCM_DS* copy = nullptr;
    if (DCM_DS_is_valid(source)) {
        copy = DCM_DS_duplicate(source);
    } else {
        MED_ERR(22035, 0, 0);
    }
    // The new image never keeps the source's record: both would free the same memory.
    data_set_attach(new_image, copy);
}

void MED_exthook_image_event(void*, int32_t, uint64_t) {}

void MED_exthook_info_delete(void* image) {
    DCM_DS* ds = data_set_of(image);
    if (!ds) return;
    DCM_DS_free(ds);
    const auto page = static_cast<HIORRA>(image);
    p_ORb_image_info_mem_tag_set(page, 0);
    p_ORb_image_info_type_set(page, 0);
    p_ORb_image_info_set(page, nullptr);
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
