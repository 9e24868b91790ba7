/*
 * Gives access by field number to a data set's 128-byte preamble and its group 0002 elements.
 * Field numbers are turned into tags, the tag is looked up in ds->file_meta, and the list's
 * current entry carries the hit to the code that reads it. The MED_ entries clear the error stack
 * and check the image, then hand its DCM_DS to the inner functions, which mostly return
 * error_count(). Stores also set flags on the data set that record what the caller supplied.
 */
#include "file_header.h"

#include <cstring>

#include "encoding.h"
#include "image_dataset.h"
#include "med_component.h"
#include "med_core.h"
#include "tagutils.h"

namespace med {

namespace {

constexpr uint32_t kPreambleSize = 128;
constexpr uint32_t kPrivateInformation = 0x00020102u;
// Only elements listed here can be reached by field number, in either direction.
constexpr uint32_t kFields[] = {1, 2, 3, 0x10, 0x12, 0x13, 0x16, 0x100, 0x102};

// The group 0002 tag of a field, 0 for the preamble and unknown fields.
uint32_t tag_of_field(uint32_t field) {
    // Fields are the element numbers written in decimal: 10 is (0002,0010), 102 is (0002,0102).
    for (const uint32_t element : kFields) {
        // Each hex digit becomes a decimal digit: 0x16 gives 0 * 100 + 1 * 10 + 6 = 16, so field
        // 16 maps to 0x00020016.
        const uint32_t decimal = (element >> 8) * 100 + ((element >> 4) & 0xF) * 10 + (element & 0xF);
        if (decimal == field) return 0x00020000u | element;
    }
    return 0;
}

// The file meta element of tag made current; false when absent.
bool meta_find(DCM_DS* ds, uint32_t tag) {
    ElemList* list = &ds->file_meta;
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].tag == tag) {
            // Callers depend on this side effect: they read entries[current] or the list's current
            // data straight after a hit.
            list->current = i;
            return true;
        }
    }
    return false;
}

}  // namespace

// The inverse of tag_of_field: 0x00020100 gives 100, while 0x00020000 is in the group but not in
// kFields and gives DCM_PART10_NO_FIELD.
uint32_t DCM_part10_channel_of_tag(uint32_t tag) {
    if ((tag >> 16) != 0x0002) return DCM_PART10_NO_FIELD;
    const uint32_t element = tag & 0xFFFF;
    for (const uint32_t known : kFields) {
        if (known == element) return (element >> 8) * 100 + ((element >> 4) & 0xF) * 10 + (element & 0xF);
    }
    return DCM_PART10_NO_FIELD;
}

int32_t DCM_DS_preamble_store(DCM_DS* ds, const void* data, uint32_t length) {
    uint8_t* preamble = DCM_DS_preamble_ptr_get(ds);
    if (!preamble) {
        MED_ERR(-1000, ds ? ds->mem_tag : 0, kPreambleSize);
        return 0;
    }
    // Clearing first means short data leaves no bytes of an older preamble behind, and null data
    // simply resets it to zeros.
    std::memset(preamble, 0, kPreambleSize);
    if (data) std::memcpy(preamble, data, length < kPreambleSize ? length : kPreambleSize);
    return 1;
}

int32_t DCM_DS_part10_get(DCM_DS* ds, uint32_t field, uint32_t size, void* destination, uint32_t* copied) {
    if (!DCM_DS_is_valid(ds)) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    if (!destination) return static_cast<int32_t>(MED_ERR(-3330, 0, 0));
    if (field == 0) {
        const uint8_t* preamble = DCM_DS_preamble_ptr_get(ds);
        const uint32_t n = size < kPreambleSize ? size : kPreambleSize;
        if (preamble) std::memcpy(destination, preamble, n);
        if (copied) *copied = preamble ? n : 0;
        return error_count();
    }
    if (field == DCM_PART10_PRIVATE_LENGTH) {
        // This is the length of the element that field 102 reads, so a caller can size its buffer
        // first; an absent element gives 0.
        const uint32_t length =
            meta_find(ds, kPrivateInformation) ? ds->file_meta.entries[ds->file_meta.current].length : 0;
        if (size > 3) {
            std::memcpy(destination, &length, 4);
            if (copied) *copied = 4;
        }
        return error_count();
    }
    const uint32_t tag = tag_of_field(field);
    if (tag == 0) return static_cast<int32_t>(MED_ERR(22054, 0, field));
    if (!meta_find(ds, tag)) {
        // A known field that the data set lacks reads as zeros without an error, unlike an unknown
        // field number, which records 22054.
        std::memset(destination, 0, size);
        return error_count();
    }
    return DCM_list_curr_data_get(&ds->file_meta, destination, size, copied);
}

int32_t DCM_DS_part10_set(DCM_DS* ds, uint32_t field, const void* data, uint32_t length) {
    if (!DCM_DS_is_valid(ds)) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    if (field == 0) {
        if (DCM_DS_preamble_store(ds, data, length) == 1) ds->preamble_from_caller = 1;
        return error_count();
    }
    const uint32_t tag = tag_of_field(field);
    if (tag == 0) return static_cast<int32_t>(MED_ERR(22037, 0, field));
    uint16_t vr = DCM_VR_UN;
    MED_DCM_util_tag_info_get(tag, &vr, nullptr, nullptr, nullptr);
    // Drops the position an earlier meta_find left, so the insertion does not start from it.
    ds->file_meta.current = 0;
    if (DCM_list_insert_value(&ds->file_meta, tag, vr, data, length) == 0) ds->file_meta_present = 1;
    return error_count();
}

int32_t iMED_DCM_DS_preamble_set(HIORRA image, const void* data, uint32_t length) {
    DCM_DS* ds = DCM_DS_of_image(image);
    if (!DCM_DS_is_valid(ds)) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    // A failed store has already recorded -1000, so 22020 comes on top of it.
    if (DCM_DS_preamble_store(ds, data, length) != 1)
        MED_ERR(22020, 0, 0);
    else
        ds->preamble_from_caller = 1;
    return error_count();
}

int32_t iMED_DCM_DS_preamble_get(HIORRA image, uint8_t** address) {
    DCM_DS* ds = DCM_DS_of_image(image);
    uint8_t* preamble = DCM_DS_is_valid(ds) ? DCM_DS_preamble_ptr_get(ds) : nullptr;
    if (!DCM_DS_is_valid(ds)) MED_ERR(22035, 0, 0);
    // Written even on failure, so the caller gets null rather than a stale pointer.
    if (address) *address = preamble;
    return error_count();
}

int32_t DCM_DS_write(IO_context* io, const dcm_controls* controls, DCM_DS* ds, uint32_t group_lengths) {
    if (!DCM_DS_is_valid(ds)) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    if (!controls) return static_cast<int32_t>(MED_ERR(-1005, 0, 0));
    const dcm_write_params params{static_cast<uint32_t>(controls->save_syntax), 0,
                                  static_cast<uint32_t>(controls->load_save_pixdata_tag), group_lengths};
    // Only ds->main goes out here; the preamble and file_meta are not written by this call.
    return DCM_list_write(io, &ds->main, &params);
}

bool entry_ready(HIORRA image) {
    // Clearing comes first so that the count returned later covers this call alone; the inner
    // functions do not clear, and would count errors already pending.
    p_KR_error_clear();
    return p_iPX_image_is_valid(image) != 0;
}

int32_t MED_DCM_DS_preamble_set(HIORRA image, const void* data, uint32_t length) {
    return entry_ready(image) ? iMED_DCM_DS_preamble_set(image, data, length) : 0;
}

int32_t MED_DCM_DS_part10_get(HIORRA image, uint32_t field, uint32_t size, void* destination, uint32_t* copied) {
    return entry_ready(image) ? DCM_DS_part10_get(DCM_DS_of_image(image), field, size, destination, copied) : 0;
}

int32_t MED_DCM_DS_part10_set(HIORRA image, uint32_t field, const void* data, uint32_t length) {
    return entry_ready(image) ? DCM_DS_part10_set(DCM_DS_of_image(image), field, data, length) : 0;
}

}  // namespace med
