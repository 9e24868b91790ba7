// The lookup table sequences of data sets (Modality LUT, VOI LUT, Softcopy VOI LUT, Presentation
// LUT) as LUT objects and back: the first item's LUT Descriptor {entries, first value mapped, bits}
// and LUT Data. Counts come from the descriptor and are bounded by the data present.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image_dataset.h"
#include "med_core.h"
#include "med_grey.h"
#include "med_record.h"
#include "presstate.h"
#include "tagutils.h"

namespace med {

using namespace ps_detail;

namespace {

// Tags are held as group and element in one 32-bit value, the form the list helpers below take
// them in.
constexpr uint32_t kSoftcopyVOILUTSequence = 0x00283110u;
constexpr uint32_t kLUTDescriptor = 0x00283002u;
constexpr uint32_t kLUTData = 0x00283006u;

// What seq_read found. data points at the element's value and is not a copy made here, so it must
// be read before the data set changes, and nothing here frees it. The descriptor is filled in
// before LUT Data is looked for, so a result can hold a descriptor and no data; complete() is the
// test to make before using either.
struct lut_found {
    bool descriptor = false;
    uint16_t d[3] = {0, 0, 0};
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    bool complete() const { return descriptor && data; }
};

// Null is the one answer for a null image, another kind of image info and a data set that fails
// its check, so callers need a single test.
DCM_DS* carried(HIORRA image) {
    if (!image || p_ORb_image_info_type_get(image) != 48) return nullptr;
    auto* ds = static_cast<DCM_DS*>(p_ORb_image_info_get(image));
    return DCM_DS_is_valid(ds) ? ds : nullptr;
}

// The first item of the sequence anywhere in the image's data set; the list's position is left
// inside the sequence.
lut_found seq_read(HIORRA image, uint32_t tag) {
    lut_found f;
    DCM_DS* ds = carried(image);
    if (!ds) {
        // An image without a data set is recorded as an error, while a missing sequence, item or
        // element below only gives an incomplete result.
        MED_ERR(22020, 0, 0);
        return f;
    }
    ElemList* l = &ds->main;
    const int64_t seq = anywhere(l, tag);
    if (seq < 0) return f;
    const uint32_t end = content_end(l, static_cast<uint32_t>(seq));
    // Items lie one level below their sequence and an item's elements one below that. The level
    // goes along with each lookup, so a descriptor nested deeper in the item is not meant.
    const uint16_t item_level = static_cast<uint16_t>(l->entries[seq].level + 1);
    const int64_t item = child(l, static_cast<uint32_t>(seq) + 1, end, item_level, DCM_TAG_ITEM);
    if (item < 0) return f;
    // The position moves as soon as the item is found, so it stays there even when the descriptor
    // or data turn out to be missing.
    l->current = static_cast<uint32_t>(item);
    const uint32_t iend = content_end(l, static_cast<uint32_t>(item));
    const int64_t d = child(l, static_cast<uint32_t>(item) + 1, iend, item_level + 1, kLUTDescriptor);
    // Three 16-bit values make 6 bytes. Any other length is given up before the copy, which takes
    // exactly 6.
    if (d < 0 || l->entries[d].length != 6) return f;
    const uint8_t* dv = DCM_DE_value(l->entries[d]);
    if (!dv) return f;
    std::memcpy(f.d, dv, 6);
    f.descriptor = true;
    const int64_t data = child(l, static_cast<uint32_t>(item) + 1, iend, item_level + 1, kLUTData);
    // An undefined length is a marker, not a byte count, and length is later halved to count the
    // entries.
    if (data >= 0 && l->entries[data].length != DCM_UNDEFINED_LENGTH) {
        f.data = DCM_DE_value(l->entries[data]);
        f.length = f.data ? l->entries[data].length : 0;
    }
    return f;
}

// Where a sequence is looked for: the presentation state's own sequences, then the image's
// Modality and VOI LUT Sequences.
lut_found search(HIORRA image, HIORRA ps, uint32_t tag) {
    lut_found f;
    const bool state_tag =
        tag == kModalityLUTSequence || tag == kSoftcopyVOILUTSequence || tag == kPresentationLUTSequence;
    // Only an incomplete answer from the state lets the image be asked, and only for the Modality
    // LUT. Softcopy VOI and Presentation LUTs are never taken from the image, nor the VOI LUT from
    // the state.
    if (ps && state_tag) f = seq_read(ps, tag);
    if (!f.complete() && image && (tag == kModalityLUTSequence || tag == kVOILUTSequence)) f = seq_read(image, tag);
    return f;
}

// The smallest k with 2^k at least n: 256 gives 8, 257 gives 9, and 0 or 1 gives 0. The limit of
// 40 keeps the shift in range.
int64_t bits_for(int64_t n) {
    int64_t k = 0;
    while (k < 40 && (int64_t{1} << k) < n) ++k;
    return k;
}

// Copied bytewise because the value need not be aligned for 16-bit reads. The caller keeps i below
// length / 2.
uint16_t word(const lut_found& f, uint32_t i) {
    uint16_t v = 0;
    std::memcpy(&v, f.data + 2 * i, 2);
    return v;
}

// Sets every entry of the LUT, holding the end values outside the mapped range. With first 10 and
// count 4, input 5 takes entry 0, input 12 entry 2 and input 20 entry 3. n must already be bounded
// by the data present.
void fill_from_sequence(PXLUT* lut, const lut_found& f, uint32_t n) {
    const uint32_t declared = f.d[0] ? f.d[0] : 131072u;
    const uint32_t count = std::min(n, declared);
    if (count == 0) return;
    // The same 16 bits mean different inputs by signedness: 0xFC00 is -1024 for a signed LUT and
    // 64512 for an unsigned one.
    const int64_t first = p_iPX_LUT_input_is_signed_get(lut) ? int64_t{static_cast<int16_t>(f.d[1])} : int64_t{f.d[1]};
    const int64_t start = p_iPX_LUT_start_index_get(lut), length = p_iPX_LUT_length_get(lut);
    for (int64_t i = start; i < start + length; ++i) {
        uint16_t v = 0;
        if (i < first)
            v = word(f, 0);
        else if (i <= first + count - 1)
            v = word(f, static_cast<uint32_t>(i - first));
        else
            v = word(f, count - 1);
        p_iPX_LUT_item_set(lut, static_cast<int32_t>(i), v);
    }
}

// Record and data set are both checked before the old sequence is removed, so a refused call
// leaves it in place. The entries are copied, and the record stays the caller's.
int32_t seq_write(HIORRA image, const med_lut* record, uint32_t tag) {
    if (!record || record->length == 0 || !record->entries) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    DCM_DS* ds = carried(image);
    if (!ds) {
        MED_ERR(-2110, 0, 0);
        return error_count();
    }
    ElemList* l = &ds->main;
    // A sequence written again replaces the one there.
    top_remove(l, tag);
    // A length of 65536 does not fit 16 bits and becomes 0, which DICOM reads as 65536; the next
    // line turns it back for the data size. The first value mapped is written as 0.
    const uint16_t descriptor[3] = {static_cast<uint16_t>(record->length), 0, static_cast<uint16_t>(record->depth)};
    const uint32_t entries = descriptor[0] ? descriptor[0] : 65536u;
    const uint32_t stored = std::min(entries, record->length);
    std::vector<uint16_t> data(entries, 0);
    std::copy(record->entries, record->entries + stored, data.begin());
    l->current = 0;
    // The order of the inserts makes the nesting. Sequence and item have undefined length, so only
    // the two delimiters at the end close them, the item's first.
    DCM_list_insert(l, tag, DCM_VR_SQ, DCM_UNDEFINED_LENGTH, nullptr, 1, false);
    DCM_list_insert(l, DCM_TAG_ITEM, DCM_VR_NONE, DCM_UNDEFINED_LENGTH, nullptr, 1, false);
    DCM_list_insert_value(l, kLUTDescriptor, DCM_VR_US, descriptor, 6);
    // Each entry takes a 16-bit word whatever the depth, so 256 entries are 512 bytes.
    DCM_list_insert_value(l, kLUTData, DCM_VR_OW, data.data(), entries * 2);
    DCM_list_insert(l, DCM_TAG_ITEM_DELIMITATION, DCM_VR_NONE, 0, nullptr, 1, false);
    DCM_list_insert(l, DCM_TAG_SEQUENCE_DELIMITATION, DCM_VR_NONE, 0, nullptr, 1, false);
    return error_count();
}

}  // namespace

// Answers 1 or 0, not an error count. The second clear drops what the search recorded, so asking
// leaves no error behind.
int32_t MED_DCM_DS_LUT_exists(HIORRA image, HIORRA ps, uint32_t tag) {
    p_KR_error_clear();
    const bool found = search(image, ps, tag).complete();
    p_KR_error_clear();
    return found ? 1 : 0;
}

// With no complete LUT found the error count can be 0, so the caller must also test *out, which is
// null unless a LUT was made. A LUT handed out is the caller's to destroy.
int32_t MED_DCM_DS_LUT_copy_get(HIORRA image, HIORRA ps, uint32_t tag, PXLUT** out) {
    p_KR_error_clear();
    if (!out) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    *out = nullptr;
    const lut_found f = search(image, ps, tag);
    if (!f.complete()) return error_count();
    const int64_t declared = f.d[0] ? f.d[0] : int64_t{65536} * 2;
    // 4096 declared entries with 2000 bytes of data give 1000; an odd last byte is dropped.
    const int64_t count = std::min<int64_t>(declared, f.length / 2);
    if (count <= 0) return error_count();
    int64_t input = 0;
    int32_t is_signed = 0;
    // A Presentation LUT gets its input depth from its own size, 4096 entries making 12 bits, and
    // its input is unsigned. The others follow the image's depth and sign when there is an image.
    if (tag == kPresentationLUTSequence) {
        input = bits_for(count);
    } else {
        input = image ? p_ORb_bit_depth_get(image) : bits_for(count);
        if (image) p_iPX_image_is_signed_get(image, &is_signed);
    }
    int64_t output = f.d[2];
    const uint16_t first = word(f, 0), last = word(f, static_cast<uint32_t>(count - 1));
    // The declared bits are set aside when the two end entries contradict them: 16 bits with ends
    // 0 and 4095 becomes 12. Entries between the ends are not looked at, and none is rescaled.
    if ((output == 16 && first < 4096 && last < 4096) || (output == 8 && (first > 1024 || last > 1024)))
        output = bits_for(std::max(first, last));
    PXLUT* lut = nullptr;
    if (p_iPX_LUT_create(input, is_signed, output, 0, &lut) != 0 || !lut) return error_count();
    fill_from_sequence(lut, f, static_cast<uint32_t>(count));
    *out = lut;
    return error_count();
}

int32_t MED_DCM_DS_LUT_update_from(HIORRA image, uint32_t tag, const PXLUT* lut) {
    p_KR_error_clear();
    if (!image || !p_iPX_image_is_valid(image)) {
        MED_ERR(-4870, static_cast<int32_t>(reinterpret_cast<uintptr_t>(image)), 0);
        return error_count();
    }
    if (!lut) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    // The owned record must live until seq_write has copied its entries; lut itself is only read.
    const med_lut_owned record = med_lut_from_LUT(lut);
    return seq_write(image, record.get(), tag);
}

int32_t MED_PS_pres_LUT_set(HIORRA image, const med_lut* record) {
    p_KR_error_clear();
    return seq_write(image, record, kPresentationLUTSequence);
}

// The caller prepares the record: its length must be 2 to the LUT's input depth and its depth the
// LUT's output depth. A sequence of 1000 entries has input depth 10 and so needs a length of 1024.
// On a mismatch the record is left as it was.
int32_t MED_PS_pres_LUT_get(HIORRA ps, med_lut* record) {
    p_KR_error_clear();
    if (!record) {
        MED_ERR(-3330, 0, 0);
        return error_count();
    }
    PXLUT* lut = nullptr;
    if (MED_DCM_DS_LUT_copy_get(nullptr, ps, kPresentationLUTSequence, &lut) != 0 || !lut) return error_count();
    const int64_t input = p_iPX_LUT_input_depth_get(lut), output = p_iPX_LUT_output_depth_get(lut);
    // The depth is tested before the shift, so the shift cannot pass the width of its type.
    if (!record->entries || input > 31 || record->length != (uint64_t{1} << input) || record->depth != output) {
        MED_ERR(-401, 0, 0);
    } else {
        // The record's entries are the caller's to fill.
        auto* entries = const_cast<uint16_t*>(record->entries);
        const int64_t start = p_iPX_LUT_start_index_get(lut);
        for (uint32_t i = 0; i < record->length; ++i)
            entries[i] = static_cast<uint16_t>(p_iPX_LUT_item_get(lut, static_cast<int32_t>(start + i)));
    }
    // Reached on a mismatch too, since the copy belongs to this function either way.
    p_iPX_LUT_destroy(lut);
    return error_count();
}

int32_t MED_PS_pres_LUT_info_get(HIORRA image, void*) {
    p_KR_error_clear();
    seq_read(image, kPresentationLUTSequence);
    return error_count();
}

// The _args forms unpack an argument record: slot k holds argument k of the direct form, in the
// same order.
int32_t MED_DCM_DS_LUT_exists_args(const uint64_t* a) {
    return MED_DCM_DS_LUT_exists(slot<HIORRA>(a, 0), slot<HIORRA>(a, 1), slot<uint32_t>(a, 2));
}
int32_t MED_DCM_DS_LUT_copy_get_args(const uint64_t* a) {
    return MED_DCM_DS_LUT_copy_get(slot<HIORRA>(a, 0), slot<HIORRA>(a, 1), slot<uint32_t>(a, 2), slot<PXLUT**>(a, 3));
}
int32_t MED_DCM_DS_LUT_update_from_args(const uint64_t* a) {
    return MED_DCM_DS_LUT_update_from(slot<HIORRA>(a, 0), slot<uint32_t>(a, 1), slot<const PXLUT*>(a, 2));
}
int32_t MED_PS_pres_LUT_set_args(const uint64_t* a) {
    return MED_PS_pres_LUT_set(slot<HIORRA>(a, 0), slot<const med_lut*>(a, 1));
}
int32_t MED_PS_pres_LUT_get_args(const uint64_t* a) {
    return MED_PS_pres_LUT_get(slot<HIORRA>(a, 0), slot<med_lut*>(a, 1));
}
int32_t MED_PS_pres_LUT_info_get_args(const uint64_t* a) {
    return MED_PS_pres_LUT_info_get(slot<HIORRA>(a, 0), slot<void*>(a, 1));
}

}  // namespace med
