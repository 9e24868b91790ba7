// ICC profiles (version 2 layout): the parsed profile record, its tag table with one decoded record
// per tag, the tag-type codecs, and the profile reader and writer. All numbers in profile bytes are
// big-endian; signatures are held as integers whose first character is the most significant byte.
#pragma once

#include <cstdint>

#include "runtime/kr_memm.h"

using icc_sig = uint32_t;

constexpr icc_sig icc_sig_of(const char (&s)[5]) {
    return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

// ---- decoded tag records -----------------------------------------------------------------------
// Every record starts with the type signature and the four reserved bytes as read. Every block of
// a record is allocated under the profile's memory tag and owned by the record.

struct icc_tag_base {
    icc_sig type;
    uint8_t reserved[4];
};

// "mft1" (values are bytes) and "mft2" (values are uint16).
struct icc_lut {
    icc_tag_base base;
    uint8_t input_channels;
    uint8_t output_channels;
    uint8_t grid_points;
    uint8_t pad;
    double matrix[9];
    uint16_t input_entries;   // per channel; 256 for "mft1"
    uint16_t output_entries;  // per channel; 256 for "mft1"
    uint32_t input_count;
    void* input_tables;
    uint32_t clut_count;
    void* clut;
    uint32_t output_count;
    void* output_tables;
};

struct icc_xyz_number {
    double x, y, z;
};

struct icc_xyz {
    icc_tag_base base;
    uint32_t count;
    icc_xyz_number* numbers;
};

// Entries are the stored 16-bit values / 256 (a one-entry curve holds its gamma).
struct icc_curve {
    icc_tag_base base;
    uint32_t count;
    double* entries;
};

struct icc_date_time {
    icc_tag_base base;
    uint16_t values[6];  // year, month, day, hours, minutes, seconds
};

struct icc_text {
    icc_tag_base base;
    uint32_t size;
    uint8_t* bytes;
};

struct icc_text_description {
    icc_tag_base base;
    uint32_t ascii_count;
    uint8_t* ascii;
    uint32_t language;
    uint32_t unicode_count;  // characters (two bytes each)
    uint8_t* unicode;
    uint16_t script_code;
    uint8_t mac_count;
    uint8_t mac[67];
};

struct icc_crd_info {
    icc_tag_base base;
    uint32_t counts[5];  // product name, then the CRD names of intents 0 to 3
    uint8_t* strings[5];
};

struct icc_device_setting {
    icc_sig signature;
    uint32_t bytes_per_value;
    uint32_t value_count;
    uint8_t* values;
};

struct icc_device_combination {
    uint32_t setting_count;
    icc_device_setting* settings;
};

struct icc_device_platform {
    icc_sig signature;
    uint32_t combination_count;
    icc_device_combination* combinations;
};

struct icc_device_settings {
    icc_tag_base base;
    uint32_t platform_count;
    icc_device_platform* platforms;
};

struct icc_measurement {
    icc_tag_base base;
    uint32_t observer;
    double backing[3];
    uint32_t geometry;
    uint32_t flare;
    uint32_t illuminant;
};

// Per colour: a 32-byte root name, three PCS values and n device values (ICC.1 layout).
struct icc_named_color {
    char root[32];
    uint16_t* coords;  // 3 + n values
};

struct icc_named_color2 {
    icc_tag_base base;
    uint32_t vendor_flags;
    uint32_t count;
    uint32_t device_coords;
    char prefix[32];
    char suffix[32];
    icc_named_color* colors;
};

struct icc_signature_tag {
    icc_tag_base base;
    icc_sig signature;
};

struct icc_unknown {
    icc_tag_base base;
    uint32_t size;
    uint8_t* body;
};

// ---- the profile record ---------------------------------------------------------------------------

struct icc_tag_entry {
    icc_sig signature;
    uint32_t offset;  // in the source bytes; informative only
    void* data;       // decoded record, or null
    uint32_t size;    // byte size of the tag data as read; 0 without decoded data
};

struct icc_date {
    uint16_t year, month, day, hours, minutes, seconds;
};

struct icc_profile {
    KR_memm_tag tag;
    uint32_t size;
    icc_sig cmm_type;
    uint32_t version;
    icc_sig device_class;
    icc_sig colour_space;
    icc_sig connection_space;
    icc_date date;
    icc_sig magic;
    icc_sig platform;
    uint32_t flags;
    icc_sig manufacturer;
    icc_sig model;
    uint32_t attributes[2];
    uint32_t rendering_intent;
    double illuminant[3];
    icc_sig creator;
    uint8_t header_tail[44];
    uint32_t tag_count;
    icc_tag_entry* tags;
};

// ---- numbers --------------------------------------------------------------------------------------

double icc_s15f16_to_double(uint32_t v);
uint32_t icc_double_to_s15f16(double v);

// ---- reader and writer ------------------------------------------------------------------------

// Fills a caller-provided record (cleared first); the bytes stay the caller's. On failure the
// record holds what was read so far and must still be freed with icc_profile_free.
int32_t icc_profile_parse(const void* bytes, uint32_t count, KR_memm_tag tag, icc_profile* profile);
int32_t icc_profile_encoded_size(const icc_profile* profile, uint32_t* size, uint32_t* tags_written);
// With a null buffer pointer only the size is computed; otherwise a buffer of that size is
// allocated under tag and belongs to the caller (also when the result is not 0).
int32_t icc_profile_serialize(const icc_profile* profile, KR_memm_tag tag, void** buffer, uint32_t* size);
int32_t icc_profile_free(icc_profile* profile);
int32_t icc_profile_tags_free(icc_profile* profile);
int32_t icc_profile_is_valid(const icc_profile* profile);
int32_t icc_profile_size_check(const void* bytes, uint32_t count);
int32_t icc_profile_colorspace_get(const icc_profile* profile, icc_sig* colour_space, uint32_t* channels);
// Channel count of a data colour-space signature (0 for an unknown one).
uint32_t icc_colorspace_channels(icc_sig colour_space);
int32_t icc_tag_decode(const uint8_t* bytes, uint32_t size, icc_sig signature, KR_memm_tag tag, void** out);
// The first entry of the table with that signature (data or not), or null.
const icc_tag_entry* icc_profile_tag_find(const icc_profile* profile, icc_sig signature);
