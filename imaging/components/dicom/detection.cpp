// Detection of DICOM streams (detection.h).
#include "detection.h"

#include <cstring>

#include "encoding.h"
#include "io/fltrm_manager.h"
#include "med_component.h"
#include "med_core.h"
#include "tagutils.h"

namespace med {

namespace {

// Decides whether a stream is DICOM. DCM_filter_detect saves the stream's position and byte order
// around DCM_detect, which takes "DICM" at offset 128 (128 + 4 = 132 bytes) as proof, or else
// tries the bare encodings through dcm_detect_elements_check. When LOAD_SYNTAX forces a mode, a
// part-10 stream must also match it, for which dcm_detect_meta_TS_read fills in the encoding. All
// of them move the one shared stream, so each attempt seeks and sets the byte order first.
constexpr uint32_t kHeaderSize = 132;
constexpr uint32_t kTransferSyntaxUid = 0x00020010u;
constexpr uint32_t kUidValueMax = 100;

enum class mode { automatic, implicit_le, explicit_le, explicit_be, part10 };

// Values not listed, among them the 9998 that DCM_detect passes as fallback, mean automatic.
mode mode_of(int32_t load_syntax) {
    switch (load_syntax) {
        case 2: return mode::implicit_le;
        case 3: return mode::explicit_le;
        case 4: return mode::explicit_be;
        case DCM_KIND_PART10: return mode::part10;
        default: return mode::automatic;
    }
}

}  // namespace

int32_t dcm_filter_control(const char* name, int32_t fallback) {
    int32_t value = fallback;
    if (p_ORb_fltrm_ctrl_get &&
        p_ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, kDicomFormat, name, 0, nullptr, nullptr, &value, sizeof(value)) != 0)
        value = fallback;
    return value;
}

int32_t dcm_detect_elements_check(IO_context* io, int32_t explicit_vr, int32_t count, int32_t skip_dimse) {
    if (count <= 0) return 0;
    // Groups may repeat but not fall. With skip_dimse, group 0 passes at any place and leaves this
    // value alone.
    uint32_t previous_group = 1;
    uint32_t first_tag = 0, second_tag = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t tag = 0, length = 0, used = 0;
        uint16_t vr = DCM_VR_NONE;
        if (DCM_element_header_read(io, explicit_vr, &tag, &vr, &length, &used) != 1) return 0;
        const uint32_t group = tag >> 16;
        if (!skip_dimse && (group == 0 || group < previous_group)) return 0;
        if (skip_dimse && group != 0 && group < previous_group) return 0;
        // The odd-length test also turns away the undefined length 0xFFFFFFFF. Text fails on the
        // group: "Pl" read as little endian is 0x6C50, far above 0x0028.
        if (group > 0x0028 || (length & 1u)) return 0;
        if (explicit_vr) {
            uint16_t known = DCM_VR_NONE;
            // The VR in the stream must be the one the dictionary holds for the tag, which makes a
            // chance match unlikely.
            MED_DCM_util_tag_info_get(tag, &known, nullptr, nullptr, nullptr);
            if (known != vr) return 0;
        }
        if (p_IO_seek(io, int64_t{length}, 1) < 0) return 0;
        if (group != 0) previous_group = group;
        if (i == 0) first_tag = tag;
        if (i == 1) second_tag = tag;
    }
    // Command elements must rise: (0000,0000) then (0000,0002) passes. Zero-filled data read as
    // implicit VR gives tag 0 twice and is refused here.
    if (skip_dimse && count >= 2) {
        if ((first_tag >> 16) == 0 && (second_tag >> 16) == 0 && (first_tag & 0xFFFF) >= (second_tag & 0xFFFF))
            return 0;
        if (second_tag == 0) return 0;
    }
    return 1;
}

int32_t dcm_detect_meta_TS_read(IO_context* io, dcm_detect_info* info) {
    if (p_IO_seek(io, kHeaderSize, 0) < 0) return 0;
    // File meta is explicit VR little endian whatever encoding the data set uses.
    p_IO_byte_order_set(io, IO_BYTE_ORDER_II);
    // Each step moves at least one header forward, so the scan ends with the stream: a length
    // that points past the end ends it at the next header read.
    uint32_t tag = 0, length = 0, used = 0;
    uint16_t vr = DCM_VR_NONE;
    for (;;) {
        if (DCM_element_header_read(io, 1, &tag, &vr, &length, &used) != 1) return 0;
        if (tag == kTransferSyntaxUid) break;
        // Leaving group 0002 means there is no transfer syntax to find, and an undefined length
        // gives no distance to skip. The record keeps its unknown encoding.
        if ((tag >> 16) != 0x0002 || length == DCM_UNDEFINED_LENGTH) return 0;
        if (p_IO_seek(io, int64_t{length}, 1) < 0) return 0;
    }
    char text[kUidValueMax + 1] = {};
    // The cap leaves the last byte of text for the terminator.
    const uint32_t asked = length < kUidValueMax ? length : kUidValueMax;
    int32_t vm = 0;
    uint32_t consumed = 0;
    if (DCM_element_value_read(io, tag, asked, DCM_VR_UI, reinterpret_cast<uint8_t*>(text), &vm, &consumed) != 1) {
        MED_ERR(22052, 0, asked);
        return error_count();
    }
    text[consumed] = 0;
    int32_t id = 0;
    DCM_util_UID_to_id(text, &id, 0, nullptr);
    dcm_ts_encoding encoding{};
    // An unknown UID gives id 0 and leaves the record as it was.
    if (id && DCM_util_TS_encoding_get(id, nullptr, nullptr, &encoding)) {
        info->vr_mode = encoding.vr_mode;
        info->byte_order = encoding.byte_order;
        info->ts_id = encoding.ts_id;
    }
    return 0;
}

int32_t DCM_detect(IO_context* io, const uint8_t* header, uint32_t header_size, dcm_detect_info* info) {
    dcm_detect_info record{999, 0, 0, 0, 0};
    const mode m = mode_of(dcm_filter_control("LOAD_SYNTAX", 9998));
    const int32_t skip = dcm_filter_control("LOAD_DETECTSKIPDIMSE", 0);
    uint8_t own[kHeaderSize] = {};
    if (!header || header_size < kHeaderSize) {
        // A short stream leaves the rest zero.
        p_IO_seek(io, 0, 0);
        p_IO_read(io, own, kHeaderSize);
        p_IO_seek(io, 0, 0);
        header = own;
    }
    int32_t accepted = 0;
    if (error_count() == 0 && std::memcmp(header + 128, "DICM", 4) == 0) {
        // ts_id stays 0 here while the bare results carry 2 to 4, so only part-10 streams reach
        // the meta check below.
        record = {999, 0, 0, DCM_KIND_PART10, 1};
        accepted = 1;
    } else {
        struct test {
            mode own;
            uint32_t order;
            int32_t explicit_vr;
            dcm_detect_info result;
        };
        // In automatic mode the first match wins. Explicit data seldom passes as implicit: "CS"
        // with length 10 reads as length 0x000A5343, which is odd.
        const test tests[] = {
            {mode::implicit_le, IO_BYTE_ORDER_II, 0, {1, 1, 2, DCM_KIND_RAW, 0}},
            {mode::explicit_le, IO_BYTE_ORDER_II, 1, {2, 1, 3, DCM_KIND_RAW, 0}},
            {mode::explicit_be, IO_BYTE_ORDER_MM, 1, {2, 2, 4, DCM_KIND_RAW, 0}},
        };
        for (const test& t : tests) {
            // In part10 mode no entry matches, so bare data sets are refused.
            if (accepted || (m != mode::automatic && m != t.own)) continue;
            p_IO_seek(io, 0, 0);
            p_IO_byte_order_set(io, t.order);
            if (dcm_detect_elements_check(io, t.explicit_vr, 3, skip)) {
                record = t.result;
                accepted = 1;
            }
        }
        p_IO_seek(io, 0, 0);
    }
    // A meta group without a usable syntax leaves vr_mode at 999, which fails each forced
    // encoding. Forcing part-10 asks only for the preamble.
    if (accepted && record.ts_id == 0 && m != mode::automatic) {
        dcm_detect_meta_TS_read(io, &record);
        switch (m) {
            case mode::implicit_le: accepted = record.vr_mode == 1 && record.byte_order == 1; break;
            case mode::explicit_le: accepted = record.vr_mode == 2 && record.byte_order == 1; break;
            case mode::explicit_be: accepted = record.vr_mode == 2 && record.byte_order == 2; break;
            default: accepted = record.preamble == 1; break;
        }
        p_IO_seek(io, 0, 0);
    }
    if (info) *info = record;
    return accepted;
}

int32_t DCM_filter_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    if (!io) return 0;
    const int64_t position = p_IO_tell(io);
    uint32_t order = 0;
    p_IO_byte_order_get(io, &order);
    dcm_detect_info info{};
    // A count of zero or less becomes size 0, which makes DCM_detect read the header itself.
    const int32_t accepted = DCM_detect(io, bytes, count > 0 ? static_cast<uint32_t>(count) : 0, &info);
    p_IO_seek(io, position < 0 ? 0 : position, 0);
    p_IO_byte_order_set(io, order);
    return accepted;
}

}  // namespace med
