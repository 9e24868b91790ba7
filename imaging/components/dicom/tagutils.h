// What the DICOM component knows of data elements: value representations (always carried as the
// ids below, never as their two letters), the tag dictionary with a store of user tags searched
// before it, the UID registry with the ids of transfer syntaxes, the transfer-syntax encodings and
// the photometric interpretation names; and the two conversions every part uses, the count of
// values in a value and a value as text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace med {

enum dcm_vr : uint16_t {
    DCM_VR_AE = 0,
    DCM_VR_AS = 1,
    DCM_VR_AT = 2,
    DCM_VR_CS = 3,
    DCM_VR_DA = 4,
    DCM_VR_DS = 5,
    DCM_VR_DT = 6,
    DCM_VR_FL = 7,
    DCM_VR_FD = 8,
    DCM_VR_IS = 9,
    DCM_VR_LO = 10,
    DCM_VR_LT = 11,
    DCM_VR_OB = 12,
    DCM_VR_OF = 13,
    DCM_VR_OW = 14,
    DCM_VR_PN = 15,
    DCM_VR_SH = 16,
    DCM_VR_SL = 17,
    DCM_VR_SQ = 18,
    DCM_VR_SS = 19,
    DCM_VR_ST = 20,
    DCM_VR_TM = 21,
    DCM_VR_UI = 22,
    DCM_VR_UL = 23,
    DCM_VR_US = 24,
    DCM_VR_UN = 25,
    DCM_VR_UT = 26,
    // The binary VRs added to the standard after the first ones: 64-bit floats, 32-bit and 64-bit
    // words, 64-bit integers.
    DCM_VR_OD = 27,
    DCM_VR_OL = 28,
    DCM_VR_OV = 29,
    DCM_VR_SV = 30,
    DCM_VR_UV = 31,
    DCM_VR_NONE = 999,
};

constexpr uint32_t DCM_TAG_ITEM = 0xFFFEE000u;
constexpr uint32_t DCM_TAG_ITEM_DELIMITATION = 0xFFFEE00Du;
constexpr uint32_t DCM_TAG_SEQUENCE_DELIMITATION = 0xFFFEE0DDu;

// Length kinds of a VR.
enum : int16_t { DCM_LEN_VARIABLE = 0, DCM_LEN_FIXED = 1, DCM_LEN_NONE = 3, DCM_LEN_UNLIMITED = 4 };

struct dcm_vr_row {
    char code[4];  // two letters, two zero bytes
    int16_t max_length;
    int16_t length_kind;
    int32_t flag;
    int32_t text_flag;  // 1 for the character VRs
    uint16_t id;
};
// Searched in order; the last row (id 999, "--") answers every search that finds nothing.
extern const dcm_vr_row dcm_vr_table[];
extern const std::size_t dcm_vr_table_rows;

struct dcm_tag_info {
    uint32_t tag;
    uint16_t vr;
    int16_t vm;
    uint16_t flags;
    char name[256];
};

// VM: k > 0 exactly k values, 0 any number, -k one to k. Flags: 3 current, 2 retired, 0 end marker.
struct dcm_dictionary_row {
    uint32_t tag;
    uint16_t vr;
    int16_t vm;
    uint32_t flags;
    uint32_t reserved;
    const char* name;
};
// Generated at build time (gen_dictionary.py); ends with the end-marker row of tag 0.
extern const dcm_dictionary_row dcm_tag_dictionary[];
extern const std::size_t dcm_tag_dictionary_rows;

struct dcm_uid_row {
    const char* uid;
    uint32_t id;
};
// Generated at build time; ends with {nullptr, 0}.
extern const dcm_uid_row dcm_uid_registry[];
extern const std::size_t dcm_uid_registry_rows;

enum : uint32_t { DCM_VR_MODE_IMPLICIT = 1, DCM_VR_MODE_EXPLICIT = 2 };
enum : uint32_t { DCM_LITTLE_ENDIAN = 1, DCM_BIG_ENDIAN = 2 };
struct dcm_ts_encoding_row {
    uint32_t ts_id;
    uint32_t vr_mode;
    uint32_t byte_order;
};
extern const dcm_ts_encoding_row dcm_ts_encoding_table[];  // ends with {0, 999, 0}
struct dcm_ts_encoding {
    int32_t vr_mode;
    int32_t byte_order;
    int32_t ts_id;
};

struct dcm_photometric_row {
    uint32_t id;
    char name[16];
};
extern const dcm_photometric_row dcm_photometric_table[];  // ends with {0, "Unknown"}

// ---- published operations ------------------------------------------------------------------

// 1 when the tag is a user tag or in the dictionary, else 0 (VR 999, VM 1, flags 0 and
// "**private**" or "**unknown**"). Every output may be null; name must hold 256 bytes.
int32_t MED_DCM_util_tag_info_get(uint32_t tag, uint16_t* vr, int16_t* vm, uint16_t* flags, char* name);
// 1 when the user entry was added or replaced, else 0.
int32_t MED_DCM_util_tag_info_add(uint32_t tag, uint16_t vr, uint16_t vm, uint16_t flags, const char* name);
// 1 when the store exists (all user entries removed), else 0.
int32_t MED_DCM_util_tag_info_free();
// Both return the error count. An unknown code or id gives the row of id 999.
int32_t MED_DCM_util_VR_info_string(const char* code, int16_t* max_length, int16_t* length_kind, int32_t* flag,
                                    int32_t* text_flag, uint16_t* id);
int32_t MED_DCM_util_VR_info_mode(int16_t id, char* code, int16_t* max_length, int16_t* length_kind, int32_t* flag,
                                  int32_t* text_flag);
// Values first to end - 1 of a value as text into text (size bytes, the terminating zero
// included; never more, and never a byte of data past length). Binary values are joined by
// separator (a blank when 0), text values keep their backslashes; first -1 means the whole text.
// 1 when formatted (also SQ and null data), 0 when the VR has no text form.
int32_t MED_DCM_util_data_to_string(const uint8_t* data, uint16_t vr, uint32_t length, uint32_t first, int32_t end,
                                    char* text, int32_t size, uint8_t separator);

// ---- used by the other parts of the component ----------------------------------------------

const dcm_vr_row& DCM_util_VR_row(uint16_t id);
// The sample type and size of one value (item types of the element-list interface).
void DCM_util_VR_item_type_get(uint16_t vr, int32_t* item_type, int32_t* item_size);
// The number of values; remainder: the bytes that do not make a whole value.
int32_t DCM_util_value_count(const uint8_t* data, uint32_t length, uint16_t vr, int32_t* remainder);
// The size of one binary value of the VR, 0 for text VRs and the VRs without values.
uint32_t DCM_util_value_size(uint16_t vr);
bool DCM_util_is_text_vr(uint16_t vr);
// The id of a registry UID (0 when unknown); copy, when given, receives the registry's text.
int32_t DCM_util_UID_to_id(const char* uid, int32_t* id, uint16_t copy_size, char* copy);
void DCM_util_id_to_UID(int32_t id, char* text, uint16_t size);
int32_t DCM_util_TS_encoding_get(int32_t ts_id, int32_t* vr_mode, int32_t* byte_order, dcm_ts_encoding* record);
int32_t DCM_util_photometric_from_name(const char* text, uint32_t* id);
int32_t DCM_util_photometric_name_get(uint32_t id, char* text, uint32_t size);

// The user tag store: created by the component's init, freed by its done. 1 done, 0 not.
int32_t dcm_tag_utils_init();
int32_t dcm_tag_utils_done();

}  // namespace med
